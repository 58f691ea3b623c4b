// The simulated camera reading its folder: a folder of one FITS file is opened the way the
// connection dialog does it and one frame is served into a buffer of the size the camera
// reports, as the engine sizes it. Any file either streams or is refused with
// std::runtime_error; nothing else may leave it, and no frame size the camera reports may
// need more memory than the file could fill.
#include "drivers/cam_simulator.h"

#include "fuzz_input.h"

#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orv_fuzz::write_input("frame.fits", data, size);
    Orvantel::cam_Simulator sim;
    try {
        sim.set_folder(orv_fuzz::folder());
        sim.open_camera(0);
        sim.list_pixel_formats();
        sim.list_resolutions();
        sim.set_pixel_format(0);
        const auto [w, h] = sim.get_resolution_at(0);
        sim.set_resolution(w, h, 1);
        const size_t samples =
            size_t(w) * h * (sim.get_format_code() == Orvantel::cam_Simulator::format_rgb16 ? 3 : 1);
        std::vector<uint16_t> frame(samples);
        sim.set_exposure(0);
        sim.get_frame_16(frame.data());
    } catch (const std::runtime_error&) {
    }
    return 0;
}
