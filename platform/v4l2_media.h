#pragma once
// The media layer of USB video-class webcams over the kernel's V4L2 interface: device listing,
// the native media types (format x frame size x frame interval), setting a type, memory-mapped
// streaming with one blocking sample read at a time, and the video-amplifier and camera-control
// values with their ranges.
//
// Every kernel call goes through a V4l2_Backend, so that tests can answer the ioctls with a
// recorded device instead of /dev/video*. Failures are thrown as Media_Error with the call and
// the errno text; a device that went away while streaming (ENODEV, EIO) is Media_Device_Gone.
//
// Threads: one Media_Source is used by one thread at a time (the driver serialises).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Orvantel::Media {

class Media_Error : public std::runtime_error {
public:
    Media_Error(const std::string& text, int error_number) : std::runtime_error(text), err(error_number) {}
    int error_number() const { return err; }

private:
    int err;
};

class Media_Device_Gone : public Media_Error {
public:
    using Media_Error::Media_Error;
};

// The kernel calls the layer makes. Each returns what the system call returns (-1 with errno set).
class V4l2_Backend {
public:
    virtual ~V4l2_Backend() = default;
    // The video device nodes, in their number order ("/dev/video0", "/dev/video2", ...).
    virtual std::vector<std::string> device_nodes() = 0;
    virtual int open_node(const std::string& path, bool read_only) = 0;
    virtual int close_node(int fd) = 0;
    virtual int control(int fd, unsigned long request, void* argument) = 0;
    virtual void* map(int fd, size_t length, off_t offset) = 0;   // MAP_FAILED on failure
    virtual int unmap(void* address, size_t length) = 0;
    // Waits until a buffer can be dequeued: 1 ready, 0 timed out, -1 failure (errno set);
    // `hung_up` is set when the device reported POLLERR or POLLHUP.
    virtual int wait_readable(int fd, int timeout_ms, bool& hung_up) = 0;
};

// /dev/video* through the real system calls.
std::shared_ptr<V4l2_Backend> system_backend();

// A capture device found by list_devices.
struct Device_Entry {
    std::string path;
    std::string name;          // the card field of VIDIOC_QUERYCAP
    std::string bus;           // bus_info
};

// Capture-capable nodes only (metadata and output nodes of the same camera are skipped).
std::vector<Device_Entry> list_devices(V4l2_Backend& backend);

// One native media type, in the order the device lists them.
struct Media_Type {
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool has_rate = false;     // the device gave a frame interval for this size
    uint32_t interval_numerator = 0;
    uint32_t interval_denominator = 0;
};

// The layout the device chose for a type (VIDIOC_S_FMT's answer).
struct Stream_Format {
    uint32_t fourcc = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_line = 0;
    uint32_t image_size = 0;
};

struct Control_Range {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t default_value = 0;
};

// One sample handed to read_sample's reader: valid only during the call.
struct Sample {
    const uint8_t* data = nullptr;
    size_t length = 0;             // bytes used
    uint32_t bytes_per_line = 0;
    uint32_t sequence = 0;
};

inline constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t fourcc_yuyv = fourcc('Y', 'U', 'Y', 'V');
inline constexpr uint32_t fourcc_mjpeg = fourcc('M', 'J', 'P', 'G');

class Media_Source {
public:
    // Opens the node for streaming (read and write, non-blocking).
    Media_Source(std::shared_ptr<V4l2_Backend> backend, const std::string& path);
    ~Media_Source();
    Media_Source(const Media_Source&) = delete;
    Media_Source& operator=(const Media_Source&) = delete;

    const std::string& path() const { return node_path; }

    // Every format x discrete size x interval; a stepwise size range gives its largest size.
    std::vector<Media_Type> native_types();

    // VIDIOC_S_FMT; the device's answer is returned (it may differ from the request).
    Stream_Format set_type(uint32_t fourcc, uint32_t width, uint32_t height);
    const Stream_Format& current_format() const { return format; }

    // Memory-mapped buffers and VIDIOC_STREAMON; stop_stream undoes it (safe when not started).
    void start_stream(unsigned buffer_count = 4);
    void stop_stream();
    bool streaming() const { return is_streaming; }

    // Waits up to timeout_ms for one sample and hands it to `reader` while it is dequeued; the
    // buffer goes back to the device afterwards, also when `reader` throws. False: no sample in
    // time (or a buffer the device flagged as corrupt).
    bool read_sample(int timeout_ms, const std::function<void(const Sample&)>& reader);

    // Controls by V4L2 control id. query_range is false for a control the device lacks or has disabled.
    bool query_range(uint32_t id, Control_Range& range);
    int32_t get_value(uint32_t id);
    void set_value(uint32_t id, int32_t value);

private:
    [[noreturn]] void fail(const std::string& call);
    int xioctl(unsigned long request, void* argument);

    struct Mapped {
        void* address = nullptr;
        size_t length = 0;
    };
    std::shared_ptr<V4l2_Backend> backend;
    std::string node_path;
    int fd = -1;
    Stream_Format format;
    std::vector<Mapped> buffers;
    bool is_streaming = false;
    int requeue_errno = 0;
};

} // namespace Orvantel::Media
