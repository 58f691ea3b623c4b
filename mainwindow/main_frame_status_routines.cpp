// Small routines that keep controls, status fields and tips in line with the camera and the
// user's choices: display performance, software controls, drive space, the auto limits, the
// mouse-mode tip, the binning reset, the CPU notice and the controls after a lost connection.
// GUI thread.
#include "mainwindow/main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "camera/video_engine.h"
#include "mainwindow/discovery_logic.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <sstream>

using namespace Orvantel::Window_Ids;

// Picks a preview performance level from the camera's resolution, shows a tip once for large
// sensors and moves the slider to that level. While the same camera is being rediscovered it does
// nothing unless forced, which keeps the level the user had set.
void UI__Orvantel_Capture::apply_display_performance(bool force)
{
    if ((rediscovering && !force) || !camera)
        return;
    uint16_t w = 0, h = 0;
    driver()->get_resolution(w, h);
    const Orvantel::Display_Performance p = Orvantel::display_performance_for(w, h);
    // Only ever set here: a smaller resolution later on does not clear it in this method.
    if (p.large_sensor)
        large_sensor = true;
    // A reference into the shared flags, so the assignment after the box changes the stored choice
    // itself. Ticking the box clears the flag and stops the tip for good, while
    // performance_tip_shown merely stops it from repeating.
    auto& tip = Orvantel::message_show_flags().show[6];
    if (p.level >= 1 && !performance_tip_shown.load() && tip) {
        QZ_MessageBox box(this);
        const bool checked = box.show(
            "Orvantel Tip",
            "Performance Tip\n\nYou are connecting to a high megapixel camera.\n\nIf there is observed lag on the preview "
            "screen or the preview screen is updating slowly, try adjusting the display performance slider located in "
            "the Preview Controls group.\n\nThis control does not affect the saved data and a sensible default has "
            "automatically been selected.",
            1);
        tip = !checked;
        performance_tip_shown.store(true);
    }
    std::ostringstream line;
    line << "[MAIN] Camera is " << p.megapixels << " Megapixel - setting display performance value to " << p.level;
    log_line(line.str(), Log_Level::info);
    if (display_performance_slider)
        display_performance_slider->SetValue(p.level);
    // Reads the level back from the slider, so the slider has to be set before this call.
    apply_display_performance_level();
}

// Carries the slider's position to the field beside it and to the preview. Without a slider the
// position counts as 0.
void UI__Orvantel_Capture::apply_display_performance_level()
{
    const int position = display_performance_slider ? display_performance_slider->GetValue() : 0;
    if (display_performance_field)
        display_performance_field->ChangeValue(Orvantel::display_performance_name(position));
    // Positions 0 to 4 are stored as 1 to 5, and anything else as 6: position 3 gives 4, while 5
    // or a negative position gives 6.
    capture_state.preview_downsample.store(position >= 0 && position <= 4 ? position + 1 : 6);
    // Raised after the new value is stored, so a reader that sees the flag finds the value already
    // there.
    capture_state.display_changed.store(true);
}

// Brings the capture state and the widgets in line with the software controls box; a missing box
// counts as off. The slider positions are stored even when the controls are off.
void UI__Orvantel_Capture::set_software_controls_active()
{
    frame_rate.quick_refresh();
    const bool on = software_controls_box && software_controls_box->GetValue();
    log_line(on ? "[MAIN] Software controls active" : "[MAIN] Software controls inactive", Log_Level::info);
    if (software_gamma_slider) capture_state.sw_gamma_curve.store(software_gamma_slider->GetValue());
    if (software_brightness_slider) capture_state.sw_brightness_row.store(software_brightness_slider->GetValue());
    if (software_contrast_slider) capture_state.sw_contrast_row.store(software_contrast_slider->GetValue());
    // Switching off also withdraws the choice to apply the controls to saved data. Box, flag and
    // label change together, giving the same result as update_software_controls_title() with the
    // box cleared.
    if (!on) {
        if (apply_saved_box)
            apply_saved_box->SetValue(false);
        capture_state.sw_controls_in_data.store(false);
        if (software_controls_box)
            software_controls_box->SetLabel("Software Controls (Non Destructive)");
    }
    // Stored after the slider values and the saved-data flag, so that whoever sees the controls
    // active finds the current settings with them.
    capture_state.sw_controls_active.store(on);
    for (wxWindow* w : std::initializer_list<wxWindow*>{apply_saved_box, software_gamma_slider, software_brightness_slider,
                                                        software_contrast_slider, software_gain_slider,
                                                        software_gamma_field, software_brightness_field,
                                                        software_contrast_field, software_gain_field})
        if (w)
            w->Enable(on);
    // For long exposures and DSLRs this also raises the flag that update_display_scale() uses to
    // make the preview thread draw again.
    if (long_exposure_mode.load() || engine_mode == Orvantel::Ids::engine_dslr)
        capture_state.view_scale_changed.store(true);
}

// Besides the title, this sets whether the software controls go into the saved data. The label
// says non destructive exactly when they do not.
void UI__Orvantel_Capture::update_software_controls_title()
{
    const bool saved = apply_saved_box && apply_saved_box->GetValue();
    capture_state.sw_controls_in_data.store(saved);
    if (software_controls_box)
        software_controls_box->SetLabel(saved ? "Software Controls" : "Software Controls (Non Destructive)");
}

namespace {
// Free space of the volume holding path, or of its nearest existing parent (the save folder
// may not exist before the first capture).
bool query_free_space(const std::string& path, uintmax_t& capacity, uintmax_t& available)
{
    // With an error code passed in, the file system calls report a failure through it instead of
    // throwing.
    std::error_code ec;
    std::filesystem::path p(path);
    while (!p.empty() && !std::filesystem::exists(p, ec))
        p = p.parent_path();
    // An empty path, or a relative one of which no part exists, ends up empty here. Both outputs
    // are then left untouched.
    if (p.empty())
        return false;
    const std::filesystem::space_info info = std::filesystem::space(p, ec);
    if (ec)
        return false;
    capacity = info.capacity;
    // This is the space an ordinary process may use, which can be less than the volume's total
    // free space.
    available = info.available;
    return true;
}
} // namespace

// Shows the save volume's free space in the status bar. The log argument governs only the folder
// and summary lines; a low-space message is logged on each call that finds one.
void UI__Orvantel_Capture::update_drive_status(bool log)
{
    const std::string& folder = settings.Filename_Parameters.path;
    uintmax_t capacity = 0, available = 0;
    bool ok = false;
    try {
        // A query set in free_space_query takes precedence over the built-in one. An exception
        // from either counts as a failed query, and drive_status() still supplies the text to
        // show.
        ok = free_space_query ? free_space_query(folder, capacity, available)
                              : query_free_space(folder, capacity, available);
    } catch (const std::exception&) {
        ok = false;
    }
    const Orvantel::Drive_Status s = Orvantel::drive_status(ok, capacity, available);
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(Orvantel::to_wx(s.field), 2);
    if (log) {
        route_log(Orvantel::Log_Kinds::system, " Zivizuv directory is: " + folder, true);
        if (!s.summary.empty())
            route_log(Orvantel::Log_Kinds::system, s.summary, true);
    }
    if (!s.low_space.empty())
        route_log(Orvantel::Log_Kinds::critical, s.low_space, true);
}

// Checks a typed auto gain or auto exposure limit and passes it on only when it is in range.
// Otherwise a message names the range, and neither the slider nor the camera is changed.
void UI__Orvantel_Capture::on_auto_limit_text(wxCommandEvent& event)
{
    auto read = [](qzTextCtrl* field) {
        long v = 0;
        // The value is reset because a failed conversion may leave a partial number in it. An
        // empty field or "12abc" therefore reads as 0 and goes through the same range check as a
        // typed 0.
        if (!field || !field->GetValue().ToLong(&v))
            v = 0;
        return v;
    };
    auto refuse = [this](long minimum, long maximum) {
        Orvantel::message_box("Value out of range for this control.\n\nMinimum = " + std::to_string(minimum) +
                                  " Maximum = " + std::to_string(maximum),
                              "Error", wxOK | wxICON_ERROR, this);
    };
    if (event.GetId() == id_auto_gain_lock_field) {
        if (!auto_gain_lock_slider)
            return;
        const long v = read(auto_gain_lock_field);
        if (v >= auto_gain_lock_slider->GetMin() && v <= auto_gain_lock_slider->GetMax()) {
            // apply_auto_limit() takes the gain limit from the slider and not from the field, so
            // the slider must hold the new value first.
            auto_gain_lock_slider->SetValue(int(v));
            apply_auto_limit(Orvantel::Control_Id::auto_gain_limit);
        } else {
            refuse(auto_gain_lock_slider->GetMin(), auto_gain_lock_slider->GetMax());
        }
    } else if (event.GetId() == id_auto_exposure_lock_field) {
        const long v = read(auto_exposure_lock_field);
        // The exposure limit has no slider: its range comes from the two stored bounds, and
        // apply_auto_limit() reads the field again itself.
        if (v >= auto_exposure_limit_min && v <= auto_exposure_limit_max)
            apply_auto_limit(Orvantel::Control_Id::auto_exposure_limit);
        else
            refuse(auto_exposure_limit_min, auto_exposure_limit_max);
    }
}

// Sends one auto limit to the camera, reading it from the gain slider or the exposure field. Other
// control types are ignored, and a missing widget or an unreadable number gives a limit of 0.
void UI__Orvantel_Capture::apply_auto_limit(Orvantel::Control_Id type)
{
    using C = Orvantel::Control_Id;
    if (!camera || (type != C::auto_exposure_limit && type != C::auto_gain_limit))
        return;
    try {
        const C mode = type == C::auto_gain_limit ? C::auto_gain : C::auto_exposure;
        int32_t limit = 0;
        if (type == C::auto_gain_limit) {
            limit = auto_gain_lock_slider ? auto_gain_lock_slider->GetValue() : 0;
        } else {
            long v = 0;
            if (auto_exposure_lock_field && auto_exposure_lock_field->GetValue().ToLong(&v))
                limit = int32_t(v);
        }
        // The automatic mode is switched off while its limit changes and then on again. After a
        // successful call it is therefore on, even if it was off before.
        driver()->set_control(driver()->map_control_id(mode), 0, "");
        driver()->set_control(driver()->map_control_id(type), limit, "");
        driver()->set_control(driver()->map_control_id(mode), 1, "");
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Operation failed:\n\n") + e.what(), "Error", wxOK | wxICON_ERROR, this);
    }
}

void UI__Orvantel_Capture::update_mouse_mode_tip()
{
    if (!mouse_mode_choice)
        return;
    switch (mouse_mode_choice->GetSelection()) {
    case Orvantel::Ids::mouse_roi:
        mouse_mode_choice->SetToolTip("Use the mouse to draw a ROI (Region of Interest) to specify the required ROI");
        break;
    case Orvantel::Ids::mouse_reticle:
        mouse_mode_choice->SetToolTip("Use the mouse to move the custom reticle to any position");
        break;
    case Orvantel::Ids::mouse_panning:
        mouse_mode_choice->SetToolTip("Hold shift and left click the mouse to pan around the image.\n\nOnly functions "
                                      "when using mouse panning mode.");
        break;
    // Also reached when nothing is selected, since the selection is then negative.
    default: mouse_mode_choice->SetToolTip("Value not selected"); break;
    }
}

// Returns the list to its first entry and the level to 1 without touching the camera. The level
// reaches the driver when reset_processing_loop() passes it to set_resolution().
void UI__Orvantel_Capture::reset_binning_choice()
{
    if (binning_choice && binning_choice->GetCount() > 0)
        binning_choice->SetSelection(0);
    bin_level = 1;
}

void UI__Orvantel_Capture::show_cpu_warning()
{
    // Only a processor without any extension beyond SSE2 gets the notice.
    auto& flag = Orvantel::message_show_flags().show[12];
    // The user's flag is tested first, so the processor is not examined once the notice has been
    // turned off.
    if (!flag || !Orvantel::cpu_notice_due(Orvantel::detect_cpu_extensions()))
        return;
    QZ_MessageBox box(this);
    const bool checked =
        box.show("Information",
                 "Orvantel has been unable to detect any advanced CPU instruction set extensions. When available, "
                 "Orvantel can take advantage of SSE3, SSSE3, AVX and AVX2.\n\nOrvantel will only use SSE and SSE2 on "
                 "this CPU, therefore performance might be limited.",
                 1);
    // A ticked box clears the shared flag, as with the performance tip.
    flag = !checked;
}

// Puts the window into its disconnected state and stops the preview. The engine, its thread and
// the camera object are not freed here.
void UI__Orvantel_Capture::disable_after_connection_loss()
{
    // Emptied before the visibility update, so that the update finds no control marked as
    // supported.
    control_support.fill(0);
    update_control_visibility();
    if (histogram_panel)
        histogram_panel->Show(false);
    if (bit_depth_rows)
        bit_depth_rows->ShowItems(false);
    set_stream_items_enabled(false, engine_mode);
    set_calibration_items_enabled(false);
    // No button may reach the camera until it is connected again.
    for (wxButton* button : {capture_data_button, connect_camera_button, fire_shutter_button, shutter_loop_button,
                             live_view_button})
        if (button)
            button->Enable(false);
    close_capture_dialog(false);
    if (capture_engine)
        capture_engine->stop_preview();
}
