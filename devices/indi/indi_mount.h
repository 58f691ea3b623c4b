#pragma once
// A telescope mount served by an INDI server: position, slews checked against the horizon and
// the Sun (with the guider's stop and restart around them), manual motion, tracking, parking,
// slew rates, and the mount's site and clock. One object is an INDI client with its own
// server connection; the library calls the callbacks on its listener thread.
//
// Threads: the GUI thread runs the operations, the guider's thread a slew it resumes, the
// listener thread the callbacks. The callbacks copy the current mount's properties into
// `cache` (indi_properties.h); the operations work on copies taken out of it. Flags, the pier
// state and the slew offset are atomics.
#include "app/log.h"
#include "app/orv_ids.h"
#include "astro/maths_orv.h"
#include "devices/device_mount.h"
#include "devices/indi/indi_device_names.h"
#include "devices/indi/indi_properties.h"
#include "devices/motion_watch.h"

#include <baseclient.h>
#include <basedevice.h>
#include <indiproperty.h>

#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

class wxEvtHandler;
class Orv_QZ_Event;

namespace Orvantel {
struct Advanced_Config;
}
namespace Orvantel_ADV {
struct Observer_Site;
}

namespace Orvantel_INDI {

class indi_helper;

class Indi_Mount : public INDI::BaseClient, public Orvantel_Device::Device_Mount {
public:
    // panel receives the events (null: none); site and config belong to the panel and are
    // read at each slew and clock setting (either may be null).
    Indi_Mount(wxEvtHandler* panel, const Orvantel_ADV::Observer_Site* site, const Orvantel::Advanced_Config* config);
    ~Indi_Mount() override;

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

    // ---- Device_Mount ---------------------------------------------------------------------------
    void set_guider(Guider_Control* guider) override;
    void move(int direction) override;
    void abort_motion() override;
    void slew_to(double ra, double dec, const std::string& object, bool override_sun) override;
    void get_ra_dec(double& ra, double& dec, int unit) override;
    void get_site(double& latitude, double& longitude, double& elevation) override;
    void get_date_time(std::string& utc, std::string& offset) override;
    void get_track_modes(std::vector<std::string>& modes, int& current) override;
    void get_slew_rates(std::vector<std::string>& rates, int& current) override;
    void get_park_options(std::vector<std::string>& options, int& current) override;
    int pier_side() override;
    void set_slew_rate(int index) override;
    void set_track_mode(int index) override;
    void set_tracking(bool on) override;
    void set_park(bool park) override;
    void set_park_option(int index) override;
    void set_site(double latitude, double longitude, double elevation) override;
    void set_offset_enabled(bool on) override;
    void set_slew_offset(double ra_offset, double dec_offset, int pier_state) override;
    bool offset_enabled() override;
    std::string set_date_time(const Orvantel_ADV::Sky_DateTime& utc) override;

    // The mount's equatorial property is of the date (EQUATORIAL_EOD_COORD).
    bool works_in_jnow() const { return jnow.load(); }

protected:
    // ---- INDI callbacks (listener thread) --------------------------------------------------------
    void newDevice(INDI::BaseDevice) override {}
    void removeDevice(INDI::BaseDevice device) override;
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
    virtual void send(const Text_Vector& v);
    // The instant the horizon, meridian and Sun checks use (UT Julian day); tests fix it.
    virtual double julian_day_now();

    Property_Cache cache;   // the current mount's properties
    std::unique_ptr<indi_helper> helper;

private:
    bool is_telescope(const std::string& device) const;
    void clear_property_handles();
    // Every telescope's properties as the server last reported them (listener thread, under
    // `filing`), so that a mount the server connected before it was chosen is taken as it is.
    struct Known_Mount {
        std::map<std::string, Number_Vector> numbers;
        std::map<std::string, Switch_Vector> switches;
        std::map<std::string, Text_Vector> texts;
    };
    template <typename Vector> void remember(const Vector& v);
    // The chosen mount's known properties, handled as if just defined; true when the mount's
    // clock is to be set (done once `filing` is let go: it sends).
    bool adopt_known_mount(const std::string& name);
    void set_clock_now();
    void report_coordinates(const Number_Vector& v);
    void report_tracking_state(const Switch_Vector& v);
    void report_pier_side(const Switch_Vector& v);
    void wait_for_text_property(const char* name);
    void list_switches(const char* property, const std::string& prefix, std::vector<std::string>& list, int& current);
    void set_switch_index(const char* property, int index, const std::string& prefix, const std::string& range);
    double zone_hours() const;
    void take_clock_settings();
    std::string send_date_time(const Orvantel_ADV::Sky_DateTime& d, double zone);
    Orv_QZ_Event* new_mount_event(Orvantel::Ids::Qz_Event_Id id) const;
    void post(Orv_QZ_Event* e) const;
    void log(const std::string& text, Log_Level level) const;
    [[noreturn]] void log_and_throw(const std::string& text) const;

    wxEvtHandler* const panel;
    const Orvantel_ADV::Observer_Site* const site;
    const Orvantel::Advanced_Config* const config;
    Orvantel_ADV::Maths_Orv maths;
    std::atomic<Guider_Control*> guider{nullptr};
    // Held by the listener thread while it uses the guider, and by set_guider: once the guider
    // is set anew, no report is still inside the one it replaced (its owner may free it).
    std::mutex guider_use;
    std::atomic<bool> jnow{true};
    std::atomic<bool> moving{false};
    std::atomic<bool> skip_time_report{true};
    // Held by the callbacks and while a mount is chosen: a report comes either before the
    // choice (and is known, so adopted) or after it (and is the chosen mount's).
    std::mutex filing;
    std::map<std::string, Known_Mount> known;   // by device name, under `filing`
    bool adopting = false;                      // under `filing`
    bool clock_due = false;                     // under `filing`
    // Whose motion the position reports show and how it ended, so that the panel tells the
    // program's slews from a hand controller's or another client's, and a stop from an arrival.
    Orvantel_Device::Motion_Watch motion;
    // The last position reported was no place in the sky (and was said so).
    std::atomic<bool> position_refused{false};
    std::atomic<int> pier_state{0};
    std::atomic<bool> use_offset{false};
    std::atomic<int> offset_pier_state{0};
    std::atomic<double> ra_offset{0}, dec_offset{0};
    // The automatic clock setting as the last connect step found it (GUI thread), for the
    // listener thread.
    std::atomic<bool> auto_clock{false};
    std::atomic<double> auto_clock_zone{0.0};
    Device_Names names;
};

} // namespace Orvantel_INDI
