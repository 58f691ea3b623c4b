#include "sample_frames.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace Orvantel::Samples {

namespace {

constexpr double pi = 3.14159265358979323846;
// Stars per million pixels of the field, down to the faintest (40 ADU at the peak); their
// brightness follows a power law, as a real field's does: many faint stars, a few bright
// ones, the brightest with saturated cores.
constexpr double stars_per_megapixel = 900.0;
constexpr double faintest_peak = 40.0;
constexpr double brightest_peak = 250000.0;
constexpr double power_law = 0.8; // N(> peak) ~ peak^-power_law
// Seeing: a Moffat profile of 3.2 px full width at half maximum, beta 3.
constexpr double fwhm = 3.2;
constexpr double beta = 3.0;
constexpr int hot_pixel_count = 30;
// Stars are scattered a little beyond the frame, so the drift brings stars in at one
// edge as others leave at the other.
constexpr double margin = 12.0;

struct Star {
    double x, y, peak;
    double r, g, b; // colour weights of the Bayer field
};

// mt19937's sequence is fixed by the standard, the library's distributions are not:
// uniform and normal values are derived here so every build makes the same frames.
double uniform01(std::mt19937& rng)
{
    return (static_cast<double>(rng()) + 0.5) / 4294967296.0;
}

double normal(std::mt19937& rng)
{
    const double u1 = uniform01(rng);
    const double u2 = uniform01(rng);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
}

std::vector<Star> make_catalogue(const Star_Field_Options& o)
{
    std::mt19937 rng(o.seed);
    const double area = (o.width + 2 * margin) * (o.height + 2 * margin);
    const int count = static_cast<int>(stars_per_megapixel * area / 1e6);
    const double lowest = std::pow(brightest_peak / faintest_peak, -power_law);
    std::vector<Star> stars;
    stars.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Star s{};
        s.x = -margin + uniform01(rng) * (o.width + 2 * margin);
        s.y = -margin + uniform01(rng) * (o.height + 2 * margin);
        s.peak = faintest_peak * std::pow(std::max(uniform01(rng), lowest), -1.0 / power_law);
        // Colour from a rough temperature: blue-white to orange.
        const double t = uniform01(rng);
        s.r = 0.6 + 0.5 * t;
        s.g = 1.0;
        s.b = 1.1 - 0.55 * t;
        stars.push_back(s);
    }
    return stars;
}

// 0 red, 1 green, 2 blue of the RGGB cell at (x, y).
int rggb_channel(int x, int y)
{
    const bool odd_x = x & 1;
    const bool odd_y = y & 1;
    if (!odd_y && !odd_x)
        return 0;
    if (odd_y && odd_x)
        return 2;
    return 1;
}

void check(int status, const std::string& what, const std::filesystem::path& path)
{
    if (status == 0)
        return;
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    throw std::runtime_error(what + " " + path.string() + ": " + text);
}

// Creates the file with fits_create_diskfile (the name is taken literally, never parsed
// as CFITSIO's extended syntax); an existing file of that name is replaced.
fitsfile* create_file(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_diskfile(&f, path.c_str(), &status);
    check(status, "Cannot create", path);
    return f;
}

void close_file(fitsfile* f, int status, const std::filesystem::path& path)
{
    int close_status = 0;
    fits_close_file(f, &close_status);
    if (status != 0) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        check(status, "Cannot write", path);
    }
    check(close_status, "Cannot close", path);
}

void write_text_keys(fitsfile* f, const std::vector<std::pair<std::string, std::string>>& keys, int& status)
{
    for (const auto& [name, value] : keys)
        fits_update_key_str(f, name.c_str(), value.c_str(), nullptr, &status);
}

} // namespace

std::vector<Star_Position> star_catalogue(const Star_Field_Options& options)
{
    std::vector<Star_Position> out;
    for (const Star& s : make_catalogue(options))
        out.push_back({s.x, s.y, s.peak});
    return out;
}

std::vector<uint16_t> render_star_field(const Star_Field_Options& o)
{
    if (o.width <= 0 || o.height <= 0)
        throw std::invalid_argument("Star field size must be positive");
    const std::vector<Star> stars = make_catalogue(o);
    const size_t n = static_cast<size_t>(o.width) * static_cast<size_t>(o.height);
    std::vector<double> signal(n, 0.0);

    const double shift_x = o.frame * drift_x_per_frame;
    const double shift_y = o.frame * drift_y_per_frame;
    const double alpha = fwhm / (2.0 * std::sqrt(std::pow(2.0, 1.0 / beta) - 1.0));
    for (const Star& s : stars) {
        const double cx = s.x + shift_x;
        const double cy = s.y + shift_y;
        // Out to where the wing falls below 1 ADU.
        const double reach = std::min(40.0, alpha * std::sqrt(std::pow(s.peak, 1.0 / beta)));
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
        const int x1 = std::min(o.width - 1, static_cast<int>(std::ceil(cx + reach)));
        const int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
        const int y1 = std::min(o.height - 1, static_cast<int>(std::ceil(cy + reach)));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx;
                const double dy = y - cy;
                double v = s.peak * std::pow(1.0 + (dx * dx + dy * dy) / (alpha * alpha), -beta);
                if (o.bayer) {
                    const int c = rggb_channel(x, y);
                    v *= c == 0 ? s.r : (c == 1 ? s.g : s.b);
                }
                signal[static_cast<size_t>(y) * o.width + x] += v;
            }
        }
    }

    std::mt19937 noise(o.seed ^ (0x9E3779B9u * static_cast<uint32_t>(o.frame + 1)));
    std::vector<uint16_t> out(n);
    for (int y = 0; y < o.height; ++y) {
        for (int x = 0; x < o.width; ++x) {
            const size_t i = static_cast<size_t>(y) * o.width + x;
            // Sky with a faint gradient; a Bayer sky is greener than it is red or blue.
            double sky = 900.0 + 120.0 * x / o.width + 60.0 * y / o.height;
            if (o.bayer) {
                const int c = rggb_channel(x, y);
                sky *= c == 0 ? 0.8 : (c == 1 ? 1.0 : 0.7);
            }
            const double mean = sky + signal[i];
            // Read noise plus shot noise at a gain of 2 ADU per electron.
            const double sd = std::sqrt(12.0 * 12.0 + mean * 0.5);
            const double v = std::round(mean + sd * normal(noise));
            out[i] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
        }
    }
    // Hot pixels stay on the sensor while the stars drift past them.
    std::mt19937 hot(o.seed * 7919u + 3u);
    for (int i = 0; i < hot_pixel_count; ++i) {
        const size_t at = static_cast<size_t>(uniform01(hot) * static_cast<double>(n)) % n;
        out[at] = static_cast<uint16_t>(4000.0 + uniform01(hot) * 30000.0);
    }
    return out;
}

void write_u16_fits(const std::filesystem::path& path, const std::vector<uint16_t>& pixels, long width,
                    long height, const std::vector<std::pair<std::string, std::string>>& text_keys)
{
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw std::invalid_argument("Pixel count does not match the image size");
    fitsfile* f = create_file(path);
    int status = 0;
    long axes[2] = {width, height};
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    write_text_keys(f, text_keys, status);
    fits_write_img(f, TUSHORT, 1, static_cast<LONGLONG>(pixels.size()), const_cast<uint16_t*>(pixels.data()),
                   &status);
    close_file(f, status, path);
}

void write_sample_set(const std::filesystem::path& root, int frames)
{
    for (const bool bayer : {false, true}) {
        const std::filesystem::path folder = root / (bayer ? "bayer" : "mono");
        std::filesystem::create_directories(folder);
        for (int i = 0; i < frames; ++i) {
            Star_Field_Options o;
            o.frame = i;
            o.bayer = bayer;
            char name[32];
            std::snprintf(name, sizeof name, "frame_%03d.fits", i + 1);
            const std::filesystem::path target = folder / name;
            // The temporary name has no FITS extension, so a simulator scanning the folder
            // meanwhile never picks up a half-written file.
            const std::filesystem::path temp = folder / (std::string(name) + ".part");
            std::vector<std::pair<std::string, std::string>> keys;
            if (bayer)
                keys.emplace_back("BAYERPAT", "RGGB");
            write_u16_fits(temp, render_star_field(o), o.width, o.height, keys);
            std::filesystem::rename(temp, target);
        }
    }
}

uint16_t fixture_value(int bitpix, int index, long pixel, long plane)
{
    if (bitpix == 8)
        return static_cast<uint16_t>((10 * index + 3 * plane + pixel % 3) & 0xFF);
    return static_cast<uint16_t>(40000 + 500 * index + 100 * plane + pixel % 97);
}

void write_fixture(const std::filesystem::path& path, const Fixture& fx)
{
    if (fx.axes.empty())
        throw std::invalid_argument("A fixture needs at least one axis");
    long plane_size = fx.axes[0] * (fx.axes.size() > 1 ? fx.axes[1] : 1);
    long total = 1;
    for (long a : fx.axes)
        total *= a;
    const long planes = total / plane_size;

    int img_type = USHORT_IMG;
    if (fx.bitpix == 8)
        img_type = BYTE_IMG;
    else if (fx.bitpix == -32)
        img_type = FLOAT_IMG;
    else if (fx.bitpix != 16)
        throw std::invalid_argument("Fixture BITPIX must be 8, 16 or -32");

    fitsfile* f = create_file(path);
    int status = 0;
    std::vector<long> axes = fx.axes;
    fits_create_img(f, img_type, static_cast<int>(axes.size()), axes.data(), &status);
    std::vector<std::pair<std::string, std::string>> keys;
    if (!fx.bayerpat.empty())
        keys.emplace_back("BAYERPAT", fx.bayerpat);
    if (!fx.colortyp.empty())
        keys.emplace_back("COLORTYP", fx.colortyp);
    write_text_keys(f, keys, status);

    if (fx.bitpix == -32) {
        std::vector<float> data(static_cast<size_t>(total));
        for (long p = 0; p < planes; ++p)
            for (long i = 0; i < plane_size; ++i)
                data[p * plane_size + i] = fixture_value(fx.bitpix, fx.index, i, p);
        fits_write_img(f, TFLOAT, 1, total, data.data(), &status);
    } else if (fx.bitpix == 8) {
        std::vector<unsigned char> data(static_cast<size_t>(total));
        for (long p = 0; p < planes; ++p)
            for (long i = 0; i < plane_size; ++i)
                data[p * plane_size + i] = static_cast<unsigned char>(fixture_value(8, fx.index, i, p));
        fits_write_img(f, TBYTE, 1, total, data.data(), &status);
    } else {
        std::vector<uint16_t> data(static_cast<size_t>(total));
        for (long p = 0; p < planes; ++p)
            for (long i = 0; i < plane_size; ++i)
                data[p * plane_size + i] = fixture_value(16, fx.index, i, p);
        fits_write_img(f, TUSHORT, 1, total, data.data(), &status);
    }
    close_file(f, status, path);
}

} // namespace Orvantel::Samples
