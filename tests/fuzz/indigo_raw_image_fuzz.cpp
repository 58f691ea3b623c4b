// The INDIGO camera's reader of a RAW image from a server: whatever the bytes and whatever
// frame the camera announced, an image is either refused or read within the bytes, and its
// samples copy into a buffer of exactly the size it reports; the size a header gives is read
// within the bytes.
#include "devices/indigo/indigo_raw_image.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first five bytes say what the camera announced (width, height, bytes per sample).
    if (size < 5)
        return 0;
    const Orvantel_INDIGO::Raw_Geometry announced{uint16_t(data[0] | data[1] << 8), uint16_t(data[2] | data[3] << 8),
                                                  uint8_t(data[4] & 3)};
    // A copy of just the image bytes, so that a read past them is a read past the block.
    const std::vector<uint8_t> blob(data + 5, data + size);
    // The size its own header gives (a URL image's first bytes) is read within them too.
    (void)Orvantel_INDIGO::image_bytes_from_header(blob.empty() ? nullptr : blob.data(), blob.size(), announced);
    const Orvantel_INDIGO::Raw_Image image =
        Orvantel_INDIGO::read_raw_image(blob.empty() ? nullptr : blob.data(), blob.size(), announced);
    if (!image.ok())
        return 0;
    std::vector<uint16_t> wide(image.geometry.samples());
    std::vector<uint8_t> narrow(image.geometry.samples());
    Orvantel_INDIGO::copy_raw_samples(image, wide.data());
    Orvantel_INDIGO::copy_raw_samples(image, narrow.data());
    return 0;
}
