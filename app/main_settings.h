#pragma once
// The main window's settings record: one field per key of the main settings file
// ("Section.key" in the file is section.key here), plus a few run-time fields.
#include "fits_metadata_settings.h"

#include <array>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvantel {

// A lock over part of the record that the GUI thread changes while the capture thread reads it.
// A copy of the record gets a lock of its own.
class Record_Lock {
public:
    Record_Lock() = default;
    Record_Lock(const Record_Lock&) {}
    Record_Lock& operator=(const Record_Lock&) { return *this; }
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }

private:
    std::mutex mutex;
};

struct Main_Settings {
    struct {
        std::string path;                         // capture folder; empty until read
        std::string prefix = "Object_Name";
        std::string snapshot_prefix = "Object_Name";
        std::string extension = ".tiff";
        int32_t index = 1;
        int32_t snapshot_index = 1;
    } Filename_Parameters;

    struct {
        std::string observer_name = "Observer Name";
        std::string telescope_name = "Telescope Name";
        std::string camera_name = "Camera Name";
        bool ser_time_stamps = true;
    } Metadata_SER;

    struct {
        int32_t fits_colour_type = 0;
        int32_t file_extension = 0;               // 0 ".fits", 1 ".fit", other ".fts"
    } Metadata_FITS;

    struct {
        int32_t snapshot_format = 3;              // 3 TIFF, 4 FITS, other PNG
        int32_t save_directory_option = 0;
        int32_t save_options_16bit = 0;           // 0 SER, 1 TIFF, 2 FITS, 3+ PNG
        int32_t save_options_8bit = 4;            // writer code
        int32_t run_duration_tlaps_intervals = 100;
        int32_t run_duration_tlaps_frames = 10;
        int32_t run_duration_frames = 100;
        int32_t run_duration_tlaps_min = 0;
        int32_t run_duration_min = 0;
        int32_t run_duration_sec = 30;
        int32_t run_duration_opt = 0;
        int32_t save_16bit_map = 1;
        int32_t dslr_save = 1;
        int32_t bulb_time = 30;
        int32_t calibration_frame_format = 0;
        double run_duration_tlaps_sec = 30.0;
        bool timestamp_toggle = true;
        bool save_directory_toggle = true;
        bool timestamp_std = true;
        bool timestamp_adv = false;
        bool run_duration_tlaps_timer_stop = true;
        bool run_duration_tlaps_separate_files = true;
        bool run_duration_tlaps_immediate_start = true;
    } Capture_Parameters;

    struct {
        int32_t avi_frame_rate = 30;
        int32_t control_gl_pan_speed = 1;
        int32_t font_size = 0;
        bool version_check = true;
        bool display_units = false;
        bool control_gl_pan_mode = false;
        int32_t start_size_x = 1120;
        int32_t start_size_y = 690;
        int32_t ctrl_left_size = 340;
        int32_t ctrl_right_size = -400;
        int32_t ctrl_bottom_size = -250;
        bool start_maximised = true;
        bool start_size_auto = true;
        bool ctrl_left_minimised = false;
        bool ctrl_right_minimised = false;
        bool ctrl_bottom_minimised = false;
        // Where the version check asks, and the pages its dialog and the donation dialog
        // link to.
        std::string version_service = "https://orvantel.org";
        std::string download_page = "https://orvantel.org/download";
        std::string donation_page = "https://orvantel.org/donate";
    } General;

    struct {
        int32_t colour_red = 255;
        int32_t colour_green = 0;
        int32_t colour_blue = 0;
    } Saturation_Markers;

    struct {
        int32_t colour_red = 0;
        int32_t colour_green = 255;
        int32_t colour_blue = 0;
        int32_t type = 4;                         // 4 custom
    } Reticle;

    struct {
        int32_t circle_count = 5;
        int32_t crosshairs = 1;
        int32_t perimeter = 0;
        std::vector<int32_t> radii{30, 50, 100, 150, 250, 270, 290, 310, 320, 340};
    } Reticle_Custom;

    struct {
        double pixel_size = -1.0;                 // micrometres; -1.0 not set
    } DSLR;

    struct {
        bool auto_populate = true;
        bool block_geographical_data = false;
    } Fits_Metadata;

    struct {
        bool fix_timeouts_v2 = true;
        bool startup_size = true;
    } FirstRun;

    struct {
        int32_t mouse_mode = 0;
    } Previw_Screen;

    // Run-time fields, never read from or written to the file.
    // The file-name texts (Filename_Parameters, run_folder): the GUI thread swaps them for a
    // snapshot or a plate-solver image, or the naming options change them, while the capture
    // thread may be naming a file.
    mutable Record_Lock file_names_lock;
    // The header texts (fits_metadata, Fits_Metadata, Metadata_FITS, Metadata_SER): the metadata
    // dialogs replace them while the capture thread writes them into a file's header.
    mutable Record_Lock metadata_lock;
    std::string run_folder;                       // capture sub-folder text of the current run
    bool filter_name_enabled = true;              // set by the filter-wheel side panel
    std::string filter_name;
    bool filter_name_held = false;                // the plate solver's frame is being taken: the
                                                  // filter-wheel panel leaves filter_name_enabled alone
    // The same reading of the wheel for the FITS FILTER keyword, as the wheel names it (also
    // under file_names_lock, so that a frame's name and header agree). filter_keyword_set: a
    // wheel panel has given one (empty: no filter in place); until then FILTER comes from
    // the metadata tables.
    std::string filter_keyword;
    bool filter_keyword_set = false;
    // When the reading above last changed (a move began, a filter arrived, another name),
    // steady-clock nanoseconds; 0 never. A frame whose exposure began before it was not
    // taken through one filter from start to end.
    int64_t filter_changed_ns = 0;
    int32_t start_delay_s = 0;                    // read by the UVC engine before its first frame
    bool auto_minimise = false;                   // the capture dialog's "Auto Minimise and Maximise"

    Fits_Metadata_Settings fits_metadata;

    // Restores the defaults after a failed read: every persisted field but the capture folder,
    // the preview mouse mode, the custom reticle and the window geometry; empties the run-time
    // texts but the filter name; leaves the FITS metadata alone.
    void set_default_settings();
};

// What the connection monitor advises for the connected camera (not persisted).
enum Monitor_Class : int32_t {
    monitor_usable = 2,
    monitor_not_supported = 3,
    monitor_not_recommended = 4,
    monitor_slow_processor = 5,   // a high megapixel camera on a slow ARM computer
};

struct Connection_Monitor_Settings {
    int32_t timeout_long = 20;
    int32_t timeout_short = 8;
    int32_t timeout_connection = 30;
    int32_t timeout_frame_count = 3;
    int32_t monitor_class = monitor_usable;       // a Monitor_Class
    bool timeout_adaptive = true;
    bool monitor_enabled = true;                  // not persisted: the monitor is on for this run
    bool primary_state = true;
};

struct Camera_Buffer_Settings {
    int32_t buffer_count = 32;
    bool buffer_save = true;
};

// Flag n false: the user ticked "Don't show again" for tip or warning n. Flag 0 lasts until
// restart; flags 1 to 16 persist in the main settings file.
struct Message_Show_Flags {
    std::array<bool, 17> show;
    Message_Show_Flags() { show.fill(true); }
};
Message_Show_Flags& message_show_flags();

// "General.preview_screen_mode"
using Preview_Mode_Setting = std::atomic<int32_t>;

} // namespace Orvantel
