// The calculator's coordinates: horizontal places, separation, precession to the date,
// constellations and compass points.
#include "astro/maths_orv.h"
#include "app/wx_text.h"
#include "astro/maths_orv_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <libnova/nutation.h>

namespace Orvantel_ADV {
using namespace maths_orv_detail;

namespace {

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

}  // namespace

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
    return Orvantel::to_wx(text);
}

}  // namespace Orvantel_ADV
