#pragma once
// "Controls: Mount": the side panel that operates one telescope mount served by an INDI or
// INDIGO server. The setup rows (framework, server, device) come from BaseControls_Server; the
// four pages read out the pointing, set a target and slew to it (checked against the horizon
// and the Sun), nudge, sync, switch tracking, park, choose the mount's rates and options, show
// the object's rise, transit and set and ask the main window for plate solves and meridian
// flips. The panel creates the mount client into the main window's mount slot and deletes it.
// Main thread only; the client reaches the panel through queued Orv_QZ_Events.
#include "app/orv_ids.h"
#include "app/orv_timer.h"
#include "astro/maths_orv.h"
#include "astro/observer_site.h"
#include "solving/frame_records.h"
#include "panels/mount_logic.h"
#include "panels/server_panel_base.h"

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <wx/timer.h>

class qzStaticText;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class Orv_TimerEvent;
class GeoChronoHandler;

namespace Orvantel {
struct Advanced_Config;
struct Main_Settings;
struct Capture_State;
class Cam_Processor;
}

namespace Orvantel_Panels {

// Window ids of the mount panel.
namespace Mount_Ids {
inline constexpr int goto_target = 6036, object_list = 6037, update = 6038, sync = 6039, unsync = 6040;
inline constexpr int plate_solve = 6041, solve_image = 6042, astrometry_setup = 6043, meridian_flip = 6044;
inline constexpr int update_now = 6045;
inline constexpr int nudge_north = 6046, nudge_south = 6047, nudge_east = 6048, nudge_west = 6049;
inline constexpr int nudge_north_east = 6050, nudge_north_west = 6051, nudge_south_east = 6052, nudge_south_west = 6053;
inline constexpr int nudge_stop = 6054;
inline constexpr int tracking_on = 6055, tracking_off = 6056, park = 6057, unpark = 6058, date_time = 6059;
inline constexpr int refresh_interval = 6060, track_mode = 6061, slew_rate = 6062, park_option = 6063;
inline constexpr int target_field = 6064, use_sync = 6065;
inline constexpr Orvantel::Ids::Timer_Id refresh_timer{6066};
inline constexpr int readout_timer = 6067;
} // namespace Mount_Ids

// The mount panel's requests to the main window (no payload; app/orv_ids.h).
inline constexpr Orvantel::Ids::Qz_Event_Id event_plate_solve = Orvantel::Ids::qz_plate_solve_request;
inline constexpr Orvantel::Ids::Qz_Event_Id event_solve_image = Orvantel::Ids::qz_solve_image_request;
inline constexpr Orvantel::Ids::Qz_Event_Id event_meridian_flip = Orvantel::Ids::qz_meridian_flip_request;
// flag: the slew was stopped before its target
inline constexpr Orvantel::Ids::Qz_Event_Id event_slew_complete = Orvantel::Ids::qz_slew_complete;
// From the plate-solve dialogs to the mount panel.
inline constexpr Orvantel::Ids::Qz_Event_Id event_solved_position = Orvantel::Ids::qz_solved_position;
inline constexpr Orvantel::Ids::Qz_Event_Id event_sync_off = Orvantel::Ids::qz_offset_suspended;
inline constexpr Orvantel::Ids::Qz_Event_Id event_sync_on = Orvantel::Ids::qz_offset_restored;

} // namespace Orvantel_Panels

class Controls_Mount : public BaseControls_Server {
public:
    // Makes the client of a framework (0 INDI, 1 INDIGO) with the panel as its event target.
    using Client_Factory = std::function<Orvantel_Device::Device_Mount*(
        int framework, wxEvtHandler* panel, const Orvantel_ADV::Observer_Site* site,
        const Orvantel::Advanced_Config* config)>;

    Controls_Mount(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Main_Settings* settings,
                   Orvantel_ADV::Observer_Site* site, Orvantel::Mount_Target* target, Orvantel::Capture_State* state,
                   Orvantel::Cam_Processor** camera, GeoChronoHandler* geo, Orvantel_Device::Device_Mount** mount);
    ~Controls_Mount() override;

    static std::vector<wxString> submenu_names();

    // Called by the main window when the meridian-flip dialog has closed, with its result (an
    // Orvantel::Flip_Result; any other value counts as cancelled).
    void on_meridian_flip_closed(int result);

    // Shows a target in the six fields without renaming it, and publishes it to the target
    // record and the FITS values.
    void set_target_coordinates(double ra, double dec);
    void update_object_info();

    // Replaces how clients are made (tests give a client with a fixed clock).
    void set_client_factory(Client_Factory factory) { client_factory = std::move(factory); }
    // The instant (UT Julian day) of the altitude, azimuth and object information; the system
    // clock unless a test fixes it.
    using Clock = std::function<double()>;
    void set_clock(Clock clock_value) { clock = std::move(clock_value); }
    // Replaces the steady clock and the sleep of the object-information refresh timer (tests
    // run its periods without waiting them out). Stops the timer.
    void set_refresh_clock(OrvTimer::Clock clock_value, OrvTimer::Sleeper sleeper)
    {
        refresh_timer.stop();
        refresh_timer.set_clock(std::move(clock_value), std::move(sleeper));
    }

    // State, for the main window and tests.
    bool is_slewing() const { return slew_in_progress; }
    bool is_parked() const { return parked; }
    bool is_east_of_meridian() const { return east_of_meridian; }
    bool is_sync_available() const { return sync_available; }
    unsigned get_refresh_interval_s() const { return refresh_interval_s; }
    bool is_refresh_running() const { return refresh_timer.is_running(); }
    // The altitude and azimuth are worked out again every second while the mount reports.
    bool is_readout_running() const { return readout_timer.IsRunning(); }
    // The read-out as shown: RA, DEC, altitude, azimuth.
    wxString readout_text(int index) const;

protected:
    // BaseControls_Server
    void connect_server(const std::string& host, int port, int framework) override;
    void disconnect_server() override;
    void choose_device(const std::string& name) override;
    void connect_device(const std::string& name, bool connect) override;
    void enable_controls(bool on) override;
    void open_connection_parameters() override;

private:
    // Construction.
    void build_pages();
    void bind_events();
    void init_controls();
    wxSizer* init_mount_epoch();
    wxSizer* init_position_readout();
    wxSizer* init_mount_goto();
    wxSizer* init_object_info();
    wxSizer* init_mount_nudge();
    wxSizer* init_mount_state();

    // Object information and refresh.
    void set_refresh_active(bool on);
    // The object information; the flip notice and the flip button only when the mount stands
    // where it will stay (not while a slew moves it to the other side of the pier, perhaps).
    void show_object_info(bool with_flip_advice);
    void on_refresh_timer(Orv_TimerEvent& event);
    void on_readout_timer(wxTimerEvent& event);
    double julian_day_now() { return clock ? clock() : maths.julian_day_now(); }

    // Read-out and slew progress.
    // Altitude and azimuth of the mount's last reported position, now.
    void show_horizontal();
    void show_readout(const wxString& ra_text, const wxString& dec_text, const wxString& altitude_text,
                      const wxString& azimuth_text);
    // Ends the slew display without a completion: the mount was stopped or is out of reach.
    void end_slew_display(const std::string& line, bool controls_available);
    // The server's end or the chosen device's CONNECTION report: a lost mount ends the slew
    // display, a connected one starts the object-information refresh.
    void on_connection_report(Orv_QZ_Event& event);

    // Target, GOTO, nudge and sync.
    Orvantel_Panels::Target_Fields target_texts() const;
    bool any_target_field_empty() const;
    void parse_target(double& ra, double& dec);
    // True when a slew was sent to the mount.
    bool goto_target(bool override_sun);
    void sync_to_target();
    // The sync state of an offset: the client's offset on, the labels, "Unsync", "Use Sync"
    // checked, the record's fields.
    void apply_sync(const Orvantel_Panels::Sync_Offset& offset, int pier);
    // A plate-solve cycle switches the sync off while it corrects, and on again when it ends.
    void suspend_sync();
    // False when no sync was suspended.
    bool resume_sync();
    void clear_sync();
    void on_use_sync(bool checked);
    void update_nudge_buttons(int id);
    void show_range_error(const std::string& action);
    // The target is read by a capture thread's log as well: changed under its lock.
    void set_target_name(const std::string& name);
    void set_target_position(double ra, double dec);
    void publish_target(double ra, double dec, const std::array<std::string, 3>& ra_parts,
                        const std::array<std::string, 3>& dec_parts);

    // Requests.
    bool confirm_solver_exposure();

    // Park.
    void set_park_state(bool unparked);

    // Handlers.
    void on_goto_button(wxCommandEvent& event);
    void on_solver_button(wxCommandEvent& event);
    void on_read_button(wxCommandEvent& event);
    void on_flip_button(wxCommandEvent& event);
    // The flip button follows the flip advice, and is off (its tip says why) while the mount
    // is parked or parking.
    void set_flip_advised(bool advised);
    void on_nudge_button(wxCommandEvent& event);
    void on_state_control(wxCommandEvent& event);
    void on_coordinates_event(Orv_QZ_Event& event);
    void on_mount_state_event(Orv_QZ_Event& event);
    void on_mount_lists_event(Orv_QZ_Event& event);
    void on_mount_info_event(Orv_QZ_Event& event);
    void on_mount_error_event(Orv_QZ_Event& event);
    void on_target_event(Orv_QZ_Event& event);

    Orvantel_Device::Device_Mount* mount() const { return mount_slot ? *mount_slot : nullptr; }
    void post_request(Orvantel::Ids::Qz_Event_Id id);
    // The end of a slew, for the plate-solve and flip dialogs: complete, or stopped short.
    void post_slew_end(bool stopped);
    void post_mount_log(const std::string& text) { post_log_kind(text, 0, true); }
    void show_info(const std::string& text, const std::string& title);
    void show_error(const std::string& text, const std::string& title, bool with_parent = true);
    bool ask(const std::string& text, const std::string& title);
    // Sets a label only when its text changes, so a report that changes nothing costs nothing.
    static bool set_text_if_changed(wxWindow* window, const wxString& text);

    Orvantel::Advanced_Config* config;
    Orvantel::Main_Settings* settings;
    Orvantel_ADV::Observer_Site* site;
    Orvantel::Mount_Target* target;
    Orvantel::Capture_State* capture_state;
    Orvantel::Cam_Processor** camera_slot;
    GeoChronoHandler* geo;
    Orvantel_Device::Device_Mount** mount_slot;
    Client_Factory client_factory;
    Clock clock;

    Orvantel_ADV::Maths_Orv maths;
    OrvTimer refresh_timer;
    // The sky turns under a tracking mount that reports nothing new: its altitude and azimuth
    // follow the clock from its last position, whichever way it was connected.
    wxTimer readout_timer;
    unsigned refresh_interval_s = 300;
    bool slew_in_progress = false;
    // STOP was pressed during the slew: its end is a stop, not a completion.
    bool slew_stop_requested = false;
    // The mount's last reported position (J2000 degrees); NaN until the first report.
    double last_ra = std::numeric_limits<double>::quiet_NaN();
    double last_dec = std::numeric_limits<double>::quiet_NaN();
    bool position_reported = false;
    bool park_requested = false;
    bool parked = false;
    bool east_of_meridian = true;
    // A pier side has been reported since the server connection.
    bool pier_reported = false;
    bool sync_available = false;
    // The sync in use when a plate-solve cycle switched it off.
    struct Suspended_Sync {
        Orvantel_Panels::Sync_Offset offset;
        int pier = 0;
    };
    std::optional<Suspended_Sync> suspended_sync;
    Orvantel_Panels::Pier_Side_Watch pier_watch;

    // Page 0.
    wxChoice* epoch_choice = nullptr;
    wxButton* date_time_button = nullptr;
    // Page 1: read-out.
    qzStaticText* ra_value = nullptr;
    qzStaticText* dec_value = nullptr;
    qzStaticText* altitude_value = nullptr;
    qzStaticText* azimuth_value = nullptr;
    wxSizer* horizontal_block = nullptr;
    // The longest text each read-out label has been laid out for.
    std::array<size_t, 4> readout_lengths{};
    // Page 1: target.
    std::array<wxTextCtrl*, 6> target_fields{};
    wxButton* update_button = nullptr;
    wxButton* sync_button = nullptr;
    wxButton* goto_button = nullptr;
    wxButton* object_list_button = nullptr;
    wxCheckBox* use_sync_box = nullptr;
    qzStaticText* ra_offset_label = nullptr;
    qzStaticText* dec_offset_label = nullptr;
    wxButton* plate_solve_button = nullptr;
    wxButton* solve_image_button = nullptr;
    wxButton* astrometry_setup_button = nullptr;
    // Page 1: object information.
    wxTextCtrl* object_info_text = nullptr;
    wxChoice* refresh_choice = nullptr;
    wxButton* update_now_button = nullptr;
    wxTextCtrl* position_text = nullptr;
    wxButton* flip_button = nullptr;
    bool flip_advised = false;
    // Page 2.
    std::array<wxButton*, 8> nudge_buttons{};   // ids 6046 to 6053 in order
    wxButton* nudge_stop_button = nullptr;
    // Page 3.
    wxTextCtrl* tracking_text = nullptr;
    wxButton* tracking_button = nullptr;
    wxChoice* track_mode_choice = nullptr;
    wxChoice* slew_rate_choice = nullptr;
    wxChoice* park_option_choice = nullptr;
    wxButton* park_button = nullptr;
    wxTextCtrl* park_text = nullptr;
};
