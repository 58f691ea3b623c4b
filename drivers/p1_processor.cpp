/*
 * Drives Player One cameras through the maker's POA library: it lists and opens them, sets format
 * and configurations, and reads frames in the capture thread. open_camera fills the properties
 * that the format, depth and colour answers rely on, and init_camera then prepares size, format
 * and byte count before start_streaming. Reads pass a gate, not_ready, and wait in the library
 * under frame_mutex. A cancel takes only cancel_mutex, stops the exposure under the waiting read
 * and leaves a request for the next read to start again. end_camera_loop shuts the gate and
 * decides whether close_camera may act.
 */
#include "drivers/p1_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/version_info.h"
#include "drivers/driver_helpers.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace Orvantel {

namespace {

// The driver's own codes beside the library's configuration numbers.
constexpr int32_t code_auto_exposure = 1000;
constexpr int32_t code_auto_gain = 1001;
constexpr int32_t code_auto_wb = 1002;
constexpr int32_t code_integration = 1003;
constexpr int32_t code_16bit_mapping = 1004;
constexpr int32_t code_cooler_status = 1005;
constexpr int32_t code_software_flip = Cam_Processor::software_flip;
constexpr int32_t code_long_exposure = Cam_Processor::never_offered;
constexpr int32_t code_wb_algorithms = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;
// Returned by get_control_current when there is no reading, either because the code is not one it
// reads or because the library failed. Callers have to test for it before they show or compare the
// value.
constexpr int32_t unset = -9999;

// The read's time-out after init_camera, before an exposure was set: 1000 s.
constexpr int32_t init_wait_ms = 1000000;

// The value type has separate integer, boolean and float members, and the library reads the one
// that belongs to the configuration. set_config chooses between this helper and bool_value for
// that reason; the zeroed start leaves no stray bytes.
Poa_Config_Value int_value(long v)
{
    Poa_Config_Value value{};
    value.int_value = v;
    return value;
}

Poa_Config_Value bool_value(bool on)
{
    Poa_Config_Value value{};
    value.bool_value = on ? 1 : 0;
    return value;
}

} // namespace

p1_Processor::p1_Processor() = default;
p1_Processor::~p1_Processor() = default;

// ---- failures ----------------------------------------------------------------------------------------

void p1_Processor::raise_error(const std::string& message)
{
    log_line("[P1] Error: " + message, Log_Level::error);
    throw std::runtime_error(message);
}

void p1_Processor::raise_sdk_error(const std::string& context, int code)
{
    const char* text = POAGetErrorString(code);
    raise_error(context + ": " + (text ? text : "Unknown error"));
}

void p1_Processor::check(int code, const std::string& context)
{
    if (code != poa_ok)
        raise_sdk_error(context, code);
}

// ---- discovery and opening ---------------------------------------------------------------------------

int p1_Processor::scan_cameras()
{
    const int found = POAGetCameraCount();
    camera_count = uint16_t(found < 0 ? 0 : found);
    return camera_count;
}

std::string p1_Processor::get_camera_entry(int index)
{
    Poa_Camera_Properties record{};
    check(POAGetCameraProperties(index, &record), "Unable to count cameras");
    // The length is bounded by the array, so a name that fills it without a closing zero is still
    // read only to its end.
    return std::string(record.model_name, strnlen(record.model_name, sizeof record.model_name));
}

void p1_Processor::check_camera_index(int index)
{
    check_listed_index(index, camera_count, "P1", [this](const std::string& text) { raise_error(text); });
}

void p1_Processor::open_camera(int index)
{
    check_camera_index(index);
    log_line("[P1] Opening Camera", Log_Level::info);
    if (is_open.load()) {
        log_line("[P1] Camera is already open", Log_Level::info);
        return;
    }
    camera_index_ = index;
    // The order is fixed: the library initialises only an opened camera, and the properties are
    // read after that. is_open goes up once they are in place, so code that tests the flag can
    // rely on them.
    check(POAOpenCamera(index), "Unable to open the camera");
    log_line("[P1] Camera open", Log_Level::info);
    check(POAInitCamera(index), "Initialisation of the camera failed");
    log_line("[P1] Camera initialised", Log_Level::info);
    check(POAGetCameraProperties(index, &properties), "Unable to get camera properties");
    camera_name = std::string(properties.model_name, strnlen(properties.model_name, sizeof properties.model_name));
    is_open = true;
    max_width = uint16_t(properties.max_width);
    max_height = uint16_t(properties.max_height);
    uint16_t bins = 0;
    // The list of bin levels ends at the first 0 or after eight entries, whichever comes first: 1,
    // 2, 3, 4, 0 gives a count of 4. The bound is tested before the entry is read.
    while (bins < 8 && properties.bins[bins] != 0)
        ++bins;
    bin_count = bins;
    log_line_value("[P1] Found bins: ", bins, Log_Level::info);
    log_line("[P1] Camera open, initialised and ready", Log_Level::info);
}

void p1_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    // Sixteen-bit formats are listed only for sensors of 9 bits or more. A 12-bit colour camera
    // gets four entries, a 12-bit mono camera two and an 8-bit mono camera one. A mono camera's
    // "MONO-8" is the library's raw format, while a colour camera has a mono format of its own.
    const bool deep = properties.bit_depth >= 9;
    if (properties.is_colour) {
        pixel_formats.push_back({"Uncompressed", "RGB-24", poa_rgb24});
        pixel_formats.push_back({"Uncompressed", "MONO-8", poa_mono8});
        pixel_formats.push_back({"Uncompressed", "RAW-8", poa_raw8});
        if (deep)
            pixel_formats.push_back({"Uncompressed", "RAW-16", poa_raw16});
    } else {
        pixel_formats.push_back({"Uncompressed", "MONO-8", poa_raw8});
        if (deep)
            pixel_formats.push_back({"Uncompressed", "MONO-16", poa_raw16});
    }
    pixel_format_count = uint16_t(pixel_formats.size());
}

void p1_Processor::list_resolutions()
{
    build_resolution_list();
}

void p1_Processor::cleanup()
{
    log_line("[P1] Cleaning up", Log_Level::info);
}

// ---- stream set-up (capture thread) ----------------------------------------------------------------

void p1_Processor::init_camera(bool&)
{
    log_line("[P1] Setting resolution", Log_Level::info);
    if (!is_open.load()) {
        log_line("[P1] Camera is not open, aborting", Log_Level::info);
        return;
    }
    // Binning goes first, since the size that follows is counted in binned pixels and the library
    // adjusts its image size when the bin level changes. A refused step throws and leaves the
    // later ones undone.
    check(POASetImageBin(camera_index_, bin_level), "Unable to set binning level");
    check(POASetImageSize(camera_index_, width, height), "Unable to set resolution");
    log_line("[P1] Resolution set", Log_Level::info);
    const int32_t code = format_code;
    check(POASetImageFormat(camera_index_, code), "Unable to set the pixel format");
    const int32_t pixels = int32_t(width) * int32_t(height);
    // The byte count goes to the library with the read buffer, so it has to match the format just
    // set. At 1920 x 1080 that is 2073600 bytes for 8-bit, 4147200 for RAW-16 and 6220800 for
    // RGB-24.
    switch (code) {
    case poa_raw8:
    case poa_mono8: frame_bytes = pixels; break;
    case poa_raw16: frame_bytes = pixels * 2; break;
    case poa_rgb24: frame_bytes = pixels * 3; break;
    default: break;
    }
    set_config(poa_frame_limit, 0, false, "Unable to the the frame limit value");
    wait_timeout_ms = init_wait_ms;
    // A loop ended for a format or size change reads again from here.
    not_ready = false;
}

void p1_Processor::start_streaming()
{
    log_line("[P1] Starting streaming", Log_Level::info);
    // This start also answers a restart that a cancel left pending. With the request still up, the
    // next read would start the exposure a second time.
    restart_exposures = false;
    check(POAStartExposure(camera_index_, 0), "Unable to start streaming");
    log_line("[P1] Entering streaming mode", Log_Level::info);
}

// ---- geometry ----------------------------------------------------------------------------------------

uint16_t p1_Processor::get_binned_size(uint16_t& w, uint16_t& h, uint16_t bin)
{
    // Both sizes change through the references, and the height is returned too. A bin of 0 returns
    // before the division and changes nothing. For example, 1936 x 1096 at bin 3 divides to 645 x
    // 365 and is cut to 644 x 364.
    if (bin == 0)
        return h;
    // The library takes widths of four-pixel steps and even heights at every bin level.
    w = uint16_t(w / bin);
    h = uint16_t(h / bin);
    w = uint16_t(w - w % 4);
    h = uint16_t(h - h % 2);
    return h;
}

void p1_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = format_code == poa_raw16;
    adc_depth = properties.bit_depth;
}

int32_t p1_Processor::get_bayer_pattern()
{
    return properties.bayer_pattern;
}

bool p1_Processor::is_colour_stream()
{
    // A colour sensor set to MONO-8 counts as mono, so the colour controls and the Bayer layout
    // vanish with that format. RGB-24 does count as colour, yet needs_debayer leaves it out
    // because its pixels already carry three channels.
    return properties.is_colour && format_code != poa_mono8;
}

int32_t p1_Processor::get_colour_layout()
{
    return is_colour_stream() ? Ids::layout_raw_bayer : Ids::layout_mono;
}

bool p1_Processor::needs_debayer()
{
    return (format_code == poa_raw8 || format_code == poa_raw16) && properties.is_colour;
}

bool p1_Processor::get_roi_position(int32_t& x, int32_t& y)
{
    int sx = 0, sy = 0;
    if (POAGetImageStartPos(camera_index_, &sx, &sy) != poa_ok) {
        x = y = 0;
        return false;
    }
    x = sx;
    y = sy;
    return true;
}

bool p1_Processor::supports_custom_resolution()
{
    int32_t x = 0, y = 0;
    return get_roi_position(x, y);
}

void p1_Processor::set_roi(const Roi_Position& position)
{
    // The origin as the main window computed it, so that get_roi_position reads it back.
    check(POASetImageStartPos(camera_index_, position.x, position.y), "ROI Error");
}

void p1_Processor::get_pixel_size(double& x_um, double& y_um)
{
    x_um = y_um = properties.pixel_size_um;
}

int32_t p1_Processor::get_exposure_units_per_ms()
{
    return 1000;
}

std::string p1_Processor::get_sdk_version()
{
    Version_Record record;
    init_version_record(record);
    const std::string text = "PlayerOne SDK: " + get_player_one_version(record);
    free_version_record(record);
    return text;
}

// ---- configurations ----------------------------------------------------------------------------------

int32_t p1_Processor::map_control_id(Control_Id common_id)
{
    switch (common_id) {
    case Control_Id::usb_bandwidth: return poa_usb_bandwidth;
    case Control_Id::exposure: return poa_exposure;
    case Control_Id::gain: return poa_gain;
    case Control_Id::wb_red: return poa_wb_red;
    case Control_Id::wb_green: return poa_wb_green;
    case Control_Id::wb_blue: return poa_wb_blue;
    case Control_Id::black_level: return poa_offset;
    case Control_Id::cooler_on: return poa_cooler_on;
    case Control_Id::cooler_target: return poa_target_temperature;
    case Control_Id::cooler_power: return poa_cooler_power;
    case Control_Id::cooler_status: return code_cooler_status;
    case Control_Id::sensor_temperature: return poa_temperature;
    case Control_Id::fan: return poa_fan_power;
    case Control_Id::dew_heater: return poa_heater_power;
    case Control_Id::integration: return code_integration;
    case Control_Id::sixteen_bit_mapping: return code_16bit_mapping;
    case Control_Id::flip: return code_software_flip;
    case Control_Id::auto_gain: return code_auto_gain;
    case Control_Id::auto_exposure: return code_auto_exposure;
    case Control_Id::auto_wb: return code_auto_wb;
    case Control_Id::gain_restart: return code_long_exposure;
    default: return absent;
    }
}

bool p1_Processor::is_native_control(Control_Id common_id)
{
    return common_id == Control_Id::auto_wb;
}

bool p1_Processor::find_config(int number, int32_t& minimum, int32_t& maximum, int32_t& default_value)
{
    // The library lists configurations by position, not by number, so the list is walked until the
    // number matches. A number the camera lacks gives zeros and false; a failing library call
    // throws. Callers must keep the two cases apart.
    int count = 0;
    check(POAGetConfigsCount(camera_index_, &count), "Unable to parse camera attributes, error 1");
    for (int i = 0; i < count; ++i) {
        Poa_Config_Attributes a{};
        check(POAGetConfigAttributes(camera_index_, i, &a), "Unable to parse camera attributes, error 2");
        if (a.config != number)
            continue;
        minimum = int32_t(a.minimum.int_value);
        maximum = int32_t(a.maximum.int_value);
        default_value = int32_t(a.default_value.int_value);
        return true;
    }
    minimum = maximum = default_value = 0;
    return false;
}

bool p1_Processor::has_control(int32_t code)
{
    const int32_t fmt = format_code;
    int32_t lo = 0, hi = 0, def = 0;
    switch (code) {
    case code_auto_exposure:
    case code_auto_gain:
    case code_software_flip: return true;
    case code_auto_wb:
    case code_wb_algorithms: return is_colour_stream();
    case code_integration:
        // Offered for 8-bit data that needs no debayering: RGB-24, MONO-8 on a colour camera, and
        // the raw format on a mono one. RAW-8 from a colour sensor and the 16-bit format are left
        // out.
        if (fmt == poa_rgb24 || fmt == poa_mono8)
            return true;
        return fmt == poa_raw8 && !is_colour_stream();
    case code_16bit_mapping: return fmt == poa_raw16;
    case code_long_exposure:
        // The exposure is held in microseconds and the division drops the remainder, so 3000999
        // gives 3000 and is refused, while 3001000 gives 3001 and passes. Without a capture state
        // the answer is false.
        return capture_state && capture_state->exposure.load() / get_exposure_units_per_ms() >= 3001;
    case absent: return false;
    default: return find_config(code, lo, hi, def);
    }
}

bool p1_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                     int32_t& flag)
{
    // A configuration that is not found leaves flag as the caller had it. The heater and fan
    // limits below are set even then, so the return value, not the range, tells whether the
    // control exists.
    const bool found = find_config(code, minimum, maximum, default_value);
    if (found)
        flag = 1;
    // Heater and fan power are offered in tenths of their range.
    if (code == poa_heater_power || code == poa_fan_power) {
        minimum = 0;
        maximum = 10;
    }
    return found;
}

bool p1_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    int32_t lo = 0, hi = 0, def = 0;
    const bool found = find_config(poa_exposure, lo, hi, def);
    minimum = lo;
    maximum = hi;
    default_value = def;
    if (found)
        flag = 1;
    return found;
}

int32_t p1_Processor::get_control_current(int32_t code)
{
    int number = code;
    // Only the cooling, heater, fan and temperature configurations are read back; other codes
    // return unset without a library call. The cooler status has no number of its own and reads
    // the cooler switch. Temperatures are cut towards zero, so -9.7 returns -9.
    switch (code) {
    case absent: return unset;
    case code_cooler_status: number = poa_cooler_on; break;
    case poa_cooler_power:
    case poa_target_temperature:
    case poa_cooler_on:
    case poa_heater_power:
    case poa_fan_power:
    case poa_temperature: break;
    default: return unset;
    }
    Poa_Config_Value value{};
    int automatic = 0;
    if (POAGetConfig(camera_index_, number, &value, &automatic) != poa_ok)
        return unset;
    if (number == poa_temperature)
        return int32_t(value.float_value);
    if (number == poa_cooler_on)
        return value.bool_value;
    return int32_t(value.int_value);
}

void p1_Processor::set_config(int number, long value, bool automatic, const std::string& context)
{
    // The cooler and heater switches are boolean configurations and must travel in the boolean
    // member, where a nonzero value becomes 1. Other numbers go out as integers.
    const Poa_Config_Value v = (number == poa_cooler_on || number == poa_heater_on) ? bool_value(value != 0)
                                                                                  : int_value(value);
    check(POASetConfig(camera_index_, number, v, automatic ? 1 : 0), context);
}

void p1_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    const bool on = value != 0;
    switch (code) {
    case code_auto_exposure:
        // The library takes value and automatic flag in one call, so the exposure the capture
        // holds is sent along. Switching the automatic off then returns the camera to that
        // exposure. The gain below works the same way.
        set_config(poa_exposure, capture_state ? long(capture_state->exposure.load()) : 0, on,
                   "Unable to toggle auto exposure");
        return;
    case code_auto_gain:
        set_config(poa_gain, capture_state ? long(capture_state->gain.load()) : 0, on, "Unable to toggle auto gain");
        return;
    case code_auto_wb:
        set_config(poa_wb_red, 0, on, "Unable to toggle auto white balance RED");
        set_config(poa_wb_green, 0, on, "Unable to toggle auto white balance GREEN");
        set_config(poa_wb_blue, 0, on, "Unable to toggle auto white balance BLUE");
        return;
    case code_wb_algorithms: return;
    case poa_cooler_on:
        set_config(poa_cooler_on, value == 1 ? 1 : 0, false, "Unable to set set the cooler state " + std::to_string(value));
        return;
    case poa_heater_power:
        if (value != 0) {
            // The heater has a switch and a power level. The switch goes on first, then the level
            // is sent in the library's scale, so 7 becomes 70. A value of 0 only turns the switch
            // off and leaves the level alone.
            set_config(poa_heater_on, 1, false, "Unable to set turn on the dew heater to: " + std::to_string(value));
            set_config(poa_heater_power, long(value) * 10, false,
                       "Unable to set set the dew heater to " + std::to_string(value));
        } else {
            set_config(poa_heater_on, 0, false, "Unable to set turn off the dew heater");
        }
        return;
    case poa_fan_power:
        set_config(poa_fan_power, long(value) * 10, false, "Unable to set set the cooler fan " + std::to_string(value));
        return;
    default:
        set_config(code, value, false,
                   "Unable to set the value for control  ID: control " + std::to_string(code) + " Value: " +
                       std::to_string(value));
    }
}

void p1_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& fourth)
{
    red = green = blue = fourth = 0;
}

double p1_Processor::get_sensor_temperature()
{
    Poa_Config_Value value{};
    int automatic = 0;
    if (POAGetConfig(camera_index_, poa_temperature, &value, &automatic) != poa_ok)
        return -9999.0;
    return value.float_value;
}

// ---- exposure ----------------------------------------------------------------------------------------

void p1_Processor::set_exposure(int64_t microseconds)
{
    check(POASetConfig(camera_index_, poa_exposure, int_value(long(microseconds)), 0), "Unable to set exposure");
    // The read waits for the exposure the capture holds, plus a second.
    const int64_t exposure_ms = capture_state ? capture_state->exposure.load() / 1000 : 0;
    // An exposure of 5000000 microseconds gives a wait of 5000 + 1000 = 6000 ms. The sum is formed
    // in 64 bits and capped before the cast, so a very long exposure cannot wrap to a negative
    // time-out.
    wait_timeout_ms = int32_t(std::min<int64_t>(exposure_ms + 1000, std::numeric_limits<int32_t>::max()));
    // A new exposure opens the gate for reads. Code that wants reads to stay blocked must raise
    // not_ready again after calling this method, as end_camera_loop does.
    not_ready = false;
}

void p1_Processor::reapply_exposure()
{
    // Here a refused exposure is logged and swallowed, unlike in set_exposure itself, so the
    // caller carries on with whatever the camera last accepted.
    try {
        set_exposure(capture_state ? capture_state->exposure.load() : 0);
    } catch (const std::exception&) {
        log_line("[P1] Unable to re-apply exposure", Log_Level::error);
    }
}

void p1_Processor::set_long_exposure_mode(int32_t mode)
{
    if (mode == 1) {
        long_exposure_mode = true;
        log_line("[P1] Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        long_exposure_mode = false;
        log_line("[P1] Short Exposure Mode: ACTIVE", Log_Level::info);
    }
}

// ---- frame reads (capture thread) -----------------------------------------------------------------

bool p1_Processor::read_frame(uint8_t* buffer)
{
    // While the gate is shut, the millisecond of sleep keeps a loop that goes on asking from using
    // a whole processor core. False means that no frame was read; it is not an error.
    if (not_ready.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log_line("[P1] Not ready to expose", Log_Level::info);
        return false;
    }
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    if (long_exposure_mode.load())
        notify_exposure_started();
    int rc;
    {
        std::lock_guard lock(frame_mutex);
        {
            // cancel_mutex covers only the restart and is released before the wait below, because
            // a cancel needs it to stop that very wait. A cancel therefore falls entirely before
            // or after this block. Old cancel marks are cleared only when a restart was requested,
            // so an ordinary read leaves them alone.
            std::lock_guard cancel_hold(cancel_mutex);
            if (restart_exposures.exchange(false)) {
                // A new exposure: a cancel that came before it was for the one before it.
                if (capture_state)
                    capture_state->exposure_cancelled = false;
                check(POAStartExposure(camera_index_, 0), "Unable to start streaming");
            }
        }
        rc = POAGetImageData(camera_index_, buffer, frame_bytes.load(), wait_timeout_ms.load());
    }
    // The empty block is a meeting point: taking the lock waits until a running cancel_exposure
    // has returned. By then it has either kept the cancelled mark or, after a failed stop, taken
    // it back, and the test below reads the settled answer.
    if (rc != poa_ok) {
        // The stop that ended this wait may still be returning: let its cancel finish first.
        std::lock_guard cancel_hold(cancel_mutex);
    }
    if (rc != poa_ok && capture_state && capture_state->exposure_cancelled.load()) {
        // The cancel's stop ended the wait: a cancelled exposure, not a failed one.
        log_line("[P1] Exposure stopped by the cancel", Log_Level::info);
        throw std::runtime_error("Exposure cancelled");
    }
    check(rc, "Exposure error");
    return true;
}

bool p1_Processor::read_marked(uint8_t* buffer)
{
    return read_new_frame([&] { return read_frame(buffer); }, [this] { mark_no_new_frame(); });
}

void p1_Processor::get_frame_8(uint8_t* destination)
{
    read_marked(destination);
}

void p1_Processor::get_frame_16(uint16_t* destination)
{
    // The samples go into the work buffer, and the destination is written only if a frame arrived,
    // so a blocked read does not convert what an earlier one left there.
    if (read_marked(work_buffer_16()))
        convert_16bit_frame(destination);
}

// ---- cancel, stop, close -----------------------------------------------------------------------------

int64_t p1_Processor::cancel_exposure(int32_t block)
{
    std::lock_guard cancel_hold(cancel_mutex);
    not_ready = block != 0;
    if (!is_open.load()) {
        // The capture thread, told to stop, closed the camera first: nothing is exposing.
        log_line("[P1] The camera closed first: nothing to cancel", Log_Level::info);
        return 0;
    }
    log_line("[P1] Cancelling exposure", Log_Level::info);
    // The read the stop ends fails at once, and the engine asks whether it was cancelled as
    // soon as it has: the answer must be there first.
    if (capture_state)
        capture_state->exposure_cancelled = true;
    try {
        // One millisecond, in microseconds. The camera stays at this exposure after the cancel,
        // until another one is sent, for instance by reapply_exposure.
        set_exposure(1000);
        // A new exposure time reaches only the next frame: the one running goes on to its end
        // unless the library stops it, which also ends the read waiting for it.
        check(POAStopExposure(camera_index_), "Unable to stop exposure");
        // Requested only after the library confirmed the stop. read_frame then starts the
        // exposures again, so the cancel itself need not wait for the capture thread.
        restart_exposures = true;
    } catch (const std::exception& e) {
        log_line(std::string("[P1] Unable to cancel exposure") + e.what(), Log_Level::error);
        if (capture_state)
            capture_state->exposure_cancelled = false;
        return 0;
    }
    log_line("[P1] Exposure successfully cancelled", Log_Level::info);
    return 1;
}

int64_t p1_Processor::end_camera_loop(int32_t permit_close)
{
    log_line("[P1] Ending camera loop", Log_Level::info);
    // Shut before the cancel begins, so that the capture thread does not enter a new read
    // meanwhile. The cancel's result is not looked at: a failure there is logged, and the loop
    // still ends.
    not_ready = true;
    cancel_exposure(0);
    // The cancel's 1 ms exposure cleared the gate: reads stay stopped until the next loop.
    not_ready = true;
    close_allowed = permit_close != 0;
    log_line("[PI] Ending camera loop complete", Log_Level::info);
    return 0;
}

void p1_Processor::close_camera()
{
    log_line("[P1] Attempting to close the camera", Log_Level::info);
    // Closing needs an open camera and a nonzero argument given to end_camera_loop. is_open is
    // cleared only after the library has closed the camera, still under the lock, so a cancel that
    // comes next sees it and returns 0.
    if (is_open.load() && close_allowed.load()) {
        // A cancel from the GUI thread finishes first, or finds the camera closed.
        std::lock_guard cancel_hold(cancel_mutex);
        not_ready = true;
        check(POAStopExposure(camera_index_), "Unable to stop exposure");
        check(POACloseCamera(camera_index_), "Unable to close the camera");
        is_open = false;
        log_line("[P1] Camera closed", Log_Level::info);
    } else {
        log_line("[P1] Not closing or camera already closed", Log_Level::info);
    }
}

void p1_Processor::force_connection_reset()
{
    log_line("[PI] Connection Reset", Log_Level::info);
    cancel_exposure(0);
    // Nothing is reopened here. The running exposure is cut short, and only a count of exactly 0
    // raises an error; another count returns normally, even if the camera in use is not among
    // those counted.
    if (POAGetCameraCount() == 0)
        raise_error("Camera not found on the bus");
}

} // namespace Orvantel
