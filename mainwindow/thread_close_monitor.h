#pragma once
// Stopping the capture thread without ever hanging the program. The GUI thread waits for the
// thread under the watch of ThreadClose_Monitor, which runs on a detached thread of its own.
// A thread cannot be ended safely from outside on Linux: after the time-out the monitor gives
// the thread up instead, the GUI thread detaches it and returns, and the caller keeps alive
// every object that thread may still touch (engine, driver, Capture_State, settings).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Orvantel {

class ThreadClose_Monitor {
public:
    explicit ThreadClose_Monitor(int timeout_ms = 10000, int poll_ms = 100) : timeout_ms(timeout_ms), poll_ms(poll_ms) {}

    // Monitor thread body: polls threads_closed every poll_ms; after timeout_ms gives up the
    // watched thread (sets killed).
    void watch();
    // GUI thread, once the wait has ended: tells the monitor and waits for its body to end.
    void confirm_closed();

    const int timeout_ms;
    const int poll_ms;
    std::atomic<bool> threads_closed{false};
    std::atomic<bool> monitor_running{true};
    std::atomic<bool> killed{false};
};

// The capture-engine thread: a std::thread whose body reports its own end, so the waiting side
// can stop waiting without a join that might never return.
class Engine_Thread {
public:
    // Throws std::system_error "thread constructor failed" when the system refuses a thread.
    explicit Engine_Thread(std::function<void()> body);
    ~Engine_Thread();                       // joins when still joinable and finished, else detaches
    Engine_Thread(const Engine_Thread&) = delete;
    Engine_Thread& operator=(const Engine_Thread&) = delete;

    bool joinable() const { return thread.joinable(); }
    bool finished() const { return done->finished.load(); }
    // Waits up to ms for the body to end; true when it has.
    bool wait_finished(int ms);
    void join() { thread.join(); }
    void detach() { thread.detach(); }

private:
    struct Done {
        std::mutex lock;
        std::condition_variable cv;
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<Done> done;             // shared with the body: outlives a detached thread
    std::thread thread;
};

enum class Stop_Result { no_thread, stopped, abandoned };

// Waits for the thread under a kill monitor, as the frame's stop_worker_threads does, and logs
// the monitor's lines. Stop_Result::abandoned: the thread did not end in time and was detached.
Stop_Result stop_engine_thread(Engine_Thread& thread, int timeout_ms = 10000, int poll_ms = 100);

} // namespace Orvantel
