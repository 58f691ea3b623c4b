// The INDIGO mount: construction, the property caches, the reads and the reports of what the
// mount tells (its motion operations are in indigo_mount_motion.cpp).
#include "devices/indigo/indigo_mount.h"

#include "app/wx_text.h"

#include "app/advanced_config.h"
#include "astro/observer_site.h"
#include "devices/slew_checks.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace Orvantel_INDIGO {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {
bool named(const indigo_property* p, const char* name) { return !std::strcmp(p->name, name); }

// The mount's 0 to 360 east becomes -180 up to below 180.
double display_longitude(double longitude) { return std::fmod(longitude + 180.0, 360.0) - 180.0; }

} // namespace

// The site and settings are borrowed: they must outlive the mount, and either may be null, in
// which case the reads below fall back to 0 or to off. The clock is a replaceable function, with
// the system time as its default.
Indigo_Mount::Indigo_Mount(wxEvtHandler* panel, const Orvantel_ADV::Observer_Site* s, const Orvantel::Advanced_Config* c)
    : site(s), settings(c), clock([] { return std::time(nullptr); })
{
    set_identity(N::mount_client, panel);
    fill_client_record(client, N::mount_client.client_name, this);
    for (Record_Cache* cache : caches())
        follow_cache(*cache);
    log("Instantiated Server", Log_Level::info);
}

Indigo_Mount::~Indigo_Mount()
{
    // Runs in the destructor's body, before the caches and the motion watch that the callbacks use
    // are destroyed.
    release_client(&client);
    log("Deallocated Server", Log_Level::info);
}

void Indigo_Mount::set_clock(Clock c)
{
    Indigo_Bus_Lock lock;
    // An empty function brings back the system time, so clock can be called without a test.
    clock = c ? std::move(c) : Clock([] { return std::time(nullptr); });
}

// The constructor, clear_properties and forget_device all work from this list. A new cache has to
// be added here, or it would keep pointers to records the library has freed.
std::vector<Record_Cache*> Indigo_Mount::caches()
{
    return {&coordinates_properties, &park_properties,       &slew_rate_properties, &park_option_properties,
            &tracking_properties,    &track_rate_properties, &abort_properties,     &pier_side_properties,
            &motion_dec_properties,  &motion_ra_properties,  &site_properties,      &lst_properties,
            &utc_properties};
}

std::string Indigo_Mount::log_prefix() const { return ">>> [INDIGO-MOUNT] "; }

void Indigo_Mount::clear_properties()
{
    Indigo_Bus_Lock lock;
    for (Record_Cache* cache : caches())
        cache->clear();
    // With the records gone, the reports that a motion was being followed by have ended too, so
    // the watch starts again from nothing.
    motion.reset();
}

void Indigo_Mount::forget_device(const std::string& bus_name)
{
    // Only this device's entries go; the records of other devices on the same server stay usable.
    Indigo_Bus_Lock lock;
    for (Record_Cache* cache : caches())
        cache->erase(bus_name);
}

// ---- time and place -------------------------------------------------------------------------

double Indigo_Mount::julian_day_now() const
{
    std::time_t now;
    {
        // The lock covers only the call of the clock, which set_clock may be replacing on another
        // thread. The arithmetic works on a local copy.
        Indigo_Bus_Lock lock;
        now = clock();
    }
    // Unix time counts seconds from a midnight, while Julian days begin at noon, hence the half
    // day in the constant. 43200 seconds is 0.5 day and gives 2440588.0.
    return double(now) / 86400.0 + 2440587.5;
}

Orvantel_ADV::Sky_DateTime Indigo_Mount::clock_datetime(bool local) const
{
    std::time_t now;
    {
        Indigo_Bus_Lock lock;
        now = clock();
    }
    std::tm t{};
    // The _r forms write into the local t. The plain forms share one static buffer, which another
    // thread could overwrite before it is read.
    if (local)
        localtime_r(&now, &t);
    else
        gmtime_r(&now, &t);
    // tm counts years from 1900 and months from 0, so both are shifted: 124 and 0 become 2024 and
    // 1.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// The offsets in use now, as the date and time settings worked them out (in automatic mode the
// manual ones are not what the clock shows).
double Indigo_Mount::zone_offset() const { return settings ? settings->utc_offset_in_use : 0.0; }
double Indigo_Mount::dst_offset() const { return settings ? settings->dst_hours_in_use : 0.0; }

// The library's thread sets the clock when the mount defines UTC_TIME, while the GUI thread may
// be changing the configuration: it reads what the last connect step took, on the GUI thread.
void Indigo_Mount::take_clock_settings() { auto_clock.store(settings && settings->dt.utc_auto_set_mount); }

void Indigo_Mount::connect_server(const std::string& host, int port)
{
    // Taken before the base connects, because UTC_TIME may be defined on the library's thread as
    // soon as it does, and on_define_property then reads auto_clock.
    take_clock_settings();
    Indigo_Device::connect_server(host, port);
}

void Indigo_Mount::watch_device(const std::string& name)
{
    // Taken again at this step, so that a setting changed since the server was connected counts
    // for the device now being watched.
    take_clock_settings();
    Indigo_Device::watch_device(name);
}

void Indigo_Mount::connect_device(const std::string& name)
{
    // As in the two steps above, the setting has to be in place before the base call can lead to a
    // definition of UTC_TIME.
    take_clock_settings();
    Indigo_Device::connect_device(name);
}

double Indigo_Mount::site_longitude() const { return site ? site->longitude : 0.0; }
// An epoch of 2000 means the mount already speaks J2000. Any other value, 0 included, is treated
// as coordinates of date, which are converted before they leave this class.
bool Indigo_Mount::of_date() const { return !nearly_equal(mount_epoch.load(), 2000.0); }

std::string Indigo_Mount::general_number(double v)
{
    std::ostringstream s;
    // The stream's default of six significant digits applies: 123.456789 is written as 123.457. It
    // suits messages, not values that are to be read back exactly.
    s << v;
    return s.str();
}

std::string Indigo_Mount::time_text(const Orvantel_ADV::Sky_DateTime& t)
{
    // The fields are not padded with zeros: five minutes and nine seconds past seven becomes
    // 7:5:9.
    return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + "T" +
           std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

// ---- reads ----------------------------------------------------------------------------------

void Indigo_Mount::get_ra_dec(double& ra, double& dec, int unit)
{
    const std::string prefix = "E9 ( Unable to get RA and DEC values ) - ";
    log("Getting RA and DEC values", Log_Level::info);
    double degrees = 0.0;
    double declination = 0.0;
    {
        // The lock is held only while the record is read. The checks and the epoch conversion
        // below use the copied numbers, so the library's thread is not kept waiting for them.
        Indigo_Bus_Lock lock;
        indigo_property* p = connected_record(coordinates_properties);
        if (!p) {
            ra = dec = 0.0;
            log_and_throw(prefix + "Property is null");
        }
        // Despite the variable's name this is still in hours, the unit INDIGO uses for RA. It
        // becomes degrees only after the range check, which expects hours.
        degrees = number_item(p, select_value, N::ra, prefix);
        declination = number_item(p, select_value, N::dec, prefix);
    }
    // The library leaves a position it could not take (out of range, no number) unknown:
    // never passed on as a place.
    if (!std::isfinite(degrees) || !std::isfinite(declination)) {
        // The outputs become NaN before the throw, so a caller that catches the exception and goes
        // on cannot take old coordinates for new ones.
        ra = dec = std::nan("");
        log_and_throw(prefix + "The mount's position is unknown (the server sent no valid RA and DEC)");
    }
    if (!Orvantel_Device::mount_position_in_range(degrees, declination))
        log_and_throw(prefix + "the mount's position is out of range: RA=" + general_number(degrees) +
                      " h DEC=" + general_number(declination));
    // The conversion below works in place on degrees, so hours are multiplied by 15 first: 10.5 h
    // becomes 157.5.
    degrees *= 15.0;
    if (of_date())
        maths.jnow_to_j2000(degrees, declination);
    dec = declination;
    // Unit 1 returns degrees and any other value returns hours: 157.5 comes back as 157.5 or as
    // 10.5.
    ra = unit == 1 ? degrees : degrees / 15.0;
}

void Indigo_Mount::get_site(double& latitude, double& longitude, double& elevation)
{
    const std::string prefix = "E15 ( Unable to get coordinates ) - ";
    log("Attempting to get mount coordinates", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* p = connected_record(site_properties);
    if (!p)
        log_and_throw(prefix + "Property is null");
    const double lat = number_item(p, select_value, N::latitude, prefix);
    const double lon = number_item(p, select_value, N::longitude, prefix);
    // -999.9 stands for no elevation. It is returned both when the item cannot be read and when
    // its value is not finite.
    double elev = -999.9;
    try {
        // Caught on its own, so that a failure here does not discard the latitude and longitude
        // already read.
        elev = number_item(p, select_value, N::elevation, prefix);
    } catch (const std::runtime_error&) {
        // Logged in red; a mount without an elevation still has a site.
    }
    if (!std::isfinite(lat) || !std::isfinite(lon))
        log_and_throw(prefix + "The mount's site is unknown (the server sent no valid latitude and longitude)");
    // The outputs are written only after the last check that can throw, so a failed call leaves
    // the caller's three values as they were.
    latitude = lat;
    // 350 east becomes -10 and 10 stays 10. Exactly 180 becomes -180, as the upper end is
    // excluded.
    longitude = display_longitude(lon);
    elevation = std::isfinite(elev) ? elev : -999.9;
}

// Common part of the three list reads below: the names of a switch record's items and the index of
// the first one that is on. A caller supplies only the cache and the texts.
void Indigo_Mount::list_choices(const Record_Cache& cache, const std::string& prefix, const std::string& line,
                                std::vector<std::string>& list, int& current)
{
    log(line, Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* p = connected_record(cache);
    if (!p) {
        // -1 is no valid index, so nothing appears selected when the read fails. The list itself
        // keeps what the caller passed in.
        current = -1;
        log_and_throw(prefix + "Property is null");
    }
    item_names(p, list);
    // Names and index come from the same record under one lock, so an update cannot slip in
    // between and make the index belong to another state.
    current = first_on_index(p);
}

void Indigo_Mount::get_slew_rates(std::vector<std::string>& rates, int& current)
{
    list_choices(slew_rate_properties, "E1 ( Unable to get slew rates ) - ", "Attempting to get slew rates", rates,
                 current);
}

void Indigo_Mount::get_track_modes(std::vector<std::string>& modes, int& current)
{
    list_choices(track_rate_properties, "E6 ( Unable to get the tracking rates ) - ", "Attempting to get tracking rates",
                 modes, current);
}

void Indigo_Mount::get_park_options(std::vector<std::string>& options, int& current)
{
    list_choices(park_option_properties, "E3 ( Unable to get park position options ) - ", "Getting park position options",
                 options, current);
}

// Reads an atomic, without the bus lock. report_pier_side writes 1 for west and 0 for east.
int Indigo_Mount::pier_side() { return cached_pier_side.load(); }
bool Indigo_Mount::offset_enabled() { return offset_on.load(); }

// ---- reports (library threads, bus lock held) -----------------------------------------------

void Indigo_Mount::report_position(indigo_property* p)
{
    const indigo_item* r = indigo_get_item(p, N::ra);
    const indigo_item* d = indigo_get_item(p, N::dec);
    if (!r || !d) {
        Orv_QZ_Event* e = make_event(Ev::mount_position_error);
        e->SetString("RA and DEC READ error - item  is null");
        // -999 lies outside the range of both RA and DEC, so the panel cannot mistake it for a
        // place.
        Orvantel_Device::event_value_1(*e) = -999.0;
        Orvantel_Device::event_value_2(*e) = -999.0;
        queue_event(e);
        log("Unable to get RA and DEC values - item is null", Log_Level::info);
        return;
    }
    // Checked on the mount's own hours and degrees, before the multiplication by 15 and the epoch
    // conversion.
    const bool in_range = Orvantel_Device::mount_position_in_range(r->number.value, d->number.value);
    // A position that is no place in the sky is reported as unknown, and told once until the
    // mount reports a real one again.
    if (in_range) {
        position_refused = false;
    } else if (!position_refused.exchange(true)) {
        // exchange returned false, so this is the first bad position in a row: later ones skip the
        // text and the log until an in-range position clears the mark. The position event below is
        // still queued each time, with NaN as its coordinates.
        const std::string text = "RA and DEC READ error - out of range: RA=" + general_number(r->number.value) +
                                 " h DEC=" + general_number(d->number.value);
        Orv_QZ_Event* error = make_event(Ev::mount_position_error);
        error->SetString(Orvantel::to_wx(text));
        queue_event(error);
        log(text, Log_Level::info);
    }
    double ra = in_range ? 15.0 * r->number.value : NAN;
    double dec = in_range ? d->number.value : NAN;
    // The conversion is only for real coordinates; the NaN of a refused position goes into the
    // event as it is.
    if (in_range && of_date())
        maths.jnow_to_j2000(ra, dec);
    Orv_QZ_Event* e = make_event(Ev::mount_position);
    Orvantel_Device::event_value_1(*e) = ra;
    Orvantel_Device::event_value_2(*e) = dec;
    // A nudge keeps the coordinates Busy too: only a slew shows as one.
    if (nudge_direction.load() == no_nudge)
        e->flag = p->state == INDIGO_BUSY_STATE;
    // The watch gets the raw hours and degrees, not the converted pair, and NaN for a refused
    // position. Its first argument is the flag set just above, so the flag has to be decided
    // before this call. During a nudge a Busy state is not copied into it.
    const Orvantel_Device::Motion_Watch::Report now = motion.position(
        e->flag, p->state == INDIGO_ALERT_STATE, in_range ? r->number.value : NAN, in_range ? d->number.value : NAN);
    Orvantel_Device::event_own_motion(*e) = now.own ? 1 : 0;
    Orvantel_Device::event_motion_stopped(*e) = now.stopped ? 1 : 0;
    e->SetString(Orvantel::to_wx(device_name_of(connected_device)));
    queue_event(e);
}

void Indigo_Mount::report_park(indigo_property* p)
{
    // A park the mount refused moves nothing.
    if (p->state == INDIGO_ALERT_STATE)
        motion.command_failed();
    // Looked up after the failure has been passed on, so the motion watch learns of a refused park
    // even when the item is missing.
    const indigo_item* parked = indigo_get_item(p, N::parked);
    if (!parked) {
        const std::string text = "Park/unpark error - item is null";
        Orv_QZ_Event* e = make_event(Ev::mount_park_error);
        e->SetString(text);
        queue_event(e);
        log(text, Log_Level::info);
        return;
    }
    Orv_QZ_Event* e = make_event(Ev::mount_park);
    // The number is the PARKED switch and the flag is Busy: a park still under way can be told
    // from a finished one by the flag alone.
    Orvantel_Device::event_number(*e) = parked->sw.value ? 1 : 0;
    e->SetString(Orvantel::to_wx(device_name_of(connected_device)));
    e->flag = p->state == INDIGO_BUSY_STATE;
    queue_event(e);
}

// Used for definitions and updates alike. A first report equal to the stored state queues nothing
// either, so the panel has to start out from that same state.
void Indigo_Mount::report_tracking(indigo_property* p)
{
    const indigo_item* on = indigo_get_item(p, N::on);
    if (!on) {
        Orv_QZ_Event* e = make_event(Ev::mount_tracking_error);
        e->SetString("Track State error - Item is null");
        queue_event(e);
        log("Unable to get the tracking state - Item is null", Log_Level::info);
        return;
    }
    // Only a change reaches the panel.
    if (on->sw.value == tracking_on.load())
        return;
    Orv_QZ_Event* e = make_event(Ev::mount_tracking);
    e->flag = on->sw.value;
    queue_event(e);
    // Stored only once the event is queued. The bus lock held by the callback keeps a second
    // report from comparing against the old state in between.
    tracking_on.exchange(on->sw.value);
}

void Indigo_Mount::report_pier_side(indigo_property* p)
{
    const indigo_item* east = indigo_get_item(p, N::east);
    const indigo_item* west = indigo_get_item(p, N::west);
    if (!east || !west) {
        Orv_QZ_Event* e = make_event(Ev::mount_pier_error);
        e->SetString("Pier side READ error - Item is null");
        queue_event(e);
        log("Unable to get pier side info - Item is null", Log_Level::info);
        return;
    }
    Orv_QZ_Event* e = make_event(Ev::mount_pier_side);
    // West is tested first, so it wins if both switches are on. The cache and the flag run
    // opposite ways: west is 1 with the flag off, east is 0 with the flag on.
    if (west->sw.value) {
        cached_pier_side.exchange(1);
        e->SetString("Telescope: West of Meridian");
        e->flag = false;
        log("Scope is WEST of meridian", Log_Level::info);
    } else if (east->sw.value) {
        cached_pier_side.exchange(0);
        e->SetString("Telescope: East of Meridian");
        e->flag = true;
        log("Scope is EAST of meridian", Log_Level::info);
    }
    queue_event(e);
}

void Indigo_Mount::report_site(indigo_property* p)
{
    const indigo_item* lat = indigo_get_item(p, N::latitude);
    const indigo_item* lon = indigo_get_item(p, N::longitude);
    const indigo_item* elev = indigo_get_item(p, N::elevation);
    // All three items are needed for the text; a record that lacks one is passed over without an
    // event or a log line.
    if (!lat || !lon || !elev)
        return;
    const std::string where = "Latitude: " + general_number(lat->number.value) + " Longitude: " +
                              general_number(display_longitude(lon->number.value)) + " Elevation: " +
                              general_number(elev->number.value) + " metres";
    Orv_QZ_Event* e = make_event(Ev::mount_site);
    e->SetString(Orvantel::to_wx("Geographic coordinates set to: " + where));
    queue_event(e);
    log("Geographic coordinates have been set to: " + where, Log_Level::info);
}

void Indigo_Mount::set_clock_from_computer()
{
    // UTC is used together with an offset of 0, so the time and offset sent agree whatever zone
    // the computer is in.
    Orvantel_ADV::Sky_DateTime now = clock_datetime(false);
    now.utc_offset = 0.0;
    try {
        set_date_time(now);
    } catch (const std::exception&) {
        // Logged in red already; the library's thread goes on.
    }
}

// ---- callbacks ------------------------------------------------------------------------------

void Indigo_Mount::on_attach(indigo_client* c) { attach_common(c); }

void Indigo_Mount::on_define_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    Indigo_Bus_Lock lock;
    // The base sees each definition first; when it returns false, nothing is filed and the message
    // is not passed on.
    if (!define_common(c, d, p, true))
        return;
    const std::string bus = p->device;
    if (named(p, N::mount_equatorial_coordinates)) {
        coordinates_properties[bus] = p;
        // The record is filed before it is reported, so a read made in response to the event finds
        // it in the cache.
        report_position(p);
    } else if (named(p, N::mount_park)) {
        park_properties[bus] = p;
        report_park(p);
    } else if (named(p, N::mount_slew_rate)) {
        slew_rate_properties[bus] = p;
        // The event carries no names: the panel has to fetch them with get_slew_rates. Track modes
        // and park options work the same way.
        queue_event(make_event(Ev::mount_slew_rates));
    } else if (named(p, N::mount_track_rate)) {
        track_rate_properties[bus] = p;
        queue_event(make_event(Ev::mount_track_modes));
    } else if (named(p, N::mount_tracking)) {
        tracking_properties[bus] = p;
        report_tracking(p);
    } else if (named(p, N::mount_park_set)) {
        park_option_properties[bus] = p;
        queue_event(make_event(Ev::mount_park_options));
    } else if (named(p, N::mount_abort_motion)) {
        abort_properties[bus] = p;
    } else if (named(p, N::mount_motion_dec)) {
        motion_dec_properties[bus] = p;
    } else if (named(p, N::mount_motion_ra)) {
        motion_ra_properties[bus] = p;
    } else if (named(p, N::geographic_coordinates)) {
        // Filed without an event. report_site runs on updates only, as its text says that the
        // coordinates have been set.
        site_properties[bus] = p;
    } else if (named(p, N::mount_lst_time)) {
        lst_properties[bus] = p;
    } else if (named(p, N::mount_side_of_pier)) {
        pier_side_properties[bus] = p;
        report_pier_side(p);
    } else if (named(p, N::utc_time)) {
        utc_properties[bus] = p;
        // Reads the atomic copy of the setting, since the configuration itself may be changing on
        // the GUI thread. The clock is set at each definition of UTC_TIME while the setting is on.
        if (auto_clock.load())
            set_clock_from_computer();
    } else if (named(p, N::mount_epoch)) {
        // The first item is taken whatever its name; an empty vector keeps the epoch known so far.
        // of_date() uses the new value from the next position on.
        if (p->count > 0)
            mount_epoch = p->items[0].number.value;
    }
    on_message(m);
}

void Indigo_Mount::on_update_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    Indigo_Bus_Lock lock;
    if (!update_common(c, d, p))
        return;
    if (named(p, N::mount_equatorial_coordinates)) {
        report_position(p);
    } else if (named(p, N::mount_park)) {
        report_park(p);
    } else if (named(p, N::mount_slew_rate)) {
        Orv_QZ_Event* e = make_event(Ev::mount_slew_rate);
        // An update moves only the selection, so the index is enough here; the names were
        // announced by the definition.
        Orvantel_Device::event_number(*e) = first_on_index(p);
        queue_event(e);
    } else if (named(p, N::mount_track_rate)) {
        Orv_QZ_Event* e = make_event(Ev::mount_track_mode);
        Orvantel_Device::event_number(*e) = first_on_index(p);
        queue_event(e);
    } else if (named(p, N::mount_tracking)) {
        report_tracking(p);
    } else if (named(p, N::mount_park_set)) {
        // Unlike slew rates and track modes, no index is sent: the panel reads names and selection
        // again with get_park_options.
        queue_event(make_event(Ev::mount_park_options));
    } else if (named(p, N::mount_side_of_pier)) {
        report_pier_side(p);
    } else if (named(p, N::geographic_coordinates)) {
        report_site(p);
    } else if (named(p, N::mount_abort_motion)) {
        // Whoever sent it (this program, a hand controller, another client): the running slew
        // ends before its target.
        if (p->state != INDIGO_ALERT_STATE)
            motion.stop_reported();
    }
    on_message(m);
}

void Indigo_Mount::on_delete_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    delete_common(c, d, p, m);
}

void Indigo_Mount::on_send_message(indigo_client* c, indigo_device* d, const char* m) { message_common(c, d, m); }
void Indigo_Mount::on_detach(indigo_client* c) { detach_common(c); }

} // namespace Orvantel_INDIGO
