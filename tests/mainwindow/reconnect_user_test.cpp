// Connect Camera clicked again and again while the simulated camera is connected, as a user
// does at the telescope, on a display with a window manager (openbox): the pointer clicks the
// button through the X server (XTest), "Connect to new camera?" is answered Yes and the camera
// is chosen again in the connection dialog. Each time, whatever the window was waiting on when
// the click came (nothing, the last connect's first frame, a restarted stream's first frame, a
// restart that failed), the stream runs again and the screen shows the main window alone: no
// "Processing Request" box of an earlier start is left standing over it. Disconnect Camera
// while a start waits for its first frame takes that start's box away too.
#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"
#include "window_test/window_test.h"
#include "peers/window_manager_peer.h"

#include "app/widgets/indicators.h"

#include <wx/button.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace user_path;
using window_test::X_Input;

namespace {

// The simulated camera that can hold its frames, as a camera does whose exposure has not yet
// come: held, a loop it opens (the connect's, or a restart's) hands over no frame until the
// program ends that loop. A camera made while `hold_new` is set holds from its first loop.
class Holding_Camera : public cam_Simulator {
public:
    static inline std::atomic<bool> hold_new{false};
    static inline std::atomic<int> made{0};

    Holding_Camera() : serial(++made), holding(hold_new.load()) {}
    const int serial;   // which camera of the test this is
    // The next loop and every one after it hold (the one running holds from its next frame,
    // until the program ends it).
    void hold()
    {
        std::lock_guard lock(mutex);
        holding = true;
    }
    // While refusing, the window cannot read the camera's exposure units, as from a camera that
    // stopped answering: the engine of a stream started then cannot be made.
    void refuse_units(bool on) { refusing = on; }
    int32_t get_exposure_units_per_ms() override
    {
        if (refusing.load() && wxThread::IsMain())
            throw std::runtime_error("the camera did not answer");
        return cam_Simulator::get_exposure_units_per_ms();
    }
    uint64_t frames_handed() const { return handed.load(); }
    // Its loop is waiting here for a frame that is held.
    bool holding_a_frame() const { return waiting.load(); }

    void open_camera(int index) override
    {
        {
            std::lock_guard lock(mutex);
            loop_ended = false;
        }
        cam_Simulator::open_camera(index);
    }
    void get_frame_16(uint16_t* destination) override
    {
        {
            std::unique_lock lock(mutex);
            waiting = holding && !loop_ended;
            released.wait(lock, [&] { return !holding || loop_ended; });
            waiting = false;
        }
        cam_Simulator::get_frame_16(destination);
        ++handed;
    }
    int64_t end_camera_loop(int32_t how) override
    {
        {
            std::lock_guard lock(mutex);
            loop_ended = true;
        }
        released.notify_all();
        return cam_Simulator::end_camera_loop(how);
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    bool loop_ended = false;
    std::atomic<uint64_t> handed{0};
    std::atomic<bool> waiting{false};
    std::atomic<bool> refusing{false};
};

const char* const connect_question =
    "Connect to new camera?\n\nClick 'Yes' to continue otherwise click 'No' to keep your current camera connected.";
const char* const disconnect_question = "This function will disconnect your camera. Do you want to proceed?";

// The user's answers while a click is handled: Yes to the question asked, the usual answer to
// any other box (a notice the restarted preview gives may come in the same turns); every box
// is recorded. GUI thread.
class Yes_To : public Message_Service {
public:
    explicit Yes_To(std::string text) : question(std::move(text)) {}
    Message_Answer show(const Message_Request& request) override
    {
        seen.push_back(request);
        Message_Answer answer = default_answer(request);
        if (request.text == question)
            answer.button = Message_Answer_Button::yes;
        return answer;
    }
    int asked() const
    {
        return int(std::count_if(seen.begin(), seen.end(), [&](const Message_Request& r) {
            return r.title == "Information" && r.text == question;
        }));
    }

private:
    const std::string question;
    std::vector<Message_Request> seen;
};

class Reconnect_Path : public Window_Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wm.start()) << wm.error();
        ASSERT_TRUE(x.ready()) << "XTest";
        Holding_Camera::hold_new = false;
        Window_Test::SetUp();
    }
    void TearDown() override
    {
        Holding_Camera::hold_new = false;
        Window_Test::TearDown();
    }

    // The connection dialog as the user goes through it: the simulated camera chosen from the
    // list, its one format and resolution, Connect.
    void choose_simulated_camera_when_asked()
    {
        frame->run_connection_dialog = [this](std::unique_ptr<Cam_Processor>& slot, int& monitor_class,
                                              bool& monitor_on) {
            Camera_Connection_Options options;
            options.prompts = std::make_shared<Sample_Folder_Prompts>();
            for (int sdk = 0; sdk < camera_sdk_count; ++sdk)
                if (sdk != sdk_simulator)
                    options.factory.set_maker(sdk, nullptr);
            options.factory.set_maker(sdk_simulator, [] { return std::make_unique<Holding_Camera>(); });
            Camera_Connection_Logic logic(nullptr, slot, frame->settings, frame->get_advanced_config(),
                                          monitor_class, monitor_on, std::move(options));
            logic.start();
            const auto& cameras = logic.view().cameras;
            const auto at = std::find(cameras.begin(), cameras.end(), "Orv Camera Simulator ( Simulated Camera )");
            if (at == cameras.end()) {
                ADD_FAILURE() << "no simulated camera in " << ::testing::PrintToString(cameras);
                return 1;
            }
            logic.on_camera_chosen(int(at - cameras.begin()));
            logic.on_format_selected(0);
            logic.on_resolution_selected(0);
            monitor_on = false;   // a held frame is not a lost camera here
            if (!logic.on_connect() || !slot)
                return 1;
            slot->set_exposure(20);
            return 0;
        };
    }

    // Connect Camera clicked with the pointer; with a camera connected, "Connect to new camera?"
    // is asked and answered Yes. The click returns once the toolkit has handled it (the connect
    // is made inside it).
    void click_connect_camera()
    {
        auto* button = widget<wxButton>(12042);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(pump_until([&] { return button->IsEnabled(); })) << "Connect Camera is enabled";
        const bool connected = frame->current_camera() != nullptr;
        auto answers = std::make_shared<Yes_To>(connect_question);
        {
            Scoped_Message_Service answering(answers);
            ASSERT_TRUE(x.click_on(button)) << "Connect Camera is not covered";
        }
        EXPECT_EQ(answers->asked(), connected ? 1 : 0) << "asked whether to connect a new camera";
    }
    // Disconnect Camera chosen from its menu and the question answered Yes.
    void disconnect_camera()
    {
        auto answers = std::make_shared<Yes_To>(disconnect_question);
        {
            Scoped_Message_Service answering(answers);
            menu(10019);
        }
        EXPECT_EQ(answers->asked(), 1) << "asked whether to disconnect";
    }

    Holding_Camera* camera() const { return dynamic_cast<Holding_Camera*>(frame->current_camera()); }

    // The stream runs: the window has taken the first frame of this camera's loop and frames
    // go on coming.
    bool stream_runs()
    {
        Holding_Camera* held = camera();
        if (!held || !streams())
            return false;
        const uint64_t from = held->frames_handed();
        return pump_until([&] { return camera() == held && held->frames_handed() >= from + 3; });
    }

    // The "Processing Request" boxes on the screen.
    static int busy_boxes_shown()
    {
        int count = 0;
        for (wxWindow* top : wxTopLevelWindows)
            if (dynamic_cast<qzBusyInfo*>(top) && !top->IsBeingDeleted() && top->IsShown())
                ++count;
        return count;
    }
    // What the screen shows of this program: its top-level windows the toolkit shows (and is
    // not deleting), and the windows of this process the window manager frames.
    std::vector<wxWindow*> shown_top_levels() const
    {
        std::vector<wxWindow*> out;
        for (wxWindow* top : wxTopLevelWindows)
            if (!top->IsBeingDeleted() && top->IsShown())
                out.push_back(top);
        return out;
    }
    size_t managed_windows() const
    {
        size_t count = 0;
        for (const auto& client : wm.stacking())
            if (client.pid == long(::getpid()))
                ++count;
        return count;
    }
    // The screen as it was with the camera streaming and nothing else open.
    bool screen_as_at_start()
    {
        const bool settled = pump_until([&] {
            return shown_top_levels() == start_windows && managed_windows() == start_managed;
        });
        if (!settled) {
            for (wxWindow* top : shown_top_levels())
                std::printf("shown: %s \"%s\"\n",
                            static_cast<const char*>(wxString(top->GetClassInfo()->GetClassName()).utf8_str()),
                            static_cast<const char*>(top->GetLabel().utf8_str()));
            std::printf("framed by the window manager: %zu, at the start %zu\n", managed_windows(), start_managed);
        }
        return settled;
    }

    // The window started, the simulated camera connected and streaming, and what the screen
    // shows then noted.
    void start_streaming()
    {
        start();
        EXPECT_TRUE(pump_until([&] { return frame->IsMaximized(); }, 10)) << "the window manager maximises";
        choose_simulated_camera_when_asked();
        ASSERT_NO_FATAL_FAILURE(click_connect_camera());
        ASSERT_TRUE(stream_runs()) << "the first connect streams";
        ASSERT_TRUE(pump_until([] { return busy_boxes_shown() == 0; })) << "the first connect's box goes";
        x.window_manager_sync();
        pump(std::chrono::milliseconds(200));
        start_windows = shown_top_levels();
        start_managed = managed_windows();
        ASSERT_EQ(start_windows, std::vector<wxWindow*>{frame}) << "the main window alone";
        ASSERT_GE(start_managed, 1u);
    }

    // What the window may be waiting on when the user acts. A stream's start shows "Processing
    // Request" until its first frame has come; here its loop waits for a frame the camera holds.
    bool waits_for_first_frame()
    {
        return pump_until([&] { return busy_boxes_shown() == 1 && camera() && camera()->holding_a_frame(); });
    }
    // The camera chosen again, its first frame not yet come.
    void connect_waiting_for_first_frame()
    {
        Holding_Camera::hold_new = true;
        ASSERT_NO_FATAL_FAILURE(click_connect_camera());
        Holding_Camera::hold_new = false;
        ASSERT_TRUE(waits_for_first_frame()) << "the held camera's start shows its box";
    }
    // The stream restarted as a change of format, binning or region restarts it, its first
    // frame not yet come.
    void restart_waiting_for_first_frame()
    {
        ASSERT_NE(camera(), nullptr);
        camera()->hold();
        ASSERT_TRUE(frame->restart_stream_loop(false));
        ASSERT_TRUE(waits_for_first_frame()) << "the restart shows its box";
    }

    Orvantel::Testing::Window_Manager_Peer wm;
    X_Input x;
    std::vector<wxWindow*> start_windows;
    size_t start_managed = 0;
};

} // namespace

// Three reconnects for each thing the window may still be waiting on when Connect Camera is
// clicked. The start of a stream shows "Processing Request" until its first frame: a connect
// made before that must not put a second box over the first (only one of them is ended with
// the new stream's first frame, and the other would stay on the screen for the session). A
// restart whose engine could not be made has shown its error and waits for nothing: its box
// went with the error.
TEST_F(Reconnect_Path, EveryReconnectLeavesTheMainWindowAloneOnTheScreenWithTheStreamRunning)
{
    ASSERT_NO_FATAL_FAILURE(start_streaming());
    const struct {
        const char* waiting;
        std::function<void()> arrange;
    } cases[] = {
        {"nothing: the stream runs", [] {}},
        {"the last connect's first frame", [&] { connect_waiting_for_first_frame(); }},
        {"a restarted stream's first frame", [&] { restart_waiting_for_first_frame(); }},
        {"nothing: a restart failed",
         [&] {
             ASSERT_NE(camera(), nullptr);
             boxes->clear();
             camera()->refuse_units(true);
             frame->restart_stream_loop(false);
             camera()->refuse_units(false);
             ASSERT_EQ(titles(), std::vector<std::string>{"Critical Error"});
             EXPECT_NE(boxes->requests()[0].text.find("the camera did not answer"), std::string::npos);
             EXPECT_EQ(status(6), "STATUS: ERROR");
             ASSERT_TRUE(screen_as_at_start()) << "the failed start's box went with its error";
         }},
    };
    for (const auto& c : cases) {
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(std::string("waiting on ") + c.waiting + ", reconnect " + std::to_string(round));
            ASSERT_NO_FATAL_FAILURE(c.arrange());
            const int before = camera() ? camera()->serial : 0;
            ASSERT_NO_FATAL_FAILURE(click_connect_camera());
            ASSERT_TRUE(camera() && camera()->serial != before) << "the camera chosen again is connected";
            ASSERT_TRUE(stream_runs()) << "the stream runs again";
            ASSERT_TRUE(screen_as_at_start()) << "only the main window stands on the screen";
            EXPECT_EQ(busy_boxes_shown(), 0);
        }
    }
}

// Disconnect Camera while a start waits for its first frame: its box goes with the camera,
// and the next connect streams with the main window alone on the screen again.
TEST_F(Reconnect_Path, DisconnectingWhileAStartWaitsForItsFirstFrameLeavesNoBox)
{
    ASSERT_NO_FATAL_FAILURE(start_streaming());
    const struct {
        const char* waiting;
        std::function<void()> arrange;
    } cases[] = {
        {"the connect's first frame", [&] { connect_waiting_for_first_frame(); }},
        {"a restarted stream's first frame", [&] { restart_waiting_for_first_frame(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("waiting on ") + c.waiting);
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        ASSERT_NO_FATAL_FAILURE(disconnect_camera());
        ASSERT_EQ(frame->current_camera(), nullptr) << "disconnected";
        EXPECT_TRUE(screen_as_at_start()) << "the waiting start's box went with the camera";
        ASSERT_NO_FATAL_FAILURE(click_connect_camera());
        ASSERT_TRUE(stream_runs()) << "the stream runs again";
        ASSERT_TRUE(screen_as_at_start()) << "only the main window stands on the screen";
    }
}
