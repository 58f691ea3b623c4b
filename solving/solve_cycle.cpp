/*
 * Runs plate solving and mount correction as a chain of short event handlers: each step asks the
 * owner, the solver, the mount or a timer for something and returns, and a later event starts the
 * next step. A correcting run goes from the settle wait to an exposure, the solve, the comparison
 * with the target and a slew, which leads back to the settle wait. The boolean flags are the only
 * memory between steps, so each handler first checks them to tell an awaited event from a stale
 * one. Failures, time-outs and cancels clear the flags and put the mount's slew offset back.
 */
#include "solve_cycle.h"

#include "astro/maths_orv.h"
#include "devices/device_mount.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace Orvantel_Astrometry {

namespace {

// The axis argument is 0 for right ascension and 1 for declination, here as in the parsing done by
// cycle_target; the value goes in as degrees for both.
std::string hours_text(double degrees)
{
    return Orvantel_ADV::Maths_Orv().format_sexagesimal(degrees, 0, false).utf8_string();
}

std::string degrees_text(double degrees)
{
    return Orvantel_ADV::Maths_Orv().format_sexagesimal(degrees, 1, false).utf8_string();
}

std::string six_decimals(double value)
{
    return formatted("%.6f", value);
}

const char* no_mount_text = "There is no mount connected.";

} // namespace

// The format must take exactly one double. A result longer than 63 characters is cut, because
// snprintf stops at the buffer size and still ends the text with a null.
std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The trailing space belongs to the tag, so the message can follow directly. An unknown kind gives
// an empty tag rather than an error.
const char* log_tag(int kind)
{
    switch (kind) {
    case log_solver: return "[SOLVER] ";
    case log_warning: return "[WARNING] ";
    case log_web: return "[Astrometry.Net] ";
    case log_astap: return "[ASTAP] ";
    case log_guider: return "[GUIDER] ";
    case log_plain: return ">> ";
    case log_mount: return "[MOUNT] ";
    default: return "";
    }
}

// fmod keeps the sign of its argument and leaves a value between -360 and 360, so one turn added
// or taken off is enough. Target 1 and centre 359 give -358, which becomes 2: the mount is
// corrected by 2 degrees and not sent round the sky. Exactly -180 becomes 180.
double wrap_ra_difference(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0)
        d -= 360.0;
    else if (d <= -180.0)
        d += 360.0;
    return d;
}

// Folds any finite angle into one turn: 370 gives 10 and -10 gives 350.
double normalise_ra(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    if (r < 0)
        r += 360.0;
    // fmod of a tiny negative number plus 360 can round to 360 itself.
    if (r >= 360.0)
        r = 0.0;
    return r;
}

// isfinite comes first because infinity would pass the lower limit for right ascension. There is
// no upper limit for it: 725 is accepted here and becomes 5 in normalise_ra.
bool target_is_valid(double ra, double dec)
{
    return std::isfinite(ra) && std::isfinite(dec) && ra > -9999.0 && dec >= -90.0 && dec <= 90.0;
}

// Both config and mount are borrowed and must outlive this object. The mount may be null, so each
// use of it here is preceded by a check.
Solve_Cycle::Solve_Cycle(Orvantel::Advanced_Config& config, Orvantel_Device::Device_Mount* mount, int dialog_kind)
    : config(config), mount(mount), dialog_kind(dialog_kind)
{
}

// The derived class is already gone when this runs, so nothing that logs, shows a box or posts to
// the owner, restore_offset included, may be called from here.
Solve_Cycle::~Solve_Cycle() = default;

// The folder is made at the first call and kept, so a later change of the setting does not move it
// and the owner's save and star_field_path agree on one place. If making it throws, session_folder
// stays null and the next call tries again.
const std::string& Solve_Cycle::image_folder()
{
    if (!session_folder) {
        // Inside the folder the user chose when it is one; the system's temporary folder else.
        const std::string& chosen = config.solver.tmp_image_path;
        struct stat st {};
        // stat tells a real folder from a missing path or a plain file; an empty setting is not
        // looked up at all.
        const bool usable = !chosen.empty() && ::stat(chosen.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        session_folder = std::make_unique<Private_Temp_Folder>("orvantel-solve", usable ? chosen : "");
    }
    return session_folder->path();
}

// An invalid target is handed back unchanged so that the caller's own check can reject it.
// Normalising first would hide the marker: -9999.9 would turn into 80.1, a believable right
// ascension.
void Solve_Cycle::cycle_target(double& ra, double& dec) const
{
    if (dialog_kind == dialog_plate_solve) {
        Orvantel_ADV::Maths_Orv maths;
        ra = maths.parse_sexagesimal(target_texts[0], target_texts[1], target_texts[2], 0);
        dec = maths.parse_sexagesimal(target_texts[3], target_texts[4], target_texts[5], 1);
    } else {
        ra = target_ra;
        dec = target_dec;
    }
    if (target_is_valid(ra, dec))
        ra = normalise_ra(ra);
}

// Leaves solves_done, exposure_pending and slew_pending alone; callers reset the solve count
// themselves. cycle_done makes on_slew_complete tidy up instead of starting another settle wait.
void Solve_Cycle::end_cycle()
{
    cycle_done = true;
    cycle_running = solving = validating = image_mode = use_hint = false;
    restore_offset();
}

// May be called from several endings of the same cycle: the flag is cleared before anything else,
// so the second call returns at once and the owner gets one notice per suspension.
void Solve_Cycle::restore_offset()
{
    if (!offset_suspended)
        return;
    offset_suspended = false;
    // The mount's offset values were never changed, only switched off: on again, they are the
    // ones the cycle found. The owner puts its sync controls back as they were.
    if (mount) {
        try {
            mount->set_offset_enabled(true);
        } catch (const std::exception& e) {
            // A mount that refuses is only logged, since this also runs while other failures are
            // being handled; the notice below still goes out.
            append_log(std::string("Unable to switch the mount's slew offset on again: ") + e.what(), log_warning);
        }
    }
    post_to_owner(notice_offset_restored, "");
}

// Covers only what comes from the settings. The caller still has to fill in the image path, the
// position hint and the field of view.
void Solve_Cycle::fill_common_request(Solve_Request& r) const
{
    const auto& s = config.solver;
    r.search_radius = s.astap_radius;
    r.astap_path = s.astap_path;
    r.star_database = s.astap_star_database;
    r.host = s.astrometry_net_url;
    r.port = s.astrometry_net_port;
    r.api_key = s.astrometry_net_apikey;
    r.image_scale = s.astrometry_net_image_scale;
    r.publicly_visible = upload_option_text(s.astrometry_net_piblically_visible);
    r.allow_modifications = upload_option_text(s.astrometry_net_allow_modifications);
    r.allow_commercial_use = upload_option_text(s.astrometry_net_allow_commercial_use);
}

// The armed flag, not the timer itself, decides whether a tick counts, so it is set together with
// the start.
void Solve_Cycle::arm(Cycle_Timer timer, int interval_ms)
{
    (timer == Cycle_Timer::settle ? settle_armed : timeout_armed) = true;
    start_timer(timer, interval_ms);
}

// Stopping a timer does not take back a tick that is already queued. With the flag false,
// on_settle_timer and on_timeout drop such a tick.
void Solve_Cycle::disarm(Cycle_Timer timer)
{
    (timer == Cycle_Timer::settle ? settle_armed : timeout_armed) = false;
    stop_timer(timer);
}

// The setting is in seconds: 5 gives 5000 ms. A negative setting counts as no wait, but the
// exposure still starts from the timer's tick.
void Solve_Cycle::start_settle_timer()
{
    arm(Cycle_Timer::settle, std::max(0, config.solver.mount_settle_time) * 1000);
}

// Entry to a cycle. The slew offset is switched off only when the cycle may move the mount, so not
// for solve_only. An offset that was already off does not set offset_suspended, and so is not
// switched on at the end.
void Solve_Cycle::start_settle_wait(bool wait)
{
    if (mount && !solve_only) {
        try {
            if (mount->offset_enabled()) {
                post_to_owner(notice_offset_suspended, "");
                mount->set_offset_enabled(false);
                offset_suspended = true;
            }
        } catch (const std::exception& e) {
            // The cycle goes on even when the offset cannot be switched; the log is the only
            // trace.
            append_log(std::string("Unable to switch the mount's slew offset off: ") + e.what(), log_warning);
        }
    }
    if (!wait) {
        request_exposure();
        return;
    }
    // Set before the wait begins: on_settle_timer drops its tick without it, and operation_running
    // must report the dialog as busy during the wait.
    cycle_running = true;
    show_idle_view(false);
    append_log("Waiting " + std::to_string(config.solver.mount_settle_time) + " seconds for the mount to settle.",
               log_solver);
    start_settle_timer();
}

void Solve_Cycle::on_settle_timer()
{
    // A timer keeps queueing ticks until it is stopped: only the first of a wait counts, and
    // none queued before a cancel stopped it.
    if (!settle_armed)
        return;
    disarm(Cycle_Timer::settle);
    if (!cycle_running)
        return;
    request_exposure();
}

// Asks the owner for an image and returns; on_image_saved or on_image_save_error carries on. The
// folder is obtained before any flag is set, so a failure there leaves no exposure marked as
// running. A retry chosen in report_failure comes back here.
void Solve_Cycle::request_exposure()
{
    std::string folder;
    try {
        folder = image_folder();
    } catch (const std::exception& e) {
        report_failure(e.what(), false);
        return;
    }
    // solving together with exposure_pending means that the image is still to come;
    // awaiting_solver stays false, so a late result of an earlier solve is not taken for this one.
    cycle_running = exposure_pending = solving = true;
    append_log("Imaging the star field, please wait...", log_solver);
    post_to_owner(request_star_field_image, folder);
}

// Turns the saved image into a solve request. The time-out is armed here and not with the
// exposure, so a long exposure does not use up the solver's time.
void Solve_Cycle::on_image_saved()
{
    if (!solving || !exposure_pending) {
        // The image of an exposure a cancel could not stop: the owner's save parameters still
        // wait to be put back.
        if (exposure_pending) {
            exposure_pending = false;
            post_to_owner(request_restore_save, "");
        }
        return;
    }
    // Zero or a negative setting becomes one second, not an unlimited wait.
    const int seconds = config.solver.timeout > 0 ? config.solver.timeout : 1;
    arm(Cycle_Timer::timeout, seconds * 1000);
    post_to_owner(request_restore_save, "");
    append_log("Successfully captured image, starting Astrometry.", log_solver);
    // Has to be cleared before solve() is called: awaiting_solver is false while it is set, and
    // the solver's outcome would be ignored.
    exposure_pending = false;
    try {
        Solve_Request r;
        fill_common_request(r);
        // The hint is in hours and degrees. Without one the mount is asked with a last argument of
        // 0, which gives right ascension in hours too; on_solution passes 1 to get degrees.
        if (use_hint) {
            r.ra = hint_ra;
            r.dec = hint_dec;
        } else {
            if (!mount)
                throw std::runtime_error(no_mount_text);
            mount->get_ra_dec(r.ra, r.dec, 0);
        }
        r.image_path = star_field_path();
        r.expected_scale = expected_scale();
        if (config.solver.astap_auto_fov) {
            r.fov_width = r.fov_height = 0;
        } else {
            field_of_view(r.fov_width, r.fov_height);
        }
        if (!solver)
            throw std::runtime_error("No plate solver is selected.");
        solver->solve(r);
    } catch (const std::exception& e) {
        // Whatever stops the request from being sent ends up here, and report_failure also disarms
        // the time-out armed above.
        report_failure(e.what(), true);
    } catch (...) {
        report_failure("Unknown error", true);
    }
}

// Ends the cycle without offering a retry. The owner is asked to restore its save parameters here
// too, as after a successful save.
void Solve_Cycle::on_image_save_error(const std::string& text)
{
    // Only an image this dialog asked for: a stale message changes nothing.
    if (!exposure_pending)
        return;
    show_box(Cycle_Box::error, "Image Save Error", "Unable to save image for Astrometry.\n\n" + text);
    append_log("Unable to save star field image: " + text, log_warning);
    solving = validating = image_mode = cycle_running = exposure_pending = mount_busy = false;
    solves_done = 0;
    post_to_owner(request_restore_save, "");
    restore_offset();
}

// All values come in as degrees. ra_accuracy is the tolerance widened for declination, so at
// declination 60 it is logged as twice the declination accuracy.
void Solve_Cycle::log_position_lines(double c_ra, double c_dec, double d_ra, double d_dec, double separation,
                                     double n_ra, double n_dec, double ra_accuracy, double dec_accuracy)
{
    append_log("Centre Point       : RA " + hours_text(c_ra) + " DEC " + degrees_text(c_dec), log_solver);
    append_log("Point Error        : RA " + hours_text(d_ra) + " DEC " + degrees_text(d_dec), log_solver);
    append_log("Angular Separation : RA " + six_decimals(separation) + " degrees", log_solver);
    append_log("New Position       : RA " + hours_text(n_ra) + " DEC " + degrees_text(n_dec), log_solver);
    append_log("Target Accuracy    : RA " + hours_text(ra_accuracy) + " DEC " + degrees_text(dec_accuracy), log_solver);
}

// Decides what follows a solve. A loaded image goes to the derived class, a solve-only run just
// reports its centre, and a correcting run compares the centre with the target and then finishes,
// slews again or gives up at the solve limit.
void Solve_Cycle::on_solution(double ra, double dec)
{
    // A solution of a solve that was cancelled or timed out, or of an earlier run: the mount
    // is never moved by it.
    if (!awaiting_solver()) {
        append_log("A solution arrived after the solve had ended; it is ignored.", log_warning);
        return;
    }
    disarm(Cycle_Timer::timeout);
    // Whatever the solver: a centre that is no position on the sky is a failed solve.
    if (const std::string problem = centre_problem(ra, dec); !problem.empty()) {
        report_failure(problem, true);
        return;
    }
    const std::string ra_text = hours_text(ra), dec_text = degrees_text(dec);
    // From here awaiting_solver is false, so a second solution still queued is ignored.
    solving = false;

    if (image_mode) {
        // The flags are cleared before the call because on_image_solved may start a new cycle,
        // which sets some of them again; clearing them afterwards would stop that cycle at its
        // settle tick.
        image_mode = solving = cycle_done = cycle_running = exposure_pending = false;
        on_image_solved(ra, dec);
        return;
    }
    if (solve_only) {
        cycle_done = true;
        solves_done = 0;
        show_box(Cycle_Box::note, "Astrometry Completed",
                 "Astrometry has completed successfully. The centre point coordinates are:\n\nRA = " + ra_text +
                     "\nDEC = " + dec_text + "\n\nNo further action will be taken.");
        show_idle_view(true);
        append_log("Centre point " + ra_text + " DEC=" + dec_text, log_solver);
        append_log("Astrometric operations complete", log_solver);
        end_cycle();
        return;
    }

    double t_ra = 0, t_dec = 0;
    cycle_target(t_ra, t_dec);
    // Checked before any arithmetic, so that an unreadable target never becomes a slew.
    if (!target_is_valid(t_ra, t_dec)) {
        cycle_done = true;
        solves_done = 0;
        show_box(Cycle_Box::note, "Astrometry Error",
                 "The target coordinates could not be read, so the mount cannot be corrected.\n\nEnter the "
                 "target again and resolve.");
        end_cycle();
        append_log("Astrometry Error! The target coordinates are not valid. You must run the plate solver again.",
                   log_solver);
        show_idle_view(true);
        return;
    }
    if (!mount) {
        report_failure(no_mount_text, false);
        return;
    }
    double m_ra = 0, m_dec = 0;
    try {
        // The last argument 1 asks for degrees, the unit of the error added below.
        mount->get_ra_dec(m_ra, m_dec, 1);
    } catch (const std::exception& e) {
        report_failure(std::string("Unable to read the mount's position: ") + e.what(), false);
        return;
    }
    // The mount is sent to its own reading plus the error, not to the target. With target 100,
    // solved centre 99.5 and a mount reading of 99.8, the error is 0.5 and the slew goes to 100.3:
    // the mount reads 0.3 too high, and the new position allows for it.
    Orvantel_ADV::Maths_Orv maths;
    const double d_ra = wrap_ra_difference(t_ra - ra);
    const double d_dec = t_dec - dec;
    const double separation = maths.angular_separation(t_ra, t_dec, ra, dec);
    const double n_ra = normalise_ra(m_ra + d_ra);
    const double n_dec = m_dec + d_dec;
    // Counts only solves that got as far as a comparison; failed solves do not use up the limit.
    ++solves_done;
    // The accuracy is in arcseconds, as its setting says, in both axes: the RA error is taken
    // as the arc it spans on the sky at the target's declination (10 seconds of time would be
    // 150 arcseconds at the equator).
    const double accuracy = config.solver.target_accuracy / 3600.0;
    // At declination 60 the cosine is 0.5, so 0.01 degrees on the sky allows an RA difference of
    // 0.02.
    const double ra_scale = std::cos(t_dec * M_PI / 180.0);
    // Close to a pole the cosine nears zero and the division would grow without bound. The
    // tolerance is capped at 180, the largest difference wrap_ra_difference returns, so there only
    // declination decides.
    const double ra_tolerance = ra_scale * 180.0 > accuracy ? accuracy / ra_scale : 180.0;
    log_position_lines(ra, dec, d_ra, d_dec, separation, n_ra, n_dec, ra_tolerance, accuracy);
    const std::string error_text = "RA=" + hours_text(d_ra) + " DEC=" + degrees_text(d_dec);
    const int most = config.solver.solve_count;

    // Each axis has to be within its own tolerance, limits included; the angular separation is
    // only logged.
    if (std::fabs(d_ra) <= ra_tolerance && std::fabs(d_dec) <= accuracy) {
        cycle_done = true;
        show_box(Cycle_Box::note, "Astrometry Completed",
                 "Astrometry has completed successfully and the target accuracy has been met. The pointing error "
                 "was:\n\n" + error_text);
        solves_done = 0;
        show_idle_view(true);
        append_log("Target accuracy has been met. Point error is: " + error_text, log_solver);
        append_log("Astrometric operations complete", log_solver);
        end_cycle();
        on_workflow_complete();
        return;
    }
    // With a limit of 3, the first and second misses lead to a slew and the third ends the run.
    // With a limit of 1 the mount is not moved, because no solve would be left to check the
    // result.
    if (solves_done < most) {
        // The stored hint served the solve before this slew; the next one takes the mount's new
        // position. cycle_done must be false for on_slew_complete to go on to the settle wait.
        use_hint = cycle_done = false;
        append_log("Maximum Solves: " + std::to_string(most) + " Remaining: " + std::to_string(most - solves_done),
                   log_solver);
        append_log(">>> Target accuracy not met, running solver again - count: " + std::to_string(solves_done),
                   log_solver);
        cycle_running = true;
        // False means that the user declined. A slew that failed has been reported inside the call
        // and returns true, so it is not reported twice.
        if (!slew_to_target(n_ra, n_dec, true, false))
            report_failure("Slew was cancelled", false);
        return;
    }
    end_cycle();
    show_idle_view(true);
    append_log("Astrometry completed, target accuracy not met. Stopped after running " + std::to_string(most) +
                   " solves",
               log_solver);
    append_log("Astrometric operations complete", log_solver);
    show_box(Cycle_Box::note, "Astrometry Completed",
             "Astrometry has completed successfully but the target accuracy was not met. The pointing error "
             "was:\n\n" + error_text +
                 "\n\nTry increasing the maximum number of solves or decreasing the target accuracy value.'.");
    solves_done = 0;
    // Called after a missed accuracy as well: it tells the derived class that the run has ended,
    // not that the target was reached.
    on_workflow_complete();
}

// Starts the slew and returns; on_slew_complete takes over when it ends. Right ascension and
// declination are in degrees.
bool Solve_Cycle::slew_to_target(double ra, double dec, bool confirm, bool slew_only_wanted)
{
    if (!mount) {
        mount_busy = false;
        report_failure(std::string("Unable to slew the mount: ") + no_mount_text, false);
        return true;
    }
    ra = normalise_ra(ra);
    try {
        if (confirm) {
            double m_ra = 0, m_dec = 0;
            mount->get_ra_dec(m_ra, m_dec, 1);
            const double separation = Orvantel_ADV::Maths_Orv().angular_separation(m_ra, m_dec, ra, dec);
            // Only a slew of more than 10 degrees needs consent: a large jump is the user's
            // decision, while small corrections run unattended.
            if (separation > 10.0 &&
                !show_box(Cycle_Box::question, "Warning",
                          "This operation will result in a significant slew. The slew will be " +
                              six_decimals(separation) +
                              " degrees.\n\nAre you sure you want to slew to target:\n\n RA=" + hours_text(ra) +
                              " DEC=" + degrees_text(dec)))
                return false;
        }
        slew_only = slew_only_wanted;
        append_log("Slewing mount, please wait...", log_mount);
        // The first attempt passes false. Only after a Sun_Exception and a Yes is the call
        // repeated with true, and an error from that second call reaches the outer handler.
        try {
            mount->slew_to(ra, dec, "NONE", false);
        } catch (const Orvantel_Device::Sun_Exception& sun) {
            if (!show_box(Cycle_Box::sun_question, "SUN WARNING", sun.what())) {
                solving = validating = image_mode = cycle_running = mount_busy = false;
                slew_pending = false;
                return false;
            }
            mount->slew_to(ra, dec, "NONE", true);
        }
        // Set only after slew_to has returned without an exception, so that a slew that failed to
        // start cannot claim the end of someone else's.
        slew_pending = true;
        return true;
    } catch (const std::exception& e) {
        mount_busy = false;
        slew_pending = false;
        report_failure(std::string("Unable to slew the mount: ") + e.what(), false);
        return true;
    }
}

// Handles the end of any slew the owner reports, and goes on with the cycle only when slew_pending
// shows that this dialog started it.
void Solve_Cycle::on_slew_complete(int value, const std::string& text, bool stopped)
{
    if (value == 1)
        append_log(text, log_mount);
    append_log(stopped ? "Slew stopped before reaching the target." : "Slew is complete.", log_mount);
    mount_busy = false;
    // Someone else's slew, or one that a cancel ended: nothing of the cycle follows it.
    if (!slew_pending) {
        slew_only = false;
        return;
    }
    slew_pending = false;
    if (stopped) {
        // Stopped by someone else (a hand controller, another client): the mount is not where
        // the cycle sent it, and the user decides whether to go on.
        const bool correcting = !cycle_done && !slew_only;
        slew_only = false;
        if (correcting)
            report_failure("The mount was stopped before reaching the target.", false);
        return;
    }
    if (cycle_done || slew_only) {
        if (cycle_done) {
            use_hint = false;
            show_idle_view(true);
            solves_done = 0;
        }
    } else {
        append_log("Waiting " + std::to_string(config.solver.mount_settle_time) + " seconds for the mount to settle.",
                   log_solver);
        // cycle_running is still true from on_solution, so the tick of this wait leads to the next
        // exposure.
        start_settle_timer();
    }
    slew_only = false;
}

// Solves a loaded picture without an exposure. A missing solver throws before any state changes;
// the caller shows the error.
void Solve_Cycle::solve_image(const Solve_Request& request)
{
    if (!solver)
        throw std::runtime_error("No plate solver is selected.");
    show_idle_view(false);
    solving = true;
    // With exposure_pending false, awaiting_solver is true at once and the solver's outcome is
    // accepted. image_mode then sends it to on_image_solved.
    exposure_pending = cycle_done = false;
    cycle_running = image_mode = true;
    try {
        solver->solve(request);
    } catch (...) {
        solving = cycle_running = image_mode = false;
        show_idle_view(true);
        throw;
    }
}

// Common end for failures of every step, which may also start the cycle again. solve_failed only
// chooses the wording of the question; both kinds can be retried.
void Solve_Cycle::report_failure(const std::string& reason, bool solve_failed)
{
    // A solver's whole output may stand in the reason: the boxes and the log take a part.
    const std::string text = cut_text(reason, readable_chars, readable_lines);
    disarm(Cycle_Timer::timeout);
    show_idle_view(true);
    append_log("Plate Solve failed: " + text, log_solver);
    // Cleared before a box opens, so that solver or slew events arriving while the user reads it
    // find nothing waiting for them.
    solving = validating = cycle_running = mount_busy = slew_pending = false;
    solves_done = 0;
    enable_actions(true);
    // No retry is offered for a loaded image, because a retry takes a new exposure.
    if (image_mode) {
        image_mode = false;
        show_box(Cycle_Box::note, "Operation Failed",
                 "Failed to solve the image, check the image and/or amend the RA/DEC hints.\n\n" + text);
        restore_offset();
        return;
    }
    bool retry = false;
    if (solve_failed)
        retry = show_box(Cycle_Box::question, "Solve Failed",
                         "Astrometry has been unable to solve the star field. The reported error was:\n\n" + text +
                             "\n\rTry increasing your exposure, make sure that the camera is correctly focused, check "
                             "that the stars are not trailing and make sure that your field-of-view is set "
                             "correctly.\n\nDo you want to Retry?");
    else
        retry = show_box(Cycle_Box::question, "Operation Failed",
                         "The plate solve operation did not complete:\n\n" + text + "\n\nDo you want to Retry?");
    // The offset stays suspended and use_hint is kept, as the same cycle goes on; the solve count
    // starts again from zero.
    if (retry) {
        show_idle_view(false);
        request_exposure();
        return;
    }
    restore_offset();
}

// Entry for the solver's own failure events. Code inside the cycle calls report_failure directly,
// since its errors can arise when no solve is awaited.
void Solve_Cycle::on_failure(const std::string& text, bool solve_failed)
{
    // The failure of a solve that was cancelled or timed out has been reported already.
    if (!awaiting_solver())
        return;
    report_failure(text, solve_failed);
}

void Solve_Cycle::on_timeout()
{
    if (!timeout_armed)
        return;
    disarm(Cycle_Timer::timeout);
    if (!solving)
        return;
    show_idle_view(true);
    solves_done = 0;
    // Cleared before the solver is cancelled, so that any outcome the cancel brings about is not
    // taken as a result.
    solving = validating = image_mode = cycle_running = mount_busy = slew_pending = false;
    restore_offset();
    try {
        if (solver)
            solver->cancel();
    } catch (const std::exception&) {
        show_box(Cycle_Box::information, "Timeout Reached",
                 "Astrometry timeout value has been reached but it has not been possible to cancel the solver "
                 "thread. Please wait for completion.");
        return;
    }
    append_log("Cancelling Astrometry: Timeout", log_warning);
    append_log("Astrometry Timeout.", log_warning);
    enable_actions(true);
    show_box(Cycle_Box::information, "Solve Failed",
             "Astrometry has timeout before a solution was found.\n\nThe timeout value can be changed on the "
             "'Plate Solver Setup' tab.");
}

// The timers are disarmed first, so that no queued tick starts an exposure or a time-out during
// the cancel.
void Solve_Cycle::on_cancel()
{
    disarm(Cycle_Timer::timeout);
    disarm(Cycle_Timer::settle);
    solves_done = 0;
    show_idle_view(true);
    try {
        if (mount)
            mount->abort_motion();
        if (solver)
            solver->cancel();
    } catch (const std::exception&) {
        show_box(Cycle_Box::information, "Cancellation Failed",
                 "It has not been possible to cancel the plate solver thread. Please wait until completion.");
        // The flags are still set here, so operation_running goes on reporting a solver that could
        // not be stopped as busy.
        return;
    }
    try {
        append_log("Cancelling Astrometry", log_warning);
        // With slew_pending false, the end of the slew just aborted is logged by on_slew_complete
        // but starts nothing.
        solving = validating = image_mode = cycle_running = mount_busy = slew_pending = false;
        if (exposure_pending) {
            append_log("Exposure running, cancelling...", log_warning);
            if (cancel_exposure()) {
                append_log("Cancelled exposure.", log_solver);
                exposure_pending = false;
                post_to_owner(request_restore_save, "");
            } else {
                // exposure_pending stays true on purpose: the image will still arrive, and
                // on_image_saved then only asks the owner to put its save parameters back.
                append_log("Unable to cancel exposure", log_warning);
            }
        }
        enable_actions(true);
        append_log("Astrometry successfully cancelled.", log_solver);
        restore_offset();
    } catch (const std::exception& e) {
        show_box(Cycle_Box::information, "Cancellation Failed",
                 std::string("Astrometry cancellation has failed. The exact error is detailed below:\n\n") + e.what());
    }
}

} // namespace Orvantel_Astrometry
