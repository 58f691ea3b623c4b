#include "drivers/tis_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "drivers/driver_helpers.h"
#include "drivers/software_lookup.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Orvantel {

namespace {

// Format codes shared with uvc_Engine.
constexpr int32_t code_mono8 = 50000;
constexpr int32_t code_raw8 = 50009;
constexpr int32_t code_mono16 = 50010;
constexpr int32_t code_rgb24 = 50012;
constexpr int32_t code_unknown = 429496700;   // outside what the engine accepts

constexpr int32_t id_exposure_absolute = 60000;
constexpr int32_t id_exposure_relative = 60001;
constexpr int32_t id_wb_red = 60002;
constexpr int32_t id_wb_blue = 60003;
constexpr int32_t id_wb_green = 60004;
constexpr int32_t id_wb_auto = 60005;
constexpr int32_t id_auto_exposure = 60006;
constexpr int32_t id_auto_gain = 60007;
constexpr int32_t id_role_36 = 60008;
constexpr int32_t id_role_37 = 60009;
constexpr int32_t id_role_22 = 60010;
constexpr int32_t id_software_wb = 60011;
constexpr int32_t id_flip = Cam_Processor::software_flip;
constexpr int32_t id_role_79 = Cam_Processor::never_offered;
constexpr int32_t id_colour_query = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;

// The exposure the driver falls back to: 33 ms.
constexpr int64_t default_exposure = 330;
constexpr int units_per_ms = 10;
constexpr int format_text_size = 39;

std::string prefix_of(const std::string& text)
{
    const auto at = text.find(" (");
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string size_tail_of(const std::string& text)
{
    const auto at = text.find('(');
    return at == std::string::npos ? std::string() : text.substr(at);
}

} // namespace

tis_Processor::tis_Processor()
{
    if (const int r = IC_InitLibrary(nullptr); r != IC_SUCCESS)
        fail_code("Unable to initialise the TIS resources", r);
}

tis_Processor::~tis_Processor()
{
    format_texts.clear();
    if (grabber) {
        std::lock_guard<std::mutex> hold(grabber_mutex);
        std::lock_guard<std::mutex> live(live_mutex);
        streaming = false;
        IC_CloseVideoCaptureDevice(grabber);
        IC_ReleaseGrabber(&grabber);
    }
}

// ---- failures ----------------------------------------------------------------------------------------

void tis_Processor::fail_code(const std::string& text, int code)
{
    log_line_value("[TIS] " + text + " error is ", code, Log_Level::error);
    throw std::runtime_error(text + " Error is: " + std::to_string(code));
}

void tis_Processor::fail_text(const std::string& text)
{
    log_line("[TIS] " + text, Log_Level::error);
    throw std::runtime_error(text);
}

// ---- discovery and opening ------------------------------------------------------------------------

int tis_Processor::scan_cameras()
{
    device_count = IC_GetDeviceCount();
    return device_count;
}

void tis_Processor::check_index(int index)
{
    if (device_count <= 0)
        fail_text("No Imaging Source cameras found");
    if (index < 0 || index >= device_count)
        fail_text("Internal error in the Imaging Source subsystem");
}

std::string tis_Processor::get_camera_entry(int index)
{
    check_index(index);
    const char* name = IC_GetDevice(index);
    return name ? name : "";
}

void tis_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance)
{
    red = green = blue = white_balance = 0;
}

void tis_Processor::open_camera(int index)
{
    check_index(index);
    log_line("[TIS] Attempting to open device", Log_Level::info);
    if (open.load()) {
        log_line("[TIS] Device already open", Log_Level::constructed);
        return;
    }
    if (!grabber)
        grabber = IC_CreateGrabber();
    if (!grabber)
        fail_text("Unable to open the TIS camera, nullptr");
    const char* device = IC_GetDevice(index);
    if (const int r = IC_OpenVideoCaptureDevice(grabber, device); r != IC_SUCCESS)
        fail_code("Unable to open the TIS camera", r);
    open = true;
    camera_name = device ? device : "";
    log_line("[TIS] Device open", Log_Level::constructed);
}

Pixel_Format_Entry tis_Processor::entry_for(const std::string& text, bool colour_camera)
{
    const std::string prefix = prefix_of(text);
    std::string name;
    int32_t code = code_unknown;
    // BY8 is the sensor's raw Bayer mosaic; Y800 from a colour camera is a grey image.
    if (prefix == "BY8") {
        name = "RAW8";
        code = code_raw8;
    } else if (prefix == "Y16") {
        name = "MONO16";
        code = code_mono16;
    } else if (prefix == "Y800") {
        name = "MONO8";
        code = colour_camera ? code_raw8 : code_mono8;
    } else if (prefix == "YUY2" || prefix == "YUYV") {
        name = "RGB24";
        code = code_rgb24;
    } else {
        name = prefix;
    }
    const std::string tail = size_tail_of(text);
    return Pixel_Format_Entry{"Uncompressed", tail.empty() ? name : name + " " + tail, code};
}

void tis_Processor::list_pixel_formats()
{
    log_line("[TIS] Getting pixel formats", Log_Level::info);
    const int count = IC_GetVideoFormatCount(grabber);
    format_texts.clear();
    if (count <= 0)
        fail_code("Unable to get the count of the video formats", count);

    std::vector<std::string> texts;
    for (int j = 0; j < count; ++j) {
        char buffer[format_text_size + 1] = {};
        if (const int r = IC_ListVideoFormatbyIndex(grabber, buffer, format_text_size, j); r != IC_SUCCESS)
            fail_code("Unable to query video formats", r);
        texts.emplace_back(buffer);
    }
    colour = IC_IsVideoPropertyAvailable(grabber, PROP_VID_COLORENABLE) == 1;
    for (const auto& t : texts) {
        const std::string p = prefix_of(t);
        colour = colour || p == "BY8" || p == "YUY2" || p == "YUYV";
    }

    pixel_formats.clear();
    for (const auto& t : texts) {
        format_texts.push_back(t);
        pixel_formats.push_back(entry_for(t, colour));
    }
    pixel_format_count = uint16_t(count);
    log_line("[TIS] Got pixel formats", Log_Level::info);
}

std::string tis_Processor::current_prefix() const
{
    const int i = current_pixel_format_index;
    if (i < 0 || size_t(i) >= format_texts.size())
        return {};
    return prefix_of(format_texts[size_t(i)]);
}

void tis_Processor::list_resolutions()
{
    log_line("[TIS] Got supported resolutions", Log_Level::info);
    resolutions.clear();
    const int i = std::max(current_pixel_format_index, 0);
    const std::string text = size_t(i) < format_texts.size() ? format_texts[size_t(i)] : std::string();
    if (const int r = IC_SetVideoFormat(grabber, text.c_str()); r != IC_SUCCESS)
        fail_code("Unable to set the video format", r);
    resolutions.push_back({uint16_t(IC_GetVideoFormatWidth(grabber)), uint16_t(IC_GetVideoFormatHeight(grabber))});
    resolution_count = 1;
    log_line("[TIS] Got supported resolutions", Log_Level::info);
}

// ---- controls ---------------------------------------------------------------------------------------

int32_t tis_Processor::map_control_id(Control_Id common_id)
{
    switch (common_id) {
    case Control_Id::gain: return PROP_VID_GAIN;
    case Control_Id::gamma: return PROP_VID_GAMMA;
    case Control_Id::brightness: return PROP_VID_BRIGHTNESS;
    case Control_Id::contrast: return PROP_VID_CONTRAST;
    case Control_Id::sharpness: return PROP_VID_SHARPNESS;
    case Control_Id::hue: return PROP_VID_HUE;
    case Control_Id::saturation: return PROP_VID_SATURATION;
    case Control_Id::wb_red: return id_wb_red;
    case Control_Id::wb_green: return id_wb_green;
    case Control_Id::wb_blue: return id_wb_blue;
    case Control_Id::exposure_delay: return id_role_22;
    case Control_Id::integration: return id_role_36;
    case Control_Id::greyscale: return id_role_37;
    case Control_Id::flip: return id_flip;
    case Control_Id::auto_gain: return id_auto_gain;
    case Control_Id::auto_exposure: return id_auto_exposure;
    case Control_Id::auto_wb: return id_wb_auto;
    case Control_Id::software_in_data: return id_software_wb;
    case Control_Id::gain_restart: return id_role_79;
    default: return absent;
    }
}

bool tis_Processor::has_control(int32_t code)
{
    switch (code) {
    case id_wb_auto: return colour;
    case id_auto_exposure: return IC_IsCameraPropertyAutoAvailable(grabber, PROP_CAM_EXPOSURE) == 1;
    case id_auto_gain: return IC_IsVideoPropertyAutoAvailable(grabber, PROP_VID_GAIN) == 1;
    case id_role_36: return format_code != code_raw8;
    case id_role_37: return format_code == code_rgb24;
    case id_role_22:
    case id_flip: return true;
    case id_software_wb: return format_code == code_mono8 || format_code == code_raw8 || format_code == code_rgb24;
    case id_role_79:
    case absent: return false;
    case id_colour_query: return is_colour_stream();
    default: return IC_IsVideoPropertyAvailable(grabber, code) != 0;
    }
}

void tis_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    int r = IC_SUCCESS;
    switch (code) {
    case id_exposure_absolute:
        if (value <= 0)
            return;
        if ((r = IC_SetExpAbsVal(grabber, float(value) / 10000.0f)) != IC_SUCCESS)
            fail_code("Unable to set control", r);
        {
            const int64_t state_exposure = capture_state ? capture_state->exposure.load() : value;
            snap_timeout = int(std::clamp<int64_t>(state_exposure / units_per_ms + 1000, 0, INT32_MAX));
        }
        abort = false;
        return;
    case id_exposure_relative: fail_text("Relative exposure not implemented");
    case id_wb_red:
    case id_wb_blue:
    case id_wb_green:
        r = code == id_wb_red    ? IC_SetWhiteBalanceRed(grabber, value)
            : code == id_wb_blue ? IC_SetWhiteBalanceBlue(grabber, value)
                                 : IC_SetWhiteBalanceGreen(grabber, value);
        if (r != IC_SUCCESS)
            fail_code("Unable to set the red white balance", r);
        return;
    case id_wb_auto:
        if ((r = IC_SetWhiteBalanceAuto(grabber, value)) != IC_SUCCESS)
            fail_code("Unable to set auto white balance", r);
        return;
    case id_auto_exposure:
        if ((r = IC_EnableAutoCameraProperty(grabber, PROP_CAM_EXPOSURE, value)) != IC_SUCCESS)
            fail_code("Unable to set auto exposure", r);
        return;
    case id_auto_gain:
        if ((r = IC_EnableAutoVideoProperty(grabber, PROP_VID_GAIN, value)) != IC_SUCCESS)
            fail_code("Unable to set auto gain", r);
        return;
    case absent:
    case id_colour_query: return;
    default:
        if ((r = IC_SetVideoProperty(grabber, code, value)) != IC_SUCCESS)
            fail_code("Unable to set control", r);
    }
}

void tis_Processor::set_exposure(int64_t exposure)
{
    log_line("[TIS] Discovering exposure capabilities", Log_Level::info);
    set_control(absolute_exposure ? id_exposure_absolute : id_exposure_relative,
                int32_t(std::clamp<int64_t>(exposure, INT32_MIN, INT32_MAX)), "");
    // An exposure of 0 or less is not sent: it is not logged as taken.
    if (exposure > 0)
        log_control_change(0, exposure, "[TIS]", true, absolute_exposure);
}

bool tis_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                      int32_t& flag)
{
    if (code == absent)
        return false;
    flag = 1;
    long lo = 0, hi = 0;
    if (code == id_wb_red || code == id_wb_blue || code == id_wb_green) {
        if (!colour)
            return false;
        IC_VideoPropertyGetRange(grabber, PROP_VID_WHITEBALANCE, &lo, &hi);
        minimum = int32_t(lo);
        maximum = int32_t(hi);
        default_value = 1;
        return true;
    }
    if (IC_IsVideoPropertyAvailable(grabber, code) == 0)
        return false;
    long current = 0;
    const int r1 = IC_VideoPropertyGetRange(grabber, code, &lo, &hi);
    const int r2 = IC_GetVideoProperty(grabber, code, &current);
    if (r1 != IC_SUCCESS || r2 != IC_SUCCESS)
        fail_code("Unable to get the control range", r1 != IC_SUCCESS ? r1 : r2);
    minimum = int32_t(lo);
    maximum = int32_t(hi);
    default_value = int32_t(current);
    return true;
}

bool tis_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    flag = 1;
    minimum = maximum = default_value = 0;
    if (IC_IsExpAbsValAvailable(grabber) != 1)
        return false;
    float lo = 0, hi = 0, current = 0;
    if (IC_GetExpAbsValRange(grabber, &lo, &hi) != 1 || IC_GetExpAbsVal(grabber, &current) == 0) {
        absolute_exposure = false;
        return false;
    }
    // Seconds arrive as floats: 1e-4 s is 0.99999 units before the guard against its rounding.
    minimum = int64_t(double(lo) * 10000.0 + 1e-3);
    maximum = int64_t(double(hi) * 10000.0 + 1e-3);
    default_value = default_exposure;
    return true;
}

// ---- streaming and frames -------------------------------------------------------------------------

void tis_Processor::init_camera(bool&)
{
    log_line("[TIS] Initialising the camera", Log_Level::info);
    IC_SetVideoNorm(grabber, "PAL-B");
    const int i = std::max(current_pixel_format_index, 0);
    const std::string text = size_t(i) < format_texts.size() ? format_texts[size_t(i)] : std::string();
    if (const int r = IC_SetVideoFormat(grabber, text.c_str()); r != IC_SUCCESS)
        fail_code("Unable to set the video format", r);
    if (IC_SetFrameRate(grabber, 240.0f) != IC_SUCCESS)
        log_line("TIS: Unable to set high frame rate", Log_Level::error);
    const std::string prefix = prefix_of(text);
    int sink = -1;
    if (prefix == "BY8" || prefix == "Y800") {
        sink = Y800;
        bytes_per_pixel = 1;
    } else if (prefix == "Y16") {
        sink = Y16;
        bytes_per_pixel = 2;
    } else if (prefix == "YUY2" || prefix == "YUYV") {
        sink = RGB24;
        bytes_per_pixel = 3;
    } else {
        fail_text("No sink format");
    }
    if (const int r = IC_SetFormat(grabber, sink); r != IC_SUCCESS)
        fail_code("Unable to set the format", r);
    set_exposure(default_exposure);
    abort = false;
    log_line("[TIS] Camera initialised", Log_Level::constructed);
}

void tis_Processor::start_streaming()
{
    log_line("[TIS] Starting streaming", Log_Level::info);
    restart_live = false;
    if (const int r = IC_PrepareLive(grabber, 0); r != IC_SUCCESS)
        fail_code("Unable to prepare the stream", r);
    if (const int r = IC_StartLive(grabber, 0); r != IC_SUCCESS)
        fail_code("Unable to start the video stream", r);
    streaming = true;
    log_line("[TIS] Streaming active", Log_Level::constructed);
}

bool tis_Processor::snap(uint8_t* buffer)
{
    if (abort.load())
        return false;
    std::lock_guard<std::mutex> hold(grabber_mutex);
    if (reapply.exchange(false))
        set_exposure(capture_state ? capture_state->exposure.load() : default_exposure);
    if (long_exposure.load())
        notify_exposure_started();
    {
        std::lock_guard<std::mutex> live(live_mutex);
        if (restart_live.exchange(false))
            if (const int r = IC_StartLive(grabber, 0); r != IC_SUCCESS)
                fail_code("Unable to start the video stream", r);
    }
    // DATE-OBS of the frame's FITS file: the frame is exposed from here.
    stamp_exposure_start();
    if (const int r = IC_SnapImage(grabber, snap_timeout.load()); r != IC_SUCCESS) {
        // A cancel or the end of the loop stopped the live stream under the snap.
        if (capture_state && capture_state->exposure_cancelled.load()) {
            log_line("[TIS] Exposure stopped by the cancel", Log_Level::info);
            throw std::runtime_error("Exposure cancelled");
        }
        if (abort.load())
            return false;
        fail_code("Exposure error", r);
    }
    const uint8_t* image = IC_GetImagePtr(grabber);
    if (!image)
        fail_text("Unable to get frame, buffer is null");
    std::memcpy(buffer, image, size_t(width) * height * size_t(bytes_per_pixel));
    return true;
}

void tis_Processor::apply_software_controls(uint8_t* frame)
{
    if (!capture_state || !lookup_tables || !capture_state->sw_controls_in_data.load())
        return;
    size_t bytes;
    switch (format_code) {
    case code_mono8:
    case code_raw8: bytes = size_t(width) * height; break;
    case code_rgb24: bytes = size_t(width) * height * 3; break;
    default: return;
    }
    apply_software_lookup(*capture_state, *lookup_tables, frame, bytes);
}

void tis_Processor::get_frame_8(uint8_t* destination)
{
    if (read_new_frame([&] { return snap(destination); }, [this] { mark_no_new_frame(); }))
        apply_software_controls(destination);
}

void tis_Processor::get_frame_16(uint16_t* destination)
{
    const auto read = [&] {
        if (work_buffer.size() < size_t(width) * height * size_t(bytes_per_pixel))
            fail_text("16-bit work buffer has not been prepared for this frame size");
        return snap(work_buffer_16());
    };
    if (read_new_frame(read, [this] { mark_no_new_frame(); }))
        convert_16bit_frame(destination);
}

void tis_Processor::stop_live()
{
    // With the snap's restart check on the other side of the lock: a snap that fails on the
    // stopped stream always leaves the restart to the one after it.
    std::lock_guard<std::mutex> live(live_mutex);
    if (!streaming.load())
        return;
    IC_StopLive(grabber);
    restart_live = true;
}

int64_t tis_Processor::cancel_exposure(int32_t value)
{
    // The snap the stop ends fails at once, and the engine asks whether it was cancelled as
    // soon as it has: the answer must be there first.
    if (capture_state)
        capture_state->exposure_cancelled = true;
    abort = value != 0;
    set_exposure(default_exposure);
    // A snap waits for the frame the camera is exposing, whatever the new exposure: stopping
    // the live stream ends both, and the next snap starts it again at the new exposure.
    stop_live();
    return 1;
}

void tis_Processor::set_long_exposure_mode(int32_t mode)
{
    if (mode == 1) {
        long_exposure = true;
        log_line("[TIS] Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        cancel_exposure(1);
        long_exposure = false;
        log_line("[TIS] Short Exposure Mode: ACTIVE", Log_Level::info);
    }
}

int64_t tis_Processor::end_camera_loop(int32_t)
{
    log_line("[TIS] Ending camera loop", Log_Level::info);
    abort = true;
    // A snap in progress would wait out its whole exposure: stopping the stream ends it. The
    // next loop's start_streaming, or a read once the exposure is set again, starts it again.
    stop_live();
    return 0;
}

void tis_Processor::force_connection_reset()
{
    log_line("[TIS] Connection to camera lost, attempting to reset", Log_Level::info);
    reapply = true;
}

void tis_Processor::close_camera()
{
    log_line("[TIS] Closing the camera, waiting for lock", Log_Level::destroyed);
    if (!open.load()) {
        log_line("[TIS] Camera already closed", Log_Level::info);
        return;
    }
    std::lock_guard<std::mutex> hold(grabber_mutex);
    // An end of the loop or a cancel from the GUI thread stops the stream under live_mutex:
    // it must find the stream stopped, never a grabber being released.
    std::lock_guard<std::mutex> live(live_mutex);
    streaming = false;
    IC_CloseVideoCaptureDevice(grabber);
    IC_ReleaseGrabber(&grabber);
    open = false;
    log_line("[TIS] Camera closed", Log_Level::info);
}

void tis_Processor::cleanup()
{
    resolutions.clear();
    pixel_formats.clear();
}

int32_t tis_Processor::get_bayer_pattern() { return 2; }
int32_t tis_Processor::get_exposure_units_per_ms() { return units_per_ms; }
int32_t tis_Processor::get_colour_layout() { return colour ? 0 : 2; }
bool tis_Processor::is_colour_stream() { return colour; }

bool tis_Processor::needs_debayer()
{
    if (!(colour && current_prefix() == "BY8"))
        return false;
    log_line("[TIS] Camera supports debayering", Log_Level::info);
    return true;
}

std::string tis_Processor::get_sdk_version() { return "TISCam SDK"; }
int32_t tis_Processor::get_native_colour_order() { return 1; }

void tis_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    if (current_prefix() == "Y16") {
        log_line("[TIS] Camera is greater than 8-bit", Log_Level::info);
        sixteen_bit = true;
        adc_depth = 12;
    } else {
        log_line("[TIS] Camera operating in 8-bit mode", Log_Level::info);
        sixteen_bit = false;
        adc_depth = 8;
    }
}

bool tis_Processor::is_native_control(Control_Id common_id) { return common_id == Control_Id::auto_wb; }

} // namespace Orvantel
