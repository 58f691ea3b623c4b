/*
 * Checks typed exposures from text to decision: reading a text into driver units, judging the
 * number against the camera's limits and the 150 s mark, and wording the field, the question and
 * the range box. The functions take the number of driver units per millisecond, and several
 * expectations are repeated for drivers that count microseconds (1000) and milliseconds (1). The
 * tests share no changing state and can run in any order.
 */
#include "mainwindow/exposure_entry.h"

#include <gtest/gtest.h>

using namespace Orvantel;

namespace {
constexpr int64_t us_per_ms = 1000;
std::string expected_range_box(const char* minimum, const char* maximum)
{
    return std::string("The exposure value entered is outside the range supported by the connected camera.\n\n"
                       "Minimum Exposure: ") +
           minimum + "\nMaximum Exposure: " + maximum +
           "\n\nPlease enter a valid exposure within the range specified above.";
}
} // namespace

TEST(Typed_Exposure, RangeAndLongExposureQuestion)
{
    const int64_t lo = 32, hi = 2000000000;   // 32 us to 33 min 20 s
    struct Case {
        int64_t value;
        Typed_Exposure result;
    };
    // Both limits belong to the range, and refusal wins over the question: hi + 1 is far beyond
    // 150 s, yet it is refused, not asked about.
    for (const Case& c : {
             Case{31, Typed_Exposure::refuse},
             Case{lo, Typed_Exposure::apply},
             Case{150000000, Typed_Exposure::apply},        // exactly 150 s asks nothing
             Case{150001000, Typed_Exposure::ask_first},    // 150.001 s asks
             Case{hi, Typed_Exposure::ask_first},
             Case{hi + 1, Typed_Exposure::refuse},
             Case{-5, Typed_Exposure::refuse},
         })
        EXPECT_EQ(check_typed_exposure(c.value, lo, hi, us_per_ms), c.result) << c.value;
    // A driver counting milliseconds: 150 s is 150000 of its units.
    EXPECT_EQ(check_typed_exposure(150000, 1, 3600000, 1), Typed_Exposure::apply);
    EXPECT_EQ(check_typed_exposure(150001, 1, 3600000, 1), Typed_Exposure::ask_first);

    // The text has whole seconds only: 150001000 us is 2 min 30 s and 1 ms, and the odd
    // millisecond that triggered the question is left out.
    EXPECT_EQ(exposure_question_text(150001000, us_per_ms),
              "Exposure is: 2m 30s\n\nDo you want to apply this exposure?");
}

TEST(Typed_Exposure, TheRangeBoxNamesTheCamerasLimits)
{
    EXPECT_EQ(exposure_range_message(32, 2000000000, us_per_ms), expected_range_box("32 us", "33m 20s"));
    // Limits are cut to whole units, and 1000 still reads in the smaller unit: 1500 us gives 1 ms,
    // 1000000 us gives 1000 ms, and one unit more gives 1 s.
    EXPECT_EQ(exposure_range_message(1500, 1000000, us_per_ms), expected_range_box("1 ms", "1000 ms"));
    EXPECT_EQ(exposure_range_message(1000, 1000001, us_per_ms), expected_range_box("1000 us", "1 s"));
    // Millisecond units: the same limits read the same way.
    EXPECT_EQ(exposure_range_message(1, 2000000, 1), expected_range_box("1000 us", "33m 20s"));
}

TEST(Typed_Exposure, TheFieldShowsTheCurrentExposure)
{
    EXPECT_EQ(exposure_field_text(90000 * us_per_ms, us_per_ms, true), "1m 30s");
    EXPECT_EQ(exposure_field_text(90000 * us_per_ms, us_per_ms, false), "90000 ms");
    EXPECT_EQ(exposure_field_text(500, us_per_ms, false), "0 ms");
}

TEST(Typed_Exposure, TextsReadInEitherUnitScale)
{
    struct Case {
        const char* text;
        std::optional<int64_t> microsecond_units, millisecond_units;
    };
    const std::optional<int64_t> none;
    for (const Case& c : {
             Case{"500us", 500, 0},
             Case{"250US", 250, 0},
             Case{"15ms", 15000, 15},
             Case{"15MS", 15000, 15},
             Case{"0.5ms", 500, 0},
             Case{"2m", 120000000, 120000},
             Case{"1m30s", 90000000, 90000},
             Case{"2M30S", 150000000, 150000},
             Case{"45s", 45000000, 45000},
             Case{"1.5s", 1500000, 1500},
             Case{" 20 ms", 20000, 20},
             Case{"abc", none, none},
             Case{"15", none, none},      // no unit
             Case{"", none, none},
             Case{"ms", none, none},       // a unit without a number
             Case{"xms", none, none},
             Case{"1mxs", none, none},     // unreadable seconds
             Case{"1e300s", none, none},   // beyond any exposure
         }) {
        // Optionals compare by presence as well as value, so an accepted 500us that comes to 0
        // whole milliseconds differs from a rejected text.
        EXPECT_EQ(parse_exposure_text(c.text, 1000), c.microsecond_units) << c.text;
        EXPECT_EQ(parse_exposure_text(c.text, 1), c.millisecond_units) << c.text;
    }
}
