#pragma once
// Window-free decisions behind the main window's DSLR lists, filter-wheel exposure ratios,
// profile buttons, view options and snapshot parameters. GUI thread callers; no state.
#include "app/orv_ids.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orvantel {

// A shutter-speed entry's leading whole number of seconds, read the way strtol does
// ("1/100" gives 1, "30" gives 30, "Bulb" gives 0).
int32_t leading_whole_number(const std::string& text);

// The exposure a filter's ratio gives, clamped to the camera's range and to the exposure mode
// (a long exposure stays at 1000 ms or more, a short one at 1000 ms or less). The log lines
// that explain each clamp and the result come back in order.
struct Ratio_Exposure {
    int64_t value = 0;
    std::vector<std::string> log;
};
Ratio_Exposure ratio_exposure_value(int64_t slider_value, double ratio, int64_t minimum, int64_t maximum,
                                    bool long_mode, int32_t units_per_ms);
// Camera units as the log writes them: "N ms", or " < 1000 ns" below one millisecond.
std::string exposure_ms_text(int64_t units, int32_t units_per_ms);
// The filter-position menu label of one slot.
// A name longer than filter_menu_name_chars characters is shortened there, with an ellipsis.
inline constexpr size_t filter_menu_name_chars = 48;
std::string filter_menu_label(int slot, const std::string& name, double ratio, bool with_ratio, bool current);

// Why a profile button is refused (empty when it may run): device-framework and DSLR cameras
// only have "Manage" (12035); every button needs calibration off (mode 6).
std::string profile_refusal(Ids::Engine_Mode engine_mode, int button_id, int calibration_mode);
// The entry shown when no profile is stored; it is never a profile.
inline constexpr const char* no_profiles_entry = "No Profiles Defined";

// Font-size menu: the index an item stores, the item that shows an index and its log name.
int font_size_index(int menu_id);
int font_size_menu_item(int index);
const char* font_size_name(int index);

// A camera-control field in native or percentage units; empty in percentages for a control
// the camera lacks, and "-" for an empty range, where a percentage means nothing.
std::string control_field_text(bool percent_units, bool supported, int32_t minimum, int32_t maximum, int32_t value);

// The snapshot's output format code and file extension from "Capture_Parameters.snapshot_format"
// (4 FITS, 3 TIFF, other PNG) and "Metadata_FITS.file_extension" (0 .fits, 1 .fit, other .fts).
std::pair<int32_t, std::string> snapshot_output(int32_t snapshot_format, int32_t fits_extension);

// The exposure field's text after a profile load: "%.3f" without trailing zeros and point,
// then the unit.
std::string exposure_field_text(double value, const std::string& unit);

} // namespace Orvantel
