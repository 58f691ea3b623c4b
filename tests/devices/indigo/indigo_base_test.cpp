// The INDIGO connection base: its tables and property helpers, and, against our INDIGO test
// server, discovery, device connection, changes, deleted records, the detach paths and a
// lost server.
#include "../indi/log_file.h"
#include "busy_panel.h"
#include "indi_server_peer.h"
#include "indigo_probe_client.h"
#include "indigo_server_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvantel::Testing {
namespace {

using Orvantel_INDIGO::Indigo_Base;
namespace Ev = Orvantel_Device::Event_Ids;

// The text an operation fails with.
template <class Call>
std::string failure(Call&& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// ---- without a server ---------------------------------------------------------------------

TEST(Indigo_Base_Tables, ResultAndKindNames)
{
    const std::pair<int, const char*> results[] = {
        {0, "INDIGO_OK"},          {1, "INDIGO_FAILED"},           {2, "INDIGO_TOO_MANY_ELEMENTS"},
        {3, "INDIGO_LOCK_ERROR"},  {4, "INDIGO_NOT_FOUND"},        {5, "INDIGO_CANT_START_SERVER"},
        {6, "INDIGO_DUPLICATED"},  {7, "INDIGO_BUSY"},             {8, "INDIGO_GUIDE_ERROR"},
        {9, "INDIGO_UNSUPPORTED_ARCH"}, {10, "INDIGO_UNRESOLVED_DEPS"}, {11, "Unknown Error"},
        {-1, "Unknown Error"},     {INT_MAX, "Unknown Error"},
    };
    for (const auto& [code, name] : results)
        EXPECT_EQ(Indigo_Base::result_name(code), name) << code;
    const std::pair<int, const char*> kinds[] = {{0, "Mount"}, {1, "Camera"}, {2, "Filter Wheel"},
                                                 {3, "Focuser"}, {4, "Error"}, {-1, "Error"}};
    for (const auto& [k, name] : kinds)
        EXPECT_EQ(Indigo_Base::kind_name(k), name) << k;
}

TEST(Indigo_Base_Tables, TextAndNumberHelpers)
{
    EXPECT_EQ(Indigo_Base::digits_only("RAW 16 1280x1024"), "161280" "1024");
    EXPECT_EQ(Indigo_Base::digits_only("v.2.0-300b"), "20300");
    EXPECT_EQ(Indigo_Base::digits_only("none"), "");
    EXPECT_FALSE(Indigo_Base::nearly_equal(1.0, 1.00001));
    EXPECT_TRUE(Indigo_Base::nearly_equal(1.0, 1.000009));
    EXPECT_TRUE(Indigo_Base::nearly_equal(2000.0, 2000.0));
}

// A record as the library keeps one, made by hand.
struct Hand_Record {
    indigo_property p{};
    std::vector<indigo_item> items;
    Hand_Record(indigo_property_type type, std::vector<std::pair<std::string, double>> values)
    {
        p.type = type;
        items.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            std::snprintf(items[i].name, sizeof items[i].name, "%s", values[i].first.c_str());
            if (type == INDIGO_SWITCH_VECTOR)
                items[i].sw.value = values[i].second != 0;
            else if (type == INDIGO_TEXT_VECTOR)
                std::snprintf(items[i].text.value, sizeof items[i].text.value, "t%g", values[i].second);
            else {
                items[i].number.value = values[i].second;
                items[i].number.min = -values[i].second;
                items[i].number.max = 2 * values[i].second;
            }
        }
        p.count = int(items.size());
        p.items = items.data();
    }
};

TEST(Indigo_Base_Tables, ItemReadsAndTheirFailures)
{
    Indigo_Event_Sink sink;
    Probe_Wheel probe(&sink);
    Hand_Record numbers(INDIGO_NUMBER_VECTOR, {{"UP", 2.9}, {"DOWN", -2.9}, {"HUGE", 1e12}});
    const std::string prefix = "E1 ( Unable to get filter slot count ) - ";
    EXPECT_EQ(probe.number_item_int(&numbers.p, Indigo_Base::select_value, "UP", prefix), 2);
    EXPECT_EQ(probe.number_item_int(&numbers.p, Indigo_Base::select_value, "DOWN", prefix), -2);
    EXPECT_EQ(probe.number_item_int(&numbers.p, Indigo_Base::select_minimum, "UP", prefix), -2);
    EXPECT_EQ(probe.number_item_int(&numbers.p, Indigo_Base::select_maximum, "DOWN", prefix), -5);
    EXPECT_EQ(probe.number_item_int(&numbers.p, 7, "HUGE", prefix), INT_MAX);
    EXPECT_DOUBLE_EQ(probe.number_item(&numbers.p, Indigo_Base::select_maximum, "UP", prefix), 5.8);

    EXPECT_EQ(failure([&] { probe.number_item_int(&numbers.p, 2, "SLOT", prefix); }), prefix + "SLOT");
    EXPECT_EQ(failure([&] { probe.number_item(&numbers.p, 2, "SLOT", prefix); }), prefix + "SLOT Item is null");
    Hand_Record texts(INDIGO_TEXT_VECTOR, {{"SLOT_NAME_1", 1}, {"SLOT_NAME_2", 2}});
    EXPECT_EQ(probe.text_item(&texts.p, "SLOT_NAME_2", prefix), "t2");
    EXPECT_EQ(failure([&] { probe.text_item(&texts.p, "SLOT_NAME_3", prefix); }), prefix + "Item is null");
    std::vector<std::string> names{"kept"}, values;
    Indigo_Base::item_names(&texts.p, names);
    Indigo_Base::item_texts(&texts.p, values);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "SLOT_NAME_1", "SLOT_NAME_2"}));
    EXPECT_EQ(values, (std::vector<std::string>{"t1", "t2"}));

    Hand_Record off(INDIGO_SWITCH_VECTOR, {{"A", 0}, {"B", 0}});
    Hand_Record second(INDIGO_SWITCH_VECTOR, {{"A", 0}, {"B", 1}, {"C", 1}});
    EXPECT_EQ(Indigo_Base::first_on_index(&off.p), -1);
    EXPECT_EQ(Indigo_Base::first_on_index(&second.p), 1);
    // Out of range, nothing is sent (the probe is not even attached).
    const std::string change = "E3 ( Unable to change the filter ) - ";
    EXPECT_EQ(failure([&] { probe.select_switch(&probe.client, &off.p, "MODE", 2, change); }),
              change + "value out of range");
    EXPECT_EQ(failure([&] { probe.select_switch(&probe.client, &off.p, "MODE", -1, change); }),
              change + "value out of range");
    // In range but refused by the library (the probe is not attached): the result's name.
    EXPECT_EQ(failure([&] { probe.select_switch(&probe.client, &off.p, "MODE", 1, change); }),
              change + "MODE ( INDIGO_FAILED )");
    EXPECT_EQ(sink.count(Ev::device_message), 0);
}

// ---- against the test server ----------------------------------------------------------------

class Indigo_Base_Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error(); }
    void TearDown() override
    {
        probe.reset();
        EXPECT_EQ(indigo_stop(), INDIGO_OK);
    }

    void define_info(const std::string& device, const std::string& interface, bool with_name = true,
                     const std::string& state = "Ok")
    {
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":")" + device + R"(","property":{"name":"INFO","type":"text",
            "perm":"ro","state":")" + state + R"(","items":[)" +
                              (with_name ? R"({"name":"DEVICE_NAME","value":")" + device + R"("},)" : "") +
                              R"({"name":"DEVICE_INTERFACE","value":")" + interface + R"("},
            {"name":"VERSION","value":"2.0-)" + device + R"("}]}})"));
    }
    void define_wheel(const std::string& device, bool connected = false)
    {
        define_info(device, "16");
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":")" + device + R"(","property":{"name":"CONNECTION",
            "type":"switch","state":"Ok","items":[{"name":"CONNECTED","value":)" + (connected ? "true" : "false") +
                              R"(},{"name":"DISCONNECTED","value":)" + (connected ? "false" : "true") + "}]}}"));
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":")" + device + R"(","property":{"name":"WHEEL_SLOT",
            "type":"number","state":"Ok","items":[{"name":"SLOT","value":1,"min":1,"max":5,"step":1}]}})"));
    }
    void connect_probe()
    {
        probe = std::make_unique<Probe_Wheel>(&sink);
        probe->connect_server("127.0.0.1", server.port());
    }
    int server_clients() { return int(server.command(R"({"cmd":"clients"})")["clients"].size()); }

    Indigo_Server_Peer server{{"--bare"}};
    Indigo_Event_Sink sink;
    // For the flood tests' probe: goes only after TearDown has ended the probe and the
    // library's threads, also when an assertion ends a test early.
    Busy_Panel panel;
    std::unique_ptr<Probe_Wheel> probe;
};

TEST_F(Indigo_Base_Test, DiscoveryListsTheDevicesOfItsKindOnce)
{
    define_wheel("Wheel A");
    define_info("Combo", "19");      // mount, camera and wheel in one
    define_info("Camera", "2");
    define_info("Nameless", "16", false);
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 2; }));
    EXPECT_TRUE(probe->is_server_connected());
    const auto connected = sink.with_id(Ev::server_connected);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].text, "127.0.0.1 on " + std::to_string(server.port()));
    EXPECT_EQ(connected[0].kind, Orvantel_Device::device_filter_wheel);
    EXPECT_EQ(probe->discovered_devices(), (std::vector<std::string>{"Wheel A", "Combo"}));
    EXPECT_EQ(probe->discovered_count(), 2);
    EXPECT_EQ(probe->bus_name_of("Wheel A"), "Wheel A @ Orv_Wheel");
    EXPECT_EQ(probe->device_name_of("Combo @ Orv_Wheel"), "Combo");
    EXPECT_EQ(probe->bus_name_of("Camera"), "");
    // The VERSION of the last INFO handed over, whatever its device (the last two INFOs may
    // still be on their way when the second wheel is announced).
    EXPECT_TRUE(sink.wait_for([&] { return probe->last_info_version() == "2.0-Nameless"; }))
        << probe->last_info_version();

    // All defined again (a watch asks for that): nothing is announced twice.
    probe->watch_device("Wheel A");
    ASSERT_TRUE(sink.wait_for([&] { return probe->slot_of("Wheel A @ Orv_Wheel") != nullptr; }));
    ASSERT_TRUE(server.ok(R"({"cmd":"message","text":"sync"})"));
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_message) == 1; }));
    EXPECT_EQ(probe->discovered_count(), 2);
    EXPECT_EQ(sink.count(Ev::device_added), 2);
    EXPECT_EQ(sink.count(Ev::server_connected), 1);
    EXPECT_EQ(probe->device_name(), "Wheel A");

    // Connected now, a further connect only logs.
    probe->connect_server("127.0.0.1", server.port());
    EXPECT_EQ(server_clients(), 1);
}

TEST_F(Indigo_Base_Test, ADeviceConnectsAndTakesTheChanges)
{
    define_wheel("Wheel A");
    define_info("Busy Wheel", "16", true, "Busy");
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 2; }));
    EXPECT_EQ(failure([&] { probe->connect_device("Nope"); }), "Unable to open Nope, property is null");
    EXPECT_EQ(failure([&] { probe->connect_device("Busy Wheel"); }),
              "Unable to connect to device Busy WheelINDIGO state not valid");
    EXPECT_EQ(failure([&] { probe->disconnect_device("Nope"); }), "Unable to disconnect Nope, property is null");
    // Before a device is connected, a change goes to no device, and the library says so.
    EXPECT_EQ(failure([&] { probe->change_numbers(&probe->client, "WHEEL_SLOT", {"SLOT"}, {3}, "E3 ( x ) - "); }),
              "E3 ( x ) - WHEEL_SLOT ( INDIGO_NOT_FOUND )");

    probe->select_device("Wheel A");
    EXPECT_FALSE(probe->is_device_connected("Wheel A"));
    probe->connect_device("Wheel A");
    ASSERT_TRUE(sink.wait_for([&] {
        for (const auto& e : sink.with_id(Ev::device_connection))
            if (e.int_value == 0)
                return true;
        return false;
    }));
    EXPECT_TRUE(probe->is_device_connected("Wheel A"));
    EXPECT_EQ(probe->connected_bus_name(), "Wheel A @ Orv_Wheel");
    EXPECT_EQ(sink.with_id(Ev::device_connection).back().text, "Wheel A");

    probe->change_numbers(&probe->client, "WHEEL_SLOT", {"SLOT"}, {3}, "E3 ( x ) - ");
    probe->change_texts(&probe->client, "WHEEL_NAMES", {"SLOT_NAME_1", "SLOT_NAME_2"}, {"Red", "Green & <Blue>"}, "E5 - ");
    probe->change_switches(&probe->client, "MODE", {"A", "B"}, {0, 7}, "E6 - ");
    probe->select_switch(&probe->client, probe->slot_of("Wheel A @ Orv_Wheel"), "WHEEL_SLOT", 0, "E7 - ");
    Json::Value changes;
    ASSERT_TRUE(sink.wait_for([&] { return (changes = server.changes()).size() == 5; })) << changes.toStyledString();
    EXPECT_EQ(changes[0]["name"].asString(), "CONNECTION");
    EXPECT_EQ(changes[0]["items"]["CONNECTED"].asString(), "On");
    EXPECT_EQ(changes[1]["device"].asString(), "Wheel A");
    EXPECT_EQ(changes[1]["items"]["SLOT"].asString(), "3");
    EXPECT_EQ(changes[2]["items"]["SLOT_NAME_2"].asString(), "Green & <Blue>");
    EXPECT_EQ(changes[3]["items"]["A"].asString(), "Off");
    EXPECT_EQ(changes[3]["items"]["B"].asString(), "On");
    EXPECT_EQ(changes[4]["items"]["SLOT"].asString(), "On");

    probe->disconnect_device("Wheel A");
    ASSERT_TRUE(sink.wait_for([&] { return sink.with_id(Ev::device_connection).back().int_value == 1; }));
    EXPECT_EQ(probe->connected_bus_name(), "");
    EXPECT_EQ(probe->slot_of("Wheel A @ Orv_Wheel"), nullptr);   // forgotten with the device
}

TEST_F(Indigo_Base_Test, AnotherDevicesConnectionOffLeavesTheConnectedDevicesCaches)
{
    define_wheel("Wheel A", true);
    define_wheel("Wheel B", false);
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return probe->slot_of("Wheel B @ Orv_Wheel") != nullptr; }));
    probe->select_device("Wheel A");
    ASSERT_TRUE(probe->is_device_connected("Wheel A"));
    ASSERT_NE(probe->slot_of("Wheel A @ Orv_Wheel"), nullptr);
    // Defined again, B's CONNECTION (off) comes after A's: A stays the connected device and
    // keeps its cached slot.
    sink.clear();
    probe->watch_device("Wheel A");
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_connection) == 2; }));
    EXPECT_EQ(sink.with_id(Ev::device_connection)[1].text, "Wheel B");
    EXPECT_EQ(sink.with_id(Ev::device_connection)[1].int_value, 1);
    EXPECT_EQ(probe->connected_bus_name(), "Wheel A @ Orv_Wheel");
    EXPECT_NE(probe->connected_slot(), nullptr);
}

TEST_F(Indigo_Base_Test, ADeletedRecordLeavesEveryCache)
{
    define_wheel("Wheel A", true);
    define_wheel("Wheel B");
    probe = std::make_unique<Probe_Wheel>(&sink);
    // The library deletes a device record by record, each in a callback of its own: between
    // two of them, a device that has left the list keeps no record in any cache.
    const auto half_gone = std::make_shared<std::atomic<int>>(0);
    probe->after_delete = [half_gone](Probe_Wheel& p, indigo_property* record) {
        if (std::string(record->device) == "Wheel B @ Orv_Wheel" && p.bus_name_of("Wheel B").empty() &&
            p.slot_of("Wheel B @ Orv_Wheel"))
            ++*half_gone;
    };
    probe->connect_server("127.0.0.1", server.port());
    probe->select_device("Wheel A");
    ASSERT_TRUE(sink.wait_for([&] { return probe->slot_of("Wheel B @ Orv_Wheel") != nullptr; }));
    ASSERT_TRUE(probe->is_device_connected("Wheel A"));
    ASSERT_TRUE(server.ok(R"({"cmd":"delete","device":"Wheel A","name":"WHEEL_SLOT"})"));
    ASSERT_TRUE(sink.wait_for([&] { return probe->slot_of("Wheel A @ Orv_Wheel") == nullptr; }));
    // A device that goes from the server leaves the device list and its connection record.
    ASSERT_TRUE(server.ok(R"({"cmd":"delete","device":"Wheel B","message":"unplugged"})"));
    ASSERT_TRUE(sink.wait_for([&] { return probe->discovered_count() == 1; }));
    EXPECT_EQ(probe->discovered_devices(), (std::vector<std::string>{"Wheel A"}));
    EXPECT_EQ(probe->bus_name_of("Wheel B"), "");
    EXPECT_EQ(probe->slot_of("Wheel B @ Orv_Wheel"), nullptr);
    EXPECT_FALSE(probe->is_device_connected("Wheel B"));
    ASSERT_TRUE(sink.wait_for([&] { return probe->slot_of("Wheel B @ Orv_Wheel") == nullptr; }));   // all deleted
    EXPECT_EQ(*half_gone, 0) << "the device list and the record caches disagreed";
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_message) == 1; }));
    EXPECT_EQ(sink.with_id(Ev::device_message)[0].text, "unplugged");
    EXPECT_TRUE(probe->is_device_connected("Wheel A"));
}

TEST_F(Indigo_Base_Test, AClientWhoseServerSentNoInfoIsDetachedWhenItGoes)
{
    ASSERT_TRUE(server.ok(R"({"cmd":"define","device":"Plain","property":{"name":"P","type":"text",
        "items":[{"name":"T","value":"x"}]}})"));
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return server_clients() == 1; }));
    EXPECT_FALSE(probe->is_server_connected());
    probe.reset();   // its disconnect finds no server connected, and detaches it all the same
    ASSERT_TRUE(sink.wait_for([&] { return server_clients() == 0; }));
    // News after the object has gone reaches no freed object (AddressSanitizer would see it).
    Probe_Wheel witness(nullptr);
    witness.connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":"Plain","name":"P","items":{"T":"y"}})"));
    ASSERT_TRUE(sink.wait_for([&] { return server_clients() == 1; }));
    EXPECT_EQ(sink.count(Ev::server_connected), 0);
}

TEST_F(Indigo_Base_Test, DisconnectingRunsTheDetachStepOnceThoughItReentersTheLibrary)
{
    define_wheel("Wheel A");
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 1; }));
    probe->disconnect_server();
    const auto gone = sink.with_id(Ev::server_disconnected);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].text, "127.0.0.1 on " + std::to_string(server.port()));
    EXPECT_FALSE(probe->is_server_connected());
    EXPECT_EQ(probe->discovered_count(), 0);
    EXPECT_TRUE(probe->discovered_devices().empty());
    probe->disconnect_server();   // not connected: only a log line
    ASSERT_TRUE(sink.wait_for([&] { return server_clients() == 0; }));
    probe.reset();
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":"Wheel A","name":"WHEEL_SLOT","items":{"SLOT":2}})"));
    EXPECT_EQ(sink.count(Ev::server_disconnected), 1);

    // A new connect starts from empty and announces every device again.
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 2; }));
    EXPECT_EQ(probe->discovered_count(), 1);
}

TEST_F(Indigo_Base_Test, ALostServerIsReportedOnceAndTheClientCanConnectAgain)
{
    define_wheel("Wheel A", true);
    connect_probe();
    probe->select_device("Wheel A");
    ASSERT_TRUE(sink.wait_for([&] { return probe->slot_of("Wheel A @ Orv_Wheel") != nullptr; }));
    ASSERT_TRUE(server.ok(R"({"cmd":"drop"})"));
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::server_disconnected) == 1; }));
    EXPECT_FALSE(probe->is_server_connected());
    EXPECT_EQ(probe->discovered_count(), 0);
    EXPECT_EQ(probe->slot_of("Wheel A @ Orv_Wheel"), nullptr);
    const auto messages = sink.with_id(Ev::device_message);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().text.find("lost"), std::string::npos) << messages.back().text;

    probe->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 2; }));
    EXPECT_TRUE(probe->is_server_connected());
    EXPECT_EQ(sink.count(Ev::server_disconnected), 1);
    EXPECT_EQ(sink.count(Ev::server_connected), 2);
}

TEST_F(Indigo_Base_Test, AnUnreachableServerFailsAtOnceWithTheLibrarysResult)
{
    probe = std::make_unique<Probe_Wheel>(&sink);
    const int port = server.port();
    server.stop();
    try {
        probe->connect_server("127.0.0.1", port);
        ADD_FAILURE() << "connected to a stopped server";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Orv_Wheel: indigo_connect_server ( INDIGO_FAILED )");
    }
    EXPECT_FALSE(probe->is_server_connected());
}

TEST(Indigo_Base_Indiserver, AnIndiServerIsNoIndigoServerAndTheConnectEndsWithItsReason)
{
    // Debian's indiserver answers in its own protocol, never with INDIGO's handshake or INFO.
    Indi_Server_Peer indi{{"indi_simulator_wheel"}};
    ASSERT_TRUE(indi.start()) << indi.error();
    indigo_set_handshake_limit(1500);
    Indigo_Event_Sink sink;
    auto probe = std::make_unique<Probe_Wheel>(&sink);
    probe->connect_server("127.0.0.1", indi.port());
    // Ended by the limit set here (the text names it), not by the default's 10 s.
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::server_disconnected) == 1; }, 120000));
    const std::string text = sink.with_id(Ev::server_disconnected)[0].text;
    EXPECT_EQ(text.rfind("127.0.0.1 on " + std::to_string(indi.port()) + ": no INDIGO server answered within 1500 ms", 0),
              0u)
        << text;
    EXPECT_NE(text.find("INDI server"), std::string::npos) << text;
    EXPECT_EQ(sink.count(Ev::server_connected), 0);
    EXPECT_FALSE(probe->is_server_connected());
    EXPECT_EQ(probe->discovered_count(), 0);
    // Nothing is left attached: the object goes without waiting, and can connect again.
    probe.reset();
    indigo_set_handshake_limit(10000);
    EXPECT_EQ(indigo_stop(), INDIGO_OK);
}

TEST_F(Indigo_Base_Test, AMessageFloodIsHeldToTheCapDroppedWithACountAndLoggedOnceAsItStartsAndEnds)
{
    define_wheel("Wheel A");
    Log_File log;
    probe = std::make_unique<Probe_Wheel>(&panel);
    probe->connect_server("127.0.0.1", server.port());
    // Everything before the flood handled: the connect's events, then a message behind them.
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return probe->discovered_count() == 1; }));
    ASSERT_TRUE(server.ok(R"({"cmd":"message","text":"ready"})"));
    std::vector<std::string> before;
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] {
        for (const auto& t : panel.handle_all())
            before.push_back(t);
        return !before.empty() && before.back() == "ready";
    }));
    const int flood = 200000;
    ASSERT_TRUE(server.ok(R"({"cmd":"flood","text":"flood","count":)" + std::to_string(flood) + "}"));
    ASSERT_TRUE(Indigo_Event_Sink::wait_for(
        [&] { return probe->events_waiting() + int(probe->events_dropped()) == flood; }, 60000))
        << probe->events_waiting() << " waiting, " << probe->events_dropped() << " dropped";
    EXPECT_EQ(probe->events_waiting(), Indigo_Base::max_waiting_events);
    EXPECT_LE(probe->events_peak(), Indigo_Base::max_waiting_events);
    EXPECT_LE(int(panel.waiting()), Orvantel_INDIGO::Event_Flow::max_in_flight);
    const std::string dropping = "its messages are dropped until the panel has caught up";
    const std::string count = std::to_string(probe->events_dropped()) + " messages from the server were dropped";
    EXPECT_TRUE(log.has(dropping));
    EXPECT_FALSE(log.has("messages from the server were dropped")) << "not over yet";

    // Handled, with nothing after it: the first messages came in order, and the count is
    // logged once the panel has caught up.
    std::vector<std::string> texts;
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] {
        for (const auto& t : panel.handle_all())
            texts.push_back(t);
        return probe->events_waiting() == 0;
    }));
    ASSERT_EQ(int(texts.size()), Indigo_Base::max_waiting_events);
    EXPECT_EQ(texts[0], "flood");
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return log.has(count); })) << count;
    const std::string all = log.text();
    EXPECT_EQ(all.find(dropping), all.rfind(dropping)) << "logged once";
    EXPECT_EQ(all.find("were dropped"), all.rfind("were dropped")) << "logged once";

    // The next message goes through again.
    ASSERT_TRUE(server.ok(R"({"cmd":"message","text":"after"})"));
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return panel.waiting() == 1; }));
    EXPECT_EQ(panel.handle_all(), std::vector<std::string>{"after"});

    // A message longer than a log line is cut.
    ASSERT_TRUE(server.ok(R"({"cmd":"message","text":")" + std::string(100000, 'x') + R"("})"));
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return panel.waiting() == 1; }));
    EXPECT_EQ(panel.handle_all()[0].size(), Indigo_Base::max_message_bytes + 3);
}

TEST_F(Indigo_Base_Test, AFloodThePanelCatchesUpWithMidwayIsOneFloodWithOneNoticeAndOneCount)
{
    define_wheel("Wheel A");
    Log_File log;
    probe = std::make_unique<Probe_Wheel>(&panel);
    probe->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return probe->discovered_count() == 1; }));
    panel.handle_all();
    // Two bursts, the panel handling everything it holds between them: one flood.
    uint64_t sent_over = 0;
    for (int burst = 0; burst < 2; ++burst) {
        const int flood = 5000;
        ASSERT_TRUE(server.ok(R"({"cmd":"flood","text":"flood","count":)" + std::to_string(flood) + "}"));
        ASSERT_TRUE(Indigo_Event_Sink::wait_for(
            [&] { return probe->events_waiting() + int(probe->events_dropped() - sent_over) >= flood; }, 60000));
        ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] {
            panel.handle_all();
            return probe->events_waiting() == 0;
        }));
        sent_over = probe->events_dropped();
    }
    const std::string count = std::to_string(probe->events_dropped()) + " messages from the server were dropped";
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return log.has(count); }, 20000)) << count;
    const std::string all = log.text();
    EXPECT_EQ(all.find("its messages are dropped"), all.rfind("its messages are dropped")) << "one notice";
    EXPECT_EQ(all.find("were dropped"), all.rfind("were dropped")) << "one count, of both bursts";
}

TEST_F(Indigo_Base_Test, AFloodOfIdenticalConnectionReportsIsHeldAsItsLatestStateAlone)
{
    define_wheel("Wheel A", true);
    probe = std::make_unique<Probe_Wheel>(&panel);
    probe->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return probe->discovered_count() == 1; }));
    probe->watch_device("Wheel A");
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return probe->is_device_connected("Wheel A"); }));
    // 200000 copies of "connected" while the panel handles nothing, then the slot moves: once
    // the slot is seen, every copy before it has been through the client.
    const int flood = 200000;
    ASSERT_TRUE(server.ok(R"({"cmd":"flood","device":"Wheel A","name":"CONNECTION","count":)" +
                          std::to_string(flood) + "}"));
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":"Wheel A","name":"WHEEL_SLOT","items":{"SLOT":4}})"));
    const auto slot_is = [&](double v) {
        Indigo_Bus_Lock lock;
        indigo_property* p = probe->slot_of("Wheel A @ Orv_Wheel");
        return p && p->items[0].number.value == v;
    };
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return slot_is(4); }, 60000));
    // The panel holds a few, the client one more at most: no queue of copies.
    EXPECT_LE(probe->events_waiting(), Orvantel_INDIGO::Event_Flow::max_in_flight + 1);
    EXPECT_LE(probe->events_peak(), Orvantel_INDIGO::Event_Flow::max_in_flight + 4);
    EXPECT_EQ(probe->events_dropped(), 0u);

    // Handled: the last report the panel gets says connected.
    int last = -1, reports = 0;
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] {
        panel.handle_all_with([&](wxEvent& e) {
            if (e.GetId() == Ev::device_connection) {
                last = static_cast<wxCommandEvent&>(e).GetInt();
                ++reports;
            }
        });
        return probe->events_waiting() == 0;
    }));
    EXPECT_EQ(last, 0);
    EXPECT_LE(reports, Orvantel_INDIGO::Event_Flow::max_in_flight + 4);
}

// Two devices flood their CONNECTION reports while the panel handles nothing, each ending in a
// change of its own: the panel gets the latest state of each device, never one device's
// report standing in for the other's. (Definitions: a server sends those of every device,
// while updates come from the watched device alone.)
TEST_F(Indigo_Base_Test, ConnectionFloodsFromTwoDevicesKeepTheLatestStateOfEach)
{
    define_wheel("Wheel A", true);
    define_wheel("Wheel B", false);
    const std::unique_ptr<Probe_Wheel>& client = probe = std::make_unique<Probe_Wheel>(&panel);
    client->connect_server("127.0.0.1", server.port());
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return client->discovered_count() == 2; }));

    // A: connected many times over, then off. B: off many times over, then connected.
    const auto flood_then = [&](const std::string& device, bool connected) {
        ASSERT_TRUE(server.ok(R"({"cmd":"flood","define":true,"device":")" + device +
                              R"(","name":"CONNECTION","count":50000})"));
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":")" + device + R"(","property":{"name":"CONNECTION",
            "type":"switch","state":"Ok","items":[{"name":"CONNECTED","value":)" + (connected ? "true" : "false") +
                              R"(},{"name":"DISCONNECTED","value":)" + (connected ? "false" : "true") + "}]}}"));
    };
    flood_then("Wheel A", false);
    flood_then("Wheel B", true);
    // B's last report has been through the client: every report before it has been posted.
    ASSERT_TRUE(Indigo_Event_Sink::wait_for([&] { return client->is_device_connected("Wheel B"); }, 60000));
    EXPECT_EQ(client->events_dropped(), 0u);

    std::map<std::string, int> last;
    int reports = 0;
    ASSERT_TRUE(Indigo_Event_Sink::wait_for(
        [&] {
            panel.handle_all_with([&](wxEvent& e) {
                if (e.GetId() == Ev::device_connection) {
                    const auto& report = static_cast<wxCommandEvent&>(e);
                    last[report.GetString().utf8_string()] = report.GetInt();
                    ++reports;
                }
            });
            return client->events_waiting() == 0 && last.count("Wheel B") && last["Wheel B"] == 0;
        },
        60000));
    EXPECT_EQ(last, (std::map<std::string, int>{{"Wheel A", 1}, {"Wheel B", 0}}));
    // A few reports in all, not a queue of copies.
    EXPECT_LE(reports, Orvantel_INDIGO::Event_Flow::max_in_flight + 8);
}

TEST_F(Indigo_Base_Test, MessagesReachThePanelWhoeverSendsThem)
{
    define_wheel("Wheel A");
    connect_probe();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_added) == 1; }));
    ASSERT_TRUE(server.ok(R"({"cmd":"message","device":"Elsewhere","text":"one"})"));
    ASSERT_TRUE(server.ok(R"({"cmd":"define","device":"Wheel A","property":{"name":"WHEEL_SLOT","type":"number",
        "items":[{"name":"SLOT","value":2}]},"message":"two"})"));
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ev::device_message) == 2; }));
    const auto m = sink.with_id(Ev::device_message);
    EXPECT_EQ(m[0].text, "one");
    EXPECT_EQ(m[1].text, "two");
    EXPECT_EQ(m[1].kind, Orvantel_Device::device_filter_wheel);
}

} // namespace
} // namespace Orvantel::Testing
