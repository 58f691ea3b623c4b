/*
 * Turns a frame layout into pixel bytes and hides a counter in them. render_gradient fills a whole
 * buffer from gradient_value, stamp_frame_number then overwrites its first samples, and
 * read_frame_number reverses the stamp. Nothing is kept between calls, so stamping and reading
 * must use the same format.
 */
#include "sdk/simcore/sim_core.h"

#include <algorithm>
#include <cstring>

namespace Orv_Sim {

namespace {

constexpr int stamp_samples = 4;

size_t sample_count(const Frame_Format& f)
{
    return size_t(f.width) * f.height * size_t(f.channels);
}

} // namespace

uint32_t gradient_value(const Frame_Format& f, uint32_t x, uint32_t y, int channel)
{
    // 64-bit arithmetic keeps the products below from overflowing. With 8 bits, top is 255, so x =
    // 2 in a 5-pixel-wide colour row gives 255 * 2 / 4 = 127.
    const uint64_t top = (uint64_t(1) << std::clamp(f.adc_bits, 1, 16)) - 1;
    // A one-pixel side uses 1 to avoid dividing by zero.
    const uint64_t wx = f.width > 1 ? f.width - 1 : 1;
    const uint64_t hy = f.height > 1 ? f.height - 1 : 1;
    if (f.channels == 1)
        return uint32_t(top * (uint64_t(x) + y) / (wx + hy));
    // The first channel rises to the right, the second downwards, the third to the left.
    if (channel == 0)
        return uint32_t(top * x / wx);
    if (channel == 1)
        return uint32_t(top * y / hy);
    // Capping x stops the unsigned subtraction from wrapping when x lies beyond the row.
    return uint32_t(top * (wx - std::min<uint64_t>(x, wx)) / wx);
}

void render_gradient(const Frame_Format& f, std::vector<uint8_t>& out)
{
    out.assign(f.bytes(), 0);
    const int channels = f.channels;
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            const size_t first = (size_t(y) * f.width + x) * size_t(channels);
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = gradient_value(f, x, y, c);
                if (f.bytes_per_sample == 1) {
                    out[first + size_t(c)] = uint8_t(v);
                } else {
                    const uint16_t s = uint16_t(v << f.sample_shift);
                    std::memcpy(out.data() + (first + size_t(c)) * 2, &s, 2);
                }
            }
        }
    }
}

void stamp_frame_number(uint8_t* frame, const Frame_Format& f, uint32_t number)
{
    // Frames under four samples hold only the number's low bytes.
    const size_t n = std::min<size_t>(stamp_samples, sample_count(f));
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = uint8_t(number >> (8 * i));
        if (f.bytes_per_sample == 1) {
            frame[i] = byte;
        } else {
            // Number 300 stamps bytes 44, 1, 0, 0; with shift 4, the first is stored as 704.
            // Shifts above 8 would lose high bits.
            const uint16_t s = uint16_t(uint16_t(byte) << f.sample_shift);
            std::memcpy(frame + i * 2, &s, 2);
        }
    }
}

uint32_t read_frame_number(const uint8_t* frame, const Frame_Format& f)
{
    const size_t n = std::min<size_t>(stamp_samples, sample_count(f));
    uint32_t number = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t byte;
        if (f.bytes_per_sample == 1) {
            byte = frame[i];
        } else {
            uint16_t s;
            std::memcpy(&s, frame + i * 2, 2);
            byte = uint32_t(s >> f.sample_shift) & 0xFF;
        }
        number |= byte << (8 * i);
    }
    return number;
}

} // namespace Orv_Sim
