/*
 * Fits a rotation-scale-shift to matched stars, judges whether the fit can be believed, and pairs
 * two star lists under a given transform. A fit goes through RANSAC, then weighted refits until
 * the inlier set settles, then a trimming of outlying pairs. Its counts and residuals land in a
 * Supported_Fit, which support_problem turns into a refusal text or an empty string. Failure to
 * fit is carried by values: the matrix stays empty and the inlier count 0, which support_problem
 * refuses.
 */
#include "stacking/registration_common.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>

namespace Live_Stacking::detail {

// weights needs an entry for each pair, as it is indexed alongside source. The result describes
// two sets: inliers and rms cover the pairs within the RANSAC threshold, while m, scale and
// weighted_rms follow the trimmed set when trimming takes place.
Supported_Fit fit_supported(const std::vector<cv::Point2d>& source, const std::vector<cv::Point2d>& destination,
                            const std::vector<double>& weights, const Ransac_Parameters& ransac,
                            size_t max_iterations)
{
    Supported_Fit fit;
    fit.pairs = static_cast<int>(source.size());
    // Two pairs are the least that fix the four unknowns (a, b, tx, ty), at two equations a pair.
    // The early return still reports the pair count.
    if (source.size() < 2 || source.size() != destination.size())
        return fit;
    std::vector<unsigned char> inliers;
    // The settings go to OpenCV as they come; usable() in the header is what brings them into
    // range.
    cv::Mat m = cv::estimateAffinePartial2D(source, destination, inliers, cv::RANSAC,
                                            static_cast<double>(ransac.threshold), max_iterations, ransac.confidence,
                                            static_cast<size_t>(ransac.refinement_iterations));
    if (m.empty())
        return fit;
    const double threshold = static_cast<double>(ransac.threshold);
    for (int round = 0; round < 5; ++round) {
        // An empty refit, as when the flagged weights sum to 0, ends the loop with the last good
        // matrix and its flags still in place.
        const cv::Mat refined = fit_similarity(source, destination, weights, inliers);
        if (refined.empty())
            break;
        m = refined;
        bool changed = false;
        for (size_t i = 0; i < source.size(); ++i) {
            // All pairs are tested again, not just the current inliers, so one that the two-star
            // model missed can join: at a threshold of 1 pixel, a residual falling from 1.2 to 0.8
            // sets its flag and calls for another round. Five rounds bound a set that keeps
            // flipping.
            const unsigned char in = residual(m, source[i], destination[i]) <= threshold ? 1 : 0;
            changed = changed || in != inliers[i];
            inliers[i] = in;
        }
        if (!changed)
            break;
    }
    double squares = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (inliers[i]) {
            ++fit.inliers;
            const double r = residual(m, source[i], destination[i]);
            squares += r * r;
        }
    // Taken before the trimming, so the pairs dropped below still count here.
    fit.rms = fit.inliers > 0 ? std::sqrt(squares / fit.inliers) : 0;

    // The support is judged on all inliers; the transform itself leaves out the few whose
    // residual is far beyond what their weight promises (a bright star under a satellite
    // trail, a star beside a hot pixel: pulled a few tenths of a pixel, they would move the
    // result by hundredths). Residuals are scaled by the square root of the relative weight.
    std::vector<double> weight_list;
    std::vector<unsigned char> used = inliers; // the pairs the transform rests on
    for (size_t i = 0; i < source.size(); ++i)
        if (inliers[i])
            weight_list.push_back(weights[i]);
    // With fewer than eight inliers nothing is trimmed and used stays equal to inliers.
    if (weight_list.size() >= 8) {
        auto middle_weight = weight_list.begin() + static_cast<std::ptrdiff_t>(weight_list.size() / 2);
        // Puts the upper median in place without a full sort: of eight weights, the fifth
        // smallest. The floor of 1e-12 keeps the division by typical away from zero.
        std::nth_element(weight_list.begin(), middle_weight, weight_list.end());
        const double typical = std::max(*middle_weight, 1e-12);
        // Another name for used: what the rounds drop is thereby left out of weighted_rms too.
        std::vector<unsigned char>& close = used;
        close = inliers;
        for (int round = 0; round < 2; ++round) {
            std::vector<double> z(source.size(), 0.0);
            std::vector<double> scaled;
            for (size_t i = 0; i < source.size(); ++i)
                if (close[i]) {
                    // A star of four times the typical weight counts double: 0.1 pixel off gives z
                    // = 0.2. With a median z of 0.05 the limit is 0.15, so it is dropped, while a
                    // star of typical weight equally far off stays.
                    z[i] = residual(m, source[i], destination[i]) * std::sqrt(std::max(weights[i], 0.0) / typical);
                    scaled.push_back(z[i]);
                }
            auto middle = scaled.begin() + static_cast<std::ptrdiff_t>(scaled.size() / 2);
            // The 0.02 floor below matters for near-perfect fits: a median of 0.001 would
            // otherwise set the limit at 0.003 and shed good pairs.
            std::nth_element(scaled.begin(), middle, scaled.end());
            // Three times the median: about 2.5 standard deviations of a round error.
            const double limit = std::max(3.0 * *middle, 0.02);
            std::vector<unsigned char> next = close;
            int kept = 0;
            for (size_t i = 0; i < source.size(); ++i) {
                if (next[i] && z[i] > limit)
                    next[i] = 0;
                kept += next[i];
            }
            // Leaving here keeps m and close from before this round, so matrix and flags still
            // belong together.
            if (kept < min_inliers)
                break;
            const cv::Mat trimmed = fit_similarity(source, destination, weights, next);
            if (trimmed.empty())
                break;
            m = trimmed;
            close = next;
        }
    }
    fit.m = m;
    // The first column is (a, b), the scale times (cos, sin) of the rotation, so its length is the
    // scale.
    fit.scale = std::hypot(m.at<double>(0, 0), m.at<double>(1, 0));
    // How closely the stars the transform rests on agree, brighter stars weighing more: a
    // frame whose stars are rings or smears leaves even its bright stars tenths of a pixel
    // off, where a sharp frame's faint stars alone scatter.
    if (!weight_list.empty()) {
        double weighted = 0, total = 0;
        for (size_t i = 0; i < source.size(); ++i)
            if (used[i]) {
                const double r = residual(m, source[i], destination[i]);
                weighted += weights[i] * r * r;
                total += weights[i];
            }
        fit.weighted_rms = total > 0 ? std::sqrt(weighted / total) : 0;
    }
    return fit;
}

// Returned indices are positions in the two input lists, ascending by current star. No star
// appears twice, because a pair must be the nearest choice from both sides.
std::vector<std::pair<int, int>> pair_stars(const std::vector<Star>& current, const std::vector<Star>& reference,
                                            const cv::Mat& m, double radius)
{
    std::vector<cv::Point2d> mapped;
    for (const Star& c : current)
        mapped.emplace_back(m.at<double>(0, 0) * c.x + m.at<double>(0, 1) * c.y + m.at<double>(0, 2),
                            m.at<double>(1, 0) * c.x + m.at<double>(1, 1) * c.y + m.at<double>(1, 2));
    const auto nearest = [](const cv::Point2d& p, const auto& points, auto position) {
        int best = -1;
        double best_distance = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const cv::Point2d q = position(points[i]);
            const double d = std::hypot(p.x - q.x, p.y - q.y);
            // Strictly less, so of equally distant points the first wins. An empty list leaves
            // best at -1, which the caller below skips.
            if (best < 0 || d < best_distance) {
                best = static_cast<int>(i);
                best_distance = d;
            }
        }
        return std::make_pair(best, best_distance);
    };
    std::vector<std::pair<int, int>> pairs;
    for (size_t c = 0; c < mapped.size(); ++c) {
        const auto [r, distance] = nearest(mapped[c], reference, [](const Star& s) { return cv::Point2d(s.x, s.y); });
        if (r < 0 || distance > radius)
            continue;
        const Star& star = reference[static_cast<size_t>(r)];
        // If two current stars both have this reference star as nearest, only the closer one is
        // chosen back. The other stays unpaired; it is not offered its second-nearest star.
        const int back = nearest(cv::Point2d(star.x, star.y), mapped, [](const cv::Point2d& q) { return q; }).first;
        if (back == static_cast<int>(c))
            pairs.emplace_back(static_cast<int>(c), r);
    }
    return pairs;
}

std::string support_problem(const Supported_Fit& fit, double min_fraction)
{
    // At a fraction of 0.5, 30 pairs need 15 inliers; 9 pairs would need 5, so the minimum of 6
    // applies.
    const int needed = std::max(min_inliers, static_cast<int>(std::ceil(min_fraction * fit.pairs)));
    if (fit.inliers < needed)
        return "Too few stars agree on the alignment ( " + std::to_string(fit.inliers) + " of " +
               std::to_string(fit.pairs) + ", " + std::to_string(needed) + " needed )";
    if (fit.rms > max_residual_rms || fit.weighted_rms > max_weighted_rms)
        return "Stars do not align closely ( residual " + six_decimals(fit.rms) + " px, " +
               six_decimals(fit.weighted_rms) + " px by brightness )";
    // Either direction counts: 0.97 and 1.03 are both refused, 1.01 passes.
    if (std::abs(fit.scale - 1) > max_scale_change)
        return "Image scale differs from the reference ( scale " + six_decimals(fit.scale) + " )";
    return {};
}

} // namespace Live_Stacking::detail
