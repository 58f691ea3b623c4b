// Server connections: the TCP transport, the handshake, and the thread of each connection
// that reads the server's stream and delivers what it means to the bus.
#include "sdk/indigo/detail/indigo_internal.h"
#include "sdk/indigo/detail/indigo_net.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace indigo_detail {

namespace {

constexpr int connect_time_limit_ms = 5000;
// Atomic because the setter may run on a different thread from the connections. run() loads it
// once at its start, so a new value does not move the deadline of a connection already running.
std::atomic<int> handshake_limit_ms{10000};
constexpr size_t receive_bytes = 256 * 1024;
// What may wait to go out on one connection (changes are small; a server that reads
// nothing makes the next change fail rather than fill memory).
constexpr size_t max_pending_output = 8u << 20;

// Hangs off an entry's private_data and is used under the bus lock. `connecting` stands in for
// that lock while indigo_connect_server_id has released it to open the socket; `session` may still
// name a connection that is ending, so callers check its `alive` too.
struct Entry_State {
    std::shared_ptr<Session> session;
    bool connecting = false;
};

Entry_State* state_of(indigo_server_entry* entry) { return static_cast<Entry_State*>(entry->private_data); }

// The caller holds the bus lock. An explicit disconnect comes here twice, first from
// indigo_disconnect_server and then from end(); the second time finds nothing to erase.
void remove_session(const Session* s)
{
    auto& list = bus().sessions;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == s; }), list.end());
}

} // namespace

// One connection, kept alive by shared references from the bus list, its entry, its own thread and
// the fetch plans made on it. The bus lock guards alive, store, fetches and adapter.version;
// out_lock guards the output and the closing of the socket. out_lock may be taken while the bus
// lock is held, never the other way round, and client callbacks are delivered with neither taken
// here.
class Session : public std::enable_shared_from_this<Session> {
public:
    // The entry's host and port must be filled in before this runs. They are copied because a
    // later connect under the same name rewrites the entry while this session may still be
    // reporting its end.
    Session(indigo_server_entry* e, Socket_Address peer_address, int socket_fd)
        : entry(e), name(e->name), host(e->host), port(e->port), peer(std::move(peer_address)), store(e->name),
          fd(socket_fd), reader(reader_limits(), [this](Parsed_Message& m) { handle(m); },
                                [this](size_t limit) { return take_spare(limit); })
    {
        // Two image buffers take turns: the record holds the last image while the next one
        // is decoded into the other.
        store.set_recycler([this](void* data, size_t capacity) {
            // The buffer is adopted under the BLOB limit in force now, which take_spare() compares
            // with the limit asked for.
            std::lock_guard g(spare_lock);
            spare = Blob_Buffer::adopt(data, capacity, blob_limits().max_bytes);
        });
        // These two extra characters are why indigo_connect_server_id demands room for the name's
        // length plus 2: "cam" becomes "@ cam".
        copy_field(adapter.name, sizeof adapter.name, "@ " + name);
        adapter.is_remote = true;
        adapter.version = INDIGO_VERSION_LEGACY;
        // Non-blocking at both ends: the drain loop in run() stops when the pipe is empty, and
        // poke() never stalls on a full one. If no pipe can be made, both stay -1 and run() polls
        // the socket alone.
        int p[2] = {-1, -1};
        if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) == 0) {
            wake_read = p[0];
            wake_write = p[1];
        }
    }

    ~Session()
    {
        // Members are destroyed in reverse order, so spare and spare_lock go before store. The
        // recycler uses both and must be gone by then.
        store.set_recycler(nullptr);
        // end() has already closed the socket and set fd to -1 when the thread ran. This closes it
        // for a session that was never started, as when the first request could not be sent.
        if (fd >= 0)
            ::close(fd);
        if (wake_read >= 0)
            ::close(wake_read);
        if (wake_write >= 0)
            ::close(wake_write);
    }

    // Under the bus lock.
    void start()
    {
        alive = true;
        // Counted here and not on the new thread, so indigo_stop cannot see zero while a thread is
        // about to begin.
        ++bus().running_threads;
        // The captured reference keeps the session in existence until run() returns, even after
        // the bus and the entry have dropped theirs.
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    // INDIGO_OK means the text was sent or queued, not that the server has read it. Callable from
    // any thread, also under the bus lock, since it never waits for the socket.
    indigo_result send(const std::string& text)
    {
        std::lock_guard g(out_lock);
        if (fd < 0 || closing)
            return INDIGO_FAILED;
        size_t sent = 0;
        // A direct send is tried only when nothing is queued; otherwise this text would overtake
        // or split a message still waiting.
        if (out.empty()) {
            // MSG_NOSIGNAL turns a broken connection into an error return here, where the default
            // would be a SIGPIPE that ends the process.
            const ssize_t n = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n == ssize_t(text.size()))
                return INDIGO_OK;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return INDIGO_FAILED;
            // After a partial send only the rest is queued: if 60 of 100 bytes went out, sent is
            // 60 and the last 40 are appended. EAGAIN and EINTR count as 0 sent, so the whole text
            // is queued.
            sent = n > 0 ? size_t(n) : 0;
        }
        if (out.size() + text.size() - sent > max_pending_output)
            return INDIGO_FAILED;
        out.append(text, sent, std::string::npos);
        // The thread may be sleeping in a poll that did not ask for POLLOUT; waking it makes it
        // build the poll set anew with the output in mind.
        poke();
        return INDIGO_OK;
    }

    // Under the bus lock: the URL fetches of this connection under way; closing ends them.
    std::vector<indigo_blob_fetch*> fetches;
    // The pointers are borrowed: attach_fetch puts them in and detach_fetch takes them out, both
    // under the bus lock, so none can leave the list during this loop.
    void cancel_fetches()
    {
        for (indigo_blob_fetch* f : fetches)
            f->cancel();
    }

    // indigo_disconnect_server: the thread ends the connection without the loss report.
    void close_by_request()
    {
        std::lock_guard g(out_lock);
        // Set before the shutdown, so that when the shutdown wakes the thread it already finds the
        // end was asked for and end() does not report a loss.
        closing = true;
        // Shut down but not closed: the thread may be polling or reading this descriptor, and a
        // closed number could be reused for another file. The thread closes it in end().
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        poke();
    }

    indigo_server_entry* const entry;
    const std::string name, host;
    const int port;
    // Copied into each fetch plan, so a URL BLOB is requested from the address this connection
    // reached.
    const Socket_Address peer;
    // The sender named in this connection's callbacks. Its version starts as legacy and is raised
    // in handle() when the server switches protocol.
    indigo_device adapter{};
    Property_Store store;
    bool alive = false;   // under the bus lock
    // The server has answered as an INDIGO server: its handshake, or a device's INFO (an
    // INDIGO server in the INDI-compatible form). Set on the connection thread.
    std::atomic<bool> answered{false};
    // When the last bytes came, and whether they ended inside an inline BLOB's data.
    std::atomic<long long> last_byte_ms{0};
    std::atomic<bool> blob_arriving{false};

private:
    // Static because it runs in the constructor's initializer list. The BLOB limit is read once,
    // so this reader keeps it for the life of the connection even if the library's limit changes
    // later.
    static Reader_Limits reader_limits()
    {
        Reader_Limits l;
        l.max_blob = blob_limits().max_bytes;
        return l;
    }

    Blob_Buffer take_spare(size_t limit)
    {
        std::lock_guard g(spare_lock);
        // A fresh buffer is made when no spare has come back yet, or when the spare was adopted
        // under another limit.
        if (!spare.data() || spare.limit() != limit)
            return Blob_Buffer(limit);
        return std::move(spare);
    }

    // The byte's value means nothing. A failed write on a full pipe can be ignored, as the unread
    // bytes already wake the thread.
    void poke()
    {
        if (wake_write >= 0) {
            const char c = 1;
            (void)!::write(wake_write, &c, 1);
        }
    }

    bool output_waiting()
    {
        std::lock_guard g(out_lock);
        return !out.empty();
    }

    // Sends what the socket takes now and leaves the rest at the front of the queue; run() keeps
    // asking for POLLOUT until it is empty.
    void flush()
    {
        std::lock_guard g(out_lock);
        if (out.empty() || fd < 0)
            return;
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            out.erase(0, size_t(n));
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            out.clear();   // the read side reports the broken connection
    }

    // The body of the connection's thread. It is the one place that reads the socket, and parsing
    // and client callbacks happen inside it, so nothing more is read while a callback runs. Each
    // way out of the loop leads to end().
    void run()
    {
        std::vector<char> buffer(receive_bytes);
        std::string why;
        const int limit_ms = handshake_limit_ms.load();
        const auto handshake_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        for (;;) {
            if (closing)
                break;
            // -1 waits without a time limit, which holds once the server has answered or when the
            // handshake limit is 0.
            int wait_ms = -1;
            // The time left is worked out afresh on each pass, so a server that keeps sending
            // something else does not extend the deadline. With a limit of 10000 ms, a pass 3000
            // ms in waits at most 7000.
            if (!answered && limit_ms > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      handshake_deadline - std::chrono::steady_clock::now())
                                      .count();
                // The text gives seconds when the limit is a whole number of them: 10000 reads "10
                // s", 1500 reads "1500 ms".
                if (left <= 0) {
                    // An INDI server (or any other program) on that port: it may answer in its own
                    // protocol, but never as an INDIGO server does.
                    why = "no INDIGO server answered within " +
                          (limit_ms % 1000 ? std::to_string(limit_ms) + " ms" : std::to_string(limit_ms / 1000) + " s") +
                          " (neither the INDIGO handshake nor a device's INFO came; is it an INDI server?)";
                    break;
                }
                wait_ms = int(left);
            }
            // POLLOUT is asked for only while output waits. A socket is writable most of the time,
            // so asking for it constantly would make poll return at once and spin the loop.
            pollfd fds[2] = {{fd, short(POLLIN | (output_waiting() ? POLLOUT : 0)), 0}, {wake_read, POLLIN, 0}};
            const int ready = ::poll(fds, wake_read >= 0 ? 2 : 1, wait_ms);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                why = std::strerror(errno);
                break;
            }
            // A timeout is not judged here; the check at the top of the loop finds the deadline
            // passed and sets the reason.
            if (ready == 0)
                continue;
            // Checked again because the close may have been requested during the wait; what the
            // server sent in the meantime is then left unread.
            if (closing)
                break;
            // Emptied completely, or the leftover bytes would make the next poll return
            // immediately.
            if (fds[1].revents & POLLIN) {
                char drain[64];
                while (::read(wake_read, drain, sizeof drain) > 0) {
                }
            }
            if (fds[0].revents & POLLOUT)
                flush();
            // Hang-ups and errors go through recv as well, so that data still buffered is taken
            // first and recv then supplies the end of stream or the error.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n == 0) {
                    why = "the server closed the connection";
                    break;
                }
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN)
                        continue;
                    why = std::strerror(errno);
                    break;
                }
                last_byte_ms = steady_ms();
                // feed() calls handle() for the messages it completes before it returns. False
                // means the stream cannot be parsed further, and the connection is given up.
                if (!reader.feed(buffer.data(), size_t(n))) {
                    why = "the server's stream is not well-formed (" + reader.error() + ")";
                    break;
                }
                blob_arriving = reader.in_blob();
            }
        }
        end(why);
    }

    void handle(Parsed_Message& m)
    {
        // Handled inside feed(). An image counts as arriving until the clients have it: a
        // BLOB whose last bytes have come is still on its way while it is stored and handed to
        // the callbacks, so a read waiting for it never sees a moment with the image neither
        // arriving nor there. After the callbacks the parser says how things stand (a message
        // after the BLOB in the same read is no longer told of it).
        struct Arriving_After {
            Session& s;
            ~Arriving_After() { s.blob_arriving = s.reader.in_blob(); }
        } after{*this};
        switch (m.kind) {
        case Message_Kind::switch_protocol:
            answered = true;
            // A test for the prefix only: "2.0" passes, "1.7" and "12.0" do not. Any
            // switchProtocol counts as an answer, but only a 2.x one raises the version that
            // request_definitions puts in its requests.
            if (m.version.rfind("2.", 0) == 0) {
                std::lock_guard g(bus().lock);
                adapter.version = INDIGO_VERSION_2_0;
            }
            break;
        case Message_Kind::message:
            if (m.has_message)
                deliver(Callback::message, &adapter, nullptr, m.message.c_str());
            break;
        case Message_Kind::def_vector:
        case Message_Kind::set_vector:
        case Message_Kind::del_property: apply(m); break;
        default: break;
        }
    }

    void apply(Parsed_Message& m)
    {
        // Three steps: change the store under the bus lock, deliver the collected changes after
        // releasing it, then take it again to free what was removed.
        std::vector<Property_Store::Change> changes;
        std::string refused;
        {
            std::lock_guard g(bus().lock);
            store.apply(m, changes, refused);
        }
        if (!refused.empty())
            log(name + " (" + host + ":" + std::to_string(port) + "): refused " + refused);
        for (const auto& c : changes) {
            // Set before the delivery, so a client that calls indigo_server_answered from its
            // define callback for INFO already gets true.
            if (c.kind == Property_Store::Change::defined && !std::strcmp(c.record->name, "INFO"))
                answered = true;
            const Callback kind = c.kind == Property_Store::Change::defined   ? Callback::define
                                  : c.kind == Property_Store::Change::updated ? Callback::update
                                                                              : Callback::remove;
            deliver(kind, &adapter, c.record, c.has_message ? c.message.c_str() : nullptr);
        }
        std::lock_guard g(bus().lock);
        // Only after the deliveries, since the change for a removed property still points at its
        // record.
        store.release_retired();
    }

    // Runs once, on the connection's thread. The session is first taken out of everyone's reach
    // under the bus lock, then the socket is closed, then clients are told, and only at the very
    // end is the thread counted out.
    void end(const std::string& why)
    {
        std::vector<Property_Store::Change> changes;
        bool lost = false;
        {
            std::lock_guard g(bus().lock);
            lost = !closing;
            alive = false;
            // In the same locked section that clears alive: a fetch either is in the list now and
            // gets cancelled, or is turned away later by attach_fetch.
            cancel_fetches();
            remove_session(this);
            copy_field(entry->last_error, sizeof entry->last_error, lost ? why : "disconnected");
            store.remove_all(changes);
        }
        {
            std::lock_guard g(out_lock);
            closing = true;
            ::close(fd);
            // Cleared under out_lock, so a send() from another thread fails at its check and does
            // not write to a descriptor number that may by now belong to something else.
            fd = -1;
            out.clear();
        }
        for (const auto& c : changes)
            deliver(Callback::remove, &adapter, c.record, nullptr);
        if (lost) {
            const std::string text = "Connection " + name + " to " + host + ":" + std::to_string(port) + " lost: " + why;
            log(text);
            // Zero-initialised, so its name stays empty; together with the "@ " device name that
            // marks the report as the loss of the connection itself. It lives on the stack for
            // this one delivery.
            indigo_property gone{};
            copy_field(gone.device, sizeof gone.device, adapter.name);
            gone.type = INDIGO_TEXT_VECTOR;
            gone.state = INDIGO_ALERT_STATE;
            gone.perm = INDIGO_RO_PERM;
            deliver(Callback::remove, &adapter, &gone, text.c_str());
        }
        std::lock_guard g(bus().lock);
        store.release_retired();
        // alive has been false since the first step, so the name may have been connected again
        // during the deliveries. The entry is cleared only if it still holds this session and not
        // its successor.
        if (Entry_State* st = state_of(entry); st->session.get() == this)
            st->session.reset();
        // Changed and announced under the lock that indigo_stop waits with, so the wake-up cannot
        // be missed.
        --bus().running_threads;
        bus().changed.notify_all();
    }

    std::mutex out_lock;
    std::string out;
    std::atomic<bool> closing{false};
    // Read without out_lock in run(), which is sound because only that same thread changes it, in
    // end().
    int fd = -1;
    int wake_read = -1, wake_write = -1;
    std::mutex spare_lock;
    Blob_Buffer spare;
    Xml_Reader reader;
};

// The caller holds the bus lock, and the returned pointer is good only while it is held. On
// success `remote` has the device's name as its server knows it; connections that are ending are
// passed over.
Session* owner_of_device(const std::string& bus_device, std::string& remote)
{
    if (bus_device.empty())
        return nullptr;
    for (const auto& s : bus().sessions)
        if (s->alive && s->store.remote_name(bus_device, remote))
            return s.get();
    return nullptr;
}

// Takes the bus name of the device, not the server's own. Needs the bus lock like owner_of_device,
// and gives null when no live connection has the device.
indigo_property* find_record(const std::string& bus_device, const std::string& name)
{
    std::string remote;
    Session* s = owner_of_device(bus_device, remote);
    return s ? s->store.find(bus_device, name) : nullptr;
}

indigo_result send_on(Session& session, const std::string& text) { return session.send(text); }

indigo_version session_version(const Session& session) { return session.adapter.version; }

// An empty device asks each live connection with no device named; an empty name leaves out the
// name, so the request is not narrowed to one property.
indigo_result request_definitions(const std::string& device, const std::string& name)
{
    std::lock_guard g(bus().lock);
    const auto ask = [&](Session& s, const std::string& remote) {
        std::string text = std::string("<getProperties version='") +
                           (s.adapter.version >= INDIGO_VERSION_2_0 ? "2.0" : "1.7") + "'";
        if (!remote.empty())
            text += " device='" + xml_escape(remote) + "'";
        if (!name.empty())
            text += " name='" + xml_escape(name) + "'";
        s.send(text + "/>\n");
    };
    if (!device.empty()) {
        std::string remote;
        Session* s = owner_of_device(device, remote);
        if (!s)
            return INDIGO_NOT_FOUND;
        // The server gets its own name for the device; the bus name would mean nothing to it.
        ask(*s, remote);
        return INDIGO_OK;
    }
    for (const auto& s : bus().sessions)
        if (s->alive)
            ask(*s, {});
    return INDIGO_OK;
}

// Takes no lock itself: the caller holds the bus lock or is inside the item's update callback. The
// item is found by its address, so it must be the one in the store and not a copy.
bool plan_fetch(const indigo_item* item, Fetch_Plan& plan, long expected_size)
{
    for (const auto& s : bus().sessions) {
        size_t index = 0;
        Stored_Property* p = s->alive ? s->store.owner_of(item, index) : nullptr;
        if (!p || p->record.type != INDIGO_BLOB_VECTOR)
            continue;
        const indigo_item& it = p->items[index];
        if (!it.blob.url[0])
            return false;
        plan.session = s;
        plan.url = it.blob.url;
        plan.host = s->host;
        plan.connection = s->name;
        plan.port = s->port;
        plan.address = s->peer;
        const Blob_Limits limits = blob_limits();
        plan.max_bytes = limits.max_bytes;
        long expected = it.blob.size;
        // The caller's size fills in a missing announcement or lowers a larger one, but never
        // raises it. With 8000000 expected, an announced 0 or 20000000 becomes 8000000, while
        // 5000000 stays.
        if (expected_size > 0 && (expected <= 0 || expected > expected_size))
            expected = expected_size;
        // The allowance is subtracted from the limit, not added to the size, so a huge announced
        // size cannot overflow the sum. 8000000 gives a bound of 8262144; a size too near the
        // library's limit leaves that limit in place.
        if (expected > 0 && size_t(expected) < limits.max_bytes - INDIGO_BLOB_HEADER_ALLOWANCE)
            plan.max_bytes = size_t(expected) + INDIGO_BLOB_HEADER_ALLOWANCE;
        // Pointer, index and serial together let finish_fetch tell whether the store still holds
        // the property this plan was made for.
        plan.property = p;
        plan.item = item;
        plan.item_index = index;
        plan.serial = p->serial;
        return true;
    }
    return false;
}

// False when the connection ended between planning and running. Checking alive and joining the
// list under one lock leaves no gap in which cancel_fetches could miss this fetch.
bool attach_fetch(indigo_blob_fetch& fetch)
{
    std::lock_guard g(bus().lock);
    Session& s = *fetch.plan.session;
    if (!s.alive)
        return false;
    s.fetches.push_back(&fetch);
    return true;
}

// Works after the connection has ended too, because the plan's shared reference keeps the session
// and its list. Must happen before the fetch is freed.
void detach_fetch(indigo_blob_fetch& fetch)
{
    std::lock_guard g(bus().lock);
    auto& list = fetch.plan.session->fetches;
    list.erase(std::remove(list.begin(), list.end(), &fetch), list.end());
}

// Takes over `data`, which must come from malloc: it goes to the store on success and is freed
// when the property was removed or replaced during the transfer.
bool finish_fetch(const Fetch_Plan& plan, void* data, long size)
{
    std::lock_guard g(bus().lock);
    size_t index = 0;
    Stored_Property* p = plan.session->alive ? plan.session->store.owner_of(plan.item, index) : nullptr;
    // A null p already differs from plan.property, so the serial is not read through it.
    if (p != plan.property || index != plan.item_index || p->serial != plan.serial) {
        std::free(data);
        return false;
    }
    plan.session->store.take_blob(*p, index, data, size);
    return true;
}

} // namespace indigo_detail

using namespace indigo_detail;

indigo_result indigo_connect_server_id(const char* name, const char* host, int port, uint32_t connection_id,
                                       indigo_server_entry** server)
{
    // The name may have at most INDIGO_NAME_SIZE - 3 characters, which leaves room for "@ " and
    // the terminating zero in the adapter's name.
    if (!name || !*name || std::strlen(name) + 2 >= INDIGO_NAME_SIZE || !host || !*host ||
        std::strlen(host) >= INDIGO_NAME_SIZE || port < 1 || port > 65535 || !server)
        return INDIGO_FAILED;
    Bus_State& b = bus();
    indigo_server_entry* entry = nullptr;
    {
        std::lock_guard g(b.lock);
        auto it = b.entries.find(name);
        // The entry is made before the connection is tried and stays in the map if that fails, so
        // its last_error and address carry over to the next attempt.
        if (it == b.entries.end()) {
            entry = new indigo_server_entry{};
            copy_field(entry->name, sizeof entry->name, name);
            entry->private_data = new Entry_State;
            b.entries.emplace(name, entry);
        } else {
            entry = it->second;
        }
        Entry_State* st = state_of(entry);
        if (st->connecting)
            return INDIGO_BUSY;
        if (st->session && st->session->alive) {
            if (st->session->host != host || st->session->port != port)
                return INDIGO_DUPLICATED;
            *server = entry;
            return INDIGO_OK;
        }
        // The bus lock is released during the TCP connect, which may take up to
        // connect_time_limit_ms, so callbacks and other connections are not held up. This flag
        // turns away a second caller for the same name meanwhile.
        st->connecting = true;
    }

    std::string error;
    Socket_Address peer;
    const int fd = connect_tcp(host, port, connect_time_limit_ms, peer, error);
    std::lock_guard g(b.lock);
    Entry_State* st = state_of(entry);
    // Cleared before any of the returns below, or the name would answer INDIGO_BUSY for good.
    st->connecting = false;
    if (fd < 0) {
        copy_field(entry->last_error, sizeof entry->last_error, error);
        return INDIGO_FAILED;
    }
    copy_field(entry->host, sizeof entry->host, host);
    entry->port = port;
    entry->connection_id = connection_id;
    entry->last_error[0] = 0;
    // From here the session owns fd; if the request fails, dropping the session closes it.
    auto session = std::make_shared<Session>(entry, std::move(peer), fd);
    // INDIGO servers switch to their own protocol; INDI servers ignore the offer.
    if (session->send("<getProperties version='1.7' switch='2.0'/>\n") != INDIGO_OK) {
        copy_field(entry->last_error, sizeof entry->last_error, "the server took no request");
        return INDIGO_FAILED;
    }
    // May replace a session that has ended but is still delivering its deletes; that one lives on
    // through its thread's own reference.
    st->session = session;
    b.sessions.push_back(session);
    *server = entry;
    session->start();
    return INDIGO_OK;
}

indigo_result indigo_disconnect_server(indigo_server_entry* server)
{
    if (!server)
        return INDIGO_FAILED;
    std::shared_ptr<Session> session;
    {
        std::lock_guard g(bus().lock);
        session = state_of(server)->session;
        if (!session || !session->alive)
            return INDIGO_OK;
        // Done here and not left to the thread, so the connection already counts as down when this
        // call returns, although its deletes are still to be delivered.
        session->alive = false;
        session->cancel_fetches();
        remove_session(session.get());
        copy_field(server->last_error, sizeof server->last_error, "disconnected");
    }
    // The local reference keeps the session valid here, since the thread may finish and drop the
    // others once the bus lock is released.
    session->close_by_request();
    return INDIGO_OK;
}

// Zero and negative values are stored as 0, which run() takes as no limit.
void indigo_set_handshake_limit(int limit_ms) { handshake_limit_ms = limit_ms > 0 ? limit_ms : 0; }

bool indigo_server_answered(indigo_server_entry* server)
{
    if (!server)
        return false;
    std::lock_guard g(bus().lock);
    const auto& session = state_of(server)->session;
    return session && session->alive && session->answered.load();
}

bool indigo_connection_status(indigo_server_entry* server, char* last_error)
{
    if (!server)
        return false;
    std::lock_guard g(bus().lock);
    const auto& session = state_of(server)->session;
    if (session && session->alive)
        return true;
    // "not connected" covers an entry with no recorded reason, such as one whose first connection
    // is still being opened.
    if (last_error)
        copy_field(last_error, INDIGO_VALUE_SIZE, server->last_error[0] ? server->last_error : "not connected");
    return false;
}

bool indigo_connection_activity(indigo_server_entry* server, long long* last_byte_ms, bool* blob_arriving)
{
    if (!server)
        return false;
    std::lock_guard g(bus().lock);
    const auto& session = state_of(server)->session;
    if (!session || !session->alive)
        return false;
    if (last_byte_ms)
        *last_byte_ms = session->last_byte_ms.load();
    if (blob_arriving)
        *blob_arriving = session->blob_arriving.load();
    return true;
}

indigo_result indigo_stop()
{
    // Waiting inside a callback would wait for the very thread that runs it, and waiting with the
    // bus lock already held would keep end() from getting the lock it needs to finish.
    if (in_callback() || Bus_Mutex::depth() > 0)
        return INDIGO_LOCK_ERROR;
    Bus_State& b = bus();
    // Copied first, so the disconnects run without this lock; indigo_disconnect_server takes it
    // for each entry itself.
    std::vector<indigo_server_entry*> entries;
    {
        std::lock_guard g(b.lock);
        for (const auto& [n, e] : b.entries)
            entries.push_back(e);
    }
    for (auto* e : entries)
        indigo_disconnect_server(e);
    std::vector<indigo_client*> clients;
    {
        std::unique_lock lock(b.lock);
        // The wait releases the lock, which lets the threads deliver their deletes and count
        // themselves out.
        b.changed.wait(lock, [&] { return b.running_threads == 0; });
        for (const auto& s : b.clients)
            clients.push_back(s->client);
    }
    // Clients are detached only after the connection threads are done, so they still receive the
    // deletes of their properties.
    for (auto* c : clients)
        indigo_detach_client(c);
    return INDIGO_OK;
}
