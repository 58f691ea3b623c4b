#pragma once
// The plate solvers' one interface. A window owns one solver, names itself as the solver's
// event target and calls validate, solve and cancel on the GUI thread; the solver does the slow
// work on its own worker thread and reports every outcome as a queued Orv_QZ_Event (ids below)
// to that window. A solver never touches a window.
//
// Solver kinds: 0 ASTAP, 1 the Astrometry.net web service. The same numbers are the entry
// index of every solver choice, the value of the settings solver.type_main/type_image/type_flip
// and the `value` of every solver event.
#include "app/orv_events.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class wxEvtHandler;

namespace Orvantel_Astrometry {

inline constexpr int solver_astap = 0;
inline constexpr int solver_web = 1;

// The window a solve runs for; each keeps its own choice of solver.
enum Solve_Dialog_Kind : int {
    dialog_plate_solve = 0,   // the target comes from the window's texts
    dialog_solve_image = 1,
    dialog_meridian_flip = 2,
};

// The upload options of an Astrometry.net setting, as its choices list them.
enum Upload_Option : int { upload_yes = 0, upload_no = 1, upload_default = 2 };

// Solver event ids. The text is the event's command string; the other fields are read through
// the accessors below.
inline constexpr Orvantel::Ids::Qz_Event_Id event_solve_failed = Orvantel::Ids::qz_solve_failed;
inline constexpr Orvantel::Ids::Qz_Event_Id event_solve_progress = Orvantel::Ids::qz_solve_progress;
inline constexpr Orvantel::Ids::Qz_Event_Id event_solution = Orvantel::Ids::qz_solution;
inline constexpr Orvantel::Ids::Qz_Event_Id event_validation_failed = Orvantel::Ids::qz_validation_failed;
inline constexpr Orvantel::Ids::Qz_Event_Id event_validation_progress = Orvantel::Ids::qz_validation_progress;
inline constexpr Orvantel::Ids::Qz_Event_Id event_validation_passed = Orvantel::Ids::qz_validation_passed;

// The payload fields of a solver event, by meaning: the solver kind travels in int3 (the one
// value field the TCP client's notices use as well), the solved centre in real1 and real2.
inline int event_solver_kind(const Orv_QZ_Event& e) { return e.int3; }
inline double event_ra_degrees(const Orv_QZ_Event& e) { return e.real1; }
inline double event_dec_degrees(const Orv_QZ_Event& e) { return e.real2; }
inline const wxString& event_detail(const Orv_QZ_Event& e) { return e.text3; }

// What a window hands to validate or solve. The solver copies what its worker needs during the
// call; the record stays the caller's. A request used only for validate needs astap_path
// (ASTAP) or host, port and api_key (web service).
struct Solve_Request {
    double fov_width = 0;        // degrees; filled beside fov_height, read by neither solver
    double fov_height = 0;       // degrees; 0 lets ASTAP find the field itself
    double search_radius = 0;    // degrees around the expected centre (ASTAP)
    double ra = 0;               // hours, expected centre (ASTAP)
    double dec = 0;              // degrees, expected centre (ASTAP)
    double image_scale = 1.0;    // size factor before upload; 1.0 sends the file unchanged
    int32_t port = 443;          // web service
    std::string astap_path;
    std::string image_path;
    std::string host;            // web service address: "https://" (the default) or "http://" + host
    std::string api_key;
    std::string publicly_visible = "d";     // "y", "n" or "d"
    std::string allow_modifications = "d";
    std::string allow_commercial_use = "d";
    std::string star_database;   // ASTAP's star database folder
    // The image scale the set focal length and pixel size give (arcseconds per pixel of the
    // image as saved); 0 when not known, and then a solution's scale is not checked.
    double expected_scale = 0;
};

// Why a solver's answer cannot be used, or empty when it can: the centre must be a position
// on the sky (finite, right ascension 0 to 360 degrees, declination -90 to 90).
std::string centre_problem(double ra_degrees, double dec_degrees);
// Empty when a solved scale (arcseconds per pixel) fits the expected one, within what binning,
// a forgotten reducer or Barlow can explain; a reason otherwise. An expected scale of 0 or a
// solved scale that is not known (0) always fit.
std::string scale_problem(double solved_scale, double expected_scale);
inline constexpr double smallest_scale_ratio = 0.2;
inline constexpr double largest_scale_ratio = 8.0;

// A text made short enough for a message box or a log line: at most max_chars bytes (whole
// UTF-8 characters) and max_lines lines, with a note of how much was left out. A text within
// both comes back unchanged. A text that ends in such a note already (cut before, perhaps with
// other limits) is measured without it, and a new cut counts what the first one left out too:
// the note always names what is missing of the original.
std::string cut_text(const std::string& text, size_t max_chars, size_t max_lines = static_cast<size_t>(-1));
// The length of a failure text the windows show.
inline constexpr size_t readable_chars = 1200;
inline constexpr size_t readable_lines = 20;
// How much of a solver's output goes into the program's log.
inline constexpr size_t logged_output_bytes = 64u << 10;

// The upload option of a setting: "y", "n", and "d" for the default or any other value.
std::string upload_option_text(int setting);

class Astrometrics {
public:
    Astrometrics();
    virtual ~Astrometrics();
    Astrometrics(const Astrometrics&) = delete;
    Astrometrics& operator=(const Astrometrics&) = delete;

    // Checks that the solver can work with these settings; the outcome comes only as events
    // (passed, failed, and progress lines from the web service).
    virtual void validate(const Solve_Request& request) = 0;
    // Stops a running solve or validation; returns once its worker can post nothing more of
    // that run. May throw std::runtime_error with a text for the user.
    virtual void cancel() = 0;
    // Starts solving request.image_path and returns at once: progress events, then exactly one
    // solution or failure event, or nothing after a cancel. Throws std::runtime_error when the
    // worker cannot be started (no event follows then).
    virtual void solve(const Solve_Request& request) = 0;

    // Appends "ASTAP" then "Astrometry.Net (Online)": the index of each is its solver kind.
    void solver_names(std::vector<std::string>& names) const;
    // True from the moment validate or solve is called until the worker of that call has ended
    // (a moment after its outcome event was queued), so a window can tell that a solver is in
    // use before its first event arrives.
    bool busy() const { return running.load() > 0; }

    const std::string astap_name = "ASTAP";
    const std::string web_name = "Astrometry.Net (Online)";

protected:
    // Queues one solver event on the owner (flag set, the detail cleaned of non-ASCII text);
    // with no owner it logs "Event blocked" behind the tag.
    void post_event(const wxString& text, int value, Orvantel::Ids::Qz_Event_Id event_id, const wxString& detail);
    // The solution event: ra/dec in degrees, the detail (ASCII only) in text3, value 0, flag false.
    void post_solution(double ra_degrees, double dec_degrees, const wxString& detail);
    // Logs the tag and the message, then throws std::runtime_error with the message alone.
    [[noreturn]] void throw_error(const std::string& message) const;
    void log(const std::string& text) const;
    // The text as it may be shown or logged: a solver with secrets takes them out here. Every
    // log line and event text of the solver passes through it.
    virtual std::string masked(const std::string& text) const { return text; }

    wxEvtHandler* owner = nullptr;
    std::string log_tag;
    // Taken to decide and queue an outcome of a run and by cancel to mark the run cancelled,
    // so that no event of a cancelled solve is queued after cancel has returned.
    std::mutex event_lock;
    // Calls (validate or solve) whose worker has not ended yet.
    std::atomic<int> running{0};
    std::atomic<bool> cancel_requested{false};
};

// Every character at or above code 128 removed (whole UTF-8 sequences).
std::string ascii_only(const std::string& text);
// UTF-8 text as a wxString; bytes that are not UTF-8 (a solver's Latin-1 degree sign) are read
// as Latin-1 rather than losing the whole text.
wxString wx_text(const std::string& text);

} // namespace Orvantel_Astrometry
