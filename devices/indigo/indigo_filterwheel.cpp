#include "devices/indigo/indigo_filterwheel.h"

#include <cstring>

namespace Orvantel_INDIGO {

namespace N = Names;
namespace Ev = Orvantel_Device::Event_Ids;

namespace {
const std::string count_prefix = "E1 ( Unable to get filter slot count ) - ";
const std::string current_prefix = "E2 ( Unable to get current filter slot ) - ";
const std::string change_prefix = "E3 ( Unable to change the filter ) - ";
const std::string details_prefix = "E4 ( Unable to get filter details ) - ";
const std::string names_prefix = "E5 ( Unable to set filter names ) - ";
const std::string rename_prefix = "E6 ( Unable to rename filter ) - ";

std::string slot_name_item(int slot_from_one) { return N::slot_name_prefix + std::to_string(slot_from_one); }
} // namespace

Indigo_FilterWheel::Indigo_FilterWheel(wxEvtHandler* panel)
{
    set_identity(N::wheel_client, panel);
    fill_client_record(client, N::wheel_client.client_name, this);
    follow_cache(slot_name_properties);
    follow_cache(slot_properties);
    log("Instantiated Server", Log_Level::info);
}

Indigo_FilterWheel::~Indigo_FilterWheel()
{
    release_client(&client);
    log("Deallocated Server", Log_Level::info);
}

std::string Indigo_FilterWheel::log_prefix() const { return ">>> [INDIGO-FILTER-WHEEL] "; }

void Indigo_FilterWheel::clear_properties()
{
    Indigo_Bus_Lock lock;
    slot_name_properties.clear();
    slot_properties.clear();
}

void Indigo_FilterWheel::forget_device(const std::string& bus_name)
{
    Indigo_Bus_Lock lock;
    slot_name_properties.erase(bus_name);
    slot_properties.erase(bus_name);
}

// ---- Device_Filter --------------------------------------------------------------------------

int Indigo_FilterWheel::filter_count()
{
    log("Getting current filter slot count", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* slot = connected_record(slot_properties);
    if (!slot)
        throw std::runtime_error(count_prefix + "Property is null");
    return number_item_int(slot, select_maximum, N::slot, count_prefix);
}

int Indigo_FilterWheel::current_filter()
{
    log("Getting current filter slot", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* slot = connected_record(slot_properties);
    if (!slot)
        throw std::runtime_error(current_prefix + "Property is null");
    return number_item_int(slot, select_value, N::slot, current_prefix) - 1;
}

void Indigo_FilterWheel::change_filter(int slot)
{
    log("Attempting to change filter", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* record = connected_record(slot_properties);
    if (!record)
        log_and_throw(change_prefix + "Property is null");
    const indigo_item* item = indigo_get_item(record, N::slot);
    if (!item)
        log_and_throw(change_prefix + "Item is null");
    // Slots count from 1 on the wheel: a slot below 0 here is no slot either.
    if (slot < 0 || item->number.max < slot + 1.0)
        log_and_throw(change_prefix + "Slot of out of the allowed range");
    change_numbers(&client, N::wheel_slot, {N::slot}, {double(slot) + 1.0}, change_prefix);
}

void Indigo_FilterWheel::read_filter_details(std::vector<std::string>& names)
{
    log("Attempting to set filter details", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* record = connected_record(slot_name_properties);
    if (!record)
        log_and_throw(details_prefix + "Property is null");
    item_texts(record, names);
}

void Indigo_FilterWheel::set_filter_names(const std::vector<std::string>& names)
{
    log("Attempting to rename all filters", Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* record = connected_record(slot_name_properties);
    if (!record)
        log_and_throw(names_prefix + "Property is null");
    // One name for every slot the wheel names; more are dropped, fewer send nothing.
    if (names.size() < size_t(record->count))
        log_and_throw(names_prefix + "Slot count out of range");
    std::vector<std::string> items;
    std::vector<std::string> values;
    for (int i = 0; i < record->count; ++i) {
        items.push_back(slot_name_item(i + 1));
        values.push_back(names[size_t(i)]);
    }
    change_texts(&client, N::wheel_slot_name, items, values, names_prefix);
}

void Indigo_FilterWheel::rename_filter(const std::string& name, int slot)
{
    log("Attempting to rename filter slot " + std::to_string(slot) + " to " + name, Log_Level::info);
    Indigo_Bus_Lock lock;
    indigo_property* record = connected_record(slot_name_properties);
    if (!record)
        log_and_throw(rename_prefix + "Property is null");
    if (slot < 0 || slot + 1 > record->count)
        log_and_throw(rename_prefix + "Slot count out of range");
    change_texts(&client, N::wheel_slot_name, {slot_name_item(slot + 1)}, {name}, rename_prefix);
}

// ---- callbacks ------------------------------------------------------------------------------

void Indigo_FilterWheel::queue_names_event(bool changed)
{
    Orv_QZ_Event* e = make_event(Ev::filter_names);
    e->flag = changed;
    queue_event(e);
}

void Indigo_FilterWheel::on_attach(indigo_client* c) { attach_common(c); }

void Indigo_FilterWheel::on_define_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    Indigo_Bus_Lock lock;
    if (!define_common(c, d, p, true))
        return;
    if (!std::strcmp(p->name, N::wheel_slot)) {
        slot_properties[p->device] = p;
    } else if (!std::strcmp(p->name, N::wheel_slot_name)) {
        slot_name_properties[p->device] = p;
        queue_names_event(false);
    }
    on_message(m);
}

void Indigo_FilterWheel::on_update_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    Indigo_Bus_Lock lock;
    if (!update_common(c, d, p))
        return;
    if (!std::strcmp(p->name, N::wheel_slot)) {
        if (indigo_get_item(p, N::slot)) {
            Orv_QZ_Event* e = make_event(Ev::filter_slot);
            if (p->state == INDIGO_BUSY_STATE)
                e->flag = true;
            else
                Orvantel_Device::event_number(*e) = number_item_int(p, select_value, N::slot, "") - 1;
            queue_event(e);
        }
    } else if (!std::strcmp(p->name, N::wheel_slot_name)) {
        queue_names_event(true);
    }
    on_message(m);
}

void Indigo_FilterWheel::on_delete_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* m)
{
    // The wheel passes no message of a deletion on; the deleted record still leaves the caches.
    delete_common(c, d, p, m, false);
}

void Indigo_FilterWheel::on_send_message(indigo_client* c, indigo_device* d, const char* m) { message_common(c, d, m); }
void Indigo_FilterWheel::on_detach(indigo_client* c) { detach_common(c); }

} // namespace Orvantel_INDIGO
