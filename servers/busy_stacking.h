#pragma once
// A busy box shown without a modal loop of its own (the configurators' catalogue progress)
// still has to stand where a modal one does: above the window that started it and every other
// window of the program, with its bar and its Cancel in reach, on every window manager. GUI
// thread only.
class wxTopLevelWindow;
class wxWindow;

namespace Orvantel_Servers {

// Before the box is shown: transient for `parent`'s top-level window and modal for it, so
// that the window manager stacks it above that window (and above the windows that one stands
// above) and gives it the focus.
void stand_above_parent(wxTopLevelWindow* box, wxWindow* parent);
// Once shown: raised to the top and given the focus.
void bring_to_front(wxTopLevelWindow* box);

} // namespace Orvantel_Servers
