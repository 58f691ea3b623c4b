#pragma once
// Preparing a star-field image the user loads (TIFF or FITS) for the plate solver: its size,
// pixel size and expected centre from the header, and for a colour image a one-sample grey
// TIFF that the solver reads instead of the loaded file. No window: the loaded-image dialog
// shows what comes back in its fields and its log.
#include "solving/cycle_log.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvantel_Astrometry {

// A line for the dialog's log: a solver line or a warning.
using Prepare_Log = std::function<void(const std::string& text, Cycle_Log kind)>;

enum class Loaded_Kind { fits, tiff, unsupported };
// By the text after the last "." (lower-cased): "fit", "fts", "fits" and "tif", "tiff".
Loaded_Kind loaded_image_kind(const std::string& path);

inline constexpr const char* grey_image_base_name = "img_greyscale__data";
// The grey copy of a colour image: folder + "/" + "img_greyscale__data" + ".tiff".
std::string converted_copy_path(const std::string& folder);

// What a load found. A field that holds no value is left as the dialog has it; an empty text
// empties the field.
struct Loaded_Image {
    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t planes = 0;
    int32_t bit_depth = 0;
    bool converted_copy = false;      // a colour image: the solver reads the grey copy
    std::string copy_path;            // set with converted_copy
    std::string width_text, height_text;                 // "%u"
    std::optional<std::string> pixel_x_text, pixel_y_text; // "%0.1f" micrometres, or emptied
    std::optional<std::string> ra_hint_text, dec_hint_text; // "%.6f" hours and degrees, or emptied

    // The file the solver is to read.
    const std::string& solve_path() const { return converted_copy ? copy_path : path; }
};

// Reads the image at `path`; a colour image (three samples per pixel, 8 or 16 bits) is turned
// grey and written to converted_copy_path(copy_folder). Throws std::runtime_error with the
// reason, "\n\nThe file was: " and the file (that text is also logged as a warning).
Loaded_Image load_fits_image(const std::string& path, const std::string& copy_folder, const Prepare_Log& log);
Loaded_Image load_tiff_image(const std::string& path, const std::string& copy_folder, const Prepare_Log& log);

// (red + green + blue) / 3 for every pixel of an interleaved RGB buffer, in place: the first
// width x height samples become the grey image.
void convert_to_grey_8bit(uint8_t* pixels, size_t pixel_count);
void convert_to_grey_16bit(uint16_t* pixels, size_t pixel_count);

} // namespace Orvantel_Astrometry
