// The whole capture path through the disk against a plain copy + write() of the same bytes:
// scripted camera (one copy into the engine's buffer) -> zwo_Engine -> writer thread -> SER
// file, with the program's own services (writers and their ring, capture log, notice thread),
// the run's event handler set, and optionally the preview (PreviewBase with a render thread
// at 60 Hz). Frames are sky frames: background with a gradient, read and shot noise, stars,
// some of them saturated.
//
// Two kinds of camera:
//   unpaced  the camera delivers as fast as the engine reads; frames the ring has no room
//            for are dropped and reported. Each iteration is one pair (plain loop, engine
//            run; the order alternates) after a discarded warm-up pair; with sync both end
//            with fdatasync() of their file. ratio: plain time / engine time for the same
//            frames saved (frames saved per second), all pairs together; ratio_median,
//            ratio_worst: of the pairs' own ratios (goal: at least 0.9).
//   fixed    a camera of a fixed frame rate: frame k is ready at k periods after the stream
//            started and is lost when it was not read before frame k + 1 is ready (the
//            camera's own buffer holds one frame and does not wait). Each iteration is one
//            pair: the plain loop reading the same camera, then the engine run (the order
//            alternates), each saving frames for --capture_seconds. Counted in the run:
//            frames lost in the camera, frames the ring dropped, and for the plain loop its
//            own losses in the camera (what a single thread doing copy + write() loses on
//            this disk). pass_*: the capture thread's time from the end of one read to the
//            start of the next.
//
//   args: stream (0: 1920x1080 8-bit mono, 1: 4096x3072 16-bit mono, 2: 1920x1080 8-bit Bayer
//         shown in colour, raw saved), preview (0: none, 1: the preview as the program runs
//         it; 2: the same preview copying every frame it takes in), sync (0/1), camera (the
//         fixed rate: 1: 0.9 times what a plain loop sustains over a run as long as the
//         camera's; 2: 400 MB/s, a USB3 camera; 3: 0.9 times a plain loop over 200 or 24
//         frames, the page cache's rate; 4: the stream's USB3 camera, 16 fps at 12 MP 16-bit,
//         200 fps at 1080p)
//
// BM_USB3Camera: the fixed-rate camera 4 for 10 s a run, SER on disk with fdatasync, preview
// on. lost: every frame of the runs that did not reach the file (camera, ring, unaccounted),
// lossy_runs: the runs that lost any;
// ratio: frames saved per second against the plain loop's; disk_fps: a plain loop as fast as
// it goes.
//
// Flags, given before Google Benchmark's own:
//   --capture_seconds=S   length of a fixed-rate run (default 60)
//   --capture_pairs=N     pairs per fixed-rate case (default 2)
//   --capture_disk_gb=G   largest file a run may write (default: a third of the folder's free
//                         space); a fixed-rate run is shortened to fit, its length is reported
// ORV_BENCH_DIR picks the folder (default: the temporary folder).
#include "../bench_folder.h"
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "camera/loop_gaps.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "malloc_counter.h"
#include "preview/preview_base.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Stream {
    int w, h;
    bool sixteen, colour;
    int frames;     // per unpaced run
};
constexpr Stream streams[] = {{1920, 1080, false, false, 200}, {4096, 3072, true, false, 24}, {1920, 1080, false, true, 200}};

size_t frame_bytes(const Stream& st) { return size_t(st.w) * st.h * (st.sixteen ? 2 : 1); }

struct Options {
    double seconds = 60;
    int pairs = 2;
    double disk_gb = 0;   // 0: a third of the free space
};
Options options;

fs::path bench_folder()
{
    return Orvantel::Bench::make_folder("orv-capture-path");
}

double disk_budget_bytes(const fs::path& folder)
{
    if (options.disk_gb > 0)
        return options.disk_gb * 1e9;
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    return error ? 4e9 : double(space.available) / 3.0;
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
    bool wants_frame() const override { return preview->wants_frame(); }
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

// A camera of a fixed frame rate whose buffer holds one frame: frame k is ready `period`
// after frame k - 1 and is overwritten by frame k + 1. take() waits for the next frame when
// the newest one was read already, and counts the frames nobody read.
class Fixed_Rate_Camera {
public:
    explicit Fixed_Rate_Camera(double period_s)
        : period(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period_s)))
    {
    }
    int64_t take()
    {
        Clock::time_point now = Clock::now();
        if (last < 0 && !started) {
            epoch = now;
            started = true;
        }
        int64_t ready = (now - epoch) / period;
        if (ready <= last) {
            std::this_thread::sleep_until(epoch + (last + 1) * period);
            ready = last + 1;
        }
        lost += ready - last - 1;
        last = ready;
        return ready;
    }
    int64_t lost_frames() const { return lost; }

private:
    Clock::duration period;
    Clock::time_point epoch{};
    bool started = false;
    int64_t last = -1;
    int64_t lost = 0;
};

// Times of the capture thread's passes, from the end of one read to the start of the next,
// in bins of 10 us up to 200 ms (no allocation while counting).
class Pass_Times {
public:
    void add(Clock::duration d)
    {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        bins[size_t(std::clamp<int64_t>(us / 10, 0, int64_t(bins.size()) - 1))] += 1;
        worst = std::max(worst, double(us) / 1000.0);
        ++count;
        histogram.add(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    }
    void merge(const Pass_Times& o)
    {
        for (size_t i = 0; i < bins.size(); ++i)
            bins[i] += o.bins[i];
        worst = std::max(worst, o.worst);
        count += o.count;
        histogram.merge(o.histogram);
    }
    double quantile_ms(double q) const
    {
        if (count == 0)
            return 0;
        const uint64_t rank = uint64_t(q * double(count - 1));
        uint64_t seen = 0;
        for (size_t i = 0; i < bins.size(); ++i) {
            seen += bins[i];
            if (seen > rank)
                return double(i) * 0.01;
        }
        return worst;
    }
    double worst_ms() const { return worst; }
    // In the engine's own bins, as its debug log writes them.
    std::string summary(const std::string& what) const { return histogram.summary(what); }

private:
    Loop_Gaps histogram;
    std::array<uint64_t, 20000> bins{};
    double worst = 0;
    uint64_t count = 0;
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
    const void* data(int64_t i) const
    {
        return f16.empty() ? static_cast<const void*>(f8[size_t(i) % f8.size()].data())
                           : static_cast<const void*>(f16[size_t(i) % f16.size()].data());
    }
};

struct Plain_Result {
    double seconds = 0;
    int saved = 0;
    int64_t lost = 0;   // in the camera, fixed-rate runs
};

// Plain loop: the camera's copy into a buffer, then write() of it, `count` frames; with a
// fixed-rate camera each frame is taken from it as it comes.
Plain_Result plain_run(const Stream& st, const Frames& frames, int count, bool sync, const fs::path& folder,
                       double period_s = 0)
{
    const size_t bytes = frame_bytes(st);
    std::vector<uint8_t> buffer(bytes);
    std::memset(buffer.data(), 0, bytes);
    std::optional<Fixed_Rate_Camera> camera;
    if (period_s > 0)
        camera.emplace(period_s);
    const fs::path file = folder / "plain.raw";
    const auto t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int i = 0; i < count; ++i) {
        const int64_t k = camera ? camera->take() : i;
        std::memcpy(buffer.data(), frames.data(k), bytes);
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
    Plain_Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.lost = camera ? camera->lost_frames() : 0;
    result.saved = count;
    fs::remove(file);
    return result;
}

struct Engine_Result {
    double seconds = 0;
    int saved = 0;
    int dropped = 0;              // by the ring, as reported
    int64_t camera_lost = 0;      // fixed-rate camera: not read in time, within the run
    int64_t unaccounted = 0;      // camera frames of the run neither saved, dropped nor lost
    double allocations_per_frame = 0;
    Pass_Times passes;
    double setup_pass_ms = 0;     // the run's first pass: folders, file, ring, capture log
    // Passes over 2 ms: how many, the capture thread's own processor time in them, and its
    // context switches in them (voluntary: it waited for something; involuntary: preempted).
    int64_t long_passes = 0, long_voluntary = 0, long_involuntary = 0;
    double long_cpu_ms = 0;
};

struct Thread_Usage {
    int64_t cpu_ns = 0, voluntary = 0, involuntary = 0;
    static Thread_Usage now()
    {
        Thread_Usage u;
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        u.cpu_ns = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
        rusage r{};
        ::getrusage(RUSAGE_THREAD, &r);
        u.voluntary = r.ru_nvcsw;
        u.involuntary = r.ru_nivcsw;
        return u;
    }
};

// Engine run of count + 1 frames; timed from the read of the run's second frame (the first
// sets the run up: folders, file, the writer's ring) to the closed file. With a fixed-rate
// camera the run's frames are counted from the frame read when the run starts to the last
// one read before it ends.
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
    std::optional<Fixed_Rate_Camera> camera;
    if (period_s > 0)
        camera.emplace(period_s);
    int64_t frame_index = 0;
    Clock::time_point read_end{};
    Thread_Usage usage_at_end;
    cam.fill_8 = [&](uint8_t* d, size_t) {
        std::memcpy(d, frames.data(frame_index), samples);
        usage_at_end = Thread_Usage::now();
        read_end = Clock::now();
    };
    cam.fill_16 = [&](uint16_t* d, size_t) {
        std::memcpy(d, frames.data(frame_index), samples * 2);
        usage_at_end = Thread_Usage::now();
        read_end = Clock::now();
    };

    Engine_Result result;
    Clock::time_point t_start{}, t_end{};
    std::atomic<bool> ended{false};
    std::atomic<int> dropped{0};
    int reads = 0;
    int first_read = -1;
    int64_t first_frame = -1, last_frame = -1, lost_at_start = 0;
    // Allocations per pass of the loop, counted from read to read on the capture thread, for
    // the passes whose frame went to the writer: a dropped frame's report posts a toolkit
    // event (which allocates) and is counted apart, as dropped.
    long last_count = 0, kept_allocations = 0, kept_passes = 0;
    int drops_seen = 0;
    cam.on_read = [&] {
        const Clock::time_point asked = Clock::now();
        frame_index = camera ? camera->take() : reads;
        const int n = ++reads;
        const bool in_run = first_read >= 0 && !ended.load();
        if (in_run && read_end != Clock::time_point{}) {
            result.passes.add(asked - read_end);
            if (n == first_read + 1)
                result.setup_pass_ms = std::chrono::duration<double, std::milli>(asked - read_end).count();
            if (asked - read_end > std::chrono::milliseconds(2)) {
                const Thread_Usage u = Thread_Usage::now();
                ++result.long_passes;
                result.long_cpu_ms += double(u.cpu_ns - usage_at_end.cpu_ns) / 1e6;
                result.long_voluntary += u.voluntary - usage_at_end.voluntary;
                result.long_involuntary += u.involuntary - usage_at_end.involuntary;
            }
        }
        if (state.capture_running.load() && first_read < 0) {
            first_read = n;
            first_frame = frame_index;
            lost_at_start = camera ? camera->lost_frames() : 0;
        }
        if (first_read >= 0 && !ended.load()) {
            last_frame = frame_index;
            result.camera_lost = camera ? camera->lost_frames() - lost_at_start : 0;
        }
        if (first_read >= 0 && n == first_read + 1) {
            t_start = Clock::now();
            Bench::count_this_thread = true;
        } else if (first_read >= 0 && n > first_read + 1) {
            const long now = Bench::allocations.load();
            if (dropped.load() == drops_seen) {
                kept_allocations += now - last_count;
                ++kept_passes;
            }
            drops_seen = dropped.load();
        }
        last_count = Bench::allocations.load();
    };
    sink.on_notice = [&](int id, int value) {
        if (id == Ids::msg_dropped_saving)
            dropped = std::max(dropped.load(), value);   // the run's dropped count so far
        if (id == Ids::msg_run_ended) {
            t_end = Clock::now();
            result.saved = value;
            ended = true;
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
            if (reads == 5)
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
    result.dropped = dropped.load();
    result.allocations_per_frame = kept_passes ? double(kept_allocations) / double(kept_passes) : -1.0;
    if (camera)
        result.unaccounted = (last_frame - first_frame + 1) - result.saved - result.dropped - result.camera_lost;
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

Frames sky_for(const Stream& st)
{
    Frames frames;
    if (st.sixteen)
        frames.f16 = sky_frames<uint16_t>(st.w, st.h, 65535, 4);
    else
        frames.f8 = sky_frames<uint8_t>(st.w, st.h, 255, 4);
    return frames;
}

void BM_CapturePathVsPlainWrite(benchmark::State& s)
{
    const Stream& st = streams[s.range(0)];
    const int with_preview = int(s.range(1));
    const bool sync = s.range(2) != 0;
    const fs::path folder = bench_folder();
    fs::create_directories(folder);
    const Frames frames = sky_for(st);
    // The discarded warm-up pair.
    plain_run(st, frames, st.frames, sync, folder);
    engine_run(st, frames, st.frames, with_preview, sync, folder);
    double plain_total = 0, engine_total = 0, allocations = 0;
    std::vector<double> ratios;
    int dropped = 0, short_runs = 0;
    bool engine_first = false;
    for (auto _ : s) {
        Engine_Result e;
        double p;
        if (engine_first) {
            e = engine_run(st, frames, st.frames, with_preview, sync, folder);
            p = plain_run(st, frames, st.frames, sync, folder).seconds;
        } else {
            p = plain_run(st, frames, st.frames, sync, folder).seconds;
            e = engine_run(st, frames, st.frames, with_preview, sync, folder);
        }
        engine_first = !engine_first;
        plain_total += p;
        engine_total += e.seconds;
        ratios.push_back(p / e.seconds);
        dropped += e.dropped;
        short_runs += e.saved != st.frames + 1;
        allocations = std::max(allocations, e.allocations_per_frame);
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
}

// The frame rate of a USB3 camera of each stream: 12 MP 16-bit at 16 fps, 1080p at 200 fps.
double usb3_rate(int stream) { return stream == 1 ? 16.0 : 200.0; }

void fixed_rate_camera(benchmark::State& s, double run_seconds)
{
    const Stream& st = streams[s.range(0)];
    const int with_preview = int(s.range(1));
    const bool sync = s.range(2) != 0;
    const int rate = int(s.range(3));
    const fs::path folder = bench_folder();
    fs::create_directories(folder);
    const Frames frames = sky_for(st);
    const size_t bytes = frame_bytes(st);
    // Warm-up: a plain loop (discarded). The camera at 0.9 times the plain loop takes the
    // rate the plain loop sustains for as long as a run lasts: over a short run it is the page
    // cache's, over a long one what the disk's write-back leaves of it.
    const double budget = disk_budget_bytes(folder);
    const double short_s = plain_run(st, frames, st.frames, sync, folder).seconds / st.frames;
    double period = double(bytes) / 400e6;
    if (rate == 1) {
        const int plain_count = int(std::max(double(st.frames), std::min(run_seconds / short_s, budget / double(bytes))));
        period = plain_run(st, frames, plain_count, sync, folder).seconds / plain_count / 0.9;
    } else if (rate == 3) {
        period = plain_run(st, frames, st.frames, sync, folder).seconds / st.frames / 0.9;
    } else if (rate == 4) {
        period = 1.0 / usb3_rate(int(s.range(0)));
    }
    // Frames a run saves: the run's length at the camera's rate, shortened to fit the disk.
    const int count = int(std::max(2.0, std::min(run_seconds / period, budget / double(bytes))));
    engine_run(st, frames, std::min(count, 2 * st.frames), with_preview, sync, folder, period);   // warm-up
    int64_t camera_lost = 0, dropped = 0, unaccounted = 0, plain_lost = 0, saved = 0, plain_saved = 0;
    double allocations = 0, engine_seconds = 0, plain_seconds = 0, setup_worst = 0, long_cpu = 0;
    int64_t long_passes = 0, long_voluntary = 0, long_involuntary = 0, lossy_runs = 0;
    Pass_Times passes;
    bool engine_first = false;
    for (auto _ : s) {
        Engine_Result e;
        Plain_Result p;
        if (engine_first) {
            e = engine_run(st, frames, count, with_preview, sync, folder, period);
            p = plain_run(st, frames, count, sync, folder, period);
        } else {
            p = plain_run(st, frames, count, sync, folder, period);
            e = engine_run(st, frames, count, with_preview, sync, folder, period);
        }
        engine_first = !engine_first;
        camera_lost += e.camera_lost;
        dropped += e.dropped;
        unaccounted += e.unaccounted;
        lossy_runs += e.camera_lost + e.dropped + e.unaccounted > 0;
        plain_lost += p.lost;
        saved += e.saved;
        plain_saved += p.saved;
        engine_seconds += e.seconds;
        setup_worst = std::max(setup_worst, e.setup_pass_ms);
        long_passes += e.long_passes;
        long_cpu += e.long_cpu_ms;
        long_voluntary += e.long_voluntary;
        long_involuntary += e.long_involuntary;
        plain_seconds += p.seconds;
        allocations = std::max(allocations, e.allocations_per_frame);
        passes.merge(e.passes);
        s.SetIterationTime(e.seconds);
    }
    fs::remove_all(folder);
    s.counters["period_ms"] = period * 1e3;
    s.counters["run_s"] = count * period;
    s.counters["saved"] = double(saved);
    s.counters["camera_lost"] = double(camera_lost);
    s.counters["ring_dropped"] = double(dropped);
    s.counters["unaccounted"] = double(unaccounted);
    s.counters["plain_lost"] = double(plain_lost);
    s.counters["pass_p50_ms"] = passes.quantile_ms(0.5);
    s.counters["pass_p99_ms"] = passes.quantile_ms(0.99);
    s.counters["pass_max_ms"] = passes.worst_ms();
    s.counters["setup_pass_ms"] = setup_worst;
    s.counters["long_passes"] = double(long_passes);
    s.counters["long_cpu_ms"] = long_passes ? long_cpu / double(long_passes) : 0.0;   // per long pass
    s.counters["long_waits"] = double(long_voluntary);
    s.counters["long_preempted"] = double(long_involuntary);
    s.counters["engine_fps"] = engine_seconds > 0 ? double(saved) / engine_seconds : 0.0;
    s.counters["plain_fps"] = plain_seconds > 0 ? double(plain_saved) / plain_seconds : 0.0;
    s.counters["allocs/saved_frame"] = allocations;   // the worst run's
    // Every frame of the runs the camera made that did not reach the file, however it was lost.
    s.counters["lost"] = double(camera_lost + dropped + unaccounted);
    s.counters["lossy_runs"] = double(lossy_runs);   // engine runs that lost any frame
    // Frames saved per second against the plain loop's over the same camera, and what the
    // disk takes from a plain loop as fast as it goes (the warm-up's), in frames per second.
    s.counters["ratio"] = plain_seconds > 0 && engine_seconds > 0 && plain_saved > 0
                              ? (double(saved) / engine_seconds) / (double(plain_saved) / plain_seconds)
                              : 0.0;
    s.counters["disk_fps"] = short_s > 0 ? 1.0 / short_s : 0.0;
    std::fprintf(stderr, "%s\n",
                 passes.summary("gaps " + std::to_string(s.range(0)) + "/" + std::to_string(s.range(3))).c_str());
}

void BM_FixedRateCamera(benchmark::State& s) { fixed_rate_camera(s, options.seconds); }

// A USB3 camera at its own rate for 10 s, into SER on disk with fdatasync at the end.
void BM_USB3Camera(benchmark::State& s) { fixed_rate_camera(s, 10.0); }

bool take_flag(const char* arg, const char* name, double& value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = std::atof(arg + n + 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Our flags first; Google Benchmark refuses flags it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        double value = 0;
        if (take_flag(argv[i], "--capture_seconds", value))
            options.seconds = std::max(value, 0.1);
        else if (take_flag(argv[i], "--capture_pairs", value))
            options.pairs = std::max(int(value), 1);
        else if (take_flag(argv[i], "--capture_disk_gb", value))
            options.disk_gb = value;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Unpaced: throughput against the plain loop, as the program runs (preview on), and at
    // 12 MP without the preview and with it copying every frame in, for comparison.
    auto* unpaced = benchmark::RegisterBenchmark("BM_CapturePathVsPlainWrite", BM_CapturePathVsPlainWrite);
    unpaced->ArgNames({"stream", "preview", "sync"})
        ->ArgsProduct({{0, 2}, {1}, {0, 1}})
        ->ArgsProduct({{1}, {0, 1, 2}, {0, 1}})
        ->Iterations(8)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // Fixed-rate camera, preview on: 0.9 times the plain loop without fdatasync (page cache),
    // 400 MB/s through the disk with fdatasync; and 0.9 times the page cache's own rate, which
    // no loop keeps up for long.
    auto* fixed = benchmark::RegisterBenchmark("BM_FixedRateCamera", BM_FixedRateCamera);
    fixed->ArgNames({"stream", "preview", "sync", "camera"})
        ->ArgsProduct({{0, 1, 2}, {1}, {0}, {1}})
        ->ArgsProduct({{0, 1, 2}, {1}, {1}, {2}})
        ->ArgsProduct({{0, 1}, {1}, {0}, {3}})
        ->Iterations(options.pairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // A USB3 camera at its own rate (12 MP 16-bit at 16 fps, 1080p 8-bit at 200 fps), 10 s
    // runs through the disk with fdatasync, each beside a plain loop of the same camera, the
    // order alternating.
    auto* usb3 = benchmark::RegisterBenchmark("BM_USB3Camera", BM_USB3Camera);
    usb3->ArgNames({"stream", "preview", "sync", "camera"})
        ->ArgsProduct({{1, 0}, {1}, {1}, {4}})
        ->Iterations(options.pairs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
