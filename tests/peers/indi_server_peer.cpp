#include "indi_server_peer.h"

#include "peer_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace Orvantel::Testing {

namespace {

using Clock = std::chrono::steady_clock;

int connect_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::vector<std::string> Indi_Server_Peer::default_drivers()
{
    return {"indi_simulator_ccd", "indi_simulator_wheel", "indi_simulator_focus", "indi_simulator_telescope"};
}

Indi_Server_Peer::Indi_Server_Peer(std::vector<std::string> drivers) : drivers_(std::move(drivers)) {}

Indi_Server_Peer::~Indi_Server_Peer()
{
    stop();
    if (!home_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

int Indi_Server_Peer::free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

std::string Indi_Server_Peer::output() const
{
    std::ifstream in(log_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Indi_Server_Peer::spawn(int port)
{
    port_ = port > 0 ? port : free_port();
    if (port_ <= 0) {
        error_ = "no free port";
        return false;
    }
    // The driver FIFO and the local-domain socket name are private to this server, so that
    // servers of tests running in parallel never meet.
    const std::string fifo = home_ + "/indififo";
    if (::access(fifo.c_str(), F_OK) != 0 && ::mkfifo(fifo.c_str(), 0600) != 0) {
        error_ = std::string("mkfifo: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args = {"indiserver", client_messages_ ? "-vv" : "-v", "-p", std::to_string(port_), "-f", fifo,
                                     "-u", home_ + "/indiserver.socket"};
    for (const auto& d : drivers_)
        args.push_back(d);
    // Its own process group: stopping the group ends the driver processes too.
    pid_ = spawn_peer({args, {"HOME=" + home_, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, log_path_, home_}, error_);
    return pid_ > 0;
}

bool Indi_Server_Peer::answers(const std::string& ready_device, int timeout_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string wanted = ready_device.empty() ? "<def" : "device=\"" + ready_device + "\"";
    while (Clock::now() < end) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "indiserver ended at start-up: " + output();
            return false;
        }
        const int fd = connect_loopback(port_);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const std::string ask = "<getProperties version=\"1.7\"/>\n";
        (void)!::write(fd, ask.data(), ask.size());
        std::string seen;
        char buffer[4096];
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, size_t(n));
            if (seen.find(wanted) != std::string::npos) {
                ::close(fd);
                return true;
            }
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "indiserver did not answer within " + std::to_string(timeout_ms) + " ms: " + output();
    return false;
}

bool Indi_Server_Peer::start(const std::string& ready_device, int timeout_ms)
{
    if (running())
        return true;
    if (home_.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-indi-peer.XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        home_ = pattern;
        log_path_ = home_ + "/indiserver.log";
    }
    // Another test may take the port between our probe and the server's bind: try a few ports.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!spawn(0))
            return false;
        if (answers(ready_device, timeout_ms))
            return true;
        stop();
    }
    return false;
}

bool Indi_Server_Peer::restart(const std::string& ready_device, int timeout_ms)
{
    if (running())
        return true;
    if (home_.empty() || port_ <= 0) {
        error_ = "restart of a server that never ran";
        return false;
    }
    // Clients know the server by its port: it comes back on that one or not at all.
    if (!spawn(port_))
        return false;
    if (answers(ready_device, timeout_ms))
        return true;
    stop();
    return false;
}

int Indi_Server_Peer::set_property(const std::string& assignment) const
{
    if (pid_ <= 0)
        return -1;
    return run_peer_command({{"indi_setprop", "-p", std::to_string(port_), "-h", "127.0.0.1", assignment},
                             {"HOME=" + home_, "PATH=/usr/bin:/bin"},
                             log_path_,
                             ""});
}

void Indi_Server_Peer::reap(int grace_ms)
{
    reap_peer(pid_, grace_ms);
    pid_ = -1;
}

void Indi_Server_Peer::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    reap(3000);
}

void Indi_Server_Peer::kill_now()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    reap(3000);
}

} // namespace Orvantel::Testing
