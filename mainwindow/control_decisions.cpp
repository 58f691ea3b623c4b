#include "mainwindow/control_decisions.h"
#include "app/orv_ids.h"
#include "mainwindow/window_ids.h"

#include <wx/defs.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

using namespace Orvantel::Window_Ids;

namespace Orvantel {

Roi_Origin clamp_roi_origin(Roi_Origin origin, int w, int h, int sensor_w, int sensor_h)
{
    const int max_x = std::max(0, sensor_w - w);
    const int max_y = std::max(0, sensor_h - h);
    return {std::clamp(origin.x, 0, max_x), std::clamp(origin.y, 0, max_y)};
}

Roi_Origin carry_roi_origin(Roi_Origin origin, const Roi_Geometry& from, const Roi_Geometry& to)
{
    if (!from.known() || !to.known())
        return clamp_roi_origin(origin, to.w, to.h, to.max_w, to.max_h);
    const double centre_x = (origin.x + from.w / 2.0) * to.max_w / from.max_w;
    const double centre_y = (origin.y + from.h / 2.0) * to.max_h / from.max_h;
    const Roi_Origin moved{int(std::lround(centre_x - to.w / 2.0)), int(std::lround(centre_y - to.h / 2.0))};
    return clamp_roi_origin(moved, to.w, to.h, to.max_w, to.max_h);
}

std::optional<Roi_Origin> nudge_roi_origin(Roi_Origin origin, int key_code)
{
    constexpr int step = 5;
    switch (key_code) {
    case WXK_LEFT: origin.x -= step; break;
    case WXK_UP: origin.y -= step; break;
    case WXK_RIGHT: origin.x += step; break;
    case WXK_DOWN: origin.y += step; break;
    default: return std::nullopt;
    }
    return origin;
}

int debayer_algorithm_code(int entry)
{
    if (entry < 0 || entry >= 3)
        return 1027;
    return 1024 + entry;
}

Debayer_Mode debayer_mode_for(int entry)
{
    Debayer_Mode mode;
    if (entry == 1) {
        mode = {0, false, 3, "RAW Output", false, -1};
    } else if (entry == 2) {
        mode = {1, false, 2, "RAW Output / Display RGB", true, 0};
    }
    return mode;
}

int bayer_pattern_for(int entry)
{
    return entry < 0 || entry >= 3 ? 3 : entry;
}

int flip_mode_for(bool horizontal_flop, bool vertical_flip)
{
    return (horizontal_flop ? 1 : 0) + (vertical_flip ? 2 : 0);
}

std::optional<Thermal_Choice> thermal_choice_for(int control_id)
{
    using C = Control_Id;
    using M = Thermal_Memory;
    switch (control_id) {
    case id_temperature_sensor_choice:
        return Thermal_Choice{C::temperature_sensor, M::none, "Unable to change the temperature sensor:\n\n"};
    case id_cooling_fan_choice:
        return Thermal_Choice{C::fan, M::fan, "Unable to change the status of the cooler fan\n\n"};
    case id_dew_heater_choice:
        return Thermal_Choice{C::dew_heater, M::dew_heater, "Unable to change the status of the dew heater\n\n"};
    case id_cooler_state_choice:
        return Thermal_Choice{C::cooler_on, M::cooler, "Unable to change the status of the cooler\n\n"};
    default: return std::nullopt;
    }
}

Cooler_Status_View cooler_status_view(int status)
{
    switch (status) {
    case Cooler_Status::off: return {"Cooler: OFF", 0, false};
    case Cooler_Status::on: return {"Cooler: ON", 1, false};
    case Cooler_Status::cooling: return {"COOLING", 1, false};
    case Cooler_Status::warming: return {"WARMING", 0, false};
    case Cooler_Status::always_on: return {"Cooler: ON", 1, true};
    default: return {"< ERROR >", -1, false};
    }
}

int cooler_update_interval_ms(int entry)
{
    // The choice's entries: 1, 5 and 10 seconds, then 30 seconds.
    constexpr int intervals_ms[] = {1000, 5000, 10000};
    return entry >= 0 && entry < int(std::size(intervals_ms)) ? intervals_ms[entry] : 30000;
}

std::string sensor_temperature_text(double celsius)
{
    if (celsius == -9999.0)
        return "< Waiting >";
    char text[48];
    std::snprintf(text, sizeof text, "%.1f \u2103", celsius);
    return text;
}

std::optional<Sensor_Mode_Choice> sensor_mode_for(int control_id)
{
    switch (control_id) {
    case id_gain_conversion_choice: return Sensor_Mode_Choice{Control_Id::gain_conversion, "Gain Conversion"};
    case id_low_noise_choice: return Sensor_Mode_Choice{Control_Id::low_noise, "Low Noise Mode"};
    case id_high_fullwell_choice: return Sensor_Mode_Choice{Control_Id::high_fullwell, "High Fullwell capacity"};
    default: return std::nullopt;
    }
}

int adc_bits_for(int entry)
{
    return entry == 0 ? 12 : entry == 1 ? 14 : 16;
}

std::optional<Transform_Rows> transform_rows_for(int entry)
{
    namespace Stretch = Ids::Stretch;
    switch (entry) {
    case Stretch::clipping:
    case Stretch::linear:
    case Stretch::auto_standard: return Transform_Rows{};
    case Stretch::hyperbolic: return Transform_Rows{false, true, false};
    case Stretch::simple_hyperbolic_1:
    case Stretch::simple_hyperbolic_2: return Transform_Rows{true, false, false};
    case Stretch::auto_advanced: return Transform_Rows{false, false, true};
    default: return std::nullopt;
    }
}

Slider_Setting stretch_range(bool extended)
{
    return extended ? Slider_Setting{10000, 100000, 10000} : Slider_Setting{0, 10000, 0};
}

Slider_Setting black_point_range(bool extended)
{
    return extended ? Slider_Setting{1000, 5000, 1000} : Slider_Setting{0, 1000, 0};
}

int transform_coefficient_for(int entry, const std::string& text)
{
    if (entry < 1)
        return 1;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return 1;
    return value;
}

} // namespace Orvantel
