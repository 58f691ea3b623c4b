#pragma once
// Program-wide numbers shared by every subsystem: queued event ids, message ids of the
// main frame's notices, timer ids, engine modes and writer codes. Add new names here,
// in the section they belong to, so that every part of the program uses one numbering.
#include <cstdint>

namespace Orvantel::Ids {

// Orv_QZ_Event ids (device clients, panels, dialogs, log router).
inline constexpr int qz_event_first = 55000000;
inline constexpr int qz_event_last = 55000069;
inline constexpr int qz_stacking_frame_processed = 55000013; // first frame after a start, clear or removal
inline constexpr int qz_stacking_stopped = 55000014;
inline constexpr int qz_log_line = 55000020;
// Device clients to their panels (the sender's Device_Kind travels in every one).
inline constexpr int qz_server_connected = 55000027;      // text: host + " on " + port
inline constexpr int qz_server_disconnected = 55000028;   // exit code -1 server closed, 0 client closed
inline constexpr int qz_device_added = 55000029;
inline constexpr int qz_device_removed = 55000030;
inline constexpr int qz_device_connection = 55000031;     // integer 1 not connected, 0 connected
// Focuser, filter wheel and mount clients to their panels.
inline constexpr int qz_focuser_temperature = 55000033;   // number: degrees Celsius
inline constexpr int qz_focuser_position = 55000034;      // number, maximum, initial, flag busy
inline constexpr int qz_focuser_limits = 55000035;        // maximum: the focuser's MAX_POSITION
inline constexpr int qz_focuser_backlash_steps = 55000037;
inline constexpr int qz_focuser_backlash = 55000038;      // flag: on
inline constexpr int qz_focuser_aborted = 55000039;
inline constexpr int qz_focuser_reversed = 55000040;      // flag: on
inline constexpr int qz_filter_names = 55000041;          // flag: false defined, true changed
inline constexpr int qz_filter_slot = 55000042;           // number: slot index from 0
inline constexpr int qz_mount_position = 55000043;        // real1 RA, real2 DEC (J2000 degrees), flag busy
inline constexpr int qz_mount_tracking = 55000044;
inline constexpr int qz_mount_pier_side = 55000045;
inline constexpr int qz_mount_track_modes = 55000046;
inline constexpr int qz_mount_track_mode = 55000047;
inline constexpr int qz_mount_park = 55000048;
inline constexpr int qz_mount_slew_rates = 55000049;
inline constexpr int qz_mount_slew_rate = 55000050;
inline constexpr int qz_mount_park_options = 55000051;
inline constexpr int qz_mount_park_option = 55000052;
inline constexpr int qz_mount_site = 55000053;
inline constexpr int qz_mount_position_error = 55000054;
inline constexpr int qz_mount_tracking_error = 55000055;
inline constexpr int qz_mount_pier_error = 55000056;
inline constexpr int qz_mount_park_error = 55000057;
inline constexpr int qz_mount_clock = 55000058;           // text UTC, text3 offset
inline constexpr int qz_connection_setting = 55000061;
inline constexpr int qz_connection_mode = 55000062;
inline constexpr int qz_device_message = 55000063;        // to the main window's INDI log
inline constexpr int qz_connection_refresh = 55000064;    // an open connection-parameters dialog reads again
inline constexpr int qz_camera_switch_defined = 55000065; // client data: a switch-vector copy
inline constexpr int qz_camera_number_defined = 55000066; // client data: a number-vector copy
inline constexpr int qz_camera_number_changed = 55000067;
inline constexpr int qz_camera_switch_changed = 55000068;
inline constexpr int qz_camera_disconnected = 55000069;

// Orv_SendEvent message ids (capture engine and drivers to the main frame).
inline constexpr int msg_first = 1000000;
inline constexpr int msg_last = 1000080;
inline constexpr int msg_critical_error = 1000000;
inline constexpr int msg_frame_time = 1000013;
inline constexpr int msg_frame_done = 1000014;
inline constexpr int msg_capture_key = 1000044;
inline constexpr int msg_roi_chosen = 1000045;
// Capture engine and camera driver notices.
inline constexpr int msg_init_failed = 1000002;          // text: camera initialisation or stream start failed
inline constexpr int msg_stream_warning = 1000003;       // text (and -1 from the frame paths)
inline constexpr int msg_unsupported_format = 1000004;   // last error, posted once
inline constexpr int msg_init_question = 1000005;        // answer comes through the answer queue
inline constexpr int msg_save_error = 1000006;           // text (and -1)
inline constexpr int msg_snapshot_save_error = 1000007;
inline constexpr int msg_solver_image_save_error = 1000008;
inline constexpr int msg_run_ended = 1000010;            // frames saved or dropped count
inline constexpr int msg_frames_saved = 1000011;         // frames saved so far (quiet)
inline constexpr int msg_frame_size_changed = 1000016;   // integer 0 (DSLR)
inline constexpr int msg_engine_error_text = 1000020;    // text (DSLR)
inline constexpr int msg_dropped_saving = 1000024;       // dropped count, to the run handler
inline constexpr int msg_dropped_question = 1000025;     // answer comes through the answer queue
inline constexpr int msg_shutter_state = 1000032;        // Atik
inline constexpr int msg_fast_preview_state = 1000034;   // Atik
inline constexpr int msg_dropped_previewing = 1000036;   // dropped count, to the main handler
inline constexpr int msg_bayer_changed = 1000038;        // effective Bayer index
inline constexpr int msg_roi_key = 1000041;
inline constexpr int msg_thread_ended = 1000043;         // end code
inline constexpr int msg_exposure_started = 1000050;
inline constexpr int msg_exposure_cancelled = 1000051;
inline constexpr int msg_stream_paused = 1000052;
inline constexpr int msg_dslr_still_done = 1000053;
inline constexpr int msg_dslr_progress = 1000055;
inline constexpr int msg_no_new_data = 1000058;          // text (and -1): repeated exposure failures
inline constexpr int msg_one_touch_wb = 1000064;
inline constexpr int msg_one_touch_gain = 1000065;
inline constexpr int msg_one_touch_exposure = 1000066;
inline constexpr int msg_motion_stop = 1000067;          // to the motion dialog
inline constexpr int msg_motion_count = 1000069;         // changed-pixel count in test mode (quiet)
inline constexpr int msg_snapshot_saved = 1000070;
inline constexpr int msg_solver_image_saved = 1000071;
inline constexpr int msg_exposure_failed = 1000076;      // 0 (ZWO engine)
inline constexpr int msg_delay_countdown = 1000077;      // seconds left, 10000 trigger wait, 10002 delay off (quiet)
inline constexpr int msg_exposure_mode = 1000078;        // 1 long exposure, 0 streaming
inline constexpr int msg_frame_refused = 1000079;        // text: why, int: refused in a row (0: frames taken again)
inline constexpr int delay_waiting_for_trigger = 10000;
inline constexpr int delay_switched_off = 10002;

// Orv_TimerEvent ids of the main frame's timers.
inline constexpr int timer_exposure_progress = 17001;
inline constexpr int timer_progress_pulse = 17002;
inline constexpr int timer_cooler_refresh = 17003;
inline constexpr int timer_connection_monitor = 17004;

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

// Colour layouts of Cam_Processor::get_colour_layout.
inline constexpr int layout_raw_bayer = 0;
inline constexpr int layout_rgb = 1;
inline constexpr int layout_mono = 2;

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
