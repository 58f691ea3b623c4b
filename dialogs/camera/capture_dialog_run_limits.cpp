// The capture dialog's run limits: the numbers a run may have, the one-second ticks and the frames counted.
#include "dialogs/camera/capture_dialog_logic.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Orvantel {

std::string run_numbers_problem(int kind, int64_t frames, int64_t groups, int64_t group_frames)
{
    constexpr const char* no_frames = "Number of frames much be greater than zero.";
    const std::string most = std::to_string(max_run_frames);
    if (kind == Ids::capture_frames) {
        if (frames < 1)
            return no_frames;
        if (frames > max_run_frames)
            return "Number of frames cannot be more than " + most + ".";
        return {};
    }
    if (kind != Ids::capture_timelapse)
        return {};
    if (groups < 1)
        return no_frames;
    if (group_frames < 1)
        return "Number of frames saved in each group must be greater than zero.";
    if (groups > max_run_frames || group_frames > max_run_frames || groups * group_frames > max_run_frames)
        return "Too many frames: " + std::to_string(groups) + " groups of " + std::to_string(group_frames) +
               " frames is more than " + most + " frames in all.";
    return {};
}

int64_t Capture_Dialog_Logic::timelapse_frames() const
{
    const auto& capture = settings.Capture_Parameters;
    return int64_t(capture.run_duration_tlaps_frames) * int64_t(capture.run_duration_tlaps_intervals);
}

// The writers move the index as they name files (each frame of FITS, TIFF, PNG and BMP runs,
// each container of SER and AVI runs). Stored as it moves, a program that ends without its
// shutdown (a crash, a power cut) starts again past every name it used.
void Capture_Dialog_Logic::keep_file_index(bool at_once)
{
    if (!at_once && index_stored_in_run)
        return;
    int32_t index = 0;
    {
        std::lock_guard names(settings.file_names_lock);
        index = settings.Filename_Parameters.index;
    }
    index_stored_in_run = true;
    if (index == stored_file_index)
        return;
    stored_file_index = index;
    host.store_file_index(index);
}

void Capture_Dialog_Logic::on_timer_tick()
{
    // A tick queued before the timer stopped must not touch a run that has ended.
    if (!is_capturing)
        return;
    keep_file_index(true);
    ++elapsed;
    const auto& capture = settings.Capture_Parameters;
    switch (view_state.mode_selection) {
    case Ids::capture_frames:
    case Ids::capture_by_hand:
        set_cell(3, 1, format_duration(int64_t(elapsed) * 1000, true));
        break;
    case Ids::capture_time: {
        const int left = minutes_seconds_to_ms(capture.run_duration_min, capture.run_duration_sec) / 1000 - elapsed;
        check_run_limit(left);
        set_cell(3, 1, left < 0 ? std::string("Completing Final Exposure") : format_duration_seconds(left));
        break;
    }
    case Ids::capture_timelapse: {
        const int interval_ms =
            minutes_seconds_to_ms(capture.run_duration_tlaps_min, int(capture.run_duration_tlaps_sec));
        const int left = interval_ms / 1000 - elapsed;
        char group[32];
        if ((group_waiting && left <= 0) || start_now) {
            group_waiting = false;
            start_now = false;
            state.timelapse_pause = false;
            state.suppress_count_notice = false;
            state.capture_running = true;
            if (!capture.run_duration_tlaps_timer_stop)
                elapsed = 0;
            std::snprintf(group, sizeof group, "%lld", static_cast<long long>(groups_completed + 1));
            set_cell(3, 1, std::string("Capturing Group ") + group);
            set_cell(5, 0, "Capturing :");
        } else if (frames_in_group > 0) {
            std::snprintf(group, sizeof group, "%lld", static_cast<long long>(groups_completed + 1));
            set_cell(3, 1, std::string("Capturing Group ") + group);
        } else {
            // A group that took longer than the interval starts the next one at once: never a
            // time below zero.
            set_cell(3, 1, format_duration(std::max<int64_t>(0, int64_t(interval_ms) - int64_t(elapsed) * 1000), true));
        }
        check_run_limit(0);
        break;
    }
    default:
        break;
    }
}

bool Capture_Dialog_Logic::check_run_limit(int seconds_left)
{
    switch (view_state.mode_selection) {
    case Ids::capture_timelapse:
        // The capture thread ends the run at its last frame; the completion notice follows.
        if (frames_total >= timelapse_frames()) {
            ignore_completion = false;
            return true;
        }
        return false;
    case Ids::capture_time:
        if (seconds_left > 0)
            return false;
        if (is_paused) {
            state.capture_running = true;
            state.capture_complete = true;
            toggle_pause();
            box("The countdown timer expired while the capture routine was paused.", "Notice",
                wxOK | wxICON_INFORMATION | wxCENTRE);
        }
        state.capture_complete = true;
        return false;
    default:
        // Frame Limit: the capture thread ends the run at the limit itself (its run limits).
        return false;
    }
}

void Capture_Dialog_Logic::on_frame_saved(int n)
{
    if (!is_capturing)
        return;
    keep_file_index(false);
    frames_saved = n;
    const auto& capture = settings.Capture_Parameters;
    std::string text;
    switch (view_state.mode_selection) {
    case Ids::capture_frames:
        text = std::to_string(capture.run_duration_frames - n);
        break;
    case Ids::capture_timelapse: {
        if (check_run_limit(0))
            return;
        ++frames_total;
        ++frames_in_group;
        text = "Group " + std::to_string(groups_completed + 1) + " ( " + std::to_string(frames_total) +
               " total frames )";
        if (frames_in_group >= capture.run_duration_tlaps_frames) {
            ++groups_completed;
            state.timelapse_pause = true;
            state.suppress_count_notice = true;
            set_cell(5, 0, "Captured  :");
            // With separate files the capture thread closed this group's file: its completion
            // notice is not the end of the run, unless this was the last group.
            const bool last = frames_total >= timelapse_frames();
            ignore_completion = capture.run_duration_tlaps_separate_files && !last;
            frames_in_group = 0;
            group_waiting = true;
            if (capture.run_duration_tlaps_timer_stop)
                elapsed = 0;
        }
        break;
    }
    default:
        text = std::to_string(n);
        break;
    }
    set_cell(5, 1, text);
    view_state.title = text;
    host.post_to_main(Capture_Messages::run_progress, n);
    if (dslr())
        host.post_to_main(Capture_Messages::dslr_take_photo, -1);
}

void Capture_Dialog_Logic::show_run_end(int64_t saved)
{
    // The count the run ended with, whether or not the count notice of its last frame has come
    // (a still-image writer reports it after the run's end): a notice that comes while the box
    // is up is not the run's any more.
    is_capturing = false;
    std::string text;
    switch (view_state.mode_selection) {
    case Ids::capture_frames:
        text = std::to_string(std::max<int64_t>(0, settings.Capture_Parameters.run_duration_frames - saved));
        break;
    case Ids::capture_timelapse:
        text = "Group " + std::to_string(groups_completed + (frames_in_group > 0 ? 1 : 0)) + " ( " +
               std::to_string(saved) + " total frames )";
        break;
    default:
        text = std::to_string(saved);
        break;
    }
    set_cell(5, 1, text);
    view_state.title = text;
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
    host.show_view();
}

} // namespace Orvantel
