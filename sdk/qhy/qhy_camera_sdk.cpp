/*
 * Answers the QHY library's C calls from simulated cameras that the simcore registry holds.
 * InitQHYCCDResource counts users, ScanQHYCCD builds the camera list, and OpenQHYCCD matches an id
 * in that list and gives out a Qhy_Camera as the handle. Calls on a handle first pass through
 * enter, which checks the handle and plays scripted faults, and then work on the Camera. The
 * geometry setters record their values in the handle under its lock and push the whole set to the
 * sensor through apply_format.
 */
#include "sdk/qhy/qhy_camera_sdk.h"
#include "sdk/qhy/qhy_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using Orv_Sim::Camera;
using Status = Orv_Sim::Camera::Status;

// What the library keeps per camera beside the simulated sensor: its stream mode and the
// geometry the driver set, from which the frame format follows.
struct Qhy_Camera {
    // Shared ownership keeps the sensor alive for this handle after use_models or use_environment
    // drops it from the registry.
    std::shared_ptr<Camera> camera;
    std::mutex lock;
    uint8_t stream_mode = 0;
    uint32_t bits = 8;
    uint32_t bin = 1;
    // In binned pixels, so they lose their meaning when bin changes and SetQHYCCDBinMode resets
    // them.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool debayer = false;
    std::map<int, double> steps;
};

namespace {

std::mutex devices_lock;
// Never freed: a handle stays valid for the life of the process.
std::vector<std::unique_ptr<Qhy_Camera>> devices;
std::atomic<int> resources{0};

// Finds the record by the identity of the Camera object, so reopening a camera gives the same
// handle with its last geometry until InitQHYCCD resets it. A first use adds a record that covers
// the whole sensor. The records sit behind unique_ptr, so their addresses hold when the vector
// grows.
Qhy_Camera* device_of(const std::shared_ptr<Camera>& camera)
{
    std::lock_guard g(devices_lock);
    for (auto& d : devices)
        if (d->camera == camera)
            return d.get();
    devices.push_back(std::make_unique<Qhy_Camera>());
    devices.back()->camera = camera;
    const auto& m = camera->model();
    devices.back()->width = m.max_width;
    devices.back()->height = m.max_height;
    return devices.back().get();
}

// Only compares addresses and does not look inside the handle, so a pointer that did not come from
// device_of can be tested too.
bool known(const Qhy_Camera* handle)
{
    std::lock_guard g(devices_lock);
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.get() == handle; });
}

// The handle's camera after a scripted fault of the call: `result` is set when the call
// answers at once (unknown handle, or a scripted code).
Camera* enter(Qhy_Camera* handle, const char* call, uint32_t& result)
{
    if (!handle || !known(handle)) {
        result = qhy_error;
        return nullptr;
    }
    // This also counts the call and may block for a scripted hang. The callers take handle->lock
    // only afterwards, so a hanging call does not hold up others on the same handle.
    if (const auto injected = handle->camera->faults().enter(call)) {
        result = uint32_t(*injected);
        return nullptr;
    }
    return handle->camera.get();
}

// Needs a parameter named handle and declares early and cam in the calling function, so it can
// stand only once per scope.
#define QHY_ENTER(call)                         \
    uint32_t early = qhy_success;               \
    Camera* cam = enter(handle, call, early);   \
    if (!cam)                                   \
        return early;

uint32_t code_of(Status s)
{
    return s == Status::ok ? qhy_success : qhy_error;
}

// Sends the handle's geometry to the sensor; with handle->lock held.
void apply_format(Qhy_Camera* handle)
{
    const Orv_Sim::Sensor_Model& m = handle->camera->model();
    // Debayering applies to 8-bit frames of colour cameras. With debayer on, 8 bits give 3
    // channels of 1 byte and 16 bits give 1 channel of 2 bytes; the flag stays set, so a return to
    // 8 bits brings the 3 channels back.
    const bool sixteen = handle->bits == 16;
    handle->camera->set_format(
        Orv_Sim::maker_format(m, handle->width, handle->height, sixteen, m.colour && handle->debayer && !sixteen),
        int(handle->bin));
    handle->camera->set_start(int(handle->x), int(handle->y));
}

int bayer_code(Orv_Sim::Mosaic m)
{
    switch (m) {
    case Orv_Sim::Mosaic::gbrg: return qhy_bayer_gb;
    case Orv_Sim::Mosaic::grbg: return qhy_bayer_gr;
    case Orv_Sim::Mosaic::bggr: return qhy_bayer_bg;
    case Orv_Sim::Mosaic::rggb: return qhy_bayer_rg;
    default: return 0;
    }
}

bool has_bin(const Orv_Sim::Sensor_Model& m, uint32_t bin)
{
    return std::find(m.bins.begin(), m.bins.end(), int(bin)) != m.bins.end();
}

// GetQHYCCDId and OpenQHYCCD must build the id in the same way, or a scanned camera could not be
// opened. The stock camera of index 1 is QHY268M-5a1b1001.
std::string camera_id(const Orv_Sim::Sensor_Model& m)
{
    return m.name + "-" + m.serial;
}

void fill_frame_outputs(Camera* cam, uint32_t* w, uint32_t* h, uint32_t* bits, uint32_t* channels)
{
    const Orv_Sim::Frame_Format f = cam->format();
    if (w)
        *w = f.width;
    if (h)
        *h = f.height;
    if (bits)
        *bits = uint32_t(f.bytes_per_sample * 8);
    if (channels)
        *channels = uint32_t(f.channels);
}

} // namespace

namespace Qhy_Sim {

Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, Model_Options o)
{
    Orv_Sim::Sensor_Model m =
        Orv_Sim::basic_model(name, width, height, o.colour, Orv_Sim::Mosaic::rggb, 12, o.cooled);
    using C = Orv_Sim::Control_Spec;
    // The availability, range and value calls look controls up in this list, so leaving one out
    // makes the camera lack it: without the transfer bits control 16 bits are refused, and without
    // live video BeginQHYCCDLive fails. With writable false, set_control refuses the control.
    auto add = [&](int id, const char* n, int64_t lo, int64_t hi, int64_t def, bool writable = true) {
        m.controls.push_back(C{id, n, n, lo, hi, def, writable, false});
    };
    add(qhy_brightness, "Brightness", -10, 10, 0);
    add(qhy_contrast, "Contrast", -10, 10, 0);
    if (o.colour) {
        add(qhy_wb_red, "WB Red", 0, 255, 128);
        add(qhy_wb_blue, "WB Blue", 0, 255, 128);
        add(qhy_wb_green, "WB Green", 0, 255, 128);
        add(qhy_auto_white_balance, "Auto WB", 0, 1, 0);
    }
    add(qhy_gamma, "Gamma", 1, 20, 10);
    add(qhy_gain, "Gain", 0, 100, 30);
    add(qhy_offset, "Offset", 0, 255, 30);
    add(qhy_exposure, "Exposure", 1, 3600000000LL, 10000);
    add(qhy_speed, "Speed", 0, 2, 0);
    if (o.sixteen_bit)
        add(qhy_transfer_bits, "Transfer bits", 8, 16, 8);
    add(qhy_usb_traffic, "USB traffic", 0, 255, 30);
    add(qhy_auto_exposure, "Auto exposure", 0, 1, 0);
    if (o.live)
        add(qhy_live_video, "Live video", 0, 1, 1);
    if (o.cooled) {
        add(qhy_current_pwm, "Cooler power", 0, 255, 0, false);
        add(qhy_manual_pwm, "Manual cooler power", 0, 255, 0);
        add(qhy_cooler, "Cooler target", -50, 50, 0);
    }
    // The floor of the frame period before time scaling: 1920 by 1080 gives 13824 microseconds, so
    // the default exposure of 10000 does not make frames come faster than that.
    m.readout_us = int64_t(double(width) * height * 2 / 300e6 * 1e6);
    return m;
}

Orv_Sim::Sensor_Model stock_model(int index)
{
    // The order matters: the third maker is the one that the index % 3 test below leaves without
    // temperature controls. A maker added to the list needs that test changed too.
    Orv_Sim::Sensor_Model m = Orv_Sim::stock_in_turn(
        index, {[] {
                    auto model = make_model("QHY5III462C", 1920, 1080, {.colour = true});
                    model.pixel_um = 2.9;
                    return model;
                },
                [] {
                    auto model = make_model("QHY268M", 6280, 4210, {.colour = false, .cooled = true});
                    model.pixel_um = 3.76;
                    return model;
                },
                [] {
                    // An old 8-bit guide camera: no 16-bit transfers and no temperature sensor.
                    auto model = make_model("QHY5LII-C", 1280, 960, {.colour = true, .sixteen_bit = false});
                    model.bins = {1, 2};
                    model.pixel_um = 3.75;
                    model.adc_bits = 8;
                    return model;
                }});
    // Every sensor but the old guide camera reports its temperature.
    if (index % 3 != 2) {
        m.controls.push_back({qhy_current_temperature, "Temperature", "Temperature", -50, 50, 20, false, false});
        m.controls.push_back({qhy_chip_temperature_sensor, "Temperature sensor", "Temperature sensor", 0, 1, 1,
                              false, false});
    }
    // The index in the serial keeps ids apart when the models repeat: indices 0 and 3 are both a
    // QHY5III462C, with serials 5a1b1000 and 5a1b1003.
    m.serial = "5a1b" + std::to_string(1000 + index);
    return m;
}

// Only looks up and builds nothing, so cameras asked for by the environment are null until
// ScanQHYCCD has run; those of use_models are there at once.
std::shared_ptr<Camera> camera(int index)
{
    return Orv_Sim::Registry::instance().camera(kind, index);
}

Orv_Sim::Fault_Script& library_faults()
{
    return Orv_Sim::Registry::instance().library_faults(kind);
}

void set_step(int index, int control, double step)
{
    auto cam = camera(index);
    if (!cam)
        return;
    // device_of makes the record if the camera was not opened yet, so a step can be set before
    // OpenQHYCCD and is found through the later handle.
    Qhy_Camera* d = device_of(cam);
    std::lock_guard g(d->lock);
    d->steps[control] = step;
}

int resource_count()
{
    return resources.load();
}

void use_models(std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}

void use_environment()
{
    Orv_Sim::Registry::instance().use_environment(kind);
}

} // namespace Qhy_Sim

extern "C" {

uint32_t InitQHYCCDResource(void)
{
    if (const auto injected = Qhy_Sim::library_faults().enter("InitQHYCCDResource"))
        return uint32_t(*injected);
    ++resources;
    return qhy_success;
}

uint32_t ReleaseQHYCCDResource(void)
{
    if (const auto injected = Qhy_Sim::library_faults().enter("ReleaseQHYCCDResource"))
        return uint32_t(*injected);
    // Counts down but stops at zero, so a surplus release still succeeds. A plain decrement would
    // go to -1, and the next InitQHYCCDResource would then only reach 0 and leave ScanQHYCCD
    // failing. A failed exchange reloads n, so the loop tests the fresh count.
    int n = resources.load();
    while (n > 0 && !resources.compare_exchange_weak(n, n - 1)) {
    }
    return qhy_success;
}

void SetQHYCCDLogLevel(uint8_t)
{
    // The stand-in writes no log of its own.
}

uint32_t ScanQHYCCD(void)
{
    if (const auto injected = Qhy_Sim::library_faults().enter("ScanQHYCCD"))
        return uint32_t(*injected);
    if (resources.load() <= 0)
        return qhy_error;
    return uint32_t(Orv_Sim::Registry::instance().cameras(Qhy_Sim::kind, Qhy_Sim::stock_model).size());
}

uint32_t GetQHYCCDId(uint32_t index, char* id)
{
    if (const auto injected = Qhy_Sim::library_faults().enter("GetQHYCCDId"))
        return uint32_t(*injected);
    auto cam = Qhy_Sim::camera(int(index));
    if (!cam || !id)
        return qhy_error;
    const std::string text = camera_id(cam->model());
    // 63 characters and the terminating NUL fill the 64 bytes the caller must provide.
    const size_t n = std::min<size_t>(text.size(), 63);
    std::memcpy(id, text.data(), n);
    id[n] = '\0';
    return qhy_success;
}

Qhy_Camera* OpenQHYCCD(const char* id)
{
    if (!id)
        return nullptr;
    if (Qhy_Sim::library_faults().enter("OpenQHYCCD"))
        return nullptr;
    for (int i = 0;; ++i) {
        auto cam = Qhy_Sim::camera(i);
        if (!cam)
            return nullptr;
        if (camera_id(cam->model()) != id)
            continue;
        if (cam->open() != Status::ok)
            return nullptr;
        return device_of(cam);
    }
}

uint32_t CloseQHYCCD(Qhy_Camera* handle)
{
    QHY_ENTER("CloseQHYCCD");
    cam->close();
    return qhy_success;
}

uint32_t IsQHYCCDControlAvailable(Qhy_Camera* handle, int control)
{
    QHY_ENTER("IsQHYCCDControlAvailable");
    const Orv_Sim::Sensor_Model& m = cam->model();
    // Success here is the mosaic code, not 0: an RGGB camera answers 4.
    if (control == qhy_colour)
        return m.colour ? uint32_t(bayer_code(m.mosaic)) : qhy_error;
    // The binning controls have consecutive numbers, so qhy_bin2x2 gives 22 - 21 + 1 = 2, which is
    // looked up in the model's list.
    if (control >= qhy_bin1x1 && control <= qhy_bin4x4)
        return has_bin(m, uint32_t(control - qhy_bin1x1 + 1)) ? qhy_success : qhy_error;
    return cam->control(control) ? qhy_success : qhy_error;
}

uint32_t SetQHYCCDStreamMode(Qhy_Camera* handle, uint8_t mode)
{
    QHY_ENTER("SetQHYCCDStreamMode");
    if (mode > 1 || (mode == 1 && !cam->control(qhy_live_video)))
        return qhy_error;
    std::lock_guard g(handle->lock);
    handle->stream_mode = mode;
    return qhy_success;
}

uint32_t InitQHYCCD(Qhy_Camera* handle)
{
    QHY_ENTER("InitQHYCCD");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::lock_guard g(handle->lock);
    handle->bits = 8;
    handle->bin = 1;
    handle->x = handle->y = 0;
    handle->width = m.max_width;
    handle->height = m.max_height;
    handle->debayer = false;
    apply_format(handle);
    int64_t value = 0;
    bool automatic = false;
    // The control's value and the sensor's timing are stored apart. Copying one to the other makes
    // the stored exposure govern the first frame.
    if (cam->get_control(qhy_exposure, value, automatic) == Status::ok)
        cam->set_exposure_us(value);
    return qhy_success;
}

uint32_t GetQHYCCDChipInfo(Qhy_Camera* handle, double* chip_w, double* chip_h, uint32_t* image_w, uint32_t* image_h,
                           double* pixel_w, double* pixel_h, uint32_t* bpp)
{
    QHY_ENTER("GetQHYCCDChipInfo");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (chip_w)
        *chip_w = m.max_width * m.pixel_um / 1000.0;
    if (chip_h)
        *chip_h = m.max_height * m.pixel_um / 1000.0;
    if (image_w)
        *image_w = m.max_width;
    if (image_h)
        *image_h = m.max_height;
    if (pixel_w)
        *pixel_w = m.pixel_um;
    if (pixel_h)
        *pixel_h = m.pixel_um;
    if (bpp)
        *bpp = cam->control(qhy_transfer_bits) ? 16 : 8;
    return qhy_success;
}

uint32_t SetQHYCCDBitsMode(Qhy_Camera* handle, uint32_t bits)
{
    QHY_ENTER("SetQHYCCDBitsMode");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (bits != 8 && !(bits == 16 && cam->control(qhy_transfer_bits)))
        return qhy_error;
    std::lock_guard g(handle->lock);
    handle->bits = bits;
    apply_format(handle);
    return qhy_success;
}

uint32_t SetQHYCCDBinMode(Qhy_Camera* handle, uint32_t x_bin, uint32_t y_bin)
{
    QHY_ENTER("SetQHYCCDBinMode");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    if (x_bin != y_bin || !has_bin(m, x_bin))
        return qhy_error;
    std::lock_guard g(handle->lock);
    handle->bin = x_bin;
    // The old origin was in pixels of the old binning, so it goes back to 0. Integer division
    // drops the remainder: 6280 at bin 3 gives 2093, and 2093 * 3 = 6279 still fits the sensor.
    handle->x = handle->y = 0;
    handle->width = m.max_width / x_bin;
    handle->height = m.max_height / x_bin;
    apply_format(handle);
    return qhy_success;
}

uint32_t SetQHYCCDResolution(Qhy_Camera* handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    QHY_ENTER("SetQHYCCDResolution");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Sensor_Model& m = cam->model();
    std::lock_guard g(handle->lock);
    // The area is checked in sensor pixels and in 64 bits, so a huge x cannot wrap round and pass.
    // On a width of 1920 at bin 2, x 480 with width 480 ends at 1920 and fits, while x 482 ends at
    // 1924 and is refused. A refusal leaves the old geometry in place.
    const uint64_t bin = handle->bin;
    if (width == 0 || height == 0 || (uint64_t(x) + width) * bin > m.max_width ||
        (uint64_t(y) + height) * bin > m.max_height)
        return qhy_error;
    handle->x = x;
    handle->y = y;
    handle->width = width;
    handle->height = height;
    apply_format(handle);
    return qhy_success;
}

uint32_t SetQHYCCDDebayerOnOff(Qhy_Camera* handle, bool on)
{
    QHY_ENTER("SetQHYCCDDebayerOnOff");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    if (!cam->model().colour)
        return qhy_error;
    std::lock_guard g(handle->lock);
    handle->debayer = on;
    apply_format(handle);
    return qhy_success;
}

uint32_t SetQHYCCDParam(Qhy_Camera* handle, int control, double value)
{
    QHY_ENTER("SetQHYCCDParam");
    if (!std::isfinite(value))
        return qhy_error;
    // The clamp keeps the value inside the int64_t range before rounding, as llround has no
    // defined result beyond it. A gain of 30.6 becomes 31; set_control then limits it to the
    // control's own range.
    const int64_t v = int64_t(std::llround(std::clamp(value, -9.0e18, 9.0e18)));
    if (const Status s = cam->set_control(control, v, false); s != Status::ok)
        return code_of(s);
    if (control == qhy_exposure)
        cam->set_exposure_us(v);
    return qhy_success;
}

double GetQHYCCDParam(Qhy_Camera* handle, int control)
{
    // Written out instead of QHY_ENTER because the codes return as double: qhy_error becomes
    // 4294967295.0.
    uint32_t early = qhy_success;
    Camera* cam = enter(handle, "GetQHYCCDParam", early);
    if (!cam)
        return double(early);
    int64_t value = 0;
    bool automatic = false;
    if (cam->get_control(control, value, automatic) != Status::ok)
        return double(qhy_error);
    return double(value);
}

uint32_t GetQHYCCDParamMinMaxStep(Qhy_Camera* handle, int control, double* minimum, double* maximum, double* step)
{
    QHY_ENTER("GetQHYCCDParamMinMaxStep");
    if (const Status s = cam->usable(); s != Status::ok)
        return code_of(s);
    const Orv_Sim::Control_Spec* c = cam->control(control);
    if (!c)
        return qhy_error;
    std::lock_guard g(handle->lock);
    const auto it = handle->steps.find(control);
    if (minimum)
        *minimum = double(c->minimum);
    if (maximum)
        *maximum = double(c->maximum);
    if (step)
        *step = it == handle->steps.end() ? 1.0 : it->second;
    return qhy_success;
}

uint32_t BeginQHYCCDLive(Qhy_Camera* handle)
{
    QHY_ENTER("BeginQHYCCDLive");
    if (!cam->control(qhy_live_video))
        return qhy_error;
    return code_of(cam->start_video());
}

uint32_t StopQHYCCDLive(Qhy_Camera* handle)
{
    QHY_ENTER("StopQHYCCDLive");
    return code_of(cam->stop_video());
}

uint32_t GetQHYCCDLiveFrame(Qhy_Camera* handle, uint32_t* width, uint32_t* height, uint32_t* bits,
                            uint32_t* channels, uint8_t* data)
{
    QHY_ENTER("GetQHYCCDLiveFrame");
    if (!data)
        return qhy_error;
    const size_t bytes = cam->format().bytes();
    // A wait of 0 makes read_video answer at once. A frame not yet due, a stopped stream and an
    // unplugged camera all come back as qhy_error, so a polling caller cannot tell them apart.
    if (cam->read_video(data, bytes, 0) != Status::ok)
        return qhy_error;
    fill_frame_outputs(cam, width, height, bits, channels);
    return qhy_success;
}

uint32_t ExpQHYCCDSingleFrame(Qhy_Camera* handle)
{
    QHY_ENTER("ExpQHYCCDSingleFrame");
    // A camera left streaming leaves the live mode for the single exposure.
    if (cam->video_running())
        cam->stop_video();
    return code_of(cam->start_exposure());
}

uint32_t GetQHYCCDSingleFrame(Qhy_Camera* handle, uint32_t* width, uint32_t* height, uint32_t* bits,
                              uint32_t* channels, uint8_t* data)
{
    QHY_ENTER("GetQHYCCDSingleFrame");
    if (!data)
        return qhy_error;
    // Polls without holding a lock between steps, so CancelQHYCCDExposing, CloseQHYCCD or an
    // unplug on another thread can end the wait. The loop then finds a failed state or an unusable
    // camera on its next pass.
    for (;;) {
        if (cam->usable() != Status::ok)
            return qhy_error;
        const Camera::Exposure_State s = cam->exposure_state();
        if (s == Camera::Exposure_State::success)
            break;
        if (s != Camera::Exposure_State::working)
            return qhy_error;   // cancelled, or never started
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (cam->read_exposure(data, cam->format().bytes()) != Status::ok)
        return qhy_error;
    fill_frame_outputs(cam, width, height, bits, channels);
    return qhy_success;
}

uint32_t CancelQHYCCDExposing(Qhy_Camera* handle)
{
    QHY_ENTER("CancelQHYCCDExposing");
    // An exposure that has already reached its end stays readable; with none running the call
    // still succeeds.
    return code_of(cam->stop_exposure());
}

uint32_t GetQHYCCDSDKVersion(uint32_t* year, uint32_t* month, uint32_t* day, uint32_t* sub_day)
{
    // The day this stand-in took its present form.
    if (year)
        *year = 26;
    if (month)
        *month = 12;
    if (day)
        *day = 26;
    if (sub_day)
        *sub_day = 0;
    return qhy_success;
}

} // extern "C"
