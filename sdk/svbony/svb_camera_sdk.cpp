/*
 * Answers the SVBONY C calls from simulated cameras. A call that takes a camera ID finds its
 * camera through enter, which first asks that camera's fault script for a result to return
 * instead; the calls that list cameras ask the library's own script. The work then goes to
 * Orv_Sim::Camera, and code_of turns its Status into the library's numbers. Camera mode, image
 * type and waiting soft triggers are kept here, in one map under states_lock. SVBOpenCamera resets
 * them, the two format calls share the image type, and SVBGetVideoData uses up the triggers.
 */
#include "sdk/svbony/svb_camera_sdk.h"
#include "sdk/svbony/svb_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using Orv_Sim::Camera;
using Status = Orv_Sim::Camera::Status;

namespace {

// A model offers the soft-trigger mode when it carries this marker control, which the
// library does not list among the camera's controls.
constexpr int trigger_marker = 1000;

// What the library keeps per camera beside the simulated sensor.
struct Camera_State {
    int mode = svb_mode_video;
    int image_type = svb_raw8;
    // Counted up by SVBSendSoftTrigger, down by a delivered frame, and set to 0 by a mode change
    // or an open.
    int triggers = 0;
};

// Guards states and the records in it. It is not recursive, so code holding it must not call
// pending_triggers.
std::mutex states_lock;
std::map<const Camera*, Camera_State> states;

// The caller must hold states_lock for as long as it uses the reference. A camera seen for the
// first time gets a default record here, so the lookup needs no failure case.
Camera_State& state_of(const Camera* cam)
{
    return states[cam];
}

// Some states share a number: a read without a stream and one without an image both give
// svb_invalid_sequence, a missing and a read-only control both svb_invalid_control.
int code_of(Status s)
{
    switch (s) {
    case Status::ok: return svb_success;
    case Status::removed: return svb_camera_removed;
    case Status::closed: return svb_camera_closed;
    case Status::video_running: return svb_video_mode_active;
    case Status::exposure_running: return svb_exposure_in_progress;
    case Status::not_streaming:
    case Status::no_image: return svb_invalid_sequence;
    case Status::timeout: return svb_timeout;
    case Status::buffer_too_small: return svb_buffer_too_small;
    case Status::no_control:
    case Status::read_only: return svb_invalid_control;
    }
    return svb_general_error;
}

// Cuts the text to fit and ends it with a zero: a field of 32 bytes holds at most 31 characters.
// size must be at least 1, or size - 1 wraps round to a huge number.
void copy_text(char* dest, size_t size, const std::string& text)
{
    const size_t n = std::min(size - 1, text.size());
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// The position in this list is the index SVBGetControlCaps takes and its length is the count of
// SVBGetNumOfControls, so both must use this same filter. The pointers lead into the camera's
// model and hold only while its control list stays unchanged.
std::vector<const Orv_Sim::Control_Spec*> listed_controls(const Camera& cam)
{
    std::vector<const Orv_Sim::Control_Spec*> out;
    for (const auto& c : cam.model().controls)
        if (c.id != trigger_marker)
            out.push_back(&c);
    return out;
}

// Returns the camera, or null with the number the call must return in result. It does not test
// whether the camera is open, since SVBOpenCamera comes this way too; calls that depend on it ask
// cam->usable() themselves.
std::shared_ptr<Camera> enter(int camera_id, const char* call, int& result)
{
    auto cam = Svb_Sim::camera(camera_id);
    if (!cam) {
        result = svb_invalid_id;
        return nullptr;
    }
    if (const auto injected = cam->faults().enter(call)) {
        result = *injected;
        return nullptr;
    }
    return cam;
}

// Needs a parameter named camera_id and declares early and cam in the calling function, so it can
// stand only once in a body. cam is a shared pointer and keeps the camera alive until the call
// returns.
#define SVB_ENTER(call)                       \
    int early = svb_success;                  \
    auto cam = enter(camera_id, call, early); \
    if (!cam)                                 \
        return early;

// The frame layout of an image type on a camera.
Orv_Sim::Frame_Format format_for(const Orv_Sim::Sensor_Model& m, int type, uint32_t w, uint32_t h)
{
    // Only the 16-bit types and svb_rgb24 make a difference here; svb_raw8 and svb_y8 give the
    // same layout.
    return Orv_Sim::maker_format(m, w, h, type == svb_raw16 || type == svb_y16, type == svb_rgb24);
}

} // namespace

namespace Svb_Sim {

Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, Model_Options o)
{
    Orv_Sim::Sensor_Model m =
        Orv_Sim::basic_model(name, width, height, o.colour, Orv_Sim::Mosaic::grbg, o.adc_bits, o.cooled);
    using C = Orv_Sim::Control_Spec;
    auto add = [&](int id, const char* n, int64_t lo, int64_t hi, int64_t def, bool writable = true,
                   bool automatic = false) { m.controls.push_back(C{id, n, n, lo, hi, def, writable, automatic}); };
    add(svb_gain, "Gain", 0, 720, 10, true, true);
    add(svb_exposure, "Exposure", 29, 2000000000, 10000, true, true);
    add(svb_gamma, "Gamma", 0, 1000, 100);
    if (o.colour) {
        add(svb_wb_red, "WB_R", 0, 255, 128, true, true);
        add(svb_wb_green, "WB_G", 0, 255, 128, true, true);
        add(svb_wb_blue, "WB_B", 0, 255, 128, true, true);
        add(svb_saturation, "Saturation", 0, 255, 128);
    }
    add(svb_frame_speed, "Frame speed", 0, 2, 1);
    add(svb_contrast, "Contrast", 0, 100, 50);
    add(svb_sharpness, "Sharpness", 0, 100, 0);
    add(svb_black_level, "Offset", 0, 255, 10);
    add(svb_current_temperature, "Temperature", -500, 1000, 215, false);
    if (o.cooled) {
        add(svb_cooler_enable, "Cooler", 0, 1, 0);
        add(svb_target_temperature, "Target temperature", -300, 300, 0);
        add(svb_cooler_power, "Cooler power", 0, 100, 0, false);
    }
    add(svb_bad_pixel_correction, "Bad pixel correction", 0, 1, 1);
    add(svb_bad_pixel_threshold, "Bad pixel threshold", 0, 100, 60);
    // Only the presence of this control counts: SVBGetCameraProperty and SVBSetCameraMode look for
    // its id and do not read its value.
    if (o.trigger)
        add(trigger_marker, "Soft trigger", 0, 1, 0);
    // Microseconds, growing with the pixel count and doubled above 8 bits: 1920 x 1080 at 12 bits
    // gives 4147200 / 380 = 10913 once the fraction is cut off. Starting from a double keeps width
    // times height from wrapping in 32 bits.
    m.readout_us = int64_t(double(width) * height * (o.adc_bits > 8 ? 2 : 1) / 380e6 * 1e6);
    return m;
}

Orv_Sim::Sensor_Model stock_model(int index)
{
    Orv_Sim::Sensor_Model m = Orv_Sim::stock_in_turn(
        index,
        {[] {
             auto model = make_model("SVBONY SV305", 1920, 1080, {.colour = true});
             model.pixel_um = 2.9;
             return model;
         },
         [] {
             auto model = make_model("SVBONY SV605MC", 3008, 3008,
                                 {.colour = true, .cooled = true, .trigger = true, .adc_bits = 14});
             model.pixel_um = 3.76;
             return model;
         },
         [] {
             auto model = make_model("SVBONY SC432M", 1920, 1200, {.colour = false, .cooled = true});
             model.pixel_um = 5.86;
             return model;
         }});
    m.serial = "SVB" + std::to_string(4000 + index);
    return m;
}

std::shared_ptr<Camera> camera(int camera_id)
{
    // IDs start at 1 and the registry at 0.
    return Orv_Sim::Registry::instance().camera(kind, camera_id - 1);
}

Orv_Sim::Fault_Script& library_faults()
{
    return Orv_Sim::Registry::instance().library_faults(kind);
}

int pending_triggers(int camera_id)
{
    auto cam = camera(camera_id);
    if (!cam)
        return 0;
    std::lock_guard g(states_lock);
    return state_of(cam.get()).triggers;
}

void use_models(std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}

void use_environment()
{
    Orv_Sim::Registry::instance().use_environment(kind);
}

} // namespace Svb_Sim

extern "C" {

int SVBGetNumOfConnectedCameras(void)
{
    if (const auto injected = Svb_Sim::library_faults().enter("SVBGetNumOfConnectedCameras"))
        return *injected;
    return int(Orv_Sim::Registry::instance().cameras(Svb_Sim::kind, Svb_Sim::stock_model).size());
}

int SVBGetCameraInfo(Svb_Camera_Info* info, int index)
{
    if (const auto injected = Svb_Sim::library_faults().enter("SVBGetCameraInfo"))
        return *injected;
    // The index takes the form of an ID, which camera() turns back: index 0 becomes ID 1 and
    // registry camera 0. A bad index is reported before a null info.
    auto cam = Svb_Sim::camera(index + 1);
    if (!cam)
        return svb_invalid_index;
    if (!info)
        return svb_general_error;
    std::memset(info, 0, sizeof *info);
    copy_text(info->friendly_name, sizeof info->friendly_name, cam->model().name);
    copy_text(info->serial, sizeof info->serial, cam->model().serial);
    info->camera_id = index + 1;
    return svb_success;
}

int SVBOpenCamera(int camera_id)
{
    SVB_ENTER("SVBOpenCamera");
    const Status s = cam->open();
    // Only a successful open starts afresh; a failed one leaves the record as it was.
    if (s == Status::ok) {
        const Orv_Sim::Sensor_Model& m = cam->model();
        std::lock_guard g(states_lock);
        Camera_State& st = state_of(cam.get());
        st = Camera_State{};
        // Mono cameras start with svb_y8 because SVBSetOutputImageType refuses the raw types for
        // them.
        st.image_type = m.colour ? svb_raw8 : svb_y8;
        cam->set_format(format_for(m, st.image_type, m.max_width, m.max_height), 1);
        cam->set_start(0, 0);
    }
    return code_of(s);
}

int SVBCloseCamera(int camera_id)
{
    SVB_ENTER("SVBCloseCamera");
    cam->close();
    return svb_success;
}

int SVBGetCameraProperty(int camera_id, Svb_Camera_Property* property)
{
    SVB_ENTER("SVBGetCameraProperty");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (!property)
        return svb_general_error;
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::memset(property, 0, sizeof *property);
    property->max_height = long(m.max_height);
    property->max_width = long(m.max_width);
    property->is_colour = m.colour ? 1 : 0;
    // The memset above has zeroed bins, which ends a list of fewer than 16 factors.
    for (size_t i = 0; i < m.bins.size() && i < 16; ++i)
        property->bins[i] = m.bins[i];
    property->max_bit_depth = m.adc_bits;
    property->trigger_capable = cam->control(trigger_marker) ? 1 : 0;
    return svb_success;
}

int SVBSetAutoSaveParam(int camera_id, int)
{
    SVB_ENTER("SVBSetAutoSaveParam");
    return code_of(cam->usable());
}

int SVBGetSensorPixelSize(int camera_id, float* size_um)
{
    SVB_ENTER("SVBGetSensorPixelSize");
    if (!size_um)
        return svb_general_error;
    *size_um = float(cam->model().pixel_um);
    return svb_success;
}

int SVBGetNumOfControls(int camera_id, int* count)
{
    SVB_ENTER("SVBGetNumOfControls");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (!count)
        return svb_general_error;
    *count = int(listed_controls(*cam).size());
    return svb_success;
}

int SVBGetControlCaps(int camera_id, int index, Svb_Control_Caps* caps)
{
    SVB_ENTER("SVBGetControlCaps");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const auto controls = listed_controls(*cam);
    if (index < 0 || size_t(index) >= controls.size())
        return svb_invalid_index;
    if (!caps)
        return svb_general_error;
    const Orv_Sim::Control_Spec& c = *controls[size_t(index)];
    std::memset(caps, 0, sizeof *caps);
    copy_text(caps->name, sizeof caps->name, c.name);
    copy_text(caps->description, sizeof caps->description, c.description);
    caps->maximum = long(c.maximum);
    caps->minimum = long(c.minimum);
    caps->default_value = long(c.default_value);
    caps->auto_capable = c.auto_capable ? 1 : 0;
    caps->writable = c.writable ? 1 : 0;
    caps->control_type = c.id;
    return svb_success;
}

int SVBGetControlValue(int camera_id, int control, long* value, int* automatic)
{
    SVB_ENTER("SVBGetControlValue");
    if (control == trigger_marker)
        return svb_invalid_control;
    int64_t v = 0;
    bool a = false;
    if (const Status s = cam->get_control(control, v, a); s != Status::ok)
        return code_of(s);
    if (value)
        *value = long(v);
    if (automatic)
        *automatic = a ? 1 : 0;
    return svb_success;
}

int SVBSetControlValue(int camera_id, int control, long value, int automatic)
{
    SVB_ENTER("SVBSetControlValue");
    if (control == trigger_marker)
        return svb_invalid_control;
    if (const Status s = cam->set_control(control, value, automatic != 0); s != Status::ok)
        return code_of(s);
    // The exposure time must also reach set_exposure_us. Reading the control back passes on the
    // value the camera holds now, not the one asked for.
    if (control == svb_exposure) {
        int64_t v = 0;
        bool a = false;
        cam->get_control(svb_exposure, v, a);
        cam->set_exposure_us(v);
    }
    return svb_success;
}

int SVBWhiteBalanceOnce(int camera_id)
{
    SVB_ENTER("SVBWhiteBalanceOnce");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    return cam->model().colour ? svb_success : svb_invalid_mode;
}

int SVBSetROIFormat(int camera_id, int x, int y, int width, int height, int bin)
{
    SVB_ENTER("SVBSetROIFormat");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (std::find(m.bins.begin(), m.bins.end(), bin) == m.bins.end())
        return svb_invalid_size;
    if (width <= 0 || height <= 0 || width % 8 != 0 || height % 2 != 0)
        return svb_invalid_size;
    // Origin and size are scaled by bin before they are held against the sensor: on a 1920 wide
    // sensor with bin 2, x 0 and width 960 reach 1920 and fit, while x 8 reaches 1936 and does
    // not. The 64-bit sum keeps large values from overflowing an int.
    if (x < 0 || y < 0 || (int64_t(x) + width) * bin > int64_t(m.max_width) ||
        (int64_t(y) + height) * bin > int64_t(m.max_height))
        return svb_out_of_boundary;
    int type = svb_raw8;
    {
        std::lock_guard g(states_lock);
        // The type set by an earlier call must survive a new region, because format_for builds the
        // whole layout again.
        type = state_of(cam.get()).image_type;
    }
    cam->set_format(format_for(m, type, uint32_t(width), uint32_t(height)), bin);
    cam->set_start(x, y);
    return svb_success;
}

int SVBSetOutputImageType(int camera_id, int image_type)
{
    SVB_ENTER("SVBSetOutputImageType");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    // The raw and RGB types need a colour camera, while the Y types are open to both kinds.
    const bool colour_type = image_type == svb_raw8 || image_type == svb_raw16 || image_type == svb_rgb24;
    const bool mono_type = image_type == svb_y8 || image_type == svb_y16;
    if (!(mono_type || (colour_type && m.colour)))
        return svb_invalid_image_type;
    {
        std::lock_guard g(states_lock);
        state_of(cam.get()).image_type = image_type;
    }
    const Orv_Sim::Frame_Format f = cam->format();
    // Size and bin are carried over, so only the sample layout changes.
    cam->set_format(format_for(m, image_type, f.width, f.height), cam->bin());
    return svb_success;
}

int SVBSetCameraMode(int camera_id, int mode)
{
    SVB_ENTER("SVBSetCameraMode");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (mode != svb_mode_video && !(mode == svb_mode_soft_trigger && cam->control(trigger_marker)))
        return svb_invalid_mode;
    std::lock_guard g(states_lock);
    Camera_State& st = state_of(cam.get());
    st.mode = mode;
    // Triggers sent before a mode call must not release frames after it, even when the same mode
    // is set again.
    st.triggers = 0;
    return svb_success;
}

int SVBSendSoftTrigger(int camera_id)
{
    SVB_ENTER("SVBSendSoftTrigger");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    std::lock_guard g(states_lock);
    Camera_State& st = state_of(cam.get());
    if (st.mode != svb_mode_soft_trigger)
        return svb_invalid_mode;
    // Triggers add up: three sent before a read let three frames through.
    ++st.triggers;
    return svb_success;
}

int SVBStartVideoCapture(int camera_id)
{
    SVB_ENTER("SVBStartVideoCapture");
    return code_of(cam->start_video());
}

int SVBStopVideoCapture(int camera_id)
{
    SVB_ENTER("SVBStopVideoCapture");
    return code_of(cam->stop_video());
}

int SVBGetVideoData(int camera_id, unsigned char* buffer, long size, int wait_ms)
{
    SVB_ENTER("SVBGetVideoData");
    if (!buffer || size < 0)
        return svb_buffer_too_small;
    // The wait is simulated time, like the exposure it waits for.
    const int wait = wait_ms < 0 ? -1 : int(std::ceil(double(wait_ms) * Orv_Sim::time_scale()));
    // The lock is held for this look and not over the read below, which may wait;
    // SVBSendSoftTrigger would otherwise block until the read ends.
    bool triggered = true;
    {
        std::lock_guard g(states_lock);
        const Camera_State& st = state_of(cam.get());
        triggered = st.mode != svb_mode_soft_trigger || st.triggers > 0;
    }
    if (!triggered) {
        // No trigger, no frame: the read waits out its time.
        if (const Status s = cam->usable(); s != Status::ok)
            return code_of(s);
        // The wait was rounded up: with a time scale of 0.01, 50 ms become 0.5 and then 1 ms, so a
        // short wait does not shrink to none.
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return svb_timeout;
    }
    const Status s = cam->read_video(buffer, size_t(size), wait);
    // A trigger is used up only by a delivered frame; a read that times out or fails leaves it for
    // the next. Mode and count are tested again because SVBSetCameraMode may have reset them
    // during the read, and the count must not go below 0.
    if (s == Status::ok) {
        std::lock_guard g(states_lock);
        Camera_State& st = state_of(cam.get());
        if (st.mode == svb_mode_soft_trigger && st.triggers > 0)
            --st.triggers;
    }
    return code_of(s);
}

const char* SVBGetSDKVersion(void)
{
    return "simulated";
}

} // extern "C"
