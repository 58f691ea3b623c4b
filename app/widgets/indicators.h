#pragma once
// Windows that show state without taking input: the status lamp, the progress bar with a
// centred text and the busy box. Main thread only.
#include <wx/bmpbuttn.h>
#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>

// A 20 x 20 lamp: red off, green on, orange or blue blinking with 500 ms phases.
class qzLED : public wxBitmapButton {
public:
    static constexpr int blink_timer_id = 1000;
    static constexpr int blink_period_ms = 500;

    enum class Shown { off, on, blink, alternate, blank };

    explicit qzLED(wxWindow* parent);
    ~qzLED() override;

    void set_off();
    void set_on();
    void start_blink();
    void start_alternate_blink();

    // What the lamp shows now, and whether its timer runs (for the owner's tests).
    Shown shown() const { return shown_image; }
    bool timer_running() const { return blink_timer.IsRunning(); }
    // One timer tick, as the timer gives it.
    void tick();

private:
    void show_image(Shown which);
    void on_timer(wxTimerEvent& event);

    wxBitmap off_bitmap, blink_bitmap, on_bitmap, alternate_bitmap, blank_bitmap;
    wxTimer blink_timer;
    bool blinking = false;
    bool alternating = false;
    bool lit_phase = false;
    Shown shown_image = Shown::off;
};

// Owner-drawn progress bar: a share value / maximum of the inner width in the bar colour
// (blue, or black in the flash phase) and a centred text that ends in an ellipsis when long.
class qzProgress : public wxWindow {
public:
    qzProgress(wxWindow* parent, wxWindowID id, int32_t maximum);
    ~qzProgress() override = default;

    void set_max(int32_t value);
    void set_value(int32_t value);
    void set_text(const wxString& value);
    // skip true: nothing; otherwise switch blue <-> black and fill the bar.
    void toggle_flash(bool skip);

    int32_t get_value() const { return value; }
    int32_t get_max() const { return maximum; }
    const wxString& get_text() const { return text; }
    bool is_blue() const { return bar_is_blue; }
    wxColour bar_colour() const { return bar_brush.GetColour(); }

    // Draws the bar and its text over the client area into any device context (the paint
    // handler uses a buffered one).
    void draw(wxDC& dc);

private:
    void on_paint(wxPaintEvent& event);

    int32_t value = 0;
    int32_t maximum = 0;
    wxString text;
    wxBrush bar_brush;
    bool bar_is_blue = true;
};

// A borderless, always-on-top box with a heading and a message on black.
class qzBusyInfo : public wxDialog {
public:
    qzBusyInfo(wxWindow* parent, const wxString& heading, const wxString& message, const wxPoint& position,
               const wxSize& size);
};
