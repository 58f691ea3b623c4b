#pragma once
// A scripted PHD2 event server for tests, on a free 127.0.0.1 port, written from PHD2's
// public event-server documentation: JSON lines ended by CR LF, a "Version" event as the
// greeting, JSON-RPC replies that echo the request's id. It records every byte a client sends,
// answers requests as PHD2 does (or with scripted lines), sends events when told, in whole or
// in pieces, and can fall silent or close the connection. One client at a time.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel::Testing {

class Phd2_Peer {
public:
    // {"Event": "Version", ..., "PHDVersion": version, "PHDSubver": subversion, ...}
    static std::string version_event(const std::string& version = "2.6.11", const std::string& subversion = "dev4");
    // {"Event": name, "Timestamp": ..., "Host": "guidehost", "Inst": 1, <members>}
    static std::string event(const std::string& name, const std::string& members = "");

    // Lines sent when a client connects (none: a server that never greets).
    explicit Phd2_Peer(std::vector<std::string> greeting = {version_event()});
    ~Phd2_Peer();
    Phd2_Peer(const Phd2_Peer&) = delete;
    Phd2_Peer& operator=(const Phd2_Peer&) = delete;

    // Listens; false with the reason on stderr when it cannot.
    bool start();
    int port() const { return port_; }

    // The lines that answer every later request of a method, in place of PHD2's own reply
    // ({"jsonrpc": "2.0", "result": 0 or the app state, "id": <the request's id>}); "$ID" in
    // them stands for the request's id.
    void answer(const std::string& method, std::vector<std::string> lines);
    // What "get_app_state" answers; "Stopped" at first.
    void set_app_state(const std::string& state);
    // Lines sent now, in one send.
    void send_lines(const std::vector<std::string>& lines);
    // Bytes sent now, as they are.
    void send_bytes(const std::string& bytes);
    // Each line sent in pieces of at most `piece` bytes, with a pause after each piece.
    void send_in_pieces(const std::vector<std::string>& lines, size_t piece, std::chrono::milliseconds gap);
    // A silent server takes requests but sends nothing.
    void set_silent(bool silent);
    void close_client();

    // Every byte received since the start (or clear), and the request lines in it.
    std::string received() const;
    std::vector<std::string> requests() const;
    void clear();
    // True once `count` requests have come (within ms).
    bool wait_for_requests(size_t count, int ms = 10000) const;
    int connections() const;

private:
    void serve();
    void handle_requests();   // with lock_ held
    void send_locked(const std::string& bytes);

    std::vector<std::string> greeting_;
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int port_ = 0;
    int connections_ = 0;
    bool silent_ = false;
    bool stopping_ = false;
    std::string app_state_ = "Stopped";
    std::map<std::string, std::vector<std::string>> answers_;
    std::string received_;
    size_t handled_ = 0;   // bytes of received_ already taken as requests
    std::vector<std::string> requests_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::thread server_;
};

} // namespace Orvantel::Testing
