// The master reset: back to a freshly started window without a camera. Runs on the GUI thread
// before a connection, after a disconnect and after a stream that ended in error.
#include "main_frame.h"

#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/widgets/preview_canvas.h"
#include "camera/cam_processor.h"
#include "camera/motion_settings.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_calibration_frames.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "solving/astrometry_base.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/thread.h>

using namespace Orvantel::Window_Ids;

void UI__Orvantel_Capture::master_reset()
{
    log_line("[RESET] Master reset started", Log_Level::info);
    capture_state.streaming_started = false;
    // An open motion-detection dialog uses the engine, the camera and the settings freed below.
    UI_Options_MotionDetect::engine_gone();
    // So does the calibration frames dialog, modal or not: it lets go of them now, and ends
    // once they are freed (a run of it ended as Stop ends it, with its frames and capture log).
    UI__Calibration_Frames::engine_going();
    // The plate-solve dialogs keep the camera for its figures and exposures: no longer.
    Orvantel_Astrometry::AstrometryBase::camera_gone();
    // The capture dialog uses the engine freed below: it goes first.
    close_capture_dialog(false);
    capture_state.preview_mouse_mode = 0;
    if (preview_canvas)
        preview_canvas->set_input_enabled(false, preview_canvas->is_input_enabled());
    stop_realtime_calibration();
    stop_program_timers();
    stop_stream_and_free();
    // A start still waiting for its first frame has its "Processing Request" box up: it goes
    // with the stream (a disconnect would leave it on the screen with no camera).
    if (busy_box) {
        busy_box->Destroy();
        busy_box = nullptr;
    }
    UI__Calibration_Frames::engine_gone();
    clear_session_variables();
    reset_status_and_controls();
    refresh_stacking_panel();
    capture_state.content_scale = GetContentScaleFactor();
    log_line("[RESET] Master reset complete", Log_Level::info);
}

void UI__Orvantel_Capture::stop_realtime_calibration()
{
    if (capture_state.calibration_mode.load() == 6)
        return;
    realtime_calibration.flat_loaded = realtime_calibration.dark_loaded = false;
    realtime_calibration.flat_active = realtime_calibration.dark_active = false;
    if (wxMenuBar* bar = GetMenuBar()) {
        for (int id : {menu_realtime_flat, menu_realtime_dark}) {
            if (wxMenuItem* item = bar->FindItem(id)) {
                item->Enable(false);
                if (item->IsCheckable())
                    item->Check(false);
            }
        }
    }
    capture_state.calibration_mode = 6;
    capture_state.master_build = 0;
    capture_state.master_frame_target = 0;
    capture_state.calibrating = false;
    if (capture_engine)
        capture_engine->release_calibration_engine();
    update_calibration_status();
}

void UI__Orvantel_Capture::stop_program_timers()
{
    log_line("[MASTER_RESET] Stopping Orv timers", Log_Level::info);
    for (auto* timer : {&monitor_timer, &exposure_timer, &cooler_timer})
        if (*timer)
            (*timer)->stop();
    log_line("[MASTER_RESET] Orv Timers Stopped", Log_Level::info);
}

void UI__Orvantel_Capture::stop_stream_and_free()
{
    // Each of engine and driver is freed when it exists: a failed connection can leave one
    // without the other.
    if (capture_engine || camera || engine_thread) {
        try {
            log_line("[MASTER_RESET] Stopping Worker Threads", Log_Level::info);
            if (camera)
                camera->end_camera_loop(1);
            if (histogram_panel)
                histogram_panel->stop_engine();
            if (capture_engine) {
                log_line("[MAIN] Stopping preview engine", Log_Level::info);
                capture_engine->stop_preview();
                log_line("[MAIN] Stopped preview engine", Log_Level::info);
            }
            log_line("[MAIN] Closing main thread, waiting for lock", Log_Level::info);
            capture_state.stream_active = false;
            const bool stopped = stop_worker_threads();
            log_line("[MAIN] Main thread, got lock, continuing to deallocate memory", Log_Level::info);
            if (histogram_panel)
                histogram_panel->disable_controls();
            engine_thread.reset();
            if (stopped) {
                if (!capture_thread_abandoned)   // a given-up thread may still read them
                    delete capture_state.motion_settings;
                capture_state.motion_settings = nullptr;
                delete capture_engine;
                delete camera;
                // Nothing reads the tables once the engine is gone; the next stream builds them.
                if (lookup_tables_built) {
                    lookup_tables.reset();
                    lookup_tables_built = false;
                }
            } else {
                // The given-up thread keeps its engine, driver and records to the end of the process.
                log_line("[MAIN] The capture thread was given up, its camera objects are kept", Log_Level::error);
            }
            capture_engine = nullptr;
            camera = nullptr;
            camera_connected = false;
            log_line("[MAIN] video handler is dead", Log_Level::info);
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Unable to terminate loops or threads: ") + e.what(), Log_Level::error);
        }
    }
    log_line("[MASTER_RESET] Stopped Worker Threads", Log_Level::info);
}

void UI__Orvantel_Capture::clear_session_variables()
{
    log_line("[MASTER_RESET] Clearing all system variables", Log_Level::info);
    Orvantel::reset_camera_state(capture_state);
    selections = Orvantel::Format_Selections{};
    remembered = Orvantel::Remembered_Camera_State{};
    live_view = Orvantel::Live_View_State{};
    usb_bandwidth_auto_on = usb_speed_auto_on = true;
    exposure_confirmed = cancel_failed = false;
    rediscovering = reconnecting = false;
    large_sensor = false;
    frame_rate.quick_refresh();
    bin_level = 1;
    exposure_minimum = exposure_maximum = exposure_default = Orvantel::unset_value;
    dslr_photo_in_progress = false;
    bulb_mode = false;
    shutter_loop_running = false;
    camera_connected = false;
    streaming = false;
    stream_ready = false;
    stream_failed = false;
    stream_stopped = false;
    engine_ended = false;
    long_exposure_mode = false;
    // No camera, no monitor: the next connection sets it from its dialog.
    monitor_active = false;
    monitor_recovering = false;
    controls_cleared = false;
    first_run = false;
    first_frame_pending = true;
    saving_to_restore = false;
    reenable_on_next_frame = false;
    engine_restarted = false;
    engine_reuse = false;
    loop_reset = false;
    long_exposure_length_ms = 0;
    exposure_progress_ms = 0;
    dropped_frame_count = 0;
    engine_mode = Orvantel::Ids::engine_none;
    frame_rate = Orvantel::Frame_Rate_Meter{};
    frame_rate.quick_refresh();
    connection_monitor.stop();
    connection_monitor.recovered();
    control_support.fill(0);
    for (auto& range : control_ranges)
        range.fill(Orvantel::unset_value);
    log_line("[MASTER_RESET] All system variables cleared", Log_Level::info);
}

void UI__Orvantel_Capture::reset_status_and_controls()
{
    if (wxStatusBar* bar = GetStatusBar()) {
        bar->SetStatusText("CAMERA: Not Connected", 0);
        bar->SetStatusText(wxString::Format("CORES: %d", wxThread::GetCPUCount()), 1);
        bar->SetStatusText("FPS: N/A", 3);
        bar->SetStatusText("DEPTH: N/A", 4);
        bar->SetStatusText("CALIBRATION: NONE", 5);
        bar->SetStatusText("STATUS: Not Streaming", 6);
    }
    update_drive_status(false);
    apply_config_to_ui();
    // The groups that were empty for the camera gone open again for the next one.
    reopen_collapsed_groups();
    update_control_visibility();
    lock_controls_for_capture();
    update_calibration_status();
    if (wxSizer* holder = group_placeholder[preview]; holder && !group_minimised[preview])
        holder->ShowItems(true);
    for (wxCheckBox* box : {flop_box, flip_box})
        if (box)
            box->SetValue(false);
    if (auto_wb_button)
        auto_wb_button->Enable(true);
}
