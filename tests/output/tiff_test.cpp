/*
 * Checks the TIFF writer and readers by round trip and by refusal. Frames go out through
 * TIFF_Processor, are inspected with the external tiffinfo and tiffdump tools, and come back
 * through load() for a byte comparison. Layouts that the readers must refuse or tolerate are built
 * as fixtures, either with libtiff or byte by byte, and refusal() turns the reader's exception
 * into text that can be compared. Each test works in its own Temp_Folder, so fixed file names do
 * not collide between tests.
 */
#include "output/tiff_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <memory>

using namespace Orvantel;
using namespace orv_test;

namespace {

// A fixture TIFF with whatever layout the case needs, written with libtiff directly.
void make_tiff(const std::string& path, uint16_t samples, uint16_t bits, uint16_t planar, uint16_t compression,
               uint32_t w = 8, uint32_t h = 4)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // ASSERT_* leaves the enclosing function with a plain return, which is why this helper returns
    // void.
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // The photometric tag accounts for one grey or three colour samples; the second or fourth
    // sample has to be declared separately, here as associated alpha.
    if (samples == 2 || samples == 4) {
        uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    // The size is derived from the tags set above, so it has to be asked for after them. With 8
    // pixels of 8 bits and 3 samples it is 24 bytes interleaved, but 8 bytes when the planes are
    // separate.
    const tmsize_t line = TIFFScanlineSize(t);
    std::vector<uint8_t> row(static_cast<size_t>(line), 0x40);
    // Separate planes are written one sample at a time: 3 samples and 4 rows make 12 scanlines.
    // Interleaved data needs a single pass.
    const int passes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    for (int p = 0; p < passes; ++p)
        for (uint32_t r = 0; r < h; ++r)
            ASSERT_GE(TIFFWriteScanline(t, row.data(), r, static_cast<uint16_t>(p)), 0);
    // Closing writes out the pending data and the directory; until then the file cannot be read
    // back.
    TIFFClose(t);
}

// 2 x 2 grey TIFF without a Compression tag (libtiff always writes one, so by hand).
void make_tiff_without_compression_tag(const std::string& path)
{
    // Little-endian mark, the TIFF magic number 42, and the offset of the first directory, which
    // follows directly at byte 8.
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    // A directory entry is 12 bytes: tag, type, a count of one, and a four-byte value field. Type
    // 3 (16 bits) sits in the first two bytes of that field and is padded with zeros; type 4 fills
    // it.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        u16(tag); u16(type); u32(1);
        if (type == 3) { u16(uint16_t(value)); u16(0); } else { u32(value); }
    };
    const uint16_t entries = 7;
    // The pixels follow the header, the entry count, the entries and the next-directory offset: 8
    // + 2 + 84 + 4 = 98. A changed number of entries has to change `entries` too, or the strip
    // offset points to the wrong place.
    const uint32_t data = 8 + 2 + entries * 12 + 4;
    u16(entries);
    // Tags are in ascending order, as TIFF requires. Tag 259, Compression, is the one left out on
    // purpose.
    entry(256, 3, 2);
    entry(257, 3, 2);
    entry(258, 3, 8);
    entry(262, 3, 1);
    entry(273, 4, data);
    entry(278, 3, 2);
    entry(279, 4, 4);
    u32(0);
    b.insert(b.end(), {10, 20, 30, 40});
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct Loaded {
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t w = 0, h = 0;
    uint16_t samples = 0, bits = 0;
};

// Throws whatever the reader throws. The raw buffer is adopted only after the call returns, and it
// stays null when `pixels` is false.
Loaded load(const std::string& path, bool pixels = true, bool widened = false)
{
    TIFF_Processor reader;
    Loaded l;
    uint8_t* buffer = nullptr;
    if (widened)
        reader.load_tiff_widened(buffer, l.w, l.h, l.samples, l.bits, path, pixels);
    else
        reader.load_tiff(buffer, l.w, l.h, l.samples, l.bits, path, pixels);
    l.pixels.reset(buffer);
    return l;
}

// Gives the reader's message, or "accepted" when the file loads. Only std::runtime_error is
// translated; another exception type escapes and fails the test.
std::string refusal(const std::string& path, bool pixels = true)
{
    try {
        load(path, pixels);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(TiffWriter, CaptureFramesCarryTheirTagsAndReadBack)
{
    // A null rows_per_strip skips that check. In the first case 5760 exceeds the 1080 rows, so one
    // strip covers the whole image.
    struct Case { int w, h, depth, samples; const char* photometric; const char* rows_per_strip; } cases[] = {
        {1920, 1080, 8, 3, "RGB color", "Rows/Strip: 5760"},
        {640, 480, 16, 1, "min-is-black", "Rows/Strip: 480"},
        {33, 7, 8, 1, "min-is-black", nullptr},
        {33, 7, 16, 3, "RGB color", "Rows/Strip: 7"},
    };
    for (const Case& c : cases) {
        // A new folder and new settings for each case let all of them expect the same file name,
        // index 7.
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".tiff");
        Capture_State state;
        std::string error;
        TIFF_Processor tiff(s, state, c.w, c.h, c.depth, c.samples, &error);
        // Counts samples, not bytes, so the 16-bit comparison below covers 2 * n bytes.
        const size_t n = size_t(c.w) * c.h * c.samples;
        std::vector<uint8_t> f8 = pattern_8(n, 2);
        std::vector<uint16_t> f16 = pattern_16(n, 2);
        ASSERT_TRUE(c.depth == 8 ? tiff.write_frame_8bit(f8.data()) : tiff.write_frame_16bit(f16.data())) << error;

        const std::string path = dir.file("cap__000007__data.tiff");
        Run_Result info = run("tiffinfo " + quoted(path));
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_NE(info.out.find("Photometric Interpretation: " + std::string(c.photometric)), std::string::npos)
            << info.out;
        EXPECT_NE(info.out.find("Bits/Sample: " + std::to_string(c.depth)), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Planar Configuration: single image plane"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Orientation: row 0 top, col 0 lhs"), std::string::npos) << info.out;
        if (c.rows_per_strip) {
            EXPECT_NE(info.out.find(c.rows_per_strip), std::string::npos) << info.out;
        }
        EXPECT_EQ(info.out.find("Compression Scheme: LZW"), std::string::npos);
        EXPECT_EQ(run("tiffdump " + quoted(path)).status, 0);

        Loaded l = load(path);
        EXPECT_EQ(l.w, unsigned(c.w));
        EXPECT_EQ(l.h, unsigned(c.h));
        EXPECT_EQ(l.samples, c.samples);
        EXPECT_EQ(l.bits, c.depth);
        if (c.depth == 8)
            EXPECT_EQ(std::memcmp(l.pixels.get(), f8.data(), n), 0);
        else
            EXPECT_EQ(std::memcmp(l.pixels.get(), f16.data(), 2 * n), 0);
    }
}

// Three writers meet a folder where index 7 is taken by a text file. The first moves on to 8; the
// second, started again at 7, finds 7 and 8 taken and uses 9; the third, with capture_kind 5 while
// a solve is pending, replaces 7 itself.
TEST(TiffWriter, ExistingTargetThrowsUnlessThePlateSolverAsks)
{
    Temp_Folder dir;
    const std::string path = dir.file("cap__000007__data.tiff");
    { std::ofstream(path) << "keep me"; }
    std::vector<uint8_t> frame(16, 5);
    std::string error;

    Main_Settings s = naming_settings(dir.path(), ".tiff");
    Capture_State state;
    TIFF_Processor capture(s, state, 4, 4, 8, 1, &error);
    // Never over it: the next free index instead.
    ASSERT_TRUE(capture.write_frame_8bit(frame.data())) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.file("cap__000008__data.tiff")));
    std::vector<uint8_t> kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");

    // A capture the user starts while a solve request is pending still may not overwrite.
    state.plate_solve_pending = true;
    state.capture_kind = 0;
    s.Filename_Parameters.index = 7;
    TIFF_Processor user_capture(s, state, 4, 4, 8, 1, &error);
    ASSERT_TRUE(user_capture.write_frame_8bit(frame.data())) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.file("cap__000009__data.tiff")));
    kept = read_bytes(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");

    state.capture_kind = 5;   // the plate-solver's own image
    s.Filename_Parameters.index = 7;
    TIFF_Processor solver_image(s, state, 4, 4, 8, 1, &error);
    ASSERT_TRUE(solver_image.write_frame_8bit(frame.data())) << error;
    // The text file would not load as a TIFF, so a width of 4 shows that it was replaced.
    EXPECT_EQ(load(path).w, 4u);
}

TEST(TiffReaders, RefuseUnsupportedLayoutsInTheirOrder)
{
    Temp_Folder dir;
    // Cases with two unsupported traits pin the order of the checks: both separate planes and
    // transparency are reported ahead of LZW compression.
    struct Case { uint16_t samples, bits, planar, compression; const char* lead; } cases[] = {
        {2, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, "This TIFF seems to have transparency."},
        {4, 8, PLANARCONFIG_CONTIG, COMPRESSION_NONE, "This TIFF seems to have transparency."},
        {1, 8, PLANARCONFIG_CONTIG, COMPRESSION_LZW, "This TIFF seems to be compressed."},
        {3, 8, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, "TIFF Planar unsupported."},
        {3, 8, PLANARCONFIG_SEPARATE, COMPRESSION_LZW, "TIFF Planar unsupported."},
        {2, 8, PLANARCONFIG_CONTIG, COMPRESSION_LZW, "This TIFF seems to have transparency."},
        {1, 12, PLANARCONFIG_CONTIG, COMPRESSION_NONE, "Invalid bit depth"},
        {1, 32, PLANARCONFIG_CONTIG, COMPRESSION_NONE, "Invalid bit depth"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("fixture" + std::to_string(i++) + ".tif");
        make_tiff(path, c.samples, c.bits, c.planar, c.compression);
        // rfind with position 0 matches only at the start, so the message may continue after the
        // lead.
        EXPECT_EQ(refusal(path).rfind(c.lead, 0), 0u) << refusal(path);
    }

    // Without pixels a 12-bit file's header values come back.
    const std::string twelve = dir.file("fixture6.tif");
    // fixture6 is the seventh case above, 1 sample of 12 bits; inserting a case before it shifts
    // the number.
    Loaded header = load(twelve, false);
    EXPECT_EQ(header.bits, 12);
    EXPECT_EQ(header.w, 8u);
    EXPECT_EQ(header.pixels, nullptr);

    EXPECT_EQ(refusal(dir.file("missing.tif")).rfind("TIFF Open Error: ", 0), 0u);
}

TEST(TiffReaders, AcceptAFileWithoutCompressionTagAndWiden)
{
    Temp_Folder dir;
    const std::string bare = dir.file("bare.tif");
    make_tiff_without_compression_tag(bare);
    Loaded l = load(bare);
    ASSERT_EQ(l.w, 2u);
    EXPECT_EQ(std::vector<uint8_t>(l.pixels.get(), l.pixels.get() + 4), (std::vector<uint8_t>{10, 20, 30, 40}));

    // Widened: twice the bytes, image in the first half (the second half is the caller's).
    std::vector<uint8_t> image = pattern_8(100 * 100, 4);
    TIFF_Processor exporter;
    const std::string path = dir.file("mono.tif");
    exporter.save_tiff_8bit(image.data(), 100, 100, 1, 8, path);
    Loaded wide = load(path, true, true);
    EXPECT_EQ(std::memcmp(wide.pixels.get(), image.data(), image.size()), 0);
    // The widened buffer holds 20000 bytes for 10000 samples; this fills bytes 10000 to 19999.
    std::memset(wide.pixels.get() + 10000, 0, 10000);   // must be ours to write

    std::vector<uint16_t> colour = pattern_16(5 * 3 * 3, 4);
    const std::string path16 = dir.file("colour16.tif");
    exporter.save_tiff_16bit(colour.data(), 5, 3, 3, 16, path16);
    Loaded back = load(path16);
    EXPECT_EQ(back.samples, 3);
    EXPECT_EQ(std::memcmp(back.pixels.get(), colour.data(), colour.size() * 2), 0);
    EXPECT_NE(run("tiffinfo " + quoted(path16)).out.find("RGB color"), std::string::npos);

    EXPECT_THROW(exporter.save_tiff_8bit(image.data(), 100, 100, 1, 8, "/nonexistent-folder-for-orv-tests/x.tif"),
                 std::runtime_error);
}

namespace {

// A baseline little-endian TIFF written field by field: one uncompressed strip that claims
// width x height 16-bit grey samples, of which the file holds `data_bytes`.
std::string raw_tiff(const std::string& path, uint32_t width, uint32_t height, uint32_t data_bytes)
{
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    struct Entry { uint16_t tag, type; uint32_t value; };
    // 8 + 2 + 120 + 4 = 134. The 10 here, the count written below and the length of the array have
    // to agree.
    const uint32_t data_at = 8 + 2 + 10 * 12 + 4;
    // Tag 279 claims the full strip whatever data_bytes is. Even 40000 x 40000 claims 3.2 billion
    // bytes, which still fits in 32 bits.
    const Entry entries[] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 16}, {259, 3, 1}, {262, 3, 1},
        {273, 4, data_at}, {277, 3, 1}, {278, 4, height}, {279, 4, width * 2 * height}, {284, 3, 1},
    };
    u16(10);
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(1);
        if (e.type == 3) {
            u16(uint16_t(e.value));
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    b.resize(b.size() + data_bytes, 0x11);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return path;
}

} // namespace

// Sizes that the file cannot back are refused before the pixel buffer is allocated: a few
// hundred bytes must not reserve gigabytes.
TEST(TiffReaders, HeadersPromisingMoreThanTheFileHoldsAreRefused)
{
    Temp_Folder dir;
    // Widths differ because they name the files. 70000 x 10 claims only 1.4 MB, yet it gets the
    // size message although its data is short too, so the dimensions are judged before the file
    // length.
    struct Case { uint32_t w, h, data_bytes; const char* expected; } cases[] = {
        {40000, 40000, 400, "The TIFF image size 40000 x 40000 is not supported."},
        {30000, 30000, 400, "The TIFF image size 30000 x 30000 is not supported."},   // 1.8 GB claimed
        {3000, 2000, 400, "The TIFF file is shorter than its header says: the image needs 12000000 bytes."},
        {70000, 10, 400, "The TIFF image size 70000 x 10 is not supported."},
    };
    for (const Case& c : cases) {
        const std::string path = raw_tiff(dir.file(std::to_string(c.w) + ".tif"), c.w, c.h, c.data_bytes);
        // 134 bytes of header and directory plus 400 of data make 534.
        EXPECT_LT(std::filesystem::file_size(path), 600u);
        EXPECT_EQ(refusal(path), c.expected) << c.w << " x " << c.h;
        Loaded header = load(path, false);   // the header alone is still read
        EXPECT_EQ(header.w, c.w);
        EXPECT_EQ(header.pixels, nullptr);
    }
    // The same layout with its data present loads.
    Loaded small = load(raw_tiff(dir.file("small.tif"), 30, 20, 30 * 20 * 2), true);
    // The 1200 data bytes are exactly what 30 x 20 two-byte samples claim.
    EXPECT_EQ(small.w, 30u);
    EXPECT_NE(small.pixels, nullptr);
}
