/*
 * Writes one image buffer to disk as FITS or PNG. The public save methods check the samples and
 * the bit depth, have the path built (which also creates the folder), and hand over to a template
 * that does the writing. FITS output splits interleaved RGB into planes or converts to float
 * first; PNG output copies the image into rows that the object owns and passes them to a plain
 * function that contains libpng's long jumps. Failures reach the caller as exceptions, but null
 * samples throw for FITS and are silently skipped for PNG.
 */
#include "stacking/stacking_engine_save.h"

#include "app/log.h"

#include <fitsio.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace Live_Stacking {
namespace {

// Turns an errno value into text. The caller must read errno before another library call can
// change it.
std::string system_error_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Plain values carry the outcome out of the long-jump zone; save_png_rows turns them into
// exceptions.
enum class Png_Result { ok, no_write_struct, no_info_struct, write_failed };

// Everything libpng may long-jump out of lives in this function, which holds no C++ object
// with a destructor: the jump never skips one.
Png_Result write_png_file(std::FILE* file, png_uint_32 width, png_uint_32 height, int bit_depth, int colour_type,
                          png_bytepp rows, int transforms)
{
    // Without error handlers of our own, libpng reports a fatal error by jumping to the setjmp
    // point below, which must therefore be set before any further call that can fail.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return Png_Result::no_write_struct;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Png_Result::no_info_struct;
    }
    // A jump lands here with a non-zero value. png and info are not changed after setjmp, so they
    // still hold valid pointers to destroy. The file stays open; closing it is up to the caller.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Png_Result::write_failed;
    }
    // Level 0 stores the pixels without compressing them. It has to be set before any image data
    // is written.
    png_set_compression_level(png, 0);
    png_set_IHDR(png, info, width, height, bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_init_io(png, file);
    // libpng keeps only the pointer: the rows remain the caller's and must live until
    // png_write_png returns.
    png_set_rows(png, info, rows);
    png_write_png(png, info, transforms, nullptr);
    png_destroy_write_struct(&png, &info);
    return Png_Result::ok;
}

// Closes the file when an exception leaves save_png_rows. The normal path releases the pointer and
// closes the file itself, to see the result.
struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// Bit depth is not judged here but in the save methods, as the formats differ: 32 is accepted for
// FITS and refused for PNG.
Stacking_Engine_Save::Stacking_Engine_Save(int width, int height, int bit_depth, int channels)
    : width(width), height(height), bit_depth(bit_depth), channels(channels)
{
    log_line(log_tag + "Instantiated: Width = " + std::to_string(width) + "x" + std::to_string(height),
             Log_Level::info);
}

Stacking_Engine_Save::~Stacking_Engine_Save()
{
    row_table.clear();
    // A destructor is noexcept by default, so an exception from building or writing the log line
    // would end the program.
    try {
        log_line(log_tag + "Destroyed", Log_Level::info);
    } catch (...) {
    }
}

// Creates missing parent folders as well, and throws std::filesystem::filesystem_error when that
// fails.
void Stacking_Engine_Save::ensure_directory(const std::string& path)
{
    const std::filesystem::path folder(path);
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    // none means the status could not be determined; trying to create the folder then brings out
    // the actual error as an exception.
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none)
        std::filesystem::create_directories(folder);
}

// Six is a minimum width: 42 gives 000042, while 1234567 keeps its seven digits. The buffer has
// room for any int.
std::string Stacking_Engine_Save::frame_number_text(int number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%06d", number);
    return text;
}

void Stacking_Engine_Save::throw_fits_error(int status, const std::string& context)
{
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    throw std::runtime_error(context + " ( " + text + " )");
}

// Has a side effect: the folder exists once this returns, so the file can be opened right away.
// Folder "a", subfolder "b", name "m", number 7 and ".png" give a/b/m-000007.png.
std::string Stacking_Engine_Save::file_name(const std::string& name, const std::string& folder,
                                            const std::string& subfolder, int number, const char* extension) const
{
    ensure_directory(folder + separator + subfolder);
    return folder + separator + subfolder + separator + name + "-" + frame_number_text(number) + extension;
}

// Samples come in interleaved (RGBRGB...). The caller must have run check_fits_pairing, because
// the type told to CFITSIO follows bit_depth and not Sample: a mismatch would make it read the
// buffer at the wrong width.
template <class Sample>
void Stacking_Engine_Save::save_fits(const Sample* samples, const std::string& file, const Header_Keywords& keywords,
                                     int frames_stacked)
{
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t elements = pixels * (channels == 3 ? 3 : 1);
    // FITS lists the fastest-varying axis first, so the colour planes come last. A mono image uses
    // only the first two entries.
    long axes[3] = {width, height, 3};
    const int axis_count = channels == 3 ? 3 : 2;

    // CFITSIO's disk-file form takes the name literally (no filename syntax), so an earlier
    // file of that name is removed first, as a replace-on-save.
    std::error_code ignored;
    // A missing file is no error here. If an existing one cannot be removed, creating the new file
    // fails below and reports it.
    std::filesystem::remove(file, ignored);

    fitsfile* fits = nullptr;
    int status = 0;
    if (fits_create_diskfile(&fits, file.c_str(), &status) != 0)
        throw_fits_error(status, "Error creating FITS file");

    // For errors once the file is open: closes it, then throws. The close gets a status of its
    // own, so the message names the first error and not a later one. It does not return, so the
    // code after a call may rely on success.
    auto fail = [&](int error, const char* context) {
        int close_status = 0;
        fits_close_file(fits, &close_status);
        throw_fits_error(error, context);
    };

    // image_type is the format in the file, data_type the one in memory. Floats serve the 32-bit
    // case.
    int image_type = FLOAT_IMG;
    int data_type = TFLOAT;
    if (bit_depth == 8) {
        image_type = BYTE_IMG;
        data_type = TBYTE;
    } else if (bit_depth == 16) {
        // FITS has no unsigned 16-bit type; CFITSIO stores signed values with an offset of 32768,
        // so a sample of 40000 is kept as 7232 and read back as 40000.
        image_type = USHORT_IMG;
        data_type = TUSHORT;
    }
    if (fits_create_img(fits, image_type, axis_count, axes, &status) != 0)
        fail(status, "Error creating image array in FITS file");
    // Keywords need the header that fits_create_img has just made, and go in before the pixels so
    // that a growing header does not have to push data along.
    if (keywords)
        keywords(fits);
    // A count of 0 is written too; the default of -1, which the 8-bit and 16-bit saves leave in
    // place, writes no keyword.
    if (frames_stacked >= 0 &&
        fits_write_key(fits, TINT, "NCOMBINE", &frames_stacked, "Number of frames stacked", &status) != 0)
        fail(status, "Error writing the frame count to the FITS file");

    if (bit_depth == 32) {
        // A float holds whole numbers exactly up to 16777216; above that they are rounded, so
        // 16777217 becomes 16777216.
        std::vector<float> values(elements);
        if (channels == 3) {
            for (size_t i = 0; i < pixels; ++i)
                for (size_t c = 0; c < 3; ++c)
                    values[c * pixels + i] = static_cast<float>(samples[3 * i + c]);
        } else {
            for (size_t i = 0; i < pixels; ++i)
                values[i] = static_cast<float>(samples[i]);
        }
        if (fits_write_img(fits, data_type, 1, static_cast<LONGLONG>(elements), values.data(), &status) != 0)
            fail(status, "Error writing MONO data to FITS file");
    } else if (channels == 3) {
        // Sorts pixels into planes: for two pixels, R0 G0 B0 R1 G1 B1 becomes R0 R1 G0 G1 B0 B1.
        // The second red, at 3 * 1 + 0 = 3, moves to 0 * 2 + 1 = 1.
        std::vector<Sample> planes(elements);
        for (size_t i = 0; i < pixels; ++i)
            for (size_t c = 0; c < 3; ++c)
                planes[c * pixels + i] = samples[3 * i + c];
        if (fits_write_img(fits, data_type, 1, static_cast<LONGLONG>(elements), planes.data(), &status) != 0)
            fail(status, "Error writing MONO data to FITS file");
    } else {
        // Mono samples already lie as the file needs them and go in without a copy. The cast is
        // there because CFITSIO's parameter is not const; the 1 is the first pixel, as CFITSIO
        // counts from one.
        if (fits_write_img(fits, data_type, 1, static_cast<LONGLONG>(elements), const_cast<Sample*>(samples),
                           &status) != 0)
            fail(status, "Error writing MONO data to FITS file");
    }
    // Buffered data may be written only now, so a failure here means the file is incomplete.
    if (fits_close_file(fits, &status) != 0)
        throw_fits_error(status, "Error closing FITS file");
}

namespace {

// The saver's bit depth must be the samples' own width, or 32 (written as floats).
void check_fits_pairing(int bit_depth, int sample_bits)
{
    if (bit_depth != 8 && bit_depth != 16 && bit_depth != 32)
        throw std::runtime_error("Bit depth not supported");
    // 8-bit samples pass with a saver of 8 or 32, 16-bit samples with 16 or 32, and 32-bit samples
    // with 32 alone.
    if (bit_depth != 32 && bit_depth != sample_bits)
        throw std::runtime_error("Bit depth not supported for " + std::to_string(sample_bits) + "-bit samples");
}

} // namespace

void Stacking_Engine_Save::save_fits_8bit(const uint8_t* samples, const std::string& name, const std::string& folder,
                                          const std::string& subfolder, int number)
{
    if (samples == nullptr)
        throw std::invalid_argument("Buffer cannot be null");
    const std::string file = file_name(name, folder, subfolder, number, ".fits");
    check_fits_pairing(bit_depth, 8);
    save_fits(samples, file);
}

void Stacking_Engine_Save::save_fits_16bit(const uint16_t* samples, const std::string& name,
                                           const std::string& folder, const std::string& subfolder, int number)
{
    if (samples == nullptr)
        throw std::invalid_argument("Buffer cannot be null");
    const std::string file = file_name(name, folder, subfolder, number, ".fits");
    check_fits_pairing(bit_depth, 16);
    save_fits(samples, file);
}

void Stacking_Engine_Save::save_fits_32bit(const uint32_t* samples, const std::string& name,
                                           const std::string& folder, const std::string& subfolder, int number,
                                           const Header_Keywords& keywords, int frames_stacked)
{
    if (samples == nullptr)
        throw std::invalid_argument("Buffer cannot be null");
    const std::string file = file_name(name, folder, subfolder, number, ".fits");
    check_fits_pairing(bit_depth, 32);
    save_fits(samples, file, keywords, frames_stacked);
}

// sample_bytes must be the size of Sample and match bit_depth; the two callers pass 1 and 2 after
// checking the depth.
template <class Sample>
void Stacking_Engine_Save::save_png_rows(const Sample* samples, const std::string& file, int sample_bytes)
{
    int colour_type = 0;
    if (channels == 1)
        colour_type = PNG_COLOR_TYPE_GRAY;
    else if (channels == 3)
        colour_type = PNG_COLOR_TYPE_RGB;
    else if (channels == 4)
        colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    else
        throw std::runtime_error("Colour mode not supported");

    // Steps through samples count in samples, the copy in bytes: 100 RGB pixels of 16 bits are 300
    // samples and 600 bytes a row.
    const size_t row_samples = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t row_bytes = row_samples * static_cast<size_t>(sample_bytes);
    row_table.clear();
    row_table.reserve(static_cast<size_t>(height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) {
        // row_table owns the rows and rows holds plain pointers to them for libpng. Being copies,
        // they keep libpng's non-const pointers off the caller's const samples. They stay
        // allocated until the next PNG save or the destructor.
        row_table.emplace_back(new unsigned char[row_bytes]);
        std::memcpy(row_table.back().get(), samples + static_cast<size_t>(i) * row_samples, row_bytes);
        rows[static_cast<size_t>(i)] = row_table.back().get();
    }

    // Opening with "wb" empties an earlier file of that name, so it comes after the row
    // allocations: running out of memory there leaves the old file untouched.
    std::unique_ptr<std::FILE, File_Closer> out(std::fopen(file.c_str(), "wb"));
    if (!out)
        throw std::runtime_error("Error writing PNG file: " + system_error_text(errno));

    // Samples are held in the machine's order (little-endian); PNG stores them big-endian.
    const int transforms = sample_bytes == 2 ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY;
    // A throw from one of these cases still closes the file, through File_Closer.
    switch (write_png_file(out.get(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth,
                           colour_type, rows.data(), transforms)) {
    case Png_Result::ok: break;
    case Png_Result::no_write_struct: throw std::runtime_error("png_create_write_struct allocation failed");
    case Png_Result::no_info_struct: throw std::runtime_error("png_create_info_struct allocation failed");
    case Png_Result::write_failed: throw std::runtime_error("Error during PNG creation");
    }
    // A full disk shows only when the buffered rest is written out.
    if (std::fclose(out.release()) != 0)
        throw std::runtime_error("Error writing PNG file: " + system_error_text(errno));
}

void Stacking_Engine_Save::save_png(const uint8_t* samples, const std::string& name, const std::string& folder,
                                    const std::string& subfolder, int number)
{
    if (samples == nullptr)
        return;
    if (bit_depth > 16)
        throw std::runtime_error("Bit depth not supported");
    if (bit_depth != 8)
        throw std::runtime_error("Bit depth not supported for 8-bit samples");
    // Checked before file_name runs, so an unsupported channel count creates no folder.
    if (channels != 1 && channels != 3 && channels != 4)
        throw std::runtime_error("Colour mode not supported");
    save_png_rows(samples, file_name(name, folder, subfolder, number, ".png"), 1);
}

void Stacking_Engine_Save::save_png_16bit(const uint16_t* samples, const std::string& name,
                                          const std::string& folder, const std::string& subfolder, int number)
{
    if (samples == nullptr)
        return;
    if (bit_depth > 16)
        throw std::runtime_error("Bit depth not supported");
    if (bit_depth != 16)
        throw std::runtime_error("Bit depth not supported for 16-bit samples");
    if (channels != 1 && channels != 3 && channels != 4)
        throw std::runtime_error("Colour mode not supported");
    // Two bytes a sample also makes save_png_rows ask libpng for the byte swap.
    save_png_rows(samples, file_name(name, folder, subfolder, number, ".png"), 2);
}

} // namespace Live_Stacking
