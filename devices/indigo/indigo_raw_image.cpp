/*
 * Turns the bytes of a camera image into samples, checking sizes before a pointer to them is
 * handed out. read_raw_image chooses between a header and the announced frame and returns a view
 * into the caller's buffer, or an error text; copy_raw_samples then moves a usable view into 8-bit
 * or 16-bit samples. image_bytes_from_header works apart from these two and tells the size of the
 * image data from its first bytes, RAW or FITS.
 */
#include "devices/indigo/indigo_raw_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Orvantel_INDIGO {

namespace {

// Put together byte by byte, so neither the alignment of p nor the machine's byte order matters.
uint32_t little_endian_32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string bytes_text(size_t have, size_t need)
{
    return "The image holds " + std::to_string(have) + " bytes, its frame needs " + std::to_string(need);
}

} // namespace

// The samples returned point into data, so the buffer has to outlive the Raw_Image.
Raw_Image read_raw_image(const void* data, size_t size, const Raw_Geometry& announced)
{
    Raw_Image image;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size == 0) {
        image.error = "The image is empty";
        return image;
    }
    // Fewer than 12 bytes leave the signature 0, so the data is taken as bare samples and the
    // subtractions of the header size below cannot wrap.
    const uint32_t signature = size >= raw_header_size ? little_endian_32(bytes) : 0;
    if (signature == raw_mono8 || signature == raw_mono16) {
        // Signed on the wire: anything beyond what a frame of ours can be is refused.
        const int64_t w = int32_t(little_endian_32(bytes + 4));
        const int64_t h = int32_t(little_endian_32(bytes + 8));
        // The geometry keeps each side in 16 bits: without this limit a width of 65537 would be
        // stored as 1.
        if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) {
            image.error = "The image header gives a frame of " + std::to_string(w) + " x " + std::to_string(h);
            return image;
        }
        image.had_header = true;
        image.geometry = {uint16_t(w), uint16_t(h), uint8_t(signature == raw_mono8 ? 1 : 2)};
        const size_t need = image.geometry.bytes();
        // Extra bytes are accepted, as text may follow the samples. A 100 x 50 frame of 16-bit
        // samples needs 10000 bytes after the header.
        if (size - raw_header_size < need) {
            image.error = bytes_text(size - raw_header_size, need);
            return image;
        }
        image.samples = bytes + raw_header_size;
        return image;
    }
    if (signature == raw_rgb24 || signature == raw_rgb48) {
        image.error = "Colour RAW images are not supported";
        return image;
    }
    image.geometry = announced;
    if (announced.width == 0 || announced.height == 0 ||
        (announced.bytes_per_sample != 1 && announced.bytes_per_sample != 2)) {
        image.error = "The camera announced no frame size for an image without a header";
        return image;
    }
    if (size < announced.bytes()) {
        image.error = bytes_text(size, announced.bytes());
        return image;
    }
    image.samples = bytes;
    return image;
}

namespace {

// The integer value of a FITS header card "NAME    = value" before the END card.
bool fits_card(const char* head, size_t length, const char* name, long long& value)
{
    // Padded with blanks to the 8 columns of a card's name, so that NAXIS does not match NAXIS1.
    char key[9] = "        ";
    std::memcpy(key, name, std::min<size_t>(std::strlen(name), 8));
    for (size_t at = 0; at + 80 <= length; at += 80) {
        const char* card = head + at;
        if (!std::memcmp(card, "END     ", 8))
            return false;
        if (std::memcmp(card, key, 8) != 0 || card[8] != '=')
            continue;
        // The 70 value columns are copied and ended with a zero so that strtoll cannot run on into
        // the next card.
        char text[71];
        std::memcpy(text, card + 10, 70);
        text[70] = 0;
        char* stop = nullptr;
        value = std::strtoll(text, &stop, 10);
        return stop != text;
    }
    return false;
}

} // namespace

size_t image_bytes_from_header(const void* head, size_t length, const Raw_Geometry& largest)
{
    const auto* bytes = static_cast<const uint8_t*>(head);
    if (!bytes)
        return 0;
    const auto fits_frame = [&](long long w, long long h) {
        return w > 0 && h > 0 && w <= 0xFFFF && h <= 0xFFFF && (!largest.width || w <= largest.width) &&
               (!largest.height || h <= largest.height);
    };
    if (length >= raw_header_size) {
        const uint32_t signature = little_endian_32(bytes);
        const int per_pixel = signature == raw_mono8    ? 1
                              : signature == raw_mono16 ? 2
                              : signature == raw_rgb24  ? 3
                              : signature == raw_rgb48  ? 6
                                                        : 0;
        // A RAW signature settles the matter: a frame out of range gives 0 and is not tried as
        // FITS.
        if (per_pixel) {
            const int64_t w = int32_t(little_endian_32(bytes + 4));
            const int64_t h = int32_t(little_endian_32(bytes + 8));
            return fits_frame(w, h) ? size_t(w) * size_t(h) * size_t(per_pixel) : 0;
        }
    }
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (length < 80 || std::memcmp(text, "SIMPLE  =", 9) != 0)
        return 0;
    long long bitpix = 0, axes = 0, w = 0, h = 0, planes = 1;
    if (!fits_card(text, length, "BITPIX", bitpix) || !fits_card(text, length, "NAXIS", axes) ||
        !fits_card(text, length, "NAXIS1", w) || !fits_card(text, length, "NAXIS2", h))
        return 0;
    if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64)
        return 0;
    if (axes == 3 && !fits_card(text, length, "NAXIS3", planes))
        return 0;
    if ((axes != 2 && axes != 3) || planes < 1 || planes > 4 || !fits_frame(w, h))
        return 0;
    // The sign of BITPIX marks floating-point samples and does not change their size: 100 x 50 in
    // one plane at -32 gives 100 * 50 * 32 / 8 = 20000 bytes.
    return size_t(w) * size_t(h) * size_t(planes) * size_t(bitpix < 0 ? -bitpix : bitpix) / 8;
}

// Call this only for an image whose ok() is true, since samples stays null on an error.
void copy_raw_samples(const Raw_Image& image, uint16_t* destination)
{
    const size_t n = image.geometry.samples();
    if (image.geometry.bytes_per_sample == 2) {
        // The engine reads its samples in the machine's order, as the image gives them.
        std::memcpy(destination, image.samples, n * 2);
        return;
    }
    // A byte of 200 becomes 51200, and 255 becomes 65280, not 65535.
    for (size_t i = 0; i < n; ++i)
        destination[i] = uint16_t(image.samples[i] << 8);
}

void copy_raw_samples(const Raw_Image& image, uint8_t* destination)
{
    const size_t n = image.geometry.samples();
    if (image.geometry.bytes_per_sample == 1) {
        std::memcpy(destination, image.samples, n);
        return;
    }
    // The high byte is the second of each little-endian pair: 0x1234 lies as 34 12 and gives 0x12.
    for (size_t i = 0; i < n; ++i)
        destination[i] = image.samples[2 * i + 1];
}

} // namespace Orvantel_INDIGO
