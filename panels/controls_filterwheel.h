#pragma once
// The filter-wheel side panel: connects an INDI or INDIGO filter wheel through the server
// rows of its base, moves it from the filter box, renames its filters, and, while "Append
// filter name to filename" is on, puts the filter in place into the capture file names (in a
// form safe for a file name) and into the FITS FILTER keyword (as the wheel names it).
// GUI thread only; the client reports by 55000041 (names) and 55000042 (slot).
#include "panels/server_panel_base.h"

#include "app/orv_events.h"

#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

class wxCheckBox;
class wxComboBox;
class wxButton;

namespace Orvantel {
struct Advanced_Config;
struct Main_Settings;
}
namespace Orvantel_Device {
class Device_Filter;
}

class Controls_FilterWheel : public BaseControls_Server {
public:
    enum Ids { id_filter_box = 6036, id_append = 6037, id_rename = 6038, id_move_timer = 6039 };

    Controls_FilterWheel(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Main_Settings* settings,
                         Orvantel_Device::Device_Filter* wheel);
    ~Controls_FilterWheel() override;

    wxComboBox* filter_box() const { return filters; }
    wxCheckBox* append_box() const { return append; }
    wxButton* rename_button() const { return rename; }
    Orvantel_Device::Device_Filter* device() const { return wheel.get(); }
    // The wheel's filters in the list, `slot` (0-based) in place; an empty list disables the
    // panel's controls. A name wider than the list shows shortened (whole as its tip), so that
    // no name widens the side column. Throws for a slot outside the list.
    void show_filter_names(const std::vector<std::string>& names, int slot);

protected:
    void connect_server(const std::string& host, int port, int framework) override;
    void disconnect_server() override;
    void choose_device(const std::string& name) override;
    void connect_device(const std::string& name, bool connect) override;
    void enable_controls(bool on) override;
    void open_connection_parameters() override;

private:
    void build_controls();
    void load_connection_settings();
    void bind_events();
    void set_append_filter_name(bool on);
    void on_command(wxCommandEvent& event);
    void on_filter_text_enter(wxCommandEvent& event);
    void on_wheel_event(Orv_QZ_Event& event);
    // A change request's wait: started with it, started again by each report of the move,
    // stopped by the arrival; its expiry ends the wait with a time-out. Each start takes the
    // options' move time-out as it stands then ("devices.move_timeout").
    void start_move_wait();
    void end_move_wait();
    void on_move_timeout(wxTimerEvent& event);

    std::unique_ptr<Orvantel_Device::Device_Filter> wheel;
    Orvantel::Advanced_Config* config;
    Orvantel::Main_Settings* settings;
    wxComboBox* filters = nullptr;
    wxCheckBox* append = nullptr;
    wxButton* rename = nullptr;
    int current_slot = 0;
    // From a change request (or a moving report) until the wheel reports the slot it reached:
    // no filter is in place, so none is named.
    bool wheel_moving = false;
    bool moving_logged = false;
    wxTimer move_timer;
    int wait_seconds = 0;      // the time-out of the wait under way
    std::string move_target;   // the filter asked for
};
