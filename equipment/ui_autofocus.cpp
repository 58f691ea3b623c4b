#include "equipment/ui_autofocus.h"

#include "app/gui_helpers.h"
#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/device_focuser.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <stdexcept>

namespace {

Orvantel_Device::Device_Focuser& device_of(Orvantel_Device::Device_Focuser* focuser)
{
    if (!focuser)
        throw std::runtime_error("No focuser is connected");
    return *focuser;
}

// MIN is typed by the user: anything but a whole number is refused before the focuser moves.
int32_t whole_number(const wxString& text)
{
    long value = 0;
    if (!text.ToLong(&value) || value < INT32_MIN || value > INT32_MAX)
        throw std::runtime_error("The MIN position \"" + text.utf8_string() + "\" is not a whole number");
    return static_cast<int32_t>(value);
}

} // namespace

UI_AutoFocus::UI_AutoFocus(wxWindow* parent, Orvantel_Device::Device_Focuser* device)
    : Self_Closing_Dialog(parent, wxID_ANY, "Auto Focus", wxDefaultPosition, wxDefaultSize,
                          wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      focuser(device)
{
    const wxFont font = Orvantel::make_font(8, wxFONTFAMILY_DEFAULT);
    SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(create_static_text(this, "MIN:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    min_entry = create_text_ctrl(this, wxID_ANY, font, true);
    row->Add(min_entry, 1, wxEXPAND | wxRIGHT, 10);
    row->Add(create_static_text(this, "MAX:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    max_entry = create_text_ctrl(this, wxID_ANY, font, true);
    row->Add(max_entry, 1, wxEXPAND);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
    start_stop = create_button(this, id_start, "START", font, button_border_style);
    sizer->Add(start_stop, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    message_list = new wxListBox(this, wxID_ANY);
    message_list->SetFont(font);
    message_list->SetMinSize(wxSize(500, 300));
    sizer->Add(message_list, 1, wxEXPAND | wxALL, 5);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { on_button(e.GetId()); }, id_start);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { on_button(e.GetId()); }, id_stop);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { end_with(1); });
    Bind(EVT_ORV_QZ, &UI_AutoFocus::on_stopped, this, Orvantel::Ids::qz_focuser_aborted);

    load_range();
    SetSizerAndFit(sizer);
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI_AutoFocus::load_range()
{
    min_entry->SetValue("0");
    try {
        max_entry->SetValue(wxString::Format("%u", static_cast<unsigned>(device_of(focuser).max_position(false))));
    } catch (const std::exception& e) {
        add_message(3, e.what());
        max_entry->SetValue("20000");
    }
}

void UI_AutoFocus::on_button(int id)
{
    if (id == id_start) {
        start_stop->SetLabel("STOP");
        start_stop->SetId(id_stop);
        start();
    } else {
        start_stop->SetLabel("START");
        start_stop->SetId(id_start);
    }
}

void UI_AutoFocus::start()
{
    add_message(0, "Starting procedure");
    try {
        auto& f = device_of(focuser);
        add_message(0, "Current focuser position " + std::to_string(f.position()));
        const int32_t target = whole_number(min_entry->GetValue());
        f.set_position(target);
        add_message(0, "Moving focuser to position " + std::to_string(target) + ", please wait...");
    } catch (const std::exception& e) {
        add_message(3, e.what());
    }
}

void UI_AutoFocus::on_stopped(Orv_QZ_Event&)
{
    try {
        add_message(0, "Current focuser position " + std::to_string(device_of(focuser).position()));
    } catch (const std::exception& e) {
        add_message(3, e.what());
    }
}

void UI_AutoFocus::add_message(int kind, const std::string& text)
{
    const char* prefix = kind == 0 ? "[AUTO-FOCUS] " : kind == 1 ? "[FOCUSE-DEVICE] " : kind == 2 ? "[CAMERA-DEVICE] " : "";
    const std::string line = prefix + text;
    if (line == last_message)
        return;
    log_line(line, Log_Level::info);
    message_list->Insert(Orvantel::to_wx(line), 0);
    last_message = line;
}
