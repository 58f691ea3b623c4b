// The window's panes, sashes, preview and control column as a user meets them, on a
// 1920x1080 screen of its own with a window manager (openbox) that maximises the window as a
// desktop does: panes hidden and restarted, sashes dragged with the mouse, the preview read
// back from the screen, the control column turned with the wheel, cameras switched. The input
// is the X server's own (pointer moves, button presses and wheel turns through XTest), the
// results are what the screen shows.
#include "mainwindow/stand_in_cameras.h"

#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"
#include "window_test/window_test.h"
#include "peers/window_manager_peer.h"

#include "app/program_values.h"
#include "app/settings_files.h"
#include "app/stored_files.h"

#include <wx/glcanvas.h>
#include <wx/scrolwin.h>
#include <wx/splitter.h>

#include <fstream>
#include <map>
#include <set>

using namespace user_path;
using window_test::X_Input;

namespace {

const char* const zwo_large = "ZWO Sim Large ( ZWO )";
const char* const zwo_cooled = "ZWO Sim Cooled ( ZWO )";
const char* const svbony_colour = "SVBONY Sim Colour ( SVBONY )";
const char* const simulator = "Orv Camera Simulator ( Simulated Camera )";

class Layout_Path : public Window_Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wm.start()) << wm.error();
        ASSERT_TRUE(x.ready()) << "XTest";
        // A settings file an earlier test found unusable is no longer this test's.
        Orvantel::forget_unreadable_files();
        Window_Test::SetUp();
        use_stand_in_cameras("zwo:2,svbony:1",
                             {Zwo_Sim::make_model("ZWO Sim Large", 1920, 1080, false, true, 12, false),
                              Zwo_Sim::make_model("ZWO Sim Cooled", 1280, 960, true, true, 12, true)},
                             {Svb_Sim::make_model("SVBONY Sim Colour", 1280, 960, {.colour = true})});
    }
    void TearDown() override
    {
        Window_Test::TearDown();
        release_stand_in_cameras();
    }
    // As the program starts, once the window manager has maximised the window (the start-up
    // size setting of a first start) and the window has been laid out.
    void start_window(bool maximised = true)
    {
        start();
        if (maximised) {
            EXPECT_TRUE(pump_until([&] { return frame->IsMaximized() && frame->GetSize().x > 1800; }, 10))
                << "the window manager maximises";
        }
        pump(std::chrono::milliseconds(300));
    }
    void connect_camera(const std::string& entry, int width, int height)
    {
        const int sdk = entry == simulator ? sdk_simulator : entry == svbony_colour ? sdk_svbony : sdk_zwo;
        if (frame->current_camera())
            boxes->push_answer(Message_Answer_Button::yes);   // "Connect to new camera?"
        connect(entry, {sdk}, uint16_t(width), uint16_t(height));
        ASSERT_TRUE(streams());
    }

    wxSplitterWindow* splitter(int id) const { return widget<wxSplitterWindow>(id); }
    wxGLCanvas* canvas() const { return window_test::find_child<wxGLCanvas>(frame); }
    wxWindow* log_pane_window() const
    {
        auto* list = window_test::find_child<wxListBox>(frame);
        return list ? list->GetParent() : nullptr;
    }
    wxScrolledWindow* control_column() const
    {
        for (wxWindow* w = widget<wxWindow>(12003); w; w = w->GetParent())
            if (auto* column = dynamic_cast<wxScrolledWindow*>(w))
                return column;
        return nullptr;
    }
    // The part of a window the user sees inside the frame's client area.
    wxRect seen(wxWindow* w) const
    {
        if (!w || !w->IsShownOnScreen())
            return {};
        return w->GetScreenRect().Intersect(wxRect(frame->GetScreenPosition(), frame->GetSize()));
    }
    // The extent of what is drawn brighter than the background inside `area` (screen
    // coordinates), from its top-left corner: the drawn image's width and height.
    static wxSize drawn_extent(const wxRect& area)
    {
        const wxRect drawn = window_test::drawn_bounds(area);
        if (drawn.IsEmpty())
            return wxSize(0, 0);
        return wxSize(drawn.GetRight() - area.x + 1, drawn.GetBottom() - area.y + 1);
    }
    // The preview's image as the screen shows it, waiting until it has the size `expected`
    // within `tolerance` pixels (or the bound passes).
    wxSize drawn_image(wxSize expected, int tolerance = 0)
    {
        wxSize drawn;
        pump_until([&] {
            drawn = drawn_extent(seen(canvas()));
            return std::abs(drawn.x - expected.x) <= tolerance && std::abs(drawn.y - expected.y) <= tolerance;
        });
        return drawn;
    }
    // Restarts as the font-size menu does: the window closes with a restart request and the
    // program starts again with the larger font.
    void restart_with_font_size(int menu_item)
    {
        boxes->push_answer(Message_Answer_Button::yes);
        menu(menu_item);
        frame_test::main_frame_closes();
        ASSERT_EQ(main_frame, nullptr);
        frame = nullptr;
        EXPECT_TRUE(get_app().restart_is_requested());
        get_app().withdraw_restart();
        font_size_addition = read_font_size_addition();
        start_window();
    }
    // A key of the [General] section of the settings file as written.
    std::string general_setting(const std::string& key) const
    {
        const std::string file = read_file(home() + "/.Orvantel/orvantel_settings.conf");
        const size_t section = file.find("[General]");
        const size_t at = section == std::string::npos ? section : file.find("\n" + key + "=", section);
        if (at == std::string::npos)
            return "<none>";
        const size_t from = at + key.size() + 2;
        return file.substr(from, file.find('\n', from) - from);
    }

    Orvantel::Testing::Window_Manager_Peer wm;
    X_Input x;
};

} // namespace

// Hidden panes, a restart and the font-size restart: every pane comes back at its size with
// one click, the controls column stays on the window, and the preview fits its pane.
TEST_F(Layout_Path, PanesComeBackAfterARestartAndThePreviewFitsItsPane)
{
    start_window();
    click(12041);   // the log pane hidden
    ASSERT_FALSE(log_pane_window()->IsShownOnScreen());
    close_window();
    EXPECT_EQ(general_setting("ctrl_bottom_minimised"), "true");

    start_window();
    EXPECT_FALSE(log_pane_window()->IsShownOnScreen()) << "hidden as the user left it";
    // The controls column stands on the window at its width, next to the preview.
    EXPECT_NEAR(seen(splitter(17006)->GetWindow2()).width, 400, 10);
    const wxRect preview = seen(canvas()->GetParent());
    EXPECT_GT(preview.width, 1000);
    EXPECT_GT(preview.height, 800) << "the preview takes the log pane's place";
    click(12041);
    EXPECT_TRUE(log_pane_window()->IsShownOnScreen()) << "one click brings the log back";
    EXPECT_NEAR(seen(log_pane_window()).height, 250, 10);
    click(12041);
    ASSERT_FALSE(log_pane_window()->IsShownOnScreen());

    // The 1920x1080 frame fits the pane: its whole width (the narrower side here) is drawn.
    connect_camera(zwo_large, 1920, 1080);
    const wxRect area = seen(canvas()->GetParent());
    const double fit = std::min(area.width / 1920.0, area.height / 1080.0);
    EXPECT_EQ(text(16006), std::to_string(int(std::floor(fit * 100))) + " %");
    const wxSize fitted(int(fit * 1920), int(fit * 1080));
    const wxSize drawn = drawn_image(fitted, 25);
    EXPECT_NEAR(drawn.x, fitted.x, 25) << "drawn " << drawn.x << "x" << drawn.y << " in " << area.width << "x"
                                       << area.height;
    EXPECT_NEAR(drawn.y, fitted.y, 25);

    // After the font-size restart the same.
    restart_with_font_size(10015);
    EXPECT_NEAR(seen(splitter(17006)->GetWindow2()).width, 400, 10);
    connect_camera(zwo_large, 1920, 1080);
    const wxRect again = seen(canvas()->GetParent());
    const double refit = std::min(again.width / 1920.0, again.height / 1080.0);
    EXPECT_GT(refit, 0.4) << again.width << "x" << again.height;
    const wxSize refitted(int(refit * 1920), int(refit * 1080));
    const wxSize redrawn = drawn_image(refitted, 25);
    EXPECT_NEAR(redrawn.x, refitted.x, 25) << "drawn " << redrawn.x << "x" << redrawn.y;
    EXPECT_NEAR(redrawn.y, refitted.y, 25);
    screenshot("font_size_restart");
    font_size_addition = 0;

    // Nothing of the window's resizing was taken for the user's choice of a pane size.
    close_window();
    EXPECT_EQ(general_setting("ctrl_right_size"), "-400");
    EXPECT_EQ(general_setting("ctrl_left_size"), "340");
    EXPECT_EQ(general_setting("ctrl_bottom_size"), "-250");
}

// The font-size restart after the user un-maximised the window: the program comes back
// un-maximised, at the size and place the window had, and the settings say so.
TEST_F(Layout_Path, AFontSizeRestartKeepsTheWindowAsTheUserLeftIt)
{
    start_window();
    frame->Maximize(false);   // the window manager's un-maximise, as its title-bar button asks
    ASSERT_TRUE(pump_until([&] { return !frame->IsMaximized() && frame->GetSize().x < 1800; }, 10));
    x.wait_placed(frame);
    frame->Move(160, 120);   // and moved away from the corner
    ASSERT_TRUE(pump_until([&] { return frame->GetPosition() == wxPoint(160, 120); }, 10));
    x.wait_placed(frame);
    const wxRect before = frame->GetScreenRect();

    boxes->push_answer(Message_Answer_Button::yes);
    menu(10016);   // Largest
    frame_test::main_frame_closes();
    ASSERT_EQ(main_frame, nullptr);
    frame = nullptr;
    EXPECT_TRUE(get_app().restart_is_requested());
    get_app().withdraw_restart();
    EXPECT_EQ(general_setting("start_maximised"), "false");
    EXPECT_EQ(general_setting("font_size"), "3");

    font_size_addition = read_font_size_addition();
    start_window(false);
    x.wait_placed(frame);
    EXPECT_FALSE(frame->IsMaximized());
    // The same size, unless the larger font needs more than it had (the window's least size).
    const wxSize least = frame->GetMinSize();
    const wxRect after = frame->GetScreenRect();
    EXPECT_NEAR(after.width, std::max(before.width, least.x), 2) << "least " << least.x;
    EXPECT_NEAR(after.height, std::max(before.height, least.y), 2) << "least " << least.y;
    EXPECT_NEAR(after.x, before.x, 2);
    EXPECT_NEAR(after.y, before.y, 2);
    font_size_addition = 0;
}

// A sash dragged with the mouse: the pane keeps the size the user gave it, also when the
// program next opens in a smaller window; a drag to the edge leaves the pane on the window.
TEST_F(Layout_Path, ADraggedSashKeepsThePanesSizeInASmallerWindow)
{
    start_window();
    wxSplitterWindow* outer = splitter(17006);
    const wxPoint sash = outer->GetScreenPosition() +
                         wxPoint(outer->GetSashPosition() + outer->GetSashSize() / 2, outer->GetClientSize().y / 2);
    x.drag(sash, sash - wxPoint(150, 0));
    ASSERT_NEAR(seen(outer->GetWindow2()).width, 550, 10) << "the controls column widened";
    // Dragging the log's sash to the window's bottom edge.
    wxSplitterWindow* centre = splitter(17008);
    const wxPoint log_sash = centre->GetScreenPosition() + wxPoint(centre->GetClientSize().x / 2,
                                                                   centre->GetSashPosition() + centre->GetSashSize() / 2);
    x.drag(log_sash, wxPoint(log_sash.x, frame->GetScreenRect().GetBottom() + 40));
    EXPECT_GE(seen(log_pane_window()).height, 40) << "the log pane is still there to drag back";
    close_window();

    // The next start in a window of 1200 x 800.
    Main_Settings s;
    Connection_Monitor_Settings monitor;
    Camera_Buffer_Settings buffers;
    Preview_Mode_Setting mode{1};
    read_main_settings(s, monitor, buffers, mode);
    s.General.start_maximised = false;
    s.General.start_size_x = 1200;
    s.General.start_size_y = 800;
    write_main_settings(s, monitor, buffers, mode);
    start_window(false);
    ASSERT_TRUE(pump_until([&] { return frame->GetSize().x <= 1200; }, 10));
    const wxRect controls = seen(splitter(17006)->GetWindow2());
    EXPECT_NEAR(controls.width, 550, 10) << "the controls column kept its width";
    EXPECT_LE(controls.GetRight(), frame->GetScreenRect().GetRight()) << "and stands on the window";
    EXPECT_GT(seen(canvas()->GetParent()).width, 200) << "the preview keeps the rest";
}

// A settings file whose left pane is wider than any screen (and whose DSLR pixel size is no
// size): the start-up box names both keys and the left pane opens at its default width; the
// file, the user's to mend, is left as it was.
TEST_F(Layout_Path, AStoredPaneSizeOutOfItsRangeIsNamedAtStartAndTheDefaultUsed)
{
    start_window();
    close_window();
    const std::string path = home() + "/.Orvantel/orvantel_settings.conf";
    std::string file = read_file(path);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"ctrl_left_size", "2147483647"},
                                     {"pixel_size", "-1e308"}}) {
        const size_t at = file.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t from = at + key.size() + 2;
        file.replace(from, file.find('\n', from) - from, value);
    }
    std::ofstream(path) << file;
    boxes->clear();

    start_window();
    std::string named;
    for (const auto& r : boxes->requests())
        if (r.title == "Warning")
            named += r.text;
    EXPECT_NE(named.find("General.ctrl_left_size"), std::string::npos) << named;
    EXPECT_NE(named.find("DSLR.pixel_size"), std::string::npos) << named;
    EXPECT_NEAR(seen(splitter(17007)->GetWindow1()).width, 340, 10) << "the left pane at its default width";
    EXPECT_GT(seen(canvas()->GetParent()).width, 800) << "the preview keeps its room";
    close_window();
    EXPECT_EQ(read_file(path), file);
}

// Pane sizes inside the range a settings file may hold but wider than this screen leaves room
// for beside the preview: named at start, the defaults used, and the preview keeps at least a
// third of a 1500 x 1000 window.
TEST_F(Layout_Path, PaneSizesThatLeaveThePreviewNoRoomAreNamedAndTheDefaultsUsed)
{
    start_window();
    close_window();
    Main_Settings s;
    Connection_Monitor_Settings monitor;
    Camera_Buffer_Settings buffers;
    Preview_Mode_Setting mode{1};
    read_main_settings(s, monitor, buffers, mode);
    s.General.start_maximised = false;
    s.General.start_size_x = 1500;
    s.General.start_size_y = 1000;
    s.General.ctrl_left_size = 8000;
    s.General.ctrl_right_size = -8000;
    write_main_settings(s, monitor, buffers, mode);
    const std::string path = home() + "/.Orvantel/orvantel_settings.conf";
    const std::string file = read_file(path);
    boxes->clear();

    start_window(false);
    ASSERT_TRUE(pump_until([&] { return frame->GetSize().x <= 1500; }, 10));
    x.wait_placed(frame);
    std::string named;
    for (const auto& r : boxes->requests())
        if (r.title == "Warning")
            named += r.text;
    EXPECT_NE(named.find("General.ctrl_left_size = \"8000\""), std::string::npos) << named;
    EXPECT_NE(named.find("General.ctrl_right_size = \"-8000\""), std::string::npos) << named;
    EXPECT_NEAR(seen(splitter(17007)->GetWindow1()).width, 340, 10) << "the left pane at its default width";
    EXPECT_NEAR(seen(splitter(17006)->GetWindow2()).width, 400, 10) << "the controls column at its default";
    EXPECT_GE(seen(canvas()->GetParent()).width, frame->GetClientSize().x / 3) << "the preview keeps its room";
    close_window();
    EXPECT_EQ(read_file(path), file) << "the file, the user's to mend, is left as it was";
}

// The preview draws the frame at the scale the window says: 100 % is the frame's own size,
// 50 % half of it, and no scale stretches it over the pane.
TEST_F(Layout_Path, AFrameIsDrawnAtTheScaleTheWindowShows)
{
    start_window();
    connect_camera(zwo_large, 1920, 1080);
    EXPECT_NE(text(16006), "100 %") << "the large frame is fitted";
    connect_camera(zwo_large, 640, 480);
    EXPECT_EQ(text(16006), "100 %") << "a frame smaller than the pane is not enlarged";
    EXPECT_EQ(drawn_image(wxSize(640, 480)), wxSize(640, 480)) << "drawn at 100 %";
    choose(12061, 2);   // "50%"
    EXPECT_EQ(text(16006), "50 %");
    EXPECT_EQ(drawn_image(wxSize(320, 240)), wxSize(320, 240));
    choose(12061, 0);   // "FIT"
    EXPECT_EQ(drawn_image(wxSize(640, 480)), wxSize(640, 480));
}

// On a 1920 x 1080 screen the control column of a camera with many controls is taller than
// the window: a few turns of the wheel bring the Histogram group into view, wherever the
// pointer is over the column (also over a choice, whose entry the wheel leaves alone).
TEST_F(Layout_Path, TheControlColumnScrollsWithTheWheel)
{
    start_window();
    connect_camera(zwo_cooled, 1280, 960);
    click(12009);   // the Thermal group opened: the column is long
    wxScrolledWindow* column = control_column();
    ASSERT_NE(column, nullptr);
    wxWindow* histogram_header = widget<wxWindow>(12003);
    const wxRect view = seen(column);
    ASSERT_GT(histogram_header->GetScreenPosition().y, view.GetBottom()) << "below the window at first";
    const int selected = selection(12046);
    const int header_at = histogram_header->GetScreenPosition().y;
    x.wheel(widget<wxWindow>(12046)->GetScreenRect().GetPosition() + wxPoint(20, 5), 3);
    EXPECT_EQ(selection(12046), selected) << "the wheel leaves the choice as it was";
    EXPECT_LT(histogram_header->GetScreenPosition().y, header_at) << "and turns the column";
    int notches = 3;
    for (; notches < 15 && !view.Contains(histogram_header->GetScreenRect()); ++notches)
        x.wheel(view.GetPosition() + wxPoint(view.width / 2, view.height / 2), 1);
    EXPECT_TRUE(view.Contains(histogram_header->GetScreenRect()))
        << "the Histogram group is reachable; after " << notches << " notches it stands at "
        << histogram_header->GetScreenPosition().y;
    screenshot("column_scrolled");
}

// What the control column shows for a camera is the same whether another camera was connected
// before or not; "No Controls Available" stands only in a group that shows no control.
TEST_F(Layout_Path, SwitchingCamerasShowsTheNewCamerasRowsOnly)
{
    // What the user sees in the column: each shown control by its id (or kind) and label.
    const auto column_shows = [&] {
        std::multiset<std::string> out;
        for (wxWindow* w : all_windows(control_column()))
            if (w->IsShownOnScreen() && !dynamic_cast<wxPanel*>(w))
                out.insert(std::to_string(std::max(w->GetId(), 0)) + " " +
                           wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " " + w->GetLabel().utf8_string());
        return out;
    };
    const auto placeholders_stand_alone = [&](const std::string& when) {
        for (wxWindow* text : all_windows(control_column())) {
            if (text->GetLabel() != "No Controls Available" || !text->IsShownOnScreen())
                continue;
            std::string group;
            for (wxWindow* w : all_windows(text->GetParent())) {
                if (w == text || !w->IsShownOnScreen() || dynamic_cast<wxPanel*>(w))
                    continue;
                const std::string label = w->GetLabel().utf8_string();
                if (label.rfind("Controls: ", 0) == 0)
                    group = label;
                else if (w->GetId() < 12000 || w->GetId() > 12009)   // the header's button
                    ADD_FAILURE() << when << ": \"No Controls Available\" in " << group << " beside \"" << label
                                  << "\"";
            }
        }
    };
    const std::vector<std::pair<std::string, wxSize>> cameras = {
        {simulator, {640, 480}}, {zwo_cooled, {1280, 960}}, {svbony_colour, {1280, 960}}};

    std::map<std::string, std::multiset<std::string>> alone;
    for (const auto& [camera, size] : cameras) {
        start_window();
        placeholders_stand_alone("before a camera");
        connect_camera(camera, size.x, size.y);
        alone[camera] = column_shows();
        placeholders_stand_alone(camera);
        close_window();
    }
    start_window();
    for (const auto& [before, size_before] : cameras)
        for (const auto& [after, size_after] : cameras) {
            if (before == after)
                continue;
            SCOPED_TRACE(before + " then " + after);
            connect_camera(before, size_before.x, size_before.y);
            connect_camera(after, size_after.x, size_after.y);
            EXPECT_EQ(column_shows(), alone[after]);
            placeholders_stand_alone(before + " then " + after);
        }
}
