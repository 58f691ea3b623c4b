#pragma once
// Bayer demosaicing of raw colour frames: W x H sites in, W x H pixels of R, G, B out,
// whatever the pattern. Pattern index: 0 RGGB, 1 BGGR, 2 GBRG, 3 GRBG (top-left 2x2 block).
// Algorithms: 1024 nearest neighbour, 1025 bilinear, 1026 edge-aware, 1027 VNG. The last two
// use OpenCV's Bayer conversions; VNG exists there for 8-bit samples only, so 16-bit VNG
// frames get the edge-aware conversion.
#include <cstdint>

namespace Orvantel {

class Debayer {
public:
    // enabled 0 (the "RAW Output" mode) or a pattern above 3 leaves the output untouched.
    void debayer_8(const uint8_t* source, uint8_t* destination, int32_t pattern, int32_t enabled,
                   int32_t algorithm, int width, int height);
    void debayer_16(const uint16_t* source, uint16_t* destination, int32_t pattern, int32_t enabled,
                    int32_t algorithm, int width, int height);
    // 32-bit samples (the stacked view) have the nearest and bilinear kernels only.
    void debayer_32(const uint32_t* source, uint32_t* destination, int32_t pattern, int32_t enabled,
                    int32_t algorithm, int width, int height);

    // Nearest neighbour: the last row and column of the output are set to 0.
    static void debayer_nearest_8(const uint8_t* s, uint8_t* d, int32_t pattern, int w, int h);
    static void debayer_nearest_16(const uint16_t* s, uint16_t* d, int32_t pattern, int w, int h);
    static void debayer_nearest_32(const uint32_t* s, uint32_t* d, int32_t pattern, int w, int h);
    // Bilinear: the one-pixel border of the output is not written.
    static void debayer_bilinear_8(const uint8_t* s, uint8_t* d, int32_t pattern, int w, int h);
    static void debayer_bilinear_16(const uint16_t* s, uint16_t* d, int32_t pattern, int w, int h);
    static void debayer_bilinear_32(const uint32_t* s, uint32_t* d, int32_t pattern, int w, int h);
    // OpenCV conversions (whole frame written).
    static void debayer_edge_aware_8(const uint8_t* s, uint8_t* d, int32_t pattern, int w, int h);
    static void debayer_edge_aware_16(const uint16_t* s, uint16_t* d, int32_t pattern, int w, int h);
    static void debayer_vng_8(const uint8_t* s, uint8_t* d, int32_t pattern, int w, int h);
};

} // namespace Orvantel
