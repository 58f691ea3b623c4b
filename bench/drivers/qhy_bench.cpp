// Frames per second through the QHY driver and the library stand-in, beside a plain memcpy of
// the same frame in the same run (the stand-in's own cost is one copy of its frame), and the
// software look-up chain over an 8-bit frame beside cv::LUT with the same table: the chain is
// folded into one table per frame, so it should stay within 1.5x of cv::LUT. Time is scaled
// down so the exposure never gates the rate.
#include "drivers/qhy_processor.h"

#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "drivers/software_lookup.h"
#include "sdk/qhy/qhy_sim.h"

#include "driver_frame_bench.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using driver_bench::Frame_Case;

const Frame_Case cases[] = {{640, 480, "RAW 8", 1}, {6248, 4176, "RAW 16", 2}};

void BM_QhyDriverFrame(benchmark::State& bench)
{
    const Frame_Case& c = cases[bench.range(0)];
    Orv_Sim::set_time_scale(1e-6);
    auto model = Qhy_Sim::make_model("QHY Bench", c.width, c.height, {.colour = true});
    model.readout_us = 0;
    Qhy_Sim::use_models({model});
    driver_bench::time_driver_frames<Orvantel::qhy_Processor>(bench, c, {.state_exposure = 1}, [] { Qhy_Sim::use_environment(); });
}
BENCHMARK(BM_QhyDriverFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one copy of a frame of the same size.
void BM_MemcpyFrame(benchmark::State& bench)
{
    driver_bench::time_memcpy_frame(bench, cases[bench.range(0)]);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The software look-up chain over a full 8-bit frame of 6248 x 4176 (table built per frame).
constexpr int lut_width = 6248, lut_height = 4176;

void BM_SoftwareLookupChain(benchmark::State& bench)
{
    Orvantel::Lookup_Table_Storage tables;
    Orvantel::Capture_State state;
    state.software_gain = 1.5f;
    state.sw_gamma_curve = 14;
    state.sw_contrast_row = 300;
    state.sw_brightness_row = 270;
    std::vector<uint8_t> frame(size_t(lut_width) * lut_height);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 31);
    for (auto _ : bench) {
        Orvantel::apply_software_lookup(state, tables.tables(), frame.data(), frame.size());
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(bench.iterations() * int64_t(frame.size()));
}
BENCHMARK(BM_SoftwareLookupChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// cv::LUT on one thread, as the driver's chain runs on the capture thread alone.
void BM_OpenCvLut(benchmark::State& bench)
{
    cv::setNumThreads(1);
    cv::Mat frame(lut_height, lut_width, CV_8UC1);
    for (int i = 0; i < int(frame.total()); ++i)
        frame.data[i] = uint8_t(i * 31);
    cv::Mat table(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        table.data[v] = uint8_t(255 - v);
    for (auto _ : bench) {
        cv::LUT(frame, table, frame);
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(bench.iterations() * int64_t(frame.total()));
}
BENCHMARK(BM_OpenCvLut)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
