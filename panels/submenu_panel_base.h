#pragma once
// The frame every device side panel stands in: a collapsible header with the panel's title,
// a row of view buttons ("Setup" plus one per sub-menu), the setup area, an activity row with
// a busy indicator and STOP, a "No Controls Available" line and one page per sub-menu. The
// panel talks to the main window only by queuing Orv_QZ_Events on its parent window (log
// lines and re-layout requests); they travel up to the main frame. Main thread only.
//
// Derived panels create their controls on controls_parent(), put their sizers into the setup
// area (add_to_setup) or a page (add_to_page), and bind their own handlers with Bind. Window
// ids 6001 to 6024 belong to the bases.
#include "app/orv_ids.h"

#include <wx/activityindicator.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/validate.h>
#include <wx/valtext.h>

#include <set>
#include <string>
#include <vector>

class wxPanel_Controls;

namespace Orvantel_Panels {

// The queued events a side panel sends to the main window.
// string: text; int: Log_Kind; flag: debug copy
inline constexpr Orvantel::Ids::Qz_Event_Id event_log_line = Orvantel::Ids::qz_log_line;
// no payload
inline constexpr Orvantel::Ids::Qz_Event_Id event_relayout = Orvantel::Ids::qz_relayout;

// Window ids of the bases.
inline constexpr int id_minimise = 6001;
inline constexpr int id_setup = 6002;
inline constexpr int id_first_submenu = 6003;     // sub-menu i has 6003 + i
inline constexpr int id_stop = 6014;
inline constexpr int max_submenus = 10;

// Queues one log line (55000020) or a re-layout request (55000025) on `target`; nothing
// happens without a target.
void post_log_line(wxWindow* target, const std::string& text, int log_kind, bool debug_copy);
void post_relayout(wxWindow* target);

// The character sets of make_char_validator.
enum Char_Set : int {
    chars_host = 0,      // host names and addresses
    chars_port = 1,      // digits
    chars_digits = 2,
    chars_decimal = 3,   // digits and "."
    chars_signed = 4,    // digits and "-"
};
// A text validator of the include-list kind for a Char_Set; any other index accepts nothing.
wxTextValidator make_char_validator(int index);

// Makes the mouse wheel over `window` turn the column it stands in instead of changing it, so
// scrolling the side-panel column never changes a choice.
void swallow_mouse_wheel(wxWindow* window);

// The mouse wheel over `window` and over what it holds (whatever does not use the wheel
// itself) turns the column `window` stands in: the first window above it that scrolls up and
// down.
void wheel_turns_column(wxWindow* window);

} // namespace Orvantel_Panels

class BaseControls_Submenus : public wxScrolled<wxPanel> {
public:
    // names: the sub-menus in order, each the tool tip of its button. Throws
    // std::runtime_error("Too many controls") for more than 10 names.
    BaseControls_Submenus(wxWindow* parent, const wxString& title, const std::vector<wxString>& names);
    ~BaseControls_Submenus() override = default;

    // The parent of every control of the panel (the header).
    wxWindow* controls_parent() const;

    // State, for the main window and tests.
    bool is_collapsed() const { return collapsed; }
    int get_current_page() const { return current_page; }
    bool are_controls_available() const { return controls_available; }
    bool is_busy() const { return busy; }
    bool is_stop_shown() const { return show_stop; }
    int get_submenu_count() const { return submenu_count; }

protected:
    // Whether the selected page shows its controls or "No Controls Available"; applied by the
    // next show_current_page.
    void set_controls_available(bool available);
    // A log line with the panel's device type as its Log_Kind, no debug copy.
    void post_log(const std::string& text);
    void post_log_kind(const std::string& text, int log_kind, bool debug_copy);
    void request_relayout();
    static wxTextValidator make_char_validator(int index) { return Orvantel_Panels::make_char_validator(index); }
    // Throws std::out_of_range for an index outside the pages.
    void add_to_page(wxSizer* sizer, int page);
    void add_to_setup(wxSizer* sizer);
    void show_setup_area(bool show);
    // Shows or hides one of the panel's own rows (a window in the setup area or a page). The
    // base keeps a hidden row hidden whenever it shows the area around it, and a row shown
    // again appears only while its view is on screen.
    void set_row_shown(wxWindow* row, bool shown);
    // Does not re-apply the page and activity state: call hide_pages or show_current_page after.
    // Each of set_expanded, hide_pages, set_activity and show_current_page asks for one
    // re-layout of the column.
    void set_expanded(bool expanded);
    void hide_pages();
    void set_activity(bool busy_now, bool show_stop_now);
    void show_current_page();

    wxFont font_8, font_9, font_10;
    // The Log_Kind of post_log and the device named in messages (0 mount, 1 camera, 2 filter
    // wheel, 3 focuser); set by BaseControls_Server::init_server_settings.
    int device_type = 0;

private:
    void on_button(wxCommandEvent& event);
    void on_stop(wxCommandEvent& event);
    // The panel keeps the width of its widest view (measured once it is built).
    void keep_widest_width();
    // Shows what the state says: nothing below the title while collapsed; else the button row,
    // the activity row as set, and the setup area or the current page (or its "No Controls
    // Available" line).
    void apply_view();
    void apply_activity(bool busy_now, bool show_stop_now);
    void apply_hidden_pages();
    void apply_current_page();
    void rehide_rows();

    wxPanel_Controls* header = nullptr;
    wxButton* minimise_button = nullptr;
    wxButton* stop_button = nullptr;
    wxBoxSizer* content_sizer = nullptr;
    wxBoxSizer* no_controls_area = nullptr;
    wxBoxSizer* setup_area = nullptr;
    wxBoxSizer* activity_area = nullptr;
    wxBitmapButton* setup_button = nullptr;
    wxActivityIndicator* activity_indicator = nullptr;
    wxString expanded_arrow;
    wxString collapsed_arrow;
    int submenu_count = 0;
    int current_page = -1;
    bool collapsed = false;
    bool controls_available = false;
    bool busy = false;
    bool show_stop = false;
    std::vector<wxBitmapButton*> submenu_buttons;
    std::vector<wxString> submenu_names;
    std::vector<wxBoxSizer*> pages;
    std::set<wxWindow*> hidden_rows;
};
