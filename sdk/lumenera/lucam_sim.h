#pragma once
// The simulated Lumenera cameras behind the Lucam stand-in: their stock models, and access to
// them for tests. A model's controls are the Lucam properties, in thousandths of the
// library's float value (the exposure in microseconds), plus the camera id below.
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Lucam_Sim {

inline constexpr const char* kind = "lumenera";
inline constexpr int camera_id_control = 1000;   // the id LucamEnumCameras reports

Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, int camera_id);
// ORV_SIM_CAMERAS=lumenera:N makes "Infinity 2-2C" cameras (id 423), every second one id 57.
Orv_Sim::Sensor_Model stock_model(int index);

std::shared_ptr<Orv_Sim::Camera> camera(int index);   // index from 0
Orv_Sim::Fault_Script& library_faults();
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Lucam_Sim
