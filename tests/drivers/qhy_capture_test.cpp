// End to end: the connection dialog's logic lists and opens a stand-in QHY camera
// (ORV_SIM_CAMERAS=qhy:1) through the camera table's QHY row; the QHY capture engine streams
// it live and saves a 30-frame SER run. The run goes through a paused stream and live polls
// that find no frame, and still saves every camera frame once, in order.
#include "capture_run.h"
#include "test_folder.h"

#include "app/log.h"
#include "camera/family_engines.h"
#include "drivers/qhy_processor.h"
#include "sdk/qhy/qhy_sim.h"

using namespace Orvantel;
using namespace Orvantel::Testing;

TEST(QhyCapture, TheTableRowBuildsTheQhyDriver)
{
    Camera_Factory factory;
    auto driver = factory.make(sdk_qhy);
    EXPECT_NE(dynamic_cast<qhy_Processor*>(driver.get()), nullptr);
}

TEST(QhyCapture, ThirtyFrameSerRunFromTheStandInCamera)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    setenv("ORV_SIM_CAMERAS", "qhy:1", 1);
    Qhy_Sim::use_environment();
    Test_Folder dir("qhy-capture");
    const int frames = 30;

    Capture_State state;
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    state.exposure = 2000;
    Main_Settings settings;
    settings.Filename_Parameters.path = dir.path().string();
    settings.Filename_Parameters.prefix = "QhyRun";
    settings.Filename_Parameters.extension = ".ser";
    settings.Capture_Parameters.run_duration_frames = frames;

    using Driver = Run_Controlled<qhy_Processor>;
    Camera_Factory factory;
    factory.set_maker(sdk_qhy, [&state, frames] {
        auto d = std::make_unique<Driver>();
        d->camera_of = [] { return Qhy_Sim::camera(0); };
        d->run_state = &state;
        d->run_length = frames;
        d->at_frame = [](Driver& self, int n) {
            if (n == 8)
                Qhy_Sim::camera(0)->faults().fail("GetQHYCCDLiveFrame", -1, 5);   // polls that find nothing
            if (n == 12)
                self.pause_stream(0);
        };
        d->before_read = [paused = 0](Driver& self) mutable {
            if (self.frames_blocked() && ++paused == 10)
                self.pause_stream(1);
        };
        return d;
    });
    std::unique_ptr<Cam_Processor> slot;
    connect_through_dialog(slot, factory, "QHY5III462C ( QHY )", "RAW 8");
    ASSERT_FALSE(HasFailure());
    auto& camera = dynamic_cast<Driver&>(*slot);
    EXPECT_EQ(camera.get_engine_mode(), Ids::engine_qhy);
    // What the main window does on Connect.
    camera.set_capture_state(&state);
    state.bayer_pattern = camera.get_bayer_pattern();
    camera.set_exposure(2000);

    std::string error;
    {
        qhy_Engine engine(nullptr, &settings, &state, &camera, nullptr, nullptr);
        error = run_engine(engine, camera, state);
    }
    camera.close_camera();
    EXPECT_FALSE(Qhy_Sim::camera(0)->is_open());
    ASSERT_EQ(error, "");
    // Nine reads while paused (the tenth resumes the stream before it reads), and any polls
    // that found nothing.
    EXPECT_GE(camera.empty_reads.load(), 9) << "the paused reads brought nothing";
    check_ser_run(dir.path(), 640, 480, Ids::ser_rggb, frames);
    unsetenv("ORV_SIM_CAMERAS");
}
