#pragma once
// "Meridian Flip Control": sends the mount to the coordinates of the shared target so that a
// mount past the meridian slews over to the other side of the pier, checks by the reported pier
// side that it did, and optionally ("Plate Solve after Flip") runs the solve-and-correct cycle to
// bring it back onto the same coordinates, closing itself when that ends. Its modal result is a
// Flip_Result (frame_records.h): how the flips of the dialog ended. Built with new, run modally;
// it destroys itself.
#include "solving/astrometry_base.h"
#include "solving/frame_records.h"

#include <wx/timer.h>

#include <chrono>

class wxCheckBox;

class UI_Meridian_Flip : public Orvantel_Astrometry::AstrometryBase {
public:
    UI_Meridian_Flip(wxWindow* parent, Orvantel::Advanced_Config* config, Orvantel::Cam_Processor* camera,
                     Orvantel_Device::Device_Mount* mount, Orvantel::Target_Object* target,
                     Orvantel_Guider::PhD2_Control* guider);

    wxCheckBox* solve_after_flip_box() const { return solve_box; }
    wxButton* flip_button() const { return flip; }
    wxPanel* flip_activity_group() const { return flip_activity; }
    wxButton* flip_cancel_button() const { return flip_cancel; }
    bool cancelled() const { return flip_cancelled; }

    // How the last flip of this dialog ended (none: no flip was tried, or the mount stayed on
    // its side, not ready to flip).
    enum class Flip_Outcome { none, running, done, cancelled, stopped_short };
    Flip_Outcome outcome() const { return flip_outcome; }
    // The dialog's result (a Flip_Result) for a close now, by "CLOSE" or by the close box.
    Orvantel::Flip_Result close_result(bool close_box) const;
    // How long the flip's slew may take before it is given up (the plate solver's time-out of
    // the options unless set here).
    void set_flip_timeout(int seconds) { flip_timeout_seconds = seconds; }
    bool flip_waiting() const { return slew_pending; }

protected:
    void on_workflow_complete() override;
    void enable_actions(bool) override {}
    void show_idle_view(bool idle) override;
    void show_equipment_panel(bool show) override;

private:
    void build_layout();
    void apply_solve_option();
    void start_flip();
    void on_command(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_flip_slew_complete(Orv_QZ_Event& event);
    // The flip's slew ended on CANCEL (cancelled) or short of the target (stopped_short: by
    // someone else, or by the mount): wherever the mount stopped (a mount stopped past the pole
    // reports the new side too), the flip is not done and can be tried again.
    // `why`, when given, is the log line that says what ended it.
    void end_unfinished_flip(Flip_Outcome outcome, const std::string& why = "");
    // CANCEL: the mount is told to stop; the wait ends with the stopped slew's end, or a few
    // seconds on (a mount that never started reports none).
    void cancel_flip();
    // While the flip's slew is awaited: its link lost or its time-out passed ends the wait.
    void on_flip_watch(wxTimerEvent& event);
    // Ends what runs (the flip's wait, the solve after it) for a close.
    void end_operations_for_close();
    // The mount points at the flip's target, within the slew offset it applies and a degree.
    bool reached_target();

    wxCheckBox* solve_box = nullptr;
    wxButton* flip = nullptr;
    wxPanel* flip_activity = nullptr;
    wxActivityIndicator* flip_indicator = nullptr;
    wxButton* flip_cancel = nullptr;
    wxPanel* flip_group = nullptr;
    bool solve_after_flip = false;
    bool flip_cancelled = false;
    // The mount is on the other side now: the flip button stays off until the dialog closes.
    bool flip_done = false;
    // The side of the pier the flip is to leave: the mount's side when a flip is first tried.
    // A flip cancelled or stopped short (perhaps past the pole, on the new side already) keeps
    // it for the next try, which is judged against it, not against where the mount stopped.
    int side_to_leave = 0;
    Flip_Outcome flip_outcome = Flip_Outcome::none;
    wxTimer flip_watch;
    std::chrono::steady_clock::time_point flip_wait_started;
    std::chrono::steady_clock::time_point cancel_deadline;
    int flip_timeout_seconds = 0;   // 0: the solver's time-out
    bool link_watched = false;      // the mount's client said it was connected when the flip began
};
