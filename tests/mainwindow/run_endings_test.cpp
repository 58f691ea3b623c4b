// The dialogs that start a run, each ended in the ways a user (or a lost camera) ends it, on the
// real window with the simulated camera: nothing is left that reaches a freed camera or window,
// the run's frames and capture log stay on disk, the box says what was kept, and the next run
// (after connecting again when the camera went) completes.
#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"

#include "../app/widgets/gui_test_support.h"

#include "app/advanced_config.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "dialogs/camera/ui_calibration_frames.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "solving/ui_astrometry.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace {

using namespace user_path;
namespace fs = std::filesystem;
using window_test::Modal_Driver;
using window_test::send_click;

enum class Ending {
    completes,
    camera_lost,
    stop_then_camera_lost,
    stop_then_cancel,
    escape_then_stop,
    close_box_then_stop,
    close_signal
};

const char* name_of(Ending e)
{
    switch (e) {
    case Ending::completes: return "completes";
    case Ending::camera_lost: return "camera lost";
    case Ending::stop_then_camera_lost: return "Stop, then the camera lost";
    case Ending::stop_then_cancel: return "Stop, then Cancel at once";
    case Ending::escape_then_stop: return "Escape, then Stop";
    case Ending::close_box_then_stop: return "the title bar's X, then Stop";
    case Ending::close_signal: return "the close signal";
    }
    return "";
}

// The frames the dialog's run saved so far, from its progress line ("Capturing: 5 of 500 frames"
// while the fifth is on its way).
int frames_counted(UI__Calibration_Frames* d)
{
    const auto& info = d->logic().view().info;
    if (info.size() < 2 || info[1].rfind("Capturing: ", 0) != 0)
        return 0;
    return std::atoi(info[1].c_str() + 11) - 1;
}

struct Kept {
    int frames = 0, logs = 0, masters = 0;
};

// A capture run's files: its capture logs, and every other file it wrote.
Kept capture_files_in(const fs::path& folder)
{
    Kept k;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        if (it->path().extension() == ".txt")
            ++k.logs;
        else
            ++k.frames;
    }
    return k;
}

Kept kept_in(const fs::path& folder)
{
    Kept k;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find("_master") != std::string::npos)
            ++k.masters;
        else if (it->path().extension() == ".fits")
            ++k.frames;
        else if (it->path().extension() == ".txt")
            ++k.logs;
    }
    return k;
}

class Run_Endings : public Window_Test {
protected:
    // The camera's server gone, as the capture thread reports it.
    void lose_camera()
    {
        wxCommandEvent notice(wxEVT_TEXT, Orvantel::Ids::msg_critical_error);
        notice.SetInt(Orvantel::Ids::loop_server_disconnect);
        notice.SetString("The server has gone");
        wxQueueEvent(frame, notice.Clone());
    }

    // The calibration dialog of the menu item, a run of `frames` into a folder of the test's,
    // ended as `ending` says once three frames are saved. The folder the run saved into.
    fs::path calibration_run(int menu_id, Ending ending, const char* frames)
    {
        const fs::path folder = fs::path(home()) / ("calibration-" + std::to_string(++runs));
        fs::remove_all(folder);   // an earlier test's run of the same number
        fs::create_directories(folder);
        // The dialog saves where the user's captures go: a folder of this run's own.
        frame->settings.Filename_Parameters.path = folder.string();
        frame->settings.Capture_Parameters.save_directory_toggle = true;
        int phase = 0;
        Modal_Driver<UI__Calibration_Frames> driver([&](UI__Calibration_Frames* d) {
            auto& logic = d->logic();
            switch (phase) {
            case 0:
                d->frames_entry()->SetValue(frames);
                send_click(d, UI__Calibration_Frames::id_capture);
                phase = logic.capturing() ? 1 : 9;
                return phase == 9;
            case 1:
                if (ending == Ending::completes) {
                    if (logic.capturing())
                        return false;
                    // The master made stands loaded: OK applies it.
                    send_click(d, UI__Calibration_Frames::id_ok);
                    return !window_test::alive(d) || !d->IsModal();
                }
                if (frames_counted(d) < 3)
                    return false;
                switch (ending) {
                case Ending::camera_lost: lose_camera(); return true;
                case Ending::close_signal: ::kill(::getpid(), SIGTERM); return true;
                case Ending::stop_then_camera_lost:
                    send_click(d, UI__Calibration_Frames::id_stop);
                    lose_camera();
                    return true;
                case Ending::stop_then_cancel:
                    send_click(d, UI__Calibration_Frames::id_stop);
                    send_click(d, UI__Calibration_Frames::id_cancel);
                    return true;
                case Ending::escape_then_stop: window_test::press_escape(d); break;
                case Ending::close_box_then_stop: window_test::close_box(d); break;
                default: break;
                }
                EXPECT_TRUE(window_test::alive(d)) << "refused while capturing";
                send_click(d, UI__Calibration_Frames::id_stop);
                phase = 2;
                return false;
            case 2:
                if (logic.capturing())
                    return false;
                send_click(d, UI__Calibration_Frames::id_cancel);
                return !window_test::alive(d) || !d->IsModal();
            default: return true;
            }
        });
        menu(menu_id);
        EXPECT_NE(phase, 9) << "the run started";
        // The box of a lost camera comes once the reset is over.
        pump(std::chrono::milliseconds(100));
        return folder;
    }
    // Options > Motion Detection > Start Test on the streaming camera; once it counts
    // detections the camera is lost (`lose`) or the test is stopped and the dialog closed with OK.
    // Whether the test ran.
    bool motion_test_run(bool lose)
    {
        int phase = 0;
        Modal_Driver<UI_Options_MotionDetect> driver([&](UI_Options_MotionDetect* d) {
            if (phase == 0 && d->test_button()->IsEnabled()) {
                send_click(d, 8);   // Start Test
                phase = 1;
            } else if (phase == 1 && frame->capture_state.capture_running.load() &&
                       window_test::text(d->detections_display()) != "0") {
                if (lose) {
                    lose_camera();
                    return true;
                }
                send_click(d, 8);   // Stop
                phase = 2;
            } else if (phase == 2 && d->test_button()->GetLabel() == "Start Test") {
                send_click(d, 5);   // OK
                return true;
            }
            return false;
        });
        menu(11013);
        EXPECT_EQ(UI_Options_MotionDetect::open_dialog(), nullptr) << "the dialog ended";
        EXPECT_FALSE(frame->capture_state.capture_running.load());
        return lose ? phase == 1 : phase == 2;
    }
    // A capture run of the capture dialog into `name` under HOME, started and, once it has saved
    // three frames, handed to `end`. The run's folder.
    fs::path capture_run(const std::string& name, const std::function<void(UI__Capture_Dialog*)>& end)
    {
        const fs::path folder = fs::path(home()) / name;
        fs::create_directories(folder);
        frame->settings.Filename_Parameters.path = folder.string();
        frame->settings.Capture_Parameters.save_directory_toggle = true;
        click(12010);
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return folder;
        pump(std::chrono::milliseconds(50));
        window_test::click(dialog->start_button());
        EXPECT_TRUE(pump_until([&] { return dialog->logic().capturing() && frame->current_engine() &&
                                            frame->current_engine()->get_frames_saved() >= 3; }));
        end(dialog);
        return folder;
    }
    // The same run stopped by its Stop button and the dialog closed: whether its frames and its
    // capture log are there.
    bool capture_run_ends(const std::string& name)
    {
        bool stopped = false, closed = false;
        const fs::path folder = capture_run(name, [&](UI__Capture_Dialog* dialog) {
            window_test::click(dialog->stop_button());
            stopped = pump_until([&] { return !dialog->logic().capturing(); });
            window_test::click(dialog, UI__Capture_Dialog::id_close);
            closed = pump_until([&] { return frame->capture_dialog == nullptr; });
        });
        const Kept kept = capture_files_in(folder);
        EXPECT_TRUE(stopped && closed) << stopped << closed;
        EXPECT_GE(kept.frames, 1);
        EXPECT_EQ(kept.logs, 1) << "the capture log is written";
        return stopped && closed && kept.frames >= 1 && kept.logs == 1;
    }
    int runs = 0;
};

TEST_F(Run_Endings, CalibrationRunsEndEveryWayAndTheNextRunCompletes)
{
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    struct Case {
        int menu_id;
        const char* kind;
        Ending ending;
    };
    const Case cases[] = {
        {10026, "darks", Ending::camera_lost},          {10024, "flats", Ending::camera_lost},
        {10026, "darks", Ending::stop_then_camera_lost}, {10026, "darks", Ending::stop_then_cancel},
        {10024, "flats", Ending::stop_then_cancel},      {10026, "darks", Ending::escape_then_stop},
        {10024, "flats", Ending::close_box_then_stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + name_of(c.ending));
        boxes->clear();
        const fs::path folder = calibration_run(c.menu_id, c.ending, "500");
        ASSERT_NE(main_frame, nullptr) << "the window lives";
        const Kept kept = kept_in(folder);
        EXPECT_GE(kept.frames, 3);
        const bool lost = c.ending == Ending::camera_lost || c.ending == Ending::stop_then_camera_lost;
        if (lost) {
            EXPECT_EQ(frame->current_camera(), nullptr);
            EXPECT_EQ(kept.logs, 1) << "the capture log is written";
            std::string said;
            for (const auto& r : boxes->requests())
                if (r.title == "Camera Disconnected" || r.title == "Cancelled")
                    said = r.text;
            EXPECT_NE(said.find(std::to_string(kept.frames) + " frames have been saved"), std::string::npos) << said;
            EXPECT_NE(said.find(kept.masters ? "master frame " : "No master frame"), std::string::npos) << said;
            connect_simulator();
            ASSERT_TRUE(streams());
        } else {
            std::string said;
            for (const auto& r : boxes->requests())
                if (r.title == "Cancelled")
                    said = r.text;
            EXPECT_NE(said.find("frames have been saved"), std::string::npos) << said;
            EXPECT_NE(said.find(kept.masters ? "master frame " : "No master frame"), std::string::npos) << said;
        }
        // The next run of the dialog completes with its master.
        boxes->clear();
        const fs::path next = calibration_run(c.menu_id, Ending::completes, "3");
        const Kept done = kept_in(next);
        EXPECT_EQ(done.frames, 3);
        EXPECT_EQ(done.masters, 1);
        bool complete = false;
        for (const auto& r : boxes->requests())
            complete = complete || r.title == "Complete";
        EXPECT_TRUE(complete);
    }
}

// The capture dialog's run, with the camera lost while it saves: the reset closes the dialog and
// the run ends as Stop ends it (its file and capture log on disk); connected again, the next run
// of the dialog saves and ends. Then Stop and, before the run has ended, exit: the question does
// not refuse a capture that is stopping, the run ends with its log, and the program closes.
TEST_F(Run_Endings, CaptureRunsEndWithALostCameraAndWithAnExitWhileStopping)
{
    start();
    connect_simulator();
    ASSERT_TRUE(streams());

    const fs::path lost = capture_run("capture-lost", [&](UI__Capture_Dialog* dialog) {
        // The capture thread tells the run's window first, then closes the camera (which over a
        // lost link can take long), then tells the main window: the dialog shows the run
        // stopped before that, its count where the run stopped and no button of a run.
        Orvantel::Video_Engine* engine = frame->current_engine();
        const int saved = engine->get_frames_saved();
        wxCommandEvent notice(wxEVT_TEXT, Orvantel::Ids::msg_run_stream_lost);
        notice.SetInt(saved);
        wxQueueEvent(engine->event_target(), notice.Clone());
        EXPECT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }));
        EXPECT_FALSE(dialog->pause_button()->IsEnabled());
        EXPECT_FALSE(dialog->stop_button()->IsEnabled());
        EXPECT_FALSE(dialog->start_button()->IsEnabled()) << "no camera to start a run on";
        wxGrid* table = dialog->progress_table();
        const int asked = frame->settings.Capture_Parameters.run_duration_frames;
        if (dialog->logic().view().mode_selection == Orvantel::Ids::capture_frames) {
            EXPECT_EQ(table->GetCellValue(5, 1).utf8_string(), std::to_string(asked - saved));
        }
        EXPECT_EQ(table->GetCellValue(1, 1).utf8_string(), "Stream ended");
        // Further frame notices of the cut run change nothing.
        const wxString remaining = table->GetCellValue(5, 1);
        wxCommandEvent late(wxEVT_TEXT, Orvantel::Ids::msg_frames_saved);
        late.SetInt(saved + 1);
        wxQueueEvent(dialog, late.Clone());
        pump(std::chrono::milliseconds(50));
        EXPECT_EQ(table->GetCellValue(5, 1), remaining);
        lose_camera();
        EXPECT_TRUE(pump_until([&] { return frame->capture_dialog == nullptr && frame->current_camera() == nullptr; }));
    });
    Kept kept = capture_files_in(lost);
    EXPECT_GE(kept.frames, 1);
    EXPECT_EQ(kept.logs, 1) << "the capture log is written";

    connect_simulator();
    ASSERT_TRUE(streams());
    EXPECT_TRUE(capture_run_ends("capture-next"));

    boxes->clear();
    const fs::path stopping = capture_run("capture-stopping", [&](UI__Capture_Dialog* dialog) {
        window_test::click(dialog->stop_button());
        EXPECT_TRUE(dialog->logic().capturing() && dialog->logic().cancelling()) << "still stopping";
        boxes->push_answer(Orvantel::Message_Answer_Button::yes);   // "Do you want to close Orvantel Zivizuv?"
        menu(10000);
    });
    EXPECT_TRUE(frame_test::main_frame_closes()) << "the program closes";
    frame = nullptr;
    for (const auto& r : boxes->requests())
        EXPECT_EQ(r.text.find("Stop the capture before exiting"), std::string::npos) << r.text;
    kept = capture_files_in(stopping);
    EXPECT_GE(kept.frames, 1);
    EXPECT_EQ(kept.logs, 1) << "the stopping run's capture log is written";
    for (const char* file : {"orvantel_settings.conf", "adv_config.conf"})
        EXPECT_TRUE(fs::exists(fs::path(home()) / ".Orvantel" / file)) << file;
}

// The motion detection test, from the Options menu, with the camera lost while it runs: the
// dialog closes and nothing of the freed engine is used; connected again, the test runs, stops
// with its button and the dialog closes with OK.
TEST_F(Run_Endings, TheMotionTestEndsWithALostCameraAndRunsAgainAfterConnecting)
{
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    for (const bool lose : {true, false}) {
        SCOPED_TRACE(lose ? "camera lost" : "stopped");
        EXPECT_TRUE(motion_test_run(lose));
        if (lose) {
            EXPECT_EQ(frame->current_camera(), nullptr);
            connect_simulator();
            ASSERT_TRUE(streams());
        }
    }
}

// The close signal (SIGTERM, as the system's shutdown sends it) while a calibration run or a
// capture run saves: the run ends as Stop ends it, its frames and capture log on disk, and the
// window closes with every settings file written.
TEST_F(Run_Endings, TheCloseSignalDuringARunEndsItAndClosesTheWindow)
{
    for (const bool calibration : {true, false}) {
        SCOPED_TRACE(calibration ? "calibration run" : "capture run");
        std::filesystem::remove_all(home() + "/.Orvantel");
        start();
        install_close_signals();
        connect_simulator();
        ASSERT_TRUE(streams());
        fs::path folder;
        if (calibration) {
            folder = calibration_run(10026, Ending::close_signal, "500");
        } else {
            folder = fs::path(home()) / ("capture-signal-" + std::to_string(++runs));
            fs::remove_all(folder);
            fs::create_directories(folder);
            frame->settings.Filename_Parameters.path = folder.string();
            frame->settings.Capture_Parameters.save_directory_toggle = true;
            click(12010);
            UI__Capture_Dialog* dialog = frame->capture_dialog;
            ASSERT_NE(dialog, nullptr);
            pump(std::chrono::milliseconds(50));
            window_test::click(dialog->start_button());
            ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing() && frame->current_engine() &&
                                                frame->current_engine()->get_frames_saved() >= 3; }));
            ::kill(::getpid(), SIGTERM);
        }
        const bool closed = frame_test::main_frame_closes();
        remove_close_signals();
        ASSERT_TRUE(closed) << "the window closes";
        frame = nullptr;
        const Kept kept = calibration ? kept_in(folder) : capture_files_in(folder);
        EXPECT_GE(kept.frames, calibration ? 3 : 1);
        EXPECT_EQ(kept.logs, 1) << "the capture log is written";
        for (const char* file : {"orvantel_settings.conf", "adv_config.conf", "orvantel_fits_metadata.conf"})
            EXPECT_TRUE(fs::exists(fs::path(home()) / ".Orvantel" / file)) << file;
    }
}

enum class Solve_Wait { image, solver };
enum class Solve_Ending { escape, close_box, close_button };

// Plate Solve (as the mount panel asks for it) with the ASTAP stand-in as its solver: Solve Field,
// then the dialog ended by Escape, the title bar's X or CLOSE while it waits for its star-field
// image or for its solver. Each is refused while the solve runs; the solve cancelled, the same
// ending closes the dialog. The user's save parameters are back, the engine's notices are the
// main window's again, and the motion test run next runs, stops and closes.
class Run_Endings_Solve : public Run_Endings {
protected:
    void run(Solve_Wait wait);
};

void Run_Endings_Solve::run(Solve_Wait wait)
{
    {
        // The plate-solver settings as the setup dialog leaves them: ASTAP, no settle time.
        Orvantel::Advanced_Config config;
        fs::create_directories(home() + "/.Orvantel");
        config.solver.type_main = 0;
        config.solver.astap_path = ORV_ASTAP_STANDIN;
        config.solver.mount_settle_time = 0;
        config.solver.tmp_image_path = home();
        Orvantel::write_advanced_config(config);
    }
    const std::string hold = home() + "/astap running";
    ::unsetenv("ORV_ASTAP_OUTPUT");
    start();
    connect_simulator();
    ASSERT_TRUE(streams());
    struct Case {
        Solve_Wait wait;
        Solve_Ending ending;
        const char* name;
    };
    const Case cases[] = {
        {Solve_Wait::image, Solve_Ending::escape, "Escape while it waits for its image"},
        {Solve_Wait::image, Solve_Ending::close_box, "the title bar's X while it waits for its image"},
        {Solve_Wait::image, Solve_Ending::close_button, "CLOSE while it waits for its image"},
        {Solve_Wait::solver, Solve_Ending::escape, "Escape while it waits for its solver"},
        {Solve_Wait::solver, Solve_Ending::close_box, "the title bar's X while it waits for its solver"},
        {Solve_Wait::solver, Solve_Ending::close_button, "CLOSE while it waits for its solver"},
    };
    for (const Case& c : cases) {
        if (c.wait != wait)
            continue;
        SCOPED_TRACE(c.name);
        fs::remove(hold);
        // The solver started holds until it is stopped.
        ::setenv("ORV_ASTAP_HOLD", hold.c_str(), 1);
        boxes->clear();
        const auto end = [&](UI_Astrometry* d) {
            switch (c.ending) {
            case Solve_Ending::escape: window_test::press_escape(d); break;
            case Solve_Ending::close_box: window_test::close_box(d); break;
            case Solve_Ending::close_button: send_click(d, 1000); break;
            }
        };
        int step = 0;
        const wxWindow* dialog = nullptr;
        Modal_Driver<UI_Astrometry> driver([&](UI_Astrometry* d) {
            dialog = d;
            switch (step) {
            case 0: {
                if (!d->solver_valid || d->operation_running())
                    return false;
                const auto& ui = d->controls();
                send_click(d, 10005);
                ui.pixel_x->SetValue("3.8");
                ui.pixel_y->SetValue("3.8");
                ui.focal_length->SetValue("400");
                send_click(d, 10006);
                // A target to solve near: no mount gives one.
                const char* target[6] = {"5", "35", "17.3", "-5", "23", "28"};
                for (int i = 0; i < 6; ++i)
                    d->target_fields()[i]->SetValue(target[i]);
                send_click(d, 1004);   // Solve Field
                if (!d->operation_running()) {
                    ADD_FAILURE() << "the solve did not start";
                    send_click(d, 1000);
                    return true;
                }
                step = 1;
                if (c.wait == Solve_Wait::image) {
                    // Before the event loop has brought the camera's image.
                    end(d);
                    step = 2;
                }
                return false;
            }
            case 1:
                if (!fs::exists(hold))
                    return false;
                end(d);
                step = 2;
                return false;
            case 2: {
                EXPECT_TRUE(window_test::alive(d) && d->IsModal()) << "refused while the solve runs";
                bool refused = false;
                for (const auto& r : boxes->requests())
                    refused = refused || r.title == "Operating in Progress";
                // Escape is let go by without a word.
                EXPECT_TRUE(refused || c.ending == Solve_Ending::escape);
                send_click(d, d->controls().activity_cancel->GetId());
                step = 3;
                return false;
            }
            case 3:
                if (d->operation_running())
                    return false;
                end(d);
                step = 4;
                return false;
            default:
                // Still open after its ending, once the solve was cancelled.
                ADD_FAILURE() << "the dialog stayed open";
                send_click(d, 1000);
                return true;
            }
        });
        Orv_QZ_Event request(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000021});
        frame->HandleWindowEvent(request);
        ASSERT_EQ(step, 4);
        EXPECT_TRUE(pump_until([&] { return !window_test::alive(dialog); })) << "the dialog is gone";
        ::unsetenv("ORV_ASTAP_HOLD");
        EXPECT_TRUE(pump_until([&] { return !frame->capture_state.plate_solve_pending.load(); }))
            << "the user's save parameters are back";
        ASSERT_NE(frame->current_engine(), nullptr);
        // A run the capture thread had opened for the image is ended at its next frame.
        EXPECT_TRUE(pump_until(
            [&] { return frame->current_engine()->event_target() == frame->engine_event_target(); }));
        EXPECT_TRUE(motion_test_run(false)) << "the motion test ran and stopped";
        EXPECT_EQ(frame->current_engine()->event_target(), frame->engine_event_target());
        // A capture run next saves into the user's folder and ends with its log.
        EXPECT_TRUE(capture_run_ends(std::string("after solve, ") + c.name));
        EXPECT_EQ(frame->current_engine()->event_target(), frame->engine_event_target());
    }
}

TEST_F(Run_Endings_Solve, ASolveEndedWhileItWaitsForItsSolverGivesTheEngineBackAndTheMotionTestRuns)
{
    run(Solve_Wait::solver);
}

// Cancel may come after the capture thread has opened the one-image run and before the image
// is written (it depends on where the camera's frame is): the run is ended, not carried on by
// the motion test's.
TEST_F(Run_Endings_Solve, ASolveEndedWhileItWaitsForItsImageGivesTheEngineBackAndTheMotionTestRuns)
{
    run(Solve_Wait::image);
}

} // namespace
