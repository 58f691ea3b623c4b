// The capture dialog's files: their naming (prefix, index, folder, time stamp), the save formats
// and bit depth, and the DSLR output.
#include "dialogs/camera/capture_dialog_logic.h"
#include "dialogs/camera/capture_dialog_logic_internal.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/calibration_engine.h"
#include "output/output_engine.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace Orvantel {

using capture_dialog_detail::decimal_value;
using capture_dialog_detail::name_problem;

std::string prefix_problem(const std::string& text) { return name_problem(text); }

void Capture_Dialog_Logic::refresh_free_space()
{
    view_state.free_space = host.free_space(settings.Filename_Parameters.path) + " Free";
}

void Capture_Dialog_Logic::setup_save_formats(bool sixteen, const std::string& camera_name)
{
    log_line("[CAPTURE] Setting up save formats", Log_Level::info);
    settings.Metadata_SER.camera_name = camera_name;
    if (wheel_present) {
        view_state.programs = {"Manual"};
        view_state.program_selection = 0;
    }
    view_state.formats.clear();
    format_codes.clear();
    sixteen_bit = sixteen;
    const auto& capture = settings.Capture_Parameters;
    // The stored choices are places in the whole lists (16-bit: SER, TIFF, FITS, PNG; 8-bit:
    // AVI .. PNG); the list shows only what this stream can save.
    const bool integrating = state.integration_active.load();
    for (int format = sixteen_bit ? 2 : 0; format <= 5; ++format) {
        if (integrating && (format == Ids::output_ser || format == Ids::output_avi))
            continue;   // the writers take no frame-integrated stream
        format_codes.push_back(format);
        view_state.formats.push_back(sixteen_bit ? save_format_name(format) + " (16-Bit)"
                                                 : std::string(format == 0   ? "AVI"
                                                               : format == 1 ? "BMP"
                                                               : format == 2 ? "SER"
                                                               : format == 3 ? "TIFF"
                                                               : format == 4 ? "FITS"
                                                                             : "PNG"));
    }
    const int stored = sixteen_bit ? capture.save_options_16bit + 2 : capture.save_options_8bit;
    const auto entry_of = [&](int code) {
        const auto at = std::find(format_codes.begin(), format_codes.end(), code);
        return at == format_codes.end() ? -1 : int(at - format_codes.begin());
    };
    int selection = entry_of(stored);
    if (selection < 0 && stored >= 0 && stored <= 5) {
        // The stored format cannot save this stream: the same format as the other bit depth
        // was saved in when this stream can take it, else TIFF; and the user is told.
        const int other = sixteen_bit ? capture.save_options_8bit : capture.save_options_16bit + 2;
        selection = entry_of(other) >= 0 ? entry_of(other) : entry_of(Ids::output_tiff);
        const std::string depth = sixteen_bit ? " (16-Bit)" : "";
        box(save_format_name(stored) + depth + " cannot save " +
                (integrating ? std::string("frame integrated streams") : std::string("this stream")) + ": " +
                save_format_name(format_codes[size_t(selection)]) + depth + " is selected instead.",
            "Information", wxOK | wxICON_INFORMATION | wxCENTRE);
    }
    apply_save_format(selection);
    fill_dslr_output_list();
    log_line("[CAPTURE] Save formats configured", Log_Level::info);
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

int Capture_Dialog_Logic::format_code_of(int selection) const
{
    return selection >= 0 && selection < int(format_codes.size()) ? format_codes[size_t(selection)] : -1;
}

int Capture_Dialog_Logic::options_id_for(int selection) const
{
    switch (format_code_of(selection)) {
    case Ids::output_avi: return avi_options_id;
    case Ids::output_ser: return ser_options_id;
    case Ids::output_fits: return fits_options_id;
    default: return -1;
    }
}

void Capture_Dialog_Logic::apply_save_format(int selection)
{
    auto& capture = settings.Capture_Parameters;
    const int code = format_code_of(selection);
    if (code < 0) {
        const int stored = sixteen_bit ? capture.save_options_16bit + 2 : capture.save_options_8bit;
        const auto at = std::find(format_codes.begin(), format_codes.end(), stored);
        view_state.format_selection = at == format_codes.end() ? -1 : int(at - format_codes.begin());
        box("Invalid output format (not implemented)", "Error", wxOK | wxICON_ERROR | wxCENTRE);
        return;
    }
    view_state.format_selection = selection;
    view_state.options_id = options_id_for(selection);
    settings.Filename_Parameters.extension = format_extension(settings, code, std::string());
    if (sixteen_bit) {
        capture.save_options_16bit = code - 2;
        // 16-bit SER always carries its samples at the top of the word.
        capture.save_16bit_map = code == Ids::output_ser ? 1 : saved_16bit_mapping;
    } else {
        capture.save_options_8bit = code;
        // AVI and BMP store blue first: the masters follow the writer's channel order.
        const bool blue_first = code <= Ids::output_bmp;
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
    log_line_value("[CAPTURE] Selection is : ", view_state.format_selection, Log_Level::info);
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

std::string Capture_Dialog_Logic::save_text() const
{
    const int code = format_code_of(view_state.format_selection);
    if (code < 0)
        return "Output Error";
    if (sixteen_bit) {
        std::string text = save_format_name(code) + " 16-Bit";
        if (dslr() && view_state.dslr_selection == 0)
            text = "DSLR RAW 16-Bit";
        else if (dslr() && view_state.dslr_selection == 1)
            text += " + DSLR RAW";
        return text;
    }
    return save_format_name(code) + " 8-Bit";
}

void Capture_Dialog_Logic::restore_prefix()
{
    if (prefix_saved) {
        std::lock_guard names(settings.file_names_lock);
        settings.Filename_Parameters.prefix = saved_prefix;
        settings.filter_keyword = saved_filter_keyword;
        settings.filter_keyword_set = saved_filter_keyword_set;
        prefix_saved = false;
    }
}

} // namespace Orvantel
