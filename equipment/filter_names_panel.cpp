#include "equipment/filter_names_panel.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/program_values.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_fonts.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "equipment/filter_wheel_engine.h"

#include <wx/sizer.h>
#include <wx/valtext.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Orvantel::Controls {

double parse_exposure_ratio(const std::string& text)
{
    double ratio = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), ratio);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(ratio) ||
        ratio <= 0)
        throw std::runtime_error("The exposure ratio \"" + text + "\" is not valid: enter a decimal number greater than 0, for example 1.0 or 1.5");
    return ratio;
}

std::string exposure_ratio_text(double ratio)
{
    if (std::fabs(ratio - 1.0) < std::ldexp(1.0, -52)) return "1.0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", ratio);
    return buffer;
}

int filter_names_wrap_width(int addition)
{
    return explanation_wrap_width_for(addition);
}

} // namespace Orvantel::Controls

using namespace Orvantel::Controls;

wxBEGIN_EVENT_TABLE(qzPanel_Filter_Names, wxPanel)
    EVT_BUTTON(qzPanel_Filter_Names::id_save, qzPanel_Filter_Names::on_save)
    EVT_CHOICE(qzPanel_Filter_Names::id_slot_choice, qzPanel_Filter_Names::on_slot_choice)
wxEND_EVENT_TABLE()

qzPanel_Filter_Names::qzPanel_Filter_Names(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      wrap_width(filter_names_wrap_width(font_size_addition)),
      panel_font(Orvantel::Widgets::widget_font(8, wxFONTFAMILY_DEFAULT))
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, panel_border_style | wxTAB_TRAVERSAL,
                              "panel");
    auto* inner_sizer = new wxBoxSizer(wxVERTICAL);
    inner->SetSizer(inner_sizer);
    auto* block = new wxBoxSizer(wxVERTICAL);

    auto* text1 = create_static_text(
        inner,
        "Use the following to name your filters and enter the correct exposure ratios. Filters can have any name "
        "you chose and the name given here will automatically be appended to the output file name.",
        panel_font);
    text1->Wrap(wrap_width);
    auto* text2 = create_static_text(inner, "You must click save after entering information for each filter.",
                                     panel_font);
    text2->Wrap(wrap_width);

    slot_choice = new wxChoice(inner, id_slot_choice, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                               wxDefaultValidator, "choice");
    name_field = new wxTextCtrl(inner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                text_border_style | wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    auto* ratio_label = create_static_text(inner, "Exposure Ratio", panel_font);
    ratio_field = new wxTextCtrl(inner, wxID_ANY, "1.0", wxDefaultPosition, wxDefaultSize,
                                 text_border_style | wxTE_PROCESS_ENTER, Orvantel::make_numeric_validator(true), "text");
    ratio_field->SetToolTip(
        "The value in this field will be used to automatically increase or decrease the base exposure when the filter "
        "is selected.\n\nEnter the exposure ratio value for this filter, this value should be entered as a decimal "
        "number.");
    save_button = new wxButton(inner, id_save, "Save", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               "button");
    for (wxWindow* w : std::initializer_list<wxWindow*>{slot_choice, name_field, ratio_field, save_button}) {
        w->SetFont(panel_font);
        w->SetMaxSize(wxSize(-1, 30));
    }

    block->Add(text1, 0, wxBOTTOM, 8);
    block->Add(text2, 0, wxBOTTOM, 8);
    auto* slot_row = new wxBoxSizer(wxHORIZONTAL);
    slot_row->Add(slot_choice, 1, wxEXPAND);
    slot_row->Add(name_field, 1, wxEXPAND);
    block->Add(slot_row, 0, wxEXPAND | wxBOTTOM, 3);
    auto* ratio_row = new wxBoxSizer(wxHORIZONTAL);
    ratio_row->Add(ratio_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
    ratio_row->Add(ratio_field, 1, wxEXPAND);
    ratio_row->Add(save_button, 0, wxEXPAND);
    block->Add(ratio_row, 0, wxEXPAND);
    inner_sizer->Add(block, 0, wxEXPAND | wxALL, 5);

    outer->Add(inner, 1, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    finish_window_setup(this);
}

qzPanel_Filter_Names::~qzPanel_Filter_Names()
{
    if (!attached || wheel == nullptr) return;
    if (cancelled) {
        log_line("Filter wheel configuration not saved, dialog cancelled", Log_Level::warning);
        return;
    }
    // A wheel without slots has nothing to name: writing would only wipe the stored names.
    if (wheel->slot_count() == 0) {
        log_line("Filter wheel reports no filter slots, the stored filter names were left unchanged",
                 Log_Level::warning);
        return;
    }
    try {
        wheel->save_filter_file();
    } catch (const std::exception& e) {
        Orvantel::message_box("An error occurred while saving your filter name. Filter names may not be available after "
                              "restarting. The exact error message is detailed below.\n\n" +
                                  std::string(e.what()),
                              "Warning", wxOK | wxICON_ERROR);
    }
}

void qzPanel_Filter_Names::set_filter_wheel(FilterWheel_Engine* filter_wheel)
{
    // A wheel given again, another wheel or none replaces what was attached: its slots go, and
    // a panel left without a wheel writes nothing when it is destroyed.
    wheel = filter_wheel;
    attached = false;
    slot_choice->Clear();
    if (wheel == nullptr) {
        name_field->Clear();
        ratio_field->SetValue("1.0");
        save_button->Disable();
        return;
    }
    try {
        for (int i = 0; i < wheel->slot_count(); ++i) slot_choice->Append(std::to_string(i + 1));
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Warning", wxOK | wxICON_ERROR);
        return;
    }
    if (slot_choice->GetCount() > 0) slot_choice->SetSelection(0);
    attached = true;
    show_selected_slot();
}

void qzPanel_Filter_Names::select_slot(int index)
{
    slot_choice->SetSelection(index >= 0 && unsigned(index) < slot_choice->GetCount() ? index : wxNOT_FOUND);
    show_selected_slot();
}

void qzPanel_Filter_Names::show_selected_slot()
{
    try {
        if (wheel == nullptr) throw std::runtime_error("No filter wheel");
        const int s = slot_choice->GetSelection();
        const std::string name = wheel->filter_name(s);
        const double ratio = wheel->exposure_ratio(s);
        save_button->Enable();
        ratio_field->SetValue(exposure_ratio_text(ratio));
        name_field->SetValue(Orvantel::to_wx(name));
    } catch (const std::exception& e) {
        Orvantel::message_box("An error occurred while processing your request, you will not be able to name this "
                              "specific filter. The exact error is detailed below:\n\n" +
                                  std::string(e.what()),
                              "Critical Error", wxOK | wxICON_ERROR);
        save_button->Disable();
    }
}

void qzPanel_Filter_Names::on_save(wxCommandEvent&)
{
    if (name_field->IsEmpty()) {
        Orvantel::message_box("Please specify a name for this filter", "Message", wxOK | wxICON_INFORMATION);
        return;
    }
    try {
        if (wheel == nullptr) throw std::runtime_error("No filter wheel");
        const std::string name = name_field->GetValue().utf8_string();
        const double ratio = parse_exposure_ratio(ratio_field->GetValue().utf8_string());
        wheel->set_filter(name, ratio, slot_choice->GetSelection());
    } catch (const std::exception& e) {
        Orvantel::message_box("Unable to name the selected filter. The exact error is detailed below.\n\n" +
                                  std::string(e.what()),
                              "Warning", wxOK | wxICON_ERROR);
    }
}

void qzPanel_Filter_Names::on_slot_choice(wxCommandEvent&)
{
    show_selected_slot();
}
