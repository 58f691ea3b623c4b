/*
 * Drives one SVBONY camera through the library's C-style calls, with each camera call keyed by the
 * camera_id that open_camera stores. The expected order is scan_cameras, open_camera, init_camera,
 * start_streaming, then frame reads, and at the end end_camera_loop followed by close_camera.
 * Controls travel as plain integers: map_control_id turns a common id into a library type or a
 * driver code, and the other control methods switch on that number. Reads and stops meet in two
 * flags, not_ready and stop_requested, while frame_mutex keeps a restart or a close from
 * overlapping a running read.
 */
#include "drivers/svb_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/version_info.h"
#include "drivers/driver_helpers.h"
#include "drivers/software_lookup.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace Orvantel {

namespace {

// The driver's own codes beside the library's control types.
constexpr int32_t code_auto_exposure = 20200401;
// These codes share one integer space with the library's control types, and has_control and
// set_control switch over both kinds at once. A new code must therefore differ from the library
// types as well as from its neighbours.
constexpr int32_t code_auto_gain = 20200402;
constexpr int32_t code_auto_wb = 20200403;
constexpr int32_t code_one_touch_wb = 20200404;
constexpr int32_t code_integration = 20200405;
constexpr int32_t code_rgb_only = 20200406;
constexpr int32_t code_never_22 = 20200407;
constexpr int32_t code_sw_in_data = 20200408;
constexpr int32_t code_trigger = 20200409;
constexpr int32_t code_16bit_mapping = 20200410;
constexpr int32_t code_cooler_status = 20200411;
// The next four take their values from Cam_Processor rather than from the run of numbers above, so
// this driver and its base class agree on them.
constexpr int32_t code_software_flip = Cam_Processor::software_flip;
constexpr int32_t code_long_exposure = Cam_Processor::never_offered;
constexpr int32_t code_wb_algorithms = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;
// What get_control_current answers for a control that has no code here, so it never asks the
// camera about it.
constexpr int32_t unset = -9999;

// One library wait of a frame read, and the watchdog's margin beyond the exposure.
constexpr int video_wait_ms = 1000;
// Added to the exposure time when read_frame starts the watchdog: a 60 s exposure gets 60000 +
// 30000 = 90000 ms before the read gives up.
constexpr int watchdog_margin_ms = 30000;

// Translates the application's format code into the library's image type. The -1 for an unknown
// code is a marker for init_camera, which turns it into an error before it makes a library call.
int image_type_of(int32_t code)
{
    switch (code) {
    case Ids::svb_rgb24: return svb_rgb24;
    case Ids::svb_raw8: return svb_raw8;
    case Ids::svb_raw16: return svb_raw16;
    case Ids::svb_mono8: return svb_y8;
    case Ids::svb_mono16: return svb_y16;
    default: return -1;
    }
}

} // namespace

svb_Processor::svb_Processor() = default;

svb_Processor::~svb_Processor()
{
    // The timer exists only after a first long read; stop_watchdog copes with its absence.
    stop_watchdog();
}

// ---- failures ----------------------------------------------------------------------------------------

std::string svb_Processor::error_text(int code)
{
    // Indexed directly by the result code, so the order of the entries is the meaning: code 11
    // gives "SVB_ERROR_TIMEOUT". An entry inserted in the middle would shift the name of every
    // later code.
    static const char* const texts[] = {"SVB_SUCCESS",
                                        "SVB_ERROR_INVALID_INDEX",
                                        "SVB_ERROR_INVALID_ID",
                                        "SVB_ERROR_INVALID_CONTROL_TYPE",
                                        "SVB_ERROR_CAMERA_CLOSED",
                                        "SVB_ERROR_CAMERA_REMOVED",
                                        "SVB_ERROR_INVALID_PATH",
                                        "SVB_ERROR_INVALID_FILEFORMAT",
                                        "SVB_ERROR_INVALID_SIZE",
                                        "SVB_ERROR_INVALID_IMGTYPE",
                                        "SVB_ERROR_OUTOF_BOUNDARY",
                                        "SVB_ERROR_TIMEOUT",
                                        "SVB_ERROR_INVALID_SEQUENCE",
                                        "SVB_ERROR_BUFFER_TOO_SMALL",
                                        "SVB_ERROR_VIDEO_MODE_ACTIVE",
                                        "SVB_ERROR_EXPOSURE_IN_PROGRESS",
                                        "SVB_ERROR_GENERAL_ERROR",
                                        "SVB_ERROR_INVALID_MODE"};
    // Tested ahead of the range check, so the end marker gets its own name whatever its number is.
    if (code == svb_error_end)
        return "SVB_ERROR_END";
    if (code < 0 || code >= int(std::size(texts)))
        return "Undefined Error";
    return texts[code];
}

void svb_Processor::raise_error(const std::string& message)
{
    log_line("SVB: " + message, Log_Level::error);
    throw std::runtime_error(message);
}

void svb_Processor::raise_sdk_error(const std::string& context, int code)
{
    const std::string message = context + " : " + error_text(code);
    log_line("[SVB] " + message, Log_Level::info);
    throw std::runtime_error(message);
}

// Wraps the library calls whose failure must end the operation. Calls made without it are those
// where the code carries on after a failure or looks at the result itself.
void svb_Processor::check(int code, const std::string& context)
{
    if (code != svb_success)
        raise_sdk_error(context, code);
}

// ---- discovery and opening ---------------------------------------------------------------------------

int svb_Processor::scan_cameras()
{
    const int found = SVBGetNumOfConnectedCameras();
    // A negative answer counts as no cameras; cast straight to uint16_t, -1 would become 65535 and
    // let bad indices through.
    camera_count = uint16_t(found < 0 ? 0 : found);
    return camera_count;
}

void svb_Processor::check_index(int index)
{
    // The limit is the count from the last scan_cameras, which starts at 0, so a scan has to come
    // before get_camera_entry or open_camera.
    check_listed_index(index, camera_count, "SVB", [this](const std::string& text) { raise_error(text); });
}

std::string svb_Processor::get_camera_entry(int index)
{
    check_index(index);
    Svb_Camera_Info info{};
    check(SVBGetCameraInfo(&info, index), "Unable to get the camera name");
    // strnlen stops at the end of the array, so a name that fills it without a terminating zero is
    // still read within bounds.
    return std::string(info.friendly_name, strnlen(info.friendly_name, sizeof info.friendly_name));
}

void svb_Processor::open_camera(int index)
{
    check_index(index);
    log_line("[SVB] Opening camera", Log_Level::constructed);
    // A second open is a quiet no-op: the camera already open stays in use, even when the index
    // names another one.
    if (is_open.load()) {
        log_line("[SVB] Camera is already open", Log_Level::info);
        return;
    }
    Svb_Camera_Info info{};
    check(SVBGetCameraInfo(&info, index), "Unable to get the camera name");
    camera_id = info.camera_id;
    check(SVBOpenCamera(camera_id), "Unable to open the camera");
    check(SVBGetCameraProperty(camera_id, &properties), "Unable to get camera properties");
    // Asks the library not to save parameters by itself. The result is ignored, so a refusal here
    // does not stop the opening.
    SVBSetAutoSaveParam(camera_id, 0);
    uint16_t bins = 0;
    // The bin levels are a list ended by a zero, with at most 16 entries: {1, 2, 0, ...} gives a
    // count of 2. The bound is tested first, so a full list is not read past its end.
    while (bins < 16 && properties.bins[bins] != 0)
        ++bins;
    bin_count = bins;
    max_width = uint16_t(properties.max_width);
    max_height = uint16_t(properties.max_height);
    camera_name = std::string(info.friendly_name, strnlen(info.friendly_name, sizeof info.friendly_name));
    // Clears the count kept from an earlier camera, so find_control_caps asks the library again
    // for this one.
    control_count = 0;
    // Raised only after the open and the property read have succeeded. close_camera closes nothing
    // while this is false.
    is_open = true;
    colour_camera = is_colour_stream();
    log_line("[SVB] Camera is now open", Log_Level::info);
}

void svb_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    // Depends on colour_camera, which open_camera works out, so the list is only meaningful after
    // opening. A monochrome camera is offered no RGB or raw entries.
    if (colour_camera)
        pixel_formats = {{"Uncompressed", "RGB24 (8-bit)", Ids::svb_rgb24},
                         {"Uncompressed", "RAW 8", Ids::svb_raw8},
                         {"Uncompressed", "RAW 16", Ids::svb_raw16},
                         {"Uncompressed", "MONO8", Ids::svb_mono8}};
    else
        pixel_formats = {{"Uncompressed", "MONO8", Ids::svb_mono8}, {"Uncompressed", "MONO16", Ids::svb_mono16}};
    pixel_format_count = uint16_t(pixel_formats.size());
}

void svb_Processor::list_resolutions()
{
    build_resolution_list();
}

void svb_Processor::cleanup()
{
    resolutions.clear();
    resolution_count = 0;
    pixel_formats.clear();
    pixel_format_count = 0;
}

// ---- stream set-up (capture thread) ----------------------------------------------------------------

void svb_Processor::init_camera(bool&)
{
    log_line("[SVB] Initialising the camera", Log_Level::constructed);
    const int32_t code = format_code;
    const int image_type = image_type_of(code);
    // Stops before the camera is touched, so an unknown format leaves its present settings alone.
    if (image_type < 0)
        raise_error("Unable to set camera format, unknown colour space mode");
    int mode = svb_mode_video;
    // This is where the choice stored by set_control under code_trigger reaches the camera as a
    // mode.
    if (video_mode.load()) {
        log_line("[SVB] Will operate in video mode", Log_Level::info);
    } else {
        log_line("[SVB] Will operate in trigger mode", Log_Level::info);
        mode = svb_mode_soft_trigger;
    }
    check(SVBSetROIFormat(camera_id, 0, 0, width, height, bin_level), "Unable to set the camera format");
    check(SVBSetCameraMode(camera_id, mode), "Unable to set the camera mode");
    check(SVBSetOutputImageType(camera_id, image_type), "Unable to set the pixel format");
    check(SVBGetNumOfControls(camera_id, &control_count), "Unable to obtain the number of supported controls");
    // Lowered only after every set-up call has succeeded. Either flag left up from an earlier stop
    // would make reads end without a frame.
    stop_requested = false;
    not_ready = false;
    // A fresh session may not be closed until end_camera_loop gives its permission; until then
    // close_camera only logs that it will not close.
    close_allowed = false;
    log_line("[SVB] Camera initialised", Log_Level::info);
    log_line("[SVB] Camera set: Resolution: " + std::to_string(width) + " x " + std::to_string(height) +
                 " Binning Level: " + std::to_string(bin_level) + " Format: " + std::to_string(code),
             Log_Level::info);
}

void svb_Processor::start_streaming()
{
    log_line("[SVB] Starting Streaming", Log_Level::constructed);
    check(SVBStartVideoCapture(camera_id), "Unable to start streaming");
    log_line("[SVB] Camera is streaming", Log_Level::info);
}

void svb_Processor::stop_streaming()
{
    log_line("[SVB] Stopping streaming", Log_Level::destroyed);
    // Throws when the library refuses; end_camera_loop catches that and decides whether it
    // matters.
    check(SVBStopVideoCapture(camera_id), "Unable to stop streaming");
    log_line("[SVB] Streaming stopped", Log_Level::info);
}

// ---- geometry ----------------------------------------------------------------------------------------

uint16_t svb_Processor::get_binned_size(uint16_t& w, uint16_t& h, uint16_t bin)
{
    // A zero bin would divide by zero below, so the sizes are left as they came.
    if (bin == 0)
        return h;
    // The library takes widths of eight-pixel steps and even heights at every bin level.
    w = uint16_t(w / bin);
    h = uint16_t(h / bin);
    // Rounding comes after the division because the limits apply to the binned size. For 3008 x
    // 3008 at bin 3 the division gives 1002 x 1002; the width drops by 1002 % 8 = 2 to 1000, and
    // the height, already even, stays 1002.
    w = uint16_t(w - w % 8);
    h = uint16_t(h - h % 2);
    return h;
}

bool svb_Processor::name_begins(const char* prefix) const
{
    // The prefixes passed in are 12 characters long, which is what the length test matches; a
    // prefix of another length needs that number changed. Giving rfind position 0 makes it compare
    // at the start of the name only.
    return camera_name.size() >= 12 && camera_name.rfind(prefix, 0) == 0;
}

void svb_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = format_code == Ids::svb_raw16 || format_code == Ids::svb_mono16;
    // The depth depends on the model alone, not on the chosen format: 14 bits for the two name
    // prefixes, 12 for all other cameras.
    adc_depth = name_begins("SVBONY SV405") || name_begins("SVBONY SV605") ? 14 : 12;
}

int32_t svb_Processor::get_bayer_pattern()
{
    return Ids::bayer_grbg;
}

int32_t svb_Processor::get_colour_layout()
{
    // The sensor decides first: a monochrome camera is reported as mono whatever format code is
    // set.
    if (!properties.is_colour)
        return Ids::layout_mono;
    return format_code == Ids::svb_rgb24 ? Ids::layout_rgb : Ids::layout_raw_bayer;
}

bool svb_Processor::is_colour_stream()
{
    // Follows the current format, so the answer can change while the camera stays open.
    // open_camera keeps one answer in colour_camera, which the format list and the white balance
    // controls use.
    return properties.is_colour && format_code != Ids::svb_mono8;
}

bool svb_Processor::needs_debayer()
{
    return format_code == Ids::svb_raw8 || format_code == Ids::svb_raw16;
}

bool svb_Processor::get_roi_position(int32_t& x, int32_t& y)
{
    // Half the current frame size, worked out from width and height without asking the camera.
    x = width / 2;
    y = height / 2;
    return true;
}

bool svb_Processor::supports_custom_resolution()
{
    int32_t x = 0, y = 0;
    // True whenever get_roi_position succeeds, which it does for every format and size here; the
    // coordinates are thrown away.
    return get_roi_position(x, y);
}

void svb_Processor::set_roi(const Roi_Position& position)
{
    // The origin comes in binned pixels, so the frame keeps its binning.
    check(SVBSetROIFormat(camera_id, position.x, position.y, width, height, bin_level),
          "Unable to set the camera format");
}

void svb_Processor::get_pixel_size(double& x_um, double& y_um)
{
    // The result code is not looked at, so this starting zero is what the caller gets if the
    // library leaves it unwritten. The one figure serves both axes, as for square pixels.
    float size = 0.0f;
    SVBGetSensorPixelSize(camera_id, &size);
    x_um = y_um = double(size);
}

int32_t svb_Processor::get_exposure_units_per_ms()
{
    // Exposures are kept in microseconds: an exposure of 5000 divided by this is 5 ms. read_frame
    // and has_control both convert with it.
    return 1000;
}

std::string svb_Processor::get_sdk_version()
{
    Version_Record record;
    init_version_record(record);
    // The text is put together in a string of its own before the record is released, so nothing
    // returned points into the record.
    const std::string text = "SVBONY SDK: " + get_svbony_sdk_version(record);
    free_version_record(record);
    return text;
}

// ---- controls ----------------------------------------------------------------------------------------

int32_t svb_Processor::map_control_id(Control_Id common_id)
{
    // Library types and driver codes leave through the same return value. An id without a case
    // becomes absent, which has_control, get_control_range, get_control_current and set_control
    // each handle without a library call.
    switch (common_id) {
    case Control_Id::usb_speed: return svb_frame_speed;
    case Control_Id::gain: return svb_gain;
    case Control_Id::gamma: return svb_gamma;
    case Control_Id::contrast: return svb_contrast;
    case Control_Id::sharpness: return svb_sharpness;
    case Control_Id::saturation: return svb_saturation;
    case Control_Id::wb_red: return svb_wb_red;
    case Control_Id::wb_green: return svb_wb_green;
    case Control_Id::wb_blue: return svb_wb_blue;
    case Control_Id::black_level: return svb_black_level;
    case Control_Id::cooler_on: return svb_cooler_enable;
    case Control_Id::cooler_target: return svb_target_temperature;
    case Control_Id::cooler_power: return svb_cooler_power;
    case Control_Id::sensor_temperature: return svb_current_temperature;
    case Control_Id::bad_pixel_on: return svb_bad_pixel_correction;
    case Control_Id::bad_pixel_threshold: return svb_bad_pixel_threshold;
    case Control_Id::exposure_mode: return code_trigger;
    case Control_Id::exposure_delay: return code_never_22;
    case Control_Id::cooler_status: return code_cooler_status;
    case Control_Id::integration: return code_integration;
    case Control_Id::greyscale: return code_rgb_only;
    case Control_Id::sixteen_bit_mapping: return code_16bit_mapping;
    case Control_Id::flip: return code_software_flip;
    case Control_Id::auto_gain: return code_auto_gain;
    case Control_Id::auto_exposure: return code_auto_exposure;
    case Control_Id::auto_wb: return code_auto_wb;
    case Control_Id::wb_one_touch: return code_one_touch_wb;
    case Control_Id::software_in_data: return code_sw_in_data;
    case Control_Id::gain_restart: return code_long_exposure;
    default: return absent;
    }
}

bool svb_Processor::is_native_control(Control_Id common_id)
{
    return common_id == Control_Id::auto_wb;
}

bool svb_Processor::find_control_caps(int type, int32_t& default_value, int32_t& minimum, int32_t& maximum)
{
    // Asked for on first use, because controls can be queried after opening but before init_camera
    // has fetched the count.
    if (control_count == 0)
        check(SVBGetNumOfControls(camera_id, &control_count), "Unable to obtain the number of supported controls");
    for (int i = 0; i < control_count; ++i) {
        Svb_Control_Caps caps{};
        // Entries are searched by type, since a position in the library's list says nothing about
        // which control it holds. An entry that cannot be read is skipped, so one failure does not
        // hide the controls after it.
        if (SVBGetControlCaps(camera_id, i, &caps) != svb_success || caps.control_type != type)
            continue;
        minimum = int32_t(caps.minimum);
        maximum = int32_t(caps.maximum);
        default_value = int32_t(caps.default_value);
        switch (type) {
        // The camera's own white balance defaults are replaced by these fixed ones; its minimum
        // and maximum are kept.
        case svb_wb_red:
        case svb_wb_blue: default_value = 41; break;
        case svb_wb_green: default_value = 25; break;
        // The library counts in tenths of a degree and the application in whole degrees: a maximum
        // of 300 becomes 30. set_control multiplies by ten on the way back.
        case svb_target_temperature:
            minimum /= 10;
            maximum /= 10;
            default_value = 0;
            break;
        default: break;
        }
        return true;
    }
    return false;
}

bool svb_Processor::has_control(int32_t code)
{
    // Some answers below follow the format in use now, others the camera as opened, so the set of
    // offered controls has to be asked for again after a format change.
    const int32_t fmt = format_code;
    int32_t d = 0, lo = 0, hi = 0;
    switch (code) {
    case svb_target_temperature:
    case svb_cooler_power:
        // This model reports cooler controls it does not have.
        if (name_begins("SVBONY SC432"))
            return false;
        return find_control_caps(code, d, lo, hi);
    case code_auto_exposure:
    case code_auto_gain:
    case code_software_flip: return true;
    case code_auto_wb:
    case code_one_touch_wb:
    case code_wb_algorithms: return colour_camera;
    case code_integration:
    case code_rgb_only: return fmt == Ids::svb_rgb24;
    case code_never_22:
    case absent: return false;
    case code_sw_in_data: return fmt == Ids::svb_rgb24 || fmt == Ids::svb_raw8 || fmt == Ids::svb_mono8;
    case code_trigger: return properties.trigger_capable != 0;
    case code_16bit_mapping: return fmt == Ids::svb_raw16 || fmt == Ids::svb_mono16;
    case code_long_exposure:
        // The division drops the remainder, so the control appears from 3001000 microseconds:
        // 3000999 / 1000 is 3000 and still too short. Without a capture state it is not offered.
        return capture_state && capture_state->exposure.load() / get_exposure_units_per_ms() >= 3001;
    default: return find_control_caps(code, d, lo, hi);
    }
}

bool svb_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                      int32_t& flag)
{
    flag = 1;
    // On failure all three numbers are set to absent, so a caller that ignores the return value
    // does not read stale limits. A driver code matches no library entry and ends here too.
    if (code == absent || !find_control_caps(code, default_value, minimum, maximum)) {
        default_value = minimum = maximum = absent;
        return false;
    }
    log_control_range(code, maximum, minimum, default_value, "SVB", false);
    return true;
}

bool svb_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    log_line("[SVB] Discovering exposure capabilities", Log_Level::info);
    flag = 1;
    int32_t d = 0, lo = 0, hi = 0;
    if (!find_control_caps(svb_exposure, d, lo, hi)) {
        log_line("[SVB] Get exposure failed", Log_Level::error);
        return false;
    }
    default_value = d;
    minimum = lo;
    maximum = hi;
    log_control_range(svb_exposure, maximum, minimum, default_value, "SVB", true);
    return true;
}

// Reads one control straight from the camera and throws if the library refuses. The automatic flag
// is fetched because the call delivers it, then dropped.
int32_t svb_Processor::control_value(int type)
{
    long value = 0;
    int automatic = 0;
    check(SVBGetControlValue(camera_id, type, &value, &automatic), "Unable to get a control value from the camera");
    return int32_t(value);
}

int32_t svb_Processor::get_control_current(int32_t code)
{
    switch (code) {
    case absent: return unset;
    case code_trigger: return 1;
    // The status is simply the cooler's on/off switch read back, not a measure of its power or
    // temperature.
    case code_cooler_status: return control_value(svb_cooler_enable) == 1 ? 1 : 0;
    case svb_cooler_enable: return control_value(code) == 1 ? 1 : 0;
    case svb_target_temperature:
    // Whole degrees, cut towards zero: 57 gives 5 and -57 gives -5. get_sensor_temperature reads
    // the same control and keeps the tenth.
    case svb_current_temperature: return control_value(code) / 10;
    default: return control_value(code);
    }
}

void svb_Processor::set_auto_control(int type, long value, bool automatic)
{
    const int rc = SVBSetControlValue(camera_id, type, value, automatic ? 1 : 0);
    // Refusals for the three white balance channels are tolerated; for any other control a refusal
    // throws.
    if (rc != svb_success && type != svb_wb_red && type != svb_wb_green && type != svb_wb_blue)
        raise_sdk_error("Unable to set the requested automatic control, the control id was: " + std::to_string(type),
                        rc);
}

void svb_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    const bool on = value != 0;
    long sent = value;
    switch (code) {
    // Nothing is sent for these: cooler power can be read but not set through this driver, and the
    // other two have no library control behind them.
    case svb_cooler_power:
    case absent:
    case code_wb_algorithms: return;
    case code_auto_exposure:
        // The library takes a value together with the automatic flag, so the current exposure goes
        // along with it, or 0 when there is no capture state. Gain is treated the same way.
        set_auto_control(svb_exposure, capture_state ? long(capture_state->exposure.load()) : 0, on);
        return;
    case code_auto_gain:
        set_auto_control(svb_gain, capture_state ? long(capture_state->gain.load()) : 0, on);
        return;
    case code_auto_wb:
        // Automatic white balance means switching all three channels. The results are ignored, so
        // a channel that refuses does not keep the others from being set.
        SVBSetControlValue(camera_id, svb_wb_red, capture_state ? capture_state->wb_red.load() : 0, on);
        SVBSetControlValue(camera_id, svb_wb_blue, capture_state ? capture_state->wb_blue.load() : 0, on);
        SVBSetControlValue(camera_id, svb_wb_green, capture_state ? capture_state->wb_green.load() : 0, on);
        return;
    case code_one_touch_wb: check(SVBWhiteBalanceOnce(camera_id), "Unable to set one touch white balance"); return;
    // Only stores the choice, with non-zero meaning video and zero meaning soft trigger. The
    // camera's own mode is set in init_camera.
    case code_trigger: video_mode = on; return;
    // Whole degrees to tenths: -10 is sent as -100. The log line and any error text show the
    // converted number.
    case svb_target_temperature: sent = long(value) * 10; break;
    default: break;
    }
    // The final 0 switches the automatic flag off, so setting a value by hand also ends automatic
    // control of it.
    const int rc = SVBSetControlValue(camera_id, code, sent, 0);
    if (rc != svb_success)
        raise_sdk_error("Unable to set  Control: " + std::to_string(code) + " Value " + std::to_string(sent), rc);
    log_control_change(code, sent, "[SVB]", false, false);
}

void svb_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& fourth)
{
    red = get_control_current(svb_wb_red);
    green = get_control_current(svb_wb_green);
    blue = get_control_current(svb_wb_blue);
    fourth = 0;
}

double svb_Processor::get_sensor_temperature()
{
    return double(control_value(svb_current_temperature)) / 10.0;
}

// ---- exposure ----------------------------------------------------------------------------------------

void svb_Processor::set_exposure(int64_t microseconds)
{
    // The library takes the exposure as a 32-bit number of microseconds: a longer one would
    // wrap round to a short or negative exposure.
    if (microseconds > std::numeric_limits<int32_t>::max() || microseconds < 0)
        raise_error("Unable to set an exposure of " + std::to_string(microseconds / 1000) +
                    " ms, the camera takes exposures of up to " +
                    std::to_string(std::numeric_limits<int32_t>::max() / 1000000) + " seconds");
    const int rc = SVBSetControlValue(camera_id, svb_exposure, long(microseconds), 0);
    if (rc != svb_success) {
        log_line("[SVB] " + error_text(rc), Log_Level::error);
        throw std::runtime_error(error_text(rc));
    }
    // An accepted exposure also lets reads run again after a block or a stop. A refused one throws
    // earlier and leaves both flags as they were.
    stop_requested = false;
    not_ready = false;
    log_control_change(svb_exposure, microseconds, "[SVB]", true, true);
}

void svb_Processor::reapply_exposure()
{
    try {
        // Sends the exposure held in the capture state, the way back from the 1 ms that
        // cancel_exposure sets. A failure is only logged, so the caller gets no sign of it.
        set_exposure(capture_state ? capture_state->exposure.load() : 0);
    } catch (const std::exception&) {
        log_line("[SVB] Unable to re-apply exposure", Log_Level::error);
    }
}

void svb_Processor::set_long_exposure_mode(int32_t mode)
{
    // Only 1 means long; any other number selects short mode. The flag decides whether read_frame
    // runs a watchdog and whether cancel_exposure does anything.
    if (mode == 1) {
        long_exposure_mode = true;
        notify_exposure_mode(1);
        log_line("[SVB] Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        long_exposure_mode = false;
        notify_exposure_mode(0);
        log_line("[SVB] Short Exposure Mode: ACTIVE", Log_Level::info);
    }
}

// ---- frame reads (capture thread) -----------------------------------------------------------------

void svb_Processor::set_watchdog_clock(OrvTimer::Clock clock, OrvTimer::Sleeper sleeper)
{
    // Merely stored: read_frame hands them over at the moment it creates the timer, so a later
    // change does not reach an existing one.
    watchdog_clock = std::move(clock);
    watchdog_sleeper = std::move(sleeper);
}

void svb_Processor::stop_watchdog()
{
    if (exposure_watchdog)
        exposure_watchdog->stop();
}

bool svb_Processor::read_frame(uint8_t* buffer)
{
    if (not_ready.load()) {
        // The capture thread keeps calling while reads are blocked; this short sleep stops it from
        // spinning at full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log_line("[SVB] Blocking exposure", Log_Level::info);
        return false;
    }
    // Read once and kept, so a mode switch from the other thread cannot make this read check a
    // watchdog it never started.
    const bool long_mode = long_exposure_mode.load();
    if (long_mode)
        notify_exposure_started();
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    if (long_mode) {
        if (!exposure_watchdog) {
            exposure_watchdog = std::make_unique<OrvTimer>();
            exposure_watchdog->reset();
            if (watchdog_clock)
                exposure_watchdog->set_clock(watchdog_clock, watchdog_sleeper);
        }
        const int64_t exposure_ms = capture_state ? capture_state->exposure.load() / get_exposure_units_per_ms() : 0;
        // Restarted for each long read. The sum is made in 64 bits and capped at the largest int,
        // since the timer takes an int and a plain cast could turn a huge exposure negative.
        exposure_watchdog->start(int(std::min<int64_t>(exposure_ms + watchdog_margin_ms,
                                                       std::numeric_limits<int>::max())),
                                 OrvTimer::kind_stopwatch);
    }
    std::lock_guard lock(frame_mutex);
    const bool trigger_mode = !video_mode.load();
    // In trigger mode nothing is exposed until asked for, so each read begins with one trigger. It
    // is sent under frame_mutex, so it cannot overlap a close or a restart.
    if (trigger_mode)
        check(SVBSendSoftTrigger(camera_id), "Exposure Error");
    const long size = get_buffer_size();
    for (;;) {
        const int rc = SVBGetVideoData(camera_id, buffer, size, video_wait_ms);
        // The order of these tests matters. A frame that arrived is kept even if a stop was raised
        // meanwhile, and the stop is looked at before the error code, so an error caused by
        // stopping the capture ends the read quietly instead of throwing.
        if (rc == svb_success)
            return true;
        if (stop_requested.load()) {
            log_line("[SVB] Exposure terminated", Log_Level::info);
            return false;
        }
        if (rc != svb_timeout)
            raise_sdk_error("Exposure Error", rc);
        // exchange clears the request as it reads it, so one request sends at most one extra
        // trigger.
        if (trigger_mode && retrigger_request.exchange(false))
            check(SVBSendSoftTrigger(camera_id), "Exposure Error");
        // Looked at only after a library wait has timed out, so expiry can be noticed up to one
        // wait late. Short exposures have no such limit and keep waiting until a frame, a stop or
        // an error.
        if (long_mode && exposure_watchdog->remaining_ms() <= 0)
            throw -2;
    }
}

bool svb_Processor::read_marked(uint8_t* buffer)
{
    // Both frame getters read through here, so they share one rule for what counts as a new frame.
    return read_new_frame([&] { return read_frame(buffer); }, [this] { mark_no_new_frame(); });
}

void svb_Processor::get_frame_8(uint8_t* destination)
{
    // Only a new frame takes the software controls: the buffer of a blocked or stopped read
    // holds the last frame, already adjusted.
    if (!read_marked(destination))
        return;
    if (!capture_state || !lookup_tables || !capture_state->sw_controls_in_data.load())
        return;
    // Widened before multiplying so the product is made in size_t. At 1920 x 1080 this is 2073600
    // pixels, and RGB24 passes three times that, 6220800 bytes, to the lookup.
    const size_t pixels = size_t(width) * height;
    switch (format_code) {
    case Ids::svb_rgb24: apply_software_lookup(*capture_state, *lookup_tables, destination, pixels * 3); break;
    case Ids::svb_raw8:
    case Ids::svb_mono8: apply_software_lookup(*capture_state, *lookup_tables, destination, pixels); break;
    default: break;
    }
}

void svb_Processor::get_frame_16(uint16_t* destination)
{
    // The raw frame lands in the work buffer first. Without a new frame the conversion is skipped,
    // so this code leaves the destination untouched.
    if (read_marked(work_buffer_16()))
        convert_16bit_frame(destination);
}

// ---- cancel, pause, stop, close ----------------------------------------------------------------------

int64_t svb_Processor::cancel_exposure(int32_t block)
{
    if (!long_exposure_mode.load())
        return 0;
    try {
        log_line("[SVB] Cancelling", Log_Level::info);
        // Must come before the flags below: set_exposure lowers both not_ready and stop_requested,
        // so calling it later would undo the block and the stop.
        set_exposure(1000);
        // With a non-zero block, reads stay shut after the cancel until set_exposure, a resuming
        // pause_stream or init_camera opens them again.
        not_ready = block != 0;
        if (capture_state)
            capture_state->exposure_cancelled = true;
        stop_requested = true;
        // The camera keeps exposing the frame it began until its time is up, whatever the new
        // exposure: stopping the capture ends that frame (and the read waiting for it), and
        // the restart begins the next one at 1 ms.
        check(SVBStopVideoCapture(camera_id), "Unable to stop streaming");
        // Taken only after the stop flag is up and the capture has been stopped. The running read
        // holds this mutex until it returns, so the restart waits for it to leave.
        std::lock_guard lock(frame_mutex);
        check(SVBStartVideoCapture(camera_id), "Unable to start streaming");
        stop_requested = false;
        log_line("[SVB] Exposure cancelled", Log_Level::info);
        return 1;
    } catch (const std::exception&) {
        log_line("[SVB[ Unable to cancel exposure", Log_Level::error);
        return 0;
    }
}

void svb_Processor::pause_stream(int32_t resume)
{
    if (long_exposure_mode.load())
        notify_stream_paused();
    if (resume) {
        // The capture thread pauses and resumes between its own reads, so nothing runs to be
        // cancelled: a cancel here would only leave a long exposure at its 1 ms stand-in and
        // mark the next frame cancelled. Frames flow again in either exposure mode.
        not_ready = false;
        stop_requested = false;
    } else {
        // not_ready turns away the next read at its start, and stop_requested ends one that is
        // already waiting.
        not_ready = true;
        stop_requested = true;
    }
}

int64_t svb_Processor::end_camera_loop(int32_t permit_close)
{
    log_line("[SVB] Ending camera loop", Log_Level::info);
    // The flags go up before any lock is asked for; otherwise the wait for frame_mutex could last
    // as long as the running read.
    not_ready = true;
    stop_requested = true;
    close_allowed = permit_close != 0;
    stop_watchdog();
    try {
        stop_streaming();
    } catch (const std::runtime_error&) {
        // The capture thread, told to stop, may have closed the camera first: nothing streams.
        // It closes the camera and clears is_open under frame_mutex, so the flag is read
        // there: a close under way has ended by then.
        std::lock_guard lock(frame_mutex);
        // A failed stop counts as an error only if the camera is still open. This lock ends with
        // the catch block, which it must, as the same thread locks the non-recursive mutex again
        // just below.
        if (is_open.load())
            throw;
    }
    // Waits out a read still in progress, so when this returns the read that was running has let
    // go of the camera.
    std::lock_guard lock(frame_mutex);
    log_line("[SVB] Ending camera loop complete", Log_Level::info);
    return 0;
}

void svb_Processor::close_camera()
{
    log_line("[SVB] Closing camera, waiting for lock", Log_Level::destroyed);
    stop_watchdog();
    std::lock_guard lock(frame_mutex);
    // Both conditions are tested under the lock, so a second close finds is_open already false and
    // does nothing, and no read is using the camera when it closes.
    if (close_allowed.load() && is_open.load()) {
        check(SVBCloseCamera(camera_id), "Unable to close the camera");
        // Cleared only after the library has accepted the close; a refusal throws and leaves the
        // camera marked open.
        is_open = false;
        log_line("[SVB] Camera closed", Log_Level::info);
    } else {
        log_line("[SVB] Camera is not going to be closed", Log_Level::info);
    }
}

void svb_Processor::force_connection_reset()
{
    not_ready = true;
    stop_requested = true;
    retrigger_request = true;
    std::lock_guard lock(frame_mutex);
    // The bus is counted afresh once the running read has ended; none found, or a negative answer,
    // is an error. The stop flags stay up afterwards, so reads resume only when init_camera,
    // set_exposure or a resuming pause_stream lowers them.
    if (SVBGetNumOfConnectedCameras() <= 0)
        raise_error("No SVB cameras found on the USB bus");
    log_line("[SVB] Forced connection reset", Log_Level::warning);
}

} // namespace Orvantel
