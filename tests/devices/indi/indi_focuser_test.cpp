// The INDI focuser: against a real indiserver with the focuser simulator (moves, limits,
// backlash), and on fixtures for what the simulator does not offer (sync, reverse, abort, a
// focuser without FOCUS_MAX, another focuser going off).
#include "app/log.h"
#include "devices/indi/indi_filterwheel.h"
#include "devices/indi/indi_focuser.h"
#include "devices/indi/indi_names.h"
#include "indi_server_peer.h"
#include "choose_device.h"
#include "driver_process.h"
#include "qz_event_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <signal.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Orvantel_INDI;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel::Testing::Qz_Event_Sink;
namespace Ev = Orvantel_Device::Event_Ids;

// The INDI device name as the server lists it. The tests compare it with the text of device events
// and put it before property names, as in "Focuser Simulator.CONNECTION.CONNECT=On", so it must
// match the driver's own spelling.
constexpr const char* focuser = "Focuser Simulator";

// Turns the outcome of a call into text for EXPECT_EQ. A call that throws nothing gives "no
// error", so a missing refusal shows up as a readable mismatch. Only std::runtime_error is caught:
// an exception of another kind leaves this function and fails the test.
std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// Compared in full, so rewording the message in the focuser breaks these tests. The same text is
// expected below zero, above FOCUS_MAX and above the position range.
const std::string range_text =
    "E8 ( Unable to set focuser position ) - The requested focus value is outside of the currently allowed range";

// One server serves the whole suite, so what a test changes in the simulator is still there for
// the next one. Tests that kill or stop a driver start a server of their own instead.
class Indi_Focuser_Server : public ::testing::Test {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        // Setting the variable to any value, even an empty one, turns the console log on, as only
        // its presence is tested.
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        server = new Indi_Server_Peer({"indi_simulator_focus"});
        ASSERT_TRUE(server->start(focuser)) << server->error();
    }
    static void TearDownTestSuite()
    {
        // The pointer is static and outlives the suite, so it is reset once the server is gone.
        delete server;
        server = nullptr;
    }
};
Indi_Server_Peer* Indi_Focuser_Server::server = nullptr;

TEST_F(Indi_Focuser_Server, MovesWithinItsLimitsAndKeepsBacklash)
{
    Qz_Event_Sink sink;
    Indi_Focuser f(&sink);
    f.connect_server("127.0.0.1", server->port());
    ASSERT_TRUE(Orvantel::Testing::choose_device(f, sink, focuser));
    // max_position throws until the property it reads has arrived, so an exception here means "not
    // yet" and the wait goes on. Without the catch, the first early look would end the test.
    ASSERT_TRUE(sink.wait_for([&] {
        try {
            return f.max_position(true) > 0 && f.is_device_connected(focuser);
        } catch (const std::exception&) {
            return false;
        }
    })) << server->output();
    server->set_property(std::string(focuser) + ".POLLING_PERIOD.PERIOD_MS=20");
    ASSERT_FALSE(sink.with_id(Ev::focuser_position).empty());
    const auto first = sink.with_id(Ev::focuser_position)[0];
    // The first report comes from the property's definition, which sets initial to 1; later
    // updates carry 0.
    EXPECT_EQ(first.initial, 1);
    EXPECT_EQ(first.maximum, 100000);
    EXPECT_EQ(f.position_limit(), 100000);

    // Drops the definition's report, so that the entry at index 0 checked after the move belongs
    // to the move itself.
    sink.clear();
    f.set_position(60000);
    ASSERT_TRUE(sink.wait_for([&] {
        const auto reports = sink.with_id(Ev::focuser_position);
        // The last report must both name the target and have its moving flag down; passing through
        // or still moving at 60000 does not count as arrival.
        return !reports.empty() && reports.back().number == 60000 && !reports.back().flag;
    }, 10000));
    EXPECT_EQ(f.position(), 60000);
    // (The simulator arrives at once; the moving flag of the reports is checked on a fixture.)
    EXPECT_EQ(sink.with_id(Ev::focuser_position)[0].initial, 0);

    // Both limits are inclusive, so the values tried are one step outside the range 0 to 100000.
    EXPECT_EQ(error_of([&] { f.set_position(100001); }), range_text);
    EXPECT_EQ(error_of([&] { f.set_position(-1); }), range_text);
    // The new limit holds as soon as the call returns, with no wait for the server: 60000,
    // accepted a moment ago, is now refused, while 50000 itself still passes.
    f.set_max_position(50000);
    EXPECT_EQ(error_of([&] { f.set_position(60000); }), range_text);
    f.set_position(50000);
    ASSERT_TRUE(sink.wait_for([&] { return f.position() == 50000; }, 10000));

    // Backlash compensation switched back on carries the steps last set, not a fixed value.
    f.set_backlash(true);
    f.set_backlash_steps(25);
    f.set_backlash(false);
    // Waits until the last backlash report says off. Otherwise a late report of the first
    // switch-on could arrive after the clear below and be taken for the second one.
    ASSERT_TRUE(sink.wait_for([&] {
        const auto t = sink.with_id(Ev::focuser_backlash);
        return !t.empty() && !t.back().flag;
    }));
    sink.clear();
    f.set_backlash(true);
    // Both reports are needed: the switch being on says nothing of the steps, and the steps must
    // come back as the 25 set before backlash was switched off.
    ASSERT_TRUE(sink.wait_for([&] {
        const auto t = sink.with_id(Ev::focuser_backlash);
        const auto s = sink.with_id(Ev::focuser_backlash_steps);
        return !t.empty() && t.back().flag && !s.empty() && s.back().number == 25;
    }));
    // Undoes the lowered limit, since the simulator goes on running for the suite.
    f.set_max_position(100000);
}

// A driver that crashes is started again by the server, which defines its device anew: the
// client lists it again (the panel's Device Select offers it), and it connects again. With
// another device on the server, libindi keeps the device it was told to delete and passes the
// new definitions on to nobody.
TEST(Indi_Focuser, ADeviceDefinedAgainAfterItsDriverRestartsIsListedAndConnectsAgain)
{
    // A server of its own, because the test kills one of its drivers.
    Indi_Server_Peer peer({"indi_simulator_wheel", "indi_simulator_focus"});
    ASSERT_TRUE(peer.start(focuser)) << peer.error();
    Indi_Server_Peer* server = &peer;
    Qz_Event_Sink sink;
    Indi_Focuser f(&sink);
    f.connect_server("127.0.0.1", server->port());
    ASSERT_TRUE(Orvantel::Testing::choose_device(f, sink, focuser));
    ASSERT_TRUE(sink.wait_for([&] { return f.is_device_connected(focuser); })) << server->output();
    const pid_t driver = Orvantel::Testing::driver_of(server->pid(), "indi_simulator_focus");
    // The check must come before the kill: to kill(), a pid of 0 means the caller's whole process
    // group and -1 every process it may signal.
    ASSERT_GT(driver, 0);
    // Forgets the device_added event of the first listing, which would otherwise satisfy the wait
    // for the new one at once.
    sink.clear();
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    auto listed = [&](int id) {
        for (const auto& e : sink.with_id(id))
            if (e.text == focuser)
                return true;
        return false;
    };
    EXPECT_TRUE(sink.wait_for([&] { return listed(Ev::device_removed); }, 20000)) << server->output();
    EXPECT_TRUE(sink.wait_for([&] { return listed(Ev::device_added); }, 20000)) << server->output();
    // Adds one word per matching event, removals first and then additions, so the text also counts
    // them: a device listed twice would give "removed added added ".
    std::string order;
    for (const auto& e : sink.with_id(Ev::device_removed))
        if (e.text == focuser)
            order += "removed ";
    for (const auto& e : sink.with_id(Ev::device_added))
        if (e.text == focuser)
            order += "added ";
    EXPECT_EQ(order, "removed added ");
    // Being listed again does not connect the device; that takes a request of its own.
    f.connect_device(focuser);
    EXPECT_TRUE(sink.wait_for([&] { return f.is_device_connected(focuser); }, 20000)) << server->output();
    // The first Connect after the restart reads the new driver's properties: it moves at once.
    ASSERT_TRUE(sink.wait_for([&] {
        try {
            return f.max_position(true) > 0;
        } catch (const std::exception&) {
            return false;
        }
    }, 20000)) << server->output();
    f.set_position(12000);
    EXPECT_TRUE(sink.wait_for([&] { return f.position() == 12000; }, 20000)) << server->output();
}

// Tells the server, through its driver FIFO, to stop or start a driver (as after a USB replug).
bool tell_server(const Indi_Server_Peer& server, const std::string& command)
{
    // Opening a FIFO for writing blocks until some process has it open for reading, so the server
    // must be running by now. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open((server.home() + "/indififo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The newline ends the command for the reader.
    const std::string line = command + "\n";
    // A short write counts as failure. True means only that the command was handed over, not that
    // the driver has stopped or started, so callers go on to wait for the device events.
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    return written;
}

// Takes the sink as an argument because the test below keeps one for the focuser and one for the
// wheel.
bool listed(Qz_Event_Sink& sink, int id, const std::string& name)
{
    for (const auto& e : sink.with_id(id))
        if (e.text == name)
            return true;
    return false;
}

// Drivers stopped and started again well after they went (longer than any fixed time of
// asking): both devices are listed again and work on the first Connect, the focuser connected
// meanwhile by another client is taken as it is, and this program sends nobody a disconnect.
TEST(Indi_Focuser, DriversStartedAgainLongAfterTheyStoppedAreListedAndWorkAtOnce)
{
    constexpr const char* wheel = "Filter Simulator";
    Indi_Server_Peer server({"indi_simulator_wheel", "indi_simulator_focus"});
    // The count of connection requests at the end of the test is read from this log in the
    // server's output.
    server.log_client_messages();
    ASSERT_TRUE(server.start(focuser)) << server.error();
    Qz_Event_Sink focuser_sink, wheel_sink;
    Indi_Focuser f(&focuser_sink);
    Indi_FilterWheel w(&wheel_sink);
    f.connect_server("127.0.0.1", server.port());
    w.connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(Orvantel::Testing::choose_device(f, focuser_sink, focuser));
    ASSERT_TRUE(Orvantel::Testing::choose_device(w, wheel_sink, wheel));
    ASSERT_TRUE(focuser_sink.wait_for([&] { return f.is_device_connected(focuser); })) << server.output();
    ASSERT_TRUE(wheel_sink.wait_for([&] { return w.is_device_connected(wheel); })) << server.output();

    // From here on only events caused by the stop and the start count; the first listing of each
    // device would otherwise pass for its return.
    focuser_sink.clear();
    wheel_sink.clear();
    ASSERT_TRUE(tell_server(server, "stop indi_simulator_focus"));
    ASSERT_TRUE(tell_server(server, "stop indi_simulator_wheel"));
    ASSERT_TRUE(focuser_sink.wait_for([&] { return listed(focuser_sink, Ev::device_removed, focuser); }, 20000))
        << server.output();
    ASSERT_TRUE(wheel_sink.wait_for([&] { return listed(wheel_sink, Ev::device_removed, wheel); }, 20000))
        << server.output();
    // Marks where the output stands once both devices are gone, so that the connection requests
    // made while first choosing them are left out of the count.
    const size_t output_before = server.output().size();
    std::this_thread::sleep_for(std::chrono::seconds(45));
    ASSERT_TRUE(tell_server(server, "start indi_simulator_focus"));
    ASSERT_TRUE(tell_server(server, "start indi_simulator_wheel"));
    ASSERT_TRUE(focuser_sink.wait_for([&] { return listed(focuser_sink, Ev::device_added, focuser); }, 20000))
        << server.output();
    ASSERT_TRUE(wheel_sink.wait_for([&] { return listed(wheel_sink, Ev::device_added, wheel); }, 20000))
        << server.output();

    // Another program connects the focuser; the panel then watches it.
    ASSERT_EQ(server.set_property(std::string(focuser) + ".CONNECTION.CONNECT=On"), 0);
    ASSERT_TRUE(focuser_sink.wait_for([&] { return f.is_device_connected(focuser); }, 20000)) << server.output();
    // Watching takes the focuser as the current device without asking for a connection. Using
    // connect_device here would put a second request in the log and break the count below.
    f.watch_device(focuser);
    ASSERT_TRUE(focuser_sink.wait_for([&] {
        try {
            return f.max_position(true) > 0;
        } catch (const std::exception&) {
            return false;
        }
    }, 20000)) << server.output();
    f.set_position(23000);
    EXPECT_TRUE(focuser_sink.wait_for([&] { return f.position() == 23000; }, 20000)) << server.output();

    // The wheel, off, is connected by this program.
    ASSERT_FALSE(w.is_device_connected(wheel));
    w.connect_device(wheel);
    // filter_count throws until the slot property is defined, and change_filter needs that same
    // property, so the test waits for it before moving the wheel.
    ASSERT_TRUE(wheel_sink.wait_for([&] {
        try {
            return w.filter_count() > 0;
        } catch (const std::exception&) {
            return false;
        }
    }, 20000)) << server.output();
    w.change_filter(2);
    EXPECT_TRUE(wheel_sink.wait_for([&] { return w.current_filter() == 2; }, 20000)) << server.output();

    // The only connection request for the focuser after its restart is the other program's.
    const std::string after = server.output().substr(output_before);
    // Connecting and disconnecting are both sent as a new CONNECTION vector, so this text matches
    // either. A disconnect sent by this program would therefore raise the count to 2 as well.
    const std::string request = "read <newSwitchVector device='Focuser Simulator' name='CONNECTION'>";
    size_t requests = 0;
    for (size_t at = after.find(request); at != std::string::npos; at = after.find(request, at + 1))
        ++requests;
    EXPECT_EQ(requests, 1u) << after;
}

// A focuser fed its properties directly, recording what it would send.
class Fed_Focuser : public Indi_Focuser {
public:
    // Makes "Focuser A" the current device from the start, so the properties defined below for it
    // by default are taken into the cache, while those of another device are ignored.
    explicit Fed_Focuser(wxEvtHandler* panel) : Indi_Focuser(panel) { watch_device("Focuser A"); }
    using Indi_Focuser::on_number;
    using Indi_Focuser::on_switch;
    // What would have gone to the server, in the order of sending. The overrides of send only
    // record, so no server is needed and no answer comes unless a test feeds one in.
    std::vector<Number_Vector> numbers;
    std::vector<Switch_Vector> switches;
    void send(const Number_Vector& v) override { numbers.push_back(v); }
    void send(const Switch_Vector& v) override { switches.push_back(v); }

    // Feeds in a definition with a single element ranging from 0 to max in steps of 1. Value and
    // max are separate on purpose: for FOCUS_MAX the value is the limit in force, and max is the
    // highest it can be set to.
    void define_number(const char* name, double value, double max, const std::string& device = "Focuser A")
    {
        Number_Vector v;
        v.device = device;
        v.name = name;
        v.elements = {{std::string(name) + "_VALUE", "", "%g", value, 0, max, 1}};
        on_number(v, true);
    }
    // Exactly one of the two elements is on: first_on false defines the property with its disabled
    // element on.
    void define_toggle(const char* name, bool first_on, const std::string& device = "Focuser A")
    {
        Switch_Vector v;
        v.device = device;
        v.name = name;
        v.elements = {{Names::indi_enabled, "", first_on}, {Names::indi_disabled, "", !first_on}};
        on_switch(v, true, true);
    }
};

TEST(Indi_Focuser, WithoutFocusMaxThePositionRangeIsTheLimit)
{
    // No panel is needed, as the test looks only at return values, error texts and recorded
    // vectors.
    Fed_Focuser f(nullptr);
    EXPECT_EQ(error_of([&] { f.set_position(0); }), "E8 ( Unable to set focuser position ) - INumberVectorProperty is null");
    f.define_number(Names::abs_focus_position, 100, 30000);
    // With only the position property there, both forms fall back to its upper end, 30000,
    // whatever the argument.
    EXPECT_EQ(f.max_position(true), 30000);
    EXPECT_EQ(f.max_position(false), 30000);
    f.set_position(30000);
    EXPECT_EQ(error_of([&] { f.set_position(30001); }), range_text);
    f.move_to_zero();
    // Two vectors, for the move to 30000 and the move to zero; the refused 30001 sent nothing.
    ASSERT_EQ(f.numbers.size(), 2u);
    EXPECT_EQ(f.numbers[1].elements[0].value, 0);

    // Once FOCUS_MAX is there it rules, and set_max_position moves it at once.
    f.define_number(Names::focus_max, 20000, 65000);
    // The limit is now FOCUS_MAX's value, 20000, although the position property itself reaches to
    // 30000. max_position(true) gives the upper end of FOCUS_MAX's own range instead, 65000.
    EXPECT_EQ(error_of([&] { f.set_position(20001); }), range_text);
    EXPECT_EQ(f.max_position(true), 65000);
    f.set_max_position(25000);
    f.set_position(25000);
    ASSERT_FALSE(f.numbers.empty());
    // Checked before back() and elements[0] are used, since reading from an empty vector is
    // undefined behaviour.
    ASSERT_FALSE(f.numbers.back().elements.empty());
    EXPECT_EQ(f.numbers.back().elements[0].value, 25000);
}

TEST(Indi_Focuser, SyncReverseAndAbortUseTheirProperties)
{
    Qz_Event_Sink sink;
    Fed_Focuser f(&sink);
    // An operation paired with the exact error expected while its property is not defined.
    struct Case {
        std::function<void()> op;
        std::string missing;
    };
    const std::vector<Case> before = {
        {[&] { f.sync_position(10); }, "E5 ( Unable to sync the focuser position ) INumberVectorProperty is null"},
        {[&] { f.set_reverse(true); }, "E6b ( Unable to reverse motion ) ISwitchVectorProperty is null"},
        {[&] { f.is_reversed(); }, "E6a ( Unable to get focuser direction ) ISwitchVectorProperty is null"},
        {[&] { f.abort_motion(); }, "E4 ( Unable to stop focus movement ) ISwitchVectorProperty is null"},
        {[&] { f.position(); }, "E2 ( Unable to get focus position ) INumberVectorProperty is null"},
        {[&] { f.max_position(true); }, "E1 ( Unable to get focus max value ) INumberVectorProperty is null"},
        {[&] { f.set_backlash(true); },
         "E9 ( Unable to set backlash value ) - INumberVectorProperty or ISwitchVectorProperty is null"},
    };
    for (const auto& c : before)
        EXPECT_EQ(error_of(c.op), c.missing);
    // A refused operation must throw before it sends anything.
    EXPECT_TRUE(f.numbers.empty());
    EXPECT_TRUE(f.switches.empty());

    // A sync goes out on its own property, not as an absolute position, which would move the
    // focuser.
    f.define_number(Names::focus_sync, 0, 100000);
    f.sync_position(1234);
    ASSERT_EQ(f.numbers.size(), 1u);
    EXPECT_EQ(f.numbers[0].name, Names::focus_sync);
    EXPECT_EQ(f.numbers[0].elements[0].value, 1234);

    f.define_toggle(Names::focus_reverse_motion, false);
    EXPECT_FALSE(f.is_reversed());
    f.set_reverse(true);
    ASSERT_EQ(f.switches.size(), 1u);
    // The request carries both elements, so switching one on must also switch the other off.
    EXPECT_TRUE(f.switches[0].find(Names::indi_enabled)->on);
    EXPECT_FALSE(f.switches[0].find(Names::indi_disabled)->on);
    // The definition and the request together give one report.
    ASSERT_EQ(sink.count(Ev::focuser_reversed), 1);

    Switch_Vector abort;
    abort.device = "Focuser A";
    abort.name = Names::focus_abort_motion;
    abort.elements = {{"ABORT", "", false}};
    f.on_switch(abort, true, true);
    f.abort_motion();
    ASSERT_FALSE(f.switches.empty());
    ASSERT_FALSE(f.switches.back().elements.empty());
    EXPECT_TRUE(f.switches.back().elements[0].on);
    // The server's answer, fed in by hand. The definition, the request and this update together
    // give one aborted event, and it comes although the element in this vector is off.
    f.on_switch(abort, false, true);
    EXPECT_EQ(sink.count(Ev::focuser_aborted), 1);
}

TEST(Indi_Focuser, PositionReportsCarryTheMovingFlag)
{
    Qz_Event_Sink sink;
    Fed_Focuser f(&sink);
    f.define_number(Names::abs_focus_position, 100, 30000);
    Number_Vector v;
    v.device = "Focuser A";
    v.name = Names::abs_focus_position;
    v.elements = {{"FOCUS_ABSOLUTE_POSITION", "", "%g", 5000, 0, 30000, 1}};
    // Busy is what marks a position as passed through; the same property with state OK reports the
    // focuser at rest.
    v.state = IPS_BUSY;
    f.on_number(v, false);
    v.elements[0].value = 6000;
    v.state = IPS_OK;
    f.on_number(v, false);
    const auto reports = sink.with_id(Ev::focuser_position);
    // One report each for the definition, the Busy update at 5000 and the arrival at 6000.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].initial, 1);
    EXPECT_FALSE(reports[0].flag);
    EXPECT_TRUE(reports[1].flag);
    EXPECT_EQ(reports[1].initial, 0);
    EXPECT_FALSE(reports[2].flag);
    EXPECT_EQ(reports[2].number, 6000);
    // With no FOCUS_MAX defined, the reported maximum is the upper end of the position range.
    EXPECT_EQ(reports[2].maximum, 30000);
}

TEST(Indi_Focuser, OnlyTheCurrentFocuserGoingOffClearsTheCache)
{
    Qz_Event_Sink sink;
    Fed_Focuser f(&sink);
    f.define_number(Names::abs_focus_position, 100, 30000);
    // Another focuser's definition of the same property must not replace the cached one: the
    // position stays 100 and does not become 999.
    f.define_number(Names::abs_focus_position, 999, 30000, "Focuser B");
    EXPECT_EQ(f.position(), 100);
    Switch_Vector off;
    off.name = Names::connection;
    // The state of a device that has gone off: CONNECT off and DISCONNECT on. The same vector is
    // sent for both focusers, with only the device name changed.
    off.elements = {{Names::connect, "", false}, {Names::disconnect, "", true}};
    off.device = "Focuser B";
    f.on_switch(off, false, false);
    EXPECT_EQ(f.position(), 100);
    off.device = "Focuser A";
    f.on_switch(off, false, false);
    // With the cache cleared, position() throws, as it does before the property is first defined,
    // rather than giving the old 100.
    EXPECT_THROW(f.position(), std::runtime_error);
}

} // namespace
