// The PHD2 client against our scripted PHD2 peer on loopback: the three requests byte for
// byte, greetings accepted and refused, settling and the one "running" notice, the whole stop
// and restart around a mount slew with a fake mount, lost stars, error replies, silence and a
// peer that goes away, lines that arrive in pieces; and the line framing on its own.
#include "equipment/phd2_control.h"

#include "app/advanced_config.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "devices/device_mount.h"
#include "phd2_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvantel_Guider;
using Orvantel::Testing::Phd2_Peer;
using namespace std::chrono_literals;

struct Notice {
    int id = 0;
    int code = 0;
    std::string text;
    std::chrono::steady_clock::time_point at{};   // when it reached the panel; not compared
    bool operator==(const Notice& o) const { return id == o.id && code == o.code && text == o.text; }
};

std::ostream& operator<<(std::ostream& out, const Notice& n)
{
    return out << "{" << n.id << ", " << n.code << ", \"" << n.text << "\"}";
}

// The guider side panel as far as the notices go: records them at once, on any thread.
class Notice_Sink : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override
    {
        Notice n;
        n.at = std::chrono::steady_clock::now();
        n.id = event->GetId();
        if (auto* e = dynamic_cast<Orv_QZ_Event*>(event)) {
            n.code = e->int3;
            n.text = e->GetString().utf8_string();
        }
        delete event;
        std::lock_guard g(lock);
        notices.push_back(n);
    }
    std::vector<Notice> all()
    {
        std::lock_guard g(lock);
        return notices;
    }
    // The notices of one id, other than the socket helper's retries.
    std::vector<Notice> with_id(int id)
    {
        std::vector<Notice> out;
        for (const auto& n : all())
            if (n.id == id)
                out.push_back(n);
        return out;
    }
    bool has(const Notice& wanted) { return count(wanted) > 0; }
    // The time the first such notice came; the epoch when none has.
    std::chrono::steady_clock::time_point first(const Notice& wanted)
    {
        for (const auto& n : all())
            if (n == wanted)
                return n.at;
        return {};
    }
    int count(const Notice& wanted)
    {
        int k = 0;
        for (const auto& n : all())
            k += n == wanted;
        return k;
    }
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool wait_for(const Notice& wanted) { return wait_for([&] { return has(wanted); }); }
    void clear()
    {
        std::lock_guard g(lock);
        notices.clear();
    }

private:
    std::mutex lock;
    std::vector<Notice> notices;
};

// A mount that keeps the slew contract of a mount client with a guider attached: a connected
// guider in automatic mode that has not stopped for the slew holds it; otherwise it slews.
class Fake_Mount : public Orvantel_Device::Device_Mount {
public:
    struct Slew {
        double ra, dec;
        std::string object;
        bool override_sun;
        std::thread::id thread;
    };
    void set_guider(Guider_Control* g) override { guider = g; }
    void slew_to(double ra, double dec, const std::string& object, bool override_sun) override
    {
        Guider_Control* g = guider.load();
        if (g && g->is_connected() && g->auto_slew_enabled() && !g->is_stopped_for_slew()) {
            ++held;
            g->request_stop_for_slew(ra, dec);
            return;
        }
        std::lock_guard lock(slews_lock);
        slews.push_back({ra, dec, object, override_sun, std::this_thread::get_id()});
    }
    std::vector<Slew> done()
    {
        std::lock_guard lock(slews_lock);
        return slews;
    }
    std::string device_name() override { return "Fake Mount"; }
    void move(int) override {}
    void abort_motion() override {}
    void get_ra_dec(double&, double&, int) override {}
    void get_site(double&, double&, double&) override {}
    void get_date_time(std::string&, std::string&) override {}
    void get_track_modes(std::vector<std::string>&, int&) override {}
    void get_slew_rates(std::vector<std::string>&, int&) override {}
    void get_park_options(std::vector<std::string>&, int&) override {}
    int pier_side() override { return 0; }
    void set_slew_rate(int) override {}
    void set_track_mode(int) override {}
    void set_tracking(bool) override {}
    void set_park(bool) override {}
    void set_park_option(int) override {}
    void set_site(double, double, double) override {}
    void set_offset_enabled(bool) override {}
    void set_slew_offset(double, double, int) override {}
    bool offset_enabled() override { return false; }
    std::string set_date_time(const Orvantel_ADV::Sky_DateTime&) override { return {}; }

    std::atomic<Guider_Control*> guider{nullptr};
    std::atomic<int> held{0};

private:
    std::mutex slews_lock;
    std::vector<Slew> slews;
};

// The requests as they go out, with the id 1; normal() gives any request that id.
const std::string guide_request =
    "{\"method\": \"guide\", \"params\": {\"settle\": {\"pixels\": 1.500000, \"time\": 10, \"timeout\": 30}}, "
    "\"id\": 1}\r\n";
const std::string stop_request = "{\"method\": \"stop_capture\", \"id\": 1}\r\n";
const std::string state_request = "{\"method\": \"get_app_state\", \"id\": 1}\r\n";

std::string normal(const std::string& request)
{
    static const std::regex id("\"id\": [0-9]+\\}\r\n$");
    return std::regex_replace(request, id, "\"id\": 1}\r\n");
}

const std::string lost_star_text = "PHD2 has reported that the guide stars have been lost. Check the status of the "
                                   "guider and/or the existence of clouds.";
const std::string ok_reply = "{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":$ID}";

// Short waits so that silence is found within a few seconds; nothing depends on the machine's
// speed, since every step waits for the state it needs.
Guider_Timing fast_timing()
{
    Guider_Timing t;
    t.receive_timeout = 300ms;
    t.probe_pause = 10ms;
    t.probe_attempts = 10;   // a peer thread held up by a loaded machine is not taken for gone
    t.connect_timeout_s = 5;
    t.connect_attempts = 1;
    return t;
}

class Phd2_Guider : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.start()); }
    void TearDown() override
    {
        if (mount.guider)
            mount.set_guider(nullptr);
        guider.reset();
    }
    // Connects with the default settle values and waits until the client is in its loop
    // (the first state question answered).
    void connect(const std::string& app_state = "Stopped")
    {
        peer.set_app_state(app_state);
        guider = std::make_unique<PhD2_Control>(&sink, &mount, 10, 30, 1.5);
        guider->set_timing(fast_timing());
        mount.set_guider(guider.get());
        guider->connect_guider("127.0.0.1", peer.port());
        ASSERT_TRUE(sink.wait_for({notice_connection, 1, "Connected to PhD2, ( Version: 2.6.11dev4 )"}));
        ASSERT_TRUE(peer.wait_for_requests(1));
    }
    // The requests other than the state questions: PHD2 is asked for its state whenever it has
    // been quiet for the receive time-out, which these tests make short.
    std::vector<std::string> commands()
    {
        std::vector<std::string> out;
        for (const auto& request : peer.requests()) {
            const std::string r = normal(request);
            EXPECT_TRUE(r == state_request || r == guide_request || r == stop_request) << r;
            if (r != state_request)
                out.push_back(r);
        }
        return out;
    }
    bool wait_for_commands(size_t n)
    {
        return sink.wait_for([&] { return commands().size() >= n; });
    }
    // Starts guiding through settling, as the START button does.
    void start_guiding()
    {
        peer.answer("guide", {ok_reply, Phd2_Peer::event("SettleBegin"),
                              Phd2_Peer::event("SettleDone", "\"Status\":0,\"TotalFrames\":3,\"DroppedFrames\":0"),
                              Phd2_Peer::event("GuideStep", "\"Frame\":4,\"dx\":0.1,\"dy\":-0.2")});
        guider->set_command(Commands::start);
        ASSERT_TRUE(sink.wait_for({notice_state, 7, "Guider: Running"}));
    }

    Phd2_Peer peer;
    Notice_Sink sink;
    Fake_Mount mount;
    std::unique_ptr<PhD2_Control> guider;
};

} // namespace

TEST(Phd2Lines, EveryEventSplitAtEveryByteComesOutWholeAndOnce)
{
    const std::vector<std::string> events = {
        Phd2_Peer::version_event(),
        Phd2_Peer::event("GuidingStopped"),
        Phd2_Peer::event("SettleDone", "\"Status\":0"),
        Phd2_Peer::event("GuideStep", "\"Frame\":12,\"dx\":0.25,\"dy\":-0.5,\"RADistanceRaw\":0.3"),
        Phd2_Peer::event("StarLost", "\"Frame\":9,\"SNR\":3.5,\"ErrorCode\":1,\"Status\":\"Star lost\""),
        "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":1,\"message\":\"not guiding\"},\"id\":1}",
    };
    for (const auto& e : events) {
        const std::string next = Phd2_Peer::event("AppState", "\"State\":\"Guiding\"");
        const std::string bytes = e + "\r\n" + next + "\r\n";
        const std::string whole = e + "\n" + next + "\n";
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            Line_Framer framer;
            std::string lines;
            framer.feed(bytes.data(), cut, lines);
            const std::string before = lines;
            framer.feed(bytes.data() + cut, bytes.size() - cut, lines);
            ASSERT_EQ(lines, whole) << cut;
            // Only whole lines come out, and only once their line feed has come.
            ASSERT_TRUE(before.empty() || before == e + "\n" || before == whole) << cut;
            ASSERT_TRUE(framer.pending().empty());
        }
    }
}

TEST(Phd2Lines, OnlyPrintableTextIsKeptAndAnEndlessLineIsDropped)
{
    Line_Framer framer;
    std::string lines;
    const std::string noisy = "{\"Event\":\"Alert\",\"Msg\":\"caf\xc3\xa9\t\"}\r\n";
    framer.feed(noisy.data(), noisy.size(), lines);
    EXPECT_EQ(lines, "{\"Event\":\"Alert\",\"Msg\":\"caf\"}\n");

    lines.clear();
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 8; ++i)
        framer.feed(block.data(), block.size(), lines);
    EXPECT_LE(framer.pending().size(), Line_Framer::max_line);
    const std::string next = "tail\n{\"Event\":\"GuideStep\"}\n";
    framer.feed(next.data(), next.size(), lines);
    EXPECT_EQ(lines, "{\"Event\":\"GuideStep\"}\n") << "the over-long line is dropped up to its line feed";
}

TEST(Phd2Lines, RepliesAndEventsWithMembersOfAnyType)
{
    struct Case {
        std::string line;
        bool json;
        std::string event, state, result, error;
    };
    const std::vector<Case> cases = {
        {"{\"Event\":\"Calibrating\",\"State\":\"West step 3\"}", true, "Calibrating", "West step 3", "", ""},
        {"{\"jsonrpc\":\"2.0\",\"result\":\"Guiding\",\"id\":1}", true, "", "", "Guiding", ""},
        {"{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":1}", true, "", "", "0", ""},
        {"{\"jsonrpc\":\"2.0\",\"error\":{\"code\":1,\"message\":\"no star\"},\"id\":1}", true, "", "", "", "no star"},
        {"{\"Event\":7,\"State\":[1],\"result\":{\"a\":1},\"error\":\"text\"}", true, "7", "", "", ""},
        {"[\"Event\",\"GuideStep\"]", false, "", "", "", ""},
        {"not json", false, "", "", "", ""},
        {std::string(5000, '[') + std::string(5000, ']'), false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const Phd2::Line l = Phd2::read_line(c.line);
        EXPECT_EQ(l.json, c.json) << c.line.substr(0, 60);
        EXPECT_EQ(l.event, c.event) << c.line.substr(0, 60);
        EXPECT_EQ(l.state, c.state);
        EXPECT_EQ(l.result, c.result);
        EXPECT_EQ(l.error_message, c.error);
    }
    // Replies are told from events, and carry their id when it is a whole number.
    const Phd2::Line reply = Phd2::read_line("{\"jsonrpc\":\"2.0\",\"result\":\"Stopped\",\"id\":41}");
    EXPECT_TRUE(reply.reply);
    EXPECT_EQ(reply.id, 41);
    EXPECT_EQ(Phd2::read_line("{\"jsonrpc\":\"2.0\",\"error\":{\"message\":\"x\"},\"id\":null}").id, -1);
    EXPECT_EQ(Phd2::read_line("{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":18446744073709551615}").id, -1);
    EXPECT_EQ(Phd2::read_line("{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":1e300}").id, -1);
    EXPECT_FALSE(Phd2::read_line("{\"Event\":\"GuideStep\",\"id\":3,\"result\":1}").reply);
    const Phd2::Line settle = Phd2::read_line(
        "{\"Event\":\"SettleDone\",\"Status\":1,\"Error\":\"timed-out waiting for guider to settle\"}");
    EXPECT_EQ(settle.status, "1");
    EXPECT_EQ(settle.error_text, "timed-out waiting for guider to settle");
}

TEST(Phd2Lines, TheGuiderTalksToTheLocalComputerUnlessTold)
{
    const Orvantel::Advanced_Config config;
    EXPECT_EQ(config.host.ip_guider, "127.0.0.1");
    EXPECT_EQ(config.host.port_guider, 4400);
}

TEST_F(Phd2_Guider, TheThreeRequestsByteForByte)
{
    connect();
    ASSERT_FALSE(peer.requests().empty());
    EXPECT_EQ(peer.requests()[0], state_request);
    peer.answer("guide", {});
    guider->set_command(Commands::start);
    ASSERT_TRUE(wait_for_commands(1));
    guider->set_command(Commands::stop);
    ASSERT_TRUE(wait_for_commands(2));
    EXPECT_EQ(commands(), (std::vector<std::string>{guide_request, stop_request}));
    std::string joined;
    int64_t last_id = 0;
    for (const auto& r : peer.requests()) {
        joined += r;
        // Every request has an id of its own, so that its reply can be told from the others.
        const std::smatch m = [&] {
            std::smatch found;
            std::regex_search(r, found, std::regex("\"id\": ([0-9]+)\\}\r\n$"));
            return found;
        }();
        ASSERT_EQ(m.size(), 2u) << r;
        const int64_t id = std::stoll(m[1].str());
        EXPECT_GT(id, last_id) << r;
        last_id = id;
    }
    EXPECT_EQ(peer.received(), joined) << "nothing but whole request lines";

    // Other settle values, written with a point whatever the locale.
    guider->disconnect_guider();
    peer.clear();
    PhD2_Control other(&sink, nullptr, 4, 90, 0.75);
    other.set_timing(fast_timing());
    other.connect_guider("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.wait_for_requests(1));
    other.set_command(Commands::start);
    const std::string other_guide =
        "{\"method\": \"guide\", \"params\": {\"settle\": {\"pixels\": 0.750000, \"time\": 4, \"timeout\": 90}}, "
        "\"id\": 1}\r\n";
    ASSERT_TRUE(sink.wait_for([&] {
        for (const auto& r : peer.requests())
            if (normal(r) == other_guide)
                return true;
        return false;
    }));
    other.disconnect_guider();
}

// The program's log on standard output, captured for one test. It is taken back before
// anything is asserted, and at the latest when the test returns (an assertion in a helper
// ends it early): a failure printed while it was captured is printed again, so none is lost.
namespace {

class Captured_Stdout {
public:
    Captured_Stdout()
    {
        console_log_enabled = true;
        testing::internal::CaptureStdout();
    }
    ~Captured_Stdout() { take(); }
    Captured_Stdout(const Captured_Stdout&) = delete;
    Captured_Stdout& operator=(const Captured_Stdout&) = delete;
    const std::string& take()
    {
        if (open_) {
            open_ = false;
            console_log_enabled = false;
            text_ = testing::internal::GetCapturedStdout();
            if (testing::Test::HasFailure())
                std::fwrite(text_.data(), 1, text_.size(), stdout);
        }
        return text_;
    }

private:
    bool open_ = true;
    std::string text_;
};

} // namespace

TEST_F(Phd2_Guider, ConnectedNoticesTheAppStateAndTheDisconnect)
{
    Captured_Stdout captured;
    connect("Guiding");
    const bool running = sink.wait_for({notice_state, 7, "Guider Running"});
    const std::string label = "127.0.0.1 port " + std::to_string(peer.port()) + " ";
    const std::string shown_label = guider->label();
    guider->disconnect_guider();
    const std::string log = captured.take();
    ASSERT_TRUE(running);
    EXPECT_EQ(shown_label, label);
    EXPECT_NE(log.find("[Guider_Control_PhD2] PHD2 2.6.11dev4 answered on guidehost"), std::string::npos) << log;
    EXPECT_FALSE(guider->is_connected());
    const std::vector<Notice> expected = {{notice_connection, 2, "Validating guider, please wait..."},
                                          {notice_connection, 1, "Connected to PhD2, ( Version: 2.6.11dev4 )"},
                                          {notice_state, 7, "Guider Running"},
                                          {notice_connection, 0, "Disconnected from " + label}};
    EXPECT_EQ(sink.all(), expected);
}

TEST_F(Phd2_Guider, GreetingsAcceptedAndRefused)
{
    const std::string refused = "The host has not responded correctly (No JSON found). Check that the specified host "
                                "is a valid PHD2 server.";
    struct Case {
        const char* what;
        std::vector<std::string> greeting;
        std::string reason;   // empty: accepted
        std::string version;
    };
    const std::vector<Case> cases = {
        {"PHD2's Version event", {Phd2_Peer::version_event("2.6.12", "")}, "", "2.6.12"},
        {"a version without an Event member", {"{\"PHDVersion\":\"2.6.9\",\"PHDSubver\":\"dev1\"}"}, "", "2.6.9dev1"},
        {"an event that is not the version", {Phd2_Peer::event("AppState", "\"PHDVersion\":\"2.6.11\"")}, refused, ""},
        {"no version", {Phd2_Peer::event("Version", "\"PHDSubver\":\"x\"")}, refused, ""},
        {"an empty version", {Phd2_Peer::version_event("", "dev4")}, refused, ""},
        {"a version that is a number", {"{\"Event\":\"Version\",\"PHDVersion\":2.6}"}, refused, ""},
        {"a JSON value that is not an object", {"[\"PHDVersion\",\"2.6.11\"]"}, refused, ""},
        {"a number", {"42"}, refused, ""},
        {"an HTTP server", {"HTTP/1.1 400 Bad Request", ""}, refused, ""},
        {"a server that never greets", {}, "Host is not responding correctly", ""},
    };
    for (const Case& c : cases) {
        Phd2_Peer server(c.greeting);
        ASSERT_TRUE(server.start());
        Notice_Sink notices;
        PhD2_Control client(&notices, nullptr, 10, 30, 1.5);
        client.set_timing(fast_timing());
        client.connect_guider("127.0.0.1", server.port());
        const std::string label = client.label();
        if (c.reason.empty()) {
            EXPECT_TRUE(notices.wait_for({notice_connection, 1, "Connected to PhD2, ( Version: " + c.version + " )"}))
                << c.what;
            EXPECT_TRUE(client.is_connected());
        } else {
            EXPECT_TRUE(notices.wait_for({notice_connection, 4,
                                          "Guider connection failed. The exact error is detailed below: \n\nHOST=" +
                                              label + "\n\n" + c.reason}))
                << c.what;
            EXPECT_FALSE(client.is_connected()) << c.what;
        }
        client.disconnect_guider();
    }
}

TEST_F(Phd2_Guider, AGreetingInPiecesIsStillAGreeting)
{
    Phd2_Peer server(std::vector<std::string>{});
    ASSERT_TRUE(server.start());
    PhD2_Control client(&sink, nullptr, 10, 30, 1.5);
    Guider_Timing t = fast_timing();
    t.receive_timeout = 2s;   // the pieces come well within it
    client.set_timing(t);
    client.connect_guider("127.0.0.1", server.port());
    ASSERT_TRUE(sink.wait_for([&] { return server.connections() == 1; }));
    server.send_in_pieces({Phd2_Peer::version_event()}, 7, 5ms);
    EXPECT_TRUE(sink.wait_for({notice_connection, 1, "Connected to PhD2, ( Version: 2.6.11dev4 )"}));
    client.disconnect_guider();
}

TEST_F(Phd2_Guider, NobodyListeningFailsTheConnection)
{
    int port = 0;
    {
        Phd2_Peer closed;
        ASSERT_TRUE(closed.start());
        port = closed.port();
    }
    PhD2_Control client(&sink, &mount, 10, 30, 1.5);
    client.set_timing(fast_timing());
    client.set_command(Commands::auto_on);
    mount.set_guider(&client);
    client.connect_guider("127.0.0.1", port);
    const std::string head = "Guider connection failed. The exact error is detailed below: \n\nHOST=127.0.0.1 port " +
                             std::to_string(port) + " \n\nError ";
    ASSERT_TRUE(sink.wait_for([&] {
        for (const auto& n : sink.with_id(notice_connection))
            if (n.code == 4 && n.text.rfind(head, 0) == 0)
                return true;
        return false;
    }));
    // A guider that never connected holds no slew.
    mount.slew_to(10.0, 20.0, "M 13", false);
    EXPECT_EQ(mount.held.load(), 0);
    EXPECT_EQ(mount.done().size(), 1u);
    mount.set_guider(nullptr);
}

TEST_F(Phd2_Guider, SettlingEndsInOneRunningNotice)
{
    connect();
    peer.answer("guide", {ok_reply, Phd2_Peer::event("SettleBegin"),
                          Phd2_Peer::event("Settling", "\"Distance\":3.2,\"Time\":1,\"SettleTime\":10"),
                          Phd2_Peer::event("GuideStep", "\"Frame\":1"),
                          Phd2_Peer::event("Settling", "\"Distance\":1.1,\"Time\":2,\"SettleTime\":10"),
                          Phd2_Peer::event("SettleDone", "\"Status\":0"), Phd2_Peer::event("GuideStep", "\"Frame\":2"),
                          Phd2_Peer::event("GuideStep", "\"Frame\":3")});
    guider->set_command(Commands::start);
    ASSERT_TRUE(sink.wait_for({notice_state, 7, "Guider: Running"}));
    // More steps change nothing; a later mark shows they have been handled.
    peer.send_lines({Phd2_Peer::event("GuideStep", "\"Frame\":4"), Phd2_Peer::event("GuideStep", "\"Frame\":5"),
                     Phd2_Peer::event("LoopingExposuresStopped")});
    ASSERT_TRUE(sink.wait_for({notice_state, 16, "Guider Stopped"}));
    std::vector<Notice> states;
    for (const auto& n : sink.with_id(notice_state))
        states.push_back(n);
    const std::vector<Notice> expected = {{notice_state, 6, "Guider Stopped"},
                                          {notice_state, 18, "SettleBegin"},
                                          {notice_state, 19, "Settling: 1"},
                                          {notice_state, 19, "Settling: 2"},
                                          {notice_state, 20, "SettleDone"},
                                          {notice_state, 7, "Guider: Running"},
                                          {notice_state, 16, "Guider Stopped"}};
    EXPECT_EQ(states, expected);
}

TEST_F(Phd2_Guider, PausedForASlewAndResumedAfterIt)
{
    connect();
    start_guiding();
    guider->set_command(Commands::auto_on);
    peer.clear();
    peer.answer("stop_capture", {ok_reply, Phd2_Peer::event("GuidingStopped")});

    // 1. The slew asked for is held, and guiding is stopped for it. (The guider's thread may
    // issue it again at once: step 2 shows the one slew made came from that thread.)
    mount.slew_to(150.25, -20.5, "M 83", false);
    EXPECT_EQ(mount.held.load(), 1);
    // 2. Once PHD2 has stopped, the guider's own thread issues the slew again, Sun check off.
    ASSERT_TRUE(sink.wait_for({notice_state, 9, "Guider: Stopped (Slewing Mount)"}));
    ASSERT_TRUE(sink.wait_for([&] { return mount.done().size() == 1; }));
    const Fake_Mount::Slew slew = mount.done()[0];
    EXPECT_DOUBLE_EQ(slew.ra, 150.25);
    EXPECT_DOUBLE_EQ(slew.dec, -20.5);
    EXPECT_EQ(slew.object, "NONE");
    EXPECT_TRUE(slew.override_sun);
    EXPECT_NE(slew.thread, std::this_thread::get_id());
    EXPECT_TRUE(guider->is_stopped_for_slew());
    EXPECT_EQ(commands(), std::vector<std::string>{stop_request});

    // 3. The slew has ended: guiding starts again, settles, and runs.
    peer.answer("guide", {ok_reply, Phd2_Peer::event("GuideStep", "\"Frame\":1"),
                          Phd2_Peer::event("SettleBegin"), Phd2_Peer::event("Settling", "\"Distance\":2.0"),
                          Phd2_Peer::event("SettleDone", "\"Status\":0"), Phd2_Peer::event("GuideStep", "\"Frame\":2")});
    guider->restart_after_slew();
    ASSERT_TRUE(sink.wait_for({notice_state, 8, "Guider: Running"}));
    EXPECT_FALSE(guider->is_stopped_for_slew());
    EXPECT_TRUE(guider->auto_slew_enabled());
    EXPECT_EQ(commands(), (std::vector<std::string>{stop_request, guide_request}));
    EXPECT_EQ(sink.count({notice_state, 0, "Guider: Restarting"}), 1);
    EXPECT_EQ(sink.count({notice_state, 8, "Guider: Running"}), 1);

    // The next slew is held again.
    mount.slew_to(10.0, 5.0, "NONE", false);
    EXPECT_EQ(mount.held.load(), 2);
}

TEST_F(Phd2_Guider, ALostStarStopsGuidingAndSilencesSettling)
{
    connect();
    start_guiding();
    guider->set_command(Commands::auto_on);
    peer.clear();
    peer.send_lines({Phd2_Peer::event("StarLost", "\"Frame\":20,\"SNR\":2.1,\"ErrorCode\":1"),
                     Phd2_Peer::event("SettleBegin"), Phd2_Peer::event("Settling", "\"Distance\":9"),
                     Phd2_Peer::event("SettleDone", "\"Status\":1")});
    ASSERT_TRUE(sink.wait_for({notice_failure, 17,
                               "PHD2 has reported that the guide stars have been lost. Check the status of the "
                               "guider and/or the existence of clouds."}));
    ASSERT_TRUE(wait_for_commands(1));
    EXPECT_EQ(commands()[0], stop_request);
    EXPECT_FALSE(guider->auto_slew_enabled()) << "a lost star ends the automatic stop and restart";
    peer.send_lines({Phd2_Peer::event("GuidingStopped"), Phd2_Peer::event("SettleBegin")});
    ASSERT_TRUE(sink.wait_for({notice_state, 6, "Guider: Stopped"}));
    // The start's settling was shown already: the one after the stop is the second.
    ASSERT_TRUE(sink.wait_for([&] { return sink.count({notice_state, 18, "SettleBegin"}) >= 2; }));
    EXPECT_EQ(sink.count({notice_state, 18, "SettleBegin"}), 2) << "once for the start, once after the stop";
    EXPECT_EQ(sink.count({notice_state, 20, "SettleDone"}), 1);
    for (const auto& n : sink.with_id(notice_state))
        EXPECT_NE(n.code, 19) << "settling after a lost star is not shown";

    // With automatic control off, a slew is no longer held.
    mount.slew_to(10.0, 5.0, "NONE", false);
    EXPECT_EQ(mount.held.load(), 0);
}

// The error reply to our request is shown, and the lines after it in the same chunk still count;
// replies whose id answers none of our requests are dropped, whatever they say.
TEST_F(Phd2_Guider, AnErrorReplyIsShownAndRepliesToNoRequestAreIgnored)
{
    connect();
    peer.answer("guide", {Phd2_Peer::event("SettleBegin"),
                          "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":1,\"message\":\"cannot guide while not "
                          "looping\"},\"id\":$ID}",
                          "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":1,\"message\":\"stray\"},\"id\":4242}",
                          "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"no id\"},\"id\":null}",
                          Phd2_Peer::event("GuidingStopped")});
    guider->set_command(Commands::start);
    ASSERT_TRUE(sink.wait_for({notice_state, 6, "Guider: Stopped"}));
    std::vector<Notice> after;
    for (const auto& n : sink.all())
        if (n.id != notice_connection)
            after.push_back(n);
    const std::vector<Notice> expected = {
        {notice_state, 6, "Guider Stopped"},
        {notice_state, 18, "SettleBegin"},
        {notice_failure, 0, "PHD2 has reported the following error:\n\n>> cannot guide while not looping"},
        {notice_state, 6, "Guider: Stopped"}};
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(guider->is_connected());

    // A state reply with another id is not the answer to the state question.
    guider->disconnect_guider();
    sink.clear();
    peer.answer("get_app_state", {"{\"jsonrpc\":\"2.0\",\"result\":\"Guiding\",\"id\":777}",
                                  "{\"jsonrpc\":\"2.0\",\"result\":\"Stopped\",\"id\":$ID}"});
    connect();
    ASSERT_TRUE(sink.wait_for({notice_state, 6, "Guider Stopped"}));
    EXPECT_FALSE(sink.has({notice_state, 7, "Guider Running"}));
}

TEST_F(Phd2_Guider, EventsInPiecesAreHandledOnce)
{
    connect();
    peer.answer("guide", {});
    guider->set_command(Commands::start);
    ASSERT_TRUE(wait_for_commands(1));
    peer.send_in_pieces({Phd2_Peer::event("SettleBegin"), Phd2_Peer::event("Settling", "\"Distance\":1.5"),
                         Phd2_Peer::event("SettleDone", "\"Status\":0"), Phd2_Peer::event("GuideStep", "\"Frame\":7"),
                         Phd2_Peer::event("GuidingStopped")},
                        5, 1ms);
    ASSERT_TRUE(sink.wait_for({notice_state, 6, "Guider: Stopped"}));
    EXPECT_EQ(sink.count({notice_state, 18, "SettleBegin"}), 1);
    EXPECT_EQ(sink.count({notice_state, 19, "Settling: 1"}), 1);
    EXPECT_EQ(sink.count({notice_state, 20, "SettleDone"}), 1);
    EXPECT_EQ(sink.count({notice_state, 7, "Guider: Running"}), 1);
    EXPECT_EQ(sink.count({notice_state, 6, "Guider: Stopped"}), 1);
}

TEST_F(Phd2_Guider, SilenceOrAClosedPeerEndsTheConnectionAndFreesTheMount)
{
    for (bool close : {false, true}) {
        sink.clear();
        peer.clear();
        connect("Guiding");
        guider->set_command(Commands::auto_on);
        // A slew held for guiding that PHD2 never reports stopped: it goes ahead once PHD2 is gone.
        peer.answer("stop_capture", {});
        const int held = mount.held.load();
        const size_t slews = mount.done().size();
        mount.slew_to(266.42, -29.0, "Sgr A", false);
        ASSERT_EQ(mount.held.load(), held + 1);
        ASSERT_TRUE(wait_for_commands(1));
        if (close)
            peer.close_client();
        else
            peer.set_silent(true);
        ASSERT_TRUE(sink.wait_for([&] {
            for (const auto& n : sink.with_id(notice_connection))
                if (n.code == 4 &&
                    n.text.rfind("PHD2 appears to have gone offline, check PHD2 and/or the network connections. The "
                                 "exact error message is: \n\n",
                                 0) == 0)
                    return true;
            return false;
        })) << (close ? "closed" : "silent");
        EXPECT_FALSE(guider->is_connected());
        ASSERT_TRUE(sink.wait_for([&] { return mount.done().size() == slews + 1; })) << "the held slew is issued";
        EXPECT_DOUBLE_EQ(mount.done().back().ra, 266.42);
        // A guider that is gone holds no slew.
        mount.slew_to(10.0, 5.0, "NONE", false);
        EXPECT_EQ(mount.held.load(), held + 1);
        guider->disconnect_guider();
        mount.set_guider(nullptr);
        guider.reset();
        peer.set_silent(false);
    }
    EXPECT_EQ(mount.done().size(), 4u);
}

TEST_F(Phd2_Guider, EventsThatComeWithTheStateReplyAreHandled)
{
    // PHD2 may send an event right before or after its reply, in one chunk with it.
    peer.answer("get_app_state", {"{\"jsonrpc\":\"2.0\",\"result\":\"Looping\",\"id\":$ID}",
                                  Phd2_Peer::event("LoopingExposures", "\"Frame\":3")});
    connect();
    ASSERT_TRUE(sink.wait_for({notice_state, 15, "Looping Exposures"}));
    const auto states = sink.with_id(notice_state);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0], (Notice{notice_state, 0, "Looping"}));
    guider->disconnect_guider();

    sink.clear();
    peer.clear();
    peer.answer("get_app_state", {Phd2_Peer::event("StartCalibration", "\"Mount\":\"Mount\""),
                                  "{\"jsonrpc\":\"2.0\",\"result\":\"Calibrating\",\"id\":$ID}"});
    connect();
    ASSERT_TRUE(sink.wait_for({notice_state, 11, "Start Guider Calibration"}));
    EXPECT_TRUE(sink.wait_for({notice_state, 0, "Calibrating"})) << "the reply after the event is still the answer";
}

TEST_F(Phd2_Guider, DestroyedWhileTheLoopRuns)
{
    connect();
    peer.send_lines({Phd2_Peer::event("LoopingExposures", "\"Frame\":1")});
    ASSERT_TRUE(sink.wait_for({notice_state, 15, "Looping Exposures"}));
    mount.set_guider(nullptr);
    guider.reset();   // stops and joins the worker before any part of it goes
    SUCCEED();
}

// PHD2 sends 5,000 guide steps at 1,000 a second, then loses its star 6 s after the first: the
// loss reaches the panel, after every step was taken. How soon it does is a benchmark
// (bench/equipment/phd2_bench.cpp), not a bound a loaded machine could miss.
TEST_F(Phd2_Guider, AStarLostAfterABurstOfEventsIsReportedAtOnce)
{
    connect();
    const std::string lost = Phd2_Peer::event("StarLost", "\"Frame\":5001,\"SNR\":2.1,\"ErrorCode\":1");
    const auto begin = std::chrono::steady_clock::now();
    for (int batch = 0; batch < 500; ++batch) {
        std::vector<std::string> steps;
        for (int i = 0; i < 10; ++i)
            steps.push_back(Phd2_Peer::event("GuideStep", "\"Frame\":" + std::to_string(batch * 10 + i) +
                                                              ",\"dx\":0.12,\"dy\":-0.31,\"RADistanceRaw\":0.2,"
                                                              "\"DECDistanceRaw\":-0.3,\"StarMass\":5235,\"SNR\":41.6"));
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(10 * batch));
        peer.send_lines(steps);
    }
    std::this_thread::sleep_until(begin + 6s);
    peer.send_lines({lost});
    const Notice reported{notice_failure, 17, lost_star_text};
    ASSERT_TRUE(sink.wait_for([&] { return sink.has(reported); }, 60s));
    EXPECT_EQ(sink.count({notice_state, 7, "Guider Running"}), 1) << "the steps were all taken, one notice";
}

// A settle that ends with an error is a failure with PHD2's reason, after a START and after the
// restart that follows a slew; the guide steps after it do not make it look like success.
TEST_F(Phd2_Guider, ASettleThatFailsIsReportedAsAFailure)
{
    const std::string failed_settle =
        Phd2_Peer::event("SettleDone", "\"Status\":1,\"Error\":\"timed-out waiting for guider to settle\","
                                       "\"TotalFrames\":30,\"DroppedFrames\":2");
    const Notice failure{notice_failure, 0,
                         "PHD2 has reported that the guider did not settle: timed-out waiting for guider to settle"};
    for (bool after_slew : {false, true}) {
        SCOPED_TRACE(after_slew ? "restart after a slew" : "START");
        sink.clear();
        peer.clear();
        connect();
        if (after_slew) {
            start_guiding();
            guider->set_command(Commands::auto_on);
            peer.answer("stop_capture", {ok_reply, Phd2_Peer::event("GuidingStopped")});
            mount.slew_to(83.82, -5.39, "M 42", false);
            ASSERT_TRUE(sink.wait_for({notice_state, 9, "Guider: Stopped (Slewing Mount)"}));
            ASSERT_TRUE(guider->is_stopped_for_slew());
            sink.clear();
        }
        peer.answer("guide", {ok_reply, Phd2_Peer::event("SettleBegin"), Phd2_Peer::event("Settling", "\"Distance\":4"),
                              failed_settle, Phd2_Peer::event("GuideStep", "\"Frame\":31"),
                              Phd2_Peer::event("GuideStep", "\"Frame\":32"), Phd2_Peer::event("LoopingExposuresStopped")});
        if (after_slew)
            guider->restart_after_slew();
        else
            guider->set_command(Commands::start);
        ASSERT_TRUE(sink.wait_for({notice_state, 16, "Guider Stopped"}));
        EXPECT_EQ(sink.count(failure), 1);
        EXPECT_FALSE(sink.has({notice_state, 20, "SettleDone"}));
        for (const auto& n : sink.with_id(notice_state))
            EXPECT_TRUE(n.code != 7 && n.code != 8) << n;
        EXPECT_FALSE(guider->is_stopped_for_slew()) << "the mount no longer waits for the restart";
        guider->disconnect_guider();
        mount.set_guider(nullptr);
        guider.reset();
    }
}

// Automatic control is on but PHD2 is not guiding: no "GuidingStopped" will come, and the slew
// held for it goes ahead once PHD2 has said so; guiding is not started after it. A state reply
// with another id does not count, and a star lost while the slew waits keeps it waiting.
TEST_F(Phd2_Guider, ASlewHeldWhilePHD2IsNotGuidingIsIssued)
{
    struct Case {
        const char* what;
        std::string state;            // PHD2's state when the slew is asked for
        bool resumes;                 // guiding starts again after the slew
    };
    for (const Case& c : {Case{"stopped", "Stopped", false}, Case{"looping", "Looping", false},
                          Case{"guiding, the star lost", "Guiding", true}}) {
        SCOPED_TRACE(c.what);
        sink.clear();
        peer.clear();
        peer.answer("stop_capture", {ok_reply});
        connect(c.state);
        guider->set_command(Commands::auto_on);
        const size_t before = mount.done().size();
        if (c.resumes) {
            // A stray reply saying "Stopped" comes with the star loss; only the stop after it counts.
            mount.slew_to(201.37, -43.02, "NGC 5128", false);
            ASSERT_TRUE(wait_for_commands(1));
            peer.send_lines({"{\"jsonrpc\":\"2.0\",\"result\":\"Stopped\",\"id\":9999}",
                             Phd2_Peer::event("StarLost", "\"Frame\":3,\"SNR\":1.9"),
                             Phd2_Peer::event("LoopingExposuresStopped")});
            ASSERT_TRUE(sink.wait_for({notice_state, 16, "Guider Stopped"}));
            // The star loss stops PHD2's capture; that request has reached the peer before the
            // requests are cleared below.
            ASSERT_TRUE(wait_for_commands(2));
            EXPECT_EQ(commands(), (std::vector<std::string>{stop_request, stop_request}));
            EXPECT_EQ(mount.done().size(), before) << "still held";
            peer.send_lines({Phd2_Peer::event("GuidingStopped")});
        } else {
            mount.slew_to(201.37, -43.02, "NGC 5128", false);
        }
        ASSERT_TRUE(sink.wait_for({notice_state, 9, "Guider: Stopped (Slewing Mount)"}));
        ASSERT_TRUE(sink.wait_for([&] { return mount.done().size() == before + 1; }));
        EXPECT_DOUBLE_EQ(mount.done().back().ra, 201.37);
        EXPECT_DOUBLE_EQ(mount.done().back().dec, -43.02);
        EXPECT_TRUE(mount.done().back().override_sun);

        peer.clear();
        guider->restart_after_slew();
        if (c.resumes) {
            ASSERT_TRUE(wait_for_commands(1));
            EXPECT_EQ(commands(), std::vector<std::string>{guide_request});
        } else {
            ASSERT_TRUE(sink.wait_for({notice_state, 6, "Guider: Stopped"}));
            EXPECT_FALSE(guider->is_stopped_for_slew());
            EXPECT_TRUE(commands().empty()) << "guiding is not started for a guider that was not guiding";
        }
        guider->disconnect_guider();
        mount.set_guider(nullptr);
        guider.reset();
    }
}

// PHD2 was guiding and already reports itself stopped before its "GuidingStopped" comes: the
// slew goes ahead on the state, the late stop is taken as the slew's own (automatic control
// stays on), and guiding starts again after the slew.
TEST_F(Phd2_Guider, AStopReportedAfterTheStateStillResumesAfterTheSlew)
{
    connect();
    start_guiding();
    guider->set_command(Commands::auto_on);
    peer.clear();
    peer.answer("stop_capture", {ok_reply});
    peer.set_app_state("Stopped");
    mount.slew_to(10.68, 41.27, "M 31", false);
    ASSERT_TRUE(sink.wait_for({notice_state, 9, "Guider: Stopped (Slewing Mount)"}));
    ASSERT_TRUE(sink.wait_for([&] { return mount.done().size() == 1; }));
    peer.send_lines({Phd2_Peer::event("GuidingStopped"), Phd2_Peer::event("LoopingExposuresStopped")});
    ASSERT_TRUE(sink.wait_for({notice_state, 16, "Guider Stopped"}));
    EXPECT_FALSE(sink.has({notice_state, 6, "Guider: Stopped"})) << "not shown as a stop of the user's";
    EXPECT_TRUE(guider->auto_slew_enabled());
    peer.clear();
    guider->restart_after_slew();
    ASSERT_TRUE(wait_for_commands(1));
    EXPECT_EQ(commands(), std::vector<std::string>{guide_request});
}

// PHD2 goes on talking right after its greeting: a star lost in the greeting's own send, or
// just after it, is reported, and so is PHD2's state asked on connecting.
TEST_F(Phd2_Guider, LinesThatComeWithOrRightAfterTheGreetingAreHandled)
{
    const std::string lost = Phd2_Peer::event("StarLost", "\"Frame\":9,\"SNR\":2.5,\"ErrorCode\":1");
    const Notice reported{notice_failure, 17, lost_star_text};
    {
        Phd2_Peer server({Phd2_Peer::version_event(), Phd2_Peer::event("AppState", "\"State\":\"Guiding\""), lost});
        ASSERT_TRUE(server.start());
        server.set_app_state("Guiding");
        Notice_Sink notices;
        PhD2_Control client(&notices, nullptr, 10, 30, 1.5);
        client.set_timing(fast_timing());
        client.connect_guider("127.0.0.1", server.port());
        EXPECT_TRUE(notices.wait_for(reported)) << "in the greeting's send";
        EXPECT_TRUE(notices.wait_for({notice_state, 7, "Guider Running"}));
        client.disconnect_guider();
    }
    connect();
    peer.send_lines({lost});
    EXPECT_TRUE(sink.wait_for(reported)) << "right after the greeting";
}

// A START given while PHD2 has not yet answered the state question goes out at once: the
// answer is not waited for (here it never comes, and a receive waits a minute).
TEST_F(Phd2_Guider, ACommandRightAfterConnectingIsNotHeldByTheStateQuestion)
{
    peer.answer("get_app_state", {});
    guider = std::make_unique<PhD2_Control>(&sink, &mount, 10, 30, 1.5);
    Guider_Timing t = fast_timing();
    t.receive_timeout = 60s;
    guider->set_timing(t);
    guider->connect_guider("127.0.0.1", peer.port());
    ASSERT_TRUE(sink.wait_for({notice_connection, 1, "Connected to PhD2, ( Version: 2.6.11dev4 )"}));
    peer.answer("guide", {});
    guider->set_command(Commands::start);
    EXPECT_TRUE(wait_for_commands(1));
    EXPECT_EQ(commands(), std::vector<std::string>{guide_request});
    guider->disconnect_guider();
}
