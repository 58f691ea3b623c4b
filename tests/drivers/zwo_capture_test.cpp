// End to end: a stand-in ZWO camera (ORV_SIM_CAMERAS=zwo:1) found and opened by the ZWO
// driver streams into the ZWO capture engine, which saves a 30-frame run through the save
// handler and the SER writer. The file is read back by ffprobe and by hand: every frame is a
// fresh camera frame, in order, none lost and none repeated, although the run goes through a
// paused stream and a failed read.
#include "drivers/zwo_processor.h"
#include "capture_run.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "output/capture_log.h"
#include "output/ser_processor.h"
#include "sdk/zwo/zwo_sim.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;
using Orvantel::Testing::Log_Port;
using Orvantel::Testing::run_command;
using Orvantel::Testing::le32;

namespace {

// Plays the capture dialog's part on the capture thread, counting only reads that brought a
// camera frame: the run starts with the third such frame and is complete after `count`. Part
// way through it pauses the stream for a while (as an exposure delay does) and has one video
// read fail.
class Run_Controlled_Zwo : public zwo_Processor {
public:
    Run_Controlled_Zwo(Capture_State& s, int count) : state(s), run_length(count) {}

    void get_frame_8(uint8_t* destination) override
    {
        auto camera = Zwo_Sim::camera(sdk_camera_id());
        const uint64_t before = camera->frames_delivered();
        if (paused_reads > 0 && --paused_reads == 0)
            pause_stream(1);
        try {
            zwo_Processor::get_frame_8(destination);
        } catch (const std::runtime_error&) {
            ++failed_reads;
            throw;
        }
        if (camera->frames_delivered() == before)
            return;
        if (++served == 3) {
            state.capture_running = true;
            started = true;
        }
        if (!started || completed)
            return;
        ++in_run;
        if (in_run == 10) {
            pause_stream(0);
            paused_reads = 25;   // reads of a paused stream that bring nothing
        }
        if (in_run == 20)
            camera->faults().fail("ASIGetVideoData", asi_general_error);
        if (in_run == run_length) {
            state.capture_complete = true;
            completed = true;
        }
    }

    std::atomic<bool> started{false};
    std::atomic<bool> completed{false};
    std::atomic<int> failed_reads{0};

private:
    Capture_State& state;
    int run_length;
    int served = 0, in_run = 0, paused_reads = 0;
};

} // namespace

TEST(ZwoCapture, ThirtyFrameSerRunFromTheStandInCamera)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    Zwo_Sim::use_environment();
    Test_Folder dir("zwo-capture");
    const int frames = 30;

    Capture_State state;
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    Main_Settings settings;
    settings.Filename_Parameters.path = dir.path().string();
    settings.Filename_Parameters.prefix = "ZwoRun";
    settings.Filename_Parameters.extension = ".ser";
    settings.Capture_Parameters.run_duration_frames = frames;

    // What the connection dialog and the main window do before the engine starts.
    Run_Controlled_Zwo camera(state, frames);
    camera.set_capture_state(&state);
    camera.set_engine_mode(Ids::engine_zwo);
    ASSERT_EQ(camera.scan_cameras(), 1);
    const std::string name = camera.get_camera_entry(0);
    EXPECT_EQ(name, "ZWO Sim Colour USB3");
    camera.open_camera(0);
    camera.list_pixel_formats();
    camera.list_resolutions();
    camera.set_pixel_format(0);   // RAW 8
    unsigned vga = 0;
    for (unsigned i = 0; i < camera.get_resolution_count(); ++i)
        if (camera.get_resolution_at(i) == std::make_pair(uint16_t(640), uint16_t(480)))
            vga = i;
    const auto [w, h] = camera.get_resolution_at(vga);
    ASSERT_EQ(w, 640);
    camera.set_resolution(w, h, 1);
    camera.set_exposure(2000);

    std::string error;
    {
        zwo_Engine engine(nullptr, &settings, &state, &camera, nullptr, nullptr);
        Engine_Services services;
        services.make_writer = [](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
            if (r.output_format != Ids::output_ser)
                return nullptr;
            return std::make_unique<SER_Processor>(*r.settings, r.width, r.height, r.ser_colour, r.bit_depth,
                                                   r.error_text);
        };
        services.make_capture_log = [](Capture_State* st, Main_Settings* se, Cam_Processor* cam, void*) {
            return std::unique_ptr<Capture_Log_Port>(std::make_unique<Log_Port>(st, se, cam));
        };
        engine.set_services(std::move(services));
        engine.setup(nullptr);

        std::thread capture(&Video_Engine::video_engine_thread_main, &engine);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(camera.completed.load() && !state.capture_running.load()) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.stream_active = false;
        camera.end_camera_loop(1);
        capture.join();
        if (!camera.completed.load() || state.capture_running.load())
            error = "the run did not complete: " + engine.get_last_error();
    }
    camera.close_camera();
    EXPECT_FALSE(Zwo_Sim::camera(0)->is_open());
    ASSERT_EQ(error, "");
    EXPECT_EQ(camera.failed_reads.load(), 1);

    std::string ser;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".ser")
            ser = e.path().string();
    ASSERT_FALSE(ser.empty()) << "no SER file written";

    // A reader other than ours agrees on the size and the frame count.
    const std::string probe = run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=width,height,nb_read_frames -of default=nw=1 '" + ser + "' 2>&1");
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=30"), std::string::npos) << probe;

    std::ifstream in(ser, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(data.size(), 178u);
    EXPECT_EQ(std::string(data.data(), 14), "LUCAM-RECORDER");
    EXPECT_EQ(le32(data, 18), uint32_t(Ids::ser_rggb)) << "raw Bayer frames of an RGGB camera";
    EXPECT_EQ(le32(data, 26), 640u);
    EXPECT_EQ(le32(data, 30), 480u);
    EXPECT_EQ(le32(data, 34), 8u);
    ASSERT_EQ(le32(data, 38), uint32_t(frames));
    const size_t frame_bytes = 640 * 480;
    ASSERT_GE(data.size(), 178 + frame_bytes * frames);

    // Each frame carries its camera frame number: consecutive numbers mean nothing stale was
    // saved during the pause or after the failed read, and nothing was lost.
    Orv_Sim::Frame_Format f;
    f.width = 640;
    f.height = 480;
    uint32_t previous = 0;
    for (int i = 0; i < frames; ++i) {
        const auto* frame = reinterpret_cast<const uint8_t*>(data.data() + 178 + frame_bytes * size_t(i));
        const uint32_t number = Orv_Sim::read_frame_number(frame, f);
        if (i > 0) {
            EXPECT_EQ(number, previous + 1) << "frame " << i;
        }
        previous = number;
        EXPECT_EQ(frame[frame_bytes - 1], 255) << "frame " << i << " is the camera's gradient";
        EXPECT_EQ(frame[320 * 640 + 100], Orv_Sim::gradient_value(f, 100, 320, 0)) << "frame " << i;
    }
    unsetenv("ORV_SIM_CAMERAS");
}
