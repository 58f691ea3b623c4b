/*
 * Drives USB webcams through the V4L2 media layer and hands their frames to the capture engine.
 * scan_cameras fills the device list that later indices refer to, open_camera creates the media
 * source, list_pixel_formats has to run before list_resolutions, and init_camera sets the chosen
 * type and starts the stream. get_frame_8 then waits for a sample, copies or decodes it into the
 * caller's buffer and applies the software controls. Cancel and loop-end requests reach a waiting
 * read through atomic flags, because that read holds source_mutex for its whole wait.
 */
#include "drivers/winuvc_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/lookup_tables.h"
#include "app/orv_ids.h"
#include "app/version_info.h"
#include "camera/uvc_engine.h"
#include "drivers/software_lookup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <linux/videodev2.h>

namespace Orvantel {

namespace {

// Two forms of the log prefix: tag_name goes to the control-logging helpers as it is, while tag
// carries the trailing space for messages built here.
const std::string tag_name = "[" + std::string(uvc_system_name) + "]";
const std::string tag = tag_name + " ";
// The driver's own format codes, stored with each pixel-format entry. copy_frame, has_control and
// apply_software_controls compare format_code with them, so the three must agree with
// list_pixel_formats.
constexpr int32_t code_yuyv = 50001;
constexpr int32_t code_mjpeg = 50003;
constexpr size_t max_sizes = 20;
constexpr const char* no_cameras = "No UVC cameras found";
constexpr const char* bad_index = "Internal error in the UVC subsystem";

} // namespace

winuvc_Processor::winuvc_Processor() : winuvc_Processor(Media::system_backend()) {}

winuvc_Processor::winuvc_Processor(std::shared_ptr<Media::V4l2_Backend> b) : backend(std::move(b)) {}

winuvc_Processor::~winuvc_Processor()
{
    // Taking the lock first makes destruction wait for a frame read in progress, which uses the
    // source until it lets the mutex go.
    std::lock_guard guard(source_mutex);
    media.reset();
}

// Logs and throws, and never returns. Callers rely on that: check_index, source and init_camera go
// straight on to use what they have just tested.
void winuvc_Processor::fail(const std::string& text)
{
    log_line(tag + text, Log_Level::error);
    throw std::runtime_error(text);
}

// ---- discovery --------------------------------------------------------------------------------------

int winuvc_Processor::scan_cameras()
{
    // Replaces the whole list, so an index from an earlier scan may name another camera
    // afterwards. An index is good for the most recent scan only.
    devices = Media::list_devices(*backend);
    return int(devices.size());
}

void winuvc_Processor::check_index(int index)
{
    // An empty list gets its own message, because every index would be out of range then and the
    // user should read that no camera was found. The sign is tested before the cast: -1 as size_t
    // would be a huge number.
    if (devices.empty())
        fail(no_cameras);
    if (index < 0 || size_t(index) >= devices.size())
        fail(bad_index);
}

std::string winuvc_Processor::read_name(int index)
{
    check_index(index);
    const std::string name = devices[size_t(index)].name;
    log_line(std::string(tag) + "Got friendly name, " + name, Log_Level::info);
    return name;
}

std::string winuvc_Processor::get_camera_entry(int index) { return read_name(index); }

void winuvc_Processor::get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& wb)
{
    red = green = blue = wb = 0;
}

// Creates the media source for a listed camera. The name test comes before anything is opened, so
// a camera that needs its maker's library is turned away without its node being touched. A second
// call while a camera is open changes nothing, even with another index.
void winuvc_Processor::open_camera(int index)
{
    log_line(std::string(tag) + "Opening camera", Log_Level::info);
    check_index(index);
    const std::string name = read_name(index);
    // That camera speaks UVC but must be run through its maker's library.
    if (name.compare(0, 9, "SVBONY305") == 0 && name.size() >= 9)
        throw use_makers_driver;
    if (is_open.load()) {
        log_line(std::string(tag) + "Camera is already open", Log_Level::info);
        return;
    }
    {
        std::lock_guard guard(source_mutex);
        try {
            media = std::make_unique<Media::Media_Source>(backend, devices[size_t(index)].path);
        } catch (const Media::Media_Error& e) {
            fail(e.what());
        }
    }
    camera_index = uint16_t(index);
    camera_name = read_name(index);
    // A new camera gets a fresh chance at absolute exposure, since the flag may have been cleared
    // for the one before. is_open is set last, once the source exists, so a failed open leaves it
    // false.
    absolute_exposure = true;
    is_open = true;
    log_line(std::string(tag) + "Camera open", Log_Level::info);
}

// Turns a missing source into a logged failure instead of a null dereference. It takes no lock
// itself: init_camera and get_frame_8 call it with source_mutex already held, and that mutex is
// not recursive.
Media::Media_Source& winuvc_Processor::source()
{
    if (!media)
        fail("The camera is not open");
    return *media;
}

void winuvc_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    subtypes.clear();
    pixel_format_count = 0;
    log_line(std::string(tag) + "Discovering pixel formats", Log_Level::info);
    std::vector<Media::Media_Type> types;
    try {
        types = source().native_types();
    } catch (const Media::Media_Error& e) {
        fail(e.what());
    }
    // The camera reports a type for each size, so the same fourcc comes up many times. The flags
    // keep the first of each, in the camera's order, and other fourccs are passed over.
    bool have_yuyv = false, have_mjpeg = false;
    for (const Media::Media_Type& t : types) {
        if (t.fourcc == Media::fourcc_yuyv && !have_yuyv) {
            have_yuyv = true;
            pixel_formats.push_back({"Uncompressed", "YUYV", code_yuyv});
            // subtypes grows in step with pixel_formats, so current_pixel_format_index selects the
            // matching entry in both.
            subtypes.push_back(t.fourcc);
        } else if (t.fourcc == Media::fourcc_mjpeg && !have_mjpeg) {
            have_mjpeg = true;
            pixel_formats.push_back({"Compressed", "Motion JPEG", code_mjpeg});
            subtypes.push_back(t.fourcc);
        }
    }
    pixel_format_count = uint16_t(pixel_formats.size());
    log_line_value(std::string(tag) + "Pixel formats found ", pixel_format_count, Log_Level::info);
}

void winuvc_Processor::list_resolutions()
{
    resolutions.clear();
    resolution_count = 0;
    log_line(std::string(tag) + "Discovering supported resolutions", Log_Level::info);
    // Guards the lookup below: the index may be negative, or left over from a longer list after
    // cleanup has emptied subtypes.
    if (current_pixel_format_index < 0 || size_t(current_pixel_format_index) >= subtypes.size())
        fail("No pixel format chosen");
    const uint32_t subtype = subtypes[size_t(current_pixel_format_index)];
    std::vector<Media::Media_Type> types;
    try {
        types = source().native_types();
    } catch (const Media::Media_Error& e) {
        fail(e.what());
    }
    // Collects the sizes of the chosen format in the camera's order, stopping once max_sizes are
    // held.
    for (const Media::Media_Type& t : types) {
        if (resolutions.size() >= max_sizes)
            break;
        if (t.fourcc != subtype)
            continue;
        // The 16-bit size table cannot hold larger frames.
        if (t.width == 0 || t.height == 0 || t.width > 65535 || t.height > 65535)
            continue;
        const std::pair<uint16_t, uint16_t> size{uint16_t(t.width), uint16_t(t.height)};
        if (std::find(resolutions.begin(), resolutions.end(), size) != resolutions.end()) {
            log_line(std::string(tag) + "Duplicate resolution found, ignoring", Log_Level::info);
            continue;
        }
        // A size without a frame rate is not recorded, so a later entry with the same size and a
        // rate can still be taken.
        if (!t.has_rate)
            continue;
        resolutions.push_back(size);
    }
    resolution_count = uint16_t(resolutions.size());
    max_width = max_height = 0;
    // Picks the size with the largest area, not the largest width. With 1920 x 1080 (2073600
    // pixels) and 1600 x 1200 (1920000) the first wins. The product is done in 32 bits, which hold
    // even 65535 x 65535. An empty list leaves both maxima at 0.
    for (const auto& [w, h] : resolutions)
        if (uint32_t(w) * h > uint32_t(max_width) * max_height) {
            max_width = w;
            max_height = h;
        }
    log_line_value(std::string(tag) + "Resolutions found ", resolution_count, Log_Level::info);
}

// ---- controls -----------------------------------------------------------------------------------------

uint32_t winuvc_Processor::v4l2_control_of(int32_t property)
{
    // Zero stands for no matching control, which callers test before they touch the camera. Ids
    // such as id_exposure end here too, since they are handled before the lookup.
    switch (property) {
    case prop_brightness: return V4L2_CID_BRIGHTNESS;
    case prop_contrast: return V4L2_CID_CONTRAST;
    case prop_hue: return V4L2_CID_HUE;
    case prop_saturation: return V4L2_CID_SATURATION;
    case prop_sharpness: return V4L2_CID_SHARPNESS;
    case prop_gamma: return V4L2_CID_GAMMA;
    case prop_white_balance: return V4L2_CID_WHITE_BALANCE_TEMPERATURE;
    case prop_backlight: return V4L2_CID_BACKLIGHT_COMPENSATION;
    case prop_gain: return V4L2_CID_GAIN;
    default: return 0;
    }
}

int32_t winuvc_Processor::exposure_to_native(int64_t v)
{
    // Two to the power v seconds in units of 100 us: -5 gives 312.5, rounded to 313, and -15 gives
    // 0.3, which rounds to 0 and is raised to 1 below. The clamp keeps the cast to int harmless
    // for extreme input.
    const double x = std::round(std::ldexp(1e4, int(std::clamp<int64_t>(v, -64, 64))));
    // From 18 up the result no longer fits (2^18 x 10^4 is 2621440000), and converting such a
    // double to int32_t would be undefined, so it is capped before the cast.
    if (x >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return std::max<int32_t>(1, int32_t(x));
}

double winuvc_Processor::native_to_exposure(int32_t hundred_us)
{
    // Values under 1 are raised to 1, because the logarithm of zero or less is not a usable
    // number. 313 gives about -4.998, which callers round back to -5.
    return std::log2(double(std::max<int32_t>(hundred_us, 1)) / 1e4);
}

bool winuvc_Processor::try_set(uint32_t id, int32_t value)
{
    // Only a media error counts as a refusal. With no source open, source() still throws, which is
    // why has_control tests media before calling this.
    try {
        source().set_value(id, value);
        return true;
    } catch (const Media::Media_Error&) {
        return false;
    }
}

void winuvc_Processor::set_auto_exposure(bool automatic)
{
    Media::Media_Source& s = source();
    if (!automatic) {
        s.set_value(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
        return;
    }
    // Webcams offer aperture priority (automatic time, fixed iris) more often than full auto.
    try {
        // A refusal leads on to full auto below, but a vanished camera is passed up by the first
        // handler: trying a second mode on it would be pointless.
        s.set_value(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
    } catch (const Media::Media_Device_Gone&) {
        throw;
    } catch (const Media::Media_Error&) {
        s.set_value(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
    }
}

void winuvc_Processor::set_control(int32_t id, int32_t value, const std::string&)
{
    if (id == no_control || id == colour_query)
        return;
    try {
        Media::Media_Source& s = source();
        switch (id) {
        case id_exposure: {
            // The automatic flag and the value are two controls here: manual first, or the
            // camera refuses the time.
            Media::Control_Range mode;
            // A camera without the automatic-exposure control has no mode to switch, and writing
            // one would fail the whole call, so its presence is asked first.
            if (s.query_range(V4L2_CID_EXPOSURE_AUTO, mode))
                set_auto_exposure(false);
            int32_t native = exposure_to_native(value);
            Media::Control_Range r;
            // Keeps the converted time inside the camera's limits. A step of -7 gives 78, which a
            // camera with a range of 100 to 120 receives as 100.
            if (s.query_range(V4L2_CID_EXPOSURE_ABSOLUTE, r))
                native = std::clamp(native, r.minimum, r.maximum);
            s.set_value(V4L2_CID_EXPOSURE_ABSOLUTE, native);
            log_line_value(std::string(tag) + "Native exposure has been set to ", value, Log_Level::info);
            break;
        }
        case id_auto_exposure:
            set_auto_exposure(value == 1);
            log_line_value(std::string(tag) + "Native exposure has been set to ", value, Log_Level::info);
            break;
        case id_auto_wb: s.set_value(V4L2_CID_AUTO_WHITE_BALANCE, value == 1 ? 1 : 0); break;
        case id_auto_gain: s.set_value(V4L2_CID_AUTOGAIN, value == 1 ? 1 : 0); break;
        default: {
            const uint32_t cid = v4l2_control_of(id);
            if (!cid)
                fail("Control is not supported by the camera, id " + std::to_string(id));
            s.set_value(cid, value);
        }
        }
    } catch (const Media::Media_Error& e) {
        fail(e.what());
    }
    log_control_change(id, value, tag_name, false, false);
}

void winuvc_Processor::set_exposure(int64_t exposure)
{
    // Clamped before narrowing, so a large 64-bit value cannot wrap into an unrelated step. The
    // limits are those exposure_to_native applies.
    set_control(id_exposure, int32_t(std::clamp<int64_t>(exposure, -64, 64)), "Exposure");
    log_control_change(0, exposure, tag_name, true, is_exposure_linear());
}

int32_t winuvc_Processor::map_control_id(Control_Id common)
{
    // Exposure has no case here and comes back as no_control: its range and value go through
    // get_exposure_range and set_exposure. The exposure delay and the greyscale transform share
    // one id.
    switch (common) {
    case Control_Id::gain: return prop_gain;
    case Control_Id::gamma: return prop_gamma;
    case Control_Id::brightness: return prop_brightness;
    case Control_Id::contrast: return prop_contrast;
    case Control_Id::sharpness: return prop_sharpness;
    case Control_Id::hue: return prop_hue;
    case Control_Id::saturation: return prop_saturation;
    case Control_Id::white_balance: return prop_white_balance;
    case Control_Id::exposure_delay:
    case Control_Id::greyscale: return id_greyscale;
    case Control_Id::integration: return id_integration;
    case Control_Id::flip: return software_flip;
    case Control_Id::auto_gain: return id_auto_gain;
    case Control_Id::auto_exposure: return id_auto_exposure;
    case Control_Id::auto_wb: return id_auto_wb;
    case Control_Id::software_gain: return id_software_gain;
    case Control_Id::software_in_data: return id_software_in_data;
    case Control_Id::gain_restart: return never_offered;
    default: return no_control;
    }
}

bool winuvc_Processor::has_control(int32_t id)
{
    // The automatic modes are learnt by switching them on; a camera that takes it stays automatic.
    switch (id) {
    case id_auto_wb: return media && try_set(V4L2_CID_AUTO_WHITE_BALANCE, 1);
    case id_auto_gain: return media && try_set(V4L2_CID_AUTOGAIN, 1);
    case id_auto_exposure:
        if (!media)
            return false;
        try {
            set_auto_exposure(true);
            return true;
        } catch (const Media::Media_Error&) {
            return false;
        }
    case id_integration:
    case id_greyscale:
    case id_spare:
    case software_flip: return true;
    case id_software_in_data:
    case id_software_gain: return format_code == code_yuyv || format_code == code_mjpeg;
    case colour_query: return is_colour_stream();
    default: return false;
    }
}

bool winuvc_Processor::get_control_range(int32_t id, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                                         int32_t& flag)
{
    // Asks media directly instead of through source(), so a closed camera gives false here and not
    // an exception.
    if (id == no_control || !media)
        return false;
    Media::Control_Range r;
    if (id == id_exposure) {
        if (!media->query_range(V4L2_CID_EXPOSURE_ABSOLUTE, r) || r.maximum < 1) {
            absolute_exposure = false;
            log_line(std::string(tag) + "Absolute exposure not supported, dropping to relative", Log_Level::info);
            return false;
        }
        // Whole log2 steps inside the camera's range.
        int32_t lo = int32_t(std::ceil(native_to_exposure(r.minimum) - 1e-9));
        // A camera range of 3 to 2047 spans log2 values of about -11.7 to -2.3, so the whole steps
        // are -11 to -3. The small tolerance keeps a limit that is an exact power of two from
        // being lost to rounding error.
        int32_t hi = int32_t(std::floor(native_to_exposure(r.maximum) + 1e-9));
        // A narrow range can hold no whole step: 100 to 120 gives -6 and -7, the wrong way round.
        // The step nearest the minimum, -7, is then the only one offered, and set_control brings
        // its time back into range.
        if (lo > hi)
            lo = hi = int32_t(std::lround(native_to_exposure(r.minimum)));
        minimum = lo;
        maximum = hi;
        default_value = std::clamp(int32_t(std::lround(native_to_exposure(r.default_value))), lo, hi);
        flag = 1;
        return true;
    }
    const uint32_t cid = v4l2_control_of(id);
    if (!cid) {
        log_line_value(std::string(tag) + "Control is invalid, id is ", id, Log_Level::info);
        return false;
    }
    if (!media->query_range(cid, r))
        return false;
    minimum = r.minimum;
    maximum = r.maximum;
    default_value = r.default_value;
    flag = 1;
    log_control_range(id, maximum, minimum, default_value, tag_name, false);
    return true;
}

bool winuvc_Processor::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag)
{
    log_line(std::string(tag) + "Discovering exposure capabilities", Log_Level::info);
    int32_t lo = 0, hi = 0, def = 0, f = 0;
    // Once absolute exposure has been found missing, the flag skips the query until the next
    // open_camera sets it again. The caller then gets zeros and false.
    if (absolute_exposure.load() && get_control_range(id_exposure, lo, hi, def, f)) {
        minimum = lo;
        maximum = hi;
        default_value = def;
        flag = f;
        log_control_range(0, hi, lo, def, tag_name, true);
        return true;
    }
    absolute_exposure = false;
    minimum = maximum = default_value = 0;
    flag = 1;
    return false;
}

double winuvc_Processor::exposure_display(int64_t exposure, std::string& unit)
{
    unit = " ms";
    // The step is turned into milliseconds for display: -5 gives 31.25. The clamp keeps the cast
    // to int in range; the largest result, 1000 x 2^1000, still fits a double.
    return std::ldexp(1000.0, int(std::clamp<int64_t>(exposure, -1000, 1000)));
}

void winuvc_Processor::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = false;
    adc_depth = 8;
}

std::string winuvc_Processor::get_sdk_version() { return get_uvc_system_version(Version_Record{}); }

// ---- streaming -----------------------------------------------------------------------------------------

void winuvc_Processor::init_camera(bool&)
{
    log_line(std::string(tag) + "Initialising the camera", Log_Level::info);
    // Requests left from an earlier loop are dropped here. Otherwise the first read of the new
    // stream would end at once.
    loop_ending = false;
    cancel_request = false;
    if (current_pixel_format_index < 0 || size_t(current_pixel_format_index) >= subtypes.size())
        fail("No pixel format chosen");
    const uint32_t subtype = subtypes[size_t(current_pixel_format_index)];
    std::lock_guard guard(source_mutex);
    Media::Media_Source& s = source();
    try {
        // The stream is stopped before the type is set, because a V4L2 driver refuses a format
        // change while its buffers are in use.
        s.stop_stream();
        const Media::Stream_Format f = s.set_type(subtype, width, height);
        // The engine's buffers are sized for the chosen type: a substitute would overrun them.
        if (f.fourcc != subtype || f.width != width || f.height != height)
            fail("The camera did not accept " + std::to_string(width) + " x " + std::to_string(height) + " in " +
                 (subtype == Media::fourcc_yuyv ? "YUYV" : "Motion JPEG"));
        format = f;
        s.start_stream();
    } catch (const Media::Media_Error& e) {
        fail(e.what());
    }
    log_line(std::string(tag) + "Camera initialised", Log_Level::info);
}

void winuvc_Processor::copy_frame(const Media::Sample& sample, uint8_t* destination)
{
    // A Motion JPEG sample is compressed and varies in length, so the decoder gets the sample's
    // own length and the row logic below does not apply.
    if (format_code == code_mjpeg) {
        decode_jpeg_frame(sample.data, destination, static_cast<unsigned long>(sample.length));
        return;
    }
    // YUYV: at most the engine's width x height x 2 bytes, rows de-strided when the driver pads them.
    const size_t row = size_t(width) * 2;
    // A reported stride of zero, or one below the row size, is treated as unpadded. At 640 pixels
    // a row is 1280 bytes; with a stride of 1344, row 1 is read from byte 1344 and written at
    // 1280.
    const size_t stride = std::max<size_t>(sample.bytes_per_line, row);
    if (stride == row) {
        std::memcpy(destination, sample.data, std::min(sample.length, row * height));
        return;
    }
    for (size_t y = 0; y < height; ++y) {
        const size_t at = y * stride;
        // A short sample ends the copy here, and the last row may be partial. Rows not delivered
        // keep what the buffer held before.
        if (at >= sample.length)
            break;
        std::memcpy(destination + y * row, sample.data + at, std::min(row, sample.length - at));
    }
}

void winuvc_Processor::get_frame_8(uint8_t* destination)
{
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
    // Held for the whole wait, so close_camera cannot destroy the source under a read. The
    // requests that end the wait early take no lock and work through the atomic flags.
    std::lock_guard guard(source_mutex);
    bool got = false;
    try {
        // The deadline uses the steady clock, so a change of the system time neither shortens nor
        // stretches the wait.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(read_timeout_ms);
        for (;;) {
            // The exchange consumes the request, so one cancel ends one read. The exception leaves
            // through the last handler below, which marks the frame as missing and passes it on.
            if (cancel_request.exchange(false)) {
                log_line(tag + std::string("Frame wait ended by the cancel"), Log_Level::info);
                throw std::runtime_error("Exposure cancelled");
            }
            if (loop_ending.load())
                break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // Waits for one slice, or for what is left when that is less. The callback copies the
            // sample while it is still at hand, and true means the destination has been filled.
            got = source().read_sample(int(std::min<int64_t>(left.count(), read_slice_ms)),
                                       [&](const Media::Sample& s) { copy_frame(s, destination); });
            if (got)
                break;
        }
    } catch (const Media::Media_Device_Gone& e) {
        mark_no_new_frame();
        const std::string text = std::string("The camera was disconnected: ") + e.what();
        log_line(tag + text, Log_Level::error);
        throw Camera_Lost(text);
    } catch (const Media::Media_Error& e) {
        mark_no_new_frame();
        fail(e.what());
    } catch (...) {
        mark_no_new_frame();
        throw;
    }
    // A time-out or the end of the loop is no error: the read returns normally and the mark tells
    // that the buffer holds no new frame. The software controls are skipped, so an old frame is
    // not mapped a second time.
    if (!got) {
        mark_no_new_frame();
        return;
    }
    apply_software_controls(destination);
}

void winuvc_Processor::apply_software_controls(uint8_t* frame)
{
    if (!capture_state || !lookup_tables || !capture_state->sw_controls_in_data.load())
        return;
    uint8_t map[256];
    if (!build_software_lookup(*capture_state, *lookup_tables, map))
        return;
    const size_t pixels = size_t(width) * height;
    // YUYV puts luma in the even bytes, two bytes to a pixel, so 640 x 480 means 614400 bytes with
    // every second one mapped. A decoded Motion JPEG frame has three bytes to a pixel and all of
    // them are mapped.
    if (format_code == code_yuyv) {
        for (size_t i = 0; i < pixels * 2; i += 2)   // luma only: chroma keeps its colour
            frame[i] = map[frame[i]];
    } else if (format_code == code_mjpeg) {
        for (size_t i = 0; i < pixels * 3; ++i)
            frame[i] = map[frame[i]];
    }
}

int64_t winuvc_Processor::cancel_exposure(int32_t)
{
    // The read the cancel ends fails at once, and the engine asks whether it was cancelled as
    // soon as it has: the answer must be there first.
    if (capture_state)
        capture_state->exposure_cancelled = true;
    cancel_request = true;
    return 1;
}

int64_t winuvc_Processor::end_camera_loop(int32_t)
{
    log_line(std::string(tag) + "Ending camera loop", Log_Level::info);
    // Only sets the flag. A read sees it between two slices and returns without a frame;
    // init_camera clears it for the next loop.
    loop_ending = true;
    return 0;
}

void winuvc_Processor::close_camera()
{
    log_line(std::string(tag) + "Closing camera, waiting for lock", Log_Level::info);
    if (!is_open.load()) {
        log_line(std::string(tag) + "Camera already closed", Log_Level::info);
        return;
    }
    // Waits for a read in progress to finish, which takes at most about the read time-out. A call
    // to end_camera_loop beforehand shortens that to a slice.
    std::lock_guard guard(source_mutex);
    media.reset();   // stops the stream, unmaps the buffers and closes the node
    is_open = false;
    log_line(std::string(tag) + "Camera closed", Log_Level::info);
}

void winuvc_Processor::cleanup()
{
    resolutions.clear();
    resolution_count = 0;
    pixel_formats.clear();
    pixel_format_count = 0;
    subtypes.clear();
}

} // namespace Orvantel
