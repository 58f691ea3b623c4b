// The main frame's control handlers under a real display (Xvfb), driven by the toolkit events
// their controls send, on a scripted camera.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_connection.h"
#include "mainwindow/frame_test_support.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/wx_text.h"
#include "entry/startup.h"
#include "camera/fake_camera.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

using window_test::pump;

// Records every control the handlers send (common id, value); readings and refusals by script.
class Scripted_Camera : public Testing::Fake_Camera {
public:
    // With a 640x480 region on a 1920x1080 sensor the region can move from 0 to 1280 across and 0
    // to 600 down, and the edge checks in the arrow key test rest on these sizes.
    Scripted_Camera()
    {
        set_size(1920, 1080);
        width = 640;   // a region of interest smaller than the sensor
        height = 480;
    }
    // The base class handles the request first, so a refusal thrown from there leaves no entry in
    // sent. Recorded ids are the common ones: a driver id of 130 is stored as 30.
    void set_control(int32_t id, int32_t value, const std::string& name) override
    {
        Fake_Camera::set_control(id, value, name);
        sent.emplace_back(id - 100, value);   // map_control_id adds 100
    }
    // The script is keyed by common id, so the driver id is reduced by 100 before the lookup. A
    // control with no scripted reading answers unset_value, which lets a test list just the
    // readings it cares about.
    int32_t get_control_current(int32_t id) override
    {
        const auto found = readings.find(id - 100);
        return found == readings.end() ? unset_value : found->second;
    }
    double get_sensor_temperature() override { return temperature; }
    bool supports_custom_resolution() override { return roi_supported; }
    void set_frame_bit_depth(int32_t bits) override { frame_bits = bits; }

    // Entries are in the order of sending and pile up until a test clears them, so clear this just
    // before the action to be measured.
    std::vector<std::pair<int, int>> sent;
    std::map<int, int32_t> readings;
    // The starting value counts as no reading: the frame stores -255 for it, as the cooler status
    // test checks.
    double temperature = -9999.0;
    bool roi_supported = true;
    int32_t frame_bits = 0;
};

// Opens the real main frame to the tests: attach puts a camera in place without going through a
// connection, so whatever a connection would set up, such as support flags, has to be set by the
// test itself.
class Frame_With_Camera : public UI__Orvantel_Capture {
public:
    using UI__Orvantel_Capture::UI__Orvantel_Capture;
    void attach(Cam_Processor* driver) { camera = driver; }
    // The search covers this frame's own children. The result is null both when the id does not
    // exist and when the control is of another class than T, so a wrong type looks the same as a
    // missing control.
    template <class T> T* control(int id) { return dynamic_cast<T*>(wxWindow::FindWindowById(id, this)); }
};

// Gives each test a new frame, a scripted camera and a message service that records boxes and
// answers them from a queue. Tests act through the helpers below, then check the frame's state,
// the controls sent and the boxes raised.
class Handlers_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME must be set, since a string cannot be built from a null pointer. The settings
        // directory below it is deleted before each test, so run these tests with a HOME that
        // holds no settings worth keeping.
        const std::string home = std::getenv("HOME");
        fs::remove_all(home + "/.Orvantel");
        frame = new Frame_With_Camera("Orvantel Zivizuv test");
        main_frame = frame;
        // A failure here ends SetUp and skips the test body, but TearDown still runs, which is why
        // frame is assigned before this check.
        ASSERT_TRUE(frame_test::show(frame));
        pump(std::chrono::milliseconds(100));
        driver = new Scripted_Camera;
        // The camera is attached before camera_connected is set, so the frame is never marked
        // connected while it has no driver.
        frame->attach(driver);
        frame->camera_connected = true;
        // Boxes raised during start-up are dropped, because the tests count requests from zero and
        // read them by index.
        boxes->clear();
    }
    void TearDown() override
    {
        // The connection flag is dropped first so that the shutdown runs as it would for a frame
        // without a camera.
        frame->camera_connected = false;
        frame->shutdown_main_frame(false);
        frame_test::main_frame_closes();
    }

    // What the control itself would send: the toolkit event from the control, up to the frame.
    void choose(int id, int selection)
    {
        auto* choice = frame->control<wxChoice>(id);
        // In this and the next helpers a failed assertion leaves the helper, not the test that
        // called it, so the test runs on without the event having been sent.
        ASSERT_NE(choice, nullptr) << id;
        // Lists that are still short are padded so that the wanted index exists. For selection 2
        // on an empty list this adds entries 0, 1 and 2, and the loop ends at a count of 3.
        while (int(choice->GetCount()) <= selection)
            choice->Append(wxString::Format("entry %u", choice->GetCount()));
        window_test::choose(choice, selection);
    }
    void check(int id, bool on)
    {
        auto* box = frame->control<wxCheckBox>(id);
        ASSERT_NE(box, nullptr) << id;
        window_test::tick(box, on);
    }
    void press(int id)
    {
        // Looked up as a plain wxWindow, so the helper works for whatever class the clickable
        // control has.
        wxWindow* button = frame->control<wxWindow>(id);
        ASSERT_NE(button, nullptr) << id;
        window_test::click(button);
    }
    void menu(int id)
    {
        wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        // Checking an item from code sends no event, so the helper does both halves of a user's
        // click: it flips the tick first, then sends a menu event that carries the new state.
        // Handlers therefore see the item already changed and must undo the tick themselves if
        // they refuse.
        if (item->IsCheckable())
            item->Check(!item->IsChecked());
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetInt(item->IsCheckable() && item->IsChecked() ? 1 : 0);
        frame->GetEventHandler()->ProcessEvent(event);
    }
    // Calls the handler directly instead of sending the event through a window. The event carries
    // no modifier flags, so Shift has to be given as a separate press of key 306 before the arrow
    // and a release after it.
    void key(wxEventType type, int code)
    {
        wxKeyEvent event(type);
        event.m_keyCode = code;
        frame->on_roi_key(event);
    }
    // The id must belong to an existing text control, as the pointer is used without a check.
    std::string field(int id) { return frame->control<wxTextCtrl>(id)->GetValue().utf8_string(); }

    // Must stay declared before scoped: members are initialised in order of declaration, and
    // scoped is built from this pointer.
    std::shared_ptr<Scripted_Message_Service> boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{boxes};
    Frame_With_Camera* frame = nullptr;
    // The same object that was attached to the frame, kept under its own type so that a test can
    // script readings and look at what was sent.
    Scripted_Camera* driver = nullptr;
};

} // namespace

TEST_F(Handlers_Test, EachControlSendsExactlyTheCameraControlItStandsFor)
{
    // Each row gives an action and the one (common id, value) pair it must produce. The value is
    // not always the list index: entry 1 of the shutter choice sends 2. Rows share one frame and
    // run in order, so "LED off" unticks the box that "LED on" ticked.
    struct Row {
        const char* what;
        std::function<void()> act;
        int common_id;
        int value;
    } rows[] = {
        {"temperature sensor", [&] { choose(12059, 1); }, 30, 1},
        {"cooling fan", [&] { choose(12072, 2); }, 32, 2},
        {"dew heater", [&] { choose(12073, 1); }, 33, 1},
        {"cooler state", [&] { choose(12074, 1); }, 24, 1},
        {"shutter AUTO", [&] { choose(12060, 1); }, 35, 2},
        {"shutter MANUAL", [&] { choose(12060, 0); }, 35, 0},
        {"LED on", [&] { check(14018, true); }, 84, 1},
        {"LED off", [&] { check(14018, false); }, 84, 0},
        {"gain conversion", [&] { choose(12080, 1); }, 83, 1},
        {"low noise", [&] { choose(12081, 1); }, 86, 1},
        {"high full well", [&] { choose(12082, 1); }, 85, 1},
        {"one-touch exposure", [&] { press(12017); }, 50, 1},
        {"one-touch gain", [&] { press(12019); }, 49, 1},
        {"one-touch white balance", [&] { press(12020); }, 53, 1},
        {"auto exposure", [&] { press(12015); }, 46, 1},
        {"auto gain", [&] { press(12018); }, 45, 1},
        {"long exposure notice", [&] {
             // Long exposure is announced by a text event with this id and an int of 1 for
             // entering. The camera must then get value 0 for control 2; the next test covers the
             // way back.
             wxCommandEvent notice(wxEVT_TEXT, 1000078);
             notice.SetInt(1);
             frame->GetEventHandler()->ProcessEvent(notice);
         }, 2, 0},
    };
    for (const Row& row : rows) {
        driver->sent.clear();
        row.act();
        // Exactly one entry is required, so a handler that sends the right control and another one
        // besides fails too. The assertion ends the whole test, so the rows after a failing one
        // are not run.
        ASSERT_EQ(driver->sent.size(), 1u) << row.what;
        EXPECT_EQ(driver->sent[0], std::make_pair(row.common_id, row.value)) << row.what;
    }
    EXPECT_TRUE(boxes->requests().empty());
}

TEST_F(Handlers_Test, ShutterAutoAndLongExposureLockTheirControls)
{
    auto* shutter_box = frame->control<wxCheckBox>(14006);
    choose(12060, 1);
    EXPECT_FALSE(shutter_box->IsEnabled());
    EXPECT_EQ(shutter_box->GetToolTipText(), "This option is grayed out because the shutter is in automatic mode.");
    choose(12060, 0);
    EXPECT_TRUE(shutter_box->IsEnabled());

    auto* usb_slider = frame->control<wxSlider>(15017);
    // A value different from the 0 sent on entering long exposure, so the check at the end can
    // tell that the slider's own position was sent.
    usb_slider->SetValue(40);
    wxCommandEvent notice(wxEVT_TEXT, 1000078);
    notice.SetInt(1);
    frame->GetEventHandler()->ProcessEvent(notice);
    EXPECT_FALSE(usb_slider->IsEnabled());
    // The same event is reused with 0 for leaving. The record is cleared first because entering
    // has already sent an entry.
    notice.SetInt(0);
    driver->sent.clear();
    frame->GetEventHandler()->ProcessEvent(notice);
    EXPECT_TRUE(usb_slider->IsEnabled());
    ASSERT_EQ(driver->sent.size(), 1u);
    EXPECT_EQ(driver->sent[0], std::make_pair(2, 40)) << "leaving long exposures sends the slider again";
}

TEST_F(Handlers_Test, ThermalChoicesRememberTheirOwnStateAndARefusalRemembersNothing)
{
    choose(12074, 1);
    EXPECT_EQ(frame->remembered.cooler_state, 1);
    EXPECT_EQ(frame->remembered.fan, unset_value) << "the cooler's choice is not the fan's state";
    choose(12072, 3);
    EXPECT_EQ(frame->remembered.fan, 3);
    EXPECT_EQ(frame->remembered.cooler_state, 1);

    // From here on the camera refuses controls. The heater state must stay at unset_value, and the
    // box must join the failed action and the camera's own reason with a blank line.
    driver->fail_control = true;
    choose(12073, 1);
    EXPECT_EQ(frame->remembered.heater, unset_value);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Warning");
    EXPECT_EQ(boxes->requests()[0].text, "Unable to change the status of the dew heater\n\ncontrol refused");
}

TEST_F(Handlers_Test, CoolerStatusRefreshShowsTheCameraReadings)
{
    // The camera was attached without a connection, so the support flags for these common ids are
    // set by hand.
    for (int type : {24, 25, 26, 29, 32})
        frame->control_support[type] = 1;
    driver->readings = {{27, 4}, {25, -10}, {26, 55}, {32, 3}};
    driver->temperature = -9999.0;
    auto* fan = frame->control<wxChoice>(12072);
    // Four entries make level 3 the last valid index, which also puts the later reading of 9
    // outside the list.
    while (fan->GetCount() < 4)
        fan->Append("level");
    // First pass: control 27 gives status 4, the fan reading 3 becomes the selected index, and the
    // reading 55 of control 26 is shown as "55 %".
    frame->update_cooler_status();
    auto* cooler = frame->control<wxChoice>(12074);
    EXPECT_FALSE(cooler->IsEnabled()) << "status 4 locks the cooler choice";
    EXPECT_EQ(fan->GetSelection(), 3) << "the fan choice follows the camera";
    EXPECT_EQ(field(16017), "55 %");
    EXPECT_EQ(frame->capture_state.sensor_temperature.load(), -255.0) << "-9999 is no reading";

    driver->readings[27] = 1;
    driver->temperature = -12.34;
    frame->update_cooler_status();
    EXPECT_FALSE(cooler->IsEnabled()) << "a later status 1 leaves the choice disabled";
    // The selection must stay at 3 from the earlier pass instead of being cleared or set to a
    // missing entry.
    driver->readings[32] = 9;   // a fan level the choice does not list
    frame->update_cooler_status();
    EXPECT_EQ(fan->GetSelection(), 3);
    EXPECT_DOUBLE_EQ(frame->capture_state.sensor_temperature.load(), -12.34);
}

TEST_F(Handlers_Test, ShiftArrowsNudgeTheRegionInsideTheSensor)
{
    // The start values suit a step of 5: 100 goes to 95, while 3 is less than one step from the
    // top edge.
    frame->capture_state.roi_x = 100;
    frame->capture_state.roi_y = 3;
    key(wxEVT_KEY_DOWN, 314);
    EXPECT_EQ(frame->capture_state.roi_x.load(), 100) << "an arrow without Shift passes through";

    // The handler remembers Shift from this key press until its release, and only then do arrows
    // move the region.
    key(wxEVT_KEY_DOWN, 306);
    key(wxEVT_KEY_DOWN, 314);
    EXPECT_EQ(frame->capture_state.roi_x.load(), 95);
    EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(44));
    // The slider shows 96 for a stored position of 95, so do not expect the two numbers to be
    // equal.
    EXPECT_EQ(frame->control<wxSlider>(15018)->GetValue(), 96);

    key(wxEVT_KEY_DOWN, 315);
    EXPECT_EQ(frame->capture_state.roi_y.load(), 0) << "clamped at the top edge, never -2";
    // One step to the right would give 1283, beyond the limit of 1920 - 640 = 1280, so the region
    // moves by 2 only.
    frame->capture_state.roi_x = 1278;   // W - w = 1280
    key(wxEVT_KEY_DOWN, 316);
    EXPECT_EQ(frame->capture_state.roi_x.load(), 1280) << "clamped at the right edge";
    key(wxEVT_KEY_UP, 306);
    key(wxEVT_KEY_DOWN, 314);
    EXPECT_EQ(frame->capture_state.roi_x.load(), 1280) << "Shift released";

    frame->camera_connected = false;
    // Shift is pressed again so that the missing connection is the one thing that stops the arrow;
    // otherwise the position would become 1275.
    key(wxEVT_KEY_DOWN, 306);
    key(wxEVT_KEY_DOWN, 314);
    EXPECT_EQ(frame->capture_state.roi_x.load(), 1280) << "no camera connected";
}

TEST_F(Handlers_Test, DrawnRegionDeclinedUnsupportedOrRefusedChangesNothing)
{
    auto& state = frame->capture_state;
    // The drawn rectangle starts at X=0 while the region in use is at 7, so a change of roi_x
    // would show that the drawing was applied. The same event is then sent once for each reason to
    // leave it alone.
    state.roi_frame_x1 = 0;
    state.roi_frame_y1 = 10;
    state.roi_frame_w = 320;
    state.roi_frame_h = 240;
    state.roi_x = 7;
    wxCommandEvent drawn(wxEVT_TEXT, 1000045);

    frame->capture_dialog_open = true;
    frame->GetEventHandler()->ProcessEvent(drawn);
    EXPECT_TRUE(boxes->requests().empty()) << "nothing while the capture dialog is open";
    frame->capture_dialog_open = false;

    // An unsupported region ends in a plain message, and the question about using the region is
    // not asked.
    driver->roi_supported = false;
    frame->GetEventHandler()->ProcessEvent(drawn);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].text, "The connected camera does not support Region of Interest");
    driver->roi_supported = true;

    boxes->clear();
    // Answers must be queued before the event, because the handler asks and acts on the reply
    // while the event is being processed.
    boxes->push_answer(Message_Answer_Button::no);
    frame->GetEventHandler()->ProcessEvent(drawn);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].text, "ROI Area defined to the following values:\n\nResolution: 320x240 Position "
                                         "X=0, Y=10.\n\nDo you want to use this ROI setting");
    EXPECT_EQ(state.roi_x.load(), 7);

    // Accepted, but the camera loop does not restart (a long exposure the camera will not
    // cancel): the resolution choice goes back.
    auto* resolution = frame->control<wxChoice>(12045);
    resolution->Append("1920x1080");
    resolution->Append("Custom Resolution");
    resolution->SetSelection(0);
    // This is the entry the choice must return to when the restart fails; the handler would
    // otherwise leave it on the custom one.
    frame->selections.resolution = 0;
    frame->long_exposure_mode = true;
    driver->cancel_result = 0;
    boxes->push_answer(Message_Answer_Button::yes);
    frame->GetEventHandler()->ProcessEvent(drawn);
    // Reset at once so that TearDown does not shut the frame down in long exposure mode.
    frame->long_exposure_mode = false;
    EXPECT_EQ(resolution->GetSelection(), 0);
    EXPECT_EQ(state.roi_x.load(), 7);
    // The drawn width stays behind as the custom width even though the choice and roi_x are as
    // before.
    EXPECT_EQ(frame->selections.custom_width, 320);
}

TEST_F(Handlers_Test, PreviewTransformRowsAndExtendRanges)
{
    auto& state = frame->capture_state;
    // Ticking a parameter box loads its working value and shows it in the field; unticking sets
    // the value to zero, which turns the parameter off.
    check(14013, true);
    EXPECT_EQ(state.asinh_scale.load(), 10000);
    EXPECT_EQ(field(16028), "10000");
    check(14013, false);
    EXPECT_EQ(state.asinh_scale.load(), 0);

    check(14014, true);
    EXPECT_DOUBLE_EQ(state.asinh_offset.load(), 0.1);
    EXPECT_EQ(field(16029), "0.10000");
    auto* black = frame->control<wxSlider>(15029);
    EXPECT_EQ(black->GetMax(), 5000);
    check(14014, false);
    EXPECT_DOUBLE_EQ(state.asinh_offset.load(), 0.0);

    check(14015, true);
    EXPECT_TRUE(state.invert_display.load());
    check(14012, true);
    EXPECT_TRUE(state.equalise_display.load());
    EXPECT_TRUE(frame->control<wxSlider>(15034)->IsEnabled());

    frame->long_exposure_mode = true;
    // Cleared first, so that finding it true afterwards proves the new stretch choice set it.
    state.display_changed = false;
    choose(12049, 2);
    EXPECT_EQ(state.stretch_mode.load(), 2);
    EXPECT_TRUE(black->IsShown()) << "Hyperbolic Stretch shows the stretch rows";
    EXPECT_TRUE(state.display_changed.load()) << "slow frames: redraw the last one";
    choose(12049, 0);
    EXPECT_FALSE(black->IsShown()) << "Clipping hides every parameter row";
}

TEST_F(Handlers_Test, SoftwareWhiteBalanceNeedsFullDebayerToSaveCorrectedData)
{
    auto& state = frame->capture_state;
    // software_wb_mode goes through three values here: 0 is off, 1 is on, and 2 is on with the
    // corrected data saved as well.
    press(12038);
    EXPECT_EQ(state.software_wb_mode.load(), 1);
    EXPECT_EQ(frame->control<wxButton>(12038)->GetLabel(), "Orv White Balance: ON");
    EXPECT_TRUE(frame->control<wxCheckBox>(14007)->IsEnabled());

    // Any output but 2, the one "Debayer: Full" gives, must be turned down: the box is unticked
    // again and the mode stays at 1, so white balance itself keeps working.
    state.debayer_output = 1;
    check(14007, true);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Invalid Configuration");
    EXPECT_FALSE(frame->control<wxCheckBox>(14007)->GetValue());
    EXPECT_EQ(state.software_wb_mode.load(), 1);

    state.debayer_output = 2;
    check(14007, true);
    EXPECT_EQ(state.software_wb_mode.load(), 2);
    // Pressing the button in mode 2 goes straight to 0 and does not step back through 1.
    press(12038);
    EXPECT_EQ(state.software_wb_mode.load(), 0);
    EXPECT_FALSE(frame->control<wxChoice>(12083)->IsEnabled());
}

TEST_F(Handlers_Test, DebayerChoicesMapToRealKernelsAndFlipsToOneCode)
{
    auto& state = frame->capture_state;
    auto* mode = frame->control<wxChoice>(12052);
    auto* algorithm = frame->control<wxChoice>(12051);
    // The texts the start-up fills in.
    if (mode->IsEmpty())
        mode->Append(wxArrayString(3, std::array<wxString, 3>{"Debayer: Full", "Debayer: None",
                                                              "Debayer: Preview"}.data()));
    if (algorithm->IsEmpty())
        algorithm->Append(wxArrayString(4, std::array<wxString, 4>{"Nearest Neighbour", "Bilinear Interpolation",
                                                                   "HQ Linear Interpolation",
                                                                   "AHD (Quality / Slow)"}.data()));
    // Setting a selection from code sends no event, so apply_debayer_output is called by hand
    // after each change.
    mode->SetSelection(0);   // "Debayer: Full"
    frame->apply_debayer_output(true);
    EXPECT_EQ(state.debayer_algorithm.load(), 1026);
    EXPECT_EQ(state.debayer_output.load(), 2);
    // "Debayer: None" gives output 0 and locks the algorithm choice, as there is nothing left for
    // it to act on.
    mode->SetSelection(1);
    frame->apply_debayer_output(true);
    EXPECT_FALSE(algorithm->IsEnabled());
    EXPECT_EQ(state.debayer_output.load(), 0);

    // Both boxes are set before the single call, since the two flips are stored as one combined
    // code, 3 for both. SetValue sends no event, so nothing is applied in between.
    frame->control<wxCheckBox>(14010)->SetValue(true);
    frame->control<wxCheckBox>(14011)->SetValue(true);
    frame->apply_flips();
    EXPECT_EQ(state.flip_mode.load(), 3);
    EXPECT_EQ(state.pending_control.load(), Control_Id(41));
}

TEST_F(Handlers_Test, DecliningTheCalibrationQuestionLeavesEverythingAsItWas)
{
    auto& calibration = frame->realtime_calibration;
    calibration.flat_loaded = calibration.flat_active = true;
    frame->capture_state.calibration_mode = 7;
    auto* resolution = frame->control<wxChoice>(12045);
    resolution->Append("1920x1080");
    resolution->Append("1280x720");
    // The list shows entry 1 while entry 0 is remembered, which is the state just after a user
    // picks a new resolution and before it is accepted.
    frame->selections.resolution = 0;
    resolution->SetSelection(1);

    boxes->push_answer(Message_Answer_Button::no);
    press(12021);   // custom resolution asks first
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "WARNING");
    EXPECT_EQ(resolution->GetSelection(), 0) << "the remembered entry again";
    EXPECT_TRUE(calibration.flat_loaded && calibration.flat_active);
    EXPECT_EQ(frame->capture_state.calibration_mode.load(), 7);

    boxes->push_answer(Message_Answer_Button::yes);
    // The result is false when the user answers yes, so false means the caller may go on. Agreeing
    // unloads the flat and takes the mode from 7 to 6, not to 0.
    EXPECT_FALSE(frame->confirm_calibration_invalidation());
    EXPECT_FALSE(calibration.flat_loaded || calibration.flat_active);
    EXPECT_EQ(frame->capture_state.calibration_mode.load(), 6);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(5), "CALIBRATION: NONE");
}

TEST_F(Handlers_Test, RefusedAutomaticExposureFallsBackToManual)
{
    // With the request refused, the automatic flag must not stay set, and the exposure field must
    // be usable again so that a value can be typed.
    driver->fail_control = true;
    press(12015);
    EXPECT_FALSE(frame->capture_state.auto_exposure.load());
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Notice");
    EXPECT_TRUE(frame->control<wxTextCtrl>(16001)->IsEnabled());
}

TEST_F(Handlers_Test, MenusForReticleSaturationAndFrameLag)
{
    auto& state = frame->capture_state;
    menu(10040);
    EXPECT_EQ(state.reticle_type.load(), 4);
    EXPECT_TRUE(frame->GetMenuBar()->FindItem(10041)->IsEnabled());
    // Choosing type 0 must reach both the running state and the settings, and lock item 10041,
    // which needs a reticle to act on.
    menu(10044);
    EXPECT_EQ(state.reticle_type.load(), 0);
    EXPECT_EQ(frame->settings.Reticle.type, 0);
    EXPECT_FALSE(frame->GetMenuBar()->FindItem(10041)->IsEnabled());
    EXPECT_FLOAT_EQ(state.reticle_offset_x.load(), 1.0f);

    menu(10032);
    EXPECT_EQ(state.saturation_colour_g.load(), 255);
    EXPECT_EQ(state.saturation_colour_r.load(), 0);
    EXPECT_TRUE(state.saturation_changed.load());
    menu(10046);
    // The marker value is 1 when ticked and 2 when not. The expectation is read from the item, so
    // the test holds whichever way the item started.
    EXPECT_EQ(state.saturation_markers.load(), frame->GetMenuBar()->FindItem(10046)->IsChecked() ? 1 : 2);

    // The version-check switch is saved at once.
    menu(10012);
    const std::string saved = std::string(std::getenv("HOME")) + "/.Orvantel/orvantel_settings.conf";
    const bool checked = frame->GetMenuBar()->FindItem(10012)->IsChecked();
    EXPECT_EQ(frame->settings.General.version_check, checked);
    // SetUp removed this directory, so the text found here was written during this test, and it is
    // read without closing the frame.
    std::ifstream file(saved);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(checked ? "version_check=true" : "version_check=false"), std::string::npos) << text;

    // Both conditions are met at once, so a single menu event must raise two boxes, calibration
    // first and then exposure. The exact count also shows that the menu actions above raised none.
    state.calibration_mode = 7;
    state.exposure = 2000 * 1000;   // 2000 ms at 1000 units per ms
    wxCommandEvent lag(wxEVT_MENU, 11002);
    frame->GetEventHandler()->ProcessEvent(lag);
    ASSERT_EQ(boxes->requests().size(), 2u);
    EXPECT_NE(boxes->requests()[0].text.find("Realtime Calibration."), std::string::npos);
    EXPECT_NE(boxes->requests()[1].text.find("greater than 1000ms"), std::string::npos);
}

TEST_F(Handlers_Test, HidingAndShowingThePaneKeepsItsSashPosition)
{
    auto* splitter = frame->control<wxSplitterWindow>(17008);
    auto* button = frame->control<wxButton>(12041);
    ASSERT_TRUE(splitter && button);
    ASSERT_TRUE(splitter->IsSplit());
    // Both sizes are noted before the pane is hidden, because hiding must not overwrite the stored
    // size with that of a collapsed pane.
    const int stored = frame->settings.General.ctrl_bottom_size;
    const int sash = splitter->GetSashPosition();

    // One button does both: the first press unsplits the window and the second splits it again,
    // and the label and the saved minimised flag follow each time.
    press(12041);
    EXPECT_FALSE(splitter->IsSplit());
    EXPECT_TRUE(frame->settings.General.ctrl_bottom_minimised);
    EXPECT_EQ(button->GetLabel(), Orvantel::to_wx("\u25B2"));
    EXPECT_EQ(button->GetToolTipText(), "Click to show controls");

    press(12041);
    EXPECT_TRUE(splitter->IsSplit());
    EXPECT_FALSE(frame->settings.General.ctrl_bottom_minimised);
    EXPECT_EQ(button->GetLabel(), Orvantel::to_wx("\u25BC"));
    EXPECT_EQ(frame->settings.General.ctrl_bottom_size, stored);
    EXPECT_EQ(splitter->GetSashPosition(), sash);
}

TEST_F(Handlers_Test, GreyscaleLocksTheDebayerModeAndHidesTheColourRows)
{
    // Both rows are marked as supported, so a hidden row further down is due to the greyscale
    // handling and not to a camera that lacks the control.
    frame->control_support[9] = 1;    // hue
    frame->control_support[12] = 1;   // WB green
    auto* hue = frame->control<wxSlider>(15006);
    auto* green = frame->control<wxSlider>(15012);
    auto* mode = frame->control<wxChoice>(12052);
    frame->control<wxCheckBox>(14000)->SetValue(true);
    frame->apply_greyscale_transform();
    EXPECT_TRUE(frame->capture_state.greyscale.load());
    EXPECT_FALSE(mode->IsEnabled());
    EXPECT_EQ(mode->GetToolTipText(), "This control is locked until greyscale transform is disabled");
    EXPECT_FALSE(hue->IsShown());

    // Undoing greyscale brings the hue row back at once, while the green row stays hidden until a
    // separate update decides on it.
    frame->control<wxCheckBox>(14000)->SetValue(false);
    frame->apply_greyscale_transform();
    EXPECT_FALSE(frame->capture_state.greyscale.load());
    EXPECT_TRUE(mode->IsEnabled());
    EXPECT_TRUE(hue->IsShown());
    EXPECT_FALSE(green->IsShown()) << "WB green waits for the visibility update";
}

TEST_F(Handlers_Test, ShutterLoopAndLiveViewButtons)
{
    auto* loop = frame->control<wxButton>(12029);
    ASSERT_NE(loop, nullptr);
    // While the capture dialog is open the loop must refuse to start and say so in a box.
    frame->capture_dialog_open = true;
    press(12029);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].title, "Notice");
    EXPECT_FALSE(frame->shutter_loop_running.load());
    frame->capture_dialog_open = false;

    // With a photo marked as under way, the loop can be started and stopped here without taking
    // one.
    frame->dslr_photo_in_progress = true;   // the next photo waits for this one
    press(12029);
    EXPECT_TRUE(frame->shutter_loop_running.load());
    EXPECT_EQ(loop->GetLabel(), "Stop Looping");
    press(12029);
    EXPECT_FALSE(frame->shutter_loop_running.load());
    EXPECT_EQ(loop->GetLabel(), "Shutter Loop");

    auto* live_view = frame->control<wxButton>(12030);
    ASSERT_NE(live_view, nullptr);
    press(12030);
    EXPECT_TRUE(frame->live_view.active);
    EXPECT_TRUE(frame->capture_state.dslr_live_view.load());
    EXPECT_FALSE(loop->IsEnabled());
    // The loop button is disabled at this point, and a press on it must leave the loop stopped.
    press(12029);
    EXPECT_FALSE(frame->shutter_loop_running.load()) << "no photos during live view";
    press(12030);
    EXPECT_FALSE(frame->live_view.active);
    // Leaving live view is signalled by raising a stop flag, separate from the flag that started
    // it.
    EXPECT_TRUE(frame->capture_state.dslr_live_view_stop.load());
    EXPECT_TRUE(loop->IsEnabled());
}

TEST_F(Handlers_Test, DecliningTheConnectionMonitorAdviceLeavesItOff)
{
    wxMenuItem* item = frame->GetMenuBar()->FindItem(10010);
    // Sets a known start with the item unticked and the monitor off, since menu() flips whatever
    // tick it finds.
    frame->set_connection_monitor_menu(false);
    frame->monitor_active = false;
    frame->connection_monitor_settings.monitor_class = 4;   // "not currently recommended" cameras

    boxes->push_answer(Message_Answer_Button::no);
    // The item is already ticked when the handler asks, so after a "no" it has to remove the tick
    // and keep the label at Disabled.
    menu(10010);
    EXPECT_FALSE(item->IsChecked());
    EXPECT_FALSE(frame->monitor_active);
    EXPECT_EQ(item->GetItemLabelText(), "Connection Monitor: Disabled");

    boxes->push_answer(Message_Answer_Button::yes);
    menu(10010);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_TRUE(frame->monitor_active);
    EXPECT_TRUE(frame->connection_monitor_settings.primary_state);
    // One question for each attempt: declining is not remembered, so the second try asks again.
    EXPECT_EQ(boxes->requests().size(), 2u);
}
