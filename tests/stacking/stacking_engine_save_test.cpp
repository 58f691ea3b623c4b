/*
 * Saves small images with known samples through Stacking_Engine_Save, then reads the files back
 * from disk and compares header fields, sample values and error texts. FITS files go through the
 * test_files reader, astropy in a Python process and fitsverify; PNG files go through libpng
 * directly and, for the RGBA case, pngcheck. The helpers turn each outcome into a plain value that
 * can be compared: a command's output and exit code, a decoded image, or the text of an exception.
 * Each test writes below a folder of its own name, so the expected paths are fixed.
 */
#include "stacking/stacking_engine_save.h"

#include "test_files.h"

#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

using Live_Stacking::Stacking_Engine_Save;
namespace fs = std::filesystem;

namespace {

// Runs a command and returns what it printed; the exit code goes to *code.
std::string run(const std::string& command, int* code = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // On this path *code keeps the caller's value. The callers start it at -1, so a command that
    // could not be started fails their check for 0.
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n = 0;
    // The output is read to its end before pclose. Otherwise a command that prints more than the
    // pipe holds would block on writing while pclose waits for it to finish.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status with the exit code packed inside it, so the raw number cannot
    // be compared with the command's own exit code.
    if (code != nullptr)
        *code = WEXITSTATUS(status);
    return output;
}

// What an independent reader makes of a FITS file: the header values and the data as the
// reader scales it, as one line of text.
std::string astropy_summary(const std::string& file)
{
    // numpy gives the shape in the reverse order of the FITS axes, so an image 3 wide and 2 high
    // prints [2, 3]. flatten then lists row after row, and for colour plane after plane.
    const std::string script =
        "import sys\n"
        "from astropy.io import fits\n"
        "with fits.open(sys.argv[1]) as f:\n"
        "    h = f[0].header\n"
        "    d = f[0].data\n"
        "    print(h['BITPIX'], h['NAXIS'], h.get('BZERO', 0), list(d.shape), [int(v) for v in d.flatten()])\n";
    const std::string script_file = test_files::fresh_folder("astropy") + "/read.py";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(script_file) << script;
    int code = -1;
    const std::string out = run(std::string(ORV_SYSTEM_PYTHON) + " " + script_file + " '" + file + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << out;
    return out;
}

// ok is true only after the whole image was decoded. rows is then cut to height, but each row
// keeps its full 4096 bytes, so compare just the leading width x samples x bytes per sample.
struct Png_Read {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<std::vector<unsigned char>> rows; // as stored: 16-bit samples big-endian
};

// libpng reading; only plain data lives between setjmp and the calls that may jump.
bool read_png_raw(std::FILE* file, Png_Read* out, png_bytep* row_memory, size_t row_capacity)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr)
        return false;
    // libpng reports an error by jumping back to this point, where setjmp then returns non-zero.
    // The row buffers belong to read_png, so the jump skips no destructor of theirs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    out->colour_type = png_get_color_type(png, info);
    // Tested before decoding, because png_read_image fills height rows of this many bytes without
    // knowing how large the buffers are. read_png offers 64 rows of 4096 bytes, so an image 65
    // rows high is refused.
    if (out->height > row_capacity || png_get_rowbytes(png, info) > 4096) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_image(png, row_memory);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Png_Read read_png(const std::string& path)
{
    Png_Read result;
    // libpng does not close a file handed to png_init_io. The pointer's deleter does it on each
    // way out of this function.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return result;
    std::vector<std::vector<unsigned char>> memory(64, std::vector<unsigned char>(4096));
    std::vector<png_bytep> pointers;
    for (auto& row : memory)
        pointers.push_back(row.data());
    result.ok = read_png_raw(file.get(), &result, pointers.data(), pointers.size());
    if (result.ok)
        memory.resize(result.height);
    result.rows = std::move(memory);
    return result;
}

// Lets a test compare the exact wording of a failure. A normal return gives "no error", which
// tells a save that was silently skipped from one that threw; anything not derived from
// std::exception passes through.
template <class F>
std::string error_of(F&& save)
{
    try {
        save();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

// The path is folder, sub-folder, then name-number.fits, with the number padded to six digits and
// longer numbers kept whole. Nothing here creates REJECTED or deep/sub, so the save has to, and a
// trailing slash on the folder must do no harm.
TEST(StackingEngineSave, FileNamesAndFolders)
{
    EXPECT_EQ(Stacking_Engine_Save::frame_number_text(0), "000000");
    EXPECT_EQ(Stacking_Engine_Save::frame_number_text(7), "000007");
    EXPECT_EQ(Stacking_Engine_Save::frame_number_text(1234567), "1234567");

    const std::string folder = test_files::fresh_folder("save-names");
    const std::vector<uint8_t> first = {1, 2, 3, 4}, second = {9, 8, 7, 6};
    Stacking_Engine_Save(2, 2, 8, 1).save_fits_8bit(first.data(), "rejected", folder + "/", "REJECTED", 1234567);
    EXPECT_TRUE(fs::exists(folder + "/REJECTED/rejected-1234567.fits"));
    // The same name and number again replaces the file.
    Stacking_Engine_Save(2, 2, 8, 1).save_fits_8bit(first.data(), "STACKED", folder, "deep/sub", 0);
    Stacking_Engine_Save(2, 2, 8, 1).save_fits_8bit(second.data(), "STACKED", folder, "deep/sub", 0);
    EXPECT_EQ(test_files::read_fits(folder + "/deep/sub/STACKED-000000.fits").values, (std::vector<double>{9, 8, 7, 6}));
}

TEST(StackingEngineSave, FitsRoundTripsWithCfitsioAndAstropy)
{
    const std::string folder = test_files::fresh_folder("save-fits");
    // 3 x 2 pixels; RGB samples interleaved, planes expected red, green, blue.
    const std::vector<uint8_t> mono8 = {0, 1, 127, 128, 254, 255};
    // FITS has no unsigned 16-bit type, so samples are stored signed with an offset of 32768: 0 is
    // stored as -32768 and 65535 as 32767. The values on both sides of 32768 show a wrong offset
    // or sign.
    const std::vector<uint16_t> mono16 = {0, 1, 32767, 32768, 65534, 65535};
    std::vector<uint32_t> rgb32(18);
    std::vector<uint16_t> rgb16(18);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) {
            // Every sample is unique: the channel sets the base and the pixel adds its index.
            // Pixel 4 green is rgb32[13] = 200004, so swapped planes or shifted pixels change the
            // result.
            rgb32[3 * i + c] = 100000u * (c + 1) + i;
            rgb16[3 * i + c] = static_cast<uint16_t>(20000 * c + i);
        }

    Stacking_Engine_Save(3, 2, 8, 1).save_fits_8bit(mono8.data(), "m8", folder, "F", 1);
    Stacking_Engine_Save(3, 2, 16, 1).save_fits_16bit(mono16.data(), "m16", folder, "F", 1);
    Stacking_Engine_Save(3, 2, 32, 3).save_fits_32bit(rgb32.data(), "c32", folder, "F", 1);
    Stacking_Engine_Save(3, 2, 16, 3).save_fits_16bit(rgb16.data(), "c16", folder, "F", 1);

    struct Case {
        const char* name;
        int bitpix;
        std::vector<long> axes;
        double bzero;
        std::vector<double> values;
        const char* astropy;
    };
    // The channel loop is the outer one here, the reverse of the filling above, because the file
    // holds one whole plane after another. A 32-bit float is exact for whole numbers up to
    // 16777216, so 300005 can be compared for equality.
    std::vector<double> planes32, planes16;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6; ++i) {
            planes32.push_back(100000.0 * (c + 1) + i);
            planes16.push_back(20000.0 * c + i);
        }
    const std::vector<Case> cases = {
        {"m8", 8, {3, 2}, 0, {0, 1, 127, 128, 254, 255}, "8 2 0 [2, 3] [0, 1, 127, 128, 254, 255]"},
        {"m16", 16, {3, 2}, 32768, {0, 1, 32767, 32768, 65534, 65535},
         "16 2 32768 [2, 3] [0, 1, 32767, 32768, 65534, 65535]"},
        {"c32", -32, {3, 2, 3}, 0, planes32,
         "-32 3 0 [3, 2, 3] [100000, 100001, 100002, 100003, 100004, 100005, 200000, 200001, 200002, 200003, "
         "200004, 200005, 300000, 300001, 300002, 300003, 300004, 300005]"},
        {"c16", 16, {3, 2, 3}, 32768, planes16,
         "16 3 32768 [3, 2, 3] [0, 1, 2, 3, 4, 5, 20000, 20001, 20002, 20003, 20004, 20005, 40000, 40001, 40002, "
         "40003, 40004, 40005]"},
    };
    for (const Case& c : cases) {
        const std::string file = folder + "/F/" + c.name + "-000001.fits";
        const auto image = test_files::read_fits(file);
        EXPECT_EQ(image.bitpix, c.bitpix) << c.name;
        EXPECT_EQ(image.axes, c.axes) << c.name;
        EXPECT_EQ(image.bzero, c.bzero) << c.name;
        EXPECT_EQ(image.values, c.values) << c.name;
        EXPECT_EQ(astropy_summary(file), std::string(c.astropy) + "\n") << c.name;
        int code = -1;
        // fitsverify and the Python with astropy must be installed on the machine: a missing
        // command makes the shell exit with 127, which fails the check.
        const std::string report = run("fitsverify -q -e '" + file + "' 2>&1", &code);
        EXPECT_EQ(code, 0) << report;
    }
}

TEST(StackingEngineSave, PngRgbaAndSixteenBitGrey)
{
    const std::string folder = test_files::fresh_folder("save-png");
    const int w = 5, h = 3;
    std::vector<uint8_t> rgba(w * h * 4);
    // The factor makes neighbouring bytes differ, also after the wrap at 256 (index 36 gives 252,
    // index 37 gives 3), so swapped channels or a shifted row are noticed.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7);
    Stacking_Engine_Save(w, h, 8, 4).save_png(rgba.data(), "Stack", folder, "PNG", 12);
    const std::string file = folder + "/PNG/Stack-000012.png";
    const Png_Read read = read_png(file);
    // Ends the test here on a failed read, since the size and rows checked below would then mean
    // nothing.
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.width, 5u);
    EXPECT_EQ(read.height, 3u);
    EXPECT_EQ(read.bit_depth, 8);
    EXPECT_EQ(read.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
    for (int y = 0; y < h; ++y)
        EXPECT_TRUE(std::equal(read.rows[y].begin(), read.rows[y].begin() + w * 4, rgba.begin() + y * w * 4)) << y;
    // Stored without compression: at least the raw image size.
    EXPECT_GE(fs::file_size(file), static_cast<uintmax_t>(w * h * 4));
    int code = -1;
    const std::string report = run("pngcheck -q '" + file + "' 2>&1", &code);
    EXPECT_EQ(code, 0) << report;

    const std::vector<uint16_t> grey = {0x0102, 0xA0B0, 0xFFFF, 0x0000, 0x1234, 0x8000};
    Stacking_Engine_Save(3, 2, 16, 1).save_png_16bit(grey.data(), "g", folder, "PNG", 1);
    const Png_Read grey_read = read_png(folder + "/PNG/g-000001.png");
    ASSERT_TRUE(grey_read.ok);
    EXPECT_EQ(grey_read.bit_depth, 16);
    EXPECT_EQ(grey_read.colour_type, PNG_COLOR_TYPE_GRAY);
    // Three 16-bit samples make six bytes. The two bytes of 0x0102 and of 0xA0B0 differ, so
    // samples written in the machine's little-endian order would show up as 02 01 and B0 A0.
    const std::vector<unsigned char> first_row(grey_read.rows[0].begin(), grey_read.rows[0].begin() + 6);
    EXPECT_EQ(first_row, (std::vector<unsigned char>{0x01, 0x02, 0xA0, 0xB0, 0xFF, 0xFF})); // big-endian
}

TEST(StackingEngineSave, Refusals)
{
    const std::string folder = test_files::fresh_folder("save-errors");
    // 16 samples fill a 4 x 4 image of one channel exactly; the 64 bytes below also cover the same
    // image at 32 bits.
    const std::vector<uint16_t> samples(16, 1);
    const std::vector<uint8_t> bytes(64, 1);

    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 16, 1).save_fits_16bit(nullptr, "n", folder, "S", 1); }),
              "Buffer cannot be null");
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 12, 1).save_fits_16bit(samples.data(), "n", folder, "S", 1); }),
              "Bit depth not supported");
    // A 16-bit saver would read twice the bytes an 8-bit buffer holds.
    EXPECT_NE(error_of([&] { Stacking_Engine_Save(4, 4, 16, 1).save_fits_8bit(bytes.data(), "n", folder, "S", 1); })
                  .find("Bit depth not supported"),
              std::string::npos);

    // A non-empty folder stands where the file should go.
    fs::create_directories(folder + "/S/busy-000001.fits/inside");
    const std::string create = error_of([&] {
        Stacking_Engine_Save(4, 4, 16, 1).save_fits_16bit(samples.data(), "busy", folder, "S", 1);
    });
    // rfind with position 0 tests whether the text starts with these words; what follows them is
    // left open.
    EXPECT_EQ(create.rfind("Error creating FITS file ( ", 0), 0u) << create;

    // Unlike the FITS saver, save_png takes a null buffer as nothing to do: it returns without an
    // error and before its folder is created.
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 8, 1).save_png(nullptr, "n", folder, "P", 1); }), "no error");
    EXPECT_FALSE(fs::exists(folder + "/P"));
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 32, 1).save_png(bytes.data(), "n", folder, "P", 1); }),
              "Bit depth not supported");
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 8, 2).save_png(bytes.data(), "n", folder, "P", 1); }),
              "Colour mode not supported");
    fs::create_directories(folder + "/P/dir-000001.png");
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 8, 1).save_png(bytes.data(), "dir", folder, "P", 1); }),
              "Error writing PNG file: Is a directory");

    // A full disk: libpng's own write error, or (for what is still buffered) the close.
    fs::create_symlink("/dev/full", folder + "/P/full-000001.png");
    fs::create_symlink("/dev/full", folder + "/P/full-000002.png");
    // 64 x 64 x 4 = 16384 uncompressed bytes overflow the stdio buffer, so the write fails while
    // libpng is still working. The 4 x 4 image fits in the buffer and fails when the file is
    // closed.
    const std::vector<uint8_t> large(64 * 64 * 4, 9);
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(64, 64, 8, 4).save_png(large.data(), "full", folder, "P", 1); }),
              "Error during PNG creation");
    EXPECT_EQ(error_of([&] { Stacking_Engine_Save(4, 4, 8, 1).save_png(bytes.data(), "full", folder, "P", 2); }),
              "Error writing PNG file: No space left on device");

    // A sub-folder that cannot be made: the file system's own error.
    std::ofstream(folder + "/plain") << "x";
    // Here "plain" is a file, so no folder can be created below it. The type is checked because
    // this error is passed on as it is, not turned into one of the texts above.
    EXPECT_THROW(Stacking_Engine_Save(4, 4, 8, 1).save_png(bytes.data(), "n", folder + "/plain", "P", 1),
                 fs::filesystem_error);
}
