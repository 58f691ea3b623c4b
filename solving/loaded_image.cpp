/*
 * Loads a star-field image chosen by the user and prepares what the plate solver needs from it.
 * Both loaders work in two passes: the first gets size and depth, the second reads the pixels, and
 * only for 8- or 16-bit samples. A three-sample image is averaged to grey inside its own buffer
 * and saved as a TIFF, and converted_copy then makes solve_path name that copy. Errors from the
 * file classes all go through one function that logs them and throws again with the file's name.
 */
#include "loaded_image.h"

#include "app/common_helpers.h"
#include "astro/maths_orv.h"
#include "output/fits_processor.h"
#include "output/tiff_processor.h"
#include "app/temp_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace Orvantel_Astrometry {

namespace {

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string unsigned_text(uint32_t value)
{
    return std::to_string(value);
}

// The exception keeps the line breaks for display, while the log gets the text after replace_all
// has dealt with them.
[[noreturn]] void fail(const std::string& reason, const std::string& file, const Prepare_Log& log)
{
    const std::string text = reason + "\n\nThe file was: " + file;
    log(Orvantel::replace_all(text, "\n", true), log_warning);
    throw std::runtime_error(text);
}

// Any run of blanks separates parts and none of them is empty, so "05 34 31.9" gives three and an
// empty text gives none.
std::vector<std::string> split_at_spaces(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string p; in >> p;)
        parts.push_back(p);
    return parts;
}

// Both hints are set to empty first, so a header without a usable position clears the dialog's old
// values instead of leaving them beside a new image.
void read_fits_header_values(const Orvantel::FITS_Processor& fits, Loaded_Image& image, const Prepare_Log& log)
{
    const auto ra = split_at_spaces(fits.get_object_ra_text());
    const auto dec = split_at_spaces(fits.get_object_dec_text());
    image.ra_hint_text = "";
    image.dec_hint_text = "";
    // Hours or degrees, minutes and seconds are all needed, for both coordinates; one incomplete
    // value drops the pair.
    if (ra.size() >= 3 && dec.size() >= 3) {
        Orvantel_ADV::Maths_Orv maths;
        const double ra_degrees = maths.parse_sexagesimal(ra[0], ra[1], ra[2], 0);
        const double dec_degrees = maths.parse_sexagesimal(dec[0], dec[1], dec[2], 1);
        // A keyword that is not a position gives no hint rather than a wrong one.
        if (ra_degrees != -9999.9 && dec_degrees != -9999.9) {
            log("Updated RA and DEC hint values", log_solver);
            // The hint is in hours, 15 degrees to the hour: 83.633 degrees becomes "5.575533". The
            // declination stays in degrees.
            image.ra_hint_text = formatted("%.6f", ra_degrees / 15.0);
            image.dec_hint_text = formatted("%.6f", dec_degrees);
        }
    }
    const double px = fits.get_pixel_size_x(), py = fits.get_pixel_size_y();
    // A negative size stands for a missing one, and one missing side empties both fields. Zero
    // passes and is shown as "0.0".
    if (px < 0 || py < 0) {
        image.pixel_x_text = "";
        image.pixel_y_text = "";
        log("Unable to get the pixel size information, enter it manually", log_warning);
    } else {
        image.pixel_x_text = formatted("%0.1f", px);
        image.pixel_y_text = formatted("%0.1f", py);
    }
}

// Writes the first width x height samples as a one-sample TIFF, with the sample size of T choosing
// the 8- or 16-bit writer.
template <typename T>
void save_grey_copy(const T* grey, const Loaded_Image& image, const char* source, const Prepare_Log& log)
{
    try {
        // The writer is given a temporary name rather than copy_path itself.
        replace_file(image.copy_path, [&](const std::string& temp) {
            Orvantel::TIFF_Processor tiff;
            if constexpr (sizeof(T) == 1)
                tiff.save_tiff_8bit(grey, image.width, image.height, 1, 8, temp);
            else
                tiff.save_tiff_16bit(grey, image.width, image.height, 1, 16, temp);
        });
    } catch (const std::runtime_error& e) {
        // Names the copy and not the loaded image, since writing the copy is what failed.
        fail(e.what(), image.copy_path, log);
    }
    log(std::string("Successfully saved converted ") + source + " in Greyscale", log_solver);
}

// Expects interleaved RGB with three samples per pixel and overwrites it, so the colours are gone
// afterwards. If saving throws, the half-prepared image is dropped with the loader's local object
// and the caller does not see it.
template <typename T>
void make_grey_copy(T* pixels, Loaded_Image& image, const char* source, const Prepare_Log& log)
{
    image.converted_copy = true;
    log("File is RGB, converting to Greyscale for astrometric operations", log_solver);
    // Widened before multiplying, because 70000 x 70000 pixels would overflow 32 bits.
    const size_t count = static_cast<size_t>(image.width) * image.height;
    if constexpr (sizeof(T) == 1)
        convert_to_grey_8bit(pixels, count);
    else
        convert_to_grey_16bit(pixels, count);
    log("File is now greyscale", log_solver);
    save_grey_copy(pixels, image, source, log);
}

// The full read of an 8- or 16-bit FITS: the pixels, the header values, and the grey copy of
// a colour image.
template <typename T>
void read_fits_pixels(Orvantel::FITS_Processor& fits, Loaded_Image& image, const Prepare_Log& log)
{
    T* raw = nullptr;
    int32_t w = 0, h = 0, planes = 0, bitpix = 0;
    try {
        if constexpr (sizeof(T) == 1)
            fits.load_fits_8bit(&raw, w, h, planes, bitpix, image.path, true);
        else
            fits.load_fits_16bit(&raw, w, h, planes, bitpix, image.path, true);
    } catch (const std::runtime_error& e) {
        // The pointer starts as null, so this does nothing if the loader failed before allocating.
        delete[] raw;
        fail(e.what(), image.path, log);
    }
    // Takes ownership before the steps that may throw, so the pixels are freed on every way out.
    std::unique_ptr<T[]> pixels(raw);
    read_fits_header_values(fits, image, log);
    // With any other plane count no copy is made and the solver reads the loaded file itself.
    if (planes == 3)
        make_grey_copy(pixels.get(), image, "FITS", log);
}

} // namespace

// Without a dot the whole path counts as the extension, so a file named just "fits" is accepted. A
// dot in a folder name counts too: "a.b/image" yields "b/image", which is unsupported.
Loaded_Kind loaded_image_kind(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "fit" || extension == "fts" || extension == "fits")
        return Loaded_Kind::fits;
    if (extension == "tif" || extension == "tiff")
        return Loaded_Kind::tiff;
    return Loaded_Kind::unsupported;
}

// The name is fixed, so a folder holds one copy and the next colour image is written to the same
// path.
std::string converted_copy_path(const std::string& folder)
{
    return folder + "/" + grey_image_base_name + ".tiff";
}

void convert_to_grey_8bit(uint8_t* p, size_t pixel_count)
{
    // Working in place is possible because sample i is written after samples 3i to 3i + 2 are
    // read, and later pixels read further on. The sum is formed in a wider type, as 3 x 255 = 765
    // does not fit a byte. Values 10, 20 and 33 give 63 / 3 = 21, and fractions are cut off.
    for (size_t i = 0; i < pixel_count; ++i)
        p[i] = static_cast<uint8_t>((unsigned(p[3 * i]) + p[3 * i + 1] + p[3 * i + 2]) / 3);
}

void convert_to_grey_16bit(uint16_t* p, size_t pixel_count)
{
    // The sum may reach 3 x 65535 = 196605, hence the 32-bit type.
    for (size_t i = 0; i < pixel_count; ++i)
        p[i] = static_cast<uint16_t>((uint32_t(p[3 * i]) + p[3 * i + 1] + p[3 * i + 2]) / 3);
}

Loaded_Image load_fits_image(const std::string& path, const std::string& copy_folder, const Prepare_Log& log)
{
    log("Attempting to load supplied FITS image", log_solver);
    log("Image path is: " + path, log_solver);
    Loaded_Image image;
    image.path = path;
    Orvantel::FITS_Processor fits;
    int32_t w = 0, h = 0, planes = 0, bitpix = 0;
    try {
        // No buffer is passed in this first pass; the sample depth it reports decides which pixel
        // type the second one uses.
        fits.load_fits_16bit(nullptr, w, h, planes, bitpix, path, false);
    } catch (const std::runtime_error& e) {
        fail(e.what(), path, log);
    }
    image.width = static_cast<uint32_t>(w);
    image.height = static_cast<uint32_t>(h);
    image.planes = static_cast<uint16_t>(planes);
    image.bit_depth = bitpix;
    image.width_text = unsigned_text(image.width);
    image.height_text = unsigned_text(image.height);
    image.copy_path = converted_copy_path(copy_folder);

    // Other depths, such as 32, return with the size alone. Their pixel size and hints stay unset,
    // so the dialog keeps what it shows.
    if (bitpix == 8)
        read_fits_pixels<uint8_t>(fits, image, log);
    else if (bitpix == 16)
        read_fits_pixels<uint16_t>(fits, image, log);
    return image;
}

Loaded_Image load_tiff_image(const std::string& path, const std::string& copy_folder, const Prepare_Log& log)
{
    log("Attempting to load supplied TIFF image", log_solver);
    log("Image path is: " + path, log_solver);
    Loaded_Image image;
    image.path = path;
    Orvantel::TIFF_Processor tiff;
    uint8_t* raw = nullptr;
    uint32_t w = 0, h = 0;
    uint16_t samples = 0, bits = 0;
    try {
        tiff.load_tiff(raw, w, h, samples, bits, path, false);
    } catch (const std::runtime_error& e) {
        fail(e.what(), path, log);
    }
    image.width = w;
    image.height = h;
    image.planes = samples;
    image.bit_depth = bits;
    image.width_text = unsigned_text(w);
    image.height_text = unsigned_text(h);
    // Set to empty rather than left unset, so the dialog's pixel size is cleared. The position
    // hints are left unset and stay as they are.
    image.pixel_x_text = "";
    image.pixel_y_text = "";
    image.copy_path = converted_copy_path(copy_folder);
    if (bits != 8 && bits != 16)
        return image;

    try {
        tiff.load_tiff(raw, w, h, samples, bits, path, true);
    } catch (const std::runtime_error& e) {
        fail(e.what(), path, log);
    }
    // Owned as bytes whatever the sample size, so the 16-bit branch below only views the buffer
    // through another type and does not free it.
    std::unique_ptr<uint8_t[]> pixels(raw);
    // Exactly three samples count as colour; an image with four is left for the solver to read as
    // it is.
    if (samples == 3) {
        if (bits == 8)
            make_grey_copy(pixels.get(), image, "TIFF", log);
        else
            make_grey_copy(reinterpret_cast<uint16_t*>(pixels.get()), image, "TIFF", log);
    }
    return image;
}

} // namespace Orvantel_Astrometry
