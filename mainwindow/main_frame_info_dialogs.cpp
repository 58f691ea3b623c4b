// The information dialogs of the Help menu, the System Log window, the reticle and saturation
// dialogs of the display menu, and the version check (automatic at start-up, or from the menu
// and the "Check for New Version" button).
#include "mainwindow/main_frame.h"

#include "app/log.h"
#include "app/settings_files.h"
#include "app/version_info.h"
#include "app/widgets/dialog_placement.h"
#include "dialogs/info/ui_about_dialog.h"
#include "dialogs/info/ui_donation.h"
#include "dialogs/info/ui_log_window.h"
#include "dialogs/info/ui_system_information.h"
#include "dialogs/info/version_check.h"
#include "dialogs/preview_options/ui_options_reticle.h"
#include "dialogs/preview_options/ui_options_saturation.h"
#include "mainwindow/window_ids.h"

#include <wx/app.h>

#include <cstdlib>

using namespace Orvantel::Window_Ids;

namespace {

// Each deletes itself once its loop ends; it opens at its content's size over the main window.
template <typename Dialog> Dialog* placed(Dialog* dialog)
{
    Orvantel::Widgets::place_on_parent(dialog);
    Orvantel::Widgets::close_on_escape(dialog);
    // Handing back the same pointer with its own type lets the caller chain ShowModal() to the
    // creation, so placing and the Escape binding are done before the dialog is seen.
    return dialog;
}

} // namespace

// Each dialog runs modally, so whatever follows ShowModal() in a case runs after the user has
// closed it and sees the values the dialog left behind.
void UI__Orvantel_Capture::on_menu_information(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case menu_system_log: placed(new UI__LogWindow("System Log"))->ShowModal(); break;
    case menu_about: placed(new UI__AboutDialog("About"))->ShowModal(); break;
    case menu_system_information: placed(new UI__AboutSystem_Dialog("System Information"))->ShowModal(); break;
    case menu_donate: placed(new UI__Options_Donation("Donate", settings.General.donation_page))->ShowModal(); break;
    case menu_saturation_sensitivity: {
        // The camera pointer is tested first, so driver() is not called when no camera is
        // connected; the dialog then gets false, as for a camera outside its 16-bit mode.
        const bool sixteen_bit = camera && driver()->is_16bit_mode();
        placed(new UI_Options_Saturatiton("Saturation Sensitivity", &capture_state, sixteen_bit))->ShowModal();
        // The dialog works on capture_state directly and may have changed the markers, so the menu
        // tick is taken again from the value; anything but 0 counts as on.
        set_menu_check(menu_show_saturation, capture_state.saturation_markers.load() != 0);
        break;
    }
    case menu_reticle_configuration:
        placed(new UI_Options_Reticle("Custom Reticle Configuration", &settings.Reticle_Custom))->ShowModal();
        try {
            Orvantel::write_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
        } catch (const std::exception&) {
            log_line("[MAIN] Unable to save configuration", Log_Level::error);
        }
        break;
    default: break;
    }
}

void UI__Orvantel_Capture::on_menu_check_version(wxCommandEvent&)
{
    start_version_check(true);
}

void UI__Orvantel_Capture::start_version_check(bool manual)
{
    // One check runs at a time. A menu request that meets a running automatic check starts nothing
    // but sets version_check_asked, and version_check_done then presents the automatic result as a
    // manual one (false || true gives true).
    if (version_task && !version_task->finished()) {
        version_check_asked = version_check_asked || manual;
        return;
    }
    version_task.reset();
    Orvantel::Version_Service service;
    service.address = settings.General.version_service;
    // The test runner points every window it starts at a closed loopback port, so that tests
    // never reach the real service.
    if (const char* forced = std::getenv("ORV_VERSION_SERVICE"); forced && *forced)
        service.address = forced;
    Orvantel::Version_Record record;
    const std::string running = Orvantel::get_software_version(record);
    // The weak pointer does not keep its object alive: once the last owner has gone, lock() gives
    // null and the late result is dropped before any member of the frame is used.
    const std::weak_ptr<int> alive = version_frame_alive;
    version_task = std::make_unique<Orvantel::Version_Check_Task>(
        service, running, [this, alive, manual](const Orvantel::Version_Check_Result& result) {
            // CallAfter moves the result to the GUI thread's event loop. The result is copied into
            // the inner lambda because the reference need not outlive the task's callback, and
            // alive is tested when the queued call runs, not when it is queued.
            wxTheApp->CallAfter([this, alive, manual, result] {
                if (alive.lock())
                    version_check_done(result, manual);
            });
        });
}

void UI__Orvantel_Capture::version_check_done(const Orvantel::Version_Check_Result& result, bool manual)
{
    if (closing.load())
        return;
    manual = manual || version_check_asked;
    // Cleared as soon as it is used, otherwise the next automatic check would also be presented as
    // manual.
    version_check_asked = false;
    Orvantel::Version_Record record;
    const bool before = settings.General.version_check;
    Orvantel::present_version_check(result, manual ? "New Version" : "Auto Version Check", manual,
                                    &settings.General.version_check, Orvantel::get_software_version(record),
                                    settings.General.download_page);
    set_menu_check(menu_version_check_option, settings.General.version_check);
    // The presentation gets a pointer to the setting and may change it. An automatic check writes
    // the settings file just when the value differs from the one held before, so an unchanged
    // start-up causes no write here.
    if (!manual && settings.General.version_check != before) {
        try {
            Orvantel::write_main_settings(settings, connection_monitor_settings, buffer_settings, preview_mode);
        } catch (const std::exception&) {
            log_line("[MAIN] Unable to save configuration", Log_Level::error);
        }
    }
}
