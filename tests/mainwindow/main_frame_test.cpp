// The main frame under a real display (Xvfb): start-up with its settings, the start-up size,
// the worker messages, and shutdown with and without a capture thread that stops.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/settings_files.h"
#include "entry/startup.h"
#include "camera/family_engines.h"
#include "camera/fake_camera.h"
#include "mainwindow/control_ranges.h"
#include "mainwindow/histogram_picture.h"
#include "panels/controls_camera.h"
#include "panels/controls_filterwheel.h"
#include "panels/controls_focuser.h"
#include "panels/controls_general.h"
#include "panels/controls_guider.h"
#include "panels/controls_mount.h"
#include "panels/controls_stacking.h"
#include "panels/geo_chrono_handler.h"
#include "solving/ui_astrometrics_image.h"
#include "solving/ui_astrometry.h"
#include "solving/ui_meridian_flip.h"

#include <gtest/gtest.h>

#include <wx/listbox.h>
#include <wx/menu.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using frame_test::read_file;

std::string conf(const std::string& name) { return home() + "/.Orvantel/" + name + ".conf"; }

// Every test starts from an empty settings folder and a fresh log file.
class Frame_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        fs::remove_all(home() + "/Desktop/Orvantel DATA");
        // The program's log goes to standard output with the console switch; here into a file.
        log_path = home() + "/frame.log";
        capture.start(log_path);
    }
    void TearDown() override
    {
        capture.stop();
        // The failure texts went into the log file with the program's lines: show them.
        if (HasFailure())
            std::printf("%s\n", read_file(log_path).c_str());
    }
    frame_test::Log_Capture capture;

    std::string log() const { return capture.text(); }

    UI__Orvantel_Capture* start()
    {
        auto* frame = new UI__Orvantel_Capture("Orvantel Zivizuv test");
        main_frame = frame;
        EXPECT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(150));
        return frame;
    }
    void stop(UI__Orvantel_Capture* frame)
    {
        frame->shutdown_main_frame(false);
        frame_test::main_frame_closes();
        ASSERT_EQ(main_frame, nullptr) << "the frame was destroyed";
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& r : boxes->requests())
            out.push_back(r.title);
        return out;
    }

    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
};

// Once a modal dialog of that class is open and has finished testing its solver, closes it as
// its user does: the click of the button with that id, or (id 0) the title bar's close box.
// Returns the dialog's title through `seen`.
template <typename Dialog>
void close_when_open(int id, std::string* seen)
{
    wxTheApp->CallAfter([id, seen] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<Dialog*>(w); d && d->IsModal() && !d->operation_running()) {
                *seen = d->GetTitle().utf8_string();
                if (id == 0) {
                    d->Close();
                    return;
                }
                wxWindow* button = d->FindWindow(id);
                ASSERT_NE(button, nullptr);
                window_test::click(button);
                return;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        close_when_open<Dialog>(id, seen);
    });
}

// Logs the message-box texts, for failure output.
std::string shown(const Scripted_Message_Service& s)
{
    std::string out;
    for (const auto& r : s.requests())
        out += r.title + ": " + r.text + "\n";
    return out;
}

// A camera library call that never comes back: reads block, and neither cancelling nor ending
// the loop releases them.
class Stuck_Camera : public Testing::Fake_Camera {
public:
    Stuck_Camera() { block_reads = true; }
    int64_t end_camera_loop(int32_t) override { ++end_loops; return 0; }
    int64_t cancel_exposure(int32_t) override { ++cancels; return 0; }
};

// Reports gain with three different numbers, so a swapped out-parameter shows.
class Ranged_Camera : public Testing::Fake_Camera {
public:
    int32_t map_control_id(Control_Id id) override { return id == Control_Id(4) ? 1004 : no_control; }
    bool get_control_range(int32_t sdk_id, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override
    {
        if (sdk_id != 1004)
            return false;
        minimum = 10;
        maximum = 400;
        default_value = 77;
        flag = 1;
        return true;
    }
};

} // namespace

TEST(Control_Ranges, GainMinimumMaximumAndDefaultLandInTheirSlotsAndReachTheEngine)
{
    Ranged_Camera camera;
    std::array<Control_Range, 88> table;
    for (auto& slot : table)
        slot.fill(-9999);
    EXPECT_TRUE(read_control_range(camera, Control_Id(4), table[4]));
    EXPECT_EQ(table[4], (Control_Range{10, 400, 77}));
    EXPECT_FALSE(read_control_range(camera, Control_Id(5), table[5])) << "a control the camera lacks";
    EXPECT_EQ(table[5], (Control_Range{-9999, -9999, -9999}));

    Capture_State state;
    Main_Settings settings;
    simulator_Engine engine(nullptr, &settings, &state, &camera, nullptr);
    engine.set_control_ranges(table[0].data());
    const int32_t* ranges = engine.get_control_ranges();
    EXPECT_EQ(ranges[3 * 4 + 0], 10);
    EXPECT_EQ(ranges[3 * 4 + 1], 400);
    EXPECT_EQ(ranges[3 * 4 + 2], 77);
}

TEST(Histogram_Picture, TheDrawnHistogramIsSavedAsOneValidPng)
{
    const std::string folder = home() + "/histogram-pictures";
    fs::remove_all(folder);
    fs::create_directories(folder);
    Main_Settings settings;
    settings.Filename_Parameters.path = folder;
    settings.Filename_Parameters.prefix = "M42";
    std::vector<uint8_t> rgb(3 * 256 * 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[3 * (y * 256 + x) + c] = static_cast<uint8_t>(y < 100 - (x * 100) / 256 ? 0 : 200);
    histogram_picture_writer()(rgb.data(), 256, 100, settings);

    std::vector<fs::path> written;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            written.push_back(e.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].extension(), ".png");
    const std::string check = "pngcheck '" + written[0].string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << written[0];
}

TEST_F(Frame_Test, FirstStartUsesTheDefaultsAndASecondCycleLeavesEveryFileAsItWas)
{
    UI__Orvantel_Capture* frame = start();
    EXPECT_EQ(titles(), std::vector<std::string>{"Information"}) << shown(*boxes);
    EXPECT_EQ(frame->settings.Filename_Parameters.path, home() + "/Desktop/Orvantel DATA");
    EXPECT_TRUE(fs::is_directory(home() + "/Desktop/Orvantel DATA"));
    EXPECT_EQ(fs::status(home() + "/Desktop/Orvantel DATA").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(frame->settings.Filename_Parameters.prefix, "Object_Name");
    EXPECT_EQ(frame->capture_state.preview_zoom.load(), 1.0);
    EXPECT_EQ(frame->capture_state.reticle_colour_g.load(), 255);
    EXPECT_EQ(frame->control_ranges[87][2], -9999);

    // The log pane: first-run line, then the version line, then ready; newest on top.
    const std::string text = log();
    const size_t first = text.find("First time run, using install defaults");
    const size_t version = text.find("[UI-02] Orvantel Zivizuv Linux ( ");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(version, std::string::npos) << text;
    EXPECT_LT(first, version);
    // Free space moves while other tests write: the form of the line is what counts (a nearly
    // full test machine adds the low-space warning after it).
    EXPECT_NE(text.find(" Zivizuv Drive: "), std::string::npos) << text;
    EXPECT_NE(text.find(" GB Free ( Total Space "), std::string::npos);
    stop(frame);
    for (const char* name : {"orvantel_settings", "adv_config", "orvantel_fits_metadata", "win32_darkmode"})
        EXPECT_TRUE(fs::exists(conf(name))) << name;
    EXPECT_NE(log().find("[MAIN] Closing after initialisation error (memory may leak)"), std::string::npos);

    std::map<std::string, std::string> before;
    for (const char* name : {"orvantel_settings", "adv_config", "orvantel_fits_metadata", "win32_darkmode"})
        before[name] = read_file(conf(name));

    // Second start: no boxes at all (no first-run notice, no missing-file errors).
    boxes->clear();
    frame = start();
    EXPECT_TRUE(boxes->requests().empty()) << shown(*boxes);
    stop(frame);
    for (const auto& [name, content] : before)
        EXPECT_EQ(read_file(conf(name)), content) << name;
}

TEST_F(Frame_Test, ASettingsFileWithEveryKeyIsReadIntoTheRecords)
{
    // The record with every field off its default, written by the settings writer.
    fs::create_directories(home() + "/.Orvantel");
    Main_Settings stored;
    stored.Filename_Parameters.path = home() + "/captures";
    stored.Filename_Parameters.prefix = "Jupiter";
    stored.Filename_Parameters.index = 42;
    stored.Filename_Parameters.extension = ".ser";
    stored.Reticle.colour_red = 10;
    stored.Reticle.colour_green = 20;
    stored.Reticle.colour_blue = 30;
    stored.Reticle.type = 2;
    stored.Saturation_Markers.colour_blue = 200;
    stored.General.start_size_auto = true;
    stored.General.start_maximised = false;
    stored.General.start_size_x = 1100;
    stored.General.start_size_y = 640;
    stored.FirstRun.fix_timeouts_v2 = false;
    stored.FirstRun.startup_size = false;
    Connection_Monitor_Settings monitor;
    monitor.timeout_frame_count = 7;
    Camera_Buffer_Settings buffers;
    buffers.buffer_count = 12;
    Preview_Mode_Setting mode{1};
    write_main_settings(stored, monitor, buffers, mode);
    const std::string file_before = read_file(conf("orvantel_settings"));

    UI__Orvantel_Capture* frame = start();
    EXPECT_TRUE(boxes->requests().empty()) << shown(*boxes);
    EXPECT_EQ(frame->settings.Filename_Parameters.prefix, "Jupiter");
    EXPECT_EQ(frame->settings.Filename_Parameters.index, 42);
    EXPECT_EQ(frame->capture_state.reticle_colour_b.load(), 30);
    EXPECT_EQ(frame->capture_state.reticle_type.load(), 2);
    EXPECT_EQ(frame->capture_state.saturation_colour_b.load(), 200);
    EXPECT_EQ(frame->capture_state.frame_failure_limit.load(), 7);
    EXPECT_EQ(frame->capture_state.camera_buffer_count.load(), 12);
    EXPECT_TRUE(fs::is_directory(home() + "/captures"));
    EXPECT_FALSE(frame->IsMaximized());
    EXPECT_EQ(frame->GetSize(), wxSize(1100, 640));
    stop(frame);
    EXPECT_EQ(read_file(conf("orvantel_settings")), file_before) << "nothing changed, nothing moved";
}

TEST_F(Frame_Test, StartupSizeIsAppliedAndTheWindowsOwnSizeSavedAtExit)
{
    struct Case {
        bool remember, maximised;
        int w, h;
        bool expect_maximised;
        wxSize expect_size;
    };
    // Stored widths stay above the menu bar's own width (about 1000 pixels), below which GTK keeps the frame,
    // and heights above the window's least (its tool row, panes of a few rows and its bars).
    for (const Case& c : {Case{false, true, 700, 500, false, wxSize(1150, 690)},
                          Case{true, false, 1100, 600, false, wxSize(1100, 600)},
                          Case{true, true, 700, 500, true, wxSize()},
                          Case{true, false, 1590, 900, true, wxSize()}}) {   // the screen is 1600 wide
        SCOPED_TRACE(testing::Message() << c.remember << c.maximised << " " << c.w << "x" << c.h);
        fs::remove_all(home() + "/.Orvantel");
        fs::create_directories(home() + "/.Orvantel");
        Main_Settings stored;
        stored.General.start_size_auto = c.remember;
        stored.General.start_maximised = c.maximised;
        stored.General.start_size_x = c.w;
        stored.General.start_size_y = c.h;
        stored.FirstRun.startup_size = false;
        Connection_Monitor_Settings monitor;
        Camera_Buffer_Settings buffers;
        Preview_Mode_Setting mode{1};
        write_main_settings(stored, monitor, buffers, mode);

        UI__Orvantel_Capture* frame = start();
        // The toolkit applies the size and the maximised state asynchronously (later on a
        // loaded machine): the wait is for the state, with a generous bound.
        const auto settled = [&] {
            return frame->IsMaximized() == c.expect_maximised && (c.expect_maximised || frame->GetSize() == c.expect_size);
        };
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !settled() && std::chrono::steady_clock::now() < end;)
            pump(std::chrono::milliseconds(20));
        pump(std::chrono::milliseconds(200));
        EXPECT_EQ(frame->IsMaximized(), c.expect_maximised);
        if (!c.expect_maximised) {
            EXPECT_EQ(frame->GetSize(), c.expect_size);
            // (Above the window's least size: as wide as its tool row.)
            const wxSize resized(1240, 710);
            frame->SetSize(resized);
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 frame->GetSize() != resized && std::chrono::steady_clock::now() < end;)
                pump(std::chrono::milliseconds(20));
            EXPECT_EQ(frame->GetSize(), resized);
        }
        // Maximised, the size kept is the one the window takes when it is un-maximised: the
        // stored one it opened with (on the screen).
        const wxSize actual = c.expect_maximised ? wxSize(c.w, c.h) : frame->GetSize();
        stop(frame);

        Main_Settings saved;
        read_main_settings(saved, monitor, buffers, mode);
        EXPECT_EQ(saved.General.start_maximised, c.expect_maximised);
        EXPECT_EQ(saved.General.start_size_x, actual.GetWidth());
        EXPECT_EQ(saved.General.start_size_y, actual.GetHeight());
    }
}

TEST_F(Frame_Test, AnUnreadableAdvancedConfigIsLeftUntouched)
{
    fs::create_directories(home() + "/.Orvantel");
    {
        Main_Settings stored;
        Connection_Monitor_Settings monitor;
        Camera_Buffer_Settings buffers;
        Preview_Mode_Setting mode{1};
        write_main_settings(stored, monitor, buffers, mode);   // not a first run
    }
    // Not an INI file any more (a crash half-way through a write, a stray editor).
    const std::string damaged = "[host\nip_mount_indi=10.0.0.5\n\x01\x02 garbage [[\n";
    std::ofstream(conf("adv_config"), std::ios::binary) << damaged;
    UI__Orvantel_Capture* frame = start();
    EXPECT_NE(log().find("Unable to read config, default values will be used. Error: "), std::string::npos) << log();
    stop(frame);
    EXPECT_EQ(read_file(conf("adv_config")), damaged);
}

TEST_F(Frame_Test, WorkerMessagesAndPanelRequestsReachTheirHandlers)
{
    UI__Orvantel_Capture* frame = start();
    boxes->clear();
    Orv_SendEvent_text(frame, "Camera is overheating", Orvantel::Ids::Message_Id{1000003});
    Orv_SendEvent_text(frame, "Unable to write frame 12: No space left on device", Orvantel::Ids::Message_Id{1000006});
    Orv_SendEvent_text(frame, "stray", Orvantel::Ids::Message_Id{1000009});
    boxes->push_answer(Message_Answer_Button::ok);
    boxes->push_answer(Message_Answer_Button::ok);
    boxes->push_answer(Message_Answer_Button::yes);
    Orv_SendEvent_text(frame, "Is the currently connected device a Zivizuv Card?", Orvantel::Ids::Message_Id{1000005});
    pump(std::chrono::milliseconds(200));
    const auto requests = boxes->requests();
    ASSERT_EQ(requests.size(), 3u) << shown(*boxes);
    EXPECT_EQ(requests[0].title, "Warning");
    EXPECT_EQ(requests[0].text, "Camera is overheating");
    EXPECT_EQ(requests[1].title, "Write Error");
    EXPECT_EQ(requests[2].style & wxYES_NO, wxYES_NO);
    EXPECT_EQ(frame->engine_reply_queue.receive(), 1);
    EXPECT_NE(log().find("[EVENTS] Message 1000009 has no handler, ignored: stray"), std::string::npos);

    // A side panel's log line, and the meridian-flip dialog's result back to the mount panel.
    Orv_QZ_Event line(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000020});
    line.SetInt(0);
    line.SetString("Slew\n\ncomplete");
    line.flag = true;
    wxQueueEvent(frame, line.Clone());
    std::string title;
    close_when_open<UI_Meridian_Flip>(1000, &title);
    wxQueueEvent(frame, Orv_QZ_Event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000023}).Clone());
    // The mount panel logs the flip's end itself (with a copy in the debug log): "CLOSE" without
    // a flip made none.
    ASSERT_TRUE(window_test::pump_until(
        [&] { return log().find("[UI-02] MOUNT: Flip operation closed: no flip was made") != std::string::npos; }));
    EXPECT_EQ(log().find("Flip operation completed"), std::string::npos);
    EXPECT_EQ(title, "Meridian Flip Control");
    EXPECT_NE(log().find("[UI-02] MOUNT: Slew complete"), std::string::npos);
    stop(frame);
}

// The mount panel's three requests open the plate-solve dialogs modally over the frame; each
// closes the way its user closes it, and the flip's close box tells the panel it was cancelled.
TEST_F(Frame_Test, ThePlateSolveRequestsOpenTheirDialogs)
{
    UI__Orvantel_Capture* frame = start();
    std::string seen;
    close_when_open<UI_Astrometry>(1000, &seen);
    wxQueueEvent(frame, Orv_QZ_Event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000021}).Clone());
    ASSERT_TRUE(window_test::pump_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "Astrometry");
    seen.clear();
    close_when_open<UI_Astrometrics_Image>(1001, &seen);
    wxQueueEvent(frame, Orv_QZ_Event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000022}).Clone());
    ASSERT_TRUE(window_test::pump_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "Upload Image");
    seen.clear();
    close_when_open<UI_Meridian_Flip>(0, &seen);
    wxQueueEvent(frame, Orv_QZ_Event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000023}).Clone());
    ASSERT_TRUE(window_test::pump_until(
        [&] { return log().find("[UI-02] MOUNT: Flip operation cancelled") != std::string::npos; }));
    EXPECT_EQ(seen, "Meridian Flip Control");
    // Each closed dialog is gone once the toolkit has run its deferred deletions.
    wxTheApp->ProcessIdle();
    pump(std::chrono::milliseconds(50));
    for (wxWindow* w : wxTopLevelWindows)
        EXPECT_EQ(dynamic_cast<Orvantel_Astrometry::AstrometryBase*>(w), nullptr) << w->GetLabel();
    EXPECT_NE(log().find("[AstrometryBase] Default configuration loaded."), std::string::npos);
    stop(frame);
}

TEST_F(Frame_Test, ShutdownWithAStreamingCameraStopsAndJoinsItsThread)
{
    UI__Orvantel_Capture* frame = start();
    auto* camera = new Testing::Fake_Camera(64, 48, 0, 0);
    camera->colour = false;
    // A frame time as a fast camera has: unpaced, the engine's per-frame notices can outrun
    // the window's event loop and the pump below never returns.
    camera->on_read = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    camera->set_mode(Ids::engine_simulator);
    camera->set_capture_state(&frame->capture_state);
    auto* engine = new simulator_Engine(frame->engine_event_target(), &frame->settings, &frame->capture_state, camera,
                                        &frame->capture_log_source);
    engine->setup(nullptr);
    frame->attach_camera(camera, engine);
    window_test::pump_until([&] { return camera->reads_16.load() >= 5; });
    ASSERT_GE(camera->reads_16.load(), 5) << "the stream runs";
    stop(frame);
    const std::string text = log();
    EXPECT_NE(text.find("[KILL_MONITOR] Great! Kill monitor was not needed"), std::string::npos) << text;
    EXPECT_NE(text.find("[MAIN] video handler is dead"), std::string::npos);
    EXPECT_NE(text.find("Worker threads are dead."), std::string::npos);
}

TEST_F(Frame_Test, ACameraThatNeverReturnsIsGivenUpAndTheUserTold)
{
    UI__Orvantel_Capture* frame = start();
    frame->kill_monitor_timeout_ms = 400;
    auto* camera = new Stuck_Camera;
    camera->set_mode(Ids::engine_simulator);
    camera->set_capture_state(&frame->capture_state);
    auto* engine = new simulator_Engine(frame->engine_event_target(), &frame->settings, &frame->capture_state, camera,
                                        &frame->capture_log_source);
    engine->setup(nullptr);
    frame->attach_camera(camera, engine);
    window_test::pump_until([&] { return camera->reads_16.load() >= 1; });
    ASSERT_EQ(camera->reads_16.load(), 1) << "the thread sits in the read";
    boxes->clear();
    stop(frame);   // the read never returns: a stop that waited for it would never end
    const std::string text = log();
    EXPECT_NE(text.find("Force terminating to avoid lockup"), std::string::npos) << text;
    EXPECT_EQ(text.find("[MAIN] video handler is dead"), std::string::npos) << "nothing was freed";
    ASSERT_EQ(titles(), std::vector<std::string>{"Warning"}) << shown(*boxes);
    EXPECT_NE(boxes->requests()[0].text.find("restart Orvantel Zivizuv"), std::string::npos);
    EXPECT_TRUE(fs::exists(conf("orvantel_settings"))) << "the settings were saved all the same";
    // The camera, engine and records stay with the blocked thread until the process ends.
}

TEST_F(Frame_Test, ClosingAsksFirstAndASecondRequestIsNotRunAgain)
{
    UI__Orvantel_Capture* frame = start();
    boxes->clear();
    boxes->push_answer(Message_Answer_Button::no);
    frame->Close();
    pump(std::chrono::milliseconds(50));
    ASSERT_EQ(main_frame, frame) << "No keeps the window";
    EXPECT_EQ(titles(), std::vector<std::string>{"Confirm Close"});
    EXPECT_NE(log().find("[MAIN] Cancelling close request"), std::string::npos);

    boxes->push_answer(Message_Answer_Button::yes);
    frame->Close();
    frame->close_on_signal();   // a signal arriving while the shutdown runs
    EXPECT_NE(log().find("[MAIN] Already closing, code not invoked"), std::string::npos);
    frame_test::main_frame_closes();
    EXPECT_EQ(main_frame, nullptr);
    EXPECT_TRUE(fs::exists(conf("orvantel_settings")));
}

TEST_F(Frame_Test, TheDebuggingModeCommandWritesTheMarkerOnlyWhenConfirmed)
{
    UI__Orvantel_Capture* frame = start();
    wxMenuItem* item = frame->GetMenuBar()->FindItem(10011);
    ASSERT_NE(item, nullptr);
    const std::string marker = home() + "/.Orvantel/debug_state";
    auto choose = [&](bool checked, Message_Answer_Button answer) {
        item->Check(checked);   // the toolkit has toggled the mark before the handler runs
        boxes->push_answer(answer);
        wxCommandEvent event(wxEVT_MENU, 10011);
        event.SetInt(checked ? 1 : 0);
        frame->GetEventHandler()->ProcessEvent(event);
    };
    choose(true, Message_Answer_Button::no);
    EXPECT_FALSE(item->IsChecked());
    EXPECT_FALSE(fs::exists(marker));

    choose(true, Message_Answer_Button::yes);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(read_file(marker), "1");

    choose(false, Message_Answer_Button::no);
    EXPECT_TRUE(item->IsChecked()) << "No restores the mark";
    EXPECT_EQ(read_file(marker), "1");
    stop(frame);
}
