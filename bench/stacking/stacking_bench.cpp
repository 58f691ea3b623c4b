// add_frame_16bit per registration path and stack mode, beside the bare calls it is made of
// (detection, triangle matching or optical flow, estimateAffinePartial2D, warpAffine and the
// accumulation loop) on the same frames. Frame sizes: 1280x960 mono, 1920x1080 RGB,
// 6000x4000 RGB. Run: build/bench/stacking_bench --benchmark_min_time=0.5
#include "stacking/optical_flow.h"
#include "stacking/stacking_engine_v2.h"
#include "stacking/star_detector.h"
#include "stacking/triangle_matching.h"

#include "star_field.h"

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace Live_Stacking;

namespace {

struct Size {
    int width, height, channels;
};
const Size sizes[] = {{1280, 960, 1}, {1920, 1080, 3}, {6000, 4000, 3}};

struct Frames {
    Size size;
    std::vector<uint16_t> reference;
    std::vector<uint16_t> current;
};

template <class T>
std::vector<T> to_channels(const std::vector<T>& grey, int channels)
{
    if (channels == 1)
        return grey;
    std::vector<T> out(grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = grey[i];
    return out;
}

// One star field per size, the current frame moved by a small shift and rotation about the
// centre (within optical flow's 30 px at every size).
const Frames& frames_for(int index)
{
    static std::map<int, std::unique_ptr<Frames>> cache;
    auto& slot = cache[index];
    if (!slot) {
        const Size s = sizes[index];
        const int count = 60 + s.width * s.height / 100000;
        const auto field = star_field::make_stars(count, s.width, s.height, 11 + index, 60000, 12, 14, 40, 1.8);
        const double a = 0.2 * M_PI / 180.0, cx = s.width / 2.0, cy = s.height / 2.0;
        const star_field::Motion motion{3.2 + cx - (std::cos(a) * cx - std::sin(a) * cy),
                                        -2.1 + cy - (std::sin(a) * cx + std::cos(a) * cy), 0.2};
        slot = std::make_unique<Frames>();
        slot->size = s;
        slot->reference = to_channels(star_field::render<uint16_t>(field, s.width, s.height, 1, 200, 10, 1), s.channels);
        slot->current = to_channels(
            star_field::render<uint16_t>(star_field::moved(field, motion), s.width, s.height, 1, 200, 10, 2), s.channels);
    }
    return *slot;
}

std::string bench_folder()
{
    const std::string folder = (std::filesystem::temp_directory_path() / "orv-stacking-bench").string();
    std::filesystem::create_directories(folder);
    return folder;
}

double status_mb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0;
}

// Starts a new peak-memory measurement (Linux resets the high-water mark on "5") and returns
// the resident size it starts from.
double reset_peak_rss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mb("VmRSS:");
}

const char* path_names[] = {"none", "flow", "triangles"};

// args: size index, algorithm, stack mode
void BM_add_frame_16bit(benchmark::State& state)
{
    const Frames& f = frames_for(static_cast<int>(state.range(0)));
    const int algorithm = static_cast<int>(state.range(1));
    const int mode = static_cast<int>(state.range(2));
    std::cerr.rdbuf(nullptr); // the triangle path reports its match count on stderr per frame
    const double baseline = reset_peak_rss();
    Stacking_Engine_V2 engine(nullptr, f.size.width, f.size.height, 16, f.size.channels, bench_folder());
    engine.set_update_callback([] {});
    engine.set_ransac(3, 10, 0.99);
    engine.set_stack_mode(algorithm, mode, 1, 3.0);
    engine.clear_stack();
    engine.unlock_stack();
    engine.add_frame_16bit(f.reference.data());
    engine.unlock_stack();
    const int rejected_before = engine.get_rejected_count();
    for (auto _ : state) {
        engine.add_frame_16bit(f.current.data());
        engine.unlock_stack();
    }
    if (engine.get_rejected_count() != rejected_before)
        state.SkipWithError("frames were rejected: the run does not measure registration");
    state.SetLabel(std::string(path_names[algorithm]) + (mode == 1 ? " sigma" : " sum") + " " +
                   std::to_string(f.size.width) + "x" + std::to_string(f.size.height) + "x" +
                   std::to_string(f.size.channels));
    // What the stacker adds at its peak (its buffers and OpenCV's temporaries): meaningful when
    // the benchmark runs alone in its process, as freed memory of earlier runs is reused.
    state.counters["stacker_peak_MB"] = status_mb("VmHWM:") - baseline;
    const double samples = static_cast<double>(f.reference.size());
    state.counters["buffers_MB"] =
        samples * (4 + 2 + (algorithm != 0 ? 2 : 0) + (mode == 1 ? 20 : 0)) / (1024.0 * 1024.0);
}

// The bare calls of one frame, as the engine makes them, without its logging, locking and
// bookkeeping. args: size index, algorithm.
void BM_bare_calls(benchmark::State& state)
{
    const Frames& f = frames_for(static_cast<int>(state.range(0)));
    const int algorithm = static_cast<int>(state.range(1));
    const int w = f.size.width, h = f.size.height, ch = f.size.channels;
    const size_t n = f.reference.size();
    const int type = CV_MAKETYPE(CV_16U, ch);
    Star_Detector detector;
    const auto reference_stars = detector.detect_stars(f.reference.data(), 40, w, h, ch);
    const auto reference_triangles = build_triangles(reference_stars, 10);
    const cv::Mat reference_image = cv::Mat(h, w, type, const_cast<uint16_t*>(f.reference.data())).clone();
    std::vector<uint32_t> accumulator(n, 0);
    std::vector<uint16_t> registered(n, 0);
    std::vector<uint16_t> last(n, 0);
    const Ransac_Parameters ransac{3, 10, 0.99};
    for (auto _ : state) {
        const uint16_t* add = f.current.data();
        if (algorithm != 0) {
            const auto stars = detector.detect_stars(f.current.data(), 40, w, h, ch);
            std::fill(registered.begin(), registered.end(), 0);
            std::string reason;
            Frame_Transform transform;
            bool ok = false;
            if (algorithm == 2) {
                const auto triangles = build_triangles(stars, 10);
                const auto matches = match_triangles(reference_triangles, triangles, 0.1);
                ok = match_invariant_triangles(Frame_Geometry{w, h, ch}, ransac, f.current.data(), registered.data(),
                                               matches, stars, reference_stars, reason, &transform);
            } else {
                ok = track_optical_flow(reference_image, Frame_Geometry{w, h, ch}, ransac, f.current.data(),
                                        registered.data(), reference_stars, reason, &transform, 30);
            }
            if (!ok) {
                state.SkipWithError(reason.c_str());
                break;
            }
            add = registered.data();
        }
        // The accumulation step as the stacker defines it: add, and keep the frame for a removal.
        uint32_t* __restrict stack = accumulator.data();
        uint16_t* __restrict kept = last.data();
        for (size_t i = 0; i < n; ++i) {
            stack[i] += add[i];
            kept[i] = add[i];
        }
        benchmark::DoNotOptimize(accumulator.data());
        benchmark::DoNotOptimize(last.data());
    }
    state.SetLabel(std::string("bare ") + path_names[algorithm] + " " + std::to_string(w) + "x" + std::to_string(h) +
                   "x" + std::to_string(ch));
}

void size_args(benchmark::internal::Benchmark* b, bool with_mode)
{
    for (int size = 0; size < 3; ++size)
        for (int algorithm = 0; algorithm < 3; ++algorithm) {
            if (with_mode)
                for (int mode = 0; mode < 2; ++mode)
                    b->Args({size, algorithm, mode});
            else
                b->Args({size, algorithm});
        }
}

} // namespace

BENCHMARK(BM_bare_calls)->Apply([](benchmark::internal::Benchmark* b) { size_args(b, false); })->Unit(benchmark::kMillisecond);
BENCHMARK(BM_add_frame_16bit)->Apply([](benchmark::internal::Benchmark* b) { size_args(b, true); })->Unit(benchmark::kMillisecond);

// OpenCV runs single-threaded unless ORV_BENCH_CV_THREADS says otherwise, so that the
// figures compare the same work on a shared machine.
int main(int argc, char** argv)
{
    const char* threads = std::getenv("ORV_BENCH_CV_THREADS");
    cv::setNumThreads(threads ? std::atoi(threads) : 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
