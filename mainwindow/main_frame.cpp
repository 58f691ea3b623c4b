#include "main_frame.h"
#include "mainwindow/window_geometry.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"
#include "app/stored_files.h"
#include "app/version_info.h"
#include "app/widgets/toolkit_style.h"
#include "output/capture_journal.h"
#include "mainwindow/window_ids.h"

#include <wx/menu.h>

#include <boost/filesystem.hpp>
#include <wx/splash.h>
#include <wx/statusbr.h>
#include <wx/thread.h>

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <fstream>

using namespace Orvantel::Window_Ids;

namespace {

bool file_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

UI__Orvantel_Capture* main_frame = nullptr;

void Notice_Relay::QueueEvent(wxEvent* event)
{
    std::lock_guard guard(lock);
    if (target)
        target->QueueEvent(event);
    else
        delete event;
}

bool Notice_Relay::ProcessEvent(wxEvent& event)
{
    // The capture thread delivers some notices "now" (frame done); the frame's handlers touch
    // windows and timers, so they run on the GUI thread all the same.
    std::lock_guard guard(lock);
    if (!target)
        return false;
    target->QueueEvent(event.Clone());
    return true;
}

void Notice_Relay::detach()
{
    std::lock_guard guard(lock);
    target = nullptr;
}

UI__Orvantel_Capture::UI__Orvantel_Capture(const wxString& title)
    : UI__Orvantel_Capture(title, new Frame_Shared_Records)
{
}

UI__Orvantel_Capture::UI__Orvantel_Capture(const wxString& title, Frame_Shared_Records* records)
    : Orvantel_Primary_UI(title, &records->capture_state, &records->settings),
      shared(records),
      capture_state(records->capture_state),
      settings(records->settings),
      engine_reply_queue(records->engine_reply_queue),
      control_support(records->control_support),
      control_ranges(records->control_ranges),
      calibration_masters(records->calibration_masters),
      capture_log_source(records->capture_log_source),
      notice_relay(new Notice_Relay(this)),
      shared_storage(records)
{
    // Controls the capture runs lock and give back must not leave the theme's images behind.
    Orvantel::Widgets::end_colour_fades();
    // The shared records: no exposure under way, the camera state at its defaults.
    capture_state.exposure_start_time_us = 0;
    Orvantel::reset_camera_state(capture_state);
    // Captures and the debug log go to a per-user folder unless the settings name another.
    settings.Filename_Parameters.path = Orvantel::default_save_folder();

    // Every control range unset until a camera reports it; the capture log reads the masters, the
    // target object and the control support and ranges through its source.
    for (auto& range : control_ranges)
        range.fill(Orvantel::unset_value);
    capture_log_source.calibration = &calibration_masters;
    capture_log_source.target = &target_object;
    capture_log_source.control_support = control_support.data();
    capture_log_source.control_ranges = control_ranges[0].data();

    // The settings files (defaults on the first start), then the debug log they may ask for.
    first_run = !load_settings();
    open_debug_log();
    // A SER or AVI file the last session was writing when it ended without closing it.
    Orvantel::Capture_Journal::report_cut_short();

    // No control supported until a camera is connected; the exposure-progress and connection
    // monitor timers are made, stopped.
    control_support.fill(0);
    exposure_timer = std::make_unique<OrvTimer>();
    exposure_timer->init(this, Orvantel::Ids::timer_exposure_progress);
    monitor_timer = std::make_unique<OrvTimer>();
    monitor_timer->init(this, Orvantel::Ids::timer_connection_monitor);

    // The window, in the preview mode the settings name; one it cannot build closes it with a box.
    check_stored_pane_sizes();
    try {
        build_main_window(preview_mode.load());
    } catch (...) {
        Orvantel::message_box(
            "Critical Error\n\nThe application has not been able to determine the correct preview mode. Try "
            "deleting the configuration files located at:\n\n$HOME/.Orvantel\n\nIf this error continues please "
            "contact the software developer.",
            "Critical Error", wxOK | wxICON_ERROR | wxCENTRE, nullptr);
        log_line("[UI] Unable to determine the correct preview mode, application closing", Log_Level::error);
        closing = true;
        Destroy();
        return;
    }

    bind_roi_fields();
    if (preview_area)
        preview_area->Bind(wxEVT_SIZE, &UI__Orvantel_Capture::on_preview_area_size, this);

    // The settings shown in the window: tooltips, values, which rows show, the start-up size.
    set_long_tooltips();
    apply_config_to_ui();
    update_control_visibility();
    apply_startup_size();
    // The side panes the user had hidden stay hidden.
    const std::pair<bool, int> panes[] = {{settings.General.ctrl_left_minimised, id_hide_left_button},
                                          {settings.General.ctrl_right_minimised, id_hide_right_button},
                                          {settings.General.ctrl_bottom_minimised, id_hide_bottom_button}};
    for (const auto& [hidden, button] : panes) {
        if (!hidden)
            continue;
        wxCommandEvent click(wxEVT_BUTTON, button);
        on_panel_toggle(click);
    }

    // The check for a newer release, started from the event loop, and the settings saved once; then
    // a box names the settings files that could not be read.
    startup_version_check();
    if (closing)
        return;

    report_unreadable_files();

    // The status bar's core count and the capture folder's free space, the notice for a processor
    // without the faster instruction sets, and the debug-log item ticked as file logging is.
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(wxString::Format("CORES: %d", wxThread::GetCPUCount()), 1);
    update_drive_status(true);
    show_cpu_warning();
    if (wxMenuBar* bar = GetMenuBar())
        if (wxMenuItem* item = bar->FindItem(menu_debug_mode))
            item->Check(file_log_enabled);

    log_line("[MAIN] Constructed Main Application", Log_Level::constructed);
}

UI__Orvantel_Capture::~UI__Orvantel_Capture()
{
    log_line("[MAIN] Destroyed Main Application", Log_Level::destroyed);
    frame_alive.reset();
    // Ends a version check still waiting for the service before anything it reports to goes.
    version_frame_alive.reset();
    version_task.reset();
    if (main_frame == this)
        main_frame = nullptr;
    notice_relay->detach();
    if (capture_thread_abandoned) {
        // The given-up capture thread may still read or post to these: they live until the
        // process ends.
        (void)shared_storage.release();
        keep_shared_records = true;
    } else {
        delete notice_relay;
    }
}

bool UI__Orvantel_Capture::load_settings()
{
    log_line("[MAIN] Attempting to load user supplied defaults", Log_Level::info);
    const std::string main_file =
        Orvantel::config_path(Orvantel::instance_base_name("orvantel_settings"), true).utf8_string();
    bool loaded = true;
    try {
        Orvantel::read_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
        log_line("[MAIN] Successfully loaded main config", Log_Level::info);
    } catch (const std::exception& e) {
        const int saved = errno;
        loaded = false;
        settings.set_default_settings();
        connection_monitor_settings = Orvantel::Connection_Monitor_Settings{};
        buffer_settings = Orvantel::Camera_Buffer_Settings{};
        preview_mode = 1;
        log_line("[UI] Unable to load user config, the exact error is: " +
                     Orvantel::settings_error_tail(e.what(), saved),
                 Log_Level::error);
        // A file that is there but could not be read is no first run: the box about the
        // unreadable files names it, and it is kept as it is.
        loaded = Orvantel::is_kept_unreadable(main_file);
        if (!loaded)
            Orvantel::message_box(
                "Main configuration has not been loaded.\n\nThis is normal for the first run of the software. A "
                "reasonable set of defaults have been applied, please check the main options to make sure that they "
                "are appropriate.\n\nIf you continue to receive this message then run the software in debugging "
                "mode for diagnostic information.",
                "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    }
    fits_metadata_file_absent =
        !file_exists(Orvantel::config_path("orvantel_fits_metadata", true).utf8_string());
    try {
        Orvantel::read_fits_metadata(settings.fits_metadata);
    } catch (const std::exception& e) {
        // No file yet is the normal first start: the defaults are written at exit.
        if (!fits_metadata_file_absent) {
            Orvantel::message_box(std::string("Error reading fits metadata information.\n\n") + e.what(), "Error",
                                  wxOK | wxICON_INFORMATION | wxCENTRE, this);
            log_line(std::string("[UI] Unable to load FITS metadata, the exact error is: ") + e.what(),
                     Log_Level::error);
        }
    }
    return loaded;
}

void UI__Orvantel_Capture::check_stored_pane_sizes()
{
    const Orvantel::Main_Settings defaults;
    auto& g = settings.General;
    const wxSize screen = screen_size();
    struct Pane {
        int32_t& setting;
        int32_t fallback;
        const char* key;
        Orvantel::Sash_Edge edge;
        int screen_extent;
        int other_pane;
    };
    Pane panes[] = {
        {g.ctrl_left_size, defaults.General.ctrl_left_size, "General.ctrl_left_size", Orvantel::Sash_Edge::leading,
         screen.GetWidth(), -defaults.General.ctrl_right_size},
        {g.ctrl_right_size, defaults.General.ctrl_right_size, "General.ctrl_right_size",
         Orvantel::Sash_Edge::trailing, screen.GetWidth(), defaults.General.ctrl_left_size},
        {g.ctrl_bottom_size, defaults.General.ctrl_bottom_size, "General.ctrl_bottom_size",
         Orvantel::Sash_Edge::trailing, screen.GetHeight(), 0},
    };
    std::string named;
    for (Pane& pane : panes) {
        // The program's own sizes stand on any screen (the sashes keep them to the window).
        if (pane.setting == pane.fallback ||
            Orvantel::pane_setting_usable(pane.setting, pane.edge, pane.screen_extent, pane.other_pane))
            continue;
        named += std::string(named.empty() ? "" : "; ") + pane.key + " = \"" + std::to_string(pane.setting) +
                 "\" leaves the preview too little room on this screen";
        pane.setting = pane.fallback;
    }
    if (named.empty())
        return;
    const std::string main_file =
        Orvantel::config_path(Orvantel::instance_base_name("orvantel_settings"), true).utf8_string();
    const std::string text = "holds values that cannot be used (the defaults stand for them): " + named;
    log_line("[MAIN] " + main_file + " " + text, Log_Level::error);
    Orvantel::note_unreadable_file(main_file, text);
}

void UI__Orvantel_Capture::report_unreadable_files()
{
    const std::vector<Orvantel::Unreadable_File> files = Orvantel::take_unreported_files();
    if (files.empty())
        return;
    for (const auto& file : files)
        log_line("[MAIN] Kept as it is, unreadable: " + file.path + " " + file.problem, Log_Level::error);
    Orvantel::message_box(Orvantel::unreadable_files_text(files), "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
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
    Orvantel::message_box(
        "WARNING: You have started Orvantel Zivizuv in debugging mode. This mode is intended to help the developer "
        "track down problems and so this mode should not be routinely used. The debugging file will be written to "
        "the following path:\n\n" +
            path + "\n\nYou can disable the debugging mode by unchecking it in the Options drop-down menu.",
        "Debugging Mode", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    if (log_file_open())
        return;
    // The capture folder is made by apply_config_to_ui later; the log needs it now.
    boost::system::error_code ignored;
    if (boost::filesystem::create_directories(settings.Filename_Parameters.path, ignored))
        boost::filesystem::permissions(settings.Filename_Parameters.path, boost::filesystem::owner_all, ignored);
    if (!open_log_file(path))
        return;
    write_system_report();
}

void UI__Orvantel_Capture::write_system_report()
{
    Orvantel::Version_Record record;
    write_log_file(Orvantel::debug_log_banner(record));
}

void UI__Orvantel_Capture::startup_version_check()
{
    // The check runs on a worker and never holds up the start; a newer release is shown when
    // its answer comes in.
    // Started from the event loop, once the window is whole.
    if (settings.General.version_check)
        CallAfter([this] { start_version_check(false); });
    else
        log_line("[VERSION_CHECK] Disabled", Log_Level::info);
    if (wxMenuBar* bar = GetMenuBar())
        if (wxMenuItem* item = bar->FindItem(menu_version_check_option))
            item->Check(settings.General.version_check);
    try {
        Orvantel::write_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
    } catch (const std::exception&) {
        log_line("[MAIN] Unable to save configuration", Log_Level::error);
    }
    // The splash image comes with the window layout.
}

void UI__Orvantel_Capture::shut_down()
{
    shutdown_main_frame(true);
}
