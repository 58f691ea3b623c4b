/*
 * Translates between widget ids, typed texts and choice entries on one side and control ids,
 * slider positions and capture values on the other. The constant table camera_rows ties a slider
 * to its field and control; both id lookups search it, and control_value_slot then gives the
 * atomic that holds the control's value. The text functions go through leading_long or
 * leading_double, so a number followed by other characters still counts. The two exposure-release
 * functions share a boundary of one second. No function here keeps state between calls, so none
 * depends on an earlier one.
 */
#include "control_handlers.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "camera/cam_processor.h"
#include "mainwindow/window_ids.h"
#include "mainwindow/window_options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Orvantel::Window_Ids;

namespace Orvantel {

namespace {

using C = Control_Id;

// Field 0 marks a row without a field id, which slider_for_text_field must step over. Each control
// listed here also has a case in control_value_slot; a new row needs one too, or its slot lookup
// yields nullptr.
constexpr std::array<Camera_Slider_Row, 16> camera_rows{{
    {id_gain_slider, id_gain_field, C::gain, true},
    {id_gamma_slider, id_gamma_field, C::gamma, true},
    {id_brightness_slider, id_brightness_field, C::brightness, true},
    {id_contrast_slider, id_contrast_field, C::contrast, true},
    {id_saturation_slider, id_saturation_field, C::saturation, true},
    {id_hue_slider, id_hue_field, C::hue, true},
    {id_sharpness_slider, id_sharpness_field, C::sharpness, true},
    {id_offset_slider, id_offset_field, C::black_level, true},
    {id_wb_general_slider, id_wb_general_field, C::white_balance, false},
    {id_wb_red_slider, id_wb_red_field, C::wb_red, false},
    {id_wb_blue_slider, id_wb_blue_field, C::wb_blue, false},
    {id_wb_green_slider, id_wb_green_field, C::wb_green, false},
    {id_colour_temp_slider, id_colour_temp_field, C::colour_temp, true},
    {id_colour_tint_slider, id_colour_tint_field, C::colour_tint, false},
    {id_usb_bandwidth_slider, 0, C::usb_bandwidth, false},
    {id_usb_speed_slider, 0, C::usb_speed, false},
}};

} // namespace

// The pointer refers into s and is valid only as long as that state lives. Callers have to test
// for nullptr before storing through it.
std::atomic<int32_t>* control_value_slot(Capture_State& s, Control_Id type)
{
    switch (type) {
    case C::usb_bandwidth: return &s.usb_bandwidth;
    case C::usb_speed: return &s.usb_speed;
    case C::gain: return &s.gain;
    case C::gamma: return &s.gamma;
    case C::brightness: return &s.brightness;
    case C::contrast: return &s.contrast;
    case C::sharpness: return &s.sharpness;
    case C::hue: return &s.hue;
    case C::saturation: return &s.saturation;
    case C::wb_red: return &s.wb_red;
    case C::wb_green: return &s.wb_green;
    case C::wb_blue: return &s.wb_blue;
    case C::white_balance: return &s.white_balance;
    case C::black_level: return &s.black_level;
    case C::colour_temp: return &s.colour_temp;
    case C::colour_tint: return &s.colour_tint;
    default: return nullptr;
    }
}

// The returned row belongs to the constant table, so the pointer stays valid for the whole run and
// nobody frees it.
const Camera_Slider_Row* camera_slider_row(int slider_id)
{
    for (const auto& row : camera_rows)
        if (row.slider == slider_id)
            return &row;
    return nullptr;
}

int slider_for_text_field(int text_id)
{
    switch (text_id) {
    case id_threshold_field: return id_threshold_slider;
    case id_equalisation_field: return id_equalisation_slider;
    case id_asinh_stretch_field: return id_asinh_stretch_slider;
    case id_asinh_black_field: return id_asinh_black_slider;
    default: break;
    }
    // Without the test for 0, a text id of 0 would match the first USB row and move the bandwidth
    // slider.
    for (const auto& row : camera_rows)
        if (row.field != 0 && row.field == text_id)
            return row.slider;
    return 0;
}

std::optional<int> percent_entry_position(long percent, int minimum, int maximum)
{
    if (percent < 0 || percent > 100)
        return std::nullopt;
    // The smallest position whose shown percentage (percent_of_range, which truncates) is the
    // one typed, so that the field shows back what was typed: 0 % is the minimum, 100 % the
    // maximum.
    const long long span = std::max(0LL, static_cast<long long>(maximum) - minimum);
    // Adding 99 before dividing by 100 rounds up. With a range of 0 to 255, 33 % gives (8415 + 99)
    // / 100 = 85, which truncates back to 33 %; position 84 would show 32 %. The long long span
    // keeps the subtraction and product from overflowing for wide int ranges.
    const long long position = minimum + (percent * span + 99) / 100;
    // std::clamp requires minimum <= maximum, so callers must not pass a reversed range.
    return static_cast<int>(std::clamp<long long>(position, minimum, maximum));
}

std::optional<int> native_entry_position(long value, int minimum, int maximum)
{
    if (value < minimum || value > maximum)
        return std::nullopt;
    // The range test above compares as long, so by now the value is known to fit an int.
    return static_cast<int>(value);
}

std::string slider_field_text(int value, int32_t minimum, int32_t maximum, bool percent_units)
{
    if (percent_units && minimum != maximum)
        return std::to_string(percent_of_range(static_cast<float>(minimum), static_cast<float>(maximum),
                                               static_cast<float>(value))) +
               " %";
    return std::to_string(value);
}

// Index 3 gives 8 frames and index 10 gives 200. A negative index, as for no selection, means no
// integration, whereas one past the table means the largest count.
int integration_frames(int index)
{
    constexpr std::array<int, 11> frames{0, 2, 4, 8, 10, 15, 20, 50, 100, 150, 200};
    if (index <= 0)
        return 0;
    return index < static_cast<int>(frames.size()) ? frames[static_cast<size_t>(index)] : 250;
}

int exposure_delay_seconds(int index)
{
    constexpr std::array<int, 8> seconds{0, 1, 2, 5, 10, 15, 30, 60};
    if (index >= 0 && index < static_cast<int>(seconds.size()))
        return seconds[static_cast<size_t>(index)];
    // Unlike integration_frames, a negative index is not taken as the first entry here: it gives
    // -1, the same as an index of 8 or more.
    return -1;
}

int mouse_mode_value(int index)
{
    return index == 0 || index == 1 ? index : 2;
}

std::optional<long> leading_long(const std::string& text)
{
    // strtol sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would otherwise reject a good number. An end pointer still at the start means no digits were
    // read; "12abc" gives 12.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<double> leading_double(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also accepts texts such as "inf" and "nan" without a range error, hence the separate
    // finiteness test.
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> scale_preset_percent(const std::string& entry)
{
    std::string digits;
    for (char ch : entry)
        if (ch != '%')
            digits += ch;
    const auto n = leading_long(digits);
    // Zero passes here, although scale_field_percent refuses it. The upper limit also makes the
    // cast to int lossless where long is wider.
    if (!n || *n < 0 || *n > 100000)
        return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<int> scale_field_percent(const std::string& text, int slider_minimum, int slider_maximum)
{
    const auto n = leading_long(text);
    if (!n || *n <= 0)
        return std::nullopt;
    // Raising both limits to at least 1 keeps the result positive even when the slider's range
    // starts at 0: with a range of 0 to 400, a typed 900 becomes 400 and a typed 1 stays 1.
    return static_cast<int>(std::clamp<long>(*n, std::max(1, slider_minimum), std::max(1, slider_maximum)));
}

int dslr_setting_list(int choice_id)
{
    switch (choice_id) {
    case id_iso_choice: return Dslr_Lists::iso;
    case id_fstop_choice: return Dslr_Lists::aperture;
    case id_dslr_wb_choice: return Dslr_Lists::white_balance;
    case id_colour_mode_choice: return Dslr_Lists::colour;
    case id_capture_target_choice: return Dslr_Lists::target;
    case id_power_saving_choice: return Dslr_Lists::power;
    case id_dslr_output_choice: return Dslr_Lists::quality;   // the output format
    default: return 0;
    }
}

std::optional<int> software_gamma_position(const std::string& text)
{
    // Unreadable text becomes 0.0, which the range test below rejects, so it needs no branch of
    // its own. Accepted values give positions 1 to 70.
    const double x = leading_double(text).value_or(0.0);
    if (x < 0.1 || x > 7.0)
        return std::nullopt;
    // 0.1 x 10 is 0.99999... in binary: the tiny bias keeps typed tenths on their position.
    return static_cast<int>(x * 10.0 + 1e-9);
}

std::optional<int> software_offset_position(const std::string& text)
{
    // Here 0 lies inside the accepted range, so unreadable text gives the middle position 255 and
    // not nullopt. The ends -255 and 255 map to 0 and 510.
    const long d = leading_long(text).value_or(0);
    if (d < -255 || d > 255)
        return std::nullopt;
    return static_cast<int>(d + 255);
}

int black_point_position(double value)
{
    const double position = value * black_point_scale + 1e-9;
    // Converting a double outside the int range is undefined, so large values saturate at two
    // thousand million either way. The negated test also catches NaN, which ends at the negative
    // limit.
    if (!(position > -2.0e9 && position < 2.0e9))
        return position > 0 ? 2000000000 : -2000000000;
    return static_cast<int>(position);
}

bool exposure_waits_for_release(int64_t value, int64_t units_per_ms, bool granular)
{
    // With 1000 units per millisecond the wait begins at a value of 1000000. A camera without time
    // units never waits.
    return granular && value >= 1000 * std::max<int64_t>(units_per_ms, 1);
}

std::string short_exposure_text(int64_t value, int64_t units_per_ms)
{
    const int64_t e = std::max<int64_t>(units_per_ms, 1);
    if (value < e)
        return std::to_string(value) + " us";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value) / static_cast<double>(e));
    std::string text = buffer;
    // Zeros go first and the point second: 1500 at 1000 units gives "1.500" and then "1.5", while
    // 10000 gives "10.000", "10." and "10". The point stops the loop, so zeros of the whole part
    // survive.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text + " ms";
}

Released_Exposure released_exposure_action(int64_t ms, bool granular, bool confirmed)
{
    // Up to 999 ms the value did not wait in exposure_waits_for_release, so nothing is left to do
    // on release. Exactly 150000 ms still goes straight to long exposure; 150001 ms asks unless
    // confirmed.
    if (!granular || ms <= 999)
        return Released_Exposure::none;
    if (ms > 150000 && !confirmed)
        return Released_Exposure::ask_first;
    return Released_Exposure::long_exposure;
}

} // namespace Orvantel
