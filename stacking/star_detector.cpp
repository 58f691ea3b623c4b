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
std::vector<Star> extract(const Sample* grey, uint64_t max_stars, const Star_Detector_Settings& settings,
                          unsigned width, unsigned height)
{
    std::vector<Star> stars;
    const int r = settings.peak_radius;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (grey == nullptr || w < 2 * r + 1 || h < 2 * r + 1 || max_stars == 0)
        return stars;

    cv::Mat image(h, w, grey_type<Sample>(), const_cast<Sample*>(grey));
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(settings.blur_kernel, settings.blur_kernel), settings.blur_sigma,
                     settings.blur_sigma, cv::BORDER_REFLECT_101);
    cv::Mat detection;
    if constexpr (sizeof(Sample) == 1)
        detection = blurred;
    else
        cv::convertScaleAbs(blurred, detection, 1.0 / 256.0, 0.0);
    cv::Mat mask;
    cv::adaptiveThreshold(detection, mask, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                          settings.threshold_block, settings.threshold_offset);

    for (int y = r; y <= h - r - 1; ++y) {
        const unsigned char* mask_row = mask.ptr<unsigned char>(y);
        const Sample* centre_row = blurred.ptr<Sample>(y);
        for (int x = r; x <= w - r - 1; ++x) {
            if (mask_row[x] == 0)
                continue;
            const Sample v = centre_row[x];
            bool peak = true;
            for (int dy = -r; dy <= r && peak; ++dy) {
                const Sample* row = blurred.ptr<Sample>(y + dy);
                for (int dx = -r; dx <= r; ++dx) {
                    if ((dx != 0 || dy != 0) && row[x + dx] >= v) {
                        peak = false;
                        break;
                    }
                }
            }
            if (!peak)
                continue;

            const double limit = settings.member_fraction * static_cast<double>(v);
            int members = 0;
            double flux = 0, sx = 0, sy = 0, sd = 0;
            for (int dy = -r; dy <= r; ++dy) {
                const Sample* row = blurred.ptr<Sample>(y + dy);
                for (int dx = -r; dx <= r; ++dx) {
                    const double f = row[x + dx];
                    if (f < limit)
                        continue;
                    ++members;
                    flux += f;
                    sx += f * (x + dx);
                    sy += f * (y + dy);
                    sd += std::sqrt(static_cast<double>(dx * dx + dy * dy));
                }
            }
            if (members < settings.min_members || members > settings.max_members || flux < settings.min_flux)
                continue;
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

    std::sort(stars.begin(), stars.end(), [](const Star& a, const Star& b) { return a.flux > b.flux; });
    if (stars.size() > max_stars)
        stars.resize(static_cast<size_t>(max_stars));
    return stars;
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

} // namespace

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
