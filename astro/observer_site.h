#pragma once
// The observer's site as the side panels own it and hand it to the mount clients and to the
// location and object-list dialogs.
#include <string>

namespace Orvantel_ADV {

struct Observer_Site {
    double latitude = 0.0;   // decimal degrees, north positive
    double longitude = 0.0;  // decimal degrees, east positive
    int elevation = 0;       // in the unit below
    int units = 0;           // 0 metres, 1 feet
    bool set = false;        // a location has been chosen
    std::string profile_name;
};

}  // namespace Orvantel_ADV
