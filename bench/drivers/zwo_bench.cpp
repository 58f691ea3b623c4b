// Frames per second through the ZWO driver and the library stand-in, beside a plain memcpy
// of the same frame in the same run: the stand-in's own cost is one copy of its frame, so the
// gap between the two is what the driver adds per frame (the 16-bit path includes its shift
// into the engine's buffer). Time is scaled down so the exposure never gates the rate.
#include "drivers/zwo_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "sdk/zwo/zwo_sim.h"

#include "driver_frame_bench.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using driver_bench::Frame_Case;

const Frame_Case cases[] = {{640, 480, "RAW 8", 1}, {1920, 1080, "RGB24 (8-bit)", 3}, {6248, 4176, "RAW 16", 2}};

void BM_ZwoDriverFrame(benchmark::State& bench)
{
    const Frame_Case& c = cases[bench.range(0)];
    Orv_Sim::set_time_scale(1e-6);
    auto model = Zwo_Sim::make_model("ZWO Bench", c.width, c.height, true, true, 14, false);
    model.readout_us = 0;
    Zwo_Sim::use_models({model});
    driver_bench::time_driver_frames<Orvantel::zwo_Processor>(bench, c, {.after_scan = [](Orvantel::zwo_Processor& d) { d.get_camera_entry(0); }, .before_start = [](Orvantel::zwo_Processor& d) { d.set_exposure(32); }}, [] { Zwo_Sim::use_environment(); });
}
BENCHMARK(BM_ZwoDriverFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one copy of a frame of the same size.
void BM_MemcpyFrame(benchmark::State& bench)
{
    driver_bench::time_memcpy_frame(bench, cases[bench.range(0)]);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
