// The check boxes of the camera and preview groups and the Enter key in the value fields
// beside the sliders. A typed value moves its slider and then goes through the slider's own
// handling, as if the user had moved it. GUI thread only.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "camera/cam_processor.h"
#include "mainwindow/control_handlers.h"
#include "mainwindow/exposure_entry.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/widgets/qz_controls.h"
#include "mainwindow/window_ids.h"

using namespace Orvantel::Window_Ids;

namespace {

void error_box(wxWindow* parent, const std::string& text, const std::string& title = "Error")
{
    Orvantel::message_box(text, title, wxOK | wxICON_ERROR | wxCENTRE, parent);
}

// Prefers the field's present content, and falls back on the string in the event when the sender
// is not a text field.
std::string field_text(const wxCommandEvent& event)
{
    if (auto* field = dynamic_cast<wxTextCtrl*>(event.GetEventObject()))
        return field->GetValue().utf8_string();
    return event.GetString().utf8_string();
}

} // namespace

// Runs the slider's own handler for the position it has now. wxSlider::SetValue sends no event, so
// callers move the slider first and then call this. ProcessEvent works at once, so the handler has
// finished when this returns.
void UI__Orvantel_Capture::send_slider_event(int slider_id)
{
    auto* slider = dynamic_cast<wxSlider*>(FindWindow(slider_id));
    if (!slider)
        return;
    // A release is what applies a value while a long exposure blocks the capture thread.
    wxScrollEvent event(long_exposure_mode ? wxEVT_SCROLL_THUMBRELEASE : wxEVT_SCROLL_CHANGED, slider_id,
                        slider->GetValue(), wxHORIZONTAL);
    // Set by hand because the event is built here and not by the control; a handler that asks for
    // the sender then finds the slider.
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
}

void UI__Orvantel_Capture::on_greyscale_check(wxCommandEvent&)
{
    // A true result means the change is called off. The box has already flipped by the time this
    // runs, so it is set back from capture_state, which still holds the transform in force.
    if (confirm_calibration_invalidation()) {
        greyscale_box->SetValue(capture_state.greyscale.load());
        return;
    }
    apply_greyscale_transform();
}

void UI__Orvantel_Capture::on_software_controls_check(wxCommandEvent&)
{
    set_software_controls_active();
}

void UI__Orvantel_Capture::on_apply_to_saved_check(wxCommandEvent&)
{
    update_software_controls_title();
}

// Automatic shows the pattern the driver reports, or entry 0 without a camera; manual starts again
// from pattern 0. The capture side learns of either through the two flags at the end.
void UI__Orvantel_Capture::on_bayer_auto_check(wxCommandEvent&)
{
    warn_realtime_calibration(this);
    const bool automatic = bayer_auto_box->GetValue();
    try {
        if (automatic) {
            const int32_t pattern = camera ? driver()->get_bayer_pattern() : 0;
            bayer_pattern_choice->SetSelection(pattern);
        } else {
            capture_state.bayer_pattern.exchange(0);
            bayer_pattern_choice->SetSelection(0);
        }
        // The mode is stored before the pending flag, so whoever sees the flag also finds the new
        // mode. If the driver throws while reading the pattern, both are skipped and the capture
        // state stays as it was.
        capture_state.bayer_auto.exchange(automatic);
        capture_state.bayer_change_pending.exchange(true);
    } catch (const std::exception& error) {
        error_box(this, std::string("Unable to determine the correct bayer pattern:\n\n") + error.what());
    }
}

void UI__Orvantel_Capture::on_camera_option_check(wxCommandEvent& event)
{
    // Paints the box in its new state before the driver call, which may hold up the GUI thread.
    Update();
    const int id = event.GetId();
    const char* parameter = id == id_fast_preview_box    ? "FAST_PREVIEW"
                            : id == id_shutter_state_box ? "SHUTTER_STATE"
                                                         : "";
    try {
        // The driver has its own numbering, so the common id is translated for each call. Without
        // a camera nothing is sent, but the fields below still change.
        auto send = [&](Orvantel::Control_Id common_id, int value) {
            if (camera)
                driver()->set_control(driver()->map_control_id(common_id), value, "");
        };
        if (id == id_fast_preview_box) {
            send(Orvantel::Control_Id::fast_preview, fast_preview_box->GetValue() ? 1 : 0);
            // ChangeValue raises no text event, so the placeholder is not taken for input. The
            // exposure is then cancelled so that the new setting need not wait for a long frame to
            // end.
            fast_preview_field->ChangeValue("Wait...");
            if (camera)
                camera->cancel_exposure(0);
        } else if (id == id_shutter_state_box) {
            // "AUTO" shutter mode: the camera drives the shutter, nothing to send.
            if (shutter_mode_choice->GetSelection() == 0)
                send(Orvantel::Control_Id::shutter_state, shutter_state_box->GetValue() ? 1 : 0);
            // Reached whether or not a value was sent: with a selection other than 0 the field
            // still shows the wait text and the exposure is still cancelled.
            shutter_state_field->ChangeValue("Wait...");
            if (camera)
                camera->cancel_exposure(0);
        } else if (id == id_bad_pixel_box) {
            send(Orvantel::Control_Id::bad_pixel_on, bad_pixel_box->GetValue() ? 1 : 0);
            // Remembered only after the driver has taken the value; if it throws, the earlier
            // state is kept.
            remembered.bad_pixel_state = bad_pixel_box->GetValue() ? 1 : 0;
        }
    } catch (const std::exception& error) {
        error_box(this, std::string("Unable to set the parameter:\n\n") + parameter + " | " + error.what());
    } catch (...) {
        error_box(this, std::string("Unable to set the parameter:\n\n") + parameter + " | the camera refused it");
    }
}

void UI__Orvantel_Capture::on_flip_check(wxCommandEvent&)
{
    apply_flips();
}

// Gamma has its own conversion from text to slider position, while contrast and brightness share
// one. A value that cannot be converted moves nothing. A valid one goes through the slider's
// handler, or straight into capture_state during a long exposure or with a DSLR.
void UI__Orvantel_Capture::on_software_control_text(wxCommandEvent& event)
{
    const int id = event.GetId();
    const std::string text = field_text(event);
    int slider_id = 0;
    std::optional<int> position;
    if (id == id_software_gamma_field) {
        slider_id = id_software_gamma_slider;
        position = Orvantel::software_gamma_position(text);
    } else {
        slider_id = id == id_software_contrast_field ? id_software_contrast_slider : id_software_brightness_slider;
        position = Orvantel::software_offset_position(text);
    }
    if (!position) {
        error_box(this, "Value out of range");
        return;
    }
    dynamic_cast<wxSlider*>(FindWindow(slider_id))->SetValue(*position);
    // The slider has already been moved, so both paths read the same position.
    if (!long_exposure_mode && engine_mode != Orvantel::Ids::engine_dslr) {
        send_slider_event(slider_id);
        return;
    }
    // The capture thread is blocked in the exposure: the preview redraws the last frame.
    capture_state.sw_gamma_curve.exchange(software_gamma_slider->GetValue());
    capture_state.sw_brightness_row.exchange(software_brightness_slider->GetValue());
    capture_state.sw_contrast_row.exchange(software_contrast_slider->GetValue());
    // Raised last, after all three values are stored, so the redraw it asks for uses the new set.
    capture_state.display_changed.exchange(true);
}

void UI__Orvantel_Capture::on_display_scale_text(wxCommandEvent& event)
{
    if (!camera_connected)
        return;
    // The slider's own limits are passed in, so the typed zoom is held to the same range as a
    // dragged one.
    const auto percent =
        Orvantel::scale_field_percent(field_text(event), scale_slider->GetMin(), scale_slider->GetMax());
    if (!percent) {
        // No picture at 0 %: the field shows the zoom in force again.
        scale_field->ChangeValue(std::to_string(scale_slider->GetValue()) + " %");
        return;
    }
    scale_field->ChangeValue(std::to_string(*percent) + " %");
    scale_slider->SetValue(*percent);
    // The slider works in whole percent and the preview in a factor: 150 becomes 1.5. The zoom is
    // stored before the change flag is raised.
    capture_state.preview_zoom.exchange(*percent / 100.0);
    capture_state.view_scale_changed.exchange(true);
    update_display_scale(false);
}

void UI__Orvantel_Capture::on_cooler_power_text(wxCommandEvent& event)
{
    const auto power = Orvantel::leading_long(field_text(event));
    // Both ends are allowed: 0 and 100 pass, -1 and 101 bring the warning. Text without a leading
    // number is refused in the same way.
    if (!power || *power < 0 || *power > 100) {
        Orvantel::message_box("Invalid value.\n\n Please enter a value between 0 and 100", "Warning",
                              wxOK | wxICON_EXCLAMATION | wxCENTRE, this);
        return;
    }
    try {
        if (camera)
            driver()->set_control(driver()->map_control_id(Orvantel::Control_Id::cooler_power), static_cast<int32_t>(*power), "");
        // Comes after the driver call, so the field shows the power in its tidy form, such as "45
        // %", only if the call did not throw.
        cooler_power_field->ChangeValue(std::to_string(*power) + " %");
    } catch (const std::exception& error) {
        error_box(this,
                  std::string("Unable to set the cooler power, the exact error is detailed below:\n\n.") + error.what());
    }
}

std::optional<int64_t> UI__Orvantel_Capture::parse_exposure_text(const std::string& text)
{
    // The scale between milliseconds and the driver's own exposure units depends on the camera;
    // without one it is 1.
    const int64_t units = camera ? driver()->get_exposure_units_per_ms() : 1;
    return Orvantel::parse_exposure_text(text, units);
}

void UI__Orvantel_Capture::on_exposure_text_enter(wxCommandEvent& event)
{
    // Cameras whose exposure is not linear are left out: their slider stands for an entry in a
    // list, not for a time that can be typed.
    if (!camera || !driver()->is_exposure_linear())
        return;
    try {
        if (const auto units = parse_exposure_text(field_text(event)))
            apply_exposure_text(*units);
        else
            show_exposure_format_help(this);
    } catch (...) {
        // A throw from parsing or from applying the value ends in the same help as text that could
        // not be read.
        show_exposure_format_help(this);
    }
    // Done after success and failure alike: while times are typed, the slider must not set a
    // competing value.
    exposure_slider->Enable(false);
    exposure_slider->SetToolTip("Disable text entry mode to change this control");
}

// Common entry point for the value fields. The field's id leads to its slider, and the typed
// number becomes a position that the slider's handler applies. The asinh fields and the
// equalisation field leave early, because they write their values to capture_state themselves.
void UI__Orvantel_Capture::on_control_text_enter(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == id_bulb_field)
        return;   // DSLR bulb seconds: read when the shutter fires
    // An id of 0 means that the field has no slider; a slider missing from the window ends in the
    // same message.
    const int slider_id = Orvantel::slider_for_text_field(id);
    auto* slider = slider_id ? dynamic_cast<wxSlider*>(FindWindow(slider_id)) : nullptr;
    if (!slider) {
        Orvantel::message_box("Text entry not implemented for specific control.\n\nManually enter the required value.",
                              "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
        return;
    }
    const std::string text = field_text(event);
    if (id == id_asinh_stretch_field || id == id_asinh_black_field) {
        // Stretch and black point take the typed value as it stands; the slider only shows it.
        if (id == id_asinh_stretch_field) {
            // Text without a number counts as 0 instead of being refused.
            const long stretch = Orvantel::leading_long(text).value_or(0);
            slider->SetValue(static_cast<int>(stretch));
            capture_state.asinh_scale.exchange(static_cast<int32_t>(stretch));
        } else {
            // The offset keeps the typed fraction, while the slider can show only the nearest
            // whole position that the conversion gives.
            const double black = Orvantel::leading_double(text).value_or(0.0);
            slider->SetValue(Orvantel::black_point_position(black));
            capture_state.asinh_offset.exchange(black);
        }
        // No new frame arrives for a while during a long exposure, so the last one has to be drawn
        // again with the new stretch.
        if (long_exposure_mode)
            capture_state.display_changed.exchange(true);
        return;
    }
    const long typed = Orvantel::leading_long(text).value_or(0);
    const int minimum = slider->GetMin(), maximum = slider->GetMax();
    // The units chosen in the Options menu decide how the number is read: as a percentage of the
    // slider's range or as the control's own value.
    const bool percent = settings.General.display_units;
    const auto position = percent ? Orvantel::percent_entry_position(typed, minimum, maximum)
                                  : Orvantel::native_entry_position(typed, minimum, maximum);
    if (!position) {
        // The equalisation field refuses silently and leaves the typed text in place.
        if (id == id_equalisation_field)
            return;
        if (percent)
            error_box(this, "Value out of range\n\nValues should be entered as a percentage.");
        else
            error_box(this, "Value out of range for this control.\n\nMinimum = " + std::to_string(minimum) +
                                " Maximum = " + std::to_string(maximum));
    } else {
        slider->SetValue(*position);
    }
    if (id == id_equalisation_field) {
        if (auto* field = dynamic_cast<wxTextCtrl*>(event.GetEventObject()))
            field->ChangeValue(text + " %");
        // Stores the typed number and not the slider position: "40" is shown as "40 %" and stored
        // as 40. No slider event follows.
        capture_state.equalise_percent.exchange(static_cast<int32_t>(typed));
        return;
    }
    // Also after a refusal: the slider's unchanged value is applied again.
    send_slider_event(slider_id);
}
