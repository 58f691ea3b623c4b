#include "sdk/playerone/poa_camera_sdk.h"
#include "sdk/playerone/poa_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using Orv_Sim::Camera;
using Status = Orv_Sim::Camera::Status;

namespace {

// What the library keeps per camera beside the simulated sensor.
struct Camera_State {
    int format = poa_raw8;
    int bin = 1;
    uint32_t width = 0, height = 0;
    int x = 0, y = 0;
    int last_wait_ms = 0;
};

std::mutex states_lock;
std::map<const Camera*, Camera_State> states;

int code_of(Status s)
{
    switch (s) {
    case Status::ok: return poa_ok;
    case Status::removed: return poa_device_not_found;
    case Status::closed: return poa_not_opened;
    case Status::video_running:
    case Status::exposure_running: return poa_exposing;
    case Status::not_streaming:
    case Status::no_image: return poa_exposure_failed;
    case Status::timeout: return poa_timeout;
    case Status::buffer_too_small: return poa_size_less;
    case Status::no_control: return poa_invalid_config;
    case Status::read_only: return poa_config_not_writable;
    }
    return poa_operation_failed;
}

int value_type_of(int config)
{
    switch (config) {
    case poa_temperature: return poa_value_float;
    case poa_cooler_on:
    case poa_heater_on: return poa_value_bool;
    default: return poa_value_int;
    }
}

// A simulated value in the union member of its configuration's type.
Poa_Config_Value to_union(int config, int64_t v)
{
    Poa_Config_Value out{};
    switch (value_type_of(config)) {
    case poa_value_float: out.float_value = double(v) / 10.0; break;
    case poa_value_bool: out.bool_value = v != 0 ? 1 : 0; break;
    default: out.int_value = long(v);
    }
    return out;
}

int64_t from_union(int config, const Poa_Config_Value& v)
{
    switch (value_type_of(config)) {
    case poa_value_float: return int64_t(std::llround(v.float_value * 10.0));
    case poa_value_bool: return v.bool_value != 0 ? 1 : 0;
    default: return int64_t(v.int_value);
    }
}

void copy_text(char* dest, size_t size, const std::string& text)
{
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

std::shared_ptr<Camera> enter(int camera_id, const char* call, int& result)
{
    auto cam = Poa_Sim::camera(camera_id);
    if (!cam) {
        result = poa_invalid_id;
        return nullptr;
    }
    if (const auto injected = cam->faults().enter(call)) {
        result = *injected;
        return nullptr;
    }
    return cam;
}

#define POA_ENTER(call)                       \
    int early = poa_ok;                       \
    auto cam = enter(camera_id, call, early); \
    if (!cam)                                 \
        return early;

// Sends the state's geometry to the sensor; with states_lock held.
void apply_format(Camera* cam, const Camera_State& st)
{
    const Orv_Sim::Sensor_Model& m = cam->model();
    cam->set_format(Orv_Sim::maker_format(m, st.width, st.height, st.format == poa_raw16, st.format == poa_rgb24),
                    st.bin);
    cam->set_start(st.x, st.y);
}

} // namespace

namespace Poa_Sim {

Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, Model_Options o)
{
    Orv_Sim::Sensor_Model m =
        Orv_Sim::basic_model(name, width, height, o.colour, Orv_Sim::Mosaic::rggb, o.bit_depth, o.cooled);
    using C = Orv_Sim::Control_Spec;
    auto add = [&](int id, const char* n, int64_t lo, int64_t hi, int64_t def, bool writable = true,
                   bool automatic = false) { m.controls.push_back(C{id, n, n, lo, hi, def, writable, automatic}); };
    add(poa_exposure, "Exposure", 10, 2000000000, 10000, true, true);
    add(poa_gain, "Gain", 0, 600, 100, true, true);
    add(poa_temperature, "Temperature", -500, 1000, 215, false);
    if (o.colour) {
        add(poa_wb_red, "WB_R", -1200, 1200, 0, true, true);
        add(poa_wb_green, "WB_G", -1200, 1200, 0, true, true);
        add(poa_wb_blue, "WB_B", -1200, 1200, 0, true, true);
    }
    add(poa_offset, "Offset", 0, 255, 12);
    if (o.cooled) {
        add(poa_cooler_power, "CoolerPower", 0, 100, 0, false);
        add(poa_target_temperature, "TargetTemp", -50, 50, 0);
        add(poa_cooler_on, "CoolerOn", 0, 1, 0);
        add(poa_heater_on, "HeaterOn", 0, 1, 0);
        add(poa_heater_power, "HeaterPower", 0, 100, 20);
        add(poa_fan_power, "FanPower", 0, 100, 70);
    }
    add(poa_frame_limit, "FrameLimit", 0, 2000, 0);
    add(poa_usb_bandwidth, "USBBandWidthLimit", 35, 100, 100);
    m.readout_us = int64_t(double(width) * height * (o.bit_depth > 8 ? 2 : 1) / 380e6 * 1e6);
    return m;
}

Orv_Sim::Sensor_Model stock_model(int index)
{
    Orv_Sim::Sensor_Model m = Orv_Sim::stock_in_turn(
        index, {[] {
                    auto model = make_model("Mars-C II", 1944, 1096, {.colour = true});
                    model.pixel_um = 2.9;
                    return model;
                },
                [] {
                    auto model = make_model("Poseidon-M Pro", 6252, 4176, {.colour = false, .cooled = true, .bit_depth = 16});
                    model.pixel_um = 3.76;
                    return model;
                },
                [] {
                    auto model = make_model("Apollo-C", 1280, 1024, {.colour = true, .bit_depth = 8});
                    model.bins = {1, 2};
                    model.pixel_um = 5.3;
                    return model;
                }});
    m.serial = "POA" + std::to_string(7000 + index);
    return m;
}

std::shared_ptr<Camera> camera(int camera_id)
{
    return Orv_Sim::Registry::instance().camera(kind, camera_id);
}

Orv_Sim::Fault_Script& library_faults()
{
    return Orv_Sim::Registry::instance().library_faults(kind);
}

int last_wait_ms(int camera_id)
{
    auto cam = camera(camera_id);
    if (!cam)
        return 0;
    std::lock_guard g(states_lock);
    return states[cam.get()].last_wait_ms;
}

void use_models(std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}

void use_environment()
{
    Orv_Sim::Registry::instance().use_environment(kind);
}

} // namespace Poa_Sim

extern "C" {

int POAGetCameraCount(void)
{
    if (const auto injected = Poa_Sim::library_faults().enter("POAGetCameraCount"))
        return *injected;
    return int(Orv_Sim::Registry::instance().cameras(Poa_Sim::kind, Poa_Sim::stock_model).size());
}

int POAGetCameraProperties(int index, Poa_Camera_Properties* p)
{
    if (const auto injected = Poa_Sim::library_faults().enter("POAGetCameraProperties"))
        return *injected;
    auto cam = Poa_Sim::camera(index);
    if (!cam)
        return poa_invalid_index;
    if (!p)
        return poa_pointer_null;
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::memset(p, 0, sizeof *p);
    copy_text(p->model_name, sizeof p->model_name, m.name);
    copy_text(p->serial, sizeof p->serial, m.serial);
    p->camera_id = index;
    p->max_width = int(m.max_width);
    p->max_height = int(m.max_height);
    p->bit_depth = m.adc_bits;
    p->is_colour = m.colour ? 1 : 0;
    switch (m.mosaic) {
    case Orv_Sim::Mosaic::rggb: p->bayer_pattern = poa_bayer_rg; break;
    case Orv_Sim::Mosaic::bggr: p->bayer_pattern = poa_bayer_bg; break;
    case Orv_Sim::Mosaic::gbrg: p->bayer_pattern = poa_bayer_gb; break;
    case Orv_Sim::Mosaic::grbg: p->bayer_pattern = poa_bayer_gr; break;
    default: p->bayer_pattern = poa_bayer_mono;
    }
    p->pixel_size_um = m.pixel_um;
    for (size_t i = 0; i < m.bins.size() && i < 8; ++i)
        p->bins[i] = m.bins[i];
    return poa_ok;
}

int POAOpenCamera(int camera_id)
{
    POA_ENTER("POAOpenCamera");
    return code_of(cam->open());
}

int POAInitCamera(int camera_id)
{
    POA_ENTER("POAInitCamera");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::lock_guard g(states_lock);
    Camera_State& st = states[cam.get()];
    st = Camera_State{};
    st.width = m.max_width;
    st.height = m.max_height;
    apply_format(cam.get(), st);
    int64_t value = 0;
    bool automatic = false;
    if (cam->get_control(poa_exposure, value, automatic) == Status::ok)
        cam->set_exposure_us(value);
    return poa_ok;
}

int POACloseCamera(int camera_id)
{
    POA_ENTER("POACloseCamera");
    cam->close();
    return poa_ok;
}

int POAGetConfigsCount(int camera_id, int* count)
{
    POA_ENTER("POAGetConfigsCount");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (!count)
        return poa_pointer_null;
    *count = int(cam->model().controls.size());
    return poa_ok;
}

int POAGetConfigAttributes(int camera_id, int index, Poa_Config_Attributes* a)
{
    POA_ENTER("POAGetConfigAttributes");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const auto& controls = cam->model().controls;
    if (index < 0 || size_t(index) >= controls.size())
        return poa_invalid_index;
    if (!a)
        return poa_pointer_null;
    const Orv_Sim::Control_Spec& c = controls[size_t(index)];
    std::memset(a, 0, sizeof *a);
    a->auto_capable = c.auto_capable ? 1 : 0;
    a->writable = c.writable ? 1 : 0;
    a->readable = 1;
    a->config = c.id;
    a->value_type = value_type_of(c.id);
    a->maximum = to_union(c.id, c.maximum);
    a->minimum = to_union(c.id, c.minimum);
    a->default_value = to_union(c.id, c.default_value);
    copy_text(a->name, sizeof a->name, c.name);
    copy_text(a->description, sizeof a->description, c.description);
    return poa_ok;
}

int POASetConfig(int camera_id, int config, Poa_Config_Value value, int automatic)
{
    POA_ENTER("POASetConfig");
    const int64_t v = from_union(config, value);
    if (const Status s = cam->set_control(config, v, automatic != 0); s != Status::ok)
        return code_of(s);
    if (config == poa_exposure) {
        int64_t now = 0;
        bool a = false;
        cam->get_control(poa_exposure, now, a);
        cam->set_exposure_us(now);
    }
    return poa_ok;
}

int POAGetConfig(int camera_id, int config, Poa_Config_Value* value, int* automatic)
{
    POA_ENTER("POAGetConfig");
    int64_t v = 0;
    bool a = false;
    if (const Status s = cam->get_control(config, v, a); s != Status::ok)
        return code_of(s);
    if (value)
        *value = to_union(config, v);
    if (automatic)
        *automatic = a ? 1 : 0;
    return poa_ok;
}

int POASetImageBin(int camera_id, int bin)
{
    POA_ENTER("POASetImageBin");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (std::find(m.bins.begin(), m.bins.end(), bin) == m.bins.end())
        return poa_invalid_argument;
    std::lock_guard g(states_lock);
    Camera_State& st = states[cam.get()];
    st.bin = bin;
    st.width = (m.max_width / uint32_t(bin)) & ~3u;
    st.height = (m.max_height / uint32_t(bin)) & ~1u;
    st.x = st.y = 0;
    apply_format(cam.get(), st);
    return poa_ok;
}

int POASetImageSize(int camera_id, int width, int height)
{
    POA_ENTER("POASetImageSize");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::lock_guard g(states_lock);
    Camera_State& st = states[cam.get()];
    if (width <= 0 || height <= 0 || width % 4 != 0 || height % 2 != 0 ||
        int64_t(width) * st.bin > int64_t(m.max_width) || int64_t(height) * st.bin > int64_t(m.max_height))
        return poa_invalid_argument;
    st.width = uint32_t(width);
    st.height = uint32_t(height);
    // The start moves in when the new size would reach past the sensor.
    st.x = std::min<int>(st.x, int(m.max_width / uint32_t(st.bin) - st.width));
    st.y = std::min<int>(st.y, int(m.max_height / uint32_t(st.bin) - st.height));
    apply_format(cam.get(), st);
    return poa_ok;
}

int POASetImageStartPos(int camera_id, int x, int y)
{
    POA_ENTER("POASetImageStartPos");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::lock_guard g(states_lock);
    Camera_State& st = states[cam.get()];
    if (x < 0 || y < 0 || (int64_t(x) + st.width) * st.bin > int64_t(m.max_width) ||
        (int64_t(y) + st.height) * st.bin > int64_t(m.max_height))
        return poa_out_of_limit;
    st.x = x;
    st.y = y;
    cam->set_start(x, y);
    return poa_ok;
}

int POAGetImageStartPos(int camera_id, int* x, int* y)
{
    POA_ENTER("POAGetImageStartPos");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    int sx = 0, sy = 0;
    cam->get_start(sx, sy);
    if (x)
        *x = sx;
    if (y)
        *y = sy;
    return poa_ok;
}

int POASetImageFormat(int camera_id, int format)
{
    POA_ENTER("POASetImageFormat");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (format < poa_raw8 || format > poa_mono8 || (format == poa_rgb24 && !m.colour) ||
        (format == poa_raw16 && m.adc_bits <= 8) || (format == poa_mono8 && !m.colour))
        return poa_invalid_argument;
    std::lock_guard g(states_lock);
    Camera_State& st = states[cam.get()];
    st.format = format;
    apply_format(cam.get(), st);
    return poa_ok;
}

int POAStartExposure(int camera_id, int single_frame)
{
    POA_ENTER("POAStartExposure");
    return code_of(single_frame ? cam->start_exposure() : cam->start_video());
}

int POAStopExposure(int camera_id)
{
    POA_ENTER("POAStopExposure");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    cam->stop_video();
    cam->stop_exposure();
    return poa_ok;
}

int POAGetImageData(int camera_id, unsigned char* buffer, long size, int timeout_ms)
{
    POA_ENTER("POAGetImageData");
    {
        std::lock_guard g(states_lock);
        states[cam.get()].last_wait_ms = timeout_ms;
    }
    if (!buffer)
        return poa_pointer_null;
    if (size < 0)
        return poa_size_less;
    // The time-out is simulated time, like the exposure it waits for.
    const double scaled = double(timeout_ms) * Orv_Sim::time_scale();
    const int wait = timeout_ms < 0 ? -1 : int(std::min(std::ceil(scaled), 2.0e9));
    if (cam->video_running())
        return code_of(cam->read_video(buffer, size_t(size), wait));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait < 0 ? 0 : wait);
    for (;;) {
        const Camera::Exposure_State s = cam->exposure_state();
        if (s == Camera::Exposure_State::success)
            return code_of(cam->read_exposure(buffer, size_t(size)));
        if (s != Camera::Exposure_State::working)
            return poa_exposure_failed;
        if (wait >= 0 && std::chrono::steady_clock::now() >= deadline)
            return poa_timeout;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

const char* POAGetErrorString(int code)
{
    switch (code) {
    case poa_ok: return "No error";
    case poa_invalid_index: return "Invalid index";
    case poa_invalid_id: return "Invalid camera ID";
    case poa_invalid_config: return "Invalid configuration";
    case poa_invalid_argument: return "Invalid argument";
    case poa_not_opened: return "Camera not opened";
    case poa_device_not_found: return "Camera not found, it may have been removed";
    case poa_out_of_limit: return "Value out of limit";
    case poa_exposure_failed: return "Exposure failed";
    case poa_timeout: return "Timeout";
    case poa_size_less: return "Buffer size is less than the image";
    case poa_exposing: return "Camera is exposing";
    case poa_pointer_null: return "Pointer is null";
    case poa_config_not_writable: return "Configuration cannot be written";
    case poa_config_not_readable: return "Configuration cannot be read";
    case poa_access_denied: return "Access denied";
    case poa_operation_failed: return "Operation failed";
    default: return "Unknown error";
    }
}

const char* POAGetSDKVersion(void)
{
    return "simulated";
}

} // extern "C"
