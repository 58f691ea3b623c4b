#pragma once
// Where a dialog stands when it opens. Main thread only.
#include <wx/toplevel.h>

namespace Orvantel::Widgets {

// Gives `window` the client size its sizer needs (also as its smallest size, so a user cannot
// squash it) and centres it on `parent`: the window's own parent, else the window
// it is opened from (the active one), else the program's main window, else the screen; kept
// on that screen. Done again each time the
// window is shown, once the window manager has framed it: GTK knows the frame's size only
// then, and a size worked out before came out too short by it.
void place_on_parent(wxTopLevelWindow* window, wxWindow* parent = nullptr);

// Once: the size and place above, as they are now.
void fit_and_centre_now(wxTopLevelWindow* window, wxWindow* parent = nullptr);

} // namespace Orvantel::Widgets

class wxDialog;

namespace Orvantel::Widgets {

// Escape typed in `dialog` does what its Cancel button (when shown and enabled) does, else
// what the caption's close box does.
void close_on_escape(wxDialog* dialog);

} // namespace Orvantel::Widgets
