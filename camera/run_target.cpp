#include "camera/run_target.h"

namespace Orvantel {

void Run_Target::set_handler(wxEvtHandler* h)
{
    std::lock_guard guard(lock);
    handler = h;
}

void Run_Target::begin_run()
{
    std::lock_guard guard(lock);
    if (!in_run)
        run_window = handler;
    in_run = true;
}

void Run_Target::end_run()
{
    std::lock_guard guard(lock);
    in_run = false;
    run_window = nullptr;
}

void Run_Target::drop_run_window()
{
    std::lock_guard guard(lock);
    in_run = true;
    run_window = nullptr;
}

void Run_Target::release(wxEvtHandler* window, wxEvtHandler* replacement)
{
    std::lock_guard guard(lock);
    if (!window)
        return;
    if (handler == window)
        handler = replacement;
    if (run_window == window)
        run_window = nullptr;
}

wxEvtHandler* Run_Target::current() const
{
    std::lock_guard guard(lock);
    return current_locked();
}

bool Run_Target::run_has_window() const
{
    std::lock_guard guard(lock);
    return in_run && run_window != nullptr;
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
    wxEvent* copy = event.Clone();
    copy->SetEventObject(target);
    target->QueueEvent(copy);
    return true;
}

} // namespace Orvantel
