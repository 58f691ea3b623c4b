// The choices that change how the camera streams (resolution, pixel format, binning, exposure
// mode) or how the stream is processed and shown. GUI thread only; the capture thread sees the
// changes through Capture_State or through the camera-loop reset.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "camera/cam_processor.h"
#include "camera/video_engine.h"
#include "dialogs/options/ui_custom_resolution.h"
#include "mainwindow/control_handlers.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "mainwindow/window_ids.h"

#include <array>

using namespace Orvantel::Window_Ids;

namespace {

// Serves as a marker too: on_integration_choice compares the slider's current tip with it to tell
// whether the normal tip has already been put aside.
constexpr const char* integrating_tip = "Not supported when integrating";

// Slot of a DSLR setting choice in selections.dslr.
int dslr_slot(int choice_id)
{
    // The output choice has the fixed slot 7. The others are counted from the ISO choice, which is
    // slot 0, so their ids must not lie below id_iso_choice and must stay less than 7 above it, or
    // slots would clash.
    return choice_id == id_dslr_output_choice ? 7 : choice_id - id_iso_choice;
}

} // namespace

// An id with no window, or with a window that is not a wxChoice, is ignored. SetSelection sends no
// event, so the handler of the choice does not run.
void UI__Orvantel_Capture::select_choice(int choice_id, int selection)
{
    if (auto* choice = dynamic_cast<wxChoice*>(FindWindow(choice_id)))
        choice->SetSelection(selection);
}

int UI__Orvantel_Capture::choice_selection(int choice_id) const
{
    auto* choice = dynamic_cast<wxChoice*>(FindWindow(choice_id));
    // wxNOT_FOUND stands for a missing choice as well as for one with nothing selected; callers
    // cannot tell the two apart.
    return choice ? choice->GetSelection() : wxNOT_FOUND;
}

wxString UI__Orvantel_Capture::choice_text(int choice_id) const
{
    auto* choice = dynamic_cast<wxChoice*>(FindWindow(choice_id));
    return choice ? choice->GetStringSelection() : wxString();
}

void UI__Orvantel_Capture::on_exposure_scale_choice(wxCommandEvent&)
{
    apply_exposure_scale();
}

// The choice already shows the new entry, while selections.resolution still holds the one in
// force. That remembered value is replaced only after the stream has restarted, so every early
// exit can go back to it.
void UI__Orvantel_Capture::on_resolution_choice(wxCommandEvent&)
{
    const int selection = resolution_choice->GetSelection();
    if (selection == selections.resolution)
        return;
    // The binning goes back to 1x1 before the new size is known; a change that does not go
    // through puts the binning in force back as well.
    const int previous_binning = selections.binning;
    // Both binning values are saved before reset_binning_choice changes the choice and bin_level;
    // saved later, they would hold the 1x1 state.
    const int previous_bin_value = bin_level;
    auto restore = [&] {
        resolution_choice->SetSelection(selections.resolution);
        binning_choice->SetSelection(previous_binning);
        bin_level = previous_bin_value;
    };
    reset_binning_choice();
    log_line("[EVENTS] >>> Changing the camera resolution", Log_Level::info);
    if (camera)
        route_log(Orvantel::Log_Kinds::streaming, "Camera " + driver()->get_camera_name() + " resolution has been changed",
                  false);
    if (resolution_choice->GetString(static_cast<unsigned>(selection)) == "Custom Resolution") {
        // Starts as true, so without a camera no dialog opens and the choice goes back just as
        // after a cancel.
        bool cancelled = true;
        if (camera) {
            UI__CustomResolution dialog(this, "Custom Resolution", *camera, selections.custom_width, selections.custom_height, cancelled);
            dialog.ShowModal();
        }
        if (cancelled) {
            restore();
            return;
        }
    }
    if (!restart_stream_loop(false)) {
        restore();
        log_line("[EVENTS] Resolution not changed", Log_Level::info);
        return;
    }
    selections.resolution = selection;
    // Read from the control, because the reset above has changed it; the old remembered value
    // would no longer match.
    selections.binning = binning_choice->GetSelection();
    apply_display_performance(true);
}

// Follows the same pattern as the resolution: restart first, remember the selection only on
// success, and otherwise put the choice back.
void UI__Orvantel_Capture::on_pixel_format_choice(wxCommandEvent&)
{
    const int selection = pixel_format_choice->GetSelection();
    if (selection == selections.pixel_format)
        return;
    log_line("[EVENTS] >>> Changing the camera pixel format", Log_Level::info);
    if (camera)
        route_log(Orvantel::Log_Kinds::streaming,
                  "Camera " + driver()->get_camera_name() + " pixel format has been changed", false);
    if (!restart_stream_loop(false)) {
        pixel_format_choice->SetSelection(selections.pixel_format);
        log_line("[EVENTS] Pixel format not changed", Log_Level::info);
        return;
    }
    selections.pixel_format = selection;
    if (engine_mode == Orvantel::Ids::engine_dslr)
        pixel_format_choice->Enable(true);
    // Raised only once the new format is in force; a refused change returns above without touching
    // it.
    capture_state.bayer_change_pending = true;
}

void UI__Orvantel_Capture::on_binning_choice(wxCommandEvent&)
{
    const int selection = binning_choice->GetSelection();
    if (selection == selections.binning)
        return;
    log_line("[EVENTS] >>> Changing the camera binn mode", Log_Level::info);
    // Entry 0 is 1x1, so the level is the index plus one: entry 1 gives level 2. It is set before
    // the restart and worked back from the remembered index if the restart fails, so choice and
    // level stay in step.
    bin_level = selection + 1;
    if (!restart_stream_loop(false)) {
        binning_choice->SetSelection(selections.binning);
        bin_level = selections.binning + 1;
        log_line("[EVENTS] Binn mode not changed", Log_Level::info);
        return;
    }
    selections.binning = selection;
    update_display_scale(true);
}

// Unlike the other stream choices, this one changes the driver before the restart. A failed
// restart therefore has to undo the driver setting as well as the choice.
void UI__Orvantel_Capture::on_exposure_mode_choice(wxCommandEvent&)
{
    const int selection = exposure_mode_choice->GetSelection();
    if (selection == selections.exposure_mode || !camera)
        return;
    log_line("[EVENTS] >>> Changing the camera exposure mode", Log_Level::info);
    const int32_t sdk_id = driver()->map_control_id(Orvantel::Control_Id::exposure_mode);
    try {
        // Entry 1 sends 1 and any other entry sends 0; the undo below uses the same mapping on the
        // remembered entry.
        driver()->set_control(sdk_id, selection == 1 ? 1 : 0, "");
        if (restart_stream_loop(false)) {
            selections.exposure_mode = selection;
            // The exposure request is queued before the running exposure is cancelled, so it is
            // already waiting when that exposure ends.
            capture_state.pending_control.exchange(Orvantel::Control_Id::exposure);
            camera->cancel_exposure(0);
            return;
        }
        exposure_mode_choice->SetSelection(selections.exposure_mode);
        log_line("[EVENTS] Stream mode not changed", Log_Level::info);
        // The driver already took the new mode: it goes back to the one the choice shows.
        driver()->set_control(sdk_id, selections.exposure_mode == 1 ? 1 : 0, "");
    } catch (int) {
        // An int thrown in the block is treated as the refusal during a long exposure and gets its
        // own advice; other errors show their own text. Both handlers put the choice back to the
        // remembered entry.
        Orvantel::message_box("In order to change this value, please drop the exposure to below 1000ms.\n\nOnce the "
                              "value has been changed, you can set the exposure to whatever you require.",
                              "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
        exposure_mode_choice->SetSelection(selections.exposure_mode);
    } catch (const std::exception& error) {
        Orvantel::message_box(std::string("Unable to set control: \n\n") + error.what(), "Control Error",
                              wxOK | wxICON_ERROR | wxCENTRE, this);
        exposure_mode_choice->SetSelection(selections.exposure_mode);
    }
}

// Switches between single frames and integration. The two branches mirror each other: what one
// disables, hides or sets for integrating, the other gives back, so a change to one usually needs
// its counterpart.
void UI__Orvantel_Capture::on_integration_choice(wxCommandEvent&)
{
    // True means the user declined. This is asked before anything changes, so only the choice has
    // to be put back.
    if (confirm_calibration_invalidation()) {
        // Declined: the entry that was in force stays, integrating or not.
        integration_choice->SetSelection(selections.integration);
        return;
    }
    const int selection = integration_choice->GetSelection();
    selections.integration = selection;
    // The parent is taken so that the whole block around the transform choice is shown or hidden,
    // and not the choice alone.
    wxWindow* transform_block = preview_transform_choice ? preview_transform_choice->GetParent() : nullptr;
    // Also covers wxNOT_FOUND, which is -1, so an empty selection counts as not integrating.
    if (selection <= 0) {
        if (capture_engine)
            capture_engine->stop_integration();
        if (!display_performance_tip.empty())
            display_performance_slider->SetToolTip(display_performance_tip);
        display_performance_slider->Enable(true);
        // The slider kept its value while it was disabled, so the earlier reduction comes back
        // from it. The realloc flag is raised after the value, so the display buffers are rebuilt
        // for the new size.
        capture_state.preview_downsample.exchange(display_performance_slider->GetValue());
        capture_state.display_realloc_pending.exchange(true);
        if (transform_block)
            transform_block->Hide();
        if (software_gain_row)
            software_gain_row->ShowItems(true);
        if (camera)
            driver()->set_16bit_mode(false);
        debayer_mode_choice->Enable(true);
        if (!debayer_mode_tip.empty())
            debayer_mode_choice->SetToolTip(debayer_mode_tip);
    } else {
        const int frames = Orvantel::integration_frames(selection);
        // Integration runs with a preview reduction of 1, whatever the disabled slider shows.
        capture_state.preview_downsample.exchange(1);
        capture_state.display_realloc_pending.exchange(true);
        // If integration is already on, the slider carries the integrating tip. Saving that one
        // would lose the normal tip that has to return later.
        if (display_performance_slider->GetToolTipText() != integrating_tip)
            display_performance_tip = display_performance_slider->GetToolTipText();
        display_performance_slider->Enable(false);
        display_performance_slider->SetToolTip(integrating_tip);
        if (capture_engine)
            capture_engine->start_integration(frames);
        if (transform_block)
            transform_block->Show();
        if (software_gain_row)
            software_gain_row->ShowItems(false);
        if (camera)
            driver()->set_16bit_mode(true);
        integration_choice->Enable(false);
    }
    // Showing and hiding rows does not move their neighbours, so the layout follows. The locking
    // comes last, after the Enable calls above, and so has the final say on the controls.
    relayout_controls();
    lock_controls_for_capture();
}

void UI__Orvantel_Capture::on_scale_display_choice(wxCommandEvent&)
{
    const int selection = scale_choice->GetSelection();
    // Entry 0 has no percentage of its own: the scale is left to update_display_scale(true) and
    // the slider and zoom are not set here.
    if (selection == 0) {
        update_display_scale(true);
        capture_state.view_scale_changed.exchange(true);
        return;
    }
    const auto percent = Orvantel::scale_preset_percent(scale_choice->GetStringSelection().utf8_string());
    // Text without a usable number, or a value below 1, is refused before anything is set, so the
    // zoom cannot become 0.
    if (!percent || *percent < 1) {
        log_line("[EVENTS] Unable to extract integer value from std::string", Log_Level::error);
        return;
    }
    scale_slider->SetValue(*percent);
    if (preview_pane)
        preview_pane->Layout();
    // The zoom is a factor and the slider a percentage: 50 % is stored as 0.5.
    capture_state.preview_zoom.exchange(*percent / 100.0);
    // ChangeValue sends no text event, unlike SetValue, so the field's own handling does not run
    // for this update.
    scale_field->ChangeValue(std::to_string(*percent) + " %");
    update_display_scale(false);
    capture_state.view_scale_changed.exchange(true);
}

// The delay is 0 for none, negative for blocking until released, and otherwise a number of
// seconds. It is stored before the running exposure is cancelled, so the next one finds the new
// value.
void UI__Orvantel_Capture::on_exposure_delay_choice(wxCommandEvent&)
{
    const int seconds = Orvantel::exposure_delay_seconds(exposure_delay_choice->GetSelection());
    capture_state.exposure_delay_s.exchange(seconds);
    // In long exposure mode the progress text and the button are left alone, although the delay is
    // 0.
    if (seconds == 0 && !long_exposure_mode) {
        if (tool_progress) {
            tool_progress->set_text("Short Exposure Mode");
            if (tool_progress->GetParent())
                tool_progress->GetParent()->Layout();
        }
        expose_now_button->Enable(false);
        log_line("[EVENTS] Exposure delay has been disabled ", Log_Level::info);
    }
    try {
        if (camera)
            camera->cancel_exposure(0);
    } catch (...) {
        // A failed cancel is only logged; the chosen delay stays in force and the rest of the
        // handler still runs.
        log_line("[EVENTS] Failed to cancel exposure when using the exposure delay function", Log_Level::info);
    }
    if (seconds == 0)
        return;
    capture_state.delay_active.exchange(true);
    log_line(seconds < 0 ? std::string("[EVENTS] Exposure delay is set to BLOCK")
                         : "[EVENTS] Exposure delay is set to " + std::to_string(seconds), Log_Level::info);
    expose_now_button->Enable(true);
}

void UI__Orvantel_Capture::on_bayer_pattern_choice(wxCommandEvent&)
{
    apply_bayer_pattern();
}

void UI__Orvantel_Capture::on_debayer_algorithm_choice(wxCommandEvent&)
{
    apply_debayer_algorithm();
}

void UI__Orvantel_Capture::on_debayer_mode_choice(wxCommandEvent&)
{
    // As with integration, true means declined, and the choice returns to the remembered mode
    // before any output is changed.
    if (confirm_calibration_invalidation()) {
        debayer_mode_choice->SetSelection(selections.debayer_mode);
        return;
    }
    apply_debayer_output(true);
    selections.debayer_mode = debayer_mode_choice->GetSelection();
    frame_rate.quick_refresh();
}

void UI__Orvantel_Capture::on_bit_mapping_choice(wxCommandEvent&)
{
    if (confirm_calibration_invalidation()) {
        mapping_choice->SetSelection(selections.bit_mapping);
        return;
    }
    const int selection = mapping_choice->GetSelection();
    // Both fields take the same index and have to change together. The remembered selection
    // follows, as the entry to return to when a later change is declined.
    capture_state.sixteen_bit_mapping.exchange(selection);
    capture_state.high_bits_fix.exchange(selection);
    selections.bit_mapping = selection;
    // Kept across restarts, as the choice's tip says.
    settings.Capture_Parameters.save_16bit_map = selection;
}

void UI__Orvantel_Capture::on_brightness16_choice(wxCommandEvent&)
{
    apply_transform_value();
}

void UI__Orvantel_Capture::on_mouse_mode_choice(wxCommandEvent&)
{
    // The list index is translated into a mode value, and that value is what goes both to the live
    // state and to the settings.
    const int mode = Orvantel::mouse_mode_value(mouse_mode_choice->GetSelection());
    capture_state.preview_mouse_mode.exchange(mode);
    settings.Previw_Screen.mouse_mode = mode;
    update_mouse_mode_tip();
}

// Serves all the DSLR setting choices: the event's id gives the window, the driver's setting list
// and the remembered slot. A list of 0 marks an id that is no such setting, and it is ignored.
void UI__Orvantel_Capture::on_dslr_setting_choice(wxCommandEvent& event)
{
    const int id = event.GetId();
    const int list = Orvantel::dslr_setting_list(id);
    auto* choice = dynamic_cast<wxChoice*>(FindWindow(id));
    if (!list || !choice || !camera)
        return;
    int& remembered = selections.dslr[static_cast<size_t>(dslr_slot(id))];
    try {
        driver()->set_control(list, choice->GetSelection(), "");
    } catch (const std::exception& error) {
        choice->SetSelection(remembered);
        show_camera_refused_value(this, error.what());
    } catch (...) {
        choice->SetSelection(remembered);
        show_camera_refused_value(this, "The camera refused the setting.");
    }
    // Correct on both paths: after a refusal the choice has already been put back, so the old
    // value is simply stored again.
    remembered = choice->GetSelection();
}

void UI__Orvantel_Capture::on_dslr_depth_choice(wxCommandEvent&)
{
    const int selection = dslr_adc_choice->GetSelection();
    // Entry 0 gives 12 bits, entry 1 gives 14, and anything else, including no selection, gives
    // 16. The histogram and the status are refreshed afterwards, when the driver has the new
    // depth.
    if (camera)
        driver()->set_adc_bit_depth(selection == 0 ? 12 : selection == 1 ? 14 : 16);
    start_histogram();
    update_depth_status();
}

void UI__Orvantel_Capture::on_dslr_processing_choice(wxCommandEvent&)
{
    // The first entry means on; any other index, or no selection, means off.
    capture_state.dslr_processing.exchange(dslr_processing_choice->GetSelection() == 0);
}
