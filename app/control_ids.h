#pragma once
// The common control ids: one numbering of camera controls that the windows, the capture
// engine, the profiles and every driver share. Each driver maps an id to its library's own
// control (Cam_Processor::map_control_id, an int SDK id), so the type keeps the two apart: a
// common id does not pass for a driver's id, nor a driver's for a common one.
//
// The same numbers are the pending-change codes of Capture_State, the indexes of the main
// window's support flags and range table, and the ids stored in camera-settings profiles:
// they never change.
#include <cstddef>
#include <cstdint>

namespace Orvantel {

enum class Control_Id : int32_t {
    none = 0,                   // pending-change code: nothing to apply
    usb_bandwidth = 1,
    usb_speed = 2,              // "High Speed Mode"
    exposure = 3,
    gain = 4,
    gamma = 5,
    brightness = 6,
    contrast = 7,
    sharpness = 8,
    hue = 9,
    saturation = 10,
    wb_red = 11,
    wb_green = 12,
    wb_blue = 13,
    white_balance = 14,
    black_level = 15,           // the offset
    colour_temp = 16,
    colour_tint = 17,
    exposure_scale = 19,        // row flag: the exposure can be typed as a time
    long_exposures = 20,        // row flag: the camera takes long exposures
    exposure_mode = 21,         // short (streamed) or long (triggered) exposures
    exposure_delay = 22,        // row flag
    fast_preview = 23,
    cooler_on = 24,
    cooler_target = 25,
    cooler_power = 26,
    cooler_status = 27,
    temperature_sensors = 28,   // how many sensors the camera reads
    sensor_temperature = 29,
    temperature_sensor = 30,    // the sensor the temperature is read from
    thermal_rows = 31,          // row flag: the Thermal group has rows
    fan = 32,
    dew_heater = 33,
    shutter_state = 34,
    shutter_mode = 35,
    integration = 36,           // row flag: frame integration
    greyscale = 37,             // the greyscale transform
    dropped_frames = 38,        // row flag
    sixteen_bit_stream = 39,    // row flag: the stream is 16-bit
    sixteen_bit_mapping = 40,
    flip = 41,                  // also the pending change after a flip: the Bayer pattern is worked out again
    binning = 42,
    debayer = 43,
    roi = 44,                   // also the pending change after the region of interest moved
    auto_gain = 45,
    auto_exposure = 46,
    auto_wb = 47,
    gain_one_touch = 49,
    exposure_one_touch = 50,
    auto_exposure_limit = 51,
    auto_gain_limit = 52,
    wb_one_touch = 53,
    preview_controls = 55,      // row flag
    software_gain = 56,
    software_in_data = 57,      // the software controls apply to the saved data
    equalisation = 58,          // row flag: histogram equalisation
    dslr = 59,                  // row flag: a DSLR's rows
    bulb = 64,                  // row flag: the DSLR takes bulb exposures
    one_touch_gain_done = 72,   // pending-change codes after a one-touch action: read the value back
    one_touch_exposure_done = 73,
    one_touch_wb_done = 74,
    profiles = 75,              // row flag: the profile rows
    camera_format = 76,         // row flag: the camera format rows
    software_wb = 77,           // the software white balance and its algorithms
    snapshot = 78,              // row flag
    gain_restart = 79,          // no camera offers it: the row stays hidden
    adc_bit_depth = 80,
    bad_pixel_on = 81,
    bad_pixel_threshold = 82,
    gain_conversion = 83,
    led_indicators = 84,
    high_fullwell = 85,
    low_noise = 86,
    software_controls = 87,     // row flag
    // The pipeline settings no camera has, stored in camera-settings profiles beside the
    // controls and applied by the main window.
    profile_sw_active = 999000,
    profile_sw_save = 999001,
    profile_sw_gain = 999002,
    profile_sw_gamma = 999003,
    profile_sw_brightness = 999004,
    profile_sw_contrast = 999005,
    profile_bin16_transform = 999006,
    profile_bin16_bright = 999007,
    profile_bin16_coef = 999008,
    profile_debayer_algorithm = 999009,
    profile_debayer_mode = 999010,
    profile_bayer_pattern = 999011,
    profile_preview_performance = 999012,
};

// What a camera reads for Control_Id::cooler_status.
namespace Cooler_Status {
enum : int32_t {
    off = 0,
    on = 1,
    cooling = 2,
    warming = 3,
    always_on = 4,   // on, and not to be switched
};
}

// The number behind an id, as stored and indexed.
constexpr int32_t control_number(Control_Id id) { return static_cast<int32_t>(id); }
constexpr size_t control_index(Control_Id id) { return static_cast<size_t>(control_number(id)); }

// The camera control values Capture_State keeps, one slot each: ids 1 to 17.
constexpr bool has_value_slot(Control_Id id) { return id >= Control_Id::usb_bandwidth && id <= Control_Id::colour_tint; }
// The white-balance controls an automatic white balance owns.
constexpr bool is_white_balance(Control_Id id) { return id >= Control_Id::wb_red && id <= Control_Id::white_balance; }

} // namespace Orvantel
