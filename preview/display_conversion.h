#pragma once
// The per-frame display conversion of the preview, GUI-free: stretch, downsample,
// saturation pass and the RGBA conversion with software controls, equalisation,
// negative and white balance.
#include "app/orv_ids.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvantel {

struct Capture_State;
class Image_Transforms;

// Display stretch codes of Capture_State::stretch_mode.
namespace Stretch = Ids::Stretch;

// One sample to a 0..255 display value between the black point b and white point w.
// Degenerate levels (w == b, or factor 0 for codes 3 and 4) give 0 or 255, never a NaN.
int stretch_sample(double sample, int32_t black, int32_t white, int code, int32_t gain, double factor,
                   int32_t scale, double offset);

// Nearest-neighbour resize; 1 or 3 interleaved samples per pixel. use_pool false keeps the
// work on the calling thread (the capture thread leaves OpenCV's pool to the renderer).
template <typename T>
void downsample_frame(const T* source, T* destination, int32_t out_width, int32_t out_height,
                      int32_t source_width, int32_t source_height, int32_t channels, bool use_pool = true);

// ceil(size / factor) for factors of 2 or more, else size.
int32_t downsampled_size(int32_t size, int32_t factor);

// The sample level from which a pixel counts as saturated, before the user's offset.
uint32_t saturation_threshold(int32_t bit_depth, uint32_t adc_bits, bool samples_shifted);

// Clears the n-pixel RGBA overlay and paints (r, g, b, 255) wherever a pixel reaches the
// threshold in any of its channels.
template <typename T>
void mark_saturated_pixels(const T* samples, size_t pixels, int32_t channels, uint32_t threshold, uint8_t r,
                           uint8_t g, uint8_t b, uint8_t* overlay);

// The display levels of a frame, as the upload passed them.
struct Display_Levels {
    int32_t white_point = 0;
    int32_t black_point = 0;
};

// Converts n pixels (channels 1 or 3, depth 8, 16 or 32) into the RGBA display image with
// the user's choices of `state`. `work` is a reusable scratch table (grown once).
template <typename T>
void convert_to_display(size_t pixels, int32_t channels, int32_t bit_depth, int32_t width, int32_t height,
                        const T* samples, uint8_t* rgba, const Display_Levels& levels, Capture_State& state,
                        Image_Transforms& transforms, std::vector<uint8_t>& work);

} // namespace Orvantel
