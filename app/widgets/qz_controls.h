#pragma once
// The label, value-field and slider controls of every control row. They never talk to a
// camera or a settings record: they change their own look and send ordinary toolkit events
// up to the window that owns them. Main thread only.
#include <wx/font.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/validate.h>

#include <cstdint>

class qzStaticText : public wxStaticText {
public:
    qzStaticText(wxWindow* parent, wxWindowID id, const wxString& label, bool marker);
    ~qzStaticText() override = default;

    void set_font(const wxFont& font);
    void set_label(const wxString& text);

    const wxString& get_label() const { return label; }
    const wxFont& get_font() const { return font; }
    bool get_marker() const { return marker; }

private:
    wxString label;
    wxFont font;
    bool marker;
};

// A value field that the owner applies on Enter (wxEVT_TEXT_ENTER). A click clears it so the
// user types into an empty field; leaving it with text that was never applied brings back the
// value in force. Whatever the program writes into the field (set_value, SetValue, ChangeValue)
// is the value in force: the owners write the field from the control they applied, so a value
// applied by Enter stays after the focus leaves.
class qzTextCtrl : public wxTextCtrl {
public:
    qzTextCtrl(wxWindow* parent, wxWindowID id, const wxValidator& validator);
    ~qzTextCtrl() override = default;

    void set_value(const wxString& text);
    void SetValue(const wxString& text) override;
    void ChangeValue(const wxString& text) override;

    const wxString& get_applied_value() const { return applied_value; }
    const wxString& get_value_at_click() const { return value_at_click; }

private:
    void on_left_down(wxMouseEvent& event);
    void on_kill_focus(wxFocusEvent& event);

    wxString value_at_click;
    wxString applied_value;

    wxDECLARE_EVENT_TABLE();
};

// A right click resets the slider to its default and queues one scroll event
// (thumb-release or changed) to the owner; the wheel never moves it.
class qzSlider : public wxSlider {
public:
    qzSlider(wxWindow* parent, wxWindowID id, int value, int minimum, int maximum, bool reset_sends_release);
    ~qzSlider() override = default;

    void set_default_value(int32_t value) { default_value = value; }
    int32_t get_default_value() const { return default_value; }
    bool get_reset_sends_release() const { return reset_sends_release; }

private:
    void on_right_down(wxMouseEvent& event);
    void on_wheel(wxMouseEvent& event);

    int32_t slider_id;
    int32_t default_value = 0;
    bool reset_sends_release;
};

// A 64-bit quantity (an exposure) on the toolkit's 32-bit slider through a divisor.
class qzSlider64 : public wxSlider {
public:
    qzSlider64(wxWindow* parent, wxWindowID id, int value, int minimum, int maximum);
    ~qzSlider64() override = default;

    void set_scale(int32_t value) { scale = value; }
    void set_value(int64_t value);
    void set_min(int64_t value);
    void set_max(int64_t value);
    void set_range(int64_t minimum, int64_t maximum);
    int64_t get_value() const;
    int64_t get_min() const;
    int64_t get_max() const;
    int32_t get_scale() const;
    bool is_unscaled() const { return unscaled; }

private:
    void on_wheel(wxMouseEvent& event);

    int32_t scale = 1;
    bool unscaled = false;
};
