// Maths_Orv against independently computed values: astropy (run offline from the test) and
// libnova over a table of dates and places. Tolerances are what each method allows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <libnova/julian_day.h>
#include <libnova/rise_set.h>
#include <libnova/sidereal_time.h>

#include "astro/maths_orv.h"

using namespace Orvantel_ADV;

namespace {

// One line of the script's output. The first field is the kind, fields that are wholly numeric go
// into the list in their order, and a word takes no place in that list, so the indexes used below
// count numbers only. Zone and body names arrive in the word field as well.
struct Record {
    std::string kind;
    std::vector<double> numbers;
    std::string word;  // the constellation abbreviation of a "const" record
};

// Error output is merged into the same pipe, so a Python traceback is parsed like any other line
// and ScriptRuns can find it by its first word. The quotes keep paths with spaces in one piece.
std::vector<Record> run_reference_script() {
    const std::string command = std::string("'") + ORV_SYSTEM_PYTHON + "' '" + ORV_TEST_SOURCE_DIR +
                                "/astro/reference_values.py' 2>&1";
    std::vector<Record> records;
    FILE* pipe = popen(command.c_str(), "r");
    // No records at all is caught by ScriptRuns, which insists on at least one "gmst" line.
    if (!pipe) return records;
    // A line has to fit in 4095 characters; fgets would hand over the rest of a longer one as a
    // line, and so a record, of its own.
    std::array<char, 4096> line{};
    while (fgets(line.data(), line.size(), pipe)) {
        std::istringstream in(line.data());
        Record r;
        in >> r.kind;
        std::string field;
        while (in >> field) {
            try {
                std::size_t used = 0;
                const double v = std::stod(field, &used);
                // stod is content with a leading number: for "12ab" it returns 12 and reports 2
                // characters used. Only a field used up to its end counts as a number.
                if (used == field.size()) {
                    r.numbers.push_back(v);
                    continue;
                }
            } catch (const std::exception&) {
            }
            // Reached both when stod throws and when it stops early. If a line has several words,
            // the last one stays.
            r.word = field;
        }
        records.push_back(r);
    }
    // The status is 0 only when the command ended normally with exit code 0; anything else becomes
    // a record that ScriptRuns reports.
    const int status = pclose(pipe);
    if (status != 0) records.push_back({"error", {}, "script failed"});
    return records;
}

// The script runs once, on first use, and all tests of the process share its records.
const std::vector<Record>& reference() {
    static const std::vector<Record> records = run_reference_script();
    return records;
}

// The signed difference on a 24-hour circle, from -12 to 12: for 23.9 and 0.1 the plain difference
// 23.8 becomes -0.2. fmod keeps the sign of its argument, so both ends need correcting.
double hour_difference(double a, double b) {
    double d = std::fmod(a - b, 24.0);
    if (d > 12) d -= 24;
    if (d < -12) d += 24;
    return d;
}

// Sets TZ for the life of the object.
class Zone {
public:
    explicit Zone(const std::string& zone) {
        // Copied before setenv, which may invalidate the pointer.
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        setenv("TZ", zone.c_str(), 1);
        // The C library keeps its zone data between calls; tzset makes it read TZ again.
        tzset();
    }
    ~Zone() {
        // An unset TZ means the system's own zone while an empty one means UTC, so the two cases
        // are restored differently.
        if (had) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
private:
    std::string saved;
    bool had = false;
};

int count(const std::string& kind) {
    int n = 0;
    for (const auto& r : reference()) n += r.kind == kind;
    return n;
}

}  // namespace

// Several tests below only loop over the records of their kind and would pass without comparing
// anything if the script had failed. This test makes that failure visible.
TEST(AstropyReference, ScriptRuns) {
    for (const auto& r : reference()) ASSERT_NE(r.kind, "error") << r.word;
    ASSERT_NE(count("gmst"), 0) << "no output from reference_values.py";
    for (const auto& r : reference())
        if (r.kind.find("Traceback") != std::string::npos) FAIL() << "reference script failed";
}

TEST(AstropyReference, GreenwichMeanSiderealTime) {
    // astropy uses UT1; our figure UTC: |UT1-UTC| < 0.9 s of time.
    Maths_Orv m;
    for (const auto& r : reference()) {
        if (r.kind != "gmst") continue;
        // 3e-4 hours are 1.08 seconds, just above the 0.9 seconds by which the two time scales may
        // differ.
        EXPECT_NEAR(hour_difference(m.greenwich_sidereal_time_jd(r.numbers[0]), r.numbers[1]), 0, 3e-4) << r.numbers[0];
    }
}

TEST(AstropyReference, SunAndMoonPositions) {
    Maths_Orv m;
    for (const auto& r : reference()) {
        if (r.kind != "sun" && r.kind != "moon") continue;
        double ra = 0, dec = 0;
        m.body_position_at(r.kind == "sun" ? "Sun" : "Moon", r.numbers[0], ra, dec);
        // In degrees: 36 seconds of arc for the Sun and 108 for the Moon.
        const double tolerance = r.kind == "sun" ? 0.01 : 0.03;
        // Measured as one angle on the sphere, since right ascension jumps at 360 degrees and its
        // steps shrink towards the poles. At the equator, 359.99 and 0.01 are only 0.02 degrees
        // apart.
        EXPECT_LT(m.angular_separation(ra, dec, r.numbers[1], r.numbers[2]), tolerance) << r.kind << " " << r.numbers[0];
    }
}

TEST(AstropyReference, PrecessionFromJ2000) {
    Maths_Orv m;
    for (const auto& r : reference()) {
        if (r.kind != "prec") continue;
        double ra = r.numbers[1], dec = r.numbers[2];
        // Changes both coordinates in place, from the epoch J2000 (Julian day 2451545.0) to the
        // date of the record. The factor 3600 below turns degrees into seconds of arc.
        Maths_Nova::precess(ra, dec, 2451545.0, r.numbers[0]);
        EXPECT_LT(m.angular_separation(ra, dec, r.numbers[3], r.numbers[4]) * 3600, 1.0) << r.numbers[0];
    }
}

TEST(AstropyReference, AltitudeAndAzimuth) {
    // Left out here, as the method allows: nutation, aberration and UT1 (together < 0.03 deg).
    Maths_Orv m;
    for (const auto& r : reference()) {
        if (r.kind != "altaz") continue;
        double az = 0, alt = 0;
        // The record gives the site before the object, while the call takes the object first,
        // hence the crossed indexes.
        m.equatorial_to_horizontal_at(r.numbers[0], r.numbers[3], r.numbers[4], r.numbers[1], r.numbers[2], az, alt);
        // Near the zenith a tiny shift in position swings the azimuth widely, so the angle between
        // the two directions is compared and not each coordinate.
        EXPECT_LT(m.angular_separation(az, alt, r.numbers[5], r.numbers[6]), 0.03)
            << "jd " << r.numbers[0] << " site " << r.numbers[1] << "," << r.numbers[2] << " az " << az << " alt " << alt;
    }
}

TEST(AstropyReference, RisingByAltitudeCrossing) {
    Maths_Orv m;
    int compared = 0;
    for (const auto& r : reference()) {
        if (r.kind != "rise") continue;
        const Sky_DateTime day{int(r.numbers[0]), int(r.numbers[1]), int(r.numbers[2]), 12, 0, 0};
        // Half a day is added to reach noon UT, the same instant that the calendar value above
        // describes.
        const double jd = m.julian_day(day.year, day.month, day.day + 0.5);
        const Sky_EventTimes e = m.rise_transit_set_times_at(jd, r.numbers[3], r.numbers[4], r.numbers[5], r.numbers[6], 0, 0, day);
        ASSERT_GT(std::fabs(e.horizon_cosine), 0);
        const double ours = e.rise.hour + e.rise.minute / 60.0 + e.rise.second / 3600.0;
        // Larger than any difference on the 24-hour circle, so a record without rising times fails
        // instead of passing.
        double best = 24;
        // A star rises about four minutes earlier each day, so one UT day can hold two risings;
        // the nearest one counts.
        for (std::size_t i = 7; i < r.numbers.size(); ++i) best = std::min(best, std::fabs(hour_difference(ours, r.numbers[i])));
        EXPECT_LT(best * 60, 0.5) << "site " << r.numbers[3] << "," << r.numbers[4] << " rise " << ours;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST(AstropyReference, ConstellationOfRandomPositions) {
    Maths_Orv m;
    int compared = 0;
    for (const auto& r : reference()) {
        if (r.kind != "const") continue;
        EXPECT_EQ(m.constellation_of(r.numbers[0], r.numbers[1]), r.word) << r.numbers[0] << "," << r.numbers[1];
        ++compared;
    }
    // An exact count, so a record that is lost or cut short is noticed as well.
    EXPECT_EQ(compared, 300);
}

TEST(AstropyReference, LocalTimeAroundEveryZoneChange) {
    // Local time as the site dialogs form it: UT plus the offset, plus one hour while daylight
    // saving is reported. Dublin keeps GMT in winter as -1 h of daylight saving, Casablanca
    // leaves +1 for Ramadan the same way, Lord Howe saves 30 minutes and Troll 2 hours.
    Maths_Orv m;
    std::map<std::string, int> compared;
    for (const auto& r : reference()) {
        if (r.kind != "zone") continue;
        // Lives for one record only, so TZ is back to its old value before the next one.
        Zone zone(r.word);
        const auto instant = static_cast<std::time_t>(r.numbers[0]);
        // gmtime_r ignores TZ, which makes this the UT reference for both conversions.
        std::tm u{};
        gmtime_r(&instant, &u);
        const Sky_DateTime ut{u.tm_year + 1900, u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec};
        // Starts at a value that is neither yes nor no, so the comparison below fails if the call
        // leaves it alone.
        int dst = -1;
        const double offset = m.utc_offset_and_dst_at(instant, dst);
        EXPECT_EQ(dst, m.daylight_saving_active_at(instant));
        EXPECT_DOUBLE_EQ(m.utc_offset_hours_at(instant), offset);
        const Sky_DateTime expected{int(r.numbers[1]), int(r.numbers[2]), int(r.numbers[3]),
                                    int(r.numbers[4]), int(r.numbers[5]), int(r.numbers[6])};
        // The flag always adds a full hour, so the offset has to make up for other amounts. In
        // summer Lord Howe is at UT+11: if daylight saving is reported, the offset must be 10, not
        // the standard 10.5.
        const Sky_DateTime local = m.utc_to_local(offset, dst ? 1.0 : 0.0, ut);
        EXPECT_EQ(local, expected) << r.word << " at " << r.numbers[0] << ": " << local.hour << ":" << local.minute
                                   << ":" << local.second << " offset " << offset << " dst " << dst;
        // When the clocks go back, the same local time occurs twice; the offset and the flag tell
        // the two passes apart, so the way back has to give the exact instant.
        EXPECT_EQ(m.local_to_utc(offset, dst ? 1.0 : 0.0, expected), ut) << r.word << " at " << r.numbers[0];
        ++compared[r.word];
    }
    // Indexing the map creates a zero for a zone without records, so a missing zone fails here.
    for (const char* zone : {"Europe/Dublin", "Africa/Casablanca", "Australia/Lord_Howe", "Antarctica/Troll",
                             "Europe/London", "America/New_York", "Australia/Sydney", "Pacific/Chatham"})
        EXPECT_GE(compared[zone], 4 * 20) << zone;  // two changes a year, four instants each
}

TEST(AstropyReference, SunAndMoonRiseAndSet) {
    // Within a minute of astropy's crossings (the Sun's upper limb, the Moon's upper limb seen
    // from the site), a rising or setting on a day that has one, and none on a day without;
    // the next transit likewise.
    Maths_Orv m;
    int compared = 0;
    for (const auto& r : reference()) {
        if (r.kind != "events") continue;
        const std::string body = r.word == "sun" ? "Sun" : "Moon";
        const Sky_DateTime day{int(r.numbers[0]), int(r.numbers[1]), int(r.numbers[2]), 12, 0, 0};
        const double lat = r.numbers[3], lon = r.numbers[4], zone = r.numbers[5];
        // Julian day of the local midnight. In a zone of +3 hours the local day begins at 21h UT
        // on the date before.
        const double start = m.julian_day(day.year, day.month, day.day) - zone / 24;
        const Sky_EventTimes e = m.body_rise_transit_set_times_at(body, start + 0.5, lat, lon, zone, 0, day);
        const std::string where = body + " " + std::to_string(day.year) + "-" + std::to_string(day.month) + "-" +
                                  std::to_string(day.day) + " at " + std::to_string(lat) + "," + std::to_string(lon);
        for (int kind = 0; kind < 2; ++kind) {
            const Sky_DateTime& ours = kind == 0 ? e.rise : e.set;
            std::vector<double> theirs;
            // After the six leading numbers the record holds pairs of a kind and a Julian day: 0
            // for a rising, 1 for a setting, 2 for a transit.
            for (std::size_t i = 6; i + 1 < r.numbers.size(); i += 2)
                if (int(r.numbers[i]) == kind) theirs.push_back(r.numbers[i + 1]);
            const double minute = 1.0 / 1440;
            // NaN stands for no such event in this local day. Comparisons with it are false, so
            // the check for a missing event passes by itself when astropy has none.
            double first = NAN;
            for (double t : theirs)
                if (t >= start && t < start + 1 && std::isnan(first)) first = t;
            const char* what = kind == 0 ? " rise" : " set";
            // A year of 0 marks an event that did not take place on this day.
            if (ours.year == 0) {
                // None here: astropy has none either, away from the day's edges.
                EXPECT_FALSE(first > start + minute && first < start + 1 - minute) << where << what;
            } else {
                // Our times are local clock readings; taking off the zone brings them back to the
                // UT scale of the record.
                const double jd = m.julian_day(ours.year, ours.month,
                                               ours.day + (ours.hour + (ours.minute + ours.second / 60.0) / 60.0) / 24) -
                                  zone / 24;
                double best = 1;
                for (double t : theirs) best = std::min(best, std::fabs(t - jd));
                EXPECT_LT(best / minute, 1.0) << where << what;
                // The time found must also be the first of the day, not just near some listed
                // event. One within a minute of midnight is exempt, because the two methods may
                // put it on different dates.
                if (!std::isnan(first) && first > start + minute) {
                    EXPECT_LT(std::fabs(first - jd) / minute, 1.0) << where << what;
                }
            }
            ++compared;
        }
        // The transit after the local midnight, as local clock time (the topocentric meridian).
        const Sky_EventTimes from_midnight = m.body_rise_transit_set_times_at(
            body, start, lat, lon, zone, 0, {day.year, day.month, day.day, 0, 0, 0});
        // The first listed transit later than the local midnight is the one our call should find.
        double transit = NAN;
        for (std::size_t i = 6; i + 1 < r.numbers.size(); i += 2)
            if (int(r.numbers[i]) == 2 && r.numbers[i + 1] > start && std::isnan(transit)) transit = r.numbers[i + 1];
        ASSERT_FALSE(std::isnan(transit)) << where;
        // The Moon can take more than 24 hours to its next transit. One 24.3 hours after midnight
        // reads 0.3 on the clock, which is all that our result holds.
        const double expected_clock = std::fmod((transit - start) * 24, 24);
        const double ours = from_midnight.transit.hour + from_midnight.transit.minute / 60.0 +
                            from_midnight.transit.second / 3600.0;
        EXPECT_LT(std::fabs(hour_difference(ours, expected_clock)) * 60, 1.0) << where << " transit";
    }
    // Every record adds two, one for the rising and one for the setting, so this needs more than a
    // hundred records.
    EXPECT_GT(compared, 200);
}

TEST(AstropyReference, SunWarningAtTheDisksEdge) {
    // The disk is in sight while its centre is less than 0.83 degrees down; astropy's geometric
    // altitude and ours agree to a minute of arc, so a band of two either side is left open.
    Maths_Orv m;
    int warned = 0, silent = 0;
    for (const auto& r : reference()) {
        if (r.kind != "sunalt") continue;
        const double alt = r.numbers[3];
        std::string text;
        const bool warning = m.sun_slew_warning_at(r.numbers[0], 0, -89, r.numbers[1], r.numbers[2], text);
        // An altitude between the two limits, such as -0.85, may go either way and is counted on
        // neither side.
        if (alt > -0.82) {
            EXPECT_TRUE(warning) << "altitude " << alt << " at " << r.numbers[1] << " jd " << r.numbers[0];
            ++warned;
        } else if (alt < -0.88) {
            EXPECT_FALSE(warning) << "altitude " << alt << " at " << r.numbers[1] << " jd " << r.numbers[0];
            ++silent;
        }
    }
    // Both sides need enough records, or a function that always gave the same answer could pass.
    EXPECT_GT(warned, 10);
    EXPECT_GT(silent, 10);
}

// --- libnova over a table of dates and places -------------------------------------------

TEST(LibnovaReference, JulianDayBothWays) {
    Maths_Orv m;
    for (int i = 0; i < 500; ++i) {
        ln_date d{};
        // Each multiplier shares no factor with its range, so every field runs through all its
        // values within the 500 rounds. The second round, for example, is 1937-08-12 05:13:17.
        // Days stop at 28 so that the date exists in every month.
        d.years = 1900 + (i * 37) % 200;
        d.months = 1 + (i * 7) % 12;
        d.days = 1 + (i * 11) % 28;
        d.hours = (i * 5) % 24;
        d.minutes = (i * 13) % 60;
        d.seconds = (i * 17) % 60;
        const double jd_lib = ln_get_julian_day(&d);
        const double jd = m.julian_day(d.years, d.months, d.days + (d.hours + (d.minutes + d.seconds / 60) / 60) / 24);
        // A millionth of a day is about 0.09 seconds.
        ASSERT_NEAR(jd, jd_lib, 1e-6) << d.years << "-" << d.months << "-" << d.days;
        const Sky_DateTime back = m.julian_day_to_datetime(jd_lib);
        // A Julian day held in a double is exact only to some 40 microseconds, so 17 seconds may
        // come back as 16.99999. The conversion must round, since cutting would lose a second.
        ASSERT_EQ(back, (Sky_DateTime{d.years, d.months, d.days, d.hours, d.minutes, int(d.seconds)})) << jd_lib;
        ASSERT_NEAR(m.greenwich_sidereal_time_jd(jd_lib), ln_get_mean_sidereal_time(jd_lib), 1e-4) << jd_lib;
    }
}

TEST(LibnovaReference, RiseAndSetTimes) {
    Maths_Orv m;
    // Latitude first, then longitude, in degrees with east positive.
    const std::array<std::array<double, 2>, 4> places{{{51.4769, -0.0005}, {-33.8688, 151.2093}, {19.8207, -155.468}, {60.0, 25.0}}};
    const std::array<std::array<double, 2>, 4> objects{{{279.2347, 38.7837}, {101.2872, -16.7161}, {88.7929, 7.4071}, {10.6848, 41.2691}}};
    int compared = 0;
    for (const auto& place : places) {
        for (const auto& object : objects) {
            for (int month = 1; month <= 12; month += 3) {
                const Sky_DateTime day{2025, month, 15, 12, 0, 0};
                const double jd0 = m.julian_day(2025, month, 15.0);
                const Sky_EventTimes e = m.rise_transit_set_times_at(jd0 + 0.5, place[0], place[1], object[0], object[1], 0, 0, day);
                // With a cosine of 1 or more in size the object never crosses the horizon. Written
                // as a negation so that NaN is skipped too.
                if (!(std::fabs(e.horizon_cosine) < 1)) continue;
                // libnova wants the longitude first, the reverse of the table above.
                ln_lnlat_posn observer{place[1], place[0]};
                ln_equ_posn target{object[0], object[1]};
                ln_rst_time rst{};
                // The horizon is lowered by 34 minutes of arc for refraction; a star has no disk
                // to add. A nonzero result means that libnova finds no rising or setting.
                if (ln_get_object_rst_horizon(jd0, &observer, &target, -0.5667, &rst) != 0) continue;
                auto hours = [](const Sky_DateTime& t) { return t.hour + t.minute / 60.0 + t.second / 3600.0; };
                // Julian days begin at noon, so half a day is added before taking the fraction: a
                // day ending in .25 is 18h UT.
                auto lib_hours = [](double jd) { return std::fmod(jd + 0.5, 1.0) * 24; };
                // A rising that repeats within one UT day may be reported for the other pass:
                // the two passes are one sidereal day (3.93 min short of 24 h) apart.
                auto diff_min = [&](double ours, double theirs) {
                    const double d = std::fabs(hour_difference(ours, theirs)) * 60;
                    return std::min(d, std::fabs(d - 3.9304));
                };
                EXPECT_LT(diff_min(hours(e.rise), lib_hours(rst.rise)), 0.5) << place[0] << " " << object[0] << " m" << month;
                EXPECT_LT(diff_min(hours(e.set), lib_hours(rst.set)), 0.5) << place[0] << " " << object[0] << " m" << month;
                ++compared;
            }
        }
    }
    // Of the 64 combinations, the objects at +38.8 and +41.3 degrees never set at the two
    // northernmost places. That takes away 16 and leaves 48.
    EXPECT_GT(compared, 40);
}
