// The calculator's time scales: time zone and clock, calendar and Julian day, sidereal time.
#include "astro/maths_orv.h"
#include "astro/maths_orv_internal.h"

#include <cmath>
#include <ctime>

namespace Orvantel_ADV {
using namespace maths_orv_detail;

Maths_Orv::Maths_Orv() : pi(3.141592653589793), j2000_epoch(2451545.0) {}

// ---------------------------------------------------------------------------------------
// Time zone and clock. The capture thread calls these too, so only the reentrant forms of
// the runtime library's conversions are used.

double Maths_Orv::utc_offset_hours() { return utc_offset_hours_at(std::time(nullptr)); }

double Maths_Orv::utc_offset_hours_at(std::time_t instant) {
    int dst = 0;
    return utc_offset_and_dst_at(instant, dst);
}

double Maths_Orv::utc_offset_and_dst(int& dst_flag) { return utc_offset_and_dst_at(std::time(nullptr), dst_flag); }

double Maths_Orv::utc_offset_and_dst_at(std::time_t instant, int& dst_flag) {
    tzset();
    std::tm local{};
    if (!localtime_r(&instant, &local)) {
        dst_flag = 0;
        return 0;
    }
    dst_flag = local.tm_isdst > 0 ? 1 : 0;
    // Callers add one hour while the flag is set, so the offset is the zone's real offset at
    // this instant less that hour. For the usual zones this is the standard offset; where the
    // zone's daylight saving is not one hour forward it is not, but the sum still is local
    // time: Dublin's winter is recorded as -1 h of daylight saving (GMT, flag set: -1 + 1),
    // Casablanca's Ramadan likewise, Lord Howe saves 30 min (+11: 10 + 1) and Troll 2 h.
    const long seconds = local.tm_gmtoff - (dst_flag ? 3600L : 0L);
    return static_cast<double>(seconds) / 3600.0;
}

int Maths_Orv::daylight_saving_active() { return daylight_saving_active_at(std::time(nullptr)); }

int Maths_Orv::daylight_saving_active_at(std::time_t instant) {
    tzset();
    std::tm local{};
    if (!localtime_r(&instant, &local)) return 0;
    return local.tm_isdst > 0 ? 1 : 0;
}

std::string Maths_Orv::time_zone_name() { return time_zone_name_at(std::time(nullptr)); }

std::string Maths_Orv::time_zone_name_at(std::time_t instant) {
    tzset();
    std::tm local{};
    if (!localtime_r(&instant, &local)) return tzname[0] ? tzname[0] : "";
    if (local.tm_zone) return local.tm_zone;
    const char* name = tzname[local.tm_isdst > 0 ? 1 : 0];
    return name ? name : "";
}

Sky_DateTime Maths_Orv::current_datetime(int local_flag) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    if (local_flag == 1)
        localtime_r(&now, &t);
    else
        gmtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

double Maths_Orv::julian_day_now() { return Maths_Nova::julian_day_now(); }

// ---------------------------------------------------------------------------------------
// Calendar

double Maths_Orv::hms_to_hours(double hours, int minutes, int seconds) {
    return hours + (minutes + seconds / 60.0) / 60.0;
}

double Maths_Orv::julian_day(int year, int month, double day) { return Maths_Nova::julian_day(year, month, day); }

Sky_DateTime Maths_Orv::julian_day_to_datetime(double julian_day) {
    const double z = julian_day + 0.5;
    double whole = std::floor(z);
    // The day fraction of a Julian day near 2.46 million is not exact: rounding it to the
    // second keeps 13:00:00 from coming back as 12:59:59.
    long long seconds = std::llround((z - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    const long long a = static_cast<long long>(std::trunc((whole - 1867216.25) / 36524.25));
    const long long b = static_cast<long long>(std::trunc(whole + 1 + a - (a / 4)));
    const long long p = b + 1524;
    const long long d = static_cast<long long>(std::trunc((p - 122.1) / 365.25));
    const long long e = static_cast<long long>(std::trunc(365.25 * d));
    const long long g = static_cast<long long>(std::trunc((p - e) / 30.6001));
    Sky_DateTime result;
    result.day = static_cast<int>((p - e) - static_cast<long long>(std::trunc(30.6001 * g)));
    result.month = static_cast<int>(g < 14 ? g - 1 : g - 13);
    result.year = static_cast<int>(result.month >= 3 ? d - 4716 : d - 4715);
    result.hour = static_cast<int>(seconds / 3600);
    result.minute = static_cast<int>(seconds % 3600 / 60);
    result.second = static_cast<int>(seconds % 60);
    return result;
}

Sky_DateTime Maths_Orv::local_to_utc(double zone_offset, double dst_hours, const Sky_DateTime& local) {
    const double hours = ((local.minute + local.second / 60.0) / 60.0 + (local.hour - dst_hours)) - zone_offset;
    return julian_day_to_datetime(julian_day(local.year, local.month, local.day) + hours / 24.0);
}

Sky_DateTime Maths_Orv::utc_to_local(double zone_offset, double dst_hours, const Sky_DateTime& ut) {
    const double hours = ((ut.second / 60.0 + ut.minute) / 60.0 + ut.hour + zone_offset) + dst_hours;
    return julian_day_to_datetime(julian_day(ut.year, ut.month, ut.day) + hours / 24.0);
}

Sky_DateTime Maths_Orv::hours_to_time(double hours) {
    // A time of day: 23.99999 h rounds to the next midnight, which is 00:00:00, not 24:00:00.
    Sky_DateTime result;
    if (!std::isfinite(hours)) return result;
    long long total = std::llround(std::fmod(hours, 24.0) * 3600.0) % 86400;
    if (total < 0) total += 86400;
    result.hour = static_cast<int>(total / 3600);
    result.minute = static_cast<int>(total % 3600 / 60);
    result.second = static_cast<int>(total % 60);
    return result;
}

// ---------------------------------------------------------------------------------------
// Sidereal time

double Maths_Orv::wrap_into_range(double value, double limit) {
    if (!(limit > 0)) return value;
    double r = std::fmod(value, limit);
    if (r < 0) r += limit;
    if (r >= limit) r -= limit;  // a tiny negative remainder plus the limit rounds to the limit
    return r;
}

double Maths_Orv::gst_at_0h(const Sky_DateTime& date) {
    const double t = (julian_day(date.year, date.month, date.day) - j2000_epoch) / 36525.0;
    return 6.697374558 + 2400.051336 * t + 0.000025862 * t * t;
}

double Maths_Orv::greenwich_sidereal_time(const Sky_DateTime& ut) {
    const double ut_hours = ut.hour + (ut.minute + ut.second / 60.0) / 60.0;
    return reduce_hours(reduce_hours(gst_at_0h(ut)) + ut_hours * solar_to_sidereal);
}

double Maths_Orv::greenwich_sidereal_time_jd(double julian_day) {
    const double midnight = std::floor(julian_day - 0.5) + 0.5;
    const double t = (midnight - j2000_epoch) / 36525.0;
    const double gst0 = 6.697374558 + 2400.051336 * t + 0.000025862 * t * t;
    return reduce_hours(reduce_hours(gst0) + (julian_day - midnight) * 24.0 * solar_to_sidereal);
}

double Maths_Orv::local_sidereal_time(const Sky_DateTime& ut, double longitude) {
    return reduce_hours(greenwich_sidereal_time(ut) + longitude / 15.0);
}

double Maths_Orv::lst_to_gst(double lst, double longitude) { return reduce_hours(lst - longitude / 15.0); }

double Maths_Orv::gst_to_lst(double gst, double longitude) { return reduce_hours(gst + longitude / 15.0); }

double Maths_Orv::gst_to_utc_hours(double gst, const Sky_DateTime& date) {
    return reduce_hours(gst - reduce_hours(gst_at_0h(date))) * sidereal_to_solar;
}

Sky_DateTime Maths_Orv::sidereal_to_utc_time(double lst, double longitude) {
    return sidereal_to_utc_time_on(current_datetime(0), lst, longitude);
}

Sky_DateTime Maths_Orv::sidereal_to_utc_time_on(const Sky_DateTime& ut_date, double lst, double longitude) {
    Sky_DateTime result{ut_date.year, ut_date.month, ut_date.day, 0, 0, 0};
    split_time_of_day(gst_to_utc_hours(lst_to_gst(lst, longitude), ut_date), result);
    return result;
}

double Maths_Orv::hour_angle(double ra_hours, double longitude) {
    return hour_angle_at(julian_day_now(), ra_hours, longitude);
}

double Maths_Orv::hour_angle_at(double julian_day, double ra_hours, double longitude) {
    const double lst = reduce_hours(greenwich_sidereal_time_jd(julian_day) + longitude / 15.0);
    return reduce_hours(lst - ra_hours);
}

}  // namespace Orvantel_ADV
