/*
 * Connects one INDIGO client to a server, learns the server's devices from their INFO properties
 * and turns the library's callbacks into events for an owner. Operations run on the caller's
 * thread, the common callback steps on the library's threads; they meet in caches guarded by the
 * recursive bus lock. An accepted INFO fills the name maps, which later calls use to translate
 * shown names into bus names. CONNECTION properties then move connected_device. Identity has to be
 * set before connecting, and calls that can wait for library threads are made after the local lock
 * has been released.
 */
#include "devices/indigo/indigo_base.h"

#include "app/log.h"
#include "camera/devices.h"
#include "app/wx_text.h"

#include <wx/event.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace Orvantel_INDIGO {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {

// Installed by connect_server as the library's log handler, so library lines go to the program's
// log at warning level, whatever their own weight.
void library_log(const char* text) { log_line(std::string(">>> [INDIGO] ") + text, Log_Level::warning); }

// At most `limit` bytes, never ending inside a UTF-8 sequence.
std::string cut_text(const char* text, size_t limit)
{
    std::string s(text);
    if (s.size() <= limit)
        return s;
    // s[n] is the first byte to be dropped. If it continues a character, the cut moves back to
    // that character's lead byte. With limit 2000 and a two-byte character at 1999 and 2000, n
    // becomes 1999 and the whole character goes. The dots are added after the cut, giving 2002
    // bytes here.
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
    return s + "...";
}

std::string item_text_of(indigo_property* p, const char* item)
{
    // The vector type is checked before text.value is read, because an item's value fields depend
    // on it. A missing item and a non-text property both give an empty string, so a caller that
    // must tell them apart looks the item up first.
    const indigo_item* i = indigo_get_item(p, item);
    return i && p->type == INDIGO_TEXT_VECTOR ? std::string(i->text.value) : std::string();
}

} // namespace

Indigo_Base::Indigo_Base() = default;
Indigo_Base::~Indigo_Base()
{
    // Events still queued share the flow and can keep it alive after this object, so it is stopped
    // explicitly. Detaching the client cannot be left to this point: the derived part, with its
    // virtual handlers, is already destroyed.
    flow->stop();
}

void Indigo_Base::set_identity(const Names::Client_Identity& identity, wxEvtHandler* event_owner)
{
    Indigo_Bus_Lock lock;
    owner = event_owner;
    tag = identity.tag;
    kind = identity.kind;
    // Must equal the name the library gives the adapter of a connection opened under this tag: tag
    // "Wheel" gives "@ Wheel". define_common and delete_common recognise their own connection by
    // it.
    adapter_name = "@ " + tag;
    client_name = identity.client_name;
    interface_bit = identity.interface_bit;
    interface_kind_code = identity.kind_code;
    // log_prefix is pure virtual in this class, so set_identity belongs in the derived
    // constructor's body and cannot move into the base constructor.
    flow->set_log_prefix(log_prefix());
    flow->set_owner(event_owner);
}

void Indigo_Base::follow_cache(Record_Cache& cache)
{
    // Only the address is kept. The cache must stay at that address for as long as callbacks can
    // arrive, since forget_record erases from it directly.
    Indigo_Bus_Lock lock;
    followed.push_back(&cache);
}

indigo_property* Indigo_Base::connected_record(const Record_Cache& cache) const
{
    Indigo_Bus_Lock lock;
    const auto it = cache.find(connected_device);
    return it == cache.end() ? nullptr : it->second;
}

void Indigo_Base::log(const std::string& text, Log_Level level) const { log_line(log_prefix() + text, level); }

std::string Indigo_Base::result_name(int code)
{
    static const char* const names[] = {
        "INDIGO_OK",        "INDIGO_FAILED",           "INDIGO_TOO_MANY_ELEMENTS", "INDIGO_LOCK_ERROR",
        "INDIGO_NOT_FOUND", "INDIGO_CANT_START_SERVER", "INDIGO_DUPLICATED",        "INDIGO_BUSY",
        "INDIGO_GUIDE_ERROR", "INDIGO_UNSUPPORTED_ARCH", "INDIGO_UNRESOLVED_DEPS",
    };
    // The code is the index, so the table keeps the order of the library's result codes: 0 gives
    // INDIGO_OK, 7 gives INDIGO_BUSY. The bound 10 is the last index and has to change with the
    // table.
    return code >= 0 && code <= 10 ? names[code] : "Unknown Error";
}

std::string Indigo_Base::kind_name(int k)
{
    switch (k) {
    case Orvantel_Device::device_mount: return "Mount";
    case Orvantel_Device::device_camera: return "Camera";
    case Orvantel_Device::device_filter_wheel: return "Filter Wheel";
    case Orvantel_Device::device_focuser: return "Focuser";
    default: return "Error";
    }
}

void Indigo_Base::log_and_throw(const std::string& text) const
{
    // The class prefix goes to the log only; the exception carries the bare text, for a caller
    // that shows it to the user.
    log_line(log_prefix() + text, Log_Level::error);
    throw std::runtime_error(text);
}

void Indigo_Base::fail_with_result(const std::string& text, int result) const
{
    log_and_throw(text + " ( " + result_name(result) + " )");
}

Orv_QZ_Event* Indigo_Base::make_event(Orvantel::Ids::Qz_Event_Id id) const
{
    // The caller owns the new event until it hands it to queue_event, and must not touch or delete
    // it after that.
    auto* e = new Orv_QZ_Event(EVT_ORV_QZ, id);
    e->int1 = kind;
    return e;
}

void Indigo_Base::queue_event(Orv_QZ_Event* event) const
{
    const int id = event->GetId();
    if (id == Ev::device_message) {
        flow->post(event, Event_Flow::Kind::message, std::string());
    } else if (id == Ev::server_connected || id == Ev::server_disconnected || id == Ev::device_added ||
               id == Ev::device_removed) {
        flow->post(event, Event_Flow::Kind::connection, std::string());
    } else {
        // One state per event id; a device's connection is one state per device.
        std::string key = std::to_string(id);
        // Without the name, a report about one device would replace a waiting report about
        // another. With id 5000, devices A and B get the keys "5000:A" and "5000:B", and each
        // keeps its own latest state.
        if (id == Ev::device_connection)
            key += ":" + event->GetString().utf8_string();
        flow->post(event, Event_Flow::Kind::state, key);
    }
}

std::string Indigo_Base::server_text() const
{
    Indigo_Bus_Lock lock;
    return server ? std::string(server->host) + " on " + std::to_string(server->port) : std::string(" on 0");
}

// ---- server ---------------------------------------------------------------------------------

void Indigo_Base::connect_server(const std::string& host, int port, indigo_client* client)
{
    log("Connecting to the INDIGO server", Log_Level::info);
    // This flag turns true only when an INFO arrives, not when the calls below succeed. A normal
    // return therefore does not prove that a server answered; wait_for_server_answer settles that.
    if (server_connected.load()) {
        log("Server is already connected", Log_Level::info);
        return;
    }
    indigo_set_log_handler(library_log);
    int rc = indigo_start();
    if (rc != INDIGO_OK)
        fail_with_result(tag + ": indigo_start", rc);
    rc = indigo_attach_client(client);
    if (rc != INDIGO_OK)
        fail_with_result(tag + ": indigo_attach_client", rc);
    // Set as soon as the attach has succeeded and before the connection is tried. If the next call
    // fails and throws, disconnect_server still knows that there is a client to detach.
    client_attached = true;
    rc = indigo_connect_server_id(tag.c_str(), host.c_str(), port, uint32_t(kind), &server);
    if (rc != INDIGO_OK)
        fail_with_result(tag + ": indigo_connect_server", rc);
    first_define = true;
    first_update = true;
    first_message = true;
    log("Connected to " + host + " port " + std::to_string(port), Log_Level::info);
}

void Indigo_Base::wait_for_server_answer(std::chrono::milliseconds limit)
{
    // steady_clock keeps the limit right when the system time is changed during the wait.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (server_connected.load())
            return;
        indigo_server_entry* entry = nullptr;
        std::string where;
        {
            // The pointer and the text for the messages are taken under the lock, which is
            // released before the library is asked and before the sleep. Held through the loop, it
            // would block the callbacks that deliver the answer.
            Indigo_Bus_Lock lock;
            entry = server;
            if (entry)
                where = std::string(entry->host) + " port " + std::to_string(entry->port);
        }
        if (!entry)
            log_and_throw("No INDIGO server connection was opened");
        if (indigo_server_answered(entry))
            return;
        char why[INDIGO_VALUE_SIZE] = {0};
        // Asked before the deadline is checked, so a connection that has ended reports its reason
        // rather than a timeout.
        if (!indigo_connection_status(entry, why))
            log_and_throw("No INDIGO server answered at " + where + ": " + (why[0] ? why : "the connection ended"));
        // The message shows whole seconds by integer division: a limit of 2500 ms reads "within 2
        // s".
        if (std::chrono::steady_clock::now() >= give_up)
            log_and_throw("No INDIGO server answered at " + where + " within " +
                          std::to_string(limit.count() / 1000) + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Indigo_Base::disconnect_server(indigo_client* client)
{
    log("Disconnecting from the INDIGO server", Log_Level::info);
    // False covers two cases: nothing was ever attached, or the client is attached but no INFO
    // came. client_attached separates them, and its exchange lets only one of this function and
    // on_server_unanswered claim the detach.
    if (!server_connected.load()) {
        log("Server not connected", Log_Level::info);
        // A client whose server never sent INFO is attached all the same: it goes now, or
        // the library would call a freed object.
        if (client_attached.exchange(false)) {
            indigo_server_entry* entry = nullptr;
            {
                Indigo_Bus_Lock lock;
                entry = server;
            }
            if (entry)
                indigo_disconnect_server(entry);
            indigo_detach_client(client);
        }
        return;
    }
    std::string host, port;
    indigo_server_entry* entry = nullptr;
    {
        // Host and port are copied now because the closing log line is written after the entry has
        // been disconnected.
        Indigo_Bus_Lock lock;
        entry = server;
        if (entry) {
            host = entry->host;
            port = std::to_string(entry->port);
        }
    }
    // Called without the bus lock, since the callbacks this sets off take it on library threads.
    // The caches, server_connected and the owner's event are not handled here: on_server_detached
    // does that when a delete or detach callback reaches it.
    int rc = indigo_disconnect_server(entry);
    if (rc != INDIGO_OK)
        fail_with_result(tag + ": Indigo disconnect", rc);
    rc = indigo_detach_client(client);
    if (rc != INDIGO_OK)
        fail_with_result(tag + ": Indigo detach", rc);
    client_attached = false;
    log("Disconnected from " + host + " port " + port, Log_Level::info);
}

void Indigo_Base::release_client(indigo_client* client) noexcept
{
    // disconnect_server can throw after its first step and leave the client attached, so the
    // detach below runs on both outcomes. Call this while the derived object is still whole: the
    // detach path reaches the virtual clear_properties.
    try {
        disconnect_server(client);
    } catch (const std::exception&) {
        // Logged in red already; a destructor cannot pass it on.
    }
    // Whatever client_attached says: a lost connection detaches the client on the library's
    // thread, which may still be inside this object's callbacks. The library's detach waits
    // for that thread to leave them, so nothing runs in the object once this returns.
    client_attached = false;
    indigo_detach_client(client);
}

// ---- devices --------------------------------------------------------------------------------

std::string Indigo_Base::bus_name_of(const std::string& device_name) const
{
    Indigo_Bus_Lock lock;
    // An unknown name gives an empty string, not an error. Callers that need a real device check
    // further, as known_device does through the INFO record.
    const auto it = bus_names.find(device_name);
    return it == bus_names.end() ? std::string() : it->second;
}

std::string Indigo_Base::device_name_of(const std::string& bus_name) const
{
    Indigo_Bus_Lock lock;
    const auto it = device_names.find(bus_name);
    return it == device_names.end() ? std::string() : it->second;
}

std::vector<std::string> Indigo_Base::discovered_devices() const
{
    Indigo_Bus_Lock lock;
    return device_list;
}

std::string Indigo_Base::last_info_version() const
{
    Indigo_Bus_Lock lock;
    return info_version;
}

std::string Indigo_Base::connected_bus_name() const
{
    Indigo_Bus_Lock lock;
    return connected_device;
}

void Indigo_Base::watch_device(indigo_client* client, const std::string& device_name)
{
    {
        // The watched device is set before the request, so the callbacks that answer it already
        // see the new choice. The block ends the lock before the library is called.
        Indigo_Bus_Lock lock;
        watched_device = bus_name_of(device_name);
    }
    indigo_enumerate_properties(client, &INDIGO_ALL_PROPERTIES);
}

void Indigo_Base::select_device(const std::string& device_name)
{
    Indigo_Bus_Lock lock;
    // Changes only which device's updates pass update_common; unlike watch_device it asks the
    // server for nothing.
    watched_device = bus_name_of(device_name);
}

void Indigo_Base::set_device_name(const std::string& device_name)
{
    Indigo_Bus_Lock lock;
    named_device = bus_name_of(device_name);
}

std::string Indigo_Base::watched_device_name() const
{
    Indigo_Bus_Lock lock;
    return device_name_of(watched_device);
}

bool Indigo_Base::is_device_connected(const std::string& device_name)
{
    Indigo_Bus_Lock lock;
    const std::string bus = bus_name_of(device_name);
    const auto it = connection_properties.find(bus);
    // With no CONNECTION record the answer is false and connected_device stays as it was.
    if (it == connection_properties.end() || !it->second)
        return false;
    const bool on = indigo_get_switch(it->second, N::connected);
    // Asking has an effect: "on" makes this device the target of later property changes, "off"
    // clears the target whichever device it named.
    connected_device = on ? bus : std::string();
    return on;
}

indigo_property* Indigo_Base::known_device(const std::string& device_name, std::string& bus, const std::string& unknown,
                                           const std::string& not_ready) const
{
    Indigo_Bus_Lock lock;
    // bus is filled before the checks, so it is set even when this throws. The exception also
    // releases the lock on its way out.
    bus = bus_name_of(device_name);
    const auto it = info_properties.find(bus);
    indigo_property* info = it == info_properties.end() ? nullptr : it->second;
    if (!info)
        log_and_throw(unknown + device_name + ", property is null");
    if (info->state != INDIGO_OK_STATE)
        log_and_throw(not_ready + device_name + "INDIGO state not valid");
    return info;
}

indigo_property* Indigo_Base::connect_device(indigo_client* client, const std::string& device_name)
{
    log("Connecting to device: " + device_name, Log_Level::info);
    std::string bus;
    indigo_property* info = known_device(device_name, bus, "Unable to open ", "Unable to connect to device ");
    // INDIGO_OK means that the request was accepted. connected_device does not change here; it
    // follows when the device's CONNECTION property reaches connection_state.
    const int rc = indigo_device_connect(client, bus.c_str());
    if (rc != INDIGO_OK)
        fail_with_result("Failed to open device: " + device_name, rc);
    log("Connected device: " + device_name + " successfully", Log_Level::info);
    return info;
}

void Indigo_Base::disconnect_device(indigo_client* client, const std::string& device_name)
{
    log("Disconnecting from device: " + device_name, Log_Level::info);
    std::string bus;
    known_device(device_name, bus, "Unable to disconnect ", "Unable to disconnect from device ");
    const int rc = indigo_device_disconnect(client, bus.c_str());
    if (rc != INDIGO_OK)
        fail_with_result("Failed to close device: " + device_name, rc);
    log("Closed device: " + device_name + " successfully", Log_Level::info);
}

// ---- discovery and state (library threads) --------------------------------------------------

void Indigo_Base::on_server_connected()
{
    Indigo_Bus_Lock lock;
    // Test and set both happen under the bus lock, so INFO records arriving on several threads
    // give one connected event per connection.
    if (server_connected.load())
        return;
    const std::string text = server_text();
    log("Connected to INDIGO Server: " + text, Log_Level::info);
    server_connected = true;
    Orv_QZ_Event* e = make_event(Ev::server_connected);
    e->SetString(Orvantel::to_wx(text));
    queue_event(e);
}

void Indigo_Base::add_device_from_info(indigo_property* info, uint32_t bit, const std::string& kind_code)
{
    Indigo_Bus_Lock lock;
    // Comes before the kind filter: an INFO from a device of another kind still proves that an
    // INDIGO server answered. The version below is likewise taken from devices that are then
    // turned away.
    on_server_connected();
    if (indigo_get_item(info, N::version))
        info_version = item_text_of(info, N::version);
    uint32_t mask = 0;
    // The interface item is a decimal text holding a bit mask, so one device can serve several
    // kinds. "6" is binary 110: it passes for bit 2 or bit 4 and fails for bit 8. A missing or
    // non-numeric item leaves 0, which matches no kind.
    if (!std::strcmp(info->name, N::info) && indigo_get_item(info, N::device_interface))
        mask = uint32_t(std::strtoul(item_text_of(info, N::device_interface).c_str(), nullptr, 10));
    if (!(mask & bit))
        return;
    if (!indigo_get_item(info, N::device_name))
        return;
    const std::string name = item_text_of(info, N::device_name);
    const std::string bus = info->device;
    // INFO is defined again when properties are enumerated again, as watch_device does. Returning
    // here keeps the list, the count and the added event to one per bus name.
    if (info_properties.count(bus))
        return;
    device_kinds[bus] = kind_code;
    info_properties[bus] = info;
    bus_names[name] = bus;
    device_names[bus] = name;
    // The event is queued before the name is in device_list, but the bus lock is held until the
    // end, so another thread calling discovered_devices waits and then finds the device.
    on_device_added(name);
    ++device_count;
    device_list.push_back(name);
}

void Indigo_Base::on_device_added(const std::string& device_name)
{
    log("INDIGO Added " + kind_name(kind) + " Device " + device_name, Log_Level::info);
    Orv_QZ_Event* e = make_event(Ev::device_added);
    e->SetString(Orvantel::to_wx(device_name));
    queue_event(e);
}

void Indigo_Base::on_connection_property(indigo_property* connection)
{
    Indigo_Bus_Lock lock;
    const std::string bus = connection->device;
    connection_state(bus, device_name_of(bus), indigo_get_switch(connection, N::connected));
}

void Indigo_Base::on_connection_state(const std::string& device_name, bool connected)
{
    Indigo_Bus_Lock lock;
    connection_state(bus_name_of(device_name), device_name, connected);
}

void Indigo_Base::connection_state(const std::string& bus, const std::string& device_name, bool connected)
{
    // The caller holds the bus lock. The event below is queued for any device and even if nothing
    // changed; only the handling of connected_device depends on whose state it is.
    if (connected) {
        connected_device = bus;
    } else if (bus == connected_device) {
        // Only this client's own device going off empties its caches: another device's
        // CONNECTION (defined off while ours is connected, say) leaves them alone.
        forget_device(connected_device);
        // Cleared after forget_device, which receives a reference to this very string and would
        // otherwise see an empty name.
        connected_device.clear();
    }
    Orv_QZ_Event* e = make_event(Ev::device_connection);
    e->SetString(Orvantel::to_wx(device_name));
    // The event's number is 0 for connected and 1 for disconnected, the reverse of the bool.
    e->SetInt(connected ? 0 : 1);
    queue_event(e);
}

void Indigo_Base::on_message(const char* text)
{
    if (!text)
        return;
    Orv_QZ_Event* e = make_event(Ev::device_message);
    e->SetString(Orvantel::to_wx(cut_text(text, max_message_bytes)));
    queue_event(e);
}

void Indigo_Base::on_server_detached(indigo_client* client)
{
    // Once, whichever way the detach comes (the library's detach callback, re-entered from
    // inside this very step, or a lost connection).
    if (!server_connected.exchange(false))
        return;
    const std::string text = server_text();
    log("Disconnected server: " + text, Log_Level::info);
    indigo_server_entry* entry = nullptr;
    {
        Indigo_Bus_Lock lock;
        entry = server;
    }
    if (entry)
        indigo_disconnect_server(entry);
    // Emptied before the event is queued, so an owner that reacts by reading the device list finds
    // no devices of the lost server.
    clear_devices();
    Orv_QZ_Event* e = make_event(Ev::server_disconnected);
    e->SetString(Orvantel::to_wx(text));
    queue_event(e);
    // Last: inside a callback of this client the detach cannot wait for that callback. The
    // owner, told of the end just above, may destroy the object at once: its destructor's
    // release_client waits until this thread has left the object's callbacks.
    client_attached = false;
    indigo_detach_client(client);
}

void Indigo_Base::on_server_unanswered(indigo_client* client)
{
    // Lost before it ever was a server connection (no INFO came): an INDI server, or one that
    // closed at once. The panel still waits for the outcome of its connect, so it is told.
    if (!client_attached.exchange(false))
        return;
    std::string why = "the connection ended";
    indigo_server_entry* entry = nullptr;
    {
        Indigo_Bus_Lock lock;
        entry = server;
    }
    char reason[INDIGO_VALUE_SIZE] = {0};
    // The library's reason replaces the default only when the connection is reported down and the
    // reason is not empty.
    if (entry && !indigo_connection_status(entry, reason) && reason[0])
        why = reason;
    const std::string text = server_text() + ": " + why;
    log("Unable to connect to the INDIGO server at " + text, Log_Level::error);
    // The same event id as a normal disconnection; the owner sees the difference in the text,
    // which ends with the reason.
    Orv_QZ_Event* e = make_event(Ev::server_disconnected);
    e->SetString(Orvantel::to_wx(text));
    queue_event(e);
    indigo_detach_client(client);
}

void Indigo_Base::clear_devices()
{
    Indigo_Bus_Lock lock;
    info_properties.clear();
    bus_names.clear();
    device_names.clear();
    device_list.clear();
    device_count = 0;
    clear_properties();
}

void Indigo_Base::forget_record(indigo_property* property)
{
    Indigo_Bus_Lock lock;
    // Records are compared by pointer and the property is not read. If it is a device's INFO, the
    // whole device goes; for other records this loop finds nothing and only the drop at the end
    // acts.
    for (auto it = info_properties.begin(); it != info_properties.end();) {
        if (it->second != property) {
            ++it;
            continue;
        }
        // The device itself is gone from the server (its driver was stopped): it leaves the
        // lists too, and the panel is told, as it is of a device that disconnects, so that
        // nothing there stays "connected" to a device that is no more.
        const std::string bus = it->first;
        // The name is looked up before the next line erases the entry that holds it, and bus is a
        // copy because its map node goes further down.
        const std::string name = device_name_of(bus);
        device_names.erase(bus);
        // Two devices may share a shown name, and the one added later then holds the entry. It is
        // erased only if it still points to the device being removed.
        if (bus_names.count(name) && bus_names[name] == bus)
            bus_names.erase(name);
        const auto at = std::find(device_list.begin(), device_list.end(), name);
        if (at != device_list.end()) {
            device_list.erase(at);
            --device_count;
        }
        it = info_properties.erase(it);
        // The library deletes the device's other records in callbacks of their own, after
        // this one: they leave every cache now, with the device, so that no reader between
        // two callbacks finds records of a device the lists no longer hold.
        connection_properties.erase(bus);
        for (Record_Cache* cache : followed)
            cache->erase(bus);
        if (bus == connected_device) {
            forget_device(connected_device);
            connected_device.clear();
            Orv_QZ_Event* off = make_event(Ev::device_connection);
            off->SetString(Orvantel::to_wx(name));
            off->SetInt(1);
            queue_event(off);
        }
        if (bus == watched_device)
            watched_device.clear();
        log("INDIGO Removed " + kind_name(kind) + " Device " + name, Log_Level::info);
        Orv_QZ_Event* gone = make_event(Ev::device_removed);
        gone->SetString(Orvantel::to_wx(name));
        queue_event(gone);
    }
    const auto drop = [&](Record_Cache& cache) {
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second == property ? cache.erase(it) : std::next(it);
    };
    drop(connection_properties);
    for (Record_Cache* cache : followed)
        drop(*cache);
}

// ---- the common steps of the callbacks ------------------------------------------------------

void Indigo_Base::attach_common(indigo_client* client)
{
    log(std::string("ATTACH: ") + client->name, Log_Level::info);
    // The library answers with define callbacks, and the INFO records among them start the
    // discovery.
    indigo_enumerate_properties(client, &INDIGO_ALL_PROPERTIES);
}

bool Indigo_Base::define_common(indigo_client* client, indigo_device* device, indigo_property* property,
                                bool follow_connection)
{
    Indigo_Bus_Lock lock;
    // Definitions from other adapters on the bus, such as those of the other device clients, also
    // arrive here; each client keeps only what came through its own connection.
    if (!device || device->name != adapter_name)
        return false;
    if (first_define.exchange(false)) {
        log(std::string("Client Descriptor (define): ") + client->name, Log_Level::info);
        log(std::string("Device Descriptor (define): ") + device->name, Log_Level::info);
    }
    // Runs before the kind lookup below, because it makes the entry that lookup needs. A device's
    // INFO thus passes at once, while properties of a device whose INFO was not accepted are
    // refused.
    if (!std::strcmp(property->name, N::info))
        add_device_from_info(property, interface_bit, interface_kind_code);
    const auto k = device_kinds.find(property->device);
    if (k == device_kinds.end() || k->second != interface_kind_code)
        return false;
    if (!std::strcmp(property->name, N::connection)) {
        // Cached even when follow_connection is false, so is_device_connected can answer although
        // no event is queued.
        connection_properties[property->device] = property;
        if (follow_connection)
            on_connection_property(property);
    }
    return true;
}

bool Indigo_Base::update_common(indigo_client* client, indigo_device* device, indigo_property* property)
{
    Indigo_Bus_Lock lock;
    // Updates are filtered by the watched device, not by adapter. Until watch_device or
    // select_device has named a known device, they are ignored here, CONNECTION included.
    if (property->device != watched_device)
        return false;
    if (first_update.exchange(false)) {
        log(std::string("Client Descriptor (update): ") + client->name, Log_Level::info);
        log(std::string("Device Descriptor (update): ") + (device ? device->name : ""), Log_Level::info);
    }
    if (!std::strcmp(property->name, N::connection))
        on_connection_property(property);
    return true;
}

void Indigo_Base::delete_common(indigo_client* client, indigo_device* device, indigo_property* property,
                                const char* message, bool pass_message)
{
    // The record leaves the caches first, while the library is still in its delete callback.
    // forget_record releases the lock before the detach steps below, which wait for threads that
    // may need it.
    if (property)
        forget_record(property);
    if (pass_message && message)
        on_message(message);
    // The library's report of a lost connection: our adapter itself deleted.
    if (device && property && !property->name[0] && device->name == adapter_name && property->device == adapter_name) {
        // If an INFO had come, this is the end of a working connection; if not, the connect
        // attempt itself failed and the owner gets the reason.
        if (server_connected.load())
            on_server_detached(client);
        else
            on_server_unanswered(client);
    }
}

void Indigo_Base::message_common(indigo_client* client, indigo_device* device, const char* message)
{
    if (first_message.exchange(false)) {
        log(std::string("Client Descriptor (message): ") + client->name, Log_Level::info);
        log(std::string("Device Descriptor (message): ") + (device ? device->name : ""), Log_Level::info);
    }
    // Not filtered by device: a message is passed on whoever sent it, even when device is null.
    if (message)
        on_message(message);
}

void Indigo_Base::detach_common(indigo_client* client)
{
    // Also reached when on_server_detached itself detaches the client; the exchange of
    // server_connected there ends the second pass at once.
    if (client_name == client->name)
        on_server_detached(client);
}

} // namespace Orvantel_INDIGO
