// The road a new user takes at the telescope, on the real main window under a display with a
// window manager: a stand-in camera connected through the connection logic, a region of
// interest drawn on the preview, a capture run from the capture dialog.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"
#include "window_manager_peer.h"

#include "mainwindow/road_fixture.h"

#include "app/log.h"
#include "app/message_service.h"
#include "entry/message_service_wx.h"
#include "app/widgets/message_box.h"
#include "app/orv_ids.h"
#include "entry/startup.h"
#include "app/widgets/preview_canvas.h"
#include "camera/video_engine.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "drivers/cam_simulator.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <mutex>
#include <thread>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;



class Road_Test : public frame_test::Road_Fixture {
protected:
    Road_Test() : Road_Fixture("Orvantel Zivizuv road test", "road.log") {}

    // The capture dialog opened with "Capture Data"; Start, then the events until the run ends.
    // Returns the saved files of the run folder.
    std::vector<fs::path> run_capture(const std::string& folder, const char* extension)
    {
        click(frame, 12010);
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return {};
        pump(std::chrono::milliseconds(100));
        click(dialog, UI__Capture_Dialog::id_start);
        EXPECT_TRUE(pump_until([&] { return !dialog->logic().capturing(); }, 60)) << "the run ends";
        pump(std::chrono::milliseconds(100));
        click(dialog, UI__Capture_Dialog::id_close);
        EXPECT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); })) << "the dialog closed";
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec))
            if (e.path().extension() == extension)
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // A settings file from an earlier session: FITS stills of 8-bit cameras, runs of `frames`
    // frames.
    static void write_user_settings(const std::string& save_folder, int frames = 3)
    {
        fs::create_directories(home() + "/.Orvantel");
        std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
        out << "[Filename_Parameters]\npath=" << save_folder << "\nprefix=M42\nindex=1\n"
            << "[Capture_Parameters]\nsave_options_8bit=4\nsave_options_16bit=2\nrun_duration_opt=0\n"
            << "run_duration_frames=" << frames << "\nsave_directory_toggle=1\ntimestamp_toggle=0\n";
    }
};


struct Fits_Facts {
    long width = 0, height = 0;
    std::string instrument;
};

Fits_Facts fits_facts(const fs::path& file)
{
    fitsfile* f = nullptr;
    int status = 0;
    Fits_Facts facts;
    if (fits_open_file(&f, file.c_str(), READONLY, &status) == 0) {
        long axes[3] = {0, 0, 0};
        fits_get_img_size(f, 3, axes, &status);
        facts.width = axes[0];
        facts.height = axes[1];
        char text[FLEN_VALUE] = "";
        int key_status = 0;
        if (fits_read_key(f, TSTRING, "INSTRUME", text, nullptr, &key_status) == 0)
            facts.instrument = text;
        fits_close_file(f, &status);
    }
    return facts;
}

} // namespace

// Every camera family that takes a region of interest: the box drawn on the preview and
// answered Yes reaches the camera (its size and origin) and the saved files, with no stall
// waiting for an exposure change.
TEST_F(Road_Test, ADrawnRegionOfInterestReachesTheCameraAndTheSavedFiles)
{
    struct Case {
        const char* cameras;
        int sdk;
        const char* entry;
    };
    const Case cases[] = {
        {"zwo:1", sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )"},
        {"qhy:1", sdk_qhy, "QHY5III462C ( QHY )"},
        {"svbony:1", sdk_svbony, "SVBONY SV305 ( SVBONY )"},
        {"playerone:1", sdk_playerone, "Mars-C II ( PlayerCam )"},
        {"touptek:1", sdk_toupcam, "ToupTek Sim Colour ( Toupcam )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ::setenv("ORV_SIM_CAMERAS", c.cameras, 1);
        const std::string save = home() + "/roi-" + std::to_string(c.sdk);
        write_user_settings(save);
        ASSERT_NO_FATAL_FAILURE(start(c.sdk, c.entry));
        const double zoom = frame->capture_state.preview_zoom.load();
        ASSERT_GT(zoom, 0.1) << "the preview is drawn at a usable scale";

        boxes->yes_titles = {"Set Region of Interest"};
        const size_t stalls_before = count("Not ready for new frame");
        drag_on_preview(int(40 * zoom), int(30 * zoom), int(360 * zoom), int(270 * zoom));
        // The box in sensor pixels, as the camera family's size rules take it (a screen pixel
        // of the drag is 1 / zoom sensor pixels).
        uint16_t w = uint16_t(frame->capture_state.roi_frame_w.load());
        uint16_t h = uint16_t(frame->capture_state.roi_frame_h.load());
        const int slack = 1 + int(std::ceil(1 / zoom));
        ASSERT_NEAR(w, 320, slack);
        ASSERT_NEAR(h, 240, slack);
        bool corrected = false;
        frame->current_camera()->align_roi_size(w, h, corrected);

        // The stand-in's own sensor, of the kind its environment entry names.
        const std::string kind(c.cameras, std::strchr(c.cameras, ':'));
        const auto sensor = Orv_Sim::Registry::instance().camera(kind, 0);
        ASSERT_NE(sensor, nullptr);
        ASSERT_TRUE(pump_until([&] {
            Video_Engine* e = frame->current_engine();
            return e && e->get_width() == w && e->get_height() == h;
        })) << "the stream restarted at the region's size";
        const uint64_t delivered = sensor->frames_delivered();
        EXPECT_TRUE(pump_until([&] { return sensor->frames_delivered() >= delivered + 3; }))
            << "frames of the region arrive without an exposure change";
        int x = -1, y = -1;
        ASSERT_TRUE(pump_until([&] {
            sensor->get_start(x, y);
            return std::abs(x - 40) <= slack + 1 && std::abs(y - 30) <= slack + 1;
        })) << "the origin reached the camera: " << x << ", " << y;

        // An origin typed into the horizontal field (it shows the origin + 1) and Enter.
        if (c.sdk == sdk_zwo) {
            wxTextCtrl* field = nullptr;
            for (wxWindow* w : frame->FindWindow(15018)->GetParent()->GetChildren())
                if (auto* t = dynamic_cast<wxTextCtrl*>(w); t && !field)
                    field = t;
            ASSERT_NE(field, nullptr);
            field->SetValue("101");
            window_test::press_enter(field);
            EXPECT_TRUE(pump_until([&] {
                sensor->get_start(x, y);
                return x == 100;
            })) << "the typed origin reached the camera: " << x;
        }

        const std::vector<fs::path> files = run_capture(save, ".fits");
        ASSERT_EQ(files.size(), 3u);
        for (const fs::path& f : files) {
            const Fits_Facts facts = fits_facts(f);
            EXPECT_EQ(facts.width, w) << f;
            EXPECT_EQ(facts.height, h) << f;
            // Filled automatically (the settings' default) from the connected camera.
            EXPECT_EQ(facts.instrument, frame->current_camera()->get_camera_name()) << f;
        }
        EXPECT_LT(count("Not ready for new frame") - stalls_before, 50u) << "no flood of empty reads";
        stop();
        if (HasFailure())
            break;
    }
}

// With a window manager stacking the windows as a desktop does: a finished run's box is a
// child of the always-on-top capture dialog and stands above it, so the user sees it; behind
// it the dialog already says the run is over (its count and title at what is left, Pause and
// Stop greyed); once it is closed the dialog is ready for the next run (also after Stop, which
// shows "Cancelling, please wait" until the run has ended).
TEST_F(Road_Test, TheEndOfARunIsShownAboveTheCaptureDialogWhichIsUsableAfterwards)
{
    Testing::Window_Manager_Peer wm;
    ASSERT_TRUE(wm.start()) << wm.error();
    // From the start through the connection and both runs, GTK reports no critical fault.
    const frame_test::Toolkit_Criticals criticals;
    const std::string save = home() + "/stacking";
    write_user_settings(save, 5);
    ASSERT_NO_FATAL_FAILURE(start(sdk_simulator, "Orv Camera Simulator ( Simulated Camera )"));

    for (const bool stop_early : {false, true}) {
        SCOPED_TRACE(stop_early ? "stopped" : "frame limit reached");
        click(frame, 12010);
        UI__Capture_Dialog* dialog = frame->capture_dialog;
        ASSERT_NE(dialog, nullptr);
        Testing::Window_Manager_Peer::Client dialog_window;
        ASSERT_TRUE(pump_until([&] { return (dialog_window = wm.find("Zivizuv")).id != 0; })) << "the dialog is managed";

        // The toolkit's own boxes from here on, answered only through the window manager.
        Scoped_Message_Service real(nullptr);
        install_wx_message_service();
        install_qz_message_service();
        std::atomic<bool> box_above{false}, box_seen{false}, behind_read{false};
        std::atomic<bool> watching{true};
        // What the dialog shows behind the box, read on the toolkit's thread while the box is up.
        struct Behind {
            wxString title, remaining;
            bool pause = true, stop = true;
        } behind;
        wxTimer reader;
        reader.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!box_seen.load() || behind_read.load())
                return;
            behind = {dialog->GetTitle(), dialog->progress_table()->GetCellValue(5, 1),
                      dialog->pause_button()->IsEnabled(), dialog->stop_button()->IsEnabled()};
            behind_read = true;
        });
        reader.Start(20);
        std::thread watcher([&] {
            while (watching.load()) {
                const Testing::Window_Manager_Peer::Client box = wm.find("Complete");
                if (box.id) {
                    box_seen = true;
                    // The window manager stacks a new window in its own time: the box is taken
                    // as shown above the dialog once the stack says so (a user looks at it a
                    // moment later, too), and as not above it when it never does.
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (!(box_above = wm.above(box.id, dialog_window.id)) && watching.load() &&
                           std::chrono::steady_clock::now() < give_up)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    while (!behind_read.load() && watching.load() && std::chrono::steady_clock::now() < give_up)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    wm.close(box.id);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // However the round ends (a failed assertion too), the watcher is stopped and joined.
        struct Watch_Stop {
            std::atomic<bool>& watching;
            std::thread& thread;
            ~Watch_Stop()
            {
                watching = false;
                if (thread.joinable())
                    thread.join();
            }
        } watch_stop{watching, watcher};
        click(dialog, UI__Capture_Dialog::id_start);
        if (stop_early) {
            ASSERT_TRUE(pump_until([&] { return dialog->logic().capturing(); }));
            click(dialog, UI__Capture_Dialog::id_stop);
            EXPECT_EQ(dialog->progress_table()->GetCellValue(1, 1), "Cancelling, please wait");
        }
        const bool ended = pump_until([&] { return !dialog->logic().capturing(); }, 60);
        watching = false;
        watcher.join();
        ASSERT_TRUE(ended) << "the run ended";
        reader.Stop();
        EXPECT_TRUE(box_seen) << "the Complete box was shown";
        EXPECT_TRUE(box_above) << "the Complete box stands above the capture dialog";
        ASSERT_TRUE(behind_read) << "the dialog was read behind the box";
        EXPECT_FALSE(behind.pause) << "Pause behind the box";
        EXPECT_FALSE(behind.stop) << "Stop behind the box";
        EXPECT_EQ(behind.title, behind.remaining) << "the title behind the box";
        if (!stop_early) {
            EXPECT_EQ(behind.remaining, "0") << "Remaining behind the box";
        }

        pump(std::chrono::milliseconds(100));
        EXPECT_TRUE(dialog->start_button()->IsEnabled()) << "ready for the next run";
        EXPECT_FALSE(dialog->stop_button()->IsEnabled());
        EXPECT_TRUE(dialog->format_choice()->IsEnabled());
        EXPECT_NE(dialog->progress_table()->GetCellValue(1, 1), "Cancelling, please wait");
        EXPECT_EQ(dialog->GetTitle(), "Zivizuv");
        click(dialog, UI__Capture_Dialog::id_close);
        ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));
    }
    EXPECT_TRUE(criticals.seen().empty()) << ::testing::PrintToString(criticals.seen());
}

// The Scale Display slider at its very start, then a box drawn on the preview: the zoom is the
// smallest one, 1 %, and a box that lies off the sensor is not offered at all. At the fitted
// scale, a box drawn past the picture's edge is offered cut to the sensor.
TEST_F(Road_Test, ADrawnRegionIsCheckedAgainstTheSensorBeforeItIsOffered)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    ASSERT_NO_FATAL_FAILURE(start(sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )"));
    uint16_t sensor_w = 0, sensor_h = 0;
    frame->current_camera()->get_binned_max_resolution(sensor_w, sensor_h);
    ASSERT_GT(sensor_w, 0);
    const double fitted = frame->capture_state.preview_zoom.load();
    const auto questions = [&] {
        std::vector<std::string> out;
        for (const auto& r : boxes->requests())
            if (r.title == "Set Region of Interest")
                out.push_back(r.text);
        return out;
    };

    // A box drawn past the right and bottom edges of the picture.
    boxes->clear();
    drag_on_preview(int(100 * fitted), int(50 * fitted), int((sensor_w + 400) * fitted),
                    int((sensor_h + 300) * fitted));
    pump(std::chrono::milliseconds(100));
    const int x = frame->capture_state.roi_frame_x1.load();
    const int y = frame->capture_state.roi_frame_y1.load();
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_NE(questions()[0].find("Resolution: " + std::to_string(sensor_w - x) + "x" + std::to_string(sensor_h - y) +
                                  " Position X=" + std::to_string(x) + ", Y=" + std::to_string(y)),
              std::string::npos)
        << questions()[0];

    auto* slider = dynamic_cast<wxSlider*>(frame->FindWindow(15015));
    ASSERT_NE(slider, nullptr);
    slider->SetValue(slider->GetMin());
    wxScrollEvent moved(wxEVT_SCROLL_THUMBTRACK, 15015, slider->GetMin(), wxHORIZONTAL);
    moved.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(moved);
    pump(std::chrono::milliseconds(100));
    EXPECT_GT(frame->capture_state.preview_zoom.load(), 0.0) << "the zoom never reaches 0";
    boxes->clear();
    drag_on_preview(40, 30, 360, 270);   // at 1 %, far beyond the sensor
    pump(std::chrono::milliseconds(100));
    EXPECT_TRUE(questions().empty()) << "a region off the sensor is not offered";
    EXPECT_GE(count("ROI not applied: the drawn area does not cover the sensor"), 1u);
}
