/*
 * Checks the arithmetic and decision rules behind the controls by calling them as plain functions,
 * so no window is built here. Most tests run a table of cases through one function and add the
 * input to the failure text, which tells the rows apart. The slider and region checks share one
 * theme: values are divided, truncated toward zero and held at the 32-bit limits. The message box
 * test goes one step further and takes a style through a request and back again.
 */
#include "app/widgets/control_math.h"
#include "equipment/filter_names_panel.h"
#include "app/widgets/message_box.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace Orvantel::Controls;

TEST(Slider64, ScalingTruncatesTowardZero)
{
    // Division drops the fraction on both sides of zero: -1999 / 1000 gives -1, where rounding
    // down would give -2, and 999 and -999 both land on 0.
    struct Case {
        int64_t value;
        int32_t divisor;
        int32_t position;
    } cases[] = {
        {1234567, 1000, 1234}, {-1999, 1000, -1}, {999, 1000, 0}, {-999, 1000, 0}, {5, 1, 5}, {105, 10, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(slider64_position(c.value, c.divisor), c.position) << c.value;
    // The way back only multiplies, so the dropped part is gone: 1234567 becomes position 1234 and
    // returns as 1234000.
    EXPECT_EQ(slider64_value(1234, 1000), 1234000);
    EXPECT_EQ(slider64_value(-1, 1000), -1000);
}

TEST(Slider64, OutOfRangeQuotientsClampAndBadScalesCountAsOne)
{
    // 2^40 does not fit a 32-bit position. A plain narrowing would keep the low 32 bits, which are
    // all zero here, and throw the thumb to 0.
    EXPECT_EQ(slider64_position(int64_t(1) << 40, 1), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(slider64_position(-(int64_t(1) << 40), 1), std::numeric_limits<int32_t>::min());
    // The second argument marks the unscaled state and overrides the scale. Zero and negative
    // scales also give 1, so a division by the result stays defined.
    EXPECT_EQ(slider64_divisor(1000, false), 1000);
    EXPECT_EQ(slider64_divisor(1000, true), 1);
    EXPECT_EQ(slider64_divisor(0, false), 1);
    EXPECT_EQ(slider64_divisor(-10, false), 1);
}

TEST(Slider64, RangeSwitchesToUnscaledWhenTheScaleIsNotBelowTheMaximum)
{
    // With scale 1000 a maximum of 500 would truncate to 0 and leave a single position, so the
    // range stays in raw units.
    const auto small = slider64_range(0, 500, 1000);
    EXPECT_TRUE(small.unscaled);
    EXPECT_EQ(small.minimum, 0);
    EXPECT_EQ(small.maximum, 500);

    const auto large = slider64_range(0, 2000000, 1000);
    EXPECT_FALSE(large.unscaled);
    EXPECT_EQ(large.maximum, 2000);

    EXPECT_TRUE(slider64_range(0, 1000, 1000).unscaled);   // equal: not smaller
    // 10 is below the maximum of 100000, so the minimum is scaled too: -5000 / 10 = -500.
    EXPECT_EQ(slider64_range(-5000, 100000, 10).minimum, -500);
}

TEST(TextField, RestoreRuleOnFocusLoss)
{
    // Typed and left without Enter (also typed into a field cleared by a click): the value in
    // force comes back.
    EXPECT_EQ(text_field_after_focus_loss("30", "25"), std::optional<std::string>("25"));
    EXPECT_EQ(text_field_after_focus_loss("", "25"), std::optional<std::string>("25"));
    // The owner applied the typed value after Enter and wrote it back: the field keeps it.
    EXPECT_EQ(text_field_after_focus_loss("30", "30"), std::nullopt);
    // No value means "leave the text alone". Whole strings are compared, so a unit suffix needs no
    // parsing.
    EXPECT_EQ(text_field_after_focus_loss("20 ms", "20 ms"), std::nullopt);
    EXPECT_EQ(text_field_after_focus_loss("", ""), std::nullopt);
}

TEST(PreviewRegion, OriginIsTheSmallerCornerInImagePixels)
{
    // Both drags span one box from opposite corners. At zoom 0.5, x is 100 / 0.5 = 200, y is 50 /
    // 0.5 = 100, and each side is 200 / 0.5 = 400.
    const Region forward = region_from_drag(100, 50, 300, 250, 0.5);
    const Region backward = region_from_drag(300, 250, 100, 50, 0.5);
    for (const Region& r : {forward, backward}) {
        EXPECT_EQ(r.x, 200);
        EXPECT_EQ(r.y, 100);
        EXPECT_EQ(r.width, 400);
        EXPECT_EQ(r.height, 400);
    }
    // Each axis picks its smaller end on its own: x from 10 / 2 = 5, y from 30 / 2 = 15, with
    // sizes 30 / 2 = 15 and 60 / 2 = 30.
    const Region mixed = region_from_drag(10, 90, 40, 30, 2.0);   // right and up
    EXPECT_EQ(mixed.x, 5);
    EXPECT_EQ(mixed.y, 15);
    EXPECT_EQ(mixed.width, 15);
    EXPECT_EQ(mixed.height, 30);
    EXPECT_EQ(region_from_drag(3, 3, 8, 8, 3.0).width, 1);   // truncate(8/3 - 3/3) = truncate(1.67)
}

// A zoom of 0 (the scale slider at its start), or one that is no number, draws no region, and
// no corner far outside the canvas wraps round.
TEST(PreviewRegion, AZoomThatIsNoPositiveNumberGivesAnEmptyRegion)
{
    // NaN compares false with every number, so a test written as zoom <= 0 would let it through.
    for (const double zoom : {0.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const Region r = region_from_drag(10, 10, 200, 150, zoom);
        EXPECT_EQ(r.width, 0) << zoom;
        EXPECT_EQ(r.height, 0) << zoom;
    }
    // The left corner divided by 0.01 is about -2.1e11. It is held at -2147483647, one above the
    // smallest int32_t, a value that can still be negated.
    const Region huge = region_from_drag(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(),
                                         10, 0.01);
    EXPECT_EQ(huge.width, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(huge.x, -std::numeric_limits<int32_t>::max());
}

TEST(PreviewRegion, OnlyThePartOnTheSensorIsOffered)
{
    struct Case {
        Region drawn;
        std::optional<Region> offered;
    };
    // Row two keeps 100 - 30 = 70 columns and 50 - 10 = 40 rows; row three keeps 640 - 600 = 40
    // and 480 - 400 = 80. The last row ends exactly at 0, so it touches the sensor without
    // covering a pixel.
    const Case cases[] = {
        {{10, 20, 100, 50}, Region{10, 20, 100, 50}},   // inside
        {{-30, -10, 100, 50}, Region{0, 0, 70, 40}},    // over the top-left edge
        {{600, 400, 100, 200}, Region{600, 400, 40, 80}},   // over the bottom-right edge
        {{700, 10, 50, 50}, std::nullopt},              // beside the sensor
        {{-100, 10, 100, 50}, std::nullopt},            // ends where the sensor starts
        {{10, 10, 0, 50}, std::nullopt},                // no width
        {{-2147483647, -2147483647, 2147483647, 2147483647}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = region_on_sensor(c.drawn, 640, 480);
        // This must be an ASSERT: on a mismatch the expected region may be empty, and the lines
        // below dereference it.
        ASSERT_EQ(got.has_value(), c.offered.has_value()) << c.drawn.x << "," << c.drawn.y;
        if (got) {
            EXPECT_EQ(got->x, c.offered->x);
            EXPECT_EQ(got->y, c.offered->y);
            EXPECT_EQ(got->width, c.offered->width);
            EXPECT_EQ(got->height, c.offered->height);
        }
    }
    EXPECT_EQ(region_on_sensor({0, 0, 10, 10}, 0, 0), std::nullopt) << "no sensor size known";
}

TEST(PreviewRegion, PhysicalPixelsAndPanDivisor)
{
    EXPECT_EQ(to_physical(10, 1.5), 15);
    EXPECT_EQ(to_physical(11, 1.5), 16);   // 16.5 truncated
    EXPECT_EQ(to_physical(7, 1.0), 7);
    // Indices 0 to 3 have divisors of their own; 7 and -1 lie outside and get 5.0, the same as
    // index 1.
    const double divisors[] = {1.0, 5.0, 15.0, 25.0};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(pan_divisor(i), divisors[i]);
    EXPECT_DOUBLE_EQ(pan_divisor(7), 5.0);
    EXPECT_DOUBLE_EQ(pan_divisor(-1), 5.0);
}

TEST(MessageStyles, CheckBoxLabelsButtonsAndTextEntry)
{
    const std::string again = "Don't show again";
    // The numbers 42 and -1 are no known styles and expect the layout of style 1.
    struct Case {
        int style;
        std::string check;
        bool entry;
        unsigned buttons;
    } cases[] = {
        {0, "", false, button_ok},
        {1, again, false, button_ok},
        {2, "Don't show again (until restart)", false, button_ok},
        {3, again, false, button_ok | button_cancel},
        {4, again, false, button_yes | button_no},
        {5, "", false, button_yes | button_no},
        {6, "", true, button_ok},
        {7, "", false, button_auto | button_colour | button_mono},
        {42, again, false, button_ok},
        {-1, again, false, button_ok},
    };
    for (const auto& c : cases) {
        const auto layout = message_style_layout(c.style);
        EXPECT_EQ(layout.check_label, c.check) << c.style;
        EXPECT_EQ(layout.text_entry, c.entry) << c.style;
        EXPECT_EQ(layout.buttons, c.buttons) << c.style;
        // The request a style makes leads the dialog back to a style with the same layout.
        const int back = QZ_MessageBox::style_for_request(QZ_MessageBox::request_for_style(c.style, "t", "m", nullptr));
        const auto again_layout = message_style_layout(back);
        EXPECT_EQ(again_layout.check_label, c.check) << c.style;
        EXPECT_EQ(again_layout.buttons, c.buttons) << c.style;
    }
}

TEST(FilterNames, ExposureRatioParsingRefusesWhatWouldBreakTheExposure)
{
    EXPECT_DOUBLE_EQ(parse_exposure_ratio("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(parse_exposure_ratio("2"), 2.0);
    EXPECT_DOUBLE_EQ(parse_exposure_ratio(".25"), 0.25);
    // The whole string has to be a number. A parser that stops at the first bad character would
    // read 1.2.3 as 1.2 and 1-2 as 1.
    for (const char* bad : {"", "-", ".", "0", "0.0", "-1.5", "1.2.3", "1-2", "abc"})
        EXPECT_THROW(parse_exposure_ratio(bad), std::runtime_error) << bad;
}

TEST(FilterNames, RatioTextAndWrapWidth)
{
    // "%g" alone prints 1.0 as "1", so the exact value 1 gets a text of its own. 1.0000001 misses
    // that case and is rounded to six significant digits.
    EXPECT_EQ(exposure_ratio_text(1.0), "1.0");
    EXPECT_EQ(exposure_ratio_text(0.5), "0.5");
    EXPECT_EQ(exposure_ratio_text(1.5), "1.5");
    EXPECT_EQ(exposure_ratio_text(1.0000001), "1");   // not exactly 1: "%g"
    // An addition of 4 falls back to the 350 of addition 0.
    const int widths[] = {350, 450, 470, 500, 350};
    for (int addition = 0; addition < 5; ++addition)
        EXPECT_EQ(filter_names_wrap_width(addition), widths[addition]) << addition;
}
