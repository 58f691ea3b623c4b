#pragma once
// Exposure modes: what a DSLR shutter-speed entry means for the mode and the exposure, and
// whether a format change may go ahead during a long exposure. Plain logic; the frame does the
// driver calls and the widgets.
#include "app/orv_ids.h"

#include <cstdint>
#include <string>

namespace Orvantel {

// The leading whole number of seconds of a shutter-speed entry, read the way the standard
// string-to-int conversion does: "30" -> 30, "1/250" -> 1, "Bulb" -> 0.
int dslr_exposure_list_value(const std::string& entry);

struct Dslr_Shutter_Mode {
    enum Mode { short_exposure, long_exposure, bulb } mode = short_exposure;
    int64_t exposure_ms = 0;   // DSLR exposures count milliseconds
    const char* progress_text = "Short Exposure Mode";
};

// The mode a selected shutter-speed entry puts the camera in. "Bulb" (any case) takes the
// bulb length in seconds; entries of 2 s and more are long exposures.
Dslr_Shutter_Mode dslr_shutter_mode(const std::string& entry, int bulb_seconds);

// A format change while the camera may be in a long exposure.
enum class Long_Exposure_Release {
    go_ahead,           // not in a long exposure, or a DSLR
    cancel_exposure,    // cancel the exposure first; if that fails, warn cancel_failed_warning
    refuse              // a ZWO camera on USB 2 cannot cancel: warn usb2_exposure_warning
};
Long_Exposure_Release release_long_exposure_for_change(bool is_dslr, bool long_exposure_mode,
                                                       Ids::Engine_Mode engine_mode, bool usb3_camera);

inline constexpr const char* cancel_failed_warning =
    "Unable to cancel the exposure the current exposure.\n\nYou must drop the exposure to below 1000 ms to change "
    "this value.";
inline constexpr const char* usb2_exposure_warning = "You must drop the exposure to below 1000 ms to change this value.";

// The log line of a finished or cancelled (-9999) long exposure.
std::string long_exposure_complete_line(int32_t length_ms);

} // namespace Orvantel
