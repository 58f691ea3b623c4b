#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace Orvantel_Astrometry {

namespace {

using Clock = std::chrono::steady_clock;

struct Spawn_Setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    Spawn_Setup(int output_fd)
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
        posix_spawnattr_init(&attributes);
        // Its own process group (so a kill reaches what it starts), no inherited signal mask,
        // and default actions for the signals this program handles or ignores itself.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
            sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
    }
    ~Spawn_Setup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

int milliseconds_until(Clock::time_point t)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

} // namespace

Child_Process::Child_Process() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Child_Process::~Child_Process()
{
    kill();
    reap(reap_limit_ms);
    if (wake_fd >= 0)
        ::close(wake_fd);
}

void Child_Process::kill()
{
    std::lock_guard guard(lock);
    kill_requested = true;
    kill_locked();
    if (wake_fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
    }
}

void Child_Process::kill_locked()
{
    // pid is cleared under the lock when the child is reaped, so it never names a reused id.
    if (pid > 0)
        ::kill(-pid, SIGKILL);
}

void Child_Process::reset()
{
    std::lock_guard guard(lock);
    kill_requested = false;
    uint64_t count = 0;
    while (wake_fd >= 0 && ::read(wake_fd, &count, sizeof count) > 0) {
    }
}

bool Child_Process::child_exited()
{
    std::lock_guard guard(lock);
    if (pid <= 0)
        return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == pid;
}

int Child_Process::reap(int limit_ms)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (pid <= 0)
                return -1;
            int s = 0;
            const pid_t r = ::waitpid(pid, &s, WNOHANG);
            if (r == pid) {
                pid = -1;
                return s;
            }
            if (r < 0 && errno != EINTR) {
                pid = -1;
                return -1;
            }
            if (Clock::now() >= end) {
                // Stuck in the kernel even after SIGKILL: given up rather than waited for.
                pid = -1;
                return -1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Child_Process::Result Child_Process::run(const std::vector<std::string>& argv, int timeout_ms)
{
    Result result;
    if (argv.empty() || argv[0].empty())
        throw std::runtime_error("popen() failed!");

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("popen() failed!");
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    {
        std::lock_guard guard(lock);
        if (kill_requested) {
            ::close(fds[0]);
            ::close(fds[1]);
            result.killed = true;
            return result;
        }
        Spawn_Setup setup(fds[1]);
        pid_t child = -1;
        const int rc = ::posix_spawnp(&child, args[0], &setup.actions, &setup.attributes, args.data(), environ);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            throw std::runtime_error("popen() failed!");
        }
        pid = child;
    }

    const bool limited = timeout_ms >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeout_ms : 0);
    // Set once the run is to end: by the time-out, the output limit, kill() or the child's exit.
    // Output that is already on its way is still read until then, never longer.
    std::optional<Clock::time_point> give_up;
    bool stopped = false;   // ended here for its time-out or its output
    auto stop_here = [&] {
        std::lock_guard guard(lock);
        stopped = true;
        kill_locked();
    };
    auto end_soon = [&] {
        if (!give_up)
            give_up = Clock::now() + std::chrono::milliseconds(linger_ms);
    };
    constexpr int exit_check_ms = 20;
    // Large enough that what a pipe holds when the child exits is read at once.
    std::vector<char> buffer(1 << 16);
    bool open = true;
    while (open) {
        int wait_ms = exit_check_ms;
        if (limited && !result.timed_out)
            wait_ms = std::min(wait_ms, milliseconds_until(deadline));
        if (give_up)
            wait_ms = std::min(wait_ms, milliseconds_until(*give_up));
        pollfd p[2] = {{fds[0], POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int ready = ::poll(p, wake_fd >= 0 ? 2 : 1, wait_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
            if (n > 0) {
                if (result.output.size() < output_limit) {
                    result.output.append(buffer.data(), std::min(static_cast<size_t>(n), output_limit - result.output.size()));
                } else if (!result.output_cut) {
                    result.output_cut = true;
                    stop_here();
                    end_soon();
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open = false;   // end of file: everything that held the pipe has closed it
            }
        }
        if (ready > 0 && (p[1].revents & POLLIN)) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_fd, &count, sizeof count);
            end_soon();   // kill() from another thread
        }
        if (limited && !result.timed_out && Clock::now() >= deadline) {
            result.timed_out = true;
            stop_here();
            end_soon();
        }
        if (!give_up && child_exited())
            end_soon();   // a descendant may hold the pipe: what it still sends is not waited for
        if (give_up && Clock::now() >= *give_up)
            break;
    }
    ::close(fds[0]);

    // A child that closed its output but goes on running is held to the same limits.
    while (!child_exited()) {
        if (limited && Clock::now() >= deadline) {
            result.timed_out = true;
            stop_here();
            break;
        }
        {
            std::lock_guard guard(lock);
            if (kill_requested)
                break;
        }
        pollfd p{wake_fd, POLLIN, 0};
        ::poll(&p, wake_fd >= 0 ? 1 : 0, limited ? std::min(exit_check_ms, milliseconds_until(deadline)) : exit_check_ms);
    }

    // Whatever the child left running in its group goes with it. Its id is not reaped yet,
    // so the group id still names this run's group only.
    {
        std::lock_guard guard(lock);
        kill_locked();
    }
    const int status = reap(reap_limit_ms);
    {
        std::lock_guard guard(lock);
        result.killed = kill_requested || stopped;
    }
    if (status >= 0 && WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

} // namespace Orvantel_Astrometry
