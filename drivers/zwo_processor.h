#pragma once
// Driver for ZWO ASI cameras over the maker's camera library: discovery, opening, pixel
// formats, binning and controls, region of interest, the video stream and single long
// exposures, 8- and 16-bit frame reads for zwo_Engine, pausing, cancelling and closing.
//
// Every library call after opening takes camera_id, the camera's index in the library's list
// when it was opened. A failed call is logged behind "[ZWO] " and thrown as
// std::runtime_error with the context and the library's error name.
//
// Threads: the connection dialog and the main window call discovery, opening, the queries
// and the setters on the GUI thread; the capture thread calls init_camera, start_streaming,
// set_roi, the frame reads, pending control changes and close_camera. cancel_exposure,
// set_long_exposure_mode, end_camera_loop and pause_stream may come from the GUI thread while
// a read runs: the flags are atomics, and frame_mutex is held for a whole read.
#include "camera/cam_processor.h"
#include "sdk/zwo/zwo_camera_sdk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Orvantel {

class zwo_Processor : public Cam_Processor {
public:
    zwo_Processor();
    ~zwo_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance) override;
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
    // 1 when a long exposure was stopped in the library, else 0.
    int64_t cancel_exposure(int32_t level) override;
    bool needs_debayer() override;
    bool is_usb3_camera() override;
    void start_streaming() override;
    std::string get_sdk_version() override;
    void get_pixel_size(double& x_um, double& y_um) override;
    void init_camera(bool& retry) override;
    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    void set_long_exposure_mode(int32_t mode) override;
    void set_roi(const Roi_Position& position) override;
    // Sets the automatic mode of a library control, then reads its value.
    void set_control_auto(int32_t control, int32_t& value, bool automatic) override;
    int64_t end_camera_loop(int32_t close_allowed) override;
    void pause_stream(int32_t run) override;
    int32_t get_control_current(int32_t code) override;
    int32_t get_dropped_frames(int32_t reset) override;
    bool get_roi_position(int32_t& x, int32_t& y) override;
    bool get_control_range(int32_t code, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& step) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step) override;
    bool is_usb_control(int32_t control) override;
    bool supports_custom_resolution() override;
    double get_sensor_temperature() override;
    void on_error_reset() override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override;
    uint16_t get_binned_size(uint16_t& width, uint16_t& height, uint16_t bin_level) override;

    // The library's name of a result code.
    static std::string error_text(int code);
    // Lowers a frame size to the nearest the library takes: a width of eight-pixel steps, an
    // even height and, on a USB2 camera, a whole number of kilobytes (the height kept when it
    // allows a width, else the largest frame at a lower height). Zero only when no such frame fits.
    static void fit_frame_size(unsigned& width, unsigned& height, bool usb3);

    // State, for tests and the connection dialog.
    bool camera_is_open() const { return is_open.load(); }
    bool in_long_exposure_mode() const { return long_exposure_mode.load(); }
    bool read_stop_requested() const { return stop_requested.load(); }
    bool reads_not_ready() const { return not_ready.load(); }
    int sdk_camera_id() const { return camera_id.load(); }

protected:
    // Reads one frame into the buffer; false when the read ended without a new frame.
    bool read_frame(uint8_t* buffer);

private:
    [[noreturn]] void raise_error(const std::string& message);
    [[noreturn]] void raise_sdk_error(const std::string& context, int code);
    void check(int code, const std::string& context);
    void set_auto_control(int32_t control, long value, bool automatic);
    void stop_streaming();
    bool find_control_caps(int32_t control, int64_t& default_value, int64_t& minimum, int64_t& maximum);
    // read_frame, marking every read that brings no new frame for the engine.
    bool read_marked(uint8_t* buffer);
    void apply_software_controls(uint8_t* frame);
    void check_index(int index);

    Asi_Camera_Record camera_info{};
    uint16_t camera_count = 0;
    std::atomic<bool> is_open{false};
    std::atomic<bool> is_streaming{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> close_allowed{true};
    std::atomic<bool> not_ready{false};
    std::atomic<bool> long_exposure_mode{false};
    std::atomic<bool> exposure_auto_supported{false};
    std::atomic<bool> gain_auto_supported{false};
    std::atomic<bool> wb_auto_supported{false};
    std::atomic<int> camera_id{-1};
    std::mutex frame_mutex;
    // Held by a cancel from its first flag to the library's stop, and by a read around its
    // exposure start: a read ended by the cancel's flags cannot start the next exposure while
    // the camera is still exposing the cancelled one.
    std::mutex cancel_mutex;
};

} // namespace Orvantel
