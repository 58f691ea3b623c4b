// Display conversion, stretches, white balance, histogram counting and the upload path.
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "preview/display_conversion.h"
#include "preview/histogram_bins.h"
#include "preview/image_transforms.h"
#include "preview/preview_base.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// Returns uniform noise from 0 to top, both included. The fixed default seed gives the same data
// on each run, so results can be compared. top must fit in T, or the cast below would wrap values.
template <typename T>
std::vector<T> noise_frame(size_t samples, uint32_t top, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    // Levels are drawn as uint32_t and then narrowed, because the standard doesn't allow uint8_t
    // as the type of a uniform_int_distribution.
    std::uniform_int_distribution<uint32_t> level(0, top);
    std::vector<T> v(samples);
    for (auto& s : v)
        s = static_cast<T>(level(random));
    return v;
}

// Makes PreviewBase usable without a window: the overrides for starting the engine and drawing
// text do nothing, and the benchmarks drive uploads and rendering themselves.
struct Bench_Preview : PreviewBase {
    using PreviewBase::PreviewBase;
    Capture_State* acknowledge_bayer_change() override { return capture_state; }
    void start_preview_engine() override {}
    void draw_message_text(int) override {}
    // Renders on the calling thread, which lets a benchmark decide when, and on which thread, a
    // frame is converted.
    void render() { render_live_frame(); }
};

// Owns the lookup tables and the capture state that previews and transforms receive by pointer. It
// must outlive them, so each benchmark declares its World first and it is destroyed last.
struct World {
    Lookup_Table_Storage storage;
    Capture_State state;
    Preview_Parameters parameters(uint16_t w, uint16_t h, int depth, int channels)
    {
        Preview_Parameters p;
        p.lookup_tables = &storage.tables();
        p.capture_state = &state;
        p.width = w;
        p.height = h;
        p.bit_depth = depth;
        p.channels = channels;
        // 16-bit frames are declared as carrying 12-bit data, which matches the noise top of 4095
        // used with these parameters.
        p.adc_bit_depth = depth == 16 ? 12 : 8;
        return p;
    }
};

// Upload and render of one frame: args width, height, depth, channels, downsample factor.
void BM_DisplayConversion(benchmark::State& st)
{
    const auto w = static_cast<uint16_t>(st.range(0));
    const auto h = static_cast<uint16_t>(st.range(1));
    const int depth = static_cast<int>(st.range(2));
    const int channels = static_cast<int>(st.range(3));
    World world;
    world.state.preview_downsample = static_cast<int32_t>(st.range(4));
    world.state.stretch_mode = Stretch::linear;
    Bench_Preview preview(world.parameters(w, h, depth, channels));
    const size_t samples = static_cast<size_t>(w) * h * channels;
    const auto frame8 = noise_frame<uint8_t>(samples, 255);
    const auto frame16 = noise_frame<uint16_t>(samples, 4095);
    for (auto _ : st) {
        // The level passed with each upload equals the top of its noise frame, 255 or 4095, so the
        // data fills the stated range.
        if (depth == 8)
            preview.upload_frame_8(frame8.data(), channels, 8, 255, 0, false, false);
        else
            preview.upload_frame_16(frame16.data(), channels, 16, 4095, 0, false, false);
        preview.render();
        benchmark::DoNotOptimize(preview.display_image());
    }
    // Items are source pixels, whatever the channel count or downsample factor: 2,073,600 per
    // iteration at 1920 x 1080. Rates for different factors can therefore be compared directly.
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * w * h);
}
// The first product gives 2 channel counts x 6 factors = 12 cases, the second 6 more, so 18 in
// all.
BENCHMARK(BM_DisplayConversion)
    ->ArgNames({"w", "h", "bits", "ch", "down"})
    ->ArgsProduct({{1920}, {1080}, {8}, {1, 3}, {1, 2, 3, 4, 5, 6}})
    ->ArgsProduct({{4096}, {3072}, {16}, {1}, {1, 2, 3, 4, 5, 6}})
    ->Unit(benchmark::kMillisecond);

// Each stretch code on a 1920 x 1080 16-bit mono frame.
void BM_StretchCode(benchmark::State& st)
{
    // Calls the conversion directly, with no preview object, so upload and slot handling stay out
    // of the figure.
    World world;
    world.state.stretch_mode = static_cast<int32_t>(st.range(0));
    Image_Transforms transforms(&world.storage.tables(), &world.state);
    const size_t n = 1920 * 1080;
    const auto frame = noise_frame<uint16_t>(n, 4095);
    // Four output bytes per pixel, 8,294,400 for this frame. The output and work buffers are
    // created outside the loop so that they persist between iterations.
    std::vector<uint8_t> rgba(n * 4);
    std::vector<uint8_t> work;
    for (auto _ : st) {
        convert_to_display(n, 1, 16, 1920, 1080, frame.data(), rgba.data(), Display_Levels{4095, 0}, world.state,
                           transforms, work);
        benchmark::DoNotOptimize(rgba.data());
    }
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * n));
}
// DenseRange includes both ends, so this runs the seven codes 0 to 6.
BENCHMARK(BM_StretchCode)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The software-control chain on 8-bit colour against cv::LUT on the same data.
void BM_LutChain(benchmark::State& st)
{
    World world;
    // The controls are switched on and set before the transforms object is built, and stay
    // unchanged while the loop runs.
    world.state.sw_controls_active = true;
    world.state.software_gain = 1.3f;
    world.state.sw_gamma_curve = 14;
    world.state.sw_contrast_row = 300;
    world.state.sw_brightness_row = 240;
    Image_Transforms transforms(&world.storage.tables(), &world.state);
    const size_t n = 1920 * 1080;
    const auto frame = noise_frame<uint8_t>(n * 3, 255);
    std::vector<uint8_t> rgba(n * 4);
    std::vector<uint8_t> work;
    for (auto _ : st) {
        convert_to_display(n, 3, 8, 1920, 1080, frame.data(), rgba.data(), Display_Levels{255, 0}, world.state,
                           transforms, work);
        benchmark::DoNotOptimize(rgba.data());
    }
    // Counts the three-channel input, 6,220,800 bytes per frame, and not the RGBA output. The two
    // cv::LUT benchmarks count the same bytes, so the rates can be set side by side.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n * 3));
}
BENCHMARK(BM_LutChain)->Unit(benchmark::kMillisecond);

// Baseline for the chain above: one table lookup per byte, with three channels in and three out.
void BM_CvLut(benchmark::State& st)
{
    const auto frame = noise_frame<uint8_t>(1920 * 1080 * 3, 255);
    // The Mat wraps the vector's memory without copying it, so the vector must outlive it. The
    // const_cast is only there because the constructor takes a non-const pointer; cv::LUT just
    // reads its input.
    cv::Mat input(1080, 1920, CV_8UC3, const_cast<uint8_t*>(frame.data()));
    // A single-channel table of 256 entries is applied to all three channels. It inverts the
    // values: 0 becomes 255 and 200 becomes 55.
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
    // cv::LUT allocates this on the first iteration and reuses it afterwards, because size and
    // type stay the same.
    cv::Mat output;
    for (auto _ : st) {
        cv::LUT(input, table, output);
        benchmark::DoNotOptimize(output.data);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * frame.size()));
}
BENCHMARK(BM_CvLut)->Unit(benchmark::kMillisecond);

// cv::LUT followed by the RGBA expansion the display needs: the like-for-like comparison.
void BM_CvLutToRgba(benchmark::State& st)
{
    const auto frame = noise_frame<uint8_t>(1920 * 1080 * 3, 255);
    cv::Mat input(1080, 1920, CV_8UC3, const_cast<uint8_t*>(frame.data()));
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uint8_t>(i) = static_cast<uint8_t>(255 - i);
    // Two images are needed because this takes two passes: the lookup fills mapped, and the colour
    // conversion then adds the fourth channel in output.
    cv::Mat mapped, output;
    for (auto _ : st) {
        cv::LUT(input, table, mapped);
        cv::cvtColor(mapped, output, cv::COLOR_RGB2RGBA);
        benchmark::DoNotOptimize(output.data);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * frame.size()));
}
BENCHMARK(BM_CvLutToRgba)->Unit(benchmark::kMillisecond);

// Percentile auto-stretches of a 16 MP 16-bit grey frame.
void BM_AutoStretch(benchmark::State& st)
{
    World world;
    Image_Transforms transforms(&world.storage.tables(), &world.state);
    // 4608 x 3456 = 15,925,248 samples, spread over the full 16-bit range by the noise below.
    const size_t n = 4608 * 3456;
    const auto frame = noise_frame<uint16_t>(n, 65535);
    std::vector<uint8_t> rgba(n * 4);
    for (auto _ : st) {
        // The argument picks the method: 0 the standard stretch, 1 the advanced one. Both get the
        // same frame and output buffer.
        if (st.range(0) == 0)
            transforms.auto_stretch_standard(frame.data(), n, rgba.data(), false);
        else
            transforms.auto_stretch_advanced(frame.data(), n, rgba.data(), 200.0, 1.0, false);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_AutoStretch)->Arg(0)->Arg(1)->ArgName("advanced")->Unit(benchmark::kMillisecond);

// The two percentiles of one 16 MP channel: nth_element (as used) against full sorts.
void BM_PercentilePair(benchmark::State& st)
{
    const auto channel = noise_frame<uint16_t>(4608 * 3456, 65535);
    const bool full_sort = st.range(0) != 0;
    for (auto _ : st) {
        double low, high;
        if (full_sort) {
            // Sorting reorders its data, so each iteration needs a fresh copy; making it is part
            // of the measured time. One sort then serves both percentiles.
            auto sorted = channel;
            std::sort(sorted.begin(), sorted.end());
            // Interpolates linearly between the two sorted samples around position (n - 1) * p.
            // With n = 15,925,248 and p = 0.01 the position is 159,252.47, so the result is sample
            // 159,252 plus 0.47 of the step to sample 159,253. The min keeps the upper index
            // inside the vector.
            auto at = [&](double p) {
                const double x = (sorted.size() - 1) * p;
                const size_t lo = static_cast<size_t>(std::floor(x));
                const size_t hi = std::min(static_cast<size_t>(std::ceil(x)), sorted.size() - 1);
                return sorted[lo] + (sorted[hi] - sorted[lo]) * (x - lo);
            };
            low = at(0.01);
            high = at(0.99);
        } else {
            // Each percentile is a separate call. channel is const, so both calls, and all
            // iterations, start from the same unsorted data.
            low = Image_Transforms::percentile_interpolated(channel, 0.01);
            high = Image_Transforms::percentile_interpolated(channel, 0.99);
        }
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
}
BENCHMARK(BM_PercentilePair)->Arg(0)->Arg(1)->ArgName("full_sort")->Unit(benchmark::kMillisecond);

// Software white balance of a 1920 x 1080 colour frame per algorithm.
void BM_WhiteBalance(benchmark::State& st)
{
    World world;
    Image_Transforms transforms(&world.storage.tables(), &world.state);
    const auto original = noise_frame<uint8_t>(1920 * 1080 * 3, 200);
    auto frame = original;
    for (auto _ : st) {
        // The balance works on a writable buffer, so the frame is restored first; otherwise an
        // iteration could start from already balanced data. This copy of 6,220,800 bytes is
        // included in the time.
        frame = original;
        transforms.apply_white_balance(frame.data(), static_cast<int32_t>(st.range(0)), 1920, 1080, true, false);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_WhiteBalance)->DenseRange(0, 2)->ArgName("algorithm")->Unit(benchmark::kMillisecond);

// Histogram of a 20 MP 16-bit frame into 65536 bins: one counting pass against cv::calcHist.
void BM_Histogram16(benchmark::State& st)
{
    const size_t n = 5472 * 3648;
    const auto frame = noise_frame<uint16_t>(n, 65535);
    // One bin for each possible 16-bit value, so a sample can serve as its own index.
    std::vector<uint32_t> bins(65536);
    for (auto _ : st) {
        // The bins are cleared for each frame so that every pass starts from an empty histogram.
        // The clearing is timed along with the counting.
        std::fill(bins.begin(), bins.end(), 0);
        Histogram::count_samples(frame.data(), n, 1, Histogram::grey, bins.data(), nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(bins.data());
    }
    // Two bytes per sample: 19,961,856 samples make 39,923,712 bytes per iteration, counted the
    // same way in the cv::calcHist case.
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n * 2));
}
BENCHMARK(BM_Histogram16)->Unit(benchmark::kMillisecond);

void BM_CvCalcHist16(benchmark::State& st)
{
    const size_t n = 5472 * 3648;
    const auto frame = noise_frame<uint16_t>(n, 65535);
    // cv::Mat takes rows before columns, hence height first. It wraps the noise vector without a
    // copy.
    cv::Mat image(3648, 5472, CV_16U, const_cast<uint16_t*>(frame.data()));
    const int channels[] = {0};
    const int size[] = {65536};
    // The upper bound is exclusive, so 65536 is needed for the value 65535 to be counted. With
    // 65536 bins each bin is exactly one level wide.
    const float range[] = {0.0f, 65536.0f};
    const float* ranges[] = {range};
    cv::Mat histogram;
    for (auto _ : st) {
        // The empty Mat means no mask. Accumulation is off by default, so each call starts the
        // histogram afresh, like the std::fill in the benchmark above.
        cv::calcHist(&image, 1, channels, cv::Mat(), histogram, 1, size, ranges);
        benchmark::DoNotOptimize(histogram.data);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n * 2));
}
BENCHMARK(BM_CvCalcHist16)->Unit(benchmark::kMillisecond);

// Latency of the capture thread's upload call while a render thread converts frames
// (4096 x 3072 16-bit, linear stretch): dropped uploads return at once, taken ones copy.
// The capture thread's upload while the preview thread renders, one every 2 ms (a fast
// camera). Each upload is classified by what the preview did with it: it replaced a frame the
// renderer had not taken yet, or went into a slot the renderer had finished with. arg: 0 the
// frame is copied in, 1 it is swapped in (the engine's buffer for the preview's spare).
void BM_UploadWhileRendering(benchmark::State& st)
{
    const bool swap = st.range(0) != 0;
    World world;
    world.state.stretch_mode = Stretch::linear;
    Bench_Preview preview(world.parameters(4096, 3072, 16, 1));
    const auto camera = noise_frame<uint16_t>(4096 * 3072, 4095);
    // A separate, writable copy, since a swap exchanges this vector's storage. camera stays
    // untouched as the source for refilling it.
    std::vector<uint16_t> engine_buffer(camera);
    std::atomic<bool> stop{false};
    // Stands in for the preview thread: it renders whenever a frame is waiting and otherwise
    // sleeps 200 microseconds, so it doesn't spin. It uses stop and preview by reference and must
    // be joined before either goes away.
    std::thread renderer([&] {
        while (!stop.load()) {
            if (preview.has_new_frame())
                preview.render();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // With arg 0 the first test short-circuits and the frame is copied. With arg 1 the swap is
    // tried first, and the copying upload is the fallback when it returns false; that time then
    // counts as part of the same upload.
    const auto upload = [&] {
        if (!swap || !preview.swap_frame_16(engine_buffer, 1, 16, 4095, 0, false, false))
            preview.upload_frame_16(engine_buffer.data(), 1, 16, 4095, 0, false, false);
    };
    // The first uploads size the display memory and the three slots (once per format): not
    // part of the steady state.
    for (int i = 0; i < 3; ++i) {
        upload();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<double> replacing, into_free;
    for (auto _ : st) {
        // Comparing this counter before and after the upload sorts the sample: a change puts it in
        // replacing, no change in into_free.
        const uint64_t before = preview.frames_replaced();
        const auto start = std::chrono::steady_clock::now();
        upload();
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (preview.frames_replaced() != before ? replacing : into_free).push_back(elapsed * 1e6);
        // Only the upload itself is reported. The refill and the pause below come after the clock
        // was read.
        st.SetIterationTime(elapsed);
        // The camera's next frame lands in whatever buffer the engine now holds (not timed).
        std::memcpy(engine_buffer.data(), camera.data(), camera.size() * sizeof(uint16_t));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The flag must be set before the join, or the renderer's loop would never end and the join
    // would wait forever.
    stop.store(true);
    renderer.join();
    // Takes the vector by non-const reference because nth_element reorders it. With an even count
    // it returns the upper of the two middle values: for 4 samples, index 2, the third smallest.
    // An empty vector gives 0.
    const auto median = [](std::vector<double>& v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    // Gives 0 for an empty vector, where max_element would return the end iterator, which mustn't
    // be dereferenced.
    const auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    // Each timed upload lands in one of the two vectors, so this counter and the next add up to
    // the 300 iterations. A median of 0 beside a count of 0 means that the case didn't occur.
    st.counters["replacing"] = static_cast<double>(replacing.size());
    st.counters["into_free"] = static_cast<double>(into_free.size());
    st.counters["replacing_median_us"] = median(replacing);
    st.counters["into_free_median_us"] = median(into_free);
    st.counters["worst_us"] = std::max(worst(replacing), worst(into_free));
}
// UseManualTime makes the library use the values from SetIterationTime. The iteration count is
// fixed, so both arguments are judged on the same number of uploads.
BENCHMARK(BM_UploadWhileRendering)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
