// The server-connect dialog of framework cameras: its decisions without a window (a camera
// that records what it is asked), and the window under Xvfb connecting a real INDIGO camera to
// our INDIGO test server: fields, the bit-depth question, a refused port, a failed and a
// successful connection, Disconnect, Cancel and the close box.
#include "../app/widgets/gui_test_support.h"
#include "window_test/window_test.h"
#include "../dialogs/camera/fake_library.h"
#include "indi_server_peer.h"
#include "indigo_server_peer.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "devices/indigo/indigo_camera.h"
#include "servers/server_connect_logic.h"
#include "servers/ui_server_connect.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace Orvantel;
using window_test::click;

namespace {

// A framework camera that records its server calls.
class Recording_Camera : public Orv_Test::Fake_Library_Camera {
public:
    // The base class gets a script and a journal made for this camera alone, so two cameras in one
    // program share no recorded state through them.
    Recording_Camera()
        : Fake_Library_Camera(std::make_shared<Orv_Test::Library_Script>(), std::make_shared<Orv_Test::Journal>())
    {
    }
    // The attempt is recorded before the refusal is looked at, so a failed connect still leaves
    // its entry in calls; connected changes only when nothing is thrown.
    void connect_server(const std::string& host, int port) override
    {
        calls.push_back("connect " + host + " " + std::to_string(port));
        if (!refusal.empty())
            throw std::runtime_error(refusal);
        connected = true;
    }
    // Fails on the same refusal text as connect_server, and then connected keeps its old value.
    void disconnect_server() override
    {
        calls.push_back("disconnect");
        if (!refusal.empty())
            throw std::runtime_error(refusal);
        connected = false;
    }
    bool is_server_connected() override { return connected; }

    std::vector<std::string> calls;
    // While this is not empty, connecting and disconnecting throw a std::runtime_error with
    // exactly this text; clear it to let them succeed again.
    std::string refusal;
    bool connected = false;
};

// Fixture for the decisions alone, with no window. The script is declared before the scope because
// members are built in that order and the scope takes the script. bits starts at 7, a value no
// test here passes as a choice, so an untouched integer can be told from a stored one.
class Server_Connect_Logic_Test : public ::testing::Test {
protected:
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    Recording_Camera camera;
    Advanced_Config config;
    int bits = 7;
};

// The reading skips leading blanks, takes a sign and stops at the first character that is not a
// digit: " 12 34" gives 12 and "7624abc" gives 7624. Text without leading digits gives 0, which
// the connect step later refuses as a port.
TEST(Server_Connect_Port, ReadAsTheFieldsDecimalNumber)
{
    // The values are long long so that out-of-range numbers stay visible instead of wrapping into
    // a valid port: 65536 stays 65536, and a digit string too long for the type comes back as 1LL
    // << 40.
    const std::pair<const char*, long long> cases[] = {
        {"7624", 7624}, {"  7624", 7624}, {"+7625", 7625}, {"-1", -1}, {"7624abc", 7624}, {"abc", 0}, {"", 0},
        {"65536", 65536}, {"99999999999999999999999", 1LL << 40}, {" 12 34", 12},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(read_port_text(text), value) << text;
}

TEST_F(Server_Connect_Logic_Test, FieldsAndTitleByFramework)
{
    // The configuration is still untouched here, so host and port are its defaults.
    const Server_Connect_Logic indi(&camera, config, server_framework_indi, &bits);
    EXPECT_EQ(indi.title(), "Connect to: INDI Server");
    EXPECT_EQ(indi.initial_host(), "127.0.0.1");
    EXPECT_EQ(indi.initial_port(), "7624");
    // Only the INDIGO pair is changed; the next object must pick up these values and not the INDI
    // ones.
    config.host.ip_cam_indigo = "pi.local";
    config.host.port_cam_indigo = 7625;
    const Server_Connect_Logic indigo(&camera, config, server_framework_indigo, &bits);
    EXPECT_EQ(indigo.title(), "Connect to: INDIGO Server");
    EXPECT_EQ(indigo.initial_host(), "pi.local");
    EXPECT_EQ(indigo.initial_port(), "7625");
    // A framework value of 0 is neither of the two: the title names no framework and the host is
    // empty, whatever the configuration holds.
    const Server_Connect_Logic neither(&camera, config, 0, &bits);
    EXPECT_EQ(neither.title(), "Connect to Server");
    EXPECT_EQ(neither.initial_host(), "");
    EXPECT_FALSE(neither.camera_connected());
}

// The steps share one logic object and build on each other: configuration and bits must still hold
// their starting values when the successful connect comes.
TEST_F(Server_Connect_Logic_Test, OnlyASuccessfulConnectStoresTheServerAndTheBitDepth)
{
    Server_Connect_Logic logic(&camera, config, server_framework_indigo, &bits);
    // No bit depth chosen: asked for, nothing tried.
    EXPECT_FALSE(logic.connect("10.0.0.5", "7624", -1, nullptr));
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "Please enter your camera sensor's ADC bit depth.");
    EXPECT_EQ(script->requests()[0].title, "Device Connection");
    EXPECT_TRUE(camera.calls.empty());

    // A port no server can have: refused with the connection box, the camera never asked.
    for (const char* port : {"0", "abc", "70000", "-7624"}) {
        // Cleared for each port, so the single request counted below belongs to this attempt.
        // "abc" reads as 0, 70000 lies above 65535 and "-7624" below 1, so all four fail the same
        // range check.
        script->clear();
        EXPECT_FALSE(logic.connect("10.0.0.5", port, 2, nullptr)) << port;
        ASSERT_EQ(script->requests().size(), 1u) << port;
        EXPECT_EQ(script->requests()[0].text,
                  "Unable to connect to the server.\n\nThe port must be a number from 1 to 65535.");
    }
    EXPECT_TRUE(camera.calls.empty());

    // The camera fails: its text in the box, nothing stored.
    script->clear();
    // This text must reach the box unchanged, after the fixed first sentence and a blank line.
    camera.refusal = "Orv_Camera: indigo_connect_server ( INDIGO_FAILED )";
    EXPECT_FALSE(logic.connect("10.0.0.5", "7624", 2, nullptr));
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text,
              "Unable to connect to the server.\n\nOrv_Camera: indigo_connect_server ( INDIGO_FAILED )");
    EXPECT_EQ(config.host.ip_cam_indigo, "127.0.0.1");
    EXPECT_EQ(config.host.port_cam_indigo, 7624);
    EXPECT_EQ(bits, 7);

    // It connects: the host, the port and the choice are kept, through the runner.
    camera.refusal.clear();
    int runs = 0;
    // The runner is handed the camera call and has to carry it out itself; the counter shows that
    // it is used once. With a null runner, as in the failing attempt above, the camera is still
    // called. The port has a leading blank on purpose: it is stored as the number 7625.
    EXPECT_TRUE(logic.connect("10.0.0.5", " 7625", 2, [&](const std::function<void()>& call) {
        ++runs;
        call();
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(camera.calls.back(), "connect 10.0.0.5 7625");
    EXPECT_EQ(config.host.ip_cam_indigo, "10.0.0.5");
    EXPECT_EQ(config.host.port_cam_indigo, 7625);
    // The INDI host is untouched, because a connect writes the values of its own framework only.
    EXPECT_EQ(config.host.ip_cam_indi, "127.0.0.1");
    EXPECT_EQ(bits, 2);

    // A failing disconnect is shown, not thrown.
    script->clear();
    // The camera is connected from the step before. Had the exception escaped disconnect(), the
    // test would end there, so reaching the next line is part of the check.
    camera.refusal = "socket gone";
    logic.disconnect();
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "Unable to disconnect from the server.\n\nsocket gone");
}

// ---- the window -----------------------------------------------------------------------------------

class Server_Connect_Window_Test : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override
    {
        // TearDown also runs when SetUp ended early, so events are pumped only if the GUI
        // environment was started.
        if (Orv_Test::Gui_Environment::started)
            window_test::pump();
    }

    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    Advanced_Config config;
    int bits = 0;
};

// Walks one camera through the whole dialog against a live server: two refused clicks, a connect,
// then a second dialog that disconnects.
TEST_F(Server_Connect_Window_Test, ConnectsARealIndigoCameraOnlyOnceTheFieldsAreRight)
{
    Testing::Indigo_Server_Peer server;
    ASSERT_TRUE(server.start()) << server.error();
    Orvantel_INDIGO::Indigo_Camera camera;
    auto* dialog = new UI_Device_Connect(nullptr, &camera, config, server_framework_indigo, &bits);
    EXPECT_EQ(dialog->GetTitle(), "Connect to: INDIGO Server");
    EXPECT_EQ(dialog->host_field()->GetValue(), "127.0.0.1");
    EXPECT_EQ(dialog->port_field()->GetValue(), "7624");
    EXPECT_EQ(dialog->connect_button()->GetLabel(), "Connect");
    EXPECT_EQ(dialog->connect_button()->GetId(), UI_Device_Connect::id_connect);
    // The integer handed back is the position in this list, not a number of bits: choosing
    // "14-Bit" stores 2.
    ASSERT_EQ(dialog->bit_depth_choice()->GetCount(), 4u);
    EXPECT_EQ(dialog->bit_depth_choice()->GetString(2), "14-Bit");
    // wxNOT_FOUND is -1, the same value the logic test passes for "no bit depth chosen".
    EXPECT_EQ(dialog->bit_depth_choice()->GetSelection(), wxNOT_FOUND);

    std::vector<std::string> boxes;
    // Registered before ShowModal because that call blocks until the dialog ends. The refused
    // clicks leave the dialog open, so all three can be made in one callback: right port without a
    // bit depth, bit depth with a bad port, then both right.
    window_test::when_modal<UI_Device_Connect>([&](UI_Device_Connect* d) {
        d->port_field()->ChangeValue(std::to_string(server.port()));
        click(d->connect_button());   // no bit depth yet
        d->bit_depth_choice()->SetSelection(2);
        d->port_field()->ChangeValue("0");
        click(d->connect_button());   // refused
        d->port_field()->ChangeValue(std::to_string(server.port()));
        click(d->connect_button());
    });
    // ShowModal gives 0 after a successful Connect or Disconnect; Cancel and the close box give 1,
    // as the last test shows.
    EXPECT_EQ(dialog->ShowModal(), 0);
    for (const auto& r : script->requests())
        boxes.push_back(r.text);
    // Two boxes for three clicks: the successful one raises none.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Please enter your camera sensor's ADC bit depth.",
                                               "Unable to connect to the server.\n\nThe port must be a number from "
                                               "1 to 65535."}));
    EXPECT_EQ(bits, 2);
    EXPECT_EQ(config.host.port_cam_indigo, server.port());
    EXPECT_EQ(config.host.port_cam_indi, 7624);
    // Connected once the server's first INFO has come.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!camera.is_server_connected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(camera.is_server_connected());

    // Open again while connected: Disconnect, which leaves the caller's integer alone.
    bits = 9;
    // The button takes its role from the camera's state when the dialog is built, so the same
    // accessor now returns one with another label and id.
    auto* again = new UI_Device_Connect(nullptr, &camera, config, server_framework_indigo, &bits);
    EXPECT_EQ(again->connect_button()->GetLabel(), "Disconnect");
    EXPECT_EQ(again->connect_button()->GetId(), UI_Device_Connect::id_disconnect);
    window_test::when_modal<UI_Device_Connect>([&](UI_Device_Connect* d) { click(d->connect_button()); });
    EXPECT_EQ(again->ShowModal(), 0);
    EXPECT_FALSE(camera.is_server_connected());
    // 9 is no position in the list of four, so a selection written back by Disconnect would be
    // noticed.
    EXPECT_EQ(bits, 9);
    window_test::pump();
    indigo_stop();
}

// Both servers run at once, so the one dialog can be pointed first at the wrong kind of server and
// then at the right one.
TEST_F(Server_Connect_Window_Test, AnIndiServerOnTheIndigoRoadIsShownWithWhyAndItsPortIsNotKept)
{
    Testing::Indi_Server_Peer indi;
    ASSERT_TRUE(indi.start()) << indi.error();
    Testing::Indigo_Server_Peer indigo;
    ASSERT_TRUE(indigo.start()) << indigo.error();
    // Shortens the wait for an INDIGO answer to 1500 ms, so the failing attempt ends soon; the
    // same number must appear in the expected message below.
    indigo_set_handshake_limit(1500);
    {
        // The inner block ends the camera's life before the limit is set again and INDIGO is
        // stopped.
        Orvantel_INDIGO::Indigo_Camera camera;
        auto* dialog = new UI_Device_Connect(nullptr, &camera, config, server_framework_indigo, &bits);
        // These values are taken inside the callback, between the two attempts, since the second
        // connect changes all of them.
        bool open_after_failure = false, connected_then = false;
        int port_after_failure = 0;
        window_test::when_modal<UI_Device_Connect>([&](UI_Device_Connect* d) {
            d->bit_depth_choice()->SetSelection(3);
            d->port_field()->ChangeValue(std::to_string(indi.port()));
            click(d->connect_button());
            open_after_failure = d->IsModal();
            connected_then = camera.is_server_connected();
            port_after_failure = config.host.port_cam_indigo;
            // The right port next: it connects, and that port is kept.
            d->port_field()->ChangeValue(std::to_string(indigo.port()));
            click(d->connect_button());
        });
        EXPECT_EQ(dialog->ShowModal(), 0);
        EXPECT_TRUE(open_after_failure) << "not closed as if connected";
        EXPECT_FALSE(connected_then);
        EXPECT_EQ(port_after_failure, 7624) << "the INDI server's port is not kept";
        EXPECT_EQ(config.host.port_cam_indigo, indigo.port());
        EXPECT_EQ(bits, 3);
        ASSERT_EQ(script->requests().size(), 1u);
        const std::string text = script->requests()[0].text;
        // rfind with position 0 yields 0 only if the text starts with the given string. What
        // follows the time limit is left open here; the hint about an INDI server is looked for
        // separately.
        EXPECT_EQ(text.rfind("Unable to connect to the server.\n\nNo INDIGO server answered at 127.0.0.1 port " +
                                 std::to_string(indi.port()) + ": no INDIGO server answered within 1500 ms",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("is it an INDI server?"), std::string::npos) << text;
        camera.disconnect_server();
        window_test::pump();
    }
    // The limit is set through a free function and not on the camera, so it would otherwise stay
    // at 1500 ms for later connections.
    indigo_set_handshake_limit(10000);
    indigo_stop();
}

// Uses the recording camera, so the failure is immediate and needs no server.
TEST_F(Server_Connect_Window_Test, AFailedConnectKeepsTheDialogOpenAndCancelOrCloseChangeNothing)
{
    Recording_Camera camera;
    camera.refusal = "Orv_Camera: indigo_connect_server ( INDIGO_FAILED )";
    auto* dialog = new UI_Device_Connect(nullptr, &camera, config, server_framework_indi, &bits);
    bool open_after_failure = false;
    window_test::when_modal<UI_Device_Connect>([&](UI_Device_Connect* d) {
        d->bit_depth_choice()->SetSelection(1);
        // Differs from the default 7624, so a port stored despite the failure would show below.
        d->port_field()->ChangeValue("7630");
        click(d->connect_button());
        open_after_failure = d->IsModal();
        click(d->cancel_button());
    });
    EXPECT_EQ(dialog->ShowModal(), 1);
    EXPECT_TRUE(open_after_failure);
    EXPECT_EQ(config.host.port_cam_indi, 7624);
    EXPECT_EQ(bits, 0);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text,
              "Unable to connect to the server.\n\nOrv_Camera: indigo_connect_server ( INDIGO_FAILED )");

    auto* closed = new UI_Device_Connect(nullptr, &camera, config, server_framework_indi, &bits);
    // Close() takes the path of the window's close box, and must end with the same result as
    // Cancel.
    window_test::when_modal<UI_Device_Connect>([](UI_Device_Connect* d) { d->Close(); });
    EXPECT_EQ(closed->ShowModal(), 1);
    EXPECT_EQ(bits, 0);
}

} // namespace

ORV_GUI_TEST_MAIN()
