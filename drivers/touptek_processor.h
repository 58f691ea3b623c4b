#pragma once
// Driver for the cameras of the Touptek library family (Touptek, Altair, OGMA, RisingCam,
// Orion Starshoot, Omegon, SVBONY), one driver per brand number, reaching its camera only
// through that brand's TOUP::Toup_Ctrl wrapper. Brand numbers 6 (MallinCam), 7 (Bresser) and
// any other have no library: such a driver finds no camera.
//
// Frames are pushed by the library: the first read starts pull mode with a callback that runs
// on a thread of the library, pulls each announced image into frame_buffer and wakes the
// capture thread waiting inside get_frame_8 / get_frame_16. In triggered mode each read
// fires one software trigger first.
//
// Failures are logged as errors behind the brand's prefix (e.g. "[TOUPCAM] ") and thrown
// as std::runtime_error without it; a library result is added as " (" + its text + ")".
//
// Threads and locks: the GUI thread discovers, opens and polls status (get_control_current,
// get_sensor_temperature) and ends or restarts the loop; the capture thread initialises, sets
// queued controls and reads frames; the library's thread runs the pull callback and the
// white-balance callback. frame_mutex is held for a whole read, wait included (close takes
// it to wait for the read); a cancel waits on the read counts instead, for the read it
// interrupted only, never for one the capture thread began after it; wait_mutex guards the
// hand-over count and error text; buffer_mutex keeps the callback's pull into frame_buffer
// apart from the reader's copy out of it. Lock order: frame_mutex, then wait_mutex,
// buffer_mutex or read_count_mutex, never two of the last three.
#include "app/log.h"
#include "camera/cam_processor.h"
#include "drivers/toup/toup_ctrl.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel {

class Touptek_Processor : public Cam_Processor {
public:
    explicit Touptek_Processor(int brand_number);
    ~Touptek_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    std::string get_sdk_version() override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void update_bin_count() override;
    void init_camera(bool& retry) override;
    void set_roi(const Roi_Position& position) override;
    bool get_roi_position(int32_t& x, int32_t& y) override;
    bool supports_custom_resolution() override;
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t code) override;
    bool is_native_control(Control_Id common_id) override;
    bool get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& step) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& ok) override;
    int32_t get_control_current(int32_t code) override;
    void set_control(int32_t code, int32_t value, const std::string& display_name) override;
    void set_exposure(int64_t microseconds) override;
    void reapply_exposure() override;
    int32_t get_exposure_units_per_ms() override;
    double get_sensor_temperature() override;
    void get_extra_values(int32_t& temp, int32_t& tint) override;
    void get_pixel_size(double& x_um, double& y_um) override;
    int32_t get_bayer_pattern() override;
    int32_t get_colour_layout() override;
    bool is_colour_stream() override;
    bool needs_debayer() override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override;

    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    // 1 when a running long exposure was cut short, else 0.
    int64_t cancel_exposure(int32_t how) override;
    void set_long_exposure_mode(int32_t mode) override;
    int64_t end_camera_loop(int32_t close) override;

    // The text of a library result: the library family's own for its HRESULT codes, the
    // system's for any other number.
    static std::string result_text(int32_t result);

    // State, for tests.
    TOUP::Toup_Ctrl* get_wrapper() const { return wrapper.get(); }
    const std::string& get_log_prefix() const { return log_prefix; }
    bool camera_is_open() const { return is_open.load(); }
    bool reads_are_blocked() const { return reads_blocked.load(); }
    bool pull_mode_started() const { return pull_started.load(); }
    bool pull_mode_failed() const { return pull_failed.load(); }
    bool has_frame_error() const { return frame_error.load(); }
    bool in_long_exposure_mode() const { return long_exposure_mode.load(); }
    int get_shift_mask() const { return shift_mask.load(); }
    int get_max_bit_depth() const { return max_bit_depth.load(); }
    int get_pull_bits() const { return pull_bits.load(); }
    int get_colour_mode() const { return colour_mode.load(); }
    int get_cooler_max_voltage() const { return cooler_max_voltage.load(); }
    int get_exposure_mode() const { return exposure_mode.load(); }
    bool has_frame_buffer();

private:
    [[noreturn]] void throw_driver_error(const std::string& text);
    [[noreturn]] void throw_sdk_error(const std::string& text, int32_t result);
    [[noreturn]] void throw_control_error(const std::string& text, int32_t code, int32_t result);
    void say(const std::string& text, Log_Level level);
    void say_value(const std::string& text, int value, Log_Level level);

    void check_camera_index(int index);
    void setup_raw_mode(bool wide);
    void setup_rgb_mode(bool wide);
    int32_t read_option_value(int option, const std::string& name);
    void write_option_value(int option, int32_t value, const std::string& name);
    void set_image_control(int32_t code, int32_t value);
    bool processed_format() const;
    bool option_readable(int option);

    void start_pull_mode();
    // One frame into `destination` (N samples of `sample_bytes` each); false when the read
    // was woken without a new image (loop ended, connection reset, cancel).
    bool read_frame(void* destination, int sample_bytes);
    bool read_marked(void* destination, int sample_bytes);
    // The copy out of frame_buffer of a 16-bit read, with the shift and range measurement.
    void copy_16bit_frame(uint16_t* destination, const uint16_t* source, int64_t n);
    void free_frame_buffers();
    void toup_pull_callback(unsigned event);
    static void pull_callback_entry(unsigned event, void* context);
    static void awb_result_callback(int temp, int tint, void* context);
    // One hand-over to the reader: an image, an error or a plain wake-up.
    void announce(bool image);

    std::unique_ptr<TOUP::Toup_Ctrl> wrapper;
    std::vector<uint8_t> frame_buffer;
    std::string log_prefix;
    uint16_t camera_count = 0;

    std::atomic<bool> is_open{false};
    std::atomic<bool> is_greyscale{false};
    std::atomic<bool> reads_blocked{false};
    std::atomic<bool> close_on_end{false};
    std::atomic<bool> long_exposure_mode{false};
    std::atomic<bool> pull_started{false};
    std::atomic<bool> pull_failed{false};
    std::atomic<bool> frame_error{false};
    std::atomic<bool> cooler_on{false};
    std::atomic<bool> cancelling{false};
    std::atomic<uint16_t> shift_mask{0};
    std::atomic<int> max_bit_depth{0};
    std::atomic<int> pull_bits{8};
    std::atomic<int> colour_mode{3};
    std::atomic<int> sample_depth{8};
    std::atomic<int> cooler_max_voltage{1};
    std::atomic<int> awb_temp{0};
    std::atomic<int> awb_tint{0};
    std::atomic<int> exposure_mode{1};

    std::string error_text;                  // guarded by wait_mutex
    uint64_t images_announced = 0;           // guarded by wait_mutex
    uint64_t wakeups = 0;                    // guarded by wait_mutex
    uint64_t buffer_image = 0;               // images pulled into frame_buffer; buffer_mutex
    uint64_t image_taken = 0;                // the last of them a read copied; buffer_mutex
    uint64_t reads_begun = 0;                // read_count_mutex
    uint64_t reads_ended = 0;                // read_count_mutex
    std::mutex frame_mutex;
    std::mutex wait_mutex;
    std::mutex buffer_mutex;
    std::mutex read_count_mutex;
    std::condition_variable frame_ready;
    std::condition_variable read_ended;
};

} // namespace Orvantel
