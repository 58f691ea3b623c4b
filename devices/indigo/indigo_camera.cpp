// The INDIGO camera: construction, the server and device operations, discovery, opening with
// its waits, pixel formats and resolutions, and what the library's callbacks cache.
#include "devices/indigo/indigo_camera.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Orvantel_INDIGO {

namespace N = Names;
using namespace std::chrono_literals;

namespace {

bool named(const indigo_property* p, const char* name) { return !std::strcmp(p->name, name); }

int truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double t = std::trunc(v);
    return t >= double(INT_MAX) ? INT_MAX : t <= double(INT_MIN) ? INT_MIN : int(t);
}

// A number of a mode label: the run of decimal digits at the end of the piece before an x
// (the width), or at the start of the piece after it (the height). False without digits
// there, or beyond the 32-bit range.
bool label_number(const std::string& piece, bool at_end, uint32_t& out)
{
    size_t first = 0, last = 0;
    if (at_end) {
        last = piece.size();
        first = last;
        while (first > 0 && std::isdigit(static_cast<unsigned char>(piece[first - 1])))
            --first;
    } else {
        first = piece.find_first_not_of(' ');
        if (first == std::string::npos)
            return false;
        last = first;
        while (last < piece.size() && std::isdigit(static_cast<unsigned char>(piece[last])))
            ++last;
    }
    if (first == last)
        return false;
    uint64_t v = 0;
    for (size_t i = first; i < last; ++i) {
        v = v * 10 + uint64_t(piece[i] - '0');
        if (v > uint64_t(INT32_MAX))
            return false;
    }
    out = uint32_t(v);
    return true;
}

} // namespace

const std::array<Indigo_Camera::Kept_Property, 13>& Indigo_Camera::kept_properties()
{
    static const std::array<Kept_Property, 13> table{{
        {N::ccd_info, &Indigo_Camera::ccd_info},
        {N::ccd_mode, &Indigo_Camera::ccd_mode},
        {N::ccd_exposure, &Indigo_Camera::ccd_exposure},
        {N::ccd_abort_exposure, &Indigo_Camera::ccd_abort_exposure},
        {N::ccd_gain, &Indigo_Camera::ccd_gain},
        {N::ccd_offset, &Indigo_Camera::ccd_offset},
        {N::ccd_gamma, &Indigo_Camera::ccd_gamma},
        {N::ccd_cooler, &Indigo_Camera::ccd_cooler},
        {N::ccd_cooler_power, &Indigo_Camera::ccd_cooler_power},
        {N::ccd_temperature, &Indigo_Camera::ccd_temperature},
        {N::simulation_setup, &Indigo_Camera::simulation_setup},
        {N::ccd_image_format, &Indigo_Camera::ccd_image_format},
        {N::ccd_bin, &Indigo_Camera::ccd_bin},
    }};
    return table;
}

Indigo_Camera::Indigo_Camera(wxEvtHandler* event_owner)
{
    set_engine_mode(Orvantel::Ids::engine_framework);
    set_identity(N::camera_client, event_owner);
    fill_client_record(client, N::camera_client.client_name, this);
    for (const auto& kept : kept_properties())
        follow_cache(this->*kept.cache);
    log_line("[INDIGO-CAMERA] Instantiated Server", Log_Level::info);
}

Indigo_Camera::~Indigo_Camera()
{
    // A fetch under way ends at once; none starts after this.
    stop_downloads();
    // Then: until the client is detached the library may still call into this object.
    release_client(&client);
    for (Staged_Image& image : staged)
        std::free(image.block);
    for (Staged_Image& image : spent)
        std::free(image.block);
    log_line("[INDIGO-CAMERA] Deallocated Server", Log_Level::info);
}

// ---- Devices ---------------------------------------------------------------------------------

void Indigo_Camera::connect_server(const std::string& host, int port)
{
    urls_failed = false;
    Indigo_Base::connect_server(host, port, &client);
    // Connected means a server answered: the caller keeps the address only then, and an INDI
    // server (or anything else) on the port is reported with why.
    try {
        wait_for_server_answer(std::chrono::seconds(15));
    } catch (const std::exception&) {
        // Nothing is left open of a connection no server answered: another address may be tried.
        try {
            Indigo_Base::disconnect_server(&client);
        } catch (const std::exception&) {
            // Logged in red already; the failure that matters is the one above.
        }
        throw;
    }
}

void Indigo_Camera::disconnect_server() { Indigo_Base::disconnect_server(&client); }
void Indigo_Camera::watch_device(const std::string& name) { Indigo_Base::watch_device(&client, name); }
void Indigo_Camera::connect_device(const std::string& name) { Indigo_Base::connect_device(&client, name); }
void Indigo_Camera::disconnect_device(const std::string& name) { Indigo_Base::disconnect_device(&client, name); }
void Indigo_Camera::set_device_name(const std::string& name) { Indigo_Base::set_device_name(name); }
bool Indigo_Camera::is_server_connected() { return Indigo_Base::is_server_connected(); }
bool Indigo_Camera::is_device_connected(const std::string& name) { return Indigo_Base::is_device_connected(name); }
std::string Indigo_Camera::device_name() { return watched_device_name(); }
void Indigo_Camera::select_device(const std::string& name) { Indigo_Base::select_device(name); }

// ---- discovery ----------------------------------------------------------------------------------

int Indigo_Camera::scan_cameras() { return discovered_count(); }

std::string Indigo_Camera::get_camera_entry(int index)
{
    const std::vector<std::string> names = discovered_devices();
    const uint16_t i = uint16_t(index);
    return i < names.size() ? names[i] : std::string("ERROR");
}

std::string Indigo_Camera::get_sdk_version() { return "INDIGO: " + last_info_version(); }

void Indigo_Camera::attach_panel(wxEvtHandler* panel, wxEvtHandler* window) { set_owner(window ? window : panel); }

// ---- caches ---------------------------------------------------------------------------------------

indigo_property* Indigo_Camera::cached(const Record_Cache& cache) const
{
    Indigo_Bus_Lock lock;
    const auto it = cache.find(connected_device);
    return it == cache.end() ? nullptr : it->second;
}

void Indigo_Camera::clear_properties()
{
    Indigo_Bus_Lock lock;
    for (const auto& kept : kept_properties())
        (this->*kept.cache).clear();
    device_bin = 1;
    device_bin_count = 0;
}

void Indigo_Camera::forget_device(const std::string& bus_name)
{
    Indigo_Bus_Lock lock;
    for (const auto& kept : kept_properties())
        (this->*kept.cache).erase(bus_name);
    if (!bus_name.empty() && bus_name == connected_device)
        device_went_away();
}

void Indigo_Camera::notify_defined(std::mutex& lock, std::condition_variable& defined, uint64_t& generation)
{
    {
        std::lock_guard hold(lock);
        ++generation;
    }
    defined.notify_all();
}

void Indigo_Camera::device_went_away()
{
    {
        std::lock_guard hold(frame_lock);
        device_lost = true;
    }
    frame_ready.notify_all();
    notify_defined(info_lock, info_defined, info_generation);
    notify_defined(mode_lock, mode_defined, mode_generation);
}

void Indigo_Camera::wait_for_record(Record_Cache& cache, std::mutex& lock, std::condition_variable& defined,
                                    uint64_t& generation, const std::string& bus, const char* property)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(record_wait_ms.load());
    const uint64_t cancel_at = cancel_generation.load();
    const auto present = [&] {
        Indigo_Bus_Lock bus_lock;
        const auto it = cache.find(bus);
        return it != cache.end() && it->second;
    };
    for (;;) {
        // The generation is read before the cache is looked at, so a record defined between
        // the look and the wait still ends the wait. The bus lock is never taken while the
        // wait's own lock is held: the define callback takes them the other way round.
        uint64_t seen;
        {
            std::lock_guard hold(lock);
            seen = generation;
        }
        if (present())
            return;
        if (cancel_generation.load() != cancel_at) {
            log(std::string("Cancelled while waiting for ") + property, Log_Level::constructed);
            throw std::runtime_error("CANCEL");
        }
        if (!server_connected.load())
            log_and_throw(std::string("Server disconnected while waiting for ") + property);
        std::unique_lock hold(lock);
        const bool woken = defined.wait_until(hold, end, [&] {
            return generation != seen || cancel_generation.load() != cancel_at || !server_connected.load();
        });
        hold.unlock();
        if (!woken) {
            if (present())
                return;
            log_and_throw(std::string("Timeout while waiting for ") + property);
        }
    }
}

// ---- opening ----------------------------------------------------------------------------------------

void Indigo_Camera::open_camera(int index)
{
    log("Opening camera number: " + std::to_string(index), Log_Level::info);
    opened = false;
    clear_properties();
    const std::vector<std::string> names = discovered_devices();
    if (index < 0 || size_t(index) >= names.size())
        throw std::out_of_range("There is no camera number " + std::to_string(index) + " on the server");
    const std::string name = names[size_t(index)];
    const std::string bus = bus_name_of(name);
    // The chosen device is followed from here on, before it is connected: the definitions a
    // connect brings are those of this device, and the wait below is for its own CCD_INFO.
    Indigo_Base::select_device(name);
    const bool connected = Indigo_Base::is_device_connected(name);
    {
        Indigo_Bus_Lock lock;
        connected_device = bus;
    }
    if (connected)
        Indigo_Base::watch_device(&client, name);
    else
        Indigo_Base::connect_device(&client, name);
    camera_name = name;

    wait_for_record(ccd_info, info_lock, info_defined, info_generation, bus, N::ccd_info);
    {
        Indigo_Bus_Lock lock;
        const auto it = ccd_info.find(bus);
        read_frame_geometry(it == ccd_info.end() ? nullptr : it->second);
    }
    max_width = uint16_t(frame_width.load());
    max_height = uint16_t(frame_height.load());
    {
        std::lock_guard hold(frame_lock);
        device_lost = false;
    }
    opened = true;
    log("Camera " + std::to_string(index) + ": " + name + " successfully opened", Log_Level::info);
}

void Indigo_Camera::read_frame_geometry(indigo_property* info)
{
    if (!info)
        log_and_throw("Unable to get CCD parameters, property is null");
    const auto number = [&](const char* item, double missing) {
        const indigo_item* i = indigo_get_item(info, item);
        return i && info->type == INDIGO_NUMBER_VECTOR ? i->number.value : missing;
    };
    frame_width = truncated(number(N::width, 0));
    frame_height = truncated(number(N::height, 0));
    bits_per_pixel = truncated(number(N::bits_per_pixel, 0));
    pixel_width = number(N::pixel_width, -1.0);
    pixel_height = number(N::pixel_height, -1.0);
}

Raw_Geometry Indigo_Camera::announced_geometry() const
{
    const auto clamp16 = [](int v) { return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    return {clamp16(frame_width.load()), clamp16(frame_height.load()), uint8_t(bits_per_pixel.load() > 8 ? 2 : 1)};
}

void Indigo_Camera::get_pixel_size(double& x_um, double& y_um)
{
    x_um = pixel_width;
    y_um = pixel_height;
}

void Indigo_Camera::set_frame_bit_depth(int32_t bits) { adc_bit_depth = bits; }

void Indigo_Camera::get_format_depth(bool& sixteen_bit, int32_t& adc_depth)
{
    sixteen_bit = bits_per_pixel.load() > 8;
    adc_depth = adc_bit_depth;
}

// ---- formats and resolutions -------------------------------------------------------------------------

void Indigo_Camera::list_pixel_formats()
{
    pixel_formats.clear();
    pixel_format_count = 0;
    const std::string bus = connected_bus_name();
    wait_for_record(ccd_mode, mode_lock, mode_defined, mode_generation, bus, N::ccd_mode);
    Indigo_Bus_Lock lock;
    const auto it = ccd_mode.find(bus);
    indigo_property* mode = it == ccd_mode.end() ? nullptr : it->second;
    if (!mode)
        log_and_throw("CCD_MODE is null");
    for (int i = 0; i < mode->count; ++i)
        pixel_formats.push_back({"Non-Native", mode->items[i].label, i});
    pixel_format_count = uint16_t(pixel_formats.size());
}

void Indigo_Camera::select_pixel_format(const std::string& name) { log("Pixel Format: " + name, Log_Level::error); }

void Indigo_Camera::list_resolutions()
{
    resolutions.clear();
    resolution_count = 0;
    std::string label;
    {
        Indigo_Bus_Lock lock;
        indigo_property* mode = cached(ccd_mode);
        if (!mode)
            log_and_throw("CCD_MODE is null");
        const int index = current_pixel_format_index;
        if (index < 0 || index >= mode->count)
            throw std::out_of_range("There is no mode number " + std::to_string(index));
        label = mode->items[index].label;
    }
    // "1280x1024", "RAW 16 1280x1024": the number just before the first x and the one just
    // after it (the depth before them is no part of the width).
    std::vector<std::string> pieces(1);
    for (const char c : label) {
        if (c == 'x')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    if (pieces.size() < 2)
        throw std::out_of_range("The mode " + label + " names no width x height");
    uint32_t w = 0, h = 0;
    if (label_number(pieces[0], true, w) && label_number(pieces[1], false, h) && w <= 0xFFFF && h <= 0xFFFF) {
        resolutions.emplace_back(uint16_t(w), uint16_t(h));
    } else if (frame_width.load() > 0 && frame_height.load() > 0) {
        // Unreadable: the camera's own frame, which is what its images will be.
        log("The mode " + label + " gives no frame size, the camera's frame is used", Log_Level::constructed);
        resolutions.emplace_back(max_width, max_height);
    } else {
        resolutions.emplace_back(uint16_t(0xFFFF), uint16_t(0xFFFF));
    }
    resolution_count = 1;
}

void Indigo_Camera::follow_binning(indigo_property* bin)
{
    const indigo_item* h = bin && bin->type == INDIGO_NUMBER_VECTOR ? indigo_get_item(bin, N::horizontal_bin) : nullptr;
    if (!h)
        return;
    const int level = std::clamp(truncated(h->number.value), 1, 0xFFFF);
    device_bin_count = std::clamp(truncated(h->number.max), level, 0xFFFF);
    if (device_bin.exchange(level) == level)
        return;
    log("Binning on the device: " + std::to_string(level) + "x" + std::to_string(level), Log_Level::info);
    Orvantel::Capture_State* state = followed_state.load();
    wxEvtHandler* window = followed_window.load();
    if (!state || !window || !opened.load())
        return;
    state->binning = level;
    Orv_SendEvent_int_quiet(window, 0, Orvantel::Ids::msg_one_touch_gain);
}

void Indigo_Camera::set_resolution(uint16_t w, uint16_t h, uint16_t)
{
    Device_Camera::set_resolution(w, h, uint16_t(device_bin.load()));
}

void Indigo_Camera::update_bin_count()
{
    // CCD_BIN may come after the size was chosen: the level in force from here on is the
    // device's, for the frames' headers too.
    bin_count = uint16_t(device_bin_count.load());
    bin_level = uint16_t(device_bin.load());
    Orvantel::Capture_State* state = get_capture_state();
    if (state)
        state->binning = bin_level;
    followed_window = get_event_handler();
    followed_state = state;
}

// ---- closing ----------------------------------------------------------------------------------------------

void Indigo_Camera::close_camera()
{
    followed_state = nullptr;
    followed_window = nullptr;
    if (!disconnect_on_close.load()) {
        log("Camera is not going to be disconnected", Log_Level::info);
        return;
    }
    // The device stays connected on the server, and the server connection stays up; an image
    // being fetched is not waited for.
    log("Disconnecting camera", Log_Level::info);
    cancel_downloads();
    if (opened.exchange(false)) {
        {
            Indigo_Bus_Lock lock;
            connected_device.clear();
        }
        log("Camera disconnected", Log_Level::info);
    } else {
        log("Camera already disconnected", Log_Level::info);
    }
}

void Indigo_Camera::cleanup()
{
    log("Camera clean up routine", Log_Level::info);
    disconnect_on_close = true;
    close_camera();
}

// ---- callbacks (connection thread) ---------------------------------------------------------------------------

void Indigo_Camera::on_attach(indigo_client* c) { attach_common(c); }

void Indigo_Camera::on_define_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* message)
{
    bool enable_blob = false;
    indigo_enable_blob_mode blob_mode = INDIGO_ENABLE_BLOB_ALSO;
    {
        Indigo_Bus_Lock lock;
        if (!d || adapter_name != d->name)
            return;
        const bool ours = define_common(c, d, p, false);
        if (named(p, N::info) && p->type == INDIGO_TEXT_VECTOR) {
            const indigo_item* driver = indigo_get_item(p, N::device_driver);
            if (driver && !std::strcmp(driver->text.value, N::ccd_simulator_driver))
                simulator = true;
        }
        if (!ours)
            return;
        const std::string bus = p->device;
        for (const auto& [name, cache] : kept_properties())
            if (named(p, name))
                (this->*cache)[bus] = p;
        if (named(p, N::ccd_info)) {
            notify_defined(info_lock, info_defined, info_generation);
        } else if (named(p, N::ccd_mode)) {
            notify_defined(mode_lock, mode_defined, mode_generation);
        } else if (named(p, N::simulation_setup)) {
            simulator = true;
        } else if (named(p, N::ccd_bin) && bus == connected_device) {
            follow_binning(p);
        } else if (named(p, N::ccd_image)) {
            // By URL from INDIGO servers; an INDI-compatible server (below 2.0) sends inline,
            // and would send nothing at all if asked for no delivery.
            enable_blob = true;
            // Inline too once a URL could not be fetched (a server behind a gateway that passes
            // its own connection but not its HTTP requests).
            blob_mode = d->version >= INDIGO_VERSION_2_0 && !urls_failed.load() ? INDIGO_ENABLE_BLOB_URL
                                                                                : INDIGO_ENABLE_BLOB_ALSO;
        }
        on_message(message);
    }
    if (enable_blob)
        indigo_enable_blob(c, p, blob_mode);
}

void Indigo_Camera::on_update_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* message)
{
    bool image = false, failed = false;
    std::string failed_property;
    {
        Indigo_Bus_Lock lock;
        if (!update_common(c, d, p))
            return;
        if (named(p, N::ccd_bin) && p->device == connected_device)
            follow_binning(p);
        image = named(p, N::ccd_image) && p->type == INDIGO_BLOB_VECTOR && p->state == INDIGO_OK_STATE &&
                p->count > 0;
        // The server gave the exposure up: no image will come for it.
        failed = (named(p, N::ccd_image) || named(p, N::ccd_exposure)) && p->state == INDIGO_ALERT_STATE;
        failed_property = p->name;
        on_message(message);
    }
    // Without the bus lock: a callback reads its own connection's records freely, and the
    // fetch and copy of a large image must not hold up the other threads' reads.
    if (image)
        take_image(p, p->items[0].blob.url[0] != '\0');
    if (failed)
        refuse_image(0, {}, "The camera reports the exposure failed (" + failed_property + " in alert" +
                                (message && *message ? std::string(": ") + message : std::string()) + ")",
                     true);
}

void Indigo_Camera::on_delete_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* message)
{
    // The camera's device deleted, or the library's report of the lost connection (the adapter
    // itself, no property name): waits end first, before the common step tells the owner of
    // the end and detaches this client.
    bool gone = false;
    if (p && (named(p, N::info) || !p->name[0])) {
        Indigo_Bus_Lock lock;
        gone = (!connected_device.empty() && connected_device == p->device) ||
               (!p->name[0] && d && adapter_name == d->name && adapter_name == p->device);
    }
    if (gone)
        device_went_away();
    delete_common(c, d, p, message);
}

void Indigo_Camera::on_send_message(indigo_client* c, indigo_device* d, const char* message)
{
    message_common(c, d, message);
}

void Indigo_Camera::on_detach(indigo_client* c)
{
    device_went_away();
    detach_common(c);
}

} // namespace Orvantel_INDIGO
