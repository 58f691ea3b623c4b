// Work behind the busy box (under Xvfb): the caller is held until the work ends, the box
// appears only for work that takes a while, Cancel reaches the work, and what the work
// throws comes back to the caller.
#include "gui_test_support.h"

#include "app/widgets/busy_wait.h"

#include <wx/button.h>
#include <wx/dialog.h>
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

wxDialog* open_busy_box()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == Orvantel::busy_window_name && w->IsShown())
            return dynamic_cast<wxDialog*>(w);
    return nullptr;
}

class BusyWaitTest : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override { Orv_Test::pump(); }
};

TEST_F(BusyWaitTest, QuickWorkShowsNoBoxAndItsFailureReachesTheCaller)
{
    bool ran = false;
    bool box_seen = false;
    wxTheApp->CallAfter([&] { box_seen = open_busy_box() != nullptr; });
    Orvantel::run_with_busy_window(nullptr, "Quick", "Working...", [&] { ran = true; });
    EXPECT_TRUE(ran);
    Orv_Test::pump();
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
    Orv_Test::when_modal<wxDialog>([&](wxDialog* box) {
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
    Orv_Test::pump();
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
        Orv_Test::when_modal<wxDialog>([&](wxDialog* box) {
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
        Orv_Test::pump();
        EXPECT_EQ(open_busy_box(), nullptr);
    }
}

TEST_F(BusyWaitTest, WithoutACancelTheBoxHasNoButtonAndItsCloseBoxWaitsForTheWork)
{
    Gate gate;
    bool had_button = true;
    bool still_open_after_close = false;
    std::thread opener;
    Orv_Test::when_modal<wxDialog>([&](wxDialog* box) {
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

} // namespace

ORV_GUI_TEST_MAIN()
