#pragma once
// Synthetic star fields for the stacker's tests and benchmarks: Gaussian stars drawn
// analytically at known positions (so a moved field is exact, not resampled), a flat sky
// and seeded Gaussian noise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace star_field {

struct Field_Star {
    double x = 0;
    double y = 0;
    double amplitude = 0;  // peak above the sky, in samples
    double sigma = 1.6;    // pixels
};

// p' = R(rotation) p + (dx, dy), rotation in degrees about the image origin.
struct Motion {
    double dx = 0;
    double dy = 0;
    double rotation = 0;
};

inline Field_Star moved(const Field_Star& s, const Motion& m)
{
    const double a = m.rotation * M_PI / 180.0;
    Field_Star out = s;
    out.x = std::cos(a) * s.x - std::sin(a) * s.y + m.dx;
    out.y = std::sin(a) * s.x + std::cos(a) * s.y + m.dy;
    return out;
}

// The registration result expected for a field moved by m: the transform that maps the
// moved frame back onto the original one.
inline Motion inverse(const Motion& m)
{
    const double a = -m.rotation * M_PI / 180.0;
    Motion out;
    out.rotation = -m.rotation;
    out.dx = -(std::cos(a) * m.dx - std::sin(a) * m.dy);
    out.dy = -(std::sin(a) * m.dx + std::cos(a) * m.dy);
    return out;
}

// count stars spread over the frame at least `spacing` apart and `margin` from the edges.
// The first `ranked` stars get clearly separated brightnesses (12 % steps from `top`),
// the others random ones below them, so the brightness order survives resampling.
inline std::vector<Field_Star> make_stars(int count, int width, int height, uint32_t seed, double top = 60000,
                                          int ranked = 12, double spacing = 12, double margin = 12,
                                          double sigma = 1.6)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(margin, width - margin);
    std::uniform_real_distribution<double> uy(margin, height - margin);
    std::vector<Field_Star> stars;
    int attempts = 0;
    while (static_cast<int>(stars.size()) < count && attempts++ < 100000) {
        const Field_Star candidate{ux(random), uy(random), 0, sigma};
        const bool free = std::none_of(stars.begin(), stars.end(), [&](const Field_Star& s) {
            return std::hypot(s.x - candidate.x, s.y - candidate.y) < spacing;
        });
        if (free)
            stars.push_back(candidate);
    }
    const double lowest_ranked = top * std::pow(0.88, ranked - 1);
    std::uniform_real_distribution<double> faint(0.15 * lowest_ranked, 0.7 * lowest_ranked);
    for (size_t i = 0; i < stars.size(); ++i)
        stars[i].amplitude = static_cast<int>(i) < ranked ? top * std::pow(0.88, static_cast<double>(i)) : faint(random);
    return stars;
}

inline std::vector<Field_Star> moved(const std::vector<Field_Star>& stars, const Motion& m)
{
    std::vector<Field_Star> out;
    for (const Field_Star& s : stars)
        out.push_back(moved(s, m));
    return out;
}

// Renders the stars into width x height x channels samples (every channel alike).
template <class Sample>
std::vector<Sample> render(const std::vector<Field_Star>& stars, int width, int height, int channels = 1,
                           double sky = 200, double noise = 10, uint32_t seed = 1)
{
    const double full = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    std::vector<double> image(static_cast<size_t>(width) * height, sky);
    for (const Field_Star& s : stars) {
        const int reach = static_cast<int>(std::ceil(5 * s.sigma)) + 1;
        for (int y = std::max(0, static_cast<int>(s.y) - reach); y <= std::min(height - 1, static_cast<int>(s.y) + reach); ++y)
            for (int x = std::max(0, static_cast<int>(s.x) - reach); x <= std::min(width - 1, static_cast<int>(s.x) + reach); ++x) {
                const double d2 = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                image[static_cast<size_t>(y) * width + x] += s.amplitude * std::exp(-d2 / (2 * s.sigma * s.sigma));
            }
    }
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::vector<Sample> out(image.size() * static_cast<size_t>(channels));
    for (size_t i = 0; i < image.size(); ++i) {
        const double v = noise > 0 ? image[i] + gauss(random) : image[i];
        const Sample sample = static_cast<Sample>(std::clamp(std::round(v), 0.0, full));
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = sample;
    }
    return out;
}

// 8-bit stars must be large and bright to pass the detector's flux limit (at least 40 of
// the 49 window pixels near full scale): a cone, peaked so that its top pixel stays a strict
// maximum after the detector's blur.
inline std::vector<uint8_t> render_large_8bit(const std::vector<Field_Star>& centres, int width, int height,
                                              double slope = 10, double floor = 100)
{
    std::vector<double> image(static_cast<size_t>(width) * height, 0.0);
    for (const Field_Star& s : centres)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double v = s.amplitude - slope * std::hypot(x - s.x, y - s.y);
                double& p = image[static_cast<size_t>(y) * width + x];
                if (v > floor)
                    p = std::max(p, v);
            }
    std::vector<uint8_t> out(image.size());
    for (size_t i = 0; i < image.size(); ++i)
        out[i] = static_cast<uint8_t>(std::clamp(std::round(image[i]), 0.0, 255.0));
    return out;
}

} // namespace star_field
