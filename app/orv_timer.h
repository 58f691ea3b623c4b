#pragma once
// The program's periodic timer: a thread of its own that queues an Orv_TimerEvent with the
// timer's id to its owner every interval. Without an owner it is a stopwatch
// (remaining_ms counts down through zero). It also offers a cancellable wait.
#include "app/orv_ids.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

class wxEvtHandler;

class OrvTimer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleeper = std::function<void(int microseconds)>;

    // Timing classes: a class only chooses how often the timer thread looks at the clock
    // (poll_step_for_kind); its number shows in the timer's log lines.
    enum Kind : int {
        kind_connection_monitor = 10,   // 1 ms
        kind_exposure_progress = 11,    // 500 us
        kind_plate_solve = 12,          // 1 ms
        kind_mount_time = 13,           // 500 us
        kind_stopwatch = 14,            // 1 ms: the drivers' exposure stopwatches
        kind_capture_progress = 15,     // 1 ms
        kind_cooler_refresh = 16,       // 1 ms
        kind_mount_refresh = 17,        // 1 s
    };

    OrvTimer() = default;
    // Stops and joins the timer thread: a timer is never freed while its thread runs.
    ~OrvTimer();
    OrvTimer(const OrvTimer&) = delete;
    OrvTimer& operator=(const OrvTimer&) = delete;

    void init(wxEvtHandler* target, Orvantel::Ids::Timer_Id id);
    void reset();
    // (Re)starts ticking; a running thread takes the new interval and restarts its clock.
    // Kind 11 and 13 poll every 500 us, 17 every second, every other kind every 1000 us.
    void start(int interval_ms, Kind kind);
    // Returns when the thread has left its loop and been joined; no tick is queued afterwards.
    void stop();
    void cancel() { stop(); }
    void pause();
    void resume();
    int remaining_ms() const { return interval_ms_.load() - elapsed_ms_.load(); }
    bool is_running() const { return running_.load(); }
    bool is_stopping() const { return stopping_.load(); }

    // Waits up to ms for release_wait from another thread; true when released.
    bool wait_release(int ms);
    void release_wait() { waiting_.store(false); }

    // Tests replace the steady clock and the sleep between steps (call while stopped).
    void set_clock(Clock clock, Sleeper sleeper);

    static int poll_step_for_kind(int kind);

private:
    void run();
    std::chrono::steady_clock::time_point now() const;

    Orvantel::Ids::Timer_Id id_ = Orvantel::Ids::timer_none;
    wxEvtHandler* target_ = nullptr;
    std::mutex control_lock_;          // serialises start/stop between owner threads
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> restart_clock_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> waiting_{false};
    std::atomic<int> poll_step_us_{1000};
    std::atomic<int> interval_ms_{0};
    std::atomic<int> elapsed_ms_{0};
    std::atomic<int> kind_{0};
    Clock clock_;
    Sleeper sleeper_;
};
