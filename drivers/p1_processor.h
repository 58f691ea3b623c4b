#pragma once
// Driver for Player One cameras over the maker's camera library: discovery, opening,
// pixel formats (the library's image-format numbers), binning and configurations, region of
// interest, continuous exposures read with one blocking library call per frame whose
// time-out follows the exposure, 8- and 16-bit frame reads for p1_Engine, cancelling, ending
// the loop and closing.
//
// A failed library call is logged behind "[P1] Error: " and thrown as std::runtime_error with
// the context, ": " and the library's own text for the code.
//
// Threads: the connection dialog and the main window call discovery, opening, controls,
// exposure, cancel_exposure, set_long_exposure_mode, end_camera_loop, close_camera and
// force_connection_reset on the GUI thread; the capture thread calls init_camera,
// start_streaming, the frame reads and set_roi. frame_mutex only surrounds the library read:
// nothing waits for a read in progress, which ends with a frame or its time-out.
#include "camera/cam_processor.h"
#include "sdk/playerone/poa_camera_sdk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Orvantel {

class p1_Processor : public Cam_Processor {
public:
    p1_Processor();
    ~p1_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& fourth) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t code, int32_t value, const std::string& display_name) override;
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
    // 1 when the camera took the 1 ms exposure that ends the running one, 0 when it did not.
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
    // With permit_close 0 (a format or size change) the following close_camera keeps the camera open.
    int64_t end_camera_loop(int32_t permit_close) override;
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

    // State, for tests.
    bool camera_is_open() const { return is_open.load(); }
    bool reads_not_ready() const { return not_ready.load(); }
    int32_t wait_ms() const { return wait_timeout_ms.load(); }
    int32_t read_bytes() const { return frame_bytes.load(); }
    int sdk_camera_index() const { return camera_index_; }

private:
    [[noreturn]] void raise_error(const std::string& message);
    [[noreturn]] void raise_sdk_error(const std::string& context, int code);
    void check(int code, const std::string& context);
    void check_camera_index(int index);
    bool find_config(int number, int32_t& minimum, int32_t& maximum, int32_t& default_value);
    void set_config(int number, long value, bool automatic, const std::string& context);
    // One frame into the buffer; false when the read returned without touching the camera.
    bool read_frame(uint8_t* buffer);
    bool read_marked(uint8_t* buffer);

    uint16_t camera_count = 0;
    int camera_index_ = -1;
    Poa_Camera_Properties properties{};
    std::mutex frame_mutex;
    // Held for the whole of a cancel: a read neither starts the next exposure nor judges a
    // failed one while a cancel is half done (its flag set, its stop not yet returned).
    std::mutex cancel_mutex;
    std::atomic<bool> is_open{false};
    std::atomic<bool> long_exposure_mode{false};
    std::atomic<bool> not_ready{false};
    std::atomic<bool> close_allowed{false};
    std::atomic<int32_t> frame_bytes{0};
    std::atomic<int32_t> wait_timeout_ms{1000};
    // A cancel stopped the camera's exposures: the next read starts them again.
    std::atomic<bool> restart_exposures{false};
};

} // namespace Orvantel
