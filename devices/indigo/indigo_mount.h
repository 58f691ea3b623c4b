#pragma once
// A telescope mount of an INDIGO server: position, slews checked against the horizon and the
// Sun, nudges, tracking, parking, slew and tracking rates, park positions, site, clock and a
// slew offset, over the standard INDIGO mount properties of the connected device.
//
// Positions cross the interface as RA and DEC in degrees, J2000; the mount's "RA" item is in
// hours, and a mount whose MOUNT_EPOCH was defined other than 2000 takes and gives
// coordinates of the date. A slew returns once it is sent; its progress shows in the position
// events, whose flag is set while the coordinates are Busy (never during a nudge: a nudge
// keeps them Busy too). The INDIGO mount does not pause guiding around slews.
//
// Events to the panel (kind 0), besides the connection base's: 55000043 position (RA, DEC;
// flag Busy; text the device), 55000044 tracking changed (flag), 55000045 side of pier,
// 55000046/55000047 tracking rates defined/changed (number: the rate on), 55000048 park
// (number 1 parked; flag Busy), 55000049/55000050 slew rates defined/changed, 55000051 park
// positions, 55000053 site set (text), 55000054 to 55000057 a report without its items,
// 55000058 clock set (text the time, offset text the offset).
//
// The clock: the horizon, meridian and Sun checks, the mount clock's automatic setting and
// the sidereal-time forms read the time through set_clock (the computer's clock unless a
// caller, a test, gives another; set it before connect_server).
//
// Threads: the operations run on the caller's thread, the handlers and reports on the
// library's; the caches are read and written under the bus lock (indigo_base.h), the mount
// state is atomic.
#include "devices/device_mount.h"
#include "devices/indigo/indigo_device.h"
#include "devices/motion_watch.h"

#include <atomic>
#include <ctime>
#include <functional>

class wxEvtHandler;

namespace Orvantel {
struct Advanced_Config;
}
namespace Orvantel_ADV {
struct Observer_Site;
}

namespace Orvantel_INDIGO {

class Indigo_Mount : public Indigo_Device<Orvantel_Device::Device_Mount> {
public:
    using Clock = std::function<std::time_t()>;
    // Nudge directions (move) and no nudge.
    static constexpr int nudge_north = 0;
    static constexpr int nudge_south = 1;
    static constexpr int nudge_east = 2;
    static constexpr int nudge_west = 3;
    static constexpr int no_nudge = 4;

    // site and settings belong to the panel and are read, never kept beyond it (either may be
    // null: a slew then is refused, the zone offsets are 0).
    Indigo_Mount(wxEvtHandler* panel, const Orvantel_ADV::Observer_Site* site, const Orvantel::Advanced_Config* settings);
    ~Indigo_Mount() override;
    Indigo_Mount(const Indigo_Mount&) = delete;
    Indigo_Mount& operator=(const Indigo_Mount&) = delete;

    void set_clock(Clock clock);

    // Each also takes the automatic clock setting for the library's thread.
    void connect_server(const std::string& host, int port) override;
    void watch_device(const std::string& name) override;
    void connect_device(const std::string& name) override;

    // ---- Device_Mount: reading ---------------------------------------------------------------
    void get_ra_dec(double& ra, double& dec, int unit) override;
    void get_site(double& latitude, double& longitude, double& elevation) override;
    void get_date_time(std::string& utc, std::string& offset) override;
    void get_track_modes(std::vector<std::string>& modes, int& current) override;
    void get_slew_rates(std::vector<std::string>& rates, int& current) override;
    void get_park_options(std::vector<std::string>& options, int& current) override;
    int pier_side() override;
    bool offset_enabled() override;

    // ---- Device_Mount: commanding ------------------------------------------------------------
    void set_guider(Guider_Control*) override {}
    // A nudge in another direction stops the running one first.
    void move(int direction) override;
    // Stops the running nudge, or else any motion.
    void abort_motion() override;
    void slew_to(double ra, double dec, const std::string& object, bool override_sun) override;
    void set_slew_rate(int index) override;
    void set_track_mode(int index) override;
    void set_tracking(bool on) override;
    void set_park(bool park) override;
    void set_park_option(int index) override;
    void set_site(double latitude, double longitude, double elevation) override;
    void set_offset_enabled(bool on) override;
    void set_slew_offset(double ra_offset, double dec_offset, int pier_state) override;
    std::string set_date_time(const Orvantel_ADV::Sky_DateTime& utc) override;

    // ---- Indigo_Base -------------------------------------------------------------------------
    std::string log_prefix() const override;
    void clear_properties() override;
    void forget_device(const std::string& bus_name) override;

    // ---- the library's callbacks (library threads) --------------------------------------------
    void on_attach(indigo_client* client);
    void on_define_property(indigo_client* client, indigo_device* device, indigo_property* property,
                            const char* message);
    void on_update_property(indigo_client* client, indigo_device* device, indigo_property* property,
                            const char* message);
    void on_delete_property(indigo_client* client, indigo_device* device, indigo_property* property,
                            const char* message);
    void on_send_message(indigo_client* client, indigo_device* device, const char* message);
    void on_detach(indigo_client* client);

    // The "year-month-dayThour:minute:second" form of the mount clock, without leading zeros.
    static std::string time_text(const Orvantel_ADV::Sky_DateTime& t);
    // Six significant digits, trailing zeros dropped (1 for 1.0, 51.4769 for 51.476852).
    static std::string general_number(double v);

private:
    std::vector<Record_Cache*> caches();
    // The state reports of the define and update handlers.
    void report_position(indigo_property* coordinates);
    void report_park(indigo_property* park);
    void report_tracking(indigo_property* tracking);
    void report_pier_side(indigo_property* pier);
    void report_site(indigo_property* site);
    void set_clock_from_computer();
    void take_clock_settings();
    void list_choices(const Record_Cache& cache, const std::string& prefix, const std::string& line,
                      std::vector<std::string>& list, int& current);
    void choose(const Record_Cache& cache, const char* property, int index, const std::string& prefix,
                const std::string& line);
    void two_switches(const Record_Cache& cache, const char* property, const char* first, const char* second,
                      bool first_on, const std::string& prefix);
    bool of_date() const;
    double julian_day_now() const;
    Orvantel_ADV::Sky_DateTime clock_datetime(bool local) const;
    double zone_offset() const;
    double dst_offset() const;
    double site_longitude() const;

    const Orvantel_ADV::Observer_Site* const site;
    const Orvantel::Advanced_Config* const settings;
    Clock clock;
    std::atomic<double> mount_epoch{2000.0};
    std::atomic<bool> auto_clock{false};   // as the last connect step found it
    Record_Cache coordinates_properties;
    Record_Cache park_properties;
    Record_Cache slew_rate_properties;
    Record_Cache park_option_properties;
    Record_Cache tracking_properties;
    Record_Cache track_rate_properties;
    Record_Cache abort_properties;
    Record_Cache pier_side_properties;
    Record_Cache motion_dec_properties;
    Record_Cache motion_ra_properties;
    Record_Cache site_properties;
    Record_Cache lst_properties;
    Record_Cache utc_properties;
    std::atomic<int> cached_pier_side{0};
    std::atomic<int> nudge_direction{no_nudge};
    std::atomic<bool> tracking_on{false};
    std::atomic<int> offset_side{0};
    std::atomic<bool> offset_on{false};
    std::atomic<double> ra_offset{0.0};
    std::atomic<double> dec_offset{0.0};
    // The last position reported was no place in the sky (and was said so).
    std::atomic<bool> position_refused{false};
    // Whose slew the position reports show and how it ended, so that the panel tells the
    // program's slews from a hand controller's or another client's, and a stop from an arrival.
    Orvantel_Device::Motion_Watch motion;
};

} // namespace Orvantel_INDIGO
