#pragma once
// Dark subtraction and flat-field correction of live frames, and the averaging of a run of
// frames into a new master. One engine per stream geometry; owned by the capture engine.
//
// Threads: the capture thread (frames it saves) and the preview thread (display-only modes)
// both apply; accumulation and averaging run on the capture thread only. Every apply call
// counts itself in `busy` before it looks at `stop`, so the thread that releases the engine
// (request_stop, then wait until is_busy is false) never frees it under a running call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Orvantel {

struct Capture_State;

class Calibration_Engine {
public:
    Calibration_Engine(Capture_State* state, uint16_t width, uint16_t height, uint16_t channels, int32_t bit_depth);
    ~Calibration_Engine();
    Calibration_Engine(const Calibration_Engine&) = delete;
    Calibration_Engine& operator=(const Calibration_Engine&) = delete;

    // Width x height x channels values each; the engine owns them from now on.
    void set_flat_factors(std::unique_ptr<double[]> factors);
    void set_dark_frame(std::unique_ptr<int32_t[]> dark);
    bool has_flat() const { return flat_factors != nullptr; }
    bool has_dark() const { return dark_values != nullptr; }

    void swap_red_blue(bool rgb_order);
    // Runs `change` (new arrays, a channel swap) while no apply call is inside the engine, so
    // no running call reads an array being replaced; calls that arrive meanwhile wait for it.
    // GUI thread; it waits for the calls already running.
    void while_idle(const std::function<void()>& change);
    bool is_rgb_order() const { return rgb_order; }

    // A new average begins: nothing accumulated, and a failure of an earlier one forgotten.
    // Capture thread, at the start of each master run.
    void begin_accumulation();
    void accumulate_8(const uint8_t* frame);
    void accumulate_16(const uint16_t* frame);
    // An accumulation was given no frame: its average is refused until the next one begins.
    bool accumulation_failed() const { return failed.load(); }
    // Null after a failed accumulation or when nothing was accumulated since the last average.
    // The average covers the samples actually accumulated: average_channels() tells whether
    // those were raw one-sample frames (1) or frames of the engine's channel count.
    const uint8_t* average_8();
    const uint16_t* average_16();
    uint16_t average_channels() const { return last_average_channels; }
    uint32_t accumulated_frames() const { return frame_count; }

    // In place; no_copy 0 also writes the results into the calibrated copy.
    void apply_flat_8(uint8_t* buffer, int no_copy);
    void apply_flat_16(uint16_t* buffer, int no_copy);
    void apply_flat_32(uint32_t* buffer, int no_copy);
    void subtract_dark_8(uint8_t* buffer, int no_copy);
    void subtract_dark_16(uint16_t* buffer, int no_copy);
    void subtract_dark_32(uint32_t* buffer, int no_copy);
    void calibrate_8(uint8_t* buffer, int no_copy);
    void calibrate_16(uint16_t* buffer, int no_copy);
    void calibrate_32(uint32_t* buffer, int no_copy);

    // A raw one-sample-per-pixel frame in an engine of any channel count: the first
    // width x height dark values and flat factors apply (the layout of a master averaged from
    // raw frames). mode 7 flat, 8 dark, 9 dark then flat; no calibrated copy.
    void calibrate_raw_8(uint8_t* buffer, int mode);
    void calibrate_raw_16(uint16_t* buffer, int mode);

    const uint8_t* get_calibrated_copy_8() const { return copy_8.empty() ? nullptr : copy_8.data(); }
    const uint16_t* get_calibrated_copy_16() const { return copy_16.empty() ? nullptr : copy_16.data(); }

    void request_stop() { stop = true; }
    bool is_busy() const { return busy.load() > 0; }

    uint16_t get_width() const { return width; }
    uint16_t get_height() const { return height; }
    uint16_t get_channels() const { return channels; }
    int32_t get_bit_depth() const { return bit_depth; }

private:
    template <typename T> void apply(T* buffer, int no_copy, bool dark, bool flat, bool raw = false);
    template <typename T> void accumulate(const T* frame);

    Capture_State* state;
    bool rgb_order = true;
    uint16_t width, height, channels;
    int32_t bit_depth;
    uint32_t frame_count = 0;
    size_t accumulated_samples = 0;          // samples per frame of the current accumulation
    uint16_t last_average_channels = 0;
    std::atomic<int> busy{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> hold{false};
    std::atomic<bool> failed{false};
    std::vector<uint8_t> copy_8;
    std::vector<uint8_t> average8;
    std::vector<uint16_t> average16;
    std::vector<uint16_t> copy_16;
    std::vector<uint32_t> accumulator;
    std::unique_ptr<double[]> flat_factors;
    std::unique_ptr<int32_t[]> dark_values;
};

} // namespace Orvantel
