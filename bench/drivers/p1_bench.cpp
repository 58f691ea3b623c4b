// Frames per second through the Player One driver and the library stand-in, beside a plain memcpy
// of the same frame in the same run: the stand-in's own cost is one copy of its frame, so the
// gap between the two is what the driver adds per frame (the 16-bit path includes its shift
// into the engine's buffer). Time is scaled down so the exposure never gates the rate.
#include "drivers/p1_processor.h"

#include "app/capture_state.h"
#include "sdk/playerone/poa_sim.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

struct Case {
    uint16_t width, height;
    const char* format;
    int bytes_per_pixel;
};

const Case cases[] = {{640, 480, "RAW-8", 1}, {6248, 4176, "RAW-16", 2}};

void BM_P1DriverFrame(benchmark::State& bench)
{
    const Case& c = cases[bench.range(0)];
    Orv_Sim::set_time_scale(1e-6);
    auto model = Poa_Sim::make_model("Player One Bench", c.width, c.height, {.colour = true});
    model.readout_us = 0;
    Poa_Sim::use_models({model});

    Orvantel::Capture_State state;
    state.sixteen_bit_mapping = 0;
    state.exposure = 1;
    Orvantel::p1_Processor driver;
    driver.set_capture_state(&state);
    driver.scan_cameras();
    driver.open_camera(0);
    driver.list_pixel_formats();
    for (unsigned i = 0; i < driver.get_pixel_format_count(); ++i)
        if (driver.get_pixel_format_name(i) == c.format)
            driver.set_pixel_format(i);
    driver.set_resolution(c.width, c.height, 1);
    driver.set_buffer_size(c.bytes_per_pixel);
    uint16_t peak = 0, floor = 0;
    driver.prepare_16bit_buffer(&peak, &floor, true);
    bool retry = false;
    driver.init_camera(retry);
    driver.start_streaming();
    driver.set_exposure(1);

    const size_t bytes = size_t(driver.get_buffer_size());
    std::vector<uint8_t> frame8(bytes);
    std::vector<uint16_t> frame16(bytes / 2);
    const bool sixteen = c.bytes_per_pixel == 2;
    for (auto _ : bench) {
        if (sixteen)
            driver.get_frame_16(frame16.data());
        else
            driver.get_frame_8(frame8.data());
        if (driver.take_no_new_frame())
            throw std::runtime_error("the driver delivered no frame");
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.SetBytesProcessed(bench.iterations() * int64_t(bytes));
    bench.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format);
    driver.end_camera_loop(1);
    driver.close_camera();
    Poa_Sim::use_environment();
}
BENCHMARK(BM_P1DriverFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one copy of a frame of the same size.
void BM_MemcpyFrame(benchmark::State& bench)
{
    const Case& c = cases[bench.range(0)];
    const size_t bytes = size_t(c.width) * c.height * size_t(c.bytes_per_pixel);
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : bench) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.SetBytesProcessed(bench.iterations() * int64_t(bytes));
    bench.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
