#include "panels/server_panel_base.h"

#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/devices.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"

#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cctype>
#include <stdexcept>

namespace Orvantel_Panels {

int parse_server_port(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    bool numeric = !digits.empty() && digits.size() <= 5;
    for (char c : digits)
        numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
    const long value = numeric ? std::stol(digits) : 0;
    if (!numeric || value < 1 || value > 65535)
        throw std::invalid_argument("Invalid port \"" + text + "\": the port must be a number from 1 to 65535");
    return static_cast<int>(value);
}

std::string device_type_name(int device_type)
{
    switch (device_type) {
    case Orvantel_Device::device_mount:
        return "Mount";
    case Orvantel_Device::device_camera:
        return "Camera";
    case Orvantel_Device::device_filter_wheel:
        return "Filter Wheel";
    case Orvantel_Device::device_focuser:
        return "Focuser";
    default:
        return "Unknown";
    }
}

} // namespace Orvantel_Panels

using namespace Orvantel_Panels;

BaseControls_Server::BaseControls_Server(wxWindow* parent, const wxString& title, const std::vector<wxString>& names)
    : BaseControls_Submenus(parent, title, names)
{
    wxWindow* owner = controls_parent();

    auto* framework_row = new wxBoxSizer(wxHORIZONTAL);
    framework_row->Add(create_static_text(owner, "Framework:", font_8), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    framework_choice = create_choice(owner, id_framework, font_8);
    swallow_mouse_wheel(framework_choice);
    framework_row->Add(framework_choice, 1, wxEXPAND, 0);

    auto* server_rows = new wxBoxSizer(wxVERTICAL);
    auto* host_row = new wxBoxSizer(wxHORIZONTAL);
    host_row->Add(create_static_text(owner, "Host:", font_8), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    host_field = create_text_ctrl_validated(owner, id_host, make_char_validator(chars_host), font_8, false);
    host_row->Add(host_field, 3, wxEXPAND | wxRIGHT, 5);
    host_row->Add(create_static_text(owner, "Port:", font_8), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    port_field = create_text_ctrl_validated(owner, id_port, make_char_validator(chars_port), font_8, false);
    host_row->Add(port_field, 1, wxEXPAND, 0);
    server_rows->Add(host_row, 0, wxEXPAND | wxBOTTOM, 5);
    server_button = create_button(owner, id_server_connect, "Connect Server", font_8, 0);
    server_rows->Add(server_button, 0, wxEXPAND, 0);

    auto* device_rows = new wxBoxSizer(wxVERTICAL);
    auto* device_row = new wxBoxSizer(wxHORIZONTAL);
    device_row->Add(create_static_text(owner, "Device Select:", font_8), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    device_choice = create_choice(owner, id_device_choice, font_8);
    swallow_mouse_wheel(device_choice);
    device_row->Add(device_choice, 1, wxEXPAND | wxRIGHT, 5);
    led = create_led(owner, font_8);
    device_row->Add(led, 0, wxALIGN_CENTER_VERTICAL, 0);
    device_rows->Add(device_row, 0, wxEXPAND | wxBOTTOM, 5);
    auto* device_buttons = new wxBoxSizer(wxHORIZONTAL);
    device_button = create_button(owner, id_device_connect, "Connect", font_8, 0);
    connection_setup_button = create_button(owner, id_connection_setup, "Connection Setup", font_8, 0);
    device_buttons->Add(device_button, 1, wxEXPAND | wxRIGHT, 5);
    device_buttons->Add(connection_setup_button, 1, wxEXPAND, 0);
    device_rows->Add(device_buttons, 0, wxEXPAND, 0);

    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(framework_row, 0, wxEXPAND | wxBOTTOM, 10);
    rows->Add(server_rows, 0, wxEXPAND | wxBOTTOM, 10);
    rows->Add(device_rows, 0, wxEXPAND | wxBOTTOM, 10);
    add_to_setup(rows);

    Bind(wxEVT_BUTTON, &BaseControls_Server::on_server_button, this, id_server_connect, id_server_disconnect);
    Bind(wxEVT_BUTTON, &BaseControls_Server::on_device_button, this, id_device_connect, id_device_disconnect);
    Bind(wxEVT_BUTTON, &BaseControls_Server::on_connection_setup, this, id_connection_setup);
    Bind(wxEVT_TEXT, &BaseControls_Server::on_host_port_text, this, id_host, id_port);
    Bind(wxEVT_CHOICE, &BaseControls_Server::on_framework_choice, this, id_framework);
    Bind(wxEVT_CHOICE, &BaseControls_Server::on_device_choice, this, id_device_choice);
    Bind(EVT_ORV_QZ, &BaseControls_Server::on_server_event, this, Orvantel::Ids::qz_server_connected,
         Orvantel::Ids::qz_server_disconnected);
    Bind(EVT_ORV_QZ, &BaseControls_Server::on_device_list_event, this, Orvantel::Ids::qz_device_added,
         Orvantel::Ids::qz_device_removed);
    Bind(EVT_ORV_QZ, &BaseControls_Server::on_connection_event, this, Orvantel::Ids::qz_device_connection);

    server_button->Disable();
    device_button->Disable();
    connection_setup_button->Disable();
    device_choice->Disable();
    led->set_off();
}

void BaseControls_Server::init_server_settings(const std::vector<std::string>& hosts_value,
                                               const std::vector<uint32_t>& ports_value, int device_type_value,
                                               int client_id_value, int framework_index)
{
    framework_choice->Insert("INDI", 0);
    framework_choice->Insert("INDIGO", 1);
    if (framework_choice->GetCount() == 0) {
        framework_choice->SetToolTip("No frameworks available");
        server_button->SetToolTip("No frameworks available");
        server_button->Disable();
        host_field->Disable();
        port_field->Disable();
        return;
    }
    hosts = hosts_value;
    ports = ports_value;
    device_type = device_type_value;
    client_id = client_id_value;
    // A damaged settings value selects the first framework rather than none.
    if (framework_index < 0 || framework_index >= static_cast<int>(framework_choice->GetCount()))
        framework_index = 0;
    framework_choice->SetSelection(framework_index);
    show_framework(framework_index);
}

void BaseControls_Server::show_framework(int index)
{
    const size_t i = static_cast<size_t>(index);
    // ChangeValue: filling the fields is not an edit of the user's.
    host_field->ChangeValue(i < hosts.size() ? Orvantel::to_wx(hosts[i]) : wxString());
    port_field->ChangeValue(i < ports.size() ? wxString::Format("%u", ports[i]) : wxString());
    update_server_button();
}

void BaseControls_Server::update_server_button()
{
    server_button->Enable(!host_field->GetValue().IsEmpty() && !port_field->GetValue().IsEmpty());
}

std::string BaseControls_Server::chosen_device() const
{
    return device_choice->GetSelection() == wxNOT_FOUND ? std::string()
                                                          : device_choice->GetStringSelection().utf8_string();
}

void BaseControls_Server::on_framework_choice(wxCommandEvent&)
{
    const int index = framework_choice->GetSelection();
    if (index != wxNOT_FOUND)
        show_framework(index);
}

void BaseControls_Server::on_host_port_text(wxCommandEvent&)
{
    update_server_button();
}

void BaseControls_Server::on_server_button(wxCommandEvent& event)
{
    if (event.GetId() == id_server_connect) {
        server_button->Disable();
        const std::string host = host_field->GetValue().Trim().Trim(false).utf8_string();
        const std::string port_text = port_field->GetValue().utf8_string();
        try {
            const int port = parse_server_port(port_text);
            post_log("Attempting connection to " + host + " on " + port_text + ", please wait...");
            connect_server(host, port, framework_choice->GetSelection());
        } catch (const std::exception& e) {
            server_button->Enable();
            post_log(e.what());
        }
    } else {
        post_log("Attempting to disconnect from server");
        try {
            disconnect_server();
        } catch (const std::exception& e) {
            post_log(e.what());
        }
    }
}

void BaseControls_Server::on_device_choice(wxCommandEvent&)
{
    const std::string name = device_choice->GetStringSelection().utf8_string();
    post_log("Selecting device: " + name);
    try {
        choose_device(name);
    } catch (const std::exception& e) {
        post_log(e.what());
    }
}

void BaseControls_Server::on_device_button(wxCommandEvent& event)
{
    const std::string name = device_choice->GetStringSelection().utf8_string();
    const bool connect = event.GetId() == id_device_connect;
    post_log(std::string(connect ? "Attempting to connect to device: " : "Attempting to disconnect to device: ") +
             name + ", please wait...");
    device_button->Disable();
    led->start_blink();
    // Whatever the device answers, even the state it had, is shown: it ends the wait.
    shown_states.erase(name);
    try {
        connect_device(name, connect);
    } catch (const std::exception& e) {
        // No CONNECTION report will come: the device keeps the state it had.
        post_log(e.what());
        led->set_off();
        device_button->Enable();
    }
}

void BaseControls_Server::on_connection_setup(wxCommandEvent&)
{
    try {
        open_connection_parameters();
    } catch (const std::exception& e) {
        post_log(e.what());
    }
}

bool BaseControls_Server::is_own_event(const Orv_QZ_Event& event) const
{
    return event.int1 == client_id;
}

void BaseControls_Server::set_server_connected(bool connected)
{
    shown_states.clear();
    framework_choice->Enable(!connected);
    host_field->Enable(!connected);
    port_field->Enable(!connected);
    server_button->Enable();
    if (connected) {
        server_button->SetLabel("Disconnect Server");
        server_button->SetId(id_server_disconnect);
        return;
    }
    server_button->SetLabel("Connect");
    server_button->SetId(id_server_connect);
    connection_setup_button->Disable();
    device_button->SetLabel("Connect");
    device_button->SetId(id_device_connect);
    device_button->Disable();
    led->set_off();
    device_choice->Clear();
    lost_choice.clear();
    set_controls_available(false);
    show_current_page();
    // No device any more: the derived panel's controls and what they set (a wheel's filter in
    // the file names) go with it.
    enable_controls(false);
}

void BaseControls_Server::on_server_event(Orv_QZ_Event& event)
{
    if (!is_own_event(event))
        return;
    const std::string text = event.GetString().utf8_string();
    if (event.GetId() == Orvantel::Ids::qz_server_connected) {
        set_server_connected(true);
        post_log("Connected to " + text);
        return;
    }
    set_server_connected(false);
    post_log("Disconnected from " + text);
    if (event.int2 != 0)
        Orvantel::message_box("The server unexpectedly terminated for device type: " + device_type_name(device_type) +
                                  ".\n\nServices are no longer available.",
                              "Warning", wxOK | wxICON_WARNING | wxCENTRE, this);
}

void BaseControls_Server::on_device_list_event(Orv_QZ_Event& event)
{
    if (!is_own_event(event))
        return;
    const wxString name = event.GetString();
    if (event.GetId() == Orvantel::Ids::qz_device_added) {
        // A device defined again (its driver restarted) is listed once, not once more.
        if (device_choice->FindString(name, true) == wxNOT_FOUND)
            device_choice->Append(name);
        device_choice->Enable();
        post_log("Added Device: " + name.utf8_string());
        // The device the user had chosen comes back chosen, ready to connect again.
        if (!lost_choice.empty() && name.utf8_string() == lost_choice &&
            device_choice->GetSelection() == wxNOT_FOUND) {
            lost_choice.clear();
            device_choice->SetStringSelection(name);
            post_log("Selecting device: " + name.utf8_string());
            try {
                choose_device(name.utf8_string());
            } catch (const std::exception& e) {
                post_log(e.what());
            }
            // Its CONNECTION state may have come before it was listed: a driver started
            // again has its device off.
            const auto shown = shown_states.find(name.utf8_string());
            const bool connected = shown != shown_states.end() && shown->second % 2 == 0;
            if (shown != shown_states.end())
                shown->second = (connected ? 0 : 1) + 2;
            set_device_connected(connected);
        }
        return;
    }
    shown_states.erase(name.utf8_string());
    const wxString chosen = device_choice->GetStringSelection();
    if (!chosen.IsEmpty() && chosen == name)
        lost_choice = name.utf8_string();
    const wxArrayString items = device_choice->GetStrings();
    device_choice->Clear();
    for (const wxString& item : items)
        if (item != name)
            device_choice->Append(item);
    if (!chosen.IsEmpty())
        device_choice->SetStringSelection(chosen);
    post_log("Removed Device: " + name.utf8_string());
    if (device_choice->GetSelection() == wxNOT_FOUND)
        set_device_connected(false);
}

void BaseControls_Server::on_connection_event(Orv_QZ_Event& event)
{
    if (!is_own_event(event))
        return;
    const std::string name = event.GetString().utf8_string();
    const bool chosen = device_choice->GetSelection() != wxNOT_FOUND &&
                        device_choice->GetStringSelection().utf8_string() == name;
    const int state = event.GetInt();
    if (state != 0 && state != 1)
        return;
    // Announced already, for the device as it is now (watched or not): nothing changes.
    const int announced = state + (chosen ? 2 : 0);
    const auto shown = shown_states.find(name);
    if (shown != shown_states.end() && shown->second == announced)
        return;
    shown_states[name] = announced;
    if (chosen) {
        set_device_connected(state == 0);
        post_log(state == 0 ? "Connected to " + name + " and is being watched"
                            : "Disconnected from " + name + " and was being watched");
        return;
    }
    // Another device on the same server (a camera beside the wheel): its state is not ours.
    post_log(state == 0 ? "Connected to " + name + " and is not being watched" : "Disconnected from " + name);
}

void BaseControls_Server::set_device_connected(bool connected)
{
    if (connected) {
        led->set_on();
        device_button->SetLabel("Disconnect");
        device_button->SetId(id_device_disconnect);
        connection_setup_button->Disable();
    } else {
        led->set_off();
        connection_setup_button->Enable();
        device_button->SetLabel("Connect");
        device_button->SetId(id_device_connect);
    }
    set_controls_available(connected);
    show_current_page();
    enable_controls(connected);
    if (device_choice->GetSelection() == wxNOT_FOUND) {
        device_button->Disable();
        connection_setup_button->Disable();
        set_controls_available(false);
        show_current_page();
        enable_controls(false);
    } else {
        device_button->Enable();
    }
}
