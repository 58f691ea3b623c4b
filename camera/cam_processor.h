#pragma once
// The one interface through which the program drives a camera. Every camera back end
// (maker libraries, device-framework cameras, the simulator, placeholders) derives from
// Cam_Processor. The virtual operations below keep a fixed order; the non-virtual half
// (shared state, table access, resolution ladder, ROI alignment, 16-bit conversion, the
// standard log lines and notices) is common to every driver.
//
// Threads: discovery, opening, queries and the format/size setters run on the GUI thread
// while no engine runs; the frame, control, exposure, ROI and pause operations run on the
// capture thread. end_camera_loop and cancel_exposure may be called from the GUI thread
// while a frame read is in progress and must be safe against it.
#include "app/control_ids.h"
#include "app/orv_ids.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class wxEvtHandler;

namespace Orvantel_Device {
struct Device_Connection_Parameters;
}

namespace Orvantel {

struct Capture_State;
struct Display_Lookup_Tables;

// One entry of the pixel-format table.
struct Pixel_Format_Entry {
    std::string compression;   // e.g. "Uncompressed"
    std::string name;          // e.g. "RAW 8", "MONO 16", "RGB24 (8-bit)", "Y800"
    int32_t code = 0;          // the driver's own format code
};

// Region-of-interest start position (set_roi); taken from Capture_State by the engine.
struct Roi_Position {
    int32_t x = 0;
    int32_t y = 0;
};

// A device property addressed by name (device-framework cameras only).
struct Camera_Property_Ref {
    std::string property;
    std::string element;
};

// The DSLR driver's setting lists, as the DSLR operations below take them (select_dslr_parameter,
// get_dslr_parameter, get_dslr_choice_text, get_dslr_value_text) and set_control sets them; in
// this order the capture log reads their texts.
namespace Dslr_Lists {
inline constexpr int32_t shutter = 11500, aperture = 11501, iso = 11502, quality = 11503, white_balance = 11504,
                         bulb = 11505, target = 11506, colour = 11507, power = 11508;
inline constexpr int count = 9;
}

class Cam_Processor {
public:
    // Answer of map_control_id for a control the camera lacks.
    static constexpr int32_t no_control = 99999999;
    // SDK ids the drivers share beside their own: the flip, which the drivers that know it do
    // in software; a control mapped only so that no camera offers it; and the raw code the
    // window asks has_control directly, answered true for a colour stream (the software white
    // balance applies).
    static constexpr int32_t software_flip = 950002;
    static constexpr int32_t never_offered = 950003;
    static constexpr int32_t colour_query = 2021072801;
    // Plain integers a driver throws: from a frame read that delivered no frame and is to be
    // skipped (after the QHY exposure-time fix), and from open_camera for a camera that must be
    // run through its maker's own driver (the SVBONY SV305 seen over UVC).
    static constexpr int skip_frame = -9;
    static constexpr int use_makers_driver = -999;

    Cam_Processor();
    Cam_Processor(const Cam_Processor&) = delete;
    Cam_Processor& operator=(const Cam_Processor&) = delete;

    // ---- virtual operations, fixed order ------------------------------------------
    virtual ~Cam_Processor();                                                    // 0, 1
    virtual int scan_cameras() = 0;                                              // 2
    virtual std::string get_camera_entry(int index) = 0;                         // 3
    virtual void connect_server(const std::string& host, int port);              // 4
    virtual void disconnect_server();                                            // 5
    virtual void watch_device(const std::string& device);                        // 6
    virtual void connect_device();                                               // 7
    virtual void disconnect_device();                                            // 8
    virtual void get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p); // 9
    virtual void set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p); // 10
    virtual void set_device_name(const std::string& name);                       // 11
    virtual bool is_server_connected();                                          // 12
    virtual bool is_device_connected();                                          // 13
    virtual std::string device_name();                                           // 14
    virtual void get_white_balance_values(int32_t& red, int32_t& green, int32_t& blue,
                                          int32_t& white_balance);               // 15
    virtual void get_extra_values(int32_t& first, int32_t& second);              // 16
    virtual void setup_simulation(double a, double b);                           // 17
    virtual void open_camera(int index) = 0;                                     // 18
    virtual void list_pixel_formats() = 0;                                       // 19
    virtual void list_resolutions() = 0;                                         // 20
    virtual void set_control(int32_t sdk_id, int32_t value, const std::string& display_name) = 0; // 21
    virtual void set_exposure(int64_t exposure) = 0;                             // 22
    virtual void close_camera() = 0;                                             // 23
    virtual void cleanup() = 0;                                                  // 24
    virtual void force_connection_reset() = 0;                                   // 25
    virtual int32_t get_bayer_pattern() = 0;                                     // 26
    virtual int32_t get_exposure_units_per_ms() = 0;                             // 27
    virtual int32_t get_colour_layout() = 0;                                     // 28
    virtual int32_t map_control_id(Control_Id common_id) = 0;                    // 29
    virtual bool has_control(int32_t sdk_id) = 0;                                // 30
    virtual bool is_colour_stream() = 0;                                         // 31
    virtual int64_t cancel_exposure(int32_t how) = 0;                            // 32
    virtual bool needs_debayer() = 0;                                            // 33
    virtual bool is_usb3_camera();                                               // 34
    virtual bool is_remote_camera();                                             // 35
    virtual void start_streaming();                                              // 36
    virtual void reserved_37();                                                  // 37
    virtual void abort_exposure();                                               // 38
    virtual void update_bin_count();                                             // 39
    virtual void reapply_exposure();                                             // 40
    virtual std::string get_sdk_version() = 0;                                   // 41
    virtual void get_pixel_size(double& x_um, double& y_um);                     // 42
    virtual void init_camera(bool& retry);                                       // 43
    virtual void get_frame_8(uint8_t* destination);                              // 44
    virtual void get_stream_warning(bool& show, std::string& text);              // 45
    virtual void get_frame_16(uint16_t* destination);                            // 46
    virtual void set_long_exposure_mode(int32_t on);                             // 47
    virtual void set_roi(const Roi_Position& position);                          // 48
    virtual void set_control_auto(int32_t sdk_id, int32_t& value, bool on);      // 49
    virtual int64_t end_camera_loop(int32_t how);                                // 50
    virtual void set_raw_file_name(const std::string& file_name);                // 51
    virtual void select_dslr_parameter(int32_t parameter);                       // 52
    virtual void pause_stream(int32_t resume);                                   // 53 (0 pause, 1 resume)
    virtual void set_dslr_value(double pixel_size_um);                           // 54 (DSLR pixel size)
    virtual void attach_panel(wxEvtHandler* panel, wxEvtHandler* second_panel = nullptr); // 55
    virtual int32_t get_control_current(int32_t sdk_id);                         // 56
    virtual int32_t get_dropped_frames(int32_t reset);                           // 57
    virtual int32_t get_native_colour_order();                                   // 58
    virtual bool get_roi_position(int32_t& x, int32_t& y);                       // 59
    virtual bool get_control_range(int32_t sdk_id, int32_t& minimum, int32_t& maximum,
                                   int32_t& default_value, int32_t& flag);       // 60
    virtual bool get_exposure_range(int64_t& minimum, int64_t& maximum,
                                    int64_t& default_value, int32_t& flag);      // 61
    virtual bool is_usb_control(int32_t sdk_id);                                 // 62
    virtual bool capture_raw_frame(uint16_t** buffer);                           // 63
    virtual bool capture_jpeg_frame(uint8_t** buffer);                           // 64
    virtual bool blocking_exposure_16(uint16_t** buffer, int& width, int& height, int& bits); // 65
    virtual bool blocking_exposure_8(uint8_t** buffer, int& width, int& height, int& bits);   // 66
    virtual bool acknowledge_frame_change();                                     // 67
    virtual bool needs_save_reinit();                                            // 68
    virtual bool is_exposure_linear();                                           // 69
    virtual bool supports_custom_resolution();                                   // 70
    virtual bool reserved_71();                                                  // 71
    virtual std::string get_dslr_choice_text(int32_t parameter, int32_t index);  // 72
    virtual std::string get_dslr_value_text(int32_t parameter);                  // 73
    virtual int32_t get_dslr_parameter(int32_t parameter, int32_t& count);       // 74
    virtual double get_sensor_temperature();                                     // 75
    virtual void set_frame_bit_depth(int32_t bits);                              // 76
    virtual void set_stream_mode(int32_t mode);                                  // 77
    virtual void set_telescope_info(int32_t focal_length, int32_t aperture);     // 78
    virtual double exposure_display(int64_t exposure, std::string& unit);        // 79
    virtual void set_number_control(const Camera_Property_Ref& property, double value); // 80
    virtual void set_switch_control(const Camera_Property_Ref& property, int32_t index, bool value); // 81
    virtual void on_camera_selected();                                           // 82
    virtual void on_stream_format();                                             // 83
    virtual bool acknowledge_size_change();                                      // 84
    virtual int16_t get_frame_rate_index();                                      // 85
    virtual void reserved_86();                                                  // 86
    virtual void on_error_reset();                                               // 87
    virtual void set_resolution(uint16_t width, uint16_t height, uint16_t bin_level); // 88
    virtual int64_t reserved_89();                                               // 89
    virtual void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) = 0;    // 90
    virtual bool is_native_control(Control_Id common_id) = 0;                    // 91
    virtual uint16_t get_binned_size(uint16_t& width, uint16_t& height, uint16_t bin_level); // 92
    virtual void select_pixel_format(const std::string& format_name);            // 93
    // True when the camera takes any exposure length, so that one can be typed as a time and
    // the exposure row offers its ranges; false for drivers with a fixed ladder of native steps.
    virtual bool check_exposure_granularity();                                   // 94

    // ---- accessors ------------------------------------------------------------------
    std::string get_camera_name() const { return camera_name; }
    uint16_t get_pixel_format_count() const { return pixel_format_count; }
    uint16_t get_resolution_count() const { return resolution_count; }
    uint16_t get_camera_index() const { return camera_index; }
    void set_camera_index(uint16_t index) { camera_index = index; }
    uint16_t get_bin_level() const { return bin_level; }
    uint16_t get_bin_count() const { return bin_count; }
    void get_resolution(uint16_t& w, uint16_t& h) const { w = width; h = height; }
    int32_t get_format_code() const { return format_code; }
    Ids::Engine_Mode get_engine_mode() const { return engine_mode; }
    void set_engine_mode(Ids::Engine_Mode mode) { engine_mode = mode; }
    std::string get_current_format_name() const { return current_format_name; }
    void set_current_format_name(const std::string& name) { current_format_name = name; }
    uint16_t get_resolution_index() const { return resolution_index; }
    void set_resolution_index(uint16_t index) { resolution_index = index; }
    uint16_t get_pixel_format_index() const { return pixel_format_index_copy; }
    void set_16bit_mode(bool on) { sixteen_bit_mode = on; }
    bool is_16bit_mode() const { return sixteen_bit_mode; }
    int32_t get_adc_bit_depth() const { return adc_bit_depth; }
    void set_capture_state(Capture_State* state) { capture_state = state; }
    void set_event_handler(wxEvtHandler* handler) { event_handler = handler; }
    void set_software_controls(int32_t on) { software_controls_active = on; }
    void set_lookup_tables(const Display_Lookup_Tables* tables) { lookup_tables = tables; }
    void set_range_targets(uint16_t* maximum, uint16_t* minimum) { maximum_target = maximum; minimum_target = minimum; }
    int32_t get_buffer_size() const { return buffer_size.load(); }
    Capture_State* get_capture_state() const { return capture_state; }
    wxEvtHandler* get_event_handler() const { return event_handler; }
    uint16_t get_max_width() const { return max_width; }
    uint16_t get_max_height() const { return max_height; }

    // ---- table access with checks -----------------------------------------------------
    std::string get_pixel_format_name(unsigned index) const;        // throws past the count
    int32_t get_pixel_format_code(unsigned index) const;            // throws past the count
    std::string get_pixel_format_compression(unsigned index) const; // "Parse Error" past the count
    std::pair<uint16_t, uint16_t> get_resolution_at(unsigned index) const; // throws past the count

    // ---- selection ----------------------------------------------------------------------
    void set_pixel_format(unsigned index);
    void get_binned_max_resolution(uint16_t& w, uint16_t& h) const;
    void set_buffer_size(int bytes_per_pixel);
    void set_adc_bit_depth(int32_t bits);
    void prepare_16bit_buffer(uint16_t* maximum, uint16_t* minimum, bool allocate);

    // ---- control support ----------------------------------------------------------------
    bool is_control_supported(Control_Id common_id);

    // ---- shared algorithms --------------------------------------------------------------
    void build_resolution_list();
    void align_roi_size(uint16_t& w, uint16_t& h, bool& changed);
    // Converts width x height samples of the 16-bit work buffer into destination.
    void convert_16bit_frame(uint16_t* destination);
    // Same conversion from any source (the work buffer is one such source).
    void convert_16bit_samples(const uint16_t* source, uint16_t* destination, size_t count);
    void decode_jpeg_frame(const uint8_t* compressed, uint8_t* destination, unsigned long length);
    void stamp_exposure_start();

    // ---- standard log lines ---------------------------------------------------------------
    void log_control_change(int32_t control_id, int64_t value, const std::string& tag,
                            bool exposure, bool linear);
    void log_control_range(int32_t control_id, int64_t maximum, int64_t minimum,
                           int64_t default_value, const std::string& tag, bool exposure);
    // The text log_control_change writes (for drivers and tests).
    std::string control_change_text(int32_t control_id, int64_t value, const std::string& tag,
                                    bool exposure, bool linear);

    // ---- notices to the main frame ----------------------------------------------------------
    void notify_exposure_started();
    void notify_exposure_cancelled();
    void notify_stream_paused();
    void notify_exposure_mode(int32_t long_mode);
    void notify_text(Ids::Message_Id id, const std::string& text);
    void notify_value(Ids::Message_Id id, int32_t value);

    uint8_t* work_buffer_16() { return work_buffer.data(); }

    // True once after a frame read that left no new frame in the buffer (stream paused, read
    // stopped or failed): the capture engine then neither shows nor saves what the buffer holds.
    bool take_no_new_frame() { return no_new_frame.exchange(false); }

protected:
    // Called by a driver's frame read that returns, or throws, without a new frame.
    void mark_no_new_frame() { no_new_frame.store(true); }

    std::vector<Pixel_Format_Entry> pixel_formats;
    std::vector<std::pair<uint16_t, uint16_t>> resolutions;
    std::atomic<int32_t> buffer_size{0};
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t requested_width = 0;
    int16_t requested_height = 0;
    uint16_t camera_index = 0;
    uint16_t bin_count = 0;
    uint16_t bin_level = 1;
    uint16_t pixel_format_count = 0;
    uint16_t resolution_count = 0;
    uint16_t max_width = 0;
    uint16_t max_height = 0;
    std::string current_format_name;
    std::string camera_name;
    int32_t current_pixel_format_index = -1;
    int32_t format_code = 0;
    int32_t software_controls_active = 0;
    std::vector<uint8_t> work_buffer;        // raw 16-bit samples, width x height x 2 bytes
    uint16_t* maximum_target = nullptr;
    uint16_t* minimum_target = nullptr;
    int32_t adc_bit_depth = 0;
    // Set from the window (integration) and from the capture thread (a frame of another
    // depth), read by both.
    std::atomic<bool> sixteen_bit_mode{false};
    // Set by the window at each connection, read by the capture thread and by the device
    // frameworks' listener threads (a value the server reports is written into the state).
    template <class T>
    class Shared_Pointer {
    public:
        Shared_Pointer& operator=(T* p)
        {
            value.store(p);
            return *this;
        }
        operator T*() const { return value.load(); }
        T* operator->() const { return value.load(); }

    private:
        std::atomic<T*> value{nullptr};
    };
    Shared_Pointer<Capture_State> capture_state;
    Shared_Pointer<wxEvtHandler> event_handler;
    uint16_t pixel_format_index_copy = 0;
    Ids::Engine_Mode engine_mode = Ids::engine_uvc;
    uint16_t resolution_index = 0;
    const Display_Lookup_Tables* lookup_tables = nullptr;

private:
    std::atomic<bool> no_new_frame{false};

public:
    // Serialises the GUI thread's direct calls (controls, queries while streaming) with the
    // capture thread's control, exposure and ROI calls: a maker library is rarely safe for two
    // callers at once. Never held across a frame read, so end_camera_loop and cancel_exposure
    // (which must reach a blocked read) stay free of it. Recursive: a call made under the lock
    // may make another (the id lookup inside a control change).
    std::unique_lock<std::recursive_mutex> lock_driver()
    {
        return std::unique_lock<std::recursive_mutex>(driver_lock);
    }

private:
    std::recursive_mutex driver_lock;
};

} // namespace Orvantel
