#pragma once
// The main window as a user meets it: the real frame started as the program starts it (the
// settings read from the files in the test's HOME), a camera connected through the connection
// dialog's own logic, and only what a user does: clicks (the command events a click sends),
// menu choices, typed text and slider moves. What is checked is what a user sees.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"

#include "app/message_service.h"
#include "app/wx_text.h"
#include "entry/startup.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "drivers/cam_simulator.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace user_path {

using namespace Orvantel;
using frame_test::home;
using frame_test::read_file;
using window_test::all_windows;
using window_test::answer_native_dialog;
using window_test::Modal_Closer;
using window_test::pump;
using window_test::pump_until;
using window_test::shown_native_dialogs;

// The sample folder question answered with the sample set this build wrote.
class Sample_Folder_Prompts : public Connection_Prompts {
public:
    std::optional<std::string> simulator_folder(const std::string& start_folder) override
    {
        return start_folder.empty() ? cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR) : start_folder;
    }
};

class Window_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(home() + "/.Orvantel");
        std::filesystem::remove_all(home() + "/Desktop/Orvantel DATA");
        log_path = home() + "/user_path.log";
        capture.start(log_path);
    }
    void TearDown() override
    {
        if (frame)
            close_window();
        capture.stop();
        if (HasFailure()) {
            std::printf("%s\n", read_file(log_path).c_str());
            for (const auto& r : boxes->requests())
                std::printf("box %s: %s\n", r.title.c_str(), r.text.c_str());
        }
    }

    // As the program's start-up does it.
    void start()
    {
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(150));
        // The Telescope Selector after connecting is modal; this user has switched it off.
        Orvantel::message_show_flags().show[13] = false;
    }
    // The window closed as the shutdown does it (no question), waiting until it is gone.
    void close_window()
    {
        frame->shutdown_main_frame(false);
        frame_test::main_frame_closes();
        EXPECT_EQ(main_frame, nullptr) << "the frame was destroyed";
        frame = nullptr;
    }

    // Connect Camera with the connection dialog's logic: the camera whose list entry is
    // `entry` (of the SDK rows in `rows`, so that no other maker library is scanned), its
    // first format and `width` x `height` when it has that size.
    // `adjust` may replace a row's driver (a library that fails on purpose).
    void connect(const std::string& entry, std::vector<int> rows, uint16_t width = 640, uint16_t height = 480,
                 std::function<void(Camera_Connection_Options&)> adjust = {})
    {
        frame->run_connection_dialog = [this, entry, rows, width, height,
                                        adjust](std::unique_ptr<Cam_Processor>& slot, int& monitor_class,
                                                bool& monitor_on) {
            Camera_Connection_Options options;
            options.prompts = std::make_shared<Sample_Folder_Prompts>();
            for (int sdk = 0; sdk < camera_sdk_count; ++sdk)
                if (std::find(rows.begin(), rows.end(), sdk) == rows.end())
                    options.factory.set_maker(sdk, nullptr);
            if (adjust)
                adjust(options);
            Camera_Connection_Logic logic(nullptr, slot, frame->settings, frame->get_advanced_config(),
                                          monitor_class, monitor_on, std::move(options));
            logic.start();
            const auto& cameras = logic.view().cameras;
            const auto at = std::find(cameras.begin(), cameras.end(), entry);
            if (at == cameras.end()) {
                ADD_FAILURE() << "no camera " << entry << " in " << ::testing::PrintToString(cameras);
                return 1;
            }
            logic.on_camera_chosen(int(at - cameras.begin()));
            logic.on_format_selected(0);
            int size = 0;
            if (slot)
                for (unsigned k = 0; k < slot->get_resolution_count(); ++k)
                    if (slot->get_resolution_at(k) == std::make_pair(width, height))
                        size = int(k);
            logic.on_resolution_selected(size);
            monitor_on = monitor_choice;
            return logic.on_connect() ? 0 : 1;
        };
        click(12042);
    }
    void connect_simulator() { connect("Orv Camera Simulator ( Simulated Camera )", {sdk_simulator}); }
    bool streams()
    {
        return pump_until([&] { return frame->streaming.load() && frame->capture_state.streaming_started.load(); });
    }

    template <typename T> T* widget(int id) const { return dynamic_cast<T*>(frame->FindWindow(id)); }
    bool shown(int id) const
    {
        wxWindow* w = frame->FindWindow(id);
        return w && w->IsShownOnScreen();
    }
    bool enabled(int id) const
    {
        wxWindow* w = frame->FindWindow(id);
        return w && w->IsThisEnabled();
    }
    wxMenuItem* item(int id) const { return frame->GetMenuBar()->FindItem(id); }
    bool item_enabled(int id) const { return item(id) && item(id)->IsEnabled(); }
    bool item_checked(int id) const { return item(id) && item(id)->IsCheckable() && item(id)->IsChecked(); }
    std::vector<std::string> entries(int id) const
    {
        auto* c = widget<wxChoice>(id);
        return c ? window_test::items(c) : std::vector<std::string>();
    }
    int selection(int id) const
    {
        auto* c = widget<wxChoice>(id);
        return c ? c->GetSelection() : -2;
    }
    std::string text(int id) const
    {
        auto* t = widget<wxTextCtrl>(id);
        return t ? t->GetValue().utf8_string() : "<no field>";
    }
    std::string status(int field) const { return frame->GetStatusBar()->GetStatusText(field).utf8_string(); }
    std::vector<std::string> log_pane() const { return frame_test::log_pane(frame); }
    bool log_pane_has(const std::string& part) const
    {
        for (const std::string& line : log_pane())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    // With ORV_USER_PATH_SHOTS set to a folder, the screen as the user sees it, for a person
    // to look at.
    void screenshot(const std::string& name) const
    {
        const char* folder = std::getenv("ORV_USER_PATH_SHOTS");
        if (!folder || !*folder)
            return;
        pump(std::chrono::milliseconds(300));
        const std::string file = std::string(folder) + "/" + name + ".png";
        if (!window_test::save_screen(file))
            std::printf("no screenshot %s\n", file.c_str());
    }
    std::string log() const { return capture.text(); }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& r : boxes->requests())
            out.push_back(r.title);
        return out;
    }

    // ---- what a user does -------------------------------------------------------------------
    // A click on a button: the command event the toolkit sends from it. True when a handler
    // took it.
    bool click(int id)
    {
        auto* button = widget<wxButton>(id);
        EXPECT_NE(button, nullptr) << "button " << id;
        if (!button)
            return false;
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        const bool handled = button->HandleWindowEvent(event);
        pump(std::chrono::milliseconds(20));
        return handled;
    }
    // A menu item chosen: a check item changes its mark first, as the toolkit does.
    bool menu(int id)
    {
        wxMenuItem* entry = item(id);
        EXPECT_NE(entry, nullptr) << "menu item " << id;
        if (!entry)
            return false;
        wxCommandEvent event(wxEVT_MENU, id);
        if (entry->IsCheckable()) {
            entry->Check(!entry->IsChecked());
            event.SetInt(entry->IsChecked() ? 1 : 0);
        }
        event.SetEventObject(entry->GetMenu());
        const bool handled = frame->HandleWindowEvent(event);
        pump(std::chrono::milliseconds(20));
        return handled;
    }
    void choose(int id, int n)
    {
        auto* choice = widget<wxChoice>(id);
        ASSERT_NE(choice, nullptr) << "choice " << id;
        ASSERT_LT(unsigned(n), choice->GetCount()) << "choice " << id;
        window_test::choose(choice, n);
        pump(std::chrono::milliseconds(20));
    }
    void tick(int id, bool on)
    {
        auto* box = widget<wxCheckBox>(id);
        ASSERT_NE(box, nullptr) << "check box " << id;
        window_test::tick(box, on);
        pump(std::chrono::milliseconds(20));
    }
    // Text typed into a field and Enter pressed.
    void type(int id, const std::string& typed)
    {
        auto* field = widget<wxTextCtrl>(id);
        ASSERT_NE(field, nullptr) << "field " << id;
        field->ChangeValue(Orvantel::to_wx(typed));
        window_test::press_enter(field);
        pump(std::chrono::milliseconds(20));
    }
    // A slider dragged to `value` and let go.
    void slide(int id, int value)
    {
        auto* slider = widget<wxSlider>(id);
        ASSERT_NE(slider, nullptr) << "slider " << id;
        window_test::slide(slider, value);
        pump(std::chrono::milliseconds(20));
    }
    // A key pressed and let go while the window has the focus (Shift held for `shift`).
    void key(int code, bool shift)
    {
        auto send = [&](wxEventType type, int k) {
            wxKeyEvent event(type);
            event.m_keyCode = k;
            event.SetEventObject(frame);
            wxTheApp->FilterEvent(event);
        };
        if (shift)
            send(wxEVT_KEY_DOWN, WXK_SHIFT);
        send(wxEVT_KEY_DOWN, code);
        send(wxEVT_KEY_UP, code);
        if (shift)
            send(wxEVT_KEY_UP, WXK_SHIFT);
        pump(std::chrono::milliseconds(20));
    }

    UI__Orvantel_Capture* frame = nullptr;
    bool monitor_choice = false;
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
    frame_test::Log_Capture capture;
};

} // namespace user_path
