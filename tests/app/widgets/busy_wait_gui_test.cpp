// Work behind the busy box (under Xvfb): the caller is held until the work ends, the box
// appears only for work that takes a while, Cancel reaches the work, and what the work
// throws comes back to the caller. Once a box has come and gone over modal dialogs, clicks
// through the X server reach the innermost dialog alone.
#include "gui_test_support.h"
#include "window_test/window_test.h"

#include "app/widgets/busy_wait.h"
#include "app/widgets/modality.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A gate the work waits at until it is opened.
struct Gate {
    std::mutex lock;
    std::condition_variable opened_cv;
    bool opened = false;
    void open()
    {
        std::lock_guard hold(lock);
        opened = true;
        opened_cv.notify_all();
    }
    void wait()
    {
        std::unique_lock hold(lock);
        opened_cv.wait_for(hold, 60s, [&] { return opened; });
    }
};

wxDialog* open_busy_box() { return dynamic_cast<wxDialog*>(window_test::shown_named(Orvantel::busy_window_name)); }

class BusyWaitTest : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override { window_test::pump(); }
};

TEST_F(BusyWaitTest, QuickWorkShowsNoBoxAndItsFailureReachesTheCaller)
{
    bool ran = false;
    bool box_seen = false;
    wxTheApp->CallAfter([&] { box_seen = open_busy_box() != nullptr; });
    Orvantel::run_with_busy_window(nullptr, "Quick", "Working...", [&] { ran = true; });
    EXPECT_TRUE(ran);
    window_test::pump();
    EXPECT_FALSE(box_seen);
    try {
        Orvantel::run_with_busy_window(nullptr, "Quick", "Working...", [] { throw std::runtime_error("no server"); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no server");
    }
    EXPECT_THROW(Orvantel::run_with_busy_window(nullptr, "Quick", "Working...", [] { throw -999; }), int);
}

TEST_F(BusyWaitTest, CancelReachesWorkThatWaitsAndTheWindowStaysAliveMeanwhile)
{
    Gate gate;
    int cancels = 0;
    int ticks = 0;
    std::string label;
    wxTimer alive;
    alive.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    alive.Start(20);
    window_test::when_modal<wxDialog>([&](wxDialog* box) {
        ASSERT_EQ(box->GetName(), Orvantel::busy_window_name);
        auto* cancel = dynamic_cast<wxButton*>(box->FindWindow(Orvantel::busy_cancel_id));
        ASSERT_NE(cancel, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, Orvantel::busy_cancel_id);
        click.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(click);
        cancel->GetEventHandler()->ProcessEvent(click);   // a second click does nothing more
        label = cancel->GetLabel().utf8_string();
    });
    // The work waits until the cancel opens its gate: it returns by the cancel or never.
    Orvantel::run_with_busy_window(nullptr, "Opening camera", "Waiting...", [&] { gate.wait(); },
                                   [&] {
                                       ++cancels;
                                       gate.open();
                                   });
    alive.Stop();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(label, "Cancelling...");
    EXPECT_GT(ticks, 0) << "the event loop ran while the work waited";
    window_test::pump();
    EXPECT_EQ(open_busy_box(), nullptr);
}

// A close signal while the box waits: the work is cancelled as by its Cancel button, whether the
// box hears the request on its own or is told to end (the close ends the innermost modal window);
// told to end, it stays until its work has ended.
TEST_F(BusyWaitTest, AClosingProgramCancelsTheWorkAndTheBoxEndsOnlyWithIt)
{
    for (const bool told_to_end : {false, true}) {
        SCOPED_TRACE(told_to_end ? "EndModal" : "close requested");
        Gate gate;
        int cancels = 0;
        bool open_after_end = false;
        window_test::when_modal<wxDialog>([&](wxDialog* box) {
            if (told_to_end) {
                box->EndModal(wxID_CANCEL);
                open_after_end = box->IsModal();
            } else {
                Orvantel::set_close_requested(true);
            }
        });
        Orvantel::run_with_busy_window(nullptr, "Connecting", "Waiting for the server...", [&] { gate.wait(); },
                                       [&] {
                                           ++cancels;
                                           gate.open();
                                       });
        Orvantel::set_close_requested(false);
        EXPECT_EQ(cancels, 1);
        if (told_to_end) {
            EXPECT_TRUE(open_after_end) << "the box ended before its work";
        }
        window_test::pump();
        EXPECT_EQ(open_busy_box(), nullptr);
    }
}

TEST_F(BusyWaitTest, WithoutACancelTheBoxHasNoButtonAndItsCloseBoxWaitsForTheWork)
{
    Gate gate;
    bool had_button = true;
    bool still_open_after_close = false;
    std::thread opener;
    window_test::when_modal<wxDialog>([&](wxDialog* box) {
        had_button = box->FindWindow(Orvantel::busy_cancel_id) != nullptr;
        box->Close();   // vetoed: there is nothing to cancel
        still_open_after_close = box->IsModal();
        opener = std::thread([&] {
            std::this_thread::sleep_for(100ms);
            gate.open();
        });
    });
    Orvantel::run_with_busy_window(nullptr, "Connecting", "Waiting...", [&] { gate.wait(); });
    if (opener.joinable())
        opener.join();
    EXPECT_FALSE(had_button);
    EXPECT_TRUE(still_open_after_close);
}

// Two modal dialogs, one inside the other, over a window; a window disabled before all of them.
// A box comes and goes over the inner dialog (a busy wait with its own loop, or a progress box
// shown without one): while it is up it alone is enabled; afterwards the windows are as before
// (the disabled one still disabled) and a click on the window or the outer dialog does nothing,
// a click in the inner dialog works; once the inner dialog has ended, the outer one takes clicks
// and the window still none.
struct Outer_Dialog : wxDialog {
    using wxDialog::wxDialog;
};
struct Inner_Dialog : wxDialog {
    using wxDialog::wxDialog;
};

TEST_F(BusyWaitTest, AfterABoxOverModalDialogsOnlyTheInnermostTakesClicks)
{
    window_test::X_Input input;
    if (!input.ready())
        GTEST_SKIP() << "no XTest";
    for (const bool own_loop : {true, false}) {
        SCOPED_TRACE(own_loop ? "busy wait" : "progress box");
        int main_clicks = 0, outer_clicks = 0, inner_clicks = 0;
        // Without a window manager the dialogs stand where the toolkit puts them, over the
        // window: each button is placed where no window above covers it.
        auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(800, 600));
        auto* main_button = new wxButton(new wxPanel(main), wxID_ANY, "Main", wxPoint(650, 540), wxSize(120, 40));
        main_button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++main_clicks; });
        auto* idle = new wxFrame(nullptr, wxID_ANY, "idle", wxPoint(0, 700), wxSize(200, 100));
        main->Show();
        idle->Show();
        idle->Disable();
        auto* outer = new Outer_Dialog(main, wxID_ANY, "outer", wxPoint(0, 0), wxSize(450, 450));
        auto* outer_button = new wxButton(new wxPanel(outer), wxID_ANY, "Outer", wxPoint(320, 380), wxSize(120, 40));
        outer_button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++outer_clicks; });
        auto* inner = new Inner_Dialog(outer, wxID_ANY, "inner", wxPoint(0, 0), wxSize(300, 200));
        auto* inner_button = new wxButton(new wxPanel(inner), wxID_ANY, "Inner", wxPoint(20, 20), wxSize(120, 40));
        inner_button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++inner_clicks; });

        std::vector<bool> during;   // main, idle, outer, inner enabled while the box is up
        const auto seen = [&] {
            during = {main->IsEnabled(), idle->IsEnabled(), outer->IsEnabled(), inner->IsEnabled()};
        };
        std::vector<int> before_end, after_end;
        window_test::when_modal<Outer_Dialog>([&](Outer_Dialog*) {
            window_test::when_modal<Inner_Dialog>([&](Inner_Dialog*) {
                window_test::pump(100ms);
                if (own_loop) {
                    Gate gate;
                    Orvantel::set_busy_observer([&](Orvantel::Busy_Box&) {
                        seen();
                        gate.open();
                    });
                    Orvantel::run_with_busy_window(inner, "Busy", "Waiting...", [&] { gate.wait(); });
                    Orvantel::set_busy_observer({});
                } else {
                    auto* box = new Orvantel::Busy_Box(inner, "Progress", "Copying...", [] {});
                    box->Show();
                    window_test::pump(100ms);
                    seen();
                    box->Hide();
                    box->Destroy();
                }
                window_test::pump(100ms);
                EXPECT_TRUE(main->IsEnabled() && outer->IsEnabled() && inner->IsEnabled());
                EXPECT_FALSE(idle->IsEnabled()) << "a window disabled before the box is left disabled";
                EXPECT_TRUE(Orvantel::Widgets::holds_input(inner));
                for (wxWindow* w : {static_cast<wxWindow*>(main_button), static_cast<wxWindow*>(outer_button),
                                    static_cast<wxWindow*>(inner_button)})
                    input.click(w);
                before_end = {main_clicks, outer_clicks, inner_clicks};
                inner->EndModal(0);
            });
            inner->ShowModal();
            window_test::pump(100ms);
            input.click(main_button);
            input.click(outer_button);
            after_end = {main_clicks, outer_clicks, inner_clicks};
            outer->EndModal(0);
        });
        outer->ShowModal();
        EXPECT_EQ(during, (std::vector<bool>{false, false, false, false}));
        EXPECT_EQ(before_end, (std::vector<int>{0, 0, 1})) << "main, outer, inner";
        EXPECT_EQ(after_end, (std::vector<int>{0, 1, 1})) << "main, outer, inner";
        for (wxWindow* w : {static_cast<wxWindow*>(outer), static_cast<wxWindow*>(main), static_cast<wxWindow*>(idle)})
            w->Destroy();
        window_test::pump();
    }
}

} // namespace

ORV_GUI_TEST_MAIN()
