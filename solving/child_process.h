#pragma once
// A program run with an argument vector (never through a shell) whose standard output is read
// whole through a pipe. Standard input is /dev/null, standard error stays the program's own.
// The child runs in a process group of its own, so kill() ends it and anything it started.
// No wait here is without end: a time-out, kill() or the child's own exit ends the reading
// within a moment, even while a descendant that left the group still holds the pipe open.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace Orvantel_Astrometry {

class Child_Process {
public:
    struct Result {
        std::string output;   // everything written to standard output (up to output_limit)
        int exit_status = -1; // the exit code, or -1 when it did not exit by itself
        bool killed = false;  // ended by kill(), the time-out or the output limit
        bool timed_out = false;
        bool output_cut = false; // stopped at output_limit
    };

    // A program that prints without end (a wrong file chosen as the solver) is stopped here.
    static constexpr size_t output_limit = 16u << 20;

    // How long output is still read after the child itself has exited (a descendant may hold
    // the pipe), and after a kill before the pipe is given up.
    static constexpr int linger_ms = 300;
    // How long the reaping of a killed child is waited for.
    static constexpr int reap_limit_ms = 2000;

    Child_Process();
    ~Child_Process();
    Child_Process(const Child_Process&) = delete;
    Child_Process& operator=(const Child_Process&) = delete;

    // Starts argv[0] (searched in PATH when it holds no "/") with the arguments and reads its
    // output until it closes it, then waits for it. timeout_ms < 0 sets no limit of its own
    // (kill() and the child's exit still end it). Throws
    // std::runtime_error "popen() failed!" when the program cannot be started. After kill()
    // (also a kill() that came before the start) it returns with killed set.
    Result run(const std::vector<std::string>& argv, int timeout_ms = -1);
    // Any thread: ends the running child at once (SIGKILL to its group), or makes the next
    // run() return without starting one. reset() makes the object usable again.
    void kill();
    void reset();

private:
    void kill_locked();
    // True once the child has exited (it is not reaped, so its group id stays its own).
    bool child_exited();
    // Reaps the child, waiting at most limit_ms; returns its wait status or -1.
    int reap(int limit_ms);

    std::mutex lock;
    pid_t pid = -1;        // set while a child runs and is not yet reaped (guarded by lock)
    bool kill_requested = false;
    int wake_fd = -1;      // an eventfd written by kill(), so a waiting run() sees it at once
};

} // namespace Orvantel_Astrometry
