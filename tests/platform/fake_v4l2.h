#pragma once
// A V4L2 back end that answers the media layer's ioctls from recorded devices: capability,
// formats, frame sizes and intervals, format negotiation, memory-mapped buffers filled from a
// list of frames, controls with their ranges, and faults (an unplug after n frames, controls
// that refuse a value). Every S_FMT, S_CTRL and stream call is written to a journal.
#include "platform/v4l2_media.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orvantel::Testing {

struct Fake_Size {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::pair<uint32_t, uint32_t>> intervals = {{1, 30}};   // numerator, denominator
};

struct Fake_Format {
    uint32_t fourcc = 0;
    std::vector<Fake_Size> sizes;
};

struct Fake_Control {
    int32_t minimum = 0;
    int32_t maximum = 255;
    int32_t step = 1;
    int32_t default_value = 128;
    int32_t value = 128;
    bool disabled = false;
};

struct Fake_Device {
    std::string path = "/dev/video0";
    std::string card = "Fake Webcam";
    uint32_t device_caps = 0x04000001;     // video capture + streaming
    std::vector<Fake_Format> formats;
    std::map<uint32_t, Fake_Control> controls;
    uint32_t row_padding = 0;              // bytes added to every YUYV line
    std::deque<std::vector<uint8_t>> frames;
    bool repeat_last_frame = false;        // keep serving the last frame once the list is empty
    int unplug_after = -1;                 // frames served before the device disappears
};

class Fake_V4l2 : public Media::V4l2_Backend {
public:
    // The device is shared with the test, which may change it while the layer uses it.
    std::shared_ptr<Fake_Device> add(Fake_Device device);
    // Adds a frame to a device while the layer streams from it.
    void push_frame(Fake_Device& device, std::vector<uint8_t> frame);
    std::vector<std::string> journal();
    bool journal_has(const std::string& entry);
    int frames_served();
    int open_count();

    std::vector<std::string> device_nodes() override;
    int open_node(const std::string& path, bool read_only) override;
    int close_node(int fd) override;
    int control(int fd, unsigned long request, void* argument) override;
    void* map(int fd, size_t length, off_t offset) override;
    int unmap(void* address, size_t length) override;
    int wait_readable(int fd, int timeout_ms, bool& hung_up) override;

private:
    struct Open_Node {
        std::shared_ptr<Fake_Device> device;
        uint32_t fourcc = 0, width = 0, height = 0, bytes_per_line = 0, image_size = 0;
        std::vector<std::vector<uint8_t>> buffers;
        std::deque<uint32_t> queued;
        bool streaming = false;
    };
    int handle(Open_Node& node, unsigned long request, void* argument);
    bool frame_ready(const Open_Node& node) const;
    void note(const std::string& entry) { log.push_back(entry); }

    std::mutex mutex;
    std::vector<std::shared_ptr<Fake_Device>> devices;
    std::map<int, Open_Node> nodes;
    std::vector<std::string> log;
    int next_fd = 100;
    int served = 0;
    int opens = 0;
    uint32_t sequence = 0;
};

// The V4L2 control ids used by the fixtures, spelled out so tests read as the device lists them.
uint32_t cid(const std::string& name);

// A YUYV frame whose luma is (x + y + tag) mod 256 with the chroma given, each row padded by
// `padding` bytes of 0xEE.
std::vector<uint8_t> yuyv_frame(uint32_t width, uint32_t height, uint32_t padding = 0, uint8_t tag = 0,
                                uint8_t u = 128, uint8_t v = 128);
// A JPEG of a flat colour.
std::vector<uint8_t> jpeg_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

} // namespace Orvantel::Testing
