// Placeholders for members other concerns define; each does the least its callers need.
#include "main_frame.h"

#include "camera/cam_processor.h"

#include "app/widgets/indicators.h"

void UI__Orvantel_Capture::fill_exposure_progress()
{
    if (!tool_progress)
        return;
    tool_progress->set_max(static_cast<int32_t>(capture_state.exposure.load()));
    tool_progress->set_value(static_cast<int32_t>(capture_state.exposure.load()));
}
void UI__Orvantel_Capture::set_auto_gain(bool on) { capture_state.auto_gain = on; }
void UI__Orvantel_Capture::set_auto_exposure(bool on) { capture_state.auto_exposure = on; }
void UI__Orvantel_Capture::set_auto_white_balance(bool on) { capture_state.auto_wb = on; }
