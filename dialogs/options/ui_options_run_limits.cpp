#include "dialogs/options/ui_options_run_limits.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <wx/valtext.h>
#include <wx/spinctrl.h>

using namespace Orvantel;

namespace {

constexpr int id_ok = 10000;
constexpr int id_cancel = 10001;
constexpr int id_kind = 10002;

wxSpinCtrl* make_spin(wxWindow* parent, const wxFont& font, int maximum, int value)
{
    auto* spin = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS | wxSP_WRAP, 0, maximum, value);
    spin->SetFont(font);
    spin->SetMaxSize(wxSize(-1, 30));
    return spin;
}

} // namespace

wxBEGIN_EVENT_TABLE(UI__Options_2, wxDialog)
    EVT_CLOSE(UI__Options_2::on_close)
    EVT_BUTTON(id_cancel, UI__Options_2::on_cancel)
    EVT_BUTTON(id_ok, UI__Options_2::on_ok)
    EVT_CHOICE(id_kind, UI__Options_2::on_kind_changed)
wxEND_EVENT_TABLE()

UI__Options_2::UI__Options_2(const wxString& title, Main_Settings* record)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      settings(record)
{
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    build_layout();
    load_values();
    show_limit_page();
    Centre(wxBOTH);
}

void UI__Options_2::build_layout()
{
    main_sizer = new wxBoxSizer(wxVERTICAL);
    auto label = [this](wxWindow* parent, const char* text) { return create_static_text(parent, text, font); };
    auto digits = [this](wxWindow* parent) {
        wxTextCtrl* text = create_text_ctrl_validated(parent, wxID_ANY, make_numeric_validator(false), font, false);
        text->SetMaxSize(wxSize(-1, 30));
        return text;
    };
    auto above = [&](wxWindow* parent, const char* text, wxSpinCtrl* spin) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(label(parent, text), 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 3);
        column->Add(spin, 0, wxEXPAND);
        return column;
    };

    auto* kind_row = new wxBoxSizer(wxHORIZONTAL);
    wxPanel* kind_panel = create_default_panel(this, kind_row);
    kind = create_choice(kind_panel, id_kind, font);
    kind->SetMinSize(wxSize(250, -1));
    kind->SetMaxSize(wxSize(-1, 30));
    kind_row->Add(kind, 1, wxEXPAND | wxALL, 5);

    auto* page_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* page_panel = create_default_panel(this, page_column);

    // Frame Limit.
    auto* frames_page = new wxBoxSizer(wxHORIZONTAL);
    frames = digits(page_panel);
    frames_page->Add(label(page_panel, "Frames:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    frames_page->Add(frames, 1, wxEXPAND | wxALL, 5);

    // Time Limit: the seconds run to 500 as the minutes do.
    auto* time_page = new wxBoxSizer(wxHORIZONTAL);
    minutes = make_spin(page_panel, font, 500, 0);
    seconds = make_spin(page_panel, font, 500, 0);
    time_page->Add(above(page_panel, "< Minutes >", minutes), 1, wxEXPAND | wxALL, 5);
    time_page->Add(above(page_panel, "< Seconds >", seconds), 1, wxEXPAND | wxALL, 5);

    // Timelapse.
    auto* lapse_page = new wxBoxSizer(wxVERTICAL);
    auto* groups_row = new wxBoxSizer(wxHORIZONTAL);
    groups = digits(page_panel);
    groups->SetToolTip("Enter the total number of groups required.\n\nExample: If saving 100 frames every 30 seconds "
                       "and the total group count is set to 10 then 1000 frames will be saved.");
    groups_row->Add(label(page_panel, "Total Groups:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    groups_row->Add(groups, 1, wxEXPAND | wxALL, 5);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    wxPanel* inner_panel = create_default_panel(page_panel, inner);
    auto* save_row = new wxBoxSizer(wxHORIZONTAL);
    group_frames = digits(inner_panel);
    save_row->Add(label(inner_panel, "Save:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    save_row->Add(group_frames, 1, wxEXPAND | wxALL, 5);
    save_row->Add(label(inner_panel, "Frames, Every;"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* interval_row = new wxBoxSizer(wxHORIZONTAL);
    interval_minutes = make_spin(inner_panel, font, 500, 0);
    interval_seconds = make_spin(inner_panel, font, 59, 0);
    interval_row->Add(above(inner_panel, "< Minutes >", interval_minutes), 1, wxEXPAND | wxALL, 5);
    interval_row->Add(above(inner_panel, "< Seconds >", interval_seconds), 1, wxEXPAND | wxALL, 5);
    pause_timer = create_check_box(inner_panel, wxID_ANY, "Pause Timer when Capturing", font, true);
    pause_timer->SetToolTip("Turning this option off will not work if the time required to capture the frames "
                            "exceeds the time interval above.");
    separate_files = create_check_box(inner_panel, wxID_ANY, "Create Separate Files/Directories for Each Group", font,
                                      true);
    immediate_start = create_check_box(inner_panel, wxID_ANY, "Start Immediately", font, true);
    inner->Add(save_row, 0, wxEXPAND);
    inner->Add(interval_row, 0, wxEXPAND);
    for (wxCheckBox* box : {pause_timer, separate_files, immediate_start})
        inner->Add(box, 0, wxALL, 5);
    lapse_page->Add(groups_row, 0, wxEXPAND);
    lapse_page->Add(inner_panel, 0, wxEXPAND | wxALL, 5);

    // Manual.
    auto* manual_page = new wxBoxSizer(wxHORIZONTAL);
    manual_page->Add(label(page_panel, "No Additional Parameters"), 0, wxALL, 10);

    pages[0] = frames_page;
    pages[1] = time_page;
    pages[2] = lapse_page;
    pages[3] = manual_page;
    for (wxSizer* page : pages)
        page_column->Add(page, 0, wxEXPAND);

    main_sizer->Add(kind_panel, 0, wxEXPAND | wxALL, 5);
    main_sizer->Add(page_panel, 1, wxEXPAND | wxALL, 5);
    main_sizer->Add(button_row(this, font, id_ok, "&OK", id_cancel, "&Cancel"), 0, wxEXPAND | wxALL, 5);
    SetSizer(main_sizer);
}

void UI__Options_2::load_values()
{
    const auto& c = settings->Capture_Parameters;
    for (int k = 0; k <= 3; ++k)
        kind->Append(to_wx(run_limit_name(k)));
    frames->SetValue(std::to_string(uint32_t(c.run_duration_frames)));
    groups->SetValue(std::to_string(uint32_t(c.run_duration_tlaps_intervals)));
    group_frames->SetValue(std::to_string(uint32_t(c.run_duration_tlaps_frames)));
    minutes->SetValue(c.run_duration_min);
    seconds->SetValue(c.run_duration_sec);
    interval_minutes->SetValue(c.run_duration_tlaps_min);
    interval_seconds->SetValue(int(c.run_duration_tlaps_sec));
    // Any other stored kind is the manual one, as its name says.
    kind->SetSelection(c.run_duration_opt >= 0 && c.run_duration_opt <= 3 ? c.run_duration_opt : 3);
    pause_timer->SetValue(c.run_duration_tlaps_timer_stop);
    separate_files->SetValue(c.run_duration_tlaps_separate_files);
    immediate_start->SetValue(c.run_duration_tlaps_immediate_start);
}

int UI__Options_2::shown_page() const
{
    const int selection = kind->GetSelection();
    return selection >= 0 && selection <= 2 ? selection : 3;
}

void UI__Options_2::show_limit_page()
{
    const int page = shown_page();
    for (int k = 0; k < 4; ++k)
        pages[k]->ShowItems(k == page);
    for (wxSizer* p : pages)
        p->Layout();
    main_sizer->Layout();
    Fit();
    Layout();
}

void UI__Options_2::on_close(wxCloseEvent&) { finish_dialog(*this, 0); }

void UI__Options_2::on_cancel(wxCommandEvent&) { finish_dialog(*this, 0); }

void UI__Options_2::on_ok(wxCommandEvent&)
{
    Run_Limit_Fields fields;
    fields.kind = kind->GetSelection();
    fields.frames = from_wx(frames->GetValue());
    fields.minutes = minutes->GetValue();
    fields.seconds = seconds->GetValue();
    fields.groups = from_wx(groups->GetValue());
    fields.group_frames = from_wx(group_frames->GetValue());
    fields.interval_minutes = interval_minutes->GetValue();
    fields.interval_seconds = interval_seconds->GetValue();
    if (const std::string problem = run_limit_problem(fields); !problem.empty()) {
        message_box(problem, "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return;
    }
    auto& c = settings->Capture_Parameters;
    c.run_duration_frames = leading_int32(fields.frames);
    c.run_duration_min = fields.minutes;
    c.run_duration_sec = fields.seconds;
    c.run_duration_tlaps_intervals = leading_int32(fields.groups);
    c.run_duration_tlaps_frames = leading_int32(fields.group_frames);
    c.run_duration_tlaps_timer_stop = pause_timer->GetValue();
    c.run_duration_tlaps_min = fields.interval_minutes;
    c.run_duration_tlaps_sec = double(fields.interval_seconds);
    c.run_duration_tlaps_separate_files = separate_files->GetValue();
    c.run_duration_opt = fields.kind;
    c.run_duration_tlaps_immediate_start = immediate_start->GetValue();
    finish_dialog(*this, 0);
}

void UI__Options_2::on_kind_changed(wxCommandEvent&) { show_limit_page(); }
