#pragma once
// A real OpenSSH server on a free 127.0.0.1 port, for tests: its own host key, configuration
// and log in a temporary folder, password logins only, for one test account of its own.
//
// The account exists only for this server: the server runs below orv_peer_launcher in a
// mount namespace of its own, where account files written by this peer (the machine's
// accounts and the test account, with a random name, password and a uid no account or
// process of the machine has) stand over /etc/passwd, /etc/group and /etc/shadow. The
// machine's account files are never written, no account tool runs, and the account's home
// is a folder inside the peer's own temporary folder, removed with it. The server is
// stopped by its process id, and only processes below it are ended: the launcher is their
// subreaper, so a daemon a session leaves running stays below it.
//
// Needs root (a server that logs users in, a mount namespace) and /usr/sbin/sshd; start()
// says why it cannot run otherwise, and the tests fail with that reason.
#include <sys/types.h>

#include <string>

namespace Orvantel::Testing {

// Moves this process into a network namespace of its own with its loopback up, so that the
// servers a test starts on fixed ports (7624) meet no other test's. Call it before any
// thread starts (a static initialiser of the test). False, with the reason, when the
// process may not (not root); the test then shares the machine's loopback.
bool enter_private_network(std::string* why = nullptr);

class Sshd_Peer {
public:
    // `sshd`: the server program (the suite's own safety test gives one that fails).
    explicit Sshd_Peer(std::string sshd = "/usr/sbin/sshd");
    ~Sshd_Peer();
    Sshd_Peer(const Sshd_Peer&) = delete;
    Sshd_Peer& operator=(const Sshd_Peer&) = delete;

    bool start(int timeout_ms = 15000);
    void stop();

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    uid_t uid() const { return uid_; }
    const std::string& error() const { return error_; }
    // The server's log so far (LogLevel DEBUG1: every authentication request is in it).
    std::string log() const;
    // "SHA256:..." of the server's host key, as ssh-keygen shows it.
    const std::string& fingerprint() const { return fingerprint_; }
    // A known_hosts line for this server with its own key, or with another key (a host whose
    // key has changed).
    std::string known_hosts_line() const;
    std::string other_key_line() const;
    // Ends the test account's processes below the server this peer started (its sessions and
    // what they left running): SIGTERM, then SIGKILL to those left. Nothing while no server
    // runs.
    void end_user_processes() const;
    // The test account's login shell, as the server sees it.
    bool set_login_shell(const std::string& path);
    // The peer's own temporary folder (in TMPDIR), for the files a test gives the server.
    const std::string& folder() const { return folder_; }
    // orv_peer_launcher (see peer_launcher.cpp).
    static std::string launcher_path();

private:
    bool make_account();
    bool write_accounts(const std::string& shell);
    bool wait_ready(int timeout_ms);

    std::string sshd_, folder_, accounts_, log_path_, user_, password_, password_hash_, home_, fingerprint_,
        error_;
    uid_t uid_ = 0;
    pid_t pid_ = -1;
    int port_ = 0;
    bool account_made_ = false;
};

} // namespace Orvantel::Testing
