// The live-stacking panel in the real main window (under Xvfb), driven as a user drives it:
// the simulated camera streams its sample set, Activate and Start Stacking are ticked, the
// panel's buttons follow the stacker's notices, and a 20-frame capture run ends with the
// 32-bit stack saved beside it; astropy reads that stack back and finds it cleaner than a
// single frame of the set.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"

#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "drivers/cam_simulator.h"
#include "panels/controls_stacking.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Orvantel;
namespace fs = std::filesystem;
using frame_test::home;
using window_test::pump;
using window_test::pump_until;

namespace {

using window_test::find_child;

struct Sample_Folder_Prompts : Connection_Prompts {
    std::optional<std::string> simulator_folder(const std::string& start_folder) override
    {
        return start_folder.empty() ? cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR) : start_folder;
    }
};

// A tick as the check box sends it, and a click, each on a control the user can use.
void tick(wxCheckBox* box, bool on)
{
    ASSERT_TRUE(box->IsEnabled()) << box->GetLabel().utf8_string() << " is enabled";
    window_test::tick(box, on);
}

void click(wxWindow* button)
{
    ASSERT_TRUE(button->IsEnabled()) << button->GetLabel().utf8_string() << " is enabled";
    window_test::click(button);
}

// Signal over the noise, measured the same way on both images: the brightest pixels above the
// median, over the pixel-to-pixel noise.
// Header cards of a file as astropy reads them: "<absent>" for a card that is not there.
std::map<std::string, std::string> header_by_astropy(const std::string& path, const std::vector<std::string>& keys)
{
    std::string command = std::string(ORV_SYSTEM_PYTHON) +
                          " -c 'import sys; from astropy.io import fits; h = fits.getheader(sys.argv[1]); "
                          "[print(k + \"\\t\" + str(h.get(k, \"<absent>\"))) for k in sys.argv[2:]]' '" +
                          path + "'";
    for (const auto& k : keys)
        command += " " + k;
    std::map<std::string, std::string> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t tab = text.find('\t');
        if (tab != std::string::npos)
            out[text.substr(0, tab)] = text.substr(tab + 1);
    }
    ::pclose(pipe);
    return out;
}

double snr_by_astropy(const std::string& path)
{
    const std::string script = home() + "/snr.py";
    {
        std::ofstream out(script);
        out << "import sys\nimport numpy as np\nfrom astropy.io import fits\n"
               "d = fits.getdata(sys.argv[1]).astype(np.float64)\n"
               "d = d if d.ndim == 2 else d[0]\n"
               "h, w = d.shape\n"
               "d = d[h // 8: h - h // 8, w // 8: w - w // 8]\n"   // registration leaves the borders thin
               "med = np.median(d)\n"
               // The noise from neighbouring pixels' differences: the sky's own gradients and
               // nebulosity, the same in every frame, do not count as noise.
               "diff = d[:, 1:] - d[:, :-1]\n"
               "noise = np.median(np.abs(diff - np.median(diff))) * 1.4826 / np.sqrt(2.0)\n"
               "top = np.sort(d.ravel())[-200:]\n"
               "print('%.6f' % ((np.median(top) - med) / noise if noise > 0 else 0.0))\n";
    }
    const std::string command = std::string(ORV_SYSTEM_PYTHON) + " " + script + " '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char line[128] = "";
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    if (!read || status != 0)
        return -1;
    return std::atof(line);
}

class Stacking_Panel_Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        save = home() + "/stacking";
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save << "\nprefix=M42\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=4\nsave_options_16bit=4\nrun_duration_opt=0\n"
            << "run_duration_frames=20\nsave_directory_toggle=0\ntimestamp_toggle=0\n";
        out.close();
        log_path = home() + "/stacking.log";
        capture.start(log_path);
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv stacking test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        frame->SetSize(1500, 1100);
        pump(std::chrono::milliseconds(150));
        message_show_flags().show[13] = false;
        frame->run_connection_dialog = [this](std::unique_ptr<Cam_Processor>& slot, int& monitor_class,
                                              bool& monitor_on) {
            const int result = frame_test::connect_in_dialog(frame, prompts, sdk_simulator,
                                                             "Orv Camera Simulator ( Simulated Camera )", slot,
                                                             monitor_class, monitor_on);
            if (result == 0)
                slot->set_exposure(20);
            monitor_on = false;
            return result;
        };
        panel = find_child<Controls_Stacking>(frame);
    }
    void TearDown() override
    {
        if (frame)
            frame_test::shut_down(frame);
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", frame_test::read_file(log_path).c_str());
    }

    UI__Orvantel_Capture* frame = nullptr;
    Controls_Stacking* panel = nullptr;
    std::shared_ptr<Sample_Folder_Prompts> prompts = std::make_shared<Sample_Folder_Prompts>();
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string save, log_path;
    frame_test::Log_Capture capture;
};

} // namespace

TEST_F(Stacking_Panel_Frame, TwentyFramesStackedFromThePanelBeatOneFrame)
{
    ASSERT_NE(panel, nullptr) << "the live-stacking panel stands in the side column";
    EXPECT_FALSE(panel->activate_box()->IsEnabled()) << "no camera yet";
    EXPECT_EQ(panel->activate_box()->GetToolTipText(), "Unavailable, camera not connected");

    frame->connect_camera();
    ASSERT_NE(frame->current_camera(), nullptr);
    ASSERT_TRUE(pump_until([&] { return frame->capture_state.streaming_started.load(); }));
    ASSERT_TRUE(pump_until([&] { return panel->activate_box()->IsEnabled(); })) << "offered once a camera streams";

    tick(panel->activate_box(), true);
    tick(panel->start_box(), true);
    EXPECT_FALSE(panel->activate_box()->IsEnabled()) << "locked while stacking runs";
    ASSERT_TRUE(pump_until([&] { return panel->remove_last_button()->IsEnabled(); }, 60))
        << "the first stacked frame brings Clear and Remove Last Frame";
    EXPECT_EQ(panel->stacking_led()->shown(), qzLED::Shown::on);

    // One frame can be taken back, once.
    click(panel->remove_last_button());
    EXPECT_FALSE(panel->remove_last_button()->IsEnabled());
    ASSERT_TRUE(pump_until([&] { return panel->remove_last_button()->IsEnabled(); }, 60));
    // After a clear there is no last frame until the next one is stacked.
    boxes->push_answer(Message_Answer_Button::yes);
    click(panel->clear_button());
    EXPECT_FALSE(panel->remove_last_button()->IsEnabled()) << "nothing to take back from an empty stack";
    ASSERT_TRUE(pump_until([&] { return panel->remove_last_button()->IsEnabled(); }, 60));

    // A capture run of the whole sample set; the 32-bit stack is saved at its end.
    click(frame->FindWindow(12010));
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    ASSERT_NE(dialog, nullptr);
    pump(std::chrono::milliseconds(100));
    // The stacker's own log beside the captures.
    auto clears = [&] {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(save, ec))
            if (e.path().filename() == "stacking.log")
                n += frame_test::occurrences(frame_test::read_file(e.path().string()), "Stack cleared");
        return n;
    };
    const size_t cleared = clears();
    EXPECT_GE(cleared, 1u) << "the panel's Clear is in the stacker's log";
    click(dialog->FindWindow(UI__Capture_Dialog::id_start));
    EXPECT_TRUE(pump_until([&] { return clears() > cleared; }))
        << "a run of a set number of frames stacks only its own frames (Clear Stack on Zivizuv Start is on)";
    ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 120)) << "the run ends";
    pump(std::chrono::milliseconds(300));
    click(dialog->FindWindow(UI__Capture_Dialog::id_close));
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));

    std::vector<fs::path> stacks;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(save, ec))
        if (e.path().extension() == ".fits" && e.path().string().find("STACKED") != std::string::npos)
            stacks.push_back(e.path());
    ASSERT_EQ(stacks.size(), 1u) << "one stack saved at the end of the run";

    const double one = snr_by_astropy(cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR) + "/frame_001.fits");
    const double stacked = snr_by_astropy(stacks[0].string());
    ASSERT_GT(one, 0) << "astropy read the sample frame";
    ASSERT_GT(stacked, 0) << "astropy read the stack";
    EXPECT_GT(stacked, one * 1.5) << "single " << one << ", stacked " << stacked;

    // The stack's header carries what a frame's header carries, and how many frames it holds.
    auto header = header_by_astropy(stacks[0].string(), {"DATE-OBS", "EXPTIME", "TELESCOP", "SITELAT", "SWCREATE",
                                                         "XBINNING", "NCOMBINE"});
    for (const char* key : {"DATE-OBS", "EXPTIME", "TELESCOP", "SITELAT", "XBINNING"})
        EXPECT_NE(header[key], "<absent>") << key;
    EXPECT_EQ(header["SWCREATE"].rfind("Orvantel Zivizuv (", 0), 0u) << header["SWCREATE"];
    EXPECT_GE(std::atoi(header["NCOMBINE"].c_str()), 2) << header["NCOMBINE"];

    // The camera goes (master reset): stacking is off and offered no longer.
    frame->master_reset();
    pump(std::chrono::milliseconds(100));
    EXPECT_FALSE(panel->start_box()->GetValue()) << "Start Stacking unticked with the engine gone";
    EXPECT_FALSE(panel->activate_box()->GetValue());
    EXPECT_FALSE(panel->activate_box()->IsEnabled());
    EXPECT_FALSE(panel->remove_last_button()->IsEnabled());
}

namespace {

// The first choice below `parent` that offers `entry`.
wxChoice* choice_offering(wxWindow* parent, const char* entry)
{
    for (wxWindow* w : parent->GetChildren()) {
        if (auto* c = dynamic_cast<wxChoice*>(w); c && c->FindString(entry) != wxNOT_FOUND)
            return c;
        if (wxChoice* c = choice_offering(w, entry))
            return c;
    }
    return nullptr;
}

// A FITS card as text, "<absent>" when the file has none.
std::string fits_card(const fs::path& file, const std::string& key)
{
    return header_by_astropy(file.string(), {key})[key];
}

} // namespace

// Runs of three frames one after the other with live stacking on and the stack cleared at each
// run's start: each run's 32-bit stack holds exactly its three frames and begins with its first.
TEST_F(Stacking_Panel_Frame, EightRunsInARowEachStackExactlyTheirFrames)
{
    frame->connect_camera();
    ASSERT_NE(frame->current_camera(), nullptr);
    ASSERT_TRUE(pump_until([&] { return frame->capture_state.streaming_started.load(); }));
    ASSERT_TRUE(pump_until([&] { return panel->activate_box()->IsEnabled(); }));
    // No registration: every frame is stacked, none turned away for its stars.
    wxChoice* algorithm = choice_offering(panel, "Optical Flow / RANSAC");
    ASSERT_NE(algorithm, nullptr);
    algorithm->SetSelection(algorithm->FindString("NONE"));
    wxCommandEvent picked(wxEVT_CHOICE, algorithm->GetId());
    picked.SetEventObject(algorithm);
    picked.SetInt(algorithm->GetSelection());
    algorithm->GetEventHandler()->ProcessEvent(picked);
    auto* exposure = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16001));
    ASSERT_NE(exposure, nullptr);
    exposure->SetValue("50ms");
    wxCommandEvent typed(wxEVT_TEXT_ENTER, exposure->GetId());
    typed.SetEventObject(exposure);
    typed.SetString("50ms");
    exposure->GetEventHandler()->ProcessEvent(typed);
    ASSERT_TRUE(pump_until([&] { return frame->capture_state.exposure.load() == 50; }));
    tick(panel->activate_box(), true);
    tick(panel->start_box(), true);
    // Three-frame runs saved as FITS, as an earlier session left them, of 50 ms frames.
    frame->settings.Capture_Parameters.run_duration_frames = 3;
    frame->settings.Capture_Parameters.save_options_16bit = 2;

    // The frames a run added, and the 32-bit stack (each run's replaces the one before, in the
    // same folder).
    std::set<fs::path> seen;
    fs::path stack;
    const auto new_frames = [&] {
        std::vector<fs::path> frames;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(save, ec)) {
            if (e.path().extension() != ".fits")
                continue;
            if (e.path().string().find("STACKED") != std::string::npos)
                stack = e.path();
            else if (seen.insert(e.path()).second)
                frames.push_back(e.path());
        }
        std::sort(frames.begin(), frames.end());
        return frames;
    };
    new_frames();
    for (int run = 1; run <= 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(pump_until([&] { return frame->FindWindow(12010)->IsEnabled(); }));
        click(frame->FindWindow(12010));
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        ASSERT_NE(dialog, nullptr);
        pump(std::chrono::milliseconds(100));
        const auto completed = [&] {
            size_t n = 0;
            for (const auto& r : boxes->requests())
                n += r.title == "Complete";
            return n;
        };
        const size_t before = completed();
        if (run == 1)   // "Your files will be saved into the root of your data directory": OK, don't show again
            boxes->push_answer(Message_Answer_Button::ok, true);
        click(dialog->FindWindow(UI__Capture_Dialog::id_start));
        ASSERT_TRUE(pump_until([&] { return completed() > before && !dialog->logic().capturing(); }, 60))
            << "the run ends";
        click(dialog->FindWindow(UI__Capture_Dialog::id_close));
        ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));
        const std::vector<fs::path> frames = new_frames();
        ASSERT_EQ(frames.size(), 3u);
        ASSERT_FALSE(stack.empty()) << "the stack saved at the run's end";
        EXPECT_EQ(fits_card(stack, "NCOMBINE"), "3");
        EXPECT_EQ(fits_card(stack, "DATE-OBS"), fits_card(frames[0], "DATE-OBS")) << "the stack begins with the run";
    }
}
