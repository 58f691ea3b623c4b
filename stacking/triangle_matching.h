#pragma once
// Registration by invariant triangles of the brightest stars.
#include "stacking/stacking_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Live_Stacking {

class Stacking_Engine_V2;

// At most max_triangles triangles of the stars, all sharing the brightest stars first.
std::vector<Star_Triangle> build_triangles(const std::vector<Star>& stars, uint64_t max_triangles);

// The current frame's side of the matching: the triangles of every ordered pair among the
// brightest candidate_leaders stars, each with up to max_triangles + candidate_extra_thirds
// third stars. Two stars of nearly equal brightness swap places from frame to frame (noise, a
// core that saturates in one frame and not the next); the reference's triangles, built on
// its two brightest, still find their counterparts. The pair of the two brightest comes first.
inline constexpr size_t candidate_leaders = 5;
inline constexpr uint64_t candidate_extra_thirds = 3;
std::vector<Star_Triangle> build_candidate_triangles(const std::vector<Star>& stars, uint64_t max_triangles);

// For each reference triangle the current triangle of the nearest descriptor closer than
// max_distance; the matches point into both lists.
std::vector<Triangle_Match> match_triangles(const std::vector<Star_Triangle>& reference,
                                            const std::vector<Star_Triangle>& current, double max_distance);

// Places the frame by the matched triangles' corners (RANSAC over all corners, and each
// matched triangle on its own: the placement most stars confirm wins), pairs every star of
// both lists under it and fits the final transform to all pairs. Refuses it unless enough
// stars agree closely at an unchanged scale, or when the rotation exceeds 45 degrees or the
// frame centre moves by more than half the frame; else warps frame into output (width x
// height x channels samples, zero-filled by the caller). false with reason on failure;
// transform is written on success only. OpenCV errors propagate as cv::Exception.
bool match_invariant_triangles(const Stacking_Engine_V2& engine, const uint8_t* frame, uint8_t* output,
                               const std::vector<Triangle_Match>& matches, const std::vector<Star>& current_stars,
                               const std::vector<Star>& reference_stars, std::string& reason,
                               Frame_Transform* transform);
bool match_invariant_triangles(const Stacking_Engine_V2& engine, const uint16_t* frame, uint16_t* output,
                               const std::vector<Triangle_Match>& matches, const std::vector<Star>& current_stars,
                               const std::vector<Star>& reference_stars, std::string& reason,
                               Frame_Transform* transform);

// The same without an engine: frame geometry and RANSAC settings given directly.
struct Frame_Geometry {
    int width = 0;
    int height = 0;
    int channels = 1;
};
bool match_invariant_triangles(const Frame_Geometry& geometry, const Ransac_Parameters& ransac, const uint8_t* frame,
                               uint8_t* output, const std::vector<Triangle_Match>& matches,
                               const std::vector<Star>& current_stars, const std::vector<Star>& reference_stars,
                               std::string& reason, Frame_Transform* transform);
bool match_invariant_triangles(const Frame_Geometry& geometry, const Ransac_Parameters& ransac, const uint16_t* frame,
                               uint16_t* output, const std::vector<Triangle_Match>& matches,
                               const std::vector<Star>& current_stars, const std::vector<Star>& reference_stars,
                               std::string& reason, Frame_Transform* transform);

} // namespace Live_Stacking
