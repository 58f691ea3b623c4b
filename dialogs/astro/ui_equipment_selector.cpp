/*
 * Lets the user pick a telescope from the equipment database and writes its name, focal length and
 * aperture into three strings owned by the caller. The constructor builds the controls, opens the
 * database and fills the choice; clicks then run through on_button, and finish ends the modal loop
 * and destroys the dialog. The database pointer doubles as the success state: when it is null,
 * ShowModal returns 1 without showing anything. The strings are written only on the path that ends
 * with 0.
 */
#include "dialogs/astro/ui_equipment_selector.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/equipment_file.h"
#include "astro/orv_database.h"
#include "dialogs/astro/ui_equipment_profile.h"

namespace {

enum : int { id_cancel = 10000, id_use = 10001, id_setup = 10002, id_choice = 10003 };

void database_box(const std::exception& e, wxWindow* parent) {
    Orvantel::message_box(std::string("A critical error occurred while accessing the equipment databases. The exact "
                                      "error is detailed below:\n\n") +
                              e.what(),
                          "Database Error", wxOK | wxICON_ERROR, parent);
}

}  // namespace

// The three strings are kept as references, so they must outlive the dialog. They share one type,
// so arguments passed in the wrong order would still compile.
UI_EquipmentSelector::UI_EquipmentSelector(wxWindow* parent, std::string& aperture, std::string& focal_length,
                                           std::string& name)
    : wxDialog(parent, wxID_ANY, "Telescope Selector", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      aperture_out(aperture),
      focal_length_out(focal_length),
      name_out(name) {
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    auto* main = new wxBoxSizer(wxVERTICAL);
    qzStaticText* text = create_static_text(this,
                                            "If you select a telescope here it will be appended to the capture log "
                                            "and will be used for astrometric calculations.",
                                            font);
    text->Wrap(350);
    main->Add(text, 0, wxALL, 5);

    auto* panel_sizer = new wxBoxSizer(wxVERTICAL);
    panel_sizer->Add(create_static_text(this, "Telescope", font), 0, wxALL, 3);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    choice = new wxChoice(this, id_choice);
    choice->SetFont(font);
    row->Add(choice, 1, wxEXPAND | wxALL, 3);
    row->Add(create_button(this, id_setup, "Setup", font, button_border_style), 0, wxALL, 3);
    panel_sizer->Add(row, 0, wxEXPAND);
    dont_show = new wxCheckBox(this, wxID_ANY, "Don't show again");
    dont_show->SetFont(font);
    panel_sizer->Add(dont_show, 0, wxALL, 3);
    main->Add(panel_sizer, 0, wxEXPAND | wxALL, 5);
    main->AddStretchSpacer();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    use = create_button(this, id_use, "Use Telescope", font, button_border_style);
    buttons->Add(use, 1, wxALL, 3);
    buttons->Add(create_button(this, id_cancel, "Cancel", font, button_border_style), 0, wxALL, 3);
    main->Add(buttons, 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(main);
    Orvantel::Widgets::place_on_parent(this, parent);
    // Escape is Cancel.
    Orvantel::Widgets::close_on_escape(this);

    Bind(wxEVT_BUTTON, &UI_EquipmentSelector::on_button, this);
    Bind(wxEVT_CHOICE, &UI_EquipmentSelector::on_choice, this, id_choice);
    Bind(wxEVT_CLOSE_WINDOW, &UI_EquipmentSelector::on_close, this);

    // Opening and first filling share one try, so a database that opens but cannot be read also
    // ends as null, which is what failed() tests.
    try {
        database = std::make_unique<Orvantel_ADV::Orv_Database>(Orvantel_ADV::database_equipment);
        fill_telescope_choice();
    } catch (const std::exception& e) {
        database.reset();
        database_box(e, this);
        use->Enable(false);
    }
}

UI_EquipmentSelector::~UI_EquipmentSelector() = default;

int UI_EquipmentSelector::ShowModal() {
    // A selector whose database failed while it was built ends as cancelled without showing.
    if (failed()) {
        // finish() does not run on this path, so the dialog has to queue its own deletion here.
        Destroy();
        return 1;
    }
    return wxDialog::ShowModal();
}

bool UI_EquipmentSelector::show_next_time() const { return !dont_show->GetValue(); }

// Starts from an empty list because it runs again after Setup. It dereferences the database, so a
// caller must know that it is not null, and must catch what the reading throws.
void UI_EquipmentSelector::fill_telescope_choice() {
    choice->Clear();
    const auto filled = Orvantel_ADV::fill_telescope_choice(*database);
    for (const auto& n : filled.names) choice->Append(Orvantel::to_wx(n));
    if (filled.selected) choice->SetSelection(static_cast<int>(*filled.selected));
    // Setting the selection from code sends no choice event, so on_choice does not run and the
    // button has to be updated here.
    use->Enable(filled.use_enabled());
}

void UI_EquipmentSelector::on_button(wxCommandEvent& event) {
    switch (event.GetId()) {
        case id_cancel: finish(1); return;
        case id_use: {
            if (!database || choice->GetSelection() == wxNOT_FOUND) return;
            const auto outcome =
                Orvantel_ADV::confirm_telescope(*database, choice->GetStringSelection().utf8_string());
            // A failure and a chosen telescope are tested separately: after the message the dialog
            // still ends with 0 if a telescope came back, ends with 1 if the outcome says so, and
            // otherwise stays open.
            if (outcome.failure)
                Orvantel::message_box(outcome.failure->text, outcome.failure->title, wxOK | wxICON_ERROR, this);
            if (outcome.chosen) {
                name_out = outcome.chosen->name;
                focal_length_out = outcome.chosen->focal_length;
                aperture_out = outcome.chosen->aperture;
                finish(0);
            } else if (outcome.ends_dialog) {
                finish(1);
            }
            return;
        }
        case id_setup: {
            auto* profiles = new UI_Equipment_Profile(nullptr);
            // ShowModal stands first in the condition so that the profile dialog runs even without
            // a database; only its result 0 leads to a refill.
            if (profiles->ShowModal() == 0 && database) {
                try {
                    fill_telescope_choice();
                } catch (const std::exception& e) {
                    database_box(e, this);
                }
            }
            return;
        }
        default: event.Skip();
    }
}

void UI_EquipmentSelector::on_choice(wxCommandEvent&) { use->Enable(choice->GetSelection() != wxNOT_FOUND); }

// EndModal is valid only while the modal loop runs. Destroy defers the deletion of a dialog, so
// the handler that called this can still return normally.
void UI_EquipmentSelector::finish(int code) {
    if (IsModal()) EndModal(code);
    Destroy();
}

void UI_EquipmentSelector::on_close(wxCloseEvent&) { finish(1); }
