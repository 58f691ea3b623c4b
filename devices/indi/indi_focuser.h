#pragma once
// A focuser served by an INDI server, through ABS_FOCUS_POSITION and the FOCUS_ properties.
// One object is an INDI client with its own server connection; the library calls the
// callbacks on its listener thread.
//
// Threads: the GUI thread (focuser panel and dialogs) runs every operation; the listener
// thread runs the callbacks, which copy the current focuser's properties into `cache`
// (indi_properties.h). The operations work on copies taken out of the cache.
#include "app/log.h"
#include "app/orv_ids.h"
#include "devices/device_focuser.h"
#include "devices/indi/indi_device_names.h"
#include "devices/indi/indi_properties.h"

#include <baseclient.h>
#include <basedevice.h>
#include <indiproperty.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class wxEvtHandler;

namespace Orvantel_INDI {

class indi_helper;

class Indi_Focuser : public INDI::BaseClient, public Orvantel_Device::Device_Focuser {
public:
    // panel receives the focuser's events (may be null: no events).
    explicit Indi_Focuser(wxEvtHandler* panel);
    ~Indi_Focuser() override;

    // ---- Devices -----------------------------------------------------------------------------
    void connect_server(const std::string& host, int port) override;
    void disconnect_server() override;
    void watch_device(const std::string& name) override;
    void connect_device(const std::string& name) override;
    void disconnect_device(const std::string& name) override;
    void get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p) override;
    void set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p) override;
    void set_device_name(const std::string& name) override;
    bool is_server_connected() override;
    bool is_device_connected(const std::string& name) override;
    std::string device_name() override;

    // ---- Device_Focuser ------------------------------------------------------------------------
    void abort_motion() override;
    void move_to_zero() override;
    void set_position(int32_t target) override;
    void set_backlash_steps(int32_t steps) override;
    void set_backlash(bool on) override;
    void set_max_position(int32_t maximum) override;
    void sync_position(int32_t position) override;
    void set_reverse(bool on) override;
    int32_t position() override;
    int32_t max_position(bool of_maximum_setting) override;
    bool is_reversed() override;

    // The highest target set_position accepts now.
    int32_t position_limit() const;

protected:
    // ---- INDI callbacks (listener thread) --------------------------------------------------------
    void newDevice(INDI::BaseDevice) override {}
    void removeDevice(INDI::BaseDevice device) override;
    // What the client holds of a device that is gone (listener thread).
    void forget_known(const std::string& name);
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int message_id) override;
    void serverConnected() override;
    void serverDisconnected(int exit_code) override;

    // What the callbacks do with a copied property (listener thread; tests call these directly).
    void on_number(const Number_Vector& v, bool defined);
    void on_switch(const Switch_Vector& v, bool defined, bool device_connected);
    void on_text(const Text_Vector& v, bool defined);
    // The send path; tests replace it to see what would be sent.
    virtual void send(const Number_Vector& v);
    virtual void send(const Switch_Vector& v);

    Property_Cache cache;   // the FOCUS_ properties and ABS_FOCUS_POSITION of the current focuser
    std::unique_ptr<indi_helper> helper;

private:
    bool is_focuser(const std::string& device) const;
    void clear_cache();
    // Every focuser's properties as the server last reported them (listener thread), so that
    // a focuser chosen after it defined them is known at once, without asking it again.
    void keep_known(const INDI::Property& property);
    void adopt_known_focuser(const std::string& name);
    void send_and_keep(const Number_Vector& v);
    void send_and_keep(const Switch_Vector& v);
    void set_toggle(const char* property, bool on, const std::string& null_text, const std::string& find_text);
    void queue(Orvantel::Ids::Qz_Event_Id id, int number = 0, bool flag = false, int maximum = 0, int initial = 0);
    void log(const std::string& text, Log_Level level) const;
    [[noreturn]] void fail(const std::string& text, Log_Level level) const;

    wxEvtHandler* const panel;
    Device_Names names;
    // FOCUS_MAX as announced, then as set_max_position last sent; used while FOCUS_MAX is known.
    std::atomic<int32_t> max_position_limit{0};
    // Keyed "device/property"; `filing` orders the adoption against the listener's reports.
    Property_Cache every_focuser;
    std::mutex filing;
};

} // namespace Orvantel_INDI
