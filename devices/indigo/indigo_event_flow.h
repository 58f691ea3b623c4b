#pragma once
// The way an INDIGO client's events reach its owner (a side panel, a dialog): in the order
// they were made, with the owner holding no more than a few at a time, so that a server that
// sends faster than the owner handles (a flood) cannot fill memory or keep the window busy
// for minutes after it ended.
//
// - A report of a state (a device's connection, a wheel's slot, a mount's position, ...) is
//   keyed by what it reports: a newer report of the same state, made while the older one has
//   not yet been handed to the owner, replaces it (and goes last), so the owner always gets
//   the latest state of each and never a queue of copies. States are never dropped.
// - The server's own connection events are handed on as they come; a server lost ends the
//   reports still waiting from it (they described what is gone).
// - Messages are kept in order up to max_waiting_messages not yet handled; past that they are
//   dropped and counted until the owner has handled every message held. The flood is over
//   once no message has been dropped for flood_quiet: it is logged once as it starts and once
//   with its count when it ends, however often the owner catches up in between.
//
// The owner is handed max_in_flight events at most. While it keeps up, each further one goes
// to it when one it holds is freed (handled), from a thread of the flow's own. Once it holds
// max_in_flight, the rest follow in batches: the next batch only when the owner has handled
// the last one and refill_gap has passed, so that the owner's thread (the window's) always
// gets a turn for its user's input and its other events however long a flood lasts. Events
// are handed on with the owner's QueueEvent, never while a lock of the flow is held.
#include "app/orv_events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class wxEvtHandler;

namespace Orvantel_INDIGO {

class Event_Flow : public std::enable_shared_from_this<Event_Flow> {
public:
    static constexpr int max_waiting_messages = 1000;
    static constexpr int max_in_flight = 16;
    static constexpr std::chrono::milliseconds refill_gap{20};
    static constexpr std::chrono::milliseconds flood_quiet{5000};

    enum class Kind { state, connection, message };

    // The log prefix of the client, for the flood's notices.
    explicit Event_Flow(std::string log_prefix);
    ~Event_Flow();
    Event_Flow(const Event_Flow&) = delete;
    Event_Flow& operator=(const Event_Flow&) = delete;

    void set_owner(wxEvtHandler* owner);
    void set_log_prefix(const std::string& prefix);
    // Takes the event. `key` names the state a report is of (unused for the other kinds).
    void post(Orv_QZ_Event* event, Kind kind, const std::string& key);
    // Ends the flow's thread and frees what waits; events the owner holds stay its own.
    void stop();

    // Not yet handled: held by the flow or by the owner.
    int waiting() const;
    // The most ever waiting at once.
    int peak_waiting() const;
    uint64_t dropped() const { return dropped_total.load(); }

private:
    class Handed_Event;
    struct Entry {
        std::unique_ptr<Orv_QZ_Event> event;
        Kind kind;
        std::string key;
    };
    using Clock = std::chrono::steady_clock;
    void handed_back(Kind kind);   // an event the owner held was freed
    void deliver_locked(std::unique_lock<std::mutex>& lock);
    void run();
    void note_peak_locked();
    void start_thread_locked();
    // The flood's end notice when it is due (flood_quiet without a drop), else empty.
    std::string flood_end_locked(Clock::time_point now);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::atomic<wxEvtHandler*> owner{nullptr};
    std::string prefix;
    std::list<Entry> held;
    std::map<std::string, std::list<Entry>::iterator> held_states;
    int in_flight = 0;
    int messages_waiting = 0;   // held or in flight
    int peak = 0;
    bool delivering = false;
    bool dropping = false;     // messages are refused until the owner has caught up
    bool flood_open = false;   // its start was logged, its end not yet
    Clock::time_point last_drop{};
    bool paced = false;        // the owner fell behind: batches, refill_gap apart
    Clock::time_point resume_at{};
    bool stopping = false;
    uint64_t dropped_in_flood = 0;
    std::atomic<uint64_t> dropped_total{0};
    std::thread thread;
};

} // namespace Orvantel_INDIGO
