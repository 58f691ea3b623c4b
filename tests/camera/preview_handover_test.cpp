// What the preview thread reads of the engine (calibration engine, frame integrator, live
// stacker) against the window creating and releasing them: a preview without a window renders
// on a thread of its own while the capture thread streams. Run under ThreadSanitizer in CI.
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/calibration_engine.h"
#include "camera/engine_services_default.h"
#include "camera/family_engines.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "preview/preview_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

// The preview's render and read paths, driven by whoever calls pass().
class Windowless_Preview : public PreviewBase {
public:
    using PreviewBase::PreviewBase;
    Capture_State* acknowledge_bayer_change() override { return capture_state; }
    void start_preview_engine() override { started = true; }
    void draw_message_text(int) override {}

    // One pass of the preview thread: the frame or the stack, then the integration image.
    bool pass()
    {
        const bool rendered = render_pass();
        read_integration_image([this](const uint8_t* image) {
            // What the texture upload reads: every byte of the display image.
            uint32_t sum = 0;
            const size_t bytes = static_cast<size_t>(display_w) * display_h * 4;
            for (size_t i = 0; i < bytes; ++i)
                sum += image[i];
            integration_checksum += sum;
        });
        return rendered;
    }
    uint32_t integration_checksum = 0;
};

struct Handover_Fixture : ::testing::Test {
    Lookup_Table_Storage storage;
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Answer_Queue answers;
    Windowless_Preview* preview = nullptr;

    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        settings.Filename_Parameters.path = std::string(home ? home : "/tmp") + "/handover";
    }

    std::unique_ptr<zwo_Engine> make(Fake_Camera& cam)
    {
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        auto engine = std::make_unique<zwo_Engine>(&sink, &settings, &state, &cam, nullptr, &answers);
        Engine_Services s = default_engine_services_core(&storage.tables(), &state);
        s.make_writer = nullptr;
        s.make_capture_log = nullptr;
        s.make_preview = [this](const Preview_Request& r, wxGLCanvas*) {
            Preview_Parameters p;
            p.capture_state = r.state;
            p.lookup_tables = &storage.tables();
            p.calibration_slot = r.calibration_slot;
            p.integrator_slot = r.integrator_slot;
            p.bayer_slot = r.bayer_slot;
            p.width = r.width;
            p.height = r.height;
            p.bit_depth = r.bit_depth;
            p.channels = r.channels;
            auto made = std::make_unique<Windowless_Preview>(p);
            preview = made.get();
            return make_preview_port(std::move(made), r.state);
        };
        engine->set_services(std::move(s));
        engine->set_lookup_tables(&storage.tables());
        engine->set_event_handler(&sink);
        engine->init_from_driver();
        engine->setup(nullptr);
        return engine;
    }
};

} // namespace

// Create and release each of the three many times while the capture thread streams and the
// preview renders with display-only calibration: nothing is read after it is freed (under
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
    state.first_frame = false;

    state.stream_active = true;
    std::thread capture([&] { engine->video_engine_thread_main(); });
    std::atomic<bool> rendering{true};
    std::atomic<int> passes{0};
    std::thread render([&] {
        while (rendering.load()) {
            if (preview->pass())
                ++passes;
            else
                std::this_thread::yield();
        }
    });

    const size_t samples = 64 * 48;
    for (int cycle = 0; cycle < 300; ++cycle) {
        Calibration_Engine* cal = engine->create_calibration_engine();
        ASSERT_NE(cal, nullptr);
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
    state.stream_active = false;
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
