// The capture engine's stream loop on the scripted camera: notices and their order, end codes,
// failures of the camera, the exposure delay and trigger, the preview, and the gaps between reads.
#include "engine_fixture.h"

using namespace Orvantel;
using namespace Orvantel::Testing;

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

// A run that saves while the exposure delay is on takes each of its frames after the delay:
// one frame read and written a delay, never the held frame written over and over.
TEST_F(Engine_Fixture, ARunWithAnExposureDelayWritesEachFrameOnceAfterItsDelay)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    state.delay_active = true;
    state.exposure_delay_s = 2;
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    run(*engine, cam, 3);
    EXPECT_EQ(sink.count(Ids::msg_frame_time), 3);
    EXPECT_EQ(writers.frames_8, cam.reads_8);
    EXPECT_EQ(cam.reads_8, 3);
    // The countdown of each delay: 2 and 1, three times.
    EXPECT_LE(sink.count(Ids::msg_delay_countdown), 6);
}

// The frames' binning is what the camera was set to deliver (the header's XBINNING): the
// capture state said 1 at every binning.
TEST_F(Engine_Fixture, TheEngineTakesTheBinningTheCameraDelivers)
{
    for (const uint16_t bin : {uint16_t(2), uint16_t(1), uint16_t(3)}) {
        SCOPED_TRACE(bin);
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.set_resolution(24, 18, bin);
        state.binning = 7;
        auto engine = make<zwo_Engine>(cam);
        EXPECT_EQ(state.binning.load(), int32_t(bin));
    }
}

// A run of a set number of frames with live stacking on: the stack it ends with holds every
// frame the run saved and none from before it. The run's first frame arrives before the
// window hears that the run started, so the capture thread empties the stack itself; also when
// the window's start comes between the stacker taking a frame and the save step saving it.
TEST_F(Engine_Fixture, AFrameLimitedRunsStackHoldsEveryFrameOfTheRunAndOnlyThose)
{
    struct Recording_Stacker : Stacker_Port {
        std::string* events;
        std::function<void()> on_add;
        explicit Recording_Stacker(std::string* e) : events(e) {}
        void* native() override { return nullptr; }
        void set_status_target(Preview_Port*) override {}
        void set_active(bool) override {}
        void clear_stack() override { *events += 'c'; }
        void remove_frame() override {}
        void set_ransac(int, int, double) override {}
        void set_stack_mode(int, int, int, double) override {}
        std::string get_output_folder() override { return {}; }
        void save_stack_32bit(const std::string&) override {}
        void log_capture_run(bool) override {}
        void add_frame_8bit(const uint8_t*) override
        {
            *events += 'a';
            if (on_add)
                on_add();
        }
        void add_frame_16bit(const uint16_t*) override { *events += 'a'; }
    };
    struct Round {
        bool clear_on_capture;
        bool start_inside_pass;   // the run starts between the stacker and the save step of a pass
    };
    for (const Round round : {Round{true, false}, Round{false, false}, Round{true, true}}) {
        const bool clear_on_capture = round.clear_on_capture;
        SCOPED_TRACE(std::to_string(clear_on_capture) + (round.start_inside_pass ? " inside a pass" : ""));
        std::string events;
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        auto engine = make<zwo_Engine>(cam);
        Engine_Services with_stacker = services();
        int added = 0;
        with_stacker.make_stacker = [&](wxEvtHandler*, int, int, int, int, Main_Settings*) {
            auto stacker = std::make_unique<Recording_Stacker>(&events);
            if (round.start_inside_pass)
                stacker->on_add = [&] {
                    if (++added == 3)
                        state.capture_running = true;
                };
            return std::unique_ptr<Stacker_Port>(std::move(stacker));
        };
        engine->set_services(with_stacker);
        engine->enable_live_stacking(true, nullptr);
        engine->set_stack_clear_at_run_start(clear_on_capture);
        engine->set_live_stacking_running(true);
        settings.Capture_Parameters.run_duration_frames = 100;
        state.capture_kind = Ids::capture_frames;
        state.capture_running = false;
        writers.frames_8 = 0;
        int frames = 0;
        sink.on_notice = [&](const Notice& n) {
            if (n.id == Ids::msg_frame_time && ++frames == 2 && !round.start_inside_pass)
                state.capture_running = true;   // the run starts after two streamed frames
        };
        run(*engine, cam, 6);
        sink.on_notice = nullptr;
        state.capture_running = false;
        const size_t last_clear = events.rfind('c');
        ASSERT_NE(last_clear, std::string::npos);
        const auto stacked_since = std::count(events.begin() + long(last_clear), events.end(), 'a');
        ASSERT_GT(writers.frames_8, 0);
        ASSERT_NE(capture_log, nullptr);
        EXPECT_EQ(capture_log->filters_noted.load(), writers.frames_8) << "the capture log hears of every saved frame";
        if (clear_on_capture)
            EXPECT_EQ(stacked_since, writers.frames_8) << events;
        else
            EXPECT_EQ(stacked_since, cam.reads_8) << "the stack keeps the streamed frames: " << events;
    }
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

// A run saving while the loop is stopped for Expose Now writes nothing until the trigger: the
// frame the trigger brings is its only frame, not the held one again every second.
TEST_F(Engine_Fixture, AStoppedExposureLoopSavesNothingUntilExposeNow)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    state.delay_active = true;
    state.exposure_delay_s = -1;
    int waits = 0;
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_delay_countdown && n.value == Ids::delay_waiting_for_trigger && ++waits == 3) {
            EXPECT_EQ(writers.frames_8, 0) << "nothing saved while the loop is stopped";
            state.trigger_now = true;
        }
    };
    auto engine = make<zwo_Engine>(cam);
    state.capture_running = true;
    run(*engine, cam, 1);
    EXPECT_GE(waits, 3);
    EXPECT_EQ(cam.reads_8, 1);
    EXPECT_EQ(writers.frames_8, cam.reads_8) << "only the frame Expose Now brought";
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
