#pragma once
// The solver that runs ASTAP, the command-line plate solver the user installed, as a child
// process: one argument per option (paths with blanks or quotes stay one argument each), its
// console output classified into a solution or a failure. Events carry the solver kind 0.
#include "solving/astrometrics.h"
#include "solving/child_process.h"

#include <string>
#include <thread>
#include <vector>

namespace Orvantel_Astrometry {

class Astap : public Astrometrics {
public:
    explicit Astap(wxEvtHandler* owner);
    // Cancels a running solve and waits for its worker.
    ~Astap() override;

    // Runs the executable alone on a worker and looks for ASTAP's banner; the outcome comes as
    // an event (a cancel gives "Successfully Cancelled"). A program that has to be stopped (it
    // did not end within the validation limit, or flooded its output) fails with that reason,
    // whatever it printed. Throws while another run is going on.
    void validate(const Solve_Request& request) override;
    void solve(const Solve_Request& request) override;
    // Ends the ASTAP process of a running solve or validation and waits for the worker (a
    // moment: its reading ends once the process group is killed), which then posts nothing
    // but the cancelled validation's event; when nothing runs it only logs "Solver not active".
    void cancel() override;

    // The argument vector of a solve: the executable, "-f" image, "-ra" hours, "-spd" dec + 90,
    // "-fov" height, "-d" database, "-r" radius ("%.1f"); numbers as a stream writes them by
    // default (six significant digits), with a "." whatever the locale.
    static std::vector<std::string> command_arguments(const Solve_Request& request);
    // The arguments as one line for the log, each quoted when it needs it.
    static std::string command_text(const std::vector<std::string>& arguments);
    // From "ASTAP astrometric solver" to the end of that line; empty when the output has none.
    static std::string banner(const std::string& output);

    enum class Output_Kind { solution, no_solution, file_error, no_database, unparsed };
    // First match wins: "Solution found:", "No solution found!", "Error, accessing the file!",
    // "Error, no star database".
    static Output_Kind classify(const std::string& output);
    struct Solution {
        double ra_degrees = 0;
        double dec_degrees = 0;
        std::string answer;   // the six words read, as a message quotes them (ASCII, long words cut)
    };
    // The centre of a "Solution found:" line: hours, minutes, seconds, then degrees, minutes,
    // seconds, each part checked (plain decimal numbers; one sign, in front of the hours or
    // degrees; minutes and seconds 0 to under 60; hours 0 to under 24; at most 90 degrees).
    // Throws std::out_of_range, naming the answer and its wrong part, for a line with fewer
    // than six words or any part that is wrong.
    static Solution read_solution(const std::string& output);

    // The image scale (arcseconds per pixel) ASTAP wrote into the .ini file beside the image
    // (CDELT2, else CDELT1); 0 when there is none, or when the file is older than not_before.
    static double solved_scale(const std::string& image_path, long long not_before);

    // How long validation waits for the executable to print its banner and exit, and how long
    // a solve may run before ASTAP is stopped (the dialogs' own time-out is usually shorter).
    struct Limits {
        int validate_ms = 30000;
        int solve_ms = 600000;
    };
    // The limits of every ASTAP solver made from now on (tests make them short).
    static void set_limits(const Limits& limits);
    static Limits limits();

private:
    struct Run {
        std::vector<std::string> arguments;
        std::string image_path;
        double expected_scale = 0;
        long long started = 0;   // seconds since the epoch
    };
    void start_worker(void (Astap::*body)(const Run&), Run run);
    void validate_worker(const Run& run);
    void run_solver(const Run& run);
    void report(const Run& run, const std::string& output);
    void parse_solution(const Run& run, const std::string& output);
    void post_if_current(const wxString& text, Orvantel::Ids::Qz_Event_Id event_id, const wxString& detail);
    void fail_if_current(const std::string& text);

    std::vector<std::string> command;
    const Limits run_limits;
    std::thread solver_thread;
    Child_Process child;
};

} // namespace Orvantel_Astrometry
