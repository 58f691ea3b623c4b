#include "dialogs/options/option_dialog_support.h"

#include "app/program_values.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/widget_helpers.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace Orvantel {

void finish_dialog(wxDialog& dialog, int code)
{
    // A modal dialog goes once its loop has returned to the opener (run_option_dialog): the
    // loop may still run idle time, which deletes what is marked for it, before it returns.
    if (dialog.IsModal())
        dialog.EndModal(code);
    else
        dialog.Destroy();
}

int run_option_dialog(wxDialog* dialog)
{
    Widgets::place_on_parent(dialog);
    Widgets::close_on_escape(dialog);
    const int result = dialog->ShowModal();
    dialog->Destroy();
    return result;
}

wxBoxSizer* button_row(wxWindow* parent, const wxFont& font, int first_id, const wxString& first_label, int second_id,
                       const wxString& second_label, wxButton** first, wxButton** second)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxButton* a = create_button(parent, first_id, first_label, font, button_border_style);
    wxButton* b = create_button(parent, second_id, second_label, font, button_border_style);
    a->SetDefault();
    row->Add(a, 1, wxEXPAND | wxALL, 5);
    row->Add(b, 1, wxEXPAND | wxALL, 5);
    if (first)
        *first = a;
    if (second)
        *second = b;
    return row;
}

int explanation_wrap_width()
{
    return explanation_wrap_width_for(font_size_addition);
}

} // namespace Orvantel
