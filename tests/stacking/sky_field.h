#pragma once
// Star fields that look like a night's frames: Moffat stars with a power-law brightness
// spread (the brightest with saturated cores), a sky gradient, shot and read noise, hot
// pixels fixed on the sensor, an optional satellite trail, and the bad frames a night brings
// (a cloud, a defocused frame, a frame without stars, a frame at another image scale).
// Deterministic: the catalogue follows the field seed, the noise the frame seed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace sky_field {

struct Field {
    int width = 640;
    int height = 480;
    int bit_depth = 16;
    uint32_t seed = 1;
    double stars_per_megapixel = 500; // down to the faintest rendered star
    double fwhm = 3.2;                // pixels
    double beta = 3.0;                // Moffat wing exponent
    double sky = 900;                 // ADU of the field's bit depth
    double gradient_x = 180;          // sky rise across the frame, ADU
    double gradient_y = 90;
    double adu_per_electron = 0.6;
    double read_noise = 9;            // ADU
    double faintest_peak = 40;        // ADU above the sky
    double brightest_peak = 250000;   // the brightest cores clip at full scale
    double power_law = 0.75;          // N(> peak) falls as peak^-power_law
    int hot_pixels = 40;
};

enum class Defect { none, trail, cloud, defocus, no_stars, other_scale };

// Where the field sits in a frame: p' = scale R(rotation) (p - c) + c + (dx, dy), c the
// frame centre, rotation in degrees.
struct Pose {
    double dx = 0;
    double dy = 0;
    double rotation = 0;
    double scale = 1;
};

struct Frame {
    Pose pose;
    uint32_t noise_seed = 1;
    Defect defect = Defect::none;
    double defocus_radius = 7.0; // of the ring a defocused star becomes, pixels
};

struct Star {
    double x, y;  // in the field's own coordinates (the frame of pose 0)
    double peak;  // ADU above the sky, before clipping
};

// An 8-bit camera's night: a low sky, a few ADU of noise, the brightest stars saturated.
inline Field eight_bit(Field f)
{
    f.bit_depth = 8;
    f.sky = 18;
    f.gradient_x = 6;
    f.gradient_y = 3;
    f.adu_per_electron = 0.05;
    f.read_noise = 1.6;
    f.faintest_peak = 4;
    f.brightest_peak = 900;
    return f;
}

inline std::vector<Star> catalogue(const Field& f)
{
    std::mt19937 random(f.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Scattered over a square beyond the frame so a rotated or shifted frame stays full.
    const double side = 1.5 * std::hypot(f.width, f.height);
    const double cx = f.width / 2.0, cy = f.height / 2.0;
    const int count = static_cast<int>(f.stars_per_megapixel * side * side / 1e6);
    std::vector<Star> stars;
    stars.reserve(static_cast<size_t>(count));
    const double top = f.brightest_peak / f.faintest_peak;
    for (int i = 0; i < count; ++i) {
        const double x = cx + (unit(random) - 0.5) * side;
        const double y = cy + (unit(random) - 0.5) * side;
        // Inverse of N(> p) ~ p^-a, cut at the brightest.
        const double u = std::max(unit(random), std::pow(top, -f.power_law));
        stars.push_back({x, y, f.faintest_peak * std::pow(u, -1.0 / f.power_law)});
    }
    return stars;
}

inline void place(const Field& f, const Pose& p, double x, double y, double& out_x, double& out_y)
{
    const double a = p.rotation * M_PI / 180.0, cx = f.width / 2.0, cy = f.height / 2.0;
    out_x = p.scale * (std::cos(a) * (x - cx) - std::sin(a) * (y - cy)) + cx + p.dx;
    out_y = p.scale * (std::sin(a) * (x - cx) + std::cos(a) * (y - cy)) + cy + p.dy;
}

// The registration a stacker should find for a frame of this pose, as the shift and rotation
// of the transform that maps the frame onto the reference (pose 0) about the image origin.
struct Truth {
    double x = 0, y = 0, rotation = 0;
};
inline Truth registration_of(const Field& f, const Pose& p)
{
    // Inverse of p: q = R(-a)/s (p' - c - d) + c
    const double a = -p.rotation * M_PI / 180.0, s = 1.0 / p.scale;
    const double cx = f.width / 2.0, cy = f.height / 2.0;
    const double ox = cx + p.dx, oy = cy + p.dy; // where the centre went
    Truth t;
    t.rotation = -p.rotation;
    // M(q) = s R(a) q + t with M(o) = c
    t.x = cx - s * (std::cos(a) * ox - std::sin(a) * oy);
    t.y = cy - s * (std::sin(a) * ox + std::cos(a) * oy);
    return t;
}

// Distance between where two registrations put the frame centre.
inline double centre_error(const Field& f, double x1, double y1, double r1, const Truth& truth)
{
    const double cx = f.width / 2.0, cy = f.height / 2.0;
    auto apply = [&](double rotation, double dx, double dy, double& x, double& y) {
        const double a = rotation * M_PI / 180.0;
        x = std::cos(a) * cx - std::sin(a) * cy + dx;
        y = std::sin(a) * cx + std::cos(a) * cy + dy;
    };
    double ax, ay, bx, by;
    apply(r1, x1, y1, ax, ay);
    apply(truth.rotation, truth.x, truth.y, bx, by);
    return std::hypot(ax - bx, ay - by);
}

// Renders one frame as width x height x channels samples of the field's bit depth (every
// channel alike). Sample is uint8_t or uint16_t.
template <class Sample>
std::vector<Sample> render(const Field& f, const Frame& frame, int channels = 1)
{
    const size_t n = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    std::vector<float> signal(n, 0.0f);
    const double alpha = f.fwhm / (2.0 * std::sqrt(std::pow(2.0, 1.0 / f.beta) - 1.0));
    Pose pose = frame.pose;
    if (frame.defect == Defect::other_scale)
        pose.scale *= 0.5; // as if binned 2 x 2 in the camera
    const double transparency = frame.defect == Defect::cloud ? 0.04 : 1.0;
    const double defocus = frame.defect == Defect::defocus ? frame.defocus_radius : 0.0;

    if (frame.defect != Defect::no_stars) {
        for (const Star& s : catalogue(f)) {
            double x, y;
            place(f, pose, s.x, s.y, x, y);
            double peak = s.peak * transparency;
            if (defocus > 0)
                peak *= 0.5 * alpha * alpha / (defocus * 2.5); // same light over a ring
            // Out to where the wing falls below a tenth of the read noise.
            double reach = defocus > 0 ? defocus + 6 : alpha * std::sqrt(std::pow(peak / (0.1 * f.read_noise), 1.0 / f.beta));
            reach = std::min(reach, 60.0);
            if (x < -reach || y < -reach || x > f.width + reach || y > f.height + reach)
                continue;
            const int x0 = std::max(0, static_cast<int>(std::floor(x - reach)));
            const int x1 = std::min(f.width - 1, static_cast<int>(std::ceil(x + reach)));
            const int y0 = std::max(0, static_cast<int>(std::floor(y - reach)));
            const int y1 = std::min(f.height - 1, static_cast<int>(std::ceil(y + reach)));
            for (int py = y0; py <= y1; ++py)
                for (int px = x0; px <= x1; ++px) {
                    const double r = std::hypot(px - x, py - y);
                    double v;
                    if (defocus > 0) {
                        const double d = (r - defocus) / 1.2;
                        v = peak * std::exp(-0.5 * d * d);
                    } else {
                        v = peak * std::pow(1.0 + r * r / (alpha * alpha), -f.beta);
                    }
                    signal[static_cast<size_t>(py) * f.width + px] += static_cast<float>(v);
                }
        }
    }
    const double top = f.bit_depth == 8 ? 255.0 : 65535.0;
    if (frame.defect == Defect::trail) {
        // A satellite crossing the whole frame: a straight streak 1.5 px wide.
        const double nx = -0.38, ny = 0.925, offset = 0.45 * f.width * nx + 0.5 * f.height * ny;
        for (int py = 0; py < f.height; ++py)
            for (int px = 0; px < f.width; ++px) {
                const double d = px * nx + py * ny - offset;
                if (std::abs(d) < 6)
                    signal[static_cast<size_t>(py) * f.width + px] += static_cast<float>(0.045 * top * std::exp(-d * d / (2 * 1.5 * 1.5)));
            }
    }

    // Hot pixels sit on the sensor: the same places in every frame of the field.
    std::vector<std::pair<size_t, double>> hot;
    {
        std::mt19937 random(f.seed * 7919u + 3);
        std::uniform_int_distribution<size_t> where(0, n - 1);
        std::uniform_real_distribution<double> level(0.06, 0.6); // of full scale
        for (int i = 0; i < f.hot_pixels; ++i) {
            // One after the other: the order of a call's arguments is the compiler's choice.
            const double strength = level(random);
            const size_t at = where(random);
            hot.emplace_back(at, strength);
        }
    }

    std::mt19937 random(frame.noise_seed * 2654435761u + f.seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    const double sky_factor = frame.defect == Defect::cloud ? 1.8 : 1.0; // moonlit cloud
    std::vector<Sample> out(n * static_cast<size_t>(channels));
    for (int py = 0; py < f.height; ++py) {
        const double sky_row = f.sky + f.gradient_y * py / f.height;
        for (int px = 0; px < f.width; ++px) {
            const size_t i = static_cast<size_t>(py) * f.width + px;
            const double mean = (sky_row + f.gradient_x * px / f.width) * sky_factor + signal[i];
            const double sd = std::sqrt(f.read_noise * f.read_noise + mean * f.adu_per_electron);
            const double v = std::clamp(std::round(mean + sd * gauss(random)), 0.0, top);
            for (int c = 0; c < channels; ++c)
                out[i * channels + c] = static_cast<Sample>(v);
        }
    }
    for (const auto& [i, level] : hot)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<Sample>(std::round(level * top));
    return out;
}

} // namespace sky_field
