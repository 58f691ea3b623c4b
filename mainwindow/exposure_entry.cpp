/*
 * Converts a typed exposure into driver units, judges it against the camera's range and words the
 * related messages. A typed text passes through parse_exposure_text first, and the resulting value
 * is what check_typed_exposure expects. Every function that takes units_per_ms raises it to at
 * least 1, so a zero or negative factor can neither divide by zero nor flip a sign.
 */
#include "mainwindow/exposure_entry.h"

#include "app/common_helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace Orvantel {

Typed_Exposure check_typed_exposure(int64_t value, int64_t minimum, int64_t maximum, int64_t units_per_ms)
{
    const int64_t u = std::max<int64_t>(units_per_ms, 1);
    // The range test comes first, so a value the camera cannot take is never offered for
    // confirmation. At 1000 units per millisecond the question starts above 150000000; exactly
    // that value applies at once.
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
    // Whole-number division drops fractions: a minimum of 2500 us reads "2 ms", while 1000 us and
    // below stay in microseconds. A maximum above one second goes through format_duration, which
    // is handed milliseconds.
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

namespace {

// The leading number of a text the way the standard conversions read it: leading blanks and
// a sign allowed, the rest after the number ignored; nothing readable or out of range is no number.
std::optional<double> leading_decimal(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared because strtod reports a range error through errno but leaves an old value in place
    // on success.
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<long long> leading_integer(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return std::nullopt;
    return v;
}

// Whole driver units, or nothing when the product leaves the 64-bit range.
std::optional<int64_t> whole_units(double units)
{
    // The limit lies just below 2^63, so the cast that follows is always defined. Writing the test
    // negated makes NaN fail it too. Fractions of a unit are cut off.
    if (!(std::fabs(units) < 9.0e18))
        return std::nullopt;
    return static_cast<int64_t>(units);
}

} // namespace

std::optional<int64_t> parse_exposure_text(const std::string& typed, int64_t units_per_ms)
{
    const double u = static_cast<double>(std::max<int64_t>(units_per_ms, 1));
    std::string text = typed;
    for (char& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

    // The two-letter units must be tried before the single letters they contain: otherwise "500ms"
    // would match 'm' and be read as 500 minutes. Lower-casing above lets "500 MS" match as well.
    if (const auto at = text.find("us"); at != std::string::npos) {
        // Microseconds are read as an integer, so "500us" at 1000 units per millisecond gives 500
        // x 1000 / 1000 = 500 units.
        const auto n = leading_integer(text.substr(0, at));
        if (!n)
            return std::nullopt;
        return whole_units(static_cast<double>(*n) * u / 1000.0);
    }
    if (const auto at = text.find("ms"); at != std::string::npos) {
        const auto n = leading_decimal(text.substr(0, at));
        if (!n)
            return std::nullopt;
        return whole_units(*n * u);
    }
    if (const auto at = text.find('m'); at != std::string::npos) {
        const auto minutes = leading_decimal(text.substr(0, at));
        if (!minutes)
            return std::nullopt;
        double seconds = 0.0;
        // The search for 's' starts after the 'm', and seconds stay 0 when there is none, as in
        // "2m". "1m30s" gives (60 + 30) x 1000 x 1000 = 90000000 units at 1000 per millisecond.
        if (const auto s_at = text.find('s', at + 1); s_at != std::string::npos) {
            const auto n = leading_decimal(text.substr(at + 1, s_at - at - 1));
            if (!n)
                return std::nullopt;
            seconds = *n;
        }
        return whole_units((*minutes * 60.0 + seconds) * 1000.0 * u);
    }
    if (const auto at = text.find('s'); at != std::string::npos) {
        const auto n = leading_decimal(text.substr(0, at));
        if (!n)
            return std::nullopt;
        return whole_units(*n * 1000.0 * u);
    }
    // A bare number has no unit to scale by and is refused, not guessed.
    return std::nullopt;
}

} // namespace Orvantel
