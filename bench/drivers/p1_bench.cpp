// Frames per second through the Player One driver and the library stand-in, beside a plain memcpy
// of the same frame in the same run: the stand-in's own cost is one copy of its frame, so the
// gap between the two is what the driver adds per frame (the 16-bit path includes its shift
// into the engine's buffer). Time is scaled down so the exposure never gates the rate.
#include "drivers/p1_processor.h"

#include "app/capture_state.h"
#include "sdk/playerone/poa_sim.h"

#include "driver_frame_bench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using driver_bench::Frame_Case;

const Frame_Case cases[] = {{640, 480, "RAW-8", 1}, {6248, 4176, "RAW-16", 2}};

void BM_P1DriverFrame(benchmark::State& bench)
{
    const Frame_Case& c = cases[bench.range(0)];
    Orv_Sim::set_time_scale(1e-6);
    auto model = Poa_Sim::make_model("Player One Bench", c.width, c.height, {.colour = true});
    model.readout_us = 0;
    Poa_Sim::use_models({model});
    driver_bench::time_driver_frames<Orvantel::p1_Processor>(bench, c, {.state_exposure = 1, .after_start = [](Orvantel::p1_Processor& d) { d.set_exposure(1); }}, [] { Poa_Sim::use_environment(); });
}
BENCHMARK(BM_P1DriverFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one copy of a frame of the same size.
void BM_MemcpyFrame(benchmark::State& bench)
{
    driver_bench::time_memcpy_frame(bench, cases[bench.range(0)]);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
