#include "dialogs/info/ui_about_dialog.h"
#include "app/wx_text.h"

#include "app/gui_helpers.h"
#include "app/version_info.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/info/info_pictures.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

namespace {

const char* const copyright_line = "Copyright (C) 2018-2026 The Orvantel Zivizuv developers";
const char* const author_line = "Written by the Orvantel team (support@orvantel.org)";

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(UI__AboutDialog, wxDialog)
    EVT_CLOSE(UI__AboutDialog::on_close)
    EVT_BUTTON(UI__AboutDialog::id_ok, UI__AboutDialog::on_ok)
wxEND_EVENT_TABLE()
// clang-format on

UI__AboutDialog::UI__AboutDialog(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      title_font(Orvantel::make_font(17, wxFONTFAMILY_DEFAULT)),
      subtitle_font(Orvantel::make_font(9, wxFONTFAMILY_DEFAULT)),
      text_font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT)),
      agreement_font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT))
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    {
        // A picture that does not decode must not put a log box in front of the dialog.
        wxLogNull quiet;
        row->Add(new wxStaticBitmap(this, wxID_ANY, Orvantel::logo_picture()), 0, wxTOP | wxLEFT | wxRIGHT, 25);
        build_info_column(column);
    }
    row->Add(column, 1, wxEXPAND | wxRIGHT, 10);
    outer->Add(row, 0, wxEXPAND);
    build_agreement(outer);

    auto* border = new wxBoxSizer(wxVERTICAL);
    border->Add(outer, 1, wxEXPAND | wxALL, 5);
    SetSizerAndFit(border);
    Layout();
    Centre(wxBOTH);
}

void UI__AboutDialog::build_info_column(wxSizer* column)
{
    Orvantel::Version_Record record;
    Orvantel::init_version_record(record);
    // The version fills the record's status and branch, which the build line shows.
    const std::string version = Orvantel::get_software_version(record);
    const std::pair<std::string, const wxFont*> texts[] = {
        {"Orvantel Zivizuv", &title_font},
        {copyright_line, &subtitle_font},
        {"Software Version: " + version, &text_font},
        {author_line, &text_font},
        {"Build: " + Orvantel::get_platform_text(record), &text_font},
        {Orvantel::get_cpu_architecture(record, true), &text_font},
        {"Build Date: " + Orvantel::get_build_date(record), &text_font},
    };
    for (size_t i = 0; i < std::size(texts); ++i) {
        qzStaticText* line = create_static_text(this, Orvantel::to_wx(texts[i].first), *texts[i].second);
        lines.push_back(line);
        column->Add(line, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, i == 2 ? 20 : 10);
    }
    wxButton* ok = create_button(this, id_ok, "OK", text_font, button_border_style);
    ok->SetMinSize(wxSize(-1, 40));
    ok->SetDefault();
    column->Add(ok, 0, wxEXPAND | wxTOP, 20);
    Orvantel::free_version_record(record);
}

void UI__AboutDialog::build_agreement(wxSizer* outer)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, sizer);
    for (const char* text :
         {"The downloading and or use of this software means that the downloader and or user agrees to abide by this "
          "agreement. The software is provided on an AS IS basis without warranty of any kind, express or implied, "
          "including fitness for any particular purpose. In no event shall the copyright holder be liable for any "
          "damages of any kind, whether in contract, tort or otherwise arising out of or in connection with the "
          "software, its use, or any other dealings with the software.",
          "In plain words, you use this software entirely at your own risk and you agree that the copyright holder "
          "provides no warranty of any kind and will not be liable in any way for anything arising from the use of the "
          "software. The software may not be re-distributed, repackaged or sold. If you do not agree with this "
          "agreement, then you do not have permission to use the software."}) {
        qzStaticText* paragraph = create_static_text(panel, text, agreement_font);
        paragraph->Wrap(530);
        sizer->Add(paragraph, 0, wxALL, 5);
    }
    outer->Add(panel, 0, wxEXPAND | wxALL, 10);
}

void UI__AboutDialog::on_close(wxCloseEvent&)
{
    end_modal_run();
}

void UI__AboutDialog::on_ok(wxCommandEvent&)
{
    end_modal_run();
}

int UI__AboutDialog::ShowModal()
{
    const int code = wxDialog::ShowModal();
    // Destroyed only now: the toolkit may delete a destroyed window while its modal loop
    // still winds down, and the loop's end touches the window.
    Destroy();
    return code;
}

void UI__AboutDialog::end_modal_run()
{
    if (IsModal())
        EndModal(0);
    else
        Destroy();
}
