// LibRaw and TurboJPEG decoding of what a DSLR delivers, on CFA DNG files written here (one per
// filter pattern) checked against LibRaw's own dcraw_emu, and on JPEGs made here.
#include "drivers/dslr_decoders.h"

#include "dslr_test_files.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tuple>

// POSIX leaves this declaration to the program. run() passes it on so the child gets this
// process's environment.
extern char** environ;

using namespace Orvantel;
using namespace Orvantel::Testing;

namespace {

// Starts a program found through PATH, waits for it and returns its exit code, or -1 when it could
// not be started or was ended by a signal. args must hold at least the program name. It is taken
// by value because argv points into its strings.
int run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 go to /dev/null in the child, which keeps its output out of the test
    // log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error itself, and then there is no child to wait for.
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads a 16-bit TIFF of one or three samples per pixel.
std::vector<uint16_t> read_tiff16(const std::string& path, uint32_t& w, uint32_t& h, uint16_t& channels)
{
    TIFF* t = TIFFOpen(path.c_str(), "r");
    // A file that cannot be opened leaves w, h and channels as the caller set them. The caller
    // starts them at 0, so its size check fails before the empty vector is indexed.
    if (!t)
        return {};
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &channels);
    // Rows are packed without padding: at 64 pixels and 3 channels each row takes 192 values.
    std::vector<uint16_t> out(size_t(w) * h * channels);
    for (uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(t, out.data() + size_t(y) * w * channels, y);
    TIFFClose(t);
    return out;
}

// The letters name the 2 x 2 cell in reading order: top left, top right, bottom left, bottom
// right.
struct Pattern_Case {
    const char* letters;
    int index;   // 0 RGGB, 1 BGGR, 2 GBRG, 3 GRBG
};

// The int of the tuple is the frame height.
class Raw_Patterns : public ::testing::TestWithParam<std::tuple<Pattern_Case, int>> {};

TEST_P(Raw_Patterns, MosaicAndPatternAgreeWithDcrawEmu)
{
    const auto [c, h] = GetParam();
    const int w = 64;
    // Pattern and height go into the folder name, so each of the eight cases has a name of its
    // own.
    Test_Folder folder(std::string("dslr-raw-") + c.letters + std::to_string(h));
    const std::string dng = folder / "frame.dng";
    const auto samples = cfa_star_field(w, h, c.letters);
    write_cfa_dng(dng, w, h, c.letters, samples);
    const auto bytes = read_file(dng);

    Dslr_Raw_Decoder decoder;
    decoder.open(bytes.data(), bytes.size());
    ASSERT_EQ(decoder.width(), w);
    ASSERT_EQ(decoder.height(), h);
    EXPECT_EQ(decoder.pattern_letters(), c.letters);
    EXPECT_EQ(decoder.bayer_pattern(), c.index);
    std::vector<uint16_t> frame(size_t(w) * size_t(h));
    decoder.copy_frame(frame.data(), false);
    EXPECT_EQ(frame, samples);

    // dcraw_emu without interpolation, white balance, black or scaling puts each cell's raw
    // value in the channel of its filter colour: the mosaic and the pattern must both match.
    ASSERT_EQ(run({"dcraw_emu", "-disinterp", "-o", "0", "-4", "-r", "1", "1", "1", "1", "-k", "0", "-S", "65535",
                   "-T", dng}),
              0);
    uint32_t tw = 0, th = 0;
    uint16_t channels = 0;
    // With -T dcraw_emu appends .tiff to the input name, here frame.dng.tiff.
    const auto reference = read_tiff16(dng + ".tiff", tw, th, channels);
    ASSERT_EQ(tw, uint32_t(w));
    ASSERT_EQ(th, uint32_t(h));
    ASSERT_EQ(channels, 3);
    const std::string order = "RGB";
    // Counted and checked once, so a wrong pattern gives one failure and not thousands of lines.
    int mismatches = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Odd rows use letters 2 and 3, odd columns the second of each pair. For BGGR at x =
            // 1, y = 1 the index is 3, the letter R and the channel 0.
            const size_t channel = order.find(c.letters[(y & 1) * 2 + (x & 1)]);
            mismatches += reference[(size_t(y) * w + x) * 3 + channel] != frame[size_t(y) * w + x];
        }
    EXPECT_EQ(mismatches, 0);

    // The processed frame stays a mosaic of the same scene: the saturated star stays put.
    decoder.copy_frame(frame.data(), true);
    // The index is turned back into column and row. For 64 x 48 the centre is (32, 24), index
    // 1568, and processing may shift the peak by up to two pixels each way.
    const auto peak = std::max_element(frame.begin(), frame.end()) - frame.begin();
    EXPECT_LE(std::abs(int(peak % w) - w / 2), 2);
    EXPECT_LE(std::abs(int(peak / w) - h / 2), 2);
    decoder.recycle();
}

// Height 47 ends in half a filter cell, which shows whether the odd last row is kept.
INSTANTIATE_TEST_SUITE_P(Dslr, Raw_Patterns,
                         ::testing::Combine(::testing::Values(Pattern_Case{"RGGB", 0}, Pattern_Case{"BGGR", 1},
                                                              Pattern_Case{"GBRG", 2}, Pattern_Case{"GRBG", 3}),
                                            ::testing::Values(48, 47)));

TEST(Dslr_Raw, AJpegIsAMismatchAndDropsTheLibRawObject)
{
    const auto jpeg = make_jpeg(32, 16);
    Dslr_Raw_Decoder decoder;
    // Caught by hand and not with EXPECT_THROW because the mismatch flag has to be read from the
    // exception.
    try {
        decoder.open(jpeg.data(), jpeg.size());
        FAIL() << "a JPEG was taken as RAW";
    } catch (const Dslr_Decode_Error& e) {
        EXPECT_TRUE(e.mismatch);
    }
    EXPECT_FALSE(decoder.has_processor());
    // The same decoder is used again after it dropped its LibRaw object, so open() must cope with
    // starting from none.
    const std::vector<char> garbage(100, 'x');
    EXPECT_THROW(decoder.open(garbage.data(), garbage.size()), Dslr_Decode_Error);
}

TEST(Dslr_Jpeg, SizeOrderAndNotAJpeg)
{
    const auto jpeg = make_jpeg(48, 20);
    int w = 0, h = 0;
    Dslr_Jpeg_Decoder::read_size(jpeg.data(), jpeg.size(), w, h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 20);
    std::vector<uint8_t> out(size_t(w) * h * 3 + 3);
    std::string release_error;
    for (bool bgr : {false, true}) {
        EXPECT_TRUE(Dslr_Jpeg_Decoder::decode(jpeg.data(), jpeg.size(), out.data(), w, h, bgr, release_error));
        const uint8_t* left = out.data();
        // The last pixel of the first row, at byte 47 * 3 = 141.
        const uint8_t* right = out.data() + (size_t(w) - 1) * 3;
        // Swapping to B, G, R moves red from byte 0 to byte 2 and blue the other way, while green
        // stays at 1. The limits are loose because JPEG is lossy.
        EXPECT_GT(left[bgr ? 2 : 0], 200);   // red
        EXPECT_GT(right[bgr ? 0 : 2], 200);  // blue
        EXPECT_LT(left[1], 40);
    }
    const std::vector<uint8_t> not_jpeg = {'I', 'I', 42, 0, 8, 0, 0, 0};
    try {
        Dslr_Jpeg_Decoder::read_size(not_jpeg.data(), not_jpeg.size(), w, h);
        FAIL();
    } catch (const Dslr_Decode_Error& e) {
        EXPECT_TRUE(e.mismatch);
        // rfind with start 0 gives 0 just when the text begins with these words; what follows is
        // left open.
        EXPECT_EQ(std::string(e.what()).rfind("Not a JPEG file", 0), 0u);
    }
    // A JPEG cut short is a decoder error, not a mismatch.
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 6);
    EXPECT_THROW(Dslr_Jpeg_Decoder::read_size(cut.data(), cut.size(), w, h), Dslr_Decode_Error);
}

TEST(Dslr_Bayer, LettersToPatternIndex)
{
    // Letters that name no known cell, such as the three of "RGB", fall back to index 2, the same
    // as GBRG.
    for (auto [letters, index] : {std::pair{"RGGB", 0}, std::pair{"BGGR", 1}, std::pair{"GBRG", 2},
                                  std::pair{"GRBG", 3}, std::pair{"", 2}, std::pair{"RGB", 2}})
        EXPECT_EQ(bayer_index_of_letters(letters), index) << letters;
}

} // namespace
