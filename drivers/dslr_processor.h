#pragma once
// Driver for DSLR and mirrorless cameras through libgphoto2: discovery, the camera's own
// settings (shutter speed, aperture, ISO, image quality, white balance, capture target, colour
// mode, power saving, bulb release, battery level, image size, model), timed and bulb
// exposures downloaded as the camera's RAW file and decoded with LibRaw, JPEG stills and live
// view decoded with TurboJPEG.
//
// Threads: discovery, opening, closing and the list and text calls run on the GUI thread (open
// also on the connection dialog's retry thread); capture_raw_frame and capture_jpeg_frame run
// on the capture thread and hold exposure_lock for a whole frame; set_control and
// cancel_exposure come from the GUI thread while a frame runs. Flags shared between the
// threads are atomics.
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "drivers/dslr_decoders.h"
#include "drivers/dslr_gphoto_calls.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OrvTimer;

namespace Orvantel {

// Camera setting kinds: each names the widgets tried and the list that holds its choices.
enum Dslr_Kind : int {
    dslr_battery = 0, dslr_image_size = 1, dslr_shutter = 2, dslr_aperture = 3, dslr_iso = 4,
    dslr_quality = 5, dslr_white_balance = 6, dslr_target = 7, dslr_colour = 8, dslr_bulb_press = 9,
    dslr_bulb_release = 10, dslr_power = 11, dslr_model = 12
};

class dslr_Processor : public Cam_Processor {
public:
    // The camera settings' lists.
    static constexpr int32_t id_shutter = Dslr_Lists::shutter, id_aperture = Dslr_Lists::aperture,
                             id_iso = Dslr_Lists::iso, id_quality = Dslr_Lists::quality,
                             id_white_balance = Dslr_Lists::white_balance, id_bulb = Dslr_Lists::bulb,
                             id_target = Dslr_Lists::target, id_colour = Dslr_Lists::colour,
                             id_power = Dslr_Lists::power;
    // The driver's ids of the flag-only controls.
    static constexpr int32_t id_integration = 11509, id_greyscale = 11510, id_exposure_delay = 11511,
                             id_sixteen_bit_mapping = 13;

    dslr_Processor();
    explicit dslr_Processor(Gphoto_Calls calls);
    ~dslr_Processor() override;

    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue, int32_t& white_balance) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void list_resolutions() override;
    void set_control(int32_t id, int32_t value, const std::string& display_name = {}) override;
    void set_exposure(int64_t value) override;
    void close_camera() override;
    void cleanup() override;
    void force_connection_reset() override;
    int32_t get_bayer_pattern() override;
    int32_t get_exposure_units_per_ms() override { return 1; }
    int32_t get_colour_layout() override { return 0; }
    int32_t map_control_id(Control_Id common_id) override;
    bool has_control(int32_t id) override;
    bool is_colour_stream() override { return true; }
    // 1 when a bulb exposure was cut short; a cancel during the wait for the camera's file
    // also ends that wait.
    int64_t cancel_exposure(int32_t flag) override;
    // Ends a running bulb exposure (its picture is still fetched) and a wait for the camera's file.
    int64_t end_camera_loop(int32_t close_allowed) override;
    bool needs_debayer() override { return format_code == Ids::dslr_raw; }
    std::string get_sdk_version() override;
    void get_pixel_size(double& x_um, double& y_um) override;
    void set_long_exposure_mode(int32_t mode) override;
    // The path, without extension, for the camera's file of the next RAW frame.
    void set_raw_file_name(const std::string& path) override;
    void select_dslr_parameter(int32_t id) override;
    void set_dslr_value(double pixel_size_um) override { pixel_size = pixel_size_um; }
    // One exposure as a RAW frame; true when the frame size changed.
    bool capture_raw_frame(uint16_t** buffer) override;
    // One JPEG still, or while live view is on one preview image; true when the frame size changed.
    bool capture_jpeg_frame(uint8_t** buffer) override;
    bool needs_save_reinit() override { return size_changed_on_last_frame.load(); }
    bool acknowledge_size_change() override { return frame_size_changed.exchange(false); }
    std::string get_dslr_choice_text(int32_t id, int32_t index) override;
    std::string get_dslr_value_text(int32_t id) override;
    // Number of choices of the setting, its current index in `current`; -1 for other ids.
    int32_t get_dslr_parameter(int32_t id, int32_t& current) override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Control_Id) override { return false; }

    // Read one setting from the camera into the parameter block (also used by the engine tests).
    void query_dslr_param(int kind);
    void write_camera_widget(int kind, int value, bool caller_holds_lock);

    // Parameter block views (tests and the main window's DSLR panel).
    int32_t battery_level() const { return params.battery_level; }
    int32_t image_width() const { return params.image_width; }
    int32_t image_height() const { return params.image_height; }
    const std::vector<std::string>& choices(int kind) const;
    int32_t current_choice(int kind) const;
    std::string camera_model() const { return model_name; }
    std::string last_error() const { return last_error_text; }
    bool camera_open() const { return is_open.load(); }
    bool handle_valid() const { return handle_ok; }
    std::string raw_extension() const { return raw_file_extension; }

    static std::string parameter_label(int kind);

private:
    struct Choice_List {
        int32_t count = 0;
        int32_t current = 0;
        std::vector<std::string> texts;
    };
    struct Parameters {
        int32_t battery_level = -999;
        int32_t image_width = 0;
        int32_t image_height = 0;
        std::array<Choice_List, 13> lists;   // by kind; only the choice kinds are used
        int32_t battery_failures = 0;
    };

    void reset_parameters();
    void release_handle();
    void check_index(int index) const;
    int kind_of_id(int32_t id) const;
    Choice_List* list_of_kind(int kind);

    // Configuration access.
    void release_tree(CameraWidget* tree);
    // The camera's configuration tree (into `tree`, which the caller frees) and in it the
    // setting's widget; `access` ("read" or "write") names the use in the error text.
    CameraWidget* open_camera_widget(CameraWidget*& tree, int kind, const std::string& access,
                                     std::string& found_name);
    CameraWidget* find_camera_widget(CameraWidget* tree, int kind, std::string& found_name);
    void read_choice_widget(CameraWidget* tree, CameraWidget* widget, int kind);
    void fill_choice_list(CameraWidget* tree, CameraWidget* widget, int kind);
    void query_txt_obj(CameraWidget* tree, CameraWidget* widget, int kind);
    void parse_text_value(CameraWidget* tree, int kind, const std::string& text);
    void write_choice_value(CameraWidget* tree, CameraWidget* widget, int kind, int index);
    void write_bulb_value(CameraWidget* tree, CameraWidget* widget, int kind, int bulb_value);
    int set_camera_config(CameraWidget* tree, int kind);

    // Pictures.
    void read_battery_level();
    // The start of every frame: the camera must be open, and its battery level is read. The
    // returned lock of exposure_lock is kept for the whole frame.
    std::unique_lock<std::mutex> begin_frame();
    void take_photograph(CameraFile*& file, const char*& data, unsigned long& size);
    int wait_for_capture_event(CameraFilePath& path, bool bulb);
    void keep_raw_extension(const std::string& file_name);
    void decode_raw_frame(uint16_t*& buffer, const char* data, unsigned long size);
    bool note_frame_size();
    bool capture_live_view_frame(CameraFile*& file, const char*& data, unsigned long& size);
    void decode_dslr_jpeg(uint8_t*& buffer, const char* data, unsigned long size);
    void free_file(CameraFile*& file);

    // Error forms; every one throws std::runtime_error.
    std::string battery_hint();
    [[noreturn]] void raise_simple_error(const std::string& text, bool decoder_form = false);
    [[noreturn]] void raise_plain_error(const std::string& text);
    [[noreturn]] void raise_gphoto_error(const std::string& result_text, const std::string& context,
                                         bool context_first);
    [[noreturn]] void raise_widget_error(int result, int kind, const std::string& action);
    [[noreturn]] void raise_capture_error(int result);
    // What a minor error was: each of the first four is told once; the battery's read failures
    // up to three times, its low levels each time a level is passed.
    enum Minor_Error : int {
        minor_save_raw = 3, minor_delete = 4, minor_event = 5, minor_jpeg_release = 6, minor_battery_read = 7,
        minor_battery_low = 8
    };
    void report_minor_error(int code, Minor_Error kind, const std::string& context);
    void warn_battery_level();

    Gphoto_Calls gp;
    std::string last_error_text;
    std::vector<std::string> camera_names;
    std::vector<std::string> camera_ports;
    std::string raw_file_path;
    std::string raw_file_extension;
    uint16_t camera_count = 0;
    Camera* camera = nullptr;
    GPContext* context = nullptr;
    std::mutex exposure_lock;
    std::mutex live_view_lock;
    bool handle_ok = false;
    std::atomic<bool> bulb_mode{false};
    bool save_raw = false;
    int32_t bayer_pattern = -1;
    uint32_t opened_index = 0;
    double pixel_size = -1.0;
    Dslr_Raw_Decoder raw_decoder;
    std::unique_ptr<OrvTimer> bulb_timer;
    Parameters params;
    std::string model_name;
    bool widget_missing = false;   // the last widget lookup found none of its names
    bool battery_absent = false;   // the open camera has no battery-level setting
    std::string jpeg_release_error;   // TurboJPEG's text when its decoder could not be released
    std::array<bool, 4> minor_shown{};     // RAW save, file delete, event wait, JPEG decoder release
    std::array<bool, 3> battery_warned{};  // 50, 25, 10
    std::atomic<bool> not_ready{false};
    std::atomic<bool> live_view_paused{false};
    std::atomic<bool> frame_size_changed{false};
    std::atomic<bool> frames_started{false};
    std::atomic<bool> size_changed_on_last_frame{false};
    std::atomic<bool> is_open{false};
    std::atomic<bool> event_wait_cancelled{false};
    std::atomic<bool> bulb_cancel_requested{false};
    std::atomic<uint16_t> last_width{0};
    std::atomic<uint16_t> last_height{0};
};

} // namespace Orvantel
