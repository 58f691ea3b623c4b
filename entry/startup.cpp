#include "entry/startup.h"

#include "app/common_helpers.h"
#include "app/log.h"
#include "app/message_service.h"
#include "app/wx_text.h"
#include "app/program_values.h"
#include "app/settings_files.h"
#include "app/stored_files.h"
#include "app/instance_lock.h"

#include "mainwindow/main_frame.h"

#include "app/widgets/busy_wait.h"
#include "app/widgets/message_box.h"
#include "entry/crash_handler.h"
#include "entry/launcher_token.h"
#include "entry/message_service_wx.h"

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <X11/Xlib.h>
#if defined(__SANITIZE_ADDRESS__)
#define ORV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ORV_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <cerrno>
#include <chrono>
#include <functional>
#include <poll.h>

extern char** environ;

namespace {

// Test hook: with ORV_TEST_MESSAGE_LOG set, no box is shown; each one is appended to that file
// as "title<TAB>text" (line breaks written as \n) and answered with its default button.
class Recording_Message_Service : public Orvantel::Message_Service {
public:
    explicit Recording_Message_Service(std::string path) : path_(std::move(path)) {}
    Orvantel::Message_Answer show(const Orvantel::Message_Request& request) override
    {
        std::string text;
        for (char c : request.text)
            text += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::ofstream out(path_, std::ios::app);
        out << request.title << '\t' << text << '\n';
        Orvantel::Message_Answer answer = Orvantel::default_answer(request);
        // ORV_TEST_YES_TITLES: comma-separated titles whose Yes/No questions are answered Yes.
        if ((request.style & wxYES_NO) == wxYES_NO)
            if (const char* yes = std::getenv("ORV_TEST_YES_TITLES"); yes && *yes) {
                std::istringstream titles(yes);
                std::string title;
                while (std::getline(titles, title, ','))
                    if (title == request.title)
                        answer.button = Orvantel::Message_Answer_Button::yes;
            }
        return answer;
    }

private:
    std::string path_;
};

// SIGTERM, SIGINT and SIGHUP close the program the way the window's close does. The handler
// only writes the signal number into a pipe; a watcher thread hands it to the GUI thread.
int signal_pipe[2] = {-1, -1};
bool close_signal_pending = false;   // GUI thread only
std::thread signal_watcher;

// Once a close signal has come, nobody is there to answer a box: GUI thread only.
bool closing_by_signal = false;
std::chrono::steady_clock::time_point close_signal_time;
bool forced_exit_done = false;
std::chrono::milliseconds close_signal_grace{10000};
// The watcher's last resort when the GUI thread never gets to the close at all.
std::chrono::milliseconds close_signal_hard_limit{60000};
std::function<void()> forced_exit_action;

// A modal window's name for the log: GTK's choosers keep theirs as their message.
std::string modal_title(wxDialog* dialog)
{
    wxString title = dialog->GetTitle();
    if (title.empty()) {
        if (auto* files = dynamic_cast<wxFileDialogBase*>(dialog))
            title = files->GetMessage();
        else if (auto* folders = dynamic_cast<wxDirDialogBase*>(dialog))
            title = folders->GetMessage();
    }
    return Orvantel::from_wx(title);
}

// Every modal dialog passes here on its way in and out, whatever runs its loop: the toolkit's
// own dialogs, GTK's native file and folder choosers and GTK's message boxes (run in GTK's
// loop; they are not even among the top-level windows). The innermost open one is the last.
// A dialog can be destroyed without its way out being seen (an error that escaped its loop):
// the lists hold weak references, and a dialog gone is dropped from them.
class Close_Signal_Hook : public wxModalDialogHook {
public:
    std::vector<wxWeakRef<wxDialog>> open;
    std::vector<wxWeakRef<wxDialog>> ended;   // ended by the close already, their loops still unwinding

    // The innermost modal dialog still there.
    wxDialog* innermost()
    {
        drop_gone();
        return open.empty() ? nullptr : open.back().get();
    }
    bool was_ended(const wxDialog* dialog)
    {
        drop_gone();
        return std::any_of(ended.begin(), ended.end(), [dialog](const wxWeakRef<wxDialog>& d) { return d.get() == dialog; });
    }
    size_t open_count()
    {
        drop_gone();
        return open.size();
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        if (closing_by_signal) {
            std::string text = modal_title(dialog);
            if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
                text += ": " + Orvantel::replace_all(Orvantel::from_wx(box->GetMessage()), "\n", true);
            log_line("[INIT] Closing: the modal window " + text + " is not shown", Log_Level::info);
            return wxID_CANCEL;
        }
        open.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        const auto same = [dialog](const wxWeakRef<wxDialog>& d) { return !d || d.get() == dialog; };
        open.erase(std::remove_if(open.begin(), open.end(), same), open.end());
        ended.erase(std::remove_if(ended.begin(), ended.end(), same), ended.end());
    }

private:
    void drop_gone()
    {
        const auto gone = [](const wxWeakRef<wxDialog>& d) { return !d; };
        open.erase(std::remove_if(open.begin(), open.end(), gone), open.end());
        ended.erase(std::remove_if(ended.begin(), ended.end(), gone), ended.end());
    }
};
Close_Signal_Hook* close_hook = nullptr;

// A GTK dialog run by gtk_dialog_run ends with a response, as if closed by its window's close
// button (the toolkit answers Cancel). GTK is already loaded by the toolkit: its functions are
// looked up in place.
bool respond_as_closed(void* widget)
{
    using type_fn = unsigned long (*)();
    using is_a_fn = int (*)(void*, unsigned long);
    using response_fn = void (*)(void*, int);
    static const auto dialog_type = reinterpret_cast<type_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_get_type"));
    static const auto is_a = reinterpret_cast<is_a_fn>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const auto respond = reinterpret_cast<response_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int gtk_response_delete_event = -4;
    if (!widget || !dialog_type || !is_a || !respond || !is_a(widget, dialog_type()))
        return false;
    respond(widget, gtk_response_delete_event);
    return true;
}

// Ends the innermost modal window, as if cancelled; the windows around it follow once its loop
// has unwound (ending an outer loop first would quit the inner one in its place). True while
// any modal window is open.
bool end_modal_windows()
{
    wxDialog* innermost = close_hook ? close_hook->innermost() : nullptr;
    if (!innermost)
        for (wxWindow* window : wxTopLevelWindows)   // opened before the hook was there
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                innermost = dialog;
    if (!innermost) {
        if (!Orvantel::end_plain_message_boxes())
            return false;
        log_line("[INIT] Ending the open message box to close", Log_Level::info);
        return true;
    }
    if (close_hook && close_hook->was_ended(innermost))
        return true;   // its loop is still unwinding
    const bool box = dynamic_cast<wxMessageDialogBase*>(innermost) != nullptr;
    bool done = false;
    if (innermost->IsModal()) {
        innermost->EndModal(wxID_CANCEL);
        done = true;
    } else {
        // GTK's message boxes; a box whose window is not made yet is tried again at the next turn.
        done = respond_as_closed(innermost->GetHandle());
    }
    if (done) {
        if (box)
            log_line("[INIT] Ending the open message box to close", Log_Level::info);
        else
            log_line("[INIT] Ending the modal window " + modal_title(innermost) + " to close", Log_Level::info);
        if (close_hook)
            close_hook->ended.emplace_back(innermost);
    }
    return true;
}

std::unique_ptr<wxTimer> signal_retry_timer;

// The open windows could not all be ended in time (a loop that is not a dialog's, or a window
// that refuses): what must not be lost is saved where the program stands, and it ends.
void force_exit_after_signal()
{
    forced_exit_done = true;
    log_line("[INIT] The open windows did not end within " + std::to_string(close_signal_grace.count()) +
                 " ms of the close signal: saving and ending now",
             Log_Level::error);
    if (main_frame)
        main_frame->save_before_forced_exit();
    log_line("[INIT] Exiting Application", Log_Level::info);
    if (forced_exit_action) {
        forced_exit_action();
        return;
    }
    std::cout.flush();
    if (log_file_open())
        flush_log_file();
    ::_exit(0);
}

// A close signal closes the window as its close does, but only once no modal window is open
// and the code that opened one has run to its end: the modal windows are ended first (as if
// cancelled), and the close waits until their loops have unwound, so nothing goes on working
// in a destroyed window. The program then leaves its main loop whatever other window is up.
void close_after_modal_windows()
{
    if (forced_exit_done)
        return;
    if (!main_frame) {
        // The window is still being built: its boxes end, and it closes once it stands.
        close_signal_pending = true;
        end_modal_windows();
        return;
    }
    const auto try_again = [](int ms) {
        if (std::chrono::steady_clock::now() - close_signal_time >= close_signal_grace) {
            force_exit_after_signal();
            return;
        }
        if (!signal_retry_timer) {
            signal_retry_timer = std::make_unique<wxTimer>();
            signal_retry_timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) { close_after_modal_windows(); });
        }
        signal_retry_timer->StartOnce(ms);
    };
    const wxEventLoopBase* main_loop = wxTheApp->GetMainLoop();
    const bool nested = main_loop && wxEventLoopBase::GetActive() != main_loop;
    if (end_modal_windows() || nested) {
        try_again(20);
        return;
    }
    main_frame->end_capture_dialog_on_signal();
    main_frame->close_on_signal();
    if (main_frame && main_frame->closing)
        wxTheApp->ExitMainLoop();
    else if (main_frame)
        try_again(500);   // the window refused to close (a shutter loop still runs): asked again
}

void on_close_signal(int signo)
{
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

void install_message_service()
{
    if (const char* path = std::getenv("ORV_TEST_MESSAGE_LOG"); path && *path)
        Orvantel::set_message_service(std::make_shared<Recording_Message_Service>(path));
    else {
        Orvantel::install_wx_message_service();
        // The program's own boxes (check box, choices, text entry) over the toolkit's.
        install_qz_message_service();
    }
}

// A library folder is trusted only when it is a directory that belongs to us or to root and
// that nobody else may write into.
bool trusted_folder(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

void ignore_broken_pipes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

void install_close_signals()
{
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0) {
        log_line("[INIT] Unable to watch for close signals: " + Orvantel::errno_text(), Log_Level::error);
        return;
    }
    closing_by_signal = false;
    forced_exit_done = false;
    Orvantel::set_close_requested(false);
    if (!close_hook) {
        close_hook = new Close_Signal_Hook;
        close_hook->Register();
    }
    signal_watcher = std::thread([] {
        const int read_end = signal_pipe[0];
        bool signalled = false;
        auto deadline = std::chrono::steady_clock::now();
        for (;;) {
            int wait_ms = -1;
            if (signalled)
                wait_ms = int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         deadline - std::chrono::steady_clock::now())
                                                         .count()));
            pollfd fd{read_end, POLLIN, 0};
            const int ready = ::poll(&fd, 1, wait_ms);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                // The GUI thread never got to the close (it is stuck outside any loop): the
                // program ends without it rather than never.
                log_line("[INIT] The program did not close within " + std::to_string(close_signal_hard_limit.count()) +
                             " ms of the close signal: ending without saving",
                         Log_Level::error);
                std::cout.flush();
                ::_exit(1);
            }
            char byte = 0;
            if (ready < 0 || ::read(read_end, &byte, 1) != 1 || byte == 0)
                break;   // the program is ending
            const int signo = byte;
            // Heard at once by the busy waits, whose turns of the toolkit do not run the call below.
            Orvantel::set_close_requested(true);
            if (!signalled) {
                signalled = true;
                deadline = std::chrono::steady_clock::now() + close_signal_hard_limit;
            }
            if (wxTheApp)
                wxTheApp->CallAfter([signo] {
                    log_line("[INIT] Close signal " + std::to_string(signo) + " received", Log_Level::info);
                    if (!closing_by_signal) {
                        closing_by_signal = true;
                        close_signal_time = std::chrono::steady_clock::now();
                    }
                    close_after_modal_windows();
                });
        }
    });
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
}

void remove_close_signals()
{
    Orvantel::set_close_requested(false);
    if (!signal_watcher.joinable())
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
    const char stop = 0;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &stop, 1);
    signal_watcher.join();
    if (close_hook) {
        close_hook->Unregister();
        delete close_hook;
        close_hook = nullptr;
    }
    closing_by_signal = false;
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
}

void set_close_signal_limits(std::chrono::milliseconds grace, std::chrono::milliseconds hard_limit,
                             std::function<void()> forced_exit)
{
    close_signal_grace = grace;
    close_signal_hard_limit = hard_limit;
    forced_exit_action = std::move(forced_exit);
}

size_t open_modal_windows()
{
    return close_hook ? close_hook->open_count() : 0;
}

wxAppConsole* create_app()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Orvantel Zivizuv");
    return new Orvantel_Startup;
}

Orvantel_Startup& get_app()
{
    return *static_cast<Orvantel_Startup*>(wxApp::GetInstance());
}

Orvantel_Startup::Orvantel_Startup()
{
    Orvantel::init_version_record(version_record);
}

Orvantel_Startup::~Orvantel_Startup()
{
    if (restart_requested) {
        // The program's own executable with the options it was started with (a console switch
        // stays on): an argument vector, no shell.
        std::vector<std::string> command = restart_command();
        std::vector<char*> args;
        for (std::string& a : command)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, command.front().c_str(), nullptr, nullptr, args.data(), environ) != 0)
            log_line("[INIT] Unable to restart " + command.front(), Log_Level::error);
    }
    Orvantel::free_version_record(version_record);
}

namespace {
std::vector<std::string> program_arguments;   // the command line after the program's name
}

void remember_program_arguments(int argc, char** argv)
{
    program_arguments.clear();
    for (int i = 1; i < argc && argv[i]; ++i)
        program_arguments.emplace_back(argv[i]);
}

std::vector<std::string> restart_command()
{
    std::vector<std::string> command{Orvantel::executable_path()};
    command.insert(command.end(), program_arguments.begin(), program_arguments.end());
    return command;
}

int console_switch(int argc, char** argv)
{
    if (argc < 2 || !argv[1])
        return console_none;
    const std::string first = argv[1];
    if (first == "-D1")
        return console_colour;
    if (first == "-D2")
        return console_plain;
    return console_none;
}

bool check_launcher()
{
    const char* value = std::getenv(launcher_variable);
    if (value && std::string(value) == launcher_token)
        return true;
    Orvantel::message_box("Starting the application directly from this binary is not supported.\n\n"
                          "You must start the application by using the Orvantel-Zivizuv binary.",
                          "Message", wxOK | wxCENTRE);
    return false;
}

bool parse_debug_state(const std::string& contents)
{
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        try {
            return std::stoi(line) != 0;
        } catch (const std::exception&) {
            // Not a number: the next line decides.
        }
    }
    return false;
}

bool read_debug_state()
{
    const std::string path = Orvantel::debug_state_path();
    const Orvantel::Stored_File file = Orvantel::read_stored_file(path, 4096);
    if (file.state == Orvantel::Stored_File::State::unusable) {
        // A link, a pipe or a folder in its place: left alone, and the user is told.
        Orvantel::note_unreadable_file(path, file.problem);
        return false;
    }
    return parse_debug_state(file.bytes);
}

void print_system_banner(Orvantel::Version_Record& record)
{
    std::istringstream lines(Orvantel::system_banner(record));
    std::string line;
    while (std::getline(lines, line))
        std::cout << line << std::endl;
}

void report_env_failure(const std::string& value, const std::string& name)
{
    Orvantel::message_box("Unable to define " + name + ". DSLR cameras will not function until this problem is solved.",
                          "Message", wxOK | wxCENTRE);
    log_line("[INIT] " + name + " failed to set: " + value, Log_Level::info);
}

void set_dslr_camlibs()
{
    const std::string folder = Orvantel::executable_folder();
    const std::string camlibs = folder + "/camlibs/2.5.31";
    const std::string iolibs = folder + "/camlibs/0.12.2";
    // libgphoto2 loads driver code from these folders: point it at our own copies only when
    // they exist and nobody else can change them; otherwise Debian's own folders are used.
    if (!trusted_folder(folder + "/camlibs") || !trusted_folder(camlibs) || !trusted_folder(iolibs)) {
        log_line("[INIT] DSLR Camlibs = (libgphoto2 default) ISLibs = (libgphoto2 default)", Log_Level::info);
        return;
    }
    if (::setenv("CAMLIBS", camlibs.c_str(), 1) != 0)
        report_env_failure(camlibs, "CAMLIBS");
    if (::setenv("IOLIBS", iolibs.c_str(), 1) != 0)
        report_env_failure(iolibs, "IOLIBS");
    log_line("[INIT] DSLR Camlibs = " + camlibs + " ISLibs = " + iolibs, Log_Level::info);
}

void keep_dslr_plugins_loaded()
{
#if defined(ORV_ADDRESS_SANITIZER)
    // libgphoto2 opens its camera and port plugins while it lists cameras and closes them again;
    // what they allocated and keep is reported at exit with frames of unloaded code, which no
    // suppression can name. Opened here first and never unloaded, their frames stay named
    // (scripts/lsan.supp), and a leak of our own is still reported.
    const char* camlibs = std::getenv("CAMLIBS");
    const char* iolibs = std::getenv("IOLIBS");
    for (const std::string& folder : {std::string(camlibs ? camlibs : ORV_GPHOTO2_CAMLIBS),
                                     std::string(iolibs ? iolibs : ORV_GPHOTO2_IOLIBS)}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".so")
                ::dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        }
    }
#endif
}

void apply_dark_mode(bool follow_system)
{
    if (follow_system) {
        if (wxSystemSettings::GetAppearance().IsDark()) {
            log_line(std::string("[INIT] ") + Orvantel::platform_name + " operating in dark mode", Log_Level::info);
        } else {
            text_border_style = wxBORDER_THEME;
            panel_border_style = wxBORDER_THEME;
            button_border_style = wxBORDER_THEME;
            log_line(std::string("[INIT] ") + Orvantel::platform_name + " operating in light mode", Log_Level::info);
        }
        log_line(std::string("[INIT] ") + Orvantel::platform_name + " dark mode is auto", Log_Level::info);
        return;
    }
    // GTK's own switch; the toolkit library has loaded GTK already, so look it up in place.
    using settings_fn = void* (*)();
    using set_fn = void (*)(void*, const char*, ...);
    auto get_settings = reinterpret_cast<settings_fn>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
    auto object_set = reinterpret_cast<set_fn>(dlsym(RTLD_DEFAULT, "g_object_set"));
    if (get_settings && object_set) {
        if (void* settings = get_settings())
            object_set(settings, "gtk-application-prefer-dark-theme", 1, nullptr);
    }
    log_line(std::string("[INIT] ") + Orvantel::platform_name + " dark mode is always on", Log_Level::info);
}

std::string main_window_title(Orvantel::Version_Record& record)
{
    return std::string("Orvantel Zivizuv") + " (" + Orvantel::get_software_version(record) + ")" +
           (file_log_enabled || console_log_enabled ? " (debug)" : "") + " for " + Orvantel::platform_name;
}

void report_fatal_exception(const std::string& text)
{
    std::cout << "\33[1;" << "33" << "m" << "Unhandled Exception: " << text << "\33[0m" << std::endl;
    Orvantel::message_box("Critical Error.\n\nAn unhandled exception has occurred. The exact error message is "
                          "detailed below, please contact the developer and provide this information.\n\n" +
                              text + "\n\nThe application will now terminate.",
                          "Critical Error", wxOK | wxICON_ERROR | wxCENTRE);
}

std::string current_exception_text()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (int code) {
        // Some camera drivers throw their error code.
        return "error code " + std::to_string(code);
    } catch (...) {
        return "No further information";
    }
}

void report_handler_exception(const std::string& text)
{
    log_line("[MAIN] An event handler failed, the program goes on: " + text, Log_Level::error);
    Orvantel::message_box("An error occurred while carrying out the last request. The exact error is detailed "
                          "below.\n\n" +
                              text +
                              "\n\nOrvantel Zivizuv goes on. If this error continues, restart the software and "
                              "contact the developer.",
                          "Error", wxOK | wxICON_ERROR | wxCENTRE, main_frame);
}

void Orvantel_Startup::HandleEvent(wxEvtHandler* handler, wxEventFunction function, wxEvent& event) const
{
    try {
        wxApp::HandleEvent(handler, function, event);
    } catch (...) {
        report_handler_exception(current_exception_text());
    }
}

bool Orvantel_Startup::OnExceptionInMainLoop()
{
    report_handler_exception(current_exception_text());
    return true;
}

void Orvantel_Startup::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                       const wxChar* msg)
{
    const auto text = [](const wxChar* s) { return s ? wxString(s).utf8_string() : std::string(); };
    std::string place = text(file) + "(" + std::to_string(line) + ")";
    if (func && *func)
        place += " in " + text(func) + "()";
    // One failing check in a paint or timer handler would repeat many times a second.
    static std::mutex lock;
    static std::map<std::string, int> seen;
    constexpr int logged_per_place = 10;
    int count = 0;
    {
        std::lock_guard guard(lock);
        count = ++seen[place];
    }
    if (count > logged_per_place)
        return;
    std::string line_text = "[MAIN] Toolkit assertion at " + place + ": \"" + text(cond) + "\" failed";
    if (msg && *msg)
        line_text += ": " + text(msg);
    line_text += count == logged_per_place ? " (not logged again)" : "; the program goes on";
    log_line(line_text, Log_Level::error);
}

bool Orvantel_Startup::OnInit()
{
    install_message_service();
    if (!check_launcher())
        return false;
    install_crash_handler();
    file_log_enabled = read_debug_state();
    print_system_banner(version_record);
    set_dslr_camlibs();
    keep_dslr_plugins_loaded();
    try {
        bool follow_system = true;
        Orvantel::read_darkmode_option(follow_system);
        apply_dark_mode(follow_system);
    } catch (const std::exception&) {
        apply_dark_mode(true);
        log_line(std::string("[INIT] ") + Orvantel::platform_name + " dark mode value is unknown, setting auto",
                 Log_Level::info);
    }
    return create_main_window();
}

bool Orvantel_Startup::create_main_window()
{
    log_line("\n\n[INIT] Initialising wxWidgets", Log_Level::info);
    font_size_addition = Orvantel::read_font_size_addition();
    restart_requested = false;

    // The instance lock lives with the settings. A HOME that cannot take it (read-only) gets
    // the program's own box, not the toolkit's, and the program starts without the check.
    bool another_running = false;
    std::string lock_problem;
    instance_lock = std::make_unique<Orvantel::Instance_Lock>();
    try {
        Orvantel::ensure_settings_folder();
        const std::string path =
            Orvantel::settings_folder() + "/orvantel-zivizuv-" + wxGetUserId().utf8_string() + ".lock";
        switch (instance_lock->acquire(path)) {
        case Orvantel::Instance_Lock::Result::held: break;
        case Orvantel::Instance_Lock::Result::held_by_another: another_running = true; break;
        case Orvantel::Instance_Lock::Result::failed: lock_problem = instance_lock->problem(); break;
        }
    } catch (const std::exception& e) {
        lock_problem = e.what();
        log_line(std::string("[INIT] Settings folder unavailable: ") + e.what(), Log_Level::error);
    }
    if (!lock_problem.empty()) {
        instance_lock.reset();
        Orvantel::message_box("Unable to create the instance lock file in the settings folder:\n\n" +
                                  Orvantel::settings_folder() + "\n(" + lock_problem +
                                  ")\n\nOrvantel Zivizuv will start, but cannot tell whether another instance is "
                                  "running and may be unable to save its settings.",
                              "Warning", wxOK | wxICON_WARNING | wxCENTRE);
        log_line("[INIT] Unable to create the instance lock file: " + lock_problem, Log_Level::error);
    }
    if (another_running) {
        const int answer = Orvantel::message_box(
            "You have started a second instance of Orvantel Zivizuv.\n\nThis instance will be independent of the "
            "instance already running, all configuration will start at default values and a new 'Orvantel_DATA' "
            "directory will be created when data are saved.\n\nDo you want to run a second instance of Orvantel "
            "Zivizuv?",
            "Additional Instance", wxYES_NO | wxICON_QUESTION);
        log_line("[INIT] Multiple versions running", Log_Level::info);
        instance_number = 1;
        instance_lock.reset();
        if (answer != wxYES)
            return false;
    }

    delete wxLog::SetActiveTarget(new wxLogStream(&std::cout));
    install_close_signals();

    try {
        auto* frame = new UI__Orvantel_Capture(Orvantel::to_wx(main_window_title(version_record)));
        if (frame->closing)   // the frame could not be built, or the start-up check asked to close
            return false;
        main_frame = frame;
        frame->Show(true);
        SetTopWindow(frame);
        if (close_signal_pending)
            CallAfter([] { close_after_modal_windows(); });
    } catch (const std::exception& e) {
        report_fatal_exception(e.what());
        return false;
    } catch (...) {
        report_fatal_exception("No further information");
        return false;
    }

    // Test hook: ORV_TEST_CLOSE_AFTER_MS closes the main window through the toolkit's usual
    // close request, as a user closing it would.
    if (const char* ms = std::getenv("ORV_TEST_CLOSE_AFTER_MS"); ms && *ms) {
        test_close_timer = std::make_unique<wxTimer>();
        test_close_timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            if (main_frame)
                main_frame->Close();
        });
        test_close_timer->StartOnce(std::max(1, std::atoi(ms)));
    }
    // Test hook: ORV_TEST_TOOLKIT_ASSERTION fails one of the toolkit's checks once the window
    // runs, as a toolkit fault would.
    if (const char* text = std::getenv("ORV_TEST_TOOLKIT_ASSERTION"); text && *text) {
        const wxString message = Orvantel::to_wx(text);
        CallAfter([message] { wxFAIL_MSG(message); });
    }
    return true;
}

int Orvantel_Startup::OnExit()
{
    remove_close_signals();
    signal_retry_timer.reset();
    test_close_timer.reset();
    instance_lock.reset();
    log_line("[INIT] Exiting Application", Log_Level::info);
    return 0;
}

int Orvantel_Startup::FilterEvent(wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (main_frame && (type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP))
        main_frame->on_roi_key(static_cast<wxKeyEvent&>(event));
    return -1;
}

int program_entry(int argc, char** argv)
{
    // OpenGL contexts live on worker threads; Xlib must know before anything opens a display.
    XInitThreads();
    ::setenv("GDK_BACKEND", "x11", 0);
    ignore_broken_pipes();
    remember_program_arguments(argc, argv);

    switch (console_switch(argc, argv)) {
    case console_colour:
        console_log_enabled = true;
        console_colour_enabled = true;
        break;
    case console_plain:
        console_log_enabled = true;
        console_colour_enabled = false;
        break;
    default:
        break;
    }

    wxApp::SetInitializerFunction(create_app);
    const int code = wxEntry(argc, argv);
    remove_close_signals();   // also when start-up ended before the event loop

    close_log_file();
    std::cout << "--------->>>> Application ended" << std::endl;
    return code;
}

void end_process(int code)
{
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
#if defined(ORV_ADDRESS_SANITIZER)
    // The leak check would have run at exit.
    __lsan_do_leak_check();
#endif
    ::_exit(code);
}
