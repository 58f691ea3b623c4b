// Orv_Database on files in a temporary HOME: schema, file names and modes, the read-only
// catalogue over a hand-made fixture, bound parameters, NOCASE keys and the error texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <tuple>
#include <typeinfo>

#include <sqlite3.h>

#include "temp_folder.h"
#include "app/program_values.h"
#include "app/stored_files.h"
#include "astro/catalogue_builder.h"
#include "astro/orv_database.h"
#include "astro/profiles_db.h"
#include "hostile_files.h"

using namespace Orvantel_ADV;
namespace fs = std::filesystem;

namespace {

// The trailing slash is part of the value, since SetUp() appends bare file names such as
// "objects.csv" to it.
const std::string fixture = std::string(ORV_TEST_SOURCE_DIR) + "/astro/fixture/";

// Raw access to a file, for what the program itself never does (schema checks, locks).
struct Raw_Db {
    // sqlite3_open makes a missing file, writing it with the first change; ErrorTexts and the
    // tests of other shapes build their databases that way. The result code is not looked at, so a
    // path that cannot be opened shows up later as a query without rows or a failing exec().
    explicit Raw_Db(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    // Runs even when opening failed, as SQLite asks for the handle to be closed then too.
    // sqlite3_close refuses while a statement is still open, which is why query() finalizes its
    // own before it returns. As a temporary, the object closes the file at the end of the full
    // expression.
    ~Raw_Db() { sqlite3_close(db); }
    // Steps through the first statement in `sql` and copies each row as texts. SQL that cannot be
    // prepared returns no rows, just like a query that matches nothing, so a test that expects an
    // empty answer should rest on a statement known to be valid. Callers that index [0][0]
    // straight away use COUNT(*) or typeof on a filled table, which yield a row.
    std::vector<std::vector<std::string>> query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* t = sqlite3_column_text(st, c);
                // A NULL column has no text pointer and becomes "", so NULL and an empty text look
                // alike to the caller. The text belongs to the statement and is gone after the
                // next step, hence the copy into a std::string.
                row.push_back(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }
    // Runs all statements in `sql` and returns SQLite's result code.
    // WaitsForAnotherConnectionsLock asserts on it, because without the lock that test would prove
    // nothing.
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
};

// Gives each test a HOME of its own and a small catalogue built from the fixture, so the user's
// real files are not touched and no row passes from one test to the next. HOME, the catalogue
// folder and instance_number are state of the whole process: what a test changes there has to be
// put back in TearDown().
class Database : public ::testing::Test {
protected:
    void SetUp() override {
        // A std::string must not be built from a null pointer, so an unset HOME is kept as "".
        old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        home = Orvantel::Testing::make_temp_folder("orv-astro-db");
        // HOME has to point to the new folder before the first Orv_Database is made, as the
        // settings and custom files are placed in ".Orvantel" below it.
        setenv("HOME", home.c_str(), 1);
        fs::create_directories(home + "/db");
        Orv_Database::set_catalogue_folder(home + "/db");
        // The sources are told apart by position: objects, constellations, HD stars, HIP stars.
        // The output name is the one Orv_Database looks for in the catalogue folder; with another
        // name each catalogue test would end in SQLITE_CANTOPEN.
        build_catalogue({fixture + "objects.csv", fixture + "constellations.csv", fixture + "hd_stars.csv",
                         fixture + "hip_stars.csv"},
                        home + "/db/OrvObjects-v1.5.db");
    }
    void TearDown() override {
        // FileNamesModesAndInstances sets this to 1. Left so, the tests after it in the same
        // process would work on "adv_settings.db_instance_1" while settings_file() still names the
        // plain file.
        instance_number = 0;
        // The folder is set on the class and outlives the test's objects, so it must not go on
        // naming the folder removed below.
        Orv_Database::set_catalogue_folder("");
        setenv("HOME", old_home.c_str(), 1);
        fs::remove_all(home);
    }
    // The file behind every kind but the object catalogue while instance_number is 0. Built from
    // `home` at each call, so it is valid only once SetUp() has run.
    std::string settings_file() const { return home + "/.Orvantel/adv_settings.db"; }

    std::string home;
    std::string old_home;
};

// Runs `f` and turns its outcome into a text that can be compared whole. Only exceptions derived
// from std::exception are caught; add_configurator_driver() throws an int for a duplicate, which
// would pass straight through, so ConfiguratorDrivers has its own try blocks.
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Not an empty text, so that an exception with an empty message cannot be taken for success.
    return "(no error)";
}

using Column = std::tuple<std::string, std::string, int, int>;  // name, declared type, not null, pk

std::vector<Column> columns_of(Raw_Db& db, const std::string& table) {
    std::vector<Column> out;
    // table_info answers with cid, name, type, notnull, dflt_value and pk, hence the fields 1, 2,
    // 3 and 5. The pk value is the column's place in the primary key counted from 1, or 0 when it
    // is not part of it.
    for (const auto& r : db.query("PRAGMA table_info(" + table + ")"))
        out.emplace_back(r[1], r[2], std::stoi(r[3]), std::stoi(r[5]));
    return out;
}

}  // namespace

TEST_F(Database, SchemaOfEveryKind) {
    // Each object lives for one turn of the loop, so its connection is closed again before the
    // schema is read. 5 is the last valid kind; ErrorTexts shows that 6 is refused.
    for (unsigned kind = 0; kind <= 5; ++kind) Orv_Database db(kind);
    Raw_Db settings(settings_file());
    // Order of the columns counts, since whole vectors are compared. "TEXT NOCASE" is a declared
    // type that SQLite keeps word for word, not a collation; a real COLLATE clause does not appear
    // in table_info, which is why it is looked for in sqlite_master further down.
    const std::vector<std::pair<std::string, std::vector<Column>>> expected = {
        {"Geographical", {{"Profile_Name", "TEXT", 1, 1}, {"Latitude", "TEXT", 1, 0}, {"Longitude", "TEXT", 1, 0},
                          {"Elevation", "TEXT", 1, 0}, {"Units", "TEXT", 1, 0}}},
        {"'Active_Geographical'", {{"Geographical_Profile", "TEXT", 0, 0}}},
        {"Focus_Profiles", {{"Profile_Name", "TEXT", 1, 1}, {"Focus_Value", "INTEGER", 0, 0}}},
        {"Active_Focus_Profile", {{"Profile_Current", "TEXT NOCASE", 0, 0}}},
        {"Active_Focus_Limit_V1", {{"Focuser_Device", "TEXT", 0, 0}, {"Profile_Current", "TEXT NOCASE", 0, 0}}},
        {"Focus_Limits_v1", {{"Focuser_Device", "TEXT", 0, 0}, {"Profile_Name", "TEXT", 1, 1}, {"Focus_Value", "INTEGER", 0, 0}}},
        {"'Orv-Configurator'", {{"Descriptor", "TEXT", 1, 1}, {"Framework", "TEXT", 1, 0}, {"Host_IP", "TEXT", 1, 0},
                                {"Device_Name", "TEXT", 1, 0}, {"Driver_Name", "TEXT", 1, 0}, {"Custom_Name", "TEXT", 1, 0},
                                {"Driver_Selected", "TEXT", 1, 0}}},
        {"'Orv-Configurator-Security-INDI'", {{"SSH_EncryptedPassword", "", 0, 0}}},
        {"'Orv-Configurator-Security-INDIGO'", {{"SSH_EncryptedPassword", "", 0, 0}}},
        {"'Equipment'", {{"Profile_Name", "TEXT", 1, 1}, {"Focal_Length", "DOUBLE", 1, 0}, {"Aperture", "DOUBLE", 1, 0},
                         {"Reducer", "DOUBLE", 0, 0}, {"Barlow", "DOUBLE", 0, 0}}},
        {"'Active_Equipment'", {{"Profile_Name", "TEXT", 0, 0}}},
    };
    for (const auto& [table, cols] : expected) EXPECT_EQ(columns_of(settings, table), cols) << table;
    Raw_Db custom(home + "/.Orvantel/OrvObjects-Custom.db");
    EXPECT_EQ(columns_of(custom, "'Orv-Objects-Custom'"),
              (std::vector<Column>{{"Cat", "TEXT", 1, 0}, {"Id", "TEXT", 1, 1}, {"RA", "DOUBLE", 1, 0},
                                   {"DEC", "DOUBLE", 1, 0}, {"Desc", "TEXT", 1, 0}, {"V", "DOUBLE", 1, 0},
                                   {"N", "TEXT", 1, 0}}));
    // The NOCASE collation sits on the focus keys only.
    const auto sql = settings.query("SELECT sql FROM sqlite_master WHERE name IN ('Focus_Profiles', 'Focus_Limits_v1')");
    // Without this count the loop below would pass on an empty answer without having checked
    // anything.
    ASSERT_EQ(sql.size(), 2u);
    for (const auto& r : sql) EXPECT_NE(r[0].find("COLLATE NOCASE"), std::string::npos);
    // The "TEXT NOCASE" columns do not match here, as their SQL lacks the word COLLATE.
    EXPECT_TRUE(settings.query("SELECT sql FROM sqlite_master WHERE sql LIKE '%COLLATE%' AND name NOT IN "
                               "('Focus_Profiles', 'Focus_Limits_v1')").empty());
    // A second construction creates nothing new and keeps the rows.
    { Orv_Database db(database_location); db.save_location("Home", 1, 2, 3, 0); }
    // The first connection ended with its block, so the name listed below comes from the file and
    // not from anything held in memory.
    Orv_Database again(database_location);
    std::vector<std::string> names;
    again.list_location_names(names);
    EXPECT_EQ(names, std::vector<std::string>{"Home"});
}

TEST_F(Database, FileNamesModesAndInstances) {
    const std::string data = home + "/.Orvantel/";
    EXPECT_EQ(Orv_Database(database_object_catalogue).database_path(), home + "/db/OrvObjects-v1.5.db");
    // Nobody asked for this file by name: opening the object catalogue on the line above makes the
    // user's custom file as well.
    EXPECT_TRUE(fs::exists(data + "OrvObjects-Custom.db"));
    EXPECT_EQ(Orv_Database(database_focus).database_path(), data + "adv_settings.db");
    struct stat st {};
    ASSERT_EQ(stat(settings_file().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. 0600 is read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    // Only the group and other bits are checked for the folder; what the owner may do is left
    // open.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A file left readable by others is narrowed when it is opened.
    chmod(settings_file().c_str(), 0644);
    { Orv_Database reopened(database_location); }
    stat(settings_file().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second instance gets its own copy of the settings, with "_instance_1" added to the file
    // name, but only for the kinds 1 to 4. Equipment, the catalogue and the custom objects stay
    // shared between instances, as the checks after the loop show.
    instance_number = 1;
    for (unsigned kind = 1; kind <= 4; ++kind)
        EXPECT_EQ(Orv_Database(kind).database_path(), data + "adv_settings.db_instance_1") << kind;
    EXPECT_EQ(Orv_Database(database_equipment).database_path(), data + "adv_settings.db");
    // Kept open as a named object, so that the custom file would have been made by the time its
    // instance name is looked for.
    Orv_Database catalogue(database_object_catalogue);
    EXPECT_EQ(catalogue.database_path(), home + "/db/OrvObjects-v1.5.db");
    EXPECT_FALSE(fs::exists(data + "OrvObjects-Custom.db_instance_1"));
    // The mode is checked again because the instance's file is made separately and has to be as
    // private as the plain one.
    stat((data + "adv_settings.db_instance_1").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Database, ErrorTexts) {
    EXPECT_EQ(error_text([] { Orv_Database db(6); }), "Invalid database engine");
    // The names cover 100 and 101 besides the low codes. 28 still has a name, while 0 and 29 on
    // either side of the low range fall back to "Unknown Error".
    EXPECT_EQ(Orv_Database::sqlite_result_name(100), "SQLITE_ROW");
    EXPECT_EQ(Orv_Database::sqlite_result_name(101), "SQLITE_DONE");
    EXPECT_EQ(Orv_Database::sqlite_result_name(19), "SQLITE_CONSTRAINT");
    EXPECT_EQ(Orv_Database::sqlite_result_name(28), "SQLITE_WARNING");
    EXPECT_EQ(Orv_Database::sqlite_result_name(0), "Unknown Error");
    EXPECT_EQ(Orv_Database::sqlite_result_name(29), "Unknown Error");

    // A catalogue without its tables: lookups have one space before the mode, others a blank line.
    Raw_Db(home + "/db/empty.db").exec("CREATE TABLE unrelated (x)");
    // The temporary Raw_Db above has closed its file by now, and the rename puts the new file in
    // the place of the fixture's catalogue.
    fs::rename(home + "/db/empty.db", home + "/db/OrvObjects-v1.5.db");
    // Opening succeeds although the tables are missing: the catalogue's content is not checked
    // here, so the error comes only with the first lookup.
    Orv_Database db(database_object_catalogue);
    std::vector<std::string> rows;
    EXPECT_EQ(error_text([&] { db.find_object("M31", rows); }),
              "no such table: Orv-Objects-v1.4 ( SQLITE_ERROR ) Database mode was 'Object Catalogue'");
    wxString name = "unchanged";
    EXPECT_EQ(error_text([&] { db.get_constellation_name("Ori", name); }),
              "no such table: Orv-Constellations-v1.0 ( SQLITE_ERROR )\n\nDatabase mode was 'Object Catalogue'");

    // The data folder cannot be made: the file cannot be opened.
    fs::remove_all(home + "/.Orvantel");
    // A plain file stands where the folder should be, which gives the system error "Not a
    // directory" in the text. The temporary stream is flushed and closed at the end of the
    // statement, before the database is opened.
    std::ofstream(home + "/.Orvantel") << "not a folder";
    EXPECT_EQ(error_text([] { Orv_Database db(database_location); }),
              "The database " + settings_file() + " cannot be created: Not a directory.\n\nIt is left as it is; "
              "observing sites, focus positions, telescope equipment and server drivers cannot be used.");
    fs::remove(home + "/.Orvantel");
    fs::create_directories(home + "/.Orvantel");
    // 4096 bytes are enough to hold a database header, but these do not begin with SQLite's
    // signature, so SQLite itself answers "file is not a database".
    std::ofstream(settings_file()) << std::string(4096, 'x');
    EXPECT_EQ(error_text([] { Orv_Database db(database_focus); }),
              "The database " + settings_file() + " is not a database that can be read (file is not a database)."
              "\n\nIt is left as it is; observing sites, focus positions, telescope equipment and server drivers "
              "cannot be used.");
}

TEST_F(Database, CatalogueIsOpenedReadOnly) {
    const std::string path = home + "/db/OrvObjects-v1.5.db";
    // Time and size are taken after SetUp() has built the file and compared once `db` is gone, so
    // that a write made while closing would be noticed too.
    const auto before = fs::last_write_time(path);
    const auto size = fs::file_size(path);
    {
        Orv_Database db(database_object_catalogue);
        std::vector<std::string> rows;
        db.find_object("M31", rows);
        db.add_custom_object({"X1", "", "Test", "5"}, 1, 2);  // goes to the custom file
    }
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(fs::file_size(path), size);
    // A missing catalogue is reported, not created empty in the program's folder.
    fs::remove(path);
    EXPECT_EQ(error_text([] { Orv_Database db(database_object_catalogue); }),
              "Can't open database ( SQLITE_CANTOPEN )\n\nDatabase mode was 'Object Catalogue'");
    // SQLite makes a missing file by default when it opens one for writing, so the absence of the
    // file shows that the failed open asked for no such thing.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Database, WaitsForAnotherConnectionsLock) {
    { Orv_Database db(database_location); }
    Raw_Db other(settings_file());
    // An exclusive transaction keeps other connections from writing, and the assertion makes sure
    // the lock is really held before the second connection starts.
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    // Lets go of the lock after 300 ms. The save below can succeed only if it waits and tries
    // again instead of failing with SQLITE_BUSY at once. `other` is used by this thread alone
    // until the join.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    Orv_Database db(database_location);
    // EXPECT rather than ASSERT: a failing ASSERT would leave the test body with the thread still
    // joinable, and its destructor would end the program.
    EXPECT_NO_THROW(db.save_location("Busy Site", 10, 20, 30, 0));
    release.join();
    int found = 0;
    double lat = 0, lon = 0;
    int elevation = 0, units = 0;
    db.get_location("Busy Site", lat, lon, elevation, units, found);
    // 4 is what get_location() reports for a row it found. For an unknown name it leaves `found`
    // as it was, here 0, so a save that was lost would show.
    EXPECT_EQ(found, 4);
}

TEST_F(Database, CatalogueSearches) {
    Orv_Database db(database_object_catalogue);
    // The texts are identifier, common name, type and magnitude, followed by right ascension and
    // declination in degrees. Both spaces in the identifier are dropped on storing: "My  Object"
    // is found below as "MyObject".
    db.add_custom_object({"My  Object", "Custom Nebula", "Nebula", "9.5"}, 83.822083, -5.391);
    db.add_custom_object({"Blank", "", "Star", "7"}, 10, 20);
    // Results come as a flat list with five texts for each object and the identifier second, so
    // the loop picks the indexes 1, 6, 11 and so on. The identifiers keep their order, which the
    // comparisons below therefore check as well. `rows` is new for each search.
    auto find = [&](const std::string& text) {
        std::vector<std::string> rows;
        db.find_object(text, rows);
        std::vector<std::string> ids;
        for (std::size_t i = 1; i < rows.size(); i += 5) ids.push_back(rows[i]);
        EXPECT_EQ(rows.size() % 5, 0u) << text;
        return ids;
    };
    using Ids = std::vector<std::string>;
    // A name followed by a star lists one catalogue as a whole. Case does not matter, nor does a
    // space before the star, as the next lines show.
    EXPECT_EQ(find("m*"), (Ids{"M31", "M42", "M43"}));
    EXPECT_EQ(find("c *"), Ids{"C14"});
    EXPECT_EQ(find("NGC *"), (Ids{"NGC224", "NGC1976"}));
    // The custom objects come in the order they were added, not by name: "MyObject" stands before
    // "Blank".
    EXPECT_EQ(find("custom*"), (Ids{"MyObject", "Blank"}));
    // M 31: the identifier M31 by NOCASE, then search_data holding "M 31" with the space.
    EXPECT_EQ(find("M 31"), (Ids{"M31", "M31", "NGC224"}));
    EXPECT_EQ(find("m31"), (Ids{"M31", "NGC224"}));
    EXPECT_EQ(find("Mairan's"), Ids{"M43"});
    // The text is bound as a value, so its quote ends nothing and it simply matches no object.
    // That the table is still there is shown by the search for "myobject" below.
    EXPECT_EQ(find("x'; DROP TABLE 'Orv-Objects-Custom'; --"), Ids{});
    // A percent sign in the search text keeps its LIKE meaning of "any characters": "Or%Neb"
    // matches "Orion Nebula", which both M42 and NGC1976 carry.
    EXPECT_EQ(find("Or%Neb"), (Ids{"M42", "NGC1976"}));
    EXPECT_EQ(find("myobject"), Ids{"MyObject"});
    EXPECT_EQ(find("custom neb"), Ids{"MyObject"});
    // An empty search returns without touching the caller's list; the entry put in beforehand
    // would be gone if the list were cleared.
    std::vector<std::string> untouched{"keep"};
    db.find_object("", untouched);
    EXPECT_EQ(untouched, Ids{"keep"});
    // Star tables take part only when switched on.
    EXPECT_EQ(find("hd48915"), Ids{});
    // The switch belongs to this object and takes effect on the next search: the same text
    // "hd48915" finds nothing before it and one star after it.
    db.set_star_catalogues(true);
    EXPECT_EQ(find("hd48915"), Ids{"HD48915"});
    EXPECT_EQ(find("HIP32349"), Ids{"HIP32349"});

    std::vector<std::string> rows;
    db.get_object_details("HD", "HD48915", rows);
    // Six texts in another order than find_object() gives them: the position comes before the
    // type, and the magnitude is last.
    EXPECT_EQ(rows, (Ids{"HD", "HD48915", "101.287167", "-16.716111", "Star", "-1.44"}));
    // Cleared so that a lookup that finds nothing shows as an empty list and not as the rows of
    // the lookup before.
    rows.clear();
    db.get_object_details("HD", "hd48915", rows);  // lower case skips the star table
    EXPECT_TRUE(rows.empty());
    db.get_object_details("Messier", "M42", rows);
    EXPECT_EQ(rows, (Ids{"Messier", "M42", "83.822083", "-5.391111", "Nebula", "4"}));
    rows.clear();
    db.get_object_details("messier", "M42", rows);  // exact catalogue name
    EXPECT_TRUE(rows.empty());
    db.get_object_details("CUSTOM", "MyObject", rows);
    // Custom positions come back as text with six significant digits, so 83.822083 reads
    // "83.8221", while the catalogue's own 83.822083 above kept all its decimals.
    EXPECT_EQ(rows, (Ids{"CUSTOM", "MyObject", "83.8221", "-5.391", "Nebula", "9.5"}));

    rows.clear();
    db.get_common_names("NGC", "NGC1976", rows);
    EXPECT_EQ(rows, (Ids{"Great Orion Nebula", "Orion Nebula"}));
    rows.clear();
    db.get_common_names("CUSTOM", "Blank", rows);
    // An object without a common name still gives one entry, an empty text, so a caller cannot
    // tell it from a named one by the size of the list.
    EXPECT_EQ(rows, Ids{""});

    // The abbreviation must match in case. For "ori" the output is left alone, so callers have to
    // give it a sensible value before the call.
    wxString name = "unchanged";
    db.get_constellation_name("ori", name);
    EXPECT_EQ(name, "unchanged");
    db.get_constellation_name("Ori", name);
    EXPECT_EQ(name, "Orion");

    double ra = 0, dec = 0;
    db.get_object_position("Messier", "M31", ra, dec);
    EXPECT_DOUBLE_EQ(ra, 10.684792);
    EXPECT_DOUBLE_EQ(dec, 41.269056);
    db.get_object_position("HIP", "HIP32349", ra, dec);
    EXPECT_DOUBLE_EQ(ra, 101.287167);
    db.get_object_position("CUSTOM", "MyObject", ra, dec);
    EXPECT_DOUBLE_EQ(dec, -5.391);
    // An unknown object throws here, unlike get_object_details(), which just returns no rows.
    EXPECT_THROW(db.get_object_position("Messier", "M999", ra, dec), std::out_of_range);

    // The key of the custom table has no NOCASE, so "myObject" and "MyObject" are two objects. "My
    // Object" on the next line loses its space, becomes "MyObject" and clashes.
    EXPECT_EQ(error_text([&] { db.add_custom_object({"myObject", "again", "x", "1"}, 1, 1); }), "(no error)");
    EXPECT_EQ(error_text([&] { db.add_custom_object({"My Object", "again", "x", "1"}, 1, 1); }),
              "Name already exists, please chose an different name.");
    // The list must hold four texts; with three the missing one is noticed by a range check before
    // anything is read beyond the end.
    EXPECT_THROW(db.add_custom_object({"Short", "list", "x"}, 1, 1), std::out_of_range);
    rows.clear();
    db.get_common_names("CUSTOM", "MyObject", rows);
    // The refused "My Object" has not replaced the first object's name, and "myObject" is not
    // mixed up with it.
    EXPECT_EQ(rows, Ids{"Custom Nebula"});
}

TEST_F(Database, Sites) {
    Orv_Database db(database_location);
    // A single quote, a semicolon, a double quote and the start of an SQL comment in one name: it
    // survives the round trip only when it is bound as a parameter.
    const std::string odd = "O'Brien's; Farm\" -- ";
    db.save_location(odd, 51.476852, -0.0005, 46, 0);
    db.save_location("Hill", 10, 20, 300, 1);
    db.save_location(odd, 52.5, 13.4, 34, 1);  // existing name: replaced, still one row
    std::vector<std::string> names;
    db.list_location_names(names);
    // Compared without regard to order, but as a multiset, so that a second row for the replaced
    // name would make the check fail; a plain set would hide it.
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), (std::multiset<std::string>{odd, "Hill"}));
    double lat = 0, lon = 0;
    int elevation = 0, units = 0, found = 0;
    db.get_location(odd, lat, lon, elevation, units, found);
    EXPECT_EQ(std::make_tuple(lat, lon, elevation, units, found), std::make_tuple(52.5, 13.4, 34, 1, 4));
    // Latitude and longitude are TEXT columns, so the numbers pass through a text on their way.
    // -0.0005 would lose its digits if few decimals were written.
    db.save_location("Greenwich", 51.476852, -0.0005, 46, 0);
    db.get_location("Greenwich", lat, lon, elevation, units, found);
    EXPECT_DOUBLE_EQ(lat, 51.476852);
    EXPECT_DOUBLE_EQ(lon, -0.0005);
    // 7 is put in as a marker: for an unknown name all five outputs keep their values, `found`
    // included. A caller must therefore reset `found` before each call.
    lat = lon = 7;
    elevation = units = found = 7;
    db.get_location("Nowhere", lat, lon, elevation, units, found);
    EXPECT_EQ(std::make_tuple(lat, lon, elevation, units, found), std::make_tuple(7.0, 7.0, 7, 7, 7));
    // Renaming onto an existing site is refused, where save_location() with an existing name
    // overwrites it. "Hill" is still there afterwards, as the rename that follows needs it.
    EXPECT_EQ(error_text([&] { db.rename_location("Hill", "Greenwich"); }),
              "Name already exists, please chose an different name.");
    db.rename_location("Hill", "Mountain");
    std::string active = "unchanged";
    db.get_active_location_name(active);
    EXPECT_EQ(active, "unchanged");
    // Only one name is active at a time, so the second call replaces the first. It is stored as a
    // plain text, which is why deleting the site further down does not clear it.
    db.set_active_location("Mountain");
    db.set_active_location(odd);
    db.get_active_location_name(active);
    EXPECT_EQ(active, odd);
    db.delete_location(odd);
    db.get_active_location_name(active);
    EXPECT_EQ(active, odd);  // the active name outlives its site
    // Puts in a latitude that is not a number, which save_location() cannot produce as it takes
    // doubles. Reading it has to throw instead of passing 0 off as a place on the equator.
    Raw_Db(settings_file()).exec("UPDATE Geographical SET Latitude = 'abc' WHERE Profile_Name = 'Mountain'");
    EXPECT_THROW(db.get_location("Mountain", lat, lon, elevation, units, found), std::bad_cast);
}

TEST_F(Database, FocusPositionsAndLimits) {
    Orv_Database db(database_focus);
    db.add_focus_profile("Home", 1200);
    // The focus names are NOCASE keys, so "HOME" is the same profile as "Home". The lookups,
    // updates and deletions below find it in any spelling too.
    EXPECT_EQ(error_text([&] { db.add_focus_profile("HOME", 5); }), "Name already exists, please chose an different name.");
    db.add_focus_profile("Moon; 'crater'", -40);
    int value = 0, count = 0;
    db.get_focus_value("home", value);
    EXPECT_EQ(value, 1200);
    // -1 is the answer for a name that does not exist. Unlike get_location(), the call overwrites
    // the output in that case, so the 1200 from before does not linger.
    db.get_focus_value("missing", value);
    EXPECT_EQ(value, -1);
    db.update_focus_profile("HOME", 1300);
    // Updating an unknown name neither throws nor adds a row; the count of 2 below shows it.
    db.update_focus_profile("nothing", 1);
    db.count_focus_profiles(count);
    EXPECT_EQ(count, 2);
    std::vector<std::string> names;
    std::vector<int> values;
    db.list_focus_profiles(names, values);
    ASSERT_EQ(names.size(), 2u);
    // The list has no promised order, so the index of "Home" is worked out first: with two names
    // it is 0 if it comes first and 1 otherwise. `names` and `values` run in parallel.
    EXPECT_EQ(values[names[0] == "Home" ? 0 : 1], 1300);
    db.set_active_focus_profile("Home");
    std::string active;
    db.get_active_focus_profile(active);
    EXPECT_EQ(active, "Home");
    db.delete_focus_profile("HOME");
    db.count_focus_profiles(count);
    EXPECT_EQ(count, 1);

    db.add_focus_limit("Inner", 100, "Focuser A");
    db.add_focus_limit("Outer", 9000, "Focuser A");
    // The key of a limit is its name alone, without the focuser. "inner" for Focuser B therefore
    // clashes with "Inner" of Focuser A.
    EXPECT_EQ(error_text([&] { db.add_focus_limit("inner", 5, "Focuser B"); }),
              "Name already exists, please chose an different name.");
    db.add_focus_limit("B-Limit", 50, "Focuser B");
    names.clear();
    values.clear();
    db.list_focus_limits(names, values, "Focuser A");
    EXPECT_EQ(names.size(), 2u);
    db.get_focus_limit_value("OUTER", value, "Focuser A");
    EXPECT_EQ(value, 9000);
    // "Outer" exists, but for the other focuser. Reading looks at both the name and the device, so
    // the answer is -1.
    db.get_focus_limit_value("Outer", value, "Focuser B");
    EXPECT_EQ(value, -1);
    db.set_active_focus_limit("Inner", "Focuser A");
    // There is one active limit in all, not one for each focuser: setting B's drops A's, and
    // asking for A afterwards leaves the output unchanged.
    db.set_active_focus_limit("B-Limit", "Focuser B");
    active = "unchanged";
    db.get_active_focus_limit(active, "Focuser A");
    EXPECT_EQ(active, "unchanged");
    db.get_active_focus_limit(active, "Focuser B");
    EXPECT_EQ(active, "B-Limit");
    // Deletion takes the name only, which is enough because names are unique across focusers.
    db.delete_focus_limit("outer");
    names.clear();
    values.clear();
    db.list_focus_limits(names, values, "Focuser A");
    EXPECT_EQ(names, std::vector<std::string>{"Inner"});
}

TEST_F(Database, EquipmentProfiles) {
    Orv_Database db(database_equipment);
    // The texts are name, focal length, aperture, reducer and barlow, with "NONE" for a part that
    // is not there.
    db.add_equipment_profile("Refractor", "1000", "100", "NONE", "2");
    db.add_equipment_profile("Newton's; 8\"", "800", "200", "0.8", "NONE");
    db.add_equipment_profile("SCT", "2000", "203", "0.63", "NONE");
    EXPECT_EQ(error_text([&] { db.add_equipment_profile("SCT", "1", "1", "1", "1"); }),
              "Name already exists, please chose an different name.");
    std::vector<std::string> values;
    db.list_equipment_profiles(values);
    // Three profiles with five texts each in one flat list; the refused second "SCT" has added
    // nothing.
    EXPECT_EQ(values.size(), 15u);
    values.clear();
    db.get_equipment_profile("Refractor", values);
    // The DOUBLE columns turn a text that looks like a number into one, so "1000" comes back as
    // "1000.0". "NONE" cannot be converted and SQLite keeps it as text in the same column.
    EXPECT_EQ(values, (std::vector<std::string>{"Refractor", "1000.0", "100.0", "NONE", "2.0"}));
    // The first two arguments are the old and the new name. A new name taken by another profile is
    // refused before "SCT" is changed.
    EXPECT_EQ(error_text([&] { db.update_equipment_profile("SCT", "Refractor", "1", "1", "1", "1"); }),
              "Name already exists, please chose an different name.");
    db.update_equipment_profile("SCT", "C8", "2032", "203", "NONE", "NONE");
    db.delete_equipment_profile("Refractor");
    values.clear();
    db.list_equipment_names(values);
    EXPECT_EQ(std::set<std::string>(values.begin(), values.end()), (std::set<std::string>{"Newton's; 8\"", "C8"}));
    std::string active = "unchanged";
    db.get_active_equipment_name(active);
    EXPECT_EQ(active, "unchanged");
    db.set_active_equipment("C8");
    // An empty name is stored like any other: it replaces "C8", and the read below gives "" where
    // a missing row would have left the output alone.
    db.set_active_equipment("");
    db.get_active_equipment_name(active);
    EXPECT_EQ(active, "");
    // Setting the active profile twice must leave one row, not add a second one that a later read
    // might pick.
    EXPECT_EQ(Raw_Db(settings_file()).query("SELECT COUNT(*) FROM 'Active_Equipment'")[0][0], "1");
}

TEST_F(Database, ConfiguratorDrivers) {
    Orv_Database db(database_configurator_drivers);
    // The texts are framework, host, device, driver and custom name.
    db.add_configurator_driver("INDI", "10.0.0.2", "Telescope Simulator", "indi_simulator_telescope", "Mount");
    db.add_configurator_driver("INDI", "10.0.0.2", "CCD Simulator", "indi_simulator_ccd", "CCD Simulator");
    int thrown = 0;
    try {
        db.add_configurator_driver("INDI", "10.0.0.2", "CCD Simulator", "other", "x");
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 19);
    // Reset so that the 19 from the first attempt cannot stand in for the second. There only the
    // framework differs, and the driver still counts as a duplicate for that host and device.
    thrown = 0;
    try {
        db.add_configurator_driver("INDIGO", "10.0.0.2", "CCD Simulator", "other", "x");
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 19);

    std::vector<std::string> devices, drivers, customs;
    std::string selected = "none";
    db.list_configurator_drivers("INDI", "10.0.0.2", devices, drivers, customs, selected);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(drivers.size(), 2u);
    EXPECT_EQ(selected, devices.back());  // nothing selected: the last row listed
    // The first device is chosen because the last one is what an unselected list reports anyway;
    // selecting that one would not show that the selection was stored.
    const std::string other = devices.front();
    db.select_configurator_driver("INDI", "10.0.0.2", other);
    devices.clear(), drivers.clear(), customs.clear();
    db.list_configurator_drivers("INDI", "10.0.0.2", devices, drivers, customs, selected);
    EXPECT_EQ(selected, other);
    // For a framework without drivers the list is empty and `selected` is not written, so the
    // caller's own value stays.
    selected = "none";
    db.list_configurator_drivers("INDIGO", "10.0.0.2", devices, drivers, customs, selected);
    EXPECT_EQ(selected, "none");

    // "Mount" is this very device's own present name, and it is refused all the same. "MOUNT" is
    // accepted below, as the comparison heeds case.
    EXPECT_EQ(error_text([&] { db.set_driver_custom_name("INDI", "10.0.0.2", "Telescope Simulator", "Mount"); }),
              "This custom name is already in use for the specified host. Please select a different name.");
    db.set_driver_custom_name("INDI", "10.0.0.2", "Telescope Simulator", "MOUNT");
    std::string custom;
    db.get_driver_custom_name("INDI", "10.0.0.2", "Telescope Simulator", custom);
    EXPECT_EQ(custom, "MOUNT");
    db.delete_configurator_driver("INDI", "10.0.0.2", "Telescope Simulator");
    devices.clear(), drivers.clear(), customs.clear();
    db.list_configurator_drivers("INDI", "10.0.0.2", devices, drivers, customs, selected);
    EXPECT_EQ(devices, std::vector<std::string>{"CCD Simulator"});
}

TEST_F(Database, SshPasswordRows) {
    Orv_Database db(database_configurator_security);
    // No password stored yet reads as an empty text, not as an error. The flag chooses between two
    // passwords that are kept apart: storing one leaves the other empty.
    EXPECT_EQ(db.read_ssh_password(false), "");
    const std::string hex = "00a1b2c3d4e5f60718293a4b5c6d7e8f00112233445566778899aabbccddeeff";
    db.store_ssh_password("abc=", false);
    db.store_ssh_password(hex, false);
    // The second store replaced the first. Only one row is kept for each password, which the
    // COUNT(*) below confirms in the table itself.
    EXPECT_EQ(db.read_ssh_password(false), hex);
    EXPECT_EQ(db.read_ssh_password(true), "");
    db.store_ssh_password("q84xYiTYpNL+/z==", true);
    EXPECT_EQ(db.read_ssh_password(true), "q84xYiTYpNL+/z==");
    Raw_Db raw(settings_file());
    EXPECT_EQ(raw.query("SELECT COUNT(*) FROM 'Orv-Configurator-Security-INDI'")[0][0], "1");
    // The column has no declared type, so SQLite keeps whatever type was bound. A value bound as a
    // blob would show up here.
    EXPECT_EQ(raw.query("SELECT typeof(SSH_EncryptedPassword) FROM 'Orv-Configurator-Security-INDI'")[0][0], "text");
    // Raw cipher bytes would be cut at their first NUL by the text column.
    EXPECT_EQ(error_text([&] { db.store_ssh_password(std::string("\x12\x00\xff", 3), false); }),
              "The encrypted password must be stored as hex or base64 text.");
    // The refusal comes before anything is written, so the earlier password is still there.
    EXPECT_EQ(db.read_ssh_password(false), hex);
}

TEST_F(Database, CatalogueBuilderRefusesBadRows) {
    const std::string bad = home + "/bad.csv";
    std::ofstream(bad) << "cat,id,desc,ra,dec,V,n1,n2,n3,n4,n5,n6,search_data\n"
                       << "Messier,M1,Nebula,83.63,22.01,8.4,Crab,,,,,,M1\n"
                       << "Messier,M2,Cluster,abc,-0.8,6.5,,,,,,,M2\n";
    const std::string out = home + "/out.db";
    EXPECT_EQ(error_text([&] { build_catalogue({bad, "", "", ""}, out); }), bad + ":3: not a number: abc");
    std::ofstream(bad) << "cat,id\nMessier,M1\n";
    EXPECT_EQ(error_text([&] { build_catalogue({bad, "", "", ""}, out); }), bad + ":2: expected 13 fields, found 2");
    // Neither the result nor the ".part" file beside it may remain, so a failed build cannot be
    // mistaken for a finished catalogue.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
}

// Runs without the Database fixture on the full catalogue in the build folder, which must have
// been built before the test starts. The counts below hold for the real data, not for the few rows
// of the fixture.
TEST(RealCatalogue, BuiltBesideTheExecutable) {
    Orv_Database::set_catalogue_folder(std::string(ORV_BIN_DIR) + "/db");
    Orv_Database db(database_object_catalogue);
    std::vector<std::string> rows;
    db.find_object("M31", rows);
    // Must be an ASSERT, as the next check indexes the first object. Five texts make one object.
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], "Messier");
    rows.clear();
    db.find_object("m*", rows);
    // The Messier catalogue has 110 entries, so the flat list has to hold 550 texts.
    EXPECT_EQ(rows.size() / 5, 110u);
    rows.clear();
    db.find_object("NGC *", rows);
    EXPECT_GT(rows.size() / 5, 7000u);
    rows.clear();
    db.find_object("Betelgeuse", rows);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], "Star");
    wxString name;
    db.get_constellation_name("CVn", name);
    EXPECT_EQ(name, "Canes Venatici");
    Orv_Database::set_catalogue_folder("");
}

namespace {

// Rows of five texts (cat, id, desc, ra, dec) as (cat, id) pairs.
std::vector<std::pair<std::string, std::string>> found_ids(Orv_Database& db, const std::string& search) {
    std::vector<std::string> rows;
    db.find_object(search, rows);
    std::vector<std::pair<std::string, std::string>> ids;
    // The condition looks four places ahead, so both indexes stay in range and an incomplete group
    // at the end is left out. Ten texts give the starts 0 and 5.
    for (std::size_t i = 0; i + 4 < rows.size(); i += 5) ids.emplace_back(rows[i], rows[i + 1]);
    return ids;
}

}  // namespace

TEST(RealCatalogue, PublishedMagnitudesAndNames) {
    // Integrated V magnitudes as published (globular clusters: Harris's catalogue; galaxies:
    // RC3; stars: Hipparcos), each with a name that must find the object.
    Orv_Database::set_catalogue_folder(std::string(ORV_BIN_DIR) + "/db");
    Orv_Database db(database_object_catalogue);
    struct Case { const char *cat, *id; double v; const char* name; } cases[] = {
        {"Messier", "M1", 8.4, "Crab"},              {"Messier", "M3", 6.2, "M 3"},
        {"Messier", "M5", 5.7, "M5"},                {"Messier", "M11", 5.8, "Wild Duck"},
        {"Messier", "M13", 5.8, "M 13"},             {"Messier", "M15", 6.2, "M15"},
        {"Messier", "M22", 5.1, "M22"},              {"Messier", "M27", 7.4, "Dumbbell"},
        {"Messier", "M31", 3.44, "Andromeda Galaxy"}, {"Messier", "M33", 5.72, "Triangulum"},
        {"Messier", "M42", 4.0, "Orion Nebula"},     {"Messier", "M51", 8.4, "Whirlpool"},
        {"Messier", "M57", 8.8, "Ring Nebula"},      {"Messier", "M64", 8.5, "Black Eye"},
        {"Messier", "M81", 6.94, "Bode"},            {"Messier", "M82", 8.41, "Cigar"},
        {"Messier", "M83", 7.5, "M83"},              {"Messier", "M87", 8.6, "M 87"},
        {"Messier", "M92", 6.4, "M92"},              {"Messier", "M101", 7.86, "Pinwheel"},
        {"Messier", "M102", 9.9, "Spindle"},         {"Messier", "M104", 8.0, "Sombrero"},
        {"NGC", "NGC5139", 3.9, "Omega Centauri"},   {"NGC", "NGC104", 4.09, "47 Tuc"},
        {"NGC", "NGC5128", 6.84, "Centaurus A"},     {"NGC", "NGC7293", 7.6, "Helix"},
        {"Caldwell", "C80", 3.9, "C80"},             {"Caldwell", "C106", 4.09, "C 106"},
        {"Caldwell", "C41", 0.5, "Hyades"},          {"Star", "Sirius", -1.46, "Sirius"},
        {"Star", "Vega", 0.03, "Vega"},              {"Star", "Polaris", 1.98, "Polaris"},
        {"Star", "Kochab", 2.08, "Kochab"},          {"Star", "Elnath", 1.65, "Elnath"},
        {"Star", "Menkar", 2.54, "Menkar"},          {"Star", "RigilKentaurus", -0.01, "Rigil Kentaurus"},
        {"Star", "Izar", 2.37, "Izar"},              {"Star", "Alnair", 1.74, "Alnair"},
        {"Star", "Gienah", 2.59, "Gienah"},          {"Star", "Mizar", 2.23, "Mizar"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> details;
        db.get_object_details(c.cat, c.id, details);
        ASSERT_EQ(details.size(), 6u) << c.id;
        // Published values differ a little between sources, so 0.3 magnitudes are allowed. The
        // 1e-9 lets a difference of exactly 0.3 pass in spite of rounding in the subtraction.
        EXPECT_NEAR(std::stod(details[5]), c.v, 0.3 + 1e-9) << c.id;
        const auto ids = found_ids(db, c.name);
        // The object may stand anywhere in the results. Catalogue and identifier are compared as a
        // pair, because the same object can be listed in several catalogues.
        EXPECT_NE(std::find(ids.begin(), ids.end(), std::make_pair(std::string(c.cat), std::string(c.id))), ids.end())
            << "\"" << c.name << "\" does not find " << c.id;
    }
    // A star's own name finds it first (the partial matches, Mizar for Izar, come after), at the
    // IAU's star: Alnair is alpha Gru, Gienah gamma Crv.
    struct First { const char* name; const char* id; double ra, dec; } first[] = {
        {"Izar", "Izar", 221.2468, 27.0742}, {"Alnair", "Alnair", 332.0583, -46.9610},
        {"Gienah", "Gienah", 183.9515, -17.5419}, {"Rigil Kentaurus", "RigilKentaurus", 219.9021, -60.8340},
    };
    for (const auto& f : first) {
        std::vector<std::string> rows;
        db.find_object(f.name, rows);
        ASSERT_GE(rows.size(), 5u) << f.name;
        // Index 1 is the identifier of the first object, 3 and 4 are its position in degrees. The
        // tolerance of 0.01 degrees is 36 arc seconds, enough to tell the star from another of the
        // same name.
        EXPECT_EQ(rows[1], f.id);
        EXPECT_NEAR(std::stod(rows[3]), f.ra, 0.01) << f.name;
        EXPECT_NEAR(std::stod(rows[4]), f.dec, 0.01) << f.name;
    }
    // M102 is NGC 5866 in both spellings.
    const auto spaced = found_ids(db, "M 102"), joined = found_ids(db, "M102");
    for (const auto& ids : {spaced, joined}) {
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), std::make_pair(std::string("Messier"), std::string("M102")));
    }
    // The Caldwell catalogue has 109 entries.
    EXPECT_EQ(found_ids(db, "C*").size(), 109u);
    Orv_Database::set_catalogue_folder("");

    // No catalogue designation stands among the common names.
    Raw_Db raw(std::string(ORV_BIN_DIR) + "/db/OrvObjects-v1.5.db");
    const auto designations = raw.query(
        "SELECT id, n1, n2, n3 FROM 'Orv-Objects-v1.4' WHERE n1 LIKE 'UGC %' OR n2 LIKE 'UGC %' OR n3 LIKE 'UGC %' "
        "OR n1 LIKE 'PGC %' OR n2 LIKE 'PGC %' OR n1 LIKE 'ESO %' OR n2 LIKE 'ESO %'");
    // The streamed part is evaluated only when the check fails, and then the list has at least one
    // row, so front() is not called on an empty list.
    EXPECT_TRUE(designations.empty()) << designations.size() << " rows, first " << designations.front()[0] << ": "
                                      << designations.front()[1];
}

// Each of the user's databases replaced by something hostile: opening it fails at once with a
// text that names the file (never waiting on a pipe), and the file, a link's target and its
// mode are exactly as they were. An empty file that was there is refused too (it is not made a
// new database); a long one is a database.
TEST_F(Database, HostileFilesAreRefusedAtOnceNamedAndKeptAsTheyWere) {
    // `open` is the attempt under test and `fill` makes a healthy file with many rows through the
    // same class, whose bytes serve as the material for the hostile versions.
    struct Store {
        const char* name;
        std::function<void()> open;
        std::function<void()> fill;
    };
    const Store stores[] = {
        {"adv_settings.db", [] { Orv_Database db(database_location); },
         [] {
             Orv_Database db(database_location);
             for (int i = 0; i < 300; ++i) db.save_location("Site " + std::to_string(i), 40.5, -3.25, 600 + i, 0);
         }},
        {"OrvObjects-Custom.db", [] { Orv_Database db(database_object_catalogue); },
         [] {
             Orv_Database db(database_object_catalogue);
             for (int i = 0; i < 300; ++i)
                 db.add_custom_object({"OBJ" + std::to_string(i), "Object", "Nebula", "9.5"}, i % 360, 10);
         }},
        {"orv_profiles.db", [] { Orvantel::profiles_db store; },
         [] {
             Orvantel::profiles_db store;
             for (int i = 0; i < 60; ++i) store.create_profile("Jupiter night " + std::to_string(i));
         }},
    };
    for (const Store& store : stores) {
        const std::string path = home + "/.Orvantel/" + store.name;
        // Any earlier file goes first, so that `fill` starts from nothing and create_profile()
        // meets no names already taken.
        fs::remove(path);
        store.fill();
        // `fill` has closed its connection when it returns, so the bytes read here are a complete
        // database.
        const std::string good = hostile::read_bytes(path);
        for (const hostile::Kind kind : hostile::all_kinds) {
            SCOPED_TRACE(std::string(store.name) + " " + hostile::name(kind));
            hostile::make(path, kind, good, home + "/elsewhere");
            const hostile::Snapshot before = hostile::snapshot(path);
            // Notes about files collect in the process, so they are dropped before each attempt;
            // the check for exactly one note below depends on it.
            Orvantel::forget_unreadable_files();
            // Runs on a thread of its own so that an open that blocks can be timed. The future
            // waits for its thread when it is destroyed, so a stuck reader must be released before
            // the loop can go on.
            auto opened = std::async(std::launch::async, [&] { return error_text(store.open); });
            if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                // Release a reader stuck on the pipe, so that the test can end.
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                ADD_FAILURE() << "the open waited";
                opened.wait();
                if (fd >= 0) ::close(fd);
                continue;
            }
            const std::string text = opened.get();
            // A long but healthy database is the one kind that has to open without an error; all
            // the others must be refused.
            if (kind == hostile::Kind::huge) {
                EXPECT_EQ(text, "(no error)");
            } else {
                // rfind() with position 0 matches only at the very start, so the text must begin
                // with the file's name and not just contain it.
                EXPECT_EQ(text.rfind("The database " + path + " ", 0), 0u) << text;
                if (kind == hostile::Kind::empty) {
                    EXPECT_NE(text.find(" is empty (0 bytes), not a database."), std::string::npos) << text;
                }
                const auto noted = Orvantel::take_unreported_files();
                ASSERT_EQ(noted.size(), 1u);
                EXPECT_EQ(noted[0].path, path);
            }
            // Checked for the healthy file as well: merely opening a database must not rewrite it.
            EXPECT_TRUE(hostile::snapshot(path) == before) << "the file was changed";
        }
        fs::remove_all(path);
    }
}

// A database that holds another program's tables, or the program's tables laid out otherwise,
// is refused and left untouched: no table is added, no column altered.
TEST_F(Database, AFileOfAnotherShapeIsRefusedAndNotAltered) {
    // `sql` builds the file's whole content and `says` is the part of the error that must appear.
    struct Shape {
        const char* file;
        unsigned kind;
        const char* sql;
        const char* says;
    };
    // The kind opened need not be the one whose table is wrong: the second case opens the focus
    // positions and is refused for the site table, so the check covers the whole file.
    const Shape shapes[] = {
        {"adv_settings.db", database_location, "CREATE TABLE photos (path TEXT, taken INTEGER)",
         "holds the table 'photos', which is not one of this program's"},
        {"adv_settings.db", database_focus, "CREATE TABLE Geographical (Profile_Name TEXT, Latitude TEXT)",
         "lacks the column 'Longitude' in the table 'Geographical'"},
        {"adv_settings.db", database_equipment,
         "CREATE TABLE Equipment (Profile_Name TEXT, Focal_Length DOUBLE, Aperture DOUBLE, Reducer DOUBLE, Barlow "
         "DOUBLE, Mount TEXT)",
         "has the column 'Mount' in the table 'Equipment'"},
        {"OrvObjects-Custom.db", database_object_catalogue, "CREATE TABLE 'Orv-Objects-Custom' (Id TEXT, RA DOUBLE)",
         "lacks the column 'Cat' in the table 'Orv-Objects-Custom'"},
        {"adv_settings.db", database_equipment,
         "CREATE VIEW Equipment AS SELECT 'Newt' AS Profile_Name, 1000 AS Focal_Length, 200 AS Aperture",
         "holds the view 'Equipment', which is not one of this program's tables"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.sql);
        const std::string path = home + "/.Orvantel/" + shape.file;
        fs::create_directories(home + "/.Orvantel");
        fs::remove(path);
        { Raw_Db(path).exec(shape.sql); }
        // Read after the Raw_Db above has closed the file, and compared at the end, so that an
        // added table or column would show as changed bytes.
        const std::string before = hostile::read_bytes(path);
        const std::string text = error_text([&] { Orv_Database db(shape.kind); });
        EXPECT_NE(text.find(shape.says), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_EQ(hostile::read_bytes(path), before);
    }
}

// The profile store with one of its tables replaced by a view of the same rows: refused when it
// is opened, noted for the start-up box, and left as it is (no column is added to the view).
TEST_F(Database, AProfileStoreWhoseTableIsAViewIsRefusedWhenOpened) {
    const std::string path = home + "/.Orvantel/orv_profiles.db";
    fs::create_directories(home + "/.Orvantel");
    fs::remove(path);
    { Orvantel::profiles_db store; store.create_profile("Jupiter"); }
    {
        Raw_Db db(path);
        // The table is renamed first, as a table and a view cannot share a name. SQLite does not
        // check a view's source when a table is dropped, so the view stays in the schema under the
        // name the store expects.
        db.exec("ALTER TABLE ORV_PROFILES_CAMERA RENAME TO OLD_CAMERA");
        db.exec("CREATE VIEW ORV_PROFILES_CAMERA AS SELECT PROFILE_NAME FROM OLD_CAMERA");
        db.exec("DROP TABLE OLD_CAMERA");
    }
    const std::string before = hostile::read_bytes(path);
    // Making the file above also opened the store, so earlier notes are cleared and the single one
    // below belongs to this refusal.
    Orvantel::forget_unreadable_files();
    const std::string text = error_text([] { Orvantel::profiles_db store; });
    EXPECT_NE(text.find("The database " + path + " holds the view 'ORV_PROFILES_CAMERA'"), std::string::npos) << text;
    const auto noted = Orvantel::take_unreported_files();
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].path, path);
    EXPECT_EQ(hostile::read_bytes(path), before);
}
