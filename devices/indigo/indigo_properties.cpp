// The property reads and changes of the INDIGO device clients (Indigo_Base).
#include "devices/indigo/indigo_base.h"

#include "app/log.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <memory>

namespace Orvantel_INDIGO {

namespace {

// The names and values handed to a change, as the library takes them. The two lists have the
// same length by contract; a longer one is cut to the other rather than read past.
struct Change_Arrays {
    // These point into the caller's strings, which must stay alive and unchanged until the library
    // call has returned.
    std::vector<const char*> names;
    size_t count = 0;

    // Only the size of the values is read, so one constructor serves switches, numbers and texts.
    // Three items with two values give a count of 2.
    template <class Values>
    Change_Arrays(const std::vector<std::string>& items, const Values& values)
        : count(std::min(items.size(), values.size()))
    {
        for (size_t i = 0; i < count; ++i)
            names.push_back(items[i].c_str());
    }
};

// An unknown selector reads the current value. The item is read in place, so the caller holds the
// bus lock.
double selected(const indigo_item& item, int selector)
{
    switch (selector) {
    case Indigo_Base::select_minimum: return item.number.min;
    case Indigo_Base::select_maximum: return item.number.max;
    default: return item.number.value;
    }
}

} // namespace

// The item and device names are copied under the bus lock, which is released before the change
// goes out: the request works on its own strings even if the property is altered meanwhile.
void Indigo_Base::select_switch(indigo_client* client, indigo_property* property, const std::string& property_name,
                                int index, const std::string& error_prefix)
{
    std::string item, device;
    {
        Indigo_Bus_Lock lock;
        // A null property and an index outside 0 to count - 1 end in the same error.
        if (!property || index < 0 || index >= property->count)
            log_and_throw(error_prefix + "value out of range");
        item = property->items[index].name;
        device = connected_device;
    }
    const int rc = indigo_change_switch_property_1(client, device.c_str(), property_name.c_str(), item.c_str(), true);
    if (rc != INDIGO_OK)
        fail_with_result(error_prefix + property_name, rc);
    log(property_name + " Changed to " + item, Log_Level::info);
}

void Indigo_Base::change_switches(indigo_client* client, const std::string& property_name,
                                  const std::vector<std::string>& items, const std::vector<int>& values,
                                  const std::string& error_prefix)
{
    const Change_Arrays a(items, values);
    // std::vector<bool> packs its elements and has no bool array to hand to the library, hence the
    // plain array. Any non-zero value means on: {0, 1, 5} becomes off, on, on.
    std::unique_ptr<bool[]> on(new bool[a.count + 1]);
    for (size_t i = 0; i < a.count; ++i)
        on[i] = values[i] != 0;
    const std::string device = connected_bus_name();
    const int rc = indigo_change_switch_property(client, device.c_str(), property_name.c_str(), int(a.count),
                                                 const_cast<const char**>(a.names.data()), on.get());
    if (rc != INDIGO_OK)
        fail_with_result(error_prefix + property_name, rc);
}

void Indigo_Base::change_numbers(indigo_client* client, const std::string& property_name,
                                 const std::vector<std::string>& items, const std::vector<double>& values,
                                 const std::string& error_prefix)
{
    const Change_Arrays a(items, values);
    const std::string device = connected_bus_name();
    const int rc = indigo_change_number_property(client, device.c_str(), property_name.c_str(), int(a.count),
                                                 const_cast<const char**>(a.names.data()), values.data());
    if (rc != INDIGO_OK)
        fail_with_result(error_prefix + property_name, rc);
}

void Indigo_Base::change_texts(indigo_client* client, const std::string& property_name,
                               const std::vector<std::string>& items, const std::vector<std::string>& values,
                               const std::string& error_prefix)
{
    const Change_Arrays a(items, values);
    std::vector<const char*> texts;
    for (size_t i = 0; i < a.count; ++i)
        texts.push_back(values[i].c_str());
    const std::string device = connected_bus_name();
    const int rc = indigo_change_text_property(client, device.c_str(), property_name.c_str(), int(a.count),
                                               const_cast<const char**>(a.names.data()), texts.data());
    if (rc != INDIGO_OK)
        fail_with_result(error_prefix + property_name, rc);
}

int Indigo_Base::number_item_int(indigo_property* property, int selector, const std::string& item,
                                 const std::string& error_prefix) const
{
    Indigo_Bus_Lock lock;
    const indigo_item* i = property ? indigo_get_item(property, item.c_str()) : nullptr;
    if (!i)
        log_and_throw(error_prefix + item);
    // Fractions are dropped towards zero: 2.9 gives 2 and -2.9 gives -2.
    const double v = std::trunc(selected(*i, selector));
    // A value the server sent as no usable number is held as NaN: there is no int for it.
    if (std::isnan(v))
        log_and_throw(error_prefix + item + " is unknown");
    // The limits are tested before the cast because converting a double outside the range of int
    // is undefined: 3e9 comes back as INT_MAX, minus infinity as INT_MIN.
    return v >= double(INT_MAX) ? INT_MAX : v <= double(INT_MIN) ? INT_MIN : int(v);
}

// Unlike number_item_int, this hands a NaN through, so the caller has to expect one for an unknown
// value.
double Indigo_Base::number_item(indigo_property* property, int selector, const std::string& item,
                                const std::string& error_prefix) const
{
    Indigo_Bus_Lock lock;
    const indigo_item* i = property ? indigo_get_item(property, item.c_str()) : nullptr;
    if (!i)
        log_and_throw(error_prefix + item + " Item is null");
    return selected(*i, selector);
}

// The text is copied into the returned string while the lock is still held, so the result does not
// depend on the property afterwards.
std::string Indigo_Base::text_item(indigo_property* property, const std::string& item,
                                   const std::string& error_prefix) const
{
    Indigo_Bus_Lock lock;
    const indigo_item* i = property ? indigo_get_item(property, item.c_str()) : nullptr;
    if (!i) {
        log_line(log_prefix() + error_prefix, Log_Level::error);
        throw std::runtime_error(error_prefix + "Item is null");
    }
    return i->text.value;
}

// Names are appended, so what out already holds stays. A null property adds nothing and raises no
// error.
void Indigo_Base::item_names(indigo_property* property, std::vector<std::string>& out)
{
    Indigo_Bus_Lock lock;
    for (int i = 0; property && i < property->count; ++i)
        out.push_back(property->items[i].name);
}

// Meant for text properties: an item's text, number and switch values share storage, and the type
// is not tested here.
void Indigo_Base::item_texts(indigo_property* property, std::vector<std::string>& out)
{
    Indigo_Bus_Lock lock;
    for (int i = 0; property && i < property->count; ++i)
        out.push_back(property->items[i].text.value);
}

// The lowest index wins when several switches are on; -1 stands for a null or empty property as
// well as for none on.
int Indigo_Base::first_on_index(indigo_property* property)
{
    Indigo_Bus_Lock lock;
    for (int i = 0; property && i < property->count; ++i)
        if (property->items[i].sw.value)
            return i;
    return -1;
}

// Signs and decimal points go too, so "-12.5 mm" gives "125". The cast matters because isdigit is
// undefined for a negative char.
std::string Indigo_Base::digits_only(const std::string& text)
{
    std::string out;
    for (const char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// The tolerance is absolute, whatever the size of the numbers, and a NaN equals nothing.
bool Indigo_Base::nearly_equal(double a, double b) { return std::fabs(a - b) < 0.00001; }

} // namespace Orvantel_INDIGO
