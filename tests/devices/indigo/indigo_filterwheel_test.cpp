// The INDIGO filter wheel against our INDIGO test server: with the server's wheel simulator
// (slot changes and renames seen by a second client, the range errors), and with wheels
// defined by the test (a wheel that moves, a wheel not yet connected), and a server that ends
// while the wheel is destroyed.
#include "busy_panel.h"
#include "devices/indigo/indigo_filterwheel.h"
#include "indigo_device_fixture.h"
#include "indigo_teardown_race.h"

namespace Orvantel::Testing {
namespace {

using Orvantel_INDIGO::Indigo_FilterWheel;
namespace Ev = Orvantel_Device::Event_Ids;

constexpr const char* simulator = "Filter Wheel Simulator";

class Indigo_FilterWheel_Test : public Indigo_Device_Fixture {
protected:
    Indigo_FilterWheel_Test() : Indigo_Device_Fixture({"--load", "indigo_wheel_simulator"}) {}
    void drop_clients() override { wheel.reset(); }

    // The wheel client connected to the simulator with its slots known.
    void connect_simulator()
    {
        wheel = std::make_unique<Indigo_FilterWheel>(&sink);
        connect(*wheel, simulator, [&] {
            std::vector<std::string> names;
            try {
                wheel->read_filter_details(names);
                return wheel->filter_count() == 5 && names.size() == 5;
            } catch (const std::exception&) {
                return false;
            }
        });
    }
    std::string slot_name(int slot)
    {
        return read_back(std::string(simulator) + ".WHEEL_SLOT_NAME.SLOT_NAME_" + std::to_string(slot));
    }

    // For the flood test's wheel: goes only after TearDown has ended the wheel and the
    // library's threads, also when an assertion ends the test early.
    Busy_Panel panel;
    std::unique_ptr<Indigo_FilterWheel> wheel;
};

TEST_F(Indigo_FilterWheel_Test, ChangesTheSlotAndASecondClientSeesIt)
{
    connect_simulator();
    EXPECT_EQ(wheel->current_filter(), 0);   // SLOT 1
    EXPECT_EQ(wheel->device_name(), simulator);
    sink.clear();
    wheel->change_filter(4);   // the last slot: SLOT 5
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::filter_slot) == 1; }));
    const auto moved = sink.with_id(Ev::filter_slot)[0];
    EXPECT_FALSE(moved.flag);
    EXPECT_EQ(moved.number, 4);
    EXPECT_EQ(moved.kind, Orvantel_Device::device_filter_wheel);
    EXPECT_EQ(wheel->current_filter(), 4);
    EXPECT_EQ(read_back(std::string(simulator) + ".WHEEL_SLOT.SLOT"), "5");

    clear_changes();
    EXPECT_EQ(failure_of([&] { wheel->change_filter(5); }),
              "E3 ( Unable to change the filter ) - Slot of out of the allowed range");
    EXPECT_EQ(failure_of([&] { wheel->change_filter(-1); }),
              "E3 ( Unable to change the filter ) - Slot of out of the allowed range");
    ASSERT_TRUE(server.ok(R"({"cmd":"ping"})"));
    EXPECT_EQ(server.changes().size(), 0u);
}

TEST_F(Indigo_FilterWheel_Test, RenamesOneSlotOrAllAndASecondClientSeesThem)
{
    connect_simulator();
    sink.clear();
    wheel->rename_filter("Luminance", 0);
    wheel->rename_filter("Red & <Deep>", 4);   // the last slot: SLOT_NAME_5
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::filter_names) == 2; }));
    EXPECT_TRUE(sink.with_id(Ev::filter_names)[0].flag);   // an update, not a definition
    EXPECT_EQ(slot_name(1), "Luminance");
    EXPECT_EQ(slot_name(5), "Red & <Deep>");
    std::vector<std::string> names{"kept"};
    wheel->read_filter_details(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Luminance", "Filter #2", "Filter #3", "Filter #4",
                                               "Red & <Deep>"}));

    // More names than slots: the first ones go; fewer: nothing goes.
    wheel->set_filter_names({"L", "R", "G", "B", "Ha", "OIII"});
    ASSERT_TRUE(sink.wait_for([&] { return slot_name(5) == "Ha"; }));
    EXPECT_EQ(slot_name(1), "L");
    EXPECT_EQ(slot_name(4), "B");
    clear_changes();
    EXPECT_EQ(failure_of([&] { wheel->set_filter_names({"L", "R"}); }),
              "E5 ( Unable to set filter names ) - Slot count out of range");
    EXPECT_EQ(failure_of([&] { wheel->rename_filter("x", 5); }),
              "E6 ( Unable to rename filter ) - Slot count out of range");
    ASSERT_TRUE(server.ok(R"({"cmd":"ping"})"));
    EXPECT_EQ(server.changes().size(), 0u);
}

TEST_F(Indigo_FilterWheel_Test, AMovingWheelIsReportedBusyThenAtItsSlot)
{
    connect_simulator();
    sink.clear();
    update(simulator, "WHEEL_SLOT", R"({"SLOT":3})", "Busy");
    update(simulator, "WHEEL_SLOT", R"({"SLOT":3})", "Ok");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::filter_slot) == 2; }));
    const auto reports = sink.with_id(Ev::filter_slot);
    EXPECT_TRUE(reports[0].flag);
    EXPECT_EQ(reports[0].number, 0);
    EXPECT_FALSE(reports[1].flag);
    EXPECT_EQ(reports[1].number, 2);
}

TEST_F(Indigo_FilterWheel_Test, TheSlotAfterAMessageFloodReachesABusyPanel)
{
    wheel = std::make_unique<Indigo_FilterWheel>(&panel);
    wheel->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(sink.wait_for([&] { return !wheel->bus_name_of(simulator).empty(); }));
    wheel->watch_device(simulator);
    wheel->connect_device(simulator);
    ASSERT_TRUE(sink.wait_for([&] {
        try {
            return wheel->is_device_connected(simulator) && wheel->filter_count() == 5;
        } catch (const std::exception&) {
            return false;
        }
    }));
    // Moving, then more messages than the panel may hold, then at its slot; the panel is busy
    // throughout.
    update(simulator, "WHEEL_SLOT", R"({"SLOT":3})", "Busy");
    ASSERT_TRUE(server.ok(R"({"cmd":"flood","text":"noise","count":50000})"));
    update(simulator, "WHEEL_SLOT", R"({"SLOT":3})", "Ok");
    ASSERT_TRUE(sink.wait_for([&] { return wheel->events_dropped() > 0 && wheel->current_filter() == 2; }, 30000));
    bool at_slot = false, last_busy = true;
    int last_number = -1;
    ASSERT_TRUE(sink.wait_for(
        [&] {
            panel.handle_all_with([&](wxEvent& e) {
                if (e.GetId() != Ev::filter_slot)
                    return;
                auto& q = static_cast<Orv_QZ_Event&>(e);
                last_busy = q.flag;
                last_number = Orvantel_Device::event_number(q);
                at_slot = at_slot || (!q.flag && last_number == 2);
            });
            return at_slot && wheel->events_waiting() == 0;
        },
        30000));
    EXPECT_FALSE(last_busy);
    EXPECT_EQ(last_number, 2);
}

TEST_F(Indigo_FilterWheel_Test, BeforeADeviceIsConnectedEveryOperationFindsNoProperty)
{
    wheel = std::make_unique<Indigo_FilterWheel>(&sink);
    wheel->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 1; }));
    std::vector<std::string> names;
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { wheel->filter_count(); }, "E1 ( Unable to get filter slot count ) - "},
        {[&] { wheel->current_filter(); }, "E2 ( Unable to get current filter slot ) - "},
        {[&] { wheel->change_filter(0); }, "E3 ( Unable to change the filter ) - "},
        {[&] { wheel->read_filter_details(names); }, "E4 ( Unable to get filter details ) - "},
        {[&] { wheel->set_filter_names({"a"}); }, "E5 ( Unable to set filter names ) - "},
        {[&] { wheel->rename_filter("a", 0); }, "E6 ( Unable to rename filter ) - "},
    };
    for (const auto& [call, prefix] : cases)
        EXPECT_EQ(failure_of(call), prefix + "Property is null");
    EXPECT_TRUE(names.empty());
}

TEST_F(Indigo_FilterWheel_Test, AWheelThatGoesOffForgetsItsSlots)
{
    connect_simulator();
    wheel->disconnect_device(simulator);
    ASSERT_TRUE(sink.wait_for([&] { return !wheel->is_device_connected(simulator); }));
    EXPECT_EQ(failure_of([&] { wheel->filter_count(); }), "E1 ( Unable to get filter slot count ) - Property is null");
    // Connected again, the definitions come back.
    wheel->connect_device(simulator);
    ASSERT_TRUE(sink.wait_for([&] {
        try {
            return wheel->is_device_connected(simulator) && wheel->filter_count() == 5;
        } catch (const std::exception&) {
            return false;
        }
    }));
}

TEST_F(Indigo_FilterWheel_Test, DestroyedWhileTheServerEndsItWaitsForTheLibrarysThreadToLeave)
{
    destroy_while_the_server_ends(wheel, server, simulator, &sink);
}

} // namespace
} // namespace Orvantel::Testing
