#include "servers/ui_connection_parameters.h"

#include "app/gui_helpers.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "devices/device_events.h"
#include "devices/device_filter.h"
#include "devices/device_focuser.h"
#include "devices/device_mount.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <vector>

namespace Orvantel_Servers {

namespace Event_Ids = Orvantel_Device::Event_Ids;

namespace {
// A selection the choice has, or none.
void select(wxChoice* choice, int index)
{
    choice->SetSelection(index >= 0 && unsigned(index) < choice->GetCount() ? index : wxNOT_FOUND);
}

std::string text_of(const wxTextCtrl* field) { return field->GetValue().utf8_string(); }

// A row of a label and the field that takes the rest of the width.
wxBoxSizer* labelled(wxWindow* label, wxWindow* field)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(field, 1, wxEXPAND);
    return row;
}
} // namespace

Device_Connection_Parameters unfilled_connection_parameters()
{
    Device_Connection_Parameters p;
    p.driver_name = p.driver_exec = p.driver_version = p.device_type = "Error";
    p.address = p.port = p.serial_port = "Error";
    p.baud_index = p.mode = p.protocol = p.mode_index = -1;
    p.change_mode_only = false;
    return p;
}

template <class T>
UI_Connection_Parameters<T>::UI_Connection_Parameters(int kind, T d)
    : Self_Closing_Dialog(nullptr, wxID_ANY, "Connection Parameters", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      font(Orvantel::make_font(8, wxFONTFAMILY_DEFAULT)), device(d), params(unfilled_connection_parameters()),
      device_kind(kind)
{
    build_layout();
    SetSizerAndFit(main_sizer);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Connection_Parameters::on_close_window, this);
    Bind(wxEVT_BUTTON, &UI_Connection_Parameters::on_close_button, this, id_close);
    Bind(wxEVT_BUTTON, &UI_Connection_Parameters::on_apply, this, id_apply);
    Bind(wxEVT_CHOICE, &UI_Connection_Parameters::on_mode_selected, this, id_mode_choice);
    Bind(EVT_ORV_QZ, &UI_Connection_Parameters::on_refresh_event, this);
    show_parameters();
    finish_window_setup(this);
}

template <class T>
void UI_Connection_Parameters<T>::build_layout()
{
    main_sizer = new wxBoxSizer(wxVERTICAL);

    // The driver.
    auto* driver_rows = new wxBoxSizer(wxVERTICAL);
    wxPanel* driver_panel = create_default_panel(this, driver_rows);
    qzStaticText* driver_label = create_static_text(driver_panel, "Driver:", font);
    qzStaticText* exec_label = create_static_text(driver_panel, "Exec:", font);
    qzStaticText* version_label = create_static_text(driver_panel, "Version:", font);
    wxWindow* driver_labels[] = {driver_label, exec_label, version_label};
    equalise_sizes(driver_labels, 3);
    driver_text = create_text_ctrl_sized(driver_panel, wxID_ANY, wxSize(300, -1), wxSize(-1, 30), font);
    driver_text->SetEditable(false);
    exec_text = create_text_ctrl(driver_panel, wxID_ANY, font, false);
    version_text = create_text_ctrl(driver_panel, wxID_ANY, font, false);
    interface_text = create_text_ctrl(driver_panel, wxID_ANY, font, false);
    auto* version_row = new wxBoxSizer(wxHORIZONTAL);
    version_row->Add(version_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    version_row->Add(version_text, 1, wxEXPAND | wxRIGHT, 5);
    version_row->Add(create_static_text(driver_panel, "Interface:", font), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    version_row->Add(interface_text, 1, wxEXPAND);
    driver_rows->Add(labelled(driver_label, driver_text), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    driver_rows->Add(labelled(exec_label, exec_text), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    driver_rows->Add(version_row, 0, wxEXPAND | wxALL, 10);
    main_sizer->Add(driver_panel, 0, wxEXPAND | wxALL, 10);

    // The connection mode.
    auto* mode_rows = new wxBoxSizer(wxVERTICAL);
    mode_panel = create_default_panel(this, mode_rows);
    mode_choice = create_choice(mode_panel, id_mode_choice, font);
    mode_rows->Add(labelled(create_static_text(mode_panel, "Connection Mode:", font), mode_choice), 0,
                   wxEXPAND | wxALL, 10);
    main_sizer->Add(mode_panel, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

    // Serial.
    auto* serial_rows = new wxBoxSizer(wxVERTICAL);
    serial_panel = create_default_panel(this, serial_rows);
    qzStaticText* serial_port_label = create_static_text(serial_panel, "Port:", font);
    qzStaticText* baud_label = create_static_text(serial_panel, "Baud Rate:", font);
    wxWindow* serial_labels[] = {serial_port_label, baud_label};
    equalise_sizes(serial_labels, 2);
    serial_port_text = create_text_ctrl(serial_panel, wxID_ANY, font, true);
    baud_choice = create_choice(serial_panel, wxID_ANY, font);
    serial_rows->Add(labelled(serial_port_label, serial_port_text), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    serial_rows->Add(labelled(baud_label, baud_choice), 0, wxEXPAND | wxALL, 10);
    main_sizer->Add(serial_panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    // Network.
    auto* network_rows = new wxBoxSizer(wxVERTICAL);
    network_panel = create_default_panel(this, network_rows);
    qzStaticText* address_label = create_static_text(network_panel, "IP Address:", font);
    qzStaticText* network_port_label = create_static_text(network_panel, "Port:", font);
    qzStaticText* protocol_label = create_static_text(network_panel, "Protocol:", font);
    wxWindow* network_labels[] = {address_label, network_port_label, protocol_label};
    equalise_sizes(network_labels, 3);
    address_text = create_text_ctrl(network_panel, wxID_ANY, font, true);
    network_port_text = create_text_ctrl(network_panel, wxID_ANY, font, true);
    protocol_choice = create_choice(network_panel, wxID_ANY, font);
    network_rows->Add(labelled(address_label, address_text), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    network_rows->Add(labelled(network_port_label, network_port_text), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    network_rows->Add(labelled(protocol_label, protocol_choice), 0, wxEXPAND | wxALL, 10);
    main_sizer->Add(network_panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    // Nothing to set.
    auto* notice_rows = new wxBoxSizer(wxVERTICAL);
    notice_panel = create_default_panel(this, notice_rows);
    notice_rows->Add(create_static_text(notice_panel, "No Connection Parameters for this Device", font), 0,
                     wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    main_sizer->Add(notice_panel, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    apply_button = create_button(this, id_apply, "Apply", font, 0);
    close_button = create_button(this, id_close, "Close", font, 0);
    buttons->Add(apply_button, 1, wxEXPAND | wxRIGHT, 5);
    buttons->Add(close_button, 0);
    main_sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
}

template <class T>
void UI_Connection_Parameters<T>::refit()
{
    Layout();
    Orvantel::Widgets::fit_and_centre_now(this);
}

template <class T>
void UI_Connection_Parameters<T>::show_parameters()
{
    try {
        if (device)
            device->get_connection_parameters(params);
        driver_text->SetValue(Orvantel::to_wx(params.driver_name));
        exec_text->SetValue(Orvantel::to_wx(params.driver_exec));
        version_text->SetValue(Orvantel::to_wx(params.driver_version));
        interface_text->SetValue(Orvantel::to_wx(params.device_type));
        mode_choice->Clear();
        baud_choice->Clear();
        protocol_choice->Clear();
        if (params.mode_index != -1) {
            for (const std::string& mode : params.connection_modes)
                mode_choice->Append(Orvantel::to_wx(mode).Upper());
            select(mode_choice, params.mode_index);
        }
        mode_panel->Show(params.mode_index != -1);
        if (params.mode == 0) {
            protocol_choice->Append("TCP");
            protocol_choice->Append("UDP");
            select(protocol_choice, params.protocol);
            address_text->SetValue(Orvantel::to_wx(params.address));
            network_port_text->SetValue(Orvantel::to_wx(params.port));
        } else if (params.mode == 1) {
            for (const std::string& rate : params.baud_rates)
                baud_choice->Append(Orvantel::to_wx(rate));
            select(baud_choice, params.baud_index);
            serial_port_text->SetValue(Orvantel::to_wx(params.serial_port));
        }
        network_panel->Show(params.mode == 0);
        serial_panel->Show(params.mode == 1);
        notice_panel->Show(params.mode != 0 && params.mode != 1);
        refit();
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Unable to parse the connection parameters. The exact error is detailed "
                                          "below:\n\n") + e.what(),
                              "Connection Error", wxOK | wxICON_ERROR, this);
    }
}

template <class T>
void UI_Connection_Parameters<T>::on_close_window(wxCloseEvent&)
{
    end_with(1);
}

template <class T>
void UI_Connection_Parameters<T>::on_close_button(wxCommandEvent&)
{
    end_with(0);
}

template <class T>
void UI_Connection_Parameters<T>::on_apply(wxCommandEvent&)
{
    params.serial_port = text_of(serial_port_text);
    params.address = text_of(address_text);
    params.port = text_of(network_port_text);
    params.baud_index = baud_choice->GetSelection();
    params.protocol = protocol_choice->GetSelection();
    if (device) {
        try {
            device->set_connection_parameters(params);
        } catch (const std::exception& e) {
            Orvantel::message_box(std::string("It was not possible to set the connection parameters for this device. "
                                              "The exact error is detailed below:\n\n") +
                                      e.what(),
                                  "Device Error", wxOK | wxICON_INFORMATION, this);
            return;
        }
    }
    end_with(0);
}

template <class T>
void UI_Connection_Parameters<T>::on_mode_selected(wxCommandEvent&)
{
    if (!device)
        return;
    const int mode_before = params.mode_index;
    const bool changed_before = params.change_mode_only;
    params.change_mode_only = true;
    params.mode_index = mode_choice->GetSelection();
    try {
        device->set_connection_parameters(params);
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("It was not possible to change the connection mode for this device. The "
                                          "exact error is detailed below:\n\n") +
                                  e.what(),
                              "Device Error", wxOK | wxICON_INFORMATION, this);
        // The device took no mode: none shows as chosen, and Apply does not send the refused
        // one again.
        params.mode_index = mode_before;
        params.change_mode_only = changed_before;
        mode_choice->SetSelection(wxNOT_FOUND);
    }
}

template <class T>
void UI_Connection_Parameters<T>::on_refresh_event(Orv_QZ_Event& event)
{
    if (event.GetId() != Event_Ids::connection_refresh)
        return;
    show_parameters();
    params.change_mode_only = false;
    refit();
}

template class UI_Connection_Parameters<Orvantel_Device::Device_Mount*>;
template class UI_Connection_Parameters<Orvantel_Device::Device_Filter*>;
template class UI_Connection_Parameters<Orvantel_Device::Device_Focuser*>;

} // namespace Orvantel_Servers
