/*
 * Finds the position and brightness of the Sun, Moon and planets by name through libnova, moves
 * coordinates between equinoxes, and turns calendar dates into Julian days. A name is looked up in
 * a constant table, and the matching function pointers are kept in the object until the next
 * lookup replaces them. The variants for the present moment take the system clock's UT and pass it
 * on to those that accept a Julian day.
 */
#include "astro/maths_nova.h"

#include <ctime>
#include <stdexcept>

#include <libnova/jupiter.h>
#include <libnova/lunar.h>
#include <libnova/mars.h>
#include <libnova/mercury.h>
#include <libnova/neptune.h>
#include <libnova/pluto.h>
#include <libnova/precession.h>
#include <libnova/saturn.h>
#include <libnova/solar.h>
#include <libnova/uranus.h>
#include <libnova/venus.h>

#include "app/log.h"

namespace Orvantel_ADV {
namespace {

// libnova fills a struct, while the table needs a function with two reference outputs. Taking the
// libnova function as a template argument yields a plain function for each body, whose address
// fits the table.
template <void (*Fn)(double, ln_equ_posn*)>
void position_of(double julian_day, double& ra, double& dec) {
    ln_equ_posn p{};
    Fn(julian_day, &p);
    ra = p.ra;
    dec = p.dec;
}

// A null magnitude marks a body that has no magnitude function here.
struct Body_Entry {
    const char* name;
    void (*position)(double, double&, double&);
    double (*magnitude)(double);
};

const Body_Entry body_table[] = {
    {"Sun", position_of<ln_get_solar_equ_coords>, nullptr},
    {"Moon", position_of<ln_get_lunar_equ_coords>, nullptr},
    {"Mercury", position_of<ln_get_mercury_equ_coords>, ln_get_mercury_magnitude},
    {"Venus", position_of<ln_get_venus_equ_coords>, ln_get_venus_magnitude},
    {"Mars", position_of<ln_get_mars_equ_coords>, ln_get_mars_magnitude},
    {"Jupiter", position_of<ln_get_jupiter_equ_coords>, ln_get_jupiter_magnitude},
    {"Saturn", position_of<ln_get_saturn_equ_coords>, ln_get_saturn_magnitude},
    {"Uranus", position_of<ln_get_uranus_equ_coords>, ln_get_uranus_magnitude},
    {"Neptune", position_of<ln_get_neptune_equ_coords>, ln_get_neptune_magnitude},
    {"Pluto", position_of<ln_get_pluto_equ_coords>, ln_get_pluto_magnitude},
};

}  // namespace

// Both pointers are cleared first, so a failed lookup cannot leave the previous body selected.
void Maths_Nova::select_body(const std::string& name) {
    position_fn = nullptr;
    magnitude_fn = nullptr;
    for (const auto& entry : body_table) {
        if (name == entry.name) {
            position_fn = entry.position;
            magnitude_fn = entry.magnitude;
            return;
        }
    }
    invalid_object("Invalid object");
}

void Maths_Nova::body_position(const std::string& name, double& ra, double& dec) {
    body_position_at(name, julian_day_now(), ra, dec);
}

void Maths_Nova::body_position_at(const std::string& name, double julian_day, double& ra, double& dec) {
    try {
        select_body(name);
        // The results go through locals, so the caller's variables are written only after the
        // position call has returned.
        double r = 0, d = 0;
        position_fn(julian_day, r, d);
        ra = r;
        dec = d;
    } catch (...) {
        ra = -9999;
        dec = -9999;
    }
}

double Maths_Nova::body_magnitude(const std::string& name) {
    return body_magnitude_at(name, julian_day_now());
}

double Maths_Nova::body_magnitude_at(const std::string& name, double julian_day) {
    select_body(name);
    // The Sun and the Moon are valid names with a null pointer, so this test must come before the
    // call.
    if (!magnitude_fn) return -9999;
    return magnitude_fn(julian_day);
}

double Maths_Nova::lunar_illuminated_fraction(int days_back) {
    // A day is 1.0 in Julian days, so 1 means the same UT time yesterday and a negative count
    // looks ahead.
    return lunar_illuminated_fraction_at(julian_day_now() - days_back);
}

double Maths_Nova::lunar_illuminated_fraction_at(double julian_day) {
    return ln_get_lunar_disk(julian_day);
}

double Maths_Nova::lunar_distance_km_at(double julian_day) { return ln_get_lunar_earth_dist(julian_day); }

void Maths_Nova::precess(double& ra, double& dec, double from_julian_day, double to_julian_day) {
    // The input is copied first because ra and dec are also where the result goes.
    ln_equ_posn in{ra, dec};
    ln_equ_posn out{};
    ln_get_equ_prec2(&in, from_julian_day, to_julian_day, &out);
    ra = out.ra;
    dec = out.dec;
}

void Maths_Nova::precess_from_j2000(double& ra, double& dec) {
    precess(ra, dec, 2451545.0, julian_day_now());
}

void Maths_Nova::precess_to_j2000(double& ra, double& dec) {
    precess(ra, dec, julian_day_now(), 2451545.0);
}

void Maths_Nova::invalid_object(const std::string& message) {
    // Logged before the throw because body_position_at() swallows the exception, which leaves this
    // line as the only trace of a wrong name there.
    log_line("[MATHS] " + message, Log_Level::error);
    throw std::runtime_error(message);
}

double Maths_Nova::julian_day_now() {
    std::time_t now = std::time(nullptr);
    std::tm ut{};
    gmtime_r(&now, &ut);
    // The time becomes a fraction of the day: 18:00 on the 15th gives 15.75.
    double day = ut.tm_mday + (ut.tm_hour + (ut.tm_min + ut.tm_sec / 60.0) / 60.0) / 24.0;
    return julian_day(ut.tm_year + 1900, ut.tm_mon + 1, day);
}

// January and February count as months 13 and 14 of the year before, which puts the leap day at
// the year's end. For 2000-01-01 12:00 the year is 1999 and the month 13: b = -13, k = 730134, e =
// 428, and with day 1.5 the sum is 2451545.0.
double Maths_Nova::julian_day(int year, int month, double day) {
    if (month == 1 || month == 2) {
        year -= 1;
        month += 12;
    }
    const int b = 2 - (year / 100) + (year / 400);
    // The cast truncates toward zero, so negative years first lose 0.75 to round down: year -1
    // gives -366, not -365.
    const long k = year < 0 ? static_cast<long>(365.25 * year - 0.75) : static_cast<long>(365.25 * year);
    const long e = static_cast<long>(30.6001 * (month + 1));
    return static_cast<double>(b + k + e) + day + 1720994.5;
}

double Maths_Nova::hms_to_hours(int hours, int minutes, int seconds) {
    return hours + (minutes + seconds / 60.0) / 60.0;
}

}  // namespace Orvantel_ADV
