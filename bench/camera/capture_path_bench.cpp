// The whole capture path through the disk against a plain copy + write() of the same bytes:
// scripted camera (one copy into the engine's buffer) -> zwo_Engine -> writer thread -> SER
// file, with the program's own services (writers, capture log, notice thread), the run's
// event handler set, and optionally the preview (PreviewBase with a render thread at 60 Hz).
//
// Each iteration is one pair, plain loop and engine run, the order alternating; a first pair
// runs before the timed ones and is discarded (page cache, first-touch of the buffers). With
// sync both sides end with fdatasync() of their file. Frames are sky frames: background with
// a gradient, read and shot noise, stars, some of them saturated.
//
//   args: stream (0: 1920x1080 8-bit mono, 1: 4096x3072 16-bit mono, 2: 1920x1080 8-bit Bayer
//         debayered for the display, raw saved), preview (0: none, 1: the preview as the
//         program runs it, frames swapped in; 2: the same preview copying every frame in),
//         sync (0/1)
//         paced (0: the camera delivers as fast as the engine reads, frames the writer has no
//         room for are dropped; 1: at 0.9 times the rate of plain loops run after the warm-up)
//   ratio: plain time / engine time for the same frames saved, all pairs together;
//   ratio_median, ratio_worst: of the pairs' own ratios (goal: at least 0.9; paced, 0.9
//          means the engine kept up with the camera)
//   ORV_BENCH_DIR picks the folder (default: the temporary folder).
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/engine_services_default.h"
#include "camera/family_engines.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "malloc_counter.h"
#include "preview/preview_base.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Stream {
    int w, h;
    bool sixteen, colour;
    int frames;     // per run
};
constexpr Stream streams[] = {{1920, 1080, false, false, 200}, {4096, 3072, true, false, 24}, {1920, 1080, false, true, 200}};

fs::path bench_folder()
{
    const char* dir = std::getenv("ORV_BENCH_DIR");
    return fs::path(dir && *dir ? dir : fs::temp_directory_path().string()) /
           ("orv_capture_path_" + std::to_string(::getpid()));
}

// Sky frames of `top` full scale: background 5 % with a 2 % gradient, noise, 400 stars
// (Gaussian, sigma 1.2-2.5 px), one in eight saturated.
template <typename T>
std::vector<std::vector<T>> sky_frames(int w, int h, unsigned top, int count)
{
    std::vector<std::vector<T>> out;
    std::mt19937 rng(11);
    std::normal_distribution<float> read(0.f, float(top) * 0.004f);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> base(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            base[size_t(y) * w + x] = float(top) * (0.05f + 0.02f * float(x + y) / float(w + h));
    for (int i = 0; i < 400; ++i) {
        const float cx = u(rng) * float(w), cy = u(rng) * float(h), sigma = 1.2f + 1.3f * u(rng);
        const float peak = float(top) * (i % 8 == 0 ? 3.0f : 0.02f + 0.6f * std::pow(u(rng), 3.f));
        const int r = int(sigma * 4);
        for (int y = std::max(0, int(cy) - r); y < std::min(h, int(cy) + r); ++y)
            for (int x = std::max(0, int(cx) - r); x < std::min(w, int(cx) + r); ++x) {
                const float d2 = (float(x) - cx) * (float(x) - cx) + (float(y) - cy) * (float(y) - cy);
                base[size_t(y) * w + x] += peak * std::exp(-d2 / (2 * sigma * sigma));
            }
    }
    for (int f = 0; f < count; ++f) {
        std::vector<T> frame(base.size());
        for (size_t p = 0; p < base.size(); ++p) {
            const float shot = std::sqrt(std::max(base[p], 1.f)) * read(rng) / (float(top) * 0.004f) * 0.5f;
            frame[p] = T(std::clamp(base[p] + shot + read(rng), 0.f, float(top)));
        }
        out.push_back(std::move(frame));
    }
    return out;
}

// The preview without a window: the engine uploads into PreviewBase, a thread renders the
// latest frame at most 60 times a second, as the GL preview does at a 60 Hz refresh.
struct Headless_Preview_Base : PreviewBase {
    using PreviewBase::PreviewBase;
    Capture_State* acknowledge_bayer_change() override { return capture_state; }
    void start_preview_engine() override {}
    void draw_message_text(int) override {}
    void render() { render_live_frame(); }
};

class Headless_Preview final : public Preview_Port {
public:
    Headless_Preview(const Preview_Request& r, bool swap) : state(r.state), swapping(swap)
    {
        preview = std::make_unique<Headless_Preview_Base>(preview_parameters(r));
        renderer = std::thread([this] {
            auto next = Clock::now();
            while (!stop.load()) {
                next += std::chrono::microseconds(16667);
                if (preview->has_new_frame())
                    preview->render();
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~Headless_Preview() override
    {
        stop = true;
        renderer.join();
    }
    void upload_frame_8(const uint8_t* d, int32_t ch, int32_t bits, int32_t white, int32_t black, bool calibrated,
                        bool raw) override
    {
        preview->upload_frame_8(d, ch, bits, white, black, calibrated, raw);
    }
    void upload_frame_16(const uint16_t* d, int32_t ch, int32_t bits, int32_t white, int32_t black, bool calibrated,
                         bool raw) override
    {
        preview->upload_frame_16(d, ch, bits, white, black, calibrated, raw);
    }
    bool swap_frame_8(std::vector<uint8_t>& f, int32_t ch, int32_t bits, int32_t white, int32_t black,
                      bool calibrated, bool raw) override
    {
        return swapping && preview->swap_frame_8(f, ch, bits, white, black, calibrated, raw);
    }
    bool swap_frame_16(std::vector<uint16_t>& f, int32_t ch, int32_t bits, int32_t white, int32_t black,
                       bool calibrated, bool raw) override
    {
        return swapping && preview->swap_frame_16(f, ch, bits, white, black, calibrated, raw);
    }
    void show_message(const std::string&, int32_t, int32_t) override {}
    void clear_message(bool) override {}
    void acknowledge_first_frame() override { state->first_frame = false; }
    uint8_t* get_frame_buffer_8(int32_t bits) override { return preview->get_frame_buffer_8(bits); }
    uint16_t* get_frame_buffer_16(int32_t bits) override { return preview->get_frame_buffer_16(bits); }
    void set_stacking_engine(void*) override {}
    void set_stacking_active(bool) override {}
    void set_stack_view_option(int32_t) override {}
    void request_view_save(int32_t, const std::string&, const std::string&) override {}
    void on_stacking_status(const std::string&) override {}
    void resize(unsigned, unsigned) override {}

private:
    Capture_State* state;
    bool swapping;
    std::unique_ptr<Headless_Preview_Base> preview;
    std::atomic<bool> stop{false};
    std::thread renderer;
};

// Drops every event; counts what the run reports.
class Counting_Sink : public wxEvtHandler {
public:
    std::function<void(int id, int value)> on_notice;
    void QueueEvent(wxEvent* event) override
    {
        const int id = event->GetId();
        const int value = static_cast<wxCommandEvent*>(event)->GetInt();
        delete event;
        if (on_notice)
            on_notice(id, value);
    }
    bool ProcessEvent(wxEvent&) override { return true; }
};

struct Frames {
    std::vector<std::vector<uint8_t>> f8;
    std::vector<std::vector<uint16_t>> f16;
    const void* data(int i) const
    {
        return f16.empty() ? static_cast<const void*>(f8[size_t(i) % f8.size()].data())
                           : static_cast<const void*>(f16[size_t(i) % f16.size()].data());
    }
};

// Plain loop: the camera's copy into a buffer, then write() of it; `frames` frames.
double plain_run(const Stream& st, const Frames& frames, int count, bool sync, const fs::path& folder)
{
    const size_t bytes = size_t(st.w) * st.h * (st.sixteen ? 2 : 1);
    std::vector<uint8_t> buffer(bytes);
    const fs::path file = folder / "plain.raw";
    const auto t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int i = 0; i < count; ++i) {
        std::memcpy(buffer.data(), frames.data(i), bytes);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(fd, buffer.data() + done, bytes - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
    if (sync)
        ::fdatasync(fd);
    ::close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    fs::remove(file);
    return seconds;
}

struct Engine_Result {
    double seconds = 0;
    int saved = 0, dropped = 0;
    double allocations_per_frame = 0;
};

// Engine run of count + 1 frames; timed from the read of the run's second frame (the first
// sets the run up: folders, file, the writer's buffers) to the closed file.
Engine_Result engine_run(const Stream& st, const Frames& frames, int count, int with_preview, bool sync,
                         const fs::path& folder, double period_s = 0)
{
    Capture_State state;
    Main_Settings settings;
    settings.Filename_Parameters.path = (folder / "engine").string();
    settings.Filename_Parameters.prefix = "Sky";
    settings.Filename_Parameters.extension = ".ser";
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    state.debayer_enabled = st.colour;
    state.debayer_output = st.colour ? 1 : 0;   // the display shows RGB, the raw frame is saved
    state.debayer_algorithm = Ids::debayer_bilinear;
    Lookup_Table_Storage tables;
    Counting_Sink sink;
    Fake_Camera cam(uint16_t(st.w), uint16_t(st.h), st.sixteen ? Ids::zwo_raw16 : Ids::zwo_raw8, 0);
    cam.colour = cam.debayer = st.colour;
    cam.set_capture_state(&state);
    const size_t samples = size_t(st.w) * st.h;
    std::atomic<int> read{0};
    cam.fill_8 = [&](uint8_t* d, size_t) { std::memcpy(d, frames.data(read), samples); };
    cam.fill_16 = [&](uint16_t* d, size_t) { std::memcpy(d, frames.data(read), samples * 2); };

    Engine_Result result;
    Clock::time_point t_start{}, t_end{};
    std::atomic<int> first_read{-1};
    // Allocations per pass of the loop, counted from read to read on the capture thread, for
    // the passes whose frame went to the writer: a dropped frame's report posts a toolkit
    // event (which allocates) and is counted apart, as dropped.
    long last_count = 0, kept_allocations = 0, kept_passes = 0;
    int drops_seen = 0;
    auto next_frame = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period_s));
    cam.on_read = [&] {
        if (period_s > 0) {
            // A camera of a fixed frame rate: the frame is there one period after the last.
            next_frame = std::max(next_frame + period, Clock::now() - period);
            std::this_thread::sleep_until(next_frame);
        }
        const int n = ++read;
        if (state.capture_running.load() && first_read.load() < 0)
            first_read = n;
        if (first_read.load() >= 0 && n == first_read.load() + 1) {
            t_start = Clock::now();
            Bench::count_this_thread = true;
        } else if (first_read.load() >= 0 && n > first_read.load() + 1) {
            const long now = Bench::allocations.load();
            if (result.dropped == drops_seen) {
                kept_allocations += now - last_count;
                ++kept_passes;
            }
            drops_seen = result.dropped;
        }
        last_count = Bench::allocations.load();
    };
    std::atomic<int> saved{0};
    sink.on_notice = [&](int id, int value) {
        if (id == Ids::msg_frames_saved)
            saved = value;
        if (id == Ids::msg_dropped_saving)
            ++result.dropped;
        if (id == Ids::msg_run_ended) {
            t_end = Clock::now();
            result.saved = value;
            state.stream_active = false;
        }
    };
    zwo_Engine engine(&sink, &settings, &state, &cam, nullptr, nullptr);
    Engine_Services services = default_engine_services_core(&tables.tables(), &state);
    if (with_preview != 0)
        services.make_preview = [with_preview](const Preview_Request& r, wxGLCanvas*) {
            return std::unique_ptr<Preview_Port>(new Headless_Preview(r, with_preview == 1));
        };
    engine.set_services(services);
    engine.set_event_handler(&sink);
    engine.set_lookup_tables(&tables.tables());
    engine.setup(nullptr);
    Video_Engine::Run_Limits limits;
    limits.frames = count + 1;
    engine.set_run_limits(limits);
    state.stream_active = true;
    std::thread capture([&] {
        // Streams a few frames first (preview and buffers settle), then the run starts.
        cam.on_read = [&, inner = cam.on_read] {
            if (read.load() == 5)
                state.capture_running = true;
            inner();
        };
        engine.video_engine_thread_main();
        Bench::count_this_thread = false;
    });
    capture.join();
    if (t_end == Clock::time_point{})
        t_end = Clock::now();
    result.seconds = std::chrono::duration<double>(t_end - t_start).count();
    result.allocations_per_frame = kept_passes ? double(kept_allocations) / double(kept_passes) : -1.0;
    if (sync) {
        const auto t0 = Clock::now();
        for (const auto& e : fs::recursive_directory_iterator(folder / "engine"))
            if (e.path().extension() == ".ser") {
                const int fd = ::open(e.path().c_str(), O_WRONLY | O_CLOEXEC);
                ::fdatasync(fd);
                ::close(fd);
            }
        result.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    fs::remove_all(folder / "engine");
    return result;
}

void BM_CapturePathVsPlainWrite(benchmark::State& s)
{
    const Stream& st = streams[s.range(0)];
    const int with_preview = int(s.range(1));
    const bool sync = s.range(2) != 0, paced = s.range(3) != 0;
    const fs::path folder = bench_folder();
    fs::create_directories(folder);
    Frames frames;
    if (st.sixteen)
        frames.f16 = sky_frames<uint16_t>(st.w, st.h, 65535, 4);
    else
        frames.f8 = sky_frames<uint8_t>(st.w, st.h, 255, 4);
    // The discarded warm-up pair. A paced camera runs at 0.9 times the rate of two more plain
    // loops (the first one after the warm-up runs on a cold page cache, slower).
    plain_run(st, frames, st.frames, sync, folder);
    double period = 0.0;
    if (paced)
        period = (plain_run(st, frames, st.frames, sync, folder) + plain_run(st, frames, st.frames, sync, folder)) /
                 (2.0 * st.frames * 0.9);
    engine_run(st, frames, st.frames, with_preview, sync, folder, period);
    double plain_total = 0, engine_total = 0, allocations = 0;
    std::vector<double> ratios;
    int dropped = 0, short_runs = 0, dropped_per_run = 0;
    bool engine_first = false;
    for (auto _ : s) {
        Engine_Result e;
        double p;
        if (engine_first) {
            e = engine_run(st, frames, st.frames, with_preview, sync, folder, period);
            p = plain_run(st, frames, st.frames, sync, folder);
        } else {
            p = plain_run(st, frames, st.frames, sync, folder);
            e = engine_run(st, frames, st.frames, with_preview, sync, folder, period);
        }
        engine_first = !engine_first;
        plain_total += p;
        engine_total += e.seconds;
        ratios.push_back(p / e.seconds);
        dropped += e.dropped;
        short_runs += e.saved != st.frames + 1;
        allocations = std::max(allocations, e.allocations_per_frame);
        dropped_per_run = std::max(dropped_per_run, e.dropped);
        s.SetIterationTime(e.seconds);
    }
    fs::remove_all(folder);
    const double n = double(s.iterations()) * st.frames;
    // The disk's write-back comes in bursts that land on either side of a pair: the median of
    // the pairs' ratios is the steadier figure, the total the one of all frames together.
    std::sort(ratios.begin(), ratios.end());
    s.counters["ratio"] = plain_total / engine_total;
    s.counters["ratio_median"] = ratios.empty() ? 0.0
                                                : (ratios[(ratios.size() - 1) / 2] + ratios[ratios.size() / 2]) / 2;
    s.counters["ratio_worst"] = ratios.empty() ? 0.0 : ratios.front();
    s.counters["engine_fps"] = n / engine_total;
    s.counters["plain_fps"] = n / plain_total;
    s.counters["dropped"] = dropped;
    s.counters["short_runs"] = short_runs;
    s.counters["allocs/saved_frame"] = allocations;   // the worst run's
    s.counters["period_ms"] = period * 1e3;
}
BENCHMARK(BM_CapturePathVsPlainWrite)
    ->ArgNames({"stream", "preview", "sync", "paced"})
    ->ArgsProduct({{0}, {1}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1}, {0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgsProduct({{2}, {1}, {0, 1}, {0, 1}})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
