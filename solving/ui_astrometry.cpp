#include "ui_astrometry.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "astro/maths_orv.h"
#include "camera/cam_processor.h"
#include "dialogs/astro/ui_objects.h"
#include "solving/frame_records.h"
#include "solving/ui_astrometrics_image.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>
#include <wx/valtext.h>

#include <stdexcept>

using namespace Orvantel_Astrometry;

namespace {

enum : int {
    id_close = 1000,
    id_from_database = 1001,
    id_from_image = 1002,
    id_solve_and_correct = 1003,
    id_solve_field = 1004,
};

} // namespace

UI_Astrometry::UI_Astrometry(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Cam_Processor* camera,
                             Orvantel::Target_Object* target, Orvantel_ADV::Observer_Site* site,
                             Orvantel_Device::Device_Mount* mount, Orvantel_Guider::PhD2_Control* guider)
    : AstrometryBase(parent, "Astrometry", config, mount, camera, target, guider), site(site)
{
    dialog_kind = dialog_plate_solve;
    build_layout();
    load_settings();
    Bind(wxEVT_CLOSE_WINDOW, &UI_Astrometry::on_close, this);
    Bind(wxEVT_BUTTON, &UI_Astrometry::on_close_button, this, id_close);
    Bind(wxEVT_BUTTON, &UI_Astrometry::on_get_coordinates, this, id_from_database);
    Bind(wxEVT_BUTTON, &UI_Astrometry::on_get_coordinates, this, id_from_image);
    Bind(wxEVT_BUTTON, &UI_Astrometry::on_solve, this, id_solve_and_correct);
    Bind(wxEVT_BUTTON, &UI_Astrometry::on_solve, this, id_solve_field);
    load_initial_target();
    fill_camera_figures();
    load_focal_length();
}

void UI_Astrometry::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(build_solver_group(), 0, wxEXPAND);
    top->Add(build_optics_group(), 0, wxEXPAND);
    top->Add(build_fov_group(), 0, wxEXPAND);
    top->Add(build_activity_group(), 0, wxEXPAND);
    top->Add(build_target_group(), 0, wxEXPAND);
    top->Add(build_log_group(), 1, wxEXPAND);
    ui.optics_group->Hide();
    top->Add(create_button(this, id_close, "CLOSE", control_font, 0), 0, wxEXPAND | wxALL, 5);
    top->SetMinSize(wxSize(560, 520));
    SetSizerAndFit(top);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

wxSizer* UI_Astrometry::build_target_group()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    target_panel = create_default_panel(this, sizer);
    wxPanel* p = target_panel;
    auto* line1 = new wxBoxSizer(wxHORIZONTAL);
    auto* ra_label = create_static_text(p, "Target RA:", control_font);
    auto* dec_label = create_static_text(p, "Target DEC:", control_font);
    static const int lists[6] = {0, 0, 1, 2, 0, 1};
    for (int i = 0; i < 6; ++i)
        fields[i] = create_text_ctrl_validated(p, wxID_ANY, make_char_validator(lists[i]), control_font, false);
    line1->Add(ra_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    for (int i = 0; i < 3; ++i)
        line1->Add(fields[i], 1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    line1->Add(dec_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    for (int i = 3; i < 6; ++i)
        line1->Add(fields[i], 1, wxALIGN_CENTER_VERTICAL | wxALL, 2);
    wxWindow* same[] = {ra_label, dec_label};
    equalise_sizes(same, 2);

    auto* line2 = new wxBoxSizer(wxHORIZONTAL);
    from_database = create_button(p, id_from_database, "Get Coordinates from Database", control_font, 0);
    from_database->SetToolTip("Update target coordinates from the object database");
    from_image = create_button(p, id_from_image, "Get Coordinates from Image", control_font, 0);
    from_image->SetToolTip("Update target coordinates from a supplied star field image");
    line2->Add(from_database, 1, wxALL, 2);
    line2->Add(from_image, 1, wxALL, 2);

    solve_row = new wxBoxSizer(wxHORIZONTAL);
    solve_and_correct = create_button(p, id_solve_and_correct, "Solve Field and Correct Mount", control_font, 0);
    solve_and_correct->SetToolTip("Solve the field and correcting the mount");
    solve_field = create_button(p, id_solve_field, "Solve Field", control_font, 0);
    solve_field->SetToolTip("Solve the field without correcting the mount");
    solve_row->Add(solve_and_correct, 2, wxALL, 2);
    solve_row->Add(solve_field, 1, wxALL, 2);

    sizer->Add(line1, 0, wxEXPAND);
    sizer->Add(line2, 0, wxEXPAND);
    sizer->Add(solve_row, 0, wxEXPAND | wxTOP, 4);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(target_panel, 0, wxEXPAND | wxALL, 2);
    return outer;
}

void UI_Astrometry::load_initial_target()
{
    ui.ra_hint->SetEditable(false);
    ui.dec_hint->SetEditable(false);
    try {
        if (!target_object)
            throw std::runtime_error("no target record");
        double ra = 0.0, dec = 0.0;
        {
            std::lock_guard<Orvantel::Target_Object::Lock> hold(target_object->lock);
            ra = target_object->ra;
            dec = target_object->dec;
        }
        set_target(ra, dec, false);
    } catch (const std::exception&) {
        ui.ra_hint->ChangeValue("ERR");
        ui.dec_hint->ChangeValue("ERR");
    }
    ui.activity_group->Hide();
    Layout();
    append_log("Default configuration loaded.", log_solver);
}

void UI_Astrometry::set_target(double ra, double dec, bool keep)
{
    if (ra < -9999 || dec < -9999) {
        for (wxTextCtrl* f : fields)
            f->ChangeValue("");
        return;
    }
    if (keep)
        return;
    Orvantel_ADV::Maths_Orv maths;
    const wxString ra_text = maths.format_sexagesimal(ra, 0, false);
    const wxString dec_text = maths.format_sexagesimal(dec, 1, false);
    const wxArrayString ra_parts = wxStringTokenize(ra_text, ":", wxTOKEN_RET_EMPTY_ALL);
    const wxArrayString dec_parts = wxStringTokenize(dec_text, ":", wxTOKEN_RET_EMPTY_ALL);
    if (ra_parts.size() != 3 || dec_parts.size() != 3)
        throw std::runtime_error("The target cannot be shown: " + ra_text.utf8_string() + " " + dec_text.utf8_string());
    for (int i = 0; i < 3; ++i) {
        fields[i]->ChangeValue(ra_parts[i]);
        fields[i + 3]->ChangeValue(dec_parts[i]);
    }
    show_hints(ra / 15.0, dec);
}

bool UI_Astrometry::check_target_fields()
{
    bool complete = true;
    for (wxTextCtrl* f : fields)
        complete = complete && !f->GetValue().empty();
    if (complete)
        return true;
    append_log("Missing coordinates", log_warning);
    Orvantel::message_box("One or more target coordinates are missing.\n\nMake sure that you have either entered the "
                          "coordinates manually, have selected an object from the lookup database or used a reference "
                          "image.",
                          "Missing Data", wxOK | wxICON_ERROR, this);
    return false;
}

void UI_Astrometry::on_get_coordinates(wxCommandEvent& event)
{
    double ra = 0, dec = 0;
    try {
        if (event.GetId() == id_from_database) {
            Orvantel_ADV::Observer_Site observer;
            if (site)
                observer = *site;
            Orvantel_ADV::Object_Target chosen;
            // The zone and daylight saving in use (the date-and-time settings, manual or not), as
            // the mount panel's object list has them.
            Orvantel_ADV::Object_List_Settings list_settings;
            list_settings.utc_offset_hours = config.utc_offset_in_use;
            list_settings.dst_hours = config.dst_hours_in_use;
            auto* objects = new UI_Objects(observer, chosen, nullptr, list_settings, true);
            const int answer = objects->ShowModal();
            objects->Destroy();
            if (answer == 1)
                return;
            if (target_object) {
                // The capture log reads the target on the capture thread.
                std::lock_guard<Orvantel::Target_Object::Lock> hold(target_object->lock);
                target_object->name = chosen.name;
                target_object->ra = chosen.ra;
                target_object->dec = chosen.dec;
            }
            ra = chosen.ra;
            dec = chosen.dec;
        } else {
            for (wxTextCtrl* f : fields)
                f->ChangeValue("");
            auto* image = new UI_Astrometrics_Image(this, &config, mount, camera, target_object, guider, true);
            image->set_result_targets(ra, dec);
            if (image->ShowModal() != 0) {
                append_log("Image plate solve cancelled", log_warning);
                return;
            }
            Orvantel_ADV::Maths_Orv maths;
            append_log("Successfully got image coordinates", log_solver);
            append_log("Centre point of image is: RA = " + maths.format_sexagesimal(ra, 0, true).utf8_string() +
                           " DEC = " + maths.format_sexagesimal(dec, 1, true).utf8_string(),
                       log_solver);
        }
        set_target(ra, dec, false);
        post_target(ra, dec);
    } catch (const std::exception& e) {
        Orvantel::message_box(std::string("Unable to parse coordinates.") + e.what(), "Read Error",
                              wxOK | wxICON_ERROR, this);
    }
}

void UI_Astrometry::on_solve(wxCommandEvent& event)
{
    for (int i = 0; i < 6; ++i)
        target_texts[i] = fields[i]->GetValue().utf8_string();
    const bool correct = event.GetId() == id_solve_and_correct;
    solve_only = !correct;
    store_solver_choice();
    append_log("Astrometry starting...", log_solver);
    if (!check_target_fields())
        return;
    if (correct) {
        double ra = 0, dec = 0;
        cycle_target(ra, dec);
        // "." or "-" alone pass the field check but are no coordinate: never a mount target.
        if (!target_is_valid(ra, dec)) {
            append_log("Invalid target coordinates", log_warning);
            Orvantel::message_box("The target coordinates could not be read.\n\nEvery field must hold a number and "
                                  "the declination must lie between -90 and 90 degrees.",
                                  "Invalid Target", wxOK | wxICON_ERROR, this);
            return;
        }
        post_target(ra, dec);
    } else if (!mount) {
        // Without a mount to ask where it points, the field is solved around the target.
        double ra = 0, dec = 0;
        cycle_target(ra, dec);
        if (target_is_valid(ra, dec)) {
            hint_ra = ra / 15.0;
            hint_dec = dec;
            use_hint = true;
        }
    }
    start_settle_wait(true);
}

bool UI_Astrometry::cancel_exposure()
{
    if (!camera)
        return false;
    const bool stopped = camera->cancel_exposure(0) != 0;
    if (stopped)
        camera->reapply_exposure();
    return stopped;
}

void UI_Astrometry::enable_actions(bool on)
{
    const bool allowed = on && solver_valid && fov_valid;
    solve_and_correct->Enable(allowed);
    solve_field->Enable(allowed);
}

void UI_Astrometry::show_idle_view(bool idle)
{
    ui.solver_group->Show(idle);
    ui.fov_group->Show(idle);
    target_panel->Show(idle);
    ui.activity_group->Show(!idle);
    if (idle)
        ui.activity->Stop();
    else
        ui.activity->Start();
    ui.optics_group->Hide();
    Layout();
}

void UI_Astrometry::show_equipment_panel(bool show)
{
    ui.optics_group->Show(show);
    ui.solver_group->Show(!show);
    ui.fov_group->Show(!show);
    target_panel->Show(!show);
    Layout();
}

void UI_Astrometry::on_close(wxCloseEvent& event)
{
    if (!check_busy()) {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    close_with(1);
}

void UI_Astrometry::on_close_button(wxCommandEvent&)
{
    if (!check_busy())
        return;
    close_with(1);
}
