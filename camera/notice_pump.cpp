#include "camera/notice_pump.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "output/frame_writer.h"

#include <chrono>
#include <string>

namespace Orvantel {

void Notice_Pump::start(wxEvtHandler* main)
{
    std::lock_guard guard(lock_);
    main_ = main;
    if (thread_.joinable())
        return;
    stopping_ = false;
    frame_seen_ = frame_seq_.load();
    thread_ = std::thread([this] { run(); });
    run_as_batch_thread(thread_);
}

void Notice_Pump::stop()
{
    {
        std::lock_guard guard(lock_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Notice_Pump::frame(int frame_time_ms, bool post_frame_done, bool log_lines)
{
    frame_time_.store(frame_time_ms, std::memory_order_relaxed);
    frame_done_.store(post_frame_done, std::memory_order_relaxed);
    log_lines_.store(log_lines, std::memory_order_relaxed);
    frame_seq_.fetch_add(1, std::memory_order_release);
    if (waiting_for_frame_.exchange(false, std::memory_order_acq_rel))
        wake_.notify_one();
}

void Notice_Pump::begin_run(wxEvtHandler* run, int32_t saved)
{
    std::lock_guard guard(lock_);
    saved_.store(saved);
    saved_posted_ = saved;
    run_.store(run);
}

void Notice_Pump::flush()
{
    std::lock_guard guard(lock_);
    post_pending();
}

void Notice_Pump::end_run()
{
    std::lock_guard guard(lock_);
    post_pending();
    run_.store(nullptr);
}

void Notice_Pump::drop_run()
{
    std::lock_guard guard(lock_);
    run_.store(nullptr);
    saved_posted_ = saved_.load();
}

void Notice_Pump::post_pending()
{
    const uint32_t seq = frame_seq_.load(std::memory_order_acquire);
    if (seq != frame_seen_) {
        frame_seen_ = seq;
        static const std::string time_sending = ">>> Orv_SendEvent 2 - ID is: " + std::to_string(Ids::msg_frame_time);
        static const std::string time_sent = ">>> Orv_SendEvent 2 - Sent: " + std::to_string(Ids::msg_frame_time);
        const bool logged = log_lines_.load(std::memory_order_relaxed);
        if (logged)
            log_line(time_sending, Log_Level::info);
        Orv_SendEvent_int_quiet(main_, frame_time_.load(std::memory_order_relaxed), Ids::msg_frame_time);
        if (logged)
            log_line(time_sent, Log_Level::info);
        if (frame_done_.load(std::memory_order_relaxed))
            Orv_SendEvent_now(main_, Ids::msg_frame_done);
    }
    wxEvtHandler* run = run_.load();
    const int32_t saved = saved_.load(std::memory_order_acquire);
    if (!run) {
        saved_posted_ = saved;
        return;
    }
    while (saved_posted_ < saved)
        Orv_SendEvent_int_quiet(run, ++saved_posted_, Ids::msg_frames_saved);
}

void Notice_Pump::run()
{
    std::unique_lock guard(lock_);
    while (!stopping_) {
        // Frames wake the pump; the writer's counts are looked at every 20 ms. A wake-up the
        // capture thread's store races past costs at most that wait.
        waiting_for_frame_.store(true, std::memory_order_release);
        wake_.wait_for(guard, std::chrono::milliseconds(20), [this] {
            return stopping_ || frame_seq_.load(std::memory_order_acquire) != frame_seen_;
        });
        waiting_for_frame_.store(false, std::memory_order_release);
        post_pending();
        // Frames that come meanwhile are posted together, as one frame time.
        wake_.wait_for(guard, min_frame_interval, [this] { return stopping_; });
    }
    post_pending();
}

} // namespace Orvantel
