#pragma once
// What the maker-driver frame benchmarks share: one frame size and format per case, the
// driver opened on its library stand-in the way the connection dialog and the engine do, then
// frames read back to back (each must be a new camera frame); and the floor beside it, one
// memcpy of a frame of the same size in the same run.
#include "app/capture_state.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace driver_bench {

struct Frame_Case {
    uint16_t width, height;
    const char* format;
    int bytes_per_pixel;
};

// Steps some drivers need besides the common ones.
template <class Driver>
struct Driver_Steps {
    int64_t state_exposure = 0;                 // written into Capture_State when not 0
    std::function<void(Driver&)> after_scan = {};    // e.g. reading the camera entry
    std::function<void(Driver&)> before_start = {};  // e.g. an exposure the driver must be told
    std::function<void(Driver&)> after_start = {};
};

inline std::string case_label(const Frame_Case& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format;
}

// The caller has installed the stand-in's model; `restore` puts the stand-in back after.
template <class Driver>
void time_driver_frames(benchmark::State& bench, const Frame_Case& c, const Driver_Steps<Driver>& steps,
                        const std::function<void()>& restore)
{
    Orvantel::Capture_State state;
    state.sixteen_bit_mapping = 0;
    if (steps.state_exposure != 0)
        state.exposure = steps.state_exposure;
    Driver driver;
    driver.set_capture_state(&state);
    driver.scan_cameras();
    if (steps.after_scan)
        steps.after_scan(driver);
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
    if (steps.before_start)
        steps.before_start(driver);
    driver.start_streaming();
    if (steps.after_start)
        steps.after_start(driver);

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
    bench.SetLabel(case_label(c));
    driver.end_camera_loop(1);
    driver.close_camera();
    restore();
}

// The floor: one copy of a frame of the same size.
inline void time_memcpy_frame(benchmark::State& bench, const Frame_Case& c)
{
    const size_t bytes = size_t(c.width) * c.height * size_t(c.bytes_per_pixel);
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : bench) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.SetBytesProcessed(bench.iterations() * int64_t(bytes));
    bench.SetLabel(case_label(c));
}

} // namespace driver_bench
