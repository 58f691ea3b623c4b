// The location window under Xvfb without a mount: first use and the default site, adding a
// profile and setting it, the hemisphere carried by the degrees field.
#include "../../app/widgets/gui_test_support.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "app/message_service.h"
#include "astro/orv_database.h"
#include "dialogs/astro/ui_geographical_location.h"

using namespace Orvantel;
using namespace Orvantel_ADV;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::alive;
using window_test::send_click;

class LocationDialog : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override {
        if (Orv_Test::Gui_Environment::started) window_test::pump();
        Orv_Database db(database_location);
        std::vector<std::string> names;
        db.list_location_names(names);
        for (const auto& n : names) db.delete_location(n);
    }
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
};

}  // namespace

TEST_F(LocationDialog, FirstUseCloseAppliesTheDefaultSite) {
    Observer_Site record;
    auto* dialog = new UI_GeographicalLocation(record, nullptr);
    dialog->Show();
    EXPECT_EQ(dialog->FindWindow(1000)->GetLabel(), "Mount not connected");
    EXPECT_FALSE(dialog->FindWindow(1000)->IsEnabled());
    EXPECT_FALSE(dialog->FindWindow(1002)->IsEnabled());
    EXPECT_TRUE(dialog->FindWindow(1004)->IsEnabled());
    send_click(dialog, 1003);
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_TRUE(record.set);
    EXPECT_EQ(record.profile_name, "Royal Observatory Greenwich");
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests()[0].text.rfind("WARNING: The geographical coordinates are not set.", 0), 0u);
}

TEST_F(LocationDialog, AddedProfileIsStoredBySetLocation) {
    Observer_Site record;
    auto* dialog = new UI_GeographicalLocation(record, nullptr);
    dialog->Show();
    send_click(dialog, 1004);  // "Add Profile"
    EXPECT_TRUE(dialog->name_entry_shown());
    dialog->name_field()->ChangeValue("Back garden");
    send_click(dialog, 1007);  // "Apply" while adding
    EXPECT_FALSE(dialog->name_entry_shown());
    EXPECT_EQ(dialog->profile_choice()->GetStringSelection(), "Back garden");

    // A "-" typed first selects S.
    dialog->field(0)->SetValue("-");
    EXPECT_EQ(dialog->north_south()->GetStringSelection(), "S");
    const char* values[] = {"-33", "52", "0", "151", "12", "0", "40"};
    for (int i = 0; i < 7; ++i) dialog->field(i)->ChangeValue(values[i]);
    send_click(dialog, 1002);  // "Set Location"
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_TRUE(record.set);
    EXPECT_EQ(record.profile_name, "Back garden");
    EXPECT_NEAR(record.latitude, -33.8667, 1e-3);
    EXPECT_EQ(record.elevation, 40);
    Orv_Database db(database_location);
    std::string active;
    db.get_active_location_name(active);
    EXPECT_EQ(active, "Back garden");
}
