#pragma once
// The SSH connection of one framework (INDI or INDIGO) to the computer that runs its device
// server, and the steps of logging in over it. The general side panel owns one record per
// framework; the SSH login dialog and the configurator of that framework share it.
//
// Host keys are never trusted silently: the login asks for the key the server presented to
// be checked against the user's known hosts before any password is sent. An unknown host
// is shown with its SHA-256 fingerprint for the user to accept; a changed key is refused.
//
// Threads: the steps below may run on a worker thread (the window waits with a busy
// indicator); whoever uses the session holds `use_lock`, so two threads never use it at
// once. Every step is bounded in time and gives up soon after `cancel` is set. GUI-free.
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <atomic>
#include <mutex>
#include <string>

namespace Orvantel_Servers {

struct SSH_Connection {
    SSH_Connection() = default;
    // Frees what is left of the session without a disconnect (the program is ending).
    ~SSH_Connection();
    SSH_Connection(const SSH_Connection&) = delete;
    SSH_Connection& operator=(const SSH_Connection&) = delete;

    ssh_session session = nullptr;
    // True only after a successful password authentication; written on the GUI thread.
    bool connected = false;
    // The SFTP session of the downloads, opened over `session` by the first one and freed
    // before the session goes, so that it never outlives the session it belongs to.
    sftp_session sftp = nullptr;
    std::mutex use_lock;
};

struct Ssh_Target {
    std::string host;
    int port = 22;       // 0: the library's default SSH port
    std::string user;    // empty: the local user's name
};

// Time limits of the steps, in seconds (tests shorten them).
struct Ssh_Limits {
    int connect_seconds = 15;
    int call_seconds = 10;   // each blocking call of the library on an open session
};

enum class Host_Key_State { known, unknown, changed, failed };

struct Host_Key_Check {
    Host_Key_State state = Host_Key_State::failed;
    std::string fingerprint;   // "SHA256:..." of the key the server presented
    std::string error;
};

// The answer of a step that can be cancelled: the error text is empty on success.
struct Step_Result {
    bool ok = false;
    bool cancelled = false;
    std::string error;
};

// Creates a session for the target and connects it (no authentication yet). On failure the
// session is freed again. A connection that has a session already is refused and left as it
// is. The caller holds use_lock.
Step_Result open_ssh_session(SSH_Connection& connection, const Ssh_Target& target, const Ssh_Limits& limits,
                             const std::atomic<bool>& cancel);
// Compares the server's key with the user's known hosts ($HOME/.ssh/known_hosts, and the
// system's list).
Host_Key_Check check_host_key(SSH_Connection& connection);
// Adds the server's key to the user's known-hosts file.
Step_Result trust_host_key(SSH_Connection& connection);
// Password authentication, given up after limits.call_seconds without an answer; `connected`
// is left to the caller.
Step_Result authenticate_password(SSH_Connection& connection, const std::string& password,
                                  const std::atomic<bool>& cancel, const Ssh_Limits& limits = Ssh_Limits{});
// Frees the SFTP session, disconnects and frees the session; `connected` becomes false.
void close_ssh_session(SSH_Connection& connection);
// Frees the SFTP session alone.
void close_sftp(SSH_Connection& connection);

// The session's last error text.
std::string session_error(ssh_session session);

} // namespace Orvantel_Servers
