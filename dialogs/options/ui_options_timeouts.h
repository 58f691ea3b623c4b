#pragma once
// "Camera Timeout Options": the connection monitor (on or off, adaptive, the short- and
// long-exposure time-outs), the camera time-out used while the monitor is off (or none), and
// the dropped frames of a long exposure before an error; given the seconds of the filter-wheel
// and focuser move time-out, that one too. Edits the main window's connection monitor record
// (and the move time-out) in place on OK, which ends the modal loop with 1 (Cancel and the
// close box with 0); the main window then re-arms its monitor. Stays on top. Use:
//     if (Orvantel::run_option_dialog(new UI__Options_3("Camera Timeout Options", &monitor,
//                                                       &config.devices.move_timeout)) != 0) ...
#include <wx/dialog.h>

#include <cstdint>

class wxCheckBox;
class wxTextCtrl;

namespace Orvantel {
struct Connection_Monitor_Settings;
}

class UI__Options_3 : public wxDialog {
public:
    UI__Options_3(const wxString& title, Orvantel::Connection_Monitor_Settings* settings,
                  int32_t* move_timeout = nullptr);

    wxCheckBox* monitor_box() const { return monitor; }
    wxCheckBox* adaptive_box() const { return adaptive; }
    wxCheckBox* no_timeout_box() const { return no_timeout; }
    wxTextCtrl* short_field() const { return short_timeout; }
    wxTextCtrl* long_field() const { return long_timeout; }
    wxTextCtrl* camera_field() const { return camera_timeout; }
    wxTextCtrl* dropped_frames_field() const { return dropped_frames; }
    wxTextCtrl* move_timeout_field() const { return move_field; }   // null without a move time-out

private:
    void build_layout();
    void load_values();
    void update_control_states();

    void on_close(wxCloseEvent& event);
    void on_cancel(wxCommandEvent& event);
    void on_ok(wxCommandEvent& event);
    void on_monitor_toggled(wxCommandEvent& event);
    void on_no_timeout_toggled(wxCommandEvent& event);
    void on_camera_timeout_changed(wxCommandEvent& event);

    Orvantel::Connection_Monitor_Settings* settings;
    int32_t* move_timeout;
    wxFont font;
    // The last number in the camera time-out field, given back when "Do not timeout the
    // connection" is unticked.
    wxString remembered_timeout = "30";
    wxCheckBox* monitor = nullptr;
    wxCheckBox* adaptive = nullptr;
    wxCheckBox* no_timeout = nullptr;
    wxTextCtrl* short_timeout = nullptr;
    wxTextCtrl* long_timeout = nullptr;
    wxTextCtrl* camera_timeout = nullptr;
    wxTextCtrl* dropped_frames = nullptr;
    wxTextCtrl* move_field = nullptr;

    wxDECLARE_EVENT_TABLE();
};
