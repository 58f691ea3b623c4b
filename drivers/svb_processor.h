#pragma once
// Driver for SVBONY cameras over the maker's own camera library: discovery, opening, pixel
// formats (codes 50000 to 50004), binning and controls, region of interest, video or
// soft-trigger mode, frame reads in one-second waits with a watchdog on long exposures, the
// software controls on 8-bit frames, pausing, cancelling and closing.
//
// A failed library call is logged behind "[SVB] " and thrown as std::runtime_error with the
// context, " : " and the library's error name; the driver's own checks are logged behind
// "SVB: ". A long exposure whose watchdog expires throws the plain integer -2, which
// svBony_Engine takes as a camera that stopped answering.
//
// Threads: the connection dialog and the main window call discovery, opening, controls,
// exposure, cancel_exposure, set_long_exposure_mode, end_camera_loop, close_camera and
// force_connection_reset on the GUI thread; the capture thread calls init_camera,
// start_streaming, the frame reads, pause_stream and set_roi. The flags are atomics;
// frame_mutex is held for a whole read, and the stopping calls raise stop_requested first so
// a running read lets go within one library wait.
#include "app/orv_timer.h"
#include "camera/cam_processor.h"
#include "sdk/svbony/svb_camera_sdk.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Orvantel {

class svb_Processor : public Cam_Processor {
public:
    svb_Processor();
    ~svb_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& fourth) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t code, int32_t value, const std::string& display_name) override;
    // Refuses an exposure beyond the library's 32-bit microseconds.
    void set_exposure(int64_t microseconds) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override;
    int32_t get_bayer_pattern() override;
    int32_t get_exposure_units_per_ms() override;
    int32_t get_colour_layout() override;
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t code) override;
    bool is_colour_stream() override;
    // 1 when a long exposure was cancelled; 0 in short-exposure mode or on failure.
    int64_t cancel_exposure(int32_t block) override;
    bool needs_debayer() override;
    void start_streaming() override;
    void reapply_exposure() override;
    std::string get_sdk_version() override;
    void get_pixel_size(double& x_um, double& y_um) override;
    void init_camera(bool& retry) override;
    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    void set_long_exposure_mode(int32_t mode) override;
    void set_roi(const Roi_Position& position) override;
    int64_t end_camera_loop(int32_t permit_close) override;
    void pause_stream(int32_t resume) override;
    int32_t get_control_current(int32_t code) override;
    bool get_roi_position(int32_t& x, int32_t& y) override;
    bool get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag) override;
    bool supports_custom_resolution() override;
    double get_sensor_temperature() override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override;
    uint16_t get_binned_size(uint16_t& width, uint16_t& height, uint16_t bin_level) override;

    // The library's name of a result code.
    static std::string error_text(int code);

    // Tests: the watchdog timer takes this clock and sleep (set before the first long read).
    void set_watchdog_clock(OrvTimer::Clock clock, OrvTimer::Sleeper sleeper);
    bool watchdog_running() const { return exposure_watchdog && exposure_watchdog->is_running(); }

    // State, for tests.
    bool camera_is_open() const { return is_open.load(); }
    bool reads_not_ready() const { return not_ready.load(); }
    bool read_stop_requested() const { return stop_requested.load(); }
    bool in_video_mode() const { return video_mode.load(); }
    int sdk_camera_id() const { return camera_id; }

private:
    [[noreturn]] void raise_error(const std::string& message);
    [[noreturn]] void raise_sdk_error(const std::string& context, int code);
    void check(int code, const std::string& context);
    void check_index(int index);
    bool find_control_caps(int type, int32_t& default_value, int32_t& minimum, int32_t& maximum);
    int32_t control_value(int type);
    void set_auto_control(int type, long value, bool automatic);
    void stop_streaming();
    void stop_watchdog();
    bool name_begins(const char* prefix) const;
    // One frame into the buffer; false when the read ended without a new frame.
    bool read_frame(uint8_t* buffer);
    bool read_marked(uint8_t* buffer);

    uint16_t camera_count = 0;
    int camera_id = -1;
    int control_count = 0;
    bool colour_camera = false;
    std::unique_ptr<OrvTimer> exposure_watchdog;
    OrvTimer::Clock watchdog_clock;
    OrvTimer::Sleeper watchdog_sleeper;
    Svb_Camera_Property properties{};
    std::mutex frame_mutex;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> not_ready{false};
    std::atomic<bool> long_exposure_mode{false};
    std::atomic<bool> close_allowed{false};
    std::atomic<bool> is_open{false};
    std::atomic<bool> video_mode{true};
    std::atomic<bool> retrigger_request{false};
};

} // namespace Orvantel
