// Calibration masters and frame integration in the capture engine on the scripted camera.
#include "engine_fixture.h"

#include <cstring>

using namespace Orvantel;
using namespace Orvantel::Testing;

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
    // The master's name is the writer's: the settings keep the run's prefix.
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Object_Name");
    ASSERT_NE(capture_log, nullptr);
    EXPECT_EQ(capture_log->master_frames.load(), 4) << "the capture log is told the run's own frames";
}

// A run that could not make its average (a frame it was given was missing) or was left half
// summed does not spoil the next one: each master run averages its own frames only.
TEST_F(Engine_Fixture, EachMasterRunAveragesItsOwnFramesWhateverTheRunBeforeLeft)
{
    Fake_Camera cam(8, 6, Ids::zwo_raw8);
    cam.colour = false;
    std::atomic<uint8_t> level{30};
    cam.fill_8 = [&](uint8_t* d, size_t n) { std::memset(d, level.load(), n); };
    auto engine = make<zwo_Engine>(cam);
    Calibration_Engine* cal = engine->create_calibration_engine();
    state.master_frame_target = 3;
    state.master_build = Ids::master_collect;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool first = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) == 1; });
    const int first_writes = writers.frames_8;
    const uint8_t first_master = writers.last_8.empty() ? 0 : writers.last_8[0];
    // What a stopped run left behind: frames of another level summed, and a frame it could not add.
    const std::vector<uint8_t> bright(8 * 6, 200);
    cal->accumulate_8(bright.data());
    cal->accumulate_8(nullptr);
    level = 60;
    // The capture thread runs on between the runs: once two more frames were read, each frame
    // read before the change of level has been through the engine, and the next run sees 60s only.
    const int reads_at_change = cam.reads_8.load();
    EXPECT_TRUE(sink.wait_for([&] { return cam.reads_8.load() >= reads_at_change + 2; }));
    state.master_build = Ids::master_collect;
    const bool second = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) == 2; });
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first_writes, 5);
    EXPECT_EQ(first_master, 30);
    EXPECT_EQ(writers.frames_8, 10) << "the second run writes its frames and its master";
    ASSERT_FALSE(writers.last_8.empty());
    EXPECT_EQ(writers.last_8[0], 60) << "the average of the second run's own frames";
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

// An integrated frame is saved as what it is: the sum of N frames, its exposure theirs added,
// from the first one's start to the last one's end.
TEST_F(Engine_Fixture, AnIntegratedFrameIsSavedWithTheRecordOfItsSum)
{
    for (const int factor : {2, 4}) {
        SCOPED_TRACE(factor);
        sink.clear();
        writers.records.clear();
        Fake_Camera cam(8, 6, Ids::zwo_raw8);
        cam.colour = false;
        auto engine = make<zwo_Engine>(cam);
        state.exposure = 10000;
        state.exposure_units_per_ms = 1000;
        state.gain = 250;
        engine->start_integration(factor);
        state.capture_running = true;
        run(*engine, cam, 3 * factor);
        engine->stop_integration();
        state.capture_running = false;
        ASSERT_GE(writers.records.size(), 1u);
        for (const Frame_Record& r : writers.records) {
            EXPECT_EQ(r.frames_summed, factor);
            EXPECT_EQ(r.exposure_us, 10000 * factor);
            EXPECT_EQ(r.gain, 250);
            EXPECT_GT(r.start_us, 0);
            EXPECT_LE(r.start_us + 10000, r.end_us);
        }
    }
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
