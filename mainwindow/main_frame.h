#pragma once
// The main frame: owner of the settings records, the shared Capture_State, the program timers,
// the queue through which the GUI thread answers the capture engine, and the connected
// camera's driver, engine and thread. Handlers live in files by concern:
//   main_frame.cpp           construction and start-up
//   main_frame_settings.cpp  applying the settings to the window
//   main_frame_shutdown.cpp  exit routine, thread stop and shutdown
//   main_frame_events.cpp    the static event table, window and menu handlers
//   main_frame_messages.cpp  the worker-thread messages
#include "app/capture_state.h"
#include "app/lookup_tables.h"
#include "app/main_settings.h"
#include "app/orv_timer.h"
#include "camera/answer_queue.h"
#include "camera/engine_services_default.h"
#include "mainwindow/primary_ui.h"
#include "mainwindow/connection_monitor.h"
#include "mainwindow/frame_rate.h"
#include "mainwindow/thread_close_monitor.h"
#include "mainwindow/worker_messages.h"
#include "output/capture_log.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class wxScrollEvent;
class wxSplitterEvent;
class wxMaximizeEvent;
class wxSysColourChangedEvent;

namespace Orvantel {
class FilterWheel_Engine;
class Lookup_Table_Storage;
}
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
    void startup_version_check();
    void apply_config_to_ui();
    void update_control_visibility();
    void apply_startup_size();
    void update_drive_status(bool log);

    // Hands the frame a connected camera and its engine (ownership passes to the frame) and
    // starts the capture thread; the stream start uses it.
    void attach_camera(Orvantel::Cam_Processor* driver, Orvantel::Video_Engine* engine);
    std::unique_ptr<Orvantel::Engine_Thread> start_engine_thread(Orvantel::Video_Engine* engine);
    // Stops and joins the capture thread under the kill monitor. False when the thread did not
    // end in time and was given up: its objects must then be kept.
    bool stop_worker_threads();
    void shutdown_main_frame(bool restart);
    void exit_routine();
    void cancel_exposure_before_exit();
    // SIGTERM, SIGINT, SIGHUP (queued to the GUI thread): the close path without the question.
    void close_on_signal();
    // Keyboard moves of the region of interest (from the application's event filter); nothing
    // to move until a camera streams.
    void on_roi_key(wxKeyEvent& event) { event.Skip(); }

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
    uint16_t engine_mode = 0xFFFF;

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

    struct Realtime_Calibration {
        bool flat_loaded = false, dark_loaded = false, flat_active = false, dark_active = false;
        int32_t kind = 0;
        std::string flat_path, dark_path;
    } realtime_calibration;

    // What the capture log reads through the engine; owned here so it can change after setup.
    Orvantel::Calibration_Master_Paths& calibration_masters;
    Orvantel::Capture_Log_Source& capture_log_source;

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
    // Connect Camera (button 12042): master reset, the connection dialog, then population.
    void connect_camera();
    // Runs the connection dialog into the slot: 0 connected, 1 cancelled. Tests replace it to
    // hand in a camera without the modal window.
    std::function<int(std::unique_ptr<Orvantel::Cam_Processor>& slot, int& monitor_class, bool& monitor_on)>
        run_connection_dialog;
    Orvantel::Cam_Processor* current_camera() const { return camera; }
    Orvantel::Video_Engine* current_engine() const { return capture_engine; }
    bool has_engine_thread() const { return engine_thread != nullptr; }
    // Stream state read by the frame-time and thread-end messages.
    std::atomic<bool> streaming{false};
    std::atomic<bool> stream_ready{false};
    std::atomic<bool> stream_failed{false};
    std::atomic<bool> stream_stopped{false};
    bool first_frame_pending = true;
    bool saving_to_restore = false;
    bool reenable_on_next_frame = false;
    bool engine_restarted = false;
    bool engine_reinitialised = false;
    bool engine_reuse = false;
    bool loop_reset = false;
    bool groups_frozen = false;
    bool monitor_active = true;       // recovery on for this connection
    bool monitor_recovering = false;
    bool high_megapixel = false;
    int32_t long_exposure_length_ms = 0;
    int32_t exposure_progress_ms = 0;
    int32_t dropped_frame_count = 0;
    Orvantel::Frame_Rate_Meter frame_rate;
    Orvantel::Connection_Monitor connection_monitor{&UI__Orvantel_Capture::monitor_clock_ms};
    wxWindow* busy_box = nullptr;   // "Processing Request" while the stream starts
    // The clock the connection monitor measures its deadline with (monotonic milliseconds).
    static int64_t monitor_clock_ms();
    // Tests measure the deadline on a clock of their own.
    void set_monitor_clock(Orvantel::Connection_Monitor::Clock clock)
    {
        connection_monitor = Orvantel::Connection_Monitor(std::move(clock));
    }

    // defined by another concern; placeholder in pending_i17a.cpp
    void populate_after_connect(bool monitor_choice, int monitor_class);
    void populate_controls();
    void send_initial_values();
    void update_calibration_status();
    void apply_display_performance(bool force);
    void set_short_exposure_mode();
    void disable_stream_controls();
    void end_long_exposure_mode();
    void on_long_exposure_frame(int32_t frame_time_ms);
    void disable_after_connection_loss();
    void update_cooler_status();
    bool confirm_calibration_invalidation();
    bool release_long_exposure_for_change();

private:
    UI__Orvantel_Capture(const wxString& title, Frame_Shared_Records* records);
    void write_system_report();
    void free_camera_objects();
    void save_user_options(bool store_geometry);

    // Events (main_frame_events.cpp).
    void on_close_window(wxCloseEvent& event);
    void on_size(wxSizeEvent& event);
    void on_maximize(wxMaximizeEvent& event);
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
    // A message whose handling comes with the stream and capture windows: logged only.
    void message_not_handled_yet(const wxCommandEvent& event, const char* handler);
    bool ready_for_messages() const { return !closing.load(); }
    // Frame messages before the stream started or while closing: skipped and logged.
    bool stream_messages_ready(wxCommandEvent& event);
    // The Capture_State exposure in milliseconds (driver units / units per ms).
    int64_t exposure_ms() const;

    Notice_Relay* notice_relay;
    std::unique_ptr<Frame_Shared_Records> shared_storage;
    Orvantel::FilterWheel_Engine* filter_wheel = nullptr;
    std::unique_ptr<Orvantel::Engine_Thread> engine_thread;
    std::unique_ptr<OrvTimer> exposure_timer;
    std::unique_ptr<OrvTimer> cooler_timer;
    std::unique_ptr<OrvTimer> monitor_timer;
    bool fits_metadata_file_absent = false;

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
