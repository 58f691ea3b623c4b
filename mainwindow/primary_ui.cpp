#include "primary_ui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

Orvantel_Primary_UI::Orvantel_Primary_UI(const wxString& title, Orvantel::Capture_State* state,
                                         Orvantel::Main_Settings* settings)
    : Orvantel_Primary_UI_02(title)
{
    capture_state_ptr = state;
    settings_ptr = settings;
}

Orvantel_Primary_UI::~Orvantel_Primary_UI() = default;

void Orvantel_Primary_UI::build_main_window(int)
{
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    // Log pane: view choice, Log Active, Clear Log, and the three views (Orv shown first).
    log_panel = new wxPanel(this, wxID_ANY);
    auto* log_sizer = new wxBoxSizer(wxVERTICAL);
    auto* log_tools = new wxBoxSizer(wxHORIZONTAL);
    const wxString views[] = {"Orv Log", "INDI Log", "Combined Log"};
    log_view_choice = new wxChoice(log_panel, 17009, wxDefaultPosition, wxDefaultSize, 3, views);
    log_view_choice->SetSelection(0);
    log_active_box = new wxCheckBox(log_panel, 17010, "Log Active");
    log_active_box->SetValue(true);
    auto* clear = new wxButton(log_panel, 17011, "Clear Log");
    log_tools->Add(log_view_choice, 0, wxALL, 2);
    log_tools->Add(log_active_box, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    log_tools->Add(clear, 0, wxALL, 2);
    log_sizer->Add(log_tools, 0, wxEXPAND);
    auto* orv = new wxListBox(log_panel, wxID_ANY);
    auto* indi = new wxListBox(log_panel, wxID_ANY);
    auto* combined = new wxListBox(log_panel, wxID_ANY);
    for (wxListBox* box : {orv, indi, combined})
        log_sizer->Add(box, 1, wxEXPAND);
    indi->Hide();
    combined->Hide();
    log_panel->SetSizer(log_sizer);
    attach_log_views(orv, indi, combined);
    for (int id : {17009, 17010, 17011}) {
        Bind(wxEVT_CHOICE, &Orvantel_Primary_UI::on_log_pane, this, id);
        Bind(wxEVT_CHECKBOX, &Orvantel_Primary_UI::on_log_pane, this, id);
        Bind(wxEVT_BUTTON, &Orvantel_Primary_UI::on_log_pane, this, id);
    }
    top->Add(log_panel, 1, wxEXPAND);

    // Side-panel column.
    side_panel_column = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(340, -1), wxVSCROLL);
    side_panel_column->SetScrollRate(0, 10);
    side_panel_sizer = new wxBoxSizer(wxVERTICAL);
    side_panel_column->SetSizer(side_panel_sizer);
    top->Add(side_panel_column, 0, wxEXPAND);
    SetSizer(top);

    menu_bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(10000, "Exit");
    menu_bar->Append(file, "File");
    auto* options = new wxMenu;
    options->AppendCheckItem(10012, "Automatically check for new versions");
    options->AppendCheckItem(10009, "Remember Startup Size");
    options->AppendCheckItem(10010, "Connection Monitor: Enabled");
    options->AppendCheckItem(10011, "Activate Debugging Mode");
    menu_bar->Append(options, "Options");
    SetMenuBar(menu_bar);

    // Fields: 1 CORES, 2 DRIVE, 4 DEPTH, 6 STATUS.
    CreateStatusBar(7);

    load_advanced_config(side_panel_column, side_panel_sizer);
    side_panel_column->FitInside();
    Layout();
}

void Orvantel_Primary_UI::set_connection_monitor_menu(bool enabled)
{
    if (!menu_bar)
        return;
    if (wxMenuItem* item = menu_bar->FindItem(10010)) {
        item->SetItemLabel(enabled ? "Connection Monitor: Enabled" : "Connection Monitor: Disabled");
        item->Check(enabled);
    }
}

void Orvantel_Primary_UI::relayout_controls()
{
    Layout();
}
