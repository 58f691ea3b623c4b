#pragma once
// What the main-window tests share: the test home, reading a file back, the frame shown as a
// user first sees it, the program's log captured into a file (the console switch writes it to
// standard output) and the lines its log pane shows, GTK's critical faults, and a message
// service that records the boxes. What
// they do to the windows and wait for is the window tests' own (window_test/window_test.h).
#include "app/log.h"
#include "app/message_service.h"
#include "window_test/window_test.h"

#include <wx/app.h>
#include <wx/glcanvas.h>
#include <wx/listbox.h>
#include <wx/window.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace frame_test {

inline std::string home() { return std::getenv("HOME"); }

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often `needle` stands in `text`.
inline size_t occurrences(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Whether every OpenGL canvas below `window` that is shown has its X window yet. The toolkit
// realises a shown frame's children on later passes of its loop; until then the preview cannot
// make its context current, which no user meets (nobody clicks before the window is there).
inline bool canvases_realised(wxWindow* window)
{
    if (auto* canvas = dynamic_cast<wxGLCanvas*>(window))
        if (canvas->wxWindow::IsShownOnScreen() && canvas->GetXWindow() == 0)
            return false;
    for (wxWindow* child : window->GetChildren())
        if (!canvases_realised(child))
            return false;
    return true;
}

// Shows `frame` and waits until it stands on the screen as a user would first see it.
inline bool show(wxWindow* frame)
{
    frame->Show(true);
    return window_test::pump_until([frame] { return canvases_realised(frame); }, 60);
}

// The program's log into `path` (standard output redirected, the console log on) until stop().
class Log_Capture {
public:
    void start(const std::string& path)
    {
        file = path;
        std::fflush(stdout);
        saved_stdout = ::dup(1);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
        ::console_log_enabled = true;
        ::console_colour_enabled = false;
    }
    void stop()
    {
        std::fflush(stdout);
        ::console_log_enabled = false;
        ::dup2(saved_stdout, 1);
        ::close(saved_stdout);
        saved_stdout = -1;
    }
    std::string text() const
    {
        std::fflush(stdout);
        return read_file(file);
    }

private:
    std::string file;
    int saved_stdout = -1;
};

// The critical faults GTK and the libraries under it report (what they print as
// "Gtk-CRITICAL" and the like), recorded instead of printed while this lives.
class Toolkit_Criticals {
public:
    Toolkit_Criticals()
    {
        using set_fn = unsigned (*)(const char*, int, void (*)(const char*, int, const char*, void*), void*);
        const auto set = reinterpret_cast<set_fn>(dlsym(RTLD_DEFAULT, "g_log_set_handler"));
        constexpr int critical = 1 << 3;   // G_LOG_LEVEL_CRITICAL
        for (const char* domain : domains)
            handlers.push_back(set ? set(domain, critical, &record, this) : 0);
    }
    ~Toolkit_Criticals()
    {
        using remove_fn = void (*)(const char*, unsigned);
        const auto remove = reinterpret_cast<remove_fn>(dlsym(RTLD_DEFAULT, "g_log_remove_handler"));
        for (size_t i = 0; remove && i < handlers.size(); ++i)
            if (handlers[i])
                remove(domains[i], handlers[i]);
    }
    Toolkit_Criticals(const Toolkit_Criticals&) = delete;
    Toolkit_Criticals& operator=(const Toolkit_Criticals&) = delete;
    std::vector<std::string> seen() const
    {
        std::lock_guard guard(lock);
        return messages;
    }

private:
    static void record(const char* domain, int, const char* message, void* self)
    {
        auto* me = static_cast<Toolkit_Criticals*>(self);
        std::lock_guard guard(me->lock);
        me->messages.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
    }
    static constexpr const char* domains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO", "Pango"};
    std::vector<unsigned> handlers;
    mutable std::mutex lock;
    std::vector<std::string> messages;
};

// The lines of the main window's log pane (its first list: the Orv view), newest first.
inline std::vector<std::string> log_pane(wxWindow* frame)
{
    auto* list = window_test::find_child<wxListBox>(frame);
    return list ? window_test::items(list) : std::vector<std::string>();
}

// Records every box; answers Yes to the questions whose title is listed, the default otherwise.
class Answering_Service : public Orvantel::Message_Service {
public:
    Orvantel::Message_Answer show(const Orvantel::Message_Request& request) override
    {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        Orvantel::Message_Answer answer = Orvantel::default_answer(request);
        if (std::find(yes_titles.begin(), yes_titles.end(), request.title) != yes_titles.end())
            answer.button = Orvantel::Message_Answer_Button::yes;
        return answer;
    }
    std::vector<Orvantel::Message_Request> requests() const
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    std::vector<std::string> yes_titles;

private:
    mutable std::mutex mutex;
    std::vector<Orvantel::Message_Request> seen;
};

} // namespace frame_test
