/*
 * Sums a set number of 8-bit frames into one 16-bit buffer and turns the finished sum into an RGBA
 * picture through a chosen stretch and optional gamma, contrast and brightness tables. allocate()
 * must come first, since frames are ignored while there is no sum buffer. The add_frame() call
 * that reaches the target records the sum's extremes and raises ready; later frames are then
 * ignored until reset(), allocate() or build_display_image() starts a new sum. The lock guards the
 * buffers, while the counters can be read without it.
 */
#include "camera/frame_integrator.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"

#include <cmath>

namespace Orvantel {

Frame_Integrator::Frame_Integrator(Capture_State* s, const int32_t* g, const int32_t* c, const int32_t* b)
    : state(s), gamma_table(g), contrast_table(c), brightness_table(b)
{
    log_line("[INTEGRATION] Frame integration object created", Log_Level::constructed);
}

Frame_Integrator::~Frame_Integrator()
{
    log_line("[INTEGRATION] Frame integration object destroyed", Log_Level::destroyed);
}

void Frame_Integrator::set_frames_per_output(int32_t n)
{
    frames_per_output = n;
    frames_summed = 0;
}

void Frame_Integrator::allocate(uint16_t w, uint16_t h, uint16_t ch)
{
    std::lock_guard guard(lock);
    width = w;
    height = h;
    channels = ch;
    sample_count = int32_t(w) * h * ch;
    sum_frame.assign(size_t(sample_count), 0);
    display_image.assign(size_t(w) * h * 4, 0);
    ready = false;
    frames_summed = 0;
    log_line("[INTEGRATION] Memory allocated", Log_Level::constructed);
}

void Frame_Integrator::release()
{
    std::lock_guard guard(lock);
    // ready goes up although no sum is left, so a reader must also check the buffer, as
    // get_sum_buffer() and with_sum() do.
    ready = true;
    if (state)
        state->integration_active = false;
    sum_frame.clear();
    sum_frame.shrink_to_fit();
    display_image.clear();
    display_image.shrink_to_fit();
    log_line("[INTEGRATION] Memory deallocated", Log_Level::destroyed);
}

void Frame_Integrator::reset()
{
    std::lock_guard guard(lock);
    std::fill(sum_frame.begin(), sum_frame.end(), uint16_t(0));
    frames_summed = 0;
    ready = false;
}

void Frame_Integrator::add_frame(const uint8_t* frame)
{
    std::lock_guard guard(lock);
    if (sum_frame.empty() || ready || !frame)
        return;
    uint16_t* sum = sum_frame.data();
    for (int32_t i = 0; i < sample_count; ++i) {
        // Added in 32 bits so that the overflow shows: 65500 + 100 = 65600 is stored as 65535
        // instead of wrapping to 64.
        const uint32_t v = uint32_t(sum[i]) + frame[i];
        sum[i] = uint16_t(v > 65535u ? 65535u : v);
    }
    if (frames_summed.load() == 0)
        summed_record = next_record;
    else
        summed_record.add(next_record);
    // Cleared so that a frame added without its own set_frame_record() does not count the previous
    // exposure again.
    next_record = Frame_Record{};
    const int32_t target = frames_per_output.load() < 1 ? 1 : frames_per_output.load();
    if (++frames_summed >= target) {
        uint16_t mx = 0, mn = 65535;
        for (int32_t i = 0; i < sample_count; ++i) {
            mx = sum[i] > mx ? sum[i] : mx;
            mn = sum[i] < mn ? sum[i] : mn;
        }
        maximum = mx;
        minimum = mn;
        ready = true;
    }
}

bool Frame_Integrator::add_frame(const uint8_t* frame, uint16_t frame_channels)
{
    {
        // This lock must be released before the other overload is called: it takes the same
        // std::mutex, which is not recursive.
        std::lock_guard guard(lock);
        if (frame_channels != channels) {
            if (!layout_reported && !sum_frame.empty())
                log_line("[INTEGRATION] The frame layout differs from the integrated frame, frame left out",
                         Log_Level::warning);
            layout_reported = true;
            return false;
        }
        layout_reported = false;
    }
    add_frame(frame);
    return true;
}

const uint16_t* Frame_Integrator::get_sum_buffer()
{
    std::lock_guard guard(lock);
    return sum_frame.empty() ? nullptr : sum_frame.data();
}

// Maps one summed sample to a display byte, truncated and clamped to 0..255. Linear with k = 1
// turns 1000 under a maximum of 4000 into 63.75, so 63; clipping ignores the gain and shows every
// sum above 255 as 255.
uint8_t Frame_Integrator::map_sum(uint32_t s, int transform, int32_t k, double a, uint32_t mx, uint32_t mn) const
{
    const double b = double(int32_t(s) * k);
    double r;
    switch (transform) {
    case Ids::Stretch::clipping: r = double(s); break;
    case Ids::Stretch::linear: r = b / double(mx) * 255.0; break;
    case Ids::Stretch::simple_hyperbolic_1:
        r = 255.0 * std::asinh(b / mx / a) / std::asinh(1.0 / a) - double(mn) / 255.0;
        break;
    case Ids::Stretch::simple_hyperbolic_2:
        r = 255.0 * std::asinh(std::asinh(b / mx / a) / std::asinh(1.0 / a) / a) / std::asinh(1.0 / a) -
            double(mn) / 255.0;
        break;
    case Ids::Stretch::logarithmic: {
        // When the scaled sample equals mn, log10(0) is minus infinity and the finite check below
        // gives 0. A sample of 100 with k = 1, mn = 0 and mx = 10000 gives l = 2/4, so 63.
        const double l = std::log10(double(uint32_t(uint32_t(b) - mn))) / std::log10(double(uint32_t(mx - mn)));
        r = 255.0 * l * l;
        break;
    }
    default: r = 0.0;
    }
    if (!std::isfinite(r))
        return 0;
    r = std::trunc(r);
    return uint8_t(r < 0 ? 0 : (r > 255 ? 255 : r));
}

const uint8_t* Frame_Integrator::build_display_image()
{
    std::lock_guard guard(lock);
    if (!ready || display_image.empty() || sum_frame.empty())
        return nullptr;
    const int transform = state ? state->stretch_mode.load() : 0;
    const int32_t k = state ? state->stretch_gain.load() : 1;
    const double a = state ? state->asinh_factor.load() : 0.1;
    const uint32_t mx = uint32_t(maximum.load()), mn = uint32_t(minimum.load());
    const bool sw = state && state->sw_controls_active.load() && gamma_table && contrast_table && brightness_table;
    const int32_t gamma_row = state ? state->sw_gamma_curve.load() : 0;
    const int32_t contrast_row = state ? state->sw_contrast_row.load() : 0;
    const int32_t brightness_row = state ? state->sw_brightness_row.load() : 0;
    auto byte_of = [&](uint32_t s) {
        uint8_t v = map_sum(s, transform, k, a, mx, mn);
        if (sw) {
            // Each table's output byte indexes the next table, so their order matters. Contrast
            // and brightness rows are 512 entries apart: row 3 with v = 100 reads entry 1636.
            v = uint8_t(gamma_table[256 * gamma_row + v] & 0xFF);
            v = uint8_t(contrast_table[512 * contrast_row + v] & 0xFF);
            v = uint8_t(brightness_table[512 * brightness_row + v] & 0xFF);
        }
        return v;
    };
    const size_t pixels = size_t(width) * height;
    uint8_t* out = display_image.data();
    const uint16_t* sum = sum_frame.data();
    for (size_t p = 0; p < pixels; ++p, out += 4) {
        if (channels == 3) {
            out[0] = byte_of(sum[p * 3]);
            out[1] = byte_of(sum[p * 3 + 1]);
            out[2] = byte_of(sum[p * 3 + 2]);
        } else {
            out[0] = out[1] = out[2] = byte_of(sum[p]);
        }
        out[3] = 255;
    }
    // While a run or a master build is active the sum stays ready, so that showing it does not
    // take it from the capture thread; otherwise showing it starts the next sum.
    const bool keep = state && (state->capture_running.load() || state->master_build.load() != 0);
    if (!keep) {
        std::fill(sum_frame.begin(), sum_frame.end(), uint16_t(0));
        frames_summed = 0;
        ready = false;
    }
    return display_image.data();
}

} // namespace Orvantel
