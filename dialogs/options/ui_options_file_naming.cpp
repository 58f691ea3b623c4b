#include "dialogs/options/ui_options_file_naming.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/settings_files.h"
#include "app/widgets/folder_chooser.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <wx/valtext.h>
#include <wx/utils.h>
#include <wx/radiobut.h>

#include <ctime>
#include <mutex>

using namespace Orvantel;

namespace {

constexpr int id_ok = 10000;
constexpr int id_cancel = 10001;
constexpr int id_change = 10002;
constexpr int id_folder = 10003;
constexpr int id_name = 10004;
constexpr int id_index = 10005;
constexpr int id_timestamp = 10006;
constexpr int id_separate = 10007;
constexpr int id_stamp_form = 10008;

UI__Options_1::Folder_Prompt& folder_prompt()
{
    static UI__Options_1::Folder_Prompt prompt;
    return prompt;
}

} // namespace

wxBEGIN_EVENT_TABLE(UI__Options_1, wxDialog)
    EVT_CLOSE(UI__Options_1::on_close)
    EVT_BUTTON(id_cancel, UI__Options_1::on_cancel)
    EVT_BUTTON(id_ok, UI__Options_1::on_ok)
    EVT_BUTTON(id_change, UI__Options_1::on_change_folder)
    EVT_RADIOBUTTON(id_stamp_form, UI__Options_1::on_stamp_form_changed)
    EVT_CHECKBOX(id_timestamp, UI__Options_1::on_timestamp_toggled)
    EVT_CHECKBOX(id_separate, UI__Options_1::on_separate_dirs_toggled)
    EVT_TEXT(id_index, UI__Options_1::on_name_or_index_changed)
    EVT_TEXT(id_name, UI__Options_1::on_name_or_index_changed)
    EVT_TEXT(id_folder, UI__Options_1::on_folder_text_changed)
wxEND_EVENT_TABLE()

void UI__Options_1::set_folder_prompt(Folder_Prompt prompt) { folder_prompt() = std::move(prompt); }

UI__Options_1::UI__Options_1(const wxString& title, Main_Settings* record, int mode)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      settings(record), naming_mode(mode)
{
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    build_layout();
    load_values();
    update_example();
    Fit();
    Layout();
    Centre(wxBOTH);
}

void UI__Options_1::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto label = [this](wxWindow* parent, const char* text) { return create_static_text(parent, text, font); };
    auto field = [this](wxWindow* parent, int id, const wxValidator& validator, bool editable) {
        wxTextCtrl* text = create_text_ctrl_validated(parent, id, validator, font, false);
        text->SetMinSize(wxSize(300, -1));
        text->SetMaxSize(wxSize(-1, 30));
        text->SetEditable(editable);
        return text;
    };

    // Row 1: folder, name, index.
    auto* names = new wxFlexGridSizer(4, 5, 5);
    names->AddGrowableCol(1);
    wxPanel* names_panel = create_default_panel(this, names);
    qzStaticText* folder_label = label(names_panel, "Save Folder:");
    qzStaticText* name_label = label(names_panel, "Object Name:");
    qzStaticText* index_label = label(names_panel, "File Index:");
    folder = field(names_panel, id_folder, wxDefaultValidator, true);
    name = field(names_panel, id_name, wxDefaultValidator, true);
    index = field(names_panel, id_index, make_numeric_validator(false), true);
    free_space = label(names_panel, "");
    wxButton* change = create_button(names_panel, id_change, "&Change", font, button_border_style);
    names->Add(folder_label, 0, wxALIGN_CENTER_VERTICAL);
    names->Add(folder, 1, wxEXPAND);
    names->Add(change, 0, wxALIGN_CENTER_VERTICAL);
    names->Add(free_space, 0, wxALIGN_CENTER_VERTICAL);
    names->Add(name_label, 0, wxALIGN_CENTER_VERTICAL);
    names->Add(name, 1, wxEXPAND);
    names->AddSpacer(0);
    names->AddSpacer(0);
    names->Add(index_label, 0, wxALIGN_CENTER_VERTICAL);
    names->Add(index, 1, wxEXPAND);
    wxWindow* labels[] = {folder_label, name_label, index_label};
    equalise_window_sizes(labels, 3);

    // Row 2: the time stamp.
    auto* stamps = new wxBoxSizer(wxVERTICAL);
    wxPanel* stamp_panel = create_default_panel(this, stamps);
    timestamp = create_check_box(stamp_panel, id_timestamp, "Use Timestamp", font, false);
    time_only = new wxRadioButton(stamp_panel, id_stamp_form, "HH_MM_SS", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    date_and_time = new wxRadioButton(stamp_panel, id_stamp_form, "YY_MM_DD__HH_MM_SS");
    time_only->SetFont(font);
    date_and_time->SetFont(font);
    stamps->Add(timestamp, 0, wxALL, 5);
    stamps->Add(time_only, 0, wxLEFT | wxRIGHT, 10);
    stamps->Add(date_and_time, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

    // Row 3: the example.
    auto* example_row = new wxBoxSizer(wxHORIZONTAL);
    wxPanel* example_panel = create_default_panel(this, example_row);
    example = create_text_ctrl(example_panel, wxID_ANY, font, false);
    example->SetMaxSize(wxSize(-1, 30));
    example_row->Add(label(example_panel, "Example of Output File:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    example_row->Add(example, 1, wxEXPAND | wxALL, 5);

    // Row 4: folders of image sets.
    auto* folders = new wxBoxSizer(wxVERTICAL);
    wxPanel* folder_panel = create_default_panel(this, folders);
    separate_folders = create_check_box(folder_panel, id_separate, "Save Image Sets into Separate Directories", font, true);
    auto* rule_row = new wxBoxSizer(wxHORIZONTAL);
    folder_rule = create_choice(folder_panel, wxID_ANY, font);
    folder_rule->SetMaxSize(wxSize(-1, 30));
    rule_row->Add(label(folder_panel, "Folder Naming Rules:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    rule_row->Add(folder_rule, 1, wxEXPAND | wxALL, 5);
    folders->Add(separate_folders, 0, wxALL, 5);
    folders->Add(rule_row, 0, wxEXPAND);

    top->Add(names_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(stamp_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(example_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(folder_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(button_row(this, font, id_ok, "&OK", id_cancel, "Cance&l"), 0, wxEXPAND | wxALL, 5);
    SetSizer(top);
}

void UI__Options_1::load_values()
{
    const auto& files = settings->Filename_Parameters;
    const auto& capture = settings->Capture_Parameters;
    folder_rule->Append("Time Stamp (H:M)");
    folder_rule->Append("Date and Time Stamp (YY-MM-DD H:M)");
    folder->SetValue(to_wx(files.path));
    timestamp->SetValue(capture.timestamp_toggle);
    separate_folders->SetValue(capture.save_directory_toggle);
    time_only->SetValue(capture.timestamp_std);
    date_and_time->SetValue(capture.timestamp_adv);
    if (capture.save_directory_option >= 0 && capture.save_directory_option < int(folder_rule->GetCount()))
        folder_rule->SetSelection(capture.save_directory_option);
    // Filling the name resets the index field (capture naming); the stored index follows.
    name->SetValue(to_wx(naming_mode == snapshot_naming ? files.snapshot_prefix : files.prefix));
    index->SetValue(std::to_string(files.index));
    time_only->Enable(timestamp->GetValue());
    date_and_time->Enable(timestamp->GetValue());
    folder_rule->Enable(separate_folders->GetValue());
    show_free_space(folder->GetValue());
}

void UI__Options_1::show_free_space(const wxString& path)
{
    free_space->set_label(to_wx(disk_space_text(2, from_wx(path)) + " Free"));
}

void UI__Options_1::update_example()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    example->ChangeValue(to_wx(example_file_name(from_wx(name->GetValue()), from_wx(index->GetValue()),
                                                   timestamp->GetValue(), date_and_time->GetValue(), parts)));
}

bool UI__Options_1::store_values()
{
    const std::string folder_text = from_wx(folder->GetValue());
    const std::string name_text = from_wx(name->GetValue());
    const std::string index_text = from_wx(index->GetValue());
    if (const std::string problem = file_naming_problem(folder_text, name_text, index_text); !problem.empty()) {
        message_box(problem, "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return false;
    }
    auto& capture = settings->Capture_Parameters;
    capture.timestamp_toggle = timestamp->GetValue();
    capture.timestamp_std = time_only->GetValue();
    capture.timestamp_adv = date_and_time->GetValue();
    capture.save_directory_toggle = separate_folders->GetValue();
    capture.save_directory_option = folder_rule->GetSelection() < 0 ? 0 : folder_rule->GetSelection();
    // The capture thread may be naming a file from these.
    std::lock_guard names(settings->file_names_lock);
    auto& files = settings->Filename_Parameters;
    files.path = folder_text;
    files.index = int32_t(leading_integer(index_text));
    if (naming_mode == snapshot_naming)
        files.snapshot_prefix = name_text;
    else
        files.prefix = name_text;
    return true;
}

void UI__Options_1::on_close(wxCloseEvent&) { finish_dialog(*this, 0); }

void UI__Options_1::on_cancel(wxCommandEvent&) { finish_dialog(*this, 0); }

void UI__Options_1::on_ok(wxCommandEvent&)
{
    if (store_values())
        finish_dialog(*this, 0);
}

void UI__Options_1::on_change_folder(wxCommandEvent&)
{
    std::optional<wxString> chosen;
    if (folder_prompt()) {
        chosen = folder_prompt()(this);
    } else {
        // "~/" is the home folder: GTK's chooser takes the text literally and, finding no such
        // folder, opens in its Recent view instead.
        chosen = Orvantel::Widgets::choose_folder(this, "Select you image save location", wxGetHomeDir(), 0);
    }
    if (!chosen)
        return;
    if (chosen->length() > max_folder_characters) {
        message_box("Warning.\n\nThe file path cannot be longer than 200 characters.", "Warning",
                    wxOK | wxICON_INFORMATION | wxCENTRE, this);
        return;
    }
    if (chosen->empty())
        return;
    folder->SetValue(*chosen);
    folder->SetToolTip(*chosen);
    show_free_space(*chosen);
    Layout();
}

void UI__Options_1::on_stamp_form_changed(wxCommandEvent&) { update_example(); }

void UI__Options_1::on_timestamp_toggled(wxCommandEvent&)
{
    time_only->Enable(timestamp->GetValue());
    date_and_time->Enable(timestamp->GetValue());
    update_example();
}

void UI__Options_1::on_separate_dirs_toggled(wxCommandEvent&) { folder_rule->Enable(separate_folders->GetValue()); }

void UI__Options_1::on_name_or_index_changed(wxCommandEvent& event)
{
    // Events of the fields being filled during construction come before the example exists.
    if (!name || !index || !example)
        return;
    if (name->GetValue().length() > max_prefix_characters) {
        message_box("Warning.\n\nThe file prefix cannot be longer than 30 characters", "Warning",
                    wxOK | wxICON_INFORMATION | wxCENTRE, this);
        return;
    }
    // A new capture name starts its numbering again at 1. The snapshot name is not the
    // capture's: its edit leaves the capture index where it is (captures would otherwise
    // start again over the files already saved).
    if (event.GetId() == id_name && naming_mode == capture_naming)
        index->ChangeValue("1");
    update_example();
}

void UI__Options_1::on_folder_text_changed(wxCommandEvent&)
{
    if (folder)
        folder->SetToolTip(folder->GetValue());
}
