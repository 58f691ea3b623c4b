#pragma once
// Records shared by the live stacker's star detection, registration and the engine.
#include <cstdint>
#include <vector>

namespace Live_Stacking {

// Registration choice ("algorithm" of the engine).
enum Stacking_Algorithm : int {
    algorithm_none = 0,
    algorithm_optical_flow = 1,
    algorithm_triangle_matching = 2,
};

// Accumulation choice ("stack mode" of the engine).
enum Stack_Mode : int {
    stack_simple_sum = 0,
    stack_sigma_clipping = 1,
};

// One detected star. Lists of stars are sorted by flux, brightest first.
struct Star {
    double x = 0;            // flux-weighted centroid column, pixels
    double y = 0;            // flux-weighted centroid row, pixels
    double flux = 0;         // sum of blurred member values (0..255 or 0..65535 units)
    double mean_radius = 0;  // mean distance of the members from the peak pixel
    int members = 0;
    int id = 0;              // place in raster order among the accepted stars
};

// Constants of the detector, built on every call.
struct Star_Detector_Settings {
    int min_members = 10;
    int max_members = 100;
    int peak_radius = 3;
    int blur_kernel = 7;
    int threshold_block = 23;
    double blur_sigma = 2.5;
    double min_flux = 10000.0;
    double threshold_offset = 13.0;
    double member_fraction = 0.5;
};

// Three stars of a list (positions in the list given to build_triangles) and the shape:
// [0..2] sides opposite each vertex over the longest side, [3..5] the angles in radians.
struct Star_Triangle {
    int vertex[3] = {0, 0, 0};
    std::vector<double> descriptor;
};

// A reference triangle paired with the closest current triangle. The pointers refer into
// the two triangle lists, which outlive the matches.
struct Triangle_Match {
    const Star_Triangle* reference = nullptr;
    const Star_Triangle* current = nullptr;
    double distance = 0;
};

// Result of a registration: translation in pixels, rotation in degrees.
struct Frame_Transform {
    double x = 0;
    double y = 0;
    double rotation = 0;
};

// RANSAC settings, read once per registration from the engine.
struct Ransac_Parameters {
    int threshold = 0;              // reprojection threshold, pixels
    int refinement_iterations = 0;
    double confidence = 0.99;       // strictly between 0 and 1
};

} // namespace Live_Stacking
