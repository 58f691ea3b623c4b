#pragma once
// Our INDIGO client library: server connections over TCP and BLOBs fetched by URL.
//
// A connection says <getProperties version='1.7' switch='2.0'/>: an INDIGO server answers
// <switchProtocol version='2.0'/> and the connection speaks INDIGO 2.0 (URL BLOBs, any base64
// line length); any other server (an INDI server) is spoken to in the INDI-compatible 1.7
// form. Property and item names are passed through as the server gives them.
//
// A server that answers neither with the INDIGO handshake nor with any device's INFO within
// the handshake limit (10 s; an INDI server, which speaks its own protocol) is no INDIGO
// server: its connection is lost as below, last_error telling why.
//
// A connection that ends without indigo_disconnect_server (the server closed it, a read
// failed, the stream was not well-formed XML) is lost: every property it defined is deleted
// (a delete callback for each, to every attached client), then every attached client gets
// one more delete callback whose property is the adapter device itself: device and sender
// both "@ <name>", the property name empty. That is the one report of the loss; after it,
// indigo_connection_status answers false. An explicit disconnect deletes the properties the
// same way, without that last report.
#include "sdk/indigo/indigo_bus.h"

#include <cstddef>

// One named server connection. Entries live as long as the program: the pointer handed out
// by indigo_connect_server_id stays valid after a disconnect, and connecting again under the
// same name reuses it. Read the fields under the bus lock.
typedef struct indigo_server_entry {
    char name[INDIGO_NAME_SIZE];
    char host[INDIGO_NAME_SIZE];
    int port;
    uint32_t connection_id;
    char last_error[INDIGO_VALUE_SIZE];
    void* private_data;
} indigo_server_entry;

// Connects at once: the call returns INDIGO_OK with the entry once the TCP connection is up
// and the handshake sent, or fails without leaving anything behind (INDIGO_FAILED: host not
// found, refused, unreachable within the connect time limit; INDIGO_DUPLICATED: the name is
// connected to another host or port; INDIGO_BUSY: the name is being connected on another
// thread). Connecting a name that is connected to the same host and port succeeds with its
// entry and opens nothing new.
indigo_result indigo_connect_server_id(const char* name, const char* host, int port, uint32_t connection_id,
                                       indigo_server_entry** server);
// Closes the connection (idempotent; from any thread, a callback of that connection
// included). Returns at once; the connection's thread delivers the deletes and ends.
indigo_result indigo_disconnect_server(indigo_server_entry* server);
// The handshake limit above, in milliseconds, for connections opened afterwards; 0 or less:
// none (a client that means to speak to an INDI server in the INDI-compatible form).
void indigo_set_handshake_limit(int limit_ms);
// True once the server of a connection that is up has answered as an INDIGO server (its
// handshake, or a device's INFO).
bool indigo_server_answered(indigo_server_entry* server);
// True while the connection is up; otherwise copies why it is not into last_error (when
// given, INDIGO_VALUE_SIZE bytes).
bool indigo_connection_status(indigo_server_entry* server, char* last_error);

// What lately came in on a connection that is up, for a client that waits on a large
// transfer: when its last bytes arrived (steady clock, milliseconds; 0 before any) and
// whether they ended inside an inline BLOB's data (an image part way through). False, with
// nothing written, when the connection is not up.
bool indigo_connection_activity(indigo_server_entry* server, long long* last_byte_ms, bool* blob_arriving);

// Fetches a BLOB item's data from its URL into blob.value (malloc'ed, the caller frees it
// and sets blob.value to null) and blob.size. The request goes only to the address and port
// of the connection the item came over, whatever host and port the URL names (a server
// behind a tunnel or port forward names its own port); only the URL's path is taken. At most blob.size bytes plus a header allowance are taken when blob.size is
// set (the server's announcement, or the caller's expected size written there before the
// call), never more than the library's limit; the transfer is bounded in time. Returns false
// (nothing allocated) on any failure. Meant for the update callback of the item's own
// connection; from another thread, hold the bus lock while reading the item afterwards, and
// know that the callbacks of that connection read the item without it.
bool indigo_populate_http_blob_item(indigo_item* blob_item);

// The same fetch in steps, for a client that takes its images on a thread of its own rather
// than on the connection's: planned inside the item's update callback (or under the bus lock),
// run later on any thread, cancellable from any thread. Closing the connection cancels every
// fetch of it that is under way.
typedef struct indigo_blob_fetch indigo_blob_fetch;
// Null when the item has no URL or no live connection owns it. expected_size > 0 bounds the
// transfer when the server announced no size, or more.
indigo_blob_fetch* indigo_plan_blob_fetch(const indigo_item* blob_item, long expected_size);
// A fetch whose server offers more than expected may still be taken when the image's own
// header accounts for it: once the first bytes are in (up to 2880, a FITS header block), the
// sizer is asked how many bytes of image data that header gives (0: none it can vouch for,
// the expected size holds). The fetch is then bounded by that size plus the header allowance,
// never by more than the library's limit. Set it before the run; `context` must outlive it.
typedef long (*indigo_blob_sizer)(const void* head, size_t length, void* context);
void indigo_set_blob_fetch_sizer(indigo_blob_fetch* fetch, indigo_blob_sizer sizer, void* context);
// True with malloc'ed data (the caller frees it) and its size; false with why in `why`
// (INDIGO_VALUE_SIZE bytes, may be null), "cancelled" when it was.
bool indigo_run_blob_fetch(indigo_blob_fetch* fetch, void** data, long* size, char* why);
// When the fetch's last byte came (steady clock, milliseconds), 0 before the first; from any
// thread, while the fetch is not freed.
long long indigo_blob_fetch_last_byte(indigo_blob_fetch* fetch);
// Ends a run under way at once, and makes a later run fail at once.
void indigo_cancel_blob_fetch(indigo_blob_fetch* fetch);
// Not while it runs.
void indigo_free_blob_fetch(indigo_blob_fetch* fetch);

// The bounds of BLOB transfers: the largest BLOB taken inline or by URL, how long a URL
// transfer may go without a byte, and how long it may take in all. Zero leaves a bound as
// it is. Defaults: 512 MiB, 10 s, 120 s.
void indigo_set_blob_limits(size_t max_bytes, int silence_ms, int total_ms);
// Bytes allowed beyond the expected size for a URL BLOB's own header.
#define INDIGO_BLOB_HEADER_ALLOWANCE (256 * 1024)
