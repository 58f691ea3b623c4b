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

constexpr int32_t unset = -9999;
constexpr int32_t absent = Cam_Processor::no_control;
constexpr int32_t code_wb_algorithms = 2021072801;
constexpr int32_t code_software_flip = 950002;

bool is_16bit_format(int32_t code)
{
    return code == Ids::toup_raw16 || code == Ids::toup_rgb48 || code == Ids::toup_mono16;
}

} // namespace

using namespace touptek_detail;

// ---- controls ------------------------------------------------------------------------------------------

int32_t Touptek_Processor::map_control_id(int32_t common_id)
{
    switch (common_id) {
    case 2: return 42;
    case 4: return 34;
    case 5: return 37;
    case 6: return 35;
    case 7: return 36;
    case 9: return 39;
    case 10: return 38;
    case 15: return 44;
    case 16: return 41;
    case 17: return 40;
    case 21: return 58;
    case 24: return 45;
    case 25: return 48;
    case 26: return 49;
    case 27: return 46;
    case 28: return 52;
    case 29: return 51;
    case 32: return 47;
    case 33: return 50;
    case 40: return 56;
    case 41: return 55;
    case 46: return 53;
    case 53: return 54;
    case 77: return code_wb_algorithms;
    case 83: return 43;
    case 84: return 57;
    case 85: return 61;
    case 86: return 60;
    default: return absent;
    }
}

bool Touptek_Processor::processed_format() const
{
    return format_code >= Ids::toup_rgb24 && format_code <= Ids::toup_mono16;
}

bool Touptek_Processor::option_readable(int option)
{
    int32_t v = 0;
    return wrapper->get_Option(option, &v) >= 0;
}

bool Touptek_Processor::has_control(int32_t code)
{
    switch (code) {
    case 58: return true;
    case 45: return wrapper->has_model_flag(flag_cooler_switch);
    case 48: return wrapper->has_model_flag(flag_cooler_target);
    case 49: return option_readable(opt_cooler_voltage);
    case 51: return wrapper->has_model_flag(flag_temperature);
    case 47: return wrapper->has_model_flag(flag_fan);
    case 50: return wrapper->has_model_flag(flag_heater);
    case 56: return is_16bit_format(format_code) && max_bit_depth.load() != 16;
    case 55: return true;   // flips are done in software
    case 53: return true;
    case 54: return colour_mode.load() != 0 && processed_format();
    case code_wb_algorithms: return colour_mode.load() != 0;
    case 57: return option_readable(opt_taillight);
    case 61: return wrapper->has_model_flag(flag_high_fullwell);
    case 60: return wrapper->has_model_flag(flag_low_noise);
    default: return false;
    }
}

bool Touptek_Processor::is_native_control(int32_t)
{
    return false;
}

bool Touptek_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                          int32_t& step)
{
    const std::string brand = wrapper->get_brand_name();
    auto failed = [&](int32_t r) { say("Control " + std::to_string(code) + " failed: " + result_text(r)); };
    auto log_range = [&] { log_control_range(code, maximum, minimum, default_value, brand, false); };
    switch (code) {
    case 34: {
        if (const int32_t r = wrapper->get_ExpoAGainRange(&minimum, &maximum, &default_value, &step); r < 0) {
            failed(r);
            return false;
        }
        log_range();
        return true;
    }
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41: {
        if (!processed_format() || (code >= 38 && is_greyscale.load()))
            return false;
        if (const int32_t r = wrapper->get_image_control_range(code, &minimum, &maximum, &default_value, &step);
            r < 0) {
            failed(r);
            return false;
        }
        log_range();
        return true;
    }
    case 42: {
        maximum = wrapper->get_MaxSpeed();
        step = 1;
        const int32_t r = wrapper->get_Speed(&default_value);
        return r >= 0 && maximum >= 1;
    }
    case 43: {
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
    case 44: {
        if (const int32_t r = wrapper->get_image_control_range(44, &minimum, &maximum, &default_value, &step); r < 0) {
            failed(r);
            return false;
        }
        log_range();
        return true;
    }
    case 47: {
        minimum = 0;
        maximum = wrapper->get_FanMaxSpeed();
        if (const int32_t r = wrapper->get_Option(opt_fan, &default_value); r < 0) {
            default_value = maximum;
            failed(r);
        }
        log_range();
        return true;
    }
    case 48: {
        wrapper->get_image_control_range(48, &minimum, &maximum, &default_value, &step);
        minimum /= 10;
        maximum /= 10;
        default_value /= 10;
        return true;
    }
    case 50: {
        minimum = 0;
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
    say("Discovering exposure capabilities");
    uint64_t lo = 0, hi = 0, def = 0;
    if (const int32_t r = wrapper->get_ExpTimeRange(&lo, &hi, &def, &ok); r < 0) {
        say("Control Exposure failed: " + result_text(r));
        return false;
    }
    minimum = int64_t(lo);
    maximum = int64_t(hi);
    default_value = int64_t(def);
    log_control_range(0, maximum, minimum, default_value, wrapper->get_brand_name(), true);
    return true;
}

int32_t Touptek_Processor::read_option_value(int option, const std::string& name)
{
    int32_t v = 0;
    if (const int32_t r = wrapper->get_Option(option, &v); r < 0) {
        say(name + " control error: " + result_text(r));
        return unset;
    }
    say_value(name + " Got value ", v);
    return v;
}

void Touptek_Processor::write_option_value(int option, int32_t value, const std::string& name)
{
    if (const int32_t r = wrapper->put_Option(option, value); r < 0)
        throw_sdk_error("Control error: " + name, r);
    say_value(name + " value set to ", option == opt_cooler_target ? value / 10 : value);
}

int32_t Touptek_Processor::get_control_current(int32_t code)
{
    if (reads_blocked.load())
        return unset;
    switch (code) {
    case 46: {
        const int32_t v = read_option_value(opt_cooler, "Cooler State");
        if (v == unset)
            return unset;
        cooler_on = v != 0;
        return v != 0 ? 1 : 0;
    }
    case 47: return read_option_value(opt_fan, "Fan");
    case 50: return read_option_value(opt_heater, "Heat");
    case 57: return read_option_value(opt_taillight, "Taillight");
    case 60: return read_option_value(opt_low_noise, "Low Noise Mode");
    case 61: return read_option_value(opt_high_fullwell, "High Fullwell Mode");
    case 48: {
        const int32_t v = read_option_value(opt_cooler_target, "Target Temperature");
        if (v == unset)
            return unset;
        const int32_t degrees = v / 10;
        say_value("Getting target temperature ", degrees, Log_Level::error);
        return degrees;
    }
    case 49: {
        const int32_t v = read_option_value(opt_cooler_voltage, "Cooler Power");
        const int32_t top = cooler_max_voltage.load();
        if (v == unset || top < 0)
            return unset;
        if (!cooler_on.load())
            return 0;
        // A maximum of 0 gives no percentage.
        if (top == 0)
            return unset;
        const double percent = double(v) / double(top) * 100.0;
        if (!(percent > -1e9 && percent < 1e9))
            return unset;
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%f", percent);
        say("Getting cooler power: " + std::to_string(v / 10) + " volts ( percent: " + fixed + " )", Log_Level::error);
        return int32_t(percent);
    }
    case 52: return 1;
    case 58: return exposure_mode.load();
    default: return unset;
    }
}

void Touptek_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    switch (code) {
    case 34:
        if (const int32_t r = wrapper->put_ExpoAGain(static_cast<unsigned short>(value)); r < 0)
            throw_control_error("Control error ", 34, r);
        return;
    case 42:
        if (const int32_t r = wrapper->put_Speed(static_cast<unsigned short>(value)); r < 0)
            throw_control_error("Control error ", 42, r);
        say_value("Set USB speed to ", value);
        return;
    case 43: write_option_value(opt_conversion_gain, value, "Gain Conversion"); return;
    case 44: write_option_value(opt_black_level, value, "Black level"); return;
    case 47: write_option_value(opt_fan, value, "Fan"); return;
    case 50: write_option_value(opt_heater, value, "Heater"); return;
    case 57: write_option_value(opt_taillight, value, "Taillights"); return;
    case 60: write_option_value(opt_low_noise, value, "Low Noise Mode"); return;
    case 61: write_option_value(opt_high_fullwell, value, "High Fullwell Capacity"); return;
    case 45: {
        write_option_value(opt_cooler, value, "Cooler State");
        if (value == 1) {
            int32_t v = 0;
            if (const int32_t r = wrapper->get_Option(opt_cooler_voltage_max, &v); r < 0) {
                cooler_max_voltage = -1;
                say("unable to get cooler max power" + result_text(r), Log_Level::error);
            } else {
                cooler_max_voltage = v;
            }
        }
        say_value("Cooler state set to ", value);
        return;
    }
    case 48: write_option_value(opt_cooler_target, value * 10, "Target Temperature"); return;
    case 49:
        throw_driver_error("Cooler power is read only feedback to the user, setting cooler power is not supported "
                           "for this class of camera.");
    case 53: {
        if (const int32_t r = wrapper->put_AutoExpoEnable(value); r < 0)
            throw_control_error("Control error ", 53, r);
        if (value == 0 && capture_state)
            wrapper->put_ExpoTime(unsigned(capture_state->exposure.load()));
        return;
    }
    case 58: {
        if (long_exposure_mode.load())
            throw int(-999);
        reads_blocked = true;
        cancel_exposure(0);
        exposure_mode = value == 1 ? 1 : 0;
        say_value("Setting exposure mode to: ", value);
        return;
    }
    case code_software_flip:
    case absent:
    case code_wb_algorithms: return;
    default: set_image_control(code, value);
    }
}

void Touptek_Processor::set_image_control(int32_t code, int32_t value)
{
    int32_t r = 0;
    switch (code) {
    case 35: r = wrapper->put_Brightness(value); break;
    case 36: r = wrapper->put_Contrast(value); break;
    case 37: r = wrapper->put_Gamma(value); break;
    case 38: r = wrapper->put_Saturation(value); break;
    case 39: r = wrapper->put_Hue(value); break;
    case 40: {
        int32_t temp = 0, tint = 0;
        wrapper->get_TempTint(&temp, &tint);
        r = wrapper->put_TempTint(temp, value);
        break;
    }
    case 41: {
        int32_t temp = 0, tint = 0;
        wrapper->get_TempTint(&temp, &tint);
        r = wrapper->put_TempTint(value, tint);
        break;
    }
    case 54: r = wrapper->AwbOnce(&Touptek_Processor::awb_result_callback, this); break;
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

void Touptek_Processor::get_extra_values(int32_t& temp, int32_t& tint)
{
    temp = awb_temp.load();
    tint = awb_tint.load();
}

void Touptek_Processor::set_exposure(int64_t microseconds)
{
    const int32_t r = wrapper->put_ExpoTime(unsigned(microseconds));
    reads_blocked = false;
    if (r < 0)
        throw_sdk_error("Control exposure error", r);
    log_control_change(0, microseconds, wrapper->get_brand_name(), true, true);
}

void Touptek_Processor::reapply_exposure()
{
    try {
        set_exposure(capture_state ? capture_state->exposure.load() : 0);
    } catch (const std::exception&) {
        say("Unable to re-apply exposure", Log_Level::error);
    }
}

int32_t Touptek_Processor::get_exposure_units_per_ms()
{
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
    return tenths / 10.0;
}

void Touptek_Processor::get_pixel_size(double& x_um, double& y_um)
{
    wrapper->get_PixelSize(&x_um, &y_um);
}

int32_t Touptek_Processor::get_colour_layout()
{
    return is_greyscale.load() ? 2 : 0;
}

bool Touptek_Processor::is_colour_stream()
{
    return !is_greyscale.load();
}

bool Touptek_Processor::needs_debayer()
{
    return format_code < Ids::toup_rgb24;
}

void Touptek_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = is_16bit_format(format_code);
    adc_depth = max_bit_depth.load();
}

} // namespace Orvantel
