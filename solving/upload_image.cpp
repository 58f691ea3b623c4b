#include "upload_image.h"

#include "output/fits_processor.h"
#include "output/tiff_processor.h"
#include "app/temp_files.h"

#include <fitsio.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace Orvantel_Astrometry {

Image_Format image_format(const std::string& path)
{
    char head[8] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    const auto n = in.gcount();
    if (n >= 6 && std::memcmp(head, "SIMPLE", 6) == 0)
        return Image_Format::fits;
    if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0))
        return Image_Format::tiff;
    return Image_Format::other;
}

std::vector<uint16_t> downscale_first_sample(const uint16_t* source, uint32_t width, uint32_t height,
                                             uint16_t samples, uint32_t new_width, uint32_t new_height)
{
    std::vector<uint16_t> out(static_cast<size_t>(new_width) * new_height);
    if (out.empty())
        return out;
    const double x_ratio = static_cast<double>(new_width) / width;
    const double y_ratio = static_cast<double>(new_height) / height;
    std::vector<uint32_t> columns(new_width);
    for (uint32_t x = 0; x < new_width; ++x)
        columns[x] = std::min<uint32_t>(static_cast<uint32_t>(x / x_ratio), width - 1);
    for (uint32_t y = 0; y < new_height; ++y) {
        const uint32_t sy = std::min<uint32_t>(static_cast<uint32_t>(y / y_ratio), height - 1);
        const uint16_t* row = source + static_cast<size_t>(sy) * width * samples;
        uint16_t* target = out.data() + static_cast<size_t>(y) * new_width;
        for (uint32_t x = 0; x < new_width; ++x)
            target[x] = row[static_cast<size_t>(columns[x]) * samples];
    }
    return out;
}

void write_fits_16bit(const std::string& path, const uint16_t* pixels, uint32_t width, uint32_t height)
{
    fitsfile* fits = nullptr;
    int status = 0;
    long axes[2] = {static_cast<long>(width), static_cast<long>(height)};
    auto failed = [&] {
        char text[FLEN_STATUS] = {};
        fits_get_errstatus(status, text);
        int ignored = 0;
        if (fits)
            fits_close_file(fits, &ignored);
        return std::runtime_error(std::string("Save error: ") + text);
    };
    if (fits_create_diskfile(&fits, path.c_str(), &status)) {
        fits = nullptr;
        throw failed();
    }
    if (fits_create_img(fits, USHORT_IMG, 2, axes, &status) ||
        fits_write_img(fits, TUSHORT, 1, static_cast<LONGLONG>(width) * height, const_cast<uint16_t*>(pixels),
                       &status))
        throw failed();
    if (fits_close_file(fits, &status)) {
        fits = nullptr;
        throw failed();
    }
}

namespace {

uint32_t scaled(uint32_t size, double scale)
{
    return static_cast<uint32_t>(size * scale);
}

std::string scaled_tiff(const std::string& path, double scale, const std::string& target,
                        const std::function<void(const std::string&)>& log)
{
    Orvantel::TIFF_Processor tiff;
    uint8_t* none = nullptr;
    uint32_t w = 0, h = 0;
    uint16_t samples = 0, bits = 0;
    tiff.load_tiff(none, w, h, samples, bits, path, false);
    if (bits <= 8)
        return path;
    uint8_t* raw = nullptr;
    tiff.load_tiff(raw, w, h, samples, bits, path, true);
    std::unique_ptr<uint8_t[]> pixels(raw);
    const uint32_t nw = scaled(w, scale), nh = scaled(h, scale);
    if (nw == 0 || nh == 0)
        throw std::runtime_error("The image is too small to be scaled by " + std::to_string(scale));
    const std::vector<uint16_t> small =
        downscale_first_sample(reinterpret_cast<const uint16_t*>(pixels.get()), w, h, samples, nw, nh);
    tiff.save_tiff_16bit(small.data(), nw, nh, 1, 16, target);
    log("Image scaled to " + std::to_string(nw) + " x " + std::to_string(nh) + " for the upload");
    return target;
}

std::string scaled_fits(const std::string& path, double scale, const std::string& target,
                        const std::function<void(const std::string&)>& log)
{
    Orvantel::FITS_Processor fits;
    int32_t w = 0, h = 0, planes = 0, bitpix = 0;
    fits.load_fits_16bit(nullptr, w, h, planes, bitpix, path, false);
    if (bitpix == 8)
        return path;
    uint16_t* raw = nullptr;
    fits.load_fits_16bit(&raw, w, h, planes, bitpix, path, true);
    std::unique_ptr<uint16_t[]> pixels(raw);
    const uint32_t nw = scaled(w, scale), nh = scaled(h, scale);
    if (nw == 0 || nh == 0)
        throw std::runtime_error("The image is too small to be scaled by " + std::to_string(scale));
    const std::vector<uint16_t> small = downscale_first_sample(pixels.get(), w, h, static_cast<uint16_t>(planes), nw, nh);
    write_fits_16bit(target, small.data(), nw, nh);
    log("Image scaled to " + std::to_string(nw) + " x " + std::to_string(nh) + " for the upload");
    return target;
}

} // namespace

std::string upload_image_path(const Solve_Request& request, const std::string& folder,
                              const std::function<void(const std::string&)>& log)
{
    const double scale = request.image_scale;
    if (std::fabs(scale - 1.0) < DBL_EPSILON)
        return request.image_path;
    if (!(scale > 0.0 && scale < 1.0)) {
        log("Image scale " + std::to_string(scale) + " lies outside 0 to 1, the image is sent unchanged");
        return request.image_path;
    }
    const std::string target = folder + "/" + base_name(request.image_path);
    if (image_format(request.image_path) == Image_Format::fits)
        return scaled_fits(request.image_path, scale, target, log);
    return scaled_tiff(request.image_path, scale, target, log);
}

} // namespace Orvantel_Astrometry
