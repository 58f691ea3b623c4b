// The Touptek driver's stream: its set-up on the capture thread, the library's pull
// callback, frame reads and their 16-bit copy, long exposures, their cancel and the end of
// the loop.
#include "drivers/touptek_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "drivers/detail/touptek_internal.h"
#include "drivers/driver_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace Orvantel {

using namespace touptek_detail;

// ---- stream set-up (capture thread) ----------------------------------------------------------------

void Touptek_Processor::init_camera(bool&)
{
    say("Initialising the camera", Log_Level::info);
    if (const int32_t r = wrapper->put_Roi(0, 0, width, height); r < 0)
        say("ROI set failed: " + result_text(r), Log_Level::info);
    if (const int32_t r = wrapper->put_Option(opt_binning, bin_level); r < 0)
        throw_sdk_error("Set OPTION_BINNING failed", r);
    int32_t v = 0;
    cooler_max_voltage = wrapper->get_Option(opt_cooler_voltage_max, &v) < 0 ? -1 : v;

    switch (format_code) {
    case Ids::toup_raw16:
    case Ids::toup_mono16: setup_raw_mode(true); break;
    case Ids::toup_rgb24: setup_rgb_mode(false); break;
    case Ids::toup_rgb48: setup_rgb_mode(true); break;
    case Ids::toup_raw8:
    case Ids::toup_mono8: setup_raw_mode(false); break;
    default: throw_driver_error("Unable to initialise pixel format ( Format not implemented )");
    }

    {
        std::lock_guard w(wait_mutex);
        images_announced = 0;
        wakeups = 0;
    }
    reads_blocked = false;
    pull_started = false;
    frame_error = false;
    say("Camera set: " + std::to_string(width) + "x" + std::to_string(height) + " Binning: " +
        std::to_string(bin_level) + " Pixel Format: " + std::to_string(format_code), Log_Level::info);
    say("Primary parameters have been set", Log_Level::info);
}

void Touptek_Processor::setup_raw_mode(bool wide)
{
    pull_bits = wide ? 16 : 8;
    sample_depth = wide ? 16 : 8;
    if (const int32_t r = wrapper->put_Option(opt_raw, 1); r < 0)
        throw_sdk_error("OPTION_RAW failed", r);
    if (const int32_t r = wrapper->put_Option(opt_bit_depth, wide ? 1 : 0); r < 0)
        throw_sdk_error("OPTION_BITDEPTH failed", r);
    colour_mode = 1;
    say_value(std::string("operating in ") + (wide ? "RAW-16BIT" : "RAW-8BIT") + " - colour mode is ", 1,
              Log_Level::info);
}

void Touptek_Processor::setup_rgb_mode(bool wide)
{
    pull_bits = wide ? 48 : 24;
    sample_depth = wide ? 16 : 8;
    if (const int32_t r = wrapper->put_Option(opt_raw, 0); r < 0)
        throw_sdk_error("OPTION_RAW failed", r);
    if (const int32_t r = wrapper->put_Option(opt_bit_depth, wide ? 1 : 0); r < 0)
        throw_sdk_error("OPTION_BITDEPTH failed", r);
    if (const int32_t r = wrapper->put_Option(opt_rgb, wide ? 1 : 0); r < 0)
        throw_sdk_error("TOUP_OPTION_RGB failed", r);
    if (const int32_t r = wrapper->put_Option(opt_byte_order, 0); r < 0)
        throw_sdk_error("TOUP_OPTION_BYTEORDER failed", r);
    colour_mode = 3;
    say_value(std::string("operating in ") + (wide ? "RGB48" : "RGB24") + " - colour mode is ", 3, Log_Level::info);
}

int32_t Touptek_Processor::get_bayer_pattern()
{
    uint32_t fourcc = 0, bits = 0;
    if (wrapper->get_RawFormat(&fourcc, &bits) < 0)
        return 0;
    if (fourcc == TOUP_MAKEFOURCC('G', 'B', 'R', 'G'))
        return 2;
    if (fourcc == TOUP_MAKEFOURCC('G', 'R', 'B', 'G'))
        return 3;
    if (fourcc == TOUP_MAKEFOURCC('B', 'G', 'G', 'R'))
        return 1;
    return 0;
}

void Touptek_Processor::set_roi(const Roi_Position& position)
{
    int32_t x = capture_state ? capture_state->roi_x.load() : position.x;
    int32_t y = capture_state ? capture_state->roi_y.load() : position.y;
    x += x & 1;
    y += y & 1;
    if (const int32_t r = wrapper->put_Roi(unsigned(x), unsigned(y), width, height); r < 0)
        throw_sdk_error("Failed to set ROI", r);
}

bool Touptek_Processor::get_roi_position(int32_t& x, int32_t& y)
{
    int32_t w = 0, h = 0;
    if (const int32_t r = wrapper->get_Roi(&x, &y, &w, &h); r < 0) {
        say("Unable to initialise ROI " + result_text(r), Log_Level::info);
        return false;
    }
    return true;
}

bool Touptek_Processor::supports_custom_resolution()
{
    int32_t x = 0, y = 0;
    return get_roi_position(x, y);
}

// ---- frame acquisition -------------------------------------------------------------------------------

void Touptek_Processor::announce(bool image)
{
    {
        std::lock_guard w(wait_mutex);
        if (image)
            ++images_announced;
        else
            ++wakeups;
    }
    frame_ready.notify_one();
}

void Touptek_Processor::pull_callback_entry(unsigned event, void* context)
{
    static_cast<Touptek_Processor*>(context)->toup_pull_callback(event);
}

void Touptek_Processor::toup_pull_callback(unsigned event)
{
    // Library thread. The pull writes frame_buffer under buffer_mutex, so a copy out of it
    // never sees half a frame; the hand-over is counted under wait_mutex, so a reader that
    // has not begun to wait yet still finds it.
    bool no_buffer = false;
    auto pull = [this, &no_buffer]() -> int32_t {
        std::lock_guard b(buffer_mutex);
        no_buffer = frame_buffer.empty();
        if (no_buffer)
            return TOUP_S_OK;
        const int32_t r = wrapper->PullImageV3(frame_buffer.data(), pull_bits.load());
        if (r >= 0)
            ++buffer_image;
        return r;
    };
    if (event == wrapper->map_event_id(ev_image)) {
        const int32_t r = pull();
        if (no_buffer)
            return;   // released with the loop: nobody reads this image
        if (r < 0) {
            say("Pull Callback: Got exposure error " + result_text(r), Log_Level::error);
            frame_error = true;
        }
        announce(true);
        return;
    }
    const char* text = nullptr;
    if (event == wrapper->map_event_id(ev_error))
        text = "Image data general error";
    else if (event == wrapper->map_event_id(ev_disconnected))
        text = "Camera disconnected";
    else if (event == wrapper->map_event_id(ev_no_frame))
        text = "No data - timeout";
    if (text) {
        {
            std::lock_guard w(wait_mutex);
            error_text = text;
            frame_error = true;
            ++images_announced;
        }
        frame_ready.notify_one();
        return;
    }
    if (event == wrapper->map_event_id(ev_still)) {
        if (const int32_t r = pull(); r < 0)
            say("Pull Callback: Got exposure error " + result_text(r), Log_Level::error);
        else if (!no_buffer)
            announce(true);
    }
}

void Touptek_Processor::start_pull_mode()
{
    say(">>>>> Starting callback", Log_Level::info);
    say(">>>>> Starting Pull callback", Log_Level::info);
    if (const int32_t r = wrapper->StartPullModeWithCallback(&Touptek_Processor::pull_callback_entry, this); r < 0) {
        pull_failed = true;
        throw_driver_error("start Pull callback failed: " + result_text(r));
    }
    if (wrapper->put_Option(opt_trigger, exposure_mode.load() == 0 ? 1 : 0) < 0)
        throw_driver_error("Set camera mode failed. The mode was: " + std::to_string(exposure_mode.load()));
    say(">>>>> Pull callback started successfully", Log_Level::info);
    pull_started = true;
}

bool Touptek_Processor::read_frame(void* destination, int sample_bytes)
{
    std::lock_guard frame_lock(frame_mutex);
    // Counted on every way out, so that a cancel waiting for this read hears of its end.
    struct Read_Count {
        Touptek_Processor& self;
        explicit Read_Count(Touptek_Processor& s) : self(s)
        {
            std::lock_guard count(self.read_count_mutex);
            ++self.reads_begun;
        }
        ~Read_Count()
        {
            {
                std::lock_guard count(self.read_count_mutex);
                ++self.reads_ended;
            }
            self.read_ended.notify_all();
        }
    } counted(*this);
    const size_t bytes = size_t(width) * height * size_t(colour_mode.load()) * size_t(sample_bytes);
    {
        // The buffer exists before pull mode starts, so the first image has somewhere to go.
        // It is never smaller than the library's region either: the library writes a whole
        // frame of the region it holds, even when setting our region failed.
        std::lock_guard b(buffer_mutex);
        if (frame_buffer.size() < bytes) {
            int32_t rx = 0, ry = 0, rw = 0, rh = 0;
            size_t library_bytes = 0;
            if (wrapper->get_Roi(&rx, &ry, &rw, &rh) >= 0 && rw > 0 && rh > 0)
                library_bytes = size_t(rw) * size_t(rh) * size_t(colour_mode.load()) * size_t(sample_bytes);
            frame_buffer.assign(std::max(bytes, library_bytes), 0);
        }
    }
    if (!pull_started.load())
        start_pull_mode();
    if (exposure_mode.load() == 0) {
        // A triggered read takes the image of its own trigger only. One already in the buffer
        // came of an earlier trigger (it landed after that read had returned) and was exposed
        // with the settings of then: handed on here, a long exposure would end at once with it.
        {
            std::lock_guard b(buffer_mutex);
            image_taken = buffer_image;
        }
        if (wrapper->Trigger(1) < 0)
            throw_driver_error("start callback failed");
    }

    for (;;) {
        bool poked = false;
        {
            std::unique_lock w(wait_mutex);
            frame_ready.wait(w, [this] { return images_announced > 0 || wakeups > 0; });
            poked = wakeups > 0;
            images_announced = 0;
            wakeups = 0;
            if (frame_error.load()) {
                const std::string text = error_text;
                w.unlock();
                throw_driver_error("Unable to get image data: " + text);
            }
        }
        std::lock_guard b(buffer_mutex);
        // Released while this read waited (the loop ended): nothing to copy.
        if (frame_buffer.size() < bytes)
            return false;
        // An announcement of the image the last read already took (it landed while that
        // read copied) is no new image: wait on for the next.
        const bool fresh = buffer_image != image_taken;
        if (!fresh && !poked)
            continue;
        if (sample_bytes == 2)
            copy_16bit_frame(static_cast<uint16_t*>(destination), reinterpret_cast<const uint16_t*>(frame_buffer.data()),
                             int64_t(bytes / 2));
        else
            std::memcpy(destination, frame_buffer.data(), bytes);
        image_taken = buffer_image;
        // A read hurried along by a cancel brings no frame worth keeping.
        return fresh && !poked && !cancelling.load();
    }
}

bool Touptek_Processor::read_marked(void* destination, int sample_bytes)
{
    if (reads_blocked.load()) {
        say("blocking exposure", Log_Level::info);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mark_no_new_frame();
        return false;
    }
    if (long_exposure_mode.load())
        notify_exposure_started();
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    return read_new_frame([&] { return read_frame(destination, sample_bytes); }, [this] { mark_no_new_frame(); });
}

void Touptek_Processor::get_frame_8(uint8_t* destination)
{
    read_marked(destination, 1);
}

void Touptek_Processor::get_frame_16(uint16_t* destination)
{
    read_marked(destination, 2);
}

void Touptek_Processor::copy_16bit_frame(uint16_t* destination, const uint16_t* source, int64_t n)
{
    // One pass: copy, shift to the full range when asked, and measure.
    const int shift = shift_mask.load();
    const bool full = capture_state && capture_state->sixteen_bit_mapping.load() == 1;
    const bool tracking = capture_state && capture_state->track_peak_sample.load();
    const int s = (shift != 0 && full) ? shift : 0;
    if (tracking) {
        uint16_t peak = 0, floor = 65535;
        for (int64_t i = 0; i < n; ++i) {
            const uint16_t v = uint16_t(source[i] << s);
            destination[i] = v;
            peak = v > peak ? v : peak;
            floor = v < floor ? v : floor;
        }
        if (maximum_target)
            *maximum_target = n > 0 ? peak : 0;
        if (minimum_target)
            *minimum_target = n > 0 ? floor : 65535;
        return;
    }
    if (minimum_target)
        *minimum_target = 0;
    if (maximum_target) {
        const int depth = adc_bit_depth > 0 ? adc_bit_depth : max_bit_depth.load();
        *maximum_target = full ? 65535 : uint16_t((1u << std::min(depth, 16)) - 1);
    }
    if (s == 0) {
        std::memcpy(destination, source, size_t(std::max<int64_t>(n, 0)) * 2);
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        destination[i] = uint16_t(source[i] << s);
}

void Touptek_Processor::set_long_exposure_mode(int32_t mode)
{
    if (int16_t(mode) == 1) {
        long_exposure_mode = true;
        notify_exposure_mode(1);
        say("Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        long_exposure_mode = false;
        notify_exposure_mode(0);
        say("Short Exposure Mode: ACTIVE", Log_Level::info);
    }
}

int64_t Touptek_Processor::cancel_exposure(int32_t)
{
    say("attempting to cancel previous exposure", Log_Level::info);
    if (!long_exposure_mode.load())
        return 0;
    try {
        reads_blocked = true;
        cancelling = true;
        set_exposure(20000);   // 20 ms: hurries the running read
        {
            // Waits for the read in progress to end, not on frame_mutex: the capture thread
            // may take that again for its next read (the engine re-applying the long
            // exposure), and the cancel would then wait out a whole new exposure.
            std::unique_lock count(read_count_mutex);
            const uint64_t interrupted = reads_begun;
            read_ended.wait(count, [&] { return reads_ended >= interrupted; });
        }
        cancelling = false;
        reads_blocked = false;
        if (capture_state)
            capture_state->exposure_cancelled = true;
        say("Cancelled exposure", Log_Level::error);
        return 1;
    } catch (const std::exception&) {
        cancelling = false;
        reads_blocked = false;
        if (capture_state)
            capture_state->exposure_cancelled = false;
        say("Failed to cancel exposure", Log_Level::error);
        return 0;
    }
}

int64_t Touptek_Processor::end_camera_loop(int32_t close)
{
    say("Ending camera loop", Log_Level::info);
    reads_blocked = true;
    close_on_end = close != 0;
    if (!close && wrapper) {
        wrapper->Stop();
        free_frame_buffers();
    }
    announce(false);
    say("Ending camera loop complete", Log_Level::info);
    return 0;
}

void Touptek_Processor::free_frame_buffers()
{
    std::lock_guard b(buffer_mutex);
    if (frame_buffer.empty() && frame_buffer.capacity() == 0)
        return;
    say("deallocating frame data buffer", Log_Level::info);
    std::vector<uint8_t>().swap(frame_buffer);
    say(sample_depth.load() == 16 ? "deallocated memory for 16-bit frame data" : "deallocated memory for 8-bit frame data",
        Log_Level::info);
}

bool Touptek_Processor::has_frame_buffer()
{
    std::lock_guard b(buffer_mutex);
    return !frame_buffer.empty();
}

} // namespace Orvantel
