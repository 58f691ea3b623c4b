#include "dialogs/options/ui_options_ser.h"

#include "app/gui_helpers.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <mutex>
#include <utility>

using namespace Orvantel;

namespace {

constexpr int id_ok = 10000;
constexpr int id_cancel = 10001;
constexpr int id_time_stamps = 10002;
constexpr int id_text = 10003;

} // namespace

wxBEGIN_EVENT_TABLE(UI_Options_SER, wxDialog)
    EVT_BUTTON(id_ok, UI_Options_SER::on_ok)
    EVT_BUTTON(id_cancel, UI_Options_SER::on_cancel)
    EVT_TEXT(id_text, UI_Options_SER::on_text_changed)
    EVT_CLOSE(UI_Options_SER::on_close)
wxEND_EVENT_TABLE()

UI_Options_SER::UI_Options_SER(const wxString& title, Main_Settings* record)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      settings(record)
{
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    build_fields();
    load_values();
    Fit();
    Layout();
    Centre(wxBOTH);
}

void UI_Options_SER::build_fields()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    auto* column = new wxBoxSizer(wxVERTICAL);
    wxPanel* panel = create_default_panel(this, column);
    std::vector<wxWindow*> labels;
    auto row = [&](const char* text) {
        qzStaticText* label = create_static_text(panel, text, font);
        wxTextCtrl* field = create_text_ctrl(panel, id_text, font, true);
        field->SetMinSize(wxSize(250, -1));
        field->SetMaxSize(wxSize(-1, 30));
        // The size of the header's text fields; the fields refuse further typing.
        field->SetMaxLength(ser_text_characters);
        grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(field, 1, wxEXPAND);
        labels.push_back(label);
        return field;
    };
    telescope = row("Telescope:");
    camera = row("Camera:");
    observer = row("Observer:");
    equalise_window_sizes(labels.data(), int(labels.size()));
    time_stamps = create_check_box(panel, id_time_stamps, "Use SER timestamps", font, true);
    time_stamps->SetMinSize(wxSize(-1, 30));
    time_stamps->SetValue(true);
    column->Add(grid, 0, wxEXPAND | wxALL, 5);
    column->Add(time_stamps, 0, wxALL, 5);
    top->Add(panel, 0, wxEXPAND | wxALL, 5);
    top->Add(button_row(this, font, id_ok, "OK", id_cancel, "Cancel"), 0, wxEXPAND | wxALL, 5);
    SetSizer(top);
}

void UI_Options_SER::load_values()
{
    // A longer stored text (an older settings file) would not go into the field at all.
    const auto fill = [](wxTextCtrl* field, const std::string& stored) {
        field->SetValue(to_wx(stored).Left(ser_text_characters));
    };
    const auto& ser = settings->Metadata_SER;
    fill(telescope, ser.telescope_name);
    fill(camera, ser.camera_name);
    fill(observer, ser.observer_name);
    time_stamps->SetValue(ser.ser_time_stamps);
}

void UI_Options_SER::on_text_changed(wxCommandEvent&)
{
    // One character before the limit: the next is the last the header takes.
    if (telescope && telescope->GetLineLength(0) == ser_text_characters - 1)
        message_box("The SER file format only allows up to 40 characters.", "Warning",
                    wxOK | wxICON_WARNING | wxCENTRE, this);
}

void UI_Options_SER::on_ok(wxCommandEvent&)
{
    for (wxTextCtrl* field : {camera, observer, telescope})
        if (field->GetValue().empty()) {
            message_box("Please complete all fields on this form before continuing.", "Critical Error",
                        wxOK | wxICON_ERROR | wxCENTRE, this);
            return;
        }
    // The header keeps 40 bytes of each text: one that does not fit as typed is not cut behind
    // the user's back.
    for (const auto& [field, name] : {std::pair{telescope, "Telescope"}, std::pair{camera, "Camera"},
                                      std::pair{observer, "Observer"}})
        if (const std::string problem = ser_text_problem(name, from_wx(field->GetValue())); !problem.empty()) {
            message_box(problem, "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
            return;
        }
    {
        // A capture may be opening a SER file with these right now.
        std::lock_guard texts(settings->metadata_lock);
        auto& ser = settings->Metadata_SER;
        ser.telescope_name = from_wx(telescope->GetValue());
        ser.observer_name = from_wx(observer->GetValue());
        ser.camera_name = from_wx(camera->GetValue());
        ser.ser_time_stamps = time_stamps->GetValue();
    }
    finish_dialog(*this, 0);
}

void UI_Options_SER::on_cancel(wxCommandEvent&) { finish_dialog(*this, 0); }

void UI_Options_SER::on_close(wxCloseEvent&) { finish_dialog(*this, 0); }
