// What the capture thread applies between frames: the control changes the window asks for, the
// region of interest, the exposure delay, and the reports of failed exposures.
#include "camera/video_engine.h"
#include "camera/video_engine_internal.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"

#include <string>

namespace Orvantel {

using video_engine_detail::clear_pending;

namespace {

std::string without_blank_lines(const std::string& text, const char* replacement)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += replacement;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// ---- pending controls -------------------------------------------------------------------------------

void Video_Engine::apply_pending_control()
{
    const Control_Id code = state->pending_control.load();
    // Taken from the slot before it is applied: a request the window makes meanwhile, of this
    // control too (a slider moved on, the region drawn again), stays for the next pass. The
    // flip notice is no request here and stays where it is.
    if (code != Control_Id::flip)
        clear_pending(state, code);
    switch (code) {
    case Control_Id::exposure: apply_exposure_change(); break;
    case Control_Id::flip: break;
    case Control_Id::roi: apply_roi(); break;
    case Control_Id::one_touch_gain_done:
    case Control_Id::one_touch_exposure_done:
    case Control_Id::one_touch_wb_done: refresh_after_one_touch(code); break;
    default:
        // The controls with a value slot (the exposure is taken above).
        if (!has_value_slot(code)) {
            log_line("[PROC] Invalid control, resetting", Log_Level::warning);
            return;
        }
        apply_control_change(driver->map_control_id(code), int32_t(stored_control_value(*state, code)),
                             control_name(code));
    }
    // A change during a run is what the run's log tells of the camera.
    if (save_handler && capture_log)
        capture_log->update_camera_facts();
}

void Video_Engine::apply_control_change(int32_t sdk_id, int32_t value, const std::string& name)
{
    failure_count = 0;
    try {
        const auto held = driver->lock_driver();
        driver->set_control(sdk_id, value, name);
    } catch (const std::exception& e) {
        show_preview_message(name + ": Not Responding: " + e.what(), 2, 2);
        log_line("[PROC] Control Not Responding (" + std::string(e.what()) + ")  control number: " +
                     std::to_string(sdk_id),
                 Log_Level::error);
    } catch (...) {
        log_line("[PROC]: An unhandled exception occurred while setting the camera control, control was: " +
                     std::to_string(sdk_id),
                 Log_Level::error);
    }
}

void Video_Engine::apply_exposure_change()
{
    failure_count = 0;
    try {
        const auto held = driver->lock_driver();
        driver->set_exposure(state->exposure.load());
    } catch (int) {
        state->pending_control = Control_Id::exposure;   // try again on the next pass
        return;
    } catch (const std::exception& e) {
        show_preview_message(std::string("Exposure: Not Responding: ") + e.what(), 2, 2);
        log_line("[PROC] Control Not Responding (" + std::string(e.what()) + ")  control was exposure", Log_Level::error);
    } catch (...) {
        log_line("[PROC]: An unhandled exception occurred while setting the camera control, control was: Exposure",
                 Log_Level::error);
    }
}

void Video_Engine::refresh_after_one_touch(Control_Id code)
{
    try {
        const auto held = driver->lock_driver();
        if (code == Control_Id::one_touch_gain_done) {
            state->gain = driver->get_control_current(driver->map_control_id(Control_Id::gain));
            Orv_SendEvent(main_handler, Ids::msg_one_touch_gain);
        } else if (code == Control_Id::one_touch_exposure_done) {
            state->exposure = driver->get_control_current(driver->map_control_id(Control_Id::exposure));
            Orv_SendEvent(main_handler, Ids::msg_one_touch_exposure);
        } else {
            int32_t r = 0, g = 0, b = 0, wb = 0, e1 = 0, e2 = 0;
            driver->get_white_balance_values(r, g, b, wb);
            driver->get_extra_values(e1, e2);
            state->wb_red = r;
            state->wb_green = g;
            state->wb_blue = b;
            state->white_balance = wb;
            state->one_touch_extra_a = e1;
            state->one_touch_extra_b = e2;
            if (!state->processing_control_47.load())
                Orv_SendEvent(main_handler, Ids::msg_one_touch_wb);
        }
    } catch (const std::exception& e) {
        log_line(std::string("[PROC] Failed to get control value after one-touch, error is : ") + e.what(), Log_Level::error);
    } catch (...) {
        log_line("[PROC] Failed to get control value after one-touch, no further error message available", Log_Level::error);
    }
}

void Video_Engine::apply_roi()
{
    if (!state->roi_enabled.load())
        return;
    try {
        const auto held = driver->lock_driver();
        driver->set_roi(Roi_Position{state->roi_x.load(), state->roi_y.load()});
        // The camera may have moved the origin to its own grid: the window's rows show the
        // origin it holds.
        Orv_SendEvent_int_quiet(main_handler, 0, Ids::msg_roi_key);
        const int32_t x_limit = int32_t(max_width) - int32_t(width.load());
        const int32_t y_limit = int32_t(max_height) - int32_t(height.load());
        const int32_t x = state->roi_x.load(), y = state->roi_y.load();
        if (x >= x_limit || x < 1) {
            state->roi_x = x >= x_limit ? (x_limit > 0 ? x_limit : 0) : 0;
            show_preview_message("ROI: Width Limit Reached", 2, 1);
        }
        if (y >= y_limit || y < 1) {
            state->roi_y = y >= y_limit ? (y_limit > 0 ? y_limit : 0) : 0;
            show_preview_message("ROI: Height Limit Reached", 2, 1);
        }
    } catch (...) {
        show_preview_message("ROI: Not Responding...", 2, 2);
    }
}

bool Video_Engine::exposure_delay_wait(int64_t frame_start_ns)
{
    const int32_t seconds = state->exposure_delay_s.load();
    delay_loop_stopped = false;
    if (seconds == 0) {
        if (stream_paused_by_delay) {
            driver->pause_stream(1);
            stream_paused_by_delay = false;
        }
        state->delay_active = false;
        Orv_SendEvent_int_quiet(main_handler, Ids::delay_switched_off, Ids::msg_delay_countdown);
        log_line("[PROC] Disabling exposure delay", Log_Level::info);
        return true;
    }
    if (seconds < 0) {
        Orv_SendEvent_int_quiet(main_handler, Ids::delay_waiting_for_trigger, Ids::msg_delay_countdown);
        if (!stream_paused_by_delay) {
            driver->pause_stream(0);
            stream_paused_by_delay = true;
        }
        if (!state->trigger_now.load()) {
            // The loop is stopped until Expose Now: a running capture has no new frame to save.
            // A second at most, less when Expose Now or Stop comes first.
            delay_loop_stopped = true;
            for (int waited = 0; waited < 1000 && !state->trigger_now.load() && !state->stop_capture.load() &&
                                 state->stream_active.load();
                 waited += 10)
                sleep_ms(10);
            return false;
        }
        driver->pause_stream(1);
        stream_paused_by_delay = false;
        state->trigger_now = false;
        log_line("[PROC] Exposing the camera", Log_Level::info);
        return true;
    }
    Orv_SendEvent_int_quiet(main_handler, seconds, Ids::msg_delay_countdown);
    int64_t last_whole = 0;
    bool first = true;
    // A run started during the countdown ends it (the frame as it stands is saved); a run
    // that was already saving waits out the delay before each of its frames, so it never
    // writes the same frame again and again without a wait, nor floods the window.
    const bool saving_at_start = state->capture_running.load();
    for (;;) {
        if (!state->stream_active.load() || state->capture_running.load() != saving_at_start ||
            state->exposure_delay_s.load() != seconds || (saving_at_start && state->stop_capture.load()))
            return false;
        if (first && !stream_paused_by_delay) {
            driver->pause_stream(0);
            stream_paused_by_delay = true;
        }
        first = false;
        const int64_t elapsed_ms = (now_ns() - frame_start_ns) / 1000000;
        if (elapsed_ms >= int64_t(seconds) * 1000 || state->trigger_now.load())
            break;
        const int64_t whole = elapsed_ms / 1000;
        if (whole > last_whole) {
            last_whole = whole;
            Orv_SendEvent_int_quiet(main_handler, int(seconds - whole), Ids::msg_delay_countdown);
        }
        sleep_ms(1);
    }
    driver->pause_stream(1);
    stream_paused_by_delay = false;
    state->trigger_now = false;
    return true;
}

int Video_Engine::exposure_failure_report(const std::string& text, int limit)
{
    ++failure_count;
    std::string message = without_blank_lines(text, " ") + ": Count = " + std::to_string(failure_count);
    if (limit == -2) {
        message += " (if active, the connection monitor will reset the camera soon)";
        show_preview_message(message, 2, -1);
        return 0;
    }
    if (limit < 1000 && limit != -1) {
        show_preview_message(message, 2, -1);
        if (failure_count > 200) {
            last_error = message;
            Orv_SendEvent_text_int(main_handler, message, -1, Ids::msg_no_new_data);
            return -1;
        }
    } else if (failure_count == state->frame_failure_limit.load()) {
        show_preview_message(message, 2, -1);
        last_error = message;
        Orv_SendEvent_text(main_handler, message, Ids::msg_no_new_data);
    }
    log_line("Exposure Failed: " + message, Log_Level::error);
    sleep_ms(10);
    return 0;
}

void Video_Engine::report_unsupported_pixel_format()
{
    show_preview_message("Pixel format not currently supported", 2, -1);
    if (!unsupported_reported) {
        unsupported_reported = true;
        Orv_SendEvent_text(main_handler, last_error, Ids::msg_unsupported_format);
    }
}

} // namespace Orvantel
