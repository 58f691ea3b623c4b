#pragma once
// The shared helpers that need windows (main thread only): the program's font, a size
// equaliser for rows of controls and a forced repaint of the camera view.
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/stattext.h>

#include <algorithm>


namespace Orvantel {

// (points + font_size_addition) points; the modern family for wxFONTFAMILY_MODERN, else the
// default family; normal style and weight, not underlined, no face name.
wxFont make_font(int points, int family);
// Gives every window the largest width and the largest height among them as minimum size.
// The size a label's whole text needs in its current font (0 x 0 for any other window).
// Measured with the label's own font: the toolkit's sizes can still be those of the font it
// was created with (and it rounds a fraction of a pixel up).
inline wxSize label_extent(wxWindow* w)
{
    if (auto* label = dynamic_cast<wxStaticText*>(w)) {
        label->InvalidateBestSize();
        const wxSize text = w->GetTextExtent(label->GetLabelText()) + wxSize(1, 0);
        const wxSize best = label->GetBestSize();
        return wxSize(std::max(text.x, best.x), std::max(text.y, best.y));
    }
    return wxSize();
}

void equalise_window_sizes(wxWindow* const* windows, int count);
// Repaints at once, lets the event loop run, waits 100 ms, lets it run again.
void refresh_camera_view(wxWindow* main_window);

} // namespace Orvantel
