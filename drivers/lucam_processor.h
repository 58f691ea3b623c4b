#pragma once
// Driver for Lumenera cameras over the maker's Lucam library: raw 8-bit and 16-bit frames at
// a fixed ladder of sizes, taken from the video stream or as snapshots, control ranges and
// values read from the camera, and the camera's own automatic functions. It sets no property
// values itself: exposure, gain and colour gains are only ranged and read.
//
// Library failures are logged behind "[LUM] " and thrown as std::runtime_error with the text
// and the library's error name.
//
// Threads: the capture thread reads frames under frame_mutex, which close_camera also takes;
// end_camera_loop comes from the GUI thread and acts through the atomic flags and by stopping
// the stream, which wakes a waiting read. Stops take stream_mutex, which close_camera takes
// after frame_mutex (the read's order).
#include "camera/cam_processor.h"
#include "sdk/lumenera/lucam_sdk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Orvantel {

class lucam_Processor : public Cam_Processor {
public:
    lucam_Processor();
    ~lucam_Processor() override;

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
    int64_t cancel_exposure(int32_t how) override;
    bool needs_debayer() override;
    void start_streaming() override;
    std::string get_sdk_version() override;
    void init_camera(bool& retry) override;
    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    void set_roi(const Roi_Position& position) override;
    int64_t end_camera_loop(int32_t close_permitted) override;
    int32_t get_control_current(int32_t code) override;
    bool get_roi_position(int32_t& x, int32_t& y) override;
    bool get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag) override;
    bool is_exposure_linear() override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override;

    // The library's name of an error code.
    static std::string error_name(unsigned long code);

    // State, for tests.
    bool camera_is_open() const { return open.load(); }
    bool is_streaming() const { return streaming.load(); }
    bool is_ending() const { return ending.load(); }
    bool close_is_permitted() const { return close_permitted.load(); }
    int acquisition() const { return acquisition_mode.load(); }
    float highest_frame_rate() const { return frame_rate; }
    const Lucam_Snapshot& snapshot_settings() const { return snapshot; }

private:
    [[noreturn]] void fail_library(const std::string& text);
    [[noreturn]] void fail_text(const std::string& text);
    void check_index(int index);
    void stop_streaming();
    // Stops the stream under a waiting read (a cancel); the next read starts it again.
    void stop_for_restart();
    // Sends a property value given in thousandths of the library's.
    void set_property(int32_t code, int64_t value);
    // One frame into the buffer (width x height samples of the current format); false when
    // the end of the loop stopped it without one.
    bool read_frame(uint8_t* buffer);

    Lucam_Handle handle = nullptr;
    Lucam_Snapshot snapshot{};
    Lucam_Frame_Format video_format{};
    float frame_rate = 0.0f;
    uint16_t camera_count = 0;
    std::mutex frame_mutex;
    std::atomic<bool> open{false};
    std::atomic<bool> streaming{false};
    std::atomic<bool> ending{false};
    std::atomic<bool> close_permitted{false};
    std::atomic<int> acquisition_mode{1};
    std::atomic<float> exposure_maximum{-1.0f};
    std::atomic<bool> restart_stream{false};
    std::mutex stream_mutex;     // a cancel's stop against a read's restart
};

} // namespace Orvantel
