// The program timers (exposure progress 17001, pulse 17002, cooler 17003, connection monitor
// 17004) and the connection monitor's deadline and recovery. The timers tick on their own
// threads; every handler here runs on the GUI thread.
#include "main_frame.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "camera/device_camera.h"
#include "camera/video_engine.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include <chrono>

// Keeps a deadline on a connected camera's frames, recovers or gives up the camera when that
// deadline passes, and shows how much of a long exposure is left. arm_connection_monitor hands the
// exposure and connection state to connection_monitor, which decides on the deadline, and then
// starts or stops monitor_timer to match. A tick goes to on_connection_monitor_timer, which waits
// on for a running transfer, takes the camera offline, or calls handle_connection_failure to stop
// the engine thread and reopen the camera. A failed attempt starts the same timer again, so a
// recovery spans several ticks and monitor_recovering carries its state between them.
int64_t UI__Orvantel_Capture::monitor_clock_ms()
{
    // steady_clock does not jump when the system time is changed, so the difference of two
    // readings is true elapsed time. A single reading is no date and means something only beside
    // another one.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void UI__Orvantel_Capture::set_progress_text(const wxString& text)
{
    // Without the progress control the text is dropped, so callers need no check of their own.
    if (!tool_progress)
        return;
    tool_progress->set_text(text);
    // The new text may need another width than the last one, so the row is laid out again.
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
}

// ---- connection monitor ------------------------------------------------------------------------

int32_t UI__Orvantel_Capture::adaptive_timeout_addition()
{
    log_line("[MAIN] Calculating adaptive timeouts", Log_Level::info);
    if (!connection_monitor_settings.timeout_adaptive) {
        log_line("[MAIN] Not using adaptive timeouts 0", Log_Level::info);
        return 0;
    }
    Orvantel::Adaptive_Timeout_Inputs in;
    // The check of camera comes first and keeps driver() from being called without one; no camera
    // counts as no colour stream.
    in.colour_stream = camera && driver()->is_colour_stream();
    // A choice that does not exist counts as entry 0. One that exists with nothing selected gives
    // wxNOT_FOUND (-1), which goes on unchanged.
    in.debayer_output_index = debayer_mode_choice ? debayer_mode_choice->GetSelection() : 0;
    in.debayer_algorithm_index = debayer_algorithm_choice ? debayer_algorithm_choice->GetSelection() : 0;
    in.high_megapixel = large_sensor;
    const int32_t add = Orvantel::adaptive_timeout_addition(connection_monitor_settings, in);
    log_line("[MAIN] Adaptive timeout addition is: " + std::to_string(add), Log_Level::info);
    return add;
}

std::string UI__Orvantel_Capture::format_monitor_deadline()
{
    return connection_monitor.format_deadline();
}

// Takes a snapshot of the capture state, lets connection_monitor.arm decide, and then carries that
// decision out on the timer.
void UI__Orvantel_Capture::arm_connection_monitor()
{
    Orvantel::Connection_Monitor_Inputs in;
    in.exposure = capture_state.exposure.load();
    // With no camera the factor is 1, which keeps driver() out of that path.
    in.units_per_ms = camera ? driver()->get_exposure_units_per_ms() : 1;
    in.exposure_delay_s = capture_state.exposure_delay_s.load();
    in.camera_connected = camera_connected;
    in.long_exposure_mode = long_exposure_mode;
    in.monitor_active = monitor_active;
    // The whole && chain is the condition of the ?:. The addition is worked out only for a
    // connected camera with no exposure delay and the monitor active: with a delay of 5 s, add is
    // 0 and adaptive_timeout_addition writes none of its log lines.
    const int32_t add = in.camera_connected && in.exposure_delay_s == 0 && monitor_active ? adaptive_timeout_addition() : 0;
    const auto result = connection_monitor.arm(connection_monitor_settings, in, add);
    if (!result.log_line.empty())
        log_line(result.log_line, Log_Level::info);
    // arm has already run here, so the monitor holds its decision even when there is no timer to
    // act on it.
    if (!monitor_timer)
        return;
    // Only these two results touch the timer; after any other one it goes on as it was.
    if (result.action == Orvantel::Connection_Monitor::Arm::started)
        monitor_timer->start(connection_monitor.deadline_ms(), OrvTimer::kind_connection_monitor);
    else if (result.action == Orvantel::Connection_Monitor::Arm::never_times_out)
        monitor_timer->stop();
}

// The reasons not to act are checked first: closing, a deadline that has not passed, a transfer
// still running. Only after them does monitor_active choose between an automatic recovery and
// taking the camera offline.
void UI__Orvantel_Capture::on_connection_monitor_timer(wxCommandEvent&)
{
    if (closing) {
        log_line("[EVENTS] Connection monitor invoked, not running because application is closing", Log_Level::info);
        return;
    }
    // A tick queued just before a frame pushed the deadline on is not a failure.
    if (!connection_monitor.expired())
        return;
    // Nor is an image still coming in over a slow link: the deadline runs from its last bytes.
    if (auto* framework = dynamic_cast<Orvantel::Device_Camera*>(camera); framework && !monitor_recovering) {
        int32_t left = 0;
        // left comes back as the milliseconds to the new deadline, and the timer is started for
        // just that time. A null camera or one of another type does not get here, because
        // dynamic_cast gives null for both; nor does a recovery under way, where a late transfer
        // must not hold up the next attempt.
        if (connection_monitor.extend_for_transfer(framework->transfer_activity_ms(), left)) {
            // The deadline can be extended many times for one image; the flag keeps that to a
            // single log line.
            if (!transfer_noted) {
                log_line("[MAIN] Connection monitor: an image is still arriving, its deadline runs from its last "
                         "bytes",
                         Log_Level::info);
                transfer_noted = true;
            }
            if (monitor_timer)
                monitor_timer->start(left, OrvTimer::kind_connection_monitor);
            return;
        }
    }
    set_progress_text("Connection Failed");
    if (monitor_timer)
        monitor_timer->stop();
    // The recovery does its own reporting. What follows is for a connection that is not monitored,
    // where the user has to act.
    if (monitor_active) {
        handle_connection_failure();
        return;
    }
    // Monitor, status and flags are settled before the message box opens: a modal box goes on
    // dispatching events, so other handlers can run while it is up. monitor_recovering, for one,
    // makes the exposure progress handler keep showing "Connection Failed".
    connection_monitor.stop();
    set_status("FPS: ERR", 3);
    set_status("STATUS: ERROR", 6);
    monitor_recovering = true;
    capture_state.stream_active = false;
    route_log(Orvantel::Log_Kinds::error, "The camera has not delivered any recent data and appears to be offline", true);
    disable_after_connection_loss();
    // A camera the connection monitor cannot watch (a server's camera, the simulator) is
    // connected again from here; no restart is needed, and no monitor can be enabled for it.
    const bool monitor_possible = connection_monitor_settings.monitor_class != Orvantel::monitor_not_supported;
    Orvantel::message_box(
        monitor_possible
            ? "The connected camera has not delivered any recent data and appears to be offline.\n\nPlease check the "
              "camera connection (and cable) and then restart the software. The timeout values can be changed in the "
              "options drop-down menu.\n\nOrvantel has a connection monitor which can automatically reinitialise the "
              "camera if it detects a failure. The connection monitor was disabled for this connection. It can be "
              "enabled via the camera connect dialog."
            : "The connected camera has not delivered any recent data and appears to be offline.\n\nPlease check the "
              "camera, its cable and the link to its server, then connect it again: \"Connect Camera\", and Yes to "
              "\"Connect to new camera?\". The timeout values can be changed in the options drop-down menu.\n\nThe "
              "connection monitor, which reinitialises a camera automatically, is not available for this kind of "
              "camera.",
        "Camera Offline", wxOK | wxICON_ERROR | wxCENTRE, this);
    log_line("[EVENTS]  Camera connection failed, auto reset disabled - camera will not auto reinitialise.",
             Log_Level::error);
    log_line("[EVENTS]  Camera is now offline.", Log_Level::error);
    // Comes after disable_after_connection_loss and the closed message box, so that the user is
    // left with a way to connect again.
    if (connect_camera_button)
        connect_camera_button->Enable(true);
}

// One call is one attempt. Success ends the recovery and returns; failure either starts the timer
// for another call or asks the user whether to go on.
void UI__Orvantel_Capture::handle_connection_failure()
{
    // A stop already under way (the close, a reset) ends the thread itself: a turn of the
    // toolkit inside it must not stop, reopen or restart the camera it is ending.
    if (!camera || closing || stopping_worker_threads)
        return;
    if (capture_engine)
        capture_engine->clear_preview_message(1);
    frame_rate.restart();
    first_frame_pending = true;
    set_progress_text("Connection Failed");
    capture_state.streaming_started = false;
    // No tick is wanted while this attempt works or while its question is on screen. The retry
    // paths below start the timer again themselves.
    if (monitor_timer)
        monitor_timer->stop();
    connection_monitor.begin_failure();
    monitor_recovering = true;
    log_line("[MAIN] Connection monitor detected a failure, killing the worker thread", Log_Level::destroyed);
    route_log(Orvantel::Log_Kinds::error, "Connection monitor detected a camera connection failure, attempting reset",
              true);
    // engine_thread is reset once the thread has ended, so an attempt after a failed reopening
    // skips this block and goes straight to the camera.
    if (engine_thread) {
        if (capture_state.master_build.load() == 0) {
            // Whether a capture was running has to be read before the flag is cleared on the next
            // line; the other way round it would be remembered as not running. While a master
            // build is under way both values are left alone.
            saving_to_restore = capture_state.capture_running.load();
            capture_state.capture_running = false;
        }
        try {
            // An exception here is only logged, since the thread still has to be stopped below
            // whether or not the camera ended its loop.
            camera->end_camera_loop(1);
            log_line("[MAIN] Ended camera loop", Log_Level::destroyed);
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Unable to end camera loop: ") + e.what(), Log_Level::error);
        }
        capture_state.stream_active = false;
        log_line("[MAIN] Waiting for main loop to terminate", Log_Level::error);
        if (!stop_worker_threads()) {
            // The thread still holds the engine: nothing can be restarted on it.
            capture_engine = nullptr;
            // camera is a plain pointer, so clearing it destroys nothing that the thread still
            // uses. A later call returns at its first check, and no further attempt follows.
            camera = nullptr;
            engine_ended = true;
            return;
        }
        engine_thread.reset();
        log_line("[MAIN] Thread Killed", Log_Level::destroyed);
    }
    // Reset, open, then engine: each step builds on the one before, and an exception from any of
    // them skips the rest. monitor_recovering then stays true and the catch block decides what
    // comes next.
    try {
        driver()->force_connection_reset();
        driver()->open_camera(driver()->get_camera_index());
        // Set before reinitialise_engine, so that it is already in force when the engine is set
        // up.
        engine_reuse = true;
        // The reopened camera starts from its own defaults: what the user set on the cooler,
        // fan and heater goes to it again with the start values.
        remembered.thermal_reapply = true;
        reinitialise_engine();
        // Counted only after the engine has been set up again; failed attempts do not raise it.
        capture_state.monitor_reset_count = capture_state.monitor_reset_count.load() + 1;
        if (!long_exposure_mode)
            set_progress_text("Short Exposure Mode");
        connection_monitor.recovered();
        monitor_recovering = false;
        return;
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Connection monitor detected a failure: ") + e.what(), Log_Level::error);
        // attempt_failed decides whether to go on without asking. For retry_soon the timer's tick
        // comes back through on_connection_monitor_timer, which calls this function again as long
        // as monitor_active holds.
        if (connection_monitor.attempt_failed() == Orvantel::Connection_Monitor::Failure_Step::retry_soon) {
            if (monitor_timer)
                monitor_timer->start(Orvantel::Connection_Monitor::retry_interval_ms,
                                     OrvTimer::kind_connection_monitor);
        } else {
            if (monitor_timer)
                monitor_timer->stop();
            route_log(Orvantel::Log_Kinds::error,
                      "The camera has not delivered any recent data and appears to be offline", true);
            // The handler waits here for the answer. The exception's text is used inside the catch
            // block, while e still exists.
            const int answer = Orvantel::message_box(
                "Your camera has gone offline and will not reinitialise. The software has tried to automatically "
                "reinitialise the camera but has reached the maximum number of retries.\n\nDisconnect and then "
                "reconnect the camera and then click YES to attempt to reconnect the camera and continue from the "
                "point in which the failure occurred.\n\nThe exact error is: " +
                    std::string(e.what()) + "\n\nWould you like the software to retry? ",
                "Camera offline", wxYES_NO | wxICON_QUESTION, this);
            // Yes tells the monitor that the user wants more attempts and then takes the same
            // timer route as an automatic retry.
            if (answer == wxYES) {
                connection_monitor.user_retries();
                if (monitor_timer)
                    monitor_timer->start(Orvantel::Connection_Monitor::retry_interval_ms,
                                     OrvTimer::kind_connection_monitor);
                log_line("[MAIN] Connection monitor timeout reached, user requested retry", Log_Level::info);
                route_log(Orvantel::Log_Kinds::streaming, "Attempting to reconnect the camera, please wait", true);
            } else {
                route_log(Orvantel::Log_Kinds::error, "Connection to the camera has failed", true);
                Orvantel::message_box("Critical Error\n\nYour camera connection has failed. Please check your camera "
                                      "connections and/or restart the software. The exact error message is detailed "
                                      "below:\n\n" +
                                          std::string(e.what()),
                                      "Camera offline", wxOK | wxICON_ERROR, this);
                disable_after_connection_loss();
                if (connect_camera_button)
                    connect_camera_button->Enable(true);
                log_line("[MAIN] Connection monitor timeout reached, user cancelled", Log_Level::info);
                // Giving up returns from here, with no timer started, so the retry status below is
                // not shown.
                engine_ended = true;
                return;
            }
        }
        // Reached by both kinds of retry, the automatic one and the one the user asked for.
        set_status(connection_monitor.retry_status_text(), 6);
    }
}

// ---- timers ------------------------------------------------------------------------------------

void UI__Orvantel_Capture::on_exposure_progress_timer(wxCommandEvent&)
{
    if (closing) {
        log_line("[MAIN] Timer event ignored because the application is closing", Log_Level::info);
        return;
    }
    // The mode may have changed since the timer was started; the display then goes over to short
    // exposures and the countdown is left untouched.
    if (!long_exposure_mode) {
        set_short_exposure_mode();
        return;
    }
    if (monitor_recovering) {
        set_progress_text("Connection Failed");
        return;
    }
    // Each tick takes 50 off the counter and shows the value after the step: r = 1000 shows 950,
    // and r = 50 shows 0. The next tick has r = 0 and changes nothing on screen; the one after has
    // r = -50 and shows "Preparing Image".
    const int32_t r = exposure_progress_ms;
    exposure_progress_ms = r - 50;
    if (r < 0) {
        set_progress_text("Preparing Image");
    } else if (r >= 50) {
        if (tool_progress)
            tool_progress->set_value(r - 50);
        set_progress_text(Orvantel::to_wx(Orvantel::format_duration(r - 50, true)));
    }
}

void UI__Orvantel_Capture::on_progress_pulse_timer(wxCommandEvent&)
{
    if (tool_progress)
        tool_progress->toggle_flash(true);
}

void UI__Orvantel_Capture::on_cooler_timer(wxCommandEvent&)
{
    // A tick can still be queued when the window begins to close; it is then dropped.
    if (!closing)
        update_cooler_status();
}
