#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/startup.h"
#include "app/version_info.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <ctime>

Orvantel_Primary_UI_02::Orvantel_Primary_UI_02(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1120, 690))
{
}

Orvantel_Primary_UI_02::~Orvantel_Primary_UI_02()
{
    try {
        Orvantel::write_advanced_config(advanced_config);
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to write the advanced configuration: ") + e.what(), 31);
    }
}

void Orvantel_Primary_UI_02::load_advanced_config(bool first_run)
{
    try {
        Orvantel::read_advanced_config(advanced_config);
    } catch (const std::exception& e) {
        if (first_run)
            log_line("[MAIN] First time run, using install defaults", 37);
        else
            log_line(std::string("[MAIN] Unable to read config, defaults will be used: ") + e.what(), 35);
    }
}

UI__Orvantel_Capture::UI__Orvantel_Capture(const wxString& title)
    : Orvantel_Primary_UI_02(title)
{
    const bool first_run = !load_settings();
    load_advanced_config(first_run);
    open_debug_log();
    if (settings.General.start_size_auto || settings.General.start_size_x <= 0 || settings.General.start_size_y <= 0)
        SetSize(wxSize(1120, 690));
    else
        SetSize(wxSize(settings.General.start_size_x, settings.General.start_size_y));
    Bind(wxEVT_CLOSE_WINDOW, &UI__Orvantel_Capture::on_close, this);
}

UI__Orvantel_Capture::~UI__Orvantel_Capture()
{
    if (main_frame == this)
        main_frame = nullptr;
}

bool UI__Orvantel_Capture::load_settings()
{
    log_line("[MAIN] Attempting to load user supplied defaults", 37);
    bool loaded = true;
    try {
        Orvantel::read_main_settings(settings, connection_monitor, camera_buffers, preview_screen_mode);
        if (settings.FirstRun.fix_timeouts_v2)
            Orvantel::write_main_settings(settings, connection_monitor, camera_buffers, preview_screen_mode);
        log_line("[MAIN] Successfully loaded main config", 37);
    } catch (const std::exception& e) {
        const int saved = errno;
        loaded = false;
        settings.set_default_settings();
        connection_monitor = Orvantel::Connection_Monitor_Settings{};
        camera_buffers = Orvantel::Camera_Buffer_Settings{};
        preview_screen_mode = 1;
        Orvantel::message_box(
            "Main configuration has not been loaded.\n\nThis is normal for the first run of the software. A "
            "reasonable set of defaults have been applied, please check the main options to make sure that they "
            "are appropriate.\n\nIf you continue to receive this message then run the software in debugging mode "
            "for diagnostic information.",
            "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
        log_line("[UI] Unable to load user config, the exact error is: " +
                     Orvantel::settings_error_tail(e.what(), saved),
                 31);
    }
    try {
        Orvantel::read_fits_metadata(settings.fits_metadata);
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Error reading fits metadata information.\n\n") + e.what(), "Error",
                              wxOK | wxICON_ERROR | wxCENTRE, this);
        log_line(std::string("[UI] Unable to load FITS metadata, the exact error is: ") + e.what(), 31);
    }
    return loaded;
}

void UI__Orvantel_Capture::open_debug_log()
{
    if (!file_log_enabled)
        return;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const std::string path = settings.Filename_Parameters.path + "/orv_log_" + std::to_string(local.tm_year + 1900) +
                             "-" + std::to_string(local.tm_mon + 1) + "-" + std::to_string(local.tm_mday) + "__" +
                             std::to_string(local.tm_hour) + "-" + std::to_string(local.tm_min) + "-" +
                             std::to_string(local.tm_sec) + ".log";
    Orvantel::message_box("Debugging mode is active. The debug log is written to:\n\n" + path, "Debugging Mode",
                          wxOK | wxICON_INFORMATION | wxCENTRE, this);
    boost::system::error_code ignored;
    boost::filesystem::create_directories(settings.Filename_Parameters.path, ignored);
    log_file_stream.clear();
    log_file_stream.open(path, std::ios::out | std::ios::trunc);
    if (!log_file_stream.is_open())
        return;
    log_file_stream << Orvantel::debug_log_banner(get_app().version_record);
    log_file_stream.flush();
}

void UI__Orvantel_Capture::on_roi_key(wxKeyEvent& event)
{
    event.Skip();
}

void UI__Orvantel_Capture::shut_down()
{
    shutdown_main_frame(this, false);
}

void UI__Orvantel_Capture::on_close(wxCloseEvent&)
{
    shutdown_main_frame(this, false);
}

void shutdown_main_frame(UI__Orvantel_Capture* frame, bool restart)
{
    if (!frame || frame->shutting_down)
        return;
    frame->shutting_down = true;
    log_line("[MAIN] Starting shutdown procedure", 37);
    try {
        Orvantel::write_main_settings(frame->settings, frame->connection_monitor, frame->camera_buffers,
                                      frame->preview_screen_mode);
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to save the main configuration: ") + e.what(), 31);
    }
    if (restart) {
        get_app().request_restart();
        get_app().ExitMainLoop();
    }
    frame->Destroy();
}
