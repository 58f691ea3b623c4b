// The capture options as the simulated camera meets them on the real main window: the run
// limits a settings file holds, run by the capture dialog and counted in the saved files; the
// stored file index naming the first file; the typed exposure still in place after a drawn
// region of interest and with the capture dialog open.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"

#include "mainwindow/road_fixture.h"

#include "app/common_helpers.h"
#include "app/message_service.h"
#include "app/wx_text.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "drivers/cam_simulator.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;



// A saved file's header as astropy reads it: keyword to value, and "TYPE:" keyword to the
// Python type of the value.
std::map<std::string, std::string> astropy_header(const fs::path& file)
{
    const std::string command = std::string(ORV_SYSTEM_PYTHON) + " " + ORV_TEST_SOURCE_DIR +
                                "/output/fits_probe.py '" + file.string() + "' '" + home() + "/probe.raw'";
    std::map<std::string, std::string> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return values;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            values[line.substr(0, a)] = line.substr(a + 1, b - a - 1);
    }
    return values;
}

class Capture_Options_Road : public frame_test::Road_Fixture {
protected:
    Capture_Options_Road() : Road_Fixture("Orvantel Zivizuv capture options", "options-road.log") {}

    // A settings file from an earlier session: FITS stills, index 7, no time stamps, and the
    // run-limit lines given.
    static void write_user_settings(const std::string& save_folder, const std::string& run_lines)
    {
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save_folder << "\nprefix=M42\nindex=7\n"
            << "[Capture_Parameters]\nsave_options_8bit=4\nsave_options_16bit=2\nsave_directory_toggle=1\n"
            << "timestamp_toggle=0\nrun_duration_tlaps_immediate_start=1\nrun_duration_tlaps_timer_stop=1\n"
            << run_lines;
    }

    UI__Capture_Dialog* open_capture_dialog()
    {
        click(frame, 12010);
        pump(std::chrono::milliseconds(100));
        return frame->capture_dialog;
    }
    void close_capture_dialog(UI__Capture_Dialog* dialog)
    {
        click(dialog, UI__Capture_Dialog::id_close);
        EXPECT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); })) << "the dialog closed";
    }

    static std::vector<fs::path> saved_files(const std::string& folder)
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.path().extension() == ".fits")
                files.push_back(e.path());
        std::sort(files.begin(), files.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
        return files;
    }

    // Types `text` into the field `id` of the main window and presses Enter.
    void enter_text(int id, const std::string& text)
    {
        auto* field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(id));
        ASSERT_NE(field, nullptr) << id;
        field->SetValue(text);
        window_test::press_enter(field);
    }
};

} // namespace

// Run limits as a settings file may hold them, each started from the capture dialog: a limit
// the run can reach saves exactly that many files from the stored index on; one it cannot
// reach (no frames, no frames per group, more frames than the counts hold) never starts.
TEST_F(Capture_Options_Road, RunLimitsOfTheSettingsFileSaveExactlyTheirFrames)
{
    struct Case {
        const char* what;
        const char* lines;
        size_t files;        // 0: the run is refused
        const char* refusal;
    } cases[] = {
        {"frame limit 3", "run_duration_opt=0\nrun_duration_frames=3\n", 3, ""},
        {"time-lapse 2 groups of 2", "run_duration_opt=2\nrun_duration_tlaps_intervals=2\nrun_duration_tlaps_frames=2\n"
                                     "run_duration_tlaps_min=0\nrun_duration_tlaps_sec=1\n",
         4, ""},
        {"frame limit 0", "run_duration_opt=0\nrun_duration_frames=0\n", 0,
         "Number of frames much be greater than zero."},
        {"time-lapse without frames per group",
         "run_duration_opt=2\nrun_duration_tlaps_intervals=2\nrun_duration_tlaps_frames=0\nrun_duration_tlaps_sec=1\n", 0,
         "Number of frames saved in each group must be greater than zero."},
        {"time-lapse past the counts",
         "run_duration_opt=2\nrun_duration_tlaps_intervals=2147483647\nrun_duration_tlaps_frames=2\n"
         "run_duration_tlaps_sec=1\n",
         0, "Too many frames: 2147483647 groups of 2 frames is more than 2147483647 frames in all."},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string save = home() + "/limits-" + std::to_string(round++);
        write_user_settings(save, c.lines);
        start();
        if (HasFatalFailure())
            return;
        UI__Capture_Dialog* dialog = open_capture_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->index_entry()->GetValue(), "7") << "the stored index";
        boxes->clear();
        click(dialog, UI__Capture_Dialog::id_start);
        if (c.files == 0) {
            pump(std::chrono::milliseconds(300));
            EXPECT_FALSE(dialog->logic().capturing());
            ASSERT_FALSE(boxes->requests().empty());
            EXPECT_EQ(boxes->requests().back().text, std::string(c.refusal) + "\n\nPlease check the run settings (Setup).");
            EXPECT_TRUE(saved_files(save).empty());
        } else {
            ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << "the run ends";
            const std::vector<fs::path> files = saved_files(save);
            ASSERT_EQ(files.size(), c.files);
            EXPECT_EQ(files.front().filename(), "M42__000007__data.fits") << "the first file takes the stored index";
            bool complete = false;
            for (const auto& r : boxes->requests())
                complete = complete || (r.title == "Complete" &&
                                        r.text == "All operations have completed normally.\n\n" +
                                                      std::to_string(c.files) + " frames have been saved.");
            EXPECT_TRUE(complete) << "the end box counts the saved files";
            // The simulated camera knows no pixel size and no mount gave a target: neither is
            // made up.
            const auto header = astropy_header(files.front());
            EXPECT_EQ(header.count("XPIXSZ") ? header.at("XPIXSZ") : "<absent>", "Not Set");
            EXPECT_EQ(header.count("RA"), 0u);
            EXPECT_EQ(header.count("DEC"), 0u);
            EXPECT_EQ(header.count("TYPE:EXPTIME") ? header.at("TYPE:EXPTIME") : "<absent>", "float");
        }
        close_capture_dialog(dialog);
        stop();
        if (HasFailure())
            break;
    }
}

// A typed exposure survives the stream restart a drawn region makes, and opening the capture
// dialog: the camera, the exposure row and the dialog's run time all have the typed exposure,
// and the camera keeps the region.
TEST_F(Capture_Options_Road, TheTypedExposureStaysThroughADrawnRegionAndTheCaptureDialog)
{
    const std::string save = home() + "/exposure";
    write_user_settings(save, "run_duration_opt=0\nrun_duration_frames=3\n");
    // A family that takes a drawn region.
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )");
    if (HasFatalFailure())
        return;
    const int64_t units = frame->current_camera()->get_exposure_units_per_ms();
    enter_text(16001, "2000ms");
    ASSERT_TRUE(pump_until([&] { return frame->capture_state.exposure.load() == 2000 * units; }))
        << "the typed exposure reached the camera: " << frame->capture_state.exposure.load();

    const double zoom = frame->capture_state.preview_zoom.load();
    boxes->yes_titles = {"Set Region of Interest"};
    drag_on_preview(int(40 * zoom), int(30 * zoom), int(360 * zoom), int(270 * zoom));
    // The box in sensor pixels, as the camera family's size rules take it.
    uint16_t w = uint16_t(frame->capture_state.roi_frame_w.load());
    uint16_t h = uint16_t(frame->capture_state.roi_frame_h.load());
    bool corrected = false;
    frame->current_camera()->align_roi_size(w, h, corrected);
    ASSERT_TRUE(pump_until([&] {
        Video_Engine* e = frame->current_engine();
        return e && e->get_width() == w;
    })) << "the stream restarted at the region's size";
    pump(std::chrono::milliseconds(300));
    auto* exposure_field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16001));
    ASSERT_NE(exposure_field, nullptr);
    const wxString exposure_text = exposure_field->GetValue();

    UI__Capture_Dialog* dialog = open_capture_dialog();
    ASSERT_NE(dialog, nullptr);
    pump(std::chrono::milliseconds(500));
    EXPECT_EQ(frame->capture_state.exposure.load(), 2000 * units) << "the camera keeps the typed exposure";
    EXPECT_EQ(exposure_field->GetValue(), exposure_text);
    EXPECT_EQ(exposure_field->GetValue(), "2 s");
    EXPECT_EQ(frame->current_engine()->get_width(), w) << "the camera keeps the region";
    // Three frames of 2 s.
    EXPECT_EQ(dialog->progress_table()->GetCellValue(3, 1), to_wx(format_duration(6000, true)));

    // The files carry that exposure and the camera's pixel size, as numbers.
    click(dialog, UI__Capture_Dialog::id_start);
    ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << "the run ends";
    const std::vector<fs::path> files = saved_files(save);
    ASSERT_EQ(files.size(), 3u);
    double px = 0, py = 0;
    frame->current_camera()->get_pixel_size(px, py);
    ASSERT_GT(px, 0) << "the stand-in knows its pixel size";
    const auto header = astropy_header(files.front());
    ASSERT_TRUE(header.count("XPIXSZ") && header.count("EXPTIME"));
    EXPECT_EQ(header.at("TYPE:XPIXSZ"), "float");
    EXPECT_NEAR(std::stod(header.at("XPIXSZ")), px, 1e-6);
    EXPECT_NEAR(std::stod(header.at("YPIXSZ")), py, 1e-6);
    EXPECT_EQ(header.at("TYPE:EXPTIME"), "float");
    EXPECT_NEAR(std::stod(header.at("EXPTIME")), 2.0, 1e-6);
    close_capture_dialog(dialog);
}

// The rows after the stream restarts: an exposure typed as a new user types it, the capture
// dialog opened and closed, then a region drawn and accepted. The exposure field, the slider
// and the camera all keep the typed exposure, and the region rows show the origin the camera
// holds, not where a centred region would sit.
TEST_F(Capture_Options_Road, TheRowsShowTheExposureAndRegionInForceAfterTheStreamRestarts)
{
    struct Case {
        const char* cameras;
        int sdk;
        const char* entry;
    };
    const Case cases[] = {
        {"zwo:1", sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        write_user_settings(home() + "/rows", "run_duration_opt=0\nrun_duration_frames=3\n");
        ::setenv("ORV_SIM_CAMERAS", c.cameras, 1);
        start(c.sdk, c.entry);
        if (HasFatalFailure())
            return;
        Cam_Processor* camera = frame->current_camera();
        const auto sensor = Orv_Sim::Registry::instance().camera("zwo", 0);
        ASSERT_NE(sensor, nullptr);
        const int64_t units = camera->get_exposure_units_per_ms();
        auto* field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16001));
        auto* slider = dynamic_cast<qzSlider64*>(frame->FindWindow(15000));
        ASSERT_NE(field, nullptr);
        ASSERT_NE(slider, nullptr);
        enter_text(16001, "20ms");
        ASSERT_TRUE(pump_until([&] { return frame->capture_state.exposure.load() == 20 * units; }));
        const auto rows_hold_20ms = [&](const char* when) {
            EXPECT_EQ(field->GetValue(), "20 ms") << when;
            EXPECT_EQ(slider->get_value(), 20 * units) << when;
            EXPECT_EQ(frame->capture_state.exposure.load(), 20 * units) << when;
            // The stand-in's sensor, in microseconds.
            EXPECT_TRUE(pump_until([&] { return sensor->exposure_us() == 20000; }))
                << when << ": the camera exposes " << sensor->exposure_us() << " us";
        };
        rows_hold_20ms("typed");

        UI__Capture_Dialog* dialog = open_capture_dialog();
        ASSERT_NE(dialog, nullptr);
        pump(std::chrono::milliseconds(300));
        rows_hold_20ms("with the capture dialog open");
        close_capture_dialog(dialog);
        rows_hold_20ms("after the capture dialog");

        const double zoom = frame->capture_state.preview_zoom.load();
        boxes->yes_titles = {"Set Region of Interest"};
        drag_on_preview(int(386 * zoom), int(203 * zoom), int((386 + 320) * zoom), int((203 + 240) * zoom));
        uint16_t w = uint16_t(frame->capture_state.roi_frame_w.load());
        uint16_t h = uint16_t(frame->capture_state.roi_frame_h.load());
        const int x = frame->capture_state.roi_frame_x1.load(), y = frame->capture_state.roi_frame_y1.load();
        bool corrected = false;
        camera->align_roi_size(w, h, corrected);
        ASSERT_TRUE(pump_until([&] {
            Video_Engine* e = frame->current_engine();
            return e && e->get_width() == w && frame->capture_state.streaming_started.load();
        })) << "the stream restarted at the region's size";
        pump(std::chrono::milliseconds(300));
        rows_hold_20ms("after the drawn region");
        // The camera holds the drawn origin, on its own grid (a step of a few pixels).
        int sx = -1, sy = -1;
        ASSERT_TRUE(pump_until([&] {
            sensor->get_start(sx, sy);
            return std::abs(sx - x) <= 4 && std::abs(sy - y) <= 4;
        })) << "the camera holds the drawn origin: " << sx << ", " << sy << " for " << x << ", " << y;
        pump(std::chrono::milliseconds(300));
        sensor->get_start(sx, sy);
        for (int id : {15018, 15019}) {
            auto* roi_slider = dynamic_cast<wxSlider*>(frame->FindWindow(id));
            ASSERT_NE(roi_slider, nullptr) << id;
            const int held = id == 15018 ? sx : sy;
            EXPECT_TRUE(pump_until([&] { return roi_slider->GetValue() == held + 1; }))
                << id << " shows the origin + 1: " << roi_slider->GetValue() << " for " << held;
        }
        // The fields beside the sliders (the first two text fields of their panel) say the same.
        std::vector<wxTextCtrl*> fields;
        for (wxWindow* child : frame->FindWindow(15018)->GetParent()->GetChildren())
            if (auto* t = dynamic_cast<wxTextCtrl*>(child))
                fields.push_back(t);
        ASSERT_GE(fields.size(), 2u);
        EXPECT_EQ(fields[0]->GetValue(), wxString::Format("%d", sx + 1));
        EXPECT_EQ(fields[1]->GetValue(), wxString::Format("%d", sy + 1));
        stop();
        ::unsetenv("ORV_SIM_CAMERAS");
        if (HasFailure())
            break;
    }
}

// A ZWO camera binned 2x2 by the Binning row: the saved frames are half the size and say so
// (XBINNING and YBINNING 2, as astropy reads them), and the capture log gives the same binning
// and the USB bandwidth the row shows (the camera's own choice in Auto), not the defaults.
TEST_F(Capture_Options_Road, ABinnedRunsHeadersAndLogGiveTheBinningAndBandwidthInForce)
{
    const std::string save = home() + "/binned";
    write_user_settings(save, "run_duration_opt=0\nrun_duration_frames=1\n");
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )");
    if (HasFatalFailure())
        return;
    auto* binning = dynamic_cast<wxChoice*>(frame->FindWindow(12048));
    ASSERT_NE(binning, nullptr);
    ASSERT_GT(binning->GetCount(), 1u);
    const int full_width = frame->current_engine()->get_width();
    binning->SetSelection(1);
    wxCommandEvent chosen(wxEVT_CHOICE, 12048);
    chosen.SetEventObject(binning);
    chosen.SetInt(1);
    binning->GetEventHandler()->ProcessEvent(chosen);
    ASSERT_TRUE(pump_until([&] {
        Video_Engine* e = frame->current_engine();
        return e && e->get_width() == full_width / 2 && frame->capture_state.streaming_started.load();
    })) << "the stream restarted binned";
    EXPECT_EQ(binning->GetStringSelection(), "2x2");
    auto* bandwidth = dynamic_cast<wxSlider*>(frame->FindWindow(15016));
    ASSERT_NE(bandwidth, nullptr);

    UI__Capture_Dialog* dialog = open_capture_dialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog, UI__Capture_Dialog::id_start);
    ASSERT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << "the run ends";
    close_capture_dialog(dialog);
    // The row as the run left it: the camera's own choice while Auto is on.
    const int bandwidth_shown = bandwidth->GetValue();
    const std::vector<fs::path> files = saved_files(save);
    ASSERT_EQ(files.size(), 1u);
    const auto header = astropy_header(files.front());
    EXPECT_EQ(header.count("XBINNING") ? header.at("XBINNING") : "<absent>", "2");
    EXPECT_EQ(header.count("YBINNING") ? header.at("YBINNING") : "<absent>", "2");
    EXPECT_EQ(header.count("NAXIS1") ? header.at("NAXIS1") : "<absent>", std::to_string(full_width / 2));

    std::string capture_log;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(save, ec))
        if (e.path().filename().string().find("__log.txt") != std::string::npos)
            capture_log = frame_test::read_file(e.path().string());
    ASSERT_FALSE(capture_log.empty()) << "the run wrote its capture log";
    const auto row = [&](const std::string& label) {
        std::string padded = label;
        padded.resize(25, ' ');
        const size_t at = capture_log.find(padded + " = ");
        if (at == std::string::npos)
            return std::string("<no row>");
        const size_t from = at + padded.size() + 3;
        return capture_log.substr(from, capture_log.find_first_of("\r\n", from) - from);
    };
    EXPECT_EQ(row("Binning"), "2x2");
    EXPECT_EQ(row("USB Bandwidth"), std::to_string(bandwidth_shown));
    EXPECT_EQ(frame->capture_state.usb_bandwidth.load(), bandwidth_shown);
}

// Stop, then Close at once, then Yes to the forced cancel, at short and long exposures: the
// dialog goes while its run is still ending; the run ends as Stop ends it (every frame a whole
// FITS file, the capture log counting them) and the program goes on streaming. (The engine
// once posted the run's end to the destroyed dialog.)
TEST_F(Capture_Options_Road, StopCloseAndForcedCancelLeaveTheRunWholeAndTheProgramRunning)
{
    const std::string save = home() + "/forced";
    write_user_settings(save, "run_duration_opt=3\n");
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )");
    if (HasFatalFailure())
        return;
    const int64_t units = frame->current_camera()->get_exposure_units_per_ms();
    boxes->yes_titles = {"Warning Message"};
    size_t files_before = 0;
    for (const int ms : {200, 1000, 4000}) {
        SCOPED_TRACE(ms);
        enter_text(16001, std::to_string(ms) + "ms");
        ASSERT_TRUE(pump_until([&] { return frame->capture_state.exposure.load() == ms * units; }));
        UI__Capture_Dialog* dialog = open_capture_dialog();
        ASSERT_NE(dialog, nullptr);
        click(dialog, UI__Capture_Dialog::id_start);
        ASSERT_TRUE(pump_until([&] { return saved_files(save).size() > files_before; }, 60)) << "a frame is saved";
        click(dialog, UI__Capture_Dialog::id_stop);
        click(dialog, UI__Capture_Dialog::id_close);
        ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); })) << "closed with Yes";
        // The run ends at its next frame, as Stop ends it.
        ASSERT_TRUE(pump_until([&] { return !frame->capture_state.capture_running.load(); }, 60)) << "the run ended";
        pump(std::chrono::milliseconds(300));
        const std::vector<fs::path> files = saved_files(save);
        ASSERT_GT(files.size(), files_before);
        files_before = files.size();
        ASSERT_NE(frame->current_engine(), nullptr);
        EXPECT_EQ(frame->current_engine()->get_last_error(), "");
        EXPECT_TRUE(frame->streaming.load()) << "the program goes on streaming";
    }
    // Each run left its capture log, and every frame on disk is a whole FITS file.
    size_t logs = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(save, ec))
        if (e.path().filename().string().find("__log.txt") != std::string::npos)
            ++logs;
    EXPECT_EQ(logs, 3u);
    for (const fs::path& file : saved_files(save)) {
        fitsfile* f = nullptr;
        int status = 0;
        EXPECT_EQ(fits_open_file(&f, file.c_str(), READONLY, &status), 0) << file;
        if (f) {
            long axes[2] = {0, 0};
            fits_get_img_size(f, 2, axes, &status);
            EXPECT_EQ(status, 0) << file;
            EXPECT_GT(axes[0], 0) << file;
            fits_close_file(f, &status);
        }
    }
}
