#include "servers/remote_shell.h"

#include "servers/remote_commands.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace Orvantel_Servers {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t read_chunk = std::size_t(1) << 20;
constexpr int poll_ms = 50;

class Channel {
public:
    explicit Channel(ssh_session session) : channel(ssh_channel_new(session)) {}
    ~Channel()
    {
        // A channel whose opening was given up is only freed: a close would name a channel
        // number the host never gave.
        if (channel) {
            if (ssh_channel_is_open(channel))
                ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ssh_channel get() const { return channel; }

private:
    ssh_channel channel;
};

std::string sftp_error_text(SSH_Connection& connection)
{
    std::string text = session_error(connection.session);
    if (!text.empty())
        return text;
    switch (connection.sftp ? sftp_get_error(connection.sftp) : -1) {
    case SSH_FX_NO_SUCH_FILE: return "No such file";
    case SSH_FX_PERMISSION_DENIED: return "Permission denied";
    case SSH_FX_EOF: return "End of file";
    default: return "SFTP failure";
    }
}

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The session stays non-blocking while a command runs, so that every wait can be given up
// at its deadline or on Cancel; blocking again afterwards for the other users of the session.
class Non_Blocking {
public:
    explicit Non_Blocking(ssh_session session) : session(session) { ssh_set_blocking(session, 0); }
    ~Non_Blocking() { ssh_set_blocking(session, 1); }
    Non_Blocking(const Non_Blocking&) = delete;
    Non_Blocking& operator=(const Non_Blocking&) = delete;

private:
    ssh_session session;
};

void wait_for_socket(ssh_session session, int ms)
{
    const socket_t fd = ssh_get_fd(session);
    if (fd == SSH_INVALID_SOCKET) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
        p.events |= POLLOUT;
    (void)::poll(&p, 1, ms);
}

bool session_alive(ssh_session session)
{
    return ssh_is_connected(session) != 0 && !(ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR));
}

[[noreturn]] void throw_lost(ssh_session session)
{
    const std::string text = session_error(session);
    // libssh's words for a peer that closed the socket ("Socket error: Success") say nothing.
    if (text.empty() || text.find("Success") != std::string::npos)
        throw Session_Lost("The SSH connection was lost: the host closed it");
    throw Session_Lost("The SSH connection was lost: " + text);
}

// Runs a step of the library until it stops asking to be called again, the deadline passes
// or `give_up` says so. SSH_AGAIN while giving up or past the deadline is returned as is.
template <typename Step, typename Give_Up>
int until_done(ssh_session session, Clock::time_point deadline, Step step, Give_Up give_up)
{
    for (;;) {
        const int rc = step();
        if (rc != SSH_AGAIN)
            return rc;
        if (give_up() || Clock::now() > deadline)
            return SSH_AGAIN;
        wait_for_socket(session, 20);
    }
}

// The command runs in a shell that reports its process id on a line of its own on standard
// error, so that a cancelled command can be ended on the host by that id. A login shell may
// have written there first (a start-up file's warning, with or without its line end): the
// report starts with a line end of its own and is looked for on every line.
constexpr const char* pid_marker = "orv-pid ";

// A frame of a word of its own for each command (remote_shell.h).
Output_Frame new_frame()
{
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    uint64_t word = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        word = random();
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(word));
    return {std::string("orv-out-") + hex, std::string("orv-end-") + hex};
}

std::string with_reports(const std::string& command, const Output_Frame& frame)
{
    // The words are printed from two halves each, never written whole in the command line.
    const std::string word = frame.open.substr(8);
    const std::string script = std::string("printf '\\n") + pid_marker + "%s\\n' \"$$\" >&2; printf '\\n%s%s\\n' orv-out- " +
                               word + "; ( eval \"$1\" ); s=$?; printf '%s%s %s\\n' orv-end- " + word +
                               " \"$s\"; exit \"$s\"";
    return "exec /bin/sh -c " + shell_quote(script) + " sh " + shell_quote(command);
}

// Ends the process, every process of its session (a double-forked daemon leaves the tree but
// keeps the session sshd made for the command) and every process below those, on the host:
// SIGTERM, and SIGKILL a second later to those left, over a channel of its own. Gives up at
// the deadline: a session that does not answer cannot carry the signal, and Cancel must not
// wait for it.
void end_on_host(ssh_session session, const std::string& pid, Clock::time_point deadline)
{
    if (pid.empty() || !session_alive(session))
        return;
    // The session is only taken when the process leads it (sshd starts each command as the
    // leader of a session of its own); "ps -o sid" is procps' and may be missing.
    const std::string command =
        "all=" + pid + "; sid=$(ps -o sid= -p " + pid + " 2>/dev/null | tr -d ' '); [ \"$sid\" = " + pid +
        " ] || sid=; if [ -n \"$sid\" ]; then all=\"$all $(ps -e -o pid= -o sid= | awk -v s=\"$sid\" "
        "'$2 == s { printf \" %s\", $1 }')\"; fi; new=$all; while [ -n \"$new\" ]; do new=$(ps -e -o pid= -o ppid= | "
        "awk -v l=\" $new \" -v a=\" $all \" 'index(l, \" \" $2 \" \") && !index(a, \" \" $1 \" \") "
        "{ printf \" %s\", $1 }'); all=\"$all$new\"; done; kill -TERM $all 2>/dev/null; "
        "( sleep 1; kill -KILL $all 2>/dev/null ) < /dev/null > /dev/null 2>&1 &";
    Channel channel(session);
    if (!channel.get())
        return;
    const auto never = [] { return false; };
    if (until_done(session, deadline, [&] { return ssh_channel_open_session(channel.get()); }, never) != SSH_OK)
        return;
    if (until_done(session, deadline, [&] { return ssh_channel_request_exec(channel.get(), command.c_str()); }, never) !=
        SSH_OK)
        return;
    // The kill has been sent once the shell has ended.
    while (Clock::now() < deadline && !ssh_channel_is_closed(channel.get()) &&
           ssh_channel_get_exit_status(channel.get()) == -1)
        wait_for_socket(session, 20);
}

// The process id in the lines of standard error: the report may come after other lines,
// or behind text without a line end. A line longer than any report is kept only in part.
class Pid_Report {
public:
    // True once the id is known (or can no longer come).
    bool done() const { return found || given_up; }
    const std::string& pid() const { return id; }
    void add(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size && !done(); ++i) {
            if (data[i] == '\n') {
                take_line();
                line.clear();
            } else if (line.size() < max_line) {
                line += data[i];
            }
        }
        read += size;
        if (!done() && read > max_read)
            given_up = true;   // a shell that prints this much first is not waited for
    }

private:
    static constexpr std::size_t max_line = 256;
    static constexpr std::size_t max_read = std::size_t(1) << 20;
    void take_line()
    {
        const std::size_t at = line.rfind(pid_marker);
        if (at == std::string::npos)
            return;
        const std::string digits = line.substr(at + std::strlen(pid_marker));
        if (!digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos) {
            id = digits;
            found = true;
        }
    }
    std::string line, id;
    std::size_t read = 0;
    bool found = false, given_up = false;
};

// The SFTP calls of the library wait on the host without a limit of their own. The guard
// watches the whole copy from a thread of its own: when the host has sent nothing at all for
// the call limit (no byte has reached the socket, and no call of the copy has returned), the
// session's socket is shut down, so that a waiting call of the library ends at once with an
// error. The session is lost then. Only the socket is touched from the guard's thread, never
// the library.
class Stall_Guard {
public:
    Stall_Guard(ssh_session session, const Remote_Limits& limits)
        : fd(ssh_get_fd(session)), limits(limits), last_heard(Clock::now()), last_bytes(bytes_received()),
          watcher([this] { watch(); })
    {
    }
    ~Stall_Guard()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        woken.notify_all();
        watcher.join();
    }
    Stall_Guard(const Stall_Guard&) = delete;
    Stall_Guard& operator=(const Stall_Guard&) = delete;

    // A call returned an answer of the host.
    void heard()
    {
        std::lock_guard<std::mutex> hold(lock);
        last_heard = Clock::now();
    }
    // Runs one call of the library; its return counts as an answer.
    template <typename Call>
    auto operator()(Call call)
    {
        auto result = call();
        heard();
        return result;
    }
    // Whether the socket was shut down.
    bool fired() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return shut;
    }
    std::string reason(const std::string& remote_path) const
    {
        return "The host did not answer the copy of " + remote_path + " within " +
               std::to_string(limits.call_seconds) + " seconds: the SSH connection was given up";
    }

private:
    // What the kernel has received on the session's socket so far; 0 when it cannot say (a
    // socket that is no TCP one), and then only the calls' returns count.
    uint64_t bytes_received() const
    {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (fd == SSH_INVALID_SOCKET || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
            return 0;
        return info.tcpi_bytes_received;
    }
    void watch()
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            woken.wait_for(hold, std::chrono::milliseconds(20));
            if (stopping)
                return;
            const auto now = Clock::now();
            const uint64_t bytes = bytes_received();
            if (bytes != last_bytes) {
                last_bytes = bytes;
                last_heard = now;
            }
            if (now > last_heard + std::chrono::seconds(limits.call_seconds)) {
                shut = true;
                if (fd != SSH_INVALID_SOCKET)
                    ::shutdown(fd, SHUT_RDWR);
                return;
            }
        }
    }

    const socket_t fd;
    const Remote_Limits limits;
    mutable std::mutex lock;
    std::condition_variable woken;
    Clock::time_point last_heard;
    uint64_t last_bytes;
    bool shut = false;
    bool stopping = false;
    std::thread watcher;
};

} // namespace

std::string framed_output(const std::string& raw, const Output_Frame& frame, int& status)
{
    status = -2;
    const std::string opening = "\n" + frame.open + "\n";
    const std::size_t open_at = raw.find(opening);
    if (open_at == std::string::npos)
        return {};
    const std::size_t from = open_at + opening.size();
    const std::size_t close_at = raw.find(frame.close + " ", from);
    if (close_at == std::string::npos)
        return raw.substr(from);
    const std::size_t digits = close_at + frame.close.size() + 1;
    const std::size_t end = raw.find('\n', digits);
    const std::string number = raw.substr(digits, end == std::string::npos ? std::string::npos : end - digits);
    if (!number.empty() && number.size() <= 3 && number.find_first_not_of("0123456789") == std::string::npos)
        status = std::stoi(number);
    return raw.substr(from, close_at - from);
}

int run_remote_command(ssh_session session, const std::string& command, std::string& output,
                       const Remote_Limits& limits, const std::atomic<bool>& cancel)
{
    ssh_set_log_level(SSH_LOG_NOLOG);
    if (!session_alive(session))
        throw_lost(session);
    const Non_Blocking non_blocking(session);
    Channel channel(session);
    if (!channel.get())
        throw std::runtime_error("SSH Channel is null");

    // Each answer of the host is bounded by the call limit, the whole command by its own.
    const auto started = Clock::now();
    const auto call_deadline = started + std::chrono::seconds(limits.call_seconds);
    const auto deadline = started + std::chrono::seconds(limits.command_seconds);
    const auto cancelled = [&] { return cancel.load(); };
    // A host that does not even answer a request is a stalled link: the session is given up.
    const auto no_answer = [&](const char* step) {
        throw Session_Lost(std::string("The host did not answer ") + step + " within " +
                           std::to_string(limits.call_seconds) + " seconds: the SSH connection was given up");
    };

    int rc = until_done(session, call_deadline, [&] { return ssh_channel_open_session(channel.get()); }, cancelled);
    if (rc == SSH_AGAIN && cancel)
        throw Remote_Cancelled();
    if (rc == SSH_AGAIN)
        no_answer("the request for a channel");
    if (rc != SSH_OK) {
        if (!session_alive(session))
            throw_lost(session);
        std::string text = session_error(session);
        if (text.empty())
            text = "Is SSH Connected?";
        throw std::runtime_error(text + " Exit Code = " + std::to_string(rc));
    }
    const Output_Frame frame = new_frame();
    const std::string wrapped = with_reports(command, frame);
    rc = until_done(session, call_deadline, [&] { return ssh_channel_request_exec(channel.get(), wrapped.c_str()); },
                    cancelled);
    if (rc == SSH_AGAIN && cancel)
        throw Remote_Cancelled();
    if (rc == SSH_AGAIN)
        no_answer("the request to run the command");
    if (rc != SSH_OK) {
        if (!session_alive(session))
            throw_lost(session);
        throw std::runtime_error(session_error(session) + " Exit Code = " + std::to_string(rc));
    }

    std::vector<char> buffer(read_chunk);
    // Everything standard output carries: what the login shell printed around the command's
    // own output and its frame (which the bound allows for).
    std::string raw;
    const std::size_t raw_limit = limits.max_output + 256;
    Pid_Report report;   // of the command's shell on the host
    bool first_read = true;
    // Standard error carries the process id; the rest is not wanted, but left unread it
    // would hold up the channel.
    const auto read_error_stream = [&] {
        if (ssh_channel_poll(channel.get(), 1) <= 0)
            return;
        const int e = ssh_channel_read_nonblocking(channel.get(), buffer.data(), uint32_t(buffer.size()), 1);
        if (e > 0)
            report.add(buffer.data(), std::size_t(e));
    };
    // Ends the command on the host: its id may still be on its way.
    const auto end_command = [&] {
        const auto until = Clock::now() + std::chrono::milliseconds(limits.cancel_ms);
        read_error_stream();
        while (!report.done() && Clock::now() < until && session_alive(session) &&
               ssh_channel_poll_timeout(channel.get(), 20, 1) >= 0)
            read_error_stream();
        end_on_host(session, report.pid(), until);
    };
    for (;;) {
        read_error_stream();
        if (cancel) {
            end_command();
            throw Remote_Cancelled();
        }
        if (Clock::now() > deadline) {
            end_command();
            throw std::runtime_error("The command did not finish on the host within " +
                                     std::to_string(limits.command_seconds) + " seconds");
        }

        const int available = ssh_channel_poll_timeout(channel.get(), poll_ms, 0);
        if (available == SSH_EOF)
            break;
        int n = available;
        if (available > 0)
            n = ssh_channel_read_nonblocking(channel.get(), buffer.data(), uint32_t(buffer.size()), 0);
        if (n < 0) {
            if (!session_alive(session))
                throw_lost(session);
            if (first_read)
                throw std::runtime_error(session_error(session));
            break;   // a later failure ends the output; the status may still come
        }
        if (n == 0)
            continue;
        first_read = false;
        if (raw.size() + std::size_t(n) > raw_limit) {
            end_command();
            throw std::runtime_error("The command printed more than " + std::to_string(limits.max_output >> 20) +
                                     " MiB on the host");
        }
        raw.append(buffer.data(), std::size_t(n));
    }
    int framed_status = -2;
    const std::string own = framed_output(raw, frame, framed_status);
    if (own.size() > limits.max_output)
        throw std::runtime_error("The command printed more than " + std::to_string(limits.max_output >> 20) +
                                 " MiB on the host");
    output += own;
    // The exit status follows the end of the output; the host may also close without one. The
    // status the command's own shell printed holds whatever a wrapping login shell exits with.
    for (;;) {
        const int status = ssh_channel_get_exit_status(channel.get());
        if (status != -1 || ssh_channel_is_closed(channel.get()))
            return framed_status != -2 ? framed_status : status;
        if (!session_alive(session))
            throw_lost(session);
        if (cancel)
            throw Remote_Cancelled();
        if (Clock::now() > deadline)
            throw std::runtime_error("The command did not finish on the host within " +
                                     std::to_string(limits.command_seconds) + " seconds");
        wait_for_socket(session, 20);
    }
}

namespace {

// The copy itself; every call of the library runs under the guard.
class File_Copy {
public:
    File_Copy(SSH_Connection& connection, const std::string& remote_path, const std::string& local_path,
              const Remote_Limits& limits, const std::atomic<bool>& cancel, Stall_Guard& guard,
              const Copy_Observer& observer)
        : connection(connection), remote_path(remote_path), local_path(local_path), limits(limits), cancel(cancel),
          guard(guard), observer(observer), buffer(copy_block)
    {
    }
    bool run(std::string& error);

private:
    struct Read_Request {
        uint32_t id;
        uint64_t offset;
        bool stale;   // sent before a short block: its answer is read and dropped
    };
    enum class Wait { answered, cancelled, lost };
    bool open_session(std::string& error);
    bool send_reads(std::string& error);
    // Waits for the answer to the oldest request: its size in `n` (0 at the end of the file,
    // negative on an error of the host).
    Wait answer(int& n);
    // What is to be done with the answers still on their way when the copy ends early: the
    // SFTP session goes with them (its channel is closed, not waited on), the SSH session stays.
    void drop_sftp_session();
    bool fail(const std::string& text, std::string& error);

    SSH_Connection& connection;
    const std::string& remote_path;
    const std::string& local_path;
    const Remote_Limits& limits;
    const std::atomic<bool>& cancel;
    Stall_Guard& guard;
    const Copy_Observer& observer;
    std::vector<char> buffer;
    sftp_file remote = nullptr;
    int fd = -1;
    std::deque<Read_Request> pending;
    uint64_t next = 0;       // where the next request reads
    uint64_t written = 0;    // bytes in the local file, all in order from the start
    uint64_t size = 0;       // as the host gave it
    bool size_known = false;
    bool at_end = false;
    // What each request asks for: less once the host has shown it answers no more than that
    // (a server with a smaller limit of its own), so that its answers follow without gaps.
    uint32_t block = copy_block;
    uint32_t last_short = 0;
};

bool File_Copy::open_session(std::string& error)
{
    if (connection.sftp)
        return true;
    ssh_set_log_level(SSH_LOG_NOLOG);
    connection.sftp = guard([&] { return sftp_new(connection.session); });
    if (!connection.sftp) {
        error = session_error(connection.session);
        return false;
    }
    if (guard([&] { return sftp_init(connection.sftp); }) != SSH_OK) {
        error = sftp_error_text(connection);
        close_sftp(connection);
        return false;
    }
    return true;
}

bool File_Copy::send_reads(std::string& error)
{
    // Beyond the bound one request at a time, to see the end there: a block there means the
    // file is too large.
    while (!at_end && pending.size() < copy_reads_in_flight && (next <= limits.max_download || pending.empty())) {
        // Each request names its own offset: an answer shorter than asked moves the library's.
        sftp_seek64(remote, next);
        const int id = guard([&] { return sftp_async_read_begin(remote, block); });
        if (id < 0) {
            error = sftp_error_text(connection);
            return false;
        }
        pending.push_back({uint32_t(id), next, false});
        next += block;
    }
    return true;
}

File_Copy::Wait File_Copy::answer(int& n)
{
    const Read_Request& request = pending.front();
    for (;;) {
        if (guard.fired())
            return Wait::lost;
        if (cancel)
            return Wait::cancelled;
        // The library keeps an end of file it met and answers 0 from then on without reading:
        // answers still on their way behind it are read all the same.
        sftp_seek64(remote, request.offset);
        n = sftp_async_read(remote, buffer.data(), copy_block, request.id);
        if (n != SSH_AGAIN)
            break;
        wait_for_socket(connection.session, 20);
    }
    guard.heard();
    return Wait::answered;
}

void File_Copy::drop_sftp_session()
{
    if (connection.sftp && connection.sftp->channel)
        ssh_channel_close(connection.sftp->channel);
    // The close of the remote file cannot be sent on the closed channel: only its memory is
    // freed, and the host closes it with the channel.
    if (remote)
        sftp_close(remote);
    remote = nullptr;
    pending.clear();
    close_sftp(connection);
}

bool File_Copy::fail(const std::string& text, std::string& error)
{
    error = text;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        ::unlink(local_path.c_str());
    }
    if (remote) {
        if (pending.empty() && !guard.fired())
            guard([&] { return sftp_close(remote); });
        else
            drop_sftp_session();
        remote = nullptr;
    }
    return false;
}

bool File_Copy::run(std::string& error)
{
    if (!open_session(error))
        return false;
    remote = guard([&] { return sftp_open(connection.sftp, remote_path.c_str(), O_RDONLY, 0); });
    if (!remote) {
        error = sftp_error_text(connection);
        return false;
    }
    // A size the server claims beyond the bound is refused before anything is read.
    if (sftp_attributes attributes = guard([&] { return sftp_fstat(remote); })) {
        size = attributes->size;
        size_known = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) != 0;
        sftp_attributes_free(attributes);
        if (size_known && size > limits.max_download)
            return fail(remote_path + " is " + std::to_string(size) + " bytes, more than the " +
                            std::to_string(limits.max_download) + " allowed",
                        error);
    }
    fd = ::open(local_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(std::strerror(errno), error);
    // Cancelled before the first request: no file is left at the name.
    if (cancel)
        return fail("Cancelled", error);
    // The answers are waited for without blocking, so that Cancel is seen between them.
    sftp_file_set_nonblocking(remote);

    for (;;) {
        if (!send_reads(error))
            return fail(error, error);
        if (pending.empty())
            break;   // the end was read
        int n = 0;
        switch (answer(n)) {
        case Wait::lost: return fail("lost", error);
        case Wait::cancelled: return fail("Cancelled", error);
        case Wait::answered: break;
        }
        const Read_Request request = pending.front();
        pending.pop_front();
        if (n < 0)
            return fail(sftp_error_text(connection), error);
        if (request.stale || at_end)
            continue;
        if (request.offset != written) {
            // A block after a gap (a short block before it that was not the end): the file is
            // asked for again from where the local copy stops.
            for (Read_Request& later : pending)
                later.stale = true;
            next = written;
            // The end, where the host's size says it is (a size of 0 is what files that are
            // made as they are read, /proc's, show: their end is only known by reading it).
            if (n == 0 && size_known && size > 0 && written >= size)
                at_end = true;
            else if (n > 0 && last_short > 0)
                block = last_short;   // the file goes on: the short block was the host's limit
            continue;
        }
        if (n > 0 && uint32_t(n) < block)
            last_short = uint32_t(n);
        if (n == 0) {
            at_end = true;
            continue;
        }
        if (written + uint64_t(n) > limits.max_download)
            return fail(remote_path + " is larger than the " + std::to_string(limits.max_download) + " bytes allowed",
                        error);
        if (!write_all(fd, buffer.data(), std::size_t(n)))
            return fail(std::strerror(errno), error);
        written += uint64_t(n);
        if (observer)
            observer(Copy_Progress{written, size_known ? size : 0, pending.size()});
    }
    guard([&] { return sftp_close(remote); });
    remote = nullptr;
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        error = std::strerror(errno);
        ::unlink(local_path.c_str());
        return false;
    }
    return true;
}

} // namespace

bool sftp_download(SSH_Connection& connection, const std::string& remote_path, const std::string& local_path,
                   const Remote_Limits& limits, const std::atomic<bool>& cancel, std::string& error,
                   const Copy_Observer& observer)
{
    if (!connection.session) {
        error = "Not Connected";
        return false;
    }
    if (!session_alive(connection.session))
        throw_lost(connection.session);
    bool copied = false;
    {
        Stall_Guard guard(connection.session, limits);
        copied = File_Copy(connection, remote_path, local_path, limits, cancel, guard, observer).run(error);
        if (!guard.fired())
            return copied;
        error = guard.reason(remote_path);
    }
    // The socket is shut: the session can carry nothing more.
    close_sftp(connection);
    throw Session_Lost(error);
}

} // namespace Orvantel_Servers
