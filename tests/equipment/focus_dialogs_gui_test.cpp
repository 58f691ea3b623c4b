// The focus presets dialog and the focuser limits wizard under Xvfb, against a real
// indiserver with the focuser simulator, driven as a user drives them (typed names and
// positions, GOTO, Enter, Set Limit, Next, ADD, Close and the window's close box), their
// boxes answered by a script; what they store is read back from the focus database.
#include "../app/widgets/gui_test_support.h"
#include "focuser_panel_stand_in.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "astro/orv_database.h"
#include "devices/device_focuser.h"
#include "devices/indi/indi_focuser.h"
#include "equipment/ui_autofocus.h"
#include "equipment/ui_focus_profiles.h"
#include "equipment/ui_focuser_limits.h"
#include "indi_server_peer.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvantel;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel_ADV::Orv_Database;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::choose;
using window_test::click;
using window_test::close_box;
using window_test::press_enter;
using window_test::pump_until;
using window_test::tick;
using window_test::text;

constexpr const char* focuser_name = "Focuser Simulator";




// The window frame's close box.

std::string label(const qzStaticText* t) { return t->GetLabel().utf8_string(); }

class Focus_Dialogs : public ::testing::Test {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        if (!Orv_Test::Gui_Environment::started)
            return;
        server = new Indi_Server_Peer({"indi_simulator_focus"});
        ASSERT_TRUE(server->start(focuser_name)) << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        ASSERT_NE(server, nullptr);
        // The focuser is connected on the server whatever an earlier test left, and the client
        // chooses it once the server has told it so, as the panel does once the server has
        // announced the device: choosing it in the middle of the first report of its
        // properties would leave out those that came before it was chosen.
        ASSERT_EQ(server->set_property(std::string(focuser_name) + ".CONNECTION.CONNECT=On"), 0);
        focuser = std::make_unique<Orvantel_INDI::Indi_Focuser>(&panel);
        focuser->connect_server("127.0.0.1", server->port());
        ASSERT_TRUE(pump_until([&] { return focuser->is_server_connected(); }));
        ASSERT_TRUE(pump_until([&] { return focuser->is_device_connected(focuser_name); })) << server->output();
        focuser->set_device_name(focuser_name);
        focuser->watch_device(focuser_name);
        // A focuser already connected on the server is taken with what it reported: the client
        // does not connect it again (that would disconnect it for its other clients). It is
        // moved only once its position has come.
        ASSERT_TRUE(pump_until([&] {
            try {
                focuser->position();
                return true;
            } catch (const std::exception&) {
                return false;
            }
        })) << "the focuser's position never came; " << server->output();
        // FOCUS_MAX can follow the position on a loaded machine: the limit is set once it is there.
        ASSERT_TRUE(pump_until([&] {
            try {
                if (focuser->max_position(true) <= 0 || !focuser->is_device_connected(focuser_name))
                    return false;
                focuser->set_max_position(100000);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        })) << server->output();
        server->set_property(std::string(focuser_name) + ".POLLING_PERIOD.PERIOD_MS=20");
    }
    void TearDown() override
    {
        if (focuser) {
            focuser->disconnect_server();
            focuser.reset();
        }
        if (Orv_Test::Gui_Environment::started)
            window_test::pump();
    }

    // Until the panel, not only the client, has seen the focuser arrive: a report of the move
    // still queued for the panel would otherwise reach a wizard opened next as its own arrival.
    bool arrived_at(int32_t target)
    {
        try {
            return focuser->position() == target && panel.last_position == target && !panel.moving;
        } catch (const std::exception&) {
            return false;
        }
    }
    void move_and_wait(int32_t target)
    {
        focuser->set_position(target);
        ASSERT_TRUE(pump_until([&] { return arrived_at(target); })) << "the focuser did not reach " << target;
    }

    std::vector<std::string> box_texts()
    {
        std::vector<std::string> texts;
        for (const auto& r : script->requests())
            texts.push_back(r.title + ": " + r.text);
        return texts;
    }

    Orv_Test::Focuser_Panel_Stand_In panel;
    std::unique_ptr<Orvantel_INDI::Indi_Focuser> focuser;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
};
Indi_Server_Peer* Focus_Dialogs::server = nullptr;

// A preset named in the dialog is stored with the position it was given, becomes the active
// preset, and recalled from the database moves the focuser back there.
TEST_F(Focus_Dialogs, PresetStoredAndRecalledMovesTheFocuser)
{
    move_and_wait(31234);
    const int32_t read = focuser->position();

    auto* d = new UI_FocusProfiles(read);
    EXPECT_EQ(label(d->value_label()), "31234");
    window_test::when_modal<UI_FocusProfiles>([&](UI_FocusProfiles* dialog) {
        // The focuser moving meanwhile does not change what is stored.
        focuser->set_position(40000);
        dialog->name_field()->SetValue(Orvantel::to_wx("Mond über Jupiter"));
        click(dialog, UI_FocusProfiles::id_add);
    });
    EXPECT_EQ(d->ShowModal(), 0);
    EXPECT_TRUE(script->requests().empty()) << box_texts()[0];
    {
        Orv_Database db(Orvantel_ADV::database_focus);
        int value = 0;
        db.get_focus_value("Mond über Jupiter", value);
        EXPECT_EQ(value, 31234);
        std::string active;
        db.get_active_focus_profile(active);
        EXPECT_EQ(active, "Mond über Jupiter");
    }

    ASSERT_TRUE(pump_until([&] { return arrived_at(40000); }));
    // Recalling the active preset, as the panel's GOTO does.
    {
        Orv_Database db(Orvantel_ADV::database_focus);
        std::string active;
        db.get_active_focus_profile(active);
        int value = -1;
        db.get_focus_value(active, value);
        ASSERT_EQ(value, 31234);
        move_and_wait(value);
    }
    EXPECT_EQ(focuser->position(), 31234);
}

// The ways the dialog refuses or leaves without storing, each in a fresh dialog.
TEST_F(Focus_Dialogs, PresetNamesRefusedAndClosingStoresNothing)
{
    {
        Orv_Database db(Orvantel_ADV::database_focus);
        db.add_focus_profile("Saturn", 100);
        db.set_active_focus_profile("Saturn");
    }
    struct Case {
        std::string name;
        bool use_close_box;
        std::string box;   // empty: no box, the dialog is closed without storing
    };
    const std::vector<Case> cases = {
        {"SATURN", false, "Database Error: Name already exists, please chose an different name."},
        {"saTurn", false, "Database Error: Name already exists, please chose an different name."},
        {"Tab\tname", false,
         "Database Error: The name holds characters that cannot be stored (tabs, line breaks or other control "
         "characters).\n\nPlease type the name again."},
        {std::string("Esc\x1b") + "ape", true,
         "Database Error: The name holds characters that cannot be stored (tabs, line breaks or other control "
         "characters).\n\nPlease type the name again."},
        {"Never stored", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        auto* d = new UI_FocusProfiles(777);
        window_test::when_modal<UI_FocusProfiles>([&](UI_FocusProfiles* dialog) {
            dialog->name_field()->SetValue(Orvantel::to_wx(c.name));
            if (!c.box.empty()) {
                click(dialog, UI_FocusProfiles::id_add);
                // Still open with the typed name, so the user can change it.
                EXPECT_TRUE(dialog->IsModal());
                EXPECT_EQ(dialog->name_field()->GetValue().utf8_string(), c.name);
            }
            if (c.use_close_box)
                close_box(dialog);
            else
                click(dialog, UI_FocusProfiles::id_close);
        });
        EXPECT_EQ(d->ShowModal(), 1);
        EXPECT_EQ(box_texts(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    }
    Orv_Database db(Orvantel_ADV::database_focus);
    std::vector<std::string> names;
    std::vector<int> values;
    db.list_focus_profiles(names, values);
    for (const auto& c : cases)
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), 0) << c.name;
    EXPECT_EQ(std::count(names.begin(), names.end(), "Saturn"), 1);
    std::string active;
    db.get_active_focus_profile(active);
    EXPECT_EQ(active, "Saturn");

    // An empty name is stored as it is.
    auto* d = new UI_FocusProfiles(5);
    window_test::when_modal<UI_FocusProfiles>([&](UI_FocusProfiles* dialog) { click(dialog, UI_FocusProfiles::id_add); });
    EXPECT_EQ(d->ShowModal(), 0);
    int value = -1;
    db.get_focus_value("", value);
    EXPECT_EQ(value, 5);
}

// A whole wizard run: the retracted end (the simulator cannot sync nor reverse, and says so),
// the extended end set as the focuser's maximum, and the limit stored under a name for the
// simulator's device.
TEST_F(Focus_Dialogs, WizardRunStoresTheLimitForTheDevice)
{
    move_and_wait(50000);
    auto* w = new UI_Focuser_Limits(nullptr, focuser.get());
    panel.wizard = w;
    EXPECT_EQ(label(w->current_label()), "50000");
    EXPECT_EQ(label(w->maximum_label()), "100000");
    EXPECT_FALSE(w->status_panel()->IsShown());

    window_test::when_modal<UI_Focuser_Limits>([&](UI_Focuser_Limits* wizard) {
        auto* back = wizard->FindWindow(UI_Focuser_Limits::id_back);
        auto* next = wizard->FindWindow(UI_Focuser_Limits::id_next);
        auto* close = wizard->FindWindow(UI_Focuser_Limits::id_close);
        click(wizard, UI_Focuser_Limits::id_next);
        EXPECT_EQ(wizard->page(), 2);
        EXPECT_TRUE(wizard->status_panel()->IsShown());
        EXPECT_TRUE(back->IsEnabled());

        // Page 2: move in, then declare the end.
        wizard->position_field(2)->SetValue("20000");
        click(wizard, UI_Focuser_Limits::id_goto_retracted);
        EXPECT_FALSE(close->IsEnabled());
        EXPECT_FALSE(next->IsEnabled());
        EXPECT_FALSE(wizard->position_field(2)->IsEnabled());
        EXPECT_TRUE(wizard->FindWindow(UI_Focuser_Limits::id_stop_retracted)->IsEnabled());
        ASSERT_TRUE(pump_until([&] { return next->IsEnabled(); })) << "the wizard stayed locked";
        EXPECT_EQ(label(wizard->current_label()), "20000");
        EXPECT_TRUE(close->IsEnabled());

        script->clear();
        click(wizard, UI_Focuser_Limits::id_set_retracted);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Error: Operation failed.\n\nE5 ( Unable to sync the "
                                                        "focuser position ) INumberVectorProperty is null"});
        script->clear();
        tick(wizard->reverse_check(), true);
        ASSERT_EQ(script->requests().size(), 1u);
        EXPECT_EQ(script->requests()[0].text.rfind("Operation failed.\n\nE6a", 0), 0u) << box_texts()[0];
        EXPECT_FALSE(wizard->reverse_check()->GetValue());

        // Page 3: the extended end, moved to by Enter in the field.
        click(wizard, UI_Focuser_Limits::id_next);
        EXPECT_EQ(wizard->page(), 3);
        wizard->position_field(3)->SetValue("80000");
        press_enter(wizard->position_field(3));
        EXPECT_FALSE(next->IsEnabled());
        ASSERT_TRUE(pump_until([&] { return next->IsEnabled(); })) << "the wizard stayed locked";
        EXPECT_EQ(focuser->position(), 80000);
        script->clear();
        click(wizard, UI_Focuser_Limits::id_set_extended);
        EXPECT_TRUE(script->requests().empty()) << box_texts()[0];
        EXPECT_EQ(label(wizard->maximum_label()), "80000");
        EXPECT_EQ(focuser->position_limit(), 80000);
        EXPECT_FALSE(wizard->FindWindow(UI_Focuser_Limits::id_set_extended)->IsEnabled());

        // Past the new maximum the focuser refuses, and the wizard does not lock.
        wizard->position_field(3)->SetValue("90000");
        click(wizard, UI_Focuser_Limits::id_goto_extended);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Error: Operation failed.\n\nE8 ( Unable to set focuser "
                                                        "position ) - The requested focus value is outside of the "
                                                        "currently allowed range"});
        EXPECT_TRUE(next->IsEnabled());
        EXPECT_TRUE(close->IsEnabled());
        wizard->position_field(3)->SetValue("80000");

        // Page 4: a name is required; then stored once.
        click(wizard, UI_Focuser_Limits::id_next);
        EXPECT_EQ(wizard->page(), 4);
        EXPECT_FALSE(next->IsEnabled());
        script->clear();
        click(wizard, UI_Focuser_Limits::id_add);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Focus Limits: Specify a name for this focus profile."});
        script->clear();
        wizard->name_field()->SetValue(Orvantel::to_wx("Refraktor 80 °"));
        click(wizard, UI_Focuser_Limits::id_add);
        EXPECT_TRUE(script->requests().empty()) << box_texts()[0];
        EXPECT_FALSE(wizard->FindWindow(UI_Focuser_Limits::id_add)->IsEnabled());
        click(wizard, UI_Focuser_Limits::id_close);
    });
    EXPECT_EQ(w->ShowModal(), 1);
    // The panel frees the wizard once the modal loop has returned.
    panel.wizard = nullptr;
    delete w;

    Orv_Database db(Orvantel_ADV::database_focus);
    std::vector<std::string> names;
    std::vector<int> values;
    db.list_focus_limits(names, values, focuser_name);
    EXPECT_EQ(names, std::vector<std::string>{"Refraktor 80 °"});
    EXPECT_EQ(values, std::vector<int>{80000});
    std::string active;
    db.get_active_focus_limit(active, focuser_name);
    EXPECT_EQ(active, "Refraktor 80 °");
    int value = -1;
    db.get_focus_limit_value("Refraktor 80 °", value, focuser_name);
    EXPECT_EQ(value, 80000);
    focuser->set_max_position(100000);
}

// A focuser that does not answer opens the wizard all the same, with the box and the
// status left as they were; the close box ends the wizard even while a move locks it.
TEST_F(Focus_Dialogs, WizardOnASilentFocuserAndClosedWhileMoving)
{
    Orvantel_INDI::Indi_Focuser silent(nullptr);
    auto* w = new UI_Focuser_Limits(nullptr, &silent);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Focus Limits");
    EXPECT_EQ(script->requests()[0].text.rfind("An error occurred while getting values from the focuser. The exact "
                                               "error is detailed below:\n\nE",
                                               0),
              0u)
        << script->requests()[0].text;
    EXPECT_EQ(label(w->current_label()), "No Data");
    EXPECT_EQ(label(w->maximum_label()), "Not Set");
    window_test::when_modal<UI_Focuser_Limits>([&](UI_Focuser_Limits* wizard) { close_box(wizard); });
    EXPECT_EQ(w->ShowModal(), 1);
    delete w;

    move_and_wait(60000);
    w = new UI_Focuser_Limits(nullptr, focuser.get());
    panel.wizard = w;
    window_test::when_modal<UI_Focuser_Limits>([&](UI_Focuser_Limits* wizard) {
        click(wizard, UI_Focuser_Limits::id_next);
        wizard->position_field(2)->SetValue("10000");
        click(wizard, UI_Focuser_Limits::id_goto_retracted);
        EXPECT_FALSE(wizard->FindWindow(UI_Focuser_Limits::id_close)->IsEnabled());
        close_box(wizard);
    });
    EXPECT_EQ(w->ShowModal(), 1);
    panel.wizard = nullptr;
    delete w;
    ASSERT_TRUE(pump_until([&] { return arrived_at(10000); }));
}

std::vector<std::string> lines_of(wxListBox* list)
{
    std::vector<std::string> lines;
    for (const wxString& s : list->GetStrings())
        lines.push_back(s.utf8_string());
    return lines;
}

// The auto-focus dialog as the focuser panel opens it: START moves to MIN and the end of the
// motion reports the position reached; STOP only relabels.
TEST_F(Focus_Dialogs, AutoFocusMovesToMinAndReportsThePosition)
{
    move_and_wait(25000);
    auto* d = new UI_AutoFocus(nullptr, focuser.get());
    panel.wizard = d;   // the panel forwards the end of motion to it as to the wizard
    EXPECT_EQ(d->min_field()->GetValue(), "0");
    EXPECT_EQ(d->max_field()->GetValue(), "100000");
    window_test::when_modal<UI_AutoFocus>([&](UI_AutoFocus* dialog) {
        dialog->min_field()->SetValue("1500");
        click(dialog, UI_AutoFocus::id_start);
        EXPECT_EQ(dialog->start_button()->GetLabel(), "STOP");
        EXPECT_EQ(dialog->start_button()->GetId(), UI_AutoFocus::id_stop);
        ASSERT_TRUE(pump_until([&] {
            const auto lines = lines_of(dialog->messages());
            return !lines.empty() && lines[0] == "[AUTO-FOCUS] Current focuser position 1500";
        })) << "no end of motion reported";
        click(dialog, UI_AutoFocus::id_stop);
        EXPECT_EQ(dialog->start_button()->GetLabel(), "START");
        EXPECT_EQ(dialog->start_button()->GetId(), UI_AutoFocus::id_start);
        // A second end-of-motion notice at the same position adds no second line.
        Orv_QZ_Event again(EVT_ORV_QZ, Orvantel::Ids::qz_focuser_aborted);
        dialog->GetEventHandler()->AddPendingEvent(again);
        window_test::pump();
        close_box(dialog);
    });
    EXPECT_EQ(d->ShowModal(), 1);
    panel.wizard = nullptr;
    const auto lines = lines_of(d->messages());
    EXPECT_EQ(lines, (std::vector<std::string>{"[AUTO-FOCUS] Current focuser position 1500",
                                               "[AUTO-FOCUS] Moving focuser to position 1500, please wait...",
                                               "[AUTO-FOCUS] Current focuser position 25000",
                                               "[AUTO-FOCUS] Starting procedure"}));
    window_test::pump();

    // A focuser that does not answer: MAX falls back to 20000 and the error is the first line.
    Orvantel_INDI::Indi_Focuser silent(nullptr);
    d = new UI_AutoFocus(nullptr, &silent);
    EXPECT_EQ(d->max_field()->GetValue(), "20000");
    ASSERT_EQ(lines_of(d->messages()).size(), 1u);
    EXPECT_EQ(lines_of(d->messages())[0].rfind("E", 0), 0u) << lines_of(d->messages())[0];
    window_test::when_modal<UI_AutoFocus>([&](UI_AutoFocus* dialog) {
        click(dialog, UI_AutoFocus::id_start);
        ASSERT_GE(lines_of(dialog->messages()).size(), 2u);
        EXPECT_EQ(lines_of(dialog->messages())[0].rfind("E", 0), 0u);
        EXPECT_EQ(lines_of(dialog->messages())[1], "[AUTO-FOCUS] Starting procedure");
        close_box(dialog);
    });
    EXPECT_EQ(d->ShowModal(), 1);
}

// What the simulator cannot do (sync, reverse): a focuser of our own that does it at once.
class Obliging_Focuser : public Orvantel_Device::Device_Focuser {
public:
    int32_t at = 4321, maximum = 60000, maximum_setting = 65535;
    bool reversed = true;
    std::vector<int32_t> synced;
    void abort_motion() override {}
    void move_to_zero() override { at = 0; }
    void set_position(int32_t target) override { at = target; }
    void set_backlash_steps(int32_t) override {}
    void set_backlash(bool) override {}
    void set_max_position(int32_t m) override { maximum = m; }
    void sync_position(int32_t p) override
    {
        synced.push_back(p);
        at = p;
    }
    void set_reverse(bool on) override { reversed = on; }
    int32_t position() override { return at; }
    int32_t max_position(bool of_setting) override { return of_setting ? maximum_setting : maximum; }
    bool is_reversed() override { return reversed; }
    std::string device_name() override { return "Obliging"; }
};

// Declaring the retracted end, reversing (pages held while the box is ticked) and Reset.
TEST(Focus_Wizard, RetractedEndReverseAndReset)
{
    ORV_REQUIRE_DISPLAY();
    auto script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope(script);
    Obliging_Focuser focuser;
    auto* w = new UI_Focuser_Limits(nullptr, &focuser);
    EXPECT_FALSE(w->reverse_check()->GetValue()) << "unticked whatever the focuser's direction";
    window_test::when_modal<UI_Focuser_Limits>([&](UI_Focuser_Limits* wizard) {
        click(wizard, UI_Focuser_Limits::id_next);
        auto* set = wizard->FindWindow(UI_Focuser_Limits::id_set_retracted);
        click(wizard, UI_Focuser_Limits::id_set_retracted);
        EXPECT_EQ(focuser.synced, std::vector<int32_t>{0});
        EXPECT_EQ(wizard->position_field(2)->GetValue(), "0");
        EXPECT_TRUE(set->IsEnabled()) << "the field's change allows it again";

        tick(wizard->reverse_check(), true);
        EXPECT_FALSE(focuser.reversed);
        for (int id : {UI_Focuser_Limits::id_next, UI_Focuser_Limits::id_back}) {
            script->clear();
            click(wizard, id);
            EXPECT_EQ(wizard->page(), 2);
            ASSERT_EQ(script->requests().size(), 1u);
            EXPECT_EQ(script->requests()[0].text, "Focus motion reverse is active, disable it before continuing");
            EXPECT_EQ(script->requests()[0].title, "Focus Limits");
        }
        tick(wizard->reverse_check(), false);
        EXPECT_TRUE(focuser.reversed) << "each click flips the focuser's own direction";
        click(wizard, UI_Focuser_Limits::id_next);
        EXPECT_EQ(wizard->page(), 3);

        click(wizard, UI_Focuser_Limits::id_reset);
        EXPECT_EQ(focuser.maximum, 65535);
        EXPECT_EQ(label(wizard->maximum_label()), "65535");
        click(wizard, UI_Focuser_Limits::id_back);
        click(wizard, UI_Focuser_Limits::id_back);
        EXPECT_EQ(wizard->page(), 1);
        EXPECT_FALSE(wizard->status_panel()->IsShown());
        EXPECT_FALSE(wizard->FindWindow(UI_Focuser_Limits::id_back)->IsEnabled());
        click(wizard, UI_Focuser_Limits::id_close);
    });
    EXPECT_EQ(w->ShowModal(), 1);
    delete w;
}

} // namespace
