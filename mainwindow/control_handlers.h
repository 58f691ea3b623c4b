#pragma once
// The decisions behind the main window's choice, text-entry and slider handlers: which slider
// drives which control, how a typed value becomes a slider position, what an entry of a fixed
// choice stands for, and when an exposure waits for the slider's release. Plain logic; the frame
// reads its widgets and applies the results.
#include "app/control_ids.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvantel {

struct Capture_State;

// The value slot of common control type 1, 2 or 4 .. 17; nullptr for any other type.
std::atomic<int32_t>* control_value_slot(Capture_State& state, Control_Id control_type);

// A camera-control slider: its value field, its common control id (also the pending-change
// code the capture thread applies) and whether the field may show a percentage.
struct Camera_Slider_Row {
    int slider;
    int field;           // 0: the USB rows, whose fields have no id of their own
    Control_Id control;
    bool percent;
};
// nullptr for a slider that is not a camera control (software, preview, ROI, exposure ...).
const Camera_Slider_Row* camera_slider_row(int slider_id);

// The slider a catch-all text field moves; 0 for a field without one.
int slider_for_text_field(int text_id);

// A typed percentage of the slider's range: the smallest position whose field shows that
// percentage again (0 % the minimum, 100 % the maximum); nullopt outside 0 to 100.
std::optional<int> percent_entry_position(long percent, int minimum, int maximum);
// A typed native value; nullopt outside minimum .. maximum.
std::optional<int> native_entry_position(long value, int minimum, int maximum);

// The text of a slider's value field: "<percent> %" in percentage units for a row that allows
// it, the native value otherwise and also for a control whose range is empty (no percentage).
std::string slider_field_text(int value, int32_t minimum, int32_t maximum, bool percent_units);

// Frame integration entry -> frames to integrate: 0 for "NONE", then 2, 4, 8, 10, 15, 20, 50,
// 100, 150, 200, and 250 for index 11 and beyond.
int integration_frames(int index);
// Exposure delay entry -> seconds: 0 "No Delay", 1 .. 60, and -1 ("Stop Exposing", any other).
int exposure_delay_seconds(int index);
// Mouse mode entry -> 0 ROI, 1 reticle, 2 pan (every other index).
int mouse_mode_value(int index);
// A display-scale preset ("150%") as a whole percentage; nullopt for a text without a number.
std::optional<int> scale_preset_percent(const std::string& entry);
// The display-scale field: a whole percentage kept within the zoom slider's range; nullopt
// for a text that is not a number or a scale of 0 or less (no picture at all).
std::optional<int> scale_field_percent(const std::string& text, int slider_minimum, int slider_maximum);
// DSLR setting choice id -> the camera's setting list number; 0 for other ids.
int dslr_setting_list(int choice_id);

// Software gamma field: 0.1 .. 7 -> the slider position x x 10; nullopt otherwise.
std::optional<int> software_gamma_position(const std::string& text);
// Software brightness and contrast fields: -255 .. 255 -> position d + 255; nullopt otherwise.
std::optional<int> software_offset_position(const std::string& text);
// Black point: one scale everywhere, the slider position is the value x 10000.
inline constexpr double black_point_scale = 10000.0;
int black_point_position(double value);

// Leading integer (decimal) of a text as the standard conversion reads it; nullopt when none.
std::optional<long> leading_long(const std::string& text);
std::optional<double> leading_double(const std::string& text);

// The exposure slider while it moves: values of one second and more (for a camera with time
// units) wait for the release.
bool exposure_waits_for_release(int64_t value, int64_t units_per_ms, bool granular);
// The exposure field for a short exposure: "1.5 ms", "2 ms", "500 us".
std::string short_exposure_text(int64_t value, int64_t units_per_ms);
// What a released exposure slider does with ms milliseconds.
enum class Released_Exposure {
    none,          // short exposure (already applied while moving) or native exposure steps
    ask_first,     // above 150000 ms and not confirmed in the exposure field
    long_exposure  // switch to long-exposure mode
};
Released_Exposure released_exposure_action(int64_t ms, bool granular, bool confirmed);

} // namespace Orvantel
