// The camera operations of the INDI camera: open and close, formats, sensor information,
// frame size, binning, region of interest, exposure, colour filter and cancelling.
#include "app/log.h"
#include "devices/device_events.h"
#include "devices/indi/indi_camera.h"
#include "devices/indi/indi_helper.h"
#include "devices/indi/indi_names.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace Orvantel_INDI {

namespace N = Names;

namespace {
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

std::optional<Number_Vector> Indi_Camera::wait_number(const char* name, int tries, const std::string& what)
{
    for (int i = 0;; ++i) {
        if (auto v = cache.number(name))
            return v;
        if (i >= tries)
            raise_camera_error("timeout waiting for INumberVectorProperty: " + what);
        // A server that went cannot send it: no point in waiting out the tries.
        if (!is_server_connected())
            raise_camera_error("server disconnected while waiting for INumberVectorProperty: " + what);
        sleep_ms(100);
    }
}

std::optional<Switch_Vector> Indi_Camera::wait_switch(const char* name, int tries, const std::string& what)
{
    for (int i = 0;; ++i) {
        if (auto v = cache.switches(name))
            return v;
        if (i >= tries)
            raise_camera_error("timeout waiting for ISwitchVectorProperty: " + what);
        // A server that went cannot send it: no point in waiting out the tries.
        if (!is_server_connected())
            raise_camera_error("server disconnected while waiting for ISwitchVectorProperty: " + what);
        sleep_ms(100);
    }
}

void Indi_Camera::open_camera(int index)
{
    log("Opening camera number: " + std::to_string(index), Log_Level::info);
    try {
        close_camera();
        if (camera_open.load()) {
            log("Camera " + std::to_string(index) + " is already open", Log_Level::info);
            return;
        }
        clear_cache();
        std::string name;
        {
            std::lock_guard hold(names_lock);
            name = camera_names.at(size_t(index));
        }
        watch_device(name);
        connect_device(name);
        camera_name = name;

        log("Getting CCD information", Log_Level::info);
        auto info = wait_number(N::ccd_info, 201, "CCD Info");
        // The simulator (and some drivers) define CCD_INFO with zeros and fill it a moment
        // later, in steps: the size first, then the pixel size, then the bit depth (the first
        // two steps still say 0 bits). A camera another client is still connecting is at the
        // same point, however long its driver takes. Give the whole of it a while (ten seconds;
        // a server that goes ends it at once) before calling the camera broken; a driver that
        // never tells its bit depth is still opened.
        for (int i = 0; i < 100 && is_server_connected(); ++i) {
            const Number_Element* x = info->find(N::ccd_max_x);
            const Number_Element* y = info->find(N::ccd_max_y);
            const Number_Element* b = info->find(N::ccd_bits_per_pixel);
            if (x && y && x->value != 0 && y->value != 0 && (!b || b->value > 0))
                break;
            sleep_ms(100);
            info = cache.number(N::ccd_info);
            if (!info)
                info = wait_number(N::ccd_info, 201, "CCD Info");
        }
        const Number_Element* mx = info->find(N::ccd_max_x);
        const Number_Element* my = info->find(N::ccd_max_y);
        const Number_Element* bpp = info->find(N::ccd_bits_per_pixel);
        const Number_Element* px = info->find(N::ccd_pixel_size_x);
        const Number_Element* py = info->find(N::ccd_pixel_size_y);
        if (!mx || !my || !bpp || !px || !py)
            raise_camera_error("GRL-02 ( IUFindNumber result ) is null");
        const auto wide = whole_value(*info, *mx), high = whole_value(*info, *my);
        if (!wide || !high || *wide > 65535 || *high > 65535 || *wide < 0 || *high < 0)
            raise_camera_error("GRL-03 ( width or height ) out of range: " + number_text(mx->value) + " x " +
                               number_text(my->value));
        const uint16_t w = uint16_t(*wide), h = uint16_t(*high);
        if (w == 0 || h == 0)
            raise_camera_error("GRL-01 ( width or height ) is zero");
        log("Got CCD info", Log_Level::info);
        max_width = w;
        max_height = h;
        pixel_size_x = px->value;
        pixel_size_y = py->value;
        camera_open = true;
        log("Camera " + std::to_string(index) + " " + current() + " open", Log_Level::info);
    } catch (const std::exception& e) {
        raise_camera_error(std::string("Unable to connect to device: ") + e.what());
    }
}

void Indi_Camera::list_pixel_formats()
{
    try {
        pixel_formats.clear();
        pixel_format_count = 0;
        log("Getting pixel format list", Log_Level::info);
        auto formats = wait_switch(N::ccd_capture_format, 101, "Pixel format list");
        log("Got pixel format list", Log_Level::info);
        pixel_formats.resize(formats->elements.size());
        size_t filled = 0;
        for (const auto& e : formats->elements) {
            if (upper(e.label).find("RGB") != std::string::npos)
                continue;
            pixel_formats[filled].name = e.label;
            pixel_formats[filled].compression = "Non-Native";
            pixel_formats[filled].code = 0;
            ++filled;
        }
        pixel_format_count = uint16_t(filled);
    } catch (const std::exception& e) {
        raise_camera_error(std::string("Unable to discover pixel formats: ") + e.what());
    }
}

void Indi_Camera::select_pixel_format(const std::string& name)
{
    log("Setting pixel format to: " + name, Log_Level::info);
    auto formats = cache.switches(N::ccd_capture_format);
    if (!formats)
        raise_camera_error("SPF ( ISwitchVectorProperty ) is null ");
    {
        std::lock_guard hold(names_lock);
        pixel_format_name = name;
    }
    formats->reset();
    Switch_Element* chosen = nullptr;
    for (auto& e : formats->elements)
        if (e.label == name) {
            chosen = &e;
            break;
        }
    if (!chosen)
        raise_camera_error("Pixel format " + name + " not found");
    chosen->on = true;

    std::unique_lock hold(bit_depth_mutex);
    const uint64_t generation = bit_depth_generation;
    hold.unlock();
    send(*formats);
    log("Pixel format set to: " + name, Log_Level::info);
    hold.lock();
    if (bit_depth_ready.wait_for(hold, std::chrono::seconds(2), [&] { return bit_depth_generation != generation; })) {
        log("Got bitdepth value of " + std::to_string(bits_per_pixel), Log_Level::info);
    } else {
        log("Timeout waiting for CCD_INFO (bitdepth), manually testing...", Log_Level::info);
        auto info = cache.number(N::ccd_info);
        const Number_Element* b = info ? info->find(N::ccd_bits_per_pixel) : nullptr;
        if (!b) {
            hold.unlock();
            raise_camera_error("Unable to discover bit depth for the connected camera");
        }
        const auto bits = whole_value(*info, *b);
        if (!bits) {
            hold.unlock();
            raise_camera_error("Unable to discover bit depth for the connected camera");
        }
        bits_per_pixel = *bits;
        log("Got bitdepth value of " + std::to_string(bits_per_pixel) + " after manual test", Log_Level::info);
    }
    geometry_changed = true;
}

void Indi_Camera::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = bits_per_pixel_now() > 8;
    adc_depth = adc_bit_depth;
}

void Indi_Camera::set_binning_level(int level)
{
    log("Setting binn level to: " + std::to_string(level), Log_Level::info);
    auto v = cache.number(N::ccd_binning);
    if (!v)
        raise_camera_error("SBL-02 ( INumberVectorProperty ) is null");
    Number_Element* h = v->find(N::hor_bin);
    Number_Element* w = v->find(N::ver_bin);
    if (!h || !w)
        raise_camera_error("SBL-01 ( IUFindNumber ) is null");
    h->value = level;
    w->value = level;
    send(*v);
    log("Binning level set to: " + std::to_string(level), Log_Level::info);
}

void Indi_Camera::init_camera(bool&)
{
    device_lost = false;
    log("Getting supported binns", Log_Level::info);
    if (auto b = cache.number(N::ccd_binning)) {
        const Number_Element* h = b->find(N::hor_bin);
        if (!h || !b->find(N::ver_bin))
            raise_camera_error("GBL-01 ( IUFindNumber ) is null");
        bin_count = uint16_t(h->max);
        log("Got supported binns", Log_Level::info);
    } else {
        bin_count = 1;
        log("Not detected any binns: INumberVectorProperty is null", Log_Level::info);
    }
    // No size chosen yet: the whole (binned) sensor.
    uint16_t w = width, h = height;
    if (w == 0 || h == 0)
        get_binned_max_resolution(w, h);
    const int b = bin_level ? bin_level : 1;
    if (w != frame_width.load() || h != frame_height.load()) {
        frame_width = w;
        frame_height = h;
        geometry_changed = true;
    }
    frame_blocked = false;

    log("Setting frame size: " + std::to_string(w) + "x" + std::to_string(h) + " Binn: " + std::to_string(b),
        Log_Level::info);
    wait_number(N::ccd_frame, 101, "setting frame size");
    set_binning_level(b);
    auto frame = cache.number(N::ccd_frame);
    Number_Element* fw = frame ? frame->find(N::frame_width) : nullptr;
    Number_Element* fh = frame ? frame->find(N::frame_height) : nullptr;
    if (!fw || !fh)
        raise_camera_error("SFS-01 ( IUFindNumber ) is null");
    fw->value = double(w) * b;
    fh->value = double(h) * b;
    send(*frame);
    log("Frame size is set", Log_Level::info);
    log("Setting camera parameters: " + std::to_string(w) + "x" + std::to_string(h) + " Binn " + std::to_string(b),
        Log_Level::info);
}

void Indi_Camera::set_roi(const Orvantel::Roi_Position& position)
{
    auto frame = wait_number(N::ccd_frame, 101, "setting ROI Position");
    Number_Element* x = frame->find(N::frame_x);
    Number_Element* y = frame->find(N::frame_y);
    if (!x || !y)
        raise_camera_error("SFS-01 ( IUFindNumber ) is null");
    // The sensor reads out from even positions (the Bayer pattern stays aligned).
    x->value = position.x % 2 ? position.x + 1 : position.x;
    y->value = position.y % 2 ? position.y + 1 : position.y;
    send(*frame);
    log("ROI Position set", Log_Level::info);
}

bool Indi_Camera::get_roi_position(int32_t& x, int32_t& y)
{
    auto frame = cache.number(N::ccd_frame);
    const Number_Element* ex = frame ? frame->find(N::frame_x) : nullptr;
    const Number_Element* ey = frame ? frame->find(N::frame_y) : nullptr;
    if (!ex || !ey)
        return false;
    const auto wx = whole_value(*frame, *ex), wy = whole_value(*frame, *ey);
    if (!wx || !wy)
        return false;
    x = *wx;
    y = *wy;
    return true;
}

void Indi_Camera::set_exposure(int64_t microseconds)
{
    log("Setting exposure with value: " + std::to_string(microseconds), Log_Level::info);
    const double seconds = double(microseconds) / 1000000.0;
    if (!cache.has_number(N::ccd_exposure))
        raise_camera_error("SCC-A02: Unable to set exposure");
    exposure_seconds = seconds;
    frame_blocked = false;
    start_next_exposure();
    log("successfully set the camera exposure", Log_Level::info);
}

bool Indi_Camera::get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step)
{
    auto v = cache.number(N::ccd_exposure);
    if (!v || v->elements.empty())
        return false;
    const Number_Element& e = v->elements[0];
    // Microseconds; a range that is no number, or beyond what the engine counts, is none.
    const auto micro = [&](double seconds) -> std::optional<int64_t> {
        const double us = seconds * 1000000.0;
        if (!std::isfinite(us) || us < 0 || us > 9.0e15) {
            log("Refused the exposure range value " + number_text(seconds) + " of " + v->name, Log_Level::error);
            return std::nullopt;
        }
        return int64_t(us);
    };
    const auto low = micro(e.min), high = micro(e.max), by = micro(e.step);
    if (!low || !high || !by || *by > INT32_MAX)
        return false;
    minimum = *low;
    maximum = *high;
    step = int32_t(*by);
    default_value = 36000;
    return true;
}

void Indi_Camera::get_pixel_size(double& x_um, double& y_um)
{
    log("Getting pixel size", Log_Level::info);
    auto info = wait_number(N::ccd_info, 101, "get pixel size");
    const Number_Element* x = info->find(N::ccd_pixel_size_x);
    const Number_Element* y = info->find(N::ccd_pixel_size_y);
    if (x && y) {
        x_um = x->value;
        y_um = y->value;
        log("Got pixel size, x and y", Log_Level::info);
    } else {
        x_um = y_um = -1.0;
        log("GPS-01 ( IUFindNumber ) is null", Log_Level::info);
    }
}

bool Indi_Camera::is_colour_stream() { return device_ready.load() && cache.has_text(N::ccd_cfa); }

bool Indi_Camera::needs_debayer()
{
    log("Getting bayer information", Log_Level::info);
    if (!device_ready.load())
        return false;
    if (cache.has_text(N::ccd_cfa))
        return true;
    log("Bayer is null, assuming greyscale camera", Log_Level::info);
    return false;
}

int32_t Indi_Camera::get_bayer_pattern()
{
    log("Getting bayer pattern", Log_Level::info);
    if (!device_ready.load())
        return 0;
    auto cfa = cache.text(N::ccd_cfa);
    if (!cfa) {
        log("Bayer pattern error ( ITextVectorProperty  ) is null", Log_Level::error);
        return 0;
    }
    const Text_Element* type = cfa->find(N::cfa_type);
    if (!type) {
        log("Bayer pattern error ( IUFindText  ) is null", Log_Level::error);
        return 0;
    }
    log("Got bayer pattern: " + type->text, Log_Level::info);
    if (type->text == "RGGB")
        return 0;
    if (type->text == "BGGR")
        return 1;
    if (type->text == "GRBG")
        return 3;
    return 2;
}

void Indi_Camera::start_streaming() { request_blobs(); }

void Indi_Camera::set_stream_mode(int32_t)
{
    log("Attempting to change the stream mode", Log_Level::info);
    raise_camera_error("streaming vector object is null");
}

int64_t Indi_Camera::cancel_exposure(int32_t block)
{
    log("Attempting to cancel exposure", Log_Level::info);
    // A read waiting for an image stops at once, whether or not the server can abort.
    if (block != 0)
        frame_blocked = true;
    auto abort = cache.switches(N::ccd_abort_exposure);
    if (!abort || abort->permission == IP_RO || abort->elements.empty()) {
        log("Unable to cancel exposure", Log_Level::info);
        return 0;
    }
    log("Starting exposure cancel routine", Log_Level::info);
    frame_blocked = block != 0;
    exposure_aborted = false;   // an abort reported earlier says nothing about this one
    abort->elements[0].on = true;
    send(*abort);
    for (int i = 0; i <= 20; ++i) {
        if (exposure_aborted.exchange(false))
            return 1;
        if (i < 20)
            sleep_ms(100);
    }
    sleep_ms(100);
    log("Exposure abort failed, timeout", Log_Level::info);
    return 0;
}

void Indi_Camera::close_camera()
{
    if (!disconnect_on_close.load()) {
        log("Camera is not going to be disconnected", Log_Level::info);
        return;
    }
    log("Disconnecting camera", Log_Level::info);
    if (!camera_open.load())
        return;
    disconnect_device(current());
    queue_event(Orvantel_Device::Event_Ids::camera_disconnected);
    camera_open = false;
}

void Indi_Camera::cleanup()
{
    log("Camera clean up routine", Log_Level::info);
    disconnect_on_close = true;
    close_camera();
}

} // namespace Orvantel_INDI
