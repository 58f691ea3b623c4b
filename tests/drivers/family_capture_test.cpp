// End to end, one row a camera family: the connection dialog's logic lists a stand-in camera
// of the family among every library's cameras and opens it through the camera table's row of
// the family; the family's capture engine streams it into a SER run, read back by ffprobe and
// by hand: every frame a fresh camera frame, in order, none lost and none repeated, although
// the run goes through the stream disturbances the row scripts (a paused stream, failed reads,
// polls that find no frame).
#include "capture_run.h"
#include "test_folder.h"

#include "app/log.h"
#include "camera/family_engines.h"
#include "dialogs/camera/camera_sdk.h"
#include "drivers/artemis_processor.h"
#include "drivers/lucam_processor.h"
#include "drivers/p1_processor.h"
#include "drivers/qhy_processor.h"
#include "drivers/svb_processor.h"
#include "drivers/touptek_processor.h"
#include "drivers/zwo_processor.h"
#include "sdk/atik/atik_sim.h"
#include "sdk/lumenera/lucam_sim.h"
#include "sdk/playerone/poa_sim.h"
#include "sdk/qhy/qhy_sim.h"
#include "sdk/svbony/svb_sim.h"
#include "sdk/touptek/toup_sim.h"
#include "sdk/zwo/zwo_sim.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

struct Capture_Family;

// The family's stand-in camera: put in place, taken away again, and the camera itself.
struct Stand_In_Camera {
    std::function<void()> use{};
    std::function<void()> done{};
    std::function<std::shared_ptr<Orv_Sim::Camera>()> camera{};
};

// The family's driver as the test builds it, watched, for a run in `state`; and whether a
// driver is the family's own.
struct Family_Driver {
    std::function<std::unique_ptr<Cam_Processor>(Capture_State& state, const Capture_Family&)> make{};
    std::function<bool(const Cam_Processor*)> is_own{};
};

// A fault of the stand-in's `call`, answering `code` to `times` calls in a row, at frame
// `at` of the run.
struct Fault {
    int at;
    const char* call;
    int code;
    int times = 1;
};

// How the run counts its frames, and what disturbs it: the stand-in's `faults`, and a pause of
// the stream at frame `pause_at` of the run, ended by the `resume_at`th read since (where the
// driver tells which reads it held back, the `resume_at`th of those).
struct Run_Script {
    bool by_delivery = true;   // a frame counts as the stand-in delivers it, else as the driver calls it new
    std::vector<Fault> faults{};
    int pause_at = 0, resume_at = 0;
};

// What differs from one family to the next.
struct Capture_Family {
    const char* name = "";     // the test's name
    int sdk = 0;               // the camera table's row
    Ids::Engine_Mode engine_mode = Ids::engine_uvc;
    int format_code = -1;      // -1: not checked
    int frames = 30;
    uint32_t ser_colour = 0;
    uint32_t bits = 8;
    Stand_In_Camera stand_in{};
    Family_Driver driver{};
    Run_Script script{};
    Dialog_Pick pick{};
    std::vector<Message_Answer_Button> answers{};   // to the dialog's questions
    int give_up_seconds = 30;
    double write_ring_seconds = 0;
    // What the main window does on Connect, before the engine starts.
    std::function<void(Cam_Processor&, Capture_State&)> prepare{};
    // Checks of what the driver took from the dialog.
    std::function<void(Cam_Processor&)> check_connected{};
    // The reads that failed or brought nothing, as the row's disturbances make them.
    int min_failed_reads = 0, max_failed_reads = INT_MAX;
    int min_empty_reads = 0;
};

// The stand-ins named by ORV_SIM_CAMERAS, as the program finds them.
Stand_In_Camera sim_camera(const char* cameras, std::function<void()> use_environment,
                           std::function<std::shared_ptr<Orv_Sim::Camera>()> camera)
{
    return {[=] {
                ::setenv("ORV_SIM_CAMERAS", cameras, 1);
                use_environment();
            },
            [] { ::unsetenv("ORV_SIM_CAMERAS"); }, std::move(camera)};
}

// The driver of class `Driver` (built with `args`), playing the row's run script; `held`
// tells which reads the driver held back while the stream was paused.
template <class Driver, typename... Args>
Family_Driver family_driver(bool (Driver::*held)() const = nullptr, Args... args)
{
    using Run = Run_Controlled<Driver>;
    auto make = [held, args...](Capture_State& state, const Capture_Family& row) -> std::unique_ptr<Cam_Processor> {
        auto d = std::make_unique<Run>(args...);
        d->run_state = &state;
        d->run_length = row.frames;
        if (row.script.by_delivery)
            d->camera_of = row.stand_in.camera;
        auto paused = std::make_shared<bool>(false);
        d->at_frame = [camera = row.stand_in.camera, script = row.script, paused](Run& self, int n) {
            for (const Fault& f : script.faults)
                if (n == f.at)
                    camera()->faults().fail(f.call, f.code, f.times);
            if (n == script.pause_at) {
                self.pause_stream(0);
                *paused = true;
            }
        };
        if (row.script.pause_at > 0)
            d->before_read = [paused, resume_at = row.script.resume_at, held, reads = 0](Run& self) mutable {
                if ((held ? (self.*held)() : *paused) && ++reads == resume_at)
                    self.pause_stream(1);
            };
        return d;
    };
    return {make, [](const Cam_Processor* driver) { return dynamic_cast<const Driver*>(driver) != nullptr; }};
}

void main_window_exposure(Cam_Processor& camera, Capture_State& state, int exposure)
{
    state.exposure = exposure;
    state.bayer_pattern = camera.get_bayer_pattern();
    camera.set_exposure(exposure);
}

std::vector<Capture_Family> families()
{
    std::vector<Capture_Family> rows;

    // A paused stream part way through (as an exposure delay makes it): 25 reads of it bring
    // nothing; then a failed read.
    rows.push_back({.name = "Zwo", .sdk = sdk_zwo, .engine_mode = Ids::engine_zwo, .format_code = Ids::zwo_raw8,
                    .ser_colour = Ids::ser_rggb,   // raw Bayer frames of an RGGB camera
                    .stand_in = sim_camera("zwo:1", Zwo_Sim::use_environment, [] { return Zwo_Sim::camera(0); }),
                    .driver = family_driver<zwo_Processor>(),
                    .script = {.faults = {{20, "ASIGetVideoData", asi_general_error}}, .pause_at = 10, .resume_at = 25},
                    .pick = {"ZWO Sim Colour USB3 ( ZWO )", "RAW 8", true},
                    .prepare = [](Cam_Processor& camera, Capture_State&) { camera.set_exposure(2000); },
                    .min_failed_reads = 1, .max_failed_reads = 1});

    // Five live polls that find no frame, and a paused stream, resumed by the tenth read the
    // driver holds back. Nine reads while paused bring nothing (the tenth resumes the stream
    // before it reads), and so may the polls.
    rows.push_back({.name = "Qhy", .sdk = sdk_qhy, .engine_mode = Ids::engine_qhy, .ser_colour = Ids::ser_rggb,
                    .stand_in = sim_camera("qhy:1", Qhy_Sim::use_environment, [] { return Qhy_Sim::camera(0); }),
                    .driver = family_driver<qhy_Processor>(&qhy_Processor::frames_blocked),
                    .script = {.faults = {{8, "GetQHYCCDLiveFrame", -1, 5}}, .pause_at = 12, .resume_at = 10},
                    .pick = {"QHY5III462C ( QHY )", "RAW 8"},
                    .prepare = [](Cam_Processor& camera, Capture_State& state) { main_window_exposure(camera, state, 2000); },
                    .min_empty_reads = 9});

    // A paused stream, resumed by the 25th read that finds it not ready; then a failed read.
    rows.push_back({.name = "Svb", .sdk = sdk_svbony, .engine_mode = Ids::engine_svbony, .ser_colour = Ids::ser_grbg,
                    .stand_in = sim_camera("svbony:1", Svb_Sim::use_environment, [] { return Svb_Sim::camera(1); }),
                    .driver = family_driver<svb_Processor>(&svb_Processor::reads_not_ready),
                    .script = {.faults = {{20, "SVBGetVideoData", svb_general_error}}, .pause_at = 10, .resume_at = 25},
                    .pick = {"SVBONY SV305 ( SVBONY )", "RAW 8"},
                    .prepare = [](Cam_Processor& camera, Capture_State& state) { main_window_exposure(camera, state, 2000); },
                    .min_failed_reads = 1, .max_failed_reads = 1, .min_empty_reads = 24});

    // Two failed reads, and the read the stop at the end may have ended.
    rows.push_back({.name = "PlayerOne", .sdk = sdk_playerone, .engine_mode = Ids::engine_player_one,
                    .ser_colour = Ids::ser_rggb,
                    .stand_in = sim_camera("playerone:1", Poa_Sim::use_environment, [] { return Poa_Sim::camera(0); }),
                    .driver = family_driver<p1_Processor>(),
                    .script = {.faults = {{10, "POAGetImageData", poa_exposure_failed},
                                          {20, "POAGetImageData", poa_exposure_failed}}},
                    .pick = {"Mars-C II ( PlayerCam )", "RAW-8"},
                    .prepare = [](Cam_Processor& camera, Capture_State& state) { main_window_exposure(camera, state, 2000); },
                    .min_failed_reads = 2, .max_failed_reads = 3});

    // 10 frames a second, so the engine keeps up on a loaded machine. As the program runs it,
    // the SER file is written by the ring's own thread, so a disk that stalls at the writer's
    // once-a-second sync never holds up the camera's reads (the stand-in, like the camera,
    // drops a frame nobody fetched in time).
    rows.push_back({.name = "Touptek", .sdk = sdk_toupcam, .engine_mode = Ids::engine_touptek,
                    .format_code = Ids::toup_raw8, .ser_colour = Ids::ser_rggb,
                    .stand_in = sim_camera("touptek:1", [] { Toup_Sim::use_environment("touptek"); },
                                           [] { return Toup_Sim::camera("touptek", 0); }),
                    .driver = family_driver<Touptek_Processor>(nullptr, 1), .script = {.by_delivery = false},
                    .pick = {"ToupTek Sim Colour ( Toupcam )", "RAW 8", true},
                    .give_up_seconds = 60, .write_ring_seconds = 5,
                    .prepare = [](Cam_Processor& camera, Capture_State&) { camera.set_exposure(100000); }});

    // The camera keeps its own exposure: 50 ms, so the engine keeps up on a loaded machine.
    rows.push_back({.name = "Lucam", .sdk = sdk_lucam, .engine_mode = Ids::engine_lumenera,
                    .format_code = Ids::lucam_raw8, .frames = 20, .ser_colour = Ids::ser_rggb,
                    .stand_in = sim_camera("lumenera:1", Lucam_Sim::use_environment, [] { return Lucam_Sim::camera(0); }),
                    .driver = family_driver<lucam_Processor>(), .script = {.by_delivery = false},
                    .pick = {"LuCam: Infinity 2-2C ( LuCam )", "RAW 8", true}, .give_up_seconds = 60,
                    .prepare = [](Cam_Processor&, Capture_State&) {
                        Lucam_Sim::camera(0)->force_control(LUCAM_PROP_EXPOSURE, 50000);
                    }});

    // One 20 ms exposure a frame, 16-bit, from a mono sensor as the user names it in the
    // dialog: the camera table's sensor-type setter passes the answer on.
    rows.push_back({.name = "Atik", .sdk = sdk_atik_artemis, .engine_mode = Ids::engine_atik,
                    .format_code = Ids::atik_mono16, .frames = 12, .ser_colour = Ids::ser_mono, .bits = 16,
                    .stand_in = {[] {
                                     Atik_Sim::use_models(
                                         {Atik_Sim::make_model("Atik 414EX", 320, 240, false, true, true, true)});
                                 },
                                 Atik_Sim::use_environment, [] { return Atik_Sim::camera(0); }},
                    .driver = family_driver<artemis_Processor>(), .script = {.by_delivery = false},
                    .pick = {"Atik 414EX ( ATIK Artemis )", "MONO 16-Bit", true, 320, 240},
                    .answers = {Message_Answer_Button::mono}, .give_up_seconds = 60,
                    .prepare =
                        [](Cam_Processor& camera, Capture_State& state) {
                            state.exposure = 20;
                            camera.set_exposure(20);
                        },
                    .check_connected = [](Cam_Processor& camera) {
                        EXPECT_EQ(dynamic_cast<artemis_Processor&>(camera).colour_mode_setting(), 1)
                            << "the sensor-type answer reached the driver";
                    }});
    return rows;
}

class Family_Capture : public ::testing::TestWithParam<Capture_Family> {};

TEST_P(Family_Capture, TheTableRowBuildsTheFamilysDriver)
{
    Camera_Factory factory;
    auto driver = factory.make(GetParam().sdk);
    EXPECT_TRUE(GetParam().driver.is_own(driver.get()));
}

TEST_P(Family_Capture, SerRunFromTheStandInCameraChosenInTheConnectionDialog)
{
    const Capture_Family& family = GetParam();
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Orv_Sim::set_time_scale(1.0);
    family.stand_in.use();
    Test_Folder dir(std::string(family.name) + "-capture");
    const int frames = family.frames;

    Capture_State state;
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    Main_Settings settings;
    settings.Filename_Parameters.path = dir.path().string();
    settings.Filename_Parameters.prefix = std::string(family.name) + "Run";
    settings.Filename_Parameters.extension = ".ser";
    settings.Capture_Parameters.run_duration_frames = frames;
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{messages};

    // The family's row as the camera table builds it, watched by the test; the table's
    // sensor-type setter stays in place.
    Camera_Factory factory;
    Cam_Processor* made = nullptr;
    factory.set_maker(family.sdk, [&]() {
        auto d = family.driver.make(state, family);
        made = d.get();
        return d;
    });
    std::unique_ptr<Cam_Processor> slot;
    Connection_Choice choice;
    connect_in_dialog(slot, settings, factory, family.pick, &choice, family.answers);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(slot.get(), made) << "the chosen driver is handed over";
    EXPECT_EQ(choice.sdk, family.sdk);
    EXPECT_EQ(choice.width, family.pick.width);
    EXPECT_EQ(choice.height, family.pick.height);
    Cam_Processor& camera = *slot;
    auto& run = dynamic_cast<Run_Counts&>(camera);
    EXPECT_EQ(camera.get_engine_mode(), family.engine_mode);
    if (family.format_code >= 0) {
        EXPECT_EQ(camera.get_format_code(), family.format_code);
    }
    if (family.check_connected)
        family.check_connected(camera);

    camera.set_capture_state(&state);
    family.prepare(camera, state);

    std::string error;
    {
        auto engine = make_native_engine(family.engine_mode, nullptr, &settings, &state, &camera, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
        error = run_engine(*engine, camera, run, state, family.give_up_seconds, family.write_ring_seconds);
    }
    camera.close_camera();
    EXPECT_FALSE(family.stand_in.camera()->is_open());
    ASSERT_EQ(error, "");
    EXPECT_GE(run.failed_reads.load(), family.min_failed_reads);
    EXPECT_LE(run.failed_reads.load(), family.max_failed_reads);
    EXPECT_GE(run.empty_reads.load(), family.min_empty_reads) << "the paused reads brought nothing";
    check_ser_run(dir.path(), uint32_t(family.pick.width), uint32_t(family.pick.height), family.ser_colour, frames,
                  family.bits);
    slot.reset();
    family.stand_in.done();
}

INSTANTIATE_TEST_SUITE_P(Stand_Ins, Family_Capture, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Capture_Family>& row) { return std::string(row.param.name); });

// The test entries CMake read from the sources (one a family: <Family>Capture.* and the table's
// row <Family>) are exactly the table's rows and the suites named <Family>Capture: a row or a
// run the reading missed would never run, an entry without one would run nothing and pass.
TEST(CaptureTestEntries, EveryRowAndEveryFamilyRunHasAnEntryOfItsOwn)
{
    std::set<std::string> entries;
    std::stringstream list(ORV_CAPTURE_TEST_ENTRIES);
    for (std::string name; std::getline(list, name, ',');)
        entries.insert(name);
    std::set<std::string> covered;
    for (const Capture_Family& row : families())
        covered.insert(row.name);
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    const std::string suffix = "Capture";
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const std::string suite = tests.GetTestSuite(i)->name();
        if (suite.size() > suffix.size() && suite.ends_with(suffix) && suite.find('/') == std::string::npos)
            covered.insert(suite.substr(0, suite.size() - suffix.size()));
    }
    EXPECT_EQ(entries, covered);
}

// The one ZWO camera of the stand-ins, as the ZWO driver finds and names it.
TEST(ZwoCapture, TheDriverFindsTheOneStandInCamera)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    Zwo_Sim::use_environment();
    {
        zwo_Processor camera;
        camera.set_engine_mode(Ids::engine_zwo);
        ASSERT_EQ(camera.scan_cameras(), 1);
        EXPECT_EQ(camera.get_camera_entry(0), "ZWO Sim Colour USB3");
    }
    ::unsetenv("ORV_SIM_CAMERAS");
}

} // namespace
