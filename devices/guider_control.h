#pragma once
// The client of an external guiding program reached over TCP. One object is one connection:
// its worker thread connects, lets the subclass check that the peer is a guiding server
// (validate) and then runs the subclass's monitor loop until told to stop. The GUI and the
// mount client steer that loop through the command word and the slew hooks below; the worker
// reports to the owner window only by queued Orv_QZ_Event notices (text in the command
// string, the state code in int3), never touching a window.
//
// Threads: connect_guider, disconnect_guider, cancel_connect, set_command and the destructor
// on the GUI thread; the slew hooks on the thread that slews the mount (the GUI, or this
// worker for the slew it issues again) and restart_after_slew on the mount client's listener
// thread. Everything they share is atomic.
#include "app/orv_ids.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class wxEvtHandler;
namespace Orvantel_ADV {
class Orv_NetworkSockets;
}
namespace Orvantel_Device {
class Device_Mount;
}

namespace Orvantel_Guider {

// Notice ids (app/orv_ids.h).
inline constexpr Orvantel::Ids::Qz_Event_Id notice_connection = Orvantel::Ids::qz_guider_connection;
inline constexpr Orvantel::Ids::Qz_Event_Id notice_state = Orvantel::Ids::qz_guider_state;
inline constexpr Orvantel::Ids::Qz_Event_Id notice_failure = Orvantel::Ids::qz_guider_failure;
inline constexpr Orvantel::Ids::Qz_Event_Id notice_warning = Orvantel::Ids::qz_guider_warning;

// The code a notice carries in int3.
enum Notice_Code : int {
    // notice_connection
    code_disconnected = 0,
    code_connected = 1,
    code_validating = 2,
    code_cancelled = 3,
    code_connection_failed = 4,
    // notice_state and notice_failure; notice_warning carries only code_text
    code_text = 0,   // a plain text to show
    code_stopped = 6,
    code_guiding = 7,
    code_guiding_again = 8,   // after the slew that stopped it
    code_stopped_for_slew = 9,
    code_calibration_started = 11,
    code_calibrating = 12,
    code_calibration_complete = 13,
    code_calibration_failed = 14,
    code_looping = 15,
    code_looping_stopped = 16,
    code_stars_lost = 17,
    code_settle_begin = 18,
    code_settling = 19,
    code_settle_done = 20,
};

// Command words of the monitor loop.
namespace Commands {
inline constexpr int start = 0, stop = 1, cancel = 2, auto_on = 3, auto_off = 4, none = 5, restart = 6,
                     stop_for_slew = 7;
}

// The settle value that tells "settling has finished".
inline constexpr int settle_finished = 10000;

// How long the connection waits for its peer. Tests shorten them; nothing else changes them.
struct Guider_Timing {
    std::chrono::milliseconds receive_timeout{3000};   // one receive; silence this long starts a probe
    std::chrono::milliseconds probe_pause{1000};       // before each probe request
    int probe_attempts = 5;                            // silent probes before the peer counts as gone
    int connect_timeout_s = 5;                         // per wait for the connection
    int connect_attempts = 5;
};

// Splits a byte stream into lines: bytes are kept across receives and a line is handed out
// only once its line feed has come. Only printable ASCII is kept (carriage returns and other
// bytes are dropped); a line longer than max_line is dropped whole, so a peer that never
// ends its line cannot grow the buffer.
class Line_Framer {
public:
    static constexpr size_t max_line = 256 * 1024;
    // Appends every line completed by these bytes to `lines`, each followed by a line feed.
    void feed(const char* bytes, size_t count, std::string& lines);
    const std::string& pending() const { return partial; }
    void clear();

private:
    std::string partial;
    bool dropping = false;
};

class Guider_Control {
public:
    // The mount is the one a held slew is issued again on (not owned); the owner receives
    // every notice (not owned, may be null).
    Guider_Control(wxEvtHandler* owner, Orvantel_Device::Device_Mount* mount);
    virtual ~Guider_Control();
    Guider_Control(const Guider_Control&) = delete;
    Guider_Control& operator=(const Guider_Control&) = delete;

    // Starts the worker and returns at once. An object connects once in its life.
    void connect_guider(const std::string& host, int port);
    // Ends the connection, waits for the worker and posts code 0.
    void disconnect_guider();
    // Breaks off a connection still being made and waits for the worker.
    void cancel_connect();
    // True while the connection is open and the peer was reached; false once the peer is gone.
    bool is_connected() const { return connected.load(); }
    // 0 start (also marks guiding as asked for), 1 stop, 2 cancel, 3 and 4 switch the
    // automatic stop and restart around slews on and off (never stored); others are stored.
    void set_command(int c);
    // Before a test connects: shorter waits.
    void set_timing(const Guider_Timing& t) { timing = t; }
    const std::string& label() const { return host_label; }

    // The slew hooks of a mount client. A mount ignores a guider that is not connected.
    bool is_stopped_for_slew() const { return stopped_for_slew.load(); }
    bool auto_slew_enabled() const { return auto_slew.load(); }
    // Keeps the target (the mount's slew_to units) and asks the loop to stop guiding.
    void request_stop_for_slew(double ra, double dec);
    // Posts "Guider: Restarting" and asks the loop to start guiding again.
    void restart_after_slew();

protected:
    // Run on the worker: validate throws when the peer is not acceptable; monitor returns
    // when `running` is lowered or after it has reported the peer gone.
    virtual void validate(int socket) = 0;
    virtual void monitor(int socket) = 0;

    void post_connection_state(const std::string& text, Notice_Code code, Orvantel::Ids::Qz_Event_Id id, bool log);
    void post_guider_event(const std::string& text, Orvantel::Ids::Qz_Event_Id id, bool log);
    // Waits up to the receive time-out for bytes, then takes everything the socket holds (up to
    // max_receive). 0: bytes arrived, and every line they completed was appended to `out`
    // (each followed by a line feed); 1: nothing arrived in time, `out` unchanged; 2: failure
    // (the peer closed, or an error), its text in `out`; 3 (only when `wakeable`): a command or
    // the end of the connection came first, nothing was read.
    int receive(int socket, std::string& out, bool wakeable = false);
    static constexpr size_t max_receive = 1024 * 1024;
    // Sends the whole text; throws "Error sending data to the guider: " + the error text.
    void send_text(int socket, const std::string& text);
    // "No error." or "\n\nWSA Error N: <system text>" of the last failed socket call.
    std::string wsa_error_text() const;
    // Logs the text without blank lines and throws it.
    [[noreturn]] void throw_error(const std::string& text);
    // Sleeps up to `duration`, ending early when `running` is lowered; true while running.
    bool pause(std::chrono::milliseconds duration);
    // Lowers `running` and waits for the worker. A subclass calls it first in its destructor:
    // the worker runs the subclass's monitor.
    void stop_worker();

    std::string log_prefix;
    std::string host_label;
    Orvantel_Device::Device_Mount* mount;
    std::unique_ptr<Orvantel_ADV::Orv_NetworkSockets> sockets;
    wxEvtHandler* owner;
    Guider_Timing timing;
    Line_Framer framer;

    std::atomic<bool> connected{false};
    std::atomic<bool> running{false};
    std::atomic<bool> guiding{false};
    std::atomic<bool> guide_requested{false};
    std::atomic<bool> auto_slew{false};
    std::atomic<bool> stopped_for_slew{false};
    std::atomic<int32_t> settle_count{0};
    std::atomic<int32_t> command{Commands::none};
    std::atomic<double> slew_ra{0.0};
    std::atomic<double> slew_dec{0.0};

private:
    void connect_worker(std::string host, int port);
    void wake_pauses();
    // Ends a wait of the monitor loop in receive, so a command is carried out at once.
    void wake_loop();

    std::thread worker;
    int last_errno = 0;   // worker only
    int wake_fd = -1;     // an eventfd: written by the steering calls, read by the loop
    std::mutex pause_lock;
    std::condition_variable pause_wake;
};

} // namespace Orvantel_Guider

// The mount clients name it without the namespace.
using Orvantel_Guider::Guider_Control;
