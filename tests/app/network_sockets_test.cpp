/*
 * Exercises Orv_NetworkSockets over real loopback TCP sockets, so connects, refusals, timeouts and
 * cancels go through the kernel and not through mocks. The helpers supply a peer that accepts, a
 * peer that never answers, or a port that was just released. The tests then check the returned
 * descriptor, the exception text, the console log or the events posted to an owner. Those events
 * are queued, so drain has to run before Progress::events is looked at. The console logging flags
 * are process-wide, which is why Console sets them for one scope.
 */
#include "app/log.h"
#include "app/network_sockets.h"
#include "app/orv_events.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using Orvantel::Ids::Qz_Event_Id;
using Orvantel_ADV::Orv_NetworkSockets;
using namespace std::chrono;

namespace {

// The toolkit hands over one pending event per call.
void drain(wxEvtHandler&)
{
    // A console application object: wxTheApp would name it as the GUI one.
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Runs until the queue is empty, so the event counts checked afterwards are complete.
    while (app->HasPendingEvents())
        app->ProcessPendingEvents();
}

// A TCP listener on 127.0.0.1 with a free port. With fill_backlog it takes a backlog of 0,
// never accepts and has its queue filled, so that a further connect is never answered.
class Listener {
public:
    explicit Listener(bool fill_backlog = false)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // sin_port stays 0 from the initialiser, which makes bind choose a free port; test runs
        // side by side do not collide.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // getsockname writes the chosen port back into a; both port_ and the filler connects below
        // depend on that.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // With a backlog of 8 the kernel completes handshakes before accept is called, so a test
        // can connect and then accept on one thread.
        EXPECT_EQ(::listen(fd_, fill_backlog ? 0 : 8), 0);
        if (fill_backlog) {
            // The kernel answers backlog + 1 handshakes; later SYNs are dropped silently.
            for (int i = 0; i < 4; ++i) {
                // Non-blocking, because a connect past the full queue would otherwise hang this
                // constructor. The result is not needed.
                int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
                // Kept open until the destructor: closing them early could give up the places they
                // hold in the queue.
                fillers_.push_back(c);
            }
            // Gives the loopback handshakes time to finish, so the queue is full before the client
            // under test connects.
            usleep(100000);
        }
    }
    ~Listener()
    {
        for (int c : fillers_)
            ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }
    // Blocks until a connection is queued. The caller owns the returned descriptor and closes it.
    int accept_one() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A port that nobody listens on: bound once, then released.
int closed_port()
{
    Listener l;
    // The port is read before l is destroyed. The destructor then closes the socket, so a connect
    // to this port is refused, not left unanswered.
    return l.port();
}

class Progress : public wxEvtHandler {
public:
    // Stores copies in order of arrival, because the toolkit deletes a queued event once it has
    // been handled.
    Progress() { Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) { events.emplace_back(e); }); }
    std::vector<Orv_QZ_Event> events;
};

int open_descriptors()
{
    int count = 0;
    // F_GETFD fails on a number that is not open and changes nothing on one that is. New
    // descriptors take the lowest free number, so a leaked one shows up in this range.
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

// Turns logging on without colour, so captured output can be compared as plain text with no escape
// codes in it.
struct Console {
    Console() { console_log_enabled = true; console_colour_enabled = false; }
    ~Console() { console_log_enabled = false; }
};

// Turns the expected exception into its text. Other exception types pass through and fail the
// test, and "no failure" matches none of the expected texts.
std::string failure_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace

TEST(NetworkSockets, ConnectsToALoopbackListenerAndCloses)
{
    Listener server;
    Progress owner;
    Orv_NetworkSockets client("[TEST] ", 2, &owner);
    const int s = client.connect_with_timeout("127.0.0.1", server.port(), 2, 1, Qz_Event_Id{55000015});
    ASSERT_GE(s, 0);
    EXPECT_EQ(client.socket(), s);
    const int peer = server.accept_one();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(::write(s, "ping", 4), 4);   // blocking again: plain writes work
    char buffer[8] = {};
    EXPECT_EQ(::read(peer, buffer, sizeof buffer), 4);
    client.close();
    EXPECT_EQ(client.socket(), -1);
    // A read of 0 bytes means end of stream: the peer sees the connection closed, not merely idle.
    EXPECT_EQ(::read(peer, buffer, sizeof buffer), 0) << "closed both ways";
    ::close(peer);
    drain(owner);
    // A timed connect that succeeds on its first try posts nothing, unlike the blocking connect in
    // the next test, which reports "Connected to".
    EXPECT_TRUE(owner.events.empty());
}

TEST(NetworkSockets, BlockingConnectReportsConnected)
{
    Listener server;
    Progress owner;
    Orv_NetworkSockets client("[TEST] ", 1, &owner);
    ASSERT_GE(client.connect("127.0.0.1", server.port(), Qz_Event_Id{55000005}), 0);
    drain(owner);
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].GetString(), "Connected to 127.0.0.1");
    EXPECT_EQ(owner.events[0].int3, 1);
    EXPECT_EQ(owner.events[0].GetId(), 55000005);
    client.close();
}

TEST(NetworkSockets, RefusedPortFailsWithErrorSevenAndLeaksNoSocket)
{
    const int port = closed_port();
    // Counted after closed_port has released its listener, so only descriptors of the client can
    // change the number.
    const int before = open_descriptors();
    Orv_NetworkSockets client("[TEST] ", 0, nullptr);
    EXPECT_EQ(failure_of([&] { client.connect_with_timeout("127.0.0.1", port, 2, 3, Qz_Event_Id{55000019}); }),
              "Error 7: ( Unable to connect )");
    EXPECT_EQ(client.socket(), -1);
    const std::string blocking = failure_of([&] { client.connect("127.0.0.1", port, Qz_Event_Id{55000019}); });
    // rfind with position 0 is a prefix test. 111 is ECONNREFUSED on Linux; the system's wording
    // after it is left open.
    EXPECT_EQ(blocking.rfind("Error 4: ( WSA Error 111: ", 0), 0u) << blocking;
    // The client is still alive here, so the failed connects themselves must have closed their
    // sockets; its destructor cannot hide a leak.
    EXPECT_EQ(open_descriptors(), before);
}

TEST(NetworkSockets, UnknownHostIsErrorTwo)
{
    Orv_NetworkSockets client("[TEST] ", 0, nullptr);
    // The .invalid domain is reserved and never resolves. The resolver's error number can differ,
    // so only the text before it is compared.
    const std::string text =
        failure_of([&] { client.connect_with_timeout("no-such-host.invalid", 80, 1, 1, Qz_Event_Id{1}); });
    EXPECT_EQ(text.rfind("Error 2: ( WSA Error ", 0), 0u) << text;
    EXPECT_NE(text.find(": "), std::string::npos);
}

TEST(NetworkSockets, UnansweredConnectRetriesThenTimesOut)
{
    Listener silent(true);
    Progress owner;
    Console console;
    Orv_NetworkSockets client("[TEST] ", 2, &owner);
    const auto start = steady_clock::now();
    testing::internal::CaptureStdout();
    const std::string text =
        failure_of([&] { client.connect_with_timeout("127.0.0.1", silent.port(), 1, 3, Qz_Event_Id{55000015}); });
    const std::string log = testing::internal::GetCapturedStdout();
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - start).count();

    EXPECT_EQ(text, "Timeout while connecting ( check host address )");
    // Three tries of 1000 ms make 3000 ms; the bound leaves 100 ms for timer rounding.
    EXPECT_GE(waited, 2900) << "three tries of a second each";
    EXPECT_EQ(log,
              "[TEST] Timeout, retrying\n[TEST] Timeout, retrying\n"
              "[TEST] Timeout while connecting ( check host address )\n");
    drain(owner);
    // Three tries have two retries between them, hence two events. The final timeout is thrown and
    // logged but not posted.
    ASSERT_EQ(owner.events.size(), 2u);
    EXPECT_EQ(owner.events[0].GetString(), "Failed, retrying 1");
    EXPECT_EQ(owner.events[1].GetString(), "Failed, retrying 2");
    EXPECT_EQ(owner.events[1].int3, 2);
    EXPECT_EQ(owner.events[1].GetId(), 55000015);
}

TEST(NetworkSockets, OwnerlessRetriesAreLoggedAsBlocked)
{
    Listener silent(true);
    Console console;
    Orv_NetworkSockets client("[G] ", 2, nullptr);
    testing::internal::CaptureStdout();
    // The returned text is dropped; failure_of is used here only to catch the exception.
    failure_of([&] { client.connect_with_timeout("127.0.0.1", silent.port(), 1, 2, Qz_Event_Id{55000015}); });
    const std::string log = testing::internal::GetCapturedStdout();
    // Without an owner the retry event has nowhere to go, which is logged ahead of the retry line.
    // Two tries give one such pair.
    EXPECT_EQ(log, "[G] Event blocked\n[G] Timeout, retrying\n[G] Timeout while connecting ( check host address )\n");
}

TEST(NetworkSockets, ErrorTexts)
{
    EXPECT_EQ(Orvantel_ADV::wsa_error_text(0), "No error.");
    EXPECT_EQ(Orvantel_ADV::wsa_error_text(ECONNREFUSED), "WSA Error 111: Connection refused");
    Orv_NetworkSockets client("[T] ", 0, nullptr);
    // cancel returns whether the client had already been cancelled: false the first time, true the
    // second.
    EXPECT_FALSE(client.cancel());
    EXPECT_TRUE(client.cancel());
    client.close();   // nothing to close: harmless
}

// Another thread abandons a connect that nobody answers: the wait ends then (it is checked
// every 50 ms), not when its slice is over, here three minutes away.
TEST(NetworkSockets, CancelEndsAWaitingConnectAtOnce)
{
    Listener silent(true);
    Orv_NetworkSockets client("[T] ", 0, nullptr);
    // The 300 ms pause lets the connect reach its wait first, so the cancel has to interrupt a
    // wait in progress.
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(300));
        client.cancel();
    });
    auto connecting = std::async(std::launch::async, [&] {
        return failure_of([&] { client.connect_with_timeout("127.0.0.1", silent.port(), 180, 1, Qz_Event_Id{1}); });
    });
    // 30 s lies far above the expected end of under a second and far below the 180 s slice, so a
    // slow machine passes and an ignored cancel fails.
    const bool ended = connecting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Joined before the assertion, since leaving the test with a joinable thread would terminate
    // the whole program.
    canceller.join();
    ASSERT_TRUE(ended) << "the cancel waited for the end of the slice";
    EXPECT_EQ(connecting.get(), "Connection cancelled");
    EXPECT_EQ(client.socket(), -1);
}

// Sockets numbered 1024 and above (a busy program: camera, files, GL) are waited on like any
// other; a fixed-size descriptor set cannot hold them.
TEST(NetworkSockets, DescriptorsAboveTheSelectLimitWork)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // A process may raise its soft limit only up to the hard one.
    if (limit.rlim_max < 1200)
        GTEST_SKIP() << "descriptor limit too low";
    // Put back at the end, so later tests run under the original limit.
    const rlimit saved = limit;
    limit.rlim_cur = 1200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    Listener server;
    Listener silent(true);
    const int port = closed_port();
    std::vector<int> fillers;
    // open returns the lowest free number, so once it reaches 1100 all lower ones are taken and
    // the client's next socket must be 1024 or above.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0 && fd < 1100;)
        fillers.push_back(fd);

    Orv_NetworkSockets client("[T] ", 0, nullptr);
    const int s = client.connect_with_timeout("127.0.0.1", server.port(), 2, 1, Qz_Event_Id{1});
    EXPECT_GE(s, 1024);
    client.close();
    // The refused and the unanswered connect are repeated up here because each ends the wait in a
    // different way.
    EXPECT_EQ(failure_of([&] { client.connect_with_timeout("127.0.0.1", port, 2, 1, Qz_Event_Id{1}); }),
              "Error 7: ( Unable to connect )");
    EXPECT_EQ(failure_of([&] { client.connect_with_timeout("127.0.0.1", silent.port(), 1, 1, Qz_Event_Id{1}); }),
              "Timeout while connecting ( check host address )");
    for (int fd : fillers)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

// A peer that accepts and then says nothing cannot block a reader for ever.
TEST(NetworkSockets, ConnectedSocketsCarryAReceiveTimeout)
{
    Listener server;
    Orv_NetworkSockets timed("[T] ", 0, nullptr);
    Orv_NetworkSockets plain("[T] ", 0, nullptr);
    // Both connects finish before the loop body first runs, so the timed and the blocking path are
    // held to the same limit.
    for (const int s : {timed.connect_with_timeout("127.0.0.1", server.port(), 2, 1, Qz_Event_Id{1}),
                        plain.connect("127.0.0.1", server.port(), Qz_Event_Id{1})}) {
        timeval limit{};
        socklen_t size = sizeof limit;
        ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, &size), 0);
        EXPECT_EQ(limit.tv_sec, Orv_NetworkSockets::receive_timeout_s);
    }
    timed.close();
    plain.close();
}
