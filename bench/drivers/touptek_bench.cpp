// The Touptek-family driver on its stand-in, beside a plain memcpy of the same frame in the
// same run.
//
// BM_ToupDriverFrame: frames per second through the whole push path (the library thread
// renders a frame, the driver's callback pulls it into the driver's buffer, the capture
// thread copies it out; the 16-bit path adds the shift to the full range). Time is scaled
// down so the exposure never gates the rate.
//
// BM_ToupCallbackToReader: how long after the library begins to announce an image the
// waiting reader has it in hand (the pull and the copy included), as p50 and p99 in
// microseconds, with the frame period well above both so the reader always waits.
#include "drivers/touptek_processor.h"

#include "app/capture_state.h"
#include "sdk/touptek/toup_sim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

struct Case {
    uint16_t width, height;
    const char* format;
    int bytes_per_pixel;
};

const Case cases[] = {{640, 480, "RAW 8", 1}, {1920, 1080, "RGB 24", 3}, {6248, 4176, "RAW 16", 2}};

struct Session {
    Orvantel::Capture_State state;
    Orvantel::Touptek_Processor driver{1};
    uint16_t peak = 0, floor = 0;

    Session(const Case& c, double time_scale, unsigned exposure_us)
    {
        Orv_Sim::set_time_scale(time_scale);
        Toup_Sim::Model_Options o;
        o.adc_bits = 12;
        auto model = Toup_Sim::make_model("Toup Bench", c.width, c.height, o);
        model.readout_us = 0;
        Toup_Sim::use_models("touptek", {model});
        state.sixteen_bit_mapping = 1;
        driver.set_capture_state(&state);
        driver.set_range_targets(&peak, &floor);
        driver.scan_cameras();
        driver.open_camera(0);
        driver.list_pixel_formats();
        for (unsigned i = 0; i < driver.get_pixel_format_count(); ++i)
            if (driver.get_pixel_format_name(i) == c.format)
                driver.set_pixel_format(i);
        driver.set_resolution(c.width, c.height, 1);
        bool retry = false;
        driver.init_camera(retry);
        driver.set_exposure(exposure_us);
    }
    ~Session()
    {
        driver.end_camera_loop(1);
        driver.close_camera();
        Toup_Sim::use_environment("touptek");
        Orv_Sim::set_time_scale(1.0);
    }
    // One read; false when it brought no new frame.
    bool read(std::vector<uint8_t>& frame8, std::vector<uint16_t>& frame16, bool sixteen)
    {
        if (sixteen)
            driver.get_frame_16(frame16.data());
        else
            driver.get_frame_8(frame8.data());
        return !driver.take_no_new_frame();
    }
};

size_t frame_bytes(const Case& c)
{
    return size_t(c.width) * c.height * size_t(c.bytes_per_pixel);
}

void BM_ToupDriverFrame(benchmark::State& bench)
{
    const Case& c = cases[bench.range(0)];
    Session s(c, 1e-6, 100);
    const bool sixteen = c.bytes_per_pixel == 2;
    std::vector<uint8_t> frame8(frame_bytes(c));
    std::vector<uint16_t> frame16(frame_bytes(c) / 2);
    for (auto _ : bench) {
        if (!s.read(frame8, frame16, sixteen))
            throw std::runtime_error("the driver delivered no frame");
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.SetBytesProcessed(bench.iterations() * int64_t(frame_bytes(c)));
    bench.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format);
}
BENCHMARK(BM_ToupDriverFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToupCallbackToReader(benchmark::State& bench)
{
    const Case& c = cases[bench.range(0)];
    // Frame period: 20 ms for the small frames, 100 ms for the large one (real time).
    const unsigned exposure = bench.range(0) == 2 ? 100000 : 20000;
    Session s(c, 1.0, exposure);
    const bool sixteen = c.bytes_per_pixel == 2;
    std::vector<uint8_t> frame8(frame_bytes(c));
    std::vector<uint16_t> frame16(frame_bytes(c) / 2);
    s.read(frame8, frame16, sixteen);   // pull mode starts
    std::vector<double> latencies;
    for (auto _ : bench) {
        if (!s.read(frame8, frame16, sixteen))
            throw std::runtime_error("the driver delivered no frame");
        const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        latencies.push_back(double(now - Toup_Sim::last_image_announced_ns("touptek", 0)) / 1000.0);
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[size_t(q * double(latencies.size() - 1))]; };
    bench.counters["p50_us"] = at(0.50);
    bench.counters["p99_us"] = at(0.99);
    bench.counters["period_us"] = exposure;
    bench.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format);
}
BENCHMARK(BM_ToupCallbackToReader)->DenseRange(0, 2)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one copy of a frame of the same size.
void BM_MemcpyFrame(benchmark::State& bench)
{
    const Case& c = cases[bench.range(0)];
    std::vector<uint8_t> from(frame_bytes(c), 7), to(frame_bytes(c));
    for (auto _ : bench) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.SetBytesProcessed(bench.iterations() * int64_t(from.size()));
    bench.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format);
}
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
