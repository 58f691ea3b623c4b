#include "throttle_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace Orvantel::Testing {

namespace {

bool send_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

Throttle_Proxy::Throttle_Proxy(int server, int64_t bytes_per_second) : server_port(server), rate(bytes_per_second)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::string("proxy listen: ") + std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor = std::thread([this] { accept_loop(); });
}

Throttle_Proxy::~Throttle_Proxy()
{
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    std::lock_guard hold(links_lock);
    for (std::thread& t : links)
        t.join();
    if (listener >= 0)
        ::close(listener);
}

void Throttle_Proxy::accept_loop()
{
    while (!stopping.load()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer: what the proxy has not read waits in the server, not here.
        const int buffer = 64 * 1024;
        ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(server_port));
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        std::lock_guard hold(links_lock);
        links.emplace_back([this, client, server] { relay(client, server); });
    }
}

void Throttle_Proxy::relay(int client, int server)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int64_t sent = 0;   // server to client, against the rate since the start
    std::vector<char> data(64 * 1024);
    bool open = true;
    while (open && !stopping.load()) {
        const int64_t elapsed_us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        // An idle link does not save up a burst: at most one buffer's worth is owed.
        const int64_t due = rate * elapsed_us / 1000000;
        sent = std::max(sent, due - int64_t(data.size()));
        const int64_t allowed = due - sent;
        pollfd p[2] = {{client, POLLIN, 0}, {server, short(allowed > 0 ? POLLIN : 0), 0}};
        if (::poll(p, 2, 5) < 0 && errno != EINTR)
            break;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, data.data(), data.size(), 0);
            open = n > 0 && send_all(server, data.data(), size_t(n));
        }
        if (open && allowed > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(server, data.data(), size_t(allowed), 0);
            open = n > 0 && send_all(client, data.data(), size_t(n));
            if (n > 0) {
                sent += n;
                to_clients += uint64_t(n);
            }
        }
    }
    ::close(client);
    ::close(server);
}

} // namespace Orvantel::Testing
