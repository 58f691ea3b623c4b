// The main frame's static event table, and its window and menu handlers.
#include "main_frame.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"

#include <wx/menu.h>

#include <fstream>

// clang-format off
wxBEGIN_EVENT_TABLE(UI__Orvantel_Capture, Orvantel_Primary_UI)
    EVT_MENU(10000, UI__Orvantel_Capture::on_menu_exit)
    EVT_MENU(10012, UI__Orvantel_Capture::on_menu_version_check_option)
    EVT_MENU(10009, UI__Orvantel_Capture::on_menu_remember_size)
    EVT_MENU(10011, UI__Orvantel_Capture::on_menu_debug_mode)
    EVT_COMMAND(1000075, wxEVT_CHECKBOX, UI__Orvantel_Capture::on_histogram_panel_changed)
    EVT_CLOSE(UI__Orvantel_Capture::on_close_window)
    EVT_SYS_COLOUR_CHANGED(UI__Orvantel_Capture::on_system_colours_changed)
    EVT_SIZE(UI__Orvantel_Capture::on_size)
    EVT_MAXIMIZE(UI__Orvantel_Capture::on_maximize)
    // Stream and lifecycle: Connect Camera and the program timers.
    EVT_BUTTON(12042, UI__Orvantel_Capture::on_connect_camera)
    EVT_COMMAND(17001, EVT_ORV_TIMER, UI__Orvantel_Capture::on_exposure_progress_timer)
    EVT_COMMAND(17002, EVT_ORV_TIMER, UI__Orvantel_Capture::on_progress_pulse_timer)
    EVT_COMMAND(17003, EVT_ORV_TIMER, UI__Orvantel_Capture::on_cooler_timer)
    EVT_COMMAND(17004, EVT_ORV_TIMER, UI__Orvantel_Capture::on_connection_monitor_timer)
#define ORV_TABLE_ROW(message_id, handler) EVT_COMMAND(message_id, wxEVT_TEXT, UI__Orvantel_Capture::handler)
    ORV_WORKER_MESSAGES(ORV_TABLE_ROW)
#undef ORV_TABLE_ROW
    // Last: a worker message without a row of its own is logged rather than lost.
    EVT_COMMAND(wxID_ANY, wxEVT_TEXT, UI__Orvantel_Capture::on_unrouted_message)
wxEND_EVENT_TABLE()
// clang-format on

void UI__Orvantel_Capture::on_unrouted_message(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id < Orvantel::Ids::msg_first || id > Orvantel::Ids::msg_last) {
        event.Skip();   // typing in a text entry of the window
        return;
    }
    log_line("[EVENTS] Message " + std::to_string(id) + " has no handler, ignored: " + event.GetString().utf8_string(),
             35);
}

void UI__Orvantel_Capture::on_close_window(wxCloseEvent& event)
{
    // A close that may not be refused (the session ends) skips the question.
    if (!event.CanVeto()) {
        close_on_signal();
        return;
    }
    event.Veto();
    exit_routine();
}

void UI__Orvantel_Capture::on_size(wxSizeEvent& event)
{
    event.Skip();
}

void UI__Orvantel_Capture::on_maximize(wxMaximizeEvent& event)
{
    Layout();
    event.Skip();
}

void UI__Orvantel_Capture::on_system_colours_changed(wxSysColourChangedEvent&) {}

void UI__Orvantel_Capture::on_menu_exit(wxCommandEvent&)
{
    exit_routine();
}

void UI__Orvantel_Capture::on_menu_remember_size(wxCommandEvent& event)
{
    settings.General.start_size_auto = event.IsChecked();
}

void UI__Orvantel_Capture::on_menu_version_check_option(wxCommandEvent& event)
{
    settings.General.version_check = event.IsChecked();
}

void UI__Orvantel_Capture::on_histogram_panel_changed(wxCommandEvent&)
{
    relayout_controls();
}

void UI__Orvantel_Capture::on_menu_debug_mode(wxCommandEvent& event)
{
    // The toolkit has toggled the check mark already.
    const bool on = event.IsChecked();
    wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(10011) : nullptr;
    const std::string question =
        on ? "This option will activate Orvantel Zivizuv's debugging mode.\n\nThis mode is intended to help the "
             "developer track down problems and so it should not be routinely used. Once activated, this mode will "
             "write a debugging log into your data directory.\n\nDo you want to activate the debugging mode?"
           : "This option will deactivate Orvantel Zivizuv's debugging mode.\n\nDo you want to continue?";
    if (Orvantel::message_box(question, "Debugging Mode", wxYES_NO | wxICON_QUESTION | wxCENTRE, this) != wxYES) {
        if (item)
            item->Check(!on);
        return;
    }
    Orvantel::message_box("Please restart Orvantel Zivizuv and then use the software in the usual way.",
                          "Information", wxOK | wxICON_INFORMATION | wxCENTRE, this);
    std::ofstream marker(Orvantel::user_config_dir() + "/.Orvantel/debug_state", std::ios::out | std::ios::trunc);
    if (marker.is_open())
        marker << (on ? 1 : 0);
}
