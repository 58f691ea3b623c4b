#pragma once
// What every INDI device client shares: the server connection, device watching, connecting
// and disconnecting, a device's connection parameters, and the reports of server and device
// state as log lines and queued events for the client's panel.
//
// Threads: the operations run on the caller's thread; the on_* reports and record_property
// on the client library's listener thread (on_server_connected on the thread that called
// connect_server). The registry of devices below is the only state both sides touch; it is
// our own copy of what the server announced (see indi_properties.h for the pattern).
#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/devices.h"
#include "devices/indi/indi_properties.h"

#include "devices/indi/indi_device_names.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

class wxEvtHandler;

namespace INDI {
class BaseClient;
class BaseDevice;
class Property;
}

namespace Orvantel_INDI {

class indi_helper {
public:
    // panel may be null: a temporary server connection that queues no events.
    indi_helper(INDI::BaseClient* client, wxEvtHandler* panel, int device_kind, std::string log_prefix);
    virtual ~indi_helper();

    bool connect_server(const std::string& host, int port);
    bool disconnect_server(std::string& current);
    bool is_device_connected(const std::string& name) const;
    // Makes `name` the current device. A device that is connected and already current is left
    // as it is. Otherwise a connected device is reconnected, so that the client hears its
    // properties defined again, unless the client kept them (learn_by_reconnecting false).
    void watch_device(const std::string& name, std::string& current, bool learn_by_reconnecting = true);
    void connect_device(const std::string& name, std::string& current);
    void disconnect_device(const std::string& name, std::string& current);
    // The same for a client that keeps its names in a Device_Names (focuser, wheel, mount).
    bool disconnect_server(Device_Names& names);
    void watch_device(const std::string& name, Device_Names& names, bool learn_by_reconnecting = true);
    // The device is connected and already the client's current one: choosing it again keeps
    // everything the client holds of it.
    bool is_watching(const std::string& name, const Device_Names& names) const;
    void connect_device(const std::string& name, Device_Names& names);
    void disconnect_device(const std::string& name, Device_Names& names);
    void get_connection_parameters(const std::string& name, Orvantel_Device::Device_Connection_Parameters& p) const;
    void set_connection_parameters(const std::string& name, const Orvantel_Device::Device_Connection_Parameters& p);

    // Reports (listener thread).
    void on_server_connected();
    void on_server_disconnected(int exit_code);
    void on_device_added(const std::string& name);
    void on_device_removed(const std::string& name);
    void on_connection_switch(const Switch_Vector& connection);
    void on_connection_mode_switch(const Switch_Vector& v, const std::string& label);
    void on_connection_address_text(const Text_Vector& v, const std::string& label);

    // Every property the client sees goes through here (listener thread), so that the
    // connection state, driver information and connection settings of every device are known
    // without reading the library's records from another thread.
    void record_property(const INDI::Property& p);
    // A device of `interface_bit` removed by the server and defined again (its driver
    // restarted): the library then reports its definitions as changes of the device it kept,
    // DRIVER_INFO among the ones it does not report again. Its driver's facts come back into
    // the registry from the library's copy; true when the device came back with this property
    // (the caller announces it).
    bool record_device_again(const INDI::Property& p, uint16_t interface_bit);
    void forget_device(const std::string& name);
    void forget_all_devices();
    // The server deleted `device` (removeDevice, listener thread): the library's own copy of
    // it is emptied. libindi (1.9.9), with other devices on the server, keeps the device it
    // was told to delete, with every property it had; a driver started again then defines
    // properties the library already holds, and it drops those definitions as duplicates. With
    // the copy empty, the new driver's definitions arrive as definitions, with its own values.
    static void empty_library_copy(INDI::BaseDevice device);
    // The same library, told to delete one device, drops another in its place: the first it
    // holds (by name). That one's reports are lost from then on, its own delete among them.
    // The name of the device dropped so, empty when it is the deleted one (removeDevice,
    // before the library acts).
    std::string device_dropped_instead(const std::string& deleted) const;
    // Reports a device dropped so as removed, with what the user can do.
    void on_device_dropped(const std::string& name);

    // Our own flag: the library keeps reporting a server that died as connected.
    bool is_server_connected() const { return server_up.load(); }
    // The server's devices describe themselves as INDIGO devices do (an INDIGO server speaking
    // INDI's form): none of them is an INDI device, whatever it serves.
    bool answers_as_indigo() const { return indigo_answered.load(); }
    uint16_t driver_interface(const std::string& device) const;
    bool device_known(const std::string& device) const;
    std::string host_and_port() const;
    const std::string& prefix() const { return log_prefix; }
    wxEvtHandler* event_panel() const { return panel.load(); }
    // Where the server and device events go from now on (null: nowhere).
    void set_panel(wxEvtHandler* p) { panel = p; }

    // Builds a library property from the copy and sends it (caller's thread).
    void send(const Number_Vector& v);
    void send(const Switch_Vector& v);
    void send(const Text_Vector& v);

    // Logs prefix + text in red and throws std::runtime_error(text).
    [[noreturn]] void fail(const std::string& text) const;
    void log(const std::string& text, Log_Level level) const;

private:
    // Runs an operation on a copy of the client's current device name and stores what the
    // operation left in it (the name is read on the listener thread under its own lock).
    template <typename Operation>
    static auto with_current(Device_Names& names, Operation&& operation)
    {
        std::string current = names.current();
        if constexpr (std::is_void_v<decltype(operation(current))>) {
            operation(current);
            names.set_current(current);
        } else {
            auto result = operation(current);
            names.set_current(current);
            return result;
        }
    }
    struct Device_Record {
        bool connected = false;
        uint16_t interface_bits = 0;
        std::string driver_name, driver_exec, driver_version;
        Property_Cache connection_properties;   // CONNECTION_MODE, CONNECTION_TYPE, DEVICE_*
    };
    void queue(Orvantel::Ids::Qz_Event_Id id, const std::string& text, int exit_code = 0, int int_value = 0) const;

    const std::string log_prefix;
    INDI::BaseClient* const client;
    std::atomic<wxEvtHandler*> panel;
    const int device_kind;
    std::atomic<bool> server_up{false};
    std::atomic<bool> indigo_answered{false};
    mutable std::mutex registry_lock;
    std::map<std::string, Device_Record> devices;

    // The devices announced to the panel, each announced once (registry_lock).
    std::set<std::string> announced;

};

} // namespace Orvantel_INDI
