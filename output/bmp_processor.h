#pragma once
// One uncompressed 24-bit Windows bitmap per 8-bit frame; mono frames are expanded to grey.
#include "output/output_engine.h"

#include <vector>

namespace Orvantel {

class BMP_Processor : public Output_Engine {
public:
    // Colour frames arrive as B G R.
    BMP_Processor(Main_Settings& settings, int width, int height, int samples_per_pixel,
                  std::string* error_text);
    ~BMP_Processor() override;

    bool write_frame_8bit(const uint8_t* frame) override;

private:
    std::vector<uint8_t> expansion_buffer;
    bool grey_expansion = false;
    uint8_t file_header[14] = {};
    uint8_t info_header[40] = {};
};

} // namespace Orvantel
