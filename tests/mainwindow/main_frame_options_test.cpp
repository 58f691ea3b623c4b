// The main frame's DSLR lists and messages, filter-wheel moves, snapshot, plate-solver image,
// profile commands and view options, under a real display (Xvfb).
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/settings_files.h"
#include "app/stored_files.h"
#include "entry/startup.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "camera/fake_camera.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "equipment/filter_wheel_engine.h"
#include "mainwindow/profile_operations.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using frame_test::read_file;

// The frame with its protected widgets and driver slot opened for the checks.
class Probe_Frame : public UI__Orvantel_Capture {
public:
    using UI__Orvantel_Capture::UI__Orvantel_Capture;
    void use_camera(Cam_Processor* driver) { camera = driver; }
    bool has_engine() const { return capture_engine != nullptr; }
    qzProgress* progress() const { return tool_progress; }
    wxButton* fire_shutter() const { return fire_shutter_button; }
    wxButton* shutter_loop() const { return shutter_loop_button; }
    wxButton* live_view_control() const { return live_view_button; }
    wxButton* snapshot_button() const { return take_snapshot_button; }
    wxButton* snapshot_config() const { return snapshot_config_button; }
    wxGauge* battery() const { return battery_gauge; }
    wxChoice* iso() const { return iso_choice; }
    wxChoice* fstop() const { return fstop_choice; }
    wxChoice* target() const { return capture_target_choice; }
    qzSlider64* exposure() const { return exposure_slider; }
    qzTextCtrl* exposure_text() const { return exposure_field; }
    wxChoice* profiles() const { return profile_choice; }
    wxButton* profile_button(int id) const
    {
        return id == 12034 ? profile_new : id == 12035 ? profile_manage : id == 12036 ? profile_save : profile_load;
    }
    wxMenu* wheel_menu() const { return filter_wheel_menu; }
    wxCheckBox* flop() const { return flop_box; }
    wxCheckBox* flip() const { return flip_box; }
    wxCheckBox* bayer_auto() const { return bayer_auto_box; }
    wxSlider* display_performance() const { return display_performance_slider; }
};

class Options_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        fs::remove_all(home() + "/Desktop/Orvantel DATA");
        log_path = home() + "/options.log";
        capture.start(log_path);
    }
    void TearDown() override
    {
        if (main_frame)
            stop();
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", read_file(log_path).c_str());
    }
    std::string log() const { return capture.text(); }
    Probe_Frame* start()
    {
        frame = new Probe_Frame("Orvantel Zivizuv test");
        main_frame = frame;
        EXPECT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(150));
        boxes->clear();
        return frame;
    }
    void stop()
    {
        // A driver lent without an engine is the test's own; one attached with its engine is the
        // frame's, and the close stops its capture thread as a user's close does (taken away, it
        // would leave that thread running on after the frame).
        if (!frame->has_engine())
            frame->use_camera(nullptr);
        frame->shutdown_main_frame(false);
        frame_test::main_frame_closes();
        ASSERT_EQ(main_frame, nullptr);
        frame = nullptr;
    }
    void send(int id, const std::string& text = {}, int value = 0)
    {
        Orv_SendEvent_text_int(frame, text, value, Orvantel::Ids::Message_Id{id});
        pump(std::chrono::milliseconds(60));
    }
    void command(wxEventType type, int id, bool checked = false)
    {
        wxCommandEvent event(type, id);
        event.SetInt(checked ? 1 : 0);
        event.SetEventObject(frame);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    std::vector<std::pair<std::string, std::string>> shown() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : boxes->requests())
            out.emplace_back(r.title, r.text);
        return out;
    }
    bool checked(int id) const { return frame->GetMenuBar()->FindItem(id)->IsChecked(); }
    // The lines of the window's log pane (its first list box), newest first.
    std::vector<std::string> pane_lines() const
    {
        std::vector<std::string> out;
        std::vector<wxWindow*> todo{frame};
        while (!todo.empty()) {
            wxWindow* w = todo.front();
            todo.erase(todo.begin());
            if (auto* list = dynamic_cast<wxListBox*>(w)) {
                for (unsigned i = 0; i < list->GetCount(); ++i)
                    out.push_back(list->GetString(i).utf8_string());
                return out;
            }
            for (wxWindow* child : w->GetChildren())
                todo.push_back(child);
        }
        return out;
    }
    bool pane_has(const std::string& part) const
    {
        for (const std::string& line : pane_lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
    frame_test::Log_Capture capture;
    Probe_Frame* frame = nullptr;
};

// A DSLR whose setting lists are scripted: list id -> (entries, current); a missing list
// throws as the driver does for a setting the camera lacks.
class Dslr_Camera : public Testing::Fake_Camera {
public:
    std::map<int32_t, std::pair<std::vector<std::string>, int32_t>> lists;
    bool bulb = true;
    int32_t selected = -1;
    std::vector<std::pair<int32_t, int32_t>> sent;
    void select_dslr_parameter(int32_t id) override
    {
        if (!lists.count(id))
            throw std::runtime_error("Setting not supported by camera");
        selected = id;
    }
    int32_t get_dslr_parameter(int32_t id, int32_t& current) override
    {
        current = lists.at(id).second;
        return static_cast<int32_t>(lists.at(id).first.size());
    }
    std::string get_dslr_choice_text(int32_t id, int32_t index) override { return lists.at(id).first.at(index); }
    bool has_control(int32_t id) override { return id == 11505 ? bulb : true; }
    void set_control(int32_t id, int32_t value, const std::string&) override { sent.emplace_back(id, value); }
};

std::vector<std::string> entries(wxChoice* choice)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        out.push_back(choice->GetString(i).utf8_string());
    return out;
}

} // namespace

TEST_F(Options_Test, DslrListsFillTheirChoicesAndMarkOnlyListsWorthChoosing)
{
    start();
    Dslr_Camera first;
    first.lists[11502] = {{"100", "200", "400"}, 1};   // ISO
    first.lists[11501] = {{"5.6"}, 0};                 // one F-stop only
    frame->use_camera(&first);
    frame->fill_dslr_iso_choice();
    frame->fill_dslr_fstop_choice();
    frame->fill_dslr_capture_target_choice();          // the camera lacks the list
    EXPECT_EQ(entries(frame->iso()), (std::vector<std::string>{"100", "200", "400"}));
    EXPECT_EQ(frame->iso()->GetSelection(), 1);
    EXPECT_EQ(frame->control_support[62], 1);
    EXPECT_TRUE(entries(frame->fstop()).empty());
    EXPECT_EQ(frame->control_support[63], 0);
    EXPECT_TRUE(entries(frame->target()).empty());
    EXPECT_EQ(frame->control_support[61], 0);

    // A second DSLR leaves only its own entries, ISO included.
    Dslr_Camera second;
    second.lists[11502] = {{"800", "1600"}, 0};
    frame->use_camera(&second);
    frame->fill_dslr_iso_choice();
    EXPECT_EQ(entries(frame->iso()), (std::vector<std::string>{"800", "1600"}));
    EXPECT_EQ(frame->iso()->GetSelection(), 0);
}

TEST_F(Options_Test, ShutterListDrivesTheExposureSliderAndTheSupportFlags)
{
    start();
    Dslr_Camera camera;
    camera.bulb = false;
    camera.lists[11500] = {{"1/4000"}, 0};
    frame->use_camera(&camera);
    frame->check_dslr_shutter_support();
    EXPECT_EQ(frame->control_support[20], 1);
    EXPECT_EQ(frame->control_support[3], 0) << "a single shutter speed leaves nothing to set";
    EXPECT_EQ(frame->control_support[64], 0) << "no bulb control";
    EXPECT_EQ(frame->exposure_text()->GetValue(), "1/4000");

    camera.lists[11500] = {{"1/100", "1/2", "30", "Bulb"}, 2};
    camera.bulb = true;
    frame->check_dslr_shutter_support();
    EXPECT_EQ(frame->control_support[3], 1);
    EXPECT_EQ(frame->control_support[64], 1);
    EXPECT_EQ(frame->exposure()->get_max(), 3);
    EXPECT_EQ(frame->exposure()->get_value(), 2);
    EXPECT_EQ(frame->exposure_text()->GetValue(), "30");
    EXPECT_EQ(frame->dslr_exposure_list_value(0), 1);
    EXPECT_EQ(frame->dslr_exposure_list_value(2), 30);
    EXPECT_EQ(frame->dslr_exposure_list_value(3), 0);
    EXPECT_TRUE(boxes->requests().empty());

    camera.lists.clear();
    frame->check_dslr_shutter_support();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].first, "Warning");
    for (int type : {64, 20, 3, 60})
        EXPECT_EQ(frame->control_support[type], 0) << type;
}

TEST_F(Options_Test, PostedDslrMessagesRestoreTheControlsAndEndTheShutterLoop)
{
    start();
    Dslr_Camera camera;
    camera.lists[11500] = {{"1/100", "2", "30"}, 0};
    frame->use_camera(&camera);

    // A photo that ends under a dialog's run leaves the unlock to the dialog's end message.
    frame->dslr_run_active = true;
    frame->dslr_photo_in_progress = true;
    send(1000053);
    EXPECT_FALSE(frame->dslr_photo_in_progress);
    send(1000017);
    EXPECT_FALSE(frame->dslr_run_active);

    // In a shutter loop each finished photo fires the next one at once.
    frame->shutter_loop_running = true;
    frame->dslr_photo_in_progress = false;
    send(1000053);
    EXPECT_TRUE(frame->dslr_photo_in_progress) << "the next photo was taken";

    // A failure ends the loop, relabels its button and unlocks.
    frame->shutter_loop()->SetLabel("Stop Loop");
    frame->fire_shutter()->SetLabel("Cancel Bulb Exposure");
    frame->fire_shutter()->Enable(false);
    send(1000020, "Camera busy");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0], (std::pair<std::string, std::string>{"Error", "Camera busy"}));
    EXPECT_FALSE(frame->shutter_loop_running);
    EXPECT_FALSE(frame->dslr_photo_in_progress);
    EXPECT_EQ(frame->shutter_loop()->GetLabel(), "Shutter Loop");
    EXPECT_EQ(frame->fire_shutter()->GetLabel(), "Fire Shutter");
    EXPECT_TRUE(frame->fire_shutter()->IsEnabled());

    // A live-view start failure puts back the exposure from before live view.
    boxes->clear();
    frame->live_view.active = true;
    frame->live_view_control()->SetLabel("DSLR: Live View: ON");
    frame->exposure()->set_range(0, 2);
    frame->live_view.saved_exposure = 2;
    frame->live_view.saved_exposure_text = "30";
    frame->exposure()->set_value(0);
    send(1000020, "No live view");
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].second, "An error occurred while attempting to start Live View.\n\nNo live view");
    EXPECT_FALSE(frame->live_view.active);
    EXPECT_EQ(frame->live_view_control()->GetLabel(), "DSLR: Live View: OFF");
    EXPECT_EQ(frame->exposure()->get_value(), 2);
    EXPECT_EQ(frame->exposure_text()->GetValue(), "30");

    // Battery, delay countdown and the manual-trigger wait.
    send(1000055, "", 42);
    EXPECT_EQ(frame->battery()->GetValue(), 42);
    EXPECT_NE(log().find("[MAIN] Got battery value: 42"), std::string::npos);
    for (int n : {5, 4, 1}) {
        send(1000077, "", n);
        EXPECT_EQ(frame->progress()->get_text(), wxString::Format("Delayed - Exposing in: %ds", n));
    }
    frame->capture_state.exposure_delay_s = -1;
    send(1000077, "", 10000);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(3), "FPS: STOPPED");
    EXPECT_EQ(frame->progress()->get_text(), "Exposure Loop Stopped");
    send(1000077, "", 10002);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(3), "FPS: -");
    EXPECT_EQ(frame->progress()->get_text(), "Short Exposure Mode");

    // The exposure re-apply sends the slider's entry as the shutter speed.
    frame->long_exposure_mode = true;
    frame->exposure()->set_value(2);
    send(1000019);
    EXPECT_EQ(frame->capture_state.exposure.load(), 30000);
    ASSERT_FALSE(camera.sent.empty());
    EXPECT_EQ(camera.sent.back(), (std::pair<int32_t, int32_t>{11500, 2}));
    frame->long_exposure_mode = false;
}

TEST_F(Options_Test, FilterWheelMovesMarkTheCurrentSlotAndRatiosAreClamped)
{
    start();
    const std::string file = home() + "/filter_wheel.conf";
    auto* wheel = new ::FilterWheel_Engine(3, file);
    wheel->set_filter("Red", 2.0, 0);
    wheel->set_filter("Green", 0.5, 1);
    wheel->set_filter("Blue", 1.0, 2);
    frame->control_support[3] = 1;
    frame->exposure_minimum = 1;
    frame->exposure_maximum = 100000;
    frame->exposure()->set_range(1, 100000);
    frame->exposure()->set_value(600);   // 600 ms: no driver, one unit per millisecond
    frame->wheel_menu()->Check(10051, true);
    frame->attach_filter_wheel(wheel);
    ASSERT_NE(frame->wheel_menu()->FindItem(10052), nullptr);
    EXPECT_EQ(frame->wheel_menu()->GetLabel(10053), "Position: 2 : Green ( Ratio: 0.50 )");

    frame->move_filter_wheel(10052);
    EXPECT_EQ(wheel->get_position(), 1);
    EXPECT_EQ(frame->wheel_menu()->GetLabel(10052), "Position: 1 : Red ( Ratio: 2.00 ) - Current");
    EXPECT_EQ(frame->capture_state.exposure.load(), 1000) << "600 ms x 2 is capped at 1000 ms in short mode";
    EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(3));
    EXPECT_EQ(frame->progress()->get_text(), "Filter Ratio: 2.0 = 1000 ms");

    // The slot already held still moves and rebuilds the menu.
    frame->move_filter_wheel(10052);
    EXPECT_EQ(frame->wheel_menu()->GetLabel(10052), "Position: 1 : Red ( Ratio: 2.00 ) - Current");
    EXPECT_EQ(frame->wheel_menu()->GetMenuItemCount(), 5u + 3u) << "the old entries were replaced";

    frame->wheel_menu()->Check(10051, false);
    frame->move_filter_wheel(10053);
    EXPECT_EQ(frame->capture_state.exposure.load(), 600) << "without ratios the slider value applies";

    frame->disconnect_filter_wheel();
    EXPECT_EQ(frame->connected_filter_wheel(), nullptr);
    EXPECT_EQ(frame->wheel_menu()->FindItem(10052), nullptr);
    EXPECT_TRUE(frame->wheel_menu()->IsEnabled(10048));
    EXPECT_FALSE(frame->wheel_menu()->IsEnabled(10049));
    EXPECT_NE(log().find("EVENTS: FW Disconnected"), std::string::npos);
}

TEST_F(Options_Test, PlateSolverRequestBorrowsTheSaveParametersAndTheRestoreGivesThemBack)
{
    start();
    wxDialog dialog(frame, wxID_ANY, "Astrometry");
    std::vector<std::string> answers;
    dialog.Bind(wxEVT_TEXT, [&](wxCommandEvent& e) { answers.push_back(e.GetString().utf8_string()); }, 1000008);
    auto& names = frame->settings.Filename_Parameters;
    names.prefix = "M42";
    names.extension = ".fits";
    names.index = 17;
    names.path = home() + "/captures";
    frame->capture_state.output_format = 4;
    frame->capture_state.capture_kind = 1;

    frame->take_plate_solver_image(&dialog, "/tmp/solve-folder");
    pump(std::chrono::milliseconds(50));
    EXPECT_EQ(answers, (std::vector<std::string>{"Is the camera connected and streaming?"}));
    EXPECT_EQ(names.prefix, "M42") << "nothing changes without a camera";
    EXPECT_FALSE(frame->capture_state.capture_running);

    frame->camera_connected = true;
    frame->take_plate_solver_image(&dialog, "/tmp/solve-folder");
    EXPECT_EQ(names.prefix, "solve");
    EXPECT_EQ(names.extension, ".tiff");
    EXPECT_EQ(names.index, 0);
    EXPECT_EQ(names.path, "/tmp/solve-folder");
    EXPECT_FALSE(frame->settings.Capture_Parameters.timestamp_toggle);
    EXPECT_EQ(frame->capture_state.output_format.load(), 3);
    EXPECT_EQ(frame->capture_state.capture_kind.load(), 5);
    EXPECT_TRUE(frame->capture_state.plate_solve_pending);
    EXPECT_TRUE(frame->capture_state.capture_running);
    EXPECT_TRUE(frame->capture_state.skip_directory_creation) << "the image goes straight into the folder";
    // A second request before the restore keeps the user's parameters of the first.
    frame->take_plate_solver_image(&dialog, "/tmp/solve-folder");

    frame->restore_save_parameters();
    EXPECT_EQ(names.prefix, "M42");
    EXPECT_EQ(names.extension, ".fits");
    EXPECT_EQ(names.index, 17);
    EXPECT_EQ(names.path, home() + "/captures");
    EXPECT_TRUE(frame->settings.Capture_Parameters.timestamp_toggle);
    EXPECT_EQ(frame->capture_state.output_format.load(), 4);
    EXPECT_EQ(frame->capture_state.capture_kind.load(), 1);
    EXPECT_FALSE(frame->capture_state.plate_solve_pending);
    EXPECT_FALSE(frame->capture_state.capture_running);
    EXPECT_FALSE(frame->capture_state.skip_directory_creation);
    frame->camera_connected = false;
}

// A capture of the user's own is going (the capture dialog's, the motion test's): the solver's
// request is refused with a reason the dialog shows, the run keeps its parameters, and the
// restore the dialog sends after the refusal lowers no flag and puts nothing back.
TEST_F(Options_Test, PlateSolverRequestIsRefusedWhileACaptureRuns)
{
    start();
    wxDialog dialog(frame, wxID_ANY, "Astrometry");
    std::vector<std::string> answers;
    dialog.Bind(wxEVT_TEXT, [&](wxCommandEvent& e) { answers.push_back(e.GetString().utf8_string()); }, 1000008);
    auto& names = frame->settings.Filename_Parameters;
    auto& state = frame->capture_state;
    names.prefix = "Jupiter";
    names.extension = ".ser";
    names.index = 8;
    names.path = home() + "/captures";
    state.output_format = 1;
    state.capture_kind = 0;
    frame->camera_connected = true;
    // An earlier solve's parameters are still set aside.
    frame->take_plate_solver_image(&dialog, "/tmp/solve-folder");
    frame->restore_save_parameters();
    names.prefix = "Saturn";
    state.capture_running = true;

    frame->take_plate_solver_image(&dialog, "/tmp/solve-folder");
    pump(std::chrono::milliseconds(50));
    EXPECT_EQ(answers,
              (std::vector<std::string>{"A capture is running. Stop it before taking an image for the plate solver."}));
    EXPECT_EQ(names.prefix, "Saturn");
    EXPECT_EQ(names.path, home() + "/captures");
    EXPECT_EQ(state.capture_kind.load(), 0);
    EXPECT_FALSE(state.plate_solve_pending);

    frame->restore_save_parameters();
    EXPECT_TRUE(state.capture_running) << "the user's run goes on";
    EXPECT_EQ(names.prefix, "Saturn") << "nothing of the earlier solve is put back";
    EXPECT_EQ(state.output_format.load(), 1);
    state.capture_running = false;
    frame->camera_connected = false;
}

namespace {

// Files below folder whose name ends in ending.
std::vector<fs::path> files_ending(const std::string& folder, const std::string& ending)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().string().size() >= ending.size() &&
            it->path().string().compare(it->path().string().size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(it->path());
    return out;
}

} // namespace

TEST_F(Options_Test, SnapshotSavesOneFileInTheSnapshotFolderAndPutsTheCaptureParametersBack)
{
    start();
    const std::string folder = home() + "/snapshots";
    fs::create_directories(folder);
    auto& names = frame->settings.Filename_Parameters;
    names.path = folder;
    names.prefix = "Capture";
    names.extension = ".ser";
    names.index = 40;
    names.snapshot_index = 5;
    names.snapshot_prefix = "Moon";
    frame->capture_state.output_format = 2;
    frame->capture_state.debayer_output = 0;
    frame->capture_state.debayer_algorithm = 1024;
    frame->capture_state.sixteen_bit_mapping = 0;

    auto* camera = new Testing::Fake_Camera(64, 48, 0, 0);
    camera->colour = false;
    camera->on_read = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    camera->set_mode(Ids::engine_simulator);
    camera->set_capture_state(&frame->capture_state);
    auto* engine = new simulator_Engine(frame->engine_event_target(), &frame->settings, &frame->capture_state, camera,
                                        &frame->capture_log_source);
    engine->set_services(default_engine_services_core(nullptr, &frame->capture_state));
    engine->setup(nullptr);
    frame->attach_camera(camera, engine);

    struct Round {
        int snapshot_format, fits_extension;
        const char* ending;
    };
    for (const Round& round : {Round{3, 0, ".tiff"}, Round{4, 1, ".fit"}}) {
        SCOPED_TRACE(round.ending);
        frame->settings.Capture_Parameters.snapshot_format = round.snapshot_format;
        frame->settings.Metadata_FITS.file_extension = round.fits_extension;
        const int snapshot_index = names.snapshot_index;
        frame->take_snapshot();
        EXPECT_FALSE(frame->snapshot_button()->IsEnabled());
        EXPECT_FALSE(frame->snapshot_config()->IsEnabled());
        EXPECT_EQ(frame->snapshot_button()->GetToolTipText(), "Snapshot in progress");
        EXPECT_EQ(frame->capture_state.debayer_output.load(), 2);
        EXPECT_EQ(frame->capture_state.debayer_algorithm.load(), 1026);
        EXPECT_EQ(frame->capture_state.sixteen_bit_mapping.load(), 1);
        // The window puts the parameters back when the engine's notice of the saved frame
        // reaches it, as it does for a user; the next round starts only after that, so no
        // notice of this one is left to end the next snapshot early.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(frame->snapshot_button()->IsEnabled() && !frame->capture_state.capture_running) &&
               std::chrono::steady_clock::now() < give_up)
            pump(std::chrono::milliseconds(10));
        const std::vector<fs::path> saved = files_ending(folder, round.ending);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].parent_path().filename(), "Snapshot");
        EXPECT_EQ(saved[0].filename().string().rfind("Moon__" + std::string(snapshot_index < 10 ? "00000" : "0000") +
                                                        std::to_string(snapshot_index),
                                                    0),
                  0u)
            << saved[0];
        EXPECT_EQ(names.prefix, "Capture");
        EXPECT_EQ(names.extension, ".ser");
        EXPECT_EQ(names.index, 40);
        EXPECT_EQ(names.snapshot_index, snapshot_index + 1);
        EXPECT_EQ(frame->capture_state.output_format.load(), 2);
        EXPECT_EQ(frame->capture_state.debayer_output.load(), 0);
        EXPECT_EQ(frame->capture_state.debayer_algorithm.load(), 1024);
        EXPECT_EQ(frame->capture_state.sixteen_bit_mapping.load(), 0);
        EXPECT_TRUE(frame->snapshot_button()->IsEnabled());
        EXPECT_TRUE(frame->snapshot_config()->IsEnabled());
        EXPECT_EQ(frame->snapshot_button()->GetToolTipText(), "");
        // The log pane tells where the snapshot went.
        const std::string told = "Snapshot " + std::to_string(snapshot_index) + " of Moon saved in " +
                                 saved[0].parent_path().string();
        EXPECT_TRUE(pane_has(told)) << told << "\n" << ::testing::PrintToString(pane_lines());
        // The file is a whole image of its format.
        const std::string check = round.snapshot_format == 3 ? "tiffinfo" : "fitsverify -q";
        if (std::system(("command -v " + check.substr(0, check.find(' ')) + " > /dev/null").c_str()) == 0) {
            EXPECT_EQ(std::system((check + " '" + saved[0].string() + "' > /dev/null 2>&1").c_str()), 0)
                << check << " " << saved[0];
        }
        fs::remove(saved[0]);
    }
    // The edited object name is kept for the next start.
    frame->snapshot_record()->object_name = "Venus";
    stop();
    // The close stopped the capture thread and freed its camera: none is left running on.
    EXPECT_NE(log().find("[MAIN] video handler is dead"), std::string::npos);
    EXPECT_NE(read_file(home() + "/.Orvantel/orvantel_settings.conf").find("Venus"), std::string::npos);
}

TEST_F(Options_Test, ASnapshotEndWithoutARunningSnapshotChangesNothing)
{
    // The record is freed by a master reset; a notice queued before it must find nothing to restore.
    start();
    auto& names = frame->settings.Filename_Parameters;
    names.prefix = "Capture";
    names.snapshot_index = 3;
    ASSERT_EQ(frame->snapshot_record(), nullptr);
    const bool enabled = frame->snapshot_button()->IsEnabled();
    frame->restore_after_snapshot();
    EXPECT_EQ(names.prefix, "Capture");
    EXPECT_EQ(names.snapshot_index, 3);
    EXPECT_EQ(frame->snapshot_button()->IsEnabled(), enabled);
}

namespace {

// Records every controller operation; profile names and their fit are scripted.
class Fake_Profiles : public Profile_Operations {
public:
    struct Script {
        std::vector<std::string> calls;
        std::vector<std::string> stored = {"Jupiter", "Saturn"};
        bool valid = true;
        bool dialog_accepts = true;
        std::string dialog_name = "Mars";
        int32_t stored_flip = 2;
        size_t camera_rows = 0, function_rows = 0, software_rows = 0;
    };
    Fake_Profiles(Script& script, UI__Orvantel_Capture* frame) : s(script), frame(frame) {}
    void set_context(Capture_State&, Cam_Processor*, Support_Flags supported, const Control_Ranges&,
                     const Exposure_Limits&, bool) override
    {
        s.calls.push_back("context:" + std::to_string(supported.size()));
    }
    int populate_profile_choice(Profile_Choice& choice) override
    {
        s.calls.push_back("populate");
        choice.clear();
        for (const auto& n : s.stored)
            choice.append(n);
        if (!s.stored.empty())
            choice.select(0);
        return static_cast<int>(s.stored.size());
    }
    void set_current_profile(const std::string& name) override { s.calls.push_back("current:" + name); }
    void store_profile_values(const std::string& name, bool fresh) override
    {
        s.calls.push_back("store:" + name + (fresh ? ":new" : ":update"));
    }
    bool validate_profile(const std::string& name) override
    {
        s.calls.push_back("validate:" + name);
        return s.valid;
    }
    void apply_auto_values(const std::string&) override { s.calls.push_back("auto"); }
    void apply_camera_values(Slider_Pairs pairs, const std::string&) override
    {
        s.calls.push_back("camera");
        s.camera_rows = pairs.size();
        frame->capture_state.flip_mode = s.stored_flip;
    }
    void apply_function_values(Slider_Pairs pairs, const std::string&) override
    {
        s.calls.push_back("function");
        s.function_rows = pairs.size();
    }
    void apply_software_values(Slider_Pairs pairs, const std::string&) override
    {
        s.calls.push_back("software");
        s.software_rows = pairs.size();
    }
    void apply_preview_values(const std::string&) override
    {
        s.calls.push_back("preview");
        frame->apply_profile_function(Control_Id(999012), 1);
    }
    void apply_exposure_values(const std::string&) override { s.calls.push_back("exposure"); }
    bool run_profiles_dialog(wxWindow*, Cam_Processor*, int mode, const std::string& title, std::string& name,
                             bool) override
    {
        s.calls.push_back("dialog:" + std::to_string(mode) + ":" + title);
        if (s.dialog_accepts)
            name = s.dialog_name;
        return s.dialog_accepts;
    }

private:
    Script& s;
    UI__Orvantel_Capture* frame;
};

} // namespace

TEST_F(Options_Test, ProfileButtonsAreRefusedForDslrsAndDuringCalibrationButTheChoiceStillWorks)
{
    start();
    Fake_Profiles::Script script;
    frame->make_profile_controller = [&] { return std::make_unique<Fake_Profiles>(script, frame); };
    frame->refresh_profile_choice();
    frame->camera_connected = true;
    frame->engine_mode = Ids::engine_dslr;
    for (int id : {12034, 12036, 12037})
        command(wxEVT_BUTTON, id);
    ASSERT_EQ(shown().size(), 3u);
    for (const auto& [title, text] : shown()) {
        EXPECT_EQ(title, "Not Supported");
        EXPECT_EQ(text, "Profiles are not currently implemented for DSLR cameras.");
    }
    script.calls.clear();
    command(wxEVT_BUTTON, 12035);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"context:88", "dialog:2:Manage Profiles", "populate"}));

    boxes->clear();
    script.calls.clear();
    frame->engine_mode = Ids::engine_zwo;
    frame->capture_state.calibration_mode = 8;
    for (int id : {12034, 12035, 12036, 12037})
        command(wxEVT_BUTTON, id);
    ASSERT_EQ(shown().size(), 4u);
    for (const auto& box : shown())
        EXPECT_EQ(box.second, "You must disable calibration before using this function..");
    EXPECT_TRUE(script.calls.empty());
    frame->profiles()->SetSelection(1);
    command(wxEVT_CHOICE, 12076);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"context:88", "current:Saturn"}));
    frame->capture_state.calibration_mode = 6;
    frame->camera_connected = false;
}

// A profile store that is another program's database (or damaged): the window starts, the box
// at start-up names the file, the choice says "Database Error", every profile button is off
// and tells why, and the file is left as it was.
TEST_F(Options_Test, AProfileStoreThatCannotBeUsedDisablesTheProfileButtonsAndSaysWhy)
{
    forget_unreadable_files();
    fs::create_directories(home() + "/.Orvantel");
    {
        // Not a first run: the user's settings are there.
        Main_Settings stored;
        Connection_Monitor_Settings monitor;
        Camera_Buffer_Settings buffers;
        Preview_Mode_Setting mode{1};
        write_main_settings(stored, monitor, buffers, mode);
    }
    const std::string store = home() + "/.Orvantel/orv_profiles.db";
    std::ofstream(store, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(4000, '\x5a');
    const std::string before = read_file(store);

    frame = new Probe_Frame("Orvantel Zivizuv test");
    main_frame = frame;
    ASSERT_TRUE(frame_test::show(frame));
    pump(std::chrono::milliseconds(150));
    const auto warnings = shown();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].first, "Warning");
    EXPECT_NE(warnings[0].second.find(store + "\n"), std::string::npos) << warnings[0].second;
    EXPECT_NE(warnings[0].second.find("the camera-settings profiles cannot be used"), std::string::npos);

    EXPECT_EQ(entries(frame->profiles()), (std::vector<std::string>{"Database Error"}));
    for (int id : {12034, 12035, 12036, 12037}) {
        wxButton* button = frame->profile_button(id);
        EXPECT_FALSE(button->IsEnabled()) << id;
        ASSERT_NE(button->GetToolTip(), nullptr) << id;
        EXPECT_NE(button->GetToolTip()->GetTip().utf8_string().find(store), std::string::npos) << id;
    }
    EXPECT_EQ(read_file(store), before);
    forget_unreadable_files();
}

TEST_F(Options_Test, WithNoStoredProfileThePlaceholderIsNeverMadeCurrentOrSaved)
{
    start();
    Fake_Profiles::Script script;
    script.stored.clear();
    frame->make_profile_controller = [&] { return std::make_unique<Fake_Profiles>(script, frame); };
    frame->refresh_profile_choice();
    EXPECT_EQ(entries(frame->profiles()), (std::vector<std::string>{"No Profiles Defined"}));
    EXPECT_EQ(frame->profiles()->GetSelection(), 0);
    EXPECT_TRUE(frame->profile_button(12034)->IsEnabled());
    for (int id : {12035, 12036, 12037})
        EXPECT_FALSE(frame->profile_button(id)->IsEnabled()) << id;

    script.calls.clear();
    command(wxEVT_CHOICE, 12076);
    command(wxEVT_BUTTON, 12036);
    command(wxEVT_BUTTON, 12037);
    EXPECT_TRUE(script.calls.empty()) << script.calls.front();
    for (int id : {12035, 12036, 12037})
        EXPECT_FALSE(frame->profile_button(id)->IsEnabled()) << id;

    // "New" stores the named profile without asking; a cancelled dialog stores nothing.
    script.dialog_accepts = false;
    command(wxEVT_BUTTON, 12034);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"context:88", "dialog:1:Create New Profile"}));
    script.calls.clear();
    script.dialog_accepts = true;
    script.stored = {"Mars"};
    command(wxEVT_BUTTON, 12034);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"context:88", "dialog:1:Create New Profile", "populate",
                                                      "store:Mars:new"}));
    EXPECT_EQ(entries(frame->profiles()), (std::vector<std::string>{"Mars"}));
    EXPECT_TRUE(frame->profile_button(12037)->IsEnabled());
}

TEST_F(Options_Test, LoadingAProfileRunsTheControllerStepsInOrderAndFitsTheWindow)
{
    start();
    Fake_Profiles::Script script;
    frame->make_profile_controller = [&] { return std::make_unique<Fake_Profiles>(script, frame); };
    frame->refresh_profile_choice();
    frame->bayer_auto()->SetValue(false);
    frame->capture_state.bayer_auto = false;
    script.calls.clear();
    command(wxEVT_BUTTON, 12037);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"context:88", "validate:Jupiter", "auto", "camera", "function",
                                                      "software", "preview", "exposure"}));
    EXPECT_EQ(script.camera_rows, 12u);
    EXPECT_EQ(script.function_rows, 3u);
    EXPECT_EQ(script.software_rows, 4u);
    EXPECT_FALSE(frame->flop()->GetValue());
    EXPECT_TRUE(frame->flip()->GetValue()) << "stored flip mode 2 is vertical only";
    EXPECT_TRUE(frame->bayer_auto()->GetValue());
    EXPECT_TRUE(frame->capture_state.bayer_auto);
    EXPECT_EQ(frame->display_performance()->GetValue(), 0) << "stored display performance 1 is position 0";
    EXPECT_NE(log().find("[MAIN --->>> Successfully applied profile values for profile: Jupiter"), std::string::npos);

    // A profile of another camera changes nothing.
    script.valid = false;
    script.stored_flip = 3;
    script.calls.clear();
    command(wxEVT_BUTTON, 12037);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"context:88", "validate:Jupiter"}));
    EXPECT_FALSE(frame->flop()->GetValue());
    EXPECT_NE(log().find("[MAIN --->>> Apply profile failed, profile not valid for the connected camera"),
              std::string::npos);
}

TEST_F(Options_Test, FontSizeChangeAsksFirstAndRestartsWithTheNewSizeStored)
{
    start();
    ASSERT_TRUE(checked(10013));
    boxes->push_answer(Message_Answer_Button::no);
    frame->GetMenuBar()->FindItem(10015)->Check(true);   // the toolkit checked the clicked item
    command(wxEVT_MENU, 10015, true);
    EXPECT_TRUE(checked(10013));
    EXPECT_FALSE(checked(10015));
    EXPECT_EQ(frame->settings.General.font_size, 0);
    EXPECT_NE(log().find("[MAIN] Font size is Small"), std::string::npos);

    auto& app = static_cast<Orvantel_Startup&>(*wxTheApp);
    ASSERT_FALSE(app.restart_is_requested());
    boxes->clear();
    boxes->push_answer(Message_Answer_Button::yes);
    boxes->push_answer(Message_Answer_Button::ok);
    command(wxEVT_MENU, 10016, true);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[1].second.rfind("You must restart the software to apply this change.", 0), 0u);
    EXPECT_TRUE(app.restart_is_requested());
    app.withdraw_restart();   // the test executable must not be started again at its end
    frame_test::main_frame_closes();
    ASSERT_EQ(main_frame, nullptr) << "the frame shut down for the restart";
    frame = nullptr;
    EXPECT_EQ(read_font_size_addition(), 3) << "the next start adds 3 points to every font";
}

TEST_F(Options_Test, DisplayUnitsRewriteTheFieldsAndDarkModeIsWrittenWithoutRestart)
{
    start();
    auto* gain = dynamic_cast<wxSlider*>(frame->FindWindow(15001));
    auto* gain_field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16000));
    auto* gamma_field = dynamic_cast<wxTextCtrl*>(frame->FindWindow(16003));
    ASSERT_TRUE(gain && gain_field && gamma_field);
    gain->SetRange(0, 400);
    gain->SetValue(100);
    gain_field->ChangeValue("100");
    gamma_field->ChangeValue("x");

    // Without a camera only the check marks change.
    command(wxEVT_MENU, 10018, true);
    EXPECT_TRUE(checked(10018));
    EXPECT_FALSE(checked(10017));
    EXPECT_EQ(gain_field->GetValue(), "100");

    frame->camera_connected = true;
    frame->control_support[4] = 1;
    frame->control_ranges[4] = {0, 400, 100};
    frame->control_support[5] = 0;
    command(wxEVT_MENU, 10018, true);
    EXPECT_TRUE(frame->settings.General.display_units);
    EXPECT_EQ(gain_field->GetValue(), "25 %");
    EXPECT_EQ(gamma_field->GetValue(), "") << "a control the camera lacks";
    command(wxEVT_MENU, 10017, true);
    EXPECT_TRUE(checked(10017));
    EXPECT_EQ(gain_field->GetValue(), "100");
    frame->camera_connected = false;

    boxes->clear();
    command(wxEVT_MENU, 11015, true);
    EXPECT_TRUE(checked(11015));
    EXPECT_FALSE(checked(11014));
    bool follow_system = true;
    read_darkmode_option(follow_system);
    EXPECT_FALSE(follow_system);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].first, "Information");
    pump(std::chrono::milliseconds(50));
    EXPECT_EQ(main_frame, frame) << "dark mode waits for the user's own restart";
}
