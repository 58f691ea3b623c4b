/*
 * Finds V4L2 capture devices and runs one of them through ioctls and memory-mapped buffers, with
 * each system call passing through a V4l2_Backend. The expected order on a Media_Source is to pick
 * a type, start the stream, read samples repeatedly and stop. Starting queues all the buffers with
 * the driver; a read takes one out, lends its memory to the reader and queues it again. The format
 * kept by set_type supplies the line stride of later samples. Errors travel through errno into
 * fail, which turns them into exceptions, so errno must survive from the failing call until fail
 * reads it.
 */
#include "platform/v4l2_media.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Orvantel::Media {

namespace {

class System_Backend final : public V4l2_Backend {
public:
    std::vector<std::string> device_nodes() override
    {
        // The number is kept beside the path so that sorting is numeric: video2 comes before
        // video10, which a plain text sort would reverse.
        std::vector<std::pair<long, std::string>> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = entry.path().filename().string();
            // Needs at least one character after the prefix, so a bare "video" is skipped here and
            // "video0" goes on to the digit check.
            if (name.rfind("video", 0) != 0 || name.size() == 5)
                continue;
            const std::string digits = name.substr(5);
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            found.emplace_back(std::stol(digits), entry.path().string());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> paths;
        for (auto& f : found)
            paths.push_back(std::move(f.second));
        return paths;
    }
    int open_node(const std::string& path, bool read_only) override
    {
        // O_NONBLOCK makes a dequeue with no filled buffer return EAGAIN instead of blocking;
        // waiting is left to poll, which has a timeout. O_CLOEXEC keeps the descriptor out of
        // programs started by exec.
        return ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
    }
    int close_node(int fd) override { return ::close(fd); }
    int control(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
    void* map(int fd, size_t length, off_t offset) override
    {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int unmap(void* address, size_t length) override { return ::munmap(address, length); }
    int wait_readable(int fd, int timeout_ms, bool& hung_up) override
    {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, timeout_ms);
        // A hang-up counts only when no data is readable with it. With POLLIN and POLLERR both
        // set, hung_up stays false and the caller still tries to dequeue.
        hung_up = rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN);
        return rc;
    }
};

std::string errno_message(int e) { return std::strerror(e); }

// Device gone: unplugged (ENODEV), or the USB transfer layer gave up (EIO, ENXIO).
bool device_gone(int e) { return e == ENODEV || e == EIO || e == ENXIO; }

// The kernel's fixed-size text fields are read up to the first zero byte or the field's end, so a
// field without a terminator is not overrun.
std::string text_of(const uint8_t* field, size_t size)
{
    const auto* c = reinterpret_cast<const char*>(field);
    return std::string(c, strnlen(c, size));
}

// Repeats a call that a signal interrupted. Other failures come back as -1 with errno untouched,
// for the caller to judge.
int retry_ioctl(V4l2_Backend& b, int fd, unsigned long request, void* argument)
{
    int rc;
    do {
        rc = b.control(fd, request, argument);
    } while (rc == -1 && errno == EINTR);
    return rc;
}

} // namespace

std::shared_ptr<V4l2_Backend> system_backend() { return std::make_shared<System_Backend>(); }

std::vector<Device_Entry> list_devices(V4l2_Backend& backend)
{
    std::vector<Device_Entry> out;
    for (const std::string& path : backend.device_nodes()) {
        // Opened read-only, since only the capabilities are asked for. A node that cannot be
        // opened or does not answer is left out of the list without an error.
        const int fd = backend.open_node(path, true);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        if (retry_ioctl(backend, fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // device_caps is the node's own; capabilities covers every node of the device.
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
                out.push_back({path, text_of(cap.card, sizeof cap.card), text_of(cap.bus_info, sizeof cap.bus_info)});
        }
        backend.close_node(fd);
    }
    return out;
}

Media_Source::Media_Source(std::shared_ptr<V4l2_Backend> b, const std::string& p) : backend(std::move(b)), node_path(p)
{
    // When opening fails the constructor throws and the destructor does not run; no descriptor is
    // held at that point, so nothing leaks.
    fd = backend->open_node(node_path, false);
    if (fd < 0) {
        const int e = errno;
        throw Media_Error("Unable to open " + node_path + ": " + errno_message(e), e);
    }
}

Media_Source::~Media_Source()
{
    // stop_stream can throw when STREAMOFF fails, and an exception leaving a destructor would end
    // the program, so it is swallowed here. The descriptor is closed last because stopping still
    // needs it.
    try {
        stop_stream();
    } catch (...) {
        // A device that is gone cannot be stopped; its buffers are released below all the same.
    }
    for (Mapped& m : buffers)
        if (m.address)
            backend->unmap(m.address, m.length);
    buffers.clear();
    if (fd >= 0)
        backend->close_node(fd);
}

void Media_Source::fail(const std::string& call)
{
    // errno is copied first, because building the message may change it. The copy also decides
    // which exception type is thrown.
    const int e = errno;
    const std::string text = call + " failed on " + node_path + ": " + errno_message(e);
    if (device_gone(e))
        throw Media_Device_Gone(text, e);
    throw Media_Error(text, e);
}

int Media_Source::xioctl(unsigned long request, void* argument) { return retry_ioctl(*backend, fd, request, argument); }

// Three nested enumerations: formats, sizes of a format, intervals of a size. Each index counts up
// until the ioctl fails, which is taken as the end of that list, so a device that answers nothing
// gives an empty result. One format with two discrete sizes of three discrete intervals each gives
// six entries.
std::vector<Media_Type> Media_Source::native_types()
{
    std::vector<Media_Type> types;
    for (uint32_t f = 0;; ++f) {
        v4l2_fmtdesc desc{};
        desc.index = f;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(VIDIOC_ENUM_FMT, &desc) != 0)
            break;
        for (uint32_t s = 0;; ++s) {
            v4l2_frmsizeenum size{};
            size.index = s;
            size.pixel_format = desc.pixelformat;
            if (xioctl(VIDIOC_ENUM_FRAMESIZES, &size) != 0)
                break;
            uint32_t w, h;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                w = size.discrete.width;
                h = size.discrete.height;
            } else {
                w = size.stepwise.max_width;
                h = size.stepwise.max_height;
            }
            bool any_rate = false;
            for (uint32_t i = 0;; ++i) {
                v4l2_frmivalenum ival{};
                ival.index = i;
                ival.pixel_format = desc.pixelformat;
                ival.width = w;
                ival.height = h;
                if (xioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0)
                    break;
                Media_Type t{desc.pixelformat, w, h, true, 0, 0};
                if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                    t.interval_numerator = ival.discrete.numerator;
                    t.interval_denominator = ival.discrete.denominator;
                } else {
                    // For a range of intervals the shortest one stands for all, that is the
                    // highest frame rate: a range from 1/30 s to 1/5 s is listed as 1/30.
                    t.interval_numerator = ival.stepwise.min.numerator;
                    t.interval_denominator = ival.stepwise.min.denominator;
                }
                types.push_back(t);
                any_rate = true;
                // A stepwise or continuous range is described completely by its first answer, so
                // asking for further indexes would add nothing. The size loop ends early for the
                // same reason.
                if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
            }
            // A size without any interval is still listed, marked as having no rate, so it remains
            // selectable.
            if (!any_rate)
                types.push_back({desc.pixelformat, w, h, false, 0, 0});
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
    }
    return types;
}

Stream_Format Media_Source::set_type(uint32_t code, uint32_t w, uint32_t h)
{
    if (is_streaming)
        throw Media_Error("The format of " + node_path + " cannot change while it streams", EBUSY);
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.pixelformat = code;
    f.fmt.pix.width = w;
    f.fmt.pix.height = h;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(VIDIOC_S_FMT, &f) != 0)
        fail("VIDIOC_S_FMT");
    // The driver overwrites the request with what it will really deliver, so the stored format
    // comes from the answer and not from the arguments.
    format.fourcc = f.fmt.pix.pixelformat;
    format.width = f.fmt.pix.width;
    format.height = f.fmt.pix.height;
    format.bytes_per_line = f.fmt.pix.bytesperline;
    format.image_size = f.fmt.pix.sizeimage;
    return format;
}

void Media_Source::start_stream(unsigned count)
{
    if (is_streaming)
        return;
    v4l2_requestbuffers req{};
    req.count = count;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_REQBUFS, &req) != 0)
        fail("VIDIOC_REQBUFS");
    if (req.count == 0)
        throw Media_Error("No stream buffers on " + node_path, ENOMEM);
    // The driver writes the number of buffers it granted into req.count, which may differ from the
    // request. The entries start with null addresses, so if a later step fails, clean-up unmaps
    // only those that were mapped.
    buffers.assign(req.count, {});
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(VIDIOC_QUERYBUF, &buf) != 0)
            fail("VIDIOC_QUERYBUF");
        // QUERYBUF has filled in the length and the offset that identifies this buffer to mmap.
        // The same structure then queues it, as the driver needs empty buffers to fill once
        // streaming starts.
        void* address = backend->map(fd, buf.length, off_t(buf.m.offset));
        if (address == MAP_FAILED)
            fail("mmap");
        buffers[i] = {address, buf.length};
        if (xioctl(VIDIOC_QBUF, &buf) != 0)
            fail("VIDIOC_QBUF");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(VIDIOC_STREAMON, &type) != 0)
        fail("VIDIOC_STREAMON");
    is_streaming = true;
}

void Media_Source::stop_stream()
{
    // Buffers without streaming are what a start_stream that failed halfway leaves behind; they
    // still need releasing, only without STREAMOFF.
    if (buffers.empty() && !is_streaming)
        return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool was_streaming = is_streaming;
    is_streaming = false;
    int off = was_streaming ? xioctl(VIDIOC_STREAMOFF, &type) : 0;
    // Saved because the unmapping and the REQBUFS call below may overwrite errno. The failure is
    // reported only after everything is released.
    const int off_errno = errno;
    // Unmapping comes before REQBUFS with count 0, since a driver may refuse to free buffers that
    // are still mapped.
    for (Mapped& m : buffers)
        if (m.address)
            backend->unmap(m.address, m.length);
    buffers.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    xioctl(VIDIOC_REQBUFS, &req);   // count 0 frees the kernel's buffers
    if (off != 0) {
        errno = off_errno;
        fail("VIDIOC_STREAMOFF");
    }
}

bool Media_Source::read_sample(int timeout_ms, const std::function<void(const Sample&)>& reader)
{
    if (!is_streaming)
        throw Media_Error("Frame read from " + node_path + " while it does not stream", EINVAL);
    // Reports a requeue failure held over from the previous call, whose sample had already been
    // delivered. It is cleared first, so it is thrown once.
    if (requeue_errno) {
        errno = requeue_errno;
        requeue_errno = 0;
        fail("VIDIOC_QBUF");
    }
    bool hung_up = false;
    const int ready = backend->wait_readable(fd, timeout_ms, hung_up);
    if (ready < 0) {
        if (errno == EINTR)
            return false;
        fail("poll");
    }
    if (hung_up) {
        // poll succeeded here and left no errno of its own; ENODEV makes fail throw
        // Media_Device_Gone.
        errno = ENODEV;
        fail("poll");
    }
    if (ready == 0)
        return false;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_DQBUF, &buf) != 0) {
        if (errno == EAGAIN)
            return false;
        fail("VIDIOC_DQBUF");
    }
    // The index comes from the driver and selects the mapping, so it is checked before use.
    if (buf.index >= buffers.size())
        throw Media_Error("The device returned an unknown buffer", EINVAL);
    const Mapped& m = buffers[buf.index];
    bool delivered = false;
    try {
        if (!(buf.flags & V4L2_BUF_FLAG_ERROR)) {
            Sample s;
            s.data = static_cast<const uint8_t*>(m.address);
            // The reported size is capped at the mapped length, so the reader cannot be led past
            // the buffer: 700000 bytes reported in a 614400-byte mapping gives 614400.
            s.length = std::min<size_t>(buf.bytesused, m.length);
            s.bytes_per_line = format.bytes_per_line;
            s.sequence = buf.sequence;
            reader(s);
            delivered = true;
        }
    } catch (...) {
        xioctl(VIDIOC_QBUF, &buf);   // the stream goes on after a sample the reader refused
        throw;
    }
    // A sample already read stays good when its buffer cannot go back: the next read reports it.
    if (xioctl(VIDIOC_QBUF, &buf) != 0) {
        // With no sample handed over there is nothing to lose, so the failure is thrown at once;
        // otherwise it waits for the next read.
        if (!delivered)
            fail("VIDIOC_QBUF");
        requeue_errno = errno;
    }
    return delivered;
}

bool Media_Source::query_range(uint32_t id, Control_Range& range)
{
    v4l2_queryctrl q{};
    q.id = id;
    // Any failure of the query counts as an absent control, and range is then left unchanged.
    if (xioctl(VIDIOC_QUERYCTRL, &q) != 0)
        return false;
    if (q.flags & V4L2_CTRL_FLAG_DISABLED)
        return false;
    range.minimum = q.minimum;
    range.maximum = q.maximum;
    range.step = q.step;
    range.default_value = q.default_value;
    return true;
}

int32_t Media_Source::get_value(uint32_t id)
{
    v4l2_control c{};
    c.id = id;
    if (xioctl(VIDIOC_G_CTRL, &c) != 0)
        fail("VIDIOC_G_CTRL");
    return c.value;
}

void Media_Source::set_value(uint32_t id, int32_t value)
{
    v4l2_control c{};
    c.id = id;
    c.value = value;
    if (xioctl(VIDIOC_S_CTRL, &c) != 0)
        fail("VIDIOC_S_CTRL");
}

} // namespace Orvantel::Media
