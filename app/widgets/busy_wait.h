#pragma once
// Work that waits on something outside the program (a device server, a network) without
// freezing the window: the work runs on a worker thread while the window shows a small modal
// box with a moving bar, and, when the work can be cancelled, a Cancel button. The caller is
// held until the work has ended, as if it had run in place; what the work throws is thrown
// again on the caller's thread. Main thread only.
//
// The box appears only when the work takes longer than a moment, so quick work does not
// flash a window. The close box acts as Cancel (and is ignored when there is no cancel).
#include <wx/string.h>

#include <atomic>
#include <functional>

class wxWindow;

namespace Orvantel {

// `cancel` runs on the main thread when the user presses Cancel; it must make the work end
// soon (the box stays, reading "Cancelling...", until it has).
void run_with_busy_window(wxWindow* parent, const wxString& title, const wxString& text,
                          const std::function<void()>& work, const std::function<void()>& cancel = {});

// A close signal has come: every busy wait (this box, the servers' progress box) ends its work
// as its Cancel does, and a box asked to end ends its work first. Set from any thread by the
// program's signal watcher; cleared when the close signals are installed or removed.
void set_close_requested(bool requested);
bool close_requested();

// For the time it lives, a close request also sets `cancel` (at once, on the thread that makes
// the request): a wait whose turns of the toolkit could run the close itself is cancelled first.
class Cancel_On_Close {
public:
    explicit Cancel_On_Close(std::atomic<bool>& cancel);
    ~Cancel_On_Close();
    Cancel_On_Close(const Cancel_On_Close&) = delete;
    Cancel_On_Close& operator=(const Cancel_On_Close&) = delete;

private:
    std::atomic<bool>& flag;
};

// The box's window name (tests find the open box by it) and its Cancel button's id.
inline constexpr const char* busy_window_name = "busyWait";
inline constexpr int busy_cancel_id = 10990;

} // namespace Orvantel
