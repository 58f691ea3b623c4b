/*
 * Drives Lumenera cameras through the Lucam library, from listing and opening them, through their
 * controls, to frame reads and closing. Control codes are either the library's property numbers or
 * local codes that the switches settle before the library is asked. A run goes from scan_cameras
 * to open_camera, init_camera, start_streaming and the frame reads, then end_camera_loop, whose
 * argument decides whether close_camera may act. A read holds frame_mutex while it waits, so a
 * cancel or the end of the loop reaches it by stopping the stream under stream_mutex. Atomic flags
 * then tell the failed read whether it was cancelled, ended or broken.
 */
#include "drivers/lucam_processor.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "drivers/driver_helpers.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Orvantel {

namespace {

constexpr int32_t id_exposure = LUCAM_PROP_EXPOSURE;
constexpr int32_t id_max_width = LUCAM_PROP_MAX_WIDTH;
constexpr int32_t id_max_height = LUCAM_PROP_MAX_HEIGHT;
// The codes from here to id_role_40 are the driver's own. They share one number space with the
// library's properties and the special codes of Cam_Processor, so a new one must differ from all
// of them, or has_control would answer for the wrong control.
constexpr int32_t id_auto_exposure = 60042;
constexpr int32_t id_one_shot_exposure = 60043;
constexpr int32_t id_one_shot_gain = 60044;
constexpr int32_t id_auto_gain = 60045;
constexpr int32_t id_digital_wb = 60046;
constexpr int32_t id_one_shot_wb = 60047;
constexpr int32_t id_acquisition = 60048;
constexpr int32_t id_role_36 = 60049;
constexpr int32_t id_role_37 = 60050;
constexpr int32_t id_role_22 = 60051;
constexpr int32_t id_role_40 = 60052;
constexpr int32_t id_flip = Cam_Processor::software_flip;
constexpr int32_t id_role_79 = Cam_Processor::never_offered;
constexpr int32_t id_colour_query = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;

// The camera id of the one named model.
constexpr unsigned long infinity_2_2c = 423;

// Doubles as the list of properties that set_control may write: a code without a label is refused
// there with a log line. A new writable property therefore starts with a case here. The names are
// padded to one width so that logged values line up.
const char* property_label(int32_t id)
{
    switch (id) {
    case LUCAM_PROP_BRIGHTNESS: return "BRIGHTNESS : ";
    case LUCAM_PROP_CONTRAST: return "CONTRAST   : ";
    case LUCAM_PROP_HUE: return "HUE        : ";
    case LUCAM_PROP_SATURATION: return "SATURATION : ";
    case LUCAM_PROP_GAMMA: return "GAMMA      : ";
    case LUCAM_PROP_EXPOSURE: return "EXPOSURE   : ";
    case LUCAM_PROP_GAIN: return "GAIN       : ";
    case LUCAM_PROP_GAIN_RED: return "RED        : ";
    case LUCAM_PROP_GAIN_BLUE: return "BLUE       : ";
    case LUCAM_PROP_GAIN_GREEN1: return "GREEN1     : ";
    case LUCAM_PROP_GAIN_GREEN2: return "GREEN2     : ";
    default: return nullptr;
    }
}

} // namespace

lucam_Processor::lucam_Processor() = default;
lucam_Processor::~lucam_Processor() = default;

// ---- failures ----------------------------------------------------------------------------------------

std::string lucam_Processor::error_name(unsigned long code)
{
    static const std::map<unsigned long, const char*> names = {
        {0, "LucamNoError"},
        {1, "LucamNoSuchIndex"},
        {2, "LucamSnapshotNotSupported"},
        {3, "LucamInvalidPixelFormat"},
        {4, "LucamSubsamplingZero"},
        {5, "LucamBusy"},
        {6, "LucamFailedToSetSubsampling"},
        {7, "LucamFailedToSetStartPosition"},
        {8, "LucamPixelFormatNotSupported"},
        {9, "LucamInvalidFrameFormat"},
        {10, "LucamPreparationFailed"},
        {11, "LucamCannotRun"},
        {14, "LucamNotRunning"},
        {16, "LucamCannotSetupFrameFormat"},
        {18, "LucamCameraNotFound"},
        {19, "LucamTimeout"},
        {20, "LucamPropertyUnknown"},
        {21, "LucamPropertyUnsupported"},
        {28, "LucamUndeterminedFrameFormat"},
        {29, "LucamInvalidParameter"},
        {30, "LucamNotEnoughResources"},
        {46, "Insufficient Light"},
        {66, "Too much light"},
        {68, "LucamUnknownCameraModel"},
        {71, "LucamAlreadyInitialised"},
        {79, "LucamUnexpectedError"},
        {80, "LucamStreamingStopped"},
        {85, "LucamUnknownError"},
    };
    const auto it = names.find(code);
    return it != names.end() ? it->second : "The error code was: " + std::to_string(code);
}

void lucam_Processor::fail_library(const std::string& text)
{
    // The code is fetched before the log call, so that nothing in this method comes between the
    // failure and its code. Code 19 with the text "Exposure error" is thrown as "Exposure error |
    // LucamTimeout".
    const std::string name = error_name(LucamGetLastError());
    log_line("[LUM] " + text + " error code was: " + name, Log_Level::error);
    throw std::runtime_error(text + " | " + name);
}

void lucam_Processor::fail_text(const std::string& text)
{
    log_line("[LUM] " + text, Log_Level::error);
    throw std::runtime_error(text);
}

// ---- discovery and opening ------------------------------------------------------------------------

int lucam_Processor::scan_cameras()
{
    const long n = LucamNumCameras();
    if (n > 0) {
        camera_count = uint16_t(n);
        return int(n);
    }
    if (n < 0)
        log_line("[LUM] Driver returned a negative number, last error " + std::to_string(LucamGetLastError()),
                 Log_Level::error);
    return 0;
}

// The count comes from scan_cameras, so a scan that found a camera must run before a listing or an
// opening. Error 1 means nothing was counted, error 2 an index outside 0 to camera_count - 1. Both
// throw, so callers can use the index afterwards.
void lucam_Processor::check_index(int index)
{
    if (camera_count == 0)
        fail_text("Internal error in the Lumenera subsystem, error 1");
    if (index < 0 || index >= camera_count)
        fail_text("Internal error in the Lumenera subsystem, error 2");
}

std::string lucam_Processor::get_camera_entry(int index)
{
    check_index(index);
    // The library fills the records from its first camera on, so index + 1 of them just reach the
    // wanted one: index 2 asks for three records and reads the last.
    std::vector<Lucam_Version> versions(size_t(index) + 1);
    if (LucamEnumCameras(versions.data(), static_cast<unsigned long>(versions.size())) == -1)
        fail_library("Unable to parse camera details");
    const unsigned long id = versions[size_t(index)].camera_id;
    return id == infinity_2_2c ? "LuCam: Infinity 2-2C" : "LuCam: " + std::to_string(id);
}

void lucam_Processor::open_camera(int index)
{
    check_index(index);
    log_line("[LUM] Attempting to open the camera", Log_Level::info);
    if (open.load()) {
        log_line_value("[LUM] Camera already open: ", index, Log_Level::info);
        return;
    }
    // The library numbers cameras from 1 and the driver's list from 0, so index 0 opens camera 1.
    handle = LucamCameraOpen(static_cast<unsigned long>(index) + 1);
    if (!handle)
        fail_library("Unable to open camera");
    // Needs the handle just obtained. get_control_current leaves these two properties unscaled, so
    // a width of 1616 arrives as 1616 and not as 1616000, which a 16-bit field could not hold.
    max_width = uint16_t(get_control_current(id_max_width));
    max_height = uint16_t(get_control_current(id_max_height));
    bin_count = 2;
    open = true;
    log_line_value("[LUM] Opened camera number: ", index, Log_Level::info);
}

void lucam_Processor::list_pixel_formats()
{
    pixel_formats = {{"Uncompressed", "RAW 8", Ids::lucam_raw8}, {"Uncompressed", "RAW 16", Ids::lucam_raw16}};
    pixel_format_count = 2;
}

void lucam_Processor::list_resolutions()
{
    // The last entry is the camera's full size, so open_camera has to fill max_width and
    // max_height first. The count below is kept by hand and must follow the number of entries.
    resolutions = {{320, 240}, {640, 480}, {808, 608}, {1280, 960}, {1280, 1024}, {1600, 1200}, {max_width, max_height}};
    resolution_count = 7;
}

void lucam_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance)
{
    red = get_control_current(LUCAM_PROP_GAIN_RED);
    blue = get_control_current(LUCAM_PROP_GAIN_BLUE);
    green = 0;
    white_balance = 0;
}

// ---- controls ---------------------------------------------------------------------------------------

int32_t lucam_Processor::map_control_id(Control_Id common_id)
{
    switch (common_id) {
    case Control_Id::gain: return LUCAM_PROP_GAIN;
    case Control_Id::gamma: return LUCAM_PROP_GAMMA;
    case Control_Id::brightness: return LUCAM_PROP_BRIGHTNESS;
    case Control_Id::hue: return LUCAM_PROP_HUE;
    case Control_Id::saturation: return LUCAM_PROP_SATURATION;
    case Control_Id::wb_red: return LUCAM_PROP_GAIN_RED;
    case Control_Id::wb_blue: return LUCAM_PROP_GAIN_BLUE;
    case Control_Id::exposure_mode: return id_acquisition;
    case Control_Id::exposure_delay: return id_role_22;
    case Control_Id::integration: return id_role_36;
    case Control_Id::greyscale: return id_role_37;
    case Control_Id::sixteen_bit_mapping: return id_role_40;
    case Control_Id::flip: return id_flip;
    case Control_Id::auto_gain: return id_auto_gain;
    case Control_Id::auto_exposure: return id_auto_exposure;
    case Control_Id::auto_wb: return id_digital_wb;
    case Control_Id::gain_one_touch: return id_one_shot_gain;
    case Control_Id::exposure_one_touch: return id_one_shot_exposure;
    case Control_Id::wb_one_touch: return id_one_shot_wb;
    case Control_Id::gain_restart: return id_role_79;
    default: return absent;
    }
}

bool lucam_Processor::has_control(int32_t code)
{
    switch (code) {
    case id_auto_exposure:
    case id_one_shot_exposure:
    case id_one_shot_gain:
    case id_digital_wb:
    case id_one_shot_wb:
    case id_acquisition:
    case id_flip: return true;
    case id_auto_gain:
    case id_role_36:
    case id_role_37:
    case id_role_79:
    case absent: return false;
    case id_role_22:
    case id_role_40: return format_code == Ids::lucam_raw16;
    case id_colour_query: return is_colour_stream();
    default: {
        // A property counts as present when the library can give its range; the range itself is
        // dropped. A call that fails for another reason also reads as a missing control, because
        // this query does not throw.
        float lo = 0, hi = 0, def = 0;
        long flags = 0;
        return LucamPropertyRange(handle, static_cast<unsigned long>(code), &lo, &hi, &def, &flags) != 0;
    }
    }
}

void lucam_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    int result = 1;
    switch (code) {
    case id_auto_exposure:
        // Only 1 switches the function on; 0 and other values switch it off. The area measured
        // here and by the one-shot calls below is the whole frame at the width and height held at
        // the time of the call.
        if (value == 1)
            LucamContinuousAutoExposureEnable(handle, 255, 0, 0, width, height, 0.0f);
        else
            LucamContinuousAutoExposureDisable(handle);
        return;
    case id_one_shot_exposure: result = LucamOneShotAutoExposure(handle, 255, 0, 0, width, height); break;
    case id_one_shot_gain: result = LucamOneShotAutoGain(handle, 255, 0, 0, width, height); break;
    case id_digital_wb: result = LucamDigitalWhiteBalance(handle, 0, 0, width, height); break;
    case id_one_shot_wb: result = LucamOneShotAutoWhiteBalance(handle, 0, 0, width, height); break;
    case id_acquisition: acquisition_mode = value; return;
    case absent:
    case id_colour_query: return;
    default:
        // Library properties with a label are written and logged. Local codes without a case
        // above, such as id_flip, have no label and end in the log line below, without an
        // exception.
        if (property_label(code)) {
            set_property(code, value);
            log_control_change(code, value, "[LUM]", false, false);
            return;
        }
        log_line("[LUCAM] Control invalid, fall-through", Log_Level::info);
        return;
    }
    if (result == 0)
        fail_library("Control error ");
}

// A value of 2500 reaches the library as 2.5. The division runs in double and is narrowed to float
// last, so a long exposure in microseconds loses no more precision than the library's type
// demands.
void lucam_Processor::set_property(int32_t code, int64_t value)
{
    // Values travel in thousandths of the library's (the exposure in microseconds).
    if (LucamSetProperty(handle, static_cast<unsigned long>(code), float(double(value) / 1000.0), 0) == 0)
        fail_library("Unable to set control value");
}

void lucam_Processor::set_exposure(int64_t exposure)
{
    set_property(id_exposure, exposure);
    log_control_change(0, exposure, "[LUM]", true, true);
}

int32_t lucam_Processor::get_control_current(int32_t code)
{
    if (code == absent)
        return absent;
    float value = 0;
    long flags = 0;
    if (LucamGetProperty(handle, static_cast<unsigned long>(code), &value, &flags) == 0)
        fail_library("Unable to get control value");
    // Sizes go out as they are and other properties in thousandths, the reverse of set_property: a
    // gain of 1.5 returns 1500. The cast cuts towards zero and does not round.
    if (code == id_max_width || code == id_max_height)
        return int32_t(value);
    return int32_t(value * 1000.0f);
}

bool lucam_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                        int32_t& flag)
{
    flag = 1;
    float lo = 0, hi = 0, def = 0;
    long flags = 0;
    if (code == absent || LucamPropertyRange(handle, static_cast<unsigned long>(code), &lo, &hi, &def, &flags) == 0) {
        minimum = maximum = default_value = 0;
        return false;
    }
    // The maximum that init_camera stored takes the place of the library's present answer, if one
    // was found. It is still in the library's units, so this must stay ahead of the scaling, where
    // 1000.0 becomes 1000000.
    if (code == id_exposure && exposure_maximum.load() > 0.0f)
        hi = exposure_maximum.load();
    lo *= 1000.0f;
    hi *= 1000.0f;
    def *= 1000.0f;
    std::ostringstream line;
    line << "[LUM] Control values: ";
    if (const char* label = property_label(code)) {
        line << label << lo << " | " << hi;
    } else {
        log_line("[LUM] show_ctrl_values_in_control - not found", Log_Level::info);
    }
    log_line(line.str(), Log_Level::info);
    minimum = int32_t(lo);
    maximum = int32_t(hi);
    default_value = int32_t(def);
    log_control_range(code, maximum, minimum, default_value, "LUM", false);
    return true;
}

bool lucam_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    log_line("[LUCAM] Discovering exposure capabilities", Log_Level::info);
    int32_t lo = 0, hi = 0, def = 0;
    if (get_control_range(id_exposure, lo, hi, def, flag)) {
        minimum = lo;
        maximum = hi;
        default_value = def;
        log_control_range(0, maximum, minimum, default_value, "LUM", true);
        return true;
    }
    minimum = maximum = default_value = 0;
    flag = 1;
    return false;
}

// ---- streaming and frames -------------------------------------------------------------------------

void lucam_Processor::init_camera(bool&)
{
    log_line("[LUM] Initialising the camera", Log_Level::info);
    if (LucamGetFormat(handle, &video_format, &frame_rate) == 0)
        fail_library("Unable to get format information");
    // Asked twice: without an array the call only tells how many rates there are, and the second
    // call fills a vector of that size. The highest is then searched from the present rate
    // upwards.
    const unsigned long n = LucamEnumAvailableFrameRates(handle, 1, nullptr);
    if (n == 0)
        fail_library("Unable to get frame rate information");
    std::vector<float> rates(n, 0.0f);
    LucamEnumAvailableFrameRates(handle, n, rates.data());
    for (float r : rates)
        frame_rate = std::max(frame_rate, r);

    video_format.pixel_format = static_cast<unsigned long>(format_code);
    video_format.width = width;
    video_format.height = height;
    video_format.sub_sample_x = 1;
    video_format.sub_sample_y = 1;
    if (LucamSetFormat(handle, &video_format, frame_rate) == 0)
        fail_library("Unable to set the format information");

    // Filled whatever the acquisition mode: the mode may change to snapshots mid-stream.
    snapshot = Lucam_Snapshot{};
    snapshot.use_hw_trigger = 0;
    snapshot.timeout = 1000.0f;
    snapshot.exposure_delay = 0.0f;
    snapshot.buffer_last_frame = 0;
    snapshot.format = video_format;

    float lo = 0, hi = 0, def = 0;
    long flags = 0;
    if (LucamPropertyRange(handle, id_exposure, &lo, &hi, &def, &flags) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", double(hi));
        log_line(std::string("[LUM] Found exposure max value: ") + text, Log_Level::info);
        exposure_maximum = hi;
    } else {
        log_line("[LUM] Unable to find max exposure value, too early, will try again later", Log_Level::info);
        // A negative maximum stands for unknown, and get_control_range then keeps the library's
        // own figure. The capture goes on without it.
        exposure_maximum = -1.0f;
    }
    // Lowered only when the set-up has succeeded. With the flag still up from an earlier
    // end_camera_loop, read_frame would take a real failure for the end of the loop and return
    // false.
    ending = false;
    log_line("[LUM] Camera is initialised", Log_Level::info);
}

// Snapshots need no running stream, so outside mode 1 this returns at once and callers need not
// test the mode. The flag goes up only after the library accepted the start, so a throw leaves it
// down.
void lucam_Processor::start_streaming()
{
    if (acquisition_mode.load() != 1)
        return;
    log_line("[LUM] Starting streaming", Log_Level::info);
    if (streaming.load()) {
        log_line("[LUM] Streaming already active", Log_Level::info);
        return;
    }
    if (LucamStreamVideoControl(handle, START_STREAMING, nullptr) == 0)
        fail_library("Unable to activate streaming");
    streaming = true;
    log_line("[LUM] Streaming started", Log_Level::info);
}

// Takes no lock itself: end_camera_loop and stop_for_restart call it with stream_mutex held, and
// one thread must not lock a std::mutex twice. If the library refuses, the throw leaves the stream
// marked as running.
void lucam_Processor::stop_streaming()
{
    log_line("[LUM] Stopping streaming", Log_Level::info);
    if (!streaming.load()) {
        log_line("[LUM] Streaming not active", Log_Level::info);
        return;
    }
    if (LucamStreamVideoControl(handle, STOP_STREAMING, nullptr) == 0)
        fail_library("Unable to activate streaming");
    streaming = false;
    log_line("[LUM] Streaming stopped", Log_Level::info);
}

// Ends in one of three ways: true with a frame in the buffer, false when the loop is ending, or an
// exception for a cancel or a library failure. The locks go frame_mutex first, then stream_mutex,
// as in close_camera; a different order in one of them could deadlock both.
bool lucam_Processor::read_frame(uint8_t* buffer)
{
    if (ending.load()) {
        orv_sleep_us(1000);
        log_line("[LUM] Blocking exposure", Log_Level::info);
    }
    std::lock_guard<std::mutex> hold(frame_mutex);
    {
        std::lock_guard<std::mutex> stream(stream_mutex);
        // stream_mutex is held for this block only. Kept through the blocking read below, it would
        // shut out the cancel that has to stop the stream. The exchange takes the request and
        // clears it in one step, so one cancel brings one restart, and none once the loop is
        // ending.
        if (restart_stream.exchange(false) && !ending.load())
            start_streaming();
    }
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    const int result =
        acquisition_mode.load() == 1 ? LucamTakeVideo(handle, 1, buffer) : LucamTakeSnapshot(handle, &snapshot, buffer);
    if (result != 0)
        return true;
    // A cancel or the end of the loop stopped the stream under the read.
    if (capture_state && capture_state->exposure_cancelled.load()) {
        log_line("[LUM] Exposure stopped by the cancel", Log_Level::info);
        throw std::runtime_error("Exposure cancelled");
    }
    if (ending.load())
        return false;
    fail_library("Exposure error");
}

void lucam_Processor::stop_for_restart()
{
    // With the read's restart on the other side of the lock: a read that fails on the stopped
    // stream always leaves the restart to the one after it.
    std::lock_guard<std::mutex> stream(stream_mutex);
    if (!streaming.load())
        return;
    stop_streaming();
    // Requested only after the stop succeeded. If the stop throws, or no stream was running, no
    // request is left behind and the next read does not try to start a stream.
    restart_stream = true;
}

void lucam_Processor::get_frame_8(uint8_t* destination)
{
    read_new_frame([&] { return read_frame(destination); }, [this] { mark_no_new_frame(); });
}

void lucam_Processor::get_frame_16(uint16_t* destination)
{
    const auto read = [&] {
        // A frame of 640 x 480 needs a size of 614400 here. The test stands ahead of the read
        // because the library is given only a pointer and cannot tell how much room is behind it.
        if (work_buffer.size() < size_t(width) * height * 2)
            fail_text("16-bit work buffer has not been prepared for this frame size");
        return read_frame(work_buffer_16());
    };
    if (read_new_frame(read, [this] { mark_no_new_frame(); }))
        convert_16bit_frame(destination);
}

// The position comes from the shared capture state, or is 0, 0 without one; the argument is not
// used. Offsets are rounded up to even numbers and held at 0 or above: 101 gives 102, 100 stays
// 100, -5 gives 0.
void lucam_Processor::set_roi(const Roi_Position&)
{
    const int32_t x = capture_state ? capture_state->roi_x.load() : 0;
    const int32_t y = capture_state ? capture_state->roi_y.load() : 0;
    video_format.x_offset = static_cast<unsigned long>(std::max(0, (x + 1) & ~1));
    video_format.y_offset = static_cast<unsigned long>(std::max(0, (y + 1) & ~1));
    // The format changes while the stream is stopped. The result is tested only after the restart,
    // so that a refused position raises its error without leaving the stream off.
    stop_streaming();
    const int result = LucamSetFormat(handle, &video_format, frame_rate);
    start_streaming();
    if (result == 0)
        fail_library("Unable to set the format information");
}

int64_t lucam_Processor::end_camera_loop(int32_t permitted)
{
    log_line("[LUM] Ending camera loop", Log_Level::info);
    // Raised before the stream is stopped: the read that the stop wakes with a failure must find
    // it set, to return false and not throw. Dropping the restart request as well keeps a cancel
    // that came shortly before from bringing the stream back.
    ending = true;
    close_permitted = permitted != 0;
    restart_stream = false;
    {
        // Against a close on the capture thread, which ends the stream under this lock too.
        std::lock_guard<std::mutex> stream(stream_mutex);
        stop_streaming();
    }
    log_line("[LUM] Ending camera loop complete", Log_Level::info);
    return 0;
}

void lucam_Processor::close_camera()
{
    log_line("[LUM] Attempting to close camera, waiting for lock", Log_Level::info);
    // Closing needs an open camera and a nonzero argument given to end_camera_loop beforehand. A
    // loop that ended only to be set up again thus keeps its camera open.
    if (!(close_permitted.load() && open.load())) {
        log_line("[LUM] Camera is not currently open or is not going to be closed", Log_Level::info);
        return;
    }
    std::lock_guard<std::mutex> hold(frame_mutex);
    // A stop from the GUI thread (the end of the loop, a cancel) finds the stream ended and
    // the handle gone, or finishes before the camera closes.
    std::lock_guard<std::mutex> stream(stream_mutex);
    if (LucamCameraClose(handle) == 0)
        fail_library("Unable to close the camera");
    handle = nullptr;
    streaming = false;
    open = false;
    log_line("[LUM] Camera is closed", Log_Level::info);
}

void lucam_Processor::cleanup() {}

void lucam_Processor::force_connection_reset()
{
    log_line("[LUM] Connection monitor not implemented", Log_Level::warning);
    fail_text("Camera offline, connection monitor not implemented");
}

int32_t lucam_Processor::get_bayer_pattern() { return 0; }
// Exposures are counted in microseconds, so 20 ms is 20000. The factor of 1000 in set_property and
// get_control_range rests on the same unit and has to change together with this one.
int32_t lucam_Processor::get_exposure_units_per_ms() { return 1000; }
int32_t lucam_Processor::get_colour_layout() { return 0; }
bool lucam_Processor::is_colour_stream() { return true; }
int64_t lucam_Processor::cancel_exposure(int32_t)
{
    // Only a frame of the video stream can be cut short: stopping the stream ends the frame
    // and the read waiting for it, and the next read starts the stream again.
    if (acquisition_mode.load() != 1 || !streaming.load())
        return 0;
    // The read the stop ends fails at once, and the engine asks whether it was cancelled as
    // soon as it has: the answer must be there first.
    if (capture_state)
        capture_state->exposure_cancelled = true;
    // A stop that fails leaves the frame running, so the flag raised above is taken back. Left up,
    // it would make a later read failure look like a cancelled exposure.
    try {
        stop_for_restart();
    } catch (const std::exception&) {
        if (capture_state)
            capture_state->exposure_cancelled = false;
        return 0;
    }
    return 1;
}
bool lucam_Processor::needs_debayer() { return format_code < 2; }
std::string lucam_Processor::get_sdk_version() { return "LUM"; }

bool lucam_Processor::get_roi_position(int32_t& x, int32_t& y)
{
    x = 0;
    y = 0;
    return true;
}

bool lucam_Processor::is_exposure_linear()
{
    int32_t x = 0, y = 0;
    return get_roi_position(x, y);
}

void lucam_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = format_code == Ids::lucam_raw16;
    adc_depth = 12;
}

bool lucam_Processor::is_native_control(Control_Id) { return false; }

} // namespace Orvantel
