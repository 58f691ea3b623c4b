#include "peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace Orvantel::Testing {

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
    if (!command.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, command.folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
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
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the peer left behind in its group (they end on their own when their pipes close).
    ::kill(-pid, SIGKILL);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_with_getprop(int port, const std::string& what, int timeout_s)
{
    const char* tmp = std::getenv("TMPDIR");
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
