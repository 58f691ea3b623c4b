/*
 * Provides the common base of the camera drivers: neutral answers for operations a driver does not
 * override, checked access to the format and resolution tables, size rules, frame conversion, and
 * log and notice texts. Selecting a pixel format fixes the ADC depth, which later decides how far
 * 16-bit samples are shifted. The resolution must be set before the 16-bit work buffer is
 * prepared, because both the allocation and the conversion take their size from width and height.
 * Bad table indices and failed conversions are mostly reported as exceptions, so callers must be
 * ready to catch them.
 */
#include "camera/cam_processor.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Orvantel {

namespace {

// Duration text of a millisecond count: "5.3 s", "1m 15s", "1h 2m 5s".
std::string duration_text(int64_t ms)
{
    // Only the part within the hour is split into minutes and seconds: 3725000 ms leaves 125000,
    // which gives "1h " and then "2m 5s".
    const int64_t within_hour = ms % 3600000;
    double seconds = double(within_hour % 60000) / 1000.0;
    const bool whole = within_hour >= 60000;
    char buffer[64];
    if (whole)
        seconds = std::round(seconds);
    else
        seconds = std::round(seconds * 10.0) / 10.0;
    // Below a minute one decimal is kept, and %g drops a trailing zero: 5300 ms gives "5.3 s",
    // 5000 ms gives "5 s".
    if (ms < 60000) {
        std::snprintf(buffer, sizeof buffer, "%g s", seconds);
        return buffer;
    }
    std::string text;
    if (ms >= 3600000)
        text = std::to_string(ms / 3600000) + "h ";
    std::snprintf(buffer, sizeof buffer, "%lldm %gs", static_cast<long long>(within_hour / 60000), seconds);
    return text + buffer;
}

// Shared by all camera objects, so the leak message is logged once per process and not once per
// frame.
std::atomic<bool> jpeg_leak_logged{false};

} // namespace

Cam_Processor::Cam_Processor() = default;
Cam_Processor::~Cam_Processor() = default;

// ---- defaults of the virtual operations ---------------------------------------------------
void Cam_Processor::connect_server(const std::string&, int) {}
void Cam_Processor::disconnect_server() {}
void Cam_Processor::watch_device(const std::string&) {}
void Cam_Processor::connect_device() {}
void Cam_Processor::disconnect_device() {}
void Cam_Processor::get_connection_parameters(Orvantel_Device::Device_Connection_Parameters&) {}
void Cam_Processor::set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters&) {}
void Cam_Processor::set_device_name(const std::string&) {}
bool Cam_Processor::is_server_connected() { return false; }
bool Cam_Processor::is_device_connected() { return false; }
std::string Cam_Processor::device_name() { return "ERROR"; }
void Cam_Processor::get_white_balance_values(int32_t& r, int32_t& g, int32_t& b, int32_t& wb) { r = g = b = wb = 0; }
void Cam_Processor::get_extra_values(int32_t& first, int32_t& second) { first = second = 0; }
void Cam_Processor::setup_simulation(double, double) {}
// The answer also steers align_roi_size: a ZWO driver that leaves this default gets the rule that
// the area must be a multiple of 1024.
bool Cam_Processor::is_usb3_camera() { return false; }
bool Cam_Processor::is_remote_camera() { return false; }
void Cam_Processor::start_streaming() {}
void Cam_Processor::reserved_37() {}
void Cam_Processor::abort_exposure() {}
void Cam_Processor::update_bin_count() {}
void Cam_Processor::reapply_exposure() {}
void Cam_Processor::get_pixel_size(double& x, double& y) { x = y = -1.0; }
void Cam_Processor::init_camera(bool&) {}
void Cam_Processor::get_frame_8(uint8_t*) {}
void Cam_Processor::get_stream_warning(bool&, std::string&) {}
// Throws, unlike the 8-bit default, so a caller cannot mistake an untouched buffer for a 16-bit
// frame.
void Cam_Processor::get_frame_16(uint16_t*) { throw std::runtime_error("16-bit not supported by camera"); }
void Cam_Processor::set_long_exposure_mode(int32_t) {}
void Cam_Processor::set_roi(const Roi_Position&) {}
void Cam_Processor::set_control_auto(int32_t, int32_t&, bool) {}
int64_t Cam_Processor::end_camera_loop(int32_t) { return 0; }
void Cam_Processor::set_raw_file_name(const std::string&) {}
void Cam_Processor::select_dslr_parameter(int32_t) {}
void Cam_Processor::pause_stream(int32_t) {}
void Cam_Processor::set_dslr_value(double) {}
void Cam_Processor::attach_panel(wxEvtHandler*, wxEvtHandler*) {}
int32_t Cam_Processor::get_control_current(int32_t) { return 0; }
int32_t Cam_Processor::get_dropped_frames(int32_t) { return -1; }
int32_t Cam_Processor::get_native_colour_order() { return -1; }
bool Cam_Processor::get_roi_position(int32_t&, int32_t&) { return false; }
// The false result is the only signal here: the output arguments are left as the caller had them
// and must not be read.
bool Cam_Processor::get_control_range(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) { return false; }
bool Cam_Processor::get_exposure_range(int64_t&, int64_t&, int64_t&, int32_t&) { return false; }
bool Cam_Processor::is_usb_control(int32_t) { return false; }
bool Cam_Processor::capture_raw_frame(uint16_t**) { return false; }
bool Cam_Processor::capture_jpeg_frame(uint8_t**) { return false; }
bool Cam_Processor::blocking_exposure_16(uint16_t**, int&, int&, int&) { return false; }
bool Cam_Processor::blocking_exposure_8(uint8_t**, int&, int&, int&) { return false; }
bool Cam_Processor::acknowledge_frame_change() { return false; }
bool Cam_Processor::needs_save_reinit() { return false; }
bool Cam_Processor::is_exposure_linear() { return true; }
bool Cam_Processor::supports_custom_resolution() { return false; }
bool Cam_Processor::reserved_71() { return true; }
std::string Cam_Processor::get_dslr_choice_text(int32_t, int32_t) { return "Error"; }
std::string Cam_Processor::get_dslr_value_text(int32_t) { return "Error"; }
// The count is cleared as well, so a caller that loops over the choices makes no pass.
int32_t Cam_Processor::get_dslr_parameter(int32_t, int32_t& count) { count = 0; return 0; }
// Just below absolute zero (-273.15), so it cannot be confused with a real reading.
double Cam_Processor::get_sensor_temperature() { return -273.2; }
void Cam_Processor::set_frame_bit_depth(int32_t) {}
void Cam_Processor::set_stream_mode(int32_t) {}
void Cam_Processor::set_telescope_info(int32_t, int32_t) {}
bool Cam_Processor::check_exposure_granularity() { return true; }

double Cam_Processor::exposure_display(int64_t exposure, std::string& unit)
{
    unit = "Native";
    return double(exposure);
}
void Cam_Processor::set_number_control(const Camera_Property_Ref&, double) {}
void Cam_Processor::set_switch_control(const Camera_Property_Ref&, int32_t, bool) {}
void Cam_Processor::on_camera_selected() {}
void Cam_Processor::on_stream_format() {}
bool Cam_Processor::acknowledge_size_change() { return false; }
int16_t Cam_Processor::get_frame_rate_index() { return -1; }
void Cam_Processor::reserved_86() {}
void Cam_Processor::on_error_reset() {}
int64_t Cam_Processor::reserved_89() { return 0; }

void Cam_Processor::set_resolution(uint16_t w, uint16_t h, uint16_t bin)
{
    // The requested size is stored before binning. With the default binning, 1920 x 1080 at bin 2
    // keeps 1920 x 1080 here, while width and height become 960 x 540.
    requested_width = int16_t(w);
    requested_height = int16_t(h);
    // Bin 0 and bin 1 both mean unbinned and are stored as 1.
    if (bin < 2) {
        bin_level = 1;
    } else {
        get_binned_size(w, h, bin);
        bin_level = bin;
    }
    width = w;
    height = h;
}

uint16_t Cam_Processor::get_binned_size(uint16_t& w, uint16_t& h, uint16_t bin)
{
    // Bin 0 leaves the size alone, which also avoids a division by zero. Other bins change w and h
    // in place and drop the remainder: 1937 at bin 2 gives 968.
    if (bin == 0)
        return h;
    w = uint16_t(w / bin);
    h = uint16_t(h / bin);
    return h;
}

void Cam_Processor::select_pixel_format(const std::string& name)
{
    log_line("[CAMERA] Pixel format not set for camera class, not needed in this configuration: " + name,
             Log_Level::info);
}

// ---- table access ----------------------------------------------------------------------------
std::string Cam_Processor::get_pixel_format_name(unsigned index) const
{
    // The count is held separately from the vector, so the index has to pass both limits before
    // the element is touched.
    if (index >= pixel_format_count || index >= pixel_formats.size())
        throw std::runtime_error("Internal Error, contact the software developer");
    return pixel_formats[index].name;
}

int32_t Cam_Processor::get_pixel_format_code(unsigned index) const
{
    if (index >= pixel_format_count || index >= pixel_formats.size())
        throw std::runtime_error("Error getting pixel format");
    return pixel_formats[index].code;
}

std::string Cam_Processor::get_pixel_format_compression(unsigned index) const
{
    // A bad index gives a text here instead of the exception its neighbours throw.
    if (index >= pixel_format_count || index >= pixel_formats.size())
        return "Parse Error";
    return pixel_formats[index].compression;
}

std::pair<uint16_t, uint16_t> Cam_Processor::get_resolution_at(unsigned index) const
{
    if (index >= resolution_count || index >= resolutions.size())
        throw std::runtime_error("---> Unable to init selected resolution mode");
    return resolutions[index];
}

// ---- selection ---------------------------------------------------------------------------------
void Cam_Processor::set_pixel_format(unsigned index)
{
    if (index >= pixel_format_count || index >= pixel_formats.size())
        throw std::runtime_error("Pixel format out of bounds");
    // The driver's hook runs before any field changes: if it throws, the previous format code and
    // indices are still in place.
    select_pixel_format(pixel_formats[index].name);
    format_code = pixel_formats[index].code;
    current_pixel_format_index = int32_t(index);
    pixel_format_index_copy = uint16_t(index);
    bool sixteen = false;
    // Called once format_code holds the new value, so a driver can derive the depth from it.
    // adc_bit_depth is passed directly and may be changed by this call, replacing a value given
    // earlier to set_adc_bit_depth.
    get_format_depth(sixteen, adc_bit_depth);
    sixteen_bit_mode = sixteen;
    log_line_value("[CAMERA] Pixel format has been set to ", format_code, Log_Level::info);
}

void Cam_Processor::get_binned_max_resolution(uint16_t& w, uint16_t& h) const
{
    // A bin level of 0 counts as 1, which keeps the divisions below defined.
    const uint16_t bin = bin_level ? bin_level : 1;
    w = uint16_t(max_width / bin);
    h = uint16_t(max_height / bin);
}

void Cam_Processor::set_buffer_size(int bytes_per_pixel)
{
    // 65535 x 65535 x 2 does not fit an int: multiplied in 64 bits, held at the field's limit.
    buffer_size = int32_t(std::min<int64_t>(int64_t(width) * height * bytes_per_pixel, INT32_MAX));
    log_line_value("[CAMERA] Buffer Size is now: ", buffer_size.load(), Log_Level::info);
}

void Cam_Processor::set_adc_bit_depth(int32_t bits)
{
    adc_bit_depth = bits;
    log_line_value("[CAMERA] Set ADC bit-depth to ", bits, Log_Level::info);
}

void Cam_Processor::prepare_16bit_buffer(uint16_t* maximum, uint16_t* minimum, bool allocate)
{
    if (allocate) {
        // The old block is dropped before the new one is requested, so that two full frames need
        // not be in memory together. The new size is two bytes per pixel: 1920 x 1080 takes
        // 4147200 bytes.
        work_buffer.clear();
        work_buffer.shrink_to_fit();
        work_buffer.assign(size_t(width) * size_t(height) * 2, 0);
    }
    // Only the pointers are kept, and each later conversion may write through them, so the targets
    // must outlive those conversions. Null means that the value is not wanted.
    maximum_target = maximum;
    minimum_target = minimum;
}

bool Cam_Processor::is_control_supported(Control_Id id)
{
    // With software controls inactive the driver answers for its own controls. Otherwise just the
    // three automatic controls below can be supported, each by its flag in the capture state, and
    // none without a capture state.
    if (!software_controls_active)
        return is_native_control(id);
    if (!capture_state)
        return false;
    switch (id) {
    case Control_Id::auto_gain: return capture_state->processing_control_45.load();
    case Control_Id::auto_exposure: return capture_state->processing_control_46.load();
    case Control_Id::auto_wb: return capture_state->processing_control_47.load();
    default: return false;
    }
}

// ---- algorithms -----------------------------------------------------------------------------
void Cam_Processor::build_resolution_list()
{
    resolutions.clear();
    unsigned w = max_width;
    unsigned h = max_height;
    // Each step shrinks both sides by 1.1, then rounds the width down to a multiple of 8 and the
    // height to an even number. From 1920 x 1080 comes 1745 x 981, stored as 1744 x 980, and next
    // 1584 x 890.
    while (w > 800 && h > 600) {
        resolutions.emplace_back(uint16_t(w), uint16_t(h));
        w = unsigned(double(w) / 1.1);
        h = unsigned(double(h) / 1.1);
        w -= w % 8;
        h -= h % 2;
    }
    // The loop stops before reaching 800 x 600, so this entry is no duplicate, and the table is
    // never empty.
    resolutions.emplace_back(800, 600);
    resolutions.emplace_back(640, 480);
    resolutions.emplace_back(320, 240);
    resolution_count = uint16_t(resolutions.size());
}

void Cam_Processor::align_roi_size(uint16_t& w, uint16_t& h, bool& changed)
{
    changed = false;
    if (engine_mode == Ids::engine_zwo && !is_usb3_camera()) {
        // Widened to unsigned because the product of two 16-bit sides can exceed a signed int.
        unsigned ww = w, hh = h;
        if ((ww * hh) % 1024 == 0)
            return;
        changed = true;
        // Both sides lose one pixel at a time until the area divides by 1024. 642 x 482 fails, 641
        // x 481 fails, and 640 x 480 = 307200 = 300 x 1024 is taken. The zero test keeps the
        // unsigned sides from wrapping.
        while (ww > 0 && hh > 0 && (ww * hh) % 1024 != 0) {
            --ww;
            --hh;
        }
        w = uint16_t(ww);
        h = uint16_t(hh);
        return;
    }
    // Odd sides are rounded up here, 641 to 642, whereas the other rules round down.
    if (engine_mode == Ids::engine_touptek) {
        if (w % 2)
            w = uint16_t(w + 1);
        if (h % 2)
            h = uint16_t(h + 1);
        return;
    }
    // The general rule is a width divisible by 8 and an even height: 1283 x 721 becomes 1280 x
    // 720.
    if (w % 8 != 0 || h % 2 != 0) {
        changed = true;
        w = uint16_t(w - w % 8);
        h = uint16_t(h - h % 2);
    }
}

void Cam_Processor::convert_16bit_frame(uint16_t* destination)
{
    const size_t count = size_t(width) * size_t(height);
    // Guards against reading past the buffer when the frame has grown since prepare_16bit_buffer
    // last allocated. A buffer larger than needed is accepted.
    if (work_buffer.size() < count * 2)
        throw std::runtime_error("16-bit work buffer has not been prepared for this frame size");
    convert_16bit_samples(reinterpret_cast<const uint16_t*>(work_buffer.data()), destination, count);
}

void Cam_Processor::convert_16bit_samples(const uint16_t* source, uint16_t* destination, size_t count)
{
    // Both settings are read once per call, so a change made meanwhile cannot split a frame
    // between two mappings.
    const bool tracking = capture_state && capture_state->track_peak_sample.load();
    const bool full_range = capture_state && capture_state->sixteen_bit_mapping.load() != 0;
    // The sensor's samples sit in the top bits of each word; move them down to the ADC range.
    const int depth = adc_bit_depth;
    // With a depth of 12 the shift is 4, and a sample of 65520 becomes 4095. Full-range mapping,
    // or a depth outside 1 to 15, leaves the samples unshifted.
    const int shift = full_range ? 0 : (depth > 0 && depth < 16 ? 16 - depth : 0);

    // Starting from the opposite ends lets the first sample replace both values.
    uint16_t peak = 0, floor = 65535;
    if (!tracking) {
        // Without tracking, the limits come from the format and not from the frame: 4095 and 0 for
        // a depth of 12, or 65535 and 0 when the full range is used.
        if (maximum_target)
            *maximum_target = full_range ? 65535 : uint16_t(depth > 0 && depth < 16 ? (1u << depth) - 1 : 65535);
        if (minimum_target)
            *minimum_target = 0;
    }
    if (tracking) {
        for (size_t i = 0; i < count; ++i) {
            // Peak and floor are taken after the shift, so they are on the same scale as the
            // samples written out.
            const uint16_t v = uint16_t(source[i] >> shift);
            peak = v > peak ? v : peak;
            floor = v < floor ? v : floor;
            destination[i] = v;
        }
        if (maximum_target)
            *maximum_target = peak;
        if (minimum_target)
            *minimum_target = floor;
    } else if (shift == 0) {
        // Source and destination may be the same buffer; with no shift there is then nothing to
        // do.
        if (destination != source)
            for (size_t i = 0; i < count; ++i)
                destination[i] = source[i];
    } else {
        for (size_t i = 0; i < count; ++i)
            destination[i] = uint16_t(source[i] >> shift);
    }
}

void Cam_Processor::decode_jpeg_frame(const uint8_t* compressed, uint8_t* destination, unsigned long length)
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        throw std::runtime_error(tjGetErrorStr2(nullptr));
    // AVI and BMP output take their pixels in blue, green, red order; everything else, including a
    // missing capture state, gets RGB.
    const bool bgr = capture_state && (capture_state->output_format.load() == Ids::output_avi ||
                                       capture_state->output_format.load() == Ids::output_bmp);
    // The pitch of 0 means tightly packed rows, so the destination must hold width x height x 3
    // bytes; a 1920-pixel row takes 5760.
    const int rc = tjDecompress2(handle, compressed, length, destination, width, 0, height,
                                 bgr ? TJPF_BGR : TJPF_RGB, TJFLAG_FASTDCT);
    std::string error;
    if (rc != 0)
        error = tjGetErrorStr2(handle);
    // The handle is destroyed before a decoding error is thrown, so a bad frame does not leak it.
    // A failure to destroy it is only logged and does not reject the frame.
    if (tjDestroy(handle) != 0 && !jpeg_leak_logged.exchange(true))
        log_line("[CAMERA] Unable to deallocate the JPEG handler, memory may leak", Log_Level::info);
    if (rc != 0)
        throw std::runtime_error(error);
}

void Cam_Processor::stamp_exposure_start()
{
    if (!capture_state)
        return;
    // Wall-clock time since the system clock's epoch, so it moves if the system time is adjusted
    // and is no basis for measuring intervals.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    capture_state->exposure_start_time_us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

// ---- log lines --------------------------------------------------------------------------------
std::string Cam_Processor::control_change_text(int32_t control_id, int64_t value, const std::string& tag,
                                               bool exposure, bool linear)
{
    std::string text = tag + " Camera accepted ";
    if (exposure && linear) {
        const int32_t units = get_exposure_units_per_ms();
        // With 1000 units per millisecond, 500 gives 0 ms and is printed as microseconds, 250000
        // gives "250 milliseconds", and 75000000 goes through duration_text as "1m 15s". A unit
        // count of 0 or less takes the value as milliseconds, avoiding the division.
        const int64_t ms = units > 0 ? value / units : value;
        text += "Exposure change Value = ";
        if (ms < 1)
            text += std::to_string(value) + " microseconds";
        else if (ms <= 1000)
            text += std::to_string(ms) + " milliseconds";
        else
            text += duration_text(ms);
    } else {
        // Exposures on a non-linear scale also come here, since their value cannot be converted to
        // a time by dividing.
        text += "change: ControlID = " + std::to_string(control_id) + " Value = " + std::to_string(value);
    }
    return text;
}

void Cam_Processor::log_control_change(int32_t control_id, int64_t value, const std::string& tag, bool exposure,
                                       bool linear)
{
    log_line(control_change_text(control_id, value, tag, exposure, linear), Log_Level::info);
}

void Cam_Processor::log_control_range(int32_t control_id, int64_t maximum, int64_t minimum, int64_t default_value,
                                      const std::string& tag, bool exposure)
{
    // The brackets are added here, while control_change_text prints its tag as given. The limits
    // appear in the driver's own units, without conversion.
    std::string text = "[" + tag + "] Got range for ";
    if (exposure)
        text += "Exposure: Min = ";
    else
        text += "ControlID " + std::to_string(control_id) + " Min = ";
    text += std::to_string(minimum) + " Max = " + std::to_string(maximum) + " Default = " +
            std::to_string(default_value);
    log_line(text, Log_Level::info);
}

// ---- notices -----------------------------------------------------------------------------------
void Cam_Processor::notify_exposure_started() { Orv_SendEvent(event_handler, Ids::msg_exposure_started); }
void Cam_Processor::notify_exposure_cancelled() { Orv_SendEvent(event_handler, Ids::msg_exposure_cancelled); }
void Cam_Processor::notify_stream_paused() { Orv_SendEvent(event_handler, Ids::msg_stream_paused); }
void Cam_Processor::notify_exposure_mode(int32_t long_mode)
{
    Orv_SendEvent_int(event_handler, long_mode, Ids::msg_exposure_mode);
}
void Cam_Processor::notify_text(Ids::Message_Id id, const std::string& text)
{
    // The sender takes the text before the id, the reverse of this method's own parameters.
    Orv_SendEvent_text(event_handler, text, id);
}
void Cam_Processor::notify_value(Ids::Message_Id id, int32_t value) { Orv_SendEvent_int(event_handler, value, id); }

} // namespace Orvantel
