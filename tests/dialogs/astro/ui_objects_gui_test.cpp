// The object list under Xvfb over a small catalogue fixture: the opening state, "M*" and
// "NONE", a row's details, an impossible position refused, and USE handing the object back.
#include "../../app/widgets/gui_test_support.h"

#include <filesystem>

#include <sqlite3.h>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/srchctrl.h>

#include "app/message_service.h"
#include "astro/catalogue_builder.h"
#include "astro/orv_database.h"
#include "astro/maths_orv.h"
#include "dialogs/astro/ui_objects.h"

using namespace Orvantel;
using namespace Orvantel_ADV;
namespace fs = std::filesystem;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::alive;

// Each test starts from a catalogue built afresh under the test HOME. The dialog gets site, target
// and settings from here, and the tests read target back to see what the dialog left in it. The
// scripted message service takes the place of real message boxes, so a refusal can be read from
// script.
class ObjectList : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_REQUIRE_DISPLAY();
        home = std::getenv("HOME");
        const std::string fixture = std::string(ORV_TEST_SOURCE_DIR) + "/astro/fixture/";
        fs::create_directories(home + "/db");
        Orv_Database::set_catalogue_folder(home + "/db");
        build_catalogue({fixture + "objects.csv", fixture + "constellations.csv", fixture + "hd_stars.csv",
                         fixture + "hip_stars.csv"},
                        home + "/db/OrvObjects-v1.5.db");
        // The search test inserts into this table with plain SQL before it opens a dialog, so the
        // table has to exist by the end of SetUp.
        Orv_Database custom(database_object_catalogue);  // creates the custom table
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped or failed, so events are pumped only if
        // the GUI did start. Pumping here also lets windows waiting for deletion go before the
        // fixture's members do.
        if (Orv_Test::Gui_Environment::started) window_test::pump();
        // The folder is static state that outlives the fixture, so it is not left pointing at this
        // test's catalogue.
        Orv_Database::set_catalogue_folder("");
    }
    std::string home;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    // Members are initialised in declaration order, so script must stay above the scope that is
    // built from it.
    Scoped_Message_Service scope{script};
    Observer_Site site;
    Object_Target target;
    Object_List_Settings settings;
};

}  // namespace

TEST_F(ObjectList, SearchDetailsAndUse) {
    {
        sqlite3* db = nullptr;
        sqlite3_open((home + "/.Orvantel/OrvObjects-Custom.db").c_str(), &db);
        // An RA of 400 lies outside the 360 degrees of a circle, which makes this the impossible
        // position refused below. The search for QQ400 finding exactly one row also shows that the
        // insert took effect.
        sqlite3_exec(db, "INSERT INTO 'Orv-Objects-Custom' VALUES ('CUSTOM', 'QQ400', 400, 10, 'Star', 5, 'Qq')",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    auto* dialog = new UI_Objects(site, target, nullptr, settings, true);
    dialog->Show();
    EXPECT_EQ(dialog->action_button()->GetLabel(), "USE");
    // Nothing can be handed back until details of an object with a valid position have been shown.
    EXPECT_FALSE(dialog->action_button()->IsEnabled());
    EXPECT_EQ(dialog->result_list()->GetItemCount(), 0);
    ASSERT_GE(dialog->search_log()->GetCount(), 2u);
    EXPECT_EQ(dialog->search_log()->GetString(0), "Object Search Ready!");
    EXPECT_EQ(dialog->search_log()->GetSelection(), wxNOT_FOUND);

    // SetValue sends a text event at once, so the search has already run when the next line reads
    // the list; no pump is needed.
    dialog->search_field()->SetValue("M*");
    ASSERT_GT(dialog->result_list()->GetItemCount(), 0);
    EXPECT_EQ(dialog->result_list()->GetItemText(0, 0), "Messier");
    // NONE acts as a command: the dialog empties both the field and the rows left by "M*", and the
    // newest log line is again at index 0.
    dialog->search_field()->SetValue("NONE");
    EXPECT_EQ(dialog->search_field()->GetValue(), "");
    EXPECT_EQ(dialog->result_list()->GetItemCount(), 0);
    EXPECT_EQ(dialog->search_log()->GetString(0), "Objects found: 0");

    dialog->search_field()->SetValue("QQ400");
    ASSERT_EQ(dialog->result_list()->GetItemCount(), 1);
    // Earlier messages are dropped so that the count of one below belongs to this refusal alone.
    script->clear();
    dialog->show_details(0);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "This object has an invalid RA and/or DEC value.");
    EXPECT_FALSE(dialog->action_button()->IsEnabled());

    dialog->search_field()->SetValue("M42");
    ASSERT_GE(dialog->result_list()->GetItemCount(), 1);
    dialog->show_details(0);
    EXPECT_TRUE(dialog->action_button()->IsEnabled());
    EXPECT_EQ(dialog->details_box()->GetString(0), "Catalogue         : Messier");
    // The dialog closes itself here and is deleted while events are pumped. After that the pointer
    // may only be passed to alive(), not dereferenced.
    dialog->goto_object();
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(target.name, "M42");
    // The target's RA is in degrees: 5h 35m 17.3s is 5.588139 hours, and times 15 that gives
    // 83.822083.
    EXPECT_NEAR(target.ra, 83.822083, 1e-5);
}

TEST_F(ObjectList, TimeZoneLineDaylightSavingAndCancel) {
    settings.utc_offset_hours = 0;
    settings.dst_hours = 1;
    int opened = 0;
    // The callback stands in for the date and time dialog. It changes the same settings object the
    // open dialog was given, so the zone line can only be right afterwards if the dialog reads the
    // settings again once the callback returns.
    settings.setup_date_and_time = [&] {
        ++opened;
        settings.utc_offset_hours = -5;
        settings.dst_hours = 0;
    };
    target.name = "Object";
    auto* dialog = new UI_Objects(site, target, nullptr, settings, false);
    dialog->Show();
    // The labels are compared whole, so "Longitude" really has no colon here, and only direct
    // children of the dialog are searched.
    for (const char* label : {"Geographic Location:", "Latitude:", "Longitude", "Timezone:", "Show Objects:"}) {
        bool found = false;
        for (wxWindow* w : dialog->GetChildren()) found = found || w->GetLabel() == label;
        EXPECT_TRUE(found) << label;
    }
    // The zone name comes from the machine running the test, so only the rest of the line is
    // fixed. The offset shown includes daylight saving: 0 + 1 gives 1.0h, and later -5 + 0 gives
    // -5.0h.
    const std::string zone = Maths_Orv().time_zone_name();
    EXPECT_EQ(dialog->time_zone_box()->GetValue().utf8_string(), zone + " - ( UTC Offset: 1.0h DST: In Effect )");
    EXPECT_FALSE(dialog->time_zone_box()->IsEditable());

    wxWindow* daylight = dialog->FindWindow(1005);
    ASSERT_TRUE(daylight);
    EXPECT_EQ(daylight->GetLabel(), "Setup Daylight Saving");
    // ProcessEvent runs the handler before it returns, so the counter and the new zone line can be
    // checked straight away.
    wxCommandEvent press(wxEVT_BUTTON, 1005);
    press.SetEventObject(daylight);
    dialog->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dialog->time_zone_box()->GetValue().utf8_string(), zone + " - ( UTC Offset: -5.0h DST: INACTIVE )");

    // Cancel leaves the target as it was.
    dialog->search_field()->SetValue("M42");
    ASSERT_GE(dialog->result_list()->GetItemCount(), 1);
    // An object is picked first, so that the unchanged name at the end shows Cancel discarding a
    // real choice.
    dialog->show_details(0);
    wxWindow* cancel = dialog->FindWindow(1001);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->GetLabel(), "Cancel");
    wxCommandEvent cancelled(wxEVT_BUTTON, 1001);
    cancelled.SetEventObject(cancel);
    dialog->GetEventHandler()->ProcessEvent(cancelled);
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(target.name, "Object");

    // Without a date and time dialog there is nothing to set up.
    Object_List_Settings without;
    // This dialog is never shown; the button still exists without a callback but is disabled.
    auto* plain = new UI_Objects(site, target, nullptr, without, false);
    EXPECT_FALSE(plain->FindWindow(1005)->IsEnabled());
    plain->Destroy();
}
