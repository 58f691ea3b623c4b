// Capture runs written by the writer thread: a disk slower than the camera, a write that
// fails on the writer thread, stopping with frames still queued. Runs under ThreadSanitizer.
#include "app/capture_state.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "camera/family_engines.h"
#include "engine_fakes.h"
#include "fake_camera.h"
#include "output/file_sink.h"
#include "output/frame_writer.h"
#include "output/output_engine.h"
#include "output/ser_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

namespace {

// What reached the "file": the frame number stamped in each frame's first sample.
struct Disk {
    std::mutex lock;
    std::condition_variable released;
    std::vector<int> frames;
    std::vector<int> closed_with;
    std::chrono::microseconds write_time{0};
    int fail_after = -1;          // this many frames fit, the next write fails
    bool held = false;            // writes wait until the test lets the disk go
    int waiting_frame = 0;        // the frame a held write waits with
    std::thread::id writer_thread;

    void let_go()
    {
        std::lock_guard g(lock);
        held = false;
        released.notify_all();
    }
};

class Slow_Writer : public Output_Engine {
public:
    Slow_Writer(Disk& d, const Writer_Request& r) : disk(d), error(r.error_text) {}
    bool write_frame_8bit(const uint8_t*) override { return false; }
    bool write_frame_16bit(const uint16_t* frame) override
    {
        std::this_thread::sleep_for(disk.write_time);
        std::unique_lock g(disk.lock);
        if (disk.held)
            disk.waiting_frame = frame[0];
        disk.released.wait(g, [this] { return !disk.held; });
        disk.writer_thread = std::this_thread::get_id();
        if (disk.fail_after >= 0 && int(disk.frames.size()) >= disk.fail_after) {
            *error = "disk full";
            return false;
        }
        disk.frames.push_back(frame[0]);
        return true;
    }
    bool open_container() override { return true; }
    bool close_container(int frames) override
    {
        std::lock_guard g(disk.lock);
        disk.closed_with.push_back(frames);
        return true;
    }
    std::string container_name() override { return "SER"; }

private:
    Disk& disk;
    std::string* error;
};

struct Write_Ring_Fixture : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Disk disk;
    Fake_Camera cam{16, 8, Ids::sim_mono16};
    std::atomic<int> frame_number{0};
    fs::path folder;
    std::unique_ptr<simulator_Engine> engine;

    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("orv_ring_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        settings.Filename_Parameters.path = folder.string();
        state.output_format = Ids::output_ser;
        state.capture_kind = Ids::capture_frames;
        cam.colour = false;
        cam.set_capture_state(&state);
        cam.fill_16 = [this](uint16_t* d, size_t n) {
            std::fill(d, d + n, uint16_t(0));
            d[0] = uint16_t(++frame_number);
        };
        engine = std::make_unique<simulator_Engine>(&sink, &settings, &state, &cam, nullptr);
        Engine_Services s;
        s.make_writer = [this](const Writer_Request& r) { return std::make_unique<Slow_Writer>(disk, r); };
        s.clock = &system_engine_clock();
        s.write_ring_bytes = 3 * 16 * 8 * 2;   // three frames
        s.notice_pump = true;
        engine->set_services(std::move(s));
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Streams with a run raised until `stop` holds, then ends the stream.
    void capture(const std::function<bool(const Notice&)>& stop)
    {
        sink.on_notice = [this, stop](const Notice& n) {
            if (stop(n))
                state.stream_active = false;
        };
        state.capture_running = true;
        std::thread thread([&] { engine->video_engine_thread_main(); });
        thread.join();
        sink.on_notice = nullptr;
    }

    std::vector<int> saved_notices_before(int id)
    {
        std::vector<int> out;
        for (const auto& n : sink.notices()) {
            if (n.id == id)
                break;
            if (n.id == Ids::msg_frames_saved)
                out.push_back(n.value);
        }
        return out;
    }
};

std::vector<int> one_to(int n)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = i + 1;
    return v;
}

} // namespace

// The camera delivers a frame every 0.3 ms, the disk takes 3 ms, and its first write does not
// end before the camera is six frames past it (however fast the machine runs), so the ring of
// three fills up. Every frame the ring refused is reported as dropped; the run still ends with
// exactly its frames in the file, in capture order, the last ones written after the stop.
TEST_F(Write_Ring_Fixture, ADiskSlowerThanTheCameraDropsCountedFramesAndTheStopDrainsTheRing)
{
    disk.write_time = std::chrono::milliseconds(3);
    disk.held = true;
    cam.on_read = [this] {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        std::lock_guard g(disk.lock);
        if (disk.held && disk.waiting_frame > 0 && frame_number.load() >= disk.waiting_frame + 6) {
            disk.held = false;
            disk.released.notify_all();
        }
    };
    Video_Engine::Run_Limits limits;
    limits.frames = 12;
    engine->set_run_limits(limits);
    capture([](const Notice& n) { return n.id == Ids::msg_run_ended; });

    ASSERT_EQ(sink.count(Ids::msg_save_error), 0) << sink.with_id(Ids::msg_save_error)[0].text;
    ASSERT_EQ(sink.count(Ids::msg_run_ended), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 12);
    std::lock_guard g(disk.lock);
    ASSERT_EQ(disk.frames.size(), 12u);
    EXPECT_EQ(disk.closed_with, std::vector<int>{12});
    EXPECT_NE(disk.writer_thread, std::thread::id());
    // Written in capture order, each once; the gaps are the dropped frames.
    const int captured = disk.frames.back();
    EXPECT_TRUE(std::is_sorted(disk.frames.begin(), disk.frames.end()));
    EXPECT_EQ(std::adjacent_find(disk.frames.begin(), disk.frames.end()), disk.frames.end());
    const auto dropped = sink.with_id(Ids::msg_dropped_saving);
    const int gaps = captured - disk.frames.front() + 1 - 12;
    EXPECT_GT(gaps, 0) << "the disk kept up: nothing tested";
    EXPECT_GE(int(dropped.size()), gaps);   // frames after the last written one may be dropped too
    for (size_t i = 0; i < dropped.size(); ++i)
        EXPECT_EQ(dropped[i].value, int(i) + 1);
    // A frame is reported saved once it is in the file: one notice each, before the end.
    EXPECT_EQ(saved_notices_before(Ids::msg_run_ended), one_to(12));
}

// The disk stops taking frames (the writer thread is held in its first write until the test
// lets it go): the ring fills, and every frame it has no room for is reported while saving,
// each report with the run's dropped count so far. Let go, the run ends with its frames in
// the file; every camera frame between the first and the last saved is either in the file or
// counted as dropped.
TEST_F(Write_Ring_Fixture, AStalledDiskDropsFramesEachReportedWithTheDroppedCount)
{
    disk.held = true;
    Video_Engine::Run_Limits limits;
    limits.frames = 8;
    engine->set_run_limits(limits);
    // The camera slows down once frames are dropped: the run need not report thousands.
    std::atomic<int> reports{0};
    cam.on_read = [&] {
        if (reports.load() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    sink.on_notice = [&](const Notice& n) {
        if (n.id == Ids::msg_dropped_saving)
            ++reports;
        if (n.id == Ids::msg_run_ended)
            state.stream_active = false;
    };
    state.capture_running = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    const bool dropping = sink.wait_for([&] { return reports.load() >= 5; }, 20000);
    disk.let_go();
    thread.join();
    sink.on_notice = nullptr;
    ASSERT_TRUE(dropping) << "no frame was dropped while the disk was held";

    ASSERT_EQ(sink.count(Ids::msg_save_error), 0) << sink.with_id(Ids::msg_save_error)[0].text;
    ASSERT_EQ(sink.count(Ids::msg_run_ended), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 8);
    EXPECT_EQ(sink.count(Ids::msg_dropped_previewing), 0);
    const auto drops = sink.with_id(Ids::msg_dropped_saving);
    for (size_t i = 0; i < drops.size(); ++i)
        EXPECT_EQ(drops[i].value, int(i) + 1) << "report " << i;
    std::lock_guard g(disk.lock);
    ASSERT_EQ(disk.frames.size(), 8u);
    EXPECT_EQ(disk.closed_with, std::vector<int>{8});
    EXPECT_TRUE(std::is_sorted(disk.frames.begin(), disk.frames.end()));
    const int spanned = disk.frames.back() - disk.frames.front() + 1;
    EXPECT_EQ(spanned, 8 + int(drops.size()));
    EXPECT_EQ(saved_notices_before(Ids::msg_run_ended), one_to(8));
}

// The disk fills up while frames are queued: the run ends with the write's error, the file
// is closed with the frames that reached it, and no notice ever counted more.
TEST_F(Write_Ring_Fixture, AWriteFailingOnTheWriterThreadEndsTheRunWithTheFramesInTheFile)
{
    disk.write_time = std::chrono::milliseconds(1);
    disk.fail_after = 5;
    cam.on_read = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    capture([](const Notice& n) { return n.id == Ids::msg_save_error; });

    const auto errors = sink.with_id(Ids::msg_save_error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.find("disk full while saving to the following path"), std::string::npos)
        << errors[0].text;
    EXPECT_NE(errors[0].text.find("The SER file holds the 5 frames saved before the error."), std::string::npos)
        << errors[0].text;
    std::lock_guard g(disk.lock);
    EXPECT_EQ(disk.frames.size(), 5u);
    EXPECT_EQ(disk.closed_with, std::vector<int>{5});
    EXPECT_EQ(saved_notices_before(Ids::msg_save_error), one_to(5));
    for (const auto& n : sink.with_id(Ids::msg_frames_saved))
        EXPECT_LE(n.value, 5);
}

// Frame times reach the main window queued from the notice thread, coalesced when frames
// come quicker, and all of them before the thread's end.
TEST_F(Write_Ring_Fixture, FrameNoticesComeFromTheNoticeThreadBeforeTheThreadEnds)
{
    state.capture_running = false;
    cam.on_read = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    sink.on_notice = [this](const Notice& n) {
        if (n.id == Ids::msg_frame_time && cam.reads_16 >= 30)
            state.stream_active = false;
    };
    std::thread thread([&] { engine->video_engine_thread_main(); });
    thread.join();

    const auto notices = sink.notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().id, Ids::msg_thread_ended);
    const int times = sink.count(Ids::msg_frame_time);
    EXPECT_GE(times, 1);
    EXPECT_LE(times, cam.reads_16.load());
    for (const auto& n : sink.with_id(Ids::msg_frame_time))
        EXPECT_FALSE(n.immediate);
}

// The real SER writer behind the ring on a disk that fills up part-way through a frame: the
// error comes from the writer thread, and the closed file holds exactly the frames reported
// saved — header count, file size and the frames themselves, in capture order.
TEST_F(Write_Ring_Fixture, AFullDiskBehindTheRingLeavesExactlyTheSavedFramesInTheFile)
{
    Engine_Services s;
    s.make_writer = [](const Writer_Request& r) -> std::unique_ptr<Output_Engine> {
        return std::make_unique<SER_Processor>(*r.settings, r.width, r.height, 0, r.bit_depth, r.error_text);
    };
    s.clock = &system_engine_clock();
    s.write_ring_bytes = 3 * 16 * 8 * 2;
    s.notice_pump = true;
    engine = std::make_unique<simulator_Engine>(&sink, &settings, &state, &cam, nullptr);
    engine->set_services(std::move(s));
    engine->set_event_handler(&sink);
    engine->setup(nullptr);
    settings.Capture_Parameters.timestamp_toggle = false;
    settings.Filename_Parameters.extension = ".ser";

    constexpr size_t frame_bytes = 16 * 8 * 2;
    set_disk_space_limit(178 + 12 * frame_bytes + 100);   // the 13th frame is cut short
    cam.on_read = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    capture([](const Notice& n) { return n.id == Ids::msg_save_error; });
    set_disk_space_limit(-1);
    engine.reset();   // the writer thread and the file are done with

    const auto errors = sink.with_id(Ids::msg_save_error);
    ASSERT_EQ(errors.size(), 1u);
    std::vector<int> saved = saved_notices_before(Ids::msg_save_error);
    ASSERT_FALSE(saved.empty());
    const int reported = saved.back();
    EXPECT_EQ(saved, one_to(reported));
    EXPECT_NE(errors[0].text.find("The SER file holds the " + std::to_string(reported) + " frame"), std::string::npos)
        << errors[0].text;

    std::string path;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".ser")
            path = e.path().string();
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 178u);
    uint32_t header_frames = 0;
    std::memcpy(&header_frames, b.data() + 38, 4);
    EXPECT_EQ(int(header_frames), reported);
    ASSERT_EQ(b.size(), 178 + size_t(reported) * frame_bytes) << "no part of a frame, no stamps that did not fit";
    // Each saved frame carries its camera frame number in its first sample: in capture order,
    // and consecutive unless the ring dropped frames (a slow writer thread, as under a
    // sanitizer), each of which was reported.
    const bool dropped = sink.count(Ids::msg_dropped_saving) > 0;
    uint16_t previous = 0;
    for (int i = 0; i < reported; ++i) {
        uint16_t number = 0;
        std::memcpy(&number, b.data() + 178 + size_t(i) * frame_bytes, 2);
        if (i > 0 && dropped) {
            EXPECT_GT(number, previous) << "frame " << i;
        } else if (i > 0) {
            EXPECT_EQ(number, uint16_t(previous + 1)) << "frame " << i;
        }
        previous = number;
    }
}

// A ring keeps its first two buffers backed for the next ring of the same frame size, and a
// stream readies them before its first run: the run's first frame does not wait for their
// pages. Frames through buffers taken over this way still reach the writer, in order.
TEST(Write_Ring_Start, FirstBuffersPassToTheNextRingOfTheSameSize)
{
    Frame_Writer::release_start();
    Disk disk;
    std::string error;
    Writer_Request request;
    request.error_text = &error;
    Slow_Writer writer(disk, request);
    const size_t bytes = 16 * 8 * 2, other = 3 * 4096;   // one page a buffer, three pages
    std::vector<uint16_t> frame(other / 2, 0);
    auto write_ring = [&](size_t frame_bytes, int first, int count) {
        Frame_Writer ring(writer, frame_bytes, 4);
        for (int i = 0; i < count; ++i) {
            frame[0] = uint16_t(first + i);
            while (ring.submit(frame.data(), frame_bytes, true, 0) == Frame_Writer::Submit::full)
                std::this_thread::yield();
        }
        EXPECT_EQ(ring.finish(), count);
        return ring.started_ready();
    };

    EXPECT_FALSE(write_ring(bytes, 1, 6));   // nothing kept yet
    EXPECT_TRUE(write_ring(bytes, 7, 6));    // the first ring's buffers
    EXPECT_FALSE(write_ring(other, 13, 3));   // another frame size: readied anew
    EXPECT_TRUE(write_ring(other, 16, 3));
    Frame_Writer::release_start();           // the stream ended
    EXPECT_FALSE(write_ring(other, 19, 2));
    Frame_Writer::prepare_start(bytes);      // the next stream readies them beforehand
    EXPECT_TRUE(write_ring(bytes, 21, 4));
    Frame_Writer::release_start();

    std::vector<int> expected(24);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(disk.frames, expected);
}

// What a run started now would get, as the capture dialog asks before the run: nothing while
// the stream's rate is not known, nor for a ring sized in bytes; once frames come, the seconds
// the ring is meant for, all of them held where the memory is plentiful (tiny frames). Read
// from another thread while the capture thread streams.
TEST_F(Write_Ring_Fixture, TheRingOutlookWaitsForTheStreamsRateAndHoldsItsSeconds)
{
    EXPECT_EQ(engine->write_ring_outlook().rated, 0.0) << "a ring sized in bytes";
    Engine_Services s;
    s.make_writer = [this](const Writer_Request& r) { return std::make_unique<Slow_Writer>(disk, r); };
    s.write_ring_seconds = 5;
    s.notice_pump = true;
    engine->set_services(std::move(s));
    const Video_Engine::Ring_Outlook before = engine->write_ring_outlook();
    EXPECT_EQ(before.rated, 0.0);
    EXPECT_EQ(before.held, 0.0);
    std::atomic<int> frames{0};
    Video_Engine::Ring_Outlook streaming;
    sink.on_notice = [&](const Notice& n) {
        if (n.id != Ids::msg_frame_time || ++frames != 10)
            return;
        streaming = engine->write_ring_outlook();
        state.stream_active = false;
    };
    std::thread thread([&] { engine->video_engine_thread_main(); });
    thread.join();
    sink.on_notice = nullptr;
    ASSERT_GE(frames.load(), 10);
    EXPECT_EQ(streaming.rated, 5.0);
    EXPECT_EQ(streaming.held, 5.0);
}
