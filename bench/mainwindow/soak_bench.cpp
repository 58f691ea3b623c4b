// A night's capture loop on the real main window with the simulated camera, a few hundred
// times over: each loop a capture run in every output format of the capture dialog, a snapshot
// and a restart of the stream, and every fifth loop the camera connected again. What the
// process keeps is read after every loop: the resident memory, and the heap the allocator has
// handed out (what the program holds) apart from what it keeps free for later (fragmentation).
// Goal: from the tenth loop on both are flat within their noise (the growth per loop is the
// slope of a straight line through them). Runs under an X display:
//   xvfb-run -a -s "-screen 0 1600x1200x24 +extension GLX -noreset" env LIBGL_ALWAYS_SOFTWARE=1
//     build/bench/soak_bench [--benchmark_counters_tabular=true]
// ORV_SOAK_LOOPS sets the number of loops (default 300); ORV_SOAK_CSV names a file for the
// figures of every loop. The program's settings and captures live in a temporary HOME.
#include "mainwindow/main_frame.h"

#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "camera/cam_processor.h"
#include "dialogs/camera/camera_connection_logic.h"
#include "dialogs/camera/camera_sdk.h"
#include "dialogs/camera/ui_capture_dialog.h"
#include "drivers/cam_simulator.h"
#include "entry/startup.h"
#include "mainwindow/window_ids.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/glcanvas.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/toplevel.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Soak_App : public Orvantel_Startup {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

// Every box the program shows gets the answer nobody-there gives it; each title is counted.
class Counting_Boxes : public Orvantel::Message_Service {
public:
    Orvantel::Message_Answer show(const Orvantel::Message_Request& request) override
    {
        if (seen[request.title]++ == 0)
            std::fprintf(stderr, "soak_bench: box \"%s\": %s\n", request.title.c_str(), request.text.c_str());
        return Orvantel::default_answer(request);
    }
    std::map<std::string, int> seen;
};

struct Sample_Folder : Orvantel::Connection_Prompts {
    std::optional<std::string> simulator_folder(const std::string& start_folder) override
    {
        return start_folder.empty() ? Orvantel::cam_Simulator::built_in_sample_folder("mono", ORV_BIN_DIR)
                                    : start_folder;
    }
};

// The toolkit's turns as its main loop gives them, idle time too: a closed dialog is deleted
// there (without it every capture dialog of the night would stay).
bool pump_until(const std::function<bool()>& done, double seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void pump_for(double seconds)
{
    pump_until([] { return false; }, seconds);
}

bool canvases_realised(wxWindow* window)
{
    if (auto* canvas = dynamic_cast<wxGLCanvas*>(window))
        if (canvas->wxWindow::IsShownOnScreen() && canvas->GetXWindow() == 0)
            return false;
    for (wxWindow* child : window->GetChildren())
        if (!canvases_realised(child))
            return false;
    return true;
}

// A click on an enabled button, as the mouse gives it; false when it stayed disabled.
bool click(wxWindow* parent, int id)
{
    wxWindow* button = parent->FindWindow(id);
    if (!button || !pump_until([&] { return button->IsEnabled(); }, 60))
        return false;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
    return true;
}

// The simulated camera chosen in the connection logic as the user does, without its window.
int connect_simulator(UI__Orvantel_Capture* frame, std::unique_ptr<Orvantel::Cam_Processor>& slot,
                      int& monitor_class, bool& monitor_on)
{
    using namespace Orvantel;
    Camera_Connection_Options options;
    options.prompts = std::make_shared<Sample_Folder>();
    for (int s = 0; s < camera_sdk_count; ++s)
        if (s != sdk_simulator)
            options.factory.set_maker(s, nullptr);
    Camera_Connection_Logic logic(nullptr, slot, frame->settings, frame->get_advanced_config(), monitor_class,
                                  monitor_on, std::move(options));
    logic.start();
    const auto& cameras = logic.view().cameras;
    const auto at = std::find(cameras.begin(), cameras.end(), "Orv Camera Simulator ( Simulated Camera )");
    if (at == cameras.end())
        return 1;
    logic.on_camera_chosen(int(at - cameras.begin()));
    logic.on_format_selected(0);
    logic.on_resolution_selected(0);
    monitor_on = false;
    return logic.on_connect() ? 0 : 1;
}

// The main window's first log list: the Orv view of the log pane.
wxListBox* orv_log_list(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* list = dynamic_cast<wxListBox*>(child))
            return list;
        if (wxListBox* found = orv_log_list(child))
            return found;
    }
    return nullptr;
}

// Every window under `window`, itself included.
unsigned window_count(wxWindow* window)
{
    unsigned count = 1;
    for (wxWindow* child : window->GetChildren())
        count += window_count(child);
    return count;
}

struct Memory {
    unsigned log_lines = 0;      // rows of the log pane's Orv view
    unsigned top_levels = 0;     // the program's top-level windows, shown or not
    unsigned windows = 0;        // every window under them
    double resident_mb = 0;
    double heap_in_use_mb = 0;   // handed out by the allocator (mmapped blocks too)
    double heap_free_mb = 0;     // kept by the allocator for later
};

Memory memory_now()
{
    Memory m;
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    m.resident_mb = double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
    const struct mallinfo2 info = ::mallinfo2();
    m.heap_in_use_mb = double(info.uordblks + info.hblkhd) / 1e6;
    m.heap_free_mb = double(info.fordblks) / 1e6;
    for (wxWindow* top : wxTopLevelWindows) {
        ++m.top_levels;
        m.windows += window_count(top);
    }
    return m;
}

// The slope of the least-squares line through the values, per step.
double slope(const std::vector<double>& values)
{
    const double n = double(values.size());
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        sx += double(i);
        sy += values[i];
        sxx += double(i) * double(i);
        sxy += double(i) * values[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

std::string home() { return std::getenv("HOME"); }

// Runs of three frames into the capture folder, no time stamps in the names.
void write_settings(const std::string& save_folder)
{
    fs::create_directories(home() + "/.Orvantel");
    std::ofstream out(home() + "/.Orvantel/orvantel_settings.conf");
    out << "[Filename_Parameters]\npath=" << save_folder << "\nprefix=Soak\nindex=1\n"
        << "[Capture_Parameters]\nrun_duration_opt=0\nrun_duration_frames=3\nsave_directory_toggle=1\n"
        << "timestamp_toggle=0\n";
}

// One capture run from the capture dialog in format `format` (the dialog's format list, 8- and
// 16-bit alike); false when the run did not start or end.
bool capture_run(UI__Orvantel_Capture* frame, int format)
{
    frame->settings.Capture_Parameters.save_options_8bit = format % 6;
    frame->settings.Capture_Parameters.save_options_16bit = format % 4;
    if (!click(frame, Orvantel::Window_Ids::id_capture_data_button))
        return false;
    UI__Capture_Dialog* dialog = frame->capture_dialog;
    if (!dialog)
        return false;
    pump_for(0.05);
    if (!click(dialog, UI__Capture_Dialog::id_start))
        return false;
    const bool ended = pump_until([&] { return !dialog->logic().capturing(); }, 120);
    pump_for(0.05);
    click(dialog, UI__Capture_Dialog::id_close);
    return pump_until([&] { return !frame->capture_dialog_open.load(); }) && ended;
}

// A snapshot: its button is given back once the engine reports the image saved.
bool snapshot(UI__Orvantel_Capture* frame)
{
    if (!click(frame, Orvantel::Window_Ids::id_take_snapshot_button))
        return false;
    wxWindow* button = frame->FindWindow(Orvantel::Window_Ids::id_take_snapshot_button);
    pump_for(0.05);
    return pump_until([&] { return button->IsEnabled(); }, 120);
}

bool streaming(UI__Orvantel_Capture* frame)
{
    return pump_until([&] { return frame->capture_state.streaming_started.load(); }, 120);
}

void BM_CaptureLoopSoak(benchmark::State& state)
{
    const char* loops_text = std::getenv("ORV_SOAK_LOOPS");
    const int loops = std::max(12, loops_text ? std::atoi(loops_text) : 300);
    const char* csv_path = std::getenv("ORV_SOAK_CSV");
    std::ofstream csv;
    if (csv_path) {   // written loop by loop: a run cut short keeps its figures
        csv.open(csv_path);
        csv << "loop,resident_mb,heap_in_use_mb,heap_free_mb,log_lines,pending_deletes,top_levels,windows" << std::endl;
    }
    const std::string captures = home() + "/captures";
    write_settings(captures);
    auto boxes = std::make_shared<Counting_Boxes>();
    Orvantel::Scoped_Message_Service scoped(boxes);
    const int saved_stdout = ::dup(1);
    {   // the program's own log lines into a file of the HOME (a few million lines)
        const int fd = ::open((home() + "/program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }

    for (auto _ : state) {
        auto* frame = new UI__Orvantel_Capture("Orvantel Zivizuv soak");
        frame->Show(true);
        frame->SetSize(1500, 1100);
        if (!pump_until([frame] { return canvases_realised(frame); }, 60)) {
            state.SkipWithError("the main window did not stand");
            break;
        }
        // The telescope selector a first connect asks with is answered "don't show again".
        Orvantel::message_show_flags().show[13] = false;
        frame->run_connection_dialog = [frame](std::unique_ptr<Orvantel::Cam_Processor>& slot, int& monitor_class,
                                               bool& monitor_on) {
            return connect_simulator(frame, slot, monitor_class, monitor_on);
        };
        frame->connect_camera();
        if (!frame->current_camera() || !streaming(frame)) {
            state.SkipWithError("the simulated camera did not connect");
            break;
        }
        std::vector<Memory> figures;
        std::string failure;
        for (int loop = 1; loop <= loops && failure.empty(); ++loop) {
            for (int format = 0; format < 6 && failure.empty(); ++format)
                if (!capture_run(frame, format))
                    failure = "capture run " + std::to_string(format) + " of loop " + std::to_string(loop);
            if (failure.empty() && !snapshot(frame))
                failure = "snapshot of loop " + std::to_string(loop);
            if (failure.empty()) {
                frame->reset_processing_loop();
                if (!streaming(frame))
                    failure = "stream restart of loop " + std::to_string(loop);
            }
            if (failure.empty() && loop % 5 == 0) {
                frame->connect_camera();
                if (!frame->current_camera() || !streaming(frame))
                    failure = "reconnect of loop " + std::to_string(loop);
            }
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(captures, error))
                fs::remove_all(entry.path(), error);
            pump_for(0.2);
            figures.push_back(memory_now());
            if (wxListBox* list = orv_log_list(frame))
                figures.back().log_lines = list->GetCount();
            if (csv.is_open())
                csv << loop << ',' << figures.back().resident_mb << ',' << figures.back().heap_in_use_mb << ','
                    << figures.back().heap_free_mb << ',' << figures.back().log_lines << ','
                    << wxPendingDelete.GetCount() << ',' << figures.back().top_levels << ','
                    << figures.back().windows << std::endl;
            // A new top-level window is named: what the loop left standing.
            if (loop > 1 && figures.back().top_levels != figures[figures.size() - 2].top_levels)
                for (wxWindow* top : wxTopLevelWindows)
                    std::fprintf(stderr, "soak_bench: loop %d: top-level %s \"%s\"%s\n", loop,
                                 static_cast<const char*>(wxString(top->GetClassInfo()->GetClassName()).utf8_str()),
                                 static_cast<const char*>(top->GetLabel().utf8_str()), top->IsShown() ? "" : " (hidden)");
            if (loop == 1 || loop % 10 == 0)
                std::fprintf(stderr, "soak_bench: loop %d: resident %.1f MB, heap in use %.1f MB, free %.1f MB, %u log lines\n",
                             loop, figures.back().resident_mb, figures.back().heap_in_use_mb,
                             figures.back().heap_free_mb, figures.back().log_lines);
        }
        frame->shutdown_main_frame(false);
        pump_until([] {
            wxTheApp->ProcessIdle();
            return main_frame == nullptr;
        }, 60);
        if (!failure.empty()) {
            state.SkipWithError(("failed at the " + failure).c_str());
            break;
        }
        // From the tenth loop on: where the figures stand and how they move.
        std::vector<double> resident, in_use;
        for (size_t i = 9; i < figures.size(); ++i) {
            resident.push_back(figures[i].resident_mb);
            in_use.push_back(figures[i].heap_in_use_mb);
        }
        state.counters["loops"] = double(figures.size());
        state.counters["rss_loop10_MB"] = figures[9].resident_mb;
        state.counters["rss_last_MB"] = figures.back().resident_mb;
        state.counters["rss_max_MB"] = *std::max_element(resident.begin(), resident.end());
        state.counters["rss_KB_per_loop"] = slope(resident) * 1000;
        state.counters["heap_loop10_MB"] = figures[9].heap_in_use_mb;
        state.counters["heap_last_MB"] = figures.back().heap_in_use_mb;
        state.counters["heap_KB_per_loop"] = slope(in_use) * 1000;
        state.counters["heap_free_last_MB"] = figures.back().heap_free_mb;
        state.counters["log_lines_last"] = figures.back().log_lines;
    }
    std::fflush(stdout);
    ::dup2(saved_stdout, 1);
    ::close(saved_stdout);
}
BENCHMARK(BM_CaptureLoopSoak)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "soak_bench: no X display (run under xvfb-run)\n");
        return 0;
    }
    // The program's settings, databases and captures in a HOME of the bench's own.
    char home_template[] = "/tmp/orv-soak-XXXXXX";
    const char* private_home = ::mkdtemp(home_template);
    if (!private_home) {
        std::perror("soak_bench: mkdtemp");
        return 1;
    }
    ::setenv("HOME", private_home, 1);
    XInitThreads();
    static int wx_argc = 1;
    static char name[] = "soak_bench";
    static char* wx_argv[] = {name, nullptr};
    wxApp::SetInstance(new Soak_App());
    if (!wxEntryStart(wx_argc, wx_argv))
        return 1;
    wxTheApp->CallOnInit();
    ::console_log_enabled = true;
    ::console_colour_enabled = false;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxEntryCleanup();
    std::error_code error;
    fs::remove_all(private_home, error);
    return 0;
}
