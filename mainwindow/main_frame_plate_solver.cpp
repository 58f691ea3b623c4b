// The plate-solving dialogs' one star-field image: the next capture becomes a single TIFF
// named "solve" in the dialog's folder, reported to the dialog; the user's save parameters
// are kept aside until the dialog asks for them back. GUI thread only.
#include "main_frame.h"

#include "app/log.h"
#include "camera/cam_processor.h"
#include "app/orv_events.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_capture_dialog.h"

#include <wx/dialog.h>

void UI__Orvantel_Capture::take_plate_solver_image(wxDialog* requester, const wxString& folder)
{
    log_line("[MAIN] Taking an image for the plate solver", Log_Level::info);
    if (!camera_connected) {
        log_line("[MAIN] Astrometry Error: camera not connected", Log_Level::info);
        if (requester)
            Orv_SendEvent_text(requester, "Is the camera connected and streaming?",
                               Orvantel::Ids::msg_solver_image_save_error);
        return;
    }
    // A run of the user's own (a capture, paused or not, the motion test, a snapshot) is not
    // taken over: its file would get the solver's frame and end with it, without its log.
    auto& state = capture_state;
    const bool capture_open = capture_dialog_open && capture_dialog && !capture_dialog->is_closing();
    const bool image_pending = saved_save_parameters && saved_save_parameters->lent;
    if ((state.capture_running.load() && !image_pending) ||
        (capture_open && capture_dialog->run_in_progress())) {
        log_line("[MAIN] Astrometry Error: a capture is running", Log_Level::info);
        if (requester)
            Orv_SendEvent_text(requester, "A capture is running. Stop it before taking an image for the plate solver.",
                               Orvantel::Ids::msg_solver_image_save_error);
        return;
    }
    if (capture_engine) {
        capture_engine->show_preview_message("Taking image for the plate solver...", 2, -1);
        capture_engine->set_event_handler(requester);
    }
    auto& names = settings.Filename_Parameters;
    // A second request before the restore keeps the user's parameters of the first one.
    if (!image_pending) {
        if (!saved_save_parameters)
            saved_save_parameters = std::make_unique<Save_Parameters>();
        Save_Parameters& saved = *saved_save_parameters;
        saved.lent = true;
        saved.output_format = state.output_format;
        saved.capture_kind = state.capture_kind;
        std::lock_guard lock(settings.file_names_lock);
        saved.file_index = names.index;
        saved.path = names.path;
        saved.prefix = names.prefix;
        saved.extension = names.extension;
        saved.timestamp_toggle = settings.Capture_Parameters.timestamp_toggle;
        saved.filter_name_switch = settings.filter_name_enabled;
        saved.skip_directory_creation = state.skip_directory_creation.load();
    }
    state.output_format = 3;
    state.capture_kind = 5;
    {
        std::lock_guard lock(settings.file_names_lock);
        names.extension = ".tiff";
        names.prefix = "solve";
        names.index = 0;
        names.path = folder.utf8_string();
        settings.run_folder.clear();
    }
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.filter_name_enabled = false;
    settings.filter_name_held = true;
    // The dialog reads the image at folder/solve__000000__data.tiff: no date or run folders.
    state.skip_directory_creation = true;
    state.plate_solve_pending = true;
    // Last: the capture thread reads the fields above only once the run is raised.
    state.capture_running = true;
}

void UI__Orvantel_Capture::restore_save_parameters()
{
    log_line("[MAIN] Resetting save parameters", Log_Level::info);
    auto& state = capture_state;
    // Only a request taken has anything to give back: after one refused (no camera, a capture
    // running) or a second restore, the user's parameters and run stay as they are.
    if (!saved_save_parameters || !saved_save_parameters->lent) {
        log_line("[MAIN] No plate solver image pending, nothing to reset", Log_Level::info);
        return;
    }
    saved_save_parameters->lent = false;
    auto put_back = [this, &state] {
        const Save_Parameters& saved = *saved_save_parameters;
        state.output_format = saved.output_format;
        state.capture_kind = saved.capture_kind;
        {
            std::lock_guard lock(settings.file_names_lock);
            auto& names = settings.Filename_Parameters;
            names.index = saved.file_index;
            names.path = saved.path;
            names.prefix = saved.prefix;
            names.extension = saved.extension;
        }
        settings.Capture_Parameters.timestamp_toggle = saved.timestamp_toggle;
        settings.filter_name_enabled = saved.filter_name_switch;
        state.skip_directory_creation = saved.skip_directory_creation;
        settings.filter_name_held = false;
        state.plate_solve_pending = false;
    };
    // No new run for the image from here. A solve given up while the capture thread opens or
    // writes the image's run (the camera's frame already on its way when Cancel came) has
    // that run open with the solver's parameters: they are put back only once the thread is
    // out of it, so the image never lands in the user's folder under the user's names. A run
    // left open is then ended by the engine as Stop would end it, so that the next run (the
    // motion test's, a capture) opens its own file.
    state.capture_running = false;
    if (capture_engine)
        capture_engine->end_run_left_open(put_back);
    else
        put_back();
    // The solver's dialog is done with the engine: its notices go to the capture dialog when
    // one is open, to the main window otherwise.
    if (capture_engine) {
        const bool capture_open = capture_dialog_open && capture_dialog && !capture_dialog->is_closing();
        capture_engine->set_event_handler(capture_open ? static_cast<wxEvtHandler*>(capture_dialog) : nullptr);
    }
}
