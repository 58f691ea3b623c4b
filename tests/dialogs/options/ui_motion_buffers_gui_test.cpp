// The motion-detection and frame-lag dialogs under Xvfb: their live edits of the shared
// records, Cancel's revert, the motion test driven by the engine's reports (scripted and from
// the real capture engine over a scripted camera), and the buffer count handed to the capture
// state and the main window.
#include "../../app/widgets/gui_test_support.h"
#include "../../camera/fake_camera.h"
#include "../../output/output_test_support.h"
#include "window_test/window_test.h"

#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/answer_queue.h"
#include "preview/engine_services_default.h"
#include "camera/family_engines.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/ui_camera_buffers.h"
#include "dialogs/options/ui_options_motion_detect.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <chrono>
#include <thread>

using namespace Orvantel;
using window_test::alive;
using window_test::choose;
using window_test::pump;
using window_test::pump_until;
using window_test::send_click;
using window_test::slide;
using window_test::text;
using window_test::tick;
using window_test::when_modal;

namespace {

// Gives the label as a UTF-8 std::string, so that EXPECT_EQ can compare it with a plain literal
// and print it on a mismatch.
std::string label(const wxWindow* window) { return window->GetLabel().utf8_string(); }

// A report of the capture engine, queued as the engine queues it.
void engine_reports(Orvantel::Ids::Message_Id id, int value)
{
    // The receiver is looked up at the moment of the report, so the caller passes no dialog. Mind
    // the order of the arguments: the value comes before the id, the reverse of this helper's own
    // parameters.
    Orv_SendEvent_int_quiet(motion_report_target(), value, id);
    // The event is queued and not handled on the spot; pumping here lets a caller check the
    // dialog's displays on its next line.
    pump();
}

// Dialogs get the address of `state`, so a dialog must be gone before the fixture is. Each test
// makes its own fixture object, and with it a fresh state and an empty list of boxes.
class Dialogs_Gui : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped or failed, so the event loop is pumped
        // only if wxWidgets was really started.
        if (Orv_Test::Gui_Environment::started)
            pump();
        // The state holds this record by a raw pointer and the fixture frees it. It comes after
        // the pump, so that a dialog still waiting for its deferred deletion goes before the
        // record it edits. In a test that made no record the pointer is null, and delete does
        // nothing.
        delete state.motion_settings.load();
    }
    std::string last_box() const
    {
        // Works on a copy of the list and returns a copy of the text, so the result stays good
        // when later boxes arrive. Without a box it is the empty string.
        const auto requests = boxes->requests();
        return requests.empty() ? std::string() : requests.back().text;
    }
    // Must stay declared before `scoped`, whose initializer uses it: members are built in the
    // order of their declaration.
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    Capture_State state;
};

// Records what the dialog posts to the main window.
class Main_Window_Stand_In : public wxEvtHandler {
public:
    Main_Window_Stand_In()
    {
        // Takes text events with this one id and keeps their integer. The handler captures `this`,
        // so the object has to outlive the dialog that posts to it.
        Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { payloads.push_back(e.GetInt()); }, 1000060);
    }
    std::vector<int> payloads;
};

} // namespace

// ---- motion detection ---------------------------------------------------------------------------

TEST_F(Dialogs_Gui, MotionSettingsChangeAtOnceAndCancelPutsThemBack)
{
    // Made with new and not deleted by the test: the dialog goes away by itself after it closes,
    // which alive() checks once pump() has run. The null third argument is the camera.
    auto* dialog = new UI_Options_MotionDetect("Motion Detection", &state, nullptr, false, false);
    dialog->Show();
    // Loaded after the dialog is made, because making the dialog creates the record. The pointer
    // outlives this dialog: the second one further down edits the same record.
    Motion_Settings* settings = state.motion_settings.load();
    ASSERT_NE(settings, nullptr) << "made with its defaults";
    // Without a camera there is no test, nor anything to activate.
    for (wxWindow* w : std::initializer_list<wxWindow*>{dialog->test_button(), dialog->auto_button(),
                                                        dialog->reset_auto_button(), dialog->reset_counter_button(),
                                                        dialog->activate_box()})
        EXPECT_FALSE(w->IsEnabled());
    EXPECT_EQ(text(dialog->value_display()), "Max");
    EXPECT_EQ(dialog->noise_choice()->GetStringSelection(), "Off");
    EXPECT_EQ(text(dialog->frames_field()), "1");

    // Choosing a scale sets a threshold without a move of the slider: 1000000 here, and 50000 for
    // entry 3 below, where the 10000000 set in between is dropped.
    choose(dialog->scale_choice(), 4);
    EXPECT_EQ(settings->pixel_threshold.load(), 1000000);
    slide(dialog->sensitivity_slider(), 10000000);
    EXPECT_EQ(text(dialog->value_display()), "Min");
    EXPECT_EQ(settings->pixel_threshold.load(), 10000000) << "the engine sees each move";
    choose(dialog->scale_choice(), 3);
    EXPECT_EQ(text(dialog->value_display()), "50000");
    EXPECT_EQ(settings->pixel_threshold.load(), 50000);
    choose(dialog->noise_choice(), 4);
    choose(dialog->background_choice(), 1);
    dialog->frames_field()->SetValue("5");
    EXPECT_EQ(settings->level.load(), 4);
    EXPECT_EQ(settings->reference_mode.load(), 1);
    EXPECT_EQ(settings->holdover_frames.load(), 5);

    // The answer has to be queued before the click, since the box is asked and answered while the
    // click is handled. Button 6 is Cancel in this dialog and 5 is OK.
    boxes->push_answer(Message_Answer_Button::no);
    send_click(dialog, 6);
    EXPECT_EQ(last_box(), "Changes have been made, cancelling will revert back to the previous values.\n\nDo you "
                          "want to cancel?");
    EXPECT_TRUE(alive(dialog));
    // After No the edits stay live: the record still holds 50000 and not the 0 it had when the
    // dialog opened.
    EXPECT_EQ(settings->pixel_threshold.load(), 50000);
    boxes->push_answer(Message_Answer_Button::yes);
    send_click(dialog, 6);
    pump();
    EXPECT_FALSE(alive(dialog));
    // After Yes the record is back at its values from the opening: the threshold goes from 50000
    // to 0 and the holdover from 5 frames to 1.
    EXPECT_EQ(settings->pixel_threshold.load(), 0);
    EXPECT_EQ(settings->slider_scale.load(), 0);
    EXPECT_EQ(settings->level.load(), 0);
    EXPECT_EQ(settings->holdover_frames.load(), 1);

    // OK keeps the values; "Activate" unticked ends motion-gated saving.
    auto* kept = new UI_Options_MotionDetect("Motion Detection", &state, nullptr, false, false);
    choose(kept->performance_choice(), 1);
    // Counted before the click, because the two Cancel boxes above are still in the list. A change
    // is pending here too, yet OK may not add a third.
    const size_t asked = boxes->requests().size();
    send_click(kept, 5);
    pump();
    EXPECT_FALSE(alive(kept));
    EXPECT_EQ(boxes->requests().size(), asked) << "OK asks nothing";
    EXPECT_EQ(settings->frame_mode.load(), 1);
    EXPECT_FALSE(settings->active.load());
}

TEST_F(Dialogs_Gui, TheMotionTestFollowsTheEnginesReports)
{
    // Declared before the dialog, which keeps using it through its address until it closes.
    Testing::Fake_Camera camera;
    auto* dialog = new UI_Options_MotionDetect("Motion Detection", &state, &camera, false, true);
    dialog->Show();
    Motion_Settings* settings = state.motion_settings.load();
    EXPECT_TRUE(dialog->test_button()->IsEnabled());
    // Button 8 both starts and stops the test. The first click starts it, and the second, further
    // down, asks for the stop.
    send_click(dialog, 8);
    EXPECT_EQ(label(dialog->test_button()), "<<< STOP >>>");
    EXPECT_TRUE(settings->test_mode.load());
    EXPECT_TRUE(state.capture_running.load()) << "the engine saves with its detector";

    // The counter goes to 1 with the first report, and the report's value, 120, is shown next to
    // it.
    engine_reports(Ids::msg_motion_count, 120);
    EXPECT_EQ(text(dialog->detections_display()), "1 | DIFF: 120");
    send_click(dialog, 4);   // Auto Sensitivity: the next report sets the sensitivity
    engine_reports(Ids::msg_motion_count, 7500);
    EXPECT_EQ(dialog->scale_choice()->GetStringSelection(), "Scale 1");
    EXPECT_EQ(text(dialog->value_display()), "7500");
    EXPECT_EQ(settings->pixel_threshold.load(), 7500);
    // Auto Sensitivity is pressed again for the second report. 12000000 lies past the slider's end
    // at 10000000, so the slider stops there while the display and the record keep the full
    // 12000000. The threshold must therefore not be read back from the slider.
    send_click(dialog, 4);
    engine_reports(Ids::msg_motion_count, 12000000);
    EXPECT_EQ(dialog->scale_choice()->GetStringSelection(), "Scale 4");
    EXPECT_EQ(text(dialog->value_display()), "12000000");
    EXPECT_EQ(dialog->sensitivity_slider()->GetValue(), 10000000) << "the slider stops at its end";
    EXPECT_EQ(settings->pixel_threshold.load(), 12000000);
    send_click(dialog, 9);   // Reset Auto
    EXPECT_EQ(dialog->scale_choice()->GetStringSelection(), "Normal");
    EXPECT_EQ(text(dialog->value_display()), "0");

    // Stopping takes two steps. The click cancels at the camera and changes the label, but the
    // test counts as running until the engine reports its end.
    send_click(dialog, 8);
    EXPECT_EQ(label(dialog->test_button()), "Stopping, please wait");
    EXPECT_EQ(camera.cancels.load(), 1);
    // OK and Cancel are both refused in this stage, as the engine has yet to confirm that it has
    // stopped.
    for (int way_out : {5, 6}) {
        send_click(dialog, way_out);
        EXPECT_EQ(last_box(), "Stop test before closing this dialog");
        EXPECT_TRUE(alive(dialog));
    }
    // The engine's confirmation ends the test: the button offers a start again, the counter
    // returns to 0, and OK now closes the dialog.
    engine_reports(Ids::msg_motion_stop, 0);
    EXPECT_EQ(label(dialog->test_button()), "Start Test");
    EXPECT_EQ(text(dialog->detections_display()), "0");
    send_click(dialog, 5);
    pump();
    EXPECT_FALSE(alive(dialog));
    // Reports still on their way find no dialog.
    engine_reports(Ids::msg_motion_count, 99);
}

TEST_F(Dialogs_Gui, NoTestOverACaptureRunAndTheDialogClosesWhenTheEngineGoes)
{
    Testing::Fake_Camera camera;
    // The fourth argument says that a capture is running. It keeps the test button disabled
    // although a camera is given.
    auto* during_run = new UI_Options_MotionDetect("Motion Detection", &state, &camera, true, true);
    EXPECT_FALSE(during_run->test_button()->IsEnabled());
    EXPECT_EQ(during_run->test_button()->GetToolTipText(), "Stop capturing to use the option");
    send_click(during_run, 5);
    pump();

    // The engine is freed while a test runs (a reset, a lost camera): the dialog closes itself.
    bool was_modal = false;
    // Registered before run_option_dialog, which does not return until the dialog closes; the
    // callback runs inside that modal loop. `was_modal` shows that it ran, as otherwise its checks
    // would be skipped without a failure.
    when_modal<UI_Options_MotionDetect>([&](UI_Options_MotionDetect* d) {
        was_modal = true;
        send_click(d, 8);
        // In spite of its name this flag is true while a test runs. It has to be false again once
        // the engine is gone, although no stop report ever came.
        EXPECT_TRUE(state.motion_stop.load());
        UI_Options_MotionDetect::engine_gone();
    });
    auto* dialog = new UI_Options_MotionDetect("Motion Detection", &state, &camera, false, true);
    EXPECT_EQ(run_option_dialog(dialog), 0);
    EXPECT_TRUE(was_modal);
    // Asked before pump(): the closed dialog object still exists here, and the pump below is what
    // lets it be deleted.
    EXPECT_TRUE(dialog->engine_was_lost());
    EXPECT_FALSE(state.motion_stop.load());
    EXPECT_FALSE(state.capture_running.load());
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(UI_Options_MotionDetect::open_dialog(), nullptr);
}

// The real capture engine over a camera whose frames brighten every other frame: the test run's
// detector reports to the open dialog, Stop ends the run at the engine's next frame.
TEST_F(Dialogs_Gui, ATestRunOfTheRealEngineReportsAndEnds)
{
    orv_test::Temp_Folder dir;
    Main_Settings settings = orv_test::naming_settings(dir.path(), ".ser");
    Testing::Fake_Camera camera(64, 48, Ids::zwo_raw8);
    camera.colour = false;
    camera.debayer = false;
    camera.set_mode(Ids::engine_zwo);
    camera.set_capture_state(&state);
    // Frames alternate between 10 and 200 in all their bytes, so two in a row differ by 190 at
    // each pixel and give the detector something to report.
    camera.fill_8 = [&](uint8_t* d, size_t n) { std::fill(d, d + n, camera.reads_8 % 2 ? 200 : 10); };
    // Three milliseconds per read hold the scripted camera to at most about 333 frames a second.
    camera.on_read = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
    state.output_format = 2;
    wxEvtHandler main_notices;
    Answer_Queue answers;
    zwo_Engine engine(&main_notices, &settings, &state, &camera, nullptr, &answers);
    {
        // Of the default services only the one that makes writers is moved across; the others stay
        // as a default Engine_Services has them.
        Engine_Services all = default_engine_services_core(nullptr, &state);
        Engine_Services services;
        services.make_writer = all.make_writer;
        engine.set_services(std::move(services));
    }
    engine.setup(nullptr);
    state.stream_active = true;
    // The engine runs on its own thread, as in a capture. The thread must be joined before
    // `engine` and the locals it points to go out of scope, and a std::thread destroyed while
    // still joinable ends the program.
    std::thread capture(&Video_Engine::video_engine_thread_main, &engine);

    bool detections_seen = false, ended = false;
    when_modal<UI_Options_MotionDetect>([&](UI_Options_MotionDetect* d) {
        send_click(d, 8);
        detections_seen = pump_until([&] { return d->test().detection_count() >= 3; });
        send_click(d, 8);
        // Waits for the engine's confirmation before OK is clicked, because OK is refused while
        // the test is still stopping.
        ended = pump_until([&] { return d->test().phase() == Motion_Test_Phase::idle; });
        send_click(d, 5);
    });
    run_motion_detection_dialog(state, &camera, &engine, false);
    EXPECT_TRUE(detections_seen);
    EXPECT_TRUE(ended) << "the engine confirmed the end of the test";
    EXPECT_FALSE(state.capture_running.load());
    EXPECT_FALSE(state.motion_stop.load());

    // The stream flag is cleared and the camera's loop ended before join(), which waits until the
    // engine's thread has returned.
    state.stream_active = false;
    camera.end_camera_loop(1);
    capture.join();
}

// ---- frame lag control --------------------------------------------------------------------------

TEST_F(Dialogs_Gui, AppliedBufferCountsReachTheStateTheMainWindowAndTheRecord)
{
    Camera_Buffer_Settings buffers;
    Main_Window_Stand_In main_window;
    buffers.buffer_save = false;
    state.camera_buffer_count = 32;
    auto* dialog = new UI__V4L2Buffers_Options("Frame Lag Control", Ids::engine_uvc, &state, &buffers, &main_window);
    dialog->Show();
    EXPECT_EQ(dialog->count_slider()->GetValue(), 32);
    EXPECT_FALSE(dialog->save_box()->GetValue());
    EXPECT_EQ(text(dialog->band_field()), "Favour Frame Rate");

    // OK before Apply asks; No keeps the dialog.
    boxes->push_answer(Message_Answer_Button::no);
    // In this dialog 10000 is OK, 10001 is Apply and 10002 is Default.
    send_click(dialog, 10000);
    EXPECT_EQ(last_box(), "You have not applied the configuration.\n\nDo you want to exit without testing?");
    EXPECT_TRUE(alive(dialog));

    slide(dialog->count_slider(), 5);
    EXPECT_EQ(text(dialog->value_field()), "5");
    EXPECT_EQ(text(dialog->band_field()), "Favour Lag Reduction");
    // Apply changes the state at once but leaves the record to OK. What the main window gets is 1,
    // a signal, and not the count of 5.
    send_click(dialog, 10001);
    pump();
    EXPECT_EQ(state.camera_buffer_count.load(), 5);
    EXPECT_EQ(main_window.payloads, std::vector<int>{1}) << "the camera loop restarts with it";
    EXPECT_FALSE(dialog->apply_button()->IsEnabled());
    // With the box ticked OK copies the applied count, 5, into the record.
    tick(dialog->save_box(), true);
    send_click(dialog, 10000);
    pump();
    EXPECT_FALSE(alive(dialog));
    EXPECT_EQ(buffers.buffer_count, 5);
    EXPECT_TRUE(buffers.buffer_save);

    // A saved count beyond the slider shows itself; Default and an unticked box forget it.
    buffers.buffer_count = 60;
    auto* beyond = new UI__V4L2Buffers_Options("Frame Lag Control", Ids::engine_uvc, &state, &buffers, &main_window);
    EXPECT_EQ(text(beyond->value_field()), "60");
    EXPECT_EQ(beyond->count_slider()->GetValue(), 42);
    EXPECT_EQ(text(beyond->band_field()), "Maximum Frame Rate");
    // Default puts 32 in the field and unticks the box, but nothing is applied yet: Apply has to
    // follow before OK closes without its question.
    send_click(beyond, 10002);
    EXPECT_EQ(text(beyond->value_field()), "32");
    EXPECT_FALSE(beyond->save_box()->GetValue());
    EXPECT_FALSE(beyond->applied());
    send_click(beyond, 10001);
    send_click(beyond, 10000);
    pump();
    // The box is unticked, so the record falls back to a count of 1. The applied 32 lives on in
    // the state alone.
    EXPECT_EQ(buffers.buffer_count, 1);
    EXPECT_FALSE(buffers.buffer_save);
    EXPECT_EQ(state.camera_buffer_count.load(), 32);

    // Any other camera: Apply does nothing, OK only closes.
    auto* other = new UI__V4L2Buffers_Options("Frame Lag Control", Ids::engine_none, &state, &buffers, &main_window);
    // The slider stands at 3 and Apply is clicked, yet the state keeps 32 and the main window
    // hears nothing: its two signals are those of the dialogs above.
    slide(other->count_slider(), 3);
    send_click(other, 10001);
    send_click(other, 10000);
    pump();
    EXPECT_FALSE(alive(other));
    EXPECT_EQ(state.camera_buffer_count.load(), 32);
    EXPECT_EQ(main_window.payloads.size(), 2u);
}

ORV_GUI_TEST_MAIN()
