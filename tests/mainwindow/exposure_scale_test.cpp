/*
 * Checks how a camera's exposure limits become a list of slider ranges, what limits a chosen entry
 * stands for, and where the slider goes when the range changes. The setup call builds the entries
 * and picks the starting one, the lookup turns an entry's text back into limits, and the fitting
 * call brings the current value inside them. List and lookup are tied by the entry text alone, so
 * a changed wording must change in both.
 */
#include "mainwindow/exposure_scale.h"

#include <gtest/gtest.h>

using namespace Orvantel;

namespace {
constexpr int64_t us_per_ms = 1000;   // a driver counting microseconds
// Turns a count of milliseconds into driver units: 60000 * ms is 60000000, one minute.
constexpr int64_t ms = us_per_ms;
using Entries = std::vector<std::string>;
const Entries ms_ranges = {"Range: 1 to 100 ms", "Range: 1 to 500 ms", "Range: 1 to 1000 ms"};
const Entries to_five_minutes = {"Range: 1 to 30 sec", "Range: 30 to 60 sec", "Range: 1 to 2 Minutes",
                                 "Range: 2 to 5 Minutes"};
// Keeps the parts in the order given, which matters because the lists are compared element by
// element.
Entries join(std::initializer_list<Entries> parts)
{
    Entries all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

TEST(Exposure_Scale, TheLadderFollowsTheCamerasRange)
{
    struct Case {
        const char* what;
        int64_t minimum, maximum;
        Entries entries;   // as offered, "Text Entry Mode" included
        // Index into entries: the 1 to 1000 ms range is at 3 when Microseconds leads the list and
        // at 2 when it doesn't, so a new leading entry shifts this number too.
        int selected;
        int64_t lower, upper;
        bool long_exposures;
    };
    const Entries minutes_to_20 = {"Range: 5 to 10 Minutes", "Range: 10 to 20 Minutes"};
    const Entries minutes_to_120 = {"Range: 5 to 10 Minutes",  "Range: 10 to 20 Minutes", "Range: 20 to 30 Minutes",
                                    "Range: 30 to 40 Minutes", "Range: 40 to 50 Minutes", "Range: 50 to 60 Minutes",
                                    "Range: 60 to 120 Minutes"};
    // The minimum shapes the head of the list and the maximum its tail. A minimum of 32 us adds
    // Microseconds; a maximum of 60 s gets the single 1s to Max entry, while 180 s gets the steps
    // to 5 minutes. Steps run until one covers the maximum: 1000 s is 16 min 40 s, so the last is
    // 10 to 20 Minutes.
    for (const Case& c : {
             Case{"32 us to 60 s", 32, 60000 * ms,
                  join({{"Microseconds"}, ms_ranges, {"Range: 1s to Max", "Text Entry Mode"}}), 3, 1 * ms, 1000 * ms,
                  true},
             Case{"1000 s", 1 * ms, 1000000 * ms, join({ms_ranges, to_five_minutes, minutes_to_20, {"Text Entry Mode"}}),
                  2, 1 * ms, 1000 * ms, true},
             Case{"exactly 1000 ms", 32, 1000 * ms, join({{"Microseconds"}, ms_ranges, {"Text Entry Mode"}}), 3, 1 * ms,
                  1000 * ms, false},
             Case{"1 to 999 ms", 1 * ms, 999 * ms, {"Milliseconds", "Text Entry Mode"}, 0, 1 * ms, 999 * ms, false},
             Case{"90 minutes", 1 * ms, 5400000 * ms,
                  join({ms_ranges, to_five_minutes, minutes_to_120, {"Text Entry Mode"}}), 2, 1 * ms, 1000 * ms, true},
             Case{"3 hours", 1 * ms, 10800000 * ms,
                  join({ms_ranges, to_five_minutes, minutes_to_120, {"Greater than 120 Minutes", "Text Entry Mode"}}), 2,
                  1 * ms, 1000 * ms, true},
             Case{"exactly 180 s", 1 * ms, 180000 * ms, join({ms_ranges, to_five_minutes, {"Text Entry Mode"}}), 2, 1 * ms,
                  1000 * ms, true},
             Case{"minimum above 1 ms", 5 * ms, 500 * ms, {"Milliseconds", "Text Entry Mode"}, 0, 5 * ms, 500 * ms, false},
         }) {
        // The maximum is passed before the minimum, and both are plain integers, so swapping them
        // would still compile.
        const Exposure_Row_Setup s = setup_exposure_row(10 * ms, c.maximum, c.minimum, us_per_ms, true);
        EXPECT_EQ(s.scale.entries, c.entries) << c.what;
        EXPECT_EQ(s.scale.selected, c.selected) << c.what;
        EXPECT_EQ(s.scale.lower, c.lower) << c.what;
        EXPECT_EQ(s.scale.upper, c.upper) << c.what;
        EXPECT_EQ(s.long_exposures, c.long_exposures) << c.what;
        EXPECT_TRUE(s.exposure_typed) << c.what;
        EXPECT_EQ(s.field_text, "10 ms") << c.what;
    }
}

TEST(Exposure_Scale, ACameraWithoutGranularityOffersOnlyItsNativeRange)
{
    // A webcam with a power-of-two exposure ladder in its own steps.
    const Exposure_Row_Setup s = setup_exposure_row(-6, -1, -13, 1, false);
    // The driver's own steps, negative here, pass through unscaled, and no Text Entry Mode is
    // offered.
    EXPECT_EQ(s.scale.entries, Entries{"Native"});
    EXPECT_EQ(s.scale.selected, 0);
    EXPECT_EQ(s.scale.lower, -13);
    EXPECT_EQ(s.scale.upper, -1);
    EXPECT_FALSE(s.exposure_typed);
    EXPECT_FALSE(s.long_exposures);
    EXPECT_EQ(native_exposure_text(15.625, " ms"), "15.625 ms");
    EXPECT_EQ(native_exposure_text(2.5, " ms"), "2.5 ms");
    EXPECT_EQ(native_exposure_text(1000.0, " ms"), "1000 ms");   // the zeros before the point stay
    // The point goes too once no digits are left after it.
    EXPECT_EQ(strip_trailing_zeros("3.000"), "3");
}

TEST(Exposure_Scale, ChoosingAScaleSetsTheSliderRange)
{
    const int64_t camera_min = 32, camera_max = 10000 * ms;   // a camera that stops at 10 s
    struct Case {
        const char* choice;
        int64_t minimum, maximum;
        Exposure_Scale_Range::Text text;
    };
    // The upper end is the smaller of the entry's and the camera's: 1 to 500 ms keeps its 500 ms,
    // while 1 to 30 sec ends at 10 s. For Microseconds the lower end is the camera's own 32 us.
    for (const Case& c : {
             Case{"Microseconds", 32, 1 * ms, Exposure_Scale_Range::microseconds},
             Case{"Milliseconds", 1 * ms, camera_max, Exposure_Scale_Range::milliseconds},
             Case{"Range: 1 to 500 ms", 1 * ms, 500 * ms, Exposure_Scale_Range::milliseconds},
             Case{"Range: 1s to Max", 1000 * ms, camera_max, Exposure_Scale_Range::milliseconds},
             Case{"Range: 1 to 30 sec", 1000 * ms, camera_max, Exposure_Scale_Range::duration},   // capped at 10 s
             Case{"Range: 60 to 120 Minutes", 3600000 * ms, camera_max, Exposure_Scale_Range::duration},
             Case{"Greater than 120 Minutes", 7200000 * ms, camera_max, Exposure_Scale_Range::duration},
         }) {
        const auto r = exposure_scale_range(c.choice, camera_min, camera_max, us_per_ms);
        // Ends the test on an empty result, since the lines below dereference it.
        ASSERT_TRUE(r) << c.choice;
        EXPECT_EQ(r->minimum, c.minimum) << c.choice;
        EXPECT_EQ(r->maximum, c.maximum) << c.choice;
        EXPECT_EQ(r->text, c.text) << c.choice;
    }
    EXPECT_FALSE(exposure_scale_range("Text Entry Mode", camera_min, camera_max, us_per_ms));
    EXPECT_FALSE(exposure_scale_range("Native", camera_min, camera_max, us_per_ms));
    // The lookup is case-sensitive: a lower-case r finds no range.
    EXPECT_FALSE(exposure_scale_range("range: 1 to 30 sec", camera_min, camera_max, us_per_ms));
}

TEST(Exposure_Scale, TheSliderMovesOnlyWhenOutsideTheNewRange)
{
    const Exposure_Scale_Range ms_range{1 * ms, 100 * ms, Exposure_Scale_Range::milliseconds};
    const Exposure_Scale_Range us_range{32, 1 * ms, Exposure_Scale_Range::microseconds};
    const Exposure_Scale_Range two_hours_up{7200000 * ms, 20000000 * ms, Exposure_Scale_Range::duration};
    struct Case {
        Exposure_Scale_Range range;
        int64_t value;
        bool moved;
        int64_t to;
        const char* text;
    };
    // A value at the upper limit counts as a move, although it stays 100 ms, and so brings its
    // text with it; the unmoved value has an empty text. The wording follows the range's kind: 1
    // ms reads as 1000 us on the microsecond scale.
    for (const Case& c : {
             Case{ms_range, 50 * ms, false, 50 * ms, ""},
             Case{ms_range, 500 * ms, true, 100 * ms, "100 ms"},
             Case{ms_range, 100 * ms, true, 100 * ms, "100 ms"},
             Case{ms_range, 10, true, 1 * ms, "1 ms"},
             Case{us_range, 20 * ms, true, 1 * ms, "1000 us"},
             Case{us_range, 0, true, 32, "32 us"},
             Case{two_hours_up, 30 * ms, true, 7200000 * ms, "2h 0m 0s"},
         }) {
        const Exposure_Slider_Move m = fit_slider_to_scale(c.range, c.value, us_per_ms);
        EXPECT_EQ(m.moved, c.moved) << c.value;
        EXPECT_EQ(m.value, c.to) << c.value;
        EXPECT_EQ(m.text, c.text) << c.value;
    }
}
