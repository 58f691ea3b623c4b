// The main window's layout under a display (Xvfb, 1920x1080): every menu item and control row
// by id with its first state, the groups and their collapse, the status bar, the start-up
// size, the wheel on the row choices, and a screenshot of the whole window.
#include "mainwindow/primary_ui.h"

#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/widgets/gui_test_support.h"
#include "app/widgets/group_header.h"
#include "app/widgets/preview_canvas.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/slider.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

using namespace Orvantel;

// The few GTK 3 calls that deliver a real scroll event to a widget, as GTK's own event
// dispatch does; declared here because the GTK development headers are not needed otherwise.
extern "C" {
union _GdkEvent;   // a union in GTK 3, as the toolkit headers declare it
// C linkage means the linker matches these by name alone, so the GTK pointer types can be plain
// void pointers here and the event type a plain int. Nothing checks the signatures against the
// real ones, so each must agree with GTK 3 in argument count and size.
_GdkEvent* gdk_event_new(int type);
void gdk_event_free(_GdkEvent* event);
int gtk_widget_event(void* widget, _GdkEvent* event);
void* gtk_widget_get_window(void* widget);
void* g_object_ref(void* object);
void* gdk_display_get_default();
void* gdk_display_get_default_seat(void* display);
void* gdk_seat_get_pointer(void* seat);
void gdk_event_set_device(_GdkEvent* event, void* device);
}

namespace {

// GdkEventScroll of GTK 3 (public and stable).
struct Gdk_Scroll {
    // The fields must keep GTK's exact order and types, because gtk_wheel_down writes through a
    // reinterpret_cast of an event that GTK itself allocated. A moved or resized field would still
    // compile and would put the values at the wrong offsets.
    int type;
    void* window;
    signed char send_event;
    unsigned time;
    double x, y;
    unsigned state;
    int direction;
    void* device;
    double x_root, y_root, delta_x, delta_y;
    unsigned is_stop : 1;
};
// These are the values of GDK's own enums. The type given to gdk_event_new decides which member of
// the event union is in use, so only an event made with this one may be viewed as a Gdk_Scroll.
constexpr int gdk_scroll_type = 31;
constexpr int gdk_scroll_down = 1;

// Turns the wheel one notch down over the widget through GTK's scroll-event signal.
void gtk_wheel_down(wxWindow* window)
{
    // In wxGTK the handle is the GtkWidget. The widget must be realised before this is called,
    // since it has no GDK window until then; the wheel test therefore shows the window and pumps
    // events first.
    void* widget = window->GetHandle();
    _GdkEvent* event = gdk_event_new(gdk_scroll_type);
    auto* scroll = reinterpret_cast<Gdk_Scroll*>(event);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    // Without this ref the free would take away the reference the widget still relies on.
    scroll->window = g_object_ref(gtk_widget_get_window(widget));
    scroll->send_event = 1;
    // A point just inside the widget's top left corner. The delta fields keep the zeros
    // gdk_event_new fills in, so the notch is expressed by the direction alone, as one discrete
    // step.
    scroll->x = scroll->y = 5;
    scroll->direction = gdk_scroll_down;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // The signal runs synchronously, so the handlers have finished before the event is freed on
    // the next line. The result is ignored because the callers judge by the choice's selection.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

// Xlib wants XInitThreads before any other Xlib call. As the initialiser of a namespace-scope
// constant it runs ahead of main, and so before the toolkit opens the display. SetUp mentions the
// constant only to mark it as used.
const int x_threads_ready = XInitThreads();

// The layout layer on its own, without the main frame's start-up.
class Layout_Window : public Orvantel_Primary_UI {
public:
    // Both pointers are handed straight to the base and refer to the fixture's members. The window
    // reads the settings while it is built and the start-up size test reads a changed setting
    // back, so both objects must outlive the window.
    Layout_Window(Capture_State* state, Main_Settings* settings)
        : Orvantel_Primary_UI("Orvantel Zivizuv layout test", state, settings)
    {
    }
    // Empty bodies keep the window to its layout: closing down, restoring save parameters and
    // taking a solver image have no effect here, and no test in this program depends on them.
    void shut_down() override {}
    void restore_save_parameters() override {}
    void take_plate_solver_image(wxDialog*, const wxString&) override {}

    using Orvantel_Primary_UI::colour_fields;
    using Orvantel_Primary_UI::controls_column;
    using Orvantel_Primary_UI::cooler_update_row;
    using Orvantel_Primary_UI::dew_heater_row;
    using Orvantel_Primary_UI::group_header;
    using Orvantel_Primary_UI::group_panel;
    using Orvantel_Primary_UI::group_placeholder;
    using Orvantel_Primary_UI::left_splitter;
    using Orvantel_Primary_UI::outer_splitter;
    using Orvantel_Primary_UI::centre_splitter;
    using Orvantel_Primary_UI::preview_canvas;
    using Orvantel_Primary_UI::long_exposure_flag;
};

// Holds at most one window at a time, with a fresh state and fresh settings for each test. A test
// changes the settings first and then calls build(), because menus and start-up size are taken
// from them at that point.
class Layout_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)x_threads_ready;
        // A skip in SetUp stops the test body but not TearDown, which is why TearDown checks for
        // itself both that a window was made and that the toolkit was started.
        if (!Orv_Test::Gui_Environment::started)
            GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    void TearDown() override
    {
        // Destroy on a top-level window only queues the deletion; the pump below lets it happen.
        // It has to happen here, while the state and settings the window points to are still
        // alive.
        if (window)
            window->Destroy();
        if (Orv_Test::Gui_Environment::started)
            window_test::pump();
    }
    // Replaces the window pointer without destroying an earlier window, so a test that builds in a
    // loop must destroy the old one and clear the pointer itself. The screen size defaults to the
    // one the status bar widths and sash checks are written for.
    Layout_Window* build(wxSize screen = wxSize(1920, 1080))
    {
        window = new Layout_Window(&state, &settings);
        // The size is given before the window is built, so the layout and the start-up size are
        // worked out from this value and the expected numbers do not hang on the display's own
        // size.
        window->use_screen_size(screen);
        window->build_main_window(0);
        return window;
    }
    // Gives null both when no widget has the id and when the widget is of another class. A caller
    // that uses the result without a check will crash on either, so a loop over ids is better off
    // asserting first.
    template <class T>
    T* find(int id)
    {
        wxWindow* w = window->FindWindow(id);
        return w ? dynamic_cast<T*>(w) : nullptr;
    }

    Capture_State state;
    Main_Settings settings;
    Layout_Window* window = nullptr;
};

// Comparing as UTF-8 strings lets a failed check print readable text and lets labels be matched
// against the narrow literals in the tables.
std::string utf8(const wxString& s) { return s.utf8_string(); }

// The menus as a user reads them: menu title, then each item's id, label and kind
// ('n' normal, 'c' check) in order, submenus named by "> title", separators as "-".
struct Menu_Item {
    int id;
    const char* label;
    char kind;
};
// Each list is flat: items of a submenu stand in line where the submenu does, as collect() returns
// them, and submenu titles and separators have no entry. In Options the four size items 10013 to
// 10016 follow 11016 this way. Labels such as "Red" occur twice in one menu, so the id tells them
// apart. The map sorts by title, so the order of the menu bar is checked against a list in the
// test.
const std::map<std::string, std::vector<Menu_Item>> expected_items = {
    {"File", {{10000, "Exit", 'n'}}},
    {"Options",
     {{10002, "Setup Output Format", 'n'}, {10003, "Setup Run Duration", 'n'},
      {10004, "Connection Monitor / Timeouts", 'n'}, {10005, "Snapshot Settings", 'n'}, {11013, "Motion Detection", 'n'},
      {11016, "Frame Lag Control", 'n'},
      {10013, "Small (Default Size)", 'c'}, {10014, "Medium", 'c'}, {10015, "Large", 'c'}, {10016, "Largest", 'c'},
      {10017, "Native Units", 'c'}, {10018, "Percentage Units", 'c'}, {10009, "Remember Startup Size", 'c'},
      {10010, "Connection Monitor: Enabled", 'c'}, {10012, "Automatically check for new versions", 'c'},
      {10011, "Activate Debugging Mode", 'c'}}},
    {"Dark Mode Setting", {{11014, "Dark Mode: Auto", 'c'}, {11015, "Dark Mode: ON", 'c'}}},
    {"Reset Options", {{10019, "Disconnect Camera", 'n'}, {10006, "Reset 'Do not show again' messages", 'n'}}},
    {"Calibration Frames",
     {{10024, "Zivizuv Flats", 'n'}, {10025, "Load Master Flat", 'n'}, {10026, "Zivizuv Dark", 'n'},
      {10028, "Load Master Dark", 'n'}, {10027, "Zivizuv Bias Frames", 'n'},
      {10029, "Apply Flatfield in Realtime", 'c'}, {10030, "Apply Dark Frame in Realtime", 'c'}}},
    {"Saturation Markers and Reticles",
     {{10035, "Saturation Sensitivity", 'n'}, {10031, "Red", 'c'}, {10032, "Green", 'c'}, {10033, "Blue", 'c'},
      {10034, "Custom Colour", 'n'}, {10040, "Custom Reticle", 'c'}, {10044, "Crosshair", 'c'},
      {10045, "Thirds", 'c'}, {10043, "Perimeter Marker", 'c'}, {10042, "Edge and Centre Marker", 'c'},
      {10036, "Red", 'c'}, {10037, "Green", 'c'}, {10038, "Blue", 'c'}, {10039, "Custom Colour", 'n'},
      {10041, "Custom Reticle Configuration", 'n'}, {10046, "Show Saturation Indicator", 'c'},
      {10047, "Show Reticle", 'c'}}},
    {"Filter Wheel (Deprecated)",
     {{10048, "Connect", 'n'}, {10049, "Disconnect", 'n'}, {10050, "Configuration", 'n'},
      {10051, "Use Filter Exposure Ratios", 'c'}}},
    {"Metadata", {{11010, "FITS Metadata", 'n'}, {11011, "SER Metadata", 'n'}, {11012, "AVI Frame Rate", 'n'}}},
    {"Panning Options",
     {{11008, "Scrollbar Panning", 'c'}, {11009, "Mouse Panning", 'c'}, {11003, "Maximum Speed", 'c'},
      {11004, "Fast Pan", 'c'}, {11005, "Intermediate Pan", 'c'}, {11006, "Slow Pan", 'c'}}},
    {"Help",
     {{10020, "About", 'n'}, {10021, "System Information", 'n'}, {10023, "Check for New Version", 'n'},
      {10022, "Donate Information", 'n'}}},
};

// Every command item of a menu, depth first, in order.
void collect(wxMenu* menu, std::vector<wxMenuItem*>& out)
{
    // The pointers put in the list still belong to the menu and are good only while the window
    // lives. A submenu's own item is replaced by its contents, at any depth.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSubMenu())
            collect(item->GetSubMenu(), out);
        else if (!item->IsSeparator())
            out.push_back(item);
    }
}

} // namespace

TEST_F(Layout_Test, MenusHoldEveryItemInOrderWithItsIdLabelAndKind)
{
    build();
    wxMenuBar* bar = window->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const char* order[] = {"File", "Options", "Dark Mode Setting", "Reset Options", "Calibration Frames",
                           "Saturation Markers and Reticles", "Filter Wheel (Deprecated)", "Metadata",
                           "Panning Options", "Help"};
    // An assertion, because the loop below asks for ten menus by position whatever the bar holds.
    ASSERT_EQ(bar->GetMenuCount(), 10u);
    for (size_t m = 0; m < 10; ++m) {
        SCOPED_TRACE(order[m]);
        EXPECT_EQ(utf8(bar->GetMenuLabelText(m)), order[m]);
        std::vector<wxMenuItem*> items;
        collect(bar->GetMenu(m), items);
        const auto& expected = expected_items.at(order[m]);
        // Also fatal on purpose: the loop pairs both lists by index, so one extra menu item would
        // read past the end of the expected list.
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->GetId(), expected[i].id) << expected[i].label;
            // GetItemLabel returns the raw label with any mnemonic or accelerator, unlike
            // GetMenuLabelText used for the titles above. An equal string therefore also shows
            // that the items carry neither an ampersand nor a shortcut.
            EXPECT_EQ(utf8(items[i]->GetItemLabel()), expected[i].label);
            EXPECT_EQ(items[i]->IsCheckable(), expected[i].kind == 'c') << expected[i].label;
            // wxWidgets shows an item's help string in the frame's status bar while the item is
            // highlighted, where it would cover one of the camera fields.
            EXPECT_TRUE(items[i]->GetHelp().empty());
        }
    }
    // The search goes through submenus as well, so these ids must not turn up anywhere in the bar.
    for (int id : {10001, 10007, 11002})
        EXPECT_EQ(bar->FindItem(id), nullptr) << id;

    // Submenus and separators where a user sees them.
    wxMenu* reset = bar->GetMenu(3);
    EXPECT_TRUE(reset->FindItemByPosition(0)->IsSeparator()) << "Reset Options opens with a separator";
    wxMenu* options = bar->GetMenu(1);
    // Positions count separators and submenus, which the tables above leave out. Options starts
    // with six command items at 0 to 5, then the separator at 6, which puts the Font Size submenu
    // at 7.
    EXPECT_EQ(utf8(options->FindItemByPosition(7)->GetItemLabel()), "Font Size");
    EXPECT_TRUE(options->FindItemByPosition(7)->IsSubMenu());
    EXPECT_TRUE(options->FindItemByPosition(6)->IsSeparator());
    wxMenu* calibration = bar->GetMenu(4);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(calibration->FindItemByPosition(i)->IsSubMenu());
    EXPECT_FALSE(bar->IsChecked(10051)) << "filter ratios start unchecked";
}

TEST_F(Layout_Test, PanningMenuFollowsTheStoredModeAndSpeed)
{
    // A stored speed from 0 to 3 selects the item 11003 plus the speed, so 2 gives 11005 and 3
    // gives 11006. Values outside that range, tried here with 7 and -1, must leave all four speed
    // items unticked.
    struct Case {
        bool mouse;
        int speed;
        int checked_speed;   // 0 when none
    };
    for (const Case& c : {Case{false, 2, 11005}, Case{true, 0, 11003}, Case{true, 3, 11006}, Case{true, 7, 0},
                          Case{false, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << "mouse " << c.mouse << " speed " << c.speed);
        // The stored values go in before build(), since the menu takes its ticks and enabled items
        // from them as it is made.
        settings.General.control_gl_pan_mode = c.mouse;
        settings.General.control_gl_pan_speed = c.speed;
        build();
        wxMenuBar* bar = window->GetMenuBar();
        EXPECT_EQ(bar->IsChecked(11008), !c.mouse);
        EXPECT_EQ(bar->IsChecked(11009), c.mouse);
        for (int id = 11003; id <= 11006; ++id) {
            // Mouse panning alone enables the speed items, but the tick does not depend on it: in
            // the first case the mode is scrollbar panning and 11005 is still ticked, though
            // disabled.
            EXPECT_EQ(bar->IsEnabled(id), c.mouse) << id;
            EXPECT_EQ(bar->IsChecked(id), id == c.checked_speed) << id;
        }
        // The pointer is cleared as well, otherwise TearDown would destroy the last window a
        // second time. The pump lets each window go before the next one is built.
        window->Destroy();
        window = nullptr;
        window_test::pump();
    }
}

TEST_F(Layout_Test, ConnectionMonitorItemIsRelabelledAndChecked)
{
    build();
    // Off comes first because the item starts with the "Enabled" label; going to off and then back
    // makes both calls show a visible change.
    window->set_connection_monitor_menu(false);
    // The same item pointer is checked after both calls, so the item has to be relabelled in place
    // and not replaced by a new one.
    wxMenuItem* item = window->GetMenuBar()->FindItem(10010);
    EXPECT_EQ(utf8(item->GetItemLabel()), "Connection Monitor: Disabled");
    EXPECT_FALSE(item->IsChecked());
    window->set_connection_monitor_menu(true);
    EXPECT_EQ(utf8(item->GetItemLabel()), "Connection Monitor: Enabled");
    EXPECT_TRUE(item->IsChecked());
}

namespace {
// One widget of the window by id: what it is and how it starts.
struct Row_Widget {
    int id;
    char kind;             // 'b' button, 'c' choice, 'k' check box, 's' slider, 't' text field
    // For a choice, a text that is not empty names its entry at index 0, as "Default" does for
    // 12060, and an empty one means the choice has no entries yet. Three choices are exempt and
    // are checked by hand after the loop.
    const char* text;      // button or check-box label, field text, or "" for none
    int minimum, maximum;  // sliders only
};
// The arrow labels are narrow literals compared byte for byte with UTF-8 text, so they need a
// compiler that encodes such literals as UTF-8. Each id may be listed once only; the test below
// fails on a repeat.
const Row_Widget row_widgets[] = {
    // Tool row and panes.
    {12042, 'b', "&Connect Camera", 0, 0}, {12010, 'b', "C&apture Data", 0, 0}, {12077, 'c', "", 0, 0},
    {15015, 's', "", 0, 300}, {16006, 't', "", 0, 0}, {12061, 'c', "", 0, 0},
    {12039, 'b', "\u25C0", 0, 0}, {12040, 'b', "\u25B6", 0, 0}, {12041, 'b', "\u25BC", 0, 0},
    {17009, 'c', "", 0, 0}, {17010, 'k', "Log Active", 0, 0}, {17011, 'b', "Clear Log", 0, 0},
    // Profiles.
    {12076, 'c', "", 0, 0}, {12034, 'b', "New", 0, 0}, {12035, 'b', "Manage", 0, 0}, {12036, 'b', "Save", 0, 0},
    {12037, 'b', "Load", 0, 0},
    // Thermal.
    {12071, 'c', "", 0, 0}, {12043, 'b', "Update Now", 0, 0}, {12074, 'c', "", 0, 0}, {12072, 'c', "", 0, 0},
    {15027, 's', "", -100, 100}, {16017, 't', "", 0, 0}, {12059, 'c', "", 0, 0}, {12073, 'c', "", 0, 0},
    // Camera.
    {12046, 'c', "", 0, 0}, {12045, 'c', "", 0, 0}, {12021, 'b', "Settings", 0, 0}, {12070, 'c', "", 0, 0},
    {14017, 'k', "Bad Pixel Correction", 0, 0}, {15032, 's', "", 0, 10}, {16024, 't', "", 0, 0},
    {12081, 'c', "", 0, 0}, {12082, 'c', "", 0, 0}, {14018, 'k', "Activate Camera Taillights", 0, 0},
    {14005, 'k', "Fast Preview", 0, 0}, {14006, 'k', "Shutter State", 0, 0}, {12060, 'c', "Default", 0, 0},
    {12052, 'c', "", 0, 0}, {12050, 'c', "", 0, 0}, {14004, 'k', "Auto", 0, 0}, {12051, 'c', "", 0, 0},
    {12069, 'c', "", 0, 0}, {15018, 's', "", 0, 100}, {15019, 's', "", 0, 100}, {15016, 's', "", 0, 100},
    {12028, 'b', "Auto", 0, 0}, {15017, 's', "", 0, 100}, {12027, 'b', "Auto", 0, 0}, {12057, 'c', "", 0, 0},
    {12016, 'b', "Expose Now", 0, 0}, {14000, 'k', "Greyscale Transform", 0, 0}, {12013, 'b', "Reset", 0, 0},
    {12011, 'b', "Take Snapshot", 0, 0}, {12012, 'b', "Snapshot Config", 0, 0},
    {14010, 'k', "Horizontal Flop", 0, 0}, {14011, 'k', "Vertical Flip", 0, 0},
    // Exposure and gain.
    {15008, 's', "", 0, 100}, {16014, 't', "", 0, 0}, {15000, 's', "", 0, 100}, {16001, 't', "", 0, 0},
    {12056, 'c', "", 0, 0}, {12058, 'c', "", 0, 0}, {15001, 's', "", 0, 100}, {16000, 't', "", 0, 0},
    {14016, 'k', "Restart Exposure with Gain Change", 0, 0}, {12080, 'c', "", 0, 0},
    // DSLR.
    {12062, 'c', "", 0, 0}, {12063, 'c', "", 0, 0}, {12064, 'c', "", 0, 0}, {12065, 'c', "", 0, 0},
    {12067, 'c', "", 0, 0}, {12066, 'c', "", 0, 0}, {12025, 'b', "Fire Shutter", 0, 0},
    {12029, 'b', "Shutter Loop", 0, 0}, {12030, 'b', "DSLR: Live View: OFF", 0, 0}, {12068, 'c', "", 0, 0},
    {16002, 't', "", 0, 0},
    // Binning and auto.
    {12048, 'c', "", 0, 0}, {12047, 'c', "", 0, 0}, {12053, 'c', "", 0, 0}, {12015, 'b', "Auto Exposure: OFF", 0, 0},
    {16026, 't', "", 0, 0}, {12017, 'b', "Exposure One-Touch", 0, 0}, {12018, 'b', "Auto Gain: OFF", 0, 0},
    {15033, 's', "", 0, 5}, {16025, 't', "", 0, 0}, {12019, 'b', "Gain One-Touch", 0, 0},
    // Histogram.
    {12078, 'c', "Bits: LOW", 0, 0}, {12079, 'c', "", 0, 0},
    // Preview controls.
    {15026, 's', "", 0, 5}, {12049, 'c', "", 0, 0}, {15024, 's', "", 0, 100}, {12075, 'c', "", 0, 0},
    {16019, 't', "", 0, 0}, {14009, 'k', "Auto Pixel Min/Max", 0, 0}, {15028, 's', "", 0, 10},
    {15029, 's', "", 0, 10}, {16028, 't', "", 0, 0}, {16029, 't', "", 0, 0}, {14013, 'k', "Extend", 0, 0},
    {14014, 'k', "Extend", 0, 0}, {15030, 's', "", 0, 10}, {15031, 's', "", 0, 10}, {16030, 't', "", 0, 0},
    {16031, 't', "", 0, 0},
    // Software controls and white balance.
    {14015, 'k', "Negative Preview Transform", 0, 0}, {14002, 'k', "Software Controls (Non Destructive)", 0, 0},
    {14003, 'k', "Apply to Saved Data", 0, 0}, {15020, 's', "", 0, 100}, {16021, 't', "", 0, 0},
    {15021, 's', "", 0, 100}, {16023, 't', "", 0, 0}, {15022, 's', "", 0, 100}, {16022, 't', "", 0, 0},
    {15023, 's', "", 0, 100}, {16020, 't', "", 0, 0}, {14012, 'k', "Histogram Equalisation", 0, 0},
    {15034, 's', "", 0, 10}, {16027, 't', "", 0, 0}, {12038, 'b', "Orv White Balance: OFF", 0, 0},
    {14007, 'k', "Apply to saved data", 0, 0}, {14008, 'k', "Brightness Compensation", 0, 0},
    {12083, 'c', "", 0, 0},
    // Image Intensity and Colour.
    {15002, 's', "", 0, 100}, {16003, 't', "", 0, 0}, {15003, 's', "", 0, 100}, {16004, 't', "", 0, 0},
    {15004, 's', "", 0, 100}, {16005, 't', "", 0, 0}, {15007, 's', "", 0, 100}, {16009, 't', "", 0, 0},
    {15006, 's', "", 0, 100}, {16008, 't', "", 0, 0}, {15005, 's', "", 0, 100}, {16007, 't', "", 0, 0},
    {15009, 's', "", 0, 100}, {16010, 't', "NA", 0, 0}, {15010, 's', "", 0, 100}, {16011, 't', "NA", 0, 0},
    {15012, 's', "", 0, 100}, {16013, 't', "NA", 0, 0}, {15011, 's', "", 0, 100}, {16012, 't', "NA", 0, 0},
    {15013, 's', "", 0, 100}, {16015, 't', "", 0, 0}, {15014, 's', "", 0, 100}, {16016, 't', "", 0, 0},
    {12014, 'b', "Auto WB: ON", 0, 0}, {12020, 'b', "One Touch", 0, 0},
    // MISC.
    {12022, 'b', "Check for New Version", 0, 0}, {12023, 'b', "Donate Information", 0, 0},
    {12024, 'b', "Contact Developer", 0, 0},
};
} // namespace

TEST_F(Layout_Test, EveryRowWidgetExistsByIdWithItsFirstState)
{
    build();
    std::set<int> seen;
    for (const Row_Widget& w : row_widgets) {
        SCOPED_TRACE(testing::Message() << "id " << w.id);
        EXPECT_TRUE(seen.insert(w.id).second) << "listed twice";
        wxWindow* found = window->FindWindow(w.id);
        // Stops the test at the first id that is missing, because every case below uses the
        // pointer. The trace set above puts the id in the message.
        ASSERT_NE(found, nullptr);
        const wxString text = Orvantel::to_wx(w.text);
        switch (w.kind) {
        case 'b': {
            // The cast is a check in itself: an id that has moved to another kind of widget gives
            // null here, and the test ends before the label is read.
            auto* b = dynamic_cast<wxButton*>(found);
            ASSERT_NE(b, nullptr);
            // For a button GetLabel keeps the mnemonic sign, so the table has to spell "&Connect
            // Camera" and "C&apture Data" with their ampersands.
            EXPECT_EQ(utf8(b->GetLabel()), w.text);
            break;
        }
        case 'k': {
            auto* k = dynamic_cast<wxCheckBox*>(found);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(utf8(k->GetLabel()), w.text);
            EXPECT_EQ(k->GetValue(), w.id == 17010) << "only Log Active starts ticked";
            break;
        }
        case 'c': {
            auto* c = dynamic_cast<wxChoice*>(found);
            ASSERT_NE(c, nullptr);
            if (w.id == 17009 || w.id == 12078 || w.id == 12079)
                break;   // filled at construction; checked below
            if (text.empty())
                EXPECT_EQ(c->GetCount(), 0u) << "row choices start empty";
            else
                EXPECT_EQ(utf8(c->GetString(0)), w.text);
            break;
        }
        case 's': {
            auto* s = dynamic_cast<wxSlider*>(found);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetMin(), w.minimum);
            EXPECT_EQ(s->GetMax(), w.maximum);
            // Zero for every slider, including 15027, whose range of -100 to 100 puts its thumb in
            // the middle and not at the left end.
            EXPECT_EQ(s->GetValue(), 0);
            break;
        }
        case 't': {
            auto* t = dynamic_cast<wxTextCtrl*>(found);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(utf8(t->GetValue()), w.text);
            break;
        }
        }
    }

    // Particular first states.
    EXPECT_EQ(find<wxChoice>(12078)->GetSelection(), 0);
    EXPECT_EQ(find<wxChoice>(12078)->GetCount(), 2u);
    // This choice has its three entries from the start but no selection, while 12078 starts on its
    // first entry. Code that reads this selection must be ready for wxNOT_FOUND.
    EXPECT_EQ(find<wxChoice>(12079)->GetSelection(), wxNOT_FOUND) << "no ADC depth chosen";
    EXPECT_EQ(find<wxChoice>(12079)->GetCount(), 3u);
    EXPECT_EQ(utf8(find<wxChoice>(17009)->GetStringSelection()), "Orv Log");
    auto* bulb = find<wxTextCtrl>(16002);
    EXPECT_FALSE(bulb->IsEditable());
    EXPECT_FALSE(bulb->IsEnabled());
    EXPECT_FALSE(find<wxCheckBox>(14007)->IsEnabled()) << "white-balance boxes start disabled";
    EXPECT_FALSE(find<wxCheckBox>(14008)->IsEnabled());
    for (int id : {16017, 16014, 16001, 16000, 16024})
        EXPECT_TRUE(find<wxTextCtrl>(id)->IsEditable()) << id;
    EXPECT_EQ(find<wxSlider>(15015)->GetMax(), 300);
    // The loop above asks only for a wxSlider, which the 64-bit class also satisfies, so a plain
    // slider put in its place would pass there and is caught here.
    EXPECT_TRUE(dynamic_cast<qzSlider64*>(window->FindWindow(15000)) != nullptr) << "the exposure slider is 64-bit";
    EXPECT_EQ(utf8(find<wxButton>(12040)->GetToolTipText()), "Click to hide controls");
    EXPECT_EQ(utf8(find<wxTextCtrl>(16017)->GetToolTipText()),
              "Enter the power for the cooler as a percentage and then press enter.");

    // The validators keep out what a field must not take.
    struct Typed {
        int id;
        const char* accepted;
        char refused;
    };
    // Each field is tried with every character it must take, as one string, and with one it must
    // refuse. 16029 and 16028 look alike but differ: the first takes a sign and a decimal point,
    // the second digits only, so "-" is its refused character.
    for (const Typed& t : {Typed{16001, "0123456789smSMuU.", 'x'}, Typed{16000, "0123456789", '.'},
                           Typed{16017, "0123456789.-", 'e'}, Typed{16029, "0123456789.-", 'a'},
                           Typed{16028, "0123456789", '-'}}) {
        // The field hands back its validator as the base class. IsValid returns an error text, so
        // an empty result means the input is accepted and a filled one that it is refused.
        auto* validator = dynamic_cast<wxTextValidator*>(find<wxTextCtrl>(t.id)->GetValidator());
        ASSERT_NE(validator, nullptr) << t.id;
        EXPECT_TRUE(validator->IsValid(t.accepted).empty()) << t.id;
        EXPECT_FALSE(validator->IsValid(wxString(t.refused)).empty()) << t.id << " takes " << t.refused;
    }

    // Display fields cannot be typed into; each Thermal label shares one minimum width.
    EXPECT_TRUE(window->preview_canvas != nullptr && !window->preview_canvas->IsShown())
        << "the preview canvas waits hidden for a stream";
    // Goes from the row to the nested sizer in its first item, and from there to the label in that
    // sizer's first item. The steps are unchecked, so a change in how these two rows are nested
    // has to be followed here.
    wxWindow* first = window->cooler_update_row->GetItem(size_t(0))->GetSizer()->GetItem(size_t(0))->GetWindow();
    wxWindow* last = window->dew_heater_row->GetItem(size_t(0))->GetSizer()->GetItem(size_t(0))->GetWindow();
    EXPECT_EQ(first->GetMinSize(), last->GetMinSize());
    // Two labels with no minimum size set would also compare equal, each with a width of -1, so
    // this check is what proves that a shared width was really worked out.
    EXPECT_GT(first->GetMinSize().GetWidth(), 0);
}

TEST_F(Layout_Test, RightClickResetsReachTheWindowAsReleaseOrChangeByRow)
{
    build();
    std::map<int, std::vector<wxEventType>> received;
    // Scroll events are command events and travel up to the parents, so one handler on the window
    // hears every slider. They are filed by id, which keeps the rows apart.
    auto record = [&received](wxScrollEvent& e) { received[e.GetId()].push_back(e.GetEventType()); };
    window->Bind(wxEVT_SCROLL_THUMBRELEASE, record);
    window->Bind(wxEVT_SCROLL_CHANGED, record);
    struct Case {
        int id;
        wxEventType expected;
    };
    // The rows differ in which event a reset sends. A handler bound to just one of the two types
    // would miss the resets of the other group, so a slider moved to another group needs its
    // expected type checked.
    for (const Case& c : {Case{15027, wxEVT_SCROLL_THUMBRELEASE}, Case{15032, wxEVT_SCROLL_THUMBRELEASE},
                          Case{15033, wxEVT_SCROLL_THUMBRELEASE}, Case{15020, wxEVT_SCROLL_THUMBRELEASE},
                          Case{15001, wxEVT_SCROLL_CHANGED}, Case{15008, wxEVT_SCROLL_CHANGED},
                          Case{15018, wxEVT_SCROLL_CHANGED}, Case{15016, wxEVT_SCROLL_CHANGED},
                          Case{15002, wxEVT_SCROLL_CHANGED}, Case{15012, wxEVT_SCROLL_CHANGED}}) {
        auto* slider = find<wxSlider>(c.id);
        ASSERT_NE(slider, nullptr) << c.id;
        // Starting from the maximum makes the reset visible, as the sliders are first at 0.
        // Setting the value in code sends no scroll event, so the count below sees the reset
        // alone.
        slider->SetValue(slider->GetMax());
        wxMouseEvent click(wxEVT_RIGHT_DOWN);
        click.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(click);
        window_test::pump();
        // The default is 0 or the slider's minimum if that is higher. For 15027 with its minimum
        // of -100 this gives 0, the middle of its range and not its lower end.
        EXPECT_EQ(slider->GetValue(), std::max(0, slider->GetMin())) << c.id << " resets to its default";
        // Exactly one event per reset: none would leave the new value unannounced, and two would
        // make the window act on it twice. The assertion also guards the index on the next line.
        ASSERT_EQ(received[c.id].size(), 1u) << c.id;
        EXPECT_EQ(received[c.id][0], c.expected) << c.id;
    }

    // The keyboard moves the gain slider except during a long exposure.
    wxSlider* gain = find<wxSlider>(15001);
    // The handler is called directly and its answer is read from the skip flag. A skipped key goes
    // on to the slider's own handling and moves it; one that is not skipped ends there.
    for (bool long_exposure : {false, true}) {
        window->long_exposure_flag = long_exposure;
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_RIGHT;
        key.SetEventObject(gain);
        window->on_gain_slider_key(key);
        EXPECT_EQ(key.GetSkipped(), !long_exposure);
    }
}

TEST_F(Layout_Test, GroupsStandInOrderAndCollapseOnlyWhenEmpty)
{
    build();
    // The index is shared: titles, header ids, panels and the Group enum must all keep the same
    // display order, because the loop below casts it to a Group. The header ids do not rise in
    // that order, so they cannot be computed from the index.
    const char* titles[] = {"Controls: Zivizuv Profiles", "Controls: Camera", "Controls: Thermal",
                            "Controls: Exposure", "Controls: Histogram",
                            "Controls: Preview Controls (Non-Destructive)", "Controls: Image Intensity",
                            "Controls: Colour", "Controls: MISC"};
    const int header_ids[] = {12008, 12000, 12009, 12001, 12003, 12002, 12004, 12005, 12007};
    wxSizer* column = window->controls_column->GetSizer();
    ASSERT_EQ(column->GetItemCount(), 9u);
    for (size_t g = 0; g < 9; ++g) {
        SCOPED_TRACE(titles[g]);
        EXPECT_EQ(column->GetItem(g)->GetWindow(), window->group_panel[g]);
        EXPECT_EQ(window->group_header[g]->GetId(), header_ids[g]);
        EXPECT_EQ(window->group_header[g]->GetLabel(), Orvantel::to_wx("\u25B2"));
        EXPECT_EQ(utf8(window->group_header[g]->GetToolTipText()), "Minimise");
        EXPECT_FALSE(window->is_group_minimised(Orvantel_Primary_UI::Group(g)));
        bool titled = false;
        // The title is sought two levels down, among the children of the panel's children, and as
        // a qzStaticText, whose text is read with get_label. Nesting the header strip deeper would
        // hide it from this search.
        for (wxWindow* child : window->group_panel[g]->GetChildren())
            for (wxWindow* inner : child->GetChildren())
                if (auto* label = dynamic_cast<qzStaticText*>(inner))
                    titled = titled || utf8(label->get_label()) == titles[g];
        EXPECT_TRUE(titled);
    }
    // These two groups have no placeholder, so the pointer is null and has to be tested before use
    // in any loop over all groups.
    EXPECT_EQ(window->group_placeholder[Orvantel_Primary_UI::histogram], nullptr);
    EXPECT_EQ(window->group_placeholder[Orvantel_Primary_UI::misc], nullptr);

    // As control discovery leaves a camera without thermal or colour controls: only the
    // placeholders of Thermal and Colour show; Exposure and Image Intensity keep a row.
    using G = Orvantel_Primary_UI;
    window->group_placeholder[G::exposure]->ShowItems(false);
    window->group_placeholder[G::intensity]->ShowItems(false);
    // A group is collapsed when its placeholder is still showing. Thermal and Colour were left
    // untouched and so fold up; the two hidden just above count as filled and stay open.
    window->collapse_open_groups();
    for (G::Group g : {G::thermal, G::colour}) {
        EXPECT_TRUE(window->is_group_minimised(g)) << g;
        EXPECT_EQ(window->group_header[g]->GetLabel(), Orvantel::to_wx("\u25BC"));
        EXPECT_EQ(utf8(window->group_header[g]->GetToolTipText()), "Maximise");
        // Minimising hides the placeholder too, so its visibility can no longer tell whether the
        // group is empty once the group is collapsed.
        EXPECT_FALSE(window->group_placeholder[g]->GetItem(size_t(0))->IsShown());
    }
    for (G::Group g : {G::profiles, G::camera_group, G::exposure, G::histogram, G::preview, G::intensity, G::misc})
        EXPECT_FALSE(window->is_group_minimised(g)) << g;

    // One click on the header opens the group and shows its placeholder again.
    window_test::click(window->group_header[G::thermal]);
    EXPECT_FALSE(window->is_group_minimised(G::thermal));
    EXPECT_EQ(utf8(window->group_header[G::thermal]->GetToolTipText()), "Minimise");
    EXPECT_TRUE(window->group_placeholder[G::thermal]->GetItem(size_t(0))->IsShown());

    // A click on an open group minimises it to its header strip.
    wxCommandEvent again(wxEVT_BUTTON, 12001);
    // Sends the button event straight to the header's handler, without a mouse. Its id, 12001, is
    // the Exposure header's in the list above. This group has no visible placeholder, so a user
    // can fold a filled group that the automatic collapse leaves open.
    window->group_header[G::exposure]->GetEventHandler()->ProcessEvent(again);
    EXPECT_TRUE(window->is_group_minimised(G::exposure));
    EXPECT_FALSE(window->FindWindow(15001)->IsShownOnScreen());
    EXPECT_EQ(utf8(window->group_header[G::exposure]->GetToolTipText()), "Maximise");

    window->relayout_controls();
    window->relayout_controls();
    EXPECT_FALSE(window->controls_column->IsFrozen()) << "the relayout never leaves the column frozen";
}

TEST_F(Layout_Test, StatusBarFieldsAndTheirFirstTexts)
{
    build();
    wxStatusBar* bar = window->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetFieldsCount(), 7);
    // The last field takes what the first six leave of the screen width: they add up to 730, and
    // 1920 less 730 is 1190. Widening any other field therefore changes this number too.
    const int widths[] = {160, 80, 130, 70, 160, 130, 1190};
    const char* texts[] = {"CAMERA: Not Connected", "CORES:", "DRIVE:", "FPS: N/A", "DEPTH: N/A",
                           "CALIBRATION: NONE", "STATUS: Not Connected"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(bar->GetStatusWidth(i), widths[i]) << i;
        EXPECT_EQ(utf8(bar->GetStatusText(i)), texts[i]) << i;
    }
}

TEST_F(Layout_Test, StartupSizeFollowsTheRememberedSettings)
{
    struct Case {
        bool remember, maximised;
        int width, height;
        bool expect_maximised;
        wxSize expect_size;
    };
    // Without the remember setting the stored size and maximised flag are ignored and the window
    // opens at 1150x690. With it, a size is used only if it is below 1870 by 1030, which is the
    // screen less 50 each way; so 1880 wide or 1031 high maximises, 1200x700 is taken as stored,
    // and the stored flag maximises by itself.
    for (const Case& c : {Case{false, true, 1880, 1000, false, wxSize(1150, 690)},
                          Case{true, false, 1880, 1000, true, wxSize()},   // 1880 is not below 1870
                          Case{true, false, 1600, 1031, true, wxSize()},
                          Case{true, true, 1200, 700, true, wxSize()},
                          Case{true, false, 1200, 700, false, wxSize(1200, 700)}}) {
        SCOPED_TRACE(testing::Message() << c.remember << c.maximised << " " << c.width << "x" << c.height);
        settings.General.start_size_auto = c.remember;
        settings.General.start_maximised = c.maximised;
        settings.General.start_size_x = c.width;
        settings.General.start_size_y = c.height;
        build(wxSize(1920, 1080));
        window->Show();
        window_test::pump(std::chrono::milliseconds(200));
        EXPECT_EQ(window->IsMaximized(), c.expect_maximised);
        // A window maximised because of its size also sets the stored flag, as in the second case,
        // where it goes from false to true. The flag is not cleared in the other direction: the
        // first case opens at normal size and leaves it true.
        EXPECT_EQ(settings.General.start_maximised, c.expect_maximised || c.maximised);
        // The size is compared only for windows that are not maximised, so the empty sizes in the
        // cases above are placeholders and never reach a check.
        if (!c.expect_maximised) {
            EXPECT_EQ(window->GetSize(), c.expect_size);
        }
        window->Destroy();
        window = nullptr;
        window_test::pump();
    }
}

TEST_F(Layout_Test, RowChoicesIgnoreTheWheelButTheAlgorithmChoiceDoesNot)
{
    build();
    for (int id : {12071, 12046, 12057, 12056, 12062, 12048, 12049, 12075, 12076, 12078, 12079}) {
        auto* choice = find<wxChoice>(id);
        ASSERT_NE(choice, nullptr) << id;
        // Most row choices start empty, and a choice without a second entry could not move
        // whatever the wheel did. Two entries give the notch somewhere to go.
        if (choice->GetCount() == 0) {
            choice->Append("one");
            choice->Append("two");
        }
        choice->SetSelection(0);
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.SetEventObject(choice);
        wheel.m_wheelRotation = -120;
        wheel.m_wheelDelta = 120;
        wheel.m_linesPerAction = 3;
        // True means a handler took the event and did not skip it, so the toolkit never gets to
        // act on it. The selection alone would not show this, since an event made here does not
        // pass through GTK.
        EXPECT_TRUE(choice->GetEventHandler()->ProcessEvent(wheel)) << id << " lets the wheel through";
        EXPECT_EQ(choice->GetSelection(), 0) << id;
    }
    // The same through GTK: the combo box's own scroll handling never runs for a row choice,
    // and does for the white-balance algorithm choice.
    window->Show();
    // Showing the window and letting events run realises the widgets, which gtk_wheel_down needs
    // in order to find their GDK windows.
    window_test::pump();
    for (int id : {12071, 12049, 12083}) {
        auto* choice = find<wxChoice>(id);
        // Choices from the loop above have two entries by now and grow to five, while the
        // untouched 12083 goes from none to three. Each one ends with an entry below the first, so
        // a single notch down from 0 would land on 1.
        if (choice->GetCount() < 3) {
            choice->Append("one");
            choice->Append("two");
            choice->Append("three");
        }
        choice->SetSelection(0);
        gtk_wheel_down(choice);
        window_test::pump();
        if (id == 12083)
            EXPECT_EQ(choice->GetSelection(), 1) << "GTK's wheel moves the algorithm choice";
        else
            EXPECT_EQ(choice->GetSelection(), 0) << id << " moved with the wheel";
    }
    for (int id : {12083, 12081, 12082}) {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.SetEventObject(find<wxChoice>(id));
        // False means no handler claimed the event, so it is left to the toolkit. These three
        // choices must stay out of the wheel filter the row choices share.
        EXPECT_FALSE(find<wxChoice>(id)->GetEventHandler()->ProcessEvent(wheel)) << id << " keeps the toolkit's wheel";
    }
}

TEST_F(Layout_Test, PanesStandAtTheDefaultSashesAndTheWholeWindowDraws)
{
    // Xvfb has no window manager to maximise with: the largest size that is not maximised.
    settings.General.start_size_auto = true;
    settings.General.start_maximised = false;
    // One pixel under the limits of 1870 and 1030 that apply to a 1920x1080 screen; one more in
    // either direction would ask for a maximised window.
    settings.General.start_size_x = 1869;
    settings.General.start_size_y = 1029;
    build();
    // At the origin the whole window lies on the 1920x1080 screen, so the screenshot below cuts
    // nothing off.
    window->Move(0, 0);
    window->Show();
    // The sashes reach their final places and the panes get painted only while events run, so both
    // the positions and the screenshot need this wait.
    window_test::pump(std::chrono::milliseconds(800));
    EXPECT_EQ(window->left_splitter->GetSashPosition(), 340);
    // Negative sash positions count from the right and bottom edges, and stay so once the
    // window has been maximised.
    EXPECT_EQ(window->outer_splitter->GetClientSize().GetWidth() - window->outer_splitter->GetSashPosition(), 400);
    // The distance from the far edge is compared, not the raw position: the window is smaller than
    // the screen here, and only the 400 and 250 pixels of the right and bottom panes stay the same
    // at other sizes.
    EXPECT_EQ(window->centre_splitter->GetClientSize().GetHeight() - window->centre_splitter->GetSashPosition(), 250);
    for (wxSplitterWindow* s : {window->outer_splitter, window->left_splitter, window->centre_splitter})
        EXPECT_TRUE(s->HasFlag(wxSP_LIVE_UPDATE));

    const std::filesystem::path shot = window_test::artifact_dir() / "main_window_1920x1080.png";
    // The whole display is saved, not just the window, which is why the image must measure
    // 1920x1080 although the window is 1869x1029. The test needs a display of exactly that size.
    ASSERT_TRUE(window_test::save_screen(shot)) << shot;
    wxImage image;
    ASSERT_TRUE(image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(image.GetWidth(), 1920);
    EXPECT_EQ(image.GetHeight(), 1080);
    // The right dimensions would also come from an empty display, so a count of distinct colours
    // is what shows that the window was painted.
    EXPECT_GT(window_test::colours_in(image, wxRect(image.GetSize()), 3), 10u) << "the screenshot is blank";
}

ORV_GUI_TEST_MAIN()
