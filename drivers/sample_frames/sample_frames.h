#pragma once
// Synthetic FITS frames: the built-in sample set the simulated camera serves by default (a
// field like a real sky: Moffat stars with a power-law brightness spread, the brightest
// saturated, a sky gradient, shot and read noise, hot pixels),
// and the small fixture files its tests are made of. Everything here is deterministic
// (fixed seeds, no clock), so a frame written twice is the same file byte for byte.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Orvantel::Samples {

// The star field moves by this many pixels from one frame to the next (sub-pixel on
// purpose, so registration has something to measure).
inline constexpr double drift_x_per_frame = 0.37;
inline constexpr double drift_y_per_frame = -0.23;

inline constexpr int sample_width = 640;
inline constexpr int sample_height = 480;
inline constexpr int sample_frame_count = 20;

struct Star_Field_Options {
    int width = sample_width;
    int height = sample_height;
    int frame = 0;            // frame number; the field is shifted by frame × drift
    bool bayer = false;       // RGGB mosaic of a coloured field instead of a mono field
    uint32_t seed = 20240611; // the star catalogue; the noise seed derives from it and frame
};

// One frame of the star field: width × height samples, row by row.
std::vector<uint16_t> render_star_field(const Star_Field_Options& options);

// Where star `n` of the catalogue sits in frame 0, to check registration against.
struct Star_Position {
    double x;
    double y;
    double peak; // peak height above the sky, ADU
};
std::vector<Star_Position> star_catalogue(const Star_Field_Options& options);

// Writes `frames` frames of 16-bit unsigned FITS (BITPIX 16, BZERO 32768) into
// root/"mono" and root/"bayer" (the latter with BAYERPAT 'RGGB'), named frame_001.fits
// onwards. Each file is written under a temporary name and renamed into place.
void write_sample_set(const std::filesystem::path& root, int frames = sample_frame_count);

// Writes one 16-bit unsigned image with the keywords given (name, value) as text keys.
void write_u16_fits(const std::filesystem::path& path, const std::vector<uint16_t>& pixels, long width,
                    long height, const std::vector<std::pair<std::string, std::string>>& text_keys = {});

// ---- test fixtures ----------------------------------------------------------------
// A small FITS image whose every sample encodes its frame index, its plane and its
// position, so a reader can tell which file a frame came from and whether the planes
// were put in the right place.
struct Fixture {
    int bitpix = 16;             // 8, 16 (unsigned, BZERO 32768) or -32
    std::vector<long> axes{8, 6}; // NAXISn; {w, h, 3} for a cube, any length for odd cases
    std::string bayerpat;        // written as BAYERPAT when not empty
    std::string colortyp;        // written as COLORTYP when not empty
    int index = 0;               // frame index carried in the pixels
};

// The value stored for sample `pixel` (0-based within its plane) of plane `plane` of a
// fixture with this bitpix and index. 16-bit and float values lie above 32767 so an
// unsigned read that ignored BZERO would show.
uint16_t fixture_value(int bitpix, int index, long pixel, long plane);

void write_fixture(const std::filesystem::path& path, const Fixture& fixture);

} // namespace Orvantel::Samples
