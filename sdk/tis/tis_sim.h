#pragma once
// The simulated cameras of The Imaging Source behind the stand-in: their stock models and
// video formats, and access to them for tests. A model's controls are the video properties
// (0 to 9) and the exposure (camera property 4, as control 104, in microseconds).
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Tis_Sim {

inline constexpr const char* kind = "tis";
inline constexpr int exposure_control = 104;

// A camera offering these video format texts (e.g. "Y800 (640x480)"); colour cameras have
// the colour-enable and white-balance properties.
Orv_Sim::Sensor_Model make_model(const std::string& name, bool colour, std::vector<std::string> formats);
// ORV_SIM_CAMERAS=tis:N: a colour camera (BY8, Y800 and YUY2 at 640x480 and 1280x960), then a
// mono camera (Y800 and Y16).
Orv_Sim::Sensor_Model stock_model(int index);

std::shared_ptr<Orv_Sim::Camera> camera(int index);
Orv_Sim::Fault_Script& library_faults();
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Tis_Sim
