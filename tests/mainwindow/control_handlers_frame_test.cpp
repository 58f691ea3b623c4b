// The main frame's control handlers under a display (Xvfb), driven by the events a user's
// slider, choice and text field post, on a scripted camera.
#include "mainwindow/main_frame.h"
#include "mainwindow/frame_test_app.h"
#include "mainwindow/frame_test_support.h"

#include "app/log.h"
#include "app/message_service.h"
#include "entry/startup.h"
#include "camera/fake_camera.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"

#include <X11/Xlib.h>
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

using frame_test::read_file;
using window_test::pump;

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One frame for the whole suite (building the window takes a while); each test attaches a
// fresh camera and resets what it uses.
class Handlers_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string home = std::getenv("HOME");
        fs::remove_all(home + "/.Orvantel");
        log_path = home + "/handlers.log";
        capture.start(log_path);
        boxes = std::make_shared<Scripted_Message_Service>();
        previous_service = set_message_service(boxes);
        frame = new UI__Orvantel_Capture("Orvantel Zivizuv test");
        ASSERT_TRUE(frame_test::show(frame));
        pump();
    }
    static void TearDownTestSuite()
    {
        frame->attach_camera(nullptr, nullptr);
        frame->shutdown_main_frame(false);
        for (int i = 0; i < 100; ++i)
            pump();
        set_message_service(previous_service);
        capture.stop();
    }
    void SetUp() override
    {
        boxes->clear();
        // The frame owns its driver: a handler that restarts the stream builds an engine on it,
        // and the reset after each test frees both.
        camera = new Testing::Fake_Camera();
        frame->attach_camera(camera, nullptr);
        frame->long_exposure_mode = false;
        frame->engine_mode = Ids::engine_uvc;
        frame->settings.General.display_units = false;
        frame->realtime_calibration = {};
        frame->capture_state.pending_control = Control_Id::none;
    }
    void TearDown() override
    {
        frame->master_reset();
        camera = nullptr;
        if (HasFailure())
            std::fprintf(stderr, "%s\n", read_file(log_path).c_str());
    }

    std::string log() const { return capture.text(); }
    template <typename T> T* widget(int id) { return dynamic_cast<T*>(frame->FindWindow(id)); }

    // What a user's slider move or release posts.
    void move_slider(int id, int value, wxEventType type = wxEVT_SCROLL_CHANGED)
    {
        auto* slider = widget<wxSlider>(id);
        ASSERT_NE(slider, nullptr) << id;
        slider->SetValue(value);
        auto* event = new wxScrollEvent(type, id, value, wxHORIZONTAL);
        event->SetEventObject(slider);
        slider->GetEventHandler()->QueueEvent(event);
        pump();
    }
    void choose(int id, int selection)
    {
        auto* choice = widget<wxChoice>(id);
        ASSERT_NE(choice, nullptr) << id;
        choice->SetSelection(selection);
        auto* event = new wxCommandEvent(wxEVT_CHOICE, id);
        event->SetEventObject(choice);
        event->SetInt(selection);
        choice->GetEventHandler()->QueueEvent(event);
        pump();
    }
    void fill(int id, std::initializer_list<const char*> entries, int selected)
    {
        auto* choice = widget<wxChoice>(id);
        choice->Clear();
        for (const char* e : entries)
            choice->Append(e);
        choice->SetSelection(selected);
    }
    void type(int id, const std::string& text)
    {
        auto* field = widget<wxTextCtrl>(id);
        ASSERT_NE(field, nullptr) << id;
        field->ChangeValue(text);
        auto* event = new wxCommandEvent(wxEVT_TEXT_ENTER, id);
        event->SetEventObject(field);
        event->SetString(text);
        field->GetEventHandler()->QueueEvent(event);
        pump();
    }
    void decline_calibration_question()
    {
        frame->realtime_calibration.dark_loaded = true;
        frame->realtime_calibration.dark_active = true;
        boxes->push_answer(Message_Answer_Button::no);
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& r : boxes->requests())
            out.push_back(r.title);
        return out;
    }

    static inline UI__Orvantel_Capture* frame = nullptr;
    static inline std::shared_ptr<Scripted_Message_Service> boxes;
    static inline std::shared_ptr<Message_Service> previous_service;
    static inline std::string log_path;
    static inline frame_test::Log_Capture capture;
    Testing::Fake_Camera* camera = nullptr;   // owned by the frame
};

} // namespace

// Each camera slider, and the field beside it, reaches exactly its own control: through
// Capture_State and the pending code while streaming, straight to the driver (mapped id) on
// release during a long exposure.
TEST_F(Handlers_Test, EachSliderChangesExactlyItsControl)
{
    struct Row {
        int slider, field, control;
    };
    const Row rows[] = {
        {15001, 16000, 4},  {15002, 16003, 5},  {15003, 16004, 6},  {15004, 16005, 7},
        {15005, 16007, 10}, {15006, 16008, 9},  {15007, 16009, 8},  {15008, 16014, 15},
        {15009, 16010, 14}, {15010, 16011, 11}, {15011, 16012, 13}, {15012, 16013, 12},
        {15013, 16015, 16}, {15014, 16016, 17}, {15016, 0, 1},      {15017, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.slider);
        widget<wxSlider>(r.slider)->SetRange(0, 255);
        frame->long_exposure_mode = false;
        camera->control_log.clear();
        move_slider(r.slider, 77);
        EXPECT_EQ(stored_control_value(frame->capture_state, Control_Id(r.control)), 77);
        EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(r.control));
        if (r.field) {
            EXPECT_EQ(widget<wxTextCtrl>(r.field)->GetValue(), "77");
        }
        EXPECT_TRUE(camera->control_log.empty()) << "the capture thread applies it between frames";

        frame->long_exposure_mode = true;
        move_slider(r.slider, 78, wxEVT_SCROLL_THUMBRELEASE);
        ASSERT_EQ(camera->control_log.size(), 1u);
        EXPECT_EQ(camera->control_log[0], (std::pair<int32_t, int32_t>{r.control + 100, 78}));
        EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id::none) << "not applied again after the exposure";

        // The row's field moves the same slider and so the same control.
        if (r.field) {
            frame->long_exposure_mode = false;
            type(r.field, "90");
            EXPECT_EQ(widget<wxSlider>(r.slider)->GetValue(), 90);
            EXPECT_EQ(stored_control_value(frame->capture_state, Control_Id(r.control)), 90);
            EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(r.control));
        }
    }
}

TEST_F(Handlers_Test, GainWaitsForTheReleaseDuringALongExposure)
{
    frame->capture_state.gain = 5;
    frame->long_exposure_mode = true;
    move_slider(15001, 40, wxEVT_SCROLL_THUMBTRACK);
    EXPECT_EQ(frame->capture_state.gain.load(), 5);
    EXPECT_TRUE(camera->control_log.empty());
    move_slider(15001, 40, wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_EQ(frame->capture_state.gain.load(), 40);
    ASSERT_EQ(camera->control_log.size(), 1u);
    EXPECT_EQ(camera->control_log[0].second, 40);

    frame->engine_mode = Ids::engine_dslr;   // a DSLR takes its values from the capture thread
    camera->control_log.clear();
    move_slider(15001, 41, wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_TRUE(camera->control_log.empty());
}

TEST_F(Handlers_Test, TypedPercentagesAndNativeValues)
{
    auto* gain = widget<wxSlider>(15001);
    gain->SetRange(0, 255);
    gain->SetValue(10);
    frame->control_ranges[4] = {0, 255, 0};
    frame->settings.General.display_units = true;

    type(16000, "50");
    EXPECT_EQ(gain->GetValue(), 128);
    EXPECT_EQ(frame->capture_state.gain.load(), 128);
    EXPECT_EQ(widget<wxTextCtrl>(16000)->GetValue(), "50 %");
    type(16000, "100");
    EXPECT_EQ(gain->GetValue(), 255) << "100 % is the maximum";
    EXPECT_EQ(widget<wxTextCtrl>(16000)->GetValue(), "100 %");
    type(16000, "101");
    EXPECT_EQ(gain->GetValue(), 255);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].text, "Value out of range\n\nValues should be entered as a percentage.");

    // A control whose range is a single value has no percentage to show.
    frame->control_ranges[4] = {200, 200, 200};
    gain->SetRange(0, 255);
    type(16000, "0");
    EXPECT_EQ(widget<wxTextCtrl>(16000)->GetValue(), "0") << "0 % is the slider's minimum";

    boxes->clear();
    frame->settings.General.display_units = false;
    type(16000, "256");
    EXPECT_EQ(gain->GetValue(), 0);
    ASSERT_EQ(boxes->requests().size(), 1u);
    EXPECT_EQ(boxes->requests()[0].text, "Value out of range for this control.\n\nMinimum = 0 Maximum = 255");
    type(16000, "255");
    EXPECT_EQ(frame->capture_state.gain.load(), 255);

    boxes->clear();
    // A field without a slider (a read-only field that delivers Enter).
    frame->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_TEXT_ENTER, 16099));
    pump();
    EXPECT_EQ(titles(), std::vector<std::string>{"Information"}) << "a field without a slider";
    type(16002, "12");
    EXPECT_EQ(titles().size(), 1u) << "the bulb-seconds field is read when the shutter fires";
}

TEST_F(Handlers_Test, DisplayScaleFieldStaysWithinTheZoomSlider)
{
    auto* zoom = widget<wxSlider>(15015);
    zoom->SetValue(100);
    frame->camera_connected = true;
    type(16006, "150");
    EXPECT_EQ(zoom->GetValue(), 150);
    EXPECT_DOUBLE_EQ(frame->capture_state.preview_zoom.load(), 1.5);
    type(16006, "900");
    EXPECT_EQ(zoom->GetValue(), zoom->GetMax());
    EXPECT_EQ(widget<wxTextCtrl>(16006)->GetValue(), std::to_string(zoom->GetMax()) + " %");
    type(16006, "0");
    EXPECT_EQ(zoom->GetValue(), zoom->GetMax()) << "0 % is refused";
    EXPECT_DOUBLE_EQ(frame->capture_state.preview_zoom.load(), zoom->GetMax() / 100.0);

    frame->camera_connected = false;
    type(16006, "50");
    EXPECT_EQ(zoom->GetValue(), zoom->GetMax()) << "nothing before a camera is connected";
}

// A picture smaller than the preview area stands in its middle, at FIT and at a chosen scale;
// panning gives the canvas the whole area again.
TEST_F(Handlers_Test, APictureSmallerThanThePreviewAreaIsDrawnInItsMiddle)
{
    // A camera of VGA frames in place of the set-up's (the frame lets go of it; it is ours).
    frame->attach_camera(nullptr, nullptr);
    delete camera;
    camera = new Testing::Fake_Camera(640, 480, 0, 0);
    frame->attach_camera(camera, nullptr);
    frame->camera_connected = true;
    qzPreviewGL* canvas = nullptr;
    std::vector<wxWindow*> todo{frame};
    while (!todo.empty() && !canvas) {
        wxWindow* w = todo.back();
        todo.pop_back();
        canvas = dynamic_cast<qzPreviewGL*>(w);
        for (wxWindow* child : w->GetChildren())
            todo.push_back(child);
    }
    ASSERT_NE(canvas, nullptr);
    const wxSize before = frame->GetSize();
    frame->SetSize(1500, 1150);   // a preview area larger than the picture
    frame->Layout();
    canvas->Show();   // as streaming shows it
    wxWindow* area = canvas->GetParent();
    const auto centred = [&](const char* what) {
        pump();
        const wxSize room = area->GetClientSize();
        const wxRect shown = canvas->GetRect();
        const double zoom = frame->capture_state.preview_zoom.load();
        EXPECT_NEAR(shown.width, 640 * zoom, 1.5) << what;
        EXPECT_NEAR(shown.height, 480 * zoom, 1.5) << what;
        if (shown.width < room.x) {
            EXPECT_NEAR(shown.x, room.x - shown.GetRight() - 1, 1) << what;
        }
        if (shown.height < room.y) {
            EXPECT_NEAR(shown.y, room.y - shown.GetBottom() - 1, 1) << what;
        }
        EXPECT_TRUE(shown.width < room.x || shown.height < room.y) << what << ": the area is larger than the picture";
    };
    choose(12061, 0);
    centred("FIT");
    choose(12061, 1);   // 25 %
    centred("25%");
    EXPECT_GT(canvas->GetRect().x, 0);
    EXPECT_GT(canvas->GetRect().y, 0);

    const auto menu = [&](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->GetEventHandler()->ProcessEvent(event);
        pump();
    };
    menu(11009);   // mouse panning
    EXPECT_TRUE(frame->settings.General.control_gl_pan_mode);
    EXPECT_DOUBLE_EQ(frame->capture_state.preview_zoom.load(), 0.25) << "the zoom in force stays";
    EXPECT_EQ(canvas->GetRect(), wxRect(wxPoint(0, 0), area->GetClientSize())) << "panning fills the area";
    menu(11008);   // scroll bars
    EXPECT_FALSE(frame->settings.General.control_gl_pan_mode);
    centred("FIT after panning");
    canvas->Hide();
    frame->camera_connected = false;
    frame->SetSize(before);
    frame->Layout();
}

TEST_F(Handlers_Test, PreviewAndSoftwareSlidersStoreTheirScale)
{
    widget<wxSlider>(15029)->SetRange(0, 10000);
    move_slider(15029, 1000);
    EXPECT_DOUBLE_EQ(frame->capture_state.asinh_offset.load(), 0.1);
    EXPECT_EQ(widget<wxTextCtrl>(16029)->GetValue(), "0.1000");
    type(16029, "0.25");
    EXPECT_EQ(widget<wxSlider>(15029)->GetValue(), 2500) << "one x 10000 scale for typed and moved";
    EXPECT_DOUBLE_EQ(frame->capture_state.asinh_offset.load(), 0.25);

    widget<wxSlider>(15021)->SetRange(0, 510);
    move_slider(15021, 255);
    EXPECT_EQ(frame->capture_state.sw_brightness_row.load(), 255);
    type(16023, "-255");
    EXPECT_EQ(widget<wxSlider>(15021)->GetValue(), 0);
    EXPECT_EQ(frame->capture_state.sw_brightness_row.load(), 0);

    move_slider(15015, 150, wxEVT_SCROLL_THUMBTRACK);
    EXPECT_DOUBLE_EQ(frame->capture_state.preview_zoom.load(), 1.5);
    EXPECT_EQ(widget<wxTextCtrl>(16006)->GetValue(), "150 %");
    EXPECT_EQ(widget<wxChoice>(12061)->GetSelection(), wxNOT_FOUND);
    // The slider at its very start: the smallest zoom is 1 %, never 0 (a drawn region would
    // then be divided by it).
    move_slider(15015, 0, wxEVT_SCROLL_THUMBTRACK);
    EXPECT_DOUBLE_EQ(frame->capture_state.preview_zoom.load(), 0.01);
    EXPECT_EQ(widget<wxTextCtrl>(16006)->GetValue(), "1 %");
    EXPECT_EQ(widget<wxSlider>(15015)->GetValue(), 1);
}

TEST_F(Handlers_Test, ReleasedExposureBoundaries)
{
    auto* exposure = widget<qzSlider64>(15000);
    exposure->set_range(0, 200000000);
    fill(12056, {"1ms - 1s", "1s - 200s"}, 1);
    frame->exposure_confirmed = false;

    exposure->set_value(999000);   // 999 ms at 1000 units per ms
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_FALSE(frame->long_exposure_mode.load());

    exposure->set_value(900000);
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBTRACK);
    EXPECT_EQ(frame->capture_state.exposure.load(), 900000) << "short exposures apply while moving";
    EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(3));
    EXPECT_EQ(widget<wxTextCtrl>(16001)->GetValue(), "900 ms");

    exposure->set_value(1000000);
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBTRACK);
    EXPECT_EQ(frame->capture_state.exposure.load(), 900000) << "one second waits for the release";
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_TRUE(frame->long_exposure_mode.load());
    EXPECT_EQ(camera->long_exposure_modes, std::vector<int32_t>{1});
    EXPECT_EQ(frame->capture_state.exposure.load(), 1000000);
    EXPECT_TRUE(frame->capture_state.long_exposure_active.load());
    EXPECT_TRUE(boxes->requests().empty());

    exposure->set_value(150000000);
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_TRUE(boxes->requests().empty()) << "150000 ms is applied without a question";
    EXPECT_EQ(frame->capture_state.exposure.load(), 150000000);

    widget<wxChoice>(12056)->SetSelection(0);
    boxes->push_answer(Message_Answer_Button::no);
    exposure->set_value(150001000);
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_EQ(titles(), std::vector<std::string>{"Warning"});
    EXPECT_EQ(frame->capture_state.exposure.load(), 150000000) << "refused: the exposure in force stays";
    EXPECT_EQ(exposure->get_value(), 150000000) << "and the slider shows it again";
    EXPECT_EQ(widget<wxChoice>(12056)->GetSelection(), 1) << "with the scale it was applied with";
}

TEST_F(Handlers_Test, RefusedFormatChangesPutTheControlsBack)
{
    fill(12045, {"640x480", "320x240"}, 0);
    fill(12048, {"1x1", "2x2"}, 1);
    frame->selections.resolution = 0;
    frame->selections.binning = 1;
    frame->bin_level = 2;

    decline_calibration_question();
    choose(12045, 1);
    EXPECT_EQ(widget<wxChoice>(12045)->GetSelection(), 0);
    EXPECT_EQ(widget<wxChoice>(12048)->GetSelection(), 1) << "the binning in force comes back";
    EXPECT_EQ(frame->bin_level, 2);
    EXPECT_NE(log().find("[EVENTS] Resolution not changed"), std::string::npos);

    decline_calibration_question();
    choose(12048, 0);
    EXPECT_EQ(widget<wxChoice>(12048)->GetSelection(), 1);
    EXPECT_EQ(frame->bin_level, 2);

    // Exposure mode ("Video" from the start): the driver was told first and is told the old
    // mode again.
    decline_calibration_question();
    choose(12058, 0);
    EXPECT_EQ(widget<wxChoice>(12058)->GetSelection(), 1);
    EXPECT_EQ(camera->control_log, (std::vector<std::pair<int32_t, int32_t>>{{121, 0}, {121, 1}}));

    camera->control_log.clear();
    camera->fail_control_int = true;
    choose(12058, 0);
    camera->fail_control_int = false;
    EXPECT_EQ(widget<wxChoice>(12058)->GetSelection(), 1);
    ASSERT_FALSE(titles().empty());
    EXPECT_EQ(titles().back(), "Information");

    // Integration: a declined question keeps the entry that was in force, not "NONE".
    fill(12047, {"NONE", "x2", "x4", "x8"}, 2);
    frame->selections.integration = 2;
    decline_calibration_question();
    choose(12047, 3);
    EXPECT_EQ(widget<wxChoice>(12047)->GetSelection(), 2);

    // DSLR setting refused: the accepted entry stays.
    fill(12062, {"100", "200", "400"}, 0);
    camera->fail_control = true;
    choose(12062, 2);
    camera->fail_control = false;
    EXPECT_EQ(widget<wxChoice>(12062)->GetSelection(), 0);
    ASSERT_FALSE(titles().empty());
    EXPECT_EQ(titles().back(), "Error");
    choose(12062, 1);
    ASSERT_FALSE(camera->control_log.empty());
    EXPECT_EQ(camera->control_log.back(), (std::pair<int32_t, int32_t>{11502, 1}));
}

TEST_F(Handlers_Test, SameSelectionTwiceIsANoOp)
{
    fill(12048, {"1x1", "2x2", "3x3"}, 0);
    frame->selections.binning = 0;
    frame->bin_level = 1;
    const size_t before = count_of(log(), "[EVENTS] >>> Changing the camera binn mode");
    choose(12048, 2);
    EXPECT_EQ(frame->bin_level, 3);
    choose(12048, 2);
    EXPECT_EQ(count_of(log(), "[EVENTS] >>> Changing the camera binn mode"), before + 1);

    fill(12045, {"640x480", "320x240"}, 1);
    frame->selections.resolution = 1;
    choose(12045, 1);
    EXPECT_EQ(frame->bin_level, 3) << "no binning reset for the resolution in force";
    EXPECT_EQ(widget<wxChoice>(12048)->GetSelection(), 2);
}

TEST_F(Handlers_Test, CoolerPowerAndCameraOptionBoxes)
{
    struct Case {
        const char* text;
        bool sent;
    };
    for (const Case& c : {Case{"-1", false}, Case{"101", false}, Case{"0", true}, Case{"100", true}}) {
        camera->control_log.clear();
        boxes->clear();
        type(16017, c.text);
        EXPECT_EQ(camera->control_log.size(), c.sent ? 1u : 0u) << c.text;
        EXPECT_EQ(boxes->requests().empty(), c.sent) << c.text;
        if (c.sent) {
            ASSERT_FALSE(camera->control_log.empty()) << c.text;
            EXPECT_EQ(camera->control_log[0], (std::pair<int32_t, int32_t>{126, std::atoi(c.text)}));
        }
    }

    auto click = [&](int id, bool on) {
        auto* box = widget<wxCheckBox>(id);
        box->SetValue(on);
        auto* event = new wxCommandEvent(wxEVT_CHECKBOX, id);
        event->SetEventObject(box);
        event->SetInt(on);
        box->GetEventHandler()->QueueEvent(event);
        pump();
    };
    // Camera option boxes: the mapped common control, and "Wait..." until the camera answers.
    camera->control_log.clear();
    click(14005, true);
    EXPECT_EQ(camera->control_log, (std::vector<std::pair<int32_t, int32_t>>{{123, 1}}));
    camera->control_log.clear();
    click(14017, true);
    EXPECT_EQ(camera->control_log, (std::vector<std::pair<int32_t, int32_t>>{{181, 1}}));
    EXPECT_EQ(frame->remembered.bad_pixel_state, 1);

    // Shutter on "AUTO": nothing goes to the camera, the running exposure still ends.
    choose(12060, 1);
    camera->control_log.clear();
    const int cancels = camera->cancels;
    click(14006, true);
    EXPECT_TRUE(camera->control_log.empty());
    EXPECT_EQ(camera->cancels, cancels + 1);
    widget<wxChoice>(12060)->SetSelection(0);
    click(14006, false);
    EXPECT_EQ(camera->control_log, (std::vector<std::pair<int32_t, int32_t>>{{134, 0}}));

    // Bayer "Auto" takes the camera's own pattern; off goes back to RGGB.
    camera->bayer_pattern = 2;
    frame->capture_state.bayer_change_pending = false;
    click(14004, true);
    EXPECT_EQ(widget<wxChoice>(12050)->GetSelection(), 2);
    EXPECT_TRUE(frame->capture_state.bayer_auto.load());
    EXPECT_TRUE(frame->capture_state.bayer_change_pending.load());
    click(14004, false);
    EXPECT_EQ(widget<wxChoice>(12050)->GetSelection(), 0);
    EXPECT_EQ(frame->capture_state.bayer_pattern.load(), 0);
    EXPECT_FALSE(frame->capture_state.bayer_auto.load());
}

TEST_F(Handlers_Test, DelayScaleAndMouseChoices)
{
    auto* expose_now = frame->FindWindow(12016);
    choose(12057, 8);
    EXPECT_EQ(frame->capture_state.exposure_delay_s.load(), -1);
    EXPECT_TRUE(frame->capture_state.delay_active.load());
    EXPECT_TRUE(expose_now->IsEnabled());
    EXPECT_NE(log().find("[EVENTS] Exposure delay is set to BLOCK"), std::string::npos);

    // During a long exposure "No Delay" only clears the delay.
    frame->long_exposure_mode = true;
    const size_t disabled_lines = count_of(log(), "[EVENTS] Exposure delay has been disabled");
    choose(12057, 0);
    EXPECT_EQ(frame->capture_state.exposure_delay_s.load(), 0);
    EXPECT_TRUE(expose_now->IsEnabled());
    EXPECT_EQ(count_of(log(), "[EVENTS] Exposure delay has been disabled"), disabled_lines);
    frame->long_exposure_mode = false;
    choose(12057, 7);
    choose(12057, 0);
    EXPECT_FALSE(expose_now->IsEnabled());

    widget<wxTextCtrl>(16006)->ChangeValue("42 %");
    choose(12061, 0);
    EXPECT_NE(widget<wxTextCtrl>(16006)->GetValue(), "42 %") << "FIT refits: the field shows the zoom that fits";
    ASSERT_EQ(widget<wxChoice>(12061)->GetString(5), "150%");
    choose(12061, 5);
    EXPECT_EQ(widget<wxTextCtrl>(16006)->GetValue(), "150 %");
    EXPECT_EQ(widget<wxSlider>(15015)->GetValue(), 150);
    EXPECT_DOUBLE_EQ(frame->capture_state.preview_zoom.load(), 1.5);

    choose(12077, 2);
    EXPECT_EQ(frame->capture_state.preview_mouse_mode.load(), 2);
    EXPECT_EQ(frame->settings.Previw_Screen.mouse_mode, 2);
}

TEST_F(Handlers_Test, TargetTemperatureIsSentOnlyOnRelease)
{
    move_slider(15027, -10, wxEVT_SCROLL_THUMBTRACK);
    EXPECT_EQ(frame->remembered.cooler_setpoint, -10);
    EXPECT_TRUE(camera->control_log.empty());
    move_slider(15027, -12, wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_EQ(camera->control_log, (std::vector<std::pair<int32_t, int32_t>>{{125, -12}}));
}

// Native exposure steps: the driver names the unit, and no step is a long exposure.
class Stepped_Camera : public Testing::Fake_Camera {
public:
    bool is_exposure_linear() override { return false; }
    double exposure_display(int64_t exposure, std::string& unit) override
    {
        unit = " steps";
        return static_cast<double>(exposure) / 2.0;
    }
};

TEST_F(Handlers_Test, SteppedExposureNeverBecomesALongExposure)
{
    // This camera replaces the fixture's: the frame owns it, the reset after the test frees it.
    frame->attach_camera(nullptr, nullptr);
    delete camera;
    auto* stepped = new Stepped_Camera();
    camera = stepped;
    frame->attach_camera(stepped, nullptr);
    auto* exposure = widget<qzSlider64>(15000);
    exposure->set_range(0, 200000000);
    exposure->set_value(5000000);
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBTRACK);
    EXPECT_EQ(frame->capture_state.exposure.load(), 5000000);
    EXPECT_EQ(widget<wxTextCtrl>(16001)->GetValue(), "2500 steps");
    move_slider(15000, exposure->GetValue(), wxEVT_SCROLL_THUMBRELEASE);
    EXPECT_FALSE(frame->long_exposure_mode.load());
    EXPECT_TRUE(stepped->long_exposure_modes.empty());
}

TEST_F(Handlers_Test, RegionSlidersShowTheOriginPlusOne)
{
    // The fields and sliders show origin + 1, like the arrow-key nudge; the state is zero-based.
    auto* x = widget<wxSlider>(15018);
    auto* y = widget<wxSlider>(15019);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    x->SetRange(1, 500);
    y->SetRange(1, 500);
    y->SetValue(1);
    move_slider(15018, 96);
    EXPECT_EQ(frame->capture_state.roi_x.load(), 95);
    EXPECT_EQ(frame->capture_state.roi_y.load(), 0);
    EXPECT_EQ(frame->capture_state.pending_control.load(), Control_Id(44));
}
