// How soon the PHD2 client reports a lost star that comes behind a burst of guide steps: PHD2
// sends a run of GuideStep events at once, then StarLost; the time from that send to the
// notice reaching the guider panel. Goal: within a second after 5,000 steps.
//   build/bench/equipment_bench --benchmark_filter=StarLost
#include "devices/guider_control.h"
#include "equipment/phd2_control.h"
#include "phd2_peer.h"

#include <benchmark/benchmark.h>

#include <wx/event.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvantel_Guider;
using Orvantel::Testing::Phd2_Peer;
using Clock = std::chrono::steady_clock;

// The guider panel as far as the timing goes: the moment the first failure notice comes.
class Failure_Clock : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        if (event->GetId() == notice_failure && !seen.exchange(true))
            at.store(Clock::now().time_since_epoch().count());
        delete event;
    }
    std::atomic<bool> seen{false};
    std::atomic<Clock::rep> at{0};
};

void BM_StarLostAfterABurstOfSteps(benchmark::State& state)
{
    const int steps = int(state.range(0));
    // Manual time: only the span from the send to the notice counts, not the connection.
    for (auto _ : state) {
        Phd2_Peer peer;
        if (!peer.start()) {
            state.SkipWithError("the PHD2 peer did not start");
            return;
        }
        Failure_Clock panel;
        PhD2_Control guider(&panel, nullptr, 10, 30, 1.5);
        guider.connect_guider("127.0.0.1", peer.port());
        peer.wait_for_requests(1);
        std::vector<std::string> burst;
        for (int i = 0; i < steps; ++i)
            burst.push_back(Phd2_Peer::event("GuideStep", "\"Frame\":" + std::to_string(i) +
                                                              ",\"dx\":0.12,\"dy\":-0.31,\"RADistanceRaw\":0.2,"
                                                              "\"DECDistanceRaw\":-0.3,\"StarMass\":5235,\"SNR\":41.6"));
        burst.push_back(Phd2_Peer::event("StarLost", "\"Frame\":" + std::to_string(steps) + ",\"SNR\":2.1,\"ErrorCode\":1"));
        const auto sent = Clock::now();
        peer.send_lines(burst);
        while (!panel.seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const Clock::time_point reported{Clock::duration(panel.at.load())};
        state.SetIterationTime(std::chrono::duration<double>(reported - sent).count());
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_StarLostAfterABurstOfSteps)->Arg(500)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
