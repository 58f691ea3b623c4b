// The in-memory FITS reader of camera BLOBs: honest images of every kind a server sends are
// read; headers that claim more than the BLOB holds, sides over 65535 and broken compressed
// tiles are refused with a text of their own before anything is read past the BLOB.
#include "devices/indi/fits_blob.h"
#include "fits_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Orvantel_INDI::Fits_Memory_Image;

std::string refusal(const std::vector<unsigned char>& blob)
{
    try {
        Fits_Memory_Image image(blob.data(), blob.size());
        std::vector<uint16_t> pixels(image.pixels());
        image.read(pixels.data());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Offset of the compressed image's heap and its size (the table's data after the rows).
std::pair<size_t, size_t> heap_of(std::vector<unsigned char>& blob)
{
    void* memory = blob.data();
    size_t size = blob.size();
    fitsfile* f = nullptr;
    int status = 0;
    fits_open_memfile(&f, "", READONLY, &memory, &size, 0, nullptr, &status);
    fits_movabs_hdu(f, 2, nullptr, &status);
    LONGLONG head = 0, data = 0, end = 0, row_bytes = 0, rows = 0, heap = 0;
    fits_get_hduaddrll(f, &head, &data, &end, &status);
    fits_read_key_lnglng(f, "NAXIS1", &row_bytes, nullptr, &status);
    fits_read_key_lnglng(f, "NAXIS2", &rows, nullptr, &status);
    fits_read_key_lnglng(f, "PCOUNT", &heap, nullptr, &status);
    fits_close_file(f, &status);
    EXPECT_EQ(status, 0);
    return {size_t(data + row_bytes * rows), size_t(heap)};
}

void set_card(std::vector<unsigned char>& blob, const std::string& key, const std::string& card)
{
    for (size_t at = 0; at + 80 <= blob.size(); at += 80)
        if (std::memcmp(blob.data() + at, key.data(), key.size()) == 0) {
            std::memset(blob.data() + at, ' ', 80);
            std::memcpy(blob.data() + at, card.data(), card.size());
            return;
        }
    ADD_FAILURE() << key << " not found";
}

TEST(FitsMemoryImage, ReadsWhatServersSend)
{
    struct Case {
        const char* what;
        int bits;
        bool compressed;
        int algorithm;
    } cases[] = {
        {"16-bit", 16, false, 0},
        {"8-bit", 8, false, 0},
        {"Rice", 16, true, RICE_1},
        {"gzip", 16, true, GZIP_1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto blob = fits_bytes(70, 50, c.bits, c.compressed, 201, c.algorithm);
        Fits_Memory_Image image(blob.data(), blob.size());
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 50);
        EXPECT_EQ(image.sample_bits(), c.bits);
        std::vector<uint16_t> pixels(image.pixels());
        image.read(pixels.data());
        EXPECT_EQ(pixels[0], 201);
    }
    // A server that leaves out the padding after the last pixel.
    auto cut = fits_bytes(10, 10, 16, false, 77);
    cut.resize(2880 + 10 * 10 * 2);
    Fits_Memory_Image image(cut.data(), cut.size());
    std::vector<uint16_t> pixels(image.pixels());
    image.read(pixels.data());
    EXPECT_EQ(pixels[0], 77);
}

TEST(FitsMemoryImage, HeadersThatClaimMoreThanTheBlobHoldsAreRefused)
{
    const std::string short_data = "The image header claims more pixel data than the BLOB holds";
    struct Case {
        long long w, h;
        int bitpix, blocks, planes;
        std::string text;
    } cases[] = {
        {200, 200, 16, 1, 0, short_data},
        {1000, 1000, 16, 1, 0, short_data},
        {4000, 4000, 16, 1, 0, short_data},
        {65535, 65535, 8, 1, 0, "at most 268435456 pixels"},
        {16000, 16000, -64, 2, 0, short_data},
        {30, 30, 16, 1, 3, short_data},   // three planes claimed, one there
        {70000, 10, 8, 1, 0, "The image is 70000 x 10 pixels; each side must be 1 to 65535 pixels."},
        {10, 0, 8, 1, 0, "The image is 10 x 0 pixels; each side must be 1 to 65535 pixels."},
    };
    for (const auto& c : cases) {
        const std::string text = refusal(lying_image(c.w, c.h, c.bitpix, c.blocks, c.planes));
        EXPECT_NE(text.find(c.text), std::string::npos) << c.w << " x " << c.h << ": " << text;
        EXPECT_EQ(text.find("OK - no error"), std::string::npos);
    }
    EXPECT_EQ(refusal(lying_image(30, 30, 16, 1)), "") << "one block holds 30 x 30 16-bit pixels";
    EXPECT_FALSE(refusal({}).empty());
    EXPECT_FALSE(refusal(std::vector<unsigned char>(2880, 'x')).empty());
    // A packed image is named as such, never unpacked into memory of its own claim.
    std::vector<unsigned char> packed = lying_image(30, 30, 16, 1);
    packed[0] = 0x1f;
    packed[1] = 0x8b;
    EXPECT_NE(refusal(packed).find("gzip compressed"), std::string::npos) << refusal(packed);
}

TEST(FitsMemoryImage, BrokenCompressedImagesAreRefusedBeforeCfitsioDecodesThem)
{
    const auto good = fits_bytes(64, 40, 16, true, 5, RICE_1);
    {
        auto cut = good;
        const auto [heap, heap_size] = heap_of(cut);
        cut.resize(heap + heap_size / 2);
        EXPECT_NE(refusal(cut).find("bytes of table data, but the BLOB holds"), std::string::npos) << refusal(cut);
    }
    {
        // Every tile says "stored whole", which takes more bits than a tile holds.
        auto broken = good;
        const auto [heap, heap_size] = heap_of(broken);
        std::memset(broken.data() + heap, 0xff, heap_size);
        EXPECT_NE(refusal(broken).find("is a broken Rice stream"), std::string::npos) << refusal(broken);
    }
    {
        auto broken = fits_bytes(64, 40, 16, true, 5, GZIP_1);
        const auto [heap, heap_size] = heap_of(broken);
        std::memset(broken.data() + heap + heap_size / 2, 0, heap_size - heap_size / 2);
        EXPECT_NE(refusal(broken).find("is a broken gzip stream"), std::string::npos) << refusal(broken);
    }
    {
        // CFITSIO divides by the tile size while it opens the image.
        auto zero_tile = good;
        set_card(zero_tile, "ZTILE2  ", "ZTILE2  =                    0");
        EXPECT_EQ(refusal(zero_tile), "The compressed image's tile size ZTILE2 = 0 is not 1 to 65535.");
    }
    {
        // Tiles one pixel narrower than the rows make two a row: twice the table's rows.
        auto narrow = good;
        set_card(narrow, "ZTILE1  ", "ZTILE1  =                   63");
        EXPECT_EQ(refusal(narrow), "The compressed image's table holds 40 tiles of the 80 its tile size makes.");
    }
    {
        // CFITSIO overruns its message buffer on a long value it cannot read as a whole
        // number, and reads a value after an "=" later in the card as well.
        struct Case { const char* card; const char* text; } cases[] = {
            {"ZNAXIS1 = 88888888888888888888888888888888888", "The FITS header's ZNAXIS1 has a value longer than any number."},
            {"ZTILE2  SIMPLE  = 888888888888888888888888888888888888", "The FITS header's ZTILE2 has a value longer than any number."},
            {"ZTILE2  SIMPLE  = 0", "The compressed image's tile size ZTILE2 = 0 is not 1 to 65535."},
        };
        for (const Case& c : cases) {
            auto lying = good;
            set_card(lying, std::string(c.card).substr(0, 8).c_str(), c.card);
            EXPECT_EQ(refusal(lying), c.text) << c.card;
        }
        auto quoted = good;   // a long text in quotes is read as a text
        set_card(quoted, "ZCMPTYPE", "ZCMPTYPE= 'RICE_1'            / a comment that is longer than any number");
        EXPECT_EQ(refusal(quoted), "");
    }
    EXPECT_EQ(refusal(fits_bytes(64, 40, 16, true, 5, HCOMPRESS_1)),
              "Images compressed with HCOMPRESS_1 are not read; RICE_1 and GZIP are.");
    auto garbage = good;
    garbage[2880 + 200] = 0xff;   // inside the compressed image's header
    EXPECT_NE(refusal(garbage).find("bytes that are not text"), std::string::npos) << refusal(garbage);
}

} // namespace
