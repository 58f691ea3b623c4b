// The sliders of the control rows: camera controls reach the capture thread through a value
// and a pending-change code in Capture_State, software and preview sliders write their field
// directly, and the exposure slider switches between short and long exposures. While a long
// exposure blocks the capture thread, changes go to the driver at once. GUI thread only.
#include "main_frame.h"

#include <algorithm>
#include "app/wx_text.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "camera/cam_processor.h"
#include "mainwindow/control_handlers.h"
#include "mainwindow/exposure_scale.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "mainwindow/window_ids.h"

#include <atomic>
#include <cstdio>

using namespace Orvantel::Window_Ids;

namespace {

// Shown once per run of the program, whichever window is open.
std::atomic<bool> filter_ratio_notice_shown{false};

// The format must consume exactly one double. Text longer than 63 characters is cut, and snprintf
// still ends it with a zero.
std::string printed(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Callers cast a slider position to unsigned, so it has to be zero or more: -1 would print as
// 4294967295.
std::string printed_unsigned(unsigned value)
{
    return std::to_string(value);
}

// Takes a plain window so that a FindWindow result can be passed as it is: null, or a window that
// is not a text entry, is ignored. ChangeValue sends no text event, so no text handler runs as if
// the user had typed.
void set_field(wxWindow* field, const std::string& text)
{
    if (auto* entry = dynamic_cast<wxTextCtrl*>(field))
        entry->ChangeValue(Orvantel::to_wx(text));
}

} // namespace

// Returns the slider's value, which both scroll handlers pass on to set_value_in_long_exposure.
// The result 0 is also given for a missing slider, for the ROI pair and for an id that is not
// handled here, so it does not tell success from failure.
int UI__Orvantel_Capture::apply_slider_value(int slider_id)
{
    auto* slider = dynamic_cast<wxSlider*>(FindWindow(slider_id));
    if (!slider)
        return 0;
    const int s = slider->GetValue();
    if (const auto* row = Orvantel::camera_slider_row(slider_id)) {
        const auto& range = control_range(row->control);
        const std::string text =
            Orvantel::slider_field_text(s, range[0], range[1], row->percent && settings.General.display_units);
        // A row without a field id uses a field the frame holds itself: the bandwidth field for
        // the bandwidth slider, the speed field for any other.
        wxWindow* field = row->field ? FindWindow(row->field)
                        : slider_id == id_usb_bandwidth_slider ? static_cast<wxWindow*>(usb_bandwidth_field)
                                             : static_cast<wxWindow*>(usb_speed_field);
        set_field(field, text);
        // The value goes into its slot before the code below announces it; the other way round,
        // the capture thread could see the code and still read the old value.
        if (auto* slot = Orvantel::control_value_slot(capture_state, row->control))
            slot->exchange(s);
        capture_state.pending_control.exchange(row->control);
        if (slider_id == id_usb_speed_slider)
            frame_rate.quick_refresh();
        return s;
    }
    if (slider_id == id_roi_x_slider || slider_id == id_roi_y_slider) {
        // The sliders and their fields show the zero-based origin plus one, as the arrow-key
        // nudge and the drawn region do.
        set_field(roi_x_field, std::to_string(roi_x_slider->GetValue()));
        set_field(roi_y_field, std::to_string(roi_y_slider->GetValue()));
        // Both axes are stored whichever slider moved, and before the code, so that the pair
        // belongs together. A slider at 101 gives origin 100; the lower bound keeps a slider at 0
        // from giving -1.
        capture_state.roi_x.exchange(std::max(0, roi_x_slider->GetValue() - 1));
        capture_state.roi_y.exchange(std::max(0, roi_y_slider->GetValue() - 1));
        capture_state.pending_control.exchange(Orvantel::Control_Id::roi);
        return 0;
    }
    // The threshold goes to the driver at once instead of through the pending code. It is
    // remembered when there is no camera too, but not when the driver throws: the earlier value is
    // then kept.
    if (slider_id == id_threshold_slider) {
        set_field(threshold_field, std::to_string(s));
        try {
            if (camera)
                driver()->set_control(driver()->map_control_id(Orvantel::Control_Id::bad_pixel_threshold), s, "");
            remembered.bad_pixel_threshold = s;
        } catch (const std::exception& error) {
            Orvantel::message_box(std::string("Warning\n\nUnable to set the bad pixel threshold control: ") + error.what(),
                                  "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        }
        return s;
    }
    return 0;
}

// Sends one control to the driver from the GUI thread. Failures are logged and never leave this
// method, so a refused value does not interrupt the user's drag with a message box.
void UI__Orvantel_Capture::set_value_in_long_exposure(Orvantel::Control_Id control_type, int value)
{
    // Stopped ahead of the early returns, so the monitor is off even when nothing is sent; this
    // method does not start it again.
    if (monitor_timer)
        monitor_timer->stop();
    // The capture thread must not apply the same change again once the exposure ends.
    capture_state.pending_control.exchange(Orvantel::Control_Id::none);
    // The exposure has its own route, through apply_exposure_live and apply_exposure_released,
    // which also cancel the one that is running.
    if (control_type == Orvantel::Control_Id::exposure || !camera)
        return;
    try {
        const int32_t sdk_id = driver()->map_control_id(control_type);
        // The driver has no such control: there is nothing to set, and this is not treated as an
        // error.
        if (sdk_id == Orvantel::Cam_Processor::no_control)
            return;
        driver()->set_control(sdk_id, value, "");
        // With the box ticked, a new gain restarts the exposure. The gain is set first, so the
        // driver already has it when the exposure is applied again.
        if (control_type == Orvantel::Control_Id::gain && gain_restart_box && gain_restart_box->GetValue()) {
            camera->cancel_exposure(0);
            driver()->reapply_exposure();
        }
    } catch (const std::exception& error) {
        log_line(std::string("[EVENTS]  Unable to set camera value during long exposure: ") + error.what(),
                 Log_Level::error);
    } catch (...) {
        log_line("[EVENTS]  Unable to set camera value during long exposure: the camera refused it", Log_Level::error);
    }
}

// A value of -1 means the slider's own position. Returns -1 for a DSLR, 1 when the exposure waits
// for the slider's release, and 0 when it was applied or there is no camera.
int UI__Orvantel_Capture::apply_exposure_live(int64_t value)
{
    if (!camera)
        return 0;
    if (engine_mode == Orvantel::Ids::engine_dslr) {
        if (capture_state.dslr_live_view) {
            // For a DSLR the slider holds an index into the shutter list, not a time. The driver
            // gets the index, while the shared state gets the list's value times 1000: 250 becomes
            // 250000. The cast comes before the multiplication so that it is done in 64 bits.
            const auto index = static_cast<int>(exposure_slider->get_value());
            capture_state.exposure.exchange(int64_t(dslr_exposure_list_value(index)) * 1000);
            driver()->set_control(Orvantel::Dslr_Lists::shutter, index, "");
        } else {
            set_dslr_bulb_mode();
        }
        return -1;
    }
    // The exchange stands last in the condition, so the notice counts as shown only when ratios
    // and a wheel are really in use.
    if (use_exposure_ratios && wheel && !filter_ratio_notice_shown.exchange(true))
        Orvantel::message_box(
            "You are using filter ratios to automatically adjust the exposure. Changing this value will affect all "
            "filter exposures.\n\nTo correctly use filter rations, set the exposure for one filter and then allow the "
            "filter ratios to automatically adjust the exposure based on the rations entered in the filter wheel "
            "configuration window.",
            "Notice", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    if (value == -1)
        value = exposure_slider->get_value();
    // Exposure units per millisecond, at least 1 because it is used as a divisor below. With 1000
    // units, a value of 250000 is 250 ms.
    const int64_t e = std::max<int32_t>(driver()->get_exposure_units_per_ms(), 1);
    const bool granular = driver()->is_exposure_linear();
    // Only the text and the tooltip follow the drag here; nothing is stored or sent until
    // apply_exposure_released runs.
    if (Orvantel::exposure_waits_for_release(value, e, granular)) {
        exposure_field->ChangeValue(Orvantel::to_wx(Orvantel::format_duration(value / e, false)));
        exposure_slider->SetToolTip("Exposure is not applied until the slider is released.");
        return 1;
    }
    // A camera whose exposures are not linear supplies its own number and unit for the field.
    if (!granular) {
        std::string unit;
        const double shown = driver()->exposure_display(exposure_slider->get_value() / e, unit);
        exposure_field->ChangeValue(Orvantel::to_wx(Orvantel::native_exposure_text(shown, unit)));
    } else {
        // Filter ratios are applied from one millisecond upwards; shorter exposures are left as
        // set.
        if (value >= e && wheel && use_exposure_ratios)
            apply_filter_ratio();
        exposure_field->ChangeValue(Orvantel::to_wx(Orvantel::short_exposure_text(value, e)));
    }
    // Long exposure mode is left only if the driver confirms the cancel. The new short exposure is
    // stored below in either case.
    if (long_exposure_mode) {
        log_line("[EVENTS] Cancelling previous exposure", Log_Level::info);
        if (camera->cancel_exposure(0))
            end_long_exposure_mode();
    }
    // Kept as the scale to return to if the user later declines a long exposure.
    selections.exposure_scale = exposure_scale_choice->GetSelection();
    frame_rate.quick_refresh();
    capture_state.exposure.exchange(value);
    capture_state.pending_control.exchange(Orvantel::Control_Id::exposure);
    arm_connection_monitor();
    log_line("[EVENTS] New short exposure is: " +
             (value < e ? std::to_string(value) + " us" : std::to_string(value / e) + " ms"), Log_Level::info);
    return 0;
}

// Ends a drag of the exposure slider: asks if needed, switches the camera to long exposures,
// cancels the running one and announces the new one. A value of -1 means the slider's position.
void UI__Orvantel_Capture::apply_exposure_released(bool update_scale, int64_t value)
{
    if (!camera)
        return;
    if (value == -1)
        value = exposure_slider->get_value();
    const int64_t e = std::max<int32_t>(driver()->get_exposure_units_per_ms(), 1);
    // Works in whole milliseconds and drops the rest: with 1000 units per millisecond, 1500700
    // gives 1500 and is stored below as 1500000.
    const int64_t ms = value / e;
    const auto action = Orvantel::released_exposure_action(ms, driver()->is_exposure_linear(), exposure_confirmed);
    if (action == Orvantel::Released_Exposure::none)
        return;
    if (action == Orvantel::Released_Exposure::ask_first &&
        Orvantel::message_box("Exposure is: " + Orvantel::format_duration(ms, true) +
                                  "\n\nDo you want to apply this exposure?",
                              "Warning", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        // Nothing has been stored yet, so the remembered scale and the shared exposure still hold
        // the earlier choice and the controls can be put back from them.
        exposure_scale_choice->SetSelection(selections.exposure_scale);
        if (update_scale)
            apply_exposure_scale();
        exposure_slider->set_value(capture_state.exposure.load());
        return;
    }
    if (tool_progress) {
        tool_progress->set_text("Exposure Starting, Please Wait...");
        if (tool_progress_sizer)
            tool_progress_sizer->Layout();
    }
    selections.exposure_scale = exposure_scale_choice->GetSelection();
    capture_state.exposure.exchange(ms * e);
    log_line("[EVENTS] Attempting to cancel previous exposure", Log_Level::info);
    // Entered for the first long exposure only. The flag is set after the driver has accepted the
    // mode, so an exception there leaves it false.
    if (!long_exposure_mode) {
        try {
            log_line("[EVENTS] Changing exposure mode", Log_Level::info);
            driver()->set_long_exposure_mode(1);
            long_exposure_mode = true;
            if (auto_exposure_panel_row)
                auto_exposure_panel_row->ShowItems(false);
            if (auto_gain_panel_row)
                auto_gain_panel_row->ShowItems(false);
            reapply_low_noise_mode(true);
            relayout_controls();
        } catch (const std::exception& error) {
            Orvantel::message_box(error.what(), "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        }
    }
    // The gauge starts full, with its maximum equal to the exposure. The length is kept in 32
    // bits, which holds about 24 days of milliseconds.
    auto fill_gauge = [&] {
        if (tool_progress) {
            tool_progress->set_max(static_cast<int32_t>(ms));
            tool_progress->set_value(static_cast<int32_t>(ms));
        }
        long_exposure_length_ms = static_cast<int32_t>(ms);
    };
    if (camera->cancel_exposure(1)) {
        fill_gauge();
        cancel_failed = false;
    } else {
        // The old exposure runs on to its end. The gauge takes the new length at the first failed
        // cancel only; further failures leave it as it is until a cancel succeeds.
        log_line("[EVENTS] Unable to cancel the exposure, continuing until completion", Log_Level::info);
        if (!cancel_failed)
            fill_gauge();
        cancel_failed = true;
    }
    // The capture dialog's own refresh (message 1000063) comes with that dialog.
    capture_state.long_exposure_active.exchange(true);
    // Announced last: the exposure and the long exposure flag are already in place when the
    // capture thread sees the code.
    capture_state.pending_control.exchange(Orvantel::Control_Id::exposure);
    // With a delay set, neither the progress timer nor the connection monitor is started here.
    if (capture_state.exposure_delay_s.load() == 0) {
        if (exposure_timer)
            exposure_timer->start(50, OrvTimer::kind_exposure_progress);
        arm_connection_monitor();
    }
    const bool gain_restart = driver()->has_control(driver()->map_control_id(Orvantel::Control_Id::gain_restart));
    if (gain_restart_row)
        gain_restart_row->ShowItems(gain_restart);
    // The tick must go together with the row: set_value_in_long_exposure reads the box even when
    // it is hidden, and would cancel the exposure at each gain change.
    if (!gain_restart && gain_restart_box)
        gain_restart_box->SetValue(false);
    relayout_controls();
    // Whole seconds only: 1500 ms is logged as 1.
    log_line("[EVENTS] New long exposure is: " + std::to_string(capture_state.exposure.load() / e / 1000) + " seconds",
             Log_Level::info);
}

// The menu item's id is itself the position handed to the wheel.
void UI__Orvantel_Capture::on_filter_position_menu(wxCommandEvent& event)
{
    move_filter_wheel(event.GetId());
}

void UI__Orvantel_Capture::on_slider_released(wxScrollEvent& event)
{
    const int id = event.GetId();
    switch (id) {
    case id_exposure_slider:
        apply_exposure_released(true, -1);
        return;
    case id_scale_slider:
    case id_spare_slider:
        event.Skip();
        return;
    // While dragging, only the field and the remembered setpoint change; the camera gets the
    // target here, whether or not a long exposure is running.
    case id_target_temp_slider:
        set_value_in_long_exposure(Orvantel::Control_Id::cooler_target, target_temp_slider->GetValue());
        return;
    case id_auto_gain_lock_slider:
        apply_auto_limit(Orvantel::Control_Id::auto_gain_limit);
        return;
    default: {
        // Must run before the pending code is read below, because it is what stores that code for
        // the slider just moved.
        const int value = apply_slider_value(id);
        if (long_exposure_mode && engine_mode != Orvantel::Ids::engine_dslr)
            set_value_in_long_exposure(capture_state.pending_control.load(), value);
        return;
    }
    }
}

// Software sliders write their field in the switch and stop at the range test below; those that
// leave the switch without matching it go on to apply_slider_value, and the rest return from their
// case.
void UI__Orvantel_Capture::on_slider_scroll(wxScrollEvent& event)
{
    const int id = event.GetId();
    auto* slider = dynamic_cast<wxSlider*>(event.GetEventObject());
    if (!slider)
        slider = dynamic_cast<wxSlider*>(FindWindow(id));
    // The slider's own value is preferred; the event's position serves only when no slider is
    // found.
    const int p = slider ? slider->GetValue() : event.GetPosition();
    switch (id) {
    case id_exposure_slider:
    case id_scale_slider:
        event.Skip();
        return;
    case id_gain_slider:
        if (long_exposure_mode) {
            event.Skip();   // applied at the release, straight to the camera
            return;
        }
        break;
    case id_software_gamma_slider:
        // The stored value stays in tenths and only the text is divided: 12 is shown as 1.2.
        capture_state.sw_gamma_curve.exchange(p);
        set_field(software_gamma_field, printed("%g", p / 10.0));
        break;
    case id_software_brightness_slider:
        // The raw position is stored, while the field shows the distance from the middle: 255
        // reads as 0 and 0 reads as -255. Contrast works alike.
        capture_state.sw_brightness_row.exchange(p);
        set_field(software_brightness_field, std::to_string(p - 255));
        break;
    case id_software_contrast_slider:
        capture_state.sw_contrast_row.exchange(p);
        set_field(software_contrast_field, std::to_string(p - 255));
        break;
    case id_software_gain_slider:
        capture_state.software_gain.exchange(static_cast<float>(p) / 100.0f);
        set_field(software_gain_field, printed("%g", p / 100.0));
        break;
    case id_transform_coefficient_slider:
        capture_state.asinh_factor.exchange(p / 100.0);
        set_field(transform_coefficient_field, printed("%0.2f", p / 100.0));
        break;
    case id_display_performance_slider:
        apply_display_performance_level();
        return;
    case id_target_temp_slider:
        set_field(target_temp_field, std::to_string(p) + " \u2103");
        remembered.cooler_setpoint = p;
        return;
    case id_asinh_stretch_slider:
        capture_state.asinh_scale.exchange(p);
        set_field(asinh_stretch_field, printed_unsigned(static_cast<unsigned>(p)));
        break;
    case id_asinh_black_slider:
        capture_state.asinh_offset.exchange(p / Orvantel::black_point_scale);
        set_field(asinh_black_field, printed("%0.4f", p / Orvantel::black_point_scale));
        break;
    case id_gamma_strength_slider:
        // Stored at full resolution but shown in whole tens: 57 reads as 5.
        capture_state.stretch_strength.exchange(p);
        set_field(FindWindow(id_gamma_strength_field), printed_unsigned(static_cast<unsigned>(p / 10)));
        break;
    case id_gamma_stretch_slider:
        capture_state.stretch_gamma_x100.exchange(p);
        set_field(FindWindow(id_gamma_stretch_field), printed("%0.3f", p / 100.0));
        break;
    case id_auto_gain_lock_slider:
        set_field(auto_gain_lock_field, printed_unsigned(static_cast<unsigned>(p)));
        event.Skip();
        return;
    case id_equalisation_slider:
        capture_state.equalise_percent.exchange(p);
        set_field(equalisation_field, printed_unsigned(static_cast<unsigned>(p)) + " %");
        break;
    default:
        break;
    }
    // Relies on the numeric order of the window ids: an id added inside either range is taken as a
    // software slider and never reaches the camera through this handler.
    const bool own_handling = (id >= id_software_gamma_slider && id <= id_transform_coefficient_slider) ||
                              (id >= id_asinh_stretch_slider && id <= id_gamma_stretch_slider) ||
                              id == id_equalisation_slider;
    if (own_handling) {
        // The preview shows the last frame again with the new setting during a long exposure.
        if (long_exposure_mode)
            capture_state.display_changed.exchange(true);
        return;
    }
    const int value = apply_slider_value(id);
    if (long_exposure_mode && engine_mode != Orvantel::Ids::engine_dslr)
        set_value_in_long_exposure(capture_state.pending_control.load(), value);
}

void UI__Orvantel_Capture::on_display_scale_slider(wxScrollEvent&)
{
    if (preview_pane)
        preview_pane->Layout();
    // No picture at 0 %: the slider's start is the smallest zoom, 1 %.
    const int d = std::max(1, scale_slider->GetValue());
    // Written back only when it was raised from 0, so that the slider agrees with the zoom in use.
    if (d != scale_slider->GetValue())
        scale_slider->SetValue(d);
    scale_field->ChangeValue(std::to_string(d) + " %");
    capture_state.preview_zoom.exchange(d / 100.0);
    // A zoom set by hand matches no entry of the list, so its selection is cleared.
    scale_choice->SetSelection(wxNOT_FOUND);
    update_display_scale(false);
}

// The result is not needed: if the exposure has to wait, the release handler applies it.
void UI__Orvantel_Capture::on_exposure_slider(wxScrollEvent&)
{
    apply_exposure_live(-1);
}
