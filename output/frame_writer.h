#pragma once
// Writing that overlaps capture: the capture thread copies each frame into one of a fixed
// number of buffers, and a writer thread of its own hands them to the container writer in
// order. Nothing is allocated per frame on either side. The buffers are one block of memory
// reserved when the run starts; two of them are made ready at once, the others by a thread of
// their own within ready_seconds, from the run's first frame on: a disk that stalls in the
// run's first seconds (a new file, the page cache's first write-back) finds the ring already
// grown. A frame that finds every ready buffer taken while the ring is not yet whole
// readies the next buffer itself, on the capture thread: no frame is refused while the ring
// has room it has not made yet. The first two come backed already when the last ring of the
// same frame size left its own (a ring keeps its first two buffers for the next run when it
// ends) or prepare_start readied them beforehand: touching a 12 MP frame's pages takes
// milliseconds the run's first frame would otherwise wait.
//
// A frame counts as saved once the container writer took it (written()), never when it was
// queued. A full ring refuses the frame at once (the capture thread never waits for the
// disk): the caller counts it as dropped. After a failed write the writer stops; the frames
// still queued are discarded, so the file holds exactly written() frames.
//
// Threads: one producer (the capture thread) calls submit, finish and the readers; the
// writer thread calls the Output_Engine only. written() and ready_slots() may be read from
// any thread.
#include "output/frame_record.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvantel {

class Output_Engine;

// Puts a helper thread of the capture path (the writer, the ring's maker, the notice thread)
// under the batch policy: the scheduler does not let it preempt the capture thread that wakes
// it, which would then wait out the helper's time slice while its camera's next frame comes.
// Left as it is where the system refuses.
void run_as_batch_thread(std::thread& thread);

class Frame_Writer {
public:
    enum class Submit { queued, full, failed };

    // `slots` buffers of `frame_bytes` each (at least two). `progress`, when given, receives
    // `progress_base` + written() after every written frame (the notice counters read it).
    Frame_Writer(Output_Engine& output, size_t frame_bytes, int slots, std::atomic<int32_t>* progress = nullptr,
                 int32_t progress_base = 0);
    ~Frame_Writer();
    Frame_Writer(const Frame_Writer&) = delete;
    Frame_Writer& operator=(const Frame_Writer&) = delete;

    // Copies `bytes` (at most frame_bytes) of `frame` into a free buffer. sixteen selects
    // write_frame_16bit; the record goes to the writer with the frame (its start is the
    // container's stamp). full: no free buffer, the frame was not taken. failed: a write
    // failed earlier.
    Submit submit(const void* frame, size_t bytes, bool sixteen, const Frame_Record& record);
    // A frame whose only fact is its capture time (microseconds since 1970; 0: the write's).
    Submit submit(const void* frame, size_t bytes, bool sixteen, int64_t capture_unix_us)
    {
        Frame_Record record;
        record.start_us = capture_unix_us;
        return submit(frame, bytes, sixteen, record);
    }

    // Writes everything queued (unless a write failed) and ends the writer thread. Returns
    // written(). Safe to call twice; the destructor calls it.
    int32_t finish();

    int32_t written() const { return written_.load(std::memory_order_acquire); }
    // True once a write failed; the writer's error text is then settled (read it after this).
    bool failed() const;
    // The text of an exception a writer threw (empty when it reported the failure itself).
    const std::string& thrown_text() const { return thrown_; }
    size_t frame_bytes() const { return frame_bytes_; }
    // The ring's full size, and the buffers made ready so far.
    int slots() const { return int(slots_.size()); }
    int ready_slots() const { return made_.load(std::memory_order_acquire); }

    // Buffers for a ring that holds about `budget_bytes` (two at the least).
    static int slots_for(size_t frame_bytes, size_t budget_bytes);
    // The bytes of a ring that holds `seconds` of frames at `frame_rate`, at most
    // memory_share of `available_bytes`. An unknown rate (0) gets fallback_bytes, within the
    // same bound.
    static size_t ring_budget(size_t frame_bytes, double frame_rate, double seconds, uint64_t available_bytes);
    // The seconds of frames at `frame_rate` that a ring of `slots` buffers absorbs while the
    // disk takes nothing (0 for an unknown rate).
    static double seconds_held(int slots, double frame_rate) { return frame_rate > 0 ? slots / frame_rate : 0.0; }
    static constexpr double memory_share = 0.25;
    static constexpr size_t fallback_bytes = size_t(256) << 20;
    static constexpr int max_slots = 1 << 16;
    // The time over which the maker readies the whole ring: a ring of 5 s of frames stands
    // whole when the camera has filled a quarter of it.
    static constexpr double ready_seconds = 1.25;
    // Memory the system can give without swapping (MemAvailable), or the free physical pages
    // where that is not known.
    static uint64_t available_memory();

    // Readies the first two buffers of a ring of `frame_bytes` frames, for the next ring of
    // that size (any thread; slow: it backs every page). Nothing when they stand ready.
    static void prepare_start(size_t frame_bytes);
    // Gives back first buffers kept for a next ring (the stream ended).
    static void release_start();
    // True when this ring began on first buffers readied before it.
    bool started_ready() const { return started_ready_; }

private:
    struct Slot {
        uint8_t* data = nullptr;   // in block_, or for the first two in start_
        size_t bytes = 0;
        bool sixteen = false;
        Frame_Record record;
    };
    void run();
    // The maker thread: readies the slots past the first two.
    void make_slots();
    void make_ready(size_t slot);

    Output_Engine& output_;
    size_t frame_bytes_;
    size_t stride_ = 0;        // bytes between two slots in block_
    uint8_t* block_ = nullptr;
    size_t block_bytes_ = 0;
    uint8_t* start_ = nullptr;    // the first two slots, when they came ready (2 * stride_)
    bool started_ready_ = false;
    std::vector<Slot> slots_;
    std::atomic<int32_t>* progress_;
    int32_t progress_base_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable maker_wake_;   // ends the maker's wait between slots
    // Slots with a buffer and no frame, taken last-freed first (under lock_): a disk that
    // keeps up keeps the producer on the same few buffers.
    std::vector<uint32_t> free_;
    // Filled slots in capture order: queue_[tail_ % size] .. queue_[(head_ - 1) % size].
    std::vector<uint32_t> queue_;
    uint64_t head_ = 0;        // next queue place the producer fills (under lock_)
    uint64_t tail_ = 0;        // next queue place the writer writes (under lock_)
    size_t claimed_ = 2;       // slots given to be readied, by the maker or by submit (under lock_)
    bool stopping_ = false;
    bool failed_ = false;
    std::atomic<int32_t> written_{0};
    std::atomic<int> made_{0};
    std::string thrown_;       // written by the writer thread before failed_
    std::thread thread_;
    std::thread maker_;        // readies the slots past the first two
};

} // namespace Orvantel
