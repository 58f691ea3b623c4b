/*
 * Finds, opens, describes and closes one camera through the brand's wrapper, and supplies the
 * logging and throwing helpers. A scan stores the camera count that the index check in open_camera
 * uses; opening then stores the sensor size, colour type and bit depth, from which the format list
 * and binning count are worked out. Those stored values and the is_open and reads_blocked flags
 * are shared with the streaming code, so a camera is scanned for, opened and listed before a
 * stream is set up. Closing waits on the same mutex that a frame read holds.
 */
#include "drivers/touptek_processor.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "drivers/detail/touptek_internal.h"
#include "drivers/driver_helpers.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace Orvantel {

using namespace touptek_detail;

Touptek_Processor::Touptek_Processor(int brand_number) : wrapper(TOUP::make_wrapper(brand_number))
{
    // With no wrapper the driver still constructs: the log prefix stays empty and a scan returns
    // 0.
    if (wrapper)
        log_prefix = wrapper->get_log_prefix();
    else
        log_line("[TOUPTEK] Camera type: " + std::to_string(brand_number) + " is null", Log_Level::info);
}

Touptek_Processor::~Touptek_Processor()
{
    // The library must not call back into a driver that is gone: stop its pull mode (the
    // camera itself is left as it is).
    if (wrapper && is_open.load())
        wrapper->Stop();
    // Goes before the buffers, because the wrapper's pulls write into them.
    wrapper.reset();
    free_frame_buffers();
}

// ---- failures and log lines ------------------------------------------------------------------------

std::string Touptek_Processor::result_text(int32_t result)
{
    // A null text means the code is not one of the library's own, so the system's message for the
    // number is used.
    if (const char* text = toup_result_text(result))
        return text;
    return std::system_category().message(result);
}

void Touptek_Processor::say(const std::string& text, Log_Level level)
{
    log_line(log_prefix + text, level);
}

void Touptek_Processor::say_value(const std::string& text, int value, Log_Level level)
{
    log_line_value(log_prefix + text, value, level);
}

void Touptek_Processor::throw_driver_error(const std::string& text)
{
    say(text, Log_Level::error);
    throw std::runtime_error(text);
}

void Touptek_Processor::throw_sdk_error(const std::string& text, int32_t result)
{
    throw_driver_error(text + " (" + result_text(result) + ")");
}

void Touptek_Processor::throw_control_error(const std::string& text, int32_t code, int32_t result)
{
    throw_driver_error(text + " (" + result_text(result) + ")" + " control id is " + std::to_string(code));
}

// ---- discovery and opening -------------------------------------------------------------------------

int Touptek_Processor::scan_cameras()
{
    if (!wrapper)
        return 0;
    const int found = wrapper->enumerate_devices();
    // A negative result is stored as 0 but returned unchanged, so the caller can still tell a
    // failed scan from an empty one.
    camera_count = uint16_t(found < 0 ? 0 : found);
    return found;
}

std::string Touptek_Processor::get_camera_entry(int index)
{
    if (!wrapper)
        return {};
    return wrapper->get_device_name(index);
}

std::string Touptek_Processor::get_sdk_version()
{
    return wrapper ? wrapper->get_sdk_version_text() : std::string();
}

// Judges the index by the count of the last scan, which stays 0 until a scan has run and for a
// driver without a wrapper.
void Touptek_Processor::check_camera_index(int index)
{
    const std::string brand = wrapper ? wrapper->get_brand_name() : "TOUPTEK";
    check_listed_index(index, camera_count, brand, [this](const std::string& text) { throw_driver_error(text); });
}

void Touptek_Processor::open_camera(int index)
{
    check_camera_index(index);
    say("Opening Camera", Log_Level::info);
    // A second open leaves the camera and its stored state untouched, whichever index was asked
    // for.
    if (is_open.load()) {
        say_value("Camera already open: ", index, Log_Level::info);
        return;
    }
    if (wrapper->enumerate_devices() == 0)
        throw_driver_error("No cameras found");
    if (!wrapper->open_device(index))
        throw std::runtime_error("Camera handle is null");
    camera_name = wrapper->get_device_name(index);
    say("Camera " + camera_name + " is open", Log_Level::info);

    int w = 0, h = 0;
    if (const int32_t r = wrapper->get_Resolution(0, &w, &h); r < 0)
        throw_sdk_error("Get resolution failed", r);
    say("got max resolution: " + std::to_string(w) + "x" + std::to_string(h), Log_Level::info);

    if (wrapper->has_model_flag(flag_mono)) {
        is_greyscale = true;
        say("Camera is greyscale", Log_Level::info);
    } else {
        is_greyscale = false;
        say("Camera is colour", Log_Level::info);
    }

    // An even depth from 8 to 16 bits; the shift brings a deeper sample to the top of its 16-bit
    // word (8-bit samples are bytes and stay as they are).
    const int depth = wrapper->get_MaxBitDepth();
    if (depth < 8 || depth > 16 || depth % 2 != 0)
        throw_driver_error("Unable to determine the ADC bit depth");
    // A 12-bit camera gets a shift of 4, so its top sample 4095 becomes 65520; a 16-bit one gets
    // 0. copy_16bit_frame applies the shift only when full-range mapping is on.
    const uint16_t mask = depth == 8 ? 0 : uint16_t(16 - depth);
    max_bit_depth = depth;
    shift_mask = mask;
    say("ADC bit-depth: " + std::to_string(depth) + " Shift mask: " + std::to_string(mask), Log_Level::info);

    max_width = uint16_t(w);
    max_height = uint16_t(h);
    // Needs the maximum size stored just above, since it compares the requested size with it.
    update_bin_count();
    // Set once every value above is stored; the destructor, close_camera and a repeated open all
    // go by this flag.
    is_open = true;
    say("Camera successfully opened and initialised: " + camera_name, Log_Level::info);
}

// Needs an open camera: the colour type comes from open_camera and the depth from the wrapper. The
// codes listed here are the ones init_camera switches on to set up the stream.
void Touptek_Processor::list_pixel_formats()
{
    pixel_formats.clear();
    const int depth = wrapper->get_MaxBitDepth();
    auto add = [this](const char* name, int32_t code) { pixel_formats.push_back({"Uncompressed", name, code}); };
    if (is_greyscale.load()) {
        add("MONO 8", Ids::toup_mono8);
        if (depth > 8)
            add("MONO 16", Ids::toup_mono16);
    } else if (depth < 9) {
        add("RAW 8", Ids::toup_raw8);
        add("RGB 24", Ids::toup_rgb24);
    } else {
        add("RAW 8", Ids::toup_raw8);
        add("RAW 16", Ids::toup_raw16);
        add("RGB 24", Ids::toup_rgb24);
        add("RGB 48", Ids::toup_rgb48);
    }
    // Taken before the padding below: an 8-bit mono camera reports 1 format in a table of 2.
    pixel_format_count = uint16_t(pixel_formats.size());
    // The table always holds two entries at least; the count says how many are filled.
    if (pixel_formats.size() < 2)
        pixel_formats.resize(2);
    say_value("discovered pixel formats, number of formats found ", pixel_format_count, Log_Level::info);
}

void Touptek_Processor::list_resolutions()
{
    build_resolution_list();
}

void Touptek_Processor::update_bin_count()
{
    // Binning levels 1 to 8 are offered at full resolution only.
    bin_count = (uint16_t(requested_width) == max_width && uint16_t(requested_height) == max_height) ? 8 : 1;
}

// ---- closing ---------------------------------------------------------------------------------------------

void Touptek_Processor::close_camera()
{
    say("Closing camera, waiting for lock", Log_Level::destroyed);
    // Raised before the lock is taken, so that new reads turn back in read_marked and the wait is
    // for a read already past that check. It stays raised until init_camera or a cancel clears it.
    reads_blocked = true;
    if (!wrapper)
        return;
    std::lock_guard lock(frame_mutex);
    // The camera is released only if end_camera_loop was last called with a nonzero argument;
    // otherwise it stays open.
    if (close_on_end.load() && is_open.load()) {
        // Pull mode ends before the device is closed and the buffer freed, so no callback is left
        // to work on either.
        wrapper->Stop();
        wrapper->close_device();
        free_frame_buffers();
        is_open = false;
        say("Camera Closed", Log_Level::destroyed);
    } else {
        say("Camera already closed or not is not going to be closed", Log_Level::destroyed);
    }
}

void Touptek_Processor::force_connection_reset()
{
    say("Starting connection reset", Log_Level::info);
    reads_blocked = true;
    // Wakes a read waiting for an image, which then returns without a new frame; the flag set
    // above turns back the next one. The camera itself is neither stopped nor closed here.
    announce(false);
}

void Touptek_Processor::cleanup()
{
    say("Class cleanup", Log_Level::warning);
}

} // namespace Orvantel
