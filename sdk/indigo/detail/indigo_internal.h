#pragma once
// What the parts of the library share: the bus lock, the client list with its deliveries,
// and the live server connections.
#include "sdk/indigo/detail/indigo_net.h"
#include "sdk/indigo/detail/indigo_store.h"
#include "sdk/indigo/indigo_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace indigo_detail {

// Now on the steady clock, in milliseconds (the time base of the activity reports).
inline long long steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The recursive bus lock, counting how deep the calling thread holds it.
class Bus_Mutex {
public:
    void lock();
    void unlock();
    static int depth();

private:
    std::recursive_mutex m;
};

struct Client_Slot {
    indigo_client* client = nullptr;
    bool attached = true;
    bool detaching = false;
    // Its detach has run; the slot leaves the client list with the last callback in flight.
    bool detached = false;
    std::map<std::thread::id, int> in_flight;   // threads inside one of its callbacks
};

class Session;

struct Bus_State {
    Bus_Mutex lock;
    std::condition_variable_any changed;   // a callback ended, a connection's thread ended
    std::vector<std::shared_ptr<Client_Slot>> clients;
    std::vector<std::shared_ptr<Session>> sessions;   // connections that are up
    std::map<std::string, indigo_server_entry*> entries;
    int running_threads = 0;
};

// Never destroyed: connection threads may outlive main's return.
Bus_State& bus();

enum class Callback { define, update, remove, message };
// Calls the callback of every attached client, the bus lock not held meanwhile (a caller
// must not hold it either). Runs on the connection's thread.
void deliver(Callback kind, indigo_device* sender, indigo_property* property, const char* message);
// True while the calling thread is inside a callback.
bool in_callback();
// For tests: runs on the detaching thread once nothing more is delivered to the client, just
// before its detach callback, with no lock of the library held (null: nothing).
void set_detach_hook(void (*hook)(indigo_client* client));

// The library's own log line.
void log(const std::string& text);

// The connection that owns a bus device name (under the bus lock); null when none.
Session* owner_of_device(const std::string& bus_device, std::string& remote);
// Sends a message on a connection; the result code for the caller.
indigo_result send_on(Session& session, const std::string& text);
indigo_version session_version(const Session& session);
// A record of a live connection by bus device and property name (under the bus lock).
indigo_property* find_record(const std::string& bus_device, const std::string& name);
// Asks every connection (or the one owning `device`) for its definitions again.
indigo_result request_definitions(const std::string& device, const std::string& name);

// Where a URL fetch may go and what bounds it (under the bus lock).
struct Fetch_Plan {
    std::shared_ptr<Session> session;
    std::string url, host, connection;
    int port = 0;
    Socket_Address address;   // the connection's peer
    size_t max_bytes = 0;
    const indigo_item* item = nullptr;
    Stored_Property* property = nullptr;
    size_t item_index = 0;
    uint64_t serial = 0;
};
// expected_size > 0: the caller's expected size bounds the fetch, when the server announced
// none or more.
bool plan_fetch(const indigo_item* item, Fetch_Plan& plan, long expected_size = 0);
// Hands fetched data to the item, unless the record changed meanwhile (then false, data freed).
bool finish_fetch(const Fetch_Plan& plan, void* data, long size);

} // namespace indigo_detail

// A URL fetch: its plan, and the socket a cancel shuts down.
struct indigo_blob_fetch {
    indigo_detail::Fetch_Plan plan;
    std::mutex lock;
    int fd = -1;
    bool cancelled = false;
    indigo_blob_sizer sizer = nullptr;
    void* sizer_context = nullptr;
    // When its last byte came (steady clock, milliseconds), 0 before the first.
    std::atomic<long long> last_byte_ms{0};
    void cancel();
    bool is_cancelled();
};

namespace indigo_detail {

// Runs a fetch (logging a failure); the data in `data`.
bool run_fetch(indigo_blob_fetch& fetch, Blob_Buffer& data, std::string& why);
// A fetch under way is known to its connection (which cancels it when it closes): false when
// the connection is closed already. Both take the bus lock.
bool attach_fetch(indigo_blob_fetch& fetch);
void detach_fetch(indigo_blob_fetch& fetch);

struct Blob_Limits {
    size_t max_bytes;
    int silence_ms;
    int total_ms;
};
Blob_Limits blob_limits();

// XML text and attribute escaping.
std::string xml_escape(const std::string& text);

} // namespace indigo_detail
