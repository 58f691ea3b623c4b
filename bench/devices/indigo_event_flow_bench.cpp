// A flood through an INDIGO client's event flow to an owner that takes its time over each
// event, as a side panel on the window's thread does: how long the owner's queue stays full
// without a break. While it is, the window's thread handles nothing else (the toolkit runs its
// pending events until none is left), so this is the longest a click or a close signal waits
// during any flood. Goal: under 1 s (a click answered within a second), whatever the flood.
#include "devices/device_events.h"
#include "devices/indigo/indigo_event_flow.h"

#include <benchmark/benchmark.h>

#include <wx/event.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The window's thread: events handled one after the other while any is queued; from the moment
// the queue fills until it is empty again is one stretch without a break.
class Busy_Owner : public wxEvtHandler {
public:
    explicit Busy_Owner(std::chrono::microseconds cost) : cost_(cost)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Busy_Owner() override
    {
        {
            std::lock_guard g(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void QueueEvent(wxEvent* event) override
    {
        {
            std::lock_guard g(lock_);
            if (queue_.empty())
                busy_since_ = Clock::now();
            queue_.emplace_back(event);
        }
        wake_.notify_all();
    }
    double longest_ms() const { return longest_ms_.load(); }
    long handled() const { return handled_.load(); }

private:
    void run()
    {
        std::unique_lock l(lock_);
        for (;;) {
            wake_.wait(l, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            std::unique_ptr<wxEvent> e(queue_.front().release());
            queue_.pop_front();
            const Clock::time_point since = busy_since_;
            l.unlock();
            const auto until = Clock::now() + cost_;
            while (Clock::now() < until) {
            }
            e.reset();   // handled: the flow may hand on the next one
            ++handled_;
            // The stretch so far (it may never end while the flood lasts).
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
            longest_ms_ = std::max(longest_ms_.load(), ms);
            l.lock();
        }
        queue_.clear();
    }

    std::chrono::microseconds cost_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<wxEvent>> queue_;
    Clock::time_point busy_since_{};
    bool stopping_ = false;
    std::atomic<double> longest_ms_{0};
    std::atomic<long> handled_{0};
    std::thread thread_;
};

// Reports of `keys` states, posted without a pause for `seconds` (a server that sends as fast
// as the link goes), to an owner that spends range(0) microseconds on each.
void BM_FloodLongestStretchWithoutABreak(benchmark::State& state)
{
    const auto cost = std::chrono::microseconds(state.range(0));
    const int keys = int(state.range(1));
    double longest = 0;
    long handled = 0;
    for (auto _ : state) {
        auto flow = std::make_shared<Orvantel_INDIGO::Event_Flow>(">>> [BENCH] ");
        auto owner = std::make_unique<Busy_Owner>(cost);
        flow->set_owner(owner.get());
        const auto end = Clock::now() + std::chrono::seconds(3);
        long posted = 0;
        while (Clock::now() < end) {
            auto* e = Orvantel_Device::new_device_event(Orvantel_Device::Event_Ids::focuser_position, 3);
            const int key = int(posted++ % keys);
            Orvantel_Device::event_number(*e) = key;
            flow->post(e, Orvantel_INDIGO::Event_Flow::Kind::state, std::to_string(key));
        }
        flow->stop();
        longest = std::max(longest, owner->longest_ms());
        handled += owner->handled();
        owner.reset();
    }
    state.counters["longest_busy_ms"] = longest;
    state.counters["handled_per_s"] = benchmark::Counter(double(handled), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloodLongestStretchWithoutABreak)
    ->Args({50, 1})
    ->Args({2000, 1})
    ->Args({2000, 64})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
