// Stand-ins for members other concerns define; the smallest behaviour the control handlers
// rely on. Removed as those members land.
#include "main_frame.h"

#include "app/message_service.h"

#include <wx/checkbox.h>

bool UI__Orvantel_Capture::confirm_calibration_invalidation()
{
    auto& rc = realtime_calibration;
    if (!rc.dark_active && !rc.flat_active)
        return false;
    const int answer = Orvantel::message_box(
        "You are currently using realtime calibration.\n\nThis change will render your calibration frames invalid. If "
        "you continue then realtime calibration will be disabled and you will need to setup calibration "
        "again.\n\nDo you want to continue?",
        "WARNING", wxYES_NO | wxICON_QUESTION | wxCENTRE, this);
    if (answer == wxNO)
        return true;
    rc.dark_active = rc.flat_active = false;
    capture_state.calibration_mode = 6;
    return false;
}

bool UI__Orvantel_Capture::restart_stream_loop(bool device_framework_change)
{
    if (!device_framework_change && confirm_calibration_invalidation())
        return false;
    fps_restart = true;
    return true;
}

void UI__Orvantel_Capture::warn_realtime_calibration(wxWindow*) {}
void UI__Orvantel_Capture::apply_exposure_scale() { exposure_confirmed = false; }
void UI__Orvantel_Capture::apply_bayer_pattern()
{
    const int selection = choice_selection(12050);
    capture_state.bayer_pattern = std::min(std::max(selection, 0), 3);
    if (bayer_auto_box)
        bayer_auto_box->SetValue(false);
    capture_state.bayer_auto = false;
    capture_state.bayer_change_pending = true;
}
void UI__Orvantel_Capture::apply_debayer_algorithm()
{
    capture_state.debayer_algorithm = 1024 + std::min(std::max(choice_selection(12051), 0), 3);
}
void UI__Orvantel_Capture::apply_debayer_output(bool) {}
void UI__Orvantel_Capture::apply_transform_value() {}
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
void UI__Orvantel_Capture::apply_greyscale_transform() {}
void UI__Orvantel_Capture::set_software_controls_active() {}
void UI__Orvantel_Capture::update_software_controls_title() {}
void UI__Orvantel_Capture::apply_flips() {}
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
void UI__Orvantel_Capture::apply_filter_ratio() {}
void UI__Orvantel_Capture::move_filter_wheel(int) {}
void UI__Orvantel_Capture::set_dslr_bulb_mode() {}
int UI__Orvantel_Capture::dslr_exposure_list_value(int) { return 0; }
void Orvantel_Primary_UI::lock_controls_for_capture() {}
void show_camera_refused_value(wxWindow* parent, const std::string& text)
{
    Orvantel::message_box(text + "\n\nIt is possible that your camera does not allow changing this parameter remotely. "
                                 "Try changing it manually on the camera and then restart Orvantel Zivizuv.",
                          "Error", wxOK | wxICON_ERROR | wxCENTRE, parent);
}
