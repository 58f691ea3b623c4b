#pragma once
// The device interfaces through which the side panels, the connection-parameters dialog and
// the plate solver use mounts, focusers, filter wheels and framework cameras without knowing
// which device framework (INDI or INDIGO) serves them. Every operation runs on the calling
// thread and reports failure only by throwing (std::runtime_error with a readable text).
#include <string>
#include <vector>

namespace Orvantel_Device {

// Carried in every event a device client queues, so that a panel ignores other kinds.
enum Device_Kind : int {
    device_mount = 0,
    device_camera = 1,
    device_filter_wheel = 2,
    device_focuser = 3,
};

// How a device reaches its hardware; read and written for the selected device.
struct Device_Connection_Parameters {
    std::vector<std::string> baud_rates;        // switch names of DEVICE_BAUD_RATE (serial mode)
    std::vector<std::string> connection_modes;  // switch labels of CONNECTION_MODE
    std::string driver_name;
    std::string driver_exec;
    std::string driver_version;
    std::string device_type;   // "Mount Device", "Camera Device", "Focuser Device", "Filter Wheel Device" or "Error"
    std::string address;       // network mode
    std::string port;          // network mode
    std::string serial_port;   // serial mode
    int baud_index = 0;        // index in baud_rates of the rate that is on
    int mode = 0;              // 0 network, 1 serial, 2 USB
    int protocol = 0;          // 0 TCP, 1 any other; on writing, the CONNECTION_TYPE switch to turn on
    int mode_index = -1;       // index in connection_modes of the mode that is on; -1 none
    bool change_mode_only = false;
};

// The common base of every device client. The current device is the one the client serves
// (watch_device, connect_device); the selected device is the one whose connection parameters
// are read and written (set_device_name).
class Devices {
public:
    virtual ~Devices() = default;
    virtual void connect_server(const std::string& host, int port) { (void)host; (void)port; }
    virtual void disconnect_server() {}
    virtual void watch_device(const std::string& name) { (void)name; }
    virtual void connect_device(const std::string& name) { (void)name; }
    virtual void disconnect_device(const std::string& name) { (void)name; }
    virtual void get_connection_parameters(Device_Connection_Parameters& p) { (void)p; }
    virtual void set_connection_parameters(const Device_Connection_Parameters& p) { (void)p; }
    virtual void set_device_name(const std::string& name) { (void)name; }
    virtual bool is_server_connected() { return false; }
    virtual bool is_device_connected(const std::string& name) { (void)name; return false; }
    virtual std::string device_name() = 0;
    // Lets a framework remember its own identifier of a device shown by name (INDIGO only).
    virtual void select_device(const std::string& name) { (void)name; }
};

} // namespace Orvantel_Device
