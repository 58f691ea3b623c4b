#include "devices/indigo/indigo_event_flow.h"

#include "app/log.h"
#include "devices/device_events.h"

#include <wx/event.h>

namespace Orvantel_INDIGO {

// An event the owner holds: when the owner frees it (handled, or thrown away), the flow
// hands on the next one.
class Event_Flow::Handed_Event : public Orv_QZ_Event {
public:
    Handed_Event(const Orv_QZ_Event& e, std::shared_ptr<Event_Flow> flow, Kind kind)
        : Orv_QZ_Event(e), from(std::move(flow)), what(kind)
    {
    }
    ~Handed_Event() override { from->handed_back(what); }

private:
    std::shared_ptr<Event_Flow> from;
    Kind what;
};

Event_Flow::Event_Flow(std::string log_prefix) : prefix(std::move(log_prefix)) {}

Event_Flow::~Event_Flow()
{
    stop();
}

void Event_Flow::set_log_prefix(const std::string& p)
{
    std::lock_guard g(lock);
    prefix = p;
}

void Event_Flow::set_owner(wxEvtHandler* o)
{
    std::unique_lock l(lock);
    owner = o;
    if (!o) {
        for (const Entry& e : held)
            if (e.kind == Kind::message)
                --messages_waiting;
        held.clear();
        held_states.clear();
        return;
    }
    deliver_locked(l);
}

void Event_Flow::stop()
{
    {
        std::lock_guard g(lock);
        stopping = true;
        held.clear();
        held_states.clear();
    }
    wake.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

int Event_Flow::waiting() const
{
    std::lock_guard g(lock);
    return int(held.size()) + in_flight;
}

int Event_Flow::peak_waiting() const
{
    std::lock_guard g(lock);
    return peak;
}

void Event_Flow::note_peak_locked()
{
    const int now = int(held.size()) + in_flight;
    if (now > peak)
        peak = now;
}

void Event_Flow::post(Orv_QZ_Event* event, Kind kind, const std::string& key)
{
    std::unique_ptr<Orv_QZ_Event> e(event);
    std::unique_lock l(lock);
    if (stopping || !owner.load())
        return;
    if (kind == Kind::message) {
        if (dropping || messages_waiting >= max_waiting_messages) {
            ++dropped_in_flood;
            ++dropped_total;
            dropping = true;
            last_drop = Clock::now();
            if (!flood_open) {
                flood_open = true;
                start_thread_locked();   // it logs the end
                const std::string p = prefix;
                l.unlock();
                log_line(p + "The server sends more than can be shown: its messages are dropped until the panel "
                             "has caught up",
                         Log_Level::warning);
            }
            return;
        }
        ++messages_waiting;
    }
    if (kind == Kind::connection && e->GetId() == Orvantel_Device::Event_Ids::server_disconnected) {
        // What the lost server reported last is no longer so.
        for (auto it = held.begin(); it != held.end();)
            it = it->kind == Kind::state ? held.erase(it) : std::next(it);
        held_states.clear();
    }
    if (kind == Kind::state) {
        const auto older = held_states.find(key);
        if (older != held_states.end()) {
            held.erase(older->second);
            held_states.erase(older);
        }
    }
    held.push_back({std::move(e), kind, key});
    if (kind == Kind::state)
        held_states[key] = std::prev(held.end());
    note_peak_locked();
    deliver_locked(l);
}

void Event_Flow::deliver_locked(std::unique_lock<std::mutex>& l)
{
    // One thread hands on at a time, so the owner gets the events in their order.
    if (delivering)
        return;
    int allowance = max_in_flight - in_flight;
    if (paced) {
        // Behind: a new batch only once the last one is handled and its gap has passed.
        if (in_flight > 0 || Clock::now() < resume_at) {
            if (!held.empty()) {
                start_thread_locked();
                wake.notify_one();
            }
            return;
        }
        allowance = max_in_flight;
    }
    while (!stopping && !held.empty() && allowance > 0) {
        wxEvtHandler* target = owner.load();
        if (!target)
            return;
        Entry next = std::move(held.front());
        held.pop_front();
        if (next.kind == Kind::state)
            held_states.erase(next.key);
        ++in_flight;
        --allowance;
        delivering = true;
        l.unlock();
        target->QueueEvent(new Handed_Event(*next.event, shared_from_this(), next.kind));
        next.event.reset();
        l.lock();
        delivering = false;
    }
    if (!held.empty() && in_flight >= max_in_flight)
        paced = true;
}

void Event_Flow::start_thread_locked()
{
    if (!thread.joinable() && !stopping)
        thread = std::thread([this] { run(); });
}

std::string Event_Flow::flood_end_locked(Clock::time_point now)
{
    if (!flood_open || dropping || now - last_drop < flood_quiet)
        return {};
    flood_open = false;
    const std::string ended = prefix + std::to_string(dropped_in_flood) + " messages from the server were dropped";
    dropped_in_flood = 0;
    return ended;
}

void Event_Flow::handed_back(Kind kind)
{
    std::lock_guard g(lock);
    --in_flight;
    if (kind == Kind::message && --messages_waiting == 0)
        dropping = false;   // caught up: messages are taken again
    if (paced && in_flight == 0) {
        if (held.empty())
            paced = false;
        else
            resume_at = Clock::now() + refill_gap;
    }
    // Not from here: the owner may be freeing its events under a lock of its own.
    if ((!held.empty() || flood_open) && !stopping) {
        start_thread_locked();
        wake.notify_one();
    }
}

void Event_Flow::run()
{
    std::unique_lock l(lock);
    for (;;) {
        if (stopping)
            return;
        const Clock::time_point now = Clock::now();
        const std::string ended = flood_end_locked(now);
        if (!ended.empty()) {
            l.unlock();
            log_line(ended, Log_Level::warning);
            l.lock();
            continue;
        }
        const bool ready = !held.empty() && !delivering && owner.load() &&
                           (paced ? in_flight == 0 && now >= resume_at : in_flight < max_in_flight);
        if (ready) {
            deliver_locked(l);
            continue;
        }
        // The next moment something may be due: a batch after its gap, the flood's end.
        Clock::time_point until = Clock::time_point::max();
        if (paced && in_flight == 0 && !held.empty())
            until = resume_at;
        if (flood_open && !dropping)
            until = std::min(until, last_drop + flood_quiet);
        if (until == Clock::time_point::max())
            wake.wait(l);
        else
            wake.wait_until(l, until);
    }
}

} // namespace Orvantel_INDIGO
