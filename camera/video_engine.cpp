#include "camera/video_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/frame_integrator.h"
#include "camera/motion_detector.h"
#include "camera/motion_settings.h"
#include "camera/save_handler.h"
#include "output/frame_writer.h"
#include "output/output_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace Orvantel {

namespace {

// The pause after a read that brought no frame (ms).
constexpr int64_t no_frame_wait_ms = 10;

class System_Clock final : public Engine_Clock {
public:
    int64_t now_ns() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Whole milliseconds; anything shorter only yields.
    void sleep_us(int64_t us) override
    {
        if (us < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(us / 1000));
    }
};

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

Engine_Clock& system_engine_clock()
{
    static System_Clock clock;
    return clock;
}

// ---- construction --------------------------------------------------------------------------------

Video_Engine::Video_Engine(wxEvtHandler* main, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* source,
                           Answer_Queue* a)
    : answers(a), main_handler(main), driver(d), settings(s), state(st), log_source(source)
{
    services.clock = &system_engine_clock();
    log_line("[PROC] Constructing Engine", 33);
}

Video_Engine::~Video_Engine()
{
    log_line("[PROC] Cleaning up video engine", 34);
    end_open_run();
    notices.stop();
    // The stacker goes first: its thread reports to the preview.
    if (preview)
        preview->set_stacking_engine(nullptr);
    stacker.reset();
    preview.reset();
    capture_log.reset();
    calibration_share.withdraw();
    delete calibration;
    calibration = nullptr;
    integrator_share.withdraw();
    integrator.reset();
    run_notifier = nullptr;
    save_handler.reset();
    motion_detector.reset();
    flip_8.clear();
    flip_16.clear();
    log_line("[PROC] Destroyed", 34);
}

std::string Video_Engine::get_status_text(int) { return std::string(); }

void Video_Engine::set_services(Engine_Services s)
{
    if (!s.clock)
        s.clock = &system_engine_clock();
    services = std::move(s);
}

void Video_Engine::init_from_driver()
{
    uint16_t w = 0, h = 0;
    driver->get_resolution(w, h);
    width = w;
    height = h;
    uint16_t mw = 0, mh = 0;
    driver->get_binned_max_resolution(mw, mh);
    max_width = mw;
    max_height = mh;
    adc_bit_depth = driver->get_adc_bit_depth();
    format_code = driver->get_format_code();
    engine_mode = driver->get_engine_mode();
    colour_stream = driver->is_colour_stream();
    bayer_index = driver->get_bayer_pattern();
    double px = -1.0, py = -1.0;
    driver->get_pixel_size(px, py);
    state->pixel_size_x_um = px;
    state->pixel_size_y_um = py;
    rgb_frame_bytes = int32_t(w) * h * 3;
    reset_save_state();
}

void Video_Engine::setup(wxGLCanvas* canvas)
{
    if (setup_done)
        return;
    if (services.make_preview) {
        Preview_Request request;
        request.state = state;
        request.main_handler = main_handler;
        request.width = width;
        request.height = height;
        request.colour_stream = colour_stream;
        request.bit_depth = bit_depth;
        request.channels = channels;
        request.adc_bit_depth = adc_bit_depth;
        request.settings = settings;
        request.lookup_tables = lookup_tables;
        request.calibration_slot = &calibration_share;
        request.bayer_slot = &bayer_index;
        request.integrator_slot = &integrator_share;
        preview = services.make_preview(request, canvas);
    }
    if (services.make_capture_log)
        capture_log = services.make_capture_log(state, settings, driver, log_source);
    setup_done = true;
}

void Video_Engine::set_lookup_tables(const Display_Lookup_Tables* tables)
{
    lookup_tables = tables;
    driver->set_lookup_tables(tables);
}

void Video_Engine::set_fits_keyword_source_a(const void* source)
{
    fits_source_a = source;
    if (capture_log)
        capture_log->set_fits_keyword_source(0, source);
}

void Video_Engine::set_fits_keyword_source_b(const void* source)
{
    fits_source_b = source;
    if (capture_log)
        capture_log->set_fits_keyword_source(1, source);
}

void Video_Engine::show_preview_message(const std::string& text, int kind, int duration)
{
    if (preview)
        preview->show_message(text, kind, duration);
}

void Video_Engine::clear_preview_message(int argument)
{
    if (preview)
        preview->clear_message(argument != 0);
}

template <typename T>
void Video_Engine::show_frame(const T* data, int32_t frame_channels, int32_t depth, bool raw_display)
{
    // A frame the preview would not render costs the capture thread nothing for the display.
    if (!display_wanted())
        return;
    if (defer_display) {
        shown = Shown_Frame{.data = data, .wide = sizeof(T) == 2, .raw_display = raw_display,
                            .channels = frame_channels, .depth = depth, .white = display_maximum,
                            .black = display_minimum};
        return;
    }
    if constexpr (sizeof(T) == 2)
        preview->upload_frame_16(data, frame_channels, depth, display_maximum, display_minimum, false, raw_display);
    else
        preview->upload_frame_8(data, frame_channels, depth, display_maximum, display_minimum, false, raw_display);
}

void Video_Engine::hand_over_frame()
{
    const Shown_Frame f = std::exchange(shown, Shown_Frame{});
    if (f.data == nullptr || !preview)
        return;
    if (f.warn_on_failure) {
        try {
            hand_over(f);
        } catch (const std::runtime_error& e) {
            report_preview_failure(e);
        }
        return;
    }
    hand_over(f);
}

void Video_Engine::hand_over(const Shown_Frame& f)
{
    if (f.wide)
        hand_over_as(static_cast<const uint16_t*>(f.data), f);
    else
        hand_over_as(static_cast<const uint8_t*>(f.data), f);
}

template <typename T>
void Video_Engine::hand_over_as(const T* data, const Shown_Frame& f)
{
    if (std::vector<T>* buffer = owned_buffer(data)) {
        // Under the buffer lock: the current-frame requests look at these buffers from other threads.
        std::lock_guard guard(buffer_lock);
        T* const handed = buffer->data();
        const size_t size = buffer->size();
        bool swapped;
        if constexpr (sizeof(T) == 2)
            swapped = preview->swap_frame_16(*buffer, f.channels, f.depth, f.white, f.black, false, f.raw_display);
        else
            swapped = preview->swap_frame_8(*buffer, f.channels, f.depth, f.white, f.black, false, f.raw_display);
        if (swapped) {
            handed_over = Handed_Over{buffer->data(), handed, size, size * sizeof(T), sizeof(T) == 2};
            return;
        }
    }
    end_hand_over();
    if constexpr (sizeof(T) == 2)
        preview->upload_frame_16(data, f.channels, f.depth, f.white, f.black, false, f.raw_display);
    else
        preview->upload_frame_8(data, f.channels, f.depth, f.white, f.black, false, f.raw_display);
}

void Video_Engine::end_hand_over()
{
    if (handed_over.spare == nullptr)
        return;
    std::lock_guard guard(buffer_lock);
    handed_over = Handed_Over{};
}

void Video_Engine::restore_handed_over()
{
    if (handed_over.spare == nullptr)
        return;
    // The newest frame went to the preview and its buffer holds an older one; a step that
    // works on the buffer without reading a new frame gets the newest one back in it.
    std::lock_guard guard(buffer_lock);
    // Only into the buffer it came from, as large as it was: a format change in between may
    // have replaced it.
    size_t room = 0;
    if (handed_over.wide) {
        if (const auto* buffer = owned_buffer(static_cast<const uint16_t*>(handed_over.spare)))
            room = buffer->size() * sizeof(uint16_t);
    } else if (const auto* buffer = owned_buffer(static_cast<const uint8_t*>(handed_over.spare))) {
        room = buffer->size();
    }
    if (room >= handed_over.bytes)
        std::memcpy(handed_over.spare, handed_over.frame, handed_over.bytes);
    handed_over = Handed_Over{};
}

void Video_Engine::stop_preview()
{
    log_line("[PROC] Stopping preview screen from this location is not required for the current configuration", 34);
}

size_t Video_Engine::frame_samples(const void* frame)
{
    return frame == nullptr ? 0 : unknown_frame_samples;
}

int Video_Engine::integration_depth() const { return state->integration_active.load() ? 16 : 8; }

int Video_Engine::get_display_channels()
{
    if (!colour_stream)
        return 1;
    if (state->debayer_output.load() == 0 && state->debayer_enabled.load())
        return 1;
    return state->greyscale.load() ? 1 : 3;
}

int Video_Engine::channels_by_mode() const
{
    return state->debayer_output.load() == 2 && colour_stream ? 3 : 1;
}

void Video_Engine::set_bytes_per_pixel(int bytes) { driver->set_buffer_size(bytes); }

void Video_Engine::prepare_driver_16(bool allocate)
{
    driver->prepare_16bit_buffer(&display_maximum, &display_minimum, allocate);
}

int64_t Video_Engine::now_ns() { return services.clock->now_ns(); }
void Video_Engine::sleep_ms(int64_t ms) { services.clock->sleep_us(ms * 1000); }

void Video_Engine::log_with_timestamp(const std::string& text)
{
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm t{};
    localtime_r(&now, &t);
    log_line("[HELPER] " + text + ": " + std::to_string(t.tm_year + 1900) + "/" + std::to_string(t.tm_mon + 1) + "/" +
                 std::to_string(t.tm_mday) + "--" + std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" +
                 std::to_string(t.tm_sec),
             37);
}

const char* Video_Engine::control_name(int32_t id)
{
    switch (id) {
    case 1: return "Bandwidth";
    case 2: return "High Speed Mode";
    case 3: return "Exposure";
    case 4: return "Gain";
    case 5: return "Gamma";
    case 6: return "Brightness";
    case 7: return "Contrast";
    case 8: return "Sharpness";
    case 9: return "Hue";
    case 10: return "Saturation";
    case 11: return "WB - Red";
    case 12: return "WB - Green";
    case 13: return "WB - Blue";
    case 14: return "White Balance";
    case 15: return "Black Level";
    case 16: return "Colour Temp";
    case 17: return "Colour Tint";
    default: return "Control";
    }
}

// ---- thread ------------------------------------------------------------------------------------

void Video_Engine::video_engine_thread_main()
{
    log_line("[PROC] Main thread initialisation", 31);
    log_line("[PROC] Camera name is: " + driver->get_camera_name(), 37);
    bool retry = false;
    // A driver may throw anything (SDK codes come as integers); none of it may leave the thread.
    std::string init_error;
    bool init_failed = false;
    try {
        driver->init_camera(retry);
    } catch (const std::exception& e) {
        init_failed = true;
        init_error = e.what();
    } catch (int code) {
        init_failed = true;
        init_error = "The camera did not initialise (error code " + std::to_string(code) + ")";
    } catch (...) {
        init_failed = true;
        init_error = "The camera did not initialise (unknown error)";
    }
    if (init_failed) {
        last_error = init_error;
        bool go_on = false;
        if (retry && !state->continue_after_init_failure.load()) {
            Orv_SendEvent(main_handler, Ids::msg_init_question);
            go_on = answers && answers->receive() != 0;
        } else {
            go_on = state->continue_after_init_failure.load();
        }
        if (!go_on) {
            Orv_SendEvent_text(main_handler, last_error, Ids::msg_init_failed);
            return;
        }
    }
    // The write ring's first two buffers are readied beside the stream, so that a run's first
    // frame does not wait for their pages; given back when the stream ends.
    struct Ring_Start {
        std::thread readying;
        ~Ring_Start()
        {
            if (readying.joinable())
                readying.join();
            Frame_Writer::release_start();
        }
    } ring_start;
    int end_code = 0;
    try {
        log_line("[PROC] Thread starting streaming", 31);
        bool warn = false;
        std::string warning;
        driver->get_stream_warning(warn, warning);
        if (warn && state->stream_warning_level.load() > 1)
            Orv_SendEvent_text(main_handler, warning, Ids::msg_stream_warning);
        driver->start_streaming();
        state->streaming_started = true;
        const size_t frame_bytes = size_t(width.load()) * height.load() * std::max<size_t>(channels, 1) *
                                   (bit_depth > 8 ? 2 : 1);
        try {
            ring_start.readying = std::thread([frame_bytes] { Frame_Writer::prepare_start(frame_bytes); });
        } catch (const std::system_error&) {
            // No thread to spare: the run readies its first buffers itself.
        }
        state->first_frame = true;
        log_line("[PROC] " + std::to_string(width) + " x " + std::to_string(height) + " format: " +
                     std::to_string(format_code) + " bit depth: " + std::to_string(bit_depth),
                 37);
        log_line("[PROC] Main loop starting", 37);
        log_line("[PROC] Timer accuracy: 1000000000", 37);
        force_end = false;
        state->stream_active = true;
        end_code = frame_loop();
    } catch (const std::exception& e) {
        notices.stop();
        last_error = e.what();
        Orv_SendEvent_text(main_handler, last_error, Ids::msg_init_failed);
        return;
    } catch (int code) {
        notices.stop();
        last_error = "The camera failed to stream (error code " + std::to_string(code) + ")";
        Orv_SendEvent_text(main_handler, last_error, Ids::msg_init_failed);
        return;
    } catch (...) {
        notices.stop();
        last_error = "The camera failed to stream (unknown error)";
        Orv_SendEvent_text(main_handler, last_error, Ids::msg_init_failed);
        return;
    }
    video_engine_thread_close(end_code);
}

void Video_Engine::video_engine_thread_close(int end_code)
{
    log_line("[PROC] Main thread closing", 37);
    log_run_gaps();   // a run the stream's end cut short
    if (stream_gaps.count() > 0)
        log_line(stream_gaps.summary("[PROC] Capture loop gaps between reads, stream"), 37);
    stream_gaps.reset();
    read_end_ns = 0;
    // The last frame notices come before the thread's end.
    notices.stop();
    // A run still open is ended later, with the engine (the window closing): the log takes
    // what the camera tells now, while it is still open.
    if (save_handler && capture_log)
        capture_log->update_camera_facts();
    try {
        driver->close_camera();
    } catch (const std::exception& e) {
        last_error = e.what();
    } catch (...) {
        last_error = "The camera did not close (unknown error)";
    }
    if (end_code == Ids::loop_external_change || end_code == Ids::loop_server_disconnect)
        Orv_SendEvent_text_int(main_handler, last_error, end_code, Ids::msg_critical_error);
    else if (end_code == Ids::loop_failed)
        Orv_SendEvent_text(main_handler, last_error, Ids::msg_critical_error);
    Orv_SendEvent_int(main_handler, end_code, Ids::msg_thread_ended);
    log_line_value("[PROC] Main Processing Thread Complete: ", end_code, 37);
}

// ---- pending controls -------------------------------------------------------------------------------

void Video_Engine::apply_pending_control()
{
    const int32_t code = state->pending_control.load();
    switch (code) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 15: case 16: case 17:
        apply_control_change(driver->map_control_id(code), int32_t(stored_control_value(*state, unsigned(code))),
                             control_name(code));
        break;
    case 3: apply_exposure_change(); break;
    case 41: break;
    case 44: apply_roi(); break;
    case 72: case 73: case 74: refresh_after_one_touch(code); break;
    default: {
        int expected = code;
        state->pending_control.compare_exchange_strong(expected, 0);
        log_line("[PROC] Invalid control, resetting", 35);
        return;
    }
    }
    // A change during a run is what the run's log tells of the camera.
    if (save_handler && capture_log)
        capture_log->update_camera_facts();
}

namespace {
// Clears the pending code unless the window has asked for another change meanwhile.
void clear_pending(Capture_State* state, int32_t code)
{
    int32_t expected = code;
    state->pending_control.compare_exchange_strong(expected, 0);
}
} // namespace

void Video_Engine::apply_control_change(int32_t sdk_id, int32_t value, const std::string& name)
{
    const int32_t code = state->pending_control.load();
    failure_count = 0;
    try {
        const auto held = driver->lock_driver();
        driver->set_control(sdk_id, value, name);
    } catch (const std::exception& e) {
        show_preview_message(name + ": Not Responding: " + e.what(), 2, 2);
        log_line("[PROC] Control Not Responding (" + std::string(e.what()) + ")  control number: " +
                     std::to_string(sdk_id),
                 31);
    } catch (...) {
        log_line("[PROC]: An unhandled exception occurred while setting the camera control, control was: " +
                     std::to_string(sdk_id),
                 31);
    }
    clear_pending(state, code);
}

void Video_Engine::apply_exposure_change()
{
    failure_count = 0;
    try {
        const auto held = driver->lock_driver();
        driver->set_exposure(state->exposure.load());
    } catch (int) {
        state->pending_control = Ids::ctl_exposure;   // try again on the next pass
        return;
    } catch (const std::exception& e) {
        show_preview_message(std::string("Exposure: Not Responding: ") + e.what(), 2, 2);
        log_line("[PROC] Control Not Responding (" + std::string(e.what()) + ")  control was exposure", 31);
    } catch (...) {
        log_line("[PROC]: An unhandled exception occurred while setting the camera control, control was: Exposure",
                 31);
    }
    clear_pending(state, Ids::ctl_exposure);
}

void Video_Engine::refresh_after_one_touch(int32_t code)
{
    clear_pending(state, code);
    try {
        const auto held = driver->lock_driver();
        if (code == Ids::ctl_one_touch_gain) {
            state->gain = driver->get_control_current(driver->map_control_id(Ids::ctl_gain));
            Orv_SendEvent(main_handler, Ids::msg_one_touch_gain);
        } else if (code == Ids::ctl_one_touch_exposure) {
            state->exposure = driver->get_control_current(driver->map_control_id(Ids::ctl_exposure));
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
        log_line(std::string("[PROC] Failed to get control value after one-touch, error is : ") + e.what(), 31);
    } catch (...) {
        log_line("[PROC] Failed to get control value after one-touch, no further error message available", 31);
    }
}

void Video_Engine::apply_roi()
{
    if (!state->roi_enabled.load()) {
        clear_pending(state, Ids::ctl_roi_moved);
        return;
    }
    try {
        const auto held = driver->lock_driver();
        driver->set_roi(Roi_Position{state->roi_x.load(), state->roi_y.load()});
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
    clear_pending(state, Ids::ctl_roi_moved);
}

bool Video_Engine::exposure_delay_wait(int64_t frame_start_ns)
{
    const int32_t seconds = state->exposure_delay_s.load();
    if (seconds == 0) {
        if (stream_paused_by_delay) {
            driver->pause_stream(1);
            stream_paused_by_delay = false;
        }
        state->delay_active = false;
        Orv_SendEvent_int_quiet(main_handler, Ids::delay_switched_off, Ids::msg_delay_countdown);
        log_line("[PROC] Disabling exposure delay", 37);
        return true;
    }
    if (seconds < 0) {
        Orv_SendEvent_int_quiet(main_handler, Ids::delay_waiting_for_trigger, Ids::msg_delay_countdown);
        if (!stream_paused_by_delay) {
            driver->pause_stream(0);
            stream_paused_by_delay = true;
        }
        if (!state->trigger_now.load()) {
            sleep_ms(1000);
            return false;
        }
        driver->pause_stream(1);
        stream_paused_by_delay = false;
        state->trigger_now = false;
        log_line("[PROC] Exposing the camera", 37);
        return true;
    }
    Orv_SendEvent_int_quiet(main_handler, seconds, Ids::msg_delay_countdown);
    int64_t last_whole = 0;
    bool first = true;
    for (;;) {
        if (!state->stream_active.load() || state->capture_running.load() ||
            state->exposure_delay_s.load() != seconds)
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
    log_line("Exposure Failed: " + message, 31);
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

// ---- the family loop skeleton -----------------------------------------------------------------------

Video_Engine::Read_Outcome Video_Engine::on_read_failure(const Read_Failure& failure, int64_t, int& end_code,
                                                         std::unique_lock<std::mutex>&)
{
    last_error = failure.text;
    end_code = Ids::loop_failed;
    return Read_Outcome::end_loop;
}

// The same notices and log lines as Orv_SendEvent_int and Orv_SendEvent_now, without building
// the log texts again for every frame: the queued copy of 1000013 is the only allocation.
void Video_Engine::post_frame_notices(int frame_time_ms, const Family_Traits& traits)
{
    static const std::string time_sending = ">>> Orv_SendEvent 2 - ID is: " + std::to_string(Ids::msg_frame_time);
    static const std::string time_sent = ">>> Orv_SendEvent 2 - Sent: " + std::to_string(Ids::msg_frame_time);
    static const std::string done_sending = ">>> Orv_SendEvent 1 - ID is: " + std::to_string(Ids::msg_frame_done);
    static const std::string done_sent = ">>> Orv_SendEvent 1 - Sent: " + std::to_string(Ids::msg_frame_done);
    if (services.notice_pump) {
        if (!notices.running())
            notices.start(main_handler);
        notices.frame(frame_time_ms, traits.post_frame_done, !traits.quiet_frame_time);
        return;
    }
    if (!traits.quiet_frame_time)
        log_line(time_sending, 37);
    if (main_handler) {
        wxCommandEvent event(wxEVT_TEXT, Ids::msg_frame_time);
        event.SetEventObject(main_handler);
        event.SetInt(frame_time_ms);
        main_handler->QueueEvent(event.Clone());
    }
    if (!traits.quiet_frame_time)
        log_line(time_sent, 37);
    if (traits.post_frame_done) {
        log_line(done_sending, 37);
        if (main_handler) {
            wxCommandEvent event(wxEVT_TEXT, Ids::msg_frame_done);
            event.SetEventObject(main_handler);
            main_handler->ProcessEvent(event);
        }
        log_line(done_sent, 37);
    }
}

void Video_Engine::note_read_start(int64_t now)
{
    // Only a pass that began with a new frame counts: after a failed or empty read, or a
    // wait on purpose, the thread did not owe the camera a read.
    if (read_end_ns != 0) {
        stream_gaps.add(now - read_end_ns);
        if (state->capture_running.load())
            run_gaps.add(now - read_end_ns);
    }
    read_end_ns = 0;
}

void Video_Engine::log_run_gaps()
{
    if (run_gaps.count() > 0)
        log_line(run_gaps.summary("[PROC] Capture loop gaps between reads, run"), 37);
    run_gaps.reset();
}

void Video_Engine::note_new_frame()
{
    const int64_t now = now_ns();
    if (last_new_frame_ns != 0 && now > last_new_frame_ns) {
        // Smoothed over about eight frames: a frame late now and then moves it little.
        const double interval = double(now - last_new_frame_ns);
        frame_interval_ns = frame_interval_ns > 0 ? frame_interval_ns + (interval - frame_interval_ns) / 8 : interval;
    }
    last_new_frame_ns = now;
}

double Video_Engine::stream_frame_rate() const
{
    return frame_interval_ns > 0 ? 1e9 / frame_interval_ns : 0.0;
}

int Video_Engine::run_family_loop(const Family_Traits& traits)
{
    if (traits.wait_before_first)
        sleep_ms(500);
    if (traits.pending_41_first)
        state->pending_control = Ids::ctl_flip_changed;
    previous_frame_time = 0;
    // The preview gets each frame once the frame's work is done, swapped rather than copied.
    defer_display = true;
    struct Display_Reset {
        Video_Engine& engine;
        ~Display_Reset()
        {
            engine.defer_display = false;
            engine.shown = Shown_Frame{};
        }
    } display_reset{*this};
    while (state->stream_active.load()) {
        const int64_t t0 = now_ns();
        std::unique_lock<std::mutex> lock(frame_lock, std::defer_lock);
        shown = Shown_Frame{};
        try {
            if (traits.has_delay && state->delay_active.load() && !exposure_delay_wait(t0)) {
                read_end_ns = 0;   // the delay's wait is no stall
                if (state->capture_running.load()) {
                    restore_handed_over();
                    log_line(traits.snapshot_log, 37);
                    family_save_step(traits, 0);
                    clear_preview_message(0);
                }
                continue;
            }
            const int32_t code = state->pending_control.load();
            if (code == Ids::ctl_flip_changed && traits.code_41_updates_bayer) {
                update_bayer_pattern();
                clear_pending(state, code);
            } else if (code != 0) {
                apply_pending_control();
            }

            lock.lock();
            bool processing = true;
            bool failed = false;
            Read_Failure failure;
            driver->take_no_new_frame();   // a mark left by a read outside the loop
            note_read_start(now_ns());
            try {
                if (!read_frame()) {
                    report_unsupported_pixel_format();
                    if (!traits.unsupported_goes_on) {
                        lock.unlock();
                        sleep_ms(10);
                        continue;
                    }
                    processing = false;
                }
            } catch (const std::runtime_error& e) {
                failed = true;
                failure.kind = Read_Failure::exception;
                failure.runtime_error = true;
                failure.text = e.what();
            } catch (const std::exception& e) {
                failed = true;
                failure.kind = Read_Failure::exception;
                failure.text = e.what();
            } catch (int v) {
                failed = true;
                failure.kind = Read_Failure::integer;
                failure.code = v;
            } catch (...) {
                failed = true;
                failure.kind = Read_Failure::other;
            }
            // A read that brought no new frame (paused, stopped, aborted or failed) hands nothing on:
            // the buffer still holds the previous frame.
            const bool no_frame = driver->take_no_new_frame();
            if (failed) {
                int end_code = 0;
                Read_Outcome outcome = on_read_failure(failure, t0, end_code, lock);
                if (outcome == Read_Outcome::process && no_frame) {
                    // A cancelled exposure is over once its read has ended.
                    if (traits.clear_cancelled)
                        state->exposure_cancelled = false;
                    outcome = Read_Outcome::next_pass;
                }
                if (outcome != Read_Outcome::process && lock.owns_lock())
                    lock.unlock();
                if (outcome == Read_Outcome::end_loop)
                    return end_code;
                if (outcome == Read_Outcome::next_pass)
                    continue;
            } else if (no_frame) {
                // A paused or stopped driver answers at once: wait before asking again
                // rather than spin on it.
                lock.unlock();
                sleep_ms(no_frame_wait_ms);
                continue;
            }
            // The buffer holds the new frame; a failed read that is processed anyway works on
            // the newest frame, as if it had stayed in the buffer.
            if (failed) {
                restore_handed_over();
            } else {
                end_hand_over();
                note_new_frame();
                read_end_ns = last_new_frame_ns;
            }
            after_read();
            if (processing && (!state->exposure_cancelled.load() || process_cancelled())) {
                if (!process_by_format()) {
                    if (!traits.unsupported_goes_on) {
                        last_error = "Pixel mapping not supported";
                        lock.unlock();
                        return Ids::loop_failed;
                    }
                }
            }
            lock.unlock();
            clear_preview_message(0);

            if (state->master_build.load() != 0)
                accumulate_calibration();
            if (traits.has_integration && state->integration_active.load() && integrator)
                integrate_by_format();
            if (state->capture_running.load()) {
                run_time += previous_frame_time;
                family_save_step(traits, previous_frame_time);
            }
            hand_over_frame();
            const int frame_time = int((now_ns() - t0) / 1000000);
            previous_frame_time = frame_time;
            post_frame_notices(frame_time, traits);
            if (traits.reset_failures_each_pass)
                failure_count = 0;
            if (traits.clear_cancelled)
                state->exposure_cancelled = false;
        } catch (const std::exception& e) {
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

// ---- frame processing -----------------------------------------------------------------------------------

int32_t Video_Engine::update_bayer_pattern()
{
    if (!state->debayer_enabled.load())
        return 0;
    int32_t result;
    if (state->bayer_auto.load()) {
        static const char* letters[4] = {"RGGB", "BGGR", "GBRG", "GRBG"};
        int32_t native = driver->get_bayer_pattern();
        if (native < 0 || native > 3)
            native = 3;
        char block[4] = {letters[native][0], letters[native][1], letters[native][2], letters[native][3]};
        const int flip = state->flip_mode.load();
        if (flip == 1 || flip == 3) {
            std::swap(block[0], block[1]);
            std::swap(block[2], block[3]);
        }
        if (flip == 2 || flip == 3) {
            std::swap(block[0], block[2]);
            std::swap(block[1], block[3]);
        }
        const std::string text(block, 4);
        result = 3;
        for (int i = 0; i < 4; ++i)
            if (text == letters[i])
                result = i;
        log_line("[PROC] Bayer pattern is: " + text, 37);
        const int out = state->output_format.load();
        if (out == Ids::output_avi || out == Ids::output_bmp) {
            result ^= 1;   // 0 <-> 1, 2 <-> 3: the red-blue twin
            log_line("[PROC] Using BGR file format (AVI or Widows Bitmap, flipping bayer pattern to match", 37);
        }
    } else {
        result = state->bayer_pattern.load();
    }
    if (result != state->bayer_pattern.load()) {
        Orv_SendEvent_int(main_handler, result, Ids::msg_bayer_changed);
        state->bayer_pattern = result;
    }
    bayer_index = result;
    return result;
}

void Video_Engine::log_colour_mode(int kind)
{
    if (kind != 3) {
        log_line("[PROC] Colour mode is Greyscale", 37);
        return;
    }
    calculate_colour_mode(0);
    const int out = state->output_format.load();
    const bool bgr = out == Ids::output_avi || out == Ids::output_bmp;
    if (bit_depth == 16)
        log_line("[PROC] Colour mode is RGB", 37);
    else if (channels == 3)
        log_line(bgr ? "[PROC] Colour mode is BGR" : "[PROC] Colour mode is RGB", 37);
    else
        log_line("[PROC] Colour mode is RAW", 37);
}

int Video_Engine::compute_colour_mode()
{
    if (!colour_stream) {
        ser_colour_id = Ids::ser_mono;
        channels = 1;
    } else if (state->debayer_saved_data.load()) {
        ser_colour_id = Ids::ser_rgb;
        channels = 3;
    } else {
        static constexpr uint16_t ids[4] = {Ids::ser_rggb, Ids::ser_bggr, Ids::ser_gbrg, Ids::ser_grbg};
        const int32_t b = state->bayer_pattern.load();
        ser_colour_id = b >= 0 && b <= 3 ? ids[b] : Ids::ser_bggr;
        channels = 1;
    }
    return channels;
}

void Video_Engine::ensure_rgb(std::vector<uint8_t>& rgb) const
{
    const size_t n = size_t(width) * height * 3;
    if (rgb.size() < n)
        rgb.assign(n, 0);
}

void Video_Engine::ensure_rgb(std::vector<uint16_t>& rgb) const
{
    const size_t n = size_t(width) * height * 3;
    if (rgb.size() < n)
        rgb.assign(n, 0);
}

namespace {

template <typename T>
void calibrate_in_place(Calibration_Engine* cal, int mode, T* buffer)
{
    if (!cal)
        return;
    if constexpr (sizeof(T) == 1) {
        if (mode == 7) cal->apply_flat_8(buffer, 1);
        else if (mode == 8) cal->subtract_dark_8(buffer, 1);
        else if (mode == 9) cal->calibrate_8(buffer, 1);
    } else {
        if (mode == 7) cal->apply_flat_16(buffer, 1);
        else if (mode == 8) cal->subtract_dark_16(buffer, 1);
        else if (mode == 9) cal->calibrate_16(buffer, 1);
    }
}

} // namespace

void Video_Engine::begin_colour_frame()
{
    if (!state->first_frame.load())
        return;
    update_bayer_pattern();
    if (preview)
        preview->acknowledge_first_frame();
    state->first_frame = false;
    log_colour_mode(3);
}

bool Video_Engine::engine_debayers(bool raw, int mode) const
{
    // Colour saving of a run needs the RGB picture even when the preview debayers what it shows.
    const bool saved_rgb = mode != 0 && channels == 3 && state->capture_running.load();
    return raw && (mode == 2 || (mode == 1 && (!state->raw_preview.load() || saved_rgb)));
}

bool Video_Engine::picture_for_display_only(bool raw, int mode) const
{
    // In output mode 1 the frames are kept raw (saved, integrated, added to a master) unless
    // they are kept in colour: the picture of a raw frame is then the display's alone.
    return raw && mode == 1 && channels != 3 && preview;
}

bool Video_Engine::display_wanted() const
{
    return preview && preview->wants_frame();
}

void Video_Engine::process_colour_8(uint8_t* source, std::vector<uint8_t>& rgb, int depth, bool raw)
{
    begin_colour_frame();
    const int mode = state->debayer_output.load();
    const bool engine_picture = engine_debayers(raw, mode);
    // A picture only the display needs is made for the frames the preview takes (at most one
    // a display refresh); the others keep the last one.
    const bool make_picture = !engine_picture || !picture_for_display_only(raw, mode) || display_wanted();
    const bool debayered = engine_picture && make_picture;
    if (debayered) {
        ensure_rgb(rgb);
        debayer.debayer_8(source, rgb.data(), bayer_index, mode, state->debayer_algorithm.load(), width, height);
    }
    if (make_picture && state->software_wb_mode.load() == 2 && services.white_balance && !rgb.empty()) {
        const bool colour_picture = (mode == 2 && state->debayer_enabled.load()) ||
                                    (!state->debayer_enabled.load() && colour_stream);
        if (colour_picture)
            services.white_balance(rgb.data(), state->software_wb_algorithm.load(), width, height,
                                   state->wb_brightness_correction.load());
    }
    if (stacking_running.load())
        feed_stacker_8(rgb, source, raw);
    const int cal = state->calibration_mode.load();
    if (cal == 6 || cal > 9) {
        if (preview && make_picture) {
            if (mode == 2 || !raw)
                show_frame(rgb.data(), 3, depth, false);
            else
                show_frame(source, 1, depth, mode == 1 && raw);
        }
        state->histogram_new_frame = true;
        return;
    }
    if (cal >= 7 && cal <= 9) {
        std::lock_guard guard(calibration_lock);
        // Without a debayered picture the raw frame is what gets calibrated and shown.
        const bool have_rgb = engine_picture || !raw;
        if (have_rgb) {
            if (!make_picture)
                return;
            calibrate_in_place(calibration, cal, rgb.data());
            if (preview)
                show_frame(rgb.data(), 3, depth, false);
        } else {
            if (calibration)
                calibration->calibrate_raw_8(source, cal);
            if (preview)
                show_frame(source, 1, depth, mode == 1);
        }
        state->histogram_new_frame = true;
    }
}

void Video_Engine::process_colour_16(uint16_t* source, std::vector<uint16_t>& rgb, int depth, bool raw)
{
    begin_colour_frame();
    const int mode = state->debayer_output.load();
    const bool engine_picture = engine_debayers(raw, mode);
    const bool make_picture = !engine_picture || !picture_for_display_only(raw, mode) || display_wanted();
    const bool debayered = engine_picture && make_picture;
    if (debayered) {
        ensure_rgb(rgb);
        debayer.debayer_16(source, rgb.data(), bayer_index, mode, state->debayer_algorithm.load(), width, height);
    }
    if (stacking_running.load())
        feed_stacker_16(rgb, source, raw);
    const int cal = state->calibration_mode.load();
    // A frame that is already RGB lives in the RGB buffer, which the caller passes as source.
    uint16_t* picture = raw ? rgb.data() : source;
    if (cal == 6 || cal > 9) {
        if (preview && make_picture) {
            if (mode == 2 || !raw)
                show_frame(picture, 3, depth, false);
            else
                show_frame(source, 1, depth, mode == 1);
        }
        state->histogram_new_frame = true;
        return;
    }
    if (cal >= 7 && cal <= 9) {
        std::lock_guard guard(calibration_lock);
        const bool have_rgb = engine_picture || !raw;
        if (have_rgb) {
            if (!make_picture)
                return;
            calibrate_in_place(calibration, cal, picture);
            if (preview)
                show_frame(picture, 3, depth, false);
        } else {
            if (calibration)
                calibration->calibrate_raw_16(source, cal);
            if (preview)
                show_frame(source, 1, depth, mode == 1);
        }
        state->histogram_new_frame = true;
    }
}

void Video_Engine::feed_stacker_8(std::vector<uint8_t>& rgb, const uint8_t* source, bool raw)
{
    std::lock_guard feeding(stacker_lock);
    if (!stacker)
        return;
    const uint8_t* frame = rgb.data();
    if (raw) {
        // The stacker always gets a bilinear picture of its own, whatever the display shows.
        ensure_rgb(stack_rgb_8);
        debayer.debayer_8(source, stack_rgb_8.data(), bayer_index, 1, Ids::debayer_bilinear, width, height);
        if (state->calibration_mode.load() == Ids::calibration_preview_dark) {
            std::lock_guard guard(calibration_lock);
            if (calibration)
                calibration->subtract_dark_8(stack_rgb_8.data(), 1);
        }
        frame = stack_rgb_8.data();
    }
    if (frame)
        stacker->add_frame_8bit(frame);
}

void Video_Engine::feed_stacker_16(std::vector<uint16_t>& rgb, const uint16_t* source, bool raw)
{
    std::lock_guard feeding(stacker_lock);
    if (!stacker)
        return;
    const uint16_t* frame = rgb.data();
    if (raw) {
        ensure_rgb(stack_rgb_16);
        debayer.debayer_16(source, stack_rgb_16.data(), bayer_index, 1, Ids::debayer_bilinear, width, height);
        if (state->calibration_mode.load() == Ids::calibration_preview_dark) {
            std::lock_guard guard(calibration_lock);
            if (calibration)
                calibration->subtract_dark_16(stack_rgb_16.data(), 1);
        }
        frame = stack_rgb_16.data();
    } else if (!frame) {
        frame = source;
    }
    if (frame)
        stacker->add_frame_16bit(frame);
}

template <typename T>
void Video_Engine::process_mono(T* frame, int depth)
{
    constexpr bool wide = sizeof(T) == 2;
    if (state->first_frame.load()) {
        state->first_frame = false;
        log_line("[PROC] Colour mode is Greyscale", 37);
    }
    if (stacking_running.load()) {
        std::lock_guard feeding(stacker_lock);
        if (stacker) {
            if constexpr (wide)
                stacker->add_frame_16bit(frame);
            else
                stacker->add_frame_8bit(frame);
        }
    }
    const auto upload = [&] {
        if (!preview)
            return;
        show_frame(frame, 1, depth, false);
        // A preview failure here is reported and streaming goes on, also when it comes up
        // at the hand-over.
        shown.warn_on_failure = true;
    };
    try {
        const int cal = state->calibration_mode.load();
        if (cal == 6 || cal > 9) {
            upload();
        } else {
            // One sample per pixel whatever the calibration engine was made for.
            std::lock_guard guard(calibration_lock);
            if (calibration) {
                if constexpr (wide)
                    calibration->calibrate_raw_16(frame, cal);
                else
                    calibration->calibrate_raw_8(frame, cal);
            }
            upload();
        }
    } catch (const std::runtime_error& e) {
        report_preview_failure(e);
    }
    state->histogram_new_frame = true;
}

void Video_Engine::report_preview_failure(const std::runtime_error& e)
{
    log_line(std::string("[PROC] Critical error in the preview display class, the preview display will not function: ") +
                 e.what(),
             31);
    Orv_SendEvent_text_int(main_handler,
                           std::string("Critical error in the preview display class, the preview display will not "
                                       "function:\n\n") + e.what(),
                           -1, Ids::msg_stream_warning);
}

void Video_Engine::process_mono_8(uint8_t* frame, int depth)
{
    process_mono(frame, depth);
}

void Video_Engine::process_mono_16(uint16_t* frame, int depth)
{
    process_mono(frame, depth);
}

namespace {

template <typename T>
void flip_copy(const T* in, T* out, int w, int h, int spp, int mode)
{
    const size_t row = size_t(w) * spp;
    for (int y = 0; y < h; ++y) {
        const int sy = (mode == 2 || mode == 3) ? h - 1 - y : y;
        const T* src = in + size_t(sy) * row;
        T* dst = out + size_t(y) * row;
        if (mode == 1 || mode == 3) {
            if (spp == 1) {
                std::reverse_copy(src, src + row, dst);
            } else {
                const T* from = src + row - spp;
                for (int x = 0; x < w; ++x, from -= spp, dst += spp)
                    for (int c = 0; c < spp; ++c)
                        dst[c] = from[c];
            }
        } else {
            std::memcpy(dst, src, row * sizeof(T));
        }
    }
}

} // namespace

void Video_Engine::flip_frame_8(uint8_t* frame, int samples, int bytes_per_pixel, int mode)
{
    if (mode < 1 || mode > 3)
        return;
    const size_t n = size_t(samples) * width * height;
    if (flip_8.size() < n) {
        flip_8.assign(n, 0);
        log_line("[PROC] Allocated temporary 8-bit buffer for flipping", 33);
    }
    flip_copy(frame, flip_8.data(), width, height, samples, mode);
    std::memcpy(frame, flip_8.data(), size_t(bytes_per_pixel) * width * height);
}

void Video_Engine::flip_frame_16(uint16_t* frame, int samples, int bytes_per_pixel, int mode)
{
    if (mode < 1 || mode > 3)
        return;
    const size_t n = size_t(samples) * width * height;
    if (flip_16.size() < n) {
        flip_16.assign(n, 0);
        log_line("[PROC] Allocated temporary 16-bit buffer for flipping", 33);
    }
    flip_copy(frame, flip_16.data(), width, height, samples, mode);
    // bytes_per_pixel counts bytes; the copy is in samples of two bytes.
    std::memcpy(frame, flip_16.data(), size_t(bytes_per_pixel) * width * height);
}

void Video_Engine::measure_mean_8(const uint8_t* frame, int samples)
{
    const size_t n = size_t(width) * height * samples;
    if (!n)
        return;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += frame[i];
    mean_level = int32_t(sum / n);
}

void Video_Engine::measure_mean_16(const uint16_t* frame, int samples)
{
    const size_t n = size_t(width) * height * samples;
    if (!n)
        return;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += frame[i];
    mean_level = int32_t(sum / n);
}

void Video_Engine::rgb_to_grey(const uint8_t* rgb, std::vector<uint8_t>& grey)
{
    const size_t n = size_t(width) * height;
    if (grey.size() < n)
        grey.assign(n, 0);
    for (size_t p = 0; p < n; ++p, rgb += 3)
        grey[p] = uint8_t(0.21 * rgb[0] + 0.72 * rgb[1] + 0.07 * rgb[2]);
}

void Video_Engine::swap_red_blue_8(uint8_t* rgb)
{
    const size_t n = size_t(width) * height;
    for (size_t p = 0; p < n; ++p, rgb += 3)
        std::swap(rgb[0], rgb[2]);
}

const void* Video_Engine::calibrated_copy_or_wait(int depth)
{
    const int cal = state->calibration_mode.load();
    if (cal > 9 && state->raw_preview.load()) {
        // The window may release the engine meanwhile: the pointer is read under its lock.
        std::lock_guard guard(calibration_lock);
        if (!calibration)
            return nullptr;
        return depth == 8 ? static_cast<const void*>(calibration->get_calibrated_copy_8())
                          : static_cast<const void*>(calibration->get_calibrated_copy_16());
    }
    if (cal != 6) {
        std::lock_guard wait(calibration_lock);
    }
    return nullptr;
}

template <typename T>
T* Video_Engine::pick_raw_or_rgb(bool for_saving, std::vector<T>& raw, std::vector<T>& rgb)
{
    const int mode = state->debayer_output.load();
    T* raw_buffer = raw.empty() ? nullptr : raw.data();
    T* rgb_buffer = rgb.empty() ? nullptr : rgb.data();
    if (for_saving)
        return mode == 2 && rgb_buffer ? rgb_buffer : raw_buffer;
    if (mode > 0 && colour_stream) {
        if (mode == 1 && state->debayer_enabled.load() && state->raw_preview.load() && preview) {
            if constexpr (sizeof(T) == 1)
                return preview->get_frame_buffer_8(8);
            else
                return preview->get_frame_buffer_16(16);
        }
        return rgb_buffer ? rgb_buffer : raw_buffer;
    }
    return raw_buffer;
}

template uint8_t* Video_Engine::pick_raw_or_rgb(bool, std::vector<uint8_t>&, std::vector<uint8_t>&);
template uint16_t* Video_Engine::pick_raw_or_rgb(bool, std::vector<uint16_t>&, std::vector<uint16_t>&);

} // namespace Orvantel
