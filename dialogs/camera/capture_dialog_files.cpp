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

int Capture_Dialog_Logic::options_id_for(int selection) const
{
    if (sixteen_bit)
        return selection == 0 ? ser_options_id : selection == 2 ? fits_options_id : -1;
    return selection == 0 ? avi_options_id : selection == 2 ? ser_options_id : selection == 4 ? fits_options_id : -1;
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
