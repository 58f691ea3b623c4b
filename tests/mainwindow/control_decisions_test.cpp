// The control handlers' window-free decisions.
#include "mainwindow/control_decisions.h"
#include "camera/debayer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvantel;

// The largest origin is sensor size minus region size: 1920 - 640 = 1280 and 1080 - 480 = 600, so
// 1300,700 becomes 1280,600. A region larger than the sensor makes that limit negative (1920 -
// 4000), and zero has to win then.
TEST(Roi_Convention, OriginStaysInsideTheSensorWithOneZeroBasedRule)
{
    struct Case {
        Roi_Origin in;
        int w, h, sensor_w, sensor_h;
        Roi_Origin out;
    } cases[] = {
        {{0, 0}, 640, 480, 1920, 1080, {0, 0}},             // drawn at the left edge stays 0
        {{-5, -5}, 640, 480, 1920, 1080, {0, 0}},           // nudged past the left and top edges
        {{1280, 600}, 640, 480, 1920, 1080, {1280, 600}},   // exactly at W-w and H-h
        {{1300, 700}, 640, 480, 1920, 1080, {1280, 600}},   // beyond the sensor edge
        {{50, 50}, 1920, 1080, 1920, 1080, {0, 0}},         // full frame: no room to move
        {{50, 50}, 4000, 3000, 1920, 1080, {0, 0}},         // larger than the sensor
    };
    for (const auto& c : cases)
        EXPECT_EQ(clamp_roi_origin(c.in, c.w, c.h, c.sensor_w, c.sensor_h), c.out)
            << c.in.x << "," << c.in.y << " " << c.w << "x" << c.h;
}

// A region keeps its place on the sensor through a change of binning or size: its centre is
// scaled with the binned maximum, and only a region that no longer fits is pushed in.
TEST(Roi_Convention, AnOriginKeepsItsPlaceThroughBinningAndSizeChanges)
{
    struct Case {
        const char* what;
        Roi_Origin in;
        // Width and height, then the binned maximum of each. From 1x1 to 2x2 the centre 640 + 320
        // = 960 of 1920 becomes 480 of 960; less half the new width, 160, that gives 320. Near the
        // corner the centre 1520 less 640 gives 880, which is clamped to 1920 - 1280 = 640.
        Roi_Geometry from, to;
        Roi_Origin out;
    } cases[] = {
        {"centred, 1x1 to 2x2", {640, 300}, {640, 480, 1920, 1080}, {320, 240, 960, 540}, {320, 150}},
        {"centred, 2x2 to 1x1", {320, 150}, {320, 240, 960, 540}, {640, 480, 1920, 1080}, {640, 300}},
        {"centred, larger size", {640, 300}, {640, 480, 1920, 1080}, {800, 600, 1920, 1080}, {560, 240}},
        {"off centre, 1x1 to 3x3", {100, 60}, {300, 300, 1920, 1080}, {100, 100, 640, 360}, {33, 20}},
        {"near the corner, larger size", {1200, 500}, {640, 480, 1920, 1080}, {1280, 720, 1920, 1080}, {640, 360}},
        {"the whole sensor", {0, 0}, {640, 480, 1920, 1080}, {1920, 1080, 1920, 1080}, {0, 0}},
        {"no geometry before: only clamped", {1500, 900}, {}, {640, 480, 1920, 1080}, {1280, 600}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(carry_roi_origin(c.in, c.from, c.to), c.out) << c.what;
}

TEST(Roi_Convention, ShiftArrowsMoveByFiveAndOtherKeysDoNothing)
{
    // 314 and 316 change x, 315 and 317 change y. The function gets no region or sensor size, so
    // keeping to the far edges is left to clamp_roi_origin().
    EXPECT_EQ(nudge_roi_origin({100, 40}, 314), (Roi_Origin{95, 40}));
    EXPECT_EQ(nudge_roi_origin({100, 40}, 315), (Roi_Origin{100, 35}));
    EXPECT_EQ(nudge_roi_origin({100, 40}, 316), (Roi_Origin{105, 40}));
    EXPECT_EQ(nudge_roi_origin({100, 40}, 317), (Roi_Origin{100, 45}));
    // No value, rather than the same origin back, lets a caller tell a key that is not for the
    // region from a move.
    EXPECT_FALSE(nudge_roi_origin({100, 40}, 'A').has_value());
    EXPECT_FALSE(nudge_roi_origin({100, 40}, 306).has_value()) << "Shift itself";
    // Shown values count from 1 while origins count from 0, so a shown number must not be used as
    // an origin unchanged.
    EXPECT_EQ(roi_display_value(95), 96);
}

TEST(Debayer_Choices, EveryAlgorithmEntryNamesAKernelTheEngineHas)
{
    // A kernel that does not exist would leave the frame un-demosaiced: run each code on a
    // tiny RGGB frame and check it wrote colour.
    const std::vector<uint8_t> raw = {200, 10, 200, 10, 10, 50, 10, 50, 200, 10, 200, 10, 10, 50, 10, 50};
    // Simply adding the entry to 1024 would put -1 and 4 outside the range checked below, at 1023
    // and 1028.
    for (int entry : {-1, 0, 1, 2, 3, 4}) {
        const int code = debayer_algorithm_code(entry);
        ASSERT_GE(code, 1024);
        ASSERT_LE(code, 1027);
        std::vector<uint8_t> rgb(raw.size() * 3, 0);
        Debayer().debayer_8(raw.data(), rgb.data(), 0, 1, code, 4, 4);
        bool written = false;
        for (uint8_t v : rgb)
            written |= v != 0;
        EXPECT_TRUE(written) << "entry " << entry << " code " << code;
    }
    EXPECT_EQ(debayer_algorithm_code(0), 1024);
    EXPECT_EQ(debayer_algorithm_code(3), 1027);
    EXPECT_EQ(debayer_algorithm_code(-1), 1027) << "no selection";

    // The default "Debayer: Full" selects HQ linear, the edge-aware kernel.
    const Debayer_Mode full = debayer_mode_for(0);
    // default_algorithm is an entry in the list, not an engine code, so it has to pass through
    // debayer_algorithm_code() before a kernel can be chosen.
    EXPECT_EQ(debayer_algorithm_code(full.default_algorithm), 1026);
    EXPECT_EQ(full.output_state, 2);
    EXPECT_TRUE(full.debayer_active);
    const Debayer_Mode none = debayer_mode_for(1);
    // The output states do not follow the mode numbers: modes 0, 1 and 2 give states 2, 0 and 1.
    EXPECT_EQ(none.output_state, 0);
    EXPECT_FALSE(none.algorithm_enabled);
    EXPECT_STREQ(none.output_text, "RAW Output");
    const Debayer_Mode preview = debayer_mode_for(2);
    EXPECT_EQ(preview.output_state, 1);
    EXPECT_FALSE(preview.debayer_active);
    EXPECT_EQ(preview.default_algorithm, 0);
}

TEST(Debayer_Choices, PatternAndFlipCodes)
{
    EXPECT_EQ(bayer_pattern_for(0), 0);
    EXPECT_EQ(bayer_pattern_for(2), 2);
    // A pattern number too high and one below zero both end at 3.
    EXPECT_EQ(bayer_pattern_for(7), 3);
    EXPECT_EQ(bayer_pattern_for(-1), 3);
    // The two flags act as bits: 1 for the first, 2 for the second, 3 for both.
    EXPECT_EQ(flip_mode_for(false, false), 0);
    EXPECT_EQ(flip_mode_for(true, false), 1);
    EXPECT_EQ(flip_mode_for(false, true), 2);
    EXPECT_EQ(flip_mode_for(true, true), 3);
}

TEST(Thermal_Choices, EachChoiceRemembersOnlyItsOwnState)
{
    EXPECT_EQ(thermal_choice_for(12059)->remembered, Thermal_Memory::none);
    EXPECT_EQ(thermal_choice_for(12072)->remembered, Thermal_Memory::fan);
    EXPECT_EQ(thermal_choice_for(12073)->remembered, Thermal_Memory::dew_heater);
    // The cooler state choice is the cooler's, never the fan's.
    EXPECT_EQ(thermal_choice_for(12074)->remembered, Thermal_Memory::cooler);
    EXPECT_EQ(thermal_choice_for(12074)->common_id, Control_Id(24));
    // An id without a thermal choice gives an empty optional, so a caller has to test the result
    // before using -> on it.
    EXPECT_FALSE(thermal_choice_for(12071).has_value());
}

TEST(Thermal_Choices, CoolerStatusTemperatureAndInterval)
{
    EXPECT_EQ(cooler_status_view(2).text, "COOLING");
    EXPECT_EQ(cooler_status_view(3).selection, 0);
    EXPECT_TRUE(cooler_status_view(4).disable_choice);
    EXPECT_FALSE(cooler_status_view(1).disable_choice);
    EXPECT_EQ(cooler_status_view(7).text, "< ERROR >");
    EXPECT_EQ(cooler_status_view(7).selection, -1);
    EXPECT_EQ(sensor_temperature_text(-9999.0), "< Waiting >");
    // One decimal rounds this to the same -9999.0, so the waiting state has to be decided on the
    // number, not on its text.
    EXPECT_EQ(sensor_temperature_text(-9998.96), "-9999.0 \u2103") << "only exactly -9999 waits";
    EXPECT_EQ(sensor_temperature_text(-15.04), "-15.0 \u2103");
    const int expected[] = {1000, 5000, 10000, 30000, 30000};
    for (int entry = 0; entry < 5; ++entry)
        EXPECT_EQ(cooler_update_interval_ms(entry), expected[entry]);
    EXPECT_EQ(adc_bits_for(0), 12);
    EXPECT_EQ(adc_bits_for(1), 14);
    EXPECT_EQ(adc_bits_for(2), 16);
}

TEST(Preview_Transform, RowsRangesAndCoefficient)
{
    EXPECT_FALSE(transform_rows_for(-1).has_value());
    EXPECT_TRUE(transform_rows_for(2)->stretch);
    EXPECT_FALSE(transform_rows_for(2)->coefficient);
    EXPECT_TRUE(transform_rows_for(4)->coefficient);
    EXPECT_TRUE(transform_rows_for(6)->strength_gamma);
    // Entry 0 is a valid choice with no rows, unlike -1 above, which gives no value at all.
    const Transform_Rows none = *transform_rows_for(0);
    EXPECT_FALSE(none.coefficient || none.stretch || none.strength_gamma);

    EXPECT_EQ(stretch_range(true), (Slider_Setting{10000, 100000, 10000}));
    EXPECT_EQ(stretch_range(false), (Slider_Setting{0, 10000, 0}));
    // One scale for the black point: the extended range is 0.1 .. 0.5, the normal 0 .. 0.1.
    const Slider_Setting wide = black_point_range(true);
    // Both ranges go through one conversion and meet at 0.1: the wide one starts where the normal
    // one ends.
    EXPECT_DOUBLE_EQ(black_point_from_slider(wide.minimum), 0.1);
    EXPECT_DOUBLE_EQ(black_point_from_slider(wide.maximum), 0.5);
    EXPECT_DOUBLE_EQ(black_point_from_slider(black_point_range(false).maximum), 0.1);

    // The coefficient is read from the entry's text; text that is not a number, such as x, falls
    // back to 1.
    EXPECT_EQ(transform_coefficient_for(0, "Not Active"), 1);
    EXPECT_EQ(transform_coefficient_for(3, "16"), 16);
    EXPECT_EQ(transform_coefficient_for(3, "x"), 1);
}
