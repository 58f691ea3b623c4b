// The camera's values into the control rows at discovery, and the rows' values into the camera
// once the stream has delivered its first frame. GUI thread; the driver accepts control
// changes while streaming, and Capture_State is written with atomic stores.
#include "mainwindow/main_frame.h"
#include "mainwindow/control_decisions.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "camera/video_engine.h"
#include "mainwindow/discovery_logic.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <tuple>

using Orvantel::Cam_Processor;
using C = Orvantel::Control_Id;

namespace {
// Ties one camera control to its slider, its text field and its stored value in Capture_State. The
// pointers are borrowed. Slider and field may be null, since apply_row_default tests them, but the
// value pointer must be set because it is dereferenced untested.
struct Row_Binding {
    qzSlider* slider;
    qzTextCtrl* field;
    std::atomic<int32_t>* value;
};
} // namespace

// Picks the row that belongs to a control id and leaves the work to apply_row_default. The indices
// into intensity_sliders and colour_sliders must stay in step with the fields beside them;
// update_auto_wb relies on the same positions 2 to 5 for white balance.
void UI__Orvantel_Capture::apply_control_range(C id, int32_t minimum, int32_t maximum, int32_t default_value)
{
    Orvantel::Capture_State& s = capture_state;
    Row_Binding row{};
    switch (id) {
    case C::gain: row = {gain_slider, gain_field, &s.gain}; break;
    case C::gamma: row = {intensity_sliders[0], intensity_fields[0], &s.gamma}; break;
    case C::brightness: row = {intensity_sliders[1], intensity_fields[1], &s.brightness}; break;
    case C::contrast: row = {intensity_sliders[2], intensity_fields[2], &s.contrast}; break;
    case C::sharpness: row = {intensity_sliders[3], intensity_fields[3], &s.sharpness}; break;
    case C::hue: row = {colour_sliders[0], colour_fields[0], &s.hue}; break;
    case C::saturation: row = {colour_sliders[1], colour_fields[1], &s.saturation}; break;
    case C::white_balance: row = {colour_sliders[2], colour_fields[2], &s.white_balance}; break;
    case C::wb_red: row = {colour_sliders[3], colour_fields[3], &s.wb_red}; break;
    case C::wb_green: row = {colour_sliders[4], colour_fields[4], &s.wb_green}; break;
    case C::wb_blue: row = {colour_sliders[5], colour_fields[5], &s.wb_blue}; break;
    case C::colour_temp: row = {colour_sliders[6], colour_fields[6], &s.colour_temp}; break;
    case C::colour_tint: row = {colour_sliders[7], colour_fields[7], &s.colour_tint}; break;
    case C::black_level: row = {offset_slider, offset_field, &s.black_level}; break;
    // An id with no row here, such as exposure or the USB controls, leaves before anything is
    // written, so its entry in the range table and its stored value stay as they were.
    default: return;
    }
    // The callee takes default, maximum, minimum, the reverse of this method's own order. All
    // three are int32_t, so the compiler would not notice a mix-up.
    apply_row_default(default_value, maximum, minimum, row.slider, row.field, id, row.value);
}

// Settles which value the control starts with, then writes it to the slider, the range table, the
// stored atomic and the field. The stored value is the one apply_camera_defaults later sends to
// the camera, so nothing is sent from here.
void UI__Orvantel_Capture::apply_row_default(int32_t default_value, int32_t maximum, int32_t minimum, qzSlider* slider,
                                             qzTextCtrl* field, C id, std::atomic<int32_t>* value)
{
    int32_t v = default_value;
    // Only a rediscovery with a value already stored keeps that value; otherwise the camera's
    // default wins. With limits 0 to 300, a stored 120 stays 120 and a stored 450 becomes 300. The
    // limits are sorted first because std::clamp has undefined behaviour when low exceeds high.
    if (rediscovering && value->load() != Orvantel::unset_value) {
        // The value in force, not the slider's position: an automatic mode moves the slider to
        // its end while the camera keeps its own value.
        v = std::clamp(value->load(), std::min(minimum, maximum), std::max(minimum, maximum));
        log_line_value("[MAIN] Using default value from software for UI control id ", Orvantel::control_number(id), Log_Level::info);
    } else {
        log_line_value("[MAIN] Using default value from camera for UI control id ", Orvantel::control_number(id), Log_Level::info);
    }
    // White balance is shown in native units even when the user has chosen percentages;
    // update_auto_wb formats it the same way.
    const bool white_balance = Orvantel::is_white_balance(id);
    const wxString text = settings.General.display_units && !white_balance
                              ? wxString::Format("%d %%", Orvantel::percent_of_range(minimum, maximum, v))
                              : wxString::Format("%d", v);
    if (slider) {
        slider->SetRange(minimum, maximum);
        slider->SetValue(v);
        slider->set_default_value(v);
    }
    auto& range = control_range(id);
    range[0] = minimum;
    range[1] = maximum;
    // After a rediscovery v may be the user's value rather than the camera's default, so the third
    // slot keeps the default recorded earlier. The two limits above are refreshed either way.
    if (!rediscovering)
        range[2] = v;
    value->store(v);
    if (field)
        field->set_value(text);
}

// Brings the exposure row in line with the automatic mode; it does not switch the mode in the
// camera. With on set, the row is locked and reads AUTO while the stored exposure is left alone.
// With both flags false, only the label and the enabled states change, and slider position and
// text stay.
void UI__Orvantel_Capture::update_auto_exposure(bool on, bool refresh)
{
    if (auto_exposure_button)
        auto_exposure_button->SetLabel(on ? "Auto Exposure: ON" : "Auto Exposure: OFF");
    if (exposure_slider) {
        exposure_slider->Enable(!on);
        if (on)
            exposure_slider->set_value(exposure_slider->get_min());
    }
    if (exposure_scale_choice)
        exposure_scale_choice->Enable(!on);
    if (auto_exposure_lock_field)
        auto_exposure_lock_field->Enable(on);
    if (on) {
        if (exposure_field)
            exposure_field->set_value("AUTO");
    } else if (refresh) {
        // What the camera exposes now is the value in force: the row and the next manual
        // setting start from it.
        if (const auto held = camera_control_value(C::exposure); held && *held > 0)
            capture_state.exposure.store(*held);
        // Loaded again after the possible store above: if the camera gave no reading, or one of
        // zero or less, the previously stored exposure is what the row shows.
        const int64_t exposure = capture_state.exposure.load();
        if (exposure_slider)
            exposure_slider->set_value(exposure);
        // The stored exposure counts in the driver's units, so it is divided down for display:
        // 25000 at 1000 units per ms reads "25 ms". The division drops any fraction, and the floor
        // of 1 prevents a division by zero. Without a camera the stored number is shown undivided.
        const int64_t units = camera ? std::max<int32_t>(1, driver()->get_exposure_units_per_ms()) : 1;
        if (exposure_field)
            exposure_field->set_value(wxString::Format("%lld ms", static_cast<long long>(exposure / units)));
    }
}

// Gain counterpart of update_auto_exposure, with the same meaning of on and refresh. The two lock
// widgets work the opposite way to the gain slider: they are usable only while the automatic mode
// is on.
void UI__Orvantel_Capture::update_auto_gain(bool on, bool refresh)
{
    if (auto_gain_button)
        auto_gain_button->SetLabel(on ? "Auto Gain: ON" : "Auto Gain: OFF");
    if (gain_slider) {
        gain_slider->Enable(!on);
        if (on)
            gain_slider->SetValue(gain_slider->GetMin());
    }
    if (auto_gain_lock_slider)
        auto_gain_lock_slider->Enable(on);
    if (auto_gain_lock_field)
        auto_gain_lock_field->Enable(on);
    if (on) {
        if (gain_field)
            gain_field->set_value("AUTO");
    } else if (refresh) {
        // These limits were recorded by apply_row_default. The reading is clamped to them before
        // it is stored, so with 0 to 400 a reading of 450 is kept as 400; without a reading the
        // stored gain stands.
        const auto& range = control_range(C::gain);
        if (const auto held = camera_control_value(C::gain))
            capture_state.gain.store(std::clamp(*held, std::min(range[0], range[1]), std::max(range[0], range[1])));
        const int32_t g = capture_state.gain.load();
        const wxString text = settings.General.display_units
                                  ? wxString::Format("%d %%", Orvantel::percent_of_range(range[0], range[1], g))
                                  : wxString::Format("%d", g);
        if (gain_slider)
            gain_slider->SetValue(g);
        if (gain_field)
            gain_field->set_value(text);
    }
}

// Asks the camera for the value it holds now. An empty result covers no camera, an unsupported or
// unmapped control, an unset reading and a driver exception, which is logged here and not passed
// on. Callers can therefore treat empty simply as "keep the stored value".
std::optional<int32_t> UI__Orvantel_Capture::camera_control_value(C id)
{
    if (!camera || !control_flag(id))
        return std::nullopt;
    try {
        // The driver reads and writes by its own control numbers, so the program's id has to be
        // translated first; no_control means this camera has no equivalent.
        const int32_t sdk = driver()->map_control_id(id);
        if (sdk == Cam_Processor::no_control)
            return std::nullopt;
        const int32_t value = driver()->get_control_current(sdk);
        if (value == Orvantel::unset_value)
            return std::nullopt;
        return value;
    } catch (const std::exception& e) {
        log_line_value(std::string("[MAIN] Unable to read the camera's value (") + e.what() + ") of control number ",
                       Orvantel::control_number(id), Log_Level::warning);
    } catch (...) {
        log_line_value("[MAIN] Unable to read the camera's value of control number ", Orvantel::control_number(id),
                       Log_Level::warning);
    }
    return std::nullopt;
}

// Handles the four white-balance rows together, since one automatic mode owns them all. Each
// widget is tested for null separately, so a row with only a slider or only a field still works.
void UI__Orvantel_Capture::update_auto_wb(bool on, bool refresh)
{
    Orvantel::Capture_State& s = capture_state;
    // General, red, green, blue.
    const std::tuple<int, C, std::atomic<int32_t>*> rows[] = {
        {2, C::white_balance, &s.white_balance}, {3, C::wb_red, &s.wb_red}, {4, C::wb_green, &s.wb_green},
        {5, C::wb_blue, &s.wb_blue}};
    for (auto [i, id, value] : rows) {
        if (colour_sliders[i]) {
            colour_sliders[i]->Enable(!on);
            if (on)
                colour_sliders[i]->SetValue(0);
        }
        if (colour_fields[i]) {
            // Typed values are for manual white balance, as discovery leaves the fields.
            colour_fields[i]->Enable(!on);
            if (on)
                colour_fields[i]->set_value("AUTO");
        }
        // Locking and the AUTO text are already done for this row at this point. What follows only
        // reloads a manual value, which needs the mode off, a requested refresh and a control the
        // camera supports.
        if (on || !refresh || !control_flag(id))
            continue;
        // Manual again: the row shows what the camera holds (the value it kept or the one its
        // automatic mode chose), in its native units as white balance always is.
        const auto& range = control_range(id);
        const int32_t low = std::min(range[0], range[1]), high = std::max(range[0], range[1]);
        if (const auto held = camera_control_value(id))
            value->store(std::clamp(*held, low, high));
        const int32_t v = value->load();
        // Neither the camera nor the store has a usable value, so the row is left as it is rather
        // than showing the unset marker as a number.
        if (v == Orvantel::unset_value)
            continue;
        if (colour_sliders[i])
            colour_sliders[i]->SetValue(v);
        if (colour_fields[i])
            colour_fields[i]->set_value(wxString::Format("%d", v));
    }
    if (auto_wb_button)
        auto_wb_button->SetLabel(on ? "Auto WB: ON" : "Auto WB: OFF");
}

// Sends the USB control's current mode in either direction, not just when automatic: the
// usb_..._auto_on flag decides. Any id other than the two USB ones is ignored.
void UI__Orvantel_Capture::apply_usb_auto(C id)
{
    if (!camera || (id != C::usb_bandwidth && id != C::usb_speed))
        return;
    const bool bandwidth = id == C::usb_bandwidth;
    const bool automatic = bandwidth ? usb_bandwidth_auto_on : usb_speed_auto_on;
    qzSlider* slider = bandwidth ? usb_bandwidth_slider : usb_speed_slider;
    wxTextCtrl* field = bandwidth ? usb_bandwidth_field : usb_speed_field;
    std::atomic<int32_t>& stored = bandwidth ? capture_state.usb_bandwidth : capture_state.usb_speed;
    try {
        const int32_t sdk = driver()->map_control_id(id);
        int32_t v = 0;
        if (automatic) {
            driver()->set_control_auto(sdk, v, true);
            // What the camera chose is the value in force: the row, the capture log and the
            // next manual setting start from it.
            stored.store(v);
        } else {
            // Automatic mode is switched off before the manual value is sent. The v passed here is
            // only a placeholder and is replaced by the stored value on the next line.
            driver()->set_control_auto(sdk, v, false);
            v = stored.load();
            driver()->set_control(sdk, v, bandwidth ? "USB Bandwidth" : "USB Speed");
        }
        // Reached only if the driver calls succeeded; an exception skips this block and leaves the
        // widgets unchanged. ChangeValue is used because, unlike SetValue, it raises no text event
        // that would look like typing.
        if (slider) {
            slider->Enable(!automatic);
            slider->SetValue(v);
        }
        if (field) {
            field->SetEditable(!automatic);
            field->ChangeValue(wxString::Format("%d", v));
        }
    } catch (const std::exception& e) {
        log_line(std::string("[MAIN] Unable to set automatic value for the USB control") + e.what(), Log_Level::warning);
    }
}

// For the two USB controls the passed sdk_id and value are not used: bandwidth goes to 0, and
// speed to 0 in 16-bit mode or 1 otherwise. Other controls get the value as given. Driver
// exceptions pass through to apply_camera_defaults, which logs them per control.
void UI__Orvantel_Capture::apply_qhy_default(C id, int32_t sdk_id, int32_t value)
{
    if (id == C::usb_bandwidth) {
        driver()->set_control(driver()->map_control_id(C::usb_bandwidth), 0, "USB Bandwidth");
    } else if (id == C::usb_speed) {
        const int32_t speed = driver()->is_16bit_mode() ? 0 : 1;
        driver()->set_control(driver()->map_control_id(C::usb_speed), speed, "USB Speed");
        if (usb_speed_slider)
            usb_speed_slider->SetValue(speed);
        if (usb_speed_field)
            usb_speed_field->ChangeValue(speed ? "1" : "0");
        if (usb_bandwidth_field)
            usb_bandwidth_field->ChangeValue("0");
        if (usb_bandwidth_slider)
            usb_bandwidth_slider->SetValue(0);
    } else {
        driver()->set_control(sdk_id, value, "");
    }
}

// Sends the stored values to the camera in a fixed order: USB, exposure, image controls, automatic
// modes, then thermal, pixel correction and gain conversion. Each step catches its own failures,
// so one rejected control does not stop the rest. With no camera or a DSLR engine it returns at
// once, leaving state_rows_ready and thermal_reapply untouched.
void UI__Orvantel_Capture::apply_camera_defaults()
{
    if (engine_mode == Orvantel::Ids::engine_dslr || !camera)
        return;
    log_line("[MAIN] Setting default control values", Log_Level::info);
    const int32_t unset = Orvantel::unset_value;
    auto failed = [](C id) {
        log_line_value("[MAIN] Unable to set the default parameter for control number ", Orvantel::control_number(id),
                       Log_Level::error);
    };

    for (C id : {C::usb_bandwidth, C::usb_speed}) {
        try {
            const int32_t sdk = driver()->map_control_id(id);
            const int32_t value = int32_t(Orvantel::stored_control_value(capture_state, id));
            if (sdk == Cam_Processor::no_control || value == unset || !control_flag(id))
                continue;
            // The driver decides first: a control it reports as a USB control follows the
            // automatic or manual mode through apply_usb_auto, whatever the engine. Only the
            // others reach the engine-specific branch.
            if (driver()->is_usb_control(sdk))
                apply_usb_auto(id);
            else if (engine_mode == Orvantel::Ids::engine_qhy)
                apply_qhy_default(id, sdk, value);
            else
                driver()->set_control(sdk, value, "");
        } catch (...) {
            failed(id);
        }
    }
    try {
        // Sent even when automatic exposure is on; the mode itself follows further down, after
        // this value.
        driver()->set_exposure(capture_state.exposure.load());
    } catch (...) {
        failed(C::exposure);
    }
    // The image controls, gain to colour tint.
    for (int n = Orvantel::control_number(C::gain); n <= Orvantel::control_number(C::colour_tint); ++n) {
        // The loop walks enum numbers, so gain to colour_tint must remain one run of ids. A new id
        // placed between them would be sent from here too, if it is mapped, supported and has a
        // stored value.
        const C id = static_cast<C>(n);
        try {
            const int32_t sdk = driver()->map_control_id(id);
            const int32_t value = int32_t(Orvantel::stored_control_value(capture_state, id));
            if (sdk == Cam_Processor::no_control || value == unset || !control_flag(id))
                continue;
            // A manual value would take the control from the automatic mode that owns it (the
            // mode itself is sent below).
            if ((id == C::gain && capture_state.auto_gain.load()) ||
                (Orvantel::is_white_balance(id) && capture_state.auto_wb.load()))
                continue;
            if (engine_mode == Orvantel::Ids::engine_svbony && id >= C::wb_red && id <= C::wb_blue)
                continue;   // that SDK sets the white-balance channels itself
            if (engine_mode == Orvantel::Ids::engine_qhy)
                apply_qhy_default(id, sdk, value);
            else
                driver()->set_control(sdk, value, "");
        } catch (...) {
            failed(id);
        }
    }
    const std::pair<C, const char*> autos[] = {{C::auto_gain, "[MAIN] Unable to set automatic Gain"},
                                               {C::auto_exposure, "[MAIN] Unable to set automatic Exposure"},
                                               {C::auto_wb, "[MAIN] Unable to set automatic White Balance"}};
    for (auto [id, text] : autos) {
        try {
            const int32_t sdk = driver()->map_control_id(id);
            if (sdk == Cam_Processor::no_control || !driver()->has_control(sdk))
                continue;
            // The off state is sent as an explicit 0 as well, so a mode the camera still had on is
            // ended when the program holds it as off.
            const bool on = id == C::auto_gain       ? capture_state.auto_gain.load()
                            : id == C::auto_exposure ? capture_state.auto_exposure.load()
                                                     : capture_state.auto_wb.load();
            driver()->set_control(sdk, on ? 1 : 0, "");
        } catch (...) {
            log_line(text, Log_Level::error);
        }
    }
    // Cooler, fan, setpoint and heater are restored only on request. Values still unset are
    // skipped, and the request is cleared afterwards even if a step failed, so the next call does
    // not repeat it.
    if (remembered.thermal_reapply) {
        const std::tuple<C, int32_t, const char*> thermal[] = {
            {C::cooler_on, remembered.cooler_state, "[MAIN] Unable to set cooler state"},
            {C::fan, remembered.fan, "[MAIN] Unable to set fan state"},
            {C::cooler_target, remembered.cooler_setpoint, "[MAIN] Unable to set cooler setpoint value"},
            {C::dew_heater, remembered.heater, "[MAIN] Unable to set dew heater value"}};
        for (auto [id, value, text] : thermal) {
            try {
                const int32_t sdk = driver()->map_control_id(id);
                if (driver()->has_control(sdk) && value != unset)
                    driver()->set_control(sdk, value, "");
            } catch (...) {
                log_line(text, Log_Level::error);
            }
        }
        remembered.thermal_reapply = false;
        update_cooler_status();
    }
    try {
        const int32_t sdk81 = driver()->map_control_id(C::bad_pixel_on);
        if (sdk81 != Cam_Processor::no_control && driver()->has_control(sdk81) && remembered.bad_pixel_state != unset) {
            // The inner try keeps a rejected on/off state from skipping the threshold below. The
            // outer one catches failures in looking the controls up, which end the whole pixel
            // correction step.
            try {
                driver()->set_control(sdk81, remembered.bad_pixel_state, "");
            } catch (...) {
                log_line("[MAIN] Unable to set pixel correction state", Log_Level::error);
            }
        }
        const int32_t sdk82 = driver()->map_control_id(C::bad_pixel_threshold);
        if (sdk82 != Cam_Processor::no_control && driver()->has_control(sdk82) &&
            remembered.bad_pixel_threshold != unset) {
            try {
                driver()->set_control(sdk82, remembered.bad_pixel_threshold, "");
            } catch (...) {
                log_line("[MAIN] Unable to set pixel correction threshold value", Log_Level::error);
            }
        }
    } catch (...) {
        log_line("[MAIN] Unable to set control: Bad Pixel mapping", Log_Level::error);
    }
    try {
        const int32_t sdk83 = driver()->map_control_id(C::gain_conversion);
        if (sdk83 != Cam_Processor::no_control && driver()->has_control(sdk83) && gain_conversion_choice) {
            try {
                // The position in the list is itself the value sent, so the order of the entries
                // in gain_conversion_choice has to match the driver's numbering.
                driver()->set_control(sdk83, gain_conversion_choice->GetSelection(), "");
            } catch (...) {
                log_line("[MAIN] Unable to set gain conversion value", Log_Level::error);
            }
        }
    } catch (...) {
        log_line("[MAIN] Unable to set control: Gain control", Log_Level::error);
    }
    // Set once every step has been tried, whether or not each one succeeded.
    capture_state.state_rows_ready.store(true);
    log_line("[MAIN] Set camera default control values", Log_Level::info);
}

// Completes the start of a stream: the capture engine gets the control tables, the camera gets its
// values, and only then are the streaming flags raised and the capture controls enabled.
void UI__Orvantel_Capture::send_initial_values()
{
    log_line("[MAIN] Sending initial values for the log file", Log_Level::info);
    if (capture_engine) {
        capture_engine->set_control_support(control_support.data());
        capture_engine->set_control_ranges(control_ranges[0].data());
    }
    wxStatusBar* bar = GetStatusBar();
    if (bar)
        bar->SetStatusText("STATUS: Applying Camera Defaults", 6);
    // Must come before the two flags below, so that code going by them finds the values already
    // sent.
    apply_camera_defaults();
    stream_ready.store(true);
    streaming.store(true);
    // Ends the rediscovery: from here on apply_row_default takes the camera's defaults again until
    // the flag is set anew.
    rediscovering = false;
    if (camera && (engine_mode == Orvantel::Ids::engine_zwo || engine_mode == Orvantel::Ids::engine_qhy ||
                   engine_mode == Orvantel::Ids::engine_svbony)) {
        int32_t x = 0, y = 0;
        // If the driver cannot report an origin, the sliders and fields keep what they show
        // instead of jumping to the 0, 0 that x and y start with.
        if (driver()->get_roi_position(x, y)) {
            // Sliders and fields alike show the origin the camera holds.
            if (roi_x_field) roi_x_field->ChangeValue(wxString::Format("%d", Orvantel::roi_display_value(x)));
            if (roi_y_field) roi_y_field->ChangeValue(wxString::Format("%d", Orvantel::roi_display_value(y)));
            if (roi_x_slider) roi_x_slider->SetValue(Orvantel::roi_display_value(x));
            if (roi_y_slider) roi_y_slider->SetValue(Orvantel::roi_display_value(y));
        }
    }
    relayout_controls();
    if (capture_data_button)
        capture_data_button->Enable(true);
    set_stream_items_enabled(true, engine_mode);
    // Copies the positions of the software sliders into Capture_State, so processing starts from
    // what the window shows. A slider that does not exist leaves its stored value unchanged.
    if (software_gamma_slider) capture_state.sw_gamma_curve.store(software_gamma_slider->GetValue());
    if (software_brightness_slider) capture_state.sw_brightness_row.store(software_brightness_slider->GetValue());
    if (software_contrast_slider) capture_state.sw_contrast_row.store(software_contrast_slider->GetValue());
    if (engine_mode != Orvantel::Ids::engine_dslr)
        start_histogram();
    if (bar)
        bar->SetStatusText("STATUS: Streaming", 6);
    update_depth_status();
    // Raised last, after the defaults, the region fields and the histogram have been dealt with.
    capture_state.streaming_started.store(true);
    log_line("[MAIN] Camera is Streaming", Log_Level::stream_started);
}
