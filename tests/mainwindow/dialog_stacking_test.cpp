// Dialogs and boxes opened while the always-on-top capture dialog is up, on the real main
// window under a window manager: each comes up above the capture dialog (the window manager's
// own stacking order), where the user can answer it, and goes with its close button.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"
#include "window_manager_peer.h"

#include "mainwindow/road_fixture.h"

#include "app/message_service.h"
#include "app/widgets/message_box.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "entry/message_service_wx.h"
#include "panels/controls_general.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace Orvantel;

namespace {

using frame_test::pump;
using frame_test::pump_until;

class Dialog_Stacking_Test : public frame_test::Road_Fixture {
protected:
    Dialog_Stacking_Test() : Road_Fixture("Orvantel Zivizuv stacking test", "stacking.log") {}
};

struct Opened {
    bool seen = false;
    bool above = false;
    bool closed = false;
};

// Waits on its own thread (the toolkit's sits in the dialog's modal loop) for the window titled
// `title`, looks at the stack once the window manager has settled it, as a user looks, and closes
// the window as its title bar's close button does.
Opened watch_and_close(const Testing::Window_Manager_Peer& wm, const std::string& title, unsigned long below,
                       const std::function<void()>& open)
{
    std::atomic<bool> done{false};
    Opened result;
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            const Testing::Window_Manager_Peer::Client box = wm.find(title);
            if (box.id) {
                result.seen = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                result.above = wm.above(box.id, below);
                // The close button, until the window is gone.
                for (int i = 0; i < 50 && wm.find(title).id == box.id; ++i) {
                    wm.close(box.id);
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                result.closed = wm.find(title).id != box.id;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    auto* general = frame_test::find_child<Controls_General>(frame);
    ASSERT_NE(general, nullptr);
    const struct {
        const char* title;
        std::function<void()> open;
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
        const Opened opened = watch_and_close(wm, c.title, capture.id, c.open);
        EXPECT_TRUE(opened.seen) << "it opened";
        EXPECT_TRUE(opened.above) << "it stands above the capture dialog";
        EXPECT_TRUE(opened.closed) << "its close button closes it";
    }
    // The capture dialog is left as usable as before.
    click(dialog, UI__Capture_Dialog::id_close);
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));
}
