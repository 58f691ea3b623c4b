/*
 * Tests how the program starts and ends, from small helpers called in this process up to the built
 * programs run as processes of their own. The process tests work through files under HOME: message
 * boxes are logged to a text file, output is captured, and settings written by one run are found
 * by the next. ORV_TEST_ variables passed to the program log its boxes, answer them by title and
 * time its close. One test instead closes the real window through X11, and the last sends a signal
 * to a forked child. Since they share HOME, the tests depend on what earlier runs left there.
 */
#include "app/common_helpers.h"
#include "app/log.h"
#include "entry/startup.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The process environment as a null-terminated array; the close test copies it with some entries
// replaced.
extern char** environ;

namespace {

// HOME must be set, since a std::string cannot be built from a null pointer. The path also goes
// into single-quoted shell commands, so it must not contain a single quote.
std::string home() { return std::getenv("HOME"); }

struct Result {
    // Stays -1 when the command could not be started or the shell did not exit normally, so it
    // cannot be mistaken for a real exit code.
    int code = -1;
    std::string output;
};

// Runs a program of the build with extra environment, its output (stdout and stderr) collected.
Result run(const std::string& env, const std::string& program, const std::string& args = "")
{
    // env is pasted in unquoted, so it can carry options such as -u ORV_LAUNCHER as well as
    // assignments, and callers quote their own values. timeout stops a program that hangs after 90
    // seconds, which gives a code other than 0.
    const std::string command =
        "cd '" + home() + "' && env " + env + " timeout 90 '" + std::string(ORV_BIN_DIR) + "/" + program + "' " + args + " 2>&1";
    Result r;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // Reads to end of file before pclose collects the status, so a program with much output is
        // not left blocked on a full pipe.
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            r.output.append(buffer, n);
        const int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// Gives an empty string for a file that does not exist yet, which lets the waiting loops below
// poll a log before the program has created it.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every byte sequence a well-formed UTF-8 character (no Latin-1 bytes standing alone).
bool valid_utf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The leading byte tells the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 0xE, so
        // three. A Latin-1 0xB0 standing alone matches no pattern, gets 0 and is refused, as is a
        // character cut off by the end of the text.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        // Following bytes must have 10 as their top two bits, which is 2 after the shift by 6.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += n;
    }
    return true;
}

// An empty DISPLAY counts as no display, the same as an unset one.
bool has_display()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// The top-level window of process `pid` whose title begins with `title`, 0 when there is none.
Window window_of(Display* display, pid_t pid, const std::string& title)
{
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Looks at the direct children of the root window. That is where a program's top-level windows
    // are as long as no window manager puts them inside frames of its own.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // Xlib hands over 32-bit properties as an array of long, whatever the size of long, so the
        // value is read as unsigned long and then narrowed to pid_t. Windows without the property
        // yield no item and are passed over.
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                               &data) == Success && data && items == 1 &&
            pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                // A prefix match, because the rest of the title can vary, for example with the
                // version or the debug mark.
                if (std::string(name).rfind(title, 0) == 0)
                    found = children[i];
                XFree(name);
            }
        }
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

// The close a window manager sends for Alt+F4 or the title bar's close button.
void ask_to_close(Display* display, Window window)
{
    // The message asks the client to close and does not destroy the window, so the program goes
    // through its usual close and can still put its question.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // Xlib buffers requests. The caller makes no further X call while it waits for the process to
    // end, so without the flush the message might not leave this process.
    XFlush(display);
}

} // namespace

TEST(Startup, ConsoleSwitchIsTheExactFirstArgument)
{
    struct Case {
        std::vector<const char*> args;
        int expected;
    };
    for (const auto& c : {Case{{"prog"}, 0}, Case{{"prog", "-D1"}, 1}, Case{{"prog", "-D2"}, 2},
                          Case{{"prog", "-D3"}, 0}, Case{{"prog", "-d1"}, 0}, Case{{"prog", "x", "-D1"}, 0}}) {
        // argv holds char*, hence the cast. The array has no null at its end, so the count passed
        // along is its sole bound.
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(console_switch(static_cast<int>(argv.size()), argv.data()), c.expected);
    }
}

// Lines without a leading number are skipped and the first with one decides: "word" is passed over
// and 1 means on, while 0 followed by 1 is off. Leading spaces and trailing letters are tolerated,
// so "  7abc" counts as 7, and a text with no number at all is off.
TEST(Startup, DebugStateFirstParsableLineDecides)
{
    EXPECT_TRUE(parse_debug_state("word\n1\n"));
    EXPECT_FALSE(parse_debug_state("0\n1\n"));
    EXPECT_TRUE(parse_debug_state("  7abc\n"));
    EXPECT_FALSE(parse_debug_state(""));
    EXPECT_FALSE(parse_debug_state("x\ny\n"));
}

TEST(Startup, WindowTitleMarksDebugRuns)
{
    Orvantel::Version_Record record;
    EXPECT_EQ(main_window_title(record), "Orvantel Zivizuv (2.99.130) for Linux");
    // A global shared with the other tests of this process, so it is set back to false below.
    console_log_enabled = true;
    EXPECT_EQ(main_window_title(record), "Orvantel Zivizuv (2.99.130) (debug) for Linux");
    console_log_enabled = false;
}

TEST(Startup, StartedDirectlyItRefusesAndQuits)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    const std::string boxes = home() + "/boxes.txt";
    // Removing ORV_LAUNCHER makes this a direct start even if the test's own environment has the
    // variable.
    const Result r = run("-u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + boxes + "'", "orvantel-zivizuv-bin", "-D2");
    EXPECT_NE(r.code, 0);
    // The whole log is compared, so a second box would fail the test. An entry is the title, a tab
    // and the text, with line breaks written as a backslash and n.
    EXPECT_EQ(read_file(boxes),
              "Message\tStarting the application directly from this binary is not supported.\\n\\nYou must start "
              "the application by using the Orvantel-Zivizuv binary.\n");
    EXPECT_NE(r.output.find("--------->>>> Application ended"), std::string::npos);
    EXPECT_EQ(r.output.find("Orvantel Zivizuv Platform"), std::string::npos) << "nothing after the refusal";

    // A wrong token is refused the same way.
    const Result wrong = run("ORV_LAUNCHER=guess ORV_TEST_MESSAGE_LOG='" + boxes + "'", "orvantel-zivizuv-bin");
    EXPECT_NE(wrong.code, 0);
}

// The restart after a font-size change starts the program as it was started, its console switch
// and any further argument kept.
TEST(Startup, TheRestartKeepsTheCommandLine)
{
    // Writable arrays, because argv has type char**. The last argument contains a space and must
    // come back as one element, not split in two.
    char name[] = "orvantel-zivizuv-bin", d2[] = "-D2", more[] = "--something else";
    char* argv[] = {name, d2, more, nullptr};
    remember_program_arguments(3, argv);
    const std::vector<std::string> command = restart_command();
    ASSERT_EQ(command.size(), 3u);
    // The command starts with the path of the running executable, not with the name in argv[0], so
    // it does not depend on the working directory or PATH.
    EXPECT_EQ(command[0], Orvantel::executable_path());
    EXPECT_EQ(command[1], "-D2");
    EXPECT_EQ(command[2], "--something else");
    // A second call replaces what was remembered; nothing of the three earlier arguments may
    // remain.
    char* bare[] = {name, nullptr};
    remember_program_arguments(1, bare);
    EXPECT_EQ(restart_command(), std::vector<std::string>{Orvantel::executable_path()});
}

TEST(Startup, ThroughTheLauncherItOpensWritesSettingsAndClosesCleanly)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    const std::string boxes = home() + "/boxes.txt";
    // Turns the debug mode on before the start; the content 1 is what parse_debug_state reads as
    // on.
    std::system(("mkdir -p '" + home() + "/.Orvantel' && echo 1 > '" + home() + "/.Orvantel/debug_state'").c_str());
    const Result r = run("-u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + boxes + "' ORV_TEST_YES_TITLES='Confirm Close' ORV_TEST_CLOSE_AFTER_MS=1500",
                         "Orvantel-Zivizuv", "-D2");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("Orvantel Zivizuv Platform   : Linux"), std::string::npos);
    EXPECT_NE(r.output.find("[INIT] Initialising wxWidgets"), std::string::npos);
    EXPECT_NE(r.output.find("[MAIN] Starting shutdown procedure"), std::string::npos);
    // Matched as one string, so the two messages have to be adjacent: no output may come between
    // them.
    EXPECT_NE(r.output.find("[INIT] Exiting Application\n--------->>>> Application ended"), std::string::npos)
        << r.output;

    const std::string main_file = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    EXPECT_NE(main_file.find("[Filename_Parameters]"), std::string::npos);
    EXPECT_NE(main_file.find("path=" + home() + "/Desktop/Orvantel DATA"), std::string::npos);
    EXPECT_NE(read_file(home() + "/.Orvantel/adv_config.conf").find("[livestack]"), std::string::npos);

    // First run: the defaults notice, then the debug-mode notice naming the log file.
    const std::string shown = read_file(boxes);
    EXPECT_NE(shown.find("Information\tMain configuration has not been loaded."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Debugging Mode\t"), std::string::npos) << shown;

    // The full name of the log is not known in advance, so the folder is searched by prefix. If
    // the folder is missing or holds no log, the name stays empty and the assertion stops the test
    // before a wrong path is read.
    std::string log_name;
    if (DIR* d = opendir((home() + "/Desktop/Orvantel DATA").c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("orv_log_", 0) == 0)
                log_name = e->d_name;
        closedir(d);
    }
    ASSERT_FALSE(log_name.empty());
    const std::string debug_log = read_file(home() + "/Desktop/Orvantel DATA/" + log_name);
    // The log must begin with a rule of 61 dashes and the platform line, with nothing before them.
    EXPECT_EQ(debug_log.rfind(std::string(61, '-') + "\nOrvantel Zivizuv Platform   : Linux\n", 0), 0u);
    EXPECT_NE(debug_log.find("[MAIN] Starting shutdown procedure\n"), std::string::npos);
    // A Linux text file: UTF-8, LF line ends, and the platform named as it is.
    EXPECT_TRUE(valid_utf8(debug_log));
    EXPECT_EQ(debug_log.find('\r'), std::string::npos);
    EXPECT_NE(r.output.find("[INIT] Linux dark mode is auto"), std::string::npos);
    for (const char* windows_word : {"MSW", "WinUVC", "Windows"})
        EXPECT_EQ(r.output.find(windows_word), std::string::npos) << windows_word;

    // The second start finds its settings: no first-run notice.
    std::remove(boxes.c_str());
    // Without this file the next start is not a debug run, so its notice does not appear. Together
    // with the removed box log this lets the exact comparison below expect the close question
    // alone.
    std::remove((home() + "/.Orvantel/debug_state").c_str());
    const Result again = run("-u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + boxes + "' ORV_TEST_YES_TITLES='Confirm Close' ORV_TEST_CLOSE_AFTER_MS=500",
                             "Orvantel-Zivizuv");
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_EQ(read_file(boxes), "Confirm Close\tDo you want to close Orvantel Zivizuv?\n");
}

TEST(Startup, ASecondInstanceIsAskedAboutAndEndsOnNo)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    const std::string first_boxes = home() + "/first.txt";
    const std::string second_boxes = home() + "/second.txt";
    // The first instance stays open long enough for the second one to find it.
    const std::string first_command = "cd '" + home() + "' && env -u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" +
                                      first_boxes + "' ORV_TEST_YES_TITLES='Confirm Close' ORV_TEST_CLOSE_AFTER_MS=6000 timeout 90 '" +
                                      std::string(ORV_BIN_DIR) + "/Orvantel-Zivizuv' -D2 > '" + home() +
                                      "/first.out' 2>&1 & echo $!";
    FILE* p = popen(first_command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    pclose(p);
    // Wait until the first instance holds the instance lock (it builds its window then).
    const std::string ready = "[MAIN] Attempting to load user supplied defaults";
    // Polls every 100 ms for up to 300 tries, about 30 seconds; the assertion below tells a found
    // line from a timeout.
    for (int i = 0; i < 300 && read_file(home() + "/first.out").find(ready) == std::string::npos; ++i)
        usleep(100000);
    ASSERT_NE(read_file(home() + "/first.out").find(ready), std::string::npos);

    // Unanswered, the question defaults to No.
    const Result second = run("-u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + second_boxes + "'", "Orvantel-Zivizuv", "-D2");
    EXPECT_NE(second.code, 0);
    EXPECT_NE(read_file(second_boxes).find("Additional Instance\tYou have started a second instance of Orvantel Zivizuv."),
              std::string::npos)
        << read_file(second_boxes);
    EXPECT_NE(second.output.find("[INIT] Multiple versions running"), std::string::npos);

    // Waits for the first instance to finish by itself, so that it is not still running, and
    // writing to the same HOME, when the next test begins.
    for (int i = 0; i < 300 && read_file(home() + "/first.out").find("Application ended") == std::string::npos; ++i)
        usleep(100000);
    EXPECT_NE(read_file(home() + "/first.out").find("Application ended"), std::string::npos);
}

// Closed as the user closes it (the window manager's close, Yes in "Confirm Close"), the program
// ends with status 0 however the libraries' exit-time handlers behave: here one that never
// returns is preloaded, standing for a pool that waits for its threads or a bus call that is
// never answered. After "Application ended" nothing of the program is left to do.
TEST(Startup, EveryCloseEndsTheProcessWhateverTheLibrariesDoAtExit)
{
#if defined(ORV_SANITIZED_BUILD)
    GTEST_SKIP() << "a sanitizer's runtime must be the first preloaded library";
#endif
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    // The test's own connection to the server, used to find the program's window and send it the
    // close.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const std::string boxes = home() + "/close-boxes.txt";
    const std::string program = std::string(ORV_BIN_DIR) + "/Orvantel-Zivizuv";
    std::vector<std::string> environment;
    // ORV_LAUNCHER is dropped so that the launcher starts as it would for a user, and an inherited
    // LD_PRELOAD so that the one added below is the single entry of that name.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ORV_LAUNCHER=", 0) != 0 && std::string(*e).rfind("LD_PRELOAD=", 0) != 0)
            environment.push_back(*e);
    environment.push_back(std::string("LD_PRELOAD=") + ORV_STALLING_EXIT_HANDLER);
    environment.push_back("ORV_TEST_MESSAGE_LOG=" + boxes);
    environment.push_back("ORV_TEST_YES_TITLES=Confirm Close");
    // Holds pointers into the strings of environment, which must therefore not change or go away
    // while env is in use. posix_spawn needs the null at the end.
    std::vector<char*> env;
    for (std::string& e : environment)
        env.push_back(e.data());
    env.push_back(nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string out = home() + "/close-" + std::to_string(round) + ".txt";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The output goes to a file instead of a pipe, so no one has to read it while the program
        // runs. The actions run in order: descriptor 1 is opened first, then 2 is made a copy of
        // it.
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        char* args[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        // posix_spawn returns an error number directly, with 0 for success. It is used here
        // without a shell, so pid is the launcher's own and remains valid when the launcher
        // becomes the program.
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, args, env.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        // The launcher becomes the program (same process): its window is the one to close.
        Window main = 0;
        // Up to 600 tries with 100 ms between them, so a minute or a little more for the main
        // window to appear.
        for (int i = 0; i < 600 && !main; ++i) {
            main = window_of(display, pid, "Orvantel Zivizuv (");
            if (!main)
                usleep(100000);
        }
        // With no window there is nothing to close, but the test does not stop yet: the wait and
        // the kill below must first make sure that no process is left behind.
        if (main)
            ask_to_close(display, main);
        int status = 0;
        pid_t done = 0;
        // A hang check only: a close that ends at all ends within moments.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // WNOHANG makes waitpid return 0 while the process runs and its pid once it has ended, so
        // the loop can watch the clock as well.
        while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
            ::usleep(20000);
        // done is left at 0 after the kill, so the assertion below still reports the hang although
        // the process has been reaped.
        if (done == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        const std::string output = read_file(out);
        // Checked once the process is gone, and ahead of the exit checks, because a window that
        // was never found would make those fail for a misleading reason.
        ASSERT_NE(main, 0ul) << "no main window\n" << output;
        EXPECT_NE(output.find("--------->>>> Application ended"), std::string::npos) << output;
        ASSERT_NE(done, 0) << "still running after its close\n" << output;
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    }
    EXPECT_NE(read_file(boxes).find("Confirm Close\tDo you want to close Orvantel Zivizuv?"), std::string::npos);
    XCloseDisplay(display);
}

// A GUI thread that never gets to the close (stuck outside any loop): the signal still ends
// the program, after the hard limit, with its own exit code. In a child process of its own.
TEST(Startup, ACloseSignalEndsTheProgramEvenWhenTheWindowNeverAnswers)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Even one after the other the two limits make 10.3 seconds, less than the 15 the parent
        // waits and the 20 the child stays busy.
        set_close_signal_limits(std::chrono::milliseconds(10000), std::chrono::milliseconds(300));
        install_close_signals();
        ::kill(::getpid(), SIGTERM);
        // Many short sleeps instead of a long one: a signal can cut a sleep short, and then no
        // more than 100 ms of the 20 seconds is lost.
        for (int i = 0; i < 200; ++i)   // the GUI thread is busy elsewhere for 20 s
            ::usleep(100000);
        ::_exit(3);
    }
    int status = 0;
    pid_t done = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        ::usleep(20000);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // FAIL returns from the test, so the child is killed and reaped before it.
        FAIL() << "still running 15 s after the signal";
    }
    // A SIGTERM with its default action would kill the child, and WIFEXITED would be false. Code 1
    // must come from the close-signal handling, since the child's own loop ends with 3.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
