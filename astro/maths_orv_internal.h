#pragma once
// Constants and small helpers shared by the calculator's source files (maths_orv*.cpp).
#include <cmath>
#include <cstdio>
#include <string>

#include "astro/maths_orv.h"

namespace Orvantel_ADV::maths_orv_detail {

constexpr double rad_to_deg = 57.29577951308232;
constexpr double deg_to_rad = 0.017453292519943295;
constexpr double solar_to_sidereal = 1.002737909;
constexpr double sidereal_to_solar = 0.9972695663;

std::string printf_text(const char* format, auto... values) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

inline double fraction(double value) { return value - std::trunc(value); }

// Whole hours, minutes and seconds of a time of day in hours, rounded to the second.
inline void split_time_of_day(double hours, Sky_DateTime& into) {
    long long total = std::llround(hours * 3600.0);
    if (total < 0) total = 0;
    into.hour = static_cast<int>(total / 3600);
    into.minute = static_cast<int>(total % 3600 / 60);
    into.second = static_cast<int>(total % 60);
}

}  // namespace Orvantel_ADV::maths_orv_detail
