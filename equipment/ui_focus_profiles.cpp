#include "equipment/ui_focus_profiles.h"

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "astro/orv_database.h"
#include "equipment/stored_names.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <exception>
#include <string>

UI_FocusProfiles::UI_FocusProfiles(int32_t value)
    : Self_Closing_Dialog(nullptr, wxID_ANY, "Focus Profiles", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      position(value)
{
    const wxFont small = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont large = Orvantel::make_font(10, wxFONTFAMILY_DEFAULT);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, body);

    auto* name_row = new wxBoxSizer(wxHORIZONTAL);
    name_row->Add(create_static_text(panel, "Profile Name:", small), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    name_entry = create_text_ctrl(panel, wxID_ANY, small, true);
    name_entry->SetMinSize(wxSize(300, name_entry->GetMinSize().GetHeight()));
    name_row->Add(name_entry, 1, wxEXPAND);
    body->Add(name_row, 0, wxEXPAND | wxALL, 5);

    auto* value_row = new wxBoxSizer(wxHORIZONTAL);
    value_row->Add(create_static_text(panel, "Focus Value:", large), 0, wxALIGN_CENTER_VERTICAL);
    value_row->AddStretchSpacer(1);
    value_text = create_static_text(panel, "No Data", large);
    value_row->Add(value_text, 0, wxALIGN_CENTER_VERTICAL);
    body->Add(value_row, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* add = create_button(panel, id_add, "ADD", small, button_border_style);
    buttons->Add(add, 0);
    buttons->AddStretchSpacer(1);
    buttons->Add(create_button(panel, id_close, "Close", small, button_border_style), 0);
    body->Add(buttons, 0, wxEXPAND | wxALL, 5);
    add->SetDefault();

    outer->Add(panel, 1, wxEXPAND);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add(); }, id_add);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); }, id_close);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });

    value_text->set_label(wxString::Format("%d", static_cast<int>(position)));
    SetSizerAndFit(outer);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI_FocusProfiles::finish(int result) { end_with(result); }

void UI_FocusProfiles::on_close() { finish(1); }

void UI_FocusProfiles::on_add()
{
    using namespace Orvantel_Equipment;
    if (has_control_characters(name_entry->GetValue())) {
        Orvantel::message_box(unstorable_name_text, "Database Error", wxOK | wxICON_ERROR, this);
        return;
    }
    try {
        Orvantel_ADV::Orv_Database db(Orvantel_ADV::database_focus);
        db.add_focus_profile(stored_name(name_entry->GetValue()), position);
        db.set_active_focus_profile(stored_name(name_entry->GetValue()));
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Database Error", wxOK | wxICON_ERROR, this);
        return;
    }
    finish(0);
}
