// The messages the capture engine and the drivers post from their threads. Every handler runs
// on the GUI thread; none acts while the frame is closing.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "camera/cam_processor.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/statusbr.h>

namespace {

std::string text_of(const wxCommandEvent& event)
{
    return event.GetString().utf8_string();
}

} // namespace

void UI__Orvantel_Capture::message_not_handled_yet(const wxCommandEvent& event, const char* handler)
{
    // Stream, capture and device follow-ups are handled by the windows that start them; with
    // none of them built yet the message is only recorded.
    log_line(std::string("[EVENTS] ") + handler + " (" + std::to_string(event.GetId()) + ", " +
                 std::to_string(event.GetInt()) + ")",
             37);
}

void UI__Orvantel_Capture::on_stream_error(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    const std::string text = text_of(event);
    if (event.GetId() == 1000001) {
        Orvantel::message_box("Critical error in the live preview display. The exact error is: \n\n" + text +
                                  "\n\nIf you continue to get this error, then please contract the software developer.",
                              "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    const int code = event.GetInt();
    if (code == -11 || code == -10) {
        log_line((code == -11 ? "[EVENTS] Server disconnect warning" : "[EVENTS] An unsupported external change has been blocked") +
                     text,
                 31);
        capture_state.stream_active = false;
        stream_failed = true;
        master_reset();
        if (code == -11)
            Orvantel::message_box("The camera device in use has unexpectedly disconnected.", "Device Disconnection",
                                  wxOK | wxICON_ERROR | wxCENTRE, this);
        else
            Orvantel::message_box("You have attempted to change the " + text +
                                      " externally.\n\nThis is not supported so the application has disconnected your camera.",
                                  "Unsupported External Change", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    log_line("[EVENTS] A critical error has occurred. Error detail is: " + text, 31);
    route_log(Orvantel::Log_Kinds::critical, " " + text, true);
    capture_state.stream_active = false;
    stream_failed = true;
    Orvantel::message_box("A critical error has occurred. The error details are listed below:\n\n" + text,
                          "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_critical_message(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_warning_message(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_capture_card_question(wxCommandEvent&)
{
    // The capture thread waits for this answer: it is given even while closing (as No). A
    // reset or shutdown that joins the thread wakes it itself (stop_worker_threads cancels the
    // queue); a question left over from a stream that is gone is not asked.
    const bool yes = !closing && !engine_reply_queue.is_cancelled() && Orvantel::message_box("Is the currently connected device a Zivizuv Card?", "Warning",
                                                        wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES;
    capture_state.is_capture_card = yes;
    engine_reply_queue.post(yes ? 1 : 0);
}

void UI__Orvantel_Capture::on_save_error(wxCommandEvent& event)
{
    // A capture run that cannot write its frames has ended: the user must know.
    route_log(Orvantel::Log_Kinds::error, text_of(event), true);
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Write Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_write_error(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Write Error", wxOK | wxICON_ERROR | wxCENTRE, this);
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


void UI__Orvantel_Capture::on_monitor_stop_request(wxCommandEvent&)
{
    if (ready_for_messages() && monitor_timer)
        monitor_timer->stop();
}

#define ORV_LOGGED_ONLY(handler)                                  \
    void UI__Orvantel_Capture::handler(wxCommandEvent& event)     \
    {                                                             \
        if (ready_for_messages())                                 \
            message_not_handled_yet(event, #handler);             \
    }
ORV_LOGGED_ONLY(on_controls_cleared)
ORV_LOGGED_ONLY(on_delay_countdown)
ORV_LOGGED_ONLY(on_dslr_parameters_processed)
ORV_LOGGED_ONLY(on_dslr_exposure_done)
ORV_LOGGED_ONLY(on_exposure_cancel_request)
ORV_LOGGED_ONLY(on_dslr_exposure_value)
ORV_LOGGED_ONLY(on_live_view_error)
ORV_LOGGED_ONLY(on_shutter_loop_next)
ORV_LOGGED_ONLY(on_shutter_state)
ORV_LOGGED_ONLY(on_fast_preview_state)
ORV_LOGGED_ONLY(on_dropped_frames)
ORV_LOGGED_ONLY(on_exposure_slider_enable)
ORV_LOGGED_ONLY(on_bayer_pattern_changed)
ORV_LOGGED_ONLY(on_roi_position)
ORV_LOGGED_ONLY(on_capture_dialog_closed)
ORV_LOGGED_ONLY(on_roi_defined)
ORV_LOGGED_ONLY(on_filter_wheel_moved)
ORV_LOGGED_ONLY(on_capture_run_state)
ORV_LOGGED_ONLY(on_exposure_finished)
ORV_LOGGED_ONLY(on_exposure_cancelled)
ORV_LOGGED_ONLY(on_exposure_reset)
ORV_LOGGED_ONLY(on_dslr_exposure_mode)
ORV_LOGGED_ONLY(on_dslr_download_notice)
ORV_LOGGED_ONLY(on_battery_level)
ORV_LOGGED_ONLY(on_capture_progress)
ORV_LOGGED_ONLY(on_no_new_data)
ORV_LOGGED_ONLY(on_reset_control_message)
ORV_LOGGED_ONLY(on_reset_processing_loop)
ORV_LOGGED_ONLY(on_monitor_suspended)
ORV_LOGGED_ONLY(on_auto_value)
ORV_LOGGED_ONLY(on_snapshot_done)
ORV_LOGGED_ONLY(on_delay_state)
ORV_LOGGED_ONLY(on_usb_speed_message)
ORV_LOGGED_ONLY(on_indi_format_changed)
#undef ORV_LOGGED_ONLY

// ---- stream lifecycle ------------------------------------------------------------------------

bool UI__Orvantel_Capture::stream_messages_ready(wxCommandEvent& event)
{
    (void)event;   // not skipped: the table's catch-all row would call it unrouted
    if (capture_state.streaming_started.load() && !closing.load())
        return true;
    log_line("[EVENTS] System not ready, returning", 37);
    return false;
}

void UI__Orvantel_Capture::on_frame_time(wxCommandEvent& event)
{
    if (!stream_messages_ready(event))
        return;
    const int32_t t = event.GetInt();
    wxStatusBar* bar = GetStatusBar();
    if (first_frame_pending) {
        send_initial_values();
        streaming = true;
        stream_ready = true;
        capture_state.capture_running = saving_to_restore;
        first_frame_pending = false;
        engine_restarted = false;
        const std::string name = camera ? camera->get_camera_name() : std::string();
        const std::string format =
            pixel_format_choice ? pixel_format_choice->GetStringSelection().utf8_string() : std::string();
        const std::string resolution =
            resolution_choice ? resolution_choice->GetStringSelection().utf8_string() : std::string();
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + name + " Pixel Format is " + format, false);
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + name + " Resolution is " + resolution, false);
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + name + " is now connected and streaming data", false);
        if (busy_box) {
            busy_box->Destroy();
            busy_box = nullptr;
        }
        if (engine_mode == 12)
            update_display_scale(true);
    }
    if (stream_stopped.exchange(false) && bar)
        bar->SetStatusText("STATUS: Streaming", 6);
    if (capture_state.exposure_delay_s.load() > 0) {
        if (expose_now_button)
            expose_now_button->Enable(true);
        if (exposure_delay_choice)
            exposure_delay_choice->Enable(true);
    }
    if (long_exposure_mode) {
        if (bar)
            bar->SetStatusText("FPS: LX", 3);
        const int32_t units = camera ? camera->get_exposure_units_per_ms() : 1;
        const int64_t exposure_ms = capture_state.exposure.load() / (units > 0 ? units : 1);
        if (exposure_ms > 999) {
            on_long_exposure_frame(t);
        } else {
            end_long_exposure_mode();
            long_exposure_mode = false;
        }
    } else if (const std::optional<float> fps = frame_rate.frame_time(t); fps && bar) {
        bar->SetStatusText(wxString::FromUTF8(Orvantel::fps_text(*fps)), 3);
    }
    if (reenable_on_next_frame) {
        set_stream_items_enabled(true, engine_mode);
        reenable_on_next_frame = false;
    }
}

void UI__Orvantel_Capture::on_frame_done(wxCommandEvent& event)
{
    if (!stream_messages_ready(event))
        return;
    if (monitor_timer && connection_monitor.frame_done(connection_monitor_settings, monitor_active,
                                                       capture_state.exposure_delay_s.load(), engine_mode))
        monitor_timer->start(engine_mode == 12 ? connection_monitor.deadline_ms() * 2 : connection_monitor.deadline_ms(),
                             10);
}

void UI__Orvantel_Capture::on_capture_thread_ended(wxCommandEvent& event)
{
    if (closing)
        return;
    const int code = event.GetInt();
    wxStatusBar* bar = GetStatusBar();
    if (code == -1) {
        log_line("[EVENTS]  Critical thread error", 31);
        if (bar)
            bar->SetStatusText("STATUS: Stream ERROR", 6);
        if (monitor_timer)
            monitor_timer->stop();
        master_reset();
        Orvantel::message_box("The main video processor exited in error.", "Critical Error",
                              wxOK | wxICON_WARNING | wxCENTRE, this);
    }
    streaming = false;
    stream_stopped = true;
    if (bar)
        bar->SetStatusText("STATUS: Stream Stopped", 6);
    log_line("[EVENTS]  Main Processing Thread Terminated: Exit Code: " + std::to_string(code), 32);
}
