#pragma once
// A FITS image held in memory (a camera BLOB as the server sent it), opened in place without
// copying its bytes. The image's own header says its size and sample type; compressed
// (".fits.fz") files are read from their first image extension.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvantel_INDI {

class Fits_Memory_Image {
public:
    // Throws std::runtime_error with CFITSIO's status text when the bytes are not a FITS file
    // or hold no two-dimensional image.
    Fits_Memory_Image(const void* data, size_t length);
    ~Fits_Memory_Image();
    Fits_Memory_Image(const Fits_Memory_Image&) = delete;
    Fits_Memory_Image& operator=(const Fits_Memory_Image&) = delete;

    int width() const { return w; }
    int height() const { return h; }
    int bitpix() const { return bits; }
    // Depth of the samples as the program keeps them: 8 for byte images, else 16.
    int sample_bits() const { return bits == 8 ? 8 : 16; }
    size_t pixels() const { return size_t(w) * size_t(h); }

    // Reads width x height samples of the first plane, in the machine's byte order with the
    // file's scaling applied. Throws std::runtime_error with the status text on failure.
    void read(uint16_t* out);
    // The same as bytes; a 16-bit image is scaled to 0..255 (its top eight bits).
    void read(uint8_t* out);

private:
    [[noreturn]] void fail(int status, const char* what);
    void* file = nullptr;   // fitsfile*
    void* memory;
    size_t memory_size;
    int w = 0, h = 0, bits = 0;
    double scale = 1.0, zero = 0.0;
};

} // namespace Orvantel_INDI
