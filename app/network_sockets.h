#pragma once
// One outgoing TCP connection with a time-out and a number of waits, reported to an owner
// window by Orv_QZ_Event (the client's tag in int3). The caller reads and writes the
// connected socket itself. Failures are logged with the caller's prefix and thrown as
// std::runtime_error with a numbered text.
#include "app/orv_ids.h"

#include <atomic>
#include <string>

class wxEvtHandler;

namespace Orvantel_ADV {

class Orv_NetworkSockets {
public:
    Orv_NetworkSockets(const std::string& prefix, int tag, wxEvtHandler* target);
    virtual ~Orv_NetworkSockets() = default;   // does not close the socket: close() does

    // A read on a returned socket waits at most this long for the peer (SO_RCVTIMEO), then
    // fails with EAGAIN.
    static constexpr int receive_timeout_s = 60;

    // Non-blocking connect, waiting up to timeout_s per attempt on the same pending
    // connect; returns the connected (blocking) socket. A cancel() from another thread ends
    // the wait within 100 ms with the failure "Connection cancelled".
    int connect_with_timeout(const std::string& host, int port, int timeout_s, int attempts,
                             Orvantel::Ids::Qz_Event_Id event_id);
    // Blocking connect without time-out; returns the connected socket.
    int connect(const std::string& host, int port, Orvantel::Ids::Qz_Event_Id event_id);
    // Shuts the stored socket down both ways and closes it; harmless without one.
    void close();
    // Raises the cancel flag (also ends a connect that is waiting, and makes a later
    // connect_with_timeout fail at its first wait); returns its previous value.
    bool cancel();
    void post_event(const std::string& text, Orvantel::Ids::Qz_Event_Id event_id);

    int socket() const { return socket_; }

private:
    [[noreturn]] void fail(const std::string& message);

    wxEvtHandler* target_;
    int tag_;
    int socket_ = -1;
    std::string prefix_;
    std::atomic<bool> cancel_requested_{false};
};

// "No error." for 0, else "WSA Error " + code + ": " + strerror text (the errno value).
std::string wsa_error_text(int code);
// The same form for getaddrinfo result codes (gai_strerror).
std::string resolver_error_text(int code);

} // namespace Orvantel_ADV
