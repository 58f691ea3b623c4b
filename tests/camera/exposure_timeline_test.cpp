#include "camera/exposure_timeline.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvantel;

namespace {

constexpr int64_t ms = 1000000;   // nanoseconds
constexpr int64_t wall_base_us = 1767225600LL * 1000000;

Exposure_Timeline::Settings exposure(int64_t exposure_ms, int32_t gain = 100)
{
    Exposure_Timeline::Settings s;
    s.exposure_us = exposure_ms * 1000;
    s.gain = gain;
    s.offset = 10;
    s.binning = 2;
    return s;
}

// The exposures (ms) the frames arriving at `arrivals` (ms) are given, with the window's
// change to `after` noted at `change_at`.
std::vector<int64_t> exposures_of(int64_t before, int64_t after, int64_t change_at, const std::vector<int64_t>& arrivals)
{
    Exposure_Timeline timeline;
    timeline.note(exposure(before), 0);
    std::vector<int64_t> out;
    bool changed = false;
    for (int64_t t : arrivals) {
        if (!changed && t > change_at) {
            timeline.note(exposure(after), change_at * ms);
            changed = true;
        }
        out.push_back(timeline.frame_arrived(t * ms, wall_base_us + t * 1000, 0, -255.0).exposure_us / 1000);
    }
    return out;
}

} // namespace

// A streaming camera goes on delivering what it had begun: a frame too soon after the one
// before for the new exposure still had the old one, whichever way the exposure went.
TEST(ExposureTimeline, FramesInFlightKeepTheExposureTheirTimingAllows)
{
    const struct {
        const char* what;
        int64_t before, after, change_at;
        std::vector<int64_t> arrivals, expected;
    } cases[] = {
        // Read-out bound at 62 ms a frame with 20 ms; three frames were on their way at the change.
        {"longer, frames queued", 20, 80, 2900, {2852, 2914, 2976, 3038, 3118, 3198},
         {20, 20, 20, 20, 80, 80}},
        // A 20 ms camera that keeps up: the first frame a whole 80 ms after the change.
        {"longer, no queue", 20, 80, 1000, {980, 1000, 1020, 1040, 1120, 1200}, {20, 20, 20, 20, 80, 80}},
        // Shorter: the frame begun before the change comes 80 ms after the last; then they come fast.
        {"shorter", 80, 20, 1010, {1000, 1080, 1100, 1120}, {80, 80, 20, 20}},
        // Shorter, read-out bound at 90 ms either way: taken once the old and the new have passed.
        {"shorter, read-out bound", 80, 20, 1010, {1000, 1090, 1180, 1270}, {80, 80, 20, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exposures_of(c.before, c.after, c.change_at, c.arrivals), c.expected);
    }
}

// The record's start is one exposure before the frame came (or where the driver stamped it),
// and the other settings are those in force then.
TEST(ExposureTimeline, RecordTimesAndTheSettingsInForceAtTheStart)
{
    Exposure_Timeline timeline;
    timeline.note(exposure(100, 100), 0);
    Frame_Record r = timeline.frame_arrived(1000 * ms, wall_base_us + 1000000, 0, -12.5);
    EXPECT_EQ(r.exposure_us, 100000);
    EXPECT_EQ(r.end_us, wall_base_us + 1000000);
    EXPECT_EQ(r.start_us, wall_base_us + 900000);
    EXPECT_EQ(r.start_steady_ns, 900 * ms);
    EXPECT_EQ(r.gain, 100);
    EXPECT_EQ(r.offset, 10);
    EXPECT_EQ(r.binning, 2);
    EXPECT_DOUBLE_EQ(r.temperature, -12.5);
    EXPECT_EQ(r.frames_summed, 1);

    // A gain change 50 ms before the next frame came: that frame began before it.
    timeline.note(exposure(100, 300), 1050 * ms);
    EXPECT_EQ(timeline.frame_arrived(1100 * ms, wall_base_us + 1100000, 0, -12.5).gain, 100);
    EXPECT_EQ(timeline.frame_arrived(1200 * ms, wall_base_us + 1200000, 0, -12.5).gain, 300);

    // A single exposure the driver began itself, after a change to 5 s: its own start decides.
    timeline.note(exposure(5000, 300), 1300 * ms);
    r = timeline.frame_arrived(6400 * ms, wall_base_us + 6400000, 1350 * ms, -12.5);
    EXPECT_EQ(r.exposure_us, 5000000);
    EXPECT_EQ(r.start_us, wall_base_us + 1350000);
    EXPECT_EQ(r.start_steady_ns, 1350 * ms);
}

// A sum's record holds the light of all its frames, from the first one's start to the last
// one's end; an exposure not known leaves the total unknown.
TEST(ExposureTimeline, ASumAddsItsFramesRecords)
{
    Frame_Record first;
    first.exposure_us = 10000;
    first.start_us = 100;
    first.end_us = 10100;
    Frame_Record sum = first;
    for (int i = 1; i < 4; ++i) {
        Frame_Record next = first;
        next.start_us += i * 20000;
        next.end_us += i * 20000;
        sum.add(next);
    }
    EXPECT_EQ(sum.exposure_us, 40000);
    EXPECT_EQ(sum.frames_summed, 4);
    EXPECT_EQ(sum.start_us, 100);
    EXPECT_EQ(sum.end_us, 70100);
    Frame_Record unknown;
    sum.add(unknown);
    EXPECT_LT(sum.exposure_us, 0);
}
