#pragma once
// The simulated Player One cameras behind the library stand-in: their stock models, and
// access to them for tests and benchmarks. The sensor temperature is kept in tenths of a
// degree in the simulated control (force_control(poa_temperature, -127) reads -12.7).
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Poa_Sim {

inline constexpr const char* kind = "playerone";

struct Model_Options {
    bool colour = true;
    bool cooled = false;
    int bit_depth = 12;
};

// A camera with the Player One configuration set (white balance on colour cameras; cooler,
// target temperature, dew heater and fan on cooled ones). Colour cameras have an RGGB mosaic.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, Model_Options options);
// The cameras ORV_SIM_CAMERAS=playerone:N makes take these models in turn: "Mars-C II"
// (colour, 12 bits), "Poseidon-M Pro" (cooled mono, 16 bits), "Apollo-C" (colour, 8 bits).
Orv_Sim::Sensor_Model stock_model(int index);

std::shared_ptr<Orv_Sim::Camera> camera(int camera_id);
// Faults of POAGetCameraCount and POAGetCameraProperties.
Orv_Sim::Fault_Script& library_faults();
// The time-out of the last POAGetImageData on a camera, in milliseconds as passed.
int last_wait_ms(int camera_id);
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Poa_Sim
