// The main frame's static event table, and its window and menu handlers.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"
#include "mainwindow/window_ids.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/splitter.h>

#include <wx/textctrl.h>

#include <fstream>

namespace Ids = Orvantel::Ids;
using namespace Orvantel::Window_Ids;

// clang-format off
wxBEGIN_EVENT_TABLE(UI__Orvantel_Capture, Orvantel_Primary_UI)
    EVT_MENU(menu_exit, UI__Orvantel_Capture::on_menu_exit)
    EVT_MENU(menu_version_check_option, UI__Orvantel_Capture::on_menu_version_check_option)
    EVT_MENU(menu_remember_size, UI__Orvantel_Capture::on_menu_remember_size)
    EVT_MENU(menu_debug_mode, UI__Orvantel_Capture::on_menu_debug_mode)
    EVT_COMMAND(Ids::msg_histogram_active_changed, wxEVT_CHECKBOX, UI__Orvantel_Capture::on_histogram_panel_changed)
    // control handlers II: cooler, LED and camera options
    EVT_CHOICE(id_temperature_sensor_choice, UI__Orvantel_Capture::on_temperature_sensor_choice)
    EVT_CHOICE(id_cooling_fan_choice, UI__Orvantel_Capture::on_thermal_choice)
    EVT_CHOICE(id_dew_heater_choice, UI__Orvantel_Capture::on_thermal_choice)
    EVT_CHOICE(id_cooler_state_choice, UI__Orvantel_Capture::on_thermal_choice)
    EVT_CHOICE(id_cooler_update_choice, UI__Orvantel_Capture::on_cooler_update_choice)
    EVT_BUTTON(id_cooler_update_now, UI__Orvantel_Capture::on_update_now)
    EVT_CHOICE(id_shutter_mode_choice, UI__Orvantel_Capture::on_shutter_mode_choice)
    EVT_CHECKBOX(id_led_box, UI__Orvantel_Capture::on_led_check)
    EVT_CHOICE(id_gain_conversion_choice, UI__Orvantel_Capture::on_sensor_mode_choice)
    EVT_CHOICE(id_low_noise_choice, UI__Orvantel_Capture::on_sensor_mode_choice)
    EVT_CHOICE(id_high_fullwell_choice, UI__Orvantel_Capture::on_sensor_mode_choice)
    EVT_CHOICE(id_bit_mapping_choice, UI__Orvantel_Capture::on_histogram_depth_choice)
    EVT_CHOICE(id_adc_depth_choice, UI__Orvantel_Capture::on_histogram_depth_choice)
    // control handlers II: preview transform, panes, white balance
    EVT_CHOICE(id_preview_transform_choice, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(id_auto_min_max_box, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(id_equalisation_box, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(id_stretch_extend_box, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(id_black_extend_box, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(id_negative_box, UI__Orvantel_Capture::on_transform_control)
    EVT_BUTTON(id_hide_left_button, UI__Orvantel_Capture::on_panel_toggle)
    EVT_BUTTON(id_hide_right_button, UI__Orvantel_Capture::on_panel_toggle)
    EVT_BUTTON(id_hide_bottom_button, UI__Orvantel_Capture::on_panel_toggle)
    EVT_SPLITTER_SASH_POS_CHANGING(id_outer_splitter, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGING(id_left_splitter, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGING(id_centre_splitter, UI__Orvantel_Capture::on_sash_moved)
    // The end of a drag: the preview fits the pane as it now stands.
    EVT_SPLITTER_SASH_POS_CHANGED(id_outer_splitter, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGED(id_left_splitter, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGED(id_centre_splitter, UI__Orvantel_Capture::on_sash_moved)
    EVT_BUTTON(id_software_wb_button, UI__Orvantel_Capture::on_wb_control)
    EVT_CHOICE(id_wb_algorithm_choice, UI__Orvantel_Capture::on_wb_control)
    EVT_CHECKBOX(id_wb_apply_saved_box, UI__Orvantel_Capture::on_wb_option_check)
    EVT_CHECKBOX(id_wb_brightness_box, UI__Orvantel_Capture::on_wb_option_check)
    // control handlers II: menu and button commands
    EVT_MENU(menu_disconnect_camera, UI__Orvantel_Capture::on_menu_disconnect_camera)
    EVT_BUTTON(id_capture_data_button, UI__Orvantel_Capture::on_capture_data)
    EVT_BUTTON(id_dropped_frames_reset, UI__Orvantel_Capture::on_reset_dropped_frames)
    EVT_BUTTON(id_take_snapshot_button, UI__Orvantel_Capture::on_take_snapshot)
    EVT_BUTTON(id_auto_wb_button, UI__Orvantel_Capture::on_toggle_auto_wb)
    EVT_BUTTON(id_auto_exposure_button, UI__Orvantel_Capture::on_toggle_auto_exposure)
    EVT_BUTTON(id_auto_gain_button, UI__Orvantel_Capture::on_toggle_auto_gain)
    EVT_BUTTON(id_exposure_one_touch, UI__Orvantel_Capture::on_one_touch)
    EVT_BUTTON(id_gain_one_touch, UI__Orvantel_Capture::on_one_touch)
    EVT_BUTTON(id_wb_one_touch_button, UI__Orvantel_Capture::on_one_touch)
    EVT_BUTTON(id_resolution_settings_button, UI__Orvantel_Capture::on_custom_resolution)
    EVT_BUTTON(id_expose_now_button, UI__Orvantel_Capture::on_expose_now)
    EVT_BUTTON(id_usb_bandwidth_auto, UI__Orvantel_Capture::on_usb_bandwidth_auto)
    EVT_BUTTON(id_usb_speed_auto, UI__Orvantel_Capture::on_usb_speed_auto)
    EVT_BUTTON(id_fire_shutter_button, UI__Orvantel_Capture::on_fire_shutter)
    EVT_BUTTON(id_shutter_loop_button, UI__Orvantel_Capture::on_shutter_loop)
    EVT_BUTTON(id_cancel_bulb_button, UI__Orvantel_Capture::on_cancel_bulb)
    EVT_BUTTON(id_live_view_button, UI__Orvantel_Capture::on_dslr_live_view)
    EVT_BUTTON(id_dslr_resync_button, UI__Orvantel_Capture::on_dslr_resync)
    EVT_BUTTON(id_version_button, UI__Orvantel_Capture::on_information_button)
    EVT_BUTTON(id_donate_button, UI__Orvantel_Capture::on_information_button)
    EVT_BUTTON(id_contact_button, UI__Orvantel_Capture::on_information_button)
    EVT_BUTTON(id_snapshot_config_button, UI__Orvantel_Capture::on_snapshot_config)
    EVT_MENU(menu_snapshot_settings, UI__Orvantel_Capture::on_snapshot_config)
    EVT_MENU(menu_system_log, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU_RANGE(menu_output_format, menu_connection_timeouts, UI__Orvantel_Capture::on_menu_dialog)
    EVT_MENU_RANGE(menu_about, menu_donate, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU(menu_saturation_sensitivity, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU(menu_reticle_configuration, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU_RANGE(menu_fits_metadata, menu_motion_detection, UI__Orvantel_Capture::on_menu_dialog)
    EVT_MENU_RANGE(menu_wheel_connect, menu_wheel_exposure_ratios, UI__Orvantel_Capture::on_menu_filter_wheel)
    EVT_MENU_OPEN(UI__Orvantel_Capture::on_menu_open)
    EVT_MENU_CLOSE(UI__Orvantel_Capture::on_menu_close)
    EVT_MENU(menu_connection_monitor, UI__Orvantel_Capture::on_menu_connection_monitor)
    EVT_MENU(menu_reset_messages, UI__Orvantel_Capture::on_menu_reset_messages)
    EVT_MENU(menu_capture_flats, UI__Orvantel_Capture::on_menu_flats)
    EVT_MENU(menu_load_master_flat, UI__Orvantel_Capture::on_menu_flats)
    EVT_MENU(menu_capture_dark, UI__Orvantel_Capture::on_menu_darks)
    EVT_MENU(menu_load_master_dark, UI__Orvantel_Capture::on_menu_darks)
    EVT_MENU(menu_capture_bias, UI__Orvantel_Capture::on_menu_bias)
    EVT_MENU(menu_realtime_flat, UI__Orvantel_Capture::on_menu_realtime_calibration)
    EVT_MENU(menu_realtime_dark, UI__Orvantel_Capture::on_menu_realtime_calibration)
    EVT_MENU_RANGE(menu_saturation_red, menu_saturation_custom, UI__Orvantel_Capture::on_menu_saturation_colour)
    EVT_MENU_RANGE(menu_reticle_red, menu_reticle_custom_colour, UI__Orvantel_Capture::on_menu_reticle_colour)
    EVT_MENU(menu_reticle_custom, UI__Orvantel_Capture::on_menu_reticle_type)
    EVT_MENU_RANGE(menu_reticle_edge_centre, menu_reticle_thirds, UI__Orvantel_Capture::on_menu_reticle_type)
    EVT_MENU(menu_show_saturation, UI__Orvantel_Capture::on_menu_show_saturation)
    EVT_MENU(menu_show_reticle, UI__Orvantel_Capture::on_menu_show_reticle)
    EVT_MENU_RANGE(menu_pan_maximum, menu_pan_slow, UI__Orvantel_Capture::on_menu_panning)
    EVT_MENU_RANGE(menu_scrollbar_panning, menu_mouse_panning, UI__Orvantel_Capture::on_menu_panning)
    EVT_MENU(menu_hardware_acceleration, UI__Orvantel_Capture::on_menu_hardware_acceleration)
    EVT_MENU(menu_frame_lag_command, UI__Orvantel_Capture::on_menu_frame_lag_control)
    // The Options menu item that issues Frame Lag Control (command 11002 has no item of its own).
    EVT_MENU(menu_frame_lag_control, UI__Orvantel_Capture::on_menu_frame_lag_control)
    EVT_MENU(menu_check_version, UI__Orvantel_Capture::on_menu_check_version)
    EVT_CLOSE(UI__Orvantel_Capture::on_close_window)
    EVT_SYS_COLOUR_CHANGED(UI__Orvantel_Capture::on_system_colours_changed)
    EVT_SIZE(UI__Orvantel_Capture::on_size)
    EVT_MAXIMIZE(UI__Orvantel_Capture::on_maximize)
    // Control handlers: format and mode choices, check boxes, typed values and sliders.
    EVT_CHOICE(id_exposure_scale_choice, UI__Orvantel_Capture::on_exposure_scale_choice)
    EVT_CHOICE(id_resolution_choice, UI__Orvantel_Capture::on_resolution_choice)
    EVT_CHOICE(id_pixel_format_choice, UI__Orvantel_Capture::on_pixel_format_choice)
    EVT_CHOICE(id_binning_choice, UI__Orvantel_Capture::on_binning_choice)
    EVT_CHOICE(id_exposure_mode_choice, UI__Orvantel_Capture::on_exposure_mode_choice)
    EVT_CHOICE(id_integration_choice, UI__Orvantel_Capture::on_integration_choice)
    EVT_CHOICE(id_scale_choice, UI__Orvantel_Capture::on_scale_display_choice)
    EVT_CHOICE(id_exposure_delay_choice, UI__Orvantel_Capture::on_exposure_delay_choice)
    EVT_CHOICE(id_bayer_pattern_choice, UI__Orvantel_Capture::on_bayer_pattern_choice)
    EVT_CHOICE(id_debayer_algorithm_choice, UI__Orvantel_Capture::on_debayer_algorithm_choice)
    EVT_CHOICE(id_debayer_mode_choice, UI__Orvantel_Capture::on_debayer_mode_choice)
    EVT_CHOICE(id_mapping_choice, UI__Orvantel_Capture::on_bit_mapping_choice)
    EVT_CHOICE(id_brightness_16_choice, UI__Orvantel_Capture::on_brightness16_choice)
    EVT_CHOICE(id_mouse_mode_choice, UI__Orvantel_Capture::on_mouse_mode_choice)
    EVT_COMMAND_RANGE(id_iso_choice, id_power_saving_choice, wxEVT_CHOICE, UI__Orvantel_Capture::on_dslr_setting_choice)
    EVT_CHOICE(id_dslr_output_choice, UI__Orvantel_Capture::on_dslr_setting_choice)
    EVT_CHOICE(id_dslr_adc_choice, UI__Orvantel_Capture::on_dslr_depth_choice)
    EVT_CHOICE(id_dslr_processing_choice, UI__Orvantel_Capture::on_dslr_processing_choice)
    EVT_CHECKBOX(id_greyscale_box, UI__Orvantel_Capture::on_greyscale_check)
    EVT_CHECKBOX(id_software_controls_box, UI__Orvantel_Capture::on_software_controls_check)
    EVT_CHECKBOX(id_apply_saved_box, UI__Orvantel_Capture::on_apply_to_saved_check)
    EVT_CHECKBOX(id_bayer_auto_box, UI__Orvantel_Capture::on_bayer_auto_check)
    EVT_CHECKBOX(id_fast_preview_box, UI__Orvantel_Capture::on_camera_option_check)
    EVT_CHECKBOX(id_shutter_state_box, UI__Orvantel_Capture::on_camera_option_check)
    EVT_CHECKBOX(id_bad_pixel_box, UI__Orvantel_Capture::on_camera_option_check)
    EVT_CHECKBOX(id_flop_box, UI__Orvantel_Capture::on_flip_check)
    EVT_CHECKBOX(id_flip_box, UI__Orvantel_Capture::on_flip_check)
    EVT_TEXT_ENTER(id_software_gamma_field, UI__Orvantel_Capture::on_software_control_text)
    EVT_TEXT_ENTER(id_software_contrast_field, UI__Orvantel_Capture::on_software_control_text)
    EVT_TEXT_ENTER(id_software_brightness_field, UI__Orvantel_Capture::on_software_control_text)
    EVT_TEXT_ENTER(id_scale_field, UI__Orvantel_Capture::on_display_scale_text)
    EVT_TEXT_ENTER(id_cooler_power_field, UI__Orvantel_Capture::on_cooler_power_text)
    EVT_TEXT_ENTER(id_exposure_field, UI__Orvantel_Capture::on_exposure_text_enter)
    // Thumb releases first; the catch-all handlers skip what the id-specific rows handle.
    EVT_COMMAND_SCROLL_THUMBRELEASE(wxID_ANY, UI__Orvantel_Capture::on_slider_released)
    EVT_COMMAND_SCROLL(wxID_ANY, UI__Orvantel_Capture::on_slider_scroll)
    EVT_COMMAND_SCROLL(id_scale_slider, UI__Orvantel_Capture::on_display_scale_slider)
    EVT_COMMAND_SCROLL(id_exposure_slider, UI__Orvantel_Capture::on_exposure_slider)
    // Profiles and view options.
    EVT_CHOICE(id_profile_choice, UI__Orvantel_Capture::on_profile_choice)
    EVT_BUTTON(id_profile_new_button, UI__Orvantel_Capture::on_profile_button)
    EVT_BUTTON(id_profile_manage_button, UI__Orvantel_Capture::on_profile_button)
    EVT_BUTTON(id_profile_save_button, UI__Orvantel_Capture::on_profile_button)
    EVT_BUTTON(id_profile_load_button, UI__Orvantel_Capture::on_profile_button)
    EVT_MENU_RANGE(menu_font_small, menu_font_largest, UI__Orvantel_Capture::on_font_size_menu)
    EVT_MENU_RANGE(menu_native_units, menu_percentage_units, UI__Orvantel_Capture::on_display_units_menu)
    EVT_MENU_RANGE(menu_dark_mode_auto, menu_dark_mode_on, UI__Orvantel_Capture::on_dark_mode_menu)
    // Auto-gain and auto-exposure limits typed into their fields.
    EVT_TEXT_ENTER(id_auto_gain_lock_field, UI__Orvantel_Capture::on_auto_limit_text)
    EVT_TEXT_ENTER(id_auto_exposure_lock_field, UI__Orvantel_Capture::on_auto_limit_text)
    // Stream and lifecycle: Connect Camera and the program timers.
    EVT_BUTTON(id_connect_camera_button, UI__Orvantel_Capture::on_connect_camera)
    EVT_COMMAND(Ids::timer_exposure_progress, EVT_ORV_TIMER, UI__Orvantel_Capture::on_exposure_progress_timer)
    EVT_COMMAND(Ids::timer_progress_pulse, EVT_ORV_TIMER, UI__Orvantel_Capture::on_progress_pulse_timer)
    EVT_COMMAND(Ids::timer_cooler_refresh, EVT_ORV_TIMER, UI__Orvantel_Capture::on_cooler_timer)
    EVT_COMMAND(Ids::timer_connection_monitor, EVT_ORV_TIMER, UI__Orvantel_Capture::on_connection_monitor_timer)
#define ORV_TABLE_ROW(message_id, handler) EVT_COMMAND(message_id, wxEVT_TEXT, UI__Orvantel_Capture::handler)
    ORV_WORKER_MESSAGES(ORV_TABLE_ROW)
#undef ORV_TABLE_ROW
    // Typed values of the control rows: after every text-enter row for a single id, since it
    // takes every other field.
    EVT_TEXT_ENTER(wxID_ANY, UI__Orvantel_Capture::on_control_text_enter)
    // Last: a worker message without a row of its own is logged rather than lost.
    EVT_COMMAND(wxID_ANY, wxEVT_TEXT, UI__Orvantel_Capture::on_unrouted_message)
wxEND_EVENT_TABLE()
// clang-format on

void UI__Orvantel_Capture::on_unrouted_message(wxCommandEvent& event)
{
    // Several rows share wxEVT_TEXT: the worker messages, and the edits wx reports from its own
    // text controls. The id is what tells them apart. wx tries the table's rows in order, so a
    // message with a row of its own arrives here only if that row's handler skips it.
    const int id = event.GetId();
    // Both ends belong to the message range, so msg_first and msg_last are themselves logged when
    // nothing handled them.
    if (id < Orvantel::Ids::msg_first || id > Orvantel::Ids::msg_last) {
        // Without Skip() the search would end here, and handlers after this table, such as those
        // of the base class, would not see the edit.
        event.Skip();   // typing in a text entry of the window
        return;
    }
    // A message id is not skipped: the warning, with the text the message carried, is the end of
    // its route.
    log_line("[EVENTS] Message " + std::to_string(id) + " has no handler, ignored: " + event.GetString().utf8_string(),
             Log_Level::warning);
}

// Replaces the default close handling of wx, which would destroy the frame. An ordinary close is
// refused first and then handed to exit_routine(), the same path the Exit menu item takes, so that
// routine decides whether and when the program ends. A forced close goes to close_on_signal()
// instead.
void UI__Orvantel_Capture::on_close_window(wxCloseEvent& event)
{
    // A close that may not be refused (the session ends) skips the question.
    if (!event.CanVeto()) {
        // This has to come before the Veto() below: wx does not accept a veto on an event whose
        // CanVeto() is false, so the window would go away regardless of any answer given.
        close_on_signal();
        return;
    }
    // Tells whoever asked for the close that the window stays for now. Since the event is not
    // skipped either, nothing in this handler destroys the frame, and exit_routine() runs with all
    // the controls still in place.
    event.Veto();
    exit_routine();
}

// The event is neither used nor skipped, so the size handler wx has for top-level windows does not
// run; the Layout() call here places the children in its stead. The capture side is told through
// flags in capture_state rather than by direct calls, because the drawing belongs to another
// thread.
void UI__Orvantel_Capture::on_size(wxSizeEvent&)
{
    // The preview thread reallocates its display for the new size, and draws the image at the
    // top of the canvas as it now stands.
    if (stream_ready)
        capture_state.display_realloc_pending = true;
    // Comes before Layout(), so a change it makes to the controls is placed in the same pass.
    follow_window_state();
    Layout();
    // Raised after Layout(), when the canvas has its new place and size; raised earlier, the
    // preview thread could act on the old geometry and drop the flag. Unlike the reallocation flag
    // it does not depend on stream_ready.
    capture_state.view_scale_changed = true;
}

// Handles only what cannot wait for the size event. view_scale_changed is left alone here, since
// on_size() raises it.
void UI__Orvantel_Capture::on_maximize(wxMaximizeEvent&)
{
    // The preview area takes its new size after this: its size event fits the picture again.
    if (stream_ready)
        capture_state.display_realloc_pending = true;
    Layout();
}

// Keeps the picture fitted to its pane. Only entry 0 of scale_choice does this; with another entry
// selected the scale stays as the user chose it, whatever the pane's size. The work is split in
// two: a quick test now, and the refit itself once the pending events are done.
void UI__Orvantel_Capture::on_preview_area_size(wxSizeEvent& event)
{
    // Skipped before the early return below, so the preview area's own size handling goes on
    // whether or not a refit follows.
    event.Skip();
    // Also while a camera is still being set up: the control column can grow then.
    if (!camera_connected || !scale_choice || scale_choice->GetSelection() != 0 || !preview_area)
        return;
    // The refit changes sizes itself, so it is queued rather than run inside the size event that
    // caused it. A drag can queue several of these calls, and each one reads the pane's size when
    // it runs, not the size at the time it was queued.
    CallAfter([this] {
        // The conditions are tested again because the camera may have gone, another scale may have
        // been selected or the window may have begun to close between the queueing and this call.
        if (closing || !camera_connected || !scale_choice || scale_choice->GetSelection() != 0)
            return;
        // Compares with the size of the last fit. A queued call that finds the pane already fitted
        // does nothing, which also ends the cycle when a refit brings about a further size event
        // with the same dimensions.
        if (preview_area->GetClientSize() != fitted_area)
            update_display_scale(true);
    });
}

// An empty handler still consumes the event, as it does not call Skip(). The wx default, which
// passes a colour change on to the child windows, therefore does not run for this frame.
void UI__Orvantel_Capture::on_system_colours_changed(wxSysColourChangedEvent&) {}

// Goes straight to exit_routine(): there is no close event here, so nothing has to be vetoed.
void UI__Orvantel_Capture::on_menu_exit(wxCommandEvent&)
{
    exit_routine();
}

// IsChecked() gives the state after the click, so it can be stored as it is. Only the settings in
// memory change here; unlike the version check option below, this one is not written to disk by
// its handler.
void UI__Orvantel_Capture::on_menu_remember_size(wxCommandEvent& event)
{
    settings.General.start_size_auto = event.IsChecked();
}

// Stores the new state of the check mark and writes the settings file in the same step.
void UI__Orvantel_Capture::on_menu_version_check_option(wxCommandEvent& event)
{
    settings.General.version_check = event.IsChecked();
    // Saved at once: the check runs at the next start-up, before any normal save.
    try {
        // The call is given the full settings with the connection monitor, buffer and preview mode
        // values, not just the changed flag, so those must hold valid values whenever this menu
        // item can be used.
        write_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
    } catch (const std::exception&) {
        // A failed write is logged and goes no further. The flag in memory and the check mark keep
        // the new state, so a later save can still store it.
        log_line("[MAIN] Unable to save configuration", Log_Level::error);
    }
}

// Reached through a row that pairs wxEVT_CHECKBOX with a message id: the panel reports its change
// as a check box event, though no check box with that id needs to exist. The controls are arranged
// first and the frame after them, so the frame works with the sizes the controls then have.
void UI__Orvantel_Capture::on_histogram_panel_changed(wxCommandEvent&)
{
    relayout_controls();
    Layout();
}

// Asks before changing the debug state, then stores it for the next start. Nothing in the running
// session is switched, which is why the user is told to restart.
void UI__Orvantel_Capture::on_menu_debug_mode(wxCommandEvent& event)
{
    // The toolkit has toggled the check mark already.
    const bool on = event.IsChecked();
    // Looked up so that the check mark can be put back on refusal. It is null when the frame has
    // no menu bar or the bar has no such item, hence the test before its use.
    wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(menu_debug_mode) : nullptr;
    // The wording follows the state being asked for, not the one in force: on is true when the
    // user has just ticked the item.
    const std::string question =
        on ? "This option will activate Orvantel Zivizuv's debugging mode.\n\nThis mode is intended to help the "
             "developer track down problems and so it should not be routinely used. Once activated, this mode will "
             "write a debugging log into your data directory.\n\nDo you want to activate the debugging mode?"
           : "This option will deactivate Orvantel Zivizuv's debugging mode.\n\nDo you want to continue?";
    // Every answer other than wxYES counts as a refusal, including a dialog that is closed without
    // a choice.
    if (Orvantel::message_box(question, "Debugging Mode", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        // Undoes the toggle wx has made. For example, with the mode off a click ticks the item and
        // on is true; a No then calls Check(false) and the item is clear again. Check() sends no
        // menu event, so this handler is not entered a second time.
        if (item)
            item->Check(!on);
        return;
    }
    Orvantel::message_box("Please restart Orvantel Zivizuv and then use the software in the usual way.",
                          "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    try {
        // The one place in this handler where the choice is kept. It lies after the question, so a
        // refusal leaves the stored state untouched.
        Orvantel::write_debug_state(on);
    } catch (const std::exception& e) {
        // The exception stops here because it must not travel into the wx event loop. The log line
        // carries its text, as the menu shows no sign of the failure.
        log_line(std::string("[MAIN] Unable to write the debug state: ") + e.what(), Log_Level::error);
    }
}
