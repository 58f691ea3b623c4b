/*
 * Forwards capture events to the window that should hear of the current run, or to the handler set
 * between runs. Events come in through QueueEvent and ProcessEvent, which both pick the window
 * with current_locked and queue onto it while holding the target's lock. begin_run fixes the
 * choice for the run and end_run gives it up. A process-wide registry, kept by the constructor and
 * destructor, lets one call reach all targets.
 */
#include "camera/run_target.h"

#include <algorithm>
#include <vector>

namespace Orvantel {

namespace {

// Every run target alive, so that a window going is taken off all of them at once. Lock order:
// the registry's lock, then a target's own.
std::mutex& registry_lock()
{
    // Built on first use, so a target that is itself a static object finds the lock and the list
    // ready, and they outlive it.
    static std::mutex lock;
    return lock;
}

std::vector<Run_Target*>& registry()
{
    static std::vector<Run_Target*> targets;
    return targets;
}

} // namespace

Run_Target::Run_Target()
{
    std::lock_guard guard(registry_lock());
    registry().push_back(this);
}

Run_Target::~Run_Target()
{
    std::lock_guard guard(registry_lock());
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Run_Target::set_main(wxEvtHandler* main)
{
    std::lock_guard guard(lock);
    main_window = main;
}

void Run_Target::set_release_hook(std::function<void(wxEvtHandler*)> hook)
{
    std::lock_guard guard(registry_lock());
    release_hook = std::move(hook);
}

void Run_Target::set_handler(wxEvtHandler* h)
{
    std::lock_guard guard(lock);
    handler = h;
}

void Run_Target::begin_run()
{
    std::lock_guard guard(lock);
    // drop_run_window may come before the run starts and sets in_run itself; skipping the choice
    // here then keeps that run silent.
    if (!in_run) {
        // A run started with no window of its own reports to the main window.
        run_window = handler ? handler : main_window;
        run_window_is_fallback = !handler;
        run_untold = false;
    }
    in_run = true;
}

void Run_Target::end_run()
{
    std::lock_guard guard(lock);
    in_run = false;
    run_untold = false;
    run_window = nullptr;
}

void Run_Target::drop_run_window()
{
    std::lock_guard guard(lock);
    in_run = true;
    run_untold = true;
    run_window = nullptr;
}

// The caller must hold the target's lock: a std::mutex cannot be taken twice by one thread.
void Run_Target::release_locked(wxEvtHandler* window, wxEvtHandler* replacement)
{
    if (!window)
        return;
    if (handler == window)
        handler = replacement;
    if (run_window == window) {
        run_window = nullptr;
        run_untold = true;
    }
}

void Run_Target::release(wxEvtHandler* window, wxEvtHandler* replacement)
{
    std::lock_guard guard(lock);
    release_locked(window, replacement);
}

void Run_Target::withdraw_everywhere(wxEvtHandler* window)
{
    if (!window)
        return;
    std::lock_guard guard(registry_lock());
    for (Run_Target* target : registry()) {
        {
            std::lock_guard own(target->lock);
            if (target->main_window == window)
                target->main_window = nullptr;
            target->release_locked(window, nullptr);
        }
        // The target's own lock is free again here, so the hook may call methods such as current.
        // The registry's lock is still held: a hook that creates or destroys a target, or sets a
        // hook, would deadlock.
        if (target->release_hook)
            target->release_hook(window);
    }
}

wxEvtHandler* Run_Target::current_locked() const
{
    if (in_run)
        return run_untold ? nullptr : run_window;
    return handler ? handler : main_window;
}

wxEvtHandler* Run_Target::current() const
{
    std::lock_guard guard(lock);
    return current_locked();
}

wxEvtHandler* Run_Target::window_set() const
{
    std::lock_guard guard(lock);
    if (in_run)
        return run_untold || run_window_is_fallback ? nullptr : run_window;
    return handler;
}

bool Run_Target::run_has_window() const
{
    std::lock_guard guard(lock);
    return in_run && !run_untold && run_window != nullptr;
}

void Run_Target::QueueEvent(wxEvent* event)
{
    // Held while the window queues it: release waits for a notice on its way.
    std::lock_guard guard(lock);
    wxEvtHandler* target = current_locked();
    if (!target) {
        delete event;
        return;
    }
    event->SetEventObject(target);
    target->QueueEvent(event);
}

bool Run_Target::ProcessEvent(wxEvent& event)
{
    std::lock_guard guard(lock);
    wxEvtHandler* target = current_locked();
    if (!target)
        return false;
    // The window's queue takes ownership of what it is given, while this event stays the caller's,
    // so a clone is queued. True means queued, not yet handled.
    wxEvent* copy = event.Clone();
    copy->SetEventObject(target);
    target->QueueEvent(copy);
    return true;
}

void Notice_Registration::withdraw()
{
    if (!window_)
        return;
    Run_Target::withdraw_everywhere(window_);
    window_ = nullptr;
}

} // namespace Orvantel
