#pragma once
// The worker-thread messages (wxEVT_TEXT command events, posted with Orv_SendEvent) that the
// main frame's event table routes, each to one handler. One list feeds both the table rows
// and the lookup below, so they cannot drift apart.
#include "app/orv_ids.h"

#define ORV_WORKER_MESSAGES(X)                                                                      \
    X(Orvantel::Ids::msg_critical_error, on_stream_error)                                           \
    X(Orvantel::Ids::msg_preview_failure, on_stream_error)                                          \
    X(Orvantel::Ids::msg_init_failed, on_critical_message)                                          \
    X(Orvantel::Ids::msg_stream_warning, on_warning_message)                                        \
    X(Orvantel::Ids::msg_unsupported_format, on_controls_cleared)                                   \
    X(Orvantel::Ids::msg_init_question, on_capture_card_question)                                   \
    X(Orvantel::Ids::msg_save_error, on_save_error)                                                 \
    X(Orvantel::Ids::msg_snapshot_save_error, on_write_error)                                       \
    X(Orvantel::Ids::msg_frame_time, on_frame_time)                                                 \
    X(Orvantel::Ids::msg_frame_done, on_frame_done)                                                 \
    X(Orvantel::Ids::msg_delay_remaining, on_delay_countdown)                                       \
    X(Orvantel::Ids::msg_frame_size_changed, on_dslr_parameters_processed)                          \
    X(Orvantel::Ids::msg_dslr_run_ended, on_dslr_exposure_done)                                     \
    X(Orvantel::Ids::msg_dslr_stop, on_exposure_cancel_request)                                     \
    X(Orvantel::Ids::msg_dslr_exposure_value, on_dslr_exposure_value)                               \
    X(Orvantel::Ids::msg_engine_error_text, on_live_view_error)                                     \
    X(Orvantel::Ids::msg_minor_error, on_error_box_message)                                         \
    X(Orvantel::Ids::msg_battery_warning, on_battery_warning)                                       \
    X(Orvantel::Ids::msg_dslr_take_photo, on_shutter_loop_next)                                     \
    X(Orvantel::Ids::msg_shutter_state, on_shutter_state)                                           \
    X(Orvantel::Ids::msg_fast_preview_state, on_fast_preview_state)                                 \
    X(Orvantel::Ids::msg_dropped_previewing, on_dropped_frames)                                     \
    X(Orvantel::Ids::msg_exposure_slider_enable, on_exposure_slider_enable)                         \
    X(Orvantel::Ids::msg_bayer_changed, on_bayer_pattern_changed)                                   \
    X(Orvantel::Ids::msg_roi_key, on_roi_position)                                                  \
    X(Orvantel::Ids::msg_capture_dialog_closed, on_capture_dialog_closed)                           \
    X(Orvantel::Ids::msg_thread_ended, on_capture_thread_ended)                                     \
    X(Orvantel::Ids::msg_roi_chosen, on_roi_defined)                                                \
    X(Orvantel::Ids::msg_filter_wheel_changed, on_filter_wheel_moved)                               \
    X(Orvantel::Ids::msg_run_state, on_capture_run_state)                                           \
    X(Orvantel::Ids::msg_exposure_started, on_exposure_finished)                                    \
    X(Orvantel::Ids::msg_exposure_cancelled, on_exposure_cancelled)                                 \
    X(Orvantel::Ids::msg_stream_paused, on_exposure_reset)                                          \
    X(Orvantel::Ids::msg_dslr_still_done, on_dslr_exposure_mode)                                    \
    X(Orvantel::Ids::msg_dslr_exposure_over, on_dslr_download_notice)                               \
    X(Orvantel::Ids::msg_dslr_progress, on_battery_level)                                           \
    X(Orvantel::Ids::msg_run_progress, on_capture_progress)                                         \
    X(Orvantel::Ids::msg_no_new_data, on_no_new_data)                                               \
    X(Orvantel::Ids::msg_fast_preview_off, on_reset_control_message)                                \
    X(Orvantel::Ids::msg_reinitialise_camera, on_reset_processing_loop)                             \
    X(Orvantel::Ids::msg_save_folder_changed, on_monitor_suspended)                                 \
    X(Orvantel::Ids::msg_error_text, on_error_message)                                              \
    X(Orvantel::Ids::msg_one_touch_wb, on_auto_value)                                               \
    X(Orvantel::Ids::msg_one_touch_gain, on_auto_value)                                             \
    X(Orvantel::Ids::msg_one_touch_exposure, on_auto_value)                                         \
    X(Orvantel::Ids::msg_snapshot_saved, on_snapshot_done)                                          \
    X(Orvantel::Ids::msg_run_started, on_focus_request)                                             \
    X(Orvantel::Ids::msg_exposure_failed, on_monitor_stop_request)                                  \
    X(Orvantel::Ids::msg_delay_countdown, on_delay_state)                                           \
    X(Orvantel::Ids::msg_exposure_mode, on_usb_speed_message)                                       \
    X(Orvantel::Ids::msg_frame_refused, on_frame_refused)                                           \
    X(Orvantel::Ids::msg_indi_format_changed, on_indi_format_changed)

namespace Orvantel {

// The handler a worker message id is routed to; null for an id without a row.
const char* worker_message_handler(int id);

} // namespace Orvantel
