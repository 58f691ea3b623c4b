// Cooler, LED and camera-option handlers: these talk to the connected driver directly, on the
// GUI thread, through the common control ids. A refusal (an exception of the driver) gets a
// box; the choice keeps the user's selection and nothing is remembered.
#include "main_frame.h"
#include "app/wx_text.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "mainwindow/control_decisions.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <exception>

using C = Orvantel::Control_Id;
using namespace Orvantel::Window_Ids;

namespace {

// Under the driver's lock, as every GUI-thread call into the driver.
int32_t read_control(Orvantel::Cam_Processor& driver, Orvantel::Control_Id common_id)
{
    // The named guard lives until the function returns, so the id mapping and the read happen
    // under one hold of the lock.
    const auto held = driver.lock_driver();
    return driver.get_control_current(driver.map_control_id(common_id));
}

// Exceptions from the driver pass through to the calling handler. The guard is destroyed while the
// stack unwinds, so the handler's message box opens with this hold on the lock already released.
void send_control(Orvantel::Cam_Processor& driver, Orvantel::Control_Id common_id, int32_t value,
                  const std::string& name)
{
    const auto held = driver.lock_driver();
    driver.set_control(driver.map_control_id(common_id), value, name);
}

} // namespace

// An index outside the list leaves the selection as it is: with three entries, 2 is selected while
// 3 and -1 are ignored. Setting a selection from code sends no wxWidgets choice event, so a status
// refresh through here does not send the value back to the driver.
void UI__Orvantel_Capture::select_entry(wxChoice* choice, int n)
{
    if (choice && n >= 0 && n < int(choice->GetCount()))
        choice->SetSelection(n);
}

void UI__Orvantel_Capture::show_thermal_field(int choice_id, const wxString& text)
{
    // Stays null for an id that is not one of the four thermal choices, and the text is then
    // dropped.
    wxTextCtrl* field = nullptr;
    switch (choice_id) {
    case id_temperature_sensor_choice: field = temperature_field; break;
    case id_cooling_fan_choice: field = cooling_fan_field; break;
    case id_dew_heater_choice: field = dew_heater_field; break;
    case id_cooler_state_choice: field = cooler_state_field; break;
    default: break;
    }
    if (field)
        field->SetValue(text);
}

void UI__Orvantel_Capture::on_temperature_sensor_choice(wxCommandEvent& event)
{
    // The event is passed on unchanged, so the shared handler still finds this choice by its id.
    on_thermal_choice(event);
}

// Shared handler for the thermal choices: the event's id picks the control, the error text and the
// memory slot from thermal_choice_for. An id it does not know, or no camera, ends the call before
// anything is sent.
void UI__Orvantel_Capture::on_thermal_choice(wxCommandEvent& event)
{
    const auto choice = Orvantel::thermal_choice_for(event.GetId());
    if (!choice || !camera)
        return;
    const int selection = event.GetSelection();
    try {
        // The position in the list is itself the value sent, so picking the third entry sends 2.
        // Reordering the entries of a choice would change what the driver receives.
        send_control(*camera, choice->common_id, selection, "");
    } catch (const std::exception& error) {
        Orvantel::message_box(choice->error_text + std::string(error.what()), "Warning",
                              wxOK | wxICON_EXCLAMATION | wxCENTRE, this);
        // Leaving here keeps both the remembered state and the text field as they were before the
        // refused request.
        return;
    }
    // Each choice remembers its own state only: the cooler's selection is not the fan's.
    switch (choice->remembered) {
    case Orvantel::Thermal_Memory::fan: remembered.fan = selection; break;
    case Orvantel::Thermal_Memory::dew_heater: remembered.heater = selection; break;
    case Orvantel::Thermal_Memory::cooler: remembered.cooler_state = selection; break;
    case Orvantel::Thermal_Memory::none: break;
    }
    // A placeholder: for a supported control, the next update_cooler_status replaces it with what
    // the driver reports.
    show_thermal_field(event.GetId(), "Wait...");
}

void UI__Orvantel_Capture::on_cooler_update_choice(wxCommandEvent& event)
{
    // The timer is created at the first choice and kept; later choices start the same one again
    // with their own interval.
    if (!cooler_timer) {
        cooler_timer = std::make_unique<OrvTimer>();
        cooler_timer->init(this, Orvantel::Ids::timer_cooler_refresh);
    }
    const int interval = Orvantel::cooler_update_interval_ms(event.GetSelection());
    cooler_timer->start(interval, OrvTimer::kind_cooler_refresh);
    // Whole-number division: 5000 ms is logged as 5 seconds, and a fraction would be dropped, 1500
    // ms giving 1.
    log_line("[EVENTS] Cooler / Temperature update set at " + std::to_string(interval / 1000) + " seconds",
             Log_Level::info);
}

void UI__Orvantel_Capture::on_update_now(wxCommandEvent&)
{
    update_cooler_status();
}

// Reads back the supported cooling controls and shows them. Each read has its own try block, so
// one that throws marks its own field with "< ERROR >" and the rest are still refreshed.
void UI__Orvantel_Capture::update_cooler_status()
{
    if (closing.load() || !camera)
        return;
    const auto supported = [this](C type) { return control_flag(type) != 0; };
    const wxString celsius = Orvantel::to_wx(" \u2103");

    if (supported(C::cooler_on)) {
        try {
            const Orvantel::Cooler_Status_View view =
                Orvantel::cooler_status_view(read_control(*camera, C::cooler_status));
            cooler_state_field->SetValue(Orvantel::to_wx(view.text));
            // A negative selection means the status names no entry, and the choice then keeps the
            // one it shows.
            if (view.selection >= 0)
                select_entry(cooler_state_choice, view.selection);
            if (view.disable_choice)
                cooler_state_choice->Disable();
        } catch (const std::exception& error) {
            log_line(std::string("[EVENTS] Get cooler status error: ") + error.what(), Log_Level::error);
            cooler_state_field->SetValue("< ERROR >");
        }
    }
    if (supported(C::sensor_temperature)) {
        try {
            const double reading = driver()->get_sensor_temperature();
            temperature_field->SetValue(Orvantel::to_wx(Orvantel::sensor_temperature_text(reading)));
            // A reading of exactly -9999.0 still goes to the field as text but is not stored, so
            // capture_state keeps the last temperature it was given.
            if (reading != -9999.0)
                capture_state.sensor_temperature.store(reading);
        } catch (const std::exception& error) {
            log_line(std::string("[EVENTS] Get temperature error") + error.what(), Log_Level::error);
            temperature_field->SetValue("< ERROR >");
        }
    }
    if (supported(C::cooler_power)) {
        try {
            const int32_t power = read_control(*camera, C::cooler_power);
            // The doubled percent sign prints a single one: a power of 45 shows as "45 %".
            cooler_power_field->SetValue(power == Orvantel::unset_value ? wxString("< ERROR >")
                                                                        : wxString::Format("%d %%", power));
        } catch (const std::exception& error) {
            log_line(std::string("[EVENTS] Get Cooler power value error: ") + error.what(), Log_Level::error);
            cooler_power_field->SetValue("< ERROR >");
        }
    }
    if (supported(C::cooler_target)) {
        try {
            const int32_t target = read_control(*camera, C::cooler_target);
            if (target == Orvantel::unset_value) {
                target_temp_field->SetValue("< ERROR >");
            } else {
                target_temp_field->SetValue(wxString::Format("%d", target) + celsius);
                // The slider follows the text only when a target was read; an unset value or an
                // exception leaves it where it stands.
                target_temp_slider->SetValue(target);
            }
        } catch (const std::exception& error) {
            log_line(std::string("[EVENTS] Get setpoint value error: ") + error.what(), Log_Level::error);
            target_temp_field->SetValue("< ERROR >");
        }
    }
    // Common refresh for the fan and the dew heater. A value above zero is both the "Active" state
    // and the entry to select, so 2 shows "Active" with entry 2, while 0 shows "Inactive" with
    // entry 0. An unsupported control leaves its field and choice untouched.
    const auto switch_row = [&](C type, wxTextCtrl* field, wxChoice* choice, const char* error_text) {
        if (!supported(type))
            return;
        try {
            const int32_t value = read_control(*camera, type);
            // Tested before the sign, since the unset marker would otherwise be taken for an
            // active or inactive state.
            if (value == Orvantel::unset_value) {
                field->SetValue("< ERROR >");
                select_entry(choice, 0);
            } else if (value > 0) {
                field->SetValue("Active");
                select_entry(choice, value);
            } else {
                field->SetValue("Inactive");
                select_entry(choice, 0);
            }
            // Reached after a read that did not throw, even one that gave the unset value; after
            // an exception the choice stays enabled or disabled as it was.
            choice->Enable();
        } catch (const std::exception& error) {
            log_line(error_text + std::string(error.what()), Log_Level::error);
            field->SetValue("< ERROR >");
            select_entry(choice, 0);
        }
    };
    switch_row(C::fan, cooling_fan_field, cooling_fan_choice, "[EVENTS] Set fan failed: ");
    switch_row(C::dew_heater, dew_heater_field, dew_heater_choice, "[EVENTS] Set heater failed: ");
}

void UI__Orvantel_Capture::on_shutter_mode_choice(wxCommandEvent& event)
{
    if (!camera)
        return;
    try {
        // Any entry but the first is the automatic mode: it sends 2 and locks the checkbox. The
        // first hands the shutter to the checkbox.
        if (event.GetSelection() != 0) {
            shutter_state_box->Disable();
            shutter_state_box->SetToolTip("This option is grayed out because the shutter is in automatic mode.");
            send_control(*camera, C::shutter_mode, 2, "");
        } else {
            shutter_state_box->SetToolTip("This checkbox will open or close the camera mechanical shutter.");
            shutter_state_box->Enable();
            // Cleared before the send below reads it, so switching to manual starts from an
            // unticked box and sends 0.
            shutter_state_box->SetValue(false);
            send_control(*camera, C::shutter_mode, shutter_state_box->GetValue() ? 1 : 0, "");
        }
        shutter_state_field->SetValue("Wait...");
    } catch (const std::exception& error) {
        shutter_state_field->SetValue("Wait...");
        Orvantel::message_box("Unable to change the shutter mode:\n\n" + std::string(error.what()), "Warning",
                              wxOK | wxICON_EXCLAMATION | wxCENTRE, this);
    }
}

void UI__Orvantel_Capture::on_led_check(wxCommandEvent& event)
{
    if (!camera)
        return;
    const int state = event.IsChecked() ? 1 : 0;
    try {
        send_control(*camera, C::led_indicators, state, "");
        // Logged only once the driver has accepted the value, because a refusal jumps to the catch
        // block.
        log_line("[MAIN] Set camera LED indicators to " + std::to_string(state), Log_Level::info);
    } catch (const std::exception& error) {
        Orvantel::message_box("Unable to apply set the camera LED indicator status. The exact error is detailed "
                              "below:\n\n" + std::string(error.what()),
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
}

void UI__Orvantel_Capture::on_sensor_mode_choice(wxCommandEvent& event)
{
    // The entry found for the event's id supplies the control to set and the name used in the
    // driver call, the log and the error box. The selected position is the value sent.
    const auto mode = Orvantel::sensor_mode_for(event.GetId());
    if (!mode || !camera)
        return;
    const int value = event.GetSelection();
    try {
        send_control(*camera, mode->common_id, value, mode->name);
        log_line(std::string("[MAIN] Set ") + mode->name + " control value to: " + std::to_string(value),
                 Log_Level::info);
    } catch (const std::exception& error) {
        Orvantel::message_box(std::string("Unable to apply the requested ") + mode->name +
                                  " control. The exact error is detailed below:\n\n" + error.what(),
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
}

void UI__Orvantel_Capture::on_histogram_depth_choice(wxCommandEvent& event)
{
    // Handled ahead of the camera test because it only changes capture_state, so it also works
    // with no camera connected. Entry 1 stores 1, any other entry 0.
    if (event.GetId() == id_bit_mapping_choice) {
        capture_state.high_bits_fix.store(event.GetSelection() == 1 ? 1 : 0);
        return;
    }
    if (event.GetId() != id_adc_depth_choice || !camera)
        return;
    // The new depth reaches the driver before the histogram is started and the status refreshed,
    // so both run with it already in force.
    driver()->set_frame_bit_depth(Orvantel::adc_bits_for(event.GetSelection()));
    start_histogram();
    update_depth_status();
}

// A notice carrying 1 sends a USB speed of 0, shows "LX" and locks the slider without moving it.
// Any other notice sends the slider's position again: with the slider at 40, a notice of 1 sends 0
// and the following notice of 0 sends 40.
void UI__Orvantel_Capture::on_exposure_mode_notice(wxCommandEvent& event)
{
    int value = 0;
    if (event.GetInt() == 1) {
        usb_speed_slider->Disable();
        usb_speed_field->SetValue("LX");
    } else {
        value = usb_speed_slider->GetValue();
        usb_speed_field->SetValue(wxString::Format("%d", value));
        usb_speed_slider->Enable();
    }
    // The slider and its field have already been updated by now, so they follow the notice even
    // when there is no camera to send to.
    if (!camera)
        return;
    try {
        send_control(*camera, C::usb_speed, value, "");
        log_line("[MAIN] Set USB control value to " + std::to_string(value), Log_Level::info);
    } catch (const std::exception& error) {
        Orvantel::message_box("Unable to apply USB speed value:\n\n" + std::string(error.what()), "Error",
                              wxOK | wxICON_ERROR | wxCENTRE, this);
    }
}

// Message 1000078: the driver changed between short and long exposures.
void UI__Orvantel_Capture::on_usb_speed_message(wxCommandEvent& event)
{
    on_exposure_mode_notice(event);
}
