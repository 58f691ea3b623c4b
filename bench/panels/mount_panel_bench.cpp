// What the GUI thread spends on one position report of the mount (55000043) in the mount
// panel: the read-out with altitude and azimuth, and the re-layouts of the side-panel column
// the panel asks for (done here as the main window does them). The panel stands expanded on
// its read-out page in a scrolled column, as in the main window. Goal: under 1 ms per report.
// Under Xvfb:
//   xvfb-run -a build/bench/panels_bench
#include "app/advanced_config.h"
#include "app/main_settings.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "astro/observer_site.h"
#include "solving/frame_records.h"
#include "panels/controls_mount.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/wupdlock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

void settle()
{
    for (int i = 0; i < 20; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

void click(wxWindow* panel, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(panel->FindWindow(id));
    panel->GetEventHandler()->ProcessEvent(event);
}

void BM_PositionReports(benchmark::State& state)
{
    const int reports = int(state.range(0));
    Orvantel::Advanced_Config config;
    Orvantel::Main_Settings settings;
    Orvantel_ADV::Observer_Site site;
    site.latitude = 51.5;
    site.longitude = -2.0;
    site.set = true;
    Orvantel::Mount_Target target;
    Orvantel_Device::Device_Mount* mount = nullptr;

    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1200, 1000));
    auto* column = new wxScrolledWindow(frame, wxID_ANY);
    auto* column_sizer = new wxBoxSizer(wxVERTICAL);
    column->SetSizer(column_sizer);
    column->SetScrollRate(5, 5);
    auto* frame_sizer = new wxBoxSizer(wxHORIZONTAL);
    frame_sizer->Add(column, 0, wxEXPAND);
    frame->SetSizer(frame_sizer);
    int relayouts = 0;
    // The main window's answer to 55000025.
    frame->Bind(EVT_ORV_QZ, [&](Orv_QZ_Event&) {
        ++relayouts;
        wxWindowUpdateLocker freeze(column);
        column->FitInside();
        column->Layout();
    }, 55000025);
    frame->Bind(EVT_ORV_QZ, [](Orv_QZ_Event&) {}, 55000020);
    auto* panel = new Controls_Mount(column, &config, &settings, &site, &target, nullptr, nullptr, nullptr, &mount);
    column_sizer->Add(panel, 0, wxEXPAND);
    frame->Show();
    click(panel, Orvantel_Panels::id_minimise);
    click(panel, Orvantel_Panels::id_first_submenu + 1);
    settle();

    double ra = 10.0;
    for (auto _ : state) {
        relayouts = 0;
        const auto start = Clock::now();
        for (int i = 0; i < reports; ++i) {
            Orv_QZ_Event report(EVT_ORV_QZ, Orvantel::Ids::qz_mount_position);
            report.real1 = ra;
            report.real2 = 45.0 + 0.001 * i;
            report.SetString("Telescope Simulator");
            ra += 0.0005;
            panel->GetEventHandler()->AddPendingEvent(report);
        }
        // Every report and every re-layout it asked for, delivered as the event loop does.
        while (wxTheApp->HasPendingEvents())
            wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        const auto took = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        state.counters["ms_per_report"] = std::chrono::duration<double, std::milli>(took).count() / reports;
        state.counters["relayouts"] = relayouts;
    }
    frame->Destroy();
    settle();
}
BENCHMARK(BM_PositionReports)->Arg(1000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "panels_bench: no X display (run under xvfb-run)\n");
        return 0;
    }
    static int wx_argc = 1;
    static char name[] = "panels_bench";
    static char* wx_argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(wx_argc, wx_argv))
        return 1;
    wxTheApp->CallOnInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
