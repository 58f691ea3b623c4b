// Control discovery: asks the connected driver which of the common controls it offers and
// prepares their rows. Runs on the GUI thread after the capture engine has started (it reads
// Capture_State meanwhile: every field written here is an atomic store), and again with
// `rediscovering` set after a format change, when what the user has set is kept.
#include "mainwindow/main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "mainwindow/control_decisions.h"
#include "mainwindow/discovery_logic.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>

using namespace Orvantel::Window_Ids;

using Orvantel::Cam_Processor;
using C = Orvantel::Control_Id;

namespace {

// Clear also drops the current selection, so a caller that wants an entry shown has to select it
// after this call. A null choice is accepted, because a row's widget need not exist; an empty list
// leaves the choice empty.
void fill_choice(wxChoice* choice, const std::vector<std::string>& entries)
{
    if (!choice)
        return;
    choice->Clear();
    for (const auto& e : entries)
        choice->Append(Orvantel::to_wx(e));
}

// ChangeValue sets the text without sending a text event, so filling a field from here does not
// run the handlers for typed input. The cast yields null both for an id that is not found and for
// a window of another type, and the call then does nothing.
void set_text(wxWindow* frame, int id, const wxString& text)
{
    if (auto* field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(id)))
        field->ChangeValue(text);
}

// The discovery steps catch their own exceptions and report them here. The step that failed ends
// early, but populate_controls carries on with the next one, so flags and widgets already set by
// the failing step stay as they are.
void show_discovery_error(wxWindow* frame, const std::exception& e)
{
    Orvantel::message_box(std::string("Control discovery error: \n\n") + e.what(), "Control Error",
                          wxOK | wxICON_ERROR, frame);
}

} // namespace

// Runs the discovery steps in a fixed order, then settles what depends on their results: menus,
// visibility, the remembered selections and the exposure mode. Without a connected camera it
// returns before touching any widget or flag. The steps share the control flags, the
// `rediscovering` state and the capture state, so moving one step past another can change what the
// later one sees.
void UI__Orvantel_Capture::populate_controls()
{
    if (!camera_connected.load() || !camera)
        return;
    try {
        // Capture stays disabled while the rows are being prepared. On the DSLR engine
        // discover_dslr_controls enables the button again near the end of its own work.
        if (capture_data_button)
            capture_data_button->Enable(false);
        log_line("[MAIN] Populating the controls", Log_Level::info);
        // These two rows are offered for every camera, without a question to the driver.
        control_flag(C::profiles) = 1;
        control_flag(C::camera_format) = 1;
        discover_exposure_range();
        discover_auto_controls();
        discover_usb_bandwidth();
        discover_usb_speed();
        discover_thermal_controls();
        discover_fast_preview();
        discover_shutter_state();
        discover_binning();
        discover_roi_controls();
        discover_debayer();
        discover_control_40();
        discover_flip();
        discover_control_37();
        discover_control_54();
        discover_software_controls();
        discover_control_36();
        discover_dslr_controls();
        discover_control_22();
        discover_control_78();

        // The ADC bit depth selects the 16-bit mapping of cameras that report it.
        const int32_t adc = driver()->get_adc_bit_depth();
        // A depth of 12, 14 or 16 bits becomes entry 0, 1 or 2; anything else becomes -1. A 14-bit
        // camera therefore sets the flag and selects entry 1, provided the choice has at least two
        // entries. A reported depth of 10 clears the flag and leaves the selection alone.
        const int mapping = adc == 12 ? 0 : adc == 14 ? 1 : adc == 16 ? 2 : -1;
        control_flag(C::adc_bit_depth) = mapping >= 0;
        if (mapping >= 0 && adc_depth_choice && unsigned(mapping) < adc_depth_choice->GetCount())
            adc_depth_choice->SetSelection(mapping);

        discover_toupcam_modes();
        discover_gain_conversion();
        discover_led_indicators();

        // Menu items are set up for a new connection only. After a format change they keep the
        // state they have, since realtime flats or darks may have become available in the
        // meantime.
        if (!rediscovering && menu_bar) {
            for (int id : {menu_realtime_flat, menu_realtime_dark})
                if (wxMenuItem* item = menu_bar->FindItem(id))
                    item->Enable(false);
            // Walks the ids by number, so the menu ids from menu_capture_flats to
            // menu_load_master_dark must stay in one ascending run. An id placed between them is
            // enabled too; a number without a menu item is skipped by the null check.
            for (int id = menu_capture_flats; id <= menu_load_master_dark; ++id)
                if (wxMenuItem* item = menu_bar->FindItem(id))
                    item->Enable(true);
        }
        update_control_visibility();
        // The 16-bit mapping the user chose stays in force for the reopened camera.
        select_entry(mapping_choice, selections.bit_mapping);
        // The mapping is passed to the capture state only when the choice really shows an entry.
        // With no choice, or nothing selected, the value already in force there remains.
        if (mapping_choice && mapping_choice->GetSelection() != wxNOT_FOUND)
            capture_state.sixteen_bit_mapping.store(selections.bit_mapping);
        // Records what the rows show at the end of this pass. The value -1 covers both a missing
        // widget and a choice without a selection, because wxNOT_FOUND is -1 as well.
        selections.resolution = resolution_choice ? resolution_choice->GetSelection() : -1;
        selections.pixel_format = pixel_format_choice ? pixel_format_choice->GetSelection() : -1;
        selections.binning = binning_choice ? binning_choice->GetSelection() : -1;
        if (!long_exposure_mode.load())
            set_short_exposure_mode();
        collapse_open_groups();
        // Stored after all the other results. With the default memory order, a thread that reads
        // true here also sees the atomic stores made earlier in this function. An exception that
        // reaches the handler below skips this store.
        capture_state.controls_discovered.store(true);
        log_line("[MAIN] Controls Populated", Log_Level::info);
    } catch (const std::exception& e) {
        // Reached by exceptions thrown between the steps, for example by the bit depth query, or
        // by a step without a handler of its own. The rest of the sequence is then abandoned,
        // unlike after an error a step has handled itself.
        Orvantel::message_box(std::string("Initialisation Error.\n\n") + e.what(), "Error", wxOK | wxICON_ERROR, this);
    }
}

// Steps through the control numbers from exposure to colour tint, so these ids must stay
// consecutive. The try block is inside the loop: a control that throws is logged and the next one
// is still examined, while the flag of the failing control keeps the value it had.
void UI__Orvantel_Capture::discover_exposure_range()
{
    // The exposure, then the image controls to colour tint.
    for (int n = Orvantel::control_number(C::exposure); n <= Orvantel::control_number(C::colour_tint); ++n) {
        const C id = static_cast<C>(n);
        try {
            const int32_t sdk = driver()->map_control_id(id);
            // On the DSLR engine, having the control is enough and no range is asked for. A
            // control the DSLR driver does not report falls through to the range queries below,
            // like those of the other engines.
            if (engine_mode == Orvantel::Ids::engine_dslr && driver()->has_control(sdk)) {
                control_flag(id) = 1;
                continue;
            }
            // Exposure needs its own branch because its limits are 64-bit and come with a step,
            // while the other controls use the 32-bit range query.
            if (id == C::exposure) {
                int64_t minimum = 0, maximum = 0, default_value = 0;
                int32_t step = 0;
                // The second call is made only when the first returns false, so the range gets one
                // retry. If both fail, the loop moves on without changing the exposure flag or its
                // row.
                if (!driver()->get_exposure_range(minimum, maximum, default_value, step) &&
                    !driver()->get_exposure_range(minimum, maximum, default_value, step))
                    continue;
                control_flag(C::exposure) = 1;
                // The argument order differs from the query above: setup_exposure_row takes the
                // default first, then the maximum, then the minimum. All three have the same type,
                // so a swap would compile without complaint.
                setup_exposure_row(default_value, maximum, minimum, step);
                log_line("[MAIN] Exposure range discovered: MIN = " + std::to_string(minimum) +
                             " MAX = " + std::to_string(maximum) + " Default Value = " + std::to_string(default_value),
                         Log_Level::info);
                continue;
            }
            int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
            // For the image controls the range query doubles as the test for support: success sets
            // the flag and passes the limits to the row, failure clears the flag.
            if (driver()->get_control_range(sdk, minimum, maximum, default_value, flag)) {
                control_flag(id) = 1;
                apply_control_range(id, minimum, maximum, default_value);
            } else {
                control_flag(id) = 0;
            }
        } catch (const std::exception& e) {
            log_line(std::string("[MAIN] Control lookup failed ( ") + e.what() + " ) for control number " +
                         std::to_string(n),
                     Log_Level::error);
        } catch (...) {
            log_line("[MAIN] Control lookup failed for control number " + std::to_string(n), Log_Level::error);
        }
    }
    // Dropped frames are offered on every engine but the DSLR one, whatever the loop above found.
    if (engine_mode != Orvantel::Ids::engine_dslr)
        control_flag(C::dropped_frames) = 1;
}

void UI__Orvantel_Capture::discover_auto_controls()
{
    try {
        // The loop below skips a control that has no driver id without touching its flag. Clearing
        // these five first keeps a value from an earlier pass from surviving on a camera that does
        // not map them.
        for (C id : {C::auto_gain, C::auto_exposure, C::auto_wb, C::gain_one_touch, C::exposure_one_touch})
            control_flag(id) = 0;
        // The automatic controls, automatic gain to the one-touch white balance.
        for (int n = Orvantel::control_number(C::auto_gain); n <= Orvantel::control_number(C::wb_one_touch); ++n) {
            const C id = static_cast<C>(n);
            const int32_t sdk = driver()->map_control_id(id);
            // Two kinds of absence are told apart: a control without a driver id is passed over
            // with its flag unchanged, while one that has an id but is not offered gets its flag
            // cleared.
            if (sdk == Cam_Processor::no_control)
                continue;
            if (!driver()->has_control(sdk)) {
                control_flag(id) = 0;
                continue;
            }
            control_flag(id) = 1;
            int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
            // A reopened camera keeps the automatic modes in force before the restart; only a
            // new connection starts from the driver's own start state.
            switch (id) {
            case C::auto_gain:
                if (!rediscovering)
                    capture_state.auto_gain.store(driver()->is_control_supported(C::auto_gain));
                update_auto_gain(capture_state.auto_gain.load(), false);
                break;
            case C::auto_exposure:
                if (!rediscovering)
                    capture_state.auto_exposure.store(driver()->is_control_supported(C::auto_exposure));
                update_auto_exposure(capture_state.auto_exposure.load(), false);
                break;
            case C::auto_wb:
                if (!rediscovering)
                    capture_state.auto_wb.store(driver()->is_control_supported(C::auto_wb));
                update_auto_wb(capture_state.auto_wb.load());
                break;
            case C::auto_exposure_limit:
                // The flag was already set when the control was found, so it has to be withdrawn
                // if the driver cannot give limits. The break leaves the field and the stored
                // limits unchanged.
                if (!driver()->get_control_range(sdk, minimum, maximum, default_value, flag)) {
                    control_flag(C::auto_exposure_limit) = 0;
                    break;
                }
                if (auto_exposure_lock_field) {
                    auto_exposure_lock_field->set_value(wxString::Format("%u", unsigned(default_value)));
                    auto_exposure_lock_field->SetToolTip(wxString::Format(
                        "Type a value from %u to %u and press enter to control the auto exposure maximum value",
                        unsigned(minimum), unsigned(maximum)));
                }
                auto_exposure_limit_min = minimum;
                auto_exposure_limit_max = maximum;
                break;
            case C::auto_gain_limit:
                // As with the exposure limit, a failed range query takes back the flag set above
                // and leaves the slider and field as they were.
                if (!driver()->get_control_range(sdk, minimum, maximum, default_value, flag)) {
                    control_flag(C::auto_gain_limit) = 0;
                    break;
                }
                if (auto_gain_lock_slider) {
                    auto_gain_lock_slider->set_default_value(default_value);
                    auto_gain_lock_slider->SetRange(minimum, maximum);
                    auto_gain_lock_slider->SetValue(default_value);
                }
                if (auto_gain_lock_field)
                    auto_gain_lock_field->set_value(wxString::Format("%u", unsigned(default_value)));
                break;
            default:
                break;
            }
        }
        // Evaluated after the loop, because the cases above may have just changed the automatic
        // modes. A field for manual input is enabled only while its automatic mode is off, so
        // white balance on automatic disables all five of its widgets.
        const bool wb_manual = !capture_state.auto_wb.load();
        for (int id :
             {id_wb_general_field, id_wb_red_field, id_wb_green_field, id_wb_blue_field, id_wb_one_touch_button})
            if (wxWindow* w = FindWindow(id))
                w->Enable(wb_manual);
        if (exposure_field)
            exposure_field->Enable(!capture_state.auto_exposure.load());
        if (gain_field)
            gain_field->Enable(!capture_state.auto_gain.load());
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

namespace {
// The widgets and stored value of one USB row, so that bandwidth and speed can share one routine.
// The pointers are borrowed. Each widget pointer may be null, but `value` must point to a live
// atomic, as it is written without a check.
struct Usb_Row {
    qzSlider* slider;
    wxTextCtrl* field;
    wxButton* auto_button;
    std::atomic<int32_t>* value;
};
} // namespace

// Prepares one USB row. A control without a driver id leaves everything as it is; a failed range
// query clears the flag and stops there. Exceptions are left to the two callers, which report
// them.
static void discover_usb(UI__Orvantel_Capture& frame, Cam_Processor& camera, C id, const Usb_Row& row)
{
    // The returned object lives until the function ends, so the id lookup, the range query and the
    // USB test all take place under one hold of the driver, as do the widget updates between them.
    const auto held = camera.lock_driver();
    const int32_t sdk = camera.map_control_id(id);
    if (sdk == Cam_Processor::no_control)
        return;
    int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
    if (!camera.get_control_range(sdk, minimum, maximum, default_value, flag)) {
        frame.control_flag(id) = 0;
        return;
    }
    frame.control_flag(id) = 1;
    // When this test holds, the row starts with its slider disabled and its automatic button
    // available. That start state is applied only on a new connection, so a slider that has since
    // been enabled stays so after a format change. The other branch is applied on every pass.
    if (camera.is_usb_control(sdk)) {
        if (!frame.rediscovering) {
            if (row.slider) row.slider->Enable(false);
            if (row.auto_button) {
                row.auto_button->Enable(true);
                row.auto_button->SetToolTip(wxString());
            }
        }
    } else {
        if (row.slider) row.slider->Enable(true);
        if (row.auto_button) {
            row.auto_button->Enable(false);
            row.auto_button->SetToolTip("Not supported by camera");
        }
    }
    // The default goes to four places that have to agree: the text field, the third entry of the
    // control's range, the value in the capture state and the slider. After a format change all
    // four are skipped, which keeps the user's setting.
    if (!frame.rediscovering) {
        if (row.field) row.field->ChangeValue(wxString::Format("%d", default_value));
        frame.control_range(id)[2] = default_value;
        row.value->store(default_value);
        if (row.slider) {
            // The range comes before the value, since a slider limits its position to the range in
            // force and could otherwise alter a default that lies outside the old one.
            row.slider->SetRange(minimum, maximum);
            row.slider->SetValue(default_value);
        }
    }
}

void UI__Orvantel_Capture::discover_usb_bandwidth()
{
    try {
        discover_usb(*this, *camera, C::usb_bandwidth,
                     {usb_bandwidth_slider, usb_bandwidth_field, usb_bandwidth_auto, &capture_state.usb_bandwidth});
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_usb_speed()
{
    try {
        discover_usb(*this, *camera, C::usb_speed,
                     {usb_speed_slider, usb_speed_field, usb_speed_auto, &capture_state.usb_speed});
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// Checks each thermal control separately. Any one of them being present also sets the thermal_rows
// flag, and that shared flag decides below whether the periodic refresh is needed.
void UI__Orvantel_Capture::discover_thermal_controls()
{
    // Caught here, unlike the original sequence: one failing thermal control must not end
    // the whole discovery and leave the other rows unprepared.
    try {
        // Looks up a control and hands its driver id back through `sdk`. A control without an id
        // leaves its flag alone, one the driver does not offer has it cleared, and for a present
        // one the caller sets the flag. `sdk` is shared by all the calls, so it must be used
        // before the next one.
        auto present = [&](C id, int32_t& sdk) {
            sdk = driver()->map_control_id(id);
            if (sdk == Cam_Processor::no_control)
                return false;
            if (!driver()->has_control(sdk)) {
                control_flag(id) = 0;
                return false;
            }
            return true;
        };
        int32_t sdk = 0;
        int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
        if (present(C::cooler_on, sdk)) {
            control_flag(C::cooler_on) = control_flag(C::thermal_rows) = 1;
            fill_choice(cooler_state_choice, {"Off", "Active"});
        }
        if (present(C::cooler_target, sdk)) {
            control_flag(C::cooler_target) = control_flag(C::thermal_rows) = 1;
            // The rediscovering test comes first, so after a format change the range is not even
            // queried and the target temperature on the slider stays where the user put it.
            if (!rediscovering && driver()->get_control_range(sdk, minimum, maximum, default_value, flag) &&
                target_temp_slider) {
                target_temp_slider->SetRange(minimum, maximum);
                target_temp_slider->SetValue(default_value);
            }
        }
        if (present(C::cooler_power, sdk))
            control_flag(C::cooler_power) = control_flag(C::thermal_rows) = 1;
        for (auto [id, choice] : {std::pair{C::fan, cooling_fan_choice}, std::pair{C::dew_heater, dew_heater_choice}}) {
            if (!present(id, sdk))
                continue;
            control_flag(id) = control_flag(C::thermal_rows) = 1;
            // The result must be checked before `maximum` is used: the variable is shared, so
            // after a failed query it could still hold the limit of a previous control. Without a
            // range the choice is emptied, but its row remains flagged as present.
            const bool ranged = driver()->get_control_range(sdk, minimum, maximum, default_value, flag);
            fill_choice(choice, ranged ? Orvantel::level_entries(maximum) : std::vector<std::string>{});
        }
        if (present(C::sensor_temperature, sdk)) {
            control_flag(C::sensor_temperature) = control_flag(C::thermal_rows) = 1;
            // The number of sensors is the current value of a different control,
            // temperature_sensors, not of the temperature reading itself. The first sensor is
            // selected only if that count produced any entries.
            const int32_t count = driver()->get_control_current(driver()->map_control_id(C::temperature_sensors));
            const auto entries = Orvantel::sensor_entries(count);
            fill_choice(temperature_sensor_choice, entries);
            if (temperature_sensor_choice && !entries.empty())
                temperature_sensor_choice->SetSelection(0);
        }
        if (control_flag(C::thermal_rows)) {
            const int interval = Orvantel::cooler_refresh_interval_ms(
                cooler_update_choice ? cooler_update_choice->GetSelection() : wxNOT_FOUND);
            // The timer is created and bound to this window once, then reused by later passes. One
            // that is already running is not restarted, so its current interval stays in force.
            if (!cooler_timer) {
                cooler_timer = std::make_unique<OrvTimer>();
                cooler_timer->init(this, Orvantel::Ids::timer_cooler_refresh);
            }
            // Also after a master reset, which only stops the timer: the readings resume.
            if (!cooler_timer->is_running())
                cooler_timer->start(interval, OrvTimer::kind_cooler_refresh);
            update_cooler_status();
        }
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// Shared by the fast preview and shutter rows. A present control also sets thermal_rows, so either
// row is enough to raise that flag. The text field gets a placeholder instead of a reading, while
// the box takes the driver's current value, any non-zero value counting as ticked.
static void discover_state_row(UI__Orvantel_Capture& frame, Cam_Processor& camera, C id, wxTextCtrl* field,
                               wxCheckBox* box)
{
    // Held to the end of the function, so the presence test and the reading of the current value
    // belong to one hold of the driver.
    const auto held = camera.lock_driver();
    const int32_t sdk = camera.map_control_id(id);
    if (sdk == Cam_Processor::no_control)
        return;
    if (camera.has_control(sdk)) {
        frame.control_flag(C::thermal_rows) = 1;
        frame.control_flag(id) = 1;
        if (field)
            field->ChangeValue("Wait...");
    } else {
        frame.control_flag(id) = 0;
    }
    if (box)
        box->SetValue(camera.get_control_current(sdk) != 0);
}

void UI__Orvantel_Capture::discover_fast_preview()
{
    try {
        discover_state_row(*this, *camera, C::fast_preview, fast_preview_field, fast_preview_box);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_shutter_state()
{
    try {
        discover_state_row(*this, *camera, C::shutter_state, shutter_state_field, shutter_state_box);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_binning()
{
    try {
        // The count is updated before it is read, so the rows are built from this camera's count.
        // Below 1 the flag is cleared and neither the list nor the bin level is touched.
        driver()->update_bin_count();
        const int n = driver()->get_bin_count();
        if (n < 1) {
            control_flag(C::binning) = 0;
            return;
        }
        // A framework camera's binning may have been set on the device or its server: the row
        // shows the level the driver delivers at.
        if (engine_mode == Orvantel::Ids::engine_framework)
            bin_level = std::max<uint16_t>(1, driver()->get_bin_level());
        fill_choice(binning_choice, Orvantel::binning_entries(n));
        // Levels count from 1 and list entries from 0. With four entries, level 2 selects entry 1;
        // level 5 would give entry 4, which the bounds test rejects, leaving the refilled list
        // without a selection. With a single entry the result is always 0, whatever the level.
        const int selected = n > 1 ? int(bin_level) - 1 : 0;
        if (binning_choice && selected >= 0 && selected < n)
            binning_choice->SetSelection(selected);
        control_flag(C::binning) = 1;
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// Reads the sizes for the current binning, works out slider ranges and an origin from them, and
// then brings the widgets and the capture state into line. While reconnecting it returns at once
// and leaves the region untouched.
void UI__Orvantel_Capture::discover_roi_controls()
{
    if (reconnecting)
        return;
    try {
        int32_t x = 0, y = 0;
        // Here the position query serves as the test for region support. The coordinates it
        // returns are not used further: the origin comes from roi_sliders or from the carried
        // region.
        if (!driver()->get_roi_position(x, y))
            return;
        control_flag(C::roi) = 1;
        uint16_t max_w = 0, max_h = 0, w = 0, h = 0;
        driver()->get_binned_max_resolution(max_w, max_h);
        driver()->get_resolution(w, h);
        Orvantel::Roi_Sliders r = Orvantel::roi_sliders(max_w, max_h, w, h);
        const Orvantel::Roi_Geometry now{w, h, max_w, max_h};
        if (rediscovering) {
            // The reopened camera takes the region the user chose (drawn, typed or moved), at
            // the same place on the sensor after a change of binning or size, not a centred one.
            const Orvantel::Roi_Origin kept = Orvantel::carry_roi_origin(
                {capture_state.roi_x.load(), capture_state.roi_y.load()}, roi_geometry, now);
            // The carried origin is limited to what the new size allows: with a range of 600, a
            // carried x of 800 becomes 600. The clamp requires both ranges to be zero or more.
            r.x = std::clamp(kept.x, 0, r.x_range);
            r.y = std::clamp(kept.y, 0, r.y_range);
        }
        // Replaced only now, because carry_roi_origin above needs the previous geometry together
        // with the new one to convert the origin. Moving this up would make both the same and lose
        // the change of binning or size.
        roi_geometry = now;
        for (auto [slider, range, position, field] :
             {std::tuple{roi_x_slider, r.x_range, r.x, roi_x_field}, std::tuple{roi_y_slider, r.y_range, r.y, roi_y_field}}) {
            // The rows show the zero-based origin plus one, as every ROI handler does.
            const int shown = Orvantel::roi_display_value(position);
            if (slider) {
                // The limits are shifted by one just like the value, so a range of 600 gives a
                // slider running from 1 to 601. Range and value must use the same shift or the
                // ends of the sensor could not be reached.
                slider->SetRange(Orvantel::roi_display_value(0), Orvantel::roi_display_value(range));
                slider->SetValue(shown);
                slider->Enable(r.active);
                slider->set_default_value(shown);
            }
            if (field)
                field->ChangeValue(wxString::Format("%d", shown));
        }
        // The capture state receives the zero-based origin, not the numbers shown in the rows.
        capture_state.roi_enabled.store(r.active);
        capture_state.roi_x.store(r.x);
        capture_state.roi_y.store(r.y);
        // Set last, so that a thread which finds the region pending also sees the enabled state
        // and the origin stored just before.
        capture_state.pending_control.store(C::roi);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_debayer()
{
    try {
        if (driver()->needs_debayer()) {
            control_flag(C::debayer) = 1;
            capture_state.debayer_enabled.store(true);
            // The pattern is stored as reported, but it is selected in the list only if it is a
            // valid index there. For an unlisted pattern the choice therefore keeps its earlier
            // selection.
            const int32_t pattern = driver()->get_bayer_pattern();
            capture_state.bayer_pattern.store(pattern);
            if (bayer_pattern_choice && pattern >= 0 && unsigned(pattern) < bayer_pattern_choice->GetCount())
                bayer_pattern_choice->SetSelection(pattern);
            // This row is tied to both conditions: it is shown for a DSLR that needs debayering
            // and hidden for other engines that do.
            if (dslr_processing_row)
                dslr_processing_row->ShowItems(engine_mode == Orvantel::Ids::engine_dslr);
        } else {
            control_flag(C::debayer) = 0;
            capture_state.debayer_enabled.store(false);
        }
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// The two 16-bit flags are refreshed on every pass. The stretch sliders and fields are filled from
// the capture state only on a new connection, because after a format change they already show what
// the user set.
void UI__Orvantel_Capture::discover_control_40()
{
    try {
        control_flag(C::sixteen_bit_stream) = driver()->is_16bit_mode();
        control_flag(C::sixteen_bit_mapping) = driver()->has_control(driver()->map_control_id(C::sixteen_bit_mapping));
        if (rediscovering)
            return;
        const double coefficient = capture_state.asinh_factor.load();
        const int32_t stretch = capture_state.asinh_scale.load();
        const double black = capture_state.asinh_offset.load();
        const int32_t strength = capture_state.stretch_strength.load();
        const int32_t gamma = capture_state.stretch_gamma_x100.load();
        auto set = [](qzSlider* s, int lo, int hi, int pos) {
            if (s) {
                s->SetRange(lo, hi);
                s->SetValue(pos);
            }
        };
        set(transform_coefficient_slider, 1, 100, int(100 * coefficient));
        // This slider holds the coefficient times 100, so the default position 10 stands for a
        // coefficient of 0.1, and a stored 0.5 is placed at 50.
        if (transform_coefficient_slider)
            transform_coefficient_slider->set_default_value(10);
        set_text(this, id_transform_coefficient_field, wxString::Format("%0.1f", coefficient));
        set(asinh_stretch_slider, 0, 10000, stretch);
        set_text(this, id_asinh_stretch_field, wxString::Format("%u", unsigned(stretch)));
        // The black-point slider holds the black point x 10000 (the handlers' scale), in the
        // range of its "Extend" box.
        const Orvantel::Slider_Setting black_range = Orvantel::black_point_range(black > 0.1 + 1e-9);
        set(asinh_black_slider, black_range.minimum, black_range.maximum,
            std::clamp(Orvantel::black_point_position(black), black_range.minimum, black_range.maximum));
        // The field shows the stored black point itself, whereas the slider position was clamped
        // to its range. A black point of 0.05 reads 0.05000 with the slider at 500.
        set_text(this, id_asinh_black_field, wxString::Format("%0.5f", black));
        set(gamma_strength_slider, 0, 1000, strength);
        // The two gamma sliders share the range 0 to 1000 but not the scale. Strength is divided
        // by 1000, so 250 reads 0.250; the stretch below is divided by 100, so 250 reads 2.500.
        set_text(this, id_gamma_strength_field, wxString::Format("%0.3f", strength / 1000.0));
        set(gamma_stretch_slider, 0, 1000, gamma);
        set_text(this, id_gamma_stretch_field, wxString::Format("%0.3f", gamma / 100.0));
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_flip()
{
    try {
        // Without flip support the boxes and the stored mode are reset together, so a flip chosen
        // earlier is neither shown nor left in the capture state. With support, both keep their
        // values.
        if (!driver()->has_control(driver()->map_control_id(C::flip))) {
            control_flag(C::flip) = 0;
            if (flop_box) flop_box->SetValue(false);
            if (flip_box) flip_box->SetValue(false);
            capture_state.flip_mode.store(0);
        } else {
            control_flag(C::flip) = 1;
        }
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_control_37()
{
    try {
        control_flag(C::greyscale) = driver()->has_control(driver()->map_control_id(C::greyscale));
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_control_36()
{
    try {
        control_flag(C::integration) = driver()->has_control(driver()->map_control_id(C::integration));
        // The layout is redone after the flag is written, so it can take the new integration state
        // into account.
        relayout_controls();
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_control_22()
{
    try {
        control_flag(C::exposure_delay) = driver()->has_control(driver()->map_control_id(C::exposure_delay));
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// Marked as supported for every camera, writing the support table by index instead of going
// through control_flag.
void UI__Orvantel_Capture::discover_control_54() { control_support[54] = 1; }
void UI__Orvantel_Capture::discover_control_78() { control_flag(C::snapshot) = 1; }

// Puts the software adjustments into their start state and marks which of them are offered. While
// reconnecting it returns at once, so the sliders, modes and stored values remain as they were.
void UI__Orvantel_Capture::discover_software_controls()
{
    if (reconnecting)
        return;
    try {
        const int32_t equalise = capture_state.equalise_percent.load();
        if (equalisation_slider) {
            equalisation_slider->SetRange(1, 100);
            equalisation_slider->SetValue(equalise);
            // The equalisation slider and field show the stored percentage but start disabled,
            // even though the control is flagged as available.
            equalisation_slider->Enable(false);
        }
        if (equalisation_field) {
            equalisation_field->set_value(wxString::Format("%u", unsigned(equalise)) + " %");
            equalisation_field->Enable(false);
        }
        control_flag(C::software_controls) = control_flag(C::preview_controls) = control_flag(C::equalisation) = 1;
        control_flag(C::software_gain) = driver()->has_control(driver()->map_control_id(C::software_gain));
        // 255 is the neutral contrast position, the same number as in the table below. The two
        // must be changed together.
        capture_state.sw_contrast_row.store(255);

        // Each right-click default is the slider's neutral position.
        struct Row {
            qzSlider* slider;
            int lo, hi, neutral;
            wxTextCtrl* field;
            const char* text;
        };
        // Slider positions and displayed numbers use different scales, which is why each row
        // carries its own text: gamma position 10 reads 1, the midpoint 255 of brightness and
        // contrast reads 0, and gain position 100 reads 1.0.
        for (const Row& r : {Row{software_gamma_slider, 1, 70, 10, software_gamma_field, "1"},
                             Row{software_brightness_slider, 0, 510, 255, software_brightness_field, "0"},
                             Row{software_contrast_slider, 0, 510, 255, software_contrast_field, "0"},
                             Row{software_gain_slider, 0, 300, 100, software_gain_field, "1.0"}}) {
            if (r.slider) {
                r.slider->SetRange(r.lo, r.hi);
                r.slider->SetValue(r.neutral);
                r.slider->set_default_value(r.neutral);
            }
            if (r.field)
                r.field->ChangeValue(r.text);
        }

        control_flag(C::software_in_data) = driver()->has_control(driver()->map_control_id(C::software_in_data));
        // Setting a checkbox from code sends no event, so the stored state, the box and the group
        // label are each put back explicitly to keep them in agreement.
        capture_state.sw_controls_in_data.store(false);
        if (apply_saved_box)
            apply_saved_box->SetValue(false);
        if (software_controls_box)
            software_controls_box->SetLabel("Software Controls (Non Destructive)");
        control_flag(C::software_wb) = driver()->has_control(Cam_Processor::colour_query);
        if (wb_apply_saved_box)
            wb_apply_saved_box->Show(!driver()->is_16bit_mode());
        // Only mode 2 is changed, to mode 1, and the matching box is unticked with it. Other modes
        // pass through unchanged.
        if (capture_state.software_wb_mode.load() == 2) {
            capture_state.software_wb_mode.store(1);
            if (wb_apply_saved_box)
                wb_apply_saved_box->SetValue(false);
        }
        fill_choice(wb_algorithm_choice, {"Simple", "Gray World", "Learning"});
        if (wb_algorithm_choice)
            wb_algorithm_choice->SetSelection(1);
        // Must match the index selected just above: entry 1, "Gray World". It is stored separately
        // because selecting an entry from code does not trigger the choice's handler, and it
        // applies even when the widget is missing.
        capture_state.software_wb_algorithm.store(1);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// Fills the DSLR lists and marks the stream as ready and running; the other engines leave at once.
// An exception in any of the fill calls skips everything after it, including the stream states and
// the capture button.
void UI__Orvantel_Capture::discover_dslr_controls()
{
    if (engine_mode != Orvantel::Ids::engine_dslr)
        return;
    try {
        control_flag(C::dslr) = 1;
        check_dslr_shutter_support();
        fill_dslr_fstop_choice();
        fill_dslr_iso_choice();
        fill_dslr_wb_choice();
        fill_dslr_colour_mode_choice();
        fill_dslr_capture_target_choice();
        fill_dslr_power_saving_choice();
        fill_dslr_output_choice();
        fill_dslr_depth_choice();
        stream_ready.store(true);
        streaming.store(true);
        // Cleared here rather than at the end of the whole discovery, so on the DSLR engine the
        // later steps of populate_controls and its menu setup run as for a new connection.
        rediscovering = false;
        // Fields 3 and 6 count from zero, so the status bar needs at least seven fields.
        if (wxStatusBar* bar = GetStatusBar()) {
            bar->SetStatusText("FPS: N/A", 3);
            bar->SetStatusText("STATUS: DSLR Connected", 6);
        }
        if (capture_data_button)
            capture_data_button->Enable(true);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

// The list position equals the driver's value, 0 for OFF and 1 for ON. Any other value leaves the
// refilled list without a selection instead of showing a wrong state.
static void fill_off_on(wxChoice* choice, int selected)
{
    fill_choice(choice, {"OFF", "ON"});
    if (choice && (selected == 0 || selected == 1))
        choice->SetSelection(selected);
}

void UI__Orvantel_Capture::discover_toupcam_modes()
{
    try {
        int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
        const int32_t sdk81 = driver()->map_control_id(C::bad_pixel_on);
        // Without an id for the switch, the threshold is not asked about either: both flags are
        // cleared together.
        if (sdk81 == Cam_Processor::no_control) {
            control_flag(C::bad_pixel_on) = control_flag(C::bad_pixel_threshold) = 0;
        } else {
            if (driver()->get_control_range(sdk81, minimum, maximum, default_value, flag)) {
                control_flag(C::bad_pixel_on) = 1;
                // What the user chose goes to the camera again with the start values: the
                // row shows that, the camera's default only until the user chose.
                if (bad_pixel_box && remembered.bad_pixel_state != Orvantel::unset_value)
                    bad_pixel_box->SetValue(remembered.bad_pixel_state != 0);
                else if (!rediscovering && bad_pixel_box)
                    bad_pixel_box->SetValue(default_value != 0);
            } else {
                control_flag(C::bad_pixel_on) = 0;
            }
            const int32_t sdk82 = driver()->map_control_id(C::bad_pixel_threshold);
            if (driver()->get_control_range(sdk82, minimum, maximum, default_value, flag)) {
                if (threshold_slider)
                    threshold_slider->SetRange(minimum, maximum);
                control_flag(C::bad_pixel_threshold) = 1;
                // A threshold the user has set takes precedence over the camera's default. After a
                // format change with none set, the condition below leaves slider and field alone;
                // on a new connection the default is shown.
                const int32_t shown = remembered.bad_pixel_threshold != Orvantel::unset_value
                                          ? remembered.bad_pixel_threshold
                                          : default_value;
                if (!rediscovering || remembered.bad_pixel_threshold != Orvantel::unset_value) {
                    if (threshold_slider)
                        threshold_slider->SetValue(shown);
                    if (threshold_field)
                        threshold_field->set_value(wxString::Format("%d", shown));
                }
            } else {
                control_flag(C::bad_pixel_threshold) = 0;
            }
        }
        const int32_t sdk86 = driver()->map_control_id(C::low_noise);
        if (sdk86 == Cam_Processor::no_control) {
            control_flag(C::low_noise) = 0;
        } else {
            const bool has = driver()->has_control(sdk86);
            if (has) {
                // The write has its own handler so that a refusal is just logged. Without it, the
                // exception would leave the flag below unset and skip the high full well control
                // as well.
                try {
                    driver()->set_control(sdk86, 0, "Low noise");
                } catch (...) {
                    log_line("[TROUPTEK] Low noise set error", Log_Level::info);
                }
                // Read back after the write, so a new connection shows what the driver reports and
                // not simply the value requested.
                const int32_t v = driver()->get_control_current(sdk86);
                if (!rediscovering)
                    fill_off_on(low_noise_choice, v);
            }
            control_flag(C::low_noise) = has;
        }
        const int32_t sdk85 = driver()->map_control_id(C::high_fullwell);
        if (sdk85 == Cam_Processor::no_control) {
            control_flag(C::high_fullwell) = 0;
        } else {
            // Unlike low noise, this mode is only read here, and nothing is written to the camera.
            const bool has = driver()->has_control(sdk85);
            if (has) {
                const int32_t v = driver()->get_control_current(sdk85);
                if (!rediscovering)
                    fill_off_on(high_fullwell_choice, v);
            }
            control_flag(C::high_fullwell) = has;
        }
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_gain_conversion()
{
    try {
        const int32_t sdk = driver()->map_control_id(C::gain_conversion);
        if (sdk == Cam_Processor::no_control)
            return;
        int32_t minimum = 0, maximum = 0, default_value = 0, flag = 0;
        if (!driver()->get_control_range(sdk, minimum, maximum, default_value, flag)) {
            control_flag(C::gain_conversion) = 0;
            return;
        }
        control_flag(C::gain_conversion) = 1;
        // Leaves before the list is refilled, because fill_choice would drop the entry the user
        // selected.
        if (rediscovering)
            return;
        const auto entries = Orvantel::gain_conversion_entries(maximum);
        fill_choice(gain_conversion_choice, entries);
        // The default serves as an index into the new list. The sign is tested before the cast,
        // and a default beyond the list selects nothing: with two entries, 1 selects the second
        // and 2 is ignored.
        if (gain_conversion_choice && default_value >= 0 && size_t(default_value) < entries.size())
            gain_conversion_choice->SetSelection(default_value);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}

void UI__Orvantel_Capture::discover_led_indicators()
{
    try {
        const int32_t sdk = driver()->map_control_id(C::led_indicators);
        if (sdk == Cam_Processor::no_control)
            return;
        if (!driver()->has_control(sdk)) {
            control_flag(C::led_indicators) = 0;
            return;
        }
        control_flag(C::led_indicators) = 1;
        // The box takes the driver's current state on a new connection only; after a format change
        // it keeps what it shows.
        if (!rediscovering && led_box)
            led_box->SetValue(driver()->get_control_current(sdk) != 0);
    } catch (const std::exception& e) {
        show_discovery_error(this, e);
    }
}
