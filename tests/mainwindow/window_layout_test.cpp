// Every window of the program as it stands on the screen, from a fresh HOME on a screen of its
// own (the test is registered once per screen size) with a window manager (openbox): the side
// panels at their content's height in their column, collapsed and expanded, their buttons
// clicked through the X server; each option and information dialog opened from its menu item
// twice, checked with the layout check each time, and closed with Escape; the dialogs the side
// panels open, from the panel's button or, where only a live device reaches one, from its opener.
#include "mainwindow/stand_in_cameras.h"

#include "mainwindow/frame_test_app.h"
#include "mainwindow/user_path_support.h"
#include "window_test/window_test.h"
#include "peers/window_manager_peer.h"

#include "../app/widgets/gui_test_support.h"
#include "../app/widgets/layout_check.h"

#include "app/program_values.h"
#include "app/widgets/group_header.h"
#include "app/widgets/qz_controls.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "panels/controls_general.h"
#include "panels/controls_filterwheel.h"
#include "panels/controls_mount.h"
#include "panels/focuser_dialogs.h"
#include "panels/simple_panel_base.h"
#include "panels/submenu_panel_base.h"
#include "servers/ui_server_add_driver.h"
#include "devices/indi/ui_indi_connect.h"
#include "dialogs/astro/ui_equipment_profile.h"

#include <baseclient.h>

#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <map>
#include <set>

namespace {

using namespace user_path;
using Orv_Test::dialog_faults;
using Orv_Test::joined;
using Orv_Test::layout_faults;

class Window_Layout : public Window_Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wm.start()) << wm.error();
        Window_Test::SetUp();
        // The font size a start-up reads from the settings (registered once more at Largest).
        if (const char* size = std::getenv("ORV_TEST_FONT_SIZE"))
            font_size_addition = std::atoi(size);
        start();
        // A first start maximises the window: wait until the window manager has done it.
        EXPECT_TRUE(pump_until([&] { return frame->IsMaximized(); }, 10)) << "the window manager maximises";
        pump(std::chrono::milliseconds(300));
        screen = wxDisplay(0u).GetClientArea();
    }

    // The side panels in their column, from the top.
    std::vector<wxWindow*> side_panels() const
    {
        std::vector<wxWindow*> out;
        for (wxWindow* w : all_windows(frame))
            if (dynamic_cast<BaseControls_Submenus*>(w) || dynamic_cast<BaseControls_Simple*>(w))
                out.push_back(w);
        std::sort(out.begin(), out.end(),
                  [](wxWindow* a, wxWindow* b) { return a->GetPosition().y < b->GetPosition().y; });
        return out;
    }
    static std::string title(wxWindow* panel)
    {
        for (wxWindow* child : panel->GetChildren())
            if (auto* header = dynamic_cast<wxPanel_Controls*>(child))
                return header->title_label()->GetLabel().utf8_string();
        return "panel";
    }
    static wxScrolledWindow* column_of(wxWindow* panel) { return dynamic_cast<wxScrolledWindow*>(panel->GetParent()); }
    static bool collapsed(wxWindow* panel)
    {
        if (auto* p = dynamic_cast<BaseControls_Submenus*>(panel))
            return p->is_collapsed();
        return dynamic_cast<BaseControls_Simple*>(panel)->is_collapsed();
    }
    // The panel's height against what its sizer needs, and the layout of what it shows.
    void expect_laid_out(wxWindow* panel, const std::string& when)
    {
        const int needed = panel->GetSizer()->GetMinSize().y;
        EXPECT_GE(panel->GetClientSize().y, needed) << title(panel) << " " << when;
        EXPECT_GT(panel->GetClientSize().y, 20) << title(panel) << " " << when << ": more than a strip";
        // What lies inside the column's visible part is checked as it shows.
        wxScrolledWindow* column = column_of(panel);
        ASSERT_NE(column, nullptr);
        column->Scroll(0, 0);
        int unit_x = 0, unit_y = 0;
        column->GetScrollPixelsPerUnit(&unit_x, &unit_y);
        if (unit_y > 0)
            column->Scroll(-1, panel->GetPosition().y / unit_y + column->GetViewStart().y);
        pump(std::chrono::milliseconds(50));
        const auto faults = layout_faults(panel);
        EXPECT_TRUE(faults.empty()) << title(panel) << " " << when << joined(faults);
    }
    // A click through the X server at the middle of `w`, brought into the column's view first.
    void click_on_screen(wxWindow* w)
    {
        for (wxWindow* p = w->GetParent(); p; p = p->GetParent())
            if (auto* column = dynamic_cast<wxScrolledWindow*>(p)) {
                int ux = 0, uy = 0;
                column->GetScrollPixelsPerUnit(&ux, &uy);
                if (uy > 0) {
                    const int top = column->CalcUnscrolledPosition(w->GetScreenPosition() -
                                                                   column->GetScreenPosition()).y;
                    column->Scroll(-1, std::max(0, top - 40) / uy);
                    pump(std::chrono::milliseconds(50));
                }
                break;
            }
        const wxRect r = w->GetScreenRect();
        ASSERT_TRUE(screen.Contains(wxPoint(r.x + r.width / 2, r.y + r.height / 2))) << Orv_Test::describe(w);
        x.click(w);
        pump(std::chrono::milliseconds(100));
    }

    // One menu item's dialog, opened twice: checked with the layout check each time, the same
    // size and place both times, closed with Escape typed at it.
    void open_twice(const std::function<void()>& open, const std::string& name, bool resizable, bool escape,
                    wxWindow* over = nullptr, int openings = 2)
    {
        wxRect first;
        for (int opening = 0; opening < openings; ++opening) {
            bool opened = false;
            wxRect rect;
            window_test::when_modal<wxDialog>([&](wxDialog* d) {
                opened = true;
                // Once the window manager has placed and sized it, and the dialog has taken
                // back what it did: on a loaded machine each of those moves can take a few
                // hundred milliseconds to reach the screen, so it must stand still for half
                // a second, as a user would see it.
                window_test::wait_still(d, std::chrono::milliseconds(500), 10);
                rect = d->GetScreenRect();
                auto faults = dialog_faults(d, over ? over : frame);
                // Wide enough for the window manager to show its whole title beside its buttons.
                if (const int title = d->GetTextExtent(d->GetTitle()).x * 5 / 4 + 100; rect.width < title)
                    faults.push_back(name + " is " + std::to_string(rect.width) + " px wide, its title needs " +
                                     std::to_string(title));
                EXPECT_TRUE(faults.empty()) << name << ", opening " << opening + 1 << joined(faults);
                if (resizable) {
                    EXPECT_TRUE(d->HasFlag(wxRESIZE_BORDER)) << name << " can be made larger";
                }
                d->Raise();
                d->SetFocus();
                pump(std::chrono::milliseconds(50));
                if (!escape) {
                    d->Close();
                    return;
                }
                // Some of them destroy themselves as they end.
                wxWeakRef<wxDialog> alive(d);
                x.press(window_test::Key::escape);
                if (!pump_until([&] { return !alive || !alive->IsModal(); }, 5)) {
                    ADD_FAILURE() << name << ": Escape did not close it";
                    alive->EndModal(wxID_CANCEL);
                }
            });
            open();
            ASSERT_TRUE(opened) << name;
            if (opening == 0) {
                first = rect;
            } else {
                // The window manager's frame may differ by a border's pixels, and GTK measures
                // some controls a few pixels wider the first time they are realised in a run.
                EXPECT_TRUE(std::abs(rect.height - first.height) <= 4 && std::abs(rect.width - first.width) <= 24)
                    << name << ": the second opening's size " << rect.width << "x" << rect.height << ", the first's "
                    << first.width << "x" << first.height;
                // Both centred on the same window: their middles meet, whatever those few pixels
                // of width did to the corner (and a frame's border pixels to either).
                const wxPoint a = first.GetPosition() + first.GetSize() / 2;
                const wxPoint b = rect.GetPosition() + rect.GetSize() / 2;
                EXPECT_LE(std::abs(b.x - a.x) + std::abs(b.y - a.y), 12)
                    << name << ": the second opening's place " << rect.x << "," << rect.y << " " << rect.width << "x"
                    << rect.height << ", the first's " << first.x << "," << first.y << " " << first.width << "x"
                    << first.height;
            }
        }
    }

    void TearDown() override
    {
        Window_Test::TearDown();
        font_size_addition = 0;
        release_stand_in_cameras();
    }

    // Until the window's size has stood still for half a second, not maximised (the window
    // manager answers a change in its own time).
    void settle_unmaximised()
    {
        wxSize last;
        auto since = std::chrono::steady_clock::now();
        pump_until(
            [&] {
                const wxSize now = frame->GetSize();
                const auto t = std::chrono::steady_clock::now();
                if (now != last || frame->IsMaximized())
                    since = t;
                last = now;
                return t - since >= std::chrono::milliseconds(500);
            },
            10);
    }
    wxWindow* log_pane_window() const
    {
        for (wxWindow* w : all_windows(frame))
            if (dynamic_cast<wxListBox*>(w))
                return w->GetParent();
        return nullptr;
    }
    wxWindow* preview_canvas() const
    {
        for (wxWindow* w : all_windows(frame))
            if (dynamic_cast<wxGLCanvas*>(w))
                return w;
        return nullptr;
    }
    // A grey ramp the size of the simulated camera's frames, bright towards its far corner, so
    // that the picture's edges can be read off the screen.
    void connect_ramp_camera()
    {
        use_stand_in_cameras("zwo:1", {Zwo_Sim::make_model("ZWO Sim Ramp", 640, 480, false, true, 12, false)}, {});
        connect("ZWO Sim Ramp ( ZWO )", {sdk_zwo}, 640, 480);
    }
    // The picture as the screen shows it in the preview area: the whole 640 x 480 frame at the
    // scale the window names, inside the area's visible part (waits for the preview to draw it).
    std::vector<std::string> fit_faults(const std::string& when)
    {
        wxWindow* canvas = preview_canvas();
        wxWindow* area = canvas->GetParent();
        std::vector<std::string> faults;
        pump_until(
            [&] {
                faults.clear();
                const wxRect seen = Orv_Test::detail::client_on_screen(area).Intersect(frame->GetScreenRect());
                const double fit = std::min({seen.width / 640.0, seen.height / 480.0, 1.0});
                const wxSize fitted(int(fit * 640), int(fit * 480));
                // The picture is drawn on the canvas; what of the canvas lies outside the area
                // is not seen.
                const wxRect shown = canvas->GetScreenRect().Intersect(seen);
                if (shown != canvas->GetScreenRect())
                    faults.push_back(when + ": " + Orv_Test::describe(canvas) + " reaches outside the area seen at " +
                                     std::to_string(seen.x) + "," + std::to_string(seen.y) + " " +
                                     std::to_string(seen.width) + "x" + std::to_string(seen.height));
                const wxRect drawn = window_test::drawn_bounds(shown);
                if (std::abs(drawn.width - fitted.x) > 6 || std::abs(drawn.height - fitted.y) > 6)
                    faults.push_back(when + ": the picture is drawn " + std::to_string(drawn.width) + "x" +
                                     std::to_string(drawn.height) + " in an area of " + std::to_string(seen.width) +
                                     "x" + std::to_string(seen.height) + ", the whole frame fitted is " +
                                     std::to_string(fitted.x) + "x" + std::to_string(fitted.y));
                const std::string scale = std::to_string(int(std::floor(fit * 100))) + " %";
                if (std::abs(std::atoi(text(16006).c_str()) - int(std::floor(fit * 100))) > 1)
                    faults.push_back(when + ": the scale reads " + text(16006) + " for " + scale);
                return faults.empty();
            },
            10);
        return faults;
    }

    // Each status field at least as wide as its text, unless it is as wide as the bar lets it
    // be (then the bar shortens it and shows it whole as a tip).
    std::vector<std::string> status_faults() const
    {
        std::vector<std::string> faults;
        wxStatusBar* bar = frame->GetStatusBar();
        if (!bar)
            return {"no status bar"};
        for (int i = 0; i < bar->GetFieldsCount(); ++i) {
            wxRect field;
            if (!bar->GetFieldRect(i, field))
                continue;
            const wxString text = bar->GetStatusText(i);
            // The text and the bar's margin either side of it.
            const int needed = bar->GetTextExtent(text).x + 10;
            if (field.width < needed && field.width < bar->GetClientSize().x / 3)
                faults.push_back("status field " + std::to_string(i) + " '" + text.utf8_string() + "' is " +
                                 std::to_string(field.width) + " px wide, its text needs " + std::to_string(needed));
        }
        return faults;
    }

    Orvantel::Testing::Window_Manager_Peer wm;
    wxRect screen;
    window_test::X_Input x;
};

} // namespace

TEST_F(Window_Layout, SidePanelsStandAtTheirContentsHeightCollapsedAndExpanded)
{
    const std::vector<wxWindow*> panels = side_panels();
    ASSERT_EQ(panels.size(), 7u);
    wxScrolledWindow* column = column_of(panels[0]);
    ASSERT_NE(column, nullptr);
    for (wxWindow* panel : panels)
        expect_laid_out(panel, collapsed(panel) ? "collapsed at start" : "expanded at start");

    // Each panel's arrow clicked on the screen turns it over; it stands at its new height at once.
    for (wxWindow* panel : panels) {
        const bool was = collapsed(panel);
        const int height = panel->GetSize().y;
        click_on_screen(panel->FindWindow(Orvantel_Panels::id_minimise));
        EXPECT_NE(collapsed(panel), was) << title(panel) << ": the arrow turns it over";
        EXPECT_NE(panel->GetSize().y, height) << title(panel);
        expect_laid_out(panel, was ? "expanded" : "collapsed");
    }
    // All of them expanded are taller than the column, which scrolls to the last one.
    for (wxWindow* panel : panels)
        if (collapsed(panel))
            click_on_screen(panel->FindWindow(Orvantel_Panels::id_minimise));
    wxWindow* last = panels.back();
    EXPECT_GT(last->GetRect().GetBottom(), column->GetClientSize().y) << "more than the column holds";
    int ux = 0, uy = 0;
    column->GetScrollPixelsPerUnit(&ux, &uy);
    ASSERT_GT(uy, 0) << "the column scrolls";
    column->Scroll(-1, column->GetVirtualSize().y / uy);
    pump(std::chrono::milliseconds(50));
    EXPECT_LE(last->GetScreenRect().GetBottom(), column->GetScreenRect().GetBottom() + 1)
        << "the last panel can be brought into view";
    for (wxWindow* panel : panels)
        expect_laid_out(panel, "expanded");

    // A sub-menu button of each panel on its base shows its page.
    for (wxWindow* panel : panels)
        if (auto* base = dynamic_cast<BaseControls_Submenus*>(panel); base && base->get_submenu_count() > 0) {
            click_on_screen(panel->FindWindow(Orvantel_Panels::id_first_submenu));
            EXPECT_EQ(base->get_current_page(), 0) << title(panel);
            expect_laid_out(panel, "on its first page");
        }
}

namespace {

// Where GTK draws `widget` (a GtkWidget) across `area`, an ancestor of it: its left edge and
// width in the area's coordinates (width 0 when it is not drawn).
struct Span {
    int left = 0, width = 0;
    int right() const { return left + width; }
};
Span span_in(void* widget, void* area)
{
    struct Allocation {
        int x, y, width, height;
    };
    using allocation_fn = void (*)(void*, Allocation*);
    using flag_fn = int (*)(void*);
    using translate_fn = int (*)(void*, void*, int, int, int*, int*);
    static const auto allocation = reinterpret_cast<allocation_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    static const auto drawable = reinterpret_cast<flag_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_is_drawable"));
    static const auto translate = reinterpret_cast<translate_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_translate_coordinates"));
    Span out;
    if (!allocation || !drawable || !translate || !widget || !area || !drawable(widget))
        return out;
    Allocation a{};
    allocation(widget, &a);
    int x = 0, y = 0;
    if (widget != area && !translate(widget, area, 0, 0, &x, &y))
        return out;
    out.left = x;
    out.width = a.width;
    return out;
}

} // namespace

// The column's scroll bar comes as the panels grow taller than the column and goes as they fold
// again: at every turn of the event loop while the column settles, each panel GTK draws ends
// left of the bar GTK draws (GTK may lay the bar over the column's content) and inside the
// column's visible area; and the panels keep one width, bar or not.
TEST_F(Window_Layout, TheSidePanelsStayInsideTheColumnAsItsScrollBarComesAndGoes)
{
    const std::vector<wxWindow*> panels = side_panels();
    ASSERT_FALSE(panels.empty());
    wxScrolledWindow* column = column_of(panels[0]);
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->m_scrollBar[wxWindow::ScrollDir_Vert], nullptr) << "the column scrolls up and down";
    void* bar = column->m_scrollBar[wxWindow::ScrollDir_Vert];
    std::set<std::string> faults;
    bool bar_seen = false;
    // True once GTK draws what the program last laid out; a panel under the bar, or past the
    // visible area, at any turn is a fault.
    auto settled = [&] {
        void* area = column->m_widget;
        const Span seen = span_in(column->m_wxwindow, area);
        const Span shown_bar = span_in(bar, area);
        bar_seen = bar_seen || shown_bar.width > 0;
        bool done = seen.width == column->GetClientSize().x;
        for (wxWindow* panel : panels) {
            const Span p = span_in(panel->m_widget, area);
            const int limit = shown_bar.width > 0 ? std::min(shown_bar.left, seen.right()) : seen.right();
            if (p.width > 0 && p.right() > limit)
                faults.insert(title(panel) + " drawn to " + std::to_string(p.right()) + ", the column shows " +
                              std::to_string(seen.left) + " to " + std::to_string(seen.right()) +
                              (shown_bar.width > 0 ? ", its scroll bar from " + std::to_string(shown_bar.left) : ""));
            done = done && (p.width == 0 || p.width == panel->GetSize().x);
        }
        return done;
    };
    auto turn_all = [&](bool expand) {
        for (wxWindow* panel : panels)
            if (collapsed(panel) == expand) {
                click_on_screen(panel->FindWindow(Orvantel_Panels::id_minimise));
                pump_until(settled, 10);
            }
    };
    // The panels' widths at each width of the column (a panel opening may widen the column).
    std::map<int, std::set<int>> widths;
    for (const bool expand : {false, true, false, true}) {
        turn_all(expand);
        EXPECT_TRUE(pump_until(settled, 10)) << "the column settles";
        const bool scrolls = column->GetVirtualSize().y > column->GetClientSize().y;
        EXPECT_EQ(scrolls, expand) << "the bar is there while the panels are taller than the column";
        for (wxWindow* panel : panels)
            widths[column->GetSize().x].insert(panel->GetSize().x);
    }
    EXPECT_TRUE(bar_seen) << "GTK showed the column's scroll bar";
    EXPECT_TRUE(faults.empty()) << joined(std::vector<std::string>(faults.begin(), faults.end()));
    for (const auto& [column_width, panel_widths] : widths)
        EXPECT_EQ(panel_widths.size(), 1u) << "the panels' width with and without the bar, in a column "
                                           << column_width << " px wide";
}

// The column taller than it shows: the wheel over a panel, over a label and over a choice of a
// panel turns the column (and leaves the choice as it was).
TEST_F(Window_Layout, TheWheelOverTheSidePanelColumnScrollsIt)
{
    const std::vector<wxWindow*> panels = side_panels();
    ASSERT_FALSE(panels.empty());
    wxScrolledWindow* column = column_of(panels[0]);
    ASSERT_NE(column, nullptr);
    for (wxWindow* panel : panels)
        if (collapsed(panel))
            click_on_screen(panel->FindWindow(Orvantel_Panels::id_minimise));
    ASSERT_GT(column->GetVirtualSize().y, column->GetClientSize().y) << "the column has more than it shows";
    const wxRect shown = column->GetScreenRect();
    // What stands in the column's upper part on the screen: a panel's background, a label, a choice.
    auto in_view = [&](auto pick) -> wxWindow* {
        for (wxWindow* w : all_windows(column))
            if (w->IsShownOnScreen() && pick(w) && shown.Contains(w->GetScreenRect()) &&
                w->GetScreenRect().y < shown.y + shown.height / 2)
                return w;
        return nullptr;
    };
    const struct {
        const char* name;
        std::function<bool(wxWindow*)> pick;
    } places[] = {
        {"a panel", [](wxWindow* w) { return dynamic_cast<BaseControls_Submenus*>(w) || dynamic_cast<BaseControls_Simple*>(w); }},
        {"a label", [](wxWindow* w) { return dynamic_cast<wxStaticText*>(w) != nullptr; }},
        {"a choice", [](wxWindow* w) { return dynamic_cast<wxChoice*>(w) != nullptr; }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        column->Scroll(0, 0);
        pump(std::chrono::milliseconds(100));
        wxWindow* target = in_view(place.pick);
        ASSERT_NE(target, nullptr);
        auto* choice = dynamic_cast<wxChoice*>(target);
        const int selection = choice ? choice->GetSelection() : 0;
        // A point of its own: for a panel, the left margin beside its controls.
        const wxRect r = target->GetScreenRect();
        const wxPoint at = dynamic_cast<wxStaticText*>(target) || choice ? wxPoint(r.x + r.width / 2, r.y + r.height / 2)
                                                                        : wxPoint(r.x + 2, r.y + r.height / 2);
        ASSERT_TRUE(x.ready()) << "the test display turns a wheel";
        x.move(at);
        pump(std::chrono::milliseconds(100));
        x.wheel(at, 3);
        EXPECT_TRUE(pump_until([&] { return column->GetViewStart().y > 0; }, 5)) << "the column scrolled";
        if (choice) {
            EXPECT_EQ(choice->GetSelection(), selection) << "the wheel leaves the choice alone";
        }
    }
}

// The tool row and the status bar show every label, choice and field whole, before and after
// a camera connects (at every font size: the test is registered at Largest too).
TEST_F(Window_Layout, TheToolRowAndTheStatusFieldsShowTheirWholeText)
{
    wxWindow* connect_button = frame->FindWindow(12042);
    ASSERT_NE(connect_button, nullptr);
    wxWindow* tool_row = connect_button->GetParent();
    auto check = [&](const std::string& when) {
        // Across: each control in the row at least as wide as its text, inside the row. (The
        // row's own sizer sums its proportions, the gauge's least width times all of them, to
        // more than any screen: the row itself is left out.)
        const std::string row_itself = Orv_Test::describe(tool_row) + " is ";
        std::vector<std::string> row, status;
        // Once the window has taken in what changed (a loaded display lays it out late).
        pump_until(
            [&] {
                row.clear();
                for (const std::string& fault : layout_faults(tool_row))
                    if ((fault.find(" wide") != std::string::npos && fault.rfind(row_itself, 0) != 0) ||
                        fault.find(" reaches outside ") != std::string::npos)
                        row.push_back(fault);
                status = status_faults();
                return row.empty() && status.empty();
            },
            10);
        EXPECT_TRUE(row.empty()) << "the tool row " << when << joined(row);
        EXPECT_TRUE(status.empty()) << "the status bar " << when << joined(status);
    };
    check("at start");
    connect_simulator();
    ASSERT_TRUE(streams());
    // The status fields follow the stream: the frame rate is shown once frames arrive.
    pump_until([&] { return frame->GetStatusBar()->GetStatusText(3) != "FPS: N/A"; }, 10);
    check("streaming");
}

// From a fresh HOME the window opens maximised; un-maximised (as a double click on its title
// bar does) it keeps a size that shows its tool row and its panes, and a user cannot squash
// it to the menu bar either.
TEST_F(Window_Layout, UnmaximisedTheWindowStillShowsItsControls)
{
    // Its tool row and status bar, and room for the panes.
    const int needed = std::max(frame->GetSizer()->GetMinSize().y, 360);
    auto settled = [&] { settle_unmaximised(); };
    frame->Maximize(false);
    settled();
    ASSERT_FALSE(frame->IsMaximized());
    EXPECT_GE(frame->GetClientSize().y, needed) << "un-maximised";
    EXPECT_GE(frame->GetClientSize().x, 640) << "un-maximised";
    // At the size the settings hold (kept on the screen), give or take the window manager's frame.
    const wxSize stored(std::min(frame->settings.General.start_size_x, screen.width),
                        std::min(frame->settings.General.start_size_y, screen.height));
    // (At a larger font GTK keeps the window as wide as its menu bar's titles, which can be more.)
    EXPECT_GE(frame->GetSize().x, stored.x - 40) << frame->GetSize().x << " for " << stored.x;
    EXPECT_LE(frame->GetSize().x, font_size_addition == 0 ? stored.x + 40 : screen.width)
        << frame->GetSize().x << " for " << stored.x;
    EXPECT_LE(std::abs(frame->GetSize().y - stored.y), 40) << frame->GetSize().y << " for " << stored.y;
    frame->SetSize(wxSize(300, 40));
    settled();
    EXPECT_GE(frame->GetClientSize().y, needed) << "made as small as it goes";
    EXPECT_GE(frame->GetClientSize().x, 640) << "made as small as it goes";

    // A size of the user's, then maximised and the program closed: the next start opens
    // maximised, and un-maximised the window takes the user's size again.
    const wxSize chosen(std::min(screen.width - 60, frame->GetSize().x + 120), frame->GetSize().y + 80);
    frame->SetSize(chosen);
    settled();
    const wxSize normal = frame->GetSize();
    frame->Maximize(true);
    ASSERT_TRUE(pump_until([&] { return frame->IsMaximized(); }, 10));
    pump(std::chrono::milliseconds(300));
    close_window();
    start();
    ASSERT_TRUE(pump_until([&] { return frame->IsMaximized(); }, 10)) << "opens maximised again";
    pump(std::chrono::milliseconds(300));
    frame->Maximize(false);
    settled();
    EXPECT_LE(std::abs(frame->GetSize().x - normal.x), 40) << frame->GetSize().x << " for " << normal.x;
    EXPECT_LE(std::abs(frame->GetSize().y - normal.y), 40) << frame->GetSize().y << " for " << normal.y;
}

// Un-maximised and made as small as it goes (on the smallest screen too): the tool row and the
// log pane's row show every control inside the window, and FIT shows the whole frame in the
// preview, fitted again as the area grows when the window is maximised.
TEST_F(Window_Layout, AtItsLeastSizeTheWindowShowsEveryRowControlAndTheWholeFrame)
{
    frame->Maximize(false);
    settle_unmaximised();
    frame->SetSize(wxSize(300, 40));
    settle_unmaximised();
    connect_ramp_camera();
    ASSERT_TRUE(streams());
    EXPECT_EQ(widget<wxChoice>(12061)->GetStringSelection(), "FIT");
    const wxRect window = wxRect(frame->GetClientAreaOrigin() + frame->GetScreenPosition(), frame->GetClientSize());
    EXPECT_TRUE(screen.Contains(frame->GetScreenRect()))
        << "the window " << frame->GetSize().x << "x" << frame->GetSize().y << " on the screen " << screen.width << "x"
        << screen.height;
    const wxWindow* tool_row = frame->FindWindow(12042)->GetParent();
    for (const wxWindow* row : {tool_row, static_cast<const wxWindow*>(log_pane_window())}) {
        std::vector<std::string> faults;
        const std::string row_itself = Orv_Test::describe(row) + " is ";
        for (const wxWindow* w : row->GetChildren()) {
            if (!w->IsShownOnScreen() || dynamic_cast<const wxListBox*>(w))
                continue;
            const wxRect r = w->GetScreenRect();
            if (!window.Contains(r))
                faults.push_back(Orv_Test::describe(w) + " lies outside the window " + std::to_string(window.width) +
                                 "x" + std::to_string(window.height));
        }
        for (const std::string& fault : layout_faults(row))
            if (fault.rfind(row_itself, 0) != 0 && (fault.find(" wide") != std::string::npos ||
                                                    fault.find(" reaches outside ") != std::string::npos))
                faults.push_back(fault);
        EXPECT_TRUE(faults.empty()) << "at " << frame->GetSize().x << "x" << frame->GetSize().y << joined(faults);
    }
    EXPECT_TRUE(frame->FindWindow(17011)->IsShownOnScreen()) << "Clear Log";
    const auto least = fit_faults("at the least size");
    EXPECT_TRUE(least.empty()) << joined(least);
    screenshot("least_size_fit_" + std::to_string(font_size_addition));

    frame->Maximize(true);
    ASSERT_TRUE(pump_until([&] { return frame->IsMaximized(); }, 10));
    const auto maximised = fit_faults("maximised");
    EXPECT_TRUE(maximised.empty()) << joined(maximised);
}

// The control column with the simulated camera and with a ZWO camera streaming, every group
// open: each row's label, field, choice and button shows its whole text inside the column (at
// Largest too: the test is registered at that font size, where the column grows for them).
TEST_F(Window_Layout, EveryRightColumnControlShowsItsWholeText)
{
    wxScrolledWindow* column = nullptr;
    for (wxWindow* w = frame->FindWindow(12003); w && !column; w = w->GetParent())
        column = dynamic_cast<wxScrolledWindow*>(w);
    ASSERT_NE(column, nullptr);
    const auto check = [&](const std::string& camera) {
        // Every group open, the collapsed ones with the click a user gives their header.
        for (int header = 12000; header <= 12009; ++header)
            if (auto* button = widget<wxButton>(header); button && button->GetLabel() == wxString::FromUTF8("\u25BC"))
                click(header);
        pump(std::chrono::milliseconds(200));
        for (wxWindow* group : column->GetChildren()) {
            if (!group->IsShownOnScreen())
                continue;
            // Brought into the column's view as the user scrolls to it.
            int ux = 0, uy = 0;
            column->GetScrollPixelsPerUnit(&ux, &uy);
            if (uy > 0)
                column->Scroll(-1, std::max(0, column->CalcUnscrolledPosition(group->GetPosition()).y) / uy);
            pump(std::chrono::milliseconds(50));
            // Across: each control as wide as its text needs, inside the column's width (their
            // heights are the rows' own, at most 30 pixels for choices and buttons).
            std::vector<std::string> faults;
            pump_until(
                [&] {
                    faults.clear();
                    for (const std::string& fault : layout_faults(group))
                        if (fault.find(" wide") != std::string::npos || fault.find(" cut off ") != std::string::npos)
                            faults.push_back(fault);
                    return faults.empty();
                },
                3);
            EXPECT_TRUE(faults.empty()) << camera << ": " << Orv_Test::describe(group) << joined(faults);
        }
        column->Scroll(0, 0);
    };
    connect_simulator();
    ASSERT_TRUE(streams());
    check("the simulated camera");
    use_stand_in_cameras("zwo:1", {Zwo_Sim::make_model("ZWO Sim Colour", 1280, 960, true, true, 12, true)}, {});
    boxes->push_answer(Message_Answer_Button::yes);   // "Connect to new camera?"
    connect("ZWO Sim Colour ( ZWO )", {sdk_zwo}, 1280, 960);
    ASSERT_TRUE(streams());
    check("a ZWO camera");
}

TEST_F(Window_Layout, EachOptionAndInformationDialogOpensWholeCentredTwiceAndEscapeClosesIt)
{
    struct Item {
        int id;
        const char* name;
        bool resizable;
        enum { menu_item, button, context_menu } from = menu_item;
        bool escape = true;   // the empty log window has nothing that takes a key
    };
    const Item items[] = {
        {10002, "File Naming Options", true},
        {10003, "Run Duration", true},
        {10004, "Camera Timeout Options", false},
        {11010, "FITS Metadata", true},
        {11011, "Observer Information", true},
        {11012, "AVI Options", false},
        {11013, "Motion Detection", true},
        {12012, "Snapshot Configuration", true, Item::button},
        {12035, "Manage Profiles", true, Item::button},
        {10020, "About", false},
        {10021, "System Information", false},
        {11016, "Frame Lag Control", true},
        {10022, "Donate", false},
        {10001, "System Log", false, Item::context_menu, false},
        {10035, "Saturation Sensitivity", false, Item::context_menu},
        {10041, "Custom Reticle Configuration", true, Item::context_menu},
    };
    for (const Item& item : items)
        open_twice(
            [&] {
                if (item.from == Item::button) {
                    click(item.id);
                } else if (item.from == Item::menu_item) {
                    menu(item.id);
                } else {
                    // The preview's own menu: its choice reaches the window as a menu event.
                    wxCommandEvent event(wxEVT_MENU, item.id);
                    frame->HandleWindowEvent(event);
                }
            },
            item.name, item.resizable, item.escape);
}

// The run limits opened from the capture dialog stand over the capture dialog, the Frames row
// shown, every time.
TEST_F(Window_Layout, RunLimitsFromTheCaptureDialogOpenWholeOverItTwice)
{
    connect_simulator();
    ASSERT_TRUE(streams());
    click(12010);
    UI__Capture_Dialog* capture = frame->capture_dialog;
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(pump_until([&] { return capture->IsShownOnScreen(); }));
    pump(std::chrono::milliseconds(200));
    open_twice([&] { window_test::send_click(capture, UI__Capture_Dialog::id_run_limits); }, "Run Duration", true, true,
               capture);
    window_test::send_click(capture, UI__Capture_Dialog::id_close);
    EXPECT_TRUE(pump_until([&] { return !frame->capture_dialog_open.load(); }));
}

// The dialogs the side panels open, each twice: the general panel's server configurators and
// site from its buttons, the mount panel's solver setup from its button (the panel keeps it
// greyed until a mount connects, so its command is sent), and those only a live server or
// device reaches from the code that opens them.
TEST_F(Window_Layout, DialogsOfTheSidePanelsOpenWholeCentredTwiceAndEscapeClosesThem)
{
    using General = Controls_General;
    // The panels share button ids: each button is found on its own panel.
    wxWindow* general = nullptr;
    wxWindow* mount = nullptr;
    for (wxWindow* w : all_windows(frame)) {
        if (dynamic_cast<General*>(w))
            general = w;
        if (dynamic_cast<Controls_Mount*>(w))
            mount = w;
    }
    ASSERT_NE(general, nullptr);
    ASSERT_NE(mount, nullptr);
    const auto press = [](wxWindow* panel, int id) { window_test::send_click(panel, id); };
    struct Item {
        const char* name;
        std::function<void()> open;
    };
    wxString device, driver;
    // The driver list of the INDI installation the tests' server peer runs.
    const std::vector<wxString> catalogue{"/usr/share/indi/drivers.xml"};
    const Item items[] = {
        {"INDI Configurator", [&] { press(general, General::id_indi_configurator); }},
        {"INDIGO Configurator", [&] { press(general, General::id_indigo_configurator); }},
        {"Geographical Location", [&] { press(general, General::id_site); }},
        {"Astrometry Setup", [&] { press(mount, Orvantel_Panels::Mount_Ids::astrometry_setup); }},
        {"Focus Positions", [] { Orvantel_Panels::run_focus_profile_dialog(12500); }},
        {"Add INDI Driver",
         [&] { (new Orvantel_Servers::UI_Server_AddDriver(device, driver, catalogue))->ShowModal(); }},
    };
    // Each of them can grow, and Escape closes it.
    for (const Item& item : items)
        open_twice(item.open, item.name, true, true);
}

// The calibration frames dialog (flat fields, from its menu item once a camera streams), the
// equipment profiles and the INDI server login: each whole,
// centred, and closed by Escape (the first two on their Cancel or, in the list, as their OK;
// the login as Cancel).
TEST_F(Window_Layout, CalibrationEquipmentAndServerLoginOpenWholeAndEscapeClosesThem)
{
    // As the general panel's button opens it (which then asks for the telescope to use).
    open_twice([] { (new UI_Equipment_Profile(nullptr))->ShowModal(); }, "Equipment Profile", true, true);
    INDI::BaseClient client;
    open_twice([&] { (new Orvantel_INDI::UI_Indi_Connect(&client, frame->get_advanced_config()))->ShowModal(); },
               "INDI Server Login", true, true);

    connect_simulator();
    ASSERT_TRUE(streams());
    ASSERT_TRUE(pump_until([&] { return frame->GetMenuBar()->IsEnabled(10024); }, 30)) << "the flats item";
    // (Once: its information list and the stream's average value differ from one opening to
    // the next, and its height with them.)
    open_twice([&] { menu(10024); }, "Calibration Frames - Flat Fields", true, true, nullptr, 1);
}

// A wheel that reports a 300-character filter name (and one of 5,000): the side column keeps
// its width, the filter list fits its panel and shows the long name shortened, whole as its tip.
// (The names come as the wheel's names event brings them; without a connected wheel the page
// with the list stays folded, so its row is measured.)
TEST_F(Window_Layout, AWheelsVeryLongFilterNameLeavesTheSideColumnItsWidth)
{
    Controls_FilterWheel* wheel = nullptr;
    for (wxWindow* w : all_windows(frame))
        if (auto* panel = dynamic_cast<Controls_FilterWheel*>(w))
            wheel = panel;
    ASSERT_NE(wheel, nullptr);
    if (collapsed(wheel))
        click_on_screen(wheel->FindWindow(Orvantel_Panels::id_minimise));
    wxScrolledWindow* column = column_of(wheel);
    ASSERT_NE(column, nullptr);
    wheel->show_filter_names({"Red", "Green", "Blue"}, 0);
    frame->relayout_side_panels();
    pump(std::chrono::milliseconds(100));
    const int width = column->GetSize().x;
    for (const size_t length : {size_t(300), size_t(5000)}) {
        SCOPED_TRACE(length);
        std::string name;
        while (name.size() < length)
            name += "Hydrogen-alpha 7nm ";
        name.resize(length);
        wheel->show_filter_names({"Red", name, "Blue"}, 1);
        frame->relayout_side_panels();
        pump(std::chrono::milliseconds(100));
        EXPECT_EQ(column->GetSize().x, width) << "the side column's width";
        expect_laid_out(wheel, "with the long name");
        // The list (on the page a connected wheel shows) needs no more than the column gives
        // its panels, beside its label: shown, it would not widen the column either.
        wxComboBox* list = wheel->filter_box();
        EXPECT_LE(list->GetEffectiveMinSize().x, column->GetClientSize().x - 80) << "the filter list's width";
        EXPECT_EQ(list->GetToolTipText().utf8_string(), name) << "the whole name as the tip";
    }
    // A short name again: no tip.
    wheel->show_filter_names({"Red", "Green", "Blue"}, 2);
    EXPECT_TRUE(wheel->filter_box()->GetToolTipText().empty());
}
