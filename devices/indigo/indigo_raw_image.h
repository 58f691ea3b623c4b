#pragma once
// The image an INDIGO camera sends in CCD_IMAGE when asked for the RAW format: either INDIGO's
// own form, a 12-byte header (signature, width, height, each a 32-bit little-endian integer)
// before the samples and optionally a text extension after them, or the bare samples of the
// frame the camera announced. Samples are little-endian, row after row, 8 or 16 bits.
//
// The bytes come from the server: nothing here reads past them, whatever a header claims.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvantel_INDIGO {

inline constexpr uint32_t raw_mono8 = 0x31574152;    // "RAW1"
inline constexpr uint32_t raw_mono16 = 0x32574152;   // "RAW2"
inline constexpr uint32_t raw_rgb24 = 0x33574152;    // "RAW3"
inline constexpr uint32_t raw_rgb48 = 0x36574152;    // "RAW6"
inline constexpr size_t raw_header_size = 12;

struct Raw_Geometry {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t bytes_per_sample = 0;   // 1 or 2

    size_t samples() const { return size_t(width) * height; }
    size_t bytes() const { return samples() * bytes_per_sample; }
    bool operator==(const Raw_Geometry& o) const
    {
        return width == o.width && height == o.height && bytes_per_sample == o.bytes_per_sample;
    }
    bool operator!=(const Raw_Geometry& o) const { return !(*this == o); }
};

struct Raw_Image {
    const uint8_t* samples = nullptr;   // geometry.bytes() bytes inside the BLOB
    Raw_Geometry geometry;
    bool had_header = false;
    std::string error;                  // why the image cannot be used; empty when it can

    bool ok() const { return error.empty(); }
};

// The image in `size` bytes at `data`. Without an INDIGO header the data is taken as the bare
// samples of `announced` (the camera's frame from CCD_INFO).
Raw_Image read_raw_image(const void* data, size_t size, const Raw_Geometry& announced);

// How many bytes of image data the image's own header gives, from its first bytes (a FITS
// header block, or the RAW header): width x height x planes x bytes a sample. 0 when the head
// holds no header that says, or one that claims a frame beyond `largest` (each side; an
// unknown side bounds nothing) or more than 4 planes.
size_t image_bytes_from_header(const void* head, size_t length, const Raw_Geometry& largest);

// The image's samples into `destination` (image.geometry.samples() of them): 16-bit samples
// narrowed to their high byte for an 8-bit destination, 8-bit ones widened to the top of the
// 16-bit range.
void copy_raw_samples(const Raw_Image& image, uint16_t* destination);
void copy_raw_samples(const Raw_Image& image, uint8_t* destination);

} // namespace Orvantel_INDIGO
