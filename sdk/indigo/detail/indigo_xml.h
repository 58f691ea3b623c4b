#pragma once
// The reader of the XML stream a server sends: expat parses it, and each complete top-level
// element (a definition, an update, a deletion, a message, a protocol switch) is handed over
// as a Parsed_Message. The stream has no root element of its own; the reader gives it one.
//
// Outside bytes: nothing a server sends makes the reader keep more than its limits (items per
// vector, characters per item, BLOB size, bytes of one tag); a stream that is not
// well-formed XML, nests too deep or holds a tag beyond the limit is broken for good, and
// feed() answers false from then on. What a server sends inside the limits but makes no
// sense (unknown elements, items of another kind) is skipped.
#include "sdk/indigo/detail/indigo_base64.h"
#include "sdk/indigo/indigo_bus.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace indigo_detail {

struct Reader_Limits {
    size_t max_items = 1024;           // items of one vector; a longer vector is refused
    size_t max_text = 4096;            // characters kept of one item's text
    size_t max_blob = 512u << 20;      // decoded bytes of one inline BLOB
    size_t max_tag_bytes = 1u << 20;   // bytes the parser may take without one event
};

enum class Message_Kind {
    def_vector,
    set_vector,
    new_vector,
    del_property,
    message,
    get_properties,
    enable_blob,
    switch_protocol,
};

struct Parsed_Item {
    std::string name, label, format, text, url;
    // Number attributes as sent; empty when absent.
    std::string min, max, step, target;
    bool has_url = false;
    long long size = -1;   // the size attribute (a claim, never trusted), -1 when absent
    Blob_Buffer blob;      // inline BLOB data, decoded
    bool blob_broken = false;
};

struct Parsed_Message {
    Message_Kind kind = Message_Kind::message;
    indigo_property_type type = INDIGO_TEXT_VECTOR;   // for the vector kinds
    std::string device, name, group, label, state, perm, rule, message, version, protocol_switch;
    bool has_name = false, has_state = false, has_message = false;
    std::string text;   // the content of enableBLOB
    std::vector<Parsed_Item> items;
    bool too_many_items = false;
};

class Xml_Reader {
public:
    using Handler = std::function<void(Parsed_Message&)>;
    // Where the buffer of an inline BLOB comes from (empty, with the reader's limit); by
    // default a new one.
    using Buffer_Source = std::function<Blob_Buffer(size_t limit)>;
    Xml_Reader(const Reader_Limits& limits, Handler handler, Buffer_Source source = nullptr);
    ~Xml_Reader();
    Xml_Reader(const Xml_Reader&) = delete;
    Xml_Reader& operator=(const Xml_Reader&) = delete;

    // Takes the next bytes of the stream; the handler runs for every message they complete.
    bool feed(const char* data, size_t n);
    bool broken() const;
    const std::string& error() const;
    // Inside the data of an inline BLOB: the stream is part way through an image.
    bool in_blob() const;

private:
    struct State;
    std::unique_ptr<State> s;
};

} // namespace indigo_detail
