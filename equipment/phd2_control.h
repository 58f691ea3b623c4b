#pragma once
// The PHD2 guiding program through its event server: one TCP connection (port 4400 unless
// configured) on which PHD2 sends its events as lines of JSON and takes JSON-RPC requests,
// one per line. Only three requests are sent: "guide" with the settle parameters,
// "stop_capture" and "get_app_state", each with an id of its own; a reply counts only for
// the request whose id it carries. The monitor loop carries out the command word, turns
// PHD2's events into the guider notices as soon as they come, and stops guiding before and
// restarts it after the mount slews it is asked to hold.
#include "devices/guider_control.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace Orvantel_Guider {

// PHD2's lines read without a connection.
namespace Phd2 {

struct Line {
    bool json = false;            // a JSON object
    std::string error_message;    // "error": {"message": ...} of a refused request
    std::string event;            // "Event"
    std::string state;            // "State" (the "Calibrating" event)
    std::string result;           // "result" of a reply, as text
    bool reply = false;           // a JSON-RPC reply: "result" or "error", no "Event"
    int64_t id = -1;              // the reply's "id"; -1 when it is not a whole number
    std::string status;           // "Status" (the "SettleDone" event: 0 settled)
    std::string error_text;       // "Error" (the "SettleDone" event's reason)
};
// A member of the wrong type reads as absent.
Line read_line(const std::string& line);

struct Greeting {
    bool accepted = false;        // a "Version" event with a version
    std::string version;          // "PHDVersion" + "PHDSubver"
    std::string host;             // "Host", the computer PHD2 runs on
};
Greeting read_greeting(const std::string& line);

// The request line of a method, ended by "\r\n"; only "guide" carries the settle values.
std::string request(const std::string& method, double pixels, int time, int timeout, int64_t id);

// PHD2's application states in which it guides (or is about to): a slew waits for them to end.
bool guiding_state(const std::string& state);

} // namespace Phd2

class PhD2_Control : public Guider_Control {
public:
    // The settle values are fixed for the life of the connection.
    PhD2_Control(wxEvtHandler* owner, Orvantel_Device::Device_Mount* mount, int settle_time, int settle_timeout,
                 double settle_pixels);
    ~PhD2_Control() override;

protected:
    void validate(int socket) override;
    void monitor(int socket) override;

private:
    // Receives until at least one whole line has come, for at most the receive time-out.
    int receive_lines(int socket, std::string& out);
    void handle_app_state(const std::string& state);
    void run_command(int socket);
    // Every line of a text, each on its own: a failure is posted and the next line goes on.
    void handle_lines(int socket, const std::string& text);
    void handle_line(int socket, const std::string& line);
    void handle_event(int socket, const std::string& name);
    void handle_guiding_state(const std::string& name);
    // Whether PHD2 still answers; what it sent meanwhile is added to `received`.
    bool probe_connection(int socket, std::string& reason, std::string& received);
    // Sends the request with the next id, which it returns; the reply is awaited under it.
    int64_t send_request(int socket, const std::string& method);
    // A reply to one of our requests; a reply to none is logged and dropped.
    void handle_reply(const Phd2::Line& line);
    void handle_settle_failed(const std::string& reason);
    // The held slew, once PHD2 is known not to be guiding; `resume` tells whether guiding
    // runs again after it.
    void issue_held_slew(const std::string& reason, bool resume);
    // While a slew is held, PHD2 is asked for its state now and then, so a slew held while it
    // was not guiding (no "GuidingStopped" will come) is issued all the same.
    void check_held_slew(int socket);

    std::atomic<double> settle_pixels;
    std::atomic<int32_t> settle_timeout;
    std::atomic<int32_t> settle_time;
    std::atomic<bool> restart_pending{false};
    std::atomic<bool> stop_pending{false};
    std::atomic<bool> star_lost{false};

    // Worker only.
    // The lines that came in the same receive as the greeting, for the loop to handle first.
    std::string after_greeting;
    // The id of the state question asked on connecting; its answer is PHD2's state then.
    int64_t first_state_id = -1;
    int64_t next_id = 1;
    std::map<int64_t, std::string> outstanding;   // id -> method of the requests not answered yet
    bool settle_failed = false;                   // the last settle ended in an error
    bool resume_after_slew = true;                // guiding ran when the held slew was issued
    bool guiding_at_hold = false;                 // guiding ran when the slew was held
    bool late_stop_expected = false;              // a "GuidingStopped" of the held slew may follow
    std::chrono::steady_clock::time_point held_check_at{};
};

} // namespace Orvantel_Guider
