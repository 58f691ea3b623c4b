#pragma once
// The simulated camera: a folder of FITS files served as camera frames, one file per
// exposure, in sorted order and round again after the last. The first file decides the
// frame size and kind (mono, Bayer mosaic or three colour planes); every later file is
// checked against it before it is read.
//
// Threads: set_folder, open_camera and the queries run on the GUI thread before
// streaming; get_frame_16 and set_exposure on the capture thread; cancel_exposure,
// close_camera and end_camera_loop may come from the GUI thread while a frame waits.
#include "camera/cam_processor.h"
#include "drivers/sim_fits_reader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OrvTimer;

namespace Orvantel {

class cam_Simulator : public Cam_Processor {
public:
    // Format codes shared with simulator_Engine.
    static constexpr int32_t format_mono16 = 0;
    static constexpr int32_t format_raw16 = 1;
    static constexpr int32_t format_rgb16 = 2;

    // Starts with the built-in sample set as its folder when that set is installed.
    cam_Simulator();
    ~cam_Simulator() override;

    // Replaces the file list with the FITS files of the folder; the next-file index
    // stays. A folder that cannot be listed throws std::filesystem::filesystem_error and
    // the old list stays.
    void set_folder(const std::string& folder);

    // The built-in sample set ("mono" or "bayer") beside the executable (or beside
    // `program_folder` when given), or in the installed data folder; empty when neither
    // exists. The one place that knows where the samples live.
    static std::string built_in_sample_folder(const std::string& set = "mono", const std::string& program_folder = "");

    static std::vector<std::string> list_fits_files(const std::string& folder);

    // Why the simulator cannot play `folder`, in words for the user that name the path (empty
    // when it can): no folder given, a location that is no folder of this computer (a "trash:"
    // or "sftp:" place, a relative path), a folder that does not exist, is no folder or cannot
    // be listed, one without FITS files, or one whose first file no frame can be made of.
    // Nothing of a driver is changed.
    static std::string folder_problem(const std::string& folder);
    // A text keyword of an open file, "INVALID" when it cannot be read.
    static std::string read_fits_text_key(fitsfile* file, const char* name);

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t sdk_id, int32_t value, const std::string& display_name) override;
    void set_exposure(int64_t exposure_ms) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override;
    int32_t get_bayer_pattern() override;
    int32_t get_exposure_units_per_ms() override;
    int32_t get_colour_layout() override;
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t sdk_id) override;
    bool is_colour_stream() override;
    // how != 0 also stops the stream until the next set_exposure. 1 when a camera was
    // opened (and the running wait released), 0 before that.
    int64_t cancel_exposure(int32_t how) override;
    bool needs_debayer() override;
    std::string get_sdk_version() override;
    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    void set_long_exposure_mode(int32_t on) override;
    int64_t end_camera_loop(int32_t how) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag) override;
    bool is_exposure_linear() override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override;

    // State, for the connection dialog and tests.
    const std::vector<std::string>& file_list() const { return files; }
    size_t next_file_index() const { return next_file; }
    int64_t exposure_ms() const { return exposure.load(); }
    int32_t sample_plane_count() const { return sample_planes; }
    int32_t first_file_bitpix() const { return bitpix; }

private:
    // Why a first file of this layout cannot fix the stream's frame (empty when it can).
    static std::string first_file_problem(const Sim::Fits_Layout& layout);
    // Waits the exposure; a cancel or a stop ends it early.
    void wait_exposure();
    // Reads the next file that fits the frame into the buffer; see get_frame_16.
    void serve_next_file(uint16_t* destination);
    void report_range(const uint16_t* frame);

    const int camera_count = 1;
    const std::string simulator_name = "Orv Camera Simulator";
    const std::string log_tag = "[OrvCAM_SIM] ";
    std::atomic<bool> stop{false};
    std::vector<std::string> files;
    std::unique_ptr<OrvTimer> wait_timer;
    int32_t bayer_index = 0;
    int32_t sample_planes = 1;
    int32_t bitpix = 8;
    int32_t image_width = 0;
    int32_t image_height = 0;
    size_t next_file = 0;
    std::atomic<int64_t> exposure{1000};
    bool colour = false;
    bool debayer = false;

    // Counts cancel_exposure calls: a release that lands between the start of a wait and
    // the moment the timer raises its own wait flag still ends the wait.
    std::atomic<uint64_t> release_count{0};
    std::vector<uint16_t> cube_scratch;
};

} // namespace Orvantel
