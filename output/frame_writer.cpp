#include "output/frame_writer.h"

#include "output/output_engine.h"

#include <algorithm>
#include <cstring>

namespace Orvantel {

Frame_Writer::Frame_Writer(Output_Engine& output, size_t frame_bytes, int slots, std::atomic<int32_t>* progress,
                           int32_t progress_base)
    : output_(output), frame_bytes_(frame_bytes), slots_(size_t(std::max(slots, 2))), progress_(progress),
      progress_base_(progress_base)
{
    for (auto& s : slots_) {
        s.data.reset(new uint8_t[frame_bytes]);
        // Touch every page now, so the first frames do not pay for the page faults.
        std::memset(s.data.get(), 0, frame_bytes);
    }
    thread_ = std::thread([this] { run(); });
}

Frame_Writer::~Frame_Writer() { finish(); }

int Frame_Writer::slots_for(size_t frame_bytes, size_t budget_bytes)
{
    if (frame_bytes == 0)
        return 2;
    return int(std::clamp<size_t>(budget_bytes / frame_bytes, 2, 64));
}

bool Frame_Writer::failed() const
{
    std::lock_guard guard(lock_);
    return failed_;
}

Frame_Writer::Submit Frame_Writer::submit(const void* frame, size_t bytes, bool sixteen, int64_t capture_unix_us)
{
    uint64_t slot = 0;
    {
        std::lock_guard guard(lock_);
        if (failed_)
            return Submit::failed;
        if (stopping_ || head_ - tail_ >= slots_.size())
            return Submit::full;
        slot = head_;
    }
    // Only the producer touches slots from tail_ + size onwards: fill it outside the lock.
    Slot& s = slots_[slot % slots_.size()];
    s.bytes = std::min(bytes, frame_bytes_);
    std::memcpy(s.data.get(), frame, s.bytes);
    s.sixteen = sixteen;
    s.unix_us = capture_unix_us;
    {
        std::lock_guard guard(lock_);
        ++head_;
    }
    wake_.notify_one();
    return Submit::queued;
}

void Frame_Writer::run()
{
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return head_ != tail_ || stopping_; });
        if (head_ == tail_)
            break;   // stopping and drained
        Slot& s = slots_[tail_ % slots_.size()];
        guard.unlock();
        bool ok = false;
        try {
            output_.set_frame_capture_time(s.unix_us);
            ok = s.sixteen ? output_.write_frame_16bit(reinterpret_cast<const uint16_t*>(s.data.get()))
                           : output_.write_frame_8bit(s.data.get());
        } catch (const std::exception& e) {
            thrown_ = e.what();
        } catch (...) {
            thrown_ = "Unknown error while writing a frame";
        }
        if (ok) {
            const int32_t n = written_.fetch_add(1, std::memory_order_acq_rel) + 1;
            if (progress_)
                progress_->store(progress_base_ + n, std::memory_order_release);
        }
        guard.lock();
        ++tail_;
        if (!ok) {
            // What is still queued would land after a gap: it is dropped with the run.
            failed_ = true;
            tail_ = head_;
            break;
        }
    }
}

int32_t Frame_Writer::finish()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    return written();
}

} // namespace Orvantel
