#pragma once
// The records one server connection has defined, kept as the library's property records.
// Parsed messages are applied here: a definition creates or refreshes a record, an update
// changes it in place, a deletion retires it. A retired record stays alive until the
// connection has told every client (release_retired), so a record handed to a client is
// never freed while a callback may still hold it.
//
// Not thread-safe by itself: the connection applies messages under the bus lock.
#include "sdk/indigo/detail/indigo_xml.h"
#include "sdk/indigo/indigo_bus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace indigo_detail {

struct Store_Limits {
    size_t max_properties = 4096;    // records of one connection
    size_t max_items = 32768;        // items of all its records together
    size_t max_inline_bytes = 1024u << 20;   // inline BLOB data held at once
};

struct Stored_Property {
    indigo_property record{};
    std::vector<indigo_item> items;
    std::vector<size_t> inline_sizes;   // per item: inline BLOB bytes counted against the limit
    std::string remote_device;
    uint64_t serial = 0;   // bumped by every change of the record
    std::vector<bool> refused;   // per item: its last value sent was refused (logged once)
};

class Property_Store {
public:
    struct Change {
        enum Kind { defined, updated, deleted } kind;
        indigo_property* record;
        std::string message;   // empty: none
        bool has_message;
    };

    Property_Store(std::string connection_name, const Store_Limits& limits = Store_Limits());
    ~Property_Store();
    Property_Store(const Property_Store&) = delete;
    Property_Store& operator=(const Property_Store&) = delete;

    // Applies a definition, update or deletion. A message that is refused changes nothing and
    // gives the reason in `refused` (a definition or update of something unknown is ignored
    // without one); an update whose inline BLOB data is dropped goes on without the data and
    // gives why there too.
    void apply(Parsed_Message& m, std::vector<Change>& changes, std::string& refused);
    // Retires every record (the connection ended).
    void remove_all(std::vector<Change>& changes);
    // Frees the records retired so far.
    void release_retired();

    // "D @ N" for a device D of the server (the server's own device: the adapter "@ N"); empty
    // when the name does not fit a record.
    std::string bus_name(const std::string& remote) const;
    // The server's name of a device on the bus, when this connection owns it.
    bool remote_name(const std::string& bus, std::string& remote) const;
    indigo_property* find(const std::string& bus, const std::string& name);
    // The stored property an item belongs to and the item's index; null when none.
    Stored_Property* owner_of(const indigo_item* item, size_t& index);
    // Frees what a BLOB item holds (keeping the count of inline data right).
    void drop_blob(Stored_Property& p, size_t index);
    // Hands fetched data to a BLOB item in place of what it holds.
    void take_blob(Stored_Property& p, size_t index, void* data, long size);

    // Where the memory of an inline BLOB goes when its record lets go of it (instead of
    // free): the next image is decoded into it, without the page faults of fresh memory.
    void set_recycler(std::function<void(void* data, size_t capacity)> recycler) { recycle = std::move(recycler); }

    size_t property_count() const { return properties.size(); }
    size_t item_count() const { return items_held; }
    size_t inline_bytes() const { return inline_held; }

private:
    using Key = std::pair<std::string, std::string>;
    void define(Parsed_Message& m, std::vector<Change>& changes, std::string& refused);
    void update(Parsed_Message& m, std::vector<Change>& changes, std::string& refused);
    void remove(Parsed_Message& m, std::vector<Change>& changes);
    void retire(std::map<Key, std::unique_ptr<Stored_Property>>::iterator it, std::vector<Change>& changes,
                const std::string& message, bool has_message);
    // `dropped`: why inline BLOB data that came was not taken (the update goes on without it).
    void update_item(Stored_Property& p, size_t index, Parsed_Item& from, std::string& dropped);
    void free_blobs(Stored_Property& p);

    const std::string connection;
    const Store_Limits limits;
    std::map<Key, std::unique_ptr<Stored_Property>> properties;
    std::vector<std::unique_ptr<Stored_Property>> retired;
    size_t items_held = 0;
    size_t inline_held = 0;
    std::function<void(void*, size_t)> recycle;
};

// Parsing of the texts a server sends (exposed for tests).
// A number in decimal or sexagesimal form ("-12:30:15.5", "5 30"); false unless finite. The
// store takes a number of a standard item (WHEEL_SLOT's SLOT, an RA, a latitude, ...) only
// within the range such an item can hold; beyond it the number is refused as a NaN is.
bool parse_number(const std::string& text, double& value);
indigo_property_state parse_state(const std::string& text, indigo_property_state fallback);
// Copies text into a fixed field, cut at a character boundary to fit.
void copy_field(char* field, size_t size, const std::string& text);

} // namespace indigo_detail
