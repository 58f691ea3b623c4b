#pragma once
// Finds star-like peaks in one frame. Stateless: every call builds its own images.
#include "stacking/stacking_types.h"

#include <cstdint>
#include <vector>

namespace Live_Stacking {

class Star_Detector {
public:
    // frame: width x height x channels samples, channels interleaved (R, G, B), rows without
    // gaps. channels must be 1 or 3 (std::invalid_argument otherwise). At most max_stars
    // stars are returned, brightest first.
    std::vector<Star> detect_stars(const uint8_t* frame, uint64_t max_stars, unsigned width, unsigned height,
                                   int channels) const;
    std::vector<Star> detect_stars(const uint16_t* frame, uint64_t max_stars, unsigned width, unsigned height,
                                   int channels) const;

    // The detection proper on one grey image (width x height samples).
    std::vector<Star> extract_stars(const uint8_t* grey, uint64_t max_stars, const Star_Detector_Settings& settings,
                                    unsigned width, unsigned height) const;
    std::vector<Star> extract_stars(const uint16_t* grey, uint64_t max_stars, const Star_Detector_Settings& settings,
                                    unsigned width, unsigned height) const;
};

// Moves (x, y) onto the centre of the star under it, measured as the detector measures the
// stars it returns (above the sky of a ring around it). false, (x, y) unchanged, when there
// is no light to centre on or the centre found lies more than 2 px away.
bool refine_star_centre(const uint8_t* grey, unsigned width, unsigned height, double& x, double& y);
bool refine_star_centre(const uint16_t* grey, unsigned width, unsigned height, double& x, double& y);

} // namespace Live_Stacking
