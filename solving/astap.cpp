#include "astap.h"

#include "app/log.h"
#include "astro/maths_orv.h"

#include <sys/stat.h>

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
    return a.empty() || a.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~!") != std::string::npos;
}

std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

void erase_all(std::string& text, char c)
{
    std::erase(text, c);
}

} // namespace

namespace {

std::mutex limits_lock;
Astap::Limits current_limits;   // guarded by limits_lock

std::string seconds_text(int ms)
{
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
        owner = nullptr;
    }
    if (busy())
        cancel();
    if (solver_thread.joinable())
        solver_thread.join();
    log("Deallocated");
}

std::vector<std::string> Astap::command_arguments(const Solve_Request& request)
{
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
    size_t end = output.find_first_of("\r\n", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Astap::Output_Kind Astap::classify(const std::string& output)
{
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

Astap::Solution Astap::read_solution(const std::string& output)
{
    const std::string marker = "Solution found:";
    const size_t start = output.find(marker);
    if (start == std::string::npos)
        throw std::out_of_range("The output holds no solution line");
    const size_t solved_in = output.find("Solved in");
    std::string line = (solved_in == std::string::npos || solved_in < start)
                           ? output.substr(start)
                           : output.substr(start, solved_in - start);
    line.erase(0, marker.size());
    if (!line.empty() && line[0] == ' ')
        line.erase(0, 1);

    std::vector<std::string> words = split_words(line);
    if (words.size() < 6)
        throw std::out_of_range("The solution line is too short: \"" + ascii_only(line) + "\"");
    erase_all(words[0], ':');
    erase_all(words[3], 'd');
    Orvantel_ADV::Maths_Orv maths;
    Solution s;
    s.ra_degrees = maths.parse_sexagesimal(words[0], words[1], words[2], 0);
    s.dec_degrees = maths.parse_sexagesimal(words[3], words[4], words[5], 1);
    return s;
}

double Astap::solved_scale(const std::string& image_path, long long not_before)
{
    const size_t slash = image_path.find_last_of('/');
    const size_t dot = image_path.find_last_of('.');
    const std::string ini =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? image_path
                                                                                   : image_path.substr(0, dot)) +
        ".ini";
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
    return std::fabs(cdelt2 != 0 ? cdelt2 : cdelt1) * 3600.0;
}

void Astap::start_worker(void (Astap::*body)(const Run&), Run run)
{
    if (busy())
        throw_error("Thread has failed to start");   // one run at a time
    if (solver_thread.joinable())
        solver_thread.join();                        // the last run has ended already
    cancel_requested = false;
    child.reset();
    ++running;
    log_line("[ASTROMETRICS] Thread class initialised", 37);
    try {
        solver_thread = std::thread(body, this, std::move(run));
    } catch (const std::system_error&) {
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
    bool timed_out = false;
    try {
        const Child_Process::Result result = child.run(run.arguments, run_limits.validate_ms);
        output = result.output;
        timed_out = result.timed_out;
    } catch (const std::exception&) {
        // Not there or not a program: the same answer as a program without the banner.
        output.clear();
    }
    const std::string text = banner(output);
    std::lock_guard guard(event_lock);
    if (cancel_requested) {
        post_event("Successfully Cancelled", solver_astap, event_validation_failed, "");
    } else if (text.empty()) {
        if (timed_out)
            log("The program did not end within " + seconds_text(run_limits.validate_ms));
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
    if (busy())
        throw_error("Thread has failed to start");
    Run run;
    run.arguments = command_arguments(request);
    run.image_path = request.image_path;
    run.expected_scale = request.expected_scale;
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

void Astap::post_if_current(const wxString& text, int event_id, const wxString& detail)
{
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
    log_line(rule, 37);
    log_line("Results:", 37);
    log_line(logged, 37);
    log_line(rule, 37);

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
    log("Solution found, continuing");
    post_if_current("Plate Solve: Solution Found", event_solve_progress, "");
    const Solution s = read_solution(output);
    // A centre that is no position, or a scale the optics cannot give, is a failure: the
    // mount is never moved by it.
    std::string problem = centre_problem(s.ra_degrees, s.dec_degrees);
    if (problem.empty())
        problem = scale_problem(solved_scale(run.image_path, run.started), run.expected_scale);
    if (!problem.empty()) {
        log("Plate solve failed: " + problem);
        fail_if_current(problem);
        return;
    }
    std::lock_guard guard(event_lock);
    if (!cancel_requested)
        post_solution(s.ra_degrees, s.dec_degrees, wx_text(cut_text(output, logged_output_bytes)));
}

} // namespace Orvantel_Astrometry
