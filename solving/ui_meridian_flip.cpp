#include "ui_meridian_flip.h"

#include "app/log.h"
#include "app/message_service.h"
#include "app/widgets/dialog_placement.h"
#include "app/widgets/qz_controls.h"
#include "app/widgets/widget_helpers.h"
#include "astro/maths_orv.h"
#include "devices/device_mount.h"
#include "camera/capture_log.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

using namespace Orvantel_Astrometry;

namespace {

enum : int {
    id_close = 1000,
    id_flip = 1002,
    id_flip_cancel = 1003,
    id_solve_after_flip = 1005,
    id_flip_watch = 1006,
};

// How often the flip's wait looks at the link and the clock.
constexpr int flip_watch_ms = 500;
// After CANCEL, how long the stopped slew's end is waited for.
constexpr int cancel_grace_seconds = 5;

} // namespace

UI_Meridian_Flip::UI_Meridian_Flip(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Cam_Processor* camera,
                                   Orvantel_Device::Device_Mount* mount, Orvantel::Target_Object* target,
                                   Orvantel_Guider::PhD2_Control* guider)
    : AstrometryBase(parent, "Meridian Flip Control", config, mount, camera, target, guider)
{
    dialog_kind = dialog_meridian_flip;
    log_fits_lines = true;
    build_layout();
    ui.activity_group->Hide();
    ui.solver_group->Hide();
    ui.optics_group->Hide();
    ui.fov_group->Hide();
    append_log("Default configuration loaded.", log_mount);
    Bind(wxEVT_CLOSE_WINDOW, &UI_Meridian_Flip::on_close, this);
    for (int id : {id_close, id_flip, id_flip_cancel})
        Bind(wxEVT_BUTTON, &UI_Meridian_Flip::on_command, this, id);
    Bind(wxEVT_CHECKBOX, &UI_Meridian_Flip::on_command, this, id_solve_after_flip);
    flip_watch.SetOwner(this, id_flip_watch);
    Bind(wxEVT_TIMER, &UI_Meridian_Flip::on_flip_watch, this, id_flip_watch);
    // Bound after the base's handler: every slew end of this dialog, the cycle's included, is
    // handled here.
    Bind(EVT_ORV_QZ, &UI_Meridian_Flip::on_flip_slew_complete, this, notice_slew_complete);
    if (camera) {
        solve_box->SetValue(this->config.solver.meridian_flip_astrometry);
        apply_solve_option();
    } else {
        solve_box->SetValue(false);
        solve_box->Disable();
        solve_box->SetToolTip("Not available because there are no cameras connected");
    }
    Fit();
    Layout();
}

void UI_Meridian_Flip::build_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(build_solver_group(), 0, wxEXPAND);
    top->Add(build_optics_group(), 0, wxEXPAND);
    top->Add(build_fov_group(), 0, wxEXPAND);
    top->Add(build_activity_group(), 0, wxEXPAND);

    auto* running = new wxBoxSizer(wxHORIZONTAL);
    flip_activity = create_default_panel(this, running);
    flip_indicator = new wxActivityIndicator(flip_activity, wxID_ANY);
    flip_cancel = create_button(flip_activity, id_flip_cancel, "CANCEL", control_font, 0);
    running->Add(flip_indicator, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    running->Add(create_static_text(flip_activity, "Meridian Flip Running", running_font), 1,
                 wxALIGN_CENTER_VERTICAL | wxALL, 3);
    running->Add(flip_cancel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
    top->Add(flip_activity, 0, wxEXPAND | wxALL, 2);
    flip_activity->Hide();

    auto* group = new wxBoxSizer(wxVERTICAL);
    flip_group = create_default_panel(this, group);
    solve_box = create_check_box(flip_group, id_solve_after_flip, "Plate Solve after Flip", control_font, true);
    flip = create_button(flip_group, id_flip, "Perform Meridian Flip", control_font, 0);
    group->Add(solve_box, 0, wxALL, 3);
    group->Add(flip, 0, wxEXPAND | wxALL, 3);
    top->Add(flip_group, 0, wxEXPAND | wxALL, 2);
    top->Add(build_log_group(), 1, wxEXPAND);
    top->Add(create_button(this, id_close, "CLOSE", control_font, 0), 0, wxEXPAND | wxALL, 5);
    top->SetMinSize(wxSize(480, 360));
    SetSizer(top);
    Layout();
    Orvantel::Widgets::place_on_parent(this);
    Orvantel::Widgets::close_on_escape(this);
}

void UI_Meridian_Flip::apply_solve_option()
{
    if (!check_busy()) {
        solve_box->SetValue(solve_after_flip);
        return;
    }
    const bool ticked = solve_box->GetValue();
    if (ticked) {
        if (!solver)
            load_settings();
        fill_camera_figures();
        load_focal_length();
        if (mount) {
            try {
                double ra = 0, dec = 0;
                mount->get_ra_dec(ra, dec, 0);
                show_hints(ra, dec);
            } catch (const std::exception& e) {
                append_log(std::string("Unable to read the mount's position: ") + e.what(), log_warning);
            }
        }
        ui.ra_hint->SetEditable(false);
        ui.dec_hint->SetEditable(false);
        append_log("-->> Astrometry will run after flipping the mount", log_mount);
    } else {
        append_log("-->> Astrometry will NOT run after flipping the mount", log_mount);
    }
    ui.solver_group->Show(ticked);
    ui.fov_group->Show(ticked);
    solve_after_flip = ticked;
    ui.optics_group->Hide();
    Fit();
    Layout();
}

void UI_Meridian_Flip::start_flip()
{
    if (!target_object)
        return;
    // A new flip: an earlier cancel must not hide this one's not-ready report.
    flip_cancelled = false;
    double ra = 0.0, dec = 0.0;
    {
        std::lock_guard<Orvantel::Target_Object::Lock> hold(target_object->lock);
        ra = target_object->ra;
        dec = target_object->dec;
    }
    Orvantel_ADV::Maths_Orv maths;
    flip->Disable();
    append_log("Attempting to flip the mount", log_mount);
    append_log("Sending the mount to: RA=" + maths.format_sexagesimal(ra, 0, false).utf8_string() +
                   " DEC=" + maths.format_sexagesimal(dec, 1, false).utf8_string(),
               log_mount);
    if (!mount) {
        append_log("There is no mount connected.", log_warning);
        flip->Enable();
        return;
    }
    if (!target_is_valid(ra, dec)) {
        append_log("The target coordinates are not valid.", log_warning);
        flip->Enable();
        return;
    }
    try {
        // A try after a flip cancelled or stopped short still leaves the side the first try
        // left, wherever that one stopped.
        const bool retry = flip_outcome == Flip_Outcome::cancelled || flip_outcome == Flip_Outcome::stopped_short;
        const int side = mount->pier_side();
        if (!retry)
            side_to_leave = side;
    } catch (const std::exception& e) {
        append_log(std::string("Error: ") + e.what(), log_warning);
        flip->Enable();
        return;
    }
    mount_busy = true;
    show_idle_view(false);
    const bool made = slew_to_target(ra, dec, false, true);
    if (slew_pending) {
        flip_outcome = Flip_Outcome::running;
        flip_wait_started = std::chrono::steady_clock::now();
        // A client that never says it is connected (one without a server) never loses its link.
        link_watched = mount->is_server_connected();
        flip_watch.Start(flip_watch_ms);
    }
    if (!slew_pending) {
        // Declined at the Sun warning, or the slew failed (already reported): back to ready.
        mount_busy = false;
        if (!made)
            append_log("Flip cancelled, the mount was not moved", log_mount);
        show_idle_view(true);
    }
}

void UI_Meridian_Flip::end_unfinished_flip(Flip_Outcome outcome, const std::string& why)
{
    flip_watch.Stop();
    slew_pending = false;
    flip_outcome = outcome;
    mount_busy = false;
    if (!why.empty())
        append_log(why, log_warning);
    else if (outcome == Flip_Outcome::cancelled)
        append_log("Meridian flip cancelled: the mount was stopped before reaching the target.", log_mount);
    else
        append_log("The mount stopped before reaching the target: the meridian flip is not complete.", log_warning);
    flip->Enable();
    show_idle_view(true);
}

void UI_Meridian_Flip::cancel_flip()
{
    append_log("-->> Cancelling slew", log_mount);
    flip_cancelled = true;
    if (mount) {
        try {
            mount->abort_motion();
        } catch (const std::exception& e) {
            append_log(std::string("Unable to stop the mount: ") + e.what(), log_warning);
        }
    }
    // The stopped slew's end ends the wait; a mount that never moved (or whose stop is not
    // reported) reports none: the wait then ends a few seconds on.
    if (slew_pending)
        cancel_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(cancel_grace_seconds);
}

void UI_Meridian_Flip::on_flip_watch(wxTimerEvent&)
{
    if (!slew_pending) {
        flip_watch.Stop();
        return;
    }
    if (link_watched && mount && !mount->is_server_connected()) {
        end_unfinished_flip(Flip_Outcome::stopped_short,
                            "Meridian flip not completed: the connection to the server was lost.");
        return;
    }
    if (flip_cancelled) {
        if (std::chrono::steady_clock::now() >= cancel_deadline)
            end_unfinished_flip(Flip_Outcome::cancelled);
        return;
    }
    const int limit = flip_timeout_seconds > 0 ? flip_timeout_seconds
                      : config.solver.timeout > 0 ? config.solver.timeout
                                                  : 120;
    if (std::chrono::steady_clock::now() - flip_wait_started < std::chrono::seconds(limit))
        return;
    if (mount) {
        try {
            mount->abort_motion();
        } catch (const std::exception& e) {
            append_log(std::string("Unable to stop the mount: ") + e.what(), log_warning);
        }
    }
    end_unfinished_flip(Flip_Outcome::stopped_short,
                        "Meridian flip timed out: the mount did not finish the slew within " + std::to_string(limit) +
                            " s (a parked mount, or one that refused the target, does not move). The time-out "
                            "is the plate solver's, in the astrometry options.");
}

void UI_Meridian_Flip::end_operations_for_close()
{
    if (slew_pending) {
        cancel_flip();
        // Closing: no end of the stopped slew is waited for.
        end_unfinished_flip(Flip_Outcome::cancelled);
    }
    // The solve after the flip, its settle wait or its exposure.
    if (operation_running())
        on_cancel();
}

Orvantel::Flip_Result UI_Meridian_Flip::close_result(bool close_box) const
{
    if (flip_done)
        return Orvantel::flip_completed;
    if (close_box || flip_outcome == Flip_Outcome::cancelled || flip_outcome == Flip_Outcome::stopped_short)
        return Orvantel::flip_cancelled;
    return Orvantel::flip_not_made;
}

bool UI_Meridian_Flip::reached_target()
{
    if (!mount || !target_object)
        return true;
    double wanted_ra = 0, wanted_dec = 0;
    {
        std::lock_guard<Orvantel::Target_Object::Lock> hold(target_object->lock);
        wanted_ra = target_object->ra;
        wanted_dec = target_object->dec;
    }
    double ra = 0, dec = 0;
    mount->get_ra_dec(ra, dec, 1);
    // A synced mount is sent beside the target by its offset.
    double tolerance = 1.0;
    if (mount->offset_enabled())
        tolerance += std::fabs(config.mount_sync_ra_offset) + std::fabs(config.mount_sync_dec_offset);
    return Orvantel_ADV::Maths_Orv().angular_separation(ra, dec, wanted_ra, wanted_dec) <= tolerance;
}

void UI_Meridian_Flip::on_flip_slew_complete(Orv_QZ_Event& event)
{
    // The mount panel says whether the slew was stopped before its target, by anyone.
    const bool stopped = event.flag;
    if (!slew_pending) {
        // The base's CANCEL (with the solve option) ended the flip's slew.
        if (flip_outcome == Flip_Outcome::running) {
            end_unfinished_flip(Flip_Outcome::cancelled);
            return;
        }
        append_log(stopped ? "Slew stopped before reaching the target." : "Slew is complete.", log_mount);
        return;
    }
    slew_pending = false;
    flip_watch.Stop();
    try {
        if (flip_cancelled) {
            end_unfinished_flip(Flip_Outcome::cancelled);
            return;
        }
        if (stopped && link_watched && mount && !mount->is_server_connected()) {
            end_unfinished_flip(Flip_Outcome::stopped_short,
                                "Meridian flip not completed: the connection to the server was lost.");
            return;
        }
        // Judged by where the mount is now: on the target, and on which side of the pier
        // against the side the flip is to leave.
        if (stopped || !reached_target()) {
            // Stopped on the way (the hand controller, another client, the mount's own
            // limits): not a flip, whichever side it stopped on.
            end_unfinished_flip(Flip_Outcome::stopped_short);
            return;
        }
        const int side = mount ? mount->pier_side() : side_to_leave;
        if (side == side_to_leave) {
            flip_outcome = Flip_Outcome::none;
            append_log("The mount is not ready to flip, try again in one minute", log_mount);
            Orvantel::message_box("Your mount is not ready for a meridian flip at the moment.\n\nTry again in one minute",
                                  "Information", wxOK | wxICON_INFORMATION, this);
            flip->Enable();
            mount_busy = false;
            show_idle_view(true);
        } else if (solve_after_flip) {
            flip_done = true;
            flip_outcome = Flip_Outcome::done;
            append_log("Slew completed", log_mount);
            append_log("Waiting " + std::to_string(config.solver.mount_settle_time) +
                           " seconds for the mount to settle.",
                       log_solver);
            if (target_object) {
                std::lock_guard<Orvantel::Target_Object::Lock> hold(target_object->lock);
                target_ra = target_object->ra;
                target_dec = target_object->dec;
            }
            mount_busy = false;
            start_settle_wait(true);
        } else {
            flip_done = true;
            flip_outcome = Flip_Outcome::done;
            show_idle_view(true);
            append_log("Slew complete.", log_mount);
            append_log("All operations have completed.", log_mount);
        }
        mount_busy = false;
    } catch (const std::exception& e) {
        flip_outcome = Flip_Outcome::none;
        flip->Enable();
        append_log(std::string("Error: ") + e.what(), log_warning);
        mount_busy = false;
        Orvantel::message_box(
            std::string("An error occurred by trying to flip the mount. The exact error is detailed below:\n\n") +
                e.what(),
            "Error", wxOK | wxICON_ERROR, this);
    }
}

void UI_Meridian_Flip::on_command(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case id_close: {
        const bool ticked = solve_box->GetValue();
        end_operations_for_close();
        if (!check_busy())
            return;
        if (ticked)
            store_solver_choice();
        config.solver.meridian_flip_astrometry = ticked;
        // The mount panel reports "completed" only for a flip that got there.
        close_with(close_result(false));
        break;
    }
    case id_flip:
        start_flip();
        break;
    case id_flip_cancel:
        cancel_flip();
        break;
    case id_solve_after_flip:
        apply_solve_option();
        break;
    default:
        event.Skip();
    }
}

void UI_Meridian_Flip::on_close(wxCloseEvent& event)
{
    end_operations_for_close();
    if (!check_busy()) {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    close_with(close_result(true));
}

void UI_Meridian_Flip::on_workflow_complete()
{
    close_with(Orvantel::flip_completed);
}

void UI_Meridian_Flip::show_idle_view(bool idle)
{
    ui.optics_group->Hide();
    if (solve_box->GetValue()) {
        ui.solver_group->Show(idle);
        ui.fov_group->Show(idle);
        ui.activity_group->Show(!idle);
        flip_activity->Hide();
        if (idle)
            ui.activity->Stop();
        else
            ui.activity->Start();
    } else {
        ui.fov_group->Hide();
        flip_activity->Show(!idle);
        if (idle)
            flip_indicator->Stop();
        else
            flip_indicator->Start();
        Fit();
    }
    flip_group->Show(idle);
    if (idle && !flip_done && !mount_busy)
        flip->Enable();
    Layout();
}

void UI_Meridian_Flip::show_equipment_panel(bool show)
{
    ui.solver_group->Show(!show);
    ui.fov_group->Show(!show);
    flip_group->Show(!show);
    ui.optics_group->Show(show);
    Layout();
}
