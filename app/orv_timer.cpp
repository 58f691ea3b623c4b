#include "orv_timer.h"

#include "common_helpers.h"
#include "log.h"
#include "orv_events.h"

OrvTimer::~OrvTimer()
{
    stop();
}

void OrvTimer::init(wxEvtHandler* target, Orvantel::Ids::Timer_Id id)
{
    stop();
    std::lock_guard<std::mutex> lock(control_lock_);
    stopping_ = false;
    restart_clock_ = true;
    running_ = false;
    paused_ = false;
    waiting_ = false;
    poll_step_us_ = 1000;
    interval_ms_ = 0;
    elapsed_ms_ = 0;
    kind_ = 0;
    target_ = target;
    id_ = id;
}

void OrvTimer::reset()
{
    init(nullptr, Orvantel::Ids::timer_none);
}

int OrvTimer::poll_step_for_kind(int kind)
{
    switch (kind) {
    case kind_exposure_progress:
    case kind_mount_time: return 500;
    case kind_mount_refresh: return 1000000;
    default: return 1000;
    }
}

void OrvTimer::set_clock(Clock clock, Sleeper sleeper)
{
    std::lock_guard<std::mutex> lock(control_lock_);
    clock_ = std::move(clock);
    sleeper_ = std::move(sleeper);
}

std::chrono::steady_clock::time_point OrvTimer::now() const
{
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void OrvTimer::start(int interval_ms, Kind kind)
{
    if (stopping_) {
        log_line("[OrvTimer] Blocking timer " + std::to_string(kind) + " from starting", Log_Level::info);
        return;
    }
    std::lock_guard<std::mutex> lock(control_lock_);
    if (stopping_) {
        log_line("[OrvTimer] Blocking timer " + std::to_string(kind) + " from starting", Log_Level::info);
        return;
    }
    poll_step_us_ = poll_step_for_kind(kind);
    kind_ = kind;
    // The restart first: a thread that already sees the new interval sees it too, and never
    // measures the new interval from the old start.
    restart_clock_ = true;
    interval_ms_ = interval_ms;
    if (running_)
        return;
    // The thread left its loop on its own only if stop() ran; join what is left of it.
    if (thread_.joinable())
        thread_.join();
    // Set before the launch, so that a stop that comes before the thread has started still
    // ends it, and a second start does not launch a second thread.
    running_ = true;
    paused_ = false;
    elapsed_ms_ = 0;
    thread_ = std::thread(&OrvTimer::run, this);
}

void OrvTimer::stop()
{
    stopping_ = true;
    {
        std::lock_guard<std::mutex> lock(control_lock_);
        running_ = false;
        paused_ = false;
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();   // only reachable from a tick sent to a handler run in place
            else
                thread_.join();
        }
    }
    stopping_ = false;
}

void OrvTimer::pause()
{
    poll_step_us_ = 10000;
    paused_ = true;
}

void OrvTimer::resume()
{
    poll_step_us_ = poll_step_for_kind(kind_);
    paused_ = false;
}

void OrvTimer::run()
{
    wxEvtHandler* const target = target_;
    const Orvantel::Ids::Timer_Id id = id_;
    auto t0 = now();
    while (running_) {
        if (sleeper_)
            sleeper_(poll_step_us_);
        else
            // The step's own microseconds: the program's millisecond sleep would make a step
            // under a millisecond a bare yield, and the thread would spin a core.
            std::this_thread::sleep_for(std::chrono::microseconds(poll_step_us_.load()));
        if (restart_clock_.exchange(false))
            t0 = now();
        const auto t = now();
        elapsed_ms_ = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - t0).count());
        if (paused_)
            continue;
        if (target && running_ && elapsed_ms_ >= interval_ms_ && !restart_clock_) {
            t0 = t;
            post_timer_event(target, id);
            elapsed_ms_ = 0;
        }
    }
}

bool OrvTimer::wait_release(int ms)
{
    waiting_ = true;
    const auto start = now();
    while (waiting_) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start).count();
        if (waited >= ms) {
            waiting_ = false;
            return false;
        }
        if (sleeper_)
            sleeper_(100);
        else
            std::this_thread::sleep_for(std::chrono::nanoseconds(100000));
    }
    return true;
}
