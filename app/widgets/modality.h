#pragma once
// Which window takes the user's clicks and keys. A modal dialog keeps them in itself and the
// windows under it take none; a busy or progress box keeps them while it is up. This is the one
// place that decides it, for the busy waits, the progress boxes and the modal dialogs alike.
//
// On GTK a modal dialog keeps the input by its input grab, and a window that is disabled loses
// its grab for good: enabling it again does not give the grab back. So a box that disables the
// windows around it (as the toolkit's own progress dialog does, and every window lock) would
// leave the windows under a modal dialog taking clicks once it has gone. The lock here gives
// every modal dialog still open its hold back when it ends. Main thread only.
#include <wx/weakref.h>
#include <wx/window.h>

#include <vector>

class wxDialog;

namespace Orvantel::Widgets {

// For its life only `holder` (and the windows opened meanwhile) takes input: every other
// top-level window that is shown and enabled is disabled, and exactly those, the ones still
// there, are enabled again when it ends. A window that was already disabled (by another lock,
// or by its own code) is left as it is, then and at the end. The modal dialogs still open then
// get their hold on the input back, the innermost on top.
class Input_Lock {
public:
    explicit Input_Lock(wxWindow* holder);
    ~Input_Lock();
    Input_Lock(const Input_Lock&) = delete;
    Input_Lock& operator=(const Input_Lock&) = delete;

    // Ends the lock before its end of life (once; later calls do nothing).
    void release();
    // The windows this lock disabled (those still there).
    std::vector<wxWindow*> disabled_windows() const;

private:
    std::vector<wxWeakRef<wxWindow>> disabled;
    bool held = true;
};

// From the first call on, every modal dialog is followed in and out (its nested loop). Called
// by the lock and by the window placement that every dialog of the program uses; once is
// enough.
void track_modal_dialogs();

// The modal dialogs open now, the outermost first: the order of their nested loops.
std::vector<wxDialog*> open_modal_dialogs();

// The innermost open modal dialog; null when none is open.
wxDialog* innermost_modal_dialog();

// Gives each open modal dialog that is shown and enabled its hold on the input back, in the
// order they were opened (so the innermost keeps it), where it has lost it. The lock and the
// end of each modal dialog call it; nothing else needs to.
void restore_modal_input();

// Whether the window is there for the user: not null, and neither being deleted nor already
// scheduled for deletion (a dialog that has ended is deleted at the next idle time).
bool window_still_open(wxWindow* window);

// Whether the window holds the input (on GTK: its grab). For the tests.
bool holds_input(wxWindow* window);

} // namespace Orvantel::Widgets
