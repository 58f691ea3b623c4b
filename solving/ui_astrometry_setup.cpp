#include "ui_astrometry_setup.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/folder_chooser.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "solving/astap.h"
#include "solving/astrometry_net.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <charconv>
#include <climits>
#include <stdexcept>

namespace Orvantel_Astrometry {

namespace {

enum : int {
    id_ok = 1000,
    id_cancel = 1001,
    id_change_save_path = 1002,
    id_change_astap_path = 1003,
    id_test = 1004,
    id_test_cancel = 1005,
    id_change_database = 1006,
    id_scale = 1007,
    id_solver_choice = 1008,
    id_checked_field = 1009,   // the time-out and the search radius: a change re-checks the settings
};

const char* invalid_index_text = "Invalid plate solver index, index has been reset - please try again.";

wxTextValidator digits_only()
{
    wxTextValidator v(wxFILTER_INCLUDE_CHAR_LIST);
    v.SetCharIncludes("0123456789");
    return v;
}

// The digits the text begins with, 0 when there are none; too many digits give the largest value.
int32_t leading_digits(const wxString& text)
{
    int64_t value = 0;
    for (wxUniChar c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(value);
}

// The whole text as a decimal number that fits in 32 bits.
bool whole_number(const wxString& text, int32_t& value)
{
    const std::string s = text.utf8_string();
    if (s.empty())
        return false;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
}

wxString text_of(const std::string& s)
{
    return Orvantel::to_wx(s);
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

int32_t& solver_setting(Orvantel::Advanced_Config& config, int dialog_kind)
{
    switch (dialog_kind) {
    case dialog_solve_image: return config.solver.type_image;
    case dialog_meridian_flip: return config.solver.type_flip;
    default: return config.solver.type_main;
    }
}

UI_Astrometry_Setup::UI_Astrometry_Setup(Orvantel::Advanced_Config& record, int kind, Setup_Choosers chooser_functions)
    : config(record), dialog_kind(kind), choosers(std::move(chooser_functions))
{
    // An unknown solver is refused before any window exists, so nothing is left on screen.
    int32_t& setting = solver_setting(config, dialog_kind);
    if (setting != solver_astap && setting != solver_web) {
        append_log("The specified plate solver is not implemented");
        setting = solver_astap;
        throw std::runtime_error(invalid_index_text);
    }
    Create(nullptr, wxID_ANY, "Astrometry Setup", wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    build();
    select_solver(setting);
    load_settings();
    run_test();
}

UI_Astrometry_Setup::~UI_Astrometry_Setup()
{
    // The solver cancels and waits for its worker before the events' target goes.
    solver.reset();
}

void UI_Astrometry_Setup::build()
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    const wxFont fixed = Orvantel::make_font(8, wxFONTFAMILY_MODERN);
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto label = [&](wxWindow* parent, const wxString& text) { return create_static_text(parent, text, font); };
    auto row = [] { return new wxBoxSizer(wxHORIZONTAL); };
    const int flags = wxALIGN_CENTER_VERTICAL | wxALL;

    // General area.
    auto* general_sizer = new wxBoxSizer(wxVERTICAL);
    wxPanel* general = create_default_panel(this, general_sizer);
    {
        auto* r = row();
        r->Add(label(general, "Plate Solver:"), 0, flags, 3);
        ui.solver_choice = create_choice(general, id_solver_choice, font);
        r->Add(ui.solver_choice, 1, flags, 3);
        general_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(general, "Solver Timeout"), 0, flags, 3);
        ui.timeout = create_text_ctrl_validated(general, id_checked_field, digits_only(), font, false);
        ui.timeout->SetToolTip("Shows the amount of time allowed in seconds before plate solves automatically cancel.");
        r->Add(ui.timeout, 0, flags, 3);
        r->Add(label(general, "Seconds"), 0, flags, 3);
        general_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(general, "Save Path:"), 0, flags, 3);
        ui.save_path = create_text_ctrl(general, wxID_ANY, font, false);
        ui.save_path->SetToolTip("The path where temporary files are saved during plate solving.");
        r->Add(ui.save_path, 1, flags, 3);
        r->Add(create_button(general, id_change_save_path, "Change", font, 0), 0, flags, 3);
        general_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(general, "Mount Settle:"), 0, flags, 3);
        ui.settle = create_text_ctrl_validated(general, wxID_ANY, digits_only(), font, false);
        ui.settle->SetToolTip("Specify the amount of time in seconds required before imaging the starfield.");
        r->Add(ui.settle, 0, flags, 3);
        r->Add(label(general, "Number of Solves:"), 0, flags, 3);
        ui.solve_count = create_text_ctrl_validated(general, wxID_ANY, digits_only(), font, false);
        ui.solve_count->SetToolTip(
            "Specify the number of plate solves required to achieve the required target accuracy.");
        r->Add(ui.solve_count, 0, flags, 3);
        r->Add(label(general, "Target Accuracy"), 0, flags, 3);
        ui.accuracy = create_text_ctrl_validated(general, wxID_ANY, digits_only(), font, false);
        ui.accuracy->SetToolTip("Specify the target accuracy for plate solving in arcseconds.\n\nThis will determine "
                                "how accurately the object will be centred.");
        r->Add(ui.accuracy, 0, flags, 3);
        r->Add(label(general, "arcsec"), 0, flags, 3);
        general_sizer->Add(r, 0, wxEXPAND);
    }
    top->Add(general, 0, wxEXPAND | wxALL, 5);

    // ASTAP area.
    auto* astap_sizer = new wxBoxSizer(wxVERTICAL);
    ui.astap_area = create_default_panel(this, astap_sizer);
    wxPanel* a = ui.astap_area;
    {
        auto* r = row();
        r->Add(label(a, "ASTAP Path:"), 0, flags, 3);
        ui.astap_path = create_text_ctrl(a, wxID_ANY, font, false);
        r->Add(ui.astap_path, 1, flags, 3);
        ui.astap_path_button = create_button(a, id_change_astap_path, "Change Path", font, 0);
        r->Add(ui.astap_path_button, 0, flags, 3);
        astap_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(a, "ASTAP State:"), 0, flags, 3);
        ui.astap_state = create_text_ctrl(a, wxID_ANY, font, false);
        r->Add(ui.astap_state, 1, flags, 3);
        ui.astap_led = create_led(a, font);
        r->Add(ui.astap_led, 0, flags, 3);
        astap_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(a, "ASTAP Search Radius:"), 0, flags, 3);
        ui.radius = create_text_ctrl_validated(a, id_checked_field, digits_only(), font, false);
        r->Add(ui.radius, 0, flags, 3);
        r->Add(label(a, "Degrees"), 0, flags, 3);
        ui.auto_fov = create_check_box(a, wxID_ANY, "Set ASTAP Field of View to Auto", font, true);
        ui.auto_fov->SetToolTip("Improves solver success rates if the field of view is very small or if the field "
                                "of view is not accurately known.\n\nThis option will cause ASTAP plate solves to be "
                                "much slower especially if used in conjunction with a large radius.");
        r->Add(ui.auto_fov, 0, flags, 3);
        astap_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(a, "Database Path:"), 0, flags, 3);
        ui.database = create_text_ctrl(a, wxID_ANY, font, true);
        r->Add(ui.database, 1, flags, 3);
        r->Add(create_button(a, id_change_database, "Change Path", font, 0), 0, flags, 3);
        astap_sizer->Add(r, 0, wxEXPAND);
    }
    top->Add(ui.astap_area, 0, wxEXPAND | wxALL, 5);

    // Web-service area.
    auto* web_sizer = new wxBoxSizer(wxVERTICAL);
    ui.web_area = create_default_panel(this, web_sizer);
    wxPanel* w = ui.web_area;
    {
        auto* r = row();
        r->Add(label(w, "URL:"), 0, flags, 3);
        ui.url = create_text_ctrl(w, wxID_ANY, font, true);
        r->Add(ui.url, 1, flags, 3);
        r->Add(label(w, "Port:"), 0, flags, 3);
        ui.port = create_text_ctrl_validated(w, wxID_ANY, digits_only(), font, false);
        r->Add(ui.port, 0, flags, 3);
        ui.test_button = create_button(w, id_test, "Test", font, 0);
        r->Add(ui.test_button, 0, flags, 3);
        web_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(w, "API Key:"), 0, flags, 3);
        ui.api_key = create_text_ctrl_styled(w, wxID_ANY, wxDefaultValidator, font, wxTE_PASSWORD);
        r->Add(ui.api_key, 1, flags, 3);
        web_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(w, "State:"), 0, flags, 3);
        ui.web_state = create_text_ctrl(w, wxID_ANY, font, false);
        r->Add(ui.web_state, 1, flags, 3);
        ui.web_led = create_led(w, font);
        r->Add(ui.web_led, 0, flags, 3);
        web_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        r->Add(label(w, "Scale Image:"), 0, flags, 3);
        ui.scale = create_reset_slider(w, id_scale);
        ui.scale->SetRange(20, 100);
        const char* tip = "Reduce the size of the image being uploaded to Astrometry.net";
        ui.scale->SetToolTip(tip);
        r->Add(ui.scale, 1, flags, 3);
        ui.scale_text = create_text_ctrl(w, wxID_ANY, font, false);
        ui.scale_text->SetToolTip(tip);
        r->Add(ui.scale_text, 0, flags, 3);
        web_sizer->Add(r, 0, wxEXPAND);
    }
    {
        auto* r = row();
        auto option = [&](const wxString& name, wxChoice*& choice) {
            r->Add(label(w, name), 0, flags, 3);
            choice = create_choice(w, wxID_ANY, font);
            choice->Append("YES");
            choice->Append("NO");
            choice->Append("Default");
            choice->InvalidateBestSize();
            choice->SetMinSize(wxSize(choice->GetBestSize().x, -1));   // wide enough for its entries
            r->Add(choice, 0, flags, 3);
        };
        option("Publicly Visible:", ui.publicly_visible);
        option("Allow Modifications:", ui.allow_modifications);
        option("Allow Commercial:", ui.allow_commercial);
        web_sizer->Add(r, 0, wxEXPAND);
    }
    top->Add(ui.web_area, 0, wxEXPAND | wxALL, 5);

    // Log and buttons.
    top->Add(create_static_text(this, "Astrometric Log:", font), 0, wxLEFT | wxTOP, 5);
    ui.log_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 150), 0, nullptr, wxLB_HSCROLL);
    ui.log_list->SetFont(fixed);
    top->Add(ui.log_list, 1, wxEXPAND | wxALL, 5);
    auto* buttons = row();
    buttons->AddStretchSpacer();
    ui.ok_button = create_button(this, id_ok, "OK", font, 0);
    buttons->Add(ui.ok_button, 0, wxALL, 5);
    buttons->Add(create_button(this, id_cancel, "Cancel", font, 0), 0, wxALL, 5);
    top->Add(buttons, 0, wxEXPAND);
    SetSizerAndFit(top);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);

    Bind(wxEVT_BUTTON, &UI_Astrometry_Setup::on_button, this);
    Bind(wxEVT_CHOICE, &UI_Astrometry_Setup::on_button, this, id_solver_choice);
    Bind(wxEVT_TEXT, &UI_Astrometry_Setup::on_text, this, id_checked_field);
    Bind(wxEVT_SLIDER, &UI_Astrometry_Setup::on_scale, this, id_scale);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Astrometry_Setup::on_close, this);
    Bind(EVT_ORV_QZ, &UI_Astrometry_Setup::on_solver_event, this, event_validation_failed, event_validation_passed);
}

void UI_Astrometry_Setup::select_solver(int kind)
{
    solver.reset();
    if (kind == solver_web) {
        solver = std::make_unique<Astrometry_Net>(this);
    } else if (kind == solver_astap) {
        solver = std::make_unique<Astap>(this);
    } else {
        append_log("The specified plate solver is not implemented");
        kind_in_use = -1;
        solver_setting(config, dialog_kind) = solver_astap;
        throw std::runtime_error(invalid_index_text);
    }
    kind_in_use = kind;
}

void UI_Astrometry_Setup::show_area(int kind)
{
    ui.astap_area->Show(kind == solver_astap);
    ui.web_area->Show(kind != solver_astap);
    Layout();
    Fit();
}

void UI_Astrometry_Setup::load_settings()
{
    const auto& s = config.solver;
    std::vector<std::string> names;
    solver->solver_names(names);
    ui.solver_choice->Clear();
    for (const std::string& n : names)
        ui.solver_choice->Append(text_of(n));
    ui.solver_choice->SetSelection(solver_setting(config, dialog_kind));
    show_area(ui.solver_choice->GetSelection());

    ui.timeout->ChangeValue(wxString::Format("%u", unsigned(s.timeout)));
    ui.save_path->ChangeValue(text_of(s.tmp_image_path));
    ui.save_path->SetToolTip(text_of(s.tmp_image_path));
    ui.settle->ChangeValue(wxString::Format("%u", unsigned(s.mount_settle_time)));
    ui.solve_count->ChangeValue(wxString::Format("%u", unsigned(s.solve_count)));
    ui.accuracy->ChangeValue(wxString::Format("%u", unsigned(s.target_accuracy)));
    ui.astap_path->ChangeValue(text_of(s.astap_path));
    ui.astap_path->SetToolTip(text_of(s.astap_path));
    ui.astap_state->ChangeValue("Not Configured");
    ui.radius->ChangeValue(wxString::Format("%d", s.astap_radius));
    ui.auto_fov->SetValue(s.astap_auto_fov);
    ui.database->ChangeValue(text_of(s.astap_star_database));
    ui.database->SetToolTip(text_of(s.astap_star_database));
    ui.url->ChangeValue(text_of(s.astrometry_net_url));
    ui.port->ChangeValue(wxString::Format("%u", unsigned(s.astrometry_net_port)));
    ui.api_key->ChangeValue(text_of(s.astrometry_net_apikey));
    ui.web_state->ChangeValue("Not Configured");
    const int percent = static_cast<int>(s.astrometry_net_image_scale * 100);
    ui.scale->SetValue(percent);
    ui.scale_text->ChangeValue(wxString::Format("%d %%", percent));
    auto option = [](wxChoice* choice, int value) { choice->SetSelection(value >= 0 && value <= 2 ? value : 2); };
    option(ui.publicly_visible, s.astrometry_net_piblically_visible);
    option(ui.allow_modifications, s.astrometry_net_allow_modifications);
    option(ui.allow_commercial, s.astrometry_net_allow_commercial_use);
    append_log("Default configuration loaded.");
}

void UI_Astrometry_Setup::set_idle(bool idle)
{
    ui.astap_path_button->Enable(idle);
    ui.ok_button->Enable(idle);
    ui.url->Enable(idle);
    ui.port->Enable(idle);
    ui.api_key->Enable(idle);
    ui.test_button->SetLabel(idle ? "Test" : "CANCEL");
    ui.test_button->SetId(idle ? id_test : id_test_cancel);
    ui.test_button->Enable();
}

void UI_Astrometry_Setup::run_test()
{
    set_idle(false);
    Solve_Request request;
    if (kind_in_use == solver_web) {
        request.host = ui.url->GetValue().utf8_string();
        request.port = leading_digits(ui.port->GetValue());
        request.api_key = ui.api_key->GetValue().utf8_string();
        ui.web_led->set_off();
        ui.web_led->start_blink();
        // Busy from the call on: the worker runs before its first event arrives.
        test_busy = true;
    } else {
        request.astap_path = ui.astap_path->GetValue().utf8_string();
        ui.astap_led->start_blink();
    }
    test_passed = false;
    try {
        solver->validate(request);
    } catch (const std::exception& e) {
        test_busy = false;
        (kind_in_use == solver_web ? ui.web_state : ui.astap_state)->ChangeValue(text_of(e.what()));
        (kind_in_use == solver_web ? ui.web_led : ui.astap_led)->set_off();
        append_log(text_of(e.what()));
        set_idle(true);
    }
}

void UI_Astrometry_Setup::on_solver_event(Orv_QZ_Event& event)
{
    const int id = event.GetId();
    const wxString text = event.GetString();
    switch (event_solver_kind(event)) {
    case solver_web:
        if (id == event_validation_progress) {
            test_busy = true;
            ui.web_state->ChangeValue("Connecting...");
            append_log(text);
        } else if (id == event_validation_failed) {
            test_busy = false;
            ui.web_state->ChangeValue(text);
            ui.web_led->set_off();
            append_log(text);
            set_idle(true);
        } else if (id == event_validation_passed) {
            test_busy = false;
            ui.web_state->ChangeValue(text);
            ui.web_led->set_on();
            test_passed = true;
            append_log(text);
            set_idle(true);
            check_configuration();
        }
        break;
    case solver_astap:
        if (id == event_validation_progress) {
            ui.astap_state->ChangeValue("");
            append_log(text);
        } else if (id == event_validation_failed) {
            ui.astap_state->ChangeValue(text);
            ui.astap_led->set_off();
            set_idle(true);
            append_log(text);
        } else if (id == event_validation_passed) {
            ui.astap_state->ChangeValue(text);
            ui.astap_led->set_on();
            test_passed = true;
            set_idle(true);
            check_configuration();
            append_log(text);
        }
        break;
    default:
        break;
    }
}

void UI_Astrometry_Setup::check_configuration()
{
    const bool filled = !ui.radius->IsEmpty() && !ui.save_path->IsEmpty() && !ui.timeout->IsEmpty();
    append_log(test_passed && filled ? "Solver configuration appears to be functional."
                                     : "Solver configuration is invalid.");
}

bool UI_Astrometry_Setup::check_busy()
{
    // Raised when a web test is started and lowered by its result, so a solver whose worker is
    // just ending after its result does not count as busy.
    if (test_busy) {
        Orvantel::message_box("An operation is in progress.\n\nYou must cancel the current operation before using "
                              "this option.",
                              "Operating in Progress", wxICON_INFORMATION | wxOK, this);
        ui.solver_choice->SetSelection(kind_in_use);
        return false;
    }
    kind_in_use = ui.solver_choice->GetSelection();
    return true;
}

std::string UI_Astrometry_Setup::choose_folder(const wxString& message, const std::string& start)
{
    if (choosers.folder)
        return choosers.folder(start);
    const auto chosen = Orvantel::Widgets::choose_folder(this, message, text_of(start));
    return chosen ? chosen->utf8_string() : std::string();
}

void UI_Astrometry_Setup::on_button(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_ok: {
        if (!check_busy())
            return;
        const int32_t radius = leading_digits(ui.radius->GetValue());
        if (radius > 40 && ui.auto_fov->GetValue()) {
            const int answer = Orvantel::message_box(
                "Setting a radius of " + std::to_string(radius) +
                    " and 'Auto Filed of View' could take longer to solve.\n\nDo you want to use this configuration?",
                "Information", wxYES_NO | wxICON_QUESTION, this);
            if (answer != wxYES)
                return;
        }
        if (save_settings())
            close_with(0);
        return;
    }
    case id_cancel:
        if (check_busy())
            close_with(1);
        return;
    case id_change_save_path: {
        const std::string folder = choose_folder("Select the save location for the images to be plate solved.",
                                                 ui.save_path->GetValue().utf8_string());
        if (!folder.empty()) {
            ui.save_path->ChangeValue(text_of(folder));
            ui.save_path->SetToolTip(text_of(folder));
        }
        return;
    }
    case id_change_astap_path: {
        const std::string start = folder_of(ui.astap_path->GetValue().utf8_string());
        std::string path;
        if (choosers.file) {
            path = choosers.file(start);
        } else {
            const auto chosen = Orvantel::Widgets::choose_file(this, "Specify path to the Plate Solver",
                                                               text_of(start), wxEmptyString,
                                                               "Plate Solver EXE (*.exe)|*",
                                                               wxFD_OPEN | wxFD_FILE_MUST_EXIST);
            if (chosen)
                path = chosen->utf8_string();
        }
        if (!path.empty()) {
            ui.astap_state->ChangeValue("");
            ui.astap_path->ChangeValue(text_of(path));
            ui.astap_path->SetToolTip(text_of(path));
            run_test();
        }
        return;
    }
    case id_test:
        run_test();
        return;
    case id_test_cancel:
        append_log("Attempting to kill the connection, please wait");
        ui.test_button->Disable();
        ui.web_state->ChangeValue("Cancelling...");
        try {
            solver->cancel();
        } catch (const std::exception& e) {
            append_log(text_of(e.what()));
        }
        return;
    case id_change_database: {
        // A cancelled chooser keeps the folder the field holds.
        const std::string folder =
            choose_folder("Select location of the ASTAP star database.", ui.database->GetValue().utf8_string());
        if (!folder.empty()) {
            ui.database->ChangeValue(text_of(folder));
            ui.database->SetToolTip(text_of(folder));
        }
        return;
    }
    case id_solver_choice:
        if (!check_busy())
            return;
        try {
            select_solver(ui.solver_choice->GetSelection());
        } catch (const std::exception& e) {
            append_log(text_of(e.what()));
            return;
        }
        show_area(kind_in_use);
        run_test();
        return;
    default:
        event.Skip();
    }
}

void UI_Astrometry_Setup::on_text(wxCommandEvent&)
{
    check_configuration();
}

void UI_Astrometry_Setup::on_scale(wxCommandEvent&)
{
    ui.scale_text->ChangeValue(wxString::Format("%d %%", ui.scale->GetValue()));
}

void UI_Astrometry_Setup::on_close(wxCloseEvent& event)
{
    if (check_busy()) {
        close_with(1);
        return;
    }
    if (event.CanVeto())
        event.Veto();
}

bool UI_Astrometry_Setup::save_settings()
{
    // The strictly read fields are checked first, so that a refused save changes nothing.
    int32_t settle = 0, count = 0, accuracy = 0;
    const std::pair<wxTextCtrl*, const char*> strict[] = {
        {ui.settle, "Mount Settle:"}, {ui.solve_count, "Number of Solves:"}, {ui.accuracy, "Target Accuracy"}};
    int32_t* values[] = {&settle, &count, &accuracy};
    for (int i = 0; i < 3; ++i) {
        if (!whole_number(strict[i].first->GetValue(), *values[i])) {
            Orvantel::message_box(std::string("The value of \"") + strict[i].second +
                                      "\" must be a whole number of at most ten digits.",
                                  "Error", wxICON_ERROR | wxOK, this);
            return false;
        }
    }
    auto& s = config.solver;
    solver_setting(config, dialog_kind) = ui.solver_choice->GetSelection();
    s.astap_path = ui.astap_path->GetValue().utf8_string();
    s.astap_radius = leading_digits(ui.radius->GetValue());
    s.tmp_image_path = ui.save_path->GetValue().utf8_string();
    s.timeout = leading_digits(ui.timeout->GetValue());
    s.astap_auto_fov = ui.auto_fov->GetValue();
    s.astap_star_database = ui.database->GetValue().utf8_string();
    s.astrometry_net_piblically_visible = ui.publicly_visible->GetSelection();
    s.astrometry_net_allow_modifications = ui.allow_modifications->GetSelection();
    s.astrometry_net_allow_commercial_use = ui.allow_commercial->GetSelection();
    s.astrometry_net_url = ui.url->GetValue().utf8_string();
    s.astrometry_net_port = leading_digits(ui.port->GetValue());
    s.astrometry_net_apikey = ui.api_key->GetValue().utf8_string();
    s.mount_settle_time = settle;
    s.solve_count = count;
    s.target_accuracy = accuracy;
    s.astrometry_net_image_scale = ui.scale->GetValue() / 100.0;
    return true;
}

void UI_Astrometry_Setup::append_log(const wxString& text)
{
    if (text == last_log_line)
        return;
    last_log_line = text;
    if (ui.log_list) {
        ui.log_list->Insert("[SOLVER] " + text, 0);
        // The newest line is the first: the view goes back to it.
        ui.log_list->SetFirstItem(0);
    }
    log_line("[SOLVER] " + text.utf8_string(), Log_Level::info);
}

void UI_Astrometry_Setup::close_with(int code)
{
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
    Destroy();
}

int run_astrometry_setup(Orvantel::Advanced_Config& config, int dialog_kind, Setup_Choosers choosers)
{
    UI_Astrometry_Setup* dialog = nullptr;
    try {
        dialog = new UI_Astrometry_Setup(config, dialog_kind, std::move(choosers));
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxICON_ERROR | wxOK);
        return -1;
    }
    // The dialog destroys itself when it closes.
    return dialog->ShowModal();
}

} // namespace Orvantel_Astrometry
