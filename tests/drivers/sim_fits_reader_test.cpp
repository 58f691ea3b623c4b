/*
 * Takes the FITS reader through its whole path: listing a folder, opening a file, checking its
 * layout, then reading pixels and header keys. Fixture pixels can be computed again from sample
 * type, file index, pixel and plane, so no reference images are needed. Opening fills the layout,
 * the layout sizes the buffer, and the pixels are then read through the same handle, so these
 * calls must keep that order. Open and read failures are expected as exceptions, a layout that
 * does not fit as a text with the reason, and a missing key as a fallback value.
 */
#include "drivers/sample_frames/sample_frames.h"
#include "drivers/sim_fits_reader.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;

namespace {

void touch(const std::string& path)
{
    std::ofstream(path) << "not a fits file\n";
}

std::vector<uint16_t> read_file(const std::string& path, Sim::Fits_Layout& layout)
{
    auto f = Sim::open_fits(path, layout, "[TEST] ");
    // The buffer starts with a nonzero pattern, so a sample the reader never wrote shows up as a
    // mismatch and not as a believable black pixel.
    std::vector<uint16_t> out(Sim::frame_samples(layout), 0xABCD), scratch;
    Sim::read_pixels(f.get(), layout, out.data(), scratch, path, "[TEST] ");
    return out;
}

} // namespace

TEST(SimFitsReader, ListsOnlyFitsFilesInByteOrder)
{
    Test_Folder dir("list");
    Samples::Fixture fx;
    // The suffix match is case-sensitive and needs a name before it, so UPPER.FITS and .fits are
    // left out, as is the unfinished x.fits.part.
    for (const char* name : {"b.fits", "a.fit", "UPPER.FITS", "frame2.fits", "frame10.fits", "Zed.fits", ".fits",
                             "x.fits.part", "name with space.fit"})
        Samples::write_fixture(dir / name, fx);
    touch(dir / "notes.txt");
    std::filesystem::create_directory(dir / "d.fits");
    // A link to a regular file is listed under its own name. The dangling link and the two links
    // that point at each other must be skipped without ending the listing with an error.
    std::filesystem::create_symlink(dir / "a.fit", dir / "link.fits");
    std::filesystem::create_symlink(dir / "missing.fits", dir / "dangling.fits");
    std::filesystem::create_symlink(dir / "loop2.fits", dir / "loop1.fits");
    std::filesystem::create_symlink(dir / "loop1.fits", dir / "loop2.fits");

    std::vector<std::string> names;
    for (const auto& p : Sim::list_fits_files(dir.path().string())) {
        EXPECT_EQ(std::filesystem::path(p).parent_path(), dir.path());
        names.push_back(std::filesystem::path(p).filename().string());
    }
    // Byte order puts capitals before small letters and compares digits one by one, so frame10
    // comes before frame2. Sequences need zero-padded numbers to play in order.
    const std::vector<std::string> expected{"Zed.fits", "a.fit", "b.fits", "frame10.fits", "frame2.fits",
                                            "link.fits", "name with space.fit"};
    EXPECT_EQ(names, expected);
}

TEST(SimFitsReader, FolderProblemsSurface)
{
    // A missing folder throws while an empty one gives an empty list, so a caller can tell the two
    // apart.
    EXPECT_THROW(Sim::list_fits_files("/nonexistent/orv-folder"), std::filesystem::filesystem_error);
    Test_Folder dir("empty");
    EXPECT_TRUE(Sim::list_fits_files(dir.path().string()).empty());
}

TEST(SimFitsReader, OpensNamesLiterallyAndReportsOpenFailures)
{
    Test_Folder dir("open");
    Samples::Fixture fx;
    fx.index = 4;
    // Characters that CFITSIO's extended syntax would treat as a filter, an HDU or a
    // compression suffix are only part of the name here.
    for (const char* name : {"img[1].fits", "img+1.fits", "mem:x.fits", "frame(2).fit"}) {
        Samples::write_fixture(dir / name, fx);
        Sim::Fits_Layout layout;
        const auto px = read_file(dir / name, layout);
        // Comparing a pixel that depends on index 4 shows that the image data was read, not just
        // that some file opened.
        EXPECT_EQ(px[5], Samples::fixture_value(16, 4, 5, 0)) << name;
    }

    Sim::Fits_Layout layout;
    EXPECT_THROW(Sim::open_fits(dir / "missing.fits", layout, "[TEST] "), std::runtime_error);
    touch(dir / "text.fits");
    try {
        Sim::open_fits(dir / "text.fits", layout, "[TEST] ");
        FAIL() << "a text file opened as FITS";
    } catch (const std::runtime_error& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    // A packed file is refused by name: CFITSIO would unpack it into memory of its own claim.
    std::ofstream(dir / "packed.fits", std::ios::binary) << std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0", 12)
                                                        << std::string("\0\0\0\0\0\0\0\xf0", 8);
    try {
        Sim::open_fits(dir / "packed.fits", layout, "[TEST] ");
        FAIL() << "a gzip file opened as FITS";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("gzip compressed"), std::string::npos) << e.what();
    }
}

TEST(SimFitsReader, ReadsEachSampleTypeAsUnsigned16)
{
    Test_Folder dir("types");
    struct Case {
        const char* name;
        int bitpix;
        std::vector<long> axes;
    };
    const Case cases[] = {
        {"u16", 16, {8, 6}},
        {"float", -32, {8, 6}},
        {"byte", 8, {8, 6}},
        {"cube", 16, {8, 6, 3}},
        {"byte cube", 8, {8, 6, 3}},
    };
    for (const Case& c : cases) {
        Samples::Fixture fx;
        fx.bitpix = c.bitpix;
        fx.axes = c.axes;
        fx.index = 7;
        const std::string path = dir / (std::string(c.name) + ".fits");
        Samples::write_fixture(path, fx);
        Sim::Fits_Layout layout;
        const auto px = read_file(path, layout);
        EXPECT_EQ(layout.bitpix, c.bitpix) << c.name;
        const long plane = 8 * 6;
        const bool cube = c.axes.size() == 3;
        // Stops the test on a wrong size, because the loop below indexes up to 48 samples for a
        // plane and 144 for a cube.
        ASSERT_EQ(px.size(), size_t(cube ? plane * 3 : plane)) << c.name;
        // In a cube file the planes follow one another, so pixel 5 of plane 2 is stored at 2 * 48
        // + 5 = 101 but must come out at 3 * 5 + 2 = 17.
        for (long i = 0; i < plane; ++i)
            for (long p = 0; p < (cube ? 3 : 1); ++p) {
                uint16_t want = Samples::fixture_value(c.bitpix, 7, i, p);
                // Bytes are stretched to the full 16-bit range: 255 * 257 = 65535, where a factor
                // of 256 would stop at 65280.
                if (c.bitpix == 8)
                    want = static_cast<uint16_t>(want * 257);
                // A cube comes out interleaved: pixel i's three planes side by side.
                ASSERT_EQ(px[cube ? 3 * i + p : i], want) << c.name << " pixel " << i << " plane " << p;
            }
    }
}

TEST(SimFitsReader, LayoutCheckKeepsFilesInsideTheFrame)
{
    auto layout = [](int naxis, long w, long h, long d) { return Sim::Fits_Layout{16, naxis, w, h, d}; };
    struct Case {
        const char* name;
        Sim::Fits_Layout file;
        int planes;
        bool fits;
    };
    // Buffer capacities in samples, not bytes: 48 for one plane and 144 for three.
    const size_t mono = 8 * 6, rgb = 8 * 6 * 3;
    // Width and height must match exactly, so a smaller image is refused like a wider one. A
    // single plane may go into a three-plane stream, but a cube may not go into a mono one.
    const Case cases[] = {
        {"same size", layout(2, 8, 6, 0), 1, true},
        {"wider", layout(2, 10, 6, 0), 1, false},
        {"smaller", layout(2, 8, 4, 0), 1, false},
        {"one axis", layout(1, 48, 0, 0), 1, false},
        {"four axes", layout(4, 8, 6, 3), 3, false},
        {"cube in mono stream", layout(3, 8, 6, 3), 1, false},
        {"two-plane cube", layout(3, 8, 6, 2), 3, false},
        {"cube in cube stream", layout(3, 8, 6, 3), 3, true},
        {"plane in cube stream", layout(2, 8, 6, 0), 3, true},
    };
    for (const Case& c : cases) {
        const std::string why = Sim::layout_mismatch(c.file, 8, 6, c.planes, c.planes == 3 ? rgb : mono);
        EXPECT_EQ(why.empty(), c.fits) << c.name << ": " << why;
    }
    // The axes and planes agree here, but the cube needs 144 samples and the buffer holds 48, so
    // capacity must be checked on its own.
    EXPECT_FALSE(Sim::layout_mismatch(layout(3, 8, 6, 3), 8, 6, 3, mono).empty());
}

TEST(SimFitsReader, TruncatedPixelDataIsAnError)
{
    Test_Folder dir("trunc");
    Samples::Fixture fx;
    // Large enough for the cut to remove data: 200 * 100 * 2 = 40000 bytes span 14 FITS blocks of
    // 2880. An 8 by 6 image would fit in one block and survive the same cut.
    fx.axes = {200, 100};
    const std::string path = dir / "cut.fits";
    Samples::write_fixture(path, fx);
    // Cut after it was opened: the read fails.
    Sim::Fits_Layout layout;
    auto f = Sim::open_fits(path, layout, "[TEST] ");
    std::filesystem::resize_file(path, 2880 * 2); // header and a part of the data
    std::vector<uint16_t> out(Sim::frame_samples(layout)), scratch;
    EXPECT_THROW(Sim::read_pixels(f.get(), layout, out.data(), scratch, path, "[TEST] "), std::runtime_error);
    // The first handle is released before the path is opened again, so the second open starts
    // afresh from the shortened file.
    f.reset();
    // Cut before: the file is refused at once, its sizes never reach a frame buffer.
    try {
        Sim::open_fits(path, layout, "[TEST] ");
        ADD_FAILURE() << "a truncated file was opened";
    } catch (const Sim::Fits_Error& e) {
        // Of the 5760 bytes left, the header takes 2880, which leaves 2880 for data.
        EXPECT_STREQ(e.what(), "the header promises 40000 bytes of image data, the file holds 2880");
    }
}

TEST(SimFitsReader, TextKeys)
{
    Test_Folder dir("keys");
    Samples::Fixture fx;
    fx.bayerpat = "grbg";
    Samples::write_fixture(dir / "k.fits", fx);
    Sim::Fits_Layout layout;
    auto f = Sim::open_fits(dir / "k.fits", layout, "[TEST] ");
    // Text comes back in the case it was written in, and an absent key reads as INVALID.
    EXPECT_EQ(Sim::read_text_key(f.get(), "BAYERPAT"), "grbg");
    EXPECT_EQ(Sim::read_text_key(f.get(), "COLORTYP"), "INVALID");
    int status = 0;
    // The present key is read first and must leave the status at 0, so the nonzero status
    // afterwards can only come from the missing key. That status separates a real value from the
    // fallback.
    EXPECT_EQ(Sim::read_int_key(f.get(), "NAXIS1", -99999, &status), 8);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Sim::read_int_key(f.get(), "NOSUCH", -99999, &status), -99999);
    EXPECT_NE(status, 0);
}
