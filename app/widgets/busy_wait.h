#pragma once
// Work that waits on something outside the program (a device server, a network) without
// freezing the window: the work runs on a worker thread while the window shows a small modal
// box with a moving bar, and, when the work can be cancelled, a Cancel button. The caller is
// held until the work has ended, as if it had run in place; what the work throws is thrown
// again on the caller's thread. Main thread only.
//
// The box appears only when the work takes longer than a moment, so quick work does not
// flash a window. The close box and Escape act as Cancel (and are ignored when there is no
// cancel). While a box is up, it alone takes input (modality.h); when it goes, the windows
// around it are given back exactly as it found them.
#include <wx/dialog.h>
#include <wx/string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class wxButton;
class wxGauge;
class wxStaticText;
class wxWindow;

namespace Orvantel {

namespace Widgets {
class Input_Lock;
}

// The box itself: a heading, a line of text, a moving (or filling) bar and, when the work can
// be cancelled, Cancel. Whenever it is shown, with a loop of its own or without, it alone takes
// input. Cancel (its button, a button event of id wxID_CANCEL, the close box, Escape) runs the
// cancel action once, and the button then reads "Cancelling...".
class Busy_Box : public wxDialog {
public:
    Busy_Box(wxWindow* parent, const wxString& title, const wxString& text, std::function<void()> cancel = {});
    ~Busy_Box() override;

    bool Show(bool show = true) override;
    // Moves the bar; false once the user has asked to cancel.
    bool Pulse(const wxString& text = wxString());
    // Shows how far the work is (0 to 100) and lets the toolkit deliver the user's input (a
    // caller that loops on this has no loop of its own); false once the user has asked to cancel.
    bool Update(int percent, const wxString& text = wxString());
    using wxDialog::Update;   // the window's own repaint stays callable
    wxString GetMessage() const;
    bool cancel_asked() const { return cancelling; }
    // What a user's Cancel does.
    void ask_cancel();

private:
    std::function<void()> cancel;
    wxStaticText* label = nullptr;
    wxGauge* bar = nullptr;
    wxButton* button = nullptr;
    bool cancelling = false;
    std::unique_ptr<Widgets::Input_Lock> lock;
};

// `cancel` runs on the main thread when the user presses Cancel; it must make the work end
// soon (the box stays, reading "Cancelling...", until it has). `quiet`: how long the work may
// take before the box shows.
void run_with_busy_window(wxWindow* parent, const wxString& title, const wxString& text,
                          const std::function<void()>& work, const std::function<void()>& cancel = {},
                          std::chrono::milliseconds quiet = std::chrono::milliseconds(150));

// Called on the main thread each time a shown busy box of run_with_busy_window moves its bar
// (tests press its Cancel from here, as a user would). Empty: none.
void set_busy_observer(std::function<void(Busy_Box&)> observer);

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
