#pragma once
// Starting and stopping the programs the test peers run: each in a process group of its own
// (stopping the group ends whatever it started), standard input from /dev/null, standard
// output and error appended to a log file, an environment of its own.
//
// A peer ends with its test program however the program ends (a failed assertion, Ctrl-C,
// SIGTERM, SIGKILL from a time-out): each group is listed with a guard (orv_peer_launcher
// --guard, started with the first peer) that holds the other end of a socket only this
// process holds; when the socket closes, the guard ends the groups still listed.
#include <sys/types.h>

#include <string>
#include <vector>

namespace Orvantel::Testing {

struct Peer_Command {
    std::vector<std::string> argv;   // argv[0] is looked up in PATH
    std::vector<std::string> env;
    std::string log_path;
    std::string folder;              // the working folder; empty: this process's
    bool truncate_log = false;
};

// The child's process id, or -1 with the reason in error.
pid_t spawn_peer(const Peer_Command& command, std::string& error);
// Waits up to grace_ms for a peer that was told to end, kills its group after that, and reaps
// it. Returns its exit status (-1 when it did not exit by itself).
int reap_peer(pid_t pid, int grace_ms);
// The process group `group` (a peer started otherwise than by spawn_peer, in a group of its
// own) listed with the guard, or taken off once the test has ended it. False when no guard
// could be started (the reason on standard error).
bool guard_group(pid_t group);
void release_group(pid_t group);
// Runs a command to its end; its exit status, -1 when it could not run.
int run_peer_command(const Peer_Command& command);

// What a second client reads from an INDI or INDIGO server on 127.0.0.1 with libindi's own
// indi_getprop, e.g. "Filter Simulator.FILTER_NAME.FILTER_SLOT_NAME_1": the value alone, ""
// when nothing answered within timeout_s (it answers as soon as it has the value).
std::string read_with_getprop(int port, const std::string& what, int timeout_s = 5);

} // namespace Orvantel::Testing
