#pragma once
// A filter wheel served by an INDI server, through FILTER_SLOT (the slot number, from 1) and
// FILTER_NAME (one text per slot). One object is an INDI client with its own server
// connection; the library calls the callbacks on its listener thread.
//
// Threads: the GUI thread (panel and dialogs) runs every operation; the listener thread runs
// the callbacks, which copy the current wheel's two properties into `cache`
// (indi_properties.h). The operations work on copies taken out of the cache.
#include "app/log.h"
#include "app/orv_ids.h"
#include "devices/device_filter.h"
#include "devices/indi/indi_device_names.h"
#include "devices/indi/indi_properties.h"

#include <baseclient.h>
#include <basedevice.h>
#include <indiproperty.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class wxEvtHandler;

namespace Orvantel_INDI {

class indi_helper;

class Indi_FilterWheel : public INDI::BaseClient, public Orvantel_Device::Device_Filter {
public:
    // panel receives the wheel's events (may be null: no events).
    explicit Indi_FilterWheel(wxEvtHandler* panel);
    ~Indi_FilterWheel() override;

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

    // ---- Device_Filter -------------------------------------------------------------------------
    void read_filter_details(std::vector<std::string>& names) override;
    void set_filter_names(const std::vector<std::string>& names) override;
    void rename_filter(const std::string& name, int slot) override;
    void change_filter(int slot) override;
    int current_filter() override;
    int filter_count() override;

protected:
    // ---- INDI callbacks (listener thread) --------------------------------------------------------
    void newDevice(INDI::BaseDevice) override {}
    void removeDevice(INDI::BaseDevice device) override;
    // What the client holds of a device that is gone (listener thread).
    void forget_known(const std::string& name);
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property) override {}
    void newMessage(INDI::BaseDevice device, int message_id) override;
    void serverConnected() override;
    void serverDisconnected(int exit_code) override;

    // What the callbacks do with a copied property (listener thread; tests call these directly).
    void on_number(const Number_Vector& v, bool defined);
    void on_switch(const Switch_Vector& v, bool device_connected);
    void on_text(const Text_Vector& v, bool defined);
    // The send path; tests replace it to see what would be sent.
    virtual void send(const Number_Vector& v);
    virtual void send(const Text_Vector& v);

    Property_Cache cache;   // FILTER_SLOT and FILTER_NAME of the current wheel
    // The same two of every wheel on the server, under "device" + "/" + property name: a wheel
    // already connected (by another client of the program too) is taken without reconnecting it.
    Property_Cache every_wheel;
    std::unique_ptr<indi_helper> helper;
    // Held while a wheel becomes the current one and while a callback files a report of one: a
    // report that comes in between reading `every_wheel` and making the wheel current would
    // otherwise reach neither copy, and the server does not send a definition twice.
    std::mutex filing;

private:
    bool is_wheel(const std::string& device) const;
    // The chosen wheel's reports from before it was chosen, taken into `cache` (under `filing`).
    void adopt_known_wheel(const std::string& name);
    template <typename Vector> void remember(const Vector& v);
    void send_and_keep(const Number_Vector& v);
    void send_and_keep(const Text_Vector& v);
    void queue(Orvantel::Ids::Qz_Event_Id id, int number, bool flag);
    void log(const std::string& text, Log_Level level) const;
    [[noreturn]] void fail(const std::string& text, Log_Level level) const;
    // The slot count: FILTER_SLOT's maximum as an integer.
    static int slot_count(const Number_Vector& slot);

    wxEvtHandler* const panel;
    Device_Names names;
};

} // namespace Orvantel_INDI
