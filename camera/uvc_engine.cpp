/*
 * Runs capture for UVC cameras: the constructor sizes buffers for the stream's pixel format, and
 * each pass of the loop reads a frame, converts and flips it, and hands it to processing, saving
 * or integration. format_code selects the branch in every step, so the steps must agree on which
 * buffer holds which format. Formats that need conversion or a copying flip are read into input
 * buffers, while MJPEG and RGB24 arrive directly in rgb24. Other threads get frame pointers
 * through serve, which takes calibration_lock and buffer_lock in turn.
 */
#include "camera/uvc_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/calibration_engine.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

#include <array>
#include <cstring>
#include <new>

namespace Orvantel {

namespace F = Uvc_Formats;

namespace {

inline uint8_t clamp_byte(double v)
{
    // The fraction is dropped, not rounded: 254.9 becomes 254, and -0.5 becomes 0.
    const int i = int(v);   // toward zero
    return i <= 0 ? 0 : i >= 255 ? 255 : uint8_t(i);
}

// Red and blue depend on two bytes each and are tabled in full (64 KiB apiece), computed with
// the same double arithmetic as per pixel; green takes three bytes and is computed per pixel.
struct Yuv_Terms {
    std::vector<uint8_t> red, blue;   // [Y * 256 + V], [Y * 256 + U]
    // Kept as doubles so that green is truncated once, after both terms have been subtracted.
    std::array<double, 256> green_v, green_u;
    Yuv_Terms() : red(65536), blue(65536)
    {
        for (int c = 0; c < 256; ++c) {
            green_v[size_t(c)] = 0.698001 * (c - 128);
            green_u[size_t(c)] = 0.337633 * (c - 128);
        }
        for (int y = 0; y < 256; ++y)
            for (int c = 0; c < 256; ++c) {
                // For Y = 100 and V = 200 this is 100 + 1.370705 * 72 = 198.69, stored as 198. At
                // the top end, Y = 255 with V = 255 gives about 429 and is clamped to 255.
                red[size_t(y * 256 + c)] = clamp_byte(y + 1.370705 * (c - 128));
                blue[size_t(y * 256 + c)] = clamp_byte(y + 1.732446 * (c - 128));
            }
    }
};

const Yuv_Terms& terms()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race for it, and the tables are read-only afterwards.
    static const Yuv_Terms t;
    return t;
}

// Writes output pixel p, counted in pixels and not bytes. A non-null grey plane switches to
// greyscale: Y goes into that plane and into all three channels, the chroma is ignored and bgr has
// no effect.
inline void write_pixel(uint8_t* out, uint8_t* grey, size_t p, int y, int u, int v, bool bgr, const Yuv_Terms& t)
{
    uint8_t* px = out + p * 3;
    if (grey) {
        px[0] = px[1] = px[2] = uint8_t(y);
        grey[p] = uint8_t(y);
        return;
    }
    const uint8_t r = t.red[size_t(y * 256 + v)];
    // For Y = 100 and U = V = 200: 100 - 50.26 - 24.31 = 25.43, stored as 25. With U = V = 128
    // every chroma term is zero and the pixel comes out as grey Y.
    const uint8_t g = clamp_byte((y - t.green_v[size_t(v)]) - t.green_u[size_t(u)]);
    const uint8_t b = t.blue[size_t(y * 256 + u)];
    px[0] = bgr ? b : r;
    px[1] = g;
    px[2] = bgr ? r : b;
}

// Maps an output position to the source sample it shows: flip 1 mirrors columns, 2 mirrors rows, 3
// both, and other values change nothing. In a 4 by 3 frame with flip 3, output (0, 0) reads column
// 3 of row 2, index 11.
inline size_t source_index(int x, int y, int width, int height, int flip)
{
    const int xs = (flip == 1 || flip == 3) ? width - 1 - x : x;
    const int ys = (flip == 2 || flip == 3) ? height - 1 - y : y;
    return size_t(ys) * size_t(width) + size_t(xs);
}

template <typename T>
T* data_or_null(std::vector<T>& v)
{
    return v.empty() ? nullptr : v.data();
}

// Turns an allocation failure into a runtime_error, so the constructor fails with a readable text.
template <typename T>
void allocate_zeroed(std::vector<T>& buffer, size_t samples)
{
    try {
        buffer.assign(samples, T(0));
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Bad alloc in the UVC engine constructor");
    }
}

} // namespace

// A pixel's chroma is the U and V of its pair (Y0 U Y1 V); walking the output pixels and taking
// each one's mirrored source pixel gives the group orders of every flip mode (horizontal: each
// row's groups right to left, Y1 first; both: the frame's last group first).
void convert_yuyv(const uint8_t* source, uint8_t* rgb, uint8_t* grey, int width, int height, int flip, bool bgr)
{
    const Yuv_Terms& t = terms();
    if (flip == 0) {
        // The frame's groups in memory order.
        const size_t pixels = size_t(width) * size_t(height);
        // Stops before an incomplete pair: with 5 pixels it handles 0 to 3 and leaves pixel 4 to
        // the odd case below.
        for (size_t p = 0; p + 1 < pixels; p += 2) {
            const uint8_t* g = source + p * 2;
            write_pixel(rgb, grey, p, g[0], g[1], g[3], bgr, t);
            write_pixel(rgb, grey, p + 1, g[2], g[1], g[3], bgr, t);
        }
        if (pixels % 2) {
            // An odd pixel count leaves the last pixel without its V byte.
            const uint8_t* g = source + (pixels - 1) * 2;
            // 128 is the neutral chroma value, so the missing V contributes nothing to red or
            // green.
            write_pixel(rgb, grey, pixels - 1, g[0], g[1], 128, bgr, t);
        }
        return;
    }
    const size_t total = size_t(width) * size_t(height) * 2;
    size_t p = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++p) {
            const size_t s = source_index(x, y, width, height, flip);
            // Clearing the lowest bit finds the first pixel of the pair, and two bytes per pixel
            // give its offset. Source pixel 5 belongs to the group at byte 8, so its Y is at 10, U
            // at 9 and V at 11.
            const size_t pair = (s & ~size_t(1)) * 2;
            // An odd frame ends without its last V: for 5 pixels total is 10, and the last group
            // would need byte 11.
            const int v = pair + 3 < total ? source[pair + 3] : 128;
            write_pixel(rgb, grey, p, source[s * 2], source[pair + 1], v, bgr, t);
        }
}

// The source holds a full-size Y plane, then U, then V, each halved in both directions. At 640 by
// 480, Y takes 307200 bytes and U and V take 76800 each, so V starts at byte 384000.
void convert_i420(const uint8_t* source, uint8_t* rgb, uint8_t* grey, int width, int height, int flip, bool bgr)
{
    const Yuv_Terms& t = terms();
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma = size_t(width / 2) * size_t(height / 2);
    const uint8_t* u_plane = source + luma;
    const uint8_t* v_plane = u_plane + chroma;
    size_t p = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++p) {
            const int xs = (flip == 1 || flip == 3) ? width - 1 - x : x;
            const int ys = (flip == 2 || flip == 3) ? height - 1 - y : y;
            // Each 2 by 2 block of pixels shares one chroma sample: in a frame 8 wide, column 5 of
            // row 3 uses sample 1 * 4 + 2 = 6.
            const size_t c = size_t(ys / 2) * size_t(width / 2) + size_t(xs / 2);
            // An odd width or height has a last column or row without its own chroma sample.
            const size_t cc = chroma ? std::min(c, chroma - 1) : 0;
            // A frame less than two pixels wide or high has no chroma samples at all and is
            // converted with neutral values.
            const int u = chroma ? u_plane[cc] : 128;
            const int v = chroma ? v_plane[cc] : 128;
            write_pixel(rgb, grey, p, source[size_t(ys) * size_t(width) + size_t(xs)], u, v, bgr, t);
        }
}

void convert_rgb565(const uint16_t* source, uint8_t* rgb, int width, int height, int flip)
{
    size_t p = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, ++p) {
            const uint16_t w = source[source_index(x, y, width, height, flip)];
            uint8_t* px = rgb + p * 3;
            // The 5, 6 and 5 bit fields are moved to the top of their bytes and the low bits stay
            // zero, so 0xFFFF becomes 248, 252, 248. Red is written first whatever the output
            // wants.
            px[0] = uint8_t((w >> 8) & 0xF8);
            px[1] = uint8_t((w >> 3) & 0xFC);
            px[2] = uint8_t((w << 3) & 0xFF);
        }
}

// Source and destination must not overlap: memcpy forbids it, and mirrored rows would be read
// after being overwritten. An empty or negative size copies nothing.
template <typename T>
void flip_copy_frame(const T* source, T* destination, int width, int height, int flip)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t n = size_t(width) * size_t(height);
    if (flip == 0) {
        std::memcpy(destination, source, n * sizeof(T));
        return;
    }
    // Destination sample (r, c) takes the source sample of the mirrored row and/or column.
    const size_t w = size_t(width), h = size_t(height);
    for (size_t r = 0; r < h; ++r) {
        T* out = destination + r * w;
        if (flip == 1) {
            const T* in = source + r * w;
            for (size_t c = 0; c < w; ++c)
                out[c] = in[w - 1 - c];
        } else if (flip == 2) {
            std::memcpy(out, source + (h - 1 - r) * w, w * sizeof(T));
        } else {
            // Reached for flip 3, and for any other value that is not 0, 1 or 2.
            const T* in = source + (h - 1 - r) * w;   // n - 1 - i
            for (size_t c = 0; c < w; ++c)
                out[c] = in[w - 1 - c];
        }
    }
}

// The template body is in this source file, so other sources can link only against the sample
// types instantiated here.
template void flip_copy_frame(const uint8_t*, uint8_t*, int, int, int);
template void flip_copy_frame(const uint16_t*, uint16_t*, int, int, int);

// ===== engine =========================================================================================

uvc_Engine::uvc_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                       Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    traits.tag = "[UVC_ENGINE]";
    family_tag = traits.tag;
    traits.snapshot_log = "[UVC_ENGINE] Taking snapshot after delaying";
    traits.save_tag = traits.unsupported_tag = "UVC_ENGINE";
    bit_depth = 8;
    init_from_driver();
    // Uses the dimensions as they stand after init_from_driver; the buffers below are fixed to
    // that size.
    const size_t px = size_t(width) * height;
    const int32_t code = format_code;
    if (code == F::y800) {
        allocate_zeroed(grey8, px);
        allocate_zeroed(input8, px);
        channels = 1;
    } else if (code == F::yuyv || code == F::i420) {
        // Two bytes per pixel is exactly what YUYV needs and more than the one and a half of I420.
        allocate_zeroed(input8, px * 2);
        allocate_zeroed(rgb24, px * 3);
        channels = 3;
    } else if (code == F::mjpeg || code == F::mjpeg_alt) {
        allocate_zeroed(rgb24, px * 3);
        channels = 3;
        driver->on_stream_format();
    } else if (code >= F::raw8_first && code <= F::raw8_last) {
        allocate_zeroed(input8, px);
        allocate_zeroed(raw8, px);
        channels = uint16_t(channels_by_mode());
    } else if (code == F::y16) {
        prepare_driver_16(true);
        allocate_zeroed(input16, px);
        allocate_zeroed(mono16, px);
        channels = 1;
        bit_depth = 16;
    } else if (code == F::rgb565) {
        allocate_zeroed(rgb565_frame, px);
        allocate_zeroed(rgb24, px * 3);
        channels = 3;
    } else if (code == F::rgb24) {
        allocate_zeroed(rgb24, px * 3);
        channels = 3;
        native_colour_order = driver->get_native_colour_order();
    } else {
        // No buffer is sized on this path, and read_frame returns false for such a format.
        log_line("[UVC] Unable to allocate memory for buffers, drop through", Log_Level::error);
    }
    log_line("[UVC_ENGINE] Constructed Engine", Log_Level::constructed);
}

uvc_Engine::~uvc_Engine() { log_line("[UVC_ENGINE] Destroyed Engine", Log_Level::destroyed); }

int uvc_Engine::frame_loop()
{
    // The start delay, in seconds, cut short when the stream is stopped meanwhile.
    const int64_t delay_ms = settings ? int64_t(settings->start_delay_s) * 1000 : 0;
    // Waiting in 10 ms steps lets a stop end the delay early: a delay of 2 s is 200 steps, with
    // stream_active checked before each.
    for (int64_t waited = 0; waited < delay_ms && state->stream_active.load(); waited += 10)
        sleep_ms(10);
    const int end = run_family_loop(traits);
    // last_error was filled by on_read_failure when it ended the loop with this code; other end
    // codes are returned without a report.
    if (end == Ids::loop_failed) {
        log_line("[UVC_ENGINE] " + last_error, Log_Level::error);
        Orv_SendEvent_text(main_handler, last_error, Ids::msg_critical_error);
    }
    return end;
}

bool uvc_Engine::raw_format() const
{
    const int32_t code = format_code;
    return code >= F::raw8_first && code <= F::raw8_last;
}

bool uvc_Engine::bgr_output() const { return !output_takes_rgb(); }

// Colour formats get no grey8 from the constructor, so it is allocated when greyscale is first
// needed. A buffer that is already large enough keeps its contents.
void uvc_Engine::ensure_grey()
{
    const size_t n = size_t(width) * height;
    if (grey8.size() < n)
        grey8.assign(n, 0);
}

void uvc_Engine::mean_8(const std::vector<uint8_t>& buffer, int samples)
{
    if (state->measure_mean.load() && !buffer.empty())
        measure_mean_8(buffer.data(), samples);
}

bool uvc_Engine::read_frame()
{
    const int32_t code = format_code;
    try {
        if (code == F::y800 || code == F::yuyv || code == F::i420 || raw_format())
            driver->get_frame_8(input8.data());
        else if (code == F::mjpeg || code == F::mjpeg_alt || code == F::rgb24)
            driver->get_frame_8(rgb24.data());
        else if (code == F::y16)
            driver->get_frame_16(input16.data());
        else if (code == F::rgb565)
            driver->get_frame_16(rgb565_frame.data());
        else
            return false;
    } catch (const Camera_Lost&) {
        // Rethrown so the failure still travels the normal route with its text; the flag tells
        // on_read_failure that a further read is pointless.
        camera_lost = true;
        throw;
    }
    return true;
}

Video_Engine::Read_Outcome uvc_Engine::on_read_failure(const Read_Failure& f, int64_t, int& end_code,
                                                       std::unique_lock<std::mutex>& frame)
{
    const std::string text = f.kind == Read_Failure::exception ? f.text : std::string("Unknown error during exposing");
    if (camera_lost) {
        // Reading again cannot bring the camera back: the loop ends with the driver's text.
        camera_lost = false;
        // The paths that end the loop or go to the next pass release the frame lock, while the
        // cancelled path keeps it for processing.
        frame.unlock();
        last_error = text;
        end_code = Ids::loop_failed;
        return Read_Outcome::end_loop;
    }
    if (state->exposure_cancelled.load()) {
        log_line("[UVC_ENGINE] Exposure cancelled", Log_Level::error);
        return Read_Outcome::process;
    }
    frame.unlock();
    log_line("[UVC_ENGINE] Exposure failed: " + text, Log_Level::error);
    // Pauses after the unlock, so the frame lock stays free during the 100 ms before the next
    // attempt.
    sleep_ms(100);
    return Read_Outcome::next_pass;
}

bool uvc_Engine::process_by_format()
{
    const int32_t code = format_code;
    const int flip = state->flip_mode.load();
    const bool grey_on = state->greyscale.load();
    const int w = width, h = height;
    if (code == F::y800) {
        flip_copy_frame(input8.data(), grey8.data(), w, h, flip);
        mean_8(grey8, 1);
        process_mono_8(grey8.data(), 8);
    } else if (code == F::yuyv || code == F::i420) {
        uint8_t* grey = nullptr;
        if (grey_on) {
            // Must come before data() is taken, since growing the vector moves its storage.
            ensure_grey();
            grey = grey8.data();
        }
        // Conversion and flip happen in one pass from input8, and a null grey pointer selects
        // colour output.
        if (code == F::yuyv)
            convert_yuyv(input8.data(), rgb24.data(), grey, w, h, flip, bgr_output());
        else
            convert_i420(input8.data(), rgb24.data(), grey, w, h, flip, bgr_output());
        if (grey_on) {
            process_mono_8(grey8.data(), 8);
            if (code == F::yuyv)
                mean_8(grey8, 1);
        } else {
            process_colour_8(rgb24.data(), rgb24, 8, false);
            if (code == F::yuyv)
                mean_8(rgb24, 3);
        }
    } else if (code == F::mjpeg || code == F::mjpeg_alt) {
        if (grey_on) {
            // Reducing to grey before flipping leaves one byte per pixel to move instead of three.
            rgb_to_grey(rgb24.data(), grey8);
            if (flip)
                flip_frame_8(grey8.data(), 1, 1, flip);
            process_mono_8(grey8.data(), 8);
            mean_8(grey8, 1);
        } else {
            if (flip)
                flip_frame_8(rgb24.data(), 3, 3, flip);
            process_colour_8(rgb24.data(), rgb24, 8, false);
            mean_8(rgb24, 3);
        }
    } else if (raw_format()) {
        flip_copy_frame(input8.data(), raw8.data(), w, h, flip);
        mean_8(raw8, 1);
        // raw8 keeps the flipped raw samples while rgb24 takes the colour result, so
        // write_by_format can save either one depending on channels.
        process_colour_8(raw8.data(), rgb24, 8, true);
    } else if (code == F::y16) {
        flip_copy_frame(input16.data(), mono16.data(), w, h, flip);
        if (state->measure_mean.load())
            measure_mean_16(mono16.data(), 1);
        process_mono_16(mono16.data(), 16);
    } else if (code == F::rgb565) {
        convert_rgb565(rgb565_frame.data(), rgb24.data(), w, h, flip);
        // The order is passed explicitly because convert_rgb565 writes red first, unlike the YUV
        // converters, which follow bgr_output.
        process_colour_8(rgb24.data(), rgb24, 8, false, Rgb_Order::rgb);
    } else if (code == F::rgb24) {
        const bool rgb_out = output_takes_rgb();
        // The swap depends on both the driver's reported order and the wanted output; values other
        // than 1 and 4 pass through unchanged. It runs before the greyscale branch, so both paths
        // see the same channel order.
        if ((native_colour_order == 1 && rgb_out) || (native_colour_order == 4 && !rgb_out))
            swap_red_blue_8(rgb24.data());
        if (grey_on) {
            rgb_to_grey(rgb24.data(), grey8);
            if (flip)
                flip_frame_8(grey8.data(), 1, 1, flip);
            process_mono_8(grey8.data(), 8);
        } else {
            if (flip)
                flip_frame_8(rgb24.data(), 3, 3, flip);
            mean_8(rgb24, 3);
            process_colour_8(rgb24.data(), rgb24, 8, false);
        }
    } else {
        return false;
    }
    return true;
}

bool uvc_Engine::write_by_format()
{
    const int32_t code = format_code;
    // Tested before the format, so integration or greyscale takes precedence over the per-format
    // choice below.
    if (state->integration_active.load() || state->greyscale.load())
        return save_current_frame(data_or_null(grey8));
    // The next test takes every code from yuyv to mjpeg_alt as an rgb24 frame, as
    // integrate_by_format and calculate_colour_mode also do. A new code numbered inside that range
    // would be treated the same way.
    if (code == F::y800)
        save_handler->save_frame_8bit(grey8.data(), frames_saved);
    else if ((code >= F::yuyv && code <= F::mjpeg_alt) || code == F::rgb24)
        save_handler->save_frame_8bit(rgb24.data(), frames_saved);
    else if (raw_format() || code == F::rgb565)
        save_handler->save_frame_8bit(channels == 3 ? data_or_null(rgb24) : data_or_null(raw8), frames_saved);
    else if (code == F::y16)
        save_handler->save_frame_16bit(mono16.data(), frames_saved);
    else {
        report_unsupported_save_format(traits.unsupported_tag);
        return false;
    }
    return true;
}

void uvc_Engine::integrate_by_format()
{
    const int32_t code = format_code;
    if (code == F::y800) {
        integrator->add_frame(grey8.data(), 1);
    } else if ((code >= F::yuyv && code <= F::mjpeg_alt) || code == F::rgb24) {
        if (state->greyscale.load())
            integrator->add_frame(data_or_null(grey8), 1);
        else
            integrator->add_frame(rgb24.data(), 3);
    } else if ((raw_format() || code == F::rgb565) && channels == 3) {
        // Raw frames are integrated from their colour result; single-channel raw and y16 frames
        // add nothing here.
        integrator->add_frame(data_or_null(rgb24), 3);
    }
}

void uvc_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    const int32_t code = format_code;
    if (code == F::y800)
        colour_mode_fixed(Ids::ser_mono, 1, integration_depth());
    else if (code >= F::yuyv && code <= F::mjpeg_alt)
        colour_mode_fixed(Ids::ser_rgb, 3, integration_depth());
    else if (raw_format())
        colour_mode_raw(integration_depth());
    else if (code == F::y16)
        colour_mode_fixed(Ids::ser_mono, 1, 16);
    else if (code == F::rgb24)
        colour_mode_fixed(Ids::ser_rgb, 3, 8);
    else
        unknown_pixel_format(false);
    // Comes last so that it acts on the mode just chosen above.
    greyscale_override();
}

// Common route for handing out a frame pointer. With a calibration mode above 9 and raw preview
// on, the caller gets the calibration engine's copy, or null when there is no engine; otherwise
// pick chooses a live buffer.
template <typename T, typename Pick>
T* uvc_Engine::serve(Pick pick)
{
    const int cal = state->calibration_mode.load();
    if (cal > 9 && state->raw_preview.load()) {
        if (!calibration)
            return nullptr;
        // The branch for the other sample size is discarded at compile time; its pointer type
        // would not convert to T*.
        if constexpr (sizeof(T) == 1)
            return const_cast<uint8_t*>(calibration->get_calibrated_copy_8());
        else
            return const_cast<uint16_t*>(calibration->get_calibrated_copy_16());
    }
    if (cal != Ids::calibration_off) {
        // The guard ends with this block, so calibration_lock is released before buffer_lock is
        // taken and the two are not held together here.
        std::lock_guard wait(calibration_lock);   // a calibration in progress finishes first
    }
    std::lock_guard display_guard(buffer_lock);
    return pick();
}

uint8_t* uvc_Engine::current_frame_8(bool for_saving)
{
    return serve<uint8_t>([&]() -> uint8_t* {
        const int32_t code = format_code;
        if (code == F::y800)
            return data_or_null(grey8);
        // Both buffers may exist at once, so the current greyscale setting decides which one holds
        // the latest result.
        if (code == F::yuyv || code == F::i420)
            return state->greyscale.load() ? data_or_null(grey8) : data_or_null(rgb24);
        if (code == F::mjpeg || code == F::mjpeg_alt || code == F::rgb565 || code == F::rgb24)
            return data_or_null(rgb24);
        if (raw_format())
            return pick_raw_or_rgb(for_saving, raw8, rgb24);
        return nullptr;
    });
}

uint16_t* uvc_Engine::current_frame_16(bool)
{
    // The constructor sizes mono16 for y16 alone; while it is empty, the caller gets null.
    return serve<uint16_t>([&] { return data_or_null(mono16); });
}

} // namespace Orvantel
