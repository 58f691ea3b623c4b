#pragma once
// Small camera files made in the tests: uncompressed CFA DNG files written with libtiff (what a
// camera's RAW file is to LibRaw) and JPEG images made with TurboJPEG.
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace Orvantel::Testing {

// A star field on a sky background in the sensor's mosaic: each cell keeps its filter colour's
// brightness, so the pattern can be told from the data. `pattern` is four letters (RGGB, ...).
inline std::vector<uint16_t> cfa_star_field(int w, int h, const std::string& pattern, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<uint16_t> out(size_t(w) * size_t(h));
    auto level = [&](char c) { return c == 'R' ? 900.0 : c == 'G' ? 1500.0 : 600.0; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = level(pattern[size_t((y & 1) * 2 + (x & 1))]) + noise(rng);
            // a few stars, one saturated
            for (auto [sx, sy, peak] : {std::tuple{w / 4, h / 3, 9000.0}, std::tuple{w / 2, h / 2, 70000.0},
                                        std::tuple{3 * w / 4, 2 * h / 3, 4000.0}}) {
                const double d2 = double((x - sx) * (x - sx) + (y - sy) * (y - sy));
                v += peak * std::exp(-d2 / 4.0);
            }
            out[size_t(y) * size_t(w) + size_t(x)] = uint16_t(std::clamp(v, 0.0, 65535.0));
        }
    return out;
}

inline void write_cfa_dng(const std::string& path, int w, int h, const std::string& pattern,
                          const std::vector<uint16_t>& samples)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot write " + path);
    const uint8_t dng_version[4] = {1, 4, 0, 0};
    const uint16_t repeat[2] = {2, 2};
    uint8_t cfa[4];
    for (int i = 0; i < 4; ++i)
        cfa[i] = pattern[size_t(i)] == 'R' ? 0 : pattern[size_t(i)] == 'G' ? 1 : 2;
    const float matrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float neutral[3] = {1.0f, 1.0f, 1.0f};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);   // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_MAKE, "Testmaker");
    TIFFSetField(tif, TIFFTAG_MODEL, "Bench DSLR");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dng_version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Testmaker Bench DSLR");
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfa);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    const uint32_t white = 65535;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    for (int y = 0; y < h; ++y)
        TIFFWriteScanline(tif, const_cast<uint16_t*>(samples.data() + size_t(y) * size_t(w)), uint32_t(y), 0);
    TIFFClose(tif);
}

inline std::vector<char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A JPEG of w x h whose left half is pure red and right half pure blue (so channel order shows).
inline std::vector<unsigned char> make_jpeg(int w, int h, int quality = 95)
{
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            p[0] = x < w / 2 ? 255 : 0;
            p[1] = 0;
            p[2] = x < w / 2 ? 0 : 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, quality, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

} // namespace Orvantel::Testing
