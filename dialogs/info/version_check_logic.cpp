#include "dialogs/info/version_check_logic.h"

#include "app/json_nesting.h"
#include "app/log.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Orvantel {

namespace {

const char* const parse_error_tail =
    "\n\nAn error occurred while checking for a new version of Orvantel. Run in debugging mode for further "
    "information.";

struct Reply_State {
    std::string body;
    bool too_long = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<Reply_State*>(user);
    const size_t n = size * count;
    if (state->body.size() + n > version_reply_limit) {
        state->too_long = true;
        return 0;   // ends the transfer with a write error
    }
    state->body.append(data, n);
    return n;
}

int watch_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* state = static_cast<Reply_State*>(user);
    return state->cancel && state->cancel->load() ? 1 : 0;
}

struct Easy_Deleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct List_Deleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void library_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string failure_text(CURLcode code, const char* detail, const Reply_State& reply)
{
    const std::string why = detail && *detail ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "Timeout while waiting for the version service ( " + why + " )";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return "Unable to connect to the version service ( " + why + " )";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
        return "The version service's certificate could not be verified ( " + why + " )";
    case CURLE_WRITE_ERROR:
        if (reply.too_long)
            return "The version service sent more than " + std::to_string(version_reply_limit) + " bytes";
        break;
    case CURLE_ABORTED_BY_CALLBACK: return "The version check was cancelled";
    default: break;
    }
    return "Error talking to the version service ( " + why + " )";
}

// Splits at ".", a run of dots counting as one; an empty text is one empty part, as is an
// empty text between the ends and a dot.
std::vector<std::string> version_parts(const std::string& text)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '.') {
            parts.back() += text[i];
            continue;
        }
        while (i + 1 < text.size() && text[i + 1] == '.')
            ++i;
        parts.emplace_back();
    }
    return parts;
}

} // namespace

std::string version_platform_query()
{
#if defined(__aarch64__)
    return "?platform=Linux-ARM64";
#elif defined(__arm__)
    return "?platform=Linux-ARM32";
#else
    return "?platform=Linux-x86-64";
#endif
}

std::string version_check_path()
{
    return std::string("/v-check-json-v2.php") + "/" + version_platform_query();
}

std::string parse_version_reply(std::string_view body)
{
    const size_t start = body.find('{');
    if (start == std::string_view::npos)
        throw std::runtime_error("Unable to parse JSON");
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const std::string_view json = body.substr(start);
    bool parsed = false;
    try {
        parsed = json_nesting_at_most(json, json_reply_nesting_limit) &&
                 reader->parse(json.data(), json.data() + json.size(), &root, &errors);
    } catch (const std::exception&) {   // the reader's own limits
    }
    if (!parsed || !root.isObject())
        throw std::runtime_error("No version data");
    const Json::Value& version = root["version"];
    if (version.isString())
        return version.asString();
    if (version.isNull())
        return "";
    // A number or anything else is no version text the service sends.
    throw std::runtime_error("No version data");
}

std::string fetch_latest_version(const Version_Service& service, const std::string& running_version,
                                 const std::atomic<bool>* cancel)
{
    std::string address = service.address;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    if (address.empty() || address.find_first_of(" \t\r\n") != std::string::npos)
        throw std::runtime_error("The version service address \"" + service.address + "\" is not usable");
    if (address.find("://") == std::string::npos)
        address = "https://" + address;
    const std::string url = address + version_check_path();

    library_init();
    std::unique_ptr<CURL, Easy_Deleter> easy(curl_easy_init());
    if (!easy)
        throw std::runtime_error("Unable to start the network library");
    CURL* e = easy.get();
    Reply_State reply;
    reply.cancel = cancel;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, List_Deleter> headers;
    for (const char* h : {"Content-Type: text/html", "Accept: */*", "Expect:"})
        headers.reset(curl_slist_append(headers.release(), h));
    const std::string agent = "Orvantel Zivizuv/" + running_version;

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "POST");   // no body, so no length header either
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, service.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, service.timeout_ms);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!service.ca_file.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, service.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, watch_cancel);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &reply);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);

    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK)
        throw std::runtime_error(failure_text(code, error_buffer, reply));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        throw std::runtime_error("The version service answered with status " + std::to_string(status));
    if (reply.body.empty())
        throw std::runtime_error("Zero bytes returned from the server");
    return parse_version_reply(reply.body);
}

Version_Comparison compare_versions(const std::string& latest, const std::string& running)
{
    Version_Comparison out;
    int order = 0;   // > 0 the release is later, < 0 the running version is
    try {
        const std::vector<std::string> a = version_parts(latest);
        const std::vector<std::string> b = version_parts(running);
        const size_t shared = std::min(a.size(), b.size());
        for (size_t i = 0; i < shared && order == 0; ++i) {
            const int x = std::stoi(a[i], nullptr, 10);
            const int y = std::stoi(b[i], nullptr, 10);
            order = x > y ? 1 : x < y ? -1 : 0;
        }
        if (order == 0)
            order = a.size() > b.size() ? 1 : a.size() < b.size() ? -1 : 0;
    } catch (const std::invalid_argument&) {
        out.message = std::string("ERROR: Version Parse Error") + parse_error_tail;
        return out;
    } catch (const std::out_of_range&) {
        out.message = std::string("ERROR: Version Parse Error") + parse_error_tail;
        return out;
    }
    if (order > 0) {
        out.verdict = Version_Verdict::newer;
        out.latest = latest;
        std::erase(out.latest, '\n');
        log_line("[VERSION_CONTROL] New Version available, new version is " + latest, Log_Level::info);
    } else if (order < 0) {
        out.verdict = Version_Verdict::ahead;
        out.message = "This version of Orvantel Zivizuv has a higher version number than the current release.\n\n"
                      "This usually means that you have been sent a debugging, test or a pre-release version of "
                      "Orvantel.";
        log_line("[VERSION_CONTROL] Current version is higher then the release, release version is " + latest,
                 Log_Level::info);
    } else {
        out.verdict = Version_Verdict::current;
        out.message = "You are using the latest version of Orvantel Zivizuv.";
        log_line("[VERSION_CONTROL] No new version available", Log_Level::info);
    }
    return out;
}

Version_Check_Result run_version_check(const Version_Service& service, const std::string& running_version,
                                       const std::atomic<bool>* cancel)
{
    Version_Check_Result result;
    log_line("[VERSION_CHECK] Checking for new version", Log_Level::info);
    try {
        const std::string latest = fetch_latest_version(service, running_version, cancel);
        result.comparison = compare_versions(latest, running_version);
    } catch (const std::exception& e) {
        result.failed = true;
        result.error = e.what();
        log_line(std::string("[VERSION_CHECK] Error ") + e.what(), Log_Level::error);
    }
    return result;
}

Version_Check_Task::Version_Check_Task(Version_Service service, std::string running_version,
                                       std::function<void(const Version_Check_Result&)> done)
{
    // The library's set-up must not race another thread's: do it here, on the caller's thread.
    library_init();
    worker_ = std::thread([this, service = std::move(service), running = std::move(running_version),
                           done = std::move(done)] {
        const Version_Check_Result result = run_version_check(service, running, &cancel_);
        if (!cancel_.load() && done)
            done(result);
        finished_.store(true);
    });
}

Version_Check_Task::~Version_Check_Task()
{
    cancel_.store(true);
    if (worker_.joinable())
        worker_.join();
}

} // namespace Orvantel
