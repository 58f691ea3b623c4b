/*
 * Checks the functions that turn settings, slider values and menu ids into exposures, labels,
 * field texts and refusal messages. Each test passes literal arguments and compares the result
 * with a value worked out by hand, so a change in wording, spacing or rounding shows up here. No
 * window or camera is created and the tests share no changing state, so they can run in any order.
 */
#include "mainwindow/window_options.h"

#include <gtest/gtest.h>

using namespace Orvantel;

namespace {

constexpr int32_t us_per_ms = 1000;
constexpr int64_t ms(int64_t v) { return v * us_per_ms; }

} // namespace

TEST(Filter_Ratio, ExposureIsClampedToTheCameraRangeAndTheExposureMode)
{
    // Slider and expected values are in microseconds. Traced: 600 ms x 2.0 is 1200 ms, capped at
    // 1000; 1500 ms x 0.5 is 750 ms, raised to 1000; 10,000 us x 0.001 is 10 us, raised to the
    // minimum of 32.
    struct Case {
        const char* what;
        int64_t slider;
        double ratio;
        bool long_mode;
        int64_t expected;
        const char* clamp_line;   // the explaining log line, or null
    } cases[] = {
        {"short mode caps at 1000 ms", ms(600), 2.0, false, ms(1000), "short exposure mode"},
        {"long mode floors at 1000 ms", ms(1500), 0.5, true, ms(1000), "long exposure mode"},
        {"below the camera minimum", ms(10), 0.001, false, 32, "below the camera minimum"},
        {"inside every limit", ms(200), 1.5, false, ms(300), nullptr},
        {"long mode above the floor", ms(4000), 0.5, true, ms(2000), nullptr},
        // 3000 s in microseconds needs more than 32 bits: no wrap to a negative exposure.
        {"a long exposure beyond 32 bits", ms(3'000'000), 1.0, true, ms(3'000'000), nullptr},
    };
    for (const Case& c : cases) {
        const Ratio_Exposure r = ratio_exposure_value(c.slider, c.ratio, 32, ms(3'600'000), c.long_mode, us_per_ms);
        EXPECT_EQ(r.value, c.expected) << c.what;
        // Fatal on purpose: back() and front() below are undefined on an empty log.
        ASSERT_FALSE(r.log.empty()) << c.what;
        // rfind with position 0 can match only at the start, so this is a prefix test. The BASE
        // line has to come last in the log.
        EXPECT_EQ(r.log.back().rfind("[MAIN] Filter wheel: BASE = ", 0), 0u) << c.what;
        // A clamp adds exactly one line, placed before the BASE line; an unclamped exposure logs
        // the BASE line alone.
        if (c.clamp_line) {
            ASSERT_EQ(r.log.size(), 2u) << c.what;
            EXPECT_NE(r.log.front().find(c.clamp_line), std::string::npos) << r.log.front();
        } else {
            EXPECT_EQ(r.log.size(), 1u) << c.what;
        }
    }
    // The camera maximum wins before the mode's limits are applied.
    EXPECT_EQ(ratio_exposure_value(ms(5000), 10.0, 32, ms(20000), true, us_per_ms).value, ms(20000));
}

TEST(Filter_Ratio, SubMillisecondExposuresAreLoggedAsBelow1000Nanoseconds)
{
    const Ratio_Exposure r = ratio_exposure_value(500, 1.0, 1, ms(1000), false, us_per_ms);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back(), "[MAIN] Filter wheel: BASE =  < 1000 ns / NEW =  < 1000 ns / OFFSET = 1");
    EXPECT_EQ(exposure_ms_text(ms(1500), us_per_ms), "1500 ms");
    EXPECT_EQ(exposure_ms_text(7, 0), "7 ms") << "a driver reporting no units is taken as 1 per ms";
}

TEST(Filter_Ratio, MenuLabelsCarryRatioAndCurrentMarkOnlyWhenAsked)
{
    // Positions are passed from 0 and shown from 1. The ratio of 1.5 is given but left out,
    // because its flag is false.
    EXPECT_EQ(filter_menu_label(0, "Red", 1.5, false, false), "Position: 1 : Red");
    EXPECT_EQ(filter_menu_label(2, "Ha", 4.0, true, true), "Position: 3 : Ha ( Ratio: 4.00 ) - Current");
}

// A menu as wide as its longest item: a name past the limit is cut at a whole character (of
// one to four bytes) and ends in an ellipsis; one at the limit is kept whole.
TEST(Filter_Ratio, MenuLabelsShortenAVeryLongNameAtAWholeCharacter)
{
    const std::string ellipsis = "\u2026";
    const struct {
        const char* character;
    } characters[] = {{"a"}, {"\u00e9"}, {"\u20ac"}, {"\U0001F52D"}};
    for (const auto& c : characters) {
        SCOPED_TRACE(c.character);
        std::string at_limit, long_name;
        // The limit counts characters, not bytes: with the four-byte character this string takes
        // four times filter_menu_name_chars bytes.
        for (size_t i = 0; i < filter_menu_name_chars; ++i)
            at_limit += c.character;
        // 300 has to stay above filter_menu_name_chars, or nothing would be cut and the ellipsis
        // expected below would be missing.
        for (int i = 0; i < 300; ++i)
            long_name += c.character;
        EXPECT_EQ(filter_menu_label(0, at_limit, 1.0, false, false), "Position: 1 : " + at_limit);
        EXPECT_EQ(filter_menu_label(0, long_name, 2.0, true, true),
                  "Position: 1 : " + at_limit + ellipsis + " ( Ratio: 2.00 ) - Current");
    }
}

TEST(Dslr_Lists, ShutterEntriesGiveTheirLeadingWholeSeconds)
{
    // Reading stops at the first character that is not a digit, so "1/100" gives 1 and "2.5" gives
    // 2. A leading space is skipped, and a number too large for an int gives 0 instead of a
    // wrapped value. Only the first pair names its type; the bare braces after it convert to that
    // type.
    for (auto [text, seconds] : {std::pair{"30", 30}, {"1/100", 1}, {"2.5", 2}, {" 15", 15}, {"Bulb", 0}, {"", 0},
                                 {"99999999999999", 0}})
        EXPECT_EQ(leading_whole_number(text), seconds) << text;
}

TEST(Profile_Buttons, RefusalsFollowCameraKindThenCalibration)
{
    const std::string native = "Profiles are not currently implemented for non-native cameras.";
    const std::string dslr = "Profiles are not currently implemented for DSLR cameras.";
    const std::string calibration = "You must disable calibration before using this function..";
    // These three buttons share one rule: the camera kind is looked at first, then the last
    // argument, where 8 counts as calibration and 6 does not.
    for (int button : {12034, 12036, 12037}) {
        EXPECT_EQ(profile_refusal(Ids::engine_framework, button, 6), native);
        EXPECT_EQ(profile_refusal(Ids::engine_dslr, button, 6), dslr);
        EXPECT_EQ(profile_refusal(Ids::engine_dslr, button, 8), dslr) << "the camera kind is told first";
        EXPECT_EQ(profile_refusal(Ids::engine_zwo, button, 8), calibration);
        EXPECT_EQ(profile_refusal(Ids::engine_zwo, button, 6), "");
    }
    // "Manage" stays open for DSLR and device-framework cameras, but not during calibration.
    EXPECT_EQ(profile_refusal(Ids::engine_dslr, 12035, 6), "");
    EXPECT_EQ(profile_refusal(Ids::engine_framework, 12035, 6), "");
    // The camera kind does not matter for this button, so the same camera that is refused as
    // non-native above gets the calibration text here.
    EXPECT_EQ(profile_refusal(Ids::engine_framework, 12035, 10), calibration);
}

TEST(View_Options, FontSizeItemsAndIndicesMatchBothWays)
{
    // The index is the distance from item 10013, so 10016 gives 3. An id outside the group, such
    // as 10099, falls back to 0.
    EXPECT_EQ(font_size_index(10013), 0);
    EXPECT_EQ(font_size_index(10014), 1);
    EXPECT_EQ(font_size_index(10016), 3);
    EXPECT_EQ(font_size_index(10099), 0);
    // Guards the two mappings against drifting apart: an index turned into a menu item must come
    // back unchanged.
    for (int index = 0; index <= 3; ++index)
        EXPECT_EQ(font_size_index(font_size_menu_item(index)), index);
    EXPECT_EQ(font_size_menu_item(7), 10013) << "an out-of-range stored index shows the default";
    EXPECT_STREQ(font_size_name(2), "Large");
    EXPECT_STREQ(font_size_name(-1), "Small");
}

TEST(View_Options, ControlFieldsInNativeAndPercentageUnits)
{
    EXPECT_EQ(control_field_text(false, true, 0, 400, 100), "100");
    // The percentage is the position within the range, not a share of the maximum: 0 in -100..100
    // is 100 of 200 steps, hence 50 % on the next line.
    EXPECT_EQ(control_field_text(true, true, 0, 400, 100), "25 %");
    EXPECT_EQ(control_field_text(true, true, -100, 100, 0), "50 %");
    EXPECT_EQ(control_field_text(true, false, 0, 400, 100), "") << "a control the camera lacks";
    EXPECT_EQ(control_field_text(true, true, 5, 5, 5), "-") << "an empty range has no percentage";
}

TEST(Snapshot_Output, FormatAndExtensionFromTheSnapshotSettings)
{
    EXPECT_EQ(snapshot_output(3, 1), (std::pair<int32_t, std::string>{3, ".tiff"}));
    // For format 4 the second number selects the spelling of the extension; for format 3 the same
    // 1 still gives .tiff.
    EXPECT_EQ(snapshot_output(4, 0), (std::pair<int32_t, std::string>{4, ".fits"}));
    EXPECT_EQ(snapshot_output(4, 1), (std::pair<int32_t, std::string>{4, ".fit"}));
    EXPECT_EQ(snapshot_output(4, 7), (std::pair<int32_t, std::string>{4, ".fts"}));
    // The returned format can differ from the one passed in: 0 comes back as 5, with .png.
    EXPECT_EQ(snapshot_output(0, 1), (std::pair<int32_t, std::string>{5, ".png"}));
}

TEST(Profile_Exposure, FieldTextDropsTrailingZerosAndPoint)
{
    EXPECT_EQ(exposure_field_text(12.5, "ms"), "12.5ms");
    EXPECT_EQ(exposure_field_text(3.0, "s"), "3s");
    EXPECT_EQ(exposure_field_text(0.125, "ms"), "0.125ms");
    // Zeros are dropped only after the decimal point; stripping them further would turn 100 into
    // 1.
    EXPECT_EQ(exposure_field_text(100.0, "us"), "100us");
}
