#pragma once
// Registration by following the reference stars with pyramidal Lucas-Kanade optical flow.
#include "stacking/stacking_types.h"
#include "stacking/triangle_matching.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Live_Stacking {

class Stacking_Engine_V2;

// Tracks reference_stars from the engine's reference image into frame (on 8-bit images
// stretched alike from the reference's sky and noise), drops stars that do not track back
// to where they started, refuses a frame in which any remaining star moved more than
// max_movement pixels, measures each tracked star's centre, and warps frame onto the
// reference into output (zero-filled by the caller) when enough stars agree closely on a
// transform of unchanged scale. false with reason on failure; transform is written on
// success only. OpenCV errors propagate as cv::Exception.
bool track_optical_flow(const Stacking_Engine_V2& engine, const uint8_t* frame, uint8_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, int channels,
                        Frame_Transform* transform, double max_movement);
bool track_optical_flow(const Stacking_Engine_V2& engine, const uint16_t* frame, uint16_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, int channels,
                        Frame_Transform* transform, double max_movement);

// The same with the reference image and RANSAC settings given directly.
bool track_optical_flow(const cv::Mat& reference_image, const Frame_Geometry& geometry,
                        const Ransac_Parameters& ransac, const uint8_t* frame, uint8_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, Frame_Transform* transform,
                        double max_movement);
bool track_optical_flow(const cv::Mat& reference_image, const Frame_Geometry& geometry,
                        const Ransac_Parameters& ransac, const uint16_t* frame, uint16_t* output,
                        const std::vector<Star>& reference_stars, std::string& reason, Frame_Transform* transform,
                        double max_movement);

} // namespace Live_Stacking
