/*
 * Sends the application's custom wx events to a Collector and checks what its handlers recorded.
 * Queued events wait until drain() empties the pending queue on the calling thread, so a test can
 * look at the state both before and after delivery. Orv_SendEvent_now takes the other path and
 * runs the handler inside the call. The log checks also rely on global console switches, which
 * Console sets for the length of a test.
 */
#include "app/log.h"
#include "app/orv_events.h"
#include "app/wx_text.h"

#include <gtest/gtest.h>

#include <wx/app.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The toolkit hands over one pending event per call.
void drain(wxEvtHandler&)
{
    // A console application object: wxTheApp would name it as the GUI one.
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Runs until nothing is pending, so assertions after drain() also see events that a handler
    // queued meanwhile. An application object must exist by then.
    while (app->HasPendingEvents())
        app->ProcessPendingEvents();
}

// Collects delivered events on the thread that processes the pending queue.
class Collector : public wxEvtHandler {
public:
    Collector()
    {
        // Stores a copy, because the event passed to a handler does not outlive its dispatch.
        Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& e) { qz.emplace_back(e); });
        // The thread id is kept so a test can tell which thread ran the handler.
        Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
            notices.push_back({e.GetId(), e.GetInt(), e.GetString().utf8_string(), std::this_thread::get_id()});
        });
        Bind(EVT_ORV_TIMER, [this](Orv_TimerEvent& e) { timers.push_back(e.GetId()); });
    }
    struct Notice {
        int id;
        int value;
        std::string text;
        std::thread::id thread;
    };
    // No lock guards these vectors: a test reads them on the thread that ran the handlers, or
    // after joining it.
    std::vector<Orv_QZ_Event> qz;
    std::vector<Notice> notices;
    std::vector<int> timers;
};

// With colour off the captured lines hold no escape sequences and can be compared as plain text.
struct Console {
    Console() { console_log_enabled = true; console_colour_enabled = false; }
    ~Console() { console_log_enabled = false; }
};

} // namespace

TEST(Events, QzPayloadArrivesIntactFromAWorkerThread)
{
    Collector target;
    std::thread worker([&] {
        Orv_QZ_Event e(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000020});
        e.SetString(Orvantel::to_wx("status \xC3\xA9"));
        e.SetInt(9);
        e.real1 = 1.5; e.real2 = -2.25; e.real3 = 1e300;
        // int4 takes the largest 32-bit value and int5 its negative, so a narrower copy on the way
        // would show.
        e.int1 = 1; e.int2 = -2; e.int3 = 3; e.int4 = 2147483647; e.int5 = -2147483647;
        e.flag = true;
        e.text1 = "one"; e.text2 = "two"; e.text3 = "three"; e.text4 = "four"; e.text5 = "five"; e.text6 = "six";
        // The queue receives a clone of e, so the local event may end with the lambda.
        target.AddPendingEvent(e);
        // The sender's own copy changes at once; the queued one must not.
        e.text1 = "changed";
        // The text members belong to the derived event and this string to its wx base, so both
        // parts of the copy are tested.
        e.SetString("changed");
    });
    // Joining first guarantees that the event is queued before drain() looks for it.
    worker.join();
    drain(target);

    ASSERT_EQ(target.qz.size(), 1u);
    const Orv_QZ_Event& e = target.qz[0];
    EXPECT_EQ(e.GetId(), 55000020);
    EXPECT_EQ(e.GetString().utf8_string(), "status \xC3\xA9");
    EXPECT_EQ(e.GetInt(), 9);
    EXPECT_EQ(e.real1, 1.5); EXPECT_EQ(e.real2, -2.25); EXPECT_EQ(e.real3, 1e300);
    EXPECT_EQ(e.int1, 1); EXPECT_EQ(e.int2, -2); EXPECT_EQ(e.int3, 3);
    EXPECT_EQ(e.int4, 2147483647); EXPECT_EQ(e.int5, -2147483647);
    EXPECT_TRUE(e.flag);
    EXPECT_EQ(e.text1, "one"); EXPECT_EQ(e.text2, "two"); EXPECT_EQ(e.text3, "three");
    EXPECT_EQ(e.text4, "four"); EXPECT_EQ(e.text5, "five"); EXPECT_EQ(e.text6, "six");
}

TEST(Events, CloneIsIndependentAndFreshEventIsClear)
{
    Orv_QZ_Event fresh(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000001});
    EXPECT_EQ(fresh.real1 + fresh.real2 + fresh.real3, 0.0);
    // The OR is zero only if all five integers are zero.
    EXPECT_EQ(fresh.int1 | fresh.int2 | fresh.int3 | fresh.int4 | fresh.int5, 0);
    EXPECT_FALSE(fresh.flag);
    EXPECT_TRUE(fresh.text6.empty());

    fresh.text3 = "before";
    std::unique_ptr<wxEvent> copy(fresh.Clone());
    fresh.text3 = "after";
    // A Clone() inherited from the base would return a plain base event without the payload, and
    // this cast would give null.
    auto* clone = dynamic_cast<Orv_QZ_Event*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->text3, "before");
    EXPECT_EQ(clone->GetEventType(), EVT_ORV_QZ);

    Orv_TimerEvent tick(EVT_ORV_TIMER, 17004);
    std::unique_ptr<wxEvent> tick_copy(tick.Clone());
    EXPECT_NE(dynamic_cast<Orv_TimerEvent*>(tick_copy.get()), nullptr);
    EXPECT_EQ(tick_copy->GetId(), 17004);
}

TEST(Events, SendFamilyPayloadsAndLogLines)
{
    Console console;
    Collector target;
    testing::internal::CaptureStdout();
    Orv_SendEvent(&target, Orvantel::Ids::Message_Id{1000050});
    Orv_SendEvent_int(&target, -11, Orvantel::Ids::Message_Id{1000000});
    Orv_SendEvent_int_quiet(&target, 7, Orvantel::Ids::Message_Id{1000014});
    Orv_SendEvent_text(&target, "frame", Orvantel::Ids::Message_Id{1000020});
    Orv_SendEvent_text_int(&target, "both", 3, Orvantel::Ids::Message_Id{1000016});
    Orv_SendEvent_typed(&target, wxEVT_TEXT, Orvantel::Ids::Message_Id{1000076});
    post_timer_event(&target, Orvantel::Ids::Timer_Id{17001});
    const std::string log = testing::internal::GetCapturedStdout();

    // Seven calls give five pairs of lines: the quiet variant and the timer post print nothing.
    // The number after the name tells the sending helpers apart.
    EXPECT_EQ(log,
              ">>> Orv_SendEvent 1 - ID is: 1000050\n>>> Orv_SendEvent 1 - Sent: 1000050\n"
              ">>> Orv_SendEvent 2 - ID is: 1000000\n>>> Orv_SendEvent 2 - Sent: 1000000\n"
              ">>> Orv_SendEvent 3 - ID is: 1000020\n>>> Orv_SendEvent 3 - Sent: 1000020\n"
              ">>> Orv_SendEvent 4 - ID is: 1000016\n>>> Orv_SendEvent 4 - Sent: 1000016\n"
              ">>> Orv_SendEvent 5 - ID is: 1000076\n>>> Orv_SendEvent 5 - Sent: 1000076\n");
    EXPECT_TRUE(target.notices.empty()) << "queued, not delivered before the queue is processed";

    drain(target);
    // Six of the seven posts arrive as wxEVT_TEXT, in sending order; the timer event is recorded
    // separately in timers.
    ASSERT_EQ(target.notices.size(), 6u);
    EXPECT_EQ(target.notices[0].id, 1000050);
    EXPECT_EQ(target.notices[1].value, -11);
    EXPECT_EQ(target.notices[2].value, 7);
    EXPECT_EQ(target.notices[3].text, "frame");
    EXPECT_EQ(target.notices[4].text, "both");
    EXPECT_EQ(target.notices[4].value, 3);
    EXPECT_EQ(target.notices[5].id, 1000076);
    EXPECT_EQ(target.timers, std::vector<int>{17001});
}

TEST(Events, SendNowRunsTheHandlerOnTheCallingThreadBeforeReturning)
{
    Console console;
    Collector target;
    std::thread::id handler_thread;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        testing::internal::CaptureStdout();
        Orv_SendEvent_now(&target, Orvantel::Ids::Message_Id{1000051});
        const std::string log = testing::internal::GetCapturedStdout();
        // A failed ASSERT leaves only this lambda, so returned stays false and the check after the
        // join fails too.
        ASSERT_EQ(target.notices.size(), 1u) << "handler ran before the call returned";
        handler_thread = target.notices[0].thread;
        EXPECT_EQ(log, ">>> Orv_SendEvent 1 - ID is: 1000051\n>>> Orv_SendEvent 1 - Sent: 1000051\n");
        returned = true;
    });
    // Taken before join(), after which get_id() no longer identifies the worker.
    const auto worker_id = worker.get_id();
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(handler_thread, worker_id);
}
