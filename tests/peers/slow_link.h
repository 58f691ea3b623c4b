#pragma once
// A slow link for tests: a TCP relay on a free 127.0.0.1 port in front of a server on
// 127.0.0.1, as a remote observatory's link or Wi-Fi is. Each direction holds every byte for the
// link's delay on its way, and carries at most its byte rate, reading from its sender no faster
// (so that the sender feels the slow link as it would: what the relay has not read waits in the
// sender). Serves any number of connections; ends them all, and joins every thread, when
// destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

// How slow the link is. A rate of 0 passes that direction as fast as it comes.
struct Link_Shape {
    std::chrono::milliseconds delay{0};
    int64_t to_server_bytes_per_second = 0;
    int64_t to_client_bytes_per_second = 0;
};

class Slow_Link {
public:
    Slow_Link(int server_port, Link_Shape shape);
    ~Slow_Link();
    Slow_Link(const Slow_Link&) = delete;
    Slow_Link& operator=(const Slow_Link&) = delete;

    // The port clients connect to; 0 when the relay could not listen (see error()).
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // Bytes passed from the server to clients so far.
    uint64_t bytes_to_clients() const { return to_clients.load(); }

private:
    struct Connection;
    void accept_loop();
    void relay(Connection& c);

    const int server_port;
    const Link_Shape shape;
    int listener = -1;
    int port_ = 0;
    std::string error_;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> to_clients{0};
    std::thread acceptor;
    std::mutex connections_lock;
    std::vector<std::unique_ptr<Connection>> connections;
};

} // namespace Orvantel::Testing
