// The webcam frame conversions on the capture thread: a YUYV frame to RGB in each flip mode and
// to grey, at the sizes webcams stream, against the 30 fps budget of 33 ms per frame.
#include "camera/uvc_engine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace Orvantel;

namespace {

std::vector<uint8_t> noisy_yuyv(int w, int h)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(16, 235);
    std::vector<uint8_t> f(size_t(w) * h * 2);
    for (auto& b : f)
        b = uint8_t(d(rng));
    return f;
}

void Yuyv_To_Rgb(benchmark::State& st)
{
    const int w = int(st.range(0)), h = int(st.range(1)), flip = int(st.range(2));
    const auto src = noisy_yuyv(w, h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (auto _ : st) {
        convert_yuyv(src.data(), rgb.data(), nullptr, w, h, flip, false);
        benchmark::DoNotOptimize(rgb.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(src.size()));
}
BENCHMARK(Yuyv_To_Rgb)->Args({640, 480, 0})->Args({1280, 720, 0})->Args({1920, 1080, 0})->Args({1920, 1080, 3})
    ->Unit(benchmark::kMillisecond);

void Yuyv_To_Grey(benchmark::State& st)
{
    const int w = 1920, h = 1080;
    const auto src = noisy_yuyv(w, h);
    std::vector<uint8_t> rgb(size_t(w) * h * 3), grey(size_t(w) * h);
    for (auto _ : st) {
        convert_yuyv(src.data(), rgb.data(), grey.data(), w, h, 0, false);
        benchmark::DoNotOptimize(grey.data());
    }
}
BENCHMARK(Yuyv_To_Grey)->Unit(benchmark::kMillisecond);

void Flip_Copy_8(benchmark::State& st)
{
    const int w = 1920, h = 1080;
    std::vector<uint8_t> src(size_t(w) * h, 3), dst(src.size());
    for (auto _ : st) {
        flip_copy_frame(src.data(), dst.data(), w, h, int(st.range(0)));
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(Flip_Copy_8)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
