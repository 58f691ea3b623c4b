#pragma once
// Helpers shared by the two registration modes; not part of the stacker's interface.
#include "stacking/stacking_types.h"

#include <opencv2/core.hpp>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace Live_Stacking::detail {

template <class Sample>
inline int frame_type(int channels)
{
    const int depth = sizeof(Sample) == 1 ? CV_8U : CV_16U;
    return CV_MAKETYPE(depth, channels == 3 ? 3 : 1);
}

inline constexpr double degrees_per_radian = 57.29577951308232;

// The rotation of a 2 x 3 rotation-scale-shift matrix, in degrees.
inline double rotation_degrees(const cv::Mat& m)
{
    return std::atan2(m.at<double>(1, 0), m.at<double>(0, 0)) * degrees_per_radian;
}

inline std::string six_decimals(double value)
{
    char text[512]; // room for any double in fixed notation
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// What makes a registration believable: enough star pairs that agree, and agree closely. A
// chance match of a few stars, or stars smeared into rings by a lost focus, fails one of them.
inline constexpr int min_inliers = 6;
inline constexpr double min_inlier_fraction = 0.5; // of the tracked pairs (optical flow)
inline constexpr double max_residual_rms = 1.0;     // pixels
inline constexpr double max_weighted_rms = 0.25;    // pixels, weighted by brightness
inline constexpr double max_scale_change = 0.02;    // a binned frame or another lens is 0.5 or more off

// The RANSAC settings as the estimator needs them: a threshold of at least a pixel (0, the
// setting's first value, would take only the two sampled stars as inliers) and a confidence
// strictly inside (0, 1).
inline Ransac_Parameters usable(const Ransac_Parameters& ransac)
{
    Ransac_Parameters out = ransac;
    out.threshold = std::max(ransac.threshold, 1);
    out.refinement_iterations = std::max(ransac.refinement_iterations, 0);
    out.confidence = std::isnan(ransac.confidence) ? 0.99 : std::clamp(ransac.confidence, 0.01, 0.9999);
    return out;
}

// A rotation-scale-shift fitted to star pairs (source onto destination) and how well it holds.
struct Supported_Fit {
    cv::Mat m;          // 2 x 3, double; empty when RANSAC found nothing
    int pairs = 0;
    int inliers = 0;
    double rms = 0;          // of the inliers, pixels
    double weighted_rms = 0; // of the pairs the transform rests on, by weight, pixels
    double scale = 1;
};

// Weighted least squares of x' = a x - b y + tx, y' = b x + a y + ty over the pairs flagged
// in use.
inline cv::Mat fit_similarity(const std::vector<cv::Point2d>& source, const std::vector<cv::Point2d>& destination,
                              const std::vector<double>& weights, const std::vector<unsigned char>& use)
{
    double n = 0, count = 0, sx = 0, sy = 0, dx = 0, dy = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (use[i]) {
            const double w = weights[i];
            n += w;
            ++count;
            sx += w * source[i].x, sy += w * source[i].y, dx += w * destination[i].x, dy += w * destination[i].y;
        }
    if (count < 2 || n <= 0)
        return {};
    sx /= n, sy /= n, dx /= n, dy /= n;
    double norm = 0, pa = 0, pb = 0;
    for (size_t i = 0; i < source.size(); ++i)
        if (use[i]) {
            const double w = weights[i];
            const double x = source[i].x - sx, y = source[i].y - sy;
            const double u = destination[i].x - dx, v = destination[i].y - dy;
            norm += w * (x * x + y * y);
            pa += w * (x * u + y * v);
            pb += w * (x * v - y * u);
        }
    if (norm <= 0)
        return {};
    const double a = pa / norm, b = pb / norm;
    cv::Mat m = (cv::Mat_<double>(2, 3) << a, -b, dx - (a * sx - b * sy), b, a, dy - (b * sx + a * sy));
    return m;
}

inline double residual(const cv::Mat& m, const cv::Point2d& s, const cv::Point2d& d)
{
    const double x = m.at<double>(0, 0) * s.x + m.at<double>(0, 1) * s.y + m.at<double>(0, 2);
    const double y = m.at<double>(1, 0) * s.x + m.at<double>(1, 1) * s.y + m.at<double>(1, 2);
    return std::hypot(x - d.x, y - d.y);
}

// RANSAC for the inliers, then weighted least squares on them, repeated while the inlier set
// changes (the RANSAC model rests on two stars). Brighter stars, whose centres are surer,
// weigh more: weights[i] belongs to pair i.
Supported_Fit fit_supported(const std::vector<cv::Point2d>& source, const std::vector<cv::Point2d>& destination,
                            const std::vector<double>& weights, const Ransac_Parameters& ransac,
                            size_t max_iterations);

// Pairs (current, reference) of stars that are each other's nearest under m (current onto
// reference), no farther apart than radius pixels.
std::vector<std::pair<int, int>> pair_stars(const std::vector<Star>& current, const std::vector<Star>& reference,
                                            const cv::Mat& m, double radius);

// Why a fit is not believed, or empty when it is. min_fraction: of the pairs given.
std::string support_problem(const Supported_Fit& fit, double min_fraction);

} // namespace Live_Stacking::detail
