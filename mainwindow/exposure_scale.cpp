#include "mainwindow/exposure_scale.h"

#include "app/common_helpers.h"

#include <algorithm>
#include <cstdio>

namespace Orvantel {

Exposure_Scale_Choice fill_exposure_scale(int64_t minimum, int64_t maximum, int64_t units_per_ms, bool granular)
{
    Exposure_Scale_Choice c;
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    if (!granular) {
        c.entries = {exposure_scale_native};
        c.lower = minimum;
        c.upper = maximum;
        return c;
    }
    const int64_t e = maximum / u;   // longest exposure in whole milliseconds
    const int k = minimum < u ? 1 : 0;
    if (k)
        c.entries.push_back("Microseconds");
    c.lower = minimum >= u ? minimum : u;
    if (e <= 999) {
        c.entries.push_back("Milliseconds");
        c.selected = k;
        c.upper = maximum;
        return c;
    }
    c.entries.insert(c.entries.end(), {"Range: 1 to 100 ms", "Range: 1 to 500 ms", "Range: 1 to 1000 ms"});
    c.selected = k + 2;
    c.upper = 1000 * u;
    if (e == 1000)
        return c;
    if (e < 180000) {
        c.entries.push_back("Range: 1s to Max");
        return c;
    }
    c.entries.insert(c.entries.end(), {"Range: 1 to 30 sec", "Range: 30 to 60 sec", "Range: 1 to 2 Minutes",
                                       "Range: 2 to 5 Minutes"});
    static const struct {
        int64_t above;
        const char* text;
    } ladder[] = {{300000, "Range: 5 to 10 Minutes"},   {600000, "Range: 10 to 20 Minutes"},
                  {1200000, "Range: 20 to 30 Minutes"}, {1800000, "Range: 30 to 40 Minutes"},
                  {2400000, "Range: 40 to 50 Minutes"}, {3000000, "Range: 50 to 60 Minutes"},
                  {3600000, "Range: 60 to 120 Minutes"}, {7200000, "Greater than 120 Minutes"}};
    for (const auto& step : ladder) {
        if (e <= step.above)
            break;
        c.entries.push_back(step.text);
    }
    return c;
}

Exposure_Row_Setup setup_exposure_row(int64_t default_value, int64_t maximum, int64_t minimum, int64_t units_per_ms,
                                      bool granular)
{
    Exposure_Row_Setup s;
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    s.scale = fill_exposure_scale(minimum, maximum, u, granular);
    if (granular) {
        s.scale.entries.push_back(exposure_scale_text_entry);
        s.exposure_typed = true;
        // "%u" of the default in milliseconds, as an unsigned 32-bit value.
        s.field_text = std::to_string(static_cast<uint32_t>(default_value / u)) + " ms";
    }
    s.long_exposures = granular && maximum / u >= 1001;
    return s;
}

std::string strip_trailing_zeros(std::string text)
{
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

std::string native_exposure_text(double display_value, const std::string& unit)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", display_value);
    return strip_trailing_zeros(buffer) + unit;
}

int64_t cap_exposure_to_max(int64_t milliseconds, int64_t units_per_ms, int64_t maximum)
{
    return std::min(milliseconds * units_per_ms, maximum);
}

std::optional<Exposure_Scale_Range> exposure_scale_range(const std::string& choice, int64_t exposure_min,
                                                         int64_t exposure_max, int64_t units_per_ms)
{
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    using R = Exposure_Scale_Range;
    if (choice == "Microseconds")
        return R{exposure_min, u, R::microseconds};
    if (choice == "Milliseconds")
        return R{u, exposure_max, R::milliseconds};
    if (choice == "Range: 1s to Max")
        return R{1000 * u, exposure_max, R::milliseconds};
    if (choice == "Greater than 120 Minutes")
        return R{7200000 * u, exposure_max, R::duration};
    static const struct {
        const char* text;
        int64_t from_ms, to_ms;
        R::Text kind;
    } fixed[] = {
        {"Range: 1 to 100 ms", 1, 100, R::milliseconds},
        {"Range: 1 to 500 ms", 1, 500, R::milliseconds},
        {"Range: 1 to 1000 ms", 1, 1000, R::milliseconds},
        {"Range: 1 to 30 sec", 1000, 30000, R::duration},
        {"Range: 30 to 60 sec", 30000, 60000, R::duration},
        {"Range: 1 to 2 Minutes", 60000, 120000, R::duration},
        {"Range: 2 to 5 Minutes", 120000, 300000, R::duration},
        {"Range: 5 to 10 Minutes", 300000, 600000, R::duration},
        {"Range: 10 to 20 Minutes", 600000, 1200000, R::duration},
        {"Range: 20 to 30 Minutes", 1200000, 1800000, R::duration},
        {"Range: 30 to 40 Minutes", 1800000, 2400000, R::duration},
        {"Range: 40 to 50 Minutes", 2400000, 3000000, R::duration},
        {"Range: 50 to 60 Minutes", 3000000, 3600000, R::duration},
        {"Range: 60 to 120 Minutes", 3600000, 7200000, R::duration},
    };
    for (const auto& f : fixed) {
        if (choice != f.text)
            continue;
        // The second and minute ranges never reach past the camera's longest exposure.
        const int64_t top = f.kind == R::duration ? cap_exposure_to_max(f.to_ms, u, exposure_max) : f.to_ms * u;
        return R{f.from_ms * u, top, f.kind};
    }
    return std::nullopt;
}

Exposure_Slider_Move fit_slider_to_scale(const Exposure_Scale_Range& range, int64_t value, int64_t units_per_ms)
{
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    Exposure_Slider_Move m;
    m.value = value;
    if (value >= range.maximum) {
        m.value = range.maximum;
        m.moved = true;
    } else if (value <= range.minimum) {
        m.value = range.minimum;
        m.moved = true;
    }
    if (!m.moved)
        return m;
    switch (range.text) {
    case Exposure_Scale_Range::duration: m.text = format_duration(m.value / u, true); break;
    case Exposure_Scale_Range::microseconds: m.text = std::to_string(m.value * 1000 / u) + " us"; break;
    case Exposure_Scale_Range::milliseconds: m.text = std::to_string(m.value / u) + " ms"; break;
    }
    return m;
}

} // namespace Orvantel
