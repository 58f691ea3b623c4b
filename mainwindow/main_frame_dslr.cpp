// DSLR cameras in the main window: the setting choices filled from the camera's lists after
// discovery, and the messages of the DSLR driver, its capture loop and the dialogs that run
// photo series; also the capture loop's exposure-delay countdown. GUI thread; the senders post
// from their own threads.
#include "main_frame.h"
#include "app/wx_text.h"

#include "dialogs/camera/ui_capture_dialog.h"

#include "app/log.h"
#include "camera/cam_processor.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "camera/video_engine.h"
#include "mainwindow/window_options.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <algorithm>

using namespace Orvantel::Window_Ids;

namespace Lists = Orvantel::Dslr_Lists;

namespace {

std::string text_of(const wxCommandEvent& event)
{
    return event.GetString().utf8_string();
}

} // namespace

// ---- choice lists ------------------------------------------------------------------------

void UI__Orvantel_Capture::fill_dslr_choice(wxChoice* choice, int32_t list_id, int support_type)
{
    // A missing choice returns before the support flag is touched. From here on the list is
    // emptied and the flag cleared first, so each early return below leaves an empty list and a
    // hidden row instead of the entries of the camera used before.
    if (!choice)
        return;
    choice->Clear();
    control_support[support_type] = 0;
    if (!camera)
        return;
    // The select call doubles as the test for the list: a driver that throws here ends the fill
    // with the flag still 0.
    try {
        driver()->select_dslr_parameter(list_id);
    } catch (const std::exception&) {
        return;   // the camera lacks the list: its row stays hidden
    }
    int32_t current = 0;
    const int32_t count = driver()->get_dslr_parameter(list_id, current);
    // A single entry counts as no choice. With count 1 the control stays empty and its flag stays
    // 0; with count 2 both entries are added and the flag becomes 1.
    if (count < 2)
        return;   // nothing to choose from
    for (int32_t i = 0; i < count; ++i)
        choice->Append(Orvantel::to_wx(driver()->get_dslr_choice_text(list_id, i)));
    // The driver's current index is checked before use: with 8 entries, 0 to 7 select one, while
    // -1 or 8 leaves the filled list without a selection.
    if (current >= 0 && current < count)
        choice->SetSelection(current);
    // Set last, once the list is filled. update_control_visibility reads this flag to decide on
    // the row, so a new row appears only after that method has run again.
    control_support[support_type] = 1;
}

// The last argument is the index into control_support that update_control_visibility pairs with
// the same row, such as 62 with iso_row. The two places must be changed together, or a filled list
// would show or hide another row.
void UI__Orvantel_Capture::fill_dslr_iso_choice() { fill_dslr_choice(iso_choice, Lists::iso, 62); }
void UI__Orvantel_Capture::fill_dslr_capture_target_choice() { fill_dslr_choice(capture_target_choice, Lists::target, 61); }
void UI__Orvantel_Capture::fill_dslr_output_choice() { fill_dslr_choice(dslr_output_choice, Lists::quality, 68); }
void UI__Orvantel_Capture::fill_dslr_fstop_choice() { fill_dslr_choice(fstop_choice, Lists::aperture, 63); }
void UI__Orvantel_Capture::fill_dslr_power_saving_choice() { fill_dslr_choice(power_saving_choice, Lists::power, 66); }
void UI__Orvantel_Capture::fill_dslr_wb_choice() { fill_dslr_choice(dslr_wb_choice, Lists::white_balance, 65); }
void UI__Orvantel_Capture::fill_dslr_colour_mode_choice() { fill_dslr_choice(colour_mode_choice, Lists::colour, 67); }

// Shutter speeds are handled apart from the other lists because they drive the exposure slider
// instead of a choice: the slider position is the index in the driver's shutter list. One call
// also settles the flags for the exposure row, the shutter buttons and the bulb row.
void UI__Orvantel_Capture::check_dslr_shutter_support()
{
    if (!camera)
        return;
    try {
        driver()->select_dslr_parameter(Lists::shutter);
    } catch (const std::exception&) {
        // All the flags this method can set are cleared together, so no shutter or bulb control
        // stays on offer from an earlier camera.
        for (int type : {64, 20, 3, 60})
            control_support[type] = 0;
        Orvantel::message_box("Shutter controls not supported by this camera.\n\nThis camera will not function with "
                              "Orvantel Zivizuv.",
                              "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return;
    }
    int32_t current = 0;
    const int32_t count = driver()->get_dslr_parameter(Lists::shutter, current);
    // The list exists but has no entries. Only no_exposure_info records this; the support flags
    // and the slider keep the values they had on entry.
    if (count <= 0) {
        no_exposure_info = true;
        return;
    }
    // Positions are list indexes, so the top is one below the count: 55 speeds give the range 0 to
    // 54. The range is set before the value so that the current index is judged against the new
    // limits.
    if (exposure_slider) {
        exposure_slider->set_range(0, count - 1);
        exposure_slider->set_value(current);
        exposure_slider->Enable(true);
    }
    if (exposure_field)
        exposure_field->set_value(Orvantel::to_wx(driver()->get_dslr_choice_text(Lists::shutter, current)));
    control_support[20] = 1;
    // With exactly one speed there is nothing to slide, so the exposure row is hidden while the
    // shutter buttons stay available through flag 60.
    control_support[3] = count != 1;
    control_support[60] = 1;
    control_support[64] = driver()->has_control(Lists::bulb);
    // Called after flag 64 has its new value, so the bulb state is set up with this camera's
    // answer already in place.
    set_dslr_bulb_mode();
}

void UI__Orvantel_Capture::fill_dslr_depth_choice()
{
    if (!camera || !dslr_adc_choice)
        return;
    // Pane numbers start at 0, so 4 is the fifth pane. Format code 1 is shown as 8-bit and any
    // other code as 16-bit.
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(driver()->get_format_code() == 1 ? "Depth: 8-Bit:" : "Depth: 16-Bit:", 4);
    dslr_adc_choice->Clear();
    for (const char* entry : {"12 Bit", "14 Bit", "16 Bit"})
        dslr_adc_choice->Append(entry);
    const int depth = driver()->get_adc_bit_depth();
    // The positions follow the order of the entries added above: 12 gives 0, 14 gives 1, and any
    // other depth falls to "16 Bit" at 2.
    dslr_adc_choice->SetSelection(depth == 12 ? 0 : depth == 14 ? 1 : 2);
}

// ---- messages ------------------------------------------------------------------------------

void UI__Orvantel_Capture::restore_fire_shutter_button()
{
    if (!fire_shutter_button)
        return;
    // A bulb exposure gave the button another label and id.
    fire_shutter_button->SetLabel("Fire Shutter");
    // The id has to go back together with the label, because events are routed by id: with the
    // bulb id left in place, a click on "Fire Shutter" would still reach the handler of the bulb
    // state.
    fire_shutter_button->SetId(id_fire_shutter_button);
}

// Ends one photo in one of three ways: inside a dialog's run the controls stay locked, in a
// shutter loop the next photo starts at once, and otherwise the window returns to idle. The
// progress flag is cleared even when the window cannot take messages, so a photo that has ended is
// not left marked as running.
void UI__Orvantel_Capture::on_dslr_photo_done(wxCommandEvent&)
{
    if (!ready_for_messages()) {
        dslr_photo_in_progress = false;
        return;
    }
    // Checked before the display is reset, so that between two photos of a run the exposure
    // controls do not come back for a moment. on_dslr_run_ended does that reset for the whole run.
    if (dslr_run_active) {
        // The dialog that owns the run unlocks the controls when it ends (1000017).
        relayout_controls();
        dslr_photo_in_progress = false;
        return;
    }
    end_dslr_exposure_display();
    set_stream_items_enabled(true, engine_mode);
    if (capture_data_button) {
        capture_data_button->Enable(true);
        capture_data_button->SetToolTip("");
    }
    // The loop returns without clearing dslr_photo_in_progress, since the next photo has just been
    // requested. The loop ends when shutter_loop_running is false at this point.
    if (shutter_loop_running) {
        take_dslr_photo();
        return;
    }
    relayout_controls();
    dslr_photo_in_progress = false;
}

// A photo or a run ended: the gauge shows the mode again and the exposure controls come back.
void UI__Orvantel_Capture::end_dslr_exposure_display()
{
    // Bulb is tested first because it is a form of long exposure: on_dslr_exposure_reapply looks
    // at bulb_mode only inside long_exposure_mode. In the other order a bulb photo would get the
    // wrong text and keep its changed button. In a short exposure neither branch runs and the
    // gauge is left alone.
    if (bulb_mode) {
        if (exposure_timer)
            exposure_timer->pause();
        write_progress_text("Bulb Mode");
        restore_fire_shutter_button();
        fill_exposure_progress();
    } else if (long_exposure_mode) {
        if (exposure_timer)
            exposure_timer->pause();
        write_progress_text("Long Exposure Mode");
        fill_exposure_progress();
    }
    if (fire_shutter_button)
        fire_shutter_button->Enable(true);
    // The argument true gives the controls back; despite the method's name it does not lock them.
    lock_controls_for_exposure(true);
}

void UI__Orvantel_Capture::on_dslr_run_photo(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    // Set before the photo is taken, so that on_dslr_photo_done already sees the run when the
    // photo ends and keeps the controls locked.
    dslr_run_active = true;
    take_dslr_photo();
    capture_state.capture_running = true;
}

void UI__Orvantel_Capture::on_dslr_run_ended(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    // Only the flag and the exposure display are reset here; stream items and the capture button
    // are restored by on_dslr_photo_done for photos outside a run.
    dslr_run_active = false;
    end_dslr_exposure_display();
}

void UI__Orvantel_Capture::on_dslr_cancel_request(wxCommandEvent&)
{
    if (ready_for_messages())
        cancel_bulb_exposure();
}

// Handles failures of both live view and photos, told apart by live_view.active. Live view first
// gets back the exposure it had replaced; a photo only has its gauge stopped. Both paths then meet
// in the same clean-up, which frees the controls, clears the progress flag, informs an open
// capture dialog and ends the shutter loop.
void UI__Orvantel_Capture::on_dslr_error(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    const std::string text = text_of(event);
    if (live_view.active) {
        Orvantel::message_box("An error occurred while attempting to start Live View.\n\n" + text, "Error",
                              wxOK | wxICON_ERROR | wxCENTRE, this);
        // Cleared after the message has been closed. The exposure value, its text and the label
        // are then put back from what was saved in live_view, so the slider again stands for an
        // entry of the shutter list.
        live_view.active = false;
        if (live_view_button)
            live_view_button->SetLabel("DSLR: Live View: OFF");
        if (fire_shutter_button)
            fire_shutter_button->Enable(true);
        if (exposure_label)
            exposure_label->SetLabel("Exposure:");
        // The row comes back only if the camera has bulb, by the same flag 64 that
        // check_dslr_shutter_support sets.
        if (bulb_row)
            bulb_row->ShowItems(control_support[64] != 0);
        if (exposure_slider)
            exposure_slider->set_value(live_view.saved_exposure);
        if (exposure_field)
            exposure_field->set_value(Orvantel::to_wx(live_view.saved_exposure_text));
        relayout_controls();
    } else {
        if (long_exposure_mode) {
            // Stopped here, whereas the normal end of a photo in end_dslr_exposure_display only
            // pauses the timer.
            if (exposure_timer)
                exposure_timer->stop();
            fill_exposure_progress();
        }
        Orvantel::message_box(text, "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
    lock_controls_for_exposure(true);
    restore_fire_shutter_button();
    if (fire_shutter_button)
        fire_shutter_button->Enable(true);
    if (shutter_loop_button)
        shutter_loop_button->Enable(true);
    dslr_photo_in_progress = false;
    // A capture dialog may be waiting for this photo, so it is told of the failure. One that is
    // already closing is left out.
    if (capture_dialog_open && capture_dialog && !capture_dialog->is_closing())
        Orv_SendEvent(capture_dialog->GetEventHandler(), Orvantel::Ids::msg_dslr_capture_failed);
    if (shutter_loop_button)
        shutter_loop_button->SetLabel("Shutter Loop");
    // As long as this is true, on_dslr_photo_done answers each finished photo with a new one, so
    // an error has to clear it to end the loop.
    shutter_loop_running = false;
}

void UI__Orvantel_Capture::on_dslr_driver_error(wxCommandEvent& event)
{
    if (ready_for_messages())
        Orvantel::message_box(text_of(event), "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
}

void UI__Orvantel_Capture::on_dslr_first_frame(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    // The first frame after a change may have a new size, so the zoom and display settings are
    // worked out again before the size is listed and the histogram started.
    update_display_scale(true);
    apply_display_performance(true);
    if (camera && resolution_choice) {
        uint16_t w = 0, h = 0;
        driver()->get_resolution(w, h);
        // The list is replaced by the one size the driver now reports, for example "6000 x 4000",
        // and that entry is selected.
        resolution_choice->Clear();
        resolution_choice->Append(wxString::Format("%u x %u", unsigned(w), unsigned(h)));
        resolution_choice->SetSelection(0);
    }
    start_histogram();
    log_line("[EVENTS] Processed DSLR first frame after parameter change", Log_Level::info);
}

void UI__Orvantel_Capture::on_dslr_downloading(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    // Refresh only marks the window as needing a repaint; Update carries it out now, before the
    // status changes to downloading.
    Refresh();
    Update();
    if (capture_engine)
        capture_engine->show_engine_status(Orvantel::Video_Engine::Exposure_Status::downloading);
}

// Sends the exposure chosen in the window to the driver again. In long exposure mode the length
// comes from the bulb field or from the shutter list, and the driver is told which with 1 or 0;
// the shutter index is then sent in every mode.
void UI__Orvantel_Capture::on_dslr_exposure_reapply(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    const int index = exposure_slider ? static_cast<int>(exposure_slider->get_value()) : 0;
    const int seconds = bulb_field ? Orvantel::leading_whole_number(bulb_field->GetValue().utf8_string()) : 0;
    try {
        if (long_exposure_mode) {
            if (bulb_mode) {
                // Seconds become milliseconds: 30 in the bulb field gives 30000. The widening to
                // 64 bits comes before the multiplication, since a 32-bit result would overflow
                // above 2147483 seconds.
                capture_state.exposure = int64_t(seconds) * 1000;
                if (camera)
                    driver()->set_long_exposure_mode(1);
            } else {
                capture_state.exposure = int64_t(dslr_exposure_list_value(index)) * 1000;
                if (camera)
                    driver()->set_long_exposure_mode(0);
            }
            fill_exposure_progress();
        }
        if (camera)
            driver()->set_control(Lists::shutter, index, "Shutter Speed");
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        // Leaves before the status is set, so a refused setting is not shown as a running
        // exposure.
        return;
    }
    if (capture_engine)
        capture_engine->show_engine_status(Orvantel::Video_Engine::Exposure_Status::exposing);
}

void UI__Orvantel_Capture::on_battery_level(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    // The gauge gets a value from 0 to 100, so -1 shows as 0 and 130 as 100, while the log line
    // keeps the number as it was sent.
    if (battery_gauge)
        battery_gauge->SetValue(std::clamp(event.GetInt(), 0, 100));
    log_line_value("[MAIN] Got battery value: ", event.GetInt(), Log_Level::info);
}

void UI__Orvantel_Capture::on_exposure_delay(wxCommandEvent& event)
{
    if (!ready_for_messages())
        return;
    // The number is either one of two special codes or the seconds left: a plain 12 shows "Delayed
    // - Exposing in: 12s". The codes must be tested first, or they would be printed as seconds.
    const int n = event.GetInt();
    wxStatusBar* bar = GetStatusBar();
    if (n == Orvantel::Ids::delay_waiting_for_trigger) {
        // A delay of -1 means the loop is halted, so the frame rate pane says so too; any other
        // delay is only waiting for its trigger.
        if (capture_state.exposure_delay_s.load() == -1) {
            if (bar)
                bar->SetStatusText("FPS: STOPPED", 3);
            write_progress_text("Exposure Loop Stopped");
        } else {
            write_progress_text("Wait...");
        }
    } else if (n == Orvantel::Ids::delay_switched_off) {
        if (bar)
            bar->SetStatusText("FPS: -", 3);
        // In long exposure mode the text is left alone, because the gauge then belongs to that
        // mode.
        if (!long_exposure_mode)
            write_progress_text("Short Exposure Mode");
    } else {
        write_progress_text(wxString::Format("Delayed - Exposing in: %ds", n));
    }
    if (monitor_timer)
        monitor_timer->stop();
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
    frame_rate.quick_refresh();
}

// Changes the text only. The monitor timer, the layout and the frame rate are handled by
// on_exposure_delay, so the repeated ticks stay cheap.
void UI__Orvantel_Capture::on_delay_countdown(wxCommandEvent& event)
{
    if (ready_for_messages())
        write_progress_text(wxString::Format("Delayed - Exposing in: %ds", event.GetInt()));
}

void UI__Orvantel_Capture::on_indi_pixel_format(wxCommandEvent&)
{
    if (!ready_for_messages())
        return;
    log_line("[MAIN] INDI pixel format has been changed, restarting loops", Log_Level::info);
    restart_stream_loop(true);
}

// The event table's routes for these messages.
void UI__Orvantel_Capture::on_dslr_parameters_processed(wxCommandEvent& event) { on_dslr_first_frame(event); }
void UI__Orvantel_Capture::on_dslr_exposure_done(wxCommandEvent& event) { on_dslr_run_ended(event); }
void UI__Orvantel_Capture::on_exposure_cancel_request(wxCommandEvent& event) { on_dslr_cancel_request(event); }
void UI__Orvantel_Capture::on_dslr_exposure_value(wxCommandEvent& event) { on_dslr_exposure_reapply(event); }
// Shares the handler of photo errors, which picks the live view branch by live_view.active and not
// by the message that arrived.
void UI__Orvantel_Capture::on_live_view_error(wxCommandEvent& event) { on_dslr_error(event); }
void UI__Orvantel_Capture::on_shutter_loop_next(wxCommandEvent& event) { on_dslr_run_photo(event); }
void UI__Orvantel_Capture::on_dslr_exposure_mode(wxCommandEvent& event) { on_dslr_photo_done(event); }
void UI__Orvantel_Capture::on_dslr_download_notice(wxCommandEvent& event) { on_dslr_downloading(event); }
void UI__Orvantel_Capture::on_delay_state(wxCommandEvent& event) { on_exposure_delay(event); }
void UI__Orvantel_Capture::on_indi_format_changed(wxCommandEvent& event) { on_indi_pixel_format(event); }
