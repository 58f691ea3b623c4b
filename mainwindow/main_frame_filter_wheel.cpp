// The filter wheel of the Filter Wheel menu: one menu entry per slot (ids 10052 + slot), moves,
// the per-filter exposure ratios and the disconnect. GUI thread; every wheel call blocks until
// the wheel answers and is guarded.
#include "main_frame.h"

#include "dialogs/camera/ui_capture_dialog.h"

#include "app/log.h"
#include "camera/cam_processor.h"
#include "app/message_service.h"
#include "app/widgets/indicators.h"
#include "app/widgets/qz_controls.h"
#include "app/wx_text.h"
#include "equipment/filter_wheel_engine.h"
#include "mainwindow/window_options.h"
#include "mainwindow/window_ids.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>

using namespace Orvantel::Window_Ids;

namespace {

// Slot indexes are zero-based here, so slot 2 has the id first_position_entry + 2. Building,
// finding, moving and removing entries all rely on this one mapping.
constexpr int first_position_entry = menu_wheel_first_position;

} // namespace

// Takes ownership of new_wheel; the wheel held before is released by the reset. Nothing is removed
// from the menu here, so the slot entries of an earlier wheel must already be gone, as
// disconnect_filter_wheel leaves it.
void UI__Orvantel_Capture::attach_filter_wheel(FilterWheel_Engine* new_wheel)
{
    wheel.reset(new_wheel);
    if (wheel)
        rebuild_filter_menu(false);
}

// Works in two guarded stages: first the move, then the menu and the exposure that follow from the
// new position. A failed move returns before the second stage, so the menu and the exposure stay
// as they were.
void UI__Orvantel_Capture::move_filter_wheel(int menu_id)
{
    if (!wheel)
        return;
    // The connection monitor rests while the wheel moves. It is armed again in apply_filter_ratio,
    // once the new exposure is set.
    if (monitor_timer)
        monitor_timer->stop();
    try {
        // Turns the menu id back into a slot: first_position_entry + 2 gives i = 2, logged as
        // position 3 and sent as index 2. An id outside the wheel's slots moves nothing.
        for (int i = 0; i < wheel->slot_count(); ++i) {
            if (menu_id != first_position_entry + i)
                continue;
            log_line_value("[MAIN] FW Moving filter to position: ", i + 1, Log_Level::info);
            wheel->move_to_position(i);
        }
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("The system was unable to change the position of your filter wheel. The "
                                          "exact error is detailed below.\n\n") +
                                  e.what() +
                                  "\n\nPlease check your connection and if necessary restart the software or reboot "
                                  "your computer.",
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        log_line("[MAIN] FW Unable to move the filter wheel", Log_Level::error);
        return;
    }
    try {
        // get_position counts from 1 while the slot indexes count from 0. The menu is rebuilt
        // first, so its labels show the new position, and then the exposure follows the new
        // filter.
        const int position = wheel->get_position();
        rebuild_filter_menu(true);
        apply_filter_ratio();
        log_line_value("[MAIN] FW Current position: ", position, Log_Level::info);
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        log_line("[MAIN] FW Unable to get current position", Log_Level::error);
    }
}

// Pass remove_old as true when slot entries are already in the menu, or they would be appended
// twice. Exceptions from the wheel end here in a message box and do not reach the caller.
void UI__Orvantel_Capture::rebuild_filter_menu(bool remove_old)
{
    if (!wheel || !filter_wheel_menu)
        return;
    try {
        // Read before the labels are made, because the label text depends on whether the ratios
        // are in use.
        use_exposure_ratios = filter_wheel_menu->IsChecked(menu_wheel_exposure_ratios);
        if (remove_old)
            for (int i = 0; i < wheel->slot_count(); ++i)
                if (filter_wheel_menu->FindItem(first_position_entry + i))
                    filter_wheel_menu->Destroy(first_position_entry + i);
        const int position = wheel->get_position();
        for (int i = 0; i < wheel->slot_count(); ++i) {
            const int id = first_position_entry + i;
            // The last argument marks the current filter: at position 3 it is true for i = 2 only.
            const std::string label = Orvantel::filter_menu_label(i, wheel->filter_name(i), wheel->exposure_ratio(i),
                                                                  use_exposure_ratios, position == i + 1);
            filter_wheel_menu->Append(id, Orvantel::to_wx(label));
            Bind(wxEVT_MENU, [this](wxCommandEvent& event) { move_filter_wheel(event.GetId()); }, id);
        }
        // Reached only when every slot has its entry. If the wheel throws earlier, the connect and
        // disconnect entries keep their state.
        filter_wheel_menu->Enable(menu_wheel_connect, false);
        filter_wheel_menu->Enable(menu_wheel_disconnect, true);
    } catch (const std::exception& e) {
        Orvantel::message_box(e.what(), "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
}

int64_t UI__Orvantel_Capture::ratio_exposure(double ratio)
{
    // The base is the slider and not the exposure in force, which may already carry a ratio.
    // Successive filter changes therefore do not multiply on top of each other.
    const int64_t slider = exposure_slider ? exposure_slider->get_value() : capture_state.exposure.load();
    const int32_t units = camera ? driver()->get_exposure_units_per_ms() : 1;
    // The helper gets the exposure limits and the mode along with the ratio, and hands back its
    // log lines with the value, which are written here.
    const Orvantel::Ratio_Exposure r =
        Orvantel::ratio_exposure_value(slider, ratio, exposure_minimum, exposure_maximum, long_exposure_mode, units);
    for (const std::string& line : r.log)
        log_line(line, Log_Level::info);
    return r.value;
}

void UI__Orvantel_Capture::write_progress_text(const wxString& text)
{
    if (tool_progress)
        tool_progress->set_text(text);
    // The new text may need another width, so the sizer is laid out again after the text is set.
    if (tool_progress_sizer)
        tool_progress_sizer->Layout();
}

// Shows the exposure already stored in capture_state, so the scaled value must be stored first.
// The wheel calls may throw; apply_filter_ratio calls this inside its try block.
void UI__Orvantel_Capture::show_filter_ratio()
{
    if (!wheel)
        return;
    // At least 1, because it divides below. With 1000 units per ms, an exposure of 50000 and a
    // ratio of 2, the text reads "Filter Ratio: 2.0 = 50 ms"; fractions of a millisecond are cut
    // off.
    const int32_t units = camera ? std::max<int32_t>(1, driver()->get_exposure_units_per_ms()) : 1;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f", wheel->exposure_ratio(wheel->get_position() - 1));
    write_progress_text(wxString::Format("Filter Ratio: %s = %lld ms", ratio,
                                         static_cast<long long>(capture_state.exposure.load() / units)));
}

// Brings the exposure in line with the current filter and the menu's check mark: slider value
// times ratio handling when checked, the plain slider value when not.
void UI__Orvantel_Capture::apply_filter_ratio()
{
    if (filter_wheel_menu)
        use_exposure_ratios = filter_wheel_menu->IsChecked(menu_wheel_exposure_ratios);
    if (!control_flag(Orvantel::Control_Id::exposure)) {
        log_line("[MAIN] Filter wheel offsets are not available for cameras which don't have an exposure control", Log_Level::info);
        return;
    }
    if (monitor_timer)
        monitor_timer->stop();
    if (use_exposure_ratios && wheel) {
        log_line("[MAIN] Filter Wheel, using exposure offsets", Log_Level::info);
        try {
            // Stored before the progress display is refreshed, since both display paths read
            // capture_state.exposure.
            capture_state.exposure = ratio_exposure(wheel->exposure_ratio(wheel->get_position() - 1));
            if (long_exposure_mode)
                restart_long_exposure_progress();
            else
                show_filter_ratio();
            arm_connection_monitor();
        } catch (const std::exception& e) {
            Orvantel::message_box(std::string("Filter wheel error.\n\n") + e.what(), "Error",
                                  wxOK | wxICON_ERROR | wxCENTRE, this);
            // Leaves before pending_control is set, so a wheel error does not request an exposure
            // update.
            return;
        }
    } else {
        log_line("[MAIN] Filter Wheel, not using exposure offsets", Log_Level::info);
        if (exposure_slider)
            capture_state.exposure = exposure_slider->get_value();
        if (long_exposure_mode) {
            restart_long_exposure_progress();
            write_progress_text("Long Exposure Mode");
        } else {
            write_progress_text("Short Exposure Mode");
        }
        arm_connection_monitor();
    }
    // Set after the exposure value, so whoever acts on the request finds the new value in place.
    capture_state.pending_control = Orvantel::Control_Id::exposure;
}

void UI__Orvantel_Capture::disconnect_filter_wheel()
{
    if (!wheel)
        return;
    // A wheel that cannot be closed stays connected: the user may try again.
    try {
        wheel->close_wheel();
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Unable to close the filter wheel. The exact error is detailed below.\n\n") +
                                  e.what(),
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
        return;
    }
    if (monitor_timer)
        monitor_timer->stop();
    try {
        if (filter_wheel_menu) {
            // The closed wheel object is still needed for its slot count, so it is released only
            // after this loop.
            for (int i = 0; i < wheel->slot_count(); ++i)
                if (filter_wheel_menu->FindItem(first_position_entry + i))
                    filter_wheel_menu->Destroy(first_position_entry + i);
            filter_wheel_menu->Enable(menu_wheel_connect, true);
            for (int id : {menu_wheel_disconnect, menu_wheel_configuration, menu_wheel_exposure_ratios})
                filter_wheel_menu->Enable(id, false);
        }
        // Back to the slider value, which drops the ratio of the last filter.
        if (exposure_slider)
            capture_state.exposure = exposure_slider->get_value();
        capture_state.pending_control = Orvantel::Control_Id::exposure;
        wheel.reset();
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Unable to close the filter wheel. The exact error is detailed below.\n\n") +
                                  e.what(),
                              "Error", wxOK | wxICON_ERROR | wxCENTRE, this);
    }
    if (long_exposure_mode) {
        // Set here as well, because an exception in the block above may have skipped it and the
        // gauge is computed from this value.
        if (exposure_slider)
            capture_state.exposure = exposure_slider->get_value();
        // The text is cleared only when the exposure was really cancelled; otherwise it stays
        // while the old exposure runs on.
        if (restart_long_exposure_progress())
            write_progress_text("");
    } else {
        write_progress_text("Short Exposure Mode");
    }
    arm_connection_monitor();
    use_exposure_ratios = false;
    // The dialog is told with a null wheel. One that is already closing is left alone.
    if (capture_dialog_open.load() && capture_dialog && !capture_dialog->is_closing())
        capture_dialog->set_filter_wheel(false, nullptr);
    log_line("EVENTS: FW Disconnected", Log_Level::info);
}

// A running long exposure is cancelled so the new length takes over at once (the gauge starts
// again from the new length); a driver that refuses gets the gauge refilled when its exposure
// ends. True when the exposure was cancelled.
bool UI__Orvantel_Capture::restart_long_exposure_progress()
{
    // A result of 0 means the exposure was not cancelled. Having no camera takes the same path.
    if (!camera || camera->cancel_exposure(0) == 0) {
        progress_refresh_pending = true;
        return false;
    }
    const int32_t units = std::max<int32_t>(1, driver()->get_exposure_units_per_ms());
    const int64_t ms = capture_state.exposure.load() / units;
    if (tool_progress) {
        // Maximum and value are equal, so the gauge starts full: 5000000 units at 1000 per ms give
        // 5000 for both.
        tool_progress->set_max(static_cast<int32_t>(ms));
        tool_progress->set_value(static_cast<int32_t>(ms));
    }
    exposure_progress_ms = ms;
    return true;
}
