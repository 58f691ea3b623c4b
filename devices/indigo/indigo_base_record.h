/*
 * Lets a C++ object receive the INDIGO library's C callbacks. The object's address travels in the
 * record's client_context; each callback recovers it there and calls the matching on_ member
 * inside a guard that logs exceptions. The object must therefore outlive the record's use by the
 * library.
 */
#pragma once
// fill_client_record (indigo_base.h): the six plain functions of a device class's client
// record.
#include "app/log.h"

#include <cstring>
#include <exception>

namespace Orvantel_INDIGO {

namespace detail {
// The cast is unchecked: C must be the type whose pointer was stored, since a base class pointer
// may hold a different address.
template <class C>
C* object_of(indigo_client* client)
{
    return static_cast<C*>(client->client_context);
}

// A handler's failure stays in the callback: logged, never thrown into the library.
template <class Call>
void guarded(const char* what, Call&& call) noexcept
{
    try {
        call();
    } catch (const std::exception& e) {
        log_line(std::string(">>> [INDIGO] ") + what + ": " + e.what(), Log_Level::error);
    } catch (...) {
        log_line(std::string(">>> [INDIGO] ") + what + " failed", Log_Level::error);
    }
}
} // namespace detail

template <class Client_Class>
void fill_client_record(indigo_client& record, const char* name, Client_Class* object)
{
    // Zeroing comes first: strncpy adds no terminator when the name fills its count, so the last
    // byte must already be zero. Longer names are cut.
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.is_remote = false;
    record.client_context = object;
    record.last_result = INDIGO_OK;
    record.version = INDIGO_VERSION_CURRENT;
    record.enable_blob_mode_records = nullptr;
    using detail::guarded;
    using detail::object_of;
    // Without captures the lambda converts to the plain function pointer the record needs.
    record.attach = [](indigo_client* c) {
        guarded("attach", [&] { object_of<Client_Class>(c)->on_attach(c); });
        // Returned even after the handler threw, so the log is the failure's only trace.
        return INDIGO_OK;
    };
    record.define_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
        guarded("define", [&] { object_of<Client_Class>(c)->on_define_property(c, d, p, m); });
        return INDIGO_OK;
    };
    record.update_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
        guarded("update", [&] { object_of<Client_Class>(c)->on_update_property(c, d, p, m); });
        return INDIGO_OK;
    };
    record.delete_property = [](indigo_client* c, indigo_device* d, indigo_property* p, const char* m) {
        guarded("delete", [&] { object_of<Client_Class>(c)->on_delete_property(c, d, p, m); });
        return INDIGO_OK;
    };
    record.send_message = [](indigo_client* c, indigo_device* d, const char* m) {
        guarded("message", [&] { object_of<Client_Class>(c)->on_send_message(c, d, m); });
        return INDIGO_OK;
    };
    record.detach = [](indigo_client* c) {
        // Capturing by reference works because guarded runs the call before it returns.
        guarded("detach", [&] { object_of<Client_Class>(c)->on_detach(c); });
        return INDIGO_OK;
    };
}

} // namespace Orvantel_INDIGO
