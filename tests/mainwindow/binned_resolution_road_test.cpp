// The Resolution row of the real main window with the ZWO stand-in: at every binning it names the
// size the frames come at, after the connection, after a binning change and after a change of
// resolution (which takes the binning back to 1x1), and the log's "Resolution is" line agrees.
// The choices are opened and picked from with the pointer and the keys through the X server, on
// a screen of the test's own. A region of interest keeps its place through these changes, and
// the automatic modes and the camera's own values stay as they were.
// The stand-ins' sensors first: Xlib (below) defines Status as a macro.
#include "sdk/simcore/sim_core.h"

#include "mainwindow/road_fixture.h"
#include "window_test/window_test.h"

#include "camera/video_engine.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

using window_test::pump_until;

class Binned_Resolution_Road : public frame_test::Road_Fixture {
protected:
    Binned_Resolution_Road() : Road_Fixture("Orvantel Zivizuv binned resolution", "binned-resolution-road.log") {}

    wxChoice* choice(int id) const { return dynamic_cast<wxChoice*>(frame->FindWindow(id)); }

    // Picks an entry of a choice through the X server; then the stream that follows.
    void choose(int id, int n)
    {
        wxChoice* c = choice(id);
        ASSERT_NE(c, nullptr) << id;
        ASSERT_TRUE(x.ready()) << "XTest";
        frame->capture_state.streaming_started = false;
        ASSERT_TRUE(window_test::pick_entry(x, c, n)) << "entry " << n << " of " << id << " taken";
        ASSERT_TRUE(pump_until([&] { return frame->capture_state.streaming_started.load(); })) << "streaming again";
    }

    // The frame size the engine reads, as the row writes it.
    std::string delivered() const
    {
        const Orvantel::Video_Engine* e = frame->current_engine();
        return e ? std::to_string(e->get_width()) + " x " + std::to_string(e->get_height()) : "<no engine>";
    }

    // Whether a line of the log pane the user reads holds the text.
    static bool pane_says(wxWindow* w, const std::string& text)
    {
        if (auto* list = dynamic_cast<wxListBox*>(w))
            for (const wxString& line : list->GetStrings())
                if (line.utf8_string().find(text) != std::string::npos)
                    return true;
        for (wxWindow* child : w->GetChildren())
            if (pane_says(child, text))
                return true;
        return false;
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> all;
        for (const wxString& s : choice(12045)->GetStrings())
            all.push_back(s.utf8_string());
        return all;
    }

    window_test::X_Input x;
};

TEST_F(Binned_Resolution_Road, TheRowGivesTheFrameSizeAtEveryBinning)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    start(Orvantel::sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )");
    if (HasFatalFailure())
        return;
    wxChoice* resolution = choice(12045);
    wxChoice* binning = choice(12048);
    ASSERT_NE(resolution, nullptr);
    ASSERT_NE(binning, nullptr);
    ASSERT_GT(binning->GetCount(), 1u);
    ASSERT_GT(resolution->GetCount(), 2u);
    const std::vector<std::string> unbinned = entries();
    const int first = resolution->GetSelection();
    EXPECT_EQ(resolution->GetStringSelection().utf8_string(), delivered()) << "after the connection";
    const auto log_says = [&](const std::string& size) {
        return pump_until([&] { return pane_says(frame, "Resolution is " + size); });
    };
    EXPECT_TRUE(log_says(delivered()));

    choose(12048, 1);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(binning->GetStringSelection(), "2x2");
    EXPECT_EQ(resolution->GetSelection(), first) << "the entry in force keeps its place";
    EXPECT_EQ(resolution->GetStringSelection().utf8_string(), delivered()) << "at 2x2";
    EXPECT_TRUE(log_says(delivered())) << "the log names the binned size";
    // Every listed size is shown binned; "Custom Resolution" stays last.
    const std::vector<std::string> binned = entries();
    ASSERT_EQ(binned.size(), unbinned.size());
    EXPECT_EQ(binned.back(), "Custom Resolution");
    for (size_t i = 0; i + 1 < binned.size(); ++i)
        EXPECT_NE(binned[i], unbinned[i]) << i;

    // A change of resolution takes the binning back to 1x1: the row is unbinned again.
    const int other = first == 0 ? 1 : 0;
    choose(12045, other);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(binning->GetStringSelection(), "1x1");
    EXPECT_EQ(resolution->GetSelection(), other);
    EXPECT_EQ(resolution->GetStringSelection().utf8_string(), delivered()) << "after the change of resolution";
    EXPECT_EQ(entries(), unbinned);
}

// Auto WB on (as the ZWO camera connects) and Auto Gain switched on by the user: a binning change
// and a resolution change leave both on, the camera's white balance its own (the fields show
// AUTO, the camera has red and blue automatic at its values) and its gain the user's, and no
// manual value reaches the camera for a control an automatic mode owns.
TEST_F(Binned_Resolution_Road, AutomaticModesAndTheCamerasValuesOutlastARestart)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    start(Orvantel::sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )");
    if (HasFatalFailure())
        return;
    const auto sensor = Orv_Sim::Registry::instance().camera("zwo", 0);
    ASSERT_NE(sensor, nullptr);
    auto* auto_wb = dynamic_cast<wxButton*>(frame->FindWindow(12014));
    auto* auto_gain = dynamic_cast<wxButton*>(frame->FindWindow(12018));
    ASSERT_NE(auto_wb, nullptr);
    ASSERT_NE(auto_gain, nullptr);
    const auto field = [&](int id) {
        auto* t = dynamic_cast<wxTextCtrl*>(frame->FindWindow(id));
        return t ? t->GetValue().utf8_string() : "<no field>";
    };
    // The camera's value and whether it runs it itself (WB_R 3, WB_B 4, gain 0).
    const auto camera_value = [&](int id) {
        int64_t v = -1;
        bool automatic = false;
        sensor->get_control(id, v, automatic);
        return std::make_pair(v, automatic);
    };
    ASSERT_TRUE(pump_until([&] { return camera_value(3).second; })) << "the camera's white balance is automatic";
    EXPECT_EQ(auto_wb->GetLabel(), "Auto WB: ON");
    const auto red = camera_value(3), blue = camera_value(4);

    window_test::scroll_into_view(auto_gain);
    x.click(auto_gain);
    ASSERT_TRUE(pump_until([&] { return camera_value(0).second; })) << "the click switched the camera's gain";
    EXPECT_EQ(auto_gain->GetLabel(), "Auto Gain: ON");
    const int64_t gain = camera_value(0).first;

    const auto expect_kept = [&](const std::string& after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(auto_wb->GetLabel(), "Auto WB: ON");
        EXPECT_EQ(auto_gain->GetLabel(), "Auto Gain: ON");
        EXPECT_TRUE(frame->capture_state.auto_wb.load());
        EXPECT_TRUE(frame->capture_state.auto_gain.load());
        for (int id : {16011, 16012, 16000})
            EXPECT_EQ(field(id), "AUTO") << id;
        EXPECT_EQ(camera_value(3), red) << "white balance red";
        EXPECT_EQ(camera_value(4), blue) << "white balance blue";
        EXPECT_EQ(camera_value(0), std::make_pair(gain, true)) << "gain";
    };
    const size_t sent_before = count("ControlID = 3 Value =") + count("ControlID = 4 Value =") +
                               count("ControlID = 0 Value =");
    choose(12048, 1);
    if (HasFatalFailure())
        return;
    expect_kept("a binning change");
    choose(12045, 1);
    if (HasFatalFailure())
        return;
    expect_kept("a resolution change");
    EXPECT_EQ(count("ControlID = 3 Value =") + count("ControlID = 4 Value =") + count("ControlID = 0 Value ="),
              sent_before)
        << "no manual white balance or gain sent to the camera";
}

} // namespace

// A centred region of interest stays centred on the sensor, in the window's sliders, the
// capture state and the camera: after 1x1 -> 2x2 -> 1x1 and after a change of resolution.
TEST_F(Binned_Resolution_Road, ACentredRegionStaysCentredThroughBinningAndResolutionChanges)
{
    ::setenv("ORV_SIM_CAMERAS", "zwo:1", 1);
    start(Orvantel::sdk_zwo, "ZWO Sim Colour USB3 ( ZWO )");
    if (HasFatalFailure())
        return;
    wxChoice* resolution = choice(12045);
    ASSERT_NE(resolution, nullptr);
    auto* x_slider = dynamic_cast<wxSlider*>(frame->FindWindow(15018));
    auto* y_slider = dynamic_cast<wxSlider*>(frame->FindWindow(15019));
    ASSERT_NE(x_slider, nullptr);
    ASSERT_NE(y_slider, nullptr);
    const auto sensor = Orv_Sim::Registry::instance().camera("zwo", 0);
    ASSERT_NE(sensor, nullptr);
    // Where the region is, as the camera, the capture state and the sliders (origin + 1) have it.
    const auto centred = [&](const std::string& when) {
        uint16_t max_w = 0, max_h = 0;
        frame->current_camera()->get_binned_max_resolution(max_w, max_h);
        const Orvantel::Video_Engine* e = frame->current_engine();
        ASSERT_NE(e, nullptr);
        const int x = (max_w - e->get_width()) / 2, y = (max_h - e->get_height()) / 2;
        EXPECT_NEAR(frame->capture_state.roi_x.load(), x, 1) << when;
        EXPECT_NEAR(frame->capture_state.roi_y.load(), y, 1) << when;
        EXPECT_NEAR(x_slider->GetValue(), x + 1, 1) << when;
        EXPECT_NEAR(y_slider->GetValue(), y + 1, 1) << when;
        int cx = -1, cy = -1;
        EXPECT_TRUE(pump_until([&] {
            sensor->get_start(cx, cy);
            return std::abs(cx - x) <= 8 && std::abs(cy - y) <= 2;
        })) << when << ": the camera starts at " << cx << ", " << cy << " for " << x << ", " << y;
    };

    const int vga = resolution->FindString("640 x 480");
    ASSERT_NE(vga, wxNOT_FOUND);
    choose(12045, vga);
    if (HasFatalFailure())
        return;
    centred("640 x 480 at 1x1");
    choose(12048, 1);
    if (HasFatalFailure())
        return;
    centred("at 2x2");
    choose(12048, 0);
    if (HasFatalFailure())
        return;
    centred("back at 1x1");
    const int svga = resolution->FindString("800 x 600");
    ASSERT_NE(svga, wxNOT_FOUND);
    choose(12045, svga);
    if (HasFatalFailure())
        return;
    centred("800 x 600");
}
