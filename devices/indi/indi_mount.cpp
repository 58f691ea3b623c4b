/*
 * Turns the caller's mount commands into INDI properties and the mount's reports into queued panel
 * events. A command looks up a cached property, changes its elements and sends it; most throw when
 * the mount has not defined what they need. On the listener thread, a telescope's property goes to
 * the helper's registry, then into `known`, then to on_number, on_switch or on_text. Choosing or
 * connecting a mount replays its `known` entries through the same handlers as if just defined. The
 * mutex `filing` covers `known`, the handlers and the replay, while `motion` is told of commands
 * before they are sent and then judges position reports.
 */
#include "devices/indi/indi_mount.h"

#include "app/advanced_config.h"
#include "app/log.h"
#include "app/wx_text.h"
#include "astro/observer_site.h"
#include "devices/device_events.h"
#include "devices/guider_control.h"
#include "devices/indi/indi_helper.h"
#include "devices/indi/indi_names.h"
#include "devices/slew_checks.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace Orvantel_INDI {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;
using Orvantel_Device::event_number;

namespace {
const std::string tag = "[INDI-MOUNT] ";

// Default stream formatting keeps six significant digits and drops trailing zeros: 2.0 gives "2",
// 5.5 gives "5.5" and 123.456789 gives "123.457". The clock offset sent to the mount has this form
// too, not only log lines.
std::string stream_form(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// "RA=-5 h DEC=95" as the server sent it.
std::string position_text(double ra_hours, double dec)
{
    return "RA=" + number_text(ra_hours) + " h DEC=" + number_text(dec);
}
} // namespace

// The panel, site and configuration are borrowed and not deleted here. Each may be null: post()
// then discards events, slew_to refuses to slew, and zone_hours gives 0.
Indi_Mount::Indi_Mount(wxEvtHandler* p, const Orvantel_ADV::Observer_Site* s, const Orvantel::Advanced_Config* c)
    : helper(std::make_unique<indi_helper>(this, p, Orvantel_Device::device_mount, tag)), panel(p), site(s), config(c)
{
    log("Instantiated Server", Log_Level::info);
}

Indi_Mount::~Indi_Mount()
{
    // The listener thread must be gone before the helper it reports through.
    if (BaseClient::isServerConnected())
        BaseClient::disconnectServer(0);
    helper.reset();
    log("Deallocated Server memory", Log_Level::info);
}

void Indi_Mount::log(const std::string& text, Log_Level level) const { log_line(tag + text, level); }

// Must not return. Callers test a looked-up property or element, call this, and go on to use the
// pointer without an else. The log line carries the tag; the exception text does not.
void Indi_Mount::log_and_throw(const std::string& text) const
{
    log_line(tag + text, Log_Level::error);
    throw std::runtime_error(text);
}

Orv_QZ_Event* Indi_Mount::new_mount_event(Orvantel::Ids::Qz_Event_Id id) const
{
    return Orvantel_Device::new_device_event(id, Orvantel_Device::device_mount);
}

// Takes over the event. QueueEvent passes ownership to the panel's queue, and without a panel the
// event is deleted here, so a caller must fill in every field first and not touch the event
// afterwards.
void Indi_Mount::post(Orv_QZ_Event* e) const
{
    if (panel)
        panel->QueueEvent(e);
    else
        delete e;
}

// Answered from the helper's registry, not the library's record. The callbacks therefore call
// record_property before they ask, so that a DRIVER_INFO just received already counts.
bool Indi_Mount::is_telescope(const std::string& device) const
{
    return (helper->driver_interface(device) & N::interface_telescope) != 0;
}

// Forgets what was held of the current mount, so that nothing of it is used for the next one.
// Callers hold `filing`, since the handlers fill the same cache. Setting skip_time_report makes
// on_text pass over the next TIME_UTC update instead of reporting it to the panel.
void Indi_Mount::clear_property_handles()
{
    cache.clear();
    skip_time_report = true;
    motion.reset();
    position_refused = false;
}

// The clock's offset is the one in use now (worked out by the date and time settings), not
// the manual settings themselves: in automatic mode the manual offset is 0.
double Indi_Mount::zone_hours() const
{
    // A zone offset of 1 with 1 hour of daylight saving gives 2. Without a configuration the
    // mount's clock is given an offset of 0.
    return config ? config->utc_offset_in_use + config->dst_hours_in_use : 0.0;
}

// The listener thread sets the clock when the mount defines TIME_UTC, while the GUI thread may
// be changing the configuration: it reads what the last connect step took, on the GUI thread.
void Indi_Mount::take_clock_settings()
{
    auto_clock.store(config && config->dt.utc_auto_set_mount);
    auto_clock_zone.store(zone_hours());
}

double Indi_Mount::julian_day_now() { return maths.julian_day_now(); }

void Indi_Mount::send(const Number_Vector& v) { helper->send(v); }
void Indi_Mount::send(const Switch_Vector& v) { helper->send(v); }
void Indi_Mount::send(const Text_Vector& v) { helper->send(v); }

// ---- Devices --------------------------------------------------------------------------------------

void Indi_Mount::connect_server(const std::string& host, int port)
{
    // Taken before the connection exists: once it does, TIME_UTC may arrive on the listener thread
    // at any moment, and on_text then reads these two values.
    take_clock_settings();
    helper->connect_server(host, port);
}

void Indi_Mount::disconnect_server()
{
    helper->disconnect_server(names);
    // libindi 1.9.9 does not report a disconnect the client asked for: report it as the
    // library would, with exit code 0 (a later report of the same end is ignored).
    if (helper->is_server_connected())
        serverDisconnected(0);
}

void Indi_Mount::watch_device(const std::string& name)
{
    if (helper->is_watching(name, names))
        return;
    take_clock_settings();
    bool set_clock = false;
    {
        // Clearing, changing the current name and replaying must be one step for the listener
        // thread. A property arriving in between could otherwise be stored and then wiped, or be
        // judged against the old name.
        std::lock_guard hold(filing);
        clear_property_handles();
        // A mount the server connected before this client chose it defines nothing anew: what
        // it reported is taken as it is. Reconnecting it to hear it again would stop its
        // tracking and end whatever it was doing.
        helper->watch_device(name, names, false);
        set_clock = adopt_known_mount(name);
    }
    // Done after `filing` is released, because sending the clock goes out to the server and may
    // wait for the property, and the listener thread needs the mutex for whatever arrives
    // meanwhile.
    if (set_clock)
        set_clock_now();
}

void Indi_Mount::connect_device(const std::string& name)
{
    take_clock_settings();
    // Sent without `filing`: the listener thread may be waiting for it meanwhile.
    helper->connect_device(name, names);
    // If the mount is not reported as connected yet, nothing is replayed here: its properties then
    // arrive through newProperty and are handled as they come.
    bool set_clock = false;
    {
        std::lock_guard hold(filing);
        // Connected on the server meanwhile, it defines nothing anew either.
        if (helper->is_device_connected(name))
            set_clock = adopt_known_mount(name);
    }
    if (set_clock)
        set_clock_now();
}

// Keeps the latest form of each property for every telescope on the server, current or not, so
// that a mount chosen later can be taken over. The caller holds `filing`. As DRIVER_INFO is left
// out, a replay does not announce the device a second time.
template <typename Vector> void Indi_Mount::remember(const Vector& v)
{
    // The connection's own properties are the helper's, and are never taken over.
    for (const char* own : {N::driver_info, N::connection, N::connection_mode, N::connection_type, N::device_baud_rate,
                            N::device_address, N::device_port})
        if (v.name == own)
            return;
    // The first property of a device creates its record; a later one of the same name replaces the
    // earlier, so a replay hands on the newest values and not those of the definition.
    Known_Mount& mount = known[v.device];
    if constexpr (std::is_same_v<Vector, Number_Vector>)
        mount.numbers[v.name] = v;
    else if constexpr (std::is_same_v<Vector, Switch_Vector>)
        mount.switches[v.name] = v;
    else
        mount.texts[v.name] = v;
}

// Replays the remembered properties as definitions, which fills the cache and queues the panel's
// initial events. The caller holds `filing` and has already made `name` current, or the handlers
// would ignore it. Returns true when the clock still has to be set, which the caller does after
// releasing the mutex; a mount nothing is known of gives false.
bool Indi_Mount::adopt_known_mount(const std::string& name)
{
    const auto found = known.find(name);
    if (found == known.end())
        return false;
    const Known_Mount mount = found->second;
    log("Taking over the properties " + name + " reported before it was chosen", Log_Level::info);
    const bool connected = helper->is_device_connected(name);
    // While this is set, on_text only notes in clock_due that the clock is wanted, so nothing is
    // sent in the middle of the replay.
    adopting = true;
    clock_due = false;
    for (const auto& [property, v] : mount.numbers)
        on_number(v, true);
    for (const auto& [property, v] : mount.switches)
        on_switch(v, true, connected);
    for (const auto& [property, v] : mount.texts)
        on_text(v, true);
    adopting = false;
    return clock_due;
}

void Indi_Mount::set_clock_now()
{
    // A failure is logged, never thrown out of a callback.
    try {
        // Runs on the listener thread when TIME_UTC is defined and on the caller's thread after a
        // replay. gmtime_r fills this call's own structure, so the two do not share a result.
        const std::time_t now = std::time(nullptr);
        std::tm ut{};
        gmtime_r(&now, &ut);
        // tm counts years from 1900 and months from 0: 126 and 2 become 2026 and 3. The zone is
        // the one stored by take_clock_settings, because the configuration itself must not be read
        // on the listener thread.
        send_date_time({ut.tm_year + 1900, ut.tm_mon + 1, ut.tm_mday, ut.tm_hour, ut.tm_min, ut.tm_sec},
                       auto_clock_zone.load());
    } catch (const std::exception&) {
    }
}

void Indi_Mount::disconnect_device(const std::string& name)
{
    helper->disconnect_device(name, names);
}

void Indi_Mount::get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p)
{
    helper->get_connection_parameters(names.selected(), p);
}

void Indi_Mount::set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p)
{
    helper->set_connection_parameters(names.selected(), p);
}

void Indi_Mount::set_device_name(const std::string& name) { names.set_selected(name); }
bool Indi_Mount::is_server_connected() { return helper->is_server_connected(); }
bool Indi_Mount::is_device_connected(const std::string& name) { return helper->is_device_connected(name); }
std::string Indi_Mount::device_name() { return names.current(); }

// ---- site, clock, tracking, parking ----------------------------------------------------------------

void Indi_Mount::set_guider(Guider_Control* g)
{
    // report_coordinates holds the same mutex while it restarts the guider, so replacing or
    // removing the guider waits until a running restart has finished.
    std::lock_guard use(guider_use);
    guider = g;
}
int Indi_Mount::pier_side() { return pier_state.load(); }

// The three outputs are written only once all elements are found, so a failure leaves the caller's
// values as they were. A longitude of 270 from the mount becomes 450, then 90 after the modulo,
// and is returned as -90; exactly 180 is returned as -180.
void Indi_Mount::get_site(double& latitude, double& longitude, double& elevation)
{
    log("Attempting to get mount coordinates", Log_Level::info);
    const std::string prefix = "E8 ( Unable to get coordinates ) - ";
    const auto v = cache.number(N::geographic_coord);
    if (!v)
        log_and_throw(prefix + "INumberVectorProperty is null");
    const Number_Element* lat = v->find(N::lat);
    const Number_Element* lon = v->find(N::long_);
    const Number_Element* elev = v->find(N::elev);
    if (!lat || !lon || !elev)
        log_and_throw(prefix + "IUFindNumber output is null");
    latitude = lat->value;
    // The server's 0 to 360 east becomes -180 up to below 180.
    longitude = std::fmod(lon->value + 180.0, 360.0) - 180.0;
    elevation = elev->value;
}

void Indi_Mount::set_site(double latitude, double longitude, double elevation)
{
    log("Attempting to set geographic coordinates to the mount", Log_Level::info);
    const std::string prefix = "E13 ( Unable to set coordinates ) - ";
    auto v = cache.number(N::geographic_coord);
    if (!v)
        log_and_throw(prefix + "INumberVectorProperty is null");
    Number_Element* lat = v->find(N::lat);
    Number_Element* lon = v->find(N::long_);
    Number_Element* elev = v->find(N::elev);
    if (!lat || !lon || !elev)
        log_and_throw(prefix + "IUFindNumber output is null");
    // The reverse of get_site, as the server counts 0 to 360 east: -90 becomes 270, and 10 becomes
    // 370 and then 10 again. The added 360 keeps the modulo from giving a negative result for
    // longitudes down to -360.
    lon->value = std::fmod(longitude + 360.0, 360.0);
    lat->value = latitude;
    elev->value = elevation;
    send(*v);
}

void Indi_Mount::wait_for_text_property(const char* name)
{
    // Bounded: 51 polls 100 ms apart, each logged with what is awaited. Without a server
    // connection nothing can arrive, so the GUI thread is not held for the whole wait.
    for (int n = 2; n <= 52; ++n) {
        // Looked at before the connection, so a property that is already held is accepted at once.
        // In the worst case the loop blocks its caller for a little over 5 seconds.
        if (cache.has_text(name))
            return;
        if (!helper->is_server_connected())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log_line_value(tag + "Waiting for ITextVectorProperty to become available: " + name + " - ", n,
                       Log_Level::info);
    }
    log_and_throw(std::string("timeout waiting for ITextVectorProperty: ") + name);
}

// May block while the property is awaited, and throws if it does not come. Both texts are handed
// back as the mount sent them, neither parsed nor converted.
void Indi_Mount::get_date_time(std::string& utc, std::string& offset)
{
    const std::string prefix = "E8a ( Unable to get date / time from mount ) - ";
    wait_for_text_property(N::time_utc);
    const auto v = cache.text(N::time_utc);
    if (!v)
        log_and_throw(prefix + "ITextVectorProperty is null");
    const Text_Element* u = v->find(N::utc);
    const Text_Element* o = v->find(N::offset);
    if (!u || !o)
        log_and_throw(prefix + "IUFindSwitch output is null");
    utc = u->text;
    offset = o->text;
}

std::string Indi_Mount::set_date_time(const Orvantel_ADV::Sky_DateTime& d)
{
    // Uses the zone in use at this moment, unlike set_clock_now, which works from the stored one.
    // The date itself is not converted and must already be UTC.
    return send_date_time(d, zone_hours());
}

// Sends the UTC time and the offset as two elements of one property and returns the time text it
// sent. The zone is a parameter because callers on different threads must take it from different
// places.
std::string Indi_Mount::send_date_time(const Orvantel_ADV::Sky_DateTime& d, double zone)
{
    const std::string prefix = "E8b ( Unable to set date / time to the mount ) - ";
    const std::string text = maths.format_two_digits(d.year) + "-" + maths.format_two_digits(d.month) + "-" +
                             maths.format_two_digits(d.day) + "T" + maths.format_two_digits(d.hour) + ":" +
                             maths.format_two_digits(d.minute) + ":" + maths.format_two_digits(d.second);
    const std::string offset = stream_form(zone);
    log("Setting mount time to: " + text + " ( UTC )", Log_Level::info);
    log("Attempting to set date / time", Log_Level::info);
    // On the listener thread this must not really wait, since that thread is the one that would
    // deliver the property. on_text therefore stores TIME_UTC before it sets the clock, and the
    // first check succeeds.
    wait_for_text_property(N::time_utc);
    auto v = cache.text(N::time_utc);
    if (!v)
        log_and_throw(prefix + "ITextVectorProperty is null");
    Text_Element* u = v->find(N::utc);
    Text_Element* o = v->find(N::offset);
    if (!u || !o)
        log_and_throw(prefix + "IUFindSwitch output is null");
    u->text = text;
    o->text = offset;
    send(*v);
    return text;
}

// Appends the labels, not the element names, to what the list already holds, so the caller passes
// an empty list. The position in the list is the index that set_switch_index expects. When the
// property is absent, `current` is 0 before the exception leaves.
void Indi_Mount::list_switches(const char* property, const std::string& prefix, std::vector<std::string>& list,
                               int& current)
{
    const auto v = cache.switches(property);
    if (!v) {
        current = 0;
        log_and_throw(prefix + "ISwitchVectorProperty is null");
    }
    for (const auto& e : v->elements)
        list.push_back(e.label);
    current = v->on_index();
}

void Indi_Mount::get_track_modes(std::vector<std::string>& modes, int& current)
{
    log("Attempting to get tracking mode", Log_Level::info);
    list_switches(N::telescope_track_mode, "E4 ( Unable to get tracking mode ) - ", modes, current);
}

void Indi_Mount::get_slew_rates(std::vector<std::string>& rates, int& current)
{
    log("Attempting to get slew rates", Log_Level::info);
    list_switches(N::telescope_slew_rate, "E5 ( Unable to get slew rates ) - ", rates, current);
}

void Indi_Mount::get_park_options(std::vector<std::string>& options, int& current)
{
    log("Attempting to get park options", Log_Level::info);
    const std::string prefix = "E6 ( Unable to get park options ) - ";
    auto v = cache.switches(N::telescope_park_option);
    // Mounts offer their park choices under one of two properties; the second is read only when
    // the first is not there. set_park_option prefers them in the same order, so an index from
    // this list points into the same property.
    if (!v)
        v = cache.switches(N::parking_position);
    if (!v)
        log_and_throw(prefix + "ISwitchVectorProperty is null");
    for (const auto& e : v->elements)
        options.push_back(e.label);
    if (const auto park = cache.switches(N::telescope_park))
        current = park->on_index();
}

// Shared by the settings where one switch of a list is on. `range` is the text for an index that
// does not fit, and `prefix` starts every error text of the calling operation.
void Indi_Mount::set_switch_index(const char* property, int index, const std::string& prefix, const std::string& range)
{
    auto v = cache.switches(property);
    if (!v)
        log_and_throw(prefix + "ISwitchVectorProperty is null");
    // The negative test comes first, as the cast would turn -1 into a huge number. With three
    // elements, index 2 is accepted and 3 is refused; an empty property refuses every index.
    if (index < 0 || size_t(index) >= v->elements.size())
        log_and_throw(prefix + range);
    // Everything goes off before the chosen switch goes on, so what is sent has exactly one switch
    // on.
    v->reset();
    v->elements[size_t(index)].on = true;
    send(*v);
}

void Indi_Mount::set_track_mode(int index)
{
    log("Attempting change the tracking mode", Log_Level::info);
    set_switch_index(N::telescope_track_mode, index, "E10 ( Unable to set the tracking mode ) - ",
                     "Unable to set tracking mode, value out of range");
}

void Indi_Mount::set_slew_rate(int index)
{
    log("Attempting change the slew rate", Log_Level::info);
    set_switch_index(N::telescope_slew_rate, index, "E11 ( Unable to set the slew rate ) - ",
                     "Unable to set tracking rate, value out of range");
}

void Indi_Mount::set_park_option(int index)
{
    const std::string prefix = "E12b ( Unable to change the park state ) - ";
    if (index == -1)
        log_and_throw(prefix + "Park option out of range");
    // Must pick the property the same way get_park_options does. With neither defined,
    // set_switch_index finds nothing under the second name and throws.
    const char* name = cache.has_switch(N::telescope_park_option) ? N::telescope_park_option : N::parking_position;
    set_switch_index(name, index, prefix, "Park option out of range");
}

void Indi_Mount::set_tracking(bool on)
{
    log("Attempting change the tracking state", Log_Level::info);
    const std::string prefix = "E9 ( Unable to change the mount's tracking state ) - ";
    auto v = cache.switches(N::telescope_track_state);
    if (!v)
        log_and_throw(prefix + "ISwitchVectorProperty is null");
    v->reset();
    Switch_Element* track_on = v->find(N::track_on);
    Switch_Element* track_off = v->find(N::track_off);
    if (!track_on || !track_off)
        log_and_throw(prefix + "IUFindSwitch output is null");
    (on ? track_on : track_off)->on = true;
    // Changing the tracking state is not a slew of this program. As with unparking, a leftover
    // mark would let a later motion started elsewhere pass for the program's own.
    motion.command_ended();
    send(*v);
}

void Indi_Mount::set_park(bool park)
{
    log("Attempting change the park state", Log_Level::info);
    auto v = cache.switches(N::telescope_park);
    if (!v)
        log_and_throw("E12 ( Unable to park the mount ) - ISwitchVectorProperty is null");
    v->reset();
    // The property has one switch for each action, so parking and unparking both turn a switch on;
    // neither is done by turning the other's switch off.
    Switch_Element* e = v->find(park ? N::park : N::unpark);
    if (!e)
        log_and_throw(park ? "E12 ( Unable to park the mount ) - IUFindSwitch output is null"
                           : "E12a ( Unable to unpark the mount ) - IUFindSwitch output is null");
    e->on = true;
    // Parking moves the mount on this program's command; unparking moves nothing, and what is
    // left of a mark would make the next slew, whoever starts it, look like the program's.
    if (park)
        motion.command_sent();
    else
        motion.command_ended();
    // The mark was set before sending, because the mount's answer can reach the listener thread
    // before send returns. If the sending fails no motion will follow, so the mark is withdrawn
    // and the caller still gets the exception.
    try {
        send(*v);
    } catch (...) {
        motion.command_failed();
        throw;
    }
}

// ---- slewing and motion -------------------------------------------------------------------------------

void Indi_Mount::set_offset_enabled(bool on) { use_offset.exchange(on); }
bool Indi_Mount::offset_enabled() { return use_offset.load(); }

// Only stores the values; nothing moves. slew_to applies them to its target, and only while the
// offset is enabled.
void Indi_Mount::set_slew_offset(double ra, double dec, int pier)
{
    ra_offset.exchange(ra);
    dec_offset.exchange(dec);
    offset_pier_state.exchange(pier);
}

// Takes J2000 coordinates, both in degrees. The checks run from the cheapest refusal to the
// guider, and nothing is sent until they have passed. A normal return does not mean that the mount
// is moving: with an active guider the call may end after asking it to stop.
void Indi_Mount::slew_to(double ra_in, double dec_in, const std::string& object, bool override_sun)
{
    // The horizon and Sun checks are meaningless without the observer's site.
    if (!site || !site->set)
        log_and_throw(Orvantel_Device::no_site_text);
    const double latitude = site->latitude;
    const double longitude = site->longitude;
    // One moment serves the meridian, horizon and Sun checks, so they cannot disagree because time
    // passed between them.
    const double jd = julian_day_now();
    double ra = ra_in;
    double dec = dec_in;
    if (use_offset.load()) {
        // The side of the meridian is that of the date: a target is given in J2000.
        const bool west = Orvantel_Device::west_of_meridian(maths, jd, ra, dec, latitude, longitude);
        Orvantel_Device::apply_slew_offset(west, offset_pier_state.load(), ra_offset.load(), dec_offset.load(), ra, dec);
    }
    // Checked after the offset is added, so a valid target that the offset pushes out of range is
    // refused as well.
    if (!Orvantel_Device::slew_target_in_range(ra, dec))
        log_and_throw(Orvantel_Device::out_of_range_text);
    log("Attempting to slew the mount", Log_Level::info);

    // The horizon, the rising and the Sun are those of the date (a third of a degree from J2000
    // in 2026); the refusal names the target as given.
    double ra_of_date = ra, dec_of_date = dec;
    // Works on copies: `ra` and `dec` stay in J2000 for the refusal text and for the command
    // further down, which is converted only if the mount wants it.
    maths.j2000_to_date_at(jd, ra_of_date, dec_of_date);
    if (!maths.is_above_horizon_at(jd, ra_of_date, dec_of_date, latitude, longitude)) {
        const double zone = config ? config->utc_offset_in_use : 0.0;
        const double dst = config ? config->dst_hours_in_use : 0.0;
        const std::string rises =
            maths.rise_transit_set_text(latitude, longitude, ra_of_date, dec_of_date, zone, dst).rise_text;
        log_and_throw(Orvantel_Device::below_horizon_text(maths, object, ra, dec, rises));
    }
    std::string warning;
    // The warning has an exception type of its own, so a caller can tell it from the other
    // refusals, ask the user and call again with override_sun set. The override lifts this check
    // alone; the horizon check still applies.
    if (maths.sun_slew_warning_at(jd, ra_of_date, dec_of_date, latitude, longitude, warning) && !override_sun)
        throw Orvantel_Device::Sun_Exception(warning);
    log("--->>> Attempting to slew mount", Log_Level::info);

    // A guider whose connection failed or ended holds nothing: the slew goes ahead.
    Guider_Control* g = guider.load();
    // A guider already stopped for a slew no longer blocks, so a repeated call with the same
    // target gets past this point and reaches the mount.
    if (g && g->is_connected() && g->auto_slew_enabled() && !g->is_stopped_for_slew()) {
        log("--->>> Blocked by Guider", Log_Level::info);
        // The guider is given the target as the caller gave it. With the offset already added, a
        // slew repeated from these values would have it added twice.
        g->request_stop_for_slew(ra_in, dec_in);
        return;
    }
    log("--->>> Slewing mount", Log_Level::info);
    const std::string prefix = "E1 ( Unable to slew the mount ) - ";
    // Set by on_number from the coordinate property the mount defined, this selects both the
    // property to send and whether the target is converted from J2000 first.
    const bool of_date = jnow.load();
    auto v = cache.number(of_date ? N::equatorial_eod_coord : N::equatorial_coord);
    if (!v)
        log_and_throw(prefix + "INumberVectorProperty is null");
    if (of_date)
        maths.j2000_to_jnow(ra, dec);
    log("Telescope slewing to: RA=" + stream_form(ra) + " DEC=" + stream_form(dec) + (of_date ? " (JNOW)" : " (J2000)"),
        Log_Level::info);
    Number_Element* r = v->find(N::ra);
    Number_Element* d = v->find(N::dec);
    if (!r || !d)
        log_and_throw(prefix + "IUFindNumber output is null");
    // INDI carries right ascension in hours while this code works in degrees: 90 degrees are sent
    // as 6.
    r->value = ra / 15.0;
    d->value = dec;
    // Given the target as the mount will see it, in hours and in its own epoch, because
    // report_coordinates passes the reported position in the same form. It comes before the send,
    // so that a report arriving at once already finds the slew known.
    motion.slew_sent(r->value, d->value);
    try {
        send(*v);
    } catch (...) {
        motion.command_failed();
        throw;
    }
}

// Stops whatever is running and then starts moving in one of eight directions. A direction outside
// 0 to 7 starts nothing, so such a call only stops the mount.
void Indi_Mount::move(int direction)
{
    log("Attempting to move the mount", Log_Level::info);
    const std::string prefix = "E2 ( Unable to move the mount ) - ";
    auto ns = cache.switches(N::telescope_motion_ns);
    auto we = cache.switches(N::telescope_motion_we);
    if (!ns || !we)
        log_and_throw(prefix + "ISwitchVectorProperty is null");
    log("Moving mount", Log_Level::info);
    Switch_Element* north = ns->find(N::motion_north);
    Switch_Element* south = ns->find(N::motion_south);
    Switch_Element* east = we->find(N::motion_east);
    Switch_Element* west = we->find(N::motion_west);
    if (!north || !south || !east || !west)
        log_and_throw(prefix + "IUFindSwitch output is null");
    // Comes after the lookups, so a mount without the four direction switches is refused before
    // anything is stopped. If the stop throws, no new movement is started.
    abort_motion();
    // north, south, east, west for each direction 0 to 7.
    static const bool table[8][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                     {1, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}, {0, 1, 0, 1}};
    if (direction >= 0 && direction < 8) {
        // Each switch is set from the table, on or off, so nothing of an earlier direction
        // survives. Direction 5 reads {1, 0, 0, 1}: north and west on, south and east off. Both
        // properties are sent even when one has no switch on.
        north->on = table[direction][0];
        south->on = table[direction][1];
        east->on = table[direction][2];
        west->on = table[direction][3];
        motion.command_sent();
        send(*ns);
        send(*we);
        moving = true;
    }
    log("Moving telescope", Log_Level::info);
}

// Stops in one of two ways: with `moving` set it sends the mount's abort switch, otherwise it
// switches the four directions off. move() calls it too, before it starts a new direction.
void Indi_Mount::abort_motion()
{
    log("Attempting to stop mount move", Log_Level::info);
    // Told first, so the position reports that follow the stop are already judged as those of a
    // stopped motion, even when the command below cannot be sent.
    motion.stop();
    if (moving.load()) {
        log("Scope is slewing, cancelling slew", Log_Level::info);
        const std::string prefix = "E3a ( Unable to stop the slew ) - ";
        auto v = cache.switches(N::telescope_abort_motion);
        if (!v)
            log_and_throw(prefix + "ISwitchVectorProperty is null");
        Switch_Element* a = v->find(N::abort);
        if (!a)
            log_and_throw(prefix + "IUFindSwitch output is null");
        a->on = true;
        send(*v);
        return;
    }
    auto ns = cache.switches(N::telescope_motion_ns);
    auto we = cache.switches(N::telescope_motion_we);
    if (!ns || !we)
        log_and_throw("E3b | ( Unable to stop the mount moving ) - IUFindSwitch output is null");
    log("Cancelling move request", Log_Level::info);
    Switch_Element* north = ns->find(N::motion_north);
    Switch_Element* south = ns->find(N::motion_south);
    Switch_Element* east = we->find(N::motion_east);
    Switch_Element* west = we->find(N::motion_west);
    // With one of the four missing nothing is sent, and no exception is thrown either.
    if (north && south && east && west) {
        north->on = south->on = east->on = west->on = false;
        send(*ns);
        send(*we);
    }
    moving = false;
}

// Gives the last cached position in J2000 without asking the mount. `unit` 1 returns right
// ascension in degrees, any other value in hours; declination is in degrees either way. A mount
// working in J2000 that reports 6 h gives 90 with unit 1 and 6 otherwise.
void Indi_Mount::get_ra_dec(double& ra, double& dec, int unit)
{
    log("Getting RA and DEC values", Log_Level::info);
    const std::string prefix = "E7 ( Unable to get RA and DEC values ) - ";
    const bool of_date = jnow.load();
    const auto v = cache.number(of_date ? N::equatorial_eod_coord : N::equatorial_coord);
    if (!v) {
        ra = dec = 0;
        log_and_throw(prefix + "INumberVectorProperty is null");
    }
    const Number_Element* r = v->find(N::ra);
    const Number_Element* d = v->find(N::dec);
    if (!r || !d)
        log_and_throw(prefix + "IUFindNumber output is null");
    // Checked on the raw values, before the conversion from the mount's epoch, so the error text
    // shows what the mount itself reported.
    if (!Orvantel_Device::mount_position_in_range(r->value, d->value))
        log_and_throw(prefix + "the mount's position is out of range: " + position_text(r->value, d->value));
    double a = r->value * 15.0;
    double b = d->value;
    if (of_date)
        maths.jnow_to_j2000(a, b);
    ra = unit == 1 ? a : a / 15.0;
    dec = b;
}

// Handles each coordinate report of the current mount: tells the panel the position, lets `motion`
// judge whether a slew has ended, and restarts the guider where it was waiting for that. Runs on
// the listener thread with `filing` held.
void Indi_Mount::report_coordinates(const Number_Vector& v)
{
    const Number_Element* r = v.find(N::ra);
    const Number_Element* d = v.find(N::dec);
    if (!r || !d) {
        post(Orvantel_Device::new_device_event(Ev::mount_position_error, Orvantel_Device::device_mount,
                                               "RA and DEC READ error - IUFindNumber is null"));
        log("Unable to get RA and DEC values - IUFindNumber is null", Log_Level::info);
        return;
    }
    const bool in_range = Orvantel_Device::mount_position_in_range(r->value, d->value);
    // A position that is no place in the sky is reported as unknown, and told once until the
    // mount reports a real one again (it may repeat it several times a second).
    if (in_range) {
        position_refused = false;
    } else if (!position_refused.exchange(true)) {
        const std::string text = "RA and DEC READ error - out of range: " + position_text(r->value, d->value);
        post(Orvantel_Device::new_device_event(Ev::mount_position_error, Orvantel_Device::device_mount, text));
        log(text, Log_Level::error);
    }
    // NAN marks the unknown position. The position event still goes out with it, so the panel goes
    // on hearing about the motion state while the coordinates are unusable.
    double ra = in_range ? r->value * 15.0 : NAN;
    double dec = in_range ? d->value : NAN;
    if (in_range && jnow.load())
        maths.jnow_to_j2000(ra, dec);
    const bool busy = v.state == IPS_BUSY;
    // `motion` gets the mount's own hours and degrees, not the converted `ra` and `dec`, because
    // slew_sent stored the target in that form.
    const Orvantel_Device::Motion_Watch::Report motion_now =
        motion.position(busy, v.state == IPS_ALERT, in_range ? r->value : NAN, in_range ? d->value : NAN);
    if (!moving.load())
        moving = busy;
    Orv_QZ_Event* e = Orvantel_Device::new_device_event(Ev::mount_position, Orvantel_Device::device_mount, v.device);
    // The event carries J2000 right ascension in degrees, whatever epoch and unit the mount uses.
    Orvantel_Device::event_value_1(*e) = ra;
    Orvantel_Device::event_value_2(*e) = dec;
    e->flag = busy;
    Orvantel_Device::event_own_motion(*e) = motion_now.own ? 1 : 0;
    Orvantel_Device::event_motion_stopped(*e) = motion_now.stopped ? 1 : 0;
    post(e);
    // Only the end of a slew the guider stopped for restarts guiding: the idle reports that
    // come several times a second in between restart nothing.
    std::lock_guard use(guider_use);
    // Held until the restart has returned, so set_guider cannot take the guider away in the middle
    // of it.
    Guider_Control* g = guider.load();
    if (motion_now.ended && g && g->is_connected() && g->auto_slew_enabled() && g->is_stopped_for_slew()) {
        log("--->>> Slew complete, processing guider restart", Log_Level::info);
        g->restart_after_slew();
    }
}

void Indi_Mount::report_tracking_state(const Switch_Vector& v)
{
    log("Sending tracking event", Log_Level::info);
    const Switch_Element* on = v.find(N::track_on);
    if (!on) {
        post(Orvantel_Device::new_device_event(Ev::mount_tracking_error, Orvantel_Device::device_mount,
                                               "Track State READ error - IUFindSwitch is null"));
        log("Unable to get the tracking state - IUFindSwitch is null", Log_Level::info);
        return;
    }
    // The state comes from the "on" switch alone; the "off" switch is not consulted when reading.
    Orv_QZ_Event* e = new_mount_event(Ev::mount_tracking);
    e->flag = on->on;
    post(e);
}

// The pier side and the sky side are opposite: with the mount's tube east of the pier the
// telescope looks west of the meridian. East is kept as 1 and sent with a false flag, west as 0
// with a true flag; pier_side() returns the kept number.
void Indi_Mount::report_pier_side(const Switch_Vector& v)
{
    const Switch_Element* east = v.find(N::pier_east);
    const Switch_Element* west = v.find(N::pier_west);
    if (!east || !west) {
        post(Orvantel_Device::new_device_event(Ev::mount_pier_error, Orvantel_Device::device_mount,
                                               "Pier side READ error - IUFindSwitch is null"));
        log("Unable to get pier side info - IUFindSwitch is null", Log_Level::info);
        return;
    }
    Orv_QZ_Event* e = new_mount_event(Ev::mount_pier_side);
    if (east->on) {
        pier_state.exchange(1);
        e->SetString("Telescope: West of Meridian");
        e->flag = false;
        log("Scope is WEST of meridian", Log_Level::info);
    } else if (west->on) {
        pier_state.exchange(0);
        e->SetString("Telescope: East of Meridian");
        e->flag = true;
        log("Scope is EAST of meridian", Log_Level::info);
    }
    post(e);
}

// ---- callbacks ----------------------------------------------------------------------------------------

void Indi_Mount::removeDevice(INDI::BaseDevice device)
{
    // The name and the interface bits are taken before empty_library_copy, which removes the
    // properties they could be read from. The registry and the library's copy are both asked, so
    // it is enough that one of them still knows the device as a telescope.
    const char* n = device.getDeviceName();
    const std::string name = n ? n : "";
    const uint16_t bits = uint16_t(helper->driver_interface(name) | device.getDriverInterface());
    indi_helper::empty_library_copy(device);
    // For a device that is no mount only the registry entry goes; the panel is told nothing.
    if (!(bits & N::interface_telescope)) {
        helper->forget_device(name);
        return;
    }
    helper->on_device_removed(name);
    std::lock_guard hold(filing);
    known.erase(name);
    if (names.is_current(name))
        clear_property_handles();
}

void Indi_Mount::newProperty(INDI::Property property)
{
    // The registry takes every device's property, mount or not, and must come first: the telescope
    // test and the connection state used below are read from it.
    helper->record_property(property);
    // A restarted driver does not bring its DRIVER_INFO as a new definition, so on_text would not
    // announce it. The announcement is made here instead.
    if (helper->record_device_again(property, N::interface_telescope))
        helper->on_device_added(property.getDeviceName());
    const char* dev = property.getDeviceName();
    if (!dev || !is_telescope(dev))
        return;
    // Taken only after the helper has done its part, and held through both remembering and
    // handling, so that a mount being chosen on the other thread sees a property either in the
    // replay or through its handler.
    std::lock_guard hold(filing);
    switch (property.getType()) {
    case INDI_NUMBER: {
        const Number_Vector v = copy_number(property);
        remember(v);
        on_number(v, true);
        break;
    }
    case INDI_SWITCH: {
        const Switch_Vector v = copy_switch(property);
        remember(v);
        on_switch(v, true, helper->is_device_connected(dev));
        break;
    }
    case INDI_TEXT: {
        const Text_Vector v = copy_text(property);
        remember(v);
        on_text(v, true);
        break;
    }
    default: break;
    }
}

void Indi_Mount::updateProperty(INDI::Property property)
{
    // The same path as newProperty, except that the handlers are told this is a change and not a
    // definition. The helper must see it first here as well, as a restarted driver's properties
    // may arrive as changes.
    helper->record_property(property);
    if (helper->record_device_again(property, N::interface_telescope))
        helper->on_device_added(property.getDeviceName());
    const char* dev = property.getDeviceName();
    if (!dev || !is_telescope(dev))
        return;
    std::lock_guard hold(filing);
    switch (property.getType()) {
    case INDI_NUMBER: {
        const Number_Vector v = copy_number(property);
        remember(v);
        on_number(v, false);
        break;
    }
    case INDI_SWITCH: {
        const Switch_Vector v = copy_switch(property);
        remember(v);
        on_switch(v, false, helper->is_device_connected(dev));
        break;
    }
    case INDI_TEXT: {
        const Text_Vector v = copy_text(property);
        remember(v);
        on_text(v, false);
        break;
    }
    default: break;
    }
}

// Drops the property from what is remembered, so that a later replay does not bring back one the
// mount has withdrawn. The cache of the current mount is left alone.
void Indi_Mount::removeProperty(INDI::Property property)
{
    const char* dev = property.getDeviceName();
    const char* name = property.getName();
    if (!dev || !name)
        return;
    std::lock_guard hold(filing);
    const auto found = known.find(dev);
    if (found == known.end())
        return;
    // The type is not looked at: the name is erased from all three maps, and where it is absent
    // that does nothing.
    found->second.numbers.erase(name);
    found->second.switches.erase(name);
    found->second.texts.erase(name);
}

void Indi_Mount::on_number(const Number_Vector& v, bool defined)
{
    if (!names.is_current(v.device))
        return;
    if (v.name == N::equatorial_coord || v.name == N::equatorial_eod_coord) {
        const bool of_date = v.name == N::equatorial_eod_coord;
        if (defined) {
            // The property's name is how the mount tells its epoch. This must be set before
            // report_coordinates, which reads it to decide whether to convert the position.
            jnow = of_date;
            cache.store(v);
            report_coordinates(v);
            if (of_date) {
                log("Mount works in JNOW", Log_Level::info);
                log("sending initial RA and DEC values", Log_Level::info);
            } else {
                log("sending initial RA and DEC values", Log_Level::info);
                log("Mount works in J2000", Log_Level::info);
            }
            return;
        }
        // A change replaces an entry but does not create one: after clear_property_handles the
        // coordinates are unusable to commands until they are defined or replayed again. The
        // report goes to the panel in either case.
        if (cache.has_number(v.name))
            cache.store(v);
        report_coordinates(v);
    } else if (v.name == N::geographic_coord) {
        // Stored on a definition and on a change, but only a change is announced, so choosing a
        // mount does not claim that its site has just been set.
        cache.store(v);
        if (defined)
            return;
        const Number_Element* lat = v.find(N::lat);
        const Number_Element* lon = v.find(N::long_);
        const Number_Element* elev = v.find(N::elev);
        if (!lat || !lon || !elev)
            return;
        const std::string where = "Latitude: " + stream_form(lat->value) + " Longitude: " + stream_form(lon->value) +
                                  " Elevation: " + stream_form(elev->value) + " metres";
        log("Geographic coordinates have been set to: " + where, Log_Level::info);
        post(Orvantel_Device::new_device_event(Ev::mount_site, Orvantel_Device::device_mount,
                                               "Geographic coordinates set to: " + where));
    }
}

// Changes of the connection settings are handled first, for any mount; all the rest concerns the
// current one. Definitions fill the cache and queue the initial lists and states, while changes
// queue the single new value. device_connected matters only for a change of the CONNECTION switch.
void Indi_Mount::on_switch(const Switch_Vector& v, bool defined, bool device_connected)
{
    if (!defined) {
        if (v.name == N::device_baud_rate) {
            helper->on_connection_mode_switch(v, "Baud Rate");
            return;
        }
        if (v.name == N::connection_mode) {
            helper->on_connection_mode_switch(v, "Connection Mode");
            post(new_mount_event(Ev::connection_mode));
            return;
        }
        if (v.name == N::connection_type) {
            helper->on_connection_mode_switch(v, "Protocol");
            return;
        }
        if (v.name == N::connection) {
            // The helper reports this for whichever mount it concerns; only the loss of the
            // current one clears the cache.
            helper->on_connection_switch(v);
            // Another mount on the same server going off leaves ours alone.
            if (!device_connected && names.is_current(v.device))
                clear_property_handles();
            return;
        }
    }
    if (!names.is_current(v.device))
        return;
    const std::string& n = v.name;
    if (defined) {
        // These are cached for move, abort_motion and other commands, and the panel is told
        // nothing of them.
        if (n == N::telescope_motion_ns || n == N::telescope_motion_we || n == N::telescope_abort_motion ||
            n == N::on_coord_set) {
            cache.store(v);
        } else if (n == N::telescope_track_state) {
            cache.store(v);
            report_tracking_state(v);
        } else if (n == N::telescope_track_mode) {
            cache.store(v);
            post(new_mount_event(Ev::mount_track_modes));
        } else if (n == N::telescope_pier_side) {
            // Not cached: the side is kept in pier_state, and no command here sends this property.
            report_pier_side(v);
        } else if (n == N::telescope_park) {
            cache.store(v);
            Orv_QZ_Event* e = Orvantel_Device::new_device_event(Ev::mount_park, Orvantel_Device::device_mount, v.device);
            // The first element stands for parked, so 1 means parked and 0 not; a property without
            // elements counts as not parked.
            event_number(*e) = !v.elements.empty() && v.elements[0].on ? 1 : 0;
            post(e);
            log("sending initial park state", Log_Level::info);
        } else if (n == N::telescope_slew_rate) {
            cache.store(v);
            post(new_mount_event(Ev::mount_slew_rates));
            log("sending initial slew rates", Log_Level::info);
        } else if (n == N::telescope_park_option || n == N::parking_position) {
            cache.store(v);
            post(new_mount_event(Ev::mount_park_options));
            log("sending initial park options", Log_Level::info);
        }
        return;
    }
    // Commands start from the cached vector, so it follows each change. One not defined since the
    // last clearing is not added.
    if (cache.has_switch(n))
        cache.store(v);
    if (n == N::telescope_abort_motion) {
        // Whoever sent it (this program, a hand controller's driver, another client): the
        // running motion ends before its target.
        // Drivers answer in either order: the stop's report (Idle or Ok) before or after the
        // coordinates' end; only a stop that failed (Alert) leaves the motion running.
        if (v.state != IPS_ALERT)
            motion.stop_reported();
    } else if (n == N::telescope_park) {
        // A park the mount refused moves nothing.
        if (v.state == IPS_ALERT)
            motion.command_failed();
        Orv_QZ_Event* e = Orvantel_Device::new_device_event(Ev::mount_park, Orvantel_Device::device_mount, v.device);
        event_number(*e) = !v.elements.empty() && v.elements[0].on ? 1 : 0;
        // Tells the panel that the mount is still on its way, as a driver may switch the park
        // element on when the movement begins.
        e->flag = v.state == IPS_BUSY;
        post(e);
    } else if (n == N::telescope_pier_side) {
        report_pier_side(v);
    } else if (n == N::telescope_track_mode) {
        Orv_QZ_Event* e = new_mount_event(Ev::mount_track_mode);
        event_number(*e) = v.on_index();
        post(e);
    } else if (n == N::telescope_track_state) {
        report_tracking_state(v);
    } else if (n == N::telescope_slew_rate) {
        Orv_QZ_Event* e = new_mount_event(Ev::mount_slew_rate);
        event_number(*e) = v.on_index();
        post(e);
    } else if (n == N::telescope_park_option) {
        post(new_mount_event(Ev::mount_park_option));
    }
}

// Announces mounts, keeps the clock property and passes on the changes of address, port and time.
// Device announcements and connection settings come before the test for the current mount, since
// they also concern mounts the user has not chosen.
void Indi_Mount::on_text(const Text_Vector& v, bool defined)
{
    if (defined) {
        if (v.name == N::driver_info) {
            helper->on_device_added(v.device);
            return;
        }
        if (v.name != N::time_utc || !names.is_current(v.device))
            return;
        // Must come before set_clock_now, which looks for the property in the cache and would
        // otherwise wait on the very thread that delivers it.
        cache.store(v);
        if (auto_clock.load()) {
            // In a replay the sending is left to watch_device or connect_device, which do it once
            // `filing` is free. On a live definition the clock is set right here.
            if (adopting)
                clock_due = true;
            else
                set_clock_now();
        }
        return;
    }
    if (v.name == N::device_address) {
        helper->on_connection_address_text(v, "Address");
        return;
    }
    if (v.name == N::device_port) {
        helper->on_connection_address_text(v, "Device Port");
        return;
    }
    if (v.name != N::time_utc || !names.is_current(v.device))
        return;
    if (cache.has_text(v.name))
        cache.store(v);
    // By element name: a driver may order them differently, or define only one.
    const Text_Element* u = v.find(N::utc);
    const Text_Element* o = v.find(N::offset);
    // The exchange comes first in the condition, so the first change after a clearing uses up the
    // skip even if an element is missing. Later changes are reported when both elements are there.
    if (!skip_time_report.exchange(false) && u && o) {
        Orv_QZ_Event* e = Orvantel_Device::new_device_event(Ev::mount_clock, Orvantel_Device::device_mount, u->text);
        Orvantel_Device::event_offset_text(*e) = Orvantel::to_wx(o->text.c_str());
        post(e);
    }
}

// Messages are passed on from any device on this connection, not just the current mount, and none
// of the client's own state is touched.
void Indi_Mount::newMessage(INDI::BaseDevice device, int message_id)
{
    const std::string text = device.messageQueue(size_t(message_id));
    post(Orvantel_Device::new_device_event(Ev::device_message, Orvantel_Device::device_mount, text));
}

void Indi_Mount::serverConnected() { helper->on_server_connected(); }

void Indi_Mount::serverDisconnected(int exit_code)
{
    // What the server held is forgotten before the notice goes, as the other clients do.
    {
        // Also reached from disconnect_server on the caller's thread, so the mutex is needed
        // against the listener. The block ends before the helper reports, so the notice goes out
        // with `filing` free.
        std::lock_guard hold(filing);
        known.clear();
        clear_property_handles();
    }
    helper->on_server_disconnected(exit_code);
}

} // namespace Orvantel_INDI
