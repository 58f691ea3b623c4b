/*
 * Serves the photo and live-view requests the window raises as flags in Capture_State. Each pass
 * of the frame loop takes a pending photo first, then a live-view preview, and otherwise idles for
 * a few milliseconds. The driver fills the raw or rgb buffer, and the processing step derives the
 * grey and colour pictures from it for display. A photo taken during a run is also saved.
 * frame_lock covers a frame from its capture to the end of its processing, run_lock covers the
 * opening and writing of the output, and buffer_lock covers buffer changes that the preview
 * getters could meet.
 */
#include "camera/dslr_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/save_handler.h"
#include "output/output_engine.h"

#include <stdexcept>

namespace Orvantel {

namespace {

// Line breaks become spaces so that an error text of several lines stays one entry in the log.
std::string one_line(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

} // namespace

dslr_Engine::dslr_Engine(wxEvtHandler* main, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* source,
                         Answer_Queue* a)
    : Video_Engine(main, s, st, d, source, a)
{
    init_from_driver();
    bit_depth = format_code == Ids::dslr_raw ? 16 : 8;
    channels = format_code == Ids::dslr_raw ? 1 : 3;
    // RAW frames report their brightest and dimmest sample into the display range.
    if (format_code == Ids::dslr_raw)
        driver->set_range_targets(&display_maximum, &display_minimum);
    log_line("[DSLR_ENGINE] Constructed Engine", Log_Level::constructed);
}

// The driver holds the addresses of two members of this object, so they are taken back before
// anything else is torn down. The engine owns the rgb and raw blocks although the driver allocated
// them.
dslr_Engine::~dslr_Engine()
{
    driver->set_range_targets(nullptr, nullptr);
    {
        std::lock_guard hold(buffer_lock);
        delete[] rgb;
        rgb = nullptr;
        delete[] raw;
        raw = nullptr;
        grey8.clear();
        rgb16.clear();
        grey16.clear();
    }
    log_line("[DSLR_ENGINE] Engine Destroyed", Log_Level::destroyed);
}

// A std::exception that reaches this loop ends it with loop_failed, leaves its text in last_error
// and drops the photo request. Capture and save errors are handled further down, so after them the
// loop goes on with the next request.
int dslr_Engine::frame_loop()
{
    log_line("[DSLR_ENGINE] Thread loop starting", Log_Level::info);
    while (state->stream_active.load()) {
        forget_stacked_frame();
        try {
            end_left_open_run_if_asked("DSLR_ENGINE");
            const bool live_view = state->dslr_live_view.load();
            if (!live_view)
                show_preview_message("DSLR Camera Ready", 2, -1);
            if (state->dslr_take_photo.load()) {
                // A non-zero result means that frame_lock is not held and the request is already
                // cleared. After zero the lock is still held, and this loop must release it.
                if (still_capture() != 0) {
                    sleep_ms(5);
                    continue;
                }
                try {
                    if (format_code == Ids::dslr_jpeg)
                        process_jpeg_frame();
                    else
                        process_raw_frame();
                } catch (...) {
                    // The outer handler knows nothing of the lock still_capture left held. Without
                    // this release, frame_lock would stay locked after the loop has ended.
                    frame_lock.unlock();
                    throw;
                }
                frame_lock.unlock();
                clear_preview_message(0);
                if (state->master_build.load() != 0)
                    accumulate_calibration();
                if (state->capture_running.load())
                    save_step();
                if (!state->dslr_live_view.load())
                    Orv_SendEvent(main_handler, Ids::msg_dslr_still_done);
                continue;
            }
            if (live_view) {
                live_view_frame();
                sleep_ms(5);
                continue;
            }
            sleep_ms(5);
        } catch (const std::exception& e) {
            last_error = e.what();
            state->dslr_take_photo = false;
            return Ids::loop_failed;
        }
    }
    return Ids::loop_stopped;
}

// The window and last_error get the text with its line breaks; the log alone gets the flattened
// form.
void dslr_Engine::report_capture_error(const char* kind, const std::string& text)
{
    last_error = text;
    Orv_SendEvent_text(main_handler, text, Ids::msg_engine_error_text);
    log_line(std::string("[DSLR_ENGINE] ") + kind + one_line(text), Log_Level::error);
}

// Returns 0 with frame_lock held and a new frame in the buffer, or 1 with the lock free and
// nothing to process. run_lock is released before frame_lock is taken, so the window can get at
// the run while the exposure lasts.
int dslr_Engine::still_capture()
{
    {
        // A thread the window gave up no longer touches the run: the window ended it.
        std::lock_guard<std::mutex> run(run_lock);
        bool saving = state->capture_running.load() && !thread_given_up.load();
        // A run given up before this photo is ended first; the photo opens a run only when one
        // was raised since.
        if (saving && take_left_open_request("DSLR_ENGINE"))
            saving = state->capture_running.load();
        // The output is opened before the exposure, so a run that cannot be saved fails before the
        // camera takes a picture.
        if (saving && save_needs_init) {
            calculate_colour_mode(0);
            if (!init_saving(0, true)) {
                abort_saving();
                state->dslr_take_photo = false;
                return 1;
            }
            save_needs_init = false;
        }
        // The driver needs the path before the exposure because it writes the camera's RAW file
        // itself. With a target below 1 that file is the only one, and save_step just counts it;
        // with 1 the engine saves its own frame as well.
        if (saving && format_code == Ids::dslr_raw && state->dslr_save_target.load() <= 1 && save_handler)
            driver->set_raw_file_name(save_handler->dslr_raw_path());
    }
    frame_lock.lock();
    bool changed = false;
    try {
        if (format_code == Ids::dslr_jpeg) {
            channels = 3;
            bit_depth = 8;
            changed = driver->capture_jpeg_frame(&rgb);
        } else {
            channels = 1;
            bit_depth = 16;
            changed = driver->capture_raw_frame(&raw);
        }
        // Cleared after the driver returns, so the request stays visible as long as the exposure
        // runs.
        state->dslr_take_photo = false;
        if (changed)
            size_change();
    } catch (const std::exception& e) {
        frame_lock.unlock();
        state->dslr_take_photo = false;
        // A cancelled exposure also arrives as an exception. The flag tells it from a real failure
        // and is used up here, so the next error is reported as one.
        if (state->exposure_cancelled.load()) {
            state->exposure_cancelled = false;
            log_line("[DSLR_ENGINE] Exposure Cancelled", Log_Level::info);
        } else {
            report_capture_error("Exposure Error: ", e.what());
        }
        return 1;
    }
    // A live-view stop that came with the request leaves nothing new in the buffer.
    if (driver->take_no_new_frame()) {
        frame_lock.unlock();
        return 1;
    }
    return 0;
}

// An error switches live view off but leaves the loop running, so photos can still be taken. A
// pass without a new preview counts as success.
int dslr_Engine::live_view_frame()
{
    std::unique_lock lock(frame_lock);
    try {
        state->exposure = 0;
        channels = 3;
        bit_depth = 8;
        if (driver->capture_jpeg_frame(&rgb))
            size_change();
        // Paused for a setting change, or live view just ended: no new preview.
        if (driver->take_no_new_frame() || !rgb)
            return 0;
        process_jpeg_frame();
    } catch (const std::exception& e) {
        lock.unlock();
        state->dslr_live_view = false;
        report_capture_error("Live View Error: ", e.what());
        return 1;
    }
    return 0;
}

void dslr_Engine::process_jpeg_frame()
{
    const int samples = int(width) * int(height);
    if (state->measure_mean.load())
        measure_mean_8(rgb, samples);
    const int flip = state->flip_mode.load();
    // The flip works in place on the driver's buffer, after the mean is measured. A colour save
    // reads that same buffer, so the saved JPEG picture is flipped too.
    if (flip != 0)
        flip_frame_8(rgb, samples, 3, flip);
    if (state->greyscale.load()) {
        {
            std::lock_guard hold(buffer_lock);
            grey8.resize(size_t(samples));
        }
        for (int i = 0; i < samples; ++i) {
            const uint8_t* p = rgb + size_t(i) * 3;
            // The weights add up to 1, so the result stays within 8 bits, and the fraction is cut
            // off: 100, 200, 50 gives 21 + 144 + 3.5 = 168.5, stored as 168.
            grey8[size_t(i)] = uint8_t(0.21 * p[0] + 0.72 * p[1] + 0.07 * p[2]);
        }
        process_mono_8(grey8.data(), 8);
    } else {
        // The processing path takes an RGB picture in its RGB buffer. The channel order stays as
        // the driver decoded it for the output format.
        {
            std::lock_guard hold(buffer_lock);
            // Processing works on this copy, while save_step writes rgb; changes made to the copy
            // do not reach the saved picture.
            rgb8.assign(rgb, rgb + size_t(samples) * 3);
        }
        process_colour_8(rgb8.data(), rgb8, 8, false);
    }
}

void dslr_Engine::process_raw_frame()
{
    const int samples = int(width) * int(height);
    {
        std::lock_guard hold(buffer_lock);
        ensure_rgb(rgb16);
    }
    if (state->measure_mean.load())
        measure_mean_16(raw, samples);
    if (state->greyscale.load()) {
        // Grey output: the debayered picture averaged per pixel, shown and saved as mono.
        debayer.debayer_16(raw, rgb16.data(), bayer_index, 2, state->debayer_algorithm.load(), width, height);
        std::lock_guard hold(buffer_lock);
        grey16.resize(size_t(samples));
        for (int i = 0; i < samples; ++i) {
            const uint16_t* p = rgb16.data() + size_t(i) * 3;
            // Three full samples add up to 196605, more than 16 bits hold, so the sum is taken in
            // 32 bits; its third, 65535, fits again.
            grey16[size_t(i)] = uint16_t((uint32_t(p[0]) + p[1] + p[2]) / 3);
        }
    }
    if (state->greyscale.load())
        process_mono_16(grey16.data(), 16);
    else
        process_colour_16(raw, rgb16, 16, true);
}

// Runs after frame_lock is released and holds run_lock throughout. A std::exception is reported
// here and goes no further, so a failed save does not end the frame loop.
void dslr_Engine::save_step()
{
    std::lock_guard<std::mutex> run(run_lock);
    if (thread_given_up.load())
        return;
    // Given up during the exposure: the run ends without this photo.
    if (take_left_open_request("DSLR_ENGINE"))
        return;
    try {
        if (driver->needs_save_reinit()) {
            // still_capture sets channels for the incoming frame, 1 for RAW, but a debayered save
            // has 3. The layout of the saved picture is therefore worked out again before the
            // output is reopened.
            calculate_colour_mode(0);
            if (!init_saving(0, false)) {
                abort_saving();
                return;
            }
        }
        if (state->dslr_save_target.load() < 1 && format_code != Ids::dslr_jpeg) {
            // The driver has already written the camera's RAW file.
            ++frames_saved;
            after_frame_saved();
            return;
        }
        if (!save_handler) {
            log_line("[DSLR_ENGINE] Save handler is null, reallocating", Log_Level::info);
            calculate_colour_mode(0);
            if (!init_saving(0, false))
                abort_saving();
            return;
        }
        if (stacking_running.load())
            save_stack_per_frame();
        const bool grey = state->greyscale.load();
        // The choice of buffer must agree with calculate_colour_mode: greyscale comes first with
        // one channel, then debayered RAW with three, then the plain Bayer samples with one.
        if (format_code == Ids::dslr_jpeg)
            save_handler->save_frame_8bit(grey ? grey8.data() : rgb, frames_saved);
        else
            save_handler->save_frame_16bit(grey                                ? grey16.data()
                                           : state->debayer_saved_data.load() ? rgb16.data()
                                                                               : raw,
                                           frames_saved);
        after_frame_saved();
    } catch (const OverWrite_Exception& e) {
        report_overwrite(e.what());
    } catch (const std::exception& e) {
        report_save_error("DSLR_ENGINE", e.what());
    }
}

// Called with frame_lock held, after the driver has delivered a frame of another size and before
// that frame is processed, since processing takes its sample count from width and height. The
// driver gets its acknowledgement once the engine has taken over the new size.
void dslr_Engine::size_change()
{
    log_line("[DSLR_ENGINE] Reinitialising the video handler for correct DSLR frame size", Log_Level::info);
    uint16_t w = 0, h = 0;
    driver->get_resolution(w, h);
    width = w;
    height = h;
    rgb_frame_bytes = int32_t(w) * h * 3;
    if (preview)
        preview->resize(w, h);
    Orv_SendEvent_int(main_handler, 0, Ids::msg_frame_size_changed);
    log_line("[DSLR_ENGINE] Got new frame size and the video handler has been reinitialised", Log_Level::info);
    log_line("[DSLR_ENGINE] New frame size is: " + std::to_string(w) + " x " + std::to_string(h), Log_Level::info);
    {
        std::lock_guard hold(buffer_lock);
        if (format_code == Ids::dslr_raw) {
            grey16.clear();
            rgb16.clear();
        } else {
            grey8.clear();
        }
    }
    bayer_index = driver->get_bayer_pattern();
    driver->acknowledge_size_change();
    state->dslr_size_handled = true;
}

// Describes the picture as it is saved, not as it arrives. Undebayered RAW and greyscale share one
// channel and id 0, while three-channel pictures get id 100. Greyscale is applied last because it
// overrides either format.
void dslr_Engine::calculate_colour_mode(int)
{
    log_line("[DSLR_ENGINE] Calculating the colour mode", Log_Level::info);
    if (format_code == Ids::dslr_jpeg) {
        bit_depth = 8;
        channels = 3;
        ser_colour_id = 100;
    } else if (format_code == Ids::dslr_raw) {
        bit_depth = 16;
        const bool rgb_out = state->debayer_saved_data.load();
        channels = rgb_out ? 3 : 1;
        ser_colour_id = rgb_out ? 100 : 0;
    } else {
        throw std::runtime_error("Unable to determine the camera's pixel format");
    }
    if (state->greyscale.load()) {
        ser_colour_id = 0;
        channels = 1;
    }
}

std::string dslr_Engine::get_status_text(Exposure_Status kind)
{
    switch (kind) {
    case Exposure_Status::exposing: return "Camera Exposing, please wait...";
    case Exposure_Status::downloading: return "Downloading image, please wait...";
    case Exposure_Status::cancelling: return "Cancelling exposure, please wait...";
    default: return {};
    }
}

// Gives the driver's rgb buffer until a colour picture has been processed, and null before the
// first JPEG frame.
uint8_t* dslr_Engine::current_frame_8(bool)
{
    // The engine's copy: the driver frees and reallocates its own buffer when the size changes.
    std::lock_guard hold(buffer_lock);
    return rgb8.empty() ? rgb : rgb8.data();
}

// Live view delivers JPEG previews only, so the 16-bit buffers would still show an earlier photo;
// null is returned instead. After a size change rgb16 is empty, and the raw samples are given
// until the next picture is debayered.
uint16_t* dslr_Engine::current_frame_16(bool)
{
    if (state->dslr_live_view.load())
        return nullptr;
    std::lock_guard hold(buffer_lock);
    const int mode = state->debayer_output.load();
    if ((mode == 1 || mode == 2) && !rgb16.empty())
        return rgb16.data();
    return raw;
}

} // namespace Orvantel
