// A server that floods the INDIGO filter wheel with messages while its panel handles nothing
// (its thread busy elsewhere): how much memory the program holds at its peak, and how many
// messages were dropped, for 200000 messages of 200 bytes from our test server on loopback.
// Run: build/bench/indigo_message_flood_bench. The counters: peak_rss_growth_mb (VmHWM after
// the flood less before it), waiting (events not yet handled by the panel), dropped; and the
// same for a flood of 200000 identical CONNECTION reports, with the most events held at once.
#include "indigo_server_peer.h"
#include "devices/indigo/indigo_filterwheel.h"
#include "tests/devices/indigo/busy_panel.h"

#include <wx/event.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Orvantel::Testing::Busy_Panel;
using Orvantel::Testing::Indigo_Server_Peer;

// The process's peak resident memory so far, in MiB.
double peak_rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_MessageFloodToABusyPanel(benchmark::State& state)
{
    Indigo_Server_Peer server({"--bare"});
    if (!server.start()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    constexpr int messages = 200000;
    // Made by the server itself: the bench holds no copy of the stream that would count as
    // the client's memory.
    const std::string command =
        R"({"cmd":"flood","text":")" + std::string(200, 'm') + R"(","count":)" + std::to_string(messages) + "}";
    for (auto _ : state) {
        Busy_Panel panel;
        auto wheel = std::make_unique<Orvantel_INDIGO::Indigo_FilterWheel>(&panel);
        wheel->connect_server("127.0.0.1", server.port());
        // The server knows the client (its handshake is through) before it floods it.
        const auto known_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (server.command(R"({"cmd":"clients"})")["clients"].empty() && std::chrono::steady_clock::now() < known_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double before = peak_rss_mb();
        server.ok(command);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (wheel->events_waiting() + int(wheel->events_dropped()) < messages &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.counters["peak_rss_growth_mb"] = peak_rss_mb() - before;
        state.counters["waiting"] = double(wheel->events_waiting());
        state.counters["dropped"] = double(wheel->events_dropped());
        panel.handle_all();
        wheel.reset();
    }
    server.stop();
}
BENCHMARK(BM_MessageFloodToABusyPanel)->Iterations(1)->Unit(benchmark::kMillisecond);

// 200000 identical CONNECTION reports of the watched wheel, then one slot change, while the
// panel handles nothing: the peak memory and the most events held at once (the latest state
// is kept, not a queue of copies).
void BM_ConnectionFloodToABusyPanel(benchmark::State& state)
{
    Indigo_Server_Peer server({"--bare"});
    if (!server.start()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    server.ok(R"({"cmd":"define","device":"Wheel","property":{"name":"INFO","type":"text","perm":"ro","state":"Ok",
        "items":[{"name":"DEVICE_NAME","value":"Wheel"},{"name":"DEVICE_INTERFACE","value":"16"}]}})");
    server.ok(R"({"cmd":"define","device":"Wheel","property":{"name":"CONNECTION","type":"switch","state":"Ok",
        "items":[{"name":"CONNECTED","value":true},{"name":"DISCONNECTED","value":false}]}})");
    server.ok(R"({"cmd":"define","device":"Wheel","property":{"name":"WHEEL_SLOT","type":"number","state":"Ok",
        "items":[{"name":"SLOT","value":1,"min":1,"max":5,"step":1}]}})");
    constexpr int reports = 200000;
    for (auto _ : state) {
        Busy_Panel panel;
        auto wheel = std::make_unique<Orvantel_INDIGO::Indigo_FilterWheel>(&panel);
        wheel->connect_server("127.0.0.1", server.port());
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (wheel->bus_name_of("Wheel").empty() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wheel->watch_device("Wheel");
        while (!wheel->is_device_connected("Wheel") && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double before = peak_rss_mb();
        server.ok(R"({"cmd":"flood","device":"Wheel","name":"CONNECTION","count":)" + std::to_string(reports) + "}");
        server.ok(R"({"cmd":"update","device":"Wheel","name":"WHEEL_SLOT","items":{"SLOT":3}})");
        const auto moved = [&] {
            try {
                return wheel->current_filter() == 2;
            } catch (const std::exception&) {
                return false;
            }
        };
        while (!moved() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.counters["peak_rss_growth_mb"] = peak_rss_mb() - before;
        state.counters["waiting"] = double(wheel->events_waiting());
        state.counters["peak_waiting"] = double(wheel->events_peak());
        panel.handle_all();
        wheel.reset();
    }
    server.stop();
}
BENCHMARK(BM_ConnectionFloodToABusyPanel)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
