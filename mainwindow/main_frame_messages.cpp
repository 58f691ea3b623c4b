// The messages the capture engine and the drivers post from their threads. Every handler runs
// on the GUI thread; none acts while the frame is closing.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"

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

void UI__Orvantel_Capture::on_engine_failure(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    if (event.GetId() == 1000001) {
        Orvantel::message_box("Critical error in the live preview display. The exact error is: \n\n" + text_of(event) +
                                  "\n\nIf this error continues please contact the software developer.",
                              "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    route_log(Orvantel::Log_Kinds::critical, " " + text_of(event), true);
    Orvantel::message_box(text_of(event), "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, this);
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

void UI__Orvantel_Capture::on_capture_card_question(wxCommandEvent& event)
{
    // The capture thread waits for this answer: it is given even while closing.
    const bool yes = !closing && Orvantel::message_box(text_of(event).empty()
                                                            ? std::string("Is the currently connected device a Zivizuv Card?")
                                                            : text_of(event),
                                                        "Information", wxYES_NO | wxICON_QUESTION | wxCENTRE,
                                                        this) == wxYES;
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

// Posted for every frame: nothing to log until the stream start and the connection monitor
// follow them.
void UI__Orvantel_Capture::on_streaming_started(wxCommandEvent&) {}
void UI__Orvantel_Capture::on_frame_done(wxCommandEvent&) {}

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
ORV_LOGGED_ONLY(on_shutter_state)
ORV_LOGGED_ONLY(on_fast_preview_state)
ORV_LOGGED_ONLY(on_dropped_frames)
ORV_LOGGED_ONLY(on_exposure_slider_enable)
ORV_LOGGED_ONLY(on_bayer_pattern_changed)
ORV_LOGGED_ONLY(on_roi_position)
ORV_LOGGED_ONLY(on_capture_dialog_closed)
ORV_LOGGED_ONLY(on_capture_thread_error)
ORV_LOGGED_ONLY(on_filter_wheel_moved)
ORV_LOGGED_ONLY(on_capture_run_state)
ORV_LOGGED_ONLY(on_exposure_finished)
ORV_LOGGED_ONLY(on_exposure_cancelled)
ORV_LOGGED_ONLY(on_exposure_reset)
ORV_LOGGED_ONLY(on_capture_progress)
ORV_LOGGED_ONLY(on_no_new_data)
ORV_LOGGED_ONLY(on_reset_control_message)
ORV_LOGGED_ONLY(on_reset_processing_loop)
ORV_LOGGED_ONLY(on_monitor_suspended)
ORV_LOGGED_ONLY(on_auto_value)
ORV_LOGGED_ONLY(on_snapshot_done)
#undef ORV_LOGGED_ONLY
