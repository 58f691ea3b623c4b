/*
 * Keeps a record of the devices an INDI server reports and turns operations on them into property
 * messages. Reports enter through record_property, which files copies under registry_lock; the on_
 * methods keep the list of announced devices and queue events to the panel. Operations read those
 * copies, edit them and pass them to send, which does nothing until on_server_connected has raised
 * server_up. Sending leaves the registry as it was: the server's next report changes it, so
 * record_property has to run before a method that reads the result, such as on_connection_switch.
 */
#include "devices/indi/indi_helper.h"
#include "app/log.h"
#include "devices/device_events.h"
#include "devices/indi/indi_names.h"

#include <baseclient.h>
#include <basedevice.h>
#include <indiproperty.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include <stdexcept>

namespace Orvantel_INDI {

namespace N = Names;
using Orvantel_Device::Device_Connection_Parameters;

namespace {

// These words go into log lines only, so an unlisted kind yields "Error" there and stops nothing.
const char* kind_word(int kind)
{
    switch (kind) {
    case Orvantel_Device::device_mount: return "Mount";
    case Orvantel_Device::device_camera: return "Camera";
    case Orvantel_Device::device_filter_wheel: return "Filter Wheel";
    case Orvantel_Device::device_focuser: return "Focuser";
    default: return "Error";
    }
}

// An absent vector and an absent element both give an empty string, so record_property can read
// the driver fields without checking each one.
std::string element_text(const std::optional<Text_Vector>& v, const char* element)
{
    if (!v)
        return std::string();
    const Text_Element* e = v->find(element);
    return e ? e->text : std::string();
}

} // namespace

// A null panel marks a temporary client: events are dropped and several methods log a different
// line, but the registry and server_up are kept up all the same.
indi_helper::indi_helper(INDI::BaseClient* c, wxEvtHandler* p, int kind, std::string prefix)
    : log_prefix(std::move(prefix)), client(c), panel(p), device_kind(kind)
{
}

indi_helper::~indi_helper() = default;

void indi_helper::log(const std::string& text, Log_Level level) const { log_line(log_prefix + text, level); }

// The log line carries the prefix while the exception carries the bare text, so a caller that
// shows what() does not show the prefix. It throws on each call, which is why callers dereference
// optionals and pointers straight after their checks.
void indi_helper::fail(const std::string& text) const
{
    log_line(log_prefix + text, Log_Level::error);
    throw std::runtime_error(text);
}

void indi_helper::queue(Orvantel::Ids::Qz_Event_Id id, const std::string& text, int exit_code, int int_value) const
{
    // Loaded once, so that the null test and the QueueEvent below use the same pointer even if
    // panel changes in between.
    wxEvtHandler* target = panel.load();
    if (!target)
        return;
    Orv_QZ_Event* e = Orvantel_Device::new_device_event(id, device_kind, text);
    e->int2 = exit_code;
    e->SetInt(int_value);
    // QueueEvent takes ownership of the event and may be called from the listener thread; e must
    // not be touched or deleted after it.
    target->QueueEvent(e);
}

std::string indi_helper::host_and_port() const
{
    // getHost may be null, and building a std::string from a null pointer is undefined, hence the
    // empty fallback. A host "localhost" with port 7624 reads "localhost on 7624".
    const char* host = client->getHost();
    return std::string(host ? host : "") + " on " + std::to_string(client->getPort());
}

// ---- server connection ------------------------------------------------------------------------

bool indi_helper::connect_server(const std::string& host, int port)
{
    if (panel)
        log_line_value(log_prefix + "Connecting to " + host + " on port ", port, Log_Level::info);
    else
        log("Connected to temporary INDI server", Log_Level::info);
    client->setServer(host.c_str(), unsigned(port));
    // Cleared before connecting, because the answer comes with the new server's properties, which
    // may arrive as soon as the connection is up. Clearing it afterwards could wipe a fresh
    // answer.
    indigo_answered = false;
    if (client->connectServer())
        return true;
    server_up = false;
    fail("Failed connection: " + host + " on " + std::to_string(port) + " failed, check host and port");
}

// With a panel the current device name is emptied before the library is told to disconnect; a
// temporary client leaves its name alone. The registry is not touched here: on_server_disconnected
// empties it.
bool indi_helper::disconnect_server(std::string& current)
{
    if (panel) {
        const char* host = client->getHost();
        current.clear();
        log("Disconnecting from " + std::string(host ? host : "") + " port " + std::to_string(client->getPort()),
            Log_Level::info);
    } else {
        log("Temporary INDI server disconnected", Log_Level::info);
    }
    return client->disconnectServer(0);
}

void indi_helper::on_server_connected()
{
    // Raised ahead of the panel test, since a client without a panel must be able to send too.
    server_up = true;
    if (!panel) {
        log("Event pointer is null: A1", Log_Level::info);
        return;
    }
    log("Connected to INDI Server", Log_Level::info);
    queue(Orvantel_Device::Event_Ids::server_connected, host_and_port());
}

void indi_helper::on_server_disconnected(int exit_code)
{
    // A connection that was refused or never completed is not a server that went away: the
    // caller already has the connect failure, and must not also see "unexpectedly terminated".
    const bool was_up = server_up.exchange(false);
    forget_all_devices();
    {
        // forget_all_devices takes the lock for itself, so it is taken again here just for the
        // announced names. Both are emptied before the event is queued: a handler finds no stale
        // device, and the next connection can announce the same names again.
        std::lock_guard hold(registry_lock);
        announced.clear();
    }
    if (!was_up)
        return;
    if (!panel) {
        log("Event pointer is null: A2", Log_Level::info);
        return;
    }
    log_line_value(log_prefix + "Disconnected server, exit code was: ", exit_code, Log_Level::info);
    queue(Orvantel_Device::Event_Ids::server_disconnected, host_and_port(), exit_code);
}

// ---- devices ------------------------------------------------------------------------------------

bool indi_helper::is_device_connected(const std::string& name) const
{
    if (name.empty())
        return false;
    std::lock_guard hold(registry_lock);
    auto it = devices.find(name);
    return it != devices.end() && it->second.connected;
}

bool indi_helper::device_known(const std::string& name) const
{
    std::lock_guard hold(registry_lock);
    return devices.count(name) != 0;
}

// Zero stands for an unknown device as well as for one whose interface text was missing or not a
// number; device_known tells the first case apart.
uint16_t indi_helper::driver_interface(const std::string& name) const
{
    std::lock_guard hold(registry_lock);
    auto it = devices.find(name);
    return it == devices.end() ? 0 : it->second.interface_bits;
}

namespace {
// Sets both switches so that exactly one is on: with connect true, CONNECT is on and DISCONNECT
// off; with false, the reverse.
Switch_Vector connection_request(const std::string& device, bool connect)
{
    Switch_Vector v;
    v.device = device;
    v.name = N::connection;
    v.elements = {{N::connect, "Connect", connect}, {N::disconnect, "Disconnect", !connect}};
    return v;
}
} // namespace

void indi_helper::watch_device(const std::string& name, std::string& current, bool learn_by_reconnecting)
{
    if (!name.empty() && name == current && is_device_connected(name)) {
        // Chosen again: it is connected and ours already; a reconnection would only interrupt it.
        log("Already watching Device: " + name, Log_Level::info);
        return;
    }
    log("Watching Device: " + name, Log_Level::info);
    // The library reported the device's properties before it was ours: a client that did not
    // keep them learns them again from a reconnection, which makes the driver define them anew.
    if (learn_by_reconnecting && is_device_connected(name)) {
        // The order matters: the disconnection has to go first, as the connection that follows is
        // what brings the definitions back. Both are requests, and this method does not wait for
        // an answer to either.
        send(connection_request(name, false));
        send(connection_request(name, true));
    }
    // Reached for a device that is not connected as well, so a device can be chosen before it is
    // connected. An empty name simply clears the choice, since is_device_connected refuses it
    // above.
    current = name;
}

// Needs both halves: the name is the chosen one, and the registry has it connected. A chosen
// device whose connection is still pending is not being watched yet.
bool indi_helper::is_watching(const std::string& name, const Device_Names& names) const
{
    return !name.empty() && names.is_current(name) && is_device_connected(name);
}

// Returning does not mean connected. The name becomes current at once, even when send drops the
// request because the server is down; the connection shows when record_property files the driver's
// answer.
void indi_helper::connect_device(const std::string& name, std::string& current)
{
    log("Processing connection to: " + name, Log_Level::info);
    current = name;
    send(connection_request(name, true));
}

void indi_helper::disconnect_device(const std::string& name, std::string& current)
{
    const std::string device = name;   // the caller may pass `current` itself
    log("Processing disconnection from: " + device, Log_Level::info);
    current.clear();
    send(connection_request(device, false));
}

void indi_helper::on_device_added(const std::string& name)
{
    {
        std::lock_guard hold(registry_lock);
        // insert reports false for a name already in the set, so a device reported several times
        // is listed once. The name is kept even without a panel, and the lock is released before
        // logging and queueing.
        if (!announced.insert(name).second)
            return;   // listed already
    }
    if (!panel) {
        log("Event pointer is null: A3", Log_Level::info);
        return;
    }
    log(std::string("INDI Added ") + kind_word(device_kind) + " Device " + name, Log_Level::info);
    queue(Orvantel_Device::Event_Ids::device_added, name);
}

// Drops both the record and the announced name. If the name stayed announced, on_device_added
// would take the device's return for a duplicate and queue no event.
void indi_helper::on_device_removed(const std::string& name)
{
    forget_device(name);
    {
        std::lock_guard hold(registry_lock);
        announced.erase(name);
    }
    if (!panel) {
        log("Event pointer is null: A4", Log_Level::info);
        return;
    }
    log(std::string("INDI Removed ") + kind_word(device_kind) + " Device " + name, Log_Level::info);
    queue(Orvantel_Device::Event_Ids::device_removed, name);
}

// Compares the deleted name with the first valid device the library still lists. With A and B
// listed, deleting B returns "A", while deleting A returns an empty string; so does a list without
// a valid device. The caller can pass a non-empty result to on_device_dropped.
std::string indi_helper::device_dropped_instead(const std::string& deleted) const
{
    for (const INDI::BaseDevice& d : client->getDevices()) {
        if (!d.isValid())
            continue;
        const char* n = d.getDeviceName();
        const std::string first = n ? n : "";
        return first == deleted ? std::string() : first;
    }
    return std::string();
}

void indi_helper::on_device_dropped(const std::string& name)
{
    on_device_removed(name);
    log("The INDI client library lost " + name + " when the server removed another device: it is listed again "
        "when its driver restarts, or after Disconnect Server and Connect Server",
        Log_Level::warning);
}

void indi_helper::on_connection_switch(const Switch_Vector& v)
{
    if (!panel) {
        log("Event pointer is null: A5", Log_Level::info);
        return;
    }
    // Read from the registry, not from v, so record_property must have filed this vector first or
    // the event reports the previous state. The event's integer is inverted: 0 for connected, 1
    // for not connected.
    const bool connected = is_device_connected(v.device);
    queue(Orvantel_Device::Event_Ids::device_connection, v.device, 0, connected ? 0 : 1);
}

void indi_helper::on_connection_mode_switch(const Switch_Vector& v, const std::string& label)
{
    if (!panel) {
        log("Event pointer is null: A6", Log_Level::info);
        return;
    }
    // on_index is negative when no switch is on, and the test keeps it from being used as an
    // index; the text then says "none".
    const int on = v.on_index();
    const std::string which = on >= 0 ? v.elements[size_t(on)].name : std::string("none");
    queue(Orvantel_Device::Event_Ids::connection_setting, label + " changed to " + which + " for device " + v.device);
}

void indi_helper::on_connection_address_text(const Text_Vector& v, const std::string& label)
{
    if (!panel) {
        log("Event pointer is null: A7", Log_Level::info);
        return;
    }
    std::string text;
    if (v.name == N::device_address) {
        const Text_Element* a = v.find(N::address);
        const Text_Element* p = v.find(N::port);
        // Both elements are needed; if either is missing, the event carries the error text instead
        // of half an address. A vector of another name, handled by neither branch, still queues an
        // event, with empty text.
        text = a && p ? label + " change to IP=" + a->text + " Port=" + p->text
                      : std::string("Error getting IP or Port, IUFindText is null");
    } else if (v.name == N::device_port) {
        text = label + " changed to " + (v.elements.empty() ? std::string() : v.elements[0].text) + " for device " +
               v.device;
    }
    queue(Orvantel_Device::Event_Ids::connection_setting, text);
}

void indi_helper::record_property(const INDI::Property& p)
{
    const char* dev = p.getDeviceName();
    const char* name = p.getName();
    if (!dev || !name)
        return;
    const std::string n = name;
    // Handled ahead of the filter below, which would discard this property. One such text vector
    // with the interface element, from any device, sets the flag until the next connect_server.
    if (n == N::indigo_info && p.getType() == INDI_TEXT) {
        const Text_Vector v = copy_text(p);
        if (v.find(N::indigo_device_interface))
            indigo_answered = true;
    }
    const bool wanted = n == N::connection || n == N::driver_info || n == N::connection_mode ||
                        n == N::connection_type || n == N::device_address || n == N::device_port ||
                        n == N::device_baud_rate;
    if (!wanted)
        return;
    std::lock_guard hold(registry_lock);
    // operator[] creates the record on first sight, so a device becomes known with the first
    // wanted property, whichever that is. Until its driver info arrives, its driver fields stay
    // unfilled.
    Device_Record& r = devices[dev];
    switch (p.getType()) {
    case INDI_SWITCH: {
        Switch_Vector v = copy_switch(p);
        if (n == N::connection) {
            const Switch_Element* c = v.find(N::connect);
            // The switch alone is not enough: while a driver is still connecting, CONNECT may be
            // on with the state busy, and that counts as not connected. The next report with
            // IPS_OK turns it true.
            r.connected = c && c->on && v.state == IPS_OK;
        }
        r.connection_properties.store(v);
        break;
    }
    case INDI_TEXT: {
        Text_Vector v = copy_text(p);
        if (n == N::driver_info) {
            r.driver_name = element_text(v, N::driver_name);
            r.driver_exec = element_text(v, N::driver_exec);
            r.driver_version = element_text(v, N::driver_version);
            try {
                // stoul throws on empty or non-numeric text and on a value too large for it, and
                // each of these leaves 0, meaning no interface. The cast keeps the low 16 bits:
                // "8" gives 8, and "65537" would give 1.
                r.interface_bits = uint16_t(std::stoul(element_text(v, N::driver_interface)));
            } catch (...) {
                r.interface_bits = 0;
            }
        }
        // Filed whole for every wanted text vector, driver info included, because the connection
        // parameter methods work from these copies.
        r.connection_properties.store(v);
        break;
    }
    default: break;
    }
}

// Refills a record that lacks the interface bit from the library's own device, for instance after
// forget_device. True means this call restored it: if the library has bits 9 and the record 0,
// asking for bit 8 stores 9 and returns true, and a second call returns false. The connected flag
// and the stored connection properties are not restored here.
bool indi_helper::record_device_again(const INDI::Property& p, uint16_t interface_bit)
{
    const char* dev = p.getDeviceName();
    if (!dev)
        return false;
    const INDI::BaseDevice device = p.getBaseDevice();
    const uint16_t bits = device.getDriverInterface();
    if (!(bits & interface_bit))
        return false;
    std::lock_guard hold(registry_lock);
    Device_Record& r = devices[dev];
    if (r.interface_bits & interface_bit)
        return false;
    r.interface_bits = bits;
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    r.driver_name = text(device.getDriverName());
    r.driver_exec = text(device.getDriverExec());
    r.driver_version = text(device.getDriverVersion());
    return true;
}

void indi_helper::empty_library_copy(INDI::BaseDevice device)
{
    // Names are copied before anything is removed, since removal changes the library's list and
    // can free the property that owns the name.
    std::vector<std::string> names;
    for (const INDI::Property& p : device.getProperties())
        if (p.getName())
            names.emplace_back(p.getName());
    char error[MAXRBUF];
    for (const std::string& name : names)
        device.removeProperty(name.c_str(), error);
}

void indi_helper::forget_device(const std::string& name)
{
    std::lock_guard hold(registry_lock);
    devices.erase(name);
}

void indi_helper::forget_all_devices()
{
    std::lock_guard hold(registry_lock);
    devices.clear();
}

// ---- connection parameters ---------------------------------------------------------------------

void indi_helper::get_connection_parameters(const std::string& name, Device_Connection_Parameters& p) const
{
    std::unique_lock hold(registry_lock);
    auto it = devices.find(name);
    if (it == devices.end()) {
        hold.unlock();
        fail("ER-01: ( Unable to get connection parameters ) BaseDevice is null");
    }
    const Device_Record& r = it->second;
    p.driver_name = r.driver_name;
    p.driver_exec = r.driver_exec;
    p.driver_version = r.driver_version;
    const uint16_t bits = r.interface_bits;
    // The first match wins, so a device with several interfaces gets one type: telescope and
    // focuser bits together give "Mount Device".
    p.device_type = (bits & N::interface_telescope) ? "Mount Device"
                    : (bits & N::interface_ccd)     ? "Camera Device"
                    : (bits & N::interface_focuser) ? "Focuser Device"
                    : (bits & N::interface_filter)  ? "Filter Wheel Device"
                                                    : "Error";
    const auto mode = r.connection_properties.switches(N::connection_mode);
    const auto type = r.connection_properties.switches(N::connection_type);
    const auto address = r.connection_properties.text(N::device_address);
    const auto baud = r.connection_properties.switches(N::device_baud_rate);
    const auto serial = r.connection_properties.text(N::device_port);
    // r refers into the map, and the listener may erase that record once the lock is gone. From
    // here on, only the copies may be used.
    hold.unlock();

    if (mode) {
        p.connection_modes.clear();
        for (const auto& e : mode->elements)
            p.connection_modes.push_back(e.label);
        p.mode_index = mode->on_index();
    } else {
        p.mode_index = -1;
    }
    // The kind of connection follows from which properties exist, network first: a device with a
    // connection type is treated as network even if it also has a baud rate and a port. Serial
    // needs both of its properties; whatever remains is USB.
    if (type) {
        log("Connection mode is NETWORK", Log_Level::info);
        p.mode = 0;
        if (!address)
            fail("ENR-1: ITextVectorProperty is null");
        const Text_Element* a = address->find(N::address);
        const Text_Element* port = address->find(N::port);
        if (!a || !port)
            fail("ENR-0: IUFindText output is null");
        p.address = a->text;
        p.port = port->text;
        const int on = type->on_index();
        // TCP is recognised by its element name; another switch, or none on, gives 1.
        p.protocol = on >= 0 && type->elements[size_t(on)].name == N::tcp ? 0 : 1;
    } else if (baud && serial) {
        log("Connection mode is SERIAL", Log_Level::info);
        p.mode = 1;
        p.baud_rates.clear();
        for (const auto& e : baud->elements)
            p.baud_rates.push_back(e.name);
        const int on = baud->on_index();
        // With no rate switched on, baud_index keeps the value the caller passed in.
        if (on >= 0)
            p.baud_index = on;
        p.serial_port = serial->elements.empty() ? std::string() : serial->elements[0].text;
    } else {
        log("Connection mode is USB", Log_Level::info);
        p.mode = 2;
    }
}

// Edits copies of the stored vectors and sends them; the registry keeps the old values until the
// server reports the new ones. Every missing property or bad index throws through fail.
void indi_helper::set_connection_parameters(const std::string& name, const Device_Connection_Parameters& p)
{
    std::unique_lock hold(registry_lock);
    auto it = devices.find(name);
    if (it == devices.end()) {
        hold.unlock();
        fail("EW-01: ( Unable to set connection parameters ) BaseDevice is null");
    }
    const Device_Record& r = it->second;
    auto mode = r.connection_properties.switches(N::connection_mode);
    auto type = r.connection_properties.switches(N::connection_type);
    auto address = r.connection_properties.text(N::device_address);
    auto baud = r.connection_properties.switches(N::device_baud_rate);
    auto serial = r.connection_properties.text(N::device_port);
    hold.unlock();

    // With two elements, 0 and 1 pass, while 2 and -1 fail; -1 is what get_connection_parameters
    // gives when the device has no connection mode.
    const auto in_range = [](int index, size_t count) { return index >= 0 && size_t(index) < count; };
    if (p.change_mode_only) {
        if (!mode)
            fail("ENS-06: ( ITextVectorProperty ) is null ");
        if (!in_range(p.mode_index, mode->elements.size()))
            fail("ENS-05: ( Network protocol out of range )");
        // Switches are cleared before one is set, so that exactly one is on in the vector sent.
        // The same pair is used for the protocol and the baud rate.
        mode->reset();
        mode->elements[size_t(p.mode_index)].on = true;
        send(*mode);
        return;
    }
    if (p.mode == 0) {
        if (!type)
            fail("ENS-04: ( ITextVectorProperty or ISwitchVectorProperty ) is null ");
        if (!address)
            fail("ENS-03: ( IUFindText ) is null ");
        Text_Element* a = address->find(N::address);
        Text_Element* port = address->find(N::port);
        if (!a || !port)
            fail("ENS-01: ( IUFindText ) is null ");
        a->text = p.address;
        port->text = p.port;
        // The address goes out before the protocol index is checked, so a call that ends in ENS-02
        // has already sent it. The serial branch has the same order.
        send(*address);
        if (!in_range(p.protocol, type->elements.size()))
            fail("ENS-02: ( Network protocol out of range )");
        type->reset();
        // Here the protocol is a position in the vector, whereas get_connection_parameters derives
        // 0 from the TCP name; the two agree when TCP is the first element.
        type->elements[size_t(p.protocol)].on = true;
        send(*type);
    } else if (p.mode == 1) {
        if (!serial || !baud)
            fail("ESS-03: ( ITextVectorProperty or ISwitchVectorProperty ) is null ");
        Text_Element* port = serial->find(N::port);
        if (!port)
            fail("ESS-02: ( IUFindText ) is null ");
        port->text = p.serial_port;
        send(*serial);
        if (!in_range(p.baud_index, baud->elements.size()))
            fail("ESS-01: ( Serial out of range )");
        baud->reset();
        baud->elements[size_t(p.baud_index)].on = true;
        send(*baud);
    } else {
        // USB, mode 2, also ends here: nothing is sent and nothing is thrown.
        log("Connection parameters error", Log_Level::info);
    }
}

// ---- sending our copies ----------------------------------------------------------------------------

void indi_helper::send(const Number_Vector& v)
{
    // Nothing to send to: the library's socket may be closing on the listener thread.
    if (!server_up.load())
        return;
    INDI::PropertyNumber p(v.elements.size());
    p.setDeviceName(v.device.c_str());
    p.setName(v.name.c_str());
    for (size_t i = 0; i < v.elements.size(); ++i) {
        const Number_Element& e = v.elements[i];
        // An element without a format gets "%g", so the library has a valid format for the number.
        // Limits and step travel with the value.
        p[i].fill(e.name.c_str(), e.label.c_str(), e.format.empty() ? "%g" : e.format.c_str(), e.min, e.max, e.step,
                  e.value);
    }
    client->sendNewNumber(p);
}

void indi_helper::send(const Switch_Vector& v)
{
    // Nothing to send to: the library's socket may be closing on the listener thread.
    if (!server_up.load())
        return;
    INDI::PropertySwitch p(v.elements.size());
    p.setDeviceName(v.device.c_str());
    p.setName(v.name.c_str());
    // The rule comes from the vector, so a copy made from a server report keeps the rule it was
    // filed with.
    p.setRule(v.rule);
    for (size_t i = 0; i < v.elements.size(); ++i)
        p[i].fill(v.elements[i].name.c_str(), v.elements[i].label.c_str(), v.elements[i].on ? ISS_ON : ISS_OFF);
    client->sendNewSwitch(p);
}

void indi_helper::send(const Text_Vector& v)
{
    // Nothing to send to: the library's socket may be closing on the listener thread.
    if (!server_up.load())
        return;
    INDI::PropertyText p(v.elements.size());
    p.setDeviceName(v.device.c_str());
    p.setName(v.name.c_str());
    for (size_t i = 0; i < v.elements.size(); ++i)
        p[i].fill(v.elements[i].name.c_str(), v.elements[i].label.c_str(), v.elements[i].text.c_str());
    client->sendNewText(p);
}

// This overload and the three after it run the string versions through with_current, which hands
// them the current name by reference; what they assign to it is the change of current device.
bool indi_helper::disconnect_server(Device_Names& names)
{
    return with_current(names, [&](std::string& c) { return disconnect_server(c); });
}

void indi_helper::watch_device(const std::string& name, Device_Names& names, bool learn_by_reconnecting)
{
    with_current(names, [&](std::string& c) { watch_device(name, c, learn_by_reconnecting); });
}

void indi_helper::connect_device(const std::string& name, Device_Names& names)
{
    with_current(names, [&](std::string& c) { connect_device(name, c); });
}

void indi_helper::disconnect_device(const std::string& name, Device_Names& names)
{
    with_current(names, [&](std::string& c) { disconnect_device(name, c); });
}

} // namespace Orvantel_INDI
