/*
 * Runs the ASTAP program as a child process on a worker thread and turns its console text into
 * events for the owning window. validate() and solve() fill a Run on the caller's thread and hand
 * it to start_worker(), which allows one run at a time. The worker waits for the child to end; a
 * solve's output then goes through report(), which classifies it, and parse_solution(), which
 * checks the position and the scale before anything is called found. Outcomes are posted with
 * event_lock held and cancel_requested tested under it, so a cancel and a result cannot cross. The
 * worker lowers running as its last step, and its thread must be joined before another starts or
 * the object goes.
 */
#include "astap.h"

#include "app/log.h"
#include "astro/maths_orv.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <locale>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace Orvantel_Astrometry {

namespace {

// Both with a "." whatever locale the toolkit set for the program.
std::string stream_number(double value)
{
    // The stream's default format keeps six significant digits, so 77.6543211 is written as
    // 77.6543.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string one_decimal(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(1) << value;
    return out.str();
}

bool needs_quotes(const std::string& a)
{
    // An empty argument counts too: without quotes it would vanish from the logged line. The rest
    // are blanks and characters a shell would act on.
    return a.empty() || a.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~!") != std::string::npos;
}

std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    // Extraction skips any run of blanks and line ends, so no word is ever empty and a solution
    // broken over two lines still splits correctly.
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

} // namespace

namespace {

std::mutex limits_lock;
Astap::Limits current_limits;   // guarded by limits_lock

std::string seconds_text(int ms)
{
    // Rounds up, so a short limit is never reported as 0 seconds: 200 ms gives "1 second", 1500 ms
    // gives "2 seconds" and 30000 ms gives "30 seconds".
    const int s = (ms + 999) / 1000;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

} // namespace

void Astap::set_limits(const Limits& limits)
{
    std::lock_guard guard(limits_lock);
    current_limits = limits;
}

Astap::Limits Astap::limits()
{
    std::lock_guard guard(limits_lock);
    return current_limits;
}

// Takes its own copy of the limits. run_limits is const, so the worker reads it without a lock,
// and a later set_limits() leaves this solver as it is.
Astap::Astap(wxEvtHandler* window) : run_limits(limits())
{
    owner = window;
    log_tag = "[ASTA] ";
    log("Allocated");
    log("ASTAP constructed");
}

Astap::~Astap()
{
    {
        // The window that owned this solver is going: a cancelled run tells it nothing.
        std::lock_guard guard(event_lock);
        // Must come before the cancel below: the worker posts under the same lock, so once this is
        // set no later event of the run can be meant for the dying window.
        owner = nullptr;
    }
    if (busy())
        cancel();
    // Needed even when nothing is running: a run that ended by itself leaves its thread joinable,
    // and destroying a joinable std::thread terminates the program.
    if (solver_thread.joinable())
        solver_thread.join();
    log("Deallocated");
}

std::vector<std::string> Astap::command_arguments(const Solve_Request& request)
{
    // The order is fixed and each value is an element of its own, so no quoting is needed here.
    // "-spd" counts from the south pole: a declination of -30 is passed as 60, and +90 as 180.
    return {request.astap_path, "-f", request.image_path, "-ra", stream_number(request.ra),
            "-spd", stream_number(request.dec + 90.0), "-fov", stream_number(request.fov_height),
            "-d", request.star_database, "-r", one_decimal(request.search_radius)};
}

std::string Astap::command_text(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& a : arguments) {
        if (!text.empty())
            text += ' ';
        if (!needs_quotes(a)) {
            text += a;
            continue;
        }
        text += '\'';
        // A single quote cannot be escaped inside single quotes, so each one closes the quoting,
        // adds an escaped quote and opens it again: /a b's.fits becomes '/a b'\''s.fits'.
        for (char c : a)
            text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    return text;
}

std::string Astap::banner(const std::string& output)
{
    const size_t start = output.find("ASTAP astrometric solver");
    if (start == std::string::npos)
        return {};
    // Stops at a carriage return as well as a newline, so neither ends up in the event text. A
    // banner that is the last thing in the output, with no line end, is taken to its end.
    size_t end = output.find_first_of("\r\n", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Astap::Output_Kind Astap::classify(const std::string& output)
{
    // The search is case-sensitive and includes the colon, so the text "No solution found!" does
    // not match here.
    if (output.find("Solution found:") != std::string::npos)
        return Output_Kind::solution;
    if (output.find("No solution found!") != std::string::npos)
        return Output_Kind::no_solution;
    if (output.find("Error, accessing the file!") != std::string::npos)
        return Output_Kind::file_error;
    if (output.find("Error, no star database") != std::string::npos)
        return Output_Kind::no_database;
    return Output_Kind::unparsed;
}

namespace {

// A number as ASTAP writes one: digits, and a "." with digits after it; no sign, no exponent.
bool plain_number(const std::string& text, double& value)
{
    // Checks the form by hand before converting, because from_chars alone would also take a minus
    // sign, an exponent or a word such as "inf". "12" and "12.5" pass; "12.", ".5", "-3" and "1e5"
    // do not.
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        const size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == fraction)
            return false;
    }
    if (i != text.size())
        return false;
    // from_chars ignores the locale. When the number is out of range it leaves value untouched, so
    // the branch below has to set it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Digits beyond a double: far too large, or next to nothing.
        const size_t whole_digits = text.find('.') == std::string::npos ? text.size() : text.find('.');
        // A digit other than 0 before the point means too large; otherwise the number is too small
        // and becomes 0. The infinite value counts as a number here and is then refused by the
        // caller's range checks (24 hours, 60 minutes or seconds, 90 degrees).
        value = text.find_first_not_of('0') < whole_digits ? HUGE_VAL : 0.0;
        return true;
    }
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// One coordinate of the solution line: the hours or degrees (one sign allowed, in front, and
// the unit mark after them), the minutes and the seconds (no sign, 0 to under 60). Empty, with
// the value in degrees, when every part is right; else what is wrong.
// The words as given, and as a message shows them (shown).
std::string read_coordinate(const std::string* words, const std::string* shown, char unit_mark, bool hours,
                            double& degrees)
{
    const std::string name = hours ? "right ascension" : "declination";
    const std::string unit = hours ? "hours" : "degrees";
    const std::string& whole = shown[0];
    // The parts are read from the raw words; the shown copies serve only for messages, since they
    // may have been shortened. The unit mark is optional, and just one is removed.
    std::string number = words[0];
    if (!number.empty() && number.back() == unit_mark)
        number.pop_back();
    // The sign is kept apart from the number because a value of -0 would lose it: "-0d 30 00" must
    // give -0.5 degrees, not +0.5. Only one sign is removed, so "--5" fails as a number below.
    const bool negative = !number.empty() && number[0] == '-';
    if (!number.empty() && (number[0] == '+' || number[0] == '-'))
        number.erase(0, 1);
    double w = 0;
    if (!plain_number(number, w))
        return "the " + unit + " of the " + name + " (" + whole + ") are not a number with at most one sign";
    if (hours && (negative || w >= 24))
        return "the hours of the right ascension (" + whole + ") are not from 0 to under 24";
    struct Part {
        const char* name;
        const std::string& text;
        const std::string& shown;
        double value;
    };
    Part parts[] = {{"minutes", words[1], shown[1], 0}, {"seconds", words[2], shown[2], 0}};
    for (Part& p : parts) {
        const std::string what = std::string("the ") + p.name + " of the " + name + " (" + p.shown + ")";
        if (!plain_number(p.text, p.value))
            return what + (p.text.find_first_of("+-") != std::string::npos
                               ? " carry a sign: only the " + unit + " may"
                               : " are not a number");
        if (p.value >= 60)
            return what + " are not from 0 to under 60";
    }
    // Works on the size without the sign; hours are multiplied by 15 to give degrees. 5 35 17.3 as
    // hours is 5.588139 h, or 83.822083 degrees; 5 23 28 as degrees is 5.391111.
    degrees = (w + (parts[0].value + parts[1].value / 60.0) / 60.0) * (hours ? 15.0 : 1.0);
    // Tested on the whole sum, so 90 0 0 passes and 90 0 1 does not. Right ascension needs no such
    // test: under 24 hours is already under 360 degrees.
    if (!hours && degrees > 90)
        return "the declination (" + whole + " " + shown[1] + " " + shown[2] + ") is more than 90 degrees";
    // Applied last so that the minutes and seconds take the sign too: -5d 23 28 is -5.391111, not
    // -5 plus 23 minutes.
    if (negative)
        degrees = -degrees;
    return {};
}

} // namespace

Astap::Solution Astap::read_solution(const std::string& output)
{
    const std::string marker = "Solution found:";
    const size_t start = output.find(marker);
    if (start == std::string::npos)
        throw std::out_of_range("The output holds no solution line");
    // Marks where the solution text ends. If it is absent, or its first occurrence lies before the
    // marker, everything after the marker is kept; words beyond the sixth are ignored anyway.
    const size_t solved_in = output.find("Solved in");
    std::string line = (solved_in == std::string::npos || solved_in < start)
                           ? output.substr(start)
                           : output.substr(start, solved_in - start);
    line.erase(0, marker.size());

    const std::vector<std::string> words = split_words(line);
    // The words as a message quotes them: ASCII, and a word of a runaway line cut short.
    std::string shown[6];
    Solution s;
    // Fills answer even when there are too few words, so the message thrown below can quote what
    // was there.
    for (size_t i = 0; i < words.size() && i < 6; ++i) {
        shown[i] = ascii_only(words[i]);
        if (shown[i].size() > 24)
            shown[i] = shown[i].substr(0, 24) + "...";
        s.answer += (i ? " " : "") + shown[i];
    }
    // Must precede the reads below, which use words 0 to 2 for the right ascension and 3 to 5 for
    // the declination without checking the count again.
    if (words.size() < 6)
        throw std::out_of_range("The solution line is too short: \"" + s.answer + "\"");
    std::string problem = read_coordinate(&words[0], &shown[0], ':', true, s.ra_degrees);
    if (problem.empty())
        problem = read_coordinate(&words[3], &shown[3], 'd', false, s.dec_degrees);
    if (!problem.empty())
        throw std::out_of_range("The solver's answer \"" + s.answer + "\" is not a position on the sky: " + problem);
    return s;
}

double Astap::solved_scale(const std::string& image_path, long long not_before)
{
    // A dot before the last slash belongs to a directory, not to an extension: /data/m42.fits
    // gives /data/m42.ini, while /data.d/m42 gives /data.d/m42.ini.
    const size_t slash = image_path.find_last_of('/');
    const size_t dot = image_path.find_last_of('.');
    const std::string ini =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? image_path
                                                                                   : image_path.substr(0, dot)) +
        ".ini";
    // Accepts only a regular file of at most 1 MiB that is not older than not_before; this keeps
    // the scale of an earlier solve of the same image from being taken for this one's.
    struct stat st {};
    if (::stat(ini.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20) ||
        static_cast<long long>(st.st_mtime) < not_before)
        return 0;
    std::ifstream in(ini);
    double cdelt1 = 0, cdelt2 = 0;
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        // Keys may be padded with blanks before the "=", so these are removed before the
        // comparison. The value is read up to the end of the number, and a comment after it is
        // ignored.
        std::erase(key, ' ');
        std::istringstream value(line.substr(equals + 1));
        value.imbue(std::locale::classic());
        double v = 0;
        if (!(value >> v) || !std::isfinite(v))
            continue;
        if (key == "CDELT1")
            cdelt1 = v;
        else if (key == "CDELT2")
            cdelt2 = v;
    }
    // The values are degrees per pixel and may be negative, as the sign only gives the direction
    // of the axis: -0.0005 becomes 1.8 arcseconds. With neither key found the result is 0.
    return std::fabs(cdelt2 != 0 ? cdelt2 : cdelt1) * 3600.0;
}

void Astap::start_worker(void (Astap::*body)(const Run&), Run run)
{
    if (busy())
        throw_error("Thread has failed to start");   // one run at a time
    // Assigning to a std::thread that is still joinable terminates the program, so the finished
    // one has to be joined first.
    if (solver_thread.joinable())
        solver_thread.join();                        // the last run has ended already
    // Clears what a cancel of the last run left behind. It has to happen before the thread starts,
    // or the new run would take itself for cancelled.
    cancel_requested = false;
    child.reset();
    ++running;
    log_line("[ASTROMETRICS] Thread class initialised", Log_Level::info);
    try {
        // The Run is moved into the thread's own storage, so the reference the worker receives
        // stays valid for as long as body runs.
        solver_thread = std::thread(body, this, std::move(run));
    } catch (const std::system_error&) {
        // No worker exists to lower the count, so it is undone here; otherwise the solver would
        // count a run that never began.
        --running;
        throw_error("Thread has failed to start");
    }
}

void Astap::validate(const Solve_Request& request)
{
    log("Validating ASTAP binary");
    Run run;
    run.arguments = {request.astap_path};
    start_worker(&Astap::validate_worker, std::move(run));
}

void Astap::validate_worker(const Run& run)
{
    std::string output;
    bool timed_out = false, cut = false;
    try {
        const Child_Process::Result result = child.run(run.arguments, run_limits.validate_ms);
        output = result.output;
        timed_out = result.timed_out;
        cut = result.output_cut;
    } catch (const std::exception&) {
        // Not there or not a program: the same answer as a program without the banner.
        output.clear();
    }
    const std::string text = banner(output);
    // A program that has to be stopped is no solver to rely on, banner or not: every solve
    // would run to its own limit.
    std::string stopped;
    if (cut)
        stopped = "it wrote more than " + std::to_string(Child_Process::output_limit >> 20) +
                  " MB and was stopped";
    else if (timed_out)
        stopped = "it did not end within " + seconds_text(run_limits.validate_ms) + " and was stopped";
    // Held from the choice of outcome to the lowering of running. A cancel therefore either comes
    // first and gets the cancelled event, or finds no run and just logs that.
    std::lock_guard guard(event_lock);
    if (cancel_requested) {
        post_event("Successfully Cancelled", solver_astap, event_validation_failed, "");
    } else if (!stopped.empty()) {
        log("ASTAP is not valid: " + stopped);
        post_event(wx_text("ASTAP binary not valid: " + stopped), solver_astap, event_validation_failed, "");
    } else if (text.empty()) {
        log("ASTAP is not valid");
        post_event("ASTAP binary not valid", solver_astap, event_validation_failed, "");
    } else {
        log("ASTAP is valid");
        post_event(wx_text(cut_text(text, readable_chars)), solver_astap, event_validation_passed, "");
    }
    --running;
}

void Astap::solve(const Solve_Request& request)
{
    // Tested here as well as in start_worker(), so that a refused solve neither overwrites command
    // nor logs a start.
    if (busy())
        throw_error("Thread has failed to start");
    Run run;
    run.arguments = command_arguments(request);
    run.image_path = request.image_path;
    run.expected_scale = request.expected_scale;
    // Used as the oldest time allowed for the .ini file: for a solve begun at second 1000, a file
    // stamped 998 is accepted and one stamped 997 is ignored.
    run.started = static_cast<long long>(std::time(nullptr)) - 2;   // the file system's clock is coarse
    command = run.arguments;
    log("ASTAP command-line is: " + command_text(command));
    log("Starting the solver thread");
    start_worker(&Astap::run_solver, std::move(run));
    log("Thread is running");
}

void Astap::cancel()
{
    log("Attempting to kill the Astrometry thread");
    bool active = false;
    {
        // The lock covers only the flag. It must be released before the join below, because the
        // worker needs it to finish, and holding it there would make the two threads wait for each
        // other.
        std::lock_guard guard(event_lock);
        if (running > 0 && !cancel_requested) {
            cancel_requested = true;
            active = true;
        }
    }
    if (!active) {
        log("Solver not active");
        return;
    }
    // The run's reading ends at once with its process group killed, so this wait is short.
    child.kill();
    if (solver_thread.joinable())
        solver_thread.join();
    log("Astrometry has been successfully cancelled");
}

void Astap::post_if_current(const wxString& text, Orvantel::Ids::Qz_Event_Id event_id, const wxString& detail)
{
    // The test and the post share one lock, so a cancel cannot slip in between them.
    std::lock_guard guard(event_lock);
    if (!cancel_requested)
        post_event(text, solver_astap, event_id, detail);
}

void Astap::fail_if_current(const std::string& text)
{
    post_if_current(wx_text(cut_text(text, readable_chars, readable_lines)), event_solve_failed, "");
}

void Astap::run_solver(const Run& run)
{
    try {
        const std::string line = command_text(run.arguments);
        log("Running astap");
        log("Command-line = " + line);
        post_if_current(wx_text("ASTAP: " + line), event_solve_progress, "");
        const Child_Process::Result result = child.run(run.arguments, run_limits.solve_ms);
        // Tested first because a killed child may leave partial output, which would otherwise be
        // reported as a failure. It is only a shortcut: the posting methods test the flag again
        // under the lock.
        if (cancel_requested) {
            // Cancelled: nothing of this run reaches the window.
        } else if (result.output_cut) {
            log("Plate solve failed: ASTAP wrote more than " + std::to_string(Child_Process::output_limit >> 20) +
                " MB and was stopped");
            fail_if_current("ASTAP wrote more than " + std::to_string(Child_Process::output_limit >> 20) +
                            " MB of output and was stopped; it does not look like ASTAP.");
        } else if (result.timed_out) {
            log("Plate solve failed: ASTAP did not finish within " + seconds_text(run_limits.solve_ms) +
                " and was stopped");
            fail_if_current("ASTAP did not finish within " + seconds_text(run_limits.solve_ms) + " and was stopped.");
        } else {
            report(run, result.output);
        }
    } catch (const std::exception& e) {
        log(std::string("Plate solver error: ") + e.what());
        // Covers a child that could not be run as well as an exception out of report(). This path
        // lowers running itself and returns, so the count drops once per run on either path.
        std::lock_guard guard(event_lock);
        if (!cancel_requested)
            post_event(wx_text(cut_text(std::string("Error: ") + e.what(), readable_chars, readable_lines)),
                       solver_astap, event_solve_failed, "");
        --running;
        return;
    }
    std::lock_guard guard(event_lock);
    --running;
}

void Astap::report(const Run& run, const std::string& output)
{
    // The log takes a long output only in part: a runaway program must not fill it.
    const std::string logged = cut_text(output, logged_output_bytes);
    log("Parsing important parts of astap results");
    const std::string rule(62, '-');
    log_line(rule, Log_Level::info);
    log_line("Results:", Log_Level::info);
    log_line(logged, Log_Level::info);
    log_line(rule, Log_Level::info);

    // Classifies the full output, not the shortened copy for the log, so a solution line late in a
    // long output is still found.
    switch (classify(output)) {
    case Output_Kind::solution:
        parse_solution(run, output);
        return;
    case Output_Kind::no_solution:
        log("No solution found");
        post_if_current("No solution found", event_solve_failed, wx_text(logged));
        return;
    case Output_Kind::file_error:
        log("Plate solve failed: Error, accessing the fil");
        post_if_current("Error, accessing the file", event_solve_failed, "");
        return;
    case Output_Kind::no_database:
        log("Plate solve failed: No star database found" + cut_text(output, readable_chars, readable_lines));
        post_if_current("No star database found", event_solve_failed, "");
        return;
    case Output_Kind::unparsed:
        log("Plate solve failed: Data not parsed:" + cut_text(output, readable_chars, readable_lines));
        fail_if_current("Data not parsed:\n\n" + output);
        return;
    }
}

void Astap::parse_solution(const Run& run, const std::string& output)
{
    // An answer with a part out of range, a centre that is no position, or a scale the optics
    // cannot give is a failure: the mount is never moved by it, and nothing says it was found.
    Solution s;
    std::string problem;
    try {
        // An empty problem means nothing wrong so far. Each later check runs only if the earlier
        // ones passed, so the first fault is the one reported, and s is not used after a failed
        // read.
        s = read_solution(output);
    } catch (const std::out_of_range& e) {
        problem = e.what();
    }
    if (problem.empty())
        problem = centre_problem(s.ra_degrees, s.dec_degrees);
    if (problem.empty())
        problem = scale_problem(solved_scale(run.image_path, run.started), run.expected_scale);
    if (!problem.empty()) {
        log("Plate solve failed: " + problem);
        fail_if_current(problem);
        return;
    }
    log("Solution found, continuing");
    // One lock spans both posts, so a cancel stops the message and the position together or comes
    // after both. That is why post_event() is called directly here instead of post_if_current().
    std::lock_guard guard(event_lock);
    if (cancel_requested)
        return;
    post_event("Plate Solve: Solution Found", solver_astap, event_solve_progress, "");
    post_solution(s.ra_degrees, s.dec_degrees, wx_text(cut_text(output, logged_output_bytes)));
}

} // namespace Orvantel_Astrometry
