// What the running preview costs the capture thread: a loop that copies each camera frame
// into the engine's buffer (as the driver read does), alone and with the preview taking
// every frame and a second thread rendering it the way the OpenGL preview's thread does.
// The two halves of a pair run one after the other in this process, pairs interleaved, the
// first pair discarded as warm-up; the ratio is the loop's frame rate with the preview over
// its rate without.
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "preview/display_conversion.h"
#include "preview/preview_base.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

// A 12-bit sky: background with a gradient, read and shot noise, a few hundred stars of
// Gaussian profile, one in ten of them saturated.
std::vector<uint16_t> sky_frame(int w, int h, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 18.0);
    std::vector<double> level(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            level[static_cast<size_t>(y) * w + x] = 380.0 + 60.0 * x / w + noise(random);
    std::uniform_real_distribution<double> where(0.0, 1.0);
    for (int star = 0; star < 400; ++star) {
        const double cx = where(random) * w, cy = where(random) * h;
        const double peak = star % 10 == 0 ? 9000.0 : 200.0 + 3000.0 * where(random);
        const double sigma = 1.2 + 1.5 * where(random);
        const int r = static_cast<int>(4 * sigma) + 1;
        for (int y = std::max(0, static_cast<int>(cy) - r); y < std::min(h, static_cast<int>(cy) + r); ++y)
            for (int x = std::max(0, static_cast<int>(cx) - r); x < std::min(w, static_cast<int>(cx) + r); ++x) {
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                level[static_cast<size_t>(y) * w + x] += peak * std::exp(-d2 / (2 * sigma * sigma));
            }
    }
    std::vector<uint16_t> frame(level.size());
    for (size_t i = 0; i < level.size(); ++i)
        frame[i] = static_cast<uint16_t>(std::clamp(level[i], 0.0, 4095.0));
    return frame;
}

struct Render_Preview : PreviewBase {
    using PreviewBase::PreviewBase;
    Capture_State* acknowledge_bayer_change() override { return capture_state; }
    void start_preview_engine() override {}
    void draw_message_text(int) override {}
    bool pass() { return render_pass(); }
    int64_t idle_ns() const { return idle_wait_ns(); }
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// args: width, height, paced (1: one render per 60 Hz refresh, 0: every frame), zoom x 1000
// (the frame shown at that scale: 390 fits 4096 x 3072 into a 1600 x 1200 canvas), swap (1:
// the engine's buffer is swapped with the preview's spare where the preview takes it so, as
// the engine does; 0: every frame is copied in).
void BM_CaptureLoopWithPreview(benchmark::State& st)
{
    const int w = static_cast<int>(st.range(0));
    const int h = static_cast<int>(st.range(1));
    const bool paced = st.range(2) != 0;
    const double zoom = static_cast<double>(st.range(3)) / 1000.0;
    const bool swap = st.range(4) != 0;
    constexpr int frames_per_half = 60;
    constexpr int pairs = 6;   // the first is the warm-up

    const size_t samples = static_cast<size_t>(w) * h;
    const std::vector<uint16_t> camera[2] = {sky_frame(w, h, 1), sky_frame(w, h, 2)};
    std::vector<uint16_t> engine_buffer(samples);

    Lookup_Table_Storage storage;
    Capture_State state;
    state.stretch_mode = Stretch::linear;
    state.preview_zoom = zoom;
    Preview_Parameters p;
    p.lookup_tables = &storage.tables();
    p.capture_state = &state;
    p.width = static_cast<uint16_t>(w);
    p.height = static_cast<uint16_t>(h);
    p.bit_depth = 16;
    p.channels = 1;
    p.adc_bit_depth = 12;
    p.refresh_interval_ns = paced ? 1'000'000'000 / 60 : 0;
    Render_Preview preview(p);

    std::atomic<bool> rendering{false}, quit{false};
    std::atomic<int64_t> renders{0};
    std::thread renderer([&] {
        while (!quit.load()) {
            if (rendering.load() && preview.pass())
                ++renders;
            else
                std::this_thread::sleep_for(std::chrono::nanoseconds(rendering.load() ? preview.idle_ns() : 1'000'000));
        }
    });

    const auto half = [&](bool with_preview) {
        rendering = with_preview;
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < frames_per_half; ++n) {
            std::memcpy(engine_buffer.data(), camera[n & 1].data(), samples * sizeof(uint16_t));
            if (with_preview && !(swap && preview.swap_frame_16(engine_buffer, 1, 16, 4095, 0, false, false)))
                preview.upload_frame_16(engine_buffer.data(), 1, 16, 4095, 0, false, false);
            benchmark::DoNotOptimize(engine_buffer.data());
        }
        const double elapsed = seconds_since(start);
        rendering = false;
        return elapsed;
    };

    std::vector<double> ratios;
    double plain_total = 0, preview_total = 0;
    int64_t renders_counted = 0;
    for (auto _ : st) {
        ratios.clear();
        plain_total = preview_total = 0;
        renders_counted = 0;
        for (int pair = 0; pair < pairs; ++pair) {
            const int64_t renders_before = renders.load();
            const double plain = half(false);
            const double with = half(true);
            if (pair == 0)
                continue;
            ratios.push_back(plain / with);
            plain_total += plain;
            preview_total += with;
            renders_counted += renders.load() - renders_before;
        }
    }
    quit = true;
    renderer.join();
    std::sort(ratios.begin(), ratios.end());
    const double frames = static_cast<double>(frames_per_half) * (pairs - 1);
    st.counters["ratio_median"] = ratios[ratios.size() / 2];
    st.counters["ratio_worst"] = ratios.front();
    st.counters["plain_ms_per_frame"] = 1e3 * plain_total / frames;
    st.counters["with_preview_ms_per_frame"] = 1e3 * preview_total / frames;
    st.counters["renders_per_s"] = static_cast<double>(renders_counted) / preview_total;
}
BENCHMARK(BM_CaptureLoopWithPreview)
    ->Args({4096, 3072, 0, 1000, 0})
    ->Args({4096, 3072, 0, 1000, 1})
    ->Args({4096, 3072, 1, 1000, 0})
    ->Args({4096, 3072, 1, 1000, 1})
    ->Args({4096, 3072, 1, 390, 1})
    ->Args({1920, 1080, 0, 1000, 0})
    ->Args({1920, 1080, 0, 1000, 1})
    ->Args({1920, 1080, 1, 830, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The capture thread's upload call alone (no renderer): the full copy at zoom 1, only the
// pixels that reach the screen below it. arg: zoom x 1000.
void BM_UploadOnly(benchmark::State& st)
{
    const int w = 4096, h = 3072;
    const auto frame = sky_frame(w, h, 3);
    Lookup_Table_Storage storage;
    Capture_State state;
    state.preview_zoom = static_cast<double>(st.range(0)) / 1000.0;
    Preview_Parameters p;
    p.lookup_tables = &storage.tables();
    p.capture_state = &state;
    p.width = w;
    p.height = h;
    p.bit_depth = 16;
    p.adc_bit_depth = 12;
    Render_Preview preview(p);
    for (auto _ : st)
        preview.upload_frame_16(frame.data(), 1, 16, 4095, 0, false, false);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * w * h * 2);
}
BENCHMARK(BM_UploadOnly)->Arg(1000)->Arg(390)->Arg(250)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
