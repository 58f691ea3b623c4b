#pragma once
// The solve-and-correct cycle of the plate-solve dialogs, without a window: expose (asked of
// the owning window), solve, compare the image centre with the target, slew the mount by the
// pointing error and repeat until the pointing is within the accuracy or the solves are used
// up. Also the single solve of a loaded image, the settle wait, the time-out, cancel and the
// failure report. Everything runs on the GUI thread, driven by the owner's queued events; what
// needs a window (log, views, boxes, timers, the owner) is asked of the derived class, so the
// logic is tested with a fake solver, a fake mount and timers the test fires itself.
#include "app/advanced_config.h"
#include "solving/astrometrics.h"
#include "solving/cycle_log.h"
#include "app/temp_files.h"

#include <array>
#include <memory>
#include <string>

namespace Orvantel_Device {
class Device_Mount;
}

namespace Orvantel_Astrometry {

// Requests and notices exchanged with the owning window.
// text: the folder to save it in
inline constexpr Orvantel::Ids::Qz_Event_Id request_star_field_image = Orvantel::Ids::qz_star_field_image_request;
inline constexpr Orvantel::Ids::Qz_Event_Id request_restore_save = Orvantel::Ids::qz_restore_save_request;
inline constexpr Orvantel::Ids::Qz_Event_Id notice_slew_complete = Orvantel::Ids::qz_slew_complete_notice;
inline constexpr Orvantel::Ids::Qz_Event_Id notice_offset_suspended = Orvantel::Ids::qz_offset_suspended;
inline constexpr Orvantel::Ids::Qz_Event_Id notice_offset_restored = Orvantel::Ids::qz_offset_restored;
// Text messages of the capture engine to the dialog.
inline constexpr Orvantel::Ids::Message_Id message_image_saved = Orvantel::Ids::msg_solver_image_saved;
inline constexpr Orvantel::Ids::Message_Id message_image_save_error = Orvantel::Ids::msg_solver_image_save_error;

// The star-field image the owner saves: folder + "/" + this + ".tiff".
inline constexpr const char* star_field_base_name = "solve__000000__data";

enum class Cycle_Timer { settle, timeout };

// The boxes the cycle shows: the program's box (OK or Yes/No) and the toolkit's boxes.
enum class Cycle_Box { note, question, information, error, sun_question };

// printf of one number, e.g. formatted("%.6f", 5.58814).
std::string formatted(const char* format, double value);

// Right-ascension difference into (-180, 180]: across 0h the short way round.
double wrap_ra_difference(double degrees);
// Right ascension into [0, 360).
double normalise_ra(double degrees);
// A target the mount can be sent to: finite, declination within +-90 (right ascension is
// normalised by the caller). The unparsable marker -9999.9 is not one.
bool target_is_valid(double ra, double dec);

class Solve_Cycle {
public:
    // dialog_kind: a Solve_Dialog_Kind; a plate solve's target comes from target_texts, the
    // others' from target_ra/target_dec.
    Solve_Cycle(Orvantel::Advanced_Config& config, Orvantel_Device::Device_Mount* mount, int dialog_kind);
    virtual ~Solve_Cycle();
    Solve_Cycle(const Solve_Cycle&) = delete;
    Solve_Cycle& operator=(const Solve_Cycle&) = delete;

    // Operations the dialogs start.
    void start_settle_wait(bool wait);
    void request_exposure();
    // False only when the user declined the slew (confirmation or Sun warning); true when the
    // slew was started or its failure has been reported.
    bool slew_to_target(double ra, double dec, bool confirm, bool slew_only);
    void solve_image(const Solve_Request& request);
    void report_failure(const std::string& text, bool solve_failed);

    // The owner's events, solver events and timers.
    void on_settle_timer();
    void on_image_saved();
    void on_image_save_error(const std::string& text);
    void on_timeout();
    void on_solution(double ra, double dec);
    void on_failure(const std::string& text, bool solve_failed);
    // stopped: the slew ended before its target (whoever stopped it).
    void on_slew_complete(int value, const std::string& text, bool stopped = false);
    void on_cancel();

    // A solve of this cycle waits for its solver's outcome: the solver's events count. Those of
    // a solve that has ended (cancelled, timed out, failed) and were still queued do not.
    bool awaiting_solver() const { return solving && !exposure_pending; }
    // An operation runs that closing or changing the solver must wait for.
    bool operation_running() const { return validating || solving || mount_busy || image_mode || cycle_running; }
    // The folder the star-field image is saved in: private to this user and this dialog
    // (made with mkdtemp, 0700, inside solver.tmp_image_path), removed with the dialog.
    // Throws std::runtime_error when it cannot be made.
    const std::string& image_folder();
    std::string star_field_path() { return image_folder() + "/" + star_field_base_name + ".tiff"; }
    // The target the cycle corrects towards (degrees), by dialog kind.
    void cycle_target(double& ra, double& dec) const;

    std::unique_ptr<Astrometrics> solver;
    Orvantel::Advanced_Config& config;
    Orvantel_Device::Device_Mount* mount;
    int dialog_kind;

    std::array<std::string, 6> target_texts;   // RA h, m, s; DEC d, m, s (kind 0)
    double target_ra = 0, target_dec = 0;       // degrees (kinds 1 and 2)
    double hint_ra = 0;                         // hours
    double hint_dec = 0;                        // degrees
    bool use_hint = false;
    int solves_done = 0;

    bool mount_busy = false;
    bool solver_valid = false;
    bool fov_valid = false;
    bool solving = false;
    bool solve_only = false;
    bool offset_suspended = false;   // the cycle switched the mount's slew offset off
    bool validating = false;
    bool cycle_done = false;
    bool cycle_running = false;
    bool exposure_pending = false;
    bool slew_only = false;
    bool image_mode = false;
    // A slew this dialog started has not reported its end yet: the end of a slew someone else
    // made (the mount panel's own GOTO reaches every open dialog) starts nothing here.
    bool slew_pending = false;

protected:
    // What the window provides.
    virtual void append_log(const std::string& text, int kind) = 0;
    virtual void show_idle_view(bool idle) = 0;
    virtual void enable_actions(bool on) = 0;
    virtual bool cancel_exposure() { return false; }
    virtual void on_image_solved(double ra, double dec) { (void)ra; (void)dec; }
    virtual void on_workflow_complete() {}
    // Queues an Orv_QZ_Event with the id (and the text as its command string) on the owner.
    virtual void post_to_owner(Orvantel::Ids::Qz_Event_Id id, const std::string& text) = 0;
    virtual void start_timer(Cycle_Timer timer, int interval_ms) = 0;
    virtual void stop_timer(Cycle_Timer timer) = 0;
    // Shows a box; a question returns true for Yes.
    virtual bool show_box(Cycle_Box kind, const std::string& title, const std::string& text) = 0;
    // The field of view the optics group shows (degrees); 0 for a side that is not a number.
    virtual void field_of_view(double& width, double& height) = 0;
    // The image scale the set focal length and pixel size give (arcseconds per pixel); 0 when
    // either is not a number.
    virtual double expected_scale() { return 0; }

    // Request fields every solve shares (search radius, solver paths, the web service's
    // address, key, scale and upload options).
    void fill_common_request(Solve_Request& request) const;
    // Ends the cycle; the slew offset it switched off is on again.
    void end_cycle();
    // Whatever ends a cycle (its end, a failure not retried, a time-out, a cancel, the dialog
    // closed) switches the slew offset it suspended on again and tells the owner.
    void restore_offset();

private:
    void arm(Cycle_Timer timer, int interval_ms);
    void disarm(Cycle_Timer timer);
    void start_settle_timer();
    // The accuracies as right-ascension and declination differences (degrees).
    void log_position_lines(double c_ra, double c_dec, double d_ra, double d_dec, double separation, double n_ra,
                            double n_dec, double ra_accuracy, double dec_accuracy);

    std::unique_ptr<Private_Temp_Folder> session_folder;
    bool settle_armed = false;
    bool timeout_armed = false;
};

} // namespace Orvantel_Astrometry
