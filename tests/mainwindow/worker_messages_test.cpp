/*
 * Compares the worker message table with a second, handwritten list of ids and handler names. The
 * test walks a range of ids wider than the list and asks worker_message_handler for each, so it
 * catches a wrong route, a lost row and an unexpected extra row alike. A new message therefore
 * needs an entry both in the table and here.
 */
#include "mainwindow/worker_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The routes as the event table must have them, written out independently of the table.
TEST(Worker_Messages, EachIdReachesItsHandlerAndNoOtherIdHasARow)
{
    // Several ids may share a handler, as 1000064 to 1000066 do, but an id must appear once: a map
    // built from a list keeps one entry per key and drops a repeat without a word.
    const std::map<int, std::string> expected = {
        {1000000, "on_stream_error"}, {1000001, "on_stream_error"}, {1000002, "on_critical_message"},
        {1000003, "on_warning_message"}, {1000004, "on_controls_cleared"}, {1000005, "on_capture_card_question"},
        {1000006, "on_save_error"}, {1000007, "on_write_error"}, {1000013, "on_frame_time"},
        {1000014, "on_frame_done"}, {1000015, "on_delay_countdown"}, {1000016, "on_dslr_parameters_processed"},
        {1000017, "on_dslr_exposure_done"}, {1000018, "on_exposure_cancel_request"},
        {1000019, "on_dslr_exposure_value"}, {1000020, "on_live_view_error"}, {1000021, "on_error_box_message"},
        {1000022, "on_battery_warning"}, {1000023, "on_shutter_loop_next"}, {1000032, "on_shutter_state"},
        {1000034, "on_fast_preview_state"}, {1000036, "on_dropped_frames"}, {1000037, "on_exposure_slider_enable"},
        {1000038, "on_bayer_pattern_changed"}, {1000041, "on_roi_position"}, {1000042, "on_capture_dialog_closed"},
        {1000043, "on_capture_thread_ended"}, {1000045, "on_roi_defined"}, {1000048, "on_filter_wheel_moved"},
        {1000049, "on_capture_run_state"}, {1000050, "on_exposure_finished"}, {1000051, "on_exposure_cancelled"},
        {1000052, "on_exposure_reset"}, {1000053, "on_dslr_exposure_mode"}, {1000054, "on_dslr_download_notice"},
        {1000055, "on_battery_level"}, {1000057, "on_capture_progress"}, {1000058, "on_no_new_data"},
        {1000059, "on_reset_control_message"}, {1000060, "on_reset_processing_loop"},
        {1000061, "on_monitor_suspended"}, {1000062, "on_error_message"}, {1000064, "on_auto_value"},
        {1000065, "on_auto_value"}, {1000066, "on_auto_value"}, {1000070, "on_snapshot_done"},
        {1000072, "on_focus_request"}, {1000076, "on_monitor_stop_request"}, {1000077, "on_delay_state"},
        {1000078, "on_usb_speed_message"}, {1000079, "on_frame_refused"}, {1000080, "on_indi_format_changed"},
    };
    // Runs from ten below the lowest listed id to ten above the highest, gaps such as 1000008 to
    // 1000012 included. Ids outside these bounds go unchecked, so widen them when the list grows
    // past them.
    for (int id = 999990; id <= 1000090; ++id) {
        const char* handler = Orvantel::worker_message_handler(id);
        // An id without an entry must give a null handler. For a listed id, EXPECT_STREQ compares
        // the text and not the pointers, and reports a null handler as a mismatch.
        const auto it = expected.find(id);
        if (it == expected.end())
            EXPECT_EQ(handler, nullptr) << id;
        else
            EXPECT_STREQ(handler, it->second.c_str()) << id;
    }
}
