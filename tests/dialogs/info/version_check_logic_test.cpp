// The version check without a window: the version comparison, the reply parser, and the
// exchange with a loopback HTTPS service whose certificate comes from a test authority.
#include "dialogs/info/version_check_logic.h"

#include "version_service_peer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Orvantel;

namespace {

const char* const parse_error =
    "ERROR: Version Parse Error\n\nAn error occurred while checking for a new version of Orvantel. Run in "
    "debugging mode for further information.";
const char* const latest_text = "You are using the latest version of Orvantel Zivizuv.";
const char* const ahead_text =
    "This version of Orvantel Zivizuv has a higher version number than the current release.\n\nThis usually "
    "means that you have been sent a debugging, test or a pre-release version of Orvantel.";

} // namespace

TEST(CompareVersions, PartByPart)
{
    struct Case {
        const char* latest;
        const char* running;
        Version_Verdict verdict;
        const char* message;
    };
    const Case cases[] = {
        {"2.99.131", "2.99.130", Version_Verdict::newer, ""},
        {"2.99.130", "2.99.130", Version_Verdict::current, latest_text},
        {"2.99", "2.99.130", Version_Verdict::ahead, ahead_text},
        {"3.0.0beta", "2.99.130", Version_Verdict::newer, ""},
        {"release-3.0", "2.99.130", Version_Verdict::parse_error, parse_error},
        {"", "2.99.130", Version_Verdict::parse_error, parse_error},
        {"2.0.1", "2.0", Version_Verdict::newer, ""},
        {"2.0", "2.0.0", Version_Verdict::ahead, ahead_text},
        {"2..99...131", "2.99.130", Version_Verdict::newer, ""},      // runs of dots are one separator
        {"2.99.130rc1", "2.99.130", Version_Verdict::current, latest_text},
        {" 2.100.0", "2.99.130", Version_Verdict::newer, ""},         // numbers, not text: 100 > 99
        {"99999999999.0", "2.99.130", Version_Verdict::parse_error, parse_error},
        {"2.98.999", "2.99.130", Version_Verdict::ahead, ahead_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.latest) + " against " + c.running);
        const Version_Comparison r = compare_versions(c.latest, c.running);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(compare_versions("3.0.0\n", "2.99.130").latest, "3.0.0");   // line feeds go
}

TEST(VersionReply, ParsedAsJsonFromTheFirstBrace)
{
    EXPECT_EQ(parse_version_reply("{\"version\":\"2.99.131\"}"), "2.99.131");
    EXPECT_EQ(parse_version_reply("junk before {\"version\":\"2.99.131\"}\n"), "2.99.131");
    // A nested object, or a "}" inside a text, does not end the object.
    EXPECT_EQ(parse_version_reply("{\"notes\":{\"a\":\"}\"},\"version\":\"3.1.0\"}"), "3.1.0");
    EXPECT_EQ(parse_version_reply("{\"other\":1}"), "");
    const auto fails_with = [](const std::string& body, const std::string& text) {
        SCOPED_TRACE(body);
        try {
            parse_version_reply(body);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    fails_with("", "Unable to parse JSON");
    fails_with("<html>version 3.0</html>", "Unable to parse JSON");
    fails_with("{\"version\":\"3.0\"", "No version data");
    fails_with("{\"version\":3.0}", "No version data");
    fails_with("{\"version\":\"3.0\"} trailing", "No version data");
    fails_with("{version:\"3.0\"}", "No version data");
    // Nesting past the JSON reader's stack limit is a reply like any other bad one.
    fails_with("{\"a\":" + std::string(5000, '[') , "No version data");
}

TEST(VersionRequest, PathNamesThePlatform)
{
#if defined(__x86_64__)
    EXPECT_EQ(version_platform_query(), "?platform=Linux-x86-64");
#endif
    EXPECT_EQ(version_check_path(), "/v-check-json-v2.php/" + version_platform_query());
}

class VersionServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(peer.start(error)) << error;
        service.address = peer.address();
        service.ca_file = peer.ca_file();
    }
    std::string fetch() { return fetch_latest_version(service, "2.99.130"); }
    std::string failure()
    {
        try {
            return "no failure, got " + fetch();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }
    version_test::Version_Service_Peer peer{"good"};
    Version_Service service;
};

TEST_F(VersionServiceTest, AsksWithThePlatformAndTheProgramsAgent)
{
    peer.set_mode("json {\"version\":\"2.99.131\"}");
    EXPECT_EQ(fetch(), "2.99.131");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    Json::Value r;
    ASSERT_TRUE(Json::Reader().parse(requests[0], r));
    EXPECT_EQ(r["request"].asString(), "POST /v-check-json-v2.php/" + version_platform_query() + " HTTP/1.1");
    EXPECT_EQ(r["headers"]["host"].asString(), "127.0.0.1:" + peer.address().substr(peer.address().rfind(':') + 1));
    EXPECT_EQ(r["headers"]["user-agent"].asString(), "Orvantel Zivizuv/2.99.130");
    EXPECT_EQ(r["headers"]["content-type"].asString(), "text/html");
    EXPECT_EQ(r["headers"]["accept"].asString(), "*/*");
    EXPECT_FALSE(r["headers"].isMember("content-length"));
}

TEST_F(VersionServiceTest, RepliesOfAnyCutAreReadWhole)
{
    // Exactly 4096 bytes, then the server closes: the whole reply, not "zero bytes".
    peer.set_mode("exact4096");
    EXPECT_EQ(fetch(), "2.99.131");
    // A body in two writes is put together before it is parsed.
    peer.set_mode("split {\"notes\":\"a longer text before the version\",\"version\":\"3.0.1\"}");
    EXPECT_EQ(fetch(), "3.0.1");
}

TEST_F(VersionServiceTest, BadRepliesFailWithTheirReason)
{
    peer.set_mode("json <html>Service moved</html>");
    EXPECT_EQ(failure(), "Unable to parse JSON");
    peer.set_mode("json {\"version\": \"3.0\"");
    EXPECT_EQ(failure(), "No version data");
    peer.set_mode("json ");
    EXPECT_EQ(failure(), "Zero bytes returned from the server");
    peer.set_mode("status 500");   // its body names a version: never read
    EXPECT_EQ(failure(), "The version service answered with status 500");
    peer.set_mode("big 200000");
    EXPECT_EQ(failure(), "The version service sent more than 65536 bytes");
}

TEST_F(VersionServiceTest, AStalledServiceTimesOut)
{
    peer.set_mode("stall");
    service.timeout_ms = 700;
    const std::string text = failure();
    EXPECT_EQ(text.rfind("Timeout while waiting for the version service", 0), 0u) << text;
}

TEST_F(VersionServiceTest, AnUnknownAuthorityIsRefused)
{
    service.ca_file.clear();   // the system's authorities do not know the test one
    const std::string text = failure();
    EXPECT_EQ(text.rfind("The version service's certificate could not be verified", 0), 0u) << text;
    EXPECT_TRUE(peer.requests().empty());
}

TEST(VersionServiceHost, ACertificateForAnotherHostIsRefused)
{
    version_test::Version_Service_Peer peer("other_host");
    std::string error;
    ASSERT_TRUE(peer.start(error)) << error;
    Version_Service service;
    service.address = peer.address();
    service.ca_file = peer.ca_file();
    peer.set_mode("json {\"version\":\"9.0.0\"}");
    try {
        fetch_latest_version(service, "2.99.130");
        ADD_FAILURE() << "the wrong host was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("The version service's certificate could not be verified", 0), 0u)
            << e.what();
    }
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(VersionServiceTest, TheTaskReportsFromItsWorkerAndStopsAStalledCheck)
{
    peer.set_mode("json {\"version\":\"2.99.131\"}");
    std::mutex m;
    std::condition_variable cv;
    std::optional<Version_Check_Result> got;
    {
        Version_Check_Task task(service, "2.99.130", [&](const Version_Check_Result& r) {
            std::lock_guard<std::mutex> lock(m);
            got = r;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.has_value(); }));
    }
    EXPECT_FALSE(got->failed);
    EXPECT_EQ(got->comparison.verdict, Version_Verdict::newer);
    EXPECT_EQ(got->comparison.latest, "2.99.131");

    // Destroying a task whose service never answers ends the transfer instead of waiting for
    // the time-out, and reports nothing.
    peer.set_mode("stall");
    service.timeout_ms = 120000;
    bool reported = false;
    const auto start = std::chrono::steady_clock::now();
    {
        Version_Check_Task task(service, "2.99.130", [&](const Version_Check_Result&) { reported = true; });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (peer.requests().size() < 2u && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(peer.requests().size(), 2u);
    }
    EXPECT_FALSE(reported);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}
