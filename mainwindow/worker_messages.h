#pragma once
// The worker-thread messages (wxEVT_TEXT command events, posted with Orv_SendEvent) that the
// main frame's event table routes, each to one handler. One list feeds both the table rows
// and the lookup below, so they cannot drift apart.
#define ORV_WORKER_MESSAGES(X)                                                                      \
    X(1000000, on_stream_error)                                                                     \
    X(1000001, on_stream_error)                                                                     \
    X(1000002, on_critical_message)                                                                 \
    X(1000003, on_warning_message)                                                                  \
    X(1000004, on_controls_cleared)                                                                 \
    X(1000005, on_capture_card_question)                                                            \
    X(1000006, on_save_error)                                                                       \
    X(1000007, on_write_error)                                                                      \
    X(1000013, on_frame_time)                                                                       \
    X(1000014, on_frame_done)                                                                       \
    X(1000015, on_delay_countdown)                                                                  \
    X(1000016, on_dslr_parameters_processed)                                                        \
    X(1000017, on_dslr_exposure_done)                                                               \
    X(1000018, on_exposure_cancel_request)                                                          \
    X(1000019, on_dslr_exposure_value)                                                              \
    X(1000020, on_live_view_error)                                                                  \
    X(1000021, on_error_box_message)                                                                \
    X(1000022, on_battery_warning)                                                                  \
    X(1000023, on_shutter_loop_next)                                                                \
    X(1000032, on_shutter_state)                                                                    \
    X(1000034, on_fast_preview_state)                                                               \
    X(1000036, on_dropped_frames)                                                                   \
    X(1000037, on_exposure_slider_enable)                                                           \
    X(1000038, on_bayer_pattern_changed)                                                            \
    X(1000041, on_roi_position)                                                                     \
    X(1000042, on_capture_dialog_closed)                                                            \
    X(1000043, on_capture_thread_ended)                                                             \
    X(1000045, on_roi_defined)                                                                      \
    X(1000048, on_filter_wheel_moved)                                                               \
    X(1000049, on_capture_run_state)                                                                \
    X(1000050, on_exposure_finished)                                                                \
    X(1000051, on_exposure_cancelled)                                                               \
    X(1000052, on_exposure_reset)                                                                   \
    X(1000053, on_dslr_exposure_mode)                                                               \
    X(1000054, on_dslr_download_notice)                                                             \
    X(1000055, on_battery_level)                                                                    \
    X(1000057, on_capture_progress)                                                                 \
    X(1000058, on_no_new_data)                                                                      \
    X(1000059, on_reset_control_message)                                                            \
    X(1000060, on_reset_processing_loop)                                                            \
    X(1000061, on_monitor_suspended)                                                                \
    X(1000062, on_error_message)                                                                    \
    X(1000064, on_auto_value)                                                                       \
    X(1000065, on_auto_value)                                                                       \
    X(1000066, on_auto_value)                                                                       \
    X(1000070, on_snapshot_done)                                                                    \
    X(1000072, on_focus_request)                                                                    \
    X(1000076, on_monitor_stop_request)                                                             \
    X(1000077, on_delay_state)                                                                      \
    X(1000078, on_usb_speed_message)                                                                \
    X(1000079, on_frame_refused)                                                                    \
    X(1000080, on_indi_format_changed)

namespace Orvantel {

// The handler a worker message id is routed to; null for an id without a row.
const char* worker_message_handler(int id);

} // namespace Orvantel
