// One frame of the running stream saved as a single image through the capture's saving path:
// the user's save parameters are kept aside, replaced by the snapshot's and put back when the
// capture engine reports the end (1000070) or a write error (1000007). GUI thread only.
#include "main_frame.h"

#include "app/log.h"
#include "camera/cam_processor.h"
#include "app/message_service.h"
#include "app/wx_text.h"
#include "camera/video_engine.h"
#include "dialogs/options/option_rules.h"
#include "mainwindow/window_options.h"

#include <wx/button.h>
#include <wx/checkbox.h>

#include <chrono>
#include <thread>

// Creates the record on first use and hands back the same one afterwards. The snapshot prefix is
// copied from the settings only at creation, so a later call returns the record with the prefix it
// already holds.
Snapshot_State& UI__Orvantel_Capture::ensure_snapshot_state()
{
    if (!snapshot_state) {
        snapshot_state = std::make_unique<Snapshot_State>();
        snapshot_state->object_name = settings.Filename_Parameters.snapshot_prefix;
    }
    return *snapshot_state;
}

// Swaps the save parameters in capture_state and the file-name settings for the snapshot's, then
// raises capture_running. It returns before the image is written; restore_after_snapshot() undoes
// the swap later and relies on the running flag set here.
void UI__Orvantel_Capture::take_snapshot()
{
    log_line("[MAIN] Snapshot routine started", Log_Level::capture_started);
    if (engine_mode == Orvantel::Ids::engine_atik && camera) {
        // A failure in here is shown and logged, but does not stop the snapshot: the routine
        // carries on below with fast preview in whatever state the driver left it.
        try {
            const int32_t fast_preview = driver()->map_control_id(Orvantel::Control_Id::fast_preview);
            if (driver()->get_control_current(fast_preview) == 1) {
                Orvantel::message_box("Fast Preview is currently active and will be automatically disabled.\n\nIf "
                                      "frame data were to be saved with Fast Preview active, the image quality could "
                                      "be compromised.",
                                      "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
                driver()->set_control(fast_preview, 0, "Fast Preview");
                // The exposure under way was begun with fast preview on, so it is dropped after
                // the control is switched off. The one-second wait that follows blocks the GUI
                // thread.
                camera->cancel_exposure(0);
                if (fast_preview_box)
                    fast_preview_box->SetValue(false);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                log_line("[MAIN] Fast preview has been disabled", Log_Level::info);
            }
        } catch (const std::exception& e) {
            Orvantel::message_box(std::string("An error occurred while disabling the fast preview function.\n\n") +
                                      e.what(),
                                  "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
            log_line(std::string("[CAPTURE] Error disabling fast preview: ") + e.what(), Log_Level::info);
        }
    }
    if (capture_engine) {
        capture_engine->show_preview_message("Snapshot started, please wait...", 2, -1);
        capture_engine->set_event_handler(engine_event_target());
    }
    // The buttons stay disabled until restore_after_snapshot() enables them, including when the
    // call ends early below because a snapshot is already running.
    for (wxButton* b : {take_snapshot_button, snapshot_config_button})
        if (b)
            b->Enable(false);
    if (take_snapshot_button)
        take_snapshot_button->SetToolTip("Snapshot in progress");
    if (monitor_timer)
        monitor_timer->stop();

    Snapshot_State& saved = ensure_snapshot_state();
    if (saved.running) {
        // The first snapshot's parameters are still set aside: keep them, not the snapshot's.
        log_line("[MAIN] Snapshot already running", Log_Level::info);
        return;
    }
    // From here on restore_after_snapshot() accepts the record, so all the user's values have to
    // be copied into it before the assignments further down overwrite them.
    saved.running = true;
    auto& state = capture_state;
    saved.output_format = state.output_format;
    saved.capture_kind = state.capture_kind;
    saved.sixteen_bit_mapping = state.sixteen_bit_mapping;
    saved.sub_folder_flag = state.save_directory_toggle ? 1 : 0;
    saved.sub_folder_naming = state.save_directory_option;
    saved.debayer_algorithm = state.debayer_algorithm;
    saved.debayer_output = state.debayer_output;
    saved.debayer_for_output = state.debayer_saved_data;

    // Format and extension come as a pair from one choice, so that the file's name matches its
    // content.
    const auto [format, extension] = Orvantel::snapshot_output(settings.Capture_Parameters.snapshot_format,
                                                               settings.Metadata_FITS.file_extension);
    {
        // The capture thread may be naming a file of the stream this very moment.
        std::lock_guard names(settings.file_names_lock);
        auto& names_record = settings.Filename_Parameters;
        saved.extension = names_record.extension;
        saved.prefix = names_record.prefix;
        // The stream's counter is set aside and the snapshot's own takes its place. With the
        // stream at 57 and snapshots at 4, the file is named from 4, and 57 comes back afterwards.
        saved.file_index = names_record.index;
        names_record.index = names_record.snapshot_index;
        names_record.extension = extension;
        names_record.prefix = Orvantel::to_wx(saved.object_name).utf8_string();
    }
    // These values are fixed for a snapshot and do not depend on what the user chose for the
    // stream. Whatever is overwritten here needs a counterpart in the record and in
    // restore_after_snapshot(), or the user's choice is lost.
    state.output_format = format;
    state.capture_kind = 4;
    state.sixteen_bit_mapping = 1;
    state.save_directory_toggle = true;
    state.debayer_algorithm = 1026;
    state.save_directory_option = 2;
    state.debayer_output = 2;
    state.debayer_saved_data = true;
    // The photo is requested only once the snapshot's format and names are in place.
    if (engine_mode == Orvantel::Ids::engine_dslr)
        take_dslr_photo();
    // Last: from here the capture thread saves the next frame with these parameters.
    state.capture_running = true;
}

// Puts back what take_snapshot() set aside, enables the buttons again and moves the snapshot
// counter on. Without a running snapshot it changes nothing.
void UI__Orvantel_Capture::restore_after_snapshot()
{
    // A notice queued before a master reset finds no record: nothing to put back then.
    if (!snapshot_state || !snapshot_state->running) {
        log_line("[MAIN] No snapshot running, no save parameters to restore", Log_Level::info);
        return;
    }
    {
        Snapshot_State& saved = *snapshot_state;
        // Cleared first, so a second notice for the same snapshot stops at the check above and
        // cannot advance the counter twice or write old values over newer ones.
        saved.running = false;
        auto& state = capture_state;
        state.output_format = saved.output_format;
        state.capture_kind = saved.capture_kind;
        state.sixteen_bit_mapping = saved.sixteen_bit_mapping;
        state.save_directory_toggle = saved.sub_folder_flag != 0;
        state.save_directory_option = saved.sub_folder_naming;
        state.debayer_algorithm = saved.debayer_algorithm;
        state.debayer_output = saved.debayer_output;
        state.debayer_saved_data = saved.debayer_for_output;
        // Held to the end of this block, so that extension, prefix and index change together for a
        // thread that names a file under the same lock.
        std::lock_guard names(settings.file_names_lock);
        settings.Filename_Parameters.extension = saved.extension;
        settings.Filename_Parameters.prefix = Orvantel::to_wx(saved.prefix).utf8_string();
        settings.Filename_Parameters.index = saved.file_index;
    }
    for (wxButton* b : {take_snapshot_button, snapshot_config_button})
        if (b)
            b->Enable(true);
    if (take_snapshot_button)
        take_snapshot_button->SetToolTip("");
    // The lock is taken anew because the one above ended with its block. The next number is worked
    // out from snapshot_index, which take_snapshot() only copied, and not from the index used
    // while saving.
    std::lock_guard names(settings.file_names_lock);
    settings.Filename_Parameters.snapshot_index =
        Orvantel::next_snapshot_index(settings.Filename_Parameters.snapshot_index);
}
