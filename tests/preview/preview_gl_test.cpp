// The OpenGL preview on a real canvas (Xvfb with Mesa's software renderer): start, draw a
// known frame and read it back, overlays, resize, stop, and the missing-font warning.
#include "preview/preview_screen_gl.h"

#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "preview/display_conversion.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/panel.h>
#include <X11/Xlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

// Contexts live on worker threads: Xlib must know before anything else talks to it.
const int x_threads_ready = XInitThreads();

class Test_App : public wxApp {
public:
    bool OnInit() override { return true; }
};

class Gui_Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        (void)x_threads_ready;
        wxApp::SetInstance(new Test_App());
        static int argc = 1;
        static char name[] = "preview_gl_test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }
    void TearDown() override { wxEntryCleanup(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Gui_Environment);

constexpr int canvas_w = 160;
constexpr int canvas_h = 120;
const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using preview_test::Notice_Sink;
using window_test::pump;

struct Preview_GL_Fixture : ::testing::Test {
    Lookup_Table_Storage storage;
    Capture_State state;
    Custom_Reticle_Settings reticle;
    Notice_Sink sink;
    int32_t bayer = 0;
    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;

    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "preview", wxDefaultPosition, wxSize(400, 300));
        auto* panel = new wxPanel(frame);
        const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, 0};
        canvas = new wxGLCanvas(panel, wxID_ANY, attributes, wxPoint(0, 0), wxSize(canvas_w, canvas_h));
        frame->Show();
        window_test::pump_until([&] { return canvas->IsShownOnScreen(); }, 5);
        pump(std::chrono::milliseconds(100));
        ASSERT_TRUE(canvas->IsShownOnScreen());
        state.output_format = 2; // RGBA upload order
    }
    void TearDown() override
    {
        frame->Destroy();
        pump(std::chrono::milliseconds(20));
    }

    Preview_Parameters parameters(uint16_t w, uint16_t h, int depth, int channels, const std::string& font = dejavu)
    {
        Preview_Parameters p;
        p.lookup_tables = &storage.tables();
        p.capture_state = &state;
        p.custom_reticle = &reticle;
        p.event_target = &sink;
        p.width = w;
        p.height = h;
        p.bit_depth = depth;
        p.channels = channels;
        p.adc_bit_depth = 12;
        p.bayer_slot = &bayer;
        p.font_path = font;
        return p;
    }

    static void wait_for_render(const PreviewBase& preview)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (preview.is_render_busy() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_FALSE(preview.is_render_busy());
    }

    // The drawn image with row 0 at the top.
    static std::vector<uint8_t> read_back(Preview_Screen_GL& preview)
    {
        auto future = preview.capture_next_frame();
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            return {};
        auto bottom_up = future.get();
        std::vector<uint8_t> top_down(bottom_up.size());
        const size_t row = canvas_w * 4;
        for (int y = 0; y < canvas_h; ++y)
            std::copy_n(&bottom_up[static_cast<size_t>(canvas_h - 1 - y) * row], row, &top_down[static_cast<size_t>(y) * row]);
        return top_down;
    }

    static const uint8_t* at(const std::vector<uint8_t>& image, int x, int y)
    {
        return &image[(static_cast<size_t>(y) * canvas_w + x) * 4];
    }
};

} // namespace

TEST_F(Preview_GL_Fixture, DrawsTheConvertedFrame)
{
    Preview_Screen_GL preview(parameters(canvas_w, canvas_h, 16, 1), canvas);
    EXPECT_TRUE(preview.is_started());
    EXPECT_EQ(preview.current_message(), "Initialising, please wait...");

    std::vector<uint16_t> frame(canvas_w * canvas_h);
    for (int y = 0; y < canvas_h; ++y)
        for (int x = 0; x < canvas_w; ++x)
            frame[static_cast<size_t>(y) * canvas_w + x] = static_cast<uint16_t>((x * 25 + y * 7) % 4096);
    state.stretch_mode = Stretch::linear;
    preview.upload_frame_16(frame.data(), 1, 16, 4095, 0, false, false);
    wait_for_render(preview);
    const auto image = read_back(preview);
    ASSERT_EQ(image.size(), static_cast<size_t>(canvas_w * canvas_h * 4));

    int mismatches = 0;
    for (int y = 0; y < canvas_h; ++y)
        for (int x = 0; x < canvas_w; ++x) {
            const int expected =
                stretch_sample(frame[static_cast<size_t>(y) * canvas_w + x], 0, 4095, Stretch::linear, 1, 0.1, 5000, 0.001);
            const uint8_t* p = at(image, x, y);
            if (std::abs(p[0] - expected) > 1 || p[1] != p[0] || p[2] != p[0])
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(preview.is_message_shown()); // the start-up message went with the first frame
}

TEST_F(Preview_GL_Fixture, OverlaysWhereTheyBelong)
{
    Preview_Screen_GL preview(parameters(canvas_w, canvas_h, 8, 3), canvas);
    std::vector<uint8_t> frame(canvas_w * canvas_h * 3, 128);
    for (int y = 100; y < 104; ++y)
        for (int x = 150; x < 154; ++x)
            std::fill_n(&frame[(static_cast<size_t>(y) * canvas_w + x) * 3], 3, 255);
    state.saturation_markers = 1;
    state.saturation_colour_r = 255;
    state.saturation_colour_g = 0;
    state.saturation_colour_b = 0;
    state.roi_frame_shown = true;
    state.reticle_colour_r = 0;
    state.reticle_colour_g = 255;
    state.reticle_colour_b = 0;
    state.roi_frame_x1 = 10;
    state.roi_frame_y1 = 10;
    state.roi_frame_x2 = 40;
    state.roi_frame_y2 = 30;
    preview.upload_frame_8(frame.data(), 3, 8, 255, 0, false, false);
    wait_for_render(preview);
    preview.show_message("Stacking", 3, -2);
    const auto image = read_back(preview);
    ASSERT_FALSE(image.empty());

    // Saturated block painted in the marker colour; the rest shows the frame.
    EXPECT_EQ(std::vector<uint8_t>(at(image, 151, 101), at(image, 151, 101) + 3), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(at(image, 120, 20)[0], 128);

    // Region frame: the top edge at y = 10 (one of the two rows at the boundary), not inside.
    const auto green = [&](int x, int y) { return at(image, x, y)[1] == 255 && at(image, x, y)[0] == 0; };
    EXPECT_TRUE(green(25, 10) || green(25, 9));
    EXPECT_TRUE(green(10, 20) || green(9, 20));
    EXPECT_FALSE(green(25, 20));

    // Message at position 3: baseline (50, 80) in a black box reaching 10 below and to the left.
    EXPECT_EQ(std::vector<uint8_t>(at(image, 44, 85), at(image, 44, 85) + 3), (std::vector<uint8_t>{0, 0, 0}));
    int yellow = 0;
    for (int y = 60; y < 81; ++y)
        for (int x = 50; x < 110; ++x)
            yellow += at(image, x, y)[0] > 200 && at(image, x, y)[1] > 200 && at(image, x, y)[2] < 60;
    EXPECT_GT(yellow, 10);
    EXPECT_EQ(at(image, 44, 100)[0], 128); // below the box: the frame again
}

TEST_F(Preview_GL_Fixture, ResizeRestartsAndStopJoins)
{
    auto preview = std::make_unique<Preview_Screen_GL>(parameters(canvas_w, canvas_h, 8, 1), canvas);
    preview->resize_video_handler(80, 60);
    EXPECT_TRUE(preview->is_started());
    EXPECT_EQ(preview->display_width(), 80);
    std::vector<uint8_t> frame(80 * 60, 77);
    preview->upload_frame_8(frame.data(), 1, 8, 255, 0, false, false);
    wait_for_render(*preview);
    const auto image = read_back(*preview);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(at(image, 5, 5)[0], 77);
    EXPECT_EQ(at(image, canvas_w - 5, canvas_h - 5)[0], 77); // the whole canvas shows the smaller image
    preview->stop_preview_engine();
    EXPECT_FALSE(preview->is_started());
    preview.reset();
    pump(std::chrono::milliseconds(20));
    EXPECT_TRUE(sink.notices.empty());
}

TEST_F(Preview_GL_Fixture, MissingFontIsAWarning)
{
    Preview_Screen_GL preview(parameters(canvas_w, canvas_h, 8, 1, "/nonexistent/Font/DejaVuSans.ttf"), canvas);
    EXPECT_TRUE(preview.is_started());
    sink.ProcessPendingEvents();
    ASSERT_EQ(sink.notices.size(), 1u);
    EXPECT_EQ(sink.notices[0].first, 1000003);
    EXPECT_EQ(sink.notices[0].second.rfind("Unable to write non-critical warning messages to the live display. Preview "
                                           "screen messages will not be displayed.\n\n",
                                           0),
              0u);
    // Frames still draw without a font.
    std::vector<uint8_t> frame(canvas_w * canvas_h, 42);
    preview.upload_frame_8(frame.data(), 1, 8, 255, 0, false, false);
    wait_for_render(preview);
    const auto image = read_back(preview);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(at(image, 60, 60)[0], 42);
}

TEST(Preview_GL_Errors, ErrorNames)
{
    EXPECT_EQ(Preview_Screen_GL::gl_error_name(1282), "Invalid operation");
    EXPECT_EQ(Preview_Screen_GL::gl_error_name(0), "No error");
    EXPECT_EQ(Preview_Screen_GL::gl_error_name(1286), "Invalid framebuffer operation");
    EXPECT_EQ(Preview_Screen_GL::gl_error_name(0x9999), "Unknown error (9999)");
}

TEST_F(Preview_GL_Fixture, ReticlesFollowTheQuadAndAnUnknownCodeWarns)
{
    Preview_Screen_GL preview(parameters(canvas_w, canvas_h, 8, 1), canvas);
    std::vector<uint8_t> frame(canvas_w * canvas_h, 0);
    state.reticle_shown = true;
    state.reticle_colour_r = 255;
    state.reticle_colour_g = 0;
    state.reticle_colour_b = 255;
    state.reticle_type = 1; // thirds: vertical lines at W/3 and 2W/3
    preview.upload_frame_8(frame.data(), 1, 8, 255, 0, false, false);
    wait_for_render(preview);
    auto image = read_back(preview);
    ASSERT_FALSE(image.empty());
    const auto magenta = [&](int x, int y) { return at(image, x, y)[0] == 255 && at(image, x, y)[2] == 255; };
    const int third = canvas_w / 3;
    EXPECT_TRUE(magenta(third, 60) || magenta(third - 1, 60));
    EXPECT_FALSE(magenta(third + 10, 60));

    state.reticle_type = 9;
    ASSERT_FALSE(read_back(preview).empty());
    sink.ProcessPendingEvents();
    ASSERT_FALSE(sink.notices.empty());
    EXPECT_EQ(sink.notices.back(), (std::pair<int, std::string>{1000003, "Reticle not defined"}));
    state.reticle_shown = false;
}
