#pragma once
// Driver for USB video-class webcams through the V4L2 media layer (platform/v4l2_media.h):
// capture nodes listed by their card name, YUYV and Motion JPEG with the sizes the camera
// lists, blocking frame reads for uvc_Engine, and the video-amplifier and camera controls.
//
// Exposure is counted as the base-2 logarithm of seconds (-5 is 1/32 s); V4L2's absolute
// exposure counts 100 us, so values are converted both ways (round(2^v x 10^4)).
//
// Threads: discovery, opening and the range and support queries run on the GUI thread before
// streaming; init_camera, get_frame_8, set_control and set_exposure on the capture thread.
// source_mutex keeps close_camera out of a frame read in progress.
#include "camera/cam_processor.h"
#include "platform/v4l2_media.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel {

class winuvc_Processor : public Cam_Processor {
public:
    // Driver ids 0 to 9: the video-amplifier properties, in the platform's numbering.
    enum Video_Property : int32_t {
        prop_brightness = 0,
        prop_contrast = 1,
        prop_hue = 2,
        prop_saturation = 3,
        prop_sharpness = 4,
        prop_gamma = 5,
        prop_white_balance = 7,
        prop_backlight = 8,
        prop_gain = 9,
    };
    // Driver ids of the controls that are not video-amplifier properties.
    static constexpr int32_t id_exposure = 60000;
    static constexpr int32_t id_auto_wb = 60001;
    static constexpr int32_t id_auto_exposure = 60002;
    static constexpr int32_t id_auto_gain = 60003;
    // Rows of the main window the driver offers: frame integration, the greyscale transform with
    // the exposure delay, one no control maps to, the software controls on saved data and the
    // software gain.
    static constexpr int32_t id_integration = 60004;
    static constexpr int32_t id_greyscale = 60005;
    static constexpr int32_t id_spare = 60006;
    static constexpr int32_t id_software_in_data = 60007;
    static constexpr int32_t id_software_gain = 60008;
    // How long one frame read waits for the camera before it returns without a frame, and the
    // slices it waits in (a cancel or the end of the loop is seen between two).
    static constexpr int read_timeout_ms = 1000;
    static constexpr int read_slice_ms = 50;

    winuvc_Processor();
    explicit winuvc_Processor(std::shared_ptr<Media::V4l2_Backend> backend);
    ~winuvc_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t sdk_id, int32_t value, const std::string& display_name) override;
    void set_exposure(int64_t exposure) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override {}
    int32_t get_bayer_pattern() override { return 0; }
    int32_t get_exposure_units_per_ms() override { return 1; }
    int32_t get_colour_layout() override { return 0; }
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t sdk_id) override;
    bool is_colour_stream() override { return true; }
    // A webcam cannot abort its frame: the read waiting for it stops waiting (within one
    // slice) and reports a cancelled exposure; the frame is not taken. Always 1.
    int64_t cancel_exposure(int32_t how) override;
    // Ends a read waiting for its frame (within one slice), without a frame.
    int64_t end_camera_loop(int32_t how) override;
    bool needs_debayer() override { return false; }
    std::string get_sdk_version() override;
    void init_camera(bool& retry) override;
    void get_frame_8(uint8_t* destination) override;
    bool get_control_range(int32_t sdk_id, int32_t& minimum, int32_t& maximum, int32_t& default_value,
                           int32_t& flag) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& flag) override;
    bool is_exposure_linear() override { return false; }
    double exposure_display(int64_t exposure, std::string& unit) override;
    // The media layer's exposure is a power-of-two step, not a time.
    bool check_exposure_granularity() override { return false; }
    int16_t get_frame_rate_index() override { return -1; }
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id common_id) override { return common_id == Control_Id::auto_wb; }

    // log2 seconds <-> V4L2 absolute exposure (100 us units).
    static int32_t exposure_to_native(int64_t log2_seconds);
    static double native_to_exposure(int32_t hundred_us);
    // The V4L2 control of a video-amplifier property (0 when there is none).
    static uint32_t v4l2_control_of(int32_t property);

    bool camera_is_open() const { return is_open.load(); }
    bool absolute_exposure_available() const { return absolute_exposure.load(); }
    const Media::Stream_Format& stream_format() const { return format; }

private:
    [[noreturn]] void fail(const std::string& text);
    void check_index(int index);
    std::string read_name(int index);
    Media::Media_Source& source();
    bool try_set(uint32_t id, int32_t value);
    void set_auto_exposure(bool automatic);
    void copy_frame(const Media::Sample& sample, uint8_t* destination);
    void apply_software_controls(uint8_t* frame);

    std::shared_ptr<Media::V4l2_Backend> backend;
    std::vector<Media::Device_Entry> devices;
    std::unique_ptr<Media::Media_Source> media;
    std::vector<uint32_t> subtypes;             // one fourcc per pixel-format entry
    Media::Stream_Format format;
    std::atomic<bool> is_open{false};
    std::atomic<bool> absolute_exposure{true};
    std::atomic<bool> cancel_request{false};
    std::atomic<bool> loop_ending{false};
    std::mutex source_mutex;
};

} // namespace Orvantel
