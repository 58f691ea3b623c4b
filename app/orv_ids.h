#pragma once
// Program-wide numbers shared by every subsystem: queued event ids, message ids of the
// main frame's notices, timer ids, engine modes and writer codes. Add new names here,
// in the section they belong to, so that every part of the program uses one numbering.
#include <cstdint>

namespace Orvantel::Ids {

// Orv_QZ_Event ids (device clients, panels, dialogs, log router).
inline constexpr int qz_event_first = 55000000;
inline constexpr int qz_event_last = 55000069;
inline constexpr int qz_stacking_stopped = 55000014;
inline constexpr int qz_log_line = 55000020;

// Orv_SendEvent message ids (capture engine and drivers to the main frame).
inline constexpr int msg_first = 1000000;
inline constexpr int msg_last = 1000080;
inline constexpr int msg_critical_error = 1000000;
inline constexpr int msg_frame_time = 1000013;
inline constexpr int msg_frame_done = 1000014;
inline constexpr int msg_capture_key = 1000044;
inline constexpr int msg_roi_chosen = 1000045;

// Orv_TimerEvent ids of the main frame's timers.
inline constexpr int timer_exposure_progress = 17001;
inline constexpr int timer_progress_pulse = 17002;
inline constexpr int timer_cooler_refresh = 17003;
inline constexpr int timer_connection_monitor = 17004;

// Engine modes: select the capture-engine subclass of a driver.
inline constexpr int engine_uvc = 0;           // UVC and The Imaging Source
inline constexpr int engine_zwo = 1;
inline constexpr int engine_qhy = 2;
inline constexpr int engine_atik = 3;
inline constexpr int engine_dslr = 4;
inline constexpr int engine_svbony = 5;
inline constexpr int engine_lumenera = 7;
inline constexpr int engine_placeholder = 8;   // delivers no frames
inline constexpr int engine_touptek = 9;
inline constexpr int engine_player_one = 10;
inline constexpr int engine_simulator = 11;
inline constexpr int engine_framework = 12;    // INDI and INDIGO cameras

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

// A control a camera lacks maps to this id.
inline constexpr int control_not_supported = 99999999;

} // namespace Orvantel::Ids
