// Capture runs of the capture engine on the scripted camera: frame limits, time-lapse groups,
// the formats saved, write failures, motion-gated saving and dropped frames.
#include "engine_fixture.h"

#include <optional>

using namespace Orvantel;
using namespace Orvantel::Testing;

TEST_F(Engine_Fixture, FrameLimitRunSavesClosesAndReports)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    sink.on_notice = [&](const Notice& n) {
        // The capture dialog raises the finish flag; the save step in progress still writes its
        // frame, then closes the run.
        if (n.id == Ids::msg_frames_saved && n.value >= 4)
            state.capture_complete = true;
    };
    state.capture_kind = Ids::capture_frames;
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    // Asserted once the thread is joined: a failing test must not leave it running.
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);

    EXPECT_EQ(writers.frames_8, 5);
    ASSERT_EQ(writers.closed_with.size(), 1u);
    EXPECT_EQ(writers.closed_with[0], 5);
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 5);
    EXPECT_FALSE(state.capture_running.load());
    ASSERT_NE(capture_log, nullptr);
    EXPECT_EQ(capture_log->writes, 1);
    EXPECT_EQ(capture_log->last_frames, 5);
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_EQ(writers.requests[0].ser_colour, Ids::ser_mono);
}

// The capture thread sits in a camera read that does not return, and the window gives it up: the
// window ends its run itself, as Stop does (the file closed with every frame, the capture log
// written), and its preview stops drawing. When the read returns after all, that frame is not
// saved, and a run asked for again opens no new file.
TEST_F(Engine_Fixture, TheRunOfAGivenUpThreadIsEndedByTheWindowAndSavesNoMore)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    std::atomic<bool> in_stuck_read{false};
    cam.on_read = [&] {
        if (cam.block_reads.load())
            in_stuck_read = true;
    };
    state.capture_kind = Ids::capture_frames;
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool saving = sink.wait_for([&] { return sink.count(Ids::msg_frames_saved) >= 3; });
    cam.block_reads = true;
    const bool stuck = sink.wait_for([&] { return in_stuck_read.load(); });

    const bool ended = engine->end_run_of_given_up_thread(std::chrono::milliseconds(2000));
    const int stops = preview ? preview->stops.load() : 0;
    const int log_writes = capture_log ? capture_log->writes.load() : 0;
    // The read returns after all, and the window asks for a run again.
    state.capture_running = true;
    const int frames_before = sink.count(Ids::msg_frame_time);
    cam.block_reads = false;
    cam.release_block();
    sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= frames_before + 3; });
    state.stream_active = false;
    cam.end_camera_loop(1);
    thread.join();
    ASSERT_TRUE(saving);
    ASSERT_TRUE(stuck);

    EXPECT_TRUE(ended);
    EXPECT_GE(stops, 1) << "the preview stops drawing";
    EXPECT_EQ(log_writes, 1) << "the capture log is written";
    ASSERT_EQ(writers.closed_with.size(), 1u) << "no second file";
    EXPECT_EQ(writers.requests.size(), 1u);
    EXPECT_EQ(writers.closed_with[0], writers.frames_8) << "closed with every frame, none saved after";
    EXPECT_GE(writers.frames_8, 3);
}

// The window that started a run goes while the run is still ending (Close after Stop, or after
// Stop a forced end): from the moment it lets go, nothing is sent to it, and the run still ends
// as Stop ends it, its file closed with every frame and its capture log written.
TEST_F(Engine_Fixture, ARunWhoseWindowHasGoneEndsAsStopEndsIt)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced end" : "Stop");
        writers.frames_8 = 0;
        writers.closed_with.clear();
        sink.clear();
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        state.capture_kind = Ids::capture_by_hand;
        auto engine = make<zwo_Engine>(cam);
        Recording_Sink dialog;
        engine->set_event_handler(&dialog);
        state.capture_running = true;
        state.stream_active = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        const bool saving = dialog.wait_for([&] { return dialog.count(Ids::msg_frames_saved) >= 3; });
        // Stop, then the dialog goes before the run has ended.
        state.capture_complete = true;
        engine->release_event_target(&dialog, &sink);
        if (forced)
            engine->force_capture_end();
        const size_t told = dialog.notices().size();
        const bool ended = sink.wait_for([&] { return capture_log && capture_log->writes.load() == 1; });
        const int frames_then = sink.count(Ids::msg_frame_time);
        sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= frames_then + 3; });
        state.stream_active = false;
        thread.join();
        ASSERT_TRUE(saving);
        ASSERT_TRUE(ended);

        EXPECT_EQ(dialog.notices().size(), told) << "nothing reaches the window once it let go";
        EXPECT_EQ(sink.count(Ids::msg_run_ended), 0) << "the run's end goes to nobody";
        ASSERT_EQ(writers.closed_with.size(), 1u) << "the file is closed, not abandoned";
        EXPECT_EQ(writers.closed_with[0], writers.frames_8);
        EXPECT_EQ(capture_log->last_frames, writers.frames_8);
        EXPECT_FALSE(state.capture_running.load());
        EXPECT_EQ(engine->event_target(), &sink) << "between runs the notices go to the main window";
    }
}

// The plate solver gives its image up (Cancel) while the capture thread writes it: the save
// parameters and the kind are put back and the flag lowered under the run, then the engine is
// asked to end what it has open. The one-image run ends there (no capture log for it), its end
// told to nobody once the dialog has gone, and the run raised next (the motion test's) opens a
// file of its own with its own parameters and reports to its own window.
TEST_F(Engine_Fixture, ASolverImageGivenUpAsItIsWrittenEndsAndTheNextRunStartsClean)
{
    Fake_Camera cam(8, 6, Ids::sim_mono16);
    cam.colour = false;
    state.capture_kind = Ids::capture_solver_image;
    state.output_format = Ids::output_tiff;
    auto engine = make<simulator_Engine>(cam);
    Recording_Sink solver;
    engine->set_event_handler(&solver);
    std::atomic<bool> given_up{false};
    writers.before_write_16 = [&] {
        if (given_up.exchange(true))
            return;
        state.capture_kind = Ids::capture_frames;
        state.output_format = Ids::output_ser;
        state.capture_running = false;
        engine->end_run_left_open();
        // The dialog closes (here before the capture thread comes round).
        engine->release_event_target(&solver, nullptr);
    };
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool written = sink.wait_for([&] { return given_up.load(); });
    const bool ended = sink.wait_for([&] { return engine->event_target() == &sink; });
    const int logs_before = capture_log ? capture_log->writes.load() : -1;

    Recording_Sink next;
    engine->set_event_handler(&next);
    state.capture_running = true;
    const bool saving = next.wait_for([&] { return next.count(Ids::msg_frames_saved) >= 2; });
    state.capture_complete = true;
    const bool next_ended = next.wait_for([&] { return next.count(Ids::msg_run_ended) == 1; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(ended) << "the engine's notices are the main window's again";
    ASSERT_TRUE(saving) << "the next run reports to its window";
    ASSERT_TRUE(next_ended);

    EXPECT_EQ(logs_before, 0) << "no capture log for the image given up";
    EXPECT_EQ(solver.count(Ids::msg_solver_image_saved), 0);
    EXPECT_EQ(solver.count(Ids::msg_run_ended), 0) << "told to nobody: its dialog has gone";
    EXPECT_EQ(sink.count(Ids::msg_run_ended), 0);
    ASSERT_EQ(writers.requests.size(), 2u) << "the next run opened a file of its own";
    EXPECT_EQ(writers.requests[0].output_format, Ids::output_tiff);
    EXPECT_EQ(writers.requests[1].output_format, Ids::output_ser);
    ASSERT_EQ(writers.closed_with.size(), 1u);
    EXPECT_EQ(writers.closed_with[0], next.with_id(Ids::msg_run_ended)[0].value);
    EXPECT_EQ(capture_log->writes.load(), 1);
    EXPECT_FALSE(state.capture_running.load());
}

// A run whose window lowers its flag and asks the engine to end it ends as Stop ends it (file
// closed with every frame, capture log, the end told to its window), whether the next run is
// raised after that or at once, before the capture thread has come round; the next run opens a
// file of its own. A flag lowered without the request is a pause: the run goes on in its file.
TEST_F(Engine_Fixture, ARunGivenUpWithoutStopEndsAsStopEndsItAndAPauseDoesNot)
{
    enum class Way { given_up, given_up_and_raised_at_once, paused };
    for (const Way way : {Way::given_up, Way::given_up_and_raised_at_once, Way::paused}) {
        SCOPED_TRACE(way == Way::paused ? "paused" : way == Way::given_up ? "given up" : "given up, raised at once");
        writers.frames_8 = 0;
        writers.closed_with.clear();
        writers.requests.clear();
        sink.clear();
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        state.capture_kind = Ids::capture_by_hand;
        state.capture_complete = false;
        auto engine = make<zwo_Engine>(cam);
        Recording_Sink dialog;
        engine->set_event_handler(&dialog);
        state.capture_running = true;
        state.stream_active = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        const bool saving = dialog.wait_for([&] { return dialog.count(Ids::msg_frames_saved) >= 3; });
        state.capture_running = false;
        if (way != Way::paused)
            engine->end_run_left_open();
        bool ended = true;
        if (way == Way::given_up)
            ended = dialog.wait_for([&] { return dialog.count(Ids::msg_run_ended) == 1; });
        const int frames_first = sink.count(Ids::msg_frame_time);
        if (way == Way::paused)
            sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= frames_first + 3; });
        // The next run (or the paused one, going on).
        const int saved_before = dialog.count(Ids::msg_frames_saved);
        state.capture_running = true;
        const bool saving_again =
            dialog.wait_for([&] { return dialog.count(Ids::msg_frames_saved) >= saved_before + 3; });
        state.capture_complete = true;
        const bool all_ended = dialog.wait_for([&] { return capture_log && capture_log->writes.load() == (way == Way::paused ? 1 : 2); });
        state.stream_active = false;
        thread.join();
        ASSERT_TRUE(saving);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(saving_again);
        ASSERT_TRUE(all_ended);

        const auto run_ends = dialog.with_id(Ids::msg_run_ended);
        if (way == Way::paused) {
            EXPECT_EQ(writers.requests.size(), 1u) << "one run, one file";
            ASSERT_EQ(writers.closed_with.size(), 1u);
            EXPECT_EQ(writers.closed_with[0], writers.frames_8);
            ASSERT_EQ(run_ends.size(), 1u);
        } else {
            EXPECT_EQ(writers.requests.size(), 2u) << "the next run opened a file of its own";
            ASSERT_EQ(writers.closed_with.size(), 2u) << "both files closed";
            EXPECT_EQ(writers.closed_with[0] + writers.closed_with[1], writers.frames_8) << "every frame in a file";
            ASSERT_EQ(run_ends.size(), 2u);
            EXPECT_EQ(run_ends[0].value, writers.closed_with[0]);
            EXPECT_EQ(run_ends[1].value, writers.closed_with[1]);
        }
        EXPECT_FALSE(state.capture_running.load());
    }
}

// A window's registration ends with it: every engine it made itself the notice target of
// gives it up at once (the notices between runs go to the main window again, a run it started
// ends telling nobody), whether or not it ever said so itself. A run started with no window of
// its own reports to the main window, which is asked no question it cannot answer.
TEST_F(Engine_Fixture, AWindowsRegistrationTakesItOffEveryEngineAsItEnds)
{
    Fake_Camera first_cam(8, 6, Ids::zwo_raw8);
    Fake_Camera second_cam(8, 6, Ids::zwo_raw8);
    first_cam.colour = second_cam.colour = false;
    state.capture_kind = Ids::capture_by_hand;
    auto first = make<zwo_Engine>(first_cam);
    auto second = make<zwo_Engine>(second_cam);
    first->set_event_handler(nullptr);
    second->set_event_handler(nullptr);
    EXPECT_EQ(first->event_target(), &sink) << "no window set: the main window";

    auto dialog = std::make_unique<Recording_Sink>();
    {
        std::optional<Notice_Registration> registration(std::in_place, dialog.get());
        first->set_event_handler(dialog.get());
        second->set_event_handler(dialog.get());
        state.capture_running = true;
        state.stream_active = true;
        std::thread thread([&] { first->video_engine_thread_main(); });
        const bool saving = dialog->wait_for([&] { return dialog->count(Ids::msg_frames_saved) >= 2; });
        // The dialog goes (here it says nothing before): the registration ends with it.
        state.capture_complete = true;
        const size_t told_before = dialog->notices().size();
        registration.reset();
        const size_t told = dialog->notices().size();
        const bool ended = sink.wait_for([&] { return !state.capture_running.load(); });
        state.stream_active = false;
        thread.join();
        ASSERT_TRUE(saving);
        ASSERT_TRUE(ended);
        EXPECT_GE(told, told_before);
        ASSERT_EQ(writers.closed_with.size(), 1u) << "the run ended as Stop ends it, its file closed";
        EXPECT_EQ(writers.closed_with[0], writers.frames_8);
        EXPECT_EQ(dialog->notices().size(), told) << "nothing reaches the window once its registration ended";
        EXPECT_EQ(sink.count(Ids::msg_run_ended), 0) << "the run's end goes to nobody";
    }
    EXPECT_EQ(first->event_target(), &sink);
    EXPECT_EQ(second->event_target(), &sink) << "taken off the engine it had no run on too";
    dialog.reset();

    // The main window's own run: its notices go there, and no dropped-frames question waits on it.
    sink.clear();
    state.capture_running = true;
    for (int i = 0; i < 1000; ++i)
        second->report_dropped_frames();
    EXPECT_EQ(sink.count(Ids::msg_dropped_question), 0);
    EXPECT_GT(sink.count(Ids::msg_dropped_saving), 0) << "the run's notices reach the main window";
    state.capture_running = false;
}

// The dropped-frames question waits for its window; when that window goes unanswered, the
// capture thread is not left waiting: the run ends as the answer no ends it.
TEST_F(Engine_Fixture, ADroppedFramesQuestionWhoseWindowGoesIsAnsweredNo)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    auto engine = make<zwo_Engine>(cam);
    Recording_Sink dialog;
    engine->set_event_handler(&dialog);
    state.capture_running = true;
    std::thread closer([&] {
        dialog.wait_for([&] { return dialog.count(Ids::msg_dropped_question) == 1; });
        engine->release_event_target(&dialog, &sink);
    });
    for (int i = 0; i < 1000; ++i)
        engine->report_dropped_frames();
    closer.join();
    EXPECT_EQ(dialog.count(Ids::msg_dropped_question), 1);
    EXPECT_FALSE(state.capture_running.load()) << "the run ended";
    // A later question of the same window's run is not asked of a window that is gone, and
    // no stale answer waits for the next one.
    state.capture_running = true;
    answers.post(1);
    for (int i = 0; i < 1000; ++i)
        engine->report_dropped_frames();
    EXPECT_EQ(sink.count(Ids::msg_dropped_question), 1) << "the main window's run is asked";
    EXPECT_TRUE(state.capture_running.load()) << "and its answer yes keeps it going";
}

// The window lags behind the notices (here it never reacts): the capture thread itself ends
// a frame-limited run at its limit.

TEST_F(Engine_Fixture, FrameLimitIsKeptByTheCaptureThreadAlone)
{
    for (const int limit : {1, 10}) {
        SCOPED_TRACE(limit);
        writers.frames_8 = 0;
        writers.closed_with.clear();
        sink.clear();
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        state.capture_kind = Ids::capture_frames;
        auto engine = make<zwo_Engine>(cam);
        engine->set_run_limits({limit, 0, 0, false});
        state.capture_running = true;
        state.stream_active = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
        // A few more frames stream by: none of them is saved.
        sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= limit + 5; });
        state.stream_active = false;
        thread.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(writers.frames_8, limit);
        ASSERT_EQ(writers.closed_with.size(), 1u);
        EXPECT_EQ(writers.closed_with[0], limit);
        EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, limit);
        // The completing frame has no count notice of its own.
        EXPECT_EQ(sink.count(Ids::msg_frames_saved), limit - 1);
        EXPECT_FALSE(state.capture_complete.load());
    }
}

// The window starts the next run the moment it hears that the last one ended (here on the
// capture thread itself, before the engine is back from ending the run): the engine is done
// with the run's flags by then, so the new run is not lost, and it saves its own frames.
TEST_F(Engine_Fixture, ARunStartedAsTheLastOneEndsIsNotLost)
{
    for (const bool calibration : {false, true}) {
        SCOPED_TRACE(calibration ? "calibration run" : "frame-limited run");
        sink.clear();
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        auto engine = make<zwo_Engine>(cam);
        auto start = [&] {
            if (calibration) {
                state.capture_complete = false;
                state.master_build = Ids::master_collect;
            } else {
                state.capture_running = true;
            }
        };
        if (calibration) {
            engine->create_calibration_engine();
            state.master_frame_target = 2;
            state.capture_kind = Ids::capture_by_hand;
        } else {
            state.capture_kind = Ids::capture_frames;
            engine->set_run_limits({3, 0, 0, false});
        }
        sink.on_notice = [&](const Notice& n) {
            if (n.id == Ids::msg_run_ended && sink.count(Ids::msg_run_ended) == 1)
                start();
        };
        start();
        state.stream_active = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        const bool second = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) >= 2; });
        state.stream_active = false;
        thread.join();
        sink.on_notice = nullptr;
        ASSERT_TRUE(second) << "the second run never started";
        const auto ends = sink.with_id(Ids::msg_run_ended);
        EXPECT_EQ(ends[0].value, 3);
        EXPECT_EQ(ends[1].value, 3);
        if (calibration) {
            EXPECT_FALSE(ends[1].text.empty()) << "the second run wrote its master";
        }
        state.master_build = 0;
        state.capture_running = false;
        state.capture_complete = false;
    }
}

// Time-lapse groups: each group saves exactly its frames, then the thread holds further frames
// back itself; with separate files each group closes its own file. Every saved frame is
// counted by a notice, so the window can follow the groups.

TEST_F(Engine_Fixture, TimeLapseGroupsEndAtTheirFrameCount)
{
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        writers.frames_8 = 0;
        writers.closed_with.clear();
        sink.clear();
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        state.capture_kind = Ids::capture_timelapse;
        auto engine = make<zwo_Engine>(cam);
        engine->set_run_limits({0, 3, 2, separate});
        std::atomic<int> held{0};
        sink.on_notice = [&](const Notice& n) {
            // Frames that stream by while the group waits; then the window starts group two.
            if (n.id == Ids::msg_frame_time && state.timelapse_pause.load() && ++held == 4) {
                state.timelapse_pause = false;
                state.suppress_count_notice = false;
                state.capture_running = true;
            }
        };
        state.timelapse_pause = false;
        state.suppress_count_notice = false;
        state.capture_running = true;
        state.stream_active = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        const bool ended = sink.wait_for([&] {
            return sink.count(Ids::msg_run_ended) >= (separate ? 2 : 1) && !state.capture_running.load();
        });
        state.stream_active = false;
        thread.join();
        sink.on_notice = nullptr;
        ASSERT_TRUE(ended);
        EXPECT_EQ(writers.frames_8, 6);
        EXPECT_EQ(sink.count(Ids::msg_frames_saved), 6);
        if (separate)
            EXPECT_EQ(writers.closed_with, (std::vector<int>{3, 3}));
        else
            EXPECT_EQ(writers.closed_with, (std::vector<int>{6}));
        EXPECT_TRUE(state.timelapse_pause.load());
    }
}

// The capture log's average frame rate is that of the saved frames' own stamps (when each
// exposure began), whatever the loop's rounded frame times add up to.
TEST_F(Engine_Fixture, TheRunsFrameRateComesFromItsFramesOwnStamps)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    // 80 frames a second as the camera stamps them, however fast the test machine runs.
    int64_t next_us = 1767225600LL * 1000000;
    cam.on_read = [&] {
        state.exposure_start_time_us = next_us;
        next_us += 12500;
    };
    state.capture_kind = Ids::capture_frames;
    auto engine = make<zwo_Engine>(cam);
    engine->set_run_limits({9});
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(writers.frames_8, 9);
    EXPECT_DOUBLE_EQ(capture_log->last_rate, 80.0);
}

TEST_F(Engine_Fixture, PausedTimeLapseRunSavesNothingAndHasNoRate)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    state.capture_kind = Ids::capture_timelapse;
    state.timelapse_pause = true;
    int passes = 0;
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_frame_time && ++passes == 3)
            state.capture_complete = true;
    };
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    // Asserted once the thread is joined: a failing test must not leave it running.
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(writers.frames_8, 0);
    EXPECT_TRUE(writers.closed_with.empty());           // nothing written: nothing to close
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 0);
    EXPECT_EQ(capture_log->last_rate, -9999.0);
}

TEST_F(Engine_Fixture, SimulatorSavesEveryFormatThroughTheSixteenBitPath)
{
    for (int format : {Ids::sim_mono16, Ids::sim_raw16, Ids::sim_rgb48}) {
        Writer_Log log;
        Fake_Camera cam(8, 6, format);
        cam.colour = format != Ids::sim_mono16;
        cam.set_channels(format == Ids::sim_rgb48 ? 3 : 1);
        state.capture_kind = Ids::capture_frames;
        state.capture_complete = false;
        sink.on_notice = [&](const Notice& n) {
            if (n.id == Ids::msg_frames_saved && n.value >= 1)
                state.capture_complete = true;
        };
        auto engine = make<simulator_Engine>(cam);
        Engine_Services s = services();
        s.make_writer = recording_factory(log);
        engine->set_services(s);
        state.capture_running = true;
        state.exposure_cancelled = true;   // left over from an earlier run
        state.stream_active = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        const bool ended = sink.wait_for([&] {
            std::lock_guard g(log.lock);
            return log.closed_with.size() > 0;
        });
        state.stream_active = false;
        thread.join();
        ASSERT_TRUE(ended) << "format " << format;
        EXPECT_EQ(log.frames_16, 2) << "format " << format;
        EXPECT_EQ(log.requests[0].channels, format == Ids::sim_rgb48 ? 3 : 1);
        EXPECT_EQ(log.requests[0].ser_colour, format == Ids::sim_rgb48 ? Ids::ser_rgb : format == Ids::sim_raw16 ? Ids::ser_rggb : Ids::ser_mono);
        EXPECT_EQ(log.last_16.size(), size_t(8 * 6 * (format == Ids::sim_rgb48 ? 3 : 1)));
        // Frame done with every frame time: the connection monitor is armed by it.
        EXPECT_GT(sink.count(Ids::msg_frame_done), 0);
        EXPECT_EQ(sink.count(Ids::msg_frame_done), sink.count(Ids::msg_frame_time));
    }
}

TEST_F(Engine_Fixture, GreyscaleSaveOfRawFramesUsesTheRawBuffer)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.value_8 = 42;
    state.greyscale = true;
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_frames_saved && n.value >= 1)
            state.capture_complete = true;
    };
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(writers.frames_8, 2);
    ASSERT_FALSE(writers.last_8.empty());
    EXPECT_EQ(writers.last_8[0], 42);
}

TEST_F(Engine_Fixture, WriteFailureEndsTheRunAndKeepsStreaming)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    writers.fail_write = true;
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    run(*engine, cam, 4);
    const auto errors = sink.with_id(Ids::msg_save_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("disk full while saving to the following path"), std::string::npos);
    EXPECT_FALSE(state.capture_running.load());
    EXPECT_EQ(end_code(), 0);
}

TEST_F(Engine_Fixture, OverwriteEndsTheRunWithTheWritersText)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    writers.throw_overwrite = true;
    state.capture_kind = Ids::capture_snapshot;
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    run(*engine, cam, 3);
    EXPECT_EQ(sink.count(Ids::msg_snapshot_save_error), 1);
    EXPECT_FALSE(state.capture_running.load());
}

TEST_F(Engine_Fixture, MotionGatedRunSavesOnlyFramesWithMotion)
{
    Motion_Settings motion;
    motion.enabled = true;
    motion.pixel_threshold = 5;
    motion.reference_mode = 1;
    state.motion_settings = &motion;
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.fill_8 = [&](uint8_t* d, size_t n) {
        const uint8_t v = cam.reads_8 % 3 == 0 ? 200 : 10;   // every third frame is bright
        std::fill(d, d + n, v);
    };
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    run(*engine, cam, 9);
    const int frames = sink.count(Ids::msg_frame_time);
    EXPECT_GT(writers.frames_8, 0);
    EXPECT_LT(writers.frames_8, frames);
    EXPECT_LE(writers.frames_8, frames / 3 + 1);
}

TEST_F(Engine_Fixture, ThousandthDroppedFrameReportAsksWhetherToGoOn)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    answers.post(0);
    for (int i = 0; i < 1000; ++i)
        engine->report_dropped_frames();
    EXPECT_EQ(sink.count(Ids::msg_dropped_saving), 1000);
    ASSERT_EQ(sink.count(Ids::msg_dropped_question), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_dropped_question)[0].value, 1000);
    // The answer 0 stops the run.
    EXPECT_EQ(sink.count(Ids::msg_run_ended), 1);
    EXPECT_FALSE(state.capture_running.load());
}

// The format tables of the families no other test runs: each format's layout after the colour
// mode is worked out, and which depth of current frame it serves (a mono stream throughout).
