#include "servers/busy_call.h"

#include "app/widgets/busy_wait.h"

#include <wx/progdlg.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace Orvantel_Servers {

namespace {

// Steps that end within this time show no busy window at all.
constexpr auto quiet_wait = std::chrono::milliseconds(300);
constexpr auto pulse_period = std::chrono::milliseconds(50);

std::function<void(wxProgressDialog&)>& busy_observer()
{
    static std::function<void(wxProgressDialog&)> observer;
    return observer;
}

} // namespace

void set_busy_observer(std::function<void(wxProgressDialog&)> observer) { busy_observer() = std::move(observer); }

void run_busy(wxWindow* parent, const wxString& message, const Busy_Step& step)
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr failure;
    std::atomic<bool> cancel{false};
    // A close signal cancels the step at once: the box's own turns of the toolkit may run the
    // close, which then waits for the step.
    const Orvantel::Cancel_On_Close close_cancels(cancel);

    std::thread worker([&] {
        try {
            step(cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        changed.notify_all();
    });
    const auto finished_within = [&](std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, wait, [&] { return done; });
    };

    if (!finished_within(quiet_wait)) {
        wxProgressDialog busy("Please wait", message, 100, parent, wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME);
        while (!finished_within(pulse_period)) {
            if (!busy.Pulse())
                cancel = true;
            if (busy_observer())
                busy_observer()(busy);
        }
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Orvantel_Servers
