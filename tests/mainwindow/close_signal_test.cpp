// A close signal (SIGTERM) on the real main window under a display: during a SER run started
// from the capture dialog the run ends as Stop ends it (the file closed with every frame, the
// capture log beside it); with the Connect Camera dialog open, the dialog ends first (as if
// cancelled), the connect code runs to its end, and only then does the window close. Every
// kind of modal window ends the same way (GTK's folder and file choosers, message boxes, the
// option dialogs, one inside another), no box is shown once the close has begun, and a window
// that will not end still lets the program end in time; the options are written each time.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/loopback_port.h"
#include "mainwindow/simulated_connection.h"

#include "app/lookup_tables.h"
#include "app/message_service.h"
#include "app/widgets/preview_canvas.h"
#include "preview/engine_services_default.h"
#include "preview/preview_base.h"
#include "entry/message_service_wx.h"
#include "app/orv_ids.h"
#include "entry/startup.h"
#include "app/stored_files.h"
#include "app/wx_text.h"
#include "camera/family_engines.h"
#include "camera/fake_camera.h"
#include "dialogs/camera/ui_camera_connection.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "panels/server_panel_base.h"
#include "panels/controls_general.h"
#include "servers/busy_call.h"
#include "servers/configurator_indi.h"
#include "servers/ssh_connection.h"
#include "servers/ui_ssh_login.h"

#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using frame_test::main_frame_closes;
using frame_test::read_file;
using window_test::click;
using window_test::find_child;
using window_test::pump;
using window_test::pump_until;
using window_test::top_level;

// A camera library call that never comes back (a frozen server mid-exposure): the read blocks,
// and neither ending the loop nor cancelling releases it. Counts its own destruction.
std::atomic<int> stuck_cameras_freed{0};
class Stuck_Camera : public Testing::Fake_Camera {
public:
    Stuck_Camera() { block_reads = true; }
    ~Stuck_Camera() override { ++stuck_cameras_freed; }
    int64_t end_camera_loop(int32_t) override { ++end_loops; return 0; }
    int64_t cancel_exposure(int32_t) override { ++cancels; return 0; }
};

// The capture engine of the stuck camera, counting its own destruction.
std::atomic<int> stuck_engines_freed{0};
class Counted_Engine : public simulator_Engine {
public:
    using simulator_Engine::simulator_Engine;
    ~Counted_Engine() override { ++stuck_engines_freed; }
};

// A camera in a long exposure: the read lasts until the exposure is cancelled or the loop ends;
// once the loop has ended, reads return at once (as a driver told to stop does).
class Exposing_Camera : public Testing::Fake_Camera {
public:
    Exposing_Camera() : Fake_Camera(64, 48, 0, 0)
    {
        colour = false;
        block_reads = true;
    }
    int64_t end_camera_loop(int32_t close) override
    {
        block_reads = false;
        return Fake_Camera::end_camera_loop(close);
    }
};

class Close_Signal_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        fs::remove_all(captures);
        forget_unreadable_files();
        log_path = home() + "/close-signal.log";
        capture.start(log_path);
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv close signal test");
        main_frame = frame;
        ASSERT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(150));
        boxes->clear();   // the first-run notice
        message_show_flags().show[13] = false;   // no Telescope Selector after connecting
        install_close_signals();
    }
    void TearDown() override
    {
        remove_close_signals();
        set_close_signal_limits(std::chrono::milliseconds(10000), std::chrono::milliseconds(60000));
        if (main_frame) {
            frame->shutdown_main_frame(false);
            main_frame_closes();
        }
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", read_file(log_path).c_str());
    }
    // The signal as the system delivers it.
    static bool terminate_and_wait()
    {
        ::kill(::getpid(), SIGTERM);
        return main_frame_closes();
    }
    std::string log() const { return capture.text(); }
    // The simulated camera, chosen as a user chooses it in the connection dialog; it streams.
    void connect_camera()
    {
        const bool monitor_off = false;
        frame->run_connection_dialog = frame_test::simulated_camera_connection(
            frame, std::make_shared<frame_test::Sample_Folder_Prompts>(), &monitor_off);
        wxCommandEvent connect(wxEVT_BUTTON, 12042);
        frame->GetEventHandler()->ProcessEvent(connect);
        ASSERT_TRUE(
            pump_until([&] { return frame->streaming.load() && frame->capture_state.streaming_started.load(); }));
    }
    // The settings file as the close left it.
    std::string settings_file() const
    {
        std::string text;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home() + "/.Orvantel", ec))
            if (e.path().filename().string().rfind("orvantel_settings", 0) == 0)
                text += read_file(e.path().string());
        return text;
    }
    // Runs `open` as the program's own handlers do (it returns once its modal window has
    // ended), and sends the signal as soon as `depth` modal windows are up. True when it was sent.
    bool signal_with_modal_open(const std::function<void()>& open, size_t depth = 1)
    {
        wxTimer watch;
        bool sent = false;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!sent && open_modal_windows() >= depth) {
                sent = true;
                ::kill(::getpid(), SIGTERM);
            }
        });
        watch.Start(20);
        open();
        watch.Stop();
        return sent;
    }

    UI__Orvantel_Capture* frame = nullptr;
    const std::string captures = home() + "/Captures";
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    std::string log_path;
    frame_test::Log_Capture capture;
};

} // namespace

// A click on Capture Data that reaches the window while the close stops the camera thread
// (the close runs the toolkit's turns meanwhile) opens no capture dialog on the ended camera:
// such a dialog was destroyed with the frame's children, after the frame itself.
TEST_F(Close_Signal_Test, ACaptureDataClickDuringTheCloseOpensNoCaptureDialog)
{
    connect_camera();
    wxWindow* button = frame->FindWindow(12010);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(pump_until([&] { return button->IsEnabled(); }));
    wxTimer watch;
    bool clicked = false;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!clicked && main_frame && frame->stopping_worker_threads) {
            clicked = true;
            auto* click = new wxCommandEvent(wxEVT_BUTTON, 12010);
            click->SetEventObject(button);
            button->GetEventHandler()->QueueEvent(click);
        }
    });
    watch.Start(5);
    ASSERT_TRUE(terminate_and_wait()) << "the window did not close";
    watch.Stop();
    ASSERT_TRUE(clicked) << "the close never stopped the camera thread";
    const std::string text = log();
    EXPECT_NE(text.find("[MAIN] Capture Data ignored because the application is closing"), std::string::npos) << text;
    EXPECT_EQ(text.find("[CAPTURE] Initialising capture system"), std::string::npos) << text;
    EXPECT_EQ(top_level<UI__Capture_Dialog>(), nullptr);
}

TEST_F(Close_Signal_Test, DuringASerRunTheRunEndsAsStopEndsItWithItsCaptureLog)
{
    ASSERT_NO_FATAL_FAILURE(connect_camera());

    // A long SER run into a folder of the test's, started with the dialog's Start button.
    frame->settings.Filename_Parameters.path = captures;
    frame->settings.Filename_Parameters.prefix = "Mars";
    frame->settings.Capture_Parameters.save_options_16bit = 0;
    frame->settings.Capture_Parameters.run_duration_opt = Ids::capture_frames;
    frame->settings.Capture_Parameters.run_duration_frames = 1000000;
    frame->settings.Metadata_SER.ser_time_stamps = true;
    wxCommandEvent open_capture(wxEVT_BUTTON, 12010);
    frame->GetEventHandler()->ProcessEvent(open_capture);
    UI__Capture_Dialog* dialog = top_level<UI__Capture_Dialog>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->start_button());
    ASSERT_TRUE(dialog->logic().capturing());
    fs::path ser;
    ASSERT_TRUE(pump_until([&] {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(captures, ec))
            if (e.path().extension() == ".ser" && fs::file_size(e.path(), ec) > (4u << 20))
                ser = e.path();
        return !ser.empty();
    }));

    ASSERT_TRUE(terminate_and_wait()) << "the window did not close";
    const std::string text = log();
    EXPECT_NE(text.find("[INIT] Close signal 15 received"), std::string::npos);
    EXPECT_NE(text.find("[PROC] The capture engine ends during a capture, the run is ended as by Stop"),
              std::string::npos);

    // The file counts every whole frame in it and ends in their stamps, as a closed run does;
    // the capture log stands beside it.
    const std::string bytes = read_file(ser.string());
    ASSERT_GE(bytes.size(), 178u);
    const auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const uint64_t frame_bytes = uint64_t(u32(26)) * u32(30) * (u32(34) > 8 ? 2 : 1);
    ASSERT_GT(frame_bytes, 0u);
    const uint32_t counted = u32(38);
    EXPECT_GE(counted, 4u);
    EXPECT_EQ(178 + counted * frame_bytes + 8 * counted, bytes.size()) << "every frame whole, then one stamp each";
    std::string capture_log;
    for (const auto& e : fs::directory_iterator(ser.parent_path()))
        if (e.path().filename().string().find("__log.txt") != std::string::npos)
            capture_log = read_file(e.path().string());
    ASSERT_FALSE(capture_log.empty()) << "a normal Stop writes the capture log";
    EXPECT_NE(capture_log.find(std::to_string(counted)), std::string::npos) << capture_log;
    EXPECT_NE(settings_file().find("Mars"), std::string::npos) << "the options are written";
}

TEST_F(Close_Signal_Test, WithTheConnectCameraDialogOpenTheDialogEndsFirstAndNothingRunsOn)
{
    // Once the connection dialog is up in its own loop, the system sends the signal.
    wxTimer watch;
    bool sent = false;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        auto* dialog = top_level<UI__Camera_Connection>();
        if (!sent && dialog && dialog->IsModal()) {
            sent = true;
            ::kill(::getpid(), SIGTERM);
        }
    });
    watch.Start(20);
    wxCommandEvent connect(wxEVT_BUTTON, 12042);
    frame->GetEventHandler()->ProcessEvent(connect);   // returns once the dialog's loop has ended
    watch.Stop();
    ASSERT_TRUE(sent) << "the dialog never came up";
    EXPECT_NE(main_frame, nullptr) << "not closed inside the dialog's loop";

    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    pump(std::chrono::milliseconds(100));
    EXPECT_EQ(top_level<UI__Camera_Connection>(), nullptr) << "the dialog is gone";
    const std::string text = log();
    const size_t ended = text.find("[INIT] Ending the modal window Connect Camera to close");
    const size_t cancelled = text.find("[MAIN] Camera connection cancelled");
    const size_t shutdown = text.find("[MAIN] Starting shutdown procedure");
    ASSERT_NE(ended, std::string::npos) << text;
    ASSERT_NE(cancelled, std::string::npos);
    ASSERT_NE(shutdown, std::string::npos);
    EXPECT_LT(ended, cancelled);
    EXPECT_LT(cancelled, shutdown) << "the connect code ran to its end before the window closed";
}

// The window's own close question is open (the toolkit's plain box, GTK's dialog) when the
// signal comes: the box ends as if closed by the user, the question's code runs to its end, and
// the window closes without asking again.
TEST_F(Close_Signal_Test, WithTheCloseQuestionOpenTheBoxEndsFirst)
{
    install_wx_message_service();
    wxTimer watch;
    bool sent = false;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!sent && plain_message_box_open()) {
            sent = true;
            ::kill(::getpid(), SIGTERM);
        }
    });
    watch.Start(20);
    frame->Close();   // as the window's close box does: the question comes up
    watch.Stop();
    set_message_service(boxes);
    ASSERT_TRUE(sent) << "the question never came up";
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    const std::string text = log();
    const size_t ended = text.find("[INIT] Ending the open message box to close");
    const size_t kept = text.find("[MAIN] Cancelling close request");
    const size_t shutdown = text.find("[MAIN] Starting shutdown procedure");
    ASSERT_NE(ended, std::string::npos) << text;
    ASSERT_NE(kept, std::string::npos);
    ASSERT_NE(shutdown, std::string::npos);
    EXPECT_LT(ended, kept);
    EXPECT_LT(kept, shutdown);
}

// Each kind of modal window open when the signal comes: the window ends as if cancelled, and
// the program closes with the user's options written. The folder chooser is the capture
// dialog's (opened from its path's button; GTK's dialog is not among the top-level windows);
// the file chooser is GTK's; the option dialog is the toolkit's own, from its menu command.
TEST_F(Close_Signal_Test, WithTheCaptureDialogsFolderChooserOpenTheProgramCloses)
{
    ASSERT_NO_FATAL_FAILURE(connect_camera());
    frame->settings.Filename_Parameters.prefix = "Folder_Chooser";
    wxCommandEvent open_capture(wxEVT_BUTTON, 12010);
    frame->GetEventHandler()->ProcessEvent(open_capture);
    UI__Capture_Dialog* dialog = top_level<UI__Capture_Dialog>();
    ASSERT_NE(dialog, nullptr);
    auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(UI__Capture_Dialog::id_folder));
    ASSERT_NE(button, nullptr) << "the chooser opens from a button";
    ASSERT_TRUE(signal_with_modal_open([&] { click(button); })) << "the chooser never came up";
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    const std::string text = log();
    EXPECT_NE(text.find("[INIT] Ending the modal window Select a directory to close"), std::string::npos) << text;
    EXPECT_NE(text.find("[MAIN] Starting shutdown procedure"), std::string::npos);
    EXPECT_NE(settings_file().find("Folder_Chooser"), std::string::npos) << "the options are written";
}

TEST_F(Close_Signal_Test, WithAFileChooserOpenTheProgramCloses)
{
    frame->settings.Filename_Parameters.prefix = "File_Chooser";
    ASSERT_TRUE(signal_with_modal_open([&] {
        wxFileDialog chooser(frame, "Load Calibration Frame", Orvantel::to_wx(home()), wxEmptyString,
                             "FITS files (*.fits)|*.fits", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        EXPECT_EQ(chooser.ShowModal(), wxID_CANCEL);
    }));
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    EXPECT_NE(log().find("[INIT] Ending the modal window Load Calibration Frame to close"), std::string::npos)
        << log();
    EXPECT_NE(settings_file().find("File_Chooser"), std::string::npos);
}

TEST_F(Close_Signal_Test, WithAnOptionDialogOpenTheProgramCloses)
{
    frame->settings.Filename_Parameters.prefix = "Run_Duration";
    ASSERT_TRUE(signal_with_modal_open([&] {
        wxCommandEvent menu(wxEVT_MENU, 10003);
        frame->GetEventHandler()->ProcessEvent(menu);
    }));
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    EXPECT_NE(log().find("[INIT] Ending the modal window Run Duration to close"), std::string::npos) << log();
    EXPECT_NE(settings_file().find("Run_Duration"), std::string::npos);
}

// A dialog destroyed without its way out of the modal loop being seen (an error that escaped
// its loop) is no longer among the open windows: the close ends the dialog that is open and
// touches no window that is gone.
TEST_F(Close_Signal_Test, ADialogGoneWithoutLeavingItsLoopIsNotEndedByTheClose)
{
    auto* gone = new wxDialog(frame, wxID_ANY, "Site Location");
    ASSERT_EQ(wxModalDialogHook::CallEnter(gone), wxID_NONE);
    const size_t with_gone = open_modal_windows();
    EXPECT_GE(with_gone, 1u);
    delete gone;
    EXPECT_EQ(open_modal_windows(), with_gone - 1) << "the destroyed dialog is dropped";
    frame->settings.Filename_Parameters.prefix = "Gone_Dialog";
    ASSERT_TRUE(signal_with_modal_open([&] {
        wxCommandEvent menu(wxEVT_MENU, 10003);
        frame->GetEventHandler()->ProcessEvent(menu);
    }));
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    EXPECT_NE(log().find("[INIT] Ending the modal window Run Duration to close"), std::string::npos) << log();
    EXPECT_EQ(log().find("Site Location to close"), std::string::npos) << log();
    EXPECT_NE(settings_file().find("Gone_Dialog"), std::string::npos);
}

// A box over an option dialog (two loops, one in the other): the box ends first, then the
// dialog; a box that comes up once the close has begun (the "server unexpectedly terminated"
// warning of a server the close brings down) is not shown at all, so nothing waits on it.
TEST_F(Close_Signal_Test, NestedModalWindowsEndInnermostFirstAndNoBoxWaitsDuringTheClose)
{
    install_wx_message_service();
    frame->settings.Filename_Parameters.prefix = "Nested_Windows";
    const bool sent = signal_with_modal_open(
        [&] {
            frame->CallAfter([this] {
                message_box("The camera did not respond and its thread could not be stopped.", "Warning",
                            wxOK | wxICON_WARNING | wxCENTRE, frame);
            });
            wxCommandEvent menu(wxEVT_MENU, 10003);
            frame->GetEventHandler()->ProcessEvent(menu);
            message_box("The server unexpectedly terminated for device type: Mount.\n\nServices are no longer "
                        "available.",
                        "Warning", wxOK | wxICON_WARNING | wxCENTRE, frame);
        },
        2);
    set_message_service(boxes);
    ASSERT_TRUE(sent) << "the box over the dialog never came up";
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    const std::string text = log();
    const size_t box = text.find("[INIT] Ending the open message box to close");
    const size_t dialog = text.find("[INIT] Ending the modal window Run Duration to close");
    ASSERT_NE(box, std::string::npos) << text;
    ASSERT_NE(dialog, std::string::npos) << text;
    EXPECT_LT(box, dialog);
    EXPECT_NE(text.find("[INIT] Closing: the modal window Warning: The server unexpectedly terminated for device "
                        "type: Mount.  Services are no longer available. is not shown"),
              std::string::npos)
        << text;
    EXPECT_NE(settings_file().find("Nested_Windows"), std::string::npos);
}

// A modal window that does not end when told (a dialog that refuses, as a loop the close
// cannot reach does) holds the close: after the grace time the options are saved where the
// program stands and the program ends: the main settings and the advanced configuration (which
// the frame's destructor writes, and the forced exit never reaches) are on disk by then.
TEST_F(Close_Signal_Test, AWindowThatWillNotEndStillEndsTheProgramInTime)
{
    class Stubborn_Dialog : public wxDialog {
    public:
        using wxDialog::wxDialog;
        void EndModal(int code) override
        {
            if (allowed)
                wxDialog::EndModal(code);
        }
        bool allowed = false;
    };
    frame->settings.Filename_Parameters.prefix = "Held_Loop";
    frame->get_advanced_config().host.port_cam_indi = 7931;
    Stubborn_Dialog stubborn(frame, wxID_ANY, "Stubborn");
    bool forced = false;
    std::string advanced_at_exit, settings_at_exit;
    set_close_signal_limits(std::chrono::milliseconds(300), std::chrono::milliseconds(60000), [&] {
        forced = true;
        // What the disk holds when the program would end.
        advanced_at_exit = read_file(home() + "/.Orvantel/adv_config.conf");
        settings_at_exit = settings_file();
        stubborn.allowed = true;
        stubborn.EndModal(wxID_CANCEL);
    });
    wxTimer limit;   // the test's own bound, far above the grace time
    limit.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        stubborn.allowed = true;
        stubborn.EndModal(wxID_CANCEL);
    });
    limit.StartOnce(30000);
    ASSERT_TRUE(signal_with_modal_open([&] { stubborn.ShowModal(); }));
    limit.Stop();
    EXPECT_TRUE(forced) << "not forced: ended by the test's own bound " << log();
    EXPECT_NE(log().find("[INIT] The open windows did not end within 300 ms of the close signal: saving and ending "
                         "now"),
              std::string::npos)
        << log();
    EXPECT_NE(settings_at_exit.find("Held_Loop"), std::string::npos) << settings_at_exit;
    EXPECT_NE(advanced_at_exit.find("port_cam_indi=7931"), std::string::npos) << advanced_at_exit;
}

// A server ends on its own and its panel's warning is up, unanswered, when the signal comes:
// the box ends as if closed, and the program closes without waiting for anyone to click OK.
TEST_F(Close_Signal_Test, WithTheServerTerminatedWarningOpenTheProgramCloses)
{
    install_wx_message_service();
    frame->settings.Filename_Parameters.prefix = "Server_Warning";
    auto* panel = find_child<BaseControls_Server>(frame);
    ASSERT_NE(panel, nullptr);
    const bool sent = signal_with_modal_open([&] {
        Orv_QZ_Event event(EVT_ORV_QZ, Ids::qz_server_disconnected);
        event.int1 = panel->get_client_id();
        event.int2 = -1;   // the server closed
        event.SetString("127.0.0.1 on 7624");
        panel->GetEventHandler()->ProcessEvent(event);
    });
    set_message_service(boxes);
    ASSERT_TRUE(sent) << "the warning never came up";
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    EXPECT_NE(log().find("[INIT] Ending the open message box to close"), std::string::npos) << log();
    EXPECT_NE(settings_file().find("Server_Warning"), std::string::npos);
}

// The capture thread sits in a camera call that never returns while the capture dialog is open:
// the signal gives the thread up, and its camera and engine stay allocated for it to the end
// (they were freed under the running thread once), while the engine's OpenGL preview stops
// drawing before the window it draws in goes, the options are saved and the window closes.
TEST_F(Close_Signal_Test, ACaptureThreadThatNeverReturnsKeepsItsCameraAndEngineThroughTheClose)
{
    frame->kill_monitor_timeout_ms = 300;
    frame->settings.Filename_Parameters.prefix = "Frozen_Server";
    auto* camera = new Stuck_Camera;
    camera->set_mode(Ids::engine_simulator);
    camera->set_capture_state(&frame->capture_state);
    auto* engine = new Counted_Engine(frame->engine_event_target(), &frame->settings, &frame->capture_state, camera,
                                      &frame->capture_log_source);
    // The preview the window gives a stream, on the window's own canvas. The tables live as
    // long as the given-up engine that reads them.
    static const auto* const tables = new Lookup_Table_Storage;
    engine->set_services(default_engine_services(&tables->tables(), &frame->capture_state));
    engine->set_lookup_tables(&tables->tables());
    auto* canvas = find_child<qzPreviewGL>(frame);
    ASSERT_NE(canvas, nullptr);
    canvas->Show(true);
    ASSERT_TRUE(pump_until([&] { return frame_test::canvases_realised(frame); }));
    engine->setup(canvas);
    ASSERT_NE(engine->get_preview(), nullptr);
    PreviewBase* preview = engine->get_preview()->preview_base();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->is_started()) << "the preview draws";
    frame->attach_camera(camera, engine);
    ASSERT_TRUE(pump_until([&] { return camera->reads_16.load() >= 1; })) << "the thread sits in the read";
    wxCommandEvent open_capture(wxEVT_BUTTON, 12010);
    frame->GetEventHandler()->ProcessEvent(open_capture);
    ASSERT_NE(top_level<UI__Capture_Dialog>(), nullptr);
    const int freed_before = stuck_cameras_freed.load();
    const int engines_before = stuck_engines_freed.load();

    ASSERT_TRUE(terminate_and_wait()) << "the window did not close";
    const std::string text = log();
    EXPECT_NE(text.find("video handler thread was left running"), std::string::npos) << text;
    EXPECT_NE(text.find("its camera objects are kept until the program ends"), std::string::npos);
    EXPECT_EQ(stuck_cameras_freed.load(), freed_before) << "the camera was freed under its running thread";
    EXPECT_EQ(stuck_engines_freed.load(), engines_before) << "the engine was freed under its running thread";
    // The engine is kept: its preview can be asked, and its thread has ended for good.
    EXPECT_FALSE(preview->is_started()) << "the preview thread draws on into the destroyed window";
    const size_t stopped = text.find("[PREVIEW_ENGINE_GL] Thread stopped");
    const size_t destroyed = text.find("[MAIN] Destroyed Main Application");
    ASSERT_NE(stopped, std::string::npos) << text;
    ASSERT_NE(destroyed, std::string::npos);
    EXPECT_LT(stopped, destroyed) << "the preview stopped before its window went";
    EXPECT_NE(settings_file().find("Frozen_Server"), std::string::npos) << "the options are written";
    EXPECT_TRUE(fs::exists(home() + "/.Orvantel/adv_config.conf"));
}

// A camera in a long exposure while the capture dialog is open: the signal ends the dialog and
// the capture thread first (the exposure ends with it), so by the time the close would cancel the
// exposure nothing is exposing. That is no failed cancel: the shutdown frees the engine (which
// closes its files and writes the capture log) instead of leaving everything behind.
TEST_F(Close_Signal_Test, ALongExposureEndedWithTheCaptureDialogIsNoFailedCancel)
{
    frame->settings.Filename_Parameters.prefix = "Long_Exposure";
    auto* camera = new Exposing_Camera;
    camera->cancel_result = 0;    // nothing left to cancel once the thread has ended
    camera->set_mode(Ids::engine_uvc);
    camera->set_capture_state(&frame->capture_state);
    auto* engine = new simulator_Engine(frame->engine_event_target(), &frame->settings, &frame->capture_state, camera,
                                        &frame->capture_log_source);
    engine->setup(nullptr);
    frame->capture_state.exposure = int64_t(5000) * camera->get_exposure_units_per_ms();   // 5 s
    frame->long_exposure_mode = true;
    frame->attach_camera(camera, engine);
    ASSERT_TRUE(pump_until([&] { return camera->reads_16.load() >= 1; })) << "the exposure runs";
    wxCommandEvent open_capture(wxEVT_BUTTON, 12010);
    frame->GetEventHandler()->ProcessEvent(open_capture);
    ASSERT_NE(top_level<UI__Capture_Dialog>(), nullptr);
    boxes->clear();

    ASSERT_TRUE(terminate_and_wait()) << "the window did not close";
    const std::string text = log();
    EXPECT_NE(text.find("[MAIN] Closing application while exposing"), std::string::npos) << text;
    EXPECT_EQ(text.find("Force terminating"), std::string::npos) << text;
    EXPECT_NE(text.find("[MAIN] video handler is dead"), std::string::npos) << "the engine was freed";
    EXPECT_TRUE(boxes->requests().empty()) << "no warning about a cancel that was not needed";
    EXPECT_NE(settings_file().find("Long_Exposure"), std::string::npos) << "the options are written";
}

// A SER run under a window that will not end: the forced exit (which frees nothing) still ends the
// run as Stop does before the program goes: the file counts its frames and ends in their stamps,
// and the capture log stands beside it when the exit comes.
TEST_F(Close_Signal_Test, AForcedExitDuringASerRunStillEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(connect_camera());
    frame->settings.Filename_Parameters.path = captures;
    frame->settings.Filename_Parameters.prefix = "Saturn";
    frame->settings.Capture_Parameters.save_options_16bit = 0;
    frame->settings.Capture_Parameters.run_duration_opt = Ids::capture_frames;
    frame->settings.Capture_Parameters.run_duration_frames = 1000000;
    frame->settings.Metadata_SER.ser_time_stamps = true;
    wxCommandEvent open_capture(wxEVT_BUTTON, 12010);
    frame->GetEventHandler()->ProcessEvent(open_capture);
    UI__Capture_Dialog* dialog = top_level<UI__Capture_Dialog>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->start_button());
    fs::path ser;
    ASSERT_TRUE(pump_until([&] {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(captures, ec))
            if (e.path().extension() == ".ser" && fs::file_size(e.path(), ec) > (4u << 20))
                ser = e.path();
        return !ser.empty();
    }));

    class Stubborn_Dialog : public wxDialog {
    public:
        using wxDialog::wxDialog;
        void EndModal(int code) override
        {
            if (allowed)
                wxDialog::EndModal(code);
        }
        bool allowed = false;
    };
    Stubborn_Dialog stubborn(frame, wxID_ANY, "Stubborn");
    std::string bytes, capture_log;
    set_close_signal_limits(std::chrono::milliseconds(300), std::chrono::milliseconds(60000), [&] {
        // What the disk holds when the program would end.
        bytes = read_file(ser.string());
        for (const auto& e : fs::directory_iterator(ser.parent_path()))
            if (e.path().filename().string().find("__log.txt") != std::string::npos)
                capture_log = read_file(e.path().string());
        stubborn.allowed = true;
        stubborn.EndModal(wxID_CANCEL);
    });
    ASSERT_TRUE(signal_with_modal_open([&] { stubborn.ShowModal(); }));
    ASSERT_GE(bytes.size(), 178u);
    const auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const uint64_t frame_bytes = uint64_t(u32(26)) * u32(30) * (u32(34) > 8 ? 2 : 1);
    const uint32_t counted = u32(38);
    EXPECT_GE(counted, 4u);
    EXPECT_EQ(178 + counted * frame_bytes + 8 * counted, bytes.size()) << "every frame whole, then one stamp each";
    EXPECT_NE(capture_log.find(std::to_string(counted)), std::string::npos) << "the capture log: " << capture_log;
}

// A long exposure the camera cannot cancel, with no capture dialog open: the user is warned, and
// the shutdown still waits for the capture thread (here it ends with the loop) and frees the
// engine, so a run it was saving would end as Stop ends it; nothing is left behind.
TEST_F(Close_Signal_Test, AnExposureThatCannotBeCancelledStillEndsWithTheThread)
{
    auto* camera = new Exposing_Camera;
    camera->cancel_result = 0;    // the camera cannot cancel it
    camera->set_mode(Ids::engine_uvc);
    camera->set_capture_state(&frame->capture_state);
    auto* engine = new simulator_Engine(frame->engine_event_target(), &frame->settings, &frame->capture_state, camera,
                                        &frame->capture_log_source);
    engine->setup(nullptr);
    frame->capture_state.exposure = int64_t(5000) * camera->get_exposure_units_per_ms();   // 5 s
    frame->long_exposure_mode = true;
    frame->attach_camera(camera, engine);
    ASSERT_TRUE(pump_until([&] { return camera->reads_16.load() >= 1; })) << "the exposure runs";
    boxes->clear();

    ASSERT_TRUE(terminate_and_wait()) << "the window did not close";
    const std::string text = log();
    EXPECT_NE(text.find("[MAIN] Force terminating, (memory may leak)"), std::string::npos) << text;
    EXPECT_NE(text.find("[MAIN] video handler is dead"), std::string::npos) << "the engine was freed";
    EXPECT_EQ(text.find("was left running"), std::string::npos);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_NE(boxes->requests()[0].text.find("unable to cancel the exposure"), std::string::npos);
}

// An SSH connect to a host that takes the connection and never answers (the busy box up and
// pulsing): the close signal is heard inside that wait and ends the connect as its Cancel does,
// long before the connect's own limit; the options are written and the window closes.
TEST_F(Close_Signal_Test, DuringAConnectToASilentHostTheWaitEndsAsCancelEndsIt)
{
    const frame_test::Loopback_Port silent(false);
    ASSERT_NE(silent.port, 0);
    struct Cleanup {
        ~Cleanup() { Orvantel_Servers::set_busy_observer({}); }
    } cleanup;

    frame->settings.Filename_Parameters.prefix = "Silent_Host";
    Orvantel_Servers::SSH_Connection connection;
    auto* login = new Orvantel_Servers::UI_SSH_Login(&connection, &frame->get_advanced_config(), 0);
    login->Show();
    login->controls().host->SetValue("127.0.0.1");
    login->controls().port->SetValue(std::to_string(silent.port));
    login->controls().user->SetValue("observer");
    bool sent = false;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box&) {
        if (!sent) {
            sent = true;
            ::kill(::getpid(), SIGTERM);
        }
    });
    click(login->controls().connect);
    ASSERT_TRUE(sent) << "the busy box never came up";
    std::vector<std::string> lines;
    for (const wxString& line : login->controls().log_list->GetStrings())
        lines.push_back(line.utf8_string());
    EXPECT_EQ(lines.back(), "SSH: Cancelled") << "ended as Cancel ends it, not at the connect's limit";
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    EXPECT_NE(settings_file().find("Silent_Host"), std::string::npos) << "the options are written";
    login->Destroy();
    pump(std::chrono::milliseconds(20));
}

// A close signal with the INDI configurator open and the busy box of its login's connect up (a
// host that takes the connection and never answers): the box, the login dialog and the
// configurator end innermost first, as if cancelled, and the program closes on its own path,
// with no forced exit, the options written.
TEST_F(Close_Signal_Test, WithAConfiguratorAndItsBusyBoxOpenTheProgramClosesWithItsOptions)
{
    const frame_test::Loopback_Port silent(false);
    ASSERT_NE(silent.port, 0);
    struct Cleanup {
        ~Cleanup() { Orvantel_Servers::set_busy_observer({}); }
    } cleanup;
    bool forced = false;
    set_close_signal_limits(std::chrono::milliseconds(10000), std::chrono::milliseconds(60000), [&] { forced = true; });

    frame->settings.Filename_Parameters.prefix = "Configurator_Open";
    auto& ssh = frame->get_advanced_config().ssh;
    ssh.host_indi = "127.0.0.1";
    ssh.port_indi = silent.port;
    ssh.user_indi = "observer";
    auto* general = find_child<Controls_General>(frame);
    ASSERT_NE(general, nullptr);
    bool sent = false;
    Orvantel_Servers::set_busy_observer([&](Orvantel::Busy_Box&) {
        if (!sent) {
            sent = true;
            ::kill(::getpid(), SIGTERM);
        }
    });
    // The configurator's Login, then the login's Connect, each once its window is modal (a
    // timer of its own each: a timer does not fire again inside its own handler's loop).
    wxTimer to_login, to_connect;
    to_login.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (auto* d = top_level<Orvantel_Servers::Configurator_INDI>(); d && d->IsModal()) {
            to_login.Stop();
            click(d->controls().login);
        }
    });
    to_connect.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (auto* d = top_level<Orvantel_Servers::UI_SSH_Login>(); d && d->IsModal()) {
            to_connect.Stop();
            click(d->controls().connect);
        }
    });
    to_login.Start(20);
    to_connect.Start(20);
    click(dynamic_cast<wxButton*>(general->FindWindow(Controls_General::id_indi_configurator)));
    to_login.Stop();
    to_connect.Stop();
    ASSERT_TRUE(sent) << "the busy box never came up";
    ASSERT_TRUE(main_frame_closes()) << "the window did not close";
    EXPECT_FALSE(forced) << "the program had to be ended without its close";
    EXPECT_NE(settings_file().find("Configurator_Open"), std::string::npos) << "the options are written";
    EXPECT_NE(log().find("Ending the modal window INDI Configurator to close"), std::string::npos) << log();
}
