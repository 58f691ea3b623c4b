#pragma once
// Where a capture engine's run notices go. The engine posts them here, from the capture thread
// and from its notice pump; they are forwarded under a lock to the window that started the run
// (or, between runs, to the engine's event handler, the main window when none is set). A
// window gives itself up before it goes (release, or its Notice_Registration ending): once that
// returns, no notice is on its way to it and none will be sent to it, and a run it started goes
// on to its end without telling anyone.
#include <wx/event.h>

#include <functional>
#include <mutex>

namespace Orvantel {

class Run_Target : public wxEvtHandler {
public:
    Run_Target();
    ~Run_Target() override;
    Run_Target(const Run_Target&) = delete;
    Run_Target& operator=(const Run_Target&) = delete;

    // The main window: the notices go there when no window is set, or once the window set goes.
    void set_main(wxEvtHandler* main);
    // Called (under the registry's lock, GUI thread) as a window withdraws from this target,
    // after the notices were taken off it. Set it empty before what it uses is freed.
    void set_release_hook(std::function<void(wxEvtHandler*)> hook);

    // GUI thread: the window the next run reports to, and that gets the notices between runs
    // (null: the main window).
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

    // GUI thread, before `window` is destroyed: it is released from every run target there is,
    // its handlers becoming each target's main window (what Notice_Registration does as it ends).
    static void withdraw_everywhere(wxEvtHandler* window);

    // The window notices reach now (the run's while a run is on), null for none.
    wxEvtHandler* current() const;
    bool run_has_window() const;
    // As current, but null where the notices reach the main window only for want of a window set.
    wxEvtHandler* window_set() const;

    void QueueEvent(wxEvent* event) override;
    // Notices sent "now" are queued all the same: the windows' handlers run on the GUI thread.
    bool ProcessEvent(wxEvent& event) override;

private:
    wxEvtHandler* current_locked() const;
    void release_locked(wxEvtHandler* window, wxEvtHandler* replacement);

    mutable std::mutex lock;
    wxEvtHandler* main_window = nullptr;
    wxEvtHandler* handler = nullptr;
    wxEvtHandler* run_window = nullptr;
    bool in_run = false;
    bool run_untold = false;
    bool run_window_is_fallback = false;   // the run reports to the main window for want of its own
    std::function<void(wxEvtHandler*)> release_hook;   // under the registry's lock
};

// A window's claim on the run notices, held by the window for as long as it lives. Whatever
// engine the window makes itself the notice target of (set_event_handler), it is taken off all
// of them at once when the registration ends (with the window, or earlier by withdraw): their
// notices go back to the main window, and a run the window started ends telling nobody.
class Notice_Registration {
public:
    explicit Notice_Registration(wxEvtHandler* window) : window_(window) {}
    ~Notice_Registration() { withdraw(); }
    Notice_Registration(const Notice_Registration&) = delete;
    Notice_Registration& operator=(const Notice_Registration&) = delete;

    wxEvtHandler* window() const { return window_; }
    // Takes the window off every engine now; safe to call again.
    void withdraw();

private:
    wxEvtHandler* window_;
};

} // namespace Orvantel
