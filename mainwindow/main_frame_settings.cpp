// Bringing the window into line with the stored settings.
#include "main_frame.h"

#include "app/log.h"
#include "app/settings_files.h"
#include "mainwindow/window_geometry.h"

#include <wx/display.h>
#include <wx/menu.h>

#include <boost/filesystem.hpp>

namespace {

void check_item(wxMenuBar* bar, int id, bool on)
{
    if (bar)
        if (wxMenuItem* item = bar->FindItem(id))
            item->Check(on);
}

} // namespace

void UI__Orvantel_Capture::apply_config_to_ui()
{
    capture_state.saturation_colour_r = settings.Saturation_Markers.colour_red;
    capture_state.saturation_colour_g = settings.Saturation_Markers.colour_green;
    capture_state.saturation_colour_b = settings.Saturation_Markers.colour_blue;
    capture_state.reticle_colour_r = settings.Reticle.colour_red;
    capture_state.reticle_colour_g = settings.Reticle.colour_green;
    capture_state.reticle_colour_b = settings.Reticle.colour_blue;
    capture_state.preview_mouse_mode = settings.Previw_Screen.mouse_mode;
    capture_state.preview_downsample = 1;

    connection_monitor_settings.runtime_flag = connection_monitor_settings.primary_state;

    wxMenuBar* bar = GetMenuBar();
    check_item(bar, 10009, settings.General.start_size_auto);
    log_line(settings.General.display_units ? "[MAIN] Units are in percentages" : "[MAIN] Units are native", 37);
    set_connection_monitor_menu(connection_monitor_settings.runtime_flag);
    // View options and the stored profiles.
    check_item(bar, 10017, !settings.General.display_units);
    check_item(bar, 10018, settings.General.display_units);
    sync_font_size_menu();
    refresh_profile_choice();

    if (settings.Reticle.type >= 0 && settings.Reticle.type <= 4)
        capture_state.reticle_type = settings.Reticle.type;

    try {
        bool follow_system = true;
        Orvantel::read_darkmode_option(follow_system);
        check_item(bar, 11014, follow_system);
        check_item(bar, 11015, !follow_system);
    } catch (const std::exception& e) {
        // No file yet on a first start; it is written at exit.
        log_line(std::string("[MAIN] Unable to read win32_darkmode value: ") + e.what(), 31);
    }

    capture_state.frame_failure_limit = connection_monitor_settings.timeout_frame_count;
    capture_state.camera_buffer_count = buffer_settings.buffer_save ? buffer_settings.buffer_count : 32;

    const std::string& path = settings.Filename_Parameters.path;
    boost::system::error_code status_error;
    if (!boost::filesystem::exists(path, status_error)) {
        try {
            boost::filesystem::create_directories(path);
            boost::filesystem::permissions(path, boost::filesystem::owner_all);
            log_line("[MAIN]: Created the top level directory: " + path, 37);
        } catch (const boost::filesystem::filesystem_error& e) {
            log_line(std::string("[MAIN] Unable to create the top level directory: ") + e.what() + " - " +
                         settings.run_folder,
                     31);
        }
    }
}

void UI__Orvantel_Capture::apply_startup_size()
{
    int screen_width = 1920, screen_height = 1080;
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry();
    if (area.width > 0 && area.height > 0) {
        screen_width = area.width;
        screen_height = area.height;
    }
    const Orvantel::Start_Geometry g =
        Orvantel::decide_start_geometry(settings.General.start_size_auto, settings.General.start_maximised,
                                        settings.General.start_size_x, settings.General.start_size_y, screen_width,
                                        screen_height);
    if (g.store_maximised)
        settings.General.start_maximised = true;
    if (g.kind == Orvantel::Start_Geometry::maximised)
        Maximize(true);
    else
        SetSize(wxSize(g.width, g.height));
}
