/*
 * Checks the crash handler in two ways: its naming, time stamp, folder and text functions are
 * called directly, while real crashes happen in forked children, since a crash ends the process.
 * run_crashing_child points a child's desktop at a fresh temporary folder, installs the handler,
 * runs the crashing body and hands back the wait status with the captured stderr. The parent then
 * finds the report through reports_in and has check_report verify its layout and frame numbering.
 * The volatile globals and the two recursive functions supply crashes that the optimizer must
 * leave in place.
 */
#include "entry/crash_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Creates a new, empty directory such as orv-crash-desk-XXXXXX with the last six letters replaced.
// mkdtemp writes the final name into its argument, which is why the pattern is a mutable string.
// The caller removes the directory.
fs::path make_temp_dir(const std::string& tag)
{
    std::string pattern = (fs::temp_directory_path() / ("orv-crash-" + tag + "-XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return made;
}

// A file that cannot be opened reads as an empty string, so a missing report shows up as a failed
// text check.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Child_Result {
    // The raw word from waitpid, to be decoded with WIFEXITED and WEXITSTATUS; it is not the exit
    // code itself.
    int status = 0;
    std::string stderr_text;
};

// Runs body in a forked child whose desktop is `desktop`; the child installs the handler
// and is expected to die in body.
Child_Result run_crashing_child(const fs::path& desktop, const std::function<void()>& body)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        // From here on whatever the handler writes to stderr goes into the pipe that the parent
        // reads.
        dup2(pipe_fds[1], STDERR_FILENO);
        // Set in the child, so the parent's environment stays as it was, and set before the
        // handler is installed, so the folder is right whether it is looked up then or at the
        // crash.
        setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
        install_crash_handler();
        body();
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // program. Code 0 differs from the 1 that the tests expect of a handled crash.
        _exit(0);   // the body did not crash
    }
    // The parent must give up its own write end: while it is open, read would wait for more data
    // instead of reporting end of file once the child is gone.
    close(pipe_fds[1]);
    Child_Result result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.stderr_text.append(buffer, size_t(n));
    close(pipe_fds[0]);
    // Reaped after the pipe is drained. In the opposite order a child with more output than the
    // pipe holds would block in write while the parent blocked here.
    waitpid(pid, &result.status, 0);
    return result;
}

// A folder that does not exist counts as no reports instead of throwing. The order of the paths is
// whatever the directory yields, so callers must not rely on it.
std::vector<fs::path> reports_in(const fs::path& folder)
{
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
    return out;
}

// Volatile, so the compiler cannot work out the division by zero in advance or drop the stores
// that keep the recursion results in use.
volatile int g_zero = 0;
// Both the pointer and what it points to are volatile: the null value has to be read at run time,
// and the access through it has to be carried out.
volatile int* volatile g_null = nullptr;

// Stays true throughout. Being volatile, it leaves recurse_forever with an exit the compiler must
// assume possible, so the recursion is not treated as endless.
volatile bool g_keep_going = true;

// Uses up the stack at 256 bytes or more a call. The addition after the recursive call keeps the
// frame needed, so the call cannot simply become a loop.
[[gnu::noinline]] int recurse_forever(int depth)
{
    volatile char pad[256];
    pad[0] = char(depth);
    if (!g_keep_going) return pad[0];
    return recurse_forever(depth + 1) + pad[0];
}

// Recurses depth times and then reads through null: recurse_then_crash(150) has 151 frames of its
// own on the stack at the fault, for depths 150 down to 0. The volatile local is used after the
// call returns, which keeps each frame in place.
[[gnu::noinline]] int recurse_then_crash(int depth)
{
    if (depth == 0) return *g_null;
    volatile int keep = recurse_then_crash(depth - 1);
    return keep + 1;
}

// Checks the layout of one report and returns the numbers of its frame lines in order.
std::vector<int> check_report(const std::string& text, const std::string& exception_name)
{
    // rfind with position 0 can match at the very start only, so this is a prefix test; the same
    // idiom is used further down.
    EXPECT_EQ(text.rfind("Exception: " + exception_name + "\n\nTime Stamp: ", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\nOperating system: Linux\n"), std::string::npos);
    EXPECT_NE(text.find("\nSoftware version: 2.99.130\n"), std::string::npos);
    EXPECT_NE(text.find("\nCPU microarchitecture: (SSE2 Microarchitecture)\n\n================ Starting Stack Trace\n\n"),
              std::string::npos);
    // 36 is the length of the closing line with its two newlines before and two after. The size
    // test comes first because size() - 36 would wrap around on a shorter text.
    EXPECT_TRUE(text.size() > 40 && text.compare(text.size() - 36, 36, "\n\n================ End Stack Trace\n\n") == 0)
        << text.substr(text.size() > 80 ? text.size() - 80 : 0);

    // Groups 1 to 4 are the frame number, module base, instruction pointer and offset. The unknown
    // form below has the number as its single group, so group 1 serves both.
    const std::regex known(R"(^Frame (\d+): \[Module: [^,]+, Base: 0x([0-9a-f]+), IP: 0x([0-9a-f]+), Offset: 0x([0-9a-f]+)\]$)");
    const std::regex unknown(R"(^Frame (\d+): \[IP: 0x[0-9a-f]+, Base Address: Unknown, Module: Unknown\]$)");
    std::vector<int> numbers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Frame ", 0) != 0) continue;
        std::smatch m;
        if (std::regex_match(line, m, known)) {
            const unsigned long long base = std::stoull(m[2], nullptr, 16);
            const unsigned long long ip = std::stoull(m[3], nullptr, 16);
            // The offset must be the distance into the module: base 0x1000 with IP 0x1234 requires
            // 0x234.
            EXPECT_EQ(std::stoull(m[4], nullptr, 16), ip - base) << line;
            numbers.push_back(std::stoi(m[1]));
        } else if (std::regex_match(line, m, unknown)) {
            numbers.push_back(std::stoi(m[1]));
        } else {
            ADD_FAILURE() << "bad frame line: " << line;
        }
    }
    // Numbers must run 0, 1, 2 and so on; a gap, a repeat or a restart fails at the first index
    // that differs.
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], int(i));
    return numbers;
}

} // namespace

TEST(CrashCodes, SignalsMapToTheReportedExceptionNames)
{
    // address and sp matter to the SIGSEGV rows: a fault at 0x7ffcfff8, 8 bytes below the stack
    // pointer 0x7ffd0000, is a stack overflow, while 0 and 0x1000 lie far from it and are access
    // violations. SI_TKILL is the code a signal carries when a thread sends it with raise, so the
    // SIGFPE row with it has no arithmetic cause to go by.
    struct Case {
        int signo, code;
        uintptr_t address, sp;
        const char* name;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, 0x7ffd0000, "Access Violation"},
        {SIGSEGV, SEGV_ACCERR, 0x1000, 0x7ffd0000, "Access Violation"},
        {SIGSEGV, SEGV_MAPERR, 0x7ffcfff8, 0x7ffd0000, "Stack Overflow"},
        {SIGFPE, FPE_INTDIV, 0, 0, "Integer Divide by Zero"},
        {SIGFPE, FPE_INTOVF, 0, 0, "Integer Overflow"},
        {SIGFPE, FPE_FLTDIV, 0, 0, "Floating-Point Error"},
        {SIGFPE, FPE_FLTINV, 0, 0, "Floating-Point Error"},
        {SIGFPE, SI_TKILL, 0, 0, "Integer Divide by Zero"},
        {SIGILL, ILL_ILLOPC, 0, 0, "Illegal Instruction"},
        {SIGILL, ILL_PRVOPC, 0, 0, "Privilege Violation"},
        {SIGBUS, BUS_ADRALN, 0, 0, "Data Misalignment"},
        {SIGBUS, BUS_ADRERR, 0, 0, "Page Error"},
        {SIGTRAP, TRAP_BRKPT, 0, 0, "Breakpoint"},
        {SIGTRAP, TRAP_TRACE, 0, 0, "Single Step"},
        {SIGABRT, SI_TKILL, 0, 0, "Unknown Exception"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(exception_code_name(exception_code_for_signal(c.signo, c.code, c.address, c.sp)), c.name)
            << "signal " << c.signo << " code " << c.code;
    // These codes go straight to the name lookup without a signal. Several codes may share one
    // name, and one without a name of its own gives the unknown text.
    EXPECT_STREQ(exception_code_name(0xE0000001u), "Unknown Exception");
    EXPECT_STREQ(exception_code_name(0xC000008Du), "Floating-Point Error");
    EXPECT_STREQ(exception_code_name(0xC0000093u), "Floating-Point Error");
    EXPECT_STREQ(exception_code_name(0xC0000026u), "Invalid Disposition");
}

// The second argument is the offset from UTC in seconds. Subtracting 22 hours from 21:05:09 on the
// 14th gives 23:05:09 on the 13th, so the date has to move with the hour. The stamp also forms
// part of the report's file name.
TEST(CrashTimeStamp, FormatsLocalTimeWithDashes)
{
    const std::time_t utc = 1741986309;   // 2025-03-14 21:05:09 UTC
    EXPECT_EQ(crash_time_stamp(utc, 0), "2025-03-14T21-05-09");
    EXPECT_EQ(crash_time_stamp(utc, 3600), "2025-03-14T22-05-09");
    EXPECT_EQ(crash_time_stamp(utc, -22 * 3600), "2025-03-13T23-05-09");
    EXPECT_EQ(crash_time_stamp(951782400, 0), "2000-02-29T00-00-00");   // leap day
}

// Adds one source of the desktop folder at a time, from the weakest to the strongest, so each
// expectation shows the new source winning over those already present: home, its Desktop folder,
// the user-dirs file, then the environment variable.
TEST(CrashReportFolder, DesktopThenUserDirsThenHome)
{
    const fs::path home = make_temp_dir("home");
    const char* old_home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");

    EXPECT_EQ(crash_report_folder(), (home / "Orv Crash").string()) << "no desktop folder: home";

    fs::create_directories(home / "Desktop");
    EXPECT_EQ(crash_report_folder(), (home / "Desktop/Orv Crash").string());

    fs::create_directories(home / ".config");
    fs::create_directories(home / "Bureau");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next lookup. $HOME is written literally; expanding it is up to the lookup.
    std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
    EXPECT_EQ(crash_report_folder(), (home / "Bureau/Orv Crash").string());

    // The user-dirs file still names Bureau, so getting Desktop here proves that the variable has
    // priority.
    setenv("XDG_DESKTOP_DIR", (home / "Desktop").c_str(), 1);
    EXPECT_EQ(crash_report_folder(), (home / "Desktop/Orv Crash").string());

    setenv("HOME", saved_home.c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
    fs::remove_all(home);
}

TEST(CrashReport, TextLayout)
{
    install_crash_handler();   // prepares the version texts of the header
    const std::string report = build_crash_report("Breakpoint", "2025-03-14T21-05-09", "TRACE");
    EXPECT_EQ(report,
              "Exception: Breakpoint\n\nTime Stamp: 2025-03-14T21-05-09\nOperating system: Linux\n"
              "Software version: 2.99.130\nCPU microarchitecture: (SSE2 Microarchitecture)\n\nTRACE");
    // Captured without a crash: the same trace function has to work in a healthy process and start
    // its numbering at 0.
    const std::string trace = capture_stack_trace();
    EXPECT_EQ(trace.rfind("================ Starting Stack Trace\n\nFrame 0: [", 0), 0u);
}

TEST(CrashChild, EachKindOfCrashLeavesItsReport)
{
    // The exception is thrown on a thread of its own because leaving a thread's function calls
    // std::terminate, which aborts; thrown directly in the body it could be caught by the test
    // framework further up the child's copied stack.
    struct Case {
        const char* label;
        std::function<void()> crash;
        const char* name;
    } cases[] = {
        {"null pointer", [] { *g_null = 1; }, "Access Violation"},
        {"integer division", [] { g_zero = 7 / g_zero; }, "Integer Divide by Zero"},
        {"raised SIGFPE", [] { raise(SIGFPE); }, "Integer Divide by Zero"},
        {"uncaught exception", [] { std::thread([] { throw std::runtime_error("nobody catches this"); }).join(); },
         "Unknown Exception"},
        {"stack overflow", [] { g_zero = recurse_forever(0); }, "Stack Overflow"},
        // Threads the program starts (capture, preview) have an alternate signal stack too.
        {"stack overflow on a worker", [] { std::thread([] { g_zero = recurse_forever(0); }).join(); },
         "Stack Overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path desktop = make_temp_dir("desk");
        const Child_Result result = run_crashing_child(desktop, c.crash);
        // The handler must end the process by an ordinary exit, not let the signal kill it. A
        // failed ASSERT leaves the test at once, so the temporary folder then stays on disk.
        ASSERT_TRUE(WIFEXITED(result.status)) << "child was killed by signal " << WTERMSIG(result.status);
        EXPECT_EQ(WEXITSTATUS(result.status), 1);

        const auto reports = reports_in(desktop / "Orv Crash");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(std::regex_match(reports[0].filename().string(),
                                     std::regex(R"(stack_trace_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.log)")))
            << reports[0];
        const std::string text = read_file(reports[0]);
        const auto frames = check_report(text, c.name);
        // Two frames at least show that the trace went past the innermost function to a caller.
        EXPECT_GE(frames.size(), 2u);
        EXPECT_NE(result.stderr_text.find(std::string("Exception: ") + c.name), std::string::npos);
        fs::remove_all(desktop);
    }
}

TEST(CrashChild, DeepStackListsExactlyOneHundredFrames)
{
    const fs::path desktop = make_temp_dir("deep");
    // The 151 recursive frames alone exceed the limit of 100, so the count below is exact however
    // many callers lie beneath them.
    run_crashing_child(desktop, [] { g_zero = recurse_then_crash(150); });
    const auto reports = reports_in(desktop / "Orv Crash");
    ASSERT_EQ(reports.size(), 1u);
    const auto frames = check_report(read_file(reports[0]), "Access Violation");
    EXPECT_EQ(frames.size(), 100u);
    fs::remove_all(desktop);
}

TEST(CrashChild, SecondCrashInTheSameSecondAppends)
{
    // Pre-create the files of the seconds around now, as an earlier crash would have.
    const fs::path desktop = make_temp_dir("append");
    fs::create_directories(desktop / "Orv Crash");
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // Seven files cover one second before now to five after, so the child's report should meet an
    // existing one even if it starts slowly. A report under another name would lack the earlier
    // text and fail the prefix check below.
    for (int s = -1; s <= 5; ++s)
        std::ofstream(desktop / "Orv Crash" / ("stack_trace_" + crash_time_stamp(now + s, local.tm_gmtoff) + ".log"))
            << "EARLIER REPORT\n";

    run_crashing_child(desktop, [] { *g_null = 2; });
    int appended = 0;
    for (const auto& path : reports_in(desktop / "Orv Crash")) {
        const std::string text = read_file(path);
        EXPECT_EQ(text.rfind("EARLIER REPORT\n", 0), 0u);
        // 15 is the length of the earlier text with its newline; a longer file has had a report
        // appended, which starts at that position.
        if (text.size() > 15) {
            ++appended;
            check_report(text.substr(15), "Access Violation");
        }
    }
    EXPECT_EQ(appended, 1);
    fs::remove_all(desktop);
}

TEST(CrashChild, UnwritableFolderStillEndsWithExitCodeOne)
{
    const fs::path desktop = make_temp_dir("blocked");
    // A regular file under the folder's name makes creating the folder, or a file inside it, fail.
    std::ofstream(desktop / "Orv Crash") << "a file where the folder should be";
    const Child_Result result = run_crashing_child(desktop, [] { *g_null = 3; });
    ASSERT_TRUE(WIFEXITED(result.status));
    EXPECT_EQ(WEXITSTATUS(result.status), 1);
    EXPECT_TRUE(fs::is_regular_file(desktop / "Orv Crash"));
    // The report still reaches stderr (a sanitizer build may print its own line first).
    EXPECT_NE(result.stderr_text.find("Exception: Access Violation\n\n"), std::string::npos);
    fs::remove_all(desktop);
}

// Two threads crash at the same moment: the first writes its report while the second waits,
// then the second appends its own; the process still ends with exit code 1.
TEST(CrashChild, TwoThreadsCrashingTogetherLeaveBothReportsInOneFile)
{
    const fs::path desktop = make_temp_dir("pair");
    const Child_Result result = run_crashing_child(desktop, [] {
        static std::atomic<int> ready{0};
        // Each thread faults on its own page (a shared one would be a data race to TSan).
        auto crash = [](int page) {
            // A meeting point: each thread adds itself and spins until the count is 2, so neither
            // faults before both are running.
            ready.fetch_add(1);
            while (ready.load() < 2) {}
            // 1024 ints of 4 bytes make 4096, so page 0 faults at address 0 and page 1 at 0x1000.
            g_null[page * 1024] = 4;
        };
        std::thread a(crash, 0), b(crash, 1);
        a.join();
        b.join();
    });
    ASSERT_TRUE(WIFEXITED(result.status)) << "child was killed by signal " << WTERMSIG(result.status);
    EXPECT_EQ(WEXITSTATUS(result.status), 1);
    const auto reports = reports_in(desktop / "Orv Crash");
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = read_file(reports[0]);
    // The first report starts the file with no newline before it, so this finds the second one.
    // The newline matched is the last character of the first report, hence second + 1 as the cut
    // between them.
    const auto second = text.find("\nException: ");
    ASSERT_NE(second, std::string::npos) << "console:\n" << result.stderr_text.substr(0, 3000);
    EXPECT_GE(check_report(text.substr(0, second + 1), "Access Violation").size(), 2u);
    EXPECT_GE(check_report(text.substr(second + 1), "Access Violation").size(), 2u);
    EXPECT_EQ(text.find("\nException: ", second + 1), std::string::npos);
    fs::remove_all(desktop);
}
