#pragma once
// The connection base of the INDIGO device clients (camera, filter wheel, focuser, mount):
// each device class derives from its device interface first and from Indigo_Base second.
// The base connects the class's client record to one INDIGO server under the class's tag,
// finds the server's devices of the class's kind from their INFO properties, keeps the
// caches that translate device names (INFO's DEVICE_NAME, shown to the user) into bus names
// (the library's names, used in every library call), follows each device's CONNECTION,
// queues the events of all this to the owning panel, and gives the one failure path of the
// INDIGO device operations: log in red, throw std::runtime_error. The property reads and
// changes every class uses are here too.
//
// Threads: the operations run on the caller's thread (the GUI thread, the capture thread
// for the camera); the *_common steps run inside the library's callbacks on its connection
// threads. Every cache here and in the device classes, and every field of a library record,
// is read and written under the library's bus lock (Indigo_Bus_Lock, recursive): the base's
// members take it themselves, and a device class takes it around its own caches. A cached
// record stays valid until its delete callback: delete_common drops it from the base's
// caches and from every cache the class handed to follow_cache, so no cache ever holds a
// freed record; a device's INFO deleted takes all its records out of those caches at once,
// with the device. delete_common and detach_common are called without the bus lock held (they
// may detach the client, which waits for the library's other threads).
//
// A device class wires itself up in its constructor:
//   set_identity(Names::wheel_client, panel);
//   fill_client_record(client, Names::wheel_client.client_name, this);
//   follow_cache(slot_properties);
// and its six handlers (on_attach, on_define_property, on_update_property,
// on_delete_property, on_send_message, on_detach) start with the *_common step of the same
// name; its destructor calls release_client(&client) first.
#include "app/log.h"
#include "astro/maths_orv.h"
#include "devices/device_events.h"
#include "devices/indigo/indigo_event_flow.h"
#include "devices/indigo/indigo_names.h"
#include "sdk/indigo/indigo_bus.h"
#include "sdk/indigo/indigo_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class wxEvtHandler;

namespace Orvantel_INDIGO {

// Library records by bus name.
using Record_Cache = std::map<std::string, indigo_property*>;

class Indigo_Base {
public:
    virtual ~Indigo_Base();
    // The class's log prefix, e.g. ">>> [INDIGO-FILTER-WHEEL] ".
    virtual std::string log_prefix() const = 0;
    // Empties the class's own property caches (detach).
    virtual void clear_properties() = 0;
    // Drops the class's cached properties of one device (it was disconnected).
    virtual void forget_device(const std::string& bus_name) = 0;

    // ---- server and devices -----------------------------------------------------------------
    void connect_server(const std::string& host, int port, indigo_client* client);
    void disconnect_server(indigo_client* client);
    // After connect_server: returns once the server has answered as an INDIGO server (its
    // handshake, or a device's INFO); fails with why when the connection ended before that
    // (an INDI server on the port, a program that closes) or nothing answered within `limit`.
    void wait_for_server_answer(std::chrono::milliseconds limit);
    // For destructors: disconnects, logs what fails instead of throwing, and makes sure the
    // client record is detached, so no callback reaches the object afterwards and none is
    // still running (a detach under way on a library thread is waited for). Not from inside
    // one of the object's own callbacks.
    void release_client(indigo_client* client) noexcept;
    // Asks the device to connect or disconnect (its CONNECTION reports the result later).
    indigo_property* connect_device(indigo_client* client, const std::string& device_name);
    void disconnect_device(indigo_client* client, const std::string& device_name);
    // From the cached CONNECTION; also sets or clears connected_device.
    bool is_device_connected(const std::string& device_name);
    std::string bus_name_of(const std::string& device_name) const;
    std::string device_name_of(const std::string& bus_name) const;

    // The Devices operations every class implements alike.
    void watch_device(indigo_client* client, const std::string& device_name);   // and asks for all properties
    void select_device(const std::string& device_name);
    void set_device_name(const std::string& device_name);
    std::string watched_device_name() const;
    bool is_server_connected() const { return server_connected.load(); }
    uint16_t discovered_count() const { return device_count.load(); }
    std::vector<std::string> discovered_devices() const;
    std::string last_info_version() const;
    std::string connected_bus_name() const;

    // ---- steps of the callbacks -------------------------------------------------------------
    void add_device_from_info(indigo_property* info, uint32_t interface_bit, const std::string& kind_code);
    void on_connection_property(indigo_property* connection);
    void on_connection_state(const std::string& device_name, bool connected);
    void on_message(const char* text);
    void on_server_connected();
    void on_device_added(const std::string& device_name);
    void on_server_detached(indigo_client* client);
    // The connection was lost before the server ever sent INFO (an INDI server does not):
    // logged in red and reported to the owner as a disconnection whose text gives the reason.
    void on_server_unanswered(indigo_client* client);
    void clear_devices();

    // ---- events and failures ----------------------------------------------------------------
    // A new event for the owner, its kind field set to the class's kind.
    Orv_QZ_Event* make_event(Orvantel::Ids::Qz_Event_Id id) const;
    // Hands the event to the owner through the client's event flow (indigo_event_flow.h),
    // which takes it: a report replaces an older report of the same state that the owner has
    // not yet got, the server and device connection events go on as they come, and messages
    // past max_waiting_events not yet handled are dropped and counted until the owner has
    // caught up (logged once as the flood starts and once with its count as it ends).
    void queue_event(Orv_QZ_Event* event) const;
    static constexpr int max_waiting_events = Event_Flow::max_waiting_messages;
    // Message texts beyond this many bytes are cut (a log line, not a file).
    static constexpr size_t max_message_bytes = 2000;
    // Events not yet handled by the owner (held by the flow or by the owner), their most at
    // any one time, and the messages dropped.
    int events_waiting() const { return flow->waiting(); }
    int events_peak() const { return flow->peak_waiting(); }
    uint64_t events_dropped() const { return flow->dropped(); }
    [[noreturn]] void log_and_throw(const std::string& text) const;
    [[noreturn]] void fail_with_result(const std::string& text, int result) const;
    static std::string result_name(int code);
    static std::string kind_name(int kind);
    void log(const std::string& text, Log_Level level) const;

    // ---- property reads and changes ---------------------------------------------------------
    // Item selectors of the number reads.
    static constexpr int select_minimum = 0;
    static constexpr int select_maximum = 1;
    static constexpr int select_value = 2;

    // Changes go to connected_device; none waits for the device.
    void select_switch(indigo_client* client, indigo_property* property, const std::string& property_name, int index,
                       const std::string& error_prefix);
    void change_switches(indigo_client* client, const std::string& property_name, const std::vector<std::string>& items,
                         const std::vector<int>& values, const std::string& error_prefix);
    void change_numbers(indigo_client* client, const std::string& property_name, const std::vector<std::string>& items,
                        const std::vector<double>& values, const std::string& error_prefix);
    void change_texts(indigo_client* client, const std::string& property_name, const std::vector<std::string>& items,
                      const std::vector<std::string>& values, const std::string& error_prefix);
    // Truncated toward zero (beyond the 32-bit range: its nearest end).
    int number_item_int(indigo_property* property, int selector, const std::string& item,
                        const std::string& error_prefix) const;
    double number_item(indigo_property* property, int selector, const std::string& item,
                       const std::string& error_prefix) const;
    std::string text_item(indigo_property* property, const std::string& item, const std::string& error_prefix) const;
    static void item_names(indigo_property* property, std::vector<std::string>& out);
    static void item_texts(indigo_property* property, std::vector<std::string>& out);
    static int first_on_index(indigo_property* property);
    static std::string digits_only(const std::string& text);
    static bool nearly_equal(double a, double b);

protected:
    Indigo_Base();
    void set_identity(const Names::Client_Identity& identity, wxEvtHandler* event_owner);
    void set_owner(wxEvtHandler* event_owner)
    {
        owner = event_owner;
        flow->set_owner(event_owner);
    }
    // A cache of the class whose records the base drops when the library deletes them.
    void follow_cache(Record_Cache& cache);
    // The connected device's record in one of the class's caches, null when none. The caller
    // holds the bus lock for as long as it uses the record.
    indigo_property* connected_record(const Record_Cache& cache) const;

    // The common steps of the six callbacks. define_common and update_common answer whether
    // the class handles the record next (its own properties, then the message).
    void attach_common(indigo_client* client);
    bool define_common(indigo_client* client, indigo_device* device, indigo_property* property,
                       bool follow_connection);
    bool update_common(indigo_client* client, indigo_device* device, indigo_property* property);
    void delete_common(indigo_client* client, indigo_device* device, indigo_property* property, const char* message,
                       bool pass_message = true);
    void message_common(indigo_client* client, indigo_device* device, const char* message);
    void detach_common(indigo_client* client);

    // All under the bus lock unless atomic.
    indigo_server_entry* server = nullptr;
    std::atomic<wxEvtHandler*> owner{nullptr};
    Orvantel_ADV::Maths_Orv maths;
    std::string tag;
    std::string connected_device;
    std::string watched_device;
    std::string named_device;
    std::string adapter_name;
    int kind = -1;
    std::map<std::string, std::string> device_kinds;
    Record_Cache connection_properties;
    std::atomic<bool> server_connected{false};
    std::atomic<bool> first_define{true}, first_update{true}, first_message{true};
    std::atomic<uint16_t> device_count{0};
    std::vector<std::string> device_list;
    std::string info_version;
    Record_Cache info_properties;
    std::map<std::string, std::string> bus_names;
    std::map<std::string, std::string> device_names;

private:
    void connection_state(const std::string& bus_name, const std::string& device_name, bool connected);
    // The INFO record of a device that can be connected, with its bus name; fails with the
    // texts given otherwise.
    indigo_property* known_device(const std::string& device_name, std::string& bus, const std::string& unknown,
                                  const std::string& not_ready) const;
    void forget_record(indigo_property* property);
    std::string server_text() const;

    std::string client_name;
    std::string interface_kind_code;
    uint32_t interface_bit = 0;
    // Attached to the library and not yet detached (the server may never have sent INFO).
    std::atomic<bool> client_attached{false};
    std::vector<Record_Cache*> followed;
    // Shared with the events the owner holds, which may outlive the object in its queue.
    std::shared_ptr<Event_Flow> flow = std::make_shared<Event_Flow>(std::string());
};

// Fills a device class's client record: the class's client name (zero-filled), not remote,
// the object as context, protocol 0x0200, no BLOB modes, and six callbacks that find the
// object through the context and run its handler of the same name (public members
// on_attach, on_define_property, on_update_property, on_delete_property, on_send_message,
// on_detach). Each returns INDIGO_OK, and no exception of a handler reaches the library.
template <class Client_Class>
void fill_client_record(indigo_client& record, const char* name, Client_Class* object);

} // namespace Orvantel_INDIGO

#include "devices/indigo/indigo_base_record.h"
