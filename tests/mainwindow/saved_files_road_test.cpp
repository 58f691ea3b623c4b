// What a run saves is what the window says, on the real main window with the stand-in cameras,
// every choice picked and every button pressed through the X server, the files read back by
// readers of their own (astropy, tifffile, ffmpeg, a SER reader; tests/mainwindow/colour_probe.py).
#include "sdk/simcore/sim_core.h"
#include "window_manager_peer.h"

#include "mainwindow/road_fixture.h"
#include "window_test/window_test.h"
#include "output/output_test_support.h"

#include "app/orv_ids.h"
#include "app/widgets/preview_canvas.h"
#include "camera/debayer.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_capture_dialog.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;

// A frame as the probe read it: red, green and blue interleaved for a colour frame.
struct Probed {
    int planes = 0, width = 0, height = 0, bits = 0;
    std::vector<uint16_t> samples;
    std::string text;   // everything the probe said
    uint16_t at(int x, int y, int c) const { return samples[(size_t(y) * width + x) * planes + c]; }
};

Probed probe(const fs::path& file)
{
    Probed p;
    const std::string raw = home() + "/probe.raw";
    const orv_test::Run_Result r = orv_test::run(std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR +
                                                 "/mainwindow/colour_probe.py " + orv_test::quoted(file.string()) +
                                                 " " + orv_test::quoted(raw));
    p.text = r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("planes ", 0) == 0)
            std::sscanf(line.c_str(), "planes %d width %d height %d bits %d", &p.planes, &p.width, &p.height, &p.bits);
    const std::vector<uint8_t> bytes = orv_test::read_bytes(raw);
    const size_t n = size_t(p.planes) * p.width * p.height;
    if (r.status != 0 || n == 0 || bytes.size() != n * (p.bits > 8 ? 2 : 1)) {
        Probed failed;
        failed.text = r.out;
        return failed;
    }
    p.samples.resize(n);
    for (size_t i = 0; i < n; ++i)
        p.samples[i] = p.bits > 8 ? orv_test::le16(bytes, 2 * i) : bytes[i];
    return p;
}

std::set<fs::path> files_below(const std::string& folder)
{
    std::set<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file())
            out.insert(e.path());
    return out;
}

// The value of a row of a capture log ("Label<padding> = value").
std::string log_row(const fs::path& log, const std::string& label)
{
    std::istringstream lines(frame_test::read_file(log.string()));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(label, 0) != 0)
            continue;
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos || line.find_first_not_of(' ', label.size()) != eq + 1)
            continue;
        std::string value = line.substr(eq + 3);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        return value;
    }
    return "<no row " + label + ">";
}

class Saved_Files_Road : public frame_test::Road_Fixture {
protected:
    Saved_Files_Road() : Road_Fixture("Orvantel Zivizuv saved files", "saved-files-road.log") {}

    // The windows stacked as a desktop stacks them: the capture dialog stays above the main
    // window, where the user clicks it.
    void SetUp() override
    {
        Road_Fixture::SetUp();
        ASSERT_TRUE(wm.start()) << wm.error();
    }

    // A settings file from an earlier session: two-frame runs, the given formats, 16-bit
    // samples kept in the top bits, no time stamps.
    static void write_user_settings(const std::string& save_folder, int format_8bit, int format_16bit)
    {
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save_folder << "\nprefix=Mars\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=" << format_8bit << "\nsave_options_16bit=" << format_16bit
            << "\nrun_duration_opt=0\nrun_duration_frames=2\nsave_directory_toggle=1\ntimestamp_toggle=0\n"
            << "save_16bit_map=1\n";
    }

    wxChoice* choice(wxWindow* parent, int id) const { return dynamic_cast<wxChoice*>(parent->FindWindow(id)); }

    // An entry of a main-window choice, picked as the user does; with `restarts` the stream
    // that follows.
    void choose(int id, int n, bool restarts)
    {
        ASSERT_TRUE(x.ready()) << "XTest";
        frame->capture_state.streaming_started = !restarts;
        ASSERT_TRUE(window_test::pick_entry(x, choice(frame, id), n)) << "entry " << n << " of " << id;
        ASSERT_TRUE(pump_until([&] { return frame->capture_state.streaming_started.load(); })) << "streaming again";
    }

    // The entry of that text, picked as above (nothing when it is in force already).
    void choose_text(int id, const char* text, bool restarts)
    {
        wxChoice* c = choice(frame, id);
        ASSERT_NE(c, nullptr) << id;
        const int n = c->FindString(text);
        ASSERT_NE(n, wxNOT_FOUND) << text;
        if (n != c->GetSelection()) {
            ASSERT_NO_FATAL_FAILURE(choose(id, n, restarts));
        }
    }

    void press(wxWindow* parent, int id)
    {
        auto* button = dynamic_cast<wxButton*>(parent->FindWindow(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(pump_until([&] { return button->IsEnabled() && button->IsShownOnScreen(); })) << id;
        window_test::scroll_into_view(button);
        x.click(button);
    }

    // "Capture Data", the dialog's format entry, Start; then the events until the run has
    // ended and Close. The files the run added.
    std::vector<fs::path> run_capture(const std::string& folder, int format_entry)
    {
        const std::set<fs::path> before = files_below(folder);
        press(frame, 12010);
        EXPECT_TRUE(pump_until([&] { return frame->capture_dialog && frame->capture_dialog->IsShownOnScreen(); }));
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        if (!dialog)
            return {};
        if (dialog->format_choice()->GetSelection() != format_entry) {
            EXPECT_TRUE(window_test::pick_entry(x, dialog->format_choice(), format_entry)) << "format " << format_entry;
        }
        const size_t ends_before = run_ends();
        press(dialog, UI__Capture_Dialog::id_start);
        // The end of the run as the user sees it: its box (a short run may be over before the
        // dialog is looked at again).
        EXPECT_TRUE(pump_until([&] { return run_ends() > ends_before && !dialog->logic().capturing(); }, 60))
            << "the run ends";
        // A click that lands while the dialog redraws its rows after the run may be lost, as it
        // may for a user, who clicks again.
        for (int attempt = 0; attempt < 3 && frame->capture_dialog_open.load() && frame->capture_dialog; ++attempt) {
            press(frame->capture_dialog, UI__Capture_Dialog::id_close);
            pump_until([&] { return !frame->capture_dialog_open.load(); }, 3);
        }
        EXPECT_FALSE(frame->capture_dialog_open.load()) << "the dialog closed";
        std::vector<fs::path> added;
        for (const fs::path& f : files_below(folder))
            if (!before.count(f))
                added.push_back(f);
        return added;
    }

    // The boxes that ended a run so far.
    size_t run_ends() const
    {
        size_t n = 0;
        for (const auto& r : boxes->requests())
            n += r.title == "Complete" || r.text.find("No frames have been captured") != std::string::npos;
        return n;
    }

    // The files whose name holds `part` ("__data." for the frames, "__log.txt" for the log).
    static std::vector<fs::path> named(const std::vector<fs::path>& files, const std::string& part)
    {
        std::vector<fs::path> out;
        for (const fs::path& f : files)
            if (f.filename().string().find(part) != std::string::npos)
                out.push_back(f);
        return out;
    }

    // The colour the screen shows at a point of the preview's picture, given as fractions of the
    // picture's width and height (the picture stands centred in the canvas at the preview zoom).
    std::array<int, 3> shown_at(double fx, double fy) const
    {
        auto* canvas = window_test::find_child<qzPreviewGL>(frame);
        const Video_Engine* e = frame->current_engine();
        if (!canvas || !e)
            return {-1, -1, -1};
        const wxRect r = canvas->GetScreenRect();
        const double zoom = frame->capture_state.preview_zoom.load();
        const int px = r.x + r.width / 2 + int((fx - 0.5) * e->get_width() * zoom);
        const int py = r.y + r.height / 2 + int((fy - 0.5) * e->get_height() * zoom);
        const wxColour shown = window_test::screen_pixel(wxPoint(px, py));
        if (!shown.IsOk())
            return {-1, -1, -1};
        return {shown.Red(), shown.Green(), shown.Blue()};
    }
    // Whether the preview shows red rising to the right and blue to the left, as the frames hold them.
    bool preview_shows_red_first() const
    {
        return pump_until(
            [&] {
                const std::array<int, 3> left = shown_at(0.2, 0.5), right = shown_at(0.8, 0.5);
                return left[0] + 60 < left[2] && right[0] > right[2] + 60;
            },
            10);
    }

    Testing::Window_Manager_Peer wm;
    window_test::X_Input x;
};

// Where a frame the probe read first differs from the expected samples (red, green, blue of a
// colour frame), over its rows from `first_row`; empty when nowhere.
template <typename Expected>
std::string first_difference(const Probed& p, int first_row, Expected expected)
{
    size_t wrong = 0;
    std::string first;
    for (int y = first_row; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int ch = 0; ch < p.planes; ++ch) {
                const uint32_t want = expected(x, y, ch);
                if (p.at(x, y, ch) != want && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(ch) + ": " +
                            std::to_string(p.at(x, y, ch)) + " for " + std::to_string(want);
            }
    return wrong ? std::to_string(wrong) + " samples differ, first " + first : std::string();
}

// The frame the stand-in delivers for the stream as it is now (its frame number aside), as the
// raw mosaic of `sixteen`-bit samples.
std::vector<uint16_t> delivered_mosaic(UI__Orvantel_Capture* frame, bool sixteen)
{
    const Video_Engine* e = frame->current_engine();
    const auto camera = Orv_Sim::Registry::instance().camera("zwo", 0);
    if (!e || !camera)
        return {};
    const Orv_Sim::Frame_Format f =
        Orv_Sim::maker_format(camera->model(), uint32_t(e->get_width()), uint32_t(e->get_height()), sixteen, false);
    std::vector<uint8_t> bytes;
    Orv_Sim::render_gradient(f, bytes);
    std::vector<uint16_t> samples(size_t(f.width) * f.height);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (sixteen)
            std::memcpy(&samples[i], bytes.data() + 2 * i, 2);
        else
            samples[i] = bytes[i];
    }
    return samples;
}

} // namespace

// "Debayer: Full" with the nearest-neighbour kernel on a raw colour stream: every format saves
// three planes (SER colour id 100, AVI 24 bits a pixel) whose red, green and blue are the
// debayered mosaic, and the FITS header and the capture log say so; "Debayer: None" saves the
// mosaic, labelled with its Bayer pattern.
TEST_F(Saved_Files_Road, DebayerFullSavesTheDebayeredPictureInEveryFormat)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    const std::string save = home() + "/debayer-full";
    write_user_settings(save, 2, 1);
    ASSERT_NO_FATAL_FAILURE(start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )"));
    ASSERT_NO_FATAL_FAILURE(choose_text(12045, "320 x 240", true));
    ASSERT_NO_FATAL_FAILURE(choose(12051, 0, false));   // "Nearest Neighbour"
    const char* pattern = std::array{"RGGB", "BGGR", "GBRG", "GRBG"}[frame->current_camera()->get_bayer_pattern() & 3];

    struct Case {
        const char* pixel_format;
        int debayer_mode;   // entry of the debayer-mode choice: 0 Full, 1 None
        int format_entry;   // entry of the capture dialog's format choice
        const char* format;
        const char* order;  // the capture log's colour order
    };
    const Case cases[] = {
        {"RAW 16", 0, 1, "TIFF", "RGB"}, {"RAW 16", 0, 2, "FITS", "RGB"}, {"RAW 16", 0, 3, "PNG", "RGB"},
        {"RAW 16", 1, 2, "raw FITS", ""}, {"RAW 8", 0, 0, "AVI", "BGR"}, {"RAW 8", 0, 1, "BMP", "BGR"},
        {"RAW 8", 0, 2, "SER", "RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_NO_FATAL_FAILURE(choose_text(12046, c.pixel_format, true));
        if (c.debayer_mode != choice(frame, 12052)->GetSelection()) {
            ASSERT_NO_FATAL_FAILURE(choose(12052, c.debayer_mode, false));
            if (c.debayer_mode == 0) {
                ASSERT_NO_FATAL_FAILURE(choose(12051, 0, false));   // Full selects its own kernel first
            }
        }
        const bool sixteen = std::string(c.pixel_format) == "RAW 16";
        const std::vector<fs::path> added = run_capture(save, c.format_entry);
        const std::vector<fs::path> files = named(added, "__data.");
        const std::vector<fs::path> logs = named(added, "__log.txt");
        ASSERT_FALSE(files.empty()) << "nothing saved";
        ASSERT_EQ(logs.size(), 1u);
        const Probed p = probe(files.front());
        EXPECT_EQ(p.bits, sixteen ? 16 : 8) << p.text;

        if (c.debayer_mode == 1) {
            // The mosaic itself, and every label says raw.
            EXPECT_EQ(p.planes, 1) << p.text;
            EXPECT_NE(p.text.find(std::string("BAYERPAT ") + pattern), std::string::npos) << p.text;
            EXPECT_EQ(log_row(logs.front(), "Colour Mode"), "RAW (Undebayered Output)");
            EXPECT_EQ(log_row(logs.front(), "Bayer Pattern"), pattern);
            continue;
        }
        ASSERT_EQ(p.planes, 3) << p.text;
        const std::vector<uint16_t> mosaic = delivered_mosaic(frame, sixteen);
        ASSERT_EQ(mosaic.size(), size_t(p.width) * p.height);
        // The mosaic through the same kernel with the camera's pattern, in red, green, blue.
        std::vector<uint16_t> expected(mosaic.size() * 3);
        Debayer().debayer_16(mosaic.data(), expected.data(), frame->current_camera()->get_bayer_pattern(), 1,
                             Ids::debayer_nearest, p.width, p.height);
        // Rows 0 and 1 carry the frame number (the kernel's last row and column are black in both).
        EXPECT_EQ(first_difference(p, 2,
                                   [&](int x, int y, int ch) { return expected[(size_t(y) * p.width + x) * 3 + ch]; }),
                  "");
        if (std::string(c.format) == "SER") {
            EXPECT_NE(p.text.find("SER colour 100"), std::string::npos) << p.text;
        }
        if (std::string(c.format) == "FITS") {
            EXPECT_NE(p.text.find("COLORTYP RGB"), std::string::npos) << p.text;
            EXPECT_NE(p.text.find("BAYERPAT NONE"), std::string::npos) << p.text;
        }
        EXPECT_EQ(log_row(logs.front(), "Colour Mode"), std::string(c.order) + " (Debayered in Application)");
        EXPECT_EQ(log_row(logs.front(), "Debayer Algorithm"), "Nearest Neighbour");
        EXPECT_EQ(log_row(logs.front(), "Bayer Pattern"), pattern);
    }
}

// Player One's RGB-24 frames come red first: all six formats keep red where the camera put it,
// and the preview shows it there whatever format the capture dialog has chosen.
TEST_F(Saved_Files_Road, PlayerOneColourFramesAgreeInEveryFormatAndOnThePreview)
{
    ::setenv("ORV_SIM_CAMERAS", "playerone:1", 1);
    const std::string save = home() + "/player-one";
    write_user_settings(save, 4, 2);
    ASSERT_NO_FATAL_FAILURE(start(sdk_playerone, "Mars-C II ( PlayerCam )"));
    ASSERT_NO_FATAL_FAILURE(choose_text(12046, "RGB-24", true));
    ASSERT_NO_FATAL_FAILURE(choose_text(12045, "320 x 240", true));
    const auto camera = Orv_Sim::Registry::instance().camera("playerone", 0);
    ASSERT_NE(camera, nullptr);

    const char* formats[] = {"AVI", "BMP", "SER", "TIFF", "FITS", "PNG"};
    for (int entry = 0; entry < 6; ++entry) {
        SCOPED_TRACE(formats[entry]);
        const std::vector<fs::path> files = named(run_capture(save, entry), "__data.");
        ASSERT_FALSE(files.empty()) << "nothing saved";
        const Probed p = probe(files.front());
        ASSERT_EQ(p.planes, 3) << p.text;
        const Orv_Sim::Frame_Format f =
            Orv_Sim::maker_format(camera->model(), uint32_t(p.width), uint32_t(p.height), false, true);
        // Row 0 carries the frame number.
        EXPECT_EQ(first_difference(p, 1,
                                   [&](int x, int y, int ch) {
                                       return Orv_Sim::gradient_value(f, uint32_t(x), uint32_t(y), ch);
                                   }),
                  "");
        // The preview with this format chosen (AVI and BMP are the formats that keep blue first).
        if (entry == 0 || entry == 4) {
            EXPECT_TRUE(preview_shows_red_first()) << "the preview";
        }
    }
}

// "Stop Exposing" holds the camera between the frames "Expose Now" asks for: Stop in that state
// ends the run as Stop does elsewhere (the file and the capture log written, the window told), and
// the delay's controls can be used again.
TEST_F(Saved_Files_Road, StopWhileTheExposureDelayHoldsTheCameraEndsTheRun)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    const std::string save = home() + "/stop-exposing";
    write_user_settings(save, 4, 2);
    {
        // A run long enough that only Stop ends it.
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf", std::ios::app);
        out << "[Capture_Parameters]\nrun_duration_frames=500\n";
    }
    ASSERT_NO_FATAL_FAILURE(start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )"));
    wxChoice* delay = choice(frame, 12057);
    ASSERT_NE(delay, nullptr);
    const int stop_exposing = delay->FindString("Stop Exposing");
    ASSERT_NE(stop_exposing, wxNOT_FOUND);
    ASSERT_NO_FATAL_FAILURE(choose(12057, stop_exposing, false));
    auto* expose_now = dynamic_cast<wxButton*>(frame->FindWindow(12016));
    ASSERT_NE(expose_now, nullptr);
    ASSERT_TRUE(pump_until([&] { return expose_now->IsEnabled(); }));

    const std::set<fs::path> before = files_below(save);
    press(frame, 12010);
    ASSERT_TRUE(pump_until([&] { return frame->capture_dialog && frame->capture_dialog->IsShownOnScreen(); }));
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    const size_t ends_before = run_ends();
    press(dialog, UI__Capture_Dialog::id_start);
    ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }));
    // One frame asked for and saved; the camera is held again.
    press(frame, 12016);
    const auto frame_files = [&] {
        size_t n = 0;
        for (const fs::path& f : files_below(save))
            n += f.filename().string().find("__data.") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(pump_until([&] { return frame_files() > 0; })) << "the frame of Expose Now is saved";
    ASSERT_TRUE(pump_until([&] { return expose_now->IsEnabled() && delay->IsEnabled(); }))
        << "Expose Now and the delay are usable between the frames";
    press(dialog, UI__Capture_Dialog::id_stop);
    EXPECT_TRUE(pump_until([&] { return run_ends() > ends_before && !dialog->logic().capturing(); }))
        << "Stop ends the held run";
    EXPECT_TRUE(dialog->start_button()->IsEnabled()) << "ready for the next run";
    std::vector<fs::path> added;
    for (const fs::path& f : files_below(save))
        if (!before.count(f))
            added.push_back(f);
    EXPECT_EQ(named(added, "__data.").size(), 1u) << "no frame saved again at the Stop";
    const std::vector<fs::path> logs = named(added, "__log.txt");
    ASSERT_EQ(logs.size(), 1u) << "the capture log is written";
    EXPECT_EQ(log_row(logs.front(), "Frames Captured"), "1");
    EXPECT_TRUE(expose_now->IsEnabled());
    EXPECT_TRUE(delay->IsEnabled());

    // Stopped before its first frame: the run ends with nothing saved, and says so.
    const size_t files_before = files_below(save).size();
    const size_t ends = run_ends();
    press(dialog, UI__Capture_Dialog::id_start);
    ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }));
    press(dialog, UI__Capture_Dialog::id_stop);
    EXPECT_TRUE(pump_until([&] { return run_ends() > ends && !dialog->logic().capturing(); }));
    EXPECT_NE(boxes->requests().back().text.find("No frames have been captured"), std::string::npos);
    EXPECT_EQ(files_below(save).size(), files_before);
    EXPECT_TRUE(dialog->start_button()->IsEnabled());
}
