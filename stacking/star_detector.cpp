#include "stacking/star_detector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Live_Stacking {
namespace {

template <class Sample>
constexpr int grey_type()
{
    return sizeof(Sample) == 1 ? CV_8UC1 : CV_16UC1;
}

template <class Sample>
constexpr double full_scale()
{
    return sizeof(Sample) == 1 ? 255.0 : 65535.0;
}

// The sky under the stars: the median of each tile of the blurred image (a coarse grid,
// bilinear between tile centres) and one noise figure for the frame, the median of the
// tiles' robust deviations. Medians of a sparse sample ignore the stars and hot pixels; the
// grid follows gradients from the Moon or a town.
class Sky_Model {
public:
    template <class Blurred>
    Sky_Model(const cv::Mat& blurred, int tile_size, const Blurred* /* element type */)
        : tile(tile_size),
          tiles_x(std::max(1, (blurred.cols + tile_size / 2) / tile_size)),
          tiles_y(std::max(1, (blurred.rows + tile_size / 2) / tile_size)),
          level(static_cast<size_t>(tiles_x) * tiles_y, 0.0f)
    {
        const int w = blurred.cols, h = blurred.rows;
        const int step = std::max(1, tile / 10); // about a hundred samples a tile
        std::vector<float> values;
        std::vector<float> deviations;
        values.reserve(static_cast<size_t>(tile / step + 2) * (tile / step + 2));
        for (int ty = 0; ty < tiles_y; ++ty) {
            const int y0 = ty * h / tiles_y, y1 = (ty + 1) * h / tiles_y;
            for (int tx = 0; tx < tiles_x; ++tx) {
                const int x0 = tx * w / tiles_x, x1 = (tx + 1) * w / tiles_x;
                values.clear();
                for (int y = y0; y < y1; y += step) {
                    const Blurred* row = blurred.ptr<Blurred>(y);
                    for (int x = x0; x < x1; x += step)
                        values.push_back(static_cast<float>(row[x]));
                }
                if (values.empty())
                    continue;
                const float median = median_of(values);
                for (float& v : values)
                    v = std::abs(v - median);
                deviations.push_back(median_of(values));
                level[static_cast<size_t>(ty) * tiles_x + tx] = median;
            }
        }
        // 1.4826 turns a median absolute deviation into a Gaussian standard deviation.
        noise = deviations.empty() ? 0.0 : 1.4826 * median_of(deviations);
        centre_x = static_cast<double>(w) / tiles_x;
        centre_y = static_cast<double>(h) / tiles_y;
    }

    double at(double x, double y) const
    {
        const double gx = std::clamp(x / centre_x - 0.5, 0.0, tiles_x - 1.0);
        const double gy = std::clamp(y / centre_y - 0.5, 0.0, tiles_y - 1.0);
        const int ix = std::min(static_cast<int>(gx), tiles_x - 1), iy = std::min(static_cast<int>(gy), tiles_y - 1);
        const int jx = std::min(ix + 1, tiles_x - 1), jy = std::min(iy + 1, tiles_y - 1);
        const double fx = gx - ix, fy = gy - iy;
        const auto v = [&](int cx, int cy) { return static_cast<double>(level[static_cast<size_t>(cy) * tiles_x + cx]); };
        return (v(ix, iy) * (1 - fx) + v(jx, iy) * fx) * (1 - fy) + (v(ix, jy) * (1 - fx) + v(jx, jy) * fx) * fy;
    }

    // The sky along row y plus offset, for every column: linear between tile centres.
    void fill_row(double y, float offset, std::vector<float>& row) const
    {
        const int w = static_cast<int>(row.size());
        if (column_left.size() != row.size()) {
            column_left.resize(row.size());
            column_fraction.resize(row.size());
            for (int x = 0; x < w; ++x) {
                const double gx = std::clamp(x / centre_x - 0.5, 0.0, tiles_x - 1.0);
                column_left[static_cast<size_t>(x)] = std::min(static_cast<int>(gx), tiles_x - 1);
                column_fraction[static_cast<size_t>(x)] = static_cast<float>(gx - column_left[static_cast<size_t>(x)]);
            }
        }
        const double gy = std::clamp(y / centre_y - 0.5, 0.0, tiles_y - 1.0);
        const int iy = std::min(static_cast<int>(gy), tiles_y - 1), jy = std::min(iy + 1, tiles_y - 1);
        const float fy = static_cast<float>(gy - iy);
        columns.resize(static_cast<size_t>(tiles_x) + 1);
        for (int tx = 0; tx < tiles_x; ++tx)
            columns[static_cast<size_t>(tx)] = level[static_cast<size_t>(iy) * tiles_x + tx] * (1 - fy) +
                                               level[static_cast<size_t>(jy) * tiles_x + tx] * fy + offset;
        columns[static_cast<size_t>(tiles_x)] = columns[static_cast<size_t>(tiles_x) - 1];
        for (int x = 0; x < w; ++x) {
            const size_t left = static_cast<size_t>(column_left[static_cast<size_t>(x)]);
            const float f = column_fraction[static_cast<size_t>(x)];
            row[static_cast<size_t>(x)] = columns[left] * (1 - f) + columns[left + 1] * f;
        }
    }

    double noise = 0;

private:
    static float median_of(std::vector<float>& values)
    {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    int tile;
    int tiles_x;
    int tiles_y;
    double centre_x = 1;
    double centre_y = 1;
    std::vector<float> level;
    // Scratch of fill_row: the tile column left of each pixel column and the weight of the
    // one right of it; the sky of each tile column along the current row.
    mutable std::vector<int> column_left;
    mutable std::vector<float> column_fraction;
    mutable std::vector<float> columns;
};

// Intensity-weighted centre of the light above the sky, with a Gaussian window that follows
// the centre until it settles: unbiased for any round star, unlike a centroid cut at a
// fraction of the peak. Keeps the start when the light is too faint to pull it anywhere.
template <class Sample, class Background>
void refine_centre(const cv::Mat& grey, const Background& sky_at, double sigma, Star& star)
{
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    const double k = -0.5 / (sigma * sigma);
    // The light above the sky around the start, hot pixels evened out once: the window
    // moves by less than the 2 px it may move in all.
    const int margin = reach + 3;
    const int px0 = std::max(0, static_cast<int>(std::lround(star.x)) - margin);
    const int px1 = std::min(grey.cols - 1, static_cast<int>(std::lround(star.x)) + margin);
    const int py0 = std::max(0, static_cast<int>(std::lround(star.y)) - margin);
    const int py1 = std::min(grey.rows - 1, static_cast<int>(std::lround(star.y)) + margin);
    if (px1 < px0 || py1 < py0)
        return;
    const int pw = px1 - px0 + 1, ph = py1 - py0 + 1;
    const double background = sky_at(star.x, star.y);
    std::vector<double> light(static_cast<size_t>(pw) * ph);
    for (int y = py0; y <= py1; ++y) {
        const Sample* row = grey.ptr<Sample>(y);
        for (int x = px0; x <= px1; ++x) {
            // A hot pixel in the window (they stay put on the sensor while the stars move
            // over it) would pull the centre by tenths: a pixel five times brighter than its
            // brightest neighbour counts as that neighbour.
            double value = static_cast<double>(row[x]) - background;
            double neighbour = -1e300;
            for (int ny = std::max(0, y - 1); ny <= std::min(grey.rows - 1, y + 1); ++ny) {
                const Sample* near_row = grey.ptr<Sample>(ny);
                for (int nx = std::max(0, x - 1); nx <= std::min(grey.cols - 1, x + 1); ++nx)
                    if (nx != x || ny != y)
                        neighbour = std::max(neighbour, static_cast<double>(near_row[nx]) - background);
            }
            if (value > 5.0 * std::max(neighbour, 1.0))
                value = neighbour;
            light[static_cast<size_t>(y - py0) * pw + (x - px0)] = value;
        }
    }
    double cx = star.x, cy = star.y;
    for (int iteration = 0; iteration < 12; ++iteration) {
        const int x0 = std::max(px0, static_cast<int>(std::lround(cx)) - reach);
        const int x1 = std::min(px1, static_cast<int>(std::lround(cx)) + reach);
        const int y0 = std::max(py0, static_cast<int>(std::lround(cy)) - reach);
        const int y1 = std::min(py1, static_cast<int>(std::lround(cy)) + reach);
        double sw = 0, sx = 0, sy = 0;
        for (int y = y0; y <= y1; ++y) {
            const double* row = light.data() + static_cast<size_t>(y - py0) * pw;
            const double dy2 = (y - cy) * (y - cy);
            for (int x = x0; x <= x1; ++x) {
                const double w = std::exp(k * ((x - cx) * (x - cx) + dy2)) * row[x - px0];
                sw += w;
                sx += w * x;
                sy += w * y;
            }
        }
        if (sw <= 0)
            return;
        const double nx = sx / sw, ny = sy / sw;
        if (std::hypot(nx - star.x, ny - star.y) > 2.0)
            return; // pulled away by a neighbour or noise: the first estimate stands
        const double moved = std::hypot(nx - cx, ny - cy);
        cx = nx;
        cy = ny;
        if (moved < 1e-4)
            break;
    }
    star.x = cx;
    star.y = cy;
}

// Blurred is float for 8-bit frames (an 8-bit blur would round the sky's noise away) and
// the sample type for 16-bit frames.
template <class Sample, class Blurred>
std::vector<Star> extract_from(const cv::Mat& grey, const cv::Mat& blurred, uint64_t max_stars,
                               const Star_Detector_Settings& settings)
{
    std::vector<Star> stars;
    const int r = settings.peak_radius;
    const int w = blurred.cols;
    const int h = blurred.rows;
    const Sky_Model sky(blurred, settings.background_tile, static_cast<const Blurred*>(nullptr));
    // A frame without any noise (a test pattern) still needs a floor: a tenth of a sample.
    const double noise = std::max(sky.noise, 0.1);
    const double detect = settings.detection_sigma * noise;
    const double saturated = settings.saturation_fraction * full_scale<Sample>();
    const int shape_reach = settings.shape_radius;
    std::vector<double> spreads; // per accepted star, in order

    // The sky plus the detection level along one row, for the first test of every pixel.
    std::vector<float> row_floor(static_cast<size_t>(w));
    for (int y = r; y <= h - r - 1; ++y) {
        const Blurred* centre_row = blurred.ptr<Blurred>(y);
        sky.fill_row(y, static_cast<float>(detect), row_floor);
        for (int x = r; x <= w - r - 1; ++x) {
            const Blurred v = centre_row[x];
            if (static_cast<float>(v) <= row_floor[static_cast<size_t>(x)])
                continue;
            bool peak = true;
            for (int dy = -r; dy <= r && peak; ++dy) {
                const Blurred* row = blurred.ptr<Blurred>(y + dy);
                for (int dx = -r; dx <= r; ++dx) {
                    if ((dx != 0 || dy != 0) && row[x + dx] >= v) {
                        peak = false;
                        break;
                    }
                }
            }
            if (!peak)
                continue;
            const double background = sky.at(x, y);
            const double height = static_cast<double>(v) - background;
            if (height < detect)
                continue;

            // Members, flux and the first centre: light above the sky, at least half the peak's.
            const double limit = background + settings.member_fraction * height;
            int members = 0;
            double flux = 0, sx = 0, sy = 0, sd = 0;
            for (int dy = -r; dy <= r; ++dy) {
                const Blurred* row = blurred.ptr<Blurred>(y + dy);
                for (int dx = -r; dx <= r; ++dx) {
                    const double f = static_cast<double>(row[x + dx]);
                    if (f < limit)
                        continue;
                    const double above = f - background;
                    ++members;
                    flux += above;
                    sx += above * (x + dx);
                    sy += above * (y + dy);
                    sd += std::sqrt(static_cast<double>(dx * dx + dy * dy));
                }
            }
            if (members < settings.min_members || members > settings.max_members || flux <= 0)
                continue;

            // The raw pixels: a hot pixel or cosmic ray (or two side by side) is bright alone,
            // where a star's brightest pixel has lit neighbours all round; a saturated core
            // has no centre to measure (and its brightness no rank).
            int peak_x = x, peak_y = y;
            double raw_max = -1;
            for (int dy = -1; dy <= 1; ++dy) {
                const Sample* row = grey.ptr<Sample>(y + dy);
                for (int dx = -1; dx <= 1; ++dx)
                    if (static_cast<double>(row[x + dx]) > raw_max) {
                        raw_max = static_cast<double>(row[x + dx]);
                        peak_x = x + dx;
                        peak_y = y + dy;
                    }
            }
            if (raw_max >= saturated)
                continue;
            double around[8];
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        around[count++] = static_cast<double>(grey.ptr<Sample>(peak_y + dy)[peak_x + dx]);
            std::nth_element(around, around + 4, around + 8);
            if (around[4] - background < settings.hot_pixel_fraction * (raw_max - background))
                continue;

            // Shape over a wider window: a satellite trail, an out-of-focus ring or a nebula
            // knot is elongated or reaches beyond where a star's half-light ends.
            {
                const int x0 = std::max(0, x - shape_reach), x1 = std::min(w - 1, x + shape_reach);
                const int y0 = std::max(0, y - shape_reach), y1 = std::min(h - 1, y + shape_reach);
                double m0 = 0, mx = 0, my = 0, mxx = 0, myy = 0, mxy = 0;
                bool reaches_edge = false;
                for (int yy = y0; yy <= y1; ++yy) {
                    const Blurred* row = blurred.ptr<Blurred>(yy);
                    for (int xx = x0; xx <= x1; ++xx) {
                        const double f = static_cast<double>(row[xx]);
                        if (f < limit)
                            continue;
                        if ((xx == x - shape_reach || xx == x + shape_reach || yy == y - shape_reach ||
                             yy == y + shape_reach))
                            reaches_edge = true;
                        const double a = f - background;
                        const double ddx = xx - x, ddy = yy - y;
                        m0 += a;
                        mx += a * ddx;
                        my += a * ddy;
                        mxx += a * ddx * ddx;
                        myy += a * ddy * ddy;
                        mxy += a * ddx * ddy;
                    }
                }
                if (reaches_edge)
                    continue;
                const double cx = mx / m0, cy = my / m0;
                const double vxx = mxx / m0 - cx * cx, vyy = myy / m0 - cy * cy, vxy = mxy / m0 - cx * cy;
                const double mean = 0.5 * (vxx + vyy);
                const double spread = std::sqrt(0.25 * (vxx - vyy) * (vxx - vyy) + vxy * vxy);
                const double minor = mean - spread, major = mean + spread;
                if (minor <= 0 || major > settings.max_elongation * settings.max_elongation * minor)
                    continue;
            }

            // Spread of the raw light over 5 x 5 around the brightest pixel, for the test of
            // sharpness below.
            double spread_sum = 0, spread_weight = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                const int yy = peak_y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                const Sample* row = grey.ptr<Sample>(yy);
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = peak_x + dx;
                    if (xx < 0 || xx >= w)
                        continue;
                    const double a = std::max(0.0, static_cast<double>(row[xx]) - background);
                    spread_weight += a;
                    spread_sum += a * (dx * dx + dy * dy);
                }
            }
            spreads.push_back(spread_weight > 0 ? spread_sum / spread_weight : 0.0);

            Star star;
            star.x = sx / flux;
            star.y = sy / flux;
            star.flux = flux;
            star.mean_radius = sd / members;
            star.members = members;
            star.id = static_cast<int>(stars.size());
            stars.push_back(star);
        }
    }

    // Sharper than the frame's stars: a hot pixel spread over its neighbours by a colour
    // camera's demosaicing (it stays on the sensor while the stars drift). All stars of a
    // frame share the seeing, so the median spread is the frame's star.
    if (stars.size() >= 5) {
        std::vector<double> sorted = spreads;
        auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        const double least = settings.min_spread_fraction * *middle;
        size_t kept = 0;
        for (size_t i = 0; i < stars.size(); ++i)
            if (spreads[i] >= least)
                stars[kept++] = stars[i];
        stars.resize(kept);
    }

    // Select the brightest, then sort only those.
    const auto by_flux = [](const Star& a, const Star& b) { return a.flux > b.flux; };
    if (stars.size() > max_stars) {
        std::nth_element(stars.begin(), stars.begin() + static_cast<std::ptrdiff_t>(max_stars), stars.end(), by_flux);
        stars.resize(static_cast<size_t>(max_stars));
    }
    std::sort(stars.begin(), stars.end(), by_flux);
    for (Star& star : stars)
        refine_centre<Sample>(grey, [&sky](double x, double y) { return sky.at(x, y); }, settings.centroid_sigma, star);
    return stars;
}

template <class Sample>
std::vector<Star> extract(const Sample* grey, uint64_t max_stars, const Star_Detector_Settings& settings,
                          unsigned width, unsigned height)
{
    const int r = settings.peak_radius;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (grey == nullptr || w < 2 * r + 1 || h < 2 * r + 1 || max_stars == 0)
        return {};

    const cv::Mat image(h, w, grey_type<Sample>(), const_cast<Sample*>(grey));
    const cv::Size kernel(settings.blur_kernel, settings.blur_kernel);
    cv::Mat blurred;
    if constexpr (sizeof(Sample) == 1) {
        cv::Mat wide;
        image.convertTo(wide, CV_32F);
        cv::GaussianBlur(wide, blurred, kernel, settings.blur_sigma, settings.blur_sigma, cv::BORDER_REFLECT_101);
        return extract_from<Sample, float>(image, blurred, max_stars, settings);
    } else {
        cv::GaussianBlur(image, blurred, kernel, settings.blur_sigma, settings.blur_sigma, cv::BORDER_REFLECT_101);
        return extract_from<Sample, uint16_t>(image, blurred, max_stars, settings);
    }
}

template <class Sample>
std::vector<Star> detect(const Sample* frame, uint64_t max_stars, unsigned width, unsigned height, int channels)
{
    if (channels != 1 && channels != 3)
        throw std::invalid_argument("Unsupported colour mode. Only 1 (greyscale) and 3 (RGB) are supported.");
    const Star_Detector_Settings settings;
    if (channels == 1)
        return extract(frame, max_stars, settings, width, height);

    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<Sample> grey(pixels, Sample{0});
    const Sample* in = frame;
    Sample* out = grey.data();
    // Plain loop over interleaved triples: the compiler vectorises it, with its own scalar tail.
    for (size_t i = 0; i < pixels; ++i) {
        const double value = (0.299 * in[3 * i] + 0.587 * in[3 * i + 1]) + 0.114 * in[3 * i + 2];
        out[i] = static_cast<Sample>(value);
    }
    return extract(grey.data(), max_stars, settings, width, height);
}

// The sky around a point: the median of a ring 8 to 11 pixels out.
template <class Sample>
double ring_median(const cv::Mat& grey, double x, double y)
{
    std::vector<float> values;
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    for (int dy = -11; dy <= 11; ++dy) {
        const int yy = cy + dy;
        if (yy < 0 || yy >= grey.rows)
            continue;
        const Sample* row = grey.ptr<Sample>(yy);
        for (int dx = -11; dx <= 11; ++dx) {
            const int xx = cx + dx;
            const int d2 = dx * dx + dy * dy;
            if (xx >= 0 && xx < grey.cols && d2 >= 64 && d2 <= 121)
                values.push_back(static_cast<float>(row[xx]));
        }
    }
    if (values.empty())
        return 0;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

template <class Sample>
bool refine_point(const Sample* grey, unsigned width, unsigned height, double& x, double& y)
{
    if (grey == nullptr || x < 0 || y < 0 || x > width - 1.0 || y > height - 1.0)
        return false;
    const cv::Mat image(static_cast<int>(height), static_cast<int>(width), grey_type<Sample>(), const_cast<Sample*>(grey));
    const double background = ring_median<Sample>(image, x, y);
    Star star;
    star.x = x;
    star.y = y;
    refine_centre<Sample>(image, [background](double, double) { return background; },
                          Star_Detector_Settings{}.centroid_sigma, star);
    if (star.x == x && star.y == y)
        return false;
    x = star.x;
    y = star.y;
    return true;
}

} // namespace

bool refine_star_centre(const uint8_t* grey, unsigned width, unsigned height, double& x, double& y)
{
    return refine_point(grey, width, height, x, y);
}

bool refine_star_centre(const uint16_t* grey, unsigned width, unsigned height, double& x, double& y)
{
    return refine_point(grey, width, height, x, y);
}

std::vector<Star> Star_Detector::detect_stars(const uint8_t* frame, uint64_t max_stars, unsigned width,
                                              unsigned height, int channels) const
{
    return detect(frame, max_stars, width, height, channels);
}

std::vector<Star> Star_Detector::detect_stars(const uint16_t* frame, uint64_t max_stars, unsigned width,
                                              unsigned height, int channels) const
{
    return detect(frame, max_stars, width, height, channels);
}

std::vector<Star> Star_Detector::extract_stars(const uint8_t* grey, uint64_t max_stars,
                                               const Star_Detector_Settings& settings, unsigned width,
                                               unsigned height) const
{
    return extract(grey, max_stars, settings, width, height);
}

std::vector<Star> Star_Detector::extract_stars(const uint16_t* grey, uint64_t max_stars,
                                               const Star_Detector_Settings& settings, unsigned width,
                                               unsigned height) const
{
    return extract(grey, max_stars, settings, width, height);
}

} // namespace Live_Stacking
