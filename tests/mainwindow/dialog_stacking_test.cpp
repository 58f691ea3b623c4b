// Dialogs and boxes opened while the always-on-top capture dialog is up, on the real main
// window under a window manager: each comes up above the capture dialog (the window manager's
// own stacking order), where the user can answer it, and goes with its close button.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"
#include "window_manager_peer.h"

#include "window_test/modal_actions.h"
#include "mainwindow/road_fixture.h"
#include "window_test/window_test.h"

#include "../app/widgets/gui_test_support.h"
#include "../app/widgets/layout_check.h"

#include "app/message_service.h"
#include "app/widgets/message_box.h"
#include "dialogs/camera/capture_dialog_logic_internal.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "entry/message_service_wx.h"
#include "panels/controls_general.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

using window_test::pump;
using window_test::pump_until;

class Dialog_Stacking_Test : public frame_test::Road_Fixture {
protected:
    Dialog_Stacking_Test() : Road_Fixture("Orvantel Zivizuv stacking test", "stacking.log") {}
};

struct Opened {
    bool seen = false;
    bool above = false;
    bool closed = false;
};

// Polls `holds` every 20 ms until it is true or `seconds` have passed (on the watcher's thread).
bool poll(const std::function<bool()>& holds, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (holds())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The close button of the window, until the window is gone.
bool close_window(const Testing::Window_Manager_Peer& wm, const std::string& title, unsigned long id)
{
    for (int i = 0; i < 50 && wm.find(title).id == id; ++i) {
        wm.close(id);
        poll([&] { return wm.find(title).id != id; }, 1);
    }
    return wm.find(title).id != id;
}

// Waits on its own thread (the toolkit's sits in the dialog's modal loop) for the window titled
// `title`, waits until the window manager stacks it above every window of `below` (a box under
// them never gets there: the wait has a generous limit), and closes it as its title bar's close
// button does; then the windows titled `then_close`, which opened it, the same way.
Opened watch_and_close(const Testing::Window_Manager_Peer& wm, const std::string& title,
                       const std::vector<std::string>& below, const std::function<void()>& open,
                       const std::vector<std::string>& then_close = {})
{
    std::atomic<bool> done{false};
    Opened result;
    std::thread watcher([&] {
        Testing::Window_Manager_Peer::Client box;
        if (poll([&] { return (box = wm.find(title)).id != 0; }, 30)) {
            result.seen = true;
            result.above = poll(
                [&] {
                    for (const std::string& under : below) {
                        const unsigned long id = wm.find(under).id;
                        if (!id || !wm.above(box.id, id))
                            return false;
                    }
                    return true;
                },
                15);
            result.closed = close_window(wm, title, box.id);
            for (const std::string& opener : then_close) {
                Testing::Window_Manager_Peer::Client w;
                if (poll([&] { return (w = wm.find(opener)).id != 0; }, 10))
                    close_window(wm, opener, w.id);
            }
        }
        done = true;
    });
    open();
    pump_until([&] { return done.load(); }, 40);
    watcher.join();
    pump(std::chrono::milliseconds(50));
    return result;
}

} // namespace

TEST_F(Dialog_Stacking_Test, EveryDialogOpenedWhileTheCaptureDialogIsUpStandsAboveIt)
{
    Testing::Window_Manager_Peer wm;
    ASSERT_TRUE(wm.start()) << wm.error();
    ASSERT_NO_FATAL_FAILURE(start());
    click(frame, 12010);
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    Testing::Window_Manager_Peer::Client capture;
    ASSERT_TRUE(pump_until([&] { return (capture = wm.find("Zivizuv")).id != 0; })) << "the dialog is managed";

    // The program's own boxes, answered only through the window manager.
    Scoped_Message_Service real(nullptr);
    install_wx_message_service();
    install_qz_message_service();

    auto menu = [this](int id) {
        return [this, id] { frame->GetEventHandler()->AddPendingEvent(wxCommandEvent(wxEVT_MENU, id)); };
    };
    auto* general = window_test::find_child<Controls_General>(frame);
    ASSERT_NE(general, nullptr);
    const struct {
        const char* title;
        std::function<void()> open;
        std::vector<std::string> opened_from{};   // a dialog the box belongs to, closed after it
    } cases[] = {
        {"File Naming Options", menu(10002)},
        {"Run Duration", menu(10003)},
        {"Motion Detection", menu(11013)},
        {"Frame Lag Control", menu(11016)},
        {"Geographical Location",
         [general] {
             wxCommandEvent e(wxEVT_BUTTON, Controls_General::id_site);
             e.SetEventObject(general->FindWindow(Controls_General::id_site));
             general->GetEventHandler()->AddPendingEvent(e);
         }},
        // A box of the toolkit's own (GTK's) and one of the program's, both of the main window.
        {"Plain Box",
         [this] { frame->CallAfter([this] { Orvantel::message_box("Over the capture dialog.", "Plain Box", wxOK, frame); }); }},
        {"Own Box",
         [this] {
             frame->CallAfter([this] {
                 QZ_MessageBox box(frame);
                 box.show("Own Box", "Over the capture dialog.", 0);
             });
         }},
        // The time-outs of a camera the connection monitor does not serve: the "Information"
        // box it shows as it opens stands above both it and the capture dialog.
        {"Information",
         [this, menu] {
             frame->connection_monitor_settings.monitor_class = 3;
             menu(10004)();
         },
         {"Camera Timeout Options"}},
        // From the capture dialog's own button.
        {"File Naming Options",
         [dialog] {
             wxCommandEvent e(wxEVT_BUTTON, UI__Capture_Dialog::id_file_naming);
             e.SetEventObject(dialog->FindWindow(UI__Capture_Dialog::id_file_naming));
             dialog->GetEventHandler()->AddPendingEvent(e);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<std::string> below{"Zivizuv"};
        below.insert(below.end(), c.opened_from.begin(), c.opened_from.end());
        const Opened opened = watch_and_close(wm, c.title, below, c.open, c.opened_from);
        EXPECT_TRUE(opened.seen) << "it opened";
        EXPECT_TRUE(opened.above) << "it stands above the capture dialog";
        EXPECT_TRUE(opened.closed) << "its close button closes it";
        for (const std::string& opener : c.opened_from)
            EXPECT_TRUE(pump_until([&] { return wm.find(opener).id == 0; }, 10)) << opener << " closed after it";
    }
    frame->connection_monitor_settings.monitor_class = 0;
    // The capture dialog is left as usable as before.
    click(dialog, UI__Capture_Dialog::id_close);
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));

    // Opened again with a region of interest: its hint comes once the dialog stands on the
    // screen, centred on it and above it (asked while the dialog was built, it came up in the
    // screen's corner, over the menu bar).
    frame->capture_state.roi_enabled = true;
    message_show_flags().show[capture_dialog_detail::roi_hint_flag] = true;
    std::vector<std::string> faults;
    bool hinted = false, over_the_dialog = false;
    // The hint's box, and no other modal window (one would be ended, and fail the test).
    window_test::Modal_Actions modal;
    window_test::X_Input x;
    modal.when_modal<wxDialog>([&](wxDialog* box) {
        hinted = box->GetTitle() == "Information";
        over_the_dialog = window_test::eventually(
            [&] { return box->IsShownOnScreen() && frame->capture_dialog && frame->capture_dialog->IsShownOnScreen(); },
            "the hint and the capture dialog on the screen");
        // Once the window manager has placed both.
        x.wait_placed(frame->capture_dialog);
        x.wait_placed(box);
        faults = Orv_Test::dialog_faults(box, frame->capture_dialog);
        box->EndModal(wxID_OK);
    });
    click(frame, 12010);
    ASSERT_TRUE(window_test::eventually([&] { return hinted; }, "the hint")) << "the hint was shown";
    EXPECT_TRUE(over_the_dialog) << "the capture dialog stood on the screen under the hint";
    EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
    ASSERT_NE(frame->capture_dialog, nullptr);
    click(frame->capture_dialog, UI__Capture_Dialog::id_close);
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));
    frame->capture_state.roi_enabled = false;
}
