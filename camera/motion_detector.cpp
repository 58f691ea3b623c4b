#include "camera/motion_detector.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/motion_settings.h"

#include <cstring>
#include <iterator>

namespace Orvantel {

namespace {

void to_grey(const uint8_t* rgb, uint8_t* grey, size_t pixels)
{
    for (size_t p = 0; p < pixels; ++p, rgb += 3)
        grey[p] = uint8_t(0.21 * rgb[0] + 0.72 * rgb[1] + 0.07 * rgb[2]);
}

} // namespace

Motion_Detector::Motion_Detector(int w, int h, Capture_State* s, wxEvtHandler* target)
    : state(s), frame_w(w), frame_h(h), dialog_target(target)
{
}

Motion_Detector::~Motion_Detector()
{
    log_line("[MOTION] Memory Deallocated", Log_Level::destroyed);
}

int Motion_Detector::level_threshold(int level)
{
    // Levels 1 to 4 each have a threshold of their own; any other level has the lowest.
    constexpr int thresholds[] = {30, 35, 40, 60};
    return level >= 1 && level <= int(std::size(thresholds)) ? thresholds[level - 1] : 25;
}

void Motion_Detector::downscale_frame(const uint8_t* frame, int ch)
{
    const size_t bytes_per_pixel = ch == 3 ? 3 : 1;
    if (scaled.size() < size_t(scaled_width) * scaled_height * bytes_per_pixel)
        scaled.assign(size_t(scaled_width) * scaled_height * bytes_per_pixel, 0);
    const double row_step = double(scaled_height) / frame_h;
    const double col_step = double(scaled_width) / frame_w;
    for (int i = 0; i < scaled_height; ++i) {
        int src_row = int(i / row_step);
        src_row = src_row >= frame_h ? frame_h - 1 : src_row;
        const uint8_t* row = frame + size_t(src_row) * frame_w * bytes_per_pixel;
        uint8_t* out = scaled.data() + size_t(i) * scaled_width * bytes_per_pixel;
        for (int j = 0; j < scaled_width; ++j) {
            int src_col = int(j / col_step);
            src_col = src_col >= frame_w ? frame_w - 1 : src_col;
            const uint8_t* p = row + size_t(src_col) * bytes_per_pixel;
            for (size_t c = 0; c < bytes_per_pixel; ++c)
                out[size_t(j) * bytes_per_pixel + c] = p[c];
        }
    }
}

void Motion_Detector::prepare_frame(const uint8_t* frame, int ch)
{
    channels = ch;
    const Motion_Settings* settings = state ? state->motion_settings.load() : nullptr;
    const bool full = !settings || settings->frame_mode.load() == 0 || (frame_w <= 640 && frame_h <= 640);
    if (full) {
        cmp_w = frame_w;
        cmp_h = frame_h;
        if (ch == 1) {
            grey = frame;
            return;
        }
        const size_t n = size_t(frame_w) * frame_h;
        if (grey_buffer.size() < n)
            grey_buffer.assign(n, 0);
        to_grey(frame, grey_buffer.data(), n);
        grey = grey_buffer.data();
        return;
    }
    downscale_frame(frame, ch);
    cmp_w = scaled_width;
    cmp_h = scaled_height;
    if (ch == 3) {
        const size_t n = size_t(cmp_w) * cmp_h;
        if (grey_buffer.size() < n)
            grey_buffer.assign(n, 0);
        to_grey(scaled.data(), grey_buffer.data(), n);
        grey = grey_buffer.data();
    } else {
        grey = scaled.data();
    }
}

bool Motion_Detector::detect()
{
    if (!grey)
        return false;
    const Motion_Settings* settings = state ? state->motion_settings.load() : nullptr;
    const int threshold = settings ? settings->pixel_threshold.load() : 0;
    const int holdover = settings ? settings->holdover_frames.load() : 1;
    const bool dynamic = !settings || settings->reference_mode.load() == 0;
    const int t = level_threshold(settings ? settings->level.load() : 0);
    const bool test = settings && settings->test_mode.load();

    const size_t n = size_t(cmp_w) * cmp_h;
    if (reference.size() != n) {
        reference.assign(grey, grey + n);
    }
    int changed = 0;
    const uint8_t* ref = reference.data();
    for (size_t i = 0; i < n; ++i)
        changed += (int(grey[i]) - int(ref[i])) > t;
    count = changed;
    if (dynamic)
        std::memcpy(reference.data(), grey, n);

    if (changed > threshold) {
        latch = true;
        if (test && dialog_target)
            Orv_SendEvent_int_quiet(dialog_target, changed, Ids::msg_motion_count);
        log_line("[MOTION] Detected: " + std::to_string(changed), Log_Level::info);
        return true;
    }
    if (!latch || holdover < 2)
        return false;
    if (++holdover_counter >= holdover) {
        latch = false;
        holdover_counter = 0;
        return false;
    }
    return true;
}

} // namespace Orvantel
