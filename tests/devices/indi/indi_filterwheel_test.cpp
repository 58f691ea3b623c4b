// The INDI filter wheel: against a real indiserver with the wheel simulator (slot changes,
// names, a rename seen by a second client, range errors), and on fixtures the server would
// not give (fewer names than slots, another wheel going off).
#include "app/log.h"
#include "devices/indi/indi_filterwheel.h"
#include "devices/indi/indi_names.h"
#include "indi_server_peer.h"
#include "choose_device.h"
#include "driver_process.h"
#include "qz_event_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Orvantel_INDI;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel::Testing::Qz_Event_Sink;
namespace Ev = Orvantel_Device::Event_Ids;

constexpr const char* wheel = "Filter Simulator";

std::string error_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

class Indi_FilterWheel_Server : public ::testing::Test {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        server = new Indi_Server_Peer({"indi_simulator_wheel"});
        ASSERT_TRUE(server->start(wheel)) << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // A wheel client connected to the simulator with it as the current device.
    struct Client {
        Qz_Event_Sink sink;
        Indi_FilterWheel fw{&sink};
        bool chosen = false;
        explicit Client(int port)
        {
            fw.connect_server("127.0.0.1", port);
            chosen = Orvantel::Testing::choose_device(fw, sink, wheel);
        }
        bool ready()
        {
            return chosen && sink.wait_for([&] {
                try {
                    // The names and the slot: a rename needs both defined.
                    std::vector<std::string> names;
                    fw.read_filter_details(names);
                    return fw.is_device_connected(wheel) && !names.empty() && fw.filter_count() > 0;
                } catch (const std::exception&) {
                    return false;
                }
            });
        }
    };
};
Indi_Server_Peer* Indi_FilterWheel_Server::server = nullptr;

TEST_F(Indi_FilterWheel_Server, ChangesSlotAndReportsIt)
{
    Client c(server->port());
    ASSERT_TRUE(c.ready()) << server->output();
    EXPECT_EQ(c.fw.device_name(), wheel);
    EXPECT_GE(c.sink.count(Ev::device_added), 1);
    // The notice follows the names into the client's cache.
    ASSERT_TRUE(c.sink.wait_for([&] { return !c.sink.with_id(Ev::filter_names).empty(); }));
    // The first names notice is the definition, or an update when the server defined the names
    // before this client chose the wheel: either way it names a filter wheel.
    EXPECT_EQ(c.sink.with_id(Ev::filter_names)[0].kind, Orvantel_Device::device_filter_wheel);
    EXPECT_EQ(c.fw.filter_count(), 8);
    std::vector<std::string> names{"kept"};
    c.fw.read_filter_details(names);
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[0], "kept");

    c.sink.clear();
    c.fw.change_filter(2);
    ASSERT_TRUE(c.sink.wait_for(
        [&] {
            for (const auto& e : c.sink.with_id(Ev::filter_slot))
                if (e.number == 2)
                    return true;
            return false;
        },
        10000));
    EXPECT_EQ(c.fw.current_filter(), 2);
    c.fw.change_filter(0);
    ASSERT_TRUE(c.sink.wait_for([&] { return c.fw.current_filter() == 0; }, 10000));
}

// A wheel whose driver crashes and is started again by the server is listed again and
// connects again.
TEST_F(Indi_FilterWheel_Server, ADeviceDefinedAgainAfterItsDriverRestartsIsListedAndConnectsAgain)
{
    // Beside another device (see the focuser's test).
    Indi_Server_Peer peer({"indi_simulator_focus", "indi_simulator_wheel"});
    ASSERT_TRUE(peer.start(wheel)) << peer.error();
    Indi_Server_Peer* server = &peer;
    Client c(server->port());
    ASSERT_TRUE(c.ready()) << server->output();
    const pid_t driver = Orvantel::Testing::driver_of(server->pid(), "indi_simulator_wheel");
    ASSERT_GT(driver, 0);
    c.sink.clear();
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    auto listed = [&](int id) {
        for (const auto& e : c.sink.with_id(id))
            if (e.text == wheel)
                return true;
        return false;
    };
    EXPECT_TRUE(c.sink.wait_for([&] { return listed(Ev::device_removed); }, 20000)) << server->output();
    EXPECT_TRUE(c.sink.wait_for([&] { return listed(Ev::device_added); }, 20000)) << server->output();
    c.fw.connect_device(wheel);
    EXPECT_TRUE(c.sink.wait_for([&] { return c.fw.is_device_connected(wheel); }, 20000)) << server->output();
    EXPECT_TRUE(c.sink.wait_for([&] {
        try {
            return c.fw.filter_count() == 8;
        } catch (const std::exception&) {
            return false;   // not defined again yet
        }
    }, 20000)) << server->output();
    // The first Connect after the restart moves it.
    c.fw.change_filter(3);
    EXPECT_TRUE(c.sink.wait_for([&] { return c.fw.current_filter() == 3; }, 20000)) << server->output();
}

TEST_F(Indi_FilterWheel_Server, RenameIsSeenByASecondClient)
{
    // The second client comes once the first has connected the wheel: two connects in flight
    // make the driver define its properties again, and the first client's copy of the names is
    // gone for a moment after it was ready.
    Client a(server->port());
    ASSERT_TRUE(a.ready());
    Client b(server->port());
    ASSERT_TRUE(b.ready());
    a.sink.clear();
    b.sink.clear();
    a.fw.rename_filter("Ha 7nm", 3);
    ASSERT_TRUE(b.sink.wait_for([&] {
        for (const auto& e : b.sink.with_id(Ev::filter_names))
            if (e.flag)
                return true;
        return false;
    }));
    const auto names_of = [](Client& c) {
        std::vector<std::string> names;
        try {
            c.fw.read_filter_details(names);
        } catch (const std::exception&) {
            names.clear();
        }
        return names;
    };
    const auto names_of_b = [&] { return names_of(b); };
    ASSERT_TRUE(b.sink.wait_for([&] {
        const auto names = names_of_b();
        return names.size() == 8 && names[3] == "Ha 7nm";
    }));
    // Setting all names sends the rest from the sender's own copy: the updates the server sent
    // before the rename's echo must have reached it first (a slow reader still holds them, and
    // each puts the old name back in that copy until the echo comes).
    ASSERT_TRUE(a.sink.wait_for([&] {
        bool updated = false;
        for (const auto& e : a.sink.with_id(Ev::filter_names))
            updated = updated || e.flag;
        const auto names = names_of(a);
        return updated && names.size() == 8 && names[3] == "Ha 7nm";
    }));
    // All names at once: fewer than the slots renames only the first ones.
    a.fw.set_filter_names({"L", "R"});
    ASSERT_TRUE(b.sink.wait_for([&] {
        const auto names = names_of_b();
        return names.size() == 8 && names[0] == "L" && names[1] == "R" && names[3] == "Ha 7nm";
    }));
}

TEST_F(Indi_FilterWheel_Server, RefusesSlotsOutOfRange)
{
    Client c(server->port());
    ASSERT_TRUE(c.ready());
    const std::string rename_range = "E4 ( Unable to rename filter ) - Slot count out of range";
    const std::string names_range = "E5 ( Unable to set filter names ) - Slot count out of range";
    EXPECT_EQ(error_of([&] { c.fw.rename_filter("x", 8); }), rename_range);
    EXPECT_EQ(error_of([&] { c.fw.rename_filter("x", -1); }), rename_range);
    EXPECT_EQ(error_of([&] { c.fw.set_filter_names({}); }), names_range);
    EXPECT_EQ(error_of([&] { c.fw.set_filter_names(std::vector<std::string>(9, "x")); }), names_range);
}

TEST(Indi_FilterWheel, OperationsBeforeTheWheelIsDefinedFailAtOnce)
{
    Indi_FilterWheel fw(nullptr);
    std::vector<std::string> names;
    EXPECT_EQ(error_of([&] { fw.read_filter_details(names); }),
              "E1 ( Unable to get filter details ) - ITextVectorProperty / INumberVectorProperty is null");
    EXPECT_EQ(error_of([&] { fw.current_filter(); }),
              "E2 ( Unable to get the current filter slot ) - INumberVectorProperty is null");
    EXPECT_EQ(error_of([&] { fw.change_filter(1); }), "E3 ( Unable to change the filter ) - INumberVectorProperty is null");
    EXPECT_EQ(error_of([&] { fw.rename_filter("x", 0); }),
              "E4 ( Unable to rename filter ) - ITextVectorProperty or INumberVectorProperty is null");
    EXPECT_EQ(error_of([&] { fw.filter_count(); }), "E5 ( Unable to get filter slot count ) - INumberVectorProperty is null");
    EXPECT_EQ(error_of([&] { fw.set_filter_names({"L"}); }),
              "E5 ( Unable to set filter names ) - ITextVectorProperty or INumberVectorProperty is null");
}

// A wheel fed its properties directly, recording what it would send.
class Fed_Wheel : public Indi_FilterWheel {
public:
    explicit Fed_Wheel(wxEvtHandler* panel) : Indi_FilterWheel(panel) { watch_device("Wheel A"); }
    using Indi_FilterWheel::on_number;
    using Indi_FilterWheel::on_switch;
    using Indi_FilterWheel::on_text;
    std::vector<Text_Vector> sent_texts;
    std::vector<Number_Vector> sent_numbers;
    void send(const Number_Vector& v) override { sent_numbers.push_back(v); }
    void send(const Text_Vector& v) override { sent_texts.push_back(v); }

    static Number_Vector slot(const std::string& device, double value, double max)
    {
        Number_Vector v;
        v.device = device;
        v.name = Names::filter_slot;
        v.elements = {{"FILTER_SLOT_VALUE", "Filter", "%g", value, 1, max, 1}};
        return v;
    }
    static Text_Vector filter_names(const std::string& device, std::vector<std::string> texts)
    {
        Text_Vector v;
        v.device = device;
        v.name = Names::filter_name;
        for (size_t i = 0; i < texts.size(); ++i)
            v.elements.push_back({"FILTER_SLOT_NAME_" + std::to_string(i + 1), "", texts[i]});
        return v;
    }
};

TEST(Indi_FilterWheel, FewerNamesThanSlotsNeverReadsOrWritesPastTheNames)
{
    Qz_Event_Sink sink;
    Fed_Wheel fw(&sink);
    fw.on_number(Fed_Wheel::slot("Wheel A", 1, 5.0), true);
    fw.on_text(Fed_Wheel::filter_names("Wheel A", {"L", "R", "G"}), true);
    EXPECT_EQ(fw.filter_count(), 5);
    EXPECT_EQ(fw.current_filter(), 0);
    std::vector<std::string> names;
    fw.read_filter_details(names);
    EXPECT_EQ(names, (std::vector<std::string>{"L", "R", "G"}));

    EXPECT_EQ(error_of([&] { fw.rename_filter("B", 4); }), "E4 ( Unable to rename filter ) - Slot count out of range");
    EXPECT_TRUE(fw.sent_texts.empty());
    fw.set_filter_names({"a", "b", "c", "d", "e"});
    ASSERT_EQ(fw.sent_texts.size(), 1u);
    ASSERT_EQ(fw.sent_texts[0].elements.size(), 3u);
    EXPECT_EQ(fw.sent_texts[0].elements[2].text, "c");

    fw.change_filter(0);
    ASSERT_EQ(fw.sent_numbers.size(), 1u);
    EXPECT_EQ(fw.sent_numbers[0].elements[0].value, 1);
}

// The server's definitions fall either side of the moment the wheel is chosen: the one
// before is taken over, the one after is the chosen wheel's own, and the names are announced
// once both are there.
TEST(Indi_FilterWheel, DefinitionsEitherSideOfTheChoiceBothCount)
{
    for (bool slot_first : {true, false}) {
        SCOPED_TRACE(slot_first ? "slot before the choice" : "names before the choice");
        Qz_Event_Sink sink;
        Fed_Wheel fw(&sink);
        const auto slot = [&] { fw.on_number(Fed_Wheel::slot("Wheel B", 2, 5), true); };
        const auto names = [&] { fw.on_text(Fed_Wheel::filter_names("Wheel B", {"L", "R", "G", "B", "Ha"}), true); };
        slot_first ? slot() : names();
        fw.watch_device("Wheel B");
        EXPECT_EQ(sink.count(Ev::filter_names), 0) << "not complete yet";
        slot_first ? names() : slot();
        EXPECT_EQ(sink.count(Ev::filter_names), 1);
        std::vector<std::string> read;
        fw.read_filter_details(read);
        EXPECT_EQ(read, (std::vector<std::string>{"L", "R", "G", "B", "Ha"}));
        EXPECT_EQ(fw.filter_count(), 5);
        EXPECT_EQ(fw.current_filter(), 1);
    }
}

TEST(Indi_FilterWheel, OnlyTheCurrentWheelFillsOrClearsTheCache)
{
    Qz_Event_Sink sink;
    Fed_Wheel fw(&sink);
    fw.on_number(Fed_Wheel::slot("Wheel B", 3, 8), false);
    EXPECT_EQ(sink.count(Ev::filter_slot), 0);
    fw.on_number(Fed_Wheel::slot("Wheel A", 3, 8), true);
    fw.on_number(Fed_Wheel::slot("Wheel A", 4, 8), false);
    ASSERT_EQ(sink.count(Ev::filter_slot), 1);
    EXPECT_EQ(sink.with_id(Ev::filter_slot)[0].number, 3);

    Switch_Vector off;
    off.name = Names::connection;
    off.elements = {{Names::connect, "", false}, {Names::disconnect, "", true}};
    off.device = "Wheel B";
    fw.on_switch(off, false);
    EXPECT_EQ(fw.current_filter(), 3);
    off.device = "Wheel A";
    fw.on_switch(off, false);
    EXPECT_THROW(fw.current_filter(), std::runtime_error);
}

TEST(Indi_FilterWheel, BusyIsAMoveAndOnlyAWholeSlotIsAPosition)
{
    Qz_Event_Sink sink;
    Fed_Wheel fw(&sink);
    fw.on_number(Fed_Wheel::slot("Wheel A", 1, 5), true);
    // Asked for slot 3: the server reports Busy at the slot the wheel leaves, then 3.
    Number_Vector busy = Fed_Wheel::slot("Wheel A", 1, 5);
    busy.state = IPS_BUSY;
    fw.on_number(busy, false);
    ASSERT_EQ(sink.count(Ev::filter_slot), 1);
    EXPECT_TRUE(sink.with_id(Ev::filter_slot)[0].flag) << "moving, not arrived at slot 1";
    Number_Vector arrived = Fed_Wheel::slot("Wheel A", 3, 5);
    arrived.state = IPS_OK;
    fw.on_number(arrived, false);
    ASSERT_EQ(sink.count(Ev::filter_slot), 2);
    EXPECT_FALSE(sink.with_id(Ev::filter_slot)[1].flag);
    EXPECT_EQ(sink.with_id(Ev::filter_slot)[1].number, 2);

    // 2.5 names no slot: neither a report nor the current filter takes it as 2.
    fw.on_number(Fed_Wheel::slot("Wheel A", 2.5, 5), false);
    EXPECT_EQ(sink.count(Ev::filter_slot), 2);
    EXPECT_THROW(fw.current_filter(), std::runtime_error);
}

} // namespace
