#pragma once
// The web solver's request and reply layer over libcurl: one connection (kept open between the
// requests of a sequence), HTTPS with the certificate and the host name checked unless the
// service address says "http://", time-outs for connecting and for a server that stops
// sending, and a cancel that ends a waiting transfer at once. The caller writes each request's
// path, content type and body; the reply's JSON text comes back. Failures throw
// std::runtime_error with the texts the solve sequence reports ("ERROR: " + step + ending),
// and "CANCEL" once a cancel was seen.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Orvantel_Astrometry {

// Where the web service is: the address setting ("https://" is the default, "http://" is used
// as given; a path after the host is dropped) and the port setting (0 takes the scheme's own).
struct Service_Address {
    bool secure = true;
    std::string host;       // as configured, the text of the Host header
    int port = 443;
    std::string base_url;   // scheme, host and port, no trailing "/"
};
// Throws std::runtime_error for an empty address or one holding blanks or control characters.
Service_Address service_address(const std::string& address, int port);

struct Transport_Settings {
    std::string ca_file;              // certificate authorities to trust; empty: the system's
    long connect_timeout_ms = 25000;  // the whole connection set-up, TLS included
    long stall_timeout_s = 60;        // a transfer that moves no byte for this long fails
    // The whole reply, from the moment the request is sent, however slowly its bytes arrive.
    long reply_timeout_ms = 60000;
    int poll_interval_ms = 3000;      // the pause between two polls of the service
};

struct Http_Request {
    int step = 0;                 // 1 login, 2 upload, 3 submission, 4 job status, 5 job information
    std::string path;             // "/api/login"
    std::string content_type;
    std::string body;             // empty: no body, and no Content-Length either
    bool in_pieces = false;       // send the body in pieces of at most max_piece bytes
};

class Http_Session {
public:
    static constexpr size_t max_piece = 1u << 20;
    // Replies are small JSON objects; a server that sends more than this is not the service.
    static constexpr size_t max_reply = 4u << 20;

    // log: the owner's log (its tag in front); cancel: the owner's flag, read during transfers.
    Http_Session(const Service_Address& address, const Transport_Settings& settings, const std::string& user_agent,
                 const std::atomic<bool>& cancel, std::function<void(const std::string&)> log);
    ~Http_Session();
    Http_Session(const Http_Session&) = delete;
    Http_Session& operator=(const Http_Session&) = delete;

    // Sends one request and returns the reply's text from its first "{" on. A reply whose
    // HTTP status is not 200 is a failure, whatever its body.
    std::string exchange(const Http_Request& request);
    // Any thread: makes a waiting transfer look at the cancel flag now.
    void wake();

    // The sizes of the pieces the last body was sent in.
    const std::vector<size_t>& pieces() const { return sent_pieces; }

private:
    [[noreturn]] void fail(const std::string& text);
    std::string failure_text(int code, int step) const;

    Service_Address address;
    Transport_Settings settings;
    std::string user_agent;
    const std::atomic<bool>& cancel;
    std::function<void(const std::string&)> log;
    void* multi = nullptr;   // CURLM*, its connection cache holds the open connection
    void* easy = nullptr;    // CURL*
    char error_buffer[256] = {};
    bool request_started = false;   // the connection stood and the request was on its way
    std::vector<size_t> sent_pieces;
};

// Sets the HTTP library up once for the process; its set-up must not race another thread's, so
// the solver calls this on the GUI thread before any worker starts.
void http_library_init();

// "%XX" for every byte but letters, digits and "-._~".
std::string percent_encoded(const std::string& text);
// The text as a JSON string's contents: quote, backslash and control characters escaped.
std::string json_escaped(const std::string& text);

} // namespace Orvantel_Astrometry
