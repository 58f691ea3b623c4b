#pragma once
// Driver for cameras of The Imaging Source over the maker's IC_ library: every video format
// the camera names is a pixel format (each fixes its frame size); frames are snapped from the
// live stream with a time-out as 8-bit mono, 8-bit Bayer, 24-bit colour or 16-bit mono for
// uvc_Engine. Exposure goes to the camera in seconds; the driver counts 10 units a
// millisecond.
//
// Failures are logged behind "[TIS] " and thrown as std::runtime_error; a coded failure
// carries the library's result.
//
// Threads: the capture thread snaps under grabber_mutex, which close_camera also takes.
// cancel_exposure, set_long_exposure_mode, force_connection_reset and end_camera_loop come
// from the GUI thread and act through atomics; the stream is stopped under live_mutex, which
// close_camera takes after grabber_mutex (the snap's order).
#include "camera/cam_processor.h"
#include "sdk/tis/tisgrabber_sdk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel {

class tis_Processor : public Cam_Processor {
public:
    tis_Processor();
    ~tis_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t code, int32_t value, const std::string& display_name) override;
    void set_exposure(int64_t exposure) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override;
    int32_t get_bayer_pattern() override;
    int32_t get_exposure_units_per_ms() override;
    int32_t get_colour_layout() override;
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t code) override;
    bool is_colour_stream() override;
    int64_t cancel_exposure(int32_t abort) override;
    bool needs_debayer() override;
    void start_streaming() override;
    std::string get_sdk_version() override;
    void init_camera(bool& retry) override;
    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    void set_long_exposure_mode(int32_t mode) override;
    int64_t end_camera_loop(int32_t how) override;
    int32_t get_native_colour_order() override;
    bool get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag) override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override;

    // A format text's display name and format code ("Y800 (640x480)" on a mono camera:
    // "MONO8 (640x480)", 50000).
    static Pixel_Format_Entry entry_for(const std::string& format_text, bool colour_camera);

    // State, for tests.
    bool camera_is_open() const { return open.load(); }
    bool is_streaming() const { return streaming.load(); }
    bool is_aborted() const { return abort.load(); }
    bool in_long_exposure_mode() const { return long_exposure.load(); }
    bool uses_absolute_exposure() const { return absolute_exposure; }
    int snap_timeout_ms() const { return snap_timeout.load(); }
    int sink_bytes_per_pixel() const { return bytes_per_pixel; }

private:
    [[noreturn]] void fail_code(const std::string& text, int code);
    [[noreturn]] void fail_text(const std::string& text);
    void check_index(int index);
    std::string current_prefix() const;
    // One snap into the buffer; false when the read was aborted (nothing copied).
    bool snap(uint8_t* buffer);
    // Stops the live stream under a snap (a cancel, the end of the loop).
    void stop_live();
    void apply_software_controls(uint8_t* frame);

    bool absolute_exposure = true;
    std::atomic<bool> streaming{false};
    // A cancel or the end of the loop stopped the live stream: the next snap starts it again.
    std::atomic<bool> restart_live{false};
    std::mutex live_mutex;
    std::atomic<bool> abort{false};
    std::atomic<bool> open{false};
    std::atomic<bool> long_exposure{false};
    std::atomic<bool> reapply{false};
    std::atomic<int> snap_timeout{1000};
    HGRABBER grabber = nullptr;
    std::mutex grabber_mutex;
    std::vector<std::string> format_texts;
    int device_count = 0;
    int bytes_per_pixel = 1;
    bool colour = false;
};

} // namespace Orvantel
