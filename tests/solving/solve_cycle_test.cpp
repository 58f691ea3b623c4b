// The solve-and-correct cycle without a window: a fake solver that answers when the test says,
// a fake mount whose pointing error the "image" shows, and timers the test fires itself.
#include "solving/solve_cycle.h"

#include "astro/maths_orv.h"

#include "fake_mount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

using namespace Orvantel_Astrometry;

using solver_test::Fake_Mount;

namespace {

class Fake_Solver : public Astrometrics {
public:
    std::vector<Solve_Request> solves;
    int cancels = 0;
    void validate(const Solve_Request&) override {}
    void cancel() override { ++cancels; }
    void solve(const Solve_Request& r) override { solves.push_back(r); }
};

struct Box {
    Cycle_Box kind;
    std::string title, text;
};

class Test_Cycle : public Solve_Cycle {
public:
    Test_Cycle(Orvantel::Advanced_Config& c, Orvantel_Device::Device_Mount* m, int kind) : Solve_Cycle(c, m, kind)
    {
        solver = std::make_unique<Fake_Solver>();
    }
    Fake_Solver& fake() { return static_cast<Fake_Solver&>(*solver); }

    std::vector<std::string> logs;
    std::vector<Box> boxes;
    std::deque<bool> answers;             // Yes/No answers, in order; No when none are left
    std::vector<int> posts;
    std::map<Cycle_Timer, int> running;   // timer -> interval of the running timer
    int timeouts_started_ms = -1;
    bool idle = true;
    bool workflow_completed = false;

    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
    bool timer_runs(Cycle_Timer t) const { return running.count(t) != 0; }
    using Solve_Cycle::enable_actions;

protected:
    void append_log(const std::string& text, int) override { logs.push_back(text); }
    void show_idle_view(bool i) override { idle = i; }
    void enable_actions(bool) override {}
    void post_to_owner(Orvantel::Ids::Qz_Event_Id id, const std::string&) override { posts.push_back(id); }
    void start_timer(Cycle_Timer t, int ms) override
    {
        running[t] = ms;
        if (t == Cycle_Timer::timeout)
            timeouts_started_ms = ms;
    }
    void stop_timer(Cycle_Timer t) override { running.erase(t); }
    bool show_box(Cycle_Box kind, const std::string& title, const std::string& text) override
    {
        boxes.push_back({kind, title, text});
        if (kind != Cycle_Box::question && kind != Cycle_Box::sun_question)
            return false;
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void field_of_view(double& w, double& h) override
    {
        w = 0.87;
        h = 0.58;
    }
    void on_workflow_complete() override { workflow_completed = true; }
    double expected_scale() override { return 3.92; }
};

class Cycle : public testing::Test {
protected:
    void SetUp() override
    {
        config.solver.tmp_image_path = testing::TempDir();
        config.solver.mount_settle_time = 3;
    }
    // The target of a kind-1 dialog, in degrees.
    std::unique_ptr<Test_Cycle> make(double ra, double dec, Orvantel_Device::Device_Mount* m)
    {
        auto c = std::make_unique<Test_Cycle>(config, m, 1);
        c->target_ra = ra;
        c->target_dec = dec;
        return c;
    }
    // Settle, expose and save: the solver now holds a request.
    static void to_solving(Test_Cycle& c)
    {
        c.start_settle_wait(true);
        ASSERT_TRUE(c.timer_runs(Cycle_Timer::settle));
        c.on_settle_timer();
        c.on_image_saved();
        ASSERT_TRUE(c.solving);
    }
    Orvantel::Advanced_Config config;
    Fake_Mount mount;
};

TEST_F(Cycle, ConvergesByMovingTheMountByThePointingErrorAndEndsWithinTheAccuracy)
{
    // The camera sees the sky 0.3 degrees west and 0.2 south of where the mount says it points.
    const double error_ra = -0.3, error_dec = -0.2;
    auto c = make(100.0, 40.0, &mount);
    mount.offset = true;
    to_solving(*c);
    EXPECT_EQ(c->posts.front(), notice_offset_suspended) << "the slew offset is off while the cycle runs";
    EXPECT_FALSE(mount.offset);
    EXPECT_EQ(c->timeouts_started_ms, 120000);
    ASSERT_EQ(c->fake().solves.size(), 1u);
    EXPECT_NEAR(c->fake().solves[0].ra, 100.0 / 15, 1e-9) << "the mount's position is the hint, in hours";
    EXPECT_DOUBLE_EQ(c->fake().solves[0].fov_width, 0.87);
    for (int round = 0; round < 5 && !c->cycle_done; ++round) {
        c->on_solution(mount.ra + error_ra, mount.dec + error_dec);
        if (c->cycle_done)
            break;
        ASSERT_TRUE(c->slew_pending) << "the cycle slews after a missed accuracy";
        c->on_slew_complete(0, "");
        ASSERT_TRUE(c->timer_runs(Cycle_Timer::settle));
        c->on_settle_timer();
        c->on_image_saved();
    }
    EXPECT_TRUE(c->cycle_done);
    EXPECT_EQ(mount.slews, 1);
    EXPECT_NEAR(mount.ra, 100.3, 1e-9);
    EXPECT_NEAR(mount.dec, 40.2, 1e-9);
    EXPECT_TRUE(c->logged("Astrometric operations complete"));
    EXPECT_EQ(c->boxes.back().title, "Astrometry Completed");
    EXPECT_TRUE(c->workflow_completed);
    EXPECT_EQ(c->posts.back(), notice_offset_restored);
    EXPECT_FALSE(c->operation_running());
    EXPECT_EQ(c->solves_done, 0);
}

// The cycle corrects without the mount's slew offset; whatever ends it puts the offset back on,
// once, and tells the owner, so the sync it found is in use again. A failure answered Yes goes
// on without it.
TEST_F(Cycle, EveryEndOfTheCyclePutsTheSlewOffsetItFoundBack)
{
    struct Case {
        const char* end;
        std::function<void(Test_Cycle&)> start, finish;
    };
    const auto solving = [](Test_Cycle& c) { to_solving(c); };
    const auto missed = [](Test_Cycle& c) {
        to_solving(c);
        c.on_solution(c.target_ra - 1, c.target_dec);
        ASSERT_TRUE(c.slew_pending);
    };
    const Case cases[] = {
        {"accuracy met", solving, [](Test_Cycle& c) { c.on_solution(c.target_ra, c.target_dec); }},
        {"solves used up", solving,
         [](Test_Cycle& c) {
             c.config.solver.solve_count = 1;
             c.on_solution(c.target_ra - 1, c.target_dec);
         }},
        {"failed solve, No", solving, [](Test_Cycle& c) { c.on_failure("No solution: 4 stars", true); }},
        {"nonsense answer, No", solving, [](Test_Cycle& c) { c.on_solution(725.0, 123.0); }},
        {"correction slew stopped elsewhere, No", missed, [](Test_Cycle& c) { c.on_slew_complete(0, "", true); }},
        {"time-out", solving, [](Test_Cycle& c) { c.on_timeout(); }},
        {"cancel while solving", solving, [](Test_Cycle& c) { c.on_cancel(); }},
        {"cancel while settling", [](Test_Cycle& c) { c.start_settle_wait(true); },
         [](Test_Cycle& c) { c.on_cancel(); }},
        {"image not saved", [](Test_Cycle& c) { c.start_settle_wait(false); },
         [](Test_Cycle& c) { c.on_image_save_error("Is the camera connected and streaming?"); }},
    };
    for (const Case& k : cases) {
        config.solver.solve_count = 5;
        Fake_Mount m;
        m.offset = true;
        auto c = make(m.ra + 0.5, m.dec, &m);
        k.start(*c);
        ASSERT_FALSE(m.offset) << k.end;
        ASSERT_EQ(std::count(c->posts.begin(), c->posts.end(), notice_offset_suspended), 1) << k.end;
        k.finish(*c);
        EXPECT_TRUE(m.offset) << k.end;
        EXPECT_EQ(std::count(c->posts.begin(), c->posts.end(), notice_offset_restored), 1) << k.end;
        EXPECT_FALSE(c->offset_suspended) << k.end;
        EXPECT_FALSE(c->operation_running()) << k.end;
    }

    // Retried: the offset stays off until the retried cycle ends.
    Fake_Mount m;
    m.offset = true;
    auto c = make(m.ra + 0.5, m.dec, &m);
    to_solving(*c);
    c->answers = {true};
    c->on_failure("No solution", true);
    EXPECT_FALSE(m.offset);
    EXPECT_EQ(std::count(c->posts.begin(), c->posts.end(), notice_offset_restored), 0);
    c->on_image_saved();
    c->on_solution(c->target_ra, c->target_dec);
    EXPECT_TRUE(m.offset);
    EXPECT_EQ(std::count(c->posts.begin(), c->posts.end(), notice_offset_restored), 1);
    // Without an offset in use nothing is switched, nor told.
    Fake_Mount plain;
    auto d = make(plain.ra + 0.5, plain.dec, &plain);
    to_solving(*d);
    d->on_cancel();
    EXPECT_FALSE(plain.offset);
    EXPECT_TRUE(d->posts.end() == std::find(d->posts.begin(), d->posts.end(), notice_offset_restored));
}

TEST_F(Cycle, AccuracyIsArcsecondsOnTheSkyInBothAxes)
{
    struct Case {
        double dec, d_ra, d_dec;
        bool met;
    };
    // Accuracy 10": at DEC 0, 0.0027 degrees of RA is 9.7" and 0.04 (9.6 s of time) 144"; at
    // DEC 60 a degree of RA spans half a degree of arc, at DEC 80 a sixth; 0.002 degrees of DEC
    // is 7.2", 0.003 is 10.8".
    for (const Case& k : {Case{0, 0.0027, 0.002, true}, Case{0, 0.04, 0.0, false}, Case{0, 0.0, 0.003, false},
                          Case{60, 0.0054, -0.002, true}, Case{60, 0.006, 0.0, false}, Case{80, -0.015, 0.0, true},
                          Case{-80, 0.017, 0.0, false}}) {
        Fake_Mount m;
        m.dec = k.dec;
        auto c = make(m.ra, m.dec, &m);
        to_solving(*c);
        c->on_solution(m.ra - k.d_ra, m.dec - k.d_dec);
        EXPECT_EQ(c->cycle_done, k.met) << k.dec << " " << k.d_ra << " " << k.d_dec;
        EXPECT_EQ(m.slews, k.met ? 0 : 1);
    }
    // The log gives the accuracy as differences of RA and DEC: 10" at DEC 60 is 20" of RA.
    Fake_Mount m;
    m.dec = 60;
    auto c = make(m.ra, m.dec, &m);
    to_solving(*c);
    c->on_solution(m.ra, m.dec);
    const std::string wanted = "Target Accuracy    : RA " +
                               Orvantel_ADV::Maths_Orv().format_sexagesimal(20.0 / 3600, 0, false).utf8_string();
    EXPECT_TRUE(std::any_of(c->logs.begin(), c->logs.end(), [&](const std::string& l) { return l.rfind(wanted, 0) == 0; }))
        << wanted;
}

TEST_F(Cycle, AcrossZeroHoursTheErrorIsTakenTheShortWayRound)
{
    // The image centre just west of 0h and the target just east of it: 0.002 degrees apart.
    mount.ra = 359.999;
    auto c = make(0.001, mount.dec, &mount);
    to_solving(*c);
    c->on_solution(359.999, mount.dec);
    EXPECT_TRUE(c->cycle_done) << "an error of -359.998 degrees never converges";
    EXPECT_EQ(mount.slews, 0);

    struct Case {
        double mount_ra, d_ra, expected;
    };
    for (const Case& k : {Case{359.5, 1.0, 0.5}, Case{0.2, -0.5, 359.7}, Case{359.0, 1.0, 0.0}}) {
        Fake_Mount m;
        m.ra = k.mount_ra;
        auto cycle = make(normalise_ra(k.mount_ra + k.d_ra), m.dec, &m);
        to_solving(*cycle);
        cycle->on_solution(k.mount_ra, m.dec);
        ASSERT_EQ(m.slews, 1) << k.mount_ra;
        EXPECT_NEAR(m.ra, k.expected, 1e-9) << "exactly 360 becomes 0: the mount takes 0 to below 360";
    }
    EXPECT_DOUBLE_EQ(wrap_ra_difference(180.0), 180.0);
    EXPECT_DOUBLE_EQ(wrap_ra_difference(-180.0), 180.0);
    EXPECT_DOUBLE_EQ(normalise_ra(-720.5), 359.5);
}

TEST_F(Cycle, ACorrectionOfMoreThanTenDegreesIsConfirmedFirst)
{
    auto c = make(0, 0, &mount);
    mount.ra = 0;
    mount.dec = 0;
    EXPECT_TRUE(c->slew_to_target(0, 10.0, true, false));
    EXPECT_TRUE(c->boxes.empty()) << "exactly 10 degrees is not asked";
    EXPECT_EQ(mount.slews, 1);

    mount.dec = 0;
    c->answers = {false};
    EXPECT_FALSE(c->slew_to_target(0, 10.5, true, false));
    ASSERT_EQ(c->boxes.size(), 1u);
    EXPECT_EQ(c->boxes[0].title, "Warning");
    EXPECT_NE(c->boxes[0].text.find("The slew will be 10.500000 degrees."), std::string::npos);
    EXPECT_EQ(mount.slews, 1) << "declined: no slew";

    // Declined inside the cycle: the cycle ends in a failure report, the mount stays.
    auto cycle = make(0, 12, &mount);
    to_solving(*cycle);
    cycle->answers = {false, false};
    cycle->on_solution(0, 0);
    EXPECT_EQ(mount.slews, 1);
    EXPECT_TRUE(cycle->logged("Plate Solve failed: Slew was cancelled"));
    EXPECT_FALSE(cycle->operation_running());
}

TEST_F(Cycle, ATimeOutOfZeroCountsAsOneSecondAndALateSolutionNeverSlews)
{
    config.solver.timeout = 0;
    auto c = make(mount.ra + 1, mount.dec, &mount);
    to_solving(*c);
    EXPECT_EQ(c->timeouts_started_ms, 1000);
    c->on_timeout();
    EXPECT_EQ(c->fake().cancels, 1);
    EXPECT_EQ(c->boxes.back().title, "Solve Failed");
    EXPECT_FALSE(c->operation_running());
    c->on_solution(mount.ra, mount.dec);
    EXPECT_EQ(mount.slews, 0);
    EXPECT_TRUE(c->logged("A solution arrived after the solve had ended; it is ignored."));
    const size_t boxes = c->boxes.size();
    c->on_failure("No solution found", true);
    EXPECT_EQ(c->boxes.size(), boxes) << "the failure of a timed-out solve is not reported twice";
}

TEST_F(Cycle, CancelMidSolveStopsSolverAndMountAndIgnoresWhatArrivesAfterwards)
{
    auto c = make(mount.ra + 1, mount.dec, &mount);
    to_solving(*c);
    c->on_cancel();
    EXPECT_EQ(c->fake().cancels, 1);
    EXPECT_EQ(mount.aborts, 1);
    EXPECT_FALSE(c->timer_runs(Cycle_Timer::timeout));
    EXPECT_FALSE(c->operation_running());
    EXPECT_TRUE(c->logged("Astrometry successfully cancelled."));
    c->on_solution(mount.ra, mount.dec);
    EXPECT_EQ(mount.slews, 0);

    // Cancel while the exposure runs: the owner gets its save parameters back once the camera
    // stopped; an image saved afterwards starts no solve.
    auto d = make(mount.ra + 1, mount.dec, &mount);
    d->start_settle_wait(false);
    ASSERT_TRUE(d->exposure_pending);
    d->on_cancel();
    EXPECT_TRUE(d->logged("Unable to cancel exposure")) << "the base cannot stop a camera";
    d->on_image_saved();
    EXPECT_TRUE(d->fake().solves.empty());
    EXPECT_EQ(d->posts.back(), request_restore_save);

    // Cancel during the settle wait: a tick queued before the stop starts nothing.
    auto e = make(mount.ra + 1, mount.dec, &mount);
    e->start_settle_wait(true);
    e->on_cancel();
    e->on_settle_timer();
    EXPECT_TRUE(std::count(e->posts.begin(), e->posts.end(), request_star_field_image) == 0);
}

TEST_F(Cycle, TheSunWarningIsAskedAndDecliningItLeavesTheMountWhereItIs)
{
    mount.sun_up = true;
    auto c = make(mount.ra + 1, mount.dec, &mount);
    to_solving(*c);
    c->answers = {true};
    c->on_solution(mount.ra, mount.dec);
    ASSERT_EQ(c->boxes.size(), 1u);
    EXPECT_EQ(c->boxes[0].kind, Cycle_Box::sun_question);
    EXPECT_EQ(c->boxes[0].title, "SUN WARNING");
    EXPECT_EQ(mount.overrides, (std::vector<bool>{false, true}));
    EXPECT_EQ(mount.slews, 1);

    Fake_Mount m;
    m.sun_up = true;
    auto d = make(m.ra + 1, m.dec, &m);
    to_solving(*d);
    d->answers = {false, false};
    d->on_solution(m.ra, m.dec);
    EXPECT_EQ(m.slews, 0);
    EXPECT_EQ(d->boxes.back().title, "Operation Failed");
    EXPECT_FALSE(d->operation_running());
    EXPECT_TRUE(d->idle);
}

TEST_F(Cycle, WithoutAMountNothingIsAskedOfOneAndTheFailureIsReported)
{
    auto c = make(10, 10, nullptr);
    c->start_settle_wait(true);
    c->on_settle_timer();
    c->on_image_saved();
    EXPECT_TRUE(c->fake().solves.empty());
    EXPECT_TRUE(c->logged("Plate Solve failed: There is no mount connected."));
    c->slew_to_target(1, 1, true, false);
    EXPECT_FALSE(c->slew_pending);
    c->on_cancel();
    EXPECT_FALSE(c->operation_running());

    // With a hint the image solves; the correction then needs the mount and is refused cleanly.
    auto d = make(10, 10, nullptr);
    d->use_hint = true;
    to_solving(*d);
    d->on_solution(11, 10);
    EXPECT_TRUE(d->logged("Plate Solve failed: There is no mount connected."));
}

TEST_F(Cycle, ATargetThatIsNotACoordinateNeverMovesTheMount)
{
    auto c = std::make_unique<Test_Cycle>(config, &mount, 0);
    c->target_texts = {"5", ".", "17.3", "-5", "23", "27.96"};
    to_solving(*c);
    c->on_solution(mount.ra, mount.dec);
    EXPECT_EQ(mount.slews, 0);
    EXPECT_EQ(c->boxes.back().title, "Astrometry Error");
    EXPECT_FALSE(c->operation_running());

    auto d = std::make_unique<Test_Cycle>(config, &mount, 0);
    d->target_texts = {"5", "35", "17.3", "-0", "30", "0"};
    double ra = 0, dec = 0;
    d->cycle_target(ra, dec);
    EXPECT_NEAR(ra, (5 + 35 / 60.0 + 17.3 / 3600) * 15, 1e-9);
    EXPECT_NEAR(dec, -0.5, 1e-12) << "-0 degrees is south";
}

TEST_F(Cycle, ASolutionThatIsNoPositionIsAFailedSolveAndNeverSlews)
{
    // What a solver has answered with: its marker for a number it could not read, values out
    // of range, and numbers that are none. 6.85 degrees off would have needed no confirmation.
    const std::pair<double, double> answers[] = {
        {-9999.9, 30.2},   {117.0, 99999.01}, {360.5, 30.0},          {-0.1, 30.0},
        {117.0, -90.001},  {NAN, 30.0},       {117.0, INFINITY},
    };
    for (const auto& [ra, dec] : answers) {
        auto c = make(117.0, 30.2, &mount);
        to_solving(*c);
        EXPECT_DOUBLE_EQ(c->fake().solves.back().expected_scale, 3.92) << "the optics' scale goes to the solver";
        c->answers = {false};
        c->on_solution(ra, dec);
        EXPECT_EQ(mount.slews, 0) << ra << " " << dec;
        ASSERT_FALSE(c->boxes.empty());
        EXPECT_EQ(c->boxes.back().title, "Solve Failed");
        EXPECT_NE(c->boxes.back().text.find("is not a position on the sky"), std::string::npos) << c->boxes.back().text;
        EXPECT_FALSE(c->operation_running());
        EXPECT_FALSE(c->timer_runs(Cycle_Timer::timeout));
    }
    // The edges of the sky are positions.
    auto c = make(0.0, 90.0, &mount);
    to_solving(*c);
    c->on_solution(0.0, 90.0);
    EXPECT_TRUE(c->cycle_done);
    EXPECT_EQ(c->boxes.back().title, "Astrometry Completed");
}

TEST_F(Cycle, AFailureTextOfAnyLengthIsCutForTheBoxAndTheLog)
{
    auto c = make(117.0, 30.2, &mount);
    to_solving(*c);
    std::string output = "Data not parsed:\n\n";
    for (int i = 0; output.size() < (16u << 20); ++i)
        output += "garbage line " + std::to_string(i) + " \xc2\xb0\n";
    c->answers = {false};
    c->on_failure(output, true);
    ASSERT_EQ(c->boxes.size(), 1u);
    const std::string& box = c->boxes[0].text;
    EXPECT_LT(box.size(), 4000u);
    EXPECT_NE(box.find("garbage line 0 "), std::string::npos);
    EXPECT_NE(box.find("more bytes not shown]"), std::string::npos);
    EXPECT_NE(box.find("Do you want to Retry?"), std::string::npos) << "the box keeps its question";
    EXPECT_LE(std::count(box.begin(), box.end(), '\n'), 30);
    for (const std::string& line : c->logs)
        EXPECT_LT(line.size(), 4000u);
    // A short text stays as it is.
    EXPECT_EQ(cut_text("No solution found", readable_chars, readable_lines), "No solution found");
    // A cut never splits a character.
    const std::string cut = cut_text("ab\xc2\xb0", 3);
    EXPECT_EQ(cut.substr(0, cut.find('\n')), "ab");
}

TEST_F(Cycle, ATextIsCutOnceAndItsNoteNamesWhatTheOriginalLeftOut)
{
    // A solver's failure of 15 MB as the solver cuts it (the first 20 lines), then the cycle's
    // box and log and the dialog's log list (400 bytes a line) cut what they are given.
    std::string original = "Data not parsed:\n\n";
    for (int i = 0; original.size() < 15663177; ++i)
        original += "Reading image line " + std::to_string(i) + "\n";
    const std::string from_solver = cut_text(original, readable_chars, readable_lines);
    const size_t kept = from_solver.find("\n[... ");
    ASSERT_NE(kept, std::string::npos);
    const std::string note = "\n[... " + std::to_string(original.size() - kept) + " more bytes not shown]";
    ASSERT_EQ(from_solver.substr(kept), note);

    auto c = make(117.0, 30.2, &mount);
    to_solving(*c);
    c->answers = {false};
    c->on_failure(from_solver, true);
    ASSERT_EQ(c->boxes.size(), 1u);
    EXPECT_NE(c->boxes[0].text.find(from_solver), std::string::npos) << "the box shows the solver's text as it came";
    EXPECT_TRUE(c->logged("Plate Solve failed: " + from_solver));

    struct Case {
        std::string text;
        size_t chars, lines;
        std::string expected;
    };
    const std::string line = "Plate Solve failed: " + from_solver;
    const Case cases[] = {
        // Within the limits, a cut text comes back as it is, its note too.
        {from_solver, readable_chars, readable_lines, from_solver},
        {line, logged_output_bytes, static_cast<size_t>(-1), line},
        // Cut again, shorter: what is left out now and what was left out before.
        {line, 400, static_cast<size_t>(-1),
         line.substr(0, 400) + "\n[... " + std::to_string(original.size() + 20 - 400) + " more bytes not shown]"},
        {from_solver, 1000, 3, "Data not parsed:\n\nReading image line 0" "\n[... " +
                                   std::to_string(original.size() - 38) + " more bytes not shown]"},
        // A note that is not at the end, or not a note, is text like any other.
        {"a\n[... 99 more bytes not shown] b", 4, 9, "a\n[." "\n[... 29 more bytes not shown]"},
        {"abcdef\n[... x more bytes not shown]", 3, 9, "abc\n[... 32 more bytes not shown]"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(cut_text(k.text, k.chars, k.lines), k.expected) << k.text.substr(0, 60);
}

TEST_F(Cycle, OnlyTheFirstTickOfAWaitCounts)
{
    // A timer queues a tick every interval until it is stopped: with a settle time of 0 several
    // are queued before the first is handled.
    config.solver.mount_settle_time = 0;
    auto c = make(mount.ra + 1, mount.dec, &mount);
    c->start_settle_wait(true);
    c->on_settle_timer();
    c->on_settle_timer();
    c->on_settle_timer();
    EXPECT_EQ(std::count(c->posts.begin(), c->posts.end(), request_star_field_image), 1);
    c->on_image_saved();
    c->on_solution(mount.ra, mount.dec);
    c->on_timeout();
    EXPECT_TRUE(c->slew_pending) << "a tick of the stopped time-out does not end the cycle";
    EXPECT_TRUE(c->operation_running());
}

TEST_F(Cycle, TheEndOfASlewTheCycleDidNotStartStartsNothing)
{
    auto c = make(10, 10, &mount);
    c->on_slew_complete(0, "");
    EXPECT_FALSE(c->timer_runs(Cycle_Timer::settle));
    EXPECT_TRUE(c->logged("Slew is complete."));
}

TEST_F(Cycle, ACorrectionSlewStoppedBySomeoneElseEndsTheCycleWithAQuestion)
{
    auto c = make(mount.ra + 1, mount.dec, &mount);
    to_solving(*c);
    c->on_solution(mount.ra, mount.dec);
    ASSERT_TRUE(c->slew_pending);
    c->answers = {false};
    c->on_slew_complete(0, "", true);
    EXPECT_TRUE(c->logged("Slew stopped before reaching the target."));
    EXPECT_FALSE(c->logged("Slew is complete."));
    EXPECT_FALSE(c->timer_runs(Cycle_Timer::settle)) << "no solve from where it stopped";
    EXPECT_EQ(c->boxes.back().title, "Operation Failed");
    EXPECT_NE(c->boxes.back().text.find("The mount was stopped before reaching the target."), std::string::npos);
    EXPECT_FALSE(c->operation_running());
    EXPECT_TRUE(c->idle);
}

TEST_F(Cycle, TheStarFieldImageLivesInAPrivateFolderRemovedWithTheDialog)
{
    std::string folder;
    {
        auto c = make(10, 10, &mount);
        folder = c->image_folder();
        EXPECT_EQ(folder.rfind(config.solver.tmp_image_path, 0), 0u);
        EXPECT_NE(folder, config.solver.tmp_image_path);
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(c->star_field_path(), folder + "/solve__000000__data.tiff");
        c->start_settle_wait(false);
        EXPECT_EQ(c->posts.back(), request_star_field_image);
        EXPECT_EQ(c->image_folder(), folder) << "one folder per dialog";
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace
