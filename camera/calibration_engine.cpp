#include "camera/calibration_engine.h"

#include "app/capture_state.h"
#include "app/log.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

namespace Orvantel {

namespace {

// Counts a running apply call for the lifetime of the scope.
struct Busy_Scope {
    std::atomic<int>& counter;
    explicit Busy_Scope(std::atomic<int>& c) : counter(c) { ++counter; }
    ~Busy_Scope() { --counter; }
};

} // namespace

Calibration_Engine::Calibration_Engine(Capture_State* s, uint16_t w, uint16_t h, uint16_t ch, int32_t depth)
    : state(s), width(w), height(h), channels(ch), bit_depth(depth),
      accumulator(size_t(w) * h * ch, 0u)
{
    log_line("[CALIBRATION] Constructed Engine", Log_Level::constructed);
}

Calibration_Engine::~Calibration_Engine()
{
    log_line("[CALIBRATION] Destroyed Engine", Log_Level::destroyed);
}

void Calibration_Engine::set_flat_factors(std::unique_ptr<double[]> factors) { flat_factors = std::move(factors); }
void Calibration_Engine::set_dark_frame(std::unique_ptr<int32_t[]> dark) { dark_values = std::move(dark); }

void Calibration_Engine::swap_red_blue(bool order)
{
    if (channels != 3)
        return;
    const size_t pixels = size_t(width) * height;
    for (size_t p = 0; p < pixels; ++p) {
        if (dark_values)
            std::swap(dark_values[p * 3], dark_values[p * 3 + 2]);
        if (flat_factors)
            std::swap(flat_factors[p * 3], flat_factors[p * 3 + 2]);
    }
    rgb_order = order;
}

void Calibration_Engine::while_idle(const std::function<void()>& change)
{
    // An apply call counts itself in busy before it looks at hold: once hold is raised and busy
    // seen at zero, later calls wait at the door until the change is done. (The stop flag would
    // not do: it also cuts a running call short, leaving half a frame calibrated.)
    hold = true;
    while (busy.load() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    change();
    hold = false;
}

void Calibration_Engine::begin_accumulation()
{
    std::fill(accumulator.begin(), accumulator.end(), 0u);
    frame_count = 0;
    accumulated_samples = 0;
    failed = false;
}

template <typename T>
void Calibration_Engine::accumulate(const T* frame)
{
    if (!frame) {
        failed = true;
        log_line("[CALIBRATION] Buffer is null, average calibration frame will not be saved", Log_Level::error);
        return;
    }
    // In "RAW Output / Display RGB" with the preview debayering, the frames that arrive are
    // raw one-sample-per-pixel frames even in a colour engine; so are the saved frames of a
    // Bayer stream in every output mode but RGB (the engine debayers only what it shows).
    const bool raw = state && ((state->debayer_output.load() == 1 && state->raw_preview.load()) ||
                               (state->debayer_enabled.load() && state->debayer_output.load() != 2));
    const size_t samples = raw ? size_t(width) * height : size_t(width) * height * channels;
    if (frame_count == 0)
        accumulated_samples = samples;
    else if (samples != accumulated_samples) {
        // The frame layout changed in the middle of an accumulation: the sums no longer
        // describe one geometry, so start the average again from this frame.
        std::fill(accumulator.begin(), accumulator.end(), 0u);
        frame_count = 0;
        accumulated_samples = samples;
    }
    uint32_t* sum = accumulator.data();
    for (size_t i = 0; i < samples; ++i)
        sum[i] += frame[i];
    ++frame_count;
}

void Calibration_Engine::accumulate_8(const uint8_t* frame) { accumulate(frame); }
void Calibration_Engine::accumulate_16(const uint16_t* frame) { accumulate(frame); }

const uint8_t* Calibration_Engine::average_8()
{
    if (failed || frame_count == 0)
        return nullptr;
    average8.assign(accumulated_samples, 0);
    for (size_t i = 0; i < accumulated_samples; ++i)
        average8[i] = uint8_t(accumulator[i] / frame_count);
    last_average_channels = accumulated_samples == size_t(width) * height ? 1 : channels;
    std::fill(accumulator.begin(), accumulator.end(), 0u);
    frame_count = 0;
    return average8.data();
}

const uint16_t* Calibration_Engine::average_16()
{
    if (failed || frame_count == 0)
        return nullptr;
    average16.assign(accumulated_samples, 0);
    for (size_t i = 0; i < accumulated_samples; ++i)
        average16[i] = uint16_t(accumulator[i] / frame_count);
    last_average_channels = accumulated_samples == size_t(width) * height ? 1 : channels;
    std::fill(accumulator.begin(), accumulator.end(), 0u);
    frame_count = 0;
    return average16.data();
}

namespace {

// One pass over the frame with the operation fixed at compile time; the stop flag is looked
// at after every pixel.
template <typename T, bool Dark, bool Flat, bool Copy, typename C>
void calibrate_pass(T* buffer, size_t pixels, size_t per_pixel, const int32_t* dv, const double* ff, int64_t top,
                    const std::atomic<bool>& stop, C* copy)
{
    constexpr double int_max = double(std::numeric_limits<int32_t>::max());
    constexpr double int_min = double(std::numeric_limits<int32_t>::min());
    for (size_t p = 0; p < pixels; ++p) {
        for (size_t c = 0; c < per_pixel; ++c) {
            const size_t i = p * per_pixel + c;
            int64_t v = buffer[i];
            if constexpr (Dark) {
                v = int64_t(int32_t(v) - dv[i]);
                v = v < 0 ? 0 : (v > top ? top : v);
            }
            if constexpr (Flat) {
                const double product = double(v) * ff[i];
                // Not finite, or beyond int32 (a flat sample of 0 gives an infinite factor): 0.
                if (!(product <= int_max && product >= int_min))
                    v = 0;
                else
                    v = int64_t(int32_t(product));
                v = v < 0 ? 0 : (v > top ? top : v);
            }
            buffer[i] = T(v);
            if constexpr (Copy)
                copy[i] = C(v);
        }
        if (stop.load(std::memory_order_relaxed))
            break;
    }
}

template <typename T, bool Dark, bool Flat, typename C>
void calibrate_with_copy(T* buffer, size_t pixels, size_t per_pixel, const int32_t* dv, const double* ff,
                         int64_t top, const std::atomic<bool>& stop, C* copy)
{
    if (copy)
        calibrate_pass<T, Dark, Flat, true>(buffer, pixels, per_pixel, dv, ff, top, stop, copy);
    else
        calibrate_pass<T, Dark, Flat, false>(buffer, pixels, per_pixel, dv, ff, top, stop, copy);
}

} // namespace

template <typename T>
void Calibration_Engine::apply(T* buffer, int no_copy, bool dark, bool flat, bool raw)
{
    Busy_Scope scope(busy);
    while (hold.load()) {
        --busy;
        while (hold.load())
            std::this_thread::yield();
        ++busy;
    }
    if (stop || !buffer)
        return;
    // Dark frames of neither 1 nor 3 channels are left alone; flats treat them as 3 per pixel.
    if (dark && (!dark_values || (!raw && channels != 1 && channels != 3)))
        dark = false;
    if (flat && !flat_factors)
        flat = false;
    if (!dark && !flat && no_copy != 0)
        return;
    const int64_t top = bit_depth == 16 ? 65535 : 255;
    const size_t pixels = size_t(width) * height;
    const size_t per_pixel = raw || channels == 1 ? 1 : 3;
    const size_t samples = pixels * per_pixel;
    if (raw)
        no_copy = 1;
    const int32_t* dv = dark_values.get();
    const double* ff = flat_factors.get();
    auto run = [&](auto* copy) {
        using C = std::remove_pointer_t<decltype(copy)>;
        if (dark && flat)
            calibrate_with_copy<T, true, true, C>(buffer, pixels, per_pixel, dv, ff, top, stop, copy);
        else if (dark)
            calibrate_with_copy<T, true, false, C>(buffer, pixels, per_pixel, dv, ff, top, stop, copy);
        else if (flat)
            calibrate_with_copy<T, false, true, C>(buffer, pixels, per_pixel, dv, ff, top, stop, copy);
        else
            calibrate_with_copy<T, false, false, C>(buffer, pixels, per_pixel, dv, ff, top, stop, copy);
    };
    if (no_copy != 0) {
        run(static_cast<uint8_t*>(nullptr));
    } else if (bit_depth == 16) {
        if (copy_16.size() < samples)
            copy_16.assign(samples, 0);
        run(copy_16.data());
    } else {
        if (copy_8.size() < samples)
            copy_8.assign(samples, 0);
        run(copy_8.data());
    }
}

void Calibration_Engine::apply_flat_8(uint8_t* b, int n) { apply(b, n, false, true); }
void Calibration_Engine::apply_flat_16(uint16_t* b, int n) { apply(b, n, false, true); }
void Calibration_Engine::apply_flat_32(uint32_t* b, int n) { apply(b, n, false, true); }
void Calibration_Engine::subtract_dark_8(uint8_t* b, int n) { apply(b, n, true, false); }
void Calibration_Engine::subtract_dark_16(uint16_t* b, int n) { apply(b, n, true, false); }
void Calibration_Engine::subtract_dark_32(uint32_t* b, int n) { apply(b, n, true, false); }
void Calibration_Engine::calibrate_8(uint8_t* b, int n) { apply(b, n, true, true); }
void Calibration_Engine::calibrate_16(uint16_t* b, int n) { apply(b, n, true, true); }
void Calibration_Engine::calibrate_32(uint32_t* b, int n) { apply(b, n, true, true); }
void Calibration_Engine::calibrate_raw_8(uint8_t* b, int mode)
{
    if (mode >= 7 && mode <= 9)
        apply(b, 1, mode != 7, mode != 8, true);
}
void Calibration_Engine::calibrate_raw_16(uint16_t* b, int mode)
{
    if (mode >= 7 && mode <= 9)
        apply(b, 1, mode != 7, mode != 8, true);
}

} // namespace Orvantel
