// The calculator's Sun and Moon: the slew warning, twilight, the Moon's phase and the bodies' places.
#include "astro/maths_orv.h"
#include "astro/maths_orv_internal.h"

#include <cmath>
#include <sstream>
#include <string>

namespace Orvantel_ADV {
using namespace maths_orv_detail;

namespace {

std::string stream_double(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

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

}  // namespace Orvantel_ADV
