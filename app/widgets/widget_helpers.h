#pragma once
// The helpers every window builds its controls with. Each creates one control on a parent,
// gives it the caller's font and the program's standard minimum and maximum sizes, and
// returns it; none adds it to a sizer. Main thread only.
//
// Border styles: text_border_style, panel_border_style and button_border_style (program
// values set by start-up, app/program_values.h) follow the light or dark theme; the two
// fixed words below always stay the simple border.
#include "app/program_values.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/validate.h>

#include <vector>

class qzStaticText;
class qzSlider;
class qzLED;
class qzBusyInfo;

extern long fixed_button_border_style;
extern long fixed_panel_border_style;

// Panels.
wxPanel* create_default_panel(wxWindow* parent, wxSizer* sizer);
wxPanel* create_panel(wxWindow* parent, wxSizer* sizer, bool borderless);

// Text and buttons.
qzStaticText* create_static_text(wxWindow* parent, const wxString& label, const wxFont& font);
wxButton* create_button(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font, long style);
wxButton* create_button_list(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& min_size,
                             const wxSize& max_size, const wxFont& font, long style);

// Text fields: empty, window name "text", style text_border_style unless stated.
wxTextCtrl* create_text_ctrl(wxWindow* parent, wxWindowID id, const wxFont& font, bool editable);
wxTextCtrl* create_text_ctrl_validated(wxWindow* parent, wxWindowID id, const wxValidator& validator,
                                       const wxFont& font, bool natural_width);
wxTextCtrl* create_text_ctrl_styled(wxWindow* parent, wxWindowID id, const wxValidator& validator,
                                    const wxFont& font, long extra_style);
wxTextCtrl* create_text_ctrl_sized(wxWindow* parent, wxWindowID id, const wxSize& min_size, const wxSize& max_size,
                                   const wxFont& font);
wxTextCtrl* create_text_ctrl_plain(wxWindow* parent, wxWindowID id, const wxValidator& validator,
                                   const wxSize& min_size, const wxSize& max_size, const wxFont& font);

// Choices and numeric controls.
wxChoice* create_choice(wxWindow* parent, wxWindowID id, const wxFont& font);
// After its entries changed: the choice's smallest width is that of its longest entry (with
// its arrow), so a row that shares out its width never cuts an entry short.
void fit_choice_to_entries(wxChoice* choice);
// The same up to `most` pixels: a longer entry is shortened with an ellipsis in the choice (and
// in its list), and the selected entry shows whole in the choice's tip; call again after the
// selection was set in code. (A combo box is a choice on GTK.)
void fit_choice_to_entries(wxChoice* choice, int most);
// The widest a choice of a side panel or a dialog row is made for its entries: about 28
// characters of its font.
int choice_width_limit(const wxWindow* choice);
wxChoice* create_choice_items(wxWindow* parent, wxWindowID id, const wxSize& min_size, const wxSize& max_size,
                              const wxFont& font);
wxComboBox* create_combo_box(wxWindow* parent, wxWindowID id, const wxFont& font, bool process_enter);
wxSpinCtrl* create_spin_ctrl(wxWindow* parent, wxWindowID id, const wxFont& font, bool natural_size);
wxSpinCtrlDouble* create_spin_ctrl_double(wxWindow* parent, wxWindowID id, const wxFont& font, bool natural_size);
qzSlider* create_reset_slider(wxWindow* parent, wxWindowID id);
wxSlider* create_slider(wxWindow* parent, wxWindowID id, int value, int minimum, int maximum);
// Box left of the label when box_first is set, else the label left of the box.
wxCheckBox* create_check_box(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font,
                             bool box_first);
qzLED* create_led(wxWindow* parent, const wxFont& font);

// The least width of what a sizer holds with each item at its own least width: a horizontal box
// sizer's least width is that of its items side by side, a vertical one's (and a wrap sizer's)
// that of its widest item. (A box sizer's own least width grows every item that has a
// proportion to its share of the row; it lays them out at their least widths all the same.)
int sizer_least_width(wxSizer* sizer);

// The width an explanation text wraps at for the font-size menu's choice (the addition to the
// base font size, 0 for Small to 3 for Largest; any other as Small).
int explanation_wrap_width_for(int font_size_addition);

// Gives every window the largest width and the largest height among their sizes as minimum.
void equalise_sizes(wxWindow** windows, int count);
void equalise_sizes_list(const std::vector<wxWindow*>& windows);

// A qzBusyInfo of 300 x 100 with the title and "Please wait..." over the lower middle of the
// frame, shown and painted at once. The caller destroys it when the work is done.
qzBusyInfo* show_busy(wxWindow* frame, const wxString& title);

inline wxWindow* sizer_window(wxWindow* window) { return window; }
inline void finish_window_setup(wxWindow*) {}

// Check and radio buttons below `root` (and `root` itself) given the least size their label
// needs in the font they show. GTK measures a button in the style it had before its font was
// set (a new font takes effect at the toolkit's next frame), so a button measured at once in a
// larger font is given too little width. True when any least size grew.
bool fit_buttons_to_their_font(wxWindow* root);
