/*
 * Presents a filter wheel on an INDI server as a Device_Filter. Reports arrive in newProperty and
 * updateProperty, which pass copies to on_number, on_text and on_switch; these file the slot and
 * name properties under the device's name in `every_wheel`, put those of the current wheel in
 * `cache` too, and post events to the panel. The filter operations take a copy out of `cache`,
 * change it and send it, and throw std::runtime_error when what they need is absent. They find
 * nothing until watch_device or connect_device has chosen a wheel. Slots count from 1 on the
 * server and from 0 towards the program.
 */
#include "devices/indi/indi_filterwheel.h"

#include "app/log.h"
#include "devices/device_events.h"
#include "devices/indi/indi_helper.h"
#include "devices/indi/indi_names.h"

#include <basedevice.h>
#include <indiproperty.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Orvantel_INDI {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {
const std::string tag = "[INDI-FW] ";

// A slot as the server sent it: a whole number, or nothing ("2.5" names no slot).
std::optional<int32_t> slot_number(double value)
{
    // Comparing back with the double is what refuses a fraction: 3.0 gives 3 and passes, while for
    // 2.5 no integer equals the value, so the result is empty whatever whole_number made of it.
    const auto number = whole_number(value);
    if (!number || static_cast<double>(*number) != value)
        return std::nullopt;
    return number;
}
} // namespace

// The helper is handed the parameter p and not the member, because `helper` is declared before
// `panel` and is therefore initialised while `panel` is still unset.
Indi_FilterWheel::Indi_FilterWheel(wxEvtHandler* p)
    : helper(std::make_unique<indi_helper>(this, p, Orvantel_Device::device_filter_wheel, tag)), panel(p)
{
    log("Instantiated server", Log_Level::info);
}

// Defined here and not in the header, since destroying the unique_ptr needs the complete
// indi_helper type, which the header only forward declares.
Indi_FilterWheel::~Indi_FilterWheel()
{
    // The listener thread must be gone before the helper it reports through.
    if (BaseClient::isServerConnected())
        BaseClient::disconnectServer(0);
    helper.reset();
    log("Deallocated Server memory", Log_Level::info);
}

void Indi_FilterWheel::log(const std::string& text, Log_Level level) const { log_line(tag + text, level); }

// Logs with the tag, then throws the same text without it. It never returns, and the callers count
// on that: they dereference their optionals right after the check that calls it.
void Indi_FilterWheel::fail(const std::string& text, Log_Level level) const
{
    log_line(tag + text, level);
    throw std::runtime_error(text);
}

// Runs on the GUI thread (adopt_known_wheel) as well as on the listener thread (the callbacks).
// QueueEvent takes ownership of the event and may be called from either, so nothing here deletes
// it. Without a panel no event is created at all.
void Indi_FilterWheel::queue(Orvantel::Ids::Qz_Event_Id id, int number, bool flag)
{
    if (!panel)
        return;
    Orv_QZ_Event* e = Orvantel_Device::new_device_event(id, Orvantel_Device::device_filter_wheel);
    Orvantel_Device::event_number(*e) = number;
    e->flag = flag;
    panel->QueueEvent(e);
}

// The count is the upper bound of the slot's range, not its value: a wheel standing at slot 3 with
// a maximum of 8 has 8 slots. A missing element, a maximum whole_number refuses and a negative one
// all give 0, so callers never see a negative count, and with 0 the renaming operations reject
// every index.
int Indi_FilterWheel::slot_count(const Number_Vector& slot)
{
    if (slot.elements.empty())
        return 0;
    const auto slots = whole_number(slot.elements[0].max);
    if (!slots || *slots < 0) {
        log_line(tag + "Refused the slot count " + number_text(slot.elements[0].max) + " of " + slot.name + ": not a count",
                 Log_Level::error);
        return 0;
    }
    return *slots;
}

// The interface bits form a mask, so a device that offers other functions beside a filter wheel
// still counts as one.
bool Indi_FilterWheel::is_wheel(const std::string& device) const
{
    return (helper->driver_interface(device) & N::interface_filter) != 0;
}

void Indi_FilterWheel::send(const Number_Vector& v) { helper->send(v); }
void Indi_FilterWheel::send(const Text_Vector& v) { helper->send(v); }

// What we asked for becomes the cached value at once, so that the next operation builds on it
// (a rename right after another keeps the first); the server's answer then replaces it.
void Indi_FilterWheel::send_and_keep(const Number_Vector& v)
{
    // Stored before it is sent, so that an answer arriving on the listener thread straight after
    // the send is not overwritten by the older request.
    cache.store(v);
    send(v);
}

void Indi_FilterWheel::send_and_keep(const Text_Vector& v)
{
    cache.store(v);
    send(v);
}

// ---- Devices --------------------------------------------------------------------------------------

void Indi_FilterWheel::connect_server(const std::string& host, int port) { helper->connect_server(host, port); }

void Indi_FilterWheel::disconnect_server()
{
    helper->disconnect_server(names);
    // libindi 1.9.9 does not report a disconnect the client asked for: report it as the
    // library would, with exit code 0 (a later report of the same end is ignored).
    if (helper->is_server_connected())
        serverDisconnected(0);
}

// Choosing the wheel that is already being watched must leave `cache` alone, hence the early
// return before anything is cleared. For another wheel the order counts: the old wheel's values go
// first, then the name changes, then the new wheel's known reports come in, all under `filing` so
// that no report is filed halfway through.
void Indi_FilterWheel::watch_device(const std::string& name)
{
    if (helper->is_watching(name, names))
        return;
    std::lock_guard hold(filing);
    cache.clear();
    helper->watch_device(name, names, false);
    adopt_known_wheel(name);
}

void Indi_FilterWheel::connect_device(const std::string& name)
{
    // A wheel the server has connected already, before this client heard of its connection,
    // defines nothing anew: what it reported before it was chosen is its own from here on.
    std::lock_guard hold(filing);
    cache.clear();
    helper->connect_device(name, names);
    adopt_known_wheel(name);
}

// The caller holds `filing`. Entries in `every_wheel` carry the device in their name, such as
// "Wheel A/FILTER_SLOT", whereas `cache` is read by the plain property name; the name is therefore
// set back on the copy before it is stored.
void Indi_FilterWheel::adopt_known_wheel(const std::string& name)
{
    // Each on its own: the server's reports can fall either side of the choice, the slot
    // before it and the names after.
    auto slot = every_wheel.number(name + "/" + N::filter_slot);
    auto text = every_wheel.text(name + "/" + N::filter_name);
    if (slot) {
        slot->name = N::filter_slot;
        cache.store(*slot);
    }
    if (text) {
        text->name = N::filter_name;
        cache.store(*text);
    }
    // With only one of the two known, no event goes out yet: the definition of the other one, once
    // it arrives, queues it from on_number or on_text.
    if (slot && text)
        queue(Ev::filter_names, 0, false);
}

void Indi_FilterWheel::disconnect_device(const std::string& name)
{
    helper->disconnect_device(name, names);
}

void Indi_FilterWheel::get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p)
{
    helper->get_connection_parameters(names.selected(), p);
}

void Indi_FilterWheel::set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p)
{
    helper->set_connection_parameters(names.selected(), p);
}

void Indi_FilterWheel::set_device_name(const std::string& name) { names.set_selected(name); }
bool Indi_FilterWheel::is_server_connected() { return helper->is_server_connected(); }
bool Indi_FilterWheel::is_device_connected(const std::string& name) { return helper->is_device_connected(name); }
std::string Indi_FilterWheel::device_name() { return names.current(); }

// ---- Device_Filter ---------------------------------------------------------------------------------

void Indi_FilterWheel::read_filter_details(std::vector<std::string>& out)
{
    // The texts are appended to what `out` already holds. With a slot maximum of 8 and 5 name
    // elements, 5 texts are added; with a refused slot count, none.
    log("Attempting to set filter details", Log_Level::info);
    const auto slot = cache.number(N::filter_slot);
    const auto text = cache.text(N::filter_name);
    if (!slot || !text)
        fail("E1 ( Unable to get filter details ) - ITextVectorProperty / INumberVectorProperty is null",
             Log_Level::error);
    // A server may define fewer names than slots: the slots without one are not listed.
    const size_t count = std::min(size_t(std::max(slot_count(*slot), 0)), text->elements.size());
    for (size_t i = 0; i < count; ++i)
        out.push_back(text->elements[i].text);
}

int Indi_FilterWheel::current_filter()
{
    log("Attempting to get current filter slot", Log_Level::info);
    const auto slot = cache.number(N::filter_slot);
    if (!slot || slot->elements.empty())
        fail("E2 ( Unable to get the current filter slot ) - INumberVectorProperty is null", Log_Level::info);
    // A copy of the cached value is read, so after change_filter this gives the slot asked for
    // until the server reports again. Server slot 3 is returned as 2.
    const auto number = slot_number(slot->elements[0].value);
    if (!number)
        fail("E2 ( Unable to get the current filter slot ) - the slot is not a number: " +
                 number_text(slot->elements[0].value),
             Log_Level::info);
    return *number - 1;
}

int Indi_FilterWheel::filter_count()
{
    log("Getting current filter slot count", Log_Level::info);
    const auto slot = cache.number(N::filter_slot);
    if (!slot || slot->elements.empty())
        fail("E5 ( Unable to get filter slot count ) - INumberVectorProperty is null", Log_Level::info);
    return slot_count(*slot);
}

// The index counts from 0 and the server from 1, so index 2 is sent as slot 3. The rest of the
// vector goes out as the server last described it.
void Indi_FilterWheel::change_filter(int index)
{
    log("Attempting to change filter", Log_Level::info);
    auto slot = cache.number(N::filter_slot);
    if (!slot || slot->elements.empty())
        fail("E3 ( Unable to change the filter ) - INumberVectorProperty is null", Log_Level::error);
    slot->elements[0].value = index + 1;
    send_and_keep(*slot);
}

void Indi_FilterWheel::set_filter_names(const std::vector<std::string>& list)
{
    log("Attempting to rename all filters", Log_Level::info);
    const auto slot = cache.number(N::filter_slot);
    auto text = cache.text(N::filter_name);
    if (!slot || !text || slot->elements.empty())
        fail("E5 ( Unable to set filter names ) - ITextVectorProperty or INumberVectorProperty is null",
             Log_Level::error);
    // A shorter list is accepted and leaves the names of the remaining slots as they were; an
    // empty one, or one longer than the slot count, is refused before anything is changed.
    if (list.empty() || list.size() > size_t(std::max(slot_count(*slot), 0)))
        fail("E5 ( Unable to set filter names ) - Slot count out of range", Log_Level::error);
    // Names for slots the server gave no name element cannot be written.
    const size_t count = std::min(list.size(), text->elements.size());
    if (count < list.size())
        log("Only " + std::to_string(count) + " of the slots have a name on the server", Log_Level::info);
    for (size_t i = 0; i < count; ++i)
        text->elements[i].text = list[i];
    send_and_keep(*text);
}

void Indi_FilterWheel::rename_filter(const std::string& name, int index)
{
    log("Attempting to rename filter slot " + std::to_string(index) + " to " + name, Log_Level::info);
    const auto slot = cache.number(N::filter_slot);
    auto text = cache.text(N::filter_name);
    if (!slot || !text || slot->elements.empty())
        fail("E4 ( Unable to rename filter ) - ITextVectorProperty or INumberVectorProperty is null", Log_Level::error);
    // Three limits apply: with 5 slots, index 4 passes and 5 is refused, and the name element must
    // exist as well. The test for a negative index has to come first, because the cast to size_t
    // would turn -1 into a huge number.
    if (index < 0 || index + 1 > slot_count(*slot) || size_t(index) >= text->elements.size())
        fail("E4 ( Unable to rename filter ) - Slot count out of range", Log_Level::error);
    text->elements[size_t(index)].text = name;
    send_and_keep(*text);
}

// ---- callbacks ----------------------------------------------------------------------------------------

void Indi_FilterWheel::forget_known(const std::string& name)
{
    every_wheel.forget(name + "/" + N::filter_slot);
    every_wheel.forget(name + "/" + N::filter_name);
    if (names.is_current(name))
        cache.clear();
}

void Indi_FilterWheel::removeDevice(INDI::BaseDevice device)
{
    const char* n = device.getDeviceName();
    const std::string name = n ? n : "";
    // The bits are collected before the library's copy is emptied and the helper forgets the
    // device. Either source may say that it is a wheel; the cast is there because | on two
    // uint16_t yields an int.
    const uint16_t bits = uint16_t(helper->driver_interface(name) | device.getDriverInterface());
    indi_helper::empty_library_copy(device);
    // A device of ours the library drops in this one's place is gone for this client until
    // the server defines it again (its driver restarted) or the server is connected again.
    const std::string dropped = helper->device_dropped_instead(name);
    // The interface of the dropped device is looked up by its own name, since it need not be the
    // kind of device that is being removed.
    if (!dropped.empty() && (helper->driver_interface(dropped) & N::interface_filter)) {
        forget_known(dropped);
        helper->on_device_dropped(dropped);
    }
    // A device that is no wheel has nothing in either cache, so only the helper's record of it is
    // dropped.
    if (!(bits & N::interface_filter)) {
        helper->forget_device(name);
        return;
    }
    helper->on_device_removed(name);
    forget_known(name);
}

// Handles a property the server defines. Switches are not passed on here: on_switch only deals
// with changes to the connection settings, which come through updateProperty.
void Indi_FilterWheel::newProperty(INDI::Property property)
{
    helper->record_property(property);
    if (helper->record_device_again(property, N::interface_filter))
        helper->on_device_added(property.getDeviceName());
    const char* dev = property.getDeviceName();
    const std::string device = dev ? dev : "";
    if (!is_wheel(device))
        return;
    switch (property.getType()) {
    case INDI_NUMBER: on_number(copy_number(property), true); break;
    case INDI_TEXT: on_text(copy_text(property), true); break;
    default: break;
    }
}

// Same path as newProperty, but with `defined` false, which makes the handlers report a change
// instead of an initial value.
void Indi_FilterWheel::updateProperty(INDI::Property property)
{
    helper->record_property(property);
    if (helper->record_device_again(property, N::interface_filter))
        helper->on_device_added(property.getDeviceName());
    const char* dev = property.getDeviceName();
    const std::string device = dev ? dev : "";
    if (!is_wheel(device))
        return;
    switch (property.getType()) {
    case INDI_NUMBER: on_number(copy_number(property), false); break;
    case INDI_SWITCH: on_switch(copy_switch(property), helper->is_device_connected(device)); break;
    case INDI_TEXT: on_text(copy_text(property), false); break;
    default: break;
    }
}

// Takes `filing` itself, so it must not be called by code that already holds it; the mutex is not
// recursive.
void Indi_FilterWheel::on_number(const Number_Vector& v, bool defined)
{
    if (v.name != N::filter_slot)
        return;
    std::lock_guard hold(filing);
    // Recorded before the test for the current wheel, because the reports of wheels not chosen yet
    // are exactly what adopt_known_wheel needs later.
    remember(v);
    if (!names.is_current(v.device))
        return;
    cache.store(v);
    // Names known before the slot (taken over when the wheel was chosen) are complete now.
    if (defined && cache.text(N::filter_name))
        queue(Ev::filter_names, 0, false);
    // A definition announces no slot movement. For an update, slot 3 that is not Busy is queued as
    // index 2 with the flag off, a Busy one as -1 with the flag on, and 2.5 is logged without an
    // event.
    if (!defined && !v.elements.empty()) {
        // Busy: the wheel is on its way, and the value is still the slot it left. Only a
        // report that is no longer Busy says where it stands.
        if (v.state == IPS_BUSY)
            queue(Ev::filter_slot, -1, true);
        else if (const auto number = slot_number(v.elements[0].value))
            queue(Ev::filter_slot, *number - 1, false);
        else
            log("Refused the slot " + number_text(v.elements[0].value) + " of " + v.name + ": not a number",
                Log_Level::error);
    }
}

// Renames a copy, so that the caller's vector keeps the plain property name it still has to be
// stored under in `cache`. Storing the same key again replaces the older report.
template <typename Vector> void Indi_FilterWheel::remember(const Vector& v)
{
    Vector copy = v;
    copy.name = v.device + "/" + v.name;
    every_wheel.store(copy);
}

// Like on_number it locks `filing` itself. The names event carries the flag false for a definition
// and true for a change, which lets the panel tell the two apart.
void Indi_FilterWheel::on_text(const Text_Vector& v, bool defined)
{
    std::lock_guard hold(filing);
    if (v.name == N::filter_name)
        remember(v);
    if (defined) {
        // The driver information announces the device to the helper, for whichever wheel it
        // belongs to and not just the current one.
        if (v.name == N::driver_info)
            helper->on_device_added(v.device);
        if (v.name == N::filter_name && names.is_current(v.device)) {
            cache.store(v);
            queue(Ev::filter_names, 0, false);
        }
        return;
    }
    // Address and port are passed on for any wheel on the server, so these tests stand before the
    // one for the current wheel.
    if (v.name == N::device_address)
        helper->on_connection_address_text(v, "Address");
    else if (v.name == N::device_port)
        helper->on_connection_address_text(v, "Device Port");
    if (v.name == N::filter_name && names.is_current(v.device)) {
        cache.store(v);
        queue(Ev::filter_names, 0, true);
    }
}

// Reached for updates only. The connection settings concern each wheel on the server; only
// clearing `cache` depends on which one is current.
void Indi_FilterWheel::on_switch(const Switch_Vector& v, bool device_connected)
{
    if (v.name == N::device_baud_rate) {
        helper->on_connection_mode_switch(v, "Baud Rate");
    } else if (v.name == N::connection_mode) {
        helper->on_connection_mode_switch(v, "Connection Mode");
        queue(Ev::connection_mode, 0, false);
    } else if (v.name == N::connection_type) {
        helper->on_connection_mode_switch(v, "Protocol");
    } else if (v.name == N::connection) {
        helper->on_connection_switch(v);
        // Another wheel on the same server going off leaves ours alone.
        if (!device_connected && names.is_current(v.device))
            cache.clear();
    }
}

void Indi_FilterWheel::newMessage(INDI::BaseDevice device, int message_id)
{
    // The id is the message's place in the device's own queue. The text is copied into the event,
    // so the panel does not need the device when it handles it later.
    if (!panel)
        return;
    const std::string text = device.messageQueue(size_t(message_id));
    panel->QueueEvent(
        Orvantel_Device::new_device_event(Ev::device_message, Orvantel_Device::device_filter_wheel, text));
}

void Indi_FilterWheel::serverConnected() { helper->on_server_connected(); }

// Runs on the listener thread when the connection ends by itself and on the caller's thread from
// disconnect_server. Both caches are emptied before the helper is told, so that nothing reacting
// to its report finds values of the ended connection; a new connection brings fresh definitions.
void Indi_FilterWheel::serverDisconnected(int exit_code)
{
    cache.clear();
    every_wheel.clear();
    helper->on_server_disconnected(exit_code);
}

} // namespace Orvantel_INDI
