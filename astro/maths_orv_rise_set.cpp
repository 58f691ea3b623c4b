// The calculator's rise, transit and set: of a fixed object, and of the Sun, the Moon and the planets.
#include "astro/maths_orv.h"
#include "astro/maths_orv_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Orvantel_ADV {
using namespace maths_orv_detail;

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

Sky_EventTimes Maths_Orv::night_events_at(double julian_day, double latitude, double longitude, double ra,
                                          double dec, double zone_offset, double dst_hours) {
    Sky_EventTimes result;
    const double zone_days = (zone_offset + dst_hours) / 24.0;
    // Julian days turn at noon UT: on the zone's clock, local noon is a whole local day.
    const double night_end = std::floor(julian_day + zone_days) + 1.0 - zone_days;
    const double h = hour_angle_at(julian_day, ra / 15.0, longitude);
    // The instant of the event at hour angle `event_hours` on that night.
    auto on_the_night = [&](double event_hours) {
        const double next = julian_day + reduce_hours(event_hours - h) * sidereal_to_solar / 24.0;
        return next < night_end ? next : next - sidereal_to_solar;
    };
    const double cos_h0 =
        -(sin_deg(latitude) * sin_deg(dec) + sky_horizon_sine) / (cos_deg(latitude) * cos_deg(dec));
    if (std::fabs(cos_h0) < 1) {
        const double h0 = std::acos(cos_h0) * rad_to_deg / 15.0;
        result.rise = local_date_time(on_the_night(-h0), zone_offset, dst_hours);
        result.set = local_date_time(on_the_night(h0), zone_offset, dst_hours);
    }
    result.transit = local_date_time(on_the_night(0.0), zone_offset, dst_hours);
    result.horizon_cosine = cos_h0;
    result.west = is_west_of_meridian_at(julian_day, ra, dec, latitude, longitude);
    return result;
}

Sky_RiseTransitSet Maths_Orv::night_rise_transit_set_text_at(double julian_day, double latitude, double longitude,
                                                            double ra, double dec, double zone_offset,
                                                            double dst_hours) {
    const Sky_DateTime local_now = local_date_time(julian_day, zone_offset, dst_hours);
    Sky_RiseTransitSet r =
        rise_transit_set_text_at(julian_day, local_now, latitude, longitude, ra, dec, zone_offset, dst_hours);
    const Sky_EventTimes e = night_events_at(julian_day, latitude, longitude, ra, dec, zone_offset, dst_hours);
    auto clock = [this](const Sky_DateTime& t) { return format_two_digits(t.hour) + ":" + format_two_digits(t.minute); };
    if (r.circumpolar) {
        r.transit_text = clock(e.transit);
    } else if (std::fabs(e.horizon_cosine) < 1) {
        r.rise_text = clock(e.rise);
        r.set_text = clock(e.set);
        r.transit_text = clock(e.transit);
    }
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

}  // namespace Orvantel_ADV
