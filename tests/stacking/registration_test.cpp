// Registration of synthetic star fields: triangle matching and optical flow, called
// directly with the frame geometry and RANSAC settings the engine would pass.
#include "stacking/optical_flow.h"
#include "stacking/star_detector.h"
#include "stacking/triangle_matching.h"

#include "sky_field.h"
#include "star_field.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Live_Stacking;
using star_field::Field_Star;
using star_field::Motion;

namespace {

const Ransac_Parameters ransac{3, 10, 0.99};

// A motion given as a rotation about (cx, cy) followed by a shift, as one about the origin.
Motion about(double cx, double cy, double dx, double dy, double rotation)
{
    const double a = rotation * M_PI / 180.0;
    return Motion{dx + cx - (std::cos(a) * cx - std::sin(a) * cy), dy + cy - (std::sin(a) * cx + std::cos(a) * cy),
                  rotation};
}

// How far the found transform puts the frame centre from where the true one puts it. The
// translation of a transform about the origin also carries its rotation error times the
// distance to the origin, so the shift is judged where the stars are: at the centre.
double centre_error(const Frame_Transform& found, const Motion& truth, int width, int height)
{
    const double cx = width / 2.0, cy = height / 2.0;
    auto apply = [&](double rotation, double dx, double dy, double& x, double& y) {
        const double a = rotation * M_PI / 180.0;
        x = std::cos(a) * cx - std::sin(a) * cy + dx;
        y = std::sin(a) * cx + std::cos(a) * cy + dy;
    };
    double x1, y1, x2, y2;
    apply(found.rotation, found.x, found.y, x1, y1);
    apply(truth.rotation, truth.dx, truth.dy, x2, y2);
    return std::hypot(x1 - x2, y1 - y2);
}

struct Triangle_Run {
    bool ok = false;
    std::string reason;
    Frame_Transform transform;
};

template <class Sample>
Triangle_Run register_by_triangles(const std::vector<Sample>& reference, const std::vector<Sample>& current,
                                   int width, int height, int channels)
{
    Star_Detector detector;
    const auto reference_stars = detector.detect_stars(reference.data(), 40, width, height, channels);
    const auto current_stars = detector.detect_stars(current.data(), 40, width, height, channels);
    const auto reference_triangles = build_candidate_triangles(reference_stars, 10);
    const auto current_triangles = build_candidate_triangles(current_stars, 10);
    const auto matches = match_triangles(reference_triangles, current_triangles, 0.1);
    std::vector<Sample> output(current.size(), 0);
    Triangle_Run run;
    run.ok = match_invariant_triangles(Frame_Geometry{width, height, channels}, ransac, current.data(), output.data(),
                                       matches, current_stars, reference_stars, run.reason, &run.transform);
    return run;
}

std::vector<Star> as_stars(const std::vector<Field_Star>& field)
{
    std::vector<Star> stars;
    for (const Field_Star& f : field)
        stars.push_back(Star{f.x, f.y, f.amplitude, 2, 30, static_cast<int>(stars.size())});
    return stars;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Triangles

TEST(BuildTriangles, SharesTheTwoBrightestStarsAndDescribesShape)
{
    std::vector<Star> stars;
    for (int i = 0; i < 12; ++i)
        stars.push_back(Star{10.0 + 7 * i, 5.0 + 3 * i * i, 1000.0 - i, 2, 20, i});
    // A right triangle 3-4-5 on the three brightest.
    stars[0].x = 0, stars[0].y = 0;
    stars[1].x = 3, stars[1].y = 0;
    stars[2].x = 0, stars[2].y = 4;
    const auto triangles = build_triangles(stars, 10);
    ASSERT_EQ(triangles.size(), 10u);
    for (size_t t = 0; t < triangles.size(); ++t) {
        EXPECT_EQ(triangles[t].vertex[0], 0);
        EXPECT_EQ(triangles[t].vertex[1], 1);
        EXPECT_EQ(triangles[t].vertex[2], static_cast<int>(t) + 2);
    }
    const auto& d = triangles[0].descriptor;
    ASSERT_EQ(d.size(), 6u);
    EXPECT_DOUBLE_EQ(d[0], 1.0);        // opposite star 0: |(3,0)-(0,4)| = 5
    EXPECT_DOUBLE_EQ(d[1], 4.0 / 5.0);  // opposite star 1
    EXPECT_DOUBLE_EQ(d[2], 3.0 / 5.0);  // opposite star 2
    EXPECT_NEAR(d[3], M_PI / 2, 1e-12);
    EXPECT_NEAR(d[4], std::atan2(4.0, 3.0), 1e-12);
    EXPECT_NEAR(d[5], std::atan2(3.0, 4.0), 1e-12);

    EXPECT_EQ(build_triangles(stars, 3).size(), 3u);
    EXPECT_TRUE(build_triangles(std::vector<Star>(stars.begin(), stars.begin() + 2), 10).empty());
}

TEST(BuildTriangles, EqualFluxOrderedByPositionAndCoincidentStarsSkipped)
{
    // Equal fluxes: star 1 (x 50) comes before star 0 (x 90).
    std::vector<Star> stars = {{90, 0, 500, 2, 20, 0}, {50, 0, 500, 2, 20, 1}, {70, 40, 400, 2, 20, 2},
                               {50, 0, 300, 2, 20, 3}, {10, 60, 200, 2, 20, 4}};
    const auto triangles = build_triangles(stars, 10);
    ASSERT_FALSE(triangles.empty());
    EXPECT_EQ(triangles[0].vertex[0], 1);
    EXPECT_EQ(triangles[0].vertex[1], 0);
    // Star 3 sits on star 1: every triple holding both is skipped and does not count.
    for (const auto& t : triangles) {
        const bool has1 = t.vertex[0] == 1 || t.vertex[1] == 1 || t.vertex[2] == 1;
        const bool has3 = t.vertex[0] == 3 || t.vertex[1] == 3 || t.vertex[2] == 3;
        EXPECT_FALSE(has1 && has3);
    }
    EXPECT_EQ(triangles.size(), 10u - 3u);
}

TEST(MatchTriangles, NearestBelowTheLimitEarlierWinsTies)
{
    auto tri = [](std::vector<double> d) { Star_Triangle t; t.descriptor = std::move(d); return t; };
    const std::vector<Star_Triangle> reference = {tri({1, 0.8, 0.6, 1.5, 0.9, 0.6}), tri({1, 1, 1, 1, 1, 1}),
                                                  tri({1, 0.8, 0.6, 1.5, 0.9, 0.62})};
    const std::vector<Star_Triangle> current = {tri({1, 0.8, 0.6, 1.5, 0.9, 0.7}),   // 0.1 from ref 0
                                                tri({1, 0.8, 0.6, 1.5, 0.9, 0.6}),   // exact ref 0
                                                tri({1, 0.8, 0.6, 1.5, 0.9, 0.6})};  // same again
    const auto matches = match_triangles(reference, current, 0.1);
    ASSERT_EQ(matches.size(), 2u); // ref 1 has nothing closer than 0.1
    EXPECT_EQ(matches[0].reference, &reference[0]);
    EXPECT_EQ(matches[0].current, &current[1]);
    EXPECT_DOUBLE_EQ(matches[0].distance, 0.0);
    EXPECT_EQ(matches[1].reference, &reference[2]);
    EXPECT_EQ(matches[1].current, &current[1]); // a current triangle can serve twice

    // Equal distances keep the earlier current triangle; a distance equal to the limit never matches.
    const std::vector<Star_Triangle> origin = {tri({0, 0, 0, 0, 0, 0})};
    const std::vector<Star_Triangle> twins = {tri({0.25, 0, 0, 0, 0, 0}), tri({-0.25, 0, 0, 0, 0, 0})};
    const auto tie = match_triangles(origin, twins, 1);
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].current, &twins[0]);
    EXPECT_TRUE(match_triangles({tri({0, 0, 0, 0, 0, 0})}, {tri({0.5, 0, 0, 0, 0, 0})}, 0.5).empty());
    EXPECT_TRUE(match_triangles(reference, {}, 0.1).empty());
}

TEST(MatchInvariantTriangles, FailureTexts)
{
    const int w = 64, h = 48;
    std::vector<uint16_t> frame(w * h, 0), out(w * h, 0);
    const std::vector<Star> stars = as_stars({{10, 10, 900}, {40, 12, 800}, {20, 35, 700}, {50, 40, 600}});
    // Eight stars: the four above and four more, for a transform enough stars agree on.
    const std::vector<Star> eight = as_stars({{10, 10, 900}, {40, 12, 800}, {20, 35, 700}, {50, 40, 600},
                                              {30, 25, 500}, {8, 40, 400}, {55, 8, 300}, {45, 28, 200}});
    Star_Triangle t012, t013, t001, bad;
    t012.vertex[0] = 0, t012.vertex[1] = 1, t012.vertex[2] = 2;
    t013.vertex[0] = 0, t013.vertex[1] = 1, t013.vertex[2] = 3;
    t001.vertex[0] = 0, t001.vertex[1] = 0, t001.vertex[2] = 1;
    bad.vertex[0] = 0, bad.vertex[1] = 1, bad.vertex[2] = 7;
    const Frame_Geometry g{w, h, 1};
    Frame_Transform transform;

    struct Case {
        const char* what;
        std::vector<Triangle_Match> matches;
        bool null_frame;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"null frame", {{&t012, &t012, 0}}, true, "Invalid pointers for invariant triangle matching."},
        {"null triangle", {{&t012, nullptr, 0}}, false, "Null Triangle pointer in TriangleMatch."},
        {"index outside the list", {{&bad, &bad, 0}}, false,
         "Star index out of bounds in matches ( ref_idx: 7, new_idx: 7 )"},
        {"no matches", {}, false, "Insufficient matching points: ( 0 r_points, 0 c_points )"},
        // (0,0) twice in one triangle and again in the second: one pair only.
        {"repeated pairs", {{&t001, &t001, 0}, {&t001, &t001, 0}}, false,
         "Insufficient matching points: ( 2 r_points, 2 c_points )"},
        // Four stars that agree exactly are still too few to trust.
        {"four stars", {{&t012, &t012, 0}, {&t013, &t013, 0}}, false,
         "Too few stars agree on the alignment ( 4 of 4, 6 needed )"},
    };
    for (const Case& c : cases) {
        std::string reason = "untouched";
        EXPECT_FALSE(match_invariant_triangles(g, ransac, c.null_frame ? nullptr : frame.data(), out.data(),
                                               c.matches, stars, stars, reason, &transform))
            << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }

    // Shared corners count once: (0,1,2) and (0,1,3) give four correspondences, which place
    // the frame; all eight stars then pair up under it.
    std::string reason = "untouched";
    EXPECT_TRUE(match_invariant_triangles(g, ransac, frame.data(), out.data(), {{&t012, &t012, 0}, {&t013, &t013, 0}},
                                          eight, eight, reason, &transform));
    EXPECT_EQ(reason, "untouched");
    EXPECT_NEAR(transform.x, 0, 1e-9);
    EXPECT_NEAR(transform.rotation, 0, 1e-9);
}

TEST(MatchInvariantTriangles, RefusesRotationAbove45AndCentreMovesBeyondHalfTheFrame)
{
    const int w = 320, h = 240;
    std::vector<uint16_t> frame(w * h, 0), out(w * h, 0);
    // Stars near the centre, so that they stay in the frame at every angle.
    std::vector<Field_Star> field = star_field::make_stars(20, 120, 120, 4);
    for (Field_Star& s : field)
        s.x += 100, s.y += 60;
    const std::vector<Star> reference = as_stars(field);
    const auto reference_triangles = build_triangles(reference, 10);

    struct Case {
        Motion motion;   // current = motion(reference); the transform found is its inverse
        bool accepted;
    };
    const std::vector<Case> cases = {
        // Rotations about the frame centre: the angle alone decides, though at -40 degrees the
        // top-left corner moves by more than half the frame.
        {about(160, 120, 0, 0, 44.9), true},
        {about(160, 120, 0, 0, -40.0), true},
        {about(160, 120, 0, 0, -45.1), false},
        {about(160, 120, 0, 0, 50.0), false},
        // The centre's movement: half the frame is the limit in each direction.
        {about(160, 120, -159.0, 0, 0), true},
        {about(160, 120, 161.0, 0, 0), false},
        {about(160, 120, 0, 119.0, 10), true},
        {about(160, 120, 0, -121.0, 0), false},
    };
    for (const Case& c : cases) {
        const std::vector<Star> current = as_stars(star_field::moved(field, c.motion));
        const auto current_triangles = build_candidate_triangles(current, 10);
        const auto matches = match_triangles(reference_triangles, current_triangles, 0.1);
        std::string reason;
        Frame_Transform transform;
        const bool ok = match_invariant_triangles(Frame_Geometry{w, h, 1}, ransac, frame.data(), out.data(), matches,
                                                  current, reference, reason, &transform);
        const Motion expected = star_field::inverse(c.motion);
        EXPECT_EQ(ok, c.accepted) << c.motion.dx << " " << c.motion.dy << " " << c.motion.rotation << ": " << reason;
        if (ok) {
            EXPECT_NEAR(transform.rotation, expected.rotation, 1e-4);
            EXPECT_NEAR(transform.x, expected.dx, 1e-3);
        } else {
            double rotation = 0, x = 0, y = 0;
            ASSERT_EQ(std::sscanf(reason.c_str(), "Affine parameters out of range ( %lf deg, X: %lf, Y: %lf )", &rotation,
                                  &x, &y),
                      3)
                << reason;
            EXPECT_NEAR(rotation, expected.rotation, 1e-4);
            EXPECT_NEAR(x, expected.dx, 1e-3);
            EXPECT_NEAR(y, expected.dy, 1e-3);
            EXPECT_NE(reason.find('.'), std::string::npos);
        }
    }
}

// One triangle of another field that happens to match: three stars agree exactly on a
// transform no other star confirms.
TEST(MatchInvariantTriangles, ChanceTriangleMatchIsRefused)
{
    const int w = 640, h = 480;
    std::vector<uint16_t> frame(w * h, 0), out(w * h, 0);
    const auto field = star_field::make_stars(30, w, h, 91);
    const auto other = star_field::make_stars(30, w, h, 92);
    std::vector<Star> reference = as_stars(field);
    std::vector<Star> current = as_stars(other);
    // The current field's first three stars are the reference's first three, rotated by 10
    // degrees and moved by 225 px: the one triangle they make matches exactly.
    const Motion chance = about(320, 240, 200, -103, 10);
    for (int i = 0; i < 3; ++i) {
        const Field_Star moved = star_field::moved(field[static_cast<size_t>(i)], chance);
        current[static_cast<size_t>(i)].x = moved.x;
        current[static_cast<size_t>(i)].y = moved.y;
    }
    Star_Triangle r, c;
    r.vertex[0] = c.vertex[0] = 0, r.vertex[1] = c.vertex[1] = 1, r.vertex[2] = c.vertex[2] = 2;
    std::string reason;
    Frame_Transform transform;
    EXPECT_FALSE(match_invariant_triangles(Frame_Geometry{w, h, 1}, ransac, frame.data(), out.data(), {{&r, &c, 0}},
                                           current, reference, reason, &transform));
    EXPECT_EQ(reason.rfind("Too few stars agree on the alignment ( ", 0), 0u) << reason;
}

// Gaussian stars with noise, moved by a known shift and rotation. The detector's windowed
// centroids are good to about 0.06 px RMS, so the fields are 640 x 480 for the lever arm.
TEST(MatchInvariantTriangles, RecoversShiftAndRotationOfStarFields)
{
    const int w = 640, h = 480;
    struct Case {
        uint32_t seed;
        Motion motion;
    };
    const std::vector<Case> cases = {
        {21, {7.25, -3.5, 0}},
        {22, about(320, 240, 5.3, -3.7, 0.8)},
        {23, about(320, 240, -12.4, 7.1, -2.5)},
        {24, about(320, 240, 3.0, 4.0, 12.0)},
        {25, {-30.6, 18.2, 1.2}},
    };
    for (const Case& c : cases) {
        const auto field = star_field::make_stars(45, w, h, c.seed, 60000, 12, 20, 20, 2.0);
        const auto reference = star_field::render<uint16_t>(field, w, h, 1, 20, 5, c.seed);
        const auto current = star_field::render<uint16_t>(star_field::moved(field, c.motion), w, h, 1, 20, 5, c.seed + 1);
        const Triangle_Run run = register_by_triangles(reference, current, w, h, 1);
        ASSERT_TRUE(run.ok) << c.seed << ": " << run.reason;
        const Motion expected = star_field::inverse(c.motion);
        EXPECT_LE(centre_error(run.transform, expected, w, h), 0.05) << c.seed;
        EXPECT_NEAR(run.transform.rotation, expected.rotation, 0.01) << c.seed;
    }
}

// ---------------------------------------------------------------------------------------------
// Optical flow

namespace {

template <class Sample>
struct Flow_Run {
    bool ok = false;
    std::string reason;
    Frame_Transform transform;
    std::vector<Sample> output;
};

template <class Sample>
Flow_Run<Sample> register_by_flow(const std::vector<Sample>& reference, const std::vector<Sample>& current, int width,
                                  int height, int channels, double max_movement = 30)
{
    const int type = CV_MAKETYPE(sizeof(Sample) == 1 ? CV_8U : CV_16U, channels);
    const cv::Mat reference_image = cv::Mat(height, width, type, const_cast<Sample*>(reference.data())).clone();
    const auto stars = Star_Detector().detect_stars(reference.data(), 40, width, height, channels);
    Flow_Run<Sample> run;
    run.output.assign(current.size(), 0);
    run.ok = track_optical_flow(reference_image, Frame_Geometry{width, height, channels}, ransac, current.data(),
                                run.output.data(), stars, run.reason, &run.transform, max_movement);
    return run;
}

template <class Sample>
std::vector<Sample> to_rgb(const std::vector<Sample>& grey)
{
    std::vector<Sample> rgb(grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
    return rgb;
}

} // namespace

TEST(TrackOpticalFlow, RecoversShiftAndRotationOfStarFields)
{
    const int w = 320, h = 240;
    struct Case {
        uint32_t seed;
        Motion motion;
        int channels;
    };
    const std::vector<Case> cases = {
        {31, {4.6, -2.3, 0}, 1},
        {32, about(160, 120, 3.2, 5.7, 1.5), 1},
        {33, about(160, 120, -8.4, 1.9, -4.0), 3},
        {34, about(160, 120, 12.0, -9.5, 0.3), 1},
    };
    for (const Case& c : cases) {
        const auto field = star_field::make_stars(45, w, h, c.seed, 60000, 12, 14, 16, 1.8);
        auto reference = star_field::render<uint16_t>(field, w, h, 1, 200, 10, c.seed);
        auto current = star_field::render<uint16_t>(star_field::moved(field, c.motion), w, h, 1, 200, 10, c.seed + 1);
        if (c.channels == 3) {
            reference = to_rgb(reference);
            current = to_rgb(current);
        }
        const auto run = register_by_flow(reference, current, w, h, c.channels);
        ASSERT_TRUE(run.ok) << c.seed << ": " << run.reason;
        const Motion expected = star_field::inverse(c.motion);
        EXPECT_LE(centre_error(run.transform, expected, w, h), 0.05) << c.seed;
        EXPECT_NEAR(run.transform.rotation, expected.rotation, 0.01) << c.seed;
    }
}

TEST(TrackOpticalFlow, WarpsTheFrameOntoTheReference)
{
    const int w = 160, h = 120;
    const auto field = star_field::make_stars(20, w, h, 41, 60000, 12, 14, 16, 1.8);
    const auto reference = star_field::render<uint16_t>(field, w, h, 1, 200, 0);
    const auto current = star_field::render<uint16_t>(star_field::moved(field, Motion{5, 3, 0}), w, h, 1, 200, 0);
    const auto run = register_by_flow(reference, current, w, h, 1);
    ASSERT_TRUE(run.ok) << run.reason;
    // Inside the covered area the warped frame is the reference; the uncovered border is black.
    double worst = 0;
    for (int y = 10; y < h - 10; ++y)
        for (int x = 10; x < w - 10; ++x)
            worst = std::max(worst, std::abs(double(run.output[y * w + x]) - reference[y * w + x]));
    EXPECT_LT(worst, 0.02 * 60000);
    EXPECT_EQ(run.output[(h - 1) * w + (w - 1)], 0);
}

TEST(TrackOpticalFlow, RefusesMovementBeyondTheLimit)
{
    // Soft, wide stars (poor seeing): the tracker follows them for 28 px and more, so the
    // gate decides.
    sky_field::Field f;
    f.fwhm = 7.0;
    f.seed = 51;
    const int w = f.width, h = f.height;
    const auto reference = sky_field::render<uint16_t>(f, {{}, 1});
    struct Case {
        double shift;
        bool accepted;
    };
    for (const Case c : {Case{28, true}, Case{33, false}}) {
        const auto current = sky_field::render<uint16_t>(f, {{c.shift, 0}, 2});
        const auto run = register_by_flow(reference, current, w, h, 1);
        EXPECT_EQ(run.ok, c.accepted) << c.shift << ": " << run.reason;
        if (c.accepted) {
            EXPECT_NEAR(run.transform.x, -c.shift, 0.05);
        } else {
            EXPECT_EQ(run.reason, "Too much movement between frames");
        }
    }
    // The limit is the caller's: 6 px of movement passes 7 and fails 5.
    const auto near = sky_field::render<uint16_t>(f, {{6, 0}, 3});
    EXPECT_TRUE(register_by_flow(reference, near, w, h, 1, 7.0).ok);
    EXPECT_EQ(register_by_flow(reference, near, w, h, 1, 5.0).reason, "Too much movement between frames");
}

TEST(TrackOpticalFlow, NothingToFollowOnAFlatReference)
{
    // Stars given on a reference without structure: the tracker flags every point lost.
    const int w = 160, h = 120;
    const std::vector<uint16_t> flat(w * h, 300);
    const auto field = star_field::make_stars(12, w, h, 61);
    const auto current = star_field::render<uint16_t>(field, w, h, 1, 200, 10, 1);
    std::vector<uint16_t> output(current.size(), 0);
    std::string reason;
    Frame_Transform transform{1, 2, 3};
    const cv::Mat reference_image(h, w, CV_16UC1, const_cast<uint16_t*>(flat.data()));
    EXPECT_FALSE(track_optical_flow(reference_image, Frame_Geometry{w, h, 1}, ransac, current.data(), output.data(),
                                    as_stars(field), reason, &transform, 30));
    EXPECT_EQ(reason, "Not enough good points for optical flow tracking");
    EXPECT_EQ(transform.x, 1); // untouched on failure
}

// ---------------------------------------------------------------------------------------------
// A night's frames: both modes on realistic fields with known poses, bad frames among them

namespace {

constexpr int flow = 1;
constexpr int triangles = 2;
constexpr const char* not_enough_stars = "not enough stars"; // the stacker's gate before registering

struct Night_Frame {
    sky_field::Frame frame;
    std::vector<std::string> refusals; // empty: the frame must register; else one of these reasons
};

struct Night {
    const char* what;
    sky_field::Field field;
    int channels;
    int mode;
    std::vector<Night_Frame> frames;
};

struct Registration {
    bool ok = false;
    std::string reason;
    Frame_Transform transform;
};

// What the stacker does with one frame against the reference (its star gate included).
template <class Sample>
Registration register_frame(int mode, const std::vector<Sample>& reference, const std::vector<Star>& reference_stars,
                            const std::vector<Sample>& current, int w, int h, int channels)
{
    Registration run;
    const auto stars = Star_Detector().detect_stars(current.data(), 40, w, h, channels);
    if (stars.size() < 10) {
        run.reason = not_enough_stars;
        return run;
    }
    std::vector<Sample> output(current.size(), 0);
    if (mode == triangles) {
        const auto reference_triangles = build_candidate_triangles(reference_stars, 10);
        const auto current_triangles = build_candidate_triangles(stars, 10);
        const auto matches = match_triangles(reference_triangles, current_triangles, 0.1);
        run.ok = match_invariant_triangles(Frame_Geometry{w, h, channels}, ransac, current.data(), output.data(),
                                           matches, stars, reference_stars, run.reason, &run.transform);
    } else {
        const int type = CV_MAKETYPE(sizeof(Sample) == 1 ? CV_8U : CV_16U, channels);
        const cv::Mat image = cv::Mat(h, w, type, const_cast<Sample*>(reference.data())).clone();
        run.ok = track_optical_flow(image, Frame_Geometry{w, h, channels}, ransac, current.data(), output.data(),
                                    reference_stars, run.reason, &run.transform, 30);
    }
    return run;
}

template <class Sample>
void check_night(const Night& night)
{
    const sky_field::Field& f = night.field;
    const auto reference = sky_field::render<Sample>(f, {{}, 1000}, night.channels);
    const auto reference_stars = Star_Detector().detect_stars(reference.data(), 40, f.width, f.height, night.channels);
    ASSERT_GE(reference_stars.size(), 10u) << night.what;
    for (size_t i = 0; i < night.frames.size(); ++i) {
        const Night_Frame& frame = night.frames[i];
        const auto current = sky_field::render<Sample>(f, frame.frame, night.channels);
        const Registration run =
            register_frame<Sample>(night.mode, reference, reference_stars, current, f.width, f.height, night.channels);
        const std::string where = std::string(night.what) + ", frame " + std::to_string(i);
        if (frame.refusals.empty()) {
            ASSERT_TRUE(run.ok) << where << ": " << run.reason;
            const sky_field::Truth truth = sky_field::registration_of(f, frame.frame.pose);
            EXPECT_LE(sky_field::centre_error(f, run.transform.x, run.transform.y, run.transform.rotation, truth), 0.05)
                << where;
            EXPECT_NEAR(run.transform.rotation, truth.rotation, 0.01) << where;
        } else {
            EXPECT_FALSE(run.ok) << where << " was registered";
            const bool known = std::any_of(frame.refusals.begin(), frame.refusals.end(), [&](const std::string& r) {
                return run.reason.rfind(r, 0) == 0;
            });
            EXPECT_TRUE(known) << where << ": " << run.reason;
        }
    }
}

sky_field::Field field_of(int width, int height, uint32_t seed, int bit_depth = 16)
{
    sky_field::Field f;
    f.width = width;
    f.height = height;
    f.seed = seed;
    return bit_depth == 8 ? sky_field::eight_bit(f) : f;
}

const std::vector<std::string> scale_refusals = {"Image scale differs", "Too few stars agree", "Too much movement",
                                                 "Not enough good points", "Insufficient matching points"};

// The bad frames of a night; a frame at half the image scale is refused by either mode's
// own test.
std::vector<Night_Frame> bad_frames(uint32_t seed)
{
    using sky_field::Defect;
    return {
        {{{2, 1, 0.1}, seed + 1, Defect::cloud}, {not_enough_stars}},
        {{{2, 1, 0.1}, seed + 2, Defect::defocus}, {not_enough_stars}},
        // Slightly out of focus: the rings still pass as stars, but their centres scatter.
        {{{2, 1, 0.1}, seed + 5, Defect::defocus, 3.0}, {"Stars do not align closely", not_enough_stars}},
        {{{2, 1, 0.1}, seed + 3, Defect::no_stars}, {not_enough_stars}},
        {{{2, 1, 0.1}, seed + 4, Defect::other_scale}, scale_refusals},
    };
}

std::vector<Night> nights_640()
{
    using sky_field::Defect;
    std::vector<Night> nights;
    for (uint32_t seed : {11u, 12u, 13u}) {
        // Drift and field rotation as a night gives them, a satellite in one frame.
        std::vector<Night_Frame> drift = {
            {{{3.4, -2.2, 0.05}, seed * 10 + 1}, {}},
            {{{-7.9, 5.3, -0.6}, seed * 10 + 2}, {}},
            {{{12.5, 9.1, 1.2}, seed * 10 + 3, Defect::trail}, {}},
            {{{0.37, -0.23, 0.0}, seed * 10 + 4}, {}},
        };
        // Triangles take any movement up to the range limits: a meridian flip's half turn is
        // beyond them, a large slew and -40 degrees are not.
        std::vector<Night_Frame> far = drift;
        far.push_back({{{-150.0, 80.0, -40.0}, seed * 10 + 5}, {}});
        far.push_back({{{60.0, -30.0, 25.0}, seed * 10 + 6, Defect::trail}, {}});
        far.push_back({{{0.0, 0.0, 180.0}, seed * 10 + 7}, {"Affine parameters out of range"}});
        for (const Night_Frame& bad : bad_frames(seed * 10 + 10)) {
            drift.push_back(bad);
            far.push_back(bad);
        }
        nights.push_back({"640x480 16-bit, optical flow", field_of(640, 480, seed), 1, flow, drift});
        nights.push_back({"640x480 16-bit, triangles", field_of(640, 480, seed), 1, triangles, far});
    }
    return nights;
}

} // namespace

TEST(RegistrationOfANight, SixteenBitFieldsBothModes)
{
    for (const Night& night : nights_640())
        check_night<uint16_t>(night);
}

TEST(RegistrationOfANight, EightBitAndRgbFields)
{
    using sky_field::Defect;
    const std::vector<Night_Frame> frames = {
        {{{2.6, -1.9, 0.3}, 2}, {}},
        {{{-5.2, 4.4, -0.8}, 3, Defect::trail}, {}},
        {{{2, 1, 0.1}, 4, Defect::no_stars}, {not_enough_stars}},
    };
    for (int mode : {flow, triangles}) {
        check_night<uint8_t>({"640x480 8-bit", field_of(640, 480, 21, 8), 1, mode, frames});
        check_night<uint8_t>({"640x480 8-bit RGB", field_of(640, 480, 22, 8), 3, mode, frames});
        check_night<uint16_t>({"640x480 16-bit RGB", field_of(640, 480, 23), 3, mode, frames});
    }
}

// The sensor sizes of common cameras: a few frames each, both modes.
TEST(RegistrationOfANight, LargeSensors)
{
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{4144, 2822}}) {
        const std::vector<Night_Frame> frames = {
            {{{4.1, -3.3, 0.2}, 2}, {}},
            {{{-2.7, 6.2, -0.15}, 3, sky_field::Defect::trail}, {}},
        };
        for (int mode : {flow, triangles})
            check_night<uint16_t>({"large sensor", field_of(w, h, 31), 1, mode, frames});
    }
}

// The same frames registered by an independent tool (astroalign, its own detection and
// triangle asterisms): both modes agree with it and with the truth. Skipped without it.
TEST(RegistrationOfANight, AgreesWithAstroalign)
{
    const std::string python = ORV_SYSTEM_PYTHON;
    if (python.empty() || std::system((python + " -c 'import astroalign' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-astroalign is not installed";
    const std::string folder = test_files::fresh_folder("astroalign");
    // Without hot pixels: astroalign takes them for stars that never move.
    sky_field::Field f = field_of(640, 480, 61);
    f.hot_pixels = 0;
    const auto reference = sky_field::render<uint16_t>(f, {{}, 1});
    const auto reference_stars = Star_Detector().detect_stars(reference.data(), 40, f.width, f.height, 1);
    auto write = [](const std::string& path, const std::vector<uint16_t>& samples) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    };
    write(folder + "/reference.raw", reference);
    const std::vector<sky_field::Pose> poses = {{3.6, -2.4, 0.3}, {-8.2, 5.1, -1.1}, {11.0, 7.5, 0.8}};
    for (size_t i = 0; i < poses.size(); ++i) {
        const auto current = sky_field::render<uint16_t>(f, {poses[i], static_cast<uint32_t>(2 + i)});
        write(folder + "/current.raw", current);
        const std::string command = python + " " + ORV_TEST_SOURCE_DIR + "/stacking/astroalign_transform.py " + folder +
                                    "/reference.raw " + folder + "/current.raw 640 480 > " + folder + "/out.txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::istringstream out(test_files::read_text(folder + "/out.txt"));
        double a = 0, b = 0, tx = 0, ty = 0;
        ASSERT_TRUE(out >> a >> b >> tx >> ty);
        const double their_rotation = std::atan2(b, a) * 180.0 / M_PI;
        const sky_field::Truth truth = sky_field::registration_of(f, poses[i]);
        const double their_error = sky_field::centre_error(f, tx, ty, their_rotation, truth);
        for (int mode : {flow, triangles}) {
            const Registration run = register_frame<uint16_t>(mode, reference, reference_stars, current, 640, 480, 1);
            ASSERT_TRUE(run.ok) << i << "/" << mode << ": " << run.reason;
            const sky_field::Truth ours{run.transform.x, run.transform.y, run.transform.rotation};
            const double between = sky_field::centre_error(f, tx, ty, their_rotation, ours);
            const double our_error = sky_field::centre_error(f, ours.x, ours.y, ours.rotation, truth);
            // Agreement within the other tool's own error, and never worse than it.
            EXPECT_LE(between, std::max(0.1, 1.5 * their_error)) << i << "/" << mode;
            EXPECT_LE(our_error, std::max(0.05, their_error)) << i << "/" << mode << ", astroalign " << their_error;
            EXPECT_NEAR(ours.rotation, their_rotation, 0.02) << i << "/" << mode;
            std::printf("frame %zu mode %d: centre off the truth by %.4f px here, %.4f px by astroalign\n", i, mode,
                        our_error, their_error);
        }
    }
}
