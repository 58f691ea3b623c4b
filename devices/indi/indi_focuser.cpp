/*
 * Drives a focuser on an INDI server for the program. The callbacks hand copies of each report to
 * keep_known, which files it per device in `every_focuser`, and to on_number, on_switch and
 * on_text, which fill `cache` for the current focuser and post events to the panel. The operations
 * copy a vector out of `cache`, change it and send it, and throw std::runtime_error if it is
 * missing. watch_device or connect_device must choose a focuser first; adopt_known_focuser then
 * replays what it reported earlier. The mutex `filing` keeps that choice and the filing of reports
 * apart.
 */
#include "devices/indi/indi_focuser.h"

#include "app/log.h"
#include "devices/device_events.h"
#include "devices/indi/indi_helper.h"
#include "devices/indi/indi_names.h"

#include <stdexcept>

namespace Orvantel_INDI {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {
const std::string tag = "[INDI-FOCUSER] ";

// The first element's value (or maximum) as an int; a NaN, an infinity or a value out of range
// is refused with a log line.
std::optional<int32_t> first_whole(const Number_Vector& v, bool maximum = false)
{
    // An empty vector gives 0 and not an empty result, so callers that must tell "no element" from
    // "zero" test elements.empty() beforehand, as position() does.
    if (v.elements.empty())
        return 0;
    const double x = maximum ? v.elements[0].max : v.elements[0].value;
    const auto whole = whole_number(x);
    if (!whole)
        log_line(tag + "Refused the " + (maximum ? "maximum " : "value ") + number_text(x) + " of " + v.name +
                     ": not a whole number",
                 Log_Level::error);
    return whole;
}
// A refused or missing maximum becomes 0. Used as a position limit, that leaves 0 as the only
// target set_position accepts.
int32_t first_max(const Number_Vector& v) { return first_whole(v, true).value_or(0); }
// Reads the first element only and takes an empty vector as off.
bool first_on(const Switch_Vector& v) { return !v.elements.empty() && v.elements[0].on; }

// The properties a focuser client works with.
const char* const focuser_properties[] = {
    N::abs_focus_position, N::focus_max, N::focus_backlash_steps, N::focus_backlash_toggle, N::focus_sync,
    N::focus_temperature, N::focus_abort_motion, N::focus_reverse_motion,
};
// Decides what is remembered for a focuser that is not chosen yet. keep_known, adopt_known_focuser
// and forget_known all work from the same list, so a property left out of it is never replayed
// when the focuser is taken over.
bool focuser_property(const std::string& name)
{
    for (const char* p : focuser_properties)
        if (name == p)
            return true;
    return false;
}
// Joins device and property, as in "Focuser A/FOCUS_MAX", so that the focusers of one server do
// not overwrite each other in `every_focuser`. `cache` uses the plain property name.
std::string known_key(const std::string& device, const std::string& name) { return device + "/" + name; }
} // namespace

// p is passed on rather than the member `panel`, so the helper does not depend on the order in
// which the members are initialised.
Indi_Focuser::Indi_Focuser(wxEvtHandler* p)
    : helper(std::make_unique<indi_helper>(this, p, Orvantel_Device::device_focuser, tag)), panel(p)
{
    log("Instantiated INDI server for focuser devices", Log_Level::info);
}

Indi_Focuser::~Indi_Focuser()
{
    // The listener thread must be gone before the helper it reports through.
    if (BaseClient::isServerConnected())
        BaseClient::disconnectServer(0);
    helper.reset();
    log("Deallocated INDI server memory for focuser devices", Log_Level::info);
}

void Indi_Focuser::log(const std::string& text, Log_Level level) const { log_line(tag + text, level); }

// Ends every failed operation: the log gets the tagged text, the caller an exception with the text
// alone. Code after a check that calls it relies on it not returning.
void Indi_Focuser::fail(const std::string& text, Log_Level level) const
{
    log_line(tag + text, level);
    throw std::runtime_error(text);
}

// Fills in the one event form used for all focuser reports: a number, a flag, and for positions
// also the maximum and whether it is the initial report. QueueEvent takes over the event and may
// be called from the listener thread.
void Indi_Focuser::queue(Orvantel::Ids::Qz_Event_Id id, int number, bool flag, int maximum, int initial)
{
    if (!panel)
        return;
    Orv_QZ_Event* e = Orvantel_Device::new_device_event(id, Orvantel_Device::device_focuser);
    Orvantel_Device::event_number(*e) = number;
    Orvantel_Device::event_maximum(*e) = maximum;
    Orvantel_Device::event_initial(*e) = initial;
    e->flag = flag;
    panel->QueueEvent(e);
}

bool Indi_Focuser::is_focuser(const std::string& device) const
{
    return (helper->driver_interface(device) & N::interface_focuser) != 0;
}

void Indi_Focuser::clear_cache() { cache.clear(); }

void Indi_Focuser::send(const Number_Vector& v) { helper->send(v); }
void Indi_Focuser::send(const Switch_Vector& v) { helper->send(v); }

// What we asked for becomes the cached value at once (the next operation builds on it); the
// server's answer then replaces it.
void Indi_Focuser::send_and_keep(const Number_Vector& v)
{
    // Storing comes before sending, so that the server's answer, filed on the listener thread,
    // cannot be overwritten by the request it answers.
    cache.store(v);
    send(v);
}

void Indi_Focuser::send_and_keep(const Switch_Vector& v)
{
    cache.store(v);
    send(v);
}

// max_position_limit is not reset when the cache is cleared, so it counts only while FOCUS_MAX is
// in `cache`. That keeps the limit of a focuser chosen earlier from applying to one that has no
// such property.
int32_t Indi_Focuser::position_limit() const
{
    if (cache.has_number(N::focus_max))
        return max_position_limit.load();
    // Without FOCUS_MAX the position's own range is the limit.
    const auto abs = cache.number(N::abs_focus_position);
    return abs ? first_max(*abs) : 0;
}

// ---- Devices --------------------------------------------------------------------------------------

void Indi_Focuser::connect_server(const std::string& host, int port) { helper->connect_server(host, port); }

void Indi_Focuser::disconnect_server()
{
    helper->disconnect_server(names);
    // libindi 1.9.9 does not report a disconnect the client asked for: report it as the
    // library would, with exit code 0 (a later report of the same end is ignored).
    if (helper->is_server_connected())
        serverDisconnected(0);
}

void Indi_Focuser::watch_device(const std::string& name)
{
    // Watching the same focuser again returns before the cache is cleared; otherwise its values
    // would be lost, as the server does not define them a second time.
    if (helper->is_watching(name, names))
        return;
    // A focuser connected before it was chosen (by this program or another) is taken with
    // what it reported: asking it to connect again would disconnect it for its other clients.
    std::lock_guard hold(filing);
    clear_cache();
    helper->watch_device(name, names, false);
    // Must follow watch_device, which makes the name current: the handlers used for the replay
    // ignore reports of any other device.
    adopt_known_focuser(name);
}

// Connecting the focuser that is already current keeps its cached values; only a change to another
// one clears them. The lock spans the change of name and the replay, so a report falls wholly
// before or wholly after it.
void Indi_Focuser::connect_device(const std::string& name)
{
    std::lock_guard hold(filing);
    if (!names.is_current(name))
        clear_cache();
    helper->connect_device(name, names);
    adopt_known_focuser(name);
}

// Replays the stored reports as if they were being defined now, so the cache is filled and the
// panel receives the same initial events as for a new focuser. The caller holds `filing`.
void Indi_Focuser::adopt_known_focuser(const std::string& name)
{
    for (const char* p : focuser_properties) {
        const std::string key = known_key(name, p);
        if (auto n = every_focuser.number(key)) {
            // The stored name includes the device, while on_number and on_switch compare with
            // plain property names; without this line each replayed report would be ignored.
            n->name = p;
            on_number(*n, true);
        } else if (auto sw = every_focuser.switches(key)) {
            sw->name = p;
            // The last argument has no effect here, because the connection state is looked at only
            // for updates.
            on_switch(*sw, true, true);
        }
    }
}

// Called with `filing` held, for each focuser whether chosen or not, and for updates as well as
// definitions, so the replay starts from the latest report. A property that is not in the list, or
// is neither a number nor a switch, is skipped.
void Indi_Focuser::keep_known(const INDI::Property& property)
{
    const char* n = property.getName();
    if (!n || !focuser_property(n))
        return;
    switch (property.getType()) {
    case INDI_NUMBER: {
        Number_Vector v = copy_number(property);
        v.name = known_key(v.device, v.name);
        every_focuser.store(v);
        break;
    }
    case INDI_SWITCH: {
        Switch_Vector v = copy_switch(property);
        v.name = known_key(v.device, v.name);
        every_focuser.store(v);
        break;
    }
    default: break;
    }
}

void Indi_Focuser::disconnect_device(const std::string& name)
{
    helper->disconnect_device(name, names);
}

void Indi_Focuser::get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p)
{
    helper->get_connection_parameters(names.selected(), p);
}

void Indi_Focuser::set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p)
{
    helper->set_connection_parameters(names.selected(), p);
}

void Indi_Focuser::set_device_name(const std::string& name) { names.set_selected(name); }
bool Indi_Focuser::is_server_connected() { return helper->is_server_connected(); }
bool Indi_Focuser::is_device_connected(const std::string& name) { return helper->is_device_connected(name); }
std::string Indi_Focuser::device_name() { return names.current(); }

// ---- Device_Focuser ---------------------------------------------------------------------------------

void Indi_Focuser::abort_motion()
{
    log("attempting to stop focus movement", Log_Level::info);
    // A copy is switched on and sent; the cached vector is not touched, so the cache does not show
    // an abort that the focuser has not reported.
    auto v = cache.switches(N::focus_abort_motion);
    if (!v || v->elements.empty())
        fail("E4 ( Unable to stop focus movement ) ISwitchVectorProperty is null", Log_Level::error);
    v->elements[0].on = true;
    send(*v);
}

void Indi_Focuser::move_to_zero() { set_position(0); }

// Accepts 0 up to and including the limit: with a limit of 5000, 5000 is sent, while 5001 and -1
// throw.
void Indi_Focuser::set_position(int32_t target)
{
    log("attempting to set focuser position", Log_Level::info);
    auto v = cache.number(N::abs_focus_position);
    if (!v || v->elements.empty())
        fail("E8 ( Unable to set focuser position ) - INumberVectorProperty is null", Log_Level::error);
    // A position below 0 does not exist on an absolute focuser.
    if (target < 0 || target > position_limit())
        fail("E8 ( Unable to set focuser position ) - The requested focus value is outside of the currently allowed "
             "range", Log_Level::error);
    v->elements[0].value = target;
    // Sent without being kept, unlike the settings: the cached position remains the last one
    // reported, so position() does not return the target while the focuser is still travelling.
    send(*v);
}

void Indi_Focuser::set_backlash_steps(int32_t steps)
{
    log("attempting to set backlash value", Log_Level::info);
    auto v = cache.number(N::focus_backlash_steps);
    if (!v || v->elements.empty())
        fail("E9 ( Unable to set backlash value ) - INumberVectorProperty or ISwitchVectorProperty is null",
             Log_Level::error);
    v->elements[0].value = steps;
    // Kept in the cache because set_backlash(true) reads the steps from there. After setting 40,
    // switching off and on again sends 40 once more.
    send_and_keep(*v);
}

// Shared by the backlash and the reverse switch. The two elements are found by name, so their
// order in the vector does not matter, and both must exist before anything is changed. The callers
// pass the error texts so that each failure keeps its own code.
void Indi_Focuser::set_toggle(const char* property, bool on, const std::string& null_text,
                              const std::string& find_text)
{
    auto v = cache.switches(property);
    if (!v)
        fail(null_text, Log_Level::error);
    Switch_Element* enabled = v->find(N::indi_enabled);
    Switch_Element* disabled = v->find(N::indi_disabled);
    if (!enabled || !disabled)
        fail(find_text, Log_Level::error);
    // Clearing the vector first leaves exactly one element on; setting the wanted one alone would
    // leave the previous choice on beside it.
    v->reset();
    (on ? enabled : disabled)->on = true;
    send_and_keep(*v);
}

void Indi_Focuser::set_backlash(bool on)
{
    log("attempting to set backlash value", Log_Level::info);
    const std::string null_text =
        "E9 ( Unable to set backlash value ) - INumberVectorProperty or ISwitchVectorProperty is null";
    // The steps are looked up ahead of the toggle, so a focuser without them fails before anything
    // is sent. Switching off does not need them, which is why the check applies only when `on` is
    // true.
    const auto steps = cache.number(N::focus_backlash_steps);
    if (on && (!steps || steps->elements.empty()))
        fail(null_text, Log_Level::error);
    set_toggle(N::focus_backlash_toggle, on, null_text, "E9 ( Unable to set backlash value ) - IUFindSwitch output is null");
    // Compensation comes back with the steps last set here or reported by the focuser.
    if (on) {
        const auto backlash = first_whole(*steps);
        if (!backlash)
            fail("E9 ( Unable to set backlash value ) - the focuser's backlash steps are not a number",
                 Log_Level::error);
        set_backlash_steps(*backlash);
    }
}

void Indi_Focuser::set_max_position(int32_t maximum)
{
    log("attempting to set focus maximum value", Log_Level::info);
    auto v = cache.number(N::focus_max);
    if (!v || v->elements.empty())
        fail("E7 ( Unable to set focus maximum value ) - INumberVectorProperty is null", Log_Level::error);
    v->elements[0].value = maximum;
    send_and_keep(*v);
    // Updated at once so that the next set_position is checked against the new limit without
    // waiting for the server. The value is atomic because the listener thread writes it too, in
    // on_number.
    max_position_limit = maximum;
}

void Indi_Focuser::sync_position(int32_t position)
{
    log("attempting to sync focuser", Log_Level::info);
    // The cached vector serves as a form to fill in: on_number stores only its definition, and the
    // position sent here is not kept. The new position shows up when the focuser reports it.
    auto v = cache.number(N::focus_sync);
    if (!v || v->elements.empty())
        fail("E5 ( Unable to sync the focuser position ) INumberVectorProperty is null", Log_Level::error);
    v->elements[0].value = position;
    send(*v);
}

void Indi_Focuser::set_reverse(bool on)
{
    log("attempting to reverse focuser movement", Log_Level::info);
    set_toggle(N::focus_reverse_motion, on, "E6b ( Unable to reverse motion ) ISwitchVectorProperty is null",
               "E6b ( Unable to reverse motion ) IUFindSwitch output is null");
}

// Returns the last reported position from the cache; nothing is asked of the server. A missing
// property and a value that cannot be made an int both throw, so a returned 0 is a real position.
int32_t Indi_Focuser::position()
{
    log("attempting to get focus position", Log_Level::info);
    const auto v = cache.number(N::abs_focus_position);
    if (!v || v->elements.empty())
        fail("E2 ( Unable to get focus position ) INumberVectorProperty is null", Log_Level::info);
    const auto at = first_whole(*v);
    if (!at)
        fail("E2 ( Unable to get focus position ) the position is not a number: " + number_text(v->elements[0].value),
             Log_Level::error);
    return *at;
}

// Returns the upper end of a range in both cases, not a value. If FOCUS_MAX stands at 8000 and may
// be set up to 10000, true gives 10000; false gives the maximum of the position property.
int32_t Indi_Focuser::max_position(bool of_maximum_setting)
{
    log("attempting to get focus max position", Log_Level::info);
    const auto abs = cache.number(N::abs_focus_position);
    if (!abs || abs->elements.empty())
        fail("E1 ( Unable to get focus max value ) INumberVectorProperty is null", Log_Level::info);
    const auto max = cache.number(N::focus_max);
    // Without FOCUS_MAX both limits are the position's own range.
    const Number_Vector& source = !of_maximum_setting || !max || max->elements.empty() ? *abs : *max;
    const auto limit = first_whole(source, true);
    if (!limit)
        fail("E1 ( Unable to get focus max value ) the maximum is not a number: " + number_text(source.elements[0].max),
             Log_Level::error);
    return *limit;
}

// Throws when the focuser has no reverse property, but an existing one without elements counts as
// not reversed.
bool Indi_Focuser::is_reversed()
{
    log("attempting to get focuser direction", Log_Level::info);
    const auto v = cache.switches(N::focus_reverse_motion);
    if (!v)
        fail("E6a ( Unable to get focuser direction ) ISwitchVectorProperty is null", Log_Level::info);
    return first_on(*v);
}

// ---- callbacks ----------------------------------------------------------------------------------------

void Indi_Focuser::forget_known(const std::string& name)
{
    std::lock_guard hold(filing);
    for (const char* p : focuser_properties)
        every_focuser.forget(known_key(name, p));
    if (names.is_current(name))
        clear_cache();
}

void Indi_Focuser::removeDevice(INDI::BaseDevice device)
{
    const char* n = device.getDeviceName();
    const std::string name = n ? n : "";
    // Both sources of the interface bits are read before the next calls empty the library's copy
    // and drop the helper's record; afterwards it could no longer be told whether this was a
    // focuser.
    const uint16_t bits = uint16_t(helper->driver_interface(name) | device.getDriverInterface());
    indi_helper::empty_library_copy(device);
    // A device of ours the library drops in this one's place is gone for this client until
    // the server defines it again (its driver restarted) or the server is connected again.
    const std::string dropped = helper->device_dropped_instead(name);
    // Checked by the name of the dropped device, independently of the one being removed: removing
    // something that is no focuser can still cost this client a focuser.
    if (!dropped.empty() && (helper->driver_interface(dropped) & N::interface_focuser)) {
        forget_known(dropped);
        helper->on_device_dropped(dropped);
    }
    // The early return keeps devices of other kinds away from the focuser's removal report and
    // caches.
    if (!(bits & N::interface_focuser)) {
        helper->forget_device(name);
        return;
    }
    helper->on_device_removed(name);
    forget_known(name);
}

void Indi_Focuser::removeProperty(INDI::Property property)
{
    const char* dev = property.getDeviceName();
    const char* n = property.getName();
    if (!dev || !n)
        return;
    // A focuser disconnected deletes its focusing properties: none of their values holds.
    std::lock_guard hold(filing);
    // Forgotten under both names: the key with the device for a later replay, the plain name for
    // the current focuser. From then on operations that need the property throw instead of working
    // with an old value.
    every_focuser.forget(known_key(dev, n));
    if (names.is_current(dev))
        cache.forget(n);
}

void Indi_Focuser::newProperty(INDI::Property property)
{
    helper->record_property(property);
    if (helper->record_device_again(property, N::interface_focuser))
        helper->on_device_added(property.getDeviceName());
    const char* dev = property.getDeviceName();
    if (!dev || !is_focuser(dev))
        return;
    // Held across both steps, so that watch_device or connect_device cannot slip in between the
    // remembered copy and the current one. on_number, on_switch and on_text rely on this lock and
    // take none of their own.
    std::lock_guard hold(filing);
    keep_known(property);
    switch (property.getType()) {
    case INDI_NUMBER: on_number(copy_number(property), true); break;
    case INDI_SWITCH: on_switch(copy_switch(property), true, helper->is_device_connected(dev)); break;
    case INDI_TEXT: on_text(copy_text(property), true); break;
    default: break;
    }
}

// Same path as newProperty with `defined` false: the handlers then treat the report as a change,
// and on_switch also looks at the connection settings.
void Indi_Focuser::updateProperty(INDI::Property property)
{
    helper->record_property(property);
    if (helper->record_device_again(property, N::interface_focuser))
        helper->on_device_added(property.getDeviceName());
    const char* dev = property.getDeviceName();
    if (!dev || !is_focuser(dev))
        return;
    std::lock_guard hold(filing);
    keep_known(property);
    switch (property.getType()) {
    case INDI_NUMBER: on_number(copy_number(property), false); break;
    case INDI_SWITCH: on_switch(copy_switch(property), false, helper->is_device_connected(dev)); break;
    case INDI_TEXT: on_text(copy_text(property), false); break;
    default: break;
    }
}

// Runs with `filing` held, either from a callback or from the replay in adopt_known_focuser.
// Reports of focusers other than the current one end here; keep_known has them already.
void Indi_Focuser::on_number(const Number_Vector& v, bool defined)
{
    if (!names.is_current(v.device))
        return;
    // A value that is no number is logged and reaches no panel.
    if (v.name == N::focus_max) {
        cache.store(v);
        if (defined)
            if (const auto limit = first_whole(v))
                max_position_limit = *limit;
    } else if (v.name == N::focus_temperature) {
        if (defined)
            log("sending initial temperature", Log_Level::info);
        // Temperatures are only passed on to the panel, as whole numbers; no operation reads them
        // back, so they are not put in `cache`.
        if (const auto t = first_whole(v))
            queue(Ev::focuser_temperature, *t);
    } else if (v.name == N::abs_focus_position) {
        cache.store(v);
        const auto at = first_whole(v), limit = first_whole(v, true);
        if (defined)
            log("sending initial position", Log_Level::info);
        // Both numbers must be usable, as the event carries the two together. A definition at 1200
        // in a range up to 5000 queues 1200, flag off, maximum 5000, initial 1; a Busy update at
        // 1500 queues 1500, flag on, initial 0. A definition is never shown as moving, even if it
        // is Busy.
        if (at && limit)
            queue(Ev::focuser_position, *at, !defined && v.state == IPS_BUSY, *limit, defined ? 1 : 0);
    } else if (v.name == N::focus_backlash_steps) {
        cache.store(v);
        if (defined)
            log("sending initial backlash step information", Log_Level::info);
        // A refused number still replaces the cached vector but queues no event, so the panel goes
        // on showing the last usable steps.
        if (const auto steps = first_whole(v))
            queue(Ev::focuser_backlash_steps, *steps);
        if (!defined)
            log("Backlash steps changed.", Log_Level::info);
    } else if (v.name == N::focus_sync) {
        if (defined)
            cache.store(v);
    }
}

void Indi_Focuser::on_switch(const Switch_Vector& v, bool defined, bool device_connected)
{
    // The connection settings are handled ahead of the test for the current device, because the
    // helper follows them for each focuser on the server. Definitions skip this block, and so does
    // the replay.
    if (!defined) {
        if (v.name == N::device_baud_rate) {
            helper->on_connection_mode_switch(v, "Baud Rate");
            return;
        }
        if (v.name == N::connection_mode) {
            helper->on_connection_mode_switch(v, "Connection Mode");
            queue(Ev::connection_mode);
            return;
        }
        if (v.name == N::connection_type) {
            helper->on_connection_mode_switch(v, "Protocol");
            return;
        }
        if (v.name == N::connection) {
            helper->on_connection_switch(v);
            // Another focuser on the same server going off leaves ours alone.
            if (!device_connected && names.is_current(v.device))
                clear_cache();
            return;
        }
    }
    if (!names.is_current(v.device))
        return;
    if (v.name == N::focus_abort_motion) {
        cache.store(v);
        // The definition only supplies the vector that abort_motion needs. An update is taken as
        // the focuser's answer to an abort and is announced, whatever its elements say.
        if (!defined) {
            queue(Ev::focuser_aborted);
            log("User stopped focuser.", Log_Level::info);
        }
    } else if (v.name == N::focus_backlash_toggle) {
        cache.store(v);
        if (defined)
            log("sending initial backlash toggle information", Log_Level::info);
        // The event goes out for definitions too, so the panel shows the right state from the
        // start; only the log text differs between the two cases.
        queue(Ev::focuser_backlash, 0, first_on(v));
        if (!defined)
            log("Backlash toggle changed.", Log_Level::info);
    } else if (v.name == N::focus_reverse_motion) {
        cache.store(v);
        queue(Ev::focuser_reversed, 0, first_on(v));
    }
}

// No test for the current device: driver information, address and port matter for each focuser the
// helper knows. Nothing is cached, since none of the focuser operations works on a text.
void Indi_Focuser::on_text(const Text_Vector& v, bool defined)
{
    if (defined) {
        if (v.name == N::driver_info)
            helper->on_device_added(v.device);
        return;
    }
    if (v.name == N::device_address)
        helper->on_connection_address_text(v, "Address");
    else if (v.name == N::device_port)
        helper->on_connection_address_text(v, "Device Port");
}

void Indi_Focuser::newMessage(INDI::BaseDevice device, int message_id)
{
    if (!panel)
        return;
    // The text is copied out of the device's queue here, on the listener thread, and travels in
    // the event, so the panel never touches the library's device object.
    const std::string text = device.messageQueue(size_t(message_id));
    panel->QueueEvent(Orvantel_Device::new_device_event(Ev::device_message, Orvantel_Device::device_focuser, text));
}

void Indi_Focuser::serverConnected() { helper->on_server_connected(); }

// Called by the library, or by disconnect_server when the client ended the connection.
// `every_focuser` is emptied as well, because a new connection defines everything afresh, and the
// helper is told last so that its report meets empty caches.
void Indi_Focuser::serverDisconnected(int exit_code)
{
    clear_cache();
    every_focuser.clear();
    helper->on_server_disconnected(exit_code);
}

} // namespace Orvantel_INDI
