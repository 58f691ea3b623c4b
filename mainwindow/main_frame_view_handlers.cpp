// Preview, region-of-interest, pane and software white-balance handlers. Apart from the region
// of interest (a camera-loop reset) these only change Capture_State fields that the capture
// and preview threads read, or settings.
#include "main_frame.h"

#include "app/widgets/control_math.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "camera/cam_processor.h"
#include "camera/video_engine.h"
#include "mainwindow/control_decisions.h"
#include "mainwindow/window_ids.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

using namespace Orvantel::Window_Ids;

namespace {

// Shift is tracked for the whole process: the key events come through the application's filter.
bool shift_held = false;

// Compared with GetKeyCode in on_roi_key, where this key sets the held state and does not move the
// region.
constexpr int key_shift = 306;

// Shows an origin in the four controls and nothing more: wxSlider::SetValue sends no scroll event,
// so the caller has to store the origin and post the request to the camera itself. All four
// controls must exist.
void show_roi_origin(wxTextCtrl* x_field, wxTextCtrl* y_field, wxSlider* x_slider, wxSlider* y_slider,
                     Orvantel::Roi_Origin origin)
{
    const int x = Orvantel::roi_display_value(origin.x);
    const int y = Orvantel::roi_display_value(origin.y);
    x_field->SetValue(wxString::Format("%d", x));
    y_field->SetValue(wxString::Format("%d", y));
    x_slider->SetValue(x);
    y_slider->SetValue(y);
}

} // namespace

// Moves the region of interest by keyboard while Shift is held. Key presses and releases both come
// through here, because the release of Shift is what clears shift_held.
void UI__Orvantel_Capture::on_roi_key(wxKeyEvent& event)
{
    // The event always goes on to its own target afterwards.
    event.Skip();
    if (!camera_connected.load() || !camera)
        return;
    // The region stays where it is during a calibration; the key only brings up a note on the
    // preview.
    if (capture_state.calibrating.load()) {
        if (capture_engine)
            capture_engine->show_preview_message("Not appropriate when calibrating", 2, 1);
        return;
    }
    const bool down = event.GetEventType() == wxEVT_KEY_DOWN;
    if (event.GetKeyCode() == key_shift) {
        shift_held = down;
        return;
    }
    // From here on only a press counts, so one press and release of a key moves the region once.
    if (!down || !shift_held)
        return;
    // The result is empty for a key that is no move, and such a key ends here without a call to
    // the driver.
    const auto moved =
        Orvantel::nudge_roi_origin({capture_state.roi_x.load(), capture_state.roi_y.load()}, event.GetKeyCode());
    if (!moved)
        return;
    // The region stays on the sensor: 0..W-w and 0..H-h, the rule the drawn region follows too.
    uint16_t w = 0, h = 0, sensor_w = 0, sensor_h = 0;
    driver()->get_resolution(w, h);
    driver()->get_binned_max_resolution(sensor_w, sensor_h);
    // With a region 800 wide on a sensor 1920 wide, x can be 1120 at most, so a nudge to 1125 ends
    // at 1120.
    const Orvantel::Roi_Origin origin = Orvantel::clamp_roi_origin(*moved, w, h, sensor_w, sensor_h);
    capture_state.roi_x.store(origin.x);
    capture_state.roi_y.store(origin.y);
    // Posted after both coordinates are stored, so whoever takes up the request finds the new
    // origin and not half of it.
    capture_state.pending_control.store(Orvantel::Control_Id::roi);
    show_roi_origin(roi_x_field, roi_y_field, roi_x_slider, roi_y_slider, origin);
}

// Turns the rectangle drawn on the preview into the camera's region: cut it to the sensor, ask the
// user, align the size to what the camera accepts, then restart the stream with the new size and
// origin. The earlier origin and geometry are held until the restart has succeeded.
void UI__Orvantel_Capture::on_canvas_roi(wxCommandEvent&)
{
    if (capture_dialog_open.load() || !camera)
        return;
    if (!driver()->supports_custom_resolution()) {
        Orvantel::message_box("The connected camera does not support Region of Interest", "Information",
                              wxOK | wxICON_INFORMATION | wxCENTRE, this);
        return;
    }
    // Only the part of the box that lies on the sensor is offered; a box off it is no region.
    uint16_t full_w = 0, full_h = 0;
    driver()->get_binned_max_resolution(full_w, full_h);
    // The result is empty when no usable part of the box is left, and it is tested before any of
    // its values are read.
    const auto on_sensor = Orvantel::Controls::region_on_sensor(
        {capture_state.roi_frame_x1.load(), capture_state.roi_frame_y1.load(), capture_state.roi_frame_w.load(),
         capture_state.roi_frame_h.load()},
        full_w, full_h);
    if (!on_sensor) {
        route_log(Orvantel::Log_Kinds::system, "ROI not applied: the drawn area does not cover the sensor", true);
        return;
    }
    const int drawn_w = on_sensor->width;
    const int drawn_h = on_sensor->height;
    const int x = on_sensor->x;
    const int y = on_sensor->y;
    // Takes the size as arguments but x and y from outside, so the drawn and the aligned size can
    // both be described at the drawn position.
    const auto position = [&](int rw, int rh) {
        return std::to_string(rw) + "x" + std::to_string(rh) + " Position X=" + std::to_string(x) +
               ", Y=" + std::to_string(y);
    };
    const std::string described = "Resolution: " + position(drawn_w, drawn_h);
    log_line("[GLCanvas_Event] Setting ROI values to: " + described, Log_Level::info);
    // Any answer but Yes cancels. No setting has been touched up to here, so returning is all that
    // a cancel needs.
    if (Orvantel::message_box("ROI Area defined to the following values:\n\n" + described +
                                  ".\n\nDo you want to use this ROI setting",
                              "Set Region of Interest", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        log_line("[GLCanvas_Event] ROI Change Cancelled", Log_Level::info);
        return;
    }
    log_line("[MAIN] Requested Resolution: " + position(drawn_w, drawn_h) + " Resolution corrected: 0",
             Log_Level::info);
    // Clamped before the cast, because a plain cast to 16 bits wraps round: 70000 would become
    // 4464.
    uint16_t w = uint16_t(std::clamp(drawn_w, 0, 65535));
    uint16_t h = uint16_t(std::clamp(drawn_h, 0, 65535));
    bool corrected = false;
    // Changes w and h in place and reports through corrected whether it had to. From here on w and
    // h are the region's size, and drawn_w and drawn_h only what was asked for.
    driver()->align_roi_size(w, h, corrected);
    const std::string actual = "Actual Resolution: " + position(w, h) + " Resolution corrected: " +
                               (corrected ? "1" : "0");
    log_line("[MAIN] Setting ROI values to: " + actual, Log_Level::info);

    selections.custom_width = w;
    selections.custom_height = h;
    const int custom_entry = resolution_choice->FindString("Custom Resolution");
    // wxChoice::SetSelection sends no event, so showing the custom entry does not set off a
    // resolution change of its own.
    if (custom_entry != wxNOT_FOUND)
        resolution_choice->SetSelection(custom_entry);
    // The canvas gives the rectangle zero-based on the sensor: drawn at x = 0 is origin 0. The
    // origin is in place before the stream restarts, so that the reopened camera takes it
    // (and never a centred region first).
    uint16_t sensor_w = 0, sensor_h = 0;
    driver()->get_binned_max_resolution(sensor_w, sensor_h);
    // The limit is taken from the aligned size, which can differ from the drawn one. If a width of
    // 920 at x = 1000 were aligned to 928 on a sensor 1920 wide, x could be 992 at most.
    const Orvantel::Roi_Origin origin = Orvantel::clamp_roi_origin({x, y}, w, h, sensor_w, sensor_h);
    // Read before the new values go in below; a failed restart puts them back.
    const int32_t kept_x = capture_state.roi_x.load(), kept_y = capture_state.roi_y.load();
    const Orvantel::Roi_Geometry kept_geometry = roi_geometry;
    capture_state.roi_x.store(origin.x);
    capture_state.roi_y.store(origin.y);
    roi_geometry = {w, h, sensor_w, sensor_h};   // the drawn origin is one of the drawn size
    if (!restart_stream_loop(false)) {
        // The restart failed, so the origin and geometry return to their earlier values and the
        // choice shows the entry held in selections.resolution again.
        capture_state.roi_x.store(kept_x);
        capture_state.roi_y.store(kept_y);
        roi_geometry = kept_geometry;
        select_entry(resolution_choice, selections.resolution);
        log_line("[MAIN] Failed to set ROI", Log_Level::info);
        return;
    }
    show_roi_origin(roi_x_field, roi_y_field, roi_x_slider, roi_y_slider, origin);
    // Stored once more after the restart, so that the request posted next means this origin,
    // whatever the restart did to the two fields.
    capture_state.roi_x.store(origin.x);
    capture_state.roi_y.store(origin.y);
    capture_state.pending_control.store(Orvantel::Control_Id::roi);
    log_line("[MAIN] ROI has been set to: " + actual, Log_Level::info);
}

// Makes Enter in an ROI field act like a move of the slider beside it, so typed and dragged
// positions take the same path.
void UI__Orvantel_Capture::bind_roi_fields()
{
    using Row = std::pair<wxTextCtrl*, wxSlider*>;
    for (const Row& row : {Row{roi_x_field, roi_x_slider}, Row{roi_y_field, roi_y_slider}}) {
        // Copied out of the row because the handler keeps them by value: the list of rows is gone
        // by the time Enter is pressed.
        wxTextCtrl* field = row.first;
        wxSlider* slider = row.second;
        // A pair with a missing control is skipped, and the other pair is still bound.
        if (!field || !slider)
            continue;
        // Handled here: the frame's catch-all for the other fields knows no ROI field.
        field->Bind(wxEVT_TEXT_ENTER, [this, field, slider](wxCommandEvent&) {
            long typed = 0;
            // Text that is no number falls back to the slider's present value, so the position
            // does not change.
            if (!field->GetValue().ToLong(&typed))
                typed = slider->GetValue();
            // Clamped as a long and only then cast to int, so a very large number cannot wrap
            // round. On a slider from 0 to 1120, a typed 5000 becomes 1120.
            slider->SetValue(int(std::clamp<long>(typed, slider->GetMin(), slider->GetMax())));
            // SetValue alone sends no event, so the slider's handler has to be told separately.
            send_slider_event(slider->GetId());
        });
    }
}

// One handler for the preview's display controls, told apart by the event's id. Each case stores
// its choice in capture_state for the threads that read it; where frames come slowly, most cases
// also set display_changed so that the new look need not wait for the next frame.
void UI__Orvantel_Capture::on_transform_control(wxCommandEvent& event)
{
    wxObject* source = event.GetEventObject();
    if (!source) {
        log_line("[MAIN] Transform checkbox is null", Log_Level::info);
        return;
    }
    const bool slow_frames = long_exposure_mode.load();
    const bool slow_or_dslr = slow_frames || engine_mode == Orvantel::Ids::engine_dslr;
    const bool checked = event.IsChecked();
    // ProcessEvent runs the slider's handler before it returns, so the handler's work is done when
    // the lambda ends. The event object is set by hand because a wxScrollEvent built here does not
    // carry one.
    const auto rescore_slider = [](wxSlider* slider) {
        // Handled by the slider code as if the user had moved it.
        wxScrollEvent again(wxEVT_SCROLL_CHANGED, slider->GetId(), slider->GetValue(), wxHORIZONTAL);
        again.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(again);
    };
    switch (event.GetId()) {
    case id_preview_transform_choice: {
        const int entry = preview_transform_choice->GetSelection();
        capture_state.stretch_mode.store(entry);
        frame_rate.quick_refresh();
        update_transform_rows();
        // The sliders that belong to the chosen transform are sent through their handler again, so
        // their present positions take effect with it: both asinh sliders for entry 2, the
        // coefficient slider for 3 and above, none for 0 and 1.
        if (entry == 2) {
            rescore_slider(asinh_stretch_slider);
            rescore_slider(asinh_black_slider);
        } else if (entry >= 3) {
            rescore_slider(transform_coefficient_slider);
        }
        if (slow_or_dslr)
            capture_state.display_changed.store(true);
        break;
    }
    case id_auto_min_max_box: capture_state.track_peak_sample.store(checked); break;
    case id_equalisation_box:
        capture_state.equalise_display.store(checked);
        // The slider and its field can be used only while equalisation is on.
        equalisation_slider->Enable(checked);
        equalisation_field->Enable(checked);
        if (slow_or_dslr)
            capture_state.display_changed.store(true);
        break;
    case id_stretch_extend_box: {
        // Switching the range in either direction also moves the slider to the value that comes
        // with the range; the earlier position is not kept.
        const Orvantel::Slider_Setting range = Orvantel::stretch_range(checked);
        asinh_stretch_slider->SetRange(range.minimum, range.maximum);
        asinh_stretch_slider->SetValue(range.value);
        asinh_stretch_field->SetValue(wxString::Format("%u", unsigned(range.value)));
        // Stored directly, because setting the slider from code sends no scroll event that would
        // do it.
        capture_state.asinh_scale.store(range.value);
        if (slow_frames)
            capture_state.display_changed.store(true);
        break;
    }
    case id_black_extend_box: {
        // The slider holds the black point x 10000, in both ranges.
        const Orvantel::Slider_Setting range = Orvantel::black_point_range(checked);
        asinh_black_slider->SetRange(range.minimum, range.maximum);
        asinh_black_slider->SetValue(range.value);
        // A slider value of 250 is a black point of 0.025, and the field shows it as 0.02500.
        const double black_point = Orvantel::black_point_from_slider(range.value);
        asinh_black_field->SetValue(wxString::Format("%0.5f", black_point));
        capture_state.asinh_offset.store(black_point);
        if (slow_frames)
            capture_state.display_changed.store(true);
        break;
    }
    case id_negative_box:
        capture_state.invert_display.store(checked);
        if (slow_or_dslr)
            capture_state.display_changed.store(true);
        break;
    default: break;
    }
}

// Shows the rows of controls that go with the selected transform and hides the others. A selection
// without a rule leaves the rows as they are, but the layout is still redone.
void UI__Orvantel_Capture::update_transform_rows()
{
    const auto rows = Orvantel::transform_rows_for(preview_transform_choice->GetSelection());
    if (rows) {
        transform_coefficient_row->ShowItems(rows->coefficient);
        asinh_rows->ShowItems(rows->stretch);
        gamma_rows->ShowItems(rows->strength_gamma);
    }
    relayout_controls();
}

// Hides or shows one of three panes. The differences between them are put into a Pane first, so
// one piece of code below serves all three buttons.
void UI__Orvantel_Capture::on_panel_toggle(wxCommandEvent& event)
{
    // first and second give the order in which the splitter is put together again; pane is the one
    // of the two that is hidden. hidden_label is the button's arrow while the pane is away,
    // shown_label while it is there.
    struct Pane {
        wxSplitterWindow* splitter;
        wxWindow* first;
        wxWindow* second;
        wxWindow* pane;
        bool vertical;
        wxString hidden_label, shown_label;
        // A reference into settings.General, so assigning to it changes the setting itself and not
        // a copy.
        bool& minimised;
    };
    const wxString right = Orvantel::to_wx("\u25B6"), left = Orvantel::to_wx("\u25C0"),
                   up = Orvantel::to_wx("\u25B2"), down = Orvantel::to_wx("\u25BC");
    auto& general = settings.General;
    const int id = event.GetId();
    // Any id that is not the left or right button falls through to the bottom one here; the range
    // check below sorts out foreign ids before the button is used. That check needs the three ids
    // to be consecutive, with left lowest and bottom highest.
    wxButton* button = id == id_hide_left_button    ? hide_left_button
                       : id == id_hide_right_button ? hide_right_button
                                                    : hide_bottom_button;
    if (id < id_hide_left_button || id > id_hide_bottom_button || !button)
        return;
    // The splitters are nested: the outer one holds left_splitter and the right pane,
    // left_splitter holds the left pane and centre_splitter, and that one holds the preview above
    // the log.
    Pane pane = id == id_hide_left_button ? Pane{left_splitter, left_pane, centre_splitter, left_pane, true, right,
                                                 left, general.ctrl_left_minimised}
              : id == id_hide_right_button ? Pane{outer_splitter, left_splitter, right_pane, right_pane, true, left,
                                                  right, general.ctrl_right_minimised}
                                           : Pane{centre_splitter, preview_pane, log_panel, log_panel, false, up,
                                                  down, general.ctrl_bottom_minimised};
    if (pane.splitter->IsSplit()) {
        // The argument names the pane to remove; without it wxSplitterWindow would remove the
        // second one, which is wrong for the left pane.
        pane.splitter->Unsplit(pane.pane);
        button->SetLabel(pane.hidden_label);
        pane.minimised = true;
        button->SetToolTip("Click to show controls");
    } else {
        // Unsplit hid the pane, and it has to be visible again before it goes back into the
        // splitter.
        pane.pane->Show();
        // Back at its stored size, which the window's size now may have to shrink.
        const int sash = stored_sash_position(pane.splitter, pane.vertical);
        if (pane.vertical)
            pane.splitter->SplitVertically(pane.first, pane.second, sash);
        else
            pane.splitter->SplitHorizontally(pane.first, pane.second, sash);
        button->SetLabel(pane.shown_label);
        pane.minimised = false;
        button->SetToolTip("Click to hide controls");
    }
    if (id != id_hide_bottom_button)
        pane.pane->Layout();
    update_display_scale(false);
}

// Follows the sashes of the three main splitters, keeps a drag within its limits and stores the
// pane's size. Events of other splitters are passed on untouched.
void UI__Orvantel_Capture::on_sash_moved(wxSplitterEvent& event)
{
    auto* splitter = dynamic_cast<wxSplitterWindow*>(event.GetEventObject());
    if (!splitter || (splitter != outer_splitter && splitter != left_splitter && splitter != centre_splitter)) {
        event.Skip();
        return;
    }
    // Only a drag of the sash says "changing" (and the splitter takes the position given back
    // only from an event that was handled, not skipped); the toolkit reports "changed" also
    // when it moves the sash for a new window size, which is no choice of the user's to store.
    if (event.GetEventType() != wxEVT_SPLITTER_SASH_POS_CHANGING) {
        event.Skip();
    } else {
        // The length is measured along the direction in which the sash moves: the width for panes
        // side by side, the height for panes one above the other.
        const int length = splitter_length(splitter, splitter->GetSplitMode() == wxSPLIT_VERTICAL);
        // A drag to the edge would take the pane off the window without its button knowing.
        int position = Orvantel::limit_sash(event.GetSashPosition(), length);
        // Nor is the side-panel column dragged narrower than its panels.
        if (splitter == left_splitter)
            position = std::max(position, Orvantel::limit_sash(side_column_width(), length));
        // Nor the controls column narrower than its rows.
        if (splitter == outer_splitter)
            position = std::min(position, Orvantel::limit_sash(length - controls_column_width(), length));
        // In an outer splitter 1600 long with a controls column 400 wide, the sash is held at 1200
        // at most, so a drag to 1300 comes back to 1200, provided limit_sash leaves 1200 as it is.
        event.SetSashPosition(position);
        // stored_pane_size gives a reference, so this writes the setting. It uses the limited
        // position and not the one the mouse asked for.
        stored_pane_size(splitter) = Orvantel::setting_for_sash(position, length, pane_edge(splitter));
    }
    // Done for a drag and for a move by the toolkit alike, since both change the room the preview
    // has.
    capture_state.view_scale_changed.store(true);
    update_display_scale(true);
    Layout();
}

// Handles the software white balance button and the algorithm choice. software_wb_mode is 0 when
// off, 1 when on, and 2 when on with the apply-saved box ticked.
void UI__Orvantel_Capture::on_wb_control(wxCommandEvent& event)
{
    if (event.GetId() == id_software_wb_button) {
        if (capture_state.software_wb_mode.load() <= 0) {
            software_wb_button->SetLabel("Orv White Balance: ON");
            wb_apply_saved_box->Enable();
            wb_brightness_box->Enable();
            wb_algorithm_choice->Enable();
            // The box keeps its tick while the balance is off, so switching on reads it again:
            // ticked gives 1 + 1 = 2, unticked gives 1.
            capture_state.software_wb_mode.store(1 + (wb_apply_saved_box->GetValue() ? 1 : 0));
            log_line("[MAIN] Orv White activated", Log_Level::info);
        } else {
            software_wb_button->SetLabel("Orv White Balance: OFF");
            wb_apply_saved_box->Disable();
            wb_brightness_box->Disable();
            wb_algorithm_choice->Disable();
            capture_state.software_wb_mode.store(0);
            log_line("[MAIN] Orv White balance disabled", Log_Level::info);
        }
    } else if (event.GetId() == id_wb_algorithm_choice) {
        capture_state.software_wb_algorithm.store(wb_algorithm_choice->GetSelection());
    }
    if (long_exposure_mode.load() || engine_mode == Orvantel::Ids::engine_dslr)
        capture_state.display_changed.store(true);
}

// Handles the two option boxes. Neither can switch the balance on: while it is off, no mode or
// correction is stored here.
void UI__Orvantel_Capture::on_wb_option_check(wxCommandEvent& event)
{
    const bool on = capture_state.software_wb_mode.load() > 0;
    const bool checked = event.IsChecked();
    if (event.GetId() == id_wb_brightness_box) {
        if (on) {
            capture_state.wb_brightness_correction.store(checked);
            log_line(checked ? "[MAIN] Orv white balance brightness correction activated"
                             : "[MAIN] Orv white balance brightness NOT correction activated", Log_Level::info);
        }
    } else if (event.GetId() == id_wb_apply_saved_box) {
        // The camera's own answer counts when there is one; otherwise the stored debayer setting
        // decides.
        const bool needs_debayer = camera ? driver()->needs_debayer() : capture_state.debayer_enabled.load();
        if (capture_state.debayer_output.load() != 2 && needs_debayer) {
            Orvantel::message_box("You must select 'Debayer FULL' to use this option.", "Invalid Configuration",
                                  wxOK | wxICON_ERROR | wxCENTRE, this);
            // SetValue on a checkbox sends no event, so taking the tick back does not run this
            // handler a second time.
            wb_apply_saved_box->SetValue(false);
        } else if (on) {
            // The same coding as in on_wb_control, so 1 or 2 and never 0: the box changes what is
            // saved and leaves the balance on.
            capture_state.software_wb_mode.store(1 + (checked ? 1 : 0));
            log_line(checked ? "[MAIN] Orv white balance will save corrected data"
                             : "[MAIN] Orv white balance will NOT save corrected data", Log_Level::info);
        }
    }
    if (long_exposure_mode.load() || engine_mode == Orvantel::Ids::engine_dslr)
        capture_state.display_changed.store(true);
}

// Message 1000045: the preview canvas has a drawn rectangle.
void UI__Orvantel_Capture::on_roi_defined(wxCommandEvent& event)
{
    // The event is passed on only for the signature. on_canvas_roi reads the rectangle from the
    // roi_frame fields of capture_state, so these must be filled in before the message is handled.
    on_canvas_roi(event);
}
