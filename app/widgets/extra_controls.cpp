#include "app/widgets/extra_controls.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

// ---- qzButton_Event -----------------------------------------------------------------------

qzButton_Event::qzButton_Event(wxWindow* parent, wxWindowID id, const wxString& label, Orvantel::Capture_State* s)
    : wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), state(s)
{
    normal_colour = GetForegroundColour();
    Bind(wxEVT_KEY_DOWN, &qzButton_Event::on_key_down, this);
    Bind(wxEVT_SET_FOCUS, &qzButton_Event::on_focus, this);
    Bind(wxEVT_KILL_FOCUS, &qzButton_Event::on_blur, this);
}

void qzButton_Event::on_key_down(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_LEFT: state->roi_x.fetch_sub(1); break;
    case WXK_RIGHT: state->roi_x.fetch_add(1); break;
    case WXK_UP: state->roi_y.fetch_sub(1); break;
    case WXK_DOWN: state->roi_y.fetch_add(1); break;
    default: event.Skip(); break;
    }
    state->pending_control.store(Orvantel::Control_Id::roi);
    if (GetParent()) Orv_SendEvent(GetParent(), Orvantel::Ids::msg_roi_key);
}

void qzButton_Event::on_focus(wxFocusEvent& event)
{
    SetForegroundColour(*wxRED);
    Refresh();
    event.Skip();
}

void qzButton_Event::on_blur(wxFocusEvent& event)
{
    SetForegroundColour(normal_colour);
    Refresh();
    event.Skip();
}

// ---- qzComboBox ---------------------------------------------------------------------------

qzComboBox::qzComboBox(wxWindow* parent, wxWindowID id)
    : wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY,
                 wxDefaultValidator, "comboBox")
{
    Bind(wxEVT_KEY_DOWN, &qzComboBox::on_key_down, this);
}

void qzComboBox::on_key_down(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN:
        log_line("[CAMERA_SELECT] Cursor keys not supported for this operation", Log_Level::info);
        return;
    default:
        event.Skip();
    }
}

// ---- qzVertButton -------------------------------------------------------------------------

qzVertButton::qzVertButton(wxWindow* parent, wxWindowID id, const wxString& text)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, "button"), label(text)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &qzVertButton::on_paint, this);
    Bind(wxEVT_ENTER_WINDOW, &qzVertButton::on_enter, this);
    Bind(wxEVT_LEAVE_WINDOW, &qzVertButton::on_leave, this);
    Bind(wxEVT_LEFT_UP, &qzVertButton::on_click, this);
}

wxColour qzVertButton::fill_colour() const
{
    return wxSystemSettings::GetColour(hovered ? wxSYS_COLOUR_BTNHIGHLIGHT : wxSYS_COLOUR_BTNFACE);
}

void qzVertButton::on_paint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(fill_colour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawLabel(label, GetClientRect(), wxALIGN_CENTRE);
}

void qzVertButton::on_enter(wxMouseEvent& event)
{
    hovered = true;
    Refresh();
    event.Skip();
}

void qzVertButton::on_leave(wxMouseEvent& event)
{
    hovered = false;
    Refresh();
    event.Skip();
}

void qzVertButton::on_click(wxMouseEvent& event)
{
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    GetEventHandler()->ProcessEvent(click);
    event.Skip();
}

// ---- qzPreviewPanel -----------------------------------------------------------------------

qzPreviewPanel::qzPreviewPanel(wxWindow* parent, const int* attributes)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "Orv-PreviewPanel")
{
    gl_canvas = new wxGLCanvas(this, wxID_ANY, attributes, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE,
                               "GLCanvas", wxNullPalette);
    vertical = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    horizontal = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    for (wxScrollBar* bar : {vertical, horizontal}) bar->SetScrollbar(0, 10, 20, 1);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(gl_canvas, 1, wxEXPAND);
    row->Add(vertical, 0, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    column->Add(horizontal, 0, wxEXPAND);
    SetSizer(column);
}
