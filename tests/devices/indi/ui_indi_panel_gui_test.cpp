// The INDI server login dialog and the generic property panel on real windows (under Xvfb)
// against a real indiserver with the CCD, wheel, focuser and telescope simulators. Edits are
// checked through a second client (indi_getprop); message boxes go to a scripted service.
#include "../../app/widgets/gui_test_support.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "devices/indi/ui_indi_connect.h"
#include "devices/indi/ui_indi_control_panel.h"
#include "fake_indi_driver.h"
#include "indi_server_peer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using Orvantel::Message_Request;
using Orvantel::Scoped_Message_Service;
using Orvantel::Scripted_Message_Service;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel_INDI::UI_Indi_Connect;
using Orvantel_INDI::UI_Indi_ControlPanel;
using window_test::click;
using window_test::pump;
using window_test::pump_until;

namespace {

constexpr const char* ccd = "CCD Simulator";
constexpr const char* wheel = "Filter Simulator";
constexpr const char* focuser = "Focuser Simulator";
constexpr const char* mount = "Telescope Simulator";

// What a second client reads from the server ("" when nothing).
std::string read_property(int port, const std::string& what)
{
    const std::string command = "indi_getprop -1 -t 2 -p " + std::to_string(port) + " \"" + what + "\" 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

void type_and_set(const UI_Indi_ControlPanel::Element_Widgets* field, const UI_Indi_ControlPanel::Element_Widgets* first,
                  const std::string& text)
{
    field->text_field->SetValue(text);
    click(first->button);
}

bool is_panel_open() { return window_test::top_level<UI_Indi_ControlPanel>() != nullptr; }

int page_index(wxNotebook* book, const std::string& title)
{
    for (size_t i = 0; book && i < book->GetPageCount(); ++i)
        if (book->GetPageText(i).utf8_string() == title)
            return int(i);
    return -1;
}

std::vector<std::string> texts_of(const std::vector<Message_Request>& requests)
{
    std::vector<std::string> t;
    for (const auto& r : requests)
        t.push_back(r.title + ": " + r.text);
    return t;
}

class IndiPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!Orv_Test::Gui_Environment::started)
            return;
        server = new Indi_Server_Peer();
        if (!server->start())
            start_error = server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        ASSERT_TRUE(start_error.empty()) << start_error;
    }
    void TearDown() override
    {
        if (panel && is_panel_open())
            panel->Destroy();
        if (Orv_Test::Gui_Environment::started)
            pump();
    }

    // A panel connected through its login dialog, shown without a modal loop of its own.
    UI_Indi_ControlPanel* open_panel(int port)
    {
        window_test::when_modal<UI_Indi_Connect>([port](UI_Indi_Connect* d) {
            d->port_field()->SetValue(std::to_string(port));
            wxCommandEvent e(wxEVT_BUTTON, UI_Indi_Connect::id_connect);
            d->ProcessWindowEvent(e);
        });
        panel = new UI_Indi_ControlPanel(config);
        panel->Show();
        return panel;
    }

    bool has_view(const char* device, const char* property)
    {
        return panel->registry().find(device, property) != nullptr;
    }

    static Indi_Server_Peer* server;
    static std::string start_error;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    Orvantel::Advanced_Config config;
    UI_Indi_ControlPanel* panel = nullptr;
};
Indi_Server_Peer* IndiPanelTest::server = nullptr;
std::string IndiPanelTest::start_error;

} // namespace

TEST_F(IndiPanelTest, LoginOffersTheStoredServerAndKeepsItOnlyAfterAConnection)
{
    // A refused connection keeps the dialog open with the address in the message; the port
    // text is read by its leading digits.
    const int nobody = Indi_Server_Peer::free_port();
    std::string shown_host, shown_port;
    bool still_open = false;
    window_test::when_modal<UI_Indi_Connect>([&](UI_Indi_Connect* d) {
        shown_host = d->host_field()->GetValue().utf8_string();
        shown_port = d->port_field()->GetValue().utf8_string();
        d->port_field()->SetValue(std::to_string(nobody));
        wxCommandEvent e(wxEVT_BUTTON, UI_Indi_Connect::id_connect);
        d->ProcessWindowEvent(e);
        still_open = d->IsModal();
        d->port_field()->SetValue(std::to_string(server->port()) + "abc");
        d->ProcessWindowEvent(e);
    });
    panel = new UI_Indi_ControlPanel(config);
    EXPECT_EQ(shown_host, "127.0.0.1");
    EXPECT_EQ(shown_port, "7624");
    EXPECT_TRUE(still_open);
    const auto boxes = script->requests();
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(texts_of(boxes));
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "Unable to connect to the INDI server at the following address:\n\nHost = 127.0.0.1\nPort = " +
                                 std::to_string(nobody) + "\n\nCheck INDI Server and try the request again.");
    EXPECT_EQ(config.host.port_gui_indi, server->port());
    EXPECT_EQ(config.host.ip_gui_indi, "127.0.0.1");
    panel->Show();
    EXPECT_TRUE(pump_until([&] { return page_index(panel->device_notebook_window(), ccd) >= 0; }));
    panel->Destroy();
    pump();

    // The next opening shows that port; Cancel changes nothing and leaves an empty panel
    // whose message list and Close button still work.
    config.host.ip_gui_indi = "localhost";
    window_test::when_modal<UI_Indi_Connect>([&](UI_Indi_Connect* d) {
        shown_host = d->host_field()->GetValue().utf8_string();
        shown_port = d->port_field()->GetValue().utf8_string();
        d->host_field()->SetValue("192.0.2.1");
        wxCommandEvent e(wxEVT_BUTTON, UI_Indi_Connect::id_cancel);
        d->ProcessWindowEvent(e);
    });
    panel = new UI_Indi_ControlPanel(config);
    EXPECT_EQ(shown_host, "localhost");
    EXPECT_EQ(shown_port, std::to_string(server->port()));
    EXPECT_EQ(config.host.ip_gui_indi, "localhost");
    panel->Show();
    pump();
    EXPECT_EQ(panel->device_notebook_window()->GetPageCount(), 0u);
    panel->add_message_line("first");
    panel->add_message_line("second");
    EXPECT_EQ(panel->message_list_window()->GetString(0), "second");
    EXPECT_EQ(panel->message_list_window()->GetSelection(), 0);
    click(panel->FindWindow(UI_Indi_ControlPanel::id_close));
    pump();
    EXPECT_FALSE(is_panel_open());
}

TEST_F(IndiPanelTest, ShowsEveryDeviceWithItsGroupsAndWidgets)
{
    open_panel(server->port());
    ASSERT_TRUE(pump_until([&] {
        for (const char* d : {ccd, wheel, focuser, mount})
            if (!panel->group_page(d, "Main Control"))
                return false;
        if (!panel->group_page(mount, "Connection") || !panel->group_page(mount, "Options"))
            return false;
        return has_view(mount, "TELESCOPE_INFO") && has_view(ccd, "SIMULATOR_SETTINGS");
    })) << server->output();
    wxNotebook* devices = panel->device_notebook_window();
    EXPECT_EQ(devices->GetPageCount(), 4u);
    for (const char* d : {ccd, wheel, focuser, mount}) {
        SCOPED_TRACE(d);
        EXPECT_GE(page_index(devices, d), 0);
        EXPECT_GE(page_index(panel->device_book(d), "Main Control"), 0);
        // A two-element one-of-many switch: two buttons, the one that is on disabled.
        const auto* on = panel->element_widgets(d, "CONNECTION", "CONNECT");
        const auto* off = panel->element_widgets(d, "CONNECTION", "DISCONNECT");
        ASSERT_TRUE(on && off && on->button && off->button);
        EXPECT_TRUE(on->button->IsEnabled());
        EXPECT_FALSE(off->button->IsEnabled());
        EXPECT_GE(on->button->GetMinSize().GetWidth(), 150);
    }
    // Six baud rates: one choice with the one that is on selected.
    const auto* baud = panel->element_widgets(mount, "DEVICE_BAUD_RATE", "9600");
    ASSERT_TRUE(baud && baud->choice);
    EXPECT_EQ(baud->choice->GetCount(), 6u);
    EXPECT_EQ(baud->choice->GetStringSelection(), "9600");
    // Numbers without a step are text fields in full precision; with a step, spin controls.
    const auto* aperture = panel->element_widgets(mount, "TELESCOPE_INFO", "TELESCOPE_APERTURE");
    ASSERT_TRUE(aperture && aperture->text_field);
    EXPECT_EQ(aperture->text_field->GetToolTipText(), "Range is 10 to 5000 ( Default 120 )");
    const auto* xres = panel->element_widgets(ccd, "SIMULATOR_SETTINGS", "SIM_XRES");
    ASSERT_TRUE(xres && xres->spin);
    EXPECT_EQ(xres->spin->GetDigits(), 0u);
    EXPECT_DOUBLE_EQ(xres->spin->GetValue(), 1280);
    const auto* pixel = panel->element_widgets(ccd, "SIMULATOR_SETTINGS", "SIM_XSIZE");
    ASSERT_TRUE(pixel && pixel->spin);
    EXPECT_EQ(pixel->spin->GetDigits(), 2u);
    // Texts.
    const auto* exec = panel->element_widgets(focuser, "DRIVER_INFO", "DRIVER_EXEC");
    ASSERT_TRUE(exec && exec->text_field);
    EXPECT_EQ(exec->text_field->GetValue(), "indi_simulator_focus");
    EXPECT_FALSE(exec->text_field->IsEditable());

    // The screenshot shows the mount's options page.
    devices->SetSelection(size_t(page_index(devices, mount)));
    panel->device_book(mount)->SetSelection(size_t(page_index(panel->device_book(mount), "Options")));
    panel->Raise();
    pump(std::chrono::milliseconds(300));
    const std::string shot = (window_test::artifact_dir() / "indi_control_panel.png").string();
    EXPECT_TRUE(window_test::save_screen(shot)) << shot;

    // Close is its only closing button: Escape closes it as well.
    window_test::press_escape(panel);
    EXPECT_TRUE(pump_until([&] { return !is_panel_open(); })) << "Escape closes the panel";
}

TEST_F(IndiPanelTest, EditsReachTheServerOrAreRefused)
{
    open_panel(server->port());
    ASSERT_TRUE(pump_until([&] { return has_view(mount, "TELESCOPE_INFO"); }));
    const auto* first = panel->element_widgets(mount, "TELESCOPE_INFO", "TELESCOPE_APERTURE");
    const auto* guider = panel->element_widgets(mount, "TELESCOPE_INFO", "GUIDER_APERTURE");
    ASSERT_TRUE(first && first->button && guider && guider->text_field);

    type_and_set(guider, first, "203.25");
    EXPECT_TRUE(pump_until([&] { return read_property(server->port(), "Telescope Simulator.TELESCOPE_INFO.GUIDER_APERTURE") == "203.25"; }))
        << read_property(server->port(), "Telescope Simulator.TELESCOPE_INFO.GUIDER_APERTURE");
    EXPECT_EQ(read_property(server->port(), "Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE"), "120")
        << "the untouched elements are sent as they were";
    EXPECT_TRUE(pump_until([&] { return guider->text_field->GetValue() == "203.25"; }));

    // The server's answer shows even when it repeats the value the field had before the edit.
    type_and_set(guider, first, "203.250");
    EXPECT_TRUE(pump_until([&] { return guider->text_field->GetValue() == "203.25"; })) << guider->text_field->GetValue();

    // Above the maximum: refused in a box, nothing sent.
    type_and_set(guider, first, "6000");
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Out of Range");
    EXPECT_EQ(script->requests()[0].text, "Value is out of range.\n\nHover the mouse over the control to see the allowed ranges.");
    // Letters: an error line, nothing sent.
    type_and_set(guider, first, "wide");
    EXPECT_TRUE(panel->message_list_window()->GetString(0).StartsWith("Error setting control: "))
        << panel->message_list_window()->GetString(0);
    pump(std::chrono::milliseconds(300));
    EXPECT_EQ(read_property(server->port(), "Telescope Simulator.TELESCOPE_INFO.GUIDER_APERTURE"), "203.25");

    // A text property sends every field.
    const auto* gps = panel->element_widgets(mount, "ACTIVE_DEVICES", "ACTIVE_GPS");
    const auto* dome = panel->element_widgets(mount, "ACTIVE_DEVICES", "ACTIVE_DOME");
    ASSERT_TRUE(gps && gps->text_field && gps->button && dome && dome->text_field);
    dome->text_field->SetValue("Dome Two");
    click(gps->button);
    EXPECT_TRUE(pump_until([&] { return read_property(server->port(), "Telescope Simulator.ACTIVE_DEVICES.ACTIVE_DOME") == "Dome Two"; }));
    EXPECT_EQ(read_property(server->port(), "Telescope Simulator.ACTIVE_DEVICES.ACTIVE_GPS"), "GPS Simulator");
    dome->text_field->SetValue("Dome Simulator");
    click(gps->button);
    EXPECT_TRUE(pump_until([&] { return read_property(server->port(), "Telescope Simulator.ACTIVE_DEVICES.ACTIVE_DOME") == "Dome Simulator"; }));
}

TEST_F(IndiPanelTest, SwitchConnectsADeviceWhosePropertiesComeAndGo)
{
    open_panel(server->port());
    ASSERT_TRUE(pump_until([&] { return panel->element_widgets(ccd, "CONNECTION", "CONNECT") != nullptr; }));
    click(panel->element_widgets(ccd, "CONNECTION", "CONNECT")->button);
    ASSERT_TRUE(pump_until([&] { return has_view(ccd, "CCD_EXPOSURE"); })) << server->output();
    EXPECT_EQ(read_property(server->port(), "CCD Simulator.CONNECTION.CONNECT"), "On");
    EXPECT_TRUE(pump_until([&] { return !panel->element_widgets(ccd, "CONNECTION", "CONNECT")->button->IsEnabled(); }));
    ASSERT_TRUE(panel->group_page(ccd, "Image Settings"));
    // The driver's own messages are listed, newest first and selected (turning debugging on
    // is announced by one).
    click(panel->element_widgets(ccd, "DEBUG", "ENABLE")->button);
    EXPECT_TRUE(pump_until([&] { return panel->message_list_window()->GetCount() > 0; }));
    EXPECT_EQ(panel->message_list_window()->GetSelection(), 0);
    click(panel->element_widgets(ccd, "DEBUG", "DISABLE")->button);

    // A choice sends the vector with only the chosen element on.
    ASSERT_TRUE(pump_until([&] { return has_view(focuser, "DEVICE_BAUD_RATE"); }));
    wxChoice* baud = panel->element_widgets(focuser, "DEVICE_BAUD_RATE", "9600")->choice;
    auto choose = [&](int index) { window_test::choose(baud, index); };
    choose(1);
    EXPECT_TRUE(pump_until([&] { return read_property(server->port(), "Focuser Simulator.DEVICE_BAUD_RATE.19200") == "On"; }));
    EXPECT_EQ(read_property(server->port(), "Focuser Simulator.DEVICE_BAUD_RATE.9600"), "Off");
    choose(0);
    EXPECT_TRUE(pump_until([&] { return read_property(server->port(), "Focuser Simulator.DEVICE_BAUD_RATE.9600") == "On"; }));

    // The exposure is refused from here.
    const auto* exposure = panel->element_widgets(ccd, "CCD_EXPOSURE", "CCD_EXPOSURE_VALUE");
    ASSERT_TRUE(exposure && exposure->button);
    click(exposure->button);
    ASSERT_EQ(script->requests().size(), 1u) << testing::PrintToString(texts_of(script->requests()));
    EXPECT_EQ(script->requests()[0].title, "Invalid Option");

    click(panel->element_widgets(ccd, "CONNECTION", "DISCONNECT")->button);
    ASSERT_TRUE(pump_until([&] { return !has_view(ccd, "CCD_EXPOSURE"); }));
    EXPECT_TRUE(pump_until([&] { return !panel->group_page(ccd, "Image Settings"); })) << "its last property went";
    EXPECT_GE(page_index(panel->device_book(ccd), "Main Control"), 0) << "CONNECTION is still there";
    EXPECT_EQ(page_index(panel->device_book(ccd), "Image Settings"), -1);
}

TEST_F(IndiPanelTest, CoordinatesAreShownAndReadAsSexagesimal)
{
    open_panel(server->port());
    ASSERT_TRUE(pump_until([&] { return panel->element_widgets(mount, "CONNECTION", "CONNECT") != nullptr; }));
    click(panel->element_widgets(mount, "CONNECTION", "CONNECT")->button);
    ASSERT_TRUE(pump_until([&] { return has_view(mount, "EQUATORIAL_EOD_COORD") && has_view(mount, "GEOGRAPHIC_COORD"); }))
        << server->output();
    const auto* ra = panel->element_widgets(mount, "EQUATORIAL_EOD_COORD", "RA");
    const auto* lat = panel->element_widgets(mount, "GEOGRAPHIC_COORD", "LAT");
    const auto* elev = panel->element_widgets(mount, "GEOGRAPHIC_COORD", "ELEV");
    ASSERT_TRUE(ra && ra->text_field && lat && lat->text_field && elev && elev->text_field);
    pump(std::chrono::milliseconds(200));
    const std::string shown = ra->text_field->GetValue().utf8_string();
    const double served = std::stod(read_property(server->port(), "Telescope Simulator.EQUATORIAL_EOD_COORD.RA"));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ':'), 2) << shown;
    EXPECT_NEAR(Orvantel_INDI::Panel::read_sexagesimal(shown), served, 2e-3) << shown;
    const std::string latitude = lat->text_field->GetValue().utf8_string();
    EXPECT_EQ(std::count(latitude.begin(), latitude.end(), ':'), 2) << latitude;
    EXPECT_EQ(elev->text_field->GetValue().Find(':'), wxNOT_FOUND) << "a plain format stays plain";

    // An empty part makes the reading fail: an error line and nothing sent.
    const auto* dec = panel->element_widgets(mount, "EQUATORIAL_EOD_COORD", "DEC");
    ASSERT_TRUE(dec && dec->text_field);
    const size_t lines = panel->message_list_window()->GetCount();
    type_and_set(dec, ra, "6::30:0");
    ASSERT_GT(panel->message_list_window()->GetCount(), lines);
    EXPECT_TRUE(panel->message_list_window()->GetString(0).StartsWith("Error setting control: "))
        << panel->message_list_window()->GetString(0);
    EXPECT_EQ(read_property(server->port(), "Telescope Simulator.EQUATORIAL_EOD_COORD.RA").empty(), false);

    click(panel->element_widgets(mount, "CONNECTION", "DISCONNECT")->button);
    EXPECT_TRUE(pump_until([&] { return !has_view(mount, "EQUATORIAL_EOD_COORD"); }));
}

TEST_F(IndiPanelTest, ARemovedDeviceLeavesNothingBehind)
{
    open_panel(server->port());
    ASSERT_TRUE(pump_until([&] { return panel->group_page(focuser, "Main Control") != nullptr; }));
    const std::string fifo = server->home() + "/indififo";
    auto command = [&](const std::string& line) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
        ::close(fd);
    };
    command("stop indi_simulator_focus\n");
    ASSERT_TRUE(pump_until([&] { return page_index(panel->device_notebook_window(), focuser) < 0; })) << server->output();
    EXPECT_FALSE(panel->registry().has_device(focuser));
    EXPECT_EQ(panel->group_page(focuser, "Main Control"), nullptr);
    EXPECT_EQ(panel->element_widgets(focuser, "CONNECTION", "CONNECT"), nullptr);

    // The other devices carry on.
    const auto* aperture = panel->element_widgets(mount, "TELESCOPE_INFO", "TELESCOPE_APERTURE");
    ASSERT_TRUE(aperture && aperture->text_field);
    type_and_set(aperture, aperture, "121");
    EXPECT_TRUE(pump_until([&] { return aperture->text_field->GetValue() == "121"; }));

    // The device returns. libindi 1.9.9 keeps the old device's records and drops the new
    // definitions on the connection that saw it leave, so a new panel shows it.
    command("start indi_simulator_focus\n");
    panel->Destroy();
    pump();
    open_panel(server->port());
    ASSERT_TRUE(pump_until([&] { return panel->element_widgets(focuser, "CONNECTION", "CONNECT") != nullptr; }))
        << server->output();
    EXPECT_GE(page_index(panel->device_book(focuser), "Main Control"), 0);
    click(panel->element_widgets(focuser, "CONNECTION", "CONNECT")->button);
    EXPECT_TRUE(pump_until([&] { return has_view(focuser, "ABS_FOCUS_POSITION"); }));
    click(panel->element_widgets(focuser, "CONNECTION", "DISCONNECT")->button);
    EXPECT_TRUE(pump_until([&] { return !has_view(focuser, "ABS_FOCUS_POSITION"); }));
}

TEST_F(IndiPanelTest, WideVectorsShowAPageAtATimeAndEditsKeepTheRest)
{
    using namespace Orvantel::Testing;
    constexpr const char* wide = "Wide Device";
    Fake_Driver driver;
    std::vector<Number_Def> numbers;
    std::vector<Switch_Def> modes;
    for (int i = 0; i < 1000; ++i) {
        numbers.push_back({"N" + std::to_string(i), "", "%g", 0, 10000, 0, std::to_string(i)});
        modes.push_back({"M" + std::to_string(i), "", i == 0});
    }
    driver.server.define(def_number_vector(wide, "NUMBERS", "Wide", numbers));
    driver.server.define(def_switch_vector(wide, "MODES", "Wide", modes));
    ASSERT_TRUE(driver.start());
    open_panel(driver.server.port());
    ASSERT_TRUE(pump_until([&] { return has_view(wide, "NUMBERS") && has_view(wide, "MODES"); }));
    const size_t page = UI_Indi_ControlPanel::elements_per_page;
    EXPECT_TRUE(panel->element_widgets(wide, "NUMBERS", "N0")->text_field);
    EXPECT_TRUE(panel->element_widgets(wide, "NUMBERS", "N" + std::to_string(page - 1))->text_field);
    EXPECT_FALSE(panel->element_widgets(wide, "NUMBERS", "N" + std::to_string(page))->text_field);
    wxChoice* choice = panel->element_widgets(wide, "MODES", "M0")->choice;
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->GetCount(), page);

    // The next page of numbers; an edit there sends every other element as it was.
    wxScrolledWindow* group = panel->group_page(wide, "Wide");
    ASSERT_TRUE(group);
    for (wxWindow* w : group->GetChildren())   // the numbers' ">" comes first
        if (w->GetId() == UI_Indi_ControlPanel::id_page_next && w->IsEnabled()) {
            click(w);
            break;
        }
    ASSERT_TRUE(pump_until([&] { return panel->element_widgets(wide, "NUMBERS", "N150")->text_field != nullptr; }));
    EXPECT_FALSE(panel->element_widgets(wide, "NUMBERS", "N0")->text_field);
    const auto* n150 = panel->element_widgets(wide, "NUMBERS", "N150");
    EXPECT_EQ(n150->text_field->GetValue(), "150");
    const auto* first = panel->element_widgets(wide, "NUMBERS", "N" + std::to_string(page));
    ASSERT_TRUE(first->button);
    type_and_set(n150, first, "4321");
    EXPECT_TRUE(driver.server.wait_for([](const Indi_Client_Message& m) {
        return m.name == "NUMBERS" && m.elements.size() == 1000 && m.value_of("N150") == "4321" &&
               m.value_of("N0") == "0" && m.value_of("N999") == "999";
    }));

    // A one-of-many choice lists the page's elements; choosing sends that element on.
    choice->SetSelection(7);
    wxCommandEvent chosen(wxEVT_CHOICE, choice->GetId());
    chosen.SetEventObject(choice);
    chosen.SetInt(7);
    choice->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_TRUE(driver.server.wait_for([](const Indi_Client_Message& m) {
        return m.name == "MODES" && m.value_of("M7") == "On";
    }));
}

TEST_F(IndiPanelTest, ALostServerIsReportedAndClosesThePanel)
{
    Indi_Server_Peer own({"indi_simulator_focus"});
    ASSERT_TRUE(own.start()) << own.error();
    open_panel(own.port());
    ASSERT_TRUE(pump_until([&] { return panel->group_page(focuser, "Main Control") != nullptr; }));
    own.kill_now();
    ASSERT_TRUE(pump_until([&] { return !is_panel_open(); }));
    panel = nullptr;
    const auto boxes = script->requests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "INDI Server");
    EXPECT_EQ(boxes[0].text.rfind("INDI Server has disconnected with exit code: ", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text, "INDI Server has disconnected with exit code: 0");
}

ORV_GUI_TEST_MAIN()
