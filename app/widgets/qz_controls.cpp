/*
 * Adds the program's own behaviour to the toolkit's label, text field and sliders. The text field
 * remembers the text the program last wrote, so that leaving the field can bring it back over
 * something typed but not applied. Both sliders swallow the mouse wheel. The 64-bit slider keeps
 * no 64-bit value: it converts on the way in and out with one divisor, so the scale and the range
 * have to be in place before values are set or read.
 */
#include "app/widgets/qz_controls.h"

#include "app/program_values.h"
#include "app/widgets/control_math.h"
#include "app/wx_text.h"

using namespace Orvantel::Controls;

// ---- qzStaticText -------------------------------------------------------------------------

qzStaticText::qzStaticText(wxWindow* parent, wxWindowID id, const wxString& label_text, bool marker_flag)
    : wxStaticText(parent, id, label_text, wxDefaultPosition, wxDefaultSize, 0, "staticText"),
      label(label_text),
      marker(marker_flag)
{
}

void qzStaticText::set_font(const wxFont& new_font)
{
    font = new_font;
    SetFont(font);
}

void qzStaticText::set_label(const wxString& text)
{
    label = text;
    SetLabel(label);
}

// ---- qzTextCtrl ---------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(qzTextCtrl, wxTextCtrl)
    EVT_LEFT_DOWN(qzTextCtrl::on_left_down)
    EVT_KILL_FOCUS(qzTextCtrl::on_kill_focus)
wxEND_EVENT_TABLE()

qzTextCtrl::qzTextCtrl(wxWindow* parent, wxWindowID id, const wxValidator& validator)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, text_border_style | wxTE_PROCESS_ENTER,
                 validator, "text")
{
    SetToolTip("Type value and press enter");
}

void qzTextCtrl::set_value(const wxString& text)
{
    SetValue(text);
}

// Recorded before the toolkit writes the text, because that write sends a text event and its
// handlers must already find the new value in force.
void qzTextCtrl::SetValue(const wxString& text)
{
    applied_value = text;
    wxTextCtrl::SetValue(text);
}

// Records the value as SetValue does, but the toolkit sends no text event for this write.
void qzTextCtrl::ChangeValue(const wxString& text)
{
    applied_value = text;
    wxTextCtrl::ChangeValue(text);
}

void qzTextCtrl::on_left_down(wxMouseEvent& event)
{
    // Read before Clear empties the field. With 50 applied, a first click saves 50 and a second
    // click, with nothing typed between, saves an empty text; applied_value stays 50 through both.
    value_at_click = GetValue();
    // Clear() removes the text without counting as a value the program applied.
    Clear();
    event.Skip();
}

// The field is rewritten only when the helper returns a text, and through the base class, so
// applied_value is left as it is.
void qzTextCtrl::on_kill_focus(wxFocusEvent& event)
{
    // However the focus leaves (a click elsewhere, Tab, another window, a dialog), text typed
    // and never applied gives way to the value in force.
    if (const auto restored = text_field_after_focus_loss(GetValue().utf8_string(), applied_value.utf8_string()))
        wxTextCtrl::SetValue(Orvantel::to_wx(*restored));
    event.Skip();
}

// ---- qzSlider -----------------------------------------------------------------------------

qzSlider::qzSlider(wxWindow* parent, wxWindowID id, int value, int minimum, int maximum, bool sends_release)
    : wxSlider(parent, id, value, minimum, maximum, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
               wxDefaultValidator, "slider"),
      slider_id(id),
      reset_sends_release(sends_release)
{
    Bind(wxEVT_RIGHT_DOWN, &qzSlider::on_right_down, this);
    Bind(wxEVT_MOUSEWHEEL, &qzSlider::on_wheel, this);
}

void qzSlider::on_right_down(wxMouseEvent&)
{
    // Moving the slider from code sends no event, so one is built below for the owner.
    SetValue(default_value);
    // The event carries position 0, not the default value: a handler has to read the position from
    // the slider itself.
    wxScrollEvent reset(reset_sends_release ? wxEVT_SCROLL_THUMBRELEASE : wxEVT_SCROLL_CHANGED, slider_id, 0, 0);
    reset.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(reset);
    // Consumed: no Skip, so the native slider does not also react to the click.
}

// Handled without Skip, the wheel event ends here and does not reach the native slider.
void qzSlider::on_wheel(wxMouseEvent&)
{
}

// ---- qzSlider64 ---------------------------------------------------------------------------

qzSlider64::qzSlider64(wxWindow* parent, wxWindowID id, int value, int minimum, int maximum)
    : wxSlider(parent, id, value, minimum, maximum, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL,
               wxDefaultValidator, "slider")
{
    Bind(wxEVT_MOUSEWHEEL, &qzSlider64::on_wheel, this);
}

int32_t qzSlider64::get_scale() const
{
    return slider64_divisor(scale, unscaled);
}

void qzSlider64::set_value(int64_t value)
{
    SetValue(slider64_position(value, get_scale()));
}

// Only the changed end is converted; GetMax already gives a slider position and must not be
// divided again.
void qzSlider64::set_min(int64_t value)
{
    SetRange(slider64_position(value, get_scale()), GetMax());
}

void qzSlider64::set_max(int64_t value)
{
    SetRange(GetMin(), slider64_position(value, get_scale()));
}

// Set the scale first: a later set_scale leaves these positions as they are, yet get_min and
// get_max would convert them with the new divisor.
void qzSlider64::set_range(int64_t minimum, int64_t maximum)
{
    // Takes the plain scale, not get_scale(), because this call decides afresh whether the divisor
    // applies.
    const Slider64_Range range = slider64_range(minimum, maximum, scale);
    unscaled = range.unscaled;
    SetRange(range.minimum, range.maximum);
}

int64_t qzSlider64::get_value() const
{
    return slider64_value(GetValue(), get_scale());
}

int64_t qzSlider64::get_min() const
{
    return slider64_value(GetMin(), get_scale());
}

int64_t qzSlider64::get_max() const
{
    return slider64_value(GetMax(), get_scale());
}

void qzSlider64::on_wheel(wxMouseEvent&)
{
}
