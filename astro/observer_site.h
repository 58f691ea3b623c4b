#pragma once
// The observer's site as the side panels hold it and hand it to the mount clients and the
// location and object-list dialogs.
#include <string>

namespace Orvantel_ADV {

struct Observer_Site {
    double latitude = 0;    // degrees, north positive
    double longitude = 0;   // degrees, east positive
    double elevation = 0;   // in `units`
    int units = 0;          // 0 metres, 1 feet
    bool set = false;       // a location has been chosen
    std::string name;       // the location profile's name
};

} // namespace Orvantel_ADV
