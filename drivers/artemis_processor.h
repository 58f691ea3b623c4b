#pragma once
// Driver for Atik cameras over the Artemis API of the maker's library. Every frame is one
// timed exposure: started, polled every millisecond until the image is ready, the exposure
// is ended, cancelled or runs past exposure + 10 s, then downloaded as 16-bit samples for
// atik_Engine. Around it the driver works the shutter, the cooler and the preview mode.
//
// Failures are logged behind "[ATIK_ARTEMIS] " and thrown as std::runtime_error with the bare
// text; an exposure that runs past its time-out throws the plain integer -2.
//
// Threads: get_frame_16 runs on the capture thread and holds exposure_lock for the whole
// exposure; close_camera takes the same lock. cancel_exposure, reapply_exposure and
// end_camera_loop come from the GUI thread and act only through the atomic flags, which the
// poll loop reads every millisecond.
#include "app/orv_timer.h"
#include "camera/cam_processor.h"
#include "sdk/atik/atik_artemis_sdk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Orvantel {

class artemis_Processor : public Cam_Processor {
public:
    artemis_Processor();
    ~artemis_Processor() override;

    // Whether the frames are colour: the connection dialog's answer.
    enum Colour_Mode : int { colour_from_camera = 0, force_greyscale = 1, force_colour = 2 };
    void set_colour_mode(int mode);

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t code, int32_t value, const std::string& display_name) override;
    void set_exposure(int64_t milliseconds) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override;
    int32_t get_bayer_pattern() override;
    int32_t get_exposure_units_per_ms() override;
    int32_t get_colour_layout() override;
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t code) override;
    bool is_colour_stream() override;
    // Always 1: the request is acted on by the poll loop.
    int64_t cancel_exposure(int32_t block) override;
    bool needs_debayer() override;
    void reapply_exposure() override;
    std::string get_sdk_version() override;
    void get_pixel_size(double& x_um, double& y_um) override;
    void init_camera(bool& retry) override;
    void get_frame_16(uint16_t* destination) override;
    void set_long_exposure_mode(int32_t mode) override;
    int64_t end_camera_loop(int32_t how) override;
    int32_t get_control_current(int32_t code) override;
    bool get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag) override;
    double get_sensor_temperature() override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override;

    // The library's name of a result code.
    static std::string error_name(int code);

    // Tests: the clock and sleep of the exposure time-out (taken when the timer is made).
    void set_timeout_clock(OrvTimer::Clock clock, OrvTimer::Sleeper sleeper);

    // State, for tests and the engine.
    bool camera_is_open() const { return open.load(); }
    bool is_blocked() const { return blocked.load(); }
    bool cancel_requested() const { return cancel_request.load(); }
    bool termination_forced() const { return forced_termination.load(); }
    bool in_long_exposure_mode() const { return long_exposure.load(); }
    int shutter_state() const { return shutter.load(); }
    int colour_mode_setting() const { return colour_mode; }

private:
    [[noreturn]] void fail_text(const std::string& text);
    [[noreturn]] void fail_code(const std::string& text, int code);
    std::string get_device_name(int index);
    bool detect_colour();
    void read_cooling_info();
    void log_cooling_info();
    void open_shutter();
    void close_shutter();
    void operate_shutter(int32_t value);
    void set_shutter_mode(int32_t value);
    void set_preview_mode(int32_t value);
    void set_cooler(int32_t code, int32_t value);
    // The exposure and download of get_frame_16; false when no new frame reached the buffer.
    void expose(uint16_t* destination);

    ArtemisHandle handle = nullptr;
    Artemis_Properties properties{};
    int colour_mode = 0;
    int camera_count = 0;
    int sensor_count = 0;
    bool colour = false;
    std::mutex exposure_lock;
    std::atomic<bool> open{false};
    std::atomic<bool> long_exposure{false};
    std::atomic<bool> blocked{false};
    std::atomic<bool> preview{false};
    std::atomic<bool> cancel_request{false};
    std::atomic<bool> forced_termination{false};
    std::atomic<int> shutter{0};
    std::atomic<int> exposure_ms{1};
    std::atomic<int> sensor_number{0};
    bool cooling[8] = {};
    int cooling_minimum = 0, cooling_maximum = 0, cooling_level = 0, cooling_setpoint = 0;
    std::unique_ptr<OrvTimer> timeout_timer;
    OrvTimer::Clock timer_clock;
    OrvTimer::Sleeper timer_sleeper;
};

} // namespace Orvantel
