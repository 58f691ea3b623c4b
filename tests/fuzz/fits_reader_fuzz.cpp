// The FITS reader of calibration frames and plate solving: any file either loads or is
// refused with std::runtime_error; nothing else may leave it (no crash, no bad_alloc).
#include "output/fits_processor.h"

#include "fuzz_input.h"

#include <memory>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = orv_fuzz::write_input("input.fits", data, size);
    Orvantel::FITS_Processor reader;
    int32_t w = 0, h = 0, planes = 0, bitpix = 0;
    for (int pass = 0; pass < 3; ++pass) {
        uint8_t* buffer8 = nullptr;
        uint16_t* buffer16 = nullptr;
        try {
            if (pass == 0)
                reader.load_fits_16bit(&buffer16, w, h, planes, bitpix, path, false);
            else if (pass == 1)
                reader.load_fits_16bit(&buffer16, w, h, planes, bitpix, path, true);
            else
                reader.load_fits_8bit(&buffer8, w, h, planes, bitpix, path, true);
        } catch (const std::runtime_error&) {
        }
        delete[] buffer8;
        delete[] buffer16;
    }
    return 0;
}
