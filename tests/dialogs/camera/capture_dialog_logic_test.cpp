// The capture dialog's decisions without a window: runs driven by fake ticks and engine
// notices, the start checks, the filter suffix, the 16-bit mapping and the channel order of
// the calibration masters, closing, and the DSLR output formats dialog's OK procedure.
#include "../../camera/fake_camera.h"

#include "app/capture_state.h"
#include "app/common_helpers.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/orv_ids.h"
#include "camera/calibration_engine.h"
#include "dialogs/camera/capture_dialog_logic.h"
#include "output/output_engine.h"
#include "dialogs/camera/dslr_output_formats_logic.h"
#include "equipment/filter_wheel_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <optional>

using namespace Orvantel;
using Orvantel::Testing::Fake_Camera;

namespace {

// One posted message. The defaulted comparison lets a test compare a single post or a whole vector
// of them.
struct Post {
    int id;
    int number;
    bool operator==(const Post&) const = default;
};

// Records what the dialog logic asks for and carries none of it out. Posts are stored, not
// delivered, so a test that expects one to arrive must call the matching handler itself. Tests
// start afresh by assigning a new Fake_Host between dialogs, which also empties the lists and
// counters.
class Fake_Host : public Capture_Dialog_Host {
public:
    std::vector<Post> to_main, to_self;
    bool timer_running = false;
    int timer_starts = 0;
    Video_Engine::Run_Limits limits;
    int force_ends = 0;
    std::vector<int> answers;
    // Empty means that minimise() was not called at all, which differs from a last call with
    // false.
    std::optional<bool> iconised;

    void post_to_main(Orvantel::Ids::Message_Id id, int number) override { to_main.push_back({id, number}); }
    void post_to_self(Orvantel::Ids::Message_Id id, int number) override { to_self.push_back({id, number}); }
    void start_timer() override
    {
        // The flag tells whether the timer runs now; the counter tells how often it was started,
        // which shows that a refused second start did nothing.
        timer_running = true;
        ++timer_starts;
    }
    void stop_timer() override { timer_running = false; }
    void attach_to_engine() override {}
    void set_run_limits(const Video_Engine::Run_Limits& l) override { limits = l; }
    void force_capture_end() override { ++force_ends; }
    void answer_capture_thread(int answer) override { answers.push_back(answer); }
    void minimise(bool on) override { iconised = on; }
    std::string free_space(const std::string&) override { return "12.5 GB"; }
    bool open_option_dialog(Capture_Option_Dialog) override { return false; }
    void sleep_ms(int) override {}
    // The seconds of frames the write ring should hold and the seconds it would get. A test sets
    // them before start_capture(), which asks for them.
    Video_Engine::Ring_Outlook outlook;
    Video_Engine::Ring_Outlook write_ring_outlook() override { return outlook; }
    std::vector<int32_t> stored_indexes;
    void store_file_index(int32_t index) override { stored_indexes.push_back(index); }
    // The view as the window last showed it at once.
    std::function<Capture_View()> view_now;
    std::optional<Capture_View> shown;
    // Takes a copy at the moment of the call, since the logic goes on changing its view
    // afterwards. Without a view_now function the call does nothing.
    void show_view() override
    {
        if (view_now)
            shown = view_now();
    }

    // Counts the posts to the main window with this id, whatever their number. Each comparison
    // adds 0 or 1.
    int count(int id) const
    {
        int n = 0;
        for (const Post& p : to_main)
            n += p.id == id;
        return n;
    }
};

// Keeps the fake camera's own handling and then answers 1 for an abort that was accepted and 0 for
// one that was refused. With 0 the dialog has to end the run by force when it closes.
class Refusing_Camera : public Fake_Camera {
public:
    bool aborts = true;
    int64_t cancel_exposure(int32_t how) override
    {
        Fake_Camera::cancel_exposure(how);
        return aborts ? 1 : 0;
    }
};

// Member order matters. The logic gets pointers to the settings, state, camera, wheel, calibration
// and frame time, and a reference to the host. It is declared last and so destroyed first, while
// all of them still exist.
struct Capture_Logic_Test : ::testing::Test {
    Main_Settings settings;
    Capture_State state;
    Fake_Host host;
    Refusing_Camera camera;
    std::shared_ptr<Scripted_Message_Service> messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped{messages};
    std::unique_ptr<FilterWheel_Engine> wheel;
    std::unique_ptr<Calibration_Engine> calibration;
    uint16_t frame_time = 20;
    std::unique_ptr<Capture_Dialog_Logic> logic;

    void SetUp() override
    {
        settings.Filename_Parameters.path = "/tmp/captures";
        settings.Filename_Parameters.prefix = "M42";
        settings.Filename_Parameters.index = 7;
        // The two stored choices are numbered differently. The 8-bit one is given as an output
        // format id, while the 16-bit one is a position in the list SER, TIFF, FITS, PNG, so 0 is
        // SER and 3 is PNG.
        settings.Capture_Parameters.save_options_8bit = Ids::output_ser;
        settings.Capture_Parameters.save_options_16bit = 0;
        state.exposure = 10000;   // 10 ms in the camera's microseconds
        // These flags are shared by the whole process. Raising them all keeps a box that was
        // switched off elsewhere from going missing here.
        message_show_flags().show.fill(true);
    }

    // Opens the dialog's logic in the order initialise, save formats, file settings. A test that
    // wants a filter wheel or calibration masters must create them first, because the setup copies
    // the pointers and null means there is none. Boxes raised while opening are dropped unless
    // keep_messages is set, so titles() then tells of later steps alone.
    void open(bool sixteen_bit = false, Ids::Engine_Mode engine_mode = Ids::engine_zwo, bool keep_messages = false)
    {
        Capture_Dialog_Setup setup;
        setup.settings = &settings;
        setup.state = &state;
        setup.camera = &camera;
        setup.wheel = wheel.get();
        setup.wheel_present = wheel != nullptr;
        setup.calibration = calibration.get();
        setup.frame_time_ms = &frame_time;
        setup.engine_mode = engine_mode;
        // The assignment builds the new object before it destroys the old one, and destroying one
        // restores state such as the 16-bit mapping. Tests that open more than once therefore
        // reset the logic first.
        logic = std::make_unique<Capture_Dialog_Logic>(host, setup);
        logic->initialise();
        logic->setup_save_formats(sixteen_bit, "Fake Camera");
        logic->load_file_settings();
        if (!keep_messages)
            messages->clear();
    }

    void mode(int run_mode) { logic->on_run_mode_changed(run_mode); }

    // The titles of the boxes in the order they were shown. Comparing the whole vector also
    // catches a box too many.
    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (const auto& r : messages->requests())
            out.push_back(r.title);
        return out;
    }
    // Gives an empty text when no box was shown, so a missing box fails the comparison instead of
    // reading past an empty list.
    std::string last_text()
    {
        const auto r = messages->requests();
        return r.empty() ? std::string() : r.back().text;
    }
    // A cell of the status table: column 0 holds the caption and column 1 the value. Rows change
    // their meaning with the state: row 5 shows the frames left in a frame-limited run, and the
    // filter's exposure offset while no run is on.
    const std::string& cell(int row, int column) { return logic->view().table[size_t(row)][size_t(column)]; }
};

} // namespace

// The capture thread ends a frame-limited run by itself; the dialog follows its notices and
// reports what the completion notice says.
TEST_F(Capture_Logic_Test, FrameLimitRunsSaveExactlyTheLimit)
{
    // With a limit of 1 the first frame is also the last, so capture_complete is already up when
    // start_capture() returns. The limit of 10 takes the ordinary path through frame notices.
    for (const int limit : {10, 1}) {
        SCOPED_TRACE(limit);
        host = Fake_Host{};
        settings.Capture_Parameters.run_duration_frames = limit;
        open();
        mode(Ids::capture_frames);
        logic->start_capture();
        ASSERT_TRUE(logic->capturing());
        EXPECT_TRUE(state.capture_running.load());
        EXPECT_EQ(host.limits.frames, limit);
        EXPECT_EQ(state.output_format.load(), Ids::output_ser);
        EXPECT_EQ(settings.Filename_Parameters.extension, ".ser");
        if (limit == 1) {
            // Finished at start: no run-state message, no focus request, no minimising.
            EXPECT_TRUE(state.capture_complete.load());
            EXPECT_FALSE(host.timer_running);
            EXPECT_EQ(host.count(Capture_Messages::run_state), 0);
            EXPECT_EQ(host.count(Capture_Messages::run_started), 0);
        } else {
            EXPECT_FALSE(state.capture_complete.load());
            EXPECT_TRUE(host.timer_running);
            EXPECT_EQ(host.count(Capture_Messages::run_started), 1);
            // Reports frames 1 to 9 of 10, which leaves one. The table and the window title both
            // show that 1.
            for (int n = 1; n < limit; ++n)
                logic->on_frame_saved(n);
            EXPECT_EQ(cell(5, 1), "1");
            EXPECT_EQ(logic->view().title, "1");
            // The dialog leaves the end to the thread: no finish request that could outlive the run.
            EXPECT_FALSE(state.capture_complete.load());
        }
        state.capture_complete = false;   // the thread lowers both flags as it ends the run
        state.capture_running = false;
        // The last frame's count notice comes after the run's end (as a still-image writer's
        // does): the window shows the end before the box, and the late notice changes nothing.
        host.view_now = [&] { return logic->view(); };
        // view_now had to be set before this call, because the logic asks for the window to be
        // redrawn from inside it, ahead of the completion box.
        logic->on_capture_complete(limit);
        ASSERT_TRUE(host.shown.has_value());
        EXPECT_EQ(host.shown->table[5][1], "0");
        EXPECT_EQ(host.shown->title, "0");
        EXPECT_FALSE(host.shown->pause_enabled);
        EXPECT_FALSE(host.shown->stop_enabled);
        logic->on_frame_saved(limit);
        EXPECT_FALSE(logic->capturing());
        EXPECT_EQ(titles(), std::vector<std::string>{"Complete"});
        EXPECT_EQ(last_text(), "All operations have completed normally.\n\n" + std::to_string(limit) +
                                   " frames have been saved.");
        EXPECT_EQ(host.to_main.back(), (Post{Capture_Messages::run_state, 0}));
        // The progress post may stand anywhere in the list, so it is searched for; the place that
        // is fixed is the last one, held by run_state 0.
        bool progress = false;
        for (const Post& p : host.to_main)
            progress = progress || (p == Post{Capture_Messages::run_progress, limit});
        EXPECT_TRUE(progress);
        EXPECT_TRUE(logic->view().start_enabled);
        EXPECT_FALSE(logic->view().stop_enabled);
        EXPECT_EQ(logic->view().title, "Zivizuv");
        messages->clear();
        logic.reset();
    }
}

// The next file index is stored as the writers move it: with the run's first frame (a crash
// then never brings the first file's name back), then once a tick while it moves, and at the
// run's end; an index that has not moved is not written again.
TEST_F(Capture_Logic_Test, TheFileIndexIsStoredAsItMoves)
{
    open();
    mode(Ids::capture_by_hand);
    logic->start_capture();
    ASSERT_TRUE(logic->capturing());
    // Plays the part of a writer thread that takes the next file name. The index is shared, so it
    // changes under the lock, and the lock is free again before the next handler runs.
    auto writer_takes = [&](int32_t index) {
        std::lock_guard names(settings.file_names_lock);
        settings.Filename_Parameters.index = index;
    };
    writer_takes(2);
    logic->on_frame_saved(1);
    writer_takes(3);
    logic->on_frame_saved(2);   // the second frame waits for the tick
    EXPECT_EQ(host.stored_indexes, (std::vector<int32_t>{2}));
    // The index has gone from 2 through 3 to 5, and the tick stores just the newest value. The
    // second tick finds 5 already stored and adds nothing.
    writer_takes(5);
    logic->on_timer_tick();
    logic->on_timer_tick();     // not moved since
    EXPECT_EQ(host.stored_indexes, (std::vector<int32_t>{2, 5}));
    // No tick follows this change, so the 6 can reach the store only through the completion.
    writer_takes(6);
    state.capture_running = false;
    logic->on_capture_complete(5);
    EXPECT_EQ(host.stored_indexes, (std::vector<int32_t>{2, 5, 6}));
}

// "Auto Minimise and Maximise" is kept in the settings record: each start stores the box, the
// next opening of the dialog starts from it, and a run minimises and restores the dialog.
TEST_F(Capture_Logic_Test, AutoMinimiseIsAStoredChoice)
{
    settings.Capture_Parameters.run_duration_frames = 10;
    open();
    EXPECT_FALSE(logic->view().auto_minimise) << "unticked in a new record";
    // Ticking the box does its work at the start: the run minimises the dialog, and the completion
    // brings it back.
    logic->on_auto_minimise_toggled(true);
    mode(Ids::capture_frames);
    logic->start_capture();
    ASSERT_TRUE(logic->capturing());
    EXPECT_TRUE(settings.auto_minimise);
    EXPECT_EQ(host.iconised, std::optional<bool>(true));
    state.capture_complete = false;
    state.capture_running = false;
    logic->on_capture_complete(10);
    EXPECT_EQ(host.iconised, std::optional<bool>(false));
    logic.reset();

    host = Fake_Host{};
    // The logic is new and the host blank, so the ticked box must come from the settings record.
    open();
    EXPECT_TRUE(logic->view().auto_minimise) << "the dialog opens with the stored choice";
    logic->on_auto_minimise_toggled(false);
    logic->start_capture();
    EXPECT_FALSE(settings.auto_minimise);
    EXPECT_FALSE(host.iconised.has_value()) << "unticked: the dialog stays as it is";
}

// Three groups of five, one file per group or one for the run: the completion reports the
// run's total, and only the last group's completion notice ends the run.
TEST_F(Capture_Logic_Test, TimelapseThreeGroupsOfFiveReportsFifteen)
{
    for (const bool separate : {true, false}) {
        SCOPED_TRACE(separate);
        auto& c = settings.Capture_Parameters;
        c.run_duration_tlaps_frames = 5;
        c.run_duration_tlaps_intervals = 3;
        // The interval is 4 seconds, and each timer tick counts as one second of it.
        c.run_duration_tlaps_min = 0;
        c.run_duration_tlaps_sec = 4;
        c.run_duration_tlaps_immediate_start = true;
        c.run_duration_tlaps_timer_stop = true;
        c.run_duration_tlaps_separate_files = separate;
        host = Fake_Host{};
        open();
        mode(Ids::capture_timelapse);
        logic->start_capture();
        ASSERT_TRUE(logic->capturing());
        EXPECT_EQ(host.limits.group_frames, 5);
        EXPECT_EQ(host.limits.groups, 3);
        EXPECT_EQ(host.limits.separate_files, separate);
        EXPECT_TRUE(state.timelapse_pause.load());   // nothing saved before the first tick
        for (int group = 1; group <= 3; ++group) {
            // Immediate start for the first group; then a whole interval after each group.
            for (int tick = 0; tick < (group == 1 ? 1 : 4); ++tick) {
                // Checked before every tick, the last one included, so the pause may not be lifted
                // early. The first group starts on tick 1, the later ones on tick 4 of their wait.
                EXPECT_TRUE(state.timelapse_pause.load()) << group;
                logic->on_timer_tick();
            }
            EXPECT_FALSE(state.timelapse_pause.load()) << group;
            EXPECT_EQ(cell(3, 1), "Capturing Group " + std::to_string(group));
            // The frame numbers follow the file. With separate files each group counts 1 to 5;
            // with one file the count goes on, so group 2 reports 6 to 10.
            for (int n = 1; n <= 5; ++n)
                logic->on_frame_saved(separate ? n : (group - 1) * 5 + n);
            EXPECT_EQ(logic->groups_done(), int64_t(group));
            // The fifth frame raises the pause again, so frames that arrive during the wait are
            // not saved into the next group.
            EXPECT_TRUE(state.timelapse_pause.load());
            if (separate && group < 3) {
                state.capture_running = false;   // the thread closed the group's file
                logic->on_capture_complete(5);
                EXPECT_TRUE(logic->capturing()) << "a group's file is not the end of the run";
            }
        }
        // With separate files this notice covers just the last file's 5 frames, so the logic has
        // to add the two earlier groups to report 15. With one file the notice already says 15.
        logic->on_capture_complete(separate ? 5 : 15);
        EXPECT_FALSE(logic->capturing());
        EXPECT_EQ(last_text(), "All operations have completed normally.\n\n15 frames have been saved.");
        // Second from the end, because the post that the run is over comes after the progress.
        EXPECT_EQ(host.to_main[host.to_main.size() - 2], (Post{Capture_Messages::run_progress, 15}));
        messages->clear();
        logic.reset();
    }
}

// Run numbers that a settings file may hold but no run can keep: the run does not start.
TEST_F(Capture_Logic_Test, RunsWithoutAReachableLimitNeverStart)
{
    // Fields that the chosen mode does not use hold valid values, so a refusal must come from the
    // field under test. In the last row 2147483647 groups of 2 would overflow 32 bits, and the
    // product has to be formed in a wider type to be refused.
    struct Case {
        int mode;
        int32_t frames, groups, per_group;
        const char* problem;
    } cases[] = {
        {Ids::capture_frames, 0, 2, 2, "Number of frames much be greater than zero."},
        {Ids::capture_frames, -4, 2, 2, "Number of frames much be greater than zero."},
        {Ids::capture_timelapse, 10, 2, 0, "Number of frames saved in each group must be greater than zero."},
        {Ids::capture_timelapse, 10, 0, 5, "Number of frames much be greater than zero."},
        {Ids::capture_timelapse, 10, 2147483647, 2,
         "Too many frames: 2147483647 groups of 2 frames is more than 2147483647 frames in all."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        auto& p = settings.Capture_Parameters;
        p.run_duration_frames = c.frames;
        p.run_duration_tlaps_intervals = c.groups;
        p.run_duration_tlaps_frames = c.per_group;
        // A valid interval, so that the frame counts are what refuses the run.
        p.run_duration_tlaps_sec = 5;
        host = Fake_Host{};
        open();
        mode(c.mode);
        logic->start_capture();
        EXPECT_FALSE(logic->capturing());
        EXPECT_FALSE(host.timer_running);
        EXPECT_FALSE(state.capture_running.load());
        EXPECT_EQ(last_text(), std::string(c.problem) + "\n\nPlease check the run settings (Setup).");
        messages->clear();
        logic.reset();
    }
}

// Groups past what 32 bits multiply: two groups of one frame out of 2147483647 count as two
// frames, not as a run that has already ended.
TEST_F(Capture_Logic_Test, ManyGroupsAreCountedAndStopTellsWhatWasSaved)
{
    auto& c = settings.Capture_Parameters;
    // One frame in each of 2147483647 groups comes to exactly the highest total allowed, so this
    // run starts, where two frames a group would be refused.
    c.run_duration_tlaps_frames = 1;
    c.run_duration_tlaps_intervals = 2147483647;
    c.run_duration_tlaps_sec = 2;
    c.run_duration_tlaps_separate_files = false;
    open();
    mode(Ids::capture_timelapse);
    logic->start_capture();
    ASSERT_TRUE(logic->capturing());
    logic->on_timer_tick();
    logic->on_frame_saved(1);
    EXPECT_EQ(logic->groups_done(), 1);
    // One tick into the 2-second wait leaves 1000 ms on display; the next tick starts group 2.
    logic->on_timer_tick();
    EXPECT_EQ(cell(3, 1), format_duration(1000, true)) << "the wait for the next group";
    logic->on_timer_tick();
    EXPECT_EQ(cell(3, 1), "Capturing Group 2");
    logic->on_frame_saved(2);
    EXPECT_EQ(logic->total_frames(), 2);
    EXPECT_TRUE(logic->capturing()) << "far from the run's end";
    // Stop is asked for long before the last group, so the report must give the 2 frames saved and
    // not the number planned.
    logic->stop_capture();
    logic->on_capture_complete(2);
    EXPECT_EQ(last_text(), "All operations have completed normally.\n\n2 frames have been saved.");
}

TEST_F(Capture_Logic_Test, StopBetweenGroupsEndsTheRunAtOnce)
{
    auto& c = settings.Capture_Parameters;
    c.run_duration_tlaps_frames = 5;
    c.run_duration_tlaps_intervals = 3;
    c.run_duration_tlaps_sec = 30;
    c.run_duration_tlaps_separate_files = true;
    open();
    mode(Ids::capture_timelapse);
    logic->start_capture();
    logic->on_timer_tick();
    for (int n = 1; n <= 5; ++n)
        logic->on_frame_saved(n);
    // Between two groups with separate files no file is open and saving is off. The run is still
    // on for the dialog, although the thread has nothing to finish.
    state.capture_running = false;   // the thread closed the group's file and lowered saving
    logic->on_capture_complete(5);
    ASSERT_TRUE(logic->capturing());

    logic->stop_capture();
    EXPECT_FALSE(state.capture_complete.load()) << "no frame will come to take the finish request";
    // The logic posts the end of the run to itself instead of raising the finish request. A
    // request left up here could end the next run at its first frame.
    ASSERT_EQ(host.to_self, (std::vector<Post>{{Ids::msg_run_ended, 0}}));
    // Delivers the posted end by hand, since the fake host only records it. Its 0 adds nothing to
    // the 5 frames already counted.
    logic->on_capture_complete(0);
    EXPECT_FALSE(logic->capturing());
    EXPECT_EQ(last_text(), "All operations have completed normally.\n\n5 frames have been saved.");
}

// Stop during a group: the frame the capture thread saved as it ended the run has no count
// notice, but the completion counts it.
TEST_F(Capture_Logic_Test, StopDuringAGroupCountsTheLastFrame)
{
    for (const bool separate : {true, false}) {
        SCOPED_TRACE(separate);
        auto& c = settings.Capture_Parameters;
        c.run_duration_tlaps_frames = 5;
        c.run_duration_tlaps_intervals = 3;
        c.run_duration_tlaps_sec = 30;
        c.run_duration_tlaps_separate_files = separate;
        host = Fake_Host{};
        open();
        mode(Ids::capture_timelapse);
        logic->start_capture();
        logic->on_timer_tick();
        for (int n = 1; n <= 5; ++n)
            logic->on_frame_saved(n);   // group one complete
        if (separate)
            logic->on_capture_complete(5);
        // 30 ticks for the 30-second interval; the last of them opens group two.
        for (int i = 0; i < 30; ++i)
            logic->on_timer_tick();     // group two starts
        logic->on_frame_saved(separate ? 1 : 6);
        logic->on_frame_saved(separate ? 2 : 7);
        // A group is being saved, so the capture thread ends the run and the logic must not post
        // an end to itself.
        logic->stop_capture();
        EXPECT_TRUE(host.to_self.empty());
        // One more than the last count notice, which was 2 or 7. With separate files the total is
        // 5 + 3 = 8, with one file the notice itself says 8.
        logic->on_capture_complete(separate ? 3 : 8);
        EXPECT_EQ(last_text(), "All operations have completed normally.\n\n8 frames have been saved.");
        messages->clear();
        logic.reset();
    }
}

TEST_F(Capture_Logic_Test, TimeLimitCountsDownAndFinishesEvenWhenPaused)
{
    settings.Capture_Parameters.run_duration_min = 0;
    // Five seconds take five ticks: the first shows 4 s left, the three paused ones bring it to 1,
    // and the fifth ends the run.
    settings.Capture_Parameters.run_duration_sec = 5;
    open();
    mode(Ids::capture_time);
    logic->start_capture();
    logic->on_timer_tick();
    EXPECT_EQ(cell(3, 1), "4s ");
    logic->toggle_pause();
    EXPECT_FALSE(state.capture_running.load());
    EXPECT_EQ(logic->view().pause_label, "Unpause");
    for (int t = 0; t < 3; ++t)
        logic->on_timer_tick();   // a time limit counts paused time
    EXPECT_FALSE(state.capture_complete.load());
    // A finish request is taken with a frame, so ending a paused run has to lift the pause and
    // raise capture_running again. Otherwise the run would wait for a frame that is not saved.
    logic->on_timer_tick();
    EXPECT_TRUE(state.capture_complete.load());
    EXPECT_TRUE(state.capture_running.load());
    EXPECT_FALSE(logic->paused());
    EXPECT_EQ(titles(), std::vector<std::string>{"Notice"});
    // The time is up but the last frame is still due, so the row shows what the run waits for
    // instead of a time below zero.
    logic->on_timer_tick();
    EXPECT_EQ(cell(3, 1), "Completing Final Exposure");
    state.capture_complete = false;
    state.capture_running = false;
    logic->on_capture_complete(40);
    // A tick that was already queued when the run ended raises nothing.
    logic->on_timer_tick();
    EXPECT_FALSE(state.capture_complete.load());
}

TEST_F(Capture_Logic_Test, StartChecksRefuseWithoutStartingTheRun)
{
    // title is the box expected on a refusal. It stays empty for an accepted start, where the
    // boxes are not checked.
    struct Case {
        std::string prefix, index;
        bool accepted;
        std::string title;
    };
    const std::string thirty_one(31, 'a');
    // 99000 is the last index accepted and 99001 the first refused. The prefix ".." contains none
    // of the forbidden characters but is refused all the same, as are an empty prefix, an empty
    // index and a prefix of 31 characters.
    for (const Case& c : {Case{"M42", "99000", true, ""}, Case{"M42", "99001", false, "Error"},
                          Case{"M42?", "1", false, "Warning"}, Case{"M/42", "1", false, "Warning"},
                          Case{"..", "1", false, "Warning"}, Case{"", "1", false, "Warning"},
                          Case{"M42", "", false, "Warning"}, Case{thirty_one, "1", false, "Warning"}}) {
        SCOPED_TRACE(c.prefix + " " + c.index);
        host = Fake_Host{};
        open();
        logic->on_prefix_changed(c.prefix);
        logic->on_index_changed(c.index);
        // A prefix that is too long already warns when it is typed. Clearing here leaves just the
        // box that the start itself raises.
        messages->clear();
        logic->start_capture();
        EXPECT_EQ(logic->capturing(), c.accepted);
        EXPECT_EQ(state.capture_running.load(), c.accepted);
        EXPECT_EQ(host.timer_running, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(titles(), std::vector<std::string>{c.title});
        }
        if (c.index == "99001") {
            EXPECT_EQ(last_text(), "File index too high, the maximum value is 99000.");
        }
        if (c.prefix == "M42?") {
            EXPECT_EQ(last_text(), "Invalid characters in the prefix name. The following characters are not "
                                   "allowed:\n\n<>:\"/\\|?*");
        }
        // No capture thread runs in these tests, so the flag that it would lower is lowered by
        // hand before the next case.
        state.capture_running = false;
        logic.reset();
    }
}

TEST_F(Capture_Logic_Test, FormatRulesAtStart)
{
    struct Case {
        int format;
        Ids::Engine_Mode engine_mode;
        bool integrating, separate_folders;
        bool accepted;
        std::string title;
    };
    // The folder choice stops TIFF but not PNG, and AVI is refused for a DSLR even with separate
    // folders. Each refusal has a title of its own, which shows which check stopped the run.
    for (const Case& c : {Case{Ids::output_png, Ids::engine_zwo, false, false, true, ""},
                          Case{Ids::output_tiff, Ids::engine_zwo, false, true, true, ""},
                          Case{Ids::output_tiff, Ids::engine_zwo, false, false, false, "Information"},
                          // SER is not offered to an integrated stream: the run saves what
                          // the list kept instead.
                          Case{Ids::output_ser, Ids::engine_zwo, true, true, true, ""},
                          Case{Ids::output_avi, Ids::engine_dslr, false, true, false, "Warning"}}) {
        SCOPED_TRACE(c.format);
        host = Fake_Host{};
        settings.Capture_Parameters.save_options_8bit = c.format;
        settings.Capture_Parameters.save_directory_toggle = c.separate_folders;
        // Set before open(), because the save list is filled while the dialog opens and leaves out
        // what an integrated stream cannot save.
        state.integration_active = c.integrating;
        open(false, c.engine_mode);
        // The root-folder notice is answered with Cancel (its default).
        logic->start_capture();
        EXPECT_EQ(logic->capturing(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(titles(), std::vector<std::string>{c.title});
        }
        messages->clear();
        state.capture_running = false;
        logic.reset();
    }
}

// A container run whose write ring gets fewer seconds than it wants (memory short) tells the
// user how many before the run, and starts; with the ring whole, a one-file-per-frame format
// (no ring) or no rate known yet, nothing is shown.
TEST_F(Capture_Logic_Test, ShortMemoryForTheWriteRingIsToldBeforeTheRun)
{
    // In outlook the first number is the seconds wanted and the second the seconds the ring gets.
    // Two zeros stand for a rate not yet known. The PNG row is short of seconds as well, but stays
    // silent because no ring is used.
    struct Case {
        const char* what;
        int format;
        Video_Engine::Ring_Outlook outlook;
        bool told;
    };
    for (const Case& c : {Case{"SER, memory short", Ids::output_ser, {5, 2.44}, true},
                          Case{"AVI, memory short", Ids::output_avi, {5, 0.5}, true},
                          Case{"SER, ring whole", Ids::output_ser, {5, 5}, false},
                          Case{"SER, rate not known", Ids::output_ser, {0, 0}, false},
                          Case{"PNG, no ring", Ids::output_png, {5, 1}, false}}) {
        SCOPED_TRACE(c.what);
        host = Fake_Host{};
        // After the host is replaced, or the new host would lose the outlook again.
        host.outlook = c.outlook;
        settings.Capture_Parameters.save_options_8bit = c.format;
        settings.Capture_Parameters.run_duration_frames = 100;
        open();
        mode(Ids::capture_frames);
        logic->start_capture();
        EXPECT_TRUE(logic->capturing());
        EXPECT_TRUE(state.capture_running.load());
        if (c.told) {
            ASSERT_EQ(titles(), std::vector<std::string>{"Warning"});
            // The box gives one decimal, so 2.44 seconds are reported as 2.4.
            const std::string held = c.format == Ids::output_ser ? "2.4" : "0.5";
            EXPECT_NE(last_text().find("holds only " + held + " seconds of frames"), std::string::npos) << last_text();
            EXPECT_NE(last_text().find("(5 seconds are wanted)"), std::string::npos) << last_text();
        } else {
            EXPECT_TRUE(titles().empty());
        }
        messages->clear();
        logic->stop_capture();
        state.capture_running = false;
        logic.reset();
    }
}

// The filter in place is appended to the prefix for the run and fills FITS FILTER from the
// same reading; afterwards the stored prefix and FILTER are what they were, however the run
// ends. A filter name that cannot stand in a file name as it is goes into it in its safe,
// short form, and whole into FILTER.
TEST_F(Capture_Logic_Test, FilterSuffixIsCheckedAndTheStoredPrefixRestored)
{
    wheel = std::make_unique<FilterWheel_Engine>(3, "");
    // The arguments are the name, the exposure ratio and the position counted from 0. Position 0
    // is left alone and shows its default name, "Filter 1".
    wheel->set_filter("Red", 1.5, 1);
    wheel->set_filter("O../III", 1.0, 2);
    wheel->move_to_position(1);
    // The run ends once normally and once with an error. Both ways have to take the suffix off;
    // otherwise the next start would build on "M42_Red" instead of "M42".
    for (const bool by_error : {false, true}) {
        open();
        ASSERT_EQ(logic->view().filters, (std::vector<std::string>{"Filter 1", "Red", "O../III"}));
        EXPECT_EQ(logic->view().filter_selection, 1);
        logic->start_capture();
        ASSERT_TRUE(logic->capturing());
        EXPECT_EQ(settings.Filename_Parameters.prefix, "M42_Red");
        EXPECT_TRUE(settings.filter_keyword_set);
        EXPECT_EQ(settings.filter_keyword, "Red");
        if (by_error)
            logic->on_critical_error("disk full");
        else
            logic->on_capture_complete(3);
        EXPECT_EQ(settings.Filename_Parameters.prefix, "M42");
        EXPECT_FALSE(settings.filter_keyword_set) << "FILTER is no longer the run's";
        logic.reset();
    }
    const std::string long_name(5000, 'L');
    // Renamed after the first loop, which still expects the default name in position 0.
    wheel->set_filter(long_name, 1.0, 0);
    struct Case {
        int slot;
        // The file name and the FITS keyword part ways here: the 5000 letters are cut to
        // filter_file_name_bytes for the prefix but go whole into FILTER, and "O../III" is changed
        // in the prefix alone.
        std::string prefix, keyword;
    } cases[] = {
        {2, "M42_O--III", "O../III"},
        {0, "M42_" + std::string(Orvantel::filter_file_name_bytes, 'L'), long_name},
    };
    for (const Case& c : cases) {
        open();
        logic->move_filter_wheel(c.slot);
        // Cleared after the wheel has moved, so an empty list below means that adapting the name
        // raised no box.
        messages->clear();
        logic->start_capture();
        ASSERT_TRUE(logic->capturing()) << c.keyword.substr(0, 10);
        EXPECT_TRUE(titles().empty());
        EXPECT_EQ(settings.Filename_Parameters.prefix, c.prefix);
        EXPECT_EQ(settings.filter_keyword, c.keyword);
        logic->on_capture_complete(3);
        EXPECT_EQ(settings.Filename_Parameters.prefix, "M42");
        logic.reset();
    }
}

TEST_F(Capture_Logic_Test, SixteenBitSerForcesMappingOneUntilTheDialogCloses)
{
    state.sixteen_bit_mapping = 0;
    // Position 1 is TIFF, so opening leaves the user's mapping of 0 alone, and the change to 1
    // below must come from choosing SER.
    settings.Capture_Parameters.save_options_16bit = 1;
    open(true);
    EXPECT_EQ(logic->view().formats,
              (std::vector<std::string>{"SER (16-Bit)", "TIFF (16-Bit)", "FITS (16-Bit)", "PNG (16-Bit)"}));
    EXPECT_EQ(state.sixteen_bit_mapping.load(), 0);
    logic->apply_save_format(0);
    EXPECT_EQ(state.sixteen_bit_mapping.load(), 1);
    EXPECT_EQ(state.output_format.load(), Ids::output_ser);
    // Leaving SER puts back the mapping that was stored, not a fixed value.
    logic->apply_save_format(3);
    EXPECT_EQ(state.sixteen_bit_mapping.load(), 0);
    EXPECT_EQ(state.output_format.load(), Ids::output_png);
    // SER is chosen again so that the mapping is still forced when the logic is destroyed; the
    // destructor then has to restore the 0.
    logic->apply_save_format(0);
    logic.reset();
    EXPECT_EQ(state.sixteen_bit_mapping.load(), 0);
}

// The save list offers only what the stream can save: no SER (nor AVI) while frames are
// integrated. A stored choice the stream cannot save gives way to the same format at the other
// bit depth when the stream can take it, else TIFF, and the user is told; a plain stream keeps
// its choice silently.
TEST_F(Capture_Logic_Test, TheSaveListOffersOnlyWhatTheStreamCanSave)
{
    // stored_16 is a list position and stored_8 a format id. In the first row 16-bit SER is not
    // offered, so the FITS stored for 8 bits is taken. In the last row it goes the other way: AVI
    // is not offered at 8 bits, and position 2 of the 16-bit list is FITS.
    const struct {
        const char* what;
        bool sixteen, integrating;
        int stored_16, stored_8;
        std::vector<std::string> formats;
        std::string chosen;
        int format;
        std::string extension;
        bool told;
    } cases[] = {
        {"integrating, SER stored, FITS at 8 bits", true, true, 0, Ids::output_fits,
         {"TIFF (16-Bit)", "FITS (16-Bit)", "PNG (16-Bit)"}, "FITS (16-Bit)", Ids::output_fits, ".fits", true},
        {"integrating, SER at both depths", true, true, 0, Ids::output_ser,
         {"TIFF (16-Bit)", "FITS (16-Bit)", "PNG (16-Bit)"}, "TIFF (16-Bit)", Ids::output_tiff, ".tif", true},
        {"integrating, PNG stored", true, true, 3, Ids::output_ser,
         {"TIFF (16-Bit)", "FITS (16-Bit)", "PNG (16-Bit)"}, "PNG (16-Bit)", Ids::output_png, ".png", false},
        {"RAW 16, SER stored", true, false, 0, Ids::output_fits,
         {"SER (16-Bit)", "TIFF (16-Bit)", "FITS (16-Bit)", "PNG (16-Bit)"}, "SER (16-Bit)", Ids::output_ser, ".ser",
         false},
        {"8-bit, integrating, AVI stored", false, true, 2, Ids::output_avi, {"BMP", "TIFF", "FITS", "PNG"}, "FITS",
         Ids::output_fits, ".fits", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host = Fake_Host{};
        messages->clear();
        settings.Capture_Parameters.save_options_16bit = c.stored_16;
        settings.Capture_Parameters.save_options_8bit = c.stored_8;
        // None of the expected extensions is ".tiff", so a match shows that opening the dialog
        // wrote the extension.
        settings.Filename_Parameters.extension = ".tiff";
        state.integration_active = c.integrating;
        // Keeps the messages, because the box under test is raised during the opening itself.
        open(c.sixteen, Ids::engine_zwo, true);
        EXPECT_EQ(logic->view().formats, c.formats);
        // The selection is used as an index on the next line, so a negative one must stop the test
        // here.
        ASSERT_GE(logic->view().format_selection, 0);
        EXPECT_EQ(logic->view().formats[size_t(logic->view().format_selection)], c.chosen);
        EXPECT_EQ(state.output_format.load(), c.format);
        EXPECT_EQ(settings.Filename_Parameters.extension, c.extension);
        EXPECT_EQ(titles(), c.told ? std::vector<std::string>{"Information"} : std::vector<std::string>{});
        if (c.told) {
            const std::string text = messages->requests()[0].text;
            EXPECT_NE(text.find("frame integrated"), std::string::npos) << text;
            EXPECT_NE(text.find(c.chosen + " is selected instead"), std::string::npos) << text;
        }
        logic.reset();
    }
    state.integration_active = false;
}

TEST_F(Capture_Logic_Test, RedAndBlueOfTheMastersSwapExactlyOnce)
{
    // Two pixels by one row with three channels make the six samples of the dark frame.
    calibration = std::make_unique<Calibration_Engine>(&state, 2, 1, 3, 8);
    auto dark = std::make_unique<int32_t[]>(6);
    for (int i = 0; i < 6; ++i)
        dark[size_t(i)] = i + 1;   // pixel 0 is R1 G2 B3
    calibration->set_dark_frame(std::move(dark));
    open();   // SER: red first, as the masters are
    const std::array<uint8_t, 6> frame{10, 10, 10, 10, 10, 10};
    // Works on a fresh copy each time, so one subtraction does not carry over into the next. The
    // first sample is 10 - 1 = 9 when the master has red first, and 10 - 3 = 7 when it has blue
    // first.
    auto first_sample = [&] {
        std::array<uint8_t, 6> f = frame;
        calibration->subtract_dark_8(f.data(), 1);
        return int(f[0]);
    };
    EXPECT_EQ(first_sample(), 9);
    logic->apply_save_format(0);   // AVI: blue first
    EXPECT_EQ(first_sample(), 7);
    // The swap must depend on the order the masters are in now, not on the format having changed.
    // A second swap would give 9 again and take red's dark from blue.
    logic->apply_save_format(1);   // BMP: still blue first, no second swap
    EXPECT_EQ(first_sample(), 7);
    logic->apply_save_format(2);   // SER: back
    EXPECT_EQ(first_sample(), 9);
    EXPECT_TRUE(calibration->is_rgb_order());
}

TEST_F(Capture_Logic_Test, ClosingDuringARunAndAfterStop)
{
    for (const bool camera_aborts : {true, false}) {
        SCOPED_TRACE(camera_aborts);
        host = Fake_Host{};
        camera.aborts = camera_aborts;
        // Five seconds in microseconds: long enough that Stop tries to cancel the exposure instead
        // of waiting for it.
        state.exposure = 5000000;   // 5 s
        settings.Capture_Parameters.run_duration_frames = 10;
        open();
        logic->start_capture();
        // True means that the dialog stays open. During a run this is a plain warning; after Stop
        // it becomes a question, where No gives true and Yes gives false.
        EXPECT_TRUE(logic->confirm_close());
        EXPECT_EQ(titles(), std::vector<std::string>{"Warning"});
        EXPECT_TRUE(logic->request_close());
        logic->stop_capture();
        EXPECT_TRUE(state.capture_complete.load());
        EXPECT_EQ(cell(2, 1), camera_aborts ? "" : "Camera rejected exposure");
        messages->push_answer(Message_Answer_Button::no);
        EXPECT_TRUE(logic->confirm_close());
        messages->push_answer(Message_Answer_Button::yes);
        EXPECT_FALSE(logic->confirm_close());
        // An exposure that the camera cancelled lets the run end by itself. One that it refused to
        // cancel could hold the run open, so closing forces the end, once.
        EXPECT_EQ(host.force_ends, camera_aborts ? 0 : 1);
        EXPECT_EQ(host.to_main.back(), (Post{Capture_Messages::dialog_closed, 0}));
        messages->clear();
        state.capture_running = false;
        logic.reset();
    }
}

TEST_F(Capture_Logic_Test, NoticesDuringARun)
{
    settings.Capture_Parameters.run_duration_frames = 100;
    open();
    logic->start_capture();
    logic->on_dropped_count(4);
    EXPECT_EQ(cell(4, 1), "4");
    // unset_value stands for a count that could not be read and is shown as an error. The last
    // good count is kept, which is why the question below still speaks of 4 dropped frames.
    logic->on_dropped_count(unset_value);
    EXPECT_EQ(cell(4, 1), "Error");
    messages->push_answer(Message_Answer_Button::yes);
    logic->on_drop_question(12);
    EXPECT_NE(last_text().find("12 frames saved with 4 dropped."), std::string::npos);
    // No answer is queued this time, so the box returns its default. The capture thread gets 1 for
    // Yes and 0 for No, and it must get an answer to every question.
    logic->on_drop_question(12);   // No by default
    EXPECT_EQ(host.answers, (std::vector<int>{1, 0}));
    // Keys work only while their button does.
    logic->on_shortcut_key('C');
    // Still 1 from the start of the run: the key for Start did nothing while its button was
    // disabled.
    EXPECT_EQ(host.timer_starts, 1);
    logic->on_shortcut_key('P');
    EXPECT_TRUE(logic->paused());
    logic->on_shortcut_key('S');   // Stop is disabled while paused
    EXPECT_FALSE(state.capture_complete.load());
    logic->on_shortcut_key('P');
    logic->on_shortcut_key('S');
    EXPECT_TRUE(state.capture_complete.load());
    state.capture_complete = false;
    // No frame saved although frames were dropped, so the completion warns instead of reporting a
    // normal end.
    logic->on_capture_complete(0);
    EXPECT_EQ(titles().back(), "Warning");
    EXPECT_EQ(last_text(), "Warning\n\nYour camera has dropped 100% of your frames so no data has been saved.\n\n"
                           "Please check your camera connection and Orvantel Zivizuv settings.");
}

TEST_F(Capture_Logic_Test, SettingsSummaryAndDslrRules)
{
    settings.Capture_Parameters.run_duration_opt = Ids::capture_timelapse;
    settings.Capture_Parameters.run_duration_frames = 20;
    state.exposure = 2000000;   // 2 s
    open(false, Ids::engine_dslr);
    EXPECT_EQ(logic->view().mode_selection, Ids::capture_frames) << "a stored Timelapse loads as Frame Limit";
    // The replacement is also written back to the record, so the stored mode and the one on screen
    // agree.
    EXPECT_EQ(settings.Capture_Parameters.run_duration_opt, Ids::capture_frames);
    EXPECT_EQ(cell(1, 1), "Frame Limit");
    EXPECT_EQ(cell(2, 1), "20 Frames");
    EXPECT_EQ(cell(3, 0), "Run Time:");
    // 20 frames of 2 s each.
    EXPECT_EQ(cell(3, 1), "40 s");
    mode(Ids::capture_timelapse);
    EXPECT_EQ(titles(), std::vector<std::string>{"Orvantel Zivizuv Warning Message"});
    EXPECT_EQ(logic->view().mode_selection, Ids::capture_frames);
    // In the full 8-bit list position 4 is FITS, and the DSLR choices below take their wording
    // from it.
    logic->apply_save_format(4);
    logic->fill_dslr_output_list();
    EXPECT_EQ(logic->view().dslr_outputs,
              (std::vector<std::string>{"DSLR RAW Only", "DSLR RAW + FITS", "FITS Only"}));
    // RAW only leaves no converted file to choose a format for, so the format list is disabled and
    // its tooltip says why.
    logic->apply_dslr_output(0);
    EXPECT_FALSE(logic->view().formats_enabled);
    EXPECT_EQ(logic->view().formats_tooltip, "DSLR Output is configured to only save RAW files");
    EXPECT_EQ(state.dslr_save_target.load(), 0);
    // The extension is worked out when a format is applied, so the format has to be applied again
    // for this setting to count.
    settings.Metadata_FITS.file_extension = 2;
    logic->apply_save_format(4);
    EXPECT_EQ(settings.Filename_Parameters.extension, ".fts");
}

TEST_F(Capture_Logic_Test, PrefixEditsAndTheExposureOffsetRow)
{
    open();
    // Opening fills the prefix (which starts a new name at 1) but keeps the stored index.
    EXPECT_EQ(logic->view().index, "7");
    EXPECT_EQ(settings.Filename_Parameters.index, 7);
    logic->start_capture();
    EXPECT_EQ(settings.Filename_Parameters.index, 7) << "the run starts at the stored index";
    logic->stop_capture();
    logic->on_capture_complete(0);
    logic.reset();
    open();
    EXPECT_FALSE(logic->view().filter_rows_shown);
    EXPECT_EQ(cell(5, 0), "");
    logic->on_index_changed("42");
    // A new prefix starts a new series, so the index falls from 42 to 1.
    logic->on_prefix_changed("Saturn");
    EXPECT_EQ(logic->view().index, "1");
    EXPECT_EQ(settings.Filename_Parameters.index, 1);
    // A prefix that is too long is warned about and not stored. The entry and the record differ
    // from here on, and the start check refuses the entry.
    logic->on_prefix_changed(std::string(31, 'x'));
    EXPECT_EQ(titles(), std::vector<std::string>{"Warning"});
    EXPECT_EQ(settings.Filename_Parameters.prefix, "Saturn");
    EXPECT_EQ(logic->view().prefix, std::string(31, 'x')) << "the entry keeps what was typed";
    // The leading digits are taken and the rest ignored, so "12a" gives 12.
    logic->on_index_changed("12a");
    EXPECT_EQ(settings.Filename_Parameters.index, 12);
    logic.reset();

    wheel = std::make_unique<FilterWheel_Engine>(2, "");
    wheel->set_filter("Ha", 4.0, 1);
    // The exposure offset row belongs to a wheel that uses exposure ratios, so this is set before
    // the dialog opens.
    wheel->set_use_exposure_ratios(true);
    open();
    EXPECT_TRUE(logic->view().filter_rows_shown);
    EXPECT_EQ(cell(5, 0), "") << "the wheel's position is not known yet";
    // The first move makes the position known. The row then shows the ratio of slot 1, and the
    // main window is told once.
    logic->move_filter_wheel(1);
    EXPECT_EQ(cell(5, 0), "Exposure Offset: ");
    EXPECT_EQ(cell(5, 1), "4");
    EXPECT_TRUE(logic->view().controls_enabled);
    EXPECT_EQ(host.count(Capture_Messages::filter_wheel_changed), 1);
}

// ---- DSLR output formats ----------------------------------------------------------------------------

namespace {

// A camera with two parameters: the mode, with 3 choices and RAW (2) current, and the storage
// target, with 2 choices and the first one current. Any id other than the mode's is treated as the
// target.
class Fake_Dslr : public Fake_Camera {
public:
    bool mode_fails = false;
    bool set_fails = false;
    std::vector<std::pair<int32_t, int32_t>> set;
    double pixel = -1;
    void select_dslr_parameter(int32_t id) override
    {
        if (id == dslr_parameter_mode && mode_fails)
            throw std::runtime_error("no config");
    }
    // Returns the number of choices and hands back the current one through the reference.
    int32_t get_dslr_parameter(int32_t id, int32_t& current) override
    {
        current = id == dslr_parameter_mode ? 2 : 0;
        return id == dslr_parameter_mode ? 3 : 2;
    }
    std::string get_dslr_choice_text(int32_t id, int32_t index) override
    {
        static const char* modes[] = {"JPEG Fine", "JPEG Basic", "RAW"};
        static const char* targets[] = {"Internal RAM", "Memory card"};
        // The index is not checked, so it must stay below the count that get_dslr_parameter()
        // returned for the same id.
        return id == dslr_parameter_mode ? modes[index] : targets[index];
    }
    void set_control(int32_t id, int32_t value, const std::string&) override
    {
        // Throws before recording, so a failed call leaves no trace in set.
        if (set_fails)
            throw std::runtime_error("camera busy");
        set.emplace_back(id, value);
    }
    void set_dslr_value(double size) override { pixel = size; }
};

} // namespace

TEST(DslrOutputFormats, OkAppliesTheChoicesAndRefusesAMissingPixelSize)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    auto owned = std::make_unique<Fake_Dslr>();
    // Taken before the pointer moves into the slot. The move hands over ownership but leaves the
    // object where it is, so the reference stays good.
    Fake_Dslr& dslr = *owned;
    std::unique_ptr<Cam_Processor> slot = std::move(owned);
    DSLR_Output_Formats_Logic logic(slot, "RAW", "");
    logic.fill_choices();
    EXPECT_EQ(logic.view().modes, (std::vector<std::string>{"JPEG Fine", "JPEG Basic", "RAW"}));
    EXPECT_EQ(logic.view().mode_selection, 2);
    EXPECT_EQ(logic.view().targets, (std::vector<std::string>{"Internal RAM", "Memory card"}));
    EXPECT_EQ(logic.view().depth_selection, 1);
    EXPECT_EQ(logic.instruction_mode(), "Set 'DSLR Mode' to operate in RAW.");

    // An empty text, dots alone, zero and a second decimal point all count as a missing size.
    for (const char* refused : {"", ".", "..", "0", "1.2.3"}) {
        EXPECT_FALSE(logic.on_ok(2, 0, 1, refused)) << refused;
        EXPECT_EQ(messages->requests().back().title, "Missing information");
    }
    // The pixel size is checked before anything is sent, so a refused OK leaves the camera as it
    // was.
    EXPECT_TRUE(dslr.set.empty());

    dslr.set_fails = true;
    // An exception from the camera becomes a box with its own text, and OK returns false, so the
    // user can try again. The same call succeeds below once the camera answers.
    EXPECT_FALSE(logic.on_ok(2, 0, 1, "5.9"));
    EXPECT_EQ(messages->requests().back().title, " Error");
    EXPECT_EQ(messages->requests().back().text, "camera busy");
    dslr.set_fails = false;

    EXPECT_TRUE(logic.on_ok(2, 0, 1, "5.9"));
    // The mode is sent first and then the target, each as the position chosen in its list. Depth
    // position 1 is not sent as a control but stands for 14 bits.
    EXPECT_EQ(dslr.set, (std::vector<std::pair<int32_t, int32_t>>{{11503, 2}, {11506, 0}}));
    EXPECT_DOUBLE_EQ(dslr.pixel, 5.9);
    EXPECT_EQ(dslr.get_adc_bit_depth(), 14);
}

TEST(DslrOutputFormats, UnsupportedModeIsExplainedAndTheRestStillApplied)
{
    auto messages = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scoped(messages);
    auto owned = std::make_unique<Fake_Dslr>();
    // Set before the logic reads the choices, since that is when the mode is found to be
    // unsupported.
    owned->mode_fails = true;
    Fake_Dslr& dslr = *owned;
    std::unique_ptr<Cam_Processor> slot = std::move(owned);
    DSLR_Output_Formats_Logic logic(slot, "JPEG", "5.9");
    logic.fill_choices();
    EXPECT_EQ(logic.view().modes, std::vector<std::string>{"Unsupported by Camera"});
    EXPECT_FALSE(logic.mode_supported());
    // Mode position 0 is just the placeholder text here, so it must not be sent. The target, depth
    // position 2 (16 bits) and the new pixel size are still applied, and OK succeeds with one box
    // of information.
    EXPECT_TRUE(logic.on_ok(0, 1, 2, "3.76"));
    ASSERT_EQ(messages->requests().size(), 1u);
    EXPECT_EQ(messages->requests()[0].title, " Information");
    const std::string text = messages->requests()[0].text;
    EXPECT_NE(text.find("set the camera to JPEG on the camera itself. If the camera is not set to JPEG then"),
              std::string::npos);
    EXPECT_EQ(dslr.set, (std::vector<std::pair<int32_t, int32_t>>{{11506, 1}}));
    EXPECT_EQ(dslr.get_adc_bit_depth(), 16);
    EXPECT_DOUBLE_EQ(dslr.pixel, 3.76);
}
