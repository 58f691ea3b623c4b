#pragma once
// Records the main window's layers share with the side panels and the plate-solve dialogs.
#include "output/capture_log.h"   // Target_Object

#include <cstdint>
#include <string>

namespace Orvantel_Device {
class Device_Mount;
class Device_Filter;
class Device_Focuser;
}
namespace Orvantel_Guider {
class PhD2_Control;
}

namespace Orvantel {

// The site used for coordinates and the time zone; GeoChronoHandler fills it from the active
// site profile.
struct Observing_Site {
    double latitude = 51.476852;      // degrees
    double longitude = -0.0005;       // degrees
    int64_t elevation = 46;           // metres
    bool site_set = false;
    std::string name;
};

} // namespace Orvantel
