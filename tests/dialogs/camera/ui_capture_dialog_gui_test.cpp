// The capture dialog on a real window (under Xvfb) in front of the real capture engine and the
// simulated camera at its fastest: Start saves a run in each 16-bit format, the capture thread
// ends it at exactly the frames asked for however far the window lags, and readers other than
// ours (ffmpeg for SER and TIFF, astropy and fitsverify for FITS) read back the frames the
// camera served; the capture log lies beside them. Also the DSLR output formats
// window: its character filter and its close box.
#include "../../app/widgets/gui_test_support.h"
#include "../../camera/fake_camera.h"
#include "../../drivers/simulator_setup.h"
#include "../../drivers/test_folder.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "dialogs/camera/ui_dslr_output_formats.h"
#include "dialogs/options/ui_options_file_naming.h"
#include "dialogs/options/ui_options_fits.h"
#include "dialogs/options/ui_options_run_limits.h"
#include "dialogs/options/ui_options_ser.h"
#include "drivers/cam_simulator.h"
#include "drivers/sample_frames/sample_frames.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

using namespace Orvantel;
using window_test::alive;
using window_test::click;
using window_test::pump;
using Orvantel::Testing::Test_Folder;

namespace {

int run_checker(const std::string& kind, const std::string& folder, const std::string& source, int frames,
                std::string& output)
{
    const std::string cmd = std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR + "/drivers/capture_check.py " +
                            kind + " '" + folder + "' '" + source + "' " + std::to_string(frames) + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe))
        output += line;
    return pipe ? pclose(pipe) : -1;
}

// The simulated camera serving the frames of `source` as fast as they can be served.
void open_simulator(cam_Simulator& sim, Capture_State& state, const std::string& source)
{
    Orvantel::Testing::open_simulator(sim, state, source, 0);
    sim.set_engine_mode(Ids::engine_simulator);
}

// Pumps the events until the dialog's run has ended, then stops the stream.
void finish_run(UI__Capture_Dialog* dialog, Video_Engine& engine, Cam_Processor& camera, Capture_State& state,
                std::thread& capture)
{
    window_test::pump_until([&] { return !dialog->logic().capturing(); }, 60);
    EXPECT_FALSE(dialog->logic().capturing()) << "the run did not end: " << engine.get_last_error();
    pump();
    state.stream_active = false;
    camera.end_camera_loop(1);
    capture.join();
}

class Capture_Dialog_Gui : public Orv_Test::Frame_Fixture {};

} // namespace

// One run from the dialog: the simulated camera streams into the real engine, Start is
// clicked, and the events are pumped until the dialog reports the end of the run.
struct Dialog_Run {
    std::string completion;   // the text of the last message box
    std::string checker_output;
    int checker_code = -1;
    int files = 0, logs = 0;
    std::string last_file;
};

// Streams `camera` through `engine`, opens the dialog on them, clicks Start and pumps the
// events until the dialog reports the end of the run; closes the dialog. Returns the text of
// the last message box.
std::string drive_dialog(wxFrame* frame, Main_Settings& settings, Capture_State& state, Video_Engine& engine,
                         Cam_Processor& camera, int format_entry)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    std::thread capture = Orvantel::Testing::start_engine(engine, state);

    Answer_Queue answers;
    uint16_t frame_time = 1;
    auto* dialog = new UI__Capture_Dialog(frame, "Zivizuv", settings, state, &engine, nullptr, &camera,
                                          camera.get_engine_mode(), false, &answers, &frame_time);
    dialog->setup_save_formats(camera.is_16bit_mode(), camera.get_camera_name());
    dialog->load_file_settings();
    dialog->Show();
    pump();
    EXPECT_EQ(dialog->format_choice()->GetSelection(), format_entry);
    EXPECT_TRUE(dialog->start_button()->IsEnabled());
    EXPECT_FALSE(dialog->stop_button()->IsEnabled());

    click(dialog->start_button());
    EXPECT_TRUE(dialog->logic().capturing());
    EXPECT_FALSE(dialog->start_button()->IsEnabled());
    EXPECT_TRUE(dialog->stop_button()->IsEnabled());
    EXPECT_FALSE(dialog->format_choice()->IsEnabled());
    EXPECT_EQ(dialog->progress_table()->GetCellValue(0, 1), "Frame Limit");
    finish_run(dialog, engine, camera, state, capture);

    EXPECT_TRUE(dialog->start_button()->IsEnabled());
    EXPECT_TRUE(dialog->format_choice()->IsEnabled());
    EXPECT_EQ(dialog->GetTitle(), "Zivizuv");
    click(dialog->close_button());
    pump();
    EXPECT_FALSE(alive(dialog));
    const auto requests = messages->requests();
    return requests.empty() ? std::string() : requests.back().title + ": " + requests.back().text;
}

void count_files(const std::string& folder, const char* extension, Dialog_Run& result)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        result.logs += name.size() > 8 && name.compare(name.size() - 8, 8, "_log.txt") == 0;
        if (e.path().extension() == extension) {
            ++result.files;
            result.last_file = e.path().string();
        }
    }
}

void run_settings(Main_Settings& settings, const std::string& save, int frames)
{
    settings.Filename_Parameters.path = save;
    settings.Filename_Parameters.prefix = "Jupiter";
    settings.Capture_Parameters.save_directory_toggle = true;
    settings.Capture_Parameters.run_duration_opt = Ids::capture_frames;
    settings.Capture_Parameters.run_duration_frames = frames;
}

// The dialog, shown, on a camera that does not stream (no engine).
struct Idle_Dialog {
    Idle_Dialog(wxWindow* parent, Cam_Processor& camera, int frames)
    {
        run_settings(settings, "/nonexistent", frames);
        dialog = new UI__Capture_Dialog(parent, "Zivizuv", settings, state, nullptr, nullptr, &camera,
                                        Ids::engine_zwo, false, &answers, &frame_time);
        dialog->Show();
        pump();
    }
    Capture_State state;
    Main_Settings settings;
    Answer_Queue answers;
    uint16_t frame_time = 1;
    UI__Capture_Dialog* dialog = nullptr;
};

Dialog_Run run_from_dialog(wxFrame* frame, const std::string& source, const std::string& save, int format_entry,
                           const char* extension, int frames)
{
    Capture_State state;
    Main_Settings settings;
    run_settings(settings, save, frames);
    settings.Capture_Parameters.save_options_16bit = format_entry;

    cam_Simulator sim;
    open_simulator(sim, state, source);

    // The engine's own notices to the main window go to a plain handler: nobody reads them.
    wxEvtHandler main_notices;
    simulator_Engine engine(&main_notices, &settings, &state, &sim, nullptr);
    Dialog_Run result;
    result.completion = drive_dialog(frame, settings, state, engine, sim, format_entry);
    count_files(save, extension, result);
    return result;
}

// Every 16-bit format of the simulated camera; SER at 50 frames, the still formats shorter.
TEST_F(Capture_Dialog_Gui, RunsFromTheDialogSaveExactlyTheFramesAskedFor)
{
    console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
    Test_Folder dir("capture-dialog");
    Samples::write_sample_set(dir.path() / "source", 4);
    const std::string source = (dir.path() / "source" / "mono").string();
    struct Case {
        int entry;
        const char* kind;
        const char* extension;
        int frames;
    };
    for (const Case& c : {Case{0, "ser", ".ser", 50}, Case{1, "tiff", ".tif", 7}, Case{2, "fits", ".fits", 7},
                          Case{3, "png", ".png", 7}}) {
        SCOPED_TRACE(c.kind);
        const std::string save = dir / (std::string("save-") + c.kind);
        const Dialog_Run r = run_from_dialog(frame, source, save, c.entry, c.extension, c.frames);
        EXPECT_EQ(r.completion, "Complete: All operations have completed normally.\n\n" + std::to_string(c.frames) +
                                    " frames have been saved.");
        EXPECT_EQ(r.files, c.entry == 0 ? 1 : c.frames);
        EXPECT_EQ(r.logs, 1);
        if (std::string(c.kind) != "png") {
            std::string output;
            EXPECT_EQ(run_checker(c.kind, save, source, c.frames, output), 0) << output;
        }
    }
}

// An 8-bit mono camera at a high frame rate: every format of the 8-bit list, the frame count read
// from the files themselves (ffprobe for AVI, the header for SER, one file per still frame).
TEST_F(Capture_Dialog_Gui, EightBitRunsSaveExactlyTheFramesAskedFor)
{
    Test_Folder dir("capture-dialog-8");
    struct Case {
        int entry;
        const char* extension;
        int frames;
    };
    for (const Case& c : {Case{0, ".avi", 40}, Case{1, ".bmp", 6}, Case{2, ".ser", 40}, Case{3, ".tif", 6},
                          Case{4, ".fits", 6}, Case{5, ".png", 6}}) {
        SCOPED_TRACE(c.extension);
        const std::string save = dir / (std::string("save") + c.extension);
        Capture_State state;
        Main_Settings settings;
        run_settings(settings, save, c.frames);
        settings.Capture_Parameters.save_options_8bit = c.entry;
        Orvantel::Testing::Fake_Camera camera(64, 48, Ids::zwo_raw8);
        camera.colour = false;
        camera.debayer = false;
        camera.set_mode(Ids::engine_zwo);
        camera.set_capture_state(&state);
        // Some 500 frames a second: faster than the window follows the notices, slower than
        // the event loop can drain the engine's per-frame notices to the main window.
        camera.on_read = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
        wxEvtHandler main_notices;
        Answer_Queue engine_answers;
        zwo_Engine engine(&main_notices, &settings, &state, &camera, nullptr, &engine_answers);
        Dialog_Run r;
        r.completion = drive_dialog(frame, settings, state, engine, camera, c.entry);
        count_files(save, c.extension, r);
        EXPECT_EQ(r.completion, "Complete: All operations have completed normally.\n\n" + std::to_string(c.frames) +
                                    " frames have been saved.");
        EXPECT_EQ(r.logs, 1);
        const bool video = c.entry == 0 || c.entry == 2;
        EXPECT_EQ(r.files, video ? 1 : c.frames);
        if (c.entry == 0) {
            const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames -of default=nw=1:nk=1 '" + r.last_file + "' 2>&1";
            std::string output;
            FILE* pipe = popen(cmd.c_str(), "r");
            char line[256];
            while (pipe && fgets(line, sizeof line, pipe))
                output += line;
            if (pipe)
                pclose(pipe);
            EXPECT_EQ(output, std::to_string(c.frames) + "\n");
        }
        if (c.entry == 2) {
            // The SER header's frame count (little-endian, at byte 38) and the file's length.
            std::ifstream ser(r.last_file, std::ios::binary);
            std::vector<unsigned char> header(178);
            ser.read(reinterpret_cast<char*>(header.data()), 178);
            const int count = header[38] | header[39] << 8 | header[40] << 16 | header[41] << 24;
            EXPECT_EQ(count, c.frames);
            EXPECT_GE(std::filesystem::file_size(r.last_file), 178u + 64u * 48u * unsigned(c.frames));
        }
    }
}

// The dialog's Setup, Advanced and format Options buttons open their option dialogs, and what
// is set there is the next run's: its frame limit, its file names and its FITS headers.
TEST_F(Capture_Dialog_Gui, TheOptionButtonsSetTheNextRun)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    Test_Folder dir("capture-dialog-options");
    Samples::write_sample_set(dir.path() / "source", 4);
    const std::string save = dir / "save";
    Capture_State state;
    Main_Settings settings;
    run_settings(settings, save, 100);
    settings.Capture_Parameters.save_options_16bit = 2;   // FITS
    settings.Fits_Metadata.auto_populate = false;

    cam_Simulator sim;
    open_simulator(sim, state, (dir.path() / "source" / "mono").string());
    wxEvtHandler main_notices;
    simulator_Engine engine(&main_notices, &settings, &state, &sim, nullptr);
    std::thread capture = Orvantel::Testing::start_engine(engine, state);

    Answer_Queue answers;
    uint16_t frame_time = 1;
    auto* dialog = new UI__Capture_Dialog(frame, "Zivizuv", settings, state, &engine, nullptr, &sim,
                                          sim.get_engine_mode(), false, &answers, &frame_time);
    dialog->setup_save_formats(sim.is_16bit_mode(), sim.get_camera_name());
    dialog->load_file_settings();
    dialog->Show();
    pump();
    ASSERT_EQ(dialog->format_choice()->GetStringSelection().Find("FITS"), 0) << dialog->format_choice()->GetStringSelection();

    bool opened[3] = {};
    window_test::when_modal<UI__Options_2>([&](UI__Options_2* limits) {
        opened[0] = true;
        EXPECT_EQ(limits->GetTitle(), "Options");
        EXPECT_EQ(limits->frames_field()->GetValue(), "100");
        limits->frames_field()->SetValue("6");
        click(static_cast<wxButton*>(limits->FindWindow(10000)));
    });
    click(static_cast<wxButton*>(dialog->FindWindow(UI__Capture_Dialog::id_run_limits)));
    window_test::when_modal<UI__Options_1>([&](UI__Options_1* naming) {
        opened[1] = true;
        naming->name_field()->SetValue("Saturn");
        click(static_cast<wxButton*>(naming->FindWindow(10000)));
    });
    click(static_cast<wxButton*>(dialog->FindWindow(UI__Capture_Dialog::id_file_naming)));
    EXPECT_EQ(dialog->prefix_entry()->GetValue(), "Saturn") << "the dialog shows what was set";
    window_test::when_modal<UI_Options_FITS>([&](UI_Options_FITS* fits) {
        opened[2] = true;
        fits->custom_name_field_list()[0]->SetValue("FOCUS");
        fits->custom_value_field_list()[0]->SetValue("1200");
        click(static_cast<wxButton*>(fits->FindWindow(10000)));
    });
    click(static_cast<wxButton*>(dialog->FindWindow(1006)));
    EXPECT_TRUE(opened[0] && opened[1] && opened[2]);
    EXPECT_EQ(settings.Capture_Parameters.run_duration_frames, 6);

    click(dialog->start_button());
    finish_run(dialog, engine, sim, state, capture);
    click(dialog->close_button());
    pump();

    Dialog_Run files;
    count_files(save, ".fits", files);
    EXPECT_EQ(files.files, 6) << "the run stopped at the frame limit set in Setup";
    EXPECT_NE(std::filesystem::path(files.last_file).filename().string().rfind("Saturn", 0), std::string::npos)
        << files.last_file;
    std::string header;
    {
        std::ifstream in(files.last_file, std::ios::binary);
        header.resize(2880 * 2);
        in.read(header.data(), std::streamsize(header.size()));
    }
    EXPECT_NE(header.find("FOCUS   = '1200"), std::string::npos) << "the custom keyword reached the header";
}

// A reset closes the dialog while one of its option dialogs is open: the option dialog ends as
// if cancelled and the capture dialog goes once it has returned, not under its feet.
TEST_F(Capture_Dialog_Gui, ClosedWhileAnOptionDialogIsOpenItGoesAfterwards)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    Orvantel::Testing::Fake_Camera camera(64, 48, Ids::zwo_raw8);
    Idle_Dialog idle(frame, camera, 100);
    UI__Capture_Dialog* dialog = idle.dialog;
    bool ended_from_outside = false;
    window_test::when_modal<UI__Options_2>([&](UI__Options_2* limits) {
        limits->frames_field()->SetValue("9");
        dialog->close_now();
        ended_from_outside = !limits->IsModal();
        EXPECT_TRUE(alive(dialog)) << "still running its button's handler";
    });
    click(static_cast<wxButton*>(dialog->FindWindow(UI__Capture_Dialog::id_run_limits)));
    EXPECT_TRUE(ended_from_outside);
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(idle.settings.Capture_Parameters.run_duration_frames, 100) << "as if cancelled";
}

// A lost server closes the dialog while its "Complete" box is open, and the main window frees
// the camera at once: what is left of the end of the run (the summary reads the camera's units)
// must not reach the freed camera, nor open another box on the going window.
TEST_F(Capture_Dialog_Gui, ClosedUnderItsCompleteBoxItNeverTouchesTheFreedCamera)
{
    struct Watched_Camera : Orvantel::Testing::Fake_Camera {
        using Fake_Camera::Fake_Camera;
        bool freed = false;
        int calls_after_free = 0;
        int32_t get_exposure_units_per_ms() override
        {
            calls_after_free += freed;
            return Fake_Camera::get_exposure_units_per_ms();
        }
    };
    Watched_Camera camera(64, 48, Ids::zwo_raw8);
    Idle_Dialog idle(frame, camera, 5);
    UI__Capture_Dialog* dialog = idle.dialog;
    // The box: while it is open the server goes, the main window closes the dialog and frees the camera.
    struct Losing_Service : Message_Service {
        std::function<void()> under_the_box;
        std::vector<std::string> titles;
        Message_Answer show(const Message_Request& request) override
        {
            titles.push_back(request.title);
            if (request.title == "Complete" && under_the_box)
                std::exchange(under_the_box, nullptr)();
            return default_answer(request);
        }
    };
    auto service = std::make_shared<Losing_Service>();
    service->under_the_box = [&] {
        dialog->close_now();
        camera.freed = true;
    };
    Scoped_Message_Service scoped(service);
    wxCommandEvent ended(wxEVT_TEXT, Ids::msg_run_ended);
    ended.SetInt(5);
    dialog->GetEventHandler()->ProcessEvent(ended);
    EXPECT_EQ(camera.calls_after_free, 0) << "the freed camera was asked";
    EXPECT_EQ(service->titles, std::vector<std::string>{"Complete"}) << "no box after the window went";
    pump();
    EXPECT_FALSE(alive(dialog));
}

TEST_F(Capture_Dialog_Gui, DslrWindowFiltersThePixelSizeAndItsCloseBoxCancels)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    std::unique_ptr<Cam_Processor> slot = std::make_unique<cam_Simulator>();
    auto* dialog = new UI__DSLR_Output_Formats(slot, "RAW", "5.9");
    // The simulator has no DSLR lists: both rows read "Unsupported by Camera".
    EXPECT_EQ(dialog->mode_choice()->GetStringSelection(), "Unsupported by Camera");
    EXPECT_EQ(dialog->target_choice()->GetStringSelection(), "Unsupported by Camera");
    EXPECT_EQ(dialog->depth_choice()->GetStringSelection(), "14 Bit");
    EXPECT_EQ(dialog->pixel_entry()->GetValue(), "5.9");
    auto* filter = dynamic_cast<wxTextValidator*>(dialog->pixel_entry()->GetValidator());
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(filter->IsValid("12.5").empty());
    EXPECT_FALSE(filter->IsValid("5.9um").empty());

    int code = -1;
    wxTheApp->CallAfter([dialog] { dialog->Close(); });
    code = dialog->ShowModal();
    EXPECT_EQ(code, 1);
    pump();
    EXPECT_FALSE(alive(dialog));
}

ORV_GUI_TEST_MAIN()
