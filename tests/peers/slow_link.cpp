#include "slow_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace Orvantel::Testing {

namespace {

using Clock = std::chrono::steady_clock;

// At most this much is read at once, and owed to a direction that has been idle: an idle link
// does not save up a burst.
constexpr size_t piece_size = 64 * 1024;

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    return a;
}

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

// One direction of a connection: what it has read, each piece with the time it is due at the
// other end (an empty piece: the sender's end), against its rate since the start.
struct Direction {
    int from = -1, to = -1;
    int64_t rate = 0;
    int64_t read = 0;
    bool ended = false;   // the sender's end was read
    bool closed = false;  // ... and passed on
    std::deque<std::pair<Clock::time_point, std::string>> pieces;

    // How many bytes the rate lets it read now.
    int64_t allowed(Clock::time_point start, Clock::time_point now)
    {
        if (rate <= 0)
            return int64_t(piece_size);
        const int64_t elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        const int64_t due = rate * elapsed_us / 1000000;
        read = std::max(read, due - int64_t(piece_size));
        return std::min(due - read, int64_t(piece_size));
    }
};

} // namespace

struct Slow_Link::Connection {
    int client = -1, server = -1;
    std::thread thread;
};

Slow_Link::Slow_Link(int server, Link_Shape link) : server_port(server), shape(link)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::string("slow link listen: ") + std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor = std::thread([this] { accept_loop(); });
}

Slow_Link::~Slow_Link()
{
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    std::lock_guard hold(connections_lock);
    for (auto& c : connections) {
        // A send into a peer that reads nothing more ends here too.
        ::shutdown(c->client, SHUT_RDWR);
        ::shutdown(c->server, SHUT_RDWR);
        c->thread.join();
        ::close(c->client);
        ::close(c->server);
    }
    if (listener >= 0)
        ::close(listener);
}

void Slow_Link::accept_loop()
{
    while (!stopping.load()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Small receive buffers on a slow direction: what the relay has not read waits in its
        // sender, not here.
        const int buffer = int(piece_size);
        if (shape.to_client_bytes_per_second > 0 && server >= 0)
            ::setsockopt(server, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        if (shape.to_server_bytes_per_second > 0)
            ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        const sockaddr_in address = loopback(server_port);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        std::lock_guard hold(connections_lock);
        auto c = std::make_unique<Connection>();
        c->client = client;
        c->server = server;
        Connection& added = *c;
        connections.push_back(std::move(c));
        added.thread = std::thread([this, &added] { relay(added); });
    }
}

void Slow_Link::relay(Connection& c)
{
    const auto start = Clock::now();
    Direction up, down;   // client to server, server to client
    up.from = down.to = c.client;
    up.to = down.from = c.server;
    up.rate = shape.to_server_bytes_per_second;
    down.rate = shape.to_client_bytes_per_second;
    std::vector<char> data(piece_size);
    bool open = true;
    while (open && !stopping.load() && !(up.closed && down.closed)) {
        auto now = Clock::now();
        Direction* directions[] = {&up, &down};
        pollfd p[2];
        int64_t allowed[2];
        auto wake = now + std::chrono::milliseconds(5);
        for (int i = 0; i < 2; ++i) {
            Direction& d = *directions[i];
            allowed[i] = d.ended ? 0 : d.allowed(start, now);
            p[i] = {d.from, short(allowed[i] > 0 ? POLLIN : 0), 0};
            if (!d.pieces.empty())
                wake = std::min(wake, d.pieces.front().first);
        }
        const int wait_ms =
            int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()));
        if (::poll(p, 2, wait_ms) < 0 && errno != EINTR)
            break;
        now = Clock::now();
        for (int i = 0; i < 2 && open; ++i) {
            Direction& d = *directions[i];
            if (allowed[i] > 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(d.from, data.data(), size_t(allowed[i]), 0);
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (n <= 0) {
                    d.ended = true;
                    d.pieces.emplace_back(now + shape.delay, std::string());
                } else {
                    d.read += n;
                    d.pieces.emplace_back(now + shape.delay, std::string(data.data(), size_t(n)));
                }
            }
            while (open && !d.pieces.empty() && d.pieces.front().first <= now) {
                const std::string piece = std::move(d.pieces.front().second);
                d.pieces.pop_front();
                if (piece.empty()) {
                    ::shutdown(d.to, SHUT_WR);
                    d.closed = true;
                    break;
                }
                open = send_all(d.to, piece.data(), piece.size());
                if (open && &d == &down)
                    to_clients += uint64_t(piece.size());
            }
        }
    }
    // Both ends learn the link has gone (the sockets are closed with the relay).
    ::shutdown(c.client, SHUT_RDWR);
    ::shutdown(c.server, SHUT_RDWR);
}

} // namespace Orvantel::Testing
