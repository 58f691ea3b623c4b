// The DSLR capture engine with a scripted driver: still captures and their notices, errors and
// cancels, live view and its failure, the size change, and RAW-only runs that the driver's own
// RAW file completes.
#include "camera/dslr_engine.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/orv_ids.h"
#include "engine_fakes.h"
#include "fake_camera.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace Orvantel;
using namespace Orvantel::Testing;
namespace fs = std::filesystem;

namespace {

// Hands out RAW or JPEG frames of a scripted size, or throws the scripted text.
class Scripted_Dslr : public Fake_Camera {
public:
    // Starts at 8 x 6, the same as next_w and next_h. Tests that pass format 0 expect 16-bit
    // writes, and those that pass 1 expect 8-bit ones, matching the two capture overrides below.
    Scripted_Dslr(int32_t format) : Fake_Camera(8, 6, format) { set_engine_mode(Ids::engine_dslr); }
    // Guards script only: tests push entries while the capture thread is taking them off.
    std::mutex lock;
    std::deque<std::function<void()>> script;   // runs one entry per capture (may throw)
    // Size of the next frame delivered. A test sets it before the capture that should bring the
    // change.
    uint16_t next_w = 8, next_h = 6;
    std::atomic<int> captures{0}, raw_names{0};
    // Raised by deliver() when it makes a new buffer and lowered by acknowledge_size_change(), so
    // a test can see whether the engine acknowledged the change.
    bool changed_flag = false;

    bool capture_raw_frame(uint16_t** buffer) override
    {
        step();
        return deliver(buffer, 1);
    }
    bool capture_jpeg_frame(uint8_t** buffer) override
    {
        step();
        return deliver(buffer, 3);
    }
    bool needs_save_reinit() override { return false; }
    // Reads and clears in one step, so one change is reported to one caller only.
    bool acknowledge_size_change() override { return std::exchange(changed_flag, false); }
    // Counts the calls and drops the name; no RAW file is written here.
    void set_raw_file_name(const std::string&) override { ++raw_names; }

private:
    void step()
    {
        // Counted before the script entry runs, so captures that throw are included, and a test
        // that sees the count rise can't assume the capture is over.
        ++captures;
        std::function<void()> f;
        {
            // The entry is copied out under the lock but run after it is released. An entry may
            // block for long or throw, and a test must still be able to push further entries
            // meanwhile.
            std::lock_guard g(lock);
            if (!script.empty()) {
                f = script.front();
                script.pop_front();
            }
        }
        // A nullptr entry, like an empty script, means an ordinary capture: nothing runs and the
        // frame is delivered.
        if (f)
            f();
    }
    template <typename T>
    bool deliver(T** buffer, int samples_per_pixel)
    {
        // A null buffer counts as a change even at the same size, so the first delivery into one
        // allocates it and returns true.
        const bool changed = next_w != width || next_h != height || !*buffer;
        width = next_w;
        height = next_h;
        if (changed) {
            // The buffer belongs to the caller but is replaced here, so it must be null or come
            // from new[] of the same type. A 32 x 16 frame at three samples a pixel takes 1536
            // elements.
            delete[] *buffer;
            *buffer = new T[size_t(width) * height * size_t(samples_per_pixel)];
            changed_flag = true;
        }
        std::fill_n(*buffer, size_t(width) * height * size_t(samples_per_pixel), T(100));
        return changed;
    }
};

struct Dslr_Engine_Fixture : ::testing::Test {
    Capture_State state;
    Main_Settings settings;
    Recording_Sink sink;
    Writer_Log writers;
    // Owned by the engine that asked for it. The pointer is good only while that engine lives, and
    // a later make() may replace it.
    Fake_Preview* preview = nullptr;
    fs::path folder;

    void SetUp() override
    {
        // The process id and the test name keep tests running side by side out of each other's
        // folder, which TearDown deletes whole.
        folder = fs::temp_directory_path() / ("orv_dslr_engine_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        settings.Filename_Parameters.path = folder.string();
        state.output_format = Ids::output_fits;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::unique_ptr<dslr_Engine> make(Scripted_Dslr& cam)
    {
        cam.set_capture_state(&state);
        auto engine = std::make_unique<dslr_Engine>(&sink, &settings, &state, &cam, nullptr, nullptr);
        Engine_Services s;
        // The maker keeps a pointer to the fixture, so the engine must not outlive it; each test
        // holds its engine as a local.
        s.make_preview = [this](const Preview_Request&, wxGLCanvas*) {
            auto p = std::make_unique<Fake_Preview>();
            p->state = &state;
            preview = p.get();
            return std::unique_ptr<Preview_Port>(std::move(p));
        };
        s.make_writer = recording_factory(writers);
        engine->set_services(std::move(s));
        engine->set_event_handler(&sink);
        engine->setup(nullptr);
        return engine;
    }
    // Runs the loop until `done` holds, then stops it.
    void run_until(dslr_Engine& engine, std::function<bool()> done)
    {
        state.stream_active = true;
        std::thread thread([&] { engine.video_engine_thread_main(); });
        // The result of the wait is dropped: a condition that never came true has to show in the
        // caller's own expectations.
        sink.wait_for(done);
        state.stream_active = false;
        // After the join the capture thread is gone, so tests may read plain fields such as
        // changed_flag without a lock.
        thread.join();
    }
};

// Returns what f prints to stdout with the console log switched on. Colour is off so that searches
// for plain text aren't broken by escape codes. Calls can't be nested, as only one stdout capture
// may be active at a time.
template <typename F>
std::string log_of(F&& f)
{
    console_log_enabled = true;
    console_colour_enabled = false;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    console_log_enabled = false;
    return out;
}

TEST_F(Dslr_Engine_Fixture, StillCaptureErrorsAreReportedOnceAndCancelsOnlyLogged)
{
    Scripted_Dslr cam(0);
    auto engine = make(cam);
    cam.script = {[] { throw std::runtime_error("Unable to get image from the camera.\n\nSecond line"); },
                  [this] {
                      // This flag, set before the throw, is what tells a cancel from an error:
                      // both reach the engine as a runtime_error.
                      state.exposure_cancelled = true;
                      throw std::runtime_error("cancelled");
                  }};
    const std::string log = log_of([&] {
        state.dslr_take_photo = true;
        // Waiting for the request flag to fall as well means the first still is finished with
        // before the flag is raised again for the second.
        run_until(*engine, [&] { return sink.count(Ids::msg_engine_error_text) >= 1 && !state.dslr_take_photo.load(); });
        state.dslr_take_photo = true;
        run_until(*engine, [&] { return cam.captures.load() >= 2 && !state.dslr_take_photo.load(); });
    });
    const auto errors = sink.with_id(Ids::msg_engine_error_text);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Unable to get image from the camera.\n\nSecond line");
    // The notice keeps the line breaks, while the log line has each one turned into a space, hence
    // the two spaces before "Second".
    EXPECT_NE(log.find("[DSLR_ENGINE] Exposure Error: Unable to get image from the camera.  Second line"),
              std::string::npos);
    EXPECT_NE(log.find("[DSLR_ENGINE] Exposure Cancelled"), std::string::npos);
    EXPECT_FALSE(state.exposure_cancelled.load());
    EXPECT_EQ(sink.count(Ids::msg_dslr_still_done), 0);
    EXPECT_NE(std::find(preview->messages.begin(), preview->messages.end(), "DSLR Camera Ready"),
              preview->messages.end());
}

TEST_F(Dslr_Engine_Fixture, ANewSizeIsHandledBeforeTheFrameAndTheStillIsAnnounced)
{
    Scripted_Dslr cam(1);
    // Set before the first capture, so the very first frame already differs from the 8 x 6 the
    // camera was made with.
    cam.next_w = 32;
    cam.next_h = 16;
    auto engine = make(cam);
    state.dslr_take_photo = true;
    run_until(*engine, [&] { return sink.count(Ids::msg_dslr_still_done) >= 1; });
    EXPECT_EQ(engine->get_width(), 32);
    EXPECT_EQ(engine->get_height(), 16);
    EXPECT_EQ(sink.with_id(Ids::msg_frame_size_changed).size(), 1u);
    EXPECT_TRUE(state.dslr_size_handled.load());
    EXPECT_FALSE(cam.changed_flag) << "the size change was acknowledged";

    // With live view on, a still is not announced as done.
    state.dslr_live_view = true;
    state.dslr_take_photo = true;
    // The count runs on from the first part of the test, so the wait is for three captures beyond
    // it, all from a single raise of dslr_take_photo.
    const int before = cam.captures.load();
    run_until(*engine, [&] { return cam.captures.load() >= before + 3; });
    EXPECT_EQ(sink.count(Ids::msg_dslr_still_done), 1);
}

TEST_F(Dslr_Engine_Fixture, ALiveViewFailureSwitchesLiveViewOff)
{
    Scripted_Dslr cam(1);
    auto engine = make(cam);
    // The first capture succeeds and the second fails, so the error strikes while live view is
    // already under way. No still is requested: live view alone drives the captures.
    cam.script = {nullptr, [] { throw std::runtime_error("I/O problem"); }};
    state.dslr_live_view = true;
    // Any non-zero value would do; it makes the reset to 0 visible.
    state.exposure = 2000;
    run_until(*engine, [&] { return sink.count(Ids::msg_engine_error_text) >= 1; });
    EXPECT_FALSE(state.dslr_live_view.load());
    EXPECT_EQ(state.exposure.load(), 0);
    ASSERT_GE(sink.count(Ids::msg_engine_error_text), 1);
    EXPECT_EQ(sink.with_id(Ids::msg_engine_error_text)[0].text, "I/O problem");
    EXPECT_EQ(engine->get_last_error(), "I/O problem");
}

TEST_F(Dslr_Engine_Fixture, RawOnlyRunsCountTheCameraFileAsTheSavedFrame)
{
    for (int target : {0, 1}) {
        SCOPED_TRACE(target);
        {
            // The writer log is shared by both passes, so its count starts afresh for each.
            std::lock_guard g(writers.lock);
            writers.frames_16 = 0;
        }
        Scripted_Dslr cam(0);
        auto engine = make(cam);
        state.dslr_save_target = target;
        state.capture_running = true;
        state.dslr_take_photo = true;
        // The sink isn't cleared between passes, so its notices add up: target 0 waits for the
        // first, target 1 for the second.
        run_until(*engine, [&] { return sink.count(Ids::msg_dslr_still_done) >= target + 1; });
        state.capture_running = false;
        EXPECT_EQ(engine->get_frames_saved(), 1);
        EXPECT_EQ(cam.raw_names.load(), 1) << "the driver is given the RAW file's name";
        std::lock_guard g(writers.lock);
        // Target 0 writes nothing through the program's writer, yet the engine still counts one
        // saved frame; target 1 writes one.
        EXPECT_EQ(writers.frames_16, target == 0 ? 0 : 1);
    }
}

// A still that never comes back from the camera: the window gives the thread up and ends the run
// itself (its file closed with the stills taken, as Stop does). The still that comes back after
// all is not saved, and a run asked for again opens no new file.
TEST_F(Dslr_Engine_Fixture, TheRunOfAGivenUpThreadIsEndedByTheWindowAndSavesNoMore)
{
    Scripted_Dslr cam(1);
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    state.dslr_save_target = 1;
    auto engine = make(cam);
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    // One flag holds one request, so each still must be announced before the next is asked for.
    for (int still = 1; still <= 2; ++still) {
        state.dslr_take_photo = true;
        ASSERT_TRUE(sink.wait_for([&] { return sink.count(Ids::msg_dslr_still_done) >= still; })) << still;
    }
    std::mutex m;
    std::condition_variable cv;
    bool in_capture = false, released = false;
    {
        std::lock_guard g(cam.lock);
        // Holds the capture thread inside the driver call until the test releases it. The entry
        // refers to locals of this test, so the thread has to be joined before they go.
        cam.script.push_back([&] {
            std::unique_lock l(m);
            in_capture = true;
            cv.notify_all();
            cv.wait(l, [&] { return released; });
        });
    }
    state.dslr_take_photo = true;
    {
        std::unique_lock l(m);
        // Goes on only once the capture thread is stuck in the still, so the run is ended from
        // outside during an exposure.
        cv.wait(l, [&] { return in_capture; });
    }
    const bool ended = engine->end_run_of_given_up_thread(std::chrono::milliseconds(2000));
    // Raised before the still is released: when it comes back it meets a raised run flag and must
    // still not be saved.
    state.capture_running = true;   // asked for again
    {
        std::lock_guard l(m);
        released = true;
        cv.notify_all();
    }
    // The late still is announced like the others, so three notices go with two written frames.
    const bool third = sink.wait_for([&] { return sink.count(Ids::msg_dslr_still_done) >= 3; });
    state.stream_active = false;
    thread.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(third);
    std::lock_guard g(writers.lock);
    EXPECT_EQ(writers.frames_8, 2) << "the still after the end is not saved";
    EXPECT_EQ(writers.requests.size(), 1u) << "no new file";
    EXPECT_EQ(writers.closed_with, (std::vector<int>{2}));
}

// The window gives its run up without Stop while a still is exposing (the flag lowered, the
// engine asked to end the run): the run ends as Stop ends it with the stills it had, the still
// in hand is not saved into it, and the next run raised opens a file of its own.
TEST_F(Dslr_Engine_Fixture, ARunGivenUpDuringAStillEndsWithoutItAndTheNextRunOpensItsOwnFile)
{
    Scripted_Dslr cam(1);
    state.output_format = Ids::output_ser;
    state.capture_kind = Ids::capture_frames;
    state.dslr_save_target = 1;
    auto engine = make(cam);
    state.capture_running = true;
    state.stream_active = true;
    std::thread thread([&] { engine->video_engine_thread_main(); });
    state.dslr_take_photo = true;
    const bool first = sink.wait_for([&] { return sink.count(Ids::msg_dslr_still_done) >= 1; });
    {
        std::lock_guard g(cam.lock);
        // Run by the capture thread itself in mid-capture, so the give-up falls inside a still
        // without any waiting between threads.
        cam.script.push_back([&] {
            state.capture_running = false;
            engine->end_run_left_open();
        });
    }
    state.dslr_take_photo = true;
    // The next run is raised only after this one is reported ended; raised sooner, the lowered
    // flag might go unnoticed and the two runs would merge.
    const bool given_up = sink.wait_for([&] { return sink.count(Ids::msg_run_ended) >= 1; });
    state.capture_running = true;
    state.dslr_take_photo = true;
    // Three notices: the saved still, the one in hand at the give-up and the first of the next
    // run.
    const bool next = sink.wait_for([&] { return sink.count(Ids::msg_dslr_still_done) >= 3; });
    state.stream_active = false;
    thread.join();
    // Checked after the join, because leaving the test with the thread still joinable would
    // terminate the program.
    ASSERT_TRUE(first);
    ASSERT_TRUE(given_up);
    ASSERT_TRUE(next);
    EXPECT_EQ(sink.with_id(Ids::msg_run_ended)[0].value, 1);
    std::lock_guard g(writers.lock);
    EXPECT_EQ(writers.frames_8, 2) << "the still in hand at the give-up is not saved";
    EXPECT_EQ(writers.requests.size(), 2u) << "the next run opened a file of its own";
    // The first file closes with its one still. The second run isn't ended in this test and adds
    // no entry.
    EXPECT_EQ(writers.closed_with, (std::vector<int>{1}));
}

} // namespace
