// The capture thread: the stream's start and end, and the frame loop the camera families share.
#include "camera/video_engine.h"
#include "camera/video_engine_internal.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "output/frame_writer.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace Orvantel {

using video_engine_detail::clear_pending;

namespace {

// The pause after a read that brought no frame (ms).
constexpr int64_t no_frame_wait_ms = 10;

} // namespace

// ---- thread ------------------------------------------------------------------------------------

void Video_Engine::video_engine_thread_main()
{
    log_line("[PROC] Main thread initialisation", Log_Level::error);
    log_line("[PROC] Camera name is: " + driver->get_camera_name(), Log_Level::info);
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
        log_line("[PROC] Thread starting streaming", Log_Level::error);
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
                 Log_Level::info);
        log_line("[PROC] Main loop starting", Log_Level::info);
        log_line("[PROC] Timer accuracy: 1000000000", Log_Level::info);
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
    log_line("[PROC] Main thread closing", Log_Level::info);
    // A run the stream's end cuts short: its window hears it now, not after the camera has
    // closed (over a lost link that can take many seconds).
    if (save_handler && (end_code == Ids::loop_external_change || end_code == Ids::loop_server_disconnect ||
                         end_code == Ids::loop_failed))
        Orv_SendEvent_int(&run_target, frames_saved, Ids::msg_run_stream_lost);
    log_run_gaps();   // a run the stream's end cut short
    if (stream_gaps.count() > 0)
        log_line(stream_gaps.summary("[PROC] Capture loop gaps between reads, stream"), Log_Level::info);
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
    log_line_value("[PROC] Main Processing Thread Complete: ", end_code, Log_Level::info);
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
        log_line(time_sending, Log_Level::info);
    if (main_handler) {
        wxCommandEvent event(wxEVT_TEXT, Ids::msg_frame_time);
        event.SetEventObject(main_handler);
        event.SetInt(frame_time_ms);
        main_handler->QueueEvent(event.Clone());
    }
    if (!traits.quiet_frame_time)
        log_line(time_sent, Log_Level::info);
    if (traits.post_frame_done) {
        log_line(done_sending, Log_Level::info);
        if (main_handler) {
            wxCommandEvent event(wxEVT_TEXT, Ids::msg_frame_done);
            event.SetEventObject(main_handler);
            main_handler->ProcessEvent(event);
        }
        log_line(done_sent, Log_Level::info);
    }
}

namespace {

int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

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
        log_line(run_gaps.summary("[PROC] Capture loop gaps between reads, run"), Log_Level::info);
    run_gaps.reset();
}

void Video_Engine::note_new_frame()
{
    const int64_t now = now_ns();
    if (last_new_frame_ns != 0 && now > last_new_frame_ns) {
        // Smoothed over about eight frames: a frame late now and then moves it little.
        const double interval = double(now - last_new_frame_ns);
        const double smoothed = frame_interval_ns.load(std::memory_order_relaxed);
        frame_interval_ns.store(smoothed > 0 ? smoothed + (interval - smoothed) / 8 : interval,
                                std::memory_order_relaxed);
    }
    last_new_frame_ns = now;

    // The record's times are the real clocks' (the filter wheel's movements are stamped on the
    // steady clock), whatever clock paces the loop.
    const int64_t steady = steady_now_ns();
    const int64_t wall_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A driver that begins each exposure itself (a single exposure: a framework camera, a long
    // exposure) stamps its start during the read; a stream's frame began one exposure before
    // it came.
    const int64_t stamp_us = state->exposure_start_time_us;
    const bool single_exposure = engine_mode.load() == Ids::engine_framework || state->long_exposure_active.load();
    const bool stamped = stamp_us > 0 && stamp_us != stamp_before_read_us && stamp_us <= wall_us;
    const int64_t stamped_ns = stamped ? std::max<int64_t>(1, steady - (wall_us - stamp_us) * 1000) : 0;
    frame_record = timeline.frame_arrived(steady, wall_us, single_exposure ? stamped_ns : 0,
                                          state->sensor_temperature.load());
    frame_record.start_measured = single_exposure && stamped;
    if (stamped && !single_exposure) {
        // A streaming driver's stamp of the frame's start is its own clock's: the frame keeps
        // it (the settings still follow from the frame's timing).
        frame_record.start_us = stamp_us;
        frame_record.start_steady_ns = stamped_ns;
    }
}

void Video_Engine::before_frame_read()
{
    Exposure_Timeline::Settings now;
    const int32_t units = state->exposure_units_per_ms.load();
    now.exposure_us = units > 0 ? state->exposure.load() * 1000 / units : -1;
    now.gain = state->gain.load();
    now.offset = state->black_level.load();
    now.binning = state->binning.load();
    timeline.note(now, steady_now_ns());
    stamp_before_read_us = state->exposure_start_time_us;
    if (!state->capture_running.load())
        idle_seen_us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
}

bool Video_Engine::frame_begun_before_run() const
{
    // A run's first frame is dropped only for a start the driver measured; the solver's image
    // also for one reckoned back from the frame's arrival (one exposure more is better than a
    // solve of light from before the mount settled).
    const bool solver = state->capture_kind.load() == Ids::capture_solver_image;
    return (frame_record.start_measured || solver) && idle_seen_us > 0 && frame_record.start_us > 0 &&
           frame_record.start_us < idle_seen_us;
}

double Video_Engine::stream_frame_rate() const
{
    const double interval = frame_interval_ns.load(std::memory_order_relaxed);
    return interval > 0 ? 1e9 / interval : 0.0;
}

void Video_Engine::end_stopped_run(const Family_Traits& traits)
{
    std::lock_guard<std::mutex> run(run_lock);
    if (thread_given_up.load())
        return;
    if (save_needs_init) {
        // Stopped before its first frame: nothing was opened, so nothing is closed or logged.
        reset_save_state();
        log_line("[PROC] Capture run stopped before its first frame", Log_Level::info);
        Orv_SendEvent_text_int(&run_target, std::string(), 0, Ids::msg_run_ended);
        return;
    }
    log_line("[PROC] Capture run stopped while the exposure delay holds the camera", Log_Level::info);
    try {
        finish_writing();
        complete_run(true, false);
    } catch (const std::exception& e) {
        report_save_error(traits.save_tag, e.what());
    }
}

int Video_Engine::run_family_loop(const Family_Traits& traits)
{
    if (traits.wait_before_first)
        sleep_ms(500);
    if (traits.pending_41_first)
        state->pending_control = Control_Id::flip;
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
        forget_stacked_frame();
        try {
            end_left_open_run_if_asked(traits.save_tag);
            if (traits.has_delay && state->delay_active.load() && !exposure_delay_wait(t0)) {
                read_end_ns = 0;   // the delay's wait is no stall
                if (state->capture_running.load() && state->stop_capture.load()) {
                    end_stopped_run(traits);
                } else if (state->capture_running.load() && !delay_loop_stopped) {
                    restore_handed_over();
                    log_line(std::string(traits.snapshot_log), Log_Level::info);
                    family_save_step(traits, 0);
                    clear_preview_message(0);
                }
                continue;
            }
            const Control_Id code = state->pending_control.load();
            if (code == Control_Id::flip && traits.code_41_updates_bayer) {
                clear_pending(state, code);
                update_bayer_pattern();
            } else if (code != Control_Id::none) {
                apply_pending_control();
            }

            lock.lock();
            bool processing = true;
            bool failed = false;
            Read_Failure failure;
            driver->take_no_new_frame();   // a mark left by a read outside the loop
            before_frame_read();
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
            if (traits.has_integration && state->integration_active.load() && integrator) {
                integrator->set_frame_record(frame_record);
                integrate_by_format();
            }
            if (state->capture_running.load())
                family_save_step(traits, previous_frame_time);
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

} // namespace Orvantel
