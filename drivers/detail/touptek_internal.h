#pragma once
// The numbers the Touptek driver's sources share: its control codes, and the option, model
// flag and event ids the wrapper turns into the library's codes. Only the driver's own sources
// (the wrapper among them) include this.
#include <cstdint>

namespace Orvantel::touptek_detail {

// Library option ids (the wrapper turns them into the library's codes).
enum Option : int {
    opt_binning = 15,
    opt_raw = 16,
    opt_bit_depth = 17,
    opt_rgb = 18,
    opt_byte_order = 19,
    opt_conversion_gain = 20,
    opt_cooler_voltage = 21,
    opt_cooler_voltage_max = 22,
    opt_fan = 23,
    opt_heater_max = 24,
    opt_heater = 25,
    opt_cooler_target = 26,
    opt_cooler = 27,
    opt_trigger = 28,
    opt_black_level = 29,
    opt_taillight = 30,
    opt_high_fullwell = 31,
    opt_low_noise = 32,
};

// Model flag ids.
enum Flag : int {
    flag_none = -1,   // StarshootG answers false, the other brands refuse it
    flag_mono = 0,
    flag_cg_three = 5,
    flag_cg_two = 6,
    flag_cooler_switch = 7,
    flag_temperature = 8,
    flag_cooler_target = 9,
    flag_fan = 10,
    flag_heater = 11,
    flag_high_fullwell = 12,
    flag_low_noise = 13,
};

// Event indices (the wrapper's map_event_id gives the library's event codes).
enum Event : int {
    ev_image = 2,
    ev_still = 3,
    ev_auto_exposure_done = 11,     // no event of StarshootG's library
    ev_auto_exposure_failed = 12,   // nor this one
    ev_error = 13,
    ev_disconnected = 14,
    ev_no_frame = 15,
};

// The driver's control codes: the SDK ids map_control_id gives. The wrapper answers the fixed
// ranges of the image controls and the cooler target by them.
enum Control : int32_t {
    ctl_gain = 34,
    ctl_brightness = 35,   // the image controls, brightness to colour temperature
    ctl_contrast = 36,
    ctl_gamma = 37,
    ctl_saturation = 38,   // from here on colour controls
    ctl_hue = 39,
    ctl_tint = 40,
    ctl_colour_temp = 41,
    ctl_usb_speed = 42,
    ctl_conversion_gain = 43,
    ctl_black_level = 44,
    ctl_cooler = 45,
    ctl_cooler_state = 46,
    ctl_fan = 47,
    ctl_cooler_target = 48,
    ctl_cooler_power = 49,
    ctl_heater = 50,
    ctl_temperature = 51,
    ctl_sensor_count = 52,
    ctl_auto_exposure = 53,
    ctl_wb_once = 54,
    ctl_flip = 55,          // done in software
    ctl_sixteen_bit_mapping = 56,
    ctl_taillight = 57,
    ctl_exposure_mode = 58,
    ctl_low_noise = 60,
    ctl_high_fullwell = 61,
};

} // namespace Orvantel::touptek_detail
