#pragma once
// Solar-system bodies and precession, put behind a small interface over libnova.
// Every operation works on the current UT instant unless it takes a Julian day.
#include <string>

namespace Orvantel_ADV {

class Maths_Nova {
public:
    Maths_Nova() = default;
    virtual ~Maths_Nova() = default;

    // Selects the body's position and magnitude functions; names compare exactly
    // ("Sun", "Moon", "Mercury" .. "Pluto"). Any other name throws "Invalid object".
    void select_body(const std::string& name);

    // RA and Dec in degrees now (apparent, equinox of date); both -9999 on any failure.
    void body_position(const std::string& name, double& ra, double& dec);
    void body_position_at(const std::string& name, double julian_day, double& ra, double& dec);

    // Visual magnitude now; -9999 for the Sun and the Moon; an unlisted name throws.
    double body_magnitude(const std::string& name);
    double body_magnitude_at(const std::string& name, double julian_day);

    // Illuminated fraction (0..1) of the Moon's disk, the given number of days before now.
    double lunar_illuminated_fraction(int days_back);
    double lunar_illuminated_fraction_at(double julian_day);

    // The distance between the centres of the Earth and the Moon, in kilometres.
    double lunar_distance_km_at(double julian_day);

    // Precession between J2000.0 and now; the result replaces the input (degrees).
    void precess_from_j2000(double& ra, double& dec);
    void precess_to_j2000(double& ra, double& dec);
    static void precess(double& ra, double& dec, double from_julian_day, double to_julian_day);

    // Logs "[MATHS] " + message in red, then throws std::runtime_error(message).
    [[noreturn]] void invalid_object(const std::string& message);

    double julian_day_now();
    double julian_day(int year, int month, double day);
    double hms_to_hours(int hours, int minutes, int seconds);

private:
    using Position_Function = void (*)(double julian_day, double& ra, double& dec);
    using Magnitude_Function = double (*)(double julian_day);
    Position_Function position_fn = nullptr;
    Magnitude_Function magnitude_fn = nullptr;
};

}  // namespace Orvantel_ADV
