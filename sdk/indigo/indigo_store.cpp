#include "sdk/indigo/detail/indigo_store.h"

#include "sdk/indigo/detail/indigo_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace indigo_detail {

namespace {

// The name of the server's own device (it holds DRIVERS): on the bus it is the adapter.
const char server_device[] = "Server";

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool fits_name(const std::string& s) { return !s.empty() && s.size() < INDIGO_NAME_SIZE; }

indigo_property_perm parse_perm(const std::string& text)
{
    if (text == "ro")
        return INDIGO_RO_PERM;
    if (text == "wo")
        return INDIGO_WO_PERM;
    return INDIGO_RW_PERM;
}

indigo_rule parse_rule(const std::string& text)
{
    if (text == "AtMostOne")
        return INDIGO_AT_MOST_ONE_RULE;
    if (text == "AnyOfMany")
        return INDIGO_ANY_OF_MANY_RULE;
    return INDIGO_ONE_OF_MANY_RULE;
}

// The range a standard number item of INDIGO's can hold at all: a value outside it is no
// value (a wheel of 1e300 slots, an RA of 25 hours) and is refused as a NaN is. Its value,
// limits and target alike; items not named here are held only to be finite. A refused value
// of a position (`unknown`) becomes NaN, the value unknown, rather than stay what it was: a
// mount's coordinates, a focuser's place or its temperature must not read as plausible ones;
// other refused values are kept as they were (0 in a definition).
struct Sane_Range {
    const char* property;
    const char* item;   // null: every item of the property
    double low, high;
    bool unknown = false;
};
constexpr double int_range = 2147483647.0;
constexpr Sane_Range sane_ranges[] = {
    {"WHEEL_SLOT", "SLOT", 0, 256},
    {"MOUNT_EQUATORIAL_COORDINATES", "RA", 0, 24.000001, true},
    {"MOUNT_EQUATORIAL_COORDINATES", "DEC", -90.000001, 90.000001, true},
    {"MOUNT_HORIZONTAL_COORDINATES", "ALT", -90.000001, 90.000001, true},
    {"MOUNT_HORIZONTAL_COORDINATES", "AZ", -360, 720, true},
    {"GEOGRAPHIC_COORDINATES", "LATITUDE", -90.000001, 90.000001, true},
    {"GEOGRAPHIC_COORDINATES", "LONGITUDE", -360, 720, true},
    {"GEOGRAPHIC_COORDINATES", "ELEVATION", -12000, 100000, true},
    {"MOUNT_LST_TIME", nullptr, -24, 48},
    {"MOUNT_EPOCH", nullptr, 0, 10000},
    {"FOCUSER_POSITION", nullptr, -int_range, int_range, true},
    {"FOCUSER_STEPS", nullptr, -int_range, int_range},
    {"FOCUSER_LIMITS", nullptr, -int_range, int_range},
    {"FOCUSER_BACKLASH", nullptr, -int_range, int_range},
    {"FOCUSER_TEMPERATURE", nullptr, -300, 300, true},
    {"CCD_INFO", "WIDTH", 0, 65535},
    {"CCD_INFO", "HEIGHT", 0, 65535},
    {"CCD_INFO", "BITS_PER_PIXEL", 0, 64},
    {"CCD_INFO", "PIXEL_WIDTH", 0, 10000},
    {"CCD_INFO", "PIXEL_HEIGHT", 0, 10000},
    {"CCD_EXPOSURE", nullptr, 0, 1e7},
    {"CCD_GAIN", nullptr, -int_range, int_range},
    {"CCD_OFFSET", nullptr, -int_range, int_range},
    {"CCD_GAMMA", nullptr, -int_range, int_range},
    {"CCD_TEMPERATURE", nullptr, -300, 300},
    {"CCD_COOLER_POWER", nullptr, -1000, 1000},
};

const Sane_Range* range_of(const char* property, const char* item)
{
    for (const Sane_Range& r : sane_ranges)
        if (!std::strcmp(r.property, property) && (!r.item || !std::strcmp(r.item, item)))
            return &r;
    return nullptr;
}

bool sane(const char* property, const char* item, double v)
{
    const Sane_Range* r = range_of(property, item);
    return !r || (v >= r->low && v <= r->high);
}

// A number as sent, when it is one: finite and within its item's sane range.
bool take_number(const std::string& text, const indigo_property& p, const indigo_item& item, double& v)
{
    return !text.empty() && parse_number(text, v) && sane(p.name, item.name, v);
}

void number_attribute(const std::string& text, const indigo_property& p, const indigo_item& item, double& field)
{
    double v = 0;
    if (take_number(text, p, item, v))
        field = v;
}

// An item's value as sent: taken when it is a number in range; otherwise logged (once, until
// a value is taken again) and left as `kept`, or unknown for a position.
void number_value(const std::string& text, Stored_Property& p, size_t index, double kept)
{
    indigo_item& item = p.items[index];
    if (p.refused.size() != p.items.size())
        p.refused.assign(p.items.size(), false);
    double v = 0;
    if (take_number(text, p.record, item, v)) {
        item.number.value = v;
        p.refused[index] = false;
        return;
    }
    const Sane_Range* r = range_of(p.record.name, item.name);
    const bool unknown = r && r->unknown;
    item.number.value = unknown ? std::nan("") : kept;
    if (p.refused[index] || trimmed(text).empty())
        return;
    p.refused[index] = true;
    std::string shown = trimmed(text).substr(0, 40);
    log(p.remote_device + "." + p.record.name + "." + item.name + ": the value '" + shown + "' is " +
        (r ? "out of range" : "no number") + (unknown ? "; it is unknown" : "; it is not taken"));
}} // namespace

bool parse_number(const std::string& text, double& value)
{
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    const char* p = t.c_str();
    char* end = nullptr;
    const double first = std::strtod(p, &end);
    if (end == p || !std::isfinite(first))
        return false;
    // Sexagesimal: up to two more fields after ':', ';' or blanks; the sign is the first's.
    const bool negative = std::signbit(first) || t[0] == '-';
    double magnitude = std::fabs(first);
    double scale = 1.0;
    const char* q = end;
    for (int field = 0; field < 2 && *q; ++field) {
        if (*q != ':' && *q != ';' && *q != ' ')
            break;
        while (*q == ':' || *q == ';' || *q == ' ')
            ++q;
        if (!*q)
            break;
        const double part = std::strtod(q, &end);
        if (end == q || !std::isfinite(part) || part < 0)
            return false;
        scale /= 60.0;
        magnitude += part * scale;
        q = end;
    }
    value = negative ? -magnitude : magnitude;
    return std::isfinite(value);
}

indigo_property_state parse_state(const std::string& text, indigo_property_state fallback)
{
    const std::string t = trimmed(text);
    if (t == "Idle")
        return INDIGO_IDLE_STATE;
    if (t == "Ok")
        return INDIGO_OK_STATE;
    if (t == "Busy")
        return INDIGO_BUSY_STATE;
    if (t == "Alert")
        return INDIGO_ALERT_STATE;
    return fallback;
}

void copy_field(char* field, size_t size, const std::string& text)
{
    size_t n = std::min(text.size(), size - 1);
    // Never end inside a UTF-8 sequence.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

Property_Store::Property_Store(std::string connection_name, const Store_Limits& l)
    : connection(std::move(connection_name)), limits(l)
{
}

Property_Store::~Property_Store()
{
    recycle = nullptr;
    for (auto& [key, p] : properties)
        free_blobs(*p);
    release_retired();
}

std::string Property_Store::bus_name(const std::string& remote) const
{
    std::string bus = remote == server_device ? "@ " + connection : remote + " @ " + connection;
    if (remote.empty() || bus.size() >= INDIGO_NAME_SIZE)
        return {};
    return bus;
}

bool Property_Store::remote_name(const std::string& bus, std::string& remote) const
{
    if (bus == "@ " + connection) {
        remote = server_device;
        return true;
    }
    const std::string suffix = " @ " + connection;
    if (bus.size() <= suffix.size() || bus.compare(bus.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    remote = bus.substr(0, bus.size() - suffix.size());
    return true;
}

indigo_property* Property_Store::find(const std::string& bus, const std::string& name)
{
    const auto it = properties.find({bus, name});
    return it == properties.end() ? nullptr : &it->second->record;
}

Stored_Property* Property_Store::owner_of(const indigo_item* item, size_t& index)
{
    for (auto& [key, p] : properties) {
        if (p->items.empty())
            continue;
        const indigo_item* first = p->items.data();
        if (item >= first && item < first + p->items.size()) {
            index = size_t(item - first);
            return p.get();
        }
    }
    return nullptr;
}

void Property_Store::drop_blob(Stored_Property& p, size_t index)
{
    indigo_item& item = p.items[index];
    constexpr size_t worth_keeping = 1u << 20;
    if (recycle && item.blob.value && p.inline_sizes[index] >= worth_keeping)
        recycle(item.blob.value, p.inline_sizes[index]);
    else
        std::free(item.blob.value);
    item.blob.value = nullptr;
    item.blob.size = 0;
    inline_held -= p.inline_sizes[index];
    p.inline_sizes[index] = 0;
}

void Property_Store::take_blob(Stored_Property& p, size_t index, void* data, long size)
{
    drop_blob(p, index);
    p.items[index].blob.value = data;
    p.items[index].blob.size = size;
    ++p.serial;
}

void Property_Store::free_blobs(Stored_Property& p)
{
    if (p.record.type != INDIGO_BLOB_VECTOR)
        return;
    for (size_t i = 0; i < p.items.size(); ++i)
        drop_blob(p, i);
}

void Property_Store::apply(Parsed_Message& m, std::vector<Change>& changes, std::string& refused)
{
    switch (m.kind) {
    case Message_Kind::def_vector: define(m, changes, refused); break;
    case Message_Kind::set_vector: update(m, changes, refused); break;
    case Message_Kind::del_property: remove(m, changes); break;
    default: break;
    }
}

void Property_Store::define(Parsed_Message& m, std::vector<Change>& changes, std::string& refused)
{
    const std::string what = m.device + "." + m.name;
    if (!fits_name(m.device) || !fits_name(m.name)) {
        refused = "a definition whose device or property name is empty or too long";
        return;
    }
    const std::string bus = bus_name(m.device);
    if (bus.empty()) {
        refused = "the definition of " + what + ": the device name is too long";
        return;
    }
    if (m.too_many_items) {
        refused = "the definition of " + what + ": more than " + std::to_string(m.items.size()) + " items";
        return;
    }
    for (const auto& item : m.items)
        if (!fits_name(item.name)) {
            refused = "the definition of " + what + ": an item name is empty or too long";
            return;
        }

    auto it = properties.find({bus, m.name});
    if (it != properties.end() && it->second->record.type != m.type) {
        // Another kind of property under the same name: the old one goes first.
        retire(it, changes, {}, false);
        it = properties.end();
    }
    const size_t old_items = it == properties.end() ? 0 : it->second->items.size();
    if (it == properties.end() && properties.size() >= limits.max_properties) {
        refused = "the definition of " + what + ": more than " + std::to_string(limits.max_properties) +
                  " properties on one connection";
        return;
    }
    if (items_held - old_items + m.items.size() > limits.max_items) {
        refused = "the definition of " + what + ": more than " + std::to_string(limits.max_items) +
                  " items on one connection";
        return;
    }

    Stored_Property* p = nullptr;
    if (it == properties.end()) {
        auto made = std::make_unique<Stored_Property>();
        p = made.get();
        properties.emplace(Key{bus, m.name}, std::move(made));
        p->remote_device = m.device;
        copy_field(p->record.device, sizeof p->record.device, bus);
        copy_field(p->record.name, sizeof p->record.name, m.name);
        p->record.type = m.type;
    } else {
        p = it->second.get();
    }

    indigo_property& r = p->record;
    copy_field(r.group, sizeof r.group, m.group);
    copy_field(r.label, sizeof r.label, m.label);
    r.state = parse_state(m.state, INDIGO_IDLE_STATE);
    r.perm = m.type == INDIGO_LIGHT_VECTOR ? INDIGO_RO_PERM : parse_perm(m.perm);
    r.rule = parse_rule(m.rule);

    // The same items in the same order keep their places; any other layout is rebuilt.
    bool same_layout = p->items.size() == m.items.size();
    for (size_t i = 0; same_layout && i < m.items.size(); ++i)
        same_layout = m.items[i].name == p->items[i].name;
    free_blobs(*p);
    if (!same_layout) {
        items_held -= p->items.size();
        p->items = std::vector<indigo_item>(m.items.size());   // zero-filled
        p->refused.assign(m.items.size(), false);
        p->inline_sizes.assign(p->items.size(), 0);
        items_held += p->items.size();
    }
    for (size_t i = 0; i < m.items.size(); ++i) {
        indigo_item& item = p->items[i];
        const Parsed_Item& from = m.items[i];
        copy_field(item.name, sizeof item.name, from.name);
        copy_field(item.label, sizeof item.label, from.label);
        switch (m.type) {
        case INDIGO_TEXT_VECTOR: copy_field(item.text.value, sizeof item.text.value, from.text); break;
        case INDIGO_NUMBER_VECTOR: {
            copy_field(item.number.format, sizeof item.number.format, from.format);
            if (p->refused.size() != p->items.size())
                p->refused.assign(p->items.size(), false);
            number_value(from.text, *p, i, 0);
            item.number.min = item.number.max = item.number.step = 0;
            number_attribute(from.min, r, item, item.number.min);
            number_attribute(from.max, r, item, item.number.max);
            number_attribute(from.step, r, item, item.number.step);
            item.number.target = item.number.value;
            number_attribute(from.target, r, item, item.number.target);
            break;
        }
        case INDIGO_SWITCH_VECTOR: item.sw.value = trimmed(from.text) == "On"; break;
        case INDIGO_LIGHT_VECTOR: item.light.value = parse_state(from.text, INDIGO_IDLE_STATE); break;
        case INDIGO_BLOB_VECTOR:
            copy_field(item.blob.format, sizeof item.blob.format, from.format);
            item.blob.url[0] = 0;
            break;
        }
    }
    r.count = int(p->items.size());
    r.items = p->items.empty() ? nullptr : p->items.data();
    ++p->serial;
    changes.push_back({Change::defined, &r, m.message, m.has_message});
}

void Property_Store::update_item(Stored_Property& p, size_t index, Parsed_Item& from, std::string& dropped)
{
    indigo_item& item = p.items[index];
    switch (p.record.type) {
    case INDIGO_TEXT_VECTOR: copy_field(item.text.value, sizeof item.text.value, from.text); break;
    case INDIGO_NUMBER_VECTOR: {
        if (!from.text.empty())
            number_value(from.text, p, index, item.number.value);
        number_attribute(from.min, p.record, item, item.number.min);
        number_attribute(from.max, p.record, item, item.number.max);
        number_attribute(from.step, p.record, item, item.number.step);
        number_attribute(from.target, p.record, item, item.number.target);
        break;
    }
    case INDIGO_SWITCH_VECTOR: item.sw.value = trimmed(from.text) == "On"; break;
    case INDIGO_LIGHT_VECTOR: item.light.value = parse_state(from.text, item.light.value); break;
    case INDIGO_BLOB_VECTOR: {
        drop_blob(p, index);
        if (!from.format.empty())
            copy_field(item.blob.format, sizeof item.blob.format, from.format);
        item.blob.url[0] = 0;
        if (from.has_url) {
            // A URL that does not fit is no URL: the fetch would go to a cut-off path.
            if (from.url.size() < sizeof item.blob.url)
                copy_field(item.blob.url, sizeof item.blob.url, from.url);
            item.blob.size = from.size > 0 && from.size <= (1ll << 40) ? long(from.size) : 0;
        } else if (!from.blob_broken && from.blob.size() > 0 &&
                   inline_held + from.blob.size() <= limits.max_inline_bytes) {
            const size_t n = from.blob.size();
            item.blob.value = from.blob.release();
            item.blob.size = long(n);
            p.inline_sizes[index] = n;
            inline_held += n;
        } else if (from.blob_broken || from.blob.size() > 0) {
            // The client sees the update without data; the one report of why is this.
            const std::string what = p.remote_device + "." + p.record.name + "." + item.name;
            const std::string sent = from.size > 0 ? std::to_string(from.size) + " bytes as announced"
                                                   : "no size announced";
            dropped = "the BLOB " + what + " (" + sent + "): " +
                      (from.blob_broken ? "its data is not base64, or more than the " +
                                              std::to_string(from.blob.limit()) + " bytes taken"
                                        : "more than the " + std::to_string(limits.max_inline_bytes) +
                                              " bytes of inline data held at once");
            from.blob.clear();
        }
        break;
    }
    }
}

void Property_Store::update(Parsed_Message& m, std::vector<Change>& changes, std::string& refused)
{
    const std::string bus = bus_name(m.device);
    const auto it = bus.empty() ? properties.end() : properties.find({bus, m.name});
    if (it == properties.end())
        return;
    Stored_Property& p = *it->second;
    if (p.record.type != m.type) {
        refused = "an update of " + m.device + "." + m.name + " of another kind than its definition";
        return;
    }
    if (m.has_state)
        p.record.state = parse_state(m.state, p.record.state);
    for (auto& from : m.items)
        for (size_t i = 0; i < p.items.size(); ++i)
            if (from.name == p.items[i].name) {
                update_item(p, i, from, refused);
                break;
            }
    ++p.serial;
    changes.push_back({Change::updated, &p.record, m.message, m.has_message});
}

void Property_Store::retire(std::map<Key, std::unique_ptr<Stored_Property>>::iterator it,
                            std::vector<Change>& changes, const std::string& message, bool has_message)
{
    items_held -= it->second->items.size();
    changes.push_back({Change::deleted, &it->second->record, message, has_message});
    retired.push_back(std::move(it->second));
    properties.erase(it);
}

void Property_Store::remove(Parsed_Message& m, std::vector<Change>& changes)
{
    const std::string bus = bus_name(m.device);
    if (bus.empty())
        return;
    bool message_given = false;
    for (auto it = properties.begin(); it != properties.end();) {
        const auto next = std::next(it);
        if (it->first.first == bus && (!m.has_name || m.name.empty() || it->first.second == m.name)) {
            // A message comes once, with the first record it deletes.
            retire(it, changes, message_given ? std::string() : m.message, m.has_message && !message_given);
            message_given = true;
        }
        it = next;
    }
}

void Property_Store::remove_all(std::vector<Change>& changes)
{
    while (!properties.empty())
        retire(properties.begin(), changes, {}, false);
}

void Property_Store::release_retired()
{
    for (auto& p : retired)
        free_blobs(*p);
    retired.clear();
}

} // namespace indigo_detail
