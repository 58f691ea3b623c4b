#include "dialogs/options/ui_custom_resolution.h"

#include "app/gui_helpers.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "camera/cam_processor.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include <algorithm>

namespace {

int limit_of(uint16_t maximum)
{
    return maximum > 0 ? int(maximum) : 65535;
}

} // namespace

UI__CustomResolution::UI__CustomResolution(wxWindow* parent, const wxString& title, Orvantel::Cam_Processor& camera,
                                           uint16_t& width, uint16_t& height, bool& cancelled)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      width_out(width),
      height_out(height),
      cancelled_out(cancelled)
{
    cancelled_out = true;
    const wxFont font = Orvantel::make_font(9, wxFONTFAMILY_DEFAULT);
    const int max_w = limit_of(camera.get_max_width());
    const int max_h = limit_of(camera.get_max_height());
    uint16_t current_w = 0;
    uint16_t current_h = 0;
    camera.get_resolution(current_w, current_h);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    wxPanel* panel = create_default_panel(this, grid);
    width_spin = create_spin_ctrl(panel, wxID_ANY, font, true);
    width_spin->SetRange(1, max_w);
    width_spin->SetValue(std::clamp(int(current_w ? current_w : max_w), 1, max_w));
    height_spin = create_spin_ctrl(panel, wxID_ANY, font, true);
    height_spin->SetRange(1, max_h);
    height_spin->SetValue(std::clamp(int(current_h ? current_h : max_h), 1, max_h));
    grid->Add(create_static_text(panel, "Width:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(width_spin, 1, wxEXPAND | wxALL, 5);
    grid->Add(create_static_text(panel, "Height:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(height_spin, 1, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* ok = create_button(this, wxID_OK, "OK", font, button_border_style);
    wxButton* cancel = create_button(this, wxID_CANCEL, "Cancel", font, button_border_style);
    ok->SetDefault();
    buttons->Add(ok, 1, wxALL, 5);
    buttons->Add(cancel, 1, wxALL, 5);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    outer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(outer);
    Centre(wxBOTH);

    Bind(wxEVT_BUTTON, &UI__CustomResolution::on_ok, this, wxID_OK);
    Bind(wxEVT_BUTTON, &UI__CustomResolution::on_cancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &UI__CustomResolution::on_close, this);
}

void UI__CustomResolution::on_ok(wxCommandEvent&)
{
    width_out = uint16_t(width_spin->GetValue());
    height_out = uint16_t(height_spin->GetValue());
    cancelled_out = false;
    EndModal(wxID_OK);
}

void UI__CustomResolution::on_cancel(wxCommandEvent&)
{
    cancelled_out = true;
    EndModal(wxID_CANCEL);
}

void UI__CustomResolution::on_close(wxCloseEvent&)
{
    cancelled_out = true;
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Destroy();
}
