// End to end: the connection dialog's logic lists a recorded webcam under "LinuxUVC", opens it
// with its YUYV format and a size; the UVC engine streams it and saves a short SER run, read
// back by ffprobe and by hand (every frame fresh, in order, none lost or repeated although
// the camera pauses part way). Then the camera is unplugged mid-stream and the loop ends
// with the driver's text.
#include "drivers/winuvc_processor.h"
#include "capture_run.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/uvc_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/camera_sdk.h"
#include "test_folder.h"
#include "tests/platform/fake_v4l2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

constexpr uint32_t W = 320, H = 240;

// Plays the capture dialog's part on the capture thread: the run starts with the fifth fresh
// camera frame and is complete once `run_length` fresh frames were read.
class Run_Controlled_Webcam : public winuvc_Processor {
public:
    Run_Controlled_Webcam(std::shared_ptr<Fake_V4l2> f, int length)
        : winuvc_Processor(f), fake(std::move(f)), run_length(length) {}
    std::atomic<bool> completed{false};

    void get_frame_8(uint8_t* destination) override
    {
        const int before = fake->frames_served();
        winuvc_Processor::get_frame_8(destination);
        if (fake->frames_served() == before || !capture_state)
            return;
        if (++served == 5)
            capture_state->capture_running = true;
        if (served >= 5 && ++in_run == run_length) {
            capture_state->capture_complete = true;
            completed = true;
        }
    }

private:
    std::shared_ptr<Fake_V4l2> fake;
    int run_length;
    int served = 0;
    int in_run = 0;
};

struct Webcam_Rig {
    std::shared_ptr<Fake_V4l2> fake = std::make_shared<Fake_V4l2>();
    std::shared_ptr<Fake_Device> device;
    std::unique_ptr<Cam_Processor> slot;
    Main_Settings settings;
    Advanced_Config config;
    Connection_Choice choice;
    int monitor_class = 2;
    bool monitor_on = false;
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{boxes};

    int run_length = 0;

    Webcam_Rig(Fake_Device d, int length = 0) : run_length(length)
    {
        device = fake->add(std::move(d));
    }

    // What the user does in the dialog: the webcam, its YUYV format, the wanted size, Connect.
    void connect()
    {
        Camera_Connection_Options options;
        options.factory.set_maker(sdk_winuvc, [f = fake, n = run_length] { return std::make_unique<Run_Controlled_Webcam>(f, n); });
        options.choice = &choice;
        Camera_Connection_Logic logic(nullptr, slot, settings, config, monitor_class, monitor_on, std::move(options));
        logic.start();
        const auto& cams = logic.view().cameras;
        int item = -1;
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i] == "Planetary Cam ( LinuxUVC )")
                item = int(i);
        ASSERT_GE(item, 0) << "webcam not listed";
        logic.on_camera_chosen(item);
        ASSERT_EQ(logic.view().formats.size(), 2u);
        logic.on_format_selected(0);
        int size = -1;
        for (size_t i = 0; i < logic.view().resolutions.size(); ++i)
            if (logic.view().resolutions[i].find("320") != std::string::npos)
                size = int(i);
        ASSERT_GE(size, 0);
        logic.on_resolution_selected(size);
        ASSERT_TRUE(logic.on_connect());
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(choice.sdk, int(sdk_winuvc));
    }
};

Fake_Device planetary_cam()
{
    Fake_Device d;
    d.card = "Planetary Cam";
    d.row_padding = 16;
    d.formats = {{Media::fourcc_yuyv, {{640, 480, {{1, 30}, {1, 15}}}, {W, H, {{1, 60}, {1, 30}}}}},
                 {Media::fourcc_mjpeg, {{1280, 720}}}};
    d.controls[cid("exposure_auto")] = {0, 3, 1, 3, 3, false};
    d.controls[cid("exposure_absolute")] = {3, 2047, 1, 156, 156, false};
    return d;
}

} // namespace

TEST(WinUvcCapture, ShortSerRunFromARecordedWebcamThroughTheConnectionDialog)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Test_Folder dir("winuvc-capture");
    const int frames = 12;
    Fake_Device d = planetary_cam();
    for (int i = 0; i < 4; ++i)
        d.frames.push_back(yuyv_frame(W, H, 16, uint8_t(i)));
    Webcam_Rig rig(d, frames);
    ASSERT_NO_FATAL_FAILURE(rig.connect());
    Cam_Processor& camera = *rig.slot;
    auto* webcam = dynamic_cast<Run_Controlled_Webcam*>(&camera);
    ASSERT_NE(webcam, nullptr);
    EXPECT_EQ(camera.get_engine_mode(), Ids::engine_uvc);

    Capture_State state;
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    rig.settings.Filename_Parameters.path = dir.path().string();
    rig.settings.Filename_Parameters.prefix = "Webcam";
    rig.settings.Filename_Parameters.extension = ".ser";
    rig.settings.Capture_Parameters.run_duration_frames = frames;
    camera.set_capture_state(&state);
    camera.set_exposure(-6);

    std::string error;
    {
        auto engine = make_native_engine(Ids::engine_uvc, nullptr, &rig.settings, &state, &camera, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
        Engine_Services services;
        services.make_writer = make_ser_writer;
        engine->set_services(std::move(services));
        engine->setup(nullptr);

        std::thread capture(&Video_Engine::video_engine_thread_main, engine.get());
        // The camera delivers in bursts: between them every read times out, once before the run
        // and once during it.
        auto wait_served = [&](int n) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (rig.fake->frames_served() < n && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        auto deliver = [&](int first, int count) {
            for (int i = first; i < first + count; ++i)
                rig.fake->push_frame(*rig.device, yuyv_frame(W, H, 16, uint8_t(i)));
        };
        wait_served(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        deliver(4, 6);
        wait_served(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        deliver(10, 10);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(webcam->completed.load() && !state.capture_running.load()) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.stream_active = false;
        capture.join();
        if (!webcam->completed.load() || state.capture_running.load())
            error = "the run did not complete: " + engine->get_last_error();
    }
    camera.close_camera();
    EXPECT_EQ(rig.fake->open_count(), 0);
    ASSERT_EQ(error, "");

    const std::string ser = find_ser(dir.path());
    ASSERT_FALSE(ser.empty()) << "no SER file written";
    const std::string probe = probe_ser(ser);
    EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;

    const std::vector<char> data = read_bytes(ser);
    ASSERT_GE(data.size(), 178u);
    EXPECT_EQ(le32(data, 18), uint32_t(Ids::ser_rgb));
    EXPECT_EQ(le32(data, 26), W);
    EXPECT_EQ(le32(data, 30), H);
    EXPECT_EQ(le32(data, 34), 8u);
    ASSERT_EQ(le32(data, 38), uint32_t(frames));
    const size_t frame_bytes = size_t(W) * H * 3;
    ASSERT_GE(data.size(), 178 + frame_bytes * frames);
    // The first frame after the run started is the camera's fifth; then one fresh frame after another.
    int previous = 3;
    for (int i = 0; i < frames; ++i) {
        const auto* f = reinterpret_cast<const uint8_t*>(data.data() + 178 + frame_bytes * size_t(i));
        const int tag = f[0];
        EXPECT_EQ(tag, previous + 1) << "frame " << i;
        previous = tag;
        // Neutral chroma: grey pixels with the frame's luma ramp, the row padding gone.
        const size_t at = (size_t(100) * W + 300) * 3;
        EXPECT_EQ(f[at], uint8_t(300 + 100 + tag)) << "frame " << i;
        EXPECT_EQ(f[at + 1], f[at]);
        EXPECT_EQ(f[at + 2], f[at]);
    }
}

TEST(WinUvcCapture, AnUnplugMidStreamEndsTheLoopWithAClearError)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Fake_Device d = planetary_cam();
    d.repeat_last_frame = true;
    d.frames.push_back(yuyv_frame(W, H, 16));
    d.unplug_after = 8;
    Webcam_Rig rig(d);
    ASSERT_NO_FATAL_FAILURE(rig.connect());
    Capture_State state;
    state.output_format = Ids::output_ser;
    rig.slot->set_capture_state(&state);
    auto engine = make_native_engine(Ids::engine_uvc, nullptr, &rig.settings, &state, rig.slot.get(), nullptr, nullptr);
    engine->setup(nullptr);
    int end = 12345;
    std::thread capture([&] {
        bool retry = false;
        rig.slot->init_camera(retry);
        end = engine->frame_loop();
    });
    capture.join();
    EXPECT_EQ(end, Ids::loop_failed);
    EXPECT_EQ(rig.fake->frames_served(), 8);
    EXPECT_EQ(engine->get_last_error().rfind("The camera was disconnected: ", 0), 0u) << engine->get_last_error();
    EXPECT_NE(engine->get_last_error().find("No such device"), std::string::npos) << engine->get_last_error();
    rig.slot->close_camera();
    EXPECT_EQ(rig.fake->open_count(), 0);
}
