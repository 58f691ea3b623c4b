#include "output/frame_writer.h"

#include "output/output_engine.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace Orvantel {

void run_as_batch_thread(std::thread& thread)
{
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::pthread_setschedparam(thread.native_handle(), SCHED_BATCH, &parameters);
}

namespace {

size_t page_bytes()
{
    const long page_size = ::sysconf(_SC_PAGESIZE);
    return page_size > 0 ? size_t(page_size) : 4096;
}

size_t stride_for(size_t frame_bytes)
{
    const size_t page = page_bytes();
    return std::max<size_t>((frame_bytes + page - 1) / page * page, page);
}

// The first two buffers a ring left backed, for the next ring of the same stride.
struct Start_Buffers {
    std::mutex lock;
    uint8_t* data = nullptr;
    size_t stride = 0;
};
Start_Buffers& kept_start()
{
    static Start_Buffers kept;
    return kept;
}

// Gives memory back on a thread of its own: tens of milliseconds a gigabyte.
void unmap_aside(uint8_t* block, size_t bytes)
{
    if (block == nullptr || bytes == 0)
        return;
    try {
        std::thread([block, bytes] { ::munmap(block, bytes); }).detach();
    } catch (const std::system_error&) {
        ::munmap(block, bytes);
    }
}

void back_pages(uint8_t* data, size_t bytes)
{
    // By the kernel where it can (no second pass over the memory), else by touching each page.
#ifdef MADV_POPULATE_WRITE
    if (::madvise(data, bytes, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    std::memset(data, 0, bytes);
}

// Takes the kept buffers when they have this stride; others are given back.
uint8_t* take_start(size_t stride)
{
    Start_Buffers& kept = kept_start();
    std::lock_guard guard(kept.lock);
    uint8_t* data = std::exchange(kept.data, nullptr);
    if (data != nullptr && kept.stride == stride)
        return data;
    unmap_aside(data, 2 * kept.stride);
    return nullptr;
}

// Keeps two backed buffers of this stride for the next ring (in place of any kept before).
void keep_start(uint8_t* data, size_t stride)
{
    Start_Buffers& kept = kept_start();
    std::lock_guard guard(kept.lock);
    unmap_aside(kept.data, 2 * kept.stride);
    kept.data = data;
    kept.stride = stride;
}

} // namespace

void Frame_Writer::prepare_start(size_t frame_bytes)
{
    if (frame_bytes == 0)
        return;
    const size_t stride = stride_for(frame_bytes);
    {
        Start_Buffers& kept = kept_start();
        std::lock_guard guard(kept.lock);
        if (kept.data != nullptr && kept.stride == stride)
            return;
    }
    void* block = ::mmap(nullptr, 2 * stride, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        return;
    back_pages(static_cast<uint8_t*>(block), 2 * stride);
    keep_start(static_cast<uint8_t*>(block), stride);
}

void Frame_Writer::release_start()
{
    Start_Buffers& kept = kept_start();
    std::lock_guard guard(kept.lock);
    if (kept.data != nullptr)
        ::munmap(kept.data, 2 * kept.stride);
    kept.data = nullptr;
    kept.stride = 0;
}

Frame_Writer::Frame_Writer(Output_Engine& output, size_t frame_bytes, int slots, std::atomic<int32_t>* progress,
                           int32_t progress_base)
    : output_(output), frame_bytes_(frame_bytes), progress_(progress), progress_base_(progress_base)
{
    // One block for the whole ring, reserved but not yet backed: the maker thread touches the
    // slots it readies. Not asked for large pages: with the page cache full of the run's data
    // the kernel compacts memory to find them, and holds up the writer's own writes meanwhile.
    stride_ = stride_for(frame_bytes);
    size_t count = size_t(std::clamp(slots, 2, max_slots));
    for (;; count = std::max<size_t>(count / 2, 2)) {
        block_bytes_ = stride_ * count;
        void* block = ::mmap(nullptr, block_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                             -1, 0);
        if (block != MAP_FAILED) {
            block_ = static_cast<uint8_t*>(block);
            break;
        }
        if (count == 2)
            throw std::bad_alloc();
    }
    slots_.resize(count);
    for (size_t i = 0; i < count; ++i)
        slots_[i].data = block_ + i * stride_;
    free_.reserve(count);
    queue_.resize(count);
    // The first two slots: the buffers the last ring of this size left, already backed (the
    // block's own first two stay reserved, never touched), else readied here.
    start_ = take_start(stride_);
    started_ready_ = start_ != nullptr;
    if (start_) {
        slots_[0].data = start_;
        slots_[1].data = start_ + stride_;
    }
    for (uint32_t slot : {1u, 0u}) {
        if (!started_ready_)
            make_ready(slot);
        free_.push_back(slot);
    }
    made_.store(2, std::memory_order_release);
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        ::munmap(block_, block_bytes_);
        if (start_)
            keep_start(start_, stride_);
        throw;
    }
    run_as_batch_thread(thread_);
    if (count > 2) {
        try {
            maker_ = std::thread([this] { make_slots(); });
            run_as_batch_thread(maker_);
        } catch (const std::system_error&) {
            // No thread to spare: the ring keeps its first two slots.
        }
    }
}

Frame_Writer::~Frame_Writer()
{
    finish();
    // The first two buffers stay backed for the next run; the rest is given back. Giving back
    // a ring of gigabytes takes the kernel tens of milliseconds a gigabyte: a thread of its
    // own does it, not the capture thread that ends the run.
    if (start_) {
        keep_start(start_, stride_);
        unmap_aside(block_, block_bytes_);
    } else {
        keep_start(block_, stride_);
        unmap_aside(block_ + 2 * stride_, block_bytes_ - 2 * stride_);
    }
}

int Frame_Writer::slots_for(size_t frame_bytes, size_t budget_bytes)
{
    if (frame_bytes == 0)
        return 2;
    return int(std::clamp<size_t>(budget_bytes / frame_bytes, 2, max_slots));
}

size_t Frame_Writer::ring_budget(size_t frame_bytes, double frame_rate, double seconds, uint64_t available_bytes)
{
    const double bound = double(available_bytes) * memory_share;
    const double wanted = frame_rate > 0 ? double(frame_bytes) * frame_rate * seconds : double(fallback_bytes);
    return size_t(std::max(std::min(wanted, bound), 0.0));
}

uint64_t Frame_Writer::available_memory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    uint64_t kib = 0;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:")
            return kib * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

bool Frame_Writer::failed() const
{
    std::lock_guard guard(lock_);
    return failed_;
}

void Frame_Writer::make_ready(size_t slot)
{
    // Every page backed now, so the frames copied into it do not pay for the page faults.
    back_pages(slots_[slot].data, stride_);
}

void Frame_Writer::make_slots()
{
    // The whole ring within ready_seconds of the run's start, several times faster than the
    // camera fills it: the run's first seconds are when a new file is slowest to write and
    // when memory is still easy to get (later the page cache is full of the run's own data,
    // and backing a page may wait for its write-back). Paced, not all at once, so that the
    // first frames do not compete with gigabytes of page clearing for the memory's bandwidth;
    // frames that outrun the maker ready their buffers themselves (submit).
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(ready_seconds / double(slots_.size())));
    auto due = Clock::now();
    std::unique_lock guard(lock_);
    while (!stopping_ && !failed_ && claimed_ < slots_.size()) {
        due += step;
        maker_wake_.wait_until(guard, due, [this] { return stopping_ || failed_; });
        if (stopping_ || failed_ || claimed_ >= slots_.size())
            break;
        const size_t slot = claimed_++;
        guard.unlock();
        make_ready(slot);
        guard.lock();
        free_.push_back(uint32_t(slot));
        made_.fetch_add(1, std::memory_order_acq_rel);
        due = std::max(due, Clock::now() - step);   // a slow slot does not bank time for a burst
    }
}

Frame_Writer::Submit Frame_Writer::submit(const void* frame, size_t bytes, bool sixteen, const Frame_Record& record)
{
    uint32_t slot = 0;
    bool taken = false, to_make = false;
    {
        std::lock_guard guard(lock_);
        if (failed_)
            return Submit::failed;
        if (!stopping_ && !free_.empty()) {
            slot = free_.back();
            free_.pop_back();
            taken = true;
        } else if (!stopping_ && claimed_ < slots_.size()) {
            // Frames come faster than the maker readies buffers: this one readies its own
            // rather than be dropped while the ring still has room.
            slot = uint32_t(claimed_++);
            taken = to_make = true;
        }
    }
    if (!taken)
        return Submit::full;
    if (to_make) {
        make_ready(slot);
        made_.fetch_add(1, std::memory_order_acq_rel);
    }
    // A slot taken from the free list is the producer's alone until it is queued: fill it
    // outside the lock.
    Slot& s = slots_[slot];
    s.bytes = std::min(bytes, frame_bytes_);
    std::memcpy(s.data, frame, s.bytes);
    s.sixteen = sixteen;
    s.record = record;
    {
        std::lock_guard guard(lock_);
        queue_[head_ % queue_.size()] = slot;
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
        const uint32_t index = queue_[tail_ % queue_.size()];
        Slot& s = slots_[index];
        guard.unlock();
        bool ok = false;
        try {
            output_.set_frame_record(s.record);
            ok = s.sixteen ? output_.write_frame_16bit(reinterpret_cast<const uint16_t*>(s.data))
                           : output_.write_frame_8bit(s.data);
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
        free_.push_back(index);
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
    maker_wake_.notify_one();
    if (maker_.joinable())
        maker_.join();
    if (thread_.joinable())
        thread_.join();
    return written();
}

} // namespace Orvantel
