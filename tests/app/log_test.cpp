/*
 * Compares the log writer's output byte for byte, on the console through captured stdout and in
 * the file by reading it back. Global switches choose the destinations, and Log_Switches sets them
 * for one scope, then clears them and closes the file. Tests that check file contents therefore
 * read them after that scope has ended. The threaded tests have several workers log at once and
 * look for torn, mixed or lost lines.
 */
#include "app/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Declare it before starting a capture or opening a file. Since its end clears all three switches
// whatever they were before, two of these should not overlap.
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
        close_log_file();
    }
};

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string.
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
        Log_Level level;
        std::string expected;
    };
    // The writer adds exactly one newline, after the reset sequence, and leaves newlines within
    // the text alone. Text that already ends in one therefore yields two, and empty text still
    // yields a line.
    const Case cases[] = {
        {true, "[INIT] Exiting Application", Log_Level::info, "\33[1;37m[INIT] Exiting Application\33[0m\n"},
        {false, "[INIT] Exiting Application", Log_Level::info, "[INIT] Exiting Application\n"},
        {true, "", Log_Level::error, "\33[1;31m\33[0m\n"},
        {false, "", Log_Level::error, "\n"},
        {false, "ends in newline\n", Log_Level::info, "ends in newline\n\n"},
        {true, "a\n\nb", Log_Level::warning, "\33[1;35ma\n\nb\33[0m\n"},
    };
    for (const auto& c : cases) {
        // Built anew on each pass, so every case runs with its own colour setting.
        Log_Switches on(false, true, c.colour);
        testing::internal::CaptureStdout();
        log_line(c.text, c.level);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.text;
    }
}

// Each level keeps the console colour its lines had when callers passed the colour number, and
// the file holds the text alone.
TEST(LogWriter, EachLevelShowsItsColourAndTheFileItsText)
{
    struct Case {
        Log_Level level;
        const char* escape;
    };
    const Case cases[] = {
        {Log_Level::error, "\33[1;31m"},       {Log_Level::capture_started, "\33[1;32m"},
        {Log_Level::constructed, "\33[1;33m"}, {Log_Level::destroyed, "\33[1;34m"},
        {Log_Level::warning, "\33[1;35m"},     {Log_Level::stream_started, "\33[1;36m"},
        {Log_Level::info, "\33[1;37m"},
    };
    const std::string path = temp_path("log_levels.txt");
    std::string console, expected_console, expected_file;
    {
        Log_Switches on(true, true, true);
        ASSERT_TRUE(open_log_file(path));
        testing::internal::CaptureStdout();
        for (const auto& c : cases) {
            log_line("[MAIN] line", c.level);
            log_line_value("[MAIN] value ", 7, c.level);
            // The value belongs to the coloured part: escape, text, number, reset, newline.
            expected_console += std::string(c.escape) + "[MAIN] line\33[0m\n" + c.escape + "[MAIN] value 7\33[0m\n";
            expected_file += "[MAIN] line\n[MAIN] value 7\n";
        }
        log_line("[MAIN] no level named", Log_Level::info);
        log_line_value("[MAIN] no level named ", -1, Log_Level::info);
        expected_console += "\33[1;37m[MAIN] no level named\33[0m\n\33[1;37m[MAIN] no level named -1\33[0m\n";
        expected_file += "[MAIN] no level named\n[MAIN] no level named -1\n";
        // Ends the capture while the switches are still on; the comparisons wait until the scope
        // has closed the file.
        console = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(console, expected_console);
    EXPECT_EQ(read_file(path), expected_file);
}

TEST(LogWriter, ValueFollowsTextInsideTheColourSequence)
{
    Log_Switches on(false, true, true);
    testing::internal::CaptureStdout();
    // The space before -2 comes from the caller's text, as the writer puts nothing between text
    // and value.
    log_line_value("[INIT] Got font size addition: ", -2, Log_Level::info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\33[1;37m[INIT] Got font size addition: -2\33[0m\n");
}

TEST(LogWriter, FileNeverCarriesEscapesAndNoSwitchWritesNothing)
{
    const std::string path = temp_path("log_file.txt");
    {
        Log_Switches on(true, true, true);
        open_log_file(path);
        testing::internal::CaptureStdout();
        log_line("[MAIN] hello", Log_Level::stream_started);
        log_line_value("[MAIN] n=", 5, Log_Level::error);
        // Colour is on and the console output is thrown away here; only the file matters, and it
        // must hold the same two lines without escapes.
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(read_file(path), "[MAIN] hello\n[MAIN] n=5\n");

    Log_Switches off(false, false, false);
    testing::internal::CaptureStdout();
    log_line("nothing", Log_Level::info);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LogWriter, LinesFromManyThreadsStayWhole)
{
    const std::string path = temp_path("log_threads.txt");
    constexpr int threads = 8, lines = 400;
    {
        Log_Switches on(true, true, true);
        open_log_file(path);
        testing::internal::CaptureStdout();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                const Log_Level levels[] = {Log_Level::error,     Log_Level::capture_started, Log_Level::constructed,
                                            Log_Level::destroyed, Log_Level::warning,         Log_Level::stream_started,
                                            Log_Level::info};
                // Each thread has its own letter and length, so a mixed line betrays itself:
                // thread 2 writes 64 times 'c', thread 3 writes 71 times 'd'.
                const std::string body(50 + t * 7, static_cast<char>('a' + t));
                for (int i = 0; i < lines; ++i)
                    log_line_value("[T" + std::to_string(t) + "] " + body + " ", i, levels[t % 7]);
            });
        // All workers must be finished before the capture ends, or their last lines would miss it.
        for (auto& w : workers)
            w.join();
        const std::string console = testing::internal::GetCapturedStdout();

        std::istringstream in(console);
        std::string line;
        int count = 0;
        while (std::getline(in, line)) {
            // rfind with position 0 tests only the start of the line. The prefix stops before the
            // colour digit, which differs between levels.
            ASSERT_EQ(line.rfind("\33[1;3", 0), 0u) << line;
            // The reset sequence is four characters long, the escape character included.
            ASSERT_EQ(line.substr(line.size() - 4), "\33[0m") << line;
            ++count;
        }
        // 8 threads times 400 lines makes 3200; a line broken in two would raise the count or fail
        // the checks above.
        EXPECT_EQ(count, threads * lines);
    }
    std::istringstream file(read_file(path));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(file, line)) {
        ASSERT_EQ(line.find('\33'), std::string::npos);
        // Reads the thread number from the third character, as in "[T3] ", which works while there
        // are at most ten threads.
        const int t = line[2] - '0';
        const std::string body(50 + t * 7, static_cast<char>('a' + t));
        // Five characters of tag, the body and one space: for thread 2 that is 5 + 64 + 1 = 70.
        // What follows is the line's number.
        ASSERT_EQ(line.substr(0, 5 + body.size() + 1), "[T" + std::to_string(t) + "] " + body + " ") << line;
        seen.insert(line);
    }
    // The running number makes each line unique, so 3200 different lines mean that none was lost.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines));
}

// A test, or the program at its end, closes and opens the file while other threads log:
// every line lands whole in the one file open at the time, or in none.
TEST(LogWriter, TheFileChangesUnderThreadsThatLog)
{
    const std::string first = temp_path("log_swap_a.txt"), second = temp_path("log_swap_b.txt");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    {
        Log_Switches on(true, false, false);
        ASSERT_TRUE(open_log_file(first));
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&, t] {
                while (!stop) {
                    log_line("[T" + std::to_string(t) + "] a whole line", Log_Level::info);
                    // Counts calls that returned, not lines stored, so it keeps rising while no
                    // file is open.
                    ++written;
                }
            });
        // Blocks until the workers have logged that many more times, so each state of the file is
        // really met by running threads. With 350 written, a call with 200 waits for 550.
        auto wait_for_more = [&](int more) {
            const int target = written + more;
            while (written < target)
                std::this_thread::yield();
        };
        wait_for_more(200);
        // The file switch is still on here, so workers may call log_line with no file open; this
        // must neither block nor crash them.
        close_log_file();
        EXPECT_FALSE(log_file_open());
        file_log_enabled = false;
        wait_for_more(200);
        file_log_enabled = true;
        // The switch is turned on first, so for a moment the workers again log without an open
        // file.
        ASSERT_TRUE(open_log_file(second));
        write_log_file("banner\n");
        wait_for_more(200);
        // Workers loop until they see this flag, and they must be joined before Log_Switches
        // closes the second file.
        stop = true;
        for (auto& w : workers)
            w.join();
    }
    for (const auto& path : {first, second}) {
        std::istringstream in(read_file(path));
        std::string line;
        int count = 0;
        while (std::getline(in, line)) {
            if (line != "banner") {
                // Dropping the four characters of "[T0]" leaves the same text for every worker.
                // The banner is the one line without a tag.
                ASSERT_EQ(line.substr(4), " a whole line") << path << ": " << line;
            }
            ++count;
        }
        EXPECT_GT(count, 0) << path;
    }
    // The parent folders do not exist, and opening reports this by returning false.
    EXPECT_FALSE(open_log_file(temp_path("no/such/folder/log.txt")));
}
