#pragma once
// What the capture dialog decides, without a window: the save format and bit depth, file
// naming, run mode, DSLR output, filter and motion rows and the settings summary; and the run
// itself: the start checks, the one-second ticks, the four run limits, pause, stop, the
// engine's notices, the dropped-frames question, filter moves and closing.
//
// The window (ui_capture_dialog.h) copies view() into its controls after every step and
// forwards its events here. Everything outside the dialog goes through Capture_Dialog_Host
// (the main window's messages, the progress timer, the capture engine) or straight to the
// camera driver, the filter wheel and the calibration engine; message boxes go through the
// message service. GUI thread only; the capture thread is steered only through
// Capture_State and the engine's run limits.
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/video_engine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class FilterWheel_Engine;
class wxWindow;

namespace Orvantel {

struct Capture_State;
struct Main_Settings;
class Cam_Processor;
class Calibration_Engine;

// Messages the dialog posts to the main window (Orv_SendEvent ids, app/orv_ids.h), in the
// dialog's own spelling.
namespace Capture_Messages {
inline constexpr Ids::Message_Id dslr_run_ended = Ids::msg_dslr_run_ended;
inline constexpr Ids::Message_Id dslr_stop = Ids::msg_dslr_stop;
inline constexpr Ids::Message_Id dslr_take_photo = Ids::msg_dslr_take_photo;
inline constexpr Ids::Message_Id dialog_closed = Ids::msg_capture_dialog_closed;
inline constexpr Ids::Message_Id filter_wheel_changed = Ids::msg_filter_wheel_changed;
inline constexpr Ids::Message_Id run_state = Ids::msg_run_state;          // an Ids::run_state_* code
inline constexpr Ids::Message_Id run_progress = Ids::msg_run_progress;    // frames saved
inline constexpr Ids::Message_Id fast_preview_off = Ids::msg_fast_preview_off;
inline constexpr Ids::Message_Id save_folder_changed = Ids::msg_save_folder_changed;
inline constexpr Ids::Message_Id run_started = Ids::msg_run_started;
// Notices the dialog receives besides the engine's.
inline constexpr Ids::Message_Id dslr_capture_failed = Ids::msg_dslr_capture_failed;
inline constexpr Ids::Message_Id exposure_changed = Ids::msg_exposure_changed;
} // namespace Capture_Messages

// The progress timer's event id.
inline constexpr Ids::Timer_Id capture_timer_id{1303};

// Why a text cannot stand as a capture file prefix ("<>:\"/\\|?*" or ".."), or empty.
std::string prefix_problem(const std::string& text);

// The most frames one run may save: the capture thread and the notices count in 32 bits.
inline constexpr int64_t max_run_frames = 2147483647;
// Why a run of `kind` cannot be limited by these numbers, or empty: a Frame Limit run needs 1
// to max_run_frames frames, a time-lapse at least one group of at least one frame and no more
// than max_run_frames frames in all. Time Limit and Manual runs need none of them.
std::string run_numbers_problem(int kind, int64_t frames, int64_t groups, int64_t group_frames);

// The option dialogs the dialog's buttons open (the main window supplies them).
enum class Capture_Option_Dialog { file_naming, avi, ser, fits, run_limits, motion, filter_names };

// The ids the dialog's Options button takes: the chosen save format's own options dialog.
inline constexpr int avi_options_id = 1004;
inline constexpr int ser_options_id = 1005;
inline constexpr int fits_options_id = 1006;

// What the dialog needs from outside itself.
class Capture_Dialog_Host {
public:
    virtual ~Capture_Dialog_Host() = default;
    // Orv_SendEvent to the main window; number < 0 for none.
    virtual void post_to_main(Ids::Message_Id id, int number) = 0;
    // Queues a notice to the dialog itself (Stop between time-lapse groups).
    virtual void post_to_self(Ids::Message_Id id, int number) = 0;
    virtual void start_timer() = 0;
    virtual void stop_timer() = 0;
    // Makes the dialog the engine's event target.
    virtual void attach_to_engine() = 0;
    virtual void set_run_limits(const Video_Engine::Run_Limits& limits) = 0;
    virtual void force_capture_end() = 0;
    // The answer to the dropped-frames question (0 end the run, 1 keep trying).
    virtual void answer_capture_thread(int answer) = 0;
    virtual void minimise(bool iconise) = 0;
    // disk_space_text of the save folder's volume (available space).
    virtual std::string free_space(const std::string& folder) = 0;
    // Runs an option dialog modally; false when it is not available.
    virtual bool open_option_dialog(Capture_Option_Dialog which) = 0;
    // Whole-second pause of the GUI thread (the Atik fast-preview switch).
    virtual void sleep_ms(int ms) = 0;
    // The window the dialog's message boxes belong to. The dialog stays on top of every other
    // window, so a box that belongs to any other window would open hidden behind it.
    virtual wxWindow* message_parent() { return nullptr; }
    // The window is going (closed while one of its boxes was open): what a box answered is a
    // Cancel, and nothing more may reach the camera.
    virtual bool window_going() { return false; }
    // The write ring a run started now would get (the engine's; nothing known without one).
    virtual Video_Engine::Ring_Outlook write_ring_outlook() { return {}; }
    // Stores the next file index in the main settings file at once (store_file_index).
    virtual void store_file_index(int32_t index) { (void)index; }
    // Shows the view at once (before a box that holds the toolkit's thread).
    virtual void show_view() {}
};

// The state of the dialog's controls.
struct Capture_View {
    std::array<std::array<std::string, 2>, 6> table;
    std::string title = "Zivizuv";
    bool controls_enabled = true;           // every control of enable_controls
    bool start_enabled = true;
    bool pause_enabled = false;
    bool stop_enabled = false;
    std::string pause_label = "&Pause";
    int options_id = -1;                    // avi_options_id .. fits_options_id, -1 disabled
    std::vector<std::string> formats;
    int format_selection = -1;
    bool formats_enabled = true;
    std::string formats_tooltip;
    std::vector<std::string> dslr_outputs{3, "Control Population Error"};
    int dslr_selection = 0;
    bool dslr_row_shown = false;
    int mode_selection = 0;
    std::vector<std::string> filters;
    int filter_selection = -1;
    bool filter_rows_shown = false;
    std::vector<std::string> programs;
    int program_selection = -1;
    bool motion_row_shown = false;
    int motion_selection = 0;               // 0 "Active", 1 "Inactive"
    std::string path;
    std::string prefix;
    std::string index;
    bool timestamp = false;
    bool auto_minimise = false;
    std::string free_space;
};

struct Capture_Dialog_Setup {
    Main_Settings* settings = nullptr;
    Capture_State* state = nullptr;
    Cam_Processor* camera = nullptr;
    FilterWheel_Engine* wheel = nullptr;           // may be null
    Calibration_Engine* calibration = nullptr;     // may be null
    const uint16_t* frame_time_ms = nullptr;       // the main window's measured frame time
    Ids::Engine_Mode engine_mode = Ids::engine_uvc;
    bool wheel_present = false;
};

class Capture_Dialog_Logic {
public:
    static constexpr int max_prefix_length = 30;
    static constexpr int max_file_index = 99000;

    Capture_Dialog_Logic(Capture_Dialog_Host& host, const Capture_Dialog_Setup& setup);
    // Puts the 16-bit mapping found at opening back and clears the engine's run limits.
    ~Capture_Dialog_Logic();
    // The camera, its calibration and the wheel go (the main window frees them while the
    // dialog closes): what still runs of a call inside a box no longer reaches them.
    void let_go_of_devices();
    Capture_Dialog_Logic(const Capture_Dialog_Logic&) = delete;
    Capture_Dialog_Logic& operator=(const Capture_Dialog_Logic&) = delete;

    // ---- configuration ----------------------------------------------------------------------
    // Construction steps after the window exists: filter rows, DSLR row, motion row, free space.
    void initialise();
    // The notices of an opening (the region-of-interest hint): asked once the dialog is on the
    // screen, so that they stand over it.
    void show_opening_notices();
    void setup_save_formats(bool sixteen_bit, const std::string& camera_name);
    void load_file_settings();
    void apply_save_format(int selection);
    void fill_dslr_output_list();
    void apply_dslr_output(int selection);
    void on_prefix_changed(const std::string& text);
    void on_index_changed(const std::string& text);
    void on_folder_changed(const std::string& path);
    void on_timestamp_toggled(bool on);
    void on_auto_minimise_toggled(bool on) { view_state.auto_minimise = on; }
    void on_run_mode_changed(int mode);
    void open_option_dialog(Capture_Option_Dialog which);
    void set_filter_wheel(bool attached, FilterWheel_Engine* wheel);
    void show_settings_summary();
    void enable_controls(bool on);

    // ---- the run ------------------------------------------------------------------------------
    void start_capture();
    bool run_start_checks(int file_index);
    // Tells the user when the memory free holds fewer seconds of frames than the write ring wants.
    void warn_of_short_write_ring();
    bool check_timelapse_interval();
    void toggle_pause();
    void stop_capture();
    bool check_run_limit(int seconds_left);
    void restore_after_run();
    void move_filter_wheel(int entry);
    void enable_motion_detection(bool shown);
    void on_motion_switch(int entry);
    void on_timer_tick();
    void on_capture_complete(int frames);
    void on_frame_saved(int frames);
    // The run's end in the count, the title and the buttons, shown before its box.
    void show_run_end(int64_t saved);
    void on_dropped_count(int dropped);
    void on_drop_question(int frames);
    void on_critical_error(const std::string& text);
    void on_warning(const std::string& text);
    void on_capture_ended();
    // The stream ended under the run (the camera lost): the run shows it has stopped at once;
    // the engine closes its file when the main window frees it.
    void on_stream_lost(int saved);
    bool stream_lost() const { return lost_stream; }
    void on_shortcut_key(int key);
    void on_exposure_changed();
    // True means refused.
    bool confirm_close();
    bool request_close();

    const Capture_View& view() const { return view_state; }
    bool capturing() const { return is_capturing; }
    bool paused() const { return is_paused; }
    bool cancelling() const { return is_cancelling; }
    bool sixteen_bit_list() const { return sixteen_bit; }
    int elapsed_seconds() const { return elapsed; }
    int64_t groups_done() const { return groups_completed; }
    int64_t total_frames() const { return frames_total; }

private:
    bool dslr() const { return engine_mode == Ids::engine_dslr; }
    // The toolkit's message box and the program's own box, both on the dialog's window.
    int box(const std::string& text, const std::string& title, long style) const;
    Message_Answer ask(Message_Request request) const;
    void clear_table();
    void set_cell(int row, int column, const std::string& text) { view_state.table[size_t(row)][size_t(column)] = text; }
    void show_run_table();
    void fill_filter_list();
    void restore_prefix();
    void end_run_controls();
    void refresh_free_space();
    void restore_if_minimised();
    void store_timing();
    int options_id_for(int selection) const;
    double exposure_ms() const;
    // Frames a whole time-lapse saves (groups × frames per group).
    int64_t timelapse_frames() const;
    std::string save_text() const;
    void start_timer();

    Capture_Dialog_Host& host;
    Main_Settings& settings;
    Capture_State& state;
    Cam_Processor* camera;
    FilterWheel_Engine* wheel;
    Calibration_Engine* calibration;
    const uint16_t* frame_time_ms;
    Ids::Engine_Mode engine_mode;
    bool wheel_present;
    Capture_View view_state;

    bool sixteen_bit = false;
    // The output format code of each entry of the format list: the list holds only the
    // formats the stream can save (no SER while frame integration runs).
    std::vector<int> format_codes;
    // The code of a list entry (-1 for none).
    int format_code_of(int selection) const;
    bool is_capturing = false;
    bool lost_stream = false;
    // The next file index as last stored: stored with the run's first frame, then at most once
    // a second while it moves, and at the run's end.
    int32_t stored_file_index = -1;
    bool index_stored_in_run = false;
    void keep_file_index(bool at_once);
    bool is_paused = false;
    bool is_cancelling = false;
    bool force_end_allowed = false;
    int dropped_frames = 0;
    int64_t frames_saved = 0;
    int elapsed = 0;
    // Time-lapse counts: 64-bit, so a run of many groups never wraps to a "finished" total.
    int64_t frames_in_group = 0;
    int64_t groups_completed = 0;
    int64_t frames_total = 0;
    bool start_now = false;
    bool group_waiting = false;
    bool ignore_completion = false;
    bool prefix_saved = false;
    std::string saved_prefix;
    // FITS FILTER as it stood before a run named the menu wheel's filter.
    std::string saved_filter_keyword;
    bool saved_filter_keyword_set = false;
    int saved_16bit_mapping = 1;
};

} // namespace Orvantel
