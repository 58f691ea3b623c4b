// The capture dialog's run: the start checks, start, pause, stop and end, and the engine's notices.
#include "dialogs/camera/capture_dialog_logic.h"
#include "dialogs/camera/capture_dialog_logic_internal.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "output/output_engine.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Orvantel {

using capture_dialog_detail::decimal_value;
using capture_dialog_detail::name_problem;
using capture_dialog_detail::notice;
using capture_dialog_detail::root_folder_flag;

void Capture_Dialog_Logic::start_timer()
{
    host.start_timer();
}

bool Capture_Dialog_Logic::check_timelapse_interval()
{
    elapsed = 0;
    frames_in_group = 0;
    groups_completed = 0;
    frames_total = 0;
    const auto& capture = settings.Capture_Parameters;
    start_now = capture.run_duration_tlaps_immediate_start;
    group_waiting = true;
    state.timelapse_pause = true;
    state.suppress_count_notice = true;
    if (view_state.mode_selection != Ids::capture_timelapse)
        return true;
    const int64_t interval = minutes_seconds_to_ms(capture.run_duration_tlaps_min, int(capture.run_duration_tlaps_sec));
    const double exposure = exposure_ms();
    double per_frame;
    std::string rate;
    if (exposure > 1000.0) {
        per_frame = exposure;
        rate = " at an exposure of " + format_duration(int64_t(exposure), true);
    } else {
        per_frame = frame_time_ms ? double(*frame_time_ms) : 0.0;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", per_frame > 0 ? 1000.0 / per_frame : 0.0);
        rate = std::string(" at a frame rate of ") + text + " fps ";
    }
    const double needed = per_frame * capture.run_duration_tlaps_frames;
    if (double(interval) < needed && !capture.run_duration_tlaps_timer_stop) {
        box("The amount of time required to save your data exceeds the interval timer.\n\nThe Interval Timer "
            "is set to " +
                format_duration(interval, true) + " and the amount of time required to save " +
                std::to_string(unsigned(capture.run_duration_tlaps_frames)) + rate + " will take " +
                format_duration(int64_t(needed), true) +
                ".\n\nHINT: Set the interval timer to a higher value, reduce the number of frames or pause "
                "the timer while capturing.",
            "Invalid Configuration", wxOK | wxICON_WARNING | wxCENTRE);
        return false;
    }
    return true;
}

bool Capture_Dialog_Logic::run_start_checks(int file_index)
{
    const long error_style = wxOK | wxICON_ERROR | wxCENTRE;
    if (view_state.prefix.empty()) {
        box("Please enter a value in the file prefix field", "Warning", error_style);
        return false;
    }
    if (view_state.index.empty()) {
        box("Please enter a value in the file index field", "Warning", error_style);
        return false;
    }
    if (file_index > max_file_index) {
        box("File index too high, the maximum value is 99000.", "Error", error_style);
        return false;
    }
    if (engine_mode == Ids::engine_atik && camera) {
        try {
            const int32_t id = camera->map_control_id(Control_Id::fast_preview);
            if (id != Cam_Processor::no_control && camera->get_control_current(id) == 1) {
                Message_Request request;
                request.title = "Information";
                request.text = "Fast Preview is currently active and will be automatically disabled.\n\nIf frame data "
                               "were to be saved with Fast Preview active, the image quality would be compromised.";
                ask(request);
                if (host.window_going())
                    return false;
                camera->set_control(id, 0, "Fast Preview");
                camera->cancel_exposure(0);
                camera->reapply_exposure();
                host.post_to_main(Capture_Messages::fast_preview_off, Ids::reset_fast_preview_box);
                host.sleep_ms(1000);
                log_line("[CAPTURE] Fast preview has been disabled", Log_Level::info);
            }
        } catch (const std::exception& e) {
            log_line(std::string("[CAPTURE] Unable to switch Fast Preview off: ") + e.what(), Log_Level::error);
        }
    }
    const int format = state.output_format.load();
    if (format >= Ids::output_png)
        return true;
    if (format == Ids::output_bmp || format == Ids::output_tiff || format == Ids::output_fits) {
        if (settings.Capture_Parameters.save_directory_toggle || !message_show_flags().show[root_folder_flag])
            return true;
        const Message_Answer answer =
            ask(notice("Information",
                       "Your files will be saved into the root of your data directory.\n\nIf this is not your intended "
                       "mode, cancel this message and click on the advanced button (in the capture window) and check "
                       "'Save Image Sets into Separate directories'",
                       true));
        if (answer.button == Message_Answer_Button::cancel)
            return false;
        message_show_flags().show[root_folder_flag] = !answer.checked;
        return true;
    }
    if (dslr()) {
        box("SER and AVI formats are not currently supported for DSLR cameras, please select another output "
            "format.",
            "Warning", wxOK | wxICON_WARNING | wxCENTRE);
        return false;
    }
    if (state.integration_active.load()) {
        box("SER format is not currently supported for frame integrated streams, please select another "
            "output format.",
            "Warning", wxOK | wxICON_WARNING | wxCENTRE);
        return false;
    }
    warn_of_short_write_ring();
    return true;
}

void Capture_Dialog_Logic::warn_of_short_write_ring()
{
    // The frames wait in memory while the disk stalls: with little memory free the user learns
    // before the run how long a stall it rides out. The run starts either way.
    const Video_Engine::Ring_Outlook ring = host.write_ring_outlook();
    if (ring.rated <= 0 || ring.held >= ring.rated)
        return;
    char held[32], rated[32];
    std::snprintf(held, sizeof held, "%.1f", ring.held);
    std::snprintf(rated, sizeof rated, "%g", ring.rated);
    log_line(std::string("[CAPTURE] Memory for ") + held + " s of frames waiting for the disk (" + rated + " s wanted)",
             Log_Level::warning);
    box(std::string("The memory free now holds only ") + held +
            " seconds of frames at the camera's frame rate while they wait for the disk (" + rated +
            " seconds are wanted).\n\nIf the disk stalls for longer than that, frames will be dropped. Closing "
            "other programs frees memory for the run.",
        "Warning", wxOK | wxICON_WARNING | wxCENTRE);
}

void Capture_Dialog_Logic::start_capture()
{
    // The numbers come from the settings file too: a run without a limit it can reach, or one
    // past what the counts hold, never starts.
    {
        const auto& capture = settings.Capture_Parameters;
        if (const std::string problem =
                run_numbers_problem(view_state.mode_selection, capture.run_duration_frames,
                                    capture.run_duration_tlaps_intervals, capture.run_duration_tlaps_frames);
            !problem.empty()) {
            box(problem + "\n\nPlease check the run settings (Setup).", "Warning", wxOK | wxICON_WARNING | wxCENTRE);
            return;
        }
    }
    if (!check_timelapse_interval())
        return;
    if (const std::string problem = name_problem(view_state.prefix); !problem.empty()) {
        box(problem, "Warning", wxOK | wxICON_WARNING | wxCENTRE);
        return;
    }
    // The edit refuses a longer prefix but keeps the typed text in the entry.
    if (int(view_state.prefix.size()) > max_prefix_length) {
        box("Warning.\n\nThe file prefix cannot be longer than 30 characters", "Warning",
            wxOK | wxICON_WARNING | wxCENTRE);
        return;
    }
    std::string filter;
    if (wheel_present && view_state.filter_selection >= 0 &&
        view_state.filter_selection < int(view_state.filters.size()))
        filter = view_state.filters[size_t(view_state.filter_selection)];
    if (engine_mode == Ids::engine_atik && view_state.mode_selection == Ids::capture_time && camera) {
        try {
            camera->cancel_exposure(0);
            camera->reapply_exposure();
        } catch (const std::exception& e) {
            log_line(std::string("[CAPTURE] Unable to restart the exposure: ") + e.what(), Log_Level::error);
        }
    }
    start_timer();
    if (!run_start_checks(decimal_value(view_state.index))) {
        host.stop_timer();
        return;
    }
    is_cancelling = false;
    log_line("[CAPTURE] Zivizuv Started", Log_Level::capture_started);
    host.attach_to_engine();
    enable_controls(false);
    show_run_table();
    view_state.start_enabled = false;
    view_state.pause_enabled = true;
    view_state.stop_enabled = true;

    auto& capture = settings.Capture_Parameters;
    settings.auto_minimise = view_state.auto_minimise;
    settings.Filename_Parameters.path = view_state.path;
    settings.Filename_Parameters.index = decimal_value(view_state.index);
    settings.Filename_Parameters.prefix = view_state.prefix;
    capture.timestamp_toggle = view_state.timestamp;
    if (wheel_present) {
        saved_prefix = view_state.prefix;
        prefix_saved = true;
        // One reading of the wheel names the files (in the form a file name can carry) and
        // fills FITS FILTER (the name whole) for the run.
        std::lock_guard names(settings.file_names_lock);
        if (!filter.empty())
            settings.Filename_Parameters.prefix += "_" + filter_file_name(filter);
        saved_filter_keyword = settings.filter_keyword;
        saved_filter_keyword_set = settings.filter_keyword_set;
        settings.filter_keyword = filter;
        settings.filter_keyword_set = true;
    }
    if (dslr())
        host.post_to_main(Capture_Messages::dslr_take_photo, -1);

    store_timing();
    // The capture thread counts the limits itself; the window only follows its notices.
    Video_Engine::Run_Limits limits;
    if (view_state.mode_selection == Ids::capture_frames)
        limits.frames = capture.run_duration_frames;
    if (view_state.mode_selection == Ids::capture_timelapse) {
        limits.group_frames = capture.run_duration_tlaps_frames;
        limits.groups = capture.run_duration_tlaps_intervals;
        limits.separate_files = capture.run_duration_tlaps_separate_files;
    }
    host.set_run_limits(limits);
    // A finish request left over from a run that had already ended must not end this one.
    state.capture_complete = false;
    state.stop_capture = false;
    state.capture_running = true;
    if (view_state.mode_selection == Ids::capture_frames)
        log_line_value("[CAPTURE] Frame count is: ", capture.run_duration_frames, Log_Level::info);
    is_capturing = true;
    index_stored_in_run = false;
    if (view_state.mode_selection == Ids::capture_frames && capture.run_duration_frames == 1) {
        host.stop_timer();
        state.capture_complete = true;
        return;
    }
    host.post_to_main(Capture_Messages::run_state, Ids::run_state_running);
    host.post_to_main(Capture_Messages::run_started, 1);
    if (view_state.auto_minimise)
        host.minimise(true);
}

void Capture_Dialog_Logic::restore_if_minimised()
{
    if (view_state.auto_minimise)
        host.minimise(false);
}

void Capture_Dialog_Logic::on_capture_complete(int frames)
{
    keep_file_index(true);
    if (ignore_completion) {
        ignore_completion = false;
        return;
    }
    host.stop_timer();
    restore_if_minimised();
    view_state.title = "Zivizuv";
    // The run is over: no finish request may outlive it.
    state.capture_complete = false;
    int64_t saved = frames;
    if (view_state.mode_selection == Ids::capture_timelapse) {
        // The run's total, with the frame that ended a group cut short by Stop (it has no
        // count notice of its own): the notice counts the frames of the file just closed.
        saved = frames_total;
        if (!settings.Capture_Parameters.run_duration_tlaps_separate_files)
            saved = std::max<int64_t>(frames_total, frames);
        else if (frames_in_group > 0)
            saved = frames_total + std::max<int64_t>(0, frames - frames_in_group);
    }
    host.post_to_main(Capture_Messages::run_progress, int(std::min<int64_t>(saved, max_run_frames)));
    if (dslr())
        host.post_to_main(Capture_Messages::dslr_run_ended, -1);
    show_run_end(saved);
    Message_Request request;
    if (saved == 0 && dropped_frames > 0) {
        request.title = "Warning";
        request.text = "Warning\n\nYour camera has dropped 100% of your frames so no data has been saved.\n\nPlease "
                       "check your camera connection and Orvantel Zivizuv settings.";
    } else if (saved == 0) {
        request.title = "Warning";
        request.text = "Warning\n\nNo frames have been captured.";
    } else {
        request.title = "Complete";
        request.text = "All operations have completed normally.\n\n" + std::to_string(saved) + " frames have been saved.";
    }
    ask(request);
    view_state.title = "Zivizuv";
    view_state.index = std::to_string(settings.Filename_Parameters.index);
    is_capturing = false;
    view_state.start_enabled = true;
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
    dropped_frames = 0;
    frames_saved = 0;
    elapsed = 0;
    restore_after_run();
    if (dslr() && view_state.dslr_selection == 0)
        view_state.formats_enabled = false;
}

void Capture_Dialog_Logic::restore_after_run()
{
    enable_controls(true);
    view_state.start_enabled = true;
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
    show_settings_summary();
    elapsed = 0;
    host.stop_timer();
    restore_prefix();
    host.post_to_main(Capture_Messages::run_state, Ids::run_state_ended);
    is_capturing = false;
    is_paused = false;
    view_state.pause_label = "&Pause";
    refresh_free_space();
}

void Capture_Dialog_Logic::toggle_pause()
{
    if (is_capturing && !is_paused) {
        set_cell(5, 1, "PAUSED (" + std::to_string(frames_saved) + " Completed)");
        state.capture_running = false;
        view_state.pause_label = "Unpause";
        view_state.stop_enabled = false;
        is_paused = true;
        host.post_to_main(Capture_Messages::run_state, Ids::run_state_paused);
        if (view_state.mode_selection == Ids::capture_timelapse) {
            host.stop_timer();
            elapsed = 0;
        }
    } else {
        state.capture_running = true;
        view_state.pause_label = "&Pause";
        view_state.stop_enabled = true;
        is_paused = false;
        host.post_to_main(Capture_Messages::run_state, Ids::run_state_running);
        if (view_state.mode_selection == Ids::capture_timelapse)
            start_timer();
        if (dslr())
            host.post_to_main(Capture_Messages::dslr_take_photo, -1);
    }
    refresh_free_space();
}

void Capture_Dialog_Logic::stop_capture()
{
    host.stop_timer();
    ignore_completion = false;
    state.capture_complete = true;
    // Ends the run also when no frame is coming (the exposure delay holds the camera).
    state.stop_capture = true;
    view_state.pause_enabled = false;
    view_state.start_enabled = false;
    view_state.stop_enabled = false;
    clear_table();
    set_cell(1, 1, "Cancelling, please wait");
    if (dslr()) {
        host.post_to_main(Capture_Messages::dslr_stop, -1);
    } else if (camera) {
        try {
            const bool aborted = camera->cancel_exposure(0) != 0;
            if (!aborted && exposure_ms() >= 2000.0) {
                force_end_allowed = true;
                set_cell(1, 1, "Cancelling, please wait");
                set_cell(2, 1, "Camera rejected exposure");
                set_cell(3, 1, "cancellation request");
                set_cell(4, 1, "Wait for completion...");
            }
            camera->reapply_exposure();
        } catch (const std::exception& e) {
            log_line(std::string("[CAPTURE] Unable to cancel the exposure: ") + e.what(), Log_Level::error);
        }
    }
    is_cancelling = true;
    // Between time-lapse groups no frame comes that could end the run.
    if (view_state.mode_selection == Ids::capture_timelapse && !state.capture_running.load()) {
        state.capture_complete = false;
        host.post_to_self(Ids::msg_run_ended, 0);
    }
}

void Capture_Dialog_Logic::end_run_controls()
{
    host.stop_timer();
    // The capture thread ended the run itself: a finish request raised meanwhile must not
    // end the next run at its first frame.
    state.capture_complete = false;
    show_settings_summary();
    enable_controls(true);
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
    view_state.start_enabled = true;
    is_capturing = false;
    is_paused = false;
    view_state.pause_label = "&Pause";
    view_state.title = "Zivizuv";
    restore_prefix();
}

void Capture_Dialog_Logic::on_dropped_count(int dropped)
{
    if (!is_capturing)
        return;
    if (dropped == unset_value) {
        set_cell(4, 1, "Error");
        return;
    }
    set_cell(4, 1, std::to_string(dropped));
    dropped_frames = dropped;
}

void Capture_Dialog_Logic::on_drop_question(int frames)
{
    const int answer = box("Warning\n\nYour camera is dropping a large number of consecutive frames..\n\n" +
                               std::to_string(frames) + " frames saved with " +
                               std::to_string(dropped_frames) +
                               " dropped.\n\nDo you want to keep trying to collect data?",
                           "Warning Message", wxYES_NO | wxICON_QUESTION | wxCENTRE);
    host.answer_capture_thread(answer == wxYES ? 1 : 0);
}

void Capture_Dialog_Logic::on_critical_error(const std::string& text)
{
    keep_file_index(true);
    restore_if_minimised();
    box(text, "Critical Error", wxOK | wxICON_ERROR | wxCENTRE);
    end_run_controls();
}

void Capture_Dialog_Logic::on_warning(const std::string& text)
{
    restore_if_minimised();
    box(text, "Warning", wxOK | wxICON_WARNING | wxCENTRE);
}

void Capture_Dialog_Logic::on_stream_lost(int saved)
{
    if (!is_capturing)
        return;
    keep_file_index(true);
    host.stop_timer();
    restore_if_minimised();
    lost_stream = true;
    is_paused = false;
    view_state.pause_label = "&Pause";
    const int64_t count = view_state.mode_selection == Ids::capture_timelapse ? frames_total : int64_t(saved);
    set_cell(1, 0, "Stopped   :");
    set_cell(1, 1, "Stream ended");
    show_run_end(count);
    // No camera to start another run on: Connect Camera comes first.
    view_state.start_enabled = false;
    view_state.title = "Zivizuv - stream ended";
}

void Capture_Dialog_Logic::on_capture_ended()
{
    end_run_controls();
    if (dslr() && view_state.dslr_selection == 0)
        view_state.formats_enabled = false;
}

} // namespace Orvantel
