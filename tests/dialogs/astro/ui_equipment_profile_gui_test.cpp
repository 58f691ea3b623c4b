// The equipment profile window under Xvfb: add through the edit view, list and figures,
// "Set", export and import, delete; boxes answered by a scripted service.
#include "../../app/widgets/gui_test_support.h"
#include "../../app/widgets/layout_check.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "app/message_service.h"
#include "astro/orv_database.h"
#include "dialogs/astro/ui_equipment_profile.h"
#include "dialogs/astro/ui_equipment_selector.h"

#include <wx/checkbox.h>
#include <wx/choice.h>

using namespace Orvantel;
using namespace Orvantel_ADV;
namespace fs = std::filesystem;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::alive;
using window_test::press_escape;
using window_test::send_click;

class EquipmentDialog : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override {
        if (Orv_Test::Gui_Environment::started) window_test::pump();
    }
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
};

void add_profile(UI_Equipment_Profile* d, const char* name, const char* focal, const char* aperture) {
    send_click(d, 10002);  // "Add New"
    EXPECT_TRUE(d->editing());
    EXPECT_EQ(d->field(3)->GetValue(), "NONE");
    d->field(0)->ChangeValue(name);
    d->field(1)->ChangeValue(focal);
    d->field(2)->ChangeValue(aperture);
    send_click(d, 10005);
}

}  // namespace

TEST_F(EquipmentDialog, AddSelectSetExportImportDelete) {
    const std::string home = std::getenv("HOME");
    auto* dialog = new UI_Equipment_Profile(nullptr);
    dialog->Show();
    EXPECT_EQ(dialog->GetTitle(), "Orvantel - Equipment Profile");
    EXPECT_FALSE(dialog->editing());

    send_click(dialog, 10002);
    send_click(dialog, 10005);  // empty fields are refused, the edit view stays
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Invalid Entry");
    EXPECT_TRUE(dialog->editing());
    send_click(dialog, 10007);

    add_profile(dialog, "Refractor", "480", "80");
    add_profile(dialog, "Newton", "1000", "200");
    EXPECT_FALSE(dialog->editing());
    EXPECT_EQ(dialog->form_button()->GetLabel(), "Add");
    ASSERT_EQ(dialog->profile_list()->GetItemCount(), 2);
    EXPECT_EQ(dialog->profile_list()->GetItemText(0), "Newton");  // the last stored comes first
    EXPECT_FALSE(dialog->FindWindow(10010)->IsEnabled());

    dialog->select_row(1);
    EXPECT_EQ(dialog->info_pane()->GetString(0), "Equipment          : Refractor");
    EXPECT_TRUE(dialog->FindWindow(10010)->IsEnabled());
    send_click(dialog, 10010);  // "Set"
    EXPECT_FALSE(dialog->FindWindow(10010)->IsEnabled());
    {
        Orv_Database db(database_equipment);
        std::string active;
        db.get_active_equipment_name(active);
        EXPECT_EQ(active, "Refractor");
    }

    script->clear();
    dialog->export_profiles(home + "/scopes");
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].text, "Successfully exported the equipment database.");
    EXPECT_TRUE(fs::exists(home + "/scopes.orv"));

    // Delete both, then bring them back from the file.
    dialog->select_row(0);
    send_click(dialog, 10004);
    dialog->select_row(0);
    send_click(dialog, 10004);
    EXPECT_EQ(dialog->profile_list()->GetItemCount(), 0);
    dialog->import_profiles(home + "/scopes.orv");
    EXPECT_EQ(dialog->profile_list()->GetItemCount(), 2);

    send_click(dialog, 10000);  // "OK"
    window_test::pump();
    EXPECT_FALSE(alive(dialog));
}

TEST_F(EquipmentDialog, ALargeImportIsStoredWhole) {
    const std::string home = std::getenv("HOME");
    const std::string path = home + "/many.orv";
    {
        std::ofstream out(path);
        for (int i = 0; i < 800; ++i) out << "\"Scope " << i << ", f/" << (i % 12 + 4) << "\",\"1000\",\"200\",\"NONE\",\"NONE\",";
    }
    ASSERT_GT(fs::file_size(path), 32u * 1024u);   // the size imported on a worker
    auto* dialog = new UI_Equipment_Profile(nullptr);
    dialog->Show();
    const int before = dialog->profile_list()->GetItemCount();
    dialog->import_profiles(path);   // on a worker, the progress shown meanwhile
    EXPECT_EQ(dialog->profile_list()->GetItemCount(), before + 800);
    ASSERT_FALSE(script->requests().empty());
    EXPECT_EQ(script->requests().back().text, "Imported 800 equipment profile(s).");
    send_click(dialog, 10000);
    window_test::pump();
}

TEST_F(EquipmentDialog, SelectorHandsBackTheConfirmedTelescope) {
    // Its own names: the window test before it shares this HOME.
    {
        Orv_Database db(database_equipment);
        db.add_equipment_profile("Apo 72", "480", "80", "NONE", "NONE");
        db.add_equipment_profile("Dobson", "1000", "200", "NONE", "NONE");
        db.set_active_equipment("DOBSON");
    }
    std::string aperture = "a", focal = "f", name = "n";
    auto* cancelled = new UI_EquipmentSelector(nullptr, aperture, focal, name);
    cancelled->Show();
    EXPECT_EQ(cancelled->telescope_choice()->GetStringSelection(), "Dobson");
    EXPECT_TRUE(cancelled->use_button()->IsEnabled());
    cancelled->dont_show_box()->SetValue(true);
    EXPECT_FALSE(cancelled->show_next_time());
    send_click(cancelled, 10000);
    window_test::pump();
    EXPECT_EQ(std::make_tuple(aperture, focal, name), std::make_tuple(std::string("a"), std::string("f"), std::string("n")));

    auto* selector = new UI_EquipmentSelector(nullptr, aperture, focal, name);
    selector->Show();
    selector->telescope_choice()->SetStringSelection("Apo 72");
    send_click(selector, 10001);
    window_test::pump();
    EXPECT_FALSE(alive(selector));
    EXPECT_EQ(name, "Apo 72");
    EXPECT_EQ(std::stod(focal), 480);
    EXPECT_EQ(std::stod(aperture), 80);
}

namespace {

// Pumps until `d` is on the screen and has stood still for a moment, as a user sees it.
void until_still(wxWindow* d) { window_test::wait_still(d, std::chrono::milliseconds(300), 10); }

}  // namespace

// Opened from a window well away from the screen's middle, on their first opening: the
// selector centred on its parent and ended by Escape as by Cancel; the profile window, which
// has no parent of its own, centred on the window it is opened from.
TEST_F(EquipmentDialog, SelectorAndProfileWindowOpenCentredOnTheirOpener) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "opener", wxPoint(40, 60), wxSize(700, 500));
    frame->Show();
    wxTheApp->SetTopWindow(frame);
    until_still(frame);

    std::string aperture = "a", focal = "f", name = "n";
    auto* selector = new UI_EquipmentSelector(frame, aperture, focal, name);
    bool looked = false;
    window_test::when_modal<UI_EquipmentSelector>([&](UI_EquipmentSelector* d) {
        until_still(d);
        const auto faults = Orv_Test::dialog_faults(d, frame);
        EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
        looked = true;
        press_escape(d);
    });
    EXPECT_EQ(selector->ShowModal(), 1) << "Escape is Cancel";
    EXPECT_TRUE(looked);
    window_test::pump();

    auto* profiles = new UI_Equipment_Profile(nullptr);
    looked = false;
    window_test::when_modal<UI_Equipment_Profile>([&](UI_Equipment_Profile* d) {
        until_still(d);
        const auto faults = Orv_Test::dialog_faults(d, frame);
        EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
        looked = true;
        d->Close();
    });
    profiles->ShowModal();
    EXPECT_TRUE(looked);
    window_test::pump();
    if (alive(profiles)) profiles->Destroy();
    wxTheApp->SetTopWindow(nullptr);
    frame->Destroy();
}
