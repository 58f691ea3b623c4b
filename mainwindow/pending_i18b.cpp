// Stand-ins for members another part of the main window provides; each does the least the
// control handlers need until then.
#include "main_frame.h"

#include "app/log.h"

bool UI__Orvantel_Capture::restart_stream_loop(bool)
{
    log_line("[MAIN] Stream loop restart is not available yet", 33);
    return false;
}

void UI__Orvantel_Capture::update_display_scale(bool) {}
void UI__Orvantel_Capture::start_histogram() {}
void UI__Orvantel_Capture::update_depth_status() {}
void UI__Orvantel_Capture::arm_connection_monitor() {}
void UI__Orvantel_Capture::update_auto_exposure(bool) {}
void UI__Orvantel_Capture::update_auto_gain(bool) {}
void UI__Orvantel_Capture::update_auto_wb(bool) {}
void UI__Orvantel_Capture::apply_usb_auto(int) {}
void UI__Orvantel_Capture::reset_processing_loop() {}
void UI__Orvantel_Capture::take_dslr_photo() {}
void UI__Orvantel_Capture::cancel_bulb_exposure() {}
int UI__Orvantel_Capture::apply_exposure_live(int64_t) { return 0; }
void UI__Orvantel_Capture::apply_exposure_released(bool, int64_t) {}
void UI__Orvantel_Capture::master_reset() {}
void UI__Orvantel_Capture::take_snapshot() {}
