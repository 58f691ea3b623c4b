#include "sdk/indigo/detail/indigo_xml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>

namespace indigo_detail {

namespace {

// Depth of a message's elements below the stream's own root.
constexpr int message_depth = 2;
constexpr int item_depth = 3;
constexpr int deepest = 4;
// Expat gets the stream in slices, so that the tag-length bound is checked often.
constexpr size_t slice_bytes = 64 * 1024;
const char stream_root[] = "<indigo_stream>";

struct Vector_Element {
    const char* name;
    Message_Kind kind;
    indigo_property_type type;
};

const Vector_Element vector_elements[] = {
    {"defTextVector", Message_Kind::def_vector, INDIGO_TEXT_VECTOR},
    {"defNumberVector", Message_Kind::def_vector, INDIGO_NUMBER_VECTOR},
    {"defSwitchVector", Message_Kind::def_vector, INDIGO_SWITCH_VECTOR},
    {"defLightVector", Message_Kind::def_vector, INDIGO_LIGHT_VECTOR},
    {"defBLOBVector", Message_Kind::def_vector, INDIGO_BLOB_VECTOR},
    {"setTextVector", Message_Kind::set_vector, INDIGO_TEXT_VECTOR},
    {"setNumberVector", Message_Kind::set_vector, INDIGO_NUMBER_VECTOR},
    {"setSwitchVector", Message_Kind::set_vector, INDIGO_SWITCH_VECTOR},
    {"setLightVector", Message_Kind::set_vector, INDIGO_LIGHT_VECTOR},
    {"setBLOBVector", Message_Kind::set_vector, INDIGO_BLOB_VECTOR},
    {"newTextVector", Message_Kind::new_vector, INDIGO_TEXT_VECTOR},
    {"newNumberVector", Message_Kind::new_vector, INDIGO_NUMBER_VECTOR},
    {"newSwitchVector", Message_Kind::new_vector, INDIGO_SWITCH_VECTOR},
    {"newBLOBVector", Message_Kind::new_vector, INDIGO_BLOB_VECTOR},
    {"delProperty", Message_Kind::del_property, INDIGO_TEXT_VECTOR},
    {"message", Message_Kind::message, INDIGO_TEXT_VECTOR},
    {"getProperties", Message_Kind::get_properties, INDIGO_TEXT_VECTOR},
    {"enableBLOB", Message_Kind::enable_blob, INDIGO_TEXT_VECTOR},
    {"switchProtocol", Message_Kind::switch_protocol, INDIGO_TEXT_VECTOR},
};

// The item element a vector holds: "def" + type in a definition, "one" + type otherwise.
const char* item_element(Message_Kind kind, indigo_property_type type)
{
    static const char* const defs[] = {"defText", "defNumber", "defSwitch", "defLight", "defBLOB"};
    static const char* const ones[] = {"oneText", "oneNumber", "oneSwitch", "oneLight", "oneBLOB"};
    const int t = int(type) - int(INDIGO_TEXT_VECTOR);
    if (t < 0 || t > 4)
        return nullptr;
    if (kind == Message_Kind::def_vector)
        return defs[t];
    if (kind == Message_Kind::set_vector || kind == Message_Kind::new_vector)
        return ones[t];
    return nullptr;
}

// Offset of the first character that may begin markup ('<' or '&'), n when there is none.
size_t markup_at(const char* data, size_t n)
{
    const void* lt = std::memchr(data, '<', n);
    const size_t until = lt ? size_t(static_cast<const char*>(lt) - data) : n;
    const void* amp = std::memchr(data, '&', until);
    return amp ? size_t(static_cast<const char*>(amp) - data) : until;
}

void append_capped(std::string& to, const char* s, size_t n, size_t cap)
{
    if (to.size() < cap)
        to.append(s, std::min(n, cap - to.size()));
}

} // namespace

struct Xml_Reader::State {
    Reader_Limits limits;
    Handler handler;
    Buffer_Source source;
    XML_Parser parser = nullptr;
    std::string error;
    bool broken = false;
    bool stopped_by_us = false;

    int depth = 0;
    bool in_message = false;   // depth 2 element we handle
    Parsed_Message message;
    bool in_item = false;      // depth 3 element we keep
    bool in_blob_data = false; // inside the character data of a oneBLOB
    Base64_Decoder decoder;

    // Fast path through BLOB data: once expat has taken every byte after a oneBLOB's start
    // tag as character data, the base64 up to the next markup character is decoded straight
    // from the stream and expat never sees it (it would only copy it to us).
    XML_Index fed = 0;             // bytes given to expat so far
    XML_Index blob_data_start = 0; // where the current oneBLOB's data began, in expat's count
    bool blob_clean = false;
    bool blob_markup = false;      // markup came inside this BLOB: expat may be inside a token
    bool event_seen = false;
    size_t quiet_bytes = 0;

    void stop(const std::string& why)
    {
        if (!stopped_by_us) {
            error = why;
            stopped_by_us = true;
            XML_StopParser(parser, XML_FALSE);
        }
    }

    void start(const char* name, const char** atts)
    {
        event_seen = true;
        ++depth;
        if (depth > deepest) {
            stop("elements nested too deep");
            return;
        }
        if (depth == message_depth)
            start_message(name, atts);
        else if (depth == item_depth && in_message)
            start_item(name, atts);
    }

    void start_message(const char* name, const char** atts)
    {
        in_message = false;
        for (const auto& v : vector_elements) {
            if (std::strcmp(v.name, name) != 0)
                continue;
            message = Parsed_Message{};
            message.kind = v.kind;
            message.type = v.type;
            in_message = true;
            break;
        }
        if (!in_message)
            return;
        for (const char** a = atts; a[0]; a += 2) {
            const char* key = a[0];
            const char* value = a[1];
            if (!std::strcmp(key, "device"))
                message.device = value;
            else if (!std::strcmp(key, "name")) {
                message.name = value;
                message.has_name = true;
            } else if (!std::strcmp(key, "group"))
                message.group = value;
            else if (!std::strcmp(key, "label"))
                message.label = value;
            else if (!std::strcmp(key, "state")) {
                message.state = value;
                message.has_state = true;
            } else if (!std::strcmp(key, "perm"))
                message.perm = value;
            else if (!std::strcmp(key, "rule"))
                message.rule = value;
            else if (!std::strcmp(key, "message")) {
                message.message = value;
                message.has_message = true;
            } else if (!std::strcmp(key, "version"))
                message.version = value;
            else if (!std::strcmp(key, "switch"))
                message.protocol_switch = value;
        }
    }

    void start_item(const char* name, const char** atts)
    {
        in_item = false;
        const char* wanted = item_element(message.kind, message.type);
        if (!wanted || std::strcmp(wanted, name) != 0)
            return;
        if (message.items.size() >= limits.max_items) {
            message.too_many_items = true;
            return;
        }
        Parsed_Item& item = message.items.emplace_back();
        in_item = true;
        for (const char** a = atts; a[0]; a += 2) {
            const char* key = a[0];
            const char* value = a[1];
            if (!std::strcmp(key, "name"))
                item.name = value;
            else if (!std::strcmp(key, "label"))
                item.label = value;
            else if (!std::strcmp(key, "format"))
                item.format = value;
            else if (!std::strcmp(key, "min"))
                item.min = value;
            else if (!std::strcmp(key, "max"))
                item.max = value;
            else if (!std::strcmp(key, "step"))
                item.step = value;
            else if (!std::strcmp(key, "target"))
                item.target = value;
            else if (!std::strcmp(key, "url")) {
                item.url = value;
                item.has_url = true;
            } else if (!std::strcmp(key, "size")) {
                char* end = nullptr;
                const long long n = std::strtoll(value, &end, 10);
                if (end != value && n >= 0)
                    item.size = n;
            }
        }
        if (message.type == INDIGO_BLOB_VECTOR && message.kind != Message_Kind::def_vector) {
            item.blob = source ? source(limits.max_blob) : Blob_Buffer(limits.max_blob);
            decoder.reset();
            in_blob_data = true;
            blob_markup = false;
            blob_data_start = XML_GetCurrentByteIndex(parser) + XML_GetCurrentByteCount(parser);
            if (item.size > 0)
                item.blob.reserve_total(size_t(item.size));
        }
    }

    void end()
    {
        event_seen = true;
        if (depth == item_depth && in_item) {
            Parsed_Item& item = message.items.back();
            if (in_blob_data) {
                if (!decoder.finish(item.blob) || decoder.failed()) {
                    item.blob_broken = true;
                    item.blob.clear();
                }
                in_blob_data = false;
                blob_clean = false;
            }
            in_item = false;
        } else if (depth == message_depth && in_message) {
            in_message = false;
            handler(message);
            message = Parsed_Message{};
        }
        --depth;
    }

    void characters(const char* s, int len)
    {
        event_seen = true;
        if (len <= 0)
            return;
        blob_data(s, size_t(len));
    }

    void blob_data(const char* s, size_t n)
    {
        if (depth == item_depth && in_item) {
            Parsed_Item& item = message.items.back();
            if (in_blob_data) {
                if (!item.blob_broken && !decoder.feed(s, n, item.blob)) {
                    item.blob_broken = true;
                    item.blob.clear();
                }
            } else {
                append_capped(item.text, s, n, limits.max_text);
            }
        } else if (depth == message_depth && in_message && message.kind == Message_Kind::enable_blob) {
            append_capped(message.text, s, n, 64);
        }
    }

    // Expat has just parsed data[0..n): is it still in plain BLOB data at the end, with no
    // markup begun since the data began (a char reference or an end tag may be half read)?
    void check_blob_clean(const char* data, size_t n, XML_Index slice_start)
    {
        blob_clean = false;
        if (!in_blob_data || blob_markup)
            return;
        size_t from = 0;
        if (blob_data_start > slice_start)
            from = size_t(blob_data_start - slice_start);
        if (from > n)
            return;
        blob_markup = markup_at(data + from, n - from) != n - from;
        blob_clean = !blob_markup;
    }

    static void on_start(void* user, const XML_Char* name, const XML_Char** atts)
    {
        static_cast<State*>(user)->start(name, atts);
    }
    static void on_end(void* user, const XML_Char*) { static_cast<State*>(user)->end(); }
    static void on_characters(void* user, const XML_Char* s, int len)
    {
        static_cast<State*>(user)->characters(s, len);
    }

    bool parse(const char* data, size_t n)
    {
        event_seen = false;
        const XML_Index slice_start = fed;
        if (XML_Parse(parser, data, int(n), XML_FALSE) != XML_STATUS_OK) {
            if (!stopped_by_us)
                error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser));
            broken = true;
            return false;
        }
        fed += XML_Index(n);
        quiet_bytes = event_seen ? 0 : quiet_bytes + n;
        if (quiet_bytes > limits.max_tag_bytes) {
            error = "a tag longer than " + std::to_string(limits.max_tag_bytes) + " bytes";
            broken = true;
            return false;
        }
        check_blob_clean(data, n, slice_start);
        return true;
    }
};

Xml_Reader::Xml_Reader(const Reader_Limits& limits, Handler handler, Buffer_Source source)
    : s(std::make_unique<State>())
{
    s->limits = limits;
    s->handler = std::move(handler);
    s->source = std::move(source);
    s->parser = XML_ParserCreate("UTF-8");
    if (!s->parser) {
        s->broken = true;
        s->error = "out of memory";
        return;
    }
    XML_SetUserData(s->parser, s.get());
    XML_SetElementHandler(s->parser, State::on_start, State::on_end);
    XML_SetCharacterDataHandler(s->parser, State::on_characters);
    s->parse(stream_root, sizeof stream_root - 1);
}

Xml_Reader::~Xml_Reader()
{
    if (s->parser)
        XML_ParserFree(s->parser);
}

bool Xml_Reader::feed(const char* data, size_t n)
{
    while (n > 0 && !s->broken) {
        if (s->blob_clean) {
            const size_t run = markup_at(data, n);
            s->blob_data(data, run);
            s->quiet_bytes = 0;
            data += run;
            n -= run;
            if (n == 0)
                break;
            s->blob_clean = false;
            s->blob_markup = true;
        }
        const size_t slice = std::min(n, slice_bytes);
        if (!s->parse(data, slice))
            return false;
        data += slice;
        n -= slice;
    }
    return !s->broken;
}

bool Xml_Reader::broken() const { return s->broken; }
const std::string& Xml_Reader::error() const { return s->error; }
bool Xml_Reader::in_blob() const { return s->in_blob_data; }

} // namespace indigo_detail
