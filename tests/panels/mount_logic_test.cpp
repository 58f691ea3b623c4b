// The mount panel's window-free decisions: flip advice, sync offsets, target ranges, the
// solver's exposure check, pier-side changes, the refresh intervals and the clock line.
#include "devices/slew_checks.h"
#include "panels/mount_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Orvantel_Panels;

TEST(Mount_Logic, FlipAdviceTable)
{
    struct Case {
        bool transited;
        int hours, minutes;
        bool east;
        const char* notice;
        bool enabled;
    };
    const Case cases[] = {
        {false, 0, 10, true, "*** Meridian flip due soon ***", false},   // 10 min before transit
        {false, 0, 14, true, "*** Meridian flip due soon ***", false},
        {false, 0, 15, true, "", false},
        {false, 1, 0, true, "", false},                                  // 1 h before
        {false, 0, 10, false, "Mount is already west of the meridian.", false},
        {false, 1, 0, false, "Mount is already west of the meridian.", false},
        {true, 0, 0, true, "*** Meridian flip overdue ***", true},       // after transit, east
        {true, 0, 0, false, "", false},                                  // after transit, west
    };
    for (const Case& c : cases) {
        const Flip_Advice advice = meridian_flip_advice(c.transited, c.hours, c.minutes, c.east);
        EXPECT_EQ(advice.notice, c.notice) << c.transited << " " << c.hours << ":" << c.minutes << " " << c.east;
        EXPECT_EQ(advice.flip_enabled, c.enabled) << c.transited << " " << c.hours << ":" << c.minutes;
    }
}

TEST(Mount_Logic, SyncOffsetIsThePlainDifferenceTheShortWayRound)
{
    struct Case {
        double target_ra, target_dec, mount_ra, mount_dec, ra, dec;
    };
    const Case cases[] = {
        {101.0, 60.0, 100.0, 60.0, 1.0, 0.0},      // 1 degree of RA east at Dec 60
        {0.5, 60.0, 359.5, 60.0, 1.0, 0.0},        // across 0h: +1 degree, not -359
        {359.5, 0.0, 0.5, 0.0, -1.0, 0.0},         // the other way
        {190.0, 10.0, 10.0, 9.0, 180.0, 1.0},      // exactly opposite: +180
        {100.0, 45.5, 100.0, 45.0, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        const Sync_Offset o = sync_offset(c.target_ra, c.target_dec, c.mount_ra, c.mount_dec);
        EXPECT_NEAR(o.ra, c.ra, 1e-9) << c.target_ra << " vs " << c.mount_ra;
        EXPECT_NEAR(o.dec, c.dec, 1e-9);
        EXPECT_GT(o.ra, -180.0);
        EXPECT_LE(o.ra, 180.0);
    }
}

// What Sync measures, the mount clients take off the next target on the same side of the
// meridian: a GOTO to the synced star sends the mount back to where it stood, at every
// declination and across 0h.
TEST(Mount_Logic, SyncThenGotoSendsTheMountWhereItStood)
{
    struct Case {
        double star_ra, star_dec, mount_ra, mount_dec;
    };
    const Case cases[] = {
        {101.0, 0.0, 100.0, 0.2},
        {101.0, 60.0, 100.0, 59.9},
        {250.0, -75.0, 248.5, -75.3},
        {0.2, 30.0, 359.7, 30.1},     // star past 0h, mount before it
        {359.8, -20.0, 0.3, -20.0},   // the other way
    };
    for (const Case& c : cases) {
        const Sync_Offset o = sync_offset(c.star_ra, c.star_dec, c.mount_ra, c.mount_dec);
        for (int side = 0; side < 2; ++side) {
            double ra = c.star_ra, dec = c.star_dec;
            Orvantel_Device::apply_slew_offset(side == 1, side, o.ra, o.dec, ra, dec);
            EXPECT_NEAR(ra, c.mount_ra, 1e-9) << c.star_ra << "," << c.star_dec << " side " << side;
            EXPECT_NEAR(dec, c.mount_dec, 1e-9) << c.star_ra << "," << c.star_dec << " side " << side;
        }
    }
}

TEST(Mount_Logic, TargetRangeCatchesTheParsersErrorValue)
{
    EXPECT_TRUE(target_in_range(0.0, -90.0));
    EXPECT_TRUE(target_in_range(359.999, 90.0));
    EXPECT_FALSE(target_in_range(360.0, 0.0));   // 24h
    EXPECT_FALSE(target_in_range(-9999.9, 0.0));
    EXPECT_FALSE(target_in_range(10.0, -9999.9));
    EXPECT_FALSE(target_in_range(10.0, 90.5));
    EXPECT_FALSE(target_in_range(std::numeric_limits<double>::quiet_NaN(), 0.0));
}

TEST(Mount_Logic, ExposureInMillisecondsNeverDividesByZero)
{
    EXPECT_EQ(exposure_milliseconds(20000000, 1000), 20000);    // 20 s in microseconds: asks nothing
    EXPECT_EQ(exposure_milliseconds(20001000, 1000), 20001);    // 20.001 s: above the limit
    EXPECT_EQ(exposure_milliseconds(2999, 1000), 2);            // truncated
    EXPECT_FALSE(exposure_milliseconds(5000, 0).has_value());
    EXPECT_FALSE(exposure_milliseconds(5000, -3).has_value());
    EXPECT_EQ(solver_exposure_limit_ms, 20000);
}

TEST(Mount_Logic, PierSideChangeOnlyAfterAKnownSide)
{
    Pier_Side_Watch watch;
    EXPECT_FALSE(watch.report(true));    // first report: where the telescope is
    EXPECT_FALSE(watch.report(true));
    EXPECT_TRUE(watch.report(false));    // it went across
    EXPECT_FALSE(watch.report(false));
    watch.forget();                      // a new connection
    EXPECT_FALSE(watch.report(true));
}

TEST(Mount_Logic, RefreshIntervals)
{
    EXPECT_EQ(refresh_interval_seconds(0), 60u);
    EXPECT_EQ(refresh_interval_seconds(1), 300u);
    EXPECT_EQ(refresh_interval_seconds(2), 600u);
    EXPECT_EQ(refresh_interval_seconds(3), 1800u);
    EXPECT_EQ(refresh_interval_seconds(4), 0u);
    EXPECT_EQ(refresh_interval_seconds(-1), 0u);
}

TEST(Mount_Logic, SlewStartText)
{
    EXPECT_EQ(slew_start_text({"5", "34", "31.9", "-22", "0", "52"}),
              "Slewing the telescope to: RA: 5hrs 34m 31.9s DEC: -22d 0m 52s");
}

TEST(Mount_Logic, MountClockLine)
{
    Orvantel_ADV::Maths_Orv maths;
    EXPECT_EQ(mount_clock_text(maths, "2024-03-05T21:07:09", "1"),
              "Mount time has been set to: 2024-03-05T22:07:09 ( UTC TIme: 2024-03-05T21:07:09 ) UTC Offset = 1");
    // Across midnight and a negative half-hour zone.
    EXPECT_EQ(mount_clock_text(maths, "2024-03-05T01:10:00", "-3.5"),
              "Mount time has been set to: 2024-03-04T21:40:00 ( UTC TIme: 2024-03-05T01:10:00 ) UTC Offset = -3.5");
    for (const char* bad : {"", "2024-03-05", "2024-03-05T21:07", "2024-xx-05T21:07:09", "2024-13-05T21:07:09",
                            "2024-03-05T21:07:09T1"})
        EXPECT_FALSE(mount_clock_text(maths, bad, "1").has_value()) << bad;
    EXPECT_FALSE(mount_clock_text(maths, "2024-03-05T21:07:09", "").has_value());
    EXPECT_FALSE(mount_clock_text(maths, "2024-03-05T21:07:09", "one").has_value());
}

TEST(Mount_Logic, SexagesimalParts)
{
    const auto parts = sexagesimal_parts("-12:30:05.50");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ((*parts)[0], "-12");
    EXPECT_EQ((*parts)[2], "05.50");
    EXPECT_FALSE(sexagesimal_parts("---").has_value());
    EXPECT_FALSE(sexagesimal_parts("12:30").has_value());
}
