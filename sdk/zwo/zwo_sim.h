#pragma once
// The simulated ZWO cameras behind the library stand-in: their stock models, and access to
// them for tests and benchmarks (fault scripts, unplugging, forced control values).
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Zwo_Sim {

inline constexpr const char* kind = "zwo";

// A camera with the ZWO control set (white balance on colour cameras, cooler, target
// temperature, fan and dew heater on cooled ones) and a 16-bit read-out of `adc_bits`.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, bool colour, bool usb3,
                                 int adc_bits, bool cooled);
// The cameras ORV_SIM_CAMERAS=zwo:N makes take these models in turn: a colour USB3 camera,
// a mono USB2 camera, a cooled colour USB3 camera.
Orv_Sim::Sensor_Model stock_model(int index);

// The camera behind a camera id (the list of the last ASIGetNumOfConnectedCameras); null when none.
std::shared_ptr<Orv_Sim::Camera> camera(int camera_id);
// Faults of the calls that take no camera id (ASIGetNumOfConnectedCameras).
Orv_Sim::Fault_Script& library_faults();
// Tests: these models instead of the environment's cameras, until use_environment.
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Zwo_Sim
