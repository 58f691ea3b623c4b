#include "sdk/touptek/toup_library.h"
#include "sdk/touptek/toup_sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <thread>

using Orv_Sim::Camera;
using Orv_Sim::Control_Spec;
using Orv_Sim::Frame_Format;
using Status = Orv_Sim::Camera::Status;

const char* toup_result_text(Toup_Result result)
{
    switch (result) {
    case TOUP_S_OK: return "Success";
    case TOUP_S_FALSE: return "Success with a remark";
    case TOUP_E_UNEXPECTED: return "Catastrophic failure";
    case TOUP_E_NOTIMPL: return "Not supported or not implemented";
    case TOUP_E_POINTER: return "Pointer that is not valid";
    case TOUP_E_FAIL: return "Generic failure";
    case TOUP_E_ACCESSDENIED: return "Permission denied";
    case TOUP_E_OUTOFMEMORY: return "Out of memory";
    case TOUP_E_INVALIDARG: return "One or more arguments are not valid";
    case TOUP_E_GEN_FAILURE: return "Device not functioning";
    case TOUP_E_BUSY: return "The requested resource is in use";
    case TOUP_E_PENDING: return "The data necessary to complete this operation is not yet available";
    case TOUP_E_WRONG_THREAD: return "Call function in the wrong thread";
    case TOUP_E_TIMEOUT: return "This operation returned because the timeout period expired";
    default: return nullptr;
    }
}

namespace Toup_Sim {

namespace {

constexpr auto worker_slice = std::chrono::milliseconds(20);

// One open camera. `control` serialises starting, stopping and closing; `lock` guards the
// frame handed over and the worker's inputs. The worker calls back with neither held.
struct Session {
    std::string kind;
    int index = 0;
    std::shared_ptr<Camera> cam;

    std::mutex control;
    std::thread worker;
    std::thread awb;

    std::mutex lock;
    std::condition_variable wake;
    bool running = false;
    bool ended = false;                  // the worker announced a disconnection and left
    std::thread::id worker_id;
    Toup_Event_Callback callback = nullptr;
    void* context = nullptr;
    bool trigger_mode = false;
    int triggers = 0;
    std::deque<unsigned> events;
    std::vector<uint8_t> latest;
    Frame_Format latest_format;
    bool fresh = false;
    uint32_t latest_seq = 0;
    std::atomic<int64_t> announced_ns{0};
    unsigned roi_x = 0, roi_y = 0, roi_w = 0, roi_h = 0;
};

std::mutex sessions_lock;
std::map<uintptr_t, std::shared_ptr<Session>> sessions;
uintptr_t next_handle = 0x1000;   // handles are never reused

struct Model_Holder {
    std::shared_ptr<Camera> keep;
    std::u16string name;
    Toup_Model_V2 record{};
};
std::mutex models_lock;
std::map<const Camera*, std::unique_ptr<Model_Holder>> model_records;

std::shared_ptr<Session> find(Toup_Handle h, const char* kind)
{
    std::lock_guard g(sessions_lock);
    const auto it = sessions.find(reinterpret_cast<uintptr_t>(h));
    if (it == sessions.end() || it->second->kind != kind)
        return nullptr;
    return it->second;
}

Toup_Result code_of(Status s)
{
    switch (s) {
    case Status::ok: return TOUP_S_OK;
    case Status::removed: return TOUP_E_GEN_FAILURE;
    case Status::closed: return TOUP_E_UNEXPECTED;
    case Status::video_running:
    case Status::exposure_running: return TOUP_E_BUSY;
    case Status::not_streaming:
    case Status::no_image: return TOUP_E_UNEXPECTED;
    case Status::timeout: return TOUP_E_TIMEOUT;
    case Status::buffer_too_small: return TOUP_E_INVALIDARG;
    case Status::no_control: return TOUP_E_NOTIMPL;
    case Status::read_only: return TOUP_E_ACCESSDENIED;
    }
    return TOUP_E_FAIL;
}

// The session of a handle after the call's scripted fault: `early` holds the answer when the
// call must return at once.
std::shared_ptr<Session> enter(Toup_Handle h, const char* kind, const char* call, Toup_Result& early)
{
    auto s = find(h, kind);
    if (!s) {
        early = TOUP_E_INVALIDARG;
        return nullptr;
    }
    if (const auto injected = s->cam->faults().enter(call)) {
        early = *injected;
        return nullptr;
    }
    if (const Status st = s->cam->usable(); st != Status::ok) {
        early = code_of(st);
        return nullptr;
    }
    return s;
}

#define TOUP_ENTER(call)                          \
    Toup_Result early = TOUP_S_OK;                \
    auto s = enter(h, kind, call, early);         \
    if (!s)                                       \
        return early;

int64_t value_of(Camera& cam, int id, int64_t fallback = 0)
{
    int64_t v = 0;
    bool a = false;
    return cam.get_control(id, v, a) == Status::ok ? v : fallback;
}

void apply_format(Session& s)
{
    Camera& cam = *s.cam;
    const bool raw = value_of(cam, TOUP_OPTION_RAW) != 0;
    const bool deep = value_of(cam, TOUP_OPTION_BITDEPTH) != 0;
    const bool rgb48 = value_of(cam, TOUP_OPTION_RGB) != 0;
    const int bin = int(value_of(cam, TOUP_OPTION_BINNING, 1));
    Frame_Format f;
    {
        std::lock_guard g(s.lock);
        f.width = s.roi_w;
        f.height = s.roi_h;
    }
    f.channels = raw ? 1 : 3;
    f.bytes_per_sample = (raw ? deep : (deep && rgb48)) ? 2 : 1;
    f.adc_bits = f.bytes_per_sample == 2 ? cam.model().adc_bits : 8;
    f.sample_shift = 0;   // 16-bit samples sit in the low bits
    cam.set_format(f, bin);
    cam.set_start(int(s.roi_x), int(s.roi_y));
}

// A new exposure starts now: restarts the stream's frame clock.
void restart_exposure(Camera& cam)
{
    cam.set_format(cam.format(), cam.bin());
}

void worker_main(Session* s)
{
    std::vector<uint8_t> buffer;
    bool armed = false;
    for (;;) {
        std::deque<unsigned> events;
        bool triggered = false, have_trigger = false;
        {
            std::unique_lock g(s->lock);
            if (!s->running)
                return;
            triggered = s->trigger_mode;
            if (triggered && s->triggers == 0 && s->events.empty())
                s->wake.wait_for(g, worker_slice,
                                 [&] { return !s->running || s->triggers > 0 || !s->events.empty(); });
            if (!s->running)
                return;
            events.swap(s->events);
            triggered = s->trigger_mode;
            have_trigger = s->triggers > 0;
        }
        for (const unsigned e : events)
            s->callback(e, s->context);
        if (triggered && !have_trigger) {
            armed = false;
            if (s->cam->present())
                continue;
        } else if (triggered && !armed) {
            armed = true;
            restart_exposure(*s->cam);
        }
        const Frame_Format f = s->cam->format();
        buffer.resize(f.bytes());
        const Status st = s->cam->read_video(buffer.data(), buffer.size(), int(worker_slice.count()));
        if (st == Status::ok) {
            {
                std::lock_guard g(s->lock);
                s->latest.swap(buffer);
                s->latest_format = f;
                s->latest_seq = s->cam->last_frame_number();
                s->fresh = true;
                if (s->trigger_mode && s->triggers > 0)
                    --s->triggers;
            }
            armed = false;
            s->announced_ns = std::chrono::steady_clock::now().time_since_epoch().count();
            s->callback(TOUP_EVENT_IMAGE, s->context);
        } else if (st == Status::removed) {
            {
                std::lock_guard g(s->lock);
                s->ended = true;
            }
            s->callback(TOUP_EVENT_DISCONNECTED, s->context);
            return;   // an unplugged camera says nothing more
        } else if (st != Status::timeout) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// With `control` held.
void stop_worker(Session& s)
{
    {
        std::lock_guard g(s.lock);
        s.running = false;
    }
    s.wake.notify_all();
    s.cam->stop_video();   // wakes a read in progress
    if (s.worker.joinable())
        s.worker.join();
    if (s.awb.joinable())
        s.awb.join();
    std::lock_guard g(s.lock);
    s.worker_id = {};
    s.triggers = 0;
    s.events.clear();
    s.fresh = false;
}

// Model names are UTF-8; the library's texts are UTF-16 (characters of the basic plane).
std::u16string widen(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        auto next = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) & 0x3F : 0; };
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            out.push_back(char16_t(((c & 0x1F) << 6) | next(1)));
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            out.push_back(char16_t(((c & 0x0F) << 12) | (next(1) << 6) | next(2)));
            i += 3;
        } else {
            out.push_back(u'?');
            i += (c & 0xF8) == 0xF0 ? 4 : 1;
        }
    }
    return out;
}

std::u16string camera_id_text(const std::string& kind, int index)
{
    return widen("toupsim:" + kind + ":" + std::to_string(index));
}

const Toup_Model_V2* model_record(const std::shared_ptr<Camera>& cam)
{
    std::lock_guard g(models_lock);
    auto& slot = model_records[cam.get()];
    if (!slot) {
        slot = std::make_unique<Model_Holder>();
        slot->keep = cam;
        const Orv_Sim::Sensor_Model& m = cam->model();
        slot->name = widen(m.name);
        Toup_Model_V2& r = slot->record;
        r.name = slot->name.c_str();
        for (const Control_Spec& c : m.controls) {
            if (c.id == value_flags)
                r.flag = static_cast<unsigned long long>(c.default_value);
            if (c.id == value_speed)
                r.maxspeed = unsigned(c.maximum);
            if (c.id == TOUP_OPTION_FAN)
                r.maxfanspeed = unsigned(c.maximum);
        }
        r.preview = 1;
        r.xpixsz = r.ypixsz = float(m.pixel_um);
        r.res[0] = {m.max_width, m.max_height};
    }
    return &slot->record;
}

bool in_range(const Camera& cam, int id, int64_t value, Toup_Result& result)
{
    const Control_Spec* c = cam.control(id);
    if (!c) {
        result = TOUP_E_NOTIMPL;
        return false;
    }
    if (value < c->minimum || value > c->maximum) {
        result = TOUP_E_INVALIDARG;
        return false;
    }
    return true;
}

} // namespace

// ---- the simulated cameras --------------------------------------------------------------------------

Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, const Model_Options& o)
{
    Orv_Sim::Sensor_Model m;
    m.name = name;
    m.max_width = width;
    m.max_height = height;
    m.colour = o.colour;
    m.mosaic = o.colour ? o.mosaic : Orv_Sim::Mosaic::none;
    m.adc_bits = o.adc_bits;
    m.bins = {1, 2, 3, 4, 5, 6, 7, 8};
    m.cooled = o.cooled;
    uint64_t flags = 0;
    if (!o.colour)
        flags |= TOUP_FLAG_MONO;
    // The library's flag of the sensor's raw depth; an 8-bit sensor has none.
    const std::pair<int, uint64_t> raw_depth_flags[] = {
        {10, TOUP_FLAG_RAW10}, {12, TOUP_FLAG_RAW12}, {14, TOUP_FLAG_RAW14}, {16, TOUP_FLAG_RAW16}};
    for (const auto& [bits, flag] : raw_depth_flags)
        if (o.adc_bits == bits)
            flags |= flag;
    using C = Control_Spec;
    auto add = [&](int id, const char* n, int64_t lo, int64_t hi, int64_t def, bool writable = true) {
        m.controls.push_back(C{id, n, n, lo, hi, def, writable, false});
    };
    add(TOUP_OPTION_RAW, "raw", 0, 1, 0);
    add(TOUP_OPTION_BITDEPTH, "bit depth", 0, 1, 0);
    add(TOUP_OPTION_RGB, "rgb", 0, 1, 0);
    add(TOUP_OPTION_BYTEORDER, "byte order", 0, 1, 0);
    add(TOUP_OPTION_BINNING, "binning", 1, 8, 1);
    add(TOUP_OPTION_TRIGGER, "trigger", 0, 1, 0);
    add(TOUP_OPTION_BLACKLEVEL, "black level", 0, 31 << (o.adc_bits > 8 ? o.adc_bits - 8 : 0), 0);
    add(TOUP_OPTION_TAILLIGHT, "taillight", 0, 1, 1);
    add(value_temperature, "temperature", -500, 1000, 215, false);
    add(value_speed, "speed", 0, 2, 0);
    add(value_gain, "gain", 100, 5000, 100);
    add(value_exposure, "exposure", 15, 3600000000LL, 10000);
    add(value_hue, "hue", -180, 180, 0);
    add(value_saturation, "saturation", 0, 255, 128);
    add(value_brightness, "brightness", -255, 255, 0);
    add(value_contrast, "contrast", -255, 255, 0);
    add(value_gamma, "gamma", 20, 180, 100);
    add(value_auto_exposure, "auto exposure", 0, 1, 0);
    flags |= TOUP_FLAG_GETTEMPERATURE;
    if (o.colour) {
        add(value_colour_temp, "colour temperature", 2000, 15000, 6503);
        add(value_tint, "tint", 200, 2500, 1000);
    }
    if (o.conversion_gain) {
        flags |= o.cooled ? TOUP_FLAG_CGHDR : TOUP_FLAG_CG;
        add(TOUP_OPTION_CG, "conversion gain", 0, o.cooled ? 3 : 2, 0);
    }
    if (o.cooled) {
        flags |= TOUP_FLAG_TEC_ONOFF | TOUP_FLAG_PUTTEMPERATURE | TOUP_FLAG_FAN | TOUP_FLAG_HEAT |
                 TOUP_FLAG_HIGH_FULLWELL | TOUP_FLAG_LOW_NOISE;
        add(TOUP_OPTION_TEC, "cooler", 0, 1, 0);
        add(TOUP_OPTION_TECTARGET, "cooler target", -500, 400, 100);
        add(TOUP_OPTION_TEC_VOLTAGE, "cooler voltage", 0, 240, 0, false);
        add(TOUP_OPTION_TEC_VOLTAGE_MAX, "cooler voltage maximum", 0, 240, 240, false);
        add(TOUP_OPTION_FAN, "fan", 0, 3, 1);
        add(TOUP_OPTION_HEAT_MAX, "heater maximum", 0, 10, 10, false);
        add(TOUP_OPTION_HEAT, "heater", 0, 10, 0);
        add(TOUP_OPTION_HIGH_FULLWELL, "high full-well", 0, 1, 0);
        add(TOUP_OPTION_LOW_NOISE, "low noise", 0, 1, 0);
    }
    add(value_flags, "flags", 0, 0, int64_t(flags), false);
    // Shortest frame period: about what a USB3 link carries at full frame.
    m.readout_us = int64_t(double(width) * height * (o.adc_bits > 8 ? 2 : 1) / 380e6 * 1e6);
    return m;
}

Orv_Sim::Sensor_Model stock_model(const std::string& kind, int index)
{
    static const std::map<std::string, std::string> brands{
        {"altair", "Altair"},   {"touptek", "ToupTek"}, {"ogma", "OGMA"},       {"nncam", "RisingCam"},
        {"starshootg", "Starshoot"}, {"omegon", "Omegon"}, {"svbonycam", "SVBONY"}};
    const auto it = brands.find(kind);
    const std::string brand = it == brands.end() ? kind : it->second;
    Orv_Sim::Sensor_Model m = Orv_Sim::stock_in_turn(
        index, {[&] {
                    auto model = make_model(brand + " Sim Colour", 1920, 1080, Model_Options{});
                    model.pixel_um = 2.9;
                    return model;
                },
                [&] {
                    Model_Options o;
                    o.colour = false;
                    o.conversion_gain = false;
                    auto model = make_model(brand + " Sim Mono", 1280, 960, o);
                    model.pixel_um = 3.75;
                    return model;
                },
                [&] {
                    Model_Options o;
                    o.adc_bits = 14;
                    o.cooled = true;
                    auto model = make_model(brand + " Sim Cooled Colour", 4144, 2822, o);
                    model.pixel_um = 4.63;
                    return model;
                }});
    m.serial = "SIMTP" + std::to_string(index);
    if (index >= 3)
        m.name += " " + std::to_string(index + 1);
    return m;
}

std::shared_ptr<Camera> camera(const std::string& kind, int index)
{
    return Orv_Sim::Registry::instance().camera(kind, index);
}

Orv_Sim::Fault_Script& library_faults(const std::string& kind)
{
    return Orv_Sim::Registry::instance().library_faults(kind);
}

void use_models(const std::string& kind, std::vector<Orv_Sim::Sensor_Model> models)
{
    Orv_Sim::Registry::instance().set_models(kind, std::move(models));
}

void use_environment(const std::string& kind)
{
    Orv_Sim::Registry::instance().use_environment(kind);
}

namespace {

std::shared_ptr<Session> session_of(const std::string& kind, int index)
{
    std::lock_guard g(sessions_lock);
    for (const auto& [h, s] : sessions)
        if (s->kind == kind && s->index == index)
            return s;
    return nullptr;
}

} // namespace

bool post_event(const std::string& kind, int index, unsigned event)
{
    auto s = session_of(kind, index);
    if (!s)
        return false;
    {
        std::lock_guard g(s->lock);
        if (!s->running || s->ended)
            return false;
        s->events.push_back(event);
    }
    s->wake.notify_all();
    return true;
}

bool pull_running(const std::string& kind, int index)
{
    auto s = session_of(kind, index);
    if (!s)
        return false;
    std::lock_guard g(s->lock);
    return s->running && !s->ended;
}

int64_t last_image_announced_ns(const std::string& kind, int index)
{
    auto s = session_of(kind, index);
    return s ? s->announced_ns.load() : 0;
}

// ---- the library -------------------------------------------------------------------------------------

const char16_t* Library::version()
{
    library_faults(kind).enter("Version");
    return u"simulated";
}

unsigned Library::enum_v2(Toup_Device_V2* list)
{
    if (library_faults(kind).enter("EnumV2"))
        return 0;
    const std::string k = kind;
    const auto cams =
        Orv_Sim::Registry::instance().cameras(k, [&k](int index) { return stock_model(k, index); });
    const unsigned count = unsigned(std::min<size_t>(cams.size(), TOUP_MAX));
    if (!list)
        return count;
    for (unsigned i = 0; i < count; ++i) {
        Toup_Device_V2& d = list[i];
        std::memset(&d, 0, sizeof d);
        const std::u16string name = widen(cams[i]->model().name).substr(0, 63);
        const std::u16string id = camera_id_text(kind, int(i)).substr(0, 63);
        std::copy(name.begin(), name.end(), d.displayname);
        std::copy(id.begin(), id.end(), d.id);
        d.model = model_record(cams[i]);
    }
    return count;
}

Toup_Handle Library::open(const char16_t* camera_id)
{
    if (!camera_id)
        return nullptr;
    const std::u16string wanted(camera_id);
    const std::u16string lead = widen(std::string("toupsim:") + kind + ":");
    if (wanted.compare(0, lead.size(), lead) != 0)
        return nullptr;
    int index = 0;
    for (size_t i = lead.size(); i < wanted.size(); ++i) {
        if (wanted[i] < u'0' || wanted[i] > u'9' || index > 1000)
            return nullptr;
        index = index * 10 + int(wanted[i] - u'0');
    }
    auto cam = camera(kind, index);
    if (!cam || cam->faults().enter("Open") || cam->is_open() || cam->open() != Status::ok)
        return nullptr;
    // Opening starts from the library's defaults: processed RGB24, no binning, video mode.
    for (const int option : {TOUP_OPTION_RAW, TOUP_OPTION_BITDEPTH, TOUP_OPTION_RGB, TOUP_OPTION_BYTEORDER,
                             TOUP_OPTION_TRIGGER})
        cam->set_control(option, 0, false);
    cam->set_control(TOUP_OPTION_BINNING, 1, false);
    cam->set_exposure_us(value_of(*cam, value_exposure, 10000));
    auto s = std::make_shared<Session>();
    s->kind = kind;
    s->index = index;
    s->cam = cam;
    s->roi_w = cam->model().max_width;
    s->roi_h = cam->model().max_height;
    apply_format(*s);
    std::lock_guard g(sessions_lock);
    next_handle += 0x10;
    sessions[next_handle] = s;
    return reinterpret_cast<Toup_Handle>(next_handle);
}

void Library::close(Toup_Handle h)
{
    auto s = find(h, kind);
    if (!s)
        return;
    {
        std::lock_guard c(s->control);
        stop_worker(*s);
        s->cam->close();
    }
    std::lock_guard g(sessions_lock);
    sessions.erase(reinterpret_cast<uintptr_t>(h));
}

Toup_Result Library::get_resolution(Toup_Handle h, unsigned index, int* width, int* height)
{
    TOUP_ENTER("get_Resolution");
    if (index != 0)
        return TOUP_E_INVALIDARG;
    if (width)
        *width = int(s->cam->model().max_width);
    if (height)
        *height = int(s->cam->model().max_height);
    return TOUP_S_OK;
}

Toup_Result Library::get_max_bit_depth(Toup_Handle h)
{
    TOUP_ENTER("get_MaxBitDepth");
    return s->cam->model().adc_bits;
}

Toup_Result Library::get_pixel_size(Toup_Handle h, unsigned index, float* x, float* y)
{
    TOUP_ENTER("get_PixelSize");
    if (index != 0 || !x || !y)
        return TOUP_E_INVALIDARG;
    *x = *y = float(s->cam->model().pixel_um);
    return TOUP_S_OK;
}

Toup_Result Library::get_exp_time_range(Toup_Handle h, unsigned* minimum, unsigned* maximum, unsigned* def)
{
    TOUP_ENTER("get_ExpTimeRange");
    const Control_Spec* c = s->cam->control(value_exposure);
    if (!c)
        return TOUP_E_NOTIMPL;
    if (minimum)
        *minimum = unsigned(c->minimum);
    if (maximum)
        *maximum = unsigned(c->maximum);
    if (def)
        *def = unsigned(c->default_value);
    return TOUP_S_OK;
}

Toup_Result Library::get_expo_again_range(Toup_Handle h, unsigned short* minimum, unsigned short* maximum,
                                          unsigned short* def)
{
    TOUP_ENTER("get_ExpoAGainRange");
    const Control_Spec* c = s->cam->control(value_gain);
    if (!c)
        return TOUP_E_NOTIMPL;
    if (minimum)
        *minimum = static_cast<unsigned short>(c->minimum);
    if (maximum)
        *maximum = static_cast<unsigned short>(c->maximum);
    if (def)
        *def = static_cast<unsigned short>(c->default_value);
    return TOUP_S_OK;
}

Toup_Result Library::get_max_speed(Toup_Handle h)
{
    TOUP_ENTER("get_MaxSpeed");
    const Control_Spec* c = s->cam->control(value_speed);
    return c ? Toup_Result(c->maximum) : TOUP_E_NOTIMPL;
}

Toup_Result Library::get_speed(Toup_Handle h, unsigned short* speed)
{
    TOUP_ENTER("get_Speed");
    int64_t v = 0;
    bool a = false;
    if (const Status st = s->cam->get_control(value_speed, v, a); st != Status::ok)
        return code_of(st);
    if (!speed)
        return TOUP_E_POINTER;
    *speed = static_cast<unsigned short>(v);
    return TOUP_S_OK;
}

Toup_Result Library::get_option(Toup_Handle h, unsigned option, int* value)
{
    TOUP_ENTER("get_Option");
    if (option >= unsigned(value_flags))
        return TOUP_E_INVALIDARG;
    int64_t v = 0;
    bool a = false;
    if (const Status st = s->cam->get_control(int(option), v, a); st != Status::ok)
        return code_of(st);
    if (!value)
        return TOUP_E_POINTER;
    *value = int(v);
    return TOUP_S_OK;
}

Toup_Result Library::get_fan_max_speed(Toup_Handle h)
{
    TOUP_ENTER("get_FanMaxSpeed");
    const Control_Spec* c = s->cam->control(TOUP_OPTION_FAN);
    return c ? Toup_Result(c->maximum) : TOUP_E_NOTIMPL;
}

Toup_Result Library::get_temperature(Toup_Handle h, short* tenths)
{
    TOUP_ENTER("get_Temperature");
    int64_t v = 0;
    bool a = false;
    if (const Status st = s->cam->get_control(value_temperature, v, a); st != Status::ok)
        return code_of(st);
    if (!tenths)
        return TOUP_E_POINTER;
    *tenths = short(v);
    return TOUP_S_OK;
}

Toup_Result Library::get_roi(Toup_Handle h, unsigned* x, unsigned* y, unsigned* width, unsigned* height)
{
    TOUP_ENTER("get_Roi");
    std::lock_guard g(s->lock);
    if (x)
        *x = s->roi_x;
    if (y)
        *y = s->roi_y;
    if (width)
        *width = s->roi_w;
    if (height)
        *height = s->roi_h;
    return TOUP_S_OK;
}

Toup_Result Library::get_raw_format(Toup_Handle h, unsigned* fourcc, unsigned* bits)
{
    TOUP_ENTER("get_RawFormat");
    unsigned code = TOUP_MAKEFOURCC('G', 'R', 'E', 'Y');
    switch (s->cam->model().mosaic) {
    case Orv_Sim::Mosaic::rggb: code = TOUP_MAKEFOURCC('R', 'G', 'G', 'B'); break;
    case Orv_Sim::Mosaic::bggr: code = TOUP_MAKEFOURCC('B', 'G', 'G', 'R'); break;
    case Orv_Sim::Mosaic::gbrg: code = TOUP_MAKEFOURCC('G', 'B', 'R', 'G'); break;
    case Orv_Sim::Mosaic::grbg: code = TOUP_MAKEFOURCC('G', 'R', 'B', 'G'); break;
    case Orv_Sim::Mosaic::none: break;
    }
    if (fourcc)
        *fourcc = code;
    if (bits)
        *bits = unsigned(s->cam->model().adc_bits);
    return TOUP_S_OK;
}

Toup_Result Library::put_roi(Toup_Handle h, unsigned x, unsigned y, unsigned width, unsigned height)
{
    TOUP_ENTER("put_Roi");
    const Orv_Sim::Sensor_Model& m = s->cam->model();
    if (width == 0 && height == 0) {
        x = y = 0;
        width = m.max_width;
        height = m.max_height;
    }
    // The library aligns the region to the colour cell.
    x &= ~1u;
    y &= ~1u;
    width &= ~1u;
    height &= ~1u;
    if (width < 16 || height < 16 || uint64_t(x) + width > m.max_width || uint64_t(y) + height > m.max_height)
        return TOUP_E_INVALIDARG;
    {
        std::lock_guard g(s->lock);
        s->roi_x = x;
        s->roi_y = y;
        s->roi_w = width;
        s->roi_h = height;
    }
    apply_format(*s);
    return TOUP_S_OK;
}

Toup_Result Library::put_option(Toup_Handle h, unsigned option, int value)
{
    TOUP_ENTER("put_Option");
    if (option >= unsigned(value_flags))
        return TOUP_E_INVALIDARG;
    Toup_Result refused = TOUP_S_OK;
    if (!in_range(*s->cam, int(option), value, refused))
        return refused;
    if (const Status st = s->cam->set_control(int(option), value, false); st != Status::ok)
        return code_of(st);
    switch (option) {
    case TOUP_OPTION_RAW:
    case TOUP_OPTION_BITDEPTH:
    case TOUP_OPTION_RGB:
    case TOUP_OPTION_BINNING: apply_format(*s); break;
    case TOUP_OPTION_TRIGGER: {
        std::lock_guard g(s->lock);
        s->trigger_mode = value != 0;
        s->triggers = 0;
        break;
    }
    case TOUP_OPTION_TEC:
        // The cooler drives at half its maximum while on.
        s->cam->force_control(TOUP_OPTION_TEC_VOLTAGE, value ? value_of(*s->cam, TOUP_OPTION_TEC_VOLTAGE_MAX) / 2 : 0);
        break;
    default: break;
    }
    s->wake.notify_all();
    return TOUP_S_OK;
}

Toup_Result Library::put_expo_time(Toup_Handle h, unsigned microseconds)
{
    TOUP_ENTER("put_ExpoTime");
    Toup_Result refused = TOUP_S_OK;
    if (!in_range(*s->cam, value_exposure, microseconds, refused))
        return refused;
    s->cam->set_control(value_exposure, microseconds, false);
    s->cam->set_exposure_us(microseconds);
    // The exposure under way is cut to the new time.
    if (s->cam->video_running())
        restart_exposure(*s->cam);
    return TOUP_S_OK;
}

Toup_Result Library::put_expo_again(Toup_Handle h, unsigned short gain)
{
    return put_value(h, "put_ExpoAGain", value_gain, gain);
}

Toup_Result Library::put_value(Toup_Handle h, const char* call, int id, int value)
{
    TOUP_ENTER(call);
    Toup_Result refused = TOUP_S_OK;
    if (!in_range(*s->cam, id, value, refused))
        return refused;
    return code_of(s->cam->set_control(id, value, false));
}

Toup_Result Library::put_speed(Toup_Handle h, unsigned short speed)
{
    return put_value(h, "put_Speed", value_speed, speed);
}

Toup_Result Library::trigger(Toup_Handle h, unsigned short count)
{
    TOUP_ENTER("Trigger");
    {
        std::lock_guard g(s->lock);
        if (!s->running || !s->trigger_mode)
            return TOUP_E_UNEXPECTED;
        // Count 0 cancels the triggers not yet served.
        s->triggers = count == 0 ? 0 : s->triggers + count;
    }
    s->wake.notify_all();
    return TOUP_S_OK;
}

Toup_Result Library::awb_once(Toup_Handle h, Toup_Temp_Tint_Callback callback, void* context)
{
    TOUP_ENTER("AwbOnce");
    if (!s->cam->model().colour)
        return TOUP_E_NOTIMPL;
    std::lock_guard c(s->control);
    if (s->awb.joinable())
        s->awb.join();
    auto cam = s->cam;
    // The balance settles on daylight a few frames later, on a thread of the library.
    s->awb = std::thread([cam, callback, context] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cam->set_control(value_colour_temp, 6503, false);
        cam->set_control(value_tint, 1000, false);
        if (callback)
            callback(6503, 1000, context);
    });
    return TOUP_S_OK;
}

Toup_Result Library::put_temp_tint(Toup_Handle h, int temp, int tint)
{
    TOUP_ENTER("put_TempTint");
    Toup_Result refused = TOUP_S_OK;
    if (!in_range(*s->cam, value_colour_temp, temp, refused) || !in_range(*s->cam, value_tint, tint, refused))
        return refused;
    s->cam->set_control(value_colour_temp, temp, false);
    s->cam->set_control(value_tint, tint, false);
    return TOUP_S_OK;
}

Toup_Result Library::get_temp_tint(Toup_Handle h, int* temp, int* tint)
{
    TOUP_ENTER("get_TempTint");
    if (!s->cam->model().colour)
        return TOUP_E_NOTIMPL;
    if (temp)
        *temp = int(value_of(*s->cam, value_colour_temp));
    if (tint)
        *tint = int(value_of(*s->cam, value_tint));
    return TOUP_S_OK;
}

Toup_Result Library::pull_image(Toup_Handle h, const char* call, void* buffer, int still, int bits,
                                Toup_Frame_Info_V2* info_v2, Toup_Frame_Info_V3* info_v3)
{
    TOUP_ENTER(call);
    if (!buffer)
        return TOUP_E_POINTER;
    if (still != 0)
        return TOUP_E_UNEXPECTED;   // no still images in this library
    std::lock_guard g(s->lock);
    if (!s->fresh)
        return TOUP_E_UNEXPECTED;
    const Frame_Format& f = s->latest_format;
    const int native = (f.channels == 1 ? 8 : 24) * f.bytes_per_sample;
    if (bits != 0 && bits != native)
        return TOUP_E_INVALIDARG;
    std::memcpy(buffer, s->latest.data(), s->latest.size());
    s->fresh = false;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (info_v2)
        *info_v2 = Toup_Frame_Info_V2{f.width, f.height, 0, s->latest_seq, static_cast<unsigned long long>(now.count())};
    if (info_v3) {
        *info_v3 = Toup_Frame_Info_V3{};
        info_v3->width = f.width;
        info_v3->height = f.height;
        info_v3->seq = s->latest_seq;
        info_v3->timestamp = static_cast<unsigned long long>(now.count());
        info_v3->expotime = unsigned(s->cam->exposure_us());
    }
    return TOUP_S_OK;
}

Toup_Result Library::start_pull_mode(Toup_Handle h, Toup_Event_Callback callback, void* context)
{
    TOUP_ENTER("StartPullModeWithCallback");
    if (!callback)
        return TOUP_E_POINTER;
    {
        std::lock_guard g(s->lock);
        if (s->worker_id == std::this_thread::get_id())
            return TOUP_E_WRONG_THREAD;
    }
    std::lock_guard c(s->control);
    // A second start replaces the first.
    stop_worker(*s);
    if (const Status st = s->cam->start_video(); st != Status::ok)
        return code_of(st);
    std::lock_guard g(s->lock);
    s->callback = callback;
    s->context = context;
    s->running = true;
    s->ended = false;
    s->fresh = false;
    s->trigger_mode = value_of(*s->cam, TOUP_OPTION_TRIGGER) != 0;
    s->worker = std::thread(worker_main, s.get());
    s->worker_id = s->worker.get_id();
    return TOUP_S_OK;
}

Toup_Result Library::stop(Toup_Handle h)
{
    auto s = find(h, kind);
    if (!s)
        return TOUP_E_INVALIDARG;
    if (const auto injected = s->cam->faults().enter("Stop"))
        return *injected;
    {
        std::lock_guard g(s->lock);
        if (s->worker_id == std::this_thread::get_id())
            return TOUP_E_WRONG_THREAD;
    }
    std::lock_guard c(s->control);
    stop_worker(*s);
    return TOUP_S_OK;
}

} // namespace Toup_Sim
