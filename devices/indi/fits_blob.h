#pragma once
// A FITS image held in memory (a camera BLOB as the server sent it), opened in place without
// copying its bytes. The image's own header says its size and sample type; compressed
// (".fits.fz") files are read from their first image extension.
//
// The BLOB comes from a server: its header may claim more than it holds. What the header
// claims (the pixel data, or the compressed table and its tiles) is checked against the
// BLOB's length before anything is read or allocated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvantel_INDI {

class Fits_Memory_Image {
public:
    // Throws std::runtime_error with CFITSIO's status text when the bytes are not a FITS file,
    // and with a text of our own when they hold no two-dimensional image, when a side is over
    // 65535 pixels or the image over 2^28 pixels, or when the header claims more data than
    // the BLOB holds.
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
    // Planes of the image (its third axis and any further ones), 1 for a plain image; 3 for
    // a colour one.
    long long planes() const { return plane_count; }

    // Reads width x height samples of the first plane, in the machine's byte order with the
    // file's scaling applied. Throws std::runtime_error with the status text on failure.
    void read(uint16_t* out);
    // The same as bytes; a 16-bit image is scaled to 0..255 (its top eight bits).
    void read(uint8_t* out);

private:
    [[noreturn]] void fail(int status, const char* what);
    void check_compressed_table(long long data_start);
    void* file = nullptr;   // fitsfile*
    void* memory;
    size_t memory_size;
    size_t blob_length;                  // what the server sent, before any padding
    std::vector<unsigned char> padded;   // a BLOB not padded to whole FITS records, copied
    int w = 0, h = 0, bits = 0, axes = 2;
    long long plane_count = 1;
    double scale = 1.0, zero = 0.0;
};

} // namespace Orvantel_INDI
