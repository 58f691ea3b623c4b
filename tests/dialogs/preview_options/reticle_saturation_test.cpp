// The reticle and saturation dialogs under Xvfb, driven as a user drives them; the reticle
// they shape read back from the real OpenGL preview; the stored reticle read back from the
// settings file.
#include "dialogs/preview_options/ui_options_reticle.h"
#include "dialogs/preview_options/ui_options_saturation.h"

#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/settings_files.h"
#include "app/stored_files.h"
#include "app/widgets/gui_test_support.h"
#include "window_test/window_test.h"
#include "preview/preview_screen_gl.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <X11/Xlib.h>

#include <chrono>
#include <future>
#include <thread>

using namespace Orvantel;
using window_test::choose;
using window_test::close_box;
using window_test::items;
using window_test::slide_command;
using window_test::tick;
using window_test::when_modal;

namespace {

// The preview's contexts live on worker threads: Xlib must know before the toolkit starts.
const int x_threads_ready = XInitThreads();

// The two sizes are shared by the canvas, the preview parameters, the read-back and the scan, so
// they change together. At 120 rows the centre is row 60: circles of radius 30 and 50 fit, one of
// radius 100 would need rows -40 to 160.
constexpr int canvas_w = 160;
constexpr int canvas_h = 120;

} // namespace

// Each test starts from a freshly constructed Main_Settings, and the opening values expected below
// (five circles, first radius 30) are its defaults.
class ReticleDialog : public ::testing::Test {
protected:
    // Naming the constant here marks it as used; XInitThreads itself already ran during static
    // initialisation, before any test.
    void SetUp() override { ORV_REQUIRE_DISPLAY(); (void)x_threads_ready; }
    Main_Settings settings;
};

TEST_F(ReticleDialog, OpensOnTheStoredBlockAndWritesEveryChangeAtOnce)
{
    // A reference to the very block whose address the dialog gets, so the callback can watch each
    // edit arrive while the dialog is still open.
    auto& block = settings.Reticle_Custom;
    std::vector<std::string> counts, circles, circles_after, crosshairs, perimeter;
    std::string radius, radius_after;
    int count_selected = -1, crosshair_selected = -1, perimeter_selected = -1;
    int32_t second_after_75 = 0, second_after_letter = -1, second_after_negative = -1;
    // Set up before ShowModal because that call blocks until the dialog closes. The callback only
    // records into locals, and the checks follow once the dialog has gone.
    when_modal<UI_Options_Reticle>([&](UI_Options_Reticle* d) {
        counts = items(d->count_choice());
        count_selected = d->count_choice()->GetSelection();
        circles = items(d->circle_choice());
        radius = d->radius_field()->GetValue().utf8_string();
        crosshairs = items(d->crosshairs_choice());
        crosshair_selected = d->crosshairs_choice()->GetSelection();
        perimeter = items(d->perimeter_choice());
        perimeter_selected = d->perimeter_choice()->GetSelection();

        // Choices are picked by index from zero, so 2 is the entry "3". The circle list must
        // shrink with it, while the field goes on showing the first circle's radius.
        choose(d->count_choice(), 2);   // 3 circles
        circles_after = items(d->circle_choice());
        radius_after = d->radius_field()->GetValue().utf8_string();
        // Makes the radius field stand for the second circle, so the edits that follow land in
        // radii[1].
        choose(d->circle_choice(), 1);
        d->radius_field()->SetValue("75");
        second_after_75 = block.radii[1];
        d->radius_field()->SetValue("-40");   // refused: the circle keeps its radius
        second_after_negative = block.radii[1];
        // Text without leading digits is not refused like a negative number: it reads as 0, and
        // that 0 is stored.
        d->radius_field()->SetValue("x12");
        second_after_letter = block.radii[1];
        // Leading blanks and a plus sign are skipped and reading stops at the first letter, so
        // this stores 64, the second value in the radii expected below.
        d->radius_field()->SetValue("  +64px");
        choose(d->crosshairs_choice(), 0);
        choose(d->perimeter_choice(), 1);
        close_box(d);   // no Cancel: everything stays
    });
    (new UI_Options_Reticle("Custom Reticle Configuration", &block))->ShowModal();
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    // Index 4 is the entry "5", the default count.
    EXPECT_EQ(count_selected, 4);
    EXPECT_EQ(circles, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(radius, "30");
    EXPECT_EQ(crosshairs, (std::vector<std::string>{"Full", "Inner Circle", "Hide"}));
    EXPECT_EQ(crosshair_selected, 1);
    EXPECT_EQ(perimeter, (std::vector<std::string>{"Show", "Hide"}));
    EXPECT_EQ(perimeter_selected, 0);
    EXPECT_EQ(circles_after, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(radius_after, "30");
    EXPECT_EQ(second_after_75, 75);
    EXPECT_EQ(second_after_negative, 75);
    EXPECT_EQ(second_after_letter, 0);
    EXPECT_EQ(block.circle_count, 3);
    // Only the second radius differs from the defaults. The entries beyond the new count of 3 keep
    // their values, so lowering the count hides circles without losing their radii.
    EXPECT_EQ(block.radii, (std::vector<int32_t>{30, 64, 100, 150, 250, 270, 290, 310, 320, 340}));
    // The block holds the list index itself: 0 is "Full" here, and 1 is "Hide" for the perimeter
    // below.
    EXPECT_EQ(block.crosshairs, 0);
    EXPECT_EQ(block.perimeter, 1);
    window_test::pump();
}

// Three outcomes matter to the dialog: a number, 0 for text that has no digits, and nullopt for a
// value that must not be stored.
TEST(ReticleRadius, TypedTextReadsLikeADecimalNumber)
{
    EXPECT_EQ(reticle_radius_from_text("75"), 75);
    EXPECT_EQ(reticle_radius_from_text("  +12abc"), 12);
    EXPECT_EQ(reticle_radius_from_text("abc"), 0);
    EXPECT_EQ(reticle_radius_from_text(""), 0);
    // The sign alone does not cause a refusal; the value has to be below zero.
    EXPECT_EQ(reticle_radius_from_text("-0"), 0);
    EXPECT_EQ(reticle_radius_from_text("-5"), std::nullopt);
    // Larger than 2147483647, the most an int32_t radius can hold, so it is refused and not cut
    // down to fit.
    EXPECT_EQ(reticle_radius_from_text("99999999999"), std::nullopt);
}

// A stored count outside 1 to 10 and a negative radius are named with the file for the
// start-up box and not used: the defaults stand (5 circles, radius 100).
TEST(ReticleSettings, AStoredCountOutsideOneToTenAndNegativeRadiiAreNamedAndNotUsed)
{
    // Pairs of the count written and the count expected back: 0, -3 and 14 fall back to 5, while 7
    // is inside the range and survives.
    for (const auto& [stored, read] : {std::pair{0, 5}, {-3, 5}, {14, 5}, {7, 7}}) {
        SCOPED_TRACE(stored);
        // Notes from an earlier pass or test would add to the list whose size is checked below.
        forget_unreadable_files();
        Main_Settings written;
        Connection_Monitor_Settings monitor;
        Camera_Buffer_Settings buffers;
        Preview_Mode_Setting preview{1};
        written.Reticle_Custom.circle_count = stored;
        // The bad radius is written in every pass, so there is a note even when the count is good.
        // The 0 in the next entry is the lowest radius accepted.
        written.Reticle_Custom.radii[2] = -20;
        written.Reticle_Custom.radii[3] = 0;
        write_main_settings(written, monitor, buffers, preview);
        // A fresh object, because a refused value leaves the field as it was: the expected 5 and
        // 100 are what this constructor put there.
        Main_Settings back;
        read_main_settings(back, monitor, buffers, preview);
        EXPECT_EQ(back.Reticle_Custom.circle_count, read);
        EXPECT_EQ(back.Reticle_Custom.radii[2], 100);   // the negative one keeps the default
        EXPECT_EQ(back.Reticle_Custom.radii[3], 0);
        const std::vector<Unreadable_File> noted = take_unreported_files();
        // One note for the file, even in the passes where both the count and a radius are refused;
        // both problems then stand in the same text.
        ASSERT_EQ(noted.size(), 1u);
        // The names in the file count circles from 1, so radii[2] appears as circle_3_radius.
        EXPECT_NE(noted[0].problem.find("Reticle_Custom.circle_3_radius = \"-20\" is out of range"),
                  std::string::npos)
            << noted[0].problem;
        // The count must be named exactly when it was replaced: for 0, -3 and 14, but not for 7.
        EXPECT_EQ(noted[0].problem.find("circle_count") != std::string::npos, stored != read) << noted[0].problem;
    }
    forget_unreadable_files();
}

// The reticle the dialog shapes, drawn by the real OpenGL preview and read back.
class ReticleOnThePreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "preview", wxPoint(0, 0), wxSize(400, 300));
        // A frame stretches its only child over its client area. With the panel in between, the
        // canvas keeps its 160 by 120 pixels, on which the row arithmetic depends.
        auto* panel = new wxPanel(frame);
        // The zero ends the attribute list.
        const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, 0};
        canvas = new wxGLCanvas(panel, wxID_ANY, attributes, wxPoint(0, 0), wxSize(canvas_w, canvas_h));
        frame->Show();
        // The window system shows the window some time after Show, and only while events are
        // handled, hence pumping with a deadline. The assertion after the loop keeps the test body
        // from running on a canvas that never appeared.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!canvas->IsShownOnScreen() && std::chrono::steady_clock::now() < end)
            window_test::pump();
        ASSERT_TRUE(canvas->IsShownOnScreen());
        state.output_format = 2;
        state.reticle_shown = true;
        state.reticle_type = 4;
        // Pure green, the colour crossings looks for; a change here needs the matching change in
        // its thresholds.
        state.reticle_colour_r = 0;
        state.reticle_colour_g = 255;
        state.reticle_colour_b = 0;
    }
    void TearDown() override
    {
        // The frame is still null if SetUp ended before creating it. Destroy only schedules the
        // deletion of a top-level window, so the events pumped afterwards let it happen; the
        // canvas goes with its frame.
        if (frame)
            frame->Destroy();
        window_test::pump();
    }
    // The pointers lead to members of the fixture, which outlive the preview because that is a
    // local of the test body. custom_reticle is the same block the dialog edits, which is how a
    // change reaches the drawing.
    Preview_Parameters parameters()
    {
        Preview_Parameters p;
        p.lookup_tables = &storage.tables();
        p.capture_state = &state;
        p.custom_reticle = &settings.Reticle_Custom;
        p.event_target = &sink;
        p.width = canvas_w;
        p.height = canvas_h;
        p.bit_depth = 8;
        p.channels = 1;
        p.adc_bit_depth = 8;
        p.bayer_slot = &bayer;
        p.font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        return p;
    }
    // The drawn image, row 0 at the top: of a frame drawn wholly after the call (the frame the
    // drawing thread is in the middle of may have drawn its reticle before what changed).
    static std::vector<uint8_t> read_back(Preview_Screen_GL& preview)
    {
        if (preview.capture_next_frame().wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return {};
        auto future = preview.capture_next_frame();
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return {};
        const auto bottom_up = future.get();
        std::vector<uint8_t> top_down(bottom_up.size());
        // Four bytes per pixel make a row 640 bytes. The captured image starts with its bottom
        // row, so row 0 of the result is copied from row 119.
        const size_t row = canvas_w * 4;
        for (int y = 0; y < canvas_h; ++y)
            std::copy_n(&bottom_up[static_cast<size_t>(canvas_h - 1 - y) * row], row,
                        &top_down[static_cast<size_t>(y) * row]);
        return top_down;
    }
    // Where the reticle colour crosses the centre column: the first and last row of each run.
    static std::vector<std::pair<int, int>> crossings(const std::vector<uint8_t>& image)
    {
        std::vector<std::pair<int, int>> out;
        int start = -1;
        // Runs one step past the last row: at y = 120 the inner loop does nothing, hit stays
        // false, and a run touching the bottom edge is closed at row 119.
        for (int y = 0; y <= canvas_h; ++y) {
            bool hit = false;
            // Looks at columns 79 to 81, since a width of 160 has no single middle column and the
            // line may fall on either side.
            for (int x = canvas_w / 2 - 1; y < canvas_h && x <= canvas_w / 2 + 1; ++x) {
                const uint8_t* p = &image[(static_cast<size_t>(y) * canvas_w + x) * 4];
                // The margins let slightly blended green pixels count, while grey ones, with three
                // equal channels, cannot.
                hit = hit || (p[1] > 200 && p[0] < 60 && p[2] < 60);
            }
            if (hit && start < 0)
                start = y;
            if (!hit && start >= 0) {
                // The run ended on the row before this one: green on rows 0 to 30 is noticed at y
                // = 31 and stored as (0, 30).
                out.emplace_back(start, y - 1);
                start = -1;
            }
        }
        return out;
    }

    Lookup_Table_Storage storage;
    Capture_State state;
    Main_Settings settings;
    wxEvtHandler sink;
    int32_t bayer = 0;
    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
};

TEST_F(ReticleOnThePreview, TheDialogsChangesAreDrawnOnTheNextFrame)
{
    Preview_Screen_GL preview(parameters(), canvas);
    // One byte per pixel, matching the bit depth and channel count in parameters(). The flat
    // picture has no edges that could be taken for parts of the reticle.
    std::vector<uint8_t> frame_data(canvas_w * canvas_h, 40);
    preview.upload_frame_8(frame_data.data(), 1, 8, 255, 0, false, false);
    // The start-up message goes with the first frame drawn.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sleeping is enough here, without pumping events, because the drawing happens on the
    // preview's own thread.
    while ((preview.is_render_busy() || preview.is_message_shown()) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(preview.is_message_shown());

    // Before: five circles of 30, 50, 100 ... pixels (only the first two fit the 120 rows),
    // lines stopping at the innermost one, and the frame along the border.
    const auto before = crossings(read_back(preview));
    std::vector<std::pair<int, int>> during;
    when_modal<UI_Options_Reticle>([&](UI_Options_Reticle* d) {
        choose(d->count_choice(), 1);        // two circles
        choose(d->circle_choice(), 1);
        d->radius_field()->SetValue("20");
        choose(d->crosshairs_choice(), 2);   // no lines
        choose(d->perimeter_choice(), 1);    // no frame
        // Read while the dialog is still open, so the result shows that edits are drawn at once
        // and do not wait for it to close.
        during = crossings(read_back(preview));
        close_box(d);
    });
    (new UI_Options_Reticle("Custom Reticle Configuration", &settings.Reticle_Custom))->ShowModal();

    // Before: the vertical line runs from the frame to the innermost circle, above and below
    // the centre, and leaves the inside of that circle free.
    ASSERT_EQ(before.size(), 2u) << ::testing::PrintToString(before);
    // With the centre at row 60 the runs should be about 0 to 30 and 90 to 119. The circle of
    // radius 50 crosses at rows 10 and 110, where the line is already green, so it adds no run.
    EXPECT_LE(before[0].first, 1);
    EXPECT_NEAR(before[0].second, canvas_h / 2 - 30, 2);
    EXPECT_NEAR(before[1].first, canvas_h / 2 + 30, 2);
    EXPECT_GE(before[1].second, canvas_h - 2);
    // Afterwards only the two circles cross the column: 30 and 20 pixels above and below.
    ASSERT_EQ(during.size(), 4u) << ::testing::PrintToString(during);
    // A circle's outline may be several rows thick, so each run is reduced to its middle row.
    std::vector<int> rows;
    for (const auto& [first, last] : during)
        rows.push_back((first + last) / 2);
    // Taken from the outer pair, expected near rows 30 and 90, so the distances below do not
    // suffer from a shift of a row. The second circle, at radius 20, lies inside the first: radii
    // need not increase.
    const int centre = (rows[0] + rows[3]) / 2;
    EXPECT_NEAR(centre, canvas_h / 2, 2);
    EXPECT_NEAR(centre - rows[0], 30, 2);
    EXPECT_NEAR(centre - rows[1], 20, 2);
    EXPECT_NEAR(rows[2] - centre, 20, 2);
    EXPECT_NEAR(rows[3] - centre, 30, 2);
    window_test::pump();
}

class SaturationDialog : public ::testing::Test {
protected:
    void SetUp() override { ORV_REQUIRE_DISPLAY(); }
    Capture_State state;
};

TEST_F(SaturationDialog, SliderAndBoxActAtOnceAndCancelPutsBackTheOpeningValues)
{
    // Deliberately beyond the 8-bit range, to tell the stored value apart from the slider's
    // limited position.
    state.saturation_offset = 2000;
    state.saturation_markers = 1;
    int slider_max = 0, slider_value = 0;
    std::string shown;
    bool enabled_after_untick = true;
    int32_t markers_after_untick = -1, threshold_after_slide = -1;
    when_modal<UI_Options_Saturatiton>([&](UI_Options_Saturatiton* d) {
        slider_max = d->threshold_slider()->GetMax();
        slider_value = d->threshold_slider()->GetValue();
        shown = d->value_display()->GetValue().utf8_string();
        // Cleared after the dialog has opened, so the flag found set at the end comes from the
        // actions that follow.
        state.saturation_changed = false;
        slide_command(d->threshold_slider(), 10);
        threshold_after_slide = state.saturation_offset;
        // Unticking must both write 0 to the markers and disable the slider; the two are recorded
        // before Cancel undoes the values.
        tick(d->markers_box(), false);
        enabled_after_untick = d->threshold_slider()->IsEnabled();
        markers_after_untick = state.saturation_markers;
        window_test::click(d->FindWindow(UI_Options_Saturatiton::id_cancel));
    });
    (new UI_Options_Saturatiton("Saturation Sensitivity", &state, false))->ShowModal();
    EXPECT_EQ(slider_max, 255);          // an 8-bit stream
    EXPECT_EQ(slider_value, 255);        // the stored 2000 stops at the range end ...
    EXPECT_EQ(shown, "2000");            // ... while the display shows it
    EXPECT_EQ(threshold_after_slide, 10);
    EXPECT_TRUE(state.saturation_changed.load());
    EXPECT_FALSE(enabled_after_untick);
    EXPECT_EQ(markers_after_untick, 0);
    // The full 2000 returns, neither the 10 just set nor the 255 at which the slider stood on
    // opening.
    EXPECT_EQ(state.saturation_offset.load(), 2000);   // Cancel keeps what was there
    EXPECT_EQ(state.saturation_markers.load(), 1);
    window_test::pump();
}

TEST_F(SaturationDialog, OkKeepsTheSliderOnA16BitStream)
{
    state.saturation_offset = 2000;
    int slider_max = 0;
    bool enabled = true;
    when_modal<UI_Options_Saturatiton>([&](UI_Options_Saturatiton* d) {
        slider_max = d->threshold_slider()->GetMax();
        enabled = d->threshold_slider()->IsEnabled();
        // Ticked before the slider is moved, since the slider is disabled while the markers are
        // off.
        tick(d->markers_box(), true);
        slide_command(d->threshold_slider(), 1500);
        window_test::click(d->FindWindow(UI_Options_Saturatiton::id_ok));
    });
    (new UI_Options_Saturatiton("Saturation Sensitivity", &state, true))->ShowModal();
    // On a 16-bit stream the slider ends at 3000, not at the largest 16-bit value, so the stored
    // 2000 and the chosen 1500 are both within reach.
    EXPECT_EQ(slider_max, 3000);
    EXPECT_FALSE(enabled);   // markers off at opening
    EXPECT_EQ(state.saturation_offset.load(), 1500);
    EXPECT_EQ(state.saturation_markers.load(), 1);
    window_test::pump();
}

ORV_GUI_TEST_MAIN()
