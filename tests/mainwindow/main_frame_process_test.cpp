// The whole program through its launcher: a close signal takes the window's close path, and a
// read-only HOME gets the program's own boxes and keeps the settings it had.
#include "entry/launcher_token.h"

#include <gtest/gtest.h>

#include <signal.h>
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

std::string home() { return std::getenv("HOME"); }

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool has_display()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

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

TEST(Program, ATerminateSignalSavesTheSettingsLikeClosingTheWindow)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    const std::string boxes = home() + "/boxes.txt", out = home() + "/out.txt";
    // env and the launcher exec in turn: the background job's id is the program's.
    const std::string pid_text = run("cd '" + home() + "' && env -u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + boxes +
                                     "' '" + launcher + "' -D2 > '" + out + "' 2>&1 & echo $!");
    const pid_t program = std::atoi(pid_text.c_str());
    ASSERT_GT(program, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() { ::kill(pid, SIGKILL); }   // whatever happens, no program is left behind
    } reaper{program};
    ASSERT_TRUE(wait_for(out, "[MAIN] Constructed Main Application", 30)) << read_file(out);
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    ASSERT_TRUE(wait_for(out, "--------->>>> Application ended", 30)) << read_file(out);

    const std::string log = read_file(out);
    EXPECT_NE(log.find("[INIT] Close signal 15 received"), std::string::npos) << log;
    EXPECT_NE(log.find("[MAIN] Starting shutdown procedure"), std::string::npos);
    EXPECT_NE(log.find("[UI-02] Written adv config"), std::string::npos);
    EXPECT_EQ(read_file(boxes).find("Confirm Close"), std::string::npos) << "a signal is not asked about";
    const std::string settings = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    EXPECT_NE(settings.find("start_size_x="), std::string::npos) << settings;
    EXPECT_TRUE(fs::exists(home() + "/.Orvantel/adv_config.conf"));
}

TEST(Program, AReadOnlyHomeGetsTheProgramsOwnBoxesAndKeepsItsSettings)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    if (std::system("unshare -rm true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs user namespaces (unshare -rm) to mount HOME read-only";
    // A first run leaves a full set of settings behind.
    const std::string boxes = home() + "/boxes.txt";
    run("cd '" + home() + "' && env -u ORV_LAUNCHER ORV_TEST_MESSAGE_LOG='" + boxes +
        "' ORV_TEST_YES_TITLES='Confirm Close' ORV_TEST_CLOSE_AFTER_MS=500 timeout 60 '" + launcher + "' 2>&1");
    const std::string settings_before = read_file(home() + "/.Orvantel/orvantel_settings.conf");
    const std::string adv_before = read_file(home() + "/.Orvantel/adv_config.conf");
    ASSERT_FALSE(settings_before.empty());

    // The same HOME mounted read-only; the box log lives outside it.
    const std::string outside = fs::temp_directory_path() / ("orv-ro-boxes-" + std::to_string(::getpid()));
    std::remove(outside.c_str());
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
