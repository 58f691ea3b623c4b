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
void UI__Orvantel_Capture::arm_connection_monitor() {}
