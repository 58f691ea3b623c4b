#pragma once
// A box's message as the user reads it: wrapped to a width that fits the screen (a word wider
// than that broken inside it), and inside a scrolled area when it is taller than half of the
// screen, so the box never leaves the screen and shows the message's start. Main thread only.
#include <wx/string.h>

#include <cstddef>
#include <functional>

class wxFont;
class wxStaticText;
class wxWindow;

namespace Orvantel::Widgets {

// The most of a message a box shows; past it the text is cut, with a last line saying how many
// characters were left out.
constexpr size_t message_shown_limit = 20000;

// `text` broken into lines no wider than `width` pixels, as `measure` gives a piece's width: at
// spaces, and inside a word wider than the line. Its own line breaks are kept.
wxString wrap_to_width(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

// The width a box's message may take on the screen `window` stands on (the first screen without
// one): `preferred`, or less on a narrow screen.
int message_width_on_screen(const wxWindow* window, int preferred);

// The message in `parent`: the label `make_label` makes (a plain static text when empty) with the
// wrapped text, or a scrolled window holding it when taller than half the screen. Returns the
// window to put in the box's sizer; `label` receives the label.
wxWindow* create_message_text(wxWindow* parent, const wxString& text, const wxFont& font, int preferred_width,
                              wxStaticText** label = nullptr,
                              const std::function<wxStaticText*(wxWindow*)>& make_label = {});

} // namespace Orvantel::Widgets
