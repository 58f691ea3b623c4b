/*
 * Runs the part of the main frame that ties the log pane, the advanced configuration, the side
 * panels and the plate-solving dialogs together. The constructor sets up a log router without list
 * boxes and binds the program's own events; attach_log_views then swaps in a router that writes to
 * the list boxes, and load_advanced_config reads the configuration and builds the panels on it.
 * From there on, events reach the frame first, which logs them, opens a modal dialog, or passes
 * them to a panel or an open dialog. Panels hold pointers to members of this frame, so the order
 * of building and of teardown in the destructor matters.
 */
#include "primary_ui_02.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "app/settings_files.h"
#include "app/stored_files.h"
#include "app/version_info.h"
#include "app/wx_text.h"
#include "panels/controls_camera.h"
#include "panels/controls_filterwheel.h"
#include "panels/controls_focuser.h"
#include "panels/controls_general.h"
#include "panels/controls_guider.h"
#include "panels/controls_stacking.h"
#include "panels/controls_mount.h"
#include "panels/geo_chrono_handler.h"
#include "solving/ui_astrometrics_image.h"
#include "solving/ui_astrometry.h"
#include "solving/ui_meridian_flip.h"
#include "mainwindow/window_ids.h"

#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/wupdlock.h>

#include <sys/stat.h>

using namespace Orvantel::Window_Ids;

namespace Ids = Orvantel::Ids;

namespace {

// A log view over one list box of the pane.
class List_Box_View : public Orvantel::Log_List {
public:
    explicit List_Box_View(wxListBox* box) : box(box) {}
    void insert_first(const std::string& line) override
    {
        // Newest line on top: with A, B in the box, inserting C gives C, A, B, and remove_last
        // then drops B. The selection moves to row 0 with it.
        box->Insert(Orvantel::to_wx(line), 0);
        box->SetSelection(0);
    }
    unsigned count() const override { return box->GetCount(); }
    // The box must hold at least one line: GetCount is unsigned, so 0 - 1 would wrap to the
    // largest value and not name a row.
    void remove_last() override { box->Delete(box->GetCount() - 1); }
    void clear() override { box->Clear(); }

private:
    // Borrowed: the view forwards to the box and does not delete it.
    wxListBox* box;
};

// True for whatever stat can reach, a directory included. A path that cannot be reached, for
// instance for lack of permission on a parent directory, counts as absent.
bool file_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

Orvantel_Primary_UI_02::Orvantel_Primary_UI_02(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE, "frame")
{
    // No list boxes exist yet, but route_log and route_indi_log use the router without a null
    // check, so one has to be there from the start.
    router = std::make_unique<Orvantel::Log_Router>(
        nullptr, nullptr, nullptr, [](const std::string& line) { log_line(line, Log_Level::info); });
    Bind(EVT_ORV_QZ, &Orvantel_Primary_UI_02::on_indi_log_event, this, Ids::qz_device_message);
    // These ids and the cases of on_qz_event belong together: an id missing here does not reach
    // that switch, and one without a case there is dropped silently.
    for (int id : {Ids::qz_log_line, Ids::qz_plate_solve_request, Ids::qz_solve_image_request,
                   Ids::qz_meridian_flip_request, Ids::qz_star_field_image_request, Ids::qz_restore_save_request,
                   Ids::qz_slew_complete, Ids::qz_relayout, Ids::qz_solved_position, Ids::qz_offset_suspended,
                   Ids::qz_offset_restored})
        Bind(EVT_ORV_QZ, &Orvantel_Primary_UI_02::on_qz_event, this, id);
    // Binds the whole range, both ends included, so it relies on the camera property ids being
    // consecutive; an id inserted between the two ends goes to the camera panel too.
    for (int id = Ids::qz_camera_switch_defined; id <= Ids::qz_camera_disconnected; ++id)
        Bind(EVT_ORV_QZ, &Orvantel_Primary_UI_02::on_camera_property_event, this, id);
    // The window's site until a site profile is loaded (Greenwich); not marked as set.
    observing_site.latitude = 51.476852;
    observing_site.longitude = -0.0005;
    observing_site.elevation = 46;
}

Orvantel_Primary_UI_02::~Orvantel_Primary_UI_02()
{
    // The frame is being destroyed: the box has no parent.
    save_advanced_config(nullptr);
    // The mount panel stops the mount and deletes its client, which reads the site and the
    // configuration: it goes while both still exist, not with the rest of the window tree.
    delete mount_panel;
    // Deleting a child window also takes it out of its parent's list, so the frame does not
    // destroy it a second time. The null makes the handlers' checks skip it from here on.
    mount_panel = nullptr;
    // Comes after the mount panel, which was given this pointer when it was built.
    delete geo_handler;
    geo_handler = nullptr;
    // release() gives up ownership without deleting, so the records outlive the frame when
    // something else still uses them.
    if (keep_shared_records)
        (void)target_storage.release();
    log_line(log_prefix + "Primary 02 - Destructor completed", Log_Level::info);
}

// Writes the configuration unless the file on disk must be preserved. Once the flag has dropped to
// false here, later calls leave the file alone as well. box_parent is the parent of the error box
// and may be null.
void Orvantel_Primary_UI_02::save_advanced_config(wxWindow* box_parent)
{
    // Read only in part at start-up: kept as it is too.
    if (advanced_config_writable &&
        Orvantel::is_kept_unreadable(
            Orvantel::config_path(Orvantel::instance_base_name("adv_config"), true).utf8_string()))
        advanced_config_writable = false;
    if (advanced_config_writable) {
        // The destructor calls this method, and an exception leaving a destructor ends the
        // program, so a failed write is logged and shown here instead of being passed on.
        try {
            Orvantel::write_advanced_config(advanced_config);
            log_line(log_prefix + "Written adv config", Log_Level::info);
        } catch (const std::exception& e) {
            log_line(log_prefix + "Unable to write config, defaults will be used: " + e.what(), Log_Level::info);
            Orvantel::message_box(
                std::string("Unable to write config settings. The exact error is detailed below:\n\n") + e.what(),
                "Error", wxOK | wxICON_ERROR | wxCENTRE, box_parent);
        }
    } else {
        log_line(log_prefix + "Advanced config was not readable at start-up, the file is left as it is",
                 Log_Level::info);
    }
}

// Replaces the constructor's router, so lines routed before this call do not appear in the boxes.
// The three boxes must exist, since the views use them unchecked, and the views are made first
// because the router takes plain pointers to them.
void Orvantel_Primary_UI_02::attach_log_views(wxListBox* orv, wxListBox* indi, wxListBox* combined)
{
    orv_log_list = orv;
    indi_log_list = indi;
    combined_log_list = combined;
    orv_view = std::make_unique<List_Box_View>(orv);
    indi_view = std::make_unique<List_Box_View>(indi);
    combined_view = std::make_unique<List_Box_View>(combined);
    router = std::make_unique<Orvantel::Log_Router>(orv_view.get(), indi_view.get(), combined_view.get(),
                                                    [](const std::string& line) { log_line(line, Log_Level::info); });
}

// Meant to run once, as each call creates a new set of panels. A failed read is not fatal: the
// panels are then built on whatever advanced_config holds.
void Orvantel_Primary_UI_02::load_advanced_config(wxWindow* parent, wxSizer* sizer)
{
    const std::string path =
        Orvantel::config_path(Orvantel::instance_base_name("adv_config"), true).utf8_string();
    // Looked up before the read, to decide what a failure means. File absent and read throws:
    // present is false, the flag becomes true and the next save may create the file. File there
    // but damaged: present is true, the flag becomes false and the save leaves it untouched.
    const bool present = file_exists(path);
    try {
        Orvantel::read_advanced_config(advanced_config);
        log_line(log_prefix + "Read advanced config", Log_Level::info);
    } catch (const std::exception& e) {
        // A file that is there but unreadable keeps the user's values on disk.
        advanced_config_writable = !present;
        // On a first run a failed read is expected, so the user sees a plain notice without the
        // error text.
        if (first_run) {
            route_log(Orvantel::Log_Kinds::system, "First time run, using install defaults", true);
        } else {
            log_line(log_prefix + "Unable to read config, defaults will be used: " + e.what(), Log_Level::info);
            route_log(Orvantel::Log_Kinds::system,
                      std::string("Unable to read config, default values will be used. Error: ") + e.what(), true);
        }
    }

    // Has to exist before the general and mount panels, which receive the pointer's value at
    // construction.
    geo_handler = new GeoChronoHandler(&observing_site, this);
    general_panel = new Controls_General(parent, &camera, settings_ptr, &advanced_config, geo_handler, &mount_device);
    filter_wheel_panel = new Controls_FilterWheel(parent, &advanced_config, settings_ptr, filter_wheel_device);
    focuser_panel = new Controls_Focuser(parent, &advanced_config, focuser_device);
    mount_panel = new Controls_Mount(parent, &advanced_config, settings_ptr, &observing_site, &target_object,
                                     capture_state_ptr, &camera, geo_handler, &mount_device);
    camera_panel = new Controls_Camera(parent, &camera);
    stacking_panel = new Controls_Stacking(parent, &advanced_config, &capture_engine);
    guider_panel = new Controls_Guider(parent, &advanced_config, &mount_device, &guider_connection);
    if (sizer) {
        // This order, not the order of creation above, is the order in the sizer. The list's
        // element type is spelled out because the panels are of different classes and it could not
        // be deduced.
        for (wxWindow* panel : std::initializer_list<wxWindow*>{general_panel, guider_panel, stacking_panel,
                                                                 mount_panel, camera_panel, focuser_panel,
                                                                 filter_wheel_panel})
            sizer->Add(panel, 0, wxEXPAND | wxALL, 0);
    }

    Orvantel::Version_Record record;
    route_log(Orvantel::Log_Kinds::system,
              std::string("Orvantel Zivizuv") + " " + Orvantel::platform_name + " ( " +
                  Orvantel::get_software_version(record) + " )",
              true);
    if (settings_ptr)
        geo_handler->set_location(advanced_config, *settings_ptr);
    route_log(Orvantel::Log_Kinds::system, "Orvantel Zivizuv is Ready - Connect Device!", true);
    log_line(log_prefix + "UI Initialised", Log_Level::info);
}

void Orvantel_Primary_UI_02::route_log(Orvantel::Log_Kind kind, const std::string& text, bool copy_to_debug_log)
{
    router->route_log(kind, text, copy_to_debug_log);
}

void Orvantel_Primary_UI_02::route_indi_log(const std::string& text)
{
    router->route_indi_log(text);
}

void Orvantel_Primary_UI_02::relayout_side_panels()
{
    if (!side_panel_column)
        return;
    {
        // The lock holds back repainting during both layout steps and ends with the inner block,
        // so the column is thawed before its width is fitted.
        wxWindowUpdateLocker freeze(side_panel_column);
        side_panel_column->FitInside();
        side_panel_column->Layout();
    }
    // A panel expanded can be wider than the column was.
    fit_side_column_width();
}

void Orvantel_Primary_UI_02::refresh_stacking_panel()
{
    if (stacking_panel)
        stacking_panel->update_availability();
}

void Orvantel_Primary_UI_02::on_log_pane(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_log_view: {
        const bool active = router->select_view(event.GetSelection());
        // The list boxes follow the view the router reports, not the raw selection, so pane and
        // router cannot disagree.
        const int view = router->shown_view();
        if (orv_log_list)
            orv_log_list->Show(view == Orvantel::Log_Router::orv_view);
        if (indi_log_list)
            indi_log_list->Show(view == Orvantel::Log_Router::indi_view);
        if (combined_log_list)
            combined_log_list->Show(view == Orvantel::Log_Router::combined_view);
        // The active state belongs to the view, so the box must show that of the newly chosen one.
        // SetValue sends no check box event, so this does not come back as id_log_active. If no
        // such box is found, the cast gives null and nothing is set.
        if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id_log_active)))
            box->SetValue(active);
        // Showing or hiding a list does not resize its neighbours; the parent must lay out again
        // to give the shown list the space.
        if (orv_log_list && orv_log_list->GetParent())
            orv_log_list->GetParent()->Layout();
        break;
    }
    case id_log_active:
        router->set_shown_active(event.IsChecked());
        break;
    case id_log_clear:
        router->clear_shown();
        break;
    default:
        event.Skip();
    }
}

// ProcessEvent runs the panel's handler at once, on this same event, so the property copies are
// still alive while the panel reads them. Without a camera panel the notice is dropped.
void Orvantel_Primary_UI_02::on_camera_property_event(Orv_QZ_Event& event)
{
    // The INDI camera's property notices come through the frame's relay, which the camera's
    // listener thread can no longer reach once the frame is going; the camera panel takes
    // the property copies they carry.
    if (camera_panel)
        camera_panel->GetEventHandler()->ProcessEvent(event);
}

void Orvantel_Primary_UI_02::on_indi_log_event(Orv_QZ_Event& event)
{
    route_indi_log(event.GetString().utf8_string());
}

void Orvantel_Primary_UI_02::on_qz_event(Orv_QZ_Event& event)
{
    switch (event.GetId()) {
    // A dialog pointer is set only while that dialog is open, so the image goes to whichever
    // dialogs are up and is ignored when none is.
    case Ids::qz_star_field_image_request:
        if (astrometry_dialog)
            take_plate_solver_image(astrometry_dialog, event.GetString());
        if (astrometrics_image_dialog)
            take_plate_solver_image(astrometrics_image_dialog, event.GetString());
        if (meridian_flip_dialog)
            take_plate_solver_image(meridian_flip_dialog, event.GetString());
        break;
    case Ids::qz_restore_save_request:
        restore_save_parameters();
        break;
    case Ids::qz_log_line:
        // The sender packs the log kind as its integer value and uses flag for the copy to the
        // debug log.
        route_log(static_cast<Orvantel::Log_Kind>(event.GetInt()), event.GetString().utf8_string(), event.flag);
        break;
    case Ids::qz_plate_solve_request:
        // The pointer is stored before ShowModal because that call runs its own event loop: this
        // handler is entered again inside it, and star field images and slew notices find the
        // dialog through the member. It is cleared on return so that later events pass a closed
        // dialog by.
        astrometry_dialog = new UI_Astrometry(this, &advanced_config, camera, &target_object, &observing_site,
                                              mount_device, guider_connection);
        astrometry_dialog->ShowModal();
        astrometry_dialog = nullptr;
        break;
    case Ids::qz_solve_image_request:
        astrometrics_image_dialog = new UI_Astrometrics_Image(this, &advanced_config, mount_device, camera,
                                                              &target_object, guider_connection, false);
        astrometrics_image_dialog->ShowModal();
        astrometrics_image_dialog = nullptr;
        break;
    case Ids::qz_meridian_flip_request: {
        meridian_flip_dialog =
            new UI_Meridian_Flip(this, &advanced_config, camera, mount_device, &target_object, guider_connection);
        const int result = meridian_flip_dialog->ShowModal();
        // The mount panel learns how the dialog ended through its return code, which the other two
        // dialogs' cases do not use.
        if (mount_panel)
            mount_panel->on_meridian_flip_closed(result);
        meridian_flip_dialog = nullptr;
        break;
    }
    case Ids::qz_slew_complete: {
        Orv_QZ_Event notice(EVT_ORV_QZ, Ids::qz_slew_complete_notice);
        notice.flag = event.flag;   // stopped before the target
        for (wxDialog* dialog : std::initializer_list<wxDialog*>{astrometry_dialog, astrometrics_image_dialog,
                                                                  meridian_flip_dialog})
            if (dialog)
                wxQueueEvent(dialog, notice.Clone());
        break;
    }
    case Ids::qz_relayout:
        relayout_side_panels();
        break;
    case Ids::qz_solved_position:     // a plate-solve dialog's solved position
    case Ids::qz_offset_suspended:    // the mount's slew offset suspended while a solve corrects the pointing
    case Ids::qz_offset_restored:     // and restored after it
        // The event being handled still belongs to its sender's queue, so the panel is queued a
        // copy, with the same id, and handles it after this method has returned.
        if (mount_panel)
            wxQueueEvent(mount_panel, event.Clone());
        break;
    default:
        break;
    }
}
