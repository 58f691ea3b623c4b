/*
 * Drives ZWO cameras through the ASI library, in two ways: a running video stream, or single long
 * exposures started one by one. Opening fills camera_info, which the format, size and colour
 * answers are drawn from; init_camera then sets the frame format and start_streaming starts the
 * reads. read_frame holds frame_mutex for a whole frame, so callers that change mode or close
 * first raise stop_requested to make it let go. not_ready keeps new reads from starting, and
 * cancel_mutex orders a cancel against the start of an exposure. The camera is closed only once
 * close_allowed has been set.
 */
#include "drivers/zwo_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "app/version_info.h"
#include "drivers/driver_helpers.h"
#include "drivers/software_lookup.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace Orvantel {

namespace {

// The driver's own codes beside the library's control numbers.
constexpr int32_t code_auto_exposure = 26;
constexpr int32_t code_auto_gain = 27;
constexpr int32_t code_auto_wb = 28;
constexpr int32_t code_cooler_status = 29;
constexpr int32_t code_sensor_count = 30;
constexpr int32_t code_rgb_only = 31;
constexpr int32_t code_integration = 32;
constexpr int32_t code_exposure_delay = 33;
constexpr int32_t code_sw_in_data = 34;
constexpr int32_t code_16bit_mapping = 35;
// These names stand for codes of the base class, so that the switches below can treat them like
// the driver's own.
constexpr int32_t code_software_flip = Cam_Processor::software_flip;
constexpr int32_t code_never = Cam_Processor::never_offered;
constexpr int32_t code_wb_algorithms = Cam_Processor::colour_query;
constexpr int32_t absent = Cam_Processor::no_control;
// What get_control_current returns when it has no value to give: for a control that does not exist
// and for a temperature that cannot be read.
constexpr int32_t unset = -9999;

// A video read waits this long in the library per try.
constexpr int video_wait_ms = 1000;
// After a video read error other than a time-out: the pause before the read reports it, so a
// camera that keeps failing (unplugged, say) is not hammered in a tight loop.
constexpr int video_error_pause_ms = 100;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

zwo_Processor::zwo_Processor() = default;
zwo_Processor::~zwo_Processor() = default;

// ---- failures ----------------------------------------------------------------------------------------

std::string zwo_Processor::error_text(int code)
{
    // Indexed by the library's error code, so the order is fixed: code 4 is "Camera Closed" and
    // code 11 "Camera Timeout".
    static const char* const texts[] = {"Success",
                                        "Invalid Index",
                                        "Invalid ID",
                                        "Invalid Control Type",
                                        "Camera Closed",
                                        "Camera Removed",
                                        "Invalid Camera Path",
                                        "Invalid File Format",
                                        "Invalid Size",
                                        "Invalid Image Type",
                                        "Out of Boundary",
                                        "Camera Timeout",
                                        "Invalid Sequence",
                                        "Buffer too small",
                                        "Video mode Active",
                                        "Exposure in progress",
                                        "General Error"};
    // Codes on either side of the table, such as -1 or 17, would read outside it and get a general
    // text instead.
    if (code < 0 || code >= int(std::size(texts)))
        return "Undefined Error";
    return texts[code];
}

// The single way out for most failures here: it logs under the driver's tag and throws the same
// text without the tag. It does not return.
void zwo_Processor::raise_error(const std::string& message)
{
    log_line("[ZWO] " + message, Log_Level::error);
    throw std::runtime_error(message);
}

void zwo_Processor::raise_sdk_error(const std::string& context, int code)
{
    raise_error(context + ": " + error_text(code));
}

// Wraps library calls whose failure should end the operation. Calls with a tolerated failure, such
// as a video time-out, look at the code themselves.
void zwo_Processor::check(int code, const std::string& context)
{
    if (code != asi_ok)
        raise_sdk_error(context, code);
}

// ---- discovery and opening ---------------------------------------------------------------------------

int zwo_Processor::scan_cameras()
{
    int found = ASIGetNumOfConnectedCameras();
    // A negative count is taken as no cameras. The upper limit keeps the count from wrapping when
    // it is stored in 16 bits.
    if (found < 0)
        found = 0;
    camera_count = uint16_t(std::min(found, 65535));
    return camera_count;
}

void zwo_Processor::check_index(int index)
{
    // The failure callback routes a bad index through raise_error, so it is logged and thrown like
    // the other errors of this driver.
    check_listed_index(index, camera_count, "ZWO", [this](const std::string& text) { raise_error(text); });
}

std::string zwo_Processor::get_camera_entry(int index)
{
    check_index(index);
    check(ASIGetCameraProperty(&camera_info, index), "Unable to get camera properties");
    // The name sits in a fixed array. Bounding the length by the array's size keeps the read
    // inside it even when no terminator is present.
    return std::string(camera_info.name, strnlen(camera_info.name, sizeof camera_info.name));
}

void zwo_Processor::open_camera(int index)
{
    check_index(index);
    log_line("[ZWO] Opening Camera", Log_Level::info);
    if (is_open.load()) {
        log_line_value("[ZWO] Camera already open: ", index, Log_Level::info);
        return;
    }
    // Read again although the list has read it before: camera_info is shared and holds whichever
    // camera was looked at last, while everything below depends on this one.
    check(ASIGetCameraProperty(&camera_info, index), "Unable to get camera properties");
    check(ASIOpenCamera(index), "Connect error");

    uint16_t bins = 0;
    // The supported binning levels end with a zero, or fill the array. Levels 1, 2, 3, 4, 0 give a
    // count of 4.
    while (bins < 16 && camera_info.bins[bins] != 0)
        ++bins;
    bin_count = bins;
    camera_name = std::string(camera_info.name, strnlen(camera_info.name, sizeof camera_info.name));
    camera_id = index;
    // Set straight after the library has opened the camera and before it is initialised, because
    // close_camera closes only a camera that is marked open.
    is_open = true;
    stop_requested = false;
    not_ready = false;
    max_width = uint16_t(camera_info.max_width);
    max_height = uint16_t(camera_info.max_height);

    check(ASIInitCamera(camera_id), "Cannot initialise the connected camera");
    log_line_value("[ZWO] Camera successfully opened and initialised: ", index, Log_Level::info);
}

void zwo_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    // Colour and mono cameras share the RAW codes but show them under different names. RGB24 and
    // Y800 are offered for colour cameras alone.
    if (camera_info.is_colour)
        pixel_formats = {{"Uncompressed", "RAW 8", Ids::zwo_raw8},
                         {"Uncompressed", "RAW 16", Ids::zwo_raw16},
                         {"Uncompressed", "RGB24 (8-bit)", Ids::zwo_rgb24},
                         {"Uncompressed", "Y800", Ids::zwo_y800}};
    else
        pixel_formats = {{"Uncompressed", "MONO 8", Ids::zwo_raw8}, {"Uncompressed", "MONO 16", Ids::zwo_raw16}};
    pixel_format_count = uint16_t(pixel_formats.size());
}

void zwo_Processor::list_resolutions()
{
    // Builds the full list first; a USB3 camera keeps it as it is. For other cameras each size is
    // passed through fit_frame_size, and sizes that come out as zero or as a repeat are left out.
    build_resolution_list();
    if (is_usb3_camera())
        return;
    // The ladder's sizes as a USB2 camera takes them; two that come to the same size are one.
    std::vector<std::pair<uint16_t, uint16_t>> fitted;
    for (auto [w, h] : resolutions) {
        unsigned fw = w, fh = h;
        fit_frame_size(fw, fh, false);
        const std::pair<uint16_t, uint16_t> size{uint16_t(fw), uint16_t(fh)};
        if (fw > 0 && fh > 0 && std::find(fitted.begin(), fitted.end(), size) == fitted.end())
            fitted.push_back(size);
    }
    resolutions = std::move(fitted);
    resolution_count = uint16_t(resolutions.size());
}

void zwo_Processor::fit_frame_size(unsigned& w, unsigned& h, bool usb3)
{
    // Width goes down to a multiple of eight and height to an even number, for every camera: 1937
    // x 1097 becomes 1936 x 1096. A USB3 camera needs nothing more.
    const unsigned width = w - w % 8;
    const unsigned height = h - h % 2;
    w = width;
    h = height;
    if (usb3)
        return;
    // USB2 cameras take only frames of whole kilobytes: the widest width of eight-pixel steps
    // that makes one at a height.
    const auto widest = [width](unsigned rows) {
        // Finds the width step that makes width x rows a multiple of 1024. For 1096 rows the
        // common divisor with 1024 is 8, so the width must be a multiple of 128: 1936 becomes
        // 1920, and 1920 x 1096 is exactly 2055 kilobytes.
        const unsigned step = std::lcm(8u, 1024u / std::gcd(rows, 1024u));
        return width - width % step;
    };
    w = widest(height);
    // A narrow frame can round down to nothing. At 320 x 242 the step is 512, so the width becomes
    // 0 and the search below takes over.
    if (w > 0 && height > 0)
        return;
    // No such width at this height: the largest frame at a lower one.
    uint64_t best = 0;
    // Goes down two rows at a time, and stops when even the full width could not beat the best
    // area so far. From 320 x 242 it finds 320 x 240 (76800 pixels) and ends at 238 rows, where
    // 76160 is the most possible. Stopping at 2 also keeps the unsigned count from wrapping. If
    // nothing fits, the width stays 0.
    for (unsigned rows = height; rows >= 2 && uint64_t(width) * rows > best; rows -= 2) {
        const unsigned cols = widest(rows);
        if (uint64_t(cols) * rows > best) {
            best = uint64_t(cols) * rows;
            w = cols;
            h = rows;
        }
    }
}

void zwo_Processor::cleanup()
{
    resolutions.clear();
    resolution_count = 0;
    pixel_formats.clear();
    pixel_format_count = 0;
}

// ---- stream set-up (capture thread) ----------------------------------------------------------------

void zwo_Processor::init_camera(bool&)
{
    // Size, binning and format are set in one call, before start_streaming starts the video. A
    // refusal ends the set-up.
    check(ASISetROIFormat(camera_id, width, height, bin_level, format_code), "Cannot set the camera parameters");
    try {
        // Takes both USB settings out of automatic mode with a value of 0. A refusal is logged and
        // the set-up goes on. The two share one try block, so when the first is refused the second
        // is not attempted.
        set_auto_control(asi_bandwidth, 0, false);
        set_auto_control(asi_high_speed, 0, false);
    } catch (const std::runtime_error&) {
        log_line("[ZWO] Unable to deactivate auto usb controls", Log_Level::error);
    }
    log_line("[ZWO] Camera set: Resolution: " + std::to_string(width) + " x " + std::to_string(height) +
                 " Binning Level: " + std::to_string(bin_level) + " Format: " + std::to_string(format_code),
             Log_Level::info);
}

// The library sets value and automatic flag in one call, so a caller that changes only the mode
// still has to supply a value.
void zwo_Processor::set_auto_control(int32_t control, long value, bool automatic)
{
    const int rc = ASISetControlValue(camera_id, control, value, automatic ? 1 : 0);
    if (rc != asi_ok)
        raise_sdk_error("Unable to set the requested automatic control, the control id was: " + std::to_string(control),
                        rc);
}

void zwo_Processor::start_streaming()
{
    // A loop that starts again after end_camera_loop (a format change) reads again: the
    // camera stays open across it and open_camera leaves an open camera alone.
    stop_requested = false;
    not_ready = false;
    // In long exposure mode no video is started, because read_frame starts each exposure itself.
    // is_streaming therefore stays untouched here, and stop_streaming takes its long exposure
    // branch.
    if (long_exposure_mode.load()) {
        log_line("[ZWO] Entering long exposure mode", Log_Level::info);
    } else {
        check(ASIStartVideoCapture(camera_id), "Unable to start streaming");
        is_streaming = true;
        log_line("[ZWO] Entered streaming mode", Log_Level::info);
    }
    // A loop reset ends the loop (not ready) and finds the camera still open: the new stream
    // must deliver without waiting for an exposure change to clear the flag.
    stop_requested = false;
    not_ready = false;
    // The start position is applied after the frame format has been set by init_camera. Without a
    // capture state the default position is used.
    Roi_Position start;
    if (capture_state) {
        start.x = capture_state->roi_x.load();
        start.y = capture_state->roi_y.load();
    }
    set_roi(start);
}

void zwo_Processor::set_roi(const Roi_Position& position)
{
    // The library takes even start positions only.
    const int x = position.x % 2 ? position.x + 1 : position.x;
    const int y = position.y % 2 ? position.y + 1 : position.y;
    check(ASISetStartPos(camera_id, x, y), "Unable to set the ROI value");
}

bool zwo_Processor::get_roi_position(int32_t& x, int32_t& y)
{
    int sx = 0, sy = 0;
    const int rc = ASIGetStartPos(camera_id, &sx, &sy);
    // This code means that the camera has no start position to report, which is an answer and not
    // a failure: both values become absent and the result is false. Other errors are thrown.
    if (rc == asi_invalid_control) {
        x = y = absent;
        return false;
    }
    check(rc, "Unable to get ROI information");
    x = sx;
    y = sy;
    return true;
}

bool zwo_Processor::supports_custom_resolution()
{
    // Uses the position query as the test: a camera that can report a start position can take a
    // custom size. The values themselves are dropped.
    int32_t x = 0, y = 0;
    return get_roi_position(x, y);
}

// ---- frame reads (capture thread) -----------------------------------------------------------------

bool zwo_Processor::read_frame(uint8_t* buffer)
{
    // Tested before frame_mutex is taken, so that a caller changing the mode or closing the camera
    // can get the lock. The short sleep keeps a loop that calls again at once from spinning.
    if (not_ready.load()) {
        log_line("[ZWO] Not ready for new frame", Log_Level::info);
        sleep_ms(1);
        return false;
    }
    // Held until the frame is in or the read gives up. set_long_exposure_mode and close_camera
    // wait on it, and so never change the camera in the middle of a read.
    std::lock_guard lock(frame_mutex);
    const long size = get_buffer_size();
    // Every frame's record gets the start of its exposure, whatever the run writes.

    if (long_exposure_mode.load()) {
        notify_exposure_started();
        stamp_exposure_start();
        // A cancel that came before this exposure began was for the one before it.
        {
            // Clearing the old mark and starting the exposure form one step for cancel_exposure,
            // which takes the same mutex. A cancel therefore falls either wholly before the start,
            // and is cleared, or after it, and stops the running exposure; its mark cannot be
            // wiped by mistake.
            std::lock_guard no_cancel(cancel_mutex);
            if (capture_state)
                capture_state->exposure_cancelled = false;
            check(ASIStartExposure(camera_id, 0), "Exposure start error");
        }
        int status = asi_exp_working;
        bool stopped = false;
        for (;;) {
            // A status call that fails (camera gone) ends the exposure as failed rather than
            // leaving it "working" for ever.
            if (ASIGetExpStatus(camera_id, &status) != asi_ok)
                status = asi_exp_failed;
            // Looked at after the status, so an exposure that has just succeeded is not thrown
            // away: stopped stays false, the success test below passes and the data is read. Only
            // one still working counts as cancelled.
            if (stop_requested.load()) {
                // The end of the loop asks for the stop before its cancel marks the exposure
                // cancelled: an exposure still running here is being cancelled.
                stopped = status == asi_exp_working;
                break;
            }
            sleep_ms(1);
            if (status != asi_exp_working)
                break;
        }
        if (stopped && capture_state)
            capture_state->exposure_cancelled = true;
        if (status != asi_exp_success) {
            // A cancelled exposure ends like a failed one, without a failure's red line.
            if (stopped || (capture_state && capture_state->exposure_cancelled.load())) {
                log_line("[ZWO] Exposure stopped by the cancel", Log_Level::info);
                throw std::runtime_error("Exposure cancelled");
            }
            raise_error("Exposure error");
        }
        // The data is fetched only after a successful status. A failure of the transfer itself is
        // thrown like any other library error.
        check(ASIGetDataAfterExp(camera_id, buffer, size), "Unable to read the exposure from the camera");
        return true;
    }

    stamp_exposure_start();
    while (!stop_requested.load()) {
        // Each try blocks for at most video_wait_ms, so a stop request is noticed after about a
        // second at worst.
        const int rc = ASIGetVideoData(camera_id, buffer, size, video_wait_ms);
        if (rc == asi_ok)
            return true;
        // A time-out is normal when a frame takes longer than one wait, so it is tried again
        // without limit until a frame comes or a stop is asked for.
        if (rc == asi_timeout) {
            sleep_ms(1);
            continue;
        }
        // The pause is taken in steps of a millisecond so that a stop request cuts it short.
        for (int waited = 0; waited < video_error_pause_ms && !stop_requested.load(); ++waited)
            sleep_ms(1);
        // An error that turns up while the stream is being stopped is not reported: the read just
        // returns without a frame.
        if (stop_requested.load())
            break;
        raise_sdk_error("Unable to read a video frame", rc);
    }
    return false;
}

// Both frame getters come through here, so a read that brings nothing is marked in the same way
// for 8-bit and 16-bit frames.
bool zwo_Processor::read_marked(uint8_t* buffer)
{
    return read_new_frame([&] { return read_frame(buffer); }, [this] { mark_no_new_frame(); });
}

void zwo_Processor::get_frame_8(uint8_t* destination)
{
    // The software controls change the buffer in place, so they run only on a frame that has just
    // been read. Applied again to an old one, they would add up.
    if (read_marked(destination))
        apply_software_controls(destination);
}

void zwo_Processor::get_frame_16(uint16_t* destination)
{
    // The camera's 16-bit data goes into the work buffer first and is converted from there into
    // the caller's buffer. Without a new frame the destination is left alone.
    if (read_marked(work_buffer_16()))
        convert_16bit_frame(destination);
}

void zwo_Processor::apply_software_controls(uint8_t* frame)
{
    if (!capture_state || !lookup_tables || !capture_state->sw_controls_in_data.load())
        return;
    size_t bytes;
    // The number of bytes to map depends on the format: a 1920 x 1080 frame has 2073600 bytes in
    // RAW 8 or Y800 and 6220800 in RGB24. RAW 16 is left alone, since the lookup works on single
    // bytes.
    switch (format_code) {
    case Ids::zwo_raw8:
    case Ids::zwo_y800: bytes = size_t(width) * height; break;
    case Ids::zwo_rgb24: bytes = size_t(width) * height * 3; break;
    default: return;
    }
    apply_software_lookup(*capture_state, *lookup_tables, frame, bytes);
}

// ---- controls ----------------------------------------------------------------------------------------

int32_t zwo_Processor::map_control_id(Control_Id common_id)
{
    // Translates the program's control ids into library numbers where the camera has a control,
    // and into the driver's own codes where the answer is worked out here. The camera's offset
    // serves as brightness. Ids without a case, such as hue, come back as absent.
    switch (common_id) {
    case Control_Id::usb_bandwidth: return asi_bandwidth;
    case Control_Id::usb_speed: return asi_high_speed;
    case Control_Id::exposure: return asi_exposure;
    case Control_Id::gain: return asi_gain;
    case Control_Id::gamma: return asi_gamma;
    case Control_Id::brightness: return asi_offset;
    case Control_Id::wb_red: return asi_wb_red;
    case Control_Id::wb_blue: return asi_wb_blue;
    case Control_Id::exposure_delay: return code_exposure_delay;
    case Control_Id::cooler_on: return asi_cooler_on;
    case Control_Id::cooler_target: return asi_target_temperature;
    case Control_Id::cooler_power: return asi_cooler_power;
    case Control_Id::cooler_status: return code_cooler_status;
    case Control_Id::temperature_sensors: return code_sensor_count;
    case Control_Id::sensor_temperature: return asi_temperature;
    case Control_Id::fan: return asi_fan_on;
    case Control_Id::dew_heater: return asi_dew_heater;
    case Control_Id::integration: return code_integration;
    case Control_Id::greyscale: return code_rgb_only;
    case Control_Id::sixteen_bit_mapping: return code_16bit_mapping;
    case Control_Id::flip: return code_software_flip;
    case Control_Id::auto_gain: return code_auto_gain;
    case Control_Id::auto_exposure: return code_auto_exposure;
    case Control_Id::auto_wb: return code_auto_wb;
    case Control_Id::auto_exposure_limit: return asi_auto_max_exposure;
    case Control_Id::auto_gain_limit: return asi_auto_max_gain;
    case Control_Id::software_in_data: return code_sw_in_data;
    case Control_Id::gain_restart: return code_never;
    default: return absent;
    }
}

bool zwo_Processor::has_control(int32_t code)
{
    const int32_t fmt = format_code;
    int64_t d = 0, lo = 0, hi = 0;
    // The driver's own codes are answered from the format and from stored flags. The automatic
    // flags hold what find_control_caps last saw, so the range of gain, exposure or white balance
    // has to be queried before its automatic mode is asked about.
    switch (code) {
    case code_auto_exposure: return exposure_auto_supported.load();
    case code_auto_gain: return gain_auto_supported.load();
    case code_auto_wb: return wb_auto_supported.load() && is_colour_stream();
    case code_rgb_only: return fmt == Ids::zwo_rgb24;
    case code_integration:
        // RAW 8 qualifies on a mono camera only; on a colour camera it is a Bayer mosaic.
        return fmt == Ids::zwo_rgb24 || fmt == Ids::zwo_y800 || (fmt == Ids::zwo_raw8 && !camera_info.is_colour);
    case code_exposure_delay: return true;
    case code_sw_in_data: return fmt == Ids::zwo_raw8 || fmt == Ids::zwo_rgb24 || fmt == Ids::zwo_y800;
    // With a 16-bit converter the samples already fill the whole word, so there is nothing to map.
    case code_16bit_mapping: return fmt == Ids::zwo_raw16 && camera_info.adc_bits != 16;
    case code_software_flip: return true;
    case code_never:
    case absent: return false;
    case code_wb_algorithms: return is_colour_stream();
    default: return find_control_caps(code, d, lo, hi);   // the cooler status and sensor count too
    }
}

bool zwo_Processor::find_control_caps(int32_t control, int64_t& default_value, int64_t& minimum, int64_t& maximum)
{
    int count = 0;
    int rc = ASIGetNumOfControls(camera_id, &count);
    if (rc == asi_ok) {
        // The library lists its controls by position, not by number, so the list is searched for
        // the wanted one. An entry that cannot be read is skipped, and the search goes on.
        for (int i = 0; i < count; ++i) {
            Asi_Control_Record caps{};
            rc = ASIGetControlCaps(camera_id, i, &caps);
            if (rc != asi_ok || caps.control != control)
                continue;
            default_value = caps.default_value;
            minimum = caps.minimum;
            maximum = caps.maximum;
            // Remembers whether the control can run automatically, for has_control to use later.
            // Red and blue share one flag, which holds the answer for whichever was queried last.
            const bool automatic = caps.auto_capable != 0;
            if (control == asi_gain)
                gain_auto_supported = automatic;
            else if (control == asi_exposure)
                exposure_auto_supported = automatic;
            else if (control == asi_wb_red || control == asi_wb_blue)
                wb_auto_supported = automatic;
            return true;
        }
    }
    log_line("[ZWO] Unable to get exposure " + error_text(rc), Log_Level::error);
    return false;
}

void zwo_Processor::set_control(int32_t code, int32_t value, const std::string&)
{
    const bool on = value != 0;
    switch (code) {
    case code_auto_exposure:
        // Mode and value travel together, so the present setting is sent along. Switching the
        // automatic mode off thus puts the camera back on the value in the capture state. White
        // balance needs this for red and for blue.
        set_auto_control(asi_exposure, capture_state ? long(capture_state->exposure.load()) : 0, on);
        return;
    case code_auto_gain:
        set_auto_control(asi_gain, capture_state ? long(capture_state->gain.load()) : 0, on);
        return;
    case code_auto_wb:
        set_auto_control(asi_wb_red, capture_state ? long(capture_state->wb_red.load()) : 0, on);
        set_auto_control(asi_wb_blue, capture_state ? long(capture_state->wb_blue.load()) : 0, on);
        return;
    case absent:
    case code_wb_algorithms: return;
    default: break;
    }
    // The final 0 marks the value as manual, so setting one also takes that control out of its
    // automatic mode.
    const int rc = ASISetControlValue(camera_id, code, value, 0);
    if (rc != asi_ok)
        raise_sdk_error("Unable to set control ID " + std::to_string(code), rc);
    log_control_change(code, value, "[ZWO]", false, false);
}

void zwo_Processor::set_exposure(int64_t microseconds)
{
    log_line("[ZWO] Discovering exposure capabilities", Log_Level::info);
    const int rc = ASISetControlValue(camera_id, asi_exposure, long(microseconds), 0);
    if (rc != asi_ok) {
        log_line("[ZWO] " + error_text(rc), Log_Level::error);
        throw std::runtime_error(error_text(rc));
    }
    // A new exposure time lets reads go on after a cancel, which leaves both flags set. They are
    // cleared only once the library has accepted the time.
    stop_requested = false;
    not_ready = false;
    log_control_change(asi_exposure, microseconds, "[ZWO]", true, true);
}

void zwo_Processor::set_control_auto(int32_t control, int32_t& value, bool automatic)
{
    // Sends 0 along with the mode and then reads the control back, so the caller receives what the
    // camera reports and not what was sent.
    set_auto_control(control, 0, automatic);
    long v = 0;
    int a = 0;
    check(ASIGetControlValue(camera_id, control, &v, &a), "Unable to get a control value from the camera");
    value = int32_t(v);
}

int32_t zwo_Processor::get_control_current(int32_t code)
{
    long v = 0;
    int a = 0;
    switch (code) {
    case asi_temperature:
        if (ASIGetControlValue(camera_id, asi_temperature, &v, &a) != asi_ok)
            return unset;
        // The library gives tenths of a degree and the integer division drops the fraction: 253
        // becomes 25, and -5 becomes 0. get_sensor_temperature keeps the tenths.
        return int32_t(v / 10);
    case absent: return unset;
    case code_sensor_count: return 1;
    default: break;
    }
    // The cooler status has no reading of its own and is taken from the control that switches the
    // cooler on.
    const int32_t control = code == code_cooler_status ? asi_cooler_on : code;
    const int rc = ASIGetControlValue(camera_id, control, &v, &a);
    if (rc != asi_ok)
        raise_sdk_error("Unable to get control info, the id was: " + std::to_string(control), rc);
    return int32_t(v);
}

void zwo_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance)
{
    red = green = blue = white_balance = 0;
    // Each control is looked up before it is read, because get_control_current throws when the
    // library refuses. Green and the combined value have no control here and stay 0.
    if (has_control(asi_wb_red))
        red = get_control_current(asi_wb_red);
    if (has_control(asi_wb_blue))
        blue = get_control_current(asi_wb_blue);
}

bool zwo_Processor::get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                      int32_t& step)
{
    step = 1;
    if (code == absent)
        return false;
    int64_t d = 0, lo = 0, hi = 0;
    // Exposure has its own query with 64-bit limits; here the limits are narrowed to 32 bits. On
    // failure the three values are left as the caller passed them.
    if (!find_control_caps(code, d, lo, hi))
        return false;
    default_value = int32_t(d);
    minimum = int32_t(lo);
    maximum = int32_t(hi);
    log_control_range(code, maximum, minimum, default_value, "ZWO", false);
    return true;
}

bool zwo_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step)
{
    step = 1;
    if (!find_control_caps(asi_exposure, default_value, minimum, maximum)) {
        log_line("[ZWO] Get exposure failed", Log_Level::error);
        return false;
    }
    log_control_range(asi_exposure, maximum, minimum, default_value, "ZWO", true);
    return true;
}

double zwo_Processor::get_sensor_temperature()
{
    long v = 0;
    int a = 0;
    // Unlike get_control_current, this throws when the sensor cannot be read, and it keeps the
    // fraction: 253 gives 25.3.
    check(ASIGetControlValue(camera_id, asi_temperature, &v, &a),
          "Unable to get control value for the sensor temperature");
    return double(v) / 10.0;
}

bool zwo_Processor::is_usb_control(int32_t control)
{
    return control == asi_bandwidth || control == asi_high_speed;
}

bool zwo_Processor::is_native_control(Control_Id common_id)
{
    return common_id == Control_Id::auto_wb;
}

int32_t zwo_Processor::get_dropped_frames(int32_t)
{
    return 0;
}

// ---- camera description ------------------------------------------------------------------------------

int32_t zwo_Processor::get_bayer_pattern()
{
    if (!camera_info.is_colour)
        return Ids::bayer_none;
    // The library names the pattern by its first two pixels, and the program by all four. A mono
    // camera has been answered already, and the remaining pattern, GB, is the default.
    switch (camera_info.bayer) {
    case asi_bayer_rg: return Ids::bayer_rggb;
    case asi_bayer_bg: return Ids::bayer_bggr;
    case asi_bayer_gr: return Ids::bayer_grbg;
    default: return Ids::bayer_gbrg;
    }
}

int32_t zwo_Processor::get_exposure_units_per_ms()
{
    return 1000;
}

bool zwo_Processor::is_colour_stream()
{
    // Y800 delivers brightness only, so a colour camera counts as mono while that format is
    // chosen.
    return camera_info.is_colour && format_code != Ids::zwo_y800;
}

int32_t zwo_Processor::get_colour_layout()
{
    if (!is_colour_stream())
        return Ids::layout_mono;
    return format_code == Ids::zwo_rgb24 ? Ids::layout_rgb : Ids::layout_raw_bayer;
}

bool zwo_Processor::needs_debayer()
{
    // Only the RAW formats of a colour camera still carry the mosaic. RGB24 and Y800 arrive
    // already converted.
    return camera_info.is_colour && (format_code == Ids::zwo_raw8 || format_code == Ids::zwo_raw16);
}

bool zwo_Processor::is_usb3_camera()
{
    return camera_info.is_usb3 != 0;
}

void zwo_Processor::get_pixel_size(double& x_um, double& y_um)
{
    x_um = y_um = camera_info.pixel_um;
}

void zwo_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = format_code == Ids::zwo_raw16;
    adc_depth = camera_info.adc_bits;
}

std::string zwo_Processor::get_sdk_version()
{
    Version_Record record;
    init_version_record(record);
    // The text is built before the record is freed, so the string returned does not depend on it.
    const std::string text = "ZWO SDK: " + get_zwo_sdk_version(record);
    free_version_record(record);
    return text;
}

// Changes width and height in place and also returns the width. Binning 3096 x 2080 by 2 gives
// 1548 x 1040, which becomes 1544 x 1040 for a USB3 camera and 1536 x 1040 for a USB2 one. A bin
// of 0 counts as 1 to avoid dividing by zero.
uint16_t zwo_Processor::get_binned_size(uint16_t& w, uint16_t& h, uint16_t bin)
{
    if (bin == 0)
        bin = 1;
    unsigned bw = unsigned(w) / bin;
    unsigned bh = unsigned(h) / bin;
    fit_frame_size(bw, bh, is_usb3_camera());
    w = uint16_t(bw);
    h = uint16_t(bh);
    return w;
}

// ---- exposure modes, pause, cancel, stop, close --------------------------------------------------

void zwo_Processor::set_long_exposure_mode(int32_t mode)
{
    // Both flags are raised before the lock is asked for: the first makes a running read let go of
    // frame_mutex, the second keeps the capture thread from starting another. The other way round,
    // this would wait for a whole exposure.
    stop_requested = true;
    not_ready = true;
    std::lock_guard lock(frame_mutex);
    // The result is not checked, so a refusal here does not hold up the change of mode.
    ASIStopExposure(camera_id);
    if (mode == 1) {
        check(ASIStopVideoCapture(camera_id), "Unable to stop streaming");
        long_exposure_mode = true;
        notify_exposure_mode(1);
        log_line("[ZWO] Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        check(ASIStartVideoCapture(camera_id), "Unable to start video capture");
        notify_exposure_mode(0);
        long_exposure_mode = false;
        log_line("[ZWO] Short Exposure Mode: ACTIVE", Log_Level::info);
    }
    // Reads are allowed again only when the camera is in its new mode. The lock is still held at
    // this point, so the next read finds mode and flags in agreement.
    not_ready = false;
    stop_requested = false;
}

int64_t zwo_Processor::cancel_exposure(int32_t level)
{
    // A read that the stop (or the stop request) ends reports a failed exposure at once, and
    // the engine asks whether it was cancelled as soon as it has: the answer must be there
    // before either.
    const bool long_mode = long_exposure_mode.load();
    // Held from the mark until the library has been told to stop, so that read_frame cannot start
    // an exposure and clear the mark in between.
    std::unique_lock cancelling(cancel_mutex);
    if (long_mode && capture_state)
        capture_state->exposure_cancelled = true;
    // Level 0 clears both flags and lets reads continue; any other level ends the running read and
    // holds back the next.
    stop_requested = level != 0;
    not_ready = level != 0;
    log_line("[ZWO] Attempting to cancel exposure", Log_Level::info);
    // A video stream has no single exposure to stop. The flag alone ends the read, and 0 tells the
    // caller that no exposure was aborted.
    if (!long_mode) {
        log_line("[ZWO] Short Exposure Cancelled", Log_Level::info);
        return 0;
    }
    notify_exposure_cancelled();
    const int rc = ASIStopExposure(camera_id);
    // Released as soon as the library has answered, since read_frame needs the mutex to start an
    // exposure.
    cancelling.unlock();
    if (rc == asi_ok) {
        // No wait for the read here: one that began a new exposure meanwhile would hold the
        // caller for all of it.
        log_line("[ZWO] Long exposure cancelled", Log_Level::info);
        return 1;
    }
    // The stop did not go through, so the mark set above is taken back. The result is 1 only when
    // the library confirmed the stop.
    if (capture_state)
        capture_state->exposure_cancelled = false;
    if (rc == asi_camera_closed) {
        // The capture thread, told to stop, closed the camera first: nothing is exposing.
        log_line("[ZWO] Long exposure ended with the camera's close", Log_Level::info);
        return 0;
    }
    log_line("[ZWO[ Long exposure cancel failed: " + error_text(rc), Log_Level::error);
    return 0;
}

void zwo_Processor::force_connection_reset()
{
    log_line("[ZWO] Force connection reset", Log_Level::warning);
    cancel_exposure(1);
}

void zwo_Processor::pause_stream(int32_t run)
{
    if (run) {
        // Long exposure mode has no running video, so there is nothing to start again here, and
        // pausing below only sends a notice.
        if (long_exposure_mode.load())
            return;
        check(ASIStartVideoCapture(camera_id), "Unable to start streaming");
        // Cleared after the capture has started, and set before it is stopped in the other branch,
        // so that no new read begins on a stream that is not running.
        not_ready = false;
        log_line("[ZWO] stream is now unpaused", Log_Level::info);
    } else {
        if (long_exposure_mode.load()) {
            notify_stream_paused();
            return;
        }
        not_ready = true;
        check(ASIStopVideoCapture(camera_id), "Unable to stop streaming");
        log_line("[ZWO] stream is now paused", Log_Level::info);
    }
}

void zwo_Processor::stop_streaming()
{
    stop_requested = true;
    log_line("[ZWO] Stopping streaming", Log_Level::info);
    // The two modes stop differently: a long exposure is cancelled, while video capture is stopped
    // in the library if start_streaming had started it. With neither active the call only logs.
    if (long_exposure_mode.load()) {
        cancel_exposure(1);
        log_line("[ZWO] Stopped streaming in long exposure mode", Log_Level::destroyed);
    } else if (is_streaming.load()) {
        const int rc = ASIStopVideoCapture(camera_id);
        // The capture thread, told to stop, may have closed the camera first: nothing streams.
        if (rc != asi_ok && is_open.load())
            raise_sdk_error("Unable to stop streaming", rc);
        is_streaming = false;
        log_line("[ZWO] Stopped streaming", Log_Level::destroyed);
    } else {
        log_line("[ZWO] Streaming was not active", Log_Level::destroyed);
    }
}

int64_t zwo_Processor::end_camera_loop(int32_t close)
{
    log_line("[ZWO] Ending camera loop", Log_Level::info);
    // The flags go up before the stream is stopped, so a read that the stop interrupts takes it
    // for an ending and not for a camera error.
    stop_requested = true;
    not_ready = true;
    // Decides what close_camera will do. With 0, as for a change of format, the camera stays open
    // for the next start_streaming.
    close_allowed = close != 0;
    log_line("[ZWO] Stopping streaming stop, waiting for lock", Log_Level::info);
    stop_streaming();
    log_line("[ZWO] Ending camera loop complete", Log_Level::info);
    return 0;
}

void zwo_Processor::close_camera()
{
    log_line("[ZWO] Closing camera, waiting for lock", Log_Level::destroyed);
    // Set before waiting for the lock, so that a read in progress gives it up. In video mode that
    // can take about one library wait.
    stop_requested = true;
    std::lock_guard lock(frame_mutex);
    // The camera is closed only if it is open and closing was allowed, so a second call does no
    // harm and only logs.
    if (close_allowed.load() && is_open.load()) {
        check(ASICloseCamera(camera_id), "Unable to close the camera");
        is_open = false;
        is_streaming = false;   // the stream ended with the camera
        log_line("[ZWO] Camera Closed", Log_Level::destroyed);
    } else {
        log_line("[ZWO] Camera already closed or not is not going to be closed", Log_Level::destroyed);
    }
}

void zwo_Processor::on_error_reset()
{
    // Allows the next close_camera to close the camera after an error, even if the loop was last
    // ended with the camera meant to stay open.
    close_allowed = true;
}

} // namespace Orvantel
