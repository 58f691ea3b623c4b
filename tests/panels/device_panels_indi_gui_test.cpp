// The filter-wheel, focuser and camera panels under Xvfb against a real indiserver running
// the INDI simulators on loopback, driven as a user drives them: the server row, the device
// choice and Connect, then the page controls. What the panels send is read back from the
// server with indi_getprop, and the wheel's filter reaches a written file's name and its
// FITS FILTER keyword.
#include "../app/widgets/gui_test_support.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "devices/indi/indi_camera.h"
#include "equipment/ui_autofocus.h"
#include "equipment/ui_focus_profiles.h"
#include "equipment/ui_focuser_limits.h"
#include "devices/device_focuser.h"

#include <wx/timer.h>
#include "fake_indi_driver.h"
#include "indi_server_peer.h"
#include "../devices/indi/driver_process.h"
#include "output/fits_processor.h"
#include "output/output_engine.h"
#include "panels/controls_camera.h"
#include "panels/controls_filterwheel.h"
#include "panels/controls_focuser.h"
#include "panels/device_panel_logic.h"
#include "panels/server_panel_base.h"

#include <fitsio.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Orv_Test::Frame_Fixture;
using Orvantel::Testing::Indi_Server_Peer;
namespace fs = std::filesystem;

namespace {

using window_test::pump_until;

// Inside a modal dialog: polls `seen` every 50 ms (at most 30 s) until it says the dialog
// showed what it should, then closes the dialog with `close`.
template <class Seen, class Close>
void poll_then_close(Seen seen, Close close)
{
    auto* timer = new wxTimer();
    auto ticks = std::make_shared<int>(0);
    timer->Bind(wxEVT_TIMER, [timer, ticks, seen, close](wxTimerEvent&) {
        if (!seen() && ++*ticks < 600)
            return;
        timer->Stop();
        wxTheApp->CallAfter([timer] { delete timer; });
        close();
    });
    timer->Start(50);
}

// One element's value as the server holds it: indi_getprop "Device.PROPERTY.ELEMENT".
std::string server_value(int port, const std::string& element)
{
    const std::string command = "indi_getprop -h 127.0.0.1 -p " + std::to_string(port) + " -t 5 '" + element + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        out += line;
    ::pclose(pipe);
    const size_t eq = out.find('=');
    if (eq == std::string::npos)
        return {};
    std::string value = out.substr(eq + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

class Indi_Panels : public Frame_Fixture {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<Indi_Server_Peer>();
        if (!server->start("Focuser Simulator"))
            server_error = server->error();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        Frame_Fixture::SetUp();
        if (!frame)
            return;
        ASSERT_TRUE(server_error.empty()) << server_error;
        config.host.port_fw_indi = server->port();
        config.host.port_focuser_indi = server->port();
        config.framework.filterwheel = 0;
        config.framework.focuser = 0;
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) { lines.push_back(e.GetString().utf8_string()); }, 55000020);
        frame->Bind(EVT_ORV_QZ, [](Orv_QZ_Event&) {}, 55000025);
        frame->Show();
    }

    static void send(wxWindow* w, wxEventType type, int value = 0)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->IsEnabled()) << w->GetId() << " is enabled";
        wxCommandEvent e(type, w->GetId());
        e.SetEventObject(w);
        e.SetInt(value);
        w->GetEventHandler()->ProcessEvent(e);
    }
    static void click(wxWindow* panel, int id) { window_test::click(panel, id); }
    static void choose(wxChoice* choice, const wxString& item)
    {
        ASSERT_NE(choice->FindString(item), wxNOT_FOUND) << item.utf8_string();
        choice->SetStringSelection(item);
        send(choice, wxEVT_CHOICE, choice->GetSelection());
    }

    // The server row's Connect Server, the device chosen, and its Connect.
    void connect(BaseControls_Server* panel, const std::string& device)
    {
        click(panel, Orvantel_Panels::id_server_connect);
        auto* devices = dynamic_cast<wxChoice*>(panel->FindWindow(Orvantel_Panels::id_device_choice));
        ASSERT_NE(devices, nullptr);
        ASSERT_TRUE(pump_until([&] { return devices->FindString(device) != wxNOT_FOUND; })) << "announced";
        choose(devices, device);
        if (panel->FindWindow(Orvantel_Panels::id_device_connect))
            click(panel, Orvantel_Panels::id_device_connect);
        ASSERT_TRUE(pump_until([&] { return panel->FindWindow(Orvantel_Panels::id_device_disconnect) != nullptr; }))
            << "the device reports itself connected";
        ASSERT_TRUE(pump_until([&] { return panel->are_controls_available(); }));
    }
    bool logged(const std::string& text) const
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    static std::unique_ptr<Indi_Server_Peer> server;
    static std::string server_error;
    Orvantel::Advanced_Config config;
    Orvantel::Main_Settings settings;
    std::vector<std::string> lines;
    std::shared_ptr<Orvantel::Scripted_Message_Service> boxes = std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped{boxes};
};
std::unique_ptr<Indi_Server_Peer> Indi_Panels::server;
std::string Indi_Panels::server_error;

// A FITS frame written with the settings the panel left: its path and its FILTER keyword.
std::pair<std::string, std::string> write_fits(Orvantel::Main_Settings& settings, const std::string& folder)
{
    settings.Filename_Parameters.path = folder;
    settings.Filename_Parameters.prefix = "M42";
    settings.Filename_Parameters.extension = ".fits";
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.Fits_Metadata.auto_populate = true;
    Orvantel::Capture_State state;
    std::array<int32_t, 88 * 3> ranges{};
    std::string error;
    std::string path;
    {
        Orvantel::FITS_Processor fits(settings, state, ranges.data(), 16, 8, 1, 8, &error);
        std::vector<uint8_t> frame(16 * 8, 40);
        if (!fits.write_frame_8bit(frame.data()))
            return {"write failed: " + error, ""};
        path = fits.current_path();
    }
    fitsfile* f = nullptr;
    int status = 0;
    std::string value;
    if (fits_open_file(&f, path.c_str(), READONLY, &status) == 0) {
        // Whole, over its CONTINUE cards when it is long.
        char* text = nullptr;
        if (fits_read_key_longstr(f, "FILTER", &text, nullptr, &status) == 0 && text)
            value = text;
        if (text)
            fits_free_memory(text, &status);
        int close_status = 0;
        fits_close_file(f, &close_status);
    }
    return {path, value};
}

} // namespace

TEST_F(Indi_Panels, WheelNamesReachTheFileNameSafelyAndTheFitsKeywordAsTheyAre)
{
    auto* panel = new Controls_FilterWheel(frame, &config, &settings, nullptr);
    connect(panel, "Filter Simulator");
    ASSERT_TRUE(pump_until([&] { return panel->filter_box()->GetCount() > 2 && panel->append_box()->IsEnabled(); }));
    ASSERT_TRUE(panel->append_box()->GetValue()) << "\"fw_filename.append\" is on by default";

    // The wheel moves to the third slot; the reports bring its name to the file naming.
    const wxString third = panel->filter_box()->GetString(2);
    panel->filter_box()->SetSelection(2);
    send(panel->filter_box(), wxEVT_COMBOBOX, 2);
    EXPECT_FALSE(panel->filter_box()->IsEnabled()) << "until the wheel reports its new slot";
    ASSERT_TRUE(pump_until([&] { return logged("Filter changed to: " + third.utf8_string()); }));
    EXPECT_TRUE(panel->filter_box()->IsEnabled());
    EXPECT_EQ(server_value(server->port(), "Filter Simulator.FILTER_SLOT.FILTER_SLOT_VALUE"), "3");
    EXPECT_EQ(settings.filter_name, third.utf8_string());

    // A name that would climb out of the capture folder, typed over the slot's name.
    const std::string hostile = "../Ha 7nm";
    panel->filter_box()->SetValue(Orvantel::to_wx(hostile));
    send(panel->filter_box(), wxEVT_TEXT_ENTER);
    ASSERT_TRUE(pump_until([&] { return logged("Filter successfully Renamed"); }));
    EXPECT_EQ(panel->filter_box()->GetString(2).utf8_string(), hostile);
    EXPECT_EQ(settings.filter_name, Orvantel_Panels::file_name_safe(hostile));

    const std::string folder = fs::path(std::getenv("HOME")) / "wheel";
    fs::create_directories(folder);
    const auto [path, filter] = write_fits(settings, folder);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder)) << path;
    EXPECT_NE(fs::path(path).filename().string().find("_--Ha 7nm__data"), std::string::npos) << path;
    EXPECT_EQ(filter, hostile) << "the FITS keyword keeps the wheel's own name";

    // A name far too long for a file name, as the server gives it back: every frame is saved,
    // its name carries the short safe form, FILTER the name whole.
    const std::string long_name = "Hydrogen-alpha/" + std::string(285, 'n');
    panel->filter_box()->SetValue(Orvantel::to_wx(long_name));
    send(panel->filter_box(), wxEVT_TEXT_ENTER);
    ASSERT_TRUE(pump_until([&] { return settings.filter_keyword == long_name; })) << "the server's name arrived";
    EXPECT_EQ(settings.filter_name, Orvantel::filter_file_name(long_name));
    for (int frame_number = 0; frame_number < 3; ++frame_number) {
        const auto [long_path, long_filter] = write_fits(settings, folder);
        EXPECT_EQ(fs::path(long_path).parent_path(), fs::path(folder)) << long_path;
        EXPECT_NE(fs::path(long_path).filename().string().find("_Hydrogen-alpha-nnnn"), std::string::npos)
            << long_path;
        EXPECT_EQ(long_filter, long_name);
    }

    // The check box off: neither a suffix nor a FILTER value.
    panel->append_box()->SetValue(false);
    send(panel->append_box(), wxEVT_CHECKBOX, 0);
    EXPECT_FALSE(config.fw_filename.append);
    const auto [plain, no_filter] = write_fits(settings, folder);
    EXPECT_NE(fs::path(plain).filename().string().find("__data"), std::string::npos);
    EXPECT_EQ(fs::path(plain).filename().string().find("Ha"), std::string::npos) << plain;
    EXPECT_EQ(no_filter, "Not Set");

    // Back to the simulator's own name for the next run of the suite.
    panel->filter_box()->SetValue(third);
    send(panel->filter_box(), wxEVT_TEXT_ENTER);
    pump_until([&] { return panel->filter_box()->GetString(2) == third; }, 10);
}

// A wheel that reports Busy when asked to move and arrives only when the test says so, and a
// camera with a filter interface on the same server.
TEST_F(Indi_Panels, FramesNameTheFilterTheWheelStandsAtAndNoneWhileItTurnsOrIsGone)
{
    using namespace Orvantel::Testing;
    auto slot_def = [](const std::string& device, int slots) {
        return def_number_vector(device, "FILTER_SLOT", "Filter Wheel",
                                 {{"FILTER_SLOT_VALUE", "Filter", "%g", 1, double(slots), 1, "1"}});
    };
    auto names_def = [](const std::string& device, const std::vector<std::string>& names) {
        std::vector<std::pair<std::string, std::string>> texts;
        for (size_t i = 0; i < names.size(); ++i)
            texts.emplace_back("FILTER_SLOT_NAME_" + std::to_string(i + 1), names[i]);
        return def_text_vector(device, "FILTER_NAME", "Filter Wheel", texts, "rw");
    };
    Fake_Driver driver;
    driver.add_device("Slow Wheel", 16, {slot_def("Slow Wheel", 3), names_def("Slow Wheel", {"Red", "Green", "Blue"})});
    driver.add_device("Wheel Camera", 2 | 16, {});
    // Asked to move: Busy at the slot it leaves; the arrival is the test's to send.
    driver.answer("Slow Wheel", "FILTER_SLOT", [](const Indi_Client_Message&) {
        return std::vector<std::string>{
            set_number_vector("Slow Wheel", "FILTER_SLOT", {{"FILTER_SLOT_VALUE", "1"}}, "Busy")};
    });
    ASSERT_TRUE(driver.start()) << driver.server.error();
    config.host.port_fw_indi = driver.server.port();
    const std::string folder = fs::path(std::getenv("HOME")) / "slow_wheel";
    fs::create_directories(folder);
    auto frame_name = [&](const std::string& path) { return fs::path(path).filename().string(); };
    auto disconnects_of = [&](const std::string& device) {
        int n = 0;
        for (const auto& m : driver.server.messages())
            if (m.device == device && m.name == "CONNECTION" && m.value_of("DISCONNECT") == "On")
                ++n;
        return n;
    };

    auto* panel = new Controls_FilterWheel(frame, &config, &settings, nullptr);
    connect(panel, "Slow Wheel");
    ASSERT_TRUE(pump_until([&] { return panel->filter_box()->GetCount() == 3 && panel->append_box()->IsEnabled(); }));
    {
        const auto [path, filter] = write_fits(settings, folder);
        EXPECT_NE(frame_name(path).find("_Red__data"), std::string::npos) << path;
        EXPECT_EQ(filter, "Red");
    }

    // Blue chosen: while the wheel turns, frames name no filter, in the name or in FILTER.
    lines.clear();
    panel->filter_box()->SetSelection(2);
    send(panel->filter_box(), wxEVT_COMBOBOX, 2);
    ASSERT_TRUE(pump_until([&] { return logged("Filter wheel moving"); }));
    ASSERT_TRUE(driver.server.wait_for([](const Indi_Client_Message& m) { return m.name == "FILTER_SLOT"; }));
    EXPECT_FALSE(logged("Filter changed to: Red")) << "Busy is not an arrival";
    EXPECT_FALSE(panel->filter_box()->IsEnabled());
    for (int frame_number = 0; frame_number < 2; ++frame_number) {
        const auto [path, filter] = write_fits(settings, folder);
        EXPECT_EQ(frame_name(path).find("Red"), std::string::npos) << path;
        EXPECT_EQ(frame_name(path).find("Blue"), std::string::npos) << path;
        EXPECT_EQ(filter, "Not Set") << path;
    }

    // Arrived: the next frame carries Blue in both places.
    driver.server.send(set_number_vector("Slow Wheel", "FILTER_SLOT", {{"FILTER_SLOT_VALUE", "3"}}, "Ok"));
    ASSERT_TRUE(pump_until([&] { return logged("Filter changed to: Blue"); }));
    EXPECT_TRUE(panel->filter_box()->IsEnabled());
    {
        const auto [path, filter] = write_fits(settings, folder);
        EXPECT_NE(frame_name(path).find("_Blue__data"), std::string::npos) << path;
        EXPECT_EQ(filter, "Blue");
    }

    // The camera on the same server is connected elsewhere: the wheel panel stays as it is.
    driver.server.send(set_switch_vector("Wheel Camera", "CONNECTION", {{"CONNECT", true}, {"DISCONNECT", false}}));
    driver.server.send(slot_def("Wheel Camera", 2));
    driver.server.send(names_def("Wheel Camera", {"Luminance", "H-Alpha"}));
    ASSERT_TRUE(pump_until([&] { return logged("Connected to Wheel Camera and is not being watched"); }));
    EXPECT_TRUE(panel->are_controls_available());
    EXPECT_NE(panel->FindWindow(Orvantel_Panels::id_device_disconnect), nullptr);
    EXPECT_EQ(settings.filter_name, "Blue");

    // The same wheel chosen again is simply kept: no reconnection, the filter stays named.
    auto* devices = dynamic_cast<wxChoice*>(panel->FindWindow(Orvantel_Panels::id_device_choice));
    ASSERT_NE(devices, nullptr);
    const int wheel_disconnects = disconnects_of("Slow Wheel");
    choose(devices, "Slow Wheel");
    ASSERT_TRUE(pump_until([&] { return logged("Slow Wheel is connected and selected"); }));
    EXPECT_EQ(disconnects_of("Slow Wheel"), wheel_disconnects);
    EXPECT_TRUE(panel->are_controls_available());
    EXPECT_EQ(settings.filter_name, "Blue");

    // The camera chosen in this panel is taken as it stands: never disconnected under its user.
    choose(devices, "Wheel Camera");
    ASSERT_TRUE(pump_until([&] { return panel->filter_box()->GetCount() == 2; }));
    EXPECT_EQ(panel->filter_box()->GetString(0), "Luminance");
    EXPECT_EQ(disconnects_of("Wheel Camera"), 0);
    EXPECT_EQ(settings.filter_name, "Luminance");

    // The server dies: later frames name no filter.
    boxes->push_answer(Orvantel::Message_Answer_Button::ok);
    driver.server.stop(true);
    ASSERT_TRUE(pump_until([&] { return panel->FindWindow(Orvantel_Panels::id_server_connect) != nullptr; }));
    EXPECT_FALSE(panel->are_controls_available());
    {
        const auto [path, filter] = write_fits(settings, folder);
        EXPECT_NE(frame_name(path).find("__data"), std::string::npos) << path;
        for (const char* name : {"Red", "Blue", "Luminance"})
            EXPECT_EQ(frame_name(path).find(name), std::string::npos) << path;
        EXPECT_EQ(filter, "Not Set");
    }
}

// The server dies while the wheel turns: the panel's busy indicator ends with it.
TEST_F(Indi_Panels, TheWheelsBusyIndicatorEndsWhenItsServerDiesDuringAMove)
{
    using namespace Orvantel::Testing;
    Fake_Driver driver;
    driver.add_device("Slow Wheel", 16,
                      {def_number_vector("Slow Wheel", "FILTER_SLOT", "Filter Wheel",
                                         {{"FILTER_SLOT_VALUE", "Filter", "%g", 1, 3, 1, "1"}}),
                       def_text_vector("Slow Wheel", "FILTER_NAME", "Filter Wheel",
                                       {{"FILTER_SLOT_NAME_1", "Red"}, {"FILTER_SLOT_NAME_2", "Green"},
                                        {"FILTER_SLOT_NAME_3", "Blue"}},
                                       "rw")});
    // Asked to move, it only ever says Busy.
    driver.answer("Slow Wheel", "FILTER_SLOT", [](const Indi_Client_Message&) {
        return std::vector<std::string>{
            set_number_vector("Slow Wheel", "FILTER_SLOT", {{"FILTER_SLOT_VALUE", "1"}}, "Busy")};
    });
    ASSERT_TRUE(driver.start()) << driver.server.error();
    config.host.port_fw_indi = driver.server.port();
    auto* panel = new Controls_FilterWheel(frame, &config, &settings, nullptr);
    connect(panel, "Slow Wheel");
    ASSERT_TRUE(pump_until([&] { return panel->filter_box()->GetCount() == 3 && panel->append_box()->IsEnabled(); }));
    lines.clear();
    panel->filter_box()->SetSelection(2);
    send(panel->filter_box(), wxEVT_COMBOBOX, 2);
    ASSERT_TRUE(pump_until([&] { return logged("Filter wheel moving"); }));
    EXPECT_TRUE(panel->is_busy()) << "busy while it turns";

    boxes->push_answer(Orvantel::Message_Answer_Button::ok);
    driver.server.stop(true);
    ASSERT_TRUE(pump_until([&] { return panel->FindWindow(Orvantel_Panels::id_server_connect) != nullptr; }));
    EXPECT_FALSE(panel->is_busy()) << "the move ended with the server";
    EXPECT_TRUE(logged("Filter change not completed: the connection to the server was lost."));
}

// A wheel that never answers a change (its link silent): the wait ends at the time-out, which
// the log names, and the filter box is usable again.
TEST_F(Indi_Panels, AFilterChangeTheWheelNeverAnswersEndsAtItsTimeOut)
{
    using namespace Orvantel::Testing;
    Fake_Driver driver;
    driver.add_device("Mute Wheel", 16,
                      {def_number_vector("Mute Wheel", "FILTER_SLOT", "Filter Wheel",
                                         {{"FILTER_SLOT_VALUE", "Filter", "%g", 1, 3, 1, "1"}}),
                       def_text_vector("Mute Wheel", "FILTER_NAME", "Filter Wheel",
                                       {{"FILTER_SLOT_NAME_1", "Red"}, {"FILTER_SLOT_NAME_2", "Green"},
                                        {"FILTER_SLOT_NAME_3", "Blue"}},
                                       "rw")});
    driver.answer("Mute Wheel", "FILTER_SLOT", [](const Indi_Client_Message&) { return std::vector<std::string>{}; });
    ASSERT_TRUE(driver.start()) << driver.server.error();
    config.host.port_fw_indi = driver.server.port();
    auto* panel = new Controls_FilterWheel(frame, &config, &settings, nullptr);
    config.devices.move_timeout = 1;   // the options' move time-out, short
    connect(panel, "Mute Wheel");
    ASSERT_TRUE(pump_until([&] { return panel->filter_box()->GetCount() == 3 && panel->append_box()->IsEnabled(); }));
    lines.clear();
    panel->filter_box()->SetSelection(2);
    send(panel->filter_box(), wxEVT_COMBOBOX, 2);
    EXPECT_TRUE(panel->is_busy());
    ASSERT_TRUE(pump_until([&] { return !panel->is_busy(); })) << "the wait never ended";
    EXPECT_TRUE(logged("ERROR: Filter change timed out: the filter wheel did not report reaching Blue within 1 s. "
                       "Check the wheel and its connection, then choose the filter again."));
    EXPECT_TRUE(panel->filter_box()->IsEnabled());
    EXPECT_EQ(panel->filter_box()->GetSelection(), 0) << "the last filter it reported";
    EXPECT_TRUE(settings.filter_name.empty()) << "no filter named while its place is unknown";
}

// A focuser that starts a move and then reports nothing more (its link silent): the move's
// wait ends at the time-out, which the log names.
TEST_F(Indi_Panels, AFocuserMoveThatGoesSilentEndsAtItsTimeOut)
{
    using namespace Orvantel::Testing;
    Fake_Driver driver;
    driver.add_device("Stuck Focuser", 8,
                      {def_number_vector("Stuck Focuser", "ABS_FOCUS_POSITION", "Main Control",
                                         {{"FOCUS_ABSOLUTE_POSITION", "Ticks", "%g", 0, 50000, 1, "100"}})});
    // Asked to move, it says Busy once, then never speaks again.
    driver.answer("Stuck Focuser", "ABS_FOCUS_POSITION", [](const Indi_Client_Message&) {
        return std::vector<std::string>{
            set_number_vector("Stuck Focuser", "ABS_FOCUS_POSITION", {{"FOCUS_ABSOLUTE_POSITION", "200"}}, "Busy")};
    });
    ASSERT_TRUE(driver.start()) << driver.server.error();
    config.host.port_focuser_indi = driver.server.port();
    auto* panel = new Controls_Focuser(frame, &config, nullptr);
    config.devices.move_timeout = 1;   // the options' move time-out, short
    connect(panel, "Stuck Focuser");
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "100"; })) << panel->position_text();
    lines.clear();
    panel->position_field()->SetValue("30000");
    click(panel, Controls_Focuser::id_goto);
    ASSERT_TRUE(pump_until([&] { return logged("Focuser is moving to position: 200"); }));
    EXPECT_TRUE(panel->is_busy());
    ASSERT_TRUE(pump_until([&] { return !panel->is_busy(); })) << "the wait never ended";
    EXPECT_TRUE(logged("ERROR: Focuser move timed out: the focuser reported nothing for 1 s. Check the focuser and "
                       "its connection, then move it again."));
}

TEST_F(Indi_Panels, FocuserNumbersThatDoNotReadAsOneAreRefusedAndNothingIsSent)
{
    auto* panel = new Controls_Focuser(frame, &config, nullptr);
    // The direction choice is usable only once the focuser has told its direction: before, it
    // is empty and greyed (as it stays for a focuser without a reverse property).
    auto* direction = dynamic_cast<wxChoice*>(panel->FindWindow(Controls_Focuser::id_direction));
    ASSERT_NE(direction, nullptr);
    EXPECT_FALSE(direction->IsEnabled());
    EXPECT_EQ(direction->GetSelection(), wxNOT_FOUND);
    connect(panel, "Focuser Simulator");
    ASSERT_TRUE(pump_until([&] { return panel->position_text() != "No Data" && panel->maximum_text() != "No Data"; }));
    pump_until([&] { return direction->GetSelection() != wxNOT_FOUND; }, 5);
    EXPECT_EQ(direction->IsEnabled(), direction->GetSelection() != wxNOT_FOUND) << "usable exactly when it shows one";
    const std::string element = "Focuser Simulator.ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION";
    panel->position_field()->SetValue("30000");
    click(panel, Controls_Focuser::id_goto);
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "30000"; }, 60)) << panel->position_text();
    const std::string maximum = panel->maximum_text().utf8_string();

    // Typed or pasted past the digits-only filter: each is refused by GOTO and by Enter alike.
    auto* backlash_field = dynamic_cast<wxTextCtrl*>(panel->FindWindow(Controls_Focuser::id_backlash_steps));
    ASSERT_NE(backlash_field, nullptr);
    auto* backlash_box = dynamic_cast<wxCheckBox*>(panel->FindWindow(Controls_Focuser::id_backlash));
    ASSERT_NE(backlash_box, nullptr);
    backlash_box->SetValue(true);
    send(backlash_box, wxEVT_CHECKBOX, 1);
    ASSERT_TRUE(backlash_field->IsEnabled());
    for (const char* bad : {"99999999999", "4294967291", "-5", "2.5", "12abc", "0x20", " ", "1e4"}) {
        lines.clear();
        const size_t boxes_before = boxes->requests().size();
        panel->position_field()->SetValue(bad);
        click(panel, Controls_Focuser::id_goto);
        send(panel->position_field(), wxEVT_TEXT_ENTER);
        const auto requests = boxes->requests();
        ASSERT_EQ(requests.size(), boxes_before + 2) << bad;
        for (size_t i = boxes_before; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].title, "Invalid Entry") << bad;
            EXPECT_EQ(requests[i].text, "Focuser position: enter a whole number from 0 to " + maximum + ".") << bad;
        }
        backlash_field->SetValue(bad);
        send(backlash_field, wxEVT_TEXT_ENTER);
        ASSERT_EQ(boxes->requests().size(), boxes_before + 3) << bad;
        EXPECT_EQ(boxes->requests().back().text, "Backlash steps: enter a whole number from 0 to 2147483647.");
        for (const auto& line : lines)
            EXPECT_EQ(line.find("position: "), std::string::npos) << bad << ": " << line;
    }
    // Past the focuser's travel.
    panel->position_field()->SetValue(std::to_string(std::stoll(maximum) + 1));
    click(panel, Controls_Focuser::id_goto);
    EXPECT_EQ(boxes->requests().back().title, "Invalid Entry");

    // Nothing of it reached the focuser: it still stands where it was sent last.
    EXPECT_EQ(server_value(server->port(), element), "30000");
    EXPECT_EQ(panel->position_text(), "30000");
}

// A focuser's and a wheel's driver crash; the server starts them again and defines their
// devices anew: each panel offers its device again, chosen and ready to connect, and it
// connects again.
TEST_F(Indi_Panels, DevicesWhoseDriversRestartComeBackInTheirPanelsAndConnectAgain)
{
    auto* focuser = new Controls_Focuser(frame, &config, nullptr);
    auto* wheel = new Controls_FilterWheel(frame, &config, &settings, nullptr);
    const std::pair<BaseControls_Server*, const char*> panels[] = {{focuser, "Focuser Simulator"},
                                                                   {wheel, "Filter Simulator"}};
    for (const auto& [panel, device] : panels)
        connect(panel, device);
    if (HasFatalFailure())
        return;
    for (const char* program : {"indi_simulator_focus", "indi_simulator_wheel"}) {
        const pid_t driver = Orvantel::Testing::driver_of(server->pid(), program);
        ASSERT_GT(driver, 0) << program;
        ASSERT_EQ(::kill(driver, SIGKILL), 0);
    }
    for (const auto& entry : panels) {
        // Plain names: clang 14, which builds the sanitizer tree, cannot capture a structured binding.
        auto* const panel = entry.first;
        const std::string device = entry.second;
        SCOPED_TRACE(device);
        auto* devices = dynamic_cast<wxChoice*>(panel->FindWindow(Orvantel_Panels::id_device_choice));
        ASSERT_NE(devices, nullptr);
        // Gone (its button back at Connect), then offered again, chosen as it was.
        EXPECT_TRUE(pump_until([&] { return panel->FindWindow(Orvantel_Panels::id_device_disconnect) == nullptr; }));
        EXPECT_TRUE(pump_until([&] {
            wxWindow* button = panel->FindWindow(Orvantel_Panels::id_device_connect);
            return devices->GetStringSelection() == device && button && button->IsEnabled();
        })) << server->output();
        EXPECT_EQ(devices->FindString(device), devices->GetSelection()) << "listed once";
        EXPECT_TRUE(logged(std::string("Removed Device: ") + device));
        click(panel, Orvantel_Panels::id_device_connect);
        EXPECT_TRUE(pump_until([&] { return panel->FindWindow(Orvantel_Panels::id_device_disconnect) != nullptr; }))
            << "connected again";
        EXPECT_TRUE(pump_until([&] { return panel->are_controls_available(); }));
    }
    EXPECT_TRUE(pump_until([&] { return wheel->filter_box()->GetCount() > 0; })) << "the wheel's filters again";
    // The first Connect after the restart reads the new drivers' properties: both move.
    ASSERT_TRUE(pump_until([&] { return wheel->filter_box()->IsEnabled(); }));
    lines.clear();
    const int other = wheel->filter_box()->GetSelection() == 1 ? 2 : 1;
    wheel->filter_box()->SetSelection(other);
    send(wheel->filter_box(), wxEVT_COMBOBOX, other);
    EXPECT_TRUE(pump_until([&] {
        return logged("Filter changed to: " + wheel->filter_box()->GetString(static_cast<unsigned>(other)).utf8_string());
    })) << server->output();
    ASSERT_TRUE(pump_until([&] {
        try {
            return focuser->device()->max_position(true) > 0;
        } catch (const std::exception&) {
            return false;
        }
    })) << "the focuser's limits again";
    focuser->device()->set_position(31000);
    EXPECT_TRUE(pump_until([&] {
        try {
            return focuser->device()->position() == 31000;
        } catch (const std::exception&) {
            return false;
        }
    })) << server->output();
}

TEST_F(Indi_Panels, FocuserPresetIsStoredAndRecalled)
{
    auto* panel = new Controls_Focuser(frame, &config, nullptr);
    connect(panel, "Focuser Simulator");
    ASSERT_TRUE(pump_until([&] { return panel->position_text() != "No Data"; }));
    EXPECT_EQ(panel->preset_choice()->GetCount(), 0u);
    EXPECT_FALSE(panel->FindWindow(Controls_Focuser::id_preset_goto)->IsEnabled()) << "no preset to go to";

    // Somewhere to come back to.
    panel->position_field()->SetValue("32000");
    click(panel, Controls_Focuser::id_goto);
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "32000"; }, 60)) << panel->position_text();
    EXPECT_EQ(server_value(server->port(), "Focuser Simulator.ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION"), "32000");

    // "ADD" opens the focus-profile dialog for the present position; the user names it.
    window_test::when_modal<UI_FocusProfiles>([](UI_FocusProfiles* d) {
        d->name_field()->SetValue("Sharp at dusk");
        wxCommandEvent add(wxEVT_BUTTON, UI_FocusProfiles::id_add);
        add.SetEventObject(d->FindWindow(UI_FocusProfiles::id_add));
        d->GetEventHandler()->ProcessEvent(add);
    });
    click(panel, Controls_Focuser::id_preset_add);
    ASSERT_EQ(panel->preset_choice()->GetStringSelection(), "Sharp at dusk");
    EXPECT_EQ(panel->preset_value_field()->GetValue(), "32000");
    EXPECT_TRUE(pump_until([&] { return logged("Added new focus preset: Sharp at dusk with value: 32000"); }, 5));

    // Away, and back by the preset.
    panel->position_field()->SetValue("30500");
    click(panel, Controls_Focuser::id_goto);
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "30500"; }, 60)) << panel->position_text();
    click(panel, Controls_Focuser::id_preset_goto);
    EXPECT_TRUE(pump_until([&] { return logged("Refocusing with profile: Sharp at dusk, value: 32000"); }, 5));
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "32000"; }, 60)) << panel->position_text();
    EXPECT_TRUE(logged("Focuser is at position: 32000"));

    // The limits wizard follows the focuser through the panel while it is open.
    std::string seen;
    window_test::when_modal<UI_Focuser_Limits>([panel, &seen](UI_Focuser_Limits* d) {
        panel->device()->set_position(31500);
        poll_then_close(
            [d, &seen] {
                seen = d->current_label()->GetLabel().utf8_string();
                return seen == "31500";
            },
            [d] {
                wxCommandEvent close(wxEVT_BUTTON, UI_Focuser_Limits::id_close);
                close.SetEventObject(d->FindWindow(UI_Focuser_Limits::id_close));
                d->GetEventHandler()->ProcessEvent(close);
            });
    });
    click(panel, Controls_Focuser::id_limits_setup);
    EXPECT_EQ(seen, "31500") << "the wizard shows the position the panel forwarded";
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "31500"; }, 60));

    // Auto Focus opens from the same page and hears of the focuser's end of motion.
    std::string heard;
    window_test::when_modal<UI_AutoFocus>([panel, &heard](UI_AutoFocus* d) {
        panel->device()->set_position(31000);
        poll_then_close(
            [d, &heard] {
                const wxArrayString lines = d->messages()->GetStrings();
                for (const wxString& l : lines)
                    if (l.utf8_string() == "[AUTO-FOCUS] Current focuser position 31000")
                        heard = l.utf8_string();
                return !heard.empty();
            },
            [d] { d->Close(); });
    });
    click(panel, Controls_Focuser::id_auto_focus);
    EXPECT_EQ(heard, "[AUTO-FOCUS] Current focuser position 31000");
    ASSERT_TRUE(pump_until([&] { return panel->position_text() == "31000"; }, 60));

    // Deleted: nothing selected, nothing to recall.
    boxes->push_answer(Orvantel::Message_Answer_Button::yes);
    click(panel, Controls_Focuser::id_preset_delete);
    EXPECT_EQ(panel->preset_choice()->GetCount(), 0u);
    EXPECT_EQ(panel->preset_value_field()->GetValue(), "");
    EXPECT_FALSE(panel->FindWindow(Controls_Focuser::id_preset_goto)->IsEnabled());
}

TEST_F(Indi_Panels, CameraPropertiesChangedFromThePanelReachTheServer)
{
    Orvantel::Cam_Processor* camera_slot = nullptr;
    auto* panel = new Controls_Camera(frame, &camera_slot);
    EXPECT_EQ(panel->status(), "Camera Not Connected");

    Orvantel_INDI::Indi_Camera camera;
    camera_slot = &camera;
    camera.attach_panel(panel, nullptr);
    camera.connect_server("127.0.0.1", server->port());
    const auto names = camera.discover_cameras();
    const auto it = std::find(names.begin(), names.end(), "CCD Simulator");
    ASSERT_NE(it, names.end());
    camera.open_camera(int(it - names.begin()));
    ASSERT_TRUE(pump_until([&] { return panel->status() == "Camera Connected" && !panel->numbers().empty(); }))
        << panel->status().utf8_string();
    EXPECT_TRUE(panel->are_controls_available());

    // The gain typed into its spin control.
    Camera_Property_Control* gain = nullptr;
    for (const auto& r : panel->numbers())
        if (r->property_name == "CCD_GAIN")
            gain = r.get();
    ASSERT_NE(gain, nullptr) << "the simulator's gain is shown";
    ASSERT_NE(gain->spin_ctrl, nullptr);
    const int target = gain->spin_ctrl->GetValue() == 37 ? 38 : 37;
    gain->spin_ctrl->SetValue(target);
    wxSpinEvent changed(wxEVT_SPINCTRL, Controls_Camera::id_spin);
    changed.SetEventObject(gain->spin_ctrl);
    changed.SetPosition(target);
    gain->spin_ctrl->GetEventHandler()->ProcessEvent(changed);
    const std::string element = "CCD Simulator.CCD_GAIN.GAIN";
    EXPECT_TRUE(pump_until([&] { return std::atof(server_value(server->port(), element).c_str()) == target; }, 20))
        << element << " = " << server_value(server->port(), element);

    // Abort Exposure with nothing exposing: one line either way, and the panel stays usable.
    Camera_Property_Control* abort = nullptr;
    for (const auto& r : panel->switches())
        if (r->property_name == "CCD_ABORT_EXPOSURE")
            abort = r.get();
    ASSERT_NE(abort, nullptr);
    click(panel, Controls_Camera::id_abort);
    EXPECT_TRUE(pump_until([&] { return logged("Exposure aborted") || logged("Exposure abort failed"); }, 10));

    // Closing the camera takes the controls away.
    camera.cleanup();
    ASSERT_TRUE(pump_until([&] { return panel->status() == "Camera Not Connected"; }));
    EXPECT_TRUE(panel->numbers().empty());
    EXPECT_TRUE(panel->switches().empty());
    EXPECT_FALSE(panel->are_controls_available());
    camera_slot = nullptr;
    camera.attach_panel(nullptr, nullptr);
}

ORV_GUI_TEST_MAIN()
