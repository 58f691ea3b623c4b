// Debayer, calibration, integration and motion kernels, checked against hand-worked numbers.
#include "app/capture_state.h"
#include "camera/calibration_engine.h"
#include "camera/debayer.h"
#include "camera/frame_integrator.h"
#include "camera/motion_detector.h"
#include "camera/motion_settings.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

// 4x4 frame whose site (x, y) holds 10 * y + x + 1, so every site is recognisable.
std::vector<uint8_t> numbered_4x4()
{
    // The largest value is 10 * 3 + 3 + 1 = 34, so nothing wraps in eight bits, and no two sites
    // share a value within a row or a column.
    std::vector<uint8_t> s(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            s[y * 4 + x] = uint8_t(10 * y + x + 1);
    return s;
}

// Repeats the formula of numbered_4x4 so that expectations can be written as coordinates; the two
// must change together.
int site(int x, int y) { return 10 * y + x + 1; }

// Reads one interleaved pixel as a triple in red, green, blue order. The width defaults to that of
// the 4x4 frames, so a caller with another frame size has to pass w.
std::array<int, 3> pixel(const std::vector<uint8_t>& rgb, int x, int y, int w = 4)
{
    const uint8_t* p = &rgb[(y * w + x) * 3];
    return {p[0], p[1], p[2]};
}

} // namespace

TEST(Debayer, NearestNeighbourOnRggb)
{
    const auto s = numbered_4x4();
    // The 77 fill is a marker that no site of the frame holds. It lets the checks below tell an
    // output pixel the kernel cleared from one it left alone.
    std::vector<uint8_t> d(48, 77);
    Debayer().debayer_8(s.data(), d.data(), 0, 1, 1024, 4, 4);
    // The 2x2 block at the origin starts on a red site, so green comes from its top-right site: 1,
    // 2, 12.
    EXPECT_EQ(pixel(d, 0, 0), (std::array<int, 3>{site(0, 0), site(1, 0), site(1, 1)}));
    // One column on, the block starts on a green site, so green comes from the bottom-right site
    // instead: red 3, green 13, blue 12.
    EXPECT_EQ(pixel(d, 1, 0), (std::array<int, 3>{site(2, 0), site(2, 1), site(1, 1)}));
    for (int i = 0; i < 4; ++i) {
        // No full 2x2 block starts in the last column or row. The kernel writes zeros there rather
        // than leaving the 77s.
        EXPECT_EQ(pixel(d, 3, i), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(pixel(d, i, 3), (std::array<int, 3>{0, 0, 0}));
    }
}

TEST(Debayer, BilinearWritesOnlyTheInteriorAndFollowsThePattern)
{
    const auto s = numbered_4x4();
    std::vector<uint8_t> d(48, 77);
    // Calls the static kernel directly, which takes neither an enable flag nor an algorithm
    // number. Unlike the nearest-neighbour path it does not touch the border.
    Debayer::debayer_bilinear_8(s.data(), d.data(), 0, 4, 4);
    // RGGB: (1, 1) is a blue site.
    const int g = (site(1, 0) + site(1, 2) + site(0, 1) + site(2, 1) + 2) >> 2;
    // The + 2 before the shift rounds to the nearest integer: 1 + 3 + 21 + 23 + 2 = 50, and 50 >>
    // 2 = 12.
    const int r = (site(0, 0) + site(2, 0) + site(0, 2) + site(2, 2) + 2) >> 2;
    EXPECT_EQ(pixel(d, 1, 1), (std::array<int, 3>{r, g, site(1, 1)}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (x == 0 || y == 0 || x == 3 || y == 3) {
                // The outermost ring lacks a full set of neighbours, so the marker must survive
                // there. A caller of this kernel has to fill the border itself or ignore it.
                EXPECT_EQ(pixel(d, x, y), (std::array<int, 3>{77, 77, 77})) << x << "," << y;
            }

    // GBRG: (1, 1) is green; blue above and below, red left and right.
    Debayer::debayer_bilinear_8(s.data(), d.data(), 2, 4, 4);
    EXPECT_EQ(pixel(d, 1, 1), (std::array<int, 3>{(site(0, 1) + site(2, 1) + 1) >> 1, site(1, 1),
                                                  (site(1, 0) + site(1, 2) + 1) >> 1}));
}

TEST(Debayer, RoundingOfHalvesAndQuarters)
{
    // 3x3 GRBG-free check through RGGB: centre (1,1) is blue; left/right 254/255 would be
    // halves on a green site, so use BGGR where (1,1) is red and (1,0) ... keep it direct:
    // on RGGB the green site (1, 0) is outside the interior, so use a 3x3 frame of GBRG with
    // centre green: left and right 254, 255.
    uint8_t s[9] = {0, 1, 0, 254, 9, 255, 0, 2, 0};
    // Three channels for each of the nine pixels. Index 4 is the centre, the one interior pixel of
    // a 3x3 frame, so 4 * 3 is its red sample.
    uint8_t d[27] = {};
    Debayer().debayer_8(s, d, 2, 1, 1025, 3, 3);
    // Plain truncation of 509 / 2 would give 254; the added one rounds the half up to 255.
    EXPECT_EQ(d[4 * 3 + 0], 255);   // (254 + 255 + 1) >> 1
    uint8_t q[9] = {1, 0, 1, 0, 5, 0, 1, 0, 2};
    Debayer().debayer_8(q, d, 1, 1, 1025, 3, 3);  // BGGR: centre is red, diagonals are blue
    // The diagonals sum to 5, and (5 + 2) >> 2 = 1, so a quarter above one rounds down.
    EXPECT_EQ(d[4 * 3 + 2], 1);     // (1 + 1 + 1 + 2 + 2) >> 2
}

// The nearest-neighbour kernel takes a vectorised path on wide rows; it must match the plain
// rule (R and B from the block's red and blue site, G from the top-right site, or the
// bottom-right one when the top-left site is green) everywhere, in both sample widths.
template <typename T>
std::vector<T> nearest_by_rule(const std::vector<T>& s, int pattern, int w, int h)
{
    // One row per pattern number, listing the colours of sites (0, 0), (1, 0), (0, 1) and (1, 1),
    // with 0 red, 1 green and 2 blue. The rows read RGGB, BGGR, GBRG and GRBG.
    const int colours[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 2, 1}};
    auto colour = [&](int x, int y) { return colours[pattern][(y & 1) * 2 + (x & 1)]; };
    std::vector<T> d(size_t(w) * h * 3, 0);
    // Stopping one short in both directions keeps the 2x2 block inside the frame; the last row and
    // column keep the zeros the vector was built with.
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x) {
            T* px = &d[(size_t(y) * w + x) * 3];
            // Wherever the block starts it covers one red, one blue and two green sites, so red
            // and blue are each written once. Green is skipped here because it needs the choice
            // made below.
            for (auto [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
                const int c = colour(x + dx, y + dy);
                if (c != 1)
                    px[c] = s[size_t(y + dy) * w + x + dx];
            }
            px[1] = colour(x, y) == 1 ? s[size_t(y + 1) * w + x + 1] : s[size_t(y) * w + x + 1];
        }
    return d;
}

TEST(Debayer, NearestNeighbourMatchesTheRuleOnWideFrames)
{
    std::mt19937 rng(5);
    // The widths 100, 257 and 1030 are not multiples of eight, so a row processed in wide steps
    // leaves a tail that has to match as well.
    for (auto [w, h] : {std::pair{100, 7}, std::pair{257, 5}, std::pair{64, 4}, std::pair{1030, 600}}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<uint8_t> s8(size_t(w) * h);
            std::vector<uint16_t> s16(size_t(w) * h);
            for (size_t i = 0; i < s8.size(); ++i) {
                // The two widths get separate draws, so the 16-bit frame has values well beyond
                // the 8-bit range instead of a copy of the same data.
                s8[i] = uint8_t(rng());
                s16[i] = uint16_t(rng());
            }
            // The rule's output has zeros in the last row and column, so comparing whole buffers
            // also proves that the kernel cleared the 77s there.
            std::vector<uint8_t> d8(size_t(w) * h * 3, 77);
            std::vector<uint16_t> d16(size_t(w) * h * 3, 77);
            Debayer().debayer_8(s8.data(), d8.data(), pattern, 1, 1024, w, h);
            Debayer().debayer_16(s16.data(), d16.data(), pattern, 1, 1024, w, h);
            EXPECT_EQ(d8, nearest_by_rule(s8, pattern, w, h)) << w << "x" << h << " pattern " << pattern;
            EXPECT_EQ(d16, nearest_by_rule(s16, pattern, w, h)) << w << "x" << h << " pattern " << pattern;
        }
    }
}

// The live path runs bilinear through OpenCV's vectorised conversion; inside the border it
// must give exactly what our own kernel gives, for every pattern, both widths, odd sizes too.
TEST(Debayer, FastBilinearMatchesTheKernelInside)
{
    // A fixed seed gives the same frames on every run, so a reported mismatch can be reproduced.
    std::mt19937 rng(3);
    for (auto [w, h] : {std::pair{16, 12}, std::pair{17, 9}, std::pair{64, 33}}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<uint8_t> s8(w * h);
            std::vector<uint16_t> s16(w * h);
            for (int i = 0; i < w * h; ++i) {
                s8[i] = uint8_t(rng());
                s16[i] = uint16_t(rng());
            }
            std::vector<uint8_t> fast8(w * h * 3), ref8(w * h * 3);
            std::vector<uint16_t> fast16(w * h * 3), ref16(w * h * 3);
            // The member function picks its path from the enable value 2 and algorithm 1025; the
            // static call beneath it is the reference for the same input.
            Debayer().debayer_8(s8.data(), fast8.data(), pattern, 2, 1025, w, h);
            Debayer::debayer_bilinear_8(s8.data(), ref8.data(), pattern, w, h);
            Debayer().debayer_16(s16.data(), fast16.data(), pattern, 2, 1025, w, h);
            Debayer::debayer_bilinear_16(s16.data(), ref16.data(), pattern, w, h);
            // The reference kernel leaves the outermost ring unwritten, so ref8 and ref16 still
            // hold their initial zeros there and cannot serve as expected values.
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int i = (y * w + x) * 3 + c;
                        ASSERT_EQ(fast8[i], ref8[i]) << w << "x" << h << " p" << pattern << " " << x << "," << y;
                        ASSERT_EQ(fast16[i], ref16[i]) << w << "x" << h << " p" << pattern << " " << x << "," << y;
                    }
        }
    }
}

TEST(Debayer, RejectedCallsLeaveTheOutputUntouched)
{
    const auto s = numbered_4x4();
    // Each case spoils one argument: a pattern below 0, one above 3, the enable flag off, and an
    // unknown algorithm. A rejected call reports nothing, so the caller still sees the buffer's
    // old content.
    for (auto [pattern, enabled, algorithm] : {std::tuple{-1, 1, 1025}, std::tuple{4, 1, 1024},
                                               std::tuple{0, 0, 1025}, std::tuple{0, 1, 999}}) {
        std::vector<uint8_t> d(48, 77);
        Debayer().debayer_8(s.data(), d.data(), pattern, enabled, algorithm, 4, 4);
        EXPECT_EQ(d, std::vector<uint8_t>(48, 77)) << pattern << " " << enabled << " " << algorithm;
    }
}

// A flat red field seen through each pattern must come out red from every algorithm, in both
// sample widths; this pins the pattern-to-conversion mapping of the OpenCV kernels.
TEST(Debayer, EveryAlgorithmRecoversAFlatColourField)
{
    constexpr int W = 16, H = 12;
    const int colours[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 2, 0, 1}, {1, 0, 2, 1}};
    // Three well separated levels make any swap of channels exceed the tolerance. Multiplied by
    // 100 they become 20000, 9000 and 3000, which need sixteen bits and still fit.
    const int level[3] = {200, 90, 30};
    for (int pattern = 0; pattern < 4; ++pattern) {
        std::vector<uint8_t> s8(W * H);
        std::vector<uint16_t> s16(W * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int c = colours[pattern][(y & 1) * 2 + (x & 1)];
                s8[y * W + x] = uint8_t(level[c]);
                s16[y * W + x] = uint16_t(level[c] * 100);
            }
        for (int algorithm : {1024, 1025, 1026, 1027}) {
            std::vector<uint8_t> d8(W * H * 3, 0);
            std::vector<uint16_t> d16(W * H * 3, 0);
            Debayer().debayer_8(s8.data(), d8.data(), pattern, 2, algorithm, W, H);
            Debayer().debayer_16(s16.data(), d16.data(), pattern, 2, algorithm, W, H);
            // This pixel lies well inside the 16x12 frame, away from the borders, which the
            // algorithms may treat differently.
            const int x = 5, y = 5;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(d8[(y * W + x) * 3 + c], level[c], 2) << "pattern " << pattern << " alg " << algorithm;
                // The tolerance grows with the samples: 200 on the hundredfold scale is the same
                // relative slack as 2 in the 8-bit check.
                EXPECT_NEAR(d16[(y * W + x) * 3 + c], level[c] * 100, 200)
                    << "16-bit pattern " << pattern << " alg " << algorithm;
            }
        }
    }
}

TEST(Debayer, ThirtyTwoBitSumsWrap)
{
    // Four times this value is 0xFFFFFFC0 once cut to 32 bits; adding 2 and shifting gives
    // 0x3FFFFFF0. A sum kept in 64 bits would give 0xFFFFFFF0 and fail the test.
    const uint32_t big = 0xFFFFFFF0u;
    std::vector<uint32_t> s(9, big);
    std::vector<uint32_t> d(27, 0);
    Debayer().debayer_32(s.data(), d.data(), 0, 1, 1025, 3, 3);
    // centre (1,1) is blue on RGGB: green = (4 * big + 2) >> 2 in 32-bit arithmetic
    EXPECT_EQ(d[4 * 3 + 1], uint32_t(uint32_t(4u * big + 2u) >> 2));
}

// ---- calibration ------------------------------------------------------------------------------

TEST(Calibration, ClampsAndTruncates)
{
    struct Case { int depth; int sample; double factor; int dark; int expected; };
    const Case cases[] = {
        {8, 200, 1.0, 210, 0},      // dark larger than the sample
        {8, 200, 1.3, 0, 255},      // 260 clamped
        {16, 60000, 1.2, 0, 65535}, // 72000 clamped
        {8, 1, 0.999, 0, 0},        // truncation toward zero
        {16, 500, 1.5, 100, 600},   // dark first, then flat
    };
    // The last case shows why the order matters: (500 - 100) * 1.5 = 600, while applying the flat
    // first would give 750 - 100 = 650.
    for (const auto& c : cases) {
        Calibration_Engine cal(nullptr, 1, 1, 1, c.depth);
        cal.set_dark_frame(std::unique_ptr<int32_t[]>(new int32_t[1]{c.dark}));
        cal.set_flat_factors(std::unique_ptr<double[]>(new double[1]{c.factor}));
        if (c.depth == 8) {
            uint8_t v = uint8_t(c.sample);
            // With 0 as the second argument the engine also keeps a copy of the result, which the
            // check below reads back. The 16-bit branch passes 1 and expects no copy.
            cal.calibrate_8(&v, 0);
            EXPECT_EQ(v, c.expected);
            EXPECT_EQ(cal.get_calibrated_copy_8()[0], c.expected);
        } else {
            uint16_t v = uint16_t(c.sample);
            cal.calibrate_16(&v, 1);
            EXPECT_EQ(v, c.expected);
            EXPECT_EQ(cal.get_calibrated_copy_16(), nullptr);
        }
    }
}

TEST(Calibration, InfiniteFactorGivesZero)
{
    Calibration_Engine cal(nullptr, 2, 1, 1, 16);
    // Dividing by zero gives infinity under IEEE arithmetic. Its product would otherwise clamp to
    // 65535 and leave a white pixel, so the result has to be zero, while the neighbour still gets
    // 10 * 2 = 20.
    cal.set_flat_factors(std::unique_ptr<double[]>(new double[2]{1.0 / 0.0, 2.0}));
    uint16_t v[2] = {10, 10};
    cal.apply_flat_16(v, 1);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 20);
}

// The dialog replaces the dark while the capture thread subtracts it: every frame sees the old
// dark, the new one, or none, never a freed array (run under the sanitizers to see it).
TEST(Calibration, DarkReplacedWhileFramesAreCalibrated)
{
    constexpr size_t samples = 64 * 48;
    Calibration_Engine cal(nullptr, 64, 48, 1, 8);
    auto dark = [](int32_t value) {
        std::unique_ptr<int32_t[]> values(new int32_t[samples]);
        std::fill_n(values.get(), samples, value);
        return values;
    };
    cal.set_dark_frame(dark(10));
    std::atomic<bool> done{false};
    // Counts bad frames instead of asserting in the worker; the main thread checks the total after
    // the join.
    std::atomic<int> odd{0};
    std::thread frames([&] {
        std::vector<uint8_t> frame(samples);
        while (!done.load()) {
            std::fill(frame.begin(), frame.end(), uint8_t(100));
            cal.subtract_dark_8(frame.data(), 1);
            const uint8_t first = frame[0];
            // A frame of 100 becomes 90 with the dark of 10, 80 with the dark of 20 and stays 100
            // with none. Counting equal samples also catches a frame that was calibrated partly
            // with one dark and partly with another.
            if ((first != 90 && first != 80 && first != 100) ||
                std::count(frame.begin(), frame.end(), first) != std::ptrdiff_t(samples))
                ++odd;
        }
    });
    // The replacement goes through while_idle so that it does not overlap a subtraction in the
    // other thread. The last pass has i = 199, which is odd, so the dark left in place is 10 and
    // the final check expects 90.
    for (int i = 0; i < 200; ++i)
        cal.while_idle([&] { cal.set_dark_frame(dark(i % 2 ? 10 : 20)); });
    // The worker has to be joined before odd is read for the verdict and before cal, which it
    // captures by reference, goes away.
    done = true;
    frames.join();
    EXPECT_EQ(odd.load(), 0);
    std::vector<uint8_t> frame(samples, 100);
    cal.subtract_dark_8(frame.data(), 1);
    EXPECT_EQ(frame[0], 90);
}

TEST(Calibration, AverageDropsTheRemainderAndStartsAgain)
{
    Calibration_Engine cal(nullptr, 2, 1, 1, 8);
    for (uint8_t v : {10, 11, 11}) {
        uint8_t f[2] = {v, v};
        cal.accumulate_8(f);
    }
    const uint8_t* avg = cal.average_8();
    ASSERT_NE(avg, nullptr);
    // 10 + 11 + 11 = 32, and 32 / 3 is cut to 10 rather than rounded to 11.
    EXPECT_EQ(avg[0], 10);
    EXPECT_EQ(cal.average_8(), nullptr);   // nothing accumulated since
    uint8_t f[2] = {40, 40};
    cal.accumulate_8(f);
    // The result is exactly 40, so the earlier sum and count were dropped when the first average
    // was taken.
    EXPECT_EQ(cal.average_8()[1], 40);
    // A null frame marks the accumulation as failed; the valid frame after it does not bring it
    // back, and average_8 returns null.
    cal.accumulate_8(nullptr);
    cal.accumulate_8(f);
    EXPECT_EQ(cal.average_8(), nullptr);   // failed for good
}

TEST(Calibration, RawFramesInAColourEngineAverageAsOneChannel)
{
    Capture_State state;
    state.debayer_output = 1;
    state.raw_preview = true;
    // The engine is built for 2 x 2 x 3 = 12 samples, but a raw frame holds just 4. The state
    // flags must make it read one channel, or it would run past the end of the vector.
    Calibration_Engine cal(&state, 2, 2, 3, 16);
    std::vector<uint16_t> raw = {1, 2, 3, 4};
    cal.accumulate_16(raw.data());
    cal.accumulate_16(raw.data());
    const uint16_t* avg = cal.average_16();
    ASSERT_NE(avg, nullptr);
    // Callers need this count to read the average, since it differs here from the three channels
    // the engine was created with.
    EXPECT_EQ(cal.average_channels(), 1);
    EXPECT_EQ(std::vector<uint16_t>(avg, avg + 4), raw);
}

TEST(Calibration, RgbDarkIsAppliedPerPixelAndSwapsRedBlue)
{
    Calibration_Engine cal(nullptr, 1, 1, 3, 8);
    cal.set_dark_frame(std::unique_ptr<int32_t[]>(new int32_t[3]{10, 20, 30}));
    // The stored dark is reordered along with the flag, from 10, 20, 30 to 30, 20, 10. That is why
    // the first sample drops to 70 and the last to 90.
    cal.swap_red_blue(false);
    EXPECT_FALSE(cal.is_rgb_order());
    uint8_t px[3] = {100, 100, 100};
    cal.subtract_dark_8(px, 1);
    EXPECT_EQ(px[0], 70);
    EXPECT_EQ(px[1], 80);
    EXPECT_EQ(px[2], 90);
}

TEST(Calibration, StopRequestedBeforeApplyLeavesTheFrame)
{
    Calibration_Engine cal(nullptr, 4, 1, 1, 8);
    cal.set_dark_frame(std::unique_ptr<int32_t[]>(new int32_t[4]{5, 5, 5, 5}));
    // The request is made before any work starts and still holds for the next call, so the samples
    // stay at 50 instead of dropping to 45. The skipped call must also leave the engine not busy.
    cal.request_stop();
    uint8_t f[4] = {50, 50, 50, 50};
    cal.subtract_dark_8(f, 1);
    EXPECT_EQ(f[0], 50);
    EXPECT_FALSE(cal.is_busy());
}

// ---- integration ------------------------------------------------------------------------------

TEST(Integration, ACompletedSumHoldsNFrames)
{
    Capture_State state;
    Frame_Integrator fi(&state, nullptr, nullptr, nullptr);
    // The target count is set before the buffers are allocated, as in the other integration tests.
    fi.set_frames_per_output(4);
    fi.allocate(2, 1, 1);
    uint8_t f[2] = {200, 200};
    for (int i = 0; i < 3; ++i) {
        fi.add_frame(f);
        EXPECT_FALSE(fi.is_frame_ready());
    }
    fi.add_frame(f);
    ASSERT_TRUE(fi.is_frame_ready());
    // 4 * 200 = 800 does not fit in eight bits, so the sum buffer has to be wider than the frames
    // added to it.
    EXPECT_EQ(fi.get_sum_buffer()[0], 800);
    EXPECT_EQ(fi.get_frame_count(), 4);
    fi.add_frame(f);                       // complete: further frames wait for the reset
    EXPECT_EQ(fi.get_sum_buffer()[0], 800);
    fi.reset();
    EXPECT_EQ(fi.get_sum_buffer()[0], 0);
}

TEST(Integration, SumsSaturateInsteadOfWrapping)
{
    Frame_Integrator fi(nullptr, nullptr, nullptr, nullptr);
    fi.set_frames_per_output(300);
    fi.allocate(1, 1, 1);
    uint8_t f[1] = {255};
    // 300 * 255 = 76500 is above the 16-bit limit, so the sum must stop at 65535; wrapping would
    // leave 10964, a dark pixel where the brightest belongs.
    for (int i = 0; i < 300; ++i)
        fi.add_frame(f);
    ASSERT_TRUE(fi.is_frame_ready());
    EXPECT_EQ(fi.get_sum_buffer()[0], 65535);
}

TEST(Integration, DisplayImageByTransformAndConsumption)
{
    Capture_State state;
    state.stretch_mode = 1;
    state.stretch_gain = 1;
    Frame_Integrator fi(&state, nullptr, nullptr, nullptr);
    fi.set_frames_per_output(2);
    fi.allocate(2, 1, 1);
    uint8_t f[2] = {100, 50};
    fi.add_frame(f);
    fi.add_frame(f);
    // The sums are 200 and 100. The brighter one is shown as 255 and the other, at half of it, as
    // 127.
    const uint8_t* img = fi.build_display_image();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img[0], 255);
    // The image has four bytes per pixel, so index 4 opens the second pixel and index 7 is its
    // fourth byte, which stays 255 even when the picture is black.
    EXPECT_EQ(img[4], 127);
    EXPECT_EQ(img[7], 255);
    EXPECT_FALSE(fi.is_frame_ready());     // not saving: consumed, next integration starts

    state.stretch_mode = 2;                // no such transform: black
    // With a capture running, building the display image must not consume the sum, because the
    // save path still needs it.
    state.capture_running = true;
    fi.add_frame(f);
    fi.add_frame(f);
    img = fi.build_display_image();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img[0], 0);
    EXPECT_EQ(img[3], 255);
    EXPECT_TRUE(fi.is_frame_ready());      // saving: kept for the save path

    // After release the integrator holds no buffers: a further frame is ignored and both getters
    // return null. It also clears the shared flag in the capture state.
    fi.release();
    EXPECT_FALSE(state.integration_active.load());
    fi.add_frame(f);
    EXPECT_EQ(fi.build_display_image(), nullptr);
    EXPECT_EQ(fi.get_sum_buffer(), nullptr);
}

// ---- motion -----------------------------------------------------------------------------------

namespace {

struct Motion_Fixture {
    Capture_State state;
    Motion_Settings settings;
    // The state holds a plain pointer to the settings, so both live in one fixture. Tests declare
    // it before the detector, which keeps the state's address, so that it is destroyed after the
    // detector.
    Motion_Fixture() { state.motion_settings = &settings; }
};

} // namespace

TEST(Motion, ThresholdOnlyCountsBrighterSamples)
{
    Motion_Fixture fx;
    fx.settings.pixel_threshold = 100;
    Motion_Detector md(320, 240, &fx.state, nullptr);
    std::vector<uint8_t> frame(320 * 240, 100);
    md.prepare_frame(frame.data(), 1);
    EXPECT_FALSE(md.detect());            // first frame: reference only

    auto rise = frame;
    // The comparison is strict: a rise of 125 - 100 = 25 does not count, while 126 below gives 26
    // and does.
    for (int i = 0; i < 101; ++i) rise[i] = 125;   // exactly 25: not counted
    md.prepare_frame(rise.data(), 1);
    EXPECT_FALSE(md.detect());
    // Brings the calm frame back before the second rise. If the reference follows the latest
    // frame, 126 would otherwise be compared with 125 and differ by just 1.
    md.prepare_frame(frame.data(), 1);
    md.detect();
    for (int i = 0; i < 101; ++i) rise[i] = 126;
    md.prepare_frame(rise.data(), 1);
    EXPECT_TRUE(md.detect());
    EXPECT_EQ(md.last_count(), 101);

    std::vector<uint8_t> dark(320 * 240, 0);
    // Every sample falls to 0 here, a far larger change than the rise, yet the count is 0 because
    // darkening is ignored.
    md.prepare_frame(dark.data(), 1);
    EXPECT_FALSE(md.detect());
    EXPECT_EQ(md.last_count(), 0);
}

TEST(Motion, StaticReferenceKeepsReportingALastingChange)
{
    for (int mode : {0, 1}) {
        Motion_Fixture fx;
        fx.settings.reference_mode = mode;
        Motion_Detector md(16, 16, &fx.state, nullptr);
        std::vector<uint8_t> a(256, 10), b(256, 200);
        md.prepare_frame(a.data(), 1);
        md.detect();
        md.prepare_frame(b.data(), 1);
        EXPECT_TRUE(md.detect());
        md.prepare_frame(b.data(), 1);
        // In mode 0 the reference moves on to the latest frame, so the second bright frame is
        // compared with its equal and reports nothing. In mode 1 the first frame stays the
        // reference and the rise of 190 is reported again.
        EXPECT_EQ(md.detect(), mode != 0) << "reference mode " << mode;
    }
}

TEST(Motion, HoldOverOfThreeFrames)
{
    Motion_Fixture fx;
    fx.settings.holdover_frames = 3;
    fx.settings.reference_mode = 1;
    Motion_Detector md(8, 8, &fx.state, nullptr);
    std::vector<uint8_t> calm(64, 10), bright(64, 200);
    md.prepare_frame(calm.data(), 1);
    md.detect();
    md.prepare_frame(bright.data(), 1);
    EXPECT_TRUE(md.detect());             // frame 10
    // The hold-over of three includes the frame that triggered it, so two calm frames still report
    // motion and the third does not.
    const bool expected[] = {true, true, false, false};
    for (bool e : expected) {
        md.prepare_frame(calm.data(), 1);
        EXPECT_EQ(md.detect(), e);
    }
}

TEST(Motion, LevelThresholds)
{
    // Level 5 lies past the last defined level and falls back to 25, the same value as level 0.
    const std::pair<int, int> table[] = {{0, 25}, {1, 30}, {2, 35}, {3, 40}, {4, 60}, {5, 25}};
    for (auto [level, t] : table)
        EXPECT_EQ(Motion_Detector::level_threshold(level), t);
}

TEST(Motion, ScaledModeSeesTheWholeFrame)
{
    Motion_Fixture fx;
    fx.settings.frame_mode = 1;
    fx.settings.pixel_threshold = 10;
    Motion_Detector md(1920, 1080, &fx.state, nullptr);
    std::vector<uint8_t> a(1920 * 1080 * 3, 20);
    md.prepare_frame(a.data(), 3);
    md.detect();
    // The comparison size is 640x480 although the input is 1920x1080, so the whole frame is scaled
    // down rather than cropped.
    EXPECT_EQ(md.compared_width(), 640);
    EXPECT_EQ(md.compared_height(), 480);
    // A change confined to the bottom quarter of the frame.
    auto b = a;
    // Rows 1000 to 1079 map to about rows 444 to 479 of the scaled frame, some 35 rows of 640
    // pixels, far above the threshold of 10. A detector that looked at just the top-left 640x480
    // would miss them.
    for (int y = 1000; y < 1080; ++y)
        for (int x = 0; x < 1920 * 3; ++x)
            b[size_t(y) * 1920 * 3 + x] = 250;
    md.prepare_frame(b.data(), 3);
    EXPECT_TRUE(md.detect());
}
