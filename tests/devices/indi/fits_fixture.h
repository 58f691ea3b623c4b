#pragma once
// Camera images as a server sends them: a star field with sky background, noise and
// saturated star cores, as a FITS file in memory (tile-compressed on request, as fpack makes it).
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

inline std::vector<unsigned char> fits_bytes(int w, int h, int bitpix, bool compressed, uint16_t seed,
                                      int algorithm = RICE_1)
{
    size_t size = 2880 * 4;
    void* memory = std::malloc(size);
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_memfile(&f, &memory, &size, 1 << 20, std::realloc, &status);
    long axes[2] = {w, h};
    fits_create_img(f, bitpix == 8 ? BYTE_IMG : USHORT_IMG, 2, axes, &status);
    std::vector<uint16_t> pixels(size_t(w) * h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(bitpix == 8 ? 20 : 1200, bitpix == 8 ? 3 : 40);
    for (auto& p : pixels)
        p = uint16_t(std::max(0.0, noise(rng)));
    const int top = bitpix == 8 ? 255 : 65535;
    for (int s = 0; s < 20; ++s) {
        const int cx = int(rng() % unsigned(w)), cy = int(rng() % unsigned(h));
        for (int y = std::max(0, cy - 3); y < std::min(h, cy + 4); ++y)
            for (int x = std::max(0, cx - 3); x < std::min(w, cx + 4); ++x)
                pixels[size_t(y) * w + x] = uint16_t(std::min<double>(
                    top, pixels[size_t(y) * w + x] + top * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 2.0)));
    }
    pixels[0] = uint16_t(seed);   // tells frames apart
    fits_write_img(f, TUSHORT, 1, long(pixels.size()), pixels.data(), &status);
    if (compressed) {
        // What fpack makes: an empty primary HDU and the image as a tile-compressed extension.
        // Into a file of its own: CFITSIO can keep the previous method for a new memory file.
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-fits-fixture.XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            ADD_FAILURE() << "cannot make " << name << ": " << std::strerror(errno);
            fits_close_file(f, &status);
            std::free(memory);
            return {};
        }
        ::close(fd);
        const char* path = name.c_str();
        fitsfile* out = nullptr;
        fits_create_file(&out, (std::string("!") + path).c_str(), &status);
        fits_create_img(out, BYTE_IMG, 0, nullptr, &status);
        fits_set_compression_type(out, algorithm, &status);
        fits_img_compress(f, out, &status);
        fits_close_file(out, &status);
        fits_close_file(f, &status);
        std::free(memory);
        std::vector<unsigned char> packed;
        if (FILE* in = std::fopen(path, "rb")) {
            unsigned char buffer[65536];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                packed.insert(packed.end(), buffer, buffer + n);
            std::fclose(in);
        }
        ::unlink(path);
        EXPECT_EQ(status, 0);
        return packed;
    }
    LONGLONG head = 0, data = 0, end = 0;
    fits_get_hduaddrll(f, &head, &data, &end, &status);
    fits_close_file(f, &status);
    // The memory file's buffer may be larger than the file in it.
    size = std::min(size, size_t(end));
    EXPECT_EQ(status, 0);
    std::vector<unsigned char> out(static_cast<unsigned char*>(memory), static_cast<unsigned char*>(memory) + size);
    std::free(memory);
    return out;
}

// A primary header of a w x h image of `bitpix` and `data_blocks` blocks of pixel data after it.
// (A header that lies: the data blocks hold far less than it claims.)
inline std::vector<unsigned char> lying_image(long long w, long long h, int bitpix, int data_blocks, int planes = 0)
{
    std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  = " + std::string(20 - std::to_string(bitpix).size(), ' ') + std::to_string(bitpix),
                                      std::string("NAXIS   =                    ") + (planes ? "3" : "2")};
    auto number = [](const char* key, long long v) {
        const std::string t = std::to_string(v);
        return std::string(key) + "= " + std::string(20 - t.size(), ' ') + t;
    };
    cards.push_back(number("NAXIS1  ", w));
    cards.push_back(number("NAXIS2  ", h));
    if (planes)
        cards.push_back(number("NAXIS3  ", planes));
    cards.push_back("END");
    std::vector<unsigned char> bytes(2880 * size_t(1 + data_blocks), ' ');
    for (size_t i = 0; i < cards.size(); ++i)
        std::memcpy(bytes.data() + 80 * i, cards[i].data(), cards[i].size());
    for (size_t i = 2880; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    return bytes;
}

} // namespace
