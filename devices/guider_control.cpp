/*
 * Runs the connection to a guider on one worker thread, which connects, validates and then
 * monitors until the link ends or a stop is asked for. Other threads steer it through shared
 * fields such as running and command, and an eventfd breaks its wait on the socket so that a
 * change is noticed at once. Incoming bytes are framed into lines, and results go to the owner as
 * queued events.
 */
#include "devices/guider_control.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/network_sockets.h"
#include "app/orv_events.h"
#include "app/wx_text.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace Orvantel_Guider {

// Keeps an unfinished line in partial between calls: "ab" followed by "c\nd" appends "abc\n" to
// lines and leaves "d" waiting. Bytes outside 32 to 126 are skipped, so a "\r\n" ending works like
// "\n".
void Line_Framer::feed(const char* bytes, size_t count, std::string& lines)
{
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            if (!dropping) {
                lines += partial;
                lines += '\n';
            }
            partial.clear();
            dropping = false;
        } else if (c >= 32 && c <= 126 && !dropping) {
            // A line of exactly max_line characters still passes; one more discards the whole line
            // up to its newline, which bounds the memory used.
            if (partial.size() >= max_line) {
                partial.clear();
                dropping = true;
            } else {
                partial += c;
            }
        }
    }
}

void Line_Framer::clear()
{
    partial.clear();
    dropping = false;
}

Guider_Control::Guider_Control(wxEvtHandler* event_owner, Orvantel_Device::Device_Mount* slew_mount)
    : mount(slew_mount), sockets(std::make_unique<Orvantel_ADV::Orv_NetworkSockets>("", 2, event_owner)),
      owner(event_owner)
{
    // If this fails, wake_fd is negative: wake_loop does nothing and receive watches the socket
    // alone.
    wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    log_line("[GUIDER_CONTROL] Guider control base object instantiated", Log_Level::info);
}

Guider_Control::~Guider_Control()
{
    log_line("[GUIDER_CONTROL]Guider control base object destroyed", Log_Level::info);
    // The worker uses both the sockets and wake_fd, so it has to be joined before either is
    // closed.
    stop_worker();
    sockets->close();
    if (wake_fd >= 0)
        ::close(wake_fd);
}

void Guider_Control::stop_worker()
{
    // Cleared before the wake-ups, or a woken wait would still see running set and go back to
    // sleep. The worker must not call this itself, as a thread cannot join itself.
    running = false;
    wake_pauses();
    wake_loop();
    if (worker.joinable())
        worker.join();
}

void Guider_Control::wake_pauses()
{
    // The lock closes the gap between a pause testing running and falling asleep; a notification
    // sent in that gap would be lost.
    std::lock_guard g(pause_lock);
    pause_wake.notify_all();
}

void Guider_Control::wake_loop()
{
    if (wake_fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
}

bool Guider_Control::pause(std::chrono::milliseconds duration)
{
    std::unique_lock g(pause_lock);
    pause_wake.wait_for(g, duration, [this] { return !running.load(); });
    return running.load();
}

void Guider_Control::connect_guider(const std::string& host, int port)
{
    if (worker.joinable()) {   // a second worker would end the program; the panel makes a new object
        log_line(log_prefix + "Already connecting or connected to " + host_label, Log_Level::warning);
        return;
    }
    host_label = host + " port " + std::to_string(port) + " ";
    // Set before the thread starts, because the worker's waits give up when it is false.
    running = true;
    worker = std::thread(&Guider_Control::connect_worker, this, host, port);
}

void Guider_Control::connect_worker(std::string host, int port)
{
    log_line(log_prefix + "Connecting to the guider at " + host + " " + std::to_string(port), Log_Level::info);
    try {
        const int socket = sockets->connect_with_timeout(host, port, timing.connect_timeout_s, timing.connect_attempts,
                                                         notice_connection);
        post_connection_state("Validating guider, please wait...", code_validating, notice_connection, false);
        connected = true;
        validate(socket);
        log_line(log_prefix + "Connected to the guider at " + host + " " + std::to_string(port), Log_Level::info);
        monitor(socket);
        sockets->close();   // the peer is gone or the connection is being ended
    } catch (const std::exception& e) {
        connected = false;
        sockets->close();
        const std::string reason = e.what();
        // The socket helper's text for a connection broken off by cancel_connect.
        if (reason == "Connection cancelled")
            post_connection_state("Cancelled connection to host=" + host_label, code_cancelled, notice_connection,
                                  false);
        else
            post_connection_state("Guider connection failed. The exact error is detailed below: \n\nHOST=" +
                                      host_label + "\n\n" + reason,
                                  code_connection_failed, notice_connection, false);
    }
}

void Guider_Control::disconnect_guider()
{
    log_line(log_prefix + "Disconnect from guider at " + host_label, Log_Level::info);
    stop_worker();
    connected = false;
    sockets->close();
    post_connection_state("Disconnected from " + host_label, code_disconnected, notice_connection, false);
}

void Guider_Control::cancel_connect()
{
    log_line(log_prefix + "Cancelling guider connection " + host_label, Log_Level::info);
    // Comes before the join, since the worker may be inside the connection attempt, which the
    // eventfd does not interrupt. The cancelled notice is posted by the worker's own handler.
    sockets->cancel();
    stop_worker();
    sockets->close();
}

// The automatic slew switches only set their flag and leave a waiting command in place; any other
// value replaces it and wakes the loop.
void Guider_Control::set_command(int c)
{
    switch (c) {
    case Commands::start:
        guide_requested = true;
        command = c;
        break;
    case Commands::auto_on: auto_slew = true; return;
    case Commands::auto_off: auto_slew = false; return;
    default: command = c;
    }
    wake_loop();
}

void Guider_Control::request_stop_for_slew(double ra, double dec)
{
    // The target is stored before the command that makes the worker look for it.
    slew_ra = ra;
    slew_dec = dec;
    command = Commands::stop_for_slew;
    wake_loop();
}

void Guider_Control::restart_after_slew()
{
    post_guider_event("Guider: Restarting", notice_state, false);
    command = Commands::restart;
    wake_loop();
}

void Guider_Control::post_connection_state(const std::string& text, Notice_Code code, Orvantel::Ids::Qz_Event_Id id,
                                           bool log)
{
    if (log)
        log_line(log_prefix + Orvantel::replace_all(text, "\n\n", false), Log_Level::info);
    if (!owner)
        return;
    auto* event = new Orv_QZ_Event(EVT_ORV_QZ, id);
    event->SetString(Orvantel::to_wx(text));
    event->int3 = code;
    // QueueEvent may be called from the worker thread and takes ownership of the event.
    owner->QueueEvent(event);
}

void Guider_Control::post_guider_event(const std::string& text, Orvantel::Ids::Qz_Event_Id id, bool log)
{
    post_connection_state(text, code_text, id, log);
}

// Returns 0 after reading data, 1 when there was nothing to read, 2 on a failure or closed
// connection with the reason in out, and 3 when only the wake-up fired. After 0, out can still be
// empty if no line was completed.
int Guider_Control::receive(int socket, std::string& out, bool wakeable)
{
    pollfd fds[2] = {{socket, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wakeable && wake_fd >= 0 ? 2 : 1;
    const auto until = std::chrono::steady_clock::now() + timing.receive_timeout;
    int ready;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // An interrupted poll resumes with the time left: 300 ms into a 1000 ms wait, 700 remain.
        // The floor of 0 matters because poll takes a negative timeout as endless.
        ready = ::poll(fds, count, int(std::max<std::chrono::milliseconds::rep>(0, left.count())));
        if (ready >= 0 || errno != EINTR || !running.load())
            break;
    }
    if (ready < 0) {
        last_errno = errno;
        if (last_errno == EINTR)
            return 1;
        out = "Error receiving data: " + std::to_string(last_errno);
        return 2;
    }
    if (ready == 0) {
        last_errno = ETIMEDOUT;
        return 1;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        uint64_t value = 0;
        // Reading resets the counter; otherwise the next polls would return immediately. A wake-up
        // that coincides with socket activity is not reported as 3.
        [[maybe_unused]] const ssize_t n = ::read(wake_fd, &value, sizeof value);
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return 3;
    }
    // Everything that is waiting, so that a burst of events is handled in one go and the
    // newest event is never queued behind the older ones for long.
    char chunk[16384];
    size_t taken = 0;
    // The limit is tested before each read, so the total can pass it by less than one chunk. It
    // keeps a peer that never stops sending from holding the loop here.
    while (taken < max_receive) {
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            framer.feed(chunk, size_t(n), out);
            taken += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (taken > 0)
            break;   // a close or a failure after the data is found by the next receive
        if (n == 0) {
            out = "Error, zero bytes received";
            return 2;
        }
        last_errno = errno;
        if (last_errno == EAGAIN || last_errno == EWOULDBLOCK)
            return 1;
        out = "Error receiving data: " + std::to_string(last_errno);
        return 2;
    }
    return 0;
}

void Guider_Control::send_text(int socket, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // May take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // EPIPE error instead of a signal that would end the program.
        const ssize_t n = ::send(socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            last_errno = n < 0 ? errno : EPIPE;
            throw_error("Error sending data to the guider: " + wsa_error_text());
        }
        done += size_t(n);
    }
}

std::string Guider_Control::wsa_error_text() const
{
    if (last_errno == 0)
        return "No error.";
    return "\n\n" + Orvantel_ADV::wsa_error_text(last_errno);
}

// Does not return; on the worker thread the exception ends in connect_worker, which closes the
// socket and posts the text.
void Guider_Control::throw_error(const std::string& text)
{
    log_line(log_prefix + Orvantel::replace_all(text, "\n\n", false), Log_Level::info);
    throw std::runtime_error(text);
}

} // namespace Orvantel_Guider
