#pragma once
// The solver that uses an Astrometry.net web service: log in with the API key, upload the
// image, wait for the job, wait for its solution, fetch the centre. Each validate or solve runs
// on a worker thread of its own over one connection; events carry the solver kind 1. Neither
// the API key nor the session key ever goes into a log line or an event.
#include "solving/astrometrics.h"
#include "solving/http_exchange.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Json {
class Value;
}

namespace Orvantel_Astrometry {

class Astrometry_Net : public Astrometrics {
public:
    explicit Astrometry_Net(wxEvtHandler* owner);
    // Cancels a running worker and waits for it: the worker uses this object to its end.
    ~Astrometry_Net() override;

    void validate(const Solve_Request& request) override;
    void solve(const Solve_Request& request) override;
    // Stops the running worker and returns when it has ended. A cancelled validation reports
    // "Successfully Cancelled"; a cancelled solve reports nothing.
    void cancel() override;

    // The transport of every web solver made from now on (tests trust their own authority
    // and poll faster through this).
    static void set_transport(const Transport_Settings& settings);
    static Transport_Settings transport();

    // Fifteen "=", 19 random digits, "==".
    static std::string make_boundary();
    // A one-line JSON object of string members in the given order: {"a": "b","c": "d"}.
    static std::string json_object(const std::vector<std::pair<std::string, std::string>>& members);
    // "request-json=" followed by the percent-encoded JSON object {"apikey": key}.
    static std::string login_body(const std::string& api_key);
    // The multipart body of the upload: the request-json part (the three options and the
    // session), then the file part named by the escaped base name of `file_name`.
    static std::string multipart_body(const Solve_Request& request, const std::string& session,
                                      const std::string& boundary, const std::string& file_name,
                                      const std::string& file_bytes);
    // The filename= value: the base name with quote, CR and LF percent-encoded.
    static std::string multipart_file_name(const std::string& path);
    // A submission or job id of a reply: a whole number, given as a number or as a text of
    // digits. Anything else is refused with a clear reason (step as in the error texts).
    static std::string id_text(const Json::Value& value, int step, const char* what);
    // A member that should be a text: a number or true/false as its text, an object or a list
    // as its JSON text, null as "".
    static std::string member_text(const Json::Value& value);

    inline static const std::string line_end = "\r\n";
    inline static const std::string api_key_page = "https://nova.astrometry.net/api_help";
    const std::string user_agent;

private:
    // Every API key this solver was given and the session keys of its logins: none of them
    // ever reaches a log line or an event, whatever its length. A secret is hidden where it
    // stands as a word of its own, or where the protocol puts it; never inside other words.
    class Secrets {
    public:
        void add(const std::string& secret);
        std::string hide(std::string text) const;

    private:
        // The secret's text, with what must stand before and after it (empty: a whole word).
        struct Form {
            std::string before, secret, after;
            bool operator==(const Form&) const = default;
        };
        mutable std::mutex lock;
        std::vector<Form> known;
    };
    std::string masked(const std::string& text) const override { return secrets.hide(text); }

    void start_worker(void (Astrometry_Net::*body)(const Solve_Request&), const Solve_Request& request);
    // The connection of one call; refused without an API key.
    std::unique_ptr<Http_Session> open_session(const Solve_Request& request);
    void validate_worker(const Solve_Request& request);
    void solve_worker(const Solve_Request& request);

    std::string login(Http_Session& http, const std::string& api_key, bool progress,
                      Orvantel::Ids::Qz_Event_Id event_id);
    std::string upload(Http_Session& http, const Solve_Request& request, const std::string& session);
    std::string wait_for_job(Http_Session& http, const std::string& submission);
    void wait_for_solution(Http_Session& http, const std::string& job);
    // upload_scale: the factor the uploaded copy was made smaller by (1 for the file itself).
    void get_calibration(Http_Session& http, const std::string& job, double expected_scale, double upload_scale);

    // One request whose reply must be a JSON object.
    Json::Value ask(Http_Session& http, const Http_Request& request);
    // Asks `path` every poll interval until `done` gives a result: a cancel, a transport failure
    // or the service's "error_message" ends the wait otherwise.
    std::string poll(Http_Session& http, int step, const std::string& path, const std::string& retry_text,
                     const std::string& retry_log,
                     const std::function<std::optional<std::string>(const Json::Value&)>& done);

    // A progress event, unless the call was cancelled.
    void progress(const std::string& text, Orvantel::Ids::Qz_Event_Id event_id);
    // Waits the poll interval; a cancel ends the wait at once.
    void pause();
    [[noreturn]] void fail_step(int step, const std::string& ending) const;

    void attach(Http_Session* session);

    std::thread worker;
    std::mutex session_lock;
    Http_Session* current_session = nullptr;   // guarded by session_lock
    std::mutex pause_lock;
    std::condition_variable pause_wake;
    Secrets secrets;
    double upload_scale = 1.0;                 // worker only: of the last upload
};

} // namespace Orvantel_Astrometry
