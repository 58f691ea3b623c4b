/*
 * Answers the C calls of the tisgrabber library from simulated cameras. A grabber is a handle that
 * holds one camera from IC_OpenVideoCaptureDevice until it is closed or released, together with
 * the video format, the sink format and the last image, under a lock of its own. enter leads a
 * call from the handle to a usable camera, or to the number it must return. Order matters: device
 * names exist only after IC_GetDeviceCount, formats are refused between IC_StartLive and
 * IC_StopLive, and IC_GetImagePtr has an image only after a successful IC_SnapImage.
 */
#include "sdk/tis/tisgrabber_sdk.h"
#include "sdk/tis/tis_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using Orv_Sim::Camera;
using Status = Orv_Sim::Camera::Status;

namespace {

// The format texts of a model are its controls from this id on, the text as the name.
constexpr int format_control_base = 2000;

struct Format_Text {
    std::string kind;
    uint32_t width = 0, height = 0;
};

// "Y800 (640x480)" gives the kind Y800, width 640 and height 480. A text without " (" becomes the
// kind as a whole, and a size without both numbers leaves 0 x 0.
Format_Text parse(const std::string& text)
{
    Format_Text f;
    const auto space = text.find(" (");
    f.kind = text.substr(0, space);
    unsigned w = 0, h = 0;
    if (space != std::string::npos && std::sscanf(text.c_str() + space, " (%ux%u)", &w, &h) == 2) {
        f.width = w;
        f.height = h;
    }
    return f;
}

// Keeps the order in which make_model added them: the first is the format a newly opened grabber
// starts with, and the position is the index of IC_ListVideoFormatbyIndex.
std::vector<std::string> formats_of(const Orv_Sim::Sensor_Model& m)
{
    std::vector<std::string> out;
    for (const auto& c : m.controls)
        if (c.id >= format_control_base)
            out.push_back(c.name);
    return out;
}

} // namespace

namespace Tis_Sim {

Orv_Sim::Sensor_Model make_model(const std::string& name, bool colour, std::vector<std::string> formats)
{
    Orv_Sim::Sensor_Model m;
    m.name = name;
    m.colour = colour;
    m.mosaic = colour ? Orv_Sim::Mosaic::gbrg : Orv_Sim::Mosaic::none;
    m.adc_bits = 12;
    m.bins = {1};
    // Set to 0 so that the sensor size comes from the formats alone: 640x480 and 1280x960 give
    // 1280 x 960.
    m.max_width = 0;
    m.max_height = 0;
    for (const auto& t : formats) {
        const Format_Text f = parse(t);
        m.max_width = std::max(m.max_width, f.width);
        m.max_height = std::max(m.max_height, f.height);
    }
    using C = Orv_Sim::Control_Spec;
    auto add = [&](int id, const char* n, int64_t lo, int64_t hi, int64_t def, bool automatic) {
        m.controls.push_back(C{id, n, n, lo, hi, def, true, automatic});
    };
    add(PROP_VID_BRIGHTNESS, "Brightness", 0, 255, 16, false);
    add(PROP_VID_CONTRAST, "Contrast", 0, 100, 50, false);
    add(PROP_VID_SHARPNESS, "Sharpness", 0, 14, 0, false);
    add(PROP_VID_GAMMA, "Gamma", 1, 500, 100, false);
    add(PROP_VID_GAIN, "Gain", 0, 480, 34, true);
    if (colour) {
        add(PROP_VID_HUE, "Hue", -180, 180, 0, false);
        add(PROP_VID_SATURATION, "Saturation", 0, 200, 64, false);
        add(PROP_VID_COLORENABLE, "ColorEnable", 0, 1, 1, false);
        add(PROP_VID_WHITEBALANCE, "WhiteBalance", 0, 255, 64, true);
    }
    add(exposure_control, "Exposure", 100, 30000000, 33000, true);   // microseconds
    // Formats become read-only controls with the ids 2000, 2001 and so on, out of the way of the
    // video properties.
    for (size_t i = 0; i < formats.size(); ++i)
        m.controls.push_back(C{format_control_base + int(i), formats[i], "video format", 0, 0, 0, false, false});
    return m;
}

Orv_Sim::Sensor_Model stock_model(int index)
{
    Orv_Sim::Sensor_Model m =
        index % 2 == 0
            ? make_model("DFK 33UX252", true,
                         {"BY8 (640x480)", "BY8 (1280x960)", "Y800 (1280x960)", "YUY2 (640x480)"})
            : make_model("DMK 33UX252", false, {"Y800 (640x480)", "Y800 (1280x960)", "Y16 (1280x960)"});
    m.serial = "SIMTIS" + std::to_string(index);
    // IC_OpenVideoCaptureDevice finds a camera by its name, so repeats of the two models need
    // names of their own: index 2 becomes "DFK 33UX252 3".
    if (index >= 2)
        m.name += " " + std::to_string(index + 1);
    return m;
}

std::shared_ptr<Camera> camera(int index) { return Orv_Sim::Registry::instance().camera(kind, index); }
Orv_Sim::Fault_Script& library_faults() { return Orv_Sim::Registry::instance().library_faults(kind); }
void use_models(std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}
void use_environment() { Orv_Sim::Registry::instance().use_environment(kind); }

} // namespace Tis_Sim

struct Tis_Grabber {
    std::mutex lock;
    std::shared_ptr<Camera> camera;
    std::string format_text;
    Format_Text format;
    int sink = Y800;
    // While true, the video and sink formats cannot be changed.
    bool live = false;
    // IC_GetImagePtr hands out a pointer into this buffer. It holds only until the next successful
    // IC_SnapImage swaps the buffer or the grabber is released.
    std::vector<uint8_t> image;
    bool has_image = false;
};

namespace {

std::mutex names_lock;
// Adding at the end of a deque leaves the strings already in it where they are; a growing vector
// could move them.
std::deque<std::string> device_names;   // of the last IC_GetDeviceCount; IC_GetDevice points into it

// A closed camera counts as no device, just like a removed one. Time-outs and the other states not
// named here become IC_ERROR.
int code_of(Status s)
{
    switch (s) {
    case Status::ok: return IC_SUCCESS;
    case Status::removed:
    case Status::closed: return IC_NO_DEVICE;
    case Status::no_control:
    case Status::read_only: return IC_NOT_AVAILABLE;
    case Status::not_streaming: return IC_NOT_IN_LIVEMODE;
    default: return IC_ERROR;
    }
}

// The grabber's open camera after any scripted fault; `result` is set when the call must
// answer at once.
std::shared_ptr<Camera> enter(HGRABBER g, const char* call, int& result)
{
    // The checks go from the handle to the camera: the lock needs a grabber and the fault script a
    // camera. Faults come before usable(), so a script can answer even for a camera that is no
    // longer usable.
    if (!g) {
        result = IC_NO_HANDLE;
        return nullptr;
    }
    std::shared_ptr<Camera> cam;
    {
        // Copied under the lock, which is let go at once: callers lock the same mutex again later,
        // and one thread may not lock a std::mutex twice.
        std::lock_guard l(g->lock);
        cam = g->camera;
    }
    if (!cam) {
        result = IC_NO_DEVICE;
        return nullptr;
    }
    if (const auto injected = cam->faults().enter(call)) {
        result = *injected;
        return nullptr;
    }
    if (const Status s = cam->usable(); s != Status::ok) {
        result = code_of(s);
        return nullptr;
    }
    return cam;
}

// Needs a parameter named grabber. Calls that answer with a count or a yes or no return these
// error numbers through the same int.
#define TIS_ENTER(call)                    \
    int early = IC_SUCCESS;                \
    auto cam = enter(grabber, call, early); \
    if (!cam)                              \
        return early;

// The simulated frame of the grabber's video and sink formats.
bool apply(Tis_Grabber& g)
{
    // Call with g.camera set and g.lock held. An unknown sink returns false before the camera is
    // touched.
    Orv_Sim::Frame_Format f;
    f.width = g.format.width;
    f.height = g.format.height;
    switch (g.sink) {
    case Y800: break;
    case RGB24: f.channels = 3; break;
    case Y16:
        f.bytes_per_sample = 2;
        f.adc_bits = g.camera->model().adc_bits;
        f.sample_shift = 16 - f.adc_bits;
        break;
    default: return false;
    }
    g.camera->set_format(f, 1);
    return true;
}

// A BY8 image is the sensor's raw mosaic (GBRG): behind the red and blue filters a scene lit
// by warm light reads 3/4 and 1/2 of the green pixels, so each 2 x 2 cell shows its pattern.
// The frame-number samples of the first row stay as they are.
void mosaic(std::vector<uint8_t>& frame, uint32_t width, uint32_t height)
{
    // Expects one byte per pixel and no padding between rows. A sample of 200 becomes 100 on an
    // even row and odd column, 150 on an odd row and even column, and stays 200 elsewhere.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = (y == 0 ? 4u : 0u); x < width; ++x) {
            uint8_t& v = frame[size_t(y) * width + x];
            const bool even_row = y % 2 == 0, even_col = x % 2 == 0;
            if (even_row && !even_col)
                v = uint8_t(v / 2);          // blue
            else if (!even_row && even_col)
                v = uint8_t(v * 3 / 4);      // red
        }
}

int set_property(HGRABBER grabber, const char* call, int id, long value)
{
    TIS_ENTER(call);
    // The last argument switches automatic mode off, so a value written by hand is not left under
    // automatic control.
    return code_of(cam->set_control(id, value, false));
}

int set_auto(HGRABBER grabber, const char* call, int id, int on)
{
    TIS_ENTER(call);
    const Orv_Sim::Control_Spec* ctl = cam->control(id);
    if (!ctl || !ctl->auto_capable)
        return IC_NOT_AVAILABLE;
    // set_control takes value and flag together, so the present value is read and written back to
    // change the flag alone.
    int64_t v = 0;
    bool a = false;
    cam->get_control(id, v, a);
    return code_of(cam->set_control(id, v, on != 0));
}

} // namespace

extern "C" {

int IC_InitLibrary(const char*)
{
    if (const auto injected = Tis_Sim::library_faults().enter("IC_InitLibrary"))
        return *injected;
    return IC_SUCCESS;
}

int IC_GetDeviceCount(void)
{
    if (const auto injected = Tis_Sim::library_faults().enter("IC_GetDeviceCount"))
        return *injected;
    const auto cams = Orv_Sim::Registry::instance().cameras(Tis_Sim::kind, Tis_Sim::stock_model);
    std::lock_guard g(names_lock);
    // Names handed out earlier stay valid: the list only grows.
    for (size_t i = 0; i < cams.size(); ++i) {
        if (i < device_names.size())
            continue;
        device_names.push_back(cams[i]->model().name);
    }
    for (size_t i = 0; i < cams.size(); ++i)
        if (device_names[i] != cams[i]->model().name)
            device_names[i] = cams[i]->model().name;
    return int(cams.size());
}

const char* IC_GetDevice(int index)
{
    auto cam = Tis_Sim::camera(index);
    std::lock_guard g(names_lock);
    // The name list is empty until IC_GetDeviceCount has run, and it does not shrink when there
    // are fewer cameras. The camera lookup catches an index that still has a name but no camera.
    if (!cam || index < 0 || size_t(index) >= device_names.size())
        return nullptr;
    return device_names[size_t(index)].c_str();
}

HGRABBER IC_CreateGrabber(void)
{
    // The scripted number is dropped, because a null handle is the only failure this return type
    // can show.
    if (Tis_Sim::library_faults().enter("IC_CreateGrabber"))
        return nullptr;
    return new Tis_Grabber;
}

void IC_ReleaseGrabber(HGRABBER* grabber)
{
    if (!grabber || !*grabber)
        return;
    {
        // The inner block ends the guard before the delete; otherwise it would unlock a mutex that
        // is already destroyed.
        std::lock_guard l((*grabber)->lock);
        if ((*grabber)->camera)
            (*grabber)->camera->close();
    }
    delete *grabber;
    *grabber = nullptr;
}

int IC_OpenVideoCaptureDevice(HGRABBER grabber, const char* device)
{
    if (!grabber)
        return IC_NO_HANDLE;
    if (!device)
        return IC_ERROR;
    std::shared_ptr<Camera> cam;
    // The search ends at the first index without a camera, and the first camera with the name is
    // taken.
    for (int i = 0; auto c = Tis_Sim::camera(i); ++i)
        if (c->model().name == device) {
            cam = c;
            break;
        }
    if (!cam)
        return IC_NO_DEVICE;
    if (const auto injected = cam->faults().enter("IC_OpenVideoCaptureDevice"))
        return *injected;
    if (const Status s = cam->open(); s != Status::ok)
        return code_of(s);
    std::lock_guard l(grabber->lock);
    grabber->camera = cam;
    const auto formats = formats_of(cam->model());
    // An open starts from the model's first format and the Y800 sink, whatever the grabber used
    // before.
    grabber->format_text = formats.empty() ? std::string() : formats.front();
    grabber->format = parse(grabber->format_text);
    grabber->sink = Y800;
    apply(*grabber);
    int64_t v = 0;
    bool a = false;
    // Gives the sensor the exposure its control already shows, so that the two agree from the
    // first frame.
    if (cam->get_control(Tis_Sim::exposure_control, v, a) == Status::ok)
        cam->set_exposure_us(v);
    return IC_SUCCESS;
}

void IC_CloseVideoCaptureDevice(HGRABBER grabber)
{
    if (!grabber)
        return;
    std::lock_guard l(grabber->lock);
    if (grabber->camera)
        grabber->camera->close();
    grabber->camera.reset();
    grabber->live = false;
    grabber->has_image = false;
}

int IC_GetVideoFormatCount(HGRABBER grabber)
{
    TIS_ENTER("IC_GetVideoFormatCount");
    return int(formats_of(cam->model()).size());
}

int IC_ListVideoFormatbyIndex(HGRABBER grabber, char* buffer, int size, int index)
{
    TIS_ENTER("IC_ListVideoFormatbyIndex");
    const auto formats = formats_of(cam->model());
    if (!buffer || size <= 0 || index < 0 || size_t(index) >= formats.size())
        return IC_ERROR;
    const std::string& t = formats[size_t(index)];
    // Cut to leave room for the ending zero: a buffer of 5 turns "Y800 (640x480)" into "Y800".
    // size is above 0 here, so size - 1 cannot go negative.
    const size_t n = std::min(size_t(size - 1), t.size());
    std::memcpy(buffer, t.data(), n);
    buffer[n] = '\0';
    return IC_SUCCESS;
}

int IC_SetVideoFormat(HGRABBER grabber, const char* format)
{
    TIS_ENTER("IC_SetVideoFormat");
    const auto formats = formats_of(cam->model());
    // The text must match a listed format exactly. The null test comes first because a std::string
    // must not be built from a null pointer.
    if (!format || std::find(formats.begin(), formats.end(), std::string(format)) == formats.end())
        return IC_ERROR;
    std::lock_guard l(grabber->lock);
    if (grabber->live)
        return IC_ERROR;   // not while the live stream runs
    grabber->format_text = format;
    grabber->format = parse(format);
    apply(*grabber);
    return IC_SUCCESS;
}

int IC_GetVideoFormatWidth(HGRABBER grabber)
{
    TIS_ENTER("IC_GetVideoFormatWidth");
    std::lock_guard l(grabber->lock);
    return int(grabber->format.width);
}

int IC_GetVideoFormatHeight(HGRABBER grabber)
{
    TIS_ENTER("IC_GetVideoFormatHeight");
    std::lock_guard l(grabber->lock);
    return int(grabber->format.height);
}

int IC_SetVideoNorm(HGRABBER grabber, const char*)
{
    TIS_ENTER("IC_SetVideoNorm");
    return IC_NOT_AVAILABLE;   // USB cameras have no video norm
}

int IC_SetFrameRate(HGRABBER grabber, float rate)
{
    TIS_ENTER("IC_SetFrameRate");
    // The rate is only checked, not stored: 120 passes, 0 and 120.5 do not, and NaN fails the
    // comparisons.
    return rate > 0.0f && rate <= 120.0f ? IC_SUCCESS : IC_NOT_AVAILABLE;
}

int IC_SetFormat(HGRABBER grabber, int colour_format)
{
    TIS_ENTER("IC_SetFormat");
    std::lock_guard l(grabber->lock);
    if (grabber->live)
        return IC_ERROR;
    // apply reads the sink from the grabber, so the new one is stored first and the old one put
    // back when it is refused.
    const int previous = grabber->sink;
    grabber->sink = colour_format;
    if (!apply(*grabber)) {
        grabber->sink = previous;
        apply(*grabber);
        return IC_ERROR;
    }
    return IC_SUCCESS;
}

int IC_PrepareLive(HGRABBER grabber, int)
{
    TIS_ENTER("IC_PrepareLive");
    return IC_SUCCESS;
}

int IC_StartLive(HGRABBER grabber, int)
{
    TIS_ENTER("IC_StartLive");
    // live is set only after the stream has started, so a refused start does not block later
    // format changes.
    const Status s = cam->start_video();
    if (s != Status::ok)
        return code_of(s);
    std::lock_guard l(grabber->lock);
    grabber->live = true;
    return IC_SUCCESS;
}

int IC_StopLive(HGRABBER grabber)
{
    TIS_ENTER("IC_StopLive");
    // The result is not passed on, so a stop the camera refuses still clears live and answers
    // IC_SUCCESS.
    cam->stop_video();
    std::lock_guard l(grabber->lock);
    grabber->live = false;
    return IC_SUCCESS;
}

int IC_SnapImage(HGRABBER grabber, int timeout_ms)
{
    TIS_ENTER("IC_SnapImage");
    // The read fills a local buffer without holding the grabber's lock: other calls can go on
    // while it waits, and a failed read leaves the last image in place.
    std::vector<uint8_t> frame(cam->format().bytes());
    const Status s = cam->read_video(frame.data(), frame.size(), std::max(timeout_ms, 0));
    if (s != Status::ok)
        return s == Status::timeout ? IC_ERROR : code_of(s);
    std::lock_guard l(grabber->lock);
    // mosaic works on one byte per pixel, so the pattern is made for the Y800 sink and not for
    // RGB24 or Y16.
    if (grabber->format.kind == "BY8" && grabber->sink == Y800)
        mosaic(frame, grabber->format.width, grabber->format.height);
    grabber->image.swap(frame);
    grabber->has_image = true;
    return IC_SUCCESS;
}

unsigned char* IC_GetImagePtr(HGRABBER grabber)
{
    if (!grabber)
        return nullptr;
    std::shared_ptr<Camera> cam;
    {
        std::lock_guard l(grabber->lock);
        cam = grabber->camera;
    }
    // usable() is not asked here, so the last image can still be fetched from a camera that has
    // stopped working; closing the device clears has_image.
    if (cam && cam->faults().enter("IC_GetImagePtr"))
        return nullptr;
    std::lock_guard l(grabber->lock);
    return grabber->has_image ? grabber->image.data() : nullptr;
}

int IC_IsExpAbsValAvailable(HGRABBER grabber)
{
    TIS_ENTER("IC_IsExpAbsValAvailable");
    return cam->control(Tis_Sim::exposure_control) ? 1 : 0;
}

int IC_GetExpAbsValRange(HGRABBER grabber, float* minimum, float* maximum)
{
    TIS_ENTER("IC_GetExpAbsValRange");
    // The control counts microseconds and this call seconds: limits of 100 and 30000000 become
    // 0.0001 and 30.
    const Orv_Sim::Control_Spec* ctl = cam->control(Tis_Sim::exposure_control);
    if (!ctl || !minimum || !maximum)
        return IC_NOT_AVAILABLE;
    *minimum = float(ctl->minimum) / 1e6f;
    *maximum = float(ctl->maximum) / 1e6f;
    return IC_SUCCESS;
}

int IC_GetExpAbsVal(HGRABBER grabber, float* seconds)
{
    TIS_ENTER("IC_GetExpAbsVal");
    int64_t v = 0;
    bool a = false;
    if (!seconds || cam->get_control(Tis_Sim::exposure_control, v, a) != Status::ok)
        return IC_NOT_AVAILABLE;
    *seconds = float(v) / 1e6f;
    return IC_SUCCESS;
}

int IC_SetExpAbsVal(HGRABBER grabber, float seconds)
{
    TIS_ENTER("IC_SetExpAbsVal");
    const Orv_Sim::Control_Spec* ctl = cam->control(Tis_Sim::exposure_control);
    // The added half makes the cast round to the nearest microsecond: 0.033f lies just under 0.033
    // and gives about 32999.9998, which would otherwise end as 32999 and not 33000.
    const int64_t us = int64_t(double(seconds) * 1e6 + 0.5);
    if (!ctl || us < ctl->minimum || us > ctl->maximum)
        return IC_ERROR;
    // Control and sensor are set together, so IC_GetExpAbsVal reports the time the sensor was
    // given. The range test above refuses values outside the limits and does not clamp them.
    cam->set_control(Tis_Sim::exposure_control, us, false);
    cam->set_exposure_us(us);
    return IC_SUCCESS;
}

// The camera keeps one white-balance property; the channel calls set it alike.
int IC_SetWhiteBalanceRed(HGRABBER grabber, long value)
{
    return set_property(grabber, "IC_SetWhiteBalanceRed", PROP_VID_WHITEBALANCE, value);
}
int IC_SetWhiteBalanceGreen(HGRABBER grabber, long value)
{
    return set_property(grabber, "IC_SetWhiteBalanceGreen", PROP_VID_WHITEBALANCE, value);
}
int IC_SetWhiteBalanceBlue(HGRABBER grabber, long value)
{
    return set_property(grabber, "IC_SetWhiteBalanceBlue", PROP_VID_WHITEBALANCE, value);
}
int IC_SetWhiteBalanceAuto(HGRABBER grabber, int on)
{
    return set_auto(grabber, "IC_SetWhiteBalanceAuto", PROP_VID_WHITEBALANCE, on);
}

int IC_EnableAutoCameraProperty(HGRABBER grabber, int property, int on)
{
    // Exposure is the one camera property served here. Its control has the id 104 because the
    // plain number would fall among the video properties.
    if (property != PROP_CAM_EXPOSURE)
        return IC_NOT_AVAILABLE;
    return set_auto(grabber, "IC_EnableAutoCameraProperty", Tis_Sim::exposure_control, on);
}

int IC_EnableAutoVideoProperty(HGRABBER grabber, int property, int on)
{
    return set_auto(grabber, "IC_EnableAutoVideoProperty", property, on);
}

int IC_IsCameraPropertyAutoAvailable(HGRABBER grabber, int property)
{
    TIS_ENTER("IC_IsCameraPropertyAutoAvailable");
    const Orv_Sim::Control_Spec* ctl = property == PROP_CAM_EXPOSURE ? cam->control(Tis_Sim::exposure_control) : nullptr;
    return ctl && ctl->auto_capable ? 1 : 0;
}

int IC_IsVideoPropertyAutoAvailable(HGRABBER grabber, int property)
{
    TIS_ENTER("IC_IsVideoPropertyAutoAvailable");
    const Orv_Sim::Control_Spec* ctl = property < 100 ? cam->control(property) : nullptr;
    return ctl && ctl->auto_capable ? 1 : 0;
}

int IC_IsVideoPropertyAvailable(HGRABBER grabber, int property)
{
    TIS_ENTER("IC_IsVideoPropertyAvailable");
    // The limit of 100 keeps the exposure control (104) and the format entries (2000 and up) from
    // passing as video properties.
    return property >= 0 && property < 100 && cam->control(property) ? 1 : 0;
}

int IC_VideoPropertyGetRange(HGRABBER grabber, int property, long* minimum, long* maximum)
{
    TIS_ENTER("IC_VideoPropertyGetRange");
    const Orv_Sim::Control_Spec* ctl = property >= 0 && property < 100 ? cam->control(property) : nullptr;
    if (!ctl || !minimum || !maximum)
        return IC_NOT_AVAILABLE;
    *minimum = long(ctl->minimum);
    *maximum = long(ctl->maximum);
    return IC_SUCCESS;
}

int IC_GetVideoProperty(HGRABBER grabber, int property, long* value)
{
    TIS_ENTER("IC_GetVideoProperty");
    int64_t v = 0;
    bool a = false;
    if (!value || property < 0 || property >= 100 || cam->get_control(property, v, a) != Status::ok)
        return IC_NOT_AVAILABLE;
    *value = long(v);
    return IC_SUCCESS;
}

int IC_SetVideoProperty(HGRABBER grabber, int property, long value)
{
    // Without this limit a write to 104 would change the exposure control but not the sensor's
    // exposure time, which IC_SetExpAbsVal sets as well.
    if (property < 0 || property >= 100)
        return IC_NOT_AVAILABLE;
    return set_property(grabber, "IC_SetVideoProperty", property, value);
}

} // extern "C"
