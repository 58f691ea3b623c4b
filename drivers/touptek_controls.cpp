// The Touptek driver's controls: which a camera has, their ranges and current values, and
// setting them (image controls, cooler, fan, heater, modes, exposure).
#include "drivers/touptek_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "drivers/detail/touptek_internal.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace Orvantel {

namespace {

// Stands for "no value" in every read here. Callers compare with it before scaling, since -9999 /
// 10 would give -999 and pass for a real reading.
constexpr int32_t unset = -9999;
constexpr int32_t absent = Cam_Processor::no_control;

bool is_16bit_format(int32_t code)
{
    return code == Ids::toup_raw16 || code == Ids::toup_rgb48 || code == Ids::toup_mono16;
}

} // namespace

using namespace touptek_detail;

// ---- controls ------------------------------------------------------------------------------------------

int32_t Touptek_Processor::map_control_id(Control_Id common_id)
{
    // Common ids without a counterpart end as `absent`, which set_control accepts and ignores.
    // software_wb maps to colour_query, a code that can be asked about through has_control but
    // that set_control also ignores.
    switch (common_id) {
    case Control_Id::usb_speed: return ctl_usb_speed;
    case Control_Id::gain: return ctl_gain;
    case Control_Id::gamma: return ctl_gamma;
    case Control_Id::brightness: return ctl_brightness;
    case Control_Id::contrast: return ctl_contrast;
    case Control_Id::hue: return ctl_hue;
    case Control_Id::saturation: return ctl_saturation;
    case Control_Id::black_level: return ctl_black_level;
    case Control_Id::colour_temp: return ctl_colour_temp;
    case Control_Id::colour_tint: return ctl_tint;
    case Control_Id::exposure_mode: return ctl_exposure_mode;
    case Control_Id::cooler_on: return ctl_cooler;
    case Control_Id::cooler_target: return ctl_cooler_target;
    case Control_Id::cooler_power: return ctl_cooler_power;
    case Control_Id::cooler_status: return ctl_cooler_state;
    case Control_Id::temperature_sensors: return ctl_sensor_count;
    case Control_Id::sensor_temperature: return ctl_temperature;
    case Control_Id::fan: return ctl_fan;
    case Control_Id::dew_heater: return ctl_heater;
    case Control_Id::sixteen_bit_mapping: return ctl_sixteen_bit_mapping;
    case Control_Id::flip: return ctl_flip;
    case Control_Id::auto_exposure: return ctl_auto_exposure;
    case Control_Id::wb_one_touch: return ctl_wb_once;
    case Control_Id::software_wb: return colour_query;
    case Control_Id::gain_conversion: return ctl_conversion_gain;
    case Control_Id::led_indicators: return ctl_taillight;
    case Control_Id::high_fullwell: return ctl_high_fullwell;
    case Control_Id::low_noise: return ctl_low_noise;
    default: return absent;
    }
}

bool Touptek_Processor::processed_format() const
{
    // Relies on the numbering of the format codes: everything from toup_rgb24 to toup_mono16 must
    // be a processed format, and needs_debayer treats all codes below that range as raw. A new
    // format code has to respect both tests.
    return format_code >= Ids::toup_rgb24 && format_code <= Ids::toup_mono16;
}

// Finds out whether the opened camera offers an option by reading it. Only the result code counts;
// the value is dropped.
bool Touptek_Processor::option_readable(int option)
{
    int32_t v = 0;
    return wrapper->get_Option(option, &v) >= 0;
}

// Needs an opened camera, because model flags are valid only after open_device. Gain, USB speed,
// black level, conversion gain and the image controls take the default branch; get_control_range
// answers for those with its own return value.
bool Touptek_Processor::has_control(int32_t code)
{
    switch (code) {
    case ctl_exposure_mode: return true;
    case ctl_cooler: return wrapper->has_model_flag(flag_cooler_switch);
    case ctl_cooler_target: return wrapper->has_model_flag(flag_cooler_target);
    case ctl_cooler_power: return option_readable(opt_cooler_voltage);
    case ctl_temperature: return wrapper->has_model_flag(flag_temperature);
    case ctl_fan: return wrapper->has_model_flag(flag_fan);
    case ctl_heater: return wrapper->has_model_flag(flag_heater);
    // Mapping makes sense only when 16-bit output carries fewer sensor bits: a 12-bit camera in
    // toup_raw16 gives true, a 16-bit camera false. The answer changes with the format, so it must
    // be asked again after a format change.
    case ctl_sixteen_bit_mapping: return is_16bit_format(format_code) && max_bit_depth.load() != 16;
    case ctl_flip: return true;   // flips are done in software
    case ctl_auto_exposure: return true;
    // One-touch white balance needs a processed format as well as colour, while colour_query below
    // needs colour alone. A colour camera in a raw format therefore gives false here and true
    // there.
    case ctl_wb_once: return colour_mode.load() != 0 && processed_format();
    case colour_query: return colour_mode.load() != 0;
    case ctl_taillight: return option_readable(opt_taillight);
    case ctl_high_fullwell: return wrapper->has_model_flag(flag_high_fullwell);
    case ctl_low_noise: return wrapper->has_model_flag(flag_low_noise);
    default: return false;
    }
}

bool Touptek_Processor::is_native_control(Control_Id)
{
    return false;
}

// Returns false when the control cannot be used in the present state or the library refuses. An
// output that a branch does not assign keeps the value the caller passed in.
bool Touptek_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                          int32_t& step)
{
    const std::string brand = wrapper->get_brand_name();
    auto failed = [&](int32_t r) { say("Control " + std::to_string(code) + " failed: " + result_text(r), Log_Level::info); };
    // Captures the outputs by reference and reads them when called, so each branch calls it after
    // its last assignment.
    auto log_range = [&] { log_control_range(code, maximum, minimum, default_value, brand, false); };
    switch (code) {
    case ctl_gain: {
        // The library wrapper's success flag lands in `step`: it is 1 after a successful call,
        // which doubles as a step of 1.
        if (const int32_t r = wrapper->get_ExpoAGainRange(&minimum, &maximum, &default_value, &step); r < 0) {
            failed(r);
            return false;
        }
        log_range();
        return true;
    }
    case ctl_brightness:
    case ctl_contrast:
    case ctl_gamma:
    case ctl_saturation:
    case ctl_hue:
    case ctl_tint:
    case ctl_colour_temp: {
        // The comparison depends on the order of the control codes: those numbered from
        // ctl_saturation upwards are refused on a greyscale camera. Renumbering the constants
        // would change which controls are hidden.
        if (!processed_format() || (code >= ctl_saturation && is_greyscale.load()))
            return false;
        if (const int32_t r = wrapper->get_image_control_range(code, &minimum, &maximum, &default_value, &step);
            r < 0) {
            failed(r);
            return false;
        }
        log_range();
        return true;
    }
    case ctl_usb_speed: {
        // get_MaxSpeed returns failures as negative numbers in the same value, so the final
        // `maximum >= 1` rejects both an error and a camera with no speed to choose. The current
        // speed serves as the default.
        maximum = wrapper->get_MaxSpeed();
        step = 1;
        const int32_t r = wrapper->get_Speed(&default_value);
        return r >= 0 && maximum >= 1;
    }
    case ctl_conversion_gain: {
        // flag_cg_three is tested first, so a model reporting both flags gets 0..3 rather than
        // 0..2. The default is the setting the camera has now.
        if (wrapper->has_model_flag(flag_cg_three)) {
            maximum = 3;
            minimum = 0;
        } else if (wrapper->has_model_flag(flag_cg_two)) {
            maximum = 2;
            minimum = 0;
        }
        step = 1;
        return wrapper->get_Option(opt_conversion_gain, &default_value) >= 0;
    }
    case ctl_black_level: {
        if (const int32_t r =
                wrapper->get_image_control_range(ctl_black_level, &minimum, &maximum, &default_value, &step);
            r < 0) {
            failed(r);
            return false;
        }
        log_range();
        return true;
    }
    case ctl_fan: {
        minimum = 0;
        maximum = wrapper->get_FanMaxSpeed();
        // An unreadable fan setting does not hide the control: the default becomes the top speed
        // and the range is still reported as usable.
        if (const int32_t r = wrapper->get_Option(opt_fan, &default_value); r < 0) {
            default_value = maximum;
            failed(r);
        }
        log_range();
        return true;
    }
    case ctl_cooler_target: {
        // The range arrives in tenths of a degree and leaves in whole degrees, matching the factor
        // of 10 in set_control. Integer division cuts towards zero, so -505 becomes -50. `step` is
        // not scaled and stays 1.
        wrapper->get_image_control_range(ctl_cooler_target, &minimum, &maximum, &default_value, &step);
        minimum /= 10;
        maximum /= 10;
        default_value /= 10;
        return true;
    }
    case ctl_heater: {
        minimum = 0;
        // Both heater reads have fallbacks, so this branch always succeeds. If neither option can
        // be read, the range is 0..1 with a default of 1.
        if (const int32_t r = wrapper->get_Option(opt_heater_max, &maximum); r < 0) {
            maximum = 1;
            failed(r);
        }
        if (const int32_t r = wrapper->get_Option(opt_heater, &default_value); r < 0) {
            default_value = 1;
            failed(r);
        }
        log_range();
        return true;
    }
    default: return false;
    }
}

bool Touptek_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& ok)
{
    say("Discovering exposure capabilities", Log_Level::info);
    uint64_t lo = 0, hi = 0, def = 0;
    // The limits go through local unsigned variables, so on failure the caller's three limits stay
    // untouched; only `ok` is written directly by the call.
    if (const int32_t r = wrapper->get_ExpTimeRange(&lo, &hi, &def, &ok); r < 0) {
        say("Control Exposure failed: " + result_text(r), Log_Level::info);
        return false;
    }
    minimum = int64_t(lo);
    maximum = int64_t(hi);
    default_value = int64_t(def);
    log_control_range(0, maximum, minimum, default_value, wrapper->get_brand_name(), true);
    return true;
}

// Reports a failed read by returning `unset` and logging it, whereas write_option_value throws.
// Polling a control thus never raises an error for a refused option.
int32_t Touptek_Processor::read_option_value(int option, const std::string& name)
{
    int32_t v = 0;
    if (const int32_t r = wrapper->get_Option(option, &v); r < 0) {
        say(name + " control error: " + result_text(r), Log_Level::info);
        return unset;
    }
    say_value(name + " Got value ", v, Log_Level::info);
    return v;
}

void Touptek_Processor::write_option_value(int option, int32_t value, const std::string& name)
{
    if (const int32_t r = wrapper->put_Option(option, value); r < 0)
        throw_sdk_error("Control error: " + name, r);
    // The cooler target is written in tenths, so only its log text is divided back: -100 is logged
    // as -10.
    say_value(name + " value set to ", option == opt_cooler_target ? value / 10 : value, Log_Level::info);
}

int32_t Touptek_Processor::get_control_current(int32_t code)
{
    // set_control blocks reads when the exposure mode changes, and set_exposure releases them. In
    // between, every control reads as `unset` without a library call.
    if (reads_blocked.load())
        return unset;
    switch (code) {
    case ctl_cooler_state: {
        const int32_t v = read_option_value(opt_cooler, "Cooler State");
        if (v == unset)
            return unset;
        // Written only after a successful read, so a failure keeps the last known state. The power
        // branch returns 0 while this flag is false, so reading the state first gives it an
        // up-to-date answer.
        cooler_on = v != 0;
        return v != 0 ? 1 : 0;
    }
    case ctl_fan: return read_option_value(opt_fan, "Fan");
    case ctl_heater: return read_option_value(opt_heater, "Heat");
    case ctl_taillight: return read_option_value(opt_taillight, "Taillight");
    case ctl_low_noise: return read_option_value(opt_low_noise, "Low Noise Mode");
    case ctl_high_fullwell: return read_option_value(opt_high_fullwell, "High Fullwell Mode");
    case ctl_cooler_target: {
        const int32_t v = read_option_value(opt_cooler_target, "Target Temperature");
        if (v == unset)
            return unset;
        const int32_t degrees = v / 10;
        say_value("Getting target temperature ", degrees, Log_Level::error);
        return degrees;
    }
    case ctl_cooler_power: {
        const int32_t v = read_option_value(opt_cooler_voltage, "Cooler Power");
        const int32_t top = cooler_max_voltage.load();
        // A negative maximum is the mark set_control leaves when the top voltage could not be
        // read. This test comes before the on/off test, so an unknown maximum gives `unset` even
        // with the cooler off.
        if (v == unset || top < 0)
            return unset;
        if (!cooler_on.load())
            return 0;
        // A maximum of 0 gives no percentage.
        if (top == 0)
            return unset;
        const double percent = double(v) / double(top) * 100.0;
        // Written as a negated range so that a NaN, which fails both comparisons, is rejected too.
        // The bounds also keep the conversion to int32_t below within range.
        if (!(percent > -1e9 && percent < 1e9))
            return unset;
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%f", percent);
        say("Getting cooler power: " + std::to_string(v / 10) + " volts ( percent: " + fixed + " )", Log_Level::error);
        // The fraction is cut off. A reading of 40 with a maximum of 120 is logged as 4 volts and
        // 33.333333 percent, and returns 33.
        return int32_t(percent);
    }
    case ctl_sensor_count: return 1;
    case ctl_exposure_mode: return exposure_mode.load();
    default: return unset;
    }
}

void Touptek_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    switch (code) {
    case ctl_gain:
        // The library takes 16 bits, so the value must lie in 0..65535; 65536 would arrive as 0.
        // The same holds for the USB speed.
        if (const int32_t r = wrapper->put_ExpoAGain(static_cast<unsigned short>(value)); r < 0)
            throw_control_error("Control error ", ctl_gain, r);
        return;
    case ctl_usb_speed:
        if (const int32_t r = wrapper->put_Speed(static_cast<unsigned short>(value)); r < 0)
            throw_control_error("Control error ", ctl_usb_speed, r);
        say_value("Set USB speed to ", value, Log_Level::info);
        return;
    case ctl_conversion_gain: write_option_value(opt_conversion_gain, value, "Gain Conversion"); return;
    case ctl_black_level: write_option_value(opt_black_level, value, "Black level"); return;
    case ctl_fan: write_option_value(opt_fan, value, "Fan"); return;
    case ctl_heater: write_option_value(opt_heater, value, "Heater"); return;
    case ctl_taillight: write_option_value(opt_taillight, value, "Taillights"); return;
    case ctl_low_noise: write_option_value(opt_low_noise, value, "Low Noise Mode"); return;
    case ctl_high_fullwell: write_option_value(opt_high_fullwell, value, "High Fullwell Capacity"); return;
    case ctl_cooler: {
        write_option_value(opt_cooler, value, "Cooler State");
        // Switching on also fetches the top voltage that the power percentage is divided by. A
        // failure here is only logged, since the cooler has already been switched; -1 then makes
        // the power read as `unset`.
        if (value == 1) {
            int32_t v = 0;
            if (const int32_t r = wrapper->get_Option(opt_cooler_voltage_max, &v); r < 0) {
                cooler_max_voltage = -1;
                say("unable to get cooler max power" + result_text(r), Log_Level::error);
            } else {
                cooler_max_voltage = v;
            }
        }
        say_value("Cooler state set to ", value, Log_Level::info);
        return;
    }
    case ctl_cooler_target: write_option_value(opt_cooler_target, value * 10, "Target Temperature"); return;
    case ctl_cooler_power:
        // This call has to leave by exception: no return follows it, and control would otherwise
        // run into the auto exposure case.
        throw_driver_error("Cooler power is read only feedback to the user, setting cooler power is not supported "
                           "for this class of camera.");
    case ctl_auto_exposure: {
        if (const int32_t r = wrapper->put_AutoExpoEnable(value); r < 0)
            throw_control_error("Control error ", ctl_auto_exposure, r);
        // Leaving auto exposure sends the stored manual time again, so the camera does not stay at
        // a time auto exposure may have chosen. The result is not checked, and nothing is sent
        // without a capture state.
        if (value == 0 && capture_state)
            wrapper->put_ExpoTime(unsigned(capture_state->exposure.load()));
        return;
    }
    case ctl_exposure_mode: {
        // Throws a plain int, which a handler for std::exception does not catch. It comes before
        // any change, so a refused switch leaves the mode and the read block as they were.
        if (long_exposure_mode.load())
            throw int(-999);
        // Reads are blocked before the running exposure is cancelled and stay blocked until
        // set_exposure is called, so a mode change must be followed by setting the exposure. Any
        // value other than 1 selects mode 0.
        reads_blocked = true;
        cancel_exposure(0);
        exposure_mode = value == 1 ? 1 : 0;
        say_value("Setting exposure mode to: ", value, Log_Level::info);
        return;
    }
    case software_flip:
    case absent:
    case colour_query: return;
    // Codes not handled above go to set_image_control, which throws for those it does not know
    // either.
    default: set_image_control(code, value);
    }
}

void Touptek_Processor::set_image_control(int32_t code, int32_t value)
{
    int32_t r = 0;
    switch (code) {
    case ctl_brightness: r = wrapper->put_Brightness(value); break;
    case ctl_contrast: r = wrapper->put_Contrast(value); break;
    case ctl_gamma: r = wrapper->put_Gamma(value); break;
    case ctl_saturation: r = wrapper->put_Saturation(value); break;
    case ctl_hue: r = wrapper->put_Hue(value); break;
    case ctl_tint: {
        // The library sets temperature and tint as a pair, so the current pair is read first and
        // only one half replaced. With (6500, 1000) in the camera, a new tint of 1200 writes
        // (6500, 1200).
        int32_t temp = 0, tint = 0;
        wrapper->get_TempTint(&temp, &tint);
        r = wrapper->put_TempTint(temp, value);
        break;
    }
    case ctl_colour_temp: {
        int32_t temp = 0, tint = 0;
        wrapper->get_TempTint(&temp, &tint);
        r = wrapper->put_TempTint(value, tint);
        break;
    }
    // The return value covers only the request; the balance found comes through
    // awb_result_callback. `this` travels as the context, so the processor must exist until the
    // callback has run.
    case ctl_wb_once: r = wrapper->AwbOnce(&Touptek_Processor::awb_result_callback, this); break;
    // The number passed here is the control code, not a library result, so the error text has to
    // be read that way.
    default: throw_sdk_error("Control error: Fall-through ", code);
    }
    if (r < 0)
        throw_control_error("Control error ", code, r);
}

void Touptek_Processor::awb_result_callback(int temp, int tint, void* context)
{
    auto* self = static_cast<Touptek_Processor*>(context);
    self->awb_temp = temp;
    self->awb_tint = tint;
}

// Gives the last result of a one-touch white balance, not the camera's present setting;
// set_image_control does not update these two when temperature or tint is set by hand.
void Touptek_Processor::get_extra_values(int32_t& temp, int32_t& tint)
{
    temp = awb_temp.load();
    tint = awb_tint.load();
}

void Touptek_Processor::set_exposure(int64_t microseconds)
{
    // The library takes 32-bit microseconds, so the longest time that fits is 4294967295, about 71
    // minutes.
    const int32_t r = wrapper->put_ExpoTime(unsigned(microseconds));
    // Released before the result is checked, so that a refused exposure time does not leave all
    // control reads blocked.
    reads_blocked = false;
    if (r < 0)
        throw_sdk_error("Control exposure error", r);
    log_control_change(0, microseconds, wrapper->get_brand_name(), true, true);
}

void Touptek_Processor::reapply_exposure()
{
    // A failed exposure write is logged and not passed on, so callers cannot tell from this method
    // whether it worked. Without a capture state it asks for 0 microseconds.
    try {
        set_exposure(capture_state ? capture_state->exposure.load() : 0);
    } catch (const std::exception&) {
        say("Unable to re-apply exposure", Log_Level::error);
    }
}

int32_t Touptek_Processor::get_exposure_units_per_ms()
{
    // Can be asked before a wrapper exists; the fallback of 1000 equals what the wrapper returns
    // for microseconds.
    return wrapper ? wrapper->exposure_units_per_ms() : 1000;
}

double Touptek_Processor::get_sensor_temperature()
{
    if (reads_blocked.load())
        return unset;
    int32_t tenths = 0;
    if (const int32_t r = wrapper->get_Temperature(&tenths); r < 0) {
        say("Unable to get temperature " + result_text(r), Log_Level::error);
        return unset;
    }
    // Keeps the fraction, unlike the cooler target: -105 becomes -10.5. Both the blocked and the
    // failed case give -9999.0.
    return tenths / 10.0;
}

void Touptek_Processor::get_pixel_size(double& x_um, double& y_um)
{
    // The result code is not needed, because a failed call sets both sizes to 0.0; callers have to
    // take 0.0 as unknown.
    wrapper->get_PixelSize(&x_um, &y_um);
}

int32_t Touptek_Processor::get_colour_layout()
{
    return is_greyscale.load() ? 2 : 0;
}

bool Touptek_Processor::is_colour_stream()
{
    // The pixel format plays no part: a raw format also counts as colour as long as is_greyscale
    // is false.
    return !is_greyscale.load();
}

bool Touptek_Processor::needs_debayer()
{
    return format_code < Ids::toup_rgb24;
}

void Touptek_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    // Container and sensor depth are separate answers: a 12-bit camera in toup_raw16 gives true
    // and 12.
    sixteen_bit = is_16bit_format(format_code);
    adc_depth = max_bit_depth.load();
}

} // namespace Orvantel
