/*
 * Runs child programs in process groups of their own, keeps those groups listed with a separate
 * guard process, and turns their endings into exit codes. spawn_peer launches a program and lists
 * its group; reap_peer or run_peer_command then waits, kills what remains of the group and takes
 * it off the list. The guard is started on first use, and one mutex covers its start and the
 * messages to it. read_with_getprop builds on this: it runs a client with its output in a
 * temporary file and returns that text.
 */
#include "peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace Orvantel::Testing {

namespace {

std::mutex guard_mutex;
int guard_socket = -1;   // this process's end; the guard sees it close when the process ends
pid_t guard_owner = 0;   // the process that started the guard (a forked child starts its own)

bool start_guard()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::fprintf(stderr, "peer guard: socketpair: %s\n", std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The guard finds its end at descriptor 3. Both originals are close-on-exec, so a peer spawned
    // later does not inherit guard_socket and hold the connection open after this process has
    // gone.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own: a Ctrl-C at the terminal does not reach it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    char* argv[] = {const_cast<char*>(ORV_PEER_LAUNCHER), const_cast<char*>("--guard"), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(ends[1]);
    int status = 0;
    // The guard leaves at once (its second process stays, out of this process tree).
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "peer guard: cannot start %s: %s\n", argv[0], rc ? std::strerror(rc) : "it failed");
        ::close(ends[0]);
        return false;
    }
    // Set only after a good start: a failed one leaves guard_socket at -1, and the next tell_guard
    // tries again.
    guard_socket = ends[0];
    guard_owner = ::getpid();
    return true;
}

bool tell_guard(char what, pid_t group)
{
    std::lock_guard<std::mutex> lock(guard_mutex);
    // The guard of the parent of a forked child knows the parent's groups, and its numbers may
    // mean other processes (a child in a PID namespace of its own): the child has its own guard.
    if (guard_socket >= 0 && guard_owner != ::getpid())
        guard_socket = -1;
    if (guard_socket < 0 && !start_guard())
        return false;
    const std::string line = what + std::to_string(group) + "\n";
    return ::send(guard_socket, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
}

} // namespace

// Groups 0 and 1 are refused: negated for kill(), 0 means the caller's own group and -1 every
// process it may signal.
bool guard_group(pid_t group) { return group > 1 && tell_guard('+', group); }

void release_group(pid_t group)
{
    if (group > 1)
        tell_guard('-', group);
}

pid_t spawn_peer(const Peer_Command& command, std::string& error)
{
    std::vector<std::string> args = command.argv, env = command.env;
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, command.log_path.c_str(),
                                     O_WRONLY | O_CREAT | (command.truncate_log ? O_TRUNC : O_APPEND), 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Actions run in the order added. The log is opened before the change of folder, so a relative
    // log_path counts from this process's folder.
    if (!command.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, command.folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a new group numbered like its pid, which is why
    // kill(-pid) reaches the whole group.
    posix_spawnattr_setpgroup(&attr, 0);
    // Ignored signals stay ignored across exec; without this reset a peer could inherit that for
    // SIGTERM or SIGPIPE from the test program.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return -1;
    }
    if (!guard_group(pid)) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        error = "cannot start " + args[0] + ": no guard to end it with the test (" ORV_PEER_LAUNCHER " --guard)";
        return -1;
    }
    return pid;
}

int reap_peer(pid_t pid, int grace_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    int status = 0;
    bool exited = false;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) {
            exited = r == pid;
            break;
        }
        // Checked after waitpid, so even a grace_ms of 0 collects the status of a peer that has
        // already ended.
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the peer left behind in its group (they end on their own when their pipes close).
    ::kill(-pid, SIGKILL);
    // Released last, so the guard covers the group until it has been killed. A stale entry could
    // later name an unrelated group, since the system reuses numbers.
    release_group(pid);
    // Exit code 3 gives 3; a peer ended by a signal, its own or the kill at the deadline, gives
    // -1.
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_peer_command(const Peer_Command& command)
{
    std::string error;
    const pid_t pid = spawn_peer(command, error);
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::kill(-pid, SIGKILL);   // what it left in its group
    release_group(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_with_getprop(int port, const std::string& what, int timeout_s)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the real name over the X's, so folder holds the created path afterwards.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-getprop.XXXXXX";
    if (!::mkdtemp(folder.data()))
        return "";
    const std::string out = folder + "/out";
    Peer_Command c{{"indi_getprop", "-1", "-t", std::to_string(timeout_s), "-h", "127.0.0.1", "-p",
                    std::to_string(port), what},
                   {"PATH=/usr/bin:/bin", std::string("HOME=") + folder},
                   out,
                   "",
                   true};
    run_peer_command(c);
    std::ifstream in(out);
    std::ostringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return value;
}

} // namespace Orvantel::Testing
