// The INDIGO mount's commands: the slew with its horizon and Sun checks, nudges and their
// stop, rates, park position, parking, tracking, site, clock and the slew offset.
#include "devices/indigo/indigo_mount.h"

#include "app/wx_text.h"

#include "app/advanced_config.h"
#include "astro/observer_site.h"
#include "devices/slew_checks.h"

#include <cmath>
#include <cstring>

namespace Orvantel_INDIGO {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {
const std::string slew_rate_prefix = "E2 ( Unable to set the slew rate ) - ";
const std::string park_option_prefix = "E4 ( Unable to change the park position ) - ";
const std::string park_prefix = "E5 ( Attempting to park/unpark the mount ) - ";
const std::string track_mode_prefix = "E7 ( Unable to set the tracking rate ) - ";
const std::string tracking_prefix = "E8 ( Unable to change the mount's tracking state ) - ";
const std::string slew_prefix = "E10 ( Unable to slew the mount ) - ";
const std::string move_prefix = "E12 ( Unable to move the mount ) - ";
const std::string get_time_prefix = "E13 ( Unable to get date / time from mount ) - ";
const std::string set_time_prefix = "E14 ( Unable to set date / time to mount ) - ";
const std::string set_site_prefix = "E16 ( Unable to set coordinates ) - ";
const std::string stop_nudge_prefix = "E20a ( Unable to stop mount nudge ) - ";
const std::string stop_slew_prefix = "E20b ( Unable to stop mount nudge ) - ";

// The motion switch and its item of a nudge direction; false for no direction.
bool motion_of(int direction, const char*& property, const char*& item)
{
    switch (direction) {
    case Indigo_Mount::nudge_north: property = N::mount_motion_dec; item = N::north; return true;
    case Indigo_Mount::nudge_south: property = N::mount_motion_dec; item = N::south; return true;
    case Indigo_Mount::nudge_east: property = N::mount_motion_ra; item = N::east; return true;
    case Indigo_Mount::nudge_west: property = N::mount_motion_ra; item = N::west; return true;
    default: return false;
    }
}
} // namespace

// ---- slew -----------------------------------------------------------------------------------

void Indigo_Mount::slew_to(double ra, double dec, const std::string& object, bool override_sun)
{
    // The horizon and Sun checks are meaningless without the observer's site.
    if (!site || !site->set)
        log_and_throw(Orvantel_Device::no_site_text);
    const double latitude = site->latitude;
    const double longitude = site->longitude;
    const double jd = julian_day_now();
    if (offset_on.load()) {
        // The side of the meridian is that of the date: a target is given in J2000.
        const bool west = Orvantel_Device::west_of_meridian(maths, jd, ra, dec, latitude, longitude);
        Orvantel_Device::apply_slew_offset(west, offset_side.load(), ra_offset.load(), dec_offset.load(), ra, dec);
    }
    if (!Orvantel_Device::slew_target_in_range(ra, dec))
        log_and_throw(Orvantel_Device::out_of_range_text);
    log("Attempting to slew the mount", Log_Level::info);

    // The horizon, the rising and the Sun are those of the date (a third of a degree from J2000
    // in 2026); the refusal names the target as given.
    double ra_of_date = ra, dec_of_date = dec;
    maths.j2000_to_date_at(jd, ra_of_date, dec_of_date);
    if (!maths.is_above_horizon_at(jd, ra_of_date, dec_of_date, latitude, longitude)) {
        const std::string rise = maths
                                     .rise_transit_set_text_at(jd, clock_datetime(true), latitude, longitude,
                                                               ra_of_date, dec_of_date, zone_offset(), dst_offset())
                                     .rise_text;
        log_and_throw(Orvantel_Device::below_horizon_text(maths, object, ra, dec, rise));
    }
    std::string warning;
    if (maths.sun_slew_warning_at(jd, ra_of_date, dec_of_date, latitude, longitude, warning) && !override_sun)
        throw Orvantel_Device::Sun_Exception(warning);

    Indigo_Bus_Lock lock;
    if (!connected_record(coordinates_properties))
        log_and_throw(slew_prefix + "Item output is null");
    if (of_date())
        maths.j2000_to_jnow(ra, dec);
    // The fastest rate for the way there.
    if (indigo_property* rates = connected_record(slew_rate_properties)) {
        std::vector<int> max_items;
        for (int i = 0; i < rates->count; ++i)
            if (!std::strcmp(rates->items[i].name, N::max_rate))
                max_items.push_back(i);
        for (const int i : max_items)
            set_slew_rate(i);
    }
    motion.slew_sent(ra / 15.0, dec);
    try {
        change_numbers(&client, N::mount_equatorial_coordinates, {N::ra, N::dec}, {ra / 15.0, dec}, slew_prefix);
    } catch (...) {
        motion.command_failed();
        throw;
    }
}

// ---- nudge ----------------------------------------------------------------------------------

void Indigo_Mount::move(int direction)
{
    log("Attempting to move the mount", Log_Level::info);
    Indigo_Bus_Lock lock;
    if (!connected_record(motion_dec_properties) || !connected_record(motion_ra_properties))
        log_and_throw(move_prefix + "Property is null");
    const char* property = nullptr;
    const char* item = nullptr;
    if (!motion_of(direction, property, item))
        return;
    // A nudge in another direction stops the running one first: left on, the mount would go
    // on moving that way with nothing left to stop it.
    const int running = nudge_direction.load();
    const char* running_property = nullptr;
    const char* running_item = nullptr;
    if (running != direction && motion_of(running, running_property, running_item)) {
        change_switches(&client, running_property, {running_item}, {0}, move_prefix);
        nudge_direction.exchange(no_nudge);
    }
    nudge_direction.exchange(direction);
    change_switches(&client, property, {item}, {1}, move_prefix);
}

void Indigo_Mount::abort_motion()
{
    log("Attempting to stop mount move", Log_Level::info);
    motion.stop();
    Indigo_Bus_Lock lock;
    const char* property = nullptr;
    const char* item = nullptr;
    if (!motion_of(nudge_direction.load(), property, item)) {
        if (!connected_record(abort_properties))
            log_and_throw(stop_slew_prefix + "Property is null");
        change_switches(&client, N::mount_abort_motion, {N::abort_motion}, {1}, stop_slew_prefix);
        return;
    }
    log("Attempting to stop mount nudge", Log_Level::info);
    change_switches(&client, property, {item}, {0}, stop_nudge_prefix);
    nudge_direction.exchange(no_nudge);
}

// ---- choices, parking, tracking ---------------------------------------------------------------

void Indigo_Mount::choose(const Record_Cache& cache, const char* property, int index, const std::string& prefix,
                          const std::string& line)
{
    log(line, Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* p = connected_record(cache);
    if (!p)
        log_and_throw(prefix + "Property is null");
    select_switch(&client, p, property, index, prefix);
}

void Indigo_Mount::set_slew_rate(int index)
{
    choose(slew_rate_properties, N::mount_slew_rate, index, slew_rate_prefix, "Attempting change the slew rate");
}

void Indigo_Mount::set_track_mode(int index)
{
    choose(track_rate_properties, N::mount_track_rate, index, track_mode_prefix, "Attempting change the tracking rate");
}

void Indigo_Mount::set_park_option(int index)
{
    choose(park_option_properties, N::mount_park_set, index, park_option_prefix, "Attempting change the park position");
}

void Indigo_Mount::two_switches(const Record_Cache& cache, const char* property, const char* first, const char* second,
                                bool first_on, const std::string& prefix)
{
    Indigo_Bus_Lock lock;
    if (!connected_record(cache))
        log_and_throw(prefix + " property is null");
    change_switches(&client, property, {first, second}, {first_on ? 1 : 0, first_on ? 0 : 1}, prefix);
}

void Indigo_Mount::set_park(bool park)
{
    // Parking moves the mount on this program's command; unparking moves nothing, and what is
    // left of a mark would make the next slew, whoever starts it, look like the program's.
    if (park)
        motion.command_sent();
    else
        motion.command_ended();
    try {
        two_switches(park_properties, N::mount_park, N::parked, N::unparked, park, park_prefix);
    } catch (...) {
        motion.command_failed();
        throw;
    }
}

void Indigo_Mount::set_tracking(bool on)
{
    motion.command_ended();
    two_switches(tracking_properties, N::mount_tracking, N::on, N::off, on, tracking_prefix);
}

// ---- site and clock ---------------------------------------------------------------------------

void Indigo_Mount::set_site(double latitude, double longitude, double elevation)
{
    log("Attempting to set geographic coordinates to the mount", Log_Level::info);
    Indigo_Bus_Lock lock;
    if (!connected_record(site_properties))
        log_and_throw(set_site_prefix + "Property is null");
    change_numbers(&client, N::geographic_coordinates, {N::latitude, N::longitude, N::elevation},
                   {latitude, std::fmod(longitude + 360.0, 360.0), elevation}, set_site_prefix);
}

void Indigo_Mount::get_date_time(std::string& utc, std::string& offset)
{
    Indigo_Bus_Lock lock;
    if (indigo_property* p = connected_record(utc_properties)) {
        utc = text_item(p, N::time, get_time_prefix);
        offset = text_item(p, N::offset, get_time_prefix);
        return;
    }
    if (indigo_property* p = connected_record(lst_properties)) {
        const double sidereal = number_item(p, select_value, N::time, get_time_prefix);
        utc = time_text(maths.sidereal_to_utc_time_on(clock_datetime(false), sidereal, site_longitude()));
        offset = std::to_string(zone_offset() + dst_offset());
        return;
    }
    log_and_throw(get_time_prefix + "Property is null");
}

std::string Indigo_Mount::set_date_time(const Orvantel_ADV::Sky_DateTime& utc)
{
    Indigo_Bus_Lock lock;
    if (connected_record(utc_properties)) {
        const std::string text = time_text(utc);
        const std::string offset = general_number(utc.utc_offset);
        change_texts(&client, N::utc_time, {N::time, N::offset}, {text, offset}, set_time_prefix);
        Orv_QZ_Event* e = make_event(Ev::mount_clock);
        e->SetString(Orvantel::to_wx(text));
        Orvantel_Device::event_offset_text(*e) = Orvantel::to_wx(offset);
        queue_event(e);
        return text;
    }
    if (connected_record(lst_properties)) {
        const double sidereal = maths.local_sidereal_time(utc, site_longitude());
        change_numbers(&client, N::mount_lst_time, {N::time}, {sidereal}, set_time_prefix);
        return time_text(clock_datetime(true));
    }
    log_and_throw(set_time_prefix + "Property is null");
}

// ---- slew offset ------------------------------------------------------------------------------

void Indigo_Mount::set_offset_enabled(bool on) { offset_on.exchange(on); }

void Indigo_Mount::set_slew_offset(double ra, double dec, int side)
{
    ra_offset.exchange(ra);
    dec_offset.exchange(dec);
    offset_side.exchange(side);
}

} // namespace Orvantel_INDIGO
