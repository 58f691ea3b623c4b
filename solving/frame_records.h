#pragma once
// Records the main window's layers share with the side panels and the plate-solve dialogs.
#include "astro/observer_site.h"
#include "camera/capture_log.h"   // Target_Object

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
// site profile. The mount clients and the site and object dialogs read the same record.
using Observing_Site = Orvantel_ADV::Observer_Site;

// The target shared by the mount panel, the object list and the plate-solve dialogs; the
// capture log reads its name and position.
struct Mount_Target : Target_Object {
    double pending_ra = 0.0;    // degrees: a GOTO another window asked for
    double pending_dec = 0.0;
    bool goto_pending = false;
    bool solver_preset = false; // read by the plate-solve dialog when it opens
};

// How the meridian-flip dialog ended (its modal result, which the main window hands to the mount
// panel): a flip reached its target on the other side of the pier, the last one was cancelled
// or stopped short (or the close box ended a dialog without a flip), or "CLOSE" ended it with
// no flip made.
enum Flip_Result : int { flip_completed = 0, flip_cancelled = 1, flip_not_made = 2 };

} // namespace Orvantel
