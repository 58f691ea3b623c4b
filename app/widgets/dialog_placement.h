#pragma once
// Where a dialog stands when it opens. Main thread only.
#include <wx/toplevel.h>

#include <functional>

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

// The shown stay-on-top window (the capture dialog, a box) a new window must stand above, the
// one opened last when there are several; null when none is up. `except` is never taken.
wxTopLevelWindow* shown_stay_on_top_window(const wxWindow* except = nullptr);

// From the first call on, every modal dialog opened while a stay-on-top window is shown stays
// on top itself while it is open (also those not opened from that window), so the window
// manager stacks it above: a modal dialog under a stay-on-top one could be neither seen nor
// left. Called by every window that stays on top and by place_on_parent; once is enough.
void keep_modal_dialogs_above_stay_on_top();

// Runs `action` once, on the main thread, after `window` is first shown: a box a window asks
// while it is still being built would belong to a window that is not yet on the screen, and
// the window manager would stack it under what stands there (or in a corner of the screen).
void once_shown(wxTopLevelWindow* window, std::function<void()> action);

} // namespace Orvantel::Widgets

class wxDialog;

namespace Orvantel::Widgets {

// Escape typed in `dialog` does what its Cancel button (when shown and enabled) does, else
// what the caption's close box does.
void close_on_escape(wxDialog* dialog);

} // namespace Orvantel::Widgets
