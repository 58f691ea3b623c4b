// The web solver against a loopback Astrometry.net service of ours: the requests it writes (as
// the service records them), the whole solve and validation sequences over TLS with a test
// authority, replies that lie or never come (HTML, a close without data, exactly 4096 bytes, a
// stall, a failed job, a reply without a centre), refused certificates, cancel and destruction
// in every wait, uploads in pieces and the scaled copy that never replaces the user's file.
#include "solver_test_support.h"

#include "astrometry_service_peer.h"
#include "app/version_info.h"
#include "output/fits_processor.h"
#include "output/tiff_processor.h"
#include "solving/astrometry_net.h"
#include "solving/http_exchange.h"
#include "solving/upload_image.h"

#include <curl/curl.h>
#include <json/json.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <random>

using namespace Orvantel_Astrometry;
using Orvantel::Testing::Astrometry_Service_Peer;
using solver_test::Event_Sink;
using solver_test::Log_File;
using solver_test::read_file;
using solver_test::Seen;

namespace {

// Sent by every request that request_for builds. The first TLS solve searches the log and all
// event texts for this string, so it has to stay distinctive enough not to turn up in ordinary
// wording.
const std::string api_key = "test-api-key-0123";

// Reads one JSON value from a recorded request line or a reply. jsoncpp's stream operator throws
// on malformed text, so a bad record ends the test with an exception instead of passing on as a
// null value.
Json::Value parse(const std::string& line)
{
    Json::Value v;
    std::istringstream in(line);
    in >> v;
    return v;
}

std::string header(const Json::Value& request, const std::string& name)
{
    for (const Json::Value& h : request["headers"])
        if (h[0].asString() == name)
            return h[1].asString();
    return "<none>";
}

// Undoes percent-encoding only: a '+' stays a '+', unlike in form decoding. The login test relies
// on that, since a space sent as '+' would not come back as a space.
std::string percent_decoded(const std::string& text)
{
    int length = 0;
    char* plain = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
    // The decoded length is passed on explicitly so that a zero byte in the text would not cut it
    // short. The buffer belongs to libcurl, so it is copied before curl_free releases it.
    std::string out(plain, static_cast<size_t>(length));
    curl_free(plain);
    return out;
}

// Strips ids and values from the events so that a whole sequence can be compared or searched in
// one expression; the order is kept, so an index into the result is also an index into the events.
std::vector<std::string> texts(const std::vector<Seen>& events)
{
    std::vector<std::string> out;
    for (const Seen& e : events)
        out.push_back(e.text);
    return out;
}

// Options for a TLS service. The script is a JSON array of rules, each naming the requests it
// matches and the reply to give; with an empty script the service plays a complete successful
// solve. The certificate is chosen by name: "good", "expired" or "other_host" in these tests.
Astrometry_Service_Peer::Options tls(const std::string& script = "", const std::string& certificate = "good")
{
    Astrometry_Service_Peer::Options o;
    o.tls = true;
    o.certificate = certificate;
    o.script_json = script;
    return o;
}

// Waits until the service has recorded `count` requests.
bool requests_seen(const Astrometry_Service_Peer& peer, size_t count)
{
    // The deadline turns a request that never arrives into a false result, which callers assert
    // on, instead of a test that hangs. The steady clock keeps the limit independent of changes to
    // the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (peer.requests().size() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The transport settings are static in Astrometry_Net and so shared by every solver in the
// process. The fixture therefore sets them before each test and puts the defaults back afterwards;
// it also writes the small image that request_for uploads.
class WebSolver : public testing::Test {
protected:
    void SetUp() override
    {
        Transport_Settings t;
        // Pauses between polls are cut to 50 ms so that a solve which has to ask again for its job
        // id still ends quickly.
        t.poll_interval_ms = 50;
        Astrometry_Net::set_transport(t);
        folder = solver_test::test_folder("web solver");
        image = folder + "/solve__000000__data.tiff";
        // A uniform grey frame is enough, because the service answers from its script and does not
        // need stars to solve.
        std::vector<uint16_t> sky(64 * 48, 900);
        Orvantel::TIFF_Processor().save_tiff_16bit(sky.data(), 64, 48, 1, 16, image);
    }
    // Without this reset the next test would inherit the authority file, stall time or reply limit
    // of the last one.
    void TearDown() override { Astrometry_Net::set_transport({}); }

    // Starts the service and points the transport at its authority.
    void start(Astrometry_Service_Peer& peer, long stall_s = 60)
    {
        ASSERT_TRUE(peer.start()) << peer.error();
        // The settings are built from scratch and replace the current ones whole, so the short
        // poll interval has to be given again. A test that wants further changes must make them
        // after calling start, on a copy from Astrometry_Net::transport().
        Transport_Settings t;
        t.poll_interval_ms = 50;
        t.stall_timeout_s = stall_s;
        t.ca_file = peer.ca_file();
        Astrometry_Net::set_transport(t);
    }
    Solve_Request request_for(const Astrometry_Service_Peer& peer) const
    {
        Solve_Request r;
        r.host = peer.address();
        r.port = peer.port();
        r.api_key = api_key;
        r.image_path = image;
        // Three different letters, so that a mix-up between the three options would show in the
        // recorded upload.
        r.publicly_visible = "y";
        r.allow_modifications = "n";
        r.allow_commercial_use = "d";
        return r;
    }
    // One solve to its outcome: the events and the outcome's index.
    std::pair<std::vector<Seen>, int> solve(const Solve_Request& r)
    {
        // The sink is declared before the solver so that it is destroyed after it: the solver's
        // destructor waits for its worker, which may still post events here.
        Event_Sink sink;
        Astrometry_Net web(&sink);
        web.solve(r);
        // The index is negative if no outcome came in time, which is why callers assert on it
        // before using it. It stays valid for the drained list because both count from the first
        // event.
        const int at = sink.wait_for_id({event_solution, event_solve_failed});
        return {sink.drain(), at};
    }

    std::string folder, image;
};

} // namespace

TEST(WebRequests, BoundaryJsonLoginAndMultipartAreWrittenAsTheServiceReadsThem)
{
    // The digits differ from call to call, so the shape is checked on twenty samples: 15 '='
    // signs, 19 digits at positions 15 to 33, then "==", 36 characters in all.
    for (int i = 0; i < 20; ++i) {
        const std::string b = Astrometry_Net::make_boundary();
        ASSERT_EQ(b.size(), 36u);
        EXPECT_EQ(b.substr(0, 15), std::string(15, '='));
        EXPECT_EQ(b.substr(34), "==");
        EXPECT_EQ(b.find_first_not_of("0123456789", 15), 34u) << b;
    }
    EXPECT_EQ(Astrometry_Net::json_object({{"a", "b"}, {"c", "d"}}), "{\"a\": \"b\",\"c\": \"d\"}");

    // A key with characters that mean something in a form or in JSON arrives as typed.
    const std::string key = "k\"e&y=1 +%\\\n\x01";
    // The key holds a quote, '&', '=', a space, '+', '%', a backslash, a newline and a control
    // character. It has to be escaped for JSON first and percent-encoded second, and the checks
    // below undo the two in reverse order.
    const std::string body = Astrometry_Net::login_body(key);
    ASSERT_EQ(body.rfind("request-json=", 0), 0u);
    // 13 is the length of "request-json=", the form field's name with its equals sign.
    const std::string encoded = body.substr(13);
    // Only RFC 3986 unreserved characters and '%' may remain, so a space has to appear as %20 and
    // a plus as %2B.
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos) << encoded;
    EXPECT_EQ(parse(percent_decoded(encoded))["apikey"].asString(), key);

    Solve_Request r;
    r.publicly_visible = "y";
    r.allow_modifications = "n";
    r.allow_commercial_use = "d";
    const std::string multipart =
        Astrometry_Net::multipart_body(r, "sess", "BOUND", "/home/me/Night \"1\"/m42\r\n.fits", "DATA");
    // Compared as one literal, so the order of the JSON members, each CRLF and the closing "--"
    // all count. The directories are gone from the file name, and its CR and LF are written as
    // %0D%0A; left raw they would end the header line in the middle of the name.
    EXPECT_EQ(multipart,
              "--BOUND\r\nContent-Type: text/plain\r\nMIME-Version: 1.0\r\n"
              "Content-disposition: form-data; name=\"request-json\"\r\n\r\n"
              "{\"publicly_visible\": \"y\",\"allow_modifications\": \"n\",\"session\": \"sess\","
              "\"allow_commercial_use\": \"d\"}\r\n"
              "--BOUND\r\nContent-Type: application/octet-stream\r\nMIME-Version: 1.0\r\n"
              "Content-disposition: form-data; name=\"file\"; filename=\"m42%0D%0A.fits\"\r\n\r\nDATA\r\n"
              "--BOUND--\r\n");
    // A backslash separates directories as well, and quotes in the name itself become %22 because
    // a bare quote would end the filename parameter early.
    EXPECT_EQ(Astrometry_Net::multipart_file_name("C:\\images\\a \"b\".tiff"), "a %22b%22.tiff");
}

TEST(WebRequests, ServiceAddressIsHttpsUnlessItSaysHttp)
{
    struct Case {
        std::string text;
        int port;
        bool secure;
        std::string host, url;
    };
    // The rows fix the rules of precedence. No scheme means https; port 0 means the scheme's own
    // port, 443 or 80; a port written in the text wins over the number, so ":8443" beats 443.
    // Surrounding spaces and a path are dropped, and the scheme is recognised in capitals.
    const Case cases[] = {
        {"nova.astrometry.net", 443, true, "nova.astrometry.net", "https://nova.astrometry.net:443"},
        {"  https://nova.astrometry.net/api/ ", 0, true, "nova.astrometry.net", "https://nova.astrometry.net:443"},
        {"HTTP://127.0.0.1", 8080, false, "127.0.0.1", "http://127.0.0.1:8080"},
        {"http://localhost", 0, false, "localhost", "http://localhost:80"},
        {"solver.example.org:8443", 443, true, "solver.example.org", "https://solver.example.org:8443"},
    };
    for (const Case& c : cases) {
        const Service_Address a = service_address(c.text, c.port);
        EXPECT_EQ(a.secure, c.secure) << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.base_url, c.url) << c.text;
    }
    // Text that yields no usable host throws instead of being repaired. That covers an empty host,
    // a space, a user name before '@', and a line break, which would otherwise split the Host
    // header in two.
    for (const char* bad : {"", "https://", "two words", "evil\r\nX-Injected: 1", "user@host"})
        EXPECT_THROW(service_address(bad, 443), std::runtime_error) << bad;
}

TEST(WebRequests, TheLibraryIsLibcurlOverOpenSsl)
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // libcurl leaves ssl_version null when it is built without TLS, so this has to hold before a
    // string is made from it. The certificate test further down expects wording that comes from
    // OpenSSL.
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_NE(std::string(info->ssl_version).find("OpenSSL"), std::string::npos) << info->ssl_version;
}

TEST_F(WebSolver, SolveOverTlsWithEveryRequestAsThePartWritesIt)
{
    Astrometry_Service_Peer peer(tls());
    start(peer);
    Log_File log;
    // solve returns only after the solver has been destroyed, so both the events and the service's
    // records are final when they are examined.
    auto [events, at] = solve(request_for(peer));
    ASSERT_GE(at, 0) << peer.output();
    ASSERT_EQ(events[at].id, event_solution) << events[at].text;
    EXPECT_NEAR(events[at].ra, 83.8221, 1e-6);
    EXPECT_NEAR(events[at].dec, -5.3911, 1e-6);
    // The outcome carries 0 in value, while the progress events before it carry solver_web there,
    // as the loop below checks.
    EXPECT_EQ(events[at].value, 0);
    EXPECT_EQ(static_cast<size_t>(at), events.size() - 1);
    const std::vector<std::string> seen = texts(events);
    const std::vector<std::string> expected_start = {"Starting Astrometry, please wait...", "Generating session id",
                                                     "Session id received", "Uploading image"};
    // Guards the fixed positions used below: the first four texts, the fifth, and the one just
    // before the outcome.
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), expected_start);
    // rfind with position 0 is a prefix test; the id that follows is chosen by the service and is
    // not fixed here.
    EXPECT_EQ(seen[4].rfind("Image successfully submitted, submit id: ", 0), 0u);
    // The service's first answer about the submission names no job yet, so at least one retry
    // belongs to a normal solve.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "waiting for job id, retrying: 1"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Successfully solved image"), seen.end());
    EXPECT_EQ(seen[at - 1], "Getting the astrometric data");
    for (int i = 0; i < at; ++i) {
        EXPECT_EQ(events[i].id, event_solve_progress);
        EXPECT_EQ(events[i].value, solver_web);
    }

    const auto requests = peer.requests();
    // Login, upload, two polls of the submission, the job's status and its information make six;
    // slower answers would only add polls.
    ASSERT_GE(requests.size(), 6u);
    const Json::Value login = parse(requests[0]);
    EXPECT_EQ(login["path"].asString(), "/api/login");
    EXPECT_EQ(login["form"]["request-json"][0].asString(), "{\"apikey\": \"" + api_key + "\"}");
    EXPECT_EQ(login["body"].asString(), Astrometry_Net::login_body(api_key));
    // The client's source port identifies its TCP connection. If every request shows the same
    // port, the connection and its TLS handshake were reused throughout the solve.
    const int connection = login["client_port"].asInt();
    for (const std::string& line : requests) {
        const Json::Value r = parse(line);
        EXPECT_EQ(header(r, "Host"), "127.0.0.1");
        EXPECT_EQ(header(r, "User-Agent"), "Orvantel Zivizuv/" + std::string(Orvantel::software_version));
        EXPECT_EQ(header(r, "Accept"), "*/*");
        // libcurl may add "Expect: 100-continue" to a request with a large body and then wait for
        // the server's go-ahead, so its absence is checked on every request.
        EXPECT_EQ(header(r, "Expect"), "<none>");
        EXPECT_EQ(r["client_port"].asInt(), connection) << "one connection for the whole sequence";
        const std::string path = r["path"].asString();
        // Login and upload are the two requests with a body and must announce its length. The
        // polls have none, so they carry no Content-Length, and they alone send the Keep-Alive
        // header.
        if (path == "/api/login" || path == "/api/upload") {
            EXPECT_EQ(header(r, "Content-Length"), std::to_string(r["body_length"].asInt()));
            EXPECT_EQ(header(r, "Keep-Alive"), "<none>");
        } else {
            EXPECT_EQ(header(r, "Content-Length"), "<none>") << path;
            EXPECT_EQ(header(r, "Keep-Alive"), "timeout=10") << path;
            EXPECT_EQ(header(r, "Content-Type"), "application/x-www-form-urlencoded");
            EXPECT_EQ(r["body_length"].asInt(), 0);
        }
    }
    const Json::Value upload = parse(requests[1]);
    EXPECT_EQ(upload["path"].asString(), "/api/upload");
    EXPECT_EQ(header(upload, "Content-Type").rfind("multipart/form-data; boundary===============", 0), 0u);
    ASSERT_EQ(upload["parts"].size(), 2u);
    // The first part is JSON held as text inside the JSON record, so it is parsed a second time.
    const Json::Value options = parse(upload["parts"][0]["text"].asString());
    EXPECT_EQ(options.getMemberNames().size(), 4u);
    EXPECT_EQ(options["publicly_visible"].asString(), "y");
    EXPECT_EQ(options["allow_modifications"].asString(), "n");
    EXPECT_EQ(options["allow_commercial_use"].asString(), "d");
    // The session key is the one the service issued at login. It is taken from the upload because
    // it must appear in neither the log nor an event, as the last loop checks.
    const std::string session = options["session"].asString();
    EXPECT_EQ(upload["parts"][1]["filename"].asString(), "solve__000000__data.tiff");
    // Equal sizes show that the file went whole; request_for asks for no scaling.
    EXPECT_EQ(upload["parts"][1]["length"].asUInt64(), std::filesystem::file_size(image));

    // Neither key reaches the log or an event.
    const std::string program_log = log.text();
    // Finding the stage line proves that the log was captured, so the searches for secrets below
    // cannot pass merely because the log is empty.
    EXPECT_NE(program_log.find("[Astrometry.Net] --->>> Stage: 5"), std::string::npos);
    for (const std::string& secret : {api_key, session}) {
        // An empty string is found in any text, so an absent session key would make the searches
        // below fail for the wrong reason.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(program_log.find(secret), std::string::npos) << secret;
        for (const Seen& e : events)
            EXPECT_EQ((e.text + e.detail).find(secret), std::string::npos);
    }
}

TEST_F(WebSolver, ValidationLogsInOnceAndReportsTheServicesRefusal)
{
    Astrometry_Service_Peer peer(tls());
    start(peer);
    {
        Event_Sink sink;
        Astrometry_Net web(&sink);
        Solve_Request r = request_for(peer);
        web.validate(r);
        // validate returns while its worker is still talking to the service; the result comes
        // through the sink.
        EXPECT_TRUE(web.busy());
        ASSERT_GE(sink.wait_for_id({event_validation_passed, event_validation_failed}), 0);
        const auto events = sink.drain();
        EXPECT_EQ(texts(events), (std::vector<std::string>{"Connecting to https://127.0.0.1, please wait...",
                                                            "Checking API Key", "Astrometry.Net is Active"}));
        EXPECT_EQ(events.back().id, event_validation_passed);
        for (const Seen& e : events)
            EXPECT_EQ(e.value, solver_web);
        // A validation ends after the login: no image is uploaded and nothing is polled.
        EXPECT_EQ(peer.requests().size(), 1u);
    }
    struct Case {
        std::string key, text;
    };
    for (const Case& c : {Case{"wrong-key-4567", "ERROR: 1 ( JSON bad apikey )"},
                          Case{"", "You must obtain an API Key from " + Astrometry_Net::api_key_page}}) {
        // The service is shared with the validation above and with the other case, so requests are
        // counted from here and not from zero.
        const size_t before = peer.requests().size();
        Event_Sink sink;
        Astrometry_Net web(&sink);
        Solve_Request r = request_for(peer);
        r.api_key = c.key;
        web.validate(r);
        const int at = sink.wait_for_id({event_validation_passed, event_validation_failed});
        ASSERT_GE(at, 0);
        // drain hands out the events without emptying the sink, so the index stays good for the
        // second call on the next line.
        EXPECT_EQ(sink.drain()[at].id, event_validation_failed);
        EXPECT_EQ(sink.drain()[at].text, c.text);
        // A solve fails the same way.
        Event_Sink solving;
        Astrometry_Net solver(&solving);
        solver.solve(r);
        const int failed = solving.wait_for_id({event_solution, event_solve_failed});
        ASSERT_GE(failed, 0);
        EXPECT_EQ(solving.drain()[failed].text, c.text);
        if (c.key.empty()) {
            // The empty key is caught before anything is sent, for the validation as well as for
            // the solve, which is why the count is compared after both.
            EXPECT_EQ(peer.requests().size(), before) << "no request without a key";
        }
    }
}

TEST_F(WebSolver, RepliesThatLieOrNeverComeAreFailuresWithTheirStep)
{
    struct Case {
        std::string script;
        std::string text;
    };
    // The number in an expected text is the step: 1 login, 2 upload, 3 submission, 4 job status, 5
    // job information. The '$' in "jobs/\\d+$" limits that rule to the status request, since the
    // information request has more path after the number. Each script changes one reply and leaves
    // the others to the service's normal answers.
    const Case cases[] = {
        {R"([{"match": "login", "reply": "raw", "text": "<html><body>Bad Gateway</body></html>", "status": 502}])",
         "ERROR: 1 ( The server answered with HTTP status 502 )"},
        {R"([{"match": "login", "reply": "raw", "text": "<html><body>Maintenance</body></html>"}])",
         "ERROR: 1 ( No JSON in received data )"},
        // A JSON body does not make an error status a success.
        {R"([{"match": "info", "reply": "json", "status": 500, "body": {"status": "success",
             "calibration": {"ra": 83.8, "dec": -5.4}}}])",
         "ERROR: 5 ( The server answered with HTTP status 500 )"},
        {R"([{"match": "login", "reply": "close"}])", "ERROR: 1 ( No data received from the server )"},
        {R"([{"match": "login", "reply": "raw", "text": "{\"status\": \"succ", "content_type": "application/json"}])",
         "ERROR: 1 ( JSON parse error )"},
        // Nesting past the JSON reader's stack limit.
        {R"([{"match": "login", "reply": "raw", "text": "{\"a\": )" + std::string(5000, '[') +
             R"(", "content_type": "application/json"}])",
         "ERROR: 1 ( JSON parse error )"},
        {R"([{"match": "upload", "reply": "json", "body": {"status": "error", "errormessage": "no file"}}])",
         "ERROR: 2 ( JSON no file )"},
        {R"([{"match": "submissions", "reply": "json", "body": {"error_message": "submission failed"}}])",
         "submission failed"},
        {R"([{"match": "jobs/\\d+$", "reply": "json", "body": {"status": "failure"}}])",
         "Error solving image: 4 ( failure )"},
        {R"([{"match": "info", "reply": "json", "body": {"status": "success"}}])",
         "Error solving image: 5 ( the job information holds no calibration )"},
        {R"([{"match": "info", "reply": "json", "body": {"status": "success", "calibration": {"ra": "x"}}}])",
         "Error solving image: 5 ( the job information holds no calibration )"},
        {R"([{"match": "info", "reply": "json", "body": {"status": "error"}}])", "Error solving image: 5 ( error )"},
        {R"([{"match": "jobs/\\d+$", "reply": "raw", "text": "{\"status\": \"success\"} trailing words"}])", ""},
        // Ids must be numbers; members of the wrong kind get a text of their own.
        {R"([{"match": "upload", "reply": "json", "body": {"status": "success", "subid": {"id": 7}}}])",
         "ERROR: 2 ( JSON the submission id is not a number: {\"id\":7} )"},
        {R"([{"match": "upload", "reply": "json", "body": {"status": "success", "subid": "12; rm"}}])",
         "ERROR: 2 ( JSON the submission id is not a number: 12; rm )"},
        {R"([{"match": "upload", "reply": "json", "body": {"status": "success", "subid": -3}}])",
         "ERROR: 2 ( JSON the submission id is not a number: -3 )"},
        {R"([{"match": "submissions", "reply": "json", "body": {"jobs": [[1, 2]]}}])",
         "ERROR: 3 ( JSON the job id is not a number: [1,2] )"},
        {R"([{"match": "submissions", "reply": "json", "body": {"jobs": [], "error_message": {"code": 9}}}])",
         "{\"code\":9}"},
        {R"([{"match": "info", "reply": "json", "body": {"status": "success", "calibration": {"ra": 400.5,
             "dec": 12.0}}}])",
         "The solver's centre (RA 400.5, DEC 12 degrees) is not a position on the sky"},
    };
    // Every case gets a service of its own, because a script is handed over when the service is
    // constructed.
    for (const Case& c : cases) {
        Astrometry_Service_Peer peer(tls(c.script));
        start(peer);
        auto [events, at] = solve(request_for(peer));
        ASSERT_GE(at, 0) << c.script;
        // An empty text marks the one case that has to succeed: words after a complete JSON value
        // are ignored, so the status "success" still counts.
        if (c.text.empty()) {
            EXPECT_EQ(events[at].id, event_solution) << events[at].text;
            continue;
        }
        EXPECT_EQ(events[at].id, event_solve_failed) << c.script;
        EXPECT_EQ(events[at].text, c.text);
        // A failure ends the sequence: no progress event or second outcome may follow it.
        EXPECT_EQ(static_cast<size_t>(at), events.size() - 1);
    }
}

TEST_F(WebSolver, ASolvedScaleTheOpticsCannotGiveIsAFailure)
{
    // The service answers with 9 arcseconds per pixel.
    struct Case {
        double expected, image_scale;
        bool solved;
    };
    // The solved scale is 9 times image_scale. Expecting 3.92 is off by a factor of about 2.3 and
    // still accepted; 0.5 is off by 18 and refused. With a half-size copy 9 becomes 4.5, which
    // matches 4.5 exactly and is refused against 30, nearly 7 times larger. An expected scale of 0
    // switches the check off.
    for (const Case& c : {Case{3.92, 1.0, true}, Case{0.5, 1.0, false}, Case{0, 1.0, true}, Case{4.5, 0.5, true},
                          Case{30.0, 0.5, false}}) {
        Astrometry_Service_Peer peer(tls());
        start(peer);
        Solve_Request r = request_for(peer);
        r.expected_scale = c.expected;
        r.image_scale = c.image_scale;   // a copy half the size: 4.5 arcseconds per pixel of the image
        auto [events, at] = solve(r);
        ASSERT_GE(at, 0);
        EXPECT_EQ(events[at].id, c.solved ? event_solution : event_solve_failed) << c.expected << " " << events[at].text;
        if (!c.solved) {
            EXPECT_NE(events[at].text.find("The solved image scale of "), std::string::npos) << events[at].text;
        }
    }
}

TEST_F(WebSolver, ADrippingReplyEndsAtTheReplyLimitAndAShortKeyIsMaskedToo)
{
    // Two bytes every half second: never stalled, and never done within the limit.
    Astrometry_Service_Peer peer(tls(R"([{"match": "login", "reply": "drip", "bytes": 2, "interval": 0.5,
        "body": {"status": "success", "session": "dripping-session-key"}}])"));
    start(peer);
    // A copy of the current settings, so that the service's authority file set by start is kept;
    // fresh settings would make the TLS connection fail before the limit could be reached.
    Transport_Settings t = Astrometry_Net::transport();
    // At four bytes a second the reply would need more than ten seconds, so the limit of two ends
    // it first. The stall time of 60 seconds cannot, because data keeps arriving.
    t.reply_timeout_ms = 2000;
    Astrometry_Net::set_transport(t);
    Event_Sink sink;
    Astrometry_Net web(&sink);
    web.validate(request_for(peer));
    const int at = sink.wait_for_id({event_validation_passed, event_validation_failed}, 30);
    ASSERT_GE(at, 0);
    EXPECT_EQ(sink.drain()[at].text, "ERROR: 1 ( No complete reply from the server within 2 seconds )");
    // The outcome event may be seen shortly before the worker has ended, so busy() is waited for
    // and not read just once.
    ASSERT_TRUE(sink.wait_for([&](const auto&) { return !web.busy(); }, 30));

    // A key of three characters, echoed back by the service in its refusal.
    Astrometry_Service_Peer echo(tls(R"js([{"match": "login", "reply": "json",
        "body": {"status": "error", "errormessage": "apikey Qz7 unknown (Qz7)"}}])js"));
    // start builds new settings, so the two-second reply limit does not carry over to this
    // service. The script's "js" delimiter is needed because its text contains )" and would end a
    // plain raw string there.
    start(echo);
    Log_File log;
    Event_Sink refused;
    Astrometry_Net other(&refused);
    Solve_Request r = request_for(echo);
    r.api_key = "Qz7";
    other.solve(r);
    const int failed = refused.wait_for_id({event_solution, event_solve_failed});
    ASSERT_GE(failed, 0);
    EXPECT_EQ(refused.drain()[failed].text, "ERROR: 1 ( JSON apikey <hidden> unknown (<hidden>) )");
    // The service repeats the key in its own message, so masking has to cover text that comes from
    // the server as well as what the solver writes itself.
    EXPECT_EQ(log.text().find("Qz7"), std::string::npos) << log.text();
    for (const Seen& e : refused.drain())
        EXPECT_EQ((e.text + e.detail).find("Qz7"), std::string::npos) << e.text;
}

TEST_F(WebSolver, OneCharacterSecretsAreHiddenAsWordsNeverInsideOtherWords)
{
    // A key "k", echoed in the refusal: the k of "key" stays.
    Astrometry_Service_Peer refusing(tls(R"js([{"match": "login", "reply": "json",
        "body": {"status": "error", "errormessage": "invalid key: k (k), kk"}}])js"));
    start(refusing);
    {
        Event_Sink sink;
        Astrometry_Net web(&sink);
        Solve_Request r = request_for(refusing);
        r.api_key = "k";
        web.solve(r);
        const int at = sink.wait_for_id({event_solution, event_solve_failed});
        ASSERT_GE(at, 0);
        // Replaced only where it stands as a word of its own, with brackets and commas counting as
        // borders: "k" and "(k)" are hidden, while "key" and "kk" stay readable.
        EXPECT_EQ(sink.drain()[at].text, "ERROR: 1 ( JSON invalid key: <hidden> (<hidden>), kk )");
    }

    // A session "1": the submission id 101 is shown whole, the session where it stands alone.
    Astrometry_Service_Peer peer(tls(R"js([
        {"match": "login", "reply": "json", "body": {"status": "success", "session": "1"}},
        {"match": "upload", "reply": "json", "body": {"status": "success", "subid": 101, "hash": "h1"}},
        {"match": "submissions", "reply": "json", "body": {"error_message": "session 1 (\"1\") has no job 101"}}])js"));
    // The session is a single digit that also occurs in the submission id 101 and the hash h1.
    // Replacing every "1" would make both useless in the log.
    start(peer);
    Log_File log;
    Event_Sink sink;
    Astrometry_Net web(&sink);
    web.solve(request_for(peer));
    const int at = sink.wait_for_id({event_solution, event_solve_failed});
    ASSERT_GE(at, 0);
    const auto events = sink.drain();
    // The same message holds the session bare, the session in quotes, and the id 101, which has to
    // survive.
    EXPECT_EQ(events[at].text, "session <hidden> (\"<hidden>\") has no job 101");
    const std::vector<std::string> shown = texts(events);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Image successfully submitted, submit id: 101"), shown.end());
    const std::string logged = log.text();
    EXPECT_NE(logged.find("[Astrometry.Net] Submit ID : 101\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[Astrometry.Net] Hash      : h1\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("session 1"), std::string::npos) << logged;
    // The service was given the session as it came.
    const auto requests = peer.requests();
    ASSERT_GE(requests.size(), 2u);
    // Masking applies to what is shown, not to what is sent. Two parses are needed: one for the
    // recorded request, one for the JSON text in its first part.
    EXPECT_EQ(parse(parse(requests[1])["parts"][0]["text"].asString())["session"].asString(), "1");
}

TEST_F(WebSolver, AReplyOfExactly4096BytesIsReadWhole)
{
    Astrometry_Service_Peer peer(tls(R"([{"match": "login", "reply": "exact4096",
        "body": {"status": "success", "session": "from-padded-reply"}}])"));
    start(peer);
    std::atomic<bool> cancel{false};
    // The HTTP layer is driven directly, without a solver or a worker thread, so the reply can be
    // examined byte for byte. The session is given the cancel flag, which stays false here, and a
    // callback that discards its text.
    Http_Session http(service_address(peer.address(), peer.port()), Astrometry_Net::transport(), "test", cancel,
                      [](const std::string&) {});
    const std::string reply =
        http.exchange({1, "/api/login", "application/x-www-form-urlencoded", Astrometry_Net::login_body(api_key)});
    // The size shows that no byte was lost or added at the 4096 mark, and the session read below
    // shows that the content arrived intact.
    EXPECT_EQ(reply.size(), 4096u);
    EXPECT_EQ(parse(reply)["session"].asString(), "from-padded-reply");
}

TEST_F(WebSolver, CertificatesAreCheckedUnlessTheAddressSaysHttp)
{
    struct Case {
        std::string certificate;
        bool trust_authority;
        std::string needle;   // in the failure text; empty: the login works
    };
    // The same good certificate appears with and without its authority, so the second row can fail
    // only for want of trust. The last two rows have the authority and fail on the certificate
    // itself, by its date and by its host name.
    const Case cases[] = {
        {"good", true, ""},
        {"good", false, "Secure connection refused ( SSL certificate problem"},
        {"expired", true, "certificate has expired"},
        {"other_host", true, "Secure connection refused"},
    };
    for (const Case& c : cases) {
        Astrometry_Service_Peer peer(tls("", c.certificate));
        start(peer);
        // start has just installed the test authority. The default settings drop it again, and the
        // system's own authorities do not vouch for this certificate.
        if (!c.trust_authority)
            Astrometry_Net::set_transport({});
        Event_Sink sink;
        Astrometry_Net web(&sink);
        web.validate(request_for(peer));
        const int at = sink.wait_for_id({event_validation_passed, event_validation_failed});
        ASSERT_GE(at, 0);
        const Seen outcome = sink.drain()[at];
        if (c.needle.empty()) {
            EXPECT_EQ(outcome.id, event_validation_passed) << outcome.text;
        } else {
            EXPECT_EQ(outcome.id, event_validation_failed);
            EXPECT_NE(outcome.text.find(c.needle), std::string::npos) << c.certificate << ": " << outcome.text;
            EXPECT_TRUE(peer.requests().empty()) << "nothing is sent to a server that was not verified";
        }
    }

    // Plain HTTP only when asked for; a port nobody listens on is refused.
    Astrometry_Service_Peer plain({});
    // Started directly and not through start(), since plain HTTP needs no authority file.
    ASSERT_TRUE(plain.start()) << plain.error();
    Event_Sink sink;
    Astrometry_Net web(&sink);
    Solve_Request r = request_for(plain);
    ASSERT_EQ(r.host, "http://127.0.0.1");
    web.validate(r);
    int at = sink.wait_for_id({event_validation_passed, event_validation_failed});
    ASSERT_GE(at, 0);
    EXPECT_EQ(sink.drain()[at].id, event_validation_passed);
    r.host = "https://127.0.0.1";   // TLS to a plain server
    web.validate(r);
    // The sink still holds the first run's events, so wait_for_id would return that old outcome at
    // once. Each validation posts three events (connecting, checking, outcome), so the second is
    // complete at six and the third at nine.
    ASSERT_TRUE(sink.wait_for([](const auto& e) { return e.size() >= 6; }));
    EXPECT_EQ(sink.drain().back().id, event_validation_failed);
    // Frees the port, so the next connection is refused by the system at once instead of waiting
    // for an answer.
    plain.stop();
    r.host = "http://127.0.0.1";
    web.validate(r);
    ASSERT_TRUE(sink.wait_for([](const auto& e) { return e.size() >= 9; }));
    // 7 is libcurl's own code for a failed connection. A transport error before any exchange is
    // worded differently from the numbered step failures, which start with "ERROR".
    EXPECT_EQ(sink.drain().back().text, "Error 7: ( Unable to connect )");
}

TEST_F(WebSolver, UploadGoesInPiecesOfAtMostOneMebibyte)
{
    Astrometry_Service_Peer peer(tls(R"([{"match": "upload", "reply": "json", "body": {"status": "success"}}])"));
    start(peer);
    std::atomic<bool> cancel{false};
    Http_Session http(service_address(peer.address(), peer.port()), Astrometry_Net::transport(), "test", cancel,
                      [](const std::string&) {});
    // Three full pieces and a remainder, so at least four pieces are needed; the uneven end also
    // tests a last piece shorter than the rest.
    std::string body(3 * Http_Session::max_piece + 12345, 'x');
    http.exchange({2, "/api/upload", "multipart/form-data; boundary=x", body, true});
    size_t total = 0;
    // pieces() lists the size of each portion handed over. None may exceed the maximum, and
    // together they must give the whole body, which the service's own count confirms below.
    for (size_t piece : http.pieces()) {
        EXPECT_LE(piece, Http_Session::max_piece);
        total += piece;
    }
    EXPECT_GT(http.pieces().size(), 3u);
    EXPECT_EQ(total, body.size());
    ASSERT_TRUE(requests_seen(peer, 1));
    EXPECT_EQ(parse(peer.requests()[0])["body_length"].asUInt64(), body.size());
}

TEST_F(WebSolver, AStalledServerFailsAfterTheStallTimeAndACancelEndsAnyWaitAtOnce)
{
    {
        Astrometry_Service_Peer peer(tls(R"([{"match": "login", "reply": "stall"}])"));
        // A stall time of one second instead of 60, so the silent server is given up quickly.
        start(peer, 1);
        auto [events, at] = solve(request_for(peer));
        ASSERT_GE(at, 0);
        EXPECT_EQ(events[at].text, "ERROR: 1 ( Unable to get data from the server )");
    }
    struct Case {
        std::string script;
        size_t request;      // the request that is held
        bool validation;
        int poll_ms = 50;
    };
    // The request numbers follow the normal sequence: 1 login, 2 upload, 3 and 4 polls of the
    // submission, 5 the job's status. The cases thus place the cancel in the wait for a reply, in
    // a blocked upload, in a later wait, and in the pause between two polls.
    const Case cases[] = {
        {R"([{"match": "login", "reply": "stall"}])", 1, true},
        {R"([{"match": "login", "reply": "stall"}])", 1, false},
        {R"([{"match": "upload", "reply": "ignore_body", "seconds": 60}])", 2, false},
        {R"([{"match": "jobs/\\d+$", "reply": "stall"}])", 5, false},
        // The first poll says "not yet": the cancel comes in the long pause after it.
        {R"([{"match": "submissions", "reply": "json", "body": {"jobs": [null]}}])", 3, false, 60000},
    };
    for (const Case& c : cases) {
        Astrometry_Service_Peer peer(tls(c.script));
        start(peer);
        Transport_Settings t = Astrometry_Net::transport();
        // Set after start, which would otherwise put 50 ms back. With 60000 ms the solver is
        // certain to be in its pause when the cancel comes.
        t.poll_interval_ms = c.poll_ms;
        Astrometry_Net::set_transport(t);
        Solve_Request r = request_for(peer);
        if (c.request == 2) {
            // Far more than the socket buffers hold, so that the upload itself is waiting.
            r.image_path = folder + "/large.tiff";
            std::ofstream(r.image_path, std::ios::binary) << std::string(48u << 20, '\x5a');
        }
        Event_Sink sink;
        Log_File log;
        Astrometry_Net web(&sink);
        c.validation ? web.validate(r) : web.solve(r);
        // Once the service has recorded the request, the solver has reached the intended step. The
        // short sleep after it gives the solver time to enter the wait itself, or the pause
        // between polls.
        ASSERT_TRUE(requests_seen(peer, c.request)) << c.script;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto started = std::chrono::steady_clock::now();
        web.cancel();
        // The stall time, the unread upload and the long pause each last 60 seconds, so returning
        // within 20 shows that the cancel ended the wait and not its running out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        // cancel returns only when the worker has finished, so the events can be read below
        // without waiting.
        EXPECT_FALSE(web.busy());
        const auto events = sink.drain();
        ASSERT_FALSE(events.empty());
        // The two kinds of work report a cancel differently. A validation posts a failure with its
        // own text, while a solve posts no outcome at all and leaves just a line in the log.
        if (c.validation) {
            EXPECT_EQ(events.back().id, event_validation_failed);
            EXPECT_EQ(events.back().text, "Successfully Cancelled");
        } else {
            for (const Seen& e : events)
                EXPECT_EQ(e.id, event_solve_progress) << c.script << ": " << e.text;
            EXPECT_NE(log.text().find("astrometry has been cancelled"), std::string::npos) << c.script;
        }
    }
}

TEST_F(WebSolver, DestroyingTheSolverCancelsAndWaitsForItsWorker)
{
    Astrometry_Service_Peer peer(tls(R"([{"match": "jobs/\\d+$", "reply": "stall"}])"));
    start(peer);
    Event_Sink sink;
    {
        // Leaving this scope destroys the solver while its fifth request, the job's status, is
        // held by the service. The sink lives outside, so it is still there for the worker's last
        // events.
        Astrometry_Net web(&sink);
        web.solve(request_for(peer));
        ASSERT_TRUE(requests_seen(peer, 5));
    }
    // Read without waiting, which is right only because the destructor returns after the worker
    // has ended. An abandoned solve must not look like a failed one, so only progress is allowed.
    for (const Seen& e : sink.drain())
        EXPECT_EQ(e.id, event_solve_progress);
    // A cancel right after the call reaches the worker that has not yet begun.
    Astrometry_Net web(&sink);
    web.solve(request_for(peer));
    // No request is awaited here, so the worker may not have started yet. If it cleared the cancel
    // flag on starting, this cancel would be lost and the solve would run on into the stalled
    // reply.
    web.cancel();
    for (const Seen& e : sink.drain())
        EXPECT_NE(e.id, event_solve_failed);
}

TEST_F(WebSolver, AScaledUploadIsACopyOfTheImageAndTheUsersFileStaysAsItWas)
{
    Astrometry_Service_Peer peer(tls());
    start(peer);
    // An empty folder of its own serves as the temporary directory for this test, so any copy left
    // behind can be detected at the end.
    const std::string own_temp = solver_test::test_folder("solver temp");
    ::setenv("TMPDIR", own_temp.c_str(), 1);

    // The fixed seed gives the same pixels on every run. Random values make it very unlikely that
    // a sample taken from the wrong place happens to match; the cast below keeps the low 16 bits.
    std::mt19937 random(7);
    std::vector<uint16_t> sky(400 * 300 * 3);
    for (auto& v : sky)
        v = static_cast<uint16_t>(random());
    const std::string tiff16 = folder + "/colour 16.tiff", tiff8 = folder + "/grey 8.tiff",
                      fits16 = folder + "/night.fits";
    Orvantel::TIFF_Processor().save_tiff_16bit(sky.data(), 400, 300, 3, 16, tiff16);
    std::vector<uint8_t> small(400 * 300, 77);
    Orvantel::TIFF_Processor().save_tiff_8bit(small.data(), 400, 300, 1, 8, tiff8);
    // The FITS takes 400 x 300 values, the first third of the buffer, while the colour TIFF uses
    // all of it as three interleaved samples per pixel. The pixel checks at the end depend on this
    // difference.
    write_fits_16bit(fits16, sky.data(), 400, 300);

    struct Case {
        std::string path;
        double scale;
        bool copied;
    };
    // A copy is made for 16-bit images when the scale is below 1. The 8-bit TIFF is uploaded as it
    // stands even at 0.5, and so is any image at scale 1.
    const Case cases[] = {{tiff16, 0.5, true}, {fits16, 0.5, true}, {tiff8, 0.5, false}, {tiff16, 1.0, false}};
    for (const Case& c : cases) {
        const std::string before = read_file(c.path);
        Solve_Request r = request_for(peer);
        r.image_path = c.path;
        r.image_scale = c.scale;
        auto [events, at] = solve(r);
        ASSERT_GE(at, 0);
        ASSERT_EQ(events[at].id, event_solution) << events[at].text;
        EXPECT_EQ(read_file(c.path), before) << "the user's image is never written";

        // The service keeps the requests of all the cases so far, so the loop runs to the end and
        // the last upload found is the one made by this case.
        Json::Value upload;
        for (const std::string& line : peer.requests())
            if (parse(line)["path"].asString() == "/api/upload")
                upload = parse(line);
        ASSERT_EQ(upload["path"].asString(), "/api/upload");
        // The service is told the name of the user's file even when a scaled copy is sent.
        EXPECT_EQ(upload["parts"][1]["filename"].asString(), c.path.substr(c.path.rfind('/') + 1));
        // The service stores each upload under its submission id, which starts at 1001 and moves
        // on by two per solve. The address difference is the index of the case, giving 1001, 1003,
        // 1005 and 1007. A further solve in this loop would shift the numbers.
        const std::string sent = peer.folder() + "/upload-" + std::to_string(1001 + 2 * (&c - cases));
        ASSERT_TRUE(std::filesystem::exists(sent)) << sent;
        if (!c.copied) {
            EXPECT_EQ(read_file(sent), before);
            continue;
        }
        EXPECT_EQ(image_format(sent), image_format(c.path));   // a FITS stays a FITS
        int32_t w = 0, h = 0, planes = 0, bits = 0;
        uint16_t* pixels = nullptr;
        if (image_format(sent) == Image_Format::fits) {
            Orvantel::FITS_Processor().load_fits_16bit(&pixels, w, h, planes, bits, sent, true);
        } else {
            // The TIFF loader returns bytes whatever the depth, so the buffer is viewed as 16-bit
            // samples afterwards; the depth it reports is checked below.
            uint8_t* raw = nullptr;
            uint32_t tw = 0, th = 0;
            uint16_t ts = 0, tb = 0;
            Orvantel::TIFF_Processor().load_tiff(raw, tw, th, ts, tb, sent, true);
            pixels = reinterpret_cast<uint16_t*>(raw);
            w = int32_t(tw), h = int32_t(th), planes = ts, bits = tb;
        }
        // Takes over the loader's buffer, so that it is released at the end of each pass.
        std::unique_ptr<uint16_t[]> owned(pixels);
        // Half of 400 x 300, and a single plane even when the source has three colours.
        EXPECT_EQ(std::make_tuple(w, h, planes), std::make_tuple(200, 150, 1));
        EXPECT_EQ(bits, 16);
        // Nearest neighbour on the first sample: (x, y) takes source (2x, 2y), red.
        // The FITS was written from the first plane's worth of samples, one per pixel.
        const size_t samples = image_format(sent) == Image_Format::fits ? 1 : 3;
        EXPECT_EQ(pixels[0], sky[0]);
        // Copy pixel 7 of the first row comes from source column 14, which is sample 42 in the
        // colour TIFF and sample 14 in the FITS.
        EXPECT_EQ(pixels[7], sky[14 * samples]);
        // Copy pixel (5, 9) comes from source (10, 18): 18 * 400 + 10 = 7210, or sample 21630 in
        // the colour TIFF. A row other than the first also catches a wrong row length.
        EXPECT_EQ(pixels[200 * 9 + 5], sky[(18 * 400 + 10) * samples]);
    }
    // The solver's copies went with their folder.
    EXPECT_TRUE(std::filesystem::is_empty(own_temp));
    ::unsetenv("TMPDIR");
}
