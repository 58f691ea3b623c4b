// The whole program through its launcher: a close signal takes the window's close path, and a
// read-only HOME gets the program's own boxes and keeps the settings it had.
#include "entry/launcher_token.h"
#include "peers/window_manager_peer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// HOME must be set, since a std::string cannot be built from the null that getenv returns for an
// unset variable.
std::string home() { return std::getenv("HOME"); }

// A missing or unreadable file yields an empty string, not an error. That lets wait_for poll a
// file that does not exist yet, and it means a check that some text is absent also holds when the
// file was never created.
std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A DISPLAY that is set but empty counts as no display.
bool has_display()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Reads until end of file, then pclose waits for the shell. The exit status is dropped and popen
// captures standard output alone, so callers add 2>&1 and judge by the text. If popen fails the
// result is empty.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Polls 20 times a second, so 30 seconds is 600 tries plus the time the reads take. The whole file
// is read anew each time, which finds text split across two writes.
bool wait_for(const std::string& path, const std::string& text, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (read_file(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

const std::string launcher = std::string(ORV_BIN_DIR) + "/Orvantel-Zivizuv";

} // namespace

// (A failed check inside the toolkit on the way is logged, and changes none of it; GTK reports
// no critical fault.)
TEST(Program, ATerminateSignalSavesTheSettingsLikeClosingTheWindow)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    // As a desktop has it: a window manager frames and maximises the window.
    Orvantel::Testing::Window_Manager_Peer wm;
    ASSERT_TRUE(wm.start()) << wm.error();
    const std::string boxes = home() + "/boxes.txt", out = home() + "/out.txt";
    // The launcher execs the program: the child's id is the program's, and its status ours.
    const pid_t program = ::fork();
    // A failed fork returns -1 and must stop here: kill with -1 would signal every process this
    // user may signal.
    ASSERT_GE(program, 0);
    if (program == 0) {
        // Descriptors 1 and 2 become duplicates of this one and share its offset, so output and
        // errors interleave in out.txt instead of overwriting each other.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::chdir(home().c_str()) != 0)
            ::_exit(127);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::unsetenv("ORV_LAUNCHER");
        ::setenv("ORV_TEST_MESSAGE_LOG", boxes.c_str(), 1);
        ::setenv("ORV_TEST_TOOLKIT_ASSERTION", "a failed check", 1);
        ::execl(launcher.c_str(), launcher.c_str(), "-D2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed ASSERT returns from the test, and this destructor then runs. It is declared after
    // wm, so the program is killed while the window manager object still exists.
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            // Whatever happens, no program is left behind.
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        }
    } reaper{program};
    ASSERT_TRUE(wait_for(out, "[MAIN] Constructed Main Application", 30)) << read_file(out);
    ASSERT_TRUE(wait_for(out, "a failed check", 30)) << read_file(out);
    // The signal waits for both log lines above, so it reaches a constructed application that has
    // already reported the failed check.
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    int status = -1;
    pid_t ended = 0;
    // WNOHANG returns 0 while the program runs, so a hang fails the test after about 30 seconds
    // instead of blocking it. An error gives -1, which also ends the loop and fails the next
    // check.
    for (int i = 0; i < 600 && ended == 0; ++i) {
        ended = ::waitpid(program, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(ended, program) << "the program ended\n" << read_file(out);
    // The child is reaped and its id may be reused, so the destructor must no longer signal it.
    reaper.pid = 0;
    // A program killed by SIGTERM itself would fail WIFEXITED; passing needs a normal exit with
    // status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(wait_for(out, "--------->>>> Application ended", 5)) << read_file(out);

    const std::string log = read_file(out);
    // Nothing of the toolkit's underneath complained on the way.
    EXPECT_EQ(log.find("-CRITICAL **"), std::string::npos) << log;
    EXPECT_EQ(log.find("Negative content"), std::string::npos) << "every control has the room GTK draws it in";
    EXPECT_NE(log.find("[MAIN] Toolkit assertion at "), std::string::npos) << log;
    EXPECT_NE(log.find("[INIT] Close signal 15 received"), std::string::npos) << log;
    EXPECT_NE(log.find("[MAIN] Starting shutdown procedure"), std::string::npos);
    EXPECT_NE(log.find("[UI-02] Written adv config"), std::string::npos);
    EXPECT_EQ(read_file(boxes).find("Confirm Close"), std::string::npos) << "a signal is not asked about";
    const std::string settings = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    EXPECT_NE(settings.find("start_size_x="), std::string::npos) << settings;
    for (const char* file : {"adv_config", "orvantel_fits_metadata", "win32_darkmode"})
        EXPECT_TRUE(fs::exists(home() + "/.Orvantel/" + file + ".conf")) << file;
}

TEST(Program, AReadOnlyHomeGetsTheProgramsOwnBoxesAndKeepsItsSettings)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    // Probes with the same flags as the real run: -r maps the user to root, -m gives a private
    // mount namespace.
    if (std::system("unshare -rm true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs user namespaces (unshare -rm) to mount HOME read-only";
    // A first run leaves a full set of settings behind.
    const std::string boxes = home() + "/boxes.txt";
    run("cd '" + home() + "' && env -u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + boxes +
        "' ORV_TEST_YES_TITLES='Confirm Close' ORV_TEST_CLOSE_AFTER_MS=500 timeout 60 '" + launcher + "' 2>&1");
    const std::string settings_before = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    const std::string adv_before = read_file(home() + "/.Orvantel/adv_config.conf");
    // Without this, two empty strings would satisfy the final comparison.
    ASSERT_FALSE(settings_before.empty());

    // The same HOME mounted read-only; the box log lives outside it.
    const std::string outside = fs::temp_directory_path() / ("orv-ro-boxes-" + std::to_string(::getpid()));
    std::remove(outside.c_str());
    // HOME is bound onto itself first, so that it is a mount of its own that can be remounted
    // read-only. The cd / matters because a working directory inside HOME would still refer to the
    // writable mount beneath. The && chain starts the launcher only if both mounts succeed, and
    // the mounts vanish with the namespace.
    const std::string log =
        run("cd / && unshare -rm sh -c \"mount --bind '" + home() + "' '" + home() + "' && mount -o remount,bind,ro '" +
            home() + "' && env -u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + outside +
            "' ORV_TEST_YES_TITLES='Confirm Close' ORV_TEST_CLOSE_AFTER_MS=800 timeout 60 '" + launcher +
            "' -D2\" 2>&1");
    const std::string shown = read_file(outside);
    std::remove(outside.c_str());
    EXPECT_NE(log.find("--------->>>> Application ended"), std::string::npos) << log;
    EXPECT_NE(shown.find("Warning\tUnable to create the instance lock file"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Warning\tThe application has been unable to save your user options."), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Error\tUnable to write config settings."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Information\tMain configuration has not been loaded."), std::string::npos)
        << "the stored settings were read";
    EXPECT_EQ(read_file(home() + "/.Orvantel/orvantel_settings.conf"), settings_before);
    EXPECT_EQ(read_file(home() + "/.Orvantel/adv_config.conf"), adv_before);
}
