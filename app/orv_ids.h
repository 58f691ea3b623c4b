#pragma once
// Program-wide numbers shared by every subsystem: queued event ids, message ids of the
// main frame's notices, timer ids, engine modes and writer codes. Add new names here,
// in the section they belong to, so that every part of the program uses one numbering.
#include <cstdint>

namespace Orvantel::Ids {

// Orv_QZ_Event ids (device clients, panels, dialogs, log router). An Orv_QZ_Event takes only
// a Qz_Event_Id, so that neither a message id nor a window id can pass for one.
enum Qz_Event_Id : int {
    qz_event_first = 55000000,
    qz_event_last = 55000069,
    // Plate solvers to the dialog that started them (the solver kind travels in int3).
    qz_solve_failed = 55000000,          // text: reason; detail: ASTAP's output for "No solution found"
    qz_solve_progress = 55000001,        // text: a line for the window's log
    qz_solution = 55000002,              // ra/dec in degrees; detail: ASTAP's output (ASCII only)
    qz_validation_failed = 55000004,     // text: reason
    qz_validation_progress = 55000005,   // text: a line for the window's log (web service)
    qz_validation_passed = 55000006,     // text: ASTAP's banner or "Astrometry.Net is Active"
    // A solve-and-correct cycle and its owning window.
    qz_star_field_image_request = 55000007,   // text: the folder to save it in
    qz_restore_save_request = 55000008,
    qz_solved_position = 55000009,            // real1 RA, real2 DEC, degrees
    qz_slew_complete_notice = 55000010,       // the main window passes a mount panel's slew end on
    qz_stacking_frame_processed = 55000013,   // first frame after a start, clear or removal
    qz_stacking_stopped = 55000014,
    // The guider connection to its panel (a code in int3).
    qz_guider_connection = 55000015,   // codes 0 disconnected .. 4 failed
    qz_guider_state = 55000016,        // codes 6 .. 20, or 0 for a plain text
    qz_guider_failure = 55000017,      // codes 14, 17, or 0
    qz_guider_warning = 55000018,      // code 0
    qz_log_line = 55000020,            // string: text; int: Log_Kind; flag: debug copy
    // A mount panel's requests to the main window (no payload but where noted).
    qz_plate_solve_request = 55000021,
    qz_solve_image_request = 55000022,
    qz_meridian_flip_request = 55000023,
    qz_slew_complete = 55000024,   // flag: the slew was stopped before its target
    qz_relayout = 55000025,        // a side panel changed size; no payload
    // Device clients to their panels (the sender's Device_Kind travels in every one).
    qz_server_connected = 55000027,      // text: host + " on " + port
    qz_server_disconnected = 55000028,   // exit code -1 server closed, 0 client closed
    qz_device_added = 55000029,
    qz_device_removed = 55000030,
    qz_device_connection = 55000031,     // integer 1 not connected, 0 connected
    // Focuser, filter wheel and mount clients to their panels.
    qz_focuser_temperature = 55000033,   // number: degrees Celsius
    qz_focuser_position = 55000034,      // number, maximum, initial, flag busy
    qz_focuser_limits = 55000035,        // maximum: the focuser's MAX_POSITION
    qz_focuser_backlash_steps = 55000037,
    qz_focuser_backlash = 55000038,      // flag: on
    qz_focuser_aborted = 55000039,
    qz_focuser_reversed = 55000040,      // flag: on
    qz_filter_names = 55000041,          // flag: false defined, true changed
    qz_filter_slot = 55000042,           // number: slot index from 0
    qz_mount_position = 55000043,        // real1 RA, real2 DEC (J2000 degrees), flag busy
    qz_mount_tracking = 55000044,
    qz_mount_pier_side = 55000045,
    qz_mount_track_modes = 55000046,
    qz_mount_track_mode = 55000047,
    qz_mount_park = 55000048,
    qz_mount_slew_rates = 55000049,
    qz_mount_slew_rate = 55000050,
    qz_mount_park_options = 55000051,
    qz_mount_park_option = 55000052,
    qz_mount_site = 55000053,
    qz_mount_position_error = 55000054,
    qz_mount_tracking_error = 55000055,
    qz_mount_pier_error = 55000056,
    qz_mount_park_error = 55000057,
    qz_mount_clock = 55000058,           // text UTC, text3 offset
    qz_offset_suspended = 55000059,      // the mount's slew offset, while a solve corrects the pointing
    qz_offset_restored = 55000060,       // and after it
    qz_connection_setting = 55000061,
    qz_connection_mode = 55000062,
    qz_device_message = 55000063,        // to the main window's INDI log
    qz_connection_refresh = 55000064,    // an open connection-parameters dialog reads again
    qz_camera_switch_defined = 55000065, // client data: a switch-vector copy
    qz_camera_number_defined = 55000066, // client data: a number-vector copy
    qz_camera_number_changed = 55000067,
    qz_camera_switch_changed = 55000068,
    qz_camera_disconnected = 55000069,
};

// Orv_SendEvent message ids (capture engine, drivers, dialogs and panels to a window; most go
// to the main frame). The Orv_SendEvent family takes only a Message_Id. Where a window other
// than the main frame receives an id, the name says what it means there.
enum Message_Id : int {
    msg_first = 1000000,
    msg_last = 1000080,
    msg_critical_error = 1000000,
    msg_preview_failure = 1000001,       // text: the preview's fatal error
    msg_frame_time = 1000013,
    msg_frame_done = 1000014,
    msg_capture_key = 1000044,
    msg_roi_chosen = 1000045,
    // Capture engine and camera driver notices.
    msg_init_failed = 1000002,          // text: camera initialisation or stream start failed
    msg_stream_warning = 1000003,       // text (and -1 from the frame paths)
    msg_unsupported_format = 1000004,   // last error, posted once
    msg_init_question = 1000005,        // answer comes through the answer queue
    msg_save_error = 1000006,           // text (and -1)
    msg_snapshot_save_error = 1000007,
    msg_solver_image_save_error = 1000008,
    msg_dslr_capture_failed = 1000009,  // to the capture dialog
    msg_run_ended = 1000010,            // frames saved or dropped count
    msg_frames_saved = 1000011,         // frames saved so far (quiet)
    msg_delay_remaining = 1000015,      // the exposure-delay countdown
    msg_frame_size_changed = 1000016,   // integer 0 (DSLR)
    msg_dslr_run_ended = 1000017,       // a DSLR run or calibration run has ended
    msg_dslr_stop = 1000018,            // the running bulb exposure is to be cancelled
    msg_dslr_exposure_value = 1000019,  // the exposure row's value applies to the DSLR again
    msg_engine_error_text = 1000020,    // text (DSLR)
    msg_minor_error = 1000021,          // text, shown in an "Error" box (DSLR)
    msg_battery_warning = 1000022,      // text (DSLR)
    msg_dslr_take_photo = 1000023,      // the shutter fires again
    msg_dropped_saving = 1000024,       // dropped count, to the run handler
    msg_dropped_question = 1000025,     // answer comes through the answer queue
    msg_shutter_state = 1000032,        // Atik
    msg_fast_preview_state = 1000034,   // Atik
    msg_dropped_previewing = 1000036,   // dropped count, to the main handler
    msg_exposure_slider_enable = 1000037,
    msg_bayer_changed = 1000038,        // effective Bayer index
    msg_roi_key = 1000041,
    msg_capture_dialog_closed = 1000042,
    msg_thread_ended = 1000043,         // end code
    msg_histogram_failure = 1000046,    // text, from the histogram engine to its panel
    msg_histogram_save_failure = 1000047,
    msg_filter_wheel_changed = 1000048,
    msg_run_state = 1000049,            // a run_state_* code
    msg_exposure_started = 1000050,
    msg_exposure_cancelled = 1000051,
    msg_stream_paused = 1000052,
    msg_dslr_still_done = 1000053,
    msg_dslr_exposure_over = 1000054,
    msg_dslr_progress = 1000055,
    msg_run_progress = 1000057,         // frames saved
    msg_no_new_data = 1000058,          // text (and -1): repeated exposure failures
    msg_fast_preview_off = 1000059,     // a reset_* code: a choice or a check box to put back
    msg_reinitialise_camera = 1000060,
    msg_save_folder_changed = 1000061,
    msg_error_text = 1000062,
    msg_exposure_changed = 1000063,     // to the capture dialog
    msg_one_touch_wb = 1000064,
    msg_one_touch_gain = 1000065,
    msg_one_touch_exposure = 1000066,
    msg_motion_stop = 1000067,          // to the motion dialog
    msg_motion_count = 1000069,         // changed-pixel count in test mode (quiet)
    msg_snapshot_saved = 1000070,
    msg_solver_image_saved = 1000071,
    msg_run_started = 1000072,          // the main frame takes the keyboard focus
    msg_histogram_active_changed = 1000075,   // as a wxEVT_CHECKBOX, from the histogram panel
    msg_exposure_failed = 1000076,      // 0 (ZWO engine)
    msg_delay_countdown = 1000077,      // seconds left, 10000 trigger wait, 10002 delay off (quiet)
    msg_exposure_mode = 1000078,        // 1 long exposure, 0 streaming
    msg_frame_refused = 1000079,        // text: why, int: refused in a row (0: frames taken again)
    msg_indi_format_changed = 1000080,
    msg_run_stream_lost = 1000081,      // frames saved: the stream ended under a run (to the capture dialog)
};
// msg_run_state's payload.
inline constexpr int run_state_ended = 0;
inline constexpr int run_state_running = 1;   // started or resumed
inline constexpr int run_state_paused = 2;
// msg_fast_preview_off's payload: what the main window puts back.
inline constexpr int reset_debayer_mode = 1;       // the debayer mode choice to its first entry
inline constexpr int reset_fast_preview_box = 2;   // the camera's fast preview was switched off
inline constexpr int delay_waiting_for_trigger = 10000;
inline constexpr int delay_switched_off = 10002;

// Orv_TimerEvent ids of the main frame's timers. OrvTimer::init takes only a Timer_Id; the
// dialogs and panels with a timer of their own name its id beside their window ids.
enum Timer_Id : int {
    timer_none = 0,   // a timer without an owner (a stopwatch)
    timer_exposure_progress = 17001,
    timer_progress_pulse = 17002,
    timer_cooler_refresh = 17003,
    timer_connection_monitor = 17004,
};

// Engine modes: select the capture-engine subclass of a driver. A type of their own, so that
// neither a bare number nor an id of another table passes for one.
enum class Engine_Mode : uint16_t {};
inline constexpr Engine_Mode engine_uvc{0};            // UVC and The Imaging Source
inline constexpr Engine_Mode engine_zwo{1};
inline constexpr Engine_Mode engine_qhy{2};
inline constexpr Engine_Mode engine_atik{3};
inline constexpr Engine_Mode engine_dslr{4};
inline constexpr Engine_Mode engine_svbony{5};
inline constexpr Engine_Mode engine_lumenera{7};
inline constexpr Engine_Mode engine_placeholder{8};    // delivers no frames
inline constexpr Engine_Mode engine_touptek{9};
inline constexpr Engine_Mode engine_player_one{10};
inline constexpr Engine_Mode engine_simulator{11};
inline constexpr Engine_Mode engine_framework{12};     // INDI and INDIGO cameras
inline constexpr Engine_Mode engine_none{0xFFFF};      // the main window with no camera

// Output_Engine writer codes.
inline constexpr int output_avi = 0;
inline constexpr int output_bmp = 1;
inline constexpr int output_ser = 2;
inline constexpr int output_tiff = 3;
inline constexpr int output_fits = 4;
inline constexpr int output_png = 5;

// Bayer pattern index.
inline constexpr int bayer_rggb = 0;
inline constexpr int bayer_bggr = 1;
inline constexpr int bayer_gbrg = 2;
inline constexpr int bayer_grbg = 3;
inline constexpr int bayer_none = -1;

// Debayer codes.
inline constexpr int debayer_nearest = 1024;
inline constexpr int debayer_bilinear = 1025;
inline constexpr int debayer_hq_linear = 1026;
inline constexpr int debayer_ahd = 1027;

// Calibration modes of Capture_State.
inline constexpr int calibration_off = 6;
inline constexpr int calibration_flat = 7;           // 7-9 applied by the engine to the frame
inline constexpr int calibration_dark = 8;
inline constexpr int calibration_dark_flat = 9;
inline constexpr int calibration_preview_flat = 10;  // 10-12 applied by the preview to the display
inline constexpr int calibration_preview_dark = 11;
inline constexpr int calibration_preview_dark_flat = 12;

// Master collection codes of Capture_State::master_build.
inline constexpr int master_idle = 0;
inline constexpr int master_collect = 1;
inline constexpr int master_finish = 3;
inline constexpr int master_abandon = 4;

// Debayer output modes (Capture_State::debayer_output).
inline constexpr int debayer_output_raw = 0;
inline constexpr int debayer_output_raw_display_rgb = 1;
inline constexpr int debayer_output_rgb = 2;

// SER colour ids of saved frames.
inline constexpr int ser_mono = 0;
inline constexpr int ser_rggb = 8;
inline constexpr int ser_grbg = 9;
inline constexpr int ser_gbrg = 10;
inline constexpr int ser_bggr = 11;
inline constexpr int ser_rgb = 100;
inline constexpr int ser_bgr = 101;

// Colour layouts of Cam_Processor::get_colour_layout.
inline constexpr int layout_raw_bayer = 0;
inline constexpr int layout_rgb = 1;
inline constexpr int layout_mono = 2;

// Preview mouse modes (Capture_State::preview_mouse_mode), the entries of the main window's
// "Mouse Mode:" choice in order.
inline constexpr int mouse_roi = 0;
inline constexpr int mouse_reticle = 1;
inline constexpr int mouse_panning = 2;

// Reticle types (Capture_State::reticle_type), as the settings store them.
namespace Reticle {
inline constexpr int crosshair = 0;
inline constexpr int thirds = 1;
inline constexpr int edge_centre = 2;
inline constexpr int perimeter = 3;
inline constexpr int custom = 4;
} // namespace Reticle

// Display stretch codes of Capture_State::stretch_mode: the entries of the main window's
// "Preview Transform:" choice in order, and the frame integrator's logarithmic map.
namespace Stretch {
inline constexpr int clipping = 0;
inline constexpr int linear = 1;
inline constexpr int hyperbolic = 2;
inline constexpr int simple_hyperbolic_1 = 3;
inline constexpr int simple_hyperbolic_2 = 4;
inline constexpr int auto_standard = 5;
inline constexpr int auto_advanced = 6;
inline constexpr int logarithmic = 9;   // no entry of the choice selects it
} // namespace Stretch

// Capture kinds (Capture_State::capture_kind).
inline constexpr int capture_frames = 0;
inline constexpr int capture_time = 1;
inline constexpr int capture_timelapse = 2;
inline constexpr int capture_by_hand = 3;
inline constexpr int capture_snapshot = 4;
inline constexpr int capture_solver_image = 5;

// Engine frame-loop end codes.
inline constexpr int loop_stopped = 0;
inline constexpr int loop_failed = -1;
inline constexpr int loop_external_change = -10;
inline constexpr int loop_server_disconnect = -11;

// Pixel-format codes, each driver family's own numbering.
inline constexpr int zwo_raw8 = 0, zwo_rgb24 = 1, zwo_raw16 = 2, zwo_y800 = 3;
inline constexpr int qhy_8bit = 0, qhy_16bit = 1, qhy_rgb24 = 2;
inline constexpr int toup_raw8 = 0, toup_raw16 = 1, toup_rgb24 = 2, toup_rgb48 = 3, toup_mono8 = 4, toup_mono16 = 5;
inline constexpr int svb_rgb24 = 50000, svb_raw8 = 50001, svb_raw16 = 50002, svb_mono8 = 50003, svb_mono16 = 50004;
inline constexpr int p1_8bit = 0, p1_16bit = 1, p1_rgb24 = 2, p1_mono8 = 3;
inline constexpr int lucam_raw8 = 0, lucam_raw16 = 1;
inline constexpr int atik_mono16 = 0, atik_colour16 = 1;
inline constexpr int sim_mono16 = 0, sim_raw16 = 1, sim_rgb48 = 2;
inline constexpr int dslr_raw = 0, dslr_jpeg = 1;

// The common control ids are Control_Id (app/control_ids.h).

} // namespace Orvantel::Ids
