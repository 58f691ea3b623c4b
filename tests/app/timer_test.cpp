#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace {

// Time that moves only when the timer thread sleeps: waits of seconds take microseconds.
struct Fake_Clock {
    std::atomic<int64_t> now_us{1'000'000};
    steady_clock::time_point now() const { return steady_clock::time_point(microseconds(now_us.load())); }
    void sleep(int us)
    {
        while (frozen) {
            parked = true;
            std::this_thread::yield();
        }
        parked = false;
        {
            std::lock_guard<std::mutex> lock(gate);
            now_us += us > 0 ? us : 1;
        }
        // A little real time per step keeps the test thread's own steps well inside one tick.
        std::this_thread::sleep_for(microseconds(20));
    }
    int64_t ms() const { return now_us.load() / 1000; }
    // Holds time still while the test thread reads the clock and acts on the timer.
    std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(gate); }
    std::mutex gate;
    // While frozen, the timer thread stays inside its sleep (parked).
    std::atomic<bool> frozen{false};
    std::atomic<bool> parked{false};
    void wait_until_ms(int64_t target) const
    {
        while (ms() < target)
            std::this_thread::yield();
    }
    void attach(OrvTimer& timer)
    {
        timer.set_clock([this] { return now(); }, [this](int us) { sleep(us); });
    }
};

// Records the (fake) time at which each tick is queued; runs on the timer thread.
class Tick_Recorder : public wxEvtHandler {
public:
    explicit Tick_Recorder(const Fake_Clock* clock = nullptr) : clock_(clock) {}
    void QueueEvent(wxEvent* event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(event->GetEventType(), EVT_ORV_TIMER);
        ids_.push_back(event->GetId());
        times_ms_.push_back(clock_ ? clock_->ms()
                                   : duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        delete event;
    }
    std::vector<int64_t> times() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_ms_;
    }
    std::vector<int> ids() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

private:
    const Fake_Clock* clock_;
    mutable std::mutex mutex_;
    std::vector<int64_t> times_ms_;
    std::vector<int> ids_;
};

} // namespace

TEST(OrvTimer, TicksEveryIntervalMeasuredFromThePreviousTick)
{
    Fake_Clock clock;
    Tick_Recorder owner(&clock);
    OrvTimer timer;
    timer.init(&owner, Orvantel::Ids::Timer_Id{17004});
    clock.attach(timer);
    int64_t start;
    {
        auto still = clock.hold();
        start = clock.ms();
        timer.start(1000, OrvTimer::Kind{15});
    }
    clock.wait_until_ms(start + 5500);
    timer.stop();

    const auto t = owner.times();
    ASSERT_GE(t.size(), 5u);
    EXPECT_GE(t[0] - start, 1000);
    EXPECT_LE(t[0] - start, 1002);
    for (size_t i = 1; i < t.size(); ++i) {
        EXPECT_GE(t[i] - t[i - 1], 1000);
        EXPECT_LE(t[i] - t[i - 1], 1001);
    }
    for (int id : owner.ids())
        EXPECT_EQ(id, 17004);
}

TEST(OrvTimer, StartWhileRunningTakesTheNewIntervalWithoutASecondThread)
{
    Fake_Clock clock;
    Tick_Recorder owner(&clock);
    OrvTimer timer;
    timer.init(&owner, Orvantel::Ids::Timer_Id{17001});
    clock.attach(timer);
    int64_t first;
    {
        auto still = clock.hold();
        first = clock.ms();
        timer.start(1000, OrvTimer::Kind{10});
    }
    clock.wait_until_ms(first + 500);
    int64_t restarted;
    {
        auto still = clock.hold();
        restarted = clock.ms();
        timer.start(200, OrvTimer::Kind{10});
    }
    clock.wait_until_ms(restarted + 1050);
    timer.stop();

    const auto t = owner.times();
    ASSERT_GE(t.size(), 4u);
    EXPECT_GE(t[0] - restarted, 199);
    EXPECT_LE(t[0] - restarted, 202);
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_GE(t[i] - t[i - 1], 200) << "two threads would tick in between";
}

TEST(OrvTimer, ResumeAfterALongPauseGivesOneTickNotOnePerMissedInterval)
{
    Fake_Clock clock;
    Tick_Recorder owner(&clock);
    OrvTimer timer;
    timer.init(&owner, Orvantel::Ids::Timer_Id{17002});
    clock.attach(timer);
    int64_t start;
    {
        auto still = clock.hold();
        start = clock.ms();
        timer.start(1000, OrvTimer::Kind{15});
    }
    clock.wait_until_ms(start + 100);
    {
        auto still = clock.hold();
        timer.pause();
    }
    clock.wait_until_ms(start + 5000);
    EXPECT_TRUE(owner.times().empty());
    int64_t resumed;
    {
        auto still = clock.hold();
        resumed = clock.ms();
        timer.resume();
    }
    clock.wait_until_ms(resumed + 500);
    timer.stop();

    const auto t = owner.times();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_LE(t[0] - resumed, 11);
}

TEST(OrvTimer, NoTickAfterStopAndStopOfAnIdleTimerReturnsAtOnce)
{
    OrvTimer idle;
    auto stopping = std::async(std::launch::async, [&] { idle.stop(); });
    EXPECT_EQ(stopping.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "an idle timer's stop waits";
    stopping.wait();

    Tick_Recorder owner;
    OrvTimer timer;
    timer.init(&owner, Orvantel::Ids::Timer_Id{17003});
    timer.start(20, OrvTimer::Kind{16});
    // Wait for ticks rather than for a fixed time: on a loaded machine the timer's thread may
    // not run for a while, and what is tested here is the silence after stop.
    const auto deadline = steady_clock::now() + milliseconds(5000);
    while (owner.times().size() < 3 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    timer.stop();
    EXPECT_FALSE(timer.is_running());
    const size_t count = owner.times().size();
    EXPECT_GE(count, 3u);
    std::this_thread::sleep_for(milliseconds(80));
    EXPECT_EQ(owner.times().size(), count);

    // A stopped timer starts again.
    timer.start(20, OrvTimer::Kind{16});
    const auto again = steady_clock::now() + milliseconds(5000);
    while (owner.times().size() <= count && steady_clock::now() < again)
        std::this_thread::sleep_for(milliseconds(5));
    timer.stop();
    EXPECT_GT(owner.times().size(), count);
}

TEST(OrvTimer, StopwatchCountsDownThroughZeroWithoutEvents)
{
    Fake_Clock clock;
    OrvTimer watch;
    watch.reset();
    clock.attach(watch);
    int64_t start;
    {
        auto still = clock.hold();
        start = clock.ms();
        watch.start(5000, OrvTimer::Kind{14});
    }
    auto remaining_at = [&](int64_t after_ms) {
        clock.wait_until_ms(start + after_ms);
        auto still = clock.hold();
        return std::pair{watch.remaining_ms(), 5000 - (clock.ms() - start)};
    };
    for (int64_t after : {2, 5000, 7000}) {
        const auto [remaining, expected] = remaining_at(after);
        EXPECT_NEAR(remaining, expected, 2) << after;
    }
    EXPECT_LT(watch.remaining_ms(), -1900);
    watch.stop();
}

TEST(OrvTimer, WaitReleaseTimesOutOrEndsEarly)
{
    // By the timer's clock: it moves only while the wait sleeps, so the wait's length is the
    // timer's own doing, whatever the machine's load.
    {
        Fake_Clock clock;
        OrvTimer timer;
        clock.attach(timer);
        const int64_t start = clock.ms();
        EXPECT_FALSE(timer.wait_release(200));
        EXPECT_GE(clock.ms() - start, 200);
        EXPECT_LE(clock.ms() - start, 201);
    }

    // Released from another thread long before its limit.
    OrvTimer timer;
    const auto start = steady_clock::now();
    std::thread releaser([&] {
        std::this_thread::sleep_for(milliseconds(50));
        timer.release_wait();
    });
    EXPECT_TRUE(timer.wait_release(600000));
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();
    releaser.join();
    EXPECT_GE(waited, 45);
}

TEST(OrvTimer, DestroyingARunningTimerJoinsItsThread)
{
    Tick_Recorder owner;
    for (int i = 0; i < 20; ++i) {
        auto timer = std::make_unique<OrvTimer>();
        timer->init(&owner, Orvantel::Ids::Timer_Id{17001});
        timer->start(1, OrvTimer::Kind{11});
        std::this_thread::sleep_for(milliseconds(2));
        timer.reset();   // a thread still running here would touch freed memory
    }
    const size_t count = owner.times().size();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(owner.times().size(), count);
}

TEST(OrvTimer, StartDuringAStopIsRefused)
{
    Fake_Clock clock;
    Tick_Recorder owner(&clock);
    OrvTimer timer;
    timer.init(&owner, Orvantel::Ids::Timer_Id{17001});
    clock.attach(timer);
    timer.start(1000, OrvTimer::Kind{15});
    clock.wait_until_ms(clock.ms() + 5);

    std::thread stopper;
    {
        clock.frozen = true;
        while (!clock.parked)
            std::this_thread::yield();
        stopper = std::thread([&] { timer.stop(); });
        while (!timer.is_stopping())
            std::this_thread::yield();
        console_log_enabled = true;
        testing::internal::CaptureStdout();
        timer.start(500, OrvTimer::Kind{12});
        const std::string log = testing::internal::GetCapturedStdout();
        console_log_enabled = false;
        EXPECT_EQ(log, "[OrvTimer] Blocking timer 12 from starting\n");
        clock.frozen = false;
    }
    stopper.join();
    EXPECT_FALSE(timer.is_running());
    timer.start(500, OrvTimer::Kind{12});
    EXPECT_TRUE(timer.is_running());
    timer.stop();
}

// A timer polling every 500 us sleeps that long between its steps (the date-and-time dialog's
// clock): over a stretch of real time it takes no more steps than 500 us each allow, where a
// step rounded down to a yield would take thousands and spin a core.
TEST(OrvTimer, AStepUnderAMillisecondSleepsItsMicroseconds)
{
    std::atomic<int64_t> steps{0};
    Tick_Recorder recorder;
    OrvTimer timer;
    timer.set_clock(
        [&steps] {
            ++steps;
            return steady_clock::now();
        },
        nullptr);
    ASSERT_EQ(OrvTimer::poll_step_for_kind(13), 500);
    timer.init(&recorder, Orvantel::Ids::Timer_Id{7});
    const auto start = steady_clock::now();
    timer.start(60000, OrvTimer::Kind{13});
    std::this_thread::sleep_for(milliseconds(200));
    timer.stop();
    const int64_t waited_us = duration_cast<microseconds>(steady_clock::now() - start).count();
    EXPECT_GT(steps.load(), 0);
    EXPECT_LE(steps.load(), waited_us / 500 + 3) << "steps in " << waited_us << " us";
}
