/*
 * Builds a modal box in three stacked parts: a lead text, a raised panel holding the instruction
 * and the command field, and a Cancel button. The constructor does the whole layout, and
 * afterwards the two handlers only end the modal loop, with 0 for id_done and 1 for Cancel. No
 * control made here has id_done, so that result comes from an event sent to the dialog.
 */
#include "app/widgets/instructions_dialog.h"

#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_fonts.h"
#include "app/widgets/widget_helpers.h"

#include <wx/panel.h>
#include <wx/sizer.h>

wxBEGIN_EVENT_TABLE(QZ_Instructions, wxDialog)
    EVT_BUTTON(QZ_Instructions::id_done, QZ_Instructions::on_done)
    EVT_BUTTON(QZ_Instructions::id_cancel, QZ_Instructions::on_cancel)
wxEND_EVENT_TABLE()

QZ_Instructions::QZ_Instructions(wxWindow* parent, const wxString& title, const wxString& lead_text,
                                 const wxString& instruction_text, const wxString& command_text)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP,
               "dialog"),
      font(Orvantel::Widgets::widget_font(8, wxFONTFAMILY_DEFAULT))
{
    auto* main_sizer = new wxBoxSizer(wxVERTICAL);

    auto* lead_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   panel_border_style | wxTAB_TRAVERSAL, "panel");
    auto* lead_sizer = new wxBoxSizer(wxVERTICAL);
    lead_panel->SetSizer(lead_sizer);
    auto* lead = new qzStaticText(lead_panel, wxID_ANY, lead_text, false);
    lead->Wrap(550);
    lead->set_font(font);
    lead_sizer->Add(lead, 0, wxALL, 8);
    main_sizer->Add(lead_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    auto* instruction_panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxBORDER_RAISED | wxTAB_TRAVERSAL, "panel");
    auto* instruction_sizer = new wxBoxSizer(wxVERTICAL);
    instruction_panel->SetSizer(instruction_sizer);
    auto* instruction = new qzStaticText(instruction_panel, wxID_ANY, instruction_text, false);
    instruction->set_font(font);
    instruction->Wrap(550);
    instruction_sizer->Add(instruction, 0, wxALL, 8);
    text = new wxTextCtrl(instruction_panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          text_border_style, wxDefaultValidator, "text");
    text->SetFont(font);
    text->SetMinSize(wxSize(300, -1));
    // The width of -1 sets no limit, so wxEXPAND can stretch the field with its panel, while the
    // height stops at 30 pixels.
    text->SetMaxSize(wxSize(-1, 30));
    text->SetValue(command_text);
    instruction_sizer->Add(text, 0, wxEXPAND | wxALL, 8);
    main_sizer->Add(instruction_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    cancel = new wxButton(this, id_cancel, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                          "button");
    cancel->SetFont(font);
    cancel->SetMinSize(wxSize(100, -1));
    cancel->SetMaxSize(wxSize(-1, 30));
    row->Add(cancel, 1, wxEXPAND);
    main_sizer->Add(row, 0, wxEXPAND | wxALL, 5);

    // Fitting reads the sizer's minimum size, so it comes after the last child is added, and
    // centring follows because it needs the fitted size.
    SetSizerAndFit(main_sizer);
    Layout();
    Centre(wxBOTH);
    finish_window_setup(this);
}

void QZ_Instructions::on_done(wxCommandEvent&)
{
    // EndModal is valid only inside a modal loop, and a queued id_done may arrive when none is
    // running; such an event is dropped.
    if (IsModal()) EndModal(0);
}

void QZ_Instructions::on_cancel(wxCommandEvent&)
{
    if (IsModal()) EndModal(1);
}
