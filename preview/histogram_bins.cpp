/*
 * Turns the samples of one frame into the y positions of 256 drawn columns, in steps that must run
 * in order. count_samples adds pixels to bins the caller has zeroed, gather_columns folds the bins
 * into columns, and one of the two scale functions then overwrites those counts with heights.
 * Nothing is kept between calls, and the caller owns and sizes the arrays.
 */
#include "preview/histogram_bins.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Orvantel::Histogram {

// Modes that read p[1] or p[2] need that many interleaved samples in each pixel, and each sample
// is used as an index, so 16-bit frames need 65536 bins.
template <typename T>
void count_samples(const T* frame, size_t pixels, int32_t channels, int32_t mode, uint32_t* bins, uint32_t* r,
                   uint32_t* g, uint32_t* b)
{
    const size_t stride = channels > 0 ? static_cast<size_t>(channels) : 1;
    switch (mode) {
    case rgb_average:
        for (size_t i = 0; i < pixels; ++i) {
            const T* p = frame + stride * i;
            ++bins[(static_cast<uint32_t>(p[0]) + p[1] + p[2]) / 3];
        }
        break;
    case rgb:
        for (size_t i = 0; i < pixels; ++i) {
            const T* p = frame + stride * i;
            ++r[p[0]];
            ++g[p[1]];
            ++b[p[2]];
        }
        break;
    case luminance:
        for (size_t i = 0; i < pixels; ++i) {
            const T* p = frame + stride * i;
            // The weights add up to 1, so a pixel of 255, 255, 255 lands in bin 255 and stays
            // inside the array.
            ++bins[static_cast<uint32_t>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]))];
        }
        break;
    case green:
        for (size_t i = 0; i < pixels; ++i)
            ++bins[frame[stride * i + 1]];
        break;
    case blue:
        for (size_t i = 0; i < pixels; ++i)
            ++bins[frame[stride * i + 2]];
        break;
    // Red and grey both end here and count the first sample of each pixel.
    default:
        if (stride == 1) {
            // One counting pass over the samples, bound by memory bandwidth.
            size_t i = 0;
            for (; i + 2 <= pixels; i += 2) {
                ++bins[frame[i]];
                ++bins[frame[i + 1]];
            }
            for (; i < pixels; ++i)
                ++bins[frame[i]];
        } else {
            for (size_t i = 0; i < pixels; ++i)
                ++bins[frame[stride * i]];
        }
        break;
    }
}

template void count_samples<uint8_t>(const uint8_t*, size_t, int32_t, int32_t, uint32_t*, uint32_t*, uint32_t*,
                                     uint32_t*);
template void count_samples<uint16_t>(const uint16_t*, size_t, int32_t, int32_t, uint32_t*, uint32_t*, uint32_t*,
                                      uint32_t*);

void gather_columns(const uint32_t* raw, bool sixteen_bit, int32_t adc_bits, bool full_range, int32_t* columns)
{
    if (!sixteen_bit) {
        for (int i = 0; i < column_count; ++i)
            columns[i] = static_cast<int32_t>(raw[i]);
        return;
    }
    // At 12 bits a column covers 16 bins, so column 255 sums bins 4080 to 4095; at 14 bits it
    // covers 64 and ends at bin 16383.
    int step = 256;
    if (!full_range) {
        if (adc_bits == 12)
            step = 16;
        else if (adc_bits == 14)
            step = 64;
    }
    for (int i = 0; i < column_count; ++i) {
        uint64_t sum = 0;
        for (int k = i * step; k < (i + 1) * step; ++k)
            sum += raw[k];
        columns[i] = static_cast<int32_t>(std::min<uint64_t>(sum, INT32_MAX));
    }
}

void scale_linear(int32_t* columns)
{
    const int32_t largest = *std::max_element(columns, columns + column_count);
    for (int i = 0; i < column_count; ++i) {
        if (largest <= 0) {
            columns[i] = draw_height;
            continue;
        }
        // With a largest count of 200, a column of 50 gives 0.75 of 130, cut to 97, while the
        // largest itself gives 0, the top.
        const double share = static_cast<double>(largest - columns[i]) / largest;
        columns[i] = static_cast<int32_t>(draw_height * share);
    }
}

int32_t scale_logarithmic(int32_t* const* curves, double* const* logs, int curve_count)
{
    double widest = 0.0;
    std::vector<double> largest(static_cast<size_t>(curve_count), 0.0);
    for (int c = 0; c < curve_count; ++c) {
        for (int i = 0; i < column_count; ++i) {
            curves[c][i] += 1;
            logs[c][i] = std::log10(static_cast<double>(curves[c][i]));
            largest[c] = std::max(largest[c], logs[c][i]);
        }
        widest = std::max(widest, largest[c]);
    }
    const double decades = std::round(widest);
    const int32_t baseline =
        decades > 0.0 ? static_cast<int32_t>(std::trunc(draw_height / decades * decades)) : draw_height;
    for (int c = 0; c < curve_count; ++c)
        for (int i = 0; i < column_count; ++i) {
            // If the highest count is 99, its log is 2 and it reaches y 0; a count of 9 has log 1
            // and lands at 65, and an empty column stays on the baseline, 130.
            const double height = largest[c] > 0.0 ? std::round(draw_height / largest[c] * logs[c][i]) : 0.0;
            curves[c][i] = baseline - static_cast<int32_t>(height);
        }
    return baseline;
}

} // namespace Orvantel::Histogram
