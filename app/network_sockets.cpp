#include "network_sockets.h"
#include "app/wx_text.h"

#include "log.h"
#include "orv_events.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace Orvantel_ADV {

namespace {

// Closes a socket that a failing connect made, unless the connect succeeds and hands it on.
struct Socket_Guard {
    int fd = -1;
    ~Socket_Guard()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int s = fd;
        fd = -1;
        return s;
    }
};

// A cancel from another thread is seen within this time while a connect is waiting.
constexpr int cancel_poll_ms = 50;

bool set_blocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// A peer that accepts and then stays silent must not block a reader for ever: a read waits
// at most this long and then fails with EAGAIN, which the caller handles like a time-out.
void set_receive_timeout(int fd)
{
    timeval limit{Orv_NetworkSockets::receive_timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

} // namespace

std::string wsa_error_text(int code)
{
    if (code == 0)
        return "No error.";
    return "WSA Error " + std::to_string(code) + ": " + std::strerror(code);
}

std::string resolver_error_text(int code)
{
    if (code == 0)
        return "No error.";
    if (code == EAI_SYSTEM)
        return wsa_error_text(errno);
    return "WSA Error " + std::to_string(code) + ": " + gai_strerror(code);
}

Orv_NetworkSockets::Orv_NetworkSockets(const std::string& prefix, int tag, wxEvtHandler* target)
    : target_(target), tag_(tag), prefix_(prefix)
{
}

void Orv_NetworkSockets::fail(const std::string& message)
{
    log_line(prefix_ + message, Log_Level::info);
    throw std::runtime_error(message);
}

void Orv_NetworkSockets::post_event(const std::string& text, Orvantel::Ids::Qz_Event_Id event_id)
{
    if (!target_) {
        log_line(prefix_ + "Event blocked", Log_Level::info);
        return;
    }
    Orv_QZ_Event event(EVT_ORV_QZ, event_id);
    event.SetString(Orvantel::to_wx(text));
    event.int3 = tag_;
    target_->AddPendingEvent(event);
}

bool Orv_NetworkSockets::cancel()
{
    return cancel_requested_.exchange(true);
}

int Orv_NetworkSockets::connect_with_timeout(const std::string& host, int port, int timeout_s, int attempts,
                                             Orvantel::Ids::Qz_Event_Id event_id)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0 || !found)
        fail("Error 2: ( " + resolver_error_text(resolved) + " )");
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

    Socket_Guard guard;
    guard.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (guard.fd < 0)
        fail("Error 3: ( " + wsa_error_text(errno) + " )");
    if (!set_blocking(guard.fd, false))
        fail("Error 4: ( " + wsa_error_text(errno) + " )");

    if (::connect(guard.fd, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            fail("Error 5: ( " + wsa_error_text(errno) + " )");

        if (attempts < 1)
            attempts = 1;
        int waits = 0;
        int ready = 0;
        int poll_errno = 0;
        for (;;) {
            // One wait of timeout_s, in short slices so that cancel() ends it at once.
            pollfd entry{guard.fd, POLLOUT, 0};
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
            for (;;) {
                if (cancel_requested_)
                    fail("Connection cancelled");
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    ready = 0;
                    break;
                }
                ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, cancel_poll_ms)));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready != 0)
                    break;
            }
            poll_errno = ready < 0 ? errno : 0;
            ++waits;
            if (ready > 0 || waits >= attempts)
                break;
            post_event("Failed, retrying " + std::to_string(waits), event_id);
            log_line(prefix_ + "Timeout, retrying", Log_Level::info);
        }
        if (ready < 0)
            fail("Error 6: ( " + wsa_error_text(poll_errno) + " )");
        if (ready == 0)
            fail("Timeout while connecting ( check host address )");
        // Writable also means "finished with an error": a refusal shows only in SO_ERROR.
        int so_error = 0;
        socklen_t length = sizeof so_error;
        if (getsockopt(guard.fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0 || so_error != 0)
            fail("Error 7: ( Unable to connect )");
    }

    if (!set_blocking(guard.fd, true))
        fail("Error 8: ( " + wsa_error_text(errno) + " )");
    set_receive_timeout(guard.fd);
    socket_ = guard.release();
    return socket_;
}

int Orv_NetworkSockets::connect(const std::string& host, int port, Orvantel::Ids::Qz_Event_Id event_id)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0 || !found)
        fail("Error 2: ( " + resolver_error_text(resolved) + " )");
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

    Socket_Guard guard;
    guard.fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (guard.fd < 0)
        fail("Error 3: ( " + wsa_error_text(errno) + " )");
    if (::connect(guard.fd, found->ai_addr, found->ai_addrlen) != 0)
        fail("Error 4: ( " + wsa_error_text(errno) + " )");
    set_receive_timeout(guard.fd);
    post_event("Connected to " + host, event_id);
    socket_ = guard.release();
    return socket_;
}

void Orv_NetworkSockets::close()
{
    if (socket_ < 0)
        return;
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
    socket_ = -1;
}

} // namespace Orvantel_ADV
