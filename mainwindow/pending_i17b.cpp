// Placeholders for members another concern defines; removed when that work lands.
#include "mainwindow/main_frame.h"

#include "app/widgets/indicators.h"

bool UI__Orvantel_Capture::start_stream()
{
    populate_controls();
    if (busy_box) {
        busy_box->Destroy();
        busy_box = nullptr;
    }
    return true;
}
void UI__Orvantel_Capture::start_histogram() {}
void UI__Orvantel_Capture::update_depth_status() {}
void UI__Orvantel_Capture::update_cooler_status() {}
int UI__Orvantel_Capture::apply_exposure_live(int64_t value)
{
    capture_state.exposure.store(value);
    return 0;
}
void UI__Orvantel_Capture::apply_exposure_released(bool, int64_t) {}
void UI__Orvantel_Capture::check_dslr_shutter_support() {}
void UI__Orvantel_Capture::fill_dslr_fstop_choice() {}
void UI__Orvantel_Capture::fill_dslr_iso_choice() {}
void UI__Orvantel_Capture::fill_dslr_wb_choice() {}
void UI__Orvantel_Capture::fill_dslr_colour_mode_choice() {}
void UI__Orvantel_Capture::fill_dslr_capture_target_choice() {}
void UI__Orvantel_Capture::fill_dslr_power_saving_choice() {}
void UI__Orvantel_Capture::fill_dslr_output_choice() {}
void UI__Orvantel_Capture::fill_dslr_depth_choice() {}
void UI__Orvantel_Capture::arm_connection_monitor() {}
