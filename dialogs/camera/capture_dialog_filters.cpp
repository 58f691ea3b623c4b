// The capture dialog's filter wheel and motion detection rows.
#include "dialogs/camera/capture_dialog_logic.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "camera/motion_settings.h"
#include "equipment/filter_wheel_engine.h"

#include <stdexcept>
#include <string>

namespace Orvantel {

void Capture_Dialog_Logic::fill_filter_list()
{
    view_state.filters.clear();
    view_state.filter_selection = -1;
    try {
        for (int slot = 0; slot < wheel->slot_count(); ++slot)
            view_state.filters.push_back(wheel->filter_name(slot));
        view_state.filter_selection = wheel->get_position() - 1;
    } catch (const std::exception& e) {
        box(std::string("Filter wheel error: \n\n") + e.what() +
                "\n\nPlease check the connections to the filter wheel and restart the software.",
            "Error", wxOK | wxICON_ERROR | wxCENTRE);
        view_state.filter_rows_shown = false;
    }
}

void Capture_Dialog_Logic::set_filter_wheel(bool attached, FilterWheel_Engine* w)
{
    wheel = attached ? w : nullptr;
    wheel_present = attached && w;
    view_state.filter_rows_shown = wheel_present;
    if (wheel_present) {
        fill_filter_list();
        view_state.programs.push_back("Manual");
        view_state.program_selection = 0;
    }
    show_settings_summary();
}

void Capture_Dialog_Logic::move_filter_wheel(int entry)
{
    if (!wheel)
        return;
    log_line_value("[CAPTURE] FW Moving to position: ", entry, Log_Level::info);
    enable_controls(false);
    view_state.filter_selection = entry;
    clear_table();
    set_cell(1, 1, "MOVING FILTER WHEEL");
    set_cell(2, 1, "TO FILTER POSITION");
    set_cell(3, 1, "---> " + (entry >= 0 && entry < int(view_state.filters.size()) ? view_state.filters[size_t(entry)]
                                                                                   : std::string()));
    try {
        wheel->move_to_position(entry);
        show_settings_summary();
        host.post_to_main(Capture_Messages::filter_wheel_changed, -1);
        log_line_value("[CAPTURE] FW at position: ", entry, Log_Level::info);
    } catch (const std::exception& e) {
        box(std::string("The system was unable to change the position of your filter wheel. The exact error "
                        "is detailed below.\n\n---> ") +
                e.what() +
                "\n\nPlease check your connection and if necessary restart the software or reboot your "
                "computer.",
            "Error", wxOK | wxICON_ERROR | wxCENTRE);
        show_settings_summary();
        log_line(std::string("[CAPTURE] FW Error: ") + e.what(), Log_Level::error);
    }
    enable_controls(true);
    view_state.pause_enabled = false;
    view_state.stop_enabled = false;
}

void Capture_Dialog_Logic::enable_motion_detection(bool shown)
{
    view_state.motion_row_shown = shown;
    if (state.motion_settings)
        state.motion_settings.load()->active = view_state.motion_selection == 0;
}

void Capture_Dialog_Logic::on_motion_switch(int entry)
{
    view_state.motion_selection = entry;
    if (state.motion_settings)
        state.motion_settings.load()->active = entry == 0;
}

} // namespace Orvantel
