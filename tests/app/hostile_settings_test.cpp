// The whole program through its launcher, each time with one file of ~/.Orvantel replaced by
// something hostile (cut short, random bytes, empty, 50 MB, a link, a folder, a named pipe):
// it starts at once, names the file it could not read, runs on, closes normally, and the file
// is exactly as it was.
#include "hostile_files.h"

#include "app/program_values.h"
#include "astro/orv_database.h"
#include "astro/profiles_db.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using hostile::Kind;

namespace {

std::string home() { return std::getenv("HOME"); }

bool has_display()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Generous: it catches a start held up by the file (a read that waits on a pipe, a huge file
// taken in small steps), never a loaded machine; three programs start at once beside the
// rest of the suite, and a sanitizer build takes a few times longer still.
constexpr auto start_bound = std::chrono::seconds(60);

// One run of the program in its own HOME, closed by the test hook after its window stands.
class Program_Run {
public:
    explicit Program_Run(std::string run_home) : home_(std::move(run_home))
    {
        out_ = home_ + "/out.txt";
        boxes_ = home_ + "/boxes.txt";
        std::vector<std::string> env_text = {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config",
                                             "XDG_DESKTOP_DIR=" + home_ + "/Desktop",
                                             "ORV_TEST_MESSAGE_LOG=" + boxes_, "ORV_TEST_YES_TITLES=Confirm Close",
                                             "ORV_TEST_CLOSE_AFTER_MS=200"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("ORV_", 0) != 0)
                env_text.push_back(entry);
        }
        std::vector<char*> env;
        for (auto& e : env_text)
            env.push_back(e.data());
        env.push_back(nullptr);
        const std::string launcher = std::string(ORV_BIN_DIR) + "/Orvantel-Zivizuv";
        char arg0[] = "Orvantel-Zivizuv";
        char arg1[] = "-D2";
        char* argv[] = {arg0, arg1, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, home_.c_str());
        started_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, launcher.c_str(), &actions, nullptr, argv, env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program_Run()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // One look: notes the moment the window stands and collects the program once it ended.
    // True when there is nothing more to wait for before its end (the window stood, or it
    // ended without).
    bool watch()
    {
        if (constructed_ == std::chrono::steady_clock::time_point{} &&
            output().find("[MAIN] Constructed Main Application") != std::string::npos)
            constructed_ = std::chrono::steady_clock::now();
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return pid_ <= 0 || constructed_ != std::chrono::steady_clock::time_point{};
    }

    // Waits for the window to stand, then for the program's end. False when it did not end.
    bool finish()
    {
        const auto give_up = started_ + std::chrono::seconds(90);
        for (;;) {
            watch();
            if (pid_ <= 0)
                break;
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        watch();   // the window's line may have come just before the end
        return true;
    }

    std::string output() const { return hostile::read_bytes(out_); }
    std::string boxes() const { return hostile::read_bytes(boxes_); }
    int exit_code() const { return exit_code_; }
    // From the start to the window standing (none when it never did).
    std::chrono::milliseconds start_time() const
    {
        if (constructed_ == std::chrono::steady_clock::time_point{})
            return std::chrono::hours(1);
        return std::chrono::duration_cast<std::chrono::milliseconds>(constructed_ - started_);
    }

private:
    std::string home_, out_, boxes_;
    pid_t pid_ = -1;
    int exit_code_ = -1;
    std::chrono::steady_clock::time_point started_, constructed_;
};

struct Stored_File {
    const char* name;
    bool database;
    bool read_at_start;
    // The debug switch is off for any content it cannot parse, and says nothing (a marker file).
    bool content_reported;
};

const Stored_File stored_files[] = {
    {"orvantel_settings.conf", false, true, true},
    {"adv_config.conf", false, true, true},
    {"orvantel_fits_metadata.conf", false, true, true},
    {"orvantel_fits_metadata_custom.conf", false, true, true},
    {"win32_darkmode.conf", false, true, true},
    {"debug_state", false, true, false},
    {"orv_profiles.db", true, true, true},
    // The active observing site is read from it at start-up (its own test table is in
    // tests/astro/database_test.cpp).
    {"adv_settings.db", true, true, true},
    {"OrvObjects-Custom.db", true, false, true},
};

bool reported(const Stored_File& file, Kind kind)
{
    if (!file.read_at_start)
        return false;
    switch (kind) {
    // A long database is a database (the huge file is the good one grown with zeros).
    case Kind::huge: return !file.database;
    case Kind::symlink: case Kind::directory: case Kind::fifo: return true;
    // An empty file is named as well, a database too (it is not made a new one).
    case Kind::empty: return file.content_reported;
    case Kind::truncated: case Kind::random: return file.content_reported;
    }
    return false;
}

// A full settings folder as a user's looks after some use: the program's own files from a
// first run, custom FITS keywords, and databases with enough rows to span many pages.
std::string make_base_folder()
{
    const std::string base = home() + "/base";
    fs::create_directories(base + "/Desktop");
    {
        Program_Run first(base);
        EXPECT_TRUE(first.finish());
        EXPECT_EQ(first.exit_code(), 0) << first.output();
    }
    const std::string folder = base + "/.Orvantel";
    hostile::write_bytes(folder + "/orvantel_fits_metadata_custom.conf",
                         "[keyword]\nOBSERVAT=Backyard dome\nFILTER2=Baader L\nSITEELEV=312\n");
    hostile::write_bytes(folder + "/debug_state", "0\n");
    // The stores write under the HOME they are given.
    const std::string own_home = home();
    ::setenv("HOME", base.c_str(), 1);
    {
        Orvantel_ADV::Orv_Database sites(Orvantel_ADV::database_location);
        for (int i = 0; i < 300; ++i)
            sites.save_location("Site " + std::to_string(i), 40 + i * 0.01, -3 - i * 0.01, 600 + i, 0);
        Orvantel::profiles_db profiles;
        for (int i = 0; i < 60; ++i)
            profiles.create_profile("Jupiter night " + std::to_string(i));
        profiles.close();
    }
    ::setenv("HOME", own_home.c_str(), 1);
    // The custom objects, as the object dialog stores them.
    {
        std::string rows;
        for (int i = 0; i < 300; ++i)
            rows += "INSERT INTO 'Orv-Objects-Custom' VALUES ('CUSTOM','OBJ" + std::to_string(i) + "'," +
                    std::to_string(i % 360) + ",10,'Nebula',9.5,'Object " + std::to_string(i) + "');";
        const std::string sql = "CREATE TABLE 'Orv-Objects-Custom' (Cat TEXT NOT NULL, Id TEXT NOT NULL PRIMARY KEY, RA "
                                "DOUBLE NOT NULL, DEC DOUBLE NOT NULL, Desc TEXT NOT NULL, V DOUBLE NOT NULL, N TEXT NOT "
                                "NULL);" + rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((folder + "/OrvObjects-Custom.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    for (const Stored_File& f : stored_files)
        EXPECT_TRUE(fs::exists(folder + "/" + f.name)) << f.name;
    return base;
}

} // namespace

TEST(HostileSettingsFolder, EveryFileAndKindStartsNamesTheFileAndKeepsItAsItWas)
{
    if (!has_display())
        GTEST_SKIP() << "needs an X display (the test command runs GUI tests under Xvfb)";
    const std::string base = make_base_folder();
    ASSERT_FALSE(testing::Test::HasFailure());

    struct Case {
        const Stored_File* file;
        Kind kind;
        std::string home, path;
        hostile::Snapshot before;
        std::unique_ptr<Program_Run> run;
    };
    std::vector<Case> cases;
    for (const Stored_File& f : stored_files)
        for (Kind kind : hostile::all_kinds)
            cases.push_back({&f, kind, "", "", {}, nullptr});

    // A few programs at a time, each in a HOME of its own.
    constexpr size_t at_once = 3;
    for (size_t first = 0; first < cases.size(); first += at_once) {
        const size_t last = std::min(cases.size(), first + at_once);
        for (size_t i = first; i < last; ++i) {
            Case& c = cases[i];
            c.home = home() + "/case-" + std::to_string(i);
            fs::copy(base, c.home, fs::copy_options::recursive);
            fs::remove(c.home + "/out.txt");
            fs::remove(c.home + "/boxes.txt");
            c.path = c.home + "/.Orvantel/" + c.file->name;
            hostile::make(c.path, c.kind, hostile::read_bytes(base + "/.Orvantel/" + c.file->name),
                          c.home + "/elsewhere");
            c.before = hostile::snapshot(c.path);
            c.run = std::make_unique<Program_Run>(c.home);
        }
        // All of them are watched until their windows stand, so that no start is timed from
        // the end of the one before.
        const auto watch_until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        for (;;) {
            bool all = true;
            for (size_t i = first; i < last; ++i)
                all = cases[i].run->watch() && all;
            if (all || std::chrono::steady_clock::now() > watch_until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (size_t i = first; i < last; ++i) {
            Case& c = cases[i];
            SCOPED_TRACE(std::string(c.file->name) + " " + hostile::name(c.kind));
            ASSERT_TRUE(c.run->finish()) << "the program did not end: " << c.run->output();
            const std::string output = c.run->output();
            const std::string boxes = c.run->boxes();
            EXPECT_EQ(c.run->exit_code(), 0) << output;
            EXPECT_LE(c.run->start_time(), start_bound) << output;
            EXPECT_NE(output.find("--------->>>> Application ended"), std::string::npos) << output;
            EXPECT_EQ(boxes.find("This is normal for the first run"), std::string::npos) << boxes;
            if (reported(*c.file, c.kind))
                EXPECT_NE(boxes.find("Warning\tThis file of your settings could not be read:\\n\\n" + c.path),
                          std::string::npos)
                    << boxes;
            else
                EXPECT_EQ(boxes.find(c.path), std::string::npos) << boxes;
            EXPECT_TRUE(hostile::snapshot(c.path) == c.before) << "the file was changed";
            c.run.reset();
            fs::remove_all(c.home);
        }
    }
}
