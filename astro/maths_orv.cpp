#include "astro/maths_orv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <boost/lexical_cast.hpp>

namespace Orvantel_ADV {
namespace {

constexpr double rad_to_deg = 57.29577951308232;
constexpr double deg_to_rad = 0.017453292519943295;
constexpr double solar_to_sidereal = 1.002737909;
constexpr double sidereal_to_solar = 0.9972695663;
// Besselian epoch 1875.0, the equinox of the constellation boundaries.
constexpr double b1875_julian_day = 2405889.258550475;

struct Constellation_Bound {
    double ra_low;
    double ra_high;
    double dec_low;
    const char* abbreviation;
};

const Constellation_Bound constellation_bounds[] = {
#include "astro/constellation_bounds.inc"
};

std::string printf_text(const char* format, auto... values) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// An angle split into whole units, minutes and seconds, the seconds rounded to hundredths
// as they are printed, with 60.00 seconds carried into the minutes and 60 minutes into the
// whole part. The sign is kept apart so that "-0 30" stays negative.
struct Sexagesimal_Parts {
    bool negative = false;
    long long whole = 0;
    int minutes = 0;
    double seconds = 0;
};

Sexagesimal_Parts carry(bool negative, long long whole, long long minutes, double seconds) {
    seconds = std::round(seconds * 100.0) / 100.0;
    if (seconds >= 60.0) {
        seconds -= 60.0;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes -= 60;
        ++whole;
    }
    if (seconds < 0.005) seconds = 0.0;  // no "-0.00" from a rounding residue
    return {negative, whole, static_cast<int>(minutes), seconds};
}

Sexagesimal_Parts split_sexagesimal(double value) {
    const bool negative = value < 0;
    const double a = std::fabs(value);
    const double whole = std::floor(a);
    const double m = (a - whole) * 60.0;
    const double minutes = std::floor(m);
    return carry(negative, static_cast<long long>(whole), static_cast<long long>(minutes), (m - minutes) * 60.0);
}

// Hours from degrees the way the mount dialogs count them: 15 degrees to the hour,
// a quarter degree to the minute.
Sexagesimal_Parts split_hours_from_degrees(double degrees) {
    const bool negative = degrees < 0;
    const double a = std::fabs(degrees);
    const double hours = std::trunc(a / 15.0);
    const double r = a - hours * 15.0;
    const double minutes = std::trunc(4.0 * r);
    return carry(negative, static_cast<long long>(hours), static_cast<long long>(minutes),
                 (r - minutes * 0.25) * 240.0);
}

std::string padded_text(const Sexagesimal_Parts& p, const char* whole_mark, const char* minute_mark,
                        const char* second_mark) {
    return (p.negative ? std::string("-") : std::string()) + printf_text("%02lld", p.whole) + whole_mark +
           printf_text("%02d", p.minutes) + minute_mark + printf_text("%05.2f", p.seconds) + second_mark;
}

bool text_is_negative(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && text[i] == '-';
}

std::string stream_double(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

double fraction(double value) { return value - std::trunc(value); }

// Whole hours, minutes and seconds of a time of day in hours, rounded to the second.
void split_time_of_day(double hours, Sky_DateTime& into) {
    long long total = std::llround(hours * 3600.0);
    if (total < 0) total = 0;
    into.hour = static_cast<int>(total / 3600);
    into.minute = static_cast<int>(total % 3600 / 60);
    into.second = static_cast<int>(total % 60);
}

}  // namespace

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
    std::tm ut{};
    localtime_r(&instant, &local);
    gmtime_r(&instant, &ut);
    dst_flag = local.tm_isdst > 0 ? 1 : 0;
    // The UT fields read back as local standard time: the difference is the standard
    // offset whether or not daylight saving is in effect.
    ut.tm_isdst = 0;
    local.tm_isdst = dst_flag;
    const std::time_t local_value = mktime(&local);
    const std::time_t ut_value = mktime(&ut);
    const auto seconds = static_cast<int32_t>(local_value - ut_value);
    return seconds / 3600.0;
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
    Sky_DateTime result;
    split_time_of_day(hours, result);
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

// ---------------------------------------------------------------------------------------
// Positions

double Maths_Orv::sin_deg(double degrees) const { return std::sin(std::fmod(degrees, 360.0) * pi / 180.0); }
double Maths_Orv::cos_deg(double degrees) const { return std::cos(std::fmod(degrees, 360.0) * pi / 180.0); }

void Maths_Orv::equatorial_to_horizontal(double ra, double dec, double latitude, double longitude,
                                         double& azimuth, double& altitude) {
    equatorial_to_horizontal_at(julian_day_now(), ra, dec, latitude, longitude, azimuth, altitude);
}

void Maths_Orv::equatorial_to_horizontal_at(double julian_day, double ra, double dec, double latitude,
                                            double longitude, double& azimuth, double& altitude) {
    const double h = hour_angle_at(julian_day, ra / 15.0, longitude) * 15.0;
    const double sin_alt = std::clamp(cos_deg(latitude) * cos_deg(dec) * cos_deg(h) + sin_deg(latitude) * sin_deg(dec),
                                      -1.0, 1.0);
    altitude = std::asin(sin_alt) * rad_to_deg;
    // The two-argument arctangent stays defined at the zenith and for an observer at a pole,
    // where the arccosine form divides by zero.
    const double east = -cos_deg(dec) * sin_deg(h);
    const double north = sin_deg(dec) * cos_deg(latitude) - cos_deg(dec) * sin_deg(latitude) * cos_deg(h);
    if (std::fabs(east) < 1e-12 && std::fabs(north) < 1e-12) {
        azimuth = 0.0;
        return;
    }
    azimuth = std::fmod(std::atan2(east, north) * rad_to_deg + 360.0, 360.0);
}

bool Maths_Orv::is_above_horizon(double ra, double dec, double latitude, double longitude) {
    return is_above_horizon_at(julian_day_now(), ra, dec, latitude, longitude);
}

bool Maths_Orv::is_above_horizon_at(double julian_day, double ra, double dec, double latitude, double longitude) {
    double az = 0, alt = 0;
    equatorial_to_horizontal_at(julian_day, ra, dec, latitude, longitude, az, alt);
    return alt > 0;
}

bool Maths_Orv::is_west_of_meridian(double ra, double dec, double latitude, double longitude) {
    return is_west_of_meridian_at(julian_day_now(), ra, dec, latitude, longitude);
}

bool Maths_Orv::is_west_of_meridian_at(double julian_day, double ra, double dec, double latitude,
                                       double longitude) {
    double az = 0, alt = 0;
    equatorial_to_horizontal_at(julian_day, ra, dec, latitude, longitude, az, alt);
    return az > 180;
}

double Maths_Orv::angular_separation(double ra1, double dec1, double ra2, double dec2) {
    // Vincenty's form: exact 0 for identical positions and accurate for small and for
    // antipodal separations, where the arccosine of a rounded cosine fails or loses digits.
    const double d_ra = (ra2 - ra1) * deg_to_rad;
    const double d1 = dec1 * deg_to_rad;
    const double d2 = dec2 * deg_to_rad;
    const double x = std::cos(d2) * std::sin(d_ra);
    const double y = std::cos(d1) * std::sin(d2) - std::sin(d1) * std::cos(d2) * std::cos(d_ra);
    const double z = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(d_ra);
    return std::atan2(std::hypot(x, y), z) * 180.0 / pi;
}

void Maths_Orv::j2000_to_jnow(double& ra, double& dec) { precess_from_j2000(ra, dec); }

void Maths_Orv::jnow_to_j2000(double& ra, double& dec) { precess_to_j2000(ra, dec); }

std::string Maths_Orv::constellation_of(double ra, double dec) {
    if (!(dec <= 90 && dec >= -90 && ra >= 0 && ra < 360)) return "---";
    // The boundaries are drawn in the equinox of 1875.
    double r = ra, d = dec;
    precess(r, d, j2000_epoch, b1875_julian_day);
    r = wrap_into_range(r, 360.0);
    d = std::clamp(d, -90.0, 90.0);
    for (const auto& bound : constellation_bounds) {
        if (bound.ra_low <= r && r < bound.ra_high && d >= bound.dec_low) return bound.abbreviation;
    }
    return "---";
}

std::string Maths_Orv::compass_point(double azimuth) {
    if (!(azimuth >= 0 && azimuth <= 360)) return "?";
    if (azimuth >= 348.75 || azimuth <= 11.25) return "N";
    static const char* const names[] = {"NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S",
                                        "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
    for (int i = 0; i < 15; ++i) {
        const double low = 11.25 + 22.5 * i;
        if (azimuth >= low && azimuth <= low + 22.5) return names[i];
    }
    return "?";
}

wxString Maths_Orv::altitude_trend_text(double ra, double dec, double latitude, double longitude, int kind) {
    return altitude_trend_text_at(julian_day_now(), ra, dec, latitude, longitude, kind);
}

wxString Maths_Orv::altitude_trend_text_at(double julian_day, double ra, double dec, double latitude,
                                           double longitude, int kind) {
    double az = 0, alt = 0;
    equatorial_to_horizontal_at(julian_day, ra, dec, latitude, longitude, az, alt);
    const double az1 = std::round(az * 10.0) / 10.0;
    const double alt1 = std::round(alt * 10.0) / 10.0;
    std::string text;
    if (kind == 4)
        text = printf_text("%g", alt1) + "°" + (az1 >= 0 && az1 < 180 ? " (Increasing)" : " (Decreasing)");
    else
        text = printf_text("%g", az1) + "° ( " + compass_point(az1) + " )";
    return wxString::FromUTF8(text);
}

// ---------------------------------------------------------------------------------------
// Text forms

std::string Maths_Orv::format_two_digits(int value) { return printf_text("%02d", value); }

std::string Maths_Orv::format_seconds(double value) { return printf_text("%05.2f", value); }

wxString Maths_Orv::format_sexagesimal(double degrees, int unit_flag, bool unit_marks) {
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p = split_sexagesimal(unit_flag != 0 ? degrees : degrees / 15.0);
    const std::string lead = (p.negative ? "-" : "") + printf_text("%lld", p.whole);
    const std::string minutes = printf_text("%02d", p.minutes);
    const std::string seconds = printf_text("%05.2f", p.seconds);
    std::string text;
    if (unit_marks)
        text = lead + (unit_flag != 0 ? "° " : "h ") + minutes + "m " + seconds + "s";
    else
        text = lead + ":" + minutes + ":" + seconds;
    return wxString::FromUTF8(text);
}

wxString Maths_Orv::format_sexagesimal_padded(double degrees, int unit_flag, bool unit_marks) {
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p = split_sexagesimal(unit_flag != 0 ? degrees : degrees / 15.0);
    if (!unit_marks) return padded_text(p, " ", " ", "");
    return wxString::FromUTF8(padded_text(p, unit_flag != 0 ? "° " : "h ", "' ", "''"));
}

wxString Maths_Orv::format_sexagesimal_by_unit(double degrees, int unit_selector, bool unit_marks) {
    if (unit_selector == 1) return format_sexagesimal_padded(degrees, 1, unit_marks);
    if (unit_selector != 0) return "Error";
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p = split_hours_from_degrees(degrees);
    return unit_marks ? padded_text(p, "h ", "' ", "''") : padded_text(p, " ", " ", "");
}

double Maths_Orv::parse_sexagesimal(const std::string& whole, const std::string& minutes,
                                    const std::string& seconds, int degrees_flag) {
    try {
        const double a = boost::lexical_cast<double>(whole);
        const double b = boost::lexical_cast<double>(minutes);
        const double c = boost::lexical_cast<double>(seconds);
        double value = std::fabs(a) + (std::fabs(b) + std::fabs(c) / 60.0) / 60.0;
        if (degrees_flag == 0) value *= 15.0;
        if (whole.find('-') != std::string::npos) value = -value;
        return value;
    } catch (const boost::bad_lexical_cast&) {
        return -9999.9;
    }
}

double Maths_Orv::sexagesimal_to_degrees(const std::string& whole, const std::string& minutes,
                                         const std::string& seconds, int degrees_flag) {
    const double a = boost::lexical_cast<double>(whole);
    double b = boost::lexical_cast<double>(minutes);
    double c = boost::lexical_cast<double>(seconds);
    // "-0" is negative too: "-0 30 00" is half a degree south, not north.
    if (std::signbit(a)) {
        b = -b;
        c = -c;
    }
    double value = a + (b + c / 60.0) / 60.0;
    if (degrees_flag == 0) value *= 15.0;
    return value;
}

double Maths_Orv::parse_sexagesimal_integers(const std::string& whole, const std::string& minutes,
                                             const std::string& seconds, int unit_selector) {
    const int a = std::stoi(whole);
    const int b = std::stoi(minutes);
    const double c = std::stod(seconds);
    if (unit_selector == 1) {
        const double value = std::abs(a) + (b + c / 60.0) / 60.0;
        return text_is_negative(whole) ? -value : value;
    }
    if (unit_selector == 0) return a * 15.0 + b * 0.25 + c / 240.0;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Rise, transit, set

Sky_EventTimes Maths_Orv::rise_transit_set_times(double latitude, double longitude, double ra, double dec,
                                                 double zone_offset, double dst_hours, const Sky_DateTime& local) {
    return rise_transit_set_times_at(julian_day_now(), latitude, longitude, ra, dec, zone_offset, dst_hours, local);
}

Sky_EventTimes Maths_Orv::rise_transit_set_times_at(double julian_day, double latitude, double longitude, double ra,
                                                    double dec, double zone_offset, double dst_hours,
                                                    const Sky_DateTime& local) {
    Sky_EventTimes result;
    const double cos_h0 =
        -(sin_deg(latitude) * sin_deg(dec) + sky_horizon_sine) / (cos_deg(latitude) * cos_deg(dec));
    if (std::fabs(cos_h0) < 1) {
        const double h0 = std::acos(cos_h0) * rad_to_deg / 15.0;
        const double gst0 = reduce_hours(gst_at_0h(local));
        auto event_time = [&](double lst) {
            const double gst = reduce_hours(lst - longitude / 15.0);
            Sky_DateTime ut{local.year, local.month, local.day, 0, 0, 0};
            split_time_of_day(reduce_hours(gst - gst0) * sidereal_to_solar, ut);
            return utc_to_local(zone_offset, dst_hours, ut);
        };
        result.rise = event_time(reduce_hours(ra / 15.0 - h0));
        result.set = event_time(reduce_hours(ra / 15.0 + h0));
    }
    // The hour angle runs in sidereal hours; the clock runs 0.99727 times as fast.
    const double h = hour_angle_at(julian_day, ra / 15.0, longitude);
    const double now_hours = local.hour + (local.minute + local.second / 60.0) / 60.0;
    const double transit = reduce_hours(now_hours + reduce_hours(24.0 - h) * sidereal_to_solar);
    // The seconds are kept too: the countdown measured from the whole minute alone showed an
    // object due to transit within the minute as having transited (23h 59m to go).
    result.transit.hour = static_cast<int>(std::trunc(transit));
    result.transit.minute = static_cast<int>(std::trunc(fraction(transit) * 60.0));
    result.transit.second = static_cast<int>(std::trunc(fraction(fraction(transit) * 60.0) * 60.0));
    result.horizon_cosine = cos_h0;
    result.west = is_west_of_meridian_at(julian_day, ra, dec, latitude, longitude);
    return result;
}

Sky_RiseTransitSet Maths_Orv::rise_transit_set_text(double latitude, double longitude, double ra, double dec,
                                                    double zone_offset, double dst_hours) {
    return rise_transit_set_text_at(julian_day_now(), current_datetime(1), latitude, longitude, ra, dec,
                                    zone_offset, dst_hours);
}

Sky_RiseTransitSet Maths_Orv::rise_transit_set_text_at(double julian_day, const Sky_DateTime& local_now,
                                                       double latitude, double longitude, double ra, double dec,
                                                       double zone_offset, double dst_hours) {
    const Sky_EventTimes e =
        rise_transit_set_times_at(julian_day, latitude, longitude, ra, dec, zone_offset, dst_hours, local_now);
    Sky_RiseTransitSet r;
    auto clock = [this](const Sky_DateTime& t) { return format_two_digits(t.hour) + ":" + format_two_digits(t.minute); };
    auto countdown = [this](const char* lead, int hours, int minutes) {
        return std::string(lead) + format_two_digits(hours) + "h " + format_two_digits(minutes) + "m";
    };
    const bool circumpolar = e.horizon_cosine < -1;
    const bool never_rises = e.horizon_cosine > 1;
    if (circumpolar) {
        r.rise_text = r.set_text = "Circumpolar";
        r.transit_text = clock(e.transit);
        r.circumpolar = true;
    } else if (never_rises) {
        r.rise_text = r.transit_text = r.set_text = "Never Rises";
    } else {
        r.rise_text = clock(e.rise);
        r.set_text = clock(e.set);
        r.transit_text = clock(e.transit);
    }
    const double now_hours = local_now.hour + (local_now.minute + local_now.second / 60.0) / 60.0;
    const double transit_hours = e.transit.hour + (e.transit.minute + e.transit.second / 60.0) / 60.0;
    double d = transit_hours - now_hours;
    if (transit_hours < now_hours) d += 24;
    r.hours_to_transit = static_cast<int>(std::trunc(d));
    r.minutes_to_transit = static_cast<int>(std::trunc(fraction(d) * 60.0));
    r.transit_countdown = (r.hours_to_transit == 0 && r.minutes_to_transit == 0)
                              ? "Transiting Now"
                              : countdown("Transits in: ", r.hours_to_transit, r.minutes_to_transit);
    if (circumpolar) {
        r.second_countdown = countdown("Transits in: ", r.hours_to_transit, r.minutes_to_transit);
    } else if (never_rises) {
        r.second_countdown = "Never Rises";  // there is no setting to count down to
    } else {
        const double set_hours = e.set.hour + (e.set.minute + e.set.second / 60.0) / 60.0;
        double d2 = set_hours - now_hours;
        if (set_hours < now_hours) d2 += 24;
        r.second_countdown = countdown("Sets in: ", static_cast<int>(std::trunc(d2)),
                                       static_cast<int>(std::trunc(fraction(d2) * 60.0)));
    }
    r.west = e.west;
    return r;
}

// ---------------------------------------------------------------------------------------
// Sun and Moon

bool Maths_Orv::sun_slew_warning(double ra, double dec, double latitude, double longitude, std::string& text) {
    return sun_slew_warning_at(julian_day_now(), ra, dec, latitude, longitude, text);
}

bool Maths_Orv::sun_slew_warning_at(double julian_day, double ra, double dec, double latitude, double longitude,
                                    std::string& text) {
    // The separation is taken on the J2000 equator of the target, the altitude on the day's.
    double sun_ra = 0, sun_dec = 0, sun_az = 0, sun_alt = 0;
    body_position_at("Sun", julian_day, sun_ra, sun_dec);
    double day_ra = sun_ra, day_dec = sun_dec;
    precess(day_ra, day_dec, j2000_epoch, julian_day);
    equatorial_to_horizontal_at(julian_day, day_ra, day_dec, latitude, longitude, sun_az, sun_alt);
    return sun_slew_warning_for(sun_ra, sun_dec, sun_alt, ra, dec, text);
}

bool Maths_Orv::sun_slew_warning_for(double sun_ra, double sun_dec, double sun_altitude, double ra, double dec,
                                     std::string& text) {
    if (!(sun_altitude > 0)) return false;
    // The true angle on the sky, so that a target across RA 0h/24h from the Sun is caught.
    if (angular_separation(sun_ra, sun_dec, ra, dec) < 30.0)
        text = "WARNING: This slew will take you within 30 degrees of the Sun.\n\nEnsure that all safety "
               "precautions are taken.\n\nClick 'YES' to slew the mount.";
    else
        text = "WARNING: The Sun is above the horizon.\n\nEnsure that all safety precautions are taken.\n\nClick "
               "'YES' to slew the mount.";
    return true;
}

std::string Maths_Orv::twilight_state_text(double latitude, double longitude) {
    return twilight_state_text_at(julian_day_now(), latitude, longitude);
}

std::string Maths_Orv::twilight_state_text_at(double julian_day, double latitude, double longitude) {
    double sun_ra = 0, sun_dec = 0, az = 0, alt = 0;
    body_of_date_at("Sun", julian_day, sun_ra, sun_dec);
    equatorial_to_horizontal_at(julian_day, sun_ra, sun_dec, latitude, longitude, az, alt);
    return twilight_state_for(alt, az);
}

std::string Maths_Orv::twilight_state_for(double sun_altitude, double sun_azimuth) {
    const double c = std::round(sun_altitude * 10.0) / 10.0;
    std::string state;
    if (c <= -18)
        state = "Night Time";
    else if (c <= -12)
        state = "Astronomical Twilight";
    else if (c <= -6)
        state = "Nautical Twilight";
    else if (c <= -1)
        state = "Civil Twilight";
    else if (c <= 0)
        state = (sun_azimuth >= 0 && sun_azimuth < 180) ? "Sunrise" : "Sunset";
    else
        state = "Day Time";
    std::string number = printf_text("%f", c);
    if (number.find('.') != std::string::npos) {
        while (!number.empty() && number.back() == '0') number.pop_back();
        if (!number.empty() && number.back() == '.') number.pop_back();
    }
    return "Sun position: " + number + " degrees ( " + state + " )";
}

std::string Maths_Orv::moon_phase_text(double latitude, double longitude, int kind) {
    return moon_phase_text_at(julian_day_now(), latitude, longitude, kind);
}

std::string Maths_Orv::moon_phase_text_at(double julian_day, double latitude, double longitude, int kind) {
    if (kind == 6) {
        const double k = std::ceil(lunar_illuminated_fraction_at(julian_day) * 1000.0) / 1000.0;
        const double k1 = lunar_illuminated_fraction_at(julian_day - 1);
        return stream_double(k * 100.0) + "% ( " + (k < k1 ? "Waning" : "Waxing") + " )";
    }
    if (kind == 7) {
        double ra = 0, dec = 0, az = 0, alt = 0;
        body_of_date_at("Moon", julian_day, ra, dec);
        equatorial_to_horizontal_at(julian_day, ra, dec, latitude, longitude, az, alt);
        if (az > 360) az -= 360;
        const double a = std::round(az * 10.0) / 10.0;
        const double h = std::round(alt * 10.0) / 10.0;
        return stream_double(a) + " Degrees " + "( " + compass_point(a) + " )" + " Altitude: " + stream_double(h) +
               " ( " + (a >= 0 && a < 180 ? "Increasing" : "Decreasing") + " | " +
               (h > 0 ? "Above Horizon" : "Below Horizon") + " )";
    }
    return "";
}

void Maths_Orv::body_of_date_at(const std::string& name, double julian_day, double& ra, double& dec) {
    // libnova gives the bodies on the J2000 equator; the hour angle counts from the equinox of
    // the day, a third of a degree apart in 2025.
    Maths_Nova::body_position_at(name, julian_day, ra, dec);
    if (ra != -9999) precess(ra, dec, j2000_epoch, julian_day);
}

void Maths_Orv::body_position(const std::string& name, double& ra, double& dec) {
    Maths_Nova::body_position(name, ra, dec);
}

void Maths_Orv::body_position_at(const std::string& name, double julian_day, double& ra, double& dec) {
    Maths_Nova::body_position_at(name, julian_day, ra, dec);
}

double Maths_Orv::body_magnitude(const std::string& name) { return Maths_Nova::body_magnitude(name); }

// ---------------------------------------------------------------------------------------
// Optics

double Maths_Orv::optics_value(int kind, double focal_length, double aperture, double barlow, double reducer) {
    switch (kind) {
        case 0: return 116.0 / aperture;
        case 1: return 138.0 / aperture;
        case 2: return 5.0 * std::log10(aperture / 10.0) + 7.7;
        case 4: return focal_length / aperture;
        case 5:
            if (barlow == 0 && reducer == 0) return focal_length;
            return focal_length * reducer * barlow;
        case 6: return focal_length * reducer * barlow / aperture;
        default: return 0;
    }
}

double Maths_Orv::field_of_view_degrees(int pixels, double effective_focal_length, double pixel_size_um) {
    return (pixels * (pixel_size_um / 1000.0)) / effective_focal_length * (180.0 / pi);
}

double Maths_Orv::field_of_view_area(double first_side, double second_side) { return first_side * second_side; }

}  // namespace Orvantel_ADV
