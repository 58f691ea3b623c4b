// The calculator's optics figures: resolving power, limiting magnitude, focal ratio, field of view.
#include "astro/maths_orv.h"

#include <cmath>

namespace Orvantel_ADV {

// ---------------------------------------------------------------------------------------
// Optics

double Maths_Orv::optics_value(int kind, double focal_length, double aperture, double barlow, double reducer) {
    switch (kind) {
        case optics_dawes_limit: return 116.0 / aperture;
        case optics_rayleigh_limit: return 138.0 / aperture;
        // Dividing by 10 turns an aperture in millimetres into centimetres: 200 mm gives 5 *
        // log10(20) + 7.7, about magnitude 14.2.
        case optics_limiting_magnitude: return 5.0 * std::log10(aperture / 10.0) + 7.7;
        case optics_focal_ratio: return focal_length / aperture;
        case optics_effective_focal_length:
            // Both factors zero means no accessory; otherwise an unused one must be passed as 1 to
            // leave the product unchanged.
            if (barlow == 0 && reducer == 0) return focal_length;
            return focal_length * reducer * barlow;
        case optics_effective_focal_ratio: return focal_length * reducer * barlow / aperture;
        default: return 0;
    }
}

double Maths_Orv::field_of_view_degrees(int pixels, double effective_focal_length, double pixel_size_um) {
    // Small-angle form, with the focal length in millimetres: 4000 pixels of 5 um span 20 mm,
    // which at 1000 mm is 0.02 radian, about 1.15 degrees.
    return (pixels * (pixel_size_um / 1000.0)) / effective_focal_length * (180.0 / pi);
}

double Maths_Orv::field_of_view_area(double first_side, double second_side) { return first_side * second_side; }

}  // namespace Orvantel_ADV
