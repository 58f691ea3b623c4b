#include "stacking/star_detector.h"

#include "sky_field.h"
#include "star_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Live_Stacking;
using star_field::Field_Star;

namespace {

constexpr int W = 160;
constexpr int H = 120;

std::vector<Star> detect16(const std::vector<uint16_t>& frame, int w = W, int h = H, uint64_t max = 40)
{
    return Star_Detector().detect_stars(frame.data(), max, w, h, 1);
}

} // namespace

TEST(StarDetector, FindsSeparatedStarsBrightestFirstWithAccurateCentroids)
{
    // Well separated Gaussian stars at known sub-pixel places, without noise: the centres
    // are judged without the noise's share, so a bias towards the pixel grid shows.
    const std::vector<Field_Star> stars = star_field::make_stars(12, W, H, 7, 30000, 12, 30, 14, 1.6);
    const auto found = detect16(star_field::render<uint16_t>(stars, W, H, 1, 800, 0));
    ASSERT_EQ(found.size(), stars.size());
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(found[i - 1].flux, found[i].flux);
    // make_stars ranks its stars brightest first, so list place i is star i.
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i].x, stars[i].x, 0.01) << i;
        EXPECT_NEAR(found[i].y, stars[i].y, 0.01) << i;
        EXPECT_GE(found[i].members, 10);
        EXPECT_LE(found[i].members, 49);
    }
    // ids follow raster order of acceptance, not the flux order.
    std::vector<int> ids;
    for (const Star& s : found)
        ids.push_back(s.id);
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], static_cast<int>(i));
    const auto top = std::min_element(found.begin(), found.end(), [](const Star& a, const Star& b) {
        return a.y < b.y || (a.y == b.y && a.x < b.x);
    });
    EXPECT_EQ(top->id, 0);
}

TEST(StarDetector, LimitsAndFrameEdges)
{
    const std::vector<Field_Star> stars = star_field::make_stars(12, W, H, 3, 30000, 12, 30, 14);
    const auto frame = star_field::render<uint16_t>(stars, W, H);
    EXPECT_TRUE(detect16(frame, W, H, 0).empty());
    EXPECT_EQ(detect16(frame, W, H, 5).size(), 5u);
    EXPECT_EQ(detect16(frame, W, H, 1000).size(), 12u);
    // The five kept are the five brightest of the twelve.
    const auto all = detect16(frame, W, H, 1000);
    const auto five = detect16(frame, W, H, 5);
    for (size_t i = 0; i < five.size(); ++i)
        EXPECT_DOUBLE_EQ(five[i].flux, all[i].flux);

    // A frame under 7 x 7 has no place for a peak window.
    const std::vector<uint16_t> tiny(6 * 40, 30000);
    EXPECT_TRUE(Star_Detector().detect_stars(tiny.data(), 40, 6, 40, 1).empty());

    // Peaks within 3 pixels of the border are never scanned.
    const auto edge = star_field::render<uint16_t>({{2.0, 60.0, 30000, 1.6}, {80.0, 117.0, 30000, 1.6}}, W, H, 1, 200, 0);
    EXPECT_TRUE(detect16(edge).empty());
}

// Frames of a night: the stars found are the catalogue's, never the sky, a hot pixel, a
// satellite trail or a saturated core, in 16 and in 8 bits.
TEST(StarDetector, RealisticFieldsGiveTheCatalogueStars)
{
    struct Case {
        const char* what;
        sky_field::Field field;
        sky_field::Defect defect;
        double rms = 0.15; // of the centres, pixels (a bright sky's noise leaves faint stars less sure)
    };
    sky_field::Field bright_sky;
    bright_sky.sky = 12000;
    bright_sky.seed = 3;
    sky_field::Field eight = sky_field::eight_bit(sky_field::Field{});
    eight.seed = 4;
    const std::vector<Case> cases = {
        {"16-bit", sky_field::Field{}, sky_field::Defect::none},
        {"16-bit, satellite trail", sky_field::Field{}, sky_field::Defect::trail},
        {"16-bit, moonlit sky", bright_sky, sky_field::Defect::none, 0.3},
        {"8-bit", eight, sky_field::Defect::none},
    };
    for (const Case& c : cases) {
        const auto catalogue = sky_field::catalogue(c.field);
        const sky_field::Frame frame{{}, 5, c.defect};
        std::vector<Star> found;
        std::vector<uint16_t> frame16;
        std::vector<uint8_t> frame8;
        if (c.field.bit_depth == 8) {
            frame8 = sky_field::render<uint8_t>(c.field, frame);
            found = Star_Detector().detect_stars(frame8.data(), 40, c.field.width, c.field.height, 1);
        } else {
            frame16 = sky_field::render<uint16_t>(c.field, frame);
            found = Star_Detector().detect_stars(frame16.data(), 40, c.field.width, c.field.height, 1);
        }
        EXPECT_GE(found.size(), 20u) << c.what;
        double squares = 0;
        for (const Star& s : found) {
            double nearest = 1e9, peak = 0;
            for (const auto& t : catalogue)
                if (std::hypot(t.x - s.x, t.y - s.y) < nearest) {
                    nearest = std::hypot(t.x - s.x, t.y - s.y);
                    peak = t.peak;
                }
            EXPECT_LT(nearest, 0.5) << c.what << ": no star at " << s.x << "," << s.y;
            EXPECT_LT(peak, c.field.bit_depth == 8 ? 255.0 : 65535.0) << c.what << ": a saturated core";
            squares += nearest * nearest;
        }
        EXPECT_LT(std::sqrt(squares / std::max<size_t>(found.size(), 1)), c.rms) << c.what;
    }
}

// The sky alone, at any level, with hot pixels or a trail, or the light of a defocused or
// clouded frame, is not ten stars: such a frame is never a reference.
TEST(StarDetector, SkyNoiseHotPixelsAndTrailsAreNotStars)
{
    struct Case {
        const char* what;
        sky_field::Field field;
        sky_field::Defect defect;
        size_t at_most;
    };
    auto sky_at = [](double level, int bit_depth) {
        sky_field::Field f = bit_depth == 8 ? sky_field::eight_bit(sky_field::Field{}) : sky_field::Field{};
        f.sky = level;
        f.hot_pixels = 200;
        return f;
    };
    const std::vector<Case> cases = {
        {"16-bit sky 300", sky_at(300, 16), sky_field::Defect::no_stars, 0},
        {"16-bit sky 2000", sky_at(2000, 16), sky_field::Defect::no_stars, 0},
        {"16-bit sky 30000", sky_at(30000, 16), sky_field::Defect::no_stars, 0},
        {"8-bit sky 40", sky_at(40, 8), sky_field::Defect::no_stars, 0},
        {"16-bit defocused", sky_field::Field{}, sky_field::Defect::defocus, 9},
        {"16-bit cloud", sky_field::Field{}, sky_field::Defect::cloud, 9},
    };
    for (const Case& c : cases) {
        std::vector<Star> found;
        const sky_field::Frame frame{{}, 9, c.defect};
        if (c.field.bit_depth == 8) {
            const auto f8 = sky_field::render<uint8_t>(c.field, frame);
            found = Star_Detector().detect_stars(f8.data(), 40, c.field.width, c.field.height, 1);
        } else {
            const auto f16 = sky_field::render<uint16_t>(c.field, frame);
            found = Star_Detector().detect_stars(f16.data(), 40, c.field.width, c.field.height, 1);
        }
        EXPECT_LE(found.size(), c.at_most) << c.what;
    }
    // A satellite crossing a star-less frame leaves no star either.
    sky_field::Field trail_only;
    trail_only.stars_per_megapixel = 0;
    const auto trail = sky_field::render<uint16_t>(trail_only, {{}, 3, sky_field::Defect::trail});
    EXPECT_TRUE(Star_Detector().detect_stars(trail.data(), 40, 640, 480, 1).empty());
}

TEST(StarDetector, FlatTopsAndPlateausGiveNoStar)
{
    // Two equal neighbouring maxima: neither is a strict peak.
    std::vector<uint16_t> frame(W * H, 100);
    for (int y = 55; y < 65; ++y)
        for (int x = 70; x < 90; ++x)
            frame[y * W + x] = 20000;
    EXPECT_TRUE(detect16(frame).empty());

    const auto twin = star_field::render<uint16_t>({{80.5, 60.0, 40000, 1.6}}, W, H, 1, 200, 0);
    EXPECT_TRUE(detect16(twin).empty()) << "a star centred between two pixels has a flat top";

    // Saturated disc.
    std::vector<uint16_t> saturated(W * H, 100);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (std::hypot(x - 80, y - 60) < 6)
                saturated[y * W + x] = 65535;
    EXPECT_TRUE(detect16(saturated).empty());
}

TEST(StarDetector, RgbFramesUseTruncatedLuminance)
{
    const std::vector<Field_Star> stars = star_field::make_stars(10, W, H, 11, 60000, 10);
    const auto grey = star_field::render<uint16_t>(stars, W, H);
    std::vector<uint16_t> rgb(grey.size() * 3, 0);
    std::vector<uint16_t> expected(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) {
        rgb[3 * i + 1] = grey[i]; // green alone
        expected[i] = static_cast<uint16_t>(0.587 * grey[i]);
    }
    Star_Detector detector;
    const auto from_rgb = detector.detect_stars(rgb.data(), 40, W, H, 3);
    const auto from_grey = detector.extract_stars(expected.data(), 40, Star_Detector_Settings{}, W, H);
    ASSERT_EQ(from_rgb.size(), from_grey.size());
    ASSERT_FALSE(from_rgb.empty());
    for (size_t i = 0; i < from_rgb.size(); ++i) {
        EXPECT_DOUBLE_EQ(from_rgb[i].x, from_grey[i].x);
        EXPECT_DOUBLE_EQ(from_rgb[i].flux, from_grey[i].flux);
    }
}

TEST(StarDetector, RefusesOtherChannelCounts)
{
    const std::vector<uint8_t> frame(W * H * 4, 0);
    for (int channels : {0, 2, 4}) {
        try {
            Star_Detector().detect_stars(frame.data(), 40, W, H, channels);
            ADD_FAILURE() << channels;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unsupported colour mode. Only 1 (greyscale) and 3 (RGB) are supported.");
        }
    }
}
