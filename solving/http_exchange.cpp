/*
 * Carries one web request at a time to the plate-solving service and hands back the JSON part of
 * the reply. The address setting is first turned into a base URL; a session then keeps one libcurl
 * easy handle and one multi handle, whose connection cache serves the following requests. Each
 * exchange resets the easy handle, sets its options afresh and drives the transfer in a loop,
 * while callbacks feed the body, collect the reply and watch the cancel flag. Another thread may
 * set that flag and then wake the loop. Failures are logged and thrown with the same text.
 */
#include "http_exchange.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace Orvantel_Astrometry {

namespace {

// The prefix has to be given in lower case, since only the text's characters are lowered before
// the comparison.
bool starts_with_nocase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// Shared between exchange and read_piece. It only points at the body, the flag and the list, so
// all three must outlive the transfer.
struct Upload_State {
    const std::string* body = nullptr;
    size_t sent = 0;
    const std::atomic<bool>* cancel = nullptr;
    std::vector<size_t>* pieces = nullptr;
};

// libcurl calls this for the next part of the body. Returning 0 once everything is sent marks the
// end of the body, while the abort code ends the transfer on a cancel.
size_t read_piece(char* buffer, size_t size, size_t count, void* user)
{
    auto* s = static_cast<Upload_State*>(user);
    if (*s->cancel)
        return CURL_READFUNC_ABORT;
    // The smallest of libcurl's buffer, the piece limit and what is left: with 100 bytes unsent
    // and a 65536-byte buffer, room is 100, and on the next call 0.
    const size_t room = std::min({size * count, Http_Session::max_piece, s->body->size() - s->sent});
    std::memcpy(buffer, s->body->data() + s->sent, room);
    s->sent += room;
    if (room > 0)
        s->pieces->push_back(room);
    return room;
}

struct Reply_State {
    std::string text;
    const std::atomic<bool>* cancel = nullptr;
    bool too_large = false;
};

// Returning fewer bytes than were offered makes libcurl break the transfer off, which is how both
// a cancel and an oversized reply end it. The limit is tested before appending, so the text stays
// within max_reply.
size_t take_reply(char* data, size_t size, size_t count, void* user)
{
    auto* s = static_cast<Reply_State*>(user);
    const size_t n = size * count;
    if (*s->cancel)
        return 0;
    if (s->text.size() + n > Http_Session::max_reply) {
        s->too_large = true;
        return 0;
    }
    s->text.append(data, n);
    return n;
}

// Lets check_cancel note when the reply's time starts; the loop in exchange reads that moment to
// enforce reply_timeout_ms.
struct Progress_State {
    const std::atomic<bool>* cancel = nullptr;
    const bool* request_started = nullptr;
    // When the request had gone out whole: the reply's time runs from there.
    std::optional<std::chrono::steady_clock::time_point> sent;
};

int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now)
{
    auto* s = static_cast<Progress_State*>(user);
    // While connecting, both upload counts are 0 and would already look complete, so
    // request_started must be set as well. The moment is stored once and later calls leave it
    // alone.
    if (!s->sent && *s->request_started && upload_now >= upload_total)
        s->sent = std::chrono::steady_clock::now();
    return *s->cancel ? 1 : 0;
}

// libcurl calls this when the connection is up, TLS included, and before the request goes out. The
// flag it sets also separates a connect time-out from a later one in failure_text.
int request_starts(void* user, char*, char*, int, int)
{
    *static_cast<bool*>(user) = true;
    return CURL_PREREQFUNC_OK;
}

// Owns the header list and frees it when exchange is left, by return or by exception. libcurl
// copies each line but not the list itself, so it must live as long as the transfer.
struct Header_List {
    curl_slist* list = nullptr;
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
    ~Header_List() { curl_slist_free_all(list); }
};

} // namespace

void http_library_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string percent_encoded(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F: 0xC3 becomes "%C3", and
    // a space becomes "%20".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string json_escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The remaining control characters take the four-digit form, so byte 0x01 ends in
            // 0001; six characters and the terminator fit the buffer. Bytes from 0x80 up pass
            // unchanged, which keeps UTF-8 text whole.
            if (c < 0x20) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                out += u;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Trims blanks, takes the scheme off, cuts at the first "/" and then settles the port. The text
// "solver/api" with port 0 gives host "solver", port 443 and a base_url ending in "solver:443".
Service_Address service_address(const std::string& text, int port)
{
    std::string rest = text;
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
        rest.erase(0, 1);
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
        rest.pop_back();
    Service_Address a;
    if (starts_with_nocase(rest, "http://")) {
        a.secure = false;
        rest.erase(0, 7);
    } else if (starts_with_nocase(rest, "https://")) {
        rest.erase(0, 8);
    }
    a.host = rest.substr(0, rest.find('/'));
    // These characters would change how a URL is split, for instance "@" turns what stands before
    // it into user information, or they have no place in a header line.
    const bool bad = std::any_of(a.host.begin(), a.host.end(), [](unsigned char c) {
        return c <= ' ' || c == 0x7f || c == '@' || c == '?' || c == '#' || c == '\\';
    });
    if (a.host.empty() || bad)
        throw std::runtime_error("The address of the Astrometry.net service is not valid: \"" + text + "\"");
    // A setting outside 1 to 65535 falls back to the scheme's own port, so 70000 gives 443 with
    // https and 80 with http.
    a.port = port > 0 && port < 65536 ? port : (a.secure ? 443 : 80);
    const bool has_port = a.host.find(':') != std::string::npos && a.host.front() != '[';
    // A port written in the address wins over the setting: "solver:8080" keeps 8080 here.
    a.base_url = std::string(a.secure ? "https://" : "http://") + a.host +
                 (has_port ? std::string() : ":" + std::to_string(a.port));
    if (has_port)
        a.host = a.host.substr(0, a.host.find(':'));
    return a;
}

// The cancel flag is kept by reference, so its owner must outlive the session.
Http_Session::Http_Session(const Service_Address& where, const Transport_Settings& transport,
                           const std::string& agent, const std::atomic<bool>& cancel_flag,
                           std::function<void(const std::string&)> log_line)
    : address(where), settings(transport), user_agent(agent), cancel(cancel_flag), log(std::move(log_line))
{
    http_library_init();
    multi = curl_multi_init();
    easy = curl_easy_init();
    // The destructor does not run when a constructor throws, so whichever handle was made is
    // released here; both cleanup calls tolerate null.
    if (!multi || !easy) {
        curl_easy_cleanup(static_cast<CURL*>(easy));
        curl_multi_cleanup(static_cast<CURLM*>(multi));
        throw std::runtime_error("Unable to allocate the connection to the Astrometry.net service");
    }
}

Http_Session::~Http_Session()
{
    curl_easy_cleanup(static_cast<CURL*>(easy));
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

// Set the cancel flag before calling this, otherwise the loop wakes, sees nothing and waits again.
// A wake-up that comes just before the wait is not lost: the next curl_multi_poll returns at once.
void Http_Session::wake()
{
    curl_multi_wakeup(static_cast<CURLM*>(multi));
}

void Http_Session::fail(const std::string& text)
{
    log(text);
    throw std::runtime_error(text);
}

// Turns a libcurl code into the reported text, preferring the detailed message in error_buffer
// over the general one. A failed send in step 2 gives "ERROR: 2 ( Error uploading image )".
std::string Http_Session::failure_text(int code, int step) const
{
    const std::string n = std::to_string(step);
    const std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(static_cast<CURLcode>(code));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return "Error 2: ( " + detail + " )";
    case CURLE_COULDNT_CONNECT:
        return "Error 7: ( Unable to connect )";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "The address of the Astrometry.net service is not valid ( " + detail + " )";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return "Secure connection refused ( " + detail + " )";
    case CURLE_OPERATION_TIMEDOUT:
        // The same code covers a connection that took too long and a transfer that stalled;
        // request_started tells which it was.
        if (!request_started)
            return "Timeout while connecting ( check host address )";
        return "ERROR: " + n + " ( Unable to get data from the server )";
    case CURLE_GOT_NOTHING:
        return "ERROR: " + n + " ( No data received from the server )";
    case CURLE_SEND_ERROR:
        if (step == 2)
            return "ERROR: " + n + " ( Error uploading image )";
        return "ERROR: " + n + (step == 1 ? " ( Send JSON Headers )" : " ( Send HTTP Headers )");
    default:
        return "ERROR: " + n + " ( Unable to get data from the server )";
    }
}

// Not for two threads at once, because the handles, error_buffer, request_started and sent_pieces
// belong to the session and are reset for each request.
std::string Http_Session::exchange(const Http_Request& request)
{
    CURL* e = static_cast<CURL*>(easy);
    CURLM* m = static_cast<CURLM*>(multi);
    // Drops the previous request's options, which still point at that call's local objects, but
    // keeps the open connection.
    curl_easy_reset(e);
    error_buffer[0] = 0;
    request_started = false;
    sent_pieces.clear();

    const std::string url = address.base_url + request.path;
    Header_List headers;
    headers.add("Host: " + address.host);
    headers.add("User-Agent: " + user_agent);
    headers.add("Accept: */*");
    if (request.body.empty()) {
        headers.add("Keep-Alive: timeout=10");
        headers.add("Content-Length:");   // a request without a body names no length
    }
    headers.add("Content-Type: " + request.content_type);
    headers.add("Expect:");               // the body follows the headers at once

    Upload_State upload{&request.body, 0, &cancel, &sent_pieces};
    Progress_State progress{&cancel, &request_started, std::nullopt};
    Reply_State reply{{}, &cancel, false};
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
    // Together with the next option: less than 1 byte per second over stall_timeout_s seconds
    // fails the transfer.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings.stall_timeout_s);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.ca_file.c_str());
    // Turns down a reply whose announced length is too large; take_reply counts the bytes of one
    // that announces none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_reply));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, take_reply);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
    // The progress callback is off by default. Without this, check_cancel would not run and the
    // reply's time limit would never start.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, check_cancel);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, request_starts);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &request_started);
    if (request.in_pieces && !request.body.empty()) {
        curl_easy_setopt(e, CURLOPT_READFUNCTION, read_piece);
        curl_easy_setopt(e, CURLOPT_READDATA, &upload);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        // libcurl does not copy this body, so request must stay unchanged until the transfer ends.
        // It is set for an empty body too, as libcurl would otherwise try to read one through its
        // default read callback.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    log("Sending HTTP headers");
    if (cancel)
        fail("CANCEL");
    curl_multi_add_handle(m, e);
    CURLcode result = CURLE_OK;
    bool done = false;
    bool reply_too_slow = false;
    // Each round moves the transfer on, looks for its end, then for a cancel, then for the time
    // limit, and only then waits.
    while (!done) {
        int still_running = 0;
        // An error of the multi handle itself is reported like a failed receive.
        if (curl_multi_perform(m, &still_running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (cancel) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // A server that sends a byte now and then is not stalled, but its reply has a limit.
        int wait_ms = 1000;
        if (progress.sent) {
            const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - *progress.sent)
                                  .count();
            if (used >= settings.reply_timeout_ms) {
                reply_too_slow = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Shortens the wait so that the limit is noticed on time: with 60000 ms allowed and
            // 59400 used, it waits 600 ms instead of 1000.
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, settings.reply_timeout_ms - used));
        }
        // Returns early on network activity or on wake().
        curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
    }
    // Has to come before anything below can throw, since the handle still refers to this call's
    // local objects.
    curl_multi_remove_handle(m, e);

    // A transfer that a cancel broke off reports the cancel, whatever error it ended with.
    if (cancel)
        fail("CANCEL");
    const std::string n = std::to_string(request.step);
    if (reply_too_slow) {
        log("Transfer failed: no complete reply within " + std::to_string(settings.reply_timeout_ms) + " ms");
        // The limit is rounded up to whole seconds: 1500 ms is reported as 2.
        fail("ERROR: " + n + " ( No complete reply from the server within " +
             std::to_string((settings.reply_timeout_ms + 999) / 1000) + " seconds )");
    }
    if (result != CURLE_OK) {
        log(std::string("Transfer failed: ") + (error_buffer[0] ? error_buffer : curl_easy_strerror(result)));
        // When take_reply refuses data libcurl sees just a write error, so too_large puts the size
        // code in its place.
        fail(failure_text(reply.too_large ? CURLE_FILESIZE_EXCEEDED : result, request.step));
    }
    log("Successfully sent HTTP headers, waiting for data");
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    log("Got data from server, parsing JSON (HTTP status " + std::to_string(status) + ")");
    // Redirects are not followed, so a 301 ends here as well.
    if (status != 200)
        fail("ERROR: " + n + " ( The server answered with HTTP status " + std::to_string(status) + " )");
    if (reply.text.empty())
        fail("ERROR: " + n + " ( No data received from the server )");
    const size_t brace = reply.text.find('{');
    if (brace == std::string::npos)
        fail("ERROR: " + n + " ( No JSON in received data )");
    log("Got JSON");
    // Drops whatever precedes the first brace; what follows is neither checked nor trimmed.
    return reply.text.substr(brace);
}

} // namespace Orvantel_Astrometry
