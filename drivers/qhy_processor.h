#pragma once
// Driver for QHY cameras over the maker's camera library: discovery, opening, pixel formats,
// binning and controls, region of interest, the live stream (polled) and single frames
// (blocking), long-exposure mode with its exposure time fix, 8- and 16-bit frame reads for
// qhy_Engine, pausing, cancelling and closing.
//
// The driver object initialises the library when it is made and releases it when it dies,
// whatever another driver object has open. A failed library call is logged behind "[QHY] "
// and thrown as std::runtime_error, with " - code is " and the code where there is one; the
// exposure time fix throws the plain integer Cam_Processor::skip_frame, which the engine takes
// as "skip this frame".
//
// Threads: the connection dialog and the main window call discovery, opening, queries,
// controls, exposure, region of interest, modes, cancel_exposure and end_camera_loop on the
// GUI thread; the capture thread calls init_camera, start_streaming, the frame reads and
// close_camera. The flags are atomics; frame_mutex is held for a whole frame read, and
// cancel_exposure and close_camera first make a running read return, then take it.
#include "camera/cam_processor.h"
#include "sdk/qhy/qhy_camera_sdk.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace Orvantel {

class qhy_Processor : public Cam_Processor {
public:
    qhy_Processor();
    ~qhy_Processor() override;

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
    // 1 when cancelled, 0 when the library refused (frames stay blocked then).
    int64_t cancel_exposure(int32_t keep_blocked) override;
    bool needs_debayer() override;
    void start_streaming() override;
    void abort_exposure() override;
    std::string get_sdk_version() override;
    void get_pixel_size(double& x_um, double& y_um) override;
    void init_camera(bool& retry) override;
    void get_frame_8(uint8_t* destination) override;
    void get_frame_16(uint16_t* destination) override;
    void set_long_exposure_mode(int32_t mode) override;
    void set_roi(const Roi_Position& position) override;
    // Frames stop for good; with close_allowed 0 (a format or size change) the camera stays open.
    int64_t end_camera_loop(int32_t close_allowed) override;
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

    // The library's step of a control (1.0 when none was queried or the library gave 0).
    double step_of(int control) const;

    // State, for tests.
    bool camera_is_open() const { return is_open.load(); }
    bool frames_blocked() const { return block_frames.load(); }
    bool wait_aborted() const { return abort_wait.load(); }
    bool is_streaming() const { return streaming.load(); }
    bool in_long_exposure_mode() const { return long_exposure_mode.load(); }
    bool exposure_fix_is_pending() const { return exposure_fix_pending.load(); }
    int stream_mode_value() const { return stream_mode.load(); }
    bool never_closed_in_library() const { return skip_close.load(); }

private:
    [[noreturn]] void raise_error(const std::string& message);
    [[noreturn]] void raise_code(const std::string& message, uint32_t code);
    void check_index(int index);
    bool library_has(int control);
    // One frame into the buffer by the current acquisition mode; false when no new frame came.
    bool read_frame(uint8_t* buffer);
    bool read_live(uint8_t* buffer);
    bool read_single(uint8_t* buffer);
    void run_exposure_fix(uint8_t* buffer);
    // After a control change has cancelled the running exposure, the fix runs before the next.
    // `cancels_before` is the cancel count before that change's own cancel.
    void arm_exposure_fix(uint64_t cancels_before);
    // The end of a read whose exposure a cancel ended, or kept from beginning.
    bool end_cancelled_read(bool counted);
    bool read_marked(uint8_t* buffer);

    static constexpr int step_slots = 20;
    std::array<double, step_slots> control_step;
    uint16_t camera_count = 0;
    int32_t bayer_code = 0;
    std::atomic<bool> is_open{false};
    std::atomic<bool> live_capable{true};
    std::atomic<bool> abort_wait{false};
    // Counts the cancels begun. abort_wait alone can be cleared by a second cancel (a control
    // change cancels too) before a read has seen it; a read that finds the count moved since it
    // began knows its exposure was cancelled.
    std::atomic<uint64_t> cancels_begun{0};
    std::atomic<bool> block_frames{false};
    std::atomic<bool> is_colour{false};
    std::atomic<bool> has_16bit{false};
    std::atomic<bool> streaming{false};
    std::atomic<bool> has_cooler{false};
    std::atomic<bool> long_exposure_mode{false};
    std::atomic<bool> loop_ended{false};
    std::atomic<bool> close_allowed{true};
    std::atomic<bool> exposure_fix_pending{false};
    // From a control change that asks for a new exposure until that exposure begins (the fix's
    // throw-away frame and the passes between included): a cancel counted past
    // `cancels_when_asked` in that time is for the exposure asked for, which then never begins.
    std::atomic<bool> exposure_asked{false};
    std::atomic<uint64_t> cancels_when_asked{0};
    std::atomic<bool> skip_close{false};
    std::atomic<uint8_t> stream_mode{1};
    std::atomic<int32_t> roi_x{0};
    std::atomic<int32_t> roi_y{0};
    std::atomic<int32_t> target_temperature{-1};
    Qhy_Camera* handle = nullptr;
    std::mutex frame_mutex;
    // Reads begun and ended under frame_mutex: a cancel waits for the read it interrupted, not
    // on frame_mutex itself, which the capture thread takes again for the next read at once.
    std::mutex read_count_mutex;
    std::mutex handle_mutex;   // a cancel's use of the handle against the close
    std::condition_variable read_ended;
    uint64_t reads_begun = 0, reads_ended = 0;
    double pixel_width = -1.0;
    double pixel_height = -1.0;
};

} // namespace Orvantel
