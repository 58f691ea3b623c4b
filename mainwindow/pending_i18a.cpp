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

void UI__Orvantel_Capture::apply_exposure_scale() { exposure_confirmed = false; }
void UI__Orvantel_Capture::update_display_scale(bool) {}
void UI__Orvantel_Capture::start_histogram() {}
void UI__Orvantel_Capture::update_depth_status() {}
void UI__Orvantel_Capture::reset_binning_choice()
{
    select_choice(12048, 0);
    bin_value = 1;
}
void UI__Orvantel_Capture::apply_display_performance(bool) {}
void UI__Orvantel_Capture::update_display_performance() {}
void UI__Orvantel_Capture::update_mouse_mode_tip() {}
void UI__Orvantel_Capture::set_software_controls_active() {}
void UI__Orvantel_Capture::update_software_controls_title() {}
void UI__Orvantel_Capture::apply_exposure_text(int64_t) {}
void UI__Orvantel_Capture::show_exposure_format_help()
{
    Orvantel::message_box("Invalid Entry", "Invalid Entry", wxOK | wxICON_ERROR | wxCENTRE, this);
}
void UI__Orvantel_Capture::apply_auto_lock(int) {}
void UI__Orvantel_Capture::end_long_exposure_mode()
{
    long_exposure_mode = false;
    cancel_failed = false;
}
void UI__Orvantel_Capture::arm_connection_monitor() {}
void UI__Orvantel_Capture::reapply_low_noise_mode(bool) {}
void UI__Orvantel_Capture::set_dslr_bulb_mode() {}
void Orvantel_Primary_UI::lock_controls_for_capture() {}
