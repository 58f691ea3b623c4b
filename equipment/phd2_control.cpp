#include "equipment/phd2_control.h"

#include "app/json_nesting.h"
#include "app/log.h"
#include "devices/device_mount.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

namespace Orvantel_Guider {

namespace {

bool parse_object(const std::string& line, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!Orvantel::json_nesting_at_most(line, Orvantel::json_reply_nesting_limit))
        return false;
    try {
        if (!reader->parse(line.data(), line.data() + line.size(), &root, &errors))
            return false;
    } catch (const std::exception&) {   // the reader's own limits
        return false;
    }
    return root.isObject();
}

// A member read as text: strings as they are, numbers and booleans written out; anything
// else (objects, arrays, null) as empty text.
std::string text_member(const Json::Value& object, const char* name)
{
    const Json::Value& v = object[name];
    if (v.isString() || v.isNumeric() || v.isBool())
        return v.asString();
    return std::string();
}

} // namespace

namespace Phd2 {

Line read_line(const std::string& text)
{
    Line line;
    Json::Value root;
    if (!parse_object(text, root))
        return line;
    line.json = true;
    const Json::Value& error = root["error"];
    if (error.isObject())
        line.error_message = text_member(error, "message");
    line.event = text_member(root, "Event");
    line.state = text_member(root, "State");
    line.result = text_member(root, "result");
    line.status = text_member(root, "Status");
    line.error_text = text_member(root, "Error");
    line.reply = root["Event"].isNull() && (root.isMember("result") || root.isMember("error"));
    const Json::Value& id = root["id"];
    if (id.isInt64())   // a number beyond 64 bits answers no request of ours either
        line.id = id.asInt64();
    return line;
}

Greeting read_greeting(const std::string& text)
{
    Greeting greeting;
    Json::Value root;
    if (!parse_object(text, root))
        return greeting;
    const Json::Value& event = root["Event"];
    if (!event.isNull() && !(event.isString() && event.asString() == "Version"))
        return greeting;
    if (!root["PHDVersion"].isString() || root["PHDVersion"].asString().empty())
        return greeting;
    greeting.accepted = true;
    greeting.version = root["PHDVersion"].asString() + text_member(root, "PHDSubver");
    greeting.host = text_member(root, "Host");
    return greeting;
}

std::string request(const std::string& method, double pixels, int time, int timeout, int64_t id)
{
    const std::string id_text = std::to_string(id);
    if (method != "guide")
        return "{\"method\": \"" + method + "\", \"id\": " + id_text + "}\r\n";
    // Six decimals with a point, whatever the user's locale.
    char number[64];
    const auto written = std::to_chars(number, number + sizeof number, pixels, std::chars_format::fixed, 6);
    return "{\"method\": \"guide\", \"params\": {\"settle\": {\"pixels\": " + std::string(number, written.ptr) +
           ", \"time\": " + std::to_string(time) + ", \"timeout\": " + std::to_string(timeout) +
           "}}, \"id\": " + id_text + "}\r\n";
}

bool guiding_state(const std::string& state)
{
    return state == "Guiding" || state == "LostLock" || state == "Calibrating";
}

} // namespace Phd2

PhD2_Control::PhD2_Control(wxEvtHandler* owner, Orvantel_Device::Device_Mount* mount, int time, int timeout,
                           double pixels)
    : Guider_Control(owner, mount), settle_pixels(pixels), settle_timeout(timeout), settle_time(time)
{
    log_prefix = "[Guider_Control_PhD2] ";
    log_line(log_prefix + "Guider PhD2 control instantiated", Log_Level::info);
}

PhD2_Control::~PhD2_Control()
{
    log_line(log_prefix + "Guider PhD2 control destroyed", Log_Level::info);
    // The worker runs this class's monitor: it must have ended before this part goes.
    stop_worker();
}

int PhD2_Control::receive_lines(int socket, std::string& out)
{
    const auto until = std::chrono::steady_clock::now() + timing.receive_timeout;
    int result = receive(socket, out);
    while (result == 0 && out.empty() && std::chrono::steady_clock::now() < until)
        result = receive(socket, out);
    return result;
}

void PhD2_Control::validate(int socket)
{
    std::string text;
    if (receive_lines(socket, text) != 0 || text.empty())
        throw_error("Host is not responding correctly");
    const size_t end = text.find('\n');
    const Phd2::Greeting greeting = Phd2::read_greeting(text.substr(0, end));
    if (!greeting.accepted)
        throw_error("The host has not responded correctly (No JSON found). Check that the specified host is a valid "
                    "PHD2 server.");
    log_line(log_prefix + "PHD2 " + greeting.version + " answered" +
                 (greeting.host.empty() ? std::string() : " on " + greeting.host),
             Log_Level::info);
    post_connection_state("Connected to PhD2, ( Version: " + greeting.version + " )", code_connected, notice_connection,
                          false);
    // PHD2 goes on at once with its state and whatever happens (a star lost): those lines may
    // share the greeting's receive, and are PHD2's first events, not part of the greeting.
    after_greeting = end == std::string::npos ? std::string() : text.substr(end + 1);
}

int64_t PhD2_Control::send_request(int socket, const std::string& method)
{
    const int64_t id = next_id++;
    // A peer that never answers must not grow the book of open requests.
    constexpr size_t most_outstanding = 64;
    while (outstanding.size() >= most_outstanding)
        outstanding.erase(outstanding.begin());
    outstanding[id] = method;
    send_text(socket, Phd2::request(method, settle_pixels.load(), settle_time.load(), settle_timeout.load(), id));
    return id;
}

void PhD2_Control::handle_app_state(const std::string& state)
{
    if (state == "Stopped")
        post_connection_state("Guider Stopped", code_stopped, notice_state, false);
    else if (state == "Guiding")
        post_connection_state("Guider Running", code_guiding, notice_state, false);
    else
        post_guider_event(state, notice_state, false);
}

bool PhD2_Control::probe_connection(int socket, std::string& reason, std::string& received)
{
    try {
        for (int attempt = 0; attempt < timing.probe_attempts; ++attempt) {
            if (!pause(timing.probe_pause))
                return true;   // being disconnected: nothing to report
            send_request(socket, "get_app_state");
            std::string scratch;
            if (receive(socket, scratch) == 0) {
                received += scratch;
                return true;
            }
        }
        reason = "Error getting buffers: " + wsa_error_text();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    return false;
}

void PhD2_Control::run_command(int socket)
{
    switch (command.exchange(Commands::none)) {
    case Commands::start:
        log_line(log_prefix + "Guider is starting", Log_Level::info);
        settle_failed = false;
        send_request(socket, "guide");
        break;
    case Commands::stop:
        log_line(log_prefix + "Guider is stopping", Log_Level::info);
        send_request(socket, "stop_capture");
        break;
    case Commands::cancel:
        log_line(log_prefix + "Guider is cancelling", Log_Level::info);
        send_request(socket, "stop_capture");
        guiding = false;
        settle_count = 0;
        post_connection_state("Guider Stopped", code_stopped, notice_state, false);
        break;
    case Commands::restart:
        if (!resume_after_slew) {
            // PHD2 was not guiding before the slew: it is not started now either.
            resume_after_slew = true;
            restart_pending = false;
            stopped_for_slew = false;
            log_line(log_prefix + "--->>> Guider Automatic: not restarted, it was not guiding before the slew", Log_Level::info);
            post_connection_state("Guider: Stopped", code_stopped, notice_state, false);
            break;
        }
        restart_pending = true;
        settle_failed = false;
        late_stop_expected = false;
        log_line(log_prefix + "--->>> Guider is automatically starting after the slew", Log_Level::info);
        send_request(socket, "guide");
        break;
    case Commands::stop_for_slew:
        stop_pending = true;
        guiding_at_hold = guiding.load();
        log_line(log_prefix + "--->>> Guider is automatically stopping before slew", Log_Level::info);
        send_request(socket, "stop_capture");
        // Whether PHD2 guides at all: when it does not, no "GuidingStopped" comes.
        send_request(socket, "get_app_state");
        held_check_at = std::chrono::steady_clock::now() + timing.receive_timeout;
        break;
    default: break;
    }
}

void PhD2_Control::check_held_slew(int socket)
{
    if (!stop_pending.load() || std::chrono::steady_clock::now() < held_check_at)
        return;
    held_check_at = std::chrono::steady_clock::now() + timing.receive_timeout;
    send_request(socket, "get_app_state");
}

void PhD2_Control::monitor(int socket)
{
    // What came with the greeting comes first; PHD2's state is asked for and its answer taken
    // in the loop like any other reply, so a command given meanwhile is not kept waiting.
    std::string first;
    first.swap(after_greeting);
    handle_lines(socket, first);
    first_state_id = send_request(socket, "get_app_state");
    while (running.load()) {
        bool gone = false;
        try {
            run_command(socket);
            check_held_slew(socket);
            std::string text;
            // Waits for PHD2 or for a command; every line that has come is handled at once.
            const int result = receive(socket, text, true);
            if (result == 3)
                continue;
            if (result != 0) {
                std::string reason;
                if (!probe_connection(socket, reason, text)) {
                    gone = true;
                    throw_error("PHD2 appears to have gone offline, check PHD2 and/or the network connections. The "
                                "exact error message is: \n\n" +
                                reason);
                }
            }
            if (!running.load())
                break;
            handle_lines(socket, text);
        } catch (const std::exception& e) {
            if (gone) {
                connected = false;
                running = false;
                post_connection_state(e.what(), code_connection_failed, notice_connection, false);
                // The mount no longer waits for a guider that is gone.
                if (stop_pending.exchange(false)) {
                    log_line(log_prefix + "--->>> Guider Automatic: the guider is gone, the held slew is issued",
                             Log_Level::info);
                    try {
                        if (mount)
                            mount->slew_to(slew_ra.load(), slew_dec.load(), "NONE", true);
                    } catch (const std::exception& slew) {
                        post_guider_event(slew.what(), notice_failure, false);
                    }
                }
            } else {
                post_guider_event(e.what(), notice_failure, false);
            }
        }
    }
    if (stop_pending.load())
        log_line(log_prefix + "--->>> Guider Automatic: disconnected while a slew was held, the slew is not issued",
                 Log_Level::warning);
}

void PhD2_Control::handle_lines(int socket, const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        try {
            handle_line(socket, text.substr(at, end - at));
        } catch (const std::exception& e) {
            post_guider_event(e.what(), notice_failure, false);
        }
        at = end + 1;
    }
}

void PhD2_Control::handle_line(int socket, const std::string& text)
{
    const Phd2::Line line = Phd2::read_line(text);
    if (!line.json)
        return;
    if (line.reply) {
        handle_reply(line);
        return;
    }
    if (line.event == "GuideStep" || line.event == "GuidingStopped")
        handle_guiding_state(line.event);
    else if (line.event == "Calibrating")
        handle_event(socket, "Calibrating: " + line.state);
    else if (line.event == "SettleDone" && !line.status.empty() && line.status != "0")
        handle_settle_failed(line.error_text);
    else
        handle_event(socket, line.event);
}

void PhD2_Control::handle_reply(const Phd2::Line& line)
{
    const auto request = outstanding.find(line.id);
    if (request == outstanding.end()) {
        log_line(log_prefix + "A reply with id " + (line.id < 0 ? std::string("(none)") : std::to_string(line.id)) +
                     " answers no request of ours, ignored" +
                     (line.error_message.empty() ? std::string() : ": " + line.error_message),
                 Log_Level::info);
        return;
    }
    const std::string method = request->second;
    outstanding.erase(request);
    if (!line.error_message.empty())
        throw_error("PHD2 has reported the following error:\n\n>> " + line.error_message);
    if (line.id == first_state_id && !line.result.empty())
        handle_app_state(line.result);
    if (method == "get_app_state" && stop_pending.load() && !Phd2::guiding_state(line.result)) {
        // Guiding that ran when the slew was held may still report its stop after this: that
        // report then belongs to this slew and is not a stop of the user's.
        late_stop_expected = guiding_at_hold;
        issue_held_slew("PHD2 is not guiding (state " + (line.result.empty() ? "unknown" : line.result) +
                            "), the held slew is issued",
                        guiding_at_hold);
    }
}

void PhD2_Control::handle_settle_failed(const std::string& reason)
{
    if (star_lost.load())
        return;
    // Nothing that waited for the settle goes on as if it had settled.
    settle_failed = true;
    settle_count = 0;
    guiding = false;
    guide_requested = false;
    if (restart_pending.exchange(false))
        stopped_for_slew = false;
    post_connection_state("PHD2 has reported that the guider did not settle: " +
                              (reason.empty() ? std::string("no reason was given") : reason),
                          code_text, notice_failure, true);
}

void PhD2_Control::issue_held_slew(const std::string& reason, bool resume)
{
    post_connection_state("Guider: Stopped (Slewing Mount)", code_stopped_for_slew, notice_state, false);
    stopped_for_slew = true;
    stop_pending = false;
    settle_count = 0;
    resume_after_slew = resume;
    log_line(log_prefix + "--->>> Guider Automatic: " + reason, Log_Level::info);
    if (mount)
        mount->slew_to(slew_ra.load(), slew_dec.load(), "NONE", true);
    log_line(log_prefix + "--->>> Guider Automatic: Stopped", Log_Level::info);
}

void PhD2_Control::handle_event(int socket, const std::string& name)
{
    if (name == "CalibrationComplete") {
        guiding = false;
        post_connection_state("Guider Calibration Complete", code_calibration_complete, notice_state, false);
    } else if (name == "CalibrationFailed") {
        guiding = false;
        post_connection_state("PHD2 has reported that the calibration routine has failed.", code_calibration_failed,
                              notice_failure, false);
        send_request(socket, "stop_capture");
    } else if (name == "StartCalibration") {
        guiding = false;
        post_connection_state("Start Guider Calibration", code_calibration_started, notice_state, false);
    } else if (name.find("Calibrating") != std::string::npos) {
        guiding = false;
        post_connection_state(name, code_calibrating, notice_state, false);
    } else if (name == "Settling") {
        if (star_lost.load())
            return;
        guiding = false;
        const int count = ++settle_count;
        post_connection_state("Settling: " + std::to_string(count), code_settling, notice_state, false);
    } else if (name == "SettleBegin") {
        if (star_lost.load())
            return;
        settle_failed = false;
        settle_count = 0;
        post_connection_state("SettleBegin", code_settle_begin, notice_state, false);
    } else if (name == "SettleDone") {
        if (star_lost.load())
            return;
        post_connection_state("SettleDone", code_settle_done, notice_state, false);
        settle_count = settle_finished;
    } else if (name == "LoopingExposures") {
        guiding = false;
        post_connection_state("Looping Exposures", code_looping, notice_state, false);
    } else if (name == "LoopingExposuresStopped") {
        post_connection_state("Guider Stopped", code_looping_stopped, notice_state, false);
    } else if (name == "StarLost") {
        // A slew held for guiding stays held: the stop below ends guiding, and it is issued then.
        auto_slew = false;
        guiding = false;
        restart_pending = false;
        star_lost = true;
        post_connection_state("PHD2 has reported that the guide stars have been lost. Check the status of the guider "
                              "and/or the existence of clouds.",
                              code_stars_lost, notice_failure, false);
        send_request(socket, "stop_capture");
    } else {
        log_line(log_prefix + "Uncaught guider event: " + name, Log_Level::info);
    }
}

void PhD2_Control::handle_guiding_state(const std::string& name)
{
    if (name == "GuideStep") {
        if (settle_failed)
            return;   // the failure stands until guiding is started or stopped again
        if (guide_requested.load()) {
            if (settle_count.load() != settle_finished)
                return;
            if (!guiding.load())
                post_connection_state("Guider: Running", code_guiding, notice_state, false);
            guiding = true;
            settle_count = 0;
        } else if (restart_pending.load()) {
            if (settle_count.load() != settle_finished)
                return;
            restart_pending = false;
            stopped_for_slew = false;
            if (guiding.load())
                return;
            settle_count = 0;
            post_connection_state("Guider: Running", code_guiding_again, notice_state, false);
            log_line(log_prefix + "--->>> Guider Automatic: Guider Started", Log_Level::info);
            guiding = true;
        } else if (!guiding.load()) {
            post_connection_state("Guider Running", code_guiding, notice_state, false);
            guiding = true;
        }
        return;
    }
    // GuidingStopped
    guide_requested = false;
    guiding = false;
    star_lost = false;
    settle_failed = false;
    if (stop_pending.load()) {
        issue_held_slew("guiding has stopped, the held slew is issued", true);
        return;
    }
    if (late_stop_expected) {
        late_stop_expected = false;
        settle_count = 0;
        log_line(log_prefix + "--->>> Guider Automatic: guiding stopped for the slew already issued", Log_Level::info);
        return;
    }
    post_connection_state("Guider: Stopped", code_stopped, notice_state, false);
    settle_count = 0;
}

} // namespace Orvantel_Guider
