// add_frame_16bit per registration path, interleaved frame by frame with a bare OpenCV
// pipeline doing the same steps on the same frame, in one process: so both see the same
// caches, the same machine load and the same frames. Realistic 16-bit mono fields (Moffat
// stars, sky gradient, noise, hot pixels) of 640x480, 1920x1080 and 4144x2822; the frames
// drift and turn slowly as a night's do.
// Run: build/bench/stacking_bench --benchmark_min_time=2
//
// The bare pipeline: Gaussian blur, a coarse sky (area resize) and its threshold, the strict
// local maxima above it, moments of the brightest 40 peaks; then for triangles the triangle lists,
// matching and estimateAffinePartial2D on the star pairs, for optical flow the 8-bit images,
// both pyramids, forward and backward Lucas-Kanade and estimateAffinePartial2D; warpAffine
// into the registered buffer; the accumulation loop.
#include "../bench_folder.h"
#include "stacking/stacking_engine_v2.h"
#include "stacking/triangle_matching.h"

#include "sky_field.h"

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace Live_Stacking;

namespace {

struct Size {
    int width, height;
};
const Size sizes[] = {{640, 480}, {1920, 1080}, {4144, 2822}};
constexpr int frame_count = 6;

struct Frames {
    sky_field::Field field;
    std::vector<uint16_t> reference;
    std::vector<std::vector<uint16_t>> current;
};

const Frames& frames_for(int index)
{
    static std::map<int, std::unique_ptr<Frames>> cache;
    auto& slot = cache[index];
    if (!slot) {
        slot = std::make_unique<Frames>();
        slot->field.width = sizes[index].width;
        slot->field.height = sizes[index].height;
        slot->field.seed = 11 + static_cast<uint32_t>(index);
        slot->reference = sky_field::render<uint16_t>(slot->field, {{}, 1});
        for (int i = 1; i <= frame_count; ++i)
            slot->current.push_back(
                sky_field::render<uint16_t>(slot->field, {{0.6 * i, -0.4 * i, 0.02 * i}, static_cast<uint32_t>(1 + i)}));
    }
    return *slot;
}

std::string bench_folder()
{
    // One for the whole run, removed at its end.
    static const std::string folder = Orvantel::Bench::make_folder("orv-stacking-bench");
    return folder;
}

struct Bare_State {
    int w = 0, h = 0;
    std::vector<cv::Point2d> reference_points;
    std::vector<Star> reference_stars;
    std::vector<Star_Triangle> reference_triangles;
    cv::Mat reference_image;
    std::vector<uint32_t> accumulator;
    std::vector<uint16_t> registered;
    std::vector<uint16_t> last;
};

// The detection steps with OpenCV calls: blur, sky, threshold, maxima, moments of the top 40.
std::vector<Star> bare_detect(const cv::Mat& image)
{
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(7, 7), 2.5, 2.5, cv::BORDER_REFLECT_101);
    // The sky of 64 x 64 tiles, spread back over the frame; a peak must stand 40 above it.
    cv::Mat sky_small, sky;
    cv::resize(blurred, sky_small, cv::Size(std::max(1, image.cols / 64), std::max(1, image.rows / 64)), 0, 0,
               cv::INTER_AREA);
    cv::resize(sky_small, sky, image.size(), 0, 0, cv::INTER_LINEAR);
    cv::add(sky, cv::Scalar(40), sky);
    cv::Mat above;
    cv::compare(blurred, sky, above, cv::CMP_GT);
    std::vector<cv::Point> points;
    cv::findNonZero(above, points);
    std::vector<Star> stars;
    for (const cv::Point& p : points) {
        if (p.x < 7 || p.y < 7 || p.x >= image.cols - 7 || p.y >= image.rows - 7)
            continue;
        const uint16_t v = blurred.at<uint16_t>(p);
        bool peak = true;
        for (int dy = -3; dy <= 3 && peak; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if ((dx || dy) && blurred.at<uint16_t>(p.y + dy, p.x + dx) >= v) {
                    peak = false;
                    break;
                }
        if (!peak)
            continue;
        Star s;
        s.x = p.x;
        s.y = p.y;
        s.flux = v;
        stars.push_back(s);
    }
    const auto by_flux = [](const Star& a, const Star& b) { return a.flux > b.flux; };
    if (stars.size() > 40) {
        std::nth_element(stars.begin(), stars.begin() + 40, stars.end(), by_flux);
        stars.resize(40);
    }
    std::sort(stars.begin(), stars.end(), by_flux);
    for (Star& s : stars) {
        const cv::Rect window(static_cast<int>(s.x) - 6, static_cast<int>(s.y) - 6, 13, 13);
        const cv::Moments m = cv::moments(image(window));
        if (m.m00 > 0) {
            s.x = window.x + m.m10 / m.m00;
            s.y = window.y + m.m01 / m.m00;
        }
    }
    return stars;
}

// Add, and keep the frame for a removal: the engine's loop (restrict on the parameters, as
// the compiler honours it there and vectorises).
__attribute__((noinline)) void add_and_keep(uint32_t* __restrict stack, uint16_t* __restrict kept,
                                            const uint16_t* __restrict frame, int count)
{
    for (int i = 0; i < count; ++i) {
        stack[i] += frame[i];
        kept[i] = frame[i];
    }
}

void bare_frame(Bare_State& b, int algorithm, const uint16_t* frame)
{
    const cv::Mat current(b.h, b.w, CV_16UC1, const_cast<uint16_t*>(frame));
    const auto stars = algorithm == algorithm_none ? std::vector<Star>{} : bare_detect(current);
    std::fill(b.registered.begin(), b.registered.end(), 0);
    cv::Mat m;
    if (algorithm == algorithm_triangle_matching) {
        const auto triangles = build_candidate_triangles(stars, 10);
        const auto matches = match_triangles(b.reference_triangles, triangles, 0.1);
        std::vector<cv::Point2d> from, to;
        for (const Triangle_Match& match : matches)
            for (int i = 0; i < 3; ++i) {
                const Star& c = stars[static_cast<size_t>(match.current->vertex[i])];
                const Star& r = b.reference_stars[static_cast<size_t>(match.reference->vertex[i])];
                from.emplace_back(c.x, c.y);
                to.emplace_back(r.x, r.y);
            }
        if (from.size() >= 3)
            m = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, 3, 2000, 0.99, 10);
    } else if (algorithm == algorithm_optical_flow) {
        cv::Mat reference_8, current_8;
        cv::convertScaleAbs(b.reference_image, reference_8, 255.0 / 65535.0);
        cv::convertScaleAbs(current, current_8, 255.0 / 65535.0);
        std::vector<cv::Mat> reference_pyramid, current_pyramid;
        cv::buildOpticalFlowPyramid(reference_8, reference_pyramid, cv::Size(21, 21), 3);
        cv::buildOpticalFlowPyramid(current_8, current_pyramid, cv::Size(21, 21), 3);
        std::vector<cv::Point2f> previous, tracked, returned;
        for (const Star& s : b.reference_stars)
            previous.emplace_back(static_cast<float>(s.x), static_cast<float>(s.y));
        std::vector<unsigned char> status, back;
        std::vector<float> error;
        const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
        cv::calcOpticalFlowPyrLK(reference_pyramid, current_pyramid, previous, tracked, status, error,
                                 cv::Size(21, 21), 3, criteria, 0, 1e-4);
        cv::calcOpticalFlowPyrLK(current_pyramid, reference_pyramid, tracked, returned, back, error,
                                 cv::Size(21, 21), 3, criteria, 0, 1e-4);
        std::vector<cv::Point2f> from, to;
        for (size_t i = 0; i < status.size(); ++i)
            if (status[i] && back[i] && cv::norm(returned[i] - previous[i]) < 0.5) {
                from.push_back(tracked[i]);
                to.push_back(previous[i]);
            }
        if (from.size() >= 3)
            m = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, 3, 2000, 0.99, 10);
    }
    const uint16_t* add = frame;
    if (algorithm != algorithm_none && !m.empty()) {
        cv::Mat warped(b.h, b.w, CV_16UC1, b.registered.data());
        cv::warpAffine(current, warped, m, current.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        add = b.registered.data();
    }
    add_and_keep(b.accumulator.data(), b.last.data(), add, static_cast<int>(b.accumulator.size()));
    benchmark::DoNotOptimize(b.accumulator.data());
    benchmark::DoNotOptimize(b.last.data());
}

const char* path_names[] = {"none", "flow", "triangles"};

// args: size index, algorithm. The iteration time is the engine's; the bare pipeline's time
// on the same frame, right after it, is the counter bare_ms, their quotient ratio.
void BM_engine_beside_bare(benchmark::State& state)
{
    const Frames& f = frames_for(static_cast<int>(state.range(0)));
    const int algorithm = static_cast<int>(state.range(1));
    const int w = f.field.width, h = f.field.height;
    std::cerr.rdbuf(nullptr); // the triangle path reports its match count on stderr per frame
    Stacking_Engine_V2 engine(nullptr, w, h, 16, 1, bench_folder());
    engine.set_update_callback([] {});
    engine.set_ransac(3, 10, 0.99);
    engine.set_stack_mode(algorithm, 0, 0, 3.0);
    engine.clear_stack();
    engine.unlock_stack();
    engine.add_frame_16bit(f.reference.data());
    engine.unlock_stack();

    Bare_State bare;
    bare.w = w;
    bare.h = h;
    bare.reference_image = cv::Mat(h, w, CV_16UC1, const_cast<uint16_t*>(f.reference.data())).clone();
    bare.reference_stars = bare_detect(bare.reference_image);
    bare.reference_triangles = build_candidate_triangles(bare.reference_stars, 10);
    bare.accumulator.assign(f.reference.size(), 0);
    bare.registered.assign(f.reference.size(), 0);
    bare.last.assign(f.reference.size(), 0);

    const int rejected_before = engine.get_rejected_count();
    double engine_seconds = 0, bare_seconds = 0;
    size_t frames = 0;
    for (auto _ : state) {
        const uint16_t* frame = f.current[frames % f.current.size()].data();
        // Who goes first alternates, so neither gains from the other having read the frame.
        double e = 0, bare_time = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool engine_turn = (turn == 0) == (frames % 2 == 0);
            const auto t0 = std::chrono::steady_clock::now();
            if (engine_turn) {
                engine.add_frame_16bit(frame);
                engine.unlock_stack();
            } else {
                bare_frame(bare, algorithm, frame);
            }
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            (engine_turn ? e : bare_time) = t;
        }
        engine_seconds += e;
        bare_seconds += bare_time;
        state.SetIterationTime(e);
        ++frames;
        // Past the six frames the stack restarts from the reference, as after a clear.
        if (frames % f.current.size() == 0) {
            state.PauseTiming();
            engine.clear_stack();
            engine.unlock_stack();
            engine.add_frame_16bit(f.reference.data());
            engine.unlock_stack();
            state.ResumeTiming();
        }
    }
    if (engine.get_rejected_count() != rejected_before)
        state.SkipWithError("frames were rejected: the run does not measure registration");
    state.SetLabel(std::string(path_names[algorithm]) + " " + std::to_string(w) + "x" + std::to_string(h) + " mono");
    state.counters["engine_ms"] = 1000.0 * engine_seconds / static_cast<double>(std::max<size_t>(frames, 1));
    state.counters["bare_ms"] = 1000.0 * bare_seconds / static_cast<double>(std::max<size_t>(frames, 1));
    state.counters["ratio"] = bare_seconds > 0 ? engine_seconds / bare_seconds : 0.0;
}

} // namespace

BENCHMARK(BM_engine_beside_bare)
    ->ArgsProduct({{0, 1, 2}, {algorithm_none, algorithm_optical_flow, algorithm_triangle_matching}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
    std::filesystem::remove_all(bench_folder());
    return 0;
}
