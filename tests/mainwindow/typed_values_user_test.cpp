// Values typed into the rows beside the sliders, as a user types them on a display with a
// window manager (openbox): the pointer clicks the field, the keys are pressed and Enter, then
// the focus leaves by a click on the preview, by Tab, by opening Capture Data, and the stream
// restarts. Every input is the X server's own (XTest), so the toolkit meets the same focus
// changes a hand on the mouse and keyboard makes. Each row must keep showing what the camera
// holds.
#include "mainwindow/stand_in_cameras.h"

#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"
#include "window_test/window_test.h"
#include "peers/window_manager_peer.h"

#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "dialogs/camera/ui_capture_dialog.h"

#include <wx/scrolwin.h>

#include <functional>

using namespace user_path;
using window_test::X_Input;

namespace {

const char* const zwo_colour = "ZWO Sim Colour ( ZWO )";

class Typed_Values_Path : public Window_Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wm.start()) << wm.error();
        ASSERT_TRUE(x.ready()) << "XTest";
        Window_Test::SetUp();
        use_stand_in_cameras("zwo:1", {Zwo_Sim::make_model("ZWO Sim Colour", 1280, 960, true, true, 12, false)}, {});
    }
    void TearDown() override
    {
        Window_Test::TearDown();
        release_stand_in_cameras();
    }

    void scroll_to(wxWindow* field) { window_test::scroll_into_view(field); }
    qzPreviewGL* preview() const { return window_test::find_child<qzPreviewGL>(frame); }

    Orvantel::Testing::Window_Manager_Peer wm;
    X_Input x;
};

} // namespace

// Every family of typed row on a ZWO camera: the exposure, the camera rows of the gain and
// offset, the image rows (gamma) and the colour rows (white balance red and blue). A value
// typed and entered stays through every way the focus leaves and through a stream restart;
// typing left without Enter gives way to the value in force.
TEST_F(Typed_Values_Path, AnEnteredValueStaysThroughEveryFocusChangeAndARestart)
{
    start();
    EXPECT_TRUE(pump_until([&] { return frame->IsMaximized(); }, 10)) << "the window manager maximises";
    connect(zwo_colour, {sdk_zwo}, 1280, 960);
    ASSERT_TRUE(streams());
    const int64_t units = frame->current_camera()->get_exposure_units_per_ms();
    Capture_State& state = frame->capture_state;
    const bool percent = frame->settings.General.display_units;
    ASSERT_FALSE(percent) << "the first start shows native values";

    struct Row {
        const char* what;
        int field;
        const char* typed;
        const char* shown;
        std::function<bool()> camera_holds;
        bool through_restart = true;   // the zoom fits the picture to its pane again
    };
    const Row rows[] = {
        {"exposure", 16001, "20ms", "20 ms", [&] { return state.exposure.load() == 20 * units; }},
        {"gain", 16000, "250", "250", [&] { return state.gain.load() == 250; }},
        {"offset", 16014, "30", "30", [&] { return state.black_level.load() == 30; }},
        {"gamma", 16003, "70", "70", [&] { return state.gamma.load() == 70; }},
        {"brightness", 16004, "40", "40", [&] { return state.brightness.load() == 40; }},
        {"white balance red", 16011, "60", "60", [&] { return state.wb_red.load() == 60; }},
        {"white balance blue", 16012, "80", "80", [&] { return state.wb_blue.load() == 80; }},
        {"preview zoom", 16006, "50", "50 %", [&] { return state.preview_zoom.load() == 0.5; }, false},
    };
    // Every entered row shows its value and the camera holds it.
    std::vector<const Row*> entered;
    const auto rows_hold = [&](const char* when) {
        const bool restarted = std::string(when) == "after the stream restarted";
        for (const Row* row : entered) {
            const Row& r = *row;
            if (restarted && !r.through_restart)
                continue;
            EXPECT_TRUE(pump_until([&] { return text(r.field) == r.shown; }))
                << r.what << " " << when << ": " << text(r.field);
            EXPECT_TRUE(pump_until([&] { return r.camera_holds(); })) << r.what << " " << when;
        }
    };

    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto* field = widget<qzTextCtrl>(r.field);
        ASSERT_NE(field, nullptr);
        if (!field->IsShownOnScreen()) {
            continue;   // a row this camera has not
        }
        scroll_to(field);
        if (!field->IsEnabled() && r.field >= 16010 && r.field <= 16013) {
            // The white balance rows take typed values once Auto WB is switched off.
            wxWindow* auto_wb = frame->FindWindow(12014);
            ASSERT_NE(auto_wb, nullptr);
            scroll_to(auto_wb);
            x.click(auto_wb);
            scroll_to(field);
        }
        ASSERT_TRUE(pump_until([&] { return field->IsEnabled(); })) << "the row takes typed values";
        const std::string before = text(r.field);
        ASSERT_NE(before, r.shown);

        // Typed without Enter, the pointer goes to the preview: the value in force comes back.
        x.click(field);
        ASSERT_TRUE(pump_until([&] { return field->HasFocus(); })) << "the click gave the field the focus";
        EXPECT_TRUE(pump_until([&] { return text(r.field).empty(); })) << "a click clears the field for typing";
        x.type(r.typed);
        EXPECT_TRUE(pump_until([&] { return text(r.field) == r.typed; })) << text(r.field);
        x.click(preview());
        EXPECT_TRUE(pump_until([&] { return text(r.field) == before; })) << text(r.field) << " for " << before;

        // Typed and entered, the pointer goes to the preview.
        x.click(field);
        x.type(r.typed);
        x.press(window_test::Key::enter);
        ASSERT_TRUE(pump_until([&] { return r.camera_holds(); })) << "the camera took the typed value";
        EXPECT_TRUE(pump_until([&] { return text(r.field) == r.shown; })) << text(r.field);
        entered.push_back(&r);
        x.click(preview());
        pump(std::chrono::milliseconds(100));
        rows_hold("after a click on the preview");

        // Typed again without Enter and left by Tab: the entered value stays in force.
        x.click(field);
        x.type("5");
        x.press(window_test::Key::tab);
        EXPECT_TRUE(pump_until([&] { return !field->HasFocus(); })) << "Tab moved the focus on";
        pump(std::chrono::milliseconds(100));
        rows_hold("after typing left by Tab");
    }

    EXPECT_GE(entered.size(), 6u) << "the exposure, camera, image, colour and zoom rows were typed into";

    // Entered, then Capture Data opened with a click: the focus goes to its button and then
    // to the dialog.
    auto* exposure = widget<qzTextCtrl>(16001);
    scroll_to(exposure);
    x.click(exposure);
    x.type("20ms");
    x.press(window_test::Key::enter);
    wxWindow* capture_button = frame->FindWindow(12010);
    ASSERT_NE(capture_button, nullptr);
    x.click(capture_button);
    ASSERT_TRUE(pump_until([&] { return frame->capture_dialog != nullptr && frame->capture_dialog->IsShown(); }))
        << "Capture Data opened";
    pump(std::chrono::milliseconds(300));
    rows_hold("with Capture Data open");
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    wxWindow* close = dialog->FindWindow(UI__Capture_Dialog::id_close);
    ASSERT_NE(close, nullptr);
    x.click(close);
    ASSERT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); })) << "Capture Data closed";
    pump(std::chrono::milliseconds(200));
    rows_hold("after Capture Data");

    // The stream restarts for another pixel format: the rows and the camera keep the values.
    auto* format = widget<wxChoice>(12046);
    ASSERT_NE(format, nullptr);
    ASSERT_GT(format->GetCount(), 1u);
    choose(12046, format->GetSelection() == 0 ? 1 : 0);
    ASSERT_TRUE(streams()) << "the stream restarted";
    pump(std::chrono::milliseconds(300));
    rows_hold("after the stream restarted");
}
