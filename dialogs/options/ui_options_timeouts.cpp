#include "dialogs/options/ui_options_timeouts.h"

#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <wx/valtext.h>

using namespace Orvantel;

namespace {

constexpr int id_ok = 10000;
constexpr int id_cancel = 10001;
constexpr int id_monitor = 10002;
constexpr int id_adaptive = 10003;
constexpr int id_no_timeout = 10004;
constexpr int id_camera_timeout = 10005;
constexpr int unsupported_class = 3;

const char* const infinite = "Infinite";

const char* const monitor_tip = "Specify a timeout value for the connection monitor.\n\nThe value entered here will "
                                "automatically be added to the exposure time. If the camera does not deliver a frame "
                                "within this time then the connection monitor will attempt to reset the camera.";
const char* const camera_tip = "Specify a timeout value for the camera.\n\nThe value entered here will automatically "
                               "be added to the exposure time. If the camera does not deliver a frame within this "
                               "time, then the software will flag an error.\n\nIf you are using a slow computer then "
                               "this values should be larger.";
const char* const dropped_tip = "If there is a connection problem during long exposure, some cameras will continue to "
                                "deliver frames. These frames are considered dropped frames by Orvantel.\n\nSpecify a "
                                "number of dropped frames before Orvantel will alert the user.";
const char* const adaptive_tip = "Some functions within Orvantel are computationally heavy.\n\nOn slower machines, "
                                 "functions such as advanced transforms can take much longer to run and so cause the "
                                 "connection monitor to undergo false positives.\n\nThis function will automatically "
                                 "extend the timeout values based on the options selected.";
const char* const no_timeout_tip = "If checked, this will disable all camera timeouts.\n\nPlease note, if the camera "
                                   "goes offline then the software will not notify the user.";
const char* const move_tip = "Specify how long a filter wheel or a focuser may report nothing of a move before "
                             "the move is given up.\n\nA slow filter wheel may need a longer time.";
const char* const monitor_only_tip = "This option is only available when using the connection manager";
const char* const unmonitored_only_tip = "This option is only available when the connection manager is disabled";

} // namespace

wxBEGIN_EVENT_TABLE(UI__Options_3, wxDialog)
    EVT_CLOSE(UI__Options_3::on_close)
    EVT_BUTTON(id_cancel, UI__Options_3::on_cancel)
    EVT_BUTTON(id_ok, UI__Options_3::on_ok)
    EVT_CHECKBOX(id_monitor, UI__Options_3::on_monitor_toggled)
    EVT_CHECKBOX(id_no_timeout, UI__Options_3::on_no_timeout_toggled)
    EVT_TEXT(id_camera_timeout, UI__Options_3::on_camera_timeout_changed)
wxEND_EVENT_TABLE()

UI__Options_3::UI__Options_3(const wxString& title, Connection_Monitor_Settings* record, int32_t* move_seconds)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP),
      settings(record), move_timeout(move_seconds)
{
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    build_layout();
    dropped_frames->SetToolTip(dropped_tip);
    load_values();
    update_control_states();
    Fit();
    Layout();
    Centre(wxBOTH);
}

void UI__Options_3::build_layout()
{
    const int wrap = explanation_wrap_width();
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto text = [&](wxWindow* parent, const char* words) {
        qzStaticText* label = create_static_text(parent, words, font);
        label->Wrap(wrap);
        return label;
    };
    auto digits = [this](wxWindow* parent, int id, const wxValidator& validator) {
        wxTextCtrl* field = create_text_ctrl_validated(parent, id, validator, font, false);
        field->SetMaxSize(wxSize(-1, 30));
        return field;
    };
    auto line = [&](wxWindow* parent, wxWindow* label, wxTextCtrl* field, const char* unit) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        row->Add(field, 1, wxEXPAND | wxALL, 5);
        row->Add(create_static_text(parent, unit, font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return row;
    };

    auto* monitor_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* monitor_panel = create_default_panel(this, monitor_column);
    monitor = create_check_box(monitor_panel, id_monitor, "Use connection Monitor", font, true);
    adaptive = create_check_box(monitor_panel, id_adaptive, "Adaptive Timeouts", font, true);
    short_timeout = digits(monitor_panel, wxID_ANY, make_numeric_validator(false));
    long_timeout = digits(monitor_panel, wxID_ANY, make_numeric_validator(false));
    qzStaticText* short_label = create_static_text(monitor_panel, "Short Exposure Timeout:", font);
    qzStaticText* long_label = create_static_text(monitor_panel, "Long Exposure Timeout:", font);
    wxWindow* labels[] = {short_label, long_label};
    equalise_window_sizes(labels, 2);
    monitor_column->Add(text(monitor_panel,
                             "The connection monitor watches the connected camera and if it detects that the camera "
                             "has gone offline then it will automatically try to reinitialise the camera and cleanly "
                             "continue from the point of failure."),
                        0, wxALL, 5);
    monitor_column->Add(text(monitor_panel, "Use the timeout values below to optimise the connection manager."), 0,
                        wxALL, 5);
    monitor_column->Add(monitor, 0, wxALL, 5);
    monitor_column->Add(adaptive, 0, wxALL, 5);
    monitor_column->Add(line(monitor_panel, short_label, short_timeout, "Seconds"), 0, wxEXPAND);
    monitor_column->Add(line(monitor_panel, long_label, long_timeout, "Seconds"), 0, wxEXPAND);

    auto* camera_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* camera_panel = create_default_panel(this, camera_column);
    wxTextValidator signed_digits(wxFILTER_INCLUDE_CHAR_LIST);
    signed_digits.SetCharIncludes("0123456789-");
    camera_timeout = digits(camera_panel, id_camera_timeout, signed_digits);
    no_timeout = create_check_box(camera_panel, id_no_timeout, "Do not timeout the connection", font, true);
    camera_column->Add(text(camera_panel,
                            "If the connection monitor is disabled, then this timeout will be used to flag a failed "
                            "connection. In order to stop false positives, this timeout value should be set high."),
                       0, wxALL, 5);
    camera_column->Add(line(camera_panel, create_static_text(camera_panel, "Camera Timeout:", font), camera_timeout,
                            "Seconds"),
                       0, wxEXPAND);
    camera_column->Add(no_timeout, 0, wxALL, 5);

    auto* frames_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* frames_panel = create_default_panel(this, frames_column);
    dropped_frames = digits(frames_panel, wxID_ANY, make_numeric_validator(false));
    frames_column->Add(text(frames_panel,
                            "When operating in long exposure mode, some cameras will drop frames if there is a "
                            "connection problem. Orvantel will flag an error if the dropped frame count exceeds the "
                            "value below."),
                       0, wxALL, 5);
    frames_column->Add(text(frames_panel, "This value has no effect when operating in short exposure mode."), 0,
                       wxALL, 5);
    frames_column->Add(line(frames_panel, create_static_text(frames_panel, "Show Error After:", font), dropped_frames,
                            "Frames"),
                       0, wxEXPAND);

    top->Add(monitor_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(camera_panel, 0, wxEXPAND | wxALL, 5);
    top->Add(frames_panel, 0, wxEXPAND | wxALL, 5);

    if (move_timeout) {
        auto* move_column = new wxBoxSizer(wxVERTICAL);
        wxPanel* move_panel = create_default_panel(this, move_column);
        move_field = digits(move_panel, wxID_ANY, make_numeric_validator(false));
        move_field->SetToolTip(move_tip);
        move_column->Add(text(move_panel,
                              "A filter change or a focuser move is given up, with an error in the log, when the "
                              "device reports nothing of it for this long."),
                         0, wxALL, 5);
        move_column->Add(line(move_panel, create_static_text(move_panel, "Device Move Timeout:", font), move_field,
                              "Seconds"),
                         0, wxEXPAND);
        top->Add(move_panel, 0, wxEXPAND | wxALL, 5);
    }
    top->Add(button_row(this, font, id_ok, "&OK", id_cancel, "&Cancel"), 0, wxEXPAND | wxALL, 5);
    SetSizer(top);
}

void UI__Options_3::load_values()
{
    short_timeout->SetValue(std::to_string(settings->timeout_short));
    long_timeout->SetValue(std::to_string(settings->timeout_long));
    dropped_frames->SetValue(std::to_string(settings->timeout_frame_count));
    if (move_field)
        move_field->SetValue(std::to_string(*move_timeout));
    monitor->SetValue(settings->monitor_enabled);
    adaptive->SetValue(settings->timeout_adaptive);
    const bool never = settings->timeout_connection == -1;
    camera_timeout->SetValue(never ? wxString(infinite) : wxString(std::to_string(settings->timeout_connection)));
    no_timeout->SetValue(never);
    if (settings->monitor_class == unsupported_class) {
        // Told once the dialog stands on the screen, above it.
        Widgets::once_shown(this, [this] { connection_monitor_advice(unsupported_class, this); });
        for (wxWindow* w : std::initializer_list<wxWindow*>{monitor, adaptive, short_timeout, long_timeout})
            w->Disable();
        adaptive->SetValue(false);
    }
}

void UI__Options_3::update_control_states()
{
    if (settings->monitor_class == unsupported_class)
        return;
    const bool on = monitor->GetValue();
    short_timeout->Enable(on);
    long_timeout->Enable(on);
    adaptive->Enable(on);
    no_timeout->Enable(!on);
    if (on) {
        // The camera time-out is not used while the monitor runs: it keeps the value it has, so
        // OK stores back what the user set before.
        camera_timeout->Disable();
        adaptive->SetToolTip(adaptive_tip);
        short_timeout->SetToolTip(monitor_tip);
        long_timeout->SetToolTip(monitor_tip);
        no_timeout->SetToolTip(unmonitored_only_tip);
        camera_timeout->SetToolTip(unmonitored_only_tip);
        return;
    }
    if (no_timeout->GetValue()) {
        camera_timeout->Disable();
        camera_timeout->SetValue(infinite);
    } else {
        camera_timeout->Enable();
        camera_timeout->SetValue(remembered_timeout);
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{adaptive, short_timeout, long_timeout})
        w->SetToolTip(monitor_only_tip);
    no_timeout->SetToolTip(no_timeout_tip);
    camera_timeout->SetToolTip(camera_tip);
}

void UI__Options_3::on_close(wxCloseEvent&) { finish_dialog(*this, 0); }

void UI__Options_3::on_cancel(wxCommandEvent&) { finish_dialog(*this, 0); }

void UI__Options_3::on_ok(wxCommandEvent&)
{
    const std::string camera_text = no_timeout->GetValue() ? std::string("-1") : from_wx(camera_timeout->GetValue());
    const std::string long_text = from_wx(long_timeout->GetValue());
    const std::string short_text = from_wx(short_timeout->GetValue());
    const std::string frames_text = from_wx(dropped_frames->GetValue());
    const std::string move_text = move_field ? from_wx(move_field->GetValue()) : std::string();
    std::string problem = timeout_problem(long_text, short_text, frames_text, camera_text);
    if (problem.empty() && move_field)
        problem = move_timeout_problem(move_text);
    if (!problem.empty()) {
        message_box(problem, "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
        return;
    }
    if (move_field)
        *move_timeout = leading_int32(move_text);
    settings->timeout_long = leading_int32(long_text);
    settings->timeout_short = leading_int32(short_text);
    settings->timeout_frame_count = leading_int32(frames_text);
    settings->timeout_connection = leading_int32(camera_text);
    settings->monitor_enabled = monitor->GetValue();
    settings->timeout_adaptive = adaptive->GetValue();
    // For a camera that is not fully supported the choice lasts until the program ends.
    if (settings->monitor_class == 2)
        settings->primary_state = monitor->GetValue();
    finish_dialog(*this, 1);
}

void UI__Options_3::on_monitor_toggled(wxCommandEvent&)
{
    if (monitor->GetValue() && !connection_monitor_advice(settings->monitor_class, this))
        monitor->SetValue(false);
    update_control_states();
}

void UI__Options_3::on_no_timeout_toggled(wxCommandEvent&) { update_control_states(); }

void UI__Options_3::on_camera_timeout_changed(wxCommandEvent&)
{
    if (!camera_timeout || !no_timeout)
        return;
    const wxString text = camera_timeout->GetValue();
    if (!no_timeout->GetValue() && text != infinite)
        remembered_timeout = text;
}
