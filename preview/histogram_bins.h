#pragma once
// Counting a frame into histogram bins and scaling the bins into the 256 drawn columns of
// the histogram (130 pixels high, y growing downwards). No OpenGL, no window.
#include <cstddef>
#include <cstdint>

namespace Orvantel::Histogram {

inline constexpr int column_count = 256;
inline constexpr int draw_height = 130;

// Channel modes, scales and styles of the histogram engine.
enum Channel_Mode : int32_t { rgb_average = 0, rgb = 1, luminance = 2, red = 3, green = 4, blue = 5, grey = 6 };
inline constexpr int32_t scale_linear_code = 7;
inline constexpr int32_t scale_logarithmic_code = 8;
inline constexpr int32_t style_fill = 6;
inline constexpr int32_t style_outline = 7;
inline constexpr int32_t style_mix = 8;
inline constexpr int32_t style_blend = 9;

// Adds every pixel of the frame (stride `channels`) to the bins of the mode: mode 1 fills
// r, g and b, every other mode fills `bins`. Bins are not cleared here.
template <typename T>
void count_samples(const T* frame, size_t pixels, int32_t channels, int32_t mode, uint32_t* bins, uint32_t* r,
                   uint32_t* g, uint32_t* b);

// 256 columns from the raw bins: one to one for 8-bit frames; for 16-bit frames the first
// `count` bins in steps of `step`, chosen by the ADC depth unless the samples fill 16 bits.
void gather_columns(const uint32_t* raw, bool sixteen_bit, int32_t adc_bits, bool full_range, int32_t* columns);

// Linear scale: each column value becomes its top y; an empty curve lies on the bottom line.
void scale_linear(int32_t* columns);

// Logarithmic scale over `curve_count` curves drawn together: each value v becomes v + 1,
// logs[i] = log10(v + 1), and the top y is baseline - round(130 / M * log). Returns the baseline.
int32_t scale_logarithmic(int32_t* const* curves, double* const* logs, int curve_count);

} // namespace Orvantel::Histogram
