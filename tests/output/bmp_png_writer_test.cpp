/*
 * Writes small frames through the BMP and PNG writers into a temporary folder, then checks the
 * files from outside: header bytes are read back directly, and ImageMagick or pngcheck is run on
 * the result, so convert, identify and pngcheck must be installed. The settings from
 * naming_settings() decide the file name and hold the index, which is 7 unless a test passes its
 * own. A writer takes those settings, the picture's shape and an error string at construction, and
 * the string tells why when a write returns false.
 */
#include "output/bmp_processor.h"
#include "output/png_processor.h"

#include "output_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Orvantel;
using namespace orv_test;

namespace {

// ImageMagick's view of a picture as packed 8-bit samples ("rgb" or "gray").
std::vector<uint8_t> magick_pixels(const Temp_Folder& dir, const std::string& path, const char* kind)
{
    const std::string raw = dir.file("pixels.raw");
    Run_Result r = run("convert " + quoted(path) + " -depth 8 " + kind + ":" + quoted(raw));
    // EXPECT lets the function go on and return whatever was read; ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(r.status, 0) << r.out;
    return read_bytes(raw);
}

std::string text_of(const std::string& path)
{
    std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(BmpWriter, RowsArePaddedAndReadBackByImageMagick)
{
    // Width 641 gives rows of 1923 bytes that need one byte of padding, while 64 gives 192,
    // already a multiple of four. The grey case gets the same 1924 byte rows, because grey is
    // stored as three bytes a pixel too.
    struct Case { int w, h, samples; } cases[] = {{641, 5, 3}, {641, 4, 1}, {64, 3, 3}};
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".bmp");
        std::string error;
        BMP_Processor bmp(s, c.w, c.h, c.samples, &error);
        std::vector<uint8_t> frame = pattern_8(size_t(c.w) * c.h * c.samples, 3);
        ASSERT_TRUE(bmp.write_frame_8bit(frame.data())) << error;

        const std::string path = dir.file("cap__000007__data.bmp");
        const size_t row = size_t(c.w) * 3, padded = (row + 3) / 4 * 4;
        std::vector<uint8_t> b = read_bytes(path);
        ASSERT_EQ(b.size(), 54 + padded * c.h) << c.w;
        // The file size is at offset 2, the image size at 34 and the height at 22. For 641 x 5
        // they are 54 + 1924 * 5 = 9674, 9620 and -5. A negative height marks a BMP whose rows run
        // from top to bottom.
        EXPECT_EQ(le32(b, 2), b.size());
        EXPECT_EQ(le32(b, 34), padded * c.h);
        EXPECT_EQ(static_cast<int32_t>(le32(b, 22)), -c.h);

        Run_Result id = run("identify " + quoted(path));
        EXPECT_NE(id.out.find(std::to_string(c.w) + "x" + std::to_string(c.h)), std::string::npos) << id.out;

        // Expected as RGB: colour frames arrive B G R, grey frames repeat each byte.
        std::vector<uint8_t> expected;
        for (size_t i = 0; i < size_t(c.w) * c.h; ++i) {
            if (c.samples == 3) {
                expected.insert(expected.end(), {frame[3 * i + 2], frame[3 * i + 1], frame[3 * i]});
            } else {
                expected.insert(expected.end(), 3, frame[i]);
            }
        }
        EXPECT_EQ(magick_pixels(dir, path, "rgb"), expected) << c.w << "x" << c.h;
    }
}

TEST(BmpWriter, RefusesSixteenBitAndNeverOverwrites)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".bmp");
    std::string error;
    BMP_Processor bmp(s, 8, 8, 1, &error);
    // One sample is enough, because the refusal has to come before the frame is read.
    uint16_t sample = 0;
    EXPECT_FALSE(bmp.write_frame_16bit(&sample));
    EXPECT_EQ(error, "Save format not supported for your specific settings.");

    const std::string path = dir.file("cap__000007__data.bmp");
    { std::ofstream(path) << "first"; }
    std::vector<uint8_t> frame(64, 1);
    ASSERT_TRUE(bmp.write_frame_8bit(frame.data())) << error;
    EXPECT_EQ(text_of(path), "first");
    EXPECT_TRUE(std::filesystem::exists(dir.file("cap__000008__data.bmp"))) << "the next index instead";
}

TEST(PngWriter, DepthsAndColourTypesPassPngcheck)
{
    // pngcheck counts bits per pixel for colour, so 8 and 16 bit samples show as 24 and 48.
    struct Case { int depth, samples; const char* description; } cases[] = {
        {16, 1, "16-bit grayscale"}, {8, 1, "8-bit grayscale"}, {8, 3, "24-bit RGB"}, {16, 3, "48-bit RGB"},
    };
    for (const Case& c : cases) {
        Temp_Folder dir;
        Main_Settings s = naming_settings(dir.path(), ".png");
        std::string error;
        PNG_Processor png(s, 40, 30, c.depth, c.samples, &error);
        const size_t n = 40 * 30 * size_t(c.samples);
        std::vector<uint16_t> frame16 = pattern_16(n, 1);
        std::vector<uint8_t> frame8 = pattern_8(n, 1);
        // Two different bytes show the order in the file: PNG stores the high byte first, so 01
        // must come before 23 whatever the machine's own order.
        frame16[0] = 0x0123;
        ASSERT_TRUE(c.depth == 16 ? png.write_frame_16bit(frame16.data()) : png.write_frame_8bit(frame8.data()))
            << error;

        const std::string path = dir.file("cap__000007__data.png");
        Run_Result check = run("pngcheck -v " + quoted(path));
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("40 x 30 image, " + std::string(c.description)), std::string::npos) << check.out;

        if (c.depth == 16 && c.samples == 1) {
            // Stored zlib: IDAT, zlib header (2), stored block header (5), filter byte, samples.
            std::vector<uint8_t> b = read_bytes(path);
            size_t idat = 0;
            while (idat + 4 < b.size() && std::memcmp(&b[idat], "IDAT", 4) != 0)
                ++idat;
            ASSERT_LT(idat + 12, b.size());
            EXPECT_EQ(b[idat + 4 + 2 + 5 + 1], 0x01);
            EXPECT_EQ(b[idat + 4 + 2 + 5 + 2], 0x23);
        }
        if (c.depth == 8) {
            // The colour samples are expected back in the order they were given, unlike the BMP
            // test, where the first and third are swapped.
            EXPECT_EQ(magick_pixels(dir, path, c.samples == 3 ? "rgb" : "gray"), frame8);
        }
    }
}

TEST(PngWriter, CaptureNeverOverwritesWhileTheHistogramPictureDoes)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".png", 0);
    std::string error;
    const std::string first = dir.file("cap__000000__data.png");
    { std::ofstream(first) << "first"; }
    PNG_Processor png(s, 4, 4, 8, 1, &error);
    // 48 bytes are room for three samples a pixel; the grey capture needs 16 of them.
    std::vector<uint8_t> frame(4 * 4 * 3, 9);
    ASSERT_TRUE(png.write_frame_8bit(frame.data())) << error;
    EXPECT_EQ(text_of(first), "first");
    EXPECT_TRUE(std::filesystem::exists(dir.file("cap__000001__data.png"))) << "the next index instead";

    // The histogram picture: stored index 0 gives "-00001", and the index is 0 again after.
    s.Filename_Parameters.index = 0;
    const std::string picture = dir.file("cap__-00001__histogram.png");
    { std::ofstream(picture) << "old picture"; }
    PNG_Processor histogram(s, 4, 4, &error);
    ASSERT_TRUE(histogram.write_frame_8bit(frame.data())) << error;
    EXPECT_EQ(s.Filename_Parameters.index, 0);
    // pngcheck would fail on the old text, so success shows that the picture was replaced.
    EXPECT_EQ(run("pngcheck " + quoted(picture)).status, 0);
}

TEST(PngWriter, LibpngErrorsAreReportedAndLeaveNoFile)
{
    Temp_Folder dir;
    Main_Settings s = naming_settings(dir.path(), ".png");
    std::string error;
    PNG_Processor png(s, 0, 4, 8, 1, &error);   // libpng refuses a zero width
    uint8_t frame[4] = {};
    EXPECT_FALSE(png.write_frame_8bit(frame));
    EXPECT_NE(error.find("IHDR"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    Main_Settings missing = naming_settings("/nonexistent-folder-for-orv-tests", ".png");
    // The same error string is passed again and compared whole, so the new message must replace
    // the libpng text, not be added to it.
    PNG_Processor nowhere(missing, 4, 4, 8, 1, &error);
    EXPECT_FALSE(nowhere.write_frame_8bit(frame));
    EXPECT_EQ(error, "No such file or directory writing PNG file");
}
