#include "drivers/artemis_processor.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/version_info.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Orvantel {

namespace {

const std::string tag = "[ATIK_ARTEMIS] ";

// Driver ids of the controls.
constexpr int32_t id_temperature = 2;
constexpr int32_t id_sensor_choice = 3;
constexpr int32_t id_sensor_count = 4;
constexpr int32_t id_shutter = 5;
constexpr int32_t id_shutter_mode = 6;
constexpr int32_t id_preview = 8;
constexpr int32_t id_cooler_on = 9;
constexpr int32_t id_setpoint = 10;
constexpr int32_t id_cooler_power = 11;
constexpr int32_t id_cooler_state = 12;
constexpr int32_t id_role_36 = 13;
constexpr int32_t id_role_22 = 14;
constexpr int32_t id_wb_red = 15, id_wb_green = 16, id_wb_blue = 17;
constexpr int32_t id_role_40 = 18;
constexpr int32_t id_flip = Cam_Processor::software_flip;
constexpr int32_t id_role_79 = Cam_Processor::never_offered;
constexpr int32_t id_colour_query = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;
constexpr int32_t unset = -9999;

// The exposure may run this long past its length before the time-out timer ends it.
constexpr int timeout_margin_ms = 10000;

// Camera flags of the properties record.
constexpr int flag_has_preview = 1 << 2;
constexpr int flag_has_shutter = 1 << 4;

void sleep_1ms() { orv_sleep_us(1000); }

} // namespace

artemis_Processor::artemis_Processor() = default;

artemis_Processor::~artemis_Processor()
{
    if (timeout_timer)
        timeout_timer->stop();
}

// ---- failures ----------------------------------------------------------------------------------------

std::string artemis_Processor::error_name(int code)
{
    static const char* const names[] = {"ARTEMIS_OK",
                                        "ARTEMIS_INVALID_PARAMETER",
                                        "ARTEMIS_NOT_CONNECTED",
                                        "ARTEMIS_NOT_IMPLEMENTED",
                                        "ARTEMIS_NO_RESPONSE",
                                        "ARTEMIS_INVALID_FUNCTION",
                                        "ARTEMIS_NOT_INITIALISED",
                                        "ARTEMIS_OPERATION_FAILED"};
    if (code < 0 || code >= int(std::size(names)))
        return "UNDEFINED ERROR";
    return names[code];
}

void artemis_Processor::fail_text(const std::string& text)
{
    log_line(tag + text, Log_Level::error);
    throw std::runtime_error(text);
}

void artemis_Processor::fail_code(const std::string& text, int code)
{
    log_line(tag + text + " : " + error_name(code), Log_Level::error);
    throw std::runtime_error(text);
}

// ---- discovery and opening ------------------------------------------------------------------------

void artemis_Processor::set_colour_mode(int mode)
{
    colour_mode = mode;
    log_line_value(tag + "Colour mode is ", mode, Log_Level::info);
}

int artemis_Processor::scan_cameras()
{
    camera_count = ArtemisDeviceCount();
    return camera_count;
}

std::string artemis_Processor::get_device_name(int index)
{
    char name[255] = {};
    if (!ArtemisDeviceName(index, name))
        return "Error";
    name[sizeof name - 1] = '\0';
    return name;
}

std::string artemis_Processor::get_camera_entry(int index)
{
    if (camera_count <= 0)
        fail_text("No ATIK cameras found");
    if (index < 0 || index >= camera_count)
        fail_text("Internal error in the ATIK subsystem");
    return get_device_name(index);
}

void artemis_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance)
{
    red = green = blue = white_balance = 0;
}

bool artemis_Processor::detect_colour()
{
    switch (colour_mode) {
    case force_colour: log_line(tag + "Forcing colour mode", Log_Level::info); return true;
    case force_greyscale: log_line(tag + "Forcing grayscale mode", Log_Level::info); return false;
    case colour_from_camera: {
        int type = 0, a = 0, b = 0, c = 0, d = 0;
        if (const int r = ArtemisColourProperties(handle, &type, &a, &b, &c, &d); r != 0)
            fail_code("Unable to get the colour properties from the camera", r);
        if (type == ARTEMIS_COLOUR_RGGB) {
            log_line(tag + "Camera is colour", Log_Level::info);
            return true;
        }
        if (type == ARTEMIS_COLOUR_NONE)
            log_line(tag + "Camera is greyscale", Log_Level::info);
        else
            log_line(tag + "Unable to determine if the camera is colour or greyscale, assuming greyscale",
                     Log_Level::info);
        return false;
    }
    default:
        // Thrown as a standard exception, so every handler that reports a failed opening sees it.
        fail_text("Unable to determine sensor type");
    }
}

void artemis_Processor::open_camera(int index)
{
    log_line_value(tag + "Opening camera number: ", index, Log_Level::info);
    if (open.load()) {
        log_line(tag + "Camera is already open", Log_Level::info);
        return;
    }
    handle = ArtemisConnect(index);
    if (!handle)
        fail_text("Unable to connect to the atik camera");
    if (const int r = ArtemisProperties(handle, &properties); r != 0)
        fail_code("Unable to get the camera properties, ", r);
    if (const int r = ArtemisBin(handle, bin_level, bin_level); r != 0)
        fail_code("Unable to set the binning parameters", r);
    colour = detect_colour();
    read_cooling_info();
    max_width = uint16_t(properties.pixels_x);
    max_height = uint16_t(properties.pixels_y);
    camera_name = get_device_name(index);
    bin_count = 4;
    cancel_request = false;
    blocked = false;
    forced_termination = false;
    open = true;
    log_line(tag + "Camera is now open", Log_Level::info);
}

void artemis_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    if (colour)
        pixel_formats.push_back({"Uncompressed", "COLOUR 16-Bit", Ids::atik_colour16});
    else
        pixel_formats.push_back({"Uncompressed", "MONO 16-Bit", Ids::atik_mono16});
    pixel_format_count = 1;
}

void artemis_Processor::list_resolutions()
{
    if (camera_count == 0)
        fail_text("Internal error while processing the Atik camera");
    resolutions.assign(1, {max_width, max_height});
    resolution_count = 1;
}

// ---- cooler, shutter, preview -----------------------------------------------------------------------

void artemis_Processor::read_cooling_info()
{
    int flags = 0, level = 0, minimum = 0, maximum = 0, setpoint = 0;
    if (ArtemisCoolingInfo(handle, &flags, &level, &minimum, &maximum, &setpoint) != 0) {
        log_line(tag + "Unable to get cooler status, assuming no cooler.", Log_Level::info);
        std::fill(std::begin(cooling), std::end(cooling), false);
        cooling_minimum = cooling_maximum = cooling_level = cooling_setpoint = 0;
        return;
    }
    for (int bit = 0; bit < 8; ++bit)
        cooling[bit] = (flags >> bit) & 1;
    cooling_minimum = minimum;
    cooling_maximum = maximum;
    cooling_level = level;
    cooling_setpoint = setpoint;
    log_cooling_info();
}

void artemis_Processor::log_cooling_info()
{
    static const char* const labels[8] = {"Is Cooler Available: ", "Is Controllable: ",    "Is On/Off available: ",
                                          "Is Setpower Cooler: ",  "Is Setpoint Cooler: ", "Is Cooler Warming: ",
                                          "Is Cooler On: ",        "Setpoint Status: "};
    for (int bit = 0; bit < 8; ++bit)
        log_line_value(tag + labels[bit], cooling[bit] ? 1 : 0, Log_Level::info);
}

void artemis_Processor::set_cooler(int32_t code, int32_t value)
{
    log_line(tag + "Setting cooler", Log_Level::info);
    if (code == id_setpoint) {
        if (const int r = ArtemisSetCooling(handle, value); r != 0)
            fail_code("Unable to control the cooler", r);
        log_line_value(tag + "Cooler Setpoint value is : ", value, Log_Level::info);
    } else if (code == id_cooler_power) {
        if (const int r = ArtemisSetCoolingPower(handle, value); r != 0)
            fail_code("Unable to set the cooler power", r);
        log_line_value(tag + "Cooler Setpower value is : ", value, Log_Level::info);
    } else if (code == id_cooler_on) {
        if (value == 1) {
            if (const int r = ArtemisSetCooling(handle, 1); r != 0)
                fail_code("Unable to control the cooler", r);
            log_line(tag + "Turning cooler on", Log_Level::info);
        } else {
            if (ArtemisCoolerWarmUp(handle) != 0)
                fail_text("Warming sensor instruction failed");
            log_line(tag + "Warming sensor", Log_Level::info);
        }
    }
    read_cooling_info();
}

// The shutter calls answer 0 on success, like every other code-returning Artemis call.
void artemis_Processor::open_shutter()
{
    if (const int r = ArtemisOpenShutter(handle); r != 0)
        fail_code("Unable to open the camera shutter", r);
    log_line(tag + "Mechanical shutter is now open ", Log_Level::info);
}

void artemis_Processor::close_shutter()
{
    if (const int r = ArtemisCloseShutter(handle); r != 0)
        fail_code("Unable to close the camera shutter", r);
    log_line(tag + "Mechanical shutter is now closed", Log_Level::info);
}

void artemis_Processor::operate_shutter(int32_t value)
{
    log_line(tag + "Operating the mechanical shutter ", Log_Level::info);
    if (value == 1) {
        open_shutter();
        shutter = 1;
        log_line(tag + "Mechanical shutter is now open ", Log_Level::info);
    } else if (value == 0) {
        close_shutter();
        shutter = 0;
        log_line(tag + "Mechanical shutter is now closed ", Log_Level::info);
    } else {
        fail_text("Internal error while trying to control the camera's shutter");
    }
}

void artemis_Processor::set_shutter_mode(int32_t value)
{
    if (value != 0) {
        log_line(tag + "Shutter is now in automatic mode", Log_Level::info);
        shutter = 2;
    } else {
        log_line(tag + "Shutter is now in manual mode", Log_Level::info);
        operate_shutter(0);
        shutter = 0;
    }
}

void artemis_Processor::set_preview_mode(int32_t value)
{
    log_line(tag + "Setting the preview mode, waiting for lock", Log_Level::info);
    if (const int r = ArtemisSetPreview(handle, value != 0); r != 0)
        fail_code("Unable to change the preview mode", r);
    preview = value != 0;
    log_line_value(tag + "Preview mode has been set to ", value, Log_Level::info);
}

// ---- controls ---------------------------------------------------------------------------------------

int32_t artemis_Processor::map_control_id(Control_Id common_id)
{
    switch (common_id) {
    case Control_Id::wb_red: return id_wb_red;
    case Control_Id::wb_green: return id_wb_green;
    case Control_Id::wb_blue: return id_wb_blue;
    case Control_Id::exposure_delay: return id_role_22;
    case Control_Id::fast_preview: return id_preview;
    case Control_Id::cooler_on: return id_cooler_on;
    case Control_Id::cooler_target: return id_setpoint;
    case Control_Id::cooler_power: return id_cooler_power;
    case Control_Id::cooler_status: return id_cooler_state;
    case Control_Id::temperature_sensors: return id_sensor_count;
    case Control_Id::sensor_temperature: return id_temperature;
    case Control_Id::temperature_sensor: return id_sensor_choice;
    case Control_Id::shutter_state: return id_shutter;
    case Control_Id::shutter_mode: return id_shutter_mode;
    case Control_Id::integration: return id_role_36;
    case Control_Id::sixteen_bit_mapping: return id_role_40;
    case Control_Id::flip: return id_flip;
    case Control_Id::gain_restart: return id_role_79;
    default: return absent;
    }
}

bool artemis_Processor::has_control(int32_t code)
{
    switch (code) {
    case id_preview: return (properties.camera_flags & flag_has_preview) != 0;
    case id_cooler_on: return cooling[0];
    case id_setpoint: return cooling[4];
    case id_cooler_power: return cooling[3];
    case id_temperature:
        if (const int r = ArtemisTemperatureSensorInfo(handle, 0, &sensor_count); r != 0)
            fail_code("Unable to discover temperature sensors", r);
        return sensor_count > 0;
    case id_shutter: return (properties.camera_flags & flag_has_shutter) != 0;
    case id_role_40:
        if (capture_state)
            capture_state->sixteen_bit_mapping = 1;
        return false;
    case id_flip: return true;
    case id_colour_query: return colour;
    default: return false;
    }
}

void artemis_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    switch (code) {
    case id_preview:
        set_preview_mode(value);
        blocked = false;
        break;
    case id_cooler_on:
    case id_setpoint:
    case id_cooler_power:
        set_cooler(code, value);
        blocked = false;
        break;
    case id_sensor_choice: sensor_number = value; break;
    case id_shutter:
        operate_shutter(value);
        blocked = false;
        break;
    case id_shutter_mode: set_shutter_mode(value); break;
    case id_role_22:
    case id_cooler_state:
    case id_sensor_count:
    case id_temperature:
    case id_role_36:
    case id_role_40:
    case id_flip:
    case id_role_79: fail_text("Control not implemented");
    default: return;   // white balance, absent controls, the colour query
    }
    log_control_change(code, value, "[ATIK_ARTEMIS]", false, false);
}

int32_t artemis_Processor::get_control_current(int32_t code)
{
    switch (code) {
    case id_preview: return preview.load() ? 1 : 0;
    case id_setpoint: return cooling_setpoint;
    case id_cooler_power: return cooling_level * 100;
    case id_cooler_state: return cooling[5] ? 3 : (cooling[6] ? 1 : 0);
    case id_sensor_count: return sensor_count;
    case id_temperature: {
        read_cooling_info();
        const double t = get_sensor_temperature();
        return int32_t(t);
    }
    case id_shutter: return shutter.load();
    default: return unset;
    }
}

bool artemis_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                          int32_t& flag)
{
    flag = 1;
    if (code != id_setpoint)
        return false;
    default_value = 0;
    minimum = -30;
    maximum = 25;
    return true;
}

bool artemis_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    log_line(tag + "Discovering exposure capabilities", Log_Level::info);
    default_value = 1;
    minimum = 1;
    maximum = 36000000;   // 10 hours
    flag = 1;
    log_control_range(0, maximum, minimum, default_value, "ATIK_ARTEMIS", true);
    return true;
}

double artemis_Processor::get_sensor_temperature()
{
    // The window numbers the sensors from 0; the library answers the count for sensor 0 and
    // numbers its sensors from 1.
    int value = 0;
    if (ArtemisTemperatureSensorInfo(handle, sensor_number.load() + 1, &value) != 0)
        return unset;
    return double(value / 100);
}

// ---- exposure -----------------------------------------------------------------------------------------

void artemis_Processor::set_exposure(int64_t milliseconds)
{
    exposure_ms = int(std::clamp<int64_t>(milliseconds, 0, INT32_MAX));
    blocked = false;
    forced_termination = false;
    log_control_change(0, milliseconds, "[ATIK_ARTEMIS]", true, true);
}

int64_t artemis_Processor::cancel_exposure(int32_t block)
{
    blocked = block != 0;
    cancel_request = true;
    forced_termination = true;
    if (capture_state)
        capture_state->exposure_cancelled = true;
    return 1;
}

void artemis_Processor::reapply_exposure()
{
    forced_termination = false;
    blocked = false;
}

int64_t artemis_Processor::end_camera_loop(int32_t)
{
    forced_termination = true;
    log_line(tag + "Ending camera loop", Log_Level::info);
    return 0;
}

void artemis_Processor::set_long_exposure_mode(int32_t mode)
{
    long_exposure = mode == 1;
    log_line(tag + (mode == 1 ? "Long Exposure Mode: ACTIVE" : "Short Exposure Mode: ACTIVE"), Log_Level::info);
}

void artemis_Processor::set_timeout_clock(OrvTimer::Clock clock, OrvTimer::Sleeper sleeper)
{
    timer_clock = std::move(clock);
    timer_sleeper = std::move(sleeper);
    if (timeout_timer)
        timeout_timer->set_clock(timer_clock, timer_sleeper);
}

void artemis_Processor::get_frame_16(uint16_t* destination)
{
    log_line(tag + "Starting exposure", Log_Level::info);
    // After a cancel or the end of the loop no exposure starts until the exposure is set again.
    if (blocked.load() || forced_termination.load()) {
        log_line(tag + "Exposure is currently blocked", Log_Level::info);
        sleep_1ms();
        mark_no_new_frame();
        return;
    }
    try {
        expose(destination);
    } catch (...) {
        // Whatever ended the read (a failure, the time-out, a cancelled exposure with nothing
        // to download) left no new frame in the buffer.
        if (timeout_timer)
            timeout_timer->stop();
        mark_no_new_frame();
        throw;
    }
}

void artemis_Processor::expose(uint16_t* destination)
{
    if (shutter.load() == 2)
        open_shutter();
    if (long_exposure.load())
        notify_exposure_started();
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();

    std::lock_guard<std::mutex> hold(exposure_lock);
    // A cancel that came before this exposure began was for the one before it: it must not
    // stop this one, nor mark it cancelled.
    cancel_request = false;
    if (capture_state)
        capture_state->exposure_cancelled = false;
    if (const int r = ArtemisStartExposureMS(handle, exposure_ms.load()); r != 0)
        fail_code("Unable to start exposure", r);

    if (!timeout_timer) {
        timeout_timer = std::make_unique<OrvTimer>();
        timeout_timer->reset();
        if (timer_clock || timer_sleeper)
            timeout_timer->set_clock(timer_clock, timer_sleeper);
    }
    const int64_t length_ms =
        capture_state ? capture_state->exposure.load() / std::max(1, get_exposure_units_per_ms()) : exposure_ms.load();
    timeout_timer->start(int(std::clamp<int64_t>(length_ms + timeout_margin_ms, 0, INT32_MAX)),
                         OrvTimer::kind_stopwatch);

    bool announced = false;
    bool ending = false;
    bool terminated = false;
    while (!ending) {
        if (ArtemisImageReady(handle))
            break;
        if (forced_termination.load()) {
            log_line(tag + "Forced exposure termination", Log_Level::info);
            // The camera would go on exposing (and refuse the next start) until its time is up.
            ArtemisStopExposure(handle);
            cancel_request = false;
            terminated = true;
            break;
        }
        if (cancel_request.load()) {
            if (ArtemisStopExposure(handle) == 0) {
                log_line(tag + "Exposure is being cancelled", Log_Level::info);
                if (capture_state)
                    capture_state->exposure_cancelled = true;
                terminated = true;
            }
            cancel_request = false;
        }
        const int state = ArtemisCameraState(handle);
        if (state == CAMERA_IDLE) {
            ending = true;
        } else if (state == CAMERA_DOWNLOADING) {
            if (!announced) {
                log_line(tag + "Exposure complete, downloading", Log_Level::info);
                announced = true;
            }
        } else if (state == CAMERA_ERROR) {
            log_line(tag + "Exposure error", Log_Level::info);
            fail_text("Exposure error");
        }
        if (timeout_timer->remaining_ms() <= 0)
            throw -2;
        sleep_1ms();
    }
    // The timer counts from its next start: a count left running would shorten the next
    // exposure's time-out.
    timeout_timer->stop();

    if (shutter.load() == 2)
        close_shutter();
    log_line(tag + "Download complete, processing", Log_Level::info);
    int x = 0, y = 0, w = 0, h = 0, bx = 0, by = 0;
    if (const int r = ArtemisGetImageData(handle, &x, &y, &w, &h, &bx, &by); r != 0) {
        // An exposure that a cancel or the end of the stream cut short may leave nothing to
        // download: that is the end it was asked for, not a failure.
        if (terminated && capture_state && capture_state->exposure_cancelled.load()) {
            log_line(tag + "Cancelled exposure left no image", Log_Level::info);
            throw std::runtime_error("Exposure cancelled");
        }
        if (terminated) {
            log_line(tag + "Stopped exposure left no image", Log_Level::info);
            mark_no_new_frame();
            return;
        }
        fail_code("Unable to get image data", r);
    }
    const auto* image = static_cast<const uint16_t*>(ArtemisImageBuffer(handle));
    if (!image)
        fail_text("Image data buffer was null");

    // The buffer holds width x height samples: a larger image (binning changed after opening)
    // is cut to it, a smaller one leaves the rest as it was.
    const size_t capacity = size_t(width) * height;
    const size_t samples = std::min(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), capacity);
    std::memcpy(destination, image, samples * sizeof(uint16_t));

    uint16_t largest = 65535, smallest = 0;
    if (capture_state && capture_state->track_peak_sample.load()) {
        largest = 0;
        smallest = 65535;
        for (size_t i = 0; i < capacity; ++i) {
            largest = std::max(largest, destination[i]);
            smallest = std::min(smallest, destination[i]);
        }
    }
    if (maximum_target)
        *maximum_target = largest;
    if (minimum_target)
        *minimum_target = smallest;
    log_line(tag + "Exposure complete", Log_Level::info);
}

// ---- closing and the rest -------------------------------------------------------------------------

void artemis_Processor::close_camera()
{
    log_line("[ATIK ARTEMIS] Closing camera and warming up the sensor", Log_Level::info);
    log_line("[ATIK ARTEMIS] Waiting for lock", Log_Level::info);
    if (!open.load()) {
        log_line(tag + "Camera is not open", Log_Level::info);
        return;
    }
    std::lock_guard<std::mutex> hold(exposure_lock);
    if (const int r = ArtemisCoolerWarmUp(handle); r != 0) {
        log_line(tag + "Unable to start the warm up procedure", Log_Level::error);
        fail_code("Unable to start the warm up procedure", r);
    }
    log_line(tag + "Sensor is warming", Log_Level::info);
    if (ArtemisDisconnect(handle)) {
        open = false;
        handle = nullptr;
        log_line(tag + "Camera is now disconnected", Log_Level::info);
    } else {
        log_line(tag + "Error occurred during disconnection", Log_Level::info);
    }
}

void artemis_Processor::cleanup()
{
    resolutions.clear();
    pixel_formats.clear();
}

void artemis_Processor::force_connection_reset()
{
    fail_text("Connection reset not implemented for this camera type");
}

int32_t artemis_Processor::get_bayer_pattern() { return camera_name == "Atik 320E" ? 0 : 3; }
int32_t artemis_Processor::get_exposure_units_per_ms() { return 1; }
int32_t artemis_Processor::get_colour_layout() { return colour ? 0 : 2; }
bool artemis_Processor::is_colour_stream() { return colour; }
bool artemis_Processor::needs_debayer() { return colour; }

std::string artemis_Processor::get_sdk_version()
{
    Version_Record record;
    init_version_record(record);
    const std::string text = "ATIK SDK: " + get_atik_artemis_version(record);
    free_version_record(record);
    return text;
}

void artemis_Processor::get_pixel_size(double& x_um, double& y_um)
{
    x_um = properties.pixel_microns_x;
    y_um = properties.pixel_microns_y;
}

void artemis_Processor::init_camera(bool&)
{
    log_line(tag + "Camera set: " + "Resolution: " + std::to_string(width) + " x " + std::to_string(height) +
             " Binning Level: " + std::to_string(bin_level) + " Format: " + std::to_string(format_code), Log_Level::info);
}

void artemis_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = true;
    adc_depth = 16;
    sixteen_bit_mode = true;
    adc_bit_depth = 16;
}

bool artemis_Processor::is_native_control(Control_Id) { return false; }

} // namespace Orvantel
