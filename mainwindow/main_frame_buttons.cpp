// Menu and button handlers of the main frame: disconnecting, the capture dialog, the
// automatic and one-touch camera functions, the USB "Auto" buttons, the DSLR shutter and live
// view buttons, the calibration, overlay, panning and option menus. GUI thread only; the
// capture thread is reached through Capture_State.
#include "main_frame.h"
#include "app/wx_text.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "dialogs/options/ui_custom_resolution.h"
#include "equipment/filter_wheel_engine.h"
#include "equipment/ui_filterwheel_config.h"
#include "equipment/ui_filterwheel_connect.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <exception>
#include <memory>

using namespace Orvantel::Window_Ids;

namespace {
// Shared message box styles for plain notices and for refusals. Both carry only an OK button, so
// callers ignore the result.
const long info_box = wxOK | wxICON_INFORMATION | wxCENTRE;
const long warning_box = wxOK | wxICON_WARNING | wxCENTRE;
} // namespace

// Does nothing without a connected camera. The release runs inside this handler once the question
// has been answered, so no camera object may be assumed to exist after it returns.
void UI__Orvantel_Capture::on_menu_disconnect_camera(wxCommandEvent&)
{
    if (!camera_connected.load())
        return;
    if (Orvantel::message_box("This function will disconnect your camera. Do you want to proceed?", "Information",
                              wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxNO)
        return;
    release_camera();
}

// Opens the capture dialog at most once. The buttons are disabled first, then the dialog is built,
// filled and shown, and only then is capture_dialog_open raised, which other handlers here test
// before they touch the camera. close_capture_dialog is the counterpart that lowers the flag and
// hands the preview canvas back.
void UI__Orvantel_Capture::on_capture_data(wxCommandEvent&)
{
    // A click that waited behind the close (its waits handle input) opens nothing: the camera
    // is being ended.
    if (!camera || capture_dialog_open.load() || closing.load() || stopping_worker_threads) {
        // Only the closing case is logged. A missing camera, a dialog already open or stopping
        // worker threads end the click silently.
        if (closing.load())
            log_line("[MAIN] Capture Data ignored because the application is closing", Log_Level::info);
        return;
    }
    // Disabled before the dialog exists, so a second click cannot start another one while this one
    // is being constructed. The tooltips set below tell the user why the buttons are dead.
    capture_data_button->Disable();
    take_snapshot_button->Disable();
    snapshot_config_button->Disable();
    snapshot_config_button->UnsetToolTip();
    capture_data_button->SetToolTip("Zivizuv dialog already open, use ALT Tab to obtain focus");
    take_snapshot_button->SetToolTip("This function is disabled because the Zivizuv dialog box is open");

    // The filter wheel is passed as a plain pointer because the frame keeps ownership through its
    // unique_ptr. With no wheel connected the dialog gets null and false, and a wheel connected
    // later is announced through set_filter_wheel.
    capture_dialog = new UI__Capture_Dialog(this, "Zivizuv", settings, capture_state, capture_engine, wheel.get(),
                                            camera, engine_mode, wheel != nullptr, &engine_reply_queue,
                                            &frame_interval_ms);
    // The frame's pointer lives exactly as long as the dialog.
    capture_dialog->Bind(wxEVT_DESTROY, [this, dialog = capture_dialog,
                                         alive = std::weak_ptr<int>(frame_alive)](wxWindowDestroyEvent& event) {
        // Skipped first so that the normal destroy handling still runs, whichever branch is taken
        // below.
        event.Skip();
        if (alive.expired())   // destroyed with the frame's children: the frame is gone
            return;
        // Destroy events are command events and travel up from child windows, so controls inside
        // the dialog reach this handler too. Only the dialog's own event may clear the pointer,
        // and only while the pointer still refers to that dialog and not to a newer one.
        if (event.GetEventObject() == dialog && capture_dialog == dialog)
            capture_dialog = nullptr;
    });
    // The formats depend on the driver's bit depth and camera name, so a valid camera is needed
    // here; the check at the top of the handler guarantees it. Formats and file settings are in
    // place before the dialog becomes visible.
    capture_dialog->setup_save_formats(driver()->is_16bit_mode(), driver()->get_camera_name());
    capture_dialog->load_file_settings();
    capture_dialog->Show();
    // While the dialog is open the canvas reports to the dialog's event handler instead of the
    // frame. This must be undone when the dialog goes, or the canvas would keep a handler that no
    // longer exists.
    if (preview_canvas)
        preview_canvas->set_owner(capture_dialog->GetEventHandler());
    capture_dialog_open.store(true);
    lock_controls_for_capture();
}

// Returns true when no dialog stands in the caller's way any more, false when a running capture
// keeps it open. With ask_while_capturing the dialog may refuse; without it the dialog is closed
// unconditionally.
bool UI__Orvantel_Capture::close_capture_dialog(bool ask_while_capturing)
{
    // A dialog that is already closing counts as closed, so a repeated call is harmless and does
    // not start the closing twice.
    if (!capture_dialog || capture_dialog->is_closing()) {
        capture_dialog_open = false;
        return true;
    }
    if (ask_while_capturing) {
        // A true result from request_close means that a capture is running and the dialog stays.
        // The flag and the canvas owner are then left untouched, because the dialog is still in
        // use.
        if (capture_dialog->request_close()) {
            Orvantel::message_box("You are currently capturing data. Stop the capture before exiting the software.",
                                  "Information", info_box, capture_dialog);
            return false;
        }
    } else {
        capture_dialog->close_now();
    }
    // Reached after either way of closing. The pointer itself is not cleared here; the destroy
    // handler bound in on_capture_data does that when the window really goes.
    capture_dialog_open = false;
    if (preview_canvas)
        preview_canvas->set_owner(this);
    // Removes the explanations set when the dialog was opened. Only the tooltips are reset in this
    // loop, not the enabled state.
    for (wxButton* button : {capture_data_button, take_snapshot_button, snapshot_config_button})
        if (button)
            button->SetToolTip(wxString());
    log_line("[MAIN] Force closing the capture dialog", Log_Level::info);
    return true;
}

// The engine may be absent, in which case only the displayed number returns to zero.
void UI__Orvantel_Capture::on_reset_dropped_frames(wxCommandEvent&)
{
    if (capture_engine)
        capture_engine->reset_dropped_frames();
    dropped_frames_field->SetValue("0");
}

void UI__Orvantel_Capture::on_take_snapshot(wxCommandEvent&)
{
    take_snapshot();
}

// The new state is the opposite of the shared capture flag, not of anything kept in the button, so
// a press is right even if the flag was last changed elsewhere. The exposure and gain handlers
// below work the same way.
void UI__Orvantel_Capture::on_toggle_auto_wb(wxCommandEvent&)
{
    set_auto_white_balance(!capture_state.auto_wb.load());
}

void UI__Orvantel_Capture::on_toggle_auto_exposure(wxCommandEvent&)
{
    set_auto_exposure(!capture_state.auto_exposure.load());
}

void UI__Orvantel_Capture::on_toggle_auto_gain(wxCommandEvent&)
{
    set_auto_gain(!capture_state.auto_gain.load());
}

// One press uses two identifiers: common_id names the control to start and is mapped to the
// driver's own number, while code is left in pending_control as the matching "done" value. For the
// gain button these are gain_one_touch and one_touch_gain_done.
void UI__Orvantel_Capture::on_one_touch(wxCommandEvent& event)
{
    using C = Orvantel::Control_Id;
    C common_id = C::none, code = C::none;
    switch (event.GetId()) {
    case id_exposure_one_touch: common_id = C::exposure_one_touch; code = C::one_touch_exposure_done; break;
    case id_gain_one_touch: common_id = C::gain_one_touch; code = C::one_touch_gain_done; break;
    case id_wb_one_touch_button: common_id = C::wb_one_touch; code = C::one_touch_wb_done; break;
    default: return;
    }
    if (!camera)
        return;
    try {
        driver()->set_control(driver()->map_control_id(common_id), 1, "One Touch");
        // Stored only after set_control has returned. If the driver throws, the pending value
        // stays as it was and nothing waits for a function that never started.
        capture_state.pending_control.store(code);
    } catch (const std::exception& error) {
        Orvantel::message_box("One touch control failed.\n\n" + std::string(error.what()), "Warning", warning_box,
                              this);
    }
}

// Lets the user enter a custom size and then restarts processing. Both ways of backing out put the
// resolution list back on the entry in force, because the list already shows the custom entry when
// this handler runs.
void UI__Orvantel_Capture::on_custom_resolution(wxCommandEvent&)
{
    if (!camera)
        return;
    // A true result means that the change is to be abandoned, so the dialog is not opened.
    if (confirm_calibration_invalidation()) {
        select_entry(resolution_choice, selections.resolution);
        return;
    }
    bool cancelled = false;
    // The dialog works on references: it receives the stored width and height and reports a cancel
    // through the local flag, which is why the result of ShowModal is not used.
    UI__CustomResolution dialog(this, "Custom Resolution", *camera, selections.custom_width, selections.custom_height,
                                cancelled);
    dialog.ShowModal();
    if (cancelled) {
        select_entry(resolution_choice, selections.resolution);
        return;
    }
    log_line("[EVENTS]  Changing the camera resolution mode", Log_Level::info);
    reset_processing_loop();
}

// Sets trigger_now for the capture side and locks the button and the delay list, so neither can be
// used again while the request is pending. The progress timer runs only in long exposure mode.
void UI__Orvantel_Capture::on_expose_now(wxCommandEvent&)
{
    if (long_exposure_mode.load()) {
        // The timer is created and initialised on first use and then kept, so later exposures only
        // start it again.
        if (!exposure_timer) {
            exposure_timer = std::make_unique<OrvTimer>();
            exposure_timer->init(this, Orvantel::Ids::timer_exposure_progress);
        }
        exposure_timer->start(50, OrvTimer::kind_exposure_progress);
    }
    capture_state.trigger_now.store(true);
    expose_now_button->Disable();
    exposure_delay_choice->Disable();
}

// Flips the stored flag, then derives the label and tooltip from it, and last has the state
// applied for this control. The label shows the state now in force, not what the next press will
// do.
void UI__Orvantel_Capture::on_usb_bandwidth_auto(wxCommandEvent&)
{
    usb_bandwidth_auto_on = !usb_bandwidth_auto_on;
    usb_bandwidth_auto->SetLabel(usb_bandwidth_auto_on ? "Auto" : "Off");
    if (usb_bandwidth_auto_on)
        usb_bandwidth_slider->SetToolTip("Click the 'Auto' button to allow changes");
    else
        usb_bandwidth_slider->UnsetToolTip();
    apply_usb_auto(Orvantel::Control_Id::usb_bandwidth);
}

void UI__Orvantel_Capture::on_usb_speed_auto(wxCommandEvent&)
{
    usb_speed_auto_on = !usb_speed_auto_on;
    usb_speed_auto->SetLabel(usb_speed_auto_on ? "Auto" : "Off");
    if (usb_speed_auto_on) {
        usb_speed_slider->SetToolTip("Click the 'Auto' button to allow changes");
        usb_speed_field->SetEditable(true);
    } else {
        usb_speed_slider->UnsetToolTip();
    }
    apply_usb_auto(Orvantel::Control_Id::usb_speed);
}

// A photo from this button would compete with the capture dialog for the same camera, so an open
// dialog turns the press into a notice.
void UI__Orvantel_Capture::on_fire_shutter(wxCommandEvent&)
{
    if (capture_dialog_open.load()) {
        Orvantel::message_box("The 'Zivizuv Dialog Box' is open, either use the 'Start' button within the capture "
                              "dialog box or close the capture dialog box and then use this button to take an image.",
                              "Notice", info_box, this);
        return;
    }
    take_dslr_photo();
}

// One button both starts and stops the loop. Stopping only lowers shutter_loop_running; an
// exposure already under way is not cancelled here.
void UI__Orvantel_Capture::on_shutter_loop(wxCommandEvent&)
{
    if (capture_dialog_open.load()) {
        Orvantel::message_box("The 'Zivizuv Dialog Box' is open, either use the 'Start' button within the capture "
                              "dialog box or close the capture dialog box and then use this button to take an image.",
                              "Notice", info_box, this);
        return;
    }
    if (live_view.active) {
        log_line("[MAIN] Not taking photo, live view active", Log_Level::info);
        return;
    }
    if (shutter_loop_running.load()) {
        shutter_loop_button->SetLabel("Shutter Loop");
        shutter_loop_running.store(false);
        return;
    }
    shutter_loop_button->SetLabel("Stop Looping");
    // Raised before the first photo is requested, so whatever runs inside take_dslr_photo already
    // sees the loop as on. If an exposure is in progress the flag still stays up, but no photo is
    // requested from here.
    shutter_loop_running.store(true);
    if (dslr_photo_in_progress.load())
        log_line("[MAIN] Not taking photo, exposure in progress", Log_Level::info);
    else
        take_dslr_photo();
}

void UI__Orvantel_Capture::on_cancel_bulb(wxCommandEvent&)
{
    cancel_bulb_exposure();
}

// Toggles live view. While it is on, the exposure slider serves as the gain control, so its value
// and the field's text are saved on the way in and restored on the way out.
void UI__Orvantel_Capture::on_dslr_live_view(wxCommandEvent&)
{
    if (capture_dialog_open.load()) {
        Orvantel::message_box("The 'Zivizuv Dialog Box' is open. DSLR live-view cannot be used in this "
                              "configuration.\n\nIf you want to use live-view then close the capture window.",
                              "Notice", info_box, this);
        return;
    }
    // The same list is used to lock and to unlock, so a control added here is handled in both
    // directions. Null entries are skipped.
    wxWindow* const locked[] = {shutter_loop_button, fire_shutter_button,  resolution_choice,
                                pixel_format_choice, dslr_output_choice,   capture_data_button};
    if (live_view.active) {
        live_view.active = false;
        // Turning off only raises the stop request; the dslr_live_view flag is not cleared by this
        // handler.
        capture_state.dslr_live_view_stop.store(true);
        live_view_button->SetLabel("DSLR: Live View: OFF");
        for (wxWindow* w : locked)
            if (w)
                w->Enable();
        capture_data_button->UnsetToolTip();
        exposure_label->set_label("Exposure:");
        exposure_field->Show();
        // Restored after the label and the field are back, so the slider value is read as an
        // exposure again and not as a gain.
        exposure_slider->set_value(live_view.saved_exposure);
        exposure_field->set_value(Orvantel::to_wx(live_view.saved_exposure_text));
        relayout_controls();
        log_line("[EVENTS]  DSLR Live view is DEACTIVATED", Log_Level::info);
        return;
    }
    // The stop request is cleared before the start request is raised. In the other order the
    // capture thread could see the new start together with the stop left from the previous
    // session.
    capture_state.dslr_live_view_stop.store(false);
    capture_state.dslr_live_view.store(true);
    live_view.active = true;
    live_view_button->SetLabel("DSLR: Live View: ON");
    for (wxWindow* w : locked)
        if (w)
            w->Disable();
    capture_data_button->SetToolTip("Unavailable when live view is in operation");
    exposure_label->set_label("LV Gain:");
    exposure_field->Hide();
    // Must be read before the slider is used for gain, otherwise the exposure would be lost.
    // Hiding the field does not change its text, so it can still be read here.
    live_view.saved_exposure = exposure_slider->get_value();
    live_view.saved_exposure_text = exposure_field->GetValue().utf8_string();
    relayout_controls();
    log_line("[EVENTS]  DSLR Live view is ACTIVE", Log_Level::info);
}

// Only an explicit Yes restarts the stream loop; any other result leaves the camera as it is.
void UI__Orvantel_Capture::on_dslr_resync(wxCommandEvent&)
{
    if (Orvantel::message_box(
            "\n\n*** WARNING: EXPERIMENTAL FUNCTION ***\n\nOnce pressed, the application stability cannot be "
            "guaranteed.\n\n\n\nThis function will attempt to synchronise the primary controls for DSLR cameras after "
            "the camera function wheel has been changed. If you have to rotate the wheel through the off position then "
            "this many not work.\n\nDo you want to continue?",
            "Warning", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES)
        restart_stream_loop(false);
}

// Pauses the connection monitor while a menu is open; on_menu_close resumes it. The two must stay
// paired, or the timer would remain paused.
void UI__Orvantel_Capture::on_menu_open(wxMenuEvent& event)
{
    event.Skip();
    if (monitor_timer)
        monitor_timer->pause();
}

void UI__Orvantel_Capture::on_menu_close(wxMenuEvent& event)
{
    event.Skip();
    if (monitor_timer)
        monitor_timer->resume();
    // Menu help texts can overwrite the first status bar pane, so the camera line is written
    // again. The driver is asked for a name only when the connected flag and the camera object
    // both agree.
    if (GetStatusBar())
        SetStatusText(camera_connected.load() && camera ? "CAMERA: " + Orvantel::to_wx(driver()->get_camera_name())
                                                        : wxString("CAMERA: Not Connected"),
                      0);
}

// Switching off asks nothing, because the advice is evaluated only when the item is being ticked.
void UI__Orvantel_Capture::on_menu_connection_monitor(wxCommandEvent& event)
{
    const bool on = event.IsChecked();
    if (on && !Orvantel::connection_monitor_advice(connection_monitor_settings.monitor_class)) {
        // The click has already ticked the item, so declining the advice has to untick it again.
        // The running state and the timer are left alone.
        set_connection_monitor_menu(false);
        return;
    }
    // The old timer is stopped before the flags change, and arming comes last so that it works
    // from the new settings. It is called for both on and off.
    if (monitor_timer)
        monitor_timer->stop();
    connection_monitor_settings.primary_state = on;
    monitor_active = on;
    set_connection_monitor_menu(on);
    arm_connection_monitor();
}

void UI__Orvantel_Capture::on_menu_reset_messages(wxCommandEvent&)
{
    auto& flags = Orvantel::message_show_flags().show;
    // Index 0 is left alone, and the size test keeps the loop inside the container. With 10 flags,
    // for instance, indices 1 to 9 are set.
    for (size_t n = 1; n <= 16 && n < flags.size(); ++n)
        flags[n] = true;
    Orvantel::message_box("All messages will now be shown", "Info", info_box, this);
}

// The first argument selects the frame kind, 0 for flats, 1 for darks and 2 for bias. The second
// is 1 for the "load master" item and 0 otherwise; bias has no such item here.
void UI__Orvantel_Capture::on_menu_flats(wxCommandEvent& event)
{
    open_calibration_frames(0, event.GetId() == menu_load_master_flat ? 1 : 0);
}

void UI__Orvantel_Capture::on_menu_darks(wxCommandEvent& event)
{
    open_calibration_frames(1, event.GetId() == menu_load_master_dark ? 1 : 0);
}

void UI__Orvantel_Capture::on_menu_bias(wxCommandEvent&)
{
    open_calibration_frames(2, 0);
}

// Takes both tick marks from the menu on every call, so one handler serves the flat and the dark
// item and any combination of them. A failed flip check ends it before any state is changed.
void UI__Orvantel_Capture::on_menu_realtime_calibration(wxCommandEvent&)
{
    if (!check_flip_for_calibration())
        return;
    const bool flat = menu_checked(menu_realtime_flat);
    const bool dark = menu_checked(menu_realtime_dark);
    // The shared capture state is set first, then the frame's own copies, because the status text
    // and the histogram option are refreshed afterwards and should show the new combination.
    Orvantel::set_capture_state_mode(flat, dark, realtime_calibration.kind, capture_state);
    realtime_calibration.flat_active = flat;
    realtime_calibration.dark_active = dark;
    update_calibration_status();
    if (histogram_panel)
        histogram_panel->update_calibration_option();
}

namespace {

// Ties a run of menu ids to three colour components. The members are references into the capture
// state, so a store through them takes effect there directly and the struct need not outlive the
// call.
struct Colour_Family {
    int red_id;
    std::atomic<int32_t>& red;
    std::atomic<int32_t>& green;
    std::atomic<int32_t>& blue;
};

// Red, Green, Blue items are red_id .. red_id + 2; the custom command is red_id + 3.
void choose_overlay_colour(UI__Orvantel_Capture& frame, wxMenuBar* bar, const Colour_Family& family, int id,
                           bool reticle)
{
    // Makes the three items behave as a radio group. The custom command matches none of them, so
    // choosing it clears all three ticks.
    for (int item = family.red_id; item < family.red_id + 3; ++item)
        if (wxMenuItem* entry = bar ? bar->FindItem(item) : nullptr)
            entry->Check(item == id);
    // The ids must be consecutive for this to work. The item at red_id + 1 gives index 1 and
    // stores 0, 255, 0, which is green; the custom command gives index 3 and goes to the colour
    // picker instead.
    const int index = id - family.red_id;
    if (index < 0 || index > 2) {
        frame.pick_overlay_colour(reticle);
        return;
    }
    family.red.store(index == 0 ? 255 : 0);
    family.green.store(index == 1 ? 255 : 0);
    family.blue.store(index == 2 ? 255 : 0);
}

} // namespace

void UI__Orvantel_Capture::on_menu_saturation_colour(wxCommandEvent& event)
{
    choose_overlay_colour(*this, GetMenuBar(),
                          {menu_saturation_red, capture_state.saturation_colour_r, capture_state.saturation_colour_g,
                           capture_state.saturation_colour_b},
                          event.GetId(), false);
    // Raised after a preset colour has been stored, so a reader that reacts to the flag finds the
    // new components. The reticle handler below raises no such flag.
    capture_state.saturation_changed.store(true);
}

void UI__Orvantel_Capture::on_menu_reticle_colour(wxCommandEvent& event)
{
    choose_overlay_colour(*this, GetMenuBar(),
                          {menu_reticle_red, capture_state.reticle_colour_r, capture_state.reticle_colour_g,
                           capture_state.reticle_colour_b},
                          event.GetId(), true);
}

// Every choice first returns to a neutral state, with offsets at 1.0, all ticks off and the
// configuration item disabled, and then enables what the chosen type needs. That way nothing is
// left over from the previous type.
void UI__Orvantel_Capture::on_menu_reticle_type(wxCommandEvent& event)
{
    capture_state.reticle_offset_x.store(1.0f);
    capture_state.reticle_offset_y.store(1.0f);
    for (int id : {menu_reticle_custom, menu_reticle_edge_centre, menu_reticle_perimeter, menu_reticle_crosshair,
                   menu_reticle_thirds})
        set_menu_check(id, false);
    set_menu_enabled(menu_reticle_configuration, false);
    int type = -1;
    switch (event.GetId()) {
    case menu_reticle_crosshair: type = Orvantel::Ids::Reticle::crosshair; break;
    case menu_reticle_thirds: type = Orvantel::Ids::Reticle::thirds; break;
    case menu_reticle_edge_centre: type = Orvantel::Ids::Reticle::edge_centre; break;
    case menu_reticle_perimeter: type = Orvantel::Ids::Reticle::perimeter; break;
    case menu_reticle_custom: type = Orvantel::Ids::Reticle::custom; break;
    default: return;
    }
    set_menu_check(event.GetId(), true);
    // Only the custom reticle can be configured, so its configuration item is opened for that type
    // alone.
    if (type == Orvantel::Ids::Reticle::custom)
        set_menu_enabled(menu_reticle_configuration, true);
    // The type is kept twice: the atomic serves readers in the capture state, the settings member
    // holds the choice with the other options. Both must change together.
    capture_state.reticle_type.store(type);
    settings.Reticle.type = type;
}

void UI__Orvantel_Capture::on_menu_show_reticle(wxCommandEvent& event)
{
    capture_state.reticle_shown.store(event.IsChecked());
}

void UI__Orvantel_Capture::on_menu_show_saturation(wxCommandEvent& event)
{
    // 2 asks the preview to clear the markers; it then turns it into 0.
    capture_state.saturation_markers.store(event.IsChecked() ? 1 : 2);
    capture_state.saturation_changed.store(true);
}

// Handles two groups of items: the panning speeds and the choice between scrollbar and mouse.
// Speeds are recognised by an id range, so the ids from menu_pan_maximum to menu_pan_slow must be
// consecutive and in order.
void UI__Orvantel_Capture::on_menu_panning(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id >= menu_pan_maximum && id <= menu_pan_slow) {
        for (int item = menu_pan_maximum; item <= menu_pan_slow; ++item)
            set_menu_check(item, item == id);
        // The setting is the distance from the first speed item, so menu_pan_maximum stores 0 and
        // the item after it stores 1. Reordering the ids would change the meaning of stored
        // values.
        settings.General.control_gl_pan_speed = id - menu_pan_maximum;
        return;
    }
    const bool mouse = id == menu_mouse_panning;
    if (id != menu_scrollbar_panning && id != menu_mouse_panning)
        return;
    set_menu_check(menu_scrollbar_panning, !mouse);
    set_menu_check(menu_mouse_panning, mouse);
    // The speed items apply to mouse panning only and are greyed out for scrollbars. Their tick
    // mark is kept, so the speed is still shown when mouse panning returns.
    for (int item = menu_pan_maximum; item <= menu_pan_slow; ++item)
        set_menu_enabled(item, mouse);
    settings.General.control_gl_pan_mode = mouse;
    // Panning by mouse draws into the whole area: the canvas takes it at the zoom in force.
    update_display_scale(!mouse);
    log_line(mouse ? "[MAIN] GL is now using mouse panning" : "[MAIN] GL is now using scrollbar panning",
             Log_Level::info);
}

// The new mode is stored before the notice is shown and the frame is shut down. The shutdown stays
// the last step, since later code could not rely on the frame.
void UI__Orvantel_Capture::on_menu_hardware_acceleration(wxCommandEvent& event)
{
    const bool on = event.IsChecked();
    preview_mode.store(on ? 1 : 0);
    Orvantel::message_box(on ? "This option will enable hardware acceleration for the preview screen and histogram."
                             : "This option will disable hardware acceleration for both the preview screen and the "
                               "histogram.",
                          "Information", info_box, nullptr);
    shutdown_main_frame(true);
}

// Checks every condition instead of stopping at the first, so the user gets one message for each
// obstacle. The control opens only if none of them was met.
void UI__Orvantel_Capture::on_menu_frame_lag_control(wxCommandEvent&)
{
    bool blocked = false;
    const auto refuse = [&](const char* function) {
        Orvantel::message_box(std::string("You are currently using ") + function +
                                  "\n\nDisable this function before using Frame Lag Control. You can re-enable this "
                                  "function once you are happy with the camera lag settings.",
                              "Warning", warning_box, this);
        blocked = true;
    };
    if (capture_state.greyscale.load())
        refuse("the Mapped to Greyscale function.");
    // Mode 6 is the only value accepted here; any other counts as realtime calibration being in
    // use.
    if (capture_state.calibration_mode.load() != 6)
        refuse("Realtime Calibration.");
    if (capture_state.integration_active.load())
        refuse("Frame Integration.");
    // Converts the exposure from driver units to milliseconds. At 1000 units per millisecond, an
    // exposure of 1500000 becomes 1500 and is refused. The lower bound of 1 prevents a division by
    // zero, and is also used without a camera.
    const int64_t units = camera ? std::max(1, driver()->get_exposure_units_per_ms()) : 1;
    if (capture_state.exposure.load() / units > 1000) {
        Orvantel::message_box("Your exposure must be as short as possible while using Frame Lag Control.\n\n"
                              "Currently, your exposure is greater than 1000ms which is not supported. Drop your "
                              "exposure to be as fast as possible.",
                              "Warning", warning_box, this);
        blocked = true;
    }
    if (!blocked)
        open_frame_lag_control();
}

// The version and donate buttons reuse the menu handlers by calling them directly with an event
// that carries the menu id, so the work is finished when this handler returns.
void UI__Orvantel_Capture::on_information_button(wxCommandEvent& event)
{
    if (event.GetId() == id_version_button) {
        wxCommandEvent again(wxEVT_MENU, menu_check_version);
        on_menu_check_version(again);
    } else if (event.GetId() == id_donate_button) {
        wxCommandEvent again(wxEVT_MENU, menu_donate);
        on_menu_information(again);
    } else if (event.GetId() == id_contact_button) {
        Orvantel::message_box("If you have a problem or a question about Orvantel Zivizuv, please contact the "
                              "developer through the project's support forum.",
                              "Contact Information", wxOK | wxCENTRE, this);
    }
}

// ---- dialog commands -----------------------------------------------------------------------

void UI__Orvantel_Capture::on_menu_dialog(wxCommandEvent& event)
{
    // Both groups of ids lead to the same function, which receives the id to tell them apart. An
    // id that is not listed is ignored, so a new dialog item bound to this handler has to be added
    // here.
    switch (event.GetId()) {
    case menu_output_format:
    case menu_run_duration:
    case menu_connection_timeouts: open_option_menu_item(event.GetId()); break;
    case menu_fits_metadata:
    case menu_ser_metadata:
    case menu_avi_frame_rate:
    case menu_motion_detection: open_option_menu_item(event.GetId()); break;
    default: break;
    }
}

void UI__Orvantel_Capture::on_snapshot_config(wxCommandEvent&)
{
    open_snapshot_configuration();
}

// ---- filter wheel menu ---------------------------------------------------------------------

void UI__Orvantel_Capture::on_menu_filter_wheel(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case menu_wheel_connect: {
        // Only one wheel is held at a time; it has to be disconnected before another can be
        // connected.
        if (wheel)
            return;
        // The dialog fills these two locals by reference. Both must be set before the frame takes
        // the wheel over; otherwise the handler leaves with the frame's wheel and the menu
        // unchanged.
        std::unique_ptr<FilterWheel_Engine> connected_wheel;
        bool connected = false;
        auto* dialog = new UI__FilterWheel_Connect("Filter Wheel Connect", connected_wheel, connected,
                                                   Orvantel::config_path("filter_wheel", false).utf8_string());
        dialog->ShowModal();
        if (!connected || !connected_wheel)
            return;
        wheel = std::move(connected_wheel);
        set_menu_enabled(menu_wheel_configuration, true);
        set_menu_enabled(menu_wheel_connect, false);
        set_menu_enabled(menu_wheel_disconnect, true);
        set_menu_enabled(menu_wheel_exposure_ratios, true);
        // The exposure ratio item keeps its tick independently of the wheel, so a newly connected
        // wheel has to be given the current choice.
        wheel->set_use_exposure_ratios(menu_checked(menu_wheel_exposure_ratios));
        rebuild_filter_menu(false);
        apply_filter_ratio();
        log_line("[EVENTS]  FW Connected", Log_Level::info);
        // A capture dialog opened before the wheel was connected was built with a null pointer, so
        // it is told now. One that is closing is left alone.
        if (capture_dialog_open.load() && capture_dialog && !capture_dialog->is_closing())
            capture_dialog->set_filter_wheel(true, wheel.get());
        break;
    }
    case menu_wheel_disconnect: disconnect_filter_wheel(); break;
    case menu_wheel_configuration: {
        if (!wheel)
            return;
        auto* dialog = new UI__FilterWheel_Config("Filter Wheel Configuration", wheel.get());
        dialog->ShowModal();
        // The configuration may have changed the filters, so the menu is rebuilt first and the
        // ratio applied afterwards.
        rebuild_filter_menu(true);
        apply_filter_ratio();
        break;
    }
    case menu_wheel_exposure_ratios:
        rebuild_filter_menu(true);
        apply_filter_ratio();
        // The item may be ticked without a wheel. The choice then stays in the menu and reaches
        // the wheel when one is connected.
        if (wheel)
            wheel->set_use_exposure_ratios(menu_checked(menu_wheel_exposure_ratios));
        break;
    default: break;
    }
}
