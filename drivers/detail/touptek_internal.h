#pragma once
// The library's option and model flag ids the Touptek driver's sources share (the wrapper
// turns them into the library's codes). Only the driver's own sources include this.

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

} // namespace Orvantel::touptek_detail
