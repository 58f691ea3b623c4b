#include "mainwindow/frame_rate.h"

#include <gtest/gtest.h>

using namespace Orvantel;

TEST(Frame_Rate, TheMedianOfTwentyOneFramesIgnoresOutliers)
{
    Frame_Rate_Meter meter;
    // 20 ms frames with a few hiccups (a dropped frame, a USB stall) and bad reports.
    const int32_t times[] = {20, 20, 19, 21, 250, 20, 20, 1, 20, 20, 20, -9999, 0, 21, 19, 20, 20, 900, 20, 20, 20, 20, 20};
    std::optional<float> shown;
    int answers = 0;
    for (int32_t t : times) {
        const auto fps = meter.frame_time(t);
        if (fps) {
            shown = fps;
            ++answers;
        }
    }
    // 23 reports, two of them (-9999 and 0) ignored: exactly one median of 21.
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(shown);
    EXPECT_FLOAT_EQ(*shown, 50.0f);
    EXPECT_EQ(meter.last_shown_ms(), 20);
    EXPECT_EQ(fps_text(*shown), "FPS: 50");
}

TEST(Frame_Rate, QuickRefreshShowsEachFrameForThirtyFrames)
{
    Frame_Rate_Meter meter;
    for (int i = 0; i < 5; ++i)
        meter.frame_time(40);   // part of a median window, dropped by the quick refresh
    meter.quick_refresh();
    EXPECT_FALSE(meter.frame_time(0));
    EXPECT_FALSE(meter.frame_time(-9999));
    for (int i = 0; i < 30; ++i) {
        const auto fps = meter.frame_time(34);
        ASSERT_TRUE(fps) << i;
        EXPECT_EQ(fps_text(*fps), "FPS: 29.4");
    }
    EXPECT_FALSE(meter.quick_refreshing());
    // Back to medians, from an empty window.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(meter.frame_time(100)) << i;
    const auto fps = meter.frame_time(100);
    ASSERT_TRUE(fps);
    EXPECT_EQ(fps_text(*fps), "FPS: 10");
}

TEST(Frame_Rate, LongFramesDoNotWrap)
{
    Frame_Rate_Meter meter;
    meter.quick_refresh();
    const auto fps = meter.frame_time(70000);   // would read as 4464 ms in 16 bits
    ASSERT_TRUE(fps);
    EXPECT_EQ(meter.last_shown_ms(), 65535);
    EXPECT_EQ(fps_text(*fps), "FPS: 0");
}
