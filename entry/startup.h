#pragma once
// The process from its first instruction to its last: program_entry and the application
// object, whose initialisation runs the start-up sequence (launcher check, crash handler,
// debug switch, banner, libgphoto2 folders, dark mode, main window).
#include "app/version_info.h"
#include "mainwindow/restart_request.h"

#include <wx/app.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Orvantel {
class Instance_Lock;
}
class wxTimer;

class Orvantel_Startup : public wxApp, public Orvantel::Restart_Request {
public:
    Orvantel_Startup();
    ~Orvantel_Startup() override;

    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    // An exception that escapes an event handler is shown in the error box and logged, and
    // the program goes on: every handler of an event table or a method binding runs inside
    // HandleEvent; what escapes a bound function reaches OnExceptionInMainLoop.
    void HandleEvent(wxEvtHandler* handler, wxEventFunction function, wxEvent& event) const override;
    bool OnExceptionInMainLoop() override;
    // A failed check inside the toolkit (any thread) is logged with its place and the program
    // goes on: no box, no trap that would end it with nothing saved.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override;

    void request_restart() override { restart_requested = true; }
    bool restart_is_requested() const { return restart_requested; }
    // Withdraws the request before the program ends (tests that checked it must not start it again).
    void withdraw_restart() { restart_requested = false; }

    Orvantel::Version_Record version_record;

private:
    bool create_main_window();

    std::unique_ptr<Orvantel::Instance_Lock> instance_lock;
    bool restart_requested = false;
    std::unique_ptr<wxTimer> test_close_timer;
};

int program_entry(int argc, char** argv);
// After program_entry: ends the process at once with `code`. Everything of the program is
// written and closed by then; what would run after it is only the libraries' exit-time
// handlers (the threads of the toolkit's, OpenCV's and the OpenGL driver's pools, the
// accessibility bridge's bus connection), any one of which can keep the process alive.
[[noreturn]] void end_process(int code);
wxAppConsole* create_app();
Orvantel_Startup& get_app();

// Steps of the start-up sequence; each handles its own failures.
bool check_launcher();
// True when the marker file's first line that parses as an integer is not 0.
bool read_debug_state();
bool parse_debug_state(const std::string& contents);
void print_system_banner(Orvantel::Version_Record& record);
void set_dslr_camlibs();
// Under AddressSanitizer only: libgphoto2's plugins stay loaded until the leak check.
void keep_dslr_plugins_loaded();
void apply_dark_mode(bool follow_system);
std::string main_window_title(Orvantel::Version_Record& record);
void report_fatal_exception(const std::string& text);
// The error box and log line for an exception that escaped an event handler.
void report_handler_exception(const std::string& text);
// The text of the exception being handled (inside a catch block only).
std::string current_exception_text();
void report_env_failure(const std::string& value, const std::string& name);
// A peer that goes away under a write (an INDI server, a remote host) fails that write with
// EPIPE instead of ending the program: libindi writes to its socket without MSG_NOSIGNAL.
// Children started by the program get the default action back.
void ignore_broken_pipes();
// SIGTERM, SIGINT and SIGHUP close the main window as its close does (without the question),
// after ending any modal window. Installed by the start-up before the main window is built.
void install_close_signals();
void remove_close_signals();
// A close signal that cannot end the open windows within `grace` (a loop that is not a
// dialog's) saves the options and the capture where the program stands and ends it; when the
// GUI thread never gets to the close at all, the program ends after `hard_limit` without saving.
// Tests shorten both and give the forced end an action of their own in place of the exit.
void set_close_signal_limits(std::chrono::milliseconds grace, std::chrono::milliseconds hard_limit,
                             std::function<void()> forced_exit = {});
// The modal windows open now (any kind; the close signal ends them innermost first).
size_t open_modal_windows();
// The console switch of the first argument: none, the log in colour ("-D1") or plain ("-D2").
enum Console_Switch : int { console_none = 0, console_colour = 1, console_plain = 2 };
int console_switch(int argc, char** argv);
// The command line the program was started with (program_entry keeps it), and the command that
// starts it again after a restart request: the executable with the same arguments.
void remember_program_arguments(int argc, char** argv);
std::vector<std::string> restart_command();
