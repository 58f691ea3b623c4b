// The crash dialog as the handler shows it once the report is on disk (under Xvfb).
#include "../app/widgets/gui_test_support.h"

#include "platform/crash_dialog.h"
#include "platform/crash_handler.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> texts_of(wxWindow* dialog)
{
    std::vector<std::string> out;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child)) out.push_back(label->GetLabel().utf8_string());
    return out;
}
} // namespace

TEST(CrashDialog, ShowsTheReportAndClosesWithOk)
{
    ORV_REQUIRE_DISPLAY();
    EXPECT_TRUE(crash_dialog_possible()) << "main thread with a GUI application";
    bool not_from_worker = true;
    std::thread([&] { not_from_worker = !crash_dialog_possible(); }).join();
    EXPECT_TRUE(not_from_worker);

    std::vector<std::string> labels;
    std::string report_shown;
    wxSize report_size;
    Orv_Test::when_modal<wxDialog>([&](wxDialog* dialog) {
        for (int i = 0; i < 10; ++i) {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        labels = texts_of(dialog);
        for (wxWindow* child : dialog->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
                report_shown = text->GetValue().utf8_string();
                report_size = text->GetSize();
            }
        const std::string shot = (Orv_Test::artifact_dir() / "crash_dialog.png").string();
        EXPECT_EQ(std::system(("import -window root \"" + shot + "\"").c_str()), 0);
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        dialog->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
    });
    show_crash_dialog("Orvantel Zivizuv Crash Report", "", "Please copy the report.", "2.99.130",
                      "(SSE2 Microarchitecture)", "2025-03-14T21-05-09", "Access Violation",
                      "Exception: Access Violation\n\nTime Stamp: 2025-03-14T21-05-09\n");
    ASSERT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels[0], "Orvantel Zivizuv Crashed");
    EXPECT_EQ(labels[1], "Software Version     : 2.99.130");
    EXPECT_EQ(labels[2], "Operating System     : Linux");
    EXPECT_EQ(labels[4], "Timestamp            : 2025-03-14T21-05-09");
    EXPECT_EQ(labels[5], "Exception:           : Access Violation");
    EXPECT_EQ(labels[6], "Log Location: <ERROR>");
    EXPECT_EQ(report_shown, "Exception: Access Violation\n\nTime Stamp: 2025-03-14T21-05-09\n");
    EXPECT_EQ(report_size, wxSize(850, 300));
}

namespace {
volatile int* volatile g_null = nullptr;

// The crashing program: a GUI application whose main thread dies.
int crash_child_main()
{
    static int argc = 1;
    static char name[] = "orv-crash-child";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) return 3;
    wxTheApp->CallOnInit();
    install_crash_handler();
    *g_null = 1;
    return 0;
}

bool centre_of_screen_is_drawn(const fs::path& shot)
{
    if (std::system(("import -window root \"" + shot.string() + "\"").c_str()) != 0) return false;
    wxImage image;
    if (!image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG)) return false;
    std::set<unsigned long> colours;
    for (int y = image.GetHeight() / 2 - 50; y < image.GetHeight() / 2 + 50; ++y)
        for (int x = image.GetWidth() / 2 - 200; x < image.GetWidth() / 2 + 200; ++x)
            colours.insert((unsigned long)image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y));
    return colours.size() > 5;
}
} // namespace

// The whole sequence in a separate program: report first, then the dialog stays up until the
// user answers it (here: until the test ends the child).
TEST(CrashDialog, CrashingGuiProgramWritesItsReportThenShowsTheDialog)
{
    ORV_REQUIRE_DISPLAY();
    const fs::path desktop = fs::temp_directory_path() / ("orv-crash-gui-" + std::to_string(::getpid()));
    fs::remove_all(desktop);
    fs::create_directories(desktop);
    setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char flag[] = "--crash-child";
    char* child_argv[] = {self, flag, nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;   // the child copies its report to stderr: keep the log short
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, self, &quiet, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);

    fs::path report;
    bool dialog_seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && !dialog_seen) {
        if (report.empty() && fs::exists(desktop / "Orv Crash"))
            for (const auto& entry : fs::directory_iterator(desktop / "Orv Crash")) report = entry.path();
        if (!report.empty()) dialog_seen = centre_of_screen_is_drawn(Orv_Test::artifact_dir() / "crash_dialog_from_crash.png");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int status = 0;
    const bool still_running = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    ASSERT_FALSE(report.empty()) << "no report written";
    std::ifstream in(report);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "Exception: Access Violation");
    EXPECT_TRUE(still_running) << "the dialog should wait for the user";
    EXPECT_TRUE(dialog_seen);
    unsetenv("XDG_DESKTOP_DIR");
    fs::remove_all(desktop);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--crash-child") == 0) return crash_child_main();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ::Orv_Test::Gui_Environment);
    return RUN_ALL_TESTS();
}
