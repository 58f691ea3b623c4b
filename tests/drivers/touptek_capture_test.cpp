// End to end: the connection dialog's logic lists a stand-in Toupcam camera
// (ORV_SIM_CAMERAS=touptek:1) among every library's cameras, opens it through the camera
// table's Toupcam row, and the Touptek capture engine streams it into a 30-frame SER run,
// read back by ffprobe and by hand: every frame a fresh camera frame, in order, none lost.
#include "drivers/touptek_processor.h"
#include "capture_run.h"

#include "app/advanced_config.h"
#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/camera_sdk.h"
#include "output/capture_log.h"
#include "output/ser_processor.h"
#include "sdk/touptek/toup_sim.h"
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
// camera frame: the run starts with the third such frame and is complete after `count`.
class Run_Controlled_Toup : public Touptek_Processor {
public:
    Run_Controlled_Toup(Capture_State& s, int count) : Touptek_Processor(1), state(s), run_length(count) {}

    void get_frame_8(uint8_t* destination) override
    {
        Touptek_Processor::get_frame_8(destination);
        if (take_no_new_frame()) {
            mark_no_new_frame();   // still the engine's to see
            return;
        }
        counted();
    }

    std::atomic<bool> completed{false};

private:
    void counted()
    {
        if (++served == 3)
            state.capture_running = true;
        if (state.capture_running.load() && !completed.load() && ++in_run == run_length) {
            state.capture_complete = true;
            completed = true;
        }
    }
    Capture_State& state;
    int run_length;
    int served = 0, in_run = 0;
};

} // namespace

TEST(TouptekCapture, ThirtyFrameSerRunFromAStandInCameraChosenInTheConnectionDialog)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    setenv("ORV_SIM_CAMERAS", "touptek:1", 1);
    Toup_Sim::use_environment("touptek");
    Test_Folder dir("touptek-capture");
    const int frames = 30;

    Capture_State state;
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    Main_Settings settings;
    settings.Filename_Parameters.path = dir.path().string();
    settings.Filename_Parameters.prefix = "ToupRun";
    settings.Filename_Parameters.extension = ".ser";
    settings.Capture_Parameters.run_duration_frames = frames;
    Advanced_Config config;

    // The dialog, headless: every library listed, the Toupcam camera chosen, RAW 8 at 640x480.
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};
    std::unique_ptr<Cam_Processor> slot;
    Run_Controlled_Toup* camera = nullptr;
    Connection_Choice choice;
    {
        Camera_Connection_Options options;
        options.choice = &choice;
        // The Toupcam row as the camera table builds it, watched by the test.
        options.factory.set_maker(sdk_toupcam, [&]() -> std::unique_ptr<Cam_Processor> {
            auto d = std::make_unique<Run_Controlled_Toup>(state, frames);
            camera = d.get();
            return d;
        });
        int monitor_class = 2;
        bool monitor_on = false;
        Camera_Connection_Logic logic(nullptr, slot, settings, config, monitor_class, monitor_on, std::move(options));
        logic.start();
        const auto& cams = logic.view().cameras;
        int item = -1;
        for (size_t i = 0; i < cams.size(); ++i)
            if (cams[i] == "ToupTek Sim Colour ( Toupcam )")
                item = int(i);
        ASSERT_GE(item, 0) << "camera list: " << ::testing::PrintToString(cams);
        logic.on_camera_chosen(item);
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot.get(), camera);
        ASSERT_EQ(logic.view().formats.front(), "RAW 8");
        logic.on_format_selected(0);
        int vga = -1;
        for (unsigned k = 0; k < slot->get_resolution_count(); ++k)
            if (slot->get_resolution_at(k) == std::make_pair(uint16_t(640), uint16_t(480)))
                vga = int(k);
        ASSERT_GE(vga, 0);
        logic.on_resolution_selected(vga);
        ASSERT_TRUE(logic.on_connect());
        EXPECT_EQ(choice.sdk, sdk_toupcam);
        EXPECT_EQ(choice.width, 640);
        EXPECT_EQ(choice.height, 480);
    }
    ASSERT_EQ(slot.get(), camera) << "the chosen driver is handed over";
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_touptek);
    EXPECT_EQ(slot->get_format_code(), Ids::toup_raw8);

    // What the main window does before the engine starts.
    slot->set_capture_state(&state);
    slot->set_exposure(100000);   // 10 frames a second: the engine keeps up on a loaded machine

    std::string error;
    {
        touptek_Engine engine(nullptr, &settings, &state, slot.get(), nullptr, nullptr);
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
        // As the program runs it: the SER file is written by the ring's own thread, so a disk
        // that stalls at the writer's once-a-second sync never holds up the camera's reads (the
        // stand-in, like the camera, drops a frame nobody fetched in time).
        services.write_ring_seconds = 5;
        engine.set_services(std::move(services));
        engine.setup(nullptr);

        std::thread capture(&Video_Engine::video_engine_thread_main, &engine);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(camera->completed.load() && !state.capture_running.load()) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.stream_active = false;
        slot->end_camera_loop(1);
        capture.join();
        if (!camera->completed.load() || state.capture_running.load())
            error = "the run did not complete: " + engine.get_last_error();
    }
    slot->close_camera();
    EXPECT_FALSE(Toup_Sim::camera("touptek", 0)->is_open());
    ASSERT_EQ(error, "");

    std::string ser;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".ser")
            ser = e.path().string();
    ASSERT_FALSE(ser.empty()) << "no SER file written";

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

    // Consecutive camera frame numbers: nothing stale saved twice, nothing lost.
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
        EXPECT_EQ(frame[frame_bytes - 1], uint8_t(Orv_Sim::gradient_value(f, 639, 479, 0))) << "frame " << i;
        EXPECT_EQ(frame[320 * 640 + 100], uint8_t(Orv_Sim::gradient_value(f, 100, 320, 0))) << "frame " << i;
    }
    slot.reset();
    unsetenv("ORV_SIM_CAMERAS");
}
