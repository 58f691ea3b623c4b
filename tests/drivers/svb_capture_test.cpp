// End to end: the connection dialog's logic lists and opens a stand-in SVBONY camera
// (ORV_SIM_CAMERAS=svbony:1) through the camera table's SVBONY row; the SVBONY capture engine
// streams it and saves a 30-frame SER run. The run goes through a paused stream and a failed
// read, and still saves every camera frame once, in order.
#include "capture_run.h"
#include "test_folder.h"

#include "app/log.h"
#include "camera/family_engines.h"
#include "drivers/svb_processor.h"
#include "sdk/svbony/svb_sim.h"

using namespace Orvantel;
using namespace Orvantel::Testing;

TEST(SvbCapture, TheTableRowBuildsTheSvbDriver)
{
    Camera_Factory factory;
    auto driver = factory.make(sdk_svbony);
    EXPECT_NE(dynamic_cast<svb_Processor*>(driver.get()), nullptr);
}

TEST(SvbCapture, ThirtyFrameSerRunFromTheStandInCamera)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    setenv("ORV_SIM_CAMERAS", "svbony:1", 1);
    Svb_Sim::use_environment();
    Test_Folder dir("svb-capture");
    const int frames = 30;

    Capture_State state;
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    state.exposure = 2000;
    Main_Settings settings;
    settings.Filename_Parameters.path = dir.path().string();
    settings.Filename_Parameters.prefix = "SvbRun";
    settings.Filename_Parameters.extension = ".ser";
    settings.Capture_Parameters.run_duration_frames = frames;

    using Driver = Run_Controlled<svb_Processor>;
    Camera_Factory factory;
    factory.set_maker(sdk_svbony, [&state, frames] {
        auto d = std::make_unique<Driver>();
        d->camera_of = [] { return Svb_Sim::camera(1); };
        d->run_state = &state;
        d->run_length = frames;
        d->at_frame = [](Driver& self, int n) {
            if (n == 10)
                self.pause_stream(0);
            if (n == 20)
                Svb_Sim::camera(1)->faults().fail("SVBGetVideoData", svb_general_error);
        };
        d->before_read = [paused = 0](Driver& self) mutable {
            if (self.reads_not_ready() && ++paused == 25)
                self.pause_stream(1);
        };
        return d;
    });
    std::unique_ptr<Cam_Processor> slot;
    connect_through_dialog(slot, factory, "SVBONY SV305 ( SVBONY )", "RAW 8");
    ASSERT_FALSE(HasFailure());
    auto& camera = dynamic_cast<Driver&>(*slot);
    EXPECT_EQ(camera.get_engine_mode(), Ids::engine_svbony);
    // What the main window does on Connect.
    camera.set_capture_state(&state);
    state.bayer_pattern = camera.get_bayer_pattern();
    camera.set_exposure(2000);

    std::string error;
    {
        svBony_Engine engine(nullptr, &settings, &state, &camera, nullptr, nullptr);
        error = run_engine(engine, camera, state);
    }
    camera.close_camera();
    EXPECT_FALSE(Svb_Sim::camera(1)->is_open());
    ASSERT_EQ(error, "");
    EXPECT_EQ(camera.failed_reads.load(), 1);
    EXPECT_GE(camera.empty_reads.load(), 24) << "the paused reads brought nothing";
    check_ser_run(dir.path(), 640, 480, Ids::ser_grbg, frames);
    unsetenv("ORV_SIM_CAMERAS");
}
