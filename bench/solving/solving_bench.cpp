// Loaded-image preparation of a 24 MP 16-bit colour TIFF (read, grey, the grey TIFF written), as
// the loaded-image dialog runs it, against the same three steps done with OpenCV (imread, a
// mean of the three channels, imwrite uncompressed). The two run in pairs within each iteration,
// on the same file through the same folder, in alternating order, so both see the same disk and
// page-cache state. Counters: ours and opencv in seconds per preparation, ratio = ours / opencv.
// Folder: $ORV_BENCH_DIR, else the system's temporary folder.
#include "../bench_folder.h"
#include "output/tiff_processor.h"
#include "solving/loaded_image.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string bench_folder()
{
    return Orvantel::Bench::make_folder("orv-solving-bench");
}

// A star field's worth of values: sky with noise and some bright spots.
std::string make_colour_tiff(const std::string& folder, uint32_t w, uint32_t h)
{
    std::vector<uint16_t> rgb(size_t(w) * h * 3);
    std::mt19937 random(11);
    std::normal_distribution<float> sky(1200.f, 40.f);
    for (auto& v : rgb)
        v = static_cast<uint16_t>(std::clamp(sky(random), 0.f, 65535.f));
    for (int s = 0; s < 3000; ++s) {
        const size_t at = (size_t(random() % h) * w + random() % w) * 3;
        rgb[at] = rgb[at + 1] = rgb[at + 2] = 60000;
    }
    const std::string path = folder + "/star field colour.tiff";
    Orvantel::TIFF_Processor().save_tiff_16bit(rgb.data(), w, h, 3, 16, path);
    return path;
}

double ours(const std::string& path, const std::string& folder)
{
    const auto start = Clock::now();
    const auto image = Orvantel_Astrometry::load_tiff_image(path, folder, [](const std::string&, int) {});
    benchmark::DoNotOptimize(image.converted_copy);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double opencv(const std::string& path, const std::string& folder)
{
    const auto start = Clock::now();
    const cv::Mat colour = cv::imread(path, cv::IMREAD_UNCHANGED);
    cv::Mat grey;
    cv::transform(colour, grey, cv::Matx13f(1.f / 3, 1.f / 3, 1.f / 3));
    cv::imwrite(folder + "/opencv_grey.tiff", grey, {cv::IMWRITE_TIFF_COMPRESSION, 1});
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LoadedColourTiffPreparation(benchmark::State& state)
{
    const std::string folder = bench_folder();
    const std::string path = make_colour_tiff(folder, 6000, 4000);
    double ours_total = 0, opencv_total = 0;
    int pairs = 0;
    for (auto _ : state) {
        const bool ours_first = pairs % 2 == 0;
        double a = 0, b = 0;
        if (ours_first) {
            a = ours(path, folder);
            b = opencv(path, folder);
        } else {
            b = opencv(path, folder);
            a = ours(path, folder);
        }
        ours_total += a;
        opencv_total += b;
        ++pairs;
        state.SetIterationTime(a);
    }
    state.counters["ours_s"] = ours_total / pairs;
    state.counters["opencv_s"] = opencv_total / pairs;
    state.counters["ratio"] = ours_total / opencv_total;
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_LoadedColourTiffPreparation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
