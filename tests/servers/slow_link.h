/*
 * Carries bytes between two sockets with four threads per connection, a reader and a writer for
 * each direction. A reader stamps what it gets with the moment it is due and queues it; the writer
 * sleeps until then and paces the sending, so delay and rate are applied independently. An
 * accepting thread pairs each incoming connection with a new one to the peer. Teardown depends on
 * its order: the accepting thread is woken through a pipe and joined first, then each relay shuts
 * its sockets down to free blocked threads, joins them and closes the sockets.
 */
#pragma once
// An ordinary slow link between the program and a peer on 127.0.0.1: a TCP relay that holds
// every byte for `delay` on its way in each direction and carries at most `bytes_per_second`
// each way, as a remote observatory's link does. The program connects to port(); each
// connection is relayed to the peer's port. Stopped (every connection closed, every thread
// joined) when it goes.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orv_Servers_Test {

class Slow_Link {
public:
    using Clock = std::chrono::steady_clock;

    // If a setup step fails, the constructor returns with port() at 0 and no thread running; the
    // destructor still closes whatever had been opened.
    explicit Slow_Link(int peer_port, std::chrono::milliseconds delay = std::chrono::milliseconds(250),
                       std::size_t bytes_per_second = 200000)
        : peer_port(peer_port), delay(delay), rate(bytes_per_second)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        // The steps run left to right and stop at the first failure. Binding to port 0 lets the
        // system choose a free port, which getsockname then writes back into address.
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(wake, O_CLOEXEC) != 0)
            return;
        listening_port = ntohs(address.sin_port);
        // Started last, because the thread uses the listener and the pipe at once.
        acceptor = std::thread([this] { accept_loop(); });
    }
    ~Slow_Link()
    {
        // Set before the byte is written, so the accepting thread sees it however its poll ends.
        stopping = true;
        if (wake[1] >= 0)
            [[maybe_unused]] const ssize_t n = ::write(wake[1], "x", 1);
        if (acceptor.joinable())
            acceptor.join();
        for (auto& relay : relays)
            relay->stop();
        // The relays must have been stopped by now: destroying a std::thread that is still
        // joinable terminates the program.
        relays.clear();
        for (int fd : {listener, wake[0], wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    Slow_Link(const Slow_Link&) = delete;
    Slow_Link& operator=(const Slow_Link&) = delete;

    // 0 when the relay could not be set up.
    int port() const { return listening_port; }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }

    // One direction of one connection: a reader that stamps what arrives, a writer that sends
    // it on once it is due, at the link's rate.
    struct Direction {
        // Borrowed descriptors: each socket serves both directions, and Relay::stop() closes it
        // once.
        int from = -1, to = -1;
        std::mutex lock;
        std::condition_variable changed;
        // Guarded by lock. Each stamp is the current steady time plus one fixed delay, so the
        // front piece is the first one due.
        std::deque<std::pair<Clock::time_point, std::string>> queue;   // an empty piece: the end
        bool ended = false;
        std::thread reader, writer;
    };

    // Its threads keep pointers to the relay and its directions, so it must not move while they
    // run; that is why it is held through a unique_ptr.
    struct Relay {
        int client = -1, peer = -1;
        Direction up, down;   // client to peer, peer to client
        std::atomic<bool> stopping{false};

        void start(std::chrono::milliseconds delay, std::size_t rate)
        {
            up.from = down.to = client;
            up.to = down.from = peer;
            for (Direction* d : {&up, &down}) {
                d->reader = std::thread([this, d, delay] { read_side(*d, delay); });
                d->writer = std::thread([this, d, rate] { write_side(*d, rate); });
            }
        }
        // End of stream and a read error are treated alike. The end is queued with the same delay,
        // so it cannot overtake data read before it.
        void read_side(Direction& d, std::chrono::milliseconds delay)
        {
            char buffer[16384];
            for (;;) {
                // Reads without holding the lock, so the writer can take pieces while this call
                // blocks.
                const ssize_t n = ::read(d.from, buffer, sizeof buffer);
                std::lock_guard<std::mutex> hold(d.lock);
                if (n <= 0) {
                    d.queue.emplace_back(Clock::now() + delay, std::string());
                    d.changed.notify_all();
                    return;
                }
                d.queue.emplace_back(Clock::now() + delay, std::string(buffer, std::size_t(n)));
                d.changed.notify_all();
            }
        }
        void write_side(Direction& d, std::size_t rate)
        {
            for (;;) {
                std::pair<Clock::time_point, std::string> piece;
                {
                    std::unique_lock<std::mutex> hold(d.lock);
                    // The condition is checked again after each wake-up, and stopping is part of
                    // it, so an idle writer can leave with an empty queue.
                    d.changed.wait(hold, [&] { return stopping || !d.queue.empty(); });
                    if (stopping)
                        return;
                    piece = std::move(d.queue.front());
                    d.queue.pop_front();
                }
                // Returns at once if the moment has passed, so a piece held up behind earlier
                // sending is not delayed a second time.
                std::this_thread::sleep_until(piece.first);
                if (piece.second.empty() || stopping) {
                    ::shutdown(d.to, SHUT_WR);
                    return;
                }
                // At most a tenth of a second's worth at a time, each followed by its time.
                const std::size_t step = std::max<std::size_t>(1, rate / 10);
                // Advances by what send really took, so a partial send goes on from the right
                // byte.
                for (std::size_t at = 0; at < piece.second.size() && !stopping;) {
                    const std::size_t n = std::min(step, piece.second.size() - at);
                    // MSG_NOSIGNAL turns a connection closed at the far end into an error return;
                    // without it SIGPIPE could end the test program.
                    const ssize_t sent = ::send(d.to, piece.second.data() + at, n, MSG_NOSIGNAL);
                    if (sent <= 0)
                        return;
                    at += std::size_t(sent);
                    // Sleeps as long as the bytes take at the given rate: 16384 bytes at 200000
                    // per second give 81920 microseconds.
                    std::this_thread::sleep_for(std::chrono::microseconds(std::size_t(sent) * 1000000 / rate));
                }
            }
        }
        // Shutting the sockets down makes a blocked read or send return, and the notification
        // wakes idle writers. The descriptors are closed only after the joins, so no thread can
        // use a number the system has already given to something else.
        void stop()
        {
            stopping = true;
            for (int fd : {client, peer})
                if (fd >= 0)
                    ::shutdown(fd, SHUT_RDWR);
            for (Direction* d : {&up, &down}) {
                {
                    // Taking the lock closes the gap between a writer's check of stopping and its
                    // wait, in which a notification would be lost.
                    std::lock_guard<std::mutex> hold(d->lock);
                    d->changed.notify_all();
                }
                if (d->reader.joinable())
                    d->reader.join();
                if (d->writer.joinable())
                    d->writer.join();
            }
            for (int fd : {client, peer})
                if (fd >= 0)
                    ::close(fd);
        }
    };

    void accept_loop()
    {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            // The pipe is looked at before the listener, so no further connection is accepted once
            // the destructor has begun.
            if (stopping || (fds[1].revents & POLLIN))
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in to = loopback(peer_port);
            // A peer that does not answer costs the program this one connection; the loop goes on
            // and later ones are tried afresh.
            if (peer < 0 || ::connect(peer, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                ::close(client);
                if (peer >= 0)
                    ::close(peer);
                continue;
            }
            auto relay = std::make_unique<Relay>();
            relay->client = client;
            relay->peer = peer;
            relay->start(delay, rate);
            relays.push_back(std::move(relay));   // only this thread adds; the destructor joins it first
        }
    }

    const int peer_port;
    const std::chrono::milliseconds delay;
    const std::size_t rate;
    int listener = -1;
    // The accepting thread polls the read end; the destructor writes one byte to the other.
    int wake[2] = {-1, -1};
    int listening_port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::unique_ptr<Relay>> relays;
};

} // namespace Orv_Servers_Test
