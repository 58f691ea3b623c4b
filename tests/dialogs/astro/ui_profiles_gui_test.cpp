// The profile dialogs under Xvfb: create mode with and without a camera, and manage mode's
// grid, rename through the text prompt, and the delete and close rules.
#include "../../app/widgets/gui_test_support.h"
#include "../../camera/fake_camera.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include "app/message_service.h"
#include "astro/profiles_db.h"
#include "dialogs/astro/ui_profiles.h"

using namespace Orvantel;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::alive;
using window_test::send_click;

// Both tests work on the profile database of the test HOME, so TearDown empties it and neither
// test depends on what the other created. Message boxes and text prompts are answered from script,
// and the fake camera stands in for a connected one.
class ProfilesDialog : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override {
        // Dialogs that are closing are deleted first, before the profiles they may show are
        // removed.
        if (Orv_Test::Gui_Environment::started) window_test::pump();
        profiles_db db;
        std::vector<std::string> names;
        db.list_profile_names(names);
        // The names are collected before the first delete, so the list is not changed while it is
        // being read.
        for (const auto& n : names) db.delete_profile(n);
        db.close();
    }
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    Testing::Fake_Camera camera;
};

}  // namespace

TEST_F(ProfilesDialog, CreateModeNeedsACameraAndAName) {
    // The dialog reports through name and cancelled. The starting text makes it visible if a
    // cancelled dialog writes to name anyway.
    std::string name = "untouched";
    bool cancelled = false;
    auto* without = new UI_Profiles(nullptr, "Create New Profile", name, 1, cancelled, true);
    without->Show();
    EXPECT_FALSE(without->FindWindow(101)->IsEnabled());
    without->name_field()->ChangeValue("X");
    // With no camera this click must have no effect although a name is filled in; otherwise name
    // would end as "X".
    send_click(without, 101);
    send_click(without, 100);
    window_test::pump();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(name, "untouched");

    // The first dialog left this true, so it is reset to make the check after the second dialog
    // mean something.
    cancelled = false;
    auto* dialog = new UI_Profiles(&camera, "Create New Profile", name, 1, cancelled, true);
    dialog->Show();
    // An empty name is refused with one message and the dialog stays open, so the same dialog can
    // go on to accept "Planets".
    send_click(dialog, 101);
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "You must enter a name");
    dialog->name_field()->ChangeValue("Planets");
    send_click(dialog, 101);
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(name, "Planets");
    EXPECT_FALSE(cancelled);
    profiles_db db;
    // Creating a profile also makes it the current one, read back here through a separate database
    // object.
    EXPECT_EQ(db.get_current_profile(), "Planets");
    db.close();
}

TEST_F(ProfilesDialog, ManageModeListsRenamesAndRefusesClosingWithoutADefault) {
    {
        profiles_db db;
        for (const char* n : {"A", "B"}) {
            db.create_profile(n);
            // The 8 and 6 come back as "8 x 6" in row 3 of the grid.
            db.write_primary_values("Fake Camera", "RAW 8", 8, 6, n);
        }
        // The current profile decides which entry the dialog selects when it opens.
        db.set_current_profile("A");
        db.close();
    }
    std::string name;
    bool cancelled = false;
    auto* dialog = new UI_Profiles(&camera, "Manage Profiles", name, 2, cancelled, true);
    dialog->Show();
    EXPECT_EQ(dialog->profile_choice()->GetStringSelection(), "A");
    EXPECT_EQ(dialog->value_grid()->GetCellValue(0, 1), "A");
    EXPECT_EQ(dialog->value_grid()->GetCellValue(3, 1), "8 x 6");

    Message_Answer renamed;
    renamed.button = Message_Answer_Button::ok;
    renamed.entry_text = "Alpha";
    // The answer has to be queued before the click, because the prompt is asked and answered
    // inside the click's handler.
    script->push_answer(renamed);
    send_click(dialog, 103);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().text, "Enter new name for: A");
    EXPECT_EQ(dialog->profile_choice()->GetStringSelection(), "Alpha");

    script->push_answer(Message_Answer_Button::yes);
    send_click(dialog, 102);  // delete one of two
    EXPECT_EQ(dialog->profile_choice()->GetCount(), 1u);
    // After a delete the default button stays off until a profile is chosen again, even though
    // only one is left.
    EXPECT_FALSE(dialog->FindWindow(106)->IsEnabled());
    // Closing is refused here: the message appears and the dialog must still be alive.
    send_click(dialog, 100);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().text, "You have deleted a profile, please select a new default");
    EXPECT_TRUE(alive(dialog));

    // SetSelection sends no event of its own, so the choice event is sent by hand; it is what
    // makes the default button usable.
    dialog->profile_choice()->SetSelection(0);
    wxCommandEvent chosen(wxEVT_CHOICE, 107);
    dialog->GetEventHandler()->ProcessEvent(chosen);
    send_click(dialog, 106);  // "Set Default"
    send_click(dialog, 100);
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
    // Leaving manage mode through this button reports cancelled, even though a rename, a delete
    // and a new default were carried out.
    EXPECT_TRUE(cancelled);
}
