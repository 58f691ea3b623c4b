/*
 * Stateless arithmetic and lookups behind the controls: results depend only on the arguments, and
 * no window is touched. Out-of-range input is mostly clamped or given a default, while an optional
 * result is empty when there is nothing to apply. The slider functions share one divisor, which
 * must be the same in both directions for a position to map back to its value.
 */
#include "app/widgets/control_math.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Orvantel::Controls {

int32_t slider64_divisor(int32_t scale, bool unscaled)
{
    if (unscaled || scale < 1) return 1;
    return scale;
}

int32_t slider64_position(int64_t value, int32_t divisor)
{
    // Divided in 64 bits before clamping: 10000000000 with divisor 1000 gives 10000000, but with
    // divisor 1 it stops at 2147483647.
    const int64_t q = value / std::max<int32_t>(divisor, 1);
    return int32_t(std::clamp<int64_t>(q, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t slider64_value(int32_t position, int32_t divisor)
{
    // Widened before multiplying, so the product cannot overflow. The remainder is lost on a round
    // trip: 1999 with divisor 1000 becomes position 1, then 1000.
    return int64_t(position) * std::max<int32_t>(divisor, 1);
}

Slider64_Range slider64_range(int64_t minimum, int64_t maximum, int32_t scale)
{
    // With scale 1000, a range of 0 to 5000 becomes 0 to 5; a maximum of exactly 1000 stays raw.
    if (int64_t(scale) < maximum) {
        const int32_t d = slider64_divisor(scale, false);
        return {slider64_position(minimum, d), slider64_position(maximum, d), false};
    }
    return {slider64_position(minimum, 1), slider64_position(maximum, 1), true};
}

std::optional<std::string> text_field_after_focus_loss(const std::string& shown, const std::string& applied_value)
{
    // Compared as text, so "12.0" is set back to "12" although the numbers are equal.
    if (shown == applied_value) return std::nullopt;
    return applied_value;
}

Region region_from_drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double zoom)
{
    // The finite check is needed for NaN, which would pass the comparison with zero.
    if (!std::isfinite(zoom) || zoom <= 0)
        return Region{0, 0, 0, 0};
    // Image pixels as doubles, brought into range before they become integers.
    const auto whole = [](double v) {
        // Converting a double outside the integer's range is undefined, so the clamp comes before
        // the cast.
        constexpr double limit = std::numeric_limits<int32_t>::max();
        return int32_t(std::clamp(std::trunc(v), -limit, limit));
    };
    const double fx0 = x0 / zoom, fx1 = x1 / zoom, fy0 = y0 / zoom, fy1 = y1 / zoom;
    Region r;
    r.x = whole(std::min(fx0, fx1));
    r.y = whole(std::min(fy0, fy1));
    // Truncated from the difference, not from truncated corners: dragging x from 3 to 10 at zoom 2
    // gives 1.5 to 5, so x is 1 and width 3.
    r.width = whole(std::fabs(fx1 - fx0));
    r.height = whole(std::fabs(fy1 - fy0));
    return r;
}

std::optional<Region> region_on_sensor(const Region& drawn, int32_t sensor_width, int32_t sensor_height)
{
    if (sensor_width < 1 || sensor_height < 1 || drawn.width < 1 || drawn.height < 1)
        return std::nullopt;
    const int64_t left = std::max<int64_t>(drawn.x, 0);
    const int64_t top = std::max<int64_t>(drawn.y, 0);
    // Summed in 64 bits, as x plus width can exceed 32. On a sensor 100 wide, x -10 with width 50
    // leaves 0 to 40.
    const int64_t right = std::min<int64_t>(int64_t(drawn.x) + drawn.width, sensor_width);
    const int64_t bottom = std::min<int64_t>(int64_t(drawn.y) + drawn.height, sensor_height);
    if (right - left < 1 || bottom - top < 1)
        return std::nullopt;
    return Region{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

int32_t to_physical(int32_t logical, double display_scale)
{
    // Truncates toward zero: 101 at 1.25 gives 126, and -3 at 1.5 gives -4.
    return int32_t(std::trunc(logical * display_scale));
}

double pan_divisor(int32_t speed_index)
{
    // Maximum, fast, intermediate and slow, the panning menu's entries in order.
    constexpr double divisors[] = {1.0, 5.0, 15.0, 25.0};
    return speed_index >= 0 && speed_index < int32_t(std::size(divisors)) ? divisors[speed_index] : 5.0;
}

Message_Style_Layout message_style_layout(int style)
{
    const std::string again = "Don't show again";
    switch (style) {
    case style_ok: return {"", false, button_ok};
    case style_dont_show_again: return {again, false, button_ok};
    case style_dont_show_until_restart: return {"Don't show again (until restart)", false, button_ok};
    case style_dont_show_ok_cancel: return {again, false, button_ok | button_cancel};
    case style_dont_show_yes_no: return {again, false, button_yes | button_no};
    case style_yes_no: return {"", false, button_yes | button_no};
    case style_text_entry: return {"", true, button_ok};
    case style_auto_colour_mono: return {"", false, button_auto | button_colour | button_mono};
    default: return {again, false, button_ok};
    }
}

} // namespace Orvantel::Controls
