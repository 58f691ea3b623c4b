/*
 * Checks the timer that notices a silent camera, against a clock moved by hand. arm() works out a
 * deadline from the settings and the exposure, and frame_done() starts or restarts the interval
 * that expired() measures. After an expiry, extend_for_transfer() can move the deadline for an
 * image still arriving, or begin_failure() and attempt_failed() count retries until the user is
 * asked. The tests build their own clock and monitor, so no state passes between them.
 */
#include "mainwindow/connection_monitor.h"

#include <gtest/gtest.h>

using namespace Orvantel;

namespace {
// A hand-driven clock: the tests move time, nothing sleeps.
struct Fake_Clock {
    int64_t ms = 1000000;
    // The returned function holds a pointer to this object, so a later change of ms is seen at
    // once. The clock has to outlive the monitor; the tests declare it first, so it is destroyed
    // last.
    Connection_Monitor::Clock source()
    {
        return [this] { return ms; };
    }
};

// The exposure goes in as units with 1000 to the millisecond: 100 becomes 100000 units, which
// arm() counts as 100 ms in a deadline of 8100.
Connection_Monitor_Inputs streaming(int64_t exposure_ms, bool active = true, bool long_mode = false)
{
    Connection_Monitor_Inputs in;
    in.exposure = exposure_ms * 1000;
    in.units_per_ms = 1000;
    in.camera_connected = true;
    in.monitor_active = active;
    in.long_exposure_mode = long_mode;
    return in;
}
} // namespace

TEST(Connection_Monitor, DeadlineFromSettingsExposureAndProcessing)
{
    Connection_Monitor_Settings adaptive_off;
    adaptive_off.timeout_adaptive = false;
    const Connection_Monitor_Settings defaults;
    const Adaptive_Timeout_Inputs mono{false, 0, 3, false};
    const Adaptive_Timeout_Inputs colour_rgb_slowest{true, 0, 3, false};
    const Adaptive_Timeout_Inputs colour_big{true, 1, 2, true};

    EXPECT_EQ(adaptive_timeout_addition(adaptive_off, colour_rgb_slowest), 0);
    EXPECT_EQ(adaptive_timeout_addition(defaults, mono), 0);
    EXPECT_EQ(adaptive_timeout_addition(defaults, colour_rgb_slowest), 32000);
    EXPECT_EQ(adaptive_timeout_addition(defaults, colour_big), 6000);

    // Deadlines are sums in milliseconds. Short exposure: 8000 + 100 = 8100, or 40100 with an
    // addition of 32000. Long: 20000 + 60000 + 2000 = 82000. With the monitor off: 30000 + 100 + 1
    // = 30101, and the addition of 32000 is left out.
    struct Case {
        const char* what;
        Connection_Monitor_Settings settings;
        Connection_Monitor_Inputs in;
        int32_t addition;
        Connection_Monitor::Arm action;
        int32_t deadline;
        const char* log;
    };
    Connection_Monitor_Settings never;
    never.timeout_connection = -1;
    // Time-outs of no time from a settings file: the defaults stand in, and the log says so.
    Connection_Monitor_Settings negative;
    // Must be told apart from the -1 above, which is a real choice: no time-out at all. The -5, 0
    // and -20 here are unusable and give way to 30, 8 and 20 s.
    negative.timeout_connection = -5;
    negative.timeout_short = 0;
    negative.timeout_long = -20;
    for (const Case& c : {
             Case{"short, monitor on", defaults, streaming(100), 0, Connection_Monitor::Arm::armed, 8100,
                  "[MAIN] Connection Monitor Active: Reset at: 8100 ms"},
             Case{"short, colour with slow debayer", defaults, streaming(100), 32000, Connection_Monitor::Arm::armed,
                  40100, "[MAIN] Connection Monitor Active: Reset at: 40100 ms"},
             Case{"long exposure of 60 s", defaults, streaming(60000, true, true), 2000, Connection_Monitor::Arm::started,
                  82000, "[MAIN] Connection Monitor Active: Reset at: 82000 ms"},
             Case{"monitor off", defaults, streaming(100, false), 32000, Connection_Monitor::Arm::armed, 30101,
                  "[MAIN] Connection monitor disabled, timeout connection at 30101 ms"},
             Case{"monitor off, never time out", never, streaming(100, false), 0,
                  Connection_Monitor::Arm::never_times_out, 0,
                  "[MAIN] Connection monitor disabled, connection will not timeout"},
             Case{"monitor off, camera time-out -5", negative, streaming(100, false), 0, Connection_Monitor::Arm::armed,
                  30101,
                  "[MAIN] Connection monitor disabled, timeout connection at 30101 ms (camera timeout of -5 s is not "
                  "usable, 30 s used)"},
             Case{"short time-out 0", negative, streaming(100), 0, Connection_Monitor::Arm::armed, 8100,
                  "[MAIN] Connection Monitor Active: Reset at: 8100 ms (short exposure timeout of 0 s is not usable, "
                  "8 s used)"},
             Case{"long time-out -20", negative, streaming(60000, true, true), 0, Connection_Monitor::Arm::started,
                  80000,
                  "[MAIN] Connection Monitor Active: Reset at: 80000 ms (long exposure timeout of -20 s is not "
                  "usable, 20 s used)"},
         }) {
        Fake_Clock clock;
        Connection_Monitor m(clock.source());
        const auto r = m.arm(c.settings, c.in, c.addition);
        EXPECT_EQ(r.action, c.action) << c.what;
        EXPECT_EQ(m.deadline_ms(), c.deadline) << c.what;
        EXPECT_EQ(r.log_line, c.log) << c.what;
        // The long exposure cases start the timer inside arm(). The short ones store the deadline
        // and wait for a first frame, and a connection that never times out has nothing to run.
        EXPECT_EQ(m.running(), c.action == Connection_Monitor::Arm::started) << c.what;
    }
}

TEST(Connection_Monitor, ExposureDelayOrNoCameraLeavesTheTimerAlone)
{
    Fake_Clock clock;
    Connection_Monitor m(clock.source());
    const Connection_Monitor_Settings defaults;
    m.arm(defaults, streaming(100), 0);
    // An interval of 5000 ms that differs from the stored 8100, so the test can tell whether a
    // later call replaced the deadline or the running interval.
    m.start(5000);

    Connection_Monitor_Inputs delayed = streaming(60000, true, true);
    delayed.exposure_delay_s = 10;
    auto r = m.arm(defaults, delayed, 0);
    EXPECT_EQ(r.action, Connection_Monitor::Arm::left_alone);
    EXPECT_EQ(r.log_line, "[EVENTS] Not setting connection monitor timers because exposure delay is active");
    EXPECT_EQ(m.deadline_ms(), 8100);
    EXPECT_FALSE(m.frame_done(defaults, true, 10, Ids::engine_uvc));

    Connection_Monitor_Inputs gone = streaming(60000, true, true);
    gone.camera_connected = false;
    r = m.arm(defaults, gone, 0);
    EXPECT_EQ(r.action, Connection_Monitor::Arm::left_alone);
    EXPECT_TRUE(r.log_line.empty());
    EXPECT_EQ(m.deadline_ms(), 8100);
    // 4999 ms and then 1 more reach the 5000 given to start(), and the limit itself counts as
    // expired. A restart by the refused calls would move this point.
    clock.ms += 4999;
    EXPECT_FALSE(m.expired());
    clock.ms += 1;
    EXPECT_TRUE(m.expired());   // still the interval started before
}

TEST(Connection_Monitor, FramesPushTheDeadlineAhead)
{
    Fake_Clock clock;
    Connection_Monitor m(clock.source());
    const Connection_Monitor_Settings defaults;
    m.arm(defaults, streaming(100), 0);
    EXPECT_FALSE(m.running());   // the first frame starts it
    EXPECT_FALSE(m.expired());

    ASSERT_TRUE(m.frame_done(defaults, true, 0, Ids::engine_uvc));
    for (int frame = 0; frame < 20; ++frame) {   // a frame every 5 s keeps it alive
        clock.ms += 5000;
        EXPECT_FALSE(m.expired());
        m.frame_done(defaults, true, 0, Ids::engine_uvc);
    }
    clock.ms += 8099;
    EXPECT_FALSE(m.expired());
    clock.ms += 1;
    EXPECT_TRUE(m.expired());

    // Network cameras get twice the deadline.
    m.frame_done(defaults, true, 0, Ids::engine_framework);
    clock.ms += 16199;
    EXPECT_FALSE(m.expired());
    clock.ms += 1;
    EXPECT_TRUE(m.expired());

    // Monitor off and never timing out: frames start nothing.
    Connection_Monitor_Settings never;
    never.timeout_connection = -1;
    m.stop();
    EXPECT_FALSE(m.frame_done(never, false, 0, Ids::engine_uvc));
    EXPECT_FALSE(m.running());
    // The -1 matters while the monitor is off; with it on, the same settings let a frame start the
    // timer.
    EXPECT_TRUE(m.frame_done(never, true, 0, Ids::engine_uvc));
}

TEST(Connection_Monitor, AnImageStillArrivingHoldsTheDeadlineFromItsLastBytes)
{
    Fake_Clock clock;
    Connection_Monitor m(clock.source());
    const Connection_Monitor_Settings defaults;
    m.arm(defaults, streaming(100), 0);
    m.frame_done(defaults, true, 0, Ids::engine_framework);   // 16200 ms for a network camera
    const int64_t frame_at = clock.ms;

    // A 52 s download at 1 MB/s: bytes keep coming, each expiry moves the deadline to them.
    int32_t left = 0;
    // At step 1 the clock is 16200 ms past the frame and the last bytes are 300 ms old, so 15900
    // ms are left. Step 2 comes 16200 ms later, 300 past that new deadline, so the timer has
    // expired again.
    for (int step = 1; step <= 5; ++step) {
        clock.ms = frame_at + 16200 * step;
        ASSERT_TRUE(m.expired());
        const int64_t last_bytes = clock.ms - 300;
        ASSERT_TRUE(m.extend_for_transfer(last_bytes, left)) << step;
        EXPECT_EQ(left, 16200 - 300);
        EXPECT_FALSE(m.expired());
    }

    // Bytes older than the deadline, none at all, or none since the deadline began: a failure.
    clock.ms += 16200;
    EXPECT_TRUE(m.expired());
    // Bytes exactly as old as the deadline would leave 0 ms, and are already refused.
    EXPECT_FALSE(m.extend_for_transfer(clock.ms - 16200, left));
    EXPECT_FALSE(m.extend_for_transfer(0, left));
    m.frame_done(defaults, true, 0, Ids::engine_framework);
    const int64_t before = clock.ms - 1;
    clock.ms += 16200;
    EXPECT_FALSE(m.extend_for_transfer(before, left)) << "bytes from before the last frame are no news";
    EXPECT_TRUE(m.expired());

    // A stopped timer is not brought back by a transfer.
    m.stop();
    EXPECT_FALSE(m.extend_for_transfer(clock.ms, left));
    EXPECT_FALSE(m.running());
}

TEST(Connection_Monitor, RecoveryRetriesFiftyTimesThenAsks)
{
    Fake_Clock clock;
    Connection_Monitor m(clock.source());
    const Connection_Monitor_Settings defaults;
    m.arm(defaults, streaming(100), 0);
    m.frame_done(defaults, true, 0, Ids::engine_uvc);
    clock.ms += 8100;
    ASSERT_TRUE(m.expired());

    m.begin_failure();
    EXPECT_TRUE(m.recovering());
    EXPECT_FALSE(m.running());
    for (int attempt = 1; attempt <= 50; ++attempt) {
        ASSERT_EQ(m.attempt_failed(), Connection_Monitor::Failure_Step::retry_soon) << attempt;
        EXPECT_TRUE(m.running());
        // The wait between retries is 250 ms, whatever the frame deadline was: not over at 249,
        // over at 250.
        clock.ms += 249;
        EXPECT_FALSE(m.expired());
        clock.ms += 1;
        EXPECT_TRUE(m.expired());
    }
    EXPECT_EQ(m.retry_status_text(), "STATUS: Camera Connection Problem: Resetting Camera - (Retry: 50)");
    // The 51st failure in a row changes the answer. The timer stops, so no retry falls due while
    // the user is asked, but the monitor still counts as recovering.
    EXPECT_EQ(m.attempt_failed(), Connection_Monitor::Failure_Step::ask_user);
    EXPECT_FALSE(m.running());
    EXPECT_TRUE(m.recovering());

    // Yes: a fresh count of fifty.
    m.user_retries();
    EXPECT_EQ(m.retry_count(), 0);
    EXPECT_TRUE(m.running());
    // The clock stands still here: the limit counts failed attempts, not time passed.
    for (int attempt = 1; attempt <= 50; ++attempt)
        ASSERT_EQ(m.attempt_failed(), Connection_Monitor::Failure_Step::retry_soon) << attempt;
    EXPECT_EQ(m.attempt_failed(), Connection_Monitor::Failure_Step::ask_user);

    // The camera comes back: the count starts again from zero.
    m.user_retries();
    m.attempt_failed();
    m.recovered();
    EXPECT_FALSE(m.recovering());
    EXPECT_EQ(m.retry_count(), 0);
}
