// The calibration frames dialog on a real window (under Xvfb) in front of the real capture
// engine and the simulated camera: a dark master is captured and written as FITS (read back
// by astropy and fitsverify) as the mean of every frame saved, applied with OK, then removed,
// located again on the load page and switched on by hand, while the camera streams.
#include "../../app/widgets/gui_test_support.h"
#include "../../drivers/simulator_setup.h"
#include "../../drivers/test_folder.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/calibration_engine.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "dialogs/camera/ui_calibration_frames.h"
#include "drivers/cam_simulator.h"
#include "drivers/sample_frames/sample_frames.h"
#include "output/fits_processor.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;
using window_test::alive;
using window_test::click;
using window_test::pump;
using window_test::pump_until;
using Orvantel::Testing::Test_Folder;

namespace {

void tick(wxCheckBox* box) { window_test::tick(box, true); }

int run_command(const std::string& command, std::string& output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe))
        output += line;
    return pipe ? pclose(pipe) : -1;
}

// The simulated camera that, once told to, hands over a given number of frames and then holds
// the next one until the camera loop is ended: a run the test means to cut is still going when
// it is cut, however fast the machine writes.
class Holding_Simulator : public cam_Simulator {
public:
    void hold_after(int frames)
    {
        std::lock_guard lock(mutex);
        allowance = frames;
    }
    void get_frame_16(uint16_t* destination) override
    {
        {
            std::unique_lock lock(mutex);
            if (allowance == 0)
                released.wait(lock, [&] { return ended; });
            else if (allowance > 0)
                --allowance;
        }
        cam_Simulator::get_frame_16(destination);
    }
    int64_t end_camera_loop(int32_t how) override
    {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        released.notify_all();
        return cam_Simulator::end_camera_loop(how);
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    int allowance = -1; // frames still handed over; -1 while nothing is held
    bool ended = false;
};

// The simulated camera streaming the sample frames of `dir` through the real capture engine,
// with the records the dialog works on. However the test ends, the capture thread is stopped
// before the engine goes.
struct Streaming_Simulator {
    explicit Streaming_Simulator(const Test_Folder& dir)
    {
        Samples::write_sample_set(dir.path() / "source", 4);
        settings.Filename_Parameters.path = dir / "elsewhere";
        settings.Filename_Parameters.prefix = "Jupiter";
        settings.Capture_Parameters.save_directory_toggle = true;
        settings.Capture_Parameters.calibration_frame_format = 0;
        Orvantel::Testing::open_simulator(sim, state, (dir.path() / "source" / "mono").string(), 0);
        sim.set_engine_mode(Ids::engine_simulator);
        engine = std::make_unique<simulator_Engine>(&main_notices, &settings, &state, &sim, nullptr);
        capture = Orvantel::Testing::start_engine(*engine, state);
    }
    ~Streaming_Simulator()
    {
        state.stream_active = false;
        sim.end_camera_loop(1);
        if (capture.joinable())
            capture.join();
    }
    Capture_State state;
    Main_Settings settings;
    Calibration_Status status;
    Holding_Simulator sim;
    wxEvtHandler main_notices;
    std::unique_ptr<simulator_Engine> engine;
    std::thread capture;
};

class Calibration_Frames_Gui : public Orv_Test::Frame_Fixture {};

} // namespace

TEST_F(Calibration_Frames_Gui, DarkMasterIsCapturedSavedLoadedAndApplied)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Test_Folder dir("calibration-dialog");
    const std::string save = dir / "masters";
    Streaming_Simulator stream(dir);
    Capture_State& state = stream.state;
    Main_Settings& settings = stream.settings;
    Calibration_Status& status = stream.status;
    cam_Simulator& sim = stream.sim;
    simulator_Engine& engine = *stream.engine;

    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    std::string chosen_master;
    Calibration_Choosers choosers;
    choosers.folder = [&](const std::string&) { return save; };
    choosers.master_file = [&] { return chosen_master; };

    // Capture: five frames, every one averaged into the master.
    auto* dialog = new UI__Calibration_Frames(frame, "Calibration Frames", settings, status, &sim, &engine, state,
                                              Calibration_Kind::dark, false, sim.get_engine_mode(), false, false,
                                              16001, choosers);
    dialog->Show();
    pump();
    EXPECT_EQ(dialog->GetTitle(), "Calibration Frames - Dark Frames");
    EXPECT_TRUE(dialog->capture_radio()->GetValue());
    EXPECT_FALSE(dialog->ok_button()->IsEnabled());
    click(static_cast<wxButton*>(dialog->FindWindow(UI__Calibration_Frames::id_change_path)));
    dialog->frames_entry()->SetValue("5");
    click(dialog->capture_button());
    ASSERT_TRUE(dialog->logic().capturing()) << (messages->requests().empty() ? "" : messages->requests().back().text);
    EXPECT_FALSE(dialog->capture_button()->IsEnabled());
    EXPECT_TRUE(dialog->stop_button()->IsEnabled());
    EXPECT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << engine.get_last_error();
    pump();
    ASSERT_FALSE(messages->requests().empty());
    EXPECT_EQ(messages->requests().back().text, "Calibration Zivizuv complete.\n\n5 frames have been saved together "
                                                "with the average into the path specified.");
    EXPECT_TRUE(dialog->capture_button()->IsEnabled());
    EXPECT_TRUE(dialog->ok_button()->IsEnabled());

    std::string output;
    ASSERT_EQ(run_command(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR +
                              "/dialogs/camera/master_check.py '" + save + "' 5",
                          output),
              0)
        << output;
    const std::string master_path = output.substr(0, output.find('\n'));

    // The new master stands loaded and switched on: OK applies it.
    EXPECT_EQ(dialog->master_path_text()->GetValue().utf8_string(), master_path);
    EXPECT_TRUE(dialog->activate_box()->GetValue());
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_dark);
    // Nothing reaches the engine before OK.
    ASSERT_NE(engine.get_calibration_engine(), nullptr);
    EXPECT_FALSE(engine.get_calibration_engine()->has_dark());
    click(dialog->ok_button());
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_TRUE(status.dark_in_use);
    EXPECT_TRUE(status.dark_active);
    EXPECT_EQ(status.dark_path, master_path);
    EXPECT_EQ(settings.Filename_Parameters.path, dir / "elsewhere");
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Jupiter");

    // The engine now holds the master as dark values: subtracting them from the master leaves 0.
    auto subtracts_to_zero = [&](const std::string& path) {
        Calibration_Engine* calibration = engine.get_calibration_engine();
        if (!calibration || !calibration->has_dark())
            return false;
        FITS_Processor reader;
        uint16_t* master = nullptr;
        int32_t mw = 0, mh = 0, planes = 0, bitpix = 0;
        reader.load_fits_16bit(&master, mw, mh, planes, bitpix, path, true);
        std::unique_ptr<uint16_t[]> owned(master);
        std::vector<uint16_t> frame_copy(master, master + size_t(mw) * mh);
        calibration->subtract_dark_16(frame_copy.data(), 1);
        return std::count(frame_copy.begin(), frame_copy.end(), 0) == mw * mh;
    };
    EXPECT_TRUE(subtracts_to_zero(master_path));

    // The load page: the master removed, located again and switched on by hand.
    dialog = new UI__Calibration_Frames(frame, "Calibration Frames", settings, status, &sim, &engine, state,
                                        Calibration_Kind::dark, true, sim.get_engine_mode(), false, false, 16001,
                                        choosers);
    dialog->Show();
    pump();
    EXPECT_TRUE(dialog->load_radio()->GetValue());
    EXPECT_EQ(dialog->info_list()->GetString(0), "Calibration Frame Requirements");
    EXPECT_FALSE(dialog->locate_button()->IsEnabled()) << "a master is in use";
    messages->push_answer(Message_Answer_Button::yes);
    click(static_cast<wxButton*>(dialog->FindWindow(UI__Calibration_Frames::id_deactivate)));
    EXPECT_TRUE(dialog->locate_button()->IsEnabled());
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_off);
    chosen_master = master_path;
    click(dialog->locate_button());
    EXPECT_EQ(dialog->master_path_text()->GetValue().utf8_string(), chosen_master)
        << messages->requests().back().text;
    EXPECT_EQ(dialog->info_list()->GetString(1), "Dark Calibration Frame: Loaded");
    tick(dialog->activate_box());
    EXPECT_EQ(state.calibration_mode.load(), Ids::calibration_dark);
    click(dialog->ok_button());
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_TRUE(status.dark_active);
    EXPECT_EQ(status.dark_path, chosen_master);
    EXPECT_TRUE(subtracts_to_zero(chosen_master));

    // The stream goes on with the dark applied to every frame.
    pump_until([] { return false; }, 1);
    EXPECT_EQ(engine.get_last_error(), "");
}

// Complete, Stop, complete in one dialog, for darks and for flats: each completed run writes
// its master (read back: the mean of its own frames), and the stopped run's box counts the frames
// on disk. (After the Stop, realtime calibration came back on while the engine was still ending
// the run, and every later run of the dialog wrote no master while its box said it had.)
TEST_F(Calibration_Frames_Gui, EveryCompletedRunAfterAStopWritesItsOwnMaster)
{
    for (const Calibration_Kind kind : {Calibration_Kind::dark, Calibration_Kind::flat}) {
        SCOPED_TRACE(kind == Calibration_Kind::dark ? "darks" : "flats");
        Test_Folder dir("calibration-runs");
        Streaming_Simulator stream(dir);
        Capture_State& state = stream.state;
        Main_Settings& settings = stream.settings;
        Calibration_Status& status = stream.status;
        cam_Simulator& sim = stream.sim;
        simulator_Engine& engine = *stream.engine;

        auto messages = std::make_shared<Scripted_Message_Service>();
        Scoped_Message_Service scoped(messages);
        std::string folder;
        Calibration_Choosers choosers;
        choosers.folder = [&](const std::string&) { return folder; };
        auto* dialog = new UI__Calibration_Frames(frame, "Calibration Frames", settings, status, &sim, &engine, state,
                                                  kind, false, sim.get_engine_mode(), false, false, 16001, choosers);
        dialog->Show();
        pump();
        // Stop is pressed as the dialog takes in the count of the run's second frame, before any
        // later notice: on a slow machine the counts come in bunches, and the run may end within
        // one of them (a Stop after that would stop nothing).
        bool stop_on_count = false, stop_pressed = false;
        dialog->Bind(
            wxEVT_TEXT,
            [&](wxCommandEvent& event) {
                event.Skip();
                if (stop_on_count && !stop_pressed && event.GetInt() >= 2 && dialog->logic().capturing()) {
                    stop_pressed = true;
                    click(dialog->stop_button());
                }
            },
            Ids::msg_frames_saved);
        // One run into a folder of its own; stopped at its second frame's count when `stop` is set.
        auto run = [&](const std::string& name, const char* frames, bool stop) {
            folder = dir / name;
            click(static_cast<wxButton*>(dialog->FindWindow(UI__Calibration_Frames::id_change_path)));
            dialog->frames_entry()->SetValue(frames);
            click(dialog->capture_button());
            EXPECT_TRUE(dialog->logic().capturing());
            stop_on_count = stop;
            EXPECT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << engine.get_last_error();
            EXPECT_EQ(stop_pressed, stop) << "a run to be stopped ended before Stop";
            stop_pressed = false;
            pump();
            return messages->requests().empty() ? std::string() : messages->requests().back().text;
        };
        auto master_of = [&](const std::string& name, int frames) {
            std::string output;
            const int code = run_command(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR +
                                             "/dialogs/camera/master_check.py '" + (dir / name) + "' " +
                                             std::to_string(frames),
                                         output);
            return code == 0 ? std::string() : output;
        };
        const std::string saved = " frames have been saved together with the average into the path specified.";
        EXPECT_EQ(run("first", "4", false), "Calibration Zivizuv complete.\n\n4" + saved);
        EXPECT_EQ(master_of("first", 4), "");

        const std::string stopped = run("stopped", "500", true);
        int on_disk = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir / "stopped", ec))
            if (e.path().extension() == ".fits" && e.path().filename().string().find("_master") == std::string::npos)
                ++on_disk;
        // The stopped run's master is made of the frames it had, and left for the user to load.
        std::string master;
        for (const auto& e : fs::recursive_directory_iterator(dir / "stopped", ec))
            if (e.path().filename().string().find("_master") != std::string::npos)
                master = e.path().string();
        EXPECT_FALSE(master.empty());
        EXPECT_EQ(stopped, "Calibration Zivizuv has been cancelled.\n\n" + std::to_string(on_disk) +
                               " frames have been saved.\n\nTheir average has been saved as the master frame " +
                               master + ", which has not been loaded: locate it on the load page to use it.");

        EXPECT_EQ(run("third", "4", false), "Calibration Zivizuv complete.\n\n4" + saved);
        EXPECT_EQ(master_of("third", 4), "");
        click(dialog->ok_button());
        pump();
        EXPECT_FALSE(alive(dialog));
    }
}

// The camera lost in the middle of a run (the main window's reset frees it and its engine):
// the dialog lets go of both before they are freed, the engine ends the run as Stop ends it
// (its frames and capture log on disk), and the dialog ends as Cancel would, with a box that
// says how many frames were kept and that no master was made or loaded. For darks and flats,
// running and paused.
TEST_F(Calibration_Frames_Gui, ARunCutByALostCameraSaysWhatWasKept)
{
    for (const Calibration_Kind kind : {Calibration_Kind::dark, Calibration_Kind::flat}) {
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(std::string(kind == Calibration_Kind::dark ? "darks" : "flats") +
                         (paused ? ", paused" : ", running"));
            Test_Folder dir("calibration-lost");
            auto stream = std::make_unique<Streaming_Simulator>(dir);
            auto messages = std::make_shared<Scripted_Message_Service>();
            Scoped_Message_Service scoped(messages);
            Calibration_Choosers choosers;
            choosers.folder = [&](const std::string&) { return dir / "run"; };
            auto* dialog = new UI__Calibration_Frames(frame, "Calibration Frames", stream->settings, stream->status,
                                                      &stream->sim, stream->engine.get(), stream->state, kind, false,
                                                      stream->sim.get_engine_mode(), false, false, 16001, choosers);
            // A check that fails while the dialog is up: it goes before the records it works on.
            struct Dialog_Guard {
                wxWindow* dialog;
                ~Dialog_Guard()
                {
                    if (alive(dialog))
                        delete dialog;
                }
            } guard{dialog};
            dialog->Show();
            pump();
            click(static_cast<wxButton*>(dialog->FindWindow(UI__Calibration_Frames::id_change_path)));
            // A run longer than the test needs: it must still be going when the camera goes, so
            // the camera holds its frames after the first few until its loop is ended. The run
            // stays bounded, so a failed check that leaves it running cannot fill the disk.
            dialog->frames_entry()->SetValue("2000");
            stream->sim.hold_after(10);
            click(dialog->capture_button());
            ASSERT_TRUE(dialog->logic().capturing());
            bool counted = false;
            dialog->Bind(
                wxEVT_TEXT,
                [&](wxCommandEvent& event) {
                    event.Skip();
                    counted = counted || event.GetInt() >= 3;
                },
                Ids::msg_frames_saved);
            ASSERT_TRUE(pump_until([&] { return counted; }, 60));
            ASSERT_TRUE(dialog->logic().capturing());
            if (paused)
                click(static_cast<wxButton*>(dialog->FindWindow(UI__Calibration_Frames::id_pause)));
            const size_t boxes_before = messages->requests().size();

            // The reset: the dialog is told first, then the stream ends and the engine is freed.
            UI__Calibration_Frames::engine_going();
            EXPECT_FALSE(dialog->stop_button()->IsEnabled());
            EXPECT_FALSE(dialog->capture_button()->IsEnabled());
            stream->state.stream_active = false;
            stream->sim.end_camera_loop(1);
            stream->capture.join();
            // The run's end notice, as a capture thread ending the cut run as Stop ends it
            // posts it, handled before the dialog hears that the camera is gone: the run is
            // still the one the camera's loss cut.
            Orv_SendEvent_text_int(dialog, std::string(), 3, Ids::msg_run_ended);
            pump();
            stream->engine.reset();
            pump();
            UI__Calibration_Frames::engine_gone();
            EXPECT_TRUE(pump_until([&] { return !alive(dialog); }, 10)) << "ended as Cancel ends it";
            pump();

            int frames = 0, logs = 0, masters = 0;
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(dir / "run", ec)) {
                const std::string name = e.path().filename().string();
                if (name.find("_master") != std::string::npos)
                    ++masters;
                else if (e.path().extension() == ".fits")
                    ++frames;
                else if (e.path().extension() == ".txt")
                    ++logs;
            }
            EXPECT_GE(frames, 3);
            EXPECT_EQ(logs, 1) << "the capture log is written";
            EXPECT_EQ(masters, 0);
            ASSERT_EQ(messages->requests().size(), boxes_before + 1);
            EXPECT_EQ(messages->requests().back().title, "Camera Disconnected");
            EXPECT_EQ(messages->requests().back().text,
                      "The camera was lost during the calibration run.\n\n" + std::to_string(frames) +
                          " frames have been saved; they and the capture log are kept in the path specified.\n\nNo "
                          "master frame has been made, and none has been loaded.");
        }
    }
}

ORV_GUI_TEST_MAIN()
