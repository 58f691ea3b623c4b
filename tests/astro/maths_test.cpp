// Calendar, sidereal time, coordinates, sexagesimal text, rise/transit/set, twilight, Sun
// safety and optics figures of Maths_Orv, against published values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/lexical_cast.hpp>

#include "astro/maths_orv.h"

using namespace Orvantel_ADV;

namespace {

// Converting with wxConvUTF8 rather than the locale's encoding keeps the degree sign as its two
// UTF-8 bytes, so comparing with the expected strings does not depend on the machine's language
// settings.
std::string text(const wxString& s) { return s.ToStdString(wxConvUTF8); }

// Sets TZ for the life of the object.
class Zone {
public:
    // TZ and the C library's zone data belong to the whole process, so an object of this type
    // affects every thread. Create it before starting threads that ask for local time, and let it
    // go out of scope after they have been joined.
    explicit Zone(const char* zone) {
        // The old value is copied into a string at once, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        setenv("TZ", zone, 1);
        // Changing the variable alone is not enough: tzset makes the C library read TZ again, and
        // reentrant conversions such as localtime_r are not required to do that themselves.
        tzset();
    }
    ~Zone() {
        // An unset TZ means the system's default zone while an empty one is a setting of its own,
        // so the flag decides between restoring the string and removing the variable.
        if (had) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
private:
    std::string saved;
    bool had = false;
};

}  // namespace

TEST(MathsCalendar, JulianDayOfPublishedDates) {
    Maths_Orv m;
    // The time of day travels as a fraction of the day number. Julian days begin at noon, so 0h UT
    // ends in .5: 10 April 1987 at 0h is 2446895.5, and 1.5 January 2000 is the whole number
    // 2451545.
    struct { int y, mo; double d, jd; } cases[] = {
        {2000, 1, 1.5, 2451545.0},     // J2000.0
        {1987, 4, 10.0, 2446895.5},
        {1957, 10, 4.81, 2436116.31},  // Sputnik
        {1988, 1, 27.0, 2447187.5},    // January counts as month 13 of 1987
        {1999, 2, 28.0, 2451237.5},
        {2024, 2, 29.25, 2460369.75},
    };
    for (const auto& c : cases) EXPECT_NEAR(m.julian_day(c.y, c.mo, c.d), c.jd, 1e-6) << c.y << "-" << c.mo;
    EXPECT_EQ(m.julian_day_to_datetime(2451545.0), (Sky_DateTime{2000, 1, 1, 12, 0, 0}));
    // The way back adds the half day again: 2436116.31 gives a day fraction of 0.81, which is
    // 19.44 hours, or 19:26:24.
    EXPECT_EQ(m.julian_day_to_datetime(2436116.31), (Sky_DateTime{1957, 10, 4, 19, 26, 24}));
}

TEST(MathsCalendar, WholeSecondsSurviveTheJulianDay) {
    // Truncating the day fraction brought about half of these back one second short.
    Maths_Orv m;
    // With no zone offset and no daylight saving, both conversions must return their input. A
    // double near 2.46 million has steps of about 40 microseconds in days, so a whole second can
    // come back slightly low and has to be rounded, not cut. Every minute of a day is tried
    // because the error differs from one to the next.
    for (int minute = 0; minute < 24 * 60; ++minute) {
        Sky_DateTime t{2026, 12, 21, minute / 60, minute % 60, 0};
        ASSERT_EQ(m.utc_to_local(0, 0, t), t) << t.hour << ":" << t.minute;
        ASSERT_EQ(m.local_to_utc(0, 0, t), t) << t.hour << ":" << t.minute;
    }
    EXPECT_EQ(m.julian_day_to_datetime(2460000.5 + 13.0 / 24), (Sky_DateTime{2023, 2, 25, 13, 0, 0}));
    // Just before midnight rounds into the next day.
    EXPECT_EQ(m.julian_day_to_datetime(2451545.5 - 1e-7), (Sky_DateTime{2000, 1, 2, 0, 0, 0}));
}

TEST(MathsCalendar, LocalTimeAndUtCrossDateBoundaries) {
    Maths_Orv m;
    // The first two arguments are the zone offset and the daylight saving, both in hours and
    // positive to the east. Their sum is added going to local time and subtracted going to UT.
    EXPECT_EQ(m.utc_to_local(1, 0, {2024, 12, 31, 23, 30, 0}), (Sky_DateTime{2025, 1, 1, 0, 30, 0}));
    // Zone and saving both count: 01:15:30 less two hours falls on the last day of the month
    // before.
    EXPECT_EQ(m.local_to_utc(1, 1, {2024, 7, 1, 1, 15, 30}), (Sky_DateTime{2024, 6, 30, 23, 15, 30}));
    // Three o'clock less five and a half hours is 21:30 the day before, which in 2024 is 29
    // February; the next case crosses the same boundary in a year without a leap day.
    EXPECT_EQ(m.local_to_utc(5.5, 0, {2024, 3, 1, 3, 0, 0}), (Sky_DateTime{2024, 2, 29, 21, 30, 0}));
    EXPECT_EQ(m.utc_to_local(-10, 0, {2023, 3, 1, 5, 0, 0}), (Sky_DateTime{2023, 2, 28, 19, 0, 0}));
    // Only a time of day is produced, so the date fields stay zero. The fraction 0.5125 h is 30.75
    // minutes, hence 30 minutes and 45 seconds.
    EXPECT_EQ(m.hours_to_time(13.5125), (Sky_DateTime{0, 0, 0, 13, 30, 45}));
    // A time of day that rounds up to midnight is 00:00:00, never 24:00:00.
    EXPECT_EQ(m.hours_to_time(23.99999), (Sky_DateTime{0, 0, 0, 0, 0, 0}));
    // This is 0.72 s before midnight and rounds to the last second of the day, whereas 23.99999 h
    // is only 0.036 s before it and rounds over.
    EXPECT_EQ(m.hours_to_time(23.9998), (Sky_DateTime{0, 0, 0, 23, 59, 59}));
    EXPECT_EQ(m.hours_to_time(24.5), (Sky_DateTime{0, 0, 0, 0, 30, 0}));
    EXPECT_DOUBLE_EQ(m.hms_to_hours(5, 30, 36), 5.51);
}

TEST(MathsSidereal, HourReductionStaysBelowTheLimit) {
    Maths_Orv m;
    // The result lies in the half-open range from 0 up to but not including the limit, so 24 and
    // 48 become 0. Negative input is raised by whole turns: -48.25 plus 72 is 23.75.
    struct { double in, out; } cases[] = {{24, 0}, {0, 0}, {48, 0}, {25, 1}, {-0.5, 23.5}, {-48.25, 23.75}, {23.999, 23.999}};
    for (const auto& c : cases) EXPECT_NEAR(m.wrap_into_range(c.in, 24), c.out, 1e-12) << c.in;
    EXPECT_DOUBLE_EQ(m.wrap_into_range(370, 360), 10);
    // Adding 24 to a negative number this small gives exactly 24.0 in a double, which is outside
    // the range, so a single addition without a further check would not pass.
    EXPECT_LT(m.wrap_into_range(-1e-17, 24), 24.0);
    // NaN has to come through as NaN; it must neither turn into a plausible hour nor keep a
    // reduction loop running.
    EXPECT_TRUE(std::isnan(m.wrap_into_range(NAN, 24)));
}

TEST(MathsSidereal, PublishedSiderealTimes) {
    Maths_Orv m;
    EXPECT_NEAR(m.gst_at_0h({2000, 1, 1, 0, 0, 0}), 6.664519645802879, 1e-12);
    EXPECT_NEAR(m.greenwich_sidereal_time({1980, 4, 22, 14, 36, 51}), 4.66793, 1e-4);
    // 1987-04-10: 13h10m46.3668s at 0h UT, 8h34m57.0896s at 19h21m00s UT.
    EXPECT_NEAR(m.greenwich_sidereal_time({1987, 4, 10, 0, 0, 0}), 13 + 10 / 60.0 + 46.3668 / 3600, 2e-5);
    // The tolerance of 2e-5 h is 0.072 s. Mean and apparent sidereal time differ by about 0.23 s
    // on this date, so the check also pins down that mean sidereal time is returned.
    EXPECT_NEAR(m.greenwich_sidereal_time({1987, 4, 10, 19, 21, 0}), 8 + 34 / 60.0 + 57.0896 / 3600, 2e-5);
    // The same instant given as a Julian day: 2446895.5 plus 0.80625 of a day, which is 19h 21m.
    EXPECT_NEAR(m.greenwich_sidereal_time_jd(2446896.30625), 8 + 34 / 60.0 + 57.0896 / 3600, 2e-5);
    // Longitude 77.0 W (Meeus' Washington example sign convention: east positive).
    const double lst = m.local_sidereal_time({1987, 4, 10, 19, 21, 0}, -77.0);
    // Fifteen degrees of longitude make one hour, so 77 degrees west takes off 5.1333 h and leaves
    // about 3.4492 h.
    EXPECT_NEAR(lst, m.wrap_into_range(8.58252 - 77.0 / 15, 24), 1e-4);
    EXPECT_NEAR(m.lst_to_gst(lst, -77.0), 8.58252, 1e-4);
    // 23.5 h plus one hour for 15 degrees east passes 24 and must wrap to 0.5 h.
    EXPECT_NEAR(m.gst_to_lst(23.5, 15.0), 0.5, 1e-12);
}

TEST(MathsSidereal, SiderealTimeTurnsBackIntoUt) {
    Maths_Orv m;
    const Sky_DateTime ut{2025, 9, 14, 21, 47, 13};
    const double gst = m.greenwich_sidereal_time(ut);
    // The date is needed as well as the sidereal time, because a sidereal time alone recurs daily.
    // A sidereal day is almost four minutes shorter than a UT day, so times in the first minutes
    // of a date occur twice on it; 21:47 is well clear of that.
    EXPECT_NEAR(m.gst_to_utc_hours(gst, ut), 21 + 47 / 60.0 + 13 / 3600.0, 2e-4);
    const double lst = m.local_sidereal_time(ut, 151.21);
    const Sky_DateTime back = m.sidereal_to_utc_time_on({2025, 9, 14, 0, 0, 0}, lst, 151.21);
    EXPECT_EQ(back.year, 2025);
    EXPECT_EQ(back.day, 14);
    // Comparing seconds of the day rather than separate fields lets a one-second rounding
    // difference pass even where it would change the minute.
    EXPECT_NEAR(back.hour * 3600 + back.minute * 60 + back.second, 21 * 3600 + 47 * 60 + 13, 1);
    for (double jd : {2451545.0, 2460300.77, 2470000.1}) {
        const double h = m.hour_angle_at(jd, 5.5, -70);
        // Only the range is checked here: hour angles run from 0 up to 24 and are not given as
        // negative values east of the meridian.
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 24);
    }
}

TEST(MathsTimeZone, StandardOffsetDaylightAndName) {
    Maths_Orv m;
    const std::time_t summer = 1719835200;  // 2024-07-01 12:00 UT
    const std::time_t winter = 1704110400;  // 2024-01-01 12:00 UT
    {
        Zone z("Asia/Kolkata");
        EXPECT_DOUBLE_EQ(m.utc_offset_hours_at(summer), 5.5);
        EXPECT_EQ(m.daylight_saving_active_at(summer), 0);
        EXPECT_EQ(m.time_zone_name_at(summer), "IST");
    }
    {
        Zone z("Europe/Berlin");
        // Starting from -1, which is neither of the expected answers, makes a call that leaves the
        // output unset fail.
        int dst = -1;
        // The returned offset is the zone's standard one even in summer, with the saving reported
        // separately. Berlin is two hours ahead of UT in July and must give 1.0 and a flag of 1;
        // adding the saving into the offset would count it twice in the conversions that take
        // both.
        EXPECT_DOUBLE_EQ(m.utc_offset_and_dst_at(summer, dst), 1.0);
        EXPECT_EQ(dst, 1);
        EXPECT_EQ(m.daylight_saving_active_at(summer), 1);
        EXPECT_EQ(m.time_zone_name_at(summer), "CEST");
        EXPECT_DOUBLE_EQ(m.utc_offset_and_dst_at(winter, dst), 1.0);
        EXPECT_EQ(dst, 0);
        EXPECT_EQ(m.time_zone_name_at(winter), "CET");
    }
    {
        Zone z("America/St_Johns");
        // A negative zone with a half hour and daylight saving together: the clock is 2.5 h behind
        // UT in July, yet the standard offset is -3.5.
        EXPECT_DOUBLE_EQ(m.utc_offset_hours_at(summer), -3.5);
        EXPECT_EQ(m.daylight_saving_active_at(summer), 1);
    }
}

TEST(MathsTimeZone, ConcurrentClockQueriesDoNotShareResults) {
    // The capture thread and the GUI both ask; each answer must belong to its own instant.
    Zone z("Europe/Berlin");
    // Each thread has its own Maths_Orv, so an answer belonging to the other thread could come
    // only from state shared between objects, such as the static result buffer of the C library's
    // localtime.
    auto worker = [](std::time_t instant, double expected_offset, int expected_dst, bool* ok) {
        Maths_Orv m;
        // The loop ends at the first wrong answer. Each thread writes only its own flag, and the
        // test reads the flags after joining, so they need no lock.
        for (int i = 0; i < 2000 && *ok; ++i) {
            int dst = -1;
            if (m.utc_offset_and_dst_at(instant, dst) != expected_offset || dst != expected_dst) *ok = false;
            if (m.time_zone_name_at(instant) != (expected_dst ? "CEST" : "CET")) *ok = false;
        }
    };
    bool ok_summer = true, ok_winter = true;
    // Both instants have the same standard offset, so it is the saving flag and the zone name that
    // would reveal one thread receiving the other's result.
    std::thread a(worker, 1719835200, 1.0, 1, &ok_summer);
    std::thread b(worker, 1704110400, 1.0, 0, &ok_winter);
    a.join();
    b.join();
    EXPECT_TRUE(ok_summer);
    EXPECT_TRUE(ok_winter);
}

TEST(MathsPositions, AngularSeparation) {
    Maths_Orv m;
    // A plain arccosine is weak at both ends. Rounding can push its argument past 1 for identical
    // points and give NaN, and for the pair 0.0001 degrees apart it can miss by a few 1e-9
    // degrees, more than the tolerance below. That last pair is narrowed by the cosine of the
    // declination to about 0.000094.
    struct { double ra1, dec1, ra2, dec2, sep; } cases[] = {
        {10.684792, 41.269056, 10.684792, 41.269056, 0},  // identical: 0, never NaN
        {83.633, 22.0145, 83.633, 22.0145, 0},
        {0, 90, 180, 90, 0},
        {355, 0, 5, 0, 10},      // across RA 0h/24h
        {0, 0, 180, 0, 180},     // antipodes
        {0, -90, 0, 90, 180},
        {100, 20, 100.0001, 20, 0.0001 * std::cos(20 * M_PI / 180)},
    };
    for (const auto& c : cases) {
        const double s = m.angular_separation(c.ra1, c.dec1, c.ra2, c.dec2);
        ASSERT_FALSE(std::isnan(s));
        EXPECT_NEAR(s, c.sep, 1e-9) << c.ra1 << "," << c.dec1 << " - " << c.ra2 << "," << c.dec2;
    }
}

TEST(MathsPositions, AzimuthDefinedAtZenithAndPole) {
    Maths_Orv m;
    const double jd = 2460300.5;
    // Local sidereal time in degrees for longitude 10 east. A target whose right ascension equals
    // it has an hour angle of zero, and one whose declination also equals the latitude stands at
    // the zenith.
    const double lst_deg = m.wrap_into_range(m.greenwich_sidereal_time_jd(jd) * 15 + 10.0, 360);
    double az = -1, alt = -1;
    m.equatorial_to_horizontal_at(jd, lst_deg, 48.0, 48.0, 10.0, az, alt);  // on the zenith
    EXPECT_FALSE(std::isnan(az));
    EXPECT_NEAR(alt, 90, 1e-5);
    // Azimuth has no natural value at the zenith, so no number is demanded. Since compass_point
    // answers "?" outside 0 to 360 and for NaN, this still requires a usable one.
    EXPECT_NE(m.compass_point(az), "?");
    m.equatorial_to_horizontal_at(jd, 123.0, 40.0, 90.0, 0.0, az, alt);  // observer at the pole
    EXPECT_FALSE(std::isnan(az));
    // Seen from the pole, altitude equals declination whatever the time, which gives an exact
    // value to compare with.
    EXPECT_NEAR(alt, 40, 1e-9);
    // Half an hour east of the meridian (hour angle -0.5 h): azimuth below 180, not west.
    const double east_ra = m.wrap_into_range(lst_deg + 7.5, 360);
    m.equatorial_to_horizontal_at(jd, east_ra, 0.0, 48.0, 10.0, az, alt);
    EXPECT_GT(az, 90);
    EXPECT_LT(az, 180);
    EXPECT_FALSE(m.is_west_of_meridian_at(jd, east_ra, 0.0, 48.0, 10.0));
    EXPECT_TRUE(m.is_west_of_meridian_at(jd, m.wrap_into_range(lst_deg - 7.5, 360), 0.0, 48.0, 10.0));
    // An object on the horizon is not above it.
    EXPECT_FALSE(m.is_above_horizon_at(jd, 0, 0, 90.0, 0.0));
}

TEST(MathsPositions, ConstellationsAndCompass) {
    Maths_Orv m;
    struct { double ra, dec; const char* abbr; } places[] = {
        {0, 89, "UMi"}, {0, -89.5, "Oct"}, {360, 0, "---"}, {-1, 0, "---"}, {10, 91, "---"},
        {10.684792, 41.269056, "And"},  // M31
        {88.792939, 7.407064, "Ori"},   // Betelgeuse
        {37.954542, 89.264111, "UMi"},  // Polaris
        {279.234735, 38.783689, "Lyr"}, // Vega
        {266.416817, -29.007825, "Sgr"},// Sgr A*
    };
    // Right ascension is accepted from 0 up to but not including 360 and is not wrapped, so 360
    // and -1 give "---", as does a declination beyond the pole.
    for (const auto& p : places) EXPECT_EQ(m.constellation_of(p.ra, p.dec), p.abbr) << p.ra << "," << p.dec;
    // Just inside Ursa Minor's lower boundary of 1875 (Dec 86.5 for RA 8h..14.5h): the boundary
    // moved by precession, so looking the J2000 position up unprecessed names Camelopardalis.
    EXPECT_EQ(m.constellation_of(172.0, 86.2), "UMi");

    // Sixteen sectors of 22.5 degrees are centred on their directions, and an edge belongs to the
    // sector below it: 11.25 is still N and 11.26 is NNE. North is the exception and owns both of
    // its edges, so 348.75 is N. The closing value 360 is valid.
    struct { double az; const char* name; } compass[] = {
        {0, "N"}, {11.25, "N"}, {11.26, "NNE"}, {33.75, "NNE"}, {90, "E"}, {180, "S"}, {326.25, "NW"},
        {348.75, "N"}, {360, "N"}, {360.1, "?"}, {-0.1, "?"}, {NAN, "?"},
    };
    for (const auto& c : compass) EXPECT_EQ(m.compass_point(c.az), c.name) << c.az;
}

TEST(MathsText, SexagesimalBothWays) {
    Maths_Orv m;
    // Values are in degrees. Unit 0 divides by 15 and prints hours, unit 1 prints degrees: 83.633
    // / 15 is 5.57553 h, or 5h 34m 31.92s. Rounding to hundredths must come before splitting into
    // fields, otherwise 29.999999 would print 60.00 seconds. The sign is kept apart from the
    // number, since -0.5 has a whole part of zero.
    struct { double value; int unit; bool marks; const char* plain; const char* padded; } cases[] = {
        {83.633, 0, true, "5h 34m 31.92s", "05h 34' 31.92''"},
        {-5.391, 1, true, "-5° 23m 27.60s", "-05° 23' 27.60''"},
        {83.633, 0, false, "5:34:31.92", "05 34 31.92"},
        {-0.5, 1, false, "-0:30:00.00", "-00 30 00.00"},
        {-0.5, 1, true, "-0° 30m 00.00s", "-00° 30' 00.00''"},
        {0, 1, true, "0° 00m 00.00s", "00° 00' 00.00''"},
        {359.99999, 0, true, "0h 00m 00.00s", "00h 00' 00.00''"},   // 23h 59m 60.00s carries round to 0h
        {29.999999, 1, false, "30:00:00.00", "30 00 00.00"},
        {-12.99999999, 1, true, "-13° 00m 00.00s", "-13° 00' 00.00''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(m.format_sexagesimal(c.value, c.unit, c.marks)), c.plain) << c.value;
        EXPECT_EQ(text(m.format_sexagesimal_padded(c.value, c.unit, c.marks)), c.padded) << c.value;
    }
    EXPECT_EQ(text(m.format_sexagesimal_by_unit(83.633, 0, true)), "05h 34' 31.92''");
    // Negative hours keep their sign here and are not wrapped into 0 to 24.
    EXPECT_EQ(text(m.format_sexagesimal_by_unit(-83.633, 0, false)), "-05 34 31.92");
    EXPECT_EQ(text(m.format_sexagesimal_by_unit(359.99999, 0, false)), "00 00 00.00");
    EXPECT_EQ(text(m.format_sexagesimal_by_unit(-5.391, 1, true)), "-05° 23' 27.60''");
    // An unknown unit yields the word "Error" as text, so callers cannot rely on an exception.
    EXPECT_EQ(text(m.format_sexagesimal_by_unit(1, 2, true)), "Error");
    EXPECT_EQ(m.format_two_digits(7), "07");
    EXPECT_EQ(m.format_seconds(5.5), "05.50");

    // Malformed fields give -9999.9 instead of an exception. The sign has to be taken from the
    // text, because "-0" as a number does not compare below zero. The last row is a finite number,
    // but converting hours to degrees multiplies it by 15, which overflows to infinity and is
    // refused too.
    struct { const char *a, *b, *c; int degrees; double value; } parsed[] = {
        {"-05", "23", "27.6", 1, -5.391}, {"5", "34", "31.92", 0, 83.633}, {"-0", "30", "0", 1, -0.5},
        {"+12", "00", "36", 1, 12.01}, {"5x", "0", "0", 1, -9999.9}, {"5", "", "0", 1, -9999.9},
        {" 5", "0", "0", 1, -9999.9}, {"nan", "0", "0", 1, -9999.9}, {"5", "inf", "0", 0, -9999.9},
        {"5", "0", "-infinity", 1, -9999.9}, {"1e308", "0", "0", 0, -9999.9},
    };
    for (const auto& p : parsed) EXPECT_NEAR(m.parse_sexagesimal(p.a, p.b, p.c, p.degrees), p.value, 1e-9) << p.a;
    EXPECT_DOUBLE_EQ(m.sexagesimal_to_degrees("-0", "30", "0", 1), -0.5);
    EXPECT_NEAR(m.sexagesimal_to_degrees("-5", "23", "27.6", 1), -5.391, 1e-9);
    EXPECT_NEAR(m.sexagesimal_to_degrees("5", "34", "31.92", 0), 83.633, 1e-9);
    // Unlike parse_sexagesimal, this function reports bad text by throwing, so its callers need a
    // handler rather than a test for a special value.
    EXPECT_THROW(m.sexagesimal_to_degrees("5x", "0", "0", 1), boost::bad_lexical_cast);
    EXPECT_DOUBLE_EQ(m.parse_sexagesimal_integers("-0", "30", "0", 1), -0.5);
    EXPECT_NEAR(m.parse_sexagesimal_integers("-5", "23", "27.6", 1), -5.391, 1e-9);
    EXPECT_NEAR(m.parse_sexagesimal_integers("5", "34", "31.92", 0), 83.633, 1e-9);
    // An unknown unit gives 0 here, which cannot be told from a real angle of zero.
    EXPECT_EQ(m.parse_sexagesimal_integers("5", "34", "31.92", 3), 0);
    EXPECT_THROW(m.parse_sexagesimal_integers("x", "0", "0", 1), std::invalid_argument);
    for (const char* bad : {"nan", "inf", "-inf", "1e400"}) {
        // lexical_cast itself accepts "nan" and "inf" as doubles, so a separate check for finite
        // values is needed to refuse them.
        EXPECT_THROW(m.sexagesimal_to_degrees("5", "0", bad, 1), boost::bad_lexical_cast) << bad;
        EXPECT_THROW(m.sexagesimal_to_degrees(bad, "0", "0", 0), boost::bad_lexical_cast) << bad;
        // The exception type is left open for these texts; what matters is that no number is
        // returned.
        EXPECT_ANY_THROW(m.parse_sexagesimal_integers("5", "0", bad, 1)) << bad;
    }

    // What the padded form prints reads back to within the printed hundredth of a second.
    for (double v : {-89.999, -45.123456, -0.01, 0.0, 7.5, 41.269056, 89.9999}) {
        // The value -0.01 prints as "-00 00 36.00", so the sign must survive both printing and
        // reading when the degree field is zero. The tolerance is half of the last printed digit.
        const std::string t = text(m.format_sexagesimal_padded(v, 1, false));
        const auto s1 = t.find(' '), s2 = t.find(' ', s1 + 1);
        const double back = m.parse_sexagesimal(t.substr(0, s1), t.substr(s1 + 1, s2 - s1 - 1), t.substr(s2 + 1), 1);
        EXPECT_NEAR(back, v, 0.005 / 3600) << t;
    }
}

// M42 (J2000 83.818667, -5.389667) on the night in progress, against astropy (no refraction,
// crossings of -0.5667 degrees, transit at the highest altitude): after local midnight in a
// zone far from UT, the rise is the evening's and the set the coming dawn's, not the next
// night's; in the afternoon all three are the coming night's.
TEST(MathsEvents, RiseTransitAndSetOfTheLocalNight) {
    Maths_Orv m;
    struct Case {
        const char* where;
        double latitude, longitude, zone, dst, now, rise, transit, set;
    };
    const Case cases[] = {
        {"Adelaide 02:49", -34.9285, 138.6007, 9.5, 1, 2461403.179861111, 2461402.8175033918, 2461403.079180315,
         2461403.340856823},
        {"Mumbai 01:30", 19.076, 72.8777, 5.5, 0, 2461403.3333333335, 2461403.0154216588, 2461403.2612457965,
         2461403.507069478},
        {"Mumbai 14:30", 19.076, 72.8777, 5.5, 0, 2461403.875, 2461404.0126912985, 2461404.258515395,
         2461404.5043390337},
        {"Greenwich 23:30", 51.4769, -0.0005, 0, 0, 2461403.4791666665, 2461403.2300604954, 2461403.4631321467,
         2461403.6962035038},
    };
    for (const Case& c : cases) {
        double ra = 83.818667, dec = -5.389667;
        // The coordinates are changed in place, so each case starts from fresh J2000 values. About
        // 27 years of precession move this object's transit by more than a minute, far outside the
        // ten seconds allowed below.
        m.j2000_to_date_at(c.now, ra, dec);
        const Sky_EventTimes e = m.night_events_at(c.now, c.latitude, c.longitude, ra, dec, c.zone, c.dst);
        // The local date and time back to a UT Julian day.
        auto ut = [&](const Sky_DateTime& t) {
            // Removing the zone and the saving gives UT. For Adelaide that is 10.5 / 24, or 0.4375
            // of a day.
            return m.julian_day(t.year, t.month, t.day + (t.hour + (t.minute + t.second / 60.0) / 60.0) / 24.0) -
                   (c.zone + c.dst) / 24.0;
        };
        EXPECT_NEAR(ut(e.rise), c.rise, 10.0 / 86400) << c.where << " rise";
        EXPECT_NEAR(ut(e.transit), c.transit, 10.0 / 86400) << c.where << " transit";
        EXPECT_NEAR(ut(e.set), c.set, 10.0 / 86400) << c.where << " set";
    }

    // The texts of the Adelaide case; the countdown to the same set.
    double ra = 83.818667, dec = -5.389667;
    m.j2000_to_date_at(cases[0].now, ra, dec);
    const auto t = m.night_rise_transit_set_text_at(cases[0].now, -34.9285, 138.6007, ra, dec, 9.5, 1);
    EXPECT_EQ(t.rise_text, "18:07");
    EXPECT_EQ(t.transit_text, "00:24");
    // The reference set falls at 06:40:50 local time, so the text cuts the seconds instead of
    // rounding to the nearest minute.
    EXPECT_EQ(t.set_text, "06:40");
    EXPECT_EQ(t.second_countdown, "Sets in: 03h 51m");
    EXPECT_TRUE(t.west);

    // Objects that never cross the horizon keep their words.
    const auto circumpolar = m.night_rise_transit_set_text_at(cases[0].now, -34.9285, 138.6007, 40, -85, 9.5, 1);
    // At this latitude a declination of -85 never sinks below about 30 degrees, so there is no
    // rise or set, but a transit time in the five characters of HH:MM still exists.
    EXPECT_EQ(circumpolar.rise_text, "Circumpolar");
    EXPECT_EQ(circumpolar.transit_text.size(), 5u);
    // Declination 80 culminates about 25 degrees below this southern horizon.
    const auto never = m.night_rise_transit_set_text_at(cases[0].now, -34.9285, 138.6007, 40, 80, 9.5, 1);
    EXPECT_EQ(never.set_text, "Never Rises");
}

TEST(MathsEvents, CircumpolarNeverRisingAndCountdowns) {
    Maths_Orv m;
    const Sky_DateTime now{2025, 3, 20, 21, 30, 0};
    // The Julian day and the local date and time are passed separately and must describe the same
    // instant. Here zone and saving are zero, so 21:30 is simply 21.5 / 24 of the day.
    const double jd_now = m.julian_day(2025, 3, 20.0 + (21.5 / 24));
    const double lon = 8.0;
    // Used as a right ascension, this puts the target on the meridian at that instant; the cases
    // below shift it to place the transit before or after now.
    const double lst_deg = m.wrap_into_range((m.greenwich_sidereal_time_jd(jd_now) + lon / 15) * 15, 360);

    auto circ = m.rise_transit_set_text_at(jd_now, now, 50, lon, 40, 89, 0, 0);
    EXPECT_EQ(circ.rise_text, "Circumpolar");
    EXPECT_EQ(circ.set_text, "Circumpolar");
    EXPECT_TRUE(circ.circumpolar);
    EXPECT_EQ(circ.transit_text.size(), 5u);
    // Searching backwards from position 0 and finding 0 means that the text starts with the
    // prefix.
    EXPECT_EQ(circ.second_countdown.rfind("Transits in: ", 0), 0u);

    auto never = m.rise_transit_set_text_at(jd_now, now, 50, lon, 40, -80, 0, 0);
    EXPECT_EQ(never.rise_text, "Never Rises");
    EXPECT_EQ(never.transit_text, "Never Rises");
    EXPECT_EQ(never.set_text, "Never Rises");
    EXPECT_FALSE(never.circumpolar);
    EXPECT_FALSE(never.transit_countdown.empty());

    // On the meridian now: transiting.
    auto on = m.rise_transit_set_text_at(jd_now, now, 50, lon, lst_deg, 20, 0, 0);
    EXPECT_EQ(on.transit_countdown, "Transiting Now");
    EXPECT_EQ(on.hours_to_transit, 0);
    EXPECT_EQ(on.minutes_to_transit, 0);

    // Due on the meridian ten seconds from now, twenty seconds into the minute.
    const Sky_DateTime later{2025, 3, 20, 21, 30, 20};
    const double jd_later = jd_now + 20.0 / 86400;
    const double lst_later = m.wrap_into_range((m.greenwich_sidereal_time_jd(jd_later) + lon / 15) * 15, 360);
    // Ten clock seconds are about 10.03 sidereal seconds, or 0.0418 degrees. The transit is then
    // at 21:30:30, within the current minute, so it reads as happening now.
    auto due = m.rise_transit_set_text_at(jd_later, later, 50, lon, lst_later + 10.0 / 3600 / 0.9972695663 * 15, 20, 0, 0);
    EXPECT_EQ(due.transit_countdown, "Transiting Now");
    EXPECT_EQ(due.transit_text, "21:30");

    // Twelve sidereal hours from the meridian: the transit is 11h 58m of clock time away.
    auto opposite = m.rise_transit_set_text_at(jd_now, now, 50, lon, m.wrap_into_range(lst_deg + 180, 360), 20, 0, 0);
    // Twelve sidereal hours times 0.99727 are 11.967 clock hours.
    EXPECT_EQ(opposite.transit_countdown, "Transits in: 11h 58m");

    // Transited six minutes ago: counts to tomorrow's transit.
    auto past = m.rise_transit_set_text_at(jd_now, now, 50, lon, m.wrap_into_range(lst_deg - 1.5, 360), 20, 0, 0);
    // The 1.5 degrees are six minutes, and the next transit follows the last by 23h 56m, which
    // leaves about 23h 50m; either side of that minute is accepted.
    EXPECT_EQ(past.hours_to_transit, 23);
    EXPECT_GE(past.minutes_to_transit, 49);
    EXPECT_LE(past.minutes_to_transit, 50);
    EXPECT_TRUE(past.west);
    EXPECT_EQ(past.second_countdown.rfind("Sets in: ", 0), 0u);
}

TEST(MathsEvents, TwilightStates) {
    Maths_Orv m;
    struct { double alt, az; const char* expected; } cases[] = {
        {-18.0, 90, "Sun position: -18 degrees ( Night Time )"},
        {-18.04, 90, "Sun position: -18 degrees ( Night Time )"},
        {-17.96, 90, "Sun position: -18 degrees ( Night Time )"},
        {-17.94, 90, "Sun position: -17.9 degrees ( Astronomical Twilight )"},
        {-12.3, 90, "Sun position: -12.3 degrees ( Astronomical Twilight )"},
        {-12.0, 90, "Sun position: -12 degrees ( Astronomical Twilight )"},
        {-6.0, 90, "Sun position: -6 degrees ( Nautical Twilight )"},
        {-1.0, 90, "Sun position: -1 degrees ( Civil Twilight )"},
        {-0.5, 90, "Sun position: -0.5 degrees ( Sunrise )"},
        {-0.5, 270, "Sun position: -0.5 degrees ( Sunset )"},
        {0.1, 90, "Sun position: 0.1 degrees ( Day Time )"},
        {10, 180, "Sun position: 10 degrees ( Day Time )"},
    };
    // The altitude is rounded to one decimal before the state is chosen, so number and words
    // agree: -17.96 counts as -18 and is night, -17.94 as -17.9 and is twilight. A limit belongs
    // to the darker state. Near the horizon the azimuth separates sunrise in the east from sunset
    // in the west.
    for (const auto& c : cases) EXPECT_EQ(m.twilight_state_for(c.alt, c.az), c.expected) << c.alt;
    // NaN fails every comparison with a limit, and the expected answer for it is the daytime text.
    EXPECT_NE(m.twilight_state_for(NAN, 0).find("( Day Time )"), std::string::npos);
}

TEST(MathsEvents, SunSlewWarning) {
    Maths_Orv m;
    const std::string within = "WARNING: This slew will take you within 30 degrees of the Sun.\n\nEnsure that all "
                               "safety precautions are taken.\n\nClick 'YES' to slew the mount.";
    const std::string above = "WARNING: The Sun is above the horizon.\n\nEnsure that all safety precautions are "
                              "taken.\n\nClick 'YES' to slew the mount.";
    std::string t = "untouched";
    // The arguments are the Sun's position and altitude, then the target. With the Sun down there
    // is no warning even for a target at its very place, and the caller's text must stay as it
    // was.
    EXPECT_FALSE(m.sun_slew_warning_for(100, 10, -0.9, 100, 10, t));
    EXPECT_EQ(t, "untouched");
    EXPECT_TRUE(m.sun_slew_warning_for(100, 10, 20, 200, 10, t));
    EXPECT_EQ(t, above);
    // The centre below the horizon with the upper limb still in sight.
    for (double alt : {-0.1, -0.5, -0.8}) {
        // Clearing the text first proves that each call writes it. The limit lies between -0.8 and
        // -0.9 degrees.
        t.clear();
        EXPECT_TRUE(m.sun_slew_warning_for(100, 10, alt, 200, 10, t)) << alt;
        EXPECT_EQ(t, above);
    }
    // Nearness is the true angle on the sky, not a difference in coordinates. Across the pole, 100
    // and 280 degrees at declination 85 are 10 degrees apart. When both conditions hold, the
    // message about the 30 degrees replaces the one about the horizon.
    struct { double sun_ra, sun_dec, ra, dec; bool near; } cases[] = {
        {110, 20, 120, 30, true},
        {355, 0, 5, 0, true},      // 10 degrees across RA 0h/24h
        {5, 10, 354, 5, true},
        {100, 85, 280, 85, true},  // near the pole the RA difference means little
        {100, 0, 131, 0, false},
        {355, 0, 30, 0, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m.sun_slew_warning_for(c.sun_ra, c.sun_dec, 30, c.ra, c.dec, t));
        EXPECT_EQ(t, c.near ? within : above) << c.sun_ra << " -> " << c.ra;
    }
    // The real Sun at Greenwich on 2024-06-21 12:00 UT, and a target 10 degrees from it.
    const double jd = m.julian_day(2024, 6, 21.5);
    double sun_ra = 0, sun_dec = 0;
    m.body_position_at("Sun", jd, sun_ra, sun_dec);
    EXPECT_TRUE(m.sun_slew_warning_at(jd, sun_ra + 10, sun_dec, 51.4769, -0.0005, t));
    EXPECT_EQ(t, within);
    t = "untouched";
    // Half a day later the Sun is about 15 degrees below the Greenwich horizon, so the same slew
    // passes without a warning.
    EXPECT_FALSE(m.sun_slew_warning_at(jd + 0.5, sun_ra + 10, sun_dec, 51.4769, -0.0005, t));  // midnight
    EXPECT_EQ(t, "untouched");
}

TEST(MathsEvents, SunAndMoonRiseAndSetTexts) {
    Maths_Orv m;
    const double tromso_lat = 69.6492, tromso_lon = 18.9553;
    const Sky_DateTime midsummer{2026, 6, 21, 12, 0, 0};
    const double jd_summer = m.julian_day(2026, 6, 21.5) - 2.0 / 24;  // local noon at UT+1 with 1 h saving
    auto day = m.body_rise_transit_set_text_at("Sun", jd_summer, midsummer, tromso_lat, tromso_lon, 1, 1);
    EXPECT_EQ(day.rise_text, "Circumpolar");
    EXPECT_EQ(day.set_text, "Circumpolar");
    EXPECT_TRUE(day.circumpolar);
    // Transit at 10:46 UT is 12:46 on a clock two hours ahead; comparing four characters accepts
    // any minute from 12:40 to 12:49.
    EXPECT_EQ(day.transit_text.substr(0, 4), "12:4");  // 10:46 UT at 19 degrees east
    EXPECT_EQ(day.second_countdown.rfind("Transits in: ", 0), 0u);
    const Sky_DateTime midwinter{2026, 12, 21, 12, 0, 0};
    auto night = m.body_rise_transit_set_text_at("Sun", m.julian_day(2026, 12, 21.5) - 1.0 / 24, midwinter,
                                                 tromso_lat, tromso_lon, 1, 0);
    EXPECT_EQ(night.rise_text, "Never Rises");
    EXPECT_EQ(night.set_text, "Never Rises");
    EXPECT_EQ(night.second_countdown, "Never Rises");

    // An ordinary day at Greenwich (astropy: the upper limb at 06:02:30-06:03 and 18:12:30-18:13).
    const Sky_DateTime morning{2026, 3, 20, 9, 0, 0};
    auto london = m.body_rise_transit_set_text_at("Sun", m.julian_day(2026, 3, 20.375), morning, 51.4769, -0.0005, 0, 0);
    EXPECT_EQ(london.rise_text, "06:02");
    EXPECT_EQ(london.transit_text, "12:07");
    EXPECT_EQ(london.set_text, "18:13");
    // The countdown is measured from the local time passed in: 12:07 less 09:00.
    EXPECT_EQ(london.transit_countdown, "Transits in: 03h 07m");
    EXPECT_EQ(london.second_countdown, "Sets in: 09h 13m");

    // Once a month the Moon rises late one evening and next just after midnight two days on:
    // the day between has no rising, shown as "--:--", and a setting.
    int days_without = 0;
    for (int d = 1; d <= 30; ++d) {
        const Sky_DateTime noon{2026, 4, d, 12, 0, 0};
        const double jd = m.julian_day(2026, 4, d + 0.5) - 1.0 / 24;
        const Sky_EventTimes e = m.body_rise_transit_set_times_at("Moon", jd, 51.4769, -0.0005, 0, 1, noon);
        // A year of zero marks an event that does not happen on the local date. Callers must test
        // it before using the other fields.
        if (e.rise.year != 0) {
            EXPECT_EQ(e.rise.day, d);
            continue;
        }
        ++days_without;
        const Sky_DateTime before{2026, 4, d - 1, 12, 0, 0}, after{2026, 4, d + 1, 12, 0, 0};
        // Moonrise comes later each day, by roughly 50 minutes on average. A day without one must
        // therefore lie between a rise late the evening before and one shortly after midnight the
        // day after.
        EXPECT_GE(m.body_rise_transit_set_times_at("Moon", jd - 1, 51.4769, -0.0005, 0, 1, before).rise.hour, 22);
        EXPECT_LE(m.body_rise_transit_set_times_at("Moon", jd + 1, 51.4769, -0.0005, 0, 1, after).rise.hour, 1);
        const auto texts = m.body_rise_transit_set_text_at("Moon", jd, noon, 51.4769, -0.0005, 0, 1);
        EXPECT_EQ(texts.rise_text, "--:--");
        EXPECT_EQ(texts.set_text.size(), 5u);
        EXPECT_NE(texts.set_text, "--:--");
        EXPECT_EQ(texts.second_countdown.rfind("Sets in: ", 0), 0u);
    }
    // The skipped rise comes once in a lunation of about 29.5 days, and these thirty dates contain
    // exactly one.
    EXPECT_EQ(days_without, 1);

    const Sky_EventTimes unknown = m.body_rise_transit_set_times_at("Earth", jd_summer, 50, 8, 1, 0, midsummer);
    // An unknown body throws nothing: a NaN cosine and empty times are the signal.
    EXPECT_TRUE(std::isnan(unknown.horizon_cosine));
    EXPECT_EQ(unknown.rise, Sky_DateTime{});
}

TEST(MathsEvents, MoonTexts) {
    Maths_Orv m;
    const double jd = m.julian_day(2024, 1, 18.0);  // first quarter on the 18th
    EXPECT_EQ(m.moon_phase_text_at(jd, 50, 8, 5), "");
    const std::string phase = m.moon_phase_text_at(jd, 50, 8, 6);
    EXPECT_NE(phase.find("% ( Waxing )"), std::string::npos) << phase;
    // stod reads the leading number and stops at the percent sign, so the text has to begin with
    // the illuminated percentage.
    EXPECT_NEAR(std::stod(phase), 50, 10);
    EXPECT_NE(m.moon_phase_text_at(m.julian_day(2024, 2, 2.0), 50, 8, 6).find("Waning"), std::string::npos);
    const std::string pos = m.moon_phase_text_at(jd, 50, 8, 7);
    EXPECT_NE(pos.find(" Degrees ( "), std::string::npos) << pos;
    EXPECT_NE(pos.find(" Altitude: "), std::string::npos) << pos;
}

TEST(MathsNova, BodiesAndPrecession) {
    Maths_Orv m;
    double ra = 0, dec = 0;
    for (const char* name : {"Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"}) {
        // No instant is passed, so only ranges can be checked, with right ascension below 360 and
        // not equal to it.
        m.body_position(name, ra, dec);
        EXPECT_GE(ra, 0) << name;
        EXPECT_LT(ra, 360) << name;
        EXPECT_LE(std::fabs(dec), 90) << name;
    }
    EXPECT_EQ(m.body_magnitude("Sun"), -9999);
    EXPECT_EQ(m.body_magnitude("Moon"), -9999);
    EXPECT_LT(m.body_magnitude("Venus"), -3);
    // Names must match exactly, including capitals. For an unknown one the position call sets both
    // outputs to -9999, while the magnitude call throws; the Sun and Moon, by contrast, are known
    // but give a magnitude of -9999.
    for (const char* name : {"mars", "Earth"}) {
        m.body_position(name, ra, dec);
        EXPECT_EQ(ra, -9999);
        EXPECT_EQ(dec, -9999);
        EXPECT_THROW(m.body_magnitude(name), std::runtime_error);
    }
    Maths_Nova nova;
    EXPECT_LE(std::fabs(nova.lunar_illuminated_fraction(0) - nova.lunar_illuminated_fraction(1)), 0.15);
    ra = 83.633;
    dec = 22.0145;
    m.j2000_to_jnow(ra, dec);
    EXPECT_GT(ra, 83.633);  // precession moves RA east here
    m.jnow_to_j2000(ra, dec);
    EXPECT_NEAR(ra, 83.633, 1e-6);
    EXPECT_NEAR(dec, 22.0145, 1e-6);
}

TEST(MathsOptics, FiguresAndFieldOfView) {
    Maths_Orv m;
    // The first argument selects the figure. For an aperture of 100 these are 116 / 100, 138 / 100
    // and 2.7 + 5 log10(100); the focal length plays no part in them.
    EXPECT_NEAR(m.optics_value(0, 1000, 100, 1, 1), 1.16, 1e-12);
    EXPECT_NEAR(m.optics_value(1, 1000, 100, 1, 1), 1.38, 1e-12);
    EXPECT_NEAR(m.optics_value(2, 1000, 100, 1, 1), 12.7, 1e-12);
    EXPECT_EQ(m.optics_value(3, 1000, 100, 1, 1), 0);
    // Figure 4 is 1000 / 200 and ignores the factor of 2, figure 5 is the focal length times both
    // factors, and figure 6 divides that product by the aperture.
    EXPECT_DOUBLE_EQ(m.optics_value(4, 1000, 200, 2, 1), 5);
    EXPECT_DOUBLE_EQ(m.optics_value(5, 1000, 200, 2, 1), 2000);
    EXPECT_DOUBLE_EQ(m.optics_value(6, 1000, 200, 2, 1), 10);
    // Two zero factors together mean that none is applied, but a single zero is multiplied in and
    // gives 0.
    EXPECT_DOUBLE_EQ(m.optics_value(5, 1000, 200, 0, 0), 1000);
    EXPECT_DOUBLE_EQ(m.optics_value(5, 1000, 200, 2, 0), 0);
    EXPECT_EQ(m.optics_value(-1, 1000, 200, 2, 1), 0);
    EXPECT_EQ(m.optics_value(7, 1000, 200, 2, 1), 0);
    // A zero aperture is not intercepted; the floating-point division gives infinity, which
    // callers must expect.
    EXPECT_TRUE(std::isinf(m.optics_value(0, 1000, 0, 1, 1)));
    // A thousand pixels of 3.76 micrometres span 3.76 mm, and over a focal length of 500 mm that
    // is 0.00752 radians, or 0.4309 degrees.
    EXPECT_NEAR(m.field_of_view_degrees(1000, 500, 3.76), 0.4309, 1e-4);
    EXPECT_DOUBLE_EQ(m.field_of_view_area(0.5, 0.25), 0.125);
}
