#include "lookup_tables.h"

#include <algorithm>
#include <cmath>

namespace Orvantel {

Lookup_Table_Storage::Lookup_Table_Storage()
    : gamma(entries, 0), contrast(entries, 0), brightness(entries, 0)
{
    for (int k = 0; k < 71; ++k) {
        const double g = 0.1 * (k + 1);
        for (int v = 0; v < 256; ++v)
            gamma[256 * k + v] = static_cast<int32_t>(255.0 * std::pow(v / 255.0, 1.0 / g));
    }
    for (int r = 0; r < 512; ++r) {
        const double c = r - 256;
        const double factor = (259.0 * (c + 255.0)) / (255.0 * (259.0 - c));
        for (int v = 0; v < 256; ++v) {
            const auto value = static_cast<int32_t>(factor * (v - 128) + 128);
            contrast[512 * r + v] = std::clamp<int32_t>(value, 0, 255);
            brightness[512 * r + v] = std::clamp<int32_t>(v + (r - 256), 0, 255);
        }
    }
    record.gamma_table = gamma.data();
    record.contrast_table = contrast.data();
    record.brightness_table = brightness.data();
}

} // namespace Orvantel
