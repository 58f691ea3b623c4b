#include "panels/mount_logic.h"

#include "devices/slew_checks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Orvantel_Panels {

Flip_Advice meridian_flip_advice(bool transited, int hours_to_transit, int minutes_to_transit, bool east)
{
    Flip_Advice advice;
    if (transited) {
        advice.flip_enabled = east;
        if (east)
            advice.notice = "*** Meridian flip overdue ***";
        return advice;
    }
    if (hours_to_transit == 0 && minutes_to_transit <= 14 && east)
        advice.notice = "*** Meridian flip due soon ***";
    else if (!east)
        advice.notice = "Mount is already west of the meridian.";
    return advice;
}

Sync_Offset sync_offset(double target_ra, double target_dec, double mount_ra, double mount_dec)
{
    // A target at 359.5 and a mount at 0.5 are one degree apart, not 359.
    double delta_ra = std::fmod(target_ra - mount_ra, 360.0);
    if (delta_ra > 180.0)
        delta_ra -= 360.0;
    else if (delta_ra <= -180.0)
        delta_ra += 360.0;
    // A plain RA difference, in the units the mount clients take it off the next target in:
    // scaled by cos(dec) it would correct only that share of the error (half at 60 degrees).
    return {delta_ra, target_dec - mount_dec};
}

bool target_in_range(double ra, double dec)
{
    return Orvantel_Device::slew_target_in_range(ra, dec);
}

std::optional<int64_t> exposure_milliseconds(int64_t exposure_value, int32_t units_per_ms)
{
    if (units_per_ms <= 0)
        return std::nullopt;
    return exposure_value / units_per_ms;
}

unsigned refresh_interval_seconds(int index)
{
    static constexpr unsigned seconds[] = {60, 300, 600, 1800};
    return index >= 0 && index < 4 ? seconds[index] : 0;
}

bool Pier_Side_Watch::report(bool east)
{
    const bool changed = east_side.has_value() && *east_side != east;
    east_side = east;
    return changed;
}

std::string slew_start_text(const Target_Fields& f)
{
    return "Slewing the telescope to: RA: " + f[0] + "hrs " + f[1] + "m " + f[2] + "s DEC: " + f[3] + "d " + f[4] +
           "m " + f[5] + "s";
}

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

std::optional<int> whole_number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < -100000 || value > 100000)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

std::optional<std::string> mount_clock_text(Orvantel_ADV::Maths_Orv& maths, const std::string& utc,
                                            const std::string& offset)
{
    const std::vector<std::string> halves = split(utc, 'T');
    if (halves.size() != 2)
        return std::nullopt;
    const std::vector<std::string> date = split(halves[0], '-');
    const std::vector<std::string> time = split(halves[1], ':');
    if (date.size() != 3 || time.size() != 3)
        return std::nullopt;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        const std::optional<int> v = whole_number(i < 3 ? date[i] : time[i - 3]);
        if (!v)
            return std::nullopt;
        values[i] = *v;
    }
    errno = 0;
    char* end = nullptr;
    const double hours = std::strtod(offset.c_str(), &end);
    if (offset.empty() || errno != 0 || *end != '\0' || !std::isfinite(hours) || std::fabs(hours) > 24.0)
        return std::nullopt;
    Orvantel_ADV::Sky_DateTime ut;
    ut.year = values[0];
    ut.month = values[1];
    ut.day = values[2];
    ut.hour = values[3];
    ut.minute = values[4];
    ut.second = values[5];
    if (ut.month < 1 || ut.month > 12 || ut.day < 1 || ut.day > 31 || ut.hour < 0 || ut.hour > 23 || ut.minute < 0 ||
        ut.minute > 59 || ut.second < 0 || ut.second > 60)
        return std::nullopt;
    const Orvantel_ADV::Sky_DateTime local = maths.utc_to_local(hours, 0.0, ut);
    auto text = [&maths](const Orvantel_ADV::Sky_DateTime& t) {
        return maths.format_two_digits(t.year) + "-" + maths.format_two_digits(t.month) + "-" +
               maths.format_two_digits(t.day) + "T" + maths.format_two_digits(t.hour) + ":" +
               maths.format_two_digits(t.minute) + ":" + maths.format_two_digits(t.second);
    };
    return "Mount time has been set to: " + text(local) + " ( UTC TIme: " + text(ut) + " )" + " UTC Offset = " +
           offset;
}

std::optional<std::array<std::string, 3>> sexagesimal_parts(const std::string& text)
{
    const std::vector<std::string> parts = split(text, ':');
    if (parts.size() < 3)
        return std::nullopt;
    return std::array<std::string, 3>{parts[0], parts[1], parts[2]};
}

} // namespace Orvantel_Panels
