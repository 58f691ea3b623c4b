// The histogram panel and its engine on a real canvas: choices, styles, the drawn columns
// of a known frame, restarts and the histogram picture.
#include "preview/orvantel_histogram.h"

#include "app/capture_state.h"
#include "app/message_service.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <vector>

using namespace Orvantel;
using window_test::items;
using window_test::pump;
using window_test::pump_until;

namespace {

struct Histogram_Fixture : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    wxFrame* frame = nullptr;
    Orvantel_Histogram* panel = nullptr;
    std::vector<uint8_t> mono = std::vector<uint8_t>(64 * 32, 100);
    std::vector<uint8_t> colour = std::vector<uint8_t>(64 * 32 * 3, 50);

    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "histogram", wxDefaultPosition, wxSize(420, 300));
        panel = new Orvantel_Histogram(frame, &state, &settings);
        frame->Show();
        ASSERT_TRUE(pump_until([&] { return panel->IsShownOnScreen(); }));
        pump(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        panel->stop_engine();
        frame->Destroy();
        pump(std::chrono::milliseconds(20));
    }

    Histogram_Frame_Source mono_source()
    {
        Histogram_Frame_Source s;
        s.frame_8 = [this] { return Histogram_Frame<uint8_t>{mono.data(), mono.size()}; };
        return s;
    }
    Histogram_Frame_Source colour_source()
    {
        Histogram_Frame_Source s;
        s.frame_8 = [this] { return Histogram_Frame<uint8_t>{colour.data(), colour.size()}; };
        return s;
    }
};

} // namespace

TEST_F(Histogram_Fixture, BeforeAnyStreamEverythingIsDisabled)
{
    EXPECT_EQ(items(panel->get_channel_choice()),
              (std::vector<std::string>{"RGB", "Luminance", "RGB AVG", "R", "G", "B"}));
    EXPECT_EQ(panel->get_scale_choice()->GetStringSelection(), "Linear");
    EXPECT_TRUE(panel->get_active_box()->GetValue());
    for (wxWindow* w : std::initializer_list<wxWindow*>{panel->get_channel_choice(), panel->get_scale_choice(),
                                                       panel->get_style_button(), panel->get_active_box(),
                                                       panel->get_calibration_box()})
        EXPECT_FALSE(w->IsEnabled());
    panel->start_engine(); // no source yet: nothing happens
    EXPECT_FALSE(panel->is_running());
}

TEST_F(Histogram_Fixture, MonoStreamDrawsOneColumnAndAlternatesStyles)
{
    panel->attach_source(mono_source(), 64, 32, 1, 8, false);
    panel->start_engine();
    ASSERT_TRUE(panel->is_running());
    Histogram_Engine* engine = panel->get_engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->has_started());
    EXPECT_EQ(items(panel->get_channel_choice()), std::vector<std::string>{"GREY"});
    EXPECT_EQ(engine->channel_mode(), 6);
    EXPECT_EQ(engine->scale_mode(), 7);
    // Until the first frame is counted the columns are all zero (allocated, not computed).
    ASSERT_TRUE(pump_until([&] {
        const auto t = engine->column_tops(0);
        return t.size() == 256 && t[100] == 0 && t[99] != 0;
    }));
    const auto tops = engine->column_tops(0);
    EXPECT_EQ(tops[99], 130);
    EXPECT_EQ(tops[101], 130);

    // A single curve starts with Fill, then alternates Outline and Fill.
    EXPECT_EQ(panel->get_style_button()->GetLabel(), "Fill");
    wxCommandEvent click(wxEVT_BUTTON, 20002);
    panel->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(panel->get_style_button()->GetLabel(), "Outline");
    EXPECT_EQ(engine->style(), 7);
    panel->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(panel->get_style_button()->GetLabel(), "Fill");
    EXPECT_EQ(panel->get_engine(), engine); // a style change keeps the engine
}

TEST_F(Histogram_Fixture, ChannelChoicesMapToModesAndRestart)
{
    panel->attach_source(colour_source(), 64, 32, 3, 8, false);
    panel->start_engine();
    ASSERT_TRUE(panel->is_running());
    EXPECT_EQ(panel->get_engine()->channel_mode(), 1); // RGB first
    EXPECT_EQ(panel->get_style_button()->GetLabel(), "Blend");
    const std::pair<int, int> choices[] = {{2, 0}, {5, 5}, {1, 2}, {3, 3}};
    for (auto [selection, mode] : choices) {
        panel->get_channel_choice()->SetSelection(selection);
        wxCommandEvent choose(wxEVT_CHOICE, 20001);
        panel->GetEventHandler()->ProcessEvent(choose);
        ASSERT_NE(panel->get_engine(), nullptr);
        EXPECT_EQ(panel->get_engine()->channel_mode(), mode) << "selection " << selection;
        EXPECT_TRUE(panel->get_engine()->has_started());
    }
    panel->get_scale_choice()->SetSelection(0);
    wxCommandEvent scale(wxEVT_CHOICE, 20000);
    panel->GetEventHandler()->ProcessEvent(scale);
    EXPECT_EQ(panel->get_engine()->scale_mode(), 8);
}

TEST_F(Histogram_Fixture, AColourFrameSmallerThanItsGeometryIsNotRead)
{
    // Before its first RGB frame a colour engine serves the one-plane raw buffer: a third of
    // what 64 x 32 x 3 needs. Nothing is read past it (ASan) and no column is drawn; the
    // first full frame is counted.
    std::vector<uint8_t> raw_plane(64 * 32, 50);
    std::atomic<bool> full{false};
    Histogram_Frame_Source s;
    s.frame_8 = [&]() -> Histogram_Frame<uint8_t> {
        if (full)
            return {colour.data(), colour.size()};
        return {raw_plane.data(), raw_plane.size()};
    };
    panel->attach_source(std::move(s), 64, 32, 3, 8, false);
    panel->start_engine();
    Histogram_Engine* engine = panel->get_engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(pump_until([&] { return engine->column_tops(1).size() == 256; }));
    for (int i = 0; i < 5; ++i) {
        state.histogram_new_frame = true;
        pump(std::chrono::milliseconds(30));
    }
    for (int curve = 1; curve <= 3; ++curve) {
        const std::vector<int32_t> tops = engine->column_tops(curve);
        EXPECT_EQ(std::count(tops.begin(), tops.end(), tops[0]), 256) << "flat curve " << curve;
    }

    full = true;
    state.histogram_new_frame = true;
    ASSERT_TRUE(pump_until([&] {
        const std::vector<int32_t> tops = engine->column_tops(2);
        return tops[50] != tops[49];
    })) << "the full frame's samples of 50 show";
}

TEST_F(Histogram_Fixture, HistogramPictureIsNamedFromItsOwnCopyOfTheSettings)
{
    settings.Filename_Parameters.extension = ".ser";
    std::string extension_seen;
    int width_seen = 0, height_seen = 0;
    panel->set_image_writer([&](const uint8_t*, int32_t w, int32_t h, Main_Settings& copy) {
        extension_seen = copy.Filename_Parameters.extension;
        width_seen = w;
        height_seen = h;
    });
    panel->attach_source(mono_source(), 64, 32, 1, 8, false);
    panel->start_engine();
    state.histogram_save_request = true;
    ASSERT_TRUE(pump_until([&] { return !state.histogram_save_request.load(); }));
    EXPECT_EQ(extension_seen, ".png");
    EXPECT_EQ(settings.Filename_Parameters.extension, ".ser"); // the capture thread's record is untouched
    EXPECT_EQ(width_seen, panel->get_engine()->draw_width());
    EXPECT_EQ(height_seen, 130);
}

TEST_F(Histogram_Fixture, FailedPictureShowsTheSaveError)
{
    auto boxes = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(boxes);
    panel->set_image_writer([](const uint8_t*, int32_t, int32_t, Main_Settings&) {
        throw std::runtime_error("disk full");
    });
    panel->attach_source(mono_source(), 64, 32, 1, 8, false);
    panel->start_engine();
    state.histogram_save_request = true;
    ASSERT_TRUE(pump_until([&] { return !boxes->requests().empty(); }));
    const auto request = boxes->requests().front();
    EXPECT_EQ(request.title, "Histogram Error");
    EXPECT_EQ(request.text, "Unable to save the histogram data, the exact error is detailed below.\n\ndisk full");
    EXPECT_TRUE(panel->is_running()); // the histogram goes on
}

TEST_F(Histogram_Fixture, ActiveSwitchStopsAndStarts)
{
    panel->attach_source(mono_source(), 64, 32, 1, 8, false);
    panel->start_engine();
    panel->get_active_box()->SetValue(false);
    wxCommandEvent off(wxEVT_CHECKBOX, 20003);
    panel->GetEventHandler()->ProcessEvent(off);
    EXPECT_FALSE(panel->is_running());
    EXPECT_EQ(panel->get_engine(), nullptr);
    EXPECT_TRUE(panel->get_active_box()->IsEnabled());
    EXPECT_FALSE(panel->get_channel_choice()->IsEnabled());
    panel->get_active_box()->SetValue(true);
    wxCommandEvent on(wxEVT_CHECKBOX, 20003);
    panel->GetEventHandler()->ProcessEvent(on);
    EXPECT_TRUE(panel->is_running());
    EXPECT_TRUE(panel->get_channel_choice()->IsEnabled());
}

// A stop that arrives while the thread is still setting up OpenGL (the panel stops waiting
// for the start after a time-out) must end the thread, or the panel's join never returns.
TEST_F(Histogram_Fixture, StopBeforeTheLoopStartsEndsTheThread)
{
    const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, 0};
    auto* canvas = new wxGLCanvas(frame, wxID_ANY, attributes, wxPoint(0, 0), wxSize(300, 130));
    canvas->Show();
    ASSERT_TRUE(pump_until([&] { return canvas->IsShownOnScreen(); }));
    pump(std::chrono::milliseconds(50));
    {
        Histogram_Engine engine(nullptr, canvas, &state, &settings, 300);
        engine.set_frame_source(mono_source(), 64, 32, 1, 8, false);
        engine.stop();
        auto finished = std::async(std::launch::async, [&] { engine.histogram_thread_main(); });
        const bool ended = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended) {
            engine.stop(); // let the thread go, so the test reports instead of hanging
            finished.wait();
        }
        EXPECT_TRUE(ended);
    }
    canvas->Destroy();
}
