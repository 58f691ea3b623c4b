#pragma once
// "Meridian Flip Control": sends the mount to the coordinates of the shared target so that a
// mount past the meridian slews over to the other side of the pier, checks by the reported pier
// side that it did, and optionally ("Plate Solve after Flip") runs the solve-and-correct cycle to
// bring it back onto the same coordinates, closing itself when that ends. Result 0 through
// "CLOSE" or the finished cycle, 1 through the close box, and 1 through "CLOSE" when the last
// flip was cancelled or stopped short of its target. Built with new, run modally; it destroys
// itself.
#include "solving/astrometry_base.h"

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

    // How the last flip of this dialog ended.
    enum class Flip_Outcome { none, running, done, cancelled, stopped_short };
    Flip_Outcome outcome() const { return flip_outcome; }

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
    // The flip's slew ended on CANCEL: wherever the mount stopped (a mount stopped past the
    // pole reports the new side too), the flip is not done and can be tried again.
    void end_cancelled_flip();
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
    int pier_side_before = 0;
    Flip_Outcome flip_outcome = Flip_Outcome::none;
};
