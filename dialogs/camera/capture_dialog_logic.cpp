#include "dialogs/camera/capture_dialog_logic.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/motion_settings.h"
#include "equipment/filter_wheel_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace Orvantel {

namespace {

constexpr const char* forbidden_characters = "<>:\"/\\|?*";
constexpr const char* dont_show_again = "Don't show again";
// Message switches: General.roi_msg and General.save_msg.
constexpr size_t roi_hint_flag = 4;
constexpr size_t root_folder_flag = 5;

std::string g_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string unit(int value, const char* one, const char* many) { return value == 1 ? one : many; }

// A "Don't show again" notice as the program's own box asks it (OK, or OK and Cancel).
Message_Request notice(const std::string& title, const std::string& text, bool with_cancel)
{
    Message_Request request;
    request.title = title;
    request.text = text;
    request.check_label = dont_show_again;
    request.style = (with_cancel ? wxOK | wxCANCEL : wxOK) | wxCENTRE;
    return request;
}

int decimal_value(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : int(value);
}

// The reason a text cannot stand in a capture file name, or empty. The prefix and a filter
// name appended to it pass the same check.
std::string name_problem(const std::string& text)
{
    if (text.find_first_of(forbidden_characters) != std::string::npos)
        return std::string("Invalid characters in the prefix name. The following characters are not allowed:\n\n") +
               forbidden_characters;
    if (text == "." || text == ".." || text.find("..") != std::string::npos)
        return "Invalid prefix name. The prefix cannot contain \"..\".";
    return {};
}

} // namespace

std::string prefix_problem(const std::string& text) { return name_problem(text); }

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

Capture_Dialog_Logic::Capture_Dialog_Logic(Capture_Dialog_Host& h, const Capture_Dialog_Setup& setup)
    : host(h), settings(*setup.settings), state(*setup.state), camera(setup.camera), wheel(setup.wheel),
      calibration(setup.calibration), frame_time_ms(setup.frame_time_ms), engine_mode(setup.engine_mode),
      wheel_present(setup.wheel_present && setup.wheel)
{
    log_line("[CAPTURE] Initialising capture system", 37);
    saved_16bit_mapping = state.sixteen_bit_mapping.load();
    view_state.auto_minimise = settings.auto_minimise;
}

Capture_Dialog_Logic::~Capture_Dialog_Logic()
{
    state.sixteen_bit_mapping = saved_16bit_mapping;
    host.set_run_limits({});
}

// ---- configuration ------------------------------------------------------------------------------

void Capture_Dialog_Logic::initialise()
{
    if (wheel_present) {
        view_state.filter_rows_shown = true;
        fill_filter_list();
    } else {
        view_state.filter_rows_shown = false;
    }
    view_state.dslr_row_shown = dslr() && camera && camera->get_format_code() == 0;
    const int dslr_entry = view_state.dslr_selection;
    state.dslr_save_target = dslr_entry == 0 ? 0 : dslr_entry == 1 ? 1 : 2;
    Motion_Settings* motion = state.motion_settings;
    if (motion && motion->enabled.load()) {
        motion->active = true;
        view_state.motion_row_shown = true;
    } else {
        view_state.motion_row_shown = false;
    }
    if (state.roi_enabled.load() && message_show_flags().show[roi_hint_flag]) {
        const Message_Answer answer =
            ask(notice("Information",
                       "You can nudge the region of interest during capture by pressing the SHIFT key and the cursor "
                       "control keys. This can help to keep the object centred if drift is observed.",
                       false));
        message_show_flags().show[roi_hint_flag] = !answer.checked;
    }
    refresh_free_space();
    log_line("[CAPTURE] Zivizuv system initialised", 37);
}

void Capture_Dialog_Logic::fill_filter_list()
{
    view_state.filters.clear();
    view_state.filter_selection = -1;
    try {
        for (int slot = 0; slot < wheel->slot_count(); ++slot)
            view_state.filters.push_back(wheel->filter_name(slot));
        view_state.filter_selection = wheel->get_position() - 1;
    } catch (const std::exception& e) {
        box(std::string("Filter wheel error: \n\n") + e.what() +
                "\n\nPlease check the connections to the filter wheel and restart the software.",
            "Error", wxOK | wxICON_ERROR | wxCENTRE);
        view_state.filter_rows_shown = false;
    }
}

void Capture_Dialog_Logic::refresh_free_space()
{
    view_state.free_space = host.free_space(settings.Filename_Parameters.path) + " Free";
}

void Capture_Dialog_Logic::setup_save_formats(bool sixteen, const std::string& camera_name)
{
    log_line("[CAPTURE] Setting up save formats", 37);
    settings.Metadata_SER.camera_name = camera_name;
    if (wheel_present) {
        view_state.programs = {"Manual"};
        view_state.program_selection = 0;
    }
    view_state.formats.clear();
    sixteen_bit = sixteen;
    const auto& capture = settings.Capture_Parameters;
    if (sixteen_bit) {
        for (int format = 2; format <= 5; ++format)
            view_state.formats.push_back(save_format_name(format) + " (16-Bit)");
        view_state.format_selection = capture.save_options_16bit;
    } else {
        view_state.formats = {"AVI", "BMP", "SER", "TIFF", "FITS", "PNG"};
        view_state.format_selection = capture.save_options_8bit;
    }
    apply_save_format(view_state.format_selection);
    fill_dslr_output_list();
    log_line("[CAPTURE] Save formats configured", 37);
}

void Capture_Dialog_Logic::load_file_settings()
{
    auto& capture = settings.Capture_Parameters;
    if (dslr() && capture.run_duration_opt == Ids::capture_timelapse)
        capture.run_duration_opt = Ids::capture_frames;
    view_state.mode_selection = capture.run_duration_opt;
    view_state.path = settings.Filename_Parameters.path;
    // The prefix edit starts the numbering again at 1, in the record too: the stored index is
    // taken first and put back after it.
    const int32_t stored_index = settings.Filename_Parameters.index;
    on_prefix_changed(settings.Filename_Parameters.prefix);
    settings.Filename_Parameters.index = stored_index;
    view_state.index = std::to_string(stored_index);
    view_state.timestamp = capture.timestamp_toggle;
    view_state.start_enabled = true;
    view_state.stop_enabled = false;
    view_state.pause_enabled = false;
    show_settings_summary();
}

int Capture_Dialog_Logic::options_id_for(int selection) const
{
    if (sixteen_bit)
        return selection == 0 ? 1005 : selection == 2 ? 1006 : -1;
    return selection == 0 ? 1004 : selection == 2 ? 1005 : selection == 4 ? 1006 : -1;
}

void Capture_Dialog_Logic::apply_save_format(int selection)
{
    auto& capture = settings.Capture_Parameters;
    const int count = int(view_state.formats.size());
    if (selection < 0 || selection >= count) {
        view_state.format_selection = sixteen_bit ? capture.save_options_16bit : capture.save_options_8bit;
        box("Invalid output format (not implemented)", "Error", wxOK | wxICON_ERROR | wxCENTRE);
        return;
    }
    view_state.format_selection = selection;
    view_state.options_id = options_id_for(selection);
    const int fits_choice = settings.Metadata_FITS.file_extension;
    const std::string fits_extension = fits_choice == 1 ? ".fit" : fits_choice == 2 ? ".fts" : ".fits";
    auto& extension = settings.Filename_Parameters.extension;
    if (sixteen_bit) {
        capture.save_options_16bit = selection;
        static const char* extensions[] = {".ser", ".tif", nullptr, ".png"};
        extension = selection == 2 ? fits_extension : extensions[selection];
        // 16-bit SER always carries its samples at the top of the word.
        capture.save_16bit_map = selection == 0 ? 1 : saved_16bit_mapping;
    } else {
        capture.save_options_8bit = selection;
        static const char* extensions[] = {".avi", ".bmp", ".ser", ".tif", nullptr, ".png"};
        extension = selection == 4 ? fits_extension : extensions[selection];
        // AVI and BMP store blue first: the masters follow the writer's channel order.
        const bool blue_first = selection <= 1;
        if (calibration) {
            if (blue_first && calibration->is_rgb_order())
                calibration->swap_red_blue(false);
            else if (!blue_first && !calibration->is_rgb_order())
                calibration->swap_red_blue(true);
        }
    }
    show_settings_summary();
    store_timing();
}

void Capture_Dialog_Logic::store_timing()
{
    Main_Settings copy = settings;
    apply_capture_timing(copy, sixteen_bit, state);
}

void Capture_Dialog_Logic::fill_dslr_output_list()
{
    if (!dslr())
        return;
    settings.Capture_Parameters.dslr_save = view_state.dslr_selection;
    log_line_value("[CAPTURE] Selection is : ", view_state.format_selection, 37);
    const int entry = view_state.format_selection;
    const std::string format =
        entry >= 0 && entry < int(view_state.formats.size()) ? view_state.formats[size_t(entry)] : std::string();
    view_state.dslr_outputs = {"DSLR RAW Only", "DSLR RAW + " + format, format + " Only"};
    view_state.dslr_selection = settings.Capture_Parameters.dslr_save;
    apply_dslr_output(view_state.dslr_selection);
}

void Capture_Dialog_Logic::apply_dslr_output(int selection)
{
    view_state.dslr_selection = selection;
    settings.Capture_Parameters.dslr_save = selection;
    if (selection == 0) {
        view_state.formats_enabled = false;
        view_state.formats_tooltip = "DSLR Output is configured to only save RAW files";
    } else {
        view_state.formats_enabled = true;
        view_state.formats_tooltip.clear();
    }
    show_settings_summary();
    state.dslr_save_target = selection == 0 ? 0 : selection == 1 ? 1 : 2;
}

void Capture_Dialog_Logic::on_prefix_changed(const std::string& text)
{
    view_state.prefix = text;
    if (int(text.size()) <= max_prefix_length) {
        view_state.index = "1";
        settings.Filename_Parameters.index = 1;
        settings.Filename_Parameters.prefix = text;
    } else {
        box("Warning.\n\nThe file prefix cannot be longer than 30 characters", "Warning",
            wxOK | wxICON_WARNING | wxCENTRE);
    }
}

void Capture_Dialog_Logic::on_index_changed(const std::string& text)
{
    view_state.index = text;
    settings.Filename_Parameters.index = decimal_value(text);
}

void Capture_Dialog_Logic::on_folder_changed(const std::string& path)
{
    host.post_to_main(Capture_Messages::save_folder_changed, -1);
    view_state.path = path;
    settings.Filename_Parameters.path = path;
    refresh_free_space();
}

void Capture_Dialog_Logic::on_timestamp_toggled(bool on)
{
    view_state.timestamp = on;
    settings.Capture_Parameters.timestamp_toggle = on;
}

void Capture_Dialog_Logic::on_run_mode_changed(int mode)
{
    auto& capture = settings.Capture_Parameters;
    if (dslr() && mode == Ids::capture_timelapse) {
        box("The timelapse option is not currently supported for DSLR cameras.",
            "Orvantel Zivizuv Warning Message", wxOK | wxICON_WARNING | wxCENTRE);
        view_state.mode_selection = capture.run_duration_opt;
        return;
    }
    view_state.mode_selection = mode;
    capture.run_duration_opt = mode;
    show_settings_summary();
}

void Capture_Dialog_Logic::open_option_dialog(Capture_Option_Dialog which)
{
    auto& capture = settings.Capture_Parameters;
    if (which == Capture_Option_Dialog::run_limits)
        capture.run_duration_opt = view_state.mode_selection;
    const bool shown = host.open_option_dialog(which);
    if (shown && which == Capture_Option_Dialog::file_naming) {
        view_state.timestamp = capture.timestamp_toggle;
        refresh_free_space();
        view_state.path = settings.Filename_Parameters.path;
        view_state.prefix = settings.Filename_Parameters.prefix;
        view_state.index = std::to_string(settings.Filename_Parameters.index);
    }
    if (shown && which == Capture_Option_Dialog::run_limits)
        view_state.mode_selection = capture.run_duration_opt;
    if (shown && which == Capture_Option_Dialog::filter_names && wheel_present) {
        fill_filter_list();
        if (view_state.filter_rows_shown)
            host.post_to_main(Capture_Messages::filter_wheel_changed, -1);
        view_state.filter_rows_shown = true;
    }
    if (shown && which == Capture_Option_Dialog::motion)
        enable_motion_detection(state.motion_settings && state.motion_settings.load()->enabled.load());
    show_settings_summary();
}

void Capture_Dialog_Logic::set_filter_wheel(bool attached, FilterWheel_Engine* w)
{
    wheel = attached ? w : nullptr;
    wheel_present = attached && w;
    view_state.filter_rows_shown = wheel_present;
    if (wheel_present) {
        fill_filter_list();
        view_state.programs.push_back("Manual");
        view_state.program_selection = 0;
    }
    show_settings_summary();
}

int64_t Capture_Dialog_Logic::timelapse_frames() const
{
    const auto& capture = settings.Capture_Parameters;
    return int64_t(capture.run_duration_tlaps_frames) * int64_t(capture.run_duration_tlaps_intervals);
}

double Capture_Dialog_Logic::exposure_ms() const
{
    const int units = camera ? camera->get_exposure_units_per_ms() : 1;
    return double(state.exposure.load()) / double(units > 0 ? units : 1);
}

std::string Capture_Dialog_Logic::save_text() const
{
    const int entry = view_state.format_selection;
    if (entry < 0 || entry >= int(view_state.formats.size()))
        return "Output Error";
    if (sixteen_bit) {
        std::string text = save_format_name(entry + 2) + " 16-Bit";
        if (dslr() && view_state.dslr_selection == 0)
            text = "DSLR RAW 16-Bit";
        else if (dslr() && view_state.dslr_selection == 1)
            text += " + DSLR RAW";
        return text;
    }
    return save_format_name(entry) + " 8-Bit";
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

void Capture_Dialog_Logic::enable_controls(bool on)
{
    view_state.controls_enabled = on;
    view_state.start_enabled = on;
    view_state.pause_enabled = on;
    view_state.stop_enabled = on;
    if (on)
        view_state.options_id = options_id_for(view_state.format_selection);
}

// ---- the run --------------------------------------------------------------------------------------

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
            const int32_t id = camera->map_control_id(Ids::ctl_fast_preview);
            if (id != Cam_Processor::no_control && camera->get_control_current(id) == 1) {
                Message_Request request;
                request.title = "Information";
                request.text = "Fast Preview is currently active and will be automatically disabled.\n\nIf frame data "
                               "were to be saved with Fast Preview active, the image quality would be compromised.";
                ask(request);
                camera->set_control(id, 0, "Fast Preview");
                camera->cancel_exposure(0);
                camera->reapply_exposure();
                host.post_to_main(Capture_Messages::fast_preview_off, 2);
                host.sleep_ms(1000);
                log_line("[CAPTURE] Fast preview has been disabled", 37);
            }
        } catch (const std::exception& e) {
            log_line(std::string("[CAPTURE] Unable to switch Fast Preview off: ") + e.what(), 31);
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
    return true;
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
    if (!filter.empty()) {
        if (const std::string problem = name_problem(filter); !problem.empty()) {
            box("The name of the filter in place, \"" + filter +
                    "\", cannot be added to the file names.\n\n" + problem +
                    "\n\nRename the filter with \"Name Filters\".",
                "Warning", wxOK | wxICON_WARNING | wxCENTRE);
            return;
        }
    }
    if (engine_mode == Ids::engine_atik && view_state.mode_selection == Ids::capture_time && camera) {
        try {
            camera->cancel_exposure(0);
            camera->reapply_exposure();
        } catch (const std::exception& e) {
            log_line(std::string("[CAPTURE] Unable to restart the exposure: ") + e.what(), 31);
        }
    }
    start_timer();
    if (!run_start_checks(decimal_value(view_state.index))) {
        host.stop_timer();
        return;
    }
    is_cancelling = false;
    log_line("[CAPTURE] Zivizuv Started", 32);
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
        if (!filter.empty())
            settings.Filename_Parameters.prefix += "_" + filter;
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
    state.capture_running = true;
    if (view_state.mode_selection == Ids::capture_frames)
        log_line_value("[CAPTURE] Frame count is: ", capture.run_duration_frames, 37);
    is_capturing = true;
    if (view_state.mode_selection == Ids::capture_frames && capture.run_duration_frames == 1) {
        host.stop_timer();
        state.capture_complete = true;
        return;
    }
    host.post_to_main(Capture_Messages::run_state, 1);
    host.post_to_main(Capture_Messages::run_started, 1);
    if (view_state.auto_minimise)
        host.minimise(true);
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

void Capture_Dialog_Logic::on_timer_tick()
{
    // A tick queued before the timer stopped must not touch a run that has ended.
    if (!is_capturing)
        return;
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

void Capture_Dialog_Logic::restore_if_minimised()
{
    if (view_state.auto_minimise)
        host.minimise(false);
}

void Capture_Dialog_Logic::on_capture_complete(int frames)
{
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

void Capture_Dialog_Logic::restore_prefix()
{
    if (prefix_saved) {
        settings.Filename_Parameters.prefix = saved_prefix;
        prefix_saved = false;
    }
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
    host.post_to_main(Capture_Messages::run_state, 0);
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
        host.post_to_main(Capture_Messages::run_state, 2);
        if (view_state.mode_selection == Ids::capture_timelapse) {
            host.stop_timer();
            elapsed = 0;
        }
    } else {
        state.capture_running = true;
        view_state.pause_label = "&Pause";
        view_state.stop_enabled = true;
        is_paused = false;
        host.post_to_main(Capture_Messages::run_state, 1);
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
            log_line(std::string("[CAPTURE] Unable to cancel the exposure: ") + e.what(), 31);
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
    restore_if_minimised();
    box(text, "Critical Error", wxOK | wxICON_ERROR | wxCENTRE);
    end_run_controls();
}

void Capture_Dialog_Logic::on_warning(const std::string& text)
{
    restore_if_minimised();
    box(text, "Warning", wxOK | wxICON_WARNING | wxCENTRE);
}

void Capture_Dialog_Logic::on_capture_ended()
{
    end_run_controls();
    if (dslr() && view_state.dslr_selection == 0)
        view_state.formats_enabled = false;
}

void Capture_Dialog_Logic::on_shortcut_key(int key)
{
    if (key == 'S' && view_state.stop_enabled)
        stop_capture();
    else if (key == 'P' && view_state.pause_enabled)
        toggle_pause();
    else if (key == 'C' && view_state.start_enabled)
        start_capture();
}

void Capture_Dialog_Logic::on_exposure_changed()
{
    if (!state.capture_running.load())
        show_settings_summary();
}

void Capture_Dialog_Logic::move_filter_wheel(int entry)
{
    if (!wheel)
        return;
    log_line_value("[CAPTURE] FW Moving to position: ", entry, 37);
    enable_controls(false);
    view_state.filter_selection = entry;
    clear_table();
    set_cell(1, 1, "MOVING FILTER WHEEL");
    set_cell(2, 1, "TO FILTER POSITION");
    set_cell(3, 1, "---> " + (entry >= 0 && entry < int(view_state.filters.size()) ? view_state.filters[size_t(entry)]
                                                                                   : std::string()));
    try {
        wheel->move_to_position(entry);
        show_settings_summary();
        host.post_to_main(Capture_Messages::filter_wheel_changed, -1);
        log_line_value("[CAPTURE] FW at position: ", entry, 37);
    } catch (const std::exception& e) {
        box(std::string("The system was unable to change the position of your filter wheel. The exact error "
                        "is detailed below.\n\n---> ") +
                e.what() +
                "\n\nPlease check your connection and if necessary restart the software or reboot your "
                "computer.",
            "Error", wxOK | wxICON_ERROR | wxCENTRE);
        show_settings_summary();
        log_line(std::string("[CAPTURE] FW Error: ") + e.what(), 31);
    }
    enable_controls(true);
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
}

void Capture_Dialog_Logic::enable_motion_detection(bool shown)
{
    view_state.motion_row_shown = shown;
    if (state.motion_settings)
        state.motion_settings.load()->active = view_state.motion_selection == 0;
}

void Capture_Dialog_Logic::on_motion_switch(int entry)
{
    view_state.motion_selection = entry;
    if (state.motion_settings)
        state.motion_settings.load()->active = entry == 0;
}

bool Capture_Dialog_Logic::confirm_close()
{
    if (!is_capturing) {
        host.post_to_main(Capture_Messages::dialog_closed, 0);
        return false;
    }
    if (!is_cancelling) {
        box("You are currently collecting data, please stop the capture before continuing.", "Warning",
            wxOK | wxICON_WARNING | wxCENTRE);
        return true;
    }
    const int answer =
        box("Cancellation is in progress, you should wait for the cancellation to complete.\n\nYou can cancel "
            "immediately by click YES but doing so could leave the software in an unstable state.\n\nDo you "
            "want to force cancel?",
            "Warning Message", wxYES_NO | wxICON_QUESTION | wxCENTRE);
    if (answer != wxYES)
        return true;
    if (force_end_allowed)
        host.force_capture_end();
    restore_prefix();
    host.post_to_main(Capture_Messages::dialog_closed, 0);
    return false;
}

bool Capture_Dialog_Logic::request_close()
{
    if (is_capturing)
        return true;
    return confirm_close();
}

int Capture_Dialog_Logic::box(const std::string& text, const std::string& title, long style) const
{
    return message_box(text, title, style, host.message_parent());
}

Message_Answer Capture_Dialog_Logic::ask(Message_Request request) const
{
    request.parent = host.message_parent();
    return show_message(request);
}

} // namespace Orvantel
