// The ASTAP solver: its command line, the classes of its output, solves through a stand-in
// that records its argument vector (paths with blanks and quotes), cancel and destruction while
// it runs, and validation and failures against Debian's real astap_cli.
#include "solver_test_support.h"

#include "solving/astap.h"
#include "solving/child_process.h"
#include "solving/upload_image.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

using namespace Orvantel_Astrometry;
using solver_test::Event_Sink;
using solver_test::Log_File;
using solver_test::read_file;
using solver_test::Seen;
using solver_test::write_file;

namespace {

const std::string standin = ORV_ASTAP_STANDIN;
const char* real_astap = "/usr/bin/astap_cli";

// Only text that ends in a NUL counts as a part: "a\0\0b" gives {"a", ""}, so an empty argument is
// kept and an unfinished tail is dropped. A NUL cannot occur inside a program argument, so blanks,
// quotes and newlines in one cannot be mistaken for a border between two.
std::vector<std::string> split_nul(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find('\0', start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    return parts;
}

// The stand-in under a folder name with blanks and quotes, told what to print.
class Standin : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(standin)) << standin;
        folder = solver_test::test_folder("as tap 'one' \"two\"");
        program = folder + "/astap $cli";
        // The program is started through this link, so its own path has blanks, quotes and a
        // dollar sign, which a command line passed through a shell unquoted would break up.
        // create_symlink throws if the name is taken, so the folder must not hold a link from
        // before.
        std::filesystem::create_symlink(standin, program);
        record = folder + "/arguments";
        output = folder + "/output.txt";
        hold = folder + "/held";
        ::setenv("ORV_ASTAP_RECORD", record.c_str(), 1);
        ::setenv("ORV_ASTAP_OUTPUT", output.c_str(), 1);
        ::unsetenv("ORV_ASTAP_HOLD");
        request.astap_path = program;
        request.image_path = folder + "/M 42 \"best\" it's.tiff";
        request.ra = 5.5883;
        request.dec = -5.3911;
        request.fov_height = 1.25;
        request.search_radius = 20;
        request.star_database = folder + "/d b";
    }
    // The environment belongs to the whole process and child processes inherit it. The hold
    // variable is cleared here as well because a failed ASSERT leaves a test before its own
    // unsetenv.
    void TearDown() override
    {
        ::unsetenv("ORV_ASTAP_RECORD");
        ::unsetenv("ORV_ASTAP_OUTPUT");
        ::unsetenv("ORV_ASTAP_HOLD");
    }
    // Solves with this output and returns the events up to the outcome.
    std::vector<Seen> solve_with(const std::string& text)
    {
        write_file(output, text);
        Astap astap(&sink);
        astap.solve(request);
        // wait_for_id gives the index of the first matching event, or -1 when the time runs out,
        // so 0 is already a hit.
        EXPECT_GE(sink.wait_for_id({event_solution, event_solve_failed}), 0);
        return sink.drain();
    }

    // The solver keeps a plain pointer to its sink and sends from a worker thread. As a member of
    // the fixture, the sink outlives each Astap that a test body makes with it.
    Event_Sink sink;
    Solve_Request request;
    std::string folder, program, record, output, hold;
};

} // namespace

TEST(AstapCommand, OneArgumentEachWithTheStreamNotationAndOneDecimalRadius)
{
    Solve_Request r;
    r.astap_path = "/opt/astap/astap_cli";
    r.image_path = "/data/solve__000000__data.tiff";
    r.star_database = "/opt/astap/d50";
    struct Case {
        double ra, dec, fov, radius;
        std::vector<std::string> numbers;   // -ra, -spd, -fov, -r
    };
    // -spd is the declination plus 90, the distance from the south pole: -30 gives 60 and 22.01389
    // gives 112.014. The first three numbers have six significant digits in stream notation, so
    // 23.999999 becomes 24 and 12345678 becomes 1.23457e+07. The radius has one fixed decimal:
    // 2.25 is exact in binary and its tie goes to the even digit, 2.2, while 40.06 gives 40.1.
    const Case cases[] = {
        {12.3456789, -30, 0, 20, {"12.3457", "60", "0", "20.0"}},
        {5.5883, 22.01389, 1.5, 2.25, {"5.5883", "112.014", "1.5", "2.2"}},
        {0, -90, 0.0001234567, 40.06, {"0", "0", "0.000123457", "40.1"}},
        {23.999999, 89.9999999, 12345678, 0, {"24", "180", "1.23457e+07", "0.0"}},
    };
    for (const Case& c : cases) {
        r.ra = c.ra;
        r.dec = c.dec;
        r.fov_height = c.fov;
        r.search_radius = c.radius;
        const std::vector<std::string> expected = {r.astap_path, "-f",  r.image_path, "-ra", c.numbers[0], "-spd",
                                                   c.numbers[1], "-fov", c.numbers[2], "-d", r.star_database,
                                                   "-r", c.numbers[3]};
        EXPECT_EQ(Astap::command_arguments(r), expected) << c.ra;
    }
    // This text is for reading and pasting into a shell; the program itself gets the separate
    // arguments. Only words that need it are quoted, an empty one included, or it would vanish. A
    // single quote inside a word closes the quoting, stands escaped, and opens it again.
    EXPECT_EQ(Astap::command_text({"/a b/astap", "-f", "it's", "-d", ""}), "'/a b/astap' -f 'it'\\''s' -d ''");
}

TEST(AstapOutput, ClassesInOrderAndTheSolutionLine)
{
    using K = Astap::Output_Kind;
    // The order of the tests in classify() decides when an output holds several phrases. A
    // solution wins over an earlier "No solution found!", and both that phrase and the file error
    // win over the missing database.
    const std::pair<const char*, K> outputs[] = {
        {"No solution found!\nSolution found: 05: 34 31.9 +22d 00 52\nSolved in 1.1 sec", K::solution},
        {"No solution found!  Error, no star database", K::no_solution},
        {"Error, accessing the file!\nError, no star database found at /x", K::file_error},
        {"Error, no star database found at /usr/share/astap/data/ ! Download the h18", K::no_database},
        {"Reading image\nsomething else", K::unparsed},
        {"", K::unparsed},
    };
    for (const auto& [text, kind] : outputs)
        EXPECT_EQ(Astap::classify(text), kind) << text;

    struct Line {
        const char* output;
        double ra, dec;
    };
    // Hours become degrees by 15: 5 + 34/60 + 31.9/3600 is 5.575528 hours, or 83.63292 degrees.
    // The sign of the declination must come from the text, since -00 as a number has lost it:
    // "-00d 30 00" is -0.5, not 0.5. Words are split at tabs as well as blanks, and a "Solved in"
    // on the same line after the answer is left out.
    const Line lines[] = {
        {"Solution found: 05: 34 31.9\t+22d 00 52\nSolved in 0.5 sec.", 83.63292, 22.01444},
        {"Solution found: 05: 35 17.3 -05d 30 00", 83.82208, -5.5},
        {"Solution found: 00: 00 00.0 -00d 30 00 Solved in 2 sec", 0, -0.5},
        // "Solved in" before the solution does not cut it.
        {"Solved in before\nSolution found: 12: 00 00 +00d 00 36\n", 180, 0.01},
        // A sign in front of the hours, and the ends of the ranges.
        {"Solution found: +05: 34 31.9 -90d 00 00", 83.63292, -90},
        {"Solution found: 23: 59 59.99 +89d 59 59.99", 359.99996, 89.999997},
    };
    for (const Line& l : lines) {
        const Astap::Solution s = Astap::read_solution(l.output);
        EXPECT_NEAR(s.ra_degrees, l.ra, 5e-5) << l.output;
        // The expected values are mostly rounded to five decimals, which alone can be off by 5e-6:
        // 22 degrees and 52 seconds is 22.014444, the table has 22.01444.
        EXPECT_NEAR(s.dec_degrees, l.dec, 5e-6) << l.output;
    }

    // Every part is checked: an answer with one wrong part is refused, naming the answer and
    // the part.
    struct Refused {
        const char* answer;
        const char* problem;
    };
    // The reasons also fix the order of the checks. Parts go from left to right, so "05: 99 99"
    // names the minutes, and a sign is refused before the range is looked at, so -30 is called
    // signed. Forms that general number parsers accept, such as nan, 1e1 and .5, are refused. The
    // 90 degree limit holds for the whole declination: in "-90d 00 01" each part is in range, but
    // the sum is 90.00028. The last literal is split because a hex escape would swallow the digits
    // 52.
    const Refused refused[] = {
        {"05: 99 99 +22d 00 52", "the minutes of the right ascension (99) are not from 0 to under 60"},
        {"12: 60 00 +22d 00 52", "the minutes of the right ascension (60) are not from 0 to under 60"},
        {"12: 00 60 +22d 00 52", "the seconds of the right ascension (60) are not from 0 to under 60"},
        {"12: 00 00 +22d 60 00", "the minutes of the declination (60) are not from 0 to under 60"},
        {"12: 00 00 +22d 00 75.5", "the seconds of the declination (75.5) are not from 0 to under 60"},
        {"-12: -30 00 +22d 00 52", "the hours of the right ascension (-12:) are not from 0 to under 24"},
        {"12: -30 00 +22d 00 52", "the minutes of the right ascension (-30) carry a sign: only the hours may"},
        {"12: 30 00 -12d -34 00", "the minutes of the declination (-34) carry a sign: only the degrees may"},
        {"12: 30 00 -12d 34 +1", "the seconds of the declination (+1) carry a sign: only the degrees may"},
        {"+-5: 00 00 +22d 00 52", "the hours of the right ascension (+-5:) are not a number with at most one sign"},
        {"05: 00 00 +-5d 00 52", "the degrees of the declination (+-5d) are not a number with at most one sign"},
        {"05: 34 x31 +22d 00 52", "the seconds of the right ascension (x31) are not a number"},
        {"05: 34 1e1 +22d 00 52", "the seconds of the right ascension (1e1) are not a number"},
        {"nan: 34 31 +22d 00 52", "the hours of the right ascension (nan:) are not a number with at most one sign"},
        {"05: 34 31 +22d 00 .5", "the seconds of the declination (.5) are not a number"},
        {"24: 00 00 +22d 00 52", "the hours of the right ascension (24:) are not from 0 to under 24"},
        {"03: 47 48.0 +99d 00 36", "the declination (+99d 00 36) is more than 90 degrees"},
        {"03: 47 48.0 -90d 00 01", "the declination (-90d 00 01) is more than 90 degrees"},
        {"05:: 34 31 +22d 00 52", "the hours of the right ascension (05::) are not a number with at most one sign"},
        {"05: 34 31.9 +22d 00 \xc2\xb0" "52", "the seconds of the declination (52) are not a number"},
    };
    for (const Refused& r : refused) {
        try {
            Astap::read_solution(std::string("Solution found: ") + r.answer + "\nSolved in 1.0 sec");
            // Reached only if nothing was thrown. It does not end the test, so the remaining
            // answers are still tried.
            ADD_FAILURE() << r.answer << " was taken";
        } catch (const std::out_of_range& e) {
            // The answer is quoted through ascii_only, so the message can be shown anywhere. That
            // is why the last case reads "(52)" although the degree sign before it is what makes
            // the part no number.
            EXPECT_EQ(e.what(), "The solver's answer \"" + ascii_only(r.answer) + "\" is not a position on the sky: " +
                                    r.problem);
        }
    }
    // A runaway word is quoted in part.
    try {
        // A million digits are still a number in form, though far beyond what a double can hold,
        // so the range check has to refuse them. Both quotes of the word stop after 24 characters
        // and "...", which keeps the message short.
        Astap::read_solution("Solution found: 05: 34 " + std::string(1 << 20, '7') + " +22d 00 52");
        ADD_FAILURE() << "a runaway answer was taken";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(e.what(), "The solver's answer \"05: 34 " + std::string(24, '7') +
                                "... +22d 00 52\" is not a position on the sky: the seconds of the right ascension (" +
                                std::string(24, '7') + "...) are not from 0 to under 60");
    }
    // Six parts are needed. "Solved in" cuts this answer after five, so its words must not be
    // taken for the seconds. Too few parts throw the same type as a wrong part, so a caller needs
    // one handler.
    EXPECT_THROW(Astap::read_solution("Solution found: 05: 34 31.9 +22d 00 Solved in 1 sec"), std::out_of_range);
    EXPECT_THROW(Astap::read_solution("Solution found:"), std::out_of_range);

    // The banner is a single line: it ends before the carriage return, may stand below other
    // lines, and is empty when the program does not name itself.
    EXPECT_EQ(Astap::banner("ASTAP astrometric solver version CLI-2022.11.11\r\n(C) 2018"),
              "ASTAP astrometric solver version CLI-2022.11.11");
    EXPECT_EQ(Astap::banner("usage first\nASTAP astrometric solver v1"), "ASTAP astrometric solver v1");
    EXPECT_EQ(Astap::banner("some other program"), "");
}

TEST(ChildProcess, OutputWholeOrEmptyAndATimeOutEndsIt)
{
    // One object makes all these runs, so output or a time-out carried over from one run would
    // show in the next.
    Child_Process p;
    EXPECT_EQ(p.run({"true"}).output, "");
    // The text comes back unchanged, with $HOME not expanded and the semicolon not ending
    // anything, because no shell stands between the caller and the program.
    const auto printed = p.run({"printf", "%s", "a b\n\"c\" $HOME; no end"});
    EXPECT_EQ(printed.output, "a b\n\"c\" $HOME; no end");
    EXPECT_EQ(printed.exit_status, 0);
    EXPECT_FALSE(printed.killed);
    const auto held = p.run({"sleep", "60"}, 50);
    // killed is set for a time-out and for kill() alike; timed_out tells the two apart.
    EXPECT_TRUE(held.timed_out);
    EXPECT_TRUE(held.killed);
    // A time-out is the run's own: the object runs the next program.
    EXPECT_EQ(p.run({"printf", "again"}).output, "again");
    // A program that cannot be started is an exception, not a result with an exit status.
    EXPECT_THROW(p.run({"/nonexistent/program"}), std::runtime_error);
    // Unlike a time-out, kill() lasts: a run started after it ends as killed. A cancel that comes
    // just before the worker reaches run() is therefore not lost.
    p.kill();
    EXPECT_TRUE(p.run({"printf", "x"}).killed);
}

TEST_F(Standin, SolutionArrivesWithTheRecordedArgumentsAndAnAsciiDetail)
{
    const std::string text = "Reading \xc2\xb0 image\nSolution found: 05: 34 31.9\t-00d 30 00\nSolved in 0.8 sec\n";
    const auto events = solve_with(text);
    // The three events are the command line, the announcement and the solution, in that order.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, event_solve_progress);
    EXPECT_EQ(events[0].text, "ASTAP: " + Astap::command_text(Astap::command_arguments(request)));
    EXPECT_EQ(events[1].text, "Plate Solve: Solution Found");
    EXPECT_EQ(events[2].id, event_solution);
    EXPECT_NEAR(events[2].ra, 83.63292, 5e-5);
    EXPECT_NEAR(events[2].dec, -0.5, 1e-9);
    // Both bytes of the degree sign are dropped and nothing takes their place, which leaves the
    // two blanks after "Reading". Tabs and newlines stay.
    EXPECT_EQ(events[2].detail, "Reading  image\nSolution found: 05: 34 31.9\t-00d 30 00\nSolved in 0.8 sec\n");
    EXPECT_EQ(events[2].text, "");
    EXPECT_FALSE(events[2].flag);
    for (const Seen& e : events)
        EXPECT_EQ(e.value, solver_astap);
    EXPECT_TRUE(events[0].flag);

    std::vector<std::string> expected = Astap::command_arguments(request);
    // The record holds what follows the program name, so the first element of the expected vector
    // goes. Comparing whole vectors shows that the paths with blanks and quotes each arrived as
    // one argument.
    expected.erase(expected.begin());
    EXPECT_EQ(split_nul(read_file(record)), expected);
}

TEST_F(Standin, EachFailureOfTheOutputIsOneFailureEvent)
{
    struct Case {
        std::string output, text, detail;
        size_t progress;   // progress events before the failure
    };
    const std::string none = "Searching\nNo solution found!\n";
    const std::string other = "Segmentation fault in the solver";
    // The detail carries the solver's output only when no solution was found. Output that fits no
    // class goes into the text itself, after a heading. The last case is classed as a solution but
    // has two parts of six, so it fails without the "Solution Found" progress event: the single
    // progress event is the command line.
    const Case cases[] = {
        {none, "No solution found", none, 1},
        {"Error, accessing the file!\n", "Error, accessing the file", "", 1},
        {"Error, no star database found at /x ! Download", "No star database found", "", 1},
        {other, "Data not parsed:\n\n" + other, "", 1},
        {"Solution found: 05: 34\n", "The solution line is too short: \"05: 34\"", "", 1},
    };
    for (const Case& c : cases) {
        // A new sink for each case, as the count of events below must not include those of the
        // case before.
        Event_Sink fresh;
        write_file(output, c.output);
        Astap astap(&fresh);
        astap.solve(request);
        ASSERT_GE(fresh.wait_for_id({event_solve_failed, event_solution}), 0);
        const auto events = fresh.drain();
        ASSERT_EQ(events.size(), c.progress + 1) << c.output;
        EXPECT_EQ(events.back().id, event_solve_failed);
        EXPECT_EQ(events.back().text, c.text);
        EXPECT_EQ(events.back().detail, c.detail);
        EXPECT_EQ(events.back().value, solver_astap);
        // The run has ended either way: a cancel finds nothing to stop.
        Log_File log;
        astap.cancel();
        EXPECT_NE(log.text().find("[ASTA] Solver not active"), std::string::npos);
        // drain() hands out the events without emptying the sink, so the second call gives the
        // whole list again. An equal size means that the cancel added nothing.
        EXPECT_TRUE(fresh.drain().size() == events.size());
    }
}

TEST_F(Standin, CancelWhileAstapRunsEndsItAndNothingMoreArrives)
{
    // A good answer is laid ready on purpose: if the cancel let the run go on, a solution event
    // would give it away.
    write_file(output, "Solution found: 05: 34 31.9 +22d 00 52\n");
    ::setenv("ORV_ASTAP_HOLD", hold.c_str(), 1);
    Log_File log;
    Astap astap(&sink);
    astap.solve(request);
    EXPECT_TRUE(astap.busy());   // from the call on, before the worker has run
    ASSERT_TRUE(sink.wait_for([&](const auto&) { return std::filesystem::exists(hold); }));
    astap.cancel();
    EXPECT_FALSE(astap.busy());
    EXPECT_NE(log.text().find("[ASTA] Astrometry has been successfully cancelled"), std::string::npos);
    const pid_t pid = std::atoi(read_file(hold).c_str());
    // Needed before the next line: process id 0 means the caller's own group, for which kill()
    // succeeds.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but was
    // not waited for still exists, so cancel() must have both ended and reaped it by the time it
    // returns.
    EXPECT_NE(::kill(pid, 0), 0);   // ASTAP itself was ended, not left to run on
    // Gives an event sent late by the worker time to arrive, as its absence cannot be waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const Seen& e : sink.drain())
        EXPECT_EQ(e.id, event_solve_progress) << e.text;
    astap.cancel();
    EXPECT_NE(log.text().find("[ASTA] Solver not active"), std::string::npos);

    // The solver runs again after a cancel.
    ::unsetenv("ORV_ASTAP_HOLD");
    astap.solve(request);
    // The sink still holds the events of the cancelled solve. The loop above found no solution
    // among them, so this one is from the new run.
    EXPECT_GE(sink.wait_for_id({event_solution}), 0);
}

TEST_F(Standin, DestroyingARunningSolverEndsAstapAndWaitsForItsWorker)
{
    ::setenv("ORV_ASTAP_HOLD", hold.c_str(), 1);
    write_file(output, "");
    {
        Astap astap(&sink);
        astap.solve(request);
        ASSERT_TRUE(sink.wait_for([&](const auto&) { return std::filesystem::exists(hold); }));
    }
    // Here -1 is the result wanted: the wait ran out with neither a solution nor a failure.
    EXPECT_EQ(sink.wait_for_id({event_solution, event_solve_failed}, 1), -1);
    // The stand-in was killed, not left running.
    const pid_t pid = std::atoi(read_file(hold).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(Standin, OneSolveAtATimeAndNoEventWithoutAnOwner)
{
    ::setenv("ORV_ASTAP_HOLD", hold.c_str(), 1);
    write_file(output, "");
    Astap astap(&sink);
    astap.solve(request);
    // The refused call throws in the caller and leaves the first solve running, which the cancel
    // below then ends.
    EXPECT_THROW(astap.solve(request), std::runtime_error);
    astap.cancel();

    ::unsetenv("ORV_ASTAP_HOLD");
    write_file(output, "Solution found: 05: 34 31.9 +22d 00 52\n");
    Log_File log;
    {
        Astap nobody(nullptr);
        nobody.solve(request);
        // No event can tell that this run is over, as it has no owner. The fixture's sink serves
        // only as a loop that repeats the check until it holds or time runs out.
        ASSERT_TRUE(sink.wait_for([&](const auto&) { return !nobody.busy(); }));
    }
    // Read after the block, when the destructor has waited for the worker, so its last log line is
    // in the text.
    const std::string text = log.text();
    EXPECT_NE(text.find("[ASTA] Event blocked"), std::string::npos);
}

// Fake solvers written as shell scripts: each run must end in a failure within its limit, with
// no solution for the window to slew by, and no call blocking its caller.
class Fake_Solver_Script : public testing::Test {
protected:
    void SetUp() override
    {
        folder = solver_test::test_folder("fake solvers");
        request.image_path = folder + "/solve__000000__data.tiff";
        request.ra = 3.2;
        request.dec = 30.2;
        request.search_radius = 10;
        // The limits are in milliseconds, for a validation first and for a solve second. They
        // belong to the class and not to one object, so TearDown must put the defaults back for
        // the tests that follow.
        Astap::set_limits({1500, 3000});
    }
    // A missing file reads as empty and gives process id 0. The test for more than 0 matters:
    // kill() with 0 would end the test's own process group.
    void TearDown() override
    {
        Astap::set_limits({});
        // A descendant that left the process group is not the solver's to end: the test's.
        for (const char* name : {"/escaped.pid", "/escaped-validate.pid"})
            if (const pid_t pid = std::atoi(read_file(folder + name).c_str()); pid > 0)
                ::kill(pid, SIGKILL);
    }
    // The file needs the execute permission because it is started directly, and its first line
    // names the shell. The folder name has a blank, so the bodies put their paths in single
    // quotes.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = folder + "/" + name;
        write_file(path, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // Solves with the script and waits for the outcome; the call itself returns at once.
    Seen outcome(const std::string& program, std::vector<Seen>* all = nullptr)
    {
        // Declared before the solver, so it is destroyed after it and the worker cannot send to a
        // sink that is gone.
        Event_Sink sink;
        Astap astap(&sink);
        request.astap_path = program;
        astap.solve(request);
        const int at = sink.wait_for_id({event_solution, event_solve_failed}, 30);
        EXPECT_GE(at, 0) << program;
        // Nothing follows the outcome once the run has ended.
        EXPECT_TRUE(sink.wait_for([&](const auto&) { return !astap.busy(); }, 30));
        const std::vector<Seen> events = sink.drain();
        if (all)
            *all = events;
        // The index stays valid after the second wait because events are only added at the end. On
        // a time-out a default Seen is returned, and the caller's own checks then fail.
        return at >= 0 ? events[at] : Seen{};
    }
    std::string folder;
    Solve_Request request;
};

TEST_F(Fake_Solver_Script, AnAnswerThatIsNoPositionIsAFailureNeverASolution)
{
    struct Case {
        std::string output, text;
    };
    const Case cases[] = {
        {"Solution found: XX: 47 48.0 +30d 12 00\nSolved in 1.0 sec",
         "The solver's answer \"XX: 47 48.0 +30d 12 00\" is not a position on the sky: the hours of the right "
         "ascension (XX:) are not a number with at most one sign"},
        {"Solution found: 03: 47 48.0 +99d 00 36\n",
         "The solver's answer \"03: 47 48.0 +99d 00 36\" is not a position on the sky: the declination (+99d 00 "
         "36) is more than 90 degrees"},
        {"Solution found: 05: 99 99 +22d 00 52\n",
         "The solver's answer \"05: 99 99 +22d 00 52\" is not a position on the sky: the minutes of the right "
         "ascension (99) are not from 0 to under 60"},
    };
    for (const Case& c : cases) {
        // The answer goes through a file and cat, so that the shell of the script does not
        // interpret any of it.
        write_file(folder + "/answer.txt", c.output);
        std::vector<Seen> events;
        Log_File log;
        const Seen end = outcome(script("astap", "cat '" + folder + "/answer.txt'\n"), &events);
        EXPECT_EQ(end.id, event_solve_failed) << c.output;
        EXPECT_EQ(end.text, c.text);
        // Nothing says the answer was found: the log and the window hear the refusal only.
        for (const Seen& e : events) {
            EXPECT_NE(e.id, event_solution);
            EXPECT_EQ(e.text.find("Solution Found"), std::string::npos) << e.text;
        }
        const std::string logged = log.text();
        EXPECT_NE(logged.find("[ASTA] Plate solve failed: " + c.text), std::string::npos) << logged;
        EXPECT_EQ(logged.find("Solution found, continuing"), std::string::npos) << logged;
    }

    // A good answer is announced, once, just before the solution.
    write_file(folder + "/answer.txt", "Solution found: 03: 47 48.0 +30d 12 00\n");
    std::vector<Seen> events;
    Log_File log;
    EXPECT_EQ(outcome(script("astap", "cat '" + folder + "/answer.txt'\n"), &events).id, event_solution);
    ASSERT_GE(events.size(), 2u);
    // The solution is the last event, so the one before it must be the announcement.
    EXPECT_EQ(events[events.size() - 2].text, "Plate Solve: Solution Found");
    EXPECT_NE(log.text().find("[ASTA] Solution found, continuing"), std::string::npos);
}

TEST_F(Fake_Solver_Script, AScaleTheOpticsCannotGiveIsAFailure)
{
    // ASTAP writes the solution's scale into the .ini beside the image.
    const std::string program = script("astap", "cat > '" + folder + "/solve__000000__data.ini' <<EOF\n"
                                                "PLTSOLVD=T\nCRVAL1=56.95\nCDELT1=-$SCALE\nCDELT2=$SCALE\nEOF\n"
                                                "echo 'Solution found: 03: 47 48.0 +30d 12 00'\n");
    request.expected_scale = 1.96;   // 3.8 micrometre pixels at 400 mm
    struct Case {
        const char* cdelt;   // degrees per pixel
        bool solved;
    };
    // CDELT times 3600 is the scale in arcseconds per pixel. 0.000545 gives 1.96, which is the
    // scale expected, and 0.00218 gives 7.85, four times as much and still accepted. 0.0055 gives
    // 19.8 and 0.0000545 gives 0.196, about ten times too much and too little, and both are
    // refused.
    for (const Case& c : {Case{"0.000545", true}, Case{"0.00218", true}, Case{"0.0055", false},
                          Case{"0.0000545", false}}) {
        ::setenv("SCALE", c.cdelt, 1);
        const Seen end = outcome(program);
        EXPECT_EQ(end.id, c.solved ? event_solution : event_solve_failed) << c.cdelt << ": " << end.text;
        if (!c.solved) {
            EXPECT_NE(end.text.find("does not fit the focal length and pixel size set (about 1.96 arcsec per pixel)"),
                      std::string::npos)
                << end.text;
        }
    }
    ::unsetenv("SCALE");
    // An .ini left from before the run is not this solve's.
    request.expected_scale = 1.96;
    write_file(folder + "/solve__000000__data.ini", "CDELT2=0.1\n");
    // 0.1 degrees is 360 arcseconds per pixel, which would fail the solve if it were read. Moving
    // the file's time back an hour makes it clearly older than the run, and only that time tells
    // the solver to ignore it.
    const auto old = std::filesystem::last_write_time(folder + "/solve__000000__data.ini") - std::chrono::hours(1);
    std::filesystem::last_write_time(folder + "/solve__000000__data.ini", old);
    EXPECT_EQ(outcome(script("plain", "echo 'Solution found: 03: 47 48.0 +30d 12 00'\n")).id, event_solution);
    // No .ini gives 0, not an exception.
    EXPECT_EQ(Astap::solved_scale(folder + "/none.fits", 0), 0);
}

TEST_F(Fake_Solver_Script, GarbageAndAFloodOfOutputEndInAShortFailure)
{
    // Garbage: bytes of every kind, in a text a box can show.
    const Seen garbage = outcome(script("garbage", "head -c 300000 /dev/urandom\n"));
    EXPECT_EQ(garbage.id, event_solve_failed);
    EXPECT_EQ(garbage.text.rfind("Data not parsed:", 0), 0u);
    // The limit is on the characters shown; the factor of two leaves room for the heading and the
    // note on what was cut.
    EXPECT_LT(garbage.text.size(), 2 * readable_chars);

    // 15 MB that is no answer, under the output limit: cut once, the note counting what is
    // missing of the whole failure text. (A limit no machine reaches: only the size counts.)
    Astap::set_limits({1500, 300000});
    // Just under the 16 MB at which the solver is stopped, so this output is read to its end and
    // only the message is shortened.
    const size_t size = 15663177;
    const std::string whole_start = "Data not parsed:\n\n";
    const Seen long_text =
        outcome(script("long", "yes 'Reading image and more' | head -c " + std::to_string(size) + "\n"));
    Astap::set_limits({1500, 3000});
    EXPECT_EQ(long_text.id, event_solve_failed);
    const size_t note = long_text.text.rfind("\n[... ");
    ASSERT_NE(note, std::string::npos) << long_text.text;
    EXPECT_EQ(long_text.text.substr(0, note + 1).rfind(whole_start + "Reading image and more\n", 0), 0u);
    // The full text would be the 18 bytes of the heading plus the output, 15663195 in all. What
    // stands before the note was kept, so the note must count the rest: with 1000 bytes kept it
    // would say 15662195.
    EXPECT_EQ(long_text.text.substr(note),
              "\n[... " + std::to_string(whole_start.size() + size - note) + " more bytes not shown]");
    // One newline fewer than the lines kept, because the newline after the last of them belongs to
    // the note.
    EXPECT_EQ(std::count(long_text.text.begin(), long_text.text.begin() + note, '\n'), readable_lines - 1);

    // 16 MB and more: stopped at the output limit, not read to its end.
    Log_File log;
    // Each line begins with a well-formed answer, yet the run must fail: output past the limit is
    // not searched for a solution.
    const Seen flood = outcome(script("flood", "exec yes 'Solution found: 03: 47 48.0 +30d 12 00 and more'\n"));
    EXPECT_EQ(flood.id, event_solve_failed);
    EXPECT_EQ(flood.text, "ASTAP wrote more than 16 MB of output and was stopped; it does not look like ASTAP.");
    EXPECT_LT(log.text().size(), 1u << 20) << "the program's log takes no flood";
}

TEST_F(Fake_Solver_Script, ADescendantHoldingThePipeOrAHungSolverIsEndedAtItsLimit)
{
    // The solver answers and exits, leaving a child in its group and one that left the group,
    // both holding its output open: the answer counts, the group's child is ended.
    const std::string answer_then_fork = script("fork", "sleep 600 &\necho $! > '" + folder + "/child.pid'\n"
                                                        "setsid sleep 600 2>/dev/null &\necho $! > '" + folder + "/escaped.pid'\n"
                                                        "echo 'Solution found: 03: 47 48.0 +30d 12 00'\n");
    const Seen solved = outcome(answer_then_fork);
    EXPECT_EQ(solved.id, event_solution);
    // 3 h 47 m 48 s is 3.796667 hours, times 15 is 56.95 degrees.
    EXPECT_NEAR(solved.ra, 56.95, 1e-9);
    const pid_t child = std::atoi(read_file(folder + "/child.pid").c_str());
    ASSERT_GT(child, 0);
    // Waits instead of checking once: the child's parent has exited, so another process has to
    // reap it, and until then its id still exists.
    EXPECT_TRUE(solver_test::Event_Sink().wait_for([&](const auto&) { return ::kill(child, 0) != 0; }, 10))
        << "the solver's group goes with it";

    // A solver that never ends: stopped at the solve limit.
    const Seen hung = outcome(script("hang", "echo 'Reading image'\nexec sleep 600\n"));
    EXPECT_EQ(hung.id, event_solve_failed);
    // The partial output is not judged; running out of time is the reason given.
    EXPECT_EQ(hung.text, "ASTAP did not finish within 3 seconds and was stopped.");

    // Validation runs on a worker: the call returns at once and the result comes at its limit,
    // a failure with its reason.
    Event_Sink sink;
    Astap astap(&sink);
    Solve_Request r;
    r.astap_path = script("banner hang", "echo 'ASTAP astrometric solver version CLI-fake'\n"
                                         "setsid sleep 600 2>/dev/null &\necho $! > '" + folder + "/escaped-validate.pid'\nexec sleep 600\n");
    Log_File log;
    astap.validate(r);
    EXPECT_TRUE(astap.busy());
    // A validation and a solve share the one busy state, so either keeps the other out.
    EXPECT_THROW(astap.solve(request), std::runtime_error) << "one run at a time";
    const int at = sink.wait_for_id({event_validation_passed, event_validation_failed}, 30);
    ASSERT_GE(at, 0);
    // The banner came, but a program that never ends would hold every solve to its limit.
    EXPECT_EQ(sink.drain()[at].id, event_validation_failed);
    // The limit of 1500 milliseconds is reported in whole seconds, as 2.
    EXPECT_EQ(sink.drain()[at].text, "ASTAP binary not valid: it did not end within 2 seconds and was stopped");
    EXPECT_NE(log.text().find("[ASTA] ASTAP is not valid: it did not end within 2 seconds"), std::string::npos);
    EXPECT_TRUE(sink.wait_for([&](const auto&) { return !astap.busy(); }, 30));
    // Nor is a program that floods after its banner (stopped by its size: a limit no machine
    // reaches).
    r.astap_path = script("banner flood", "echo 'ASTAP astrometric solver version CLI-fake'\nexec yes\n");
    Event_Sink flooded;
    // The long limit is set only around the constructor, so the object must take its limits there:
    // by the time validate() runs, the short ones are back. Were they read later, the time-out
    // could come before the size limit and change the message.
    Astap::set_limits({300000, 3000});
    Astap flooding(&flooded);
    Astap::set_limits({1500, 3000});
    flooding.validate(r);
    const int end = flooded.wait_for_id({event_validation_passed, event_validation_failed}, 30);
    ASSERT_GE(end, 0);
    EXPECT_EQ(flooded.drain()[end].text, "ASTAP binary not valid: it wrote more than 16 MB and was stopped");

    // A validation cancelled while it waits reports it at once.
    Event_Sink second;
    Astap other(&second);
    r.astap_path = script("silent", "exec sleep 600\n");
    other.validate(r);
    other.cancel();
    EXPECT_FALSE(other.busy());
    // There is no wait before this: cancel() itself has to deliver the event before it returns. A
    // cancelled solve sends no outcome, but a cancelled validation sends exactly one failure.
    const auto events = second.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, event_validation_failed);
    EXPECT_EQ(events[0].text, "Successfully Cancelled");
}

TEST(ChildProcess, AKillFromAnotherThreadEndsAReadThatADescendantHolds)
{
    const std::string folder = solver_test::test_folder("child process");
    Child_Process p;
    const std::string pid_file = folder + "/escaped.pid";
    // The descendant left the group: no signal to the group reaches it, yet the run ends.
    auto started = std::async(std::launch::async, [&] {
        return p.run({"sh", "-c", "setsid sleep 600 2>/dev/null & echo $! > '" + pid_file + "'; exec sleep 600"});
    });
    // The id in the file shows that the descendant was started, so the kill is tested against a
    // pipe that something outside the group holds open. The temporary sink gets no events and only
    // repeats the check.
    ASSERT_TRUE(solver_test::Event_Sink().wait_for([&](const auto&) { return !read_file(pid_file).empty(); }, 20));
    p.kill();
    // A bounded wait comes before get(), which would block for as long as run() does.
    ASSERT_EQ(started.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(started.get().killed);
    ::kill(std::atoi(read_file(pid_file).c_str()), SIGKILL);
}

TEST(AstapReal, ValidatesAstapCliAndRefusesOtherPrograms)
{
    // A machine without the package fails this test; it is not skipped.
    ASSERT_TRUE(std::filesystem::exists(real_astap)) << "install the Debian package astap-cli";
    Event_Sink sink;
    Astap astap(&sink);
    Solve_Request r;
    r.astap_path = real_astap;
    astap.validate(r);
    ASSERT_GE(sink.wait_for_id({event_validation_passed, event_validation_failed}), 0);
    auto events = sink.drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, event_validation_passed);
    EXPECT_EQ(events[0].text.rfind("ASTAP astrometric solver version ", 0), 0u) << events[0].text;
    EXPECT_EQ(events[0].text.find('\n'), std::string::npos);
    EXPECT_EQ(events[0].value, solver_astap);

    // A program that runs but gives no banner, a missing one, an empty path and a file that is no
    // program all end in the same text. Failing to start therefore reaches the owner as an event
    // and not as an exception.
    for (const char* wrong : {"/bin/true", "/nonexistent/astap", "", "/etc/hostname"}) {
        Event_Sink other;
        Astap a(&other);
        r.astap_path = wrong;
        a.validate(r);
        ASSERT_GE(other.wait_for_id({event_validation_passed, event_validation_failed}), 0);
        events = other.drain();
        ASSERT_EQ(events.size(), 1u) << wrong;
        EXPECT_EQ(events[0].id, event_validation_failed);
        EXPECT_EQ(events[0].text, "ASTAP binary not valid");
    }
}

TEST(AstapReal, ItsErrorTextsBecomeTheFailures)
{
    ASSERT_TRUE(std::filesystem::exists(real_astap));
    const std::string folder = solver_test::test_folder("real astap");
    std::filesystem::create_directories(folder + "/empty db");
    std::vector<uint16_t> sky(200 * 150, 1000);
    // Forty bright pixels on an even background, each at least 10 from the edges: x runs within 10
    // to 189 and y within 10 to 139. For i = 4, x is 10 + 212 % 180 = 42 and y is 10 + 148 % 130 =
    // 28, index 5642. The rows do not repeat, as 37 and 130 share no factor.
    for (int i = 0; i < 40; ++i)
        sky[(10 + (i * 37) % 130) * 200 + 10 + (i * 53) % 180] = 60000;
    write_fits_16bit(folder + "/star field.fits", sky.data(), 200, 150);

    Solve_Request r;
    r.astap_path = real_astap;
    r.ra = 5.5;
    r.dec = -5;
    r.search_radius = 10;
    r.star_database = folder + "/empty db";
    struct Case {
        std::string image, text;
    };
    // The second case needs an image that can be read, since the solver must get past the file
    // before it misses the database in the empty folder.
    for (const Case& c : {Case{folder + "/missing image.fits", "Error, accessing the file"},
                          Case{folder + "/star field.fits", "No star database found"}}) {
        Event_Sink sink;
        Astap astap(&sink);
        r.image_path = c.image;
        astap.solve(r);
        const int at = sink.wait_for_id({event_solve_failed, event_solution});
        ASSERT_GE(at, 0);
        EXPECT_EQ(sink.drain()[at].text, c.text);
    }
}
