// The capture dialog's set-up, run mode and option dialogs, its keys and closing, and its message boxes.
#include "dialogs/camera/capture_dialog_logic.h"
#include "dialogs/camera/capture_dialog_logic_internal.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/motion_settings.h"

#include <string>

namespace Orvantel {

using capture_dialog_detail::notice;
using capture_dialog_detail::roi_hint_flag;

Capture_Dialog_Logic::Capture_Dialog_Logic(Capture_Dialog_Host& h, const Capture_Dialog_Setup& setup)
    : host(h), settings(*setup.settings), state(*setup.state), camera(setup.camera), wheel(setup.wheel),
      calibration(setup.calibration), frame_time_ms(setup.frame_time_ms), engine_mode(setup.engine_mode),
      wheel_present(setup.wheel_present && setup.wheel)
{
    log_line("[CAPTURE] Initialising capture system", Log_Level::info);
    saved_16bit_mapping = state.sixteen_bit_mapping.load();
    view_state.auto_minimise = settings.auto_minimise;
}

Capture_Dialog_Logic::~Capture_Dialog_Logic()
{
    state.sixteen_bit_mapping = saved_16bit_mapping;
    host.set_run_limits({});
}

void Capture_Dialog_Logic::let_go_of_devices()
{
    camera = nullptr;
    calibration = nullptr;
    wheel = nullptr;
    wheel_present = false;
}

// ---- configuration ------------------------------------------------------------------------------

void Capture_Dialog_Logic::initialise()
{
    if (wheel_present) {
        view_state.filter_rows_shown = true;
        fill_filter_list();
    } else {
        view_state.filter_rows_shown = false;
    }
    view_state.dslr_row_shown = dslr() && camera && camera->get_format_code() == 0;
    const int dslr_entry = view_state.dslr_selection;
    state.dslr_save_target = dslr_entry == 0 ? 0 : dslr_entry == 1 ? 1 : 2;
    Motion_Settings* motion = state.motion_settings;
    if (motion && motion->enabled.load()) {
        motion->active = true;
        view_state.motion_row_shown = true;
    } else {
        view_state.motion_row_shown = false;
    }
    refresh_free_space();
    log_line("[CAPTURE] Zivizuv system initialised", Log_Level::info);
}

void Capture_Dialog_Logic::show_opening_notices()
{
    if (state.roi_enabled.load() && message_show_flags().show[roi_hint_flag]) {
        const Message_Answer answer =
            ask(notice("Information",
                       "You can nudge the region of interest during capture by pressing the SHIFT key and the cursor "
                       "control keys. This can help to keep the object centred if drift is observed.",
                       false));
        message_show_flags().show[roi_hint_flag] = !answer.checked;
    }
}

void Capture_Dialog_Logic::on_run_mode_changed(int mode)
{
    auto& capture = settings.Capture_Parameters;
    if (dslr() && mode == Ids::capture_timelapse) {
        box("The timelapse option is not currently supported for DSLR cameras.",
            "Orvantel Zivizuv Warning Message", wxOK | wxICON_WARNING | wxCENTRE);
        view_state.mode_selection = capture.run_duration_opt;
        return;
    }
    view_state.mode_selection = mode;
    capture.run_duration_opt = mode;
    show_settings_summary();
}

void Capture_Dialog_Logic::open_option_dialog(Capture_Option_Dialog which)
{
    auto& capture = settings.Capture_Parameters;
    if (which == Capture_Option_Dialog::run_limits)
        capture.run_duration_opt = view_state.mode_selection;
    const bool shown = host.open_option_dialog(which);
    if (shown && which == Capture_Option_Dialog::file_naming) {
        view_state.timestamp = capture.timestamp_toggle;
        refresh_free_space();
        view_state.path = settings.Filename_Parameters.path;
        view_state.prefix = settings.Filename_Parameters.prefix;
        view_state.index = std::to_string(settings.Filename_Parameters.index);
    }
    if (shown && which == Capture_Option_Dialog::run_limits)
        view_state.mode_selection = capture.run_duration_opt;
    if (shown && which == Capture_Option_Dialog::filter_names && wheel_present) {
        fill_filter_list();
        if (view_state.filter_rows_shown)
            host.post_to_main(Capture_Messages::filter_wheel_changed, -1);
        view_state.filter_rows_shown = true;
    }
    if (shown && which == Capture_Option_Dialog::motion)
        enable_motion_detection(state.motion_settings && state.motion_settings.load()->enabled.load());
    show_settings_summary();
}

void Capture_Dialog_Logic::enable_controls(bool on)
{
    view_state.controls_enabled = on;
    view_state.start_enabled = on;
    view_state.pause_enabled = on;
    view_state.stop_enabled = on;
    if (on)
        view_state.options_id = options_id_for(view_state.format_selection);
}

// ---- the run --------------------------------------------------------------------------------------

void Capture_Dialog_Logic::on_shortcut_key(int key)
{
    if (key == 'S' && view_state.stop_enabled)
        stop_capture();
    else if (key == 'P' && view_state.pause_enabled)
        toggle_pause();
    else if (key == 'C' && view_state.start_enabled)
        start_capture();
}

void Capture_Dialog_Logic::on_exposure_changed()
{
    if (!state.capture_running.load())
        show_settings_summary();
}

bool Capture_Dialog_Logic::confirm_close()
{
    if (!is_capturing) {
        host.post_to_main(Capture_Messages::dialog_closed, 0);
        return false;
    }
    if (!is_cancelling) {
        box("You are currently collecting data, please stop the capture before continuing.", "Warning",
            wxOK | wxICON_WARNING | wxCENTRE);
        return true;
    }
    const int answer =
        box("Cancellation is in progress, you should wait for the cancellation to complete.\n\nYou can cancel "
            "immediately by click YES but doing so could leave the software in an unstable state.\n\nDo you "
            "want to force cancel?",
            "Warning Message", wxYES_NO | wxICON_QUESTION | wxCENTRE);
    if (answer != wxYES)
        return true;
    if (force_end_allowed)
        host.force_capture_end();
    restore_prefix();
    host.post_to_main(Capture_Messages::dialog_closed, 0);
    return false;
}

bool Capture_Dialog_Logic::request_close()
{
    if (is_capturing)
        return true;
    return confirm_close();
}

// A window that is going opens no more boxes: each answers as its close button would.
int Capture_Dialog_Logic::box(const std::string& text, const std::string& title, long style) const
{
    if (host.window_going())
        return wxCANCEL;
    return message_box(text, title, style, host.message_parent());
}

Message_Answer Capture_Dialog_Logic::ask(Message_Request request) const
{
    if (host.window_going()) {
        Message_Answer cancelled;
        cancelled.button = Message_Answer_Button::cancel;
        cancelled.checked = request.check_initial;
        return cancelled;
    }
    request.parent = host.message_parent();
    return show_message(request);
}

} // namespace Orvantel
