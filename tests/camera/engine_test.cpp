// The capture engine on the scripted camera: notices and their order, end codes, failures,
// the exposure delay, pending controls, capture runs and their limits.
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/calibration_engine.h"
#include "camera/family_engines.h"
#include "camera/frame_integrator.h"
#include "camera/loop_gaps.h"
#include "camera/motion_settings.h"
#include "engine_fakes.h"
#include "fake_camera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

namespace {

struct Engine_Fixture : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Writer_Log writers;
    Manual_Clock clock;
    Fake_Preview* preview = nullptr;
    Fake_Capture_Log* capture_log = nullptr;
    Answer_Queue answers;
    fs::path folder;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("orv_engine_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        settings.Filename_Parameters.path = folder.string();
        state.output_format = Ids::output_ser;
    }
    void TearDown() override { fs::remove_all(folder); }

    Engine_Services services(bool manual_clock = true)
    {
        Engine_Services s;
        s.make_preview = [this](const Preview_Request&, wxGLCanvas*) {
            auto p = std::make_unique<Fake_Preview>();
            p->state = &state;
            preview = p.get();
            return std::unique_ptr<Preview_Port>(std::move(p));
        };
        s.make_capture_log = [this](Capture_State*, Main_Settings*, Cam_Processor*, void*) {
            auto l = std::make_unique<Fake_Capture_Log>();
            capture_log = l.get();
            return std::unique_ptr<Capture_Log_Port>(std::move(l));
        };
        s.make_writer = recording_factory(writers);
        s.clock = manual_clock ? static_cast<Engine_Clock*>(&clock) : &system_engine_clock();
        return s;
    }

    template <typename Engine>
    std::unique_ptr<Engine> make(Fake_Camera& cam, bool manual_clock = true)
    {
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        std::unique_ptr<Engine> engine;
        if constexpr (std::is_same_v<Engine, simulator_Engine>)
            engine = std::make_unique<Engine>(&sink, &settings, &state, &cam, nullptr);
        else
            engine = std::make_unique<Engine>(&sink, &settings, &state, &cam, nullptr, &answers);
        engine->set_services(services(manual_clock));
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        return engine;
    }

    // Runs the capture thread until `stop_after` frame-time notices arrived, then stops it.
    void run(Video_Engine& engine, Fake_Camera& cam, int stop_after)
    {
        // Stop exactly after the wanted number of frames, like the main window clearing the flag.
        auto user = sink.on_notice;
        auto frames = std::make_shared<int>(0);
        sink.on_notice = [this, user, frames, stop_after](const Notice& n) {
            if (user)
                user(n);
            if (n.id == Ids::msg_frame_time && ++*frames >= stop_after)
                state.stream_active = false;
        };
        state.stream_active = true;
        std::thread thread([&] { engine.video_engine_thread_main(); });
        sink.wait_for([&] {
            return sink.count(Ids::msg_frame_time) >= stop_after || sink.count(Ids::msg_thread_ended) > 0 ||
                   sink.count(Ids::msg_init_failed) > 0;
        });
        state.stream_active = false;
        cam.end_camera_loop(1);
        thread.join();
        sink.on_notice = user;
    }

    int end_code()
    {
        auto ended = sink.with_id(Ids::msg_thread_ended);
        return ended.empty() ? 12345 : ended.back().value;
    }
};

} // namespace

TEST_F(Engine_Fixture, NoticesOfANormalStreamInOrder)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.debayer = false;
    auto engine = make<zwo_Engine>(cam);
    run(*engine, cam, 3);

    const auto notices = sink.notices();
    ASSERT_GE(notices.size(), 7u);
    // Every frame: 1000013 queued, then 1000014 delivered at once.
    for (size_t i = 0; i + 1 < notices.size() && notices[i].id == Ids::msg_frame_time; i += 2) {
        EXPECT_FALSE(notices[i].immediate);
        EXPECT_EQ(notices[i + 1].id, Ids::msg_frame_done);
        EXPECT_TRUE(notices[i + 1].immediate);
    }
    EXPECT_EQ(notices.back().id, Ids::msg_thread_ended);
    EXPECT_EQ(end_code(), 0);
    EXPECT_EQ(sink.count(Ids::msg_critical_error), 0);
    EXPECT_EQ(cam.closes, 1);
    EXPECT_EQ(cam.stream_starts, 1);
    EXPECT_GE(preview->uploads.size(), 3u);
}

TEST_F(Engine_Fixture, InitialisationFailureEndsWithoutClosing)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.fail_init = true;
    auto engine = make<zwo_Engine>(cam);
    run(*engine, cam, 1);
    ASSERT_EQ(sink.count(Ids::msg_init_failed), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_init_failed)[0].text, "camera did not initialise");
    EXPECT_EQ(sink.count(Ids::msg_thread_ended), 0);
    EXPECT_EQ(cam.closes, 0);
    EXPECT_EQ(cam.stream_starts, 0);
}

TEST_F(Engine_Fixture, InitialisationQuestionIsAnsweredThroughTheQueue)
{
    for (int answer : {0, 1}) {
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.fail_init = true;
        cam.set_retry_on_init = true;
        sink.clear();
        auto engine = make<zwo_Engine>(cam);
        answers.post(answer);
        run(*engine, cam, 1);
        EXPECT_EQ(cam.stream_starts, answer) << "answer " << answer;
    }
}

// SDKs report by integer codes; one thrown where the engine does not expect it must still end
// the thread through its own reports instead of terminating the program.
TEST_F(Engine_Fixture, IntegerThrownOutsideTheReadIsReportedNotFatal)
{
    struct Throwing_Camera : Fake_Camera {
        using Fake_Camera::Fake_Camera;
        int where = 0;
        void init_camera(bool& retry) override
        {
            Fake_Camera::init_camera(retry);
            if (where == 0)
                throw 7;
        }
        void start_streaming() override
        {
            Fake_Camera::start_streaming();
            if (where == 1)
                throw 8;
        }
        void pause_stream(int32_t resume) override
        {
            Fake_Camera::pause_stream(resume);
            if (where == 2)
                throw 9;
        }
    };
    struct Case { int where; int init_failed; int thread_ended; };
    for (const Case c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 0, 1}}) {
        SCOPED_TRACE(c.where);
        sink.clear();
        Throwing_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        cam.where = c.where;
        state.delay_active = c.where == 2;
        state.exposure_delay_s = 5;
        auto engine = make<zwo_Engine>(cam);
        run(*engine, cam, 1);
        EXPECT_EQ(sink.count(Ids::msg_init_failed), c.init_failed);
        EXPECT_EQ(sink.count(Ids::msg_thread_ended), c.thread_ended);
        if (c.thread_ended) {
            EXPECT_EQ(end_code(), Ids::loop_failed);
            ASSERT_EQ(sink.count(Ids::msg_critical_error), 1);
            EXPECT_FALSE(sink.with_id(Ids::msg_critical_error)[0].text.empty());
        } else {
            ASSERT_EQ(sink.count(Ids::msg_init_failed), 1);
            EXPECT_NE(sink.with_id(Ids::msg_init_failed)[0].text.find(std::to_string(7 + c.where)), std::string::npos);
        }
    }
    state.delay_active = false;
}

TEST_F(Engine_Fixture, FailedReadEndsTheSimulatorLoopWithAnError)
{
    Fake_Camera cam(8, 6, Ids::sim_mono16);
    cam.colour = false;
    cam.fail_reads = 1;
    cam.failure_text = "cannot read frame file";
    auto engine = make<simulator_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), -1);
    ASSERT_EQ(sink.count(Ids::msg_critical_error), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_critical_error)[0].text, "cannot read frame file");
    const auto ids = sink.ids();
    EXPECT_EQ(ids.back(), Ids::msg_thread_ended);
}

TEST_F(Engine_Fixture, FailedQhyExposureIsAnErrorNotANormalStop)
{
    Fake_Camera cam(8, 6, Ids::qhy_8bit);
    cam.fail_reads = 1;
    auto engine = make<qhy_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), -1);
    EXPECT_EQ(sink.count(Ids::msg_critical_error), 1);
}

TEST_F(Engine_Fixture, QhyExposureFixPassIsSkippedSilently)
{
    Fake_Camera cam(8, 6, Ids::qhy_8bit);
    cam.fail_reads = 1;
    cam.failure = Fake_Camera::Failure::integer;
    cam.failure_int = -9;
    auto engine = make<qhy_Engine>(cam);
    run(*engine, cam, 2);
    EXPECT_EQ(end_code(), 0);
    EXPECT_EQ(cam.reads_8, sink.count(Ids::msg_frame_time) + 1);
}

TEST_F(Engine_Fixture, TheTwoHundredFirstQuickFailureEndsTheAtikLoop)
{
    Fake_Camera cam(8, 6, Ids::atik_mono16);
    cam.colour = false;
    cam.fail_reads = 1000;
    auto engine = make<atik_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), -1);
    EXPECT_EQ(cam.reads_16, 201);
    const auto no_data = sink.with_id(Ids::msg_no_new_data);
    ASSERT_EQ(no_data.size(), 1u);
    EXPECT_NE(no_data[0].text.find("Count = 201"), std::string::npos);
}

TEST_F(Engine_Fixture, UsbTwoFailureOutsideLongExposureIsRetriedSilently)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.fail_reads = 3;
    auto engine = make<zwo_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(end_code(), 0);
    EXPECT_EQ(sink.count(Ids::msg_no_new_data), 0);
    EXPECT_EQ(sink.count(Ids::msg_exposure_failed), 0);
    EXPECT_TRUE(preview->messages.empty());
}

TEST_F(Engine_Fixture, CancelledExposureIsShownNotSavedAndTheFlagCleared)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.failure_text = "Exposure error";
    cam.on_read = [&] {
        if (cam.reads_8 == 2) {
            state.exposure_cancelled = true;
            cam.fail_reads = 1;
        }
    };
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    run(*engine, cam, 3);
    EXPECT_FALSE(state.exposure_cancelled.load());
    EXPECT_GE(preview->uploads.size(), 3u);
    // Three passes, the second cancelled: it is shown and counted but not written.
    EXPECT_EQ(sink.count(Ids::msg_frame_time), 3);
    EXPECT_EQ(writers.frames_8, 2);
}

TEST_F(Engine_Fixture, ExposureDelayCountsDownEverySecond)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    state.delay_active = true;
    state.exposure_delay_s = 5;
    auto engine = make<zwo_Engine>(cam);
    run(*engine, cam, 1);
    std::vector<int> countdown;
    for (const auto& n : sink.with_id(Ids::msg_delay_countdown))
        countdown.push_back(n.value);
    ASSERT_GE(countdown.size(), 5u);
    EXPECT_EQ(std::vector<int>(countdown.begin(), countdown.begin() + 5), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_GE(cam.pauses, 1);
    EXPECT_GE(cam.resumes, 1);
}

TEST_F(Engine_Fixture, ManualTriggerWaitsForTheTrigger)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    state.delay_active = true;
    state.exposure_delay_s = -1;
    int waits = 0;
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_delay_countdown && n.value == Ids::delay_waiting_for_trigger && ++waits == 3)
            state.trigger_now = true;
    };
    auto engine = make<zwo_Engine>(cam);
    run(*engine, cam, 1);
    EXPECT_EQ(cam.reads_8, sink.count(Ids::msg_frame_time));
    EXPECT_GE(waits, 3);
    EXPECT_FALSE(state.trigger_now.load());
}

TEST_F(Engine_Fixture, PendingControlsAreAppliedAndReset)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);

    state.gain = 77;
    state.pending_control = Ids::ctl_gain;
    engine->apply_pending_control();
    EXPECT_EQ(cam.last_control_id, Ids::ctl_gain + 100);
    EXPECT_EQ(cam.last_control_value, 77);
    EXPECT_EQ(state.pending_control.load(), 0);

    state.pending_control = 999;
    engine->apply_pending_control();
    EXPECT_EQ(state.pending_control.load(), 0);

    // An int from the driver asks for the exposure to be tried again.
    cam.fail_exposure_int = true;
    state.exposure = 5000;
    state.pending_control = Ids::ctl_exposure;
    engine->apply_pending_control();
    EXPECT_EQ(state.pending_control.load(), Ids::ctl_exposure);
    engine->apply_pending_control();
    EXPECT_EQ(cam.last_exposure, 5000);
    EXPECT_EQ(state.pending_control.load(), 0);

    // An exception is shown and dropped.
    cam.fail_control = true;
    state.pending_control = Ids::ctl_gamma;
    engine->apply_pending_control();
    EXPECT_EQ(state.pending_control.load(), 0);
    ASSERT_FALSE(preview->messages.empty());
    EXPECT_EQ(preview->messages.back(), "Gamma: Not Responding: control refused");

    state.pending_control = Ids::ctl_one_touch_wb;
    engine->apply_pending_control();
    EXPECT_EQ(state.wb_red.load(), 11);
    EXPECT_EQ(sink.count(Ids::msg_one_touch_wb), 1);
}

// The GUI thread's direct driver calls and the capture thread's control calls never overlap:
// while the window holds the driver lock, each of the engine's control paths waits for it.
TEST_F(Engine_Fixture, ControlCallsWaitForTheDriverLock)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    state.roi_enabled = true;
    const int32_t codes[] = {Ids::ctl_gain, Ids::ctl_exposure, Ids::ctl_roi_moved, Ids::ctl_one_touch_gain};
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        const int calls_before = cam.controls_set.load() + cam.exposures_set.load() + cam.roi_sets.load();
        std::atomic<bool> applied{false};
        auto held = cam.lock_driver();
        state.pending_control = code;
        std::thread capture([&] {
            engine->apply_pending_control();
            applied = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(applied.load()) << "the capture thread waited";
        EXPECT_EQ(cam.controls_set.load() + cam.exposures_set.load() + cam.roi_sets.load(), calls_before);
        held.unlock();
        capture.join();
        EXPECT_TRUE(applied.load());
        EXPECT_EQ(state.pending_control.load(), 0);
    }
}

// The window asks again for the control being applied (the slider moved on, the region drawn
// again) while the capture thread applies it: the second request is kept and applied on the
// next pass, with the values it set.
TEST_F(Engine_Fixture, ARequestMadeWhileTheSameControlIsAppliedIsKept)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    state.roi_enabled = true;
    int roi_sets_before = 0;
    struct Case {
        int32_t code;
        std::function<void(int)> set;   // what the window stores for request n
        std::function<bool()> second_arrived;
    };
    const Case cases[] = {
        {Ids::ctl_gain, [&](int n) { state.gain = n == 1 ? 77 : 88; },
         [&] { return !cam.control_log.empty() && cam.control_log.back().second == 88; }},
        {Ids::ctl_exposure, [&](int n) { state.exposure = n == 1 ? 5000 : 9000; },
         [&] { return cam.last_exposure == 9000; }},
        // The region's origin is read once the driver is free: the second request sends it again.
        {Ids::ctl_roi_moved, [&](int) {}, [&] { return cam.roi_sets.load() == roi_sets_before + 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        roi_sets_before = cam.roi_sets.load();
        c.set(1);
        auto held = cam.lock_driver();
        state.pending_control = c.code;
        std::thread capture([&] { engine->apply_pending_control(); });
        // The capture thread has taken the request and waits for the driver.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (state.pending_control.load() != 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (state.pending_control.load() != 0) {
            held.unlock();
            capture.join();
            FAIL() << "the capture thread never took the request";
        }
        c.set(2);
        state.pending_control = c.code;
        held.unlock();
        capture.join();
        ASSERT_EQ(state.pending_control.load(), c.code) << "the second request is still waiting";
        engine->apply_pending_control();
        EXPECT_TRUE(c.second_arrived());
        EXPECT_EQ(state.pending_control.load(), 0);
    }
}

TEST_F(Engine_Fixture, EffectiveBayerPatternFollowsFlipAndOutputFormat)
{
    struct Case { int native, flip, output, expected; };
    const Case cases[] = {
        {0, 1, Ids::output_ser, 3}, {0, 1, Ids::output_avi, 2}, {0, 0, Ids::output_ser, 0},
        {0, 3, Ids::output_tiff, 1}, {2, 2, Ids::output_ser, 0}, {7, 0, Ids::output_ser, 3},
    };
    for (const auto& c : cases) {
        Fake_Camera cam(8, 6, Ids::zwo_raw8, c.native);
        state.debayer_enabled = true;
        state.bayer_auto = true;
        state.flip_mode = c.flip;
        state.output_format = c.output;
        auto engine = make<zwo_Engine>(cam);
        EXPECT_EQ(engine->update_bayer_pattern(), c.expected) << c.native << " " << c.flip << " " << c.output;
        EXPECT_EQ(state.bayer_pattern.load(), c.expected);
    }
    // A mono camera keeps index 0 and says nothing.
    Fake_Camera mono(8, 6, Ids::zwo_raw8);
    mono.colour = mono.debayer = false;
    state.debayer_enabled = false;
    state.bayer_pattern = 0;
    const int before = sink.count(Ids::msg_bayer_changed);
    auto engine = make<zwo_Engine>(mono);
    EXPECT_EQ(engine->update_bayer_pattern(), 0);
    EXPECT_EQ(sink.count(Ids::msg_bayer_changed), before);
}

TEST_F(Engine_Fixture, FlipOfAThreePixelRgbRow)
{
    Fake_Camera cam(3, 1, Ids::zwo_rgb24);
    auto engine = make<zwo_Engine>(cam);
    uint8_t row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    engine->flip_frame_8(row, 3, 3, 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    engine->flip_frame_8(row, 3, 3, 2);   // one row: nothing moves
    EXPECT_EQ(row[0], 7);
}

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

TEST_F(Engine_Fixture, DarkOfRawFramesWithoutDebayerCalibratesTheRawSource)
{
    Fake_Camera cam(4, 2, Ids::zwo_raw8);
    state.debayer_enabled = true;
    state.debayer_output = 1;    // raw saved, the preview debayers
    state.raw_preview = true;
    auto engine = make<zwo_Engine>(cam);
    Calibration_Engine* cal = engine->create_calibration_engine();
    ASSERT_EQ(cal->get_channels(), 3);
    std::unique_ptr<int32_t[]> dark(new int32_t[4 * 2 * 3]);
    for (int i = 0; i < 24; ++i)
        dark[i] = 10;
    cal->set_dark_frame(std::move(dark));
    state.calibration_mode = Ids::calibration_dark;
    state.first_frame = false;

    // One raw frame followed by a guard zone: the calibration must stay inside the frame.
    std::vector<uint8_t> raw(8 + 16, 100), rgb;
    engine->process_colour_8(raw.data(), rgb, 8, true);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.begin() + 8), std::vector<uint8_t>(8, 90));
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 8, raw.end()), std::vector<uint8_t>(16, 100));
    EXPECT_TRUE(rgb.empty());   // never debayered, never calibrated
    ASSERT_EQ(preview->uploads.size(), 1u);
    EXPECT_EQ(preview->uploads[0].channels, 1);
    engine->release_calibration_engine();
    EXPECT_EQ(engine->get_calibration_engine(), nullptr);
}

TEST_F(Engine_Fixture, CalibrationMasterIsCollectedAndSavedAtTheTarget)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    cam.value_8 = 30;
    auto engine = make<zwo_Engine>(cam);
    engine->create_calibration_engine();
    state.master_frame_target = 3;
    state.master_build = Ids::master_collect;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);
    // The pass that finds the target reached still writes its frame; then comes the master,
    // the average of the three collected frames.
    EXPECT_EQ(writers.frames_8, 5);
    ASSERT_FALSE(writers.last_8.empty());
    EXPECT_EQ(writers.last_8[0], 30);
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Object_Name_master");
}

// Stop pressed before the first frame came: the run ends with one notice of no frames and
// leaves no finish request behind for the next capture.
TEST_F(Engine_Fixture, CalibrationRunStoppedBeforeItsFirstFrameEndsEmpty)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    engine->create_calibration_engine();
    state.master_frame_target = 3;
    state.master_build = Ids::master_finish;
    run(*engine, cam, 3);
    ASSERT_EQ(sink.count(Ids::msg_run_ended), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 0);
    EXPECT_EQ(writers.frames_8, 0);
    EXPECT_FALSE(state.capture_complete.load());
    EXPECT_EQ(state.master_build.load(), 0);
}

// The integrated sum keeps the layout it was started with; frames of the other layout (the
// greyscale switch flipped while integrating) hold fewer or other samples and are left out.
TEST_F(Engine_Fixture, IntegrationLeavesOutFramesOfAnotherLayout)
{
    struct Case { bool grey_at_start, grey_while_running; int integrated; };
    for (const Case c : {Case{false, false, 3}, Case{false, true, 0}, Case{true, true, 3}, Case{true, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.grey_at_start) + std::to_string(c.grey_while_running));
        sink.clear();
        Fake_Camera cam(8, 6, Ids::zwo_rgb24);
        state.greyscale = c.grey_at_start;
        auto engine = make<zwo_Engine>(cam);
        engine->start_integration(100);
        state.greyscale = c.grey_while_running;
        run(*engine, cam, 3);
        ASSERT_NE(engine->get_frame_integrator(), nullptr);
        EXPECT_EQ(engine->get_frame_integrator()->get_frame_count(), c.integrated);
        engine->stop_integration();
    }
    state.greyscale = false;
}

// Stopping integration from the window while the capture thread writes the integrated frame
// must not free the sum under the writer.
TEST_F(Engine_Fixture, StoppingIntegrationWaitsForTheFrameBeingSaved)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    engine->start_integration(1);
    state.capture_running = true;
    std::thread stopper;
    writers.before_write_16 = [&] {
        if (stopper.joinable())
            return;
        stopper = std::thread([&] { engine->stop_integration(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    run(*engine, cam, 2);
    if (stopper.joinable())
        stopper.join();
    writers.before_write_16 = nullptr;
    ASSERT_GE(writers.frames_16, 1);
    EXPECT_EQ(writers.last_16, std::vector<uint16_t>(8 * 6, 100));
    EXPECT_FALSE(state.integration_active.load());
}

// "RAW output / display RGB" with the engine debayering the preview: the calibration engine is
// made for three samples a pixel, but the frames collected are the raw one-sample frames.
TEST_F(Engine_Fixture, MasterOfRawFramesInAColourEngineCoversTheRawFrame)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.value_8 = 30;
    state.debayer_enabled = true;
    state.debayer_output = 1;
    state.raw_preview = false;
    auto engine = make<zwo_Engine>(cam);
    ASSERT_EQ(engine->create_calibration_engine()->get_channels(), 3);
    state.master_frame_target = 3;
    state.master_build = Ids::master_collect;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(sink.count(Ids::msg_save_error), 0);
    EXPECT_EQ(writers.frames_8, 5);
    EXPECT_EQ(writers.last_8, std::vector<uint8_t>(8 * 6, 30));
}

TEST_F(Engine_Fixture, MeanLevelAndGetters)
{
    Fake_Camera cam(2, 1, Ids::zwo_rgb24);
    auto engine = make<zwo_Engine>(cam);
    uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    engine->measure_mean_8(rgb, 3);
    EXPECT_EQ(engine->get_mean_level(), 35);
    EXPECT_EQ(engine->get_channel_count(), 3);
    EXPECT_EQ(engine->integration_depth(), 8);
    state.integration_active = true;
    EXPECT_EQ(engine->integration_depth(), 16);
}

TEST_F(Engine_Fixture, NativeEngineFactoryCoversTheModes)
{
    for (int mode : {1, 2, 3, 5, 7, 8, 9, 10, 11}) {
        Fake_Camera cam(8, 6, 0);
        cam.set_mode(uint16_t(mode));
        cam.set_capture_state(&state);
        auto engine = make_native_engine(mode, &sink, &settings, &state, &cam, nullptr, &answers);
        EXPECT_NE(engine, nullptr) << mode;
    }
    Fake_Camera cam;
    EXPECT_EQ(make_native_engine(6, &sink, &settings, &state, &cam, nullptr, &answers), nullptr);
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

TEST_F(Engine_Fixture, AtikReportsShutterAndFastPreviewOnlyWhenTheyChange)
{
    Fake_Camera cam(8, 6, Ids::atik_mono16);
    cam.colour = false;
    state.controls_discovered = true;
    state.state_rows_ready = true;
    auto engine = make<atik_Engine>(cam);
    run(*engine, cam, 3);
    // The fake reports id * 2 for every control: two first reports, then nothing new.
    ASSERT_EQ(sink.count(Ids::msg_shutter_state), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_shutter_state)[0].value, (Ids::ctl_shutter_state + 100) * 2);
    EXPECT_EQ(sink.count(Ids::msg_fast_preview_state), 1);
}

// The Lumenera engine saves the frame a cancel marked too, and, as every family, lowers the
// flag after that frame: left up, it would keep every later frame off the preview.
TEST_F(Engine_Fixture, LumeneraWritesWhileCancelledAndThenClearsTheFlag)
{
    Fake_Camera cam(8, 6, Ids::lucam_raw8);
    state.debayer_enabled = true;
    auto engine = make<lum_Engine>(cam);
    state.capture_running = true;
    state.exposure_cancelled = true;
    run(*engine, cam, 3);
    EXPECT_FALSE(state.exposure_cancelled.load());
    EXPECT_EQ(writers.frames_8, 3);
}

TEST_F(Engine_Fixture, PreviewFailureInTheMonoPathIsReportedAndStreamingGoesOn)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    auto engine = make<zwo_Engine>(cam);
    preview->throw_on_upload = true;
    run(*engine, cam, 2);
    EXPECT_EQ(end_code(), 0);
    const auto warnings = sink.with_id(Ids::msg_stream_warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].value, -1);
    EXPECT_EQ(warnings[0].text,
              "Critical error in the preview display class, the preview display will not function:\n\n"
              "display memory missing");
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
TEST_F(Engine_Fixture, FormatTablesGiveEachFormatItsLayoutAndFrameDepth)
{
    struct Case {
        int engine_mode;
        int format;
        uint16_t channels;
        uint16_t ser_colour;
        uint16_t depth;
        bool serves_8;
        bool serves_16;
    };
    const Case cases[] = {
        {Ids::engine_svbony, Ids::svb_rgb24, 3, Ids::ser_rgb, 8, true, false},
        {Ids::engine_svbony, Ids::svb_raw8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_svbony, Ids::svb_raw16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_svbony, Ids::svb_mono8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_svbony, Ids::svb_mono16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_touptek, Ids::toup_raw8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_touptek, Ids::toup_raw16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_touptek, Ids::toup_rgb24, 3, Ids::ser_rgb, 8, true, false},
        {Ids::engine_touptek, Ids::toup_rgb48, 3, Ids::ser_rgb, 16, false, true},
        {Ids::engine_touptek, Ids::toup_mono8, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_touptek, Ids::toup_mono16, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_player_one, Ids::p1_8bit, 1, Ids::ser_mono, 8, true, false},
        {Ids::engine_player_one, Ids::p1_16bit, 1, Ids::ser_mono, 16, false, true},
        {Ids::engine_player_one, Ids::p1_rgb24, 3, Ids::ser_rgb, 8, true, false},
        {Ids::engine_player_one, Ids::p1_mono8, 1, Ids::ser_mono, 8, true, false},
    };
    for (const Case& c : cases) {
        Fake_Camera cam(8, 6, c.format);
        cam.colour = false;
        cam.set_mode(uint16_t(c.engine_mode));
        cam.set_capture_state(&state);
        auto engine = make_native_engine(c.engine_mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        engine->set_services(services());
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        engine->calculate_colour_mode(0);
        EXPECT_EQ(engine->get_channel_count(), c.channels) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->get_ser_colour_id(), c.ser_colour) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->get_bit_depth(), c.depth) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->current_frame_8(false) != nullptr, c.serves_8) << c.engine_mode << "/" << c.format;
        EXPECT_EQ(engine->current_frame_16(false) != nullptr, c.serves_16) << c.engine_mode << "/" << c.format;
    }
}

TEST_F(Engine_Fixture, UnknownPixelFormatFailsTheColourMode)
{
    for (int mode : {Ids::engine_svbony, Ids::engine_touptek, Ids::engine_player_one}) {
        Fake_Camera cam(8, 6, 77);
        cam.set_mode(uint16_t(mode));
        cam.set_capture_state(&state);
        auto engine = make_native_engine(mode, &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        EXPECT_THROW(engine->calculate_colour_mode(0), std::runtime_error) << mode;
    }
}

TEST(LoopGaps, BinsLongestAndSummary)
{
    struct Case {
        int64_t gap_ns;
        size_t bin;
    };
    const Case cases[] = {{-5, 0},          {0, 0},          {249'999, 0},       {250'000, 1},
                          {999'999, 2},     {1'000'000, 3},  {4'999'999, 4},     {5'000'000, 5},
                          {12'000'000, 6},  {99'999'999, 8}, {100'000'000, 9},   {3'000'000'000, 9}};
    Loop_Gaps gaps;
    std::array<int64_t, Loop_Gaps::bin_count> expected{};
    for (const Case& c : cases) {
        gaps.add(c.gap_ns);
        ++expected[c.bin];
    }
    for (size_t i = 0; i < Loop_Gaps::bin_count; ++i)
        EXPECT_EQ(gaps.in_bin(i), expected[i]) << i;
    EXPECT_EQ(gaps.count(), 12);
    EXPECT_EQ(gaps.longest_ns(), 3'000'000'000);
    EXPECT_EQ(gaps.summary("gaps"), "gaps: 12 gaps, longest 3000 ms; under 0.25 ms 3, 0.25-0.5 ms 1, 0.5-1 ms 1, "
                                    "1-2 ms 1, 2-5 ms 1, 5-10 ms 1, 10-20 ms 1, 20-50 ms 0, 50-100 ms 1, "
                                    "100 ms and over 2");
    gaps.reset();
    gaps.add(3'274'000);
    EXPECT_EQ(gaps.summary("x"), "x: 1 gaps, longest 3.27 ms; under 0.25 ms 0, 0.25-0.5 ms 0, 0.5-1 ms 0, "
                                 "1-2 ms 0, 2-5 ms 1, 5-10 ms 0, 10-20 ms 0, 20-50 ms 0, 50-100 ms 0, "
                                 "100 ms and over 0");
}

// The capture thread's work between two reads (here the preview taking the frame, which moves
// the engine's clock) is recorded and written to the debug log once at the run's end and once
// at the stream's end, not per frame.
TEST_F(Engine_Fixture, GapsBetweenReadsGoToTheDebugLogAtTheEndOfTheRunAndTheStream)
{
    const fs::path log_path = fs::temp_directory_path() / ("orv_gaps_" + std::to_string(::getpid()) + ".log");
    open_log_file(log_path);
    file_log_enabled = true;
    struct Log_Off {
        ~Log_Off()
        {
            file_log_enabled = false;
            close_log_file();
        }
    } log_off;

    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    state.capture_kind = Ids::capture_frames;
    auto engine = make<zwo_Engine>(cam);
    Video_Engine::Run_Limits limits;
    limits.frames = 5;
    engine->set_run_limits(limits);
    const int64_t work_us[] = {100, 300, 3000, 12000, 150000};
    int uploads = 0;
    ASSERT_NE(preview, nullptr);
    preview->on_upload = [&] { clock.now += work_us[uploads++ % 5] * 1000; };
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_run_ended)
            state.stream_active = false;
    };
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    thread.join();
    file_log_enabled = false;
    close_log_file();

    ASSERT_EQ(sink.count(Ids::msg_run_ended), 1);
    std::ifstream in(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("Capture loop gaps") != std::string::npos)
            lines.push_back(line);
    fs::remove(log_path);
    // Five frames read, four gaps: the fifth frame's work ends the run and the stream.
    const std::string bins = "4 gaps, longest 12 ms; under 0.25 ms 1, 0.25-0.5 ms 1, 0.5-1 ms 0, 1-2 ms 0, "
                             "2-5 ms 1, 5-10 ms 0, 10-20 ms 1, 20-50 ms 0, 50-100 ms 0, 100 ms and over 0";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[PROC] Capture loop gaps between reads, run: " + bins);
    EXPECT_EQ(lines[1], "[PROC] Capture loop gaps between reads, stream: " + bins);
}
