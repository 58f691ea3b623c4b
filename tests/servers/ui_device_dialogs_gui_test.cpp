// The filter-slot rename and connection-parameters dialogs on real windows (under Xvfb):
// against a real indiserver with the wheel, focuser and telescope simulators (what they send
// is read back by a second client, indi_getprop), against our INDIGO test server for an
// INDIGO wheel that names more slots than it has, with INDIGO devices that have no
// connection parameters, and with a stand-in wheel that refuses what it is given. Message
// boxes go to a scripted service; the dialogs are driven by the events a user's clicks send.
#include "../app/widgets/gui_test_support.h"

#include "app/message_service.h"
#include "devices/device_events.h"
#include "devices/indi/indi_filterwheel.h"
#include "devices/indi/indi_focuser.h"
#include "devices/indi/indi_mount.h"
#include "devices/indigo/indigo_filterwheel.h"
#include "devices/indigo/indigo_focuser.h"
#include "devices/indigo/indigo_mount.h"
#include "servers/ui_connection_parameters.h"
#include "servers/ui_filter_rename.h"

#include "choose_device.h"
#include "indi_server_peer.h"
#include "indigo_server_peer.h"
#include "peer_process.h"
#include "qz_event_sink.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using Orvantel::Message_Request;
using Orvantel::Scoped_Message_Service;
using Orvantel::Scripted_Message_Service;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel::Testing::Indigo_Server_Peer;
using Orvantel::Testing::Qz_Event_Sink;
using Orvantel::Testing::read_with_getprop;
using Orvantel_Device::Device_Connection_Parameters;
using Orvantel_Device::Device_Filter;
using Orvantel_Device::Device_Focuser;
using Orvantel_Device::Device_Mount;
using Orvantel_Servers::UI__FilterNaming;
using Orvantel_Servers::UI_Connection_Parameters;
using window_test::pump;
using window_test::when_modal;

namespace {

// These names both select a device in a client and start the path of a second client's read, as in
// "Filter Simulator.FILTER_NAME.FILTER_SLOT_NAME_1", so they must match what the simulator drivers
// announce, letter for letter.
constexpr const char* wheel_device = "Filter Simulator";
constexpr const char* focuser_device = "Focuser Simulator";
constexpr const char* mount_device = "Telescope Simulator";

using window_test::choose;
using window_test::pump_until;
using window_test::send_click;

using window_test::items;

// Gives the field's text as UTF-8, so it compares directly with the std::string names that the
// clients return.
std::string text(const wxTextCtrl* field) { return field->GetValue().utf8_string(); }

// The dialog's one refresh request, as a panel sends it once the device has taken its mode.
void send_refresh(wxEvtHandler* dialog, int id = Orvantel_Device::Event_Ids::connection_refresh)
{
    // ProcessEvent runs the handler before it returns, so a test can check the dialog on the next
    // line without pumping events.
    Orv_QZ_Event e(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{id});
    dialog->ProcessEvent(e);
}

// Base of the fixtures here. While a test runs, message boxes are recorded by the scripted service
// instead of opening, which would otherwise block a test on a modal box that nobody closes.
class Device_Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        // Any value of ORV_TEST_LOG turns the console log on, even an empty one, since the test is
        // for presence alone.
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    }
    // Returns the boxes recorded so far in this test, oldest first. The list is never reset within
    // a test, so a second failure is found at index 1. Check the size with ASSERT before indexing.
    std::vector<Message_Request> boxes() const { return messages->requests(); }

    // Must stay declared before `scoped`, which is initialised from it: members are built in
    // declaration order and destroyed in reverse.
    std::shared_ptr<Scripted_Message_Service> messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{messages};
};

// ---- the rename dialog ------------------------------------------------------------------------

class Rename_With_Indi : public Device_Dialogs {
protected:
    // One server serves the whole suite, so names changed by one test are still there in the next.
    // The tests therefore compare with the names they read at their own start, not with the
    // driver's defaults.
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        server = new Indi_Server_Peer({"indi_simulator_wheel"});
        // A failed start is recorded as a failure but leaves the pointer set, so later calls such
        // as port() and output() still have an object to work on.
        if (!server->start(wheel_device))
            ADD_FAILURE() << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Leaves the wheel connected to the server, chosen, and with its names read, so the test
    // bodies can start from there.
    void SetUp() override
    {
        Device_Dialogs::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the code
        // below would go on to build a client for a test that is already skipped.
        if (IsSkipped())
            return;
        wheel = std::make_unique<Orvantel_INDI::Indi_FilterWheel>(&sink);
        wheel->connect_server("127.0.0.1", server->port());
        ASSERT_TRUE(Orvantel::Testing::choose_device(*wheel, sink, wheel_device));
        // Reading the names may throw while the property has not arrived yet, which counts as "not
        // yet" rather than as a failure. Waiting for all eight lets the tests index `before` from
        // 0 to 7.
        ASSERT_TRUE(pump_until([&] {
            try {
                std::vector<std::string> n;
                wheel->read_filter_details(n);
                return n.size() == 8;
            } catch (const std::exception&) {
                return false;
            }
        })) << server->output();
    }
    // `slot` counts from 1, unlike the vectors and the dialog's selection, which count from 0:
    // slot_name(3) belongs with before[2]. The value comes through a separate client, so it shows
    // what the server holds and not what `wheel` remembers.
    std::string slot_name(int slot)
    {
        return read_with_getprop(server->port(),
                                 std::string(wheel_device) + ".FILTER_NAME.FILTER_SLOT_NAME_" + std::to_string(slot));
    }

    // Declared before `wheel`, which was given its address: the wheel is then destroyed first and
    // its sink outlives it.
    Qz_Event_Sink sink;
    std::unique_ptr<Orvantel_INDI::Indi_FilterWheel> wheel;
};
Indi_Server_Peer* Rename_With_Indi::server = nullptr;

TEST_F(Rename_With_Indi, RenamedSlotsReachTheWheelInOneCallAndASecondClientSeesThem)
{
    // Drops the events of the set-up, so that an earlier slot report cannot end the wait below too
    // soon.
    sink.clear();
    // The position counts from 0, so 2 is the third slot. It appears in the dialog as selection 2
    // with the label "3" and the name before[2].
    wheel->change_filter(2);
    // Arrived: the wheel reports the slot once it has stopped there.
    ASSERT_TRUE(pump_until([&] {
        // An event with the flag set does not count as arrival. The client's own current_filter()
        // must agree as well, because the dialog is opened on that slot next.
        for (const auto& e : sink.with_id(Orvantel_Device::Event_Ids::filter_slot))
            if (e.number == 2 && !e.flag)
                return wheel->current_filter() == 2;
        return false;
    }));
    std::vector<std::string> before;
    wheel->read_filter_details(before);
    ASSERT_EQ(before.size(), 8u);

    auto* dialog = new UI__FilterNaming(wheel.get());
    // The steps are registered before ShowModal, which does not return until the dialog ends; they
    // run inside its modal loop. Registered afterwards, they would never get their turn.
    when_modal<UI__FilterNaming>([&](UI__FilterNaming* d) {
        EXPECT_EQ(items(d->slot_field()), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
        EXPECT_EQ(d->slot_field()->GetSelection(), 2);
        EXPECT_EQ(text(d->slot_name_field()), before[2]);
        EXPECT_EQ(text(d->slot_count_field()), "8");
        EXPECT_EQ(text(d->wheel_name_field()), wheel_device);

        // An empty new name is refused with a box and the dialog stays open. The count is still 1
        // at the end of the test, which shows that the valid saves below raise no box.
        send_click(d, UI__FilterNaming::id_save_name);   // nothing typed
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].title, "Data Input Error");
        EXPECT_EQ(boxes()[0].text, "You must specify a name for the filter.");

        choose(d->slot_field(), 1);
        EXPECT_EQ(text(d->slot_name_field()), before[1]);
        // Saving a name keeps it in the dialog; the wheel gets nothing until id_save_all. Two
        // saves for slot 2 thus leave one name to send, "Deep Green".
        d->new_name_field()->SetValue("Green");
        send_click(d, UI__FilterNaming::id_save_name);
        d->new_name_field()->SetValue("Deep Green");   // the last name saved for a slot wins
        send_click(d, UI__FilterNaming::id_save_name);
        EXPECT_EQ(text(d->slot_name_field()), "Deep Green");
        EXPECT_EQ(text(d->new_name_field()), "Deep Green");
        // Going to another slot empties the new-name field, so a name typed for slot 2 cannot be
        // saved for slot 8 by accident.
        choose(d->slot_field(), 7);
        EXPECT_EQ(text(d->new_name_field()), "");
        d->new_name_field()->SetValue("H-alpha 7nm");
        send_click(d, UI__FilterNaming::id_save_name);
        send_click(d, UI__FilterNaming::id_save_all);
    });
    // The dialog ends with 0 after saving all, and with 1 after Cancel or the close box, as the
    // next test checks.
    EXPECT_EQ(dialog->ShowModal(), 0);
    // The names travel together, so once slot 8 shows its new name the others can be read without
    // waiting. Slots 1 and 3, the neighbours of the renamed slot 2, must be unchanged, which would
    // reveal an index that is off by one.
    ASSERT_TRUE(pump_until([&] { return slot_name(8) == "H-alpha 7nm"; })) << slot_name(8);
    EXPECT_EQ(slot_name(2), "Deep Green");
    EXPECT_EQ(slot_name(1), before[0]);
    EXPECT_EQ(slot_name(3), before[2]);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(Rename_With_Indi, CancelAndTheCloseBoxSendNothing)
{
    std::vector<std::string> before;
    wheel->read_filter_details(before);
    // Both ways out are tried with a name already saved in the dialog, so there is something that
    // could be sent wrongly.
    for (const bool close_box : {false, true}) {
        auto* dialog = new UI__FilterNaming(wheel.get());
        when_modal<UI__FilterNaming>([&](UI__FilterNaming* d) {
            choose(d->slot_field(), 0);
            d->new_name_field()->SetValue("Never Sent");
            send_click(d, UI__FilterNaming::id_save_name);
            if (close_box)
                d->Close();
            else
                send_click(d, UI__FilterNaming::id_cancel);
        });
        EXPECT_EQ(dialog->ShowModal(), 1);
    }
    // There is no event to wait for when nothing should happen. Pumping and then pausing gives a
    // name sent by mistake time to reach the server before the check.
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(slot_name(1), before[0]);
}

TEST_F(Device_Dialogs, RenameRefusesAMissingWheel)
{
    try {
        // The constructor itself must throw; the next line is reached only when it did not. The
        // message is compared whole, so a change of its wording has to be made here too.
        new UI__FilterNaming(nullptr);
        ADD_FAILURE() << "a dialog without a wheel";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "INDI Filter wheel device is null. Make sure that the INDI server and device are connected.");
    }
}

// The wheel has three slots but five names. The dialog must offer three, yet the request it sends
// must carry the names of slots 4 and 5 unchanged, or renaming one filter would lose them.
TEST_F(Device_Dialogs, AnIndigoWheelOffersOnlyTheSlotsItHasAndKeepsItsOtherNames)
{
    Indigo_Server_Peer server({"--bare"});
    ASSERT_TRUE(server.start()) << server.error();
    // Wraps a property in the server's define command for "Wheel B". The argument must be a
    // complete JSON object, because it is pasted in as it stands before the closing brace.
    const auto define = [&](const std::string& property) {
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":"Wheel B","property":)" + property + "}"));
    };
    define(R"({"name":"INFO","type":"text","state":"Ok","items":[{"name":"DEVICE_NAME","value":"Wheel B"},
              {"name":"DEVICE_INTERFACE","value":"16"}]})");
    // The device is defined as already connected, so the test needs no connect step and just waits
    // for the client to notice.
    define(R"({"name":"CONNECTION","type":"switch","state":"Ok","items":[{"name":"CONNECTED","value":true},
              {"name":"DISCONNECTED","value":false}]})");
    // The current slot is 3 in a range of 1 to 3. That is why the dialog opens on the third name,
    // "G", while the list below goes on to a fifth.
    define(R"({"name":"WHEEL_SLOT","type":"number","state":"Ok","items":[{"name":"SLOT","value":3,"min":1,"max":3}]})");
    define(R"({"name":"WHEEL_SLOT_NAME","type":"text","state":"Ok","items":[{"name":"SLOT_NAME_1","value":"L"},
              {"name":"SLOT_NAME_2","value":"R"},{"name":"SLOT_NAME_3","value":"G"},{"name":"SLOT_NAME_4","value":"B"},
              {"name":"SLOT_NAME_5","value":"Dark"}]})");
    Qz_Event_Sink sink;
    {
        // The inner block ends the client's life before indigo_stop() is called at the end of the
        // test.
        Orvantel_INDIGO::Indigo_FilterWheel wheel(&sink);
        wheel.connect_server("127.0.0.1", server.port());
        // The bus name stays empty until the client has heard of the device, so selecting it has
        // to wait for this.
        ASSERT_TRUE(pump_until([&] { return !wheel.bus_name_of("Wheel B").empty(); }));
        wheel.select_device("Wheel B");
        ASSERT_TRUE(pump_until([&] {
            try {
                return wheel.is_device_connected("Wheel B") && wheel.filter_count() == 3;
            } catch (const std::exception&) {
                return false;
            }
        }));
        // The vector is new in each round, so names from an earlier attempt cannot add up to five.
        // A read that throws is simply tried again.
        ASSERT_TRUE(pump_until([&] {
            std::vector<std::string> n;
            try {
                wheel.read_filter_details(n);
            } catch (const std::exception&) {
            }
            return n.size() == 5;
        }));
        auto* dialog = new UI__FilterNaming(&wheel);
        when_modal<UI__FilterNaming>([&](UI__FilterNaming* d) {
            EXPECT_EQ(items(d->slot_field()), (std::vector<std::string>{"1", "2", "3"}));
            EXPECT_EQ(text(d->slot_count_field()), "3");
            EXPECT_EQ(text(d->slot_name_field()), "G");
            d->new_name_field()->SetValue("Green");
            send_click(d, UI__FilterNaming::id_save_name);
            send_click(d, UI__FilterNaming::id_save_all);
        });
        EXPECT_EQ(dialog->ShowModal(), 0);
        Json::Value changes;
        // The reply is kept in `changes`, so the checks below look at the very answer that ended
        // the wait. A size of 1 means that the rename went out as a single request.
        ASSERT_TRUE(pump_until([&] { return (changes = server.changes()).size() == 1; }));
        EXPECT_EQ(changes[0]["name"].asString(), "WHEEL_SLOT_NAME");
        EXPECT_EQ(changes[0]["items"]["SLOT_NAME_3"].asString(), "Green");
        EXPECT_EQ(changes[0]["items"]["SLOT_NAME_4"].asString(), "B");
        EXPECT_EQ(changes[0]["items"]["SLOT_NAME_5"].asString(), "Dark");
        EXPECT_TRUE(boxes().empty());
    }
    // Stops the INDIGO bus of this process, which must succeed now that the wheel using it has
    // been destroyed.
    EXPECT_EQ(indigo_stop(), INDIGO_OK);
}

// ---- the connection-parameters dialog ---------------------------------------------------------

class Parameters_With_Indi : public Device_Dialogs {
protected:
    // Shared by the suite's tests, so a setting written to a driver stays until a test sets it
    // back.
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        server = new Indi_Server_Peer({"indi_simulator_focus", "indi_simulator_telescope", "indi_simulator_wheel"});
        if (!server->start(focuser_device))
            ADD_FAILURE() << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // `what` is the full path "device.property.element", for example "Focuser
    // Simulator.DEVICE_PORT.PORT".
    std::string read(const std::string& what) { return read_with_getprop(server->port(), what); }

    // A client that knows the device (announced, its connection properties read), which the
    // panel's device choice has selected and which is not connected.
    template <class Client>
    void select(Client& client, const std::string& device, const std::string& property)
    {
        client.connect_server("127.0.0.1", server->port());
        // Searches all events since the test began, so an announcement that came before this wait
        // is found as well.
        ASSERT_TRUE(pump_until([&] {
            for (const auto& e : sink.with_id(Orvantel_Device::Event_Ids::device_added))
                if (e.text == device)
                    return true;
            return false;
        }));
        // A second client must be able to read the property first: this shows that the driver has
        // defined it at the server, apart from what this client has received.
        ASSERT_FALSE(read(device + "." + property).empty());
        client.set_device_name(device);
        ASSERT_TRUE(pump_until([&] {
            Device_Connection_Parameters p;
            try {
                client.get_connection_parameters(p);
            } catch (const std::exception&) {
                return false;
            }
            // `mode` and `mode_index` are different things: `mode` is 1 for serial and 0 for
            // network, while `mode_index` is the place in the list, 0 for SERIAL and 1 for
            // NETWORK. The wait therefore ends on a serial device whose baud rates have arrived.
            return p.mode == 1 && !p.baud_rates.empty();
        }));
    }

    Qz_Event_Sink sink;
};
Indi_Server_Peer* Parameters_With_Indi::server = nullptr;

TEST_F(Parameters_With_Indi, ASerialFocusersPortAndBaudRateAreWrittenToTheDevice)
{
    Orvantel_INDI::Indi_Focuser focuser(&sink);
    select(focuser, focuser_device, "DEVICE_PORT.PORT");
    // The number goes with the kind of device: these tests pass 0 for a mount, 2 for a filter
    // wheel and 3 for a focuser.
    auto* dialog = new UI_Connection_Parameters<Device_Focuser*>(3, &focuser);
    when_modal<UI_Connection_Parameters<Device_Focuser*>>([&](UI_Connection_Parameters<Device_Focuser*>* d) {
        EXPECT_EQ(text(d->driver_field()), focuser_device);
        EXPECT_EQ(text(d->exec_field()), "indi_simulator_focus");
        EXPECT_EQ(text(d->version_field()), "1.0");
        EXPECT_EQ(text(d->interface_field()), "Focuser Device");
        EXPECT_TRUE(d->mode_row()->IsShown());
        EXPECT_EQ(items(d->mode_field()), (std::vector<std::string>{"SERIAL", "NETWORK"}));
        EXPECT_EQ(d->mode_field()->GetSelection(), 0);
        EXPECT_TRUE(d->serial_section()->IsShown());
        EXPECT_FALSE(d->network_section()->IsShown());
        EXPECT_FALSE(d->notice_section()->IsShown());
        EXPECT_EQ(text(d->serial_port_field()), "/dev/ttyUSB0");
        EXPECT_EQ(items(d->baud_field()),
                  (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200", "230400"}));
        EXPECT_EQ(d->baud_field()->GetSelection(), 0);
        d->serial_port_field()->SetValue("/dev/ttyACM7");
        // Index 3 in the list above is 57600. The driver's switch for it must end up On and the
        // former choice, 9600, Off.
        choose(d->baud_field(), 3);
        send_click(d, UI_Connection_Parameters<Device_Focuser*>::id_apply);
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    ASSERT_TRUE(pump_until([&] { return read(std::string(focuser_device) + ".DEVICE_PORT.PORT") == "/dev/ttyACM7"; }));
    EXPECT_EQ(read(std::string(focuser_device) + ".DEVICE_BAUD_RATE.57600"), "On");
    EXPECT_EQ(read(std::string(focuser_device) + ".DEVICE_BAUD_RATE.9600"), "Off");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Parameters_With_Indi, AMountsNewModeShowsItsNetworkFieldsOnceRefreshedAndTheyAreWritten)
{
    Orvantel_INDI::Indi_Mount mount(&sink, nullptr, nullptr);
    select(mount, mount_device, "CONNECTION_MODE.CONNECTION_SERIAL");
    using Dialog = UI_Connection_Parameters<Device_Mount*>;
    auto* dialog = new Dialog(0, &mount);
    when_modal<Dialog>([&](Dialog* d) {
        EXPECT_EQ(text(d->interface_field()), "Mount Device");
        ASSERT_EQ(d->mode_field()->GetCount(), 2u);
        // Choosing a mode writes it to the device at once, without Apply. The record is marked
        // change_mode_only meanwhile, so that the device is asked for the mode and nothing else.
        choose(d->mode_field(), 1);   // NETWORK
        EXPECT_TRUE(d->parameters().change_mode_only);
        // Until the refresh the dialog shows the mode it read.
        EXPECT_TRUE(d->serial_section()->IsShown());
        ASSERT_TRUE(pump_until([&] { return read(std::string(mount_device) + ".CONNECTION_MODE.CONNECTION_TCP") == "On"; }));
        // The driver defines the network properties before it reports the mode switch: the
        // client has taken the new mode once both have reached it.
        ASSERT_TRUE(pump_until([&] {
            Device_Connection_Parameters p;
            try {
                mount.get_connection_parameters(p);
            } catch (const std::exception&) {
                return false;
            }
            return p.mode == 0 && p.mode_index == 1;
        }));
        send_refresh(d, Orvantel_Device::Event_Ids::mount_position);   // another event changes nothing
        EXPECT_TRUE(d->serial_section()->IsShown());
        // The refresh makes the dialog read the parameters again: the mark is cleared and the
        // network section takes the place of the serial one. Sent before the wait above had ended,
        // it could still read the old mode.
        send_refresh(d);
        EXPECT_FALSE(d->parameters().change_mode_only);
        EXPECT_TRUE(d->network_section()->IsShown());
        EXPECT_FALSE(d->serial_section()->IsShown());
        EXPECT_EQ(d->mode_field()->GetSelection(), 1);
        EXPECT_EQ(items(d->protocol_field()), (std::vector<std::string>{"TCP", "UDP"}));
        EXPECT_EQ(d->protocol_field()->GetSelection(), 0);
        d->address_field()->SetValue("192.168.1.40");
        d->network_port_field()->SetValue("9999");
        send_click(d, Dialog::id_apply);
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    ASSERT_TRUE(
        pump_until([&] { return read(std::string(mount_device) + ".DEVICE_ADDRESS.ADDRESS") == "192.168.1.40"; }));
    EXPECT_EQ(read(std::string(mount_device) + ".DEVICE_ADDRESS.PORT"), "9999");
    EXPECT_EQ(read(std::string(mount_device) + ".CONNECTION_TYPE.TCP"), "On");
    EXPECT_TRUE(boxes().empty());

    // Back to serial for the next test.
    ASSERT_EQ(server->set_property(std::string(mount_device) + ".CONNECTION_MODE.CONNECTION_SERIAL=On"), 0);
}

TEST_F(Parameters_With_Indi, AWheelWithoutConnectionParametersShowsTheNotice)
{
    Orvantel_INDI::Indi_FilterWheel wheel(&sink);
    wheel.connect_server("127.0.0.1", server->port());
    ASSERT_TRUE(Orvantel::Testing::choose_device(wheel, sink, wheel_device));
    // The parameters are read for the device named here, as select() does for the other clients.
    wheel.set_device_name(wheel_device);
    using Dialog = UI_Connection_Parameters<Device_Filter*>;
    auto* dialog = new Dialog(2, &wheel);
    when_modal<Dialog>([&](Dialog* d) {
        EXPECT_EQ(text(d->interface_field()), "Filter Wheel Device");
        EXPECT_FALSE(d->mode_row()->IsShown());
        EXPECT_TRUE(d->notice_section()->IsShown());
        EXPECT_FALSE(d->serial_section()->IsShown());
        EXPECT_FALSE(d->network_section()->IsShown());
        d->Close();   // the close box
    });
    // The close box gives 1, whereas Apply and the Close button both give 0.
    EXPECT_EQ(dialog->ShowModal(), 1);
}

// Neither device is connected to a server. Their parameter record keeps its initial "Error" texts,
// which the dialog shows without a message box, and applying it must not raise one either.
TEST_F(Device_Dialogs, IndigoDevicesShowTheUnfilledRecordAndApplyOnlyCloses)
{
    Qz_Event_Sink sink;
    Orvantel_INDIGO::Indigo_Focuser focuser(&sink);
    Orvantel_INDIGO::Indigo_Mount mount(&sink, nullptr, nullptr);
    {
        using Dialog = UI_Connection_Parameters<Device_Focuser*>;
        auto* dialog = new Dialog(3, &focuser);
        when_modal<Dialog>([&](Dialog* d) {
            for (wxTextCtrl* field : {d->driver_field(), d->exec_field(), d->version_field(), d->interface_field()})
                EXPECT_EQ(text(field), "Error");
            EXPECT_FALSE(d->mode_row()->IsShown());
            EXPECT_TRUE(d->notice_section()->IsShown());
            send_click(d, Dialog::id_apply);
        });
        EXPECT_EQ(dialog->ShowModal(), 0);
    }
    {
        using Dialog = UI_Connection_Parameters<Device_Mount*>;
        auto* dialog = new Dialog(0, &mount);
        when_modal<Dialog>([&](Dialog* d) { send_click(d, Dialog::id_close); });
        EXPECT_EQ(dialog->ShowModal(), 0);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Device_Dialogs, ReadFailuresAreShownAndTheDialogsStillOpen)
{
    Qz_Event_Sink sink;
    // This client was never connected, so it has no names to give. The failure is shown in a box
    // and the dialog still opens, with an empty slot list, and can be cancelled.
    Orvantel_INDIGO::Indigo_FilterWheel unconnected_wheel(&sink);
    auto* rename = new UI__FilterNaming(&unconnected_wheel);
    when_modal<UI__FilterNaming>([&](UI__FilterNaming* d) {
        EXPECT_EQ(d->slot_field()->GetCount(), 0u);
        send_click(d, UI__FilterNaming::id_cancel);
    });
    EXPECT_EQ(rename->ShowModal(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Filter Wheel Error");
    EXPECT_EQ(boxes()[0].text,
              "An error occurred while discovering the filters.\n\nE4 ( Unable to get filter details ) - Property is null");

    Orvantel_INDI::Indi_Focuser unknown_focuser(&sink);
    // No server knows this device. Unlike the INDIGO clients above, the INDI one throws for it, so
    // the fields stay empty instead of showing "Error".
    unknown_focuser.set_device_name("Nowhere");
    using Dialog = UI_Connection_Parameters<Device_Focuser*>;
    auto* parameters = new Dialog(3, &unknown_focuser);
    when_modal<Dialog>([&](Dialog* d) {
        EXPECT_EQ(text(d->driver_field()), "");   // nothing was shown
        send_click(d, Dialog::id_close);
    });
    EXPECT_EQ(parameters->ShowModal(), 0);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].title, "Connection Error");
    EXPECT_EQ(boxes()[1].text, "Unable to parse the connection parameters. The exact error is detailed below:\n\n"
                               "ER-01: ( Unable to get connection parameters ) BaseDevice is null");
}

// A wheel on a serial line with two connection modes that refuses every change of mode and
// records what it was asked to apply.
class Refusing_Wheel : public Device_Filter {
public:
    // Describes a serial line at 19200, index 1 of the two rates. The protocol and address are
    // left at their initial values, which the test later expects to find again in what Apply
    // sends.
    void get_connection_parameters(Device_Connection_Parameters& p) override
    {
        p.connection_modes = {"Serial", "Network"};
        p.mode_index = 0;
        p.mode = 1;
        p.baud_rates = {"9600", "19200"};
        p.baud_index = 1;
        p.serial_port = "/dev/ttyS0";
        p.driver_name = "Stand-in";
        p.device_type = "Filter Wheel Device";
    }
    void set_connection_parameters(const Device_Connection_Parameters& p) override
    {
        // Recorded before the throw, so a refused request is in the list too.
        applied.push_back(p);
        if (p.change_mode_only)
            throw std::runtime_error("ENS-05: ( Network protocol out of range )");
    }
    std::string device_name() override { return "Stand-in"; }
    void read_filter_details(std::vector<std::string>&) override {}
    void set_filter_names(const std::vector<std::string>&) override {}
    void rename_filter(const std::string&, int) override {}
    void change_filter(int) override {}
    int current_filter() override { return 0; }
    int filter_count() override { return 0; }

    std::vector<Device_Connection_Parameters> applied;
};

TEST_F(Device_Dialogs, ARefusedModeSelectsNothingAndApplySendsTheFieldsNotTheRefusedMode)
{
    Refusing_Wheel wheel;
    using Dialog = UI_Connection_Parameters<Device_Filter*>;
    auto* dialog = new Dialog(2, &wheel);
    when_modal<Dialog>([&](Dialog* d) {
        // The dialog tries the new mode at once, and the wheel throws. The box must carry the
        // exception's own text after the fixed introduction.
        choose(d->mode_field(), 1);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].title, "Device Error");
        EXPECT_EQ(boxes()[0].text, "It was not possible to change the connection mode for this device. The exact "
                                   "error is detailed below:\n\nENS-05: ( Network protocol out of range )");
        // Nothing is selected after the refusal, but the record goes back to mode index 0, the
        // mode the device still has. Apply then sends that index and not the refused 1.
        EXPECT_EQ(d->mode_field()->GetSelection(), wxNOT_FOUND);
        EXPECT_FALSE(d->parameters().change_mode_only);
        EXPECT_EQ(d->parameters().mode_index, 0);
        d->serial_port_field()->SetValue("/dev/ttyS3");
        send_click(d, Dialog::id_apply);
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    // Two calls are expected: the refused change of mode, with index 1 and the mark set, and then
    // Apply, with the mark cleared and the port typed by hand. The baud index stays 1 because
    // nobody touched it.
    ASSERT_EQ(wheel.applied.size(), 2u);
    EXPECT_TRUE(wheel.applied[0].change_mode_only);
    EXPECT_EQ(wheel.applied[0].mode_index, 1);
    const Device_Connection_Parameters& sent = wheel.applied[1];
    EXPECT_FALSE(sent.change_mode_only);
    EXPECT_EQ(sent.serial_port, "/dev/ttyS3");
    EXPECT_EQ(sent.baud_index, 1);
    EXPECT_EQ(sent.protocol, -1);   // no protocol offered on a serial line
    EXPECT_EQ(sent.address, "");   // the hidden network field, never filled on a serial line
}

} // namespace

ORV_GUI_TEST_MAIN()
