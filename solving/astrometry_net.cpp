/*
 * Plate-solves an image through the Astrometry.Net web service over HTTP, on a worker thread that
 * reports to the owner window by events. validate() runs the login alone; solve() logs in, uploads
 * the image, polls for a job id, polls that job until it is solved and then fetches the centre and
 * scale. Each step hands its id to the next, and a failure travels as an exception to the worker
 * body, which turns it into an event. cancel() sets a shared flag, wakes whatever the worker waits
 * on and joins it. API key and session id are registered with Secrets, which replaces them in
 * texts.
 */
#include "astrometry_net.h"

#include "app/json_nesting.h"
#include "app/log.h"
#include "app/version_info.h"
#include "app/temp_files.h"
#include "solving/upload_image.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace Orvantel_Astrometry {

namespace {

// Settings may be written on one thread while a worker reads them, so set_transport() and
// transport() copy the whole struct under this lock and hand out no reference to it.
std::mutex transport_lock;
Transport_Settings transport_settings;   // guarded by transport_lock

const char* form_type = "application/x-www-form-urlencoded";

// An empty text is not a number here. The lambda takes unsigned char because std::isdigit is
// undefined for negative values, which a plain char above 0x7F can have.
bool all_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string read_whole_file(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        throw std::runtime_error("Unable to read the image " + path + ": " + ec.message());
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    // A file that cannot be opened, or that has shrunk since its size was taken, fails here:
    // read() sets the fail state unless it delivers the full count.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        throw std::runtime_error("Unable to read the image " + path);
    return bytes;
}

// Detaches the worker's connection from cancel() when the worker leaves its sequence.
struct Attached {
    std::function<void(Http_Session*)> attach;
    Attached(std::function<void(Http_Session*)> a, Http_Session* s) : attach(std::move(a)) { attach(s); }
    ~Attached() { attach(nullptr); }
};

} // namespace

namespace {

// Letters, digits, "_" and the bytes of UTF-8 sequences: what a word is made of.
bool word_byte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

} // namespace

// Registers a secret together with the spellings it can take in a message. An empty secret is
// refused, since hide() would find an empty text at every position.
void Astrometry_Net::Secrets::add(const std::string& secret)
{
    if (secret.empty())
        return;
    std::lock_guard guard(lock);
    const std::string escaped = json_escaped(secret);
    // The secret as a word of a text, and where the protocol puts it: the login form's
    // request-json (percent-encoded) and the upload's request-json.
    std::vector<Form> forms = {{"", secret, ""}, {"", escaped, ""}};
    // The quotes, colon and single blank must match what json_object() writes, or hide() no longer
    // finds the secret in request bodies. For the key abc the plain form is "apikey": "abc", and
    // the second form is the same text percent-encoded as login_body() sends it.
    for (const char* member : {"apikey", "session"}) {
        const std::string before = std::string("\"") + member + "\": \"";
        forms.push_back({before, escaped, "\""});
        forms.push_back({percent_encoded(before), percent_encoded(escaped), percent_encoded("\"")});
    }
    // A secret without characters to escape gives two equal bare forms, and a repeated validate or
    // solve brings the same key again; the search keeps the list from growing.
    for (const Form& form : forms)
        if (std::find(known.begin(), known.end(), form) == known.end())
            known.push_back(form);
}

// Returns the text with each run of secret characters replaced by one marker. Longer forms need no
// precedence, because all matches are marked before anything is replaced.
std::string Astrometry_Net::Secrets::hide(std::string text) const
{
    std::lock_guard guard(lock);
    if (known.empty())
        return text;
    // Marked in the text as given, then each marked run replaced once: a short key cannot
    // match inside the replacement. A bare secret counts only as a whole word (a key "k" is
    // not the k of "key", a session "1" not the 1 of "101"); in its protocol form the text
    // around it marks it.
    std::vector<bool> secret_at(text.size(), false);
    bool any = false;
    for (const Form& form : known) {
        const std::string whole = form.before + form.secret + form.after;
        const bool bare = form.before.empty() && form.after.empty();
        // The search moves on by one byte, not by the length of the match, so overlapping
        // occurrences are marked as well.
        for (size_t at = 0; (at = text.find(whole, at)) != std::string::npos; ++at) {
            const size_t end = at + whole.size();
            // A neighbour disqualifies a bare match only if it and the secret's own edge are both
            // word bytes. With the key "k", the text "key k" keeps its first k, as "e" follows it,
            // and becomes "key <hidden>". A secret that ends in "=" has no word edge there, so a
            // letter after it does not prevent the match.
            if (bare && ((at > 0 && word_byte(text[at - 1]) && word_byte(whole.front())) ||
                         (end < text.size() && word_byte(text[end]) && word_byte(whole.back()))))
                continue;
            // Only the secret itself is marked; the member name and quotes around it stay
            // readable.
            const size_t from = at + form.before.size();
            std::fill(secret_at.begin() + static_cast<long>(from),
                      secret_at.begin() + static_cast<long>(from + form.secret.size()), true);
            any = true;
        }
    }
    if (!any)
        return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The marker is written at the first character of a marked run and the rest of the run is
        // dropped, so neither the length of a secret nor the number of adjoining ones shows.
        if (!secret_at[i])
            out += text[i];
        else if (i == 0 || !secret_at[i - 1])
            out += "<hidden>";
    }
    return out;
}

// Turns a reply's member into text whatever its type. A missing member reads as null and gives an
// empty text, so callers can compare or print without testing for it; arrays and objects become
// JSON on one line.
std::string Astrometry_Net::member_text(const Json::Value& value)
{
    if (value.isNull())
        return {};
    if (value.isString() || value.isNumeric() || value.isBool())
        return value.asString();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// Returns an id as plain digits or throws. The id is put into the path of the next request, so
// nothing but digits may pass.
std::string Astrometry_Net::id_text(const Json::Value& value, int step, const char* what)
{
    if (value.isUInt64())
        return std::to_string(value.asUInt64());
    // Nineteen digits fit an unsigned 64-bit number whatever they are, so the text needs no
    // conversion to check its range.
    if (value.isString() && all_digits(value.asString()) && value.asString().size() <= 19)
        return value.asString();
    const std::string shown = cut_text(member_text(value), 60);
    throw std::runtime_error("ERROR: " + std::to_string(step) + " ( JSON the " + what + " is not a number: " +
                             (shown.empty() ? std::string("none") : shown) + " )");
}

Astrometry_Net::Astrometry_Net(wxEvtHandler* window)
    : user_agent(std::string("Orvantel Zivizuv/") + Orvantel::software_version)
{
    owner = window;
    log_tag = "[Astrometry.Net] ";
    http_library_init();
    log("Allocated");
}

Astrometry_Net::~Astrometry_Net()
{
    // The thread must be joined on both branches, cancel() doing it itself: destroying a
    // std::thread that is still joinable ends the program. A worker that has finished its work
    // stays joinable until then.
    if (busy())
        cancel();
    else if (worker.joinable())
        worker.join();
    log("Deallocated");
}

void Astrometry_Net::set_transport(const Transport_Settings& settings)
{
    std::lock_guard guard(transport_lock);
    transport_settings = settings;
}

Transport_Settings Astrometry_Net::transport()
{
    std::lock_guard guard(transport_lock);
    return transport_settings;
}

// Gives 36 characters: 15 equals signs, 19 random digits and 2 equals signs. The generator is
// shared by all instances, hence the lock around it.
std::string Astrometry_Net::make_boundary()
{
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    std::uniform_int_distribution<int> digit(0, 9);
    std::string boundary(15, '=');
    for (int i = 0; i < 19; ++i)
        boundary += static_cast<char>('0' + digit(generator));
    return boundary + "==";
}

// Writes every value as a JSON string, in the order given: {{"apikey", "abc"}} becomes {"apikey":
// "abc"}. Secrets::add() builds its search texts on this exact spacing, so change both together.
std::string Astrometry_Net::json_object(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string text = "{";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i)
            text += ',';
        text += "\"" + json_escaped(members[i].first) + "\": \"" + json_escaped(members[i].second) + "\"";
    }
    return text + "}";
}

std::string Astrometry_Net::login_body(const std::string& api_key)
{
    return "request-json=" + percent_encoded(json_object({{"apikey", api_key}}));
}

// Keeps the folder out of the upload and escapes what would end the quoted file name or its header
// line early: a"b.png is sent as a%22b.png.
std::string Astrometry_Net::multipart_file_name(const std::string& path)
{
    std::string name;
    for (char c : base_name(path)) {
        switch (c) {
        case '"': name += "%22"; break;
        case '\r': name += "%0D"; break;
        case '\n': name += "%0A"; break;
        default: name += c;
        }
    }
    return name;
}

// Builds the two parts of the upload: the JSON settings and then the image. The boundary must be
// the one named in the request's Content-Type. The file name is separate from the bytes because
// these may come from a scaled copy.
std::string Astrometry_Net::multipart_body(const Solve_Request& request, const std::string& session,
                                           const std::string& boundary, const std::string& file_name,
                                           const std::string& file_bytes)
{
    const std::string json = json_object({{"publicly_visible", request.publicly_visible},
                                          {"allow_modifications", request.allow_modifications},
                                          {"session", session},
                                          {"allow_commercial_use", request.allow_commercial_use}});
    std::string body;
    body.reserve(file_bytes.size() + 512);
    body += "--" + boundary + line_end;
    body += "Content-Type: text/plain" + line_end;
    body += "MIME-Version: 1.0" + line_end;
    body += "Content-disposition: form-data; name=\"request-json\"" + line_end;
    // The empty line ends the part's headers; without it the JSON would be read as another header.
    body += line_end;
    body += json + line_end;
    body += "--" + boundary + line_end;
    body += "Content-Type: application/octet-stream" + line_end;
    body += "MIME-Version: 1.0" + line_end;
    body += "Content-disposition: form-data; name=\"file\"; filename=\"" + multipart_file_name(file_name) + "\"" +
            line_end;
    body += line_end;
    // The bytes go in unencoded. Appending a std::string goes by its length, so zero bytes in the
    // image do not cut it short.
    body += file_bytes;
    body += line_end;
    body += "--" + boundary + "--" + line_end;
    return body;
}

void Astrometry_Net::fail_step(int step, const std::string& ending) const
{
    throw_error("ERROR: " + std::to_string(step) + ending);
}

// Flag and post are handled under event_lock, like the worker's closing events. Once cancelled,
// the worker posts no more progress.
void Astrometry_Net::progress(const std::string& text, Orvantel::Ids::Qz_Event_Id event_id)
{
    std::lock_guard guard(event_lock);
    if (!cancel_requested)
        post_event(wx_text(text), solver_web, event_id, "");
}

// Waits one poll interval, or less when cancel() wakes it. The interval is read afresh each time,
// so set_transport() also affects a poll already under way.
void Astrometry_Net::pause()
{
    const int ms = transport().poll_interval_ms;
    std::unique_lock guard(pause_lock);
    pause_wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return cancel_requested.load(); });
}

void Astrometry_Net::attach(Http_Session* session)
{
    std::lock_guard guard(session_lock);
    current_session = session;
}

// Runs one worker body on a new thread, with its own copy of the request, as the caller's may be
// gone by then. The count is raised before the thread exists, so there is no gap in which a
// started operation looks idle.
void Astrometry_Net::start_worker(void (Astrometry_Net::*body)(const Solve_Request&), const Solve_Request& request)
{
    ++running;
    // A call made while the last worker still runs waits for it on the new worker.
    auto previous = std::make_shared<std::thread>(std::move(worker));
    try {
        worker = std::thread([this, body, request, previous] {
            if (previous->joinable())
                previous->join();
            (this->*body)(request);
            std::lock_guard guard(event_lock);
            --running;
        });
    } catch (const std::system_error&) {
        // No new thread took over the old one, so it goes back into the member, where cancel() or
        // the destructor can still join it.
        worker = std::move(*previous);
        --running;
        throw_error("Thread has failed to start");
    }
}

void Astrometry_Net::validate(const Solve_Request& request)
{
    secrets.add(request.api_key);
    // Clearing the flag cannot revive a cancelled worker, because cancel() returns only after
    // joining it.
    cancel_requested = false;
    post_event(wx_text("Connecting to " + request.host + ", please wait..."), solver_web, event_validation_progress, "");
    start_worker(&Astrometry_Net::validate_worker, request);
}

void Astrometry_Net::solve(const Solve_Request& request)
{
    secrets.add(request.api_key);
    cancel_requested = false;
    post_event("Starting Astrometry, please wait...", solver_web, event_solve_progress, "");
    start_worker(&Astrometry_Net::solve_worker, request);
}

// Blocks until the worker has ended, so no event from it follows the return. Do not call it with
// event_lock held: the worker takes that lock before it ends, and the join would wait forever.
void Astrometry_Net::cancel()
{
    log("Killing solver, waiting for lock");
    cancel_requested = true;
    {
        // While this lock is held the worker cannot get past attach(nullptr), so the session
        // cannot be destroyed during wake().
        std::lock_guard guard(session_lock);
        if (current_session)
            current_session->wake();
    }
    {
        // The empty block closes a gap: a worker that has tested the flag but not yet begun to
        // wait holds pause_lock. Passing through the lock puts the notification after the start of
        // that wait; otherwise it could be lost and the full interval would run.
        std::lock_guard guard(pause_lock);
    }
    pause_wake.notify_all();
    if (worker.joinable())
        worker.join();
    log("Killing solver, got lock, killing");
}

// A missing key is reported before a connection is made. The exception reaches the worker body,
// which posts it as the failure text.
std::unique_ptr<Http_Session> Astrometry_Net::open_session(const Solve_Request& request)
{
    if (request.api_key.empty())
        throw_error("You must obtain an API Key from " + api_key_page);
    return std::make_unique<Http_Session>(service_address(request.host, request.port), transport(), user_agent,
                                          cancel_requested,
                                          [this](const std::string& text) { log(text); });
}

void Astrometry_Net::validate_worker(const Solve_Request& request)
{
    log("Validating Astrometry.Net connection");
    std::string failure;
    try {
        const std::unique_ptr<Http_Session> connection = open_session(request);
        Http_Session& http = *connection;
        // Declared after the connection and so destroyed before it: cancel() loses its pointer
        // while the session still exists. Keep this order.
        Attached attached([this](Http_Session* s) { attach(s); }, connection.get());
        log("Connecting, checking apikey");
        progress("Checking API Key", event_validation_progress);
        login(http, request.api_key, false, event_validation_progress);
        // The flag is tested again under the lock, since a cancel may have come during the login.
        // The failure is just noted here and posted after the try block, when this guard has been
        // released.
        std::lock_guard guard(event_lock);
        if (cancel_requested) {
            failure = "CANCEL";
        } else {
            post_event("Astrometry.Net is Active", solver_web, event_validation_passed, "");
            log("apikey seems to be valid");
        }
    } catch (const std::exception& e) {
        failure = masked(e.what());
    }
    if (!failure.empty()) {
        std::lock_guard guard(event_lock);
        // A cancelled validation is still answered, with a failed event, whereas solve_worker()
        // ends a cancelled solve without one. Errors that the cancel itself provoked get the same
        // text.
        const std::string text = failure == "CANCEL" || cancel_requested ? "Successfully Cancelled" : failure;
        post_event(wx_text(text), solver_web, event_validation_failed, "");
    }
}

void Astrometry_Net::solve_worker(const Solve_Request& request)
{
    log("Starting astrometric thread");
    try {
        const std::unique_ptr<Http_Session> connection = open_session(request);
        Http_Session& http = *connection;
        Attached attached([this](Http_Session* s) { attach(s); }, connection.get());
        const std::string session = login(http, request.api_key, true, event_solve_progress);
        // Registered before the upload, whose body carries the session id.
        secrets.add(session);
        const std::string submission = upload(http, request, session);
        const std::string job = wait_for_job(http, submission);
        wait_for_solution(http, job);
        // upload_scale is set by upload(), so this call depends on the order of the steps as well
        // as on the job id.
        get_calibration(http, job, request.expected_scale, upload_scale);
    } catch (const std::exception& e) {
        const std::string text = masked(e.what());
        if (text == "CANCEL") {
            log("astrometry has been cancelled");
        } else {
            std::lock_guard guard(event_lock);
            // Waking the connection can surface as some other error than "CANCEL"; the flag keeps
            // that from being shown as a failed solve.
            if (!cancel_requested)
                post_event(wx_text(text), solver_web, event_solve_failed, "");
        }
    }
}

namespace {

Json::Value parse_reply(const std::string& text, bool& ok)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // Nesting is checked first because the parser recurses into nested values. A root that is
        // not an object counts as a failure, as callers look up members by name, which JsonCpp
        // refuses on an array or a number.
        ok = Orvantel::json_nesting_at_most(text, Orvantel::json_reply_nesting_limit) &&
             reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject();
    } catch (const std::exception&) {   // the reader's own limits
        ok = false;
    }
    return root;
}

} // namespace

// Sends one request and returns its reply as a JSON object, or throws with the step number, as in
// "ERROR: 3 ( JSON parse error )".
Json::Value Astrometry_Net::ask(Http_Session& http, const Http_Request& request)
{
    bool ok = false;
    Json::Value root = parse_reply(http.exchange(request), ok);
    if (!ok)
        fail_step(request.step, " ( JSON parse error )");
    return root;
}

// Returns the session id that the upload must carry. validate_worker() ignores it and counts the
// mere return as proof that the key was accepted.
std::string Astrometry_Net::login(Http_Session& http, const std::string& api_key, bool with_progress,
                                  Orvantel::Ids::Qz_Event_Id event_id)
{
    if (with_progress)
        progress("Generating session id", event_id);
    log("--->>> Stage: 1");
    log("Generating session id");
    const Json::Value root = ask(http, {1, "/api/login", form_type, login_body(api_key), false});
    if (member_text(root["status"]) == "success") {
        if (with_progress)
            progress("Session id received", event_id);
        log("Session id received");
        return member_text(root["session"]);
    }
    // The service's own text is cut in length and lines, since it ends up in the log and in the
    // window.
    const std::string reason = cut_text(member_text(root["errormessage"]), readable_chars, readable_lines);
    log("ERROR: 1 ( JSON ) " + reason);
    throw_error("ERROR: 1 ( JSON " + reason + " )");
}

std::string Astrometry_Net::upload(Http_Session& http, const Solve_Request& request, const std::string& session)
{
    const std::string boundary = make_boundary();
    log("Multipart form/data boundary is: " + boundary);
    log("--->>> Stage: 2");
    progress("Uploading image", event_solve_progress);
    log("Generating submit id");
    log("Uploading image: " + request.image_path);
    log("Generating HTTP headers");
    std::string body;
    {
        // A scaled copy lives only as long as it takes to read it.
        Private_Temp_Folder folder("orvantel-solver");
        const std::string path = upload_image_path(request, folder.path(), [this](const std::string& t) { log(t); });
        // A path other than the original means that a scaled copy was sent. The factor is kept for
        // get_calibration(), which converts the scale found back to the original image.
        upload_scale = path != request.image_path ? request.image_scale : 1.0;
        // The image is read into the body inside this block, so the temporary folder is already
        // gone when the upload starts.
        body = multipart_body(request, session, boundary, request.image_path, read_whole_file(path));
    }
    const Json::Value root =
        ask(http, {2, "/api/upload", "multipart/form-data; boundary=" + boundary, std::move(body), true});
    if (member_text(root["status"]) == "success") {
        const std::string submission = id_text(root["subid"], 2, "submission id");
        progress("Image successfully submitted, submit id: " + submission, event_solve_progress);
        log("Status    : " + member_text(root["status"]));
        log("Submit ID : " + submission);
        log("Hash      : " + cut_text(member_text(root["hash"]), 80));
        return submission;
    }
    const std::string reason = cut_text(member_text(root["errormessage"]), readable_chars, readable_lines);
    log("ERROR: 2 ( JSON ) " + reason);
    throw_error("ERROR: 2 ( JSON " + reason + " )");
}

// Repeats one request until done() gives a value. An empty optional means not ready yet; done()
// may also throw to give up. The loop otherwise ends on an error_message in the reply, a failed
// request or a cancel.
std::string Astrometry_Net::poll(Http_Session& http, int step, const std::string& path, const std::string& retry_text,
                                 const std::string& retry_log,
                                 const std::function<std::optional<std::string>(const Json::Value&)>& done)
{
    for (int retry = 1;; ++retry) {
        // A cancel during pause() ends the wait early and is caught here before another request
        // goes out.
        if (cancel_requested)
            throw_error("CANCEL");
        const Json::Value root = ask(http, {step, path, form_type, {}, false});
        // The result is looked for before the error, so a reply holding both counts as done.
        if (const std::optional<std::string> result = done(root))
            return *result;
        const std::string error = member_text(root["error_message"]);
        if (!error.empty())
            throw_error(cut_text(error, readable_chars, readable_lines));
        progress(retry_text + std::to_string(retry), event_solve_progress);
        log(retry_log);
        pause();
    }
}

std::string Astrometry_Net::wait_for_job(Http_Session& http, const std::string& submission)
{
    log("--->>> Stage: 3");
    progress("Getting job id", event_solve_progress);
    log("Astrometry submission id is: " + submission);
    const std::string job = poll(http, 3, "/api/submissions/" + submission, "waiting for job id, retrying: ",
                                 "No job id, retrying...", [](const Json::Value& root) -> std::optional<std::string> {
                                     const Json::Value& jobs = root["jobs"];
                                     // A submission without a job yet may show a missing or empty
                                     // list, or [null]; all of these mean ask again. The first
                                     // entry alone is used: [123, 124] gives job 123.
                                     if (!jobs.isArray() || jobs.empty() || jobs[0].isNull())
                                         return std::nullopt;
                                     if (jobs[0].isString() && jobs[0].asString().empty())
                                         return std::nullopt;
                                     return id_text(jobs[0], 3, "job id");
                                 });
    progress("Got job id: " + job, event_solve_progress);
    log("Got Job ID: " + job);
    log("Image successfully uploaded");
    return job;
}

void Astrometry_Net::wait_for_solution(Http_Session& http, const std::string& job)
{
    log("--->>> Stage: 4");
    progress("Attempting to solve image", event_solve_progress);
    log("Attempting to solve image: " + job);
    poll(http, 4, "/api/jobs/" + job, "Not yet solved, retrying: ", "No results, retrying...",
         [this](const Json::Value& root) -> std::optional<std::string> {
             const std::string status = member_text(root["status"]);
             // The service gives up on a job it cannot solve: polling on would never end.
             if (status == "failure")
                 throw_error("Error solving image: 4 ( " + status + " )");
             // Statuses other than success and failure, a missing one included, lead to another
             // try.
             return status == "success" ? std::optional<std::string>(status) : std::nullopt;
         });
    progress("Successfully solved image", event_solve_progress);
    log("Successfully solved image");
}

// Fetches the finished job's data once, without polling, and posts the solution only if the centre
// and, where known, the scale pass their checks.
void Astrometry_Net::get_calibration(Http_Session& http, const std::string& job, double expected_scale,
                                     double scale_of_upload)
{
    log("--->>> Stage: 5");
    progress("Getting the astrometric data", event_solve_progress);
    log("Getting the plate solve data for job id " + job);
    const Json::Value root = ask(http, {5, "/api/jobs/" + job + "/info", form_type, {}, false});
    const std::string status = member_text(root["status"]);
    if (status != "success")
        throw_error("Error solving image: 5 ( " + cut_text(status, 80) + " )");
    // A reply without the centre is no solution: never a centre at (0, 0).
    const Json::Value& calibration = root["calibration"];
    if (!calibration.isObject() || !calibration["ra"].isNumeric() || !calibration["dec"].isNumeric())
        throw_error("Error solving image: 5 ( the job information holds no calibration )");
    const double ra = calibration["ra"].asDouble();
    const double dec = calibration["dec"].asDouble();
    std::string problem = centre_problem(ra, dec);
    // The service gives the scale of the image it was sent, a scaled copy's pixels are larger.
    if (problem.empty() && calibration["pixscale"].isNumeric() && scale_of_upload > 0)
        problem = scale_problem(calibration["pixscale"].asDouble() * scale_of_upload, expected_scale);
    if (!problem.empty())
        throw_error(problem);
    // Last look at the flag, under the lock: a solution that arrives after a cancel is dropped
    // without an event.
    std::lock_guard guard(event_lock);
    if (!cancel_requested)
        post_solution(ra, dec, "");
}

} // namespace Orvantel_Astrometry
