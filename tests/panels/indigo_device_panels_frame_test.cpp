// The filter-wheel and focuser panels in the real main window (under Xvfb), each with its own
// INDIGO client connected to our INDIGO test server, while the server floods it for 30 s with
// one repeated report (the wheel's CONNECTION, the focuser's moving position): a click on the
// panel (a real button press through the X server) is answered while the flood still runs, the
// report that changes nothing shows nothing, and a close signal in the middle of the flood
// ends the program while the flood still runs, with its settings saved. Besides: the driver
// of a connected device stopped on the server leaves the panel disconnected from it, and a
// focuser position the server sends as no usable number is shown as unknown; a filter change
// or a focuser move over a link gone silent ends at the options' move time-out, and one over a
// cut link with the lost connection, in the words of the INDI panels.
//
// Nothing here times the window: each check waits for what the user would see with a generous
// limit and only asks whether it came before the flood's end, 30 s after it began.
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/main_frame.h"

#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/qz_controls.h"
#include "entry/startup.h"
#include "indigo_server_peer.h"
#include "panels/controls_filterwheel.h"
#include "panels/controls_focuser.h"
#include "panels/server_panel_base.h"
#include "panels/submenu_panel_base.h"
#include "sdk/indigo/indigo_client.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;
using Orvantel::Testing::Indigo_Server_Peer;
using namespace Orvantel_Panels;
namespace fs = std::filesystem;

constexpr const char* wheel_name = "Filter Wheel Simulator";
constexpr const char* focuser_name = "Focuser Simulator";

class Indigo_Device_Panels : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        fs::remove_all(home() + "/Desktop/Orvantel DATA");
        log_path = home() + "/indigo-flood-wheel.log";
        capture.start(log_path);
        ASSERT_TRUE(x.ready()) << "XTest";
        ASSERT_TRUE(server.start()) << server.error();
    }
    void TearDown() override
    {
        remove_close_signals();
        set_close_signal_limits(std::chrono::milliseconds(10000), std::chrono::milliseconds(60000));
        if (main_frame) {
            frame->shutdown_main_frame(false);
            closes(60);
        }
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", frame_test::read_file(log_path).c_str());
        indigo_stop();
    }
    static bool closes(int seconds)
    {
        return frame_test::main_frame_closes(seconds);
    }
    bool flood_running() { return server.command(R"({"cmd":"flood_status"})")["running"].asBool(); }

    wxWindow* control(int id) const { return panel->FindWindow(id); }
    void click(int id) { window_test::click(panel, id); }
    void choose(int id, const wxString& item) { window_test::choose(panel, id, item); }
    size_t count(const std::string& line) const { return size_t(std::count(lines.begin(), lines.end(), line)); }

    // The main window, and its panel of type P connected to `device` as a user connects it.
    template <class P>
    void start_and_connect(const std::string& device)
    {
        start_frame();
        if (HasFatalFailure())
            return;
        connect_panel<P>(device);
    }
    void start_frame()
    {
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv INDIGO flood test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) {
            lines.push_back(e.GetString().utf8_string());
            e.Skip();
        }, 55000020);
        pump(std::chrono::milliseconds(150));
        boxes->clear();
        install_close_signals();
    }
    template <class P>
    void connect_panel(const std::string& device)
    {
        panel = window_test::find_child<P>(frame);
        ASSERT_NE(panel, nullptr);
        click(id_minimise);
        choose(id_framework, "INDIGO");
        static_cast<wxTextCtrl*>(control(id_host))->SetValue("127.0.0.1");
        static_cast<wxTextCtrl*>(control(id_port))->SetValue(std::to_string(server.port()));
        click(id_server_connect);
        auto* devices = dynamic_cast<wxChoice*>(control(id_device_choice));
        ASSERT_TRUE(pump_until([&] { return devices->FindString(device) != wxNOT_FOUND; }, 30)) << "no " << device;
        choose(id_device_choice, device);
        ASSERT_TRUE(pump_until([&] { return control(id_device_connect) && control(id_device_connect)->IsEnabled(); }));
        click(id_device_connect);
        ASSERT_TRUE(pump_until([&] { return count("Connected to " + device + " and is being watched") >= 1; }, 30))
            << "connected";
    }
    void start_and_connect_wheel()
    {
        start_and_connect<Controls_FilterWheel>(wheel_name);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pump_until([&] { return count("Added filters to list, current filter is: Filter #1") >= 1; }, 30));
        pump(std::chrono::milliseconds(300));
    }
    // A 30 s flood of one report, once the window has had it for a moment.
    void start_flood(const std::string& device, const std::string& property, const std::string& state = "")
    {
        ASSERT_TRUE(server.ok(R"({"cmd":"flood","device":")" + device + R"(","name":")" + property + "\"" +
                              (state.empty() ? std::string() : R"(,"state":")" + state + "\"") + R"(,"seconds":30})"));
        pump(std::chrono::milliseconds(2000));
        ASSERT_TRUE(flood_running()) << "the window was held up until the flood was over";
    }
    // The panel's header button, pressed twice as a hand presses it: the panel folds up and
    // unfolds, each time while the flood still runs.
    void fold_and_unfold_during_the_flood()
    {
        auto* minimise = dynamic_cast<wxButton*>(control(id_minimise));
        ASSERT_NE(minimise, nullptr);
        const wxString before = minimise->GetLabel();
        x.click(minimise);
        ASSERT_TRUE(pump_until([&] { return minimise->GetLabel() != before; }, 25)) << "the click was never answered";
        EXPECT_TRUE(flood_running()) << "answered only once the flood was over";
        x.click(minimise);
        ASSERT_TRUE(pump_until([&] { return minimise->GetLabel() == before; }, 25)) << "the second click";
        EXPECT_TRUE(flood_running()) << "answered only once the flood was over";
    }

    window_test::X_Input x;
    Indigo_Server_Peer server{{"--load", "indigo_wheel_simulator,indigo_focuser_simulator"}};
    frame_test::Log_Capture capture;
    std::string log_path;
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes =
        std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
    UI__Orvantel_Capture* frame = nullptr;
    wxWindow* panel = nullptr;
    std::vector<std::string> lines;
    const std::string watched = std::string("Connected to ") + wheel_name + " and is being watched";
    const std::string focuser_watched = std::string("Connected to ") + focuser_name + " and is being watched";
};

TEST_F(Indigo_Device_Panels, AClickDuringAFloodIsAnsweredWhileItRunsAndTheRepeatedReportShowsNothing)
{
    start_and_connect_wheel();
    if (HasFatalFailure())
        return;
    const size_t announced = count(watched);
    const size_t filters = count("Added filter: Filter #1 to list");
    start_flood(wheel_name, "CONNECTION");
    if (HasFatalFailure())
        return;
    fold_and_unfold_during_the_flood();
    ASSERT_TRUE(pump_until([&] { return !flood_running(); }, 90));
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(count(watched), announced) << "the same state reported again is not announced again";
    EXPECT_EQ(count("Added filter: Filter #1 to list"), filters);
}

TEST_F(Indigo_Device_Panels, AFloodOfReportsThePanelMustShowStillLeavesTheWindowItsTurn)
{
    // A focuser that reports itself moving, over and over: each report goes to the screen.
    start_and_connect<Controls_Focuser>(focuser_name);
    if (HasFatalFailure())
        return;
    start_flood(focuser_name, "FOCUSER_POSITION", "Busy");
    if (HasFatalFailure())
        return;
    fold_and_unfold_during_the_flood();
    EXPECT_EQ(count("Focuser is moving to position: 0"), 1u) << "one move, told once";
}

TEST_F(Indigo_Device_Panels, ACloseSignalDuringAFloodEndsTheProgramWhileTheFloodRunsSavingItsSettings)
{
    start_and_connect_wheel();
    if (HasFatalFailure())
        return;
    start_flood(wheel_name, "CONNECTION");
    if (HasFatalFailure())
        return;
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(closes(25)) << "the window did not close";
    frame = nullptr;
    EXPECT_TRUE(flood_running()) << "the program ended only once the flood was over";
    const std::string log = frame_test::read_file(log_path);
    EXPECT_NE(log.find("[INIT] Close signal 15 received"), std::string::npos);
    EXPECT_NE(log.find("Written adv config"), std::string::npos);
    EXPECT_EQ(log.find("ending without saving"), std::string::npos);
}

TEST_F(Indigo_Device_Panels, AnotherClientOfTheServerConnectingAnnouncesTheWheelNoSecondTime)
{
    start_and_connect_wheel();
    if (HasFatalFailure())
        return;
    const size_t announced = count(watched);
    const size_t filters = count("Added filter: Filter #1 to list");
    // The focuser panel connects to the same server: every client's connection is sent every
    // definition again (as when a camera connects or is reset).
    wxWindow* wheel_panel = panel;
    connect_panel<Controls_Focuser>(focuser_name);
    if (HasFatalFailure())
        return;
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(count(watched), announced) << "the wheel is announced once per connection";
    EXPECT_EQ(count("Added filter: Filter #1 to list"), filters);
    auto* wheel_button = dynamic_cast<wxButton*>(wheel_panel->FindWindow(id_device_disconnect));
    ASSERT_NE(wheel_button, nullptr);
    EXPECT_EQ(wheel_button->GetLabel(), "Disconnect") << "and still shown connected";
}

TEST_F(Indigo_Device_Panels, ADriverStoppedOnTheServerLeavesThePanelDisconnectedFromItsDevice)
{
    start_and_connect_wheel();
    if (HasFatalFailure())
        return;
    auto* device_button = dynamic_cast<wxButton*>(panel->FindWindow(id_device_disconnect));
    ASSERT_NE(device_button, nullptr) << "connected: the button reads Disconnect";
    EXPECT_EQ(device_button->GetLabel(), "Disconnect");
    auto* devices = dynamic_cast<wxChoice*>(control(id_device_choice));

    // The driver stopped (as the configurator's Stop Driver does): the device is gone.
    ASSERT_TRUE(server.ok(R"({"cmd":"unload_driver","name":"indigo_wheel_simulator"})"));
    ASSERT_TRUE(pump_until([&] { return devices->FindString(wheel_name) == wxNOT_FOUND; }, 30))
        << "the device left the list";
    EXPECT_TRUE(pump_until([&] { return device_button->GetLabel() == "Connect"; }, 10)) << "its button reset";
    EXPECT_FALSE(device_button->IsEnabled()) << "no device to connect";
    EXPECT_GE(count(std::string("Disconnected from ") + wheel_name + " and was being watched"), 1u);
    EXPECT_GE(count(std::string("Removed Device: ") + wheel_name), 1u);

    // Started again: listed again, chosen again as it was, and it connects as before.
    ASSERT_TRUE(server.ok(R"({"cmd":"load_driver","name":"indigo_wheel_simulator"})"));
    ASSERT_TRUE(pump_until([&] { return devices->FindString(wheel_name) != wxNOT_FOUND; }, 30));
    EXPECT_EQ(devices->GetStringSelection(), wheel_name);
    ASSERT_TRUE(pump_until([&] { return control(id_device_connect) && control(id_device_connect)->IsEnabled(); }));
    const size_t before = count(watched);
    click(id_device_connect);
    EXPECT_TRUE(pump_until([&] { return count(watched) > before; }, 30)) << "connected again";
    EXPECT_EQ(frame_test::read_file(log_path).find("property is null"), std::string::npos);
}

TEST_F(Indigo_Device_Panels, AFocuserPositionThatIsNoNumberIsShownUnknownAndNeverPutInTheGotoField)
{
    start_and_connect<Controls_Focuser>(focuser_name);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":")" + std::string(focuser_name) +
                          R"(","name":"FOCUSER_POSITION","items":{"POSITION":1234}})"));
    auto* entry = dynamic_cast<wxTextCtrl*>(control(Controls_Focuser::id_position));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(pump_until([&] { return entry->GetValue() == "1234"; }, 20)) << entry->GetValue().utf8_string();
    entry->ChangeValue("2000");   // the user's next target, typed
    const size_t at_zero = count("Focuser is at position: 0");

    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":")" + std::string(focuser_name) +
                          R"(","name":"FOCUSER_POSITION","items":{"POSITION":1e300}})"));
    ASSERT_TRUE(pump_until([&] { return count("The focuser reports no usable position: it is unknown") == 1; }, 20));
    EXPECT_EQ(entry->GetValue(), "2000") << "the GOTO field keeps what the user typed";
    bool shown_unknown = false;
    std::vector<wxWindow*> all{panel};
    for (size_t i = 0; i < all.size(); ++i) {
        for (wxWindow* c : all[i]->GetChildren())
            all.push_back(c);
        if (auto* label = dynamic_cast<qzStaticText*>(all[i]); label && label->get_label() == "Unknown")
            shown_unknown = true;
    }
    EXPECT_TRUE(shown_unknown) << "Current Position: Unknown";
    EXPECT_EQ(count("Focuser is at position: 0"), at_zero) << "no made-up position";
}

// The link goes silent (sockets open, no bytes from the server, as a Wi-Fi drop) during a
// filter change: the wait ends at the move time-out the options hold, named; a report that
// comes once the link speaks again is taken. Then a change under way when the link is cut ends
// with the lost connection.
TEST_F(Indigo_Device_Panels, AFilterChangeOverASilentLinkEndsAtTheOptionsTimeOutAndACutLinkEndsIt)
{
    start_and_connect_wheel();
    if (HasFatalFailure())
        return;
    frame->get_advanced_config().devices.move_timeout = 5;
    auto* wheel = dynamic_cast<Controls_FilterWheel*>(panel);
    ASSERT_NE(wheel, nullptr);
    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":true})"));
    window_test::choose(wheel->filter_box(), 2);
    ASSERT_TRUE(pump_until([&] { return count("Attempting to change filter to: Filter #3") == 1; }));
    EXPECT_TRUE(wheel->is_busy()) << "busy while the change is awaited";
    EXPECT_FALSE(wheel->filter_box()->IsEnabled());
    ASSERT_TRUE(pump_until([&] { return !wheel->is_busy(); })) << "the wait never ended";
    EXPECT_EQ(count("ERROR: Filter change timed out: the filter wheel did not report reaching Filter #3 within 5 s. "
                    "Check the wheel and its connection, then choose the filter again."),
              1u);
    EXPECT_TRUE(wheel->filter_box()->IsEnabled()) << "the filter can be chosen again";
    EXPECT_EQ(wheel->filter_box()->GetSelection(), 0) << "the last filter the wheel reported";

    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":false})"));
    EXPECT_TRUE(pump_until([&] { return count("Filter changed to: Filter #3") == 1; }, 30)) << "the late report";

    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":true})"));
    window_test::choose(wheel->filter_box(), 1);
    ASSERT_TRUE(pump_until([&] { return count("Attempting to change filter to: Filter #2") == 1; }));
    ASSERT_TRUE(wheel->is_busy());
    ASSERT_TRUE(server.ok(R"({"cmd":"drop"})"));
    ASSERT_TRUE(pump_until([&] { return control(id_server_connect) != nullptr; }, 30)) << "the server row reset";
    EXPECT_FALSE(wheel->is_busy()) << "the change ended with the link";
    EXPECT_EQ(count("Filter change not completed: the connection to the server was lost."), 1u);
    EXPECT_EQ(count("ERROR: Filter change timed out: the filter wheel did not report reaching Filter #2 within 5 s. "
                    "Check the wheel and its connection, then choose the filter again."),
              0u);
    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":false})"));
}

// A focuser that reports itself moving and then nothing (its link silent): the move ends at the
// options' move time-out, named; a move under way when the link is cut ends with the lost
// connection.
TEST_F(Indigo_Device_Panels, AFocuserMoveOverASilentLinkEndsAtTheOptionsTimeOutAndACutLinkEndsIt)
{
    start_and_connect<Controls_Focuser>(focuser_name);
    if (HasFatalFailure())
        return;
    frame->get_advanced_config().devices.move_timeout = 5;
    auto* focuser = dynamic_cast<Controls_Focuser*>(panel);
    ASSERT_NE(focuser, nullptr);
    const auto moving = [&](int position) {
        return server.ok(R"({"cmd":"update","device":")" + std::string(focuser_name) +
                         R"(","name":"FOCUSER_POSITION","state":"Busy","items":{"POSITION":)" +
                         std::to_string(position) + "}}");
    };
    ASSERT_TRUE(moving(1500));
    ASSERT_TRUE(pump_until([&] { return count("Focuser is moving to position: 1500") == 1; }, 30));
    EXPECT_TRUE(focuser->is_busy());
    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":true})"));
    ASSERT_TRUE(pump_until([&] { return !focuser->is_busy(); })) << "the wait never ended";
    EXPECT_EQ(count("ERROR: Focuser move timed out: the focuser reported nothing for 5 s. Check the focuser and its "
                    "connection, then move it again."),
              1u);
    ASSERT_TRUE(server.ok(R"({"cmd":"stall","on":false})"));

    ASSERT_TRUE(moving(2500));
    ASSERT_TRUE(pump_until([&] { return count("Focuser is moving to position: 2500") == 1; }, 30));
    ASSERT_TRUE(focuser->is_busy());
    ASSERT_TRUE(server.ok(R"({"cmd":"drop"})"));
    ASSERT_TRUE(pump_until([&] { return control(id_server_connect) != nullptr; }, 30)) << "the server row reset";
    EXPECT_FALSE(focuser->is_busy()) << "the move ended with the link";
    EXPECT_EQ(count("Focuser move not completed: the connection to the server was lost."), 1u);
}

} // namespace
