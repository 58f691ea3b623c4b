// Frames per second through the SVBONY driver and the library stand-in, beside a plain memcpy
// of the same frame in the same run: the stand-in's own cost is one copy of its frame, so the
// gap between the two is what the driver adds per frame (the 16-bit path includes its shift
// into the engine's buffer). Time is scaled down so the exposure never gates the rate.
#include "drivers/svb_processor.h"

#include "app/capture_state.h"
#include "sdk/svbony/svb_sim.h"

#include "driver_frame_bench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using driver_bench::Frame_Case;

const Frame_Case cases[] = {{640, 480, "RAW 8", 1}, {6248, 4176, "RAW 16", 2}};

void BM_SvbDriverFrame(benchmark::State& bench)
{
    const Frame_Case& c = cases[bench.range(0)];
    Orv_Sim::set_time_scale(1e-6);
    auto model = Svb_Sim::make_model("SVBONY Bench", c.width, c.height, {.colour = true});
    model.readout_us = 0;
    Svb_Sim::use_models({model});
    driver_bench::time_driver_frames<Orvantel::svb_Processor>(bench, c, {.state_exposure = 1}, [] { Svb_Sim::use_environment(); });
}
BENCHMARK(BM_SvbDriverFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one copy of a frame of the same size.
void BM_MemcpyFrame(benchmark::State& bench)
{
    driver_bench::time_memcpy_frame(bench, cases[bench.range(0)]);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
