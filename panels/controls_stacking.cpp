#include "panels/controls_stacking.h"

#include "app/advanced_config.h"
#include "app/orv_ids.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "camera/video_engine.h"
#include "panels/device_panel_logic.h"
#include "panels/device_panel_support.h"

#include "app/message_service.h"
#include "app/wx_text.h"

#include <cmath>
#include <vector>

using Orvantel_Panels::panel_font;

namespace {

wxString number_text(const char* format, double value) { return wxString::Format(format, value); }

wxString uint_text(int value, const char* unit)
{
    return wxString::Format("%u", static_cast<unsigned>(value < 0 ? 0 : value)) + unit;
}

// A label and a choice side by side, added to `column`; the label is returned for equal widths.
wxWindow* add_choice_row(wxWindow* host, wxSizer* column, const char* label, int id, const wxFont& font,
                         wxChoice*& choice)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* text = create_static_text(host, label, font);
    choice = create_choice(host, id, font);
    Orvantel_Panels::swallow_mouse_wheel(choice);
    row->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(choice, 1, wxEXPAND);
    column->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
    return text;
}

void fill_choice(wxChoice* choice, const std::vector<const char*>& items, int selection)
{
    choice->Clear();
    for (const char* item : items)
        choice->Append(Orvantel::to_wx(item));
    if (selection >= 0 && selection < static_cast<int>(items.size()))
        choice->SetSelection(selection);
}

} // namespace

Controls_Stacking::Controls_Stacking(wxWindow* parent, Orvantel::Advanced_Config* config,
                                     Orvantel::Video_Engine** engine_holder)
    : BaseControls_Submenus(parent, "Controls: Live Stacking", {"Stacking Controls"}),
      config(config),
      engine_holder(engine_holder)
{
    build_setup();
    build_page();
    bind_events();
    load_values();
    set_expanded(false);
    hide_pages();
    set_controls_available(false);
    update_availability();
}

void Controls_Stacking::build_setup()
{
    wxWindow* host = controls_parent();
    const wxFont font = panel_font();
    auto* column = new wxBoxSizer(wxVERTICAL);

    activate = create_check_box(host, id_activate, "Activate", font, true);
    column->Add(activate, 0, wxEXPAND | wxBOTTOM, 8);

    wxWindow* algorithm_label = add_choice_row(host, column, "Algorithm:", id_algorithm, font, algorithm);

    // The RANSAC rows stand on a panel of their own so that "NONE" can hide them as one.
    auto* ransac_sizer = new wxBoxSizer(wxVERTICAL);
    ransac_panel = create_default_panel(host, ransac_sizer);
    struct Row {
        const char* label;
        wxSlider** slider;
        wxTextCtrl** value;
        int low, high;
        const char* tip;
    };
    const Row rows[] = {
        {"Threshold:", &threshold_slider, &threshold_value, 1, 10,
         "Adjust the RANSAC reprojection threshold.\n\nThis controls how strictly the algorithm considers points as "
         "inlines. Lower values are stricter and provide more accurate alignment but may exclude more "
         "points.\n\nDefault: 3 pixels."},
        {"Confidence:", &confidence_slider, &confidence_value, 1, 100,
         "Adjust the RANSAC confidence level.\n\nHigher values perform more iterations to increase the probability "
         "of finding the best alignment. Lower values are faster but may be less accurate.\n\nDefault: 99%."},
        {"Refinement:", &refinement_slider, &refinement_value, 0, 50,
         "Adjust the number of refinement iterations after RANSAC.\n\nHigher values improve alignment precision by "
         "fine-tuning the transformation, but increase computation time.\n\nDefault: 10 iterations."},
    };
    std::vector<wxWindow*> ransac_labels;
    for (const Row& r : rows) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        auto* label = create_static_text(ransac_panel, r.label, font);
        ransac_labels.push_back(label);
        *r.slider = create_slider(ransac_panel, id_ransac, r.low, r.low, r.high);
        (*r.slider)->SetToolTip(Orvantel::to_wx(r.tip));
        *r.value = create_text_ctrl(ransac_panel, wxID_ANY, font, false);
        line->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
        line->Add(*r.slider, 1, wxEXPAND | wxRIGHT, 5);
        line->Add(*r.value, 0, wxALIGN_CENTER_VERTICAL);
        ransac_sizer->Add(line, 0, wxEXPAND | wxBOTTOM, 5);
    }
    Orvantel_Panels::equalise(ransac_labels);
    defaults = create_button(ransac_panel, id_defaults, "Set Defaults", font, 0);
    ransac_sizer->Add(defaults, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(ransac_panel, 0, wxEXPAND | wxBOTTOM, 5);

    wxWindow* mode_label = add_choice_row(host, column, "Stack Mode:", id_stack_mode, font, stack_mode);
    Orvantel_Panels::equalise({algorithm_label, mode_label});

    auto* sigma_sizer = new wxBoxSizer(wxVERTICAL);
    sigma_panel = create_default_panel(host, sigma_sizer);
    auto* sigma_row = new wxBoxSizer(wxHORIZONTAL);
    auto* sigma_label = create_static_text(sigma_panel, "Sigma:", font);
    sigma_slider = create_slider(sigma_panel, id_sigma, 30, 10, 100);
    sigma_value = create_text_ctrl(sigma_panel, wxID_ANY, font, false);
    sigma_row->Add(sigma_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    sigma_row->Add(sigma_slider, 1, wxEXPAND | wxRIGHT, 5);
    sigma_row->Add(sigma_value, 0, wxALIGN_CENTER_VERTICAL);
    sigma_sizer->Add(sigma_row, 0, wxEXPAND | wxBOTTOM, 5);
    add_choice_row(sigma_panel, sigma_sizer, "Outlier Handling:", id_outliers, font, outliers);
    column->Add(sigma_panel, 0, wxEXPAND);

    add_to_setup(column);
}

void Controls_Stacking::build_page()
{
    wxWindow* host = controls_parent();
    const wxFont font = panel_font();
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* start_row = new wxBoxSizer(wxHORIZONTAL);
    start = create_check_box(host, id_start, "Start Stacking", font, true);
    led = create_led(host, font);
    start_row->Add(start, 0, wxALIGN_CENTER_VERTICAL);
    start_row->AddStretchSpacer(1);
    start_row->Add(led, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(start_row, 0, wxEXPAND | wxBOTTOM, 8);

    wxWindow* show_label = add_choice_row(host, column, "Show:", id_show, font, show);
    wxWindow* save_label = add_choice_row(host, column, "Save Seen:", id_save_seen, font, save_seen);
    Orvantel_Panels::equalise({show_label, save_label});

    clear = create_button(host, id_clear, "Clear Stack Buffer", font, 0);
    remove_last = create_button(host, id_remove_last, "Remove Last Frame", font, 0);
    column->Add(clear, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(remove_last, 0, wxEXPAND | wxBOTTOM, 5);
    clear_on_capture = create_check_box(host, id_clear_on_capture, "Clear Stack on Zivizuv Start", font, true);
    save_stack = create_check_box(host, id_save_stack, "Save Stack (at end of capture)", font, true);
    column->Add(clear_on_capture, 0, wxEXPAND | wxBOTTOM, 5);
    column->Add(save_stack, 0, wxEXPAND | wxBOTTOM, 5);

    auto* name_row = new wxBoxSizer(wxHORIZONTAL);
    name_field = create_text_ctrl(host, wxID_ANY, font, true);
    name_field->SetToolTip("Specify the name of the image file to be saved.\n\nImages will automatically be appended "
                           "with an index number.");
    name_row->Add(create_static_text(host, "Name:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    name_row->Add(name_field, 1, wxEXPAND);
    column->Add(name_row, 0, wxEXPAND | wxBOTTOM, 5);
    save_now = create_button(host, id_save_now, "Save Seen Now", font, 0);
    column->Add(save_now, 0, wxEXPAND);

    // Nothing is stacked yet: nothing to clear or take back.
    clear->Disable();
    remove_last->Disable();
    add_to_page(column, 0);
}

void Controls_Stacking::bind_events()
{
    Bind(wxEVT_CHECKBOX, &Controls_Stacking::on_activate_or_start, this, id_activate);
    Bind(wxEVT_CHECKBOX, &Controls_Stacking::on_activate_or_start, this, id_start);
    Bind(wxEVT_CHECKBOX, &Controls_Stacking::on_option_changed, this, id_clear_on_capture);
    Bind(wxEVT_CHECKBOX, &Controls_Stacking::on_save_option, this, id_save_stack);
    for (int id : {id_algorithm, id_outliers, id_stack_mode, id_show})
        Bind(wxEVT_CHOICE, &Controls_Stacking::on_option_changed, this, id);
    Bind(wxEVT_CHOICE, &Controls_Stacking::on_save_option, this, id_save_seen);
    Bind(wxEVT_SLIDER, &Controls_Stacking::on_option_changed, this, id_sigma);
    Bind(wxEVT_SLIDER, &Controls_Stacking::on_ransac_changed, this, id_ransac);
    Bind(wxEVT_BUTTON, &Controls_Stacking::on_ransac_changed, this, id_defaults);
    Bind(wxEVT_BUTTON, &Controls_Stacking::on_stack_buffer, this, id_clear);
    Bind(wxEVT_BUTTON, &Controls_Stacking::on_stack_buffer, this, id_remove_last);
    Bind(wxEVT_BUTTON, &Controls_Stacking::on_save_option, this, id_save_now);
    Bind(EVT_ORV_QZ, &Controls_Stacking::on_stacker_notice, this, Orvantel::Ids::qz_stacking_frame_processed);
    Bind(EVT_ORV_QZ, &Controls_Stacking::on_stacker_notice, this, Orvantel::Ids::qz_stacking_stopped);
}

void Controls_Stacking::load_values()
{
    const auto& s = config->livestack;
    fill_choice(algorithm, {"NONE", "Optical Flow / RANSAC", "Triangles / RANSAC"}, s.algorithm);
    fill_choice(stack_mode, {"SUM", "Sigma Clipping"}, s.sum_mode);
    fill_choice(outliers, {"Discard", "Mean"}, s.outlier_handling);
    fill_choice(show, {"Stack", "Live Stream"}, 0);
    fill_choice(save_seen, {"After Each Frame", "End of Zivizuv", "None"}, s.save_seen);
    clear_on_capture->SetValue(s.clear_on_capture);
    save_stack->SetValue(s.save_stack);
    sigma_slider->SetRange(10, 100);
    sigma_slider->SetValue(static_cast<int>(std::trunc(s.sigma * 10.0)));
    sigma_value->ChangeValue(number_text("%.1f", s.sigma));
    name_field->ChangeValue(Orvantel::to_wx(s.save_seen_name));
    // The groups follow the stored choices from the start.
    set_row_shown(ransac_panel, s.algorithm != 0);
    set_row_shown(sigma_panel, s.sum_mode != 0);
    load_ransac_values();
}

void Controls_Stacking::set_ransac_fields(int threshold, int confidence, int refinement)
{
    threshold_value->ChangeValue(uint_text(threshold, " px"));
    refinement_value->ChangeValue(uint_text(refinement, ""));
    confidence_value->ChangeValue(uint_text(confidence, " %"));
}

void Controls_Stacking::load_ransac_values()
{
    const auto& s = config->livestack;
    threshold_slider->SetRange(1, 10);
    confidence_slider->SetRange(1, 100);
    refinement_slider->SetRange(0, 50);
    threshold_slider->SetValue(s.ransac_threshold);
    confidence_slider->SetValue(s.ransac_confidence);
    refinement_slider->SetValue(s.ransac_refinement);
    set_ransac_fields(s.ransac_threshold, s.ransac_confidence, s.ransac_refinement);
}

void Controls_Stacking::apply_ransac_values()
{
    const int threshold = threshold_slider->GetValue();
    const int confidence = confidence_slider->GetValue();
    const int refinement = refinement_slider->GetValue();
    set_ransac_fields(threshold, confidence, refinement);
    auto& s = config->livestack;
    s.ransac_threshold = threshold;
    s.ransac_confidence = confidence;
    s.ransac_refinement = refinement;
    if (Orvantel::Video_Engine* e = engine())
        e->set_stacking_ransac(threshold, refinement, confidence);
}

void Controls_Stacking::on_activate_or_start(wxCommandEvent& event)
{
    Orvantel::Video_Engine* e = engine();
    if (!e)
        return;
    if (event.GetId() == id_activate) {
        const bool on = activate->GetValue();
        e->enable_live_stacking(on, this);
        e->set_stack_clear_at_run_start(clear_on_capture->GetValue());
        e->set_stacking_ransac(threshold_slider->GetValue(), refinement_slider->GetValue(),
                               confidence_slider->GetValue());
        set_controls_available(on);
        update_availability();
        return;
    }
    const double sigma = sigma_slider->GetValue() / 10.0;
    const bool on = start->GetValue();
    try {
        e->set_stack_save_at_run_end(save_seen->GetSelection());
        e->set_stacking_mode(algorithm->GetSelection(), stack_mode->GetSelection(), outliers->GetSelection(), sigma);
        e->set_stack_view(show->GetSelection() != 1);
        e->set_stack_fits_save(save_stack->GetValue());
        e->set_stack_clear_at_run_start(clear_on_capture->GetValue());
        e->set_live_stacking_running(on);
        led->start_blink();
        for (wxWindow* w : std::initializer_list<wxWindow*>{algorithm, stack_mode, sigma_slider, outliers, activate})
            w->Enable(!on);
        if (on) {
            // Starting clears the stack: nothing to take back until the first frame is in.
            clear->Disable();
            remove_last->Disable();
        }
    } catch (const std::exception& ex) {
        Orvantel::message_box(ex.what(), "Stack Error", wxOK | wxICON_ERROR, this);
    }
}

void Controls_Stacking::on_option_changed(wxCommandEvent& event)
{
    Orvantel::Video_Engine* e = engine();
    if (!e)
        return;
    auto& s = config->livestack;
    switch (event.GetId()) {
    case id_clear_on_capture:
        s.clear_on_capture = clear_on_capture->GetValue();
        e->set_stack_clear_at_run_start(s.clear_on_capture);
        break;
    case id_algorithm:
        set_row_shown(ransac_panel, algorithm->GetSelection() != 0);
        s.algorithm = algorithm->GetSelection();
        Layout();
        request_relayout();
        break;
    case id_outliers:
        s.outlier_handling = outliers->GetSelection();
        break;
    case id_stack_mode:
        set_row_shown(sigma_panel, stack_mode->GetSelection() != 0);
        s.sum_mode = stack_mode->GetSelection();
        Layout();
        request_relayout();
        break;
    case id_show:
        // Either way: "Stack" shows the stack, "Live Stream" the incoming frames.
        e->set_stack_view(show->GetSelection() == 0);
        break;
    case id_sigma: {
        const double sigma = sigma_slider->GetValue() / 10.0;
        sigma_value->ChangeValue(number_text("%.1f", sigma));
        s.sigma = sigma;
        break;
    }
    default:
        break;
    }
}

void Controls_Stacking::on_save_option(wxCommandEvent& event)
{
    Orvantel::Video_Engine* e = engine();
    if (!e)
        return;
    auto& s = config->livestack;
    switch (event.GetId()) {
    case id_save_seen:
        s.save_seen = save_seen->GetSelection();
        e->set_stack_save_at_run_end(s.save_seen);
        break;
    case id_save_stack:
        s.save_stack = save_stack->GetValue();
        e->set_stack_fits_save(s.save_stack);
        break;
    case id_save_now: {
        // The text becomes part of a file name in the stacking folder.
        const std::string name = Orvantel_Panels::stack_file_name(name_field->GetValue().utf8_string());
        if (name_field->GetValue().utf8_string() != name)
            name_field->ChangeValue(Orvantel::to_wx(name));
        s.save_seen_name = name;
        e->save_stack_view(name);
        break;
    }
    default:
        break;
    }
}

void Controls_Stacking::on_ransac_changed(wxCommandEvent& event)
{
    if (!engine())
        return;
    if (event.GetId() == id_defaults) {
        auto& s = config->livestack;
        s.ransac_threshold = 3;
        s.ransac_confidence = 99;
        s.ransac_refinement = 10;
        load_ransac_values();
    }
    apply_ransac_values();
}

void Controls_Stacking::on_stack_buffer(wxCommandEvent& event)
{
    Orvantel::Video_Engine* e = engine();
    if (!e)
        return;
    if (event.GetId() == id_clear) {
        if (Orvantel::message_box("This option will clear the stack, do you want to proceed? ", "Clear Stack?",
                                  wxYES_NO | wxICON_QUESTION, this) != wxYES)
            return;
        e->clear_stack();
        // An empty stack has no last frame; the next stacked frame (55000013) brings it back.
        remove_last->Disable();
        return;
    }
    e->remove_last_stacked_frame();
    remove_last->Disable();
}

void Controls_Stacking::on_stacker_notice(Orv_QZ_Event& event)
{
    if (event.GetId() == Orvantel::Ids::qz_stacking_frame_processed) {
        led->set_on();
        clear->Enable();
        remove_last->Enable();
    } else {
        led->set_off();
        clear->Disable();
        remove_last->Disable();
    }
}

void Controls_Stacking::update_availability()
{
    bool setup = false;
    if (engine()) {
        activate->Enable();
        activate->SetToolTip("Activate/Deactivate Live Stacking");
        set_controls_available(activate->GetValue());
        setup = activate->GetValue();
    } else {
        activate->Disable();
        activate->SetValue(false);
        activate->SetToolTip("Unavailable, camera not connected");
        // The engine and its stacker are gone: stacking is off whatever the page last showed.
        start->SetValue(false);
        led->set_off();
        clear->Disable();
        remove_last->Disable();
        set_controls_available(false);
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{defaults, threshold_slider, confidence_slider,
                                                       refinement_slider, threshold_value, confidence_value,
                                                       refinement_value, sigma_slider, sigma_value, algorithm,
                                                       stack_mode, outliers})
        w->Enable(setup);
    // With stacking running the mode controls stay locked until it stops.
    if (setup && start->GetValue())
        for (wxWindow* w : std::initializer_list<wxWindow*>{algorithm, stack_mode, sigma_slider, outliers, activate})
            w->Disable();
    show_current_page();
}
