/*
 * Drives Stacking_Engine_V2 with synthetic frames and checks the stack samples, the status texts,
 * the log lines, the panel events and the rejected files. Most tests go through Engine_Setup,
 * which builds an engine with a stub preview and releases the stack after each frame, as the real
 * preview thread would; without that release the next frame waits and is dropped. The tests go
 * from folders and logging through events and threads, plain sums and sigma clipping to
 * registration, first on rendered star fields and then on whole sequences with defects. Sigma
 * clipping is also compared with a separate implementation of the rule written out here.
 */
#include "stacking/stacking_engine_v2.h"

#include "app/main_settings.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "drivers/sample_frames/sample_frames.h"

#include <wx/app.h>

#include <opencv2/imgproc.hpp>

#include "sky_field.h"
#include "star_field.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

using namespace Live_Stacking;
using star_field::Field_Star;
using star_field::Motion;
namespace fs = std::filesystem;

namespace {

// What the registration code prints on standard error, held for one stretch of a test. It is
// taken back before that stretch's results are asserted, and at the latest when the test
// returns, so an assertion that ends a test early never leaves the capture open (the next
// test's capture would then abort the whole run before any summary). A test that has failed
// gets the held text printed, to show what the engine said.
class Captured_Stderr {
public:
    Captured_Stderr() { ::testing::internal::CaptureStderr(); }
    ~Captured_Stderr() { take(); }
    Captured_Stderr(const Captured_Stderr&) = delete;
    Captured_Stderr& operator=(const Captured_Stderr&) = delete;
    // May be called again: the first call ends the capture and later ones return the same text.
    // The destructor relies on this, since it also runs after a test has called take itself.
    const std::string& take()
    {
        if (open_) {
            open_ = false;
            text_ = ::testing::internal::GetCapturedStderr();
            // Printed after the capture has ended, otherwise the text would go back into the
            // capture and not reach the terminal.
            if (::testing::Test::HasFailure())
                std::fwrite(text_.data(), 1, text_.size(), stderr);
        }
        return text_;
    }

private:
    bool open_ = true;
    std::string text_;
};

// The preview as the stacker sees it: a status receiver and a stack-updated callback. The
// preview thread gives the stack back after every update; the tests do that by hand.
struct Preview_Stub {
    std::vector<std::string> texts;
    int updates = 0;
    void show_stack_status(const std::string& text) { texts.push_back(text); }
    // Returns a reference, so an empty preview needs a string that outlives the call. The
    // reference may dangle once another status arrives and the vector grows; tests that compare
    // later copy the text first.
    const std::string& last() const
    {
        static const std::string none;
        return texts.empty() ? none : texts.back();
    }
};

// Records the ids of the events the engine sends to its panel. They are to be read through take,
// which needs a wxApp object to exist, because queued events reach the handler when pending events
// are processed.
struct Panel_Stub : wxEvtHandler {
    std::vector<int> ids;
    Panel_Stub()
    {
        Bind(EVT_ORV_QZ, [this](Orv_QZ_Event& event) { ids.push_back(event.GetId()); });
    }
    std::vector<int> take()
    {
        wxAppConsole::GetInstance()->ProcessPendingEvents(); // delivers what was queued to every handler
        std::vector<int> out;
        // The swap empties ids, so each take reports just the events since the one before.
        out.swap(ids);
        return out;
    }
};

// The callbacks hold the address of preview and of this object, so a setup must stay where it was
// built. engine is declared last and therefore destroyed first, while the preview it reports to
// still exists.
struct Engine_Setup {
    std::string base;
    Preview_Stub preview;
    std::unique_ptr<Stacking_Engine_V2> engine;

    Engine_Setup(const std::string& name, int width, int height, int bit_depth, int channels,
                 wxEvtHandler* panel = nullptr, Stacking_Options options = {})
        : base(test_files::fresh_folder(name))
    {
        engine = std::make_unique<Stacking_Engine_V2>(panel, width, height, bit_depth, channels, base, options);
        engine->set_status_callback(&preview, &Preview_Stub::show_stack_status);
        engine->set_update_callback([this] { ++preview.updates; });
        engine->set_ransac(3, 10, 0.99);
    }
    std::string log_text() const { return test_files::read_text(engine->get_output_folder() + "stacking.log"); }
    std::string rejected(int number) const
    {
        // The output folder already ends in a slash. The second one added below does no harm,
        // since the file system treats a double slash as one.
        char name[64];
        std::snprintf(name, sizeof name, "REJECTED/rejected-%06d.fits", number);
        return engine->get_output_folder() + "/" + name;
    }
    // Chooses the 8-bit or 16-bit entry by the sample size at compile time; with a plain if, the
    // branch not taken would still be compiled with the wrong pointer type. Releasing the stack
    // afterwards matters, because an update leaves it busy.
    template <class Sample> void add(const std::vector<Sample>& frame)
    {
        if constexpr (sizeof(Sample) == 1)
            engine->add_frame_8bit(frame.data());
        else
            engine->add_frame_16bit(frame.data());
        engine->unlock_stack(); // what the preview thread does once it has drawn the update
    }
    // Copies the samples while the stack is held, so a test compares a snapshot that later frames
    // cannot change. The count is in samples, not pixels: 2 x 2 RGB gives 12.
    std::vector<uint32_t> stack()
    {
        const uint32_t* samples = engine->lock_stack();
        std::vector<uint32_t> copy(samples, samples + engine->get_sample_count());
        engine->unlock_stack();
        return copy;
    }
};

// Local time, not UTC, because the engine's dated folder is compared with this text. The date
// takes 10 characters and a terminator, which fits the 16.
std::string today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and log

TEST(StackingEngineLog, DatedFolderAppendedByEveryEngineOfTheDay)
{
    const std::string base = test_files::fresh_folder("log-dated");
    {
        // The inner scope destroys this engine, and so writes its "terminated" line, before the
        // second one opens the same log. The second is still alive when the log is read, hence two
        // lines for the start and one for the end.
        Stacking_Engine_V2 first(nullptr, 8, 8, 16, 1, base);
        EXPECT_EQ(first.get_output_folder(), base + "/" + today() + "/LIVE-STACKING/");
        first.set_ransac(2, 10, 0.99);
        first.set_active(true);
        first.log_capture_run(true);
        first.log_capture_run(false);
        first.set_active(false);
    }
    Stacking_Engine_V2 second(nullptr, 8, 8, 16, 1, base);
    const std::string text = test_files::read_text(second.get_output_folder() + "stacking.log");
    EXPECT_EQ(test_files::count_of(text, "Stacking engine initialised\n"), 2);
    EXPECT_EQ(test_files::count_of(text, "Stacking engine terminated\n"), 1);
    for (const char* line : {"RANSAC: Threshold = 2 Refinement: 10 Confidence: 99%\n", "Starting Live Stacking\n",
                             "Zivizuv Run Started\n", "Zivizuv Run Stopped\n", "Stopped Live Stacking\n"})
        EXPECT_EQ(test_files::count_of(text, line), 1) << line;
    // regex_match has to cover the whole log, so a single line without a time stamp, or an empty
    // one, fails the check.
    const std::regex stamped(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d [^\n]+\n)+)");
    EXPECT_TRUE(std::regex_match(text, stamped)) << text;
}

// The estimator needs a confidence strictly between 0 and 1, so the engine moves values outside
// into that range. The log shows a rounded percentage: 1.0 is kept slightly below 1 and still
// reads 100%, while 0.0 and -3.0 both read 1%.
TEST(StackingEngineLog, RansacConfidenceKeptInsideTheOpenInterval)
{
    Engine_Setup setup("log-ransac", 8, 8, 16, 1);
    struct Case {
        double given;
        const char* logged;
    };
    for (const Case c : {Case{0.0, "Confidence: 1%"}, Case{1.0, "Confidence: 100%"}, Case{0.57, "Confidence: 57%"},
                         Case{-3.0, "Confidence: 1%"}}) {
        setup.engine->set_ransac(4, 7, c.given);
        const Ransac_Parameters applied = setup.engine->get_ransac();
        EXPECT_GT(applied.confidence, 0.0) << c.given;
        EXPECT_LT(applied.confidence, 1.0) << c.given;
        EXPECT_EQ(applied.threshold, 4);
        EXPECT_EQ(applied.refinement_iterations, 7);
        const std::string log = setup.log_text();
        const std::string line = std::string("RANSAC: Threshold = 4 Refinement: 7 ") + c.logged + "\n";
        // Compares just the tail of the log, so the line must be the newest one; the setup and the
        // earlier cases have already written similar lines.
        EXPECT_EQ(log.compare(log.size() - line.size(), line.size(), line), 0) << c.given << "\n" << log;
    }
}

TEST(StackingEngineLog, BaseFolderThatCannotBeMade)
{
    const std::string base = test_files::fresh_folder("log-blocked") + "/plain-file";
    std::ofstream(base) << "x";
    try {
        Stacking_Engine_V2 engine(nullptr, 8, 8, 16, 1, base);
        FAIL() << "constructed below a file";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        const std::string lead = "Unable to create log directory at path: " + base + "\n\nStack logging will not function.\n\n";
        // The message has a fixed part and then the reason for the failure. The reason's wording
        // is left open, and the size check below only makes sure that something follows.
        EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
        EXPECT_GT(text.size(), lead.size());
    }
}

// An engine built from the program's settings takes their capture path as its base folder and adds
// the same dated part. An empty path is refused with an exception instead of logging to some
// default place.
TEST(StackingEngineLog, SaveSettingsGiveTheCaptureFolder)
{
    Orvantel::Main_Settings settings;
    settings.Filename_Parameters.path = test_files::fresh_folder("log-settings");
    Stacking_Engine_V2 engine(nullptr, 8, 8, 8, 3, settings);
    EXPECT_EQ(engine.get_output_folder(), settings.Filename_Parameters.path + "/" + today() + "/LIVE-STACKING/");
    settings.Filename_Parameters.path.clear();
    EXPECT_THROW(Stacking_Engine_V2(nullptr, 8, 8, 8, 3, settings), std::runtime_error);
}

// An engine whose log cannot be opened is still constructed and usable. A later call to log tries
// the file again, so logging starts once the obstacle is gone, and in the folder chosen at
// construction.
TEST(StackingEngineLog, ReopeningUsesTheSameDatedFolder)
{
    const std::string base = test_files::fresh_folder("log-reopen");
    const std::string folder = base + "/" + today() + "/LIVE-STACKING/";
    fs::create_directories(folder + "stacking.log"); // a folder where the file should be: open fails
    Stacking_Engine_V2 engine(nullptr, 8, 8, 16, 1, base);
    EXPECT_EQ(engine.get_output_folder(), folder);
    engine.log("lost line");
    fs::remove(folder + "stacking.log");
    engine.log("first kept line");
    EXPECT_EQ(test_files::count_of(test_files::read_text(folder + "stacking.log"), " first kept line\n"), 1);
    EXPECT_FALSE(fs::exists(folder + today())) << "no second dated folder below the first";
}

TEST(StackingEngineLog, LinesFromTwoThreadsStayWhole)
{
    Engine_Setup setup("log-threads", 8, 8, 16, 1);
    // Each line is one letter repeated 40 times, and the counts below look for the space after the
    // time stamp, the 40 letters and the newline together. Two writes mixed into each other would
    // break that pattern and bring a count below 300.
    auto writer = [&](char tag) {
        for (int i = 0; i < 300; ++i)
            setup.engine->log(std::string(40, tag));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const std::string text = setup.log_text();
    EXPECT_EQ(test_files::count_of(text, " " + std::string(40, 'a') + "\n"), 300);
    EXPECT_EQ(test_files::count_of(text, " " + std::string(40, 'b') + "\n"), 300);
}

// ---------------------------------------------------------------------------------------------
// Panel events, callbacks and the hand-over to the preview

TEST(StackingEngineEvents, OneFrameNoticeAfterEachStartClearAndRemoval)
{
    // Declared before the setup so that it is destroyed after the engine, which keeps a pointer to
    // it.
    Panel_Stub panel;
    Engine_Setup setup("events", 4, 4, 8, 1, &panel);
    const std::vector<uint8_t> frame(16, 3);
    const int processed = Orvantel::Ids::qz_stacking_frame_processed;
    setup.add(frame);
    setup.add(frame);
    EXPECT_EQ(panel.take(), std::vector<int>{processed}); // construction armed it once
    setup.engine->clear_stack();
    setup.engine->unlock_stack();
    setup.add(frame);
    setup.engine->remove_frame();
    setup.engine->unlock_stack();
    setup.add(frame);
    setup.add(frame);
    // Three frames give two notices. The clear arms one and the next frame spends it, the removal
    // arms another and the frame after it spends that, and the last frame finds nothing armed.
    EXPECT_EQ(panel.take(), (std::vector<int>{processed, processed}));
    // Starting sends no event by itself, while stopping sends its own id at once, without waiting
    // for a frame.
    setup.engine->set_active(true);
    EXPECT_TRUE(panel.take().empty());
    setup.engine->set_active(false);
    EXPECT_EQ(panel.take(), std::vector<int>{Orvantel::Ids::qz_stacking_stopped});

    // Without a panel stopping only logs.
    Engine_Setup alone("events-alone", 4, 4, 8, 1);
    alone.engine->set_active(false);
    EXPECT_EQ(test_files::count_of(alone.log_text(), "Stopped Live Stacking\n"), 1);
}

TEST(StackingEngineEvents, ClearOnAnEmptyStackStillReports)
{
    Engine_Setup setup("clear-empty", 4, 4, 16, 1);
    setup.engine->clear_stack();
    EXPECT_EQ(setup.preview.updates, 1);
    EXPECT_EQ(setup.preview.last(), "Stack cleared");
    EXPECT_EQ(test_files::count_of(setup.log_text(), "Stack cleared\n"), 1);
    // The clear leaves the stack busy for the preview; a second taker learns it was busy.
    EXPECT_TRUE(setup.engine->try_lock_stack());
    // The result of try_lock_stack is the state it found, the reverse of std::mutex::try_lock:
    // true means the stack was already busy. stack() ends by releasing it, so the next call finds
    // it free and takes it (false), and the one after finds it busy (true).
    EXPECT_EQ(setup.stack(), std::vector<uint32_t>(16, 0));
    EXPECT_FALSE(setup.engine->try_lock_stack());
    EXPECT_TRUE(setup.engine->try_lock_stack());
    setup.engine->notify_update();
    EXPECT_EQ(setup.preview.updates, 2);
}

TEST(StackingEngineEvents, FailuresReleaseTheStack)
{
    Engine_Setup setup("busy-release", 4, 4, 16, 1);
    const std::vector<uint16_t> frame(16, 7);
    // The arguments are the algorithm, the stack mode (0 sums, 1 clips), whether a clipped sample
    // is replaced by the mean, and the clipping width in standard deviations. An unknown algorithm
    // is accepted here and refused when a frame arrives.
    setup.engine->set_stack_mode(3, 0, 0, 3.0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            setup.engine->add_frame_16bit(frame.data());
            FAIL() << "algorithm 3 stacked a frame";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Stacking algorithm not implemented");
        }
    }
    // A stack left busy by the first failure would have cost the second frame its wait.
    EXPECT_EQ(test_files::count_of(setup.log_text(), "( Timeout )"), 0) << "waited for a busy stack";
    EXPECT_EQ(test_files::count_of(setup.log_text(), "Live Stacking active using Algorithm: 3 ( UNKNOWN )\n"), 2);
    EXPECT_EQ(setup.engine->get_frame_count(), 0);
    // No update is reported for a failed frame, so the preview would not come to release the
    // stack. The engine has to do that itself before the exception leaves it.
    EXPECT_EQ(setup.preview.updates, 0);

    // An empty update callback: the operation throws and the stack is free again.
    setup.engine->set_stack_mode(0, 0, 0, 3.0);
    setup.engine->set_update_callback({});
    // Calling an empty std::function throws std::bad_function_call. Each of the three operations
    // has marked the stack busy by then and must undo that on the way out; the false below shows
    // that the last one did.
    EXPECT_THROW(setup.engine->clear_stack(), std::bad_function_call);
    EXPECT_THROW(setup.engine->add_frame_16bit(frame.data()), std::bad_function_call);
    EXPECT_THROW(setup.engine->remove_frame(), std::bad_function_call);
    EXPECT_FALSE(setup.engine->try_lock_stack());
}

TEST(StackingEngineEvents, FrameDroppedWhenThePreviewKeepsTheStack)
{
    Engine_Setup setup("timeout", 4, 4, 16, 1);
    const std::vector<uint16_t> frame(16, 9);
    setup.engine->add_frame_16bit(frame.data()); // the preview never gives it back
    const auto start = std::chrono::steady_clock::now();
    // This call blocks for at least five seconds and then gives the frame up without an exception.
    // The count of 1 and the samples of 9 show that the dropped frame left no trace, where a sum
    // would have been 18.
    setup.engine->add_frame_16bit(frame.data());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(setup.preview.last(), "Rejected image 1 ( Timeout )");
    EXPECT_EQ(test_files::count_of(setup.log_text(), "Rejected image 1 ( Timeout )\n"), 1);
    EXPECT_EQ(setup.engine->get_frame_count(), 1);
    EXPECT_EQ(setup.stack(), std::vector<uint32_t>(16, 9));
}

TEST(StackingEngineEvents, CaptureGuiAndPreviewThreadsTogether)
{
    // The three threads that reach the stacker, as the program runs them: frames, settings and
    // clears from the window, the preview taking each update and giving the stack back.
    Engine_Setup setup("threads", 16, 16, 16, 1);
    // The update callback runs on whichever thread changed the stack, so it just raises a flag and
    // leaves the work to the preview thread. Both flags are shared between threads and therefore
    // atomic.
    std::atomic<bool> update{false}, done{false};
    setup.engine->set_update_callback([&] { update = true; });
    std::thread preview([&] {
        while (!done) {
            // exchange reads and clears the flag in one step. An update that comes in while the
            // stack is being read raises it again and is picked up on the next round.
            if (update.exchange(false)) {
                const uint32_t* stack = setup.engine->lock_stack();
                // volatile keeps the compiler from removing a read whose result is not used; the
                // read is what a race with the writing threads would disturb.
                volatile uint32_t first = stack[0];
                (void)first;
                setup.engine->unlock_stack();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::thread capture([&] {
        const std::vector<uint16_t> frame(256, 40);
        for (int i = 0; i < 300; ++i)
            setup.engine->add_frame_16bit(frame.data());
    });
    for (int i = 0; i < 60; ++i) {
        setup.engine->set_stack_mode(0, i % 2, 1, 3.0);
        setup.engine->set_ransac(3, 10, 0.9);
        if (i % 3 == 0)
            setup.engine->clear_stack();
        else
            setup.engine->remove_frame();
    }
    capture.join();
    // Set after both the window loop and the capture thread have finished. They need the preview
    // to give the stack back, and stopping it earlier would leave them waiting until the timeout
    // that is checked below.
    done = true;
    preview.join();
    EXPECT_EQ(test_files::count_of(setup.log_text(), "( Timeout )"), 0);
}

// ---------------------------------------------------------------------------------------------
// Simple sum and removal

TEST(StackingEngineSum, FramesAddWithoutRegistrationAndTheLastOneComesOff)
{
    Engine_Setup setup("sum", 2, 2, 16, 3);
    // Clearing an empty stack must not use up an image number: the first frame below is still
    // reported as image 1.
    setup.engine->clear_stack();
    setup.engine->unlock_stack();
    const std::vector<uint16_t> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint16_t> b = {60000, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 65535};
    setup.add(a);
    EXPECT_EQ(setup.preview.last(), "Stacking Image 1 ( No Registration )");
    setup.add(b);
    EXPECT_EQ(setup.preview.last(), "Stacking Image 2 ( No Registration )");
    // The stack is 32 bits per sample, so sums may pass the 16-bit range: 12 + 65535 = 65547 is
    // kept whole.
    EXPECT_EQ(setup.stack(), (std::vector<uint32_t>{60001, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 65547}));
    EXPECT_EQ(test_files::count_of(setup.log_text(), "Live Stacking active using Algorithm: 0 ( NONE )\n"), 1);
    EXPECT_EQ(test_files::count_of(setup.log_text(), "Added frame: 2 to the stack\n"), 1);

    setup.engine->remove_frame();
    setup.engine->unlock_stack();
    EXPECT_EQ(setup.preview.last(), "Removed frame: 2 from the stack");
    EXPECT_EQ(setup.stack(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // A second removal subtracts the same kept frame again; it stops at zero, never wraps.
    setup.engine->remove_frame();
    setup.engine->unlock_stack();
    EXPECT_EQ(setup.preview.last(), "Removed frame: 1 from the stack");
    // The kept frame is still b, not a: 1 - 60000 stops at 0, 2 - 0 stays 2, 3 - 1 gives 2 and 12
    // - 65535 stops at 0.
    EXPECT_EQ(setup.stack(), (std::vector<uint32_t>{0, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    setup.engine->remove_frame();
    setup.engine->unlock_stack();
    EXPECT_EQ(setup.preview.last(), "Removed frame: 1 from the stack");
    // This is no third subtraction: b has 0 at the second sample, so the 2 there would have
    // stayed. With no frame left in the count, a removal sets the whole stack to zero, still names
    // frame 1 and does not take the count below 0.
    EXPECT_EQ(setup.stack(), std::vector<uint32_t>(12, 0));
    EXPECT_EQ(setup.engine->get_frame_count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Sigma clipping

TEST(StackingEngineSigma, ValuesAtOnePosition)
{
    const std::vector<uint16_t> steady = {100, 102, 100, 102, 101, 100, 102, 101}; // mean 101, sd 0.89
    // Appends samples after the eight of the warm-up, so the added one is the first to be judged
    // against the mean of those before it.
    auto then = [&](std::vector<uint16_t> more) {
        std::vector<uint16_t> values = steady;
        values.insert(values.end(), more.begin(), more.end());
        return values;
    };
    struct Case {
        std::vector<uint16_t> values;
        int replace;
        uint32_t stacked;
    };
    // Worked through for the hot first sample: the eight have median 101 and median distance 1, so
    // the limit is 5 x 1.4826 = 7.4. 30000 leaves, and the other seven sum to 706, a mean of
    // 100.86 that is stacked as 101. If it is replaced, 100 joins them and 806 / 8 = 100.75 rounds
    // to 101 too.
    const std::vector<Case> cases = {
        {{100, 102, 200}, 0, 134},          // fewer than eight: nothing is clipped yet
        {then({200}), 1, 101},              // outside: replaced by the truncated mean
        {then({200}), 0, 101},              // dropped
        {then({103}), 0, 101},              // inside 3 sd (101.11)
        {std::vector<uint16_t>(9, 50), 0, 50},                 // sd 0: an equal value is inside
        {{50, 50, 50, 50, 50, 50, 50, 50, 51}, 0, 50},         // any other value is outside
        {{30000, 100, 102, 101, 100, 102, 101, 100}, 0, 101},  // a hot first sample leaves after the warm-up
        {{100, 9000, 102, 101, 100, 7000, 101, 100}, 0, 101},  // two of them as well
        {{100, 102, 101, 100, 30000, 102, 101, 100}, 1, 101},  // replaced by the others' mean
        {{10, 11}, 0, 11},                  // 10.5 rounds away from zero
        {{7}, 0, 7},
    };
    for (const Case& c : cases) {
        // A one-pixel image makes the sequence of frames the sequence of values at one position.
        // Each case needs a new engine, because the statistics carry over from frame to frame.
        Engine_Setup setup("sigma-one", 1, 1, 16, 1);
        setup.engine->set_stack_mode(0, 1, c.replace, 3.0);
        for (uint16_t v : c.values)
            setup.add(std::vector<uint16_t>{v});
        EXPECT_EQ(setup.stack()[0], c.stacked) << ::testing::PrintToString(c.values) << " replace " << c.replace;
    }
}

namespace {

// The clipping rule from whole samples: every sample is taken in until eight are in; then
// those farther than k + 2 robust deviations (1.4826 median absolute deviations, at least
// 0.5) from their median leave; later samples are inside when within k deviations of the mean, the
// deviation widened by sqrt(1 + 1/n) for the mean's own error.
std::vector<uint32_t> reference_clipping(const std::vector<std::vector<uint16_t>>& frames, double k, bool replace)
{
    // Needs at least one frame, and frames of equal size. Each sample position is handled by
    // itself, so the channels of an RGB pixel are clipped independently of each other.
    const size_t n = frames.front().size();
    std::vector<std::vector<long long>> taken(n);
    std::vector<bool> checked(n, false);
    auto mean_sd = [](const std::vector<long long>& v, double& mean, double& sd) {
        long long sum = 0;
        for (long long x : v)
            sum += x;
        mean = static_cast<double>(sum) / static_cast<double>(v.size());
        double squares = 0;
        for (long long x : v)
            squares += (x - mean) * (x - mean);
        // Dividing by n - 1 needs two values or more. That holds because this is called after the
        // median check, and at least four of the eight samples lie within the median distance and
        // stay. For eight values the factor is sqrt(1.125) = 1.06.
        sd = std::sqrt(squares / static_cast<double>(v.size() - 1) * (1.0 + 1.0 / static_cast<double>(v.size())));
    };
    for (const auto& frame : frames)
        for (size_t i = 0; i < n; ++i) {
            auto& v = taken[i];
            const long long x = frame[i];
            if (!checked[i]) {
                v.push_back(x);
                if (v.size() == 8) {
                    checked[i] = true;
                    auto median_of = [](std::vector<double> values) {
                        std::sort(values.begin(), values.end());
                        // The mean of the two middle values, correct for exactly eight entries; a
                        // different warm-up length needs other indices here.
                        return 0.5 * (values[3] + values[4]);
                    };
                    const double median = median_of(std::vector<double>(v.begin(), v.end()));
                    std::vector<double> distances;
                    for (long long x : v)
                        distances.push_back(std::abs(x - median));
                    // Without the lower bound, eight samples of which most are equal would have a
                    // deviation of 0, and one that differs by a single count would be thrown out.
                    // With k = 2.5 the bound still admits a distance of 4.5 x 0.5 = 2.25.
                    const double deviation = std::max(1.4826 * median_of(distances), 0.5);
                    std::vector<long long> kept;
                    for (long long x : v)
                        if (std::abs(x - median) <= (k + 2) * deviation)
                            kept.push_back(x);
                    const size_t removed = v.size() - kept.size();
                    v = kept;
                    // The mean is taken from the kept samples before anything is appended, so all
                    // removed samples are replaced by the same value and the count is eight again.
                    if (replace) {
                        double mean, sd;
                        mean_sd(v, mean, sd);
                        for (size_t j = 0; j < removed; ++j)
                            v.push_back(static_cast<long long>(mean));
                    }
                }
                // The eighth sample was already judged together with the first seven. Going on to
                // the test below would take it in a second time.
                continue;
            }
            double mean, sd;
            mean_sd(v, mean, sd);
            // The comparison includes equality, so at a deviation of 0 a sample equal to the mean
            // is still accepted, while one a single count away is not.
            if (k * sd >= std::abs(static_cast<double>(x) - mean))
                v.push_back(x);
            else if (replace)
                v.push_back(static_cast<long long>(mean)); // integer part of the mean
        }
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        long long sum = 0;
        for (long long x : taken[i])
            sum += x;
        const long long count = static_cast<long long>(taken[i].size());
        // Rounds in whole numbers, without a floating-point step: 10 and 11 give (42 + 2) / 4 =
        // 11. Plain division of 21 by 2 would cut it to 10.
        out[i] = static_cast<uint32_t>((2 * sum + count) / (2 * count)); // halves up
    }
    return out;
}

} // namespace

TEST(StackingEngineSigma, MatchesADoublePrecisionReference)
{
    const int w = 6, h = 5, channels = 3;
    // A fixed seed, so a failure can be repeated with the same frames.
    std::mt19937 random(99);
    std::normal_distribution<double> sky(1000.0, 40.0);
    std::uniform_real_distribution<double> chance(0, 1);
    std::vector<std::vector<uint16_t>> frames(40, std::vector<uint16_t>(w * h * channels));
    for (auto& frame : frames)
        for (auto& v : frame) {
            const double level = sky(random);
            // About one sample in ten is raised by 9000, so many of the 90 positions have an
            // outlier within their first eight samples as well as later. Both parts of the rule
            // are exercised.
            const bool cosmic_ray = chance(random) < 0.1;
            v = static_cast<uint16_t>(std::clamp(level + (cosmic_ray ? 9000.0 : 0.0), 0.0, 65535.0));
        }
    for (int replace : {0, 1}) {
        Engine_Setup setup("sigma-reference", w, h, 16, channels);
        setup.engine->set_stack_mode(0, 1, replace, 2.5);
        for (const auto& frame : frames)
            setup.add(frame);
        // Compared for equality, not within a tolerance: the engine and the reference must make
        // the same decision for each sample, since one different choice can move the rounded mean.
        EXPECT_EQ(setup.stack(), reference_clipping(frames, 2.5, replace == 1)) << "replace " << replace;
    }
}

TEST(StackingEngineSigma, ModeChangesRemovalAndTheMemoryLimit)
{
    Engine_Setup setup("sigma-mode", 1, 1, 16, 1);
    setup.engine->set_stack_mode(0, 1, 1, 3.0);
    for (uint16_t v : {100, 102, 200})
        setup.add(std::vector<uint16_t>{v});
    // The stack holds the clipped mean 101, the kept frame is 200: removal must not wrap.
    setup.engine->remove_frame();
    setup.engine->unlock_stack();
    // Three samples are still within the warm-up, so nothing was clipped and the stack was the
    // plain mean, 402 / 3 = 134. Subtracting the kept 200 stops at 0.
    EXPECT_EQ(setup.stack()[0], 0u);

    // Choosing sigma clipping again starts from fresh statistics.
    setup.engine->set_stack_mode(0, 1, 1, 3.0);
    setup.add(std::vector<uint16_t>{5000});
    EXPECT_EQ(setup.stack()[0], 5000u);
    setup.engine->set_stack_mode(0, 0, 0, 3.0);
    EXPECT_EQ(setup.engine->get_stack_mode(), 0);

    // Frames whose clipping arrays exceed the limit are refused before anything changes.
    Stacking_Options small;
    small.sigma_clip_memory_limit = 20 * 1000;
    Engine_Setup limited("sigma-limit", 40, 25, 16, 1, nullptr, small);
    EXPECT_NO_THROW(limited.engine->set_stack_mode(1, 1, 0, 3.0)); // 40 x 25 x 20 bytes: at the limit
    limited.engine->set_stack_mode(0, 0, 0, 3.0);
    // One column more needs 41 x 25 x 20 = 20500 bytes, 500 over the limit of 20000.
    Engine_Setup refused("sigma-refused", 41, 25, 16, 1, nullptr, small);
    try {
        refused.engine->set_stack_mode(1, 1, 0, 3.0);
        FAIL() << "sigma clipping accepted beyond the limit";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Sigma clipping needs"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("41 x 25 x 1"), std::string::npos) << e.what();
    }
    // The refused call also asked for algorithm 1. Both settings must still read 0, so the memory
    // check has to come before either of them is stored.
    EXPECT_EQ(refused.engine->get_stack_mode(), 0);
    EXPECT_EQ(refused.engine->get_algorithm(), 0);
    // The shifted number is 64 MiB. With default options the limit has to be above that, so that
    // ordinary frame sizes are not refused.
    EXPECT_GT(effective_sigma_clip_limit(Stacking_Options{}), 64ull << 20);
}

// ---------------------------------------------------------------------------------------------
// Registration through the engine

namespace {

constexpr int W = 320;
constexpr int H = 240;

// The star list stays the same while the motion moves it and the seed varies the noise, so two
// frames of one field differ as two exposures would.
std::vector<uint16_t> field_frame(const std::vector<Field_Star>& field, const Motion& motion, uint32_t seed)
{
    return star_field::render<uint16_t>(star_field::moved(field, motion), W, H, 1, 200, 10, seed);
}

// Stars within 115 px of the frame centre: they stay inside the frame under any rotation.
std::vector<Field_Star> central_stars(int count, uint32_t seed)
{
    auto stars = star_field::make_stars(count, 160, 160, seed, 60000, count, 25, 8, 1.8);
    for (Field_Star& s : stars) {
        // The stars are made in a 160 x 160 square, which is moved to x 80 to 240 and y 40 to 200.
        // Its corners are 80 x 1.414 = 113 px from the frame centre, less than the 120 px to the
        // nearest edge.
        s.x += W / 2.0 - 80;
        s.y += H / 2.0 - 80;
    }
    return stars;
}

// The shift is the centre minus the rotated centre, so rotating about the origin and then shifting
// leaves the centre in place. For 60 degrees and no extra movement it is 160 - (80 - 103.9) =
// 183.9 in x and 120 - (138.6 + 60) = -78.6 in y.
Motion about_centre(double dx, double dy, double rotation)
{
    const double a = rotation * M_PI / 180.0, cx = W / 2.0, cy = H / 2.0;
    return Motion{dx + cx - (std::cos(a) * cx - std::sin(a) * cy), dy + cy - (std::sin(a) * cx + std::cos(a) * cy),
                  rotation};
}

} // namespace

TEST(StackingEngineTriangles, ReferenceNeedsTenStarsAndFailuresAreCountedApart)
{
    Engine_Setup setup("triangles", W, H, 16, 1);
    setup.engine->set_ransac(3, 10, 1.0); // the panel's 100 %
    setup.engine->set_stack_mode(2, 0, 0, 3.0);
    const auto nine = central_stars(9, 71);
    const auto ten = central_stars(10, 72);

    setup.add(field_frame(nine, {}, 1));
    EXPECT_EQ(setup.preview.last(), "Rejected Image 1 not enough stars");
    EXPECT_TRUE(fs::exists(setup.rejected(1)));
    // Two counters run side by side: this one numbers the rejected files, while the image number
    // in the status is the stacked count plus one. That is why both nine and ten stars are
    // reported as image 1.
    EXPECT_EQ(setup.engine->get_rejected_count(), 1);
    EXPECT_EQ(setup.engine->get_frame_count(), 0);

    const auto reference = field_frame(ten, {}, 2);
    setup.add(reference);
    EXPECT_EQ(setup.preview.last(), "Stacked image 1 ( Reference )");
    EXPECT_EQ(setup.engine->get_frame_count(), 1);
    // The reference goes into the stack unchanged, without being resampled, so it can be compared
    // sample by sample.
    EXPECT_EQ(setup.stack(), std::vector<uint32_t>(reference.begin(), reference.end()));

    Captured_Stderr matching;
    setup.add(field_frame(ten, about_centre(4.5, -3.25, 1.0), 3));
    // The printed line shows that triangle matching did the registration. The exact position and
    // angle are left open below, where just the start and the end of the status are compared.
    EXPECT_NE(matching.take().find("Number of triangle matches: "), std::string::npos);
    EXPECT_EQ(setup.preview.last().rfind("Image 2 stacked ( X=", 0), 0u) << setup.preview.last();
    // The one rejected frame is the nine-star frame from the start.
    EXPECT_NE(setup.preview.last().find(" degrees ) - rejected = 1"), std::string::npos);
    EXPECT_EQ(setup.engine->get_frame_count(), 2);

    // Rotated beyond 45 degrees: refused, saved aside, not counted as stacked.
    setup.add(field_frame(ten, about_centre(0, 0, 60), 4));
    EXPECT_EQ(setup.preview.last().rfind("Failed to stack image: 3 ( Affine parameters out of range ( ", 0), 0u)
        << setup.preview.last();
    EXPECT_EQ(setup.engine->get_frame_count(), 2);
    EXPECT_EQ(setup.engine->get_rejected_count(), 2);
    EXPECT_TRUE(fs::exists(setup.rejected(2)));

    // The next frame takes the number the failed one had; rejected files never overwrite.
    setup.add(field_frame(ten, about_centre(-2.0, 1.5, -0.5), 5));
    EXPECT_EQ(setup.preview.last().rfind("Image 3 stacked ( X=", 0), 0u) << setup.preview.last();
    setup.add(field_frame(ten, about_centre(0, 0, -70), 6));
    EXPECT_EQ(setup.preview.last().rfind("Failed to stack image: 4 ( ", 0), 0u) << setup.preview.last();
    EXPECT_TRUE(fs::exists(setup.rejected(3)));
    EXPECT_EQ(setup.engine->get_frame_count(), 3);

    const std::string log = setup.log_text();
    EXPECT_EQ(test_files::count_of(log, ">>> Rejected Image 1 not enough stars\n"), 1);
    EXPECT_EQ(test_files::count_of(log, ">>> Stacked image 1 (Reference )\n"), 1);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(>>> Stacked image 2 \( X=-?\d+\.\d{6} Y=-?\d+\.\d{6} Rotation: -?\d+\.\d{6} degrees \)\n)")))
        << log;
    EXPECT_EQ(test_files::count_of(log, ">>> Failed image 3 ( Affine parameters out of range ( "), 1);

    // A later engine of the same day continues the numbering of the folder.
    setup.engine.reset();
    Stacking_Engine_V2 second(nullptr, W, H, 16, 1, setup.base);
    // An engine with an empty callback throws when it reports an update, so this one gets a
    // callback that does nothing.
    second.set_update_callback([] {});
    second.set_stack_mode(2, 0, 0, 3.0);
    const auto frame = field_frame(nine, {}, 7);
    second.add_frame_16bit(frame.data());
    // The folder already holds rejected files 1 to 3 from the first engine, so this engine's first
    // rejection becomes number 4. Starting again at 1 would replace an earlier file.
    EXPECT_TRUE(fs::exists(second.get_output_folder() + "/REJECTED/rejected-000004.fits"));
}

TEST(StackingEngineTriangles, RemovingTheReferenceEmptiesTheStack)
{
    Engine_Setup setup("triangles-remove", W, H, 16, 1);
    setup.engine->set_stack_mode(2, 0, 0, 3.0);
    // Twelve stars, safely above the ten that a reference needs in this mode.
    const auto ten = star_field::make_stars(12, W, H, 73, 60000, 12, 25, 20, 1.8);
    setup.add(field_frame(ten, {}, 1));
    ASSERT_EQ(setup.engine->get_frame_count(), 1);
    setup.engine->remove_frame();
    setup.engine->unlock_stack();
    EXPECT_EQ(setup.stack(), std::vector<uint32_t>(W * H, 0));
    EXPECT_EQ(setup.engine->get_frame_count(), 0);
}

TEST(StackingEngineOpticalFlow, RegistersRgbFramesOntoTheReference)
{
    Engine_Setup setup("flow", W, H, 16, 3);
    setup.engine->set_ransac(3, 10, 0.0); // never set by the panel
    setup.engine->set_stack_mode(1, 0, 0, 3.0);
    const auto field = star_field::make_stars(30, W, H, 81, 60000, 12, 16, 20, 1.8);
    // Repeats each grey sample in the three channels, so all channels show the same field and one
    // expected value serves for all of them.
    auto rgb = [](const std::vector<uint16_t>& grey) {
        std::vector<uint16_t> out(grey.size() * 3);
        for (size_t i = 0; i < grey.size(); ++i)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = grey[i];
        return out;
    };
    const auto reference = rgb(star_field::render<uint16_t>(field, W, H, 1, 200, 0));
    setup.add(reference);
    EXPECT_EQ(setup.preview.last(), "Stacked image 1 ( Reference )");
    ASSERT_EQ(setup.engine->get_reference_image().type(), CV_16UC3);

    setup.add(rgb(star_field::render<uint16_t>(star_field::moved(field, Motion{4, -3, 0}), W, H, 1, 200, 0)));
    // The reported shift is the correction that brings the frame back onto the reference, so its
    // signs are opposite to the motion: a frame moved by +4, -3 gives X=-4, Y=3. A rotation of
    // nearly zero may print as -0.00, which the pattern allows.
    EXPECT_TRUE(std::regex_match(setup.preview.last(),
                                 std::regex(R"(Image 2 stacked \( X=-4\.00 Y=3\.00 R=-?0\.00 degrees \) - rejected = 0)")))
        << setup.preview.last();
    // The registered frame lands on the reference: the stack is twice the reference inside.
    const auto stack = setup.stack();
    double worst = 0;
    // The border is left out because a frame moved by 4 and 3 px has no samples for the outermost
    // rows and columns. Ten pixels leave some room for the interpolation.
    for (int y = 10; y < H - 10; ++y)
        for (int x = 10; x < W - 10; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * W + x) * 3 + c;
                worst = std::max(worst, std::abs(double(stack[i]) - 2.0 * reference[i]));
            }
    // The frames were rendered with a last argument of 0 in place of the 10 used in field_frame,
    // and what remains is mainly the error of resampling. The bound is 1800 counts on a sum of up
    // to about 120000.
    EXPECT_LT(worst, 0.03 * 60000);

    // Too few stars: counted as rejected, not saved in this mode.
    setup.add(std::vector<uint16_t>(W * H * 3, 200));
    EXPECT_EQ(setup.preview.last(), "Rejected Image 3 not enough stars");
    EXPECT_FALSE(fs::exists(setup.rejected(1)));
    // Too far: refused and not counted as stacked.
    setup.add(rgb(star_field::render<uint16_t>(star_field::moved(field, Motion{0, 0, 20}), W, H, 1, 200, 0)));
    // Still image 3: the rejected frame before it did not use up a number, so this one is tried
    // under the same one.
    EXPECT_EQ(setup.preview.last(), "Failed to stack image: 3 ( Too much movement between frames )");
    EXPECT_EQ(setup.engine->get_frame_count(), 2);
    EXPECT_EQ(setup.engine->get_rejected_count(), 2);
}

TEST(StackingEngineSave, StackSavedAsFloatFits)
{
    Engine_Setup setup("save-stack", 3, 2, 16, 1);
    setup.add(std::vector<uint16_t>{1, 2, 3, 65535, 5, 6});
    setup.add(std::vector<uint16_t>{1, 2, 3, 65535, 5, 6});
    const std::string folder = test_files::fresh_folder("save-stack-run");
    setup.engine->save_stack_32bit(folder);
    // The folder given to save_stack_32bit is used as it is, without a dated part, and the number
    // in the name is 0 although two frames were stacked.
    const auto image = test_files::read_fits(folder + "/STACKED-32Bit/STACKED-000000.fits");
    EXPECT_EQ(image.bitpix, -32);
    EXPECT_EQ(image.axes, (std::vector<long>{3, 2}));
    // 2 x 65535 = 131070 does not fit 16 bits, but a 32-bit float holds it exactly, so the values
    // can be compared for equality.
    EXPECT_EQ(image.values, (std::vector<double>{2, 4, 6, 131070, 10, 12}));
}

// ---------------------------------------------------------------------------------------------
// A night's frames through the engine

namespace {

std::vector<uint16_t> night_frame(const sky_field::Field& f, double dx, double dy, double rotation, uint32_t noise,
                                  sky_field::Defect defect = sky_field::Defect::none)
{
    // The field carries what stays the same through the night; the motion, noise number and defect
    // are what may change from one exposure to the next.
    return sky_field::render<uint16_t>(f, {{dx, dy, rotation}, noise, defect});
}

} // namespace

// A star-less first frame is refused as the reference (in the past its noise became the
// reference and every later frame was stacked off), the next frame is the reference, good
// frames stack and bad ones are refused with their reason.
TEST(StackingEngineNight, StarlessReferenceRefusedAndBadFramesKeptOut)
{
    using sky_field::Defect;
    sky_field::Field f;
    f.seed = 41;
    for (int algorithm : {1, 2}) {
        Engine_Setup setup(algorithm == 1 ? "night-flow" : "night-triangles", f.width, f.height, 16, 1);
        setup.engine->set_stack_mode(algorithm, 0, 0, 3.0);
        Captured_Stderr registration;
        setup.add(night_frame(f, 0, 0, 0, 1, Defect::no_stars));
        // Copied as a string, because last() returns a reference into a list that grows with each
        // frame. The checks wait until the capture of standard error has been taken back.
        const std::string starless_status = setup.preview.last();
        const int starless_count = setup.engine->get_frame_count();
        setup.add(night_frame(f, 0, 0, 0, 2));
        const std::string reference_status = setup.preview.last();

        struct Step {
            std::vector<uint16_t> frame;
            const char* status; // start of the status text
        };
        // A refused frame does not use up its image number. Cloud, defocus and the wrong scale are
        // all tried as image 4, and the good frame after them is stacked as image 4. The trailed
        // frame has enough stars to register and does stack.
        const std::vector<Step> steps = {
            {night_frame(f, 1.3, -0.8, 0.05, 3), "Image 2 stacked ( X="},
            {night_frame(f, 2.1, -1.5, 0.1, 4, Defect::trail), "Image 3 stacked ( X="},
            {night_frame(f, 2.5, -1.9, 0.1, 5, Defect::cloud), "Rejected Image 4 not enough stars"},
            {night_frame(f, 2.9, -2.2, 0.1, 6, Defect::defocus), "Rejected Image 4 not enough stars"},
            {night_frame(f, 3.4, -2.6, 0.12, 7, Defect::other_scale), "Failed to stack image: 4 ( "},
            {night_frame(f, 3.8, -3.0, 0.15, 8), "Image 4 stacked ( X="},
        };
        std::vector<std::string> statuses;
        for (const Step& step : steps) {
            setup.add(step.frame);
            statuses.push_back(setup.preview.last());
        }
        registration.take();
        EXPECT_EQ(starless_status, "Rejected Image 1 not enough stars");
        EXPECT_EQ(starless_count, 0);
        EXPECT_EQ(reference_status, "Stacked image 1 ( Reference )");
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(statuses[i].rfind(steps[i].status, 0), 0u) << algorithm << ": " << statuses[i];
        // The four stacked frames are the reference and the three steps whose status says stacked.
        // The four rejected are the starless frame, the cloud, the defocus and the wrong scale.
        EXPECT_EQ(setup.engine->get_frame_count(), 4) << algorithm;
        EXPECT_EQ(setup.engine->get_rejected_count(), 4) << algorithm;
    }
}

// An engine the panel never sent RANSAC settings to registers with usable ones (a
// confidence of 0 made the estimator throw on frame 2 and end the capture loop).
TEST(StackingEngineNight, RegistersWithoutRansacSettings)
{
    sky_field::Field f;
    f.seed = 42;
    for (int algorithm : {1, 2}) {
        const std::string base = test_files::fresh_folder("no-ransac");
        // Built directly, not through Engine_Setup, because the setup calls set_ransac and would
        // hide what an engine starts with.
        Stacking_Engine_V2 engine(nullptr, f.width, f.height, 16, 1, base);
        engine.set_update_callback([] {});
        engine.set_stack_mode(algorithm, 0, 0, 3.0);
        EXPECT_GT(engine.get_ransac().confidence, 0.0);
        EXPECT_LT(engine.get_ransac().confidence, 1.0);
        Captured_Stderr registration;
        std::string thrown;
        // The loop ends at the first exception and keeps its text with the frame number. It is
        // checked after the captured output has been taken back, so the report says which frame
        // failed and why.
        for (int i = 0; i < 3 && thrown.empty(); ++i) {
            // The motion grows with i, so the first frame is unmoved and serves as the reference;
            // registration starts with the second.
            const auto frame = night_frame(f, 0.7 * i, -0.4 * i, 0.02 * i, static_cast<uint32_t>(10 + i));
            try {
                engine.add_frame_16bit(frame.data());
            } catch (const std::exception& e) {
                thrown = "frame " + std::to_string(i + 1) + ": " + e.what();
            } catch (...) {
                thrown = "frame " + std::to_string(i + 1) + ": an exception of an unknown type";
            }
            // There is no preview in this test, so the stack is released by hand; otherwise the
            // next frame would wait for it and be dropped.
            engine.unlock_stack();
        }
        registration.take();
        ASSERT_EQ(thrown, "") << algorithm;
        EXPECT_EQ(engine.get_frame_count(), 3) << algorithm;
    }
}

// Sigma clipping keeps the noise gain of a plain mean on Gaussian noise (it reached only
// half of it when clipping started from two samples) ...
TEST(StackingEngineNight, SigmaClippingGainsAsMuchAsTheSumOnNoise)
{
    const int w = 96, h = 96, frames = 50;
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(1000.0, 20.0);
    std::vector<std::vector<uint16_t>> noise(frames, std::vector<uint16_t>(w * h));
    for (auto& frame : noise)
        for (auto& v : frame)
            v = static_cast<uint16_t>(std::lround(gauss(random)));
    // Both engines get the same frames, so the two gains are measured on the same noise and their
    // ratio does not depend on the seed as much as either gain does.
    Engine_Setup sum("gain-sum", w, h, 16, 1);
    Engine_Setup clipped("gain-sigma", w, h, 16, 1);
    clipped.engine->set_stack_mode(0, 1, 0, 3.0);
    for (const auto& frame : noise) {
        sum.add(frame);
        clipped.add(frame);
    }
    // The spread over all pixels of one image. Each pixel has the same true level, so what remains
    // is the noise left after stacking.
    auto deviation = [](const std::vector<double>& values) {
        double mean = 0, squares = 0;
        for (double v : values)
            mean += v;
        mean /= static_cast<double>(values.size());
        for (double v : values)
            squares += (v - mean) * (v - mean);
        return std::sqrt(squares / static_cast<double>(values.size() - 1));
    };
    std::vector<double> mean_of_sum, clipped_mean;
    // The plain stack holds totals and has to be divided by the 50 frames. The clipped stack
    // already holds a mean, rounded to a whole number, and is used as it is.
    for (uint32_t v : sum.stack())
        mean_of_sum.push_back(v / static_cast<double>(frames));
    for (uint32_t v : clipped.stack())
        clipped_mean.push_back(v);
    // Averaging 50 frames lowers the noise by sqrt(50) = 7.07 at best, so 6.5 leaves room for
    // chance. Rounding the clipped mean adds a variance of about 0.08 to one of 8, which hardly
    // changes its gain.
    const double sum_gain = 20.0 / deviation(mean_of_sum);
    const double clip_gain = 20.0 / deviation(clipped_mean);
    EXPECT_GT(sum_gain, 6.5);
    EXPECT_GE(clip_gain, 0.9 * sum_gain) << clip_gain << " of " << sum_gain;
}

// ... and still keeps a satellite trail and the hot pixels (of the first frames too) out of
// a registered stack.
TEST(StackingEngineNight, SigmaClippingRemovesTrailAndHotPixels)
{
    sky_field::Field clean;
    clean.seed = 43;
    clean.hot_pixels = 0;
    // Copied after the seed is set, so both fields show the same sky and differ in the hot pixels
    // alone.
    sky_field::Field dirty = clean;
    dirty.hot_pixels = 60;
    auto stack_of = [](const sky_field::Field& f, bool trail) {
        Engine_Setup setup("sigma-night", f.width, f.height, 16, 1);
        setup.engine->set_stack_mode(1, 1, 0, 3.0);
        for (int i = 0; i < 14; ++i) {
            // The trail is in the second frame, within the first eight. It gets into the
            // statistics at first and has to be thrown out by the median check, not by the later
            // test against the mean.
            const auto defect = trail && i == 1 ? sky_field::Defect::trail : sky_field::Defect::none;
            // The drift of 1.7 px a frame is undone by registration, so a defect fixed on the
            // sensor lands on a different place of the stack each time and is an outlier there.
            setup.add(night_frame(f, 1.7 * i, -1.1 * i, 0.03 * i, static_cast<uint32_t>(20 + i), defect));
        }
        EXPECT_EQ(setup.engine->get_frame_count(), 14);
        return setup.stack();
    };
    const auto reference = stack_of(clean, false);
    const auto stacked = stack_of(dirty, true);
    // The two stacks differ by what clipping took from the noise: within four deviations of
    // one frame (25 ADU on the sky, more in the stars). The trail is 2900 ADU above the sky,
    // the hot pixels 4000 and more.
    double worst = 0;
    int worst_x = 0, worst_y = 0;
    // The last frame is moved by 13 x 1.7 = 22.1 px and 13 x 1.1 = 14.3 px. A margin of 40 px
    // keeps out the edges that not all 14 frames cover.
    for (int y = 40; y < clean.height - 40; ++y)
        for (int x = 40; x < clean.width - 40; ++x) {
            const size_t i = static_cast<size_t>(y) * clean.width + x;
            // The expected noise of a single frame at this brightness: the read noise squared plus
            // the photon noise, whose variance in ADU is the signal times the ADU per electron.
            // Bright stars are so allowed a larger difference than the sky.
            const double sd = std::sqrt(clean.read_noise * clean.read_noise + reference[i] * clean.adu_per_electron);
            const double excess = std::abs(double(stacked[i]) - double(reference[i])) / sd;
            if (excess > worst) {
                worst = excess;
                worst_x = x, worst_y = y;
            }
        }
    EXPECT_LT(worst, 4.0) << "at " << worst_x << "," << worst_y;
}

// The program's own sample set (what the simulated camera serves) stacks in both modes,
// every frame, mono and colour, at the drift it was made with.
TEST(StackingEngineNight, SampleSetStacksEveryFrameInBothModes)
{
    namespace Samples = Orvantel::Samples;
    std::vector<std::vector<uint16_t>> mono, colour;
    // Each frame number is rendered twice, once in grey and once as a colour mosaic, so both sets
    // have the same drift and the same expected result.
    for (int i = 0; i < Samples::sample_frame_count; ++i) {
        Samples::Star_Field_Options o;
        o.frame = i;
        mono.push_back(Samples::render_star_field(o));
        o.bayer = true;
        const auto mosaic = Samples::render_star_field(o);
        cv::Mat rgb;
        // cv::Mat takes a non-const pointer and does not copy the samples. The cast is acceptable
        // because cvtColor just reads its source, and mosaic lives until the conversion is done.
        cv::cvtColor(cv::Mat(o.height, o.width, CV_16UC1, const_cast<uint16_t*>(mosaic.data())), rgb,
                     cv::COLOR_BayerBG2RGB); // OpenCV's name for an RGGB mosaic
        // total() counts pixels, so three samples each have to be taken. Reading them as one run
        // works because the matrix that cvtColor allocates has no gaps between its rows.
        colour.emplace_back(rgb.ptr<uint16_t>(), rgb.ptr<uint16_t>() + rgb.total() * 3);
    }
    for (int algorithm : {1, 2})
        for (int channels : {1, 3}) {
            Engine_Setup setup("sample-set", Samples::sample_width, Samples::sample_height, 16, channels);
            setup.engine->set_stack_mode(algorithm, 0, 0, 3.0);
            Captured_Stderr registration;
            for (const auto& frame : channels == 1 ? mono : colour)
                setup.add(frame);
            registration.take();
            EXPECT_EQ(setup.engine->get_frame_count(), Samples::sample_frame_count) << algorithm << "/" << channels;
            EXPECT_EQ(setup.engine->get_rejected_count(), 0) << algorithm << "/" << channels << ": " << setup.preview.last();
            // The last frame is 19 drift steps from the first.
            std::smatch found;
            // The match results point into this string, so it needs a name and must live as long
            // as found is used; a temporary would leave them dangling.
            const std::string log = setup.log_text();
            ASSERT_TRUE(std::regex_search(log, found, std::regex(R"(>>> Stacked image 20 \( X=(\S+) Y=(\S+) Rotation: (\S+) degrees)")))
                << algorithm << "/" << channels;
            // Negative because the log gives the correction back to the first frame, not the drift
            // itself. Image 20 is 19 steps away, so an error in each step would add up and show
            // here more clearly than between neighbours.
            EXPECT_NEAR(std::stod(found[1]), -19 * Samples::drift_x_per_frame, 0.05) << algorithm << "/" << channels;
            EXPECT_NEAR(std::stod(found[2]), -19 * Samples::drift_y_per_frame, 0.05) << algorithm << "/" << channels;
            EXPECT_NEAR(std::stod(found[3]), 0, 0.01) << algorithm << "/" << channels;
        }
}
