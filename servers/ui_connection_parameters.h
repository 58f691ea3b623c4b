#pragma once
// "Connection Parameters" of a mount, filter wheel or focuser: the driver's name,
// executable, version and interface, the device's connection modes, and either its serial
// port and baud rate or its network address, port and protocol. Apply hands the fields to the
// device; choosing another connection mode asks the device for that mode alone. The device
// reads and applies the record itself (Devices::get_connection_parameters and
// set_connection_parameters): an INDIGO device does neither, so the dialog then shows the
// record as it starts ("Error", no connection fields) and Apply only closes it.
//
// Once the device has taken a new mode, an Orv_QZ_Event with the id connection_refresh sent
// to the dialog makes it read the parameters again and show the new mode's fields.
//
// Created on the heap and run with ShowModal, it destroys itself when it ends (Close and an
// Apply that succeeds: 0; the close box: 1). GUI thread only. T is the device pointer type
// (Device_Mount*, Device_Filter* or Device_Focuser*); the three behave alike.
#include "camera/devices.h"
#include "servers/modal_end.h"

#include <wx/font.h>

class Orv_QZ_Event;
class wxBoxSizer;
class wxButton;
class wxChoice;
class wxCloseEvent;
class wxCommandEvent;
class wxPanel;
class wxTextCtrl;

namespace Orvantel_Device {
class Device_Mount;
class Device_Filter;
class Device_Focuser;
}

namespace Orvantel_Servers {

using Orvantel_Device::Device_Connection_Parameters;

// The record as the dialog starts it, before any device fills it: the texts "Error", the
// numbers -1.
Device_Connection_Parameters unfilled_connection_parameters();

template <class T>
class UI_Connection_Parameters : public Self_Closing_Dialog {
public:
    static constexpr int id_apply = 10000;
    static constexpr int id_close = 10001;
    static constexpr int id_mode_choice = 10002;

    // kind: 0 mount, 2 filter wheel, 3 focuser (kept, decides nothing). device may be null.
    UI_Connection_Parameters(int kind, T device);

    // The controls and the record, for the tests' inspection.
    wxTextCtrl* driver_field() const { return driver_text; }
    wxTextCtrl* exec_field() const { return exec_text; }
    wxTextCtrl* version_field() const { return version_text; }
    wxTextCtrl* interface_field() const { return interface_text; }
    wxTextCtrl* serial_port_field() const { return serial_port_text; }
    wxTextCtrl* address_field() const { return address_text; }
    wxTextCtrl* network_port_field() const { return network_port_text; }
    wxChoice* baud_field() const { return baud_choice; }
    wxChoice* protocol_field() const { return protocol_choice; }
    wxChoice* mode_field() const { return mode_choice; }
    wxPanel* network_section() const { return network_panel; }
    wxPanel* serial_section() const { return serial_panel; }
    wxPanel* notice_section() const { return notice_panel; }
    wxPanel* mode_row() const { return mode_panel; }
    const Device_Connection_Parameters& parameters() const { return params; }

private:
    void build_layout();
    void show_parameters();
    void on_close_window(wxCloseEvent& event);
    void on_close_button(wxCommandEvent& event);
    void on_apply(wxCommandEvent& event);
    void on_mode_selected(wxCommandEvent& event);
    void on_refresh_event(Orv_QZ_Event& event);
    void refit();

    wxFont font;
    wxBoxSizer* main_sizer = nullptr;
    wxPanel* network_panel = nullptr;
    wxPanel* serial_panel = nullptr;
    wxPanel* notice_panel = nullptr;
    wxPanel* mode_panel = nullptr;
    wxButton* apply_button = nullptr;
    wxButton* close_button = nullptr;
    wxTextCtrl* driver_text = nullptr;
    wxTextCtrl* exec_text = nullptr;
    wxTextCtrl* version_text = nullptr;
    wxTextCtrl* interface_text = nullptr;
    wxTextCtrl* serial_port_text = nullptr;
    wxTextCtrl* address_text = nullptr;
    wxTextCtrl* network_port_text = nullptr;
    wxChoice* baud_choice = nullptr;
    wxChoice* protocol_choice = nullptr;
    wxChoice* mode_choice = nullptr;
    T const device;
    Device_Connection_Parameters params;
    const int device_kind;
};

extern template class UI_Connection_Parameters<Orvantel_Device::Device_Mount*>;
extern template class UI_Connection_Parameters<Orvantel_Device::Device_Filter*>;
extern template class UI_Connection_Parameters<Orvantel_Device::Device_Focuser*>;

} // namespace Orvantel_Servers
