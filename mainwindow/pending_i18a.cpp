// Stand-ins for members other concerns define; the smallest behaviour the control handlers
// rely on. Removed as those members land.
#include "main_frame.h"

#include "app/message_service.h"

#include <wx/checkbox.h>


bool UI__Orvantel_Capture::restart_stream_loop(bool device_framework_change)
{
    if (!device_framework_change && confirm_calibration_invalidation())
        return false;
    fps_restart = true;
    return true;
}

void UI__Orvantel_Capture::update_display_scale(bool) {}
