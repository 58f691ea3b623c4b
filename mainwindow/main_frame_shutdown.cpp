// Ending what the frame started: the exit routine, stopping the capture thread under the kill
// monitor, and the shutdown that saves the user's options and closes the frame.
#include "main_frame.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/widgets/indicators.h"
#include "app/widgets/widget_helpers.h"
#include "camera/cam_processor.h"
#include "camera/motion_settings.h"
#include "camera/video_engine.h"
#include "mainwindow/restart_request.h"

#include <cstdlib>
#include "mainwindow/window_geometry.h"
#include "preview/orvantel_histogram.h"

#include <wx/app.h>
#include <wx/utils.h>

#include "dialogs/camera/ui_capture_dialog.h"
#include "app/widgets/preview_canvas.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include <cerrno>

namespace {

bool file_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// What given-up capture threads still use. Never freed; held from a global so that it stays
// reachable (the leak check at exit then does not report it).
struct Given_Up_Objects {
    std::mutex lock;
    std::vector<Orvantel::Cam_Processor*> cameras;
    std::vector<Orvantel::Video_Engine*> engines;
};
Given_Up_Objects* const given_up_objects = new Given_Up_Objects;

} // namespace

void UI__Orvantel_Capture::attach_camera(Orvantel::Cam_Processor* driver, Orvantel::Video_Engine* engine)
{
    camera = driver;
    capture_engine = engine;
    if (driver) {
        driver->set_capture_state(&capture_state);
        engine_mode = driver->get_engine_mode();
    }
    camera_connected = driver != nullptr;
    if (engine) {
        engine_thread = start_engine_thread(engine);
        workers_running = true;
    }
}

std::unique_ptr<Orvantel::Engine_Thread> UI__Orvantel_Capture::start_engine_thread(Orvantel::Video_Engine* engine)
{
    engine_reply_queue.reopen();
    return std::make_unique<Orvantel::Engine_Thread>([engine] { engine->video_engine_thread_main(); });
}

bool UI__Orvantel_Capture::stop_worker_threads()
{
    // A thread given up earlier is no longer the frame's: its objects went with it.
    if (!engine_thread)
        return true;
    log_line("[MAIN] Stopping video and camera threads", Log_Level::info);
    struct Stopping {
        bool& flag;
        bool was;
        explicit Stopping(bool& f) : flag(f), was(f) { flag = true; }
        ~Stopping() { flag = was; }
    } stopping(stopping_worker_threads);
    if (!engine_thread->joinable()) {
        engine_thread.reset();
        return true;
    }
    // A capture thread waiting for the capture-card answer would never reach its end; the
    // question still queued is then not asked.
    engine_reply_queue.cancel();
    route_log(Orvantel::Log_Kinds::system, "Killing worker threads, please wait...", true);
    struct Destroy_Window {
        void operator()(wxWindow* w) const { w->Destroy(); }
    };
    std::unique_ptr<qzBusyInfo, Destroy_Window> busy(show_busy(this, "Processing Request"));
    Orvantel::refresh_camera_view(this);
    // The refresh runs the toolkit's turns: a stop reached from one of them (the connection
    // monitor's) may have ended or given up the thread meanwhile.
    if (!engine_thread)
        return !capture_thread_abandoned;

    const Orvantel::Stop_Result result = Orvantel::stop_engine_thread(*engine_thread, kill_monitor_timeout_ms);
    workers_running = false;
    if (result == Orvantel::Stop_Result::abandoned) {
        give_up_capture_thread();
        route_log(Orvantel::Log_Kinds::critical,
                  " The camera thread did not stop and was left running. Restart Orvantel Zivizuv before using "
                  "the camera again.",
                  true);
        Orvantel::message_box("The camera did not respond and its thread could not be stopped.\n\nThe camera "
                              "objects are kept until the program ends. Please restart Orvantel Zivizuv, and "
                              "disconnect and reconnect the camera before using it again.",
                              "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return false;
    }
    engine_thread.reset();
    route_log(Orvantel::Log_Kinds::system, "Worker threads are dead.", true);
    log_line("[MAIN] Video and camera threads stopped", Log_Level::info);
    return true;
}

void UI__Orvantel_Capture::give_up_capture_thread()
{
    if (engine_thread && engine_thread->joinable())
        engine_thread->detach();
    engine_thread.reset();
    workers_running = false;
    capture_thread_abandoned = true;
    // The thread keeps the engine, but not the window: the preview stops drawing into it, and
    // a run it was saving is ended here, its file closed with every frame and its capture log
    // written, as Stop ends it.
    if (capture_engine)
        capture_engine->end_run_of_given_up_thread(std::chrono::milliseconds(2000));
    {
        std::lock_guard guard(given_up_objects->lock);
        if (camera)
            given_up_objects->cameras.push_back(camera);
        if (capture_engine)
            given_up_objects->engines.push_back(capture_engine);
    }
    // The motion settings stay in the records the thread reads; they are never freed from now on.
    camera = nullptr;
    capture_engine = nullptr;
}

void UI__Orvantel_Capture::exit_routine()
{
    log_line("[MAIN] Exit Routine Started", Log_Level::info);
    if (Orvantel::message_box("Do you want to close Orvantel Zivizuv?", "Confirm Close",
                              wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        log_line("[MAIN] Cancelling close request", Log_Level::info);
        return;
    }
    // A capture that is running is never cut short by the exit: the user stops it first.
    if (!close_capture_dialog(true))
        return;
    close_on_signal();
}

void UI__Orvantel_Capture::close_on_signal()
{
    if (closing) {
        log_line("[MAIN] Already closing, code not invoked", Log_Level::info);
        return;
    }
    if (monitor_timer)
        monitor_timer->stop();
    if (engine_mode == Orvantel::Ids::engine_dslr && shutter_loop_running) {
        Orvantel::message_box("Disable Shutter Loop before exiting.", "Warning", wxOK | wxICON_WARNING | wxCENTRE,
                              this);
        return;
    }
    if (long_exposure_mode && (engine_mode != Orvantel::Ids::engine_dslr || dslr_photo_in_progress))
        log_line("[MAIN] Closing application while exposing", Log_Level::info);
    capture_state.streaming_started = false;
    closing = true;
    bool cancel_first = false;
    switch (engine_mode) {
    case Orvantel::Ids::engine_uvc:
    case Orvantel::Ids::engine_zwo:
    case Orvantel::Ids::engine_qhy:
    case Orvantel::Ids::engine_atik:
    case Orvantel::Ids::engine_svbony:
        cancel_first = long_exposure_mode;
        break;
    case Orvantel::Ids::engine_dslr:
        cancel_first = dslr_photo_in_progress;
        break;
    default:
        break;
    }
    if (cancel_first)
        cancel_exposure_before_exit();
    else
        shutdown_main_frame(false);
}

void UI__Orvantel_Capture::end_capture_dialog_on_signal()
{
    auto open = std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), capture_dialog);
    if (!capture_dialog || open == wxTopLevelWindows.end() || capture_dialog->IsBeingDeleted())
        return;
    log_line("[MAIN] Closing the capture dialog for the close signal", Log_Level::info);
    if (monitor_timer)
        monitor_timer->stop();   // the close ends the camera: no recovery may start meanwhile
    // The capture thread reports the run to the dialog: it ends first (the run then ends with
    // the engine, as Stop ends it). A thread that does not stop may still report: the dialog stays.
    if (camera_connected && camera && engine_thread) {
        camera->end_camera_loop(1);
        if (capture_engine)
            capture_engine->stop_preview();
        capture_state.stream_active = false;
        if (!stop_worker_threads()) {
            capture_thread_abandoned = true;
            return;
        }
    }
    if (preview_canvas)
        preview_canvas->set_owner(this);
    capture_dialog_open = false;
    // Now, not at idle time: the engine it points at is freed before then. Its destructor hands
    // the engine's notices back to this window.
    delete capture_dialog;
    capture_dialog = nullptr;
}

void UI__Orvantel_Capture::save_before_forced_exit()
{
    log_line("[MAIN] Saving the options and ending the capture before the forced exit", Log_Level::info);
    if (camera_connected && camera && engine_thread && !capture_thread_abandoned) {
        try {
            camera->end_camera_loop(1);
            if (capture_engine)
                capture_engine->stop_preview();
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Unable to end the camera loop: ") + e.what(), Log_Level::error);
        }
        capture_state.stream_active = false;
        stop_worker_threads();
    }
    // The engine is not freed before the program ends: a run it was saving is ended here, as
    // Stop ends it (file closed with every frame, capture log written).
    if (capture_engine && !engine_thread && !capture_thread_abandoned) {
        try {
            capture_engine->end_open_run();
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Unable to end the capture run: ") + e.what(), Log_Level::error);
        }
    }
    save_user_options(true);
    // The frame is not destroyed before the program ends: its destructor's write is made here.
    save_advanced_config(this);
}

void UI__Orvantel_Capture::cancel_exposure_before_exit()
{
    // The capture dialog's close (a close signal ends it first) has already ended the capture
    // thread, and the exposure with it: nothing is exposing, so the shutdown runs in full and
    // the run ends as Stop ends it (files closed, capture log written).
    if (!engine_thread && !capture_thread_abandoned) {
        log_line("[MAIN] The capture thread has ended, no exposure is left to cancel, exiting", Log_Level::info);
        shutdown_main_frame(false);
        return;
    }
    bool cancelled = false;
    try {
        if (camera) {
            camera->abort_exposure();
            cancelled = camera->cancel_exposure(1) != 0;
        }
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Exposure cancel failed: ") + e.what(), Log_Level::error);
    }
    if (cancelled) {
        log_line("[MAIN] Exposure cancelled, exiting", Log_Level::info);
    } else {
        if (engine_mode != Orvantel::Ids::engine_dslr || bulb_mode)
            Orvantel::message_box("The application was unable to cancel the exposure.\n\nThis function might not be "
                                  "supported by your camera.\n\nThe application will now force terminate without "
                                  "fully cleaning up. The camera should be disconnected and reconnected before "
                                  "reusing.",
                                  "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        else
            Orvantel::message_box("Only DSLR bulb exposures can be cancelled.\n\nThe application will now force "
                                  "terminate without fully cleaning up. The camera should be power-cycled, "
                                  "disconnected and reconnected before reusing.",
                                  "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        force_terminate = true;
    }
    shutdown_main_frame(false);
}

void UI__Orvantel_Capture::save_user_options(bool store_geometry)
{
    // A frame closed before the toolkit gave it its size (a close at once after the start on
    // a loaded machine) reports a few pixels: the stored geometry is kept then, or the next
    // start would open a window of that size.
    constexpr int least_usable_extent = 100;
    // Maximised, the size kept is the one it had before (and takes again when un-maximised).
    const wxSize size = IsMaximized() && normal_size.GetWidth() > 0 ? normal_size : GetSize();
    if (store_geometry && size.GetWidth() >= least_usable_extent && size.GetHeight() >= least_usable_extent) {
        settings.General.start_size_x = size.GetWidth();
        settings.General.start_size_y = size.GetHeight();
        settings.General.start_maximised = IsMaximized();
    }
    settings.Saturation_Markers.colour_red = capture_state.saturation_colour_r;
    settings.Saturation_Markers.colour_green = capture_state.saturation_colour_g;
    settings.Saturation_Markers.colour_blue = capture_state.saturation_colour_b;
    settings.Reticle.colour_red = capture_state.reticle_colour_r;
    settings.Reticle.colour_green = capture_state.reticle_colour_g;
    settings.Reticle.colour_blue = capture_state.reticle_colour_b;
    // The snapshot object name survives the restart; a snapshot that had not ended leaves
    // the user's own file naming in the settings, not the snapshot's.
    if (snapshot_state) {
        settings.Filename_Parameters.snapshot_prefix = snapshot_state->object_name;
        if (snapshot_state->running) {
            std::lock_guard names(settings.file_names_lock);
            settings.Filename_Parameters.prefix = snapshot_state->prefix;
            settings.Filename_Parameters.extension = snapshot_state->extension;
            settings.Filename_Parameters.index = snapshot_state->file_index;
        }
    }

    std::string failures;
    errno = 0;
    try {
        Orvantel::write_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
    } catch (const std::exception& e) {
        failures = Orvantel::settings_error_tail(e.what(), errno);
    }
    // First exit: the files that were not there yet get their defaults, so the next start
    // reads them instead of reporting them missing. An existing file is never overwritten here.
    try {
        if (fits_metadata_file_absent)
            Orvantel::write_fits_metadata(settings.fits_metadata);
        if (!file_exists(Orvantel::config_path("win32_darkmode", true).utf8_string()))
            Orvantel::write_darkmode_option(true);
    } catch (const std::exception& e) {
        if (failures.empty())
            failures = Orvantel::settings_error_tail(e.what(), errno);
    }
    if (!failures.empty())
        Orvantel::message_box("The application has been unable to save your user options.\n\n" + failures,
                              "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
}

void UI__Orvantel_Capture::free_camera_objects()
{
    // Only what no running thread uses: a thread given up keeps its objects.
    if (engine_thread && engine_thread->joinable() && !engine_thread->finished())
        give_up_capture_thread();
    // The histogram's thread reads the engine's frames.
    if (histogram_panel)
        histogram_panel->stop_engine();
    if (!capture_thread_abandoned)
        delete capture_state.motion_settings;
    capture_state.motion_settings = nullptr;
    engine_thread.reset();
    delete capture_engine;
    capture_engine = nullptr;
    delete camera;
    camera = nullptr;
}

void UI__Orvantel_Capture::shutdown_main_frame(bool restart)
{
    log_line("[MAIN] Starting shutdown procedure", Log_Level::info);
    closing = true;
    // The capture dialog uses the engine and driver freed below.
    close_capture_dialog(false);

    for (auto* timer : {&exposure_timer, &monitor_timer, &cooler_timer})
        if (*timer)
            (*timer)->cancel();
    exposure_timer.reset();
    cooler_timer.reset();
    monitor_timer.reset();

    // A restart keeps the window as it stands: the settings say so, as at any exit, and the
    // program that starts next is told where the window was.
    save_user_options(true);
    if (restart) {
        Orvantel::Window_Placement placement;
        const wxPoint at = GetPosition();
        const wxSize size = IsMaximized() && normal_size.GetWidth() > 0 ? normal_size : GetSize();
        placement.x = at.x;
        placement.y = at.y;
        placement.width = size.GetWidth();
        placement.height = size.GetHeight();
        placement.maximised = IsMaximized();
        restart_placement = Orvantel::placement_text(placement);
    }

    if (camera_connected && camera) {
        // An exposure that could not be cancelled may still end, or the thread stop with the
        // loop: it is waited for under the kill monitor like any other, so that a run it was
        // saving ends as Stop ends it; only a thread that does not stop is left behind.
        if (force_terminate)
            log_line("[MAIN] Force terminating, (memory may leak)", Log_Level::info);
        log_line("[MAIN] Deallocating memory and stopping threads", Log_Level::info);
        bool stopped = false;
        try {
            camera->end_camera_loop(1);
            log_line("[MAIN] Stopping preview engine", Log_Level::info);
            if (capture_engine) {
                capture_engine->stop_preview();
                log_line("[MAIN] Stopped preview engine", Log_Level::info);
            }
            log_line("[MAIN] Closing main thread, waiting for lock", Log_Level::info);
            capture_state.stream_active = false;
            stopped = stop_worker_threads();
            log_line("[MAIN] Main thread, got lock, continuing to deallocate memory", Log_Level::info);
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Unable to terminate loops or threads: ") + e.what(), Log_Level::error);
        }
        if (stopped) {
            free_camera_objects();
            log_line("[MAIN] video handler is dead", Log_Level::info);
        } else {
            // A thread that may still run keeps its engine, driver and records.
            capture_thread_abandoned = true;
        }
    } else if (capture_thread_abandoned && !engine_thread && !camera && !capture_engine) {
        log_line("[MAIN] The capture thread was given up, its camera objects are kept until the program ends",
                 Log_Level::info);
        free_camera_objects();   // only the frame's own records: the thread's objects are not the frame's
    } else {
        log_line("[MAIN] Closing after initialisation error (memory may leak)", Log_Level::info);
        free_camera_objects();   // a thread still running is given up with its objects
    }

    if (restart) {
        // Set only now, with the worker threads ended: nothing else reads the environment.
        if (Orvantel::read_placement(restart_placement))
            ::setenv(Orvantel::restart_placement_variable, restart_placement.c_str(), 1);
        if (auto* app = dynamic_cast<Orvantel::Restart_Request*>(wxApp::GetInstance()))
            app->request_restart();
        wxApp::GetInstance()->ExitMainLoop();
    }
    Destroy();
}
