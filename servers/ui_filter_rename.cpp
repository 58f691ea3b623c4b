#include "servers/ui_filter_rename.h"

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/device_filter.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <stdexcept>

namespace Orvantel_Servers {

using Orvantel_Device::Device_Filter;

namespace {
Device_Filter* required(Device_Filter* wheel)
{
    if (!wheel)
        throw std::runtime_error(
            "INDI Filter wheel device is null. Make sure that the INDI server and device are connected.");
    return wheel;
}

const char* const discover_failed = "An error occurred while discovering the filters.";
} // namespace

UI__FilterNaming::UI__FilterNaming(Device_Filter* w)
    : wheel(required(w)), font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT))
{
    Create(nullptr, wxID_ANY, "Filter Rename", wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX | wxRESIZE_BORDER);
    build_layout();
    load_filters();
    bind_events();
}

void UI__FilterNaming::show_error(const std::string& lead, const std::exception& e)
{
    Orvantel::message_box(lead + "\n\n" + e.what(), "Filter Wheel Error", wxOK | wxICON_INFORMATION, this);
}

// ---- layout ---------------------------------------------------------------------------------

void UI__FilterNaming::build_layout()
{
    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(build_fields(), 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 15);
    main->Add(build_buttons(), 0, wxEXPAND | wxALL, 15);
    SetSizerAndFit(main);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

wxSizer* UI__FilterNaming::build_fields()
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* wheel_row = new wxBoxSizer(wxHORIZONTAL);
    wxPanel* wheel_panel = create_default_panel(this, wheel_row);
    wheel_name_text = create_text_ctrl(wheel_panel, wxID_ANY, font, false);
    slot_count_text = create_text_ctrl_sized(wheel_panel, wxID_ANY, wxSize(60, -1), wxSize(100, 30), font);
    slot_count_text->SetEditable(false);
    wheel_row->Add(create_static_text(wheel_panel, "Filter Wheel Name:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wheel_row->Add(wheel_name_text, 1, wxEXPAND | wxTOP | wxBOTTOM, 5);
    wheel_row->Add(create_static_text(wheel_panel, "Available Slots:", font), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wheel_row->Add(slot_count_text, 0, wxALL, 5);
    column->Add(wheel_panel, 0, wxEXPAND | wxBOTTOM, 3);

    auto* slot_rows = new wxBoxSizer(wxVERTICAL);
    wxPanel* slot_panel = create_default_panel(this, slot_rows);
    qzStaticText* slot_label = create_static_text(slot_panel, "Filter Slot:", font);
    qzStaticText* name_label = create_static_text(slot_panel, "New Name:", font);
    wxWindow* labels[] = {slot_label, name_label};
    equalise_sizes(labels, 2);
    slot_choice = create_choice_items(slot_panel, id_slot_choice, wxSize(50, -1), wxSize(100, 30), font);
    slot_name_text = create_text_ctrl_sized(slot_panel, wxID_ANY, wxSize(300, -1), wxSize(-1, 30), font);
    slot_name_text->SetEditable(false);
    new_name_text = create_text_ctrl(slot_panel, wxID_ANY, font, true);
    save_name_button = create_button(slot_panel, id_save_name, "Save", font, 0);
    save_name_button->SetDefault();

    auto* slot_row = new wxBoxSizer(wxHORIZONTAL);
    slot_row->Add(slot_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    slot_row->Add(slot_choice, 0, wxRIGHT, 5);
    slot_row->Add(slot_name_text, 1, wxEXPAND);
    auto* name_row = new wxBoxSizer(wxHORIZONTAL);
    name_row->Add(name_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    name_row->Add(new_name_text, 1, wxEXPAND | wxRIGHT, 5);
    name_row->Add(save_name_button, 0);
    slot_rows->Add(slot_row, 0, wxEXPAND | wxALL, 5);
    slot_rows->Add(name_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    column->Add(slot_panel, 1, wxEXPAND);
    return column;
}

wxSizer* UI__FilterNaming::build_buttons()
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    save_all_button = create_button(this, id_save_all, "Save Name Changes", font, 0);
    cancel_button = create_button(this, id_cancel, "Cancel", font, 0);
    row->Add(save_all_button, 1, wxEXPAND | wxRIGHT, 3);
    row->Add(cancel_button, 1, wxEXPAND);
    return row;
}

void UI__FilterNaming::bind_events()
{
    Bind(wxEVT_BUTTON, &UI__FilterNaming::on_save_all, this, id_save_all);
    Bind(wxEVT_BUTTON, &UI__FilterNaming::on_cancel, this, id_cancel);
    Bind(wxEVT_BUTTON, &UI__FilterNaming::on_save_name, this, id_save_name);
    Bind(wxEVT_CHOICE, &UI__FilterNaming::on_slot_selected, this, id_slot_choice);
    Bind(wxEVT_CLOSE_WINDOW, &UI__FilterNaming::on_close, this);
}

// ---- the wheel ------------------------------------------------------------------------------

void UI__FilterNaming::load_filters()
{
    try {
        wheel->read_filter_details(filter_names);
        const int slots = wheel->filter_count();
        const int current = wheel->current_filter();
        // Only the slots the wheel has can be renamed, however many names it keeps.
        const size_t offered = std::min(filter_names.size(), size_t(std::max(slots, 0)));
        for (size_t i = 0; i < offered; ++i)
            slot_choice->Insert(std::to_string(i + 1), unsigned(i));
        slot_count_text->SetValue(std::to_string(slots));
        if (current < 0 || size_t(current) >= offered)
            throw std::out_of_range("The current slot " + std::to_string(current + 1) + " is not one of the " +
                                    std::to_string(offered) + " slots");
        slot_choice->SetSelection(current);
        slot_name_text->SetValue(Orvantel::to_wx(filter_names[size_t(current)]));
        wheel_name_text->SetValue(Orvantel::to_wx(wheel->device_name()));
        new_name_text->SetFocus();
    } catch (const std::exception& e) {
        show_error(discover_failed, e);
    }
}

void UI__FilterNaming::on_slot_selected(wxCommandEvent&)
{
    try {
        slot_name_text->SetValue(Orvantel::to_wx(filter_names.at(size_t(slot_choice->GetSelection()))));
        new_name_text->Clear();
    } catch (const std::exception& e) {
        show_error(discover_failed, e);
    }
}

void UI__FilterNaming::on_save_name(wxCommandEvent&)
{
    const std::string name = new_name_text->GetValue().utf8_string();
    if (name.empty()) {
        Orvantel::message_box("You must specify a name for the filter.", "Data Input Error", wxOK | wxICON_INFORMATION,
                              this);
        return;
    }
    try {
        const int slot = slot_choice->GetSelection();
        if (slot < 0)
            throw std::out_of_range("No filter slot is selected");
        filter_names.at(size_t(slot)) = name;
        slot_name_text->SetValue(Orvantel::to_wx(name));
    } catch (const std::exception& e) {
        show_error("An error occurred while changing the filter name.", e);
    }
}

void UI__FilterNaming::on_save_all(wxCommandEvent&)
{
    try {
        wheel->set_filter_names(filter_names);
    } catch (const std::exception& e) {
        show_error("An error occurred while updating the new filter names.", e);
        return;
    }
    end_with(0);
}

void UI__FilterNaming::on_cancel(wxCommandEvent&) { end_with(1); }
void UI__FilterNaming::on_close(wxCloseEvent&) { end_with(1); }

} // namespace Orvantel_Servers
