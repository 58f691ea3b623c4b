// The INDIGO camera's frame path: one exposure asked for at a time, its image taken over from
// CCD_IMAGE (inline ones on the connection thread, URL ones fetched on the camera's download
// thread, which a close or disconnect cancels), decoded from RAW or FITS, and handed to the
// capture engine's frame read. An image that cannot be used (another format, broken, not
// fetched) or an exposure the server reports failed ends the waiting read at once with why.
// While streaming short exposures, the next one is asked for as soon as an image arrives and
// nothing else waits for the engine, so the server exposes and sends the next image while
// this one is copied and processed; at most two images wait.
//
// The image decides the frame's geometry (its RAW header, or the camera's announced frame when
// it has none): a new size or depth re-sizes the engine's buffer and is reported to the engine.
// A read waits at most the exposure and a margin, and beyond it for as long as the image's
// download runs; it ends at once on a cancel, and reports a lost server or device as the
// camera's disconnection.
#include "devices/indigo/indigo_camera.h"

#include "app/log.h"
#include "devices/indi/fits_blob.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace Orvantel_INDIGO {

namespace N = Names;
using Clock = std::chrono::steady_clock;

namespace {

const char* const exposure_failure = "E1 ( Unable to start the exposure ) - ";

// An inline image whose bytes stop for this long is no longer arriving (the library's own
// silence limit for URL transfers).
constexpr int64_t inline_silence_ms = 10000;

int64_t steady_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Short exposures are asked for ahead, as soon as the image before them arrives; a long one
// only once the engine has its image, so that a new exposure time is not held up by a long
// exposure already asked for at the old one.
constexpr double ask_ahead_below_seconds = 1.0;

// The bits the engine is told: the camera's own depth for its 16-bit samples, full range for
// samples widened or narrowed to the read's size.
uint16_t reported_bits(const Raw_Geometry& g, size_t read_bytes, int camera_bits)
{
    if (read_bytes == 1)
        return 8;
    if (g.bytes_per_sample == 2 && camera_bits > 8 && camera_bits <= 16)
        return uint16_t(camera_bits);
    return 16;
}

} // namespace

void Indigo_Camera::init_camera(bool&)
{
    log("Initialising the camera", Log_Level::info);
    frame_blocked = false;
    {
        std::lock_guard hold(frame_lock);
        device_lost = false;
    }
    // A new engine starts from its own default size: it must be told the frame's size again.
    reported = {};
    geometry_pending = true;
}

void Indigo_Camera::start_streaming()
{
    log("Starting camera stream", Log_Level::info);
    {
        // Images of an earlier stream are not this one's.
        std::lock_guard hold(frame_lock);
        while (!staged.empty()) {
            spent.push_back(std::move(staged.front()));
            staged.pop_front();
        }
        streaming = true;
    }
    start_exposure(exposure_seconds.load());
}

void Indigo_Camera::start_exposure(double seconds)
{
    if (!cached(ccd_image_format)) {
        std::lock_guard hold(frame_lock);
        exposure_pending = false;
        log_and_throw(std::string(exposure_failure) + "Property is null");
    }
    {
        std::lock_guard hold(frame_lock);
        exposure_pending = true;
        exposure_asked_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        exposure_end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000.0));
    }
    try {
        change_switches(&client, N::ccd_image_format, {N::raw}, {1}, exposure_failure);
        change_numbers(&client, N::ccd_exposure, {N::exposure}, {seconds}, exposure_failure);
    } catch (...) {
        std::lock_guard hold(frame_lock);
        exposure_pending = false;
        throw;
    }
}

void Indigo_Camera::set_frame_wait_margin(std::chrono::milliseconds margin)
{
    {
        std::lock_guard hold(frame_lock);
        frame_wait_margin = margin;
    }
    frame_ready.notify_all();
}

void Indigo_Camera::ask_ahead(const char* where)
{
    try {
        start_exposure(exposure_seconds.load());
    } catch (const std::exception&) {
        // Logged in red already; a read that finds nothing asked for asks again.
        log(std::string("The next exposure was not asked for ") + where, Log_Level::constructed);
    }
}

int64_t Indigo_Camera::cancel_exposure(int32_t block)
{
    log("Attempting to cancel exposure", Log_Level::info);
    frame_blocked = block != 0;
    bool was_pending = false;
    {
        std::lock_guard hold(frame_lock);
        was_pending = exposure_pending;
        exposure_pending = false;
        streaming = false;
        ++cancel_generation;
    }
    frame_ready.notify_all();
    notify_defined(info_lock, info_defined, info_generation);
    notify_defined(mode_lock, mode_defined, mode_generation);
    if (!was_pending)
        return 0;
    if (!cached(ccd_abort_exposure)) {
        log("Unable to cancel exposure: the camera cannot abort one", Log_Level::info);
        return 0;
    }
    try {
        change_switches(&client, N::ccd_abort_exposure, {N::abort_exposure}, {1},
                        "E2 ( Unable to abort the exposure ) - ");
    } catch (const std::exception&) {
        return 0;   // logged in red already
    }
    log("Exposure aborted", Log_Level::info);
    return 1;
}

uint64_t Indigo_Camera::images_received() const
{
    std::lock_guard hold(frame_lock);
    return images_in;
}

// ---- connection thread ----------------------------------------------------------------------------------

void Indigo_Camera::release_spent()
{
    // Fetched blocks go (large ones are unmapped, which costs time: here, not on the capture
    // thread); one copy's memory is kept for the next inline image.
    std::vector<Staged_Image> done;
    {
        std::lock_guard hold(frame_lock);
        std::optional<Staged_Image> keep;
        for (Staged_Image& image : spent) {
            if (!image.block && !keep)
                keep = std::move(image);
            else
                done.push_back(std::move(image));
        }
        spent.clear();
        if (keep)
            spent.push_back(std::move(*keep));
    }
    for (Staged_Image& image : done)
        std::free(image.block);
}

namespace {

enum class Image_Format { raw, fits, other };

// A well-formed image of a kind the camera does not take.
struct Unsupported_Image : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// By the item's format (".raw", ".fits", as INDIGO servers name them); without one, by the
// bytes: a FITS file starts with its SIMPLE card.
Image_Format format_of(const std::string& format, const void* data, size_t size)
{
    std::string f;
    for (const char c : format)
        f += char(std::tolower(static_cast<unsigned char>(c)));
    if (!f.empty() && f[0] == '.')
        f.erase(0, 1);
    if (f == "raw")
        return Image_Format::raw;
    if (f == "fits" || f == "fit" || f == "fts" || f == "fits.fz")
        return Image_Format::fits;
    if (!f.empty())
        return Image_Format::other;
    return size >= 9 && !std::memcmp(data, "SIMPLE  =", 9) ? Image_Format::fits : Image_Format::raw;
}

} // namespace

void Indigo_Camera::take_image(indigo_property* image, bool by_url)
{
    indigo_item* item = &image->items[0];
    const std::string format = item->blob.format;
    if (!by_url) {
        if (!item->blob.value || item->blob.size <= 0) {
            // The library logged why it did not take the data (broken, or beyond its limit).
            refuse_image(0, format, "The image did not arrive whole (see the line before)");
            return;
        }
        accept_image(item->blob.value, size_t(item->blob.size), format, nullptr);
        return;
    }
    // No more than the camera's largest frame can be (with its header): a server that
    // announces more, or nothing, is held to that.
    const Raw_Geometry largest = announced_geometry();
    const long expected = largest.samples() ? long(raw_header_size + largest.samples() * 2) : 0;
    indigo_blob_fetch* fetch = indigo_plan_blob_fetch(item, expected);
    if (!fetch) {
        refuse_image(0, format, std::string("The image's URL cannot be fetched: ") + item->blob.url);
        return;
    }
    // An image larger than that (32-bit samples, planes) is still taken when its own header
    // accounts for its size, within the camera's frame.
    indigo_set_blob_fetch_sizer(fetch, &Indigo_Camera::image_bytes_of, this);
    std::lock_guard hold(download_lock);
    if (downloads_stopped) {
        indigo_free_blob_fetch(fetch);
        return;
    }
    // A server that sends images faster than they are fetched: the oldest waiting one goes.
    if (downloads.size() >= 2) {
        indigo_free_blob_fetch(downloads.front().fetch);
        downloads.pop_front();
        log("Image dropped: a newer one came before it was fetched", Log_Level::error);
        std::lock_guard frames(frame_lock);
        ++images_out;
    }
    downloads.push_back({fetch, format, image->device});
    if (!download_thread.joinable())
        download_thread = std::thread([this] { download_loop(); });
    download_wake.notify_all();
}

long Indigo_Camera::image_bytes_of(const void* head, size_t length, void* camera)
{
    const Raw_Geometry largest = static_cast<Indigo_Camera*>(camera)->announced_geometry();
    return long(image_bytes_from_header(head, length, largest));
}

void Indigo_Camera::download_loop()
{
    std::unique_lock lock(download_lock);
    for (;;) {
        download_wake.wait(lock, [&] { return downloads_stopped || !downloads.empty(); });
        if (downloads_stopped)
            return;
        Download d = std::move(downloads.front());
        downloads.pop_front();
        downloading = d.fetch;
        download_started_ms = steady_now_ms();
        lock.unlock();
        void* data = nullptr;
        long size = 0;
        char why[INDIGO_VALUE_SIZE] = {0};
        const bool ok = indigo_run_blob_fetch(d.fetch, &data, &size, why);
        lock.lock();
        downloading = nullptr;
        handing_over = true;   // still under way for a read that waits for it
        const bool stopped = downloads_stopped;
        lock.unlock();
        indigo_free_blob_fetch(d.fetch);
        if (ok && !stopped) {
            accept_image(data, size_t(size), d.format, data);
        } else if (ok) {
            std::free(data);
        } else if (!stopped && std::strcmp(why, "cancelled") != 0) {
            refuse_image(0, d.format, std::string("The image could not be fetched: ") + why);
            // A server behind something that lets its URLs through to nowhere: inline from now on.
            if (server_connected.load() && !urls_failed.exchange(true)) {
                log("Images are asked for inline from now on", Log_Level::constructed);
                indigo_property target{};
                std::snprintf(target.device, sizeof target.device, "%s", d.device.c_str());
                std::snprintf(target.name, sizeof target.name, "%s", N::ccd_image);
                indigo_enable_blob(&client, &target, INDIGO_ENABLE_BLOB_ALSO);
            }
        }
        lock.lock();
        handing_over = false;
    }
}

void Indigo_Camera::cancel_downloads()
{
    std::lock_guard hold(download_lock);
    for (Download& d : downloads)
        indigo_free_blob_fetch(d.fetch);
    downloads.clear();
    if (downloading)
        indigo_cancel_blob_fetch(downloading);
}

void Indigo_Camera::stop_downloads()
{
    {
        std::lock_guard hold(download_lock);
        downloads_stopped = true;
    }
    cancel_downloads();
    download_wake.notify_all();
    if (download_thread.joinable())
        download_thread.join();
}

bool Indigo_Camera::download_running() const
{
    std::lock_guard hold(download_lock);
    return downloading || handing_over || !downloads.empty();
}

bool Indigo_Camera::inline_image_arriving() const
{
    indigo_server_entry* entry = nullptr;
    {
        Indigo_Bus_Lock lock;
        entry = server;
    }
    long long last = 0;
    bool arriving = false;
    if (!entry || !indigo_connection_activity(entry, &last, &arriving) || !arriving)
        return false;
    return steady_now_ms() - last < inline_silence_ms;
}

int64_t Indigo_Camera::transfer_activity_ms() const
{
    int64_t latest = 0;
    {
        std::lock_guard hold(download_lock);
        if (downloading) {
            const long long last = indigo_blob_fetch_last_byte(downloading);
            latest = last > 0 ? last : download_started_ms;
        } else if (handing_over || !downloads.empty()) {
            latest = steady_now_ms();   // fetched, or next in line: nothing is stuck yet
        }
    }
    indigo_server_entry* entry = nullptr;
    {
        Indigo_Bus_Lock lock;
        entry = server;
    }
    long long last = 0;
    bool arriving = false;
    if (entry && indigo_connection_activity(entry, &last, &arriving) && arriving)
        latest = std::max<int64_t>(latest, last);
    return latest;
}

uint64_t Indigo_Camera::images_dropped() const
{
    std::lock_guard hold(frame_lock);
    return images_out;
}

void Indigo_Camera::refuse_image(size_t size, const std::string& format, const std::string& why, bool if_pending,
                                 bool unusable)
{
    std::string text = "Image dropped";
    if (size)
        text += " (" + std::to_string(size) + " bytes" + (format.empty() ? "" : ", " + format) + ")";
    text += ": " + why;
    {
        std::lock_guard hold(frame_lock);
        if (if_pending && !exposure_pending)
            return;
        log(text, Log_Level::error);
        exposure_pending = false;
        ++images_out;
        // The read waiting for it ends at once with the reason.
        Staged_Image refused;
        refused.refused = text;
        refused.unusable = unusable;
        if (staged.size() >= 2) {
            spent.push_back(std::move(staged.front()));
            staged.pop_front();
        }
        staged.push_back(std::move(refused));
    }
    frame_ready.notify_all();
}

void Indigo_Camera::accept_image(const void* data, size_t size, const std::string& format, void* block)
{
    Staged_Image taken;
    std::string refused;
    const Image_Format kind = format_of(format, data, size);
    if (kind == Image_Format::other) {
        refused = "the format " + format + " is not read (RAW and FITS are)";
    } else if (kind == Image_Format::fits) {
        // Decoded here, off the capture thread: the samples in the machine's order.
        try {
            Orvantel_INDI::Fits_Memory_Image fits(data, size);
            if (fits.planes() != 1)
                throw Unsupported_Image(fits.planes() == 3 ? std::string("Colour FITS images are not supported")
                                                           : "FITS images of " + std::to_string(fits.planes()) +
                                                                 " planes are not supported");
            taken.geometry = {uint16_t(fits.width()), uint16_t(fits.height()), uint8_t(fits.sample_bits() / 8)};
            {
                std::lock_guard hold(frame_lock);
                if (!spent.empty() && !spent.back().block) {
                    taken.copy = std::move(spent.back().copy);
                    spent.pop_back();
                }
            }
            taken.copy.resize(taken.geometry.bytes());
            if (taken.geometry.bytes_per_sample == 1)
                fits.read(taken.copy.data());
            else
                fits.read(reinterpret_cast<uint16_t*>(taken.copy.data()));
            taken.samples = taken.copy.data();
        } catch (const Unsupported_Image& e) {
            // Never cut to one plane: the frames of a stream would be one colour of the scene.
            refused = e.what();
        } catch (const std::exception& e) {
            refused = std::string("the FITS image cannot be read: ") + e.what();
        }
    } else {
        const Raw_Image raw = read_raw_image(data, size, announced_geometry());
        if (!raw.ok()) {
            refused = raw.error;
        } else {
            taken.geometry = raw.geometry;
            if (block) {
                // Ours already: kept as it is, no copy.
                taken.block = block;
                block = nullptr;
                taken.samples = raw.samples;
            } else {
                {
                    std::lock_guard hold(frame_lock);
                    if (!spent.empty() && !spent.back().block) {
                        taken.copy = std::move(spent.back().copy);
                        spent.pop_back();
                    }
                }
                // The library's own buffer: copied before it takes the next image.
                taken.copy.resize(raw.geometry.bytes());
                std::memcpy(taken.copy.data(), raw.samples, taken.copy.size());
                taken.samples = taken.copy.data();
            }
        }
    }
    std::free(block);
    if (!refused.empty()) {
        refuse_image(size, format, refused, false, true);
        return;
    }
    bool ask_now = false;
    {
        std::lock_guard hold(frame_lock);
        // The image of the exposure asked for last: it carries that exposure's start.
        taken.started_us = exposure_asked_us;
        exposure_pending = false;
        // Nothing else waits for the engine: the next exposure runs while this image is
        // copied and processed.
        ask_now = streaming && staged.empty() && !device_lost.load() && !frame_blocked.load() &&
                  exposure_seconds.load() < ask_ahead_below_seconds;
    }
    if (ask_now)
        ask_ahead("ahead of the image");
    {
        std::lock_guard hold(frame_lock);
        // A server that sends more than it was asked for: the oldest waiting image makes room.
        if (staged.size() >= 2) {
            spent.push_back(std::move(staged.front()));
            staged.pop_front();
        }
        staged.push_back(std::move(taken));
        ++images_in;
    }
    frame_ready.notify_all();
    release_spent();
}

// ---- capture thread --------------------------------------------------------------------------------------

template <typename T>
bool Indigo_Camera::read_frame(T*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits)
{
    const auto outputs = [&] {
        width = reported.width;
        height = reported.height;
        bits = reported_bits(reported, sizeof(T), bits_per_pixel.load());
        return !geometry_pending.load();
    };
    if (device_lost.load() || !server_connected.load())
        throw Orvantel::External_Change("Disconnect");

    const uint64_t cancel_at = cancel_generation.load();
    std::unique_lock lock(frame_lock);
    if (!exposure_pending && staged.empty()) {
        // Nothing asked for (the stream is new, or the last request failed): ask now. A request
        // that fails again waits a little, so that a server refusing every one is not flooded.
        streaming = true;
        lock.unlock();
        try {
            start_exposure(exposure_seconds.load());
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            throw;
        }
        lock.lock();
    }
    const auto ended = [&] {
        return !staged.empty() || device_lost.load() || !server_connected.load() ||
               cancel_generation.load() != cancel_at;
    };
    // Until the exposure and the margin after it have passed (a margin changed meanwhile
    // counts at once). Beyond that, a URL image under way is waited for as long as its
    // download runs, however slow the link (the library ends one that stalls), and an inline
    // one while its bytes keep coming; nothing new is asked for meanwhile.
    bool in_time = false;
    for (;;) {
        const auto margin = frame_wait_margin;
        in_time = frame_ready.wait_until(lock, exposure_end + margin,
                                         [&] { return ended() || frame_wait_margin != margin; });
        if (!in_time || ended())
            break;
    }
    while (!in_time) {
        lock.unlock();
        // The same for an inline image the link is still bringing in.
        const bool fetching = download_running() || inline_image_arriving();
        lock.lock();
        if (!fetching) {
            in_time = ended();   // an image handed over while we looked is taken, not dropped
            break;
        }
        in_time = frame_ready.wait_until(lock, Clock::now() + std::chrono::milliseconds(100), ended);
    }
    if (!in_time) {
        exposure_pending = false;
        lock.unlock();
        log("Exposure did not end in time, starting a new one", Log_Level::error);
        ask_ahead("after the time-out");
        log_and_throw("Timeout while waiting for CCD_IMAGE");
    }
    if (device_lost.load() || !server_connected.load())
        throw Orvantel::External_Change("Disconnect");
    if (staged.empty())
        return outputs();   // cancelled: nothing new, the engine's buffer is as it was
    Staged_Image image = std::move(staged.front());
    staged.pop_front();
    const bool ask_next = streaming && !exposure_pending && staged.empty();
    lock.unlock();
    if (ask_next)
        ask_ahead("after the read");
    if (!image.refused.empty()) {
        // Logged when it was dropped.
        if (image.unusable)
            throw Orvantel::Frame_Refused(image.refused);
        throw std::runtime_error(image.refused);
    }

    const Raw_Geometry g = image.geometry;
    const void*& block = sizeof(T) == 2 ? engine_block_16 : engine_block_8;
    size_t& capacity = sizeof(T) == 2 ? engine_capacity_16 : engine_capacity_8;
    // Never smaller than the resolution the window was given (within the sensor) either: its
    // readers (the histogram) may take that many samples before they learn the image's size.
    const size_t needed = std::max(g.samples(), chosen_samples());
    if (!buffer || buffer != block || capacity < needed) {
        T* fresh = new T[needed]();
        replace_buffer(buffer, fresh);
        block = fresh;
        capacity = needed;
    }
    Raw_Image view;
    view.samples = image.samples;
    view.geometry = g;
    copy_raw_samples(view, buffer);
    note_delivered_start(image.started_us);
    {
        std::lock_guard hold(frame_lock);
        spent.push_back(std::move(image));
    }

    if (g != reported) {
        reported = g;
        geometry_pending = true;
    }
    frame_delivered = true;
    return outputs();
}

bool Indigo_Camera::read_frame_16(uint16_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits)
{
    return read_frame(buffer, width, height, bits);
}

bool Indigo_Camera::read_frame_8(uint8_t*& buffer, uint16_t& width, uint16_t& height, uint16_t& bits)
{
    return read_frame(buffer, width, height, bits);
}

bool Indigo_Camera::acknowledge_frame_change() { return geometry_pending.exchange(false); }

size_t Indigo_Camera::chosen_samples() const
{
    const Raw_Geometry sensor = announced_geometry();
    return size_t(std::min(width, sensor.width)) * std::min(height, sensor.height);
}

} // namespace Orvantel_INDIGO
