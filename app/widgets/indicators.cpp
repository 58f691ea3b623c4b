#include "app/widgets/indicators.h"

#include "app/widgets/widget_fonts.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cmath>

namespace {

// A 20 x 20 lamp image: a disc of the colour with a soft edge, transparent corners
// (or fully transparent when `visible` is false).
wxBitmap lamp_bitmap(unsigned char r, unsigned char g, unsigned char b, bool visible)
{
    constexpr int size = 20;
    wxImage image(size, size);
    image.InitAlpha();
    const double centre = (size - 1) / 2.0;
    const double radius = 8.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - centre, y - centre);
            const double coverage = std::clamp(radius + 0.5 - d, 0.0, 1.0);
            image.SetRGB(x, y, r, g, b);
            image.SetAlpha(x, y, visible ? (unsigned char)std::lround(coverage * 255.0) : 0);
        }
    }
    return wxBitmap(image);
}

const wxColour blue_bar(0, 107, 206);
const wxColour black_bar(0, 0, 0);

} // namespace

// ---- qzLED --------------------------------------------------------------------------------

qzLED::qzLED(wxWindow* parent)
    : wxBitmapButton(parent, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                     wxDefaultValidator, "button"),
      off_bitmap(lamp_bitmap(255, 0, 0, true)),
      blink_bitmap(lamp_bitmap(255, 107, 0, true)),
      on_bitmap(lamp_bitmap(0, 249, 25, true)),
      alternate_bitmap(lamp_bitmap(0, 79, 249, true)),
      blank_bitmap(lamp_bitmap(0, 0, 0, false)),
      blink_timer(this, blink_timer_id)
{
    Enable();
    show_image(Shown::off);
    Bind(wxEVT_TIMER, &qzLED::on_timer, this, blink_timer_id);
}

qzLED::~qzLED()
{
    blink_timer.Stop();
}

void qzLED::show_image(Shown which)
{
    const wxBitmap* bitmap = &off_bitmap;
    switch (which) {
    case Shown::off: bitmap = &off_bitmap; break;
    case Shown::on: bitmap = &on_bitmap; break;
    case Shown::blink: bitmap = &blink_bitmap; break;
    case Shown::alternate: bitmap = &alternate_bitmap; break;
    case Shown::blank: bitmap = &blank_bitmap; break;
    }
    shown_image = which;
    SetBitmapLabel(*bitmap);
    SetBitmapPosition(wxLEFT);
}

void qzLED::set_off()
{
    blink_timer.Stop();
    blinking = alternating = false;
    show_image(Shown::off);
}

void qzLED::set_on()
{
    blink_timer.Stop();
    blinking = alternating = false;
    show_image(Shown::on);
    Show();
}

void qzLED::start_blink()
{
    blinking = true;
    alternating = false;
    if (!blink_timer.IsRunning()) blink_timer.Start(blink_period_ms, wxTIMER_CONTINUOUS);
}

void qzLED::start_alternate_blink()
{
    blinking = false;
    alternating = true;
    if (!blink_timer.IsRunning()) blink_timer.Start(blink_period_ms, wxTIMER_CONTINUOUS);
}

void qzLED::tick()
{
    if (lit_phase) {
        show_image(Shown::blank);
        lit_phase = false;
    } else {
        if (blinking) show_image(Shown::blink);
        else if (alternating) show_image(Shown::alternate);
        lit_phase = true;
    }
}

void qzLED::on_timer(wxTimerEvent&)
{
    tick();
}

// ---- qzProgress ---------------------------------------------------------------------------

qzProgress::qzProgress(wxWindow* parent, wxWindowID id, int32_t max_value)
{
    if (!Create(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel")) return;
    const int height = GetTextExtent("M").GetHeight() + FromDIP(4);
    SetInitialSize(wxSize(-1, height));
    value = 0;
    maximum = max_value;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    bar_brush = wxBrush(blue_bar);
    bar_is_blue = true;
    Bind(wxEVT_PAINT, &qzProgress::on_paint, this);
}

void qzProgress::set_max(int32_t v)
{
    maximum = v;
    Refresh(true);
}

void qzProgress::set_value(int32_t v)
{
    value = v;
    Refresh(true);
}

void qzProgress::set_text(const wxString& v)
{
    text = v;
    Refresh(true);
}

void qzProgress::toggle_flash(bool skip)
{
    if (skip) return;
    bar_is_blue = !bar_is_blue;
    bar_brush = wxBrush(bar_is_blue ? blue_bar : black_bar);
    value = maximum;
    Refresh(true);
}

void qzProgress::on_paint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    draw(dc);
}

void qzProgress::draw(wxDC& dc)
{
    dc.SetBackground(bar_brush);
    const wxRect area = GetClientRect();
    wxRendererNative& renderer = wxRendererNative::GetGeneric();
    // The renderer divides by the maximum and draws past the end for a value above it.
    const int shown = maximum > 0 ? std::clamp(value, 0, maximum) : 0;
    renderer.DrawGauge(this, dc, area, shown, maximum > 0 ? maximum : 1, 0);
    renderer.DrawItemText(this, dc, text, area, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL, 0,
                          wxELLIPSIZE_END);
}

// ---- qzBusyInfo ---------------------------------------------------------------------------

qzBusyInfo::qzBusyInfo(wxWindow* parent, const wxString& heading, const wxString& message, const wxPoint& position,
                       const wxSize& size)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, size,
               wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxDIALOG_NO_PARENT, "dialog")
{
    const wxFont heading_font = Orvantel::Widgets::widget_font(18, wxFONTFAMILY_DEFAULT);
    const wxFont message_font = Orvantel::Widgets::widget_font(14, wxFONTFAMILY_DEFAULT);
    SetBackgroundColour(*wxBLACK);

    auto* heading_text = new wxStaticText(this, wxID_ANY, heading, wxDefaultPosition, wxDefaultSize,
                                          wxALIGN_CENTRE_HORIZONTAL, "staticText");
    auto* message_text = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize,
                                          wxALIGN_CENTRE_HORIZONTAL, "staticText");
    heading_text->SetForegroundColour(*wxWHITE);
    message_text->SetForegroundColour(*wxWHITE);
    heading_text->SetFont(heading_font);
    message_text->SetFont(message_font);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(heading_text, 0, wxEXPAND | wxALL, 30);
    sizer->Add(message_text, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 30);
    SetSizer(sizer);

    if (position == wxDefaultPosition) Centre(wxBOTH);
    else Move(position);
}
