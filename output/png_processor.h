#pragma once
// One PNG per 8-bit or 16-bit frame (stored without compression), and the single-image form
// that saves the histogram picture beside the capture files.
#include "output/output_engine.h"

#include <vector>

namespace Orvantel {

class PNG_Processor : public Output_Engine {
public:
    PNG_Processor(Main_Settings& settings, int width, int height, int bit_depth,
                  int samples_per_pixel, std::string* error_text);
    // Single image (8-bit RGB, suffix "__histogram", carries the last capture file's index,
    // may replace an existing picture).
    PNG_Processor(Main_Settings& settings, int width, int height, std::string* error_text);
    ~PNG_Processor() override;

    bool write_frame_8bit(const uint8_t* frame) override;
    bool write_frame_16bit(const uint16_t* frame) override;

private:
    bool write_png(const void* frame);

    int32_t colour_type = 0;
    int32_t channels = 1;
    int32_t bytes_per_sample = 1;
    bool single_image = false;
    // libpng copies each row before its byte-swap transform, so rows point into the frame.
    std::vector<const uint8_t*> rows;
};

} // namespace Orvantel
