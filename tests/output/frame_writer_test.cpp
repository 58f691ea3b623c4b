// The write ring on its own: how large it is made from the camera's rate and the memory, how
// it grows while the disk is held up, and that it writes what it took, in order.
#include "output/frame_writer.h"
#include "output/output_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Orvantel;

namespace {

constexpr uint64_t gib = uint64_t(1) << 30;

// A disk that takes nothing until the test lets it go; records the frame number (first
// byte) of every frame written.
class Held_Disk : public Output_Engine {
public:
    bool write_frame_8bit(const uint8_t* frame) override
    {
        std::unique_lock g(lock);
        ++waiting;
        changed.notify_all();
        changed.wait(g, [this] { return released; });
        frames.push_back(frame[0]);
        exposures.push_back(current_frame_record().exposure_us);
        return true;
    }
    void release()
    {
        std::lock_guard g(lock);
        released = true;
        changed.notify_all();
    }
    bool wait_until_writing()
    {
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::seconds(20), [this] { return waiting > 0; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int waiting = 0;
    std::vector<int> frames;
    std::vector<int64_t> exposures;   // the record each frame came with
};

} // namespace

// Seconds of frames at the camera's rate, bounded by a quarter of the memory available; an
// unknown rate gets the fallback within the same bound; at least two buffers, never more than
// the cap however small the frames.
TEST(FrameWriterSize, SecondsAtTheCameraRateBoundedByTheMemory)
{
    struct Case { const char* what; size_t frame; double rate, seconds; uint64_t available; size_t budget; };
    const size_t mb = size_t(1) << 20;
    for (const Case c : {Case{"USB3 12 MP 16-bit", 25 * mb, 16, 5, 16 * gib, size_t(25 * mb * 16 * 5)},
                         Case{"1080p at 1300 fps, bounded", 2 * mb, 1300, 5, 16 * gib, size_t(4 * gib)},
                         Case{"a laptop with little free", 25 * mb, 16, 5, 2 * gib, size_t(gib / 2)},
                         Case{"rate unknown", 2 * mb, 0, 5, 16 * gib, Frame_Writer::fallback_bytes},
                         Case{"rate unknown, little free", 2 * mb, 0, 5, gib / 2, size_t(gib / 8)},
                         Case{"nothing free", 2 * mb, 100, 5, 0, 0}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Frame_Writer::ring_budget(c.frame, c.rate, c.seconds, c.available), c.budget);
    }
    EXPECT_EQ(Frame_Writer::slots_for(25 * mb, 0), 2);
    EXPECT_EQ(Frame_Writer::slots_for(25 * mb, 80 * 25 * mb + 1), 80);
    EXPECT_EQ(Frame_Writer::slots_for(16, size_t(1) << 40), Frame_Writer::max_slots);
    EXPECT_GT(Frame_Writer::available_memory(), 0u);
}

// The disk holds the first frame: the ring readies its buffers as they fill and refuses
// frames only once all twelve are taken; let go, the disk gets every frame the ring took, in
// the order given.
TEST(FrameWriterRing, GrowsToItsFullSizeWhileTheDiskIsHeldAndWritesAllItTook)
{
    Held_Disk disk;
    constexpr size_t bytes = 64 * 1024;
    Frame_Writer ring(disk, bytes, 12);
    struct Let_Go {
        Held_Disk& disk;
        ~Let_Go() { disk.release(); }   // a failed expectation must not leave the writer held
    } let_go{disk};
    ASSERT_EQ(ring.slots(), 12);
    EXPECT_GE(ring.ready_slots(), 2);
    std::vector<uint8_t> frame(bytes);
    int accepted = 0, offered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        frame[0] = uint8_t(++offered);
        if (ring.submit(frame.data(), bytes, false, 0) == Frame_Writer::Submit::queued) {
            ++accepted;
            if (accepted == 1) {
                ASSERT_TRUE(disk.wait_until_writing());
            }
            continue;
        }
        if (ring.ready_slots() == ring.slots())
            break;   // full at its full size
        // Refused while the ring is still being readied: wait for the next buffer.
        const int ready = ring.ready_slots();
        while (ring.ready_slots() == ready && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        --offered;   // offer the same frame number again
    }
    EXPECT_EQ(ring.ready_slots(), 12);
    EXPECT_EQ(accepted, 12) << "one in the writer's hands, eleven queued";
    EXPECT_EQ(ring.submit(frame.data(), bytes, false, 0), Frame_Writer::Submit::full);
    EXPECT_EQ(ring.written(), 0);
    disk.release();
    EXPECT_EQ(ring.finish(), 12);
    std::vector<int> expected;
    for (int i = 1; i <= 12; ++i)
        expected.push_back(i);
    std::lock_guard g(disk.lock);
    EXPECT_EQ(disk.frames, expected);
}

// Readiness: a camera at 16 fps, a ring rated for 5 s of it, and a disk that stalls from the
// run's first frame on (its first write is held until the test lets it go; the frames come
// from the test back to back, faster than any camera). The ring takes every frame of its
// rated seconds, from the first on, however far its buffers were readied when they came
// (none refused while the ring is not whole); once let go the disk gets them all, in order.
// A stall of 1 s is 16 of them; the next frame past the ring's size is refused.
TEST(FrameWriterRing, ADiskStalledFromTheFirstFrameLosesNothingWithinTheRatedSeconds)
{
    constexpr size_t bytes = 64 * 1024;
    constexpr double rate = 16, seconds = 5;
    const int slots = Frame_Writer::slots_for(bytes, Frame_Writer::ring_budget(bytes, rate, seconds, 16 * gib));
    ASSERT_EQ(slots, 80);
    for (const int stalled : {int(rate), slots}) {
        SCOPED_TRACE(stalled == slots ? "the rated seconds" : "a stall of one second");
        Held_Disk disk;
        Frame_Writer ring(disk, bytes, slots);
        struct Let_Go {
            Held_Disk& disk;
            ~Let_Go() { disk.release(); }   // before the ring ends: a failed check must not hang
        } let_go{disk};
        std::vector<uint8_t> frame(bytes);
        for (int i = 1; i <= stalled; ++i) {
            frame[0] = uint8_t(i);
            ASSERT_EQ(ring.submit(frame.data(), bytes, false, 0), Frame_Writer::Submit::queued) << "frame " << i;
        }
        if (stalled == slots) {
            ASSERT_TRUE(disk.wait_until_writing());   // one in the writer's hands, the rest queued
            EXPECT_EQ(ring.ready_slots(), slots);
            EXPECT_EQ(ring.submit(frame.data(), bytes, false, 0), Frame_Writer::Submit::full);
        }
        EXPECT_EQ(ring.written(), 0);
        disk.release();
        EXPECT_EQ(ring.finish(), stalled);
        std::vector<int> expected;
        for (int i = 1; i <= stalled; ++i)
            expected.push_back(i);
        std::lock_guard g(disk.lock);
        EXPECT_EQ(disk.frames, expected);
    }
}

// A frame written later by the writer thread is written with its own record, not with the one
// of the frame given last.
TEST(FrameWriterRing, EachFrameReachesTheWriterWithItsOwnRecord)
{
    Held_Disk disk;
    constexpr size_t bytes = 1024;
    Frame_Writer ring(disk, bytes, 8);
    struct Let_Go {
        Held_Disk& disk;
        ~Let_Go() { disk.release(); }
    } let_go{disk};
    std::vector<uint8_t> frame(bytes);
    const std::vector<int64_t> exposures = {20000, 20000, 80000, 80000, 80000};
    for (size_t i = 0; i < exposures.size(); ++i) {
        Frame_Record record;
        record.exposure_us = exposures[i];
        record.end_us = 1700000000000000 + int64_t(i) * 62000;
        frame[0] = uint8_t(i + 1);
        // The ring readies its buffers as it goes: a refusal is only "not yet".
        while (ring.submit(frame.data(), bytes, false, record) != Frame_Writer::Submit::queued)
            std::this_thread::yield();
        if (i == 0) {
            ASSERT_TRUE(disk.wait_until_writing());
        }
    }
    disk.release();
    EXPECT_EQ(ring.finish(), 5);
    std::lock_guard g(disk.lock);
    EXPECT_EQ(disk.exposures, exposures);
}
