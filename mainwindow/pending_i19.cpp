// Placeholders for members other concerns define; each does the least its callers need.
#include "main_frame.h"

#include "camera/cam_processor.h"

#include "app/widgets/indicators.h"

void UI__Orvantel_Capture::set_dslr_bulb_mode() {}
void UI__Orvantel_Capture::take_dslr_photo() { dslr_photo_in_progress = true; }
void UI__Orvantel_Capture::cancel_bulb_exposure()
{
    if (bulb_mode && camera)
        camera->cancel_exposure(0);
}
void UI__Orvantel_Capture::fill_exposure_progress()
{
    if (!tool_progress)
        return;
    tool_progress->set_max(static_cast<int32_t>(capture_state.exposure.load()));
    tool_progress->set_value(static_cast<int32_t>(capture_state.exposure.load()));
}
void UI__Orvantel_Capture::lock_controls_for_exposure(bool) {}
void UI__Orvantel_Capture::set_stream_items_enabled(bool) {}
void UI__Orvantel_Capture::update_display_scale(bool) {}
void UI__Orvantel_Capture::apply_display_performance(bool) {}
void UI__Orvantel_Capture::start_histogram() {}
bool UI__Orvantel_Capture::restart_stream_loop(bool) { return false; }
void UI__Orvantel_Capture::arm_connection_monitor() {}
void UI__Orvantel_Capture::apply_exposure_text(int64_t value) { capture_state.exposure = value; }
void UI__Orvantel_Capture::set_auto_gain(bool on) { capture_state.auto_gain = on; }
void UI__Orvantel_Capture::set_auto_exposure(bool on) { capture_state.auto_exposure = on; }
void UI__Orvantel_Capture::set_auto_white_balance(bool on) { capture_state.auto_wb = on; }
void UI__Orvantel_Capture::apply_greyscale_transform() {}
void UI__Orvantel_Capture::set_software_controls_active() {}
void UI__Orvantel_Capture::update_software_controls_title() {}
void UI__Orvantel_Capture::update_transform_rows() {}
void UI__Orvantel_Capture::apply_transform_value() {}
void UI__Orvantel_Capture::apply_debayer_algorithm() {}
void UI__Orvantel_Capture::apply_debayer_output(bool) {}
void UI__Orvantel_Capture::apply_bayer_pattern() {}
void UI__Orvantel_Capture::apply_display_performance_level() {}
