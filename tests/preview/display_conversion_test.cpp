#include "preview/display_conversion.h"

#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "preview/image_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace Orvantel;

TEST(StretchSample, TableOfCodes)
{
    struct Case {
        double sample;
        int black, white, code, gain;
        double factor;
        int scale;
        double offset;
        int expected;
    };
    const Case cases[] = {
        {65535, 0, 65535, Stretch::linear, 1, 0.1, 5000, 0.001, 255},   // at the white point
        {100, 100, 65535, Stretch::linear, 1, 0.1, 5000, 0.001, 0},     // at the black point
        {32768, 0, 65535, Stretch::linear, 1, 0.1, 5000, 0.001, 127},
        {1000, 0, 0, Stretch::linear, 1, 0.1, 5000, 0.001, 0},          // white point 0
        {1000, 0, -5, Stretch::clipping, 1, 0.1, 5000, 0.001, 0},
        {255, 0, 65535, Stretch::clipping, 1, 0.1, 5000, 0.001, 255},   // clipping saturates at 255
        {40000, 0, 65535, Stretch::clipping, 1, 0.1, 5000, 0.001, 255},
        {254, 0, 65535, Stretch::clipping, 1, 0.1, 5000, 0.001, 254},
        {100, 0, 65535, Stretch::clipping, 2, 0.1, 5000, 0.001, 200},   // gain multiplies first
        {100, 0, 100, Stretch::hyperbolic, 1, 0.1, 1, 0.0, 224},        // asinh(1) * 100 / 100 * 255
        {50, 0, 100, Stretch::simple_hyperbolic_1, 1, 1.0, 1, 0.0, 139},
        {100, 0, 100, Stretch::simple_hyperbolic_1, 1, 0.1, 1, 0.0, 255},
        {100, 0, 100, Stretch::simple_hyperbolic_2, 1, 1.0, 1, 0.0, 255},
        {500, 0, 1000, 17, 1, 0.1, 5000, 0.001, 127},                   // unknown codes are linear
        // Degenerate levels give 0 or 255 instead of dividing by zero.
        {100, 100, 100, Stretch::linear, 1, 0.1, 5000, 0.001, 0},
        {101, 100, 100, Stretch::linear, 1, 0.1, 5000, 0.001, 255},
        {99, 100, 100, Stretch::linear, 1, 0.1, 5000, 0.001, 0},
        {5000, 100, 100, Stretch::hyperbolic, 1, 0.1, 1, 0.0, 255},
        {10, 0, 100, Stretch::simple_hyperbolic_1, 1, 0.0, 1, 0.0, 255},
        {0, 0, 100, Stretch::simple_hyperbolic_1, 1, 0.0, 1, 0.0, 0},
        {10, 0, 100, Stretch::simple_hyperbolic_2, 1, 0.0, 1, 0.0, 255},
        {0, 0, 100, Stretch::simple_hyperbolic_2, 1, 0.0, 1, 0.0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stretch_sample(c.sample, c.black, c.white, c.code, c.gain, c.factor, c.scale, c.offset), c.expected)
            << "sample " << c.sample << " code " << c.code << " black " << c.black << " white " << c.white
            << " factor " << c.factor;
}

TEST(Downsample, SizesAndNearestSamples)
{
    EXPECT_EQ(downsampled_size(1001, 2), 501);
    EXPECT_EQ(downsampled_size(751, 2), 376);
    EXPECT_EQ(downsampled_size(1000, 3), 334);
    EXPECT_EQ(downsampled_size(1001, 1), 1001);

    // Each sample holds its column; rows add 1000 per row.
    const int w = 1001, h = 751, ow = 501, oh = 376;
    std::vector<uint16_t> source(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            source[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>((x + y * 7) & 0xffff);
    std::vector<uint16_t> out(static_cast<size_t>(ow) * oh);
    downsample_frame(source.data(), out.data(), ow, oh, w, h, 1);
    const double sx = static_cast<double>(ow) / w, sy = static_cast<double>(oh) / h;
    for (int i : {0, 1, 187, 375})
        for (int j : {0, 1, 250, 500}) {
            const int x = std::min(static_cast<int>(std::round(j / sx)), w - 1);
            const int y = std::min(static_cast<int>(std::round(i / sy)), h - 1);
            EXPECT_EQ(out[static_cast<size_t>(i) * ow + j], source[static_cast<size_t>(y) * w + x]);
        }

    // Frame widths at a whole multiple of the shown width take a strided copy: every sample
    // exact above 32767 too, and an odd width (last output column on the last sample) is
    // not read past. The copy fills an exact-size vector so a sanitizer sees any overrun.
    for (const int width : {2048, 2047, 34, 17, 2}) {
        SCOPED_TRACE(width);
        const int shown = (width + 1) / 2;
        std::vector<uint16_t> row(static_cast<size_t>(width) * 2);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint16_t>(65535 - 37 * i);
        std::vector<uint16_t> even(static_cast<size_t>(shown));
        downsample_frame(row.data(), even.data(), shown, 1, width, 2, 1, false);
        const double scale = static_cast<double>(shown) / width;
        for (int j = 0; j < shown; ++j)
            ASSERT_EQ(even[j], row[std::min(static_cast<int>(std::round(j / scale)), width - 1)]) << j;
    }

    // Three channels travel together.
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t half[6] = {};
    downsample_frame(rgb, half, 2, 1, 4, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(half, half + 6), (std::vector<uint8_t>{1, 2, 3, 7, 8, 9}));
}

TEST(Saturation, ThresholdsByAdcDepth)
{
    const std::tuple<int, uint32_t, bool, uint32_t> cases[] = {
        {8, 12, false, 255},    {16, 10, false, 1023},  {16, 10, true, 65472}, {16, 11, false, 65535},
        {16, 12, false, 4095},  {16, 12, true, 65520},  {16, 13, true, 65535}, {16, 14, false, 16383},
        {16, 14, true, 65532},  {16, 16, false, 65535}, {16, 9, false, 65535},
    };
    for (auto [depth, adc, shifted, expected] : cases)
        EXPECT_EQ(saturation_threshold(depth, adc, shifted), expected) << adc << " " << shifted;
}

TEST(Saturation, MarksPixelsAtOrAboveTheLevel)
{
    const uint16_t grey[] = {4094, 4095, 65535, 0};
    std::vector<uint8_t> overlay(16, 0xee);
    mark_saturated_pixels(grey, 4, 1, 4095, 10, 20, 30, overlay.data());
    EXPECT_EQ(overlay, (std::vector<uint8_t>{0, 0, 0, 0, 10, 20, 30, 255, 10, 20, 30, 255, 0, 0, 0, 0}));
    // A colour pixel with one saturated sample is marked.
    const uint8_t colour[] = {255, 0, 0, 254, 254, 254};
    std::vector<uint8_t> marks(8, 1);
    mark_saturated_pixels(colour, 2, 3, 255, 255, 0, 0, marks.data());
    EXPECT_EQ(marks, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

namespace {
struct Conversion_Fixture : ::testing::Test {
    Lookup_Table_Storage storage;
    Capture_State state;
    Image_Transforms transforms{&storage.tables(), &state};
    std::vector<uint8_t> work;
};
} // namespace

TEST_F(Conversion_Fixture, EightBitFramesIgnoreStretchCodesBelowSix)
{
    const uint8_t grey[] = {0, 17, 200, 255};
    for (int code = 0; code <= 5; ++code) {
        state.stretch_mode = code;
        std::vector<uint8_t> out(16);
        convert_to_display(4, 1, 8, 2, 2, grey, out.data(), {100, 50}, state, transforms, work);
        EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 255, 17, 17, 17, 255, 200, 200, 200, 255, 255, 255, 255, 255}))
            << "code " << code;
    }
    state.stretch_mode = 6;
    std::vector<uint8_t> out(16);
    convert_to_display(4, 1, 8, 2, 2, grey, out.data(), {100, 50}, state, transforms, work);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[12], 255);
    EXPECT_NE(out[4], 17);
}

TEST_F(Conversion_Fixture, SixteenBitColourWithSoftwareControls)
{
    state.stretch_mode = Stretch::linear;
    const uint16_t rgb[] = {0, 1000, 2000, 500, 1500, 999};
    std::vector<uint8_t> plain(8);
    convert_to_display(2, 3, 16, 2, 1, rgb, plain.data(), {2000, 0}, state, transforms, work);
    EXPECT_EQ(plain, (std::vector<uint8_t>{0, 127, 255, 255, 63, 191, 127, 255}));

    state.sw_controls_active = true;
    state.software_gain = 1.0f;
    state.sw_gamma_curve = 4;
    state.sw_contrast_row = 256;
    state.sw_brightness_row = 266;
    const auto& t = storage.tables();
    std::vector<uint8_t> adjusted(8);
    convert_to_display(2, 3, 16, 2, 1, rgb, adjusted.data(), {2000, 0}, state, transforms, work);
    for (int k : {0, 1, 2, 4, 5, 6}) {
        const int chained = t.brightness_table[512 * 266 + t.contrast_table[512 * 256 + t.gamma_table[256 * 4 + plain[k]]]];
        EXPECT_EQ(adjusted[k], chained) << k;
    }
    // Controls already applied in the data are not applied twice.
    state.sw_controls_in_data = true;
    std::vector<uint8_t> again(8);
    convert_to_display(2, 3, 16, 2, 1, rgb, again.data(), {2000, 0}, state, transforms, work);
    EXPECT_EQ(again, plain);
}

TEST_F(Conversion_Fixture, NegativeAfterTheStretchAndStacksAsThirtyTwoBit)
{
    state.stretch_mode = Stretch::clipping;
    state.invert_display = true;
    const uint32_t stack[] = {0, 100, 100000};
    std::vector<uint8_t> out(12);
    convert_to_display(3, 1, 32, 3, 1, stack, out.data(), {65535, 0}, state, transforms, work);
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 255, 155, 155, 155, 255, 0, 0, 0, 255}));
}
