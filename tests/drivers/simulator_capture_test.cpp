// End to end: the simulated camera serves FITS frames to the capture engine, which saves a
// run through the save handler into SER, FITS and TIFF files; programs other than ours
// (ffprobe/ffmpeg, fitsverify, astropy, tiffinfo) then read the files back and compare them
// with the source frames.
#include "drivers/cam_simulator.h"
#include "capture_run.h"
#include "simulator_setup.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/engine_ports.h"
#include "camera/family_engines.h"
#include "drivers/sample_frames/sample_frames.h"
#include "output/fits_processor.h"
#include "output/ser_processor.h"
#include "output/tiff_processor.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;

namespace {

// Plays the capture dialog's part on the capture thread itself, so the run's length does not
// depend on timing: the run starts with frame `first` the camera serves and is complete
// after `count` frames.
class Run_Controlled_Simulator : public cam_Simulator, public Testing::Run_Counts {
public:
    Run_Controlled_Simulator(Capture_State& s, int first, int count) : state(s), first_frame(first), run_length(count) {}

    void get_frame_16(uint16_t* destination) override
    {
        cam_Simulator::get_frame_16(destination);
        if (++served == first_frame) {
            state.capture_running = true;
            started = true;
        }
        if (started && !completed && ++in_run == run_length) {
            state.capture_complete = true;
            completed = true;
        }
    }

private:
    Capture_State& state;
    int first_frame, run_length;
    int served = 0, in_run = 0;
};

std::unique_ptr<Output_Engine> make_writer(const Writer_Request& r)
{
    switch (r.output_format) {
    case Ids::output_ser:
        return std::make_unique<SER_Processor>(*r.settings, r.width, r.height, r.ser_colour, r.bit_depth, r.error_text);
    case Ids::output_fits:
        return std::make_unique<FITS_Processor>(*r.settings, *r.state, nullptr, r.width, r.height, r.channels,
                                                r.bit_depth, r.error_text);
    case Ids::output_tiff:
        return std::make_unique<TIFF_Processor>(*r.settings, *r.state, r.width, r.height, r.bit_depth, r.channels,
                                                r.error_text);
    default:
        return nullptr;
    }
}

struct Run_Result {
    std::string error;
    int exit_code = -1;
    std::string checker_output;
};

// Streams the source folder through the engine, saves `frames` frames in `format` and runs
// the peer check of `kind` over what was written.
Run_Result capture_run(const std::string& source, const std::string& save_folder, int format, const char* kind,
                       int frames)
{
    Capture_State state;
    state.output_format = format;
    state.capture_kind = Ids::capture_frames;
    Main_Settings settings;
    settings.Filename_Parameters.path = save_folder;
    settings.Filename_Parameters.prefix = "SimRun";
    // The capture dialog sets the extension with the format.
    settings.Filename_Parameters.extension = std::string(".") + kind;
    settings.Capture_Parameters.run_duration_frames = frames;

    // Two frames of plain streaming first, as when the user starts a run from the live view.
    Run_Controlled_Simulator sim(state, 3, frames);
    Testing::open_simulator(sim, state, source, 20);

    Run_Result result;
    {
        simulator_Engine engine(nullptr, &settings, &state, &sim, nullptr);
        result.error = Testing::run_engine(engine, sim, sim, state, 30, 0, make_writer);
    }

    const std::string cmd = std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR + "/drivers/capture_check.py " +
                            kind + " '" + save_folder + "' '" + source + "' " + std::to_string(frames) + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe))
        result.checker_output += line;
    result.exit_code = pipe ? pclose(pipe) : -1;
    return result;
}

} // namespace

TEST(SimulatorCapture, RunsAreSavedFrameForFrameInEachFormat)
{
    // ORV_TEST_LOG=1 shows the program's log and the checker's verdicts.
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Test_Folder dir("capture");
    // Four source frames and runs of six, so every run wraps round the folder.
    Samples::write_sample_set(dir.path() / "source", 4);
    const std::string mono = (dir.path() / "source" / "mono").string();
    const std::string bayer = (dir.path() / "source" / "bayer").string();

    struct Case {
        const std::string& source;
        int format;
        const char* kind;
    };
    // The raw Bayer frames are saved as they came (the default saves raw and shows colour).
    for (const Case& c : {Case{mono, Ids::output_ser, "ser"}, Case{mono, Ids::output_fits, "fits"},
                          Case{mono, Ids::output_tiff, "tiff"}, Case{bayer, Ids::output_fits, "fits"}}) {
        const std::string save =
            (dir.path() / ("save-" + std::filesystem::path(c.source).filename().string() + "-" + c.kind)).string();
        const Run_Result r = capture_run(c.source, save, c.format, c.kind, 6);
        EXPECT_EQ(r.error, "") << c.kind;
        if (console_log_enabled)
            std::printf("%s", r.checker_output.c_str());
        std::string listing;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(save, ec))
            listing += e.path().string().substr(save.size()) + "\n";
        EXPECT_EQ(r.exit_code, 0) << c.kind << ": " << r.checker_output << "written:\n" << listing;
    }
}
