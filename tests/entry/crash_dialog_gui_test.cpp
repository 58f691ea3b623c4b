// The crash dialog as the handler shows it once the report is on disk (under Xvfb).
#include "../app/widgets/gui_test_support.h"

#include "entry/crash_dialog.h"
#include "entry/crash_handler.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <pthread.h>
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
    window_test::when_modal<wxDialog>([&](wxDialog* dialog) {
        // Read (and photographed) once the window manager has put the dialog on the screen.
        window_test::pump_until([&] { return dialog->IsShownOnScreen(); }, 20);
        EXPECT_TRUE(dialog->IsShownOnScreen());
        wxTheApp->Yield(true);
        labels = texts_of(dialog);
        for (wxWindow* child : dialog->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
                report_shown = text->GetValue().utf8_string();
                report_size = text->GetSize();
            }
        const std::string shot = (window_test::artifact_dir() / "crash_dialog.png").string();
        EXPECT_TRUE(window_test::save_screen(shot)) << shot;
        window_test::click(dialog->FindWindow(wxID_OK));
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
void* (*volatile g_malloc)(size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;

// The crashing programs: GUI applications that die in the way their flag names.
int crash_child_main(const std::string& mode)
{
    static int argc = 1;
    static char name[] = "orv-crash-child";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) return 3;
    wxTheApp->CallOnInit();
    install_crash_handler();
    if (mode == "--crash-child") *g_null = 1;
    if (mode == "--crash-worker" || mode == "--crash-worker-gui-stuck") {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            *g_null = 2;
        }).detach();
        if (mode == "--crash-worker") return wxTheApp->OnRun();
        // The GUI thread never answers: it takes no signals and waits on something else.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(120));
    }
    if (mode == "--crash-in-malloc") {
        // With another thread alive the C library locks its heap; a corrupted chunk makes free()
        // abort with that lock held, so any later allocation in the process waits for ever.
        std::thread([] { std::this_thread::sleep_for(std::chrono::seconds(120)); }).detach();
        auto* first = static_cast<char*>(g_malloc(0x2000));
        auto* second = static_cast<char*>(g_malloc(0x2000));
        reinterpret_cast<size_t*>(second)[-1] = 0;   // the chunk header after `first`
        g_free(first);
    }
    return 0;
}

bool centre_of_screen_is_drawn(const fs::path& shot)
{
    if (!window_test::save_screen(shot)) return false;
    wxImage image;
    if (!image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG)) return false;
    const wxRect centre(image.GetWidth() / 2 - 200, image.GetHeight() / 2 - 50, 400, 100);
    // The empty screen is one colour; the dialog over the centre shows at least its background
    // and the text on it (how many shades depends on where its lines wrap: five were seen).
    return window_test::colours_in(image, centre) > 1;
}

struct Crash_Outcome {
    fs::path report;
    std::string first_line;
    bool dialog_seen = false;
    bool ended_by_itself = false;
    int status = 0;
};

// Starts this program as a crashing child and watches it for up to `limit`: until the dialog
// is on the screen (when `until_dialog`), or until the child has ended by itself. The limits are
// far above what a loaded machine under a sanitizer takes, and below the 120 s a child that must
// be ended sleeps.
Crash_Outcome watch_crashing_child(const char* mode, std::chrono::seconds limit, bool until_dialog = true)
{
    Crash_Outcome out;
    std::string made = (fs::temp_directory_path() / "orv-crash-gui.XXXXXX").string();
    if (!mkdtemp(made.data())) {
        ADD_FAILURE() << "cannot make a folder for the crash report in " << fs::temp_directory_path();
        return out;
    }
    const fs::path desktop = made;
    setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);

    char self[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string flag = mode;
    char* child_argv[] = {self, flag.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t quiet;   // the child copies its report to stderr: keep the log short
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, self, &quiet, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return out;

    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && !(until_dialog && out.dialog_seen) && !out.ended_by_itself) {
        if (out.report.empty() && fs::exists(desktop / "Orv Crash"))
            for (const auto& entry : fs::directory_iterator(desktop / "Orv Crash")) out.report = entry.path();
        if (!out.report.empty() && !out.dialog_seen)
            out.dialog_seen = centre_of_screen_is_drawn(window_test::artifact_dir() / (flag.substr(2) + ".png"));
        out.ended_by_itself = waitpid(pid, &out.status, WNOHANG) == pid;
        if (!out.ended_by_itself) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!out.ended_by_itself) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out.report.empty() && fs::exists(desktop / "Orv Crash"))
        for (const auto& entry : fs::directory_iterator(desktop / "Orv Crash")) out.report = entry.path();
    if (!out.report.empty()) {
        std::ifstream in(out.report);
        std::getline(in, out.first_line);
    }
    fs::remove_all(desktop);
    return out;
}
} // namespace

// The whole sequence in a separate program: report first, then the dialog stays up until the
// user answers it (here: until the test ends the child).
TEST(CrashDialog, CrashingGuiProgramWritesItsReportThenShowsTheDialog)
{
    ORV_REQUIRE_DISPLAY();
    const Crash_Outcome out = watch_crashing_child("--crash-child", std::chrono::seconds(100));
    ASSERT_FALSE(out.report.empty()) << "no report written";
    EXPECT_EQ(out.first_line, "Exception: Access Violation");
    EXPECT_FALSE(out.ended_by_itself) << "the dialog should wait for the user";
    EXPECT_TRUE(out.dialog_seen);
}

// A worker thread's crash is shown too: the GUI thread puts the dialog up for it.
TEST(CrashDialog, WorkerThreadCrashShowsTheDialogThroughTheGuiThread)
{
    ORV_REQUIRE_DISPLAY();
    const Crash_Outcome out = watch_crashing_child("--crash-worker", std::chrono::seconds(100));
    ASSERT_FALSE(out.report.empty()) << "no report written";
    EXPECT_EQ(out.first_line, "Exception: Access Violation");
    EXPECT_FALSE(out.ended_by_itself) << "the dialog should wait for the user";
    EXPECT_TRUE(out.dialog_seen);
}

// The crashing worker waits only so long for a GUI thread that does not answer.
TEST(CrashDialog, WorkerCrashEndsTheProcessWhenTheGuiThreadNeverAnswers)
{
    ORV_REQUIRE_DISPLAY();
    const Crash_Outcome out = watch_crashing_child("--crash-worker-gui-stuck", std::chrono::seconds(100), false);
    EXPECT_EQ(out.first_line, "Exception: Access Violation");
    ASSERT_TRUE(out.ended_by_itself) << "still waiting for the GUI thread";
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 1);
}

// The GUI thread aborts inside malloc: the report is written without the heap, and the
// process ends even though the dialog can never be built.
TEST(CrashDialog, AbortInsideMallocStillWritesTheReportAndEnds)
{
    ORV_REQUIRE_DISPLAY();
#if defined(ORV_ASAN)
    GTEST_SKIP() << "the sanitizer's own allocator reports the corruption first";
#endif
    const Crash_Outcome out = watch_crashing_child("--crash-in-malloc", std::chrono::seconds(100), false);
    EXPECT_EQ(out.first_line, "Exception: Unknown Exception");
    ASSERT_TRUE(out.ended_by_itself) << "the handler hangs on the heap lock";
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 1);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strncmp(argv[1], "--crash-", 8) == 0) return crash_child_main(argv[1]);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ::Orv_Test::Gui_Environment);
    return RUN_ALL_TESTS();
}
