/*
 * Turns camera samples into the RGBA picture the preview shows. convert_to_display leaves the two
 * automatic stretches to Image_Transforms; otherwise it works out a display value per sample, for
 * 8 and 16-bit data through a table that map_samples then applies to the whole frame. Equalising,
 * inverting and white balance follow, in that order, on the finished RGBA bytes. downsample_frame
 * and mark_saturated_pixels are separate passes over raw samples, the second writing its own
 * overlay. Row and pixel work on large frames is shared over OpenCV's pool in ranges that do not
 * overlap, so it needs no locks.
 */
#include "preview/display_conversion.h"

#include "app/capture_state.h"
#include "preview/image_transforms.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>

namespace Orvantel {

namespace {

int clamp_display(double t)
{
    if (!(t > 0.0)) // also catches NaN
        return 0;
    if (t >= 255.0)
        return 255;
    return static_cast<int>(t);
}

// asinh(x / e) / asinh(1 / e), which tends to 1 (x > 0) or 0 as e goes to 0.
double hyperbolic_ratio(double x, double e)
{
    // Without this case x / e and 1 / e would be infinite or NaN, and so would the quotient.
    if (e == 0.0)
        return x > 0.0 ? 1.0 : 0.0;
    // x = 1 gives exactly 1 for every e. Small values are lifted: x = 0.5 with e = 0.1 gives
    // asinh(5) / asinh(10) = 2.312 / 2.998 = 0.771.
    return std::asinh(x / e) / std::asinh(1.0 / e);
}

} // namespace

int stretch_sample(double sample, int32_t black, int32_t white, int code, int32_t gain, double factor,
                   int32_t scale, double offset)
{
    // From here on w is positive, so the divisions h / w below need no check of their own.
    if (white <= 0)
        return 0;
    const double h = static_cast<double>(gain) * sample;
    const double w = white;
    const double b = black;
    double t = 0.0;
    switch (code) {
    case Stretch::clipping:
        // The levels play no part here beyond the test above: with gain 2 a sample of 100 shows as
        // 200, and one of 128 gives 256 and is cut to 255.
        t = h;
        break;
    case Stretch::hyperbolic: {
        // The curve is scaled up first and the black and white window is laid over the result.
        // With gain 1, offset 0, scale 10, black 0 and white 1000, a sample of 1000 gives asinh(1)
        // * 1000 = 881.4, shown as 224.
        const double numerator = std::asinh(h / w - offset) * scale * 100.0 - b;
        t = (w == b) ? (numerator > 0.0 ? 255.0 : 0.0) : numerator / (w - b) * 255.0;
        break;
    }
    case Stretch::simple_hyperbolic_1:
        // Black does not open a window here, it lowers the result by b / 255 display steps. With h
        // / w = 0.5, factor 0.1 and black 2550 this is 196.7 - 10, shown as 186.
        t = 255.0 * hyperbolic_ratio(h / w, factor) - b / 255.0;
        break;
    case Stretch::simple_hyperbolic_2: {
        if (factor == 0.0) {
            t = (h > 0.0 ? 255.0 : 0.0) - b / 255.0;
        } else {
            // The same curve runs twice, which lifts dark values further. For h / w = 0.5, factor
            // 0.1 and black 0 one pass shows 196; feeding its 0.771 through again shows 233.
            const double inner = hyperbolic_ratio(h / w, factor);
            t = 255.0 * std::asinh(inner / factor) / std::asinh(1.0 / factor) - b / 255.0;
        }
        break;
    }
    default: {
        // Linear window for every other code. The gain acts before black is subtracted: gain 1,
        // black 1000, white 5000 and a sample of 3000 give 2000 / 4000 * 255 = 127.5, shown as
        // 127.
        const double numerator = h - b;
        t = (w == b) ? (numerator > 0.0 ? 255.0 : 0.0) : numerator / (w - b) * 255.0;
        break;
    }
    }
    // Truncation toward zero, then the display range.
    return clamp_display(std::trunc(t));
}

int32_t downsampled_size(int32_t size, int32_t factor)
{
    // Also keeps a zero or negative factor out of the division.
    if (factor < 2)
        return size;
    // Rounded up so a last incomplete group still gets a pixel: 1001 at factor 2 gives 501.
    return static_cast<int32_t>(std::ceil(static_cast<double>(size) / factor));
}

// Every second sample of a row into dst. 16-bit samples go eight at a time: the low half of
// each 32-bit pair, sign-extended so the signed pack keeps it exact.
template <typename T>
void take_even_samples(const T* src, T* dst, int32_t count, int32_t src_count)
{
    int32_t j = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 2) {
        // Sixteen samples read per eight written: never past the end of the source row.
        for (; j + 8 <= count && 2 * j + 16 <= src_count; j += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j + 8));
            // The left shift throws out the odd sample, the arithmetic right shift brings the even
            // one back with its sign. A sample of 65535 becomes -1 and packs to 0xFFFF again; left
            // as 65535 it would saturate to 32767.
            a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packs_epi32(a, b));
        }
    }
#endif
    // Takes what the blocks of eight leave, such as the last 4 of 500, and the whole row for other
    // sample sizes or without SSE2.
    for (; j < count; ++j)
        dst[j] = src[2 * static_cast<size_t>(j)];
}

// Rows are packed without padding on both sides, and destination must hold out_width * out_height
// * channels samples.
template <typename T>
void downsample_frame(const T* source, T* destination, int32_t out_width, int32_t out_height,
                      int32_t source_width, int32_t source_height, int32_t channels, bool use_pool)
{
    if (out_width <= 0 || out_height <= 0 || source_width <= 0 || source_height <= 0)
        return;
    const double sx = static_cast<double>(out_width) / source_width;
    const double sy = static_cast<double>(out_height) / source_height;
    // Source column of every output column, once per frame. Kept per calling thread so a
    // frame allocates nothing; the pool's workers read the caller's table.
    thread_local std::vector<int32_t> column_lookup;
    // The lambda below has to go through this reference. A thread_local variable is not captured,
    // so naming column_lookup inside it would give each worker its own, empty table.
    std::vector<int32_t>& columns = column_lookup;
    columns.resize(static_cast<size_t>(out_width));
    // Eight columns shown as three give 0, 3 and 5. The limit matters when enlarging: two columns
    // shown as four put j = 3 at 1.5, which rounds to 2, one past the end.
    for (int32_t j = 0; j < out_width; ++j)
        columns[j] = std::min(static_cast<int32_t>(std::round(j / sx)), source_width - 1);
    // Where the columns fall at a fixed step (the frame width a multiple of the shown width),
    // a strided copy the compiler vectorises takes the place of the table.
    int32_t step = out_width > 1 ? columns[1] - columns[0] : 1;
    // One column off the grid sets step to 0 and brings the table back: for 0, 3, 5 the step
    // starts as 3, but j = 2 would need 6. A step that passes also proves that j * step stays
    // inside the source row.
    for (int32_t j = 0; j < out_width && step > 0; ++j)
        if (columns[j] != j * step)
            step = 0;
    auto rows = [&](int32_t first_row, int32_t last_row) {
        for (int32_t i = first_row; i < last_row; ++i) {
            // Rows follow the same rounding and limit as the columns. Each output row depends only
            // on its own index, so any split of the rows gives the same picture.
            const int32_t row = std::min(static_cast<int32_t>(std::round(i / sy)), source_height - 1);
            const T* src_row = source + static_cast<size_t>(row) * source_width * channels;
            T* dst = destination + static_cast<size_t>(i) * out_width * channels;
            if (channels == 1 && step == 2) {
                take_even_samples(src_row, dst, out_width, source_width);
            } else if (channels == 1 && step > 0) {
                for (int32_t j = 0; j < out_width; ++j)
                    dst[j] = src_row[static_cast<size_t>(j) * step];
            } else if (channels == 3) {
                for (int32_t j = 0; j < out_width; ++j) {
                    const T* s = src_row + 3 * static_cast<size_t>(columns[j]);
                    dst[0] = s[0];
                    dst[1] = s[1];
                    dst[2] = s[2];
                    dst += 3;
                }
            } else {
                for (int32_t j = 0; j < out_width; ++j)
                    dst[j] = src_row[columns[j]];
            }
        }
    };
    // Large frames are split by rows over OpenCV's worker pool.
    if (!use_pool || static_cast<size_t>(out_width) * out_height < (size_t{1} << 17)) {
        // The limit counts output pixels, not source pixels: 400 x 300 stays on this thread, 512 x
        // 256 reaches 131072 and is split.
        rows(0, out_height);
    } else {
        // parallel_for_ returns only when all rows are done, so the references held by the lambda
        // and the caller's column table stay valid throughout.
        cv::parallel_for_(cv::Range(0, out_height), [&](const cv::Range& range) { rows(range.start, range.end); });
    }
}

uint32_t saturation_threshold(int32_t bit_depth, uint32_t adc_bits, bool samples_shifted)
{
    if (bit_depth == 8)
        return 255;
    // A 10, 12 or 14-bit converter's top value, or that value moved to the top of 16 bits.
    if (adc_bits != 10 && adc_bits != 12 && adc_bits != 14)
        return 65535;
    // For 12 bits the top is 4095; samples moved up by 4 bits reach 65520, never 65535, so the
    // threshold has to move with them.
    const uint32_t top = (1u << adc_bits) - 1;
    return samples_shifted ? top << (16 - adc_bits) : top;
}

template <typename T>
void mark_saturated_pixels(const T* samples, size_t pixels, int32_t channels, uint32_t threshold, uint8_t r,
                           uint8_t g, uint8_t b, uint8_t* overlay)
{
    // Pixels below the threshold keep alpha 0 and stay transparent in the overlay.
    std::memset(overlay, 0, pixels * 4);
    const uint32_t marker = static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) |
                            (static_cast<uint32_t>(b) << 16) | (255u << 24);
    auto paint = [&](size_t i) { std::memcpy(overlay + 4 * i, &marker, 4); };
    if (channels == 3) {
        for (size_t i = 0; i < pixels; ++i) {
            const T* p = samples + 3 * i;
            if (p[0] >= threshold || p[1] >= threshold || p[2] >= threshold)
                paint(i);
        }
    } else {
        for (size_t i = 0; i < pixels; ++i)
            if (samples[i] >= threshold)
                paint(i);
    }
}

namespace {

// The software-control chain of one 0..255 value.
inline uint8_t software_chain(const Image_Transforms& transforms, int value)
{
    int32_t g = transforms.apply_software_gain(static_cast<float>(value));
    // Negative results of the gain step are raised to 0 before they go on to gamma and contrast.
    if (g < 1)
        g = 0;
    // apply_brightness works on a pixel in a buffer, so the value passes through a scratch pixel
    // and its first byte is read back.
    uint8_t pixel[4] = {0, 0, 0, 0};
    transforms.apply_brightness(pixel, 0, transforms.apply_gamma_contrast(g));
    return pixel[0];
}

// first and last count pixels, not samples, with last excluded. The table is indexed unchecked, so
// it needs an entry for every value T can hold.
template <typename T>
void map_range(size_t first, size_t last, int32_t channels, const T* samples, uint8_t* rgba, const uint8_t* table)
{
    // One 32-bit store per pixel, alpha 255 in the top byte (little-endian RGBA).
    if (channels == 3) {
        for (size_t i = first; i < last; ++i) {
            const T* s = samples + 3 * i;
            const uint32_t pixel = static_cast<uint32_t>(table[s[0]]) | (static_cast<uint32_t>(table[s[1]]) << 8) |
                                   (static_cast<uint32_t>(table[s[2]]) << 16) | 0xff000000u;
            std::memcpy(rgba + 4 * i, &pixel, 4);
        }
    } else {
        for (size_t i = first; i < last; ++i) {
            const uint32_t v = table[samples[i]];
            const uint32_t pixel = v | (v << 8) | (v << 16) | 0xff000000u;
            std::memcpy(rgba + 4 * i, &pixel, 4);
        }
    }
}

// The lookup pass is split into stripes over OpenCV's worker pool: it is bound by memory
// bandwidth, which one core does not saturate.
template <typename T>
void map_samples(size_t pixels, int32_t channels, const T* samples, uint8_t* rgba, const uint8_t* table)
{
    constexpr size_t stripe = 1 << 16;
    // Up to 131072 pixels stay on the calling thread.
    if (pixels <= 2 * stripe) {
        map_range(0, pixels, channels, samples, rgba, table);
        return;
    }
    // Rounded up so the remainder gets a stripe: 200000 pixels make 4, and the limit on last below
    // ends the fourth at 200000 instead of 262144.
    const int stripes = static_cast<int>((pixels + stripe - 1) / stripe);
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        const size_t first = static_cast<size_t>(range.start) * stripe;
        const size_t last = std::min(pixels, static_cast<size_t>(range.end) * stripe);
        map_range(first, last, channels, samples, rgba, table);
    });
}

} // namespace

template <typename T>
void convert_to_display(size_t pixels, int32_t channels, int32_t bit_depth, int32_t width, int32_t height,
                        const T* samples, uint8_t* rgba, const Display_Levels& levels, Capture_State& state,
                        Image_Transforms& transforms, std::vector<uint8_t>& work)
{
    // Read once, so a change of mode during the conversion cannot mix two stretches in one frame.
    const int code = state.stretch_mode.load();
    const bool colour = channels != 1;
    // An 8-bit frame in this mode goes on to the last branch, where its values are taken
    // unstretched. The advanced mode below applies at every depth.
    if (bit_depth > 8 && code == Stretch::auto_standard) {
        transforms.auto_stretch_standard(samples, pixels, rgba, colour);
    } else if (code == Stretch::auto_advanced) {
        transforms.auto_stretch_advanced(samples, pixels, rgba, static_cast<double>(state.stretch_strength.load()),
                                         state.stretch_gamma_x100.load() / 100.0, colour);
    } else {
        // Controls already applied to the samples must not be applied a second time here.
        const bool controls = state.sw_controls_active.load() && !state.sw_controls_in_data.load();
        const bool stretch = bit_depth > 8;
        const int32_t gain = state.stretch_gain.load();
        const double factor = state.asinh_factor.load();
        const int32_t scale = state.asinh_scale.load();
        const double offset = state.asinh_offset.load();
        auto display_value = [&](double s) {
            const int v = stretch ? stretch_sample(s, levels.black_point, levels.white_point, code, gain, factor,
                                                   scale, offset)
                                  : static_cast<int>(s);
            return controls ? software_chain(transforms, v) : static_cast<uint8_t>(v);
        };
        if constexpr (sizeof(T) <= 2) {
            // Every sample value maps the same way within a frame: one table per frame,
            // then a plain lookup per sample.
            const size_t levels_count = size_t{1} << (8 * sizeof(T));
            // The table only grows. After a 16-bit frame an 8-bit one uses just the first 256
            // entries, and the entries in use are rewritten for each frame.
            if (work.size() < levels_count)
                work.resize(levels_count);
            if (!stretch && !controls) {
                for (size_t s = 0; s < levels_count; ++s)
                    work[s] = static_cast<uint8_t>(s);
            } else {
                // The costly asinh work is bounded by the table, at most 65536 values, however
                // many pixels the frame has.
                for (size_t s = 0; s < levels_count; ++s)
                    work[s] = display_value(static_cast<double>(s));
            }
            map_samples(pixels, channels, samples, rgba, work.data());
        } else {
            // 32-bit samples have too many values for a table, so each is computed on its own.
            const size_t count = pixels * (channels == 3 ? 3 : 1);
            for (size_t k = 0; k < count; ++k) {
                const uint8_t v = display_value(static_cast<double>(samples[k]));
                if (channels == 3) {
                    // k / 3 is the pixel and k % 3 the channel: sample 7 goes to byte 9, the green
                    // of pixel 2, and sample 8 then also sets that pixel's alpha.
                    rgba[4 * (k / 3) + k % 3] = v;
                    if (k % 3 == 2)
                        rgba[4 * (k / 3) + 3] = 255;
                } else {
                    uint8_t* o = rgba + 4 * k;
                    o[0] = v;
                    o[1] = v;
                    o[2] = v;
                    o[3] = 255;
                }
            }
        }
    }
    // The remaining passes work on the RGBA image whichever branch filled it. They go by width and
    // height where the code above goes by pixels, so the two must describe the same frame.
    if (state.equalise_display.load())
        transforms.equalise_histogram(rgba, width, height, 255, state.equalise_percent.load() / 100.0);
    if (state.invert_display.load())
        transforms.invert_colours(rgba, width, height);
    if (channels == 3 && state.software_wb_mode.load() == 1)
        transforms.apply_white_balance(rgba, state.software_wb_algorithm.load(), static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height), state.wb_brightness_correction.load(), true);
}

// The template bodies live in this source file, so other files can link only to the sample types
// instantiated here; a new type needs its own line below.
#define ORV_INSTANTIATE(T)                                                                                    \
    template void downsample_frame<T>(const T*, T*, int32_t, int32_t, int32_t, int32_t, int32_t, bool);            \
    template void mark_saturated_pixels<T>(const T*, size_t, int32_t, uint32_t, uint8_t, uint8_t, uint8_t,   \
                                           uint8_t*);                                                         \
    template void convert_to_display<T>(size_t, int32_t, int32_t, int32_t, int32_t, const T*, uint8_t*,       \
                                        const Display_Levels&, Capture_State&, Image_Transforms&,             \
                                        std::vector<uint8_t>&);
ORV_INSTANTIATE(uint8_t)
ORV_INSTANTIATE(uint16_t)
ORV_INSTANTIATE(uint32_t)
#undef ORV_INSTANTIATE

} // namespace Orvantel
