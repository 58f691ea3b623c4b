// A peer ends with the test program that started it, however the program ends: killed, told
// to end, or gone without running a destructor.
#include "peer_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace Orvantel::Testing;

namespace {

// A stand-in for a test program: it starts a peer that has a child of its own (a server with
// its driver), says the peer's group, and waits to be ended.
pid_t test_program_with_peer(int report, bool exit_at_once)
{
    const pid_t program = ::fork();
    if (program != 0)
        return program;
    Peer_Command command;
    command.argv = {"/bin/sh", "-c", "sleep 1000 & exec sleep 1001"};
    command.env = {"PATH=/usr/bin:/bin"};
    command.log_path = "/dev/null";
    std::string error;
    const pid_t peer = spawn_peer(command, error);
    if (::write(report, &peer, sizeof peer) != sizeof peer)
        _exit(3);
    if (exit_at_once)
        _exit(0);   // no destructor, no reap
    for (;;)
        ::pause();
}

bool group_alive(pid_t group)
{
    // The orphans come to this process (a subreaper): reaped here, they stop counting.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

} // namespace

TEST(PeerProcess, APeerEndsWithItsTestProgramHoweverTheProgramEnds)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Case {
        const char* how;
        int signal;   // 0: the program leaves by _exit()
    };
    for (const Case c : {Case{"SIGKILL", SIGKILL}, Case{"SIGTERM", SIGTERM}, Case{"_exit", 0}}) {
        SCOPED_TRACE(c.how);
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        const pid_t program = test_program_with_peer(pipe_ends[1], c.signal == 0);
        ASSERT_GT(program, 0);
        ::close(pipe_ends[1]);
        pid_t peer = -1;
        ASSERT_EQ(::read(pipe_ends[0], &peer, sizeof peer), ssize_t(sizeof peer));
        ::close(pipe_ends[0]);
        ASSERT_GT(peer, 0) << "the peer did not start";
        // Both of the peer's processes run before the program ends.
        const auto both_run = [&] {
            int members = 0;
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                const pid_t pid = std::atoi(entry.path().filename().c_str());
                if (pid > 0 && ::getpgid(pid) == peer)
                    ++members;
            }
            return members == 2;
        };
        while (!both_run())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (c.signal)
            ::kill(program, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        // The state itself is waited for; a peer that stays keeps the test until CTest ends it.
        const auto start = std::chrono::steady_clock::now();
        while (group_alive(peer)) {
            if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) {
                ::kill(-peer, SIGKILL);
                FAIL() << "the peer's group " << peer << " outlived its test program";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}
