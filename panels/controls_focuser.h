#pragma once
// The focuser side panel: connects an INDI or INDIGO focuser through the server rows of its
// base; page 1 shows temperature and position and moves, stops, fine-steps, reverses and sets
// backlash; page 2 keeps named presets and per-focuser limits profiles in the focus database
// and opens the limits wizard; page 3 parks and resets. The client's notices 55000033 to
// 55000040 keep the view in step. GUI thread only.
#include "panels/server_panel_base.h"

#include "app/orv_events.h"

#include <wx/timer.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDialog;
class wxSlider;
class wxTextCtrl;
class wxScrollEvent;
class qzStaticText;

namespace Orvantel {
struct Advanced_Config;
}
namespace Orvantel_Device {
class Device_Focuser;
}

class Controls_Focuser : public BaseControls_Server {
public:
    enum Ids {
        id_header_stop = 6014,
        id_goto = 6036,
        id_stop_movement = 6037,
        id_preset_goto = 6038,
        id_preset_add = 6039,
        id_preset_delete = 6040,
        id_preset_update = 6041,
        id_limits_setup = 6042,
        id_limits_delete = 6043,
        id_park = 6044,
        id_reset = 6045,
        id_backlash_steps = 6046,
        id_position = 6047,
        id_preset_choice = 6048,
        id_limits_choice = 6049,
        id_range = 6050,
        id_direction = 6051,
        id_backlash = 6052,
        id_slider = 6053,
        id_auto_focus = 6054,
        id_move_timer = 6055,
    };

    Controls_Focuser(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel_Device::Device_Focuser* focuser);
    ~Controls_Focuser() override;

    // The lists of page 2, read again from the focus database.
    void refresh_presets();
    void refresh_limits();
    void show_preset_value();
    // A typed position, or nothing after the refusal was shown (the field named).
    std::optional<int> typed_position(const std::string& text);
    void refuse_entry(const std::string& text);

    Orvantel_Device::Device_Focuser* device() const { return focuser.get(); }
    // For tests: what the user sees and uses.
    wxChoice* preset_choice() const { return presets; }
    wxTextCtrl* preset_value_field() const { return preset_value; }
    wxChoice* limits_choice() const { return limits; }
    wxTextCtrl* position_field() const { return position_entry; }
    wxSlider* fine_slider() const { return slider; }
    wxChoice* range_choice() const { return range; }
    wxChoice* direction_choice() const { return direction; }
    wxString position_text() const;
    wxString maximum_text() const;
    wxString temperature_text() const;

protected:
    void connect_server(const std::string& host, int port, int framework) override;
    void disconnect_server() override;
    void choose_device(const std::string& name) override;
    void connect_device(const std::string& name, bool connect) override;
    void enable_controls(bool on) override;
    void open_connection_parameters() override;

private:
    void init_focuser_movement(wxWindow* host, wxSizer* column);
    void init_focuser_profiles(wxWindow* host, wxSizer* column);
    void init_focuser_limits(wxWindow* host, wxSizer* column);
    wxSizer* value_pair(wxWindow* host, int index);
    void init_state();
    void bind_events();
    void read_focuser_values();
    void set_position_labels(int position, int maximum);
    void centre_slider(int position);
    void reset_focuser();
    void forward_to_wizard(Orvantel::Ids::Qz_Event_Id id, int position, int maximum);
    std::string selected_preset() const;

    void on_command(wxCommandEvent& event);
    void on_slider_released(wxScrollEvent& event);
    void on_text_enter(wxCommandEvent& event);
    void on_preset_command(wxCommandEvent& event);
    void on_limits_command(wxCommandEvent& event);
    void on_focuser_event(Orv_QZ_Event& event);

    std::unique_ptr<Orvantel_Device::Device_Focuser> focuser;
    Orvantel::Advanced_Config* config;
    int fine_range = 100;
    bool slider_move = false;
    bool moving = false;
    // Started again by each report of a move, with the options' move time-out as it stands
    // then ("devices.move_timeout"); its expiry ends the move's wait.
    wxTimer move_timer;
    int wait_seconds = 0;   // the time-out of the wait under way
    void start_move_wait();
    void on_move_timeout(wxTimerEvent& event);
    void end_move(const std::string& line);
    int last_position = 0;
    bool position_unknown_logged = false;   // said once until a position is known again
    wxDialog* limits_wizard = nullptr;
    wxDialog* autofocus_dialog = nullptr;   // open while its modal loop runs; it frees itself

    qzStaticText* temperature = nullptr;
    std::array<qzStaticText*, 2> position_labels{};
    std::array<qzStaticText*, 2> maximum_labels{};
    wxButton* stop_movement = nullptr;
    wxTextCtrl* position_entry = nullptr;
    wxButton* goto_button = nullptr;
    wxSlider* slider = nullptr;
    wxChoice* range = nullptr;
    wxChoice* direction = nullptr;
    wxCheckBox* backlash = nullptr;
    wxTextCtrl* backlash_steps = nullptr;
    wxChoice* presets = nullptr;
    wxTextCtrl* preset_value = nullptr;
    wxButton* preset_goto = nullptr;
    wxButton* preset_add = nullptr;
    wxButton* preset_update = nullptr;
    wxButton* preset_delete = nullptr;
    wxChoice* limits = nullptr;
    wxButton* limits_delete = nullptr;
    wxButton* limits_setup = nullptr;
    wxButton* auto_focus = nullptr;
    wxButton* park = nullptr;
    wxButton* reset = nullptr;
};
