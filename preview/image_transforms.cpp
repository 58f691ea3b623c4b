/*
 * Changes 8-bit pixel buffers in place (inversion, histogram equalisation, white balance) and
 * turns 8-, 16- or 32-bit samples into RGBA bytes with a percentile-based asinh stretch. The only
 * pixel data held between calls is one kept frame copy, which the brightness correction compares
 * with the balanced frame. The public stretch overloads choose a preset and hand over to one
 * template, which measures two percentiles per channel, builds a curve from them and writes the
 * output bytes.
 */
#include "preview/image_transforms.h"

#include "app/log.h"

#include <opencv2/core.hpp>
#include <opencv2/xphoto/white_balance.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Orvantel {

Image_Transforms::Image_Transforms(const Display_Lookup_Tables* tables, Capture_State* state)
    : lookup_tables(tables), capture_state(state)
{
}

Image_Transforms::~Image_Transforms()
{
    // The buffer belongs to this object alone, as copying is deleted. It is still null if no frame
    // was ever kept, and delete[] accepts that.
    delete[] kept_frame_8;
}

void Image_Transforms::invert_colours(uint8_t* rgba, int32_t width, int32_t height)
{
    // A negative size would become a huge size_t in the product below, so it has to be turned away
    // first.
    if (width <= 0 || height <= 0)
        return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = rgba + 4 * i;
        // The operand is promoted to int, so ~200 is -201; the cast brings it back to the byte 55,
        // which is 255 - 200.
        p[0] = static_cast<uint8_t>(~p[0]);
        p[1] = static_cast<uint8_t>(~p[1]);
        p[2] = static_cast<uint8_t>(~p[2]);
    }
}

// Builds one histogram over all bytes, turns its running sum into a map and applies the map
// through a 256-entry table. Example with top_level 255 and the four bytes 10, 10, 20, 30: the
// lowest value 10 maps to 0, 20 to round(1 * 127.5) = 128 and 30 to 255.
void Image_Transforms::equalise_histogram(uint8_t* rgba, int32_t width, int32_t height, int32_t top_level,
                                          double blend)
{
    // Byte values index both the histogram and the map, so each needs at least 256 entries.
    if (width <= 0 || height <= 0 || top_level < 255)
        return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<uint32_t> histogram(static_cast<size_t>(top_level) + 1, 0);
    for (size_t i = 0; i < bytes; ++i)
        ++histogram[rgba[i]];

    int32_t m = 0;
    while (m <= top_level && histogram[m] == 0)
        ++m;
    // The count of the lowest value present. It is left out of the running sum, so that value maps
    // to 0 and the highest one present reaches top_level.
    const uint64_t f = histogram[m];
    // With a single value in the buffer, bytes - f would be 0 and the scale below would divide by
    // it.
    if (f == bytes) {
        std::memset(rgba, std::min(m, 255), bytes);
        return;
    }

    std::vector<int32_t> map(static_cast<size_t>(top_level) + 1, 0);
    const double q = static_cast<double>(top_level) / static_cast<double>(bytes - f);
    uint64_t sum = 0;
    for (int32_t j = m + 1; j <= top_level; ++j) {
        sum += histogram[j];
        const auto value = static_cast<int32_t>(std::round(static_cast<double>(sum) * q));
        map[j] = std::clamp(value, 0, top_level);
    }

    // 256 possible byte values: blend once per value, then map every byte.
    uint8_t result[256];
    for (int v = 0; v < 256; ++v) {
        const int e = std::clamp(map[v], 0, 255);
        // With blend 0.5, a byte of 20 that equalises to 128 becomes 64 + 10 = 74.
        const double mixed = std::round(e * blend + v * (1.0 - blend));
        result[v] = static_cast<uint8_t>(std::clamp(mixed, 0.0, 255.0));
    }
    for (size_t i = 0; i < bytes; ++i)
        rgba[i] = result[rgba[i]];
}

void Image_Transforms::keep_frame_copy_8(const uint8_t* frame, uint32_t width, uint32_t height, bool alpha_present)
{
    const int32_t bytes_per_pixel = alpha_present ? 4 : 3;
    const size_t bytes = static_cast<size_t>(width) * height * bytes_per_pixel;
    // The buffer is reused while size and pixel layout stay the same, so a steady stream of frames
    // allocates once. The bytes per pixel are compared too, because 3 and 4 bytes need different
    // buffer sizes for the same width and height.
    if (kept_frame_8 == nullptr || kept_width != static_cast<int32_t>(width) ||
        kept_height != static_cast<int32_t>(height) || kept_bytes_per_pixel != bytes_per_pixel) {
        delete[] kept_frame_8;
        // Cleared before the allocation: if new throws, the destructor must not free the old block
        // again, and the null pointer makes the next call allocate afresh.
        kept_frame_8 = nullptr;
        kept_frame_8 = new uint8_t[bytes];
        kept_bytes_per_pixel = bytes_per_pixel;
        log_line(log_prefix + "Allocated 8-bit buffer: " + std::to_string(width) + "x" + std::to_string(height),
                 Log_Level::info);
    }
    std::memcpy(kept_frame_8, frame, bytes);
    kept_width = static_cast<int32_t>(width);
    kept_height = static_cast<int32_t>(height);
}

// Works on OpenCV copies and writes to the frame only as the last step of the try block, so an
// exception before that leaves the pixels untouched. The optional second half then raises the
// brightness by a whole factor if balancing darkened the frame.
void Image_Transforms::apply_white_balance(uint8_t* frame, int32_t algorithm, uint32_t width, uint32_t height,
                                           bool brightness_correction, bool alpha_present)
{
    if (frame == nullptr || width == 0 || height == 0)
        return;
    try {
        // Has to run before balancing, since the frame is overwritten with the result and the old
        // brightness could not be measured afterwards.
        if (brightness_correction)
            keep_frame_copy_8(frame, width, height, alpha_present);

        const int type = alpha_present ? CV_8UC4 : CV_8UC3;
        const int rows = static_cast<int>(height);
        const int cols = static_cast<int>(width);
        cv::Mat source(rows, cols, type);
        std::memcpy(source.data, frame, source.total() * source.elemSize());
        cv::Mat result(rows, cols, type);
        cv::Mat colour(rows, cols, CV_8UC3);
        cv::Mat balanced(rows, cols, CV_8UC3);
        // From-to channel pairs: 0 to 0, 1 to 1, 2 to 2. The same list serves 3- and 4-channel
        // frames; a fourth channel is not named and so is dropped on the way in and left alone on
        // the way back.
        const int pairs[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&source, 1, &colour, 1, pairs, 3);

        cv::Ptr<cv::xphoto::WhiteBalancer> balancer;
        if (algorithm == 0) {
            balancer = cv::xphoto::createSimpleWB();
        } else if (algorithm == 2) {
            auto learning = cv::xphoto::createLearningBasedWB("");
            learning->setSaturationThreshold(0.99f);
            balancer = learning;
        } else {
            // Grey world also for a code the choice does not offer.
            auto grey = cv::xphoto::createGrayworldWB();
            grey->setSaturationThreshold(0.99f);
            balancer = grey;
        }
        balancer->balanceWhite(colour, balanced);
        balancer.release();

        // The result starts as the source so the fourth byte keeps its value.
        source.copyTo(result);
        cv::mixChannels(&balanced, 1, &result, 1, pairs, 3);
        std::memcpy(frame, result.data, result.total() * result.elemSize());
    } catch (const cv::Exception&) {
        log_line(log_prefix + "Error 1 processing Orv white balance control", Log_Level::error);
        return;
    } catch (...) {
        log_line(log_prefix + "Error 2 processing Orv white balance control", Log_Level::error);
        return;
    }

    if (!brightness_correction || kept_frame_8 == nullptr)
        return;
    const size_t pixels = static_cast<size_t>(width) * height;
    const size_t stride = alpha_present ? 4 : 3;
    uint64_t balanced_sum = 0;
    uint64_t kept_sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* b = frame + stride * i;
        const uint8_t* k = kept_frame_8 + stride * i;
        balanced_sum += static_cast<uint64_t>(b[0]) + b[1] + b[2];
        kept_sum += static_cast<uint64_t>(k[0]) + k[1] + k[2];
    }
    // Means are whole numbers over the three colour bytes; alpha is not counted.
    const uint64_t balanced_mean = balanced_sum / (3 * pixels);
    const uint64_t kept_mean = kept_sum / (3 * pixels);
    // An all but black result has mean 0 and would cause a division by zero.
    if (balanced_mean == 0)
        return;
    // The whole-number brightness factor: how many times the balanced mean fits into the
    // mean before balancing, at least 1 so that a frame that kept its brightness is left alone.
    const uint32_t factor = static_cast<uint32_t>(std::max<uint64_t>(1, kept_mean / balanced_mean));
    if (factor == 1)
        return;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* b = frame + stride * i;
        // The product is computed in 32 bits and capped, so 2 * 200 ends at 255 instead of
        // wrapping to 144.
        for (int c = 0; c < 3; ++c)
            b[c] = static_cast<uint8_t>(std::min<uint32_t>(255, factor * b[c]));
    }
}

namespace {

// Percentile of a work copy that may be reordered: nth_element in place of a full sort.
// Works on data an earlier call has partly ordered as well.
template <typename T>
double percentile_in_place(std::vector<T>& work, double p)
{
    const size_t n = work.size();
    if (n == 0)
        return 0.0;
    // p must lie in 0..1, otherwise the index leaves the vector. For n = 5 and p = 0.99, x is
    // 3.96, so the result lies 96% of the way from sorted sample 3 to sorted sample 4.
    const double x = static_cast<double>(n - 1) * p;
    const auto lo = static_cast<size_t>(std::floor(x));
    const size_t hi = std::min(static_cast<size_t>(std::ceil(x)), n - 1);
    std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(lo), work.end());
    const double low = static_cast<double>(work[lo]);
    double high = low;
    // nth_element leaves nothing smaller than work[lo] behind it, so the minimum of that tail is
    // the next sample in sorted order.
    if (hi > lo)
        high = static_cast<double>(*std::min_element(work.begin() + static_cast<std::ptrdiff_t>(lo) + 1, work.end()));
    return low + (high - low) * (x - static_cast<double>(lo));
}

struct Stretch_Preset {
    double low;
    double high;
    bool has_strength;
    double strength;
    bool has_gamma;
    double gamma;
};

// Stretches one channel (every `stride`th sample from `first`) into byte `byte` of each pixel
// (bytes 0..2 when grey).
template <typename T>
void stretch_channel(const T* samples, size_t n, size_t stride, size_t first, uint8_t* rgba, bool grey,
                     const Stretch_Preset& preset, std::vector<T>& work)
{
    // The scratch vector is shared by the channels to save allocations. It is refilled here each
    // time because the percentile calls reorder it, while the samples themselves stay in pixel
    // order.
    work.resize(n);
    for (size_t i = 0; i < n; ++i)
        work[i] = samples[stride * i + first];
    const double low = percentile_in_place(work, preset.low);
    const double high = percentile_in_place(work, preset.high);
    const double range = high - low;
    // The floor keeps the divisions finite when both percentiles are equal, as in a flat channel.
    const double safe_range = std::max(range, 0.00001);
    const double s = preset.has_strength ? preset.strength : 1.0;
    // For a normal range this is asinh(s), so the high percentile maps to exactly 1. With low 10,
    // high 110 and s = 1, a sample of 60 gives asinh(0.5) / asinh(1) = 0.546 and the byte 139.
    const double normaliser = std::asinh(range * s / safe_range);
    auto stretched = [&](double v) {
        const double scaled = ((v - low) / safe_range) * s;
        double t;
        // A zero range makes the normaliser 0. The curve then becomes a step: samples above the
        // low percentile turn white, the others black.
        if (normaliser == 0.0) {
            t = scaled > 0.0 ? 1.0 : 0.0;
        } else {
            t = std::asinh(scaled) / normaliser;
            // Clamping comes before the gamma step, as pow of a negative base with a fractional
            // exponent is NaN.
            t = std::clamp(t, 0.0, 1.0);
        }
        if (preset.has_gamma)
            t = std::pow(t, preset.gamma);
        return static_cast<uint8_t>(std::clamp(t * 255.0, 0.0, 255.0));
    };
    auto store = [&](size_t i, uint8_t out) {
        uint8_t* o = rgba + 4 * i;
        if (grey) {
            o[0] = out;
            o[1] = out;
            o[2] = out;
        } else {
            o[first] = out;
        }
        // Written again for each colour channel, with the same value.
        o[3] = 255;
    };
    // A table for 32-bit samples would need 2^32 entries, so those are computed one by one.
    if constexpr (sizeof(T) <= 2) {
        // Narrow samples: the curve once per possible value, then a lookup per sample.
        constexpr size_t levels = size_t{1} << (8 * sizeof(T));
        std::vector<uint8_t> table(levels);
        for (size_t v = 0; v < levels; ++v)
            table[v] = stretched(static_cast<double>(v));
        for (size_t i = 0; i < n; ++i)
            store(i, table[samples[stride * i + first]]);
    } else {
        for (size_t i = 0; i < n; ++i)
            store(i, stretched(static_cast<double>(samples[stride * i + first])));
    }
}

template <typename T>
void auto_stretch(const T* samples, size_t n, uint8_t* rgba, bool colour, const Stretch_Preset& preset)
{
    if (n == 0)
        return;
    std::vector<T> work;
    if (colour) {
        // The output of one channel is written before the next is read, so samples and rgba must
        // not overlap.
        for (size_t c = 0; c < 3; ++c)
            stretch_channel(samples, n, 3, c, rgba, false, preset, work);
    } else {
        stretch_channel(samples, n, 1, 0, rgba, true, preset, work);
    }
}

} // namespace

template <typename T>
double Image_Transforms::percentile_interpolated(const std::vector<T>& channel, double p)
{
    // Copied because the search reorders its input and the caller's channel is const.
    std::vector<T> work(channel);
    return percentile_in_place(work, p);
}

// The template body lives in this source file, so other files can link only against the types
// instantiated here.
template double Image_Transforms::percentile_interpolated<uint8_t>(const std::vector<uint8_t>&, double);
template double Image_Transforms::percentile_interpolated<uint16_t>(const std::vector<uint16_t>&, double);
template double Image_Transforms::percentile_interpolated<uint32_t>(const std::vector<uint32_t>&, double);

namespace {
// With both flags false the strength counts as 1 and the gamma step is skipped.
constexpr Stretch_Preset standard_preset{0.01, 0.99, false, 1.0, false, 1.0};
Stretch_Preset advanced_preset(double strength, double gamma)
{
    // The upper percentile is 0.999 here, so about 0.1% of the samples clip to full brightness
    // instead of about 1%. A gamma above 1 darkens the middle tones: 0.5 with gamma 2 becomes
    // 0.25.
    return {0.01, 0.999, true, strength, true, gamma};
}
} // namespace

void Image_Transforms::auto_stretch_standard(const uint8_t* samples, size_t n, uint8_t* rgba, bool colour)
{
    auto_stretch(samples, n, rgba, colour, standard_preset);
}
void Image_Transforms::auto_stretch_standard(const uint16_t* samples, size_t n, uint8_t* rgba, bool colour)
{
    auto_stretch(samples, n, rgba, colour, standard_preset);
}
void Image_Transforms::auto_stretch_standard(const uint32_t* samples, size_t n, uint8_t* rgba, bool colour)
{
    auto_stretch(samples, n, rgba, colour, standard_preset);
}
void Image_Transforms::auto_stretch_advanced(const uint8_t* samples, size_t n, uint8_t* rgba, double strength,
                                             double gamma, bool colour)
{
    auto_stretch(samples, n, rgba, colour, advanced_preset(strength, gamma));
}
void Image_Transforms::auto_stretch_advanced(const uint16_t* samples, size_t n, uint8_t* rgba, double strength,
                                             double gamma, bool colour)
{
    auto_stretch(samples, n, rgba, colour, advanced_preset(strength, gamma));
}
void Image_Transforms::auto_stretch_advanced(const uint32_t* samples, size_t n, uint8_t* rgba, double strength,
                                             double gamma, bool colour)
{
    auto_stretch(samples, n, rgba, colour, advanced_preset(strength, gamma));
}

} // namespace Orvantel
