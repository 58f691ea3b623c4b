// The engine with the program's own writers and capture log: a saved run leaves a real file.
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "camera/save_handler.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "camera/capture_log.h"
#include "output/file_sink.h"
#include "stacking/stacking_engine_v2.h"

#include <fitsio.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

namespace {

// A SER run of the simulator's engine over a fake 16 x 8 mono camera, with the program's own
// writers and capture log, its notices recorded; the files go to a fresh folder named `name`.
struct Ser_Run {
    explicit Ser_Run(const std::string& name)
        : folder(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        fs::remove_all(folder);
        settings.Filename_Parameters.path = folder.string();
        settings.Filename_Parameters.prefix = "Moon";
        settings.Filename_Parameters.extension = ".ser";   // the capture dialog sets it with the format
        state.output_format = Ids::output_ser;
        cam.colour = false;
    }
    ~Ser_Run() { fs::remove_all(folder); }

    // The engine, set up once the test has chosen its settings; the capture log reads `source`.
    void start(Capture_Log_Source* source = nullptr)
    {
        cam.set_capture_state(&state);
        engine = std::make_unique<simulator_Engine>(&sink, &settings, &state, &cam, source);
        engine->set_services(default_engine_services_core(&tables.tables(), &state));
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
    }

    // A run of `frames` frames (without a limit where 0) on the capture thread.
    std::thread run_frames(int frames)
    {
        state.capture_kind = Ids::capture_frames;
        if (frames > 0) {
            Video_Engine::Run_Limits limits;
            limits.frames = frames;
            engine->set_run_limits(limits);
        }
        state.capture_running = true;
        return std::thread([this] { engine->video_engine_thread_main(); });
    }

    // The files of the run whose path `which` picks.
    std::vector<fs::path> files(const std::function<bool(const fs::path&)>& which) const
    {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (which(e.path()))
                found.push_back(e.path());
        return found;
    }

    const fs::path folder;
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Fake_Camera cam{16, 8, Ids::sim_mono16};
    Lookup_Table_Storage tables;
    std::unique_ptr<simulator_Engine> engine;
};

bool is_ser(const fs::path& p) { return p.extension() == ".ser"; }
bool is_log(const fs::path& p) { return p.filename().string().find("__log.txt") != std::string::npos; }

} // namespace

TEST(EngineServices, SimulatorRunWritesASerFileAndItsLog)
{
    Ser_Run run("orv_services");
    Capture_State& state = run.state;
    Recording_Sink& sink = run.sink;
    run.cam.value_16 = 1234;
    run.start();
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_run_ended)
            state.stream_active = false;
    };
    std::thread thread = run.run_frames(4);
    thread.join();

    ASSERT_EQ(sink.count(Ids::msg_run_ended), 1) << (sink.count(Ids::msg_save_error) ? sink.with_id(Ids::msg_save_error)[0].text : "");
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 4);
    // One frames-saved notice per frame in the file, in order, all before the run's end.
    std::vector<int> counts;
    for (const auto& n : sink.notices()) {
        if (n.id == Ids::msg_run_ended)
            break;
        if (n.id == Ids::msg_frames_saved)
            counts.push_back(n.value);
    }
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4}));
    const std::vector<fs::path> ser = run.files(is_ser), logs = run.files(is_log);
    ASSERT_EQ(ser.size(), 1u);
    // Header, four 16-bit frames, and at most one time stamp per frame.
    const auto size = fs::file_size(ser[0]);
    EXPECT_GE(size, 178u + 4u * 16 * 8 * 2);
    EXPECT_LE(size, 178u + 4u * 16 * 8 * 2 + 4u * 8);
    EXPECT_EQ(logs.size(), 1u) << (sink.count(Ids::msg_stream_warning) ? sink.with_id(Ids::msg_stream_warning)[0].text : "");
}

// A disk that fills up mid-run: the engine closes the file it was writing, so the SER file
// counts exactly the frames the run reported saved, and the error says how many.
TEST(EngineServices, FullDiskEndsTheRunWithAClosedFileOfTheSavedFrames)
{
    Ser_Run run("orv_services_full");
    Capture_State& state = run.state;
    Recording_Sink& sink = run.sink;
    run.settings.Metadata_SER.ser_time_stamps = true;
    run.cam.value_16 = 1234;
    run.start();
    int saved_reported = 0;
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_frames_saved)
            saved_reported = n.value;
        if (n.id == Ids::msg_save_error)
            state.stream_active = false;
    };
    // Room for the header, six frames of 256 bytes and half of the seventh. The capture log
    // is written through a stream of its own, outside this limit.
    set_disk_space_limit(178 + 6 * 256 + 128);
    std::thread thread = run.run_frames(0);
    thread.join();
    set_disk_space_limit(-1);

    const auto errors = sink.with_id(Ids::msg_save_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(saved_reported, 6);
    EXPECT_NE(errors[0].text.find("The SER file holds the 6 frames saved before the error."), std::string::npos)
        << errors[0].text;
    const std::vector<fs::path> ser = run.files(is_ser);
    ASSERT_EQ(ser.size(), 1u);
    std::ifstream in(ser[0], std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 178u + 6 * 256);   // the stamps did not fit and were left out
    EXPECT_EQ(b[38] | (b[39] << 8) | (b[40] << 16) | (b[41] << 24), 6);
    EXPECT_EQ(b[178 + 5 * 256] | (b[179 + 5 * 256] << 8), 1234);
}

// The single-image form of the save handler (the histogram picture) goes to the single-image
// writer: saved twice it replaces its own file, and the run's file index stays where it was.
TEST(EngineServices, SingleImagePngReplacesItsFileAndKeepsTheIndex)
{
    const fs::path folder = fs::temp_directory_path() / ("orv_services_png_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    Main_Settings settings;
    settings.Filename_Parameters.path = folder.string();
    settings.run_folder = "";
    settings.Filename_Parameters.prefix = "Moon";
    settings.Filename_Parameters.extension = ".png";
    settings.Filename_Parameters.index = 12;
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.filter_name_enabled = false;
    std::vector<uint8_t> rgb(8 * 4 * 3, 200);
    for (int i = 0; i < 2; ++i) {
        Save_Handler picture(&settings, 8, 4, true, default_writer_factory());
        ASSERT_NO_THROW(picture.write_image(rgb.data())) << i;
    }
    EXPECT_EQ(settings.Filename_Parameters.index, 12);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Moon__000011__histogram.png"});
    fs::remove_all(folder);
}

// The capture log's start record reads the observing site, which is slow while the disk is
// busy: the run saves its frames meanwhile, and the log file still carries the start texts.
TEST(EngineServices, RunSavesWhileTheSiteIsReadAndItsLogKeepsTheStartTexts)
{
    class Held_Sky : public Capture_Log_Sky {
    public:
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
        std::string active_site_name() override
        {
            std::unique_lock hold(lock);
            changed.wait(hold, [this] { return released; });
            return "Kielder";
        }
        Site site(const std::string&) override { return {55.23, -2.59, 370, 0}; }
        std::string active_equipment_name() override { return {}; }
        Equipment equipment(const std::string&) override { return {}; }
        std::string moon_phase_text() override { return "Waxing"; }
        std::string moon_position_text(double, double) override { return "Moon held up"; }
        std::string sun_position_text(double, double) override { return "Sun held up"; }
        void release()
        {
            std::lock_guard hold(lock);
            released = true;
            changed.notify_all();
        }
    } sky;

    Ser_Run run("orv_services_sky");
    Capture_State& state = run.state;
    Recording_Sink& sink = run.sink;
    Capture_Log_Source source;
    source.sky = &sky;
    run.start(&source);
    // The site stays held until the run's third frame is saved.
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_frames_saved && n.value == 3)
            sky.release();
        if (n.id == Ids::msg_run_ended)
            state.stream_active = false;
    };
    std::thread thread = run.run_frames(6);
    const bool ended = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) > 0; });
    sky.release();   // a failing run must not leave the reader held
    state.stream_active = false;
    thread.join();
    ASSERT_TRUE(ended);

    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 6);
    std::string text;
    for (const auto& log : run.files(is_log)) {
        std::ifstream in(log);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("Moon held up"), std::string::npos) << text;
    EXPECT_NE(text.find("Sun held up"), std::string::npos) << text;
    EXPECT_NE(text.find("Kielder"), std::string::npos) << text;
}

// The 32-bit stack at the end of a run: its DATE-OBS is its first frame's start and its
// EXPTIME the sum of the frames it holds (a removed frame is no longer counted, a cleared
// stack starts again), not the last frame's.
TEST(EngineServices, TheStackBeginsWithItsFirstFrameAndHoldsAllTheirExposures)
{
    const fs::path folder = fs::temp_directory_path() / ("stack_times_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    Capture_State state;
    Main_Settings settings;
    settings.Filename_Parameters.path = folder.string();
    Lookup_Table_Storage tables;
    Engine_Services services = default_engine_services_core(&tables.tables(), &state);
    std::unique_ptr<Stacker_Port> stacker = services.make_stacker(nullptr, 16, 8, 8, 1, &settings);
    ASSERT_NE(stacker, nullptr);
    auto* engine = static_cast<Live_Stacking::Stacking_Engine_V2*>(stacker->native());
    engine->set_update_callback([] {});
    stacker->set_stack_mode(0, 0, 0, 3.0);   // no registration
    stacker->set_active(true);

    const int64_t units = 1000;
    state.exposure_units_per_ms = units;
    const int64_t first_start_us = 1767225600LL * 1000000 + 250000;   // 2026-01-01T00:00:00.250 UTC
    const std::vector<uint8_t> frame(16 * 8, 30);
    // Frames of 2.5 s each, 2.5 s apart.
    const auto add = [&](int n, int64_t start_us) {
        for (int i = 0; i < n; ++i) {
            state.exposure = 2500 * units;
            state.exposure_start_time_us = start_us + i * 2500000LL;
            stacker->add_frame_8bit(frame.data());
            engine->unlock_stack();   // as the preview gives the stack back after its redraw
        }
    };
    struct Read {
        double exptime = 0;
        std::string date_obs;
        long frames = 0;
    };
    const auto save_and_read = [&](const std::string& name) {
        const fs::path to = folder / name;
        stacker->save_stack_32bit(to.string());
        Read r;
        fitsfile* f = nullptr;
        int status = 0;
        const std::string file = (to / "STACKED-32Bit" / "STACKED-000000.fits").string();
        if (fits_open_file(&f, file.c_str(), READONLY, &status) == 0) {
            char text[FLEN_VALUE] = "";
            fits_read_key(f, TDOUBLE, "EXPTIME", &r.exptime, nullptr, &status);
            fits_read_key(f, TSTRING, "DATE-OBS", text, nullptr, &status);
            fits_read_key(f, TLONG, "NCOMBINE", &r.frames, nullptr, &status);
            r.date_obs = text;
            int closing = 0;
            fits_close_file(f, &closing);
        }
        EXPECT_EQ(status, 0) << file;
        return r;
    };

    add(4, first_start_us);
    const Read four = save_and_read("four");
    EXPECT_EQ(four.frames, 4);
    EXPECT_NEAR(four.exptime, 10.0, 1e-6);
    EXPECT_EQ(four.date_obs, "2026-01-01T00:00:00.250");

    stacker->remove_frame();
    engine->unlock_stack();
    const Read three = save_and_read("three");
    EXPECT_EQ(three.frames, 3);
    EXPECT_NEAR(three.exptime, 7.5, 1e-6);
    EXPECT_EQ(three.date_obs, "2026-01-01T00:00:00.250");

    stacker->clear_stack();
    engine->unlock_stack();
    add(2, first_start_us + 60 * 1000000LL);
    const Read again = save_and_read("again");
    EXPECT_EQ(again.frames, 2);
    EXPECT_NEAR(again.exptime, 5.0, 1e-6);
    EXPECT_EQ(again.date_obs, "2026-01-01T00:01:00.250");
    fs::remove_all(folder);
}

namespace {

// The simulator's engine, telling whether the window has asked it to end a run given up.
struct Solver_Engine : simulator_Engine {
    using simulator_Engine::simulator_Engine;
    bool give_up_asked() const { return run_left_open.load(); }
};

} // namespace

// The plate solver's image given up (its dialog cancelled) while the capture thread is opening
// the image's run: the window lowers the flag and asks the engine to end the run, and the
// user's save parameters go back only once the thread is out of the run. The image is written
// as the solver asked for it, one TIFF in the solver's folder, its dialog is told, and nothing
// (no image, no SER, no capture log) lands in the user's capture folder; after that the
// user's parameters are in place again.
TEST(EngineServices, ASolverImageGivenUpAsItsRunOpensIsWrittenOnlyWhereTheSolverAsked)
{
    Ser_Run run("orv_services_user_captures");
    const fs::path solve_folder =
        fs::temp_directory_path() / ("orv_services_solve_" + std::to_string(::getpid()));
    fs::remove_all(solve_folder);
    fs::create_directories(solve_folder);   // the dialog's own folder for its image
    fs::create_directories(run.folder);     // the user's capture folder, there from earlier nights
    Capture_State& state = run.state;
    Main_Settings& settings = run.settings;
    auto& names = settings.Filename_Parameters;
    names.index = 41;
    state.capture_kind = Ids::capture_frames;
    const auto user = names;

    // What the main window lends the solver for its one image.
    const auto lend = [&] {
        state.output_format = Ids::output_tiff;
        state.capture_kind = Ids::capture_solver_image;
        names.extension = ".tiff";
        names.prefix = "solve";
        names.index = 0;
        names.path = solve_folder.string();
        settings.run_folder.clear();
        settings.Capture_Parameters.timestamp_toggle = false;
        settings.filter_name_enabled = false;
        state.skip_directory_creation = true;
        state.plate_solve_pending = true;
    };
    const auto put_back = [&] {
        state.output_format = Ids::output_ser;
        state.capture_kind = Ids::capture_frames;
        {
            std::lock_guard lock(settings.file_names_lock);
            names = user;
        }
        settings.Capture_Parameters.timestamp_toggle = true;
        state.skip_directory_creation = false;
        state.plate_solve_pending = false;
    };

    // The capture thread is held as it opens the image's run, before its file is made.
    std::mutex gate_lock;
    std::condition_variable gate;
    bool opening = false, opened = false, go_on = false;
    run.cam.set_capture_state(&state);
    auto engine = std::make_unique<Solver_Engine>(&run.sink, &settings, &state, &run.cam, nullptr);
    Engine_Services services = default_engine_services_core(&run.tables.tables(), &state);
    services.make_writer = [&, real = services.make_writer](const Writer_Request& r) {
        std::unique_lock lock(gate_lock);
        const bool first = !opening;
        opening = true;
        gate.notify_all();
        if (first)
            gate.wait(lock, [&] { return go_on; });
        auto writer = real(r);
        opened = true;
        gate.notify_all();
        return writer;
    };
    engine->set_services(std::move(services));
    Recording_Sink solver;
    engine->set_event_handler(&solver);
    engine->setup(nullptr);

    lend();
    state.capture_running = true;
    state.stream_active = true;
    std::thread capture([&] { engine->video_engine_thread_main(); });
    {
        std::unique_lock lock(gate_lock);
        gate.wait(lock, [&] { return opening; });
    }
    // Cancel in the dialog: the main window gives the image up.
    std::atomic<bool> restored{false};
    std::thread window([&] {
        state.capture_running = false;
        engine->end_run_left_open(put_back);
        restored = true;
    });
    // The capture thread goes on once the window has asked.
    run.sink.wait_for([&] { return engine->give_up_asked() || restored.load(); });
    {
        std::lock_guard lock(gate_lock);
        go_on = true;
    }
    gate.notify_all();
    window.join();
    const int saved_told = solver.count(Ids::msg_solver_image_saved);
    // A few more frames pass with the user's parameters back and no run raised.
    const int frames_then = run.sink.count(Ids::msg_frame_time) + solver.count(Ids::msg_frame_time);
    run.sink.wait_for([&] {
        return run.sink.count(Ids::msg_frame_time) + solver.count(Ids::msg_frame_time) >= frames_then + 3;
    });
    state.stream_active = false;
    capture.join();

    std::vector<std::string> in_solve_folder, in_user_folder;
    for (const auto& e : fs::recursive_directory_iterator(solve_folder))
        in_solve_folder.push_back(e.path().filename().string());
    for (const auto& e : fs::recursive_directory_iterator(run.folder))
            in_user_folder.push_back(e.path().string());
    fs::remove_all(solve_folder);

    EXPECT_TRUE(opened);
    EXPECT_EQ(in_user_folder, std::vector<std::string>{}) << "nothing of the solver's in the user's folder";
    EXPECT_EQ(in_solve_folder, std::vector<std::string>{"solve__000000__data.tiff"});
    EXPECT_EQ(saved_told, 1) << "the solver hears its image was saved";
    EXPECT_EQ(solver.count(Ids::msg_save_error), 0)
        << (solver.count(Ids::msg_save_error) ? solver.with_id(Ids::msg_save_error)[0].text : "");
    EXPECT_EQ(run.sink.count(Ids::msg_save_error), 0);
    EXPECT_FALSE(state.capture_running.load());
    EXPECT_FALSE(state.plate_solve_pending.load());
    EXPECT_EQ(state.capture_kind.load(), Ids::capture_frames);
    EXPECT_EQ(names.path, run.folder.string());
    EXPECT_EQ(names.prefix, "Moon");
    EXPECT_EQ(names.index, 41) << "the user's numbering goes on where it was";
}
