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
        if (flooding || messages_waiting >= max_waiting_messages) {
            ++dropped_in_flood;
            ++dropped_total;
            if (!flooding) {
                flooding = true;
                const std::string p = prefix;
                l.unlock();
                log_line(p + "The server sends more than can be shown: its messages are dropped until the panel "
                             "has caught up",
                         35);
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
    while (!stopping && !held.empty() && in_flight < max_in_flight) {
        wxEvtHandler* target = owner.load();
        if (!target)
            return;
        Entry next = std::move(held.front());
        held.pop_front();
        if (next.kind == Kind::state)
            held_states.erase(next.key);
        ++in_flight;
        delivering = true;
        l.unlock();
        target->QueueEvent(new Handed_Event(*next.event, shared_from_this(), next.kind));
        next.event.reset();
        l.lock();
        delivering = false;
    }
}

void Event_Flow::handed_back(Kind kind)
{
    std::string ended;
    {
        std::lock_guard g(lock);
        --in_flight;
        if (kind == Kind::message && --messages_waiting == 0 && flooding) {
            flooding = false;
            ended = prefix + std::to_string(dropped_in_flood) + " messages from the server were dropped";
            dropped_in_flood = 0;
        }
        // Not from here: the owner may be freeing its events under a lock of its own.
        if (!held.empty() && !stopping) {
            if (!thread.joinable())
                thread = std::thread([this] { run(); });
            wake.notify_one();
        }
    }
    if (!ended.empty())
        log_line(ended, 35);
}

void Event_Flow::run()
{
    std::unique_lock l(lock);
    for (;;) {
        wake.wait(l, [&] {
            return stopping || (!held.empty() && in_flight < max_in_flight && !delivering && owner.load());
        });
        if (stopping)
            return;
        deliver_locked(l);
    }
}

} // namespace Orvantel_INDIGO
