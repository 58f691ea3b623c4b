#pragma once
// Uncompressed baseline TIFF: one file per capture frame, plus the readers and exporters the
// calibration dialog and plate solving use (through an object made with the plain constructor).
#include "output/output_engine.h"

#include "app/capture_state.h"

#include <string>

namespace Orvantel {

class TIFF_Processor : public Output_Engine {
public:
    // Capture writer; a writer built while state.plate_solve_pending is set replaces an
    // existing file of the same name.
    TIFF_Processor(Main_Settings& settings, Capture_State& state, int width, int height,
                   int bit_depth, int samples_per_pixel, std::string* error_text);
    // Readers and exporters only.
    TIFF_Processor();
    ~TIFF_Processor() override;

    bool write_frame_8bit(const uint8_t* frame) override;
    bool write_frame_16bit(const uint16_t* frame) override;

    // Read a TIFF into a new buffer (new[], owned by the caller): width x height x samples
    // values of 1 or 2 bytes, rows packed. The widened form allocates twice as many bytes
    // and leaves the second half to the caller. read_pixels false: header values only,
    // buffer untouched. Throws std::runtime_error.
    void load_tiff(uint8_t*& buffer, uint32_t& width, uint32_t& height, uint16_t& samples,
                   uint16_t& bits, const std::string& path, bool read_pixels);
    void load_tiff_widened(uint8_t*& buffer, uint32_t& width, uint32_t& height,
                           uint16_t& samples, uint16_t& bits, const std::string& path,
                           bool read_pixels);

    // Write a buffer to a TIFF (replacing any file of that name). Throws std::runtime_error.
    void save_tiff_8bit(const uint8_t* pixels, uint32_t width, uint32_t height, uint16_t samples,
                        uint16_t bits, const std::string& path);
    void save_tiff_16bit(const uint16_t* pixels, uint32_t width, uint32_t height,
                         uint16_t samples, uint16_t bits, const std::string& path);

private:
    bool write_frame(const void* frame, int bytes_per_sample);
    void load(uint8_t*& buffer, uint32_t& width, uint32_t& height, uint16_t& samples,
              uint16_t& bits, const std::string& path, bool read_pixels, size_t widen);
    void save(const void* pixels, uint32_t width, uint32_t height, uint16_t samples,
              uint16_t bits, const std::string& path, int bytes_per_sample);

    uint32_t sample_count = 0;
    bool allow_overwrite = false;
};

} // namespace Orvantel
