#include "app/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

struct Log_Switches {
    Log_Switches(bool file, bool console, bool colour)
    {
        file_log_enabled = file;
        console_log_enabled = console;
        console_colour_enabled = colour;
    }
    ~Log_Switches()
    {
        file_log_enabled = console_log_enabled = console_colour_enabled = false;
        log_file_stream.close();
    }
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string temp_path(const char* name)
{
    return std::string(std::getenv("HOME")) + "/" + name;
}

} // namespace

TEST(LogWriter, ConsoleBytesWithAndWithoutColour)
{
    struct Case {
        bool colour;
        std::string text;
        int colour_number;
        std::string expected;
    };
    const Case cases[] = {
        {true, "[INIT] Exiting Application", 37, "\33[1;37m[INIT] Exiting Application\33[0m\n"},
        {false, "[INIT] Exiting Application", 37, "[INIT] Exiting Application\n"},
        {true, "", 31, "\33[1;31m\33[0m\n"},
        {false, "", 31, "\n"},
        {false, "ends in newline\n", 37, "ends in newline\n\n"},
        {true, "a\n\nb", 35, "\33[1;35ma\n\nb\33[0m\n"},
    };
    for (const auto& c : cases) {
        Log_Switches on(false, true, c.colour);
        testing::internal::CaptureStdout();
        log_line(c.text, c.colour_number);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.text;
    }
}

TEST(LogWriter, ValueFollowsTextInsideTheColourSequence)
{
    Log_Switches on(false, true, true);
    testing::internal::CaptureStdout();
    log_line_value("[INIT] Got font size addition: ", -2, 37);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\33[1;37m[INIT] Got font size addition: -2\33[0m\n");
}

TEST(LogWriter, FileNeverCarriesEscapesAndNoSwitchWritesNothing)
{
    const std::string path = temp_path("log_file.txt");
    {
        Log_Switches on(true, true, true);
        log_file_stream.open(path);
        testing::internal::CaptureStdout();
        log_line("[MAIN] hello", 36);
        log_line_value("[MAIN] n=", 5, 31);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(read_file(path), "[MAIN] hello\n[MAIN] n=5\n");

    Log_Switches off(false, false, false);
    testing::internal::CaptureStdout();
    log_line("nothing", 37);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LogWriter, LinesFromManyThreadsStayWhole)
{
    const std::string path = temp_path("log_threads.txt");
    constexpr int threads = 8, lines = 400;
    {
        Log_Switches on(true, true, true);
        log_file_stream.open(path);
        testing::internal::CaptureStdout();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                const std::string body(50 + t * 7, static_cast<char>('a' + t));
                for (int i = 0; i < lines; ++i)
                    log_line_value("[T" + std::to_string(t) + "] " + body + " ", i, 31 + t % 7);
            });
        for (auto& w : workers)
            w.join();
        const std::string console = testing::internal::GetCapturedStdout();

        std::istringstream in(console);
        std::string line;
        int count = 0;
        while (std::getline(in, line)) {
            ASSERT_EQ(line.rfind("\33[1;3", 0), 0u) << line;
            ASSERT_EQ(line.substr(line.size() - 4), "\33[0m") << line;
            ++count;
        }
        EXPECT_EQ(count, threads * lines);
    }
    std::istringstream file(read_file(path));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(file, line)) {
        ASSERT_EQ(line.find('\33'), std::string::npos);
        const int t = line[2] - '0';
        const std::string body(50 + t * 7, static_cast<char>('a' + t));
        ASSERT_EQ(line.substr(0, 5 + body.size() + 1), "[T" + std::to_string(t) + "] " + body + " ") << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines));
}
