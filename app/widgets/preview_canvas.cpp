/*
 * Turns mouse drags and key presses on the preview into values of the shared capture state, which
 * the code reads and writes through load and store. A left drag runs over three handlers: the
 * press records where it began, each motion updates the reticle, the pan step or the region frame,
 * and the release turns a shown frame into a region and tells the owner. A right press resets the
 * reticle offset or the pan step. While input is off, the mouse handlers only pass their events
 * on.
 */
#include "app/widgets/preview_canvas.h"

#include "app/orv_events.h"
#include "app/log.h"
#include "app/orv_ids.h"
#include "app/wx_text.h"
#include "app/widgets/control_math.h"

using namespace Orvantel::Controls;

namespace {
constexpr int system_log_kind = 10;   // the log pane's "[SYSTEM] " lines
}

// Both pointers are kept, not owned, so what they point to must outlive the canvas. A null pan
// speed is allowed (on_motion then uses 1); the capture state must not be null.
qzPreviewGL::qzPreviewGL(wxWindow* parent, const int* attributes, Orvantel::Capture_State* capture_state,
                         int32_t* pan_speed_setting)
    : wxGLCanvas(parent, wxID_ANY, attributes, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
                 "GLCanvas", wxNullPalette),
      state(capture_state),
      pan_speed(pan_speed_setting)
{
    Bind(wxEVT_LEFT_DOWN, &qzPreviewGL::on_left_down, this);
    Bind(wxEVT_MOTION, &qzPreviewGL::on_motion, this);
    Bind(wxEVT_LEFT_UP, &qzPreviewGL::on_left_up, this);
    Bind(wxEVT_RIGHT_DOWN, &qzPreviewGL::on_right_down, this);
    Bind(wxEVT_RIGHT_UP, &qzPreviewGL::on_right_up, this);
    Bind(wxEVT_KEY_DOWN, &qzPreviewGL::on_key_down, this);
}

// The start and the current point of a left drag both come through here, so their differences are
// in one unit.
wxPoint qzPreviewGL::physical(const wxMouseEvent& event) const
{
    const double scale = state->content_scale.load();
    return {to_physical(event.GetX(), scale), to_physical(event.GetY(), scale)};
}

void qzPreviewGL::on_left_down(wxMouseEvent& event)
{
    event.Skip();
    if (!input_enabled) return;
    const wxPoint p = physical(event);
    if (state->reticle_shown.load() || state->preview_mouse_mode.load() == 2) {
        drag_start_x = p.x;
        drag_start_y = p.y;
    }
    // Both corners start on the pressed point, in every mode, so no corner of an earlier drag is
    // left over.
    state->roi_frame_x1.store(p.x);
    state->roi_frame_y1.store(p.y);
    state->roi_frame_x2.store(p.x);
    state->roi_frame_y2.store(p.y);
}

void qzPreviewGL::on_motion(wxMouseEvent& event)
{
    event.Skip();
    if (!input_enabled || !event.Dragging()) return;
    const wxPoint p = physical(event);
    const int32_t mode = state->preview_mouse_mode.load();
    if (state->reticle_shown.load() && mode == 1) {
        // The offset is the whole distance since the press, not a step: pressed at (100, 80) and
        // now at (130, 70), it is (30, -10).
        state->reticle_offset_x.store(float(p.x - drag_start_x));
        state->reticle_offset_y.store(float(p.y - drag_start_y));
    } else if (state->image_exceeds_view.load() && mode == 2) {
        const double divisor = pan_divisor(pan_speed ? *pan_speed : 1);
        state->pan_dx.store(float((p.x - drag_start_x) / divisor));
        state->pan_dy.store(float((p.y - drag_start_y) / divisor));
        // Raised after both steps are stored, so a reader that tests it first finds them in place.
        state->pan_pending.store(true);
    } else if (mode == 0) {
        // The frame appears only with the first movement, so a plain click leaves the flag down
        // and chooses no region.
        state->roi_frame_shown.store(true);
        state->roi_frame_x2.store(p.x);
        state->roi_frame_y2.store(p.y);
    }
}

void qzPreviewGL::on_left_up(wxMouseEvent& event)
{
    event.Skip();
    if (!input_enabled) return;
    if (state->roi_frame_shown.load() && roi_allowed) {
        const Region r = region_from_drag(state->roi_frame_x1.load(), state->roi_frame_y1.load(),
                                          state->roi_frame_x2.load(), state->roi_frame_y2.load(),
                                          state->preview_zoom.load());
        // From here x1 and y1 no longer hold a corner of the drag on the canvas but the region's
        // origin in the image. The owner is told only after all four values are stored.
        state->roi_frame_x1.store(r.x);
        state->roi_frame_y1.store(r.y);
        state->roi_frame_w.store(r.width);
        state->roi_frame_h.store(r.height);
        if (owner) Orv_SendEvent(owner, Orvantel::Ids::msg_roi_chosen);
    } else if (state->roi_frame_shown.load()) {
        // The box was drawn while dragging: the user is told why it goes, in the log pane of
        // the window the canvas stands in.
        const std::string why = "ROI not applied: the connected camera does not support Region of Interest";
        log_line("[GLCanvas_Event] " + why, Log_Level::warning);
        if (wxWindow* top = wxGetTopLevelParent(this)) {
            Orv_QZ_Event line(EVT_ORV_QZ, Orvantel::Ids::qz_log_line);
            line.SetInt(system_log_kind);
            line.SetString(Orvantel::to_wx(why));
            line.flag = false;   // written to the debug log above
            wxQueueEvent(top->GetEventHandler(), line.Clone());
        }
    }
    // Left up, the flag would make the next plain click count as a finished drag.
    state->roi_frame_shown.store(false);
}

void qzPreviewGL::on_right_down(wxMouseEvent& event)
{
    event.Skip();
    if (!input_enabled) return;
    // The preview draws the custom reticle at the canvas centre moved by this offset.
    if (state->reticle_shown.load()) {
        drag_start_x = drag_start_y = 1;
        state->reticle_offset_x.store(1.0f);
        state->reticle_offset_y.store(1.0f);
    } else if (state->pan_pending.load()) {
        drag_start_x = drag_start_y = 1;
        state->pan_dx.store(1.0f);
        state->pan_dy.store(1.0f);
    }
}

void qzPreviewGL::on_right_up(wxMouseEvent& event)
{
    // Consumed when input is on; otherwise it goes on like every other event.
    if (!input_enabled) event.Skip();
}

void qzPreviewGL::on_key_down(wxKeyEvent& event)
{
    if (!input_enabled || owner == nullptr) return;   // consumed without effect
    const int key = event.GetKeyCode();
    // Letters arrive in a key-down event as capitals, with or without Shift, so one test serves
    // both.
    if (key == 'C' || key == 'P' || key == 'S') {
        Orv_SendEvent_int(owner, key, Orvantel::Ids::msg_capture_key);
        return;
    }
    event.Skip();
}
