#include "mainwindow/exposure_entry.h"

#include "app/common_helpers.h"

#include <algorithm>

namespace Orvantel {

Typed_Exposure check_typed_exposure(int64_t value, int64_t minimum, int64_t maximum, int64_t units_per_ms)
{
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    if (value > maximum || value < minimum)
        return Typed_Exposure::refuse;
    if (value > 150000 * u)
        return Typed_Exposure::ask_first;
    return Typed_Exposure::apply;
}

std::string exposure_range_message(int64_t minimum, int64_t maximum, int64_t units_per_ms)
{
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    // In microseconds: exact for the usual 1000 units per millisecond.
    const int64_t min_us = u == 1000 ? minimum : minimum * 1000 / u;
    const int64_t max_us = u == 1000 ? maximum : maximum * 1000 / u;
    const std::string min_text =
        min_us <= 1000 ? std::to_string(min_us) + " us" : std::to_string(min_us / 1000) + " ms";
    const std::string max_text =
        max_us <= 1000000 ? std::to_string(max_us / 1000) + " ms" : format_duration(max_us / 1000, true);
    return "The exposure value entered is outside the range supported by the connected camera.\n\nMinimum Exposure: " +
           min_text + "\nMaximum Exposure: " + max_text +
           "\n\nPlease enter a valid exposure within the range specified above.";
}

std::string exposure_question_text(int64_t value, int64_t units_per_ms)
{
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    return "Exposure is: " + format_duration(value / u, true) + "\n\nDo you want to apply this exposure?";
}

std::string exposure_field_text(int64_t exposure, int64_t units_per_ms, bool long_exposure_mode)
{
    const int64_t ms = exposure / std::max<int64_t>(units_per_ms, 1);
    return long_exposure_mode ? format_duration(ms, true) : std::to_string(ms) + " ms";
}

} // namespace Orvantel
