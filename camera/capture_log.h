#pragma once
// The text log written beside every completed capture run: fixed-width rows (label padded
// to 25 characters, " = ", value), CR LF line ends, single-byte texts.
// Built and destroyed with the capture engine on the GUI thread; record_capture_start,
// update_camera_facts and write_log_file run on the capture thread between frames (the last
// may also run on the GUI thread once the capture thread has ended).
// What the camera tells (name, sizes, modes, temperatures) is asked while the camera is open:
// at the run's start and whenever update_camera_facts is called. The file is written from
// those answers alone, so a run ended after its camera was closed still gets its whole log;
// an answer never had is written as "unknown" on its own row.
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "output/frame_record.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>
#include <utility>

namespace Orvantel {

class Cam_Processor;

// Paths of the calibration masters in use (filled by the calibration dialog).
struct Calibration_Master_Paths {
    std::string flat_path;
    std::string dark_path;
};

// The sky object chosen in the main window ("NONE" when none; degrees, 1000.0 when unset).
// The mount panel changes it on the GUI thread while a capture thread may be writing its log:
// both hold `lock` (a copy of the record gets a lock of its own).
struct Target_Object {
    class Lock {
    public:
        Lock() = default;
        Lock(const Lock&) {}
        Lock& operator=(const Lock&) { return *this; }
        void lock() { mutex.lock(); }
        void unlock() { mutex.unlock(); }

    private:
        std::mutex mutex;
    };

    std::string name = "NONE";
    double ra = 1000.0;
    double dec = 1000.0;
    mutable Lock lock{};
};

// Where the log gets the site, equipment and sky texts. The default reads the site and
// equipment databases; tests give their own.
class Capture_Log_Sky {
public:
    struct Site {
        double latitude = 0.0;
        double longitude = 0.0;
        int32_t elevation = 0;
        int32_t units_feet = 0;
    };
    struct Equipment {
        std::string name, focal_length, aperture, reducer, barlow;
    };
    virtual ~Capture_Log_Sky() = default;
    virtual std::string active_site_name() = 0;                     // empty: none
    virtual Site site(const std::string& name) = 0;
    virtual std::string active_equipment_name() = 0;                // empty: none
    virtual Equipment equipment(const std::string& name) = 0;
    virtual std::string moon_phase_text() = 0;                      // no site needed
    virtual std::string moon_position_text(double latitude, double longitude) = 0;
    virtual std::string sun_position_text(double latitude, double longitude) = 0;
};

class Capture_Log {
public:
    Capture_Log(Capture_State* state, Main_Settings* settings, Calibration_Master_Paths* calibration,
                Cam_Processor* camera, Target_Object* target);
    ~Capture_Log();
    Capture_Log(const Capture_Log&) = delete;
    Capture_Log& operator=(const Capture_Log&) = delete;

    // One byte per common control id (non-zero: offered), and three int32 per id
    // (minimum, maximum, current). Both stay owned by the main window.
    void set_control_support(const uint8_t* support);
    void set_control_ranges(const int32_t* ranges);
    // Replaces the site/equipment source (not owned); null restores the database one.
    void set_sky_source(Capture_Log_Sky* source);

    // The run's start: its time and the camera's answers (record_camera_at_start, on the
    // thread that drives the camera), then the Sun and Moon at the site (record_sky_at_start,
    // which reads the site database and may run on a thread of its own).
    void record_capture_start();
    void record_camera_at_start();
    void record_sky_at_start();
    // Asks the camera again; a question that fails keeps the answer had before.
    void update_camera_facts();
    // A frame of the run was saved: the wheel's filter it carried (as its FILTER keyword has
    // it) joins the run's filters. Capture thread.
    void note_frame_filter();
    // The record of saved frame `frame_number` (from 1; a new file's numbers start again):
    // the exposure rows name each exposure the frames had and from which frame, and a run of
    // integrated frames its factor. Capture thread.
    void note_frame_record(const Frame_Record& record, int32_t frame_number);
    // The size of the frames the run saves (a region of interest or a binned frame is smaller
    // than the resolution the camera lists); the log's Resolution row gives it when set.
    void set_frame_size(uint16_t width, uint16_t height);
    // A run that makes a calibration master of this many frames (0: an ordinary run): its
    // mode row tells that count, not the main capture's limit. Told before record_capture_start.
    void set_master_frames(int32_t frames) { master_frames = frames; }
    // The samples a pixel of the frames the run saves: its colour rows say what the files hold
    // (3: the debayered picture of a Bayer stream, 1: its mosaic). Unset: the debayer settings say.
    void set_saved_channels(int channels);
    // Throws std::runtime_error when the file cannot be opened (or an unexpected failure
    // leaves a section); returns the file's full name.
    std::string write_log_file(int frames, double average_rate, int integration_count);

    // The file name the next write_log_file uses at the given local time.
    std::string log_file_name(const std::tm& local) const;

private:
    int32_t master_frames = 0;
    std::vector<std::string> run_filters;   // in the order the frames carried them
    // The exposure of one frame of the run as it changed: from which saved frame, in
    // microseconds (the exposure of each frame of a sum); the factor of the sums.
    struct Exposure_Step {
        int32_t from_frame = 1;
        int64_t exposure_us = -1;
    };
    std::vector<Exposure_Step> exposure_steps;
    int32_t last_frame_noted = 0;
    int32_t frames_summed = 1;
    std::string exposure_us_text(int64_t us) const;
    struct Camera_Facts {
        std::optional<std::string> name, format_name;
        std::optional<std::pair<double, double>> pixel_size;
        std::optional<std::pair<uint16_t, uint16_t>> resolution, binned_max;
        std::optional<std::pair<int32_t, int32_t>> roi;
        std::optional<bool> colour, sixteen_bit, exposure_linear;
        std::optional<int32_t> adc_depth, units_per_ms;
        std::optional<Ids::Engine_Mode> engine_mode;
        std::optional<uint16_t> bin_level;
        std::optional<double> sensor_temperature;
        std::optional<int32_t> cooler_state, target_temperature, fan, dew_heater;
        std::optional<std::string> exposure_text;   // cameras whose exposure scale is not linear
        std::optional<std::string> dslr[9];
    };
    template <typename T, typename Query>
    void ask(std::optional<T>& slot, const char* what, Query query);
    bool dslr_mode() const;
    std::optional<int64_t> exposure_ms() const;

    std::string sky_position_text(int kind);
    std::string make_file_time_stamp(const std::tm& local) const;
    void write_application_section(std::ostream& out);
    void write_site_section(std::ostream& out);
    void write_session_section(std::ostream& out);
    void write_telescope_section(std::ostream& out);
    void write_camera_section(std::ostream& out, int integration_count);
    void write_debayer_rows(std::ostream& out);
    void write_capture_section(std::ostream& out, int frames, double average_rate);
    void write_camera_settings_section(std::ostream& out);
    void write_dslr_section(std::ostream& out);
    void write_thermal_section(std::ostream& out);
    void write_software_controls_section(std::ostream& out);
    void write_calibration_section(std::ostream& out);
    std::string colour_order_text() const;
    bool supported(Control_Id id) const;
    // The program's offset from UTC in hours (NaN: the computer's zone).
    double zone_hours() const;
    Capture_Log_Sky& sky();

    Capture_State* state = nullptr;
    Main_Settings* settings = nullptr;
    Calibration_Master_Paths* calibration = nullptr;
    Cam_Processor* camera = nullptr;
    Target_Object* target = nullptr;
    std::string sun_at_start = "No Data";
    std::string moon_at_start = "No Data";
    const uint8_t* control_support = nullptr;
    const int32_t* control_ranges = nullptr;
    int64_t start_time = 0;
    std::string start_time_text;
    std::string rule;
    Capture_Log_Sky* sky_source = nullptr;
    Camera_Facts facts;
    std::optional<std::pair<uint16_t, uint16_t>> frame_size;
    std::optional<int> saved_channels;
};

} // namespace Orvantel
