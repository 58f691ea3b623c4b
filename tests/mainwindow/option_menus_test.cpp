// The Options and Metadata menu items on the real window: each opens its dialog, what the user
// sets there is what the window saves in its settings files, and the capture dialog's Setup
// button gives the next run of the simulated camera its frame limit.
#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"

#include "../app/widgets/gui_test_support.h"

#include "app/widgets/folder_chooser.h"
#include "camera/motion_settings.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "dialogs/options/ui_camera_buffers.h"
#include "dialogs/options/ui_options_avi.h"
#include "dialogs/options/ui_options_file_naming.h"
#include "dialogs/options/ui_options_fits.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "dialogs/options/ui_options_run_limits.h"
#include "dialogs/options/ui_options_ser.h"
#include "dialogs/options/ui_options_timeouts.h"
#include "dialogs/options/ui_snapshot_prefix.h"

#include <wx/timer.h>

#include <dlfcn.h>
#include <cstdio>

#include <fstream>

namespace {

using namespace user_path;
using window_test::when_modal;

class Option_Menus : public Window_Test {
protected:
    // Chooses a menu item whose dialog `act` runs; true when that dialog opened.
    template <typename Dialog> bool through(int id, std::function<void(Dialog*)> act)
    {
        bool opened = false;
        when_modal<Dialog>([&](Dialog* d) {
            opened = true;
            act(d);
        });
        menu(id);
        return opened;
    }
};

} // namespace

TEST_F(Option_Menus, EachItemOpensItsDialogAndTheSettingsFilesKeepWhatWasSet)
{
    start();
    EXPECT_TRUE(through<UI__Options_1>(10002, [](UI__Options_1* d) {
        d->name_field()->SetValue("M42");
        d->index_field()->SetValue("5");
        window_test::send_click(d, 10000);
    }));
    EXPECT_TRUE(log_pane_has("Zivizuv directory is:")) << "the drive status follows the dialog";
    EXPECT_TRUE(through<UI__Options_2>(10003, [](UI__Options_2* d) {
        EXPECT_EQ(d->GetTitle(), "Run Duration");
        d->frames_field()->SetValue("12");
        window_test::send_click(d, 10000);
    }));
    EXPECT_TRUE(through<UI__Options_3>(10004, [](UI__Options_3* d) {
        d->short_field()->SetValue("9");
        ASSERT_NE(d->move_timeout_field(), nullptr) << "the wheel and focuser move time-out is offered";
        d->move_timeout_field()->SetValue("120");
        window_test::tick(d->monitor_box(), false);
        window_test::send_click(d, 10000);
    }));
    EXPECT_FALSE(item_checked(10010)) << "the menu shows the monitor switched off";
    EXPECT_EQ(item(10010)->GetItemLabelText(), "Connection Monitor: Disabled");
    EXPECT_TRUE(through<UI_Options_FITS>(11010, [](UI_Options_FITS* d) {
        d->custom_name_field_list()[0]->SetValue("FOCUS");
        d->custom_value_field_list()[0]->SetValue("1200");
        window_test::send_click(d, 10000);
    }));
    EXPECT_TRUE(through<UI_Options_SER>(11011, [](UI_Options_SER* d) {
        d->observer_field()->SetValue("Ada");
        window_test::send_click(d, 10000);
    }));
    EXPECT_TRUE(through<UI__Options_AVI>(11012, [](UI__Options_AVI* d) {
        window_test::choose(d->rate_choice(), 4);
        window_test::send_click(d, 10001);
    }));
    EXPECT_TRUE(through<UI_SnapShot_Prefix>(10005, [](UI_SnapShot_Prefix* d) {
        window_test::choose(d->format_choice(), 1);
        window_test::send_click(d, 1000);
    }));
    EXPECT_TRUE(through<UI_Options_MotionDetect>(11013, [](UI_Options_MotionDetect* d) {
        EXPECT_FALSE(d->test_button()->IsEnabled()) << "no camera, no test";
        window_test::send_click(d, 5);
    }));
    ASSERT_NE(frame->capture_state.motion_settings.load(), nullptr);
    EXPECT_TRUE(
        through<UI__V4L2Buffers_Options>(11016, [](UI__V4L2Buffers_Options* d) { window_test::send_click(d, 10000); }));
    for (const char* title : {"File Naming Options", "Run Duration", "Camera Timeout Options", "FITS Metadata",
                              "Observer Information", "AVI Options", "Snapshot Settings", "Motion Detection"})
        EXPECT_FALSE(log_pane_has(std::string("\"") + title + "\" dialog is not available")) << title;

    close_window();
    const std::string saved = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    for (const char* line : {"prefix=M42\n", "index=5\n", "run_duration_frames=12\n", "timeout_short=9\n",
                             "observer_name=Ada\n", "avi_frame_rate=25\n", "snapshot_format=4\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
    const std::string custom = read_file(home() + "/.Orvantel/orvantel_fits_metadata_custom.conf");
    EXPECT_NE(custom.find("FOCUS=1200"), std::string::npos) << custom;
    const std::string advanced = read_file(home() + "/.Orvantel/adv_config.conf");
    EXPECT_NE(advanced.find("move_timeout=120\n"), std::string::npos) << advanced;
}

namespace {

// GTK's own folder chooser, while it is up, put in its Recent view (which holds no folder) and
// accepted as a click on Select would: GTK answers "accept" with no folder at all.
// Answers the chooser `dialog` once the timer's call has returned: an answer that opens a box
// of its own (the guard's "Please choose an existing file.") then leaves the timer free to
// answer that box too.
void answer_chooser_later(void* dialog, int response)
{
    wxTheApp->CallAfter([dialog, response] {
        for (void* shown : shown_native_dialogs("gtk_file_chooser_get_type"))
            if (shown == dialog) {
                answer_native_dialog(dialog, response);
                return;
            }
    });
}

class Empty_Accepter {
public:
    // `past_gtk_check`: GTK's own file chooser dialog refuses an accept from a view with no file
    // in it; its check (the dialog's own handler, which carries the dialog itself) is blocked so
    // that the accept reaches the program's answer, as it does where GTK lets one through.
    explicit Empty_Accepter(bool past_gtk_check = false) : past_check(past_gtk_check)
    {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { accept_open_chooser(); });
        timer.Start(50);
    }
    bool accepted = false;
    bool held_nothing = false;

private:
    void accept_open_chooser()
    {
        using uri_fn = int (*)(void*, const char*);
        using names_fn = void* (*)(void*);
        static const auto set_uri =
            reinterpret_cast<uri_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_set_current_folder_uri"));
        static const auto names = reinterpret_cast<names_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filenames"));
        // A box the toolkit put over the chooser is answered, and the chooser accepted again.
        if (const std::vector<void*> boxes = shown_native_dialogs("gtk_message_dialog_get_type"); !boxes.empty()) {
            answer_native_dialog(boxes.back(), -5);   // GTK_RESPONSE_OK
            std::printf("the toolkit put a box over the chooser; answered\n");
            accepted = false;
            return;
        }
        const std::vector<void*> choosers = shown_native_dialogs("gtk_file_chooser_get_type");
        if (accepted || !set_uri || !names || choosers.empty())
            return;
        // A view with nothing to choose. A folder chooser is moved to the recent files and
        // accepted at once, while it holds no folder yet. A file chooser is moved to an empty
        // folder (the recent files' view selects its first entry, which a run before may have
        // put there) and accepted once it holds nothing there.
        using action_fn = int (*)(void*);
        static const auto action = reinterpret_cast<action_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_action"));
        const bool folders = action && action(choosers.back()) == 2;   // GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
        if (folders) {
            set_uri(choosers.back(), "recent:///");
        } else if (choosers.back() != emptied) {
            const std::string empty = home() + "/empty-view";
            std::filesystem::create_directories(empty);
            set_uri(choosers.back(), ("file://" + empty).c_str());
            emptied = choosers.back();
            return;
        }
        held_nothing = names(choosers.back()) == nullptr;
        if (!held_nothing && emptied == choosers.back() && ++waits < 100)
            return;
        if (past_check) {
            using lookup_fn = unsigned (*)(const char*, unsigned long);
            using type_fn = unsigned long (*)();
            using block_fn = unsigned (*)(void*, int, unsigned, unsigned, void*, void*, void*);
            static const auto lookup = reinterpret_cast<lookup_fn>(dlsym(RTLD_DEFAULT, "g_signal_lookup"));
            static const auto dialog_type = reinterpret_cast<type_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
            static const auto block =
                reinterpret_cast<block_fn>(dlsym(RTLD_DEFAULT, "g_signal_handlers_block_matched"));
            if (lookup && dialog_type && block)
                block(choosers.back(), 1 | 16, lookup("response", dialog_type()), 0, nullptr, nullptr, choosers.back());
        }
        accepted = true;
        if (folders)
            answer_native_dialog(choosers.back(), -3);   // GTK_RESPONSE_ACCEPT, before GTK moves on
        else
            answer_chooser_later(choosers.back(), -3);
    }

    bool past_check = false;
    void* emptied = nullptr;   // the chooser moved to an empty view
    int waits = 0;
    wxTimer timer;
};

} // namespace

// File Naming's Change and the capture dialog's path button: the folder chooser accepted with
// nothing chosen is a cancel (the folder stays), and the window goes on; a failed check inside the toolkit is logged with its place,
// and the window goes on too.
TEST_F(Option_Menus, AnEmptyFolderChoiceIsACancelAndAToolkitAssertionOnlyLogged)
{
    start();
    std::string folder_before, folder_after;
    Empty_Accepter accepter;
    EXPECT_TRUE(through<UI__Options_1>(10002, [&](UI__Options_1* d) {
        folder_before = d->folder_field()->GetValue().utf8_string();
        window_test::send_click(d, 10002);   // Change
        folder_after = d->folder_field()->GetValue().utf8_string();
        window_test::send_click(d, 10000);
    }));
    ASSERT_TRUE(accepter.accepted) << "the chooser opened";
    EXPECT_TRUE(accepter.held_nothing) << "the chooser held no folder when accepted";
    EXPECT_EQ(folder_after, folder_before);
    EXPECT_NE(log().find("The folder chooser was accepted with no folder chosen: taken as a cancel"),
              std::string::npos);
    EXPECT_EQ(log().find("Toolkit assertion"), std::string::npos) << "no check of the toolkit failed";

    // The capture dialog's path button opens the same guarded chooser: the run's folder stays.
    // (GTK may still hold the folder it opened at when accepted so soon: then it is that folder.)
    connect_simulator();
    ASSERT_TRUE(streams());
    click(12010);
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    const std::string run_folder = frame->settings.Filename_Parameters.path;
    {
        Empty_Accepter capture_accepter;
        window_test::send_click(dialog, UI__Capture_Dialog::id_folder);
        ASSERT_TRUE(capture_accepter.accepted) << "the capture dialog's chooser opened";
    }
    pump(std::chrono::milliseconds(50));
    EXPECT_EQ(frame->settings.Filename_Parameters.path, run_folder);
    EXPECT_EQ(dialog->logic().view().path, run_folder);
    EXPECT_EQ(log().find("Toolkit assertion"), std::string::npos) << "no check of the toolkit failed";
    window_test::send_click(dialog, UI__Capture_Dialog::id_close);
    ASSERT_TRUE(pump_until([&] { return frame->capture_dialog == nullptr; }));

    // A check of the toolkit's that fails while the window runs (as from an event).
    bool after = false;
    frame->CallAfter([&] {
        wxFAIL_MSG("a check that fails");
        after = true;
    });
    ASSERT_TRUE(pump_until([&] { return after; }, 10)) << "the program went on past the failed check";
    const std::string logged = log();
    EXPECT_NE(logged.find("[MAIN] Toolkit assertion at " __FILE__ "("), std::string::npos) << logged;
    EXPECT_NE(logged.find("a check that fails"), std::string::npos);
    EXPECT_TRUE(through<UI__Options_2>(10003, [](UI__Options_2* d) { window_test::send_click(d, 10000); }))
        << "the menus still answer";
}

// The file chooser every window opens (the reference frame, the master, the solver and the
// equipment export) answers an empty accept as the folder chooser does: no path, and the
// window goes on; a file chosen is its path, as before.
TEST_F(Option_Menus, AnEmptyFileChoiceIsACancelAndAChosenFileItsPath)
{
    start();
    Empty_Accepter accepter(true);
    const auto chosen = Orvantel::Widgets::choose_file(frame, "Load Reference Frame", home(), "",
                                                       "All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    ASSERT_TRUE(accepter.accepted) << "the chooser opened";
    EXPECT_TRUE(accepter.held_nothing) << "the chooser held no file when accepted";
    EXPECT_FALSE(chosen.has_value()) << chosen->utf8_string();
    EXPECT_NE(log().find("The file chooser was accepted with no file chosen: taken as a cancel"), std::string::npos);
    EXPECT_EQ(log().find("could not be guarded"), std::string::npos);
    EXPECT_EQ(log().find("Toolkit assertion"), std::string::npos) << "no check of the toolkit failed";
    EXPECT_TRUE(through<UI__Options_2>(10003, [](UI__Options_2* d) { window_test::send_click(d, 10000); }))
        << "the menus still answer";

    // A file chosen and accepted is the path, as before.
    const std::string reference = home() + "/M42 reference.fits";
    std::ofstream(reference) << "SIMPLE  =                    T";
    wxTimer picker;
    bool picked = false, accepted = false;
    int refusals = 0;
    picker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        using set_fn = int (*)(void*, const char*);
        using names_fn = void* (*)(void*);
        using folder_fn = char* (*)(void*);
        using free_fn = void (*)(void*);
        static const auto set_name = reinterpret_cast<set_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_set_filename"));
        static const auto names = reinterpret_cast<names_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filenames"));
        static const auto folder =
            reinterpret_cast<folder_fn>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
        static const auto g_free = reinterpret_cast<free_fn>(dlsym(RTLD_DEFAULT, "g_free"));
        // A box the toolkit put over the chooser (its "choose an existing file" check, when
        // the accept met a folder it was still changing to) is answered, and the file chosen
        // again: the user would do the same.
        if (const std::vector<void*> boxes = shown_native_dialogs("gtk_message_dialog_get_type"); !boxes.empty()) {
            answer_native_dialog(boxes.back(), -5);   // GTK_RESPONSE_OK
            ++refusals;
            accepted = picked = false;
            return;
        }
        const std::vector<void*> choosers = shown_native_dialogs("gtk_file_chooser_get_type");
        if (accepted || !set_name || !names || !folder || !g_free || choosers.empty())
            return;
        if (!picked) {
            picked = set_name(choosers.back(), reference.c_str()) != 0;
            return;
        }
        // Accepted once the chooser is in the file's folder and holds the file.
        char* in = folder(choosers.back());
        const bool there = in && home() == in;
        g_free(in);
        if (!there || names(choosers.back()) == nullptr)
            return;
        accepted = true;
        answer_chooser_later(choosers.back(), -3);
    });
    picker.Start(50);
    const auto chosen_file = Orvantel::Widgets::choose_file(frame, "Load Reference Frame", home(), "",
                                                            "All Files (*.*)|*.*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    picker.Stop();
    ASSERT_TRUE(accepted);
    if (refusals)
        std::printf("the toolkit refused %d accept(s) of the chosen file before taking it\n", refusals);
    ASSERT_TRUE(chosen_file.has_value());
    EXPECT_EQ(chosen_file->utf8_string(), reference);
}

TEST_F(Option_Menus, AFrameLimitSetInTheCaptureDialogReachesTheNextRun)
{
    const std::string save = home() + "/runs";
    std::filesystem::create_directories(home() + "/.Orvantel");
    {
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save << "\nprefix=Moon\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=4\nsave_options_16bit=2\nrun_duration_opt=0\n"
            << "run_duration_frames=100\nsave_directory_toggle=1\ntimestamp_toggle=0\n";
    }
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    click(12010);
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    pump(std::chrono::milliseconds(100));

    bool opened = false;
    when_modal<UI__Options_2>([&](UI__Options_2* limits) {
        opened = true;
        EXPECT_EQ(limits->frames_field()->GetValue(), "100");
        limits->frames_field()->SetValue("4");
        window_test::send_click(limits, 10000);
    });
    window_test::send_click(dialog, UI__Capture_Dialog::id_run_limits);
    ASSERT_TRUE(opened) << "Setup opens the run limits";
    window_test::send_click(dialog, UI__Capture_Dialog::id_start);
    ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << "the run ends";
    pump(std::chrono::milliseconds(100));
    window_test::send_click(dialog, UI__Capture_Dialog::id_close);
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));

    int files = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(save, ec))
        files += e.path().extension() == ".fits";
    EXPECT_EQ(files, 4) << "the run stopped at the limit set in Setup";
}
