// Per-stage cost of the capture path, and the whole path from a scripted camera through the
// engine into a recording writer, with a count of the allocations the capture thread makes
// per frame.
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/calibration_engine.h"
#include "camera/cam_processor.h"
#include "camera/debayer.h"
#include "camera/family_engines.h"
#include "camera/frame_integrator.h"
#include "camera/motion_detector.h"
#include "camera/motion_settings.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "malloc_counter.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;

// ---- allocations are counted at malloc on threads that ask for it (malloc_counter.h) ---------------
using Orvantel::Bench::allocations;
using Orvantel::Bench::count_this_thread;

namespace {

// A folder of the run's own in TMPDIR (mkdtemp); the benchmark ends when none can be made.
std::string bench_folder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::exit(2);
    }
    return pattern;
}

struct Frame_Size { int w, h; };
constexpr Frame_Size small{1920, 1080};
constexpr Frame_Size large{6248, 4176};

template <typename T>
std::vector<T> noise(size_t n, unsigned top)
{
    std::vector<T> v(n);
    std::mt19937 rng(7);
    for (auto& s : v)
        s = T(rng() % (top + 1));
    return v;
}

Frame_Size size_of(const benchmark::State& s) { return s.range(0) ? large : small; }

// Counts the frame-time notices and drops every event: the bench measures the engine, not a
// recorder.
class Counting_Sink : public wxEvtHandler {
public:
    std::function<void(int)> on_id;
    void QueueEvent(wxEvent* event) override
    {
        const int id = event->GetId();
        delete event;
        if (on_id)
            on_id(id);
    }
    bool ProcessEvent(wxEvent&) override { return true; }
};

// ---- flips ---------------------------------------------------------------------------------------

void BM_Flip(benchmark::State& s)
{
    const auto fs = size_of(s);
    Capture_State state;
    Main_Settings settings;
    Fake_Camera cam(uint16_t(fs.w), uint16_t(fs.h), s.range(0) ? Ids::zwo_raw16 : Ids::zwo_raw8);
    cam.set_capture_state(&state);
    zwo_Engine engine(nullptr, &settings, &state, &cam, nullptr, nullptr);
    if (s.range(0)) {
        auto f = noise<uint16_t>(size_t(fs.w) * fs.h, 65535);
        for (auto _ : s)
            engine.flip_frame_16(f.data(), 1, 2, 3);
    } else {
        auto f = noise<uint8_t>(size_t(fs.w) * fs.h, 255);
        for (auto _ : s)
            engine.flip_frame_8(f.data(), 1, 1, 3);
    }
}
BENCHMARK(BM_Flip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- debayer against cvtColor, side by side ---------------------------------------------------------

// Each iteration converts the same frame with our kernel and with cv::cvtColor, one right
// after the other, at the same OpenCV thread count (both split rows over its worker pool):
// args 16-bit, our code (1024..1027), threads (0: OpenCV's default). The matching conversion:
// bilinear for 1024 (no nearest-neighbour one) and 1025, edge-aware for 1026, VNG for 1027
// (8-bit only; 16-bit 1027 runs edge-aware in our kernel too).
void BM_DebayerVsCvtColor(benchmark::State& s)
{
    const auto fs = size_of(s);
    const bool sixteen = s.range(0) != 0;
    const int algorithm = int(s.range(1));
    const int threads_before = cv::getNumThreads();
    if (s.range(2) > 0)
        cv::setNumThreads(int(s.range(2)));
    const int code = algorithm == 1026 || (algorithm == 1027 && sixteen) ? cv::COLOR_BayerBG2RGB_EA
                     : algorithm == 1027                                ? cv::COLOR_BayerBG2RGB_VNG
                                                                        : cv::COLOR_BayerBG2RGB;
    const size_t n = size_t(fs.w) * fs.h;
    Debayer d;
    auto in8 = noise<uint8_t>(n, 255);
    auto in16 = noise<uint16_t>(n, 4095);
    std::vector<uint8_t> out8(n * 3);
    std::vector<uint16_t> out16(n * 3);
    cv::Mat in = sixteen ? cv::Mat(fs.h, fs.w, CV_16UC1, in16.data()) : cv::Mat(fs.h, fs.w, CV_8UC1, in8.data());
    cv::Mat out(fs.h, fs.w, sixteen ? CV_16UC3 : CV_8UC3);
    double ours = 0, theirs = 0;
    auto now = [] { return std::chrono::steady_clock::now(); };
    for (auto _ : s) {
        const auto t0 = now();
        if (sixteen)
            d.debayer_16(in16.data(), out16.data(), 0, 2, algorithm, fs.w, fs.h);
        else
            d.debayer_8(in8.data(), out8.data(), 0, 2, algorithm, fs.w, fs.h);
        const auto t1 = now();
        cv::cvtColor(in, out, code);
        const auto t2 = now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        s.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double k = double(s.iterations());
    s.counters["ours_ms"] = ours / k;
    s.counters["cvtColor_ms"] = theirs / k;
    s.counters["ours/cvtColor"] = ours / theirs;
    s.counters["threads"] = cv::getNumThreads();
    cv::setNumThreads(threads_before);
}
BENCHMARK(BM_DebayerVsCvtColor)
    ->ArgsProduct({{0, 1}, {1024, 1025, 1026, 1027}, {1, 0}})
    ->ArgNames({"large16", "code", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- 16-bit conversion ---------------------------------------------------------------------------

void BM_Convert16(benchmark::State& s)
{
    const auto fs = large;
    Capture_State state;
    state.sixteen_bit_mapping = 0;
    state.track_peak_sample = s.range(0) != 0;
    Fake_Camera cam(uint16_t(fs.w), uint16_t(fs.h), Ids::zwo_raw16);
    cam.set_capture_state(&state);
    cam.set_adc(12);
    uint16_t mx, mn;
    cam.prepare_16bit_buffer(&mx, &mn, true);
    std::vector<uint16_t> out(size_t(fs.w) * fs.h);
    for (auto _ : s)
        cam.convert_16bit_frame(out.data());
}
BENCHMARK(BM_Convert16)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- calibration -----------------------------------------------------------------------------------

void BM_Calibrate(benchmark::State& s)
{
    const auto fs = size_of(s);
    const size_t n = size_t(fs.w) * fs.h;
    Calibration_Engine cal(nullptr, uint16_t(fs.w), uint16_t(fs.h), 1, s.range(0) ? 16 : 8);
    std::unique_ptr<int32_t[]> dark(new int32_t[n]);
    std::unique_ptr<double[]> flat(new double[n]);
    for (size_t i = 0; i < n; ++i) {
        dark[i] = 3;
        flat[i] = 1.01;
    }
    cal.set_dark_frame(std::move(dark));
    cal.set_flat_factors(std::move(flat));
    if (s.range(0)) {
        auto f = noise<uint16_t>(n, 4095);
        for (auto _ : s)
            cal.calibrate_16(f.data(), 1);
    } else {
        auto f = noise<uint8_t>(n, 255);
        for (auto _ : s)
            cal.calibrate_8(f.data(), 1);
    }
}
BENCHMARK(BM_Calibrate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- integration (8-bit frames only) ---------------------------------------------------------------

void BM_Integrate(benchmark::State& s)
{
    const auto fs = small;
    Frame_Integrator fi(nullptr, nullptr, nullptr, nullptr);
    fi.set_frames_per_output(1 << 30);
    fi.allocate(uint16_t(fs.w), uint16_t(fs.h), 1);
    auto f = noise<uint8_t>(size_t(fs.w) * fs.h, 255);
    for (auto _ : s)
        fi.add_frame(f.data());
}
BENCHMARK(BM_Integrate)->Unit(benchmark::kMillisecond);

// ---- motion ------------------------------------------------------------------------------------------

void BM_Motion(benchmark::State& s)
{
    const auto fs = size_of(s);
    Capture_State state;
    Motion_Settings motion;
    motion.frame_mode = int(s.range(1));
    state.motion_settings = &motion;
    Motion_Detector md(fs.w, fs.h, &state, nullptr);
    auto f = noise<uint8_t>(size_t(fs.w) * fs.h, 255);
    for (auto _ : s) {
        md.prepare_frame(f.data(), 1);
        benchmark::DoNotOptimize(md.detect());
    }
}
BENCHMARK(BM_Motion)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// ---- the whole path: camera -> engine -> writer ----------------------------------------------------------

// Streams and saves `frames` frames of a raw colour camera debayered to RGB (or mono) through the
// ZWO engine into the recording writer (no disk); reports frames/s and the allocations of the
// capture thread per frame (counted at malloc) after the first few frames, which allocate the
// buffers made on first use. Frames the writer thread has no room for are dropped (counted).
void BM_EnginePipeline(benchmark::State& s)
{
    const auto fs = size_of(s);
    const bool colour = s.range(1) != 0;
    const int frames = s.range(0) ? 15 : 60;
    constexpr int warm_up = 5;
    Capture_State state;
    Main_Settings settings;
    settings.Filename_Parameters.path = bench_folder("orv-camera-bench");
    double per_frame_allocations = 0;
    long total_frames = 0;
    for (auto _ : s) {
        s.PauseTiming();
        Writer_Log log;
        Counting_Sink sink;
        Fake_Camera cam(uint16_t(fs.w), uint16_t(fs.h), s.range(0) ? Ids::zwo_raw16 : Ids::zwo_raw8, 0);
        cam.colour = cam.debayer = colour;
        cam.set_capture_state(&state);
        state.debayer_enabled = colour;
        state.debayer_output = colour ? 2 : 0;
        state.debayer_algorithm = Ids::debayer_bilinear;
        state.output_format = Ids::output_ser;
        long before = 0, after = 0;
        // Count from the start of read `warm_up` to the start of read `frames - 1`: whole passes.
        cam.on_read = [&] {
            const int n = cam.reads_8 + cam.reads_16;
            if (n == warm_up) {
                count_this_thread = true;
                before = allocations.load();
            } else if (n == frames - 1) {
                after = allocations.load();
                count_this_thread = false;
            } else if (n == frames) {
                state.stream_active = false;   // this is the last pass
            }
        };
        zwo_Engine engine(&sink, &settings, &state, &cam, nullptr, nullptr);
        Engine_Services services;
        services.make_writer = recording_factory(log);
        // As the program runs it: frames written by the writer thread, notices by the notice thread.
        services.write_ring_bytes = size_t(256) << 20;
        services.notice_pump = true;
        engine.set_services(services);
        // The run's notices (frames saved) go where the capture dialog would take them.
        engine.set_event_handler(&sink);
        engine.setup(nullptr);
        state.capture_running = true;
        state.stream_active = true;
        s.ResumeTiming();
        std::thread t([&] { engine.video_engine_thread_main(); });
        t.join();
        s.PauseTiming();
        per_frame_allocations = double(after - before) / (frames - 1 - warm_up);
        total_frames += frames;
        s.ResumeTiming();
    }
    std::filesystem::remove_all(settings.Filename_Parameters.path);
    s.counters["frames/s"] = benchmark::Counter(double(total_frames), benchmark::Counter::kIsRate);
    s.counters["allocs/frame"] = per_frame_allocations;
}
BENCHMARK(BM_EnginePipeline)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the notices of one saved frame allocate on their own (1000013, 1000014 and the quiet
// 1000011): the posting functions' log texts and the queued event copies. The pipeline's
// allocations per frame minus this figure are the engine's own.
void BM_NoticeAllocations(benchmark::State& s)
{
    Counting_Sink sink;
    long count = 0, notices = 0;
    for (auto _ : s) {
        count_this_thread = true;
        const long before = allocations.load();
        Orv_SendEvent_int(&sink, 12, Ids::msg_frame_time);
        Orv_SendEvent_now(&sink, Ids::msg_frame_done);
        Orv_SendEvent_int_quiet(&sink, 3, Ids::msg_frames_saved);
        count += allocations.load() - before;
        count_this_thread = false;
        ++notices;
    }
    s.counters["allocs/frame"] = double(count) / double(notices);
}
BENCHMARK(BM_NoticeAllocations);

} // namespace

BENCHMARK_MAIN();
