#include "devices/indi/fits_blob.h"

#include <fitsio.h>

#include <stdexcept>

namespace Orvantel_INDI {

namespace {
std::string status_text(int status)
{
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    return text;
}
} // namespace

void Fits_Memory_Image::fail(int status, const char* what)
{
    std::string text = status_text(status);
    if (text.empty())
        text = what;
    if (file) {
        int ignored = 0;
        fits_close_file(static_cast<fitsfile*>(file), &ignored);
        file = nullptr;
    }
    throw std::runtime_error(text);
}

Fits_Memory_Image::Fits_Memory_Image(const void* data, size_t length)
    : memory(const_cast<void*>(data)), memory_size(length)
{
    int status = 0;
    fitsfile* f = nullptr;
    // Read-only and without a reallocation function: CFITSIO reads the bytes where they are.
    if (fits_open_memfile(&f, "", READONLY, &memory, &memory_size, 0, nullptr, &status))
        fail(status, "not a FITS file");
    file = f;
    // The first HDU with a two-dimensional image; a tile-compressed image is an extension
    // after an empty primary HDU, which CFITSIO presents as an image HDU.
    for (;;) {
        int type = 0, naxis = 0;
        if (fits_get_hdu_type(f, &type, &status))
            fail(status, "unreadable HDU");
        if (type == IMAGE_HDU && !fits_get_img_dim(f, &naxis, &status) && naxis >= 2)
            break;
        if (status)
            fail(status, "unreadable image header");
        if (fits_movrel_hdu(f, 1, nullptr, &status))
            fail(status, "no image in the FITS file");
    }
    long naxes[3] = {0, 0, 0};
    int naxis = 0;
    if (fits_get_img_param(f, 3, &bits, &naxis, naxes, &status))
        fail(status, "unreadable image size");
    if (naxes[0] <= 0 || naxes[1] <= 0 || naxes[0] > 65535 || naxes[1] > 65535) {
        fail(0, "image size out of range");
    }
    w = int(naxes[0]);
    h = int(naxes[1]);
    int keystatus = 0;
    if (fits_read_key(f, TDOUBLE, "BSCALE", &scale, nullptr, &keystatus))
        scale = 1.0;
    keystatus = 0;
    if (fits_read_key(f, TDOUBLE, "BZERO", &zero, nullptr, &keystatus))
        zero = 0.0;
}

Fits_Memory_Image::~Fits_Memory_Image()
{
    if (file) {
        int status = 0;
        fits_close_file(static_cast<fitsfile*>(file), &status);
    }
}

void Fits_Memory_Image::read(uint16_t* out)
{
    int status = 0, any_null = 0;
    long first[3] = {1, 1, 1};
    // Samples outside 0..65535 (32-bit or floating-point images) are clipped, not an error.
    if (fits_read_pix(static_cast<fitsfile*>(file), TUSHORT, first, long(pixels()), nullptr, out, &any_null, &status) &&
        status != NUM_OVERFLOW)
        fail(status, "pixel read failed");
}

void Fits_Memory_Image::read(uint8_t* out)
{
    auto* f = static_cast<fitsfile*>(file);
    int status = 0, any_null = 0;
    if (bits != BYTE_IMG) {
        // Physical value / 256: the same scaling, applied by CFITSIO while it reads.
        if (fits_set_bscale(f, scale / 256.0, zero / 256.0, &status))
            fail(status, "scaling failed");
    }
    long first[3] = {1, 1, 1};
    const int rc = fits_read_pix(f, TBYTE, first, long(pixels()), nullptr, out, &any_null, &status) &&
                   status != NUM_OVERFLOW;
    if (bits != BYTE_IMG) {
        int ignored = 0;
        fits_set_bscale(f, scale, zero, &ignored);
    }
    if (rc)
        fail(status, "pixel read failed");
}

} // namespace Orvantel_INDI
