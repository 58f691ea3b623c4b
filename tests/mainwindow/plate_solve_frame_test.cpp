// The plate solver's star-field image through the real main window: the solve-and-goto dialog
// the mount panel's request opens asks the frame for an exposure, the frame takes it from the
// streaming simulated camera into the dialog's private folder, and the web solver (the loopback
// service) solves it. The frame starts from its settings file in a temporary home; the dialog is
// driven as its user drives it.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"
#include "mainwindow/simulated_connection.h"

#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "astrometry_service_peer.h"
#include "solving/astrometry_net.h"
#include "camera/video_engine.h"
#include "dialogs/options/ui_options_motion_detect.h"
#include "solving/ui_astrometry.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Orvantel;
using namespace Orvantel_Astrometry;
using Orvantel::Testing::Astrometry_Service_Peer;
namespace fs = std::filesystem;

namespace {

using frame_test::home;
using window_test::pump;
using window_test::pump_until;
using window_test::send_click;

// The user's turns in the modal dialog: once the solver is tested, type the telescope's figures
// and a target, "Solve Field", and "CLOSE" when the solve has ended.
struct Dialog_User {
    int step = 0;
    const wxWindow* dialog = nullptr;
    std::string folder_seen;
    std::vector<std::string> log;
};

void act(Dialog_User* user)
{
    wxTheApp->CallAfter([user] {
        auto* d = window_test::top_level<UI_Astrometry>(window_test::Top_Level::modal);
        if (d && !d->operation_running()) {
            const auto& ui = d->controls();
            if (user->step == 0 && d->solver_valid) {
                send_click(d, 10005);
                ui.pixel_x->SetValue("3.8");
                ui.pixel_y->SetValue("3.8");
                ui.focal_length->SetValue("400");
                send_click(d, 10006);
                const char* target[6] = {"5", "35", "17.3", "-5", "23", "28"};
                for (int i = 0; i < 6; ++i)
                    d->target_fields()[i]->SetValue(target[i]);
                user->step = 1;
            } else if (user->step == 1 && d->solve_button()->IsEnabled()) {
                send_click(d, 1004);
                user->step = 2;
            } else if (user->step == 2 && d->cycle_done) {
                user->log = d->log_lines();
                user->folder_seen = d->image_folder();
                user->dialog = d;
                send_click(d, 1000);
                user->step = 3;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        act(user);
    });
}

class Plate_Solve_Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(home() + "/.Orvantel");
        capture.start(home() + "/frame.log");
    }
    void TearDown() override
    {
        capture.stop();
        if (HasFailure())
            std::printf("%s\n", frame_test::read_file(home() + "/frame.log").c_str());
        Astrometry_Net::set_transport({});
    }
    // The web solver's settings in the settings file, then the frame streaming the simulated camera.
    UI__Orvantel_Capture* open_streaming_frame(Astrometry_Service_Peer& service,
                                               const Astrometry_Service_Peer::Options& options)
    {
        EXPECT_TRUE(service.start()) << service.error();
        Transport_Settings transport;
        transport.poll_interval_ms = 100;
        Astrometry_Net::set_transport(transport);
        {
            // The user's plate-solver settings, as the setup dialog left them in the settings file.
            Advanced_Config config;
            config.solver.type_main = solver_web;
            config.solver.astrometry_net_url = service.address();
            config.solver.astrometry_net_port = service.port();
            config.solver.astrometry_net_apikey = options.api_key;
            config.solver.tmp_image_path = home();
            config.solver.mount_settle_time = 0;
            fs::create_directories(home() + "/.Orvantel");
            write_advanced_config(config);
        }

        auto* frame = new UI__Orvantel_Capture("Orvantel Zivizuv plate-solve test");
        main_frame = frame;
        EXPECT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(150));
        Orvantel::message_show_flags().show[13] = false;   // no Telescope Selector after connecting
        auto prompts = std::make_shared<frame_test::Sample_Folder_Prompts>();
        frame->run_connection_dialog = frame_test::simulated_camera_connection(frame, prompts, &monitor);
        frame->connect_camera();
        EXPECT_NE(frame->current_camera(), nullptr);
        EXPECT_TRUE(pump_until([&] { return frame->streaming.load() && frame->capture_state.streaming_started.load(); }));
        return HasFailure() ? nullptr : frame;
    }
    bool monitor = false;
    frame_test::Log_Capture capture;
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
};

TEST_F(Plate_Solve_Frame, SolveFieldSolvesAnExposureOfTheStreamingCamera)
{
    Astrometry_Service_Peer::Options options;   // answers with 83.8221, -5.3911
    Astrometry_Service_Peer service(options);
    auto* frame = open_streaming_frame(service, options);
    ASSERT_NE(frame, nullptr);
    Dialog_User user;
    act(&user);
    wxQueueEvent(frame, Orv_QZ_Event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000021}).Clone());
    ASSERT_TRUE(pump_until([&] { return user.step == 3; }, 120)) << "step " << user.step << "\n" << service.output();

    std::string completed;
    for (const auto& r : boxes->requests())
        if (r.title == "Astrometry Completed")
            completed = r.text;
    EXPECT_NE(completed.find("RA = 5:35:17.30\nDEC = -5:23:27.96"), std::string::npos) << completed;
    EXPECT_NE(completed.find("No further action will be taken."), std::string::npos);
    const std::string log = capture.text();
    EXPECT_NE(log.find("[MAIN] Taking an image for the plate solver"), std::string::npos);
    EXPECT_NE(log.find("[MAIN] Resetting save parameters"), std::string::npos);
    EXPECT_FALSE(frame->capture_state.plate_solve_pending.load()) << "the user's save parameters are back";
    // The upload was the frame the camera gave, saved in the dialog's own folder.
    bool uploaded = false;
    for (const std::string& r : service.requests())
        uploaded = uploaded || r.find("\"/api/upload\"") != std::string::npos;
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(user.folder_seen.rfind(home() + "/orvantel-solve-", 0), 0u) << user.folder_seen;
    pump(std::chrono::milliseconds(50));
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(fs::exists(user.folder_seen)) << "removed with the dialog";
    frame_test::shut_down(frame);
}

// The solve dialog made itself the engine's notice target for its star-field image; once CLOSE
// has ended it, the notices are the main window's again, and the motion test started next from
// the Options menu reports nowhere else: its frames pass, it stops, and the window closes.
TEST_F(Plate_Solve_Frame, AfterASolveIsClosedTheMotionTestRunsAndEnds)
{
    Astrometry_Service_Peer::Options options;
    Astrometry_Service_Peer service(options);
    auto* frame = open_streaming_frame(service, options);
    ASSERT_NE(frame, nullptr);

    Dialog_User user;
    act(&user);
    wxQueueEvent(frame, Orv_QZ_Event(EVT_ORV_QZ, Orvantel::Ids::Qz_Event_Id{55000021}).Clone());
    ASSERT_TRUE(pump_until([&] { return user.step == 3; }, 120)) << "step " << user.step << "\n" << service.output();
    ASSERT_TRUE(pump_until([&] { return !window_test::alive(user.dialog); }));
    ASSERT_NE(frame->current_engine(), nullptr);
    EXPECT_EQ(frame->current_engine()->event_target(), frame->engine_event_target())
        << "the closed dialog is no longer the notice target";

    // Options > Motion Detection > Start Test; the test's run goes on for some frames (the
    // sample frames differ, and each difference is counted), then Stop and OK.
    int phase = 0;
    wxEvtHandler* run_target_seen = nullptr;
    window_test::Modal_Driver<UI_Options_MotionDetect> motion([&](UI_Options_MotionDetect* d) {
        if (phase == 0 && d->test_button()->IsEnabled()) {
            send_click(d, 8);
            phase = 1;
        } else if (phase == 1 && frame->capture_state.capture_running.load() &&
                   window_test::text(d->detections_display()) != "0") {
            run_target_seen = frame->current_engine()->event_target();
            send_click(d, 8);
            phase = 2;
        } else if (phase == 2 && d->test_button()->GetLabel() == "Start Test") {
            send_click(d, 5);
            phase = 3;
            return true;
        }
        return false;
    });
    wxCommandEvent item(wxEVT_MENU, 11013);
    frame->HandleWindowEvent(item);
    EXPECT_EQ(phase, 3);
    EXPECT_EQ(run_target_seen, frame->engine_event_target()) << "the test's run reports to the main window";
    EXPECT_FALSE(frame->capture_state.capture_running.load());
    const std::string log = capture.text();
    EXPECT_NE(log.find("[MOTION] Test started"), std::string::npos);
    EXPECT_NE(log.find("[MOTION] Test ended"), std::string::npos);
    frame_test::shut_down(frame);
}

} // namespace
