#include "stacking/optical_flow.h"

#include "stacking/registration_common.h"
#include "stacking/stacking_engine_v2.h"
#include "stacking/star_detector.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace Live_Stacking {
namespace {

// Largest forward-backward disagreement of a tracked star, pixels: a star the tracker
// followed to the wrong place does not come back to where it started.
constexpr double max_round_trip = 0.5;

// Grey image of a frame in its own sample width.
cv::Mat grey_of(const cv::Mat& image, int channels)
{
    if (channels != 3)
        return image; // read only from here on: no copy needed
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

// The tracker works on 8-bit images. A straight scale to 8 bits leaves a 16-bit sky and its
// faint stars in a handful of grey levels, so the light above the reference's sky is mapped
// through an arcsinh stretch instead: the noise spans several grey levels, the brightest
// stars still fit, and the same table serves both frames, so their brightness still matches.
template <class Sample>
std::vector<uint8_t> stretch_table(const cv::Mat& reference_grey)
{
    constexpr double full = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    std::vector<float> values;
    const int step = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(reference_grey.total()) / 40000.0)));
    for (int y = 0; y < reference_grey.rows; y += step) {
        const Sample* row = reference_grey.ptr<Sample>(y);
        for (int x = 0; x < reference_grey.cols; x += step)
            values.push_back(static_cast<float>(row[x]));
    }
    double sky = 0, noise = 1;
    if (!values.empty()) {
        auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        sky = *middle;
        for (float& v : values)
            v = std::abs(v - static_cast<float>(sky));
        std::nth_element(values.begin(), middle, values.end());
        noise = std::max(1.4826 * *middle, 0.5);
    }
    const double soft = 2.0 * noise;
    const double top = std::asinh((full - sky) / soft);
    std::vector<uint8_t> table(static_cast<size_t>(full) + 1);
    for (size_t v = 0; v < table.size(); ++v) {
        const double g = 24.0 + 231.0 * std::asinh((static_cast<double>(v) - sky) / soft) / std::max(top, 1.0);
        table[v] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
    }
    return table;
}

template <class Sample>
cv::Mat stretched(const cv::Mat& grey, const std::vector<uint8_t>& table)
{
    cv::Mat out(grey.rows, grey.cols, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y) {
        const Sample* in = grey.ptr<Sample>(y);
        uint8_t* row = out.ptr<uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x)
            row[x] = table[in[x]];
    }
    return out;
}

template <class Sample>
bool track(const cv::Mat& reference_image, const Frame_Geometry& geometry, const Ransac_Parameters& ransac_setting,
           const Sample* frame, Sample* output, const std::vector<Star>& reference_stars, std::string& reason,
           Frame_Transform* transform, double max_movement)
{
    if (frame == nullptr || output == nullptr || transform == nullptr) {
        reason = "Invalid pointers for optical flow tracking.";
        return false;
    }
    const Ransac_Parameters ransac = detail::usable(ransac_setting);
    const int type = detail::frame_type<Sample>(geometry.channels);
    const cv::Mat current(geometry.height, geometry.width, type, const_cast<Sample*>(frame));
    cv::Mat registered(geometry.height, geometry.width, type, output);

    const cv::Mat reference_grey = grey_of(reference_image, geometry.channels);
    const cv::Mat current_grey = grey_of(current, geometry.channels);
    const std::vector<uint8_t> table = stretch_table<Sample>(reference_grey);
    const cv::Mat reference_8 = stretched<Sample>(reference_grey, table);
    const cv::Mat current_8 = stretched<Sample>(current_grey, table);

    std::vector<cv::Point2f> previous;
    previous.reserve(reference_stars.size());
    for (const Star& star : reference_stars)
        previous.emplace_back(static_cast<float>(star.x), static_cast<float>(star.y));

    const cv::Size window(21, 21);
    const int levels = 3;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    std::vector<cv::Point2f> tracked;
    std::vector<cv::Point2f> returned;
    std::vector<unsigned char> status;
    std::vector<unsigned char> back_status;
    std::vector<float> error;
    if (!previous.empty()) {
        std::vector<cv::Mat> reference_pyramid, current_pyramid;
        cv::buildOpticalFlowPyramid(reference_8, reference_pyramid, window, levels);
        cv::buildOpticalFlowPyramid(current_8, current_pyramid, window, levels);
        cv::calcOpticalFlowPyrLK(reference_pyramid, current_pyramid, previous, tracked, status, error, window, levels,
                                 criteria, 0, 1e-4);
        // Back from where each star landed, with no hint of where it started.
        cv::calcOpticalFlowPyrLK(current_pyramid, reference_pyramid, tracked, returned, back_status, error, window,
                                 levels, criteria, 0, 1e-4);
    }

    std::vector<cv::Point2d> reference_points;
    std::vector<cv::Point2d> current_points;
    std::vector<double> weights;
    for (size_t j = 0; j < status.size(); ++j) {
        if (status[j] == 0 || back_status[j] == 0)
            continue;
        if (std::hypot(returned[j].x - previous[j].x, returned[j].y - previous[j].y) > max_round_trip)
            continue;
        // The tracker finds the star; its centre is then measured the way the reference
        // star's was (the tracker's own answer is good to a few hundredths only).
        double x = tracked[j].x, y = tracked[j].y;
        if (refine_star_centre(current_grey.ptr<Sample>(), static_cast<unsigned>(geometry.width),
                               static_cast<unsigned>(geometry.height), x, y) &&
            std::hypot(x - tracked[j].x, y - tracked[j].y) > 1.0) {
            x = tracked[j].x;
            y = tracked[j].y;
        }
        reference_points.emplace_back(reference_stars[j].x, reference_stars[j].y);
        current_points.emplace_back(x, y);
        weights.push_back(reference_stars[j].flux);
    }
    for (size_t j = 0; j < reference_points.size(); ++j) {
        const float dx = static_cast<float>(reference_points[j].x - current_points[j].x);
        const float dy = static_cast<float>(reference_points[j].y - current_points[j].y);
        if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) > max_movement) {
            reason = "Too much movement between frames";
            return false;
        }
    }
    if (reference_points.size() < 3) {
        reason = "Not enough good points for optical flow tracking";
        return false;
    }

    const detail::Supported_Fit fit = detail::fit_supported(current_points, reference_points, weights, ransac, 2000);
    if (fit.m.empty()) {
        reason = "Affine transformation failed";
        return false;
    }
    const std::string problem = detail::support_problem(fit, detail::min_inlier_fraction);
    if (!problem.empty()) {
        reason = problem;
        return false;
    }
    const cv::Mat& m = fit.m;
    cv::warpAffine(current, registered, m, cv::Size(geometry.width, geometry.height), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (registered.type() != type || registered.data != reinterpret_cast<uchar*>(output)) {
        reason = "Warped image type mismatch.";
        return false;
    }
    *transform = Frame_Transform{m.at<double>(0, 2), m.at<double>(1, 2), detail::rotation_degrees(m)};
    return true;
}

Frame_Geometry geometry_of(const Stacking_Engine_V2& engine, int channels)
{
    return Frame_Geometry{engine.get_width(), engine.get_height(), channels};
}

} // namespace

bool track_optical_flow(const Stacking_Engine_V2& engine, const uint8_t* frame, uint8_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, int channels,
                        Frame_Transform* transform, double max_movement)
{
    return track(engine.get_reference_image(), geometry_of(engine, channels), engine.get_ransac(), frame, output,
                 reference_stars, reason, transform, max_movement);
}

bool track_optical_flow(const Stacking_Engine_V2& engine, const uint16_t* frame, uint16_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, int channels,
                        Frame_Transform* transform, double max_movement)
{
    return track(engine.get_reference_image(), geometry_of(engine, channels), engine.get_ransac(), frame, output,
                 reference_stars, reason, transform, max_movement);
}

bool track_optical_flow(const cv::Mat& reference_image, const Frame_Geometry& geometry,
                        const Ransac_Parameters& ransac, const uint8_t* frame, uint8_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, Frame_Transform* transform,
                        double max_movement)
{
    return track(reference_image, geometry, ransac, frame, output, reference_stars, reason, transform, max_movement);
}

bool track_optical_flow(const cv::Mat& reference_image, const Frame_Geometry& geometry,
                        const Ransac_Parameters& ransac, const uint16_t* frame, uint16_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, Frame_Transform* transform,
                        double max_movement)
{
    return track(reference_image, geometry, ransac, frame, output, reference_stars, reason, transform, max_movement);
}

} // namespace Live_Stacking
