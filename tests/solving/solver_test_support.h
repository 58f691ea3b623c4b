#pragma once
// What the solver tests share: a window stand-in that collects the solver's queued events,
// the program's log captured into a file, and a test folder.
#include "app/log.h"
#include "app/orv_events.h"
#include "solving/astrometrics.h"

#include <wx/app.h>
#include <wx/event.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace solver_test {

struct Seen {
    int id = 0;
    std::string text;
    int value = -1;
    bool flag = false;
    double ra = 0, dec = 0;
    std::string detail;
};

// Stands where a window would: the solver queues its events here, the test drains them.
class Event_Sink : public wxEvtHandler {
public:
    Event_Sink() { Bind(EVT_ORV_QZ, &Event_Sink::on_event, this); }

    // The application's own delivery: a handler asked directly with nothing queued would keep
    // its queue's lock. A console application object here: wxTheApp would name it as the GUI one.
    std::vector<Seen> drain()
    {
        wxAppConsole* app = wxAppConsole::GetInstance();
        while (app && app->HasPendingEvents())
            app->ProcessPendingEvents();
        return events;
    }
    // Drains until `done` holds for the events so far (true) or the bound passes (false).
    bool wait_for(const std::function<bool(const std::vector<Seen>&)>& done, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done(drain())) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Waits for the first event with one of the ids and returns its index in events().
    int wait_for_id(std::initializer_list<int> ids, int seconds = 60)
    {
        int found = -1;
        wait_for(
            [&](const std::vector<Seen>& seen) {
                for (size_t i = 0; i < seen.size(); ++i)
                    for (int id : ids)
                        if (seen[i].id == id) {
                            found = static_cast<int>(i);
                            return true;
                        }
                return false;
            },
            seconds);
        return found;
    }
    std::vector<int> ids()
    {
        std::vector<int> out;
        for (const Seen& s : drain())
            out.push_back(s.id);
        return out;
    }

private:
    void on_event(Orv_QZ_Event& e)
    {
        events.push_back({e.GetId(), e.GetString().utf8_string(), Orvantel_Astrometry::event_solver_kind(e), e.flag,
                          Orvantel_Astrometry::event_ra_degrees(e), Orvantel_Astrometry::event_dec_degrees(e),
                          Orvantel_Astrometry::event_detail(e).utf8_string()});
    }
    std::vector<Seen> events;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The program's log into a file of the test home for as long as the object lives.
class Log_File {
public:
    Log_File() : path(std::string(std::getenv("HOME")) + "/program.log")
    {
        open_log_file(path);
        file_log_enabled = true;
    }
    ~Log_File()
    {
        file_log_enabled = false;
        close_log_file();
    }
    std::string text() const
    {
        flush_log_file();
        return read_file(path);
    }

private:
    std::string path;
};

// A fresh folder below the test home.
inline std::string test_folder(const std::string& name)
{
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

} // namespace solver_test
