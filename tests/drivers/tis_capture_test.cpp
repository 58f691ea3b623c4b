// End to end: the connection dialog's logic lists a stand-in Imaging Source camera
// (ORV_SIM_CAMERAS=tis:1) among every library's cameras and opens it through the camera
// table's TIS row at its Bayer format; a capture loop of the main window's steps (initialise,
// stream, read, save) writes 15 frames to a SER file, read back by ffprobe and by hand: every
// frame a fresh camera frame, in order, none lost, none saved twice after a paused read.
#include "drivers/tis_processor.h"
#include "capture_run.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "dialogs/camera/camera_sdk.h"
#include "output/ser_processor.h"
#include "sdk/tis/tis_sim.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Orvantel;
using namespace Orvantel::Testing;

TEST(TisCapture, FifteenFrameSerRunFromAStandInCameraChosenInTheConnectionDialog)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    setenv("ORV_SIM_CAMERAS", "tis:1", 1);
    Tis_Sim::use_environment();
    Orv_Sim::set_time_scale(0.1);   // 33 ms exposures become 3.3 ms
    Test_Folder dir("tis-capture");
    const int frames = 15;

    Capture_State state;
    Main_Settings settings;
    settings.Filename_Parameters.path = dir.path().string();
    settings.Filename_Parameters.prefix = "TisRun";
    settings.Filename_Parameters.extension = ".ser";

    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};
    std::unique_ptr<Cam_Processor> slot;
    Connection_Choice choice;
    connect_in_dialog(slot, settings, Camera_Factory{}, {"DFK 33UX252 ( TIS )", "RAW8 (640x480)", true}, &choice);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(choice.sdk, sdk_tis);
    EXPECT_EQ(choice.width, 640);
    EXPECT_EQ(choice.height, 480);
    auto* tis = dynamic_cast<tis_Processor*>(slot.get());
    ASSERT_NE(tis, nullptr) << "the camera table's TIS row built the driver";
    EXPECT_EQ(slot->get_engine_mode(), Ids::engine_uvc);
    EXPECT_TRUE(slot->needs_debayer());

    // The main window's part, then the capture thread's: initialise, stream, read and save.
    slot->set_capture_state(&state);
    bool retry = false;
    slot->init_camera(retry);
    slot->start_streaming();
    std::vector<uint8_t> frame(640 * 480);
    std::string error;
    SER_Processor writer(settings, 640, 480, Ids::ser_rggb + 2 /* GBRG */, 8, &error);
    ASSERT_TRUE(writer.open_container()) << error;
    int saved = 0, skipped = 0;
    for (int pass = 0; saved < frames && pass < 200; ++pass) {
        if (pass == 5)
            slot->end_camera_loop(0);   // paused: reads bring nothing
        if (pass == 7)
            slot->set_exposure(330);    // and the stream goes on
        slot->get_frame_8(frame.data());
        if (slot->take_no_new_frame()) {
            ++skipped;
            continue;
        }
        ASSERT_TRUE(writer.write_frame_8bit(frame.data())) << error;
        ++saved;
    }
    ASSERT_TRUE(writer.close_container(saved)) << error;
    EXPECT_EQ(skipped, 2) << "the two paused reads";
    slot->end_camera_loop(1);
    slot->close_camera();
    EXPECT_FALSE(Tis_Sim::camera(0)->is_open());
    ASSERT_EQ(saved, frames);

    const std::string ser = find_ser(dir.path());
    ASSERT_FALSE(ser.empty()) << "no SER file written";
    const std::string probe = probe_ser(ser);
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=15"), std::string::npos) << probe;

    const std::vector<char> data = read_bytes(ser);
    ASSERT_EQ(le32(data, 38), uint32_t(frames));
    const size_t frame_bytes = 640 * 480;
    ASSERT_GE(data.size(), 178 + frame_bytes * frames);
    Orv_Sim::Frame_Format f;
    f.width = 640;
    f.height = 480;
    uint32_t previous = 0;
    for (int i = 0; i < frames; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(data.data() + 178 + frame_bytes * size_t(i));
        const uint32_t number = Orv_Sim::read_frame_number(p, f);
        if (i > 0) {
            EXPECT_GT(number, previous) << "frame " << i << " is a fresh one";
        }
        previous = number;
        EXPECT_EQ(p[200 * 640 + 100], uint8_t(Orv_Sim::gradient_value(f, 100, 200, 0))) << "a green pixel, frame " << i;
    }
    slot.reset();
    unsetenv("ORV_SIM_CAMERAS");
}
