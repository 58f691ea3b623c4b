#include "servers/ssh_connection.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace Orvantel_Servers {

namespace {

using Clock = std::chrono::steady_clock;

// Waits a little for the session's socket, so that a non-blocking step is retried when the
// peer has answered rather than in a busy loop.
void wait_for_socket(ssh_session session)
{
    const socket_t fd = ssh_get_fd(session);
    if (fd == SSH_INVALID_SOCKET) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
        p.events |= POLLOUT;
    (void)::poll(&p, 1, 50);
}

Step_Result failure(const std::string& text)
{
    Step_Result r;
    r.error = text;
    return r;
}

Step_Result cancelled()
{
    Step_Result r;
    r.cancelled = true;
    r.error = "Cancelled";
    return r;
}

void free_session(SSH_Connection& connection)
{
    ssh_free(connection.session);
    connection.session = nullptr;
    connection.connected = false;
}

} // namespace

SSH_Connection::~SSH_Connection()
{
    if (sftp)
        sftp_free(sftp);
    if (session)
        ssh_free(session);
}

std::string session_error(ssh_session session)
{
    const char* text = session ? ssh_get_error(session) : nullptr;
    return text ? text : "";
}

Step_Result open_ssh_session(SSH_Connection& connection, const Ssh_Target& target, const Ssh_Limits& limits,
                             const std::atomic<bool>& cancel)
{
    // A session that is there already belongs to a login made or under way elsewhere: it is
    // never connected again, nor freed, from here.
    if (connection.session)
        return failure("The SSH connection is already open");
    connection.session = ssh_new();
    if (!connection.session)
        return failure("Unable to create an SSH session");
    ssh_session s = connection.session;
    const int verbosity = SSH_LOG_NOLOG;
    const long call_seconds = limits.call_seconds;
    ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str());
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    if (target.port > 0)
        ssh_options_set(s, SSH_OPTIONS_PORT, &target.port);
    if (!target.user.empty())
        ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &call_seconds);
    // The user's SSH folder (known hosts, configuration) in the home the program's settings
    // live in; the library alone would take the account's home from the password database.
    if (const char* home = std::getenv("HOME"); home && *home)
        ssh_options_set(s, SSH_OPTIONS_SSH_DIR, (std::string(home) + "/.ssh").c_str());

    // Non-blocking, so that the wait can be given up at its deadline or when cancelled.
    ssh_set_blocking(s, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(limits.connect_seconds);
    for (;;) {
        const int rc = ssh_connect(s);
        if (rc == SSH_OK)
            break;
        if (rc != SSH_AGAIN) {
            Step_Result r = failure(session_error(s));
            free_session(connection);
            return r;
        }
        if (cancel) {
            free_session(connection);
            return cancelled();
        }
        if (Clock::now() > deadline) {
            free_session(connection);
            return failure("No answer from " + target.host + " within " + std::to_string(limits.connect_seconds) +
                           " seconds");
        }
        wait_for_socket(s);
    }
    ssh_set_blocking(s, 1);
    Step_Result ok;
    ok.ok = true;
    return ok;
}

Host_Key_Check check_host_key(SSH_Connection& connection)
{
    Host_Key_Check check;
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(connection.session, &key) != SSH_OK) {
        check.error = session_error(connection.session);
        return check;
    }
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        if (text) {
            check.fingerprint = text;
            ssh_string_free_char(text);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);

    switch (ssh_session_is_known_server(connection.session)) {
    case SSH_KNOWN_HOSTS_OK:
        check.state = Host_Key_State::known;
        break;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        check.state = Host_Key_State::unknown;
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        // OTHER: the host is known with a key of another type, which an attacker who
        // cannot show the real key would also present.
        check.state = Host_Key_State::changed;
        break;
    default:
        check.state = Host_Key_State::failed;
        check.error = session_error(connection.session);
        break;
    }
    return check;
}

Step_Result trust_host_key(SSH_Connection& connection)
{
    if (ssh_session_update_known_hosts(connection.session) != SSH_OK)
        return failure("Unable to add the host key to the known hosts: " + session_error(connection.session));
    Step_Result ok;
    ok.ok = true;
    return ok;
}

Step_Result authenticate_password(SSH_Connection& connection, const std::string& password,
                                  const std::atomic<bool>& cancel, const Ssh_Limits& limits)
{
    ssh_session s = connection.session;
    ssh_set_blocking(s, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(limits.call_seconds);
    int rc = SSH_AUTH_AGAIN;
    while ((rc = ssh_userauth_password(s, nullptr, password.c_str())) == SSH_AUTH_AGAIN) {
        if (cancel) {
            ssh_set_blocking(s, 1);
            return cancelled();
        }
        if (Clock::now() > deadline) {
            ssh_set_blocking(s, 1);
            return failure("The host did not answer the login within " + std::to_string(limits.call_seconds) +
                           " seconds");
        }
        wait_for_socket(s);
    }
    ssh_set_blocking(s, 1);
    if (rc == SSH_AUTH_SUCCESS) {
        Step_Result ok;
        ok.ok = true;
        return ok;
    }
    const std::string text = session_error(s);
    return failure(text.empty() ? "Access denied: the user name or the password was not accepted" : text);
}

void close_sftp(SSH_Connection& connection)
{
    if (connection.sftp) {
        sftp_free(connection.sftp);
        connection.sftp = nullptr;
    }
}

void close_ssh_session(SSH_Connection& connection)
{
    close_sftp(connection);
    if (connection.session) {
        ssh_disconnect(connection.session);
        ssh_free(connection.session);
        connection.session = nullptr;
    }
    connection.connected = false;
}

} // namespace Orvantel_Servers
