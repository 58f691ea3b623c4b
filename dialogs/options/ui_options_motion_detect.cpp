#include "dialogs/options/ui_options_motion_detect.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "camera/video_engine.h"
#include "dialogs/options/option_dialog_support.h"
#include "dialogs/options/option_rules.h"

#include <wx/valtext.h>

using namespace Orvantel;

namespace {

constexpr int id_slider = 0;
constexpr int id_value = 1;
constexpr int id_frames = 2;
constexpr int id_activate = 3;
constexpr int id_auto = 4;
constexpr int id_ok = 5;
constexpr int id_cancel = 6;
constexpr int id_reset_counter = 7;
constexpr int id_test = 8;
constexpr int id_reset_auto = 9;
constexpr int id_noise = 10;
constexpr int id_background = 11;
constexpr int id_performance = 12;
constexpr int id_scale = 13;

UI_Options_MotionDetect* open_instance = nullptr;

// Lives as long as the program: the engine and its detector keep its address.
class Motion_Report_Relay : public wxEvtHandler {
public:
    Motion_Report_Relay()
    {
        for (int id : {Ids::msg_motion_stop, Ids::msg_motion_count})
            Bind(wxEVT_TEXT, &Motion_Report_Relay::forward, this, id);
    }

private:
    void forward(wxCommandEvent& event)
    {
        if (UI_Options_MotionDetect* dialog = UI_Options_MotionDetect::open_dialog())
            dialog->GetEventHandler()->ProcessEvent(event);
    }
};

} // namespace

namespace Orvantel {

wxEvtHandler* motion_report_target()
{
    static Motion_Report_Relay* relay = new Motion_Report_Relay;
    return relay;
}

bool run_motion_detection_dialog(Capture_State& state, Cam_Processor* camera, Video_Engine* engine,
                                 bool capture_running)
{
    auto* dialog =
        new UI_Options_MotionDetect("Motion Detection", &state, camera, capture_running, engine != nullptr);
    if (engine)
        engine->set_dialog_target(motion_report_target());
    run_option_dialog(dialog);
    // An engine freed while the dialog was open is not touched again.
    if (engine && !dialog->engine_was_lost())
        engine->set_dialog_target(nullptr);
    const Motion_Settings* settings = state.motion_settings.load();
    return settings && settings->enabled.load();
}

} // namespace Orvantel

wxBEGIN_EVENT_TABLE(UI_Options_MotionDetect, wxDialog)
    EVT_CLOSE(UI_Options_MotionDetect::on_close)
    EVT_BUTTON(id_ok, UI_Options_MotionDetect::on_ok)
    EVT_BUTTON(id_cancel, UI_Options_MotionDetect::on_cancel)
    EVT_BUTTON(id_test, UI_Options_MotionDetect::on_start_stop_test)
    EVT_BUTTON(id_reset_counter, UI_Options_MotionDetect::on_reset_counter)
    EVT_BUTTON(id_auto, UI_Options_MotionDetect::on_auto_sensitivity)
    EVT_BUTTON(id_reset_auto, UI_Options_MotionDetect::on_reset_auto)
    EVT_SCROLL(UI_Options_MotionDetect::on_sensitivity_scroll)
    EVT_CHOICE(id_scale, UI_Options_MotionDetect::on_scale_changed)
    EVT_CHOICE(id_background, UI_Options_MotionDetect::on_background_changed)
    EVT_CHOICE(id_noise, UI_Options_MotionDetect::on_noise_changed)
    EVT_CHOICE(id_performance, UI_Options_MotionDetect::on_performance_changed)
    EVT_TEXT(id_frames, UI_Options_MotionDetect::on_frames_changed)
    EVT_TEXT(Ids::msg_motion_stop, UI_Options_MotionDetect::on_test_ended)
    EVT_TEXT(Ids::msg_motion_count, UI_Options_MotionDetect::on_motion_detected)
wxEND_EVENT_TABLE()

UI_Options_MotionDetect* UI_Options_MotionDetect::open_dialog() { return open_instance; }

void UI_Options_MotionDetect::engine_gone()
{
    UI_Options_MotionDetect* dialog = open_instance;
    if (!dialog || dialog->engine_lost)
        return;
    log_line("[MOTION] The camera goes: closing the motion detection dialog", Log_Level::info);
    dialog->engine_lost = true;
    dialog->test_state->engine_gone();
    dialog->show_test_state();
    dialog->close_dialog();
    // The reset frees the record next.
    dialog->settings = nullptr;
}

UI_Options_MotionDetect::UI_Options_MotionDetect(const wxString& title, Capture_State* capture_state,
                                                 Cam_Processor* camera, bool running, bool engine_present)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      state(capture_state), capture_running(running)
{
    font = make_font(8, wxFONTFAMILY_DEFAULT);
    build_layout();
    settings = &ensure_motion_settings(*state);
    test_state = std::make_unique<Motion_Test>(*state, camera, engine_present, capture_running);
    if (!open_instance)
        open_instance = this;
    load_values();
    Fit();
    Layout();
    Centre(wxBOTH);
}

UI_Options_MotionDetect::~UI_Options_MotionDetect()
{
    if (open_instance == this)
        open_instance = nullptr;
}

void UI_Options_MotionDetect::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto label = [this](wxWindow* parent, const char* text) { return create_static_text(parent, text, font); };
    auto choice = [this](wxWindow* parent, int id) {
        wxChoice* c = create_choice(parent, id, font);
        c->SetMaxSize(wxSize(-1, 30));
        return c;
    };
    auto line = [](std::initializer_list<std::pair<wxWindow*, int>> items) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (const auto& [w, stretch] : items)
            row->Add(w, stretch, (stretch ? int(wxEXPAND) : int(wxALIGN_CENTER_VERTICAL)) | wxALL, 5);
        return row;
    };

    auto* options = new wxBoxSizer(wxVERTICAL);
    wxPanel* options_panel = create_default_panel(this, options);
    qzStaticText* noise_label = label(options_panel, "Noise Compensation:");
    qzStaticText* background_label = label(options_panel, "Background Mode:");
    qzStaticText* performance_label = label(options_panel, "Performance Options:");
    noise = choice(options_panel, id_noise);
    background = choice(options_panel, id_background);
    performance = choice(options_panel, id_performance);
    frames = create_text_ctrl_validated(options_panel, id_frames, make_numeric_validator(false), font, false);
    frames->SetMaxSize(wxSize(-1, 30));
    wxWindow* labels[] = {noise_label, background_label, performance_label};
    equalise_window_sizes(labels, 3);
    options->Add(line({{noise_label, 0}, {noise, 1}}), 0, wxEXPAND);
    options->Add(line({{background_label, 0}, {background, 1}}), 0, wxEXPAND);
    options->Add(line({{performance_label, 0}, {performance, 1}}), 0, wxEXPAND);
    options->Add(line({{label(options_panel, "After motion stops, save:"), 0}, {frames, 1},
                       {label(options_panel, "Frames"), 0}}),
                 0, wxEXPAND);

    auto* sensitivity = new wxBoxSizer(wxVERTICAL);
    wxPanel* sensitivity_panel = create_default_panel(this, sensitivity);
    scale = choice(sensitivity_panel, id_scale);
    scale->SetToolTip("If the sensitivity slider hits maximum and there are still detections, then change the slider "
                      "scale with this control.\n\nThe automatic button should set this value to the required "
                      "position.");
    slider = create_slider(sensitivity_panel, id_slider, 0, 0, 5000);
    slider->SetMinSize(wxSize(100, -1));
    value = create_text_ctrl(sensitivity_panel, id_value, font, false);
    value->SetMinSize(wxSize(60, -1));
    value->SetMaxSize(wxSize(60, 30));
    auto_sensitivity = create_button(sensitivity_panel, id_auto, "Auto Sensitivity", font, button_border_style);
    auto_sensitivity->SetToolTip(
        "This button will attempt to automatically set the sensitivity for the connected camera while taking sensor "
        "noise into account. \n\nMake sure there's no motion before invoking this option and that you have the gain "
        "set at the required position.\n\nDepending upon sensor noise, You may have to press this button several "
        "times.");
    reset_auto = create_button(sensitivity_panel, id_reset_auto, "Reset Auto", font, button_border_style);
    sensitivity->Add(line({{label(sensitivity_panel, "Sensitivity Scale:"), 0}, {scale, 1}}), 0, wxEXPAND);
    sensitivity->Add(line({{label(sensitivity_panel, "Sensitivity:"), 0}, {slider, 1}, {value, 0}}), 0, wxEXPAND);
    sensitivity->Add(line({{auto_sensitivity, 1}, {reset_auto, 1}}), 0, wxEXPAND);

    auto* test_column = new wxBoxSizer(wxVERTICAL);
    wxPanel* test_panel = create_default_panel(this, test_column);
    start_test = create_button(test_panel, id_test, "Start Test", font, button_border_style);
    detections = create_text_ctrl(test_panel, wxID_ANY, font, false);
    reset_counter = create_button(test_panel, id_reset_counter, "Reset Counter", font, button_border_style);
    test_column->Add(start_test, 0, wxEXPAND | wxALL, 5);
    test_column->Add(line({{label(test_panel, "Current Detections:"), 0}, {detections, 1}, {reset_counter, 0}}), 0,
                     wxEXPAND);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    wxPanel* buttons_panel = create_default_panel(this, buttons);
    activate = create_check_box(buttons_panel, id_activate, "Activate", font, false);
    buttons->Add(activate, 0, wxALL, 5);
    buttons->Add(button_row(buttons_panel, font, id_ok, "&OK", id_cancel, "Cance&l"), 0, wxEXPAND);

    for (wxPanel* panel : {options_panel, sensitivity_panel, test_panel, buttons_panel})
        top->Add(panel, 0, wxEXPAND | wxALL, 5);
    SetSizer(top);
}

void UI_Options_MotionDetect::load_values()
{
    const Motion_Values v = read_motion_values(*settings);
    for (const char* item : {"Off", "Low", "Intermediate", "High", "Maximum"})
        noise->Append(item);
    for (const char* item : {"Dynamic", "Static"})
        background->Append(item);
    for (const char* item : {"Full Frame", "Scaled Frame"})
        performance->Append(item);
    for (const char* item : {"Normal", "Scale 1", "Scale 2", "Scale 3", "Scale 4"})
        scale->Append(item);
    const auto select = [](wxChoice* c, int n) {
        if (n >= 0 && n < int(c->GetCount()))
            c->SetSelection(n);
    };
    select(noise, v.noise_compensation);
    select(background, v.background_mode);
    select(performance, v.performance_mode);
    select(scale, v.sensitivity_scale);
    set_slider_range(v.sensitivity_scale);
    slider->SetValue(v.sensitivity);
    frames->ChangeValue(std::to_string(v.frames_after_motion));
    detections->ChangeValue("0");
    value->ChangeValue(to_wx(sensitivity_text(slider->GetValue())));
    activate->SetValue(v.activated);
    saved = v;
    show_test_state();
}

void UI_Options_MotionDetect::show_test_state()
{
    const bool usable = test_state->available();
    for (wxWindow* w : std::initializer_list<wxWindow*>{start_test, auto_sensitivity, reset_auto, reset_counter,
                                                        detections, activate})
        w->Enable(usable);
    const wxString tip = capture_running ? "Stop capturing to use the option" : "";
    for (wxWindow* w : std::initializer_list<wxWindow*>{start_test, auto_sensitivity, reset_auto, reset_counter,
                                                        detections, activate})
        w->SetToolTip(tip);
    start_test->SetLabel(to_wx(test_state->button_label()));
    detections->ChangeValue(to_wx(test_state->detections_text()));
}

void UI_Options_MotionDetect::set_slider_range(int scale_index)
{
    const Sensitivity_Range range = sensitivity_range(scale_index);
    slider->SetRange(range.minimum, range.maximum);
}

void UI_Options_MotionDetect::set_sensitivity(int v)
{
    const int scale_index = sensitivity_scale_of(v);
    scale->SetSelection(scale_index);
    set_slider_range(scale_index);
    slider->SetValue(v);
    value->ChangeValue(std::to_string(v));
    settings->pixel_threshold = v;
    settings->slider_scale = scale_index;
}

bool UI_Options_MotionDetect::can_close()
{
    if (test_state->can_close())
        return true;
    message_box("Stop test before closing this dialog", "Information", wxOK | wxICON_INFORMATION, this);
    return false;
}

bool UI_Options_MotionDetect::confirm_cancel()
{
    if (motion_values_edited(read_motion_values(*settings), saved) &&
        message_box("Changes have been made, cancelling will revert back to the previous values.\n\nDo you want to "
                    "cancel?",
                    "Information", wxYES_NO | wxICON_QUESTION, this) != wxYES)
        return false;
    write_motion_values(*settings, saved);
    return true;
}

void UI_Options_MotionDetect::leave_test()
{
    if (left || !settings)
        return;
    left = true;
    // No report reaches a dialog whose loop has ended.
    if (open_instance == this)
        open_instance = nullptr;
    // Ended from outside while testing: the engine ends its test run at the next frame.
    if (!test_state->can_close())
        settings->test_mode = false;
    if (!settings->enabled.load())
        settings->active = false;
}

void UI_Options_MotionDetect::EndModal(int code)
{
    leave_test();
    if (IsModal())
        wxDialog::EndModal(code);
}

void UI_Options_MotionDetect::on_close(wxCloseEvent&)
{
    if (can_close() && confirm_cancel())
        close_dialog();
}

void UI_Options_MotionDetect::on_cancel(wxCommandEvent&)
{
    if (can_close() && confirm_cancel())
        close_dialog();
}

void UI_Options_MotionDetect::close_dialog()
{
    leave_test();
    finish_dialog(*this, 0);
}

void UI_Options_MotionDetect::on_ok(wxCommandEvent&)
{
    if (!can_close())
        return;
    settings->level = noise->GetSelection();
    settings->reference_mode = background->GetSelection();
    settings->frame_mode = performance->GetSelection();
    settings->enabled = activate->GetValue();
    settings->holdover_frames = leading_int32(from_wx(frames->GetValue()));
    settings->pixel_threshold = slider->GetValue();
    settings->slider_scale = scale->GetSelection();
    close_dialog();
}

void UI_Options_MotionDetect::on_start_stop_test(wxCommandEvent&)
{
    const std::string problem = test_state->press_test_button();
    show_test_state();
    if (!problem.empty())
        message_box(problem, "Information", wxOK | wxICON_INFORMATION, this);
}

void UI_Options_MotionDetect::on_reset_counter(wxCommandEvent&)
{
    test_state->reset_counter();
    detections->ChangeValue("0");
}

void UI_Options_MotionDetect::on_auto_sensitivity(wxCommandEvent&) { test_state->request_auto_sensitivity(); }

void UI_Options_MotionDetect::on_reset_auto(wxCommandEvent&)
{
    set_sensitivity(0);
    test_state->cancel_auto_sensitivity();
}

void UI_Options_MotionDetect::on_sensitivity_scroll(wxScrollEvent&)
{
    const int v = slider->GetValue();
    value->ChangeValue(to_wx(sensitivity_text(v)));
    settings->pixel_threshold = v;
}

void UI_Options_MotionDetect::on_scale_changed(wxCommandEvent&)
{
    const int scale_index = scale->GetSelection();
    set_slider_range(scale_index);
    const int lowest = sensitivity_range(scale_index).minimum;
    slider->SetValue(lowest);
    value->ChangeValue(to_wx(sensitivity_text(lowest)));
    settings->pixel_threshold = lowest;
    settings->slider_scale = scale_index;
}

void UI_Options_MotionDetect::on_background_changed(wxCommandEvent&)
{
    settings->reference_mode = background->GetSelection();
}

void UI_Options_MotionDetect::on_noise_changed(wxCommandEvent&) { settings->level = noise->GetSelection(); }

void UI_Options_MotionDetect::on_performance_changed(wxCommandEvent&)
{
    settings->frame_mode = performance->GetSelection();
}

void UI_Options_MotionDetect::on_frames_changed(wxCommandEvent&)
{
    if (settings && frames)
        settings->holdover_frames = leading_int32(from_wx(frames->GetValue()));
}

void UI_Options_MotionDetect::on_test_ended(wxCommandEvent&)
{
    test_state->on_test_ended();
    show_test_state();
}

void UI_Options_MotionDetect::on_motion_detected(wxCommandEvent& event)
{
    if (test_state->on_detection(event.GetInt()))
        set_sensitivity(test_state->last_difference());
    detections->ChangeValue(to_wx(test_state->detections_text()));
}
