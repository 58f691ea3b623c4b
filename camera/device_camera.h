#pragma once
// The base of cameras reached through a device framework (INDI, INDIGO): one object serves
// the capture engine as a Cam_Processor and the device side panels as a Devices client.
// The frame reads of the interface are replaced by blocking exposures that wait for the
// framework's next image; the framework-camera engine (framework_engine.h) reads through them.
//
// Threads: the blocking exposures and the frame reads run on the capture thread;
// end_camera_loop and cancel_exposure come from the GUI thread while a read waits, which is
// why the flags below are atomics.
#include "camera/cam_processor.h"
#include "camera/devices.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Orvantel {

// Thrown by a framework camera's frame read when the server took the camera away ("Disconnect")
// or changed it from outside (any other text).
class External_Change : public std::exception {
public:
    explicit External_Change(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// Thrown by a framework camera's frame read for an image the server delivered that the
// program does not take (a colour FITS, a size it cannot read): the text says why. The link
// is alive and the camera goes on delivering; resetting it would change nothing.
class Frame_Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The framework cameras' own control numbers: the SDK ids Device_Camera::map_control_id gives,
// which the INDI and INDIGO cameras serve.
namespace Framework_Control {
enum Id : int32_t {
    exposure = 0,
    gain = 1,
    contrast = 2,
    sharpness = 3,
    saturation = 4,
    wb_red = 5,
    wb_blue = 6,
    wb_green = 7,
    gamma = 8,
    brightness = 9,
    hue = 10,
    offset = 11,
    cooler = 12,
    cooler_state = 13,
    temperature = 14,
    cooler_power = 15,
    target_temperature = 16,
    sixteen_bit = 17,           // the frames are 16-bit
    fan = 18,
    dew_heater = 19,
    gain_conversion = 20,
    flip = Cam_Processor::software_flip,
    never_offered = Cam_Processor::never_offered,
};
// The numbers 1 to 11: the image controls a camera offers as numbers of its own.
constexpr bool is_number_control(int32_t id) { return id >= gain && id <= offset; }
}

class Device_Camera : public Cam_Processor, public Orvantel_Device::Devices {
public:
    // Integer codes the blocking exposures and frame reads throw to the engine.
    static constexpr int code_frame_blocked = 0;
    static constexpr int code_not_fits = 2;
    static constexpr int code_no_buffer = 3;

    Device_Camera();

    // ---- the device operations both interfaces declare; one body serves both ----------------
    void connect_server(const std::string& host, int port) override = 0;
    void disconnect_server() override = 0;
    void watch_device(const std::string& name) override = 0;
    void connect_device(const std::string& name) override = 0;
    void disconnect_device(const std::string& name) override = 0;
    void get_connection_parameters(Orvantel_Device::Device_Connection_Parameters& p) override = 0;
    void set_connection_parameters(const Orvantel_Device::Device_Connection_Parameters& p) override = 0;
    void set_device_name(const std::string& name) override = 0;
    bool is_server_connected() override = 0;
    bool is_device_connected(const std::string& name) override = 0;
    std::string device_name() override = 0;
    // The camera interface's forms without a name act on the current device.
    void connect_device() override { connect_device(device_name()); }
    void disconnect_device() override { disconnect_device(device_name()); }
    bool is_device_connected() override { return is_device_connected(device_name()); }

    // ---- shared bodies -----------------------------------------------------------------------
    void setup_simulation(double, double) override {}
    void list_resolutions() override;
    void force_connection_reset() override;
    int32_t map_control_id(Control_Id common_id) override;
    bool is_remote_camera() override { return false; }
    void set_long_exposure_mode(int32_t on) override;
    int64_t end_camera_loop(int32_t how) override;
    bool blocking_exposure_16(uint16_t** buffer, int& width, int& height, int& bits) override;
    bool blocking_exposure_8(uint8_t** buffer, int& width, int& height, int& bits) override;

    // ---- the framework's image -----------------------------------------------------------------
    // Wait for the next image and place its samples in the buffer, which the read allocates
    // (array new) and may replace when the frame size changes; the caller owns it between
    // calls. Returns false when the geometry changed since the engine last acknowledged it.
    virtual bool read_frame_16(uint16_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits) = 0;
    virtual bool read_frame_8(uint8_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits) = 0;

    // Whether the last frame read put a new image in the buffer, and clears the answer. A read
    // that had nothing new (the first exposure just started, an upload was aborted) leaves the
    // buffer as it was; the engine must not hand that buffer on as another frame.
    bool take_frame_delivered() { return frame_delivered.exchange(false); }

    // The lock the engine's frame getters hold while they hand out the buffer; a read that
    // replaces the buffer swaps it under this lock, so no getter sees a freed block.
    void set_buffer_guard(std::mutex* guard) { buffer_guard = guard; }

    // While an image is on its way from the server (a download, an inline image part way
    // through): when its last bytes came, in steady-clock milliseconds; 0 when none is. A
    // transfer that advances is the camera's sign of life however slow the link.
    virtual int64_t transfer_activity_ms() const { return 0; }
    // Why the server connection was lost, when the link itself gave a reason the user should
    // hear (it could not keep up with the camera); empty otherwise.
    virtual std::string disconnect_reason() const { return {}; }
    // Why none of the server's cameras can be listed although it answers: it is a server of
    // the other framework (an INDIGO server to the INDI camera); empty otherwise.
    virtual std::string server_mismatch() const { return {}; }

    bool is_long_exposure_mode() const { return long_exposure_mode.load() == 1; }
    bool is_frame_blocked() const { return frame_blocked.load(); }
    bool is_disconnect_on_close() const { return disconnect_on_close.load(); }

protected:
    std::atomic<int32_t> long_exposure_mode{0};
    // Set by cancel_exposure to its argument; cleared when an exposure is set or the camera
    // initialised. While set the blocking exposures refuse to read.
    std::atomic<bool> frame_blocked{false};
    // Stored by end_camera_loop, set by cleanup; without it close_camera leaves the device connected.
    std::atomic<bool> disconnect_on_close{false};
    std::atomic<bool> frame_delivered{false};

    // A client that asks the server for each exposure itself says so as it asks (capture
    // thread): the frame a read delivers then carries the start of the exposure that made it,
    // not the start of the read (which may have waited on an exposure asked for long before).
    void note_exposure_sent();
    // A client that keeps each image with the start of the exposure that made it says so as
    // the read hands the image on (capture thread).
    void note_delivered_start(int64_t unix_us) { delivered_start_us = unix_us; }

    // Puts a freshly allocated block (array new) in the caller's buffer pointer and frees the old one.
    template <typename T>
    void replace_buffer(T*& buffer, T* fresh)
    {
        T* old = nullptr;
        if (buffer_guard) {
            std::lock_guard hold(*buffer_guard);
            old = buffer;
            buffer = fresh;
        } else {
            old = buffer;
            buffer = fresh;
        }
        delete[] old;
    }

private:
    void before_read();
    // After a read: a delivered frame's start into the capture state.
    void stamp_delivered_frame();
    int64_t sent_us = 0;             // the newest exposure asked for (wall clock, µs)
    int64_t delivered_start_us = 0;  // the start of the exposure a read just delivered
    std::mutex* buffer_guard = nullptr;
};

} // namespace Orvantel
