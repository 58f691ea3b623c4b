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
    double x = 0;            // centre column, pixels (light above the sky, refined)
    double y = 0;            // centre row, pixels
    double flux = 0;         // sum of the blurred member values above the sky (sample units)
    double mean_radius = 0;  // mean distance of the members from the peak pixel
    int members = 0;
    int id = 0;              // place in raster order among the accepted stars
};

// Constants of the detector, built on every call. Levels are relative to the sky under the
// star (a tiled median of the blurred frame) and to the frame's own noise, so that one set
// serves 8- and 16-bit frames, dark and bright skies.
struct Star_Detector_Settings {
    int min_members = 10;
    int max_members = 100;
    int peak_radius = 3;
    int blur_kernel = 7;
    double blur_sigma = 2.5;
    int background_tile = 64;         // pixels per side of a sky tile
    double detection_sigma = 5.0;     // peak above the sky, in noise deviations of the blurred frame
    double member_fraction = 0.5;     // of the peak's height above the sky
    double hot_pixel_fraction = 0.1;  // least share of the brightest pixel's height its neighbours' median holds
    double saturation_fraction = 0.98; // of full scale: a core at or above it is saturated
    int shape_radius = 7;             // half width of the window the shape is judged in
    double max_elongation = 1.8;      // largest ratio of the long to the short axis
    double min_spread_fraction = 0.5; // of the frame's median star, in mean squared radius
    double centroid_sigma = 2.0;      // pixels, of the window the centre is refined with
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

// RANSAC settings, read once per registration from the engine (registration uses a
// threshold of at least 1 px and a confidence inside (0, 1) whatever is stored).
struct Ransac_Parameters {
    int threshold = 0;              // reprojection threshold, pixels
    int refinement_iterations = 0;
    double confidence = 0.99;       // strictly between 0 and 1
};

} // namespace Live_Stacking
