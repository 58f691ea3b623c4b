/*
 * Checks the preview's pixel transforms on small synthetic inputs: percentiles, automatic
 * stretches, histogram equalisation, negative, table-based software controls and white balance.
 * Tests built on the fixture get fresh lookup tables and a fresh capture state, and the transforms
 * read both through pointers, so a test steers them by changing the state between calls. Stretches
 * write four-byte pixels to a separate buffer, while equalisation, negative and white balance work
 * in place, so those tests keep a copy to compare with. Expected values are fixed numbers, entries
 * read from the same tables, or the output of OpenCV's own balancers.
 */
#include "preview/image_transforms.h"

#include <gtest/gtest.h>
#include <opencv2/xphoto/white_balance.hpp>

#include <cstring>
#include <numeric>
#include <vector>

using namespace Orvantel;

namespace {

// Member order matters: transforms is initialised from the tables and the state's address, so
// storage must be constructed before it.
struct Transforms_Fixture : ::testing::Test {
    Lookup_Table_Storage storage;
    Capture_State state;
    Image_Transforms transforms{&storage.tables(), &state};
};

std::vector<uint16_t> ramp_0_to_100()
{
    std::vector<uint16_t> v(101);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

} // namespace

TEST_F(Transforms_Fixture, PercentilesAtTheEndsAndBetweenSamples)
{
    // Unsorted on purpose, as the percentile goes by rank. Fraction 0.5 of four samples is rank
    // 0.5 * 3 = 1.5, halfway between 20 and 30, hence 25.
    const std::vector<uint16_t> four{40, 10, 30, 20};
    EXPECT_DOUBLE_EQ(Image_Transforms::percentile_interpolated(four, 0.0), 10.0);
    EXPECT_DOUBLE_EQ(Image_Transforms::percentile_interpolated(four, 1.0), 40.0);
    EXPECT_DOUBLE_EQ(Image_Transforms::percentile_interpolated(four, 0.5), 25.0);
    const auto ramp = ramp_0_to_100();
    // Rank 0.999 * 100 = 99.9, and each sample of the ramp equals its rank.
    EXPECT_NEAR(Image_Transforms::percentile_interpolated(ramp, 0.999), 99.9, 1e-9);
}

TEST_F(Transforms_Fixture, StandardAndAdvancedStretchOfARamp)
{
    const auto ramp = ramp_0_to_100();
    std::vector<uint8_t> out(101 * 4);
    // The last argument is false for one sample a pixel and true for three interleaved ones.
    // Either way the output takes four bytes a pixel.
    transforms.auto_stretch_standard(ramp.data(), ramp.size(), out.data(), false);
    const std::pair<int, int> standard[] = {{0, 0}, {1, 0}, {25, 70}, {50, 139}, {75, 201}, {99, 255}, {100, 255}};
    for (auto [sample, expected] : standard) {
        EXPECT_EQ(out[4 * sample], expected) << "standard, sample " << sample;
        EXPECT_EQ(out[4 * sample + 2], expected);
        EXPECT_EQ(out[4 * sample + 3], 255);
    }
    transforms.auto_stretch_advanced(ramp.data(), ramp.size(), out.data(), 200.0, 1.0, false);
    // These values agree with 255 * asinh(200 * x) / asinh(200), rounded down, where x runs from 0
    // at sample 1 to 1 at 99.9. Sample 10 gives x = 9 / 98.9 = 0.091, a ratio of 0.600 and so 153.
    const std::pair<int, int> advanced[] = {{2, 61}, {10, 153}, {50, 225}, {99, 254}, {100, 255}};
    for (auto [sample, expected] : advanced)
        EXPECT_EQ(out[4 * sample], expected) << "advanced, sample " << sample;
}

TEST_F(Transforms_Fixture, StretchOfFlatChannelsAndGammaZero)
{
    const std::vector<uint8_t> flat(50, 77);
    // Filled with 9 so that a zero in the result proves the pixel was written.
    std::vector<uint8_t> out(50 * 4, 9);
    transforms.auto_stretch_standard(flat.data(), flat.size(), out.data(), false);
    for (size_t i = 0; i < 50; ++i)
        EXPECT_EQ(out[4 * i], 0);
    const auto ramp = ramp_0_to_100();
    std::vector<uint8_t> lifted(101 * 4);
    // The fifth argument is the gamma. At 0 every sample comes out white, even sample 0, as
    // anything to the power 0 is 1.
    transforms.auto_stretch_advanced(ramp.data(), ramp.size(), lifted.data(), 200.0, 0.0, false);
    for (size_t i = 0; i < 101; ++i)
        EXPECT_EQ(lifted[4 * i], 255);
    // No pixels: nothing is written.
    std::vector<uint8_t> untouched(4, 7);
    transforms.auto_stretch_standard(ramp.data(), 0, untouched.data(), false);
    EXPECT_EQ(untouched[0], 7);
}

TEST_F(Transforms_Fixture, ColourStretchBalancesEachChannel)
{
    // Channel 0 spans 0..100, channel 1 0..1000, channel 2 0..10000: each reaches 255 at its top.
    std::vector<uint32_t> samples;
    for (uint32_t i = 0; i <= 100; ++i) {
        samples.push_back(i);
        samples.push_back(i * 10);
        samples.push_back(i * 100);
    }
    std::vector<uint8_t> out(101 * 4);
    // The count is in pixels, not samples: 101 pixels here are 303 values.
    transforms.auto_stretch_standard(samples.data(), 101, out.data(), true);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[4 * 100 + c], 255);
        // The same 139 as the middle of the grey ramp. One range shared by the channels would
        // leave channel 0 almost black, as its top is a hundredth of channel 2's.
        EXPECT_EQ(out[4 * 50 + c], 139);
    }
}

TEST_F(Transforms_Fixture, EqualisationCases)
{
    // Every byte equal: left as it is.
    std::vector<uint8_t> same(16 * 4, 90);
    transforms.equalise_histogram(same.data(), 4, 4, 255, 1.0);
    EXPECT_EQ(same, std::vector<uint8_t>(16 * 4, 90));

    // Alpha counts: one dark pixel, 99 at 200, alpha 255 everywhere. 200 maps to about three quarters.
    std::vector<uint8_t> frame(100 * 4, 200);
    for (size_t i = 0; i < 100; ++i)
        frame[4 * i + 3] = 255;
    frame[0] = frame[1] = frame[2] = 0;
    auto blended = frame;
    transforms.equalise_histogram(frame.data(), 10, 10, 255, 1.0);
    // Of 400 bytes, 3 are 0, 297 are 200 and 100 are alpha. Leaving out the darkest bin, 200 maps
    // to 255 * (300 - 3) / (400 - 3) = 190.8, rounded to 191.
    EXPECT_EQ(frame[4], 191);
    EXPECT_EQ(frame[7], 255);
    EXPECT_EQ(frame[0], 0);

    // Blend 0 keeps everything; half blend lies between.
    auto original = blended;
    transforms.equalise_histogram(blended.data(), 10, 10, 255, 0.0);
    EXPECT_EQ(blended, original);
    // Can reuse the buffer because the blend of 0 just before left it unchanged.
    transforms.equalise_histogram(blended.data(), 10, 10, 255, 0.5);
    EXPECT_EQ(blended[4], 196); // round(191 * 0.5 + 200 * 0.5) = round(195.5)
}

TEST_F(Transforms_Fixture, NegativeTwiceRestoresAndKeepsAlpha)
{
    // Two pixels; the fourth byte of each, 4 and 99, is alpha and must survive.
    std::vector<uint8_t> frame{1, 2, 3, 4, 250, 128, 0, 99};
    const auto original = frame;
    transforms.invert_colours(frame.data(), 2, 1);
    EXPECT_EQ(frame, (std::vector<uint8_t>{254, 253, 252, 4, 5, 127, 255, 99}));
    transforms.invert_colours(frame.data(), 2, 1);
    EXPECT_EQ(frame, original);
    transforms.invert_colours(frame.data(), 0, 5);
    EXPECT_EQ(frame, original);
}

TEST_F(Transforms_Fixture, SoftwareControlChainReadsTheTables)
{
    const auto& t = storage.tables();
    state.sw_gamma_curve = 20;
    state.sw_contrast_row = 300;
    state.sw_brightness_row = 200;
    // Runs gain, gamma with contrast, then brightness, in the order by_tables repeats by direct
    // lookup. The state is read at each call, so a gain set later takes effect.
    auto chain = [&](int v) {
        int32_t g = transforms.apply_software_gain(static_cast<float>(v));
        if (g < 1)
            g = 0;
        uint8_t pixel[4] = {};
        // Here the 1 is a byte index into the pixel, so the result is read from pixel[1].
        transforms.apply_brightness(pixel, 1, transforms.apply_gamma_contrast(g));
        return pixel[1];
    };
    auto by_tables = [&](int g) {
        // Gamma rows hold 256 entries, contrast and brightness rows 512, so each row number is
        // multiplied by its own table's width.
        const int gamma = t.gamma_table[256 * 20 + std::min(g, 255)];
        const int contrast = t.contrast_table[512 * 300 + gamma];
        return static_cast<uint8_t>(t.brightness_table[512 * 200 + contrast]);
    };
    state.software_gain = 0.0f;
    EXPECT_EQ(chain(180), by_tables(0));
    state.software_gain = 2.0f;
    EXPECT_EQ(chain(200), by_tables(255)); // 400 is looked up as 255
    EXPECT_EQ(chain(60), by_tables(120));

    std::vector<uint8_t> grey(8, 0);
    // Here the 1 is a pixel index: bytes 4 to 7 are written and the first pixel stays 0. The value
    // 10 goes straight to the brightness table, without gain, gamma or contrast.
    transforms.apply_brightness_grey(10, grey.data(), 1);
    EXPECT_EQ(grey[4], t.brightness_table[512 * 200 + 10]);
    EXPECT_EQ(grey[6], grey[4]);
    EXPECT_EQ(grey[7], 255);
    EXPECT_EQ(grey[0], 0);
}

namespace {
// Repeatable pattern with a different range in each colour channel (40 to 99, 60 to 139, 120 to
// 219), so a balancer has a cast to correct. Alpha counts up with the pixel index, which would
// expose a moved or overwritten alpha byte.
std::vector<uint8_t> tinted_frame(int w, int h, int channels)
{
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * channels);
    for (int i = 0; i < w * h; ++i) {
        uint8_t* p = &f[static_cast<size_t>(i) * channels];
        p[0] = static_cast<uint8_t>(40 + (i * 7) % 60);
        p[1] = static_cast<uint8_t>(60 + (i * 5) % 80);
        p[2] = static_cast<uint8_t>(120 + (i * 3) % 100);
        if (channels == 4)
            p[3] = static_cast<uint8_t>(i % 251);
    }
    return f;
}
} // namespace

TEST_F(Transforms_Fixture, WhiteBalanceWithoutCorrectionIsTheBalancersOutput)
{
    const int w = 32, h = 24;
    for (int algorithm : {0, 1, 2}) {
        auto frame = tinted_frame(w, h, 3);
        cv::Mat input(h, w, CV_8UC3, frame.data());
        cv::Mat expected;
        cv::Ptr<cv::xphoto::WhiteBalancer> balancer;
        if (algorithm == 0) {
            balancer = cv::xphoto::createSimpleWB();
        } else if (algorithm == 1) {
            auto g = cv::xphoto::createGrayworldWB();
            g->setSaturationThreshold(0.99f);
            balancer = g;
        } else {
            auto l = cv::xphoto::createLearningBasedWB("");
            l->setSaturationThreshold(0.99f);
            balancer = l;
        }
        // Must run before the call under test: input shares frame's memory, which that call
        // overwrites.
        balancer->balanceWhite(input.clone(), expected);
        transforms.apply_white_balance(frame.data(), algorithm, w, h, false, false);
        EXPECT_EQ(0, std::memcmp(frame.data(), expected.data, frame.size())) << "algorithm " << algorithm;
    }
}

TEST_F(Transforms_Fixture, WhiteBalanceKeepsAlphaAndFollowsTheFrameSize)
{
    auto frame = tinted_frame(16, 8, 4);
    const auto original = frame;
    transforms.apply_white_balance(frame.data(), 1, 16, 8, true, true);
    bool changed = false;
    for (size_t i = 0; i < 16 * 8; ++i) {
        EXPECT_EQ(frame[4 * i + 3], original[4 * i + 3]);
        for (int c = 0; c < 3; ++c)
            changed |= frame[4 * i + c] != original[4 * i + c];
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(transforms.kept_frame_width(), 16);
    EXPECT_EQ(transforms.kept_frame_height(), 8);
    auto larger = tinted_frame(20, 10, 4);
    // The same object gets a second size, so the frame it keeps has to follow instead of staying
    // at 16 by 8.
    transforms.apply_white_balance(larger.data(), 1, 20, 10, true, true);
    EXPECT_EQ(transforms.kept_frame_width(), 20);
}

TEST_F(Transforms_Fixture, WhiteBalanceOfABlackFrameStaysBlack)
{
    std::vector<uint8_t> black(12 * 12 * 3, 0);
    // Correction is on here, and with all channels at zero there is no brightness to take a ratio
    // from; the result must still be zero.
    transforms.apply_white_balance(black.data(), 0, 12, 12, true, false);
    EXPECT_EQ(black, std::vector<uint8_t>(12 * 12 * 3, 0));
}
