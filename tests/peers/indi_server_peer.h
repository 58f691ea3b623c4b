#pragma once
// A real indiserver with driver programs on a free 127.0.0.1 port, for tests. It runs with a
// private temporary HOME (the drivers keep their state in ~/.indi), is ready once it answers a
// getProperties with the first driver's definitions, and is stopped by its process id (its own
// process group, so the drivers it started go with it).
#include <sys/types.h>

#include <string>
#include <vector>

namespace Orvantel::Testing {

class Indi_Server_Peer {
public:
    // The four simulators the device clients are tested against.
    static std::vector<std::string> default_drivers();

    explicit Indi_Server_Peer(std::vector<std::string> drivers = default_drivers());
    ~Indi_Server_Peer();
    Indi_Server_Peer(const Indi_Server_Peer&) = delete;
    Indi_Server_Peer& operator=(const Indi_Server_Peer&) = delete;

    // Starts the server and waits (up to timeout_ms) until it answers with the definitions of
    // `ready_device` (empty: any definition). On failure returns false with a reason in error().
    bool start(const std::string& ready_device = "", int timeout_ms = 15000);
    // After stop() or kill_now(): the server and its drivers started afresh on the port and with
    // the HOME they had, as a server restarted by hand. False with a reason in error() if it
    // cannot take that port again.
    bool restart(const std::string& ready_device = "", int timeout_ms = 15000);
    // SIGTERM to the server's process group, then SIGKILL after a grace period; waits for it.
    void stop();
    // SIGKILL at once, as when the server crashes or the host goes away.
    void kill_now();

    // Sets properties through the server with indi_setprop, e.g.
    // "CCD Simulator.CCD_COMPRESSION.INDI_ENABLED=On". Returns its exit status (0 on success).
    int set_property(const std::string& assignment) const;

    // Before start: the server's output also names every message a client sends it.
    void log_client_messages() { client_messages_ = true; }

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& home() const { return home_; }
    const std::string& error() const { return error_; }
    // The server's and drivers' standard output and error so far (for failure messages).
    std::string output() const;

    // A port on 127.0.0.1 that nothing listens on right now (bind to port 0, then close).
    static int free_port();

private:
    // On `port`, or a free one when it is 0.
    bool spawn(int port);
    bool answers(const std::string& ready_device, int timeout_ms);
    void reap(int grace_ms);

    std::vector<std::string> drivers_;
    std::string home_;
    std::string log_path_;
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool client_messages_ = false;
};

} // namespace Orvantel::Testing
