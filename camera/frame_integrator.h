#pragma once
// Frame integration: N consecutive 8-bit frames summed into one 16-bit frame, offered for
// saving (16-bit) and for display (RGBA). The capture thread adds and saves; the preview
// thread builds the display image; the lock serialises them. Counters are atomics so the
// preview can show the progress without the lock.
#include "output/frame_record.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Orvantel {

struct Capture_State;

class Frame_Integrator {
public:
    Frame_Integrator(Capture_State* state, const int32_t* gamma_table, const int32_t* contrast_table,
                     const int32_t* brightness_table);
    ~Frame_Integrator();
    Frame_Integrator(const Frame_Integrator&) = delete;
    Frame_Integrator& operator=(const Frame_Integrator&) = delete;

    void set_frames_per_output(int32_t n);
    void allocate(uint16_t width, uint16_t height, uint16_t channels);
    void release();
    void reset();
    // A completed sum holds N frames (N below 1 counts as 1); sums saturate at 65535.
    void add_frame(const uint8_t* frame);
    // The same for a frame of frame_channels samples per pixel; a frame whose layout is not the
    // sum's (the greyscale switch or the colour mode changed while integrating) is left out,
    // since it holds fewer samples than the sum reads. Returns whether the frame was taken.
    bool add_frame(const uint8_t* frame, uint16_t frame_channels);
    // The record of the frame the next add_frame call brings (capture thread); a frame taken
    // into the sum adds its record to the sum's.
    void set_frame_record(const Frame_Record& record) { next_record = record; }
    // What the sum holds: its frames' exposures added, from the first frame's start to the
    // last one's end, and how many frames (capture thread).
    Frame_Record sum_record() const { return summed_record; }
    bool is_frame_ready() const { return ready.load(); }
    int32_t get_frame_count() const { return frames_summed.load(); }
    const uint16_t* get_sum_buffer();
    // Runs use(sum) with the lock held, so that release() on another thread cannot free the sum
    // while it is being saved; false (use not called) when there is no sum.
    template <typename Use>
    bool with_sum(Use&& use)
    {
        std::lock_guard guard(lock);
        if (sum_frame.empty())
            return false;
        use(static_cast<const uint16_t*>(sum_frame.data()));
        return true;
    }
    const uint8_t* build_display_image();

    int32_t get_maximum() const { return maximum.load(); }
    int32_t get_minimum() const { return minimum.load(); }

private:
    uint8_t map_sum(uint32_t s, int transform, int32_t k, double a, uint32_t mx, uint32_t mn) const;

    Capture_State* state;
    std::mutex lock;
    uint16_t width = 0, height = 0, channels = 0;
    const int32_t* gamma_table;
    const int32_t* contrast_table;
    const int32_t* brightness_table;
    std::vector<uint8_t> display_image;
    std::vector<uint16_t> sum_frame;
    int32_t sample_count = 0;
    bool layout_reported = false;
    Frame_Record next_record, summed_record;
    std::atomic<bool> ready{false};
    std::atomic<int32_t> frames_summed{0};
    std::atomic<int32_t> frames_per_output{0};
    std::atomic<int32_t> maximum{0};
    std::atomic<int32_t> minimum{65535};
};

} // namespace Orvantel
