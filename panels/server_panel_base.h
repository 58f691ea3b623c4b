#pragma once
// The base of the side panels that drive one device through an INDI or INDIGO server (mount,
// filter wheel, focuser). It puts the framework, server and device rows into the setup area,
// runs the connection dialogue with the user and turns the device client's queued events
// (55000027 server connected, 55000028 disconnected, 55000029/55000030 device added/removed,
// 55000031 CONNECTION state) into button labels, enabled states, the LED and log lines. The
// derived panel creates its client in connect_server and moves its device; the client must
// post its events to this panel with the panel's client id as the event's sender kind.
#include "panels/submenu_panel_base.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class qzLED;
class wxChoice;
class wxTextCtrl;
class Orv_QZ_Event;

namespace Orvantel_Panels {

inline constexpr int id_server_connect = 6016;
inline constexpr int id_server_disconnect = 6017;
inline constexpr int id_device_connect = 6018;
inline constexpr int id_device_disconnect = 6019;
inline constexpr int id_connection_setup = 6020;
inline constexpr int id_host = 6021;
inline constexpr int id_port = 6022;
inline constexpr int id_framework = 6023;
inline constexpr int id_device_choice = 6024;

// The port typed in the server row: digits only (blanks around them allowed), 1 to 65535.
// Throws std::invalid_argument with a text for the log otherwise.
int parse_server_port(const std::string& text);

// "Mount", "Camera", "Filter Wheel", "Focuser" or "Unknown".
std::string device_type_name(int device_type);

} // namespace Orvantel_Panels

class BaseControls_Server : public BaseControls_Submenus {
public:
    BaseControls_Server(wxWindow* parent, const wxString& title, const std::vector<wxString>& names);
    ~BaseControls_Server() override = default;

    int get_client_id() const { return client_id; }

protected:
    // Replace any earlier client by a new INDI (framework 0) or INDIGO (1) client with this
    // panel as its event target, store host, port and framework in Advanced_Config under the
    // panel's keys and ask the client to connect. May throw std::exception (logged by the
    // base); success arrives as 55000027.
    virtual void connect_server(const std::string& host, int port, int framework) = 0;
    // The result arrives as 55000028.
    virtual void disconnect_server() = 0;
    // Give the name to the client, find out whether the device is connected and report it
    // through set_device_connected (watching the device when it is).
    virtual void choose_device(const std::string& name) = 0;
    // The result arrives as 55000031.
    virtual void connect_device(const std::string& name, bool connect) = 0;
    // Enable or disable the derived panel's own device controls.
    virtual void enable_controls(bool enable) = 0;
    // The device's connection-parameters dialog, modally.
    virtual void open_connection_parameters() = 0;

    // Called once at the end of the derived constructor: hosts and ports per framework (index
    // 0 INDI, 1 INDIGO), the device type (Log_Kind and device name in messages), the client id
    // the panel's events carry, and the framework to select.
    void init_server_settings(const std::vector<std::string>& hosts, const std::vector<uint32_t>& ports,
                              int device_type_value, int client_id_value, int framework_index);
    void set_device_connected(bool connected);

    // The chosen device's name (the device choice's text), empty when none is chosen.
    std::string chosen_device() const;

private:
    void set_server_connected(bool connected);
    void show_framework(int index);
    void update_server_button();
    void on_server_button(wxCommandEvent& event);
    void on_device_button(wxCommandEvent& event);
    void on_connection_setup(wxCommandEvent& event);
    void on_host_port_text(wxCommandEvent& event);
    void on_framework_choice(wxCommandEvent& event);
    void on_device_choice(wxCommandEvent& event);
    void on_server_event(Orv_QZ_Event& event);
    void on_device_list_event(Orv_QZ_Event& event);
    void on_connection_event(Orv_QZ_Event& event);
    bool is_own_event(const Orv_QZ_Event& event) const;

    int client_id = -1;
    qzLED* led = nullptr;
    wxButton* server_button = nullptr;
    wxButton* connection_setup_button = nullptr;
    wxButton* device_button = nullptr;
    wxChoice* device_choice = nullptr;
    wxChoice* framework_choice = nullptr;
    wxTextCtrl* host_field = nullptr;
    wxTextCtrl* port_field = nullptr;
    std::vector<std::string> hosts;
    std::vector<uint32_t> ports;
    // The connection state each device's report last announced (0 connected, 1 not; 2 more
    // while it was the chosen device, whose lines differ): a report
    // that repeats it (a flood of one, or the server defining everything again for another
    // client) changes nothing on screen. A press of the device button forgets it: the answer
    // to the press is shown whatever it is.
    std::map<std::string, int> shown_states;
    // The chosen device while the server has deleted it: chosen again when it is defined again.
    std::string lost_choice;
};
