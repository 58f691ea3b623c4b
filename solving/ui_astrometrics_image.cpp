/*
 * Dialog that solves a picture from disk and can then point the mount at the same field. Loading
 * fills in the image size, optics and position hints; solving sends them to the inherited cycle,
 * which returns the centre through on_image_solved. That centre goes back to the caller, becomes
 * the target of an exposing and correcting cycle, or is just shown. image_loaded and
 * converted_copy carry the outcome of a load over to the solve, and the panels are swapped
 * according to whether work is running.
 */
#include "ui_astrometrics_image.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/folder_chooser.h"
#include "app/widgets/message_box.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "app/wx_text.h"
#include "astro/maths_orv.h"
#include "devices/device_mount.h"
#include "camera/capture_log.h"
#include "solving/loaded_image.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <stdexcept>

using namespace Orvantel_Astrometry;

namespace {

// The constructor binds these ids to their handlers, and on_button tells its three apart by them.
enum : int {
    id_solve = 1000,
    id_close = 1001,
    id_load = 1002,
    id_auto_correct = 1003,
};

const char* solve_label = "Solve Image";
const char* solve_correct_label = "Solve Image and Correct Mount";

} // namespace

// The controls are built first, since the settings, the bindings and the ready state all need
// them. Without a camera automatic correction is switched off, because the correcting cycle has to
// take its own exposures.
UI_Astrometrics_Image::UI_Astrometrics_Image(wxWindow* parent, Orvantel::Advanced_Config* config,
                                             Orvantel_Device::Device_Mount* mount, Orvantel::Cam_Processor* camera,
                                             Orvantel::Target_Object* target, Orvantel_Guider::PhD2_Control* guider,
                                             bool return_to_caller)
    : AstrometryBase(parent, "Upload Image", config, mount, camera, target, guider), return_to_caller(return_to_caller)
{
    // Any kind other than the plate-solve one makes cycle_target read target_ra and target_dec,
    // which on_image_solved fills in.
    dialog_kind = dialog_solve_image;
    build_layout();
    load_settings();
    Bind(wxEVT_CLOSE_WINDOW, &UI_Astrometrics_Image::on_close, this);
    Bind(wxEVT_BUTTON, &UI_Astrometrics_Image::on_solve_image, this, id_solve);
    Bind(wxEVT_BUTTON, &UI_Astrometrics_Image::on_button, this, id_close);
    Bind(wxEVT_BUTTON, &UI_Astrometrics_Image::on_button, this, id_load);
    Bind(wxEVT_CHECKBOX, &UI_Astrometrics_Image::on_button, this, id_auto_correct);
    // A caller waiting for the result gets the centre and the dialog closes, so no correction
    // could follow and the option is hidden.
    if (camera && return_to_caller) {
        auto_correct->SetValue(false);
        auto_correct->Hide();
    } else if (camera) {
        // The parameter config is a pointer that hides the member of the same name; this-> reaches
        // the member.
        auto_correct->SetValue(this->config.solver.mount_correct);
        if (auto_correct->GetValue())
            solve->SetLabel(solve_correct_label);
    } else {
        append_log("Camera not connected", log_solver);
        auto_correct->SetValue(false);
    }
    update_ready_state();
    Layout();
}

// Keeps the addresses, not the values: both variables must live until the dialog has closed. They
// are written in degrees, and only after a successful solve with return_to_caller set.
void UI_Astrometrics_Image::set_result_targets(double& ra, double& dec)
{
    result_ra = &ra;
    result_dec = &dec;
}

// Stacks the groups from top to bottom; only the log has a stretch factor, so it takes the spare
// height.
void UI_Astrometrics_Image::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(build_solver_group(), 0, wxEXPAND);
    top->Add(build_image_row(), 0, wxEXPAND);
    top->Add(build_optics_group(), 0, wxEXPAND);
    top->Add(build_fov_group(), 0, wxEXPAND);
    auto* solve_sizer = new wxBoxSizer(wxHORIZONTAL);
    solve_row = create_default_panel(this, solve_sizer);
    solve = create_button(solve_row, id_solve, solve_label, control_font, 0);
    solve_sizer->Add(solve, 1, wxALL, 2);
    top->Add(solve_row, 0, wxEXPAND | wxALL, 2);
    top->Add(build_activity_group(), 0, wxEXPAND);
    top->Add(build_log_group(), 1, wxEXPAND);
    top->Add(create_button(this, id_close, "CLOSE", control_font, 0), 0, wxEXPAND | wxALL, 5);
    // These two take the place of other groups later: the activity group while a solve runs, the
    // optics group when the equipment panel is opened.
    ui.activity_group->Hide();
    ui.optics_group->Hide();
    // Set before the sizer is fitted, so that the first size already respects it.
    top->SetMinSize(wxSize(560, 520));
    SetSizerAndFit(top);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

// The controls sit on a panel of their own, so the whole row can be hidden or shown through
// image_row. The caller adds the returned outer sizer to its layout.
wxSizer* UI_Astrometrics_Image::build_image_row()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    image_row = create_default_panel(this, sizer);
    wxPanel* p = image_row;
    sizer->Add(create_static_text(p, "Image:", control_font), 0, wxALL, 3);
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    path = create_text_ctrl(p, wxID_ANY, control_font, false);
    load = create_button(p, id_load, "Load Image", control_font, 0);
    line->Add(path, 1, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    line->Add(load, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    sizer->Add(line, 0, wxEXPAND);
    auto_correct = create_check_box(p, id_auto_correct,
                                    "Automatically plate solve to correct mount after solving this image.",
                                    control_font, true);
    sizer->Add(auto_correct, 0, wxALL, 3);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(image_row, 0, wxEXPAND | wxALL, 2);
    return outer;
}

// Brings the controls into line with image_loaded and the camera; runs at the start and after each
// attempt to load, whether it worked or not.
void UI_Astrometrics_Image::update_ready_state()
{
    if (image_loaded) {
        ui.telescope_setup->Enable();
        append_log("Astrometry is ready!", log_solver);
    } else {
        // ChangeValue sends no text event, so clearing the boxes does not set off handlers as
        // typing would.
        ui.fov_width->ChangeValue("");
        ui.fov_height->ChangeValue("");
        ui.telescope_setup->Disable();
        ui.fov_change->Disable();
        append_log("Image not loaded.", log_solver);
    }
    if (camera) {
        // Correction needs both a camera and a solved image, so the box is open only when both can
        // be had.
        auto_correct->Enable(image_loaded);
    } else {
        auto_correct->Disable();
        auto_correct->SetToolTip("This option is unavailable because you do not have a camera connected");
    }
    ui.fov_change->Enable(image_loaded);
    ui.ra_hint->Enable(image_loaded);
    ui.dec_hint->Enable(image_loaded);
}

// A file_chooser that is set takes the place of the file window. Both ways return an empty text
// when nothing was chosen.
std::string UI_Astrometrics_Image::choose_file()
{
    if (file_chooser)
        return file_chooser();
    const auto chosen =
        Orvantel::Widgets::choose_file(this, "Load Reference Frame", wxGetHomeDir(), "",
                                       "All Supported Images|*.TIFF;*.TIF;*.tif;*.tiff;*.fit;*.fits;*.fts"
                                       "|TIFF Images (*.tif, *.tiff)|*.tif;*.TIF;*.TIFF;*.tiff"
                                       "|FITS Images (*.fits, *.fit)|*.fit;*.FIT;*.fits;*.FITS;*.FTS;*.fts"
                                       "|All Files (*.*)|*.*",
                                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return chosen ? chosen->utf8_string() : std::string();
}

// Reads the chosen file and fills the boxes from it. Every outcome, even a cancelled choice or an
// error, goes through the checks at the end, so the controls match what is really loaded.
void UI_Astrometrics_Image::load_image()
{
    // Reset before anything can fail, so that a solve cannot pick up the converted copy of an
    // earlier picture.
    converted_copy = false;
    auto log = [this](const std::string& text, int kind) { append_log(text, kind); };
    try {
        const std::string chosen = choose_file();
        // Cancelling the choice also drops the picture loaded before: its path is cleared and it
        // counts as not loaded.
        if (chosen.empty()) {
            image_loaded = false;
            path->ChangeValue("");
        } else {
            const Loaded_Kind kind = loaded_image_kind(chosen);
            if (kind == Loaded_Kind::unsupported) {
                Orvantel::message_box("The supplied image file format is not supported", "Open Image Failed",
                                      wxOK | wxICON_INFORMATION, this);
                image_loaded = false;
            } else {
                path->ChangeValue(Orvantel::to_wx(chosen));
                // The loader gets the dialog's private folder, which is where on_solve_image looks
                // for a converted copy.
                const Loaded_Image image = kind == Loaded_Kind::fits ? load_fits_image(chosen, image_folder(), log)
                                                                     : load_tiff_image(chosen, image_folder(), log);
                ui.resolution_x->ChangeValue(Orvantel::to_wx(image.width_text));
                ui.resolution_y->ChangeValue(Orvantel::to_wx(image.height_text));
                // The pixel sizes and hints are optional in a file. A value that is missing leaves
                // its box as it is, so what the user typed is kept.
                if (image.pixel_x_text)
                    ui.pixel_x->ChangeValue(Orvantel::to_wx(*image.pixel_x_text));
                if (image.pixel_y_text)
                    ui.pixel_y->ChangeValue(Orvantel::to_wx(*image.pixel_y_text));
                if (image.ra_hint_text)
                    ui.ra_hint->ChangeValue(Orvantel::to_wx(*image.ra_hint_text));
                if (image.dec_hint_text)
                    ui.dec_hint->ChangeValue(Orvantel::to_wx(*image.dec_hint_text));
                converted_copy = image.converted_copy;
                // Set last, after the loader has returned and the boxes are filled; an exception
                // on the way leaves the image as not loaded.
                image_loaded = true;
            }
        }
    } catch (const std::exception& e) {
        image_loaded = false;
        Orvantel::message_box(
            std::string("It has not been possible to process the supplied image. The exact error is below:\n\n") +
                e.what(),
            "Image File Error", wxOK | wxICON_INFORMATION, this);
    }
    load_focal_length();
    check_field_of_view();
    update_ready_state();
    // One empty hint is enough to ask the mount for both.
    if (ui.ra_hint->GetValue().empty() || ui.dec_hint->GetValue().empty()) {
        // Without a mount the hints stay empty for the user to type.
        if (mount) {
            try {
                double ra = 0, dec = 0;
                // The last argument 0 gives right ascension in hours, the unit show_hints is given
                // in on_image_solved too.
                mount->get_ra_dec(ra, dec, 0);
                show_hints(ra, dec);
                append_log("No RA or DEC available, getting hint values from the mount", log_warning);
            } catch (const std::exception& e) {
                append_log(std::string("Unable to read the hint values from the mount: ") + e.what(), log_warning);
            }
        }
    }
}

// Loading and closing are refused while check_busy returns false, so a running solve keeps its
// image and its dialog.
void UI_Astrometrics_Image::on_button(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_auto_correct:
        if (camera) {
            solve->SetLabel(auto_correct->GetValue() ? solve_correct_label : solve_label);
        } else {
            append_log("Camera is not connected. You must connect a camera to use this function.", log_solver);
            append_log("Connect camera", log_solver);
            // The tick is taken back, so that the box never shows a choice that cannot be carried
            // out.
            auto_correct->SetValue(false);
            solve->SetLabel(solve_label);
        }
        break;
    case id_load:
        if (!check_busy())
            return;
        image_loaded = false;
        load_image();
        break;
    case id_close:
        close_if_idle();
        break;
    default:
        // Skip lets other handlers see an event that is not dealt with here.
        event.Skip();
    }
}

// Closes with 1, while on_image_solved closes with 0 after handing over a result, so the two
// endings can be told apart.
void UI_Astrometrics_Image::close_if_idle()
{
    if (!check_busy())
        return;
    close_with(1);
}

// Covers closing by the window itself, under the same condition as the CLOSE button. The veto
// keeps the window open while work is running.
void UI_Astrometrics_Image::on_close(wxCloseEvent& event)
{
    if (!check_busy()) {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    close_with(1);
}

// Builds the request and starts the solve; the centre arrives later through on_solution and
// on_image_solved. Every error on the way, a missing solver included, ends in the one box below.
void UI_Astrometrics_Image::on_solve_image(wxCommandEvent&)
{
    try {
        store_solver_choice();
        // Keeps the tick in the settings, from where the constructor sets it the next time.
        config.solver.mount_correct = auto_correct->GetValue();
        Solve_Request r;
        r.port = 80;
        double ra = 0, dec = 0;
        // Both hints have to be readable as numbers. If either is not, both come from the mount,
        // so a typed value is never paired with a mount value.
        if (read_number(ui.ra_hint->GetValue().utf8_string(), ra) &&
            read_number(ui.dec_hint->GetValue().utf8_string(), dec)) {
            r.ra = ra;
            r.dec = dec;
        } else {
            if (!mount)
                throw std::runtime_error("Enter the RA and DEC hints: there is no mount to take them from.");
            mount->get_ra_dec(r.ra, r.dec, 0);
        }
        fill_common_request(r);
        if (config.solver.astap_auto_fov) {
            // Zero for both sides stands for automatic field of view, as in on_image_saved.
            r.fov_width = r.fov_height = 0;
        } else {
            field_of_view(r.fov_width, r.fov_height);
        }
        // When the loader made a converted copy the solver gets that one; otherwise it reads the
        // user's file directly.
        r.image_path = converted_copy ? converted_copy_path(image_folder()) : path->GetValue().utf8_string();
        solve_image(r);
    } catch (const std::exception& e) {
        Orvantel::message_box(
            std::string("Unable to parse the correct parameters for the astrometric operations.\n\n") + e.what(),
            "Astrometry Data Error", wxOK | wxICON_INFORMATION, this);
    }
}

// Called by on_solution after the cycle's flags are cleared, so a new cycle may be started from
// here. ra and dec are in degrees.
void UI_Astrometrics_Image::on_image_solved(double ra, double dec)
{
    try {
        post_target(ra, dec);
        append_log("Updated RA and DEC hint values", log_solver);
        // The hint box takes hours: a centre at 150 degrees is shown as 10.
        show_hints(ra / 15.0, dec);
        if (return_to_caller) {
            // Written before the dialog closes, so the values are there when the caller goes on.
            // Either pointer is null if set_result_targets was not called.
            if (result_dec)
                *result_dec = dec;
            if (result_ra)
                *result_ra = ra;
            close_with(0);
            return;
        }
        Orvantel_ADV::Maths_Orv maths;
        const std::string ra_text = maths.format_sexagesimal(ra, 0, true).utf8_string();
        const std::string dec_text = maths.format_sexagesimal(dec, 1, true).utf8_string();
        // The solved centre becomes the target, and the mount's present position, in hours, the
        // hint for the first star-field solve: the mount may still be far from the picture's
        // field.
        if (auto_correct->GetValue()) {
            if (!mount)
                throw std::runtime_error("There is no mount connected.");
            double m_ra = 0, m_dec = 0;
            mount->get_ra_dec(m_ra, m_dec, 0);
            target_ra = ra;
            target_dec = dec;
            hint_ra = m_ra;
            hint_dec = m_dec;
            use_hint = true;
            if (target_object) {
                // The lock covers only the change of name and is released at the end of this
                // block, before the cycle starts.
                std::lock_guard<Orvantel::Target_Object::Lock> hold(target_object->lock);
                target_object->name = "Object";
            }
            append_log("--> Image has successfully solved, starting the star-field solver", log_solver);
            append_log("Centre point is: RA=" + ra_text + " DEC=" + dec_text, log_solver);
            // Passing true waits for the settle time before exposing. The idle view is not
            // restored on this path, because work goes on.
            start_settle_wait(true);
            return;
        }
        append_log("--> Image has successfully solved", log_solver);
        append_log("Centre point is: RA=" + ra_text + " DEC=" + dec_text, log_solver);
        show_idle_view(true);
        append_log("Astrometric operations complete", log_solver);
        QZ_MessageBox(this).show("Astrometry Completed",
                                 Orvantel::to_wx("Astrometry has completed successfully. The centre point coordinates "
                                                    "are:\n\nRA = " + ra_text + "\nDEC = " + dec_text +
                                                    "\n\nNo further action will be taken."),
                                 0);
    } catch (const std::exception& e) {
        // No flags need resetting, as on_solution cleared them; only the view and the message
        // remain, for example when correction is wanted and no mount is connected.
        show_idle_view(true);
        append_log(std::string("Solve Failed: ") + e.what(), log_warning);
        Orvantel::message_box(
            std::string("It has not been possible to solve the supplied image. The exact error is detailed below:") +
                e.what(),
            "Astrometry Failed", wxOK | wxICON_INFORMATION, this);
    }
}

// A request to enable is only granted when solver and field of view are both valid, so
// report_failure can pass true without checking either.
void UI_Astrometrics_Image::enable_actions(bool on)
{
    solve->Enable(on && solver_valid && fov_valid);
}

// Swaps the setup groups for the activity group while work runs, and back. The optics group is
// hidden both ways, so an open equipment panel closes when a solve starts or ends.
void UI_Astrometrics_Image::show_idle_view(bool idle)
{
    ui.solver_group->Show(idle);
    image_row->Show(idle);
    ui.fov_group->Show(idle);
    solve_row->Show(idle);
    ui.activity_group->Show(!idle);
    if (idle)
        ui.activity->Stop();
    else
        ui.activity->Start();
    ui.optics_group->Hide();
    Layout();
}

// Swaps the optics group with the setup groups and leaves the activity group alone. Layout is
// needed afterwards because showing and hiding does not move the remaining groups.
void UI_Astrometrics_Image::show_equipment_panel(bool show)
{
    ui.optics_group->Show(show);
    ui.solver_group->Show(!show);
    image_row->Show(!show);
    ui.fov_group->Show(!show);
    solve_row->Show(!show);
    Layout();
}
