/*
 * Collects six text fields describing a celestial object and passes them to add_custom_object,
 * which decides whether they are stored in the database. The constructor builds the controls and
 * binds them; Add Object leads through on_add to add_object, while the Close button and the close
 * box both end in finish. The database is borrowed, not owned, and is used anew on each press of
 * Add Object, so the caller has to keep it alive while the dialog is open.
 */
#include "dialogs/astro/ui_object_custom.h"
#include "app/widgets/dialog_placement.h"
#include "app/wx_text.h"

#include <stdexcept>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "astro/custom_object.h"
#include "astro/orv_database.h"

namespace {

// The two buttons; names of this file's own, as the sources of a folder may be compiled as one.
enum : int { id_add_object = 1000, id_close_objects = 1001 };

// Called from the constructor's initialiser list, so a null pointer throws before any child
// control is created, and the other methods can dereference database without a check.
Orvantel_ADV::Orv_Database* required(Orvantel_ADV::Orv_Database* database) {
    if (!database) throw std::runtime_error("Database object is null");
    return database;
}

std::string text_of(const wxTextCtrl* field) { return Orvantel::from_wx(field->GetValue()); }

// Filters typing only; text set by the program passes.
wxTextValidator coordinate_filter() {
    // The list holds one character per entry and the filter tests characters singly, not their
    // order: "-12:30:05.5" can be typed, the h of "12h30" is refused, but "1:2-" gets through as
    // well.
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    wxArrayString list;
    for (const char c : std::string("0123456789-+.:")) list.Add(wxString(c));
    validator.SetIncludes(list);
    return validator;
}

}  // namespace

UI_ObjectCustom::UI_ObjectCustom(Orvantel_ADV::Orv_Database* catalogue)
    : wxDialog(nullptr, wxID_ANY, "Add Custom Object", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      database(required(catalogue)) {
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    auto* panel = new wxPanel(this);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(rows);

    // One labelled field: the label above its field, 3 pixels apart.
    auto labelled = [&](wxSizer* row, const wxString& label, wxTextCtrl* field, int proportion) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(create_static_text(panel, label, font), 0, wxBOTTOM, 3);
        field->SetMinSize(wxSize(50, -1));
        field->SetMaxSize(wxSize(-1, 30));
        column->Add(field, 0, wxEXPAND);
        row->Add(column, proportion, wxEXPAND | wxRIGHT, 5);
    };
    // wxWidgets clones a validator when it is attached to a control, so this one local object can
    // serve both coordinate fields and go out of scope afterwards.
    const wxTextValidator coordinates = coordinate_filter();
    // Tab moves through sibling controls in the order they were created, so the order of these six
    // statements is also the order in which the keyboard visits the fields.
    identifier = create_text_ctrl(panel, wxID_ANY, font, true);
    name = create_text_ctrl(panel, wxID_ANY, font, true);
    magnitude = create_text_ctrl(panel, wxID_ANY, font, true);
    type = create_text_ctrl(panel, wxID_ANY, font, true);
    right_ascension = create_text_ctrl_validated(panel, wxID_ANY, coordinates, font, false);
    declination = create_text_ctrl_validated(panel, wxID_ANY, coordinates, font, false);

    auto* first = new wxBoxSizer(wxHORIZONTAL);
    labelled(first, "Catalogue ID", identifier, 0);
    labelled(first, "Object Name", name, 1);
    auto* second = new wxBoxSizer(wxHORIZONTAL);
    labelled(second, "Magnitude", magnitude, 0);
    labelled(second, "Type", type, 1);
    auto* third = new wxBoxSizer(wxHORIZONTAL);
    labelled(third, "Right Ascension (Format HH::MM::SS.SS) in J2000", right_ascension, 1);
    labelled(third, "Declination (Format DD::MM::SS.SS) in J2000", declination, 1);
    for (auto* row : {first, second, third}) rows->Add(row, 0, wxEXPAND | wxBOTTOM, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* add = create_button(this, id_add_object, "Add Object", font, button_border_style);
    wxButton* close = create_button(this, id_close_objects, "Close", font, button_border_style);
    for (auto* b : {add, close}) b->SetMaxSize(wxSize(-1, 30));
    buttons->Add(add, 1, wxRIGHT, 5);
    buttons->Add(close, 0);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND | wxALL, 5);
    outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
    // Fit takes its size from the sizer's minimum, so this has to be set first for the dialog to
    // open at least 600 pixels wide inside.
    outer->SetMinSize(wxSize(600, -1));
    SetSizer(outer);
    Fit();
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);

    Bind(wxEVT_BUTTON, &UI_ObjectCustom::on_add, this, id_add_object);
    Bind(wxEVT_BUTTON, &UI_ObjectCustom::on_close_button, this, id_close_objects);
    Bind(wxEVT_CLOSE_WINDOW, &UI_ObjectCustom::on_close, this);
}

void UI_ObjectCustom::add_object() {
    // Passed as a modifiable record: add_custom_object reports a successful store by emptying it,
    // which is what the test of the identifier further down relies on.
    Orvantel_ADV::Custom_Object_Fields fields{text_of(identifier), text_of(name), text_of(magnitude),
                                              text_of(type),       text_of(right_ascension), text_of(declination)};
    const auto notice = Orvantel_ADV::add_custom_object(*database, fields, [this](const std::string& question) {
        return Orvantel::message_box(question, "Confirm", wxYES_NO | wxICON_QUESTION, this) == wxYES;
    });
    // Any notice, error or information, ends the attempt here with the controls untouched, so the
    // user can correct the entry and press Add Object again.
    if (notice) {
        Orvantel::message_box(notice->text, notice->title, wxOK | (notice->error ? wxICON_ERROR : wxICON_INFORMATION),
                              this);
        return;
    }
    // Stored: the emptied fields come back; a "No" keeps them as they were.
    if (fields.identifier.empty())
        for (auto* field : {identifier, name, magnitude, type, right_ascension, declination}) field->Clear();
}

void UI_ObjectCustom::on_add(wxCommandEvent&) { add_object(); }

void UI_ObjectCustom::finish() {
    // EndModal is valid only while ShowModal is running, hence the test; the modal result is 1
    // whichever way the dialog was closed.
    if (IsModal()) EndModal(1);
    Destroy();
}

void UI_ObjectCustom::on_close_button(wxCommandEvent&) { finish(); }

void UI_ObjectCustom::on_close(wxCloseEvent&) { finish(); }
