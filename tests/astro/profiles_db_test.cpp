// The camera-settings profile store on a file in a private temporary folder: layout, keys
// that ignore case, awkward names, columns added to an older file, value round trips.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

#include "temp_folder.h"
#include "app/capture_state.h"
#include "app/program_values.h"
#include "astro/profiles_db.h"

using namespace Orvantel;
namespace fs = std::filesystem;

namespace {

// Reads and writes the database through SQLite directly, so the tests compare what is in the file
// with what the store reports. Each object owns one connection, closed by the destructor; a
// temporary such as Raw_Db(path).exec(sql) has let go of the file by the end of the statement.
struct Raw_Db {
    explicit Raw_Db(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Raw_Db() { sqlite3_close(db); }
    // Hands every value back as text, so numbers are compared as strings, for example 50.5 as
    // "50.5". A statement that does not compile gives no rows, just like an empty table, so an
    // empty result alone does not prove that the query ran.
    std::vector<std::vector<std::string>> query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* t = sqlite3_column_text(st, c);
                // SQLite returns a null pointer for an SQL NULL, and a std::string must not be
                // built from one.
                row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            rows.push_back(row);
        }
        // sqlite3_close refuses a connection that still has unfinalized statements, so this has to
        // come before the destructor runs.
        sqlite3_finalize(st);
        return rows;
    }
    // Accepts several statements separated by semicolons, stops at the first that fails and
    // returns its SQLite result code.
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
};

// Turns a throw into its message, so a test can compare the whole text or search it. When nothing
// is thrown the placeholder text comes back, and a comparison with an expected message then fails
// instead of passing unnoticed.
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Points HOME at a fresh folder for each test, so the store builds its path there and no profile
// carries over from one test to the next.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        home = Orvantel::Testing::make_temp_folder("orv-profiles");
        // The old values are copied into strings before the setenv calls below, since those may
        // invalidate the pointers that getenv returns.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) saved.emplace_back(v, std::getenv(v) ? std::getenv(v) : "");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    void TearDown() override {
        // The instance number is global. It is reset here and not at the end of the test that
        // changes it, because a failed ASSERT leaves the test body early but still reaches
        // TearDown.
        instance_number = 0;
        for (const auto& [k, v] : saved) setenv(k.c_str(), v.c_str(), 1);
        // The stores and raw connections are locals of the test body, so they are already closed
        // when the folder goes.
        fs::remove_all(home);
    }
    std::string home;
    std::vector<std::pair<std::string, std::string>> saved;
};

// A camera state, support flags and ranges as a main window would hand them over.
struct Camera_Snapshot {
    Capture_State state;
    std::vector<uint8_t> supported = std::vector<uint8_t>(48, 1);
    Control_Ranges ranges{};
    Exposure_Limits exposure_limits{32, 3'600'000'000LL};  // µs: up to one hour
    Camera_Snapshot() {
        state.exposure = 3'000'000'000LL;  // 50 minutes in µs, beyond 32 bits
        state.gain = 250;
        state.black_level = 12;
        state.auto_gain = true;
        // Comes back from the store as 150, a hundred times the factor.
        state.software_gain = 1.5f;
        // Chosen so that a hundred times the factor, 50.5, is not whole: the file has to hold the
        // fraction while the reader returns 50.
        state.asinh_factor = 0.505;
        state.preview_downsample = 2;
        state.bayer_pattern = 3;
        for (size_t id = 0; id < ranges.size(); ++id) ranges[id] = {int32_t(id), int32_t(100 * id + 5), 0};
        // An unsupported control is stored with the value -9999 and the flag 0 but keeps its id
        // and limits, so the hue columns read back as -9999, 9, 0, 9, 905.
        supported[9] = 0;  // no hue
    }
    // Fills a profile that already exists, one call for each of the primary, camera and function
    // parts. It does not create the row: with a name that has none, the calls succeed and write
    // nothing.
    void store(profiles_db& db, const std::string& name) {
        db.write_primary_values("Cam A", "RAW 16", 1920, 1080, name);
        db.write_camera_values(state, supported, ranges, exposure_limits, name);
        db.write_function_values(state, supported, true, name);
    }
};

}  // namespace

TEST_F(Profiles, NewFileHasExactLayoutAndReopeningChangesNothing) {
    { profiles_db db; }
    const std::string path = profiles_db::file_path();
    EXPECT_EQ(path, home + "/.Orvantel/orv_profiles.db");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits; what is left has to be read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Raw_Db raw(path);
    // In a row of table_info, field 1 is the column name, field 2 the declared type and field 5
    // its place in the primary key, which is 1 for the key column and 0 for the others.
    auto layout = [&](const std::string& table) {
        std::vector<std::tuple<std::string, std::string, int>> cols;
        for (const auto& r : raw.query("PRAGMA table_info(" + table + ")")) cols.emplace_back(r[1], r[2], std::stoi(r[5]));
        return cols;
    };
    // Splits each declaration at its first space, so "X INT" becomes name X, type INT, not in the
    // key. The key column is put in front because the store's lists do not contain it.
    auto expected = [](const std::vector<std::string>& decls, const std::string& key) {
        std::vector<std::tuple<std::string, std::string, int>> cols{{key, "TEXT", 1}};
        for (const auto& d : decls) cols.emplace_back(d.substr(0, d.find(' ')), d.substr(d.find(' ') + 1), 0);
        return cols;
    };
    const auto primary = layout("ORV_PROFILES_PRIMARY");
    const auto camera = layout("ORV_PROFILES_CAMERA");
    const auto functions = layout("ORV_PROFILES_FUNCTIONS");
    EXPECT_EQ(primary, expected(profiles_db::primary_columns(), "PROFILE_NAME"));
    EXPECT_EQ(camera, expected(profiles_db::camera_columns(), "PROFILE_NAME"));
    EXPECT_EQ(functions, expected(profiles_db::function_columns(), "PROFILE_NAME"));
    EXPECT_EQ(layout("ORV_PROFILES_CURRENT"), expected({}, "PROFILE_CURRENT"));
    // Spot checks against the file format itself, independent of the store's own lists.
    ASSERT_EQ(primary.size(), 5u);
    // These are the key, 5 exposure values, 60 control values and 9 automatic ones, the same
    // counts that the separate read methods return.
    ASSERT_EQ(camera.size(), 75u);
    // The key, 33 function values, 12 software values and 2 preview values add up to 48.
    ASSERT_EQ(functions.size(), 48u);
    EXPECT_EQ(std::get<0>(camera[1]), "EXPOSURE_VALUE");
    EXPECT_EQ(std::get<0>(camera[5]), "EXPOSURE_MAX");
    EXPECT_EQ(std::get<0>(camera[31]), "SATURATION_VALUE");
    EXPECT_EQ(std::get<0>(camera[36]), "HUE_VALUE");
    EXPECT_EQ(std::get<0>(camera[74]), "AUTO_WB_SUPT");
    EXPECT_EQ(std::get<0>(functions[22]), "SOFTWARE_CTRL_ACTIVE_VALUE");
    EXPECT_EQ(std::get<0>(functions[36]), "FLIP_SUPT");
    EXPECT_EQ(std::get<0>(functions[37]), "BIN16_TRAMSFORM_VALUE");
    EXPECT_EQ(std::get<0>(functions[47]), "PREVIEW_PERFORMANCE_ID");
    // Restricted to tables, because the indexes that SQLite makes for a key or UNIQUE column are
    // also listed in sqlite_master, with NULL in place of their SQL.
    const auto sql = raw.query("SELECT sql FROM sqlite_master WHERE type = 'table'");
    ASSERT_EQ(sql.size(), 4u);
    for (const auto& r : sql) EXPECT_NE(r[0].find("COLLATE NOCASE"), std::string::npos) << r[0];

    // Adding a column rewrites the stored CREATE text, so equal text before and after means that
    // reopening altered no table.
    const auto before = raw.query("SELECT sql FROM sqlite_master");
    { profiles_db again; }
    EXPECT_EQ(raw.query("SELECT sql FROM sqlite_master"), before);
}

// The first store has a profile in it, so an empty list from the second shows that the two do not
// share a file.
TEST_F(Profiles, AdditionalInstanceUsesItsOwnFile) {
    { profiles_db first; first.create_profile("Main"); }
    // Has to be set before the path is asked for or a store is constructed, since the file name
    // depends on it.
    instance_number = 1;
    EXPECT_EQ(profiles_db::file_path(), home + "/.Orvantel/orv_profiles.db_instance_1");
    profiles_db second;
    std::vector<std::string> names;
    second.list_profile_names(names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(fs::exists(home + "/.Orvantel/orv_profiles.db_instance_1"));
}

// The key columns compare with NOCASE, which in SQLite folds only the 26 ASCII letters. Creating
// and renaming both run into the same uniqueness rule and give the same message.
TEST_F(Profiles, NamesDifferingOnlyInCaseAreRefused) {
    profiles_db db;
    db.create_profile("Jupiter");
    db.create_profile("Saturn");
    const std::string duplicate = "The record already exists in the database, please choose a different name.";
    EXPECT_EQ(error_text([&] { db.create_profile("JUPITER"); }), duplicate);
    EXPECT_EQ(error_text([&] { db.rename_profile("Saturn", "jupiter"); }), duplicate);
    std::vector<std::string> names;
    db.list_profile_names(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Jupiter", "Saturn"}));
    // A refused creation must not leave a row behind in the other tables, so each still holds just
    // the two accepted names.
    Raw_Db raw(profiles_db::file_path());
    for (const char* t : {"ORV_PROFILES_CAMERA", "ORV_PROFILES_FUNCTIONS"})
        EXPECT_EQ(raw.query(std::string("SELECT PROFILE_NAME FROM ") + t).size(), 2u) << t;
    // Rows are found without regard to case too.
    std::string camera = "x", format;
    int w = -1, h = -1;
    // Created as Saturn, written as saturn and read as SATURN: all three spellings have to reach
    // the same row.
    db.write_primary_values("Cam A", "RAW 8", 640, 480, "saturn");
    db.read_primary_values(camera, format, w, h, "SATURN");
    EXPECT_EQ(std::tie(camera, format, w, h), std::make_tuple(std::string("Cam A"), std::string("RAW 8"), 640, 480));
}

TEST_F(Profiles, NamesWithQuotesAndSemicolonsGoThroughTheWholeLifecycle) {
    profiles_db db;
    // Pasted into the text of a statement, an apostrophe would end the string literal early and
    // the second name would drop a table. They survive only when they are passed as data in each
    // of the operations below.
    for (const std::string name : {"Bob's 'scope", "M42; DROP TABLE ORV_PROFILES_PRIMARY; --", "a\"b"}) {
        SCOPED_TRACE(name);
        Camera_Snapshot snap;
        db.create_profile(name);
        snap.store(db, name);
        Profile_Values values;
        db.read_camera_values(values, name);
        // Twelve controls with five values each: value, id, support flag, minimum and maximum.
        EXPECT_EQ(values.size(), 60u);
        db.set_current_profile(name);
        EXPECT_EQ(db.get_current_profile(), name);
        db.rename_profile(name, name + " (new)");
        std::vector<std::string> names;
        db.list_profile_names(names);
        EXPECT_EQ(names, std::vector<std::string>{name + " (new)"});
        db.delete_profile(name + " (new)");
        names.clear();
        db.list_profile_names(names);
        EXPECT_TRUE(names.empty());
    }
}

// The readers return plain lists without column names, so callers depend on the position of each
// value. Slices with known ids and limits pin that order down.
TEST_F(Profiles, StoredProfileReadsBackInColumnOrder) {
    profiles_db db;
    Camera_Snapshot snap;
    db.create_profile("Moon");
    snap.store(db, "Moon");

    Profile_Values exposure, autos, camera, functions, software, preview;
    db.read_exposure_values(exposure, "Moon");
    db.read_auto_values(autos, "Moon");
    db.read_camera_values(camera, "Moon");
    db.read_function_values(functions, "Moon");
    db.read_software_values(software, "Moon");
    db.read_preview_values(preview, "Moon");
    // Three automatic controls with value, id and support flag; only auto_gain was switched on,
    // hence the single value of 1 in the middle group, under id 45.
    EXPECT_EQ(autos.size(), 9u);
    EXPECT_EQ(camera.size(), 60u);
    EXPECT_EQ(functions.size(), 33u);
    EXPECT_EQ(software.size(), 12u);
    EXPECT_EQ(preview.size(), 2u);

    // Exposures and their limits keep 64 bits.
    EXPECT_EQ(exposure, (Profile_Values{3'000'000'000LL, 3, 1, 32, 3'600'000'000LL}));
    EXPECT_EQ(autos, (Profile_Values{0, 46, 1, 1, 45, 1, 0, 47, 1}));
    // Gain is control 4, so its value 250 is followed by id 4, the flag, and the limits 4 and 100
    // * 4 + 5 = 405.
    EXPECT_EQ(Profile_Values(camera.begin(), camera.begin() + 5), (Profile_Values{250, 4, 1, 4, 405}));
    // Hue: its own id and support flag, not saturation's.
    EXPECT_EQ(Profile_Values(camera.begin() + 30, camera.begin() + 35), (Profile_Values{-9999, 9, 0, 9, 905}));
    EXPECT_EQ(Profile_Values(camera.end() - 5, camera.end()), (Profile_Values{12, 15, 1, 15, 1505}));
    // Function values come in threes, value, id and support flag; here the value is the Bayer
    // pattern set in the snapshot.
    EXPECT_EQ(Profile_Values(functions.begin() + 18, functions.begin() + 21), (Profile_Values{3, 999011, 1}));
    // The file holds 50.5 for the factor 0.505, and reading it as a whole number drops the
    // fraction.
    EXPECT_EQ(Profile_Values(functions.end() - 3, functions.end()), (Profile_Values{50, 999008, 1}));
    // Software values come in pairs of value and id, without a support flag, so the gain takes
    // places 4 and 5.
    EXPECT_EQ(Profile_Values(software.begin() + 4, software.begin() + 6), (Profile_Values{150, 999002}));
    EXPECT_EQ(preview, (Profile_Values{2, 999012}));

    // Software gain and 16-bit coefficient are bound as reals (INT affinity keeps a whole 150 as integer).
    Raw_Db raw(profiles_db::file_path());
    EXPECT_EQ(raw.query("SELECT SOFTWARE_CTRL_GAIN_VALUE, BIN16_COEF_VALUE FROM ORV_PROFILES_FUNCTIONS")[0],
              (std::vector<std::string>{"150", "50.5"}));
}

// SQLite appends an added column at the end of the table, so in an upgraded file the physical
// order differs from that of a new one. The readers must still return the values in the order of a
// new file.
TEST_F(Profiles, ColumnAddedToAnOlderFileReadsNullAndKeepsItsPlace) {
    fs::create_directories(home + "/.Orvantel");
    {
        // The inner block closes this connection before the store opens the file.
        Raw_Db old(home + "/.Orvantel/orv_profiles.db");
        ASSERT_EQ(old.exec("CREATE TABLE ORV_PROFILES_FUNCTIONS (PROFILE_NAME TEXT PRIMARY KEY NOT NULL UNIQUE "
                           "COLLATE NOCASE, SOFTWARE_CTRL_ACTIVE_VALUE INT, SOFTWARE_CTRL_ACTIVE_ID INT, "
                           "SOFTWARE_CTRL_GAIN_VALUE INT, SOFTWARE_CTRL_GAIN_ID INT);"
                           "INSERT INTO ORV_PROFILES_FUNCTIONS VALUES ('Old', 1, 999000, 200, 999002);"),
                  SQLITE_OK);
    }
    profiles_db db;
    Profile_Values software, preview;
    db.read_software_values(software, "Old");
    db.read_preview_values(preview, "Old");
    // SAVE was missing: its pair stays between ACTIVE and GAIN.
    ASSERT_EQ(software.size(), 12u);
    EXPECT_EQ(software[0], 1);
    EXPECT_EQ(software[1], 999000);
    // Rows that were there before a column was added hold NULL in it, which the readers return as
    // an entry without a value.
    EXPECT_FALSE(software[2].has_value());
    EXPECT_FALSE(software[3].has_value());
    EXPECT_EQ(software[4], 200);
    EXPECT_EQ(software[5], 999002);
    EXPECT_EQ(preview, (Profile_Values{std::nullopt, std::nullopt}));

    Raw_Db raw(profiles_db::file_path());
    const auto cols = raw.query("PRAGMA table_info(ORV_PROFILES_FUNCTIONS)");
    // Five columns were there and 43 were added, which gives the size of a new table.
    ASSERT_EQ(cols.size(), 48u);
    EXPECT_EQ(cols[1][1], "SOFTWARE_CTRL_ACTIVE_VALUE");  // kept where it was
    EXPECT_EQ(cols.back()[1], "PREVIEW_PERFORMANCE_ID");
}

// A profile table laid out otherwise (another key, a column of its own) or another program's
// table: the store is refused with a text naming the file, and the file is not altered (the
// only change ever made is adding the program's own missing columns, above).
TEST_F(Profiles, AFileOfAnotherShapeIsRefusedAndNotAltered) {
    fs::create_directories(home + "/.Orvantel");
    const std::string path = home + "/.Orvantel/orv_profiles.db";
    // One table to put in the file beforehand and the part of the refusal that has to name what
    // was found there.
    struct Shape {
        const char* sql;
        const char* says;
    };
    for (const Shape& shape : {
             Shape{"CREATE TABLE ORV_PROFILES_PRIMARY (NAME TEXT PRIMARY KEY, CAMERA_NAME TEXT)",
                   "has the column 'NAME' in the table 'ORV_PROFILES_PRIMARY'"},
             Shape{"CREATE TABLE ORV_PROFILES_CAMERA (PROFILE_NAME TEXT PRIMARY KEY, GAIN_VALUE INT, GAIN_NOTE TEXT)",
                   "has the column 'GAIN_NOTE' in the table 'ORV_PROFILES_CAMERA'"},
             Shape{"CREATE TABLE ORV_PROFILES_CURRENT (CURRENT_NAME TEXT)",
                   "has the column 'CURRENT_NAME' in the table 'ORV_PROFILES_CURRENT'"},
             Shape{"CREATE TABLE bookmarks (url TEXT)", "holds the table 'bookmarks'"},
         }) {
        SCOPED_TRACE(shape.sql);
        // Each shape starts without a file; removing one that does not exist, as in the first
        // round, is not an error.
        fs::remove(path);
        { ASSERT_EQ(Raw_Db(path).exec(shape.sql), SQLITE_OK); }
        // Opens a new connection on each call, so the test holds none while the store is being
        // constructed.
        const auto schema = [&] { return Raw_Db(path).query("SELECT sql FROM sqlite_master"); };
        const auto before = schema();
        // The refusal comes from the constructor itself, so no store object is left to use or
        // close.
        const std::string text = error_text([] { profiles_db db; });
        EXPECT_NE(text.find("The database " + path + " " ), std::string::npos) << text;
        EXPECT_NE(text.find(shape.says), std::string::npos) << text;
        EXPECT_NE(text.find("the camera-settings profiles cannot be used"), std::string::npos) << text;
        // The camera shape also lacks many of the store's own columns. The check for foreign ones
        // must therefore finish before any missing column is added.
        EXPECT_EQ(schema(), before);
    }
}

TEST_F(Profiles, ProfileNeverWrittenOrMissing) {
    profiles_db db;
    db.create_profile("Blank");
    std::string camera = "untouched", format = "untouched";
    int w = -1, h = -1;
    db.read_primary_values(camera, format, w, h, "Blank");
    EXPECT_EQ(camera, "untouched");  // NULL leaves the target alone; callers start from empty
    EXPECT_EQ(w, -1);
    Profile_Values values;
    db.read_exposure_values(values, "Blank");
    // A row whose columns are NULL gives five entries without a value, whereas a name without a
    // row gives no entries at all, so the size tells the two cases apart.
    EXPECT_EQ(values, Profile_Values(5, std::nullopt));
    values.clear();
    db.read_camera_values(values, "Nobody");
    EXPECT_TRUE(values.empty());
    // Updates of a missing name change nothing and succeed.
    Camera_Snapshot snap;
    EXPECT_NO_THROW(snap.store(db, "Nobody"));
    EXPECT_NO_THROW(db.delete_profile("Nobody"));
}

TEST_F(Profiles, CurrentProfileIsOneRowAndSurvivesDeleteAndRename) {
    profiles_db db;
    EXPECT_EQ(db.get_current_profile(), "");
    db.create_profile("A");
    db.create_profile("B");
    db.set_current_profile("A");
    db.set_current_profile("B");
    Raw_Db raw(profiles_db::file_path());
    // Setting a second name replaces the first instead of adding a row.
    EXPECT_EQ(raw.query("SELECT PROFILE_CURRENT FROM ORV_PROFILES_CURRENT"),
              (std::vector<std::vector<std::string>>{{"B"}}));
    db.rename_profile("B", "C");
    // The current name is kept as separate text and is not tied to the profile rows. After a
    // rename or a deletion it goes on naming B, so a caller that wants it to follow has to set it
    // again.
    EXPECT_EQ(db.get_current_profile(), "B");
    db.delete_profile("C");
    EXPECT_EQ(db.get_current_profile(), "B");
    std::vector<std::string> names;
    db.list_profile_names(names);
    EXPECT_EQ(names, std::vector<std::string>{"A"});
}

TEST_F(Profiles, UnreadableValuesAndClosedStoreFail) {
    profiles_db db;
    db.create_profile("Bad");
    Raw_Db raw(profiles_db::file_path());
    // Written past the store, because its own calls take typed values. INT affinity in SQLite
    // converts only where nothing is lost, so the word stays text and 123.9 stays a real number.
    ASSERT_EQ(raw.exec("UPDATE ORV_PROFILES_FUNCTIONS SET PREVIEW_PERFORMANCE_VALUE = 'fast', "
                       "SOFTWARE_CTRL_GAIN_VALUE = 123.9, SOFTWARE_CTRL_GAMMA_VALUE = 3000000000"),
              SQLITE_OK);
    Profile_Values values;
    // A text that does not begin with a number cannot be converted.
    EXPECT_THROW(db.read_preview_values(values, "Bad"), std::invalid_argument);
    values.clear();
    // Only exposures are 64-bit; a control value past 32 bits is refused.
    EXPECT_THROW(db.read_software_values(values, "Bad"), std::out_of_range);
    ASSERT_EQ(raw.exec("UPDATE ORV_PROFILES_FUNCTIONS SET SOFTWARE_CTRL_GAMMA_VALUE = ' -7x'"), SQLITE_OK);
    values.clear();
    db.read_software_values(values, "Bad");
    // The fraction of 123.9 is cut off, not rounded up to 124.
    EXPECT_EQ(values[4], 123);
    // From ' -7x' the leading blank and the trailing letter are ignored and the number between
    // them is taken.
    EXPECT_EQ(values[6], -7);
    // The store still answers after a failed read, and refuses once closed.
    db.close();
    EXPECT_FALSE(db.is_open());
    EXPECT_THROW(db.create_profile("X"), std::runtime_error);
}
