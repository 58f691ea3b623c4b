#pragma once
// Helpers shared by the two registration modes; not part of the stacker's interface.
#include "stacking/stacking_types.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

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

} // namespace Live_Stacking::detail
