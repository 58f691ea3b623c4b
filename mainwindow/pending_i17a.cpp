// Members of other concerns that the stream start, the reset and the messages call; minimal
// bodies until those concerns land.
#include "main_frame.h"

#include "app/log.h"

// Records the monitor choice, derives the connected flag from the camera pointer and starts the
// stream only when that pointer is set; the other members do nothing or answer true.
void UI__Orvantel_Capture::populate_after_connect(bool monitor_choice, int)
{
    monitor_active = monitor_choice;
    // Assigned both ways, so a null camera also clears a flag left from an earlier connection.
    camera_connected = camera != nullptr;
    if (camera_connected)
        start_stream();
}

void UI__Orvantel_Capture::populate_controls() {}
void UI__Orvantel_Capture::send_initial_values() {}
void Orvantel_Primary_UI::set_stream_items_enabled(bool, int) {}
void Orvantel_Primary_UI::lock_controls_for_capture() {}
void UI__Orvantel_Capture::update_calibration_status() {}
void UI__Orvantel_Capture::apply_display_performance(bool) {}
void UI__Orvantel_Capture::set_short_exposure_mode() {}
void UI__Orvantel_Capture::disable_stream_controls() {}
void UI__Orvantel_Capture::end_long_exposure_mode() {}
void UI__Orvantel_Capture::on_long_exposure_frame(int32_t) {}
void UI__Orvantel_Capture::disable_after_connection_loss() {}
void UI__Orvantel_Capture::update_cooler_status() {}
// With true here, restart_stream_loop(false) returns false and leaves fps_restart untouched;
// restart_stream_loop(true) never asks.
bool UI__Orvantel_Capture::confirm_calibration_invalidation() { return true; }
bool UI__Orvantel_Capture::release_long_exposure_for_change() { return true; }
