// The framework-camera capture engine streaming and capturing from the INDI camera on a real
// indiserver (CCD simulator, 10 ms exposures), and ending when the server dies.
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "camera/family_engines.h"
#include "camera/framework_engine.h"
#include "devices/indi/indi_camera.h"
#include "../../camera/engine_fakes.h"
#include "indi_server_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

// Runs a capture engine on its own thread against a live simulated camera and judges it by the
// notices, writer records and preview messages it leaves behind. SetUp opens the camera and wires
// the engine to recording fakes; each test then starts the thread and steers it through the shared
// Capture_State, waiting on the sink to learn how far the engine has got. The test and the engine
// thread use the same state, sink and camera, so the thread must be joined before any of them
// goes. A test stops the engine by clearing stream_active, ending the camera loop and joining, in
// that order.
struct Engine_On_Server : ::testing::Test {
    Indi_Server_Peer server;
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Writer_Log writers;
    // Not owned: the preview factory hands the object itself to its caller. Null until a preview
    // is asked for.
    Fake_Preview* preview = nullptr;
    Answer_Queue answers;
    Orvantel_INDI::Indi_Camera cam;
    std::unique_ptr<Video_Engine> engine;
    // Must be joined before the fixture is destroyed, since destroying a joinable std::thread
    // terminates the process.
    std::thread thread;

    void SetUp() override
    {
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        ASSERT_TRUE(server.start("CCD Simulator")) << server.error();
        // The simulator ends an exposure on its polling tick (1 s by default).
        server.set_property("CCD Simulator.POLLING_PERIOD.PERIOD_MS=10");
        settings.Filename_Parameters.path = (fs::path(server.home()) / "captures").string();
        state.output_format = Ids::output_ser;
        cam.connect_server("127.0.0.1", server.port());
        const auto names = cam.discover_cameras();
        const auto it = std::find(names.begin(), names.end(), "CCD Simulator");
        ASSERT_NE(it, names.end());
        // The camera is opened by its position in the discovered list: found second, it is index
        // 1. The assertion above keeps the end position from being passed as an index.
        cam.open_camera(int(it - names.begin()));
        cam.list_pixel_formats();
        cam.set_pixel_format(0);
        cam.set_resolution(1280, 1024, 1);
        cam.set_capture_state(&state);
        cam.set_event_handler(&sink);
        engine = make_native_engine(cam.get_engine_mode(), &sink, &settings, &state, &cam, nullptr, &answers);
        ASSERT_NE(engine, nullptr);
        Engine_Services s;
        // Keeps a raw pointer before giving up ownership, so that a test can read the messages the
        // preview received.
        s.make_preview = [this](const Preview_Request&, wxGLCanvas*) {
            auto p = std::make_unique<Fake_Preview>();
            p->state = &state;
            preview = p.get();
            return std::unique_ptr<Preview_Port>(std::move(p));
        };
        s.make_capture_log = [](Capture_State*, Main_Settings*, Cam_Processor*, void*) {
            return std::unique_ptr<Capture_Log_Port>(std::make_unique<Fake_Capture_Log>());
        };
        s.make_writer = recording_factory(writers);
        engine->set_services(s);
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        state.stream_active = true;
        // Here 10000 means 10 ms, so one millisecond is 1000 units.
        cam.set_exposure(10000);
    }
    // Also runs after a failed assertion has left a test early with the engine thread still going.
    // A test that joined the thread itself skips the stop. The engine is released only after the
    // join, because the thread runs inside it.
    void TearDown() override
    {
        state.stream_active = false;
        if (thread.joinable()) {
            cam.end_camera_loop(1);
            thread.join();
        }
        engine.reset();
    }
    void start() { thread = std::thread([this] { engine->video_engine_thread_main(); }); }
    // Takes the latest end notice. Without one it returns 12345, so a comparison fails with a
    // number that stands out.
    int end_code()
    {
        auto ended = sink.with_id(Ids::msg_thread_ended);
        return ended.empty() ? 12345 : ended.back().value;
    }
};

TEST_F(Engine_On_Server, StreamsAndCapturesRealFrames)
{
    EXPECT_NE(dynamic_cast<nonnative_Engine*>(engine.get()), nullptr);
    // Installed before the thread starts. The run is completed from the notice that reports the
    // third saved frame, so the checks below ask for at least 3 frames, not exactly 3.
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_frames_saved && n.value >= 3)
            state.capture_complete = true;
    };
    state.capture_kind = Ids::capture_frames;
    state.capture_running = true;
    start();
    // The thread's end also finishes the wait, so an engine that stops early is reported by the
    // checks below instead of using up the 20 s.
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0 || sink.count(Ids::msg_thread_ended) > 0; },
                              20000));
    state.stream_active = false;
    cam.end_camera_loop(1);
    thread.join();

    EXPECT_EQ(engine->get_width(), 1280);
    EXPECT_EQ(engine->get_height(), 1024);
    EXPECT_EQ(engine->get_bit_depth(), 16);
    EXPECT_GE(writers.frames_16, 3);
    ASSERT_FALSE(writers.requests.empty());
    EXPECT_EQ(writers.requests[0].width, 1280);
    EXPECT_EQ(writers.requests[0].height, 1024);
    EXPECT_EQ(writers.requests[0].bit_depth, 16);
    EXPECT_EQ(writers.requests[0].ser_colour, Ids::ser_mono);
    {
        // The lock guards the last image while its size and brightest pixel are read.
        std::lock_guard g(writers.lock);
        ASSERT_EQ(writers.last_16.size(), size_t(1280) * 1024);
        EXPECT_GT(*std::max_element(writers.last_16.begin(), writers.last_16.end()), 0);
    }
    EXPECT_GE(sink.count(Ids::msg_frame_time), 3);
    EXPECT_EQ(end_code(), Ids::loop_stopped);
}

// Start clicked while the camera is half way through an exposure: that frame is not the run's;
// the first saved frame's exposure began after the click, and its record says so.
TEST_F(Engine_On_Server, TheFirstSavedFrameBeganAfterStart)
{
    // 0.5 s, as the window sets it: in the state, then on the camera.
    state.exposure_units_per_ms = cam.get_exposure_units_per_ms();
    // With 1000 units per millisecond this is 500 * 1000 = 500000, the exposure expected in each
    // record.
    state.exposure = int64_t(500) * state.exposure_units_per_ms.load();
    cam.set_exposure(state.exposure.load());
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_frames_saved && n.value >= 2)
            state.capture_complete = true;
    };
    state.capture_kind = Ids::capture_frames;
    start();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= 2; }, 20000));
    // Into the next exposure, then Start.
    const int frames_before = sink.count(Ids::msg_frame_time);
    // 200 ms into a 500 ms exposure leaves about 300 ms to run. Were that frame saved, its start
    // would lie before click_us and fail the check on the records.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Read before capture_running is set, so the engine cannot see the run begin earlier than this
    // time. It is in microseconds since the system clock's epoch, to compare with the records'
    // start_us.
    const int64_t click_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    state.capture_running = true;
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0 || sink.count(Ids::msg_thread_ended) > 0; },
                              30000));
    state.stream_active = false;
    cam.end_camera_loop(1);
    thread.join();
    EXPECT_GT(sink.count(Ids::msg_frame_time), frames_before);
    std::lock_guard g(writers.lock);
    ASSERT_GE(writers.records.size(), 2u);
    for (const Frame_Record& r : writers.records) {
        EXPECT_TRUE(r.start_measured);
        EXPECT_GE(r.start_us, click_us);
        EXPECT_EQ(r.exposure_us, 500000);
        // The image came after its exposure, however slowly it travelled.
        EXPECT_GE(r.end_us - r.start_us, 500000 - 20000);
    }
}

TEST_F(Engine_On_Server, ServerDyingEndsTheLoopAsDisconnected)
{
    start();
    // Two frames first, so that the server dies under a stream that is known to work.
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= 2; }, 20000));
    server.kill_now();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_thread_ended) > 0; }, 10000));
    // Nothing has asked the engine to stop here: stream_active is still true, so the loop must
    // have ended by itself. The assertion above keeps this join from waiting on a loop that never
    // ends.
    thread.join();
    EXPECT_EQ(end_code(), Ids::loop_server_disconnect);
    EXPECT_EQ(sink.count(Ids::msg_critical_error), 1);
    ASSERT_NE(preview, nullptr);
    std::lock_guard g(preview->lock);
    EXPECT_NE(std::find(preview->messages.begin(), preview->messages.end(), "Camera disconnected"),
              preview->messages.end());
}

} // namespace

// The server changes the offset and the binning (as the Camera panel or another client does):
// the capture state follows both, the window is told, and the frames that follow arrive
// binned, with the binning the header takes.
TEST_F(Engine_On_Server, OffsetAndBinningChangedOnTheServerBecomeTheValuesInForce)
{
    // Both start away from the values sent below, 8 and 2, so the wait cannot be met by what was
    // there already.
    state.black_level = 0;
    state.binning = 1;
    start();
    ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_frame_time) >= 2; }, 20000));
    // Counted before the changes are sent, so that only later notices can raise it.
    const int told_before = sink.count(Ids::msg_one_touch_gain);
    EXPECT_EQ(server.set_property("CCD Simulator.CCD_OFFSET.OFFSET=8"), 0);
    EXPECT_EQ(server.set_property("CCD Simulator.CCD_BINNING.HOR_BIN=2;VER_BIN=2"), 0);
    // Both values must hold at the same moment. The engine is still streaming when the test ends,
    // and TearDown stops it.
    EXPECT_TRUE(sink.wait_for([&] { return state.black_level.load() == 8 && state.binning.load() == 2; }, 20000))
        << "offset " << state.black_level.load() << ", binning " << state.binning.load();
    EXPECT_GT(sink.count(Ids::msg_one_touch_gain), told_before) << "the window is told";
}
