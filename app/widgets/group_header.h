#pragma once
// The panel of one collapsible control group: a dark 30-pixel title bar with the group title
// and a minimise button. The panel collapses nothing itself: the owner binds the button's
// identifier and hides or shows the rows it put below the bar.
#include <wx/button.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>

class qzStaticText;

class wxPanel_Controls : public wxPanel {
public:
    // Adds the title bar as the first item of `sizer` and stores the minimise button in
    // `button_slot`. compact: a square 30 x 30 button before the title (side panels); else
    // the title at the left and the button at the right end (main-window groups).
    wxPanel_Controls(wxWindow* parent, wxSizer* sizer, wxWindowID button_id, const wxString& title,
                     wxButton*& button_slot, bool compact);
    // The same bar without a button.
    wxPanel_Controls(wxWindow* parent, wxSizer* sizer, const wxString& title);
    ~wxPanel_Controls() override = default;

    wxPanel* title_bar() const { return bar; }
    qzStaticText* title_label() const { return label; }

private:
    void build_bar(const wxString& title);

    wxFont header_font;
    wxColour header_colour;
    wxPanel* bar = nullptr;
    wxBoxSizer* bar_sizer = nullptr;
    qzStaticText* label = nullptr;
};
