#pragma once
// The least INDIGO device class for testing the connection base: a filter-wheel client that
// keeps WHEEL_SLOT as its one property, wired to the base the way the device classes are.
#include "camera/devices.h"
#include "devices/indigo/indigo_base.h"

#include <wx/event.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

// Records the queued events at once (no event loop needed).
struct Indigo_Event {
    int id = 0, kind = 0, int_value = 0;
    std::string text;
    // The payload of the wheel, focuser and mount events.
    bool flag = false;
    int number = 0, maximum = 0;
    int own_motion = 0;   // a mount position's own-motion mark
    double value_1 = 0, value_2 = 0;
    std::string offset_text;
};

class Indigo_Event_Sink : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        Indigo_Event d;
        d.id = event->GetId();
        if (auto* e = dynamic_cast<Orv_QZ_Event*>(event)) {
            d.kind = Orvantel_Device::event_device_kind(*e);
            d.int_value = e->GetInt();
            d.text = e->GetString().utf8_string();
            d.flag = e->flag;
            d.number = Orvantel_Device::event_number(*e);
            d.maximum = Orvantel_Device::event_maximum(*e);
            d.own_motion = Orvantel_Device::event_own_motion(*e);
            d.value_1 = Orvantel_Device::event_value_1(*e);
            d.value_2 = Orvantel_Device::event_value_2(*e);
            d.offset_text = Orvantel_Device::event_offset_text(*e).utf8_string();
        }
        delete event;
        std::lock_guard g(lock);
        events.push_back(d);
    }
    std::vector<Indigo_Event> with_id(int id)
    {
        std::lock_guard g(lock);
        std::vector<Indigo_Event> out;
        for (const auto& e : events)
            if (e.id == id)
                out.push_back(e);
        return out;
    }
    int count(int id) { return int(with_id(id).size()); }
    void clear()
    {
        std::lock_guard g(lock);
        events.clear();
    }
    static bool wait_for(const std::function<bool()>& done, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

private:
    std::mutex lock;
    std::vector<Indigo_Event> events;
};

class Probe_Wheel : public Orvantel_Device::Devices, public Orvantel_INDIGO::Indigo_Base {
public:
    explicit Probe_Wheel(wxEvtHandler* panel)
    {
        set_identity(Orvantel_INDIGO::Names::wheel_client, panel);
        Orvantel_INDIGO::fill_client_record(client, Orvantel_INDIGO::Names::wheel_client.client_name, this);
        follow_cache(slot_properties);
    }
    ~Probe_Wheel() override { release_client(&client); }

    void connect_server(const std::string& host, int port) override { Indigo_Base::connect_server(host, port, &client); }
    void disconnect_server() override { Indigo_Base::disconnect_server(&client); }
    void watch_device(const std::string& name) override { Indigo_Base::watch_device(&client, name); }
    void connect_device(const std::string& name) override { Indigo_Base::connect_device(&client, name); }
    void disconnect_device(const std::string& name) override { Indigo_Base::disconnect_device(&client, name); }
    void set_device_name(const std::string& name) override { Indigo_Base::set_device_name(name); }
    bool is_server_connected() override { return Indigo_Base::is_server_connected(); }
    bool is_device_connected(const std::string& name) override { return Indigo_Base::is_device_connected(name); }
    std::string device_name() override { return watched_device_name(); }
    void select_device(const std::string& name) override { Indigo_Base::select_device(name); }

    std::string log_prefix() const override { return ">>> [INDIGO-PROBE] "; }
    void clear_properties() override
    {
        Indigo_Bus_Lock lock;
        slot_properties.clear();
    }
    void forget_device(const std::string& bus_name) override
    {
        Indigo_Bus_Lock lock;
        slot_properties.erase(bus_name);
    }

    // The cached WHEEL_SLOT of a device, null when none.
    indigo_property* slot_of(const std::string& bus_name)
    {
        Indigo_Bus_Lock lock;
        const auto it = slot_properties.find(bus_name);
        return it == slot_properties.end() ? nullptr : it->second;
    }
    indigo_property* connected_slot() { return slot_of(connected_bus_name()); }

    // ---- the six handlers ---------------------------------------------------------------------
    void on_attach(indigo_client* c) { attach_common(c); }
    void on_define_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
    {
        Indigo_Bus_Lock lock;
        if (!define_common(c, d, p, true))
            return;
        if (!std::strcmp(p->name, "WHEEL_SLOT"))
            slot_properties[p->device] = p;
        on_message(m);
    }
    void on_update_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
    {
        Indigo_Bus_Lock lock;
        if (!update_common(c, d, p))
            return;
        on_message(m);
    }
    void on_delete_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
    {
        delete_common(c, d, p, m);
        if (after_delete && p)
            after_delete(*this, p);
    }
    void on_send_message(indigo_client* c, indigo_device* d, const char* m) { message_common(c, d, m); }
    void on_detach(indigo_client* c) { detach_common(c); }

    indigo_client client{};
    // Called on the library's thread after each delete has been handled, before the next
    // callback: what any other thread could see between two of them. Set before connecting.
    std::function<void(Probe_Wheel&, indigo_property*)> after_delete;

private:
    Orvantel_INDIGO::Record_Cache slot_properties;
};

} // namespace Orvantel::Testing
