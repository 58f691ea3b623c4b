// The Options and Metadata menu items that open the capture and output option dialogs, the
// Snapshot Config button and Frame Lag Control. The dialogs edit the records in memory; the
// settings file follows when the window saves its settings.
#include "main_frame.h"

#include "app/log.h"
#include "camera/cam_processor.h"
#include "camera/motion_settings.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/ui_camera_buffers.h"
#include "dialogs/options/ui_options_avi.h"
#include "dialogs/options/ui_options_file_naming.h"
#include "dialogs/options/ui_options_fits.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "dialogs/options/ui_options_run_limits.h"
#include "dialogs/options/ui_options_ser.h"
#include "dialogs/options/ui_options_timeouts.h"
#include "dialogs/options/ui_snapshot_prefix.h"
#include "mainwindow/window_ids.h"

using namespace Orvantel::Window_Ids;

void UI__Orvantel_Capture::open_option_menu_item(int id)
{
    using Orvantel::run_option_dialog;
    switch (id) {
    case menu_output_format:
        run_option_dialog(new UI__Options_1("File Naming Options", &settings, UI__Options_1::capture_naming));
        update_drive_status(true);
        break;
    case menu_run_duration: run_option_dialog(new UI__Options_2("Run Duration", &settings)); break;
    case menu_connection_timeouts:
        // The move time-out is read by the wheel and focuser panels at each wait they start.
        if (run_option_dialog(new UI__Options_3("Camera Timeout Options", &connection_monitor_settings,
                                                &advanced_config.devices.move_timeout)) != 0) {
            if (monitor_timer)
                monitor_timer->stop();
            monitor_active = connection_monitor_settings.monitor_enabled;
            arm_connection_monitor();
            set_connection_monitor_menu(connection_monitor_settings.monitor_enabled);
        }
        break;
    case menu_fits_metadata: run_option_dialog(new UI_Options_FITS("FITS Metadata", &settings)); break;
    case menu_ser_metadata: run_option_dialog(new UI_Options_SER("Observer Information", &settings)); break;
    case menu_avi_frame_rate: run_option_dialog(new UI__Options_AVI("AVI Options", &settings)); break;
    case menu_motion_detection: {
        // A test run would end a capture run of the user's: it is offered only without one.
        const bool capturing = capture_state.capture_running.load() ||
                               (capture_dialog_open.load() && capture_dialog && !capture_dialog->is_closing() &&
                                capture_dialog->logic().capturing());
        const bool activated = Orvantel::run_motion_detection_dialog(capture_state, camera, capture_engine, capturing);
        if (capture_dialog_open.load() && capture_dialog && !capture_dialog->is_closing())
            capture_dialog->enable_motion_detection(activated);
        break;
    }
    default: break;
    }
}

void UI__Orvantel_Capture::open_snapshot_configuration()
{
    Snapshot_State& snapshot = ensure_snapshot_state();
    Orvantel::run_option_dialog(
        new UI_SnapShot_Prefix(&settings, &snapshot.object_name, &settings.Filename_Parameters.snapshot_index));
}

void UI__Orvantel_Capture::open_frame_lag_control()
{
    Orvantel::run_option_dialog(new UI__V4L2Buffers_Options("Frame Lag Control",
                                                            camera ? engine_mode : Orvantel::Ids::engine_none,
                                                            &capture_state, &buffer_settings, this));
}
