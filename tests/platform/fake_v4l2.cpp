#include "tests/platform/fake_v4l2.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <linux/videodev2.h>
#include <sys/mman.h>
#include <turbojpeg.h>

namespace Orvantel::Testing {

namespace {
constexpr off_t buffer_stride = 1 << 24;   // the offset QUERYBUF hands out for buffer i is i << 24

int fail_with(int e)
{
    errno = e;
    return -1;
}

void copy_text(uint8_t* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size - 1, text.size()));
}
} // namespace

std::shared_ptr<Fake_Device> Fake_V4l2::add(Fake_Device device)
{
    std::lock_guard guard(mutex);
    devices.push_back(std::make_shared<Fake_Device>(std::move(device)));
    return devices.back();
}

void Fake_V4l2::push_frame(Fake_Device& device, std::vector<uint8_t> frame)
{
    std::lock_guard guard(mutex);
    device.frames.push_back(std::move(frame));
}

std::vector<std::string> Fake_V4l2::journal()
{
    std::lock_guard guard(mutex);
    return log;
}

bool Fake_V4l2::journal_has(const std::string& entry)
{
    std::lock_guard guard(mutex);
    return std::find(log.begin(), log.end(), entry) != log.end();
}

int Fake_V4l2::frames_served()
{
    std::lock_guard guard(mutex);
    return served;
}

int Fake_V4l2::open_count()
{
    std::lock_guard guard(mutex);
    return int(nodes.size());
}

std::vector<std::string> Fake_V4l2::device_nodes()
{
    std::lock_guard guard(mutex);
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d->path);
    return out;
}

int Fake_V4l2::open_node(const std::string& path, bool)
{
    std::lock_guard guard(mutex);
    for (const auto& d : devices)
        if (d->path == path) {
            if (d->unplug_after == 0)
                return fail_with(ENODEV);
            ++opens;
            const int fd = next_fd++;
            nodes[fd].device = d;
            return fd;
        }
    return fail_with(ENOENT);
}

int Fake_V4l2::close_node(int fd)
{
    std::lock_guard guard(mutex);
    return nodes.erase(fd) ? 0 : fail_with(EBADF);
}

int Fake_V4l2::control(int fd, unsigned long request, void* argument)
{
    std::lock_guard guard(mutex);
    auto it = nodes.find(fd);
    if (it == nodes.end())
        return fail_with(EBADF);
    return handle(it->second, request, argument);
}

void* Fake_V4l2::map(int fd, size_t length, off_t offset)
{
    std::lock_guard guard(mutex);
    auto it = nodes.find(fd);
    if (it == nodes.end())
        return MAP_FAILED;
    const size_t index = size_t(offset / buffer_stride);
    if (index >= it->second.buffers.size() || length > it->second.buffers[index].size())
        return MAP_FAILED;
    return it->second.buffers[index].data();
}

int Fake_V4l2::unmap(void*, size_t) { return 0; }

bool Fake_V4l2::frame_ready(const Open_Node& node) const
{
    const Fake_Device& d = *node.device;
    if (d.unplug_after >= 0 && served >= d.unplug_after)
        return true;   // the read fails at once, as on a real unplug
    return !node.queued.empty() && (!d.frames.empty() || d.repeat_last_frame);
}

int Fake_V4l2::wait_readable(int fd, int timeout_ms, bool& hung_up)
{
    hung_up = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeout_ms, 20));
    for (;;) {
        {
            std::lock_guard guard(mutex);
            auto it = nodes.find(fd);
            if (it == nodes.end())
                return fail_with(EBADF);
            if (frame_ready(it->second))
                return 1;
        }
        if (std::chrono::steady_clock::now() >= give_up)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int Fake_V4l2::handle(Open_Node& node, unsigned long request, void* argument)
{
    Fake_Device& d = *node.device;
    if (d.unplug_after >= 0 && served >= d.unplug_after && request != VIDIOC_STREAMOFF && request != VIDIOC_REQBUFS)
        return fail_with(ENODEV);
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        std::memset(cap, 0, sizeof *cap);
        copy_text(cap->driver, sizeof cap->driver, "uvcvideo");
        copy_text(cap->card, sizeof cap->card, d.card);
        copy_text(cap->bus_info, sizeof cap->bus_info, "usb-fake-" + d.path);
        cap->device_caps = d.device_caps;
        cap->capabilities = d.device_caps | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(argument);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= d.formats.size())
            return fail_with(EINVAL);
        f->pixelformat = d.formats[f->index].fourcc;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(argument);
        for (const Fake_Format& f : d.formats)
            if (f.fourcc == s->pixel_format) {
                if (s->index >= f.sizes.size())
                    return fail_with(EINVAL);
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete.width = f.sizes[s->index].width;
                s->discrete.height = f.sizes[s->index].height;
                return 0;
            }
        return fail_with(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<v4l2_frmivalenum*>(argument);
        for (const Fake_Format& f : d.formats)
            if (f.fourcc == iv->pixel_format)
                for (const Fake_Size& s : f.sizes)
                    if (s.width == iv->width && s.height == iv->height) {
                        if (iv->index >= s.intervals.size())
                            return fail_with(EINVAL);
                        iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                        iv->discrete.numerator = s.intervals[iv->index].first;
                        iv->discrete.denominator = s.intervals[iv->index].second;
                        return 0;
                    }
        return fail_with(EINVAL);
    }
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        if (node.streaming)
            return fail_with(EBUSY);
        // As drivers do: an unknown format becomes the first one, an unknown size the first size.
        const Fake_Format* chosen = d.formats.empty() ? nullptr : &d.formats[0];
        for (const Fake_Format& ff : d.formats)
            if (ff.fourcc == f->fmt.pix.pixelformat)
                chosen = &ff;
        if (!chosen || chosen->sizes.empty())
            return fail_with(EINVAL);
        const Fake_Size* size = &chosen->sizes[0];
        for (const Fake_Size& s : chosen->sizes)
            if (s.width == f->fmt.pix.width && s.height == f->fmt.pix.height)
                size = &s;
        node.fourcc = chosen->fourcc;
        node.width = size->width;
        node.height = size->height;
        if (node.fourcc == V4L2_PIX_FMT_YUYV) {
            node.bytes_per_line = node.width * 2 + d.row_padding;
            node.image_size = node.bytes_per_line * node.height;
        } else {
            node.bytes_per_line = 0;
            node.image_size = node.width * node.height * 2;
        }
        f->fmt.pix.pixelformat = node.fourcc;
        f->fmt.pix.width = node.width;
        f->fmt.pix.height = node.height;
        f->fmt.pix.bytesperline = node.bytes_per_line;
        f->fmt.pix.sizeimage = node.image_size;
        note("S_FMT " + std::to_string(node.width) + "x" + std::to_string(node.height));
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(argument);
        if (node.streaming && r->count > 0)
            return fail_with(EBUSY);
        node.buffers.assign(r->count, std::vector<uint8_t>(node.image_size));
        node.queued.clear();
        note("REQBUFS " + std::to_string(r->count));
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (b->index >= node.buffers.size())
            return fail_with(EINVAL);
        b->length = uint32_t(node.buffers[b->index].size());
        b->m.offset = uint32_t(off_t(b->index) * buffer_stride);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (b->index >= node.buffers.size())
            return fail_with(EINVAL);
        if (std::find(node.queued.begin(), node.queued.end(), b->index) != node.queued.end())
            return fail_with(EINVAL);
        node.queued.push_back(b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (!node.streaming)
            return fail_with(EINVAL);
        if (node.queued.empty() || (d.frames.empty() && !d.repeat_last_frame))
            return fail_with(EAGAIN);
        const uint32_t index = node.queued.front();
        node.queued.pop_front();
        std::vector<uint8_t>& buffer = node.buffers[index];
        const std::vector<uint8_t>& frame = d.frames.front();
        const size_t n = std::min(frame.size(), buffer.size());
        std::memcpy(buffer.data(), frame.data(), n);
        if (d.frames.size() > 1 || !d.repeat_last_frame)
            d.frames.pop_front();
        b->index = index;
        b->bytesused = uint32_t(n);
        b->flags = 0;
        b->sequence = sequence++;
        ++served;
        return 0;
    }
    case VIDIOC_STREAMON:
        node.streaming = true;
        note("STREAMON");
        return 0;
    case VIDIOC_STREAMOFF:
        node.streaming = false;
        node.queued.clear();
        note("STREAMOFF");
        return 0;
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(argument);
        auto it = d.controls.find(q->id);
        if (it == d.controls.end())
            return fail_with(EINVAL);
        q->type = V4L2_CTRL_TYPE_INTEGER;
        q->minimum = it->second.minimum;
        q->maximum = it->second.maximum;
        q->step = it->second.step;
        q->default_value = it->second.default_value;
        q->flags = it->second.disabled ? V4L2_CTRL_FLAG_DISABLED : 0;
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto* c = static_cast<v4l2_control*>(argument);
        auto it = d.controls.find(c->id);
        if (it == d.controls.end())
            return fail_with(EINVAL);
        c->value = it->second.value;
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(argument);
        auto it = d.controls.find(c->id);
        if (it == d.controls.end() || it->second.disabled)
            return fail_with(EINVAL);
        if (c->value < it->second.minimum || c->value > it->second.maximum)
            return fail_with(ERANGE);
        // Like UVC cameras: the exposure time is the camera's own while it exposes automatically.
        if (c->id == V4L2_CID_EXPOSURE_ABSOLUTE) {
            auto mode = d.controls.find(V4L2_CID_EXPOSURE_AUTO);
            if (mode != d.controls.end() && mode->second.value != V4L2_EXPOSURE_MANUAL)
                return fail_with(EACCES);
        }
        it->second.value = c->value;
        note("S_CTRL " + std::to_string(c->id) + "=" + std::to_string(c->value));
        return 0;
    }
    default: return fail_with(ENOTTY);
    }
}

uint32_t cid(const std::string& name)
{
    static const std::map<std::string, uint32_t> ids = {
        {"brightness", V4L2_CID_BRIGHTNESS},
        {"contrast", V4L2_CID_CONTRAST},
        {"saturation", V4L2_CID_SATURATION},
        {"hue", V4L2_CID_HUE},
        {"gamma", V4L2_CID_GAMMA},
        {"gain", V4L2_CID_GAIN},
        {"sharpness", V4L2_CID_SHARPNESS},
        {"white_balance", V4L2_CID_WHITE_BALANCE_TEMPERATURE},
        {"auto_white_balance", V4L2_CID_AUTO_WHITE_BALANCE},
        {"auto_gain", V4L2_CID_AUTOGAIN},
        {"exposure_auto", V4L2_CID_EXPOSURE_AUTO},
        {"exposure_absolute", V4L2_CID_EXPOSURE_ABSOLUTE},
    };
    return ids.at(name);
}

std::vector<uint8_t> yuyv_frame(uint32_t width, uint32_t height, uint32_t padding, uint8_t tag, uint8_t u, uint8_t v)
{
    const size_t line = size_t(width) * 2 + padding;
    std::vector<uint8_t> frame(line * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = frame.data() + y * line + size_t(x) * 2;
            p[0] = uint8_t(x + y + tag);
            p[1] = (x % 2 == 0) ? u : v;
        }
    return frame;
}

std::vector<uint8_t> jpeg_frame(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(h, rgb.data(), int(width), 0, int(height), TJPF_RGB, &out, &size, TJSAMP_422, 95, 0) != 0) {
        tjDestroy(h);
        throw std::runtime_error("test JPEG not made");
    }
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

} // namespace Orvantel::Testing
