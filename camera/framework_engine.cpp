/*
 * Runs a capture loop that reads 8-bit or 16-bit frames from the driver, measures and flips them,
 * debayers them or shows them as mono, then feeds calibration and saving. A read that reports a
 * new geometry goes to geometry_change() instead of being processed, and an open output file is
 * replaced only after a later good frame. Exceptions from a read are sorted into those that end
 * the loop and those that are retried. frame_lock is held from the read to the end of processing
 * and released before calibration and saving; buffer_lock guards the buffers and is lent to the
 * camera.
 */
#include "camera/framework_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/device_camera.h"
#include "camera/save_handler.h"
#include "camera/video_engine_internal.h"
#include "output/output_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <utility>

namespace Orvantel {


nonnative_Engine::nonnative_Engine(wxEvtHandler* main, Main_Settings* s, Capture_State* st, Cam_Processor* d,
                                   void* source, Answer_Queue* a)
    : Video_Engine(main, s, st, d, source, a)
{
    traits.tag = "[NON-NATIVE_ENGINE]";
    traits.save_tag = "NON-NATIVE_ENGINE";
    traits.unsupported_tag = "NON-NATIVE_ENGINE";
    traits.post_frame_done = true;
    // Null when the driver is not a Device_Camera; the buffer guard is then not lent, and the loop
    // counts each read that returns as delivered.
    framework = dynamic_cast<Device_Camera*>(d);
    if (framework)
        framework->set_buffer_guard(&buffer_lock);
    // A starting size only: geometry_change() replaces it when a read reports the real one.
    width = 640;
    height = 480;
    // The camera reports each frame's brightest and dimmest sample into the display range.
    prepare_driver_16(false);
    uint16_t mw = 0, mh = 0;
    driver->get_binned_max_resolution(mw, mh);
    max_width = mw;
    max_height = mh;
    adc_bit_depth = driver->get_adc_bit_depth();
    engine_mode = driver->get_engine_mode();
    bayer_index = driver->get_bayer_pattern();
    colour_stream = driver->is_colour_stream();
    channels = colour_stream ? 3 : 1;
    // The depth of the buffer samples, 8 or 16, kept apart from the converter's own depth in
    // adc_bit_depth.
    bit_depth = driver->is_16bit_mode() ? 16 : 8;
    double px = -1.0, py = -1.0;
    driver->get_pixel_size(px, py);
    state->pixel_size_x_um = px;
    state->pixel_size_y_um = py;
    reset_save_state();
    log_line("[NON-NATIVE_ENGINE] Constructed Engine", Log_Level::constructed);
}

nonnative_Engine::~nonnative_Engine()
{
    // Withdrawn before the buffers are freed, so that the camera does not keep a pointer to this
    // engine's lock.
    if (framework)
        framework->set_buffer_guard(nullptr);
    {
        std::lock_guard hold(buffer_lock);
        // The driver is given the address of this pointer when it reads, so an array it leaves
        // here must come from new[].
        delete[] frame16;
        frame16 = nullptr;
        delete[] frame8;
        frame8 = nullptr;
        rgb16.clear();
        rgb8.clear();
    }
    log_line("[NON-NATIVE_ENGINE] Destroyed Engine", Log_Level::destroyed);
}

void nonnative_Engine::calculate_colour_mode(int) { compute_colour_mode(); }

// Sorts the exception being handled by throwing it again, so it may only be called from inside a
// catch block; elsewhere the bare throw would terminate the program. True ends the loop with
// end_code set; false means try the next read and leaves end_code alone.
bool nonnative_Engine::read_failed_ends_loop(int& end_code)
{
    try {
        throw;
    } catch (const External_Change& e) {
        // The text of the exception decides the case: exactly "Disconnect" is a lost camera, and
        // any other text is kept as the last error.
        if (std::string(e.what()) == "Disconnect") {
            show_preview_message("Camera disconnected", 2, -1);
            end_code = Ids::loop_server_disconnect;
        } else {
            last_error = e.what();
            show_preview_message("External change detected", 2, -1);
            end_code = Ids::loop_external_change;
        }
        return true;
    } catch (const Frame_Refused& e) {
        report_refused(e.what());
        return false;
    } catch (int code) {
        if (code == Device_Camera::code_frame_blocked) {
            log_line("[NON-NATIVE_ENGINE] Frame blocked", Log_Level::info);
            show_preview_message("Frame blocked", 2, -1);
            // The caller has already released frame_lock, so this pause and the longer one below
            // do not hold up other users of the frame.
            sleep_ms(10);
            return false;
        }
        if (code == Device_Camera::code_no_buffer) {
            show_preview_message("Error: Buffer is null", 2, -1);
            sleep_ms(1000);
            log_line("[NON-NATIVE_ENGINE] Error getting frame: Buffer is null", Log_Level::info);
            return false;
        }
        if (code == Device_Camera::code_not_fits) {
            show_preview_message("Binary data not supported", 2, -1);
            last_error = "Binary data not supported";
            end_code = Ids::loop_failed;
            return true;
        }
        // Any other code is a read that did not deliver a frame.
        show_preview_message("Error getting frame", 2, -1);
        log_line("[NON-NATIVE_ENGINE] Error getting frame: code " + std::to_string(code), Log_Level::info);
        return false;
    } catch (const std::exception& e) {
        show_preview_message("Error getting frame", 2, -1);
        log_line(std::string("[NON-NATIVE_ENGINE] Error getting frame: ") + e.what(), Log_Level::info);
        return false;
    } catch (...) {
        show_preview_message("Error getting frame", 2, -1);
        log_line("[NON-NATIVE_ENGINE] Error getting frame: unknown error", Log_Level::info);
        return false;
    }
}

// Counts a refused frame and tells the user, at most once a second while the reason stays the
// same. With one refusal every 100 ms for one reason, the first is told, the next nine are only
// counted, and the eleventh, 1000 ms after the first, is told with the count 11. A new reason is
// told at once.
void nonnative_Engine::report_refused(const std::string& why)
{
    ++refused;
    const int64_t now = now_ns();
    const bool new_reason = why != refused_reason;
    refused_reason = why;
    if (!new_reason && refused > 1 && now - refusal_told_ns < 1000000000LL)
        return;
    refusal_told_ns = now;
    show_preview_message("Frame refused (" + std::to_string(refused) + "): " + why, 2, -1);
    // The text is the reason alone: the window names it once and keeps the count up to date.
    Orv_SendEvent_text_int(main_handler, why, int(std::min<int64_t>(refused, INT32_MAX)), Ids::msg_frame_refused);
}

int nonnative_Engine::frame_loop()
{
    log_line("[NON-NATIVE_ENGINE] Thread loop starting", Log_Level::info);
    previous_frame_time = 0;
    frame_span_start_ns = now_ns();
    while (state->stream_active.load()) {
        // Deferred, because pending controls are handled before the lock is taken. It is declared
        // outside the try block so that the handlers at the end can see whether it is held.
        std::unique_lock<std::mutex> lock(frame_lock, std::defer_lock);
        forget_stacked_frame();
        try {
            end_left_open_run_if_asked(traits.save_tag);
            const Control_Id code = state->pending_control.load();
            // A flip needs no call to the driver here: the loop flips each frame itself from
            // flip_mode. Only the Bayer pattern has to follow, since flipping a raw frame moves
            // its colours.
            if (code == Control_Id::flip) {
                video_engine_detail::clear_pending(state, code);
                update_bayer_pattern();
            } else if (code != Control_Id::none) {
                apply_pending_control();
            }

            before_frame_read();
            lock.lock();
            int w = 0, h = 0, bits = 0;
            bool unchanged = true;
            // Sampled once so that the read, the flip and the processing all use the same buffer,
            // even if another thread switches the depth during the wait.
            const bool sixteen = driver->is_16bit_mode();
            try {
                if (sixteen)
                    unchanged = driver->blocking_exposure_16(&frame16, w, h, bits);
                else
                    unchanged = driver->blocking_exposure_8(&frame8, w, h, bits);
            } catch (...) {
                // Released before the failure is handled, because that may sleep for up to a
                // second.
                lock.unlock();
                int end_code = 0;
                if (read_failed_ends_loop(end_code))
                    return end_code;
                continue;
            }
            // A read with nothing new (first exposure started, upload aborted) is no frame; nor
            // is one whose depth was switched while it waited (its buffer is the other depth's).
            const bool delivered = !framework || framework->take_frame_delivered();
            if (!delivered || driver->is_16bit_mode() != sixteen) {
                lock.unlock();
                sleep_ms(1);
                continue;
            }
            // The frame that reveals a new geometry is not processed; the loop takes on its size
            // and depth and reads again.
            if (!unchanged) {
                geometry_change(w, h, bits);
                lock.unlock();
                continue;
            }

            const int flip = state->flip_mode.load();
            const bool colour = driver->is_colour_stream();
            if (sixteen) {
                // The mean is taken from the samples as read. The flip then has to come before
                // debayering, which works with the pattern already adjusted for it.
                if (state->measure_mean.load())
                    measure_mean_16(frame16, 1);
                if (flip != 0)
                    flip_frame_16(frame16, 1, 2, flip);
                if (colour)
                    process_colour_16(frame16, rgb16, bit_depth, true);
                else
                    process_mono_16(frame16, bit_depth);
            } else {
                if (state->measure_mean.load())
                    measure_mean_8(frame8, 1);
                if (flip != 0)
                    flip_frame_8(frame8, 1, 1, flip);
                if (colour)
                    process_colour_8(frame8, rgb8, bit_depth, true);
                else
                    process_mono_8(frame8, bit_depth);
            }
            ++processed;
            // The first good frame after refusals resets the count and the reason, so the next
            // refusal is reported at once, and the zero count tells the window that frames are
            // arriving again.
            if (refused) {
                refused = 0;
                refused_reason.clear();
                clear_preview_message(0);
                Orv_SendEvent_text_int(main_handler, std::string(), 0, Ids::msg_frame_refused);
            }
            note_new_frame();
            lock.unlock();

            if (state->master_build.load() != 0)
                accumulate_calibration();
            if (state->capture_running.load()) {
                // The flag is cleared as it is read, so the file is reopened once per change. This
                // must precede the save step, or a frame of the new shape would go into the old
                // file.
                if (std::exchange(output_reshaped, false))
                    reopen_output(previous_frame_time);
                family_save_step(traits, previous_frame_time);
            }
            // From the last frame taken: reads that delivered nothing, or an image refused,
            // are part of the wait for this one.
            const int64_t now = now_ns();
            // Nanoseconds to whole milliseconds, capped to fit an int: 2,500,000,000 ns gives
            // 2500. The save step above works with the previous frame's time, as this one includes
            // the saving itself.
            const int frame_time = int(std::min<int64_t>((now - frame_span_start_ns) / 1000000, INT32_MAX));
            frame_span_start_ns = now;
            previous_frame_time = frame_time;
            post_frame_notices(frame_time, traits);
        } catch (const std::exception& e) {
            // Reached by errors outside the read, such as in processing or saving; unlike most
            // read errors these end the loop.
            if (lock.owns_lock())
                lock.unlock();
            last_error = e.what();
            return Ids::loop_failed;
        } catch (...) {
            if (lock.owns_lock())
                lock.unlock();
            last_error = "Unknown error in the frame loop";
            return Ids::loop_failed;
        }
    }
    return Ids::loop_stopped;
}

// Takes on the size and depth of the image just read; frame_loop() calls it with frame_lock held.
// An open file is only marked for replacement here, and reopen_output() does the work later
// without that lock.
void nonnative_Engine::geometry_change(int w, int h, int bits)
{
    log_line("[NON-NATIVE_ENGINE] Reinitialising the video handler for correct camera frame size", Log_Level::info);
    const int old_width = width, old_height = height, old_depth = bit_depth;
    // The image's own depth decides which buffer it is read into (the depth the server gave
    // when the format was chosen can be stale or missing), except while integrating, which
    // sums every depth in 16 bits. The buffer's depth is the one processed and saved: a
    // writer opened for 16 bits must never be handed 8-bit frames.
    if (!state->integration_active.load() && (bits > 8) != driver->is_16bit_mode())
        driver->set_16bit_mode(bits > 8);
    // Asked back from the driver rather than taken from bits: a 12-bit image is read into the
    // 16-bit buffer and gives 16 here.
    bit_depth = driver->is_16bit_mode() ? 16 : 8;
    width = uint16_t(w);
    height = uint16_t(h);
    colour_stream = driver->is_colour_stream();
    bayer_index = driver->get_bayer_pattern();
    if (preview)
        preview->resize(unsigned(w), unsigned(h));
    log_line("[NON-NATIVE_ENGINE] Got new frame size and the video handler has been reinitialised", Log_Level::info);
    log_line("[NON-NATIVE_ENGINE] New frame size is: " + std::to_string(w) + "x" + std::to_string(h) + " bits " +
                 std::to_string(bits) + " read as " + std::to_string(bit_depth),
             Log_Level::info);
    if (colour_stream) {
        // Resizing can move the samples, so it excludes the current-frame requests, which look at
        // these vectors under the same lock. Only the buffer of the depth in use is resized:
        // 640x480 needs 921600 samples.
        std::lock_guard hold(buffer_lock);
        if (bit_depth == 8)
            rgb8.assign(size_t(w) * size_t(h) * 3, 0);
        else
            rgb16.assign(size_t(w) * size_t(h) * 3, 0);
    }
    // A file holds frames of one shape: a run whose file is open goes on in a new one.
    if (save_handler && !save_needs_init && (w != old_width || h != old_height || bit_depth != old_depth))
        output_reshaped = true;
    // Comes last, once the engine's own size, depth, pattern and preview match the new image.
    driver->acknowledge_frame_change();
}

// Closes the gap between a change of shape and the next saved frame by opening a new file for the
// same run. Errors derived from std::exception are reported here, because one that escaped would
// end the frame loop as failed.
void nonnative_Engine::reopen_output(int frame_time_ms)
{
    std::lock_guard<std::mutex> run(run_lock);
    if (thread_given_up.load())
        return;
    take_left_open_request(traits.save_tag);   // a run given up is ended, not reopened
    if (save_needs_init || !save_handler)
        return;   // the run's first frame opens its file at the new shape anyway
    try {
        // What the old file's writer had no room for is reported before that writer goes.
        if (const int32_t dropped = save_handler->take_dropped(); dropped > 0)
            report_dropped_frames(dropped);
        // Tested again because reporting dropped frames may have ended the run.
        if (!save_handler)
            return;
        // The colour mode is worked out first so that the new file is opened for the present
        // format.
        calculate_colour_mode(frame_time_ms);
        if (!init_saving(frame_time_ms, false))
            abort_saving();
    } catch (const OverWrite_Exception& e) {
        report_overwrite(e.what());
    } catch (const std::exception& e) {
        report_save_error(traits.save_tag, e.what());
    }
}

// Picks the buffer from the channel count and the driver's depth: three channels save the
// debayered copy, one channel saves the frame as read. Any other count is reported and returns
// false. save_handler is used unchecked, so it must exist here.
bool nonnative_Engine::write_by_format()
{
    const bool sixteen = driver->is_16bit_mode();
    if (channels == 3 && sixteen)
        save_handler->save_frame_16bit(rgb16.data(), frames_saved);
    else if (channels == 1 && sixteen)
        save_handler->save_frame_16bit(frame16, frames_saved);
    else if (channels == 3)
        save_handler->save_frame_8bit(rgb8.data(), frames_saved);
    else if (channels == 1)
        save_handler->save_frame_8bit(frame8, frames_saved);
    else {
        report_unsupported_save_format(traits.unsupported_tag);
        return false;
    }
    return true;
}

uint8_t* nonnative_Engine::current_frame_8(bool for_saving)
{
    // Asked for before buffer_lock is taken, so that a wait in this call does not block the other
    // users of the buffers.
    if (const void* copy = calibrated_copy_or_wait(8))
        return static_cast<uint8_t*>(const_cast<void*>(copy));
    std::lock_guard hold(buffer_lock);
    const int mode = state->debayer_output.load();
    const bool colour = driver->is_colour_stream();
    // Showing takes the debayered copy in every mode above 0, saving only in mode 2. In mode 1 a
    // colour stream is therefore shown from rgb8 but saved from frame8.
    const bool rgb = for_saving ? (mode == 2 && colour) : (mode > 0 && colour);
    if (rgb && !rgb8.empty())
        return rgb8.data();
    return frame8;
}

// The 16-bit twin of current_frame_8(), with the same choice between the debayered copy and the
// frame as read; an empty rgb16 falls back to frame16.
uint16_t* nonnative_Engine::current_frame_16(bool for_saving)
{
    if (const void* copy = calibrated_copy_or_wait(16))
        return static_cast<uint16_t*>(const_cast<void*>(copy));
    std::lock_guard hold(buffer_lock);
    const int mode = state->debayer_output.load();
    const bool colour = driver->is_colour_stream();
    const bool rgb = for_saving ? (mode == 2 && colour) : (mode > 0 && colour);
    if (rgb && !rgb16.empty())
        return rgb16.data();
    return frame16;
}

} // namespace Orvantel
