// How fast the simulated camera turns FITS files into frames (exposure 0): the ceiling of
// its frame rate, file open and header reads included.
#include "../bench_folder.h"
#include "drivers/cam_simulator.h"
#include "drivers/sample_frames/sample_frames.h"

#include "app/capture_state.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

void serve(benchmark::State& bench, const std::string& folder, bool track_range)
{
    Orvantel::Capture_State state;
    state.track_peak_sample = track_range;
    Orvantel::cam_Simulator sim;
    sim.set_capture_state(&state);
    sim.set_folder(folder);
    sim.open_camera(0);
    sim.list_pixel_formats();
    sim.list_resolutions();
    sim.set_pixel_format(0);
    const auto [w, h] = sim.get_resolution_at(0);
    sim.set_resolution(w, h, 1);
    uint16_t largest = 0, smallest = 0;
    sim.set_range_targets(&largest, &smallest);
    sim.set_exposure(0);
    std::vector<uint16_t> frame(size_t(w) * h * 3);
    for (auto _ : bench) {
        sim.get_frame_16(frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.SetBytesProcessed(bench.iterations() * int64_t(w) * h * 2);
}

void BM_MonoSampleFrame(benchmark::State& bench)
{
    serve(bench, std::string(ORV_BIN_DIR) + "/samples/mono", bench.range(0) != 0);
}
BENCHMARK(BM_MonoSampleFrame)->Arg(0)->Arg(1);

void BM_ColourCubeFrame(benchmark::State& bench)
{
    const std::filesystem::path dir = Orvantel::Bench::make_folder("orv-bench-cube");
    Orvantel::Samples::Fixture fx;
    fx.axes = {1920, 1080, 3};
    Orvantel::Samples::write_fixture(dir / "cube.fits", fx);
    serve(bench, dir.string(), true);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ColourCubeFrame);

} // namespace

BENCHMARK_MAIN();
