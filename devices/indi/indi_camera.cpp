#include "devices/indi/indi_camera.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "devices/device_events.h"
#include "devices/indi/fits_blob.h"
#include "devices/indi/indi_helper.h"
#include "devices/indi/indi_names.h"

#include <basedevice.h>
#include <indiproperty.h>
#include <indipropertyblob.h>
#include <sharedblob.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace Orvantel_INDI {

namespace N = Names;
using namespace std::chrono_literals;

namespace {
const std::string tag = "[INDI-CAMERA] ";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An image that arrives after more than this since the end of its exposure came over a slow
// link: losing the server then is the link's failure to keep up.
constexpr int64_t slow_transfer_ms = 5000;
// How long a silent link is waited for, after the longest transfer so far (at least).
constexpr int64_t silence_allowance_ms = 30000;

} // namespace

// ---- owned BLOB bytes ----------------------------------------------------------------------------

Owned_Blob& Owned_Blob::operator=(Owned_Blob&& o) noexcept
{
    if (this != &o) {
        release();
        data = o.data;
        length = o.length;
        format = std::move(o.format);
        sequence = o.sequence;
        library_owned = o.library_owned;
        borrowed = o.borrowed;
        o.data = nullptr;
        o.length = 0;
    }
    return *this;
}

void Owned_Blob::release()
{
    if (data && !borrowed) {
        if (library_owned)
            IDSharedBlobFree(data);
        else
            std::free(data);
    }
    data = nullptr;
    length = 0;
}

Owned_Blob Owned_Blob::adopt(void* d, size_t n, std::string f, uint64_t seq)
{
    Owned_Blob b;
    b.data = d;
    b.length = n;
    b.format = std::move(f);
    b.sequence = seq;
    b.library_owned = true;
    return b;
}

Owned_Blob Owned_Blob::borrow(const void* d, size_t n, std::string f)
{
    Owned_Blob b;
    b.data = const_cast<void*>(d);
    b.length = n;
    b.format = std::move(f);
    b.borrowed = true;
    return b;
}

Owned_Blob Owned_Blob::copy_of(const void* d, size_t n, std::string f, uint64_t seq)
{
    Owned_Blob b;
    b.data = std::malloc(n ? n : 1);
    if (!b.data)
        throw std::bad_alloc();
    std::memcpy(b.data, d, n);
    b.length = n;
    b.format = std::move(f);
    b.sequence = seq;
    return b;
}

// ---- construction ---------------------------------------------------------------------------------

Indi_Camera::Indi_Camera()
{
    set_engine_mode(Orvantel::Ids::engine_framework);
    helper = std::make_unique<indi_helper>(this, nullptr, Orvantel_Device::device_camera, tag);
    log("Instantiated Server", Log_Level::info);
}

Indi_Camera::~Indi_Camera()
{
    // The listener thread may still call in until the connection is closed: close it first,
    // while the helper and the cache are still there.
    if (BaseClient::isServerConnected())
        BaseClient::disconnectServer(0);
    log("Deallocated Server memory", Log_Level::info);
    helper.reset();
}

void Indi_Camera::log(const std::string& text, Log_Level level) const { log_line(tag + text, level); }

void Indi_Camera::raise_camera_error(const std::string& text)
{
    log_line(tag + text, Log_Level::error);
    throw std::runtime_error(text);
}

std::string Indi_Camera::current() const
{
    std::lock_guard hold(names_lock);
    return current_device;
}

void Indi_Camera::set_current(const std::string& name)
{
    std::lock_guard hold(names_lock);
    current_device = name;
}

bool Indi_Camera::is_current(const std::string& device) const
{
    std::lock_guard hold(names_lock);
    return !current_device.empty() && device == current_device;
}

std::string Indi_Camera::pixel_format() const
{
    std::lock_guard hold(names_lock);
    return pixel_format_name;
}

int Indi_Camera::bits_per_pixel_now() const
{
    std::lock_guard hold(bit_depth_mutex);
    return bits_per_pixel;
}

template <typename Vector>
void Indi_Camera::queue_copy(Orvantel::Ids::Qz_Event_Id id, const Vector& v)
{
    // The copy belongs to the receiver; without one, none is made.
    if (event_target.load())
        queue_event(id, new Vector(v));
}

void Indi_Camera::queue_event(Orvantel::Ids::Qz_Event_Id id, void* client_data)
{
    wxEvtHandler* target = event_target.load();
    if (!target)
        return;
    Orv_QZ_Event* e = Orvantel_Device::new_device_event(id, Orvantel_Device::device_camera);
    e->SetClientData(client_data);
    target->QueueEvent(e);
}

void Indi_Camera::attach_panel(wxEvtHandler* target, wxEvtHandler* owner)
{
    // One helper for the client's life: it keeps what the server announced; only where its
    // server and device events go changes.
    helper->set_panel(owner ? owner : target);
    event_target = target;
}

// ---- Devices ----------------------------------------------------------------------------------------

void Indi_Camera::connect_server(const std::string& host, int port)
{
    {
        std::lock_guard hold(names_lock);
        lost_link_reason.clear();
    }
    // The library keeps its socket to itself: its byte count is how a slow image shows life.
    link_bytes.connect_counted(host, port, [&] { return helper->connect_server(host, port); });
}

void Indi_Camera::disconnect_server()
{
    std::string name = current();
    helper->disconnect_server(name);
    set_current(name);
    // libindi 1.9.9 does not report a disconnect the client asked for: report it as the
    // library would, with exit code 0 (a later report of the same end is ignored).
    if (helper->is_server_connected())
        serverDisconnected(0);
}

void Indi_Camera::watch_device(const std::string& name)
{
    if (!name.empty() && name == current() && helper->is_device_connected(name))
        return;
    clear_cache();
    std::string name_out = current();
    // A camera connected already is taken as it is: asking it to connect again would first
    // disconnect it for the client that connected it.
    helper->watch_device(name, name_out, false);
    set_current(name_out);
    if (helper->is_device_connected(name))
        adopt_known_camera(name);
}

void Indi_Camera::keep_known(const std::string& device, const Number_Vector* n, const Switch_Vector* s,
                             const Text_Vector* t)
{
    std::lock_guard hold(known_lock);
    Known_Camera& k = known_cameras[device];
    if (n)
        k.numbers[n->name] = *n;
    else if (s)
        k.switch_vectors[s->name] = *s;
    else if (t)
        k.texts[t->name] = *t;
}

void Indi_Camera::adopt_known_camera(const std::string& name)
{
    Known_Camera k;
    {
        std::lock_guard hold(known_lock);
        const auto at = known_cameras.find(name);
        if (at == known_cameras.end())
            return;
        k = at->second;
    }
    log("Taking camera " + name + " as it is: connected already", Log_Level::info);
    // Defined again for this client only: the camera list knows the device already (no
    // interface bits), and the connection is on.
    for (const auto& [_, v] : k.numbers)
        on_property_defined(name, 0, INDI_NUMBER, &v, nullptr, nullptr);
    for (const auto& [_, v] : k.switch_vectors)
        if (v.name != N::connection)
            on_property_defined(name, 0, INDI_SWITCH, nullptr, &v, nullptr);
    for (const auto& [_, v] : k.texts)
        on_property_defined(name, 0, INDI_TEXT, nullptr, nullptr, &v);
    device_ready = true;
    request_blobs();
}

void Indi_Camera::connect_device(const std::string& name)
{
    std::string name_out = current();
    helper->connect_device(name, name_out);
    set_current(name_out);
}

void Indi_Camera::disconnect_device(const std::string& name)
{
    std::string name_out = current();
    helper->disconnect_device(name, name_out);
    set_current(name_out);
}

void Indi_Camera::get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p)
{
    std::string name;
    {
        std::lock_guard hold(names_lock);
        name = selected_device;
    }
    helper->get_connection_parameters(name, p);
}

void Indi_Camera::set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p)
{
    std::string name;
    {
        std::lock_guard hold(names_lock);
        name = selected_device;
    }
    helper->set_connection_parameters(name, p);
}

void Indi_Camera::set_device_name(const std::string& name)
{
    std::lock_guard hold(names_lock);
    selected_device = name;
}

bool Indi_Camera::is_server_connected() { return helper->is_server_connected(); }
bool Indi_Camera::is_device_connected(const std::string& name) { return helper->is_device_connected(name); }
std::string Indi_Camera::device_name() { return current(); }

// ---- discovery ---------------------------------------------------------------------------------------

int Indi_Camera::scan_cameras()
{
    std::lock_guard hold(names_lock);
    return int(uint16_t(camera_names.size()));
}

std::string Indi_Camera::get_camera_entry(int index)
{
    std::lock_guard hold(names_lock);
    const uint16_t i = uint16_t(index);
    return i < camera_names.size() ? camera_names[i] : std::string("ERROR");
}

std::vector<std::string> Indi_Camera::discover_cameras(int wait_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    size_t seen = 0;
    auto settled_at = std::chrono::steady_clock::time_point::max();
    // An INDIGO server's devices are never INDI cameras: nothing to wait for.
    while (std::chrono::steady_clock::now() < end && helper->is_server_connected() && !helper->answers_as_indigo()) {
        size_t n = 0;
        {
            std::lock_guard hold(names_lock);
            n = camera_names.size();
        }
        if (n != seen) {
            seen = n;
            // Other drivers' announcements follow within a few milliseconds of the first.
            settled_at = std::chrono::steady_clock::now() + 200ms;
        }
        if (seen && std::chrono::steady_clock::now() >= settled_at)
            break;
        sleep_ms(10);
    }
    std::lock_guard hold(names_lock);
    return camera_names;
}

// ---- cache ---------------------------------------------------------------------------------------------

void Indi_Camera::clear_cache()
{
    cache.clear();
    device_ready = false;
}

void Indi_Camera::lose_device()
{
    device_lost = true;
    std::lock_guard hold(blob_lock);
    pending_blob.release();
    exposure_requested = false;
    blob_arrived.notify_all();   // a read waiting for an image gives up at once
}

void Indi_Camera::request_blobs()
{
    const std::string name = current();
    if (!name.empty() && helper->is_server_connected())
        setBLOBMode(B_ALSO, name.c_str(), N::ccd_blob);
}

// What we asked for becomes the cached value at once: an operation that follows (an ROI move
// after a frame-size change) builds on it, not on the server's previous answer. The server's
// answer then replaces it.
void Indi_Camera::send(const Number_Vector& v)
{
    // CCD_TEMPERATURE carries the sensor's reading as well as the set-point: keep the reading.
    if (cache.has_number(v.name) && v.name != N::ccd_temperature)
        cache.store(v);
    send_number(v);
}

void Indi_Camera::send(const Switch_Vector& v)
{
    if (cache.has_switch(v.name))
        cache.store(v);
    send_switch(v);
}

void Indi_Camera::send_number(const Number_Vector& v) { helper->send(v); }
void Indi_Camera::send_switch(const Switch_Vector& v) { helper->send(v); }

void Indi_Camera::set_telescope_info(int32_t focal_length, int32_t aperture)
{
    auto v = cache.number(N::scope_info);
    if (!v)
        return;
    Number_Element* f = v->find(N::focal_length);
    Number_Element* a = v->find(N::aperture);
    if (!f || !a)
        return;
    f->value = focal_length;
    a->value = aperture;
    send(*v);
}

std::optional<int32_t> Indi_Camera::whole_value(const Number_Vector& v, const Number_Element& e) const
{
    const auto whole = whole_number(e.value);
    if (!whole)
        log("Refused the value " + number_text(e.value) + " of " + v.name + "." + e.name + ": not a whole number",
            Log_Level::error);
    return whole;
}

bool Indi_Camera::is_control_group(const std::string& group) const
{
    return group == N::group_control || group == N::group_main_control || group == N::group_controls;
}

// ---- callbacks --------------------------------------------------------------------------------------------

void Indi_Camera::newDevice(INDI::BaseDevice) {}

void Indi_Camera::removeDevice(INDI::BaseDevice device)
{
    const char* n = device.getDeviceName();
    const std::string name = n ? n : "";
    const uint16_t bits = uint16_t(helper->driver_interface(name) | device.getDriverInterface());
    indi_helper::empty_library_copy(device);
    {
        std::lock_guard hold(known_lock);
        known_cameras.erase(name);
    }
    on_device_removed(name, bits);
}

void Indi_Camera::on_device_removed(const std::string& name, uint16_t interface_bits)
{
    if (!(interface_bits & N::interface_ccd)) {
        helper->forget_device(name);
        return;
    }
    {
        std::lock_guard hold(names_lock);
        camera_names.erase(std::remove(camera_names.begin(), camera_names.end(), name), camera_names.end());
    }
    // Another camera going away leaves ours alone.
    if (!is_current(name)) {
        helper->on_device_removed(name);
        return;
    }
    lose_device();
    std::lock_guard hold(frame_mutex);
    helper->on_device_removed(name);
    clear_cache();
}

void Indi_Camera::newProperty(INDI::Property property)
{
    helper->record_property(property);
    const char* dev = property.getDeviceName();
    const std::string device = dev ? dev : "";
    const uint16_t bits = helper->driver_interface(device);
    std::optional<Number_Vector> n;
    std::optional<Switch_Vector> s;
    std::optional<Text_Vector> t;
    const INDI_PROPERTY_TYPE type = property.getType();
    if (type == INDI_NUMBER)
        n = copy_number(property);
    else if (type == INDI_SWITCH)
        s = copy_switch(property);
    else if (type == INDI_TEXT)
        t = copy_text(property);
    else if (type == INDI_BLOB) {
        if (is_current(device) && std::strcmp(property.getName(), N::ccd_blob) == 0)
            request_blobs();
        return;
    }
    if (bits == 0 || (bits & N::interface_ccd))   // a property before DRIVER_INFO is kept too
        keep_known(device, n ? &*n : nullptr, s ? &*s : nullptr, t ? &*t : nullptr);
    on_property_defined(device, bits, type, n ? &*n : nullptr, s ? &*s : nullptr, t ? &*t : nullptr);
}

void Indi_Camera::on_property_defined(const std::string& device, uint16_t interface_bits, INDI_PROPERTY_TYPE type,
                                      const Number_Vector* number, const Switch_Vector* sw, const Text_Vector* text)
{
    const std::string name = number ? number->name : sw ? sw->name : text ? text->name : std::string();
    const std::string group = number ? number->group : sw ? sw->group : text ? text->group : std::string();
    if ((interface_bits & N::interface_ccd) && name == N::driver_info) {
        if (device.find("DSLR") != std::string::npos) {
            log("DSLR cameras are not currently implemented.", Log_Level::info);
            return;
        }
        if (device.find("V4L2 CCD") != std::string::npos) {
            log("UVC cameras are not currently implemented.", Log_Level::info);
            return;
        }
        std::lock_guard hold(names_lock);
        camera_names.push_back(device);
    }
    if (!is_current(device))
        return;

    static const char* numbers[] = {N::ccd_info, N::ccd_frame, N::ccd_binning, N::ccd_exposure, N::ccd_gain,
                                    N::ccd_offset, N::ccd_cooler_power, N::ccd_temperature, N::streaming_exposure,
                                    N::ccd_controls, N::scope_info};
    static const char* switches[] = {N::ccd_capture_format, N::ccd_abort_exposure, N::ccd_cooler, N::tc_fan_speed,
                                     N::tc_heat_control, N::tc_conversion_gain};
    bool known = false;
    if (number)
        for (const char* p : numbers)
            if (name == p) {
                known = true;
                cache.store(*number);
            }
    if (sw)
        for (const char* p : switches)
            if (name == p) {
                known = true;
                cache.store(*sw);
            }
    if (text && name == N::ccd_cfa) {
        known = true;
        cache.store(*text);
    }
    if (name == N::ccd_info) {
        log("Got CCD_INFO", Log_Level::info);
        on_number(*number);   // the bit depth is known from the definition on
    }
    if (name == N::scope_info)
        set_telescope_info(500, 80);
    if (name == N::ccd_video_stream || name == N::ccd_video_format)
        known = true;
    if (!known) {
        const char* kind = type == INDI_NUMBER ? "Number Property"
                           : type == INDI_SWITCH ? "Switch Property"
                           : type == INDI_TEXT   ? "Text Property"
                                                 : "Unknown";
        log("Properties not directly implemented: " + name + " [Property Type " + kind +
            "] implementing via dynamic controls", Log_Level::info);
    }

    if (!is_control_group(group) || name == N::ccd_exposure)
        return;
    // The generic rows the panel builds from these are set through the cache.
    if (number)
        cache.store(*number);
    else if (sw)
        cache.store(*sw);
    if (number) {
        queue_copy(Orvantel_Device::Event_Ids::camera_number_defined, *number);
    } else if (sw && name != N::guider_abort_exposure && name != N::ccd_video_format &&
               name != N::ccd_capture_format && name != N::ccd_resolution) {
        for (const auto& e : sw->elements)
            log("--->>> " + name + " | " + name + " | " + e.name + e.label, Log_Level::info);
        queue_copy(Orvantel_Device::Event_Ids::camera_switch_defined, *sw);
    }
}

void Indi_Camera::updateProperty(INDI::Property property)
{
    helper->record_property(property);
    const char* dev = property.getDeviceName();
    const std::string device = dev ? dev : "";
    const INDI_PROPERTY_TYPE type = property.getType();
    if (type == INDI_BLOB) {
        if (!is_current(device))
            return;
        INDI::PropertyBlob blob(property);
        for (auto& w : blob) {
            void* data = w.getBlob();
            const int length = w.getBlobLen();
            if (!data || length <= 0)
                continue;
            // Take the bytes over: the library allocates a new block for the next BLOB.
            w.setBlob(nullptr);
            w.setBlobLen(0);
            w.setSize(0);
            Owned_Blob spent;   // freed here, on the listener thread, after the lock
            blob_arrived_ms = steady_ms();
            std::lock_guard hold(blob_lock);
            ++blob_count;
            pending_blob = Owned_Blob::adopt(data, size_t(length), w.getFormat() ? w.getFormat() : "", blob_count);
            spent = std::move(spent_blob);
            blob_arrived.notify_all();
        }
        return;
    }
    if (!(helper->driver_interface(device) & N::interface_ccd))
        return;
    if (!is_current(device)) {
        if (type == INDI_NUMBER) {
            const Number_Vector v = copy_number(property);
            keep_known(device, &v, nullptr, nullptr);
        } else if (type == INDI_SWITCH) {
            const Switch_Vector v = copy_switch(property);
            keep_known(device, nullptr, &v, nullptr);
        } else if (type == INDI_TEXT) {
            const Text_Vector v = copy_text(property);
            keep_known(device, nullptr, nullptr, &v);
        }
        return;
    }
    if (type == INDI_NUMBER) {
        const Number_Vector v = copy_number(property);
        keep_known(device, &v, nullptr, nullptr);
        if (v.name == N::ccd_exposure && v.state == IPS_OK)
            exposure_end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
        if (cache.has_number(v.name) || v.name == N::ccd_info)
            cache.store(v);
        on_number(v);
    } else if (type == INDI_SWITCH) {
        const Switch_Vector v = copy_switch(property);
        keep_known(device, nullptr, &v, nullptr);
        if (cache.has_switch(v.name))
            cache.store(v);
        on_switch(v, helper->is_device_connected(device));
    } else if (type == INDI_TEXT) {
        const Text_Vector v = copy_text(property);
        keep_known(device, nullptr, nullptr, &v);
        if (cache.has_text(v.name))
            cache.store(v);
    }
}

void Indi_Camera::on_switch(const Switch_Vector& v, bool device_connected)
{
    if (v.name == N::ccd_abort_exposure) {
        log("Exposure aborted", Log_Level::info);
        exposure_aborted = true;
        return;
    }
    if (v.name == N::connection) {
        if (device_connected) {
            device_ready = true;
            request_blobs();
            return;
        }
        lose_device();
        std::lock_guard hold(frame_mutex);
        helper->on_connection_switch(v);
        clear_cache();
        return;
    }
    if (is_control_group(v.group)) {
        if (v.name != N::ccd_exposure)
            queue_copy(Orvantel_Device::Event_Ids::camera_switch_changed, v);
        return;
    }
    if (v.name == N::ccd_video_stream) {
        const int on = v.on_index();
        if (on >= 0 && v.elements[size_t(on)].name == N::stream_on) {
            log("Stream mode not supported, setting FITS mode", Log_Level::info);
            Switch_Vector off = v;
            Switch_Element* a = off.find(N::stream_on);
            Switch_Element* b = off.find(N::stream_off);
            if (a && b) {
                a->on = false;
                b->on = true;
                stream_mode = false;
                send(off);
            }
        }
    } else if (v.name == N::ccd_capture_format) {
        const int on = v.on_index();
        if (on >= 0)
            log("Pixel format is: " + v.elements[size_t(on)].label, Log_Level::info);
    } else {
        log("switch properties not directly implemented: " + v.name, Log_Level::info);
    }
}

void Indi_Camera::follow_reported_controls(const Number_Vector& v)
{
    Orvantel::Capture_State* state = get_capture_state();
    wxEvtHandler* window = get_event_handler();
    if (!state || !window)
        return;
    // Set from the camera panel, another client or the device itself: the value in force, which
    // the window's rows and the capture log show. Gain and offset are the elements controls 1
    // and 11 read (CCD_GAIN's and CCD_OFFSET's, or CCD_CONTROLS' without those), the binning
    // the one the frames come at.
    bool changed = false;
    const auto follow = [&](const Number_Element* e, std::atomic<int32_t>& slot, int32_t lowest) {
        if (!e)
            return;
        const auto whole = whole_value(v, *e);
        if (!whole || std::max(*whole, lowest) == slot.load())
            return;
        slot = std::max(*whole, lowest);
        changed = true;
    };
    constexpr int32_t any = std::numeric_limits<int32_t>::min();
    if (v.name == N::ccd_gain && !v.elements.empty()) {
        follow(&v.elements[0], state->gain, any);
    } else if (v.name == N::ccd_offset && !v.elements.empty()) {
        follow(&v.elements[0], state->black_level, any);
    } else if (v.name == N::ccd_controls) {
        if (!cache.has_number(N::ccd_gain))
            follow(v.find(N::control_gain), state->gain, any);
        if (!cache.has_number(N::ccd_offset))
            follow(v.find(N::control_offset), state->black_level, any);
    } else if (v.name == N::ccd_binning) {
        follow(v.find(N::hor_bin), state->binning, 1);
    }
    if (changed)
        Orv_SendEvent_int_quiet(window, 0, Orvantel::Ids::msg_one_touch_gain);
}

void Indi_Camera::on_number(const Number_Vector& v)
{
    follow_reported_controls(v);
    if (is_control_group(v.group) && v.name != N::ccd_exposure) {
        // One event for the update when the whole value of any element changed: its one copy
        // carries every element, however many there are. An element seen for the first time
        // counts as 0 before; a value that is no number changes nothing. Elements are told
        // apart by property and name: labels repeat ("value" in both CCD_GAIN and CCD_OFFSET).
        bool changed = false;
        for (const auto& e : v.elements) {
            const auto whole = whole_value(v, e);
            if (!whole)
                continue;
            int32_t& seen = control_values.try_emplace(v.name + "." + e.name, 0).first->second;
            changed = changed || *whole != seen;
            seen = *whole;
        }
        if (changed)
            queue_copy(Orvantel_Device::Event_Ids::camera_number_changed, v);
        return;
    }
    if (v.name == N::ccd_info) {
        // A CCD_INFO that says 0 bits was sent before the driver knew its bit depth (the
        // library fills in the size and the pixel size first): the depth is not known yet,
        // and a format change waiting for the new depth goes on waiting for the real one.
        bool known = false;
        {
            std::lock_guard hold(bit_depth_mutex);
            if (const Number_Element* b = v.find(N::ccd_bits_per_pixel))
                if (const auto bits = whole_value(v, *b)) {
                    bits_per_pixel = *bits;
                    known = *bits > 0;
                }
            if (known)
                ++bit_depth_generation;
        }
        if (known)
            bit_depth_ready.notify_all();
        return;
    }
    if (v.name == N::ccd_frame && v.elements.size() == 4) {
        log("Frame size info: " + number_text(v.elements[0].value) + " " + number_text(v.elements[1].value) + " " +
            number_text(v.elements[2].value) + " " + number_text(v.elements[3].value), Log_Level::info);
    } else if (v.name == N::ccd_binning && v.elements.size() == 2) {
        log("Binning Info: " + number_text(v.elements[0].value) + " " + number_text(v.elements[1].value),
            Log_Level::info);
    }
}

void Indi_Camera::removeProperty(INDI::Property property)
{
    const char* dev = property.getDeviceName();
    if (dev && property.getName()) {
        std::lock_guard hold(known_lock);
        if (const auto at = known_cameras.find(dev); at != known_cameras.end()) {
            at->second.numbers.erase(property.getName());
            at->second.switch_vectors.erase(property.getName());
            at->second.texts.erase(property.getName());
        }
    }
    if (dev && is_current(dev) && property.getName())
        cache.forget(property.getName());
}

void Indi_Camera::newMessage(INDI::BaseDevice device, int message_id)
{
    wxEvtHandler* target = event_target.load();
    if (!target)
        return;
    const std::string text = device.messageQueue(size_t(message_id));
    Orv_QZ_Event* e = Orvantel_Device::new_device_event(Orvantel_Device::Event_Ids::device_message,
                                                        Orvantel_Device::device_camera, text);
    target->QueueEvent(e);
}

void Indi_Camera::serverConnected() { helper->on_server_connected(); }

void Indi_Camera::serverDisconnected(int exit_code)
{
    // A server drops a client that falls too far behind its images: an image still arriving,
    // or the frames so far slow to come, say that the link was the cause.
    if (exposure_due_ms.load() != 0 || longest_transfer_ms.load() >= slow_transfer_ms) {
        const int64_t due = exposure_due_ms.load(), now = steady_ms();
        if (longest_transfer_ms.load() >= slow_transfer_ms || (due && now - due >= slow_transfer_ms)) {
            std::lock_guard hold(names_lock);
            lost_link_reason = "The link to the INDI server could not keep up with the camera's images: the server "
                               "closed the connection while images were still on their way. Use a faster link, a "
                               "smaller frame (binning, region of interest) or compressed images.";
            log("Server closed the connection while an image was on its way over a slow link", Log_Level::error);
        }
    }
    link_bytes.forget();
    lose_device();
    // The library calls this on the thread whose send found the socket broken: that may be
    // the capture thread inside a read, which holds the frame lock. It ends at device_lost
    // and finishes the disconnect itself as it lets go.
    if (frame_reader.load() == std::this_thread::get_id()) {
        disconnect_after_read = exit_code;
        disconnect_pending = true;
        return;
    }
    std::lock_guard hold(frame_mutex);
    finish_server_disconnect(exit_code);
}

void Indi_Camera::finish_server_disconnect(int exit_code)
{
    // The lists are emptied before the notice goes: a panel that reads them on the notice sees
    // the server's cameras gone, not the ones it had.
    {
        std::lock_guard hold(known_lock);
        known_cameras.clear();
    }
    {
        std::lock_guard names(names_lock);
        camera_names.clear();
    }
    clear_cache();
    helper->on_server_disconnected(exit_code);
}

// Marks the thread that holds the frame lock for a read; the disconnect that a send of the
// read itself reported is finished on the way out, still under the lock.
Indi_Camera::Frame_Reader::Frame_Reader(Indi_Camera& c) : camera(c)
{
    camera.frame_reader = std::this_thread::get_id();
}

Indi_Camera::Frame_Reader::~Frame_Reader()
{
    camera.frame_reader = std::thread::id();
    if (camera.disconnect_pending.exchange(false)) {
        try {
            camera.finish_server_disconnect(camera.disconnect_after_read.load());
        } catch (...) {
            // Leaving a read, perhaps by an exception: nothing may escape from here.
        }
    }
}

std::string Indi_Camera::last_blob_format() const
{
    std::lock_guard hold(blob_format_lock);
    return blob_format_seen;
}

void Indi_Camera::deliver_blob(Owned_Blob blob)
{
    Owned_Blob spent;
    std::lock_guard hold(blob_lock);
    ++blob_count;
    blob.sequence = blob_count;
    pending_blob = std::move(blob);
    spent = std::move(spent_blob);
    blob_arrived.notify_all();
}

// ---- frames ---------------------------------------------------------------------------------------------------

void Indi_Camera::start_next_exposure()
{
    // A cancelled stream starts nothing more: set_exposure or init_camera lift the block.
    if (frame_blocked.load())
        return;
    auto v = cache.number(N::ccd_exposure);
    if (!v || v->elements.empty())
        return;
    v->elements[0].value = exposure_seconds.load();
    {
        std::lock_guard hold(blob_lock);
        blobs_at_exposure_start = blob_count;
        // A BLOB that arrived before this exposure was asked for is not its image.
        pending_blob.release();
    }
    exposure_requested = true;
    note_exposure_sent();
    const int64_t now = steady_ms();
    exposure_sent_ms = now;
    exposure_due_ms = now + int64_t(exposure_seconds.load() * 1000.0);
    last_byte_ms = 0;
    // Busy from now on, even before the server's first answer says so.
    v->state = IPS_BUSY;
    send(*v);
}

void Indi_Camera::count_arriving_bytes(int64_t now_ms)
{
    if (now_ms - bytes_polled_ms < 100)
        return;
    bytes_polled_ms = now_ms;
    const std::optional<uint64_t> bytes = link_bytes.bytes_received();
    if (!bytes)
        return;
    if (*bytes != bytes_counted && now_ms >= exposure_due_ms.load())
        last_byte_ms = now_ms;
    bytes_counted = *bytes;
}

bool Indi_Camera::image_may_still_come(int64_t now_ms, int64_t exposure_ms)
{
    // Before the first image nothing tells how slow the link is: only a lost connection (or a
    // stop) ends the wait. A second exposure asked while one is unanswered would only queue
    // another image behind it on the link.
    const int64_t longest = longest_transfer_ms.load();
    if (blob_count_seen == 0)
        return true;
    const int64_t due = exposure_sent_ms.load() + exposure_ms;
    const int64_t last = std::max(due, last_byte_ms.load());
    return now_ms - last <= std::max(silence_allowance_ms, 2 * longest);
}

int64_t Indi_Camera::transfer_activity_ms() const
{
    const int64_t due = exposure_due_ms.load();
    if (due == 0 || steady_ms() < due)
        return 0;
    return last_byte_ms.load();
}

std::string Indi_Camera::disconnect_reason() const
{
    std::lock_guard hold(names_lock);
    return lost_link_reason;
}

std::string Indi_Camera::server_mismatch() const
{
    if (!helper->is_server_connected() || !helper->answers_as_indigo())
        return {};
    return "The server at " + helper->host_and_port() +
           " answers as an INDIGO server does (its devices describe themselves in INDIGO's INFO, not in INDI's "
           "DRIVER_INFO; is it an INDIGO server?). Choose INDIGO as the framework to use its cameras.";
}

template <typename T>
bool Indi_Camera::decode(const Owned_Blob& blob, T*& buffer)
{
    std::unique_ptr<Fits_Memory_Image> opened;
    try {
        opened = std::make_unique<Fits_Memory_Image>(blob.data, blob.length);
    } catch (const std::exception& e) {
        log(std::string("Data Read Error: ") + e.what(), Log_Level::info);
        return false;
    }
    Fits_Memory_Image& image = *opened;
    const int w = image.width(), h = image.height(), bits = image.sample_bits();
    // The image's own header decides the geometry: a server that changes size or depth
    // gets a buffer that fits, and the engine is told to re-size.
    int old_bits;
    {
        std::lock_guard hold(bit_depth_mutex);
        old_bits = bits_per_pixel;
        bits_per_pixel = bits;
    }
    if (w != frame_width.load() || h != frame_height.load() || bits != old_bits) {
        frame_width = w;
        frame_height = h;
        geometry_changed = true;
    }
    const void*& block = sizeof(T) == 2 ? buffer_16_block : buffer_8_block;
    size_t& capacity = sizeof(T) == 2 ? buffer_16_capacity : buffer_8_capacity;
    const size_t needed = image.pixels();
    if (!buffer || buffer != block || capacity < needed) {
        T* fresh = new T[needed];
        replace_buffer(buffer, fresh);
        block = buffer;
        capacity = needed;
    }
    image.read(buffer);
    return true;
}

template <typename T>
bool Indi_Camera::read_frame(T*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits)
{
    const auto outputs = [&] {
        width = uint16_t(frame_width.load());
        height = uint16_t(frame_height.load());
        bits = uint16_t(bits_per_pixel_now());
        return !geometry_changed.load();
    };
    // A lost camera says so on every read, also once its properties are gone.
    if (device_lost.load())
        throw Orvantel::External_Change("Disconnect");
    if (!cache.has_number(N::ccd_exposure))
        return outputs();
    std::lock_guard hold(frame_mutex);
    const Frame_Reader reader(*this);

    // Wait out the running exposure and its image's way over the link, however slow, as long
    // as the link shows life; a stop (the camera loop ended, the stream stopped) ends the wait
    // within a few milliseconds, so that nobody gives up on a healthy thread.
    const bool streaming = capture_state && capture_state->stream_active.load();
    const int64_t exposure_ms = int64_t(exposure_seconds.load() * 1000.0);
    std::optional<IPState> state;
    while ((state = cache.number_state(N::ccd_exposure)) && *state == IPS_BUSY) {
        if (device_lost.load())
            throw Orvantel::External_Change("Disconnect");
        if (frame_blocked.load() || (streaming && !capture_state->stream_active.load())) {
            log("Waiting for the image ended by a stop", Log_Level::info);
            return outputs();
        }
        const int64_t now = steady_ms();
        count_arriving_bytes(now);
        if (!image_may_still_come(now, exposure_ms)) {
            log("Exposure did not end in time, starting a new one", Log_Level::error);
            start_next_exposure();
            return outputs();
        }
        sleep_ms(1);
    }
    if (device_lost.load())
        throw Orvantel::External_Change("Disconnect");
    if (!state)
        return outputs();

    // The image of the exposure that just ended, and only that one: each BLOB is handed out
    // once, and one that arrived before the exposure was asked for is never taken for it.
    Owned_Blob blob;
    if (exposure_requested.exchange(false)) {
        std::unique_lock lock(blob_lock);
        const auto fresh = [&] { return pending_blob.data && pending_blob.sequence > blobs_at_exposure_start; };
        // The BLOB normally arrives before the state turns Ok; an aborted exposure sends none.
        if (*state == IPS_OK)
            blob_arrived.wait_for(lock, 2s, [&] { return fresh() || device_lost.load(); });
        if (fresh())
            blob = std::move(pending_blob);
    }
    if (device_lost.load())
        throw Orvantel::External_Change("Disconnect");
    if (!blob.data) {
        log("Blob is null", Log_Level::info);
        start_next_exposure();
        return outputs();
    }
    {
        std::lock_guard format_hold(blob_format_lock);
        blob_format_seen = blob.format;
    }
    if (blob.format.find("fits") == std::string::npos) {
        sleep_ms(5);
        throw int(Orvantel::Device_Camera::code_not_fits);
    }
    bool decoded = false;
    try {
        decoded = decode(blob, buffer);
    } catch (const std::exception& e) {
        log(std::string("Read Error: ") + e.what(), Log_Level::info);
        start_next_exposure();
        throw std::runtime_error(e.what());
    }
    frame_delivered = decoded;
    {
        // How long the image took to come after its exposure ended: the next wait allows for it.
        const int64_t took = blob_arrived_ms.load() - exposure_due_ms.load();
        if (exposure_due_ms.load() != 0 && took > longest_transfer_ms.load())
            longest_transfer_ms = took;
        ++blob_count_seen;
        exposure_due_ms = 0;
    }
    start_next_exposure();
    // Releasing a large BLOB (unmapping its pages) costs milliseconds: the listener thread does
    // it when the next BLOB arrives, not the capture thread.
    Owned_Blob older;
    {
        std::lock_guard keep(blob_lock);
        older = std::move(spent_blob);
        spent_blob = std::move(blob);
    }
    return outputs();
}

bool Indi_Camera::read_frame_16(uint16_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits)
{
    return read_frame(buffer, width, height, bits);
}

bool Indi_Camera::read_frame_8(uint8_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits)
{
    return read_frame(buffer, width, height, bits);
}

} // namespace Orvantel_INDI
