#include "stacking/stacking_engine_v2.h"

#include "stacking/optical_flow.h"
#include "stacking/registration_common.h"
#include "stacking/stacking_engine_save.h"
#include "stacking/triangle_matching.h"

#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Live_Stacking {
namespace {

// The estimator asserts a confidence strictly inside (0, 1): an unset 0 or the panel's
// 100 % would fail every registered frame.
constexpr double min_confidence = 0.01;
constexpr double max_confidence = 0.9999;

constexpr uint64_t sigma_bytes_per_sample = 8 + 8 + 4; // mean, squared deviations, count

// The running mean carries the recurrence's rounding error (far below 1e-9 for any count a
// night gives). A mean that is exactly a whole number or a half must not land on the wrong
// side of it when truncated or rounded, so it is nudged up by this much first.
constexpr double mean_guard = 1e-9;

// Sigma clipping keeps the first samples of a position as they come (in the bytes of its
// mean and squared deviations, which are not needed yet) until this many are in: a
// deviation of two or three samples is as often half the true one as not, and clipping on
// it froze the mean on the first frames. Then the outliers among them leave and the running
// statistics start from the rest. The count's top bit marks a position past its warm-up.
constexpr uint32_t clip_warm_up = 8;
constexpr uint32_t clip_checked = 0x80000000u;
static_assert(clip_warm_up * sizeof(uint16_t) == 2 * sizeof(double), "the warm-up samples fill mean and deviations");

// The least deviation the warm-up judges by, in samples: whole-number samples of a quiet
// sky are often all within one step, and a deviation of 0 would throw half of them out.
constexpr double warm_up_min_deviation = 0.5;

struct Warm_Up_Samples {
    uint16_t value[clip_warm_up];
};

Warm_Up_Samples load_warm_up(const double& mean, const double& squares)
{
    Warm_Up_Samples samples;
    std::memcpy(samples.value, &mean, sizeof(double));
    std::memcpy(samples.value + 4, &squares, sizeof(double));
    return samples;
}

void store_warm_up(const Warm_Up_Samples& samples, double& mean, double& squares)
{
    std::memcpy(&mean, samples.value, sizeof(double));
    std::memcpy(&squares, samples.value + 4, sizeof(double));
}

// The warm-up's end: a sample leaves when it lies farther from the samples' median than
// k + 2 deviations, the deviation taken from their median absolute deviation (at least
// warm_up_min_deviation). Median and deviation are those of the good samples even when two
// of the eight are hot; the wider k + 2 keeps the good ones a deviation of eight samples
// misjudges. Gives the running count, mean and squared deviations of what is left, each
// removed sample replaced by the integer part of the others' mean when replace is set.
template <class Sample>
void finish_warm_up(const Warm_Up_Samples& samples, double k, bool replace, uint32_t& n, double& mean, double& m2)
{
    constexpr int count = static_cast<int>(clip_warm_up);
    const auto median_of = [](double* v) {
        std::sort(v, v + count);
        return 0.5 * (v[count / 2 - 1] + v[count / 2]);
    };
    double sorted[count];
    for (int j = 0; j < count; ++j)
        sorted[j] = samples.value[j];
    const double median = median_of(sorted);
    for (int j = 0; j < count; ++j)
        sorted[j] = std::abs(samples.value[j] - median);
    // 1.4826 turns a median absolute deviation into a Gaussian standard deviation.
    const double deviation = std::max(1.4826 * median_of(sorted), warm_up_min_deviation);
    bool keep[count];
    int removed = 0;
    for (int j = 0; j < count; ++j) {
        keep[j] = std::abs(samples.value[j] - median) <= (k + 2) * deviation;
        removed += keep[j] ? 0 : 1;
    }
    n = 0;
    mean = 0;
    m2 = 0;
    const auto add = [&](double v) {
        ++n;
        const double m1 = mean + (v - mean) / n;
        m2 += (v - m1) * (v - mean);
        mean = m1;
    };
    for (int j = 0; j < static_cast<int>(clip_warm_up); ++j)
        if (keep[j])
            add(samples.value[j]);
    if (replace) {
        const double v = static_cast<double>(static_cast<Sample>(static_cast<long long>(mean + mean_guard)));
        for (int j = 0; j < removed; ++j)
            add(v);
    }
}


std::string local_time_text(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

const char* algorithm_name(int algorithm)
{
    switch (algorithm) {
    case algorithm_none: return "NONE";
    case algorithm_optical_flow: return "Optical Flow";
    case algorithm_triangle_matching: return "Invariant Triangle Matching";
    default: return "UNKNOWN";
    }
}

int checked_sample_count(int width, int height, int channels)
{
    const long long count = static_cast<long long>(width) * height * channels;
    if (count < 0 || count > INT_MAX)
        throw std::bad_alloc();
    return static_cast<int>(count);
}

std::string megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The stack and the kept copy never overlap the frame: saying so lets the compiler
// vectorise the one pass.
template <class Sample>
void add_and_keep(uint32_t* __restrict stack, uint16_t* __restrict last, const Sample* __restrict frame, int count)
{
    for (int i = 0; i < count; ++i) {
        stack[i] += frame[i];
        last[i] = frame[i];
    }
}

template <class Sample>
void set_and_keep(uint32_t* __restrict stack, uint16_t* __restrict last, const Sample* __restrict frame, int count)
{
    for (int i = 0; i < count; ++i) {
        stack[i] = frame[i];
        last[i] = frame[i];
    }
}

// An unset capture folder would put the stacking folder at the root of the file system.
const std::string& capture_folder(const std::string& path)
{
    if (path.empty())
        throw std::runtime_error("Unable to create log directory at path: \n\nStack logging will not function.\n\n"
                                 "No capture folder has been chosen.");
    return path;
}

} // namespace

uint64_t effective_sigma_clip_limit(const Stacking_Options& options)
{
    if (options.sigma_clip_memory_limit > 0)
        return options.sigma_clip_memory_limit;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return 1ULL << 30; // machine memory unknown: 1 GiB
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 2;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

Stacking_Engine_V2::Stacking_Engine_V2(wxEvtHandler* controls_panel, int width, int height, int bit_depth,
                                       int channels, const std::string& base_folder, const Stacking_Options& options)
    : controls_panel(controls_panel),
      width(width),
      height(height),
      bit_depth(bit_depth),
      channels(channels),
      sample_count(checked_sample_count(width, height, channels)),
      options(options)
{
    // Zeroed, so that a preview drawing before the first clear shows black, not old memory.
    accumulator = std::make_unique<uint32_t[]>(static_cast<size_t>(sample_count));
    last_frame = std::make_unique<uint16_t[]>(static_cast<size_t>(sample_count));
    {
        std::lock_guard lock(log_mutex);
        open_log(base_folder);
    }
    log_line(log_tag + "Instantiated", Log_Level::info);
}

Stacking_Engine_V2::Stacking_Engine_V2(wxEvtHandler* controls_panel, int width, int height, int bit_depth,
                                       int channels, const Orvantel::Main_Settings& save_settings,
                                       const Stacking_Options& options)
    : Stacking_Engine_V2(controls_panel, width, height, bit_depth, channels,
                         capture_folder(save_settings.Filename_Parameters.path), options)
{
}

Stacking_Engine_V2::~Stacking_Engine_V2()
{
    clip_counts.reset();
    clip_means.reset();
    clip_m2.reset();
    accumulator.reset();
    last_frame.reset();
    try {
        log("Stacking engine terminated");
        std::lock_guard lock(log_mutex);
        log_file.close();
        log_line(log_tag + "Destroyed", Log_Level::info);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// The stacking log (log_mutex held by the callers of the private steps)

void Stacking_Engine_V2::open_log(const std::string& base_folder)
{
    const std::string folder_text = base_folder + "/" + local_time_text("%Y-%m-%d") + "/LIVE-STACKING/";
    std::filesystem::path folder;
    try {
        folder = std::filesystem::path(folder_text);
        const auto status = std::filesystem::status(folder);
        if (status.type() == std::filesystem::file_type::not_found ||
            status.type() == std::filesystem::file_type::none)
            std::filesystem::create_directories(folder);
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::runtime_error("Unable to create log directory at path: " + base_folder +
                                 "\n\nStack logging will not function.\n\n" + error.what());
    }
    const std::string text = folder.string();
    log_file.open(text + "stacking.log", std::ios::out | std::ios::app);
    if (!log_file.is_open())
        log_line(log_tag + "Unable to open log: " + std::error_code(errno, std::generic_category()).message(),
                 Log_Level::error);
    else
        write_log_line("Stacking engine initialised");
    output_folder = text;
}

// A later retry opens the log in the folder chosen at construction, so the stack's files
// and its log stay together (and no second dated folder is nested below the first).
void Stacking_Engine_V2::reopen_log()
{
    try {
        std::filesystem::create_directories(std::filesystem::path(output_folder));
        log_file.clear();
        log_file.open(output_folder + "stacking.log", std::ios::out | std::ios::app);
    } catch (const std::exception&) {
        log_line(log_tag + "Unable to open stacking log", Log_Level::error);
    }
}

void Stacking_Engine_V2::write_log_line(const std::string& message)
{
    log_file << local_time_text("%Y-%m-%dT%H:%M:%S") << ' ' << message << '\n';
    log_file.flush();
}

void Stacking_Engine_V2::log(const std::string& message)
{
    std::lock_guard lock(log_mutex);
    if (!log_file.is_open())
        reopen_log();
    if (!log_file.is_open())
        return;
    write_log_line(message);
}

std::string Stacking_Engine_V2::get_output_folder() const
{
    std::lock_guard lock(log_mutex);
    return output_folder;
}

// ---------------------------------------------------------------------------------------------
// Callbacks and events

void Stacking_Engine_V2::set_status_callback(Status_Callback callback)
{
    std::lock_guard lock(callback_mutex);
    status_callback = std::move(callback);
}

void Stacking_Engine_V2::set_update_callback(Update_Callback callback)
{
    std::lock_guard lock(callback_mutex);
    frame_callback = std::move(callback);
}

void Stacking_Engine_V2::notify_update()
{
    std::lock_guard lock(callback_mutex);
    if (frame_callback)
        frame_callback();
}

void Stacking_Engine_V2::show_status(const std::string& text)
{
    std::lock_guard lock(callback_mutex);
    if (status_callback)
        status_callback(text);
}

void Stacking_Engine_V2::call_update()
{
    std::lock_guard lock(callback_mutex);
    frame_callback(); // empty: std::bad_function_call to the caller
}

void Stacking_Engine_V2::post_panel_event(Orvantel::Ids::Qz_Event_Id event_id)
{
    if (controls_panel != nullptr)
        controls_panel->QueueEvent(new Orv_QZ_Event(EVT_ORV_QZ, event_id));
}

// ---------------------------------------------------------------------------------------------
// Settings and control

Ransac_Parameters Stacking_Engine_V2::get_ransac() const
{
    // Clamped here, where registration reads it, whatever was stored.
    const double confidence = ransac_confidence.load();
    return Ransac_Parameters{ransac_threshold.load(), ransac_refinement_iterations.load(),
                             std::isnan(confidence) ? min_confidence
                                                    : std::clamp(confidence, min_confidence, max_confidence)};
}

void Stacking_Engine_V2::set_ransac(int threshold, int refinement_iterations, double confidence)
{
    const double applied = std::isnan(confidence) ? min_confidence
                                                  : std::clamp(confidence, min_confidence, max_confidence);
    ransac_threshold = threshold;
    ransac_refinement_iterations = refinement_iterations;
    ransac_confidence = applied;
    log("RANSAC: Threshold = " + std::to_string(threshold) + " Refinement: " + std::to_string(refinement_iterations) +
        " Confidence: " + std::to_string(std::lround(applied * 100.0)) + "%");
}

void Stacking_Engine_V2::set_stack_mode(int new_algorithm, int new_stack_mode, int new_replace_outliers,
                                        double new_sigma_factor)
{
    // New arrays are made before the lock is taken (a frame in progress is not held up by the
    // allocation), swapped in under it, and the old ones freed after it.
    std::unique_ptr<double[]> means;
    std::unique_ptr<double[]> m2;
    std::unique_ptr<uint32_t[]> counts;
    if (new_stack_mode == stack_sigma_clipping) {
        const uint64_t needed = static_cast<uint64_t>(sample_count) * sigma_bytes_per_sample;
        const uint64_t limit = effective_sigma_clip_limit(options);
        if (needed > limit) {
            const std::string text = "Sigma clipping needs " + megabytes(needed) + " MB of memory for frames of " +
                                     std::to_string(width) + " x " + std::to_string(height) + " x " +
                                     std::to_string(channels) + " samples, more than the limit of " +
                                     megabytes(limit) +
                                     " MB. Use simple sum, or a smaller frame (region of interest or binning).";
            log_line(log_tag + text, Log_Level::error);
            log(text);
            throw std::runtime_error(text);
        }
        means = std::make_unique<double[]>(static_cast<size_t>(sample_count));
        m2 = std::make_unique<double[]>(static_cast<size_t>(sample_count));
        counts = std::make_unique<uint32_t[]>(static_cast<size_t>(sample_count));
    }
    {
        std::lock_guard lock(engine_mutex);
        algorithm = new_algorithm;
        stack_mode = new_stack_mode;
        replace_outliers = new_replace_outliers;
        sigma_factor = new_sigma_factor;
        std::swap(clip_means, means);
        std::swap(clip_m2, m2);
        std::swap(clip_counts, counts);
    }
    log_line(log_tag + (new_stack_mode == stack_sigma_clipping ? "Stack mode is sigma clipping"
                                                                : "Stack mode is simple sum"),
             Log_Level::info);
}

void Stacking_Engine_V2::set_active(bool active)
{
    notify_panel = true;
    if (active) {
        log("Starting Live Stacking");
    } else {
        log("Stopped Live Stacking");
        post_panel_event(Orvantel::Ids::qz_stacking_stopped);
    }
}

void Stacking_Engine_V2::log_capture_run(bool started)
{
    log(started ? "Zivizuv Run Started" : "Zivizuv Run Stopped");
}

void Stacking_Engine_V2::clear_stack()
{
    stack_busy = true;
    std::lock_guard lock(engine_mutex);
    wait_for_preview_reader();
    try {
        frame_count = 0;
        rejected_count = 0;
        std::fill_n(accumulator.get(), sample_count, 0u);
        if (stack_mode == stack_sigma_clipping && sample_count > 0 && clip_means)
            reset_clipping();
        notify_panel = true;
        call_update();
    } catch (...) {
        // Nobody was told of a new image, so nobody would give the stack back.
        stack_busy = false;
        throw;
    }
    show_status("Stack cleared");
    log("Stack cleared");
}

void Stacking_Engine_V2::remove_frame()
{
    stack_busy = true;
    std::lock_guard lock(engine_mutex);
    wait_for_preview_reader();
    try {
        if (frame_count != 0) {
            // Saturating: in sigma-clipping mode the stack holds means, not sums, and two removals
            // in a row subtract the same frame twice; neither may wrap to a bright sample.
            uint32_t* stack = accumulator.get();
            const uint16_t* last = last_frame.get();
            for (int i = 0; i < sample_count; ++i)
                stack[i] = stack[i] > last[i] ? stack[i] - last[i] : 0u;
            --frame_count;
        } else {
            std::fill_n(accumulator.get(), sample_count, 0u);
        }
        notify_panel = true;
        call_update();
    } catch (...) {
        stack_busy = false;
        throw;
    }
    const std::string text = "Removed frame: " + std::to_string(frame_count + 1) + " from the stack";
    show_status(text);
    log(text);
}

bool Stacking_Engine_V2::try_lock_stack()
{
    return stack_busy.exchange(true);
}

uint32_t* Stacking_Engine_V2::lock_stack()
{
    // Taking the engine's lock waits out a change under way; the reading mark keeps the
    // writers off until the preview is done (clear and removal do not wait for the busy flag).
    std::lock_guard lock(engine_mutex);
    stack_busy = true;
    preview_reading = true;
    return accumulator.get();
}

void Stacking_Engine_V2::unlock_stack()
{
    preview_reading = false;
    stack_busy = false;
}

// Called with engine_mutex held, before the stack is written. A draw takes milliseconds; a
// preview that never gives the stack back does not hang the stacker.
void Stacking_Engine_V2::wait_for_preview_reader()
{
    const auto start = std::chrono::steady_clock::now();
    while (preview_reading) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(5)) {
            log_line(log_tag + "The preview did not give the stack back within 5 s", Log_Level::error);
            preview_reading = false;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

std::string Stacking_Engine_V2::format_fixed(double value, int decimals)
{
    char text[512]; // room for any double in fixed notation
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 20), value);
    return text;
}

// ---------------------------------------------------------------------------------------------
// Frames

void Stacking_Engine_V2::add_frame_8bit(const uint8_t* frame)
{
    add_frame(frame);
}

void Stacking_Engine_V2::add_frame_16bit(const uint16_t* frame)
{
    add_frame(frame);
}

template <class Sample>
void Stacking_Engine_V2::add_frame(const Sample* frame)
{
    const auto start = std::chrono::steady_clock::now();
    while (stack_busy.exchange(true)) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(5)) {
            // The flag belongs to whoever holds the stack; this frame leaves it alone.
            const std::string text = "Rejected image " + std::to_string(frame_count.load()) + " ( Timeout )";
            show_status(text);
            log(text);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::lock_guard lock(engine_mutex);
    wait_for_preview_reader(); // a redraw may have taken the stack since the flag was free
    try {
        const int current_algorithm = algorithm;
        if (frame_count == 0)
            log("Live Stacking active using Algorithm: " + std::to_string(current_algorithm) + " ( " +
                algorithm_name(current_algorithm) + " )");
        switch (current_algorithm) {
        case algorithm_triangle_matching: stack_with_triangle_matching(frame); break;
        case algorithm_optical_flow: stack_with_optical_flow(frame); break;
        case algorithm_none: stack_without_registration(frame); break;
        default: throw std::runtime_error("Stacking algorithm not implemented");
        }
        if (notify_panel.exchange(false))
            post_panel_event(Orvantel::Ids::qz_stacking_frame_processed);
        call_update();
    } catch (...) {
        // No update reaches the preview, so it would never give the stack back: every later
        // frame would wait out its 5 s and be dropped.
        stack_busy = false;
        throw;
    }
}

template <class Sample>
void Stacking_Engine_V2::accumulate(const Sample* frame)
{
    if (stack_mode == stack_sigma_clipping && clip_means) {
        accumulate_sigma_clipped(frame, replace_outliers == 1);
        return;
    }
    add_and_keep(accumulator.get(), last_frame.get(), frame, sample_count);
}

void Stacking_Engine_V2::reset_clipping()
{
    std::fill_n(clip_means.get(), sample_count, 0.0);
    std::fill_n(clip_m2.get(), sample_count, 0.0);
    std::fill_n(clip_counts.get(), sample_count, 0u);
}

template <class Sample>
void Stacking_Engine_V2::accumulate_sigma_clipped(const Sample* frame, bool replace)
{
    const double k = sigma_factor;
    double* means = clip_means.get();
    double* m2 = clip_m2.get();
    uint32_t* counts = clip_counts.get();
    uint32_t* stack = accumulator.get();
    uint16_t* last = last_frame.get();
    for (int i = 0; i < sample_count; ++i) {
        const double x = frame[i];
        last[i] = frame[i]; // the sample as it came, in every case
        if ((counts[i] & clip_checked) == 0) {
            // Warming up: keep the sample; the stack shows the plain mean so far.
            Warm_Up_Samples samples = load_warm_up(means[i], m2[i]);
            const uint32_t n = counts[i] + 1;
            samples.value[n - 1] = static_cast<uint16_t>(frame[i]);
            if (n < clip_warm_up) {
                store_warm_up(samples, means[i], m2[i]);
                counts[i] = n;
                double sum = 0;
                for (uint32_t j = 0; j < n; ++j)
                    sum += samples.value[j];
                stack[i] = static_cast<uint32_t>(std::lround(sum / n + mean_guard));
                continue;
            }
            uint32_t count = 0;
            finish_warm_up<Sample>(samples, k, replace, count, means[i], m2[i]);
            counts[i] = count | clip_checked;
            stack[i] = static_cast<uint32_t>(std::lround(means[i] + mean_guard));
            continue;
        }
        double m = means[i];
        double s = m2[i];
        uint32_t n = counts[i] & ~clip_checked;
        // The spread a new sample has about a mean of n samples: the deviation times
        // sqrt(1 + 1/n), so that a good sample is not refused for the mean's own error.
        const double sd = std::sqrt(s / static_cast<double>(n - 1) * (1.0 + 1.0 / n));
        const bool accepted = k * sd >= std::abs(x - m); // a NaN deviation counts as outside
        if (accepted || replace) {
            const double v = accepted ? x : static_cast<double>(static_cast<Sample>(static_cast<long long>(m + mean_guard)));
            const uint32_t n1 = n + 1;
            const double m1 = m + (v - m) / n1;
            s = s + (v - m1) * (v - m);
            m = m1;
            n = n1;
        }
        means[i] = m;
        m2[i] = s;
        counts[i] = n | clip_checked;
        stack[i] = n > 0 ? static_cast<uint32_t>(std::lround(m + mean_guard)) : 0u;
    }
}

template <class Sample>
void Stacking_Engine_V2::stack_without_registration(const Sample* frame)
{
    accumulate(frame);
    ++frame_count;
    const std::string number = std::to_string(frame_count.load());
    show_status("Stacking Image " + number + " ( No Registration )");
    log("Added frame: " + number + " to the stack");
}

template <class Sample>
bool Stacking_Engine_V2::set_reference_frame(const Sample* frame)
{
    const std::string number = std::to_string(frame_count + 1);
    show_status("Stacking image " + number + " ( Reference )");
    reference_stars = star_detector.detect_stars(frame, max_stars, static_cast<unsigned>(width),
                                                 static_cast<unsigned>(height), channels);
    if (reference_stars.size() < min_stars) {
        save_rejected_frame(frame);
        show_status("Rejected Image " + number + " not enough stars");
        log(">>> Rejected Image " + number + " not enough stars");
        ++rejected_count;
        return false;
    }
    reference_triangles = build_candidate_triangles(reference_stars, max_triangles);
    if (stack_mode == stack_sigma_clipping && clip_means) {
        // The reference is the first sample of fresh statistics (else a stack of n frames
        // would show the clipped mean of n - 1).
        reset_clipping();
        accumulate_sigma_clipped(frame, replace_outliers == 1);
    } else {
        set_and_keep(accumulator.get(), last_frame.get(), frame, sample_count); // removing it then empties the stack
    }
    show_status("Stacked image " + number + " ( Reference )");
    log(">>> Stacked image " + number + " (Reference )");
    ++frame_count;
    return true;
}

template <class Sample>
Sample* Stacking_Engine_V2::zeroed_registration_buffer()
{
    const size_t bytes = static_cast<size_t>(sample_count) * sizeof(Sample);
    if (registered_buffer.size() != bytes)
        registered_buffer.assign(bytes, 0);
    else
        std::fill(registered_buffer.begin(), registered_buffer.end(), static_cast<unsigned char>(0));
    return reinterpret_cast<Sample*>(registered_buffer.data());
}

template <class Sample>
void Stacking_Engine_V2::report_registration(const Sample* registered, bool ok, int number,
                                             const Frame_Transform& transform, const std::string& reason)
{
    const std::string n = std::to_string(number);
    if (ok) {
        accumulate(registered);
        ++frame_count;
        show_status("Image " + n + " stacked ( X=" + format_fixed(transform.x, 2) + " Y=" +
                    format_fixed(transform.y, 2) + " R=" + format_fixed(transform.rotation, 2) +
                    " degrees ) - rejected = " + std::to_string(rejected_count.load()));
        log(">>> Stacked image " + n + " ( X=" + detail::six_decimals(transform.x) + " Y=" +
            detail::six_decimals(transform.y) + " Rotation: " + detail::six_decimals(transform.rotation) +
            " degrees )");
    } else {
        // A frame that could not be registered is not part of the stack: only the rejected
        // count grows, so the stack's frame count (and a later removal) stays right.
        show_status("Failed to stack image: " + n + " ( " + reason + " )");
        log(">>> Failed image " + n + " ( " + reason + " )");
        ++rejected_count;
    }
}

template <class Sample>
void Stacking_Engine_V2::stack_with_optical_flow(const Sample* frame)
{
    const int number = frame_count + 1;
    if (frame_count == 0) {
        set_reference_frame(frame);
        reference_image = cv::Mat(height, width, detail::frame_type<Sample>(channels), const_cast<Sample*>(frame)).clone();
        return;
    }
    const std::vector<Star> stars = star_detector.detect_stars(frame, max_stars, static_cast<unsigned>(width),
                                                               static_cast<unsigned>(height), channels);
    if (stars.size() < min_stars) {
        show_status("Rejected Image " + std::to_string(number) + " not enough stars");
        log(">>> Rejected Image " + std::to_string(number) + " not enough stars");
        ++rejected_count;
        return;
    }
    Sample* registered = zeroed_registration_buffer<Sample>();
    std::string reason;
    Frame_Transform transform;
    const bool ok = track_optical_flow(*this, frame, registered, reference_stars, reason, channels, &transform,
                                       static_cast<double>(max_movement));
    report_registration(registered, ok, number, transform, reason);
}

template <class Sample>
void Stacking_Engine_V2::stack_with_triangle_matching(const Sample* frame)
{
    const int number = frame_count + 1;
    if (frame_count == 0) {
        set_reference_frame(frame);
        return;
    }
    const std::string n = std::to_string(number);
    show_status("Stacking image " + n + " Triangle Method");
    const std::vector<Star> stars = star_detector.detect_stars(frame, max_stars, static_cast<unsigned>(width),
                                                               static_cast<unsigned>(height), channels);
    if (stars.size() < min_stars) {
        save_rejected_frame(frame);
        show_status("Rejected Image " + n + " not enough stars");
        log(">>> Rejected Image " + n + " not enough stars");
        ++rejected_count;
        return;
    }
    const std::vector<Star_Triangle> triangles = build_candidate_triangles(stars, max_triangles);
    const std::vector<Triangle_Match> matches = match_triangles(reference_triangles, triangles,
                                                                max_descriptor_distance);
    std::cerr << "Number of triangle matches: " << matches.size() << std::endl;

    Sample* registered = zeroed_registration_buffer<Sample>();
    std::string reason;
    Frame_Transform transform;
    const bool ok =
        match_invariant_triangles(*this, frame, registered, matches, stars, reference_stars, reason, &transform);
    if (!ok)
        save_rejected_frame(frame);
    report_registration(registered, ok, number, transform, reason);
}

// Rejected frames are numbered on their own, never reusing a number whose file exists, so
// no rejected frame replaces another (the stack's image numbers repeat after a rejection).
int Stacking_Engine_V2::next_rejected_number()
{
    const std::string folder = get_output_folder() + "/REJECTED/";
    int number = rejected_file_number + 1;
    std::error_code error;
    while (std::filesystem::exists(folder + "rejected-" + Stacking_Engine_Save::frame_number_text(number) + ".fits",
                                   error))
        ++number;
    rejected_file_number = number;
    return number;
}

template <class Sample>
void Stacking_Engine_V2::save_rejected_frame(const Sample* frame)
{
    try {
        Stacking_Engine_Save saver(width, height, bit_depth, channels);
        if constexpr (sizeof(Sample) == 1)
            saver.save_fits_8bit(frame, "rejected", get_output_folder(), "REJECTED", next_rejected_number());
        else
            saver.save_fits_16bit(frame, "rejected", get_output_folder(), "REJECTED", next_rejected_number());
    } catch (const std::exception& error) {
        log_line(log_tag + "Error saving FITS: " + error.what(), Log_Level::error);
    }
}

void Stacking_Engine_V2::save_stack_32bit(const std::string& folder, const Header_Keywords& keywords)
{
    // Under the engine's lock: a clear or removal from the GUI thread must not change the
    // stack halfway through the file.
    std::lock_guard lock(engine_mutex);
    try {
        Stacking_Engine_Save saver(width, height, 32, channels);
        saver.save_fits_32bit(accumulator.get(), "STACKED", folder, "STACKED-32Bit", 0, keywords, frame_count.load());
    } catch (const std::exception& error) {
        log_line(log_tag + "Error saving FITS: " + error.what(), Log_Level::error);
    }
}

} // namespace Live_Stacking
