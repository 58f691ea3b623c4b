#pragma once
// The main frame: owner of the settings records, the shared Capture_State, the program timers,
// the queue through which the GUI thread answers the capture engine, and the connected
// camera's driver, engine and thread. Handlers live in files by concern:
//   main_frame.cpp           construction and start-up
//   main_frame_settings.cpp  applying the settings to the window
//   main_frame_shutdown.cpp  exit routine, thread stop and shutdown
//   main_frame_events.cpp    the static event table, window and menu handlers
//   main_frame_messages.cpp  the worker-thread messages
//   main_frame_stream.cpp, main_frame_reset.cpp, main_frame_timers.cpp, main_frame_connect.cpp
//                            stream start and engine factory, master reset, timers and the
//                            connection monitor, Connect Camera
//   main_frame_discovery*.cpp, main_frame_defaults.cpp, main_frame_population.cpp,
//   main_frame_exposure.cpp, main_frame_status_routines.cpp
//                            control discovery, start values, exposure rows and modes
//   main_frame_*_handlers.cpp, main_frame_processing.cpp, main_frame_buttons.cpp
//                            the control rows, menus and buttons
//   main_frame_dslr.cpp, main_frame_profiles.cpp, main_frame_snapshot.cpp,
//   main_frame_filter_wheel.cpp, main_frame_plate_solver.cpp, main_frame_display_options.cpp
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_timer.h"
#include "camera/answer_queue.h"
#include "camera/cam_processor.h"
#include "preview/engine_services_default.h"
#include "dialogs/info/version_check_logic.h"
#include "equipment/filter_wheel_engine.h"
#include "mainwindow/frame_state_records.h"
#include "mainwindow/primary_ui.h"
#include "mainwindow/save_parameter_records.h"

#include "mainwindow/connection_monitor.h"
#include "mainwindow/control_decisions.h"
#include "mainwindow/frame_rate.h"
#include "mainwindow/thread_close_monitor.h"
#include "mainwindow/worker_messages.h"
#include "camera/capture_log.h"

#include <array>
#include <functional>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class wxScrollEvent;
class wxSplitterEvent;
class wxMenuEvent;
class wxChoice;
class UI__Capture_Dialog;
class wxTimerEvent;
class wxMaximizeEvent;
class wxSysColourChangedEvent;

namespace Orvantel {
class FilterWheel_Engine;
class Profile_Choice;
class Lookup_Table_Storage;
}
class Profile_Operations;   // mainwindow/profile_operations.h
class qzBusyInfo;

// What the capture engine and the driver post their notices to: it queues them to the frame
// while the frame lives (also those sent to be processed at once) and drops them after. A capture thread that had to be given up
// may post long after the frame is gone; the relay is then kept for the rest of the process.
class Notice_Relay : public wxEvtHandler {
public:
    explicit Notice_Relay(wxEvtHandler* target) : target(target) {}
    void QueueEvent(wxEvent* event) override;
    bool ProcessEvent(wxEvent& event) override;
    void detach();

private:
    std::mutex lock;
    wxEvtHandler* target;
};

// Everything of the frame that the capture thread reads or writes. Heap-held, so that a
// capture thread that had to be given up never reaches freed memory: the frame then leaves
// the records to the process.
struct Frame_Shared_Records {
    static constexpr int control_types = 88;   // common control ids 0 to 87
    Orvantel::Capture_State capture_state;
    Orvantel::Main_Settings settings;
    Orvantel::Calibration_Master_Paths calibration_masters;
    Orvantel::Capture_Log_Source capture_log_source;
    std::array<uint8_t, control_types> control_support{};
    std::array<std::array<int32_t, 3>, control_types> control_ranges{};
    Orvantel::Answer_Queue engine_reply_queue;
};

// The help box for an exposure text that does not read ("15ms", "70s", "1m30s").
void show_exposure_format_help(wxWindow* frame);

// One call into the driver from the GUI thread, made under the driver's lock (the capture
// thread applies its control changes under the same lock): driver()->set_control(...). The
// lock is held to the end of the full expression. end_camera_loop, cancel_exposure and
// abort_exposure are called without it: they must reach a read that is blocked.
class Driver_Call {
public:
    explicit Driver_Call(Orvantel::Cam_Processor* camera)
        : held(camera ? camera->lock_driver() : std::unique_lock<std::recursive_mutex>()), camera(camera)
    {
    }
    Orvantel::Cam_Processor* operator->() const { return camera; }

private:
    std::unique_lock<std::recursive_mutex> held;
    Orvantel::Cam_Processor* camera;
};

class UI__Orvantel_Capture : public Orvantel_Primary_UI {
public:
    static constexpr int control_types = Frame_Shared_Records::control_types;

    explicit UI__Orvantel_Capture(const wxString& title);
    ~UI__Orvantel_Capture() override;

    void restore_save_parameters() override;
    void take_plate_solver_image(wxDialog* requester, const wxString& text) override;
    void shut_down() override;

    void open_debug_log();
    bool load_settings();
    // One box naming every settings file and database found unreadable and not yet reported.
    void report_unreadable_files();
    // Side-pane sizes of the settings that would leave the preview or a column unusable on this
    // screen: named with the settings file's problems, the defaults used.
    void check_stored_pane_sizes();
    void startup_version_check();
    void apply_config_to_ui();
    void update_control_visibility();
    // Clears the choice and appends the entries; selects `selected` when it is one of them.
    static void fill_fixed_choice(wxChoice* choice, std::initializer_list<const char*> entries, int selected);
    void apply_startup_size();
    // The window's size while it is not maximised: kept from its size events, given back when
    // it is un-maximised (GTK forgets a size set before the window was shown), and stored at
    // exit in place of the maximised size.
    void follow_window_state();
    // A size the program sets (the start-up size, a test's) is the window's own as well.
    void DoSetSize(int x, int y, int width, int height, int flags) override;
    wxSize normal_size;
    // Where the window stood when it closed for a restart (see window_geometry.h).
    std::string restart_placement;
    bool shown_maximised = false;
    bool geometry_settled = false;   // the start-up size or maximised state has reached the screen
    int known_decoration = 0;        // the window manager's frame around the window, as last known
    void update_drive_status(bool log);

    // Hands the frame a connected camera and its engine (ownership passes to the frame) and
    // starts the capture thread; the stream start uses it.
    void attach_camera(Orvantel::Cam_Processor* driver, Orvantel::Video_Engine* engine);
    std::unique_ptr<Orvantel::Engine_Thread> start_engine_thread(Orvantel::Video_Engine* engine);
    // Stops and joins the capture thread under the kill monitor. False when the thread did not
    // end in time and was given up: its camera and engine then belong to it, the frame no longer
    // points at them, and nothing frees them.
    bool stop_worker_threads();
    void shutdown_main_frame(bool restart);
    void exit_routine();
    void cancel_exposure_before_exit();
    // SIGTERM, SIGINT, SIGHUP (queued to the GUI thread): the close path without the question.
    void close_on_signal();
    // A close signal's first step: the capture dialog (which refuses to close during a run)
    // goes at once, before the engine it drives; the engine's end then ends the run as Stop does.
    void end_capture_dialog_on_signal();
    // A close signal whose open windows could not be ended in time: the capture thread ends
    // (a run is ended as Stop ends it, its capture log written) and the options are saved,
    // with every window left as it is; the program ends right after.
    void save_before_forced_exit();
    // Keyboard moves of the region of interest (from the application's event filter); nothing
    // to move until a camera streams.
    void on_roi_key(wxKeyEvent& event);

    Frame_Shared_Records* shared;
    Orvantel::Capture_State& capture_state;
    Orvantel::Main_Settings& settings;
    Orvantel::Connection_Monitor_Settings connection_monitor_settings;
    Orvantel::Camera_Buffer_Settings buffer_settings;
    Orvantel::Preview_Mode_Setting preview_mode{1};
    Orvantel::Answer_Queue& engine_reply_queue;
    // The handler engines and drivers are given for their notices (see Notice_Relay).
    wxEvtHandler* engine_event_target() { return notice_relay; }
    int kill_monitor_timeout_ms = 10000;

    // One flag per common control type, and minimum, maximum and default of each (-9999 unset),
    // in the order the driver's get_control_range reports them.
    std::array<uint8_t, control_types>& control_support;
    std::array<std::array<int32_t, 3>, control_types>& control_ranges;
    // The flag and the range of one common control id.
    uint8_t& control_flag(Orvantel::Control_Id id) { return control_support[Orvantel::control_index(id)]; }
    std::array<int32_t, 3>& control_range(Orvantel::Control_Id id) { return control_ranges[Orvantel::control_index(id)]; }
    Orvantel::Ids::Engine_Mode engine_mode = Orvantel::Ids::engine_none;

    std::atomic<bool> camera_connected{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> force_terminate{false};
    std::atomic<bool> workers_running{false};
    std::atomic<bool> lookup_tables_built{false};
    std::atomic<bool> engine_ended{false};
    std::atomic<bool> long_exposure_mode{false};
    std::atomic<bool> dslr_photo_in_progress{false};
    std::atomic<bool> bulb_mode{false};
    std::atomic<bool> shutter_loop_running{false};
    std::atomic<bool> capture_dialog_open{false};
    std::atomic<bool> capture_thread_abandoned{false};
    bool stopping_worker_threads = false;   // GUI thread: inside stop_worker_threads

    struct Realtime_Calibration {
        bool flat_loaded = false, dark_loaded = false, flat_active = false, dark_active = false;
        int32_t kind = 0;
        std::string flat_path, dark_path;
    } realtime_calibration;

    // Control handlers: format and mode choices, check boxes and typed values, sliders
    // (main_frame_format_handlers.cpp, main_frame_entry_handlers.cpp, main_frame_slider_handlers.cpp).
    int apply_exposure_live(int64_t value);
    void apply_exposure_released(bool update_scale, int64_t value);
    int apply_slider_value(int slider_id);
    void set_value_in_long_exposure(Orvantel::Control_Id control_type, int value);
    // Typed exposure text in camera units; nullopt for a text the format help explains.
    std::optional<int64_t> parse_exposure_text(const std::string& text);
    // The frame's state by concern (frame_state_records.h): one member per fact.
    Orvantel::Format_Selections selections;
    Orvantel::Remembered_Camera_State remembered;
    Orvantel::Live_View_State live_view;
    bool exposure_confirmed = false;        // the exposure was typed and confirmed in its field
    bool cancel_failed = false;             // cancelling the previous long exposure failed
    int32_t long_exposure_length_ms = 0;
    wxString display_performance_tip, debayer_mode_tip;  // standard tooltips, back after integrating


    // What the capture log reads through the engine; owned here so it can change after setup.
    Orvantel::Calibration_Master_Paths& calibration_masters;
    Orvantel::Capture_Log_Source& capture_log_source;


    // ---- control handlers II: cooler, LED, camera options (main_frame_option_handlers.cpp),
    // preview, ROI, panes, white balance (main_frame_view_handlers.cpp), processing options and
    // calibration guards (main_frame_processing.cpp), menu and button handlers
    // (main_frame_buttons.cpp).
    void update_cooler_status();
    void update_transform_rows();
    void on_canvas_roi(wxCommandEvent& event);
    // Enter in an ROI field moves its slider there and applies the origin.
    void bind_roi_fields();
    void apply_debayer_output(bool update_algorithm);
    void apply_debayer_algorithm();
    void apply_bayer_pattern();
    void apply_flips();
    void apply_greyscale_transform();
    void apply_transform_value();
    void apply_auto_white_balance(bool on);
    void apply_auto_exposure(bool on);
    void apply_auto_gain(bool on);
    void pick_overlay_colour(bool reticle);
    void warn_realtime_calibration(wxWindow* parent);
    // True when the user cancelled: the caller puts its control back.
    bool confirm_calibration_invalidation();
    bool check_flip_for_calibration();
    void update_calibration_status();
    void open_calibration_frames(int kind, int option);
    void update_group_visibility();
    void show_camera_refused_value(wxWindow* parent, const std::string& text);
    bool usb_bandwidth_auto_on = true;   // the USB rows' "Auto" buttons
    bool usb_speed_auto_on = true;

    // Measured frame interval (the frame-rate message keeps it) and the open capture dialog,
    // which the frame owns: null once the dialog is destroyed, whoever closed it.
    uint16_t frame_interval_ms = 0;
    UI__Capture_Dialog* capture_dialog = nullptr;
    // Closes the open capture dialog before what it uses goes (reset, exit, a lost camera).
    // With ask_while_capturing a running capture refuses: the user is told and false comes
    // back. Without it the dialog ends its capture and closes.
    bool close_capture_dialog(bool ask_while_capturing);

    // DSLR lists and messages, filter wheel, plate-solver image, snapshot, profiles and view
    // options (main_frame_dslr.cpp, main_frame_filter_wheel.cpp, main_frame_plate_solver.cpp,
    // main_frame_snapshot.cpp, main_frame_profiles.cpp, main_frame_display_options.cpp).
    void check_dslr_shutter_support();
    void fill_dslr_iso_choice();
    void fill_dslr_capture_target_choice();
    void fill_dslr_fstop_choice();
    void fill_dslr_wb_choice();
    void fill_dslr_power_saving_choice();
    void fill_dslr_colour_mode_choice();
    void fill_dslr_output_choice();
    void fill_dslr_depth_choice();
    int dslr_exposure_list_value(int index);
    void on_dslr_first_frame(wxCommandEvent& event);
    void on_dslr_run_ended(wxCommandEvent& event);
    void on_dslr_cancel_request(wxCommandEvent& event);
    void on_dslr_exposure_reapply(wxCommandEvent& event);
    void on_dslr_error(wxCommandEvent& event);
    void on_dslr_driver_error(wxCommandEvent& event);
    void on_dslr_run_photo(wxCommandEvent& event);
    void on_dslr_photo_done(wxCommandEvent& event);
    void on_dslr_downloading(wxCommandEvent& event);
    void on_exposure_delay(wxCommandEvent& event);
    void on_indi_pixel_format(wxCommandEvent& event);
    void move_filter_wheel(int menu_id);
    void rebuild_filter_menu(bool remove_old);
    void apply_filter_ratio();
    int64_t ratio_exposure(double ratio);
    void show_filter_ratio();
    void disconnect_filter_wheel();
    // Takes the wheel (ownership passes to the frame) and lists its slots in the menu.
    void attach_filter_wheel(FilterWheel_Engine* wheel);
    FilterWheel_Engine* connected_filter_wheel() const { return wheel.get(); }
    void take_snapshot();
    void restore_after_snapshot();
    Snapshot_State* snapshot_record() const { return snapshot_state.get(); }
    // Creates the snapshot record when there is none (the configuration dialog does too).
    Snapshot_State& ensure_snapshot_state();
    void on_profile_choice(wxCommandEvent& event);
    void on_profile_button(wxCommandEvent& event);
    void apply_profile(int id);
    void populate_profiles(Profile_Operations& controller);
    bool load_profile(Profile_Operations& controller, const std::string& name);
    void apply_profile_function(Orvantel::Control_Id id, int64_t value);
    void sync_flip_and_bayer_auto();
    // populate_profiles with a controller of its own (start-up).
    void refresh_profile_choice();
    // The profile store cannot be opened: the choice says so and every profile button is off.
    void disable_profiles(const std::string& reason);
    void on_font_size_menu(wxCommandEvent& event);
    void sync_font_size_menu();
    void on_display_units_menu(wxCommandEvent& event);
    void on_dark_mode_menu(wxCommandEvent& event);
    // Builds the profile controller of one operation; tests put a fake in its place.
    std::function<std::unique_ptr<Profile_Operations>()> make_profile_controller;
    // Shared with control discovery and the exposure code: the exposure range in camera units.
    std::atomic<bool> stream_ready{false};
    std::atomic<bool> dslr_run_active{false};
    bool no_exposure_info = false;
    bool use_exposure_ratios = false;       // the check mark of 10051, read at every rebuild
    bool progress_refresh_pending = false;
    int64_t exposure_progress_ms = 0;

    // The automatic modes and the exposure gauge.
    void fill_exposure_progress();
    void set_auto_gain(bool on);
    void set_auto_exposure(bool on);
    void set_auto_white_balance(bool on);

    // ---- control discovery and population (main_frame_discovery*.cpp, main_frame_defaults.cpp,
    // main_frame_population.cpp, main_frame_exposure.cpp, main_frame_status_routines.cpp) ----
    void populate_after_connect(bool monitor_enabled, int camera_class);
    void populate_controls();
    void discover_exposure_range();
    void discover_auto_controls();
    void discover_usb_bandwidth();
    void discover_usb_speed();
    void discover_thermal_controls();
    void discover_fast_preview();
    void discover_shutter_state();
    void discover_binning();
    void discover_roi_controls();
    void discover_debayer();
    void discover_control_40();
    void discover_flip();
    void discover_control_37();
    void discover_control_54();
    void discover_software_controls();
    void discover_control_36();
    void discover_dslr_controls();
    void discover_control_22();
    void discover_control_78();
    void discover_toupcam_modes();
    void discover_gain_conversion();
    void discover_led_indicators();
    void apply_control_range(Orvantel::Control_Id id, int32_t minimum, int32_t maximum, int32_t default_value);
    void apply_row_default(int32_t default_value, int32_t maximum, int32_t minimum, qzSlider* slider,
                           qzTextCtrl* field, Orvantel::Control_Id id, std::atomic<int32_t>* value);
    void update_auto_exposure(bool on, bool refresh);
    void update_auto_gain(bool on, bool refresh);
    // refresh: leaving automatic mode, the rows show what the camera holds now.
    void update_auto_wb(bool on, bool refresh = false);
    // What the camera holds now for a control (nothing when it cannot say or has no camera).
    std::optional<int32_t> camera_control_value(Orvantel::Control_Id id);
    void apply_usb_auto(Orvantel::Control_Id id);
    void apply_camera_defaults();
    void apply_qhy_default(Orvantel::Control_Id id, int32_t sdk_id, int32_t value);
    // Once the first frame has arrived: the start values go to the camera.
    void send_initial_values();
    void setup_exposure_row(int64_t default_value, int64_t maximum, int64_t minimum, int step);
    void fill_exposure_scale(int64_t& lower, int64_t& upper, int64_t minimum);
    void set_short_exposure_mode();
    void apply_exposure_text(int64_t value);
    void refresh_exposure_text();
    void enter_text_entry_mode(bool select_last);
    void apply_display_performance(bool force);
    void apply_display_performance_level();
    void set_software_controls_active();
    void update_software_controls_title();
    void on_auto_limit_text(wxCommandEvent& event);
    void apply_auto_limit(Orvantel::Control_Id type);
    void update_mouse_mode_tip();
    void reset_binning_choice();
    void show_delivered_resolutions();
    void show_cpu_warning();
    void disable_after_connection_loss();
    bool capture_dialog_is_open() const override { return capture_dialog_open.load(); }
    bool in_long_exposure() const override { return long_exposure_mode.load(); }
    void on_group_opened(Group group) override;
    bool thermal_refresh_running() const { return cooler_timer && cooler_timer->is_running(); }
    void stop_thermal_refresh() { if (cooler_timer) cooler_timer->stop(); }

    std::atomic<bool> streaming{false};
    // The connect-time tips are shown once while the program runs, not at every connection.
    std::atomic<bool> performance_tip_shown{false};
    bool telescope_asked = false;          // the Telescope Selector was shown
    bool rediscovering = false;            // the camera-loop reset discovers again
    bool reconnecting = false;             // restart after a connection failure
    bool large_sensor = false;            // 6 megapixels or more: the monitor waits longer
    int64_t exposure_minimum = -9999, exposure_maximum = -9999, exposure_default = -9999;
    int32_t auto_exposure_limit_min = 0, auto_exposure_limit_max = 0;
    uint16_t bin_level = 1;
    // The geometry the region-of-interest origin in Capture_State was set in (size and binned
    // maximum); a rediscovery carries the origin from it to the new one.
    Orvantel::Roi_Geometry roi_geometry;
    int32_t monitor_interval_s = 0;        // live connection-monitor interval
    wxWindow* busy_box = nullptr;          // "Processing Request" while the stream starts
    bool show_telescope_selector() const { return Orvantel::message_show_flags().show[13]; }
    // Driver calls made by discovery and the status routines; tests script the free-space query.
    std::function<bool(const std::string& path, uintmax_t& capacity, uintmax_t& available)> free_space_query;

    // Exposure modes (main_frame_exposure.cpp).
    void set_dslr_bulb_mode();
    void take_dslr_photo();
    void show_exposure_on_progress();
    void end_long_exposure_mode();
    void on_long_exposure_complete(int32_t length_ms);
    void cancel_bulb_exposure();
    bool release_long_exposure_for_change();
    void apply_exposure_scale();
    int64_t cap_exposure_to_max(int64_t milliseconds);
    void reapply_low_noise_mode(bool on);
    bool exposure_notice_seen = false;


    // ---- stream start, lifecycle and connection (main_frame_stream.cpp, main_frame_reset.cpp,
    //      main_frame_timers.cpp, main_frame_connect.cpp) ------------------------------------------
    bool start_stream();
    bool create_video_engine(std::string& error_text);
    void reinitialise_engine();
    void build_lookup_tables();
    void start_histogram();
    void update_depth_status();
    void update_display_scale(bool fit);
    void arm_connection_monitor();
    int32_t adaptive_timeout_addition();
    std::string format_monitor_deadline();
    void handle_connection_failure();
    bool restart_stream_loop(bool indi_changed);
    void reset_processing_loop();
    void master_reset();
    void stop_realtime_calibration();
    void stop_program_timers();
    void stop_stream_and_free();
    void clear_session_variables();
    void reset_status_and_controls();
    // The master reset that lets a camera go; a failure is shown and gives false.
    bool release_camera();
    // Connect Camera (button 12042) once the user has agreed to let the current camera go:
    // master reset, the connection dialog, then population.
    void connect_camera();
    // Runs the connection dialog into the slot: 0 connected, 1 cancelled. Tests replace it to
    // hand in a camera without the modal window.
    std::function<int(std::unique_ptr<Orvantel::Cam_Processor>& slot, int& monitor_class, bool& monitor_on)>
        run_connection_dialog;
    Orvantel::Cam_Processor* current_camera() const { return camera; }
    Driver_Call driver() const { return Driver_Call(camera); }
    Orvantel::Video_Engine* current_engine() const { return capture_engine; }
    bool has_engine_thread() const { return engine_thread != nullptr; }
    // Stream state read by the frame-time and thread-end messages.
    std::atomic<bool> stream_failed{false};
    std::atomic<bool> stream_stopped{false};
    // The capture run the status bar follows (GUI thread): running, and its frames so far.
    bool run_in_progress = false;
    int run_frames_done = 0;
    // "The capture run stopped at 9 of 100 frames: <why>. ..." for the run in progress.
    std::string run_end_text(const std::string& why) const;
    bool first_frame_pending = true;
    bool saving_to_restore = false;
    bool reenable_on_next_frame = false;
    bool engine_restarted = false;
    bool engine_reinitialised = false;
    bool engine_reuse = false;
    bool loop_reset = false;
    bool monitor_active = true;       // recovery on for this connection
    bool monitor_recovering = false;
    bool transfer_noted = false;      // logged that an image still arriving holds the deadline
    std::string refusal_reason;       // why the camera's frames are refused, empty while taken
    int32_t dropped_frame_count = 0;
    Orvantel::Frame_Rate_Meter frame_rate;
    Orvantel::Connection_Monitor connection_monitor{&UI__Orvantel_Capture::monitor_clock_ms};
    // The clock the connection monitor measures its deadline with (monotonic milliseconds).
    static int64_t monitor_clock_ms();
    // Tests measure the deadline on a clock of their own.
    void set_monitor_clock(Orvantel::Connection_Monitor::Clock clock)
    {
        connection_monitor = Orvantel::Connection_Monitor(std::move(clock));
    }


private:
    UI__Orvantel_Capture(const wxString& title, Frame_Shared_Records* records);
    void write_system_report();
    void free_camera_objects();
    // The capture thread that did not end is left running: it keeps its camera, engine and motion
    // settings, reachable until the process ends, and the frame forgets them.
    void give_up_capture_thread();
    void save_user_options(bool store_geometry);

    // Events (main_frame_events.cpp).
    void on_close_window(wxCloseEvent& event);
    void on_size(wxSizeEvent& event);
    void on_maximize(wxMaximizeEvent& event);
    // With FIT chosen, a preview area of a new size is fitted again (once the layout is done).
    void on_preview_area_size(wxSizeEvent& event);
    wxSize fitted_area;
    void on_system_colours_changed(wxSysColourChangedEvent& event);
    void on_menu_exit(wxCommandEvent& event);
    void on_menu_remember_size(wxCommandEvent& event);
    void on_menu_version_check_option(wxCommandEvent& event);
    void on_menu_debug_mode(wxCommandEvent& event);
    void on_histogram_panel_changed(wxCommandEvent& event);
    void on_unrouted_message(wxCommandEvent& event);

    // Worker messages (main_frame_messages.cpp), one per row of worker_messages.h.
    void on_stream_error(wxCommandEvent& event);
    void on_critical_message(wxCommandEvent& event);
    void on_warning_message(wxCommandEvent& event);
    void on_controls_cleared(wxCommandEvent& event);
    void on_capture_card_question(wxCommandEvent& event);
    void on_save_error(wxCommandEvent& event);
    void on_write_error(wxCommandEvent& event);
    void on_frame_time(wxCommandEvent& event);
    void on_frame_done(wxCommandEvent& event);
    void on_frame_refused(wxCommandEvent& event);
    // A frame's sign of life: the monitor's deadline starts again.
    void restart_connection_monitor();
    void on_delay_countdown(wxCommandEvent& event);
    void on_dslr_parameters_processed(wxCommandEvent& event);
    void on_dslr_exposure_done(wxCommandEvent& event);
    void on_exposure_cancel_request(wxCommandEvent& event);
    void on_dslr_exposure_value(wxCommandEvent& event);
    void on_live_view_error(wxCommandEvent& event);
    void on_error_box_message(wxCommandEvent& event);
    void on_battery_warning(wxCommandEvent& event);
    void on_shutter_loop_next(wxCommandEvent& event);
    void on_shutter_state(wxCommandEvent& event);
    void on_fast_preview_state(wxCommandEvent& event);
    void on_dropped_frames(wxCommandEvent& event);
    void on_exposure_slider_enable(wxCommandEvent& event);
    void on_bayer_pattern_changed(wxCommandEvent& event);
    void on_roi_position(wxCommandEvent& event);
    void on_capture_dialog_closed(wxCommandEvent& event);
    void on_capture_thread_ended(wxCommandEvent& event);
    void on_roi_defined(wxCommandEvent& event);
    void on_filter_wheel_moved(wxCommandEvent& event);
    void on_capture_run_state(wxCommandEvent& event);
    void on_exposure_finished(wxCommandEvent& event);
    void on_exposure_cancelled(wxCommandEvent& event);
    void on_exposure_reset(wxCommandEvent& event);
    void on_dslr_exposure_mode(wxCommandEvent& event);
    void on_dslr_download_notice(wxCommandEvent& event);
    void on_battery_level(wxCommandEvent& event);
    void on_capture_progress(wxCommandEvent& event);
    void on_no_new_data(wxCommandEvent& event);
    void on_reset_control_message(wxCommandEvent& event);
    void on_reset_processing_loop(wxCommandEvent& event);
    void on_monitor_suspended(wxCommandEvent& event);
    void on_error_message(wxCommandEvent& event);
    void on_auto_value(wxCommandEvent& event);
    void on_snapshot_done(wxCommandEvent& event);
    void on_focus_request(wxCommandEvent& event);
    void on_monitor_stop_request(wxCommandEvent& event);
    void on_delay_state(wxCommandEvent& event);
    void on_usb_speed_message(wxCommandEvent& event);
    void on_indi_format_changed(wxCommandEvent& event);
    // Control handlers (see the public block above for their files).
    void on_exposure_scale_choice(wxCommandEvent& event);
    void on_resolution_choice(wxCommandEvent& event);
    void on_pixel_format_choice(wxCommandEvent& event);
    void on_binning_choice(wxCommandEvent& event);
    void on_exposure_mode_choice(wxCommandEvent& event);
    void on_integration_choice(wxCommandEvent& event);
    void on_scale_display_choice(wxCommandEvent& event);
    void on_exposure_delay_choice(wxCommandEvent& event);
    void on_bayer_pattern_choice(wxCommandEvent& event);
    void on_debayer_algorithm_choice(wxCommandEvent& event);
    void on_debayer_mode_choice(wxCommandEvent& event);
    void on_bit_mapping_choice(wxCommandEvent& event);
    void on_brightness16_choice(wxCommandEvent& event);
    void on_mouse_mode_choice(wxCommandEvent& event);
    void on_dslr_setting_choice(wxCommandEvent& event);
    void on_dslr_depth_choice(wxCommandEvent& event);
    void on_dslr_processing_choice(wxCommandEvent& event);
    void on_greyscale_check(wxCommandEvent& event);
    void on_software_controls_check(wxCommandEvent& event);
    void on_apply_to_saved_check(wxCommandEvent& event);
    void on_bayer_auto_check(wxCommandEvent& event);
    void on_camera_option_check(wxCommandEvent& event);
    void on_flip_check(wxCommandEvent& event);
    void on_software_control_text(wxCommandEvent& event);
    void on_display_scale_text(wxCommandEvent& event);
    void on_cooler_power_text(wxCommandEvent& event);
    void on_exposure_text_enter(wxCommandEvent& event);
    void on_control_text_enter(wxCommandEvent& event);
    void on_filter_position_menu(wxCommandEvent& event);
    void on_slider_released(wxScrollEvent& event);
    void on_slider_scroll(wxScrollEvent& event);
    void on_display_scale_slider(wxScrollEvent& event);
    void on_exposure_slider(wxScrollEvent& event);
    // Sends a slider the event a user's change (or, in long-exposure mode, release) gives.
    void send_slider_event(int slider_id);
    void select_choice(int choice_id, int selection);
    int choice_selection(int choice_id) const;
    wxString choice_text(int choice_id) const;

    bool ready_for_messages() const { return !closing.load(); }
    // Frame messages before the stream started or while closing: skipped and logged.
    bool stream_messages_ready(wxCommandEvent& event);
    // The Capture_State exposure in milliseconds (driver units / units per ms).
    int64_t exposure_ms() const;

    // control handlers II: the handlers bound in the event table.
    void on_temperature_sensor_choice(wxCommandEvent& event);
    void on_thermal_choice(wxCommandEvent& event);
    void on_cooler_update_choice(wxCommandEvent& event);
    void on_update_now(wxCommandEvent& event);
    void on_shutter_mode_choice(wxCommandEvent& event);
    void on_led_check(wxCommandEvent& event);
    void on_sensor_mode_choice(wxCommandEvent& event);
    void on_histogram_depth_choice(wxCommandEvent& event);
    void on_exposure_mode_notice(wxCommandEvent& event);
    void on_transform_control(wxCommandEvent& event);
    void on_panel_toggle(wxCommandEvent& event);
    void on_sash_moved(wxSplitterEvent& event);
    void on_wb_control(wxCommandEvent& event);
    void on_wb_option_check(wxCommandEvent& event);
    void on_menu_disconnect_camera(wxCommandEvent& event);
    void on_capture_data(wxCommandEvent& event);
    void on_reset_dropped_frames(wxCommandEvent& event);
    void on_take_snapshot(wxCommandEvent& event);
    void on_toggle_auto_wb(wxCommandEvent& event);
    void on_toggle_auto_exposure(wxCommandEvent& event);
    void on_toggle_auto_gain(wxCommandEvent& event);
    void on_one_touch(wxCommandEvent& event);
    void on_custom_resolution(wxCommandEvent& event);
    void on_expose_now(wxCommandEvent& event);
    void on_usb_bandwidth_auto(wxCommandEvent& event);
    void on_usb_speed_auto(wxCommandEvent& event);
    void on_fire_shutter(wxCommandEvent& event);
    void on_shutter_loop(wxCommandEvent& event);
    void on_cancel_bulb(wxCommandEvent& event);
    void on_dslr_live_view(wxCommandEvent& event);
    void on_dslr_resync(wxCommandEvent& event);
    void on_menu_open(wxMenuEvent& event);
    void on_menu_close(wxMenuEvent& event);
    void on_menu_connection_monitor(wxCommandEvent& event);
    void on_menu_reset_messages(wxCommandEvent& event);
    void on_menu_flats(wxCommandEvent& event);
    void on_menu_darks(wxCommandEvent& event);
    void on_menu_bias(wxCommandEvent& event);
    void on_menu_realtime_calibration(wxCommandEvent& event);
    void on_menu_saturation_colour(wxCommandEvent& event);
    void on_menu_reticle_colour(wxCommandEvent& event);
    void on_menu_reticle_type(wxCommandEvent& event);
    void on_menu_show_reticle(wxCommandEvent& event);
    void on_menu_show_saturation(wxCommandEvent& event);
    void on_menu_panning(wxCommandEvent& event);
    void on_menu_hardware_acceleration(wxCommandEvent& event);
    void on_menu_frame_lag_control(wxCommandEvent& event);
    void on_information_button(wxCommandEvent& event);
    // The Help menu's dialogs, the System Log, the reticle and saturation dialogs and the
    // version check, which runs on a worker and reports back here (main_frame_info_dialogs.cpp).
    void on_menu_information(wxCommandEvent& event);
    void on_menu_check_version(wxCommandEvent& event);
    void start_version_check(bool manual);
    void version_check_done(const Orvantel::Version_Check_Result& result, bool manual);
    // The option and metadata items, the Snapshot Config button and the filter
    // wheel menu (main_frame_buttons.cpp).
    void on_menu_dialog(wxCommandEvent& event);
    void on_snapshot_config(wxCommandEvent& event);
    // The capture and output option dialogs of those items (main_frame_option_dialogs.cpp).
    void open_option_menu_item(int id);
    void open_snapshot_configuration();
    void open_frame_lag_control();
    void on_menu_filter_wheel(wxCommandEvent& event);
    void show_thermal_field(int choice_id, const wxString& text);
    void set_menu_check(int id, bool checked);
    void set_menu_enabled(int id, bool enabled);
    bool menu_checked(int id) const;
    // Selects entry n when the choice has it: a reading past the list leaves the choice alone.
    static void select_entry(wxChoice* choice, int n);

    Notice_Relay* notice_relay;
    std::unique_ptr<Frame_Shared_Records> shared_storage;
    std::unique_ptr<Orvantel::Engine_Thread> engine_thread;
    std::unique_ptr<OrvTimer> exposure_timer;
    std::unique_ptr<OrvTimer> cooler_timer;
    std::unique_ptr<OrvTimer> monitor_timer;
    bool fits_metadata_file_absent = false;
    // DSLR, snapshot, plate-solver and filter-wheel state.
    std::unique_ptr<Snapshot_State> snapshot_state;
    std::unique_ptr<Save_Parameters> saved_save_parameters;
    std::unique_ptr<FilterWheel_Engine> wheel;
    std::unique_ptr<Orvantel::Version_Check_Task> version_task;
    // Held while the frame lives: the check's answer, queued to the application from the
    // worker, reaches the frame only through it (the worker never touches the frame).
    std::shared_ptr<int> version_frame_alive = std::make_shared<int>(0);
    // Held while the frame lives: handlers of child windows that outlive it (a capture
    // dialog destroyed with the frame's children) touch the frame only while it is held.
    std::shared_ptr<int> frame_alive = std::make_shared<int>(0);
    // Asked for from the menu while the check at start-up still waited: its answer is shown
    // as a manual check's.
    bool version_check_asked = false;
    void fill_dslr_choice(wxChoice* choice, int32_t list_id, int support_type);
    void write_progress_text(const wxString& text);
    void restore_fire_shutter_button();
    void end_dslr_exposure_display();
    bool restart_long_exposure_progress();

    // Stream and lifecycle: the connect button, the program timers, the lookup tables.
    void on_connect_camera(wxCommandEvent& event);
    void on_exposure_progress_timer(wxCommandEvent& event);
    void on_progress_pulse_timer(wxCommandEvent& event);
    void on_cooler_timer(wxCommandEvent& event);
    void on_connection_monitor_timer(wxCommandEvent& event);
    void set_progress_text(const wxString& text);
    std::unique_ptr<Orvantel::Lookup_Table_Storage> lookup_tables;

    wxDECLARE_EVENT_TABLE();
};

// The one main window, set once it is created and cleared when it is destroyed.
extern UI__Orvantel_Capture* main_frame;
