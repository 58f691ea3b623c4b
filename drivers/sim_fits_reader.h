#pragma once
// The FITS side of the simulated camera: which files of a folder it serves, what a file
// holds, and reading one file as a 16-bit frame. Kept apart from the driver so each step
// can be tested on small files.
#include <fitsio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvantel::Sim {

// Regular files (links followed) directly in the folder whose extension is exactly
// ".fit" or ".fits" (case-sensitive), as full paths sorted by plain byte order.
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<std::string> list_fits_files(const std::string& folder);

struct Fits_Layout {
    int bitpix = 0;
    int naxis = 0;
    long width = 0;  // NAXIS1
    long height = 0; // NAXIS2
    long depth = 0;  // NAXIS3, 0 when the image has fewer axes
};

// A CFITSIO failure: what() is CFITSIO's status text, status() its code.
class Fits_Error : public std::runtime_error {
public:
    Fits_Error(const std::string& text, int status) : std::runtime_error(text), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct Fits_Closer {
    void operator()(fitsfile* f) const;
};
using Fits_Handle = std::unique_ptr<fitsfile, Fits_Closer>;

// Most samples a frame may have (about 268 million: 512 MB of 16-bit samples).
constexpr uint64_t max_image_samples = uint64_t{1} << 28;

// Opens the file read-only by its literal name (no extended file-name syntax) and reads
// BITPIX, NAXIS and the first three axis lengths. On failure logs
// tag + "Unable to open fits file, the status code was: " + text + " | Code is: " + status
// and throws Fits_Error. An image of 2 or 3 axes whose data cannot be in the file (more
// bytes than follow the header, or more than max_image_samples samples) is refused too
// (Fits_Error with END_OF_FILE), before anything is sized from it.
Fits_Handle open_fits(const std::string& path, Fits_Layout& layout, const std::string& tag);

// A text keyword of the open file; "INVALID" when it cannot be read.
std::string read_text_key(fitsfile* file, const char* name);

// An integer keyword, or `fallback` when it is absent or no whole number (status
// BAD_C2I); the CFITSIO status is written to `status` when given.
long read_int_key(fitsfile* file, const char* name, long fallback, int* status = nullptr);

// Samples a file of this layout puts into a frame: NAXIS1 × NAXIS2, three times that
// for a cube.
size_t frame_samples(const Fits_Layout& layout);

// Why a file cannot be served into frames of the given size and kind (planes 1 or 3),
// whose buffer holds `capacity` samples; empty when it can.
std::string layout_mismatch(const Fits_Layout& file, long width, long height, int planes, size_t capacity);

// Reads the pixels of the open file into `out` as unsigned 16-bit samples: the file's
// BSCALE/BZERO applied and out-of-range values clipped by CFITSIO; 8-bit files scaled to
// the full 16-bit range; the three planes of a cube interleaved pixel by pixel (through
// `scratch`, which keeps its memory between calls). The caller has checked the layout.
// A failed read logs and throws Fits_Error; `out`
// may then hold part of the file and must not be served.
void read_pixels(fitsfile* file, const Fits_Layout& layout, uint16_t* out, std::vector<uint16_t>& scratch,
                 const std::string& path, const std::string& tag);

// CFITSIO's text for a status code.
std::string fits_status_text(int status);

} // namespace Orvantel::Sim
