#include "preview/histogram_bins.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Orvantel::Histogram;

TEST(HistogramBins, EightBitMonoFrameOfOneValueReachesTheTop)
{
    const std::vector<uint8_t> frame(64, 100);
    std::vector<uint32_t> bins(256, 0);
    count_samples(frame.data(), frame.size(), 1, grey, bins.data(), nullptr, nullptr, nullptr);
    std::array<int32_t, 256> columns{};
    gather_columns(bins.data(), false, 8, false, columns.data());
    scale_linear(columns.data());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(columns[i], i == 100 ? 0 : 130) << i;
}

TEST(HistogramBins, TwelveBitAdcSpreadsOverAllColumnsUnlessMappedToSixteenBits)
{
    std::vector<uint16_t> frame(4096);
    for (int i = 0; i < 4096; ++i)
        frame[i] = static_cast<uint16_t>(i);
    std::vector<uint32_t> bins(65536, 0);
    count_samples(frame.data(), frame.size(), 1, grey, bins.data(), nullptr, nullptr, nullptr);
    std::array<int32_t, 256> columns{};
    gather_columns(bins.data(), true, 12, false, columns.data());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(columns[i], 16) << i;
    gather_columns(bins.data(), true, 12, true, columns.data());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(columns[i], i < 16 ? 256 : 0) << i;
    gather_columns(bins.data(), true, 14, false, columns.data());
    EXPECT_EQ(columns[63], 64);
    EXPECT_EQ(columns[64], 0);
}

TEST(HistogramBins, ChannelModes)
{
    // One pixel (a, b, c) = (30, 60, 90).
    const uint8_t pixel[] = {30, 60, 90};
    const std::pair<int, int> cases[] = {{rgb_average, 60}, {luminance, 54}, {red, 30}, {green, 60}, {blue, 90}, {grey, 30}};
    for (auto [mode, bin] : cases) {
        std::vector<uint32_t> bins(256, 0);
        count_samples(pixel, 1, 3, mode, bins.data(), nullptr, nullptr, nullptr);
        EXPECT_EQ(bins[bin], 1u) << "mode " << mode;
    }
    std::vector<uint32_t> r(256, 0), g(256, 0), b(256, 0);
    count_samples(pixel, 1, 3, rgb, nullptr, r.data(), g.data(), b.data());
    EXPECT_EQ(r[30] + g[60] + b[90], 3u);
}

TEST(HistogramBins, LogarithmicScaleHasNoUndefinedHeights)
{
    std::array<int32_t, 256> columns{};
    std::array<double, 256> logs{};
    columns[10] = 999; // log10(1000) = 3
    columns[20] = 9;   // log10(10) = 1
    int32_t* curves[] = {columns.data()};
    double* log_rows[] = {logs.data()};
    const int32_t baseline = scale_logarithmic(curves, log_rows, 1);
    EXPECT_EQ(baseline, 130);
    EXPECT_EQ(columns[10], 0);
    EXPECT_EQ(columns[20], 130 - 43); // round(130 / 3 * 1)
    EXPECT_EQ(columns[0], 130);       // empty bins sit on the baseline

    // All empty: every column on the bottom line in both scales.
    std::array<int32_t, 256> empty{};
    int32_t* empty_curves[] = {empty.data()};
    EXPECT_EQ(scale_logarithmic(empty_curves, log_rows, 1), 130);
    EXPECT_EQ(empty[5], 130);
    std::array<int32_t, 256> none{};
    scale_linear(none.data());
    EXPECT_EQ(none[5], 130);
}
