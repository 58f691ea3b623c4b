// Capture runs, calibration masters, dropped frames and the services the windows call while
// the engine streams.
#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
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
#include "camera/video_engine.h"
#include "output/frame_writer.h"
#include "output/output_engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Orvantel {

namespace {
const char* product_title = "Orvantel Zivizuv";
}

// ---- calibration, integration, live stacking (GUI thread) ----------------------------------------------

Calibration_Engine* Video_Engine::create_calibration_engine()
{
    if (calibration)
        return calibration;
    calculate_colour_mode(0);
    uint16_t ch = channels;
    if (engine_mode == Ids::engine_uvc && state->greyscale.load())
        ch = 1;
    if (state->debayer_output.load() == 1 && state->debayer_enabled.load() && colour_stream)
        ch = 3;
    auto* created = new Calibration_Engine(state, width, height, ch, bit_depth);
    {
        std::lock_guard guard(calibration_lock);
        calibration = created;
    }
    calibration_share.publish(created);
    log_line("[PROC] Allocated object and memory for the calibration engine", Log_Level::info);
    return created;
}

void Video_Engine::release_calibration_engine()
{
    Calibration_Engine* old = nullptr;
    {
        // Hidden first under the lock the capture thread calibrates with: no new call of the
        // capture thread reaches it, and the calls it made have returned.
        std::lock_guard guard(calibration_lock);
        old = calibration;
        calibration = nullptr;
    }
    // Then taken back from the preview thread, which returns once its render has left it.
    calibration_share.withdraw();
    if (!old)
        return;
    old->request_stop();
    while (old->is_busy()) {
        log_line("[PROC] Waiting for calibration to complete", Log_Level::info);
        sleep_ms(1000);
    }
    delete old;
    log_line("[PROC] Calibration system memory allocation released", Log_Level::info);
}

void Video_Engine::start_integration(int32_t frames)
{
    // The preview reads the integrator's display image: taken back before it is reallocated.
    integrator_share.withdraw();
    if (!integrator) {
        const Display_Lookup_Tables* t = lookup_tables;
        integrator = std::make_unique<Frame_Integrator>(state, t ? t->gamma_table : nullptr,
                                                        t ? t->contrast_table : nullptr,
                                                        t ? t->brightness_table : nullptr);
    }
    calculate_colour_mode(0);
    integrator->set_frames_per_output(frames);
    integrator->allocate(width, height, channels);
    integrator_share.publish(integrator.get());
    state->integration_active = true;
    integration_count = frames;
    log_line_value("[PROC] Frame Integration system active: frame number: ", frames, Log_Level::info);
}

void Video_Engine::stop_integration()
{
    integrator_share.withdraw();
    if (integrator)
        integrator->release();
    integration_count = 0;
}

void Video_Engine::enable_live_stacking(bool on, wxEvtHandler* panel)
{
    if (!on) {
        // The preview leaves stacking mode and lets go of the stack before the stacker goes;
        // the capture thread feeds it under the stacker lock.
        if (preview)
            preview->set_stacking_engine(nullptr);
        stacking_running = false;
        std::lock_guard feeding(stacker_lock);
        stacker.reset();
        return;
    }
    if (stacker || !services.make_stacker)
        return;
    stacker = services.make_stacker(panel, width, height, bit_depth, colour_stream ? 3 : 1, settings);
    if (stacker && preview) {
        stacker->set_status_target(preview.get());
        preview->set_stacking_engine(stacker->native());
    }
}

void Video_Engine::set_live_stacking_running(bool on)
{
    if (!stacker)
        return;
    if (preview)
        preview->set_stacking_active(on);
    stacker->set_active(on);
    stacking_running = on;
    if (!on)
        clear_preview_message(1);
    else
        stacker->clear_stack();
}

void Video_Engine::clear_stack()
{
    if (stacker)
        stacker->clear_stack();
}

void Video_Engine::remove_last_stacked_frame()
{
    if (stacker)
        stacker->remove_frame();
}

void Video_Engine::set_stack_view(int option)
{
    if (preview)
        preview->set_stack_view_option(option);
}

void Video_Engine::set_stacking_ransac(int threshold, int iterations, int confidence_percent)
{
    if (stacker)
        stacker->set_ransac(threshold, iterations, confidence_percent / 100.0);
}

void Video_Engine::set_stacking_mode(int algorithm, int stack_mode, int replace_outliers, double sigma)
{
    if (stacker)
        stacker->set_stack_mode(algorithm, stack_mode, replace_outliers, sigma);
}

void Video_Engine::save_stack_view(const std::string& name)
{
    const int32_t number = ++stack_save_counter;
    if (preview && stacker)
        preview->request_view_save(number, stacker->get_output_folder(), name);
}

// ---- dropped frames -----------------------------------------------------------------------------------------

int Video_Engine::report_dropped_frames(int32_t frames)
{
    dropped_reports += frames;
    dropped_count += frames;
    const bool saving = state->capture_running.load();
    if (saving)
        Orv_SendEvent_int(&run_target, dropped_count, Ids::msg_dropped_saving);
    else
        Orv_SendEvent_int(main_handler, dropped_count, Ids::msg_dropped_previewing);
    if (dropped_reports < 1000)
        return 0;
    // Only the window of a run can answer: without a run there is nothing to stop, and a run
    // whose window has gone ends as the answer no would end it.
    int answer = saving ? 0 : 1;
    // A run reporting to the main window for want of its own is not asked: the main window
    // has no answer to give.
    if (wxEvtHandler* window = saving ? run_target.window_set() : nullptr) {
        asked_window = window;
        Orv_SendEvent_int(&run_target, dropped_count, Ids::msg_dropped_question);
        answer = answers ? answers->receive() : 1;
        asked_window = nullptr;
    }
    if (answer == 0) {
        try {
            finish_writing();
        } catch (const std::exception& e) {
            flush_frame_notices();
            Orv_SendEvent_text(&run_target, e.what(), Ids::msg_save_error);
        }
        flush_frame_notices();
        release_run_flags();
        Orv_SendEvent_int(&run_target, dropped_count, Ids::msg_run_ended);
        if (save_handler && frames_saved > 0) {
            try {
                save_handler->close_output(frames_saved);
            } catch (const std::exception& e) {
                Orv_SendEvent_text(&run_target, e.what(), Ids::msg_save_error);
            }
        }
        save_handler.reset();
        motion_detector.reset();
        reset_save_state();
        if (engine_mode == Ids::engine_zwo)
            driver->get_dropped_frames(1);
    }
    dropped_reports = 0;
    return 0;
}

void Video_Engine::release_event_target(wxEvtHandler* window, wxEvtHandler* replacement)
{
    run_target.release(window, replacement);
    if (window && asked_window.load() == window && answers)
        answers->post_if_none(0);
}

int Video_Engine::query_driver_mode()
{
    if (engine_mode == Ids::engine_zwo) {
        try {
            return driver->get_dropped_frames(1);
        } catch (const std::exception& e) {
            last_error = e.what();
            Orv_SendEvent_text(&run_target, last_error, Ids::msg_save_error);
            return -1;
        }
    }
    dropped_count = 0;
    dropped_reports = 0;
    return static_cast<int>(engine_mode.load());
}

// ---- capture runs (capture thread) ------------------------------------------------------------------------------

Video_Engine::Ring_Outlook Video_Engine::write_ring_outlook() const
{
    Ring_Outlook outlook;
    const double rate = stream_frame_rate();
    if (services.write_ring_bytes > 0 || services.write_ring_seconds <= 0 || rate <= 0)
        return outlook;
    const size_t bytes = size_t(width.load()) * height.load() * std::max<size_t>(channels, 1) * (bit_depth > 8 ? 2 : 1);
    if (bytes == 0)
        return outlook;
    outlook.rated = services.write_ring_seconds;
    const uint64_t available = Frame_Writer::available_memory();
    const size_t budget = Frame_Writer::ring_budget(bytes, rate, outlook.rated, available);
    const bool bounded = double(bytes) * rate * outlook.rated > double(available) * Frame_Writer::memory_share;
    outlook.held = bounded ? std::min(Frame_Writer::seconds_held(Frame_Writer::slots_for(bytes, budget), rate),
                                      outlook.rated)
                           : outlook.rated;
    return outlook;
}

void Video_Engine::set_run_limits(const Run_Limits& limits)
{
    limit_frames = limits.frames > 0 ? limits.frames : 0;
    limit_group_frames = limits.group_frames > 0 ? limits.group_frames : 0;
    limit_groups = limits.groups > 0 ? limits.groups : 0;
    limit_separate_files = limits.separate_files;
    ++limit_generation;
}

bool Video_Engine::enforce_run_limits(int kind)
{
    const uint32_t generation = limit_generation.load();
    if (generation != limits_seen) {
        // Limits set for a new run: its groups are counted from the start.
        limits_seen = generation;
        limit_group_saved = 0;
        limit_groups_done = 0;
    }
    // Only a frame the writer took counts (not one held back by the time-lapse wait or the
    // motion gate).
    const bool counted = frames_saved > limit_counted;
    limit_counted = frames_saved;
    if (!counted)
        return false;
    if (kind == Ids::capture_frames) {
        const int32_t limit = limit_frames.load();
        if (limit > 0 && frames_saved >= limit)
            state->capture_complete = true;
        return false;
    }
    if (kind != Ids::capture_timelapse)
        return false;
    const int32_t group = limit_group_frames.load();
    if (group <= 0 || ++limit_group_saved < group)
        return false;
    limit_group_saved = 0;
    ++limit_groups_done;
    // Hold further frames back until the window starts the next group.
    state->timelapse_pause = true;
    state->suppress_count_notice = true;
    const int32_t groups = limit_groups.load();
    if ((groups > 0 && limit_groups_done >= groups) || limit_separate_files.load())
        state->capture_complete = true;
    return true;
}

void Video_Engine::finish_writing()
{
    if (save_handler)
        save_handler->finish_writing(frames_saved);
}

void Video_Engine::flush_frame_notices()
{
    if (services.notice_pump)
        notices.flush();
}

void Video_Engine::post_saved_notice()
{
    if (services.notice_pump) {
        // The writer thread counts the frames of an overlapped run itself.
        if (!save_handler || !save_handler->writes_overlap())
            notices.set_saved(frames_saved);
        return;
    }
    Orv_SendEvent_int_quiet(&run_target, save_handler ? save_handler->frames_in_file(frames_saved) : frames_saved,
                            Ids::msg_frames_saved);
}

void Video_Engine::reset_save_state()
{
    log_run_gaps();
    if (services.notice_pump)
        notices.end_run();
    frames_saved = 0;
    first_stamp_us = last_stamp_us = 0;
    stamps = stamped_frames = 0;
    limit_counted = 0;
    dropped_count = 0;
    run_time = 0;
    masters_ready = false;
    master_run_open = false;
    single_frame_done = false;
    save_needs_init = true;
    run_kind = -1;
    release_run_flags();
    run_flags_released = false;
    run_target.end_run();
    if (engine_mode == Ids::engine_zwo)
        query_driver_mode();
}

void Video_Engine::release_run_flags()
{
    if (run_flags_released)
        return;
    run_flags_released = true;
    state->capture_running = false;
    state->capture_complete = false;
    state->stop_capture = false;
    state->master_build = 0;
}

void Video_Engine::family_save_step(const Family_Traits& traits, int frame_time_ms)
{
    // The window ends the run itself once it has given this thread up (end_run_of_given_up_thread):
    // a frame that comes back after that is not saved.
    std::lock_guard<std::mutex> run(run_lock);
    if (thread_given_up.load())
        return;
    // A run given up since this pass began is ended before anything of this frame is saved;
    // the frame goes to a new run only when one was raised since.
    if (take_left_open_request(traits.save_tag) && !state->capture_running.load())
        return;
    run_time += frame_time_ms;
    try {
        if (save_needs_init) {
            // Light from before Start (or before the solver asked) is not the run's.
            if (frame_begun_before_run()) {
                log_line("[PROC] The frame's exposure began before the run was asked for: not saved",
                         Log_Level::info);
                return;
            }
            if (traits.clear_cancelled_at_run_start)
                state->exposure_cancelled = false;
            calculate_colour_mode(frame_time_ms);
            if (!init_saving(frame_time_ms, true)) {
                abort_saving();
                return;
            }
            save_needs_init = false;
        }
        if (stacking_running.load())
            save_stack_per_frame();
        if (traits.save_when_cancelled || !state->exposure_cancelled.load()) {
            save_handler->set_frame_record(frame_record);
            if (!write_by_format())
                return;
        }
        // Frames the writer thread had no room for: counted and reported, never lost unseen.
        if (const int32_t dropped = save_handler ? save_handler->take_dropped() : 0; dropped > 0)
            report_dropped_frames(dropped);
        if (!save_handler)
            return;   // the user ended the run at the dropped-frames question
        after_frame_saved();
    } catch (const OverWrite_Exception& e) {
        report_overwrite(e.what());
    } catch (const std::exception& e) {
        report_save_error(traits.save_tag, e.what());
    } catch (...) {
        report_save_error(traits.save_tag, "Unknown error while saving");
    }
}

bool Video_Engine::init_saving(int frame_time_ms, bool new_run)
{
    const double rate = frame_time_ms > 0 ? 1000.0 / frame_time_ms : 0.0;
    save_handler = std::make_unique<Save_Handler>(settings, state, engine_mode, format_code, width, height, channels,
                                                  ser_colour_id, bit_depth, rate, services.make_writer);
    save_handler->set_instance_number(instance_number);
    save_handler->set_sample_bits(state->sixteen_bit_mapping.load() != 0 ? 16 : adc_bit_depth.load());
    save_handler->set_colour_order(frame_bgr);
    if (new_run) {
        const Motion_Settings* m = state->motion_settings;
        if (m && ((m->enabled.load() && m->active.load()) || m->test_mode.load())) {
            motion_detector = std::make_unique<Motion_Detector>(width, height, state, motion_dialog);
            save_handler->set_motion_detector(motion_detector.get());
            log_line("SAVE: Motion detection active", Log_Level::info);
        }
        if (!state->skip_directory_creation.load())
            save_handler->create_directories(engine_mode);
        run_kind = state->capture_kind.load();
        run_target.begin_run();
        log_line_value("[PROC] Save initialised and running with pixel format: ", format_code, Log_Level::info);
        log_with_timestamp("Zivizuv Started");
    } else {
        log_line_value("[PROC] Output size has changed, save handler has been reinitialised as a result",
                       format_code, Log_Level::info);
    }
    if (new_run && services.notice_pump) {
        if (!notices.running())
            notices.start(main_handler);
        notices.begin_run(&run_target, frames_saved);
    }
    const double stream_rate = stream_frame_rate();
    save_handler->set_write_ring(services.write_ring_bytes, services.write_ring_seconds,
                                 stream_rate > 0 ? stream_rate : rate,
                                 services.notice_pump ? notices.saved_counter() : nullptr, frames_saved);
    save_handler->open_output(fits_source_a, fits_source_b);
    if (capture_log) {
        capture_log->set_frame_size(width, height);
        capture_log->set_saved_channels(channels);
        capture_log->set_master_frames(master_run_open ? master_frames_requested : 0);
        capture_log->record_capture_start();
    }
    if (new_run)
        restart_stack_for_run();
    {
        std::lock_guard feeding(stacker_lock);   // live stacking may be switched off meanwhile
        if (stacker)
            stacker->log_capture_run(true);
    }
    return true;
}

bool Video_Engine::save_current_frame(const uint8_t* frame)
{
    if (state->integration_active.load() && integrator) {
        if (!integrator->is_frame_ready())
            return false;
        // The window may stop integrating (and free the sum) meanwhile: save under the sum's lock.
        const bool saved = integrator->with_sum([&](const uint16_t* sum) {
            // The sum's record: the light of all its frames, from the first one's start.
            save_handler->set_frame_record(integrator->sum_record());
            save_handler->save_frame_16bit(sum, frames_saved);
            // The master accumulates the integrated frame before the sum is cleared for the next one.
            std::lock_guard guard(calibration_lock);
            if (calibration)
                calibration->accumulate_16(sum);
        });
        if (!saved)
            return false;
        integrator->reset();
        return true;
    }
    if (!frame)
        return false;
    save_handler->save_frame_8bit(frame, frames_saved);
    return true;
}

void Video_Engine::note_saved_frame_stamp()
{
    if (frames_saved < stamped_frames)
        stamped_frames = frames_saved;   // a new count (the next group's file)
    if (frames_saved == stamped_frames)
        return;
    stamped_frames = frames_saved;
    // The same stamp the frame's file carries.
    int64_t stamp = save_handler ? save_handler->last_saved_record().start_us : 0;
    if (stamp <= 0)
        stamp = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    if (stamps == 0)
        first_stamp_us = stamp;
    last_stamp_us = stamp;
    ++stamps;
}

double Video_Engine::run_frame_rate() const
{
    if (stamps >= 2 && last_stamp_us > first_stamp_us)
        return (stamps - 1) * 1e6 / double(last_stamp_us - first_stamp_us);
    // A run without saved frames or without measured time has no rate.
    // One frame has no rate, whatever the loop took for it.
    return frames_saved > 1 && run_time > 0 ? 1000.0 / (run_time / frames_saved) : -9999.0;
}

void Video_Engine::after_frame_saved()
{
    const bool new_frame = frames_saved != stamped_frames;
    note_saved_frame_stamp();
    if (capture_log) {
        capture_log->note_frame_filter();
        if (new_frame && save_handler)
            capture_log->note_frame_record(save_handler->last_saved_record(), frames_saved);
    }
    if (force_end.load()) {
        // The window that asked has gone: the run ends as Stop ends it (its file closed with
        // every frame, its capture log written), telling nobody.
        force_end = false;
        log_line("[PROC] Force termination of capture", Log_Level::info);
        end_run_untold();
        return;
    }
    if (state->motion_stop.load()) {
        // The motion test keeps the run alive; motion-gated saving ends it.
        const Motion_Settings* motion = state->motion_settings.load();
        const bool keep = motion && motion->test_mode.load();
        if (!keep) {
            state->capture_running = false;
            state->motion_stop = false;
            save_handler.reset();
            motion_detector.reset();
            reset_save_state();
            Orv_SendEvent(motion_dialog, Ids::msg_motion_stop);
        }
        return;
    }
    const int kind = state->capture_kind.load();
    const bool group_ended = enforce_run_limits(kind);
    if (kind == Ids::capture_snapshot || kind == Ids::capture_solver_image) {
        state->capture_complete = true;
        if (run_target.run_has_window())
            Orv_SendEvent(&run_target, kind == Ids::capture_snapshot ? Ids::msg_snapshot_saved : Ids::msg_solver_image_saved);
        else
            log_line("[PROC] Event handler was null", Log_Level::info);
        single_frame_done = true;
    }
    if (!state->capture_complete.load()) {
        if (group_ended || !(kind == Ids::capture_timelapse && state->suppress_count_notice.load()))
            post_saved_notice();
        return;
    }
    // Stop: what the writer thread holds goes to the file before it is closed (a failed
    // write ends the run as a save error instead).
    finish_writing();
    complete_run(true, group_ended);
}

void Video_Engine::complete_run(bool tell, bool group_ended)
{
    wxEvtHandler* run = tell ? static_cast<wxEvtHandler*>(&run_target) : nullptr;
    // The window counts a time-lapse run's groups from these notices: the frame that ends a
    // group's file or the run is counted too.
    if (group_ended && tell)
        post_saved_notice();
    flush_frame_notices();
    if (save_handler && frames_saved > 0) {
        try {
            save_handler->close_output(frames_saved);
        } catch (const std::exception& e) {
            Orv_SendEvent_text(run, e.what(), Ids::msg_save_error);
        }
    }
    log_line_value("[PROC] Frames Saved: ", frames_saved, Log_Level::info);
    if (!single_frame_done && capture_log) {
        try {
            capture_log->write_log_file(frames_saved, run_frame_rate(), integration_count);
        } catch (const std::exception& e) {
            Orv_SendEvent_text(run, std::string("Unable to write the camera log file.\n\n") + e.what(),
                               Ids::msg_stream_warning);
        }
    }
    // The master is on disk before the window hears of the run's end; the notice names it.
    const std::string master = masters_ready && calibration ? save_calibration_master() : std::string();
    release_run_flags();
    Orv_SendEvent_text_int(run, master, frames_saved, Ids::msg_run_ended);
    finish_stacking_run(false);
    save_handler.reset();
    motion_detector.reset();
    reset_save_state();
    log_with_timestamp("Zivizuv Stopped");
}

bool Video_Engine::end_run_of_given_up_thread(std::chrono::milliseconds wait)
{
    thread_given_up = true;
    stop_preview();
    // A thread stuck in the camera read is outside the run: its file is closed with every frame
    // written and its capture log written, as Stop does. One stuck inside the run (a write that
    // never returns) keeps it.
    std::unique_lock<std::mutex> run(run_lock, std::try_to_lock);
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (!run.owns_lock() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        run.try_lock();
    }
    if (!run.owns_lock()) {
        log_line("[PROC] The capture thread did not leave the capture run, its file is left as it stands",
                 Log_Level::error);
        return false;
    }
    end_open_run();
    return true;
}

void Video_Engine::end_open_run()
{
    // The engine goes (the window closing, a close signal, the camera disconnected) while a
    // run was saving: the run ends as Stop ends it, its file closed with every frame written
    // and its capture log beside it. Nobody is told: whoever started the run is going away.
    // (A thread restarted on the kept engine by the connection monitor goes on with the run.)
    const int kind = state->capture_kind.load();
    if (!save_handler || kind == Ids::capture_snapshot || kind == Ids::capture_solver_image)
        return;
    log_line("[PROC] The capture engine ends during a capture, the run is ended as by Stop", Log_Level::info);
    end_run_untold();
}

void Video_Engine::end_run_untold()
{
    run_target.drop_run_window();
    notices.drop_run();
    try {
        finish_writing();
    } catch (const std::exception& e) {
        log_line(std::string("[PROC] The last frames of the run could not be written: ") + e.what(), Log_Level::error);
    }
    complete_run(false, false);
}

void Video_Engine::end_left_open_run_if_asked(std::string_view tag)
{
    if (!run_left_open.load())
        return;
    std::lock_guard<std::mutex> run(run_lock);
    if (thread_given_up.load())
        return;
    take_left_open_request(tag);
}

void Video_Engine::end_run_left_open(const std::function<void()>& put_back)
{
    run_left_open = true;
    // A dropped-frames question of the run waits under the run lock for an answer only this
    // thread gives: it is answered no, as for a window that goes.
    if (asked_window.load() && answers)
        answers->post_if_none(0);
    // Every read of the lent parameters for a run (its opening, its file names, its kind as
    // its frame is saved) is made under the run lock. A thread stuck in the run's write (a
    // disk that stopped answering) has named its file already: it is not waited for without
    // end, nor once given up.
    std::unique_lock<std::mutex> run(run_lock, std::try_to_lock);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!run.owns_lock() && !thread_given_up.load() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        run.try_lock();
    }
    if (!run.owns_lock())
        log_line("[PROC] The capture thread did not leave the capture run, the parameters are put back all the same",
                 Log_Level::error);
    if (put_back)
        put_back();
}

bool Video_Engine::take_left_open_request(std::string_view tag)
{
    // The window lowers capture_running before it asks: once the request is seen here, a
    // capture_running read after it is the window's lowered flag or a new run's.
    if (!run_left_open.exchange(false))
        return false;
    if (save_needs_init)
        return true;   // nothing was opened: nothing to close
    log_line("[PROC] The capture run was given up without Stop, it is ended as by Stop", Log_Level::info);
    // The run's flags are the window's again (lowered, or raised by now for the next run):
    // the end leaves them as they stand.
    run_flags_released = true;
    // One image given up has no capture log, as it has none once saved.
    if (run_kind == Ids::capture_snapshot || run_kind == Ids::capture_solver_image)
        single_frame_done = true;
    try {
        finish_writing();
        complete_run(true, false);
    } catch (const std::exception& e) {
        report_save_error(tag, e.what());
    }
    return true;
}

void Video_Engine::report_save_error(std::string_view tag, const std::string& reason, bool clear_flag)
{
    if (clear_flag)
        state->save_error = false;
    std::string text = reason;
    try {
        finish_writing();
    } catch (const std::exception&) {
        // The reason given stands; the frames before the failed write are in the file.
    }
    // A container keeps what reached the disk: closing it fixes its counts, so the file holds
    // exactly the frames counted as saved (destroying it unclosed would leave a zero header).
    Output_Engine* writer = save_handler && save_handler->container_open() ? save_handler->writer() : nullptr;
    const std::string container = writer ? writer->container_name() : std::string();
    if (!container.empty()) {
        try {
            save_handler->close_output(frames_saved);
            text += "\n\nThe " + container + " file holds the " + std::to_string(frames_saved) + " frame" +
                    (frames_saved == 1 ? "" : "s") + " saved before the error.";
        } catch (const std::exception& e) {
            text += "\n\n";
            text += e.what();
        }
    }
    last_error = text;
    std::string flat = text;
    for (size_t p = flat.find("\n\n"); p != std::string::npos; p = flat.find("\n\n", p))
        flat.erase(p, 2);
    log_line(std::string(tag) + ": Unable to save data: " + flat, Log_Level::error);
    const int kind = state->capture_kind.load();
    const Ids::Message_Id id = kind == Ids::capture_snapshot      ? Ids::msg_snapshot_save_error
                               : kind == Ids::capture_solver_image ? Ids::msg_solver_image_save_error
                                                                    : Ids::msg_save_error;
    flush_frame_notices();
    release_run_flags();
    Orv_SendEvent_text(&run_target, text, id);
    save_handler.reset();
    motion_detector.reset();
    reset_save_state();
}

void Video_Engine::report_overwrite(const std::string& text, bool clear_flag)
{
    if (clear_flag)
        state->save_error = false;
    last_error = text;
    const int kind = state->capture_kind.load();
    const Ids::Message_Id id = kind == Ids::capture_snapshot      ? Ids::msg_snapshot_save_error
                               : kind == Ids::capture_solver_image ? Ids::msg_solver_image_save_error
                                                                    : Ids::msg_save_error;
    flush_frame_notices();
    release_run_flags();
    Orv_SendEvent_text(&run_target, text, id);
    save_handler.reset();
    motion_detector.reset();
    reset_save_state();
}

void Video_Engine::report_unsupported_save_format(std::string_view tag)
{
    const std::string text = std::string(product_title) +
                             " was unable to save your data.\n\nThe selected colour-space setting is not currently "
                             "supported for saving data.";
    report_save_error(tag, text);
}

void Video_Engine::abort_saving()
{
    state->capture_running = false;
    state->master_build = 0;
    // The run's window hears of it, though the run is over once this is posted.
    wxEvtHandler* run = run_target.current();
    save_handler.reset();
    reset_save_state();
    flush_frame_notices();
    Orv_SendEvent_text_int(run ? static_cast<wxEvtHandler*>(&run_target) : nullptr, last_error, -1, Ids::msg_save_error);
}

void Video_Engine::accumulate_calibration()
{
    const int collect = state->master_build.load();
    if ((collect == Ids::master_collect || collect == Ids::master_finish) && !master_run_open) {
        // Each master run averages its own frames, whatever an earlier one (stopped, or
        // given a frame it could not add) left in the calibration engine.
        master_run_open = true;
        // The calibration dialog sets one frame less than the run's frames as its target.
        master_frames_requested = state->master_frame_target.load() + 1;
        std::lock_guard guard(calibration_lock);
        if (calibration)
            calibration->begin_accumulation();
    }
    if (collect == Ids::master_collect || collect == Ids::master_finish) {
        // The frame that reaches the target, or the one in hand at Stop, is saved like the
        // others: the master averages every frame of the run.
        if (collect == Ids::master_finish || frames_saved >= state->master_frame_target.load()) {
            if (frames_saved == 0 && !state->capture_running.load()) {
                end_empty_master_run();
                return;
            }
            masters_ready = true;
            state->capture_complete = true;
            state->master_build = 0;
        }
        state->capture_running = true;
        // Integrated frames are added by the save path once complete.
        if (state->integration_active.load() && integrator)
            return;
        // Realtime calibration back on before the run's end (its window closed after Stop):
        // a calibrated frame, or the display's calibrated copy, is none of the raw frames the
        // master averages.
        if (state->calibration_mode.load() != Ids::calibration_off)
            return;
        const bool sixteen = bit_depth == 16;
        uint8_t* frame_8 = sixteen ? nullptr : current_frame_8(true);
        uint16_t* frame_16 = sixteen ? current_frame_16(true) : nullptr;
        std::lock_guard guard(calibration_lock);
        if (!calibration)
            return;
        if (sixteen)
            calibration->accumulate_16(frame_16);
        else
            calibration->accumulate_8(frame_8);
    } else if (collect == Ids::master_abandon) {
        state->capture_running = false;
    }
}

// Stopped before its first frame: no frame was saved, so no save step will end the run; a
// finish request raised now would end the next capture at its first frame instead.
void Video_Engine::end_empty_master_run()
{
    master_run_open = false;
    state->master_build = 0;
    state->capture_complete = false;
    masters_ready = false;
    flush_frame_notices();
    Orv_SendEvent_int(&run_target, 0, Ids::msg_run_ended);
}

std::string Video_Engine::save_calibration_master()
{
    if (engine_mode == Ids::engine_dslr || !calibration || !save_handler)
        return {};
    std::lock_guard guard(calibration_lock);
    if (!calibration)
        return {};
    try {
        save_handler->append_to_prefix("_master");
        int32_t counter = 0;
        const void* average = bit_depth == 8 ? static_cast<const void*>(calibration->average_8())
                                             : static_cast<const void*>(calibration->average_16());
        if (!average) {
            // Said in the log here, and to the window by the run-ended notice naming no master.
            log_line(std::string("[PROC] No average calibration frame has been saved: ") +
                         (calibration->accumulation_failed() ? "a frame of the run could not be added to it"
                                                             : "no frame of the run was added to it"),
                     Log_Level::error);
            return {};
        }
        // The master is written through the run's writer: it must have the saved frames' layout.
        if (calibration->average_channels() != save_handler->get_channels())
            throw std::runtime_error("The averaged frame does not have the colour layout of the saved frames.");
        if (bit_depth == 8)
            save_handler->save_frame_8bit(static_cast<const uint8_t*>(average), counter);
        else
            save_handler->save_frame_16bit(static_cast<const uint16_t*>(average), counter);
        return save_handler->writer() ? save_handler->writer()->current_path() : std::string();
    } catch (const std::exception& e) {
        Orv_SendEvent_text(&run_target,
                           std::string(product_title) + " has been unable to save your average calibration frame.\n\n" +
                               e.what(),
                           Ids::msg_save_error);
    }
    return {};
}

void Video_Engine::finish_stacking_run(bool started)
{
    std::lock_guard feeding(stacker_lock);
    if (!stacker)
        return;
    stacker->log_capture_run(started);
    if (started)
        return;
    const std::string folder = settings->Filename_Parameters.path + settings->run_folder;
    if (stack_save_at_run_end.load() == 1 && preview)
        preview->request_view_save(settings->Filename_Parameters.index, folder, "Stack");
    if (stack_32bit_at_run_end.load())
        stacker->save_stack_32bit(folder);
}

void Video_Engine::save_stack_per_frame()
{
    if (stack_save_at_run_end.load() != 0 || !preview)
        return;
    preview->request_view_save(settings->Filename_Parameters.index,
                               settings->Filename_Parameters.path + settings->run_folder, "Stack");
}

} // namespace Orvantel
