#include "stacking/optical_flow.h"

#include "stacking/registration_common.h"
#include "stacking/stacking_engine_v2.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace Live_Stacking {
namespace {

// 8-bit grey image of a frame for the tracker.
template <class Sample>
cv::Mat tracking_grey(const cv::Mat& image, int channels)
{
    cv::Mat grey;
    if (channels == 3)
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    else
        grey = image; // read only from here on: no copy needed
    if constexpr (sizeof(Sample) == 2) {
        cv::Mat grey8;
        cv::convertScaleAbs(grey, grey8, 255.0 / 65535.0, 0.0);
        return grey8;
    }
    return grey;
}

template <class Sample>
bool track(const cv::Mat& reference_image, const Frame_Geometry& geometry, const Ransac_Parameters& ransac,
           const Sample* frame, Sample* output, const std::vector<Star>& reference_stars, std::string& reason,
           Frame_Transform* transform, double max_movement)
{
    if (frame == nullptr || output == nullptr || transform == nullptr) {
        reason = "Invalid pointers for optical flow tracking.";
        return false;
    }
    const int type = detail::frame_type<Sample>(geometry.channels);
    const cv::Mat current(geometry.height, geometry.width, type, const_cast<Sample*>(frame));
    cv::Mat registered(geometry.height, geometry.width, type, output);

    const cv::Mat reference_grey = tracking_grey<Sample>(reference_image, geometry.channels);
    const cv::Mat current_grey = tracking_grey<Sample>(current, geometry.channels);

    std::vector<cv::Point2f> previous;
    previous.reserve(reference_stars.size());
    for (const Star& star : reference_stars)
        previous.emplace_back(static_cast<float>(star.x), static_cast<float>(star.y));

    std::vector<cv::Point2f> tracked;
    std::vector<unsigned char> status;
    std::vector<float> error;
    if (!previous.empty())
        cv::calcOpticalFlowPyrLK(reference_grey, current_grey, previous, tracked, status, error, cv::Size(21, 21), 3,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0,
                                 1e-4);

    std::vector<cv::Point2f> reference_points;
    std::vector<cv::Point2f> current_points;
    for (size_t j = 0; j < status.size(); ++j) {
        if (status[j] == 0)
            continue;
        reference_points.push_back(previous[j]);
        current_points.push_back(tracked[j]);
    }
    for (size_t j = 0; j < reference_points.size(); ++j) {
        const float dx = reference_points[j].x - current_points[j].x;
        const float dy = reference_points[j].y - current_points[j].y;
        if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) > max_movement) {
            reason = "Too much movement between frames";
            return false;
        }
    }
    if (reference_points.size() < 3) {
        reason = "Not enough good points for optical flow tracking";
        return false;
    }

    const cv::Mat m = cv::estimateAffinePartial2D(current_points, reference_points, cv::noArray(), cv::RANSAC,
                                                  static_cast<double>(ransac.threshold), 2000, ransac.confidence,
                                                  static_cast<size_t>(std::max(ransac.refinement_iterations, 0)));
    if (m.empty()) {
        reason = "Affine transformation failed";
        return false;
    }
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
