#pragma once
// What the calibration frames dialog decides, without a window: the capture page (a run of
// dark, flat or bias frames saved with their average by the capture engine), the load page
// (a master read from FITS or TIFF, checked against the stream and turned into dark values or
// flat factors), the calibration mode code and what OK and Cancel commit.
//
// The window (ui_calibration_frames.h) copies view() into its controls after every step and
// forwards its events here. Choosers, timers, the main window and the capture engine are
// reached through Calibration_Frames_Host; message boxes through the message service. GUI
// thread only; the capture thread is steered only through Capture_State.
//
// A master loaded here stays with the dialog until OK: Cancel leaves the calibration engine
// with the arrays it had when the dialog opened.
#include "app/orv_ids.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Orvantel {

struct Capture_State;
struct Main_Settings;
class Cam_Processor;
class Calibration_Engine;

// The main window's record of the realtime calibration; OK commits to it.
struct Calibration_Status {
    bool flat_in_use = false;
    bool dark_in_use = false;
    bool flat_active = false;
    bool dark_active = false;
    int32_t mode_index = 0;        // 0 "Full Calibration", 1 "Display and Histogram Calibration"
    std::string flat_path;
    std::string dark_path;
};

enum class Calibration_Kind { flat = 0, dark = 1, bias = 2 };

// Messages the dialog posts to the main window for a DSLR camera.
namespace Calibration_Messages {
inline constexpr Ids::Message_Id dslr_run_ended = Ids::msg_dslr_run_ended;
inline constexpr Ids::Message_Id dslr_take_photo = Ids::msg_dslr_take_photo;
} // namespace Calibration_Messages

inline constexpr int calibration_timer_id = 10012;

class Calibration_Frames_Host {
public:
    virtual ~Calibration_Frames_Host() = default;
    virtual void post_to_main(Ids::Message_Id id) = 0;
    // The exposure entry's text, for the main window's exposure field (id 16001).
    virtual void forward_exposure(const std::string& text) = 0;
    // Directory and file choosers; empty when cancelled.
    virtual std::string choose_folder(const std::string& start) = 0;
    virtual std::string choose_master_file() = 0;
    virtual void start_brightness_timer() = 0;
    virtual void stop_brightness_timer() = 0;
    // The capture engine's view of the stream.
    virtual int32_t mean_level() = 0;
    virtual int32_t bayer_pattern() = 0;
    virtual int32_t adc_bit_depth() = 0;
    virtual void release_calibration_engine() = 0;
};

struct Calibration_View {
    std::string title;
    bool capture_page = true;
    std::string load_radio_label, capture_radio_label;
    std::string load_page_text;    // the load page's first line
    bool load_radio_enabled = true;
    std::string load_radio_tooltip;
    bool exposure_panel_shown = false;
    std::string average_text;
    std::vector<std::string> info;
    bool info_large_font = false;
    // Capture page.
    std::string path;
    std::string file_name;
    std::string frames;
    int format_selection = 0;      // 0 FITS, 1 TIFF
    bool fields_enabled = true;    // file name, frames, path, Change Path and the format choice
    bool capture_enabled = true;
    bool pause_enabled = false;
    bool stop_enabled = false;
    std::string pause_label = "Pause";
    bool ok_enabled = false;
    // Load page.
    std::string master_path;
    std::string master_tooltip;
    bool locate_enabled = true;
    bool deactivate_enabled = false;
    bool activate_enabled = false;
    bool activate_checked = false;
    int mode_selection = 0;
    bool mode_enabled = true;
    std::string mode_tooltip;
};

struct Calibration_Frames_Setup {
    Main_Settings* settings = nullptr;
    Calibration_Status* status = nullptr;
    Capture_State* state = nullptr;
    Cam_Processor* camera = nullptr;
    Calibration_Engine* calibration = nullptr;    // from Video_Engine::create_calibration_engine
    Calibration_Kind kind = Calibration_Kind::dark;
    bool open_on_load_page = false;
    Ids::Engine_Mode engine_mode = Ids::engine_uvc;
    bool realtime_unavailable = false;
    bool display_only = false;
    std::string title = "Calibration Frames";
};

enum class Master_File_Type { invalid, tiff, fits };

// "ti"/"TI" TIFF; "fi", "FI", "ft", "FT" FITS; the first two characters after the last dot.
Master_File_Type master_file_type(const std::string& path);
// Flat factors of a master: each channel's median (the upper middle sample) over the sample.
// A zero sample gets 1.0: it carries no light to correct against.
template <typename T>
std::unique_ptr<double[]> flat_factors_from_master(const T* samples, size_t pixels, int channels);
// The full scale the flat's mean level is measured against.
int32_t mean_full_scale(bool sixteen_bit, int32_t mapping, int32_t adc_depth);

class Calibration_Frames_Logic {
public:
    static constexpr int max_path_length = 200;

    Calibration_Frames_Logic(Calibration_Frames_Host& host, const Calibration_Frames_Setup& setup);
    // Puts back the main capture's path, prefix, index and output format, lowers the mean-level
    // request and keeps the chosen save format.
    ~Calibration_Frames_Logic();
    Calibration_Frames_Logic(const Calibration_Frames_Logic&) = delete;
    Calibration_Frames_Logic& operator=(const Calibration_Frames_Logic&) = delete;

    // ---- pages and fields --------------------------------------------------------------------
    void show_page(bool capture);
    void change_path();
    void set_file_name(const std::string& text) { view_state.file_name = text; }
    void set_frames(const std::string& text) { view_state.frames = text; }
    void set_format(int selection) { view_state.format_selection = selection; }
    void forward_exposure(const std::string& text) { host.forward_exposure(text); }
    void update_average_pixel_value();

    // ---- capture ---------------------------------------------------------------------------------
    void start_capture();
    void toggle_pause();
    void stop_capture();
    void on_progress(int count);
    // The engine's end of a run: the frames saved and, when it wrote one, the master's path.
    void on_capture_end(int count, const std::string& master = {});
    void on_engine_error(const std::string& text);
    void on_engine_warning(const std::string& text);

    // ---- masters ---------------------------------------------------------------------------------
    void locate();
    bool load_master_frame(const std::string& path, Master_File_Type type);
    bool check_master_compatibility(int width, int height, int channels, int bit_depth);
    void deactivate();
    void on_mode_choice(int selection);
    void on_activate(bool checked);

    // ---- closing: true when the dialog may close -------------------------------------------------
    bool on_ok();
    bool can_close();
    // The dialog closes (can_close said yes) while a stopped run is still ending: a box says
    // what the run kept and that its master, if it gets one, is not loaded.
    void report_left_run();

    // ---- the camera going (a reset frees it with its engine) ---------------------------------------
    // Before they are freed: neither is used again, nor the engine's calibration arrays; every
    // capture button is off for good.
    void camera_going();
    // Once they are freed (the engine ended a run as Stop ends it, its frames and capture log on
    // disk): the run's end, and the box's text of what was kept; empty when no run was on.
    std::string camera_gone();
    bool camera_lost() const { return lost; }

    // What a run left on disk: its frames, and the master when one was written.
    struct Kept_Files {
        int frames = 0;
        std::string master;
    };
    Kept_Files kept_files() const;

    const Calibration_View& view() const { return view_state; }
    bool capturing() const { return is_capturing; }
    bool changes_pending() const { return pending_changes; }
    bool master_loaded() const { return own_loaded(); }
    // The arrays that OK will hand to the calibration engine (tests).
    const double* pending_flat() const { return new_flat.get(); }
    const int32_t* pending_dark() const { return new_dark.get(); }
    size_t pending_size() const { return new_size; }

private:
    bool flat_dialog() const { return kind == Calibration_Kind::flat; }
    bool dslr() const { return engine_mode == Ids::engine_dslr; }
    bool own_loaded() const { return flat_dialog() ? flat_loaded : dark_loaded; }
    bool other_active() const { return flat_dialog() ? status.dark_active : status.flat_active; }
    void apply_mode(bool own_on, int mode_index);
    void set_fields_enabled(bool on);
    void show_capture_info();
    void show_load_info();
    void fill_info(bool capture);
    void show_progress(int count);
    void report_capture_end(int count, const std::string& master);
    void adopt_new_master(const std::string& path);
    void restore_after_run();
    bool validate_capture_fields();
    void master_loaded_controls(const std::string& info_line);
    template <typename T> bool read_master(const std::string& path, Master_File_Type type);
    template <typename T> void take_master(const T* samples, int width, int height, int channels);
    void hand_over_master();

    Calibration_Frames_Host& host;
    Main_Settings& settings;
    Calibration_Status& status;
    Capture_State& state;
    Cam_Processor* camera;
    Calibration_Engine* calibration;
    Calibration_Kind kind;
    Ids::Engine_Mode engine_mode;
    Calibration_View view_state;

    std::string camera_name;
    uint16_t frame_width = 0, frame_height = 0;
    bool sixteen_bit = false;
    bool colour = false;
    bool flat_loaded = false;
    bool dark_loaded = false;
    bool pending_changes = false;
    bool is_capturing = false;
    bool mode_changed = false;
    bool stop_requested = false;
    bool raw_flag = false, rgb_flag = false, grey_flag = false;
    bool lost = false;
    int frame_number = 0;
    // Where the run started last saves, and since when: what it kept is looked for there.
    std::filesystem::path run_folder;
    std::string run_prefix;
    std::filesystem::file_time_type run_started{};

    std::string saved_path, saved_prefix;
    int saved_index = 0;
    int saved_output_format = 0;
    int saved_run_mode = 0;

    std::unique_ptr<double[]> new_flat;
    std::unique_ptr<int32_t[]> new_dark;
    size_t new_size = 0;
    int new_channels = 0;
};

} // namespace Orvantel
