// The side-panel bases on a real window (under Xvfb), driven as a user drives them: button
// clicks as the command events they send, typed text, and the device client's queued events.
#include "../app/widgets/gui_test_support.h"
#include "../app/widgets/layout_check.h"

#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/indicators.h"
#include "app/wx_text.h"
#include "panels/server_panel_base.h"
#include "panels/simple_panel_base.h"
#include "panels/submenu_panel_base.h"

#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Orv_Test::Frame_Fixture;
using window_test::pump;
using namespace Orvantel_Panels;

namespace {

// What the panel queued on its parent (the test frame stands where the side column is).
struct Posted {
    // Filled by the two handlers bound in SetUp, so an entry appears here after the queue has been
    // pumped, not at the moment the panel posts it.
    std::vector<std::pair<int, std::string>> lines;   // kind, text
    int relayouts = 0;
};

// Stands in for a derived panel with sub-menus. The using-declarations make the base's members
// public here, so a test can call them directly through the pointer.
class Page_Panel : public BaseControls_Submenus {
public:
    Page_Panel(wxWindow* parent, const std::vector<wxString>& names) : BaseControls_Submenus(parent, "Test", names)
    {
        // The bound comes from the base's own count, so an empty name list runs the loop zero
        // times and leaves page_controls empty.
        for (int i = 0; i < get_submenu_count(); ++i) {
            auto* row = new wxBoxSizer(wxVERTICAL);
            // The parent is controls_parent(), not the panel itself; the tests search that same
            // window's children for the notice and the LED.
            auto* button = new wxButton(controls_parent(), 7000 + i, "page control");
            row->Add(button);
            page_controls.push_back(button);
            // An accepted row belongs to the page afterwards. An index outside the pages throws
            // std::out_of_range and the row stays with the caller.
            add_to_page(row, i);
        }
        // As every derived panel does once its pages are filled.
        hide_pages();
    }
    using BaseControls_Submenus::add_to_page;
    using BaseControls_Submenus::hide_pages;
    using BaseControls_Submenus::post_log;
    using BaseControls_Submenus::set_activity;
    using BaseControls_Submenus::set_controls_available;
    using BaseControls_Submenus::set_expanded;
    using BaseControls_Submenus::show_current_page;
    // Indexed by page number: page_controls[1] is the button on the page opened by
    // id_first_submenu + 1. The windows belong to their parent, and these are plain pointers to
    // them.
    std::vector<wxButton*> page_controls;
};

// A device panel whose "client" is the test: it records what the base asked of it.
class Device_Panel : public BaseControls_Server {
public:
    explicit Device_Panel(wxWindow* parent) : BaseControls_Server(parent, "Mount", {"Pointing", "Motion"})
    {
        init_server_settings({"127.0.0.1", "Indigo-Host.local"}, {7624, 7625}, 0, 0, 1);
    }
    void connect_server(const std::string& host, int port, int framework) override
    {
        // Recorded before the possible throw, so a failed attempt leaves an entry too. After one
        // failure and one success, calls holds two lines and the successful one is calls[1].
        calls.push_back("connect_server " + host + " " + std::to_string(port) + " " + std::to_string(framework));
        if (fail_connect)
            throw std::runtime_error("Error 7: ( Unable to connect )");
    }
    void disconnect_server() override { calls.push_back("disconnect_server"); }
    void choose_device(const std::string& name) override
    {
        calls.push_back("choose_device " + name);
        // Reports the newly chosen device as not connected, which puts the device row in the state
        // where Connect can be pressed.
        set_device_connected(false);
    }
    void connect_device(const std::string& name, bool connect) override
    {
        // One override serves both directions; the leading word tells them apart, so connecting
        // gives "connect_device Telescope Simulator".
        calls.push_back(std::string(connect ? "connect_device " : "disconnect_device ") + name);
    }
    // Keeps just the latest request and adds nothing to calls, so calls.back() still names the
    // last client action after the controls were switched.
    void enable_controls(bool enable) override { controls_enabled = enable; }
    void open_connection_parameters() override { calls.push_back("open_connection_parameters"); }
    using BaseControls_Server::set_device_connected;

    // In call order and not cleared by drain(), which resets what the frame received and nothing
    // else.
    std::vector<std::string> calls;
    bool fail_connect = false;
    bool controls_enabled = false;
};

class Plain_Panel : public BaseControls_Simple {
public:
    explicit Plain_Panel(wxWindow* parent) : BaseControls_Simple(parent, "General")
    {
        auto* row = new wxBoxSizer(wxVERTICAL);
        control = new wxButton(controls_parent(), 7100, "control");
        row->Add(control);
        add_to_controls(row);
        // Comes after the control has been added, so expanding shows it. No call to
        // set_controls_available is needed: the control is visible and the notice hidden from the
        // start.
        set_expanded(true);
    }
    wxButton* control = nullptr;
};

// Gives each test a shown frame that records what panels post to it. Panels are created with plain
// new because the parent window destroys its children.
class Panel_Bases : public Frame_Fixture {
protected:
    void SetUp() override
    {
        Frame_Fixture::SetUp();
        if (!frame)
            return;
        // Both handlers listen for the same event type and differ by id alone: event_log_line adds
        // to the text list, event_relayout raises the counter. Bound before any panel exists, so
        // nothing posted during construction is missed.
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) {
            posted.lines.emplace_back(e.GetInt(), e.GetString().utf8_string());
        }, event_log_line);
        frame->Bind(EVT_ORV_QZ, [this](Orv_QZ_Event&) { ++posted.relayouts; }, event_relayout);
        frame->Show();
    }

    static void click(wxWindow* panel, int id) { window_test::click(panel, id); }
    // Plays the device client: builds the event, queues it on the panel and pumps until it is
    // handled, so a test can check the result on the next line. In the device connection tests,
    // state 0 means connected and 1 disconnected.
    static void client_event(wxWindow* panel, int id, int kind, const std::string& text, int state = 0,
                             int exit_code = 0)
    {
        Orv_QZ_Event event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{id});
        // The panel under test accepts events with kind 0 and ignores the one sent with kind 2.
        event.int1 = kind;
        event.int2 = exit_code;
        event.SetInt(state);
        event.SetString(Orvantel::to_wx(text));
        // Queued, not processed in place, as with a real client. wxWidgets queues a copy, so the
        // local event may go out of scope.
        panel->GetEventHandler()->AddPendingEvent(event);
        pump();
    }
    // Pumps before clearing; the other way round, events still in the queue would arrive
    // afterwards and be counted against the next step.
    void drain()
    {
        pump();
        posted = Posted{};
    }
    // Returns an empty string when nothing was logged, so a comparison fails with a readable
    // message instead of reading past an empty list.
    std::string last_line() const { return posted.lines.empty() ? std::string() : posted.lines.back().second; }
    // IsShown() reports the window's own flag and ignores hidden parents. A child in a hidden
    // container can still count as shown, which is why the STOP button and its parent are checked
    // separately.
    static bool shown(wxWindow* w) { return w->IsShown(); }

    Posted posted;
};

} // namespace

TEST_F(Panel_Bases, SubMenuCountsAndIds)
{
    // With no names the Setup and STOP buttons must still exist, and the first sub-menu id must
    // match no window.
    auto* none = new Page_Panel(frame, {});
    EXPECT_NE(none->FindWindow(id_setup), nullptr);
    EXPECT_EQ(none->FindWindow(id_first_submenu), nullptr);
    EXPECT_NE(none->FindWindow(id_stop), nullptr);

    std::vector<wxString> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(wxString::Format("Menu %d", i));
    auto* full = new Page_Panel(frame, ten);
    // Sub-menu ids run consecutively from id_first_submenu in the order of the names, so button i
    // carries the tooltip of name i.
    for (int i = 0; i < 10; ++i) {
        wxWindow* button = full->FindWindow(id_first_submenu + i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetToolTipText(), ten[i]);
    }
    EXPECT_EQ(full->FindWindow(6013), nullptr);
    EXPECT_EQ(full->FindWindow(id_setup)->GetToolTipText(), "Setup");
    auto refused = std::make_unique<wxBoxSizer>(wxVERTICAL);   // still the caller's when refused
    // Ten pages have indices 0 to 9, so 10 is the first one past the end.
    EXPECT_THROW(full->add_to_page(refused.get(), 10), std::out_of_range);

    ten.push_back("Menu 10");
    try {
        // A local object, since the constructor is expected to throw; should it succeed, the panel
        // is destroyed at the end of the try block and does not stay on the frame.
        Page_Panel eleven(frame, ten);
        ADD_FAILURE() << "eleven sub-menus were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Too many controls");
    }
}

TEST_F(Panel_Bases, ViewsPagesCollapseAndOneRelayoutPerAction)
{
    auto* panel = new Page_Panel(frame, {"A", "B"});
    frame->Layout();
    // Drops whatever construction and layout posted, so the relayout count for the first click
    // starts at zero.
    drain();
    wxWindow* setup = panel->FindWindow(id_setup);
    wxWindow* first = panel->FindWindow(id_first_submenu);
    wxWindow* second = panel->FindWindow(id_first_submenu + 1);
    wxWindow* no_controls = nullptr;
    // The notice is found by its label among the children. The page buttons are labelled "page
    // control", so they cannot match.
    for (wxWindow* child : panel->controls_parent()->GetChildren())
        if (child->GetLabel() == "No Controls Available")
            no_controls = child;
    ASSERT_NE(no_controls, nullptr);

    // The Setup view at start: its button disabled, the sub-menu buttons enabled, no pages.
    EXPECT_FALSE(setup->IsEnabled());
    EXPECT_TRUE(first->IsEnabled() && second->IsEnabled());
    EXPECT_FALSE(shown(panel->page_controls[0]));
    EXPECT_FALSE(shown(no_controls));

    // A page while controls are not available: only the notice.
    click(panel, id_first_submenu + 1);
    pump();
    EXPECT_EQ(posted.relayouts, 1);
    // Pages count from 0, so the second button gives page 1; Setup is page -1, as checked further
    // down.
    EXPECT_EQ(panel->get_current_page(), 1);
    EXPECT_TRUE(setup->IsEnabled());
    EXPECT_FALSE(second->IsEnabled());
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_TRUE(shown(no_controls));
    EXPECT_FALSE(shown(panel->page_controls[1]));

    panel->set_controls_available(true);
    // Availability is set first and the page shown afterwards, so that showing it picks the page's
    // controls over the notice.
    panel->show_current_page();
    EXPECT_FALSE(shown(no_controls));
    EXPECT_TRUE(shown(panel->page_controls[1]));
    EXPECT_FALSE(shown(panel->page_controls[0]));

    // Collapse and expand again: the page comes back.
    drain();
    click(panel, id_minimise);
    EXPECT_TRUE(panel->is_collapsed());
    EXPECT_FALSE(shown(panel->page_controls[1]));
    // The button's glyph tells the state: a downward triangle while collapsed, an upward one while
    // expanded.
    EXPECT_EQ(panel->FindWindow(id_minimise)->GetLabel(), Orvantel::to_wx("\u25BC"));
    click(panel, id_minimise);
    EXPECT_FALSE(panel->is_collapsed());
    EXPECT_TRUE(shown(panel->page_controls[1]));
    EXPECT_FALSE(shown(no_controls));
    EXPECT_EQ(panel->FindWindow(id_minimise)->GetLabel(), Orvantel::to_wx("\u25B2"));

    // Back to Setup; collapsing and expanding keeps the notice hidden there.
    click(panel, id_setup);
    click(panel, id_minimise);
    click(panel, id_minimise);
    EXPECT_EQ(panel->get_current_page(), -1);
    EXPECT_FALSE(shown(no_controls));
    EXPECT_FALSE(shown(panel->page_controls[1]));

    // Busy without STOP shows the indicator even while collapsed.
    click(panel, id_minimise);
    // The first argument is busy, the second whether STOP is offered. With true, false the
    // indicator around the button is visible and the button itself is hidden.
    panel->set_activity(true, false);
    EXPECT_TRUE(shown(panel->FindWindow(id_stop)->GetParent()));
    EXPECT_FALSE(shown(panel->FindWindow(id_stop)));
    panel->set_expanded(true);
    panel->set_activity(true, true);
    EXPECT_TRUE(shown(panel->FindWindow(id_stop)));
    panel->set_activity(false, false);
    EXPECT_FALSE(shown(panel->FindWindow(id_stop)->GetParent()));
    // Relayout requests are queued events, so they have to be delivered before the total is
    // compared.
    pump();
    // Six clicks, one set_expanded, three set_activity calls.
    EXPECT_EQ(posted.relayouts, 10);
}

TEST_F(Panel_Bases, StopReachesTheDerivedPanelsHandlerAndLogsCarryTheKind)
{
    auto* panel = new Page_Panel(frame, {"A"});
    int stops = 0;
    // The button's command event travels up from the button to the panel, so a handler bound on
    // the panel by id receives the click.
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++stops; }, id_stop);
    panel->set_activity(true, true);
    click(panel, id_stop);
    EXPECT_EQ(stops, 1);
    // Clears what set_activity posted, so the log line that follows must be the single entry.
    drain();
    panel->post_log("hello");
    pump();
    ASSERT_EQ(posted.lines.size(), 1u);
    EXPECT_EQ(posted.lines[0].first, 0);
    EXPECT_EQ(posted.lines[0].second, "hello");
}

TEST_F(Panel_Bases, CharacterSets)
{
    struct Case {
        int set;
        // Tested character by character, not as a whole: "fe80::1" checks that each of its
        // letters, digits and colons is in the set.
        const char* accepted;
        const char* refused;
    };
    // Set 9 has an empty accepted string, so its first loop does nothing; the case shows that this
    // number lets neither a digit nor a letter through.
    const Case cases[] = {
        {0, "Pi-Mount.local", " _/"},
        {0, "192.168.0.10", "@"},
        {0, "fe80::1", "%"},
        {1, "7624", ".-a"},
        {3, "1.5", "-a"},
        {4, "-12", ".a"},
        {9, "", "0a"},
    };
    for (const Case& c : cases) {
        const wxTextValidator validator = make_char_validator(c.set);
        // Examines the validator's list of permitted characters without typing anything. Real
        // keystrokes are covered by the host name test.
        const wxString all = validator.GetCharIncludes();
        for (const char* p = c.accepted; *p; ++p)
            EXPECT_NE(all.Find(*p), wxNOT_FOUND) << "set " << c.set << " refuses '" << *p << "'";
        for (const char* p = c.refused; *p; ++p)
            EXPECT_EQ(all.Find(*p), wxNOT_FOUND) << "set " << c.set << " accepts '" << *p << "'";
    }
}

TEST_F(Panel_Bases, PortTable)
{
    struct Case {
        const char* text;
        // Zero can mark refusal because it lies outside the valid range 1 to 65535 and is itself a
        // refused input.
        int port;   // 0: refused
    };
    // Covers both edges of the range: 65535 is returned, 65536 throws. Surrounding spaces are
    // tolerated, but "12a" is refused although it begins with digits, and 76240000000 does not fit
    // a 32-bit int.
    const Case cases[] = {{"7624", 7624}, {"1", 1}, {"65535", 65535}, {" 7625 ", 7625}, {"0", 0},
                          {"65536", 0},   {"99999", 0}, {"76240000000", 0}, {"", 0}, {"12a", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        if (c.port) {
            EXPECT_EQ(parse_server_port(c.text), c.port) << c.text;
        } else {
            // Empty, malformed and out-of-range text all raise the same exception type, so a
            // caller needs a single catch for a bad port.
            EXPECT_THROW(parse_server_port(c.text), std::invalid_argument) << c.text;
        }
    }
}

TEST_F(Panel_Bases, ServerRowsFollowTheUserAndTheClient)
{
    // Collects the message boxes raised during the whole test, to be read back at the end. It is
    // in place before the panel is created.
    auto boxes = std::make_shared<Orvantel::Scripted_Message_Service>();
    Orvantel::Scoped_Message_Service scoped(boxes);
    auto* panel = new Device_Panel(frame);
    frame->Layout();
    auto* framework = static_cast<wxChoice*>(panel->FindWindow(id_framework));
    auto* host = static_cast<wxTextCtrl*>(panel->FindWindow(id_host));
    auto* port = static_cast<wxTextCtrl*>(panel->FindWindow(id_port));
    wxWindow* server_button = panel->FindWindow(id_server_connect);
    // The casts above are static, so this catches a missing window but not one of another type
    // under the same id.
    ASSERT_TRUE(framework && host && port && server_button);
    EXPECT_EQ(framework->GetStringSelection(), "INDIGO");
    EXPECT_EQ(host->GetValue(), "Indigo-Host.local");
    EXPECT_EQ(port->GetValue(), "7625");
    EXPECT_TRUE(server_button->IsEnabled());
    EXPECT_FALSE(panel->FindWindow(id_device_connect)->IsEnabled());
    EXPECT_FALSE(panel->FindWindow(id_connection_setup)->IsEnabled());

    // Clearing the port disables Connect Server; the other framework refills both fields.
    port->SetValue("");
    // SetValue sends a text event, so the button reacts at once without pumping.
    EXPECT_FALSE(server_button->IsEnabled());
    framework->SetSelection(0);
    // SetSelection changes the control without sending an event, so the user's choice is imitated
    // by building the event and processing it directly.
    wxCommandEvent choice(wxEVT_CHOICE, id_framework);
    choice.SetEventObject(framework);
    framework->GetEventHandler()->ProcessEvent(choice);
    EXPECT_EQ(host->GetValue(), "127.0.0.1");
    EXPECT_EQ(port->GetValue(), "7624");
    EXPECT_TRUE(server_button->IsEnabled());

    // An overflowing port is refused before any connection is attempted.
    port->SetValue("76240000000");
    drain();
    click(panel, id_server_connect);
    pump();
    // An empty record shows that the port was parsed before connect_server was called; the
    // override would have left a line even on failure.
    EXPECT_TRUE(panel->calls.empty());
    EXPECT_TRUE(server_button->IsEnabled());
    EXPECT_NE(last_line().find("1 to 65535"), std::string::npos) << last_line();

    // A failed connection attempt: its text in the log, the button usable again.
    port->SetValue("7624");
    panel->fail_connect = true;
    click(panel, id_server_connect);
    pump();
    EXPECT_EQ(last_line(), "Error 7: ( Unable to connect )");
    EXPECT_TRUE(server_button->IsEnabled());
    panel->fail_connect = false;

    click(panel, id_server_connect);
    // The failed attempt is calls[0] and this one calls[1]; the port refused earlier added
    // nothing.
    ASSERT_EQ(panel->calls.size(), 2u);
    EXPECT_EQ(panel->calls[1], "connect_server 127.0.0.1 7624 0");
    // A successful call only starts the connection. The button stays disabled until the client
    // reports the server as connected.
    EXPECT_FALSE(server_button->IsEnabled());
    // Another panel's client is ignored.
    client_event(panel, Orvantel::Ids::qz_server_connected, 2, "127.0.0.1 on 7624");
    EXPECT_FALSE(server_button->IsEnabled());
    client_event(panel, Orvantel::Ids::qz_server_connected, 0, "127.0.0.1 on 7624");
    EXPECT_EQ(last_line(), "Connected to 127.0.0.1 on 7624");
    EXPECT_EQ(server_button->GetLabel(), "Disconnect Server");
    // The same window changes its label and id, so server_button remains valid while a lookup by
    // id_server_connect would no longer find it.
    EXPECT_EQ(server_button->GetId(), id_server_disconnect);
    EXPECT_FALSE(host->IsEnabled() || port->IsEnabled() || framework->IsEnabled());

    // Devices arrive; choosing one asks the panel, connecting goes through the client.
    client_event(panel, Orvantel::Ids::qz_device_added, 0, "Telescope Simulator");
    client_event(panel, Orvantel::Ids::qz_device_added, 0, "Other Mount");
    auto* devices = static_cast<wxChoice*>(panel->FindWindow(id_device_choice));
    EXPECT_TRUE(devices->IsEnabled());
    EXPECT_EQ(devices->GetCount(), 2u);
    devices->SetSelection(0);
    wxCommandEvent pick(wxEVT_CHOICE, id_device_choice);
    pick.SetEventObject(devices);
    devices->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ(panel->calls.back(), "choose_device Telescope Simulator");
    EXPECT_TRUE(panel->FindWindow(id_device_connect)->IsEnabled());
    EXPECT_TRUE(panel->FindWindow(id_connection_setup)->IsEnabled());

    // The LED is located by type among the children, and the lambda is called on the spot so that
    // led receives the result, or null when there is none.
    auto* led = [&]() -> qzLED* {
        for (wxWindow* child : panel->controls_parent()->GetChildren())
            if (auto* l = dynamic_cast<qzLED*>(child))
                return l;
        return nullptr;
    }();
    ASSERT_NE(led, nullptr);
    click(panel, id_device_connect);
    EXPECT_EQ(panel->calls.back(), "connect_device Telescope Simulator");
    // A blinking LED may be caught in either phase, so a running timer counts as well.
    EXPECT_EQ(led->shown() == qzLED::Shown::blink || led->timer_running(), true);
    EXPECT_FALSE(panel->FindWindow(id_device_connect)->IsEnabled());
    client_event(panel, Orvantel::Ids::qz_device_connection, 0, "Telescope Simulator", 0);
    EXPECT_EQ(last_line(), "Connected to Telescope Simulator and is being watched");
    EXPECT_EQ(led->shown(), qzLED::Shown::on);
    EXPECT_TRUE(panel->controls_enabled);
    EXPECT_TRUE(panel->are_controls_available());
    ASSERT_NE(panel->FindWindow(id_device_disconnect), nullptr);
    EXPECT_EQ(panel->FindWindow(id_device_disconnect)->GetLabel(), "Disconnect");
    EXPECT_FALSE(panel->FindWindow(id_connection_setup)->IsEnabled());

    // Another device's report is logged and changes nothing of ours.
    for (int state : {1, 0}) {
        // State 1 is sent first, then 0, so the other device is seen both leaving and arriving
        // while ours stays connected.
        client_event(panel, Orvantel::Ids::qz_device_connection, 0, "Other Mount", state);
        EXPECT_EQ(last_line(), state ? "Disconnected from Other Mount"
                                     : "Connected to Other Mount and is not being watched");
        EXPECT_TRUE(panel->are_controls_available());
        EXPECT_TRUE(panel->controls_enabled);
        EXPECT_EQ(led->shown(), qzLED::Shown::on);
    }

    // Removing another device keeps the selection; removing the chosen one clears it.
    client_event(panel, Orvantel::Ids::qz_device_removed, 0, "Other Mount");
    EXPECT_EQ(devices->GetStringSelection(), "Telescope Simulator");
    client_event(panel, Orvantel::Ids::qz_device_removed, 0, "Telescope Simulator");
    // The list is checked by selection and the panel by its controls: losing the chosen device
    // must clear both, and turn the LED off.
    EXPECT_EQ(devices->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(led->shown(), qzLED::Shown::off);
    EXPECT_FALSE(panel->FindWindow(id_device_connect)->IsEnabled());
    EXPECT_FALSE(panel->controls_enabled);

    // Defined again (its driver restarted; its CONNECTION, off, comes before it is listed): the
    // chosen device comes back chosen and ready to connect, listed once however often announced.
    client_event(panel, Orvantel::Ids::qz_device_connection, 0, "Telescope Simulator", 1);
    client_event(panel, Orvantel::Ids::qz_device_added, 0, "Telescope Simulator");
    client_event(panel, Orvantel::Ids::qz_device_added, 0, "Telescope Simulator");
    // Both devices were removed above, so two announcements of one name must leave a count of 1,
    // not 2.
    EXPECT_EQ(devices->GetCount(), 1u);
    EXPECT_EQ(devices->GetStringSelection(), "Telescope Simulator");
    // Nobody picked the device this time; the base itself made the call when the remembered name
    // was listed again.
    EXPECT_EQ(panel->calls.back(), "choose_device Telescope Simulator");
    EXPECT_EQ(led->shown(), qzLED::Shown::off);
    // Connected again, for the end of the server.
    click(panel, id_device_connect);
    EXPECT_EQ(panel->calls.back(), "connect_device Telescope Simulator");
    client_event(panel, Orvantel::Ids::qz_device_connection, 0, "Telescope Simulator", 0);
    // The controls must be on here, otherwise finding them off after the server ends would prove
    // nothing.
    ASSERT_TRUE(panel->controls_enabled);

    // The server ends on its own: the rows go back, the panel's controls are switched off,
    // a warning names the device type.
    client_event(panel, Orvantel::Ids::qz_server_disconnected, 0, "127.0.0.1 on 7624", 0, -1);
    EXPECT_FALSE(panel->controls_enabled) << "no device is left to control";
    EXPECT_FALSE(panel->are_controls_available());
    EXPECT_EQ(server_button->GetLabel(), "Connect");
    EXPECT_EQ(server_button->GetId(), id_server_connect);
    EXPECT_TRUE(host->IsEnabled() && port->IsEnabled() && framework->IsEnabled());
    EXPECT_EQ(devices->GetCount(), 0u);
    const auto requests = boxes->requests();
    // Exactly one box for the whole test: the refused port and the failed connection were reported
    // in the log and raised none.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Warning");
    EXPECT_EQ(requests[0].text,
              "The server unexpectedly terminated for device type: Mount.\n\nServices are no longer available.");
}

TEST_F(Panel_Bases, HostNamesWithCapitalsAndHyphensCanBeTyped)
{
    auto* panel = new Device_Panel(frame);
    frame->Layout();
    auto* host = static_cast<wxTextCtrl*>(panel->FindWindow(id_host));
    // Removes the initial host name so that the comparison at the end sees just the typed text.
    host->SetValue("");
    host->SetFocus();
    // The X server delivers focus and keys in its own time: wait for each, never for a while.
    ASSERT_TRUE(window_test::pump_until([&] { return host->HasFocus(); }, 20));
    // Sends real key input, which passes through the validator's character filter; SetValue would
    // bypass it. A filter without capitals or the hyphen would turn "Pi-Mount" into something
    // shorter.
    window_test::X_Input typist;
    typist.type("Pi-Mount");
    EXPECT_TRUE(window_test::pump_until([&] { return host->GetValue() == "Pi-Mount"; }, 20)) << host->GetValue();
}

TEST_F(Panel_Bases, ChosenDeviceConnectedWithoutSelectionStaysUnavailable)
{
    auto* panel = new Device_Panel(frame);
    // No server is connected and no device chosen. The button takes on its Disconnect id and
    // label, yet stays disabled, and the panel's controls are not switched on.
    panel->set_device_connected(true);
    EXPECT_FALSE(panel->FindWindow(id_device_disconnect)->IsEnabled());
    EXPECT_EQ(panel->FindWindow(id_device_disconnect)->GetLabel(), "Disconnect");
    EXPECT_FALSE(panel->FindWindow(id_connection_setup)->IsEnabled());
    EXPECT_FALSE(panel->are_controls_available());
    EXPECT_FALSE(panel->controls_enabled);
}

TEST_F(Panel_Bases, SimplePanelToggles)
{
    auto* panel = new Plain_Panel(frame);
    frame->Layout();
    wxWindow* no_controls = nullptr;
    for (wxWindow* child : panel->controls_parent()->GetChildren())
        if (child->GetLabel() == "No Controls Available")
            no_controls = child;
    ASSERT_NE(no_controls, nullptr);
    EXPECT_FALSE(shown(no_controls));
    EXPECT_TRUE(shown(panel->control));
    // Discards what construction posted, so the two clicks below must account for exactly two
    // relayouts.
    drain();
    click(panel, id_minimise);
    EXPECT_TRUE(panel->is_collapsed());
    EXPECT_FALSE(shown(panel->control));
    click(panel, id_minimise);
    EXPECT_TRUE(shown(panel->control));
    EXPECT_FALSE(shown(no_controls));
    pump();
    EXPECT_EQ(posted.relayouts, 2);
}

// GoogleTest registers each TEST_F through static initialisation before main runs, so a test
// defined below this line takes part like the ones above.
ORV_GUI_TEST_MAIN()

// Both bases in a scrolling column as the main window stacks them: each at its content's
// height, collapsed and expanded. A panel that scrolls by itself (as the bases once did) gets
// the best height of a scroll bar, and the layout check names it.
TEST_F(Panel_Bases, InTheColumnEachPanelStandsAtItsContentsHeight)
{
    auto* column = new wxScrolledWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    column->SetScrollRate(5, 5);
    auto* column_sizer = new wxBoxSizer(wxVERTICAL);
    column->SetSizer(column_sizer);
    auto* pages = new Page_Panel(column, {"Tracking", "Park"});
    auto* plain = new Plain_Panel(column);
    // The list type is spelled out because the two panels have different classes and none could be
    // deduced. Proportion 0 with wxEXPAND stretches the width and leaves the height to the
    // content.
    for (wxWindow* panel : std::initializer_list<wxWindow*>{plain, pages})
        column_sizer->Add(panel, 0, wxEXPAND | wxALL, 0);
    auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
    frame_sizer->Add(column, 1, wxEXPAND);
    frame->SetSizer(frame_sizer);
    // FitInside updates the column's scrollable area from its sizer, the layouts then place the
    // windows, and the pump lets the toolkit act on the new sizes.
    auto relayout = [&] {
        column->FitInside();
        column->Layout();
        frame->Layout();
        pump();
    };
    relayout();
    window_test::pump_until([&] { return pages->IsShownOnScreen(); }, 1);
    // Run after each change of state. The text names the state, so a failure shows at which stage
    // a panel went wrong.
    auto check = [&](const char* when) {
        relayout();
        for (wxWindow* panel : std::initializer_list<wxWindow*>{plain, pages}) {
            // GTK moves the panel's own X window on a later pass of its loop.
            std::vector<std::string> faults;
            // Repeats the check until it finds no faults or the limit passes. Each try overwrites
            // the list, so a failure reports the last layout seen, not a passing one.
            window_test::pump_until(
                [&] {
                    faults = Orv_Test::layout_faults(panel);
                    return faults.empty();
                },
                5);
            EXPECT_TRUE(faults.empty()) << when << Orv_Test::joined(faults);
            // The visible area must be at least as tall as the sizer's minimum, otherwise part of
            // the content is cut off.
            EXPECT_GE(panel->GetClientSize().y, panel->GetSizer()->GetMinSize().y) << when;
        }
    };
    check("at start");
    click(pages, id_first_submenu + 1);
    // Switches the page from the notice to its own control, which changes the content and with it
    // the height the column must give.
    pages->set_controls_available(true);
    pages->show_current_page();
    check("on a page with its controls");
    click(pages, id_minimise);
    click(plain, id_minimise);
    check("collapsed");
    click(pages, id_minimise);
    click(plain, id_minimise);
    check("expanded again");

    // The counter-check: scrolling is switched on in the panels themselves to show that the layout
    // check can fail. The cast goes sideways from wxWindow to the scrolling base, hence
    // dynamic_cast, and relies on both panels having that base.
    for (wxWindow* panel : std::initializer_list<wxWindow*>{plain, pages})
        dynamic_cast<wxScrollHelperBase*>(panel)->SetScrollRate(5, 5);
    column_sizer->Layout();
    // Drops the cached best sizes, so the next layout asks the panels again and gets the heights
    // that apply with scrolling on.
    for (wxWindow* panel : std::initializer_list<wxWindow*>{plain, pages})
        panel->InvalidateBestSize();
    relayout();
    for (wxWindow* panel : std::initializer_list<wxWindow*>{plain, pages}) {
        const auto faults = Orv_Test::layout_faults(panel);
        // Squashed, or its content pushed out of what it shows.
        EXPECT_FALSE(faults.empty()) << "a panel that scrolls by itself";
        // The reverse of the condition in check: the panel is now given less height than its
        // content needs.
        EXPECT_LT(panel->GetSize().y, panel->GetSizer()->GetMinSize().y);
    }
}
