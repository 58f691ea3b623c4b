#pragma once
// The servers tests' SSH host: one real sshd (tests/peers/sshd_peer.h) per test program, in
// a network namespace of the program's own where it can have one, a login to it through the
// program's own steps, and commands run over that login.
#include "indi_server_peer.h"
#include "sshd_peer.h"
#include "servers/remote_shell.h"
#include "servers/ssh_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Orv_Servers_Test {

using Orvantel::Testing::Sshd_Peer;
using namespace Orvantel_Servers;

// The one sshd of the program, started on first use; null with the reason when it cannot run.
inline Sshd_Peer* sshd(std::string* why = nullptr)
{
    static std::unique_ptr<Sshd_Peer> peer;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        peer = std::make_unique<Sshd_Peer>();
        if (!peer->start()) {
            failure = peer->error();
            peer.reset();
        } else {
            // Stopped (its user removed) when the program ends, whatever the tests did.
            std::atexit([] { peer.reset(); });
        }
    }
    if (why)
        *why = failure;
    return peer.get();
}

#define ORV_REQUIRE_SSHD()                                                                      \
    do {                                                                                        \
        std::string why;                                                                        \
        if (!::Orv_Servers_Test::sshd(&why)) GTEST_FAIL() << "no test sshd: " << why;          \
    } while (0)

inline std::string known_hosts_path() { return std::string(std::getenv("HOME")) + "/.ssh/known_hosts"; }

// Writes the user's known-hosts file (libssh's default) with the given lines.
inline void write_known_hosts(const std::string& lines)
{
    const std::string folder = std::string(std::getenv("HOME")) + "/.ssh";
    std::filesystem::create_directories(folder);
    std::ofstream(known_hosts_path(), std::ios::trunc) << lines;
}

inline Ssh_Target target_of(const Sshd_Peer& peer)
{
    Ssh_Target t;
    t.host = "127.0.0.1";
    t.port = peer.port();
    t.user = peer.user();
    return t;
}

// Logs in as the user would after accepting the host: the host's key is made known first.
// `via_port`: a relay on 127.0.0.1 that leads to the peer (0: the peer's own port).
inline ::testing::AssertionResult log_in(SSH_Connection& connection, const Sshd_Peer& peer,
                                         const std::string& password, int via_port = 0)
{
    Ssh_Target target = target_of(peer);
    std::string known = peer.known_hosts_line();
    if (via_port) {
        target.port = via_port;
        known = "[127.0.0.1]:" + std::to_string(via_port) + known.substr(known.find(' '));
    }
    write_known_hosts(known + "\n");
    std::atomic<bool> cancel{false};
    std::lock_guard<std::mutex> hold(connection.use_lock);
    const Step_Result opened = open_ssh_session(connection, target, Ssh_Limits{}, cancel);
    if (!opened.ok)
        return ::testing::AssertionFailure() << "connect: " << opened.error;
    if (check_host_key(connection).state != Host_Key_State::known)
        return ::testing::AssertionFailure() << "the host key is not known";
    const Step_Result authenticated = authenticate_password(connection, password, cancel);
    if (!authenticated.ok) {
        close_ssh_session(connection);
        return ::testing::AssertionFailure() << "authenticate: " << authenticated.error;
    }
    connection.connected = true;
    return ::testing::AssertionSuccess();
}

struct Remote_Run {
    int status = -1;
    std::string output;
};

// One command over the connection, with its status and standard output.
inline Remote_Run remote(SSH_Connection& connection, const std::string& command, const Remote_Limits& limits = {})
{
    Remote_Run run;
    std::atomic<bool> cancel{false};
    std::lock_guard<std::mutex> hold(connection.use_lock);
    run.status = run_remote_command(connection.session, command, run.output, limits, cancel);
    return run;
}

// Waits (up to 20 s) until the condition holds.
template <typename Condition>
bool eventually(Condition condition, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A file of /proc; empty when its process has gone, even while it is read.
inline std::string proc_text(const std::string& path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        return {};
    }
}

// The processes of this machine whose command line begins with `start` (read from /proc; the
// tests run as root).
inline std::vector<pid_t> processes_with_command(const std::string& start)
{
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        if (proc_text(entry.path().string() + "/cmdline").rfind(start, 0) == 0)
            pids.push_back(pid);
    }
    return pids;
}

// The parent of a process, from /proc (0 when it has gone).
inline pid_t parent_of(pid_t pid)
{
    const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos ? 0 : std::atoi(stat.c_str() + close + 4);
}

// Processes below this test program (its sshd and what that forks) whose command line begins
// with `start`: the sshd processes of a connection that has not logged in yet carry no user
// name, and other programs' sshd peers must not be touched.
inline std::vector<pid_t> own_processes_with_command(const std::string& start)
{
    std::vector<pid_t> own;
    for (pid_t pid : processes_with_command(start)) {
        for (pid_t p = parent_of(pid); p > 1; p = parent_of(p))
            if (p == ::getpid()) {
                own.push_back(pid);
                break;
            }
    }
    return own;
}

// The sshd processes that serve the test user's sessions ("sshd: USER [priv]" and
// "sshd: USER@notty" once a command has run), not the listening server: only those below
// this test program, which the tests stop and end.
inline std::vector<pid_t> session_sshd(const Sshd_Peer& peer) { return own_processes_with_command("sshd: " + peer.user()); }

// The test user's running processes of that program name (zombies left out).
inline std::vector<pid_t> user_programs(const Sshd_Peer& peer, const std::string& name)
{
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        const std::string status = proc_text(entry.path().string() + "/status");
        const auto field = [&](const std::string& key) {
            const std::size_t at = status.find("\n" + key + ":\t");
            const std::size_t from = at == std::string::npos ? std::string::npos : at + key.size() + 3;
            return from == std::string::npos ? std::string() : status.substr(from, status.find_first_of("\t\n", from) - from);
        };
        if (status.rfind("Name:\t" + name + "\n", 0) == 0 && field("Uid") == std::to_string(peer.uid()) &&
            field("State").rfind("Z", 0) != 0)
            pids.push_back(pid);
    }
    return pids;
}

// Lines of the sshd log that show an authentication request of any method.
inline std::size_t auth_requests(const Sshd_Peer& peer)
{
    const std::string log = peer.log();
    std::size_t count = 0;
    for (std::size_t at = log.find("userauth-request"); at != std::string::npos;
         at = log.find("userauth-request", at + 1))
        ++count;
    return count;
}

// Connections the sshd log shows as ended; a request sent just before an end would be in the
// log by the time the end is.
inline std::size_t closed_connections(const Sshd_Peer& peer)
{
    const std::string log = peer.log();
    std::size_t count = 0;
    for (const char* mark : {"Connection closed by", "Disconnected from", "Connection reset by"})
        for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            ++count;
    return count;
}

// The test account's login shell, for the tests that change it; /bin/sh again at the end.
// The script lives in a folder of its own inside the peer's folder, with `programs` (name,
// script) beside it: a shell that puts its own folder ("${0%/*}") first in PATH gives the
// account's commands those stand-ins.
class Login_Shell {
public:
    Login_Shell(Sshd_Peer& peer, const std::string& script,
                const std::vector<std::pair<std::string, std::string>>& programs = {})
        : peer(peer)
    {
        std::string pattern = peer.folder() + "/shell.XXXXXX";
        if (peer.folder().empty() || !::mkdtemp(pattern.data())) {
            ADD_FAILURE() << "no folder for the login shell in '" << peer.folder() << "': " << std::strerror(errno);
            return;
        }
        folder = pattern;
        ::chmod(folder.c_str(), 0755);
        for (const auto& [name, text] : programs) {
            const std::string program = folder + "/" + name;
            std::ofstream(program) << text;
            if (::chmod(program.c_str(), 0755) != 0) {
                ADD_FAILURE() << "the stand-in " << program << " could not be made: " << std::strerror(errno);
                return;
            }
        }
        path = folder + "/shell";
        std::ofstream(path) << script;
        changed = ::chmod(path.c_str(), 0755) == 0 && peer.set_login_shell(path);
        if (!changed)
            ADD_FAILURE() << "the test account's login shell could not be set to " << path;
    }
    ~Login_Shell()
    {
        if (changed)
            peer.set_login_shell("/bin/sh");
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }
    Login_Shell(const Login_Shell&) = delete;
    Login_Shell& operator=(const Login_Shell&) = delete;
    bool changed = false;

private:
    Sshd_Peer& peer;
    std::string folder, path;
};

} // namespace Orv_Servers_Test
