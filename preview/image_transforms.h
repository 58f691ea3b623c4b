#pragma once
// Pixel transforms of one owner: the capture engine keeps one object, the preview a second.
// Each object is used on its owner's thread only and holds no lock.
#include "app/capture_state.h"
#include "app/lookup_tables.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvantel {

class Image_Transforms {
public:
    // Both records are borrowed; the tables are read-only once built.
    Image_Transforms(const Display_Lookup_Tables* tables, Capture_State* state);
    ~Image_Transforms();

    Image_Transforms(const Image_Transforms&) = delete;
    Image_Transforms& operator=(const Image_Transforms&) = delete;

    // Software controls of one 0..255 display value: gain, then gamma and contrast, then
    // brightness. Called once per sample in the display loops, hence inline. The caller
    // takes a gain result below 1 as 0.
    int32_t apply_software_gain(float sample) const
    {
        return static_cast<int32_t>(capture_state->software_gain.load(std::memory_order_relaxed) * sample);
    }
    uint8_t apply_gamma_contrast(int32_t value) const
    {
        const int32_t g = value < 255 ? value : 255;
        const int32_t curve = capture_state->sw_gamma_curve.load(std::memory_order_relaxed);
        const int32_t row = capture_state->sw_contrast_row.load(std::memory_order_relaxed);
        const auto gamma = static_cast<uint8_t>(lookup_tables->gamma_table[256 * curve + g]);
        return static_cast<uint8_t>(lookup_tables->contrast_table[512 * row + gamma]);
    }
    void apply_brightness(uint8_t* rgba_pixel, int channel, uint8_t value) const
    {
        rgba_pixel[channel] = brightness_of(value);
    }
    void apply_brightness_grey(uint8_t value, uint8_t* rgba, size_t pixel_index) const
    {
        const uint8_t b = brightness_of(value);
        uint8_t* p = rgba + 4 * pixel_index;
        p[0] = b;
        p[1] = b;
        p[2] = b;
        p[3] = 255;
    }

    // Negative: bytes 0..2 of every pixel complemented, byte 3 left alone.
    void invert_colours(uint8_t* rgba, int32_t width, int32_t height);
    // Equalises all four bytes of every pixel (alpha included) and blends the result with the
    // input by `blend` (0 keeps the input, 1 gives the equalised values). top_level >= 255.
    void equalise_histogram(uint8_t* rgba, int32_t width, int32_t height, int32_t top_level, double blend);

    // Software white balance of an 8-bit colour frame in place: 3 bytes per pixel, or 4 with
    // alpha_present (the fourth byte is kept). Algorithm 0 simple, 1 grey world, 2 learning.
    // Never throws: a failure is logged and the frame is left as it was.
    void apply_white_balance(uint8_t* frame, int32_t algorithm, uint32_t width, uint32_t height,
                             bool brightness_correction, bool alpha_present);
    void keep_frame_copy_8(const uint8_t* frame, uint32_t width, uint32_t height, bool alpha_present);

    // Linear interpolation between the two samples around (n - 1) * p of the sorted channel.
    template <typename T>
    static double percentile_interpolated(const std::vector<T>& channel, double p);

    // Percentile asinh stretches into n RGBA pixels (alpha 255). Colour input is 3 samples
    // per pixel, each channel stretched on its own; grey input is one sample per pixel.
    void auto_stretch_standard(const uint8_t* samples, size_t n, uint8_t* rgba, bool colour);
    void auto_stretch_standard(const uint16_t* samples, size_t n, uint8_t* rgba, bool colour);
    void auto_stretch_standard(const uint32_t* samples, size_t n, uint8_t* rgba, bool colour);
    void auto_stretch_advanced(const uint8_t* samples, size_t n, uint8_t* rgba, double strength, double gamma,
                               bool colour);
    void auto_stretch_advanced(const uint16_t* samples, size_t n, uint8_t* rgba, double strength,
                               double gamma, bool colour);
    void auto_stretch_advanced(const uint32_t* samples, size_t n, uint8_t* rgba, double strength,
                               double gamma, bool colour);

    int32_t kept_frame_width() const { return kept_width; }
    int32_t kept_frame_height() const { return kept_height; }

private:
    uint8_t brightness_of(uint8_t value) const
    {
        const int32_t row = capture_state->sw_brightness_row.load(std::memory_order_relaxed);
        return static_cast<uint8_t>(lookup_tables->brightness_table[512 * row + value]);
    }

    const Display_Lookup_Tables* lookup_tables;
    Capture_State* capture_state;
    uint8_t* kept_frame_8 = nullptr;
    std::string log_prefix = "[TRANSFORMS] ";
    int32_t kept_width = 0;
    int32_t kept_height = 0;
    int32_t kept_bytes_per_pixel = 0;
};

} // namespace Orvantel
