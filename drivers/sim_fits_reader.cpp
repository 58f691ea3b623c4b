/*
 * Takes FITS files from a folder listing to 16-bit frames in a caller's buffer. A path goes
 * through open_fits, which vets the file and fills a Fits_Layout; layout_mismatch then compares
 * that layout with the stream's frame, and read_pixels trusts it without checking again, so the
 * order matters. The functions keep no state between calls: the open file travels in a Fits_Handle
 * that closes it, and the scratch buffer belongs to the caller. CFITSIO reports failure through
 * status codes, which are turned here into a logged Fits_Error, a fallback value or a returned
 * text.
 */
#include "sim_fits_reader.h"

#include "app/log.h"
#include "output/fits_signature.h"

#include <fitsio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace Orvantel::Sim {

void Fits_Closer::operator()(fitsfile* f) const
{
    int status = 0;
    // The close status is dropped: a deleter has no caller to report to, and open_fits opens files
    // read-only, so no written data can be lost here.
    if (f)
        fits_close_file(f, &status);
}

std::string fits_status_text(int status)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    return text;
}

std::vector<std::string> list_fits_files(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // An entry whose type cannot be read (a link loop, no permission) is not a frame;
        // it must not make the whole folder unusable.
        std::error_code ec;
        // The error_code overload returns false on failure instead of throwing, so a broken entry
        // is skipped like a folder.
        if (!entry.is_regular_file(ec))
            continue;
        // Only the last suffix counts: "frame_001.fits.part" has the extension ".part" and is left
        // out.
        const std::string ext = entry.path().filename().extension().string();
        if (ext == ".fit" || ext == ".fits")
            files.push_back(entry.path().string());
    }
    // std::string orders by unsigned bytes: "frame10" before "frame2", upper case first.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// Why the data the header promises cannot be in the file (empty when it can): too many
// samples for any camera frame, or more bytes than the file holds after its header. Checked
// before anything is sized from the header.
std::string data_size_problem(fitsfile* file, const Fits_Layout& layout, const std::string& path)
{
    // An empty result here does not mean the image is usable: open_fits succeeds for such a
    // layout, and layout_mismatch has to turn it down.
    if (layout.naxis < 2 || layout.naxis > 3 || layout.width <= 0 || layout.height <= 0 ||
        (layout.naxis == 3 && layout.depth <= 0))
        return {};   // no image the stream could use: the layout checks say why
    const uint64_t samples = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height) *
                             static_cast<uint64_t>(layout.naxis == 3 ? layout.depth : 1);
    // Exactly max_image_samples is still accepted: 16384x16384 in one plane is 2^28 samples and
    // passes, the same size with three planes does not.
    if (layout.width > 65535 || layout.height > 65535 || samples > max_image_samples)
        return "image size " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
               (layout.naxis == 3 ? "x" + std::to_string(layout.depth) : std::string()) + " is not supported";
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    int status = 0;
    if (fits_get_hduaddrll(file, &header_start, &data_start, &data_end, &status) != 0)
        return "unable to locate the image data (" + fits_status_text(status) + ")";
    std::error_code ec;
    const uint64_t file_bytes = std::filesystem::file_size(path, ec);
    if (ec)
        return "unable to read the file size (" + ec.message() + ")";
    // BITPIX is negative for floating-point samples, hence the abs: -32 gives 4 bytes. A 640x480
    // image of 16 bits needs 614400 bytes after data_start; padding behind the data is not
    // demanded.
    const uint64_t data_bytes = samples * static_cast<uint64_t>(std::abs(layout.bitpix) / 8);
    if (static_cast<uint64_t>(data_start) + data_bytes > file_bytes)
        return "the header promises " + std::to_string(data_bytes) + " bytes of image data, the file holds " +
               std::to_string(file_bytes > static_cast<uint64_t>(data_start) ? file_bytes - data_start : 0);
    return {};
}

} // namespace

Fits_Handle open_fits(const std::string& path, Fits_Layout& layout, const std::string& tag)
{
    // Runs before CFITSIO touches the file, so a file with a bad signature never reaches its
    // parser.
    if (const std::string problem = fits_file_signature_problem(path); !problem.empty()) {
        log_line(tag + "Unable to use fits file " + path + ": " + problem, Log_Level::error);
        throw Fits_Error(problem, FILE_NOT_OPENED);
    }
    fitsfile* raw = nullptr;
    int status = 0;
    fits_open_diskfile(&raw, path.c_str(), READONLY, &status);
    // The handle takes ownership only of a successful open; raw stays a borrowed pointer for the
    // calls below, and a later failure still closes the file.
    Fits_Handle file(status == 0 ? raw : nullptr);
    if (status == 0) {
        // Zeroed because CFITSIO fills only the axes that exist: a one-axis image ends up with
        // height 0.
        long axes[3] = {0, 0, 0};
        fits_get_img_param(raw, 3, &layout.bitpix, &layout.naxis, axes, &status);
        layout.width = axes[0];
        layout.height = axes[1];
        layout.depth = layout.naxis >= 3 ? axes[2] : 0;
    }
    std::string problem;
    // A refusal leaves status at 0, so it is carried in problem and thrown separately from
    // CFITSIO's own errors.
    if (status == 0)
        problem = data_size_problem(raw, layout, path);
    if (!problem.empty()) {
        file.reset();
        log_line(tag + "Unable to use fits file " + path + ": " + problem, Log_Level::error);
        throw Fits_Error(problem, END_OF_FILE);
    }
    if (status != 0) {
        file.reset();
        const std::string text = fits_status_text(status);
        log_line_value(tag + "Unable to open fits file, the status code was: " + text + " | Code is: ", status,
                       Log_Level::error);
        throw Fits_Error(text, status);
    }
    return file;
}

std::string read_text_key(fitsfile* file, const char* name)
{
    char value[FLEN_VALUE] = {};
    int status = 0;
    fits_read_key(file, TSTRING, name, value, nullptr, &status);
    // A missing keyword and one whose text really is INVALID look the same to the caller.
    return status == 0 ? std::string(value) : std::string("INVALID");
}

long read_int_key(fitsfile* file, const char* name, long fallback, int* status_out)
{
    // The card's value text is parsed here: CFITSIO's own conversion of a long text that is
    // no number can bring the program down.
    char text[FLEN_VALUE] = {};
    int status = 0;
    fits_read_keyword(file, name, text, nullptr, &status);
    long value = fallback;
    if (status == 0) {
        // strtol sets errno only on overflow and never clears it, so a stale ERANGE would reject a
        // good number.
        errno = 0;
        char* end = nullptr;
        const long parsed = std::strtol(text, &end, 10);
        while (end && *end == ' ')
            ++end;
        // The whole text must be one integer: "16" followed by blanks gives 16, while "2.0" stops
        // at the point, and an empty or quoted value yields no digits; these return the fallback
        // with BAD_C2I.
        if (end == text || !end || *end != '\0' || errno == ERANGE)
            status = BAD_C2I;
        else
            value = parsed;
    }
    if (status_out)
        *status_out = status;
    return value;
}

size_t frame_samples(const Fits_Layout& layout)
{
    // Negative lengths count as 0; cast directly to size_t they would become enormous.
    const size_t plane = static_cast<size_t>(std::max(layout.width, 0L)) * static_cast<size_t>(std::max(layout.height, 0L));
    // The factor is a fixed 3, not layout.depth, which is why layout_mismatch refuses other depths
    // before it calls this.
    return layout.naxis == 3 ? plane * 3 : plane;
}

std::string layout_mismatch(const Fits_Layout& file, long width, long height, int planes, size_t capacity)
{
    if (file.naxis != 2 && file.naxis != 3)
        return "NAXIS " + std::to_string(file.naxis) + " is not 2 or 3";
    if (file.naxis == 3 && file.depth != 3)
        return "NAXIS3 " + std::to_string(file.depth) + " is not 3";
    if (file.naxis == 3 && planes != 3)
        return "a three-plane image in a single-plane stream";
    if (file.width != width || file.height != height)
        return "size " + std::to_string(file.width) + "x" + std::to_string(file.height) + " differs from " +
               std::to_string(width) + "x" + std::to_string(height);
    // Capacity is in samples, not bytes, and the comparison relies on the depth check above.
    if (frame_samples(file) > capacity)
        return "more samples than the frame holds";
    return {};
}

void read_pixels(fitsfile* file, const Fits_Layout& layout, uint16_t* out, std::vector<uint16_t>& scratch,
                 const std::string& path, const std::string& tag)
{
    const size_t count = frame_samples(layout);
    const bool cube = layout.naxis == 3;
    // The buffer only grows, so a run of equally sized cubes allocates once.
    if (cube && scratch.size() < count) {
        try {
            scratch.resize(count);
        } catch (const std::bad_alloc&) {
            log_line(tag + "Not enough memory to read fits file " + path, Log_Level::error);
            // This is a plain runtime_error, so a handler for Fits_Error alone does not catch it.
            throw std::runtime_error("Not enough memory to read the FITS file " + path);
        }
    }
    // Single-plane images are read straight into out; a cube needs the detour because its planes
    // are stored one after another.
    uint16_t* target = cube ? scratch.data() : out;

    // Always read as unsigned 16-bit: CFITSIO applies BZERO/BSCALE and clips, and an
    // 8-bit file never fills a 16-bit buffer with bytes.
    int status = 0;
    int any_null = 0;
    fits_read_img(file, TUSHORT, 1, static_cast<LONGLONG>(count), nullptr, target, &any_null, &status);
    if (status != 0) {
        const std::string text = fits_status_text(status);
        log_line_value(tag + "Unable to read the pixels of fits file " + path + ", the status code was: " + text +
                           " | Code is: ",
                       status, Log_Level::error);
        throw Fits_Error(text, status);
    }
    // 257 maps the ends exactly: 0 stays 0, 1 becomes 257 and 255 becomes 65535. Done on target
    // before interleaving, so one loop serves both kinds.
    if (layout.bitpix == 8) {
        // 0..255 spread over 0..65535, so 8-bit files show like the 16-bit ones.
        for (size_t i = 0; i < count; ++i)
            target[i] = static_cast<uint16_t>(target[i] * 257u);
    }
    if (cube) {
        // Divides evenly, as count is three times the plane size. With two pixels per plane,
        // stored samples 0 1 2 3 4 5 leave as 0 2 4 1 3 5.
        const size_t plane = count / 3;
        const uint16_t* p0 = scratch.data();
        const uint16_t* p1 = p0 + plane;
        const uint16_t* p2 = p1 + plane;
        for (size_t i = 0; i < plane; ++i) {
            out[3 * i] = p0[i];
            out[3 * i + 1] = p1[i];
            out[3 * i + 2] = p2[i];
        }
    }
}

} // namespace Orvantel::Sim
