#include "stacking/star_detector.h"

#include "star_field.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    const std::vector<Field_Star> stars = star_field::make_stars(15, W, H, 7, 60000, 15);
    const auto found = detect16(star_field::render<uint16_t>(stars, W, H));
    ASSERT_EQ(found.size(), stars.size());
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(found[i - 1].flux, found[i].flux);
    // make_stars ranks its stars brightest first, so list place i is star i.
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(found[i].x, stars[i].x, 0.25) << i;
        EXPECT_NEAR(found[i].y, stars[i].y, 0.25) << i;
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
    const std::vector<Field_Star> stars = star_field::make_stars(12, W, H, 3, 60000, 12);
    const auto frame = star_field::render<uint16_t>(stars, W, H);
    EXPECT_TRUE(detect16(frame, W, H, 0).empty());
    EXPECT_EQ(detect16(frame, W, H, 5).size(), 5u);
    EXPECT_EQ(detect16(frame, W, H, 1000).size(), 12u);

    // A frame under 7 x 7 has no place for a peak window.
    const std::vector<uint16_t> tiny(6 * 40, 30000);
    EXPECT_TRUE(Star_Detector().detect_stars(tiny.data(), 40, 6, 40, 1).empty());

    // Peaks within 3 pixels of the border are never scanned.
    const auto edge = star_field::render<uint16_t>({{2.0, 60.0, 60000, 1.6}, {80.0, 117.0, 60000, 1.6}}, W, H, 1, 200, 0);
    EXPECT_TRUE(detect16(edge).empty());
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

TEST(StarDetector, EightBitFramesNeedLargePeakedStars)
{
    // The same small bright stars that 16-bit frames show are below the flux limit in 8 bits.
    const std::vector<Field_Star> small = star_field::make_stars(10, W, H, 5, 250, 10, 12, 12, 1.6);
    const auto small_frame = star_field::render<uint8_t>(small, W, H, 1, 5, 0);
    EXPECT_TRUE(Star_Detector().detect_stars(small_frame.data(), 40, W, H, 1).empty());

    std::vector<Field_Star> large;
    for (int i = 0; i < 6; ++i)
        large.push_back({30.0 + 50 * (i % 3) + 0.05 * i, 30.0 + 60 * (i / 3) - 0.04 * i, 255.0 - 0.5 * i, 0});
    const auto frame = star_field::render_large_8bit(large, W, H);
    const auto found = Star_Detector().detect_stars(frame.data(), 40, W, H, 1);
    ASSERT_EQ(found.size(), large.size());
    for (const Field_Star& s : large) {
        const auto hit = std::find_if(found.begin(), found.end(),
                                      [&](const Star& f) { return std::hypot(f.x - s.x, f.y - s.y) < 0.5; });
        EXPECT_NE(hit, found.end()) << s.x << "," << s.y;
        if (hit != found.end()) {
            EXPECT_GE(hit->members, 40);
            EXPECT_GE(hit->flux, 10000.0);
        }
    }
}
