#pragma once
// A slow link for tests: a TCP proxy on a free 127.0.0.1 port in front of a server on
// 127.0.0.1, which passes what the client sends at once and what the server sends at a steady
// byte rate, reading from the server no faster (so that the server feels the slow link as it
// would over Wi-Fi). Serves any number of connections; ends them all when destroyed.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

class Throttle_Proxy {
public:
    Throttle_Proxy(int server_port, int64_t bytes_per_second);
    ~Throttle_Proxy();
    Throttle_Proxy(const Throttle_Proxy&) = delete;
    Throttle_Proxy& operator=(const Throttle_Proxy&) = delete;

    // The port clients connect to; 0 when the proxy could not listen (see error()).
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // Bytes passed from the server to clients so far.
    uint64_t bytes_to_clients() const { return to_clients.load(); }

private:
    void accept_loop();
    void relay(int client, int server);

    int server_port;
    int64_t rate;
    int listener = -1;
    int port_ = 0;
    std::string error_;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> to_clients{0};
    std::thread acceptor;
    std::mutex links_lock;
    std::vector<std::thread> links;
};

} // namespace Orvantel::Testing
