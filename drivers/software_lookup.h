#pragma once
// The user's software look-up chain over an 8-bit frame, shared by the drivers that apply it
// themselves: each sample becomes brightness[contrast[gamma[clamp(sample x gain)]]] at the
// rows Capture_State names. The gain and the three rows are read once per frame and folded
// into one table of the 256 byte values, so a frame costs one look-up per sample.
#include "app/capture_state.h"
#include "app/lookup_tables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Orvantel {

// False (frame untouched) when the tables are not there.
inline bool build_software_lookup(const Capture_State& state, const Display_Lookup_Tables& t, uint8_t (&map)[256])
{
    if (!t.gamma_table || !t.contrast_table || !t.brightness_table)
        return false;
    // Rows outside the tables would read past them.
    const int g = std::clamp(state.sw_gamma_curve.load(), 0, 70);
    const int c = std::clamp(state.sw_contrast_row.load(), 0, 511);
    const int b = std::clamp(state.sw_brightness_row.load(), 0, 511);
    const float gain = state.software_gain.load();
    for (int v = 0; v < 256; ++v) {
        const float x = gain * float(v);
        const int i = x > 255.0f ? 255 : int(std::max(x, 0.0f));
        const int after_gamma = t.gamma_table[256 * g + i] & 0xFF;
        const int after_contrast = t.contrast_table[512 * c + after_gamma] & 0xFF;
        map[v] = uint8_t(t.brightness_table[512 * b + after_contrast] & 0xFF);
    }
    return true;
}

inline void apply_software_lookup(const Capture_State& state, const Display_Lookup_Tables& t, uint8_t* frame,
                                  size_t samples)
{
    uint8_t map[256];
    if (!build_software_lookup(state, t, map))
        return;
    // Eight samples per step through one 64-bit word: independent look-ups the processor
    // overlaps, and one load and one store per step.
    size_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        uint64_t in;
        std::memcpy(&in, frame + i, 8);
        const uint64_t out = uint64_t(map[in & 0xFF]) | uint64_t(map[(in >> 8) & 0xFF]) << 8 |
                             uint64_t(map[(in >> 16) & 0xFF]) << 16 | uint64_t(map[(in >> 24) & 0xFF]) << 24 |
                             uint64_t(map[(in >> 32) & 0xFF]) << 32 | uint64_t(map[(in >> 40) & 0xFF]) << 40 |
                             uint64_t(map[(in >> 48) & 0xFF]) << 48 | uint64_t(map[in >> 56]) << 56;
        std::memcpy(frame + i, &out, 8);
    }
    for (; i < samples; ++i)
        frame[i] = map[frame[i]];
}

} // namespace Orvantel
