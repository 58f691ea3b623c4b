#include "equipment/ui_filterwheel_config.h"

#include "app/gui_helpers.h"
#include "app/widgets/dialog_placement.h"
#include "equipment/filter_names_panel.h"
#include "app/widgets/widget_helpers.h"
#include "equipment/dialog_buttons.h"

#include <wx/button.h>
#include <wx/sizer.h>

UI__FilterWheel_Config::UI__FilterWheel_Config(const wxString& title, FilterWheel_Engine* wheel)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      engine(wheel)
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    names_panel = new qzPanel_Filter_Names(this);
    sizer->Add(names_panel, 1, wxEXPAND | wxALL, 5);
    sizer->Add(ok_cancel_row(this, font), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_dialog(false); }, id_ok);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_dialog(true); }, id_cancel);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_dialog(true); });

    names_panel->set_filter_wheel(engine);
    SetSizerAndFit(sizer);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI__FilterWheel_Config::select_filter(int index)
{
    if (names_panel)
        names_panel->select_slot(index);
}

void UI__FilterWheel_Config::close_dialog(bool cancelled)
{
    if (!names_panel)
        return;
    if (cancelled)
        names_panel->set_cancelled(true);
    // Gone before the modal loop returns, so the file is written while the caller's engine is
    // surely alive.
    delete names_panel;
    names_panel = nullptr;
    if (IsModal())
        wxDialog::EndModal(0);
    Destroy();
}

void UI__FilterWheel_Config::EndModal(int code)
{
    if (names_panel)
        close_dialog(true);
    else
        wxDialog::EndModal(code);
}
