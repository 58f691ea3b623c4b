// The main road under a real display (Xvfb): Connect Camera with the simulated camera through
// the connection logic, frames reaching the histogram, a loop restart, the master reset (twice
// and with nothing connected), stream-start failures, the capture-card wait ending on a reset,
// and the connection monitor's recovery on an injected clock.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/simulated_connection.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "entry/startup.h"
#include "camera/fake_camera.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "drivers/cam_simulator.h"
#include "preview/histogram_engine.h"
#include "preview/orvantel_histogram.h"
#include "preview/preview_screen_gl.h"

#include <gtest/gtest.h>

#include <wx/statusbr.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using frame_test::read_file;
using window_test::pump_until;

// A driver whose exposure units cannot be read: the engine cannot be built.
class Unitless_Camera : public Testing::Fake_Camera {
public:
    int32_t get_exposure_units_per_ms() override { throw std::runtime_error("no exposure units"); }
};

std::string status(UI__Orvantel_Capture* frame, int field)
{
    return frame->GetStatusBar()->GetStatusText(field).utf8_string();
}

class Stream_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        log_path = home() + "/stream.log";
        capture.start(log_path);
    }
    void TearDown() override
    {
        if (frame)
            stop();
        capture.stop();
        if (HasFailure()) {
            std::printf("%s\n", read_file(log_path).c_str());
            for (const auto& r : boxes->requests())
                std::printf("box %s: %s\n", r.title.c_str(), r.text.c_str());
        }
    }

    std::string log() const { return capture.text(); }
    size_t count(const std::string& text) const { return frame_test::occurrences(log(), text); }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& r : boxes->requests())
            out.push_back(r.title);
        return out;
    }

    void start()
    {
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv stream test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(150));
        boxes->clear();   // the first-run notice
        // The Telescope Selector after connecting is modal; this user has switched it off.
        Orvantel::message_show_flags().show[13] = false;
        // The connection dialog's decisions without its modal window.
        frame->run_connection_dialog = frame_test::simulated_camera_connection(frame, prompts, &monitor_choice);
    }
    void stop()
    {
        frame_test::shut_down(frame);
        frame = nullptr;
    }

    Orvantel_Histogram* histogram() const { return window_test::find_child<Orvantel_Histogram>(frame); }
    bool histogram_shows_data() const
    {
        Orvantel_Histogram* h = histogram();
        if (!h || !h->get_engine())
            return false;
        const std::vector<int32_t> tops = h->get_engine()->column_tops(0);
        return std::any_of(tops.begin(), tops.end(), [](int32_t v) { return v != 0; });
    }
    // What the preview draws next, read back from its canvas: the sample sky shows several grey
    // levels (background, noise, stars); a cleared canvas shows one.
    size_t preview_grey_levels()
    {
        Video_Engine* engine = frame->current_engine();
        auto* gl = engine && engine->get_preview()
                       ? dynamic_cast<Orvantel::Preview_Screen_GL*>(engine->get_preview()->preview_base())
                       : nullptr;
        if (!gl)
            return 0;
        auto image = gl->capture_next_frame();
        if (!pump_until([&] { return image.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            return 0;
        const std::vector<uint8_t> pixels = image.get();
        std::array<bool, 256> seen{};
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            seen[pixels[i + 1]] = true;
        return static_cast<size_t>(std::count(seen.begin(), seen.end(), true));
    }
    // The first frame-time message of the stream has reached the window.
    bool frames_arrive()
    {
        return pump_until([&] { return frame->streaming.load() && frame->capture_state.streaming_started.load(); });
    }

    UI__Orvantel_Capture* frame = nullptr;
    bool monitor_choice = false;
    std::shared_ptr<frame_test::Sample_Folder_Prompts> prompts = std::make_shared<frame_test::Sample_Folder_Prompts>();
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
    frame_test::Log_Capture capture;
};

} // namespace

TEST_F(Stream_Test, TheSimulatedCameraConnectsStreamsRestartsResetsAndDisconnects)
{
    start();
    frame->connect_camera();
    ASSERT_NE(frame->current_camera(), nullptr) << "connected";
    EXPECT_EQ(prompts->asked, 1);
    EXPECT_EQ(frame->engine_mode, Ids::engine_simulator);
    ASSERT_NE(frame->current_engine(), nullptr);
    ASSERT_TRUE(frames_arrive()) << "the first frame reached the window";
    ASSERT_TRUE(pump_until([&] { return histogram_shows_data(); })) << "the histogram counts the frames";
    // The first renders may still show the start-up screen: wait for a drawn sample frame.
    EXPECT_TRUE(pump_until([&] { return preview_grey_levels() > 1u; })) << "the preview draws the sample frames";
    EXPECT_EQ(status(frame, 4), "DEPTH: 16-bit (ADC: 14bit)");
    EXPECT_FALSE(frame->first_frame_pending) << "the first frame's work ran";
    // Discovery ran on the connect: the simulator's one control, its exposure, has its row with
    // the camera's range; rows of controls it lacks stay hidden.
    EXPECT_TRUE(frame->control_support[3]);
    EXPECT_TRUE(frame->FindWindow(15000)->IsShownOnScreen()) << "the exposure row";
    EXPECT_FALSE(frame->FindWindow(15001)->IsShownOnScreen()) << "no gain row";
    EXPECT_EQ(status(frame, 6), "STATUS: Streaming");
    EXPECT_TRUE(pump_until([&] { return status(frame, 3).rfind("FPS: ", 0) == 0 && status(frame, 3) != "FPS: N/A"; }))
        << status(frame, 3);

    // A cancelled exposure's -9999 is no frame rate: the field keeps its text.
    const std::string fps = status(frame, 3);
    frame->frame_rate.quick_refresh();
    Orv_SendEvent_int(frame, -9999, Orvantel::Ids::Message_Id{1000013});
    pump(std::chrono::milliseconds(30));
    EXPECT_EQ(status(frame, 3).rfind("FPS: ", 0), 0u);
    EXPECT_NE(status(frame, 3), "FPS: inf");

    // Restart the processing loop: a new engine, frames again.
    frame->streaming = false;
    ASSERT_TRUE(frame->restart_stream_loop(false));
    ASSERT_NE(frame->current_engine(), nullptr);
    ASSERT_TRUE(frames_arrive()) << "the restarted stream delivers";

    // Master reset: nothing connected, start-up texts back, twice in a row.
    frame->GetStatusBar()->SetStatusText("CORES: ?", 1);
    frame->GetStatusBar()->SetStatusText("DRIVE: ?", 2);
    frame->master_reset();
    EXPECT_EQ(frame->current_camera(), nullptr);
    EXPECT_EQ(frame->current_engine(), nullptr);
    EXPECT_FALSE(frame->has_engine_thread());
    EXPECT_FALSE(frame->camera_connected.load());
    EXPECT_EQ(frame->engine_mode, Ids::engine_none);
    EXPECT_EQ(status(frame, 0), "CAMERA: Not Connected");
    EXPECT_EQ(status(frame, 1).rfind("CORES: ", 0), 0u);
    EXPECT_NE(status(frame, 1), "CORES: ?");
    EXPECT_EQ(status(frame, 2).rfind("DRIVE: ", 0), 0u);
    EXPECT_NE(status(frame, 2), "DRIVE: ?");
    EXPECT_EQ(status(frame, 6), "STATUS: Not Streaming");
    EXPECT_EQ(count("[MASTER_RESET] Stopping Worker Threads"), 1u) << "the connect's reset found nothing";
    EXPECT_EQ(count("[MAIN] video handler is dead"), 1u);
    frame->master_reset();
    EXPECT_EQ(count("[MASTER_RESET] Stopping Worker Threads"), 1u) << "the second reset frees nothing";
    EXPECT_EQ(count("[MASTER_RESET] Stopped Worker Threads"), 3u);
    EXPECT_EQ(count("[RESET] Master reset complete"), 3u);
    pump(std::chrono::milliseconds(100));   // late frame messages of the ended stream

    // Connect again and close the program with the stream running.
    frame->connect_camera();
    ASSERT_TRUE(frames_arrive());
    stop();
    EXPECT_NE(log().find("[KILL_MONITOR] Great! Kill monitor was not needed"), std::string::npos);
    // The preview's message font is installed beside the program, not beside the tests: its
    // warning is the only box on the whole road.
    for (const auto& r : boxes->requests())
        EXPECT_NE(r.text.find("Preview screen messages will not be displayed"), std::string::npos) << r.text;
}

TEST_F(Stream_Test, AResetWithNothingConnectedOnlyResetsTheWindow)
{
    start();
    frame->GetStatusBar()->SetStatusText("CORES: ?", 1);
    frame->master_reset();
    const std::string text = log();
    const std::vector<std::string> order = {"[RESET] Master reset started", "[MASTER_RESET] Stopping Orv timers",
                                            "[MASTER_RESET] Orv Timers Stopped", "[MASTER_RESET] Stopped Worker Threads",
                                            "[MASTER_RESET] Clearing all system variables",
                                            "[MASTER_RESET] All system variables cleared",
                                            "[RESET] Master reset complete"};
    size_t at = 0;
    for (const auto& line : order) {
        const size_t next = text.find(line, at);
        ASSERT_NE(next, std::string::npos) << line;
        at = next;
    }
    EXPECT_EQ(text.find("[MASTER_RESET] Stopping Worker Threads"), std::string::npos);
    EXPECT_EQ(status(frame, 1).rfind("CORES: ", 0), 0u);
    EXPECT_NE(status(frame, 1), "CORES: ?");
    EXPECT_EQ(status(frame, 5), "CALIBRATION: NONE");
    EXPECT_TRUE(titles().empty());
}

TEST_F(Stream_Test, AStreamThatCannotStartShowsWhyAndLeavesNoCameraBehind)
{
    struct Case {
        const char* name;
        Ids::Engine_Mode mode;
        bool unitless;
        const char* text_start;
    };
    const Case cases[] = {
        {"mode 6", Ids::Engine_Mode{6}, false,
         "Invalid camera mode.\n\nThis is most likely due to a bug in the software."},
        {"mode 13", Ids::Engine_Mode{13}, false, "Invalid camera mode."},
        {"no exposure units", Ids::engine_simulator, true,
         "Unable to initialise the base video engine\n\nno exposure units"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        Testing::Fake_Camera* camera = c.unitless ? new Unitless_Camera : new Testing::Fake_Camera;
        camera->set_mode(c.mode);
        frame->run_connection_dialog = [camera](std::unique_ptr<Cam_Processor>& slot, int&, bool&) {
            slot.reset(camera);
            return 0;
        };
        frame->connect_camera();
        ASSERT_EQ(titles(), std::vector<std::string>{"Critical Error"});
        EXPECT_EQ(boxes->requests()[0].text.rfind(c.text_start, 0), 0u) << boxes->requests()[0].text;
        EXPECT_EQ(status(frame, 6), "STATUS: ERROR");
        EXPECT_EQ(frame->current_camera(), nullptr) << "the driver was freed";
        EXPECT_EQ(frame->current_engine(), nullptr);
        EXPECT_FALSE(frame->has_engine_thread());
        EXPECT_FALSE(frame->camera_connected.load());
        EXPECT_TRUE(frame->engine_ended.load());
    }
}

TEST_F(Stream_Test, AResetWakesACaptureThreadWaitingForTheCaptureCardAnswer)
{
    start();
    auto* camera = new Testing::Fake_Camera;
    camera->set_mode(Ids::engine_zwo);   // a colour camera: the histogram is shown only its raw plane
    camera->fail_init = true;
    camera->set_retry_on_init = true;   // the engine asks whether it is a capture card
    frame->run_connection_dialog = [camera](std::unique_ptr<Cam_Processor>& slot, int&, bool&) {
        slot.reset(camera);
        return 0;
    };
    frame->kill_monitor_timeout_ms = 120000;   // the log tells a thread that ended from one given up
    frame->connect_camera();
    ASSERT_NE(frame->current_engine(), nullptr);
    // The question is queued, not answered: the thread sits in the wait.
    for (int i = 0; i < 4000 && camera->init_calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(camera->init_calls.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    frame->master_reset();
    EXPECT_NE(log().find("[KILL_MONITOR] Great! Kill monitor was not needed"), std::string::npos);
    EXPECT_EQ(frame->current_engine(), nullptr);
    pump(std::chrono::milliseconds(100));
    for (const auto& r : boxes->requests())
        EXPECT_EQ(r.text.find("Zivizuv Card"), std::string::npos) << "the stale question is not asked after the reset";
}

TEST_F(Stream_Test, TheConnectionMonitorRestartsTheThreadOnTheKeptEngine)
{
    start();
    int64_t now_ms = 1'000'000;
    frame->set_monitor_clock([&] { return now_ms; });
    // A family engine, whose loop reports every frame done.
    auto* camera = new Testing::Fake_Camera;
    camera->set_mode(Ids::engine_zwo);
    camera->colour = false;
    camera->on_read = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    frame->run_connection_dialog = [camera](std::unique_ptr<Cam_Processor>& slot, int&, bool& monitor_on) {
        slot.reset(camera);
        monitor_on = true;
        return 0;
    };
    frame->connect_camera();
    ASSERT_TRUE(frames_arrive());
    ASSERT_TRUE(frame->monitor_active);
    ASSERT_TRUE(pump_until([&] { return frame->connection_monitor.running(); })) << "frames arm the deadline";
    Video_Engine* engine = frame->current_engine();

    // A tick before the deadline (the timer raced a frame) changes nothing.
    post_timer_event(frame, Orvantel::Ids::Timer_Id{17004});
    pump(std::chrono::milliseconds(50));
    EXPECT_EQ(log().find("[MAIN] Connection monitor detected a failure"), std::string::npos);

    // The camera falls silent; past the deadline the thread is ended (the blocked read is
    // released by ending the camera loop) and started again on the same engine.
    camera->block_reads = true;
    pump(std::chrono::milliseconds(100));
    camera->block_reads = false;   // the reopened camera delivers again
    const int reads_before = camera->reads_8.load() + camera->reads_16.load();
    now_ms += 60'000;
    post_timer_event(frame, Orvantel::Ids::Timer_Id{17004});
    ASSERT_TRUE(pump_until([&] { return frame->capture_state.monitor_reset_count.load() == 1; }));
    EXPECT_NE(log().find("[MAIN] Connection monitor detected a failure, killing the worker thread"), std::string::npos);
    EXPECT_NE(log().find("[MAIN] Polymorphic engine object already initialised"), std::string::npos);
    EXPECT_EQ(frame->current_engine(), engine) << "the engine object is kept";
    EXPECT_TRUE(frame->has_engine_thread());
    EXPECT_FALSE(frame->monitor_recovering);
    EXPECT_EQ(frame->connection_monitor.retry_count(), 0);
    ASSERT_TRUE(pump_until([&] { return camera->reads_8.load() + camera->reads_16.load() > reads_before + 3; }))
        << "frames again";
}

TEST_F(Stream_Test, CaptureProgressAndALostConnectionShowInTheStatusField)
{
    start();
    struct Case {
        int option;
        int frames;
        int intervals;
        int payload;
        const char* status;
    };
    const Case cases[] = {
        {0, 50, 0, 7, "STATUS: Captured 7 of 50"},
        {1, 50, 0, 7, "STATUS: Captured 7 frames"},
        {3, 50, 0, 9, "STATUS: Captured 9 frames"},
        {2, 50, 12, 4, "STATUS: Captured 4 of 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        frame->settings.Capture_Parameters.run_duration_opt = c.option;
        frame->settings.Capture_Parameters.run_duration_frames = c.frames;
        frame->settings.Capture_Parameters.run_duration_tlaps_intervals = c.intervals;
        Orv_SendEvent_int(frame, c.payload, Orvantel::Ids::Message_Id{1000057});
        pump(std::chrono::milliseconds(20));
        EXPECT_EQ(status(frame, 6), c.status);
    }
    frame->settings.Capture_Parameters.run_duration_opt = 0;
    Orv_SendEvent_int(frame, 1, Orvantel::Ids::Message_Id{1000049});
    pump(std::chrono::milliseconds(20));
    EXPECT_EQ(status(frame, 6), "STATUS: Captured 0  of 50");
    // The run's end: streaming again while the camera is there, "Not Connected" once it is gone.
    frame->camera_connected = true;
    Orv_SendEvent_int(frame, 0, Orvantel::Ids::Message_Id{1000049});
    pump(std::chrono::milliseconds(20));
    EXPECT_EQ(status(frame, 6), "STATUS: Streaming");
    frame->camera_connected = false;
    Orv_SendEvent_int(frame, 0, Orvantel::Ids::Message_Id{1000049});
    pump(std::chrono::milliseconds(20));
    EXPECT_EQ(status(frame, 6), "STATUS: Not Connected");

    // More than 200 failed reads: the connection is declared lost, warnings stop.
    boxes->clear();
    frame->capture_state.stream_active = true;
    Orv_SendEvent_text_int(frame, "201 failures", -1, Orvantel::Ids::Message_Id{1000058});
    pump(std::chrono::milliseconds(20));
    ASSERT_EQ(titles(), std::vector<std::string>{"Error"});
    EXPECT_NE(boxes->requests()[0].text.find("lost connection to the camera"), std::string::npos);
    EXPECT_TRUE(frame->stream_failed.load());
    EXPECT_FALSE(frame->capture_state.stream_active.load());
}

TEST_F(Stream_Test, AResetFreesADriverThatNeverGotAnEngine)
{
    start();
    auto* camera = new Testing::Fake_Camera;
    camera->set_mode(Ids::engine_simulator);
    frame->attach_camera(camera, nullptr);   // opened, but the engine was never built
    ASSERT_EQ(frame->current_camera(), camera);
    frame->master_reset();
    EXPECT_EQ(frame->current_camera(), nullptr) << "freed (ASan reports it otherwise) and cleared";
    EXPECT_FALSE(frame->camera_connected.load());
    EXPECT_NE(log().find("[MAIN] video handler is dead"), std::string::npos);
}
