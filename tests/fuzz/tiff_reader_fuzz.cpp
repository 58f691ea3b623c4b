// The TIFF reader of calibration frames: any file either loads or is refused with
// std::runtime_error; nothing else may leave it.
#include "output/tiff_processor.h"

#include "fuzz_input.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = orv_fuzz::write_input("input.tiff", data, size);
    Orvantel::TIFF_Processor reader;
    for (int pass = 0; pass < 3; ++pass) {
        uint8_t* buffer = nullptr;
        uint32_t w = 0, h = 0;
        uint16_t samples = 0, bits = 0;
        try {
            if (pass == 2)
                reader.load_tiff_widened(buffer, w, h, samples, bits, path, true);
            else
                reader.load_tiff(buffer, w, h, samples, bits, path, pass == 1);
        } catch (const std::runtime_error&) {
        }
        delete[] buffer;
    }
    return 0;
}
