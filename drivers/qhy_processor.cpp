#include "drivers/qhy_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/version_info.h"
#include "drivers/driver_helpers.h"
#include "drivers/software_lookup.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace Orvantel {

namespace {

// Driver ids the driver answers itself, beside the library's control ids (below 60).
constexpr int32_t code_integration = 68;
constexpr int32_t code_rgb_only = 69;
constexpr int32_t code_cooler_status = 70;
constexpr int32_t code_sensor_count = 71;
constexpr int32_t code_target_temperature = 72;
constexpr int32_t code_cooler_power = 73;
constexpr int32_t code_exposure_delay = 74;
constexpr int32_t code_acquisition_mode = 75;
constexpr int32_t code_sw_in_data = 76;
constexpr int32_t code_16bit_mapping = 77;
constexpr int32_t code_software_flip = Cam_Processor::software_flip;
constexpr int32_t code_never = Cam_Processor::never_offered;
constexpr int32_t code_wb_algorithms = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;
constexpr int32_t unset = -9999;

// The live poll's pause between library calls, and a blocked read's pause.
constexpr auto live_poll_pause = std::chrono::microseconds(100);
constexpr auto blocked_pause = std::chrono::milliseconds(10);

std::string code_text(uint32_t code)
{
    return std::to_string(int32_t(code));
}

// The camera name of a library id: the id up to its last "-" (the serial number follows).
std::string name_of_id(const char* id)
{
    const std::string text(id);
    const size_t dash = text.rfind('-');
    return dash == std::string::npos ? text : text.substr(0, dash);
}

// A library value as a 32-bit integer, truncated toward zero; -9999 when it does not fit
// (the library answers its error code as a value for a control it lacks).
int32_t to_int32(double v)
{
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return unset;
    return int32_t(v);
}

} // namespace

qhy_Processor::qhy_Processor()
{
    control_step.fill(1.0);
    if (InitQHYCCDResource() != qhy_success)
        raise_error("Unable to allocate sdk resources");
    SetQHYCCDLogLevel(0);
}

qhy_Processor::~qhy_Processor()
{
    ReleaseQHYCCDResource();
}

// ---- failures ----------------------------------------------------------------------------------------

void qhy_Processor::raise_error(const std::string& message)
{
    log_line("[QHY] " + message, Log_Level::error);
    throw std::runtime_error(message);
}

void qhy_Processor::raise_code(const std::string& message, uint32_t code)
{
    raise_error(message + " - code is " + code_text(code));
}

// ---- discovery and opening ---------------------------------------------------------------------------

int qhy_Processor::scan_cameras()
{
    const uint32_t found = ScanQHYCCD();
    if (found == qhy_error)
        raise_error("Error scanning for QHY cameras");
    camera_count = uint16_t(found);
    return camera_count;
}

void qhy_Processor::check_index(int index)
{
    if (camera_count == 0)
        raise_error("No QHY cameras found");
    if (uint16_t(index) >= camera_count)
        raise_error("Internal error in the QHY subsystem");
}

std::string qhy_Processor::get_camera_entry(int index)
{
    check_index(index);
    char id[64] = {};
    if (const uint32_t rc = GetQHYCCDId(uint16_t(index), id); rc != qhy_success)
        raise_code("Unable to query the QHY camera name", rc);
    return name_of_id(id);
}

void qhy_Processor::open_camera(int index)
{
    check_index(index);
    log_line("[QHY] Preparing to open QHY Camera", Log_Level::info);
    if (is_open.load()) {
        log_line_value("[QHY] Camera already open: ", index, Log_Level::info);
        abort_wait = false;
        block_frames = false;
        return;
    }
    if (InitQHYCCDResource() != qhy_success)
        raise_error("Unable to allocate sdk resources");
    const uint32_t found = ScanQHYCCD();
    if (int32_t(found) <= 0)
        raise_code("No QHY cameras found on the bus", 0);
    char id[64] = {};
    if (const uint32_t rc = GetQHYCCDId(uint16_t(index), id); rc != qhy_success)
        raise_code("Unable to query the QHY camera ID", rc);
    handle = OpenQHYCCD(id);
    if (!handle)
        raise_error("QHY camera handle is null");

    if (IsQHYCCDControlAvailable(handle, qhy_live_video) != qhy_success) {
        stream_mode = 0;
        live_capable = false;
    } else {
        live_capable = true;
        if (const uint32_t rc = SetQHYCCDStreamMode(handle, stream_mode.load()); rc != qhy_success)
            raise_code("Unable to set stream mode", rc);
        log_line_value("[QHY] Set exposure mode to ", stream_mode.load(), Log_Level::info);
    }
    if (const uint32_t rc = InitQHYCCD(handle); rc != qhy_success)
        raise_code("Unable to initialise the Camera", rc);

    double chip_w = 0, chip_h = 0;
    uint32_t image_w = 0, image_h = 0, bpp = 0;
    if (const uint32_t rc = GetQHYCCDChipInfo(handle, &chip_w, &chip_h, &image_w, &image_h, &pixel_width,
                                              &pixel_height, &bpp);
        rc != qhy_success)
        raise_code("Unable to get parameters from the camera", rc);
    uint16_t bins = 0;
    for (int mode = qhy_bin1x1; mode <= qhy_bin4x4; ++mode)
        if (IsQHYCCDControlAvailable(handle, mode) == qhy_success)
            ++bins;
    bin_count = bins;

    log_line("[QHY] Detecting camera type", Log_Level::info);
    const uint32_t colour = IsQHYCCDControlAvailable(handle, qhy_colour);
    if (colour >= 1 && colour <= 4) {
        bayer_code = int32_t(colour);
        is_colour = true;
        log_line("[QHY] Camera is colour", Log_Level::info);
    } else {
        bayer_code = 0;
        is_colour = false;
        log_line("[QHY] Camera is greyscale", Log_Level::info);
    }
    has_16bit = IsQHYCCDControlAvailable(handle, qhy_transfer_bits) == qhy_success;
    camera_name = name_of_id(id);
    max_width = uint16_t(image_w);
    max_height = uint16_t(image_h);
    skip_close = camera_name == "QHY5LII-C" || camera_name == "QHY5LII-M";
    is_open = true;
    log_line_value("[QHY] Camera is now open: ", index, Log_Level::info);
    abort_wait = false;
    block_frames = false;
}

void qhy_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    const bool colour = is_colour_stream();
    if (colour) {
        pixel_formats.push_back({"Uncompressed", "RGB24 (8-bit)", Ids::qhy_rgb24});
        pixel_formats.push_back({"Uncompressed (8-bit)", "RAW 8", Ids::qhy_8bit});
        if (has_16bit.load())
            pixel_formats.push_back({"Uncompressed (16-bit)", "RAW 16", Ids::qhy_16bit});
    } else {
        pixel_formats.push_back({"Uncompressed (8-bit)", "MONO 8", Ids::qhy_8bit});
        if (has_16bit.load())
            pixel_formats.push_back({"Uncompressed (16-bit)", "MONO 16", Ids::qhy_16bit});
    }
    pixel_format_count = uint16_t(pixel_formats.size());
}

void qhy_Processor::list_resolutions()
{
    build_resolution_list();
}

void qhy_Processor::cleanup() {}

// ---- stream set-up (capture thread) ----------------------------------------------------------------

void qhy_Processor::init_camera(bool&)
{
    log_line("[QHY] Initialising the camera", Log_Level::info);
    const int32_t code = format_code;
    const uint32_t bits = code == Ids::qhy_16bit ? 16 : 8;
    if (has_16bit.load())
        if (const uint32_t rc = SetQHYCCDBitsMode(handle, bits); rc != qhy_success)
            raise_code("Unable to set the bit depth", rc);
    if (const uint32_t rc = SetQHYCCDBinMode(handle, bin_level, bin_level); rc != qhy_success)
        raise_code("Unable to set the binning level", rc);
    if (const uint32_t rc = SetQHYCCDResolution(handle, 0, 0, width, height); rc != qhy_success)
        raise_code("Unable to set the camera resolution", rc);
    if (is_colour.load())
        if (const uint32_t rc = SetQHYCCDDebayerOnOff(handle, code == Ids::qhy_rgb24); rc != qhy_success)
            raise_code("Unable to activate internal debayering", rc);
    set_exposure(capture_state ? capture_state->exposure.load() : 0);
    // A loop ended for a format or size change starts again here.
    loop_ended = false;
    abort_wait = false;
    log_line("[QHY] Camera set: Resolution: " + std::to_string(width) + " x " + std::to_string(height) +
                 " Binning Level: " + std::to_string(bin_level) + " Format: " + std::to_string(code) +
                 " Bits: " + std::to_string(bits),
             Log_Level::info);
    log_line("[QHY] Primary parameters have been set", Log_Level::info);
}

void qhy_Processor::start_streaming()
{
    log_line("[QHY] Starting Streaming", Log_Level::info);
    if (!live_capable.load()) {
        log_line("[QHY] Streaming not supported, operating in single frame mode", Log_Level::info);
    } else if (streaming.load()) {
        log_line("[QHY] Streaming is already active", Log_Level::info);
    } else {
        if (const uint32_t rc = BeginQHYCCDLive(handle); rc != qhy_success)
            raise_code("Unable to start the streaming mode", rc);
        streaming = true;
        log_line("[QHY] Streaming has started", Log_Level::info);
    }
}

void qhy_Processor::pause_stream(int32_t resume)
{
    if (stream_mode.load() != 1)
        return;
    if (resume) {
        if (const uint32_t rc = BeginQHYCCDLive(handle); rc != qhy_success)
            raise_code("Unable to start the streaming mode", rc);
        block_frames = false;
        log_line("[QHY] stream is now unpaused", Log_Level::info);
    } else {
        block_frames = true;
        if (const uint32_t rc = StopQHYCCDLive(handle); rc != qhy_success)
            raise_code("Unable to terminate streaming mode", rc);
        if (long_exposure_mode.load())
            notify_stream_paused();
        log_line("[QHY] stream is now paused", Log_Level::info);
    }
}

// ---- region of interest ------------------------------------------------------------------------------

void qhy_Processor::set_roi(const Roi_Position& position)
{
    // The library takes even origins only.
    uint32_t x = uint32_t(position.x);
    uint32_t y = uint32_t(position.y);
    x += x % 2;
    y += y % 2;
    if (const uint32_t rc = SetQHYCCDResolution(handle, x, y, width, height); rc != qhy_success)
        raise_code("Unable to set the ROI Information", rc);
    roi_x = int32_t(x);
    roi_y = int32_t(y);
}

bool qhy_Processor::get_roi_position(int32_t& x, int32_t& y)
{
    x = roi_x.load();
    y = roi_y.load();
    x += x % 2;
    y += y % 2;
    return true;
}

bool qhy_Processor::supports_custom_resolution()
{
    int32_t x = 0, y = 0;
    return get_roi_position(x, y);
}

// ---- exposure and controls ---------------------------------------------------------------------------

double qhy_Processor::step_of(int control) const
{
    if (control < 0 || control >= step_slots)
        return 1.0;
    return control_step[size_t(control)];
}

bool qhy_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    log_line("[QHY] Discovering exposure capabilities", Log_Level::info);
    double lo = 0, hi = 0, step = 0;
    const uint32_t rc = GetQHYCCDParamMinMaxStep(handle, qhy_exposure, &lo, &hi, &step);
    flag = 1;
    if (rc != qhy_success) {
        log_line("[QHY] Unable to get exposure values " + code_text(rc), Log_Level::error);
        minimum = maximum = default_value = 0;
        return false;
    }
    if (step == 0.0)
        step = 1.0;
    minimum = int64_t(lo / step);
    maximum = int64_t(hi / step);
    default_value = 5000;
    control_step[qhy_exposure] = 1.0;
    log_control_range(0, maximum, minimum, default_value, "QHY", true);
    return true;
}

void qhy_Processor::set_exposure(int64_t microseconds)
{
    const uint32_t rc = SetQHYCCDParam(handle, qhy_exposure, double(microseconds) * step_of(qhy_exposure));
    if (rc != qhy_success)
        raise_error("Unable to set control value: " + code_text(rc));
    log_control_change(qhy_exposure, microseconds, "[QHY]", true, true);
    if (stream_mode.load() == 0 && long_exposure_mode.load()) {
        const uint64_t cancels_before = cancels_begun.load();
        cancel_exposure(0);
        arm_exposure_fix(cancels_before);
    }
    block_frames = false;
}

int32_t qhy_Processor::map_control_id(Control_Id common_id)
{
    switch (common_id) {
    case Control_Id::usb_bandwidth: return qhy_usb_traffic;
    case Control_Id::usb_speed: return qhy_speed;
    case Control_Id::gain: return qhy_gain;
    case Control_Id::gamma: return qhy_gamma;
    case Control_Id::brightness: return qhy_brightness;
    case Control_Id::contrast: return qhy_contrast;
    case Control_Id::wb_red: return qhy_wb_red;
    case Control_Id::wb_green: return qhy_wb_green;
    case Control_Id::wb_blue: return qhy_wb_blue;
    case Control_Id::exposure_mode: return code_acquisition_mode;
    case Control_Id::exposure_delay: return code_exposure_delay;
    case Control_Id::cooler_on: return qhy_cooler;
    case Control_Id::cooler_target: return code_target_temperature;
    case Control_Id::cooler_power: return code_cooler_power;
    case Control_Id::cooler_status: return code_cooler_status;
    case Control_Id::temperature_sensors: return code_sensor_count;
    case Control_Id::sensor_temperature: return qhy_current_temperature;
    case Control_Id::integration: return code_integration;
    case Control_Id::greyscale: return code_rgb_only;
    case Control_Id::sixteen_bit_mapping: return code_16bit_mapping;
    case Control_Id::flip: return code_software_flip;
    case Control_Id::auto_exposure: return qhy_auto_exposure;
    case Control_Id::auto_wb: return qhy_auto_white_balance;
    case Control_Id::software_in_data: return code_sw_in_data;
    case Control_Id::gain_restart: return code_never;
    default: return absent;
    }
}

bool qhy_Processor::library_has(int control)
{
    const bool yes = IsQHYCCDControlAvailable(handle, control) == qhy_success;
    if (yes && control == qhy_cooler) {
        log_line("[QHY] Found cooler", Log_Level::info);
        has_cooler = true;
    }
    return yes;
}

bool qhy_Processor::has_control(int32_t code)
{
    const int32_t fmt = format_code;
    switch (code) {
    case qhy_current_temperature: return skip_close.load() ? false : library_has(qhy_chip_temperature_sensor);
    case code_integration:
        return fmt == Ids::qhy_rgb24 || (fmt == Ids::qhy_8bit && !is_colour_stream());
    case code_rgb_only: return fmt == Ids::qhy_rgb24;
    case code_target_temperature:
    case code_cooler_power: return library_has(qhy_cooler);
    case code_exposure_delay:
    case code_software_flip: return true;
    case code_acquisition_mode: return live_capable.load();
    case code_sw_in_data: return fmt == Ids::qhy_8bit || fmt == Ids::qhy_rgb24;
    case code_16bit_mapping: return fmt == Ids::qhy_16bit;
    case code_never:
    case absent: return false;
    case code_wb_algorithms: return is_colour.load();
    default: return library_has(code);
    }
}

bool qhy_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                      int32_t& flag)
{
    if (code == absent)
        return false;
    if (code == code_target_temperature) {
        minimum = -30;
        maximum = 30;
        default_value = 0;
        return true;
    }
    flag = 1;
    if (IsQHYCCDControlAvailable(handle, code) != qhy_success) {
        log_line_value("[QHY] Control failed, control ID was: ", code, Log_Level::error);
        return false;
    }
    double lo = 0, hi = 0, step = 0;
    if (GetQHYCCDParamMinMaxStep(handle, code, &lo, &hi, &step) != qhy_success)
        raise_error("Unable to get the QHY control parameters for control ID: " + std::to_string(code));
    // A step of 0 would divide by zero and then zero every value sent.
    if (step == 0.0 || !std::isfinite(step))
        step = 1.0;
    if (code >= 0 && code < step_slots)
        control_step[size_t(code)] = step;
    minimum = int32_t(int64_t(lo / step));
    maximum = int32_t(int64_t(hi / step));
    switch (code) {
    case qhy_wb_red: default_value = 38; break;
    case qhy_wb_blue: default_value = 37; break;
    case qhy_wb_green: default_value = 26; break;
    case qhy_gain: default_value = minimum + 5; break;
    case qhy_speed: default_value = format_code == Ids::qhy_16bit ? 0 : 1; break;
    case qhy_usb_traffic: default_value = 0; break;
    case qhy_exposure:
        control_step[qhy_exposure] = 1.0;
        minimum = int32_t(int64_t(lo));
        maximum = int32_t(int64_t(hi));
        if (maximum < 0)
            maximum = 600000000;
        default_value = 5000;
        break;
    default: default_value = int32_t((int64_t(maximum) + minimum) / 2);
    }
    log_control_range(code, maximum, minimum, default_value, "QHY", false);
    return true;
}

int32_t qhy_Processor::get_control_current(int32_t code)
{
    switch (code) {
    case code_cooler_status: return has_cooler.load() ? 4 : unset;
    case code_sensor_count: return 1;
    case code_target_temperature: return target_temperature.load();
    case code_cooler_power: return to_int32(GetQHYCCDParam(handle, qhy_current_pwm));
    case code_acquisition_mode: return stream_mode.load();
    case absent: return unset;
    default: return to_int32(GetQHYCCDParam(handle, code));
    }
}

void qhy_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    switch (code) {
    case absent:
    case code_wb_algorithms: return;
    case code_acquisition_mode: {
        abort_wait = true;
        block_frames = true;
        cancel_exposure(1);
        exposure_asked = false;
        if (value != 0 && value != 1)
            raise_error("Invalid video mode");
        stream_mode = uint8_t(value);
        log_line_value("[QHY] Setting exposure mode to: ", value, Log_Level::info);
        return;
    }
    // The driver's own flags have no library value to set.
    case code_integration:
    case code_rgb_only:
    case code_cooler_status:
    case code_sensor_count:
    case code_exposure_delay:
    case code_sw_in_data:
    case code_16bit_mapping:
    case code_software_flip:
    case code_never: return;
    default: break;
    }
    int control = code;
    if (code == code_target_temperature) {
        target_temperature = value;
        control = qhy_cooler;
    } else if (code == code_cooler_power) {
        control = qhy_manual_pwm;
    }
    if (stream_mode.load() == 0 && control == qhy_gain && long_exposure_mode.load()) {
        const uint64_t cancels_before = cancels_begun.load();
        cancel_exposure(0);
        arm_exposure_fix(cancels_before);
    }
    const uint32_t rc = SetQHYCCDParam(handle, control, double(value) * step_of(control));
    if (rc != qhy_success)
        raise_error("Unable to set control value: " + code_text(rc));
    log_control_change(control, value, "[QHY]", false, false);
    block_frames = false;
}

void qhy_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& fourth)
{
    red = green = blue = fourth = 0;
    if (has_control(qhy_wb_red))
        red = get_control_current(qhy_wb_red);
    if (has_control(qhy_wb_green))
        green = get_control_current(qhy_wb_green);
    if (has_control(qhy_wb_blue))
        blue = get_control_current(qhy_wb_blue);
}

// ---- frame reads (capture thread) -----------------------------------------------------------------

void qhy_Processor::arm_exposure_fix(uint64_t cancels_before)
{
    // The change's own cancel is the one counted after cancels_before.
    cancels_when_asked = cancels_before + 1;
    exposure_asked = true;
    exposure_fix_pending = true;
}

bool qhy_Processor::end_cancelled_read(bool counted)
{
    log_line("[QHY] Exposure aborted", Log_Level::info);
    // A cancel marks the exposure cancelled before it counts itself; a read that reset the mark
    // in between marks it again, so the engine still reports the cancel as one.
    if (capture_state && counted)
        capture_state->exposure_cancelled = true;
    if (capture_state && capture_state->exposure_cancelled.load())
        throw std::runtime_error("Exposure cancelled");
    return false;
}

void qhy_Processor::run_exposure_fix(uint8_t* buffer)
{
    log_line("[QHY] Running exposure time fix", Log_Level::info);
    if (const uint32_t rc = CancelQHYCCDExposing(handle); rc != qhy_success)
        log_line("[QHY] Exposure length fix - unable to cancel exposure " + code_text(rc), Log_Level::error);
    if (const uint32_t rc = SetQHYCCDParam(handle, qhy_exposure, 100.0); rc != qhy_success)
        log_line("[QHY] Exposure length fix - unable to apply exposure " + code_text(rc), Log_Level::error);
    if (const uint32_t rc = CancelQHYCCDExposing(handle); rc != qhy_success)
        log_line("[QHY] Exposure length fix - unable to cancel exposure " + code_text(rc), Log_Level::error);
    uint32_t w = 0, h = 0, bits = 0, channels = 0;
    ExpQHYCCDSingleFrame(handle);
    GetQHYCCDSingleFrame(handle, &w, &h, &bits, &channels, buffer);
    const double exposure = capture_state ? double(capture_state->exposure.load()) : 0.0;
    if (const uint32_t rc = SetQHYCCDParam(handle, qhy_exposure, exposure); rc != qhy_success)
        log_line("[QHY] Exposure length fix - unable to apply exposure " + code_text(rc), Log_Level::error);
    exposure_fix_pending = false;
}

bool qhy_Processor::read_live(uint8_t* buffer)
{
    if (long_exposure_mode.load())
        notify_exposure_started();
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    uint32_t w = 0, h = 0, bits = 0, channels = 0;
    while (!abort_wait.load()) {
        const uint32_t rc = GetQHYCCDLiveFrame(handle, &w, &h, &bits, &channels, buffer);
        if (rc == qhy_success)
            return true;
        std::this_thread::sleep_for(live_poll_pause);
    }
    return false;
}

bool qhy_Processor::read_single(uint8_t* buffer)
{
    // The exposure a control change asked for is the one a cancel since the change was for
    // (one during the fix's frame or in the passes after it): it never begins.
    const bool asked = exposure_asked.exchange(false);
    const uint64_t cancels_at_start = asked ? cancels_when_asked.load() : cancels_begun.load();
    // Any other cancel that came before this exposure began was for the one before it.
    if (capture_state)
        capture_state->exposure_cancelled = false;
    const auto counted = [&] { return cancels_begun.load() != cancels_at_start; };
    const auto cancelled_since_start = [&] { return abort_wait.load() || counted(); };
    if (asked && counted())
        return end_cancelled_read(true);
    if (const uint32_t rc = ExpQHYCCDSingleFrame(handle); rc == qhy_error)
        raise_code("Unable to start long exposure mode", rc);
    // A cancel that came between the checks and the start found nothing to cancel: end the
    // new exposure here rather than keep the canceller waiting for all of it, and report it
    // as the cancel it is.
    if (cancelled_since_start()) {
        CancelQHYCCDExposing(handle);
        return end_cancelled_read(counted());
    }
    if (long_exposure_mode.load())
        notify_exposure_started();
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    uint32_t w = 0, h = 0, bits = 0, channels = 0;
    const uint32_t rc = GetQHYCCDSingleFrame(handle, &w, &h, &bits, &channels, buffer);
    if (rc == qhy_success)
        return true;
    // A cancel makes the blocked read fail: that is a cancelled exposure, not a failed one.
    if (cancelled_since_start())
        return end_cancelled_read(counted());
    raise_code("Unable to get exposure", rc);
}

bool qhy_Processor::read_frame(uint8_t* buffer)
{
    if (block_frames.load()) {
        log_line("[QHY] Blocking exposure while parameters are changed", Log_Level::info);
        std::this_thread::sleep_for(blocked_pause);
        return false;
    }
    std::lock_guard lock(frame_mutex);
    {
        std::lock_guard count(read_count_mutex);
        ++reads_begun;
    }
    struct Read_Ended {
        qhy_Processor& self;
        ~Read_Ended()
        {
            {
                std::lock_guard count(self.read_count_mutex);
                ++self.reads_ended;
            }
            self.read_ended.notify_all();
        }
    } ended{*this};
    // A cancel may have come and gone between the check above and the lock: it found no
    // exposure to abort, so the one this read would start must not begin either.
    if (abort_wait.load() || block_frames.load())
        return false;
    if (exposure_fix_pending.load()) {
        const auto cancelled_since_asked = [this] {
            return exposure_asked.load() && cancels_begun.load() != cancels_when_asked.load();
        };
        if (!cancelled_since_asked())
            run_exposure_fix(buffer);
        // A cancel before or during the fix's frame is for the exposure the fix prepares: that
        // one never begins, and the fix runs again before the next.
        if (cancelled_since_asked()) {
            exposure_asked = false;
            exposure_fix_pending = true;
            return end_cancelled_read(true);
        }
        throw skip_frame;
    }
    return stream_mode.load() == 1 ? read_live(buffer) : read_single(buffer);
}

bool qhy_Processor::read_marked(uint8_t* buffer)
{
    return read_new_frame([&] { return read_frame(buffer); }, [this] { mark_no_new_frame(); });
}

void qhy_Processor::get_frame_8(uint8_t* destination)
{
    if (!read_marked(destination))
        return;
    const int32_t fmt = format_code;
    if (!capture_state || !lookup_tables || !capture_state->sw_controls_in_data.load())
        return;
    if (fmt == Ids::qhy_8bit)
        apply_software_lookup(*capture_state, *lookup_tables, destination, size_t(width) * height);
    else if (fmt == Ids::qhy_rgb24)
        apply_software_lookup(*capture_state, *lookup_tables, destination, size_t(width) * height * 3);
}

void qhy_Processor::get_frame_16(uint16_t* destination)
{
    if (read_marked(work_buffer_16()))
        convert_16bit_frame(destination);
}

// ---- modes, cancel, stop, close ------------------------------------------------------------------

void qhy_Processor::set_long_exposure_mode(int32_t mode)
{
    cancel_exposure(1);
    exposure_asked = false;
    if (int16_t(mode) == 1) {
        long_exposure_mode = true;
        notify_exposure_mode(1);
        log_line("[QHY] Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        if (SetQHYCCDParam(handle, qhy_exposure, 1000.0) != qhy_success)
            log_line("[QHY] Unable to set the temporary exposure after leaving long exposure mode", Log_Level::error);
        long_exposure_mode = false;
        notify_exposure_mode(0);
        log_line("[QHY] Short Exposure Mode: ACTIVE", Log_Level::info);
    }
    abort_wait = false;
    block_frames = false;
}

int64_t qhy_Processor::cancel_exposure(int32_t keep_blocked)
{
    const bool single_frames = stream_mode.load() == 0;
    // The exposure the abort ends fails at once, and the engine asks whether it was cancelled
    // as soon as it has: the answer must be there first. A live poll just gives up.
    if (single_frames && capture_state)
        capture_state->exposure_cancelled = true;
    block_frames = true;
    abort_wait = true;
    ++cancels_begun;
    if (single_frames) {
        notify_exposure_cancelled();
        std::unique_lock hold(handle_mutex);
        if (!is_open.load()) {
            // The capture thread, told to stop, closed the camera first: nothing is exposing.
            hold.unlock();
            log_line("[QHY] The camera closed first: nothing to cancel", Log_Level::info);
            if (capture_state)
                capture_state->exposure_cancelled = false;
            return 0;
        }
        if (const uint32_t rc = CancelQHYCCDExposing(handle); rc != qhy_success) {
            hold.unlock();
            log_line("[QHY] Unable to cancel exposure" + code_text(rc), Log_Level::error);
            if (capture_state)
                capture_state->exposure_cancelled = false;
            return 0;
        }
    }
    {
        // Waits for a read in progress to end: the abort ends it soon. A read begun after this
        // point sees the flags and starts no exposure.
        std::unique_lock count(read_count_mutex);
        const uint64_t interrupted = reads_begun;
        read_ended.wait(count, [&] { return reads_ended >= interrupted; });
    }
    abort_wait = false;
    block_frames = keep_blocked != 0;
    return 1;
}

void qhy_Processor::abort_exposure()
{
    cancel_exposure(1);
}

int64_t qhy_Processor::end_camera_loop(int32_t close)
{
    log_line("[QHY] Ending camera loop, waiting for lock", Log_Level::info);
    close_allowed = close != 0;
    loop_ended = true;
    cancel_exposure(1);
    block_frames = true;
    abort_wait = true;
    log_line("[QHY] Ending camera loop complete", Log_Level::info);
    return 0;
}

void qhy_Processor::close_camera()
{
    log_line("[QHY] Attempting to close the camera", Log_Level::destroyed);
    if (!(loop_ended.load() && close_allowed.load() && is_open.load())) {
        log_line("[QHY] Camera already closed or not is not going to be closed", Log_Level::destroyed);
        return;
    }
    block_frames = true;
    if (const uint32_t rc = CancelQHYCCDExposing(handle); rc != qhy_success)
        log_line("[QHY] Unable to cancel exposure" + code_text(rc), Log_Level::error);
    abort_wait = true;
    std::lock_guard lock(frame_mutex);
    {
        // A cancel from the GUI thread uses the handle under this lock: never one being closed.
        std::lock_guard closing(handle_mutex);
        if (!skip_close.load())
            if (const uint32_t rc = CloseQHYCCD(handle); rc != qhy_success)
                raise_code("Unable to release camera", rc);
        is_open = false;
        streaming = false;
    }
    log_line("[QHY] Camera Closed", Log_Level::destroyed);
}

void qhy_Processor::force_connection_reset()
{
    log_line("[QHY] Force connection reset", Log_Level::warning);
    if (stream_mode.load() == 0 && long_exposure_mode.load())
        raise_error("Connection to camera lost, connection monitor not implemented for long exposure frame mode.");
    ReleaseQHYCCDResource();
    if (InitQHYCCDResource() != qhy_success)
        raise_error("Unable to allocate sdk resources");
    const uint32_t found = ScanQHYCCD();
    if (found == 0 || found == qhy_error)
        raise_error("No QHY cameras found on the bus");
    log_line("[QHY] Force connection completed", Log_Level::warning);
}

// ---- camera description ------------------------------------------------------------------------------

int32_t qhy_Processor::get_bayer_pattern()
{
    switch (bayer_code) {
    case qhy_bayer_gb: return Ids::bayer_gbrg;
    case qhy_bayer_gr: return Ids::bayer_grbg;
    case qhy_bayer_bg: return Ids::bayer_bggr;
    default: return Ids::bayer_rggb;
    }
}

int32_t qhy_Processor::get_exposure_units_per_ms()
{
    return 1000;
}

int32_t qhy_Processor::get_colour_layout()
{
    if (!is_colour.load())
        return Ids::layout_mono;
    return format_code == Ids::qhy_rgb24 ? Ids::layout_rgb : Ids::layout_raw_bayer;
}

bool qhy_Processor::is_colour_stream()
{
    return is_colour.load();
}

bool qhy_Processor::needs_debayer()
{
    return is_colour.load() && (format_code == Ids::qhy_8bit || format_code == Ids::qhy_16bit);
}

void qhy_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = format_code == Ids::qhy_16bit;
    adc_depth = 12;
}

bool qhy_Processor::is_native_control(Control_Id common_id)
{
    return common_id == Control_Id::auto_wb;
}

double qhy_Processor::get_sensor_temperature()
{
    // A camera without a sensor answers the library's error code as the value.
    const double t = GetQHYCCDParam(handle, qhy_current_temperature);
    return t == double(qhy_error) ? double(unset) : t;
}

void qhy_Processor::get_pixel_size(double& x_um, double& y_um)
{
    x_um = pixel_width;
    y_um = pixel_height;
}

std::string qhy_Processor::get_sdk_version()
{
    Version_Record record;
    init_version_record(record);
    const std::string text = "QHY SDK: " + get_qhy_sdk_version(record);
    free_version_record(record);
    return text;
}

} // namespace Orvantel
