// Bringing the window into line with the stored settings.
#include "main_frame.h"

#include "app/log.h"
#include "app/settings_files.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "mainwindow/window_geometry.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/menu.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>

using namespace Orvantel::Window_Ids;

// Brings widgets, menus and the working copies in capture_state to the state of a window without a
// camera, from the stored settings or fixed defaults. The master reset runs apply_config_to_ui
// after clearing the session, so it must be repeatable and may read capture_state values that were
// just reset. The other half tracks size: apply_startup_size picks the first geometry, DoSetSize
// notes each full size requested, and follow_window_state keeps normal_size in step with the
// screen. These three share normal_size, and geometry_settled holds back recording until the
// start-up size has been applied.
void UI__Orvantel_Capture::apply_config_to_ui()
{
    capture_state.saturation_colour_r = settings.Saturation_Markers.colour_red;
    capture_state.saturation_colour_g = settings.Saturation_Markers.colour_green;
    capture_state.saturation_colour_b = settings.Saturation_Markers.colour_blue;
    capture_state.reticle_colour_r = settings.Reticle.colour_red;
    capture_state.reticle_colour_g = settings.Reticle.colour_green;
    capture_state.reticle_colour_b = settings.Reticle.colour_blue;

    // The choices whose entries never change, and the entry each starts at.
    fill_fixed_choice(brightness_16_choice, {"Not Active", "2", "4", "6", "8", "12", "16", "24", "32", "64"}, 0);
    if (scale_field)
        scale_field->set_value("100 %");
    if (scale_slider)
        scale_slider->SetValue(100);
    fill_fixed_choice(integration_choice,
                      {"NONE", "x2", "x4", "x8", "x10", "x15", "x20", "x50", "x100", "x150", "x200", "x250"}, 0);
    if (integration_choice)
        integration_choice->Enable();
    fill_fixed_choice(preview_transform_choice,
                      {"Clipping", "Linear", "Hyperbolic Stretch", "Simple Hyperbolic #1", "Simple Hyperbolic #2",
                       "Auto-Stretch (Standard)", "Auto-Stretch (Advanced)"},
                      1);
    fill_fixed_choice(shutter_mode_choice, {"MANUAL", "AUTO"}, 0);
    fill_fixed_choice(temperature_sensor_choice, {"0"}, 0);
    // The -1 names no entry, since no pattern is known without a camera; the automatic box is
    // ticked at the end instead.
    fill_fixed_choice(bayer_pattern_choice, {"RGGB", "BGGR", "GBRG", "GRBG"}, -1);
    fill_fixed_choice(debayer_algorithm_choice,
                      {"Nearest Neighbour", "Bilinear Interpolation", "HQ Linear Interpolation", "AHD (Quality / Slow)"},
                      0);
    if (debayer_algorithm_choice)
        debayer_algorithm_choice->Enable();
    fill_fixed_choice(scale_choice, {"FIT", "25%", "50%", "75%", "100%", "150%", "200%", "250%", "300%"}, 0);
    if (scale_choice)
        scale_choice->Disable();
    fill_fixed_choice(exposure_mode_choice, {"Trigger", "Video"}, 1);
    // The stored output number and the list order differ: 0 selects entry 1 (None), 1 selects
    // entry 2 (Preview), 2 selects entry 0 (Full). Another value gives -1, and
    // apply_debayer_output is then skipped further down.
    const int output = capture_state.debayer_output.load();
    fill_fixed_choice(debayer_mode_choice, {"Debayer: Full", "Debayer: None", "Debayer: Preview"},
                      output == 0 ? 1 : output == 1 ? 2 : output == 2 ? 0 : -1);
    if (debayer_mode_choice)
        debayer_mode_choice->Enable();
    fill_fixed_choice(cooler_update_choice, {"1 second", "5 seconds", "10 seconds", "30 seconds"}, 2);
    fill_fixed_choice(exposure_delay_choice,
                      {"No Delay", "1s", "2s", "5s", "10s", "15s", "30s", "60s", "Stop Exposing"}, 0);
    // The setting serves directly as the entry index, so 0 is Map to Lower and 1 is Map to Upper;
    // reordering the entries would change the meaning of stored settings.
    fill_fixed_choice(mapping_choice, {"Map to Lower", "Map to Upper"}, settings.Capture_Parameters.save_16bit_map);
    // Active is entry 0, so the flag is inverted here: true selects 0, false selects 1.
    fill_fixed_choice(dslr_processing_choice, {"Active", "Inactive"}, capture_state.dslr_processing.load() ? 0 : 1);
    // The master reset zeroed this mode earlier; here the stored one returns. Its numbers are the
    // entry indexes below: 0 ROI, 1 Reticle, 2 PAN.
    capture_state.preview_mouse_mode = settings.Previw_Screen.mouse_mode;
    fill_fixed_choice(mouse_mode_choice, {"ROI", "Reticle", "PAN"}, settings.Previw_Screen.mouse_mode);
    // The tool row's two choices show their entries whole at every font size.
    for (wxChoice* choice : {scale_choice, mouse_mode_choice})
        if (choice)
            fit_choice_to_entries(choice);
    update_mouse_mode_tip();
    // The selections the change handlers compare a new choice with (and put back).
    selections.exposure_mode = exposure_mode_choice ? exposure_mode_choice->GetSelection() : 1;
    // Must match the entry selected above for integration (0, NONE), or the change handlers would
    // compare against a choice that is not showing.
    selections.integration = 0;
    selections.bit_mapping = settings.Capture_Parameters.save_16bit_map;
    selections.debayer_mode = debayer_mode_choice ? debayer_mode_choice->GetSelection() : 0;

    if (expose_now_button)
        expose_now_button->Disable();
    if (apply_saved_box)
        apply_saved_box->Disable();
    if (wb_brightness_box)
        wb_brightness_box->SetValue(capture_state.wb_brightness_correction.load());
    if (debayer_mode_choice && debayer_mode_choice->GetSelection() != wxNOT_FOUND)
        apply_debayer_output(true);

    if (display_performance_slider)
        display_performance_slider->SetValue(0);
    // ChangeValue sets the text without sending a text event, so no handler takes this for typing.
    // The slider at 0, this text and a downsample of 1 describe the same state and have to change
    // together.
    if (display_performance_field)
        display_performance_field->ChangeValue("Max Quality");
    capture_state.preview_downsample = 1;

    // The working flag starts again from the stored primary state, so a change made to it during a
    // session does not outlive the reset. The menu is set from it further down.
    connection_monitor_settings.monitor_enabled = connection_monitor_settings.primary_state;

    // Menus: calibration waits for a camera, the overlay items follow the stored colours.
    for (int id : {menu_realtime_flat, menu_capture_flats, menu_load_master_flat, menu_realtime_dark, menu_capture_dark,
                   menu_load_master_dark, menu_capture_bias})
        set_menu_enabled(id, false);
    // stop_realtime_calibration also clears these ticks, but it returns early when the calibration
    // mode is already 6, so they are cleared here regardless.
    set_menu_check(menu_realtime_dark, false);
    set_menu_check(menu_realtime_flat, false);
    // Gives the menu offset of a pure colour: 255,0,0 is 0, 0,255,0 is 1 and 0,0,255 is 2. A mixed
    // colour such as 255,128,0 gives -1, which matches no item, so all three ticks are removed.
    const auto colour_item = [](int32_t r, int32_t g, int32_t b) {
        return r == 255 && g == 0 && b == 0 ? 0 : r == 0 && g == 255 && b == 0 ? 1 : r == 0 && g == 0 && b == 255 ? 2 : -1;
    };
    const int saturation = colour_item(settings.Saturation_Markers.colour_red, settings.Saturation_Markers.colour_green,
                                       settings.Saturation_Markers.colour_blue);
    // Relies on the red, green and blue ids being consecutive and in that order; the reticle loop
    // below relies on the same for its own ids.
    for (int i = 0; i < 3; ++i)
        set_menu_check(menu_saturation_red + i, i == saturation);
    set_menu_check(menu_show_saturation, false);
    const int reticle =
        colour_item(settings.Reticle.colour_red, settings.Reticle.colour_green, settings.Reticle.colour_blue);
    for (int i = 0; i < 3; ++i)
        set_menu_check(menu_reticle_red + i, i == reticle);
    set_menu_check(menu_show_reticle, false);
    // Ticked here although the loop below greys it out: the tick and the enabled state are
    // independent, so the default shows before a wheel is connected.
    set_menu_check(menu_wheel_exposure_ratios, true);
    set_menu_enabled(menu_wheel_connect, true);
    for (int id : {menu_wheel_configuration, menu_wheel_disconnect, menu_wheel_exposure_ratios})
        set_menu_enabled(id, false);
    set_menu_check(menu_remember_size, settings.General.start_size_auto);
    set_menu_enabled(menu_disconnect_camera, false);
    sync_font_size_menu();

    if (settings.General.display_units) {
        set_menu_check(menu_percentage_units, true);
        set_menu_check(menu_native_units, false);
        log_line("[MAIN] Units are in percentages", Log_Level::info);
    } else {
        set_menu_check(menu_native_units, true);
        set_menu_check(menu_percentage_units, false);
        log_line("[MAIN] Units are native", Log_Level::info);
    }
    set_connection_monitor_menu(connection_monitor_settings.monitor_enabled);

    const int type = settings.Reticle.type;
    // A stored type outside the range leaves the ticks, the configuration item and
    // capture_state.reticle_type as they were.
    if (type >= Orvantel::Ids::Reticle::crosshair && type <= Orvantel::Ids::Reticle::custom) {
        // By reticle type.
        const int items[] = {menu_reticle_crosshair, menu_reticle_thirds, menu_reticle_edge_centre,
                             menu_reticle_perimeter, menu_reticle_custom};
        // The array index is compared with the type itself, so the items must stay in the order of
        // the type numbers: type 1 ticks menu_reticle_thirds.
        for (int i = 0; i < 5; ++i)
            set_menu_check(items[i], i == type);
        set_menu_enabled(menu_reticle_configuration, type == Orvantel::Ids::Reticle::custom);
        capture_state.reticle_type = type;
    }

    try {
        bool follow_system = true;
        Orvantel::read_darkmode_option(follow_system);
        set_menu_check(menu_dark_mode_auto, follow_system);
        set_menu_check(menu_dark_mode_on, !follow_system);
    } catch (const std::exception& e) {
        // No file yet on a first start; it is written at exit.
        log_line(std::string("[MAIN] Unable to read win32_darkmode value: ") + e.what(), Log_Level::error);
        set_menu_check(menu_dark_mode_auto, true);
        set_menu_check(menu_dark_mode_on, false);
    }

    // After a master reset engine_mode is engine_none, because clear_session_variables runs before
    // this method.
    set_stream_items_enabled(false, engine_mode);
    if (preview_transform_choice)
        update_transform_rows();

    capture_state.frame_failure_limit = connection_monitor_settings.timeout_frame_count;
    // A stored buffer count applies only while buffer_save is on; otherwise the count is 32.
    capture_state.camera_buffer_count = buffer_settings.buffer_save ? buffer_settings.buffer_count : 32;

    for (wxWindow* w : {static_cast<wxWindow*>(debayer_mode_choice), static_cast<wxWindow*>(binning_choice)})
        if (w)
            w->Enable();
    if (greyscale_box)
        greyscale_box->SetValue(false);
    // The list type is spelled out because sliders and text fields have different pointer types,
    // from which a bare braced list could not deduce one.
    for (wxWindow* w : std::initializer_list<wxWindow*>{software_gamma_slider, software_brightness_slider,
                                                        software_contrast_slider, software_gain_slider,
                                                        software_gamma_field, software_brightness_field,
                                                        software_contrast_field, software_gain_field})
        if (w)
            w->Disable();

    const std::string& path = settings.Filename_Parameters.path;
    boost::system::error_code status_error;
    // With an error code exists() does not throw; a failed check reads as false and falls through
    // to the creation attempt, whose own failure is caught and logged, so the window still comes
    // up.
    if (!boost::filesystem::exists(path, status_error)) {
        try {
            boost::filesystem::create_directories(path);
            // Replaces the mode of the new top directory with read, write and search for its owner
            // alone. A directory that already existed keeps its permissions.
            boost::filesystem::permissions(path, boost::filesystem::owner_all);
            log_line("[MAIN]: Created the top level directory: " + path, Log_Level::info);
        } catch (const boost::filesystem::filesystem_error& e) {
            log_line(std::string("[MAIN] Unable to create the top level directory: ") + e.what() + " - " +
                         settings.run_folder,
                     Log_Level::error);
        }
    }
    refresh_profile_choice();

    if (bayer_auto_box) {
        bayer_auto_box->Enable();
        bayer_auto_box->SetValue(true);
    }
}

// Rebuilds a list from scratch. A control that does not exist is skipped, so callers need no check
// of their own.
void UI__Orvantel_Capture::fill_fixed_choice(wxChoice* choice, std::initializer_list<const char*> entries,
                                             int selected)
{
    if (!choice)
        return;
    // Without this, each reset would append the entries a second time.
    choice->Clear();
    for (const char* entry : entries)
        choice->Append(Orvantel::to_wx(entry));
    select_entry(choice, selected);
}

// Tries three sources in order: the placement left by a restart, then a maximised start, then a
// plain size. The maximised paths leave geometry_settled alone; follow_window_state sets it once
// it sees the window maximised.
void UI__Orvantel_Capture::apply_startup_size()
{
    // Fallback for a display that reports an empty area.
    int screen_width = 1920, screen_height = 1080;
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry();
    if (area.width > 0 && area.height > 0) {
        screen_width = area.width;
        screen_height = area.height;
    }
    // After a restart of the program's own the window comes back as it was (taken once).
    if (const char* kept = std::getenv(Orvantel::restart_placement_variable)) {
        // Parsed before the variable is removed, because kept points into the environment and may
        // not outlive unsetenv.
        const std::optional<Orvantel::Window_Placement> placement = Orvantel::read_placement(kept);
        ::unsetenv(Orvantel::restart_placement_variable);
        const wxRect screen(0, 0, screen_width, screen_height);
        // A placement larger than the screen, or one that could not be read, falls through to the
        // stored settings below.
        if (placement && placement->width <= screen_width && placement->height <= screen_height) {
            normal_size = wxSize(placement->width, placement->height);
            // A place off this screen (another monitor gone) is left to the window manager.
            const wxRect at(placement->x, placement->y, placement->width, placement->height);
            // Besides overlapping the screen, a point 40 right and 10 down from the window's
            // corner must be on it. On a 1920 wide screen x = 1900 overlaps, but 1940 is outside,
            // so just the size is restored.
            const bool on_screen = screen.Intersects(at) && screen.Contains(wxPoint(at.x + 40, at.y + 10));
            if (on_screen)
                SetSize(at);
            else
                SetSize(normal_size);
            // The normal size was set first, so un-maximising has a size to return to.
            if (placement->maximised) {
                Maximize(true);
                return;
            }
            // Runs after this method has returned, hence the captures by value.
            Orvantel::Widgets::once_shown(this, [this, at, on_screen] {
                geometry_settled = true;
                if (IsMaximized())
                    return;
                if (on_screen)
                    SetSize(wxRect(at.GetPosition(), normal_size));
                else
                    SetSize(normal_size);
            });
            return;
        }
    }
    const Orvantel::Start_Geometry g =
        Orvantel::decide_start_geometry(settings.General.start_size_auto, settings.General.start_maximised,
                                        settings.General.start_size_x, settings.General.start_size_y, screen_width,
                                        screen_height);
    if (g.store_maximised)
        settings.General.start_maximised = true;
    if (g.kind == Orvantel::Start_Geometry::maximised) {
        // Un-maximised it returns to the stored size (kept on the screen), not to whatever
        // size the window had when it was laid out before the window manager maximised it.
        const wxRect usable = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
        // A default-constructed geometry supplies the width and height when the stored ones are
        // zero or negative.
        const Orvantel::Start_Geometry first;
        const int width = settings.General.start_size_x > 0 ? settings.General.start_size_x : first.width;
        const int height = settings.General.start_size_y > 0 ? settings.General.start_size_y : first.height;
        // A stored width of 2560 on a usable 1920 becomes 1920; a usable area reported as empty
        // does not limit it.
        normal_size = wxSize(usable.width > 0 ? std::min(width, usable.width) : width,
                             usable.height > 0 ? std::min(height, usable.height) : height);
        SetSize(normal_size);
        Maximize(true);
    } else {
        normal_size = wxSize(g.width, g.height);
        SetSize(normal_size);
        // Once more on the screen: a size set before the window is shown does not last.
        Orvantel::Widgets::once_shown(this, [this] {
            geometry_settled = true;
            if (!IsMaximized())
                SetSize(normal_size);
        });
    }
}

// SetSize calls end up here, including those from this class, so normal_size holds the requested
// size even before the window manager acts. A pure move passes -1 for both dimensions and leaves
// it alone.
void UI__Orvantel_Capture::DoSetSize(int x, int y, int width, int height, int flags)
{
    if (width > 0 && height > 0)
        normal_size = wxSize(width, height);
    Orvantel_Primary_UI::DoSetSize(x, y, width, height, flags);
}

// Records the size the user gives the window, and puts normal_size back after un-maximising or a
// change of frame. A hidden or iconised window is ignored, as its size says nothing about the
// user's choice.
void UI__Orvantel_Capture::follow_window_state()
{
    if (!IsShownOnScreen() || IsIconized())
        return;
    const bool maximised = IsMaximized();
    // Until the start-up size (or the maximised state) has reached the screen, the sizes the
    // window passes through are not the user's.
    geometry_settled = geometry_settled || maximised;
    if (!geometry_settled)
        return;
    // The window manager tells the frame around the window after it is shown (and changes it
    // as the window is maximised): the size is the window's with its frame, set again then.
    const int decoration = m_decorSize.left + m_decorSize.right + m_decorSize.top + m_decorSize.bottom;
    // A frame first reported as 0 and later as 37 at the top counts as a change once, since the
    // new sum is remembered at once.
    const bool decoration_changed = decoration != known_decoration;
    known_decoration = decoration;
    if ((shown_maximised || decoration_changed) && !maximised) {
        // Un-maximised (the size GTK restores is not the one the window was given), or framed
        // anew: the window takes its size again.
        shown_maximised = false;
        // Deferred until the current event is done, so the state is checked again: by then the
        // window may be closing or maximised. Comparing sizes first avoids a needless resize.
        CallAfter([this] {
            if (!closing && !IsMaximized() && normal_size.GetWidth() > 0 && GetSize() != normal_size)
                SetSize(normal_size);
        });
        // Leaves before GetSize() is recorded below; otherwise the passing size would overwrite
        // the one about to be restored.
        return;
    }
    shown_maximised = maximised;
    // Skipped while maximised, so normal_size keeps the size to return to.
    if (!maximised)
        normal_size = GetSize();
}
