// The capture dialog's table: the settings summary between runs and the run's own rows.
#include "dialogs/camera/capture_dialog_logic.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "equipment/filter_wheel_engine.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Orvantel {

namespace {

std::string g_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string unit(int value, const char* one, const char* many) { return value == 1 ? one : many; }

} // namespace

double Capture_Dialog_Logic::exposure_ms() const
{
    const int units = camera ? camera->get_exposure_units_per_ms() : 1;
    return double(state.exposure.load()) / double(units > 0 ? units : 1);
}

void Capture_Dialog_Logic::clear_table()
{
    for (auto& row : view_state.table)
        row = {};
}

void Capture_Dialog_Logic::show_settings_summary()
{
    clear_table();
    const auto& capture = settings.Capture_Parameters;
    const int mode = view_state.mode_selection;
    set_cell(4, 0, "Save    :");
    set_cell(4, 1, save_text());
    set_cell(mode == Ids::capture_timelapse ? 0 : 1, 0, "Mode    :");
    set_cell(mode == Ids::capture_timelapse ? 0 : 1, 1, run_limit_name(mode));
    switch (mode) {
    case Ids::capture_frames: {
        set_cell(2, 0, "Zivizuv :");
        set_cell(2, 1, std::to_string(capture.run_duration_frames) + " Frames");
        const double exposure = exposure_ms();
        if (exposure >= 1000.0) {
            set_cell(3, 0, "Run Time:");
            set_cell(3, 1, format_duration(int64_t(capture.run_duration_frames * exposure), true));
        }
        break;
    }
    case Ids::capture_time:
        set_cell(2, 0, "Duration:");
        set_cell(2, 1, std::to_string(capture.run_duration_min) +
                           unit(capture.run_duration_min, " Minute ", " Minutes ") + "and " +
                           std::to_string(capture.run_duration_sec) +
                           unit(capture.run_duration_sec, " Second ", " Seconds "));
        break;
    case Ids::capture_timelapse: {
        set_cell(2, 0, "Zivizuv:");
        set_cell(2, 1, std::to_string(capture.run_duration_tlaps_intervals) + " groups of " +
                           std::to_string(capture.run_duration_tlaps_frames) + " frames");
        // Seconds with at most one decimal and no trailing zeros.
        const double seconds = double(int64_t(capture.run_duration_tlaps_sec * 10.0 + 0.5)) / 10.0;
        set_cell(3, 0, "Every:");
        set_cell(3, 1, std::to_string(capture.run_duration_tlaps_min) +
                           unit(capture.run_duration_tlaps_min, " Minute ", " Minutes ") + "and " + g_text(seconds) +
                           (seconds == 1.0 ? " Second " : " Seconds "));
        break;
    }
    default:
        set_cell(2, 0, "Zivizuv:");
        set_cell(2, 1, "Press Start then Stop");
        break;
    }
    if (wheel_present && wheel && wheel->use_exposure_ratios()) {
        const int position = wheel->get_position();
        if (position >= 1) {
            try {
                const double ratio = wheel->exposure_ratio(position - 1);
                set_cell(5, 0, "Exposure Offset: ");
                set_cell(5, 1, g_text(ratio));
            } catch (const std::exception&) {
            }
        }
    }
}

void Capture_Dialog_Logic::show_run_table()
{
    clear_table();
    const auto& capture = settings.Capture_Parameters;
    const int mode = view_state.mode_selection;
    set_cell(0, 0, "Mode      :");
    set_cell(0, 1, run_limit_name(mode));
    set_cell(4, 0, "Dropped   :");
    set_cell(4, 1, "0");
    switch (mode) {
    case Ids::capture_frames:
        set_cell(1, 0, "Capturing :");
        set_cell(1, 1, std::to_string(capture.run_duration_frames) + " Frames");
        set_cell(3, 0, "Time Taken:");
        set_cell(3, 1, "0s");
        set_cell(5, 0, "Remaining :");
        set_cell(5, 1, std::to_string(capture.run_duration_frames));
        break;
    case Ids::capture_time:
        set_cell(1, 0, "Capturing :");
        set_cell(1, 1, std::to_string(capture.run_duration_min) +
                           unit(capture.run_duration_min, " Minute ", " Minutes ") +
                           std::to_string(capture.run_duration_sec) +
                           unit(capture.run_duration_sec, " Second ", " Seconds "));
        set_cell(3, 0, "Time Left :");
        set_cell(3, 1, std::to_string(capture.run_duration_min) + "m " + std::to_string(capture.run_duration_sec) + "s");
        set_cell(5, 0, "Captured  :");
        set_cell(5, 1, "0");
        break;
    case Ids::capture_timelapse:
        set_cell(1, 0, "Capturing :");
        set_cell(1, 1, std::to_string(capture.run_duration_tlaps_intervals) + " groups of " +
                           std::to_string(capture.run_duration_tlaps_frames) + " frames");
        set_cell(3, 0, "Next      :");
        set_cell(3, 1, std::to_string(capture.run_duration_tlaps_min) + " min and " +
                           g_text(capture.run_duration_tlaps_sec) + " sec" + "s");
        set_cell(5, 0, "Captured  :");
        set_cell(5, 1, "Starting...");
        break;
    default:
        set_cell(3, 0, "Time Taken:");
        set_cell(3, 1, "0s");
        set_cell(5, 0, "Captured :");
        set_cell(5, 1, "0");
        break;
    }
}

} // namespace Orvantel
