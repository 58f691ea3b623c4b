// The connection dialog on a real window (under Xvfb): its controls follow its decisions,
// Connect and Cancel end the modal loop with the driver handed over or not, and every box
// goes through the scripted message service.
#include "../../app/widgets/gui_test_support.h"
#include "window_test/window_test.h"
#include "fake_library.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/indicators.h"
#include "dialogs/camera/ui_camera_connection.h"
#include "dialogs/options/ui_custom_resolution.h"
#include "drivers/cam_simulator.h"

#include "temp_folder.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

using namespace Orvantel;
using Orv_Test::Fake_Libraries;
using window_test::alive;
using window_test::pump;
using window_test::when_modal;
using window_test::click;
using window_test::items;
using window_test::choose;

namespace {

class Folder_Prompts : public Connection_Window_Prompts {
public:
    std::string folder;
    bool cancel_while_opening = false;
    std::optional<std::string> simulator_folder(const std::string&) override { return folder; }
    void show_progress(const Connection_View& view) override
    {
        Connection_Window_Prompts::show_progress(view);
        if (cancel_while_opening && window)
            click(window->cancel_button());   // as a click that lands while the camera opens
    }
};

class ConnectionDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        Camera_Libraries::reset_count_error_shown();
        message_show_flags() = Message_Show_Flags();
        prompts->folder = cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR);
    }
    void TearDown() override
    {
        if (Orv_Test::Gui_Environment::started) pump();
    }

    UI__Camera_Connection* open(int framework = 0)
    {
        config.framework.camera = framework;
        Camera_Connection_Options options;
        options.factory = fakes.factory;
        options.prompts = prompts;
        options.keep_framework_camera = [this](std::unique_ptr<Cam_Processor> camera) { kept = std::move(camera); };
        if (framework_script) options.make_framework_camera = fakes.framework_maker(framework_script);
        return new UI__Camera_Connection(&panel, slot, settings, config, monitor_class, monitor_on, std::move(options));
    }

    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
    std::shared_ptr<Folder_Prompts> prompts = std::make_shared<Folder_Prompts>();
    Fake_Libraries fakes;
    std::shared_ptr<Orv_Test::Library_Script> framework_script;
    wxEvtHandler panel;
    std::unique_ptr<Cam_Processor> slot;
    std::unique_ptr<Cam_Processor> kept;
    Main_Settings settings;
    Advanced_Config config;
    int monitor_class = 2;
    bool monitor_on = true;
};

} // namespace

TEST_F(ConnectionDialogTest, ConnectsTheSimulatedCamera)
{
    UI__Camera_Connection* dialog = open();
    EXPECT_EQ(items(dialog->camera_choice()), std::vector<std::string>{"Orv Camera Simulator ( Simulated Camera )"});
    EXPECT_EQ(dialog->framework_choice()->GetStringSelection(), "Native");
    EXPECT_FALSE(dialog->setup_button()->IsShown());
    EXPECT_FALSE(dialog->connect_button()->IsEnabled());
    EXPECT_EQ(items(dialog->info_list())[1], "-----> Active Devices Found: 1");

    bool connect_enabled_before_resolution = true;
    bool connect_enabled_after_resolution = false;
    std::vector<std::string> formats;
    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        choose(d->camera_choice(), 0);
        formats = items(d->format_choice());
        choose(d->format_choice(), 0);
        connect_enabled_before_resolution = d->connect_button()->IsEnabled();
        choose(d->resolution_choice(), 0);
        connect_enabled_after_resolution = d->connect_button()->IsEnabled() && d->format_choice()->IsEnabled();
        click(d->connect_button());
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    EXPECT_TRUE(connect_enabled_after_resolution);
    // Not deleted while its modal loop was still winding down, but soon after.
    EXPECT_TRUE(alive(dialog));
    EXPECT_EQ(formats, std::vector<std::string>{"Simulator MONO-16"});
    EXPECT_FALSE(connect_enabled_before_resolution);
    ASSERT_NE(dynamic_cast<cam_Simulator*>(slot.get()), nullptr);
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_simulator);
    EXPECT_EQ(monitor_class, 3);
    EXPECT_FALSE(monitor_on);
    EXPECT_TRUE(script->requests().empty());
    pump();
    EXPECT_FALSE(alive(dialog));   // it destroyed itself
}

TEST_F(ConnectionDialogTest, SeveralLibrariesWithAFailingOneAndNoticesThroughTheMessageService)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI120MM", "ASI224MC", "ASI290MM"});
    zwo->name_fails_at = 2;
    zwo->usb3 = false;
    fakes.add(sdk_svbony_toup, "svbtoup", {"SV405CC\r"});
    UI__Camera_Connection* dialog = open();
    ASSERT_EQ(items(dialog->camera_choice()),
              (std::vector<std::string>{"ASI120MM ( ZWO )", "ASI224MC ( ZWO )", "SV405CC ( SVBONY )",
                                        "Orv Camera Simulator ( Simulated Camera )"}));
    ASSERT_EQ(script->requests().size(), 1u);   // the failing name
    EXPECT_EQ(script->requests()[0].text, "ZWO: Initialisation problem\n\ncamera 2 stopped answering");
    script->clear();

    Message_Answer ticked;
    ticked.checked = true;
    script->push_answer(ticked);
    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        choose(d->camera_choice(), 2);
        choose(d->camera_choice(), 1);   // a second camera: the first is closed and all rebuilt
        EXPECT_EQ(d->version_text()->GetValue(), "Fake SDK 2.1");
        choose(d->format_choice(), 0);
        choose(d->resolution_choice(), 2);
        EXPECT_EQ(items(d->info_list()).back(), "Ready...");
        click(d->connect_button());
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->get_camera_name(), "ASI224MC");
    EXPECT_TRUE(fakes.journal->has("svbtoup#1 destroy"));
    EXPECT_LT(fakes.journal->at("svbtoup#1 end_loop 1"), fakes.journal->at("svbtoup#1 close"));
    // The USB2 notice came as the program's own box with its check box; ticking it stops it.
    ASSERT_EQ(script->requests().size(), 1u);
    EXPECT_EQ(script->requests()[0].title, "Notice");
    EXPECT_EQ(script->requests()[0].check_label, "Don't show again");
    EXPECT_FALSE(message_show_flags().show[1]);
}

TEST_F(ConnectionDialogTest, AFrameworkCameraShowsTheServerControlsFollowsItsServerAndIsKeptOnCancel)
{
    framework_script = std::make_shared<Orv_Test::Library_Script>();
    framework_script->tag = "indi";
    framework_script->names = {"CCD Simulator"};
    framework_script->version = "INDI";
    UI__Camera_Connection* dialog = open(1);
    EXPECT_EQ(dialog->framework_choice()->GetStringSelection(), "INDI");
    EXPECT_TRUE(dialog->setup_button()->IsShown());
    EXPECT_TRUE(dialog->server_led()->IsShown());
    EXPECT_EQ(dialog->server_led()->shown(), qzLED::Shown::off);
    EXPECT_TRUE(fakes.journal->has("indi#1 attach panel+window"));

    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        wxQueueEvent(d, new Orv_QZ_Event(EVT_ORV_QZ, qz_framework_server_disconnected));
        d->CallAfter([d] {
            EXPECT_EQ(items(d->camera_choice()), std::vector<std::string>{"No Cameras Found"});
            wxQueueEvent(d, new Orv_QZ_Event(EVT_ORV_QZ, qz_framework_server_connected));
            d->CallAfter([d] {
                EXPECT_EQ(d->server_led()->shown(), qzLED::Shown::on);
                EXPECT_EQ(items(d->camera_choice()), std::vector<std::string>{"CCD Simulator ( INDI )"});
                choose(d->camera_choice(), 0);
                click(d->cancel_button());
            });
        });
    });
    EXPECT_EQ(dialog->ShowModal(), 1);
    EXPECT_EQ(slot, nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(fakes.journal->has("indi#1 destroy"));
    EXPECT_TRUE(fakes.journal->has("indi#1 disconnect_server"));
    EXPECT_TRUE(fakes.journal->has("indi#1 attach panel"));   // its notices no longer reach the dialog
}

TEST_F(ConnectionDialogTest, ACustomResolutionIsTypedWithinTheSensorAndCancellingItDisablesConnect)
{
    auto zwo = fakes.add(sdk_zwo, "zwo", {"ASI224MC"});
    zwo->custom_resolution = true;
    UI__Camera_Connection* dialog = open();
    bool enabled_after_cancel = true;
    bool enabled_after_ok = false;
    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        choose(d->camera_choice(), 0);
        choose(d->format_choice(), 0);
        ASSERT_EQ(d->resolution_choice()->GetString(3), "Custom Resolution");
        when_modal<UI__CustomResolution>([](UI__CustomResolution* r) {
            click(r->FindWindow(UI__CustomResolution::id_cancel));
        });
        choose(d->resolution_choice(), 3);
        enabled_after_cancel = d->connect_button()->IsEnabled();
        when_modal<UI__CustomResolution>([](UI__CustomResolution* r) {
            r->width_field()->SetValue("5000");   // wider than the sensor
            r->height_field()->SetValue("700");
            click(r->FindWindow(UI__CustomResolution::id_validate));
            click(r->FindWindow(UI__CustomResolution::id_ok));
        });
        choose(d->resolution_choice(), 3);
        enabled_after_ok = d->connect_button()->IsEnabled();
        click(d->connect_button());
    });
    EXPECT_EQ(dialog->ShowModal(), 0);
    EXPECT_FALSE(enabled_after_cancel);
    EXPECT_TRUE(enabled_after_ok);
    ASSERT_NE(slot, nullptr);
    uint16_t w = 0, h = 0;
    slot->get_resolution(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 700);
}

TEST_F(ConnectionDialogTest, ACancelClickWhileTheCameraOpensIsIgnored)
{
    fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    prompts->cancel_while_opening = true;
    UI__Camera_Connection* dialog = open();
    bool opened = false;
    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        choose(d->camera_choice(), 0);
        opened = slot && slot->get_camera_name() == "QHY5III" && d->format_choice()->GetCount() == 3;
        prompts->cancel_while_opening = false;
        click(d->cancel_button());
    });
    EXPECT_EQ(dialog->ShowModal(), 1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(fakes.journal->count_prefix("qhy#1 destroy"), 1);
}

TEST_F(ConnectionDialogTest, TheWindowsCloseBoxCancelsAndDestroysANativeCamera)
{
    fakes.add(sdk_qhy, "qhy", {"QHY5III"});
    UI__Camera_Connection* dialog = open();
    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        choose(d->camera_choice(), 0);
        d->Close();
    });
    EXPECT_EQ(dialog->ShowModal(), 1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_LT(fakes.journal->at("qhy#1 close"), fakes.journal->at("qhy#1 destroy"));
}

// Types into GTK's folder chooser as a user does, through the X server, each time one opens:
// Ctrl+L, the next path pasted and Return, and once the paths are used up, Escape (the chooser
// cancelled).
class Chooser_Typist : public wxTimer {
public:
    // `asked`: how many times the program has asked for a folder (each asking opens one chooser).
    Chooser_Typist(window_test::X_Input& input, const int& asked, std::vector<std::string> typed)
        : x(input), times_asked(asked), paths(std::move(typed))
    {
        Start(40);
    }
    ~Chooser_Typist() override { Stop(); }
    void Notify() override
    {
        if (busy)
            return;
        const std::vector<void*> open = window_test::shown_native_dialogs("gtk_file_chooser_dialog_get_type");
        if (open.empty() || opened == times_asked) {
            seen = 0;
            return;
        }
        // Answered once it has stood for a few rounds (it has the keyboard then).
        if (++seen < 4)
            return;
        busy = true;
        seen = 0;
        ++opened;
        if (size_t(opened) <= paths.size()) {
            // Pasted into the location field, as a path copied from elsewhere (typed a key at
            // a time, the chooser's completion of names comes and goes between the keys).
            if (wxTheClipboard->Open()) {
                wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(paths[size_t(opened) - 1])));
                wxTheClipboard->Close();
            }
            x.press_control('l');
            x.press_control('a');
            x.press_control('v');
            x.press(window_test::Key::enter);
        } else {
            x.press(window_test::Key::escape);
        }
        busy = false;
    }
    int opened = 0;
    static bool chooser_open() { return !window_test::shown_native_dialogs("gtk_file_chooser_dialog_get_type").empty(); }

private:
    window_test::X_Input& x;
    const int& times_asked;
    std::vector<std::string> paths;
    int seen = 0;
    bool busy = false;
};

// The simulated camera chosen through the X server, its folder typed into GTK's own chooser: a
// folder that does not exist, a place that is no folder of this computer and an empty folder
// are each named in a plain box with the path, and the chooser comes again; after Cancel the
// simulator chosen again opens the chooser again.
TEST_F(ConnectionDialogTest, AFolderTypedIntoTheChooserIsCheckedAndCancelLeavesTheSimulatorChoosable)
{
    window_test::X_Input x;
    ASSERT_TRUE(x.ready()) << "XTest";
    const std::filesystem::path root = Orvantel::Testing::make_temp_folder("orv-typed-folders");
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{root};
    std::filesystem::create_directories(root / "M42_empty");
    // A folder that is not there: GTK makes it itself before it answers (an empty folder then),
    // or hands the path on as it is (two levels missing it refuses itself).
    const std::string missing = (root / "Jupiter_2024").string();
    const std::string empty = (root / "M42_empty").string();

    config.framework.camera = 0;
    Camera_Connection_Options options;
    options.factory = fakes.factory;
    // GTK's chooser itself, opening at the samples as in the program (beside this test there are none).
    struct Chooser_At_Samples : Connection_Window_Prompts {
        int asked = 0;
        std::optional<std::string> simulator_folder(const std::string& start) override
        {
            ++asked;
            return Connection_Window_Prompts::simulator_folder(
                start.empty() ? cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR) : start);
        }
    };
    auto chooser = std::make_shared<Chooser_At_Samples>();
    options.prompts = chooser;
    auto* dialog = new UI__Camera_Connection(&panel, slot, settings, config, monitor_class, monitor_on,
                                             std::move(options));
    // The simulator picked from the camera list as the user does: its list opened with a click,
    // the arrow keys and Return (no event comes when the entry picked is the one shown).
    const auto pick_simulator = [&](wxChoice* cameras) {
        const int from = cameras->GetSelection();
        x.click(cameras);
        if (!window_test::pump_until([&] { return window_test::list_open(cameras); }, 20))
            return false;
        for (int i = from; i < 0; ++i)
            x.press(window_test::Key::down);
        x.press(window_test::Key::enter);
        return true;
    };
    int opened_after_cancel = 0;
    bool picked = false, picked_again = false;
    when_modal<UI__Camera_Connection>([&](UI__Camera_Connection* d) {
        Chooser_Typist typist(x, chooser->asked, {missing, "trash:///", empty});
        picked = pick_simulator(d->camera_choice());
        window_test::pump_until([&] { return typist.opened == 4 && !Chooser_Typist::chooser_open(); });
        const int before = typist.opened;
        picked_again = pick_simulator(d->camera_choice());
        window_test::pump_until([&] { return typist.opened > before && !Chooser_Typist::chooser_open(); }, 10);
        opened_after_cancel = typist.opened - before;
        click(d->cancel_button());
    });
    EXPECT_EQ(dialog->ShowModal(), 1);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(picked_again);
    EXPECT_EQ(opened_after_cancel, 1) << "choosing the simulator after a Cancel opens the chooser again";
    EXPECT_EQ(slot, nullptr);

    std::vector<std::string> texts;
    for (const Message_Request& r : script->requests())
        texts.push_back(r.title + ": " + r.text);
    ASSERT_EQ(texts.size(), 5u) << ::testing::PrintToString(texts);
    const std::pair<std::string, std::vector<const char*>> named[] = {
        {missing, {"does not exist", "holds no image"}},
        {"trash:", {"is not a folder on this computer"}},
        {empty, {"holds no image"}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].rfind("Error: ", 0), 0u) << texts[i];
        EXPECT_NE(texts[i].find(named[i].first), std::string::npos) << texts[i];
        EXPECT_TRUE(std::any_of(named[i].second.begin(), named[i].second.end(),
                                [&](const char* words) { return texts[i].find(words) != std::string::npos; }))
            << texts[i];
    }
    for (size_t i : {3u, 4u})
        EXPECT_EQ(texts[i], "Error: You must select a directory containing the images");
    for (const std::string& t : texts)
        for (const char* leak : {"vector", "Uncaught", "developer", "filesystem"})
            EXPECT_EQ(t.find(leak), std::string::npos) << leak << " in " << t;
}

ORV_GUI_TEST_MAIN()
