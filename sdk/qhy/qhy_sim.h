#pragma once
// The simulated QHY cameras behind the library stand-in: their stock models, and access to
// them for tests and benchmarks (fault scripts, unplugging, forced values, control steps).
#include "sdk/simcore/sim_core.h"

#include <memory>
#include <string>
#include <vector>

namespace Qhy_Sim {

inline constexpr const char* kind = "qhy";

struct Model_Options {
    bool colour = true;
    bool cooled = false;
    bool live = true;          // offers the live video mode
    bool sixteen_bit = true;   // accepts a 16-bit transfer depth
};

// A camera with the QHY control set (white balance on colour cameras; cooler, cooler power and
// the chip temperature sensor on cooled ones) and a 16-bit read-out of 12 bits.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, Model_Options options);
// The cameras ORV_SIM_CAMERAS=qhy:N makes take these models in turn: a colour planetary
// camera, a cooled mono camera, and a "QHY5LII-C" (8-bit, no temperature sensor).
Orv_Sim::Sensor_Model stock_model(int index);

// The camera of an index of the last ScanQHYCCD; null when none.
std::shared_ptr<Orv_Sim::Camera> camera(int index);
// Faults of the calls that take no handle (InitQHYCCDResource, ScanQHYCCD, GetQHYCCDId).
Orv_Sim::Fault_Script& library_faults();
// The step GetQHYCCDParamMinMaxStep answers for a control of camera `index` (1 unless set).
void set_step(int index, int control, double step);
// How many InitQHYCCDResource calls are not yet released.
int resource_count();
void use_models(std::vector<Orv_Sim::Sensor_Model> models);
void use_environment();

} // namespace Qhy_Sim
