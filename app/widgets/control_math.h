#pragma once
// The decisions the qz controls make, as plain functions a test can call without a window:
// the 64-bit slider's scaling, the text field's restore-on-leave rule, the preview canvas's
// region rectangle and pan divisor, and the message box's style table.
#include <cstdint>
#include <optional>
#include <string>

namespace Orvantel::Controls {

// --- qzSlider64 ---------------------------------------------------------------------------
// The divisor in use: 1 when unscaled, else the scale. A scale below 1 would divide by zero
// or flip the slider, so it counts as 1.
int32_t slider64_divisor(int32_t scale, bool unscaled);
// value / divisor truncated toward zero, clamped into the 32-bit range the toolkit slider has.
int32_t slider64_position(int64_t value, int32_t divisor);
// position * divisor.
int64_t slider64_value(int32_t position, int32_t divisor);

struct Slider64_Range {
    int32_t minimum;
    int32_t maximum;
    bool unscaled;
};
// set_range: scaled when the scale is below the maximum, else the raw range and unscaled.
Slider64_Range slider64_range(int64_t minimum, int64_t maximum, int32_t scale);

// --- qzTextCtrl ---------------------------------------------------------------------------
// The value a field is set back to when it loses focus, given what it shows and the value the
// program last put in it (the value in force); nothing when the field already shows that.
std::optional<std::string> text_field_after_focus_loss(const std::string& shown, const std::string& applied_value);

// --- qzPreviewGL --------------------------------------------------------------------------
struct Region {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
// The region in image pixels from two corners in canvas pixels and the preview zoom
// (canvas pixels per image pixel); the origin is the corner with the smaller coordinates.
// A zoom that is not a positive number gives an empty region.
Region region_from_drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double zoom);
// The part of a drawn region that lies on a sensor of that size; nothing when no pixel of it does
// (or the sensor size is unknown).
std::optional<Region> region_on_sensor(const Region& drawn, int32_t sensor_width, int32_t sensor_height);
// Logical event position to physical pixels.
int32_t to_physical(int32_t logical, double display_scale);
// Mouse-panning divisor for the pan speed index: 1, 5, 15, 25; 5 for any other index.
double pan_divisor(int32_t speed_index);

// --- QZ_MessageBox ------------------------------------------------------------------------
// The styles of a message box (what each shows is in message_box.h).
enum Message_Style : int {
    style_ok = 0,
    style_dont_show_again = 1,
    style_dont_show_until_restart = 2,
    style_dont_show_ok_cancel = 3,
    style_dont_show_yes_no = 4,
    style_yes_no = 5,
    style_text_entry = 6,
    style_auto_colour_mono = 7,
};
enum Message_Button_Bits : unsigned {
    button_ok = 1u << 0,
    button_cancel = 1u << 1,
    button_yes = 1u << 2,
    button_no = 1u << 3,
    button_colour = 1u << 4,
    button_mono = 1u << 5,
    button_auto = 1u << 6,
};
struct Message_Style_Layout {
    std::string check_label;   // empty: no check box
    bool text_entry;
    unsigned buttons;          // Message_Button_Bits shown
};
// The layout of a message-box style (0..7; any other as 1).
Message_Style_Layout message_style_layout(int style);

} // namespace Orvantel::Controls
