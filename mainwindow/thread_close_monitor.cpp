#include "thread_close_monitor.h"

#include "app/log.h"

#include <chrono>
#include <system_error>

namespace Orvantel {

void ThreadClose_Monitor::watch()
{
    log_line("[KILL_MONITOR] Starting kill monitor, waiting for threads to die - this should not be needed unless "
             "there's a blocking call in the thread",
             Log_Level::info);
    if (timeout_ms >= poll_ms && poll_ms > 0) {
        for (int round = 0; round < timeout_ms / poll_ms; ++round) {
            if (threads_closed.load()) {
                monitor_running.store(false);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
        }
    }
    if (!threads_closed.load()) {
        log_line("[KILL_MONITOR] The video handler thread does not seem to be terminating. Force terminating to avoid "
                 "lockup",
                 Log_Level::info);
        // No safe way to end a thread here: it is given up and left running, detached.
        killed.store(true);
    }
    monitor_running.store(false);
}

void ThreadClose_Monitor::confirm_closed()
{
    threads_closed.store(true);
    while (monitor_running.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms > 0 ? poll_ms : 1));
    if (!killed.load())
        log_line("[KILL_MONITOR] Great! Kill monitor was not needed, threads closed cleanly", Log_Level::info);
}

Engine_Thread::Engine_Thread(std::function<void()> body) : done(std::make_shared<Done>())
{
    try {
        thread = std::thread([d = done, body = std::move(body)] {
            try {
                body();
            } catch (...) {
                // The engine reports its own failures; nothing may escape a thread.
            }
            {
                std::lock_guard guard(d->lock);
                d->finished.store(true);
            }
            d->cv.notify_all();
        });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

Engine_Thread::~Engine_Thread()
{
    if (!thread.joinable())
        return;
    if (finished())
        thread.join();
    else
        thread.detach();
}

bool Engine_Thread::wait_finished(int ms)
{
    std::unique_lock guard(done->lock);
    return done->cv.wait_for(guard, std::chrono::milliseconds(ms), [&] { return done->finished.load(); });
}

Stop_Result stop_engine_thread(Engine_Thread& thread, int timeout_ms, int poll_ms)
{
    if (!thread.joinable())
        return Stop_Result::no_thread;
    // Shared with the detached monitor thread, which may outlive this call by one poll.
    auto monitor = std::make_shared<ThreadClose_Monitor>(timeout_ms, poll_ms);
    std::thread([monitor] { monitor->watch(); }).detach();
    while (!thread.wait_finished(poll_ms > 0 ? poll_ms : 1)) {
        if (monitor->killed.load())
            break;
    }
    const bool ended = thread.finished();
    if (ended)
        thread.join();
    monitor->confirm_closed();
    if (ended)
        return Stop_Result::stopped;
    thread.detach();
    log_line("[KILL_MONITOR] The video handler thread was left running; its camera objects are kept until the "
             "program ends",
             Log_Level::error);
    return Stop_Result::abandoned;
}

} // namespace Orvantel
