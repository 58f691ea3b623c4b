// The exposure row: its scales and range after discovery, typed exposures, and the field
// rewritten from the current exposure. GUI thread; the exposure reaches the capture thread
// through Capture_State.
#include "mainwindow/main_frame.h"
#include "app/wx_text.h"

#include "app/common_helpers.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "app/log.h"
#include "camera/video_engine.h"
#include "mainwindow/exposure_entry.h"
#include "mainwindow/exposure_modes.h"
#include "mainwindow/exposure_scale.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdint>

using namespace Orvantel::Window_Ids;

namespace {
// Driver units in one millisecond, for turning exposures into milliseconds by division. The result
// is at least 1, with no camera and also when the driver reports zero or less, so callers may
// divide by it without a test. A driver that counts microseconds reports 1000, and its exposure of
// 15000 units is then 15 ms.
int64_t units_of(Orvantel::Cam_Processor* camera)
{
    return camera ? std::max<int64_t>(1, camera->get_exposure_units_per_ms()) : 1;
}
} // namespace

// Rebuilds the list of exposure scales and returns the range of the selected one in lower and
// upper, in driver units. The minimum is a parameter but the maximum comes from exposure_maximum,
// so that member must be set before the call.
void UI__Orvantel_Capture::fill_exposure_scale(int64_t& lower, int64_t& upper, int64_t minimum)
{
    const Orvantel::Exposure_Scale_Choice c = Orvantel::fill_exposure_scale(
        minimum, exposure_maximum, units_of(camera), driver()->check_exposure_granularity());
    if (exposure_scale_choice) {
        // Emptied first, since the entries depend on the camera's range and those of an earlier
        // camera would otherwise remain.
        exposure_scale_choice->Clear();
        exposure_scale_choice->Enable(true);
        for (const auto& e : c.entries)
            exposure_scale_choice->Append(Orvantel::to_wx(e));
        // Selecting from code sends no wxEVT_CHOICE, so the scale's handler does not run while the
        // row is still being set up.
        exposure_scale_choice->SetSelection(c.selected);
    }
    // Recorded even when there is no choice control, so the selection and the returned range
    // always belong together.
    selections.exposure_scale = c.selected;
    lower = c.lower;
    upper = c.upper;
}

// Prepares the exposure row after a camera has been discovered. A first discovery sets the limits,
// scales, field, slider and control flags from the camera. A rediscovery leaves all that alone and
// only brings slider and field back in line with the exposure in force.
void UI__Orvantel_Capture::setup_exposure_row(int64_t default_value, int64_t maximum, int64_t minimum, int step)
{
    if (!rediscovering) {
        // The limits are stored before the scales are filled, because fill_exposure_scale() reads
        // the maximum from its member. Typed exposures and scale changes are later checked against
        // the same members.
        exposure_minimum = minimum;
        exposure_maximum = maximum;
        exposure_default = default_value;
        int64_t lower = 0, upper = 0;
        fill_exposure_scale(lower, upper, minimum);
        const int64_t u = units_of(camera);
        const bool granular = driver()->check_exposure_granularity();
        const Orvantel::Exposure_Row_Setup row =
            Orvantel::setup_exposure_row(default_value, maximum, minimum, u, granular);
        if (granular) {
            // Added after fill_exposure_scale(), which makes it the last entry.
            // enter_text_entry_mode() and apply_exposure_text() rely on that position: they select
            // GetCount() - 1 to show text entry, so no entry may be appended after this one.
            if (exposure_scale_choice)
                exposure_scale_choice->Append(Orvantel::exposure_scale_text_entry);
            if (exposure_field) {
                exposure_field->SetEditable(true);
                exposure_field->set_value(Orvantel::to_wx(row.field_text));
            }
        } else if (exposure_field) {
            // Without free granularity the field is a display only. The driver supplies both the
            // number and its unit, from the default exposure in milliseconds: 20000 units at 1000
            // units per millisecond are passed as 20.
            exposure_field->SetEditable(false);
            std::string unit;
            const double shown = driver()->exposure_display(default_value / u, unit);
            exposure_field->set_value(Orvantel::to_wx(Orvantel::native_exposure_text(shown, unit)));
        }
        control_flag(Orvantel::Control_Id::exposure_scale) = row.exposure_typed;
        if (exposure_slider) {
            // Scale and range go in before the value, so the default exposure is set against this
            // camera's limits and not those left from another.
            exposure_slider->set_scale(int32_t(u));
            // A step of zero or less becomes 1, so that a line step still moves the slider.
            exposure_slider->SetLineSize(std::max(1, step));
            exposure_slider->set_range(lower, upper);
            exposure_slider->set_value(default_value);
        }
        control_flag(Orvantel::Control_Id::long_exposures) = row.long_exposures;
        const int32_t sdk21 = driver()->map_control_id(Orvantel::Control_Id::exposure_mode);
        // The driver has the last word on this flag: it is overwritten with what the camera
        // reports for the mapped control.
        control_flag(Orvantel::Control_Id::exposure_mode) = driver()->has_control(sdk21);
        if (control_flag(Orvantel::Control_Id::exposure_mode) && exposure_mode_choice) {
            const int32_t mode = driver()->get_control_current(sdk21);
            // The sign is tested before the cast, since a negative mode would turn into a huge
            // unsigned number. With three entries, modes 0 to 2 are selected; any other leaves the
            // selection as it is.
            if (mode >= 0 && unsigned(mode) < exposure_mode_choice->GetCount())
                exposure_mode_choice->SetSelection(mode);
        }
    }
    // An exposure of zero means that none has been set yet, so a rediscovery without one takes the
    // other branch, like a first discovery.
    if (rediscovering && capture_state.exposure.load() > 0) {
        // The reopened camera keeps the user's exposure, typed or slid: the slider and the field
        // show it, and the stream start sends it to the camera again.
        if (exposure_slider)
            exposure_slider->set_value(capture_state.exposure.load());
        // Where exposures cannot be typed, the field keeps its text: refresh_exposure_text() would
        // write it in the format used for typed values.
        if (exposure_field && driver()->check_exposure_granularity())
            refresh_exposure_text();
    } else if (exposure_slider) {
        // Read back from the slider, not copied from the default, so the stored exposure is the
        // one the slider really shows after its range was applied.
        capture_state.exposure.store(exposure_slider->get_value());
    }
}

// Puts the progress tool in its idle state. A value of 1 out of 1 shows a full gauge, with no
// exposure counting down.
void UI__Orvantel_Capture::set_short_exposure_mode()
{
    long_exposure_length_ms = 0;
    if (tool_progress) {
        tool_progress->set_text("Short Exposure Mode");
        tool_progress->set_max(1);
        tool_progress->set_value(1);
    }
    // The text has a new width, so the row is laid out again.
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
}

// Takes a typed exposure in driver units through its checks and then into force. The range check
// comes first, then the switch to text entry, then the question for values that need consent. A
// refusal at either check rewrites the field from the exposure in force, so rejected text does not
// stay visible.
void UI__Orvantel_Capture::apply_exposure_text(int64_t value)
{
    if (!camera)
        return;
    const int64_t u = units_of(camera);
    const Orvantel::Typed_Exposure verdict = Orvantel::check_typed_exposure(value, exposure_minimum, exposure_maximum, u);
    if (verdict == Orvantel::Typed_Exposure::refuse) {
        QZ_MessageBox box(this);
        const std::string range = Orvantel::exposure_range_message(exposure_minimum, exposure_maximum, u);
        box.show("Invalid Entry", Orvantel::to_wx(range), 0);
        refresh_exposure_text();
        return;
    }
    // The first typed exposure after a scale was chosen opens the slider to the camera's full
    // range; a slider still limited to, say, 1 to 100 ms could not show 5 s. The flag keeps this
    // from being repeated for later entries, until apply_exposure_scale() clears it.
    if (!exposure_confirmed && driver()->check_exposure_granularity()) {
        if (exposure_slider)
            exposure_slider->set_range(exposure_minimum, exposure_maximum);
        if (exposure_scale_choice && exposure_scale_choice->GetCount() > 0)
            exposure_scale_choice->SetSelection(int(exposure_scale_choice->GetCount()) - 1);
        exposure_confirmed = true;
    }
    // The verdict is tested first, so the dialog appears only for exposures that need consent; the
    // others go straight on.
    if (verdict == Orvantel::Typed_Exposure::ask_first &&
        Orvantel::message_box(Orvantel::exposure_question_text(value, u), "Warning",
                              wxYES_NO | wxICON_QUESTION, this) != wxYES) {
        refresh_exposure_text();
        return;
    }
    // The second step runs only when the first returns 1. The comparison below then checks whether
    // the typed value really became the stored exposure, and the slider is left alone if it did
    // not.
    if (apply_exposure_live(value) == 1)
        apply_exposure_released(false, value);
    // The slider holds the exposure in force too: whatever reads it later (a scale change, a
    // stream restart, the keyboard) starts from the typed exposure, not from the one before.
    if (exposure_slider && capture_state.exposure.load() == value)
        exposure_slider->set_value(value);
    frame_rate.quick_refresh();
}

void show_exposure_format_help(wxWindow* frame)
{
    QZ_MessageBox box(frame);
    box.show("Invalid Entry",
             "Exposure values must be entered in the correct format; arbitrary values can be entered. The following "
             "samples show the correct format.\n\n>>> 15 millisecond exposure: Type: 15ms\n>>> 70 second exposure: "
             "Type: 70s\n>>> 1 minute and 30 seconds: Type: 1m30s\n\nEnter an exposure using the examples detailed "
             "above.",
             0);
}

// Writes the field from the exposure in force. Callers also use it to discard a rejected entry.
void UI__Orvantel_Capture::refresh_exposure_text()
{
    if (exposure_field)
        exposure_field->set_value(Orvantel::to_wx(Orvantel::exposure_field_text(
            capture_state.exposure.load(), units_of(camera), long_exposure_mode.load())));
}

// Opens the whole exposure range to typed values. It does nothing for a camera without free
// granularity, whose scale list has no text entry. select_last is false when the user has just
// picked that entry, as in apply_exposure_scale(), and the list already shows it.
void UI__Orvantel_Capture::enter_text_entry_mode(bool select_last)
{
    if (!camera || !driver()->check_exposure_granularity())
        return;
    if (exposure_slider)
        exposure_slider->set_range(exposure_minimum, exposure_maximum);
    if (select_last && exposure_scale_choice && exposure_scale_choice->GetCount() > 0)
        exposure_scale_choice->SetSelection(int(exposure_scale_choice->GetCount()) - 1);
    exposure_confirmed = true;
}

// ---- exposure modes ------------------------------------------------------------------------

int UI__Orvantel_Capture::dslr_exposure_list_value(int index)
{
    if (!camera)
        return 0;
    // The index is a position in the camera's shutter speed list. The result is in seconds:
    // take_dslr_photo() multiplies it by 1000 for milliseconds.
    return Orvantel::dslr_exposure_list_value(driver()->get_dslr_choice_text(Orvantel::Dslr_Lists::shutter, index));
}

// Brings the mode flags, the stored exposure and the bulb field in line with the shutter speed
// chosen on the slider. With a DSLR the slider holds an index into the camera's list of speeds,
// and the text of that entry decides between bulb, long and short exposure.
void UI__Orvantel_Capture::set_dslr_bulb_mode()
{
    if (!camera || !exposure_slider)
        return;
    const int index = exposure_slider->GetValue();
    const std::string entry = driver()->get_dslr_choice_text(Orvantel::Dslr_Lists::shutter, index);
    if (exposure_field)
        exposure_field->set_value(Orvantel::to_wx(entry));
    // Taken before the flag changes, so the lower branch can tell a real departure from bulb mode
    // from a move between two listed speeds.
    const bool was_bulb = bulb_mode.load();
    const Orvantel::Dslr_Shutter_Mode mode = Orvantel::dslr_shutter_mode(entry, settings.Capture_Parameters.bulb_time);
    if (mode.mode == Orvantel::Dslr_Shutter_Mode::bulb) {
        long seconds = settings.Capture_Parameters.bulb_time;
        if (bulb_field) {
            // ChangeValue() sends no text event, so filling the field from code is not mistaken
            // for typing.
            bulb_field->ChangeValue(wxString::Format("%d", settings.Capture_Parameters.bulb_time));
            bulb_field->Enable(true);
            bulb_field->SetEditable(true);
            // ToLong() accepts the text only when the whole of it is a number, so an empty field
            // or "30s" gives 0 seconds.
            if (!bulb_field->GetValue().ToLong(&seconds))
                seconds = 0;
        }
        bulb_mode = true;
        long_exposure_mode = true;
        // DSLR exposures are stored in milliseconds: 30 seconds become 30000. The cast comes
        // before the product because long has 32 bits on Windows.
        capture_state.exposure.store(int64_t(seconds) * 1000);
        driver()->set_long_exposure_mode(1);
        if (tool_progress)
            tool_progress->set_text("Bulb Mode");
        log_line("[MAIN] Entering DSLR Bulb mode", Log_Level::info);
    } else {
        // A long speed from the list sets this flag too, but the driver's own long exposure mode
        // stays off, as the call with 0 further down shows. Only bulb turns it on.
        long_exposure_mode = mode.mode == Orvantel::Dslr_Shutter_Mode::long_exposure;
        if (tool_progress)
            tool_progress->set_text(mode.progress_text);
        capture_state.exposure.store(mode.exposure_ms);
        if (tool_progress_sizer)
            tool_progress_sizer->Layout();
        if (was_bulb) {
            bulb_mode = false;
            if (bulb_field) {
                bulb_field->Enable(false);
                bulb_field->SetEditable(false);
            }
            log_line("[MAIN] Leaving DSLR Bulb mode", Log_Level::info);
        }
        driver()->set_long_exposure_mode(0);
    }
    log_line("[MAIN] Exposure is now: " + entry + " s", Log_Level::info);
    log_line(long_exposure_mode ? "[MAIN] Operating in long exposure mode" : "[MAIN] Operating in short exposure mode",
             Log_Level::info);
    // Serves the bulb branch as well, which changes the progress text without a layout of its own.
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
}

// Prepares one photo and then hands it to the capture thread through capture_state. Bulb takes its
// length from the bulb field, a long exposure from the shutter list, and a short one uses the
// exposure already stored. Any exception on the way puts the buttons back for another try.
void UI__Orvantel_Capture::take_dslr_photo()
{
    if (!camera)
        return;
    if (capture_data_button) {
        capture_data_button->Enable(false);
        if (!exposure_notice_seen)
            capture_data_button->SetToolTip("Wait for exposure to complete before invoking this function");
    }
    if (no_exposure_info) {
        Orvantel::message_box("Unable to take photo, no exposure information available.\n\nIf this continues, then "
                              "please contact the software developer.",
                              "Warning", wxOK | wxICON_WARNING, this);
        return;
    }
    if (bulb_mode && !control_flag(Orvantel::Control_Id::bulb)) {
        Orvantel::message_box("Tethered Bulb does not appear to be supported by the connected camera.\n\nIf you think "
                              "this is wrong then please contact the software developer.",
                              "Warning", wxOK | wxICON_WARNING, this);
        return;
    }
    try {
        // Without a slider the first entry of the shutter list is used.
        const int index = exposure_slider ? exposure_slider->GetValue() : 0;
        long bulb_seconds = 0;
        if (bulb_field && !bulb_field->GetValue().ToLong(&bulb_seconds))
            bulb_seconds = 0;
        const std::string entry = driver()->get_dslr_choice_text(Orvantel::Dslr_Lists::shutter, index);
        if (long_exposure_mode) {
            if (exposure_timer)
                exposure_timer->start(50, OrvTimer::kind_exposure_progress);
            int64_t value = 0;
            if (bulb_mode) {
                if (fire_shutter_button) {
                    fire_shutter_button->SetLabel("Cancel Bulb Exposure");
                    // The new id is what changes the button's effect: the event table sends it to
                    // on_cancel_bulb() rather than on_fire_shutter(). Label and id must change
                    // together, here and wherever the button is restored.
                    fire_shutter_button->SetId(id_cancel_bulb_button);
                    fire_shutter_button->Enable(true);
                }
                value = int64_t(bulb_seconds) * 1000;
                // Kept in the settings, from which set_dslr_bulb_mode() fills the field the next
                // time bulb is selected.
                settings.Capture_Parameters.bulb_time = int32_t(bulb_seconds);
                driver()->set_long_exposure_mode(1);
                log_line("EVENT: Taking photo at bulb exposure: " + std::to_string(bulb_seconds), Log_Level::info);
            } else {
                // A listed long exposure offers no cancelling by this button, so it is disabled
                // while the photo is taken.
                if (fire_shutter_button)
                    fire_shutter_button->Enable(false);
                value = int64_t(dslr_exposure_list_value(index)) * 1000;
                driver()->set_long_exposure_mode(0);
                log_line("EVENT: Taking long exposure photo at: " + entry, Log_Level::info);
            }
            capture_state.exposure.store(value);
            if (tool_progress) {
                // The gauge starts full, and the maximum is set before the value so that the value
                // fits: 30 seconds give 30000 of 30000.
                tool_progress->set_max(int32_t(value));
                tool_progress->set_value(int32_t(value));
            }
            exposure_progress_ms = int32_t(value);
        } else {
            relayout_controls();
            log_line("[MAIN] Taking short exposure photo at: " + entry, Log_Level::info);
        }
        // Sent for each kind of photo, bulb included, since bulb is an entry of the same list.
        driver()->set_control(Orvantel::Dslr_Lists::shutter, index, "Shutter speed");
        if (capture_engine)
            capture_engine->show_exposure_status(Orvantel::Video_Engine::Exposure_Status::exposing);
        dslr_photo_in_progress = true;
        // Raised only after the exposure is stored and the shutter speed is set, because the
        // capture thread may act on it at once. If the driver call above throws, this line is not
        // reached and no photo is requested.
        capture_state.dslr_take_photo.store(true);
        lock_controls_for_exposure(false);
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string(e.what()) +
                                  "\n\nIf this error persists, turn off the camera, disconnect it from the computer "
                                  "and then restart the software and try again.",
                              "Error", wxOK | wxICON_ERROR, this);
        // Undoes the bulb relabelling. The old id has to return with the label, or the next click
        // would still go to the cancel handler.
        if (fire_shutter_button) {
            fire_shutter_button->SetLabel("Fire Shutter");
            fire_shutter_button->SetId(id_fire_shutter_button);
            fire_shutter_button->Enable(true);
        }
        if (capture_data_button) {
            capture_data_button->Enable(true);
            capture_data_button->SetToolTip(wxString());
        }
        log_line(std::string("EVENTS: Error taking dslr photo: ") + e.what(), Log_Level::info);
    }
}

// Uses the stored exposure without dividing it by units_of(). The DSLR code stores milliseconds,
// so for it the gauge and exposure_progress_ms count in the same unit.
void UI__Orvantel_Capture::show_exposure_on_progress()
{
    const int64_t value = capture_state.exposure.load();
    if (tool_progress) {
        tool_progress->set_max(int32_t(value));
        tool_progress->set_value(int32_t(value));
    }
    exposure_progress_ms = int32_t(value);
}

// Returns driver, flags and controls to short exposures. The timer is stopped first, so that no
// tick moves the gauge while it is being reset.
void UI__Orvantel_Capture::end_long_exposure_mode()
{
    log_line("[MAIN] Long Exposure Mode Terminating", Log_Level::warning);
    if (exposure_timer)
        exposure_timer->stop();
    try {
        if (camera)
            driver()->set_long_exposure_mode(0);
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR, this);
        // A driver that refuses the change ends the capture, but the steps below still run so that
        // the window does not stay in long exposure mode.
        capture_state.capture_running.store(false);
    }
    // Cleared before the controls are locked and laid out below, so those calls find the short
    // mode already in force.
    long_exposure_mode = false;
    progress_refresh_pending = false;
    reapply_low_noise_mode(false);
    exposure_progress_ms = 0;
    set_short_exposure_mode();
    lock_controls_for_capture();
    if (exposure_slider)
        exposure_slider->SetToolTip(wxString());
    relayout_controls();
}

void UI__Orvantel_Capture::on_long_exposure_complete(int32_t length_ms)
{
    // Paused rather than stopped, as the long exposure mode itself goes on.
    if (exposure_timer)
        exposure_timer->pause();
    // Converted to milliseconds for the countdown: 60 seconds held as 60000000 microseconds give
    // 60000. This is the exposure now set, while length_ms, the one just finished, only goes into
    // the log.
    const int64_t shown = capture_state.exposure.load() / units_of(camera);
    exposure_progress_ms = int32_t(shown);
    if (progress_refresh_pending && tool_progress) {
        tool_progress->set_max(int32_t(shown));
        tool_progress->set_value(int32_t(shown));
    }
    log_line(Orvantel::long_exposure_complete_line(length_ms), Log_Level::info);
}

void UI__Orvantel_Capture::cancel_bulb_exposure()
{
    if (!bulb_mode || !camera)
        return;
    if (exposure_timer)
        exposure_timer->pause();
    // Disabled before the request is sent, so a second click cannot ask for the same cancellation
    // again.
    if (fire_shutter_button)
        fire_shutter_button->Enable(false);
    if (capture_engine)
        capture_engine->show_exposure_status(Orvantel::Video_Engine::Exposure_Status::cancelling);
    camera->cancel_exposure(false);
    if (tool_progress)
        tool_progress->set_text("Cancelling Exposure");
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
}

// Tells the caller whether a setting may be changed now. True means that no long exposure stands
// in the way, or that the running one was cancelled; on false the user has been told why and the
// caller must leave the setting alone.
bool UI__Orvantel_Capture::release_long_exposure_for_change()
{
    const Orvantel::Long_Exposure_Release verdict = Orvantel::release_long_exposure_for_change(
        engine_mode == Orvantel::Ids::engine_dslr, long_exposure_mode.load(), engine_mode,
        camera && driver()->is_usb3_camera());
    if (verdict == Orvantel::Long_Exposure_Release::go_ahead)
        return true;
    if (verdict == Orvantel::Long_Exposure_Release::refuse) {
        Orvantel::message_box(Orvantel::usb2_exposure_warning, "Warning", wxOK | wxICON_WARNING, this);
        return false;
    }
    // The countdown rests while the camera is asked to cancel, and is resumed below if the
    // exposure turns out to be still running.
    if (exposure_timer)
        exposure_timer->pause();
    bool cancelled = false;
    try {
        // An exception leaves the variable false, so a driver error is treated like a camera that
        // declined to cancel.
        cancelled = camera && camera->cancel_exposure(true) != 0;
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to cancel the exposure: ") + e.what(), Log_Level::error);
    }
    if (cancelled) {
        // Stopped and armed anew, so the wait for the next frame is not measured from the start of
        // the cancelled exposure.
        if (monitor_timer)
            monitor_timer->stop();
        arm_connection_monitor();
        return true;
    }
    if (exposure_timer)
        exposure_timer->resume();
    Orvantel::message_box(Orvantel::cancel_failed_warning, "Warning", wxOK | wxICON_WARNING, this);
    return false;
}

int64_t UI__Orvantel_Capture::cap_exposure_to_max(int64_t milliseconds)
{
    // The argument is in milliseconds and exposure_maximum in driver units, so the conversion
    // factor has to go along for the two to be compared.
    return Orvantel::cap_exposure_to_max(milliseconds, units_of(camera), exposure_maximum);
}

// Applies the scale chosen in the list. The text entry hands over to typed values and locks the
// slider; any other entry gives the slider a new range, moves it inside if needed and puts the
// resulting exposure into force.
void UI__Orvantel_Capture::apply_exposure_scale()
{
    if (!exposure_scale_choice || !exposure_slider)
        return;
    // Compared by text and not by index, as the list is built for each camera and the same
    // position can hold different scales.
    const std::string choice = exposure_scale_choice->GetStringSelection().utf8_string();
    const int64_t u = units_of(camera);
    if (choice == Orvantel::exposure_scale_text_entry) {
        enter_text_entry_mode(false);
        exposure_slider->Enable(false);
        exposure_slider->SetToolTip("Disable text entry mode to change this control");
        // Leaves early so that exposure_confirmed keeps the true value just set by
        // enter_text_entry_mode().
        return;
    }
    const auto range = Orvantel::exposure_scale_range(choice, exposure_minimum, exposure_maximum, u);
    if (!range)
        return;
    log_line("[MAIN] Exposure range selected = " + std::to_string(range->minimum) + " to " +
                 std::to_string(range->maximum),
             Log_Level::info);
    exposure_slider->set_range(range->minimum, range->maximum);
    exposure_slider->Enable(true);
    exposure_slider->SetToolTip(wxString());
    // An exposure outside the new range is moved into it. The field is rewritten only in that
    // case, so an exposure that still fits keeps its text.
    const Orvantel::Exposure_Slider_Move move = Orvantel::fit_slider_to_scale(*range, exposure_slider->get_value(), u);
    if (move.moved) {
        exposure_slider->set_value(move.value);
        if (exposure_field)
            exposure_field->set_value(Orvantel::to_wx(move.text));
    }
    if (range->text == Orvantel::Exposure_Scale_Range::duration)
        apply_exposure_released(false, -1);
    else
        apply_exposure_live(-1);
    // The slider is narrowed to one scale again, so the next typed exposure must reopen the full
    // range in apply_exposure_text().
    exposure_confirmed = false;
    exposure_slider->Enable(true);
    exposure_slider->SetToolTip(wxString());
}

void UI__Orvantel_Capture::reapply_low_noise_mode(bool on)
{
    if (!camera || !control_flag(Orvantel::Control_Id::low_noise))
        return;
    try {
        const int32_t sdk = driver()->map_control_id(Orvantel::Control_Id::low_noise);
        // The mapping can yield no_control, which is not a control id, so it is ruled out before
        // the driver is asked about it.
        if (sdk != Orvantel::Cam_Processor::no_control && driver()->has_control(sdk))
            driver()->set_control(sdk, on ? 1 : 0, "Low noise");
    } catch (const std::exception&) {
        // Only logged: the callers carry on with their change of mode even if this setting could
        // not be applied.
        log_line("[TROUPTEK] Low noise set error", Log_Level::info);
    }
}

// A long exposure about to run: the gauge counts down from the whole exposure (driver units).
void UI__Orvantel_Capture::fill_exposure_progress()
{
    const int64_t exposure = capture_state.exposure.load();
    // Division first, then the cap, so the length in milliseconds is limited only when it does not
    // itself fit 32 bits. One hour in microseconds is 3600000000 units, too large for an int32_t,
    // yet gives 3600000 ms unchanged.
    long_exposure_length_ms = static_cast<int32_t>(std::min<int64_t>(exposure / units_of(camera), INT32_MAX));
    if (!tool_progress)
        return;
    // The gauge keeps driver units, so here the same hour is cut to INT32_MAX, 2147483647. Without
    // the clamp the conversion could give a negative maximum.
    const int32_t gauge = static_cast<int32_t>(std::clamp<int64_t>(exposure, 0, INT32_MAX));
    tool_progress->set_max(gauge);
    tool_progress->set_value(gauge);
}
