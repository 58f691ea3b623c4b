#pragma once
// The simulated SVBONY cameras behind the library stand-in: their stock models, and access to
// them for tests and benchmarks.
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Svb_Sim {

inline constexpr const char* kind = "svbony";

struct Model_Options {
    bool colour = true;
    bool cooled = false;
    bool trigger = false;      // offers the soft-trigger mode
    int adc_bits = 12;
};

// A camera with the SVBONY control set (white balance and saturation on colour cameras;
// cooler, target temperature and cooler power on cooled ones). Colour cameras have a GRBG
// mosaic.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, Model_Options options);
// The cameras ORV_SIM_CAMERAS=svbony:N makes take these models in turn: "SVBONY SV305"
// (colour), "SVBONY SV605MC" (cooled colour, 14 bits, soft trigger), "SVBONY SC432M"
// (cooled mono).
Orv_Sim::Sensor_Model stock_model(int index);

// The camera behind a camera ID; null when none.
std::shared_ptr<Orv_Sim::Camera> camera(int camera_id);
// Faults of SVBGetNumOfConnectedCameras and SVBGetCameraInfo.
Orv_Sim::Fault_Script& library_faults();
// Soft triggers received by a camera and not yet used by a frame.
int pending_triggers(int camera_id);
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Svb_Sim
