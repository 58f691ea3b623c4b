// The messages the capture engine and the drivers post from their threads. Every handler runs
// on the GUI thread; none acts while the frame is closing.
#include "main_frame.h"

#include "app/log.h"
#include "app/common_helpers.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "camera/device_camera.h"
#include "camera/video_engine.h"
#include "mainwindow/control_decisions.h"
#include "mainwindow/control_handlers.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>
#include <wx/choice.h>
#include <wx/statusbr.h>

using namespace Orvantel::Window_Ids;

namespace {

// The text crosses from wxString to std::string as UTF-8, whatever the system's locale, so
// characters outside ASCII survive into the log and the boxes.
std::string text_of(const wxCommandEvent& event)
{
    return event.GetString().utf8_string();
}

} // namespace

// Three outcomes: a preview failure is only shown and leaves the stream's state alone; a server
// disconnect or an external change also resets the camera; any other code marks the stream as
// failed without a reset.
void UI__Orvantel_Capture::on_stream_error(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    const std::string text = text_of(event);
    if (event.GetId() == Orvantel::Ids::msg_preview_failure) {
        Orvantel::message_box("Critical error in the live preview display. The exact error is: \n\n" + text +
                                  "\n\nIf you continue to get this error, then please contract the software developer.",
                              "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    const int code = event.GetInt();
    namespace Ids = Orvantel::Ids;
    if (code == Ids::loop_server_disconnect || code == Ids::loop_external_change) {
        const std::string prefix = code == Ids::loop_server_disconnect
                                       ? "[EVENTS] Server disconnect warning"
                                       : "[EVENTS] An unsupported external change has been blocked";
        log_line(prefix + text, Log_Level::error);
        // The link's own reason (it could not keep up), read before the reset frees the camera.
        std::string reason;
        // The cast gives null for any other kind of camera, and for no camera, so the reason stays
        // empty and the message below leaves its paragraph out.
        if (auto* framework = dynamic_cast<Orvantel::Device_Camera*>(camera);
            framework && code == Ids::loop_server_disconnect)
            reason = framework->disconnect_reason();
        if (!reason.empty())
            route_log(Orvantel::Log_Kinds::error, reason, true);
        // A capture run the loss ends: how far it came, said with the loss.
        const std::string run_end = run_in_progress ? run_end_text("the camera was lost") : std::string();
        // Cleared after the run's closing text has been built, since that text is made only while
        // the flag is set.
        run_in_progress = false;
        capture_state.stream_active = false;
        // From here on_warning_message shows no more boxes, so warnings still queued from the lost
        // stream do not pile up on the error below.
        stream_failed = true;
        // The reset comes before the message box, which holds this handler until the user answers;
        // the camera is not left half connected while the box stands open.
        master_reset();
        if (wxStatusBar* bar = GetStatusBar())
            bar->SetStatusText("STATUS: Not Connected", 6);
        if (code == Ids::loop_server_disconnect)
            Orvantel::message_box("The camera device in use has unexpectedly disconnected." +
                                      (reason.empty() ? std::string() : "\n\n" + reason) +
                                      (run_end.empty() ? std::string() : "\n\n" + run_end) +
                                      "\n\nConnect the camera again with \"Connect Camera\".",
                                  "Device Disconnection", wxOK | wxICON_ERROR | wxCENTRE, this);
        else
            Orvantel::message_box("You have attempted to change the " + text +
                                      " externally.\n\nThis is not supported so the application has disconnected "
                                      "your camera.",
                                  "Unsupported External Change", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    log_line("[EVENTS] A critical error has occurred. Error detail is: " + text, Log_Level::error);
    route_log(Orvantel::Log_Kinds::critical, " " + text, true);
    capture_state.stream_active = false;
    stream_failed = true;
    Orvantel::message_box("A critical error has occurred. The error details are listed below:\n\n" + text,
                          "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

// Tells and logs only: neither stream_failed nor stream_active is touched here, and no reset is
// started.
void UI__Orvantel_Capture::on_critical_message(wxCommandEvent& event)
{
    // The camera's initialisation failed on the capture thread.
    if (!ready_for_messages())
        return;
    const std::string text = text_of(event);
    log_line("[EVENTS] A critical error has occurred during startup. Error detail is: " + text, Log_Level::error);
    Orvantel::message_box("A critical error has occurred during the camera initialisation routine.\n\nIt is not "
                          "currently possible to stream from this device. Restart the software and try again. The "
                          "exact error is detailed below.\n\n" +
                              text,
                          "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_warning_message(wxCommandEvent& event)
{
    // A failing stream does not stack its warnings.
    if (ready_for_messages() && !stream_failed)
        Orvantel::message_box(text_of(event), "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_capture_card_question(wxCommandEvent&)
{
    // The capture thread waits for this answer: it is given even while closing (as No). A
    // reset or shutdown that joins the thread wakes it itself (stop_worker_threads cancels the
    // queue); a question left over from a stream that is gone is not asked.
    const bool ask = !closing && !engine_reply_queue.is_cancelled();
    // When ask is false the && stops before the box, so yes is false at once and the waiting
    // thread gets its 0 without the user being involved.
    const bool yes = ask && Orvantel::message_box("Is the currently connected device a Zivizuv Card?", "Warning",
                                                  wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES;
    // Stored before the post, so a thread woken by the reply already finds the flag set to the
    // same answer.
    capture_state.is_capture_card = yes;
    // Posted on every path through the handler. An early return above this line would leave the
    // capture thread waiting for a reply.
    engine_reply_queue.post(yes ? 1 : 0);
}

void UI__Orvantel_Capture::on_save_error(wxCommandEvent& event)
{
    // A capture run that cannot write its frames has ended: the user must know.
    route_log(Orvantel::Log_Kinds::error, text_of(event), true);
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Write Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

// The window is put back after the box has been dismissed, by the same restore_after_snapshot()
// that ends a successful snapshot.
void UI__Orvantel_Capture::on_write_error(wxCommandEvent& event)
{
    // A snapshot whose file could not be written has ended all the same.
    if (!ready_for_messages())
        return;
    Orvantel::message_box(text_of(event), "Write Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    restore_after_snapshot();
}

void UI__Orvantel_Capture::on_error_box_message(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_battery_warning(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Battery Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_error_message(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "ERROR", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_focus_request(wxCommandEvent&)
{
    if (ready_for_messages())
        SetFocus();
}


// The timer is merely stopped; on_frame_done starts it again through restart_connection_monitor()
// when frames arrive, so an expected gap is not taken for a lost camera.
void UI__Orvantel_Capture::on_monitor_stop_request(wxCommandEvent& event)
{
    // A failed exposure while a long exposure runs: no frame comes until the next one.
    if (stream_messages_ready(event) && monitor_timer)
        monitor_timer->stop();
}

void UI__Orvantel_Capture::on_filter_wheel_moved(wxCommandEvent&)
{
    // The capture dialog moved the wheel or changed its ratios.
    if (ready_for_messages())
        apply_filter_ratio();
}

void UI__Orvantel_Capture::on_reset_processing_loop(wxCommandEvent&)
{
    // The camera-buffer count changed: frame-grabber cameras take it with a new loop.
    if (ready_for_messages() && stream_ready.load() && engine_mode == Orvantel::Ids::engine_uvc)
        reset_processing_loop();
}

// The order matters: the log line needs the snapshot's own path and number, and
// restore_after_snapshot() puts the former ones back. It therefore has to stay the last step.
void UI__Orvantel_Capture::on_snapshot_done(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    // A message that finds no running snapshot skips the log line but still goes on to the
    // restore.
    if (snapshot_state && snapshot_state->running) {
        // The numbers are the snapshot's until they are put back below.
        std::string where;
        int32_t number = 0;
        {
            // The path and the number are copied together under the lock, so they belong to the
            // same snapshot; the inner block releases the lock before the log is written.
            std::lock_guard names(settings.file_names_lock);
            where = settings.Filename_Parameters.path + settings.run_folder;
            number = settings.Filename_Parameters.snapshot_index;
        }
        route_log(Orvantel::Log_Kinds::capture,
                  "Snapshot " + std::to_string(number) + " of " + snapshot_state->object_name + " saved in " + where,
                  true);
    }
    restore_after_snapshot();
}

// ---- stream lifecycle ------------------------------------------------------------------------

bool UI__Orvantel_Capture::stream_messages_ready(wxCommandEvent& event)
{
    (void)event;   // not skipped: the table's catch-all row would call it unrouted
    // Needs a started stream as well as a frame that is not closing. A message that comes too
    // early or too late is dropped with an info line, and the caller must return on false.
    if (capture_state.streaming_started.load() && !closing.load())
        return true;
    log_line("[EVENTS] System not ready, returning", Log_Level::info);
    return false;
}

// The event's integer is the time value the rate is worked out from. The first frame after a start
// also completes the connection; later frames only refresh the status, the exposure controls and
// the rate.
void UI__Orvantel_Capture::on_frame_time(wxCommandEvent& event)
{
    if (!stream_messages_ready(event))
        return;
    const int32_t t = event.GetInt();
    wxStatusBar* bar = GetStatusBar();
    if (first_frame_pending) {
        // The initial values go out before stream_ready is set, so handlers that wait for that
        // flag, such as on_reset_processing_loop, do not act ahead of them.
        send_initial_values();
        streaming = true;
        stream_ready = true;
        // Saving takes up the state held in saving_to_restore, instead of always starting switched
        // off.
        capture_state.capture_running = saving_to_restore;
        first_frame_pending = false;
        engine_restarted = false;
        const std::string name = camera ? driver()->get_camera_name() : std::string();
        const std::string format =
            pixel_format_choice ? pixel_format_choice->GetStringSelection().utf8_string() : std::string();
        const std::string resolution =
            resolution_choice ? resolution_choice->GetStringSelection().utf8_string() : std::string();
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + name + " Pixel Format is " + format, false);
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + name + " Resolution is " + resolution, false);
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + name + " is now connected and streaming data", false);
        // Destroy() gives the window up for deletion, so the pointer is cleared with it; a later
        // first frame then finds null and does not touch the old box.
        if (busy_box) {
            busy_box->Destroy();
            busy_box = nullptr;
        }
        if (engine_mode == Orvantel::Ids::engine_framework)
            update_display_scale(true);
    }
    // exchange() reads and clears the flag in one step, so the text is written once after a stop
    // and not with every frame. on_capture_thread_ended sets the flag again.
    if (stream_stopped.exchange(false) && bar)
        bar->SetStatusText("STATUS: Streaming", 6);
    // A frame has come: a delay (or Stop Exposing, after Expose Now) can be changed or cut short
    // again.
    if (capture_state.exposure_delay_s.load() != 0) {
        if (expose_now_button)
            expose_now_button->Enable(true);
        if (exposure_delay_choice)
            exposure_delay_choice->Enable(true);
    }
    if (long_exposure_mode) {
        if (bar)
            bar->SetStatusText("FPS: LX", 3);
        const int32_t units = camera ? driver()->get_exposure_units_per_ms() : 1;
        // The exposure is held in camera units, and the division drops the remainder. With 1000
        // units per ms, 2500000 gives 2500 ms and 999999 gives 999 ms. A unit count of 0 or less
        // is replaced by 1 to avoid dividing by zero.
        const int64_t exposure_ms = capture_state.exposure.load() / (units > 0 ? units : 1);
        // At 1000 ms and above the frame completes a long exposure; at 999 ms or less the exposure
        // has been shortened meanwhile, and the long exposure mode ends with this frame.
        if (exposure_ms > 999) {
            on_long_exposure_complete(t);
        } else {
            end_long_exposure_mode();
            long_exposure_mode = false;
        }
    } else if (const std::optional<float> fps = frame_rate.frame_time(t); fps && bar) {
        // The rate comes as an optional: when frame_time() gives none for this frame, the field
        // keeps the text it had.
        bar->SetStatusText(Orvantel::to_wx(Orvantel::fps_text(*fps)), 3);
    }
    // A one-time request: the flag is cleared with the enabling, so later frames do not switch on
    // controls that something else has disabled since.
    if (reenable_on_next_frame) {
        set_stream_items_enabled(true, engine_mode);
        reenable_on_next_frame = false;
    }
}

void UI__Orvantel_Capture::on_frame_done(wxCommandEvent& event)
{
    if (!stream_messages_ready(event))
        return;
    transfer_noted = false;
    restart_connection_monitor();
}

// Gives the camera a new deadline after a sign of life. It is called for a finished frame and also
// for a refused one, because both prove that the camera still answers.
void UI__Orvantel_Capture::restart_connection_monitor()
{
    // frame_done() decides from the settings, the exposure delay and the engine whether a deadline
    // applies; on false the timer is left as it is. For engine_framework the deadline is doubled,
    // so 3000 ms becomes 6000 ms.
    if (monitor_timer && connection_monitor.frame_done(connection_monitor_settings, monitor_active,
                                                       capture_state.exposure_delay_s.load(), engine_mode))
        monitor_timer->start(engine_mode == Orvantel::Ids::engine_framework ? connection_monitor.deadline_ms() * 2 : connection_monitor.deadline_ms(),
                             OrvTimer::kind_connection_monitor);
}

// The integer carries the length of the present streak of refused frames and the string its
// reason; 0 or less reports that the streak is over.
void UI__Orvantel_Capture::on_frame_refused(wxCommandEvent& event)
{
    // This tests closing and the camera instead of calling stream_messages_ready(), so refusals
    // are also shown when the stream has not been marked as started.
    if (closing.load() || !camera)
        return;
    const int count = event.GetInt();
    const std::string why = Orvantel::from_wx(event.GetString());
    if (count <= 0) {
        // An empty reason means no refusal had been reported, so the recovery is neither logged
        // nor written to the status bar.
        if (!refusal_reason.empty()) {
            route_log(Orvantel::Log_Kinds::streaming, "Frames are taken again", true);
            set_status("STATUS: Streaming", 6);
        }
        refusal_reason.clear();
        return;
    }
    // The camera answers: its images come, they are of a kind that is not taken. That is no
    // lost connection, and a reset would not change it.
    transfer_noted = false;
    // The connection monitor is given a new deadline only for a started stream; before that a
    // refusal is reported without starting the timer.
    if (capture_state.streaming_started.load())
        restart_connection_monitor();
    // The log gets one line per change of reason, while the status bar follows every report:
    // counts 1, 2 and 3 with the same reason give one log line and three status texts.
    if (why != refusal_reason) {
        route_log(Orvantel::Log_Kinds::error, "Frames from the camera are refused: " + why, true);
        refusal_reason = why;
    }
    set_status("STATUS: Frames refused: " + std::to_string(count) + " - " + why, 6);
    // Refused in a row for a second or more (the engine tells a streak's count at most once a
    // second): no frame is taken, whatever rate the last ones came at. The rate starts afresh
    // from the next frame taken.
    if (count >= 2 && !long_exposure_mode) {
        frame_rate.restart();
        set_status(Orvantel::fps_text(0.0f), 3);
    }
}

// Any end of the thread marks the stream as stopped. Code -1 first stops the monitor, resets the
// camera and shows a box, then falls through to the same closing steps.
void UI__Orvantel_Capture::on_capture_thread_ended(wxCommandEvent& event)
{
    if (closing)
        return;
    const int code = event.GetInt();
    wxStatusBar* bar = GetStatusBar();
    if (code == -1) {
        log_line("[EVENTS]  Critical thread error", Log_Level::error);
        if (bar)
            bar->SetStatusText("STATUS: Stream ERROR", 6);
        // Stopped ahead of the reset and the box, so the monitor does not run out and report a
        // lost connection on top of this error.
        if (monitor_timer)
            monitor_timer->stop();
        master_reset();
        Orvantel::message_box("The main video processor exited in error.", "Critical Error",
                              wxOK | wxICON_WARNING | wxCENTRE, this);
    }
    streaming = false;
    // Read by on_frame_time, which puts the streaming text back when the next stream delivers a
    // frame.
    stream_stopped = true;
    if (bar)
        bar->SetStatusText("STATUS: Stream Stopped", 6);
    log_line("[EVENTS]  Main Processing Thread Terminated: Exit Code: " + std::to_string(code), Log_Level::capture_started);
}

// ---- capture runs, exposures and the connection --------------------------------------------

int64_t UI__Orvantel_Capture::exposure_ms() const
{
    // Without a camera, or with a unit count of 0 or less, the divisor is 1 and the raw exposure
    // value comes back. Otherwise whole milliseconds are returned, rounded down: 1500 units at
    // 1000 per ms give 1.
    const int32_t units = camera ? driver()->get_exposure_units_per_ms() : 1;
    return capture_state.exposure.load() / (units > 0 ? units : 1);
}

// The integer selects paused or running; any other value counts as the end of the run. Together
// with on_capture_progress this keeps run_in_progress and run_frames_done, from which
// on_stream_error tells how far a broken run came.
void UI__Orvantel_Capture::on_capture_run_state(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    update_drive_status(true);
    const int p = event.GetInt();
    const auto& run = settings.Capture_Parameters;
    wxStatusBar* bar = GetStatusBar();
    // The pointer is captured by value and tested on each call, so a frame without a status bar
    // still gets its log lines and flag changes.
    auto status = [bar](const std::string& text) {
        if (bar)
            bar->SetStatusText(Orvantel::to_wx(text), 6);
    };
    auto flip_boxes = [this](bool enable) {
        for (wxCheckBox* box : {flop_box, flip_box})
            if (box)
                box->Enable(enable);
    };
    // A pause leaves run_in_progress, the frame count and the flip boxes as they are, so the run
    // can go on from where it stood.
    if (p == Orvantel::Ids::run_state_paused) {
        status("STATUS: Zivizuv Paused");
        route_log(Orvantel::Log_Kinds::capture, "Zivizuv paused", true);
        return;
    }
    if (p == Orvantel::Ids::run_state_running) {
        // The count starts at 0 for a new run only. A run paused after 40 frames still has
        // run_in_progress set when it reports running again, so its 40 is kept.
        if (!run_in_progress)
            run_frames_done = 0;
        run_in_progress = true;
        const std::string n = std::to_string(run.run_duration_frames);
        switch (run.run_duration_opt) {
        // Runs by time or by hand have no total to show, so they leave before the status text and
        // before the flip boxes are locked; on_capture_progress writes their first count.
        case Orvantel::Ids::capture_time:
        case Orvantel::Ids::capture_by_hand:
            return;
        case Orvantel::Ids::capture_frames:
            if (long_exposure_mode) {
                // The product is formed in 64 bits, because frames times milliseconds can pass the
                // 32-bit range: 5000 frames of 600000 ms make 3000000000 ms. A run of 20 frames at
                // 30000 ms needs 600000 ms.
                const std::string d =
                    Orvantel::format_duration(int64_t(run.run_duration_frames) * exposure_ms(), true);
                status("STATUS: Captured 0  of " + n + " | Time Required = " + d);
                route_log(Orvantel::Log_Kinds::capture,
                          "Starting capture run, requested frames: " + n + " time required: " + d, true);
            } else {
                route_log(Orvantel::Log_Kinds::capture, "Starting short exposure capture run of " + n + " frames",
                          true);
                status("STATUS: Captured 0  of " + n);
            }
            // A run of a set number of frames stacks only its own frames: the capture thread
            // empties the stack as the run's first frame arrives (here would be too late).
            break;
        // All remaining kinds of run are counted in intervals, so their total comes from another
        // setting than a run of a set number of frames.
        default:
            status("STATUS: Captured 0  of " + std::to_string(run.run_duration_tlaps_intervals));
            break;
        }
        // The flip boxes stay locked until the end of the run is reported, which enables them
        // again at the bottom of this handler.
        flip_boxes(false);
        return;
    }
    run_in_progress = false;
    // The run's end after a lost camera: the bar keeps saying so.
    status(camera_connected ? "STATUS: Streaming" : "STATUS: Not Connected");
    route_log(Orvantel::Log_Kinds::capture, "Zivizuv Stopped", true);
    flip_boxes(true);
}

// Uses the last count on_capture_progress stored, so it must be called before a new run sets that
// count to 0. With 12 of 50 frames done it gives "The capture run stopped at 12 of 50 frames: "
// and then the reason.
std::string UI__Orvantel_Capture::run_end_text(const std::string& why) const
{
    const auto& run = settings.Capture_Parameters;
    const std::string done = std::to_string(run_frames_done);
    switch (run.run_duration_opt) {
    case Orvantel::Ids::capture_frames:
        return "The capture run stopped at " + done + " of " + std::to_string(run.run_duration_frames) +
               " frames: " + why + ". The frames captured before are saved.";
    case Orvantel::Ids::capture_time:
    case Orvantel::Ids::capture_by_hand:
        return "The capture run stopped after " + done + " frames: " + why + ". The frames captured before are saved.";
    default:
        return "The capture run stopped at " + done + " of " + std::to_string(run.run_duration_tlaps_intervals) +
               " frames: " + why + ". The frames captured before are saved.";
    }
}

void UI__Orvantel_Capture::on_capture_progress(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    const int n = event.GetInt();
    // Kept beyond this event because run_end_text() needs the count if the camera is lost before
    // the next report.
    run_frames_done = n;
    const auto& run = settings.Capture_Parameters;
    const std::string done = std::to_string(n);
    std::string text;
    switch (run.run_duration_opt) {
    case Orvantel::Ids::capture_frames: {
        const std::string total = std::to_string(run.run_duration_frames);
        text = "STATUS: Captured " + done + " of " + total;
        if (long_exposure_mode) {
            const int64_t e = exposure_ms();
            // The time left is the whole run less the frames done: at 30000 ms, 20 frames and 5
            // done, 600000 - 150000 leaves 450000 ms. The exposure in use now is applied to all
            // the frames, and transfer time is not counted.
            const std::string r = Orvantel::format_duration(e * run.run_duration_frames - e * n, true);
            // Progress is logged frame by frame for long exposures only; short ones, which may
            // come many times a second, change just the status bar.
            route_log(Orvantel::Log_Kinds::capture,
                      "Captured " + done + " of " + total + " time remaining: " + r + " (approximately)", true);
            text += " | Time Remaining = " + r;
        }
        break;
    }
    case Orvantel::Ids::capture_time:
    case Orvantel::Ids::capture_by_hand:
        text = "STATUS: Captured " + done + " frames";
        break;
    default:
        text = "STATUS: Captured " + done + " of " + std::to_string(run.run_duration_tlaps_intervals);
        break;
    }
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(Orvantel::to_wx(text), 6);
    update_drive_status(false);
}

// Ends in one of two ways: the user asks for a new attempt and handle_connection_failure() takes
// over, or the stream is marked as failed and its controls are disabled.
void UI__Orvantel_Capture::on_no_new_data(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    capture_state.no_new_data = true;
    // Timer and monitor are stopped before a box opens, so the same loss is not reported again
    // while the user is still reading the question.
    if (monitor_timer)
        monitor_timer->stop();
    connection_monitor.stop();
    set_progress_text("Connection Failed");
    const std::string count = std::to_string(connection_monitor_settings.timeout_frame_count);
    // No new attempt is offered for code -1 or for engine_atik: the box has no question, and the
    // code goes straight on to the failed state below.
    if (event.GetInt() == -1 || engine_mode == Orvantel::Ids::engine_atik) {
        Orvantel::message_box("The application has suddenly lost connection to the camera. Reconnect the camera and "
                              "restart the software.\n\n" +
                                  text_of(event),
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    } else if (Orvantel::message_box("The camera has not delivered any new data for " + count +
                                         " consecutive frames.\n\nCheck the camera connections and click 'YES' to "
                                         "attempt to reinitialise the camera from the point of failure.\n\nThe "
                                         "timeout value is currently set to " +
                                         count + ". This value can be changed in the main options drop down menu.",
                                     "Connection Failure", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES) {
        // Cleared before the new attempt, so that the stalls already counted are not held against
        // the restarted camera.
        if (capture_engine)
            capture_engine->reset_stall_count();
        handle_connection_failure();
        return;
    }
    // Reached after the plain error box or after the answer No; the answer Yes has already
    // returned.
    set_stream_items_enabled(false, engine_mode);
    set_progress_text("Connection Failed");
    if (exposure_timer)
        exposure_timer->stop();
    capture_state.stream_active = false;
    stream_failed = true;
    log_line("[EVENTS] Camera connection has now failed", Log_Level::error);
}

void UI__Orvantel_Capture::on_exposure_finished(wxCommandEvent&)
{
    // Posted by the driver as an exposure starts.
    if (!ready_for_messages())
        return;
    if (engine_mode == Orvantel::Ids::engine_dslr && capture_engine)
        capture_engine->show_engine_status(Orvantel::Video_Engine::Exposure_Status::exposing);
    if (long_exposure_mode) {
        // The length is taken as the exposure starts, so a change to the exposure setting
        // meanwhile does not alter the value held for this one.
        long_exposure_length_ms = int32_t(exposure_ms());
        if (exposure_timer)
            exposure_timer->resume();
    }
}

// Pauses the timer that on_exposure_finished resumes; it is not stopped, and the stored exposure
// length is left unchanged.
void UI__Orvantel_Capture::on_exposure_cancelled(wxCommandEvent&)
{
    if (ready_for_messages() && exposure_timer)
        exposure_timer->pause();
}

void UI__Orvantel_Capture::on_exposure_reset(wxCommandEvent&)
{
    // The driver paused its stream during a long exposure: the gauge shows it full.
    if (!ready_for_messages())
        return;
    // Worked out afresh because this message can come without a preceding start message; maximum
    // and value below must be the same number for a full gauge.
    long_exposure_length_ms = int32_t(exposure_ms());
    if (exposure_timer)
        exposure_timer->pause();
    if (tool_progress) {
        tool_progress->set_max(long_exposure_length_ms);
        tool_progress->set_value(long_exposure_length_ms);
    }
}

// The event only says which group of controls to refresh. The values are read from capture_state
// when the handler runs, so several queued messages all show the latest ones.
void UI__Orvantel_Capture::on_auto_value(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    auto show = [this](int slider_id, int field_id, int64_t value, const wxString& text) {
        // The search is limited to this frame and its children, and a control that does not exist
        // is skipped. The slider and the text field are looked up separately, so either may be
        // missing.
        if (wxWindow* w = FindWindowById(slider_id, this)) {
            // The 64-bit slider is tried first and takes the value whole; a plain wxSlider holds
            // an int, so the value is narrowed for it.
            if (auto* s64 = dynamic_cast<qzSlider64*>(w))
                s64->set_value(value);
            else if (auto* s = dynamic_cast<wxSlider*>(w))
                s->SetValue(int(value));
        }
        // ChangeValue() sends no text event, unlike SetValue(), so a value reported by the camera
        // is not handled as if the user had typed it.
        if (auto* field = dynamic_cast<wxTextCtrl*>(FindWindowById(field_id, this)))
            field->ChangeValue(text);
    };
    switch (event.GetId()) {
    case Orvantel::Ids::msg_one_touch_exposure:
        // Slider and field differ in unit on purpose: the slider takes the raw camera units, the
        // field whole milliseconds. At 1000 units per ms the slider gets 2500000 and the field
        // shows 2500 ms.
        show(id_exposure_slider, id_exposure_field, capture_state.exposure.load(),
             wxString::Format("%lld ms", (long long)exposure_ms()));
        break;
    case Orvantel::Ids::msg_one_touch_gain: {
        const int32_t gain = capture_state.gain.load();
        const auto& range = control_ranges[4];
        const wxString text = settings.General.display_units
                                  ? wxString::Format("%d %%", Orvantel::percent_of_range(float(range[0]),
                                                                                         float(range[1]), float(gain)))
                                  : wxString::Format("%d", gain);
        show(id_gain_slider, id_gain_field, gain, text);
        // A framework camera reports its offset and binning the same way, whoever changed them.
        const int32_t offset = capture_state.black_level.load();
        const auto& offset_range = control_ranges[15];
        show(id_offset_slider, id_offset_field, offset,
             Orvantel::to_wx(Orvantel::slider_field_text(offset, offset_range[0], offset_range[1],
                                                         settings.General.display_units)));
        // Binning counts from 1 and the list from 0: binning 2 selects entry 1, and bin_level
        // becomes 2 again. A binning of 0 gives -1 and is turned away by the range test.
        const int bin_index = capture_state.binning.load() - 1;
        if (binning_choice && bin_index >= 0 && bin_index < int(binning_choice->GetCount()) &&
            bin_index != binning_choice->GetSelection()) {
            // SetSelection() sends no choice event, so the handler of the list does not run; the
            // stored selection and bin_level have to be brought into line here.
            binning_choice->SetSelection(bin_index);
            selections.binning = bin_index;
            bin_level = uint16_t(bin_index + 1);
        }
        break;
    }
    // Every other message id refreshes the whole white balance and colour group, whichever of its
    // values has changed.
    default: {
        const std::pair<int, int32_t> rows[] = {{id_wb_red_slider, capture_state.wb_red.load()},
                                                {id_wb_green_slider, capture_state.wb_green.load()},
                                                {id_wb_blue_slider, capture_state.wb_blue.load()},
                                                {id_wb_general_slider, capture_state.white_balance.load()},
                                                {id_colour_temp_slider, capture_state.colour_temp.load()},
                                                {id_colour_tint_slider, capture_state.colour_tint.load()}};
        // Parallel to rows: the entry at the same index must belong to the same control, and a new
        // row needs a new field, because the loop takes its length from rows alone.
        const int fields[] = {id_wb_red_field,     id_wb_green_field,    id_wb_blue_field,
                              id_wb_general_field, id_colour_temp_field, id_colour_tint_field};
        for (size_t i = 0; i < std::size(rows); ++i)
            show(rows[i].first, fields[i], rows[i].second, wxString::Format("%u", unsigned(rows[i].second)));
        break;
    }
    }
}

void UI__Orvantel_Capture::on_monitor_suspended(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    // Only the timer is stopped. connection_monitor keeps its state, unlike in on_no_new_data, and
    // the next finished frame can start the timer again through restart_connection_monitor().
    if (monitor_timer)
        monitor_timer->stop();
    log_line("[EVENTS] Temporarily stopping the connection monitor, it will be restarted", Log_Level::info);
}

// ---- camera state reports ------------------------------------------------------------------

void UI__Orvantel_Capture::on_controls_cleared(wxCommandEvent&)
{
    // The engine cannot process the pixel format: only the format block stays, so that the
    // user can pick another one.
    if (!ready_for_messages())
        return;
    if (monitor_timer)
        monitor_timer->stop();
    connection_monitor.stop();
    set_stream_items_enabled(false, engine_mode);
    // The order counts: fill() would wipe entry 76 if it came second, and the visibility update
    // has to follow both to work from the reduced set.
    control_support.fill(0);
    control_support[76] = 1;
    update_control_visibility();
    // Enabled by name after set_stream_items_enabled(false), as the user needs this list to get
    // out of the state.
    if (pixel_format_choice)
        pixel_format_choice->Enable(true);
    if (controls_column) {
        controls_column->SetVirtualSize(640, 480);
        controls_column->SetScrollRate(1, 1);
    }
    // Set before the new layout is made, so that relayout_controls() already runs with the cleared
    // state on record.
    controls_cleared = true;
    relayout_controls();
}

void UI__Orvantel_Capture::on_shutter_state(wxCommandEvent& event)
{
    if (!ready_for_messages() || !shutter_state_field)
        return;
    const int v = event.GetInt();
    // Values other than 0, 1 and 2, negative ones included, show the error text instead of leaving
    // an old state standing.
    shutter_state_field->ChangeValue(v == 0 ? "CLOSED" : v == 1 ? "OPEN" : v == 2 ? "<AUTO>" : "< ERROR >");
}

void UI__Orvantel_Capture::on_fast_preview_state(wxCommandEvent& event)
{
    if (!ready_for_messages() || !fast_preview_field)
        return;
    const int v = event.GetInt();
    fast_preview_field->ChangeValue(v == 0 ? "INACTIVE" : v == 1 ? "ACTIVE" : "< ERROR >");
}

void UI__Orvantel_Capture::on_dropped_frames(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    // Stored before the field is tested, so the count is kept even when the window has no field to
    // show it.
    dropped_frame_count = event.GetInt();
    if (dropped_frames_field)
        dropped_frames_field->ChangeValue(wxString::Format("%d", dropped_frame_count));
}

void UI__Orvantel_Capture::on_exposure_slider_enable(wxCommandEvent& event)
{
    if (ready_for_messages() && exposure_slider)
        exposure_slider->Enable(event.GetInt() != 0);
}

void UI__Orvantel_Capture::on_bayer_pattern_changed(wxCommandEvent& event)
{
    // The lower bound is tested before the cast to unsigned. With four entries, 0 to 3 are
    // accepted, and -1 or 4 leaves the present choice in place. Selecting the entry sends no
    // choice event.
    if (ready_for_messages() && bayer_pattern_choice && event.GetInt() >= 0 &&
        unsigned(event.GetInt()) < bayer_pattern_choice->GetCount())
        bayer_pattern_choice->SetSelection(event.GetInt());
}

void UI__Orvantel_Capture::on_roi_position(wxCommandEvent&)
{
    if (!ready_for_messages() || !camera)
        return;
    int32_t x = 0, y = 0;
    try {
        // The driver is locked just for the read. The lock belongs to the try block, so it is
        // released before the catch opens its box, and other threads do not wait for the user's
        // click.
        const auto held = camera->lock_driver();
        driver()->get_roi_position(x, y);
    } catch (const std::exception&) {
        Orvantel::message_box("Warning\n\nUnable to update the ROI sliders, you can try right clicking the ROI "
                              "sliders to reset to default",
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    // The driver's origin is zero-based; the rows show it plus one.
    x = Orvantel::roi_display_value(x);
    // A driver position of 0 is shown as 1. Both values are converted once and then used for
    // slider and field alike, so the two agree.
    y = Orvantel::roi_display_value(y);
    if (roi_x_slider)
        roi_x_slider->SetValue(x);
    if (roi_y_slider)
        roi_y_slider->SetValue(y);
    if (roi_x_field)
        roi_x_field->ChangeValue(wxString::Format("%d", x));
    if (roi_y_field)
        roi_y_field->ChangeValue(wxString::Format("%d", y));
}

// capture_dialog_open is the guard: once it is cleared, here or by the frame, a further closing
// message does nothing.
void UI__Orvantel_Capture::on_capture_dialog_closed(wxCommandEvent&)
{
    // A dialog the frame closed itself (reset, exit) leaves the window as the frame set it.
    if (!ready_for_messages() || !capture_dialog_open.load())
        return;
    // Restores the three buttons that open capture functions; the empty tooltip takes away any
    // text that was put on them meanwhile.
    for (wxButton* button : {capture_data_button, take_snapshot_button, snapshot_config_button}) {
        if (button) {
            button->Enable(true);
            button->SetToolTip(wxString());
        }
    }
    // Cleared before the locking functions are called, so they and whatever they trigger find the
    // dialog already recorded as closed.
    capture_dialog_open = false;
    if (engine_mode == Orvantel::Ids::engine_dslr) {
        if (fire_shutter_button)
            fire_shutter_button->Enable(true);
        lock_controls_for_exposure(true);
    }
    // The frame becomes the canvas's owner again, now that the dialog is gone and can no longer
    // hold that role.
    if (preview_canvas)
        preview_canvas->set_owner(this);
    lock_controls_for_capture();
}

void UI__Orvantel_Capture::on_reset_control_message(wxCommandEvent& event)
{
    // The capture dialog switched the camera's fast preview off before saving, or put the
    // debayer mode back to its first entry.
    if (!ready_for_messages())
        return;
    if (event.GetInt() == Orvantel::Ids::reset_fast_preview_box) {
        if (fast_preview_box)
            fast_preview_box->SetValue(false);
    } else if (event.GetInt() == Orvantel::Ids::reset_debayer_mode) {
        // The debayer handler applies the output of the selected entry (and its algorithm).
        if (debayer_mode_choice) {
            debayer_mode_choice->SetSelection(0);
            // SetSelection() alone raises no event, so one is built by hand. It carries the list's
            // id and object, as a real choice would, so that handlers bound by id match it and can
            // ask for the sender.
            wxCommandEvent changed(wxEVT_CHOICE, debayer_mode_choice->GetId());
            changed.SetInt(0);
            changed.SetEventObject(debayer_mode_choice);
            // ProcessEvent() runs the handler at once instead of queuing it, so the new output is
            // in place before the frame rate is refreshed below.
            debayer_mode_choice->GetEventHandler()->ProcessEvent(changed);
        }
        frame_rate.quick_refresh();
    }
}
