/*
 * Turns a camera file held in memory into pixels: RAW data through a LibRaw object kept from file
 * to file, JPEG data through a TurboJPEG handle made anew for each call. A RAW frame goes through
 * open, size, copy and pattern before recycle, because sizes and pattern are read from the file
 * LibRaw currently holds. Decoding failures leave as Dslr_Decode_Error, whose mismatch flag tells
 * a file of the wrong kind from a damaged one. Destination buffers belong to the caller, who must
 * size them from the dimensions read beforehand.
 */
#include "drivers/dslr_decoders.h"

#include <libraw/libraw.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace Orvantel {

namespace {

std::string raw_error_text(int rc) { return libraw_strerror(rc); }

// A TurboJPEG decompressor that is always destroyed.
struct Tj_Handle {
    // Null when TurboJPEG cannot create a decompressor, so users test it before decoding;
    // destroy() then has nothing to do and reports success.
    tjhandle handle = tjInitDecompress();
    bool destroyed = false;
    std::string destroy_error;
    bool destroy()
    {
        if (destroyed || !handle)
            return destroy_error.empty();
        // Set before the call, so that the destructor does not destroy the handle a second time,
        // even after a failed release.
        destroyed = true;
        if (tjDestroy(handle) != 0) {
            destroy_error = tjGetErrorStr2(handle);
            return false;
        }
        return true;
    }
    ~Tj_Handle() { destroy(); }
};

} // namespace

int bayer_index_of_letters(const std::string& letters)
{
    if (letters == "RGGB")
        return 0;
    if (letters == "BGGR")
        return 1;
    if (letters == "GBRG")
        return 2;
    if (letters == "GRBG")
        return 3;
    // Unknown letters, an empty string among them, share the number of GBRG, so the result alone
    // does not tell that pattern from a missing mosaic.
    return 2;
}

Dslr_Raw_Decoder::Dslr_Raw_Decoder() = default;
Dslr_Raw_Decoder::~Dslr_Raw_Decoder() = default;

void Dslr_Raw_Decoder::open(const void* data, size_t size)
{
    if (!raw)
        raw = std::make_unique<LibRaw>(0);
    // LibRaw only reads the buffer; its interface just is not const.
    int rc = raw->open_buffer(const_cast<void*>(data), size);
    if (rc == LIBRAW_FILE_UNSUPPORTED) {
        raw.reset();
        throw Dslr_Decode_Error(raw_error_text(rc), "open", true);
    }
    if (rc != LIBRAW_SUCCESS)
        throw Dslr_Decode_Error(raw_error_text(rc), "An error occurred while opening the raw buffer.", false);
    rc = raw->unpack();
    if (rc != LIBRAW_SUCCESS) {
        // Drops the file that failed but keeps the object, unlike the unsupported case above.
        raw->recycle();
        throw Dslr_Decode_Error(raw_error_text(rc), "An error occurred while unpacking the raw buffer.", false);
    }
}

int Dslr_Raw_Decoder::width() const { return raw ? raw->imgdata.sizes.iwidth : 0; }
int Dslr_Raw_Decoder::height() const { return raw ? raw->imgdata.sizes.iheight : 0; }

int Dslr_Raw_Decoder::cell_colour(int row, int column) const
{
    if (!raw || raw->imgdata.idata.filters == 0)
        return -1;
    // LibRaw numbers the second green of a three-colour mosaic 3.
    const int c = raw->COLOR(row, column);
    // Folds the second green into 1; other numbers outside 0 to 2 give -1, the same answer as a
    // sensor without a mosaic.
    return c == 3 ? 1 : (c >= 0 && c <= 2 ? c : -1);
}

void Dslr_Raw_Decoder::copy_frame(uint16_t* destination, bool processed)
{
    // Taken before processing, because the caller sized the destination by these numbers and
    // LibRaw's own sizes may differ afterwards.
    const int w = width(), h = height();
    auto& d = raw->imgdata;
    if (processed) {
        d.params.use_camera_wb = 1;
        d.params.output_bps = 16;
        d.params.output_color = 1;
        d.params.gamm[0] = 1.0;
        d.params.gamm[1] = 1.0;
        d.params.highlight = 0;
        d.params.no_auto_bright = 0;
        d.params.user_qual = 0;
        d.params.no_auto_scale = 1;
        int rc = raw->raw2image();
        if (rc != LIBRAW_SUCCESS)
            throw Dslr_Decode_Error(raw_error_text(rc), "An error occurred while processing the raw buffer.", false);
        rc = raw->dcraw_process();
        if (rc != LIBRAW_SUCCESS)
            throw Dslr_Decode_Error(raw_error_text(rc), "An error occurred while preparing the raw buffer.", false);
        // Read again after processing: input rows are iw pixels apart, output rows w. A smaller
        // image is refused, as the loop would read past its end.
        const int iw = d.sizes.iwidth, ih = d.sizes.iheight;
        if (!d.image || iw < w || ih < h)
            throw Dslr_Decode_Error("processed image missing", "An error occurred while preparing the raw buffer.",
                                    false);
        for (int r = 0; r < h; ++r) {
            uint16_t* out = destination + size_t(r) * size_t(w);
            const auto* in = d.image + size_t(r) * size_t(iw);
            for (int c = 0; c < w; ++c) {
                // Keeps one of the three colours LibRaw computed for the pixel. In an RGGB mosaic,
                // row 0 column 1 is green, so out[1] takes in[1][1].
                const int colour = cell_colour(r, c);
                // A sensor without a filter mosaic gives a grey picture.
                out[c] = colour < 0 ? uint16_t((in[c][0] + in[c][1] + in[c][2]) / 3) : in[c][colour];
            }
        }
        return;
    }
    const auto& s = d.sizes;
    if (!d.rawdata.raw_image)
        throw Dslr_Decode_Error("the file holds no mosaic data", "An error occurred while processing the raw buffer.",
                                false);
    // The visible area must lie inside the sensor data LibRaw unpacked.
    if (size_t(s.top_margin) + size_t(h) > s.raw_height || size_t(s.left_margin) + size_t(w) > s.raw_width ||
        s.raw_pitch / 2 < s.raw_width)
        throw Dslr_Decode_Error("visible area outside the sensor data", "An error occurred while processing the raw buffer.",
                                false);
    // raw_pitch counts bytes and raw_image holds 16-bit samples. With a pitch of 12000 bytes, a
    // top margin of 20 and a left margin of 40, the first visible sample is 20 * 6000 + 40 =
    // 120040.
    const size_t pitch = s.raw_pitch / 2;
    for (int r = 0; r < h; ++r)
        std::memcpy(destination + size_t(r) * size_t(w),
                    d.rawdata.raw_image + (size_t(s.top_margin) + size_t(r)) * pitch + s.left_margin,
                    size_t(w) * sizeof(uint16_t));
}

std::string Dslr_Raw_Decoder::pattern_letters() const
{
    static const char letter[] = {'R', 'G', 'B'};
    std::string letters;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            const int colour = cell_colour(r, c);
            // Cells without a colour add nothing, which is how a sensor without a mosaic ends with
            // an empty string.
            if (colour >= 0)
                letters += letter[colour];
        }
    return letters;
}

int Dslr_Raw_Decoder::bayer_pattern() const { return bayer_index_of_letters(pattern_letters()); }

void Dslr_Raw_Decoder::recycle()
{
    if (raw)
        raw->recycle();
}

void Dslr_Jpeg_Decoder::read_size(const uint8_t* data, size_t size, int& width, int& height)
{
    Tj_Handle tj;
    if (!tj.handle)
        throw Dslr_Decode_Error(tjGetErrorStr2(nullptr), "Unable to obtain image size.", false);
    int subsampling = 0, colour_space = 0;
    width = height = 0;
    if (tjDecompressHeader3(tj.handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colour_space) < 0) {
        const std::string text = tjGetErrorStr2(tj.handle);
        // TurboJPEG gives no separate code for foreign data, so the start of its message decides
        // whether this counts as a mismatch.
        throw Dslr_Decode_Error(text, "Unable to obtain image size.", text.rfind("Not a JPEG file", 0) == 0);
    }
    // A header cut short can pass without a frame size.
    if (width <= 0 || height <= 0)
        throw Dslr_Decode_Error("No frame size in the JPEG header", "Unable to obtain image size.", false);
}

bool Dslr_Jpeg_Decoder::decode(const uint8_t* data, size_t size, uint8_t* destination, int width, int height, bool bgr,
                               std::string& release_error)
{
    Tj_Handle tj;
    if (!tj.handle)
        throw Dslr_Decode_Error(tjGetErrorStr2(nullptr), "An error occurred while trying to decompress the JPEG image.",
                                false);
    // Pitch 0 means rows packed without padding, width * 3 bytes each. On failure the text is
    // copied into the exception before unwinding destroys the handle.
    if (tjDecompress2(tj.handle, data, static_cast<unsigned long>(size), destination, width, 0, height,
                      bgr ? TJPF_BGR : TJPF_RGB, TJFLAG_FASTDCT) != 0)
        throw Dslr_Decode_Error(tjGetErrorStr2(tj.handle),
                                "An error occurred while trying to decompress the JPEG image.", false);
    // Released here rather than left to the destructor, which could not report a failure. The
    // pixels are complete even when this returns false.
    const bool released = tj.destroy();
    release_error = tj.destroy_error;
    return released;
}

} // namespace Orvantel
