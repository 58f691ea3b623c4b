#pragma once
// Where a capture engine's run notices go. The engine posts them here, from the capture thread
// and from its notice pump; they are forwarded under a lock to the window that started the run
// (or, between runs, to the engine's event handler). A window gives itself up before it goes
// (release): once that returns, no notice is on its way to it and none will be sent to it,
// and a run it started goes on to its end without telling anyone.
#include <wx/event.h>

#include <mutex>

namespace Orvantel {

class Run_Target : public wxEvtHandler {
public:
    // GUI thread: the window the next run reports to, and that gets the notices between runs.
    void set_handler(wxEvtHandler* handler);
    // Capture thread, as a run starts: the run reports to the handler set now, for its whole length.
    void begin_run();
    // Capture thread, as a run ends: notices go to the handler again.
    void end_run();
    // Capture thread: the run goes on to its end telling nobody (its window is going away).
    void drop_run_window();
    // GUI thread, before `window` is destroyed: nothing reaches it from here any more. A
    // handler that was `window` becomes `replacement`; a run that reported to it reports to
    // nobody.
    void release(wxEvtHandler* window, wxEvtHandler* replacement);

    // The window notices reach now (the run's while a run is on), null for none.
    wxEvtHandler* current() const;
    bool run_has_window() const;

    void QueueEvent(wxEvent* event) override;
    // Notices sent "now" are queued all the same: the windows' handlers run on the GUI thread.
    bool ProcessEvent(wxEvent& event) override;

private:
    wxEvtHandler* current_locked() const { return in_run ? run_window : handler; }

    mutable std::mutex lock;
    wxEvtHandler* handler = nullptr;
    wxEvtHandler* run_window = nullptr;
    bool in_run = false;
};

} // namespace Orvantel
