#include "equipment/filter_wheel_engine.h"
#include "wheel_test_support.h"

#include "app/stored_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {
using wheel_test::read_file;

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A private folder per test, removed with it.
class FilterFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orv-fw-file-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "filter_wheel").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::string file;
};
} // namespace

TEST(FilterWheelEngine, SlotsNamesRatiosAndIndexErrors)
{
    FilterWheel_Engine wheel(3, "unused");
    EXPECT_EQ(wheel.slot_count(), 3);
    EXPECT_EQ(wheel.filter_name(0), "Filter 1");
    EXPECT_DOUBLE_EQ(wheel.exposure_ratio(2), 1.0);
    wheel.set_filter("Red", 1.5, 1);
    EXPECT_EQ(wheel.filter_name(1), "Red");
    EXPECT_DOUBLE_EQ(wheel.exposure_ratio(1), 1.5);

    for (int bad : {-1, 3, 100}) {
        EXPECT_THROW(wheel.filter_name(bad), std::runtime_error);
        EXPECT_THROW(wheel.exposure_ratio(bad), std::runtime_error);
        try {
            wheel.set_filter("X", 2.0, bad);
            ADD_FAILURE() << "no throw for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid Filter Index");
        }
    }
    EXPECT_EQ(FilterWheel_Engine(0, "x").slot_count(), 0);
    EXPECT_EQ(FilterWheel_Engine(-4, "x").slot_count(), 0);
}

TEST(FilterWheelEngine, FileHoldsMarkerNamesThenRatios)
{
    const fs::path dir = fs::temp_directory_path() / ("orv-fw-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    FilterWheel_Engine wheel(3, (dir / "filter_wheel").string());
    wheel.set_filter("Red", 1.5, 1);
    wheel.set_filter("H-alpha 7nm", 0.125, 2);
    wheel.save_filter_file();
    EXPECT_EQ(read_file(dir / "filter_wheel"),
              "Do not manually edit this file\nFilter 1\nRed\nH-alpha 7nm\n1\n1.5\n0.125\n");

    FilterWheel_Engine nowhere(1, (dir / "missing" / "filter_wheel").string());
    try {
        nowhere.save_filter_file();
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
    fs::remove_all(dir);
}

TEST_F(FilterFile, RatiosWrittenWithSixDigitsReadBackByPosition)
{
    FilterWheel_Engine wheel(3, file);
    wheel.set_filter("L", 1.0, 0);
    wheel.set_filter("R", 4.0 / 3.0, 1);
    wheel.set_filter("G", 1234567.0, 2);
    wheel.save_filter_file();
    EXPECT_EQ(read_file(file), "Do not manually edit this file\nL\nR\nG\n1\n1.33333\n1.23457e+06\n");
    FilterWheel_Engine again(3, file);
    again.load_filter_file();
    EXPECT_EQ(again.filter_name(1), "R");
    EXPECT_DOUBLE_EQ(again.exposure_ratio(1), 1.33333);
    EXPECT_DOUBLE_EQ(again.exposure_ratio(2), 1234570.0);
}

TEST_F(FilterFile, LineBreaksInANameCannotShiftTheFile)
{
    FilterWheel_Engine wheel(2, file);
    wheel.set_filter("Red\n0.01\r\nx", 2.0, 0);
    EXPECT_EQ(wheel.filter_name(0), "Red0.01x");
    wheel.save_filter_file();
    EXPECT_EQ(read_file(file), "Do not manually edit this file\nRed0.01x\nFilter 2\n2\n1\n");
    FilterWheel_Engine again(2, file);
    again.load_filter_file();
    EXPECT_EQ(again.filter_name(1), "Filter 2");
    EXPECT_DOUBLE_EQ(again.exposure_ratio(0), 2.0);
}

TEST_F(FilterFile, ReadingByLinePosition)
{
    // Names and ratios as a wheel of `slots` wrote them: N1.., then 1.5, 2.5, ...
    auto written = [](int slots) {
        std::string text = "Do not manually edit this file\n";
        for (int i = 1; i <= slots; ++i)
            text += "N" + std::to_string(i) + "\n";
        for (int i = 1; i <= slots; ++i)
            text += std::to_string(i) + ".5\n";
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        int slots;
        std::vector<std::string> names;
        std::vector<double> ratios;
    };
    const std::vector<Case> cases = {
        {"the header only: slot 1 takes an empty name and 1", "Do not manually edit this file\n", 3,
         {"", "Filter 2", "Filter 3"}, {1, 1, 1}},
        {"a 5-slot file on a 7-slot wheel", written(5), 7, {"N1", "N2", "N3", "N4", "N5", "1.5", "2.5"},
         {3.5, 4.5, 5.5, 1, 1, 1, 1}},
        {"an 8-slot file on a 5-slot wheel", written(8), 5, {"N1", "N2", "N3", "N4", "N5"}, {1, 1, 1, 1.5, 2.5}},
        {"lines ended by CR LF", "Do not manually edit this file\r\nA\r\nB\r\n0.5\r\n2\r\n", 2, {"A", "B"},
         {0.5, 2}},
        {"a last line without its line end", "x\nA\nB\n0.5\n2", 2, {"A", "B"}, {0.5, 2}},
        {"ratios that are not numbers, or not finite", "x\nA\nB\nC\ninf\nnan\n-3\n", 3, {"A", "B", "C"},
         {1, 1, 1}},
        {"a 13-slot wheel reads past 25 lines", written(13), 13,
         {"N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9", "N10", "N11", "N12", "N13"},
         {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5, 13.5}},
    };
    for (const Case& c : cases) {
        Orvantel::forget_unreadable_files();
        write_file(file, c.text);
        FilterWheel_Engine wheel(c.slots, file);
        wheel.load_filter_file();
        for (int i = 0; i < c.slots; ++i) {
            EXPECT_EQ(wheel.filter_name(i), c.names[size_t(i)]) << c.what << ", slot " << i + 1;
            EXPECT_DOUBLE_EQ(wheel.exposure_ratio(i), c.ratios[size_t(i)]) << c.what << ", slot " << i + 1;
        }
    }
}

// Ratio lines that are not a number greater than 0: each is named with the file for the box of
// files that could not be read and gives 1; the names and the good ratios are used. The file
// stays as it was through an OK without changes, and takes the user's values once a filter is
// changed.
TEST_F(FilterFile, RatiosThatAreNotPositiveNumbersAreNamedGiveOneAndLeaveTheFileUntilChanged)
{
    struct Case {
        const char* line;
        bool good;
        double ratio;
    } cases[] = {
        {"abc", false, 1},  {"-2", false, 1},     {"1e400", false, 1}, {"nan", false, 1},
        {"0", false, 1},    {"", false, 1},       {"2x", false, 1},    {"inf", false, 1},
        {"2.5", true, 2.5}, {" 0.25 ", true, 0.25}, {"+3", true, 3},   {"1e-3", true, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ratio line \"") + c.line + "\"");
        Orvantel::forget_unreadable_files();
        const std::string text = std::string("Do not manually edit this file\nRed\nGreen\n1.5\n") + c.line + "\n";
        write_file(file, text);
        FilterWheel_Engine wheel(2, file);
        ASSERT_NO_THROW(wheel.load_filter_file());
        EXPECT_EQ(wheel.filter_name(1), "Green");
        EXPECT_DOUBLE_EQ(wheel.exposure_ratio(0), 1.5);
        EXPECT_DOUBLE_EQ(wheel.exposure_ratio(1), c.ratio);
        const std::vector<Orvantel::Unreadable_File> noted = Orvantel::take_unreported_files();
        if (c.good) {
            EXPECT_TRUE(noted.empty());
            continue;
        }
        ASSERT_EQ(noted.size(), 1u);
        EXPECT_EQ(noted[0].path, file);
        EXPECT_NE(noted[0].problem.find("line 5 (\"" + std::string(c.line) + "\") is not an exposure ratio"),
                  std::string::npos)
            << noted[0].problem;
        // OK without a change: the file is the user's as it was.
        ASSERT_NO_THROW(wheel.save_filter_file());
        EXPECT_EQ(read_file(file), text);
        // A filter changed: the user's names and ratios replace it.
        wheel.set_filter("Blue", 2.0, 1);
        ASSERT_NO_THROW(wheel.save_filter_file());
        EXPECT_EQ(read_file(file), "Do not manually edit this file\nRed\nBlue\n1.5\n2\n");
        EXPECT_FALSE(Orvantel::is_kept_unreadable(file));
    }
    Orvantel::forget_unreadable_files();
}

TEST_F(FilterFile, AMissingLinkedOrOddFileKeepsTheNamesAndIsNotWrittenThrough)
{
    FilterWheel_Engine wheel(2, file);
    wheel.set_filter("Kept", 3.0, 0);
    try {
        wheel.load_filter_file();
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
        EXPECT_EQ(wheel.file_error(), "No such file or directory");
    }
    EXPECT_EQ(wheel.filter_name(0), "Kept");

    // Saving over a link replaces the link and leaves what it pointed at alone.
    const fs::path elsewhere = dir / "elsewhere";
    write_file(elsewhere, "precious\n");
    fs::create_symlink(elsewhere, file);
    wheel.save_filter_file();
    EXPECT_EQ(read_file(elsewhere), "precious\n");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(read_file(file).rfind("Do not manually edit this file\nKept\n", 0), 0u);

    // A link found when loading is not read, and is left as it is from then on.
    const std::string linked = (dir / "linked_wheel").string();
    fs::create_symlink(elsewhere, linked);
    FilterWheel_Engine other(2, linked);
    EXPECT_THROW(other.load_filter_file(), std::runtime_error);
    EXPECT_NE(other.file_error().find("is a symbolic link"), std::string::npos) << other.file_error();
    EXPECT_EQ(other.filter_name(0), "Filter 1");
    EXPECT_THROW(other.save_filter_file(), std::runtime_error);
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_EQ(read_file(elsewhere), "precious\n");

    // A pipe at the file's place is not waited on.
    const std::string pipe = (dir / "pipe_wheel").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    FilterWheel_Engine piped(1, pipe);
    EXPECT_THROW(piped.load_filter_file(), std::runtime_error);
}

TEST_F(FilterFile, NamesThatAreNotTextLeaveTheDefaultsAndTheFileAsItIs)
{
    std::string binary;
    uint32_t x = 2463534242u;   // xorshift: the same bytes every run
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        binary += static_cast<char>(x & 0xFF);
    }
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"a Latin-1 byte in a name", "Do not manually edit this file\nRed\nH\xE1lpha\nBlue\n1\n1\n1\n",
         "line 3 is not text"},
        {"a control character in a name", "Do not manually edit this file\nRed\nGreen\x07\nBlue\n1\n1\n1\n",
         "line 3 is not text"},
        {"an escape sequence in a ratio line", "Do not manually edit this file\nR\nG\nB\n1\n\x1b[2J\n1\n",
         "line 6 is not text"},
        {"a cut UTF-8 sequence", "Do not manually edit this file\nR\nG\nB\xE2\x82\n1\n1\n1\n",
         "line 4 is not text"},
        {"random bytes", binary, nullptr},
    };
    for (const Case& c : cases) {
        Orvantel::forget_unreadable_files();
        write_file(file, c.text);
        FilterWheel_Engine wheel(3, file);
        EXPECT_THROW(wheel.load_filter_file(), std::runtime_error) << c.what;
        if (c.problem) {
            EXPECT_EQ(wheel.file_error(), file + " " + c.problem) << c.what;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(wheel.filter_name(i), "Filter " + std::to_string(i + 1)) << c.what;
            EXPECT_DOUBLE_EQ(wheel.exposure_ratio(i), 1.0) << c.what;
        }
        EXPECT_TRUE(Orvantel::is_kept_unreadable(file)) << c.what;
        // OK in the dialog saves: the file the user may still mend is not replaced.
        wheel.set_filter("Ha", 4.0, 0);
        EXPECT_THROW(wheel.save_filter_file(), std::runtime_error) << c.what;
        EXPECT_EQ(read_file(file), c.text) << c.what;
    }
    Orvantel::forget_unreadable_files();
}

TEST(FilterWheelEngine, WheelListAndTheUnsupportedDriver)
{
    FilterWheel_Engine memory(2, "unused");
    EXPECT_EQ(memory.scan_wheels(), 0);
    EXPECT_EQ(memory.move_to_position(1), 2);
    EXPECT_EQ(memory.get_position(), 2);
    EXPECT_THROW(memory.move_to_position(2), std::runtime_error);
    try {
        (void)memory.wheel_name(0);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Some of your filter wheels have not been initialised. The wheels listed have been "
                               "correctly setup and should be OK to use.");
    }

    generic_FilterWheel generic("unused");
    try {
        generic.scan_wheels();
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "*** Driver not yet supported ***");
    }
    EXPECT_EQ(generic.move_to_position(0), -1);
    EXPECT_EQ(generic.get_position(), -1);
    EXPECT_EQ(generic.slot_count(), 0);
    EXPECT_THROW(generic.filter_name(0), std::runtime_error);
}
