#include "sdk/zwo/zwo_camera_sdk.h"
#include "sdk/zwo/zwo_sim.h"

#include <algorithm>
#include <cstring>

using Orv_Sim::Camera;
using Status = Orv_Sim::Camera::Status;

namespace Zwo_Sim {

Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, bool colour, bool usb3,
                                 int adc_bits, bool cooled)
{
    Orv_Sim::Sensor_Model m =
        Orv_Sim::basic_model(name, width, height, colour, Orv_Sim::Mosaic::rggb, adc_bits, cooled);
    m.usb3 = usb3;
    using C = Orv_Sim::Control_Spec;
    auto add = [&](int id, const char* n, const char* text, int64_t lo, int64_t hi, int64_t def, bool writable,
                   bool automatic) { m.controls.push_back(C{id, n, text, lo, hi, def, writable, automatic}); };
    add(asi_gain, "Gain", "Gain", 0, 570, 200, true, true);
    add(asi_exposure, "Exposure", "Exposure Time(us)", 32, 2000000000, 10000, true, true);
    add(asi_gamma, "Gamma", "Gamma", 1, 100, 50, true, false);
    if (colour) {
        add(asi_wb_red, "WB_R", "White balance: Red component", 1, 99, 52, true, true);
        add(asi_wb_blue, "WB_B", "White balance: Blue component", 1, 99, 95, true, true);
    }
    add(asi_offset, "Offset", "offset", 0, 80, 8, true, false);
    add(asi_bandwidth, "BandWidth", "The total data transfer rate percentage", 40, 100, 50, true, true);
    add(asi_temperature, "Temperature", "Sensor temperature(degrees Celsius)", -500, 1000, 215, false, false);
    add(asi_auto_max_gain, "AutoExpMaxGain", "Auto exposure maximum gain value", 0, 285, 285, true, false);
    add(asi_auto_max_exposure, "AutoExpMaxExpMS", "Auto exposure maximum exposure value(unit ms)", 1, 60000, 30000,
        true, false);
    add(asi_high_speed, "HighSpeedMode", "Is high speed mode:0:No;1:Yes", 0, 1, 0, true, false);
    if (cooled) {
        add(asi_cooler_power, "CoolPowerPerc", "Cooler power percent", 0, 100, 0, false, false);
        add(asi_target_temperature, "TargetTemp", "Target temperature(cool camera only)", -40, 30, 0, true, false);
        add(asi_cooler_on, "CoolerOn", "turn on/off cooler(cool camera only)", 0, 1, 0, true, false);
        add(asi_fan_on, "FanOn", "turn on/off fan(cool camera only)", 0, 1, 1, true, false);
        add(asi_dew_heater, "AntiDewHeater", "turn on/off anti dew heater", 0, 1, 0, true, false);
    }
    // Shortest frame period: about what the link carries at full frame.
    const double bytes_per_second = usb3 ? 380e6 : 40e6;
    m.readout_us = int64_t(double(width) * height * (adc_bits > 8 ? 2 : 1) / bytes_per_second * 1e6);
    return m;
}

Orv_Sim::Sensor_Model stock_model(int index)
{
    Orv_Sim::Sensor_Model m = Orv_Sim::stock_in_turn(
        index, {[] {
                    auto model = make_model("ZWO Sim Colour USB3", 1920, 1080, true, true, 12, false);
                    model.pixel_um = 2.9;
                    return model;
                },
                [] {
                    auto model = make_model("ZWO Sim Mono USB2", 1280, 960, false, false, 12, false);
                    model.bins = {1, 2};
                    model.pixel_um = 3.75;
                    return model;
                },
                [] {
                    auto model = make_model("ZWO Sim Cooled Colour", 4144, 2822, true, true, 14, true);
                    model.pixel_um = 4.63;
                    return model;
                }});
    m.serial = "SIMZWO" + std::to_string(index);
    if (index >= 3)
        m.name += " " + std::to_string(index + 1);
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

void use_models(std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}

void use_environment()
{
    Orv_Sim::Registry::instance().use_environment(kind);
}

} // namespace Zwo_Sim

namespace {

int code_of(Status s)
{
    switch (s) {
    case Status::ok: return asi_ok;
    case Status::removed: return asi_camera_removed;
    case Status::closed: return asi_camera_closed;
    case Status::video_running: return asi_video_mode_active;
    case Status::exposure_running: return asi_exposure_in_progress;
    case Status::not_streaming: return asi_invalid_sequence;
    case Status::no_image: return asi_invalid_sequence;
    case Status::timeout: return asi_timeout;
    case Status::buffer_too_small: return asi_buffer_too_small;
    case Status::no_control: return asi_invalid_control;
    case Status::read_only: return asi_invalid_control;
    }
    return asi_general_error;
}

int bayer_code(Orv_Sim::Mosaic m)
{
    switch (m) {
    case Orv_Sim::Mosaic::bggr: return asi_bayer_bg;
    case Orv_Sim::Mosaic::grbg: return asi_bayer_gr;
    case Orv_Sim::Mosaic::gbrg: return asi_bayer_gb;
    default: return asi_bayer_rg;
    }
}

void copy_text(char* dest, size_t size, const std::string& text)
{
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// The camera of an id, after any scripted fault of the call: `result` is set when the call
// must answer at once (no such camera, or a scripted code).
std::shared_ptr<Camera> enter(int camera_id, const char* call, int& result)
{
    auto cam = Zwo_Sim::camera(camera_id);
    if (!cam) {
        result = asi_invalid_id;
        return nullptr;
    }
    if (const auto injected = cam->faults().enter(call)) {
        result = *injected;
        return nullptr;
    }
    return cam;
}

#define ZWO_ENTER(call)                       \
    int early = asi_ok;                       \
    auto cam = enter(camera_id, call, early); \
    if (!cam)                                 \
        return early;

} // namespace

extern "C" {

int ASIGetNumOfConnectedCameras(void)
{
    if (const auto injected = Zwo_Sim::library_faults().enter("ASIGetNumOfConnectedCameras"))
        return *injected;
    return int(Orv_Sim::Registry::instance().cameras(Zwo_Sim::kind, Zwo_Sim::stock_model).size());
}

int ASIGetCameraProperty(Asi_Camera_Record* info, int index)
{
    auto cam = Zwo_Sim::camera(index);
    if (!cam)
        return asi_invalid_index;
    if (const auto injected = cam->faults().enter("ASIGetCameraProperty"))
        return *injected;
    if (!info)
        return asi_general_error;
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::memset(info, 0, sizeof *info);
    copy_text(info->name, sizeof info->name, m.name);
    info->camera_id = index;
    info->max_height = long(m.max_height);
    info->max_width = long(m.max_width);
    info->is_colour = m.colour ? 1 : 0;
    info->bayer = bayer_code(m.mosaic);
    for (size_t i = 0; i < m.bins.size() && i < 16; ++i)
        info->bins[i] = m.bins[i];
    info->pixel_um = m.pixel_um;
    info->is_usb3 = m.usb3 ? 1 : 0;
    info->adc_bits = m.adc_bits;
    return asi_ok;
}

int ASIOpenCamera(int camera_id)
{
    ZWO_ENTER("ASIOpenCamera");
    return code_of(cam->open());
}

int ASIInitCamera(int camera_id)
{
    ZWO_ENTER("ASIInitCamera");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    // Full frame, 8 bits, no binning; the exposure follows its control.
    const Orv_Sim::Sensor_Model& m = cam->model();
    Orv_Sim::Frame_Format f;
    f.width = m.max_width;
    f.height = m.max_height;
    cam->set_format(f, 1);
    cam->set_start(0, 0);
    int64_t value = 0;
    bool automatic = false;
    if (cam->get_control(asi_exposure, value, automatic) == Status::ok)
        cam->set_exposure_us(value);
    return asi_ok;
}

int ASICloseCamera(int camera_id)
{
    ZWO_ENTER("ASICloseCamera");
    cam->close();
    return asi_ok;
}

int ASIGetNumOfControls(int camera_id, int* count)
{
    ZWO_ENTER("ASIGetNumOfControls");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (!count)
        return asi_general_error;
    *count = int(cam->model().controls.size());
    return asi_ok;
}

int ASIGetControlCaps(int camera_id, int control_index, Asi_Control_Record* caps)
{
    ZWO_ENTER("ASIGetControlCaps");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const auto& controls = cam->model().controls;
    if (control_index < 0 || size_t(control_index) >= controls.size())
        return asi_invalid_index;
    if (!caps)
        return asi_general_error;
    const Orv_Sim::Control_Spec& c = controls[size_t(control_index)];
    std::memset(caps, 0, sizeof *caps);
    copy_text(caps->name, sizeof caps->name, c.name);
    copy_text(caps->description, sizeof caps->description, c.description);
    caps->maximum = long(c.maximum);
    caps->minimum = long(c.minimum);
    caps->default_value = long(c.default_value);
    caps->auto_capable = c.auto_capable ? 1 : 0;
    caps->writable = c.writable ? 1 : 0;
    caps->control = c.id;
    return asi_ok;
}

int ASIGetControlValue(int camera_id, int control, long* value, int* automatic)
{
    ZWO_ENTER("ASIGetControlValue");
    int64_t v = 0;
    bool a = false;
    if (const Status s = cam->get_control(control, v, a); s != Status::ok)
        return code_of(s);
    if (value)
        *value = long(v);
    if (automatic)
        *automatic = a ? 1 : 0;
    return asi_ok;
}

int ASISetControlValue(int camera_id, int control, long value, int automatic)
{
    ZWO_ENTER("ASISetControlValue");
    if (const Status s = cam->set_control(control, value, automatic != 0); s != Status::ok)
        return code_of(s);
    if (control == asi_exposure) {
        int64_t v = 0;
        bool a = false;
        cam->get_control(asi_exposure, v, a);
        cam->set_exposure_us(v);
    }
    return asi_ok;
}

int ASISetROIFormat(int camera_id, int width, int height, int bin, int image_type)
{
    ZWO_ENTER("ASISetROIFormat");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (image_type < asi_raw8 || image_type > asi_y8 || (image_type == asi_rgb24 && !m.colour))
        return asi_invalid_image_type;
    if (std::find(m.bins.begin(), m.bins.end(), bin) == m.bins.end())
        return asi_invalid_size;
    if (width <= 0 || height <= 0 || width % 8 != 0 || height % 2 != 0 || int64_t(width) * bin > int64_t(m.max_width) ||
        int64_t(height) * bin > int64_t(m.max_height))
        return asi_invalid_size;
    if (!m.usb3 && (int64_t(width) * height) % 1024 != 0)
        return asi_invalid_size;
    Orv_Sim::Frame_Format f;
    f.width = uint32_t(width);
    f.height = uint32_t(height);
    f.channels = image_type == asi_rgb24 ? 3 : 1;
    f.bytes_per_sample = image_type == asi_raw16 ? 2 : 1;
    f.adc_bits = image_type == asi_raw16 ? m.adc_bits : 8;
    f.sample_shift = image_type == asi_raw16 ? 16 - m.adc_bits : 0;
    cam->set_format(f, bin);
    // A new size starts centred on the sensor.
    const int x = ((int(m.max_width) / bin - width) / 2) & ~1;
    const int y = ((int(m.max_height) / bin - height) / 2) & ~1;
    cam->set_start(x, y);
    return asi_ok;
}

int ASISetStartPos(int camera_id, int x, int y)
{
    ZWO_ENTER("ASISetStartPos");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Frame_Format f = cam->format();
    const int64_t bin = cam->bin();
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (x < 0 || y < 0 || (int64_t(x) + f.width) * bin > int64_t(m.max_width) ||
        (int64_t(y) + f.height) * bin > int64_t(m.max_height))
        return asi_out_of_boundary;
    cam->set_start(x, y);
    return asi_ok;
}

int ASIGetStartPos(int camera_id, int* x, int* y)
{
    ZWO_ENTER("ASIGetStartPos");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    int sx = 0, sy = 0;
    cam->get_start(sx, sy);
    if (x)
        *x = sx;
    if (y)
        *y = sy;
    return asi_ok;
}

int ASIStartVideoCapture(int camera_id)
{
    ZWO_ENTER("ASIStartVideoCapture");
    return code_of(cam->start_video());
}

int ASIStopVideoCapture(int camera_id)
{
    ZWO_ENTER("ASIStopVideoCapture");
    return code_of(cam->stop_video());
}

int ASIGetVideoData(int camera_id, unsigned char* buffer, long size, int wait_ms)
{
    ZWO_ENTER("ASIGetVideoData");
    if (!buffer || size < 0)
        return asi_buffer_too_small;
    return code_of(cam->read_video(buffer, size_t(size), wait_ms));
}

int ASIStartExposure(int camera_id, int)
{
    ZWO_ENTER("ASIStartExposure");
    return code_of(cam->start_exposure());
}

int ASIStopExposure(int camera_id)
{
    ZWO_ENTER("ASIStopExposure");
    return code_of(cam->stop_exposure());
}

int ASIGetExpStatus(int camera_id, int* status)
{
    ZWO_ENTER("ASIGetExpStatus");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (!status)
        return asi_general_error;
    switch (cam->exposure_state()) {
    case Camera::Exposure_State::idle: *status = asi_exp_idle; break;
    case Camera::Exposure_State::working: *status = asi_exp_working; break;
    case Camera::Exposure_State::success: *status = asi_exp_success; break;
    case Camera::Exposure_State::failed: *status = asi_exp_failed; break;
    }
    return asi_ok;
}

int ASIGetDataAfterExp(int camera_id, unsigned char* buffer, long size)
{
    ZWO_ENTER("ASIGetDataAfterExp");
    if (!buffer || size < 0)
        return asi_buffer_too_small;
    return code_of(cam->read_exposure(buffer, size_t(size)));
}

const char* ASIGetSDKVersion(void)
{
    return "simulated";
}

} // extern "C"
