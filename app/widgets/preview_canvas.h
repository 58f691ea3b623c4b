#pragma once
// The OpenGL canvas the preview thread draws into; this class is its input side. Mouse and
// keys on the picture become values of the shared Capture_State (region of interest, reticle
// offset, pan step) and notices to the window that currently owns the canvas:
//   1000045  a region of interest has just been stored (roi_frame_x1/y1 origin, roi_frame_w/h size,
//            in image pixels)
//   1000044  'C', 'P' or 'S' pressed (event integer = key code)
// Mouse modes (Capture_State::preview_mouse_mode): 0 region of interest, 1 reticle, 2 panning.
#include "app/capture_state.h"

#include <wx/glcanvas.h>

#include <cstdint>

class qzPreviewGL : public wxGLCanvas {
public:
    // attributes: the toolkit's OpenGL attribute list (0-terminated); pan_speed: the pan
    // speed index of the main settings (General.control_gl_pan_speed).
    qzPreviewGL(wxWindow* parent, const int* attributes, Orvantel::Capture_State* state, int32_t* pan_speed);
    ~qzPreviewGL() override = default;

    void set_owner(wxEvtHandler* handler) { owner = handler; }
    void set_input_enabled(bool roi_allowed_flag, bool input_enabled_flag)
    {
        roi_allowed = roi_allowed_flag;
        input_enabled = input_enabled_flag;
    }

    wxEvtHandler* get_owner() const { return owner; }
    bool is_input_enabled() const { return input_enabled; }
    bool is_roi_allowed() const { return roi_allowed; }

private:
    void on_left_down(wxMouseEvent& event);
    void on_motion(wxMouseEvent& event);
    void on_left_up(wxMouseEvent& event);
    void on_right_down(wxMouseEvent& event);
    void on_right_up(wxMouseEvent& event);
    void on_key_down(wxKeyEvent& event);
    wxPoint physical(const wxMouseEvent& event) const;

    Orvantel::Capture_State* state;
    wxEvtHandler* owner = nullptr;
    int32_t* pan_speed;
    int32_t drag_start_x = 0;
    int32_t drag_start_y = 0;
    bool roi_allowed = false;
    bool input_enabled = false;
};
