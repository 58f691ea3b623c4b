#include "dialogs/info/version_check.h"
#include "app/wx_text.h"

#include "app/gui_helpers.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/info/info_pictures.h"
#include "dialogs/info/open_link.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

// clang-format off
wxBEGIN_EVENT_TABLE(Version_Check, wxDialog)
    EVT_BUTTON(Version_Check::id_ok, Version_Check::on_ok)
    EVT_HYPERLINK(Version_Check::id_download, Version_Check::on_link)
    EVT_CLOSE(Version_Check::on_close)
wxEND_EVENT_TABLE()
// clang-format on

Version_Check::Version_Check(const wxString& title, bool* auto_check, bool manual, const std::string& running_version,
                             const std::string& latest_version, const std::string& download_page)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      auto_check(auto_check),
      manual(manual),
      download_page(download_page),
      font_8(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT)),
      font_9(Orvantel::make_font(9, wxFONTFAMILY_DEFAULT)),
      font_12(Orvantel::make_font(12, wxFONTFAMILY_DEFAULT)),
      font_fixed(Orvantel::make_font(8, wxFONTFAMILY_MODERN))
{
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 5);
    right->Add(create_static_text(this, "New Version Available", font_12), 0, wxALIGN_CENTER | wxALL, 5);
    right->Add(new wxStaticLine(this), 0, wxEXPAND | wxALL, 5);

    auto* versions = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, versions);
    versions->Add(create_static_text(panel, Orvantel::to_wx("Current Version : " + running_version), font_fixed), 0, wxALL, 5);
    versions->Add(create_static_text(panel, Orvantel::to_wx("New Version     : " + latest_version), font_fixed), 0, wxALL, 5);
    right->Add(panel, 0, wxEXPAND | wxALL, 5);

    link = new wxHyperlinkCtrl(this, id_download, "Download Link", download_page);
    link->SetFont(font_12);
    right->Add(link, 0, wxALIGN_CENTER | wxALL, 10);
    check = create_check_box(this, wxID_ANY, "Auto check at startup", font_8, false);
    check->SetValue(auto_check && *auto_check);
    right->Add(check, 0, wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, Orvantel::update_picture()), 0, wxALL, 10);
    row->Add(right, 1, wxEXPAND | wxALL, 5);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(row, 1, wxEXPAND);
    wxButton* ok = create_button(this, id_ok, "OK", font_9, button_border_style);
    ok->SetDefault();
    outer->Add(ok, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(outer);
    Centre(wxBOTH);
    // Escape is the close box: the option stays as it was.
    Orvantel::Widgets::close_on_escape(this);
}

void Version_Check::on_ok(wxCommandEvent&)
{
    if (auto_check)
        *auto_check = check->GetValue();
    EndModal(0);
}

void Version_Check::on_link(wxHyperlinkEvent&)
{
    // Opened by us, through xdg-open, rather than by the control itself.
    Orvantel::open_web_page(download_page);
    if (!manual)
        EndModal(0);
}

void Version_Check::on_close(wxCloseEvent&)
{
    EndModal(0);
}

namespace Orvantel {

bool present_version_check(const Version_Check_Result& result, const wxString& title, bool manual, bool* auto_check,
                           const std::string& running_version, const std::string& download_page)
{
    if (result.failed) {
        if (manual)
            QZ_MessageBox(nullptr).show("Version Check",
                                        Orvantel::to_wx("Unable to get version information from the server.\n\n" + result.error), 0);
        return false;
    }
    if (result.comparison.verdict != Version_Verdict::newer) {
        if (manual)
            QZ_MessageBox(nullptr).show("Version Check", Orvantel::to_wx(result.comparison.message), 0);
        return false;
    }
    auto* dialog = new Version_Check(title, auto_check, manual, running_version, result.comparison.latest, download_page);
    dialog->ShowModal();
    dialog->Destroy();
    return true;
}

} // namespace Orvantel
