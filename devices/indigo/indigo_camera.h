#pragma once
// A camera served by an INDIGO server, as a camera driver of the capture engine and as a
// device client. The camera connection dialog makes it when the user picks INDIGO, the
// server-connect dialog connects it, the dialog lists the server's cameras and opens one; the
// main window asks it for formats, exposure range and controls, and the framework-camera
// engine reads its frames. It shows itself as a mono camera (16-bit frames when the server
// reports more than 8 bits per pixel) and never changes the server's mode, frame or binning.
//
// Threads: the GUI thread (or the connection dialog's worker while a wait runs) makes,
// connects, opens and queries it; the capture thread runs init_camera, start_streaming, the
// frame reads and the control and exposure changes between frames; the library's connection
// thread runs the callbacks; the camera's download thread fetches URL images and decodes them. cancel_exposure may come from any thread: it ends every wait in
// progress (the open's waits for CCD_INFO and CCD_MODE, a frame read) at once.
//
// The property caches are the base's kind (bus name -> library record) and follow its rule:
// read and written under the bus lock. The waits for CCD_INFO and CCD_MODE and the frame
// hand-over have locks of their own, which are never held while the bus lock is taken.
#include "camera/device_camera.h"
#include "devices/indigo/indigo_base.h"
#include "devices/indigo/indigo_raw_image.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class wxEvtHandler;

namespace Orvantel_INDIGO {

class Indigo_Camera : public Orvantel::Device_Camera, public Indigo_Base {
public:
    explicit Indigo_Camera(wxEvtHandler* event_owner = nullptr);
    ~Indigo_Camera() override;

    // ---- Devices --------------------------------------------------------------------------------
    void connect_server(const std::string& host, int port) override;
    void disconnect_server() override;
    void watch_device(const std::string& name) override;
    void connect_device(const std::string& name) override;
    void disconnect_device(const std::string& name) override;
    void get_connection_parameters(Orvantel_Device::Device_Connection_Parameters&) override {}
    void set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters&) override {}
    void set_device_name(const std::string& name) override;
    bool is_server_connected() override;
    bool is_device_connected(const std::string& name) override;
    std::string device_name() override;
    void select_device(const std::string& name) override;
    using Device_Camera::connect_device;
    using Device_Camera::disconnect_device;
    using Device_Camera::is_device_connected;

    // ---- discovery --------------------------------------------------------------------------------
    int scan_cameras() override;
    std::string get_camera_entry(int index) override;
    std::string get_sdk_version() override;
    // Server and device events go to `window` when given, else to `panel`.
    void attach_panel(wxEvtHandler* panel, wxEvtHandler* window = nullptr) override;

    // ---- opening, formats, exposure -------------------------------------------------------------------
    // Connects the device when it is not connected and waits (10 s) for its CCD_INFO.
    void open_camera(int index) override;
    // Waits (10 s) for the camera's CCD_MODE; one pixel format per mode.
    void list_pixel_formats() override;
    void select_pixel_format(const std::string& name) override;
    // One resolution, read from the selected mode's label.
    void list_resolutions() override;
    // The size chosen through the interface, at the binning the device is set to: the frames
    // come binned as the device gives them, whatever level was asked for.
    void set_resolution(uint16_t width, uint16_t height, uint16_t bin_level) override;
    // The binning list is the device's (CCD_BIN), its level the one in force.
    void update_bin_count() override;
    void set_frame_bit_depth(int32_t bits) override;
    void get_format_depth(bool& sixteen_bit, int32_t& adc_depth) override;
    void get_pixel_size(double& x_um, double& y_um) override;
    int32_t get_exposure_units_per_ms() override { return 1000; }
    void set_exposure(int64_t microseconds) override;
    bool get_exposure_range(int64_t& minimum, int64_t& maximum, int64_t& default_value, int32_t& step) override;
    void init_camera(bool& retry) override;
    void start_streaming() override;
    void close_camera() override;
    void cleanup() override;

    // ---- controls ---------------------------------------------------------------------------------------
    bool has_control(int32_t type) override;
    // value goes to default_value, the step to flag.
    bool get_control_range(int32_t type, int32_t& minimum, int32_t& maximum, int32_t& value, int32_t& step) override;
    int32_t get_control_current(int32_t type) override;
    void set_control(int32_t type, int32_t value, const std::string& display_name) override;
    double get_sensor_temperature() override;
    void setup_simulation(double ra_degrees, double dec_degrees) override;
    // The server offers a simulated camera (the mount panel then points its sky).
    bool is_simulator() const { return simulator.load(); }

    // ---- fixed answers ------------------------------------------------------------------------------------
    int32_t get_bayer_pattern() override { return 0; }
    int32_t get_colour_layout() override { return 2 - (is_colour_stream() ? 1 : 0); }
    bool is_colour_stream() override { return false; }
    bool needs_debayer() override { return false; }
    bool is_native_control(Orvantel::Control_Id) override { return false; }
    bool get_roi_position(int32_t& x, int32_t& y) override;
    void set_roi(const Orvantel::Roi_Position& position) override;
    void set_stream_mode(int32_t mode) override;

    // ---- frames ------------------------------------------------------------------------------------------
    // Ends the waits in progress at once; a running exposure is aborted on the server. A
    // non-zero `block` keeps further reads refused until an exposure is set or the camera is
    // initialised (Device_Camera). Answers 1 when an abort was sent.
    int64_t cancel_exposure(int32_t block) override;
    bool read_frame_16(uint16_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits) override;
    bool read_frame_8(uint8_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits) override;
    bool acknowledge_frame_change() override;

    // ---- Indigo_Base ----------------------------------------------------------------------------------------
    std::string log_prefix() const override { return ">>> [INDIGO-CAMERA] "; }
    void clear_properties() override;
    void forget_device(const std::string& bus_name) override;

    // ---- the library's callbacks (connection thread) ----------------------------------------------------
    void on_attach(indigo_client* c);
    void on_define_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* message);
    void on_update_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* message);
    void on_delete_property(indigo_client* c, indigo_device* d, indigo_property* p, const char* message);
    void on_send_message(indigo_client* c, indigo_device* d, const char* message);
    void on_detach(indigo_client* c);

    // ---- state, for tests and the panels ---------------------------------------------------------------
    bool camera_is_open() const { return opened.load(); }
    int info_width() const { return frame_width.load(); }
    int info_height() const { return frame_height.load(); }
    int info_bits() const { return bits_per_pixel.load(); }
    double current_exposure_seconds() const { return exposure_seconds.load(); }
    int target_temperature_now() const { return int(target_temperature.load()); }
    // How long opening waits for the device's CCD_INFO and CCD_MODE (10 s).
    void set_record_wait_limit(std::chrono::milliseconds limit) { record_wait_ms = limit.count(); }
    // How long a frame read waits beyond the exposure before it gives up (30 s); a read
    // already waiting goes by the new margin from then on.
    void set_frame_wait_margin(std::chrono::milliseconds margin);
    // Images taken over from the server since construction.
    uint64_t images_received() const;
    // Images refused or lost since construction (each logged once, with its size).
    uint64_t images_dropped() const;
    // A URL image is being fetched, or waits to be.
    bool download_running() const;
    // An inline image is part way through on the connection, its last bytes within the
    // library's silence limit.
    bool inline_image_arriving() const;
    int64_t transfer_activity_ms() const override;

    indigo_client client{};

private:
    void start_exposure(double seconds);
    // Waits until `cache` holds a record of `bus`, at most `limit`; the text names the property.
    void wait_for_record(Record_Cache& cache, std::mutex& lock, std::condition_variable& defined,
                         uint64_t& generation, const std::string& bus, const char* property);
    void notify_defined(std::mutex& lock, std::condition_variable& defined, uint64_t& generation);
    void read_frame_geometry(indigo_property* info);
    indigo_property* cached(const Record_Cache& cache) const;   // the connected device's record
    // An image in CCD_IMAGE's first item: inline ones are taken at once, URL ones handed to
    // the download thread (connection thread).
    void take_image(indigo_property* image, bool by_url);
    // Decodes the image (RAW or FITS) and hands it to the frame reads, or refuses it; `block`
    // is the fetch's malloc'ed memory holding the bytes (freed here), null for the library's.
    void accept_image(const void* data, size_t size, const std::string& format, void* block);
    // Logged once, and the next read ends with it. `if_pending`: only while an exposure is
    // asked for and not yet answered (a failure the server reports).
    // `unusable`: the image came whole but is of a kind the program does not take (the read
    // ends with Frame_Refused); otherwise it was lost on the way or never made.
    void refuse_image(size_t size, const std::string& format, const std::string& why, bool if_pending = false,
                      bool unusable = false);
    void download_loop();
    // Ends the download under way and drops those waiting (any thread).
    void cancel_downloads();
    void stop_downloads();
    // Asks for the next exposure; failures are logged, not thrown (callers on the way).
    void ask_ahead(const char* where);
    void release_spent();
    void device_went_away();
    template <typename T>
    bool read_frame(T*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits);
    Raw_Geometry announced_geometry() const;
    // The samples of the resolution chosen through the interface, within the sensor's frame.
    size_t chosen_samples() const;

    // ---- property caches (bus lock) ----
    struct Kept_Property {
        const char* name;
        Record_Cache Indigo_Camera::*cache;
    };
    // Every property the camera keeps, with its cache.
    static const std::array<Kept_Property, 13>& kept_properties();
    Record_Cache ccd_info, ccd_mode, ccd_exposure, ccd_abort_exposure, ccd_gain, ccd_offset, ccd_gamma, ccd_cooler,
        ccd_cooler_power, ccd_temperature, simulation_setup, ccd_image_format, ccd_bin;
    // The binning the device delivers its frames at (CCD_BIN's HORIZONTAL) and the highest it
    // offers (0: no CCD_BIN); the program never changes it. Written on the connection thread.
    std::atomic<int> device_bin{1}, device_bin_count{0};
    // The capture state and the window a change is told to, as discovery last saw them (GUI
    // thread; read on the connection thread).
    std::atomic<Orvantel::Capture_State*> followed_state{nullptr};
    std::atomic<wxEvtHandler*> followed_window{nullptr};
    // CCD_BIN defined or changed on the device: the bin level in force, told to the window.
    void follow_binning(indigo_property* bin);

    // ---- geometry read at open ----
    std::atomic<int> frame_width{0}, frame_height{0}, bits_per_pixel{0};
    double pixel_width = -1.0, pixel_height = -1.0;

    std::atomic<bool> simulator{false};
    std::atomic<bool> opened{false};
    std::atomic<double> exposure_seconds{0.0};
    std::atomic<double> target_temperature{-273.2};
    std::atomic<uint64_t> cancel_generation{0};

    // ---- waits for CCD_INFO and CCD_MODE ----
    std::mutex info_lock, mode_lock;
    std::condition_variable info_defined, mode_defined;
    uint64_t info_generation = 0, mode_generation = 0;

    // ---- frame hand-over (frame_lock) ----
    // An image taken over on the connection thread: inline images are copied out of the
    // library's buffer, images fetched by URL are kept in the block the fetch brought.
    struct Staged_Image {
        std::string refused;   // not an image: why the one that came was dropped
        bool unusable = false;  // it came, and is of a kind that is not taken
        std::vector<uint8_t> copy;
        void* block = nullptr;   // malloc'ed by the fetch; freed on the connection thread
        const uint8_t* samples = nullptr;
        Raw_Geometry geometry;
        int64_t started_us = 0;   // when the exposure that made it was asked for (wall clock)
    };
    mutable std::mutex frame_lock;
    std::condition_variable frame_ready;
    // At most two: the image the engine reads next and the one after it, whose exposure was
    // asked for as soon as the first arrived.
    std::deque<Staged_Image> staged;
    // Read by the engine: their blocks are freed, their copies reused, on the connection thread.
    std::vector<Staged_Image> spent;
    uint64_t images_in = 0;
    uint64_t images_out = 0;
    bool exposure_pending = false;
    int64_t exposure_asked_us = 0;   // when the pending exposure was asked for (under frame_lock)
    bool streaming = false;   // exposures are asked for ahead of the reads
    // When the exposure asked for last ends; a read waits for its image until the margin
    // after that has passed (a new margin counts at once, for a read under way too).
    std::chrono::steady_clock::time_point exposure_end{};
    std::chrono::milliseconds frame_wait_margin{30000};
    std::atomic<bool> device_lost{false};
    std::atomic<int64_t> record_wait_ms{10000};

    // ---- URL images, fetched on a thread of their own (download_lock) ----
    // The connection's thread only plans a fetch: a slow server then holds up neither the
    // connection nor a close, which cancels the fetch under way.
    struct Download {
        indigo_blob_fetch* fetch = nullptr;
        std::string format;
        std::string device;   // bus name, for asking for inline delivery when URLs fail
    };
    mutable std::mutex download_lock;
    std::condition_variable download_wake;
    std::deque<Download> downloads;
    indigo_blob_fetch* downloading = nullptr;
    int64_t download_started_ms = 0;   // when the fetch under way began
    bool handing_over = false;   // a fetched image not yet staged or refused
    bool downloads_stopped = false;
    std::thread download_thread;
    // A URL fetch failed: CCD_IMAGE is asked for inline from then on (until the next connect).
    std::atomic<bool> urls_failed{false};
    // The image data a URL image's own header gives (the fetch's sizer).
    static long image_bytes_of(const void* head, size_t length, void* camera);

    // ---- capture thread only ----
    Raw_Geometry reported;                 // what the engine was last told
    std::atomic<bool> geometry_pending{true};
    const void* engine_block_16 = nullptr; // the engine buffers our reads allocated, and their sizes
    size_t engine_capacity_16 = 0;
    const void* engine_block_8 = nullptr;
    size_t engine_capacity_8 = 0;
    std::chrono::steady_clock::time_point last_request_failure{};
};

} // namespace Orvantel_INDIGO
