/*
 * Turns focuser operations into INDIGO property changes, and the library's property callbacks into
 * events for the panel. on_define_property files each record under its bus name; an operation
 * fetches the connected device's record through required(), which throws when there is none, and
 * then sends a number or switch change. The outcome comes back separately, through
 * on_update_property, which queues the matching event. Both sides share the record caches, the
 * maxima and the simulator set under the bus lock. A property therefore has to be defined before
 * the operation that needs it can succeed.
 */
#include "devices/indigo/indigo_focuser.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>

namespace Orvantel_INDIGO {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {
// These texts start the message of whatever the operation logs and throws, so the E number tells
// which operation failed.
const std::string abort_prefix = "E1 ( Unable to stop focus movement ) ";
const std::string set_position_prefix = "E2 ( Unable to set focuser position ) - ";
const std::string position_prefix = "E3 ( Unable to get focus position ) ";
const std::string max_prefix = "E4 ( Unable to get focus max value ) ";
const std::string set_max_prefix = "E5 ( Unable to set focus maximum value ) - ";
const std::string sync_prefix = "E6 ( Unable to sync the focuser position ) ";
const std::string reverse_prefix = "E7 ( Unable to reverse motion ) ";
const std::string direction_prefix = "E8 ( Unable to get focuser direction ) ";
// E9 and E10 differ only in the number: E9 belongs to switching compensation on or off, E10 to
// setting the step count.
const std::string backlash_prefix = "E9 ( Unable to set backlash value ) - ";
const std::string backlash_steps_prefix = "E10 ( Unable to set backlash value ) - ";

bool named(const indigo_property* p, const char* name) { return !std::strcmp(p->name, name); }

// The library's double toward zero, kept within the 32-bit range.
int32_t truncated(double v)
{
    // The fraction is dropped, not rounded: 3.9 gives 3 and -3.9 gives -3.
    const double t = std::trunc(v);
    // Converting a double outside the int range is undefined, so the bounds are tested before the
    // cast: 3e9 becomes INT_MAX, and the infinities land on the bounds too. NaN fails both
    // comparisons, reaches the last test and becomes 0, so a caller that must tell it from a real
    // 0 has to look at the double itself.
    return t >= double(INT_MAX) ? INT_MAX : t <= double(INT_MIN) ? INT_MIN : std::isnan(t) ? 0 : int32_t(t);
}

int32_t first_value(const indigo_property* p) { return p->count > 0 ? truncated(p->items[0].number.value) : 0; }

std::string text_item_of(indigo_property* p, const char* item)
{
    // The item's value is a union, so its text may be read only in a text vector. A missing item
    // and a vector of another type both give an empty string.
    const indigo_item* i = indigo_get_item(p, item);
    return i && p->type == INDIGO_TEXT_VECTOR ? std::string(i->text.value) : std::string();
}
} // namespace

Indigo_Focuser::Indigo_Focuser(wxEvtHandler* panel)
{
    set_identity(N::focuser_client, panel);
    fill_client_record(client, N::focuser_client.client_name, this);
    for (Record_Cache* cache : {&position_properties, &temperature_properties, &reverse_properties, &abort_properties,
                                &limits_properties, &backlash_properties, &position_set_properties})
        follow_cache(*cache);
    log("Instantiated Server", Log_Level::info);
}

Indigo_Focuser::~Indigo_Focuser()
{
    // Done in the destructor's body, while the caches and maps that the callbacks write to still
    // exist; members are destroyed only after it.
    release_client(&client);
    log("Deallocated Server", Log_Level::info);
}

std::string Indigo_Focuser::log_prefix() const { return ">>> [INDIGO-FOCUSER] "; }

// The records go with the device or the server: none may be read after the library freed it.
void Indigo_Focuser::clear_properties()
{
    Indigo_Bus_Lock lock;
    // Only the seven record caches hold the library's pointers. max_positions, simulators and
    // backlash_steps hold plain copies, which stay valid without the records.
    for (Record_Cache* cache : {&position_properties, &temperature_properties, &reverse_properties, &abort_properties,
                                &limits_properties, &backlash_properties, &position_set_properties})
        cache->clear();
}

void Indigo_Focuser::forget_device(const std::string& bus_name)
{
    Indigo_Bus_Lock lock;
    for (Record_Cache* cache : {&position_properties, &temperature_properties, &reverse_properties, &abort_properties,
                                &limits_properties, &backlash_properties, &position_set_properties})
        cache->erase(bus_name);
}

// ---- Device_Focuser -------------------------------------------------------------------------

indigo_property* Indigo_Focuser::required(const Record_Cache& cache, const std::string& prefix) const
{
    // The result points at the library's record, so the caller has to hold the bus lock before the
    // call and for as long as it uses the pointer.
    indigo_property* p = connected_record(cache);
    if (!p)
        log_and_throw(prefix + "Property is null");
    return p;
}

bool Indigo_Focuser::connected_is_simulator() const
{
    Indigo_Bus_Lock lock;
    return simulators.count(connected_device) != 0;
}

int32_t Indigo_Focuser::connected_max_position() const
{
    Indigo_Bus_Lock lock;
    if (simulators.count(connected_device))
        return default_max_position;
    const auto it = max_positions.find(connected_device);
    return it == max_positions.end() ? default_max_position : it->second;
}

void Indigo_Focuser::abort_motion()
{
    log("attempting to stop focus movement", Log_Level::info);
    Indigo_Bus_Lock lock;
    // Called for its exception only: without an abort record nothing is sent.
    required(abort_properties, abort_prefix);
    change_switches(&client, N::focuser_abort_motion, {N::abort_motion}, {1}, abort_prefix);
}

void Indigo_Focuser::move_to_zero() { set_position(0); }

void Indigo_Focuser::set_position(int32_t target)
{
    log("attempting to set focuser position", Log_Level::info);
    // The maximum itself is allowed: with the default of 10000, a target of 10000 passes and 10001
    // throws. The check comes before the record is looked up, so an excessive target is reported
    // as out of range even with no position record.
    if (target > connected_max_position())
        log_and_throw(set_position_prefix + "Value out of range");
    Indigo_Bus_Lock lock;
    required(position_properties, set_position_prefix);
    change_numbers(&client, N::focuser_position, {N::position}, {double(target)}, set_position_prefix);
}

int32_t Indigo_Focuser::position()
{
    log("attempting to get focus position", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* p = required(position_properties, position_prefix);
    // NaN gets its own exception type, so that a caller can tell an unknown position from a failed
    // read. It has to be caught before the conversion to an integer, which has no way to express
    // it. A missing item skips this test and is left to number_item_int.
    if (const indigo_item* i = indigo_get_item(p, N::position); i && std::isnan(i->number.value))
        throw Orvantel_Device::Unknown_Position(position_prefix + "the focuser's position is unknown");
    return number_item_int(p, select_value, N::position, position_prefix);
}

int32_t Indigo_Focuser::max_position(bool of_maximum_setting)
{
    if (connected_is_simulator())
        return default_max_position;
    log("attempting to get focus max position", Log_Level::info);
    Indigo_Bus_Lock lock;
    // Both choices read the same item of FOCUSER_LIMITS; the flag only selects which of its
    // numbers is returned.
    return number_item_int(required(limits_properties, max_prefix), of_maximum_setting ? select_maximum : select_value,
                           N::max_position, max_prefix);
}

void Indigo_Focuser::set_max_position(int32_t maximum)
{
    if (connected_is_simulator())
        return;
    log("attempting to set focus maximum value", Log_Level::info);
    Indigo_Bus_Lock lock;
    // Holds from now on, also when the focuser does not take it.
    max_positions[connected_device] = maximum;
    // The maximum is stored before this can throw. After set_max_position(5000) fails here,
    // set_position(6000) is still refused.
    required(limits_properties, set_max_prefix);
    change_numbers(&client, N::focuser_limits, {N::max_position}, {double(maximum)}, set_max_prefix);
}

void Indigo_Focuser::sync_position(int32_t value)
{
    log("attempting to sync focuser", Log_Level::info);
    // One lock spans all three changes. set_position takes it again on the same thread, so the bus
    // lock has to be re-entrant.
    Indigo_Bus_Lock lock;
    required(position_set_properties, sync_prefix);
    change_numbers(&client, N::focuser_limits, {N::min_position}, {double(value)}, sync_prefix);
    // SYNC must be on before the position is sent, otherwise the 0 below would be a move to 0.
    // When the update reports SYNC on, on_update_property sends GOTO; an update with SYNC off
    // sends nothing more, so the exchange ends there.
    change_switches(&client, N::focuser_on_position_set, {N::sync}, {1}, sync_prefix);
    // This goes through the ordinary move, so a failure in this last step carries set_position's
    // E2 text, not the sync prefix.
    set_position(0);
}

void Indigo_Focuser::set_reverse(bool on)
{
    log("attempting to reverse focuser movement", Log_Level::info);
    Indigo_Bus_Lock lock;
    required(reverse_properties, reverse_prefix);
    if (on)
        change_switches(&client, N::focuser_reverse_motion, {N::enabled, N::disabled}, {1, 0}, reverse_prefix);
    else
        change_switches(&client, N::focuser_reverse_motion, {N::disabled, N::enabled}, {1, 0}, reverse_prefix);
}

bool Indigo_Focuser::is_reversed()
{
    log("attempting to get focuser direction", Log_Level::info);
    Indigo_Bus_Lock lock;
    // Nothing is asked of the focuser: the answer is the ENABLED switch as the cached record holds
    // it now.
    return indigo_get_switch(required(reverse_properties, direction_prefix), N::enabled);
}

void Indigo_Focuser::set_backlash(bool on)
{
    log("attempting to set backlash value", Log_Level::info);
    Indigo_Bus_Lock lock;
    required(backlash_properties, backlash_prefix);
    // Switching off sends 0 but leaves backlash_steps alone. After set_backlash_steps(120), off
    // sends 0 and a later on sends 120 again.
    const int32_t steps = on ? backlash_steps.load() : 0;
    // Sending 0 here would mean compensation off, the opposite of the request, so nothing is sent
    // and the call returns without an error.
    if (on && steps <= 0) {
        log("No backlash step count is known yet: set the steps to switch compensation on", Log_Level::info);
        return;
    }
    change_numbers(&client, N::focuser_backlash, {N::backlash}, {double(steps)}, backlash_prefix);
}

void Indigo_Focuser::set_backlash_steps(int32_t steps)
{
    log("attempting to set backlash value", Log_Level::info);
    Indigo_Bus_Lock lock;
    required(backlash_properties, backlash_steps_prefix);
    change_numbers(&client, N::focuser_backlash, {N::backlash}, {double(steps)}, backlash_steps_prefix);
    // Stored after the change, so a change that throws leaves the earlier count. 0 is not stored,
    // because it would erase the count that set_backlash(true) restores.
    if (steps > 0)
        backlash_steps = steps;
}

// ---- callbacks ------------------------------------------------------------------------------

void Indigo_Focuser::change_from_callback(const std::function<void()>& change) const
{
    try {
        change();
    } catch (const std::exception&) {
        // Logged in red already; the library's thread goes on.
    }
}

void Indigo_Focuser::queue_first_value(Orvantel::Ids::Qz_Event_Id id, indigo_property* p)
{
    Orv_QZ_Event* e = make_event(id);
    Orvantel_Device::event_number(*e) = first_value(p);
    // first_value turns NaN into 0, so the event is marked to keep an unknown value apart from a
    // real 0. An empty vector gives a plain 0 without the mark.
    if (p->count > 0 && std::isnan(p->items[0].number.value))
        Orvantel_Device::mark_value_unknown(*e);
    queue_event(e);
}

void Indigo_Focuser::queue_backlash(indigo_property* p)
{
    const int32_t steps = first_value(p);
    // A report of 0, such as the answer to switching off, must not overwrite the count kept for
    // switching on again.
    if (steps > 0)
        backlash_steps = steps;
    Orv_QZ_Event* e = make_event(Ev::focuser_backlash);
    // The flag tests the value before truncation, the number after it: 0.5 gives a set flag with 0
    // steps.
    e->flag = p->count > 0 && p->items[0].number.value > 0;
    Orvantel_Device::event_number(*e) = steps;
    queue_event(e);
}

void Indigo_Focuser::on_attach(indigo_client* c) { attach_common(c); }

void Indigo_Focuser::on_define_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    Indigo_Bus_Lock lock;
    if (!define_common(c, d, p, true))
        return;
    const std::string bus = p->device;
    // The driver name is looked at again on each definition, so a bus name that now belongs to
    // another driver loses its simulator mark and gets its own limits back.
    if (named(p, N::info)) {
        // Only this focuser's own driver decides whether it is the simulator's.
        if (text_item_of(p, N::device_driver) == N::ccd_simulator_driver)
            simulators.insert(bus);
        else
            simulators.erase(bus);
    } else if (named(p, N::connection)) {
        // Followed by the base.
    } else if (named(p, N::focuser_position)) {
        // The pointer is kept, not a copy. The branches of on_update_property store no records, so
        // the operations depend on what is filed here.
        position_properties[bus] = p;
        queue_first_value(Ev::focuser_position, p);
    } else if (named(p, N::focuser_temperature)) {
        temperature_properties[bus] = p;
        log("sending initial temperature", Log_Level::info);
        queue_first_value(Ev::focuser_temperature, p);
    } else if (named(p, N::focuser_abort_motion)) {
        abort_properties[bus] = p;
    } else if (named(p, N::focuser_limits)) {
        limits_properties[bus] = p;
        // A new definition replaces a maximum set earlier through set_max_position. Without the
        // item, the stored value or the default stays in force.
        if (const indigo_item* max = indigo_get_item(p, N::max_position))
            max_positions[bus] = truncated(max->number.value);
        // Only the connected focuser's own origin is reset: the changes go to that device.
        if (indigo_get_item(p, N::min_position) && bus == connected_device)
            change_from_callback(
                [&] { change_numbers(c, N::focuser_limits, {N::min_position}, {0.0}, N::min_position); });
    } else if (named(p, N::focuser_reverse_motion)) {
        reverse_properties[bus] = p;
        Orv_QZ_Event* e = make_event(Ev::focuser_reversed);
        e->flag = indigo_get_switch(p, N::enabled);
        queue_event(e);
    } else if (named(p, N::focuser_on_position_set)) {
        position_set_properties[bus] = p;
    } else if (named(p, N::focuser_backlash)) {
        backlash_properties[bus] = p;
        queue_backlash(p);
    } else {
        std::cerr << "_--------------------- >>>> " << p->name << "\n";
    }
    on_message(m);
}

void Indigo_Focuser::on_update_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    Indigo_Bus_Lock lock;
    if (!update_common(c, d, p))
        return;
    if (named(p, N::focuser_position)) {
        // Built here instead of in queue_first_value because the flag has to carry Busy, which
        // tells the panel that the focuser is still moving.
        Orv_QZ_Event* e = make_event(Ev::focuser_position);
        Orvantel_Device::event_number(*e) = first_value(p);
        if (p->count > 0 && std::isnan(p->items[0].number.value))
            Orvantel_Device::mark_value_unknown(*e);
        e->flag = p->state == INDIGO_BUSY_STATE;
        queue_event(e);
    } else if (named(p, N::focuser_temperature)) {
        queue_first_value(Ev::focuser_temperature, p);
    } else if (named(p, N::focuser_abort_motion)) {
        // Queued for an update in any state: the event says that the abort was answered, not that
        // it succeeded.
        queue_event(make_event(Ev::focuser_aborted));
    } else if (named(p, N::focuser_reverse_motion)) {
        Orv_QZ_Event* e = make_event(Ev::focuser_reversed);
        e->flag = indigo_get_switch(p, N::enabled);
        queue_event(e);
    } else if (named(p, N::focuser_backlash)) {
        queue_backlash(p);
    } else if (named(p, N::focuser_on_position_set)) {
        // A sync is answered with SYNC on: the focuser goes back to moving on new positions.
        if (indigo_get_switch(p, N::sync))
            change_from_callback(
                [&] { change_switches(c, N::focuser_on_position_set, {N::go_to}, {1}, N::focuser_on_position_set); });
    } else if (named(p, N::focuser_limits)) {
        // Only the panel is told. The bound that set_position checks changes on a definition or
        // through set_max_position, not here.
        if (const indigo_item* max = indigo_get_item(p, N::max_position)) {
            Orv_QZ_Event* e = make_event(Ev::focuser_position_limit);
            Orvantel_Device::event_maximum(*e) = truncated(max->number.value);
            queue_event(e);
        }
    }
    on_message(m);
}

void Indigo_Focuser::on_delete_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    delete_common(c, d, p, m);
}

void Indigo_Focuser::on_send_message(indigo_client* c, indigo_device* d, const char* m) { message_common(c, d, m); }
void Indigo_Focuser::on_detach(indigo_client* c) { detach_common(c); }

} // namespace Orvantel_INDIGO
