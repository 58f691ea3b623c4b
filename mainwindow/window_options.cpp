#include "mainwindow/window_options.h"

#include "app/common_helpers.h"
#include "app/orv_ids.h"
#include "mainwindow/window_ids.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

using namespace Orvantel::Window_Ids;

namespace Orvantel {

int32_t leading_whole_number(const std::string& text)
{
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return 0;
    return static_cast<int32_t>(v);
}

std::string exposure_ms_text(int64_t units, int32_t units_per_ms)
{
    const int64_t u = units_per_ms > 0 ? units_per_ms : 1;
    if (units < u)
        return " < 1000 ns";
    return std::to_string(units / u) + " ms";
}

Ratio_Exposure ratio_exposure_value(int64_t slider_value, double ratio, int64_t minimum, int64_t maximum,
                                    bool long_mode, int32_t units_per_ms)
{
    Ratio_Exposure out;
    const int64_t u = units_per_ms > 0 ? units_per_ms : 1;
    // Long exposures exceed 32 bits in microsecond units: the product is kept in 64 bits.
    const double scaled = std::round(static_cast<double>(slider_value) * ratio);
    int64_t c = scaled >= 9.0e18 ? std::numeric_limits<int64_t>::max()
                : scaled <= -9.0e18 ? std::numeric_limits<int64_t>::min()
                                   : static_cast<int64_t>(scaled);
    if (c < minimum) {
        out.log.push_back("[MAIN] Filter wheel exposure ratio would drop the exposure to below the camera minimum, "
                          "normalising...");
        c = minimum;
    } else if (c > maximum) {
        c = maximum;
    }
    if (long_mode && c / u <= 999) {
        out.log.push_back("[MAIN] Filter Wheel: Operating in long exposure mode but ratio would take the exposure "
                          "below 1000 ms. Setting to 1000 ms");
        c = 1000 * u;
    } else if (!long_mode && c / u > 1000) {
        out.log.push_back("[MAIN] Filter Wheel: Operating in short exposure mode but ratio would take the exposure "
                          "above 1000 ms. Setting to 1000 ms");
        c = 1000 * u;
    }
    char r[32];
    std::snprintf(r, sizeof r, "%g", ratio);
    out.log.push_back("[MAIN] Filter wheel: BASE = " + exposure_ms_text(slider_value, units_per_ms) +
                      " / NEW = " + exposure_ms_text(c, units_per_ms) + " / OFFSET = " + r);
    out.value = c;
    return out;
}

namespace {

// At most `most` characters of UTF-8 `text`, a shortened one ending in an ellipsis.
std::string shortened(const std::string& text, size_t most)
{
    size_t at = 0, characters = 0;
    while (at < text.size() && characters < most) {
        ++at;
        // Past the continuation bytes (10xxxxxx) of the character.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        ++characters;
    }
    return at >= text.size() ? text : text.substr(0, at) + "\u2026";
}

} // namespace

std::string filter_menu_label(int slot, const std::string& name, double ratio, bool with_ratio, bool current)
{
    // A menu is as wide as its longest item: a long name is shortened to keep it on the screen.
    std::string label = "Position: " + std::to_string(slot + 1) + " : " + shortened(name, filter_menu_name_chars);
    if (with_ratio) {
        char r[32];
        std::snprintf(r, sizeof r, "%.2f", ratio);
        label += std::string(" ( Ratio: ") + r + " )";
    }
    if (current)
        label += " - Current";
    return label;
}

std::string profile_refusal(Ids::Engine_Mode engine_mode, int button_id, int calibration_mode)
{
    if (engine_mode == Ids::engine_framework && button_id != id_profile_manage_button)
        return "Profiles are not currently implemented for non-native cameras.";
    if (engine_mode == Ids::engine_dslr && button_id != id_profile_manage_button)
        return "Profiles are not currently implemented for DSLR cameras.";
    if (calibration_mode != Ids::calibration_off)
        return "You must disable calibration before using this function..";
    return {};
}

int font_size_index(int menu_id)
{
    return menu_id >= menu_font_medium && menu_id <= menu_font_largest ? menu_id - menu_font_small : 0;
}

int font_size_menu_item(int index)
{
    return index >= 1 && index <= 3 ? menu_font_small + index : menu_font_small;
}

const char* font_size_name(int index)
{
    static const char* const names[] = {"Small", "Medium", "Large", "Largest"};
    return index >= 1 && index < int(std::size(names)) ? names[index] : names[0];
}

std::string control_field_text(bool percent_units, bool supported, int32_t minimum, int32_t maximum, int32_t value)
{
    if (!percent_units)
        return std::to_string(value);
    if (!supported)
        return {};
    if (minimum == maximum)
        return "-";
    return std::to_string(percent_of_range(static_cast<float>(minimum), static_cast<float>(maximum),
                                           static_cast<float>(value))) +
           " %";
}

std::pair<int32_t, std::string> snapshot_output(int32_t snapshot_format, int32_t fits_extension)
{
    if (snapshot_format == 4)
        return {4, fits_extension == 0 ? ".fits" : fits_extension == 1 ? ".fit" : ".fts"};
    if (snapshot_format == 3)
        return {3, ".tiff"};
    return {5, ".png"};
}

std::string exposure_field_text(double value, const std::string& unit)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", value);
    std::string t = b;
    if (t.find('.') != std::string::npos) {
        while (!t.empty() && t.back() == '0')
            t.pop_back();
        if (!t.empty() && t.back() == '.')
            t.pop_back();
    }
    return t + unit;
}

} // namespace Orvantel
