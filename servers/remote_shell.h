#pragma once
// One shell command on the server host, and one file copied from it, over an open,
// authenticated SSH session. Both are bounded in time and give up soon after `cancel` is
// set; the caller holds the connection's use_lock. GUI-free.
#include "servers/ssh_connection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace Orvantel_Servers {

struct Remote_Limits {
    int command_seconds = 30;                      // from the request to the exit status
    // For the host to open a channel and start the command; a copy gives the session up only
    // when the host has sent nothing at all for this long.
    int call_seconds = 10;
    int cancel_ms = 600;                           // for the signal that ends a cancelled command
    std::size_t max_output = std::size_t(64) << 20;   // standard output kept of one command
    std::size_t max_download = std::size_t(16) << 20; // bytes of one copied file
    std::size_t host_log = std::size_t(2) << 20;       // bytes a started server's log keeps on the host
};

// Thrown when the user cancelled the step.
class Remote_Cancelled : public std::runtime_error {
public:
    Remote_Cancelled() : std::runtime_error("Cancelled") {}
};

// Thrown when the session has ended under the command (the host closed it, or the network
// went): the session can serve nothing more and must be logged in again.
class Session_Lost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output is framed as standard error is: a login shell's start-up files may print
// there before the command runs (a greeting, with or without its line end) and a wrapping
// shell after it. The command's output is what stands between an opening line ("\n" + open
// + "\n") and a closing mark (close + " " + exit status + "\n"); both hold a word drawn anew
// for each command and never written whole in the command line, so that nothing the host
// prints (a process listing showing that very command line included) can pass for them.
struct Output_Frame {
    std::string open;
    std::string close;
};
// What the command printed, out of all that came on standard output, and the exit status its
// closing mark carries (-2 when there is none: the host's own status is taken then). Output
// without the opening line came from the login shell alone: the command printed nothing.
std::string framed_output(const std::string& raw, const Output_Frame& frame, int& status);

// Runs the command through the remote login shell, appends its standard output to `output`
// as raw bytes and returns its exit status (-1 when the host sent none). Only the command's
// own output is kept: what the login shell prints before or after it (a start-up file's
// greeting) is dropped, on both streams, and the status is the command's even when a
// wrapping login shell ends with another. Standard error is read and dropped. Throws std::runtime_error: "SSH Channel is null"; the session's error
// text (or "Is SSH Connected?") + " Exit Code = " + the library's result when the channel
// cannot be opened or the command not started; the error text alone when the first read
// fails; a text saying so when the time limit passes or the output is larger than allowed;
// Session_Lost when the session is gone or the host does not answer a request within
// limits.call_seconds (a stalled link). Cancelled (Remote_Cancelled), timed out or cut
// short, the command and what it started are ended on the host by their process ids.
int run_remote_command(ssh_session session, const std::string& command, std::string& output,
                       const Remote_Limits& limits, const std::atomic<bool>& cancel);

// A copy asks for the file in blocks of copy_block bytes and keeps up to copy_reads_in_flight
// of those requests on their way at once, so that a link with a long round trip still carries
// the file at its own rate.
inline constexpr uint32_t copy_block = 32768;
inline constexpr std::size_t copy_reads_in_flight = 8;

// How far a copy has come, reported after each block that arrived.
struct Copy_Progress {
    uint64_t copied = 0;          // bytes written to the local file
    uint64_t size = 0;            // the file's size as the host gave it (0: not known)
    std::size_t in_flight = 0;    // read requests sent and not answered yet
};
using Copy_Observer = std::function<void(const Copy_Progress&)>;

// Copies the remote file byte for byte to a new local file made 0600 (an existing file is
// truncated; a link at that name is refused, never followed). The SFTP session is opened
// on first use and kept in the connection; one that fails to start is freed so the next
// copy starts afresh. False with the reason in `error` (the session's error text, the
// runtime library's text for a local failure, a size refused, or "Cancelled" when the user
// cancelled); a failed copy leaves no local file behind. Cancel ends the copy at once while
// it waits for the host's blocks (a step that only the host can end, opening the file or the
// rest of a block that has begun to arrive, first gets its answer); the SSH session stays and
// serves the next command: only the SFTP
// session, with the answers still on their way, is dropped. The session is given up only
// when the host has sent nothing at all for limits.call_seconds: the session's socket is
// then shut down under the waiting call and Session_Lost is thrown, as for a session found
// gone (the SFTP session is freed first; the caller ends the session). `observer`, when
// given, is called on the copying thread after each block.
bool sftp_download(SSH_Connection& connection, const std::string& remote_path, const std::string& local_path,
                   const Remote_Limits& limits, const std::atomic<bool>& cancel, std::string& error,
                   const Copy_Observer& observer = {});

} // namespace Orvantel_Servers
