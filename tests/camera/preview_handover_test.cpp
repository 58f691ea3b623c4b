// What the preview thread reads of the engine (calibration engine, frame integrator, live
// stacker) against the window creating and releasing them: a preview without a window renders
// on a thread of its own while the capture thread streams. Run under ThreadSanitizer in CI.
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/calibration_engine.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "windowless_preview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

struct Handover_Fixture : ::testing::Test {
    Lookup_Table_Storage storage;
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Answer_Queue answers;
    Writer_Log writers;
    Windowless_Preview* preview = nullptr;

    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        settings.Filename_Parameters.path = std::string(home ? home : "/tmp") + "/handover";
    }

    // written_here: frames are written on the capture thread, none dropped by a full ring.
    std::unique_ptr<zwo_Engine> make(Fake_Camera& cam, bool written_here = false)
    {
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        auto engine = std::make_unique<zwo_Engine>(&sink, &settings, &state, &cam, nullptr, &answers);
        Engine_Services s = default_engine_services_core(&storage.tables(), &state);
        s.make_writer = recording_factory(writers);
        if (written_here)
            s.write_ring_seconds = 0;
        s.make_capture_log = nullptr;
        s.make_preview = windowless_preview_maker(&storage.tables(), preview);
        engine->set_services(std::move(s));
        engine->set_lookup_tables(&storage.tables());
        engine->set_event_handler(&sink);
        engine->init_from_driver();
        engine->setup(nullptr);
        return engine;
    }
};

} // namespace

// Create and release each of the three many times while the capture thread streams, the
// preview renders with display-only calibration and the histogram asks for the current frame
// (the calibrated copy in this mode): nothing is read after it is freed (under
// ThreadSanitizer: no race on the pointers either), and the preview keeps drawing.
TEST_F(Handover_Fixture, CreateAndReleaseAgainstARenderingPreview)
{
    Fake_Camera cam(64, 48, Ids::zwo_raw8);
    cam.colour = false;
    cam.debayer = false;
    cam.fill_8 = [](uint8_t* d, size_t n) {
        for (size_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(20 + (i * 7919) % 40);   // sky background with noise
    };
    auto engine = make(cam);
    ASSERT_NE(preview, nullptr);
    state.calibration_mode = 12;   // display-only dark then flat: the preview calibrates
    state.raw_preview = true;
    state.first_frame = false;

    state.stream_active = true;
    std::thread capture([&] { engine->video_engine_thread_main(); });
    std::atomic<bool> rendering{true};
    std::atomic<int> passes{0};
    std::atomic<int> copies_seen{0};
    std::thread render([&] {
        while (rendering.load()) {
            if (preview->pass())
                ++passes;
            else
                std::this_thread::yield();
        }
    });

    std::thread histogram([&] {
        while (rendering.load()) {
            copies_seen += engine->current_frame_8(false) != nullptr;
            std::this_thread::yield();
        }
    });

    const size_t samples = 64 * 48;
    for (int cycle = 0; cycle < 300; ++cycle) {
        Calibration_Engine* cal = engine->create_calibration_engine();
        if (!cal) {
            // Not ASSERT: the three threads must be ended below first.
            ADD_FAILURE() << "no calibration engine in cycle " << cycle;
            break;
        }
        std::unique_ptr<int32_t[]> dark(new int32_t[samples]);
        std::unique_ptr<double[]> flat(new double[samples]);
        for (size_t i = 0; i < samples; ++i) {
            dark[i] = 5;
            flat[i] = 1.0;
        }
        cal->while_idle([&] {
            cal->set_dark_frame(std::move(dark));
            cal->set_flat_factors(std::move(flat));
        });
        if (cycle % 3 == 0)
            engine->start_integration(1);
        if (cycle % 5 == 0) {
            engine->enable_live_stacking(true, nullptr);
            engine->set_live_stacking_running(true);
            engine->set_stack_view(1);
        }
        std::this_thread::yield();
        engine->release_calibration_engine();
        if (cycle % 3 == 0)
            engine->stop_integration();
        if (cycle % 5 == 0)
            engine->enable_live_stacking(false, nullptr);
    }

    const int before = passes.load();
    const bool drawing = sink.wait_for([&] { return passes.load() > before; });
    rendering = false;
    render.join();
    histogram.join();
    state.stream_active = false;
    state.raw_preview = false;
    cam.end_camera_loop(1);
    capture.join();
    EXPECT_TRUE(drawing) << "the preview stopped drawing live frames";
    EXPECT_EQ(engine->get_calibration_engine(), nullptr);
}

// Switching live stacking off ends the stacking display: the next uploaded frame is drawn.
TEST_F(Handover_Fixture, StackingOffReturnsThePreviewToLiveFrames)
{
    Fake_Camera cam(4, 2, Ids::zwo_raw8);
    cam.colour = false;
    cam.debayer = false;
    auto engine = make(cam);
    ASSERT_NE(preview, nullptr);
    state.stretch_mode = 1;

    engine->enable_live_stacking(true, nullptr);
    engine->set_live_stacking_running(true);
    ASSERT_TRUE(preview->is_stacking_active());
    preview->pass();   // draws the cleared stack and gives it back
    uint8_t dark_frame[8] = {};
    engine->process_mono_8(dark_frame, 8);
    preview->pass();

    engine->enable_live_stacking(false, nullptr);
    EXPECT_FALSE(preview->is_stacking_active());
    uint8_t bright[8] = {200, 200, 200, 200, 200, 200, 200, 200};
    engine->process_mono_8(bright, 8);
    ASSERT_TRUE(preview->pass());
    EXPECT_GT(preview->display_image()[0], 100);

    // Running or not, a preview without a stacker never waits for a stack.
    engine->set_live_stacking_running(true);
    EXPECT_FALSE(preview->is_stacking_active());
}

// Shown at full size, each frame goes to the preview by a swap of buffers: the camera reads
// into a different buffer frame by frame (the engine's and the preview's three go round),
// none is copied, and the current-frame
// requests (histogram, snapshots) are answered with the newest frame, which now sits in the
// preview, while the engine's buffer holds an older one. Shown smaller, or calibrated for
// the display, the frame is copied and the engine keeps its one buffer. A frame that comes
// while the last one still waits for the renderer (frames faster than the display refresh)
// is neither swapped nor copied: the preview would only have replaced the waiting one.
// Meanwhile another thread asks for the current frame as the histogram does (under
// ThreadSanitizer: no race on the swapped buffers).
TEST_F(Handover_Fixture, FullSizeFramesAreSwappedIntoThePreviewNotCopied)
{
    enum class Handed { swapped, copied, first_only };
    struct Case { double zoom; int downsample; bool render_each; Handed handed; };
    for (const Case c : {Case{1.0, 1, true, Handed::swapped}, Case{0.5, 1, true, Handed::copied},
                         Case{1.0, 2, true, Handed::copied}, Case{1.0, 1, false, Handed::first_only}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", downsample " << c.downsample << ", render "
                                        << (c.render_each ? "each frame" : "none"));
        state.preview_zoom = c.zoom;
        state.preview_downsample = c.downsample;
        constexpr int last = 40;
        Fake_Camera cam(64, 48, Ids::zwo_raw16);
        cam.colour = false;
        cam.debayer = false;
        cam.set_sixteen(true);
        std::vector<const uint16_t*> targets;
        int frame = 0;
        int rendered = 0;
        std::atomic<size_t> answers_seen{0};
        cam.fill_16 = [&](uint16_t* d, size_t n) {
            // The renderer takes the frame handed over last before the camera delivers the next.
            if (c.render_each && frame > 0 && preview->pass())
                ++rendered;
            ++frame;
            if (targets.empty() || targets.back() != d)
                targets.push_back(d);
            std::fill(d, d + n, static_cast<uint16_t>(100 * frame));
            // Halfway, the stream waits for the histogram thread to have been answered (it may
            // not have been scheduled yet on a loaded machine).
            for (int wait = 0; frame == last / 2 && answers_seen.load() == 0 && wait < 2000; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (frame == last)
                state.stream_active = false;
        };
        auto engine = make(cam);
        ASSERT_NE(preview, nullptr);
        state.first_frame = false;
        state.stream_active = true;

        std::atomic<bool> asking{true};
        std::thread histogram([&] {
            while (asking.load()) {
                const uint16_t* f = engine->current_frame_16(false);
                if (f != nullptr && engine->frame_samples(f) == 64 * 48)
                    ++answers_seen;
                std::this_thread::yield();
            }
        });
        std::thread capture([&] { engine->video_engine_thread_main(); });
        capture.join();
        asking = false;
        histogram.join();
        ASSERT_EQ(frame, last);
        EXPECT_GT(answers_seen.load(), 0u);

        const uint16_t* current = engine->current_frame_16(false);
        ASSERT_NE(current, nullptr);
        ASSERT_EQ(engine->frame_samples(current), 64u * 48u);
        EXPECT_EQ(current[0], 100 * last);
        EXPECT_EQ(current[64 * 48 - 1], 100 * last);
        EXPECT_EQ(preview->frames_replaced(), 0u);   // no frame was handed over only to be replaced
        ASSERT_TRUE(preview->pass());
        switch (c.handed) {
        case Handed::swapped:
            EXPECT_EQ(rendered, last - 1);
            EXPECT_EQ(std::set<const uint16_t*>(targets.begin(), targets.end()).size(), 4u);
            EXPECT_EQ(targets.size(), size_t(last));   // a different buffer every frame
            EXPECT_NE(current, engine->raw_16().data());
            EXPECT_NE(engine->raw_16()[0], 100 * last);   // the engine's buffer holds an older frame
            break;
        case Handed::copied:
            EXPECT_EQ(rendered, last - 1);
            EXPECT_EQ(targets.size(), 1u);
            EXPECT_EQ(current, engine->raw_16().data());
            break;
        case Handed::first_only:
            // The first frame was swapped in; the renderer never took it, so no later one went.
            EXPECT_EQ(targets.size(), 2u);
            EXPECT_EQ(current, engine->raw_16().data());
            EXPECT_EQ(preview->display_image()[0], preview->display_image()[4]);
            break;
        }
        engine.reset();
        preview = nullptr;
    }
    state.preview_zoom = 1.0;
    state.preview_downsample = 1;
}

// A run started during an exposure delay's countdown saves what the engine's buffer holds
// without reading a new frame: that is the newest frame, although the preview has it and the
// buffer it was read into went to the preview. (A loop stopped for Expose Now saves nothing.)
TEST_F(Handover_Fixture, ARunStartedDuringTheDelaySavesTheNewestFrameThePreviewHolds)
{
    Fake_Camera cam(64, 48, Ids::zwo_raw16);
    cam.colour = false;
    cam.debayer = false;
    cam.set_sixteen(true);
    std::atomic<int> frame{0};
    cam.fill_16 = [&](uint16_t* d, size_t n) {
        const int k = ++frame;
        std::fill(d, d + n, static_cast<uint16_t>(100 * k));
        if (k == 5) {
            // This frame is shown; then the loop counts down a long delay.
            state.exposure_delay_s = 600;
            state.delay_active = true;
        }
    };
    sink.on_notice = [&](const Notice& n) {
        // The run starts during the countdown (its first second told).
        if (n.id == Ids::msg_delay_countdown && n.value > 0 && n.value < 600)
            state.capture_running = true;
    };
    auto engine = make(cam);
    state.first_frame = false;
    state.stream_active = true;
    std::thread capture([&] { engine->video_engine_thread_main(); });
    const auto saved = [&] {
        std::lock_guard g(writers.lock);
        return writers.frames_16;
    };
    const bool one = sink.wait_for([&] { return saved() >= 1; }, 20000);
    state.stream_active = false;
    cam.end_camera_loop(1);
    capture.join();
    sink.on_notice = nullptr;
    ASSERT_TRUE(one);
    EXPECT_EQ(frame.load(), 5);
    std::lock_guard g(writers.lock);
    ASSERT_EQ(writers.last_16.size(), 64u * 48u);
    EXPECT_EQ(writers.last_16.front(), 500);
    EXPECT_EQ(writers.last_16.back(), 500);
    EXPECT_EQ(engine->current_frame_16(false)[0], 500);
}

// A colour camera whose raw frames are saved while the display shows them in colour: the
// capture thread demosaics only the frames the preview takes (it renders at most one a
// display refresh), and every raw frame is saved. Frames kept in colour are demosaicked
// every one, shown or not.
TEST_F(Handover_Fixture, TheDisplaysColourPictureIsMadeOnlyForFramesThePreviewTakes)
{
    struct Case { const char* what; bool render_each, colour_saved; int picture_of; };
    constexpr int last = 12;
    for (const Case c : {Case{"preview never renders", false, false, 1}, Case{"renders each frame", true, false, last},
                         Case{"frames saved in colour", false, true, last}}) {
        SCOPED_TRACE(c.what);
        Fake_Camera cam(64, 48, Ids::zwo_raw8);
        int frame = 0;
        cam.fill_8 = [&](uint8_t* d, size_t n) {
            if (c.render_each && frame > 0)
                preview->pass();
            ++frame;
            std::fill(d, d + n, static_cast<uint8_t>(10 + frame));   // the same in every colour
            if (frame == last)
                state.stream_active = false;
        };
        state.debayer_enabled = true;
        state.debayer_output = 1;
        state.raw_preview = false;   // the capture thread demosaics what is shown
        state.debayer_algorithm = Ids::debayer_bilinear;
        state.debayer_saved_data = c.colour_saved;
        state.output_format = Ids::output_ser;
        state.capture_kind = Ids::capture_frames;
        auto engine = make(cam, true);
        ASSERT_NE(preview, nullptr);
        state.capture_running = true;
        state.stream_active = true;
        std::thread capture([&] { engine->video_engine_thread_main(); });
        capture.join();
        ASSERT_EQ(frame, last);
        const uint8_t* picture = engine->current_frame_8(false);
        ASSERT_NE(picture, nullptr);
        ASSERT_GE(engine->frame_samples(picture), 64u * 48u * 3u);
        EXPECT_EQ(picture[0], 10 + c.picture_of);
        EXPECT_EQ(picture[64 * 48 * 3 - 1], 10 + c.picture_of);
        engine.reset();
        preview = nullptr;
        {
            std::lock_guard g(writers.lock);
            EXPECT_EQ(writers.frames_8, last);
            ASSERT_FALSE(writers.last_8.empty());
            EXPECT_EQ(writers.last_8.size(), 64u * 48u * (c.colour_saved ? 3u : 1u));
            EXPECT_EQ(writers.last_8.back(), 10 + last);
            writers.frames_8 = 0;
        }
        state.capture_running = false;
    }
    state.debayer_enabled = false;
    state.debayer_saved_data = false;
}
