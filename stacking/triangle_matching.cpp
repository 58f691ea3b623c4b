/*
 * Lays the current frame over the reference by the stars the two share. Stars are ranked by flux,
 * triples of them become triangles described by relative side lengths and angles, and each
 * reference triangle looks up its nearest current one. The matched corners give trial placements,
 * the one confirmed by the most stars pairs the full lists, and a weighted fit over those pairs is
 * checked and applied. Vertices are positions in the star lists and matches are pointers to
 * triangles, so both must stay alive and unchanged until the warp has run.
 */
#include "stacking/triangle_matching.h"

#include "stacking/registration_common.h"
#include "stacking/stacking_engine_v2.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace Live_Stacking {

namespace {

// Brightest first; equal fluxes are ordered by position so the order does not depend on how
// the detector's sort left them.
std::vector<int> brightness_order(const std::vector<Star>& stars)
{
    // Positions are sorted, not the stars, so a vertex still indexes the caller's list. Fluxes
    // 500, 900, 700 give the order 1, 2, 0.
    std::vector<int> order(stars.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Star& sa = stars[static_cast<size_t>(a)];
        const Star& sb = stars[static_cast<size_t>(b)];
        if (sa.flux != sb.flux)
            return sa.flux > sb.flux;
        if (sa.x != sb.x)
            return sa.x < sb.x;
        return sa.y < sb.y;
    });
    return order;
}

// The triangle of three stars (positions in the list), or false for a degenerate one.
bool make_triangle(const std::vector<Star>& stars, int a, int b, int c, Star_Triangle& triangle)
{
    const Star& sa = stars[static_cast<size_t>(a)];
    const Star& sb = stars[static_cast<size_t>(b)];
    const Star& sc = stars[static_cast<size_t>(c)];
    // A side is named by the two corners it joins, so d_bc lies opposite corner a.
    const double d_bc = std::hypot(sb.x - sc.x, sb.y - sc.y);
    const double d_ac = std::hypot(sa.x - sc.x, sa.y - sc.y);
    const double d_ab = std::hypot(sa.x - sb.x, sa.y - sb.y);
    // Two stars at one position would make a divisor in the angle formulas zero.
    if (d_bc == 0 || d_ac == 0 || d_ab == 0)
        return false;
    // Dividing by the longest side removes the scale. Corners a (0,0), b (4,0), c (0,3) have sides
    // 5, 3, 4 and give the descriptor {1, 0.6, 0.8, 1.571, 0.644, 0.927}, angles in radians.
    const double m = std::max({d_bc, d_ac, d_ab});
    if (m == 0)
        return false;
    const double angle_a = std::acos((d_ac * d_ac + d_ab * d_ab - d_bc * d_bc) / (2 * d_ac * d_ab));
    const double angle_b = std::acos((d_bc * d_bc + d_ab * d_ab - d_ac * d_ac) / (2 * d_bc * d_ab));
    const double angle_c = std::acos((d_bc * d_bc + d_ac * d_ac - d_ab * d_ab) / (2 * d_bc * d_ac));
    // For stars almost in a line, rounding can push a cosine just past 1 or -1, where acos returns
    // NaN; a NaN in the descriptor would make every distance to this triangle NaN.
    if (std::isnan(angle_a) || std::isnan(angle_b) || std::isnan(angle_c))
        return false;
    // Corners and descriptor keep the order a, b, c and are not sorted by length. Corner i of one
    // triangle is later paired with corner i of its match, so both must be filled in the same
    // order; the same three stars taken in another order generally give another descriptor.
    triangle.vertex[0] = a;
    triangle.vertex[1] = b;
    triangle.vertex[2] = c;
    triangle.descriptor = {d_bc / m, d_ac / m, d_ab / m, angle_a, angle_b, angle_c};
    return true;
}

} // namespace

// The third star varies fastest, so the brightest pair is used up before the next pair starts:
// five stars and a limit of 4 give the ranks (0,1,2), (0,1,3), (0,1,4), (0,2,3). Degenerate
// triples are skipped and do not count towards the limit.
std::vector<Star_Triangle> build_triangles(const std::vector<Star>& stars, uint64_t max_triangles)
{
    std::vector<Star_Triangle> triangles;
    const uint64_t n = stars.size();
    if (n < 3 || max_triangles == 0)
        return triangles;
    // n stars have n(n-1)(n-2)/6 triples, 10 for five stars, so a large limit does not reserve
    // more than can exist.
    triangles.reserve(static_cast<size_t>(std::min<uint64_t>(max_triangles, n * (n - 1) * (n - 2) / 6)));
    const std::vector<int> order = brightness_order(stars);
    for (size_t a = 0; a < n; ++a) {
        for (size_t b = a + 1; b < n; ++b) {
            for (size_t c = b + 1; c < n; ++c) {
                Star_Triangle triangle;
                if (!make_triangle(stars, order[a], order[b], order[c], triangle))
                    continue;
                triangles.push_back(std::move(triangle));
                if (triangles.size() >= max_triangles)
                    return triangles;
            }
        }
    }
    return triangles;
}

// max_triangles bounds the third stars per pair here, not the total: with 50 stars and a limit of
// 10, the 5 * 4 = 20 ordered pairs take up to 13 thirds each, 260 triangles in all. Both (a, b)
// and (b, a) are built because the descriptor depends on the corner order.
std::vector<Star_Triangle> build_candidate_triangles(const std::vector<Star>& stars, uint64_t max_triangles)
{
    std::vector<Star_Triangle> triangles;
    const size_t n = stars.size();
    if (n < 3 || max_triangles == 0)
        return triangles;
    const std::vector<int> order = brightness_order(stars);
    const size_t leaders = std::min<size_t>(candidate_leaders, n);
    const size_t thirds = static_cast<size_t>(std::min<uint64_t>(max_triangles + candidate_extra_thirds, n));
    // The pair of the two brightest comes first, so the triangles build_triangles makes lead.
    for (size_t round = 0; round < 2; ++round)
        for (size_t a = 0; a < leaders; ++a)
            for (size_t b = 0; b < leaders; ++b) {
                // Round 0 lets only the pair (0, 1) through and round 1 everything but that pair,
                // so no pair is built twice.
                if (a == b || (round == 0) != (a == 0 && b == 1))
                    continue;
                size_t made = 0;
                // The search for a third star starts at the brightest again, since it may outshine
                // a or b. Only triangles that were really made use up a slot.
                for (size_t c = 0; c < n && made < thirds; ++c) {
                    if (c == a || c == b)
                        continue;
                    Star_Triangle triangle;
                    if (!make_triangle(stars, order[a], order[b], order[c], triangle))
                        continue;
                    triangles.push_back(std::move(triangle));
                    ++made;
                }
            }
    return triangles;
}

// Compares every reference triangle with every current one. Reference triangles choose
// independently, so several may pick the same current triangle; one with nothing closer than
// max_distance yields no match.
std::vector<Triangle_Match> match_triangles(const std::vector<Star_Triangle>& reference,
                                            const std::vector<Star_Triangle>& current, double max_distance)
{
    std::vector<Triangle_Match> matches;
    if (current.empty())
        return matches;
    for (const Star_Triangle& r : reference) {
        const Star_Triangle* best = nullptr;
        double best_distance = max_distance;
        for (const Star_Triangle& c : current) {
            double sum = 0;
            const size_t count = std::min(r.descriptor.size(), c.descriptor.size());
            // Side ratios and radians count alike: differences of 0.01, 0.02 and 0.02 with the
            // rest equal give sqrt(0.0009) = 0.03.
            for (size_t i = 0; i < count; ++i) {
                const double d = r.descriptor[i] - c.descriptor[i];
                sum += d * d;
            }
            const double distance = std::sqrt(sum);
            // The strict comparison keeps the earlier of two equally near candidates, so the order
            // in which the current triangles were built decides ties. It also shuts out a distance
            // of exactly max_distance.
            if (distance < best_distance) {
                best = &c;
                best_distance = distance;
            }
        }
        if (best != nullptr)
            matches.push_back(Triangle_Match{&r, best, best_distance});
    }
    return matches;
}

namespace {

// Does the work for both sample types. Every refusal before the warp leaves the output untouched,
// and the transform is written last, so a caller may rely on it only after true.
template <class Sample>
bool match_and_warp(const Frame_Geometry& geometry, const Ransac_Parameters& ransac, const Sample* frame,
                    Sample* output, const std::vector<Triangle_Match>& matches,
                    const std::vector<Star>& current_stars, const std::vector<Star>& reference_stars,
                    std::string& reason, Frame_Transform* transform)
{
    if (frame == nullptr || output == nullptr || transform == nullptr) {
        reason = "Invalid pointers for invariant triangle matching.";
        return false;
    }

    const Ransac_Parameters settings = detail::usable(ransac);
    // Triangles often share their brightest corners, and a repeated pair would weigh more in the
    // fit. Matches (4,9,2)-(3,8,1) and (4,9,5)-(3,8,6) give four points, not six. Only exact
    // repeats are dropped: one star may still appear with two different partners.
    std::vector<std::pair<int, int>> taken;
    std::vector<cv::Point2d> destination; // reference positions
    std::vector<cv::Point2d> source;      // current positions
    for (const Triangle_Match& match : matches) {
        if (match.reference == nullptr || match.current == nullptr) {
            reason = "Null Triangle pointer in TriangleMatch.";
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            const int ref_idx = match.reference->vertex[i];
            const int new_idx = match.current->vertex[i];
            const std::pair<int, int> pair{ref_idx, new_idx};
            if (std::find(taken.begin(), taken.end(), pair) != taken.end())
                continue;
            taken.push_back(pair);
            // The later loop over the matches indexes both lists and follows the pointers without
            // checks of its own; it relies on this loop having passed every match.
            if (ref_idx < 0 || static_cast<size_t>(ref_idx) >= reference_stars.size() || new_idx < 0 ||
                static_cast<size_t>(new_idx) >= current_stars.size()) {
                reason = "Star index out of bounds in matches ( ref_idx: " + std::to_string(ref_idx) +
                         ", new_idx: " + std::to_string(new_idx) + " )";
                return false;
            }
            const Star& r = reference_stars[static_cast<size_t>(ref_idx)];
            const Star& c = current_stars[static_cast<size_t>(new_idx)];
            destination.emplace_back(r.x, r.y);
            source.emplace_back(c.x, c.y);
        }
    }
    if (destination.size() < 3 || source.size() < 3) {
        reason = "Insufficient matching points: ( " + std::to_string(destination.size()) + " r_points, " +
                 std::to_string(source.size()) + " c_points )";
        return false;
    }

    // The triangles' corners give a first transform; every star of both lists then pairs
    // with its counterpart under it, and the final transform rests on all those pairs. A few
    // corner stars alone leave the centre a tenth of a pixel off.
    const detail::Supported_Fit first = detail::fit_supported(source, destination, std::vector<double>(source.size(), 1.0), settings, 20000);
    if (first.m.empty()) {
        reason = "Failed to estimate transformation ( Affine matrix is empty )";
        return false;
    }
    // Each matched triangle also places the frame on its own; the placement most stars confirm
    // wins (RANSAC on the corners alone can settle on a chance triangle when the true ones
    // are few).
    const double radius = static_cast<double>(settings.threshold);
    // How many current stars land within the radius of a reference star: squared distances
    // only, as up to a few hundred placements are judged per frame.
    const auto confirmed_by = [&](const cv::Mat& m) {
        // The matrix is 2 x 3 in doubles, rows (a, b, tx) and (c, d, ty), and takes current
        // positions to reference positions.
        const double a = m.at<double>(0, 0), b = m.at<double>(0, 1), tx = m.at<double>(0, 2);
        const double c = m.at<double>(1, 0), d = m.at<double>(1, 1), ty = m.at<double>(1, 2);
        // A placement at another scale is refused later anyway; one that shrinks the frame
        // would land every star on a few reference stars.
        if (std::abs(std::hypot(a, c) - 1) > detail::max_scale_change)
            return -1;
        const double r2 = radius * radius;
        int count = 0;
        // A reference star confirms at most one current star, otherwise a cluster of detections
        // around it would be counted several times. The first free star within the radius is
        // taken, not the nearest; that is enough for a count, and the real pairing is done
        // afterwards.
        std::vector<unsigned char> used(reference_stars.size(), 0);
        for (const Star& s : current_stars) {
            const double x = a * s.x + b * s.y + tx, y = c * s.x + d * s.y + ty;
            for (size_t j = 0; j < reference_stars.size(); ++j) {
                const Star& r = reference_stars[j];
                if (!used[j] && (r.x - x) * (r.x - x) + (r.y - y) * (r.y - y) <= r2) {
                    used[j] = 1;
                    ++count;
                    break;
                }
            }
        }
        return count;
    };
    cv::Mat best = first.m;
    // The RANSAC result is the one to beat. A single triangle replaces it only with strictly more
    // confirmed stars, so a tie keeps the RANSAC fit or the earlier triangle.
    int best_count = confirmed_by(first.m);
    for (const Triangle_Match& match : matches) {
        std::vector<cv::Point2d> corners_from, corners_to;
        for (int i = 0; i < 3; ++i) {
            const Star& c = current_stars[static_cast<size_t>(match.current->vertex[i])];
            const Star& r = reference_stars[static_cast<size_t>(match.reference->vertex[i])];
            corners_from.emplace_back(c.x, c.y);
            corners_to.emplace_back(r.x, r.y);
        }
        const cv::Mat placement = detail::fit_similarity(corners_from, corners_to, std::vector<double>(3, 1.0),
                                                         std::vector<unsigned char>(3, 1));
        if (placement.empty())
            continue;
        const int count = confirmed_by(placement);
        if (count > best_count) {
            best = placement;
            best_count = count;
        }
    }
    const std::vector<std::pair<int, int>> pairs = detail::pair_stars(current_stars, reference_stars, best, radius);
    std::vector<cv::Point2d> all_source, all_destination;
    std::vector<double> weights;
    // Each pair holds the current star first and the reference star second; swapping them would
    // index the wrong lists.
    for (const auto& [c, r] : pairs) {
        // The dimmer of the two measurements sets the weight: fluxes 900 and 400 weigh 400, so a
        // star that is bright in one frame only gains no extra pull.
        weights.push_back(std::min(current_stars[static_cast<size_t>(c)].flux, reference_stars[static_cast<size_t>(r)].flux));
        all_source.emplace_back(current_stars[static_cast<size_t>(c)].x, current_stars[static_cast<size_t>(c)].y);
        all_destination.emplace_back(reference_stars[static_cast<size_t>(r)].x,
                                     reference_stars[static_cast<size_t>(r)].y);
    }
    // Two pairs are the least that can fix a rotation, a scale and a shift. With fewer, an empty
    // fit goes on to the check below, which turns it into a reason.
    const detail::Supported_Fit fit = all_source.size() >= 2
                                          ? detail::fit_supported(all_source, all_destination, weights, settings, 2000)
                                          : detail::Supported_Fit{};
    if (fit.m.empty()) {
        reason = detail::support_problem(fit, 0.0);
        return false;
    }
    const cv::Mat& m = fit.m;
    // A matrix can exist and still rest on too little support; an empty text means the fit is
    // accepted.
    const std::string problem = detail::support_problem(fit, 0.0);
    if (!problem.empty()) {
        reason = problem;
        return false;
    }

    // The range is judged where the stars are: the rotation, and how far the frame centre
    // moves (the shift of the top-left corner also carries the rotation times the diagonal).
    const double x = m.at<double>(0, 2);
    const double y = m.at<double>(1, 2);
    const double rotation = detail::rotation_degrees(m);
    // Applies the transform to the frame centre and subtracts the centre. For a 4000 x 3000 frame
    // turned 10 degrees about its centre, x is about 291 and y about -324, yet moved_x and moved_y
    // are 0.
    const double cx = geometry.width * 0.5, cy = geometry.height * 0.5;
    const double moved_x = m.at<double>(0, 0) * cx + m.at<double>(0, 1) * cy + x - cx;
    const double moved_y = m.at<double>(1, 0) * cx + m.at<double>(1, 1) * cy + y - cy;
    // Exactly 45 degrees or exactly half the frame still passes.
    if (std::abs(rotation) > 45 || std::abs(moved_x) > geometry.width * 0.5 ||
        std::abs(moved_y) > geometry.height * 0.5) {
        // The message prints the matrix's own shift x and y, while the test looked at the movement
        // of the centre, so the two can differ widely.
        reason = "Affine parameters out of range ( " + detail::six_decimals(rotation) +
                 " deg, X: " + detail::six_decimals(x) + ", Y: " + detail::six_decimals(y) + " )";
        return false;
    }
    const int type = detail::frame_type<Sample>(geometry.channels);
    // The warp only reads its source, and the output buffer is a different block: the frame
    // is wrapped, not copied (a full frame less to allocate on every registered frame).
    const cv::Mat input(geometry.height, geometry.width, type, const_cast<Sample*>(frame));
    // This header already has the size and type the warp needs, so OpenCV writes straight into the
    // caller's buffer. With another size or type it would allocate its own block and the output
    // would stay unfilled, which the check after the warp detects.
    cv::Mat warped(geometry.height, geometry.width, type, output);
    // The matrix goes in as fitted, current to reference; without WARP_INVERSE_MAP, warpAffine
    // inverts it itself to find the source of each output pixel. Pixels the frame does not cover
    // become zero.
    cv::warpAffine(input, warped, m, cv::Size(geometry.width, geometry.height), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (warped.type() != type || warped.data != reinterpret_cast<uchar*>(output)) {
        reason = "Warped image type mismatch.";
        return false;
    }
    *transform = Frame_Transform{x, y, rotation};
    return true;
}

Frame_Geometry geometry_of(const Stacking_Engine_V2& engine)
{
    return Frame_Geometry{engine.get_width(), engine.get_height(), engine.get_channels()};
}

} // namespace

bool match_invariant_triangles(const Frame_Geometry& geometry, const Ransac_Parameters& ransac, const uint8_t* frame,
                               uint8_t* output, const std::vector<Triangle_Match>& matches,
                               const std::vector<Star>& current_stars, const std::vector<Star>& reference_stars,
                               std::string& reason, Frame_Transform* transform)
{
    return match_and_warp(geometry, ransac, frame, output, matches, current_stars, reference_stars, reason, transform);
}

bool match_invariant_triangles(const Frame_Geometry& geometry, const Ransac_Parameters& ransac, const uint16_t* frame,
                               uint16_t* output, const std::vector<Triangle_Match>& matches,
                               const std::vector<Star>& current_stars, const std::vector<Star>& reference_stars,
                               std::string& reason, Frame_Transform* transform)
{
    return match_and_warp(geometry, ransac, frame, output, matches, current_stars, reference_stars, reason, transform);
}

// Geometry and RANSAC settings are read from the engine at the call, so both buffers must have the
// engine's present size and channel count.
bool match_invariant_triangles(const Stacking_Engine_V2& engine, const uint8_t* frame, uint8_t* output,
                               const std::vector<Triangle_Match>& matches, const std::vector<Star>& current_stars,
                               const std::vector<Star>& reference_stars, std::string& reason,
                               Frame_Transform* transform)
{
    return match_and_warp(geometry_of(engine), engine.get_ransac(), frame, output, matches, current_stars,
                          reference_stars, reason, transform);
}

bool match_invariant_triangles(const Stacking_Engine_V2& engine, const uint16_t* frame, uint16_t* output,
                               const std::vector<Triangle_Match>& matches, const std::vector<Star>& current_stars,
                               const std::vector<Star>& reference_stars, std::string& reason,
                               Frame_Transform* transform)
{
    return match_and_warp(geometry_of(engine), engine.get_ransac(), frame, output, matches, current_stars,
                          reference_stars, reason, transform);
}

} // namespace Live_Stacking
