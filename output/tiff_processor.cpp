/*
 * Writes each capture frame to its own TIFF through libtiff, and reads and exports TIFF images on
 * request. A capture writer fixes size, depth and plane count when built; its public write calls
 * check the depth and hand the samples to write_frame, which picks the path, opens the file, sets
 * the tags and writes row by row. Trouble there comes back as set_error and false, or as
 * OverWrite_Exception for a taken name, whereas load and save throw std::runtime_error. Where a
 * file may be replaced, the data goes to a temporary name that is renamed once the TIFF is closed.
 */
#include "output/tiff_processor.h"

#include "app/orv_ids.h"

#include "app/log.h"
#include "output/file_sink.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace Orvantel {

namespace {

// Reads errno at the moment of the call, so it has to run before any close or unlink that could
// change it.
std::string system_error() { return std::strerror(errno); }

// Most samples the reader takes from one file (about 268 million: 512 MB of 16-bit samples).
constexpr uint64_t max_read_samples = uint64_t{1} << 28;

// libtiff reports to stderr unless told otherwise; its messages go to our log instead.
void log_tiff_message(const char* kind, const char* module, const char* format, va_list args)
{
    // A longer message is cut to 511 characters and still ends in a null.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    log_line(std::string("[TIFF] ") + kind + (module ? std::string(module) + ": " : "") + text, Log_Level::warning);
}
void on_tiff_error(const char* module, const char* format, va_list args)
{
    log_tiff_message("libtiff error in ", module, format, args);
}
void on_tiff_warning(const char* module, const char* format, va_list args)
{
    log_tiff_message("libtiff warning in ", module, format, args);
}
void install_tiff_handlers()
{
    // libtiff's handlers are global to the process and both constructors come through here; the
    // flag makes the first one install them while a concurrent caller waits.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(on_tiff_error);
        TIFFSetWarningHandler(on_tiff_warning);
    });
}

// TIFFClose also closes the descriptor given to TIFFFdOpen, so code that hands one over must not
// close it again.
struct Tiff_Closer {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff_Handle = std::unique_ptr<TIFF, Tiff_Closer>;

// One sample is grey with 0 as black; any other count is tagged RGB.
uint16_t photometric_for(uint16_t samples)
{
    return samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
}

} // namespace

// Whether an existing file may be replaced is decided here, from the state at construction; later
// changes to that state do not affect this writer.
TIFF_Processor::TIFF_Processor(Main_Settings& settings_record, Capture_State& state, int frame_width,
                               int frame_height, int depth, int samples_per_pixel, std::string* error)
{
    log_line("[TIFF] Constructing TIFF Object, constructor 1", Log_Level::constructed);
    install_tiff_handlers();
    error_text = error;
    // The casts keep the low 16 bits, so a frame side may be at most 65535.
    width = static_cast<uint16_t>(frame_width);
    height = static_cast<uint16_t>(frame_height);
    // Any depth but 16 becomes 8 and any sample count but 3 becomes 1. A depth of 12 is therefore
    // held as 8, and write_frame_16bit then refuses the frame.
    bit_depth = depth == 16 ? 16 : 8;
    planes = samples_per_pixel == 3 ? 3 : 1;
    sample_count = static_cast<uint32_t>(width) * height * planes;
    own_format = output_tiff;
    make_file_name(settings_record);
    // Only the plate-solver's own image replaces its file: a capture the user starts while a
    // solve request is pending must not overwrite anything.
    allow_overwrite = state.plate_solve_pending.load() && state.capture_kind.load() == Ids::capture_solver_image;
    log_line_values("[TIFF] Parameters: ", frame_width, frame_height, planes, sample_count, Log_Level::info);
}

// Sets no size, depth or path: load and save take everything they need as arguments.
TIFF_Processor::TIFF_Processor()
{
    log_line("[TIFF] Constructing TIFF Object, constructor 3", Log_Level::constructed);
    install_tiff_handlers();
}

TIFF_Processor::~TIFF_Processor() { log_line("[TIFF] Destroyed TIFF Object", Log_Level::constructed); }

// The sample width passed on must agree with the bit depth written to the header, so a writer
// built for 16 bits refuses the frame before any file is created.
bool TIFF_Processor::write_frame_8bit(const uint8_t* frame)
{
    if (bit_depth != 8) {
        set_error("Save format not supported for your specific settings.");
        return false;
    }
    return write_frame(in_file_order(frame, false), 1);
}

bool TIFF_Processor::write_frame_16bit(const uint16_t* frame)
{
    if (bit_depth != 16) {
        set_error("Save format not supported for your specific settings.");
        return false;
    }
    return write_frame(in_file_order(frame, false), 2);
}

// Writes one frame to one file. The path is settled first because the replacement object is built
// from it; after that, either the temporary file or a newly created one is opened, and both routes
// share the tag and row code.
bool TIFF_Processor::write_frame(const void* frame, int bytes_per_sample)
{
    make_output_path(false);
    if (!allow_overwrite)
        skip_taken_names(false);
    static const char* exists_text = "[TIFF] File already exists, terminating capture. The full path was: ";
    TIFF* raw = nullptr;
    // The plate-solver image replaces its own earlier file: written beside it, renamed over.
    Replacement_File replacement(path);
    if (allow_overwrite) {
        const int fd = replacement.open();
        if (fd >= 0) {
            raw = TIFFFdOpen(fd, replacement.temporary_path().c_str(), "w");
            // Once libtiff has the descriptor, TIFFClose will close it, so the replacement gives
            // it up. If TIFFFdOpen fails, the descriptor stays with the replacement.
            if (raw)
                replacement.release_fd();
        }
    } else {
        if (target_exists(exists_text))
            throw OverWrite_Exception();
        int fd = create_exclusive_fd(exists_text);
        if (fd >= 0) {
            raw = TIFFFdOpen(fd, path.c_str(), "w");
            if (!raw) {
                // close and unlink can overwrite errno, which set_error reports further down. The
                // unlink removes the empty file just created, so that a failed open does not leave
                // the name taken.
                int saved = errno;
                ::close(fd);
                ::unlink(path.c_str());
                errno = saved;
            }
        }
    }
    // Covers both failures: no descriptor, or a descriptor that libtiff would not open.
    if (!raw) {
        set_error(system_error());
        return false;
    }
    Tiff_Handle tif(raw);
    // TIFFSetField takes variable arguments and cannot convert them: it reads the two image sizes
    // as 32-bit values, hence these copies.
    const uint32_t w = width, h = height;
    TIFFSetField(raw, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(raw, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(raw, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(planes));
    TIFFSetField(raw, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bit_depth));
    TIFFSetField(raw, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT));
    TIFFSetField(raw, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    if (bit_depth == 8) {
        TIFFSetField(raw, TIFFTAG_PHOTOMETRIC, photometric_for(planes));
        // A request above zero is returned as it is, so a strip holds w * planes rows. An RGB
        // frame 1920 wide asks for 5760 rows and fits in one strip if it is 1080 high; a mono
        // frame 1000 wide and 3000 high takes three.
        TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(raw, w * planes));
    } else {
        TIFFSetField(raw, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_NONE));
        // The whole 16-bit image is a single strip.
        TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(raw, TIFFTAG_PHOTOMETRIC, photometric_for(planes));
    }

    // Rows are packed without padding: 1920 RGB pixels of 2 bytes make 11520 bytes.
    const size_t row_bytes = static_cast<size_t>(w) * planes * bytes_per_sample;
    const uint8_t* bytes = static_cast<const uint8_t*>(frame);
    for (uint32_t row = 0; row < h; ++row) {
        // Native byte order and no compression: libtiff leaves the row as it is.
        if (TIFFWriteScanline(raw, const_cast<uint8_t*>(bytes + row * row_bytes), row, 0) < 0) {
            // The message is built before the close, which may change errno. The partial file is
            // then deleted, except in overwrite mode, where path still names the earlier image and
            // must be left alone.
            set_error("TIFF Write Error: " + system_error());
            tif.reset();
            if (!allow_overwrite)
                ::unlink(path.c_str());
            return false;
        }
    }
    // The directory goes out here rather than in TIFFClose, which cannot report a failure.
    if (!(bit_depth == 16 ? TIFFWriteDirectory(raw) : TIFFFlush(raw))) {
        set_error("TIFF Write Error: " + system_error());
        tif.reset();
        if (!allow_overwrite)
            ::unlink(path.c_str());
        return false;
    }
    // The file has to be closed before commit renames it, so that the final name never refers to a
    // file still being written.
    tif.reset();
    if (allow_overwrite && !replacement.commit()) {
        set_error("TIFF Write Error: " + system_error());
        return false;
    }
    return true;
}

// The outputs, buffer included, are set after the last check and read, so a throw leaves the
// caller's variables as they were. The handle closes the file on each way out.
void TIFF_Processor::load(uint8_t*& buffer, uint32_t& out_width, uint32_t& out_height,
                          uint16_t& out_samples, uint16_t& out_bits, const std::string& file_path,
                          bool read_pixels, size_t widen)
{
    Tiff_Handle tif(TIFFOpen(file_path.c_str(), "r"));
    if (!tif)
        throw std::runtime_error("TIFF Open Error: " + system_error());
    TIFF* raw = tif.get();

    // These start at zero because a tag with neither a value nor a default leaves its variable
    // untouched. The widths matter too: libtiff writes 32 bits for the sizes and 16 for the
    // others.
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, planar = 0;
    // Baseline defaults apply to tags a file leaves out (a missing Compression means none).
    TIFFGetFieldDefaulted(raw, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetFieldDefaulted(raw, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(raw, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(raw, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(raw, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(raw, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(raw, TIFFTAG_PLANARCONFIG, &planar);

    // The layout checks down to compression also apply when just the header is wanted; the depth
    // and size checks do not.
    if (planar != PLANARCONFIG_CONTIG)
        throw std::runtime_error("TIFF Planar unsupported.\n\nPlease submit a TIFF in RGBRGBRGB and not RRRGGGBBB.");
    // Lets 1 and 3 through. A count of 0 passes as well and is stopped below when pixels are read.
    if (samples == 2 || samples > 3)
        throw std::runtime_error("This TIFF seems to have transparency.\n\nTransparency is not supported for calibration frames.");
    if (compression != COMPRESSION_NONE)
        throw std::runtime_error("This TIFF seems to be compressed.\n\nCompression is not supported for calibration frames.");

    if (read_pixels) {
        if (bits != 8 && bits != 16)
            throw std::runtime_error("Invalid bit depth");
        const size_t bytes_per_sample = bits / 8;
        const size_t row_bytes = static_cast<size_t>(w) * samples * bytes_per_sample;
        // libtiff writes a full scanline of its own size into the buffer, so a size other than
        // row_bytes would overrun a row or leave gaps.
        if (w == 0 || h == 0 || samples == 0 || static_cast<size_t>(TIFFScanlineSize64(raw)) != row_bytes)
            throw std::runtime_error("Unable to read tiff file");
        // Uncompressed samples must all be in the file: the header's sizes are checked
        // against it (and a sane bound) before anything is allocated for them.
        const uint64_t samples_total = static_cast<uint64_t>(w) * h * samples;
        // 6000 x 4000 RGB is 72 million samples and passes; 20000 x 15000 mono is 300 million and
        // is refused although each side fits. The side limits also matter because the product of
        // two 32-bit sides and 3 could wrap 64 bits.
        if (w > 65535 || h > 65535 || samples_total > max_read_samples)
            throw std::runtime_error("The TIFF image size " + std::to_string(w) + " x " + std::to_string(h) +
                                     " is not supported.");
        std::error_code size_error;
        // The error_code form does not throw; a failed size query is treated like a short file.
        const uint64_t file_bytes = std::filesystem::file_size(file_path, size_error);
        if (size_error || static_cast<uint64_t>(row_bytes) * h > file_bytes)
            throw std::runtime_error("The TIFF file is shorter than its header says: the image needs " +
                                     std::to_string(static_cast<uint64_t>(row_bytes) * h) + " bytes.");
        // The rows fill the first row_bytes * h bytes; what widen adds after them stays
        // uninitialised. An 8-bit mono image of 1000 x 800 fills 800,000 bytes, of 1,600,000 when
        // widen is 2.
        const size_t total = row_bytes * h * widen;
        // With nothrow, a failed allocation becomes the runtime_error that callers expect rather
        // than bad_alloc.
        std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[total]);
        if (!pixels)
            throw std::runtime_error("Unable to allocate enough memory for the TIFF file");
        // The scanline size matches the row exactly (checked above), so rows go straight in.
        for (uint32_t row = 0; row < h; ++row) {
            if (TIFFReadScanline(raw, pixels.get() + row * row_bytes, row, 0) < 0)
                throw std::runtime_error("Unable to read tiff file");
        }
        // The caller must free this with delete[]. An array that buffer pointed to before is not
        // freed here.
        buffer = pixels.release();
    }
    out_width = w;
    out_height = h;
    out_samples = samples;
    out_bits = bits;
}

void TIFF_Processor::load_tiff(uint8_t*& buffer, uint32_t& w, uint32_t& h, uint16_t& samples,
                               uint16_t& bits, const std::string& file_path, bool read_pixels)
{
    load(buffer, w, h, samples, bits, file_path, read_pixels, 1);
}

// The factor does not depend on the file's depth, so a 16-bit image also gets twice its own size.
void TIFF_Processor::load_tiff_widened(uint8_t*& buffer, uint32_t& w, uint32_t& h, uint16_t& samples,
                                       uint16_t& bits, const std::string& file_path, bool read_pixels)
{
    load(buffer, w, h, samples, bits, file_path, read_pixels, 2);
}

// bits goes into the header while bytes_per_sample sets the step between rows, and nothing
// compares them: bits must be 8 times bytes_per_sample.
void TIFF_Processor::save(const void* pixels, uint32_t w, uint32_t h, uint16_t samples, uint16_t bits,
                          const std::string& file_path, int bytes_per_sample)
{
    // Replaces a file of that name by rename: a link planted there is never written through.
    Replacement_File replacement(file_path);
    const int fd = replacement.open();
    // A failed open gives a null handle and ends in the same exception as a failed TIFFFdOpen.
    Tiff_Handle tif(fd >= 0 ? TIFFFdOpen(fd, replacement.temporary_path().c_str(), "w") : nullptr);
    if (!tif)
        throw std::runtime_error("Save error: " + system_error());
    replacement.release_fd();
    TIFF* raw = tif.get();
    TIFFSetField(raw, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(raw, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(raw, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(raw, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(raw, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT));
    TIFFSetField(raw, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(raw, TIFFTAG_PHOTOMETRIC, photometric_for(samples));
    TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(raw, h * h));
    const size_t row_bytes = static_cast<size_t>(w) * samples * bytes_per_sample;
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    for (uint32_t row = 0; row < h; ++row) {
        // On a throw, tif is destroyed before replacement because it was declared later, so the
        // TIFF is closed before the replacement cleans up.
        if (TIFFWriteScanline(raw, const_cast<uint8_t*>(bytes + row * row_bytes), row, 0) < 0)
            throw std::runtime_error("Save error: " + system_error());
    }
    if (!TIFFFlush(raw))
        throw std::runtime_error("Save error: " + system_error());
    tif.reset();
    if (!replacement.commit())
        throw std::runtime_error("Save error: " + system_error());
}

void TIFF_Processor::save_tiff_8bit(const uint8_t* pixels, uint32_t w, uint32_t h, uint16_t samples,
                                    uint16_t bits, const std::string& file_path)
{
    save(pixels, w, h, samples, bits, file_path, 1);
}

void TIFF_Processor::save_tiff_16bit(const uint16_t* pixels, uint32_t w, uint32_t h, uint16_t samples,
                                     uint16_t bits, const std::string& file_path)
{
    save(pixels, w, h, samples, bits, file_path, 2);
}

} // namespace Orvantel
