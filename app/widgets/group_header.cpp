#include "app/widgets/group_header.h"

#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_fonts.h"
#include "app/wx_text.h"

void wxPanel_Controls::build_bar(const wxString& title)
{
    header_font = Orvantel::Widgets::widget_font(8, wxFONTFAMILY_DEFAULT);
    header_colour = wxColour(20, 20, 20, wxALPHA_OPAQUE);

    bar = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, button_border_style | wxTAB_TRAVERSAL, "panel");
    bar_sizer = new wxBoxSizer(wxHORIZONTAL);
    bar->SetSizer(bar_sizer);
    bar->SetForegroundColour(*wxWHITE);
    bar->SetBackgroundColour(header_colour);
    // The bar holds a 30-pixel button inside its border.
    const int bar_height = 30 + bar->GetWindowBorderSize().y;
    bar->SetMaxSize(wxSize(-1, bar_height));
    bar->SetMinSize(wxSize(50, bar_height));

    label = new qzStaticText(bar, wxID_ANY, title, true);
    label->set_font(header_font);
    label->SetForegroundColour(*wxWHITE);
}

wxPanel_Controls::wxPanel_Controls(wxWindow* parent, wxSizer* sizer, wxWindowID button_id, const wxString& title,
                                   wxButton*& button_slot, bool compact)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "Orv-Standard-Panel")
{
    build_bar(title);

    auto* button = new wxButton(bar, button_id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                                wxDefaultValidator, "button");
    button->SetForegroundColour(*wxWHITE);
    button->SetBackgroundColour(header_colour);
    button->SetFont(header_font);
    button->SetToolTip("Minimise");
    button->SetLabel(Orvantel::to_wx("\u25B2"));
    button_slot = button;

    if (compact) {
        button->SetMinSize(wxSize(30, 30));
        button->SetMaxSize(wxSize(30, 30));
        button->SetSize(wxSize(30, 30));
        bar_sizer->Add(button, 1, wxEXPAND);
        bar_sizer->Add(label, 1, wxALIGN_CENTER_VERTICAL);
    } else {
        button->SetMinSize(wxSize(-1, 30));
        button->SetMaxSize(wxSize(40, 30));
        // Only the space between title and button stretches: a bar's least width is its
        // title's and its button's, whatever the font.
        bar_sizer->AddSpacer(5);
        bar_sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL);
        bar_sizer->AddStretchSpacer();
        bar_sizer->Add(button, 0, wxEXPAND);
    }
    sizer->Add(bar, 0, wxEXPAND | wxBOTTOM, 5);
}

wxPanel_Controls::wxPanel_Controls(wxWindow* parent, wxSizer* sizer, const wxString& title)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "Orv-Standard-Panel")
{
    build_bar(title);
    bar_sizer->AddSpacer(5);
    bar_sizer->Add(label, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bar, 0, wxEXPAND | wxBOTTOM, 5);
}
