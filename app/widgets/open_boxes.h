#pragma once
// The message boxes that are open, each with the window it belongs to, so that no box outlives
// its window. A window that goes while one of its boxes runs modally first closes that box
// (answered as Cancel, as its window's close button would) with end_boxes_of; a window that is
// destroyed all the same takes its boxes out of its children first, so it neither deletes a
// box that lives on a caller's stack nor leaves the box pointing at it. Main thread only.
#include <wx/event.h>

#include <functional>
#include <vector>

class wxWindow;

namespace Orvantel::Widgets {

// Lists `box` (a dialog of a box kind, shown modally or about to be) as open for `owner` for
// as long as it lives; `cancel` ends its modal loop as a Cancel would. A null owner belongs to
// no window and is never closed by end_boxes_of.
class Open_Box : public wxEvtHandler {
public:
    Open_Box(wxWindow* box, wxWindow* owner, std::function<void()> cancel);
    ~Open_Box() override;
    Open_Box(const Open_Box&) = delete;
    Open_Box& operator=(const Open_Box&) = delete;

    // Whether its owner went while it was open (its answer is then a Cancel).
    bool owner_gone() const { return gone; }

private:
    friend bool end_boxes_of(wxWindow* window);
    friend bool box_open_for(const wxWindow* window);
    bool belongs_to(const wxWindow* window) const;
    void end();
    void on_owner_destroyed(wxWindowDestroyEvent& event);
    void let_go_of_owner();

    wxWindow* box;
    wxWindow* owner;
    // The owner, the box's own parent (a box may stand on a window above its owner) and their
    // top-level windows: the going of any of them ends the box.
    std::vector<wxWindow*> watched;
    std::function<void()> cancel;
    bool ended = false;
    bool gone = false;
};

// Ends every open box that belongs to `window` or to a window inside it, each as if cancelled;
// their modal loops return once the current event is handled. True when there was one.
bool end_boxes_of(wxWindow* window);
// True while a box that belongs to `window` (or to a window inside it) is open.
bool box_open_for(const wxWindow* window);

} // namespace Orvantel::Widgets
