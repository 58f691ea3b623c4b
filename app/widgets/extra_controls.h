#pragma once
// Further members of the control family: a button that steps the region of interest with
// the cursor keys, a read-only combo box that ignores the cursor keys, an owner-drawn
// button, and a panel holding a plain OpenGL canvas between two scroll bars.
#include "app/capture_state.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/glcanvas.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>

// Red text while focused. Every key pressed on it sets the pending change of the region of
// interest (Control_Id::roi) and sends notice 1000041 to the parent; before that the cursor
// keys step Capture_State::roi_x (left -1, right +1) or roi_y (up -1, down +1), and any other
// key goes on as usual.
class qzButton_Event : public wxButton {
public:
    qzButton_Event(wxWindow* parent, wxWindowID id, const wxString& label, Orvantel::Capture_State* state);
    ~qzButton_Event() override = default;

private:
    void on_key_down(wxKeyEvent& event);
    void on_focus(wxFocusEvent& event);
    void on_blur(wxFocusEvent& event);

    Orvantel::Capture_State* state;
    wxColour normal_colour;
};

// Read-only; the cursor keys are refused with a log line.
class qzComboBox : public wxComboBox {
public:
    qzComboBox(wxWindow* parent, wxWindowID id);
    ~qzComboBox() override = default;

private:
    void on_key_down(wxKeyEvent& event);
};

// Fills itself with the button-face colour (the highlight colour while the mouse is over it),
// draws its label centred and sends a button event with its identifier when clicked.
class qzVertButton : public wxWindow {
public:
    qzVertButton(wxWindow* parent, wxWindowID id, const wxString& label);
    ~qzVertButton() override = default;

    bool is_hovered() const { return hovered; }
    wxColour fill_colour() const;

private:
    void on_paint(wxPaintEvent& event);
    void on_enter(wxMouseEvent& event);
    void on_leave(wxMouseEvent& event);
    void on_click(wxMouseEvent& event);

    wxString label;
    bool hovered = false;
};

// "Orv-PreviewPanel": an OpenGL canvas ("GLCanvas") with a vertical scroll bar to its right and
// a horizontal one below (position 0, thumb 10, range 20, page 1).
class qzPreviewPanel : public wxPanel {
public:
    qzPreviewPanel(wxWindow* parent, const int* attributes);
    ~qzPreviewPanel() override = default;

    wxGLCanvas* canvas() const { return gl_canvas; }
    wxScrollBar* vertical_bar() const { return vertical; }
    wxScrollBar* horizontal_bar() const { return horizontal; }

private:
    wxGLCanvas* gl_canvas = nullptr;
    wxScrollBar* vertical = nullptr;
    wxScrollBar* horizontal = nullptr;
};
