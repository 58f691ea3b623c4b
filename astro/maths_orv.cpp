#include "astro/maths_orv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <boost/lexical_cast.hpp>
#include <libnova/nutation.h>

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

// Right ascension is an angle on a 24-hour circle: 23h 59m 59.999s rounds to 0h, not 24h.
Sexagesimal_Parts on_hour_circle(Sexagesimal_Parts p) {
    if (!p.negative) p.whole %= 24;
    return p;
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

void Maths_Orv::j2000_to_date(double& ra, double& dec) { j2000_to_date_at(julian_day_now(), ra, dec); }

void Maths_Orv::j2000_to_date_at(double julian_day, double& ra, double& dec) {
    if (!std::isfinite(ra) || !std::isfinite(dec)) return;
    // Mean equator and equinox of the date: a third of a degree in RA from J2000 in 2025.
    precess(ra, dec, j2000_epoch, julian_day);
    ln_nutation n{};
    ln_get_nutation(julian_day, &n);
    const double mean_obliquity = n.ecliptic * deg_to_rad;
    const double true_obliquity = (n.ecliptic + n.obliquity) * deg_to_rad;
    const double d_psi = n.longitude * deg_to_rad;
    const double a = ra * deg_to_rad;
    const double d = dec * deg_to_rad;
    double x = std::cos(d) * std::cos(a);
    double y = std::cos(d) * std::sin(a);
    double z = std::sin(d);
    // Annual aberration (up to 20.5 arcseconds, far more in RA near the pole: two minutes of
    // time at Polaris): the Earth's velocity, at right angles to the Sun's direction along the
    // ecliptic, added to the direction. The orbit's eccentricity (0.3 arcseconds) is left out.
    {
        const double t = (julian_day - j2000_epoch) / 36525.0;
        const double mean_anomaly = (357.52911 + 35999.05029 * t) * deg_to_rad;
        const double sun_longitude = (280.46646 + 36000.76983 * t + 1.914602 * std::sin(mean_anomaly) +
                                      0.019993 * std::sin(2.0 * mean_anomaly)) *
                                     deg_to_rad;
        const double k = 20.49552 / 3600.0 * deg_to_rad;
        const double vx = k * std::sin(sun_longitude);
        const double v_ecliptic_y = -k * std::cos(sun_longitude);
        x += vx;
        y += v_ecliptic_y * std::cos(mean_obliquity);
        z += v_ecliptic_y * std::sin(mean_obliquity);
        const double norm = std::sqrt(x * x + y * y + z * z);
        x /= norm;
        y /= norm;
        z /= norm;
    }
    // Nutation (up to 17 arcseconds) as a rotation through the ecliptic: out to the mean
    // ecliptic, along it by the nutation in longitude, back to the true equator. Rotations stay
    // exact at the poles, where the series in tan(dec) do not.
    const double y1 = std::cos(mean_obliquity) * y + std::sin(mean_obliquity) * z;
    const double z1 = -std::sin(mean_obliquity) * y + std::cos(mean_obliquity) * z;
    const double x2 = std::cos(d_psi) * x - std::sin(d_psi) * y1;
    const double y2 = std::sin(d_psi) * x + std::cos(d_psi) * y1;
    const double y3 = std::cos(true_obliquity) * y2 - std::sin(true_obliquity) * z1;
    const double z3 = std::sin(true_obliquity) * y2 + std::cos(true_obliquity) * z1;
    // The hour angle counts from the true equinox (apparent sidereal time = mean sidereal time
    // + the equation of the equinoxes); the sidereal time here is the mean one.
    const double equation_of_equinoxes = n.longitude * std::cos(true_obliquity);
    ra = wrap_into_range(std::atan2(y3, x2) * rad_to_deg - equation_of_equinoxes, 360.0);
    dec = std::asin(std::clamp(z3, -1.0, 1.0)) * rad_to_deg;
}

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
    const Sexagesimal_Parts p =
        unit_flag != 0 ? split_sexagesimal(degrees) : on_hour_circle(split_sexagesimal(degrees / 15.0));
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
    const Sexagesimal_Parts p =
        unit_flag != 0 ? split_sexagesimal(degrees) : on_hour_circle(split_sexagesimal(degrees / 15.0));
    if (!unit_marks) return padded_text(p, " ", " ", "");
    return wxString::FromUTF8(padded_text(p, unit_flag != 0 ? "° " : "h ", "' ", "''"));
}

wxString Maths_Orv::format_sexagesimal_by_unit(double degrees, int unit_selector, bool unit_marks) {
    if (unit_selector == 1) return format_sexagesimal_padded(degrees, 1, unit_marks);
    if (unit_selector != 0) return "Error";
    if (!std::isfinite(degrees)) return "---";
    const Sexagesimal_Parts p = on_hour_circle(split_hours_from_degrees(degrees));
    return unit_marks ? padded_text(p, "h ", "' ", "''") : padded_text(p, " ", " ", "");
}

double Maths_Orv::parse_sexagesimal(const std::string& whole, const std::string& minutes,
                                    const std::string& seconds, int degrees_flag) {
    try {
        const double a = boost::lexical_cast<double>(whole);
        const double b = boost::lexical_cast<double>(minutes);
        const double c = boost::lexical_cast<double>(seconds);
        // The conversion reads "nan" and "inf" as numbers; as a position they are no value.
        if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return -9999.9;
        double value = std::fabs(a) + (std::fabs(b) + std::fabs(c) / 60.0) / 60.0;
        if (degrees_flag == 0) value *= 15.0;
        if (!std::isfinite(value)) return -9999.9;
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
    // lexical_cast reads "nan" and "inf" as numbers; a coordinate made of them is as unreadable
    // as any other bad text.
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) throw boost::bad_lexical_cast();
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
    if (!std::isfinite(c)) throw std::invalid_argument("seconds are not a number");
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
        // To the next setting after now, from the hour angle: the set time above is the one of
        // the UT day of the local date, which in a zone far from UT can be a day away, and each
        // day moves the setting 3 min 56 s on the clock.
        const double h0 = std::acos(e.horizon_cosine) * rad_to_deg / 15.0;
        const double h = hour_angle_at(julian_day, ra / 15.0, longitude);
        const double d2 = reduce_hours(h0 - h) * sidereal_to_solar;
        r.second_countdown = countdown("Sets in: ", static_cast<int>(std::trunc(d2)),
                                       static_cast<int>(std::trunc(fraction(d2) * 60.0)));
    }
    r.west = e.west;
    return r;
}

// ---------------------------------------------------------------------------------------
// Rise, transit and set of the Sun, the Moon and the planets. A body moves against the stars
// between the instant its position is taken and the events (the Moon by 13 degrees a day), so
// the altitude is followed through the day with the position of each instant.

void Maths_Orv::body_geocentric_at(const std::string& name, double julian_day, double& ra, double& dec,
                                   double& distance_km) {
    body_of_date_at(name, julian_day, ra, dec);
    distance_km = (name == "Moon" && ra != -9999) ? lunar_distance_km_at(julian_day) : 0.0;
}

void Maths_Orv::site_place_from(const std::string& name, double julian_day, double latitude, double longitude,
                                double distance_km, double& ra, double& dec, double& horizon_altitude) {
    horizon_altitude = name == "Sun" ? sun_rising_altitude : -0.5667;
    if (!(distance_km > 0) || ra == -9999) return;
    // Parallax for an observer at sea level (Meeus, Astronomical Algorithms, ch. 40).
    const double sin_parallax = 6378.14 / distance_km;
    const double u = std::atan(0.99664719 * std::tan(latitude * deg_to_rad));
    const double rho_sin = 0.99664719 * std::sin(u);
    const double rho_cos = std::cos(u);
    const double h = hour_angle_at(julian_day, ra / 15.0, longitude) * 15.0 * deg_to_rad;
    const double d = dec * deg_to_rad;
    const double denominator = std::cos(d) - rho_cos * sin_parallax * std::cos(h);
    const double d_ra = std::atan2(-rho_cos * sin_parallax * std::sin(h), denominator);
    dec = std::atan2((std::sin(d) - rho_sin * sin_parallax) * std::cos(d_ra), denominator) * rad_to_deg;
    ra = wrap_into_range(ra + d_ra * rad_to_deg, 360.0);
    // The upper limb: the Moon's radius, 1737.4 km, seen from its distance.
    horizon_altitude = -0.5667 - std::asin(1737.4 / distance_km) * rad_to_deg;
}

void Maths_Orv::body_site_place(const std::string& name, double julian_day, double latitude, double longitude,
                                double& ra, double& dec, double& horizon_altitude) {
    double distance = 0;
    body_geocentric_at(name, julian_day, ra, dec, distance);
    site_place_from(name, julian_day, latitude, longitude, distance, ra, dec, horizon_altitude);
}

void Maths_Orv::body_place_for_site_at(const std::string& name, double julian_day, double latitude,
                                       double longitude, double& ra, double& dec) {
    double horizon = 0;
    body_site_place(name, julian_day, latitude, longitude, ra, dec, horizon);
}

namespace {

// A body's geocentric place over a day and a half, computed every six hours and interpolated
// by a cubic through the four nearest: the lunar theory costs milliseconds a call, and the
// interpolation is good to a fraction of an arcsecond (the Moon's shortest large term has a
// period of two weeks).
class Body_Track {
public:
    static constexpr int nodes = 7;
    static constexpr double spacing = 0.25;
    template <typename Place>
    Body_Track(double first, Place place) : first(first) {
        for (int k = 0; k < nodes; ++k) {
            place(first + k * spacing, ra[k], dec[k], distance[k]);
            if (ra[k] == -9999) {
                valid = false;
                return;
            }
            // Unwrapped across 0h so that the cubic sees a smooth curve.
            if (k > 0) ra[k] += 360.0 * std::round((ra[k - 1] - ra[k]) / 360.0);
        }
    }
    bool usable() const { return valid; }
    void at(double julian_day, double& r, double& d, double& km) const {
        const double x = (julian_day - first) / spacing;
        const int i = std::clamp(static_cast<int>(std::floor(x)) - 1, 0, nodes - 4);
        double w[4];
        for (int j = 0; j < 4; ++j) {
            w[j] = 1;
            for (int k = 0; k < 4; ++k)
                if (k != j) w[j] *= (x - (i + k)) / static_cast<double>(j - k);
        }
        r = d = km = 0;
        for (int j = 0; j < 4; ++j) {
            r += w[j] * ra[i + j];
            d += w[j] * dec[i + j];
            km += w[j] * distance[i + j];
        }
        r = std::fmod(std::fmod(r, 360.0) + 360.0, 360.0);
    }

private:
    double first;
    double ra[nodes] = {};
    double dec[nodes] = {};
    double distance[nodes] = {};
    bool valid = true;
};

}  // namespace

void Maths_Orv::body_crossings(const std::string& name, double start, double latitude, double longitude,
                               double& rise, double& set, bool& up_at_noon) {
    rise = set = NAN;
    up_at_noon = false;
    const Body_Track track(start - Body_Track::spacing, [&](double jd, double& r, double& d, double& km) {
        body_geocentric_at(name, jd, r, d, km);
    });
    if (!track.usable()) return;
    auto height = [&](double jd) {
        double ra = 0, dec = 0, km = 0, horizon = 0, az = 0, alt = 0;
        track.at(jd, ra, dec, km);
        site_place_from(name, jd, latitude, longitude, km, ra, dec, horizon);
        equatorial_to_horizontal_at(jd, ra, dec, latitude, longitude, az, alt);
        return alt - horizon;
    };
    // Hourly samples bracket every crossing but those of a body grazing the horizon for less
    // than an hour; a sample that is the nearest approach to the horizon is looked at again.
    constexpr int steps = 24;
    constexpr double step = 1.0 / steps;
    double f[steps + 1];
    for (int i = 0; i <= steps; ++i) f[i] = height(start + i * step);
    up_at_noon = f[steps / 2] > 0;
    // Illinois form of the false position, to half a second.
    auto refine = [&](double a, double fa, double b, double fb) {
        int side = 0;
        for (int i = 0; i < 40 && b - a > 0.5 / 86400; ++i) {
            const double c = (a * fb - b * fa) / (fb - fa);
            const double fc = height(c);
            if ((fc > 0) == (fb > 0)) {
                b = c;
                fb = fc;
                if (side == -1) fa /= 2;
                side = -1;
            } else {
                a = c;
                fa = fc;
                if (side == 1) fb /= 2;
                side = 1;
            }
            if (fc == 0) return c;
        }
        return (a * fb - b * fa) / (fb - fa);
    };
    auto record = [&](double a, double fa, double b, double fb) {
        const double t = refine(a, fa, b, fb);
        double& slot = fa <= 0 ? rise : set;
        if (std::isnan(slot) || t < slot) slot = t;
    };
    for (int i = 0; i < steps; ++i) {
        const double a = start + i * step, b = a + step;
        if ((f[i] > 0) != (f[i + 1] > 0)) {
            record(a, f[i], b, f[i + 1]);
        } else if (i > 0 && (f[i] > 0) == (f[i - 1] > 0) && std::fabs(f[i]) < 2.0 &&
                   (f[i] - f[i - 1]) * (f[i + 1] - f[i]) < 0) {
            // The nearest approach lies near this sample: try the vertex of the parabola.
            const double curvature = f[i - 1] - 2 * f[i] + f[i + 1];
            if (curvature == 0) continue;
            const double x = std::clamp((f[i - 1] - f[i + 1]) / (2 * curvature), -1.0, 1.0);
            const double tv = a + x * step;
            const double fv = height(tv);
            if ((fv > 0) == (f[i] > 0)) continue;
            record(a - step, f[i - 1], tv, fv);
            record(tv, fv, b, f[i + 1]);
        }
    }
}

Sky_DateTime Maths_Orv::local_date_time(double julian_day, double zone_offset, double dst_hours) {
    return julian_day_to_datetime(julian_day + (zone_offset + dst_hours) / 24.0);
}

Sky_EventTimes Maths_Orv::body_rise_transit_set_times_at(const std::string& name, double julian_day,
                                                         double latitude, double longitude, double zone_offset,
                                                         double dst_hours, const Sky_DateTime& local) {
    Sky_EventTimes result;
    double ra = 0, dec = 0, horizon = 0;
    body_site_place(name, julian_day, latitude, longitude, ra, dec, horizon);
    if (ra == -9999) {
        result.horizon_cosine = NAN;
        return result;
    }
    result.horizon_cosine = (std::sin(horizon * deg_to_rad) - sin_deg(latitude) * sin_deg(dec)) /
                            (cos_deg(latitude) * cos_deg(dec));
    double az = 0, alt = 0;
    equatorial_to_horizontal_at(julian_day, ra, dec, latitude, longitude, az, alt);
    result.west = az > 180;

    const double start = Maths_Orv::julian_day(local.year, local.month, local.day) - (zone_offset + dst_hours) / 24.0;
    double rise = NAN, set = NAN;
    bool up = false;
    body_crossings(name, start, latitude, longitude, rise, set, up);
    if (!std::isnan(rise)) result.rise = local_date_time(rise, zone_offset, dst_hours);
    if (!std::isnan(set)) result.set = local_date_time(set, zone_offset, dst_hours);
    if (std::isnan(rise) && std::isnan(set)) result.horizon_cosine = up ? -2.0 : 2.0;

    // The next transit: the first instant t after now at which the local sidereal time equals
    // the body's right ascension at t. The hour angle to go is counted without reduction once
    // it is set (the body's own motion added unwrapped), so the search cannot jump between
    // this transit and the next.
    const double lst_now = reduce_hours(greenwich_sidereal_time_jd(julian_day) + longitude / 15.0);
    double to_go = reduce_hours(ra / 15.0 - lst_now);
    double hours = to_go * sidereal_to_solar;
    for (int pass = 0; pass < 8; ++pass) {
        double r = 0, d = 0, h = 0;
        body_site_place(name, julian_day + hours / 24.0, latitude, longitude, r, d, h);
        double moved = r / 15.0 - ra / 15.0;
        moved -= 24.0 * std::round(moved / 24.0);
        if (to_go + moved < 0) to_go += 24.0;  // moving west, it transited a moment ago
        const double next = (to_go + moved) * sidereal_to_solar;
        const bool settled = std::fabs(next - hours) < 0.5 / 3600;
        hours = next;
        if (settled) break;
    }
    const double t = julian_day + hours / 24.0;
    const Sky_DateTime transit = local_date_time(t, zone_offset, dst_hours);
    result.transit.hour = transit.hour;
    result.transit.minute = transit.minute;
    result.transit.second = transit.second;
    return result;
}

Sky_RiseTransitSet Maths_Orv::body_rise_transit_set_text(const std::string& name, double latitude,
                                                         double longitude, double zone_offset, double dst_hours) {
    return body_rise_transit_set_text_at(name, julian_day_now(), current_datetime(1), latitude, longitude,
                                         zone_offset, dst_hours);
}

Sky_RiseTransitSet Maths_Orv::body_rise_transit_set_text_at(const std::string& name, double julian_day,
                                                            const Sky_DateTime& local_now, double latitude,
                                                            double longitude, double zone_offset,
                                                            double dst_hours) {
    const Sky_EventTimes e =
        body_rise_transit_set_times_at(name, julian_day, latitude, longitude, zone_offset, dst_hours, local_now);
    Sky_RiseTransitSet r;
    auto clock = [this](int hour, int minute) { return format_two_digits(hour) + ":" + format_two_digits(minute); };
    auto event_clock = [&](const Sky_DateTime& t) { return t.year == 0 ? std::string("--:--") : clock(t.hour, t.minute); };
    auto countdown = [this](const char* lead, int hours, int minutes) {
        return std::string(lead) + format_two_digits(hours) + "h " + format_two_digits(minutes) + "m";
    };
    // Up or down all day only when the day has neither crossing.
    const bool no_crossing = e.rise.year == 0 && e.set.year == 0;
    const bool circumpolar = no_crossing && e.horizon_cosine < -1;
    const bool never_rises = no_crossing && e.horizon_cosine > 1;
    const double transit_clock = e.transit.hour + (e.transit.minute + e.transit.second / 60.0) / 60.0;
    if (circumpolar) {
        r.rise_text = r.set_text = "Circumpolar";
        r.transit_text = clock(e.transit.hour, e.transit.minute);
        r.circumpolar = true;
    } else if (never_rises) {
        r.rise_text = r.transit_text = r.set_text = "Never Rises";
    } else {
        r.rise_text = event_clock(e.rise);
        r.set_text = event_clock(e.set);
        r.transit_text = clock(e.transit.hour, e.transit.minute);
    }
    const double now_clock = local_now.hour + (local_now.minute + local_now.second / 60.0) / 60.0;
    double d = transit_clock - now_clock;
    if (transit_clock < now_clock) d += 24;
    r.hours_to_transit = static_cast<int>(std::trunc(d));
    r.minutes_to_transit = static_cast<int>(std::trunc(fraction(d) * 60.0));
    r.transit_countdown = (r.hours_to_transit == 0 && r.minutes_to_transit == 0)
                              ? "Transiting Now"
                              : countdown("Transits in: ", r.hours_to_transit, r.minutes_to_transit);
    if (circumpolar) {
        r.second_countdown = countdown("Transits in: ", r.hours_to_transit, r.minutes_to_transit);
    } else if (never_rises) {
        r.second_countdown = "Never Rises";
    } else {
        // The next setting after now: today's, or else the first of the next two days.
        const double start =
            Maths_Orv::julian_day(local_now.year, local_now.month, local_now.day) - (zone_offset + dst_hours) / 24.0;
        double next_set = NAN;
        if (e.set.year != 0) {
            const double today = Maths_Orv::julian_day(e.set.year, e.set.month, e.set.day) +
                                 (e.set.hour + (e.set.minute + e.set.second / 60.0) / 60.0) / 24.0 -
                                 (zone_offset + dst_hours) / 24.0;
            if (today > julian_day) next_set = today;
        }
        for (int day = 1; day < 3 && std::isnan(next_set); ++day) {
            double rise = NAN, set = NAN;
            bool up = false;
            body_crossings(name, start + day, latitude, longitude, rise, set, up);
            if (!std::isnan(set) && set > julian_day) next_set = set;
        }
        const double hours = (next_set - julian_day) * 24.0;
        r.second_countdown = std::isnan(next_set)
                                 ? std::string("Sets in: --h --m")
                                 : countdown("Sets in: ", static_cast<int>(std::trunc(hours)),
                                             static_cast<int>(std::trunc(fraction(hours) * 60.0)));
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
    // Refraction lifts the disk into sight while its centre is still 0.83 degrees down.
    if (!(sun_altitude > sun_disk_horizon_altitude)) return false;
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
        // As seen from the site: the parallax lowers the Moon by up to a degree.
        double ra = 0, dec = 0, az = 0, alt = 0;
        body_place_for_site_at("Moon", julian_day, latitude, longitude, ra, dec);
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
