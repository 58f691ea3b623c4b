#pragma once
// The simulated cameras behind the Touptek-family stand-ins: their models, and access to them
// for tests and benchmarks (fault scripts, unplugging, forced values, injected events).
//
// Each library is one device kind of ORV_SIM_CAMERAS:
//   touptek (Toupcam_), altair (Altaircam_), ogma (Ogmacam_), nncam (Nncam_),
//   starshootg (Starshootg_), omegon (Omegonprocam_), svbonycam (Svbonycam_).
//
// A camera's options live among its Sensor_Model controls under the library's option codes
// (TOUP_OPTION_*); the values the library keeps outside the option set use the ids below.
// An option the model lacks answers E_NOTIMPL; a read-only one refuses writes with
// E_ACCESSDENIED. Fault scripts take the function name without its prefix ("get_Option",
// "PullImageV3"); "EnumV2" and "Version" are library faults of the kind.
#include "sdk/simcore/sim_core.h"
#include "sdk/touptek/toup_sdk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toup_Sim {

// Control ids of the values that are not library options.
enum Value_Id : int {
    value_flags = 0x10000,          // the model's flag word (default value)
    value_temperature,              // tenths of a degree
    value_speed,                    // range 0 .. maximum speed
    value_gain,                     // percent
    value_exposure,                 // microseconds
    value_hue,
    value_saturation,
    value_brightness,
    value_contrast,
    value_gamma,
    value_colour_temp,
    value_tint,
    value_auto_exposure,
};

// The seven kinds, in brand order Altair, Toupcam, OGMA, NNCAM, StarshootG, Omegon, SVBONY.
inline constexpr const char* kinds[] = {"altair", "touptek", "ogma", "nncam", "starshootg", "omegon", "svbonycam"};

struct Model_Options {
    bool colour = true;
    int adc_bits = 12;
    bool cooled = false;            // cooler, target, fan, heater, high full-well, low noise
    bool conversion_gain = true;    // CG with three steps when cooled, two otherwise
    Orv_Sim::Mosaic mosaic = Orv_Sim::Mosaic::rggb;
};

// A camera model with the family's option set and a flag word that matches it.
Orv_Sim::Sensor_Model make_model(const std::string& name, uint32_t width, uint32_t height, const Model_Options& options);
// The cameras ORV_SIM_CAMERAS=<kind>:N makes take these in turn: a colour 12-bit camera, a
// mono 12-bit camera with a temperature sensor, a cooled colour 14-bit camera.
Orv_Sim::Sensor_Model stock_model(const std::string& kind, int index);

// The index-th camera of the kind's last enumeration; null when none.
std::shared_ptr<Orv_Sim::Camera> camera(const std::string& kind, int index);
Orv_Sim::Fault_Script& library_faults(const std::string& kind);
void use_models(const std::string& kind, std::vector<Orv_Sim::Sensor_Model> models);
void use_environment(const std::string& kind);

// Announces an event on the pull-mode thread of the camera's open handle, as the library does
// for errors and time-outs; false when the camera has no running pull mode.
bool post_event(const std::string& kind, int index, unsigned event);
// Whether a pull-mode thread runs for the camera.
bool pull_running(const std::string& kind, int index);
// When the library last began announcing an image (steady clock, nanoseconds since its
// epoch); 0 before the first. For latency measurements.
int64_t last_image_announced_ns(const std::string& kind, int index);

} // namespace Toup_Sim
