#include "servers/busy_call.h"

#include <chrono>

namespace Orvantel_Servers {

namespace {

// Steps that end within this time show no busy window at all.
constexpr auto quiet_wait = std::chrono::milliseconds(300);

} // namespace

void set_busy_observer(std::function<void(Busy_Window&)> observer) { Orvantel::set_busy_observer(std::move(observer)); }

void run_busy(wxWindow* parent, const wxString& message, const Busy_Step& step)
{
    std::atomic<bool> cancel{false};
    // A close signal cancels the step at once: the box's own turns of the toolkit may run the
    // close, which then waits for the step.
    const Orvantel::Cancel_On_Close close_cancels(cancel);
    Orvantel::run_with_busy_window(
        parent, "Please wait", message, [&] { step(cancel); }, [&] { cancel = true; }, quiet_wait);
}

} // namespace Orvantel_Servers
