// The FITS files of every camera family's stand-in, as a run of the family's own capture engine
// writes them, read back by astropy and fitsverify: each frame carries its own exposure start
// (DATE-OBS in UTC within the run, LOCALTIM the same moment in local time), and the keywords
// the user typed into the FITS metadata file with automatic filling off.
#include "family_stand_ins.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"
#include "camera/family_engines.h"
#include "camera/video_engine.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Orvantel;
using Orvantel::Testing::run_command;
using Orvantel::Testing::Test_Folder;

namespace {

double unix_now()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A three-frame FITS run through the family's engine; the files go below `folder`.
std::string run_fits(Cam_Processor& camera, Main_Settings& settings, Capture_State& state, double& start, double& end)
{
    std::unique_ptr<Video_Engine> engine = Testing::family_run_engine(camera, settings, state, Ids::output_fits, 3);
    if (!engine)
        return "no engine for mode " + std::to_string(static_cast<int>(camera.get_engine_mode()));
    std::thread capture(&Video_Engine::video_engine_thread_main, engine.get());
    start = unix_now();
    state.capture_running = true;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (state.capture_running.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    end = unix_now();
    const bool ended = !state.capture_running.load();
    state.stream_active = false;
    camera.end_camera_loop(1);
    capture.join();
    return ended ? std::string() : "the run did not end: " + engine->get_last_error();
}

} // namespace

TEST(FitsHeaders, EveryCameraFamilyStampsItsFramesWithTheirOwnExposureStart)
{
    Testing::Family_Round round("fits-headers");

    // The user's own keywords, as the metadata file holds them, with automatic filling off.
    Main_Settings user;
    {
        std::filesystem::create_directories(std::string(std::getenv("HOME")) + "/.Orvantel");
        std::ofstream out(std::string(std::getenv("HOME")) + "/.Orvantel/orvantel_fits_metadata.conf");
        out << "[Keyword]\nOBJECT=Moon\nINSTRUME=Backyard camera\nOBSERVER=Night Owl\n";
    }
    read_fits_metadata(user.fits_metadata);
    user.Fits_Metadata.auto_populate = false;

    for (const Testing::Stand_In& f : Testing::family_stand_ins) {
        SCOPED_TRACE(f.entry);
        Main_Settings settings = user;
        const std::string save = round.dir / ("save-" + std::to_string(&f - Testing::family_stand_ins));
        settings.Filename_Parameters.path = save;
        settings.Filename_Parameters.prefix = "Moon";
        settings.Filename_Parameters.extension = ".fits";
        Capture_State state;
        std::unique_ptr<Cam_Processor> slot;
        Testing::open_stand_in(slot, f, settings, state, round.source());
        if (HasFatalFailure())
            break;
        double start = 0, end = 0;
        ASSERT_EQ(run_fits(*slot, settings, state, start, end), "");
        slot->close_camera();

        char times[64];
        std::snprintf(times, sizeof times, "%.3f %.3f", start, end);
        const std::string report =
            run_command(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR +
                        "/drivers/fits_headers_check.py '" + save + "' 3 " + times + " Moon 'Backyard camera' 2>&1");
        EXPECT_EQ(report, "");
    }
}
