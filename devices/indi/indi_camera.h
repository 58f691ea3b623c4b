#pragma once
// A camera served by an INDI server, as a camera driver of the capture engine and as a
// device client of the camera side panel. One object is an INDI client with its own server
// connection (the library runs one listener thread per client and calls the callbacks on it)
// and a Device_Camera.
//
// Threads: the GUI thread (and the connection dialog's worker) runs construction, discovery,
// the Devices operations and the camera operations; the capture thread runs the frame reads
// and the pending control, exposure and ROI changes; the listener thread runs the callbacks.
// Property data crosses between them only as copies (indi_properties.h); BLOB bytes are taken
// over from the library on the listener thread and handed to exactly one frame read.
#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/device_camera.h"
#include "devices/indi/indi_properties.h"
#include "devices/indi/link_bytes.h"

#include <baseclient.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

class wxEvtHandler;

namespace Orvantel_INDI {

class indi_helper;

// One BLOB's bytes, owned by us once the listener thread took them from the library.
struct Owned_Blob {
    void* data = nullptr;
    size_t length = 0;
    std::string format;
    uint64_t sequence = 0;
    Owned_Blob() = default;
    Owned_Blob(const Owned_Blob&) = delete;
    Owned_Blob& operator=(const Owned_Blob&) = delete;
    Owned_Blob(Owned_Blob&& o) noexcept { *this = std::move(o); }
    Owned_Blob& operator=(Owned_Blob&& o) noexcept;
    ~Owned_Blob() { release(); }
    void release();
    // Takes ownership of bytes the library allocated (freed the library's way).
    static Owned_Blob adopt(void* data, size_t length, std::string format, uint64_t sequence);
    // Caller bytes that outlive the BLOB's use; never freed here (benchmarks).
    static Owned_Blob borrow(const void* data, size_t length, std::string format);
    // A copy of caller bytes (tests and tools), freed with free().
    static Owned_Blob copy_of(const void* data, size_t length, std::string format, uint64_t sequence);

private:
    bool library_owned = false;
    bool borrowed = false;
};

class Indi_Camera : public INDI::BaseClient, public Orvantel::Device_Camera {
public:
    Indi_Camera();
    ~Indi_Camera() override;

    // ---- Devices ------------------------------------------------------------------------------
    void connect_server(const std::string& host, int port) override;
    void disconnect_server() override;
    void watch_device(const std::string& name) override;
    void connect_device(const std::string& name) override;
    void disconnect_device(const std::string& name) override;
    void get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p) override;
    void set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p) override;
    void set_device_name(const std::string& name) override;
    bool is_server_connected() override;
    bool is_device_connected(const std::string& name) override;
    std::string device_name() override;
    using Device_Camera::connect_device;
    using Device_Camera::disconnect_device;
    using Device_Camera::is_device_connected;

    // ---- discovery ---------------------------------------------------------------------------------
    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    std::string get_sdk_version() override { return "INDI"; }
    // The cameras a connected server announced, waiting up to wait_ms for the first
    // announcement and briefly for more (for the connection dialog's list).
    std::vector<std::string> discover_cameras(int wait_ms = 3000);

    // ---- camera operations ----------------------------------------------------------------------
    void attach_panel(wxEvtHandler* target, wxEvtHandler* owner = nullptr) override;
    void set_telescope_info(int32_t focal_length, int32_t aperture) override;
    void open_camera(int index) override;
    void list_pixel_formats() override;
    void select_pixel_format(const std::string& name) override;
    void set_exposure(int64_t microseconds) override;
    void close_camera() override;
    void cleanup() override;
    int32_t get_bayer_pattern() override;
    int32_t get_exposure_units_per_ms() override { return 1000; }
    int32_t get_colour_layout() override { return is_colour_stream() ? 1 : 2; }
    bool is_colour_stream() override;
    int64_t cancel_exposure(int32_t block) override;
    bool needs_debayer() override;
    void start_streaming() override;
    void get_pixel_size(double& x_um, double& y_um) override;
    void init_camera(bool& retry) override;
    void set_roi(const Orvantel::Roi_Position& position) override;
    bool get_roi_position(int32_t& x, int32_t& y) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step) override;
    bool acknowledge_frame_change() override { return geometry_changed.exchange(false); }
    bool supports_custom_resolution() override { return cache.has_number("CCD_FRAME"); }
    void set_frame_bit_depth(int32_t bits) override { adc_bit_depth = bits; }
    void set_stream_mode(int32_t mode) override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    bool is_native_control(Orvantel::Control_Id) override { return false; }
    void set_binning_level(int level);
    // While an exposure's image is due: when its last bytes came (steady-clock ms), from the
    // byte count of the server connection; 0 when no image is due or nothing is counted.
    int64_t transfer_activity_ms() const override;
    std::string disconnect_reason() const override;
    std::string server_mismatch() const override;

    // ---- controls and cooling ------------------------------------------------------------------
    void set_control(int32_t id, int32_t value, const std::string& display_name) override;
    bool has_control(int32_t id) override;
    int32_t get_control_current(int32_t id) override;
    // value goes to default_value, the step to flag.
    bool get_control_range(int32_t id, int32_t& minimum, int32_t& maximum, int32_t& value, int32_t& step) override;
    double get_sensor_temperature() override;
    void set_number_control(const Orvantel::Camera_Property_Ref& control, double value) override;
    void set_switch_control(const Orvantel::Camera_Property_Ref& control, int32_t index, bool on) override;

    // ---- frames ---------------------------------------------------------------------------------------
    bool read_frame_16(uint16_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits) override;
    bool read_frame_8(uint8_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits) override;

    // ---- state, for the panel and for tests ------------------------------------------------------------
    int frame_width_now() const { return frame_width.load(); }
    int frame_height_now() const { return frame_height.load(); }
    int bits_per_pixel_now() const;
    int target_temperature_now() const { return target_temperature.load(); }
    bool device_was_lost() const { return device_lost.load(); }
    bool camera_is_open() const { return camera_open.load(); }
    std::string pixel_format() const;
    // When the server last reported an exposure done (steady clock, ns since its epoch).
    int64_t last_exposure_end_ns() const { return exposure_end_ns.load(); }
    // Format text of the last BLOB a frame read took (".fits", ".fits.fz").
    std::string last_blob_format() const;
    // Hands a BLOB to the frame reads as if the listener thread had received it.
    void deliver_blob(Owned_Blob blob);

protected:
    // ---- INDI callbacks (listener thread) --------------------------------------------------------------
    void newDevice(INDI::BaseDevice device) override;
    void removeDevice(INDI::BaseDevice device) override;
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int message_id) override;
    void serverConnected() override;
    void serverDisconnected(int exit_code) override;

    // The send path of every camera operation; tests replace it to see what would be sent.
    virtual void send_number(const Number_Vector& v);
    virtual void send_switch(const Switch_Vector& v);
    virtual void request_blobs();
    void send(const Number_Vector& v);
    void send(const Switch_Vector& v);

    // What the callbacks do with a copied property (listener thread; tests call these directly).
    void on_property_defined(const std::string& device, uint16_t interface_bits, INDI_PROPERTY_TYPE type,
                             const Number_Vector* number, const Switch_Vector* sw, const Text_Vector* text);
    void on_number(const Number_Vector& v);
    void on_switch(const Switch_Vector& v, bool device_connected);
    void on_device_removed(const std::string& name, uint16_t interface_bits);

    Property_Cache cache;

private:
    template <typename T>
    bool read_frame(T*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits);
    template <typename T>
    bool decode(const Owned_Blob& blob, T*& buffer);
    void start_next_exposure();
    // The wait for the running exposure's image. True when it may go on waiting; false when
    // the image is overdue (the link has been silent for longer than the frames so far took).
    bool image_may_still_come(int64_t now_ms, int64_t exposure_ms);
    // Reads the connection's byte count (at most every 100 ms) and notes when it grew.
    void count_arriving_bytes(int64_t now_ms);
    void clear_cache();
    // What every camera on the server reported, kept as it comes: a camera connected before it
    // was chosen (by this program or another client) is taken with it, as if just defined.
    struct Known_Camera {
        std::map<std::string, Number_Vector> numbers;
        std::map<std::string, Switch_Vector> switch_vectors;
        std::map<std::string, Text_Vector> texts;
    };
    void keep_known(const std::string& device, const Number_Vector* n, const Switch_Vector* s, const Text_Vector* t);
    void adopt_known_camera(const std::string& name);
    std::mutex known_lock;
    std::map<std::string, Known_Camera> known_cameras;
    void lose_device();
    std::string current() const;
    void set_current(const std::string& name);
    bool is_current(const std::string& device) const;
    bool is_control_group(const std::string& group) const;
    // The element's value as an int; a NaN, an infinity or a value out of range is logged.
    std::optional<int32_t> whole_value(const Number_Vector& v, const Number_Element& e) const;
    void queue_event(Orvantel::Ids::Qz_Event_Id id, void* client_data = nullptr);
    template <typename Vector>
    void queue_copy(Orvantel::Ids::Qz_Event_Id id, const Vector& v);
    std::optional<Number_Vector> wait_number(const char* name, int tries, const std::string& what);
    std::optional<Switch_Vector> wait_switch(const char* name, int tries, const std::string& what);
    [[noreturn]] void raise_camera_error(const std::string& text);
    void log(const std::string& text, Log_Level level) const;
    bool set_number_element(int32_t id, int32_t value);
    void set_switch_index(const char* property, int32_t value, const char* failure);
    bool number_source(int32_t id, Number_Vector& v, Number_Element*& e) const;
    // The cooler set-point's range and value as the window shows them (control 16).
    struct Setpoint_Range {
        int32_t minimum, maximum, value;
    };
    Setpoint_Range cooler_setpoint_range() const;
    // A gain the device reports that differs from the window's: stored in Capture_State and
    // the window told to show it.
    void follow_reported_controls(const Number_Vector& v);

    mutable std::mutex names_lock;
    std::string current_device;
    std::string selected_device;
    std::string pixel_format_name;
    std::vector<std::string> camera_names;
    std::map<std::string, int32_t> control_values;   // property.element; listener thread only
    std::atomic<int> frame_width{0}, frame_height{0};
    int bits_per_pixel = 0;                          // guarded by bit_depth_mutex
    uint64_t bit_depth_generation = 0;               // guarded by bit_depth_mutex
    double pixel_size_x = -1.0, pixel_size_y = -1.0;
    std::atomic<bool> stream_mode{false};
    std::atomic<bool> geometry_changed{true};
    std::atomic<bool> exposure_aborted{false};
    std::atomic<bool> device_lost{false};
    std::atomic<bool> camera_open{false};
    std::atomic<bool> device_ready{false};           // the chosen device reports itself connected
    std::atomic<double> exposure_seconds{0.01};
    std::atomic<int32_t> target_temperature{-9999};   // the set-point the user sent; -9999 none yet
    std::unique_ptr<indi_helper> helper;
    std::atomic<wxEvtHandler*> event_target{nullptr};
    std::mutex frame_mutex;
    // The thread in a read under frame_mutex, and a server disconnect its own send reported.
    struct Frame_Reader {
        explicit Frame_Reader(Indi_Camera& c);
        ~Frame_Reader();
        Frame_Reader(const Frame_Reader&) = delete;
        Frame_Reader& operator=(const Frame_Reader&) = delete;
        Indi_Camera& camera;
    };
    std::atomic<std::thread::id> frame_reader{};
    std::atomic<bool> disconnect_pending{false};
    std::atomic<int> disconnect_after_read{0};
    void finish_server_disconnect(int exit_code);
    mutable std::mutex bit_depth_mutex;
    std::condition_variable bit_depth_ready;

    // BLOBs: the newest one not yet handed to a read, and the count of all that arrived.
    std::mutex blob_lock;
    std::condition_variable blob_arrived;
    Owned_Blob pending_blob;
    Owned_Blob spent_blob;     // the last decoded one, freed by the listener thread
    uint64_t blob_count = 0;
    uint64_t blobs_at_exposure_start = 0;
    std::atomic<bool> exposure_requested{false};

    std::atomic<int64_t> exposure_end_ns{0};
    // The slow-link view of the exposures: the server connection's bytes, when the running
    // exposure was asked for, when bytes last came while its image was due, and the longest
    // any image took from the end of its exposure to its arrival.
    Link_Bytes link_bytes;
    std::atomic<int64_t> exposure_sent_ms{0};
    std::atomic<int64_t> exposure_due_ms{0};
    std::atomic<int64_t> last_byte_ms{0};
    std::atomic<int64_t> blob_arrived_ms{0};
    std::atomic<int64_t> longest_transfer_ms{0};
    uint64_t bytes_counted = 0;      // capture thread
    int64_t bytes_polled_ms = 0;     // capture thread
    uint64_t blob_count_seen = 0;    // images decoded since the camera was made (capture thread)
    std::string lost_link_reason;    // guarded by names_lock
    mutable std::mutex blob_format_lock;
    std::string blob_format_seen;

    // What the buffers the reads allocated can hold (samples), and which block that was.
    const void* buffer_16_block = nullptr;
    size_t buffer_16_capacity = 0;
    const void* buffer_8_block = nullptr;
    size_t buffer_8_capacity = 0;
};

} // namespace Orvantel_INDI
