// The mount panel in the real main window (under Xvfb) with a real INDIGO mount client against
// our INDIGO test server, which floods it with identical CONNECTION reports: the window is
// handed the latest state, not a queue of copies, and a close signal after the flood ends the
// program normally, saving its settings.
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/main_frame.h"

#include "app/message_service.h"
#include "app/orv_events.h"
#include "devices/indigo/indigo_mount.h"
#include "entry/startup.h"
#include "indigo_server_peer.h"
#include "panels/controls_mount.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;
using Orvantel::Testing::Indigo_Server_Peer;
using namespace Orvantel_Panels;
namespace fs = std::filesystem;
using namespace Orvantel;

constexpr const char* scope = "Flood Mount";

class Indigo_Flood_Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        fs::remove_all(home() + "/Desktop/Orvantel DATA");
        log_path = home() + "/indigo-flood.log";
        capture.start(log_path);
        ASSERT_TRUE(server.start()) << server.error();
        define(R"({"name":"INFO","type":"text","perm":"ro","state":"Ok","items":[
            {"name":"DEVICE_NAME","value":"Flood Mount"},{"name":"DEVICE_INTERFACE","value":"1"},
            {"name":"DEVICE_DRIVER","value":"indigo_mount_test"},{"name":"VERSION","value":"2.0"}]})");
        define(R"({"name":"CONNECTION","type":"switch","state":"Ok","items":[
            {"name":"CONNECTED","value":true},{"name":"DISCONNECTED","value":false}]})");
        define(R"({"name":"MOUNT_EQUATORIAL_COORDINATES","type":"number","state":"Ok","items":[
            {"name":"RA","value":2,"min":0,"max":24},{"name":"DEC","value":45,"min":-90,"max":90}]})");
        define(R"({"name":"MOUNT_PARK","type":"switch","state":"Ok","items":[
            {"name":"PARKED","value":false},{"name":"UNPARKED","value":true}]})");
    }
    void TearDown() override
    {
        remove_close_signals();
        set_close_signal_limits(std::chrono::milliseconds(10000), std::chrono::milliseconds(60000));
        if (main_frame) {
            frame->shutdown_main_frame(false);
            closes();
        }
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", frame_test::read_file(log_path).c_str());
        indigo_stop();
    }
    void define(const std::string& property)
    {
        ASSERT_TRUE(server.ok(R"({"cmd":"define","device":")" + std::string(scope) + R"(","property":)" + property +
                              "}"));
    }
    static bool closes()
    {
        return frame_test::main_frame_closes(60);
    }

    wxWindow* control(int id) const { return panel->FindWindow(id); }
    wxButton* button(int id) const { return dynamic_cast<wxButton*>(control(id)); }
    void click(int id) { window_test::click(panel, id); }
    void choose(int id, const wxString& item) { window_test::choose(panel, id, item); }
    // The main window, and its mount panel connected (chosen while the server has it
    // disconnected, then connected with "Connect", when `connect_after_choosing`).
    void start_and_connect(bool connect_after_choosing = false)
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
        Orvantel::message_show_flags().show[13] = false;   // no Telescope Selector after connecting
        install_close_signals();
        panel = frame->get_mount_panel();
        ASSERT_NE(panel, nullptr);
        // The panel's own client, the program's INDIGO mount; the test keeps a look at it.
        panel->set_client_factory([this](int framework, wxEvtHandler* target, const Orvantel_ADV::Observer_Site* site,
                                         const Orvantel::Advanced_Config* config) -> Orvantel_Device::Device_Mount* {
            EXPECT_EQ(framework, 1);
            mount = new Orvantel_INDIGO::Indigo_Mount(target, site, config);
            return mount;
        });

        // Connected as a user connects: INDIGO, the server's address, the device.
        click(id_minimise);
        choose(id_framework, "INDIGO");
        static_cast<wxTextCtrl*>(control(id_host))->SetValue("127.0.0.1");
        static_cast<wxTextCtrl*>(control(id_port))->SetValue(std::to_string(server.port()));
        click(id_server_connect);
        auto* devices = dynamic_cast<wxChoice*>(control(id_device_choice));
        ASSERT_TRUE(pump_until([&] { return devices->FindString(scope) != wxNOT_FOUND; }, 20)) << "no device";
        choose(id_device_choice, scope);
        if (connect_after_choosing) {
            ASSERT_TRUE(pump_until([&] { return count(std::string(scope) + " is disconnected") >= 1; }, 20));
            EXPECT_FALSE(panel->is_refresh_running());
            ASSERT_TRUE(pump_until([&] { return control(id_device_connect) && control(id_device_connect)->IsEnabled(); }, 20));
            click(id_device_connect);
        }
        ASSERT_TRUE(pump_until([&] { return count(watched) >= 1; }, 20));
        ASSERT_NE(mount, nullptr);
    }
    size_t count(const std::string& line) const { return size_t(std::count(lines.begin(), lines.end(), line)); }

    Indigo_Server_Peer server{{"--bare"}};
    frame_test::Log_Capture capture;
    std::string log_path;
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes =
        std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
    UI__Orvantel_Capture* frame = nullptr;
    Controls_Mount* panel = nullptr;
    std::vector<std::string> lines;
    Orvantel_INDIGO::Indigo_Mount* mount = nullptr;   // the panel's own client
    const std::string watched = std::string("Connected to ") + scope + " and is being watched";
};

TEST_F(Indigo_Flood_Frame, AFloodOfIdenticalConnectionReportsReachesTheWindowAsItsLatestStateAndACloseSignalThenSaves)
{
    start_and_connect();
    if (HasFatalFailure())
        return;
    const size_t before = count(watched);

    // The flood, then the mount moves; the window handles nothing until the client has seen
    // the move (every report of the flood is through it by then).
    ASSERT_TRUE(server.ok(R"({"cmd":"flood","device":")" + std::string(scope) +
                          R"(","name":"CONNECTION","count":200000})"));
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":")" + std::string(scope) +
                          R"(","name":"MOUNT_EQUATORIAL_COORDINATES","items":{"RA":5,"DEC":45}})"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    double ra = 0, dec = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        try {
            mount->get_ra_dec(ra, dec, 1);
        } catch (const std::exception&) {
        }
        if (ra == 75.0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(ra, 75.0);
    EXPECT_LE(mount->events_peak(), Orvantel_INDIGO::Event_Flow::max_in_flight + 8) << "no queue of copies";
    ASSERT_TRUE(pump_until([&] { return mount->events_waiting() == 0; }, 20));
    pump(std::chrono::milliseconds(100));
    EXPECT_LE(count(watched) - before, size_t(Orvantel_INDIGO::Event_Flow::max_in_flight + 1))
        << "one line per report the window was handed";

    // A close signal now ends the program as closing the window does.
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(closes());
    frame = nullptr;
    const std::string log = frame_test::read_file(log_path);
    EXPECT_NE(log.find("[INIT] Close signal 15 received"), std::string::npos);
    EXPECT_NE(log.find("Written adv config"), std::string::npos);
    EXPECT_EQ(log.find("ending without saving"), std::string::npos);
}

TEST_F(Indigo_Flood_Frame, ACloseSignalDuringAFloodEndsTheProgramSaving)
{
    start_and_connect();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(server.ok(R"({"cmd":"flood","device":")" + std::string(scope) +
                          R"(","name":"CONNECTION","count":400000})"));
    // Once the client is into it (or through it, on a fast machine); the window shows no
    // line for a report that repeats the state it shows, so the time the flood has had is
    // all there is to wait for.
    pump(std::chrono::milliseconds(1000));
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(closes());
    frame = nullptr;
    const std::string log = frame_test::read_file(log_path);
    EXPECT_NE(log.find("[INIT] Close signal 15 received"), std::string::npos);
    EXPECT_NE(log.find("Written adv config"), std::string::npos);
    EXPECT_EQ(log.find("ending without saving"), std::string::npos);
}

} // namespace

// Chosen while the server has it disconnected, then connected with "Connect": the object
// information refreshes on its period as it does for a mount found connected.
TEST_F(Indigo_Flood_Frame, AMountChosenDisconnectedThenConnectedRefreshesItsObjectInformation)
{
    ASSERT_TRUE(server.ok(R"({"cmd":"update","device":")" + std::string(scope) +
                          R"(","name":"CONNECTION","state":"Ok","items":{"CONNECTED":false,"DISCONNECTED":true}})"));
    start_and_connect(true);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(pump_until([&] { return panel->is_refresh_running(); }, 20));
    EXPECT_EQ(panel->get_refresh_interval_s(), 300u);
    EXPECT_TRUE(pump_until([&] { return count("Transit / Set update interval set to: 300 seconds") == 1; }, 20));
}
