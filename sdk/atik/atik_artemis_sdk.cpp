/*
 * Answers the Artemis camera API from simulated cameras held in a shared registry. Connecting
 * opens a camera and creates a connection whose address serves as the handle; later calls look the
 * handle up, let a scripted fault answer in their place, and then act on the camera. An image
 * takes a fixed order: start an exposure, poll until it is ready, fetch the data, then ask for the
 * buffer. Cooling is plain bookkeeping in the connection, with no change over time.
 */
#include "sdk/atik/atik_artemis_sdk.h"
#include "sdk/atik/atik_sim.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

using Orv_Sim::Camera;
using Status = Orv_Sim::Camera::Status;

namespace Atik_Sim {

// Optional features are expressed as controls: the API functions test whether the shutter or
// preview control exists and do not look at its value. Cooled models report one temperature
// sensor, others none. The ambient default of 1850 is 18.5 C.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, bool colour, bool cooled,
                                 bool has_shutter, bool has_preview)
{
    Orv_Sim::Sensor_Model m =
        Orv_Sim::basic_model(name, width, height, colour, Orv_Sim::Mosaic::grbg, 16, cooled);
    m.pixel_um = 6.45;
    using C = Orv_Sim::Control_Spec;
    if (has_shutter)
        m.controls.push_back(C{shutter, "Shutter", "Mechanical shutter", 0, 1, 0, false, false});
    if (has_preview)
        m.controls.push_back(C{preview, "Preview", "Fast preview mode", 0, 1, 0, false, false});
    const int64_t type = colour ? ARTEMIS_COLOUR_RGGB : ARTEMIS_COLOUR_NONE;
    m.controls.push_back(C{colour_type, "ColourType", "Colour type", 0, 2, type, false, false});
    m.controls.push_back(C{sensor_count, "TemperatureSensors", "Temperature sensors", 0, 4, cooled ? 1 : 0, false, false});
    m.controls.push_back(C{ambient, "Ambient", "Ambient temperature (1/100 C)", -5000, 5000, 1850, false, false});
    return m;
}

// Even indexes give the cooled mono model, odd ones the colour model. From index 2 on, the
// one-based position is appended to keep names distinct: index 2 is "Atik 414EX 3" with serial
// "SIMATIK2".
Orv_Sim::Sensor_Model stock_model(int index)
{
    Orv_Sim::Sensor_Model m = index % 2 == 0 ? make_model("Atik 414EX", 1392, 1040, false, true, true, true)
                                             : make_model("Atik 320E", 1620, 1220, true, false, false, true);
    if (index % 2 == 1)
        m.mosaic = Orv_Sim::Mosaic::rggb;
    m.serial = "SIMATIK" + std::to_string(index);
    if (index >= 2)
        m.name += " " + std::to_string(index + 1);
    return m;
}

std::shared_ptr<Camera> camera(int index) { return Orv_Sim::Registry::instance().camera(kind, index); }
// Faults for calls that concern no single camera, such as counting the devices.
Orv_Sim::Fault_Script& library_faults() { return Orv_Sim::Registry::instance().library_faults(kind); }
void use_models(std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}
void use_environment() { Orv_Sim::Registry::instance().use_environment(kind); }

} // namespace Atik_Sim

namespace {

// What the library keeps per connected camera beside the simulated sensor.
struct Connection {
    std::shared_ptr<Camera> camera;
    // Guards the image, binning and cooling fields below.
    std::mutex lock;
    // ArtemisImageBuffer hands out a pointer into this vector, so resizing it can invalidate what
    // a caller holds.
    std::vector<uint16_t> image;
    bool image_ready = false;     // downloaded since the last start
    int image_width = 0, image_height = 0, bin = 1;
    // Not both true at once: switching the cooler on clears warming, and warming up clears
    // cooling.
    bool cooling = false, warming = false;
    // The set-point is in whole degrees, the power runs from 0 to 255.
    int setpoint = 0, power = 0;
    bool preview = false;
};

// Protects the map only; the contents of a connection have their own lock.
std::mutex handles_lock;
std::map<void*, std::shared_ptr<Connection>> handles;

// The handle serves as a key and is not dereferenced, so an unknown or already disconnected one
// simply gives null. The returned shared pointer keeps the connection alive for the running call
// even if another thread disconnects meanwhile.
std::shared_ptr<Connection> find(ArtemisHandle h)
{
    std::lock_guard g(handles_lock);
    const auto it = handles.find(h);
    return it == handles.end() ? nullptr : it->second;
}

// States without a case of their own fall to ARTEMIS_OPERATION_FAILED.
int code_of(Status s)
{
    switch (s) {
    case Status::ok: return ARTEMIS_OK;
    case Status::removed:
    case Status::closed: return ARTEMIS_NOT_CONNECTED;
    case Status::no_control:
    case Status::read_only: return ARTEMIS_INVALID_FUNCTION;
    case Status::buffer_too_small: return ARTEMIS_INVALID_PARAMETER;
    default: return ARTEMIS_OPERATION_FAILED;
    }
}

// The status of the read is ignored; v starts at 0, so that is the answer if nothing is written to
// it.
int64_t value_of(Camera& cam, int id)
{
    int64_t v = 0;
    bool a = false;
    cam.get_control(id, v, a);
    return v;
}

// The connection of a handle after any scripted fault of the call; `result` is set when the
// call must answer at once.
std::shared_ptr<Connection> enter(ArtemisHandle h, const char* call, int& result)
{
    auto c = find(h);
    if (!c) {
        result = ARTEMIS_INVALID_PARAMETER;
        return nullptr;
    }
    // Asked before the camera state, so a scripted result wins even when the camera has been
    // removed.
    if (const auto injected = c->camera->faults().enter(call)) {
        result = *injected;
        return nullptr;
    }
    if (const Status s = c->camera->usable(); s != Status::ok) {
        result = code_of(s);
        return nullptr;
    }
    return c;
}

// Needs a parameter named handle and a function that returns int. It leaves c in the scope of the
// function for the code that follows, so it can stand only once in a scope.
#define ATIK_ENTER(call)                     \
    int early = ARTEMIS_OK;                  \
    auto c = enter(handle, call, early);     \
    if (!c)                                  \
        return early;

// Full sensor area divided by the binning, rounded down: 1392 x 1040 at bin 3 gives 464 x 346. Two
// bytes per sample match the uint16_t elements of the image vector.
void apply_format(Connection& c)
{
    const Orv_Sim::Sensor_Model& m = c.camera->model();
    Orv_Sim::Frame_Format f;
    f.width = m.max_width / uint32_t(c.bin);
    f.height = m.max_height / uint32_t(c.bin);
    f.bytes_per_sample = 2;
    f.adc_bits = 16;
    c.camera->set_format(f, c.bin);
}

} // namespace

extern "C" {

int ArtemisAPIVersion(void) { return 20240101; }
bool ArtemisShutdown(void) { return true; }

// An injected value is returned as if it were the count.
int ArtemisDeviceCount(void)
{
    if (const auto injected = Atik_Sim::library_faults().enter("ArtemisDeviceCount"))
        return *injected;
    return int(Orv_Sim::Registry::instance().cameras(Atik_Sim::kind, Atik_Sim::stock_model).size());
}

bool ArtemisDeviceName(int index, char* name)
{
    auto cam = Atik_Sim::camera(index);
    if (!cam || !name || cam->faults().enter("ArtemisDeviceName"))
        return false;
    const std::string& text = cam->model().name;
    // At most 254 characters plus the terminator, so the caller must provide room for 255 bytes.
    const size_t n = std::min<size_t>(254, text.size());
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
    return true;
}

// The fault is asked before open(), so a scripted failure leaves the camera unopened. The format
// is set before the connection enters the map, where other threads can find it. Storing the shared
// pointer under its own address keeps that address valid until disconnect.
ArtemisHandle ArtemisConnect(int index)
{
    auto cam = Atik_Sim::camera(index);
    if (!cam || cam->faults().enter("ArtemisConnect") || cam->open() != Status::ok)
        return nullptr;
    auto c = std::make_shared<Connection>();
    c->camera = cam;
    apply_format(*c);
    std::lock_guard g(handles_lock);
    handles[c.get()] = c;
    return c.get();
}

// Does not check whether the camera is usable, so a removed one can still be disconnected. After
// an injected fault the handle stays connected.
bool ArtemisDisconnect(ArtemisHandle handle)
{
    auto c = find(handle);
    if (!c || c->camera->faults().enter("ArtemisDisconnect"))
        return false;
    c->camera->close();
    std::lock_guard g(handles_lock);
    handles.erase(handle);
    return true;
}

int ArtemisProperties(ArtemisHandle handle, Artemis_Properties* p)
{
    ATIK_ENTER("ArtemisProperties");
    if (!p)
        return ARTEMIS_INVALID_PARAMETER;
    const Orv_Sim::Sensor_Model& m = c->camera->model();
    std::memset(p, 0, sizeof *p);
    p->protocol = 1;
    p->pixels_x = int(m.max_width);
    p->pixels_y = int(m.max_height);
    p->pixel_microns_x = float(m.pixel_um);
    p->pixel_microns_y = float(m.pixel_um);
    if (c->camera->control(Atik_Sim::shutter))
        p->camera_flags |= ARTEMIS_PROPERTIES_CAMERAFLAGS_HAS_SHUTTER;
    if (c->camera->control(Atik_Sim::preview))
        p->camera_flags |= ARTEMIS_PROPERTIES_CAMERAFLAGS_HAS_PREVIEW;
    // Copying one byte less than the field holds keeps the final zero from memset, so long names
    // are cut but terminated.
    std::strncpy(p->description, m.name.c_str(), sizeof p->description - 1);
    std::strncpy(p->manufacturer, "Atik (simulated)", sizeof p->manufacturer - 1);
    return ARTEMIS_OK;
}

// Only square binning from the list of the model is accepted. The binning and the camera format
// change together under the lock.
int ArtemisBin(ArtemisHandle handle, int x, int y)
{
    ATIK_ENTER("ArtemisBin");
    const auto& bins = c->camera->model().bins;
    if (x != y || std::find(bins.begin(), bins.end(), x) == bins.end())
        return ARTEMIS_INVALID_PARAMETER;
    std::lock_guard g(c->lock);
    c->bin = x;
    apply_format(*c);
    return ARTEMIS_OK;
}

// Output pointers may be null and are then skipped. The four offsets are reported as zero.
int ArtemisColourProperties(ArtemisHandle handle, int* colour_type, int* nx, int* ny, int* px, int* py)
{
    ATIK_ENTER("ArtemisColourProperties");
    if (colour_type)
        *colour_type = int(value_of(*c->camera, Atik_Sim::colour_type));
    for (int* o : {nx, ny, px, py})
        if (o)
            *o = 0;
    return ARTEMIS_OK;
}

int ArtemisStartExposureMS(ArtemisHandle handle, int milliseconds)
{
    ATIK_ENTER("ArtemisStartExposureMS");
    if (milliseconds < 0)
        return ARTEMIS_INVALID_PARAMETER;
    std::lock_guard g(c->lock);
    // A new exposure replaces one still running.
    if (c->camera->exposure_state() == Camera::Exposure_State::working)
        c->camera->stop_exposure();
    // The earlier picture is withdrawn: ArtemisImageBuffer returns null until the next download
    // succeeds.
    c->image_ready = false;
    // Widened before multiplying: one hour is 3,600,000,000 microseconds, too much for a 32-bit
    // int.
    c->camera->set_exposure_us(int64_t(milliseconds) * 1000);
    return code_of(c->camera->start_exposure());
}

// Tells that the exposure has finished and can be fetched, not that it has been downloaded; the
// image_ready field records the latter. Errors can only be shown as false.
bool ArtemisImageReady(ArtemisHandle handle)
{
    auto c = find(handle);
    if (!c || c->camera->faults().enter("ArtemisImageReady") || c->camera->usable() != Status::ok)
        return false;
    return c->camera->exposure_state() == Camera::Exposure_State::success;
}

// With no exposure running this is an error, not a silent success.
int ArtemisStopExposure(ArtemisHandle handle)
{
    ATIK_ENTER("ArtemisStopExposure");
    if (c->camera->exposure_state() != Camera::Exposure_State::working)
        return ARTEMIS_OPERATION_FAILED;
    return code_of(c->camera->stop_exposure());
}

// Returns a camera state and not an error code, so a bad handle or an unusable camera becomes
// CAMERA_ERROR. A finished exposure is reported as CAMERA_DOWNLOADING.
int ArtemisCameraState(ArtemisHandle handle)
{
    auto c = find(handle);
    if (!c)
        return CAMERA_ERROR;
    if (const auto injected = c->camera->faults().enter("ArtemisCameraState"))
        return *injected;
    if (c->camera->usable() != Status::ok)
        return CAMERA_ERROR;
    switch (c->camera->exposure_state()) {
    case Camera::Exposure_State::working: return CAMERA_EXPOSING;
    case Camera::Exposure_State::success: return CAMERA_DOWNLOADING;
    default: return CAMERA_IDLE;
    }
}

int ArtemisGetImageData(ArtemisHandle handle, int* x, int* y, int* width, int* height, int* bin_x, int* bin_y)
{
    ATIK_ENTER("ArtemisGetImageData");
    std::lock_guard g(c->lock);
    const Orv_Sim::Frame_Format f = c->camera->format();
    // The buffer is sized from the current format, in samples; the read below takes bytes, hence
    // the factor 2. A frame of 1392 x 1040 is 1,447,680 samples or 2,895,360 bytes.
    c->image.resize(size_t(f.width) * f.height);
    const Status s = c->camera->read_exposure(reinterpret_cast<uint8_t*>(c->image.data()), c->image.size() * 2);
    if (s != Status::ok)
        return s == Status::no_image ? ARTEMIS_OPERATION_FAILED : code_of(s);
    c->image_ready = true;
    c->image_width = int(f.width);
    c->image_height = int(f.height);
    if (x) *x = 0;
    if (y) *y = 0;
    if (width) *width = c->image_width;
    if (height) *height = c->image_height;
    if (bin_x) *bin_x = c->bin;
    if (bin_y) *bin_y = c->bin;
    return ARTEMIS_OK;
}

// The memory belongs to the connection: the caller must not free it, and must be done with it
// before the next download or the disconnect. The lock covers the lookup, not later reads through
// the pointer.
void* ArtemisImageBuffer(ArtemisHandle handle)
{
    auto c = find(handle);
    if (!c || c->camera->faults().enter("ArtemisImageBuffer"))
        return nullptr;
    std::lock_guard g(c->lock);
    return c->image_ready ? c->image.data() : nullptr;
}

// No shutter position is kept; the answer depends on whether the model has a shutter. Closing
// works the same way.
int ArtemisOpenShutter(ArtemisHandle handle)
{
    ATIK_ENTER("ArtemisOpenShutter");
    return c->camera->control(Atik_Sim::shutter) ? ARTEMIS_OK : ARTEMIS_INVALID_FUNCTION;
}

int ArtemisCloseShutter(ArtemisHandle handle)
{
    ATIK_ENTER("ArtemisCloseShutter");
    return c->camera->control(Atik_Sim::shutter) ? ARTEMIS_OK : ARTEMIS_INVALID_FUNCTION;
}

int ArtemisSetPreview(ArtemisHandle handle, bool on)
{
    ATIK_ENTER("ArtemisSetPreview");
    if (!c->camera->control(Atik_Sim::preview))
        return ARTEMIS_INVALID_FUNCTION;
    std::lock_guard g(c->lock);
    c->preview = on;
    return ARTEMIS_OK;
}

// A model without cooling reports no flags, though the power range is still filled in. The level
// reads 0 unless the cooler is on.
int ArtemisCoolingInfo(ArtemisHandle handle, int* flags, int* level, int* minimum, int* maximum, int* setpoint)
{
    ATIK_ENTER("ArtemisCoolingInfo");
    std::lock_guard g(c->lock);
    int f = 0;
    if (c->camera->model().cooled) {
        f = ARTEMIS_COOLING_INFO_HASCOOLING | ARTEMIS_COOLING_INFO_CONTROLLABLE |
            ARTEMIS_COOLING_INFO_ONOFFCOOLINGCONTROL | ARTEMIS_COOLING_INFO_POWERLEVELCONTROL |
            ARTEMIS_COOLING_INFO_SETPOINTCONTROL;
        if (c->warming)
            f |= ARTEMIS_COOLING_INFO_WARMINGUP;
        if (c->cooling)
            f |= ARTEMIS_COOLING_INFO_COOLINGON | ARTEMIS_COOLING_INFO_SETPOINTCOOLING;
    }
    if (flags) *flags = f;
    if (level) *level = c->cooling ? c->power : 0;
    if (minimum) *minimum = 0;
    if (maximum) *maximum = 255;
    if (setpoint) *setpoint = c->setpoint;
    return ARTEMIS_OK;
}

int ArtemisSetCooling(ArtemisHandle handle, int setpoint)
{
    ATIK_ENTER("ArtemisSetCooling");
    if (!c->camera->model().cooled)
        return ARTEMIS_INVALID_FUNCTION;
    std::lock_guard g(c->lock);
    c->cooling = true;
    c->warming = false;
    c->setpoint = setpoint;
    // Raises a low power to 128 but keeps a higher one: 0 becomes 128, 200 stays 200.
    c->power = std::max(c->power, 128);
    return ARTEMIS_OK;
}

// Switches the cooler on as well, even at power 0, and leaves the set-point unchanged.
int ArtemisSetCoolingPower(ArtemisHandle handle, int power)
{
    ATIK_ENTER("ArtemisSetCoolingPower");
    if (!c->camera->model().cooled)
        return ARTEMIS_INVALID_FUNCTION;
    if (power < 0 || power > 255)
        return ARTEMIS_INVALID_PARAMETER;
    std::lock_guard g(c->lock);
    c->cooling = true;
    c->warming = false;
    c->power = power;
    return ARTEMIS_OK;
}

int ArtemisCoolerWarmUp(ArtemisHandle handle)
{
    ATIK_ENTER("ArtemisCoolerWarmUp");
    std::lock_guard g(c->lock);
    if (c->camera->model().cooled) {
        // Must read cooling before the next line clears it: warming up applies only to a cooler
        // that was on. Models without cooling answer ARTEMIS_OK and change nothing.
        c->warming = c->cooling;
        c->cooling = false;
        c->power = 0;
    }
    return ARTEMIS_OK;
}

// Sensor 0 asks for the number of sensors; real sensors count from 1, so the highest valid index
// equals the count. Readings are in hundredths of a degree: a set-point of -10 reads as -1000.
int ArtemisTemperatureSensorInfo(ArtemisHandle handle, int sensor, int* value)
{
    ATIK_ENTER("ArtemisTemperatureSensorInfo");
    const int count = int(value_of(*c->camera, Atik_Sim::sensor_count));
    if (!value || sensor < 0 || sensor > count)
        return ARTEMIS_INVALID_PARAMETER;
    if (sensor == 0) {
        *value = count;
        return ARTEMIS_OK;
    }
    std::lock_guard g(c->lock);
    // A cooling sensor sits at its set-point (whole degrees); other sensors read the ambient.
    *value = c->cooling && sensor == 1 ? c->setpoint * 100 : int(value_of(*c->camera, Atik_Sim::ambient));
    return ARTEMIS_OK;
}

} // extern "C"
