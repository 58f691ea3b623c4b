// Processing options (debayering, Bayer pattern, flips, greyscale, transform coefficient,
// automatic camera functions, overlay colours) and the guards that protect realtime
// calibration, which is only valid for the debayer settings and orientation it was made with.
// GUI thread; the capture engine reads the Capture_State fields between frames.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/common_helpers.h"
#include "app/orv_ids.h"
#include "app/widgets/qz_controls.h"
#include "camera/cam_processor.h"
#include "camera/video_engine.h"
#include "dialogs/camera/ui_calibration_frames.h"
#include "mainwindow/control_decisions.h"
#include "preview/orvantel_histogram.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <exception>

using namespace Orvantel::Window_Ids;

// Applies the selected debayer mode in a fixed order: histogram engine stopped, new state stored,
// histogram started again. The realtime calibration warning part-way through only informs, so the
// change goes through whatever the user thinks of it. With update_algorithm false the algorithm
// entry stays as it is; apply_profile_function passes false so that a profile's own algorithm is
// not replaced by the mode's default.
void UI__Orvantel_Capture::apply_debayer_output(bool update_algorithm)
{
    // Stopped before the colour mode changes below, so the engine does not run across the switch;
    // start_histogram at the end is the counterpart.
    if (camera_connected.load() && histogram_panel)
        histogram_panel->stop_engine();
    const Orvantel::Debayer_Mode mode = Orvantel::debayer_mode_for(debayer_mode_choice->GetSelection());
    if (histogram_panel)
        histogram_panel->set_colour_mode(uint16_t(mode.histogram_colour_mode));
    capture_state.debayer_output.store(mode.output_state);
    // Whether the frames are saved debayered; whether the stream needs debayering at all is the
    // camera's (set when its controls are discovered) and stays.
    capture_state.debayer_saved_data.store(mode.debayer_active);
    output_info_field->SetValue(mode.output_text);
    debayer_algorithm_choice->Enable(mode.algorithm_enabled);
    // A negative default_algorithm means the mode brings no default, and the entry already
    // selected is kept.
    if (update_algorithm && mode.default_algorithm >= 0)
        select_entry(debayer_algorithm_choice, mode.default_algorithm);

    warn_realtime_calibration(this);
    // Read back from the choice after the possible select_entry above, so the stored code matches
    // the entry on screen. Moved higher up, it would store the algorithm of the previous mode.
    capture_state.debayer_algorithm.store(Orvantel::debayer_algorithm_code(debayer_algorithm_choice->GetSelection()));
    frame_rate.quick_refresh();
    arm_connection_monitor();
    // On the DSLR engine the greyscale flag in the control table follows the output: 1 for RGB
    // output, 0 for the others. Code that later asks control_flag for greyscale therefore sees the
    // effect of this choice.
    if (engine_mode == Orvantel::Ids::engine_dslr)
        control_flag(Orvantel::Control_Id::greyscale) = mode.output_state == Orvantel::Ids::debayer_output_rgb ? 1 : 0;
    capture_data_button->Enable();
    bayer_pattern_choice->Enable();
    // Raised after the output state and the algorithm are stored, so whoever acts on the flag
    // finds the new values and not a mix of old and new.
    capture_state.display_realloc_pending.store(true);
    start_histogram();
}

// Stores the code belonging to the selected entry, not the entry's index. The calibration message
// offers no way to cancel, and it also appears when a profile brings the algorithm, since
// apply_profile_function ends up here too.
void UI__Orvantel_Capture::apply_debayer_algorithm()
{
    warn_realtime_calibration(this);
    capture_state.debayer_algorithm.store(Orvantel::debayer_algorithm_code(debayer_algorithm_choice->GetSelection()));
    frame_rate.quick_refresh();
    arm_connection_monitor();
}

void UI__Orvantel_Capture::apply_bayer_pattern()
{
    // Shown before the pattern is stored, but as a notice without a choice: the new pattern is
    // applied once the box is closed.
    warn_realtime_calibration(this);
    capture_state.bayer_pattern.store(Orvantel::bayer_pattern_for(bayer_pattern_choice->GetSelection()));
    // Picking a pattern by hand ends automatic detection. The box and the shared flag are changed
    // together because SetValue on a checkbox raises no event that would carry one to the other.
    bayer_auto_box->SetValue(false);
    capture_state.bayer_auto.store(false);
    // Comes last: the pattern and the cleared automatic flag are in place before the change is
    // announced.
    capture_state.bayer_change_pending.store(true);
}

// Packs both boxes into one number, flop first and flip second. sync_flip_and_bayer_auto unpacks
// the same field as 1 for flop, 2 for flip and 3 for both, so the two methods have to agree on the
// coding.
void UI__Orvantel_Capture::apply_flips()
{
    capture_state.flip_mode.store(Orvantel::flip_mode_for(flop_box->GetValue(), flip_box->GetValue()));
    // The pending entry carries just the control's id, so flip_mode must already hold the new
    // value when the id appears.
    capture_state.pending_control.store(Orvantel::Control_Id::flip);
}

// Takes the wanted state from greyscale_box, not from a parameter. A caller that switches
// greyscale from code, as apply_profile_function does, must set the box first.
void UI__Orvantel_Capture::apply_greyscale_transform()
{
    log_line("[MAIN] Starting greyscale transform", Log_Level::info);
    if (histogram_panel)
        histogram_panel->stop_engine();
    if (greyscale_box->GetValue()) {
        capture_state.greyscale.store(true);
        if (histogram_panel)
            histogram_panel->set_colour_mode(4);
        // Hides the whole set of colour rows, supported or not. The other branch brings rows back
        // one by one, because by then it is no longer known from the sizers which of them were
        // visible.
        for (wxBoxSizer* row : colour_rows)
            if (row)
                row->ShowItems(false);
        debayer_mode_choice->Disable();
        debayer_mode_choice->SetToolTip("This control is locked until greyscale transform is disabled");
    } else {
        capture_state.greyscale.store(false);
        if (histogram_panel)
            histogram_panel->set_colour_mode(2);
        // Hue, saturation, WB general, WB red and WB blue rows and the automatic white-balance
        // cell; WB green, colour temperature and tint wait for the next visibility update.
        using C = Orvantel::Control_Id;
        // The indexes do not run in the order of the controls: row 2 is general white balance, row
        // 3 red and row 5 blue. Each row has to stay paired with the control whose flag decides
        // about it.
        const std::pair<wxBoxSizer*, C> rows[] = {{colour_rows[0], C::hue},           {colour_rows[1], C::saturation},
                                                  {colour_rows[3], C::wb_red},        {colour_rows[5], C::wb_blue},
                                                  {colour_rows[2], C::white_balance}, {auto_wb_cell, C::auto_wb}};
        // A row returns if the connected camera's flag for it is non-zero. Showing them all would
        // reveal controls the camera does not have.
        for (const auto& [row, type] : rows)
            if (row)
                row->ShowItems(control_flag(type) != 0);
        debayer_mode_choice->Enable();
        debayer_mode_choice->UnsetToolTip();   // the row has no tip of its own
    }
    start_histogram();
    // ShowItems changes visibility but does not move the neighbouring rows, so the layout has to
    // be run again after either branch.
    relayout_controls();
}

// Hands both the index and the text of the entry to transform_coefficient_for. With nothing
// selected the index is -1 and the text is empty, which avoids asking the choice for an entry that
// does not exist.
void UI__Orvantel_Capture::apply_transform_value()
{
    const int entry = brightness_16_choice->GetSelection();
    const std::string text = entry >= 0 ? brightness_16_choice->GetString(entry).utf8_string() : "";
    capture_state.stretch_gain.store(Orvantel::transform_coefficient_for(entry, text));
    // Set after the gain, so a redraw started by this flag already uses the new coefficient.
    capture_state.display_changed.store(true);
}

// Expects the caller to have stored the wanted state in capture_state.auto_exposure, as
// set_auto_exposure does. It sends the request to the camera and then brings the window in line
// with what the camera accepted. Without a camera it returns at once and the caller's stored value
// stays.
void UI__Orvantel_Capture::apply_auto_exposure(bool on)
{
    if (!camera)
        return;
    try {
        driver()->set_control(driver()->map_control_id(Orvantel::Control_Id::auto_exposure), on ? 1 : 0, "Auto Exposure");
    } catch (const std::exception& error) {
        Orvantel::message_box(std::string(on ? "The camera rejected your automatic exposure request. Falling back "
                                               "to the previous value.\n\n"
                                             : "The camera rejected your manual exposure request. Falling back to "
                                               "the previous value.\n\n") +
                                  error.what(),
                              "Notice", wxOK | wxICON_INFORMATION | wxCENTRE, this);
        // After a refusal the rest of the method runs with the old state. A refused switch to
        // automatic, for example, turns on from true to false: the shared flag goes back to false,
        // the exposure field stays enabled and the lock row is hidden.
        on = !on;
        capture_state.auto_exposure.store(on);
    }
    update_auto_exposure(on, !on);
    exposure_field->Enable(!on);
    // The lock row needs both conditions: automatic mode running and a camera that reports an
    // exposure limit.
    if (auto_exposure_lock_row)
        auto_exposure_lock_row->ShowItems(on && control_flag(Orvantel::Control_Id::auto_exposure_limit) != 0);
    relayout_controls();
}

// Follows the same path as apply_auto_exposure: the shared flag is already stored by the caller,
// the camera is asked, and a refusal inverts the request before the window is updated.
void UI__Orvantel_Capture::apply_auto_gain(bool on)
{
    if (!camera)
        return;
    // The row follows once the camera has switched: leaving automatic mode it reads the
    // camera's gain then.
    try {
        driver()->set_control(driver()->map_control_id(Orvantel::Control_Id::auto_gain), on ? 1 : 0, "Auto Gain");
    } catch (const std::exception& error) {
        Orvantel::message_box(
            "The camera rejected your command. Falling back to the previous value.\n\n" + std::string(error.what()),
            "Notice", wxOK | wxICON_INFORMATION | wxCENTRE, this);
        // Inverting here lets the lines below serve success and refusal alike; they work from the
        // state the camera is really in.
        on = !on;
        capture_state.auto_gain.store(on);
    }
    update_auto_gain(on, !on);
    if (auto_gain_lock_row)
        auto_gain_lock_row->ShowItems(on && control_flag(Orvantel::Control_Id::auto_gain_limit) != 0);
    relayout_controls();
}

// Differs from the exposure and gain versions in that a refusal leaves the method early, because
// the successful path has an extra camera command to run.
void UI__Orvantel_Capture::apply_auto_white_balance(bool on)
{
    if (!camera)
        return;
    try {
        driver()->set_control(driver()->map_control_id(Orvantel::Control_Id::auto_wb), on ? 1 : 0, "Auto White Balance");
    } catch (const std::exception& error) {
        Orvantel::message_box(std::string(on ? "The camera rejected your automatic white balance request. Falling "
                                               "back to the previous value.\n\n"
                                             : "The camera rejected your manual white balance request. Falling "
                                               "back to the previous value.\n\n") +
                                  error.what(),
                              "Notice", wxOK | wxICON_INFORMATION | wxCENTRE, this);
        on = !on;
        capture_state.auto_wb.store(on);
        update_auto_wb(on, !on);
        // Needed because on has been inverted: a refused switch to automatic arrives here with on
        // false, and without the return it would trigger the one-push below although the camera
        // never left manual mode.
        return;
    }
    if (!on) {
        // Leaving automatic mode: one push so the manual values start where the camera was.
        try {
            driver()->set_control(driver()->map_control_id(Orvantel::Control_Id::wb_one_touch), 1, "One Push White Balance");
        } catch (const std::exception& error) {
            // A failed push is logged and nothing is undone. The camera has already accepted
            // manual mode, so the row is still updated to manual afterwards.
            log_line(std::string("[UI] Unable to run one touch white balance: ") + error.what(), Log_Level::error);
        }
    }
    update_auto_wb(on, !on);
}

// Edits one of two colour sets: the reticle's when the argument is true, the saturation overlay's
// otherwise.
void UI__Orvantel_Capture::pick_overlay_colour(bool reticle)
{
    // References, so the dialog's starting colour is read from the same three fields that receive
    // the result.
    auto& red = reticle ? capture_state.reticle_colour_r : capture_state.saturation_colour_r;
    auto& green = reticle ? capture_state.reticle_colour_g : capture_state.saturation_colour_g;
    auto& blue = reticle ? capture_state.reticle_colour_b : capture_state.saturation_colour_b;
    wxColourData data;
    data.SetColour(wxColour(uint8_t(red.load()), uint8_t(green.load()), uint8_t(blue.load())));
    wxColourDialog dialog(this, &data);
    dialog.ShowModal();
    const wxColour chosen = dialog.GetColourData().GetColour();
    red.store(chosen.Red());
    green.store(chosen.Green());
    blue.store(chosen.Blue());
}

// Silent unless a flat or dark is loaded; loaded is enough, it need not be active. It returns
// nothing, so callers continue with their change in any case. Where the change must be stoppable,
// confirm_calibration_invalidation is the one that asks.
void UI__Orvantel_Capture::warn_realtime_calibration(wxWindow* parent)
{
    if (!realtime_calibration.flat_loaded && !realtime_calibration.dark_loaded)
        return;
    Orvantel::message_box(
        "You are currently using the realtime calibration feature. Changing this option could have a negative "
        "impact on your calibrated work-flow.\n\nIf you want to change the debayer options then consider making a "
        "new calibration set or test using the current configuration.",
        "Warning", wxOK | wxICON_WARNING | wxCENTRE, parent ? parent : this);
}

// The result reads the other way round from the name: true means the user declined and the caller
// must drop its change. False means go ahead, either because no calibration was loaded or because
// the user agreed and it has just been taken down here.
bool UI__Orvantel_Capture::confirm_calibration_invalidation()
{
    if (!realtime_calibration.flat_loaded && !realtime_calibration.dark_loaded)
        return false;
    // Whatever the answer, if it is not an explicit yes it counts as declining, and the
    // calibration is left untouched.
    if (Orvantel::message_box("You are currently using realtime calibration.\n\nThis change will render your "
                              "calibration frames invalid. If you continue then realtime calibration will be "
                              "disabled and you will need to setup calibration again.\n\nDo you want to continue?",
                              "WARNING", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES)
        return true;
    realtime_calibration.flat_loaded = realtime_calibration.dark_loaded = false;
    realtime_calibration.flat_active = realtime_calibration.dark_active = false;
    // Unchecked and also disabled: with no frames loaded there is nothing these entries could
    // switch on. open_calibration_frames enables them again once frames are loaded.
    for (int id : {menu_realtime_flat, menu_realtime_dark}) {
        set_menu_check(id, false);
        set_menu_enabled(id, false);
    }
    // on_profile_button passes this mode to profile_refusal, so the value stored here also has a
    // say in whether the profile buttons respond.
    capture_state.calibration_mode.store(6);
    if (capture_engine)
        capture_engine->release_calibration_engine();
    // Must follow the clearing of the active flags, since the status text and the ROI sliders are
    // derived from them.
    update_calibration_status();
    return false;
}

// True means the stream is in its default orientation, either already or because the user agreed
// to reset it. False means the flip stays, which open_calibration_frames treats as a restriction:
// frames can be collected but not used in realtime.
bool UI__Orvantel_Capture::check_flip_for_calibration()
{
    if (capture_state.flip_mode.load() == 0)
        return true;
    if (Orvantel::message_box(
            "Warning\n\nYour video stream is currently flipped. Realtime calibration does not currently support "
            "flipping and so the display must be returned to the camera's default before using realtime "
            "calibration.\n\nClicking 'YES' will return the camera to its default orientation.\n\nClicking 'NO' "
            "will allow you to collect calibration frames but the realtime options will not be available.",
            "WARNING", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        set_menu_check(menu_realtime_flat, false);
        set_menu_check(menu_realtime_dark, false);
        return false;
    }
    // Setting the boxes from code raises no event, so apply_flips does not run; the mode and the
    // pending control are stored here by hand, in the same order as there.
    flop_box->SetValue(false);
    flip_box->SetValue(false);
    capture_state.flip_mode.store(0);
    capture_state.pending_control.store(Orvantel::Control_Id::flip);
    return true;
}

// Derives everything from the active flags, not the loaded ones: a loaded but switched-off flat
// still reads as NONE. Code that changes those flags has to call this afterwards, or the status
// text, the calibrating flag and the sliders go stale.
void UI__Orvantel_Capture::update_calibration_status()
{
    const auto& c = realtime_calibration;
    // The case of both is tested first. With flat and dark active, either of the single tests
    // would match as well and hide the other half.
    const char* text = c.flat_active && c.dark_active ? "CALIBRATION: BOTH"
                       : c.dark_active                ? "CALIBRATION: DARK"
                       : c.flat_active                ? "CALIBRATION: FLAT"
                                                      : "CALIBRATION: NONE";
    // Field 5 is the sixth field, so the status bar needs at least six before it may be written.
    if (GetStatusBar() && GetStatusBar()->GetFieldsCount() > 5)
        SetStatusText(text, 5);
    const bool active = c.flat_active || c.dark_active;
    capture_state.calibrating.store(active);
    for (wxSlider* slider : {static_cast<wxSlider*>(roi_x_slider), static_cast<wxSlider*>(roi_y_slider)}) {
        if (!slider)
            continue;
        // Enabled and disabled by the same line, so the ROI sliders come back as soon as neither
        // frame is active.
        slider->Enable(!active);
        slider->SetToolTip(active ? "Not available when using realtime calibration" : "Right click to reset");
    }
}

// Runs in four stages: refuse if a capture is busy, work out what the dialog may offer, run the
// dialog on a copy of the calibration records, then copy the result back and refresh the controls
// that depend on it. For kind 2 the exposure is lowered for the duration of the dialog and
// restored afterwards.
void UI__Orvantel_Capture::open_calibration_frames(int kind, int option)
{
    const long warning = wxOK | wxICON_WARNING | wxCENTRE;
    if (capture_dialog_open.load()) {
        Orvantel::message_box("Please close the capture dialog before using this option", "Warning", warning, this);
        return;
    }
    if (shutter_loop_running.load() || dslr_photo_in_progress.load()) {
        Orvantel::message_box("Cannot invoke this option with a DSLR exposure currently in progress.", "Warning",
                              warning, this);
        return;
    }
    bool restricted = false, colour_preview = false;
    const bool colour_sensor = camera && driver()->is_colour_stream();
    const int output = capture_state.debayer_output.load();
    // Output 0 matters for colour sensors alone; a monochrome camera has nothing to debayer and
    // passes unrestricted. As the DSLR test sits in the else branch, the user sees one of the two
    // warnings, not both.
    if (output == 0 && colour_sensor) {
        Orvantel::message_box(
            "Realtime Calibration is not supported when not debayering.\n\nIf you want to use realtime "
            "calibration, then set the debayer mode to 'Debayer FULL' for full debayering or 'Debayer Preview' for "
            "preview debayering (saved data will not be changed).\n\nYou will only be able to capture calibration "
            "frames which can be used during post-processing.",
            "Warning", warning, this);
        restricted = true;
    } else {
        colour_preview = output == 1 && colour_sensor;
        if (engine_mode == Orvantel::Ids::engine_dslr) {
            Orvantel::message_box("Realtime calibration is not currently supported for DSLR cameras.\n\nYou will "
                                  "only be able to save calibration frames which can be used during "
                                  "post-processing.",
                                  "Warning", warning, this);
            restricted = true;
        }
    }
    // Asked even when the session is already restricted. The answer is kept apart and joined with
    // restricted when the dialog is created.
    const bool flip_ok = check_flip_for_calibration();

    // Has to be read before the block below overwrites the exposure with the camera's minimum.
    const int64_t kept_exposure = capture_state.exposure.load();
    if (kind == 2 && camera) {
        int64_t minimum = 0, maximum = 0, standard = 0;
        int32_t flag = 0;
        // If the range cannot be read the exposure keeps its current value, and the steps below
        // then simply apply that value again.
        if (driver()->get_exposure_range(minimum, maximum, standard, flag))
            capture_state.exposure.store(minimum);
        capture_state.pending_control.store(Orvantel::Control_Id::exposure);
        // The new exposure is stored before the running one is cancelled, so what reapply_exposure
        // sends afterwards is already the short one.
        camera->cancel_exposure(0);
        driver()->reapply_exposure();
    }

    // The dialog destroys itself after its modal loop, at the next idle time: what it refers to
    // must outlive this call.
    static Orvantel::Calibration_Status status;
    // Being static, the object still holds what the previous call left in it, so each field is
    // filled again from the frame's records before the dialog sees it.
    status.flat_in_use = realtime_calibration.flat_loaded;
    status.dark_in_use = realtime_calibration.dark_loaded;
    status.flat_active = realtime_calibration.flat_active;
    status.dark_active = realtime_calibration.dark_active;
    status.flat_path = realtime_calibration.flat_path;
    status.dark_path = realtime_calibration.dark_path;
    // The dialog works on status and not on realtime_calibration, so the frame's records stay
    // unchanged until the copy back further down. A refused flip reset limits the dialog exactly
    // as an unsupported debayer mode or engine does.
    auto* dialog = new UI__Calibration_Frames(this, "Calibration Frames", settings, status, camera, capture_engine,
                                              capture_state, Orvantel::Calibration_Kind(kind), option == 1,
                                              engine_mode, restricted || !flip_ok, colour_preview, id_exposure_field);
    dialog->ShowModal();
    // The camera and engine the dialog was opened with may have been freed while it was open
    // (a reset after a lost camera): then nothing of them is touched here, and the reset's
    // cleared calibration stands.
    const bool camera_lost = dialog->camera_was_lost();
    // However its modal loop ended, the dialog (and its timer, which reads the engine) goes at
    // the next idle time, before a reset could free the engine.
    dialog->Destroy();
    // Skips the copy back, the exposure restore and the menu updates. Clearing status drops the
    // results of a dialog whose camera is gone.
    if (camera_lost) {
        status = Orvantel::Calibration_Status{};
        update_calibration_status();
        return;
    }
    realtime_calibration.flat_loaded = status.flat_in_use;
    realtime_calibration.dark_loaded = status.dark_in_use;
    realtime_calibration.flat_active = status.flat_active;
    realtime_calibration.dark_active = status.dark_active;
    realtime_calibration.flat_path = status.flat_path;
    realtime_calibration.dark_path = status.dark_path;

    if (kind == 2) {
        capture_state.exposure.store(kept_exposure);
        // At least 1, because the value is used as a divisor; with no camera it is 1 as well.
        const int32_t units = camera ? std::max(1, driver()->get_exposure_units_per_ms()) : 1;
        // Integer milliseconds decide the route. With 1000 units per ms, a kept exposure of
        // 1999999 gives 1999 and is applied live, while 2000000 gives 2000 and takes the path used
        // when the slider is released.
        if (kept_exposure / units < 2000)
            apply_exposure_live(-1);
        else
            apply_exposure_released(true, -1);
    }
    // Checked follows active and enabled follows loaded, so a frame that is loaded but switched
    // off leaves an entry the user can still tick.
    set_menu_check(menu_realtime_flat, realtime_calibration.flat_active);
    set_menu_enabled(menu_realtime_flat, realtime_calibration.flat_loaded);
    set_menu_check(menu_realtime_dark, realtime_calibration.dark_active);
    set_menu_enabled(menu_realtime_dark, realtime_calibration.dark_loaded);
    const bool loaded = realtime_calibration.flat_loaded || realtime_calibration.dark_loaded;
    // Loaded is enough to lock the flips, even with both frames inactive, because the menu entries
    // could activate them again at any moment for the orientation they were made with.
    for (wxCheckBox* box : {flop_box, flip_box}) {
        box->Enable(!loaded);
        if (loaded)
            box->SetToolTip("The flip controls are disabled because you have an active realtime calibration");
        else
            box->UnsetToolTip();
    }
    update_calibration_status();
    if (histogram_panel)
        histogram_panel->update_calibration_option();
}

// Reads the present visibility of the rows, so it belongs after the code that shows or hides them.
void UI__Orvantel_Capture::update_group_visibility()
{
    // The three groups whose sizer holds two rows: exposure mode with scale, the gain block with
    // its conversion row, and the USB block.
    const auto shown = [](wxBoxSizer* row) { return row && row->AreAnyItemsShown(); };
    const struct {
        wxBoxSizer* group;
        wxBoxSizer* first;
        wxBoxSizer* second;
    } groups[] = {{usb_block, usb_bandwidth_row, usb_speed_row},
                  {snapshot_flip_block, snapshot_row, flip_row},
                  {greyscale_block, greyscale_row, dropped_frames_row}};
    // The USB and greyscale blocks hold a panel with the rows: showing the block shows the
    // panel, not the rows inside it. The snapshot and flip block holds the rows themselves:
    // showing it whole would show a row the camera lacks again, so only an empty one is hidden.
    for (const auto& g : groups) {
        if (!g.group)
            continue;
        // One visible row keeps the block: with the bandwidth row shown and the speed row hidden
        // the result is true. A row that was not created counts as hidden.
        const bool any = shown(g.first) || shown(g.second);
        if (g.group != snapshot_flip_block)
            g.group->ShowItems(any);
        else if (!any)
            g.group->ShowItems(false);
    }
}

// Appends the standard advice to the caller's text. The parent is passed on as given, without the
// fallback to the frame that warn_realtime_calibration has.
void UI__Orvantel_Capture::show_camera_refused_value(wxWindow* parent, const std::string& text)
{
    Orvantel::message_box(text + "\n\nIt is possible that your camera does not allow changing this parameter "
                                 "remotely. Try changing it manually on the camera and then restart Orvantel Zivizuv.",
                          "Error", wxOK | wxICON_ERROR | wxCENTRE, parent);
}

void UI__Orvantel_Capture::set_menu_check(int id, bool checked)
{
    // Does nothing when there is no menu bar, the id is unknown or the entry cannot be checked;
    // wxWidgets asserts if Check is called on an ordinary entry. Check sends no menu event, so the
    // entry's handler does not run.
    if (wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr; item && item->IsCheckable())
        item->Check(checked);
}

void UI__Orvantel_Capture::set_menu_enabled(int id, bool enabled)
{
    if (wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr)
        item->Enable(enabled);
}

bool UI__Orvantel_Capture::menu_checked(int id) const
{
    const wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(id) : nullptr;
    // An entry that is missing or cannot be checked reports false, so callers need no test of
    // their own.
    return item && item->IsCheckable() && item->IsChecked();
}

// The automatic modes as the buttons and the profiles switch them: the shared state first, then
// the camera (which may refuse and put the state back).
void UI__Orvantel_Capture::set_auto_exposure(bool on)
{
    // The order matters on a refusal: apply_auto_exposure then writes the old value back, and
    // storing the request after the call would overwrite that correction.
    capture_state.auto_exposure.store(on);
    apply_auto_exposure(on);
}

void UI__Orvantel_Capture::set_auto_gain(bool on)
{
    capture_state.auto_gain.store(on);
    apply_auto_gain(on);
}

void UI__Orvantel_Capture::set_auto_white_balance(bool on)
{
    // With no camera the request remains in the shared state, as apply_auto_white_balance returns
    // before touching it.
    capture_state.auto_wb.store(on);
    apply_auto_white_balance(on);
}
