// Catalogue (J2000) positions carried to the date before their altitude, azimuth, rising,
// transit and setting are worked out, against a table computed once with astropy
// (of_date_reference.py): five sites in whole- and half-hour zones (one with summer time), seven
// stars from the pole to -57 degrees, on four dates from 1975 to 2061.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "astro/maths_orv.h"

using namespace Orvantel_ADV;

namespace {

std::vector<std::vector<double>> records(const std::string& kind)
{
    std::ifstream in(std::string(ORV_TEST_SOURCE_DIR) + "/astro/fixture/of_date_reference.txt");
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string k;
        fields >> k;
        if (k != kind)
            continue;
        std::vector<double> row;
        double v = 0;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

double seconds_apart(double jd_a, double jd_b) { return std::fabs(jd_a - jd_b) * 86400.0; }

// A local date and time (zone offset plus daylight saving ahead of UT) as a UT Julian day.
double ut_julian_day(Maths_Orv& m, const Sky_DateTime& local, double ahead_hours)
{
    return m.julian_day(local.year, local.month,
                        local.day + (local.hour + (local.minute + local.second / 60.0) / 60.0 - ahead_hours) / 24.0);
}

} // namespace

TEST(PositionOfDate, AltitudeAndAzimuthWithinAnArcminute)
{
    Maths_Orv m;
    const auto rows = records("altaz");
    ASSERT_EQ(rows.size(), 140u);
    double worst = 0;
    for (const auto& r : rows) {
        double ra = r[3], dec = r[4], az = 0, alt = 0;
        m.j2000_to_date_at(r[0], ra, dec);
        m.equatorial_to_horizontal_at(r[0], ra, dec, r[1], r[2], az, alt);
        const double arcmin = m.angular_separation(az, alt, r[5], r[6]) * 60.0;
        worst = std::max(worst, arcmin);
        EXPECT_LT(arcmin, 1.0) << "jd " << r[0] << " site " << r[1] << "," << r[2] << " star " << r[3] << ","
                               << r[4] << ": " << az << " " << alt << " against " << r[5] << " " << r[6];
        // Without the carry to the date the error is many arcminutes (20' in 2026): the table
        // would not notice a missing conversion otherwise.
        double az0 = 0, alt0 = 0;
        m.equatorial_to_horizontal_at(r[0], r[3], r[4], r[1], r[2], az0, alt0);
        if (std::fabs(r[0] - 2451545.0) > 3650 && r[6] > -80 && r[6] < 80 && r[4] < 80) {
            EXPECT_GT(m.angular_separation(az0, alt0, r[5], r[6]) * 60.0, 2.0) << r[0];
        }
    }
    std::printf("largest difference from astropy: %.3f arcminutes\n", worst);
}

TEST(PositionOfDate, RiseTransitAndSetWithinTenSeconds)
{
    Maths_Orv m;
    const auto rows = records("rst");
    ASSERT_EQ(rows.size(), 140u);
    int risings = 0, transits = 0;
    double worst_event = 0;
    for (const auto& r : rows) {
        const Sky_DateTime local{int(r[0]), int(r[1]), int(r[2]), int(r[3]), int(r[4]), int(r[5])};
        const double zone = r[6], dst = r[7], lat = r[8], lon = r[9];
        const double jd = ut_julian_day(m, local, zone + dst);
        double ra = r[10], dec = r[11];
        m.j2000_to_date_at(jd, ra, dec);
        const Sky_EventTimes e = m.rise_transit_set_times_at(jd, lat, lon, ra, dec, zone, dst, local);
        std::size_t i = 12;
        const auto n_rise = static_cast<std::size_t>(r[i++]);
        const std::vector<double> rises(r.begin() + long(i), r.begin() + long(i + n_rise));
        i += n_rise;
        const auto n_set = static_cast<std::size_t>(r[i++]);
        const std::vector<double> sets(r.begin() + long(i), r.begin() + long(i + n_set));
        i += n_set;
        const double transit = r[i];
        std::ostringstream where;
        where << local.year << "-" << local.month << "-" << local.day << " site " << lat << "," << lon << " zone "
              << zone << "+" << dst << " star " << r[10] << "," << r[11];

        if (std::fabs(e.horizon_cosine) < 1) {
            // Ours is the crossing in the UT day of the local date: the nearest of astropy's.
            for (int kind = 0; kind < 2; ++kind) {
                const std::vector<double>& theirs = kind == 0 ? rises : sets;
                ASSERT_FALSE(theirs.empty()) << where.str();
                const double ours = ut_julian_day(m, kind == 0 ? e.rise : e.set, zone + dst);
                double best = 1e9;
                for (double t : theirs)
                    best = std::min(best, seconds_apart(ours, t));
                EXPECT_LT(best, 10.0) << where.str() << (kind == 0 ? " rise" : " set");
                worst_event = std::max(worst_event, best);
            }
            ++risings;
        } else {
            // Never rising or never setting: astropy finds no crossing in the UT day either.
            EXPECT_TRUE(rises.empty() && sets.empty()) << where.str() << " cos H0 " << e.horizon_cosine;
        }

        // The transit is a local clock time after now (within a day).
        const double ours_hours = e.transit.hour + (e.transit.minute + e.transit.second / 60.0) / 60.0;
        const double now_hours = local.hour + (local.minute + local.second / 60.0) / 60.0;
        const double ahead = std::fmod(ours_hours - now_hours + 24.0, 24.0);
        EXPECT_LT(seconds_apart(jd + ahead / 24.0, transit), 10.0) << where.str() << " transit";
        worst_event = std::max(worst_event, seconds_apart(jd + ahead / 24.0, transit));
        ++transits;
    }
    EXPECT_GT(risings, 80);
    EXPECT_EQ(transits, 140);
    std::printf("largest difference from astropy: %.1f s\n", worst_event);
}

TEST(PositionOfDate, PolesAndNotANumber)
{
    Maths_Orv m;
    const double jd = 2461403.5;
    // The pole of J2000 moves off the pole of the date; the position stays on the sphere.
    double ra = 123.0, dec = 90.0;
    m.j2000_to_date_at(jd, ra, dec);
    EXPECT_TRUE(std::isfinite(ra) && std::isfinite(dec));
    EXPECT_GE(ra, 0.0);
    EXPECT_LT(ra, 360.0);
    EXPECT_GT(dec, 89.6);
    EXPECT_LT(dec, 90.0);
    double south_ra = 0.0, south_dec = -90.0;
    m.j2000_to_date_at(jd, south_ra, south_dec);
    EXPECT_LT(south_dec, -89.6);
    // An RA just below 360 comes back inside 0 up to below 360.
    double wrap_ra = 359.9999, wrap_dec = 0.0;
    m.j2000_to_date_at(jd, wrap_ra, wrap_dec);
    EXPECT_GE(wrap_ra, 0.0);
    EXPECT_LT(wrap_ra, 360.0);
    double nan_ra = NAN, nan_dec = 10.0;
    m.j2000_to_date_at(jd, nan_ra, nan_dec);
    EXPECT_TRUE(std::isnan(nan_ra));
    EXPECT_EQ(nan_dec, 10.0);
}
