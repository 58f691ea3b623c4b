/*
 * Checks the rendered star field against its own catalogue and drift constants, then checks the
 * FITS files written from it against a fresh render of the same frame number. That comparison
 * works only because rendering the same options twice gives equal pixels, which the first test
 * asserts. Written files are read back through the simulator's reader and also judged by the
 * external fitsverify program. The last test looks at a folder that must already be filled when
 * the tests start, so it depends on the build and not on the tests before it.
 */
#include "drivers/sample_frames/sample_frames.h"
#include "drivers/sim_fits_reader.h"
#include "test_folder.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Orvantel;
using Orvantel::Testing::Test_Folder;

namespace {

// Intensity-weighted centre of the light above `sky` in a window around (x, y).
std::pair<double, double> centroid(const std::vector<uint16_t>& img, int w, int h, double x, double y, double sky)
{
    double sx = 0, sy = 0, s = 0;
    for (int j = std::max(0, int(y) - 6); j <= std::min(h - 1, int(y) + 6); ++j)
        for (int i = std::max(0, int(x) - 6); i <= std::min(w - 1, int(x) + 6); ++i) {
            // Light below the sky level counts as zero, because negative weights could push the
            // centre out of the window.
            const double v = std::max(0.0, img[size_t(j) * w + i] - sky);
            sx += v * i;
            sy += v * j;
            s += v;
        }
    return {sx / s, sy / s};
}

std::vector<uint16_t> read_back(const std::string& path, Sim::Fits_Layout& layout)
{
    auto f = Sim::open_fits(path, layout, "[TEST] ");
    std::vector<uint16_t> out(Sim::frame_samples(layout)), scratch;
    Sim::read_pixels(f.get(), layout, out.data(), scratch, path, "[TEST] ");
    return out;
}

} // namespace

TEST(SampleFrames, FieldIsDeterministicAndDriftsByTheKnownStep)
{
    Samples::Star_Field_Options o;
    const auto first = Samples::render_star_field(o);
    EXPECT_EQ(first, Samples::render_star_field(o));
    ASSERT_EQ(first.size(), size_t(640 * 480));

    // The brightest star well inside the frame, measured in frame 0 and frame 12.
    auto stars = Samples::star_catalogue(o);
    // Sorted brightest first, so the search below stops at the brightest star whose 6-pixel window
    // lies wholly inside frame 0.
    std::sort(stars.begin(), stars.end(), [](auto& a, auto& b) { return a.peak > b.peak; });
    const auto star = *std::find_if(stars.begin(), stars.end(), [](auto& s) {
        return s.x > 30 && s.x < 600 && s.y > 30 && s.y < 450;
    });
    ASSERT_GT(star.peak, 5000.0);
    o.frame = 12;
    const auto later = Samples::render_star_field(o);
    EXPECT_NE(first, later);

    std::vector<uint16_t> sorted = first;
    // The median stands for the sky because stars cover few pixels and hardly move it. The work is
    // done on a copy, since nth_element reorders what it is given.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double sky = sorted[sorted.size() / 2];
    EXPECT_GT(sky, 700);
    EXPECT_LT(sky, 1300);

    const auto [x0, y0] = centroid(first, 640, 480, star.x, star.y, sky);
    // The window moves by the expected drift, so the star is centred in it again and the same part
    // of its light is weighed.
    const auto [x1, y1] = centroid(later, 640, 480, star.x + 12 * Samples::drift_x_per_frame,
                                   star.y + 12 * Samples::drift_y_per_frame, sky);
    EXPECT_NEAR(x0, star.x, 0.15);
    EXPECT_NEAR(y0, star.y, 0.15);
    EXPECT_NEAR(x1 - x0, 12 * Samples::drift_x_per_frame, 0.15);
    EXPECT_NEAR(y1 - y0, 12 * Samples::drift_y_per_frame, 0.15);
}

TEST(SampleFrames, BayerFieldHasTheRggbSkyLevels)
{
    Samples::Star_Field_Options o;
    o.bayer = true;
    const auto img = Samples::render_star_field(o);
    double sum[3] = {0, 0, 0};
    int n[3] = {0, 0, 0};
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Even row and even column is red (0), odd and odd is blue (2), the rest green (1).
            // Green gets 153600 pixels against 76800 for each other colour, so each sum needs its
            // own count.
            const int c = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            sum[c] += img[size_t(y) * 640 + x];
            ++n[c];
        }
    const double r = sum[0] / n[0], g = sum[1] / n[1], b = sum[2] / n[2];
    EXPECT_GT(g, r * 1.1);
    EXPECT_GT(r, b * 1.05);
}

TEST(SampleFrames, WrittenSetIsValidUnsignedFitsWithThePattern)
{
    Test_Folder dir("samples");
    Samples::write_sample_set(dir.path(), 2);
    for (const char* kind : {"mono", "bayer"}) {
        const auto files = Sim::list_fits_files((dir.path() / kind).string());
        ASSERT_EQ(files.size(), 2u) << kind;
        // File names count from 1 but frames from 0, so frame_002 is compared with frame 1 below.
        EXPECT_EQ(std::filesystem::path(files[1]).filename(), "frame_002.fits");

        Sim::Fits_Layout layout;
        const auto pixels = read_back(files[1], layout);
        EXPECT_EQ(layout.bitpix, 16);
        EXPECT_EQ(layout.naxis, 2);
        EXPECT_EQ(layout.width, 640);
        EXPECT_EQ(layout.height, 480);
        Samples::Star_Field_Options o;
        o.frame = 1;
        o.bayer = std::string(kind) == "bayer";
        EXPECT_EQ(pixels, Samples::render_star_field(o)) << kind;

        auto f = Sim::open_fits(files[1], layout, "[TEST] ");
        // FITS stores 16-bit samples signed, so unsigned values are shifted by 32768: 40000 is
        // stored as 7232.
        EXPECT_EQ(Sim::read_int_key(f.get(), "BZERO", 0), 32768);
        EXPECT_EQ(Sim::read_text_key(f.get(), "BAYERPAT"), o.bayer ? "RGGB" : "INVALID");

        // A missing fitsverify also gives a nonzero result, so the tool must be installed for this
        // test to pass.
        const std::string cmd = "fitsverify -q -e " + files[1] + " > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kind;
    }
}

TEST(SampleFrames, BuildLeavesTheSampleSetBesideTheExecutable)
{
    for (const char* kind : {"mono", "bayer"}) {
        const auto files = Sim::list_fits_files(std::string(ORV_BIN_DIR) + "/samples/" + kind);
        EXPECT_EQ(files.size(), size_t(Samples::sample_frame_count)) << kind;
    }
}
