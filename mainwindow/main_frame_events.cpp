// The main frame's static event table, and its window and menu handlers.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/splitter.h>

#include <wx/textctrl.h>

#include <fstream>

// clang-format off
wxBEGIN_EVENT_TABLE(UI__Orvantel_Capture, Orvantel_Primary_UI)
    EVT_MENU(10000, UI__Orvantel_Capture::on_menu_exit)
    EVT_MENU(10012, UI__Orvantel_Capture::on_menu_version_check_option)
    EVT_MENU(10009, UI__Orvantel_Capture::on_menu_remember_size)
    EVT_MENU(10011, UI__Orvantel_Capture::on_menu_debug_mode)
    EVT_COMMAND(1000075, wxEVT_CHECKBOX, UI__Orvantel_Capture::on_histogram_panel_changed)
    // control handlers II: cooler, LED and camera options
    EVT_CHOICE(12059, UI__Orvantel_Capture::on_temperature_sensor_choice)
    EVT_CHOICE(12072, UI__Orvantel_Capture::on_thermal_choice)
    EVT_CHOICE(12073, UI__Orvantel_Capture::on_thermal_choice)
    EVT_CHOICE(12074, UI__Orvantel_Capture::on_thermal_choice)
    EVT_CHOICE(12071, UI__Orvantel_Capture::on_cooler_update_choice)
    EVT_BUTTON(12043, UI__Orvantel_Capture::on_update_now)
    EVT_CHOICE(12060, UI__Orvantel_Capture::on_shutter_mode_choice)
    EVT_CHECKBOX(14018, UI__Orvantel_Capture::on_led_check)
    EVT_CHOICE(12080, UI__Orvantel_Capture::on_sensor_mode_choice)
    EVT_CHOICE(12081, UI__Orvantel_Capture::on_sensor_mode_choice)
    EVT_CHOICE(12082, UI__Orvantel_Capture::on_sensor_mode_choice)
    EVT_CHOICE(12078, UI__Orvantel_Capture::on_histogram_depth_choice)
    EVT_CHOICE(12079, UI__Orvantel_Capture::on_histogram_depth_choice)
    // control handlers II: preview transform, panes, white balance
    EVT_CHOICE(12049, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(14009, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(14012, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(14013, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(14014, UI__Orvantel_Capture::on_transform_control)
    EVT_CHECKBOX(14015, UI__Orvantel_Capture::on_transform_control)
    EVT_BUTTON(12039, UI__Orvantel_Capture::on_panel_toggle)
    EVT_BUTTON(12040, UI__Orvantel_Capture::on_panel_toggle)
    EVT_BUTTON(12041, UI__Orvantel_Capture::on_panel_toggle)
    EVT_SPLITTER_SASH_POS_CHANGING(17006, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGING(17007, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGING(17008, UI__Orvantel_Capture::on_sash_moved)
    // The end of a drag: the preview fits the pane as it now stands.
    EVT_SPLITTER_SASH_POS_CHANGED(17006, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGED(17007, UI__Orvantel_Capture::on_sash_moved)
    EVT_SPLITTER_SASH_POS_CHANGED(17008, UI__Orvantel_Capture::on_sash_moved)
    EVT_BUTTON(12038, UI__Orvantel_Capture::on_wb_control)
    EVT_CHOICE(12083, UI__Orvantel_Capture::on_wb_control)
    EVT_CHECKBOX(14007, UI__Orvantel_Capture::on_wb_option_check)
    EVT_CHECKBOX(14008, UI__Orvantel_Capture::on_wb_option_check)
    // control handlers II: menu and button commands
    EVT_MENU(10019, UI__Orvantel_Capture::on_menu_disconnect_camera)
    EVT_BUTTON(12010, UI__Orvantel_Capture::on_capture_data)
    EVT_BUTTON(12013, UI__Orvantel_Capture::on_reset_dropped_frames)
    EVT_BUTTON(12011, UI__Orvantel_Capture::on_take_snapshot)
    EVT_BUTTON(12014, UI__Orvantel_Capture::on_toggle_auto_wb)
    EVT_BUTTON(12015, UI__Orvantel_Capture::on_toggle_auto_exposure)
    EVT_BUTTON(12018, UI__Orvantel_Capture::on_toggle_auto_gain)
    EVT_BUTTON(12017, UI__Orvantel_Capture::on_one_touch)
    EVT_BUTTON(12019, UI__Orvantel_Capture::on_one_touch)
    EVT_BUTTON(12020, UI__Orvantel_Capture::on_one_touch)
    EVT_BUTTON(12021, UI__Orvantel_Capture::on_custom_resolution)
    EVT_BUTTON(12016, UI__Orvantel_Capture::on_expose_now)
    EVT_BUTTON(12028, UI__Orvantel_Capture::on_usb_bandwidth_auto)
    EVT_BUTTON(12027, UI__Orvantel_Capture::on_usb_speed_auto)
    EVT_BUTTON(12025, UI__Orvantel_Capture::on_fire_shutter)
    EVT_BUTTON(12029, UI__Orvantel_Capture::on_shutter_loop)
    EVT_BUTTON(12026, UI__Orvantel_Capture::on_cancel_bulb)
    EVT_BUTTON(12030, UI__Orvantel_Capture::on_dslr_live_view)
    EVT_BUTTON(12031, UI__Orvantel_Capture::on_dslr_resync)
    EVT_BUTTON(12022, UI__Orvantel_Capture::on_information_button)
    EVT_BUTTON(12023, UI__Orvantel_Capture::on_information_button)
    EVT_BUTTON(12024, UI__Orvantel_Capture::on_information_button)
    EVT_BUTTON(12012, UI__Orvantel_Capture::on_snapshot_config)
    EVT_MENU(10005, UI__Orvantel_Capture::on_snapshot_config)
    EVT_MENU(10001, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU_RANGE(10002, 10004, UI__Orvantel_Capture::on_menu_dialog)
    EVT_MENU_RANGE(10020, 10022, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU(10035, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU(10041, UI__Orvantel_Capture::on_menu_information)
    EVT_MENU_RANGE(11010, 11013, UI__Orvantel_Capture::on_menu_dialog)
    EVT_MENU_RANGE(10048, 10051, UI__Orvantel_Capture::on_menu_filter_wheel)
    EVT_MENU_OPEN(UI__Orvantel_Capture::on_menu_open)
    EVT_MENU_CLOSE(UI__Orvantel_Capture::on_menu_close)
    EVT_MENU(10010, UI__Orvantel_Capture::on_menu_connection_monitor)
    EVT_MENU(10006, UI__Orvantel_Capture::on_menu_reset_messages)
    EVT_MENU(10024, UI__Orvantel_Capture::on_menu_flats)
    EVT_MENU(10025, UI__Orvantel_Capture::on_menu_flats)
    EVT_MENU(10026, UI__Orvantel_Capture::on_menu_darks)
    EVT_MENU(10028, UI__Orvantel_Capture::on_menu_darks)
    EVT_MENU(10027, UI__Orvantel_Capture::on_menu_bias)
    EVT_MENU(10029, UI__Orvantel_Capture::on_menu_realtime_calibration)
    EVT_MENU(10030, UI__Orvantel_Capture::on_menu_realtime_calibration)
    EVT_MENU_RANGE(10031, 10034, UI__Orvantel_Capture::on_menu_saturation_colour)
    EVT_MENU_RANGE(10036, 10039, UI__Orvantel_Capture::on_menu_reticle_colour)
    EVT_MENU(10040, UI__Orvantel_Capture::on_menu_reticle_type)
    EVT_MENU_RANGE(10042, 10045, UI__Orvantel_Capture::on_menu_reticle_type)
    EVT_MENU(10046, UI__Orvantel_Capture::on_menu_show_saturation)
    EVT_MENU(10047, UI__Orvantel_Capture::on_menu_show_reticle)
    EVT_MENU_RANGE(11003, 11006, UI__Orvantel_Capture::on_menu_panning)
    EVT_MENU_RANGE(11008, 11009, UI__Orvantel_Capture::on_menu_panning)
    EVT_MENU(10007, UI__Orvantel_Capture::on_menu_hardware_acceleration)
    EVT_MENU(11002, UI__Orvantel_Capture::on_menu_frame_lag_control)
    // The Options menu item that issues Frame Lag Control (command 11002 has no item of its own).
    EVT_MENU(11016, UI__Orvantel_Capture::on_menu_frame_lag_control)
    EVT_MENU(10023, UI__Orvantel_Capture::on_menu_check_version)
    EVT_CLOSE(UI__Orvantel_Capture::on_close_window)
    EVT_SYS_COLOUR_CHANGED(UI__Orvantel_Capture::on_system_colours_changed)
    EVT_SIZE(UI__Orvantel_Capture::on_size)
    EVT_MAXIMIZE(UI__Orvantel_Capture::on_maximize)
    // Control handlers: format and mode choices, check boxes, typed values and sliders.
    EVT_CHOICE(12056, UI__Orvantel_Capture::on_exposure_scale_choice)
    EVT_CHOICE(12045, UI__Orvantel_Capture::on_resolution_choice)
    EVT_CHOICE(12046, UI__Orvantel_Capture::on_pixel_format_choice)
    EVT_CHOICE(12048, UI__Orvantel_Capture::on_binning_choice)
    EVT_CHOICE(12058, UI__Orvantel_Capture::on_exposure_mode_choice)
    EVT_CHOICE(12047, UI__Orvantel_Capture::on_integration_choice)
    EVT_CHOICE(12061, UI__Orvantel_Capture::on_scale_display_choice)
    EVT_CHOICE(12057, UI__Orvantel_Capture::on_exposure_delay_choice)
    EVT_CHOICE(12050, UI__Orvantel_Capture::on_bayer_pattern_choice)
    EVT_CHOICE(12051, UI__Orvantel_Capture::on_debayer_algorithm_choice)
    EVT_CHOICE(12052, UI__Orvantel_Capture::on_debayer_mode_choice)
    EVT_CHOICE(12053, UI__Orvantel_Capture::on_bit_mapping_choice)
    EVT_CHOICE(12075, UI__Orvantel_Capture::on_brightness16_choice)
    EVT_CHOICE(12077, UI__Orvantel_Capture::on_mouse_mode_choice)
    EVT_COMMAND_RANGE(12062, 12067, wxEVT_CHOICE, UI__Orvantel_Capture::on_dslr_setting_choice)
    EVT_CHOICE(12070, UI__Orvantel_Capture::on_dslr_setting_choice)
    EVT_CHOICE(12068, UI__Orvantel_Capture::on_dslr_depth_choice)
    EVT_CHOICE(12069, UI__Orvantel_Capture::on_dslr_processing_choice)
    EVT_CHECKBOX(14000, UI__Orvantel_Capture::on_greyscale_check)
    EVT_CHECKBOX(14002, UI__Orvantel_Capture::on_software_controls_check)
    EVT_CHECKBOX(14003, UI__Orvantel_Capture::on_apply_to_saved_check)
    EVT_CHECKBOX(14004, UI__Orvantel_Capture::on_bayer_auto_check)
    EVT_CHECKBOX(14005, UI__Orvantel_Capture::on_camera_option_check)
    EVT_CHECKBOX(14006, UI__Orvantel_Capture::on_camera_option_check)
    EVT_CHECKBOX(14017, UI__Orvantel_Capture::on_camera_option_check)
    EVT_CHECKBOX(14010, UI__Orvantel_Capture::on_flip_check)
    EVT_CHECKBOX(14011, UI__Orvantel_Capture::on_flip_check)
    EVT_TEXT_ENTER(16021, UI__Orvantel_Capture::on_software_control_text)
    EVT_TEXT_ENTER(16022, UI__Orvantel_Capture::on_software_control_text)
    EVT_TEXT_ENTER(16023, UI__Orvantel_Capture::on_software_control_text)
    EVT_TEXT_ENTER(16006, UI__Orvantel_Capture::on_display_scale_text)
    EVT_TEXT_ENTER(16017, UI__Orvantel_Capture::on_cooler_power_text)
    EVT_TEXT_ENTER(16001, UI__Orvantel_Capture::on_exposure_text_enter)
    // Thumb releases first; the catch-all handlers skip what the id-specific rows handle.
    EVT_COMMAND_SCROLL_THUMBRELEASE(wxID_ANY, UI__Orvantel_Capture::on_slider_released)
    EVT_COMMAND_SCROLL(wxID_ANY, UI__Orvantel_Capture::on_slider_scroll)
    EVT_COMMAND_SCROLL(15015, UI__Orvantel_Capture::on_display_scale_slider)
    EVT_COMMAND_SCROLL(15000, UI__Orvantel_Capture::on_exposure_slider)
    // Profiles and view options.
    EVT_CHOICE(12076, UI__Orvantel_Capture::on_profile_choice)
    EVT_BUTTON(12034, UI__Orvantel_Capture::on_profile_button)
    EVT_BUTTON(12035, UI__Orvantel_Capture::on_profile_button)
    EVT_BUTTON(12036, UI__Orvantel_Capture::on_profile_button)
    EVT_BUTTON(12037, UI__Orvantel_Capture::on_profile_button)
    EVT_MENU_RANGE(10013, 10016, UI__Orvantel_Capture::on_font_size_menu)
    EVT_MENU_RANGE(10017, 10018, UI__Orvantel_Capture::on_display_units_menu)
    EVT_MENU_RANGE(11014, 11015, UI__Orvantel_Capture::on_dark_mode_menu)
    // Auto-gain and auto-exposure limits typed into their fields.
    EVT_TEXT_ENTER(16025, UI__Orvantel_Capture::on_auto_limit_text)
    EVT_TEXT_ENTER(16026, UI__Orvantel_Capture::on_auto_limit_text)
    // Stream and lifecycle: Connect Camera and the program timers.
    EVT_BUTTON(12042, UI__Orvantel_Capture::on_connect_camera)
    EVT_COMMAND(17001, EVT_ORV_TIMER, UI__Orvantel_Capture::on_exposure_progress_timer)
    EVT_COMMAND(17002, EVT_ORV_TIMER, UI__Orvantel_Capture::on_progress_pulse_timer)
    EVT_COMMAND(17003, EVT_ORV_TIMER, UI__Orvantel_Capture::on_cooler_timer)
    EVT_COMMAND(17004, EVT_ORV_TIMER, UI__Orvantel_Capture::on_connection_monitor_timer)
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
    const int id = event.GetId();
    if (id < Orvantel::Ids::msg_first || id > Orvantel::Ids::msg_last) {
        event.Skip();   // typing in a text entry of the window
        return;
    }
    log_line("[EVENTS] Message " + std::to_string(id) + " has no handler, ignored: " + event.GetString().utf8_string(),
             Log_Level::warning);
}

void UI__Orvantel_Capture::on_close_window(wxCloseEvent& event)
{
    // A close that may not be refused (the session ends) skips the question.
    if (!event.CanVeto()) {
        close_on_signal();
        return;
    }
    event.Veto();
    exit_routine();
}

void UI__Orvantel_Capture::on_size(wxSizeEvent&)
{
    // The preview thread reallocates its display for the new size, and draws the image at the
    // top of the canvas as it now stands.
    if (stream_ready)
        capture_state.display_realloc_pending = true;
    follow_window_state();
    Layout();
    capture_state.view_scale_changed = true;
}

void UI__Orvantel_Capture::on_maximize(wxMaximizeEvent&)
{
    // The preview area takes its new size after this: its size event fits the picture again.
    if (stream_ready)
        capture_state.display_realloc_pending = true;
    Layout();
}

void UI__Orvantel_Capture::on_preview_area_size(wxSizeEvent& event)
{
    event.Skip();
    // Also while a camera is still being set up: the control column can grow then.
    if (!camera_connected || !scale_choice || scale_choice->GetSelection() != 0 || !preview_area)
        return;
    CallAfter([this] {
        if (closing || !camera_connected || !scale_choice || scale_choice->GetSelection() != 0)
            return;
        if (preview_area->GetClientSize() != fitted_area)
            update_display_scale(true);
    });
}

void UI__Orvantel_Capture::on_system_colours_changed(wxSysColourChangedEvent&) {}

void UI__Orvantel_Capture::on_menu_exit(wxCommandEvent&)
{
    exit_routine();
}

void UI__Orvantel_Capture::on_menu_remember_size(wxCommandEvent& event)
{
    settings.General.start_size_auto = event.IsChecked();
}

void UI__Orvantel_Capture::on_menu_version_check_option(wxCommandEvent& event)
{
    settings.General.version_check = event.IsChecked();
    // Saved at once: the check runs at the next start-up, before any normal save.
    try {
        write_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
    } catch (const std::exception&) {
        log_line("[MAIN] Unable to save configuration", Log_Level::error);
    }
}

void UI__Orvantel_Capture::on_histogram_panel_changed(wxCommandEvent&)
{
    relayout_controls();
    Layout();
}

void UI__Orvantel_Capture::on_menu_debug_mode(wxCommandEvent& event)
{
    // The toolkit has toggled the check mark already.
    const bool on = event.IsChecked();
    wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(10011) : nullptr;
    const std::string question =
        on ? "This option will activate Orvantel Zivizuv's debugging mode.\n\nThis mode is intended to help the "
             "developer track down problems and so it should not be routinely used. Once activated, this mode will "
             "write a debugging log into your data directory.\n\nDo you want to activate the debugging mode?"
           : "This option will deactivate Orvantel Zivizuv's debugging mode.\n\nDo you want to continue?";
    if (Orvantel::message_box(question, "Debugging Mode", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        if (item)
            item->Check(!on);
        return;
    }
    Orvantel::message_box("Please restart Orvantel Zivizuv and then use the software in the usual way.",
                          "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    try {
        Orvantel::write_debug_state(on);
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to write the debug state: ") + e.what(), Log_Level::error);
    }
}
