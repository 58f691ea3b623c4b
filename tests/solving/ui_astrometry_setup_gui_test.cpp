// The plate-solver setup dialog under Xvfb, driven as a user drives it (clicks, typed text, the
// solver choice) with its boxes answered by a script: the solver of each dialog kind, the test
// of ASTAP (the stand-in) and of the web service (the loopback service), the busy refusal while
// a web test runs and its cancel, the confirmation of a wide search, saving and cancelling, the
// API key in a password field and encrypted in the file.
#include "../app/widgets/gui_test_support.h"

#include "app/advanced_config.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "astrometry_service_peer.h"
#include "solving/astrometry_net.h"
#include "solving/ui_astrometry_setup.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace Orvantel;
using namespace Orvantel_Astrometry;
using Orvantel::Testing::Astrometry_Service_Peer;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::alive;
using window_test::choose;
using window_test::pump_until;
using window_test::send_click;

// The build defines this path. It serves both as the configured binary and as the file a scripted
// chooser returns, so the dialog's path field can be compared with it.
const std::string standin = ORV_ASTAP_STANDIN;
const std::string banner = "ASTAP astrometric solver version CLI-standin";


// Newest line first: index 0, or front(), is the line logged last. Each call reads the list again,
// so a result kept from before an action does not show what the action logged.
std::vector<std::string> log_lines(const UI_Astrometry_Setup* d) { return window_test::items(d->controls().log_list); }

// Matches a whole line after the "[SOLVER] " prefix, at any position in the log; a part of a line
// does not match.
bool logged(const UI_Astrometry_Setup* d, const std::string& text)
{
    const auto lines = log_lines(d);
    return std::find(lines.begin(), lines.end(), "[SOLVER] " + text) != lines.end();
}

// GoogleTest builds a new fixture for each test, so the settings record and the message script
// start afresh every time. The dialogs work on `config` itself, which is why the tests can read a
// save, or its absence, straight from it.
class SetupDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        config.solver.astap_path = standin;
        config.solver.tmp_image_path = std::getenv("HOME");
        // The dialog shows this fraction as a percentage: 0.5 puts the slider at 50 with the text
        // "50 %".
        config.solver.astrometry_net_image_scale = 0.5;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp ended early, so events are pumped only if the
        // GUI was really started. The pump also finishes off dialogs that a test closed in its
        // last line.
        if (Orv_Test::Gui_Environment::started)
            window_test::pump();
        // The transport belongs to the class and not to one dialog, so it is set back to an empty
        // one here and cannot carry over into the next test.
        Astrometry_Net::set_transport({});
    }
    // `kind` picks the setting that holds the solver: 0 reads type_main, 1 type_image and 2
    // type_flip. The caller gets a plain pointer and does not delete it: the dialog goes away once
    // it is saved, cancelled or closed and events are pumped, after which the pointer may only be
    // handed to alive().
    UI_Astrometry_Setup* open(int kind)
    {
        auto* d = new UI_Astrometry_Setup(config, kind);
        d->Show();
        window_test::pump();
        return d;
    }

    Advanced_Config config;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    // Built from `script`, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    Scoped_Message_Service scope{script};
};

} // namespace

TEST_F(SetupDialog, EachKindShowsItsOwnSolverAndAstapIsTestedAtOnce)
{
    // The other two kinds are set to the web service, so ASTAP can only appear if kind 2 reads
    // type_flip.
    config.solver.type_main = 1;
    config.solver.type_image = 1;
    config.solver.type_flip = 0;
    auto* d = open(2);
    const auto& ui = d->controls();
    EXPECT_EQ(d->GetTitle(), "Astrometry Setup");
    ASSERT_EQ(ui.solver_choice->GetCount(), 2u);
    EXPECT_EQ(ui.solver_choice->GetString(0), "ASTAP");
    EXPECT_EQ(ui.solver_choice->GetString(1), "Astrometry.Net (Online)");
    EXPECT_EQ(ui.solver_choice->GetSelection(), 0);
    EXPECT_TRUE(ui.astap_area->IsShown());
    EXPECT_FALSE(ui.web_area->IsShown());
    // Nothing was clicked: opening the dialog with ASTAP selected starts its test.
    ASSERT_TRUE(pump_until([&] { return d->passed(); }));
    EXPECT_EQ(ui.astap_state->GetValue(), banner);
    EXPECT_EQ(ui.astap_led->shown(), qzLED::Shown::on);
    EXPECT_TRUE(ui.ok_button->IsEnabled());
    EXPECT_TRUE(logged(d, "Default configuration loaded."));
    EXPECT_TRUE(logged(d, "Solver configuration appears to be functional."));
    EXPECT_EQ(log_lines(d).front(), "[SOLVER] " + banner);

    // An empty time-out makes the configuration invalid; the same line twice is shown once.
    ui.timeout->SetValue("");
    ui.radius->SetValue("");
    EXPECT_EQ(log_lines(d)[0], "[SOLVER] Solver configuration is invalid.");
    EXPECT_NE(log_lines(d)[1], log_lines(d)[0]);
    ui.timeout->SetValue("120");
    ui.radius->SetValue("20");

    // Choosing the file runs the test again; a cancelled database chooser keeps the folder.
    config.solver.astap_star_database = "/keep/this";
    send_click(d, 1001);
    window_test::pump();
    EXPECT_FALSE(alive(d));
    Setup_Choosers choosers;
    std::string asked_in;
    // Stands in for the file dialog and records the folder it is asked to start in. It refers to
    // locals of this test, so the dialog using it must be finished before the test returns.
    choosers.file = [&](const std::string& start) {
        asked_in = start;
        return standin;
    };
    // An empty string is how a chooser reports that the user cancelled.
    choosers.folder = [](const std::string&) { return std::string(); };
    config.solver.astap_path = "/nowhere/astap_cli";
    auto* again = new UI_Astrometry_Setup(config, 2, choosers);
    again->Show();
    window_test::pump();
    EXPECT_EQ(again->controls().astap_state->GetValue(), "ASTAP binary not valid");
    EXPECT_EQ(again->controls().astap_led->shown(), qzLED::Shown::off);
    send_click(again, 1003);
    // The chooser starts in the folder of the configured path, even though that path is not valid:
    // "/nowhere/astap_cli" gives "/nowhere".
    EXPECT_EQ(asked_in, "/nowhere");
    EXPECT_EQ(again->controls().astap_path->GetValue(), standin);
    ASSERT_TRUE(pump_until([&] { return again->passed(); }));
    send_click(again, 1006);
    EXPECT_EQ(again->controls().database->GetValue(), "/keep/this");
    send_click(again, 0 + 1000);
    window_test::pump();
    EXPECT_EQ(config.solver.astap_path, standin);
    EXPECT_EQ(config.solver.type_flip, 0);
}

TEST_F(SetupDialog, AWideSearchWithAutomaticFieldAsksAndCancelChangesNothing)
{
    // A full copy, because the dialog writes into `config`; every "nothing changed" check below
    // compares with it.
    const Advanced_Config before = config;
    auto* d = open(0);
    const auto& ui = d->controls();
    ASSERT_TRUE(pump_until([&] { return d->passed(); }));
    // The question comes above 40: 41 with the automatic field asks, while 40 at the end of this
    // test saves without asking.
    ui.radius->SetValue("41");
    ui.auto_fov->SetValue(true);
    // Changed along with the rest so that a save that is refused halfway would show up in
    // mount_settle_time.
    ui.settle->SetValue("15");
    // The answer has to be queued before the click, since the question is asked while the click is
    // being handled.
    script->push_answer(Message_Answer_Button::no);
    send_click(d, 1000);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Information");
    EXPECT_EQ(script->requests()[0].text, "Setting a radius of 41 and 'Auto Filed of View' could take longer to "
                                          "solve.\n\nDo you want to use this configuration?");
    EXPECT_TRUE(alive(d));
    EXPECT_EQ(config.solver.astap_radius, before.solver.astap_radius);

    // A field that must hold a whole number refuses the save and keeps the dialog open.
    ui.solve_count->SetValue("");
    script->push_answer(Message_Answer_Button::yes);
    send_click(d, 1000);
    // One question from the first attempt, the same question again because the radius is still 41,
    // and then the error for the empty field: 1 + 1 + 1 = 3.
    ASSERT_EQ(script->requests().size(), 3u);
    EXPECT_EQ(script->requests()[2].title, "Error");
    EXPECT_TRUE(alive(d));
    EXPECT_EQ(config.solver.mount_settle_time, before.solver.mount_settle_time);

    // Cancel and the close box leave the record as it was.
    send_click(d, 1001);
    window_test::pump();
    EXPECT_FALSE(alive(d));
    auto* closed = open(0);
    closed->controls().radius->SetValue("5");
    closed->Close();
    window_test::pump();
    EXPECT_FALSE(alive(closed));
    EXPECT_EQ(config.solver.astap_radius, before.solver.astap_radius);
    EXPECT_EQ(config.solver.solve_count, before.solver.solve_count);

    // 40, or the box unticked, saves at once.
    auto* saved = open(0);
    ASSERT_TRUE(pump_until([&] { return saved->passed(); }));
    saved->controls().radius->SetValue("40");
    saved->controls().auto_fov->SetValue(true);
    // Drops the three earlier requests, so that an empty list speaks for this save alone.
    script->clear();
    send_click(saved, 1000);
    EXPECT_TRUE(script->requests().empty());
    window_test::pump();
    EXPECT_FALSE(alive(saved));
    EXPECT_EQ(config.solver.astap_radius, 40);
    EXPECT_TRUE(config.solver.astap_auto_fov);
}

TEST_F(SetupDialog, AWebTestIsBusyUntilItEndsAndItsCancelEndsIt)
{
    // The stalled login holds the web test in its connecting state. With a prompt reply the test
    // could be over before the busy checks run.
    Astrometry_Service_Peer peer({.script_json = R"([{"match": "login", "reply": "stall"}])"});
    ASSERT_TRUE(peer.start()) << peer.error();
    config.solver.type_main = 1;
    config.solver.astrometry_net_url = peer.address();
    config.solver.astrometry_net_port = peer.port();
    config.solver.astrometry_net_apikey = "test-api-key-0123";
    auto* d = open(0);
    const auto& ui = d->controls();
    EXPECT_TRUE(ui.web_area->IsShown());
    EXPECT_FALSE(ui.astap_area->IsShown());
    EXPECT_TRUE(d->testing());   // busy from the call on
    ASSERT_TRUE(pump_until([&] { return ui.web_state->GetValue() == "Connecting..."; }));
    EXPECT_EQ(ui.test_button->GetLabel(), "CANCEL");
    EXPECT_FALSE(ui.ok_button->IsEnabled());
    EXPECT_FALSE(ui.api_key->IsEnabled());

    send_click(d, 1001);   // Cancel
    choose(ui.solver_choice, 0);
    ASSERT_EQ(script->requests().size(), 2u);
    for (const Message_Request& r : script->requests()) {
        EXPECT_EQ(r.title, "Operating in Progress");
        EXPECT_EQ(r.text, "An operation is in progress.\n\nYou must cancel the current operation before using "
                          "this option.");
    }
    // The refused choice of entry 0 is taken back, so the list again shows the solver under test.
    EXPECT_EQ(ui.solver_choice->GetSelection(), 1);
    EXPECT_TRUE(alive(d));

    // One button has two ids: 1005 while a test runs, when it cancels, and 1004 otherwise, when it
    // starts a test. A click must be sent with the id of the current state.
    send_click(d, 1005);   // the Test button while testing
    EXPECT_TRUE(logged(d, "Attempting to kill the connection, please wait"));
    ASSERT_TRUE(pump_until([&] { return !d->testing(); }));
    EXPECT_EQ(ui.web_state->GetValue(), "Successfully Cancelled");
    EXPECT_EQ(ui.web_led->shown(), qzLED::Shown::off);
    EXPECT_EQ(ui.test_button->GetLabel(), "Test");
    EXPECT_EQ(ui.test_button->GetId(), 1004);

    // The script's stall is spent: the next test logs in.
    send_click(d, 1004);
    ASSERT_TRUE(pump_until([&] { return d->passed(); }));
    EXPECT_EQ(ui.web_state->GetValue(), "Astrometry.Net is Active");
    EXPECT_EQ(ui.web_led->shown(), qzLED::Shown::on);
    EXPECT_TRUE(logged(d, "Solver configuration appears to be functional."));
    send_click(d, 1001);
    window_test::pump();
    EXPECT_FALSE(alive(d));
}

TEST_F(SetupDialog, TheKeyIsTypedIntoAPasswordFieldAndSavedWithTheWebSettings)
{
    Astrometry_Service_Peer peer({});
    ASSERT_TRUE(peer.start()) << peer.error();
    config.solver.type_image = 1;
    config.solver.astrometry_net_url = peer.address();
    config.solver.astrometry_net_port = peer.port();
    auto* d = open(1);
    const auto& ui = d->controls();
    EXPECT_TRUE(ui.api_key->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(ui.scale->GetValue(), 50);
    EXPECT_EQ(ui.scale_text->GetValue(), "50 %");
    EXPECT_EQ(ui.publicly_visible->GetStringSelection(), "Default");
    // No key yet: the test fails with the service's own words and the dialog stays usable.
    ASSERT_TRUE(pump_until([&] { return !d->testing(); }));
    EXPECT_EQ(ui.web_state->GetValue(), "You must obtain an API Key from " + Astrometry_Net::api_key_page);

    ui.api_key->SetValue("test-api-key-0123");
    send_click(d, 1004);
    ASSERT_TRUE(pump_until([&] { return d->passed(); }));
    // SetValue on a wxSlider sends no event, so the slider event a user's drag would cause is
    // built by hand; the percentage text follows from that event.
    ui.scale->SetValue(75);
    wxCommandEvent moved(wxEVT_SLIDER, 1007);
    moved.SetInt(75);
    moved.SetEventObject(ui.scale);
    ui.scale->GetEventHandler()->ProcessEvent(moved);
    EXPECT_EQ(ui.scale_text->GetValue(), "75 %");
    ui.publicly_visible->SetSelection(1);
    ui.allow_commercial->SetSelection(0);
    send_click(d, 1000);
    window_test::pump();
    EXPECT_FALSE(alive(d));
    EXPECT_EQ(config.solver.astrometry_net_apikey, "test-api-key-0123");
    EXPECT_DOUBLE_EQ(config.solver.astrometry_net_image_scale, 0.75);
    EXPECT_EQ(config.solver.astrometry_net_piblically_visible, 1);
    EXPECT_EQ(config.solver.astrometry_net_allow_commercial_use, 0);
    // This choice was left alone and keeps 2, while the two changed above are saved as the index
    // selected, 1 and 0.
    EXPECT_EQ(config.solver.astrometry_net_allow_modifications, 2);
    EXPECT_EQ(config.solver.astrometry_net_port, peer.port());

    write_advanced_config(config);
    std::ifstream in(std::string(std::getenv("HOME")) + "/.Orvantel/adv_config.conf");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str().find("test-api-key-0123"), std::string::npos);
    // Reading into a new record shows that the key was really stored and can be recovered. The
    // search above only shows that it is not there as plain text.
    Advanced_Config read;
    read_advanced_config(read);
    EXPECT_EQ(read.solver.astrometry_net_apikey, "test-api-key-0123");
}

TEST_F(SetupDialog, AnUnknownSolverIsReportedAndResetSoTheNextOpeningWorks)
{
    // Only 0 (ASTAP) and 1 (web service) exist, so 7 matches no solver. The call returns -1 after
    // the error box and sets the index to 0, which the opening below then uses.
    config.solver.type_image = 7;
    EXPECT_EQ(run_astrometry_setup(config, 1), -1);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Error");
    EXPECT_EQ(script->requests()[0].text, "Invalid plate solver index, index has been reset - please try again.");
    EXPECT_EQ(config.solver.type_image, 0);
    // Goes through every top-level window of the program, so a dialog left over from an earlier
    // test would fail here too.
    for (const wxWindow* w : wxTopLevelWindows)
        EXPECT_EQ(dynamic_cast<const UI_Astrometry_Setup*>(w), nullptr) << "no half-built dialog is left";
    auto* d = open(1);
    EXPECT_EQ(d->solver_kind(), 0);
    send_click(d, 1001);
}

// The log adds its newest line at the top: with the view scrolled down a long log, the next
// line brings the view back to the top, where the user sees it.
TEST_F(SetupDialog, TheLogShowsTheLineItAddsAtTheTop)
{
    config.solver.type_main = 1;
    auto* d = open(2);
    const auto& ui = d->controls();
    ASSERT_TRUE(pump_until([&] { return d->passed(); }));
    wxListBox* list = ui.log_list;
    // Appended straight to the list box, below the dialog's own lines, to make the list longer
    // than its view.
    for (int i = 0; i < 200; ++i)
        list->Append(wxString::Format("[SOLVER] an older line %d", i));
    list->SetFirstItem(int(list->GetCount()) - 1);
    // Confirms that the view has left the top. Otherwise the final check for top item 0 would hold
    // without the dialog having scrolled at all.
    ASSERT_TRUE(pump_until([&] { return list->GetTopItem() > 0; }, 10)) << "the list is longer than its view";
    ui.timeout->SetValue("");   // "Solver configuration is invalid."
    EXPECT_EQ(log_lines(d).front(), "[SOLVER] Solver configuration is invalid.");
    EXPECT_TRUE(pump_until([&] { return list->GetTopItem() == 0; }, 10)) << list->GetTopItem();
    d->Close();
}
