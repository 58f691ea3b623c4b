#pragma once
// The simulated Atik cameras behind the Artemis stand-in: their stock models, and access to
// them for tests (fault scripts, unplugging, forced values).
//
// Camera features beyond the sensor are controls of the model (ids below), so a test changes
// them with Camera::force_control: the colour type the camera reports, the number of
// temperature sensors and the ambient temperature (hundredths of a degree).
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Atik_Sim {

inline constexpr const char* kind = "atik";

enum Feature : int {
    shutter = 1000,            // present: the camera has a mechanical shutter
    preview = 1001,            // present: the camera has a preview mode
    colour_type = 1002,        // ArtemisColourProperties answer (0 unknown, 1 none, 2 colour)
    sensor_count = 1003,       // temperature sensors
    ambient = 1004,            // sensor reading with the cooler off, 1/100 degree
};

// A 16-bit camera; cooled cameras have a cooler and one temperature sensor.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, bool colour, bool cooled,
                                 bool has_shutter, bool has_preview);
// ORV_SIM_CAMERAS=atik:N makes these in turn: a cooled mono camera with shutter and preview,
// an uncooled colour "Atik 320E".
Orv_Sim::Sensor_Model stock_model(int index);

std::shared_ptr<Orv_Sim::Camera> camera(int index);
Orv_Sim::Fault_Script& library_faults();
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Atik_Sim
