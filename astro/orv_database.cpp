/*
 * Keeps the object catalogue and the user's settings in SQLite files, one kind of data per
 * Orv_Database object. The constructor picks the file, opens it and creates the tables of that
 * kind. A query method points an output slot at the caller's variable and calls execute, which
 * goes through run; run calls a row handler for each row, and the handler copies columns into
 * whichever slots are armed. The slots are members shared by the queries, so one object must serve
 * one query at a time. Failures that a method does not handle itself become exceptions through
 * report.
 */
#include "astro/orv_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <boost/lexical_cast.hpp>
#include <sqlite3.h>

#include "app/log.h"
#include "app/program_values.h"
#include "app/settings_files.h"
#include "app/wx_text.h"
#include "astro/user_database.h"

namespace Orvantel_ADV {
namespace {

constexpr const char* name_exists_text = "Name already exists, please chose an different name.";
constexpr const char* catalogue_file_name = "OrvObjects-v1.5.db";
// How long a statement waits for a lock held by another connection of the program.
constexpr int busy_timeout_ms = 5000;

// Held in a function so that the string exists at its first use, whatever the order in which
// static objects are built.
std::string& catalogue_folder_override() {
    static std::string folder;
    return folder;
}

// Arms one output slot for the life of the guard; disarms it on every exit.
template <typename T>
class Armed_Slot {
public:
    // slot refers to a member pointer of Orv_Database, and target must outlive the guard. While
    // the guard lives, the row handlers find a non-null pointer and write through it.
    Armed_Slot(T*& slot, T& target) : slot(slot) { slot = &target; }
    // Sets null and does not restore an earlier target, so two guards on the same slot must not be
    // nested. It also runs on an exception, which keeps a later query from writing to a variable
    // that is gone.
    ~Armed_Slot() { slot = nullptr; }
    Armed_Slot(const Armed_Slot&) = delete;
    Armed_Slot& operator=(const Armed_Slot&) = delete;

private:
    T*& slot;
};

// Turns a typed M 31 into M31. The cast to unsigned char is needed because std::isspace is
// undefined for negative values other than EOF, and UTF-8 bytes can be negative where char is
// signed.
std::string without_white_space(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

// Changes a to z and leaves other bytes alone, so UTF-8 text stays intact and the length stays the
// same. find_object relies on that when it uses a position from the typed text on the converted
// one.
std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string stream_double(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A site's coordinate with every digit a double holds (its seconds of arc come back to 0.01"
// and better, where six digits lost up to 0.1"), with a point whatever the user's locale.
std::string stream_coordinate(double value) {
    std::ostringstream out;
    // The classic locale also keeps group separators out. max_digits10 is 17 for a 64-bit double,
    // enough to read the same value back: 0.1 is written as 0.10000000000000001.
    out.imbue(std::locale::classic());
    out << std::setprecision(std::numeric_limits<double>::max_digits10) << value;
    return out.str();
}

// Strict conversions: the whole text must be the number (failure derives from std::bad_cast).
int to_int(const std::string& text) { return boost::lexical_cast<int>(text); }
// Both conversions throw on empty text, so a NULL column, which run hands over as empty text,
// cannot be converted. For to_int, 12.5 fails as well.
double to_double(const std::string& text) { return boost::lexical_cast<double>(text); }

std::string executable_folder() {
    std::error_code ec;
    // The link names the running binary whatever the working folder is. The error_code form does
    // not throw; an unreadable link leads to the current folder.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

// Hex or base64 text, with the ':' of a form tag such as the secret store's "gcm:".
bool is_cipher_text(const std::string& text) {
    // Looks at the characters and not at length or padding: gcm:1aF0= passes, while a blank, a
    // dash or a NUL byte makes the result false. Empty text passes, as all_of is true for no
    // elements.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' || c == ':';
    });
}

// Every table the program keeps in "adv_settings.db", and in "OrvObjects-Custom.db".
const std::vector<Orvantel::Table_Layout>& settings_database_layouts() {
    // Names and columns repeat those of the CREATE TABLE statements in the constructor, so a
    // change to a table has to be made in both places. The list covers all settings kinds
    // together, although each kind creates only its own tables.
    static const std::vector<Orvantel::Table_Layout> layouts = {
        {"Geographical", {"Profile_Name", "Latitude", "Longitude", "Elevation", "Units"}, 5},
        {"Active_Geographical", {"Geographical_Profile"}, 1},
        {"Focus_Profiles", {"Profile_Name", "Focus_Value"}, 2},
        {"Active_Focus_Profile", {"Profile_Current"}, 1},
        {"Active_Focus_Limit_V1", {"Focuser_Device", "Profile_Current"}, 2},
        {"Focus_Limits_v1", {"Focuser_Device", "Profile_Name", "Focus_Value"}, 3},
        {"Orv-Configurator",
         {"Descriptor", "Framework", "Host_IP", "Device_Name", "Driver_Name", "Custom_Name", "Driver_Selected"}, 7},
        {"Orv-Configurator-Security-INDI", {"SSH_EncryptedPassword"}, 1},
        {"Orv-Configurator-Security-INDIGO", {"SSH_EncryptedPassword"}, 1},
        {"Equipment", {"Profile_Name", "Focal_Length", "Aperture", "Reducer", "Barlow"}, 5},
        {"Active_Equipment", {"Profile_Name"}, 1},
    };
    return layouts;
}

const std::vector<Orvantel::Table_Layout>& custom_objects_layouts() {
    static const std::vector<Orvantel::Table_Layout> layouts = {
        {"Orv-Objects-Custom", {"Cat", "Id", "RA", "DEC", "Desc", "V", "N"}, 7},
    };
    return layouts;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Files and connections

void Orv_Database::set_catalogue_folder(const std::string& folder) {
    // Makes sure of a trailing slash, since file names are simply appended: /data/db becomes
    // /data/db/. An empty folder brings back the search in catalogue_folder.
    catalogue_folder_override() = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string Orv_Database::catalogue_folder() {
    // An override wins without a check that the file is there. It has to be set before a catalogue
    // object is built, because the constructor reads it then.
    if (!catalogue_folder_override().empty()) return catalogue_folder_override();
    const std::string beside = executable_folder() + "/db/";
    const std::string installed = executable_folder() + "/../share/orvantel-zivizuv/db/";
    std::error_code ec;
    // The installed folder is taken only when the file is missing beside the program and present
    // there. With the file in neither place the folder beside the program is returned, and opening
    // the catalogue fails later.
    if (!std::filesystem::exists(beside + catalogue_file_name, ec) &&
        std::filesystem::exists(installed + catalogue_file_name, ec))
        return installed;
    return beside;
}

Orv_Database::Orv_Database(unsigned kind) {
    std::string second_path;
    const std::string data_folder = Orvantel::user_data_folder();
    // Instance 2 gets adv_settings.db_instance_2, while instance 0 uses the plain name. The
    // equipment kind leaves the suffix out, so the instances share one equipment file.
    const std::string suffix = instance_number > 0 ? "_instance_" + std::to_string(instance_number) : "";
    // In the order of the kind numbers, because kind is the index. The tables array further down
    // uses the same numbers as literals, so renumbering a kind touches both.
    static const char* const labels[] = {"'Object Catalogue'", "'Location Data'", "'Focus Database'",
                                         "'Configurator Drivers'", "'Configurator'", "'Equipment Profile'"};
    switch (kind) {
        case database_object_catalogue:
            first_path = catalogue_folder() + catalogue_file_name;
            second_path = data_folder + "OrvObjects-Custom.db";
            break;
        case database_location:
        case database_focus:
        case database_configurator_drivers:
        case database_configurator_security:
            first_path = data_folder + "adv_settings.db" + suffix;
            break;
        case database_equipment:
            first_path = data_folder + "adv_settings.db";
            break;
        default:
            throw_error("Invalid database engine");
    }
    mode_label = labels[kind];
    log_line("[DATABASE_ENGINE] Database path is: " + first_path, Log_Level::info);

    if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) report({rc, "Initialisation error"}, true);
    // The destructor does not run when a constructor throws, so the catch block has to close what
    // was opened before it passes the exception on.
    try {
        if (kind == database_object_catalogue) {
            // The catalogue is program data: never created, never written.
            open_catalogue(catalogue_handle, first_path);
            open_user_file(custom_handle, second_path, custom_objects_layouts(), false,
                           "the custom objects cannot be found or added");
        } else {
            // The settings file holds the stored SSH passwords: private to the user.
            open_user_file(catalogue_handle, first_path, settings_database_layouts(), true,
                           "observing sites, focus positions, telescope equipment and server drivers cannot be used");
        }
        struct Table {
            unsigned kind;
            bool custom;
            const char* statement;
        };
        static const Table tables[] = {
            {0, true,
             "CREATE TABLE IF NOT EXISTS 'Orv-Objects-Custom' (Cat TEXT NOT NULL, Id TEXT NOT NULL PRIMARY KEY, "
             "RA DOUBLE NOT NULL, DEC DOUBLE NOT NULL, Desc TEXT NOT NULL, V DOUBLE NOT NULL, N TEXT NOT NULL)"},
            {1, false,
             "CREATE TABLE IF NOT EXISTS Geographical (Profile_Name TEXT PRIMARY KEY NOT NULL UNIQUE, "
             "Latitude TEXT NOT NULL, Longitude TEXT NOT NULL, Elevation TEXT NOT NULL, Units TEXT NOT NULL)"},
            {1, false, "CREATE TABLE IF NOT EXISTS 'Active_Geographical' (Geographical_Profile TEXT)"},
            {2, false,
             "CREATE TABLE IF NOT EXISTS Focus_Profiles (Profile_Name TEXT PRIMARY KEY NOT NULL UNIQUE COLLATE "
             "NOCASE, Focus_Value INTEGER)"},
            {2, false, "CREATE TABLE IF NOT EXISTS Active_Focus_Profile (Profile_Current TEXT NOCASE)"},
            {2, false,
             "CREATE TABLE IF NOT EXISTS Active_Focus_Limit_V1 (Focuser_Device TEXT, Profile_Current TEXT NOCASE)"},
            {2, false,
             "CREATE TABLE IF NOT EXISTS Focus_Limits_v1 (Focuser_Device TEXT, Profile_Name TEXT PRIMARY KEY NOT "
             "NULL UNIQUE COLLATE NOCASE, Focus_Value INTEGER)"},
            {3, false,
             "CREATE TABLE IF NOT EXISTS 'Orv-Configurator' (Descriptor TEXT NOT NULL PRIMARY KEY, Framework TEXT "
             "NOT NULL, Host_IP TEXT NOT NULL, Device_Name TEXT NOT NULL, Driver_Name TEXT NOT NULL, Custom_Name "
             "TEXT NOT NULL, Driver_Selected TEXT NOT NULL)"},
            {4, false, "CREATE TABLE IF NOT EXISTS 'Orv-Configurator-Security-INDI' (SSH_EncryptedPassword)"},
            {4, false, "CREATE TABLE IF NOT EXISTS 'Orv-Configurator-Security-INDIGO' (SSH_EncryptedPassword)"},
            {5, false,
             "CREATE TABLE IF NOT EXISTS 'Equipment' (Profile_Name TEXT PRIMARY KEY NOT NULL, Focal_Length DOUBLE "
             "NOT NULL, Aperture DOUBLE NOT NULL, Reducer DOUBLE, Barlow DOUBLE)"},
            {5, false, "CREATE TABLE IF NOT EXISTS 'Active_Equipment' (Profile_Name TEXT)"},
        };
        // Creates the missing tables of the chosen kind each time an object is built; IF NOT
        // EXISTS leaves present tables and their rows alone. The read-only catalogue gets no
        // statement, as the one entry of its kind is marked custom.
        for (const auto& t : tables)
            if (t.kind == kind) execute(t.custom ? custom_handle : catalogue_handle, t.statement, {}, nullptr, true);
    } catch (...) {
        close_handles();
        throw;
    }
}

Orv_Database::~Orv_Database() { close_handles(); }

// The reset to null makes this repeatable: after a failed open, open_catalogue calls it and the
// constructor's catch block calls it again.
void Orv_Database::close_handles() {
    if (catalogue_handle) sqlite3_close_v2(catalogue_handle);
    catalogue_handle = nullptr;
    if (custom_handle) sqlite3_close_v2(custom_handle);
    custom_handle = nullptr;
}

void Orv_Database::open_catalogue(sqlite3*& handle, const std::string& path) {
    // One object is used by one thread at a time, so the connection needs no mutex of its own.
    const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a connection even when the open fails, so it has to be closed
    // before report throws. The code is already in rc and survives the closing.
    if (rc != SQLITE_OK) {
        close_handles();
        report({rc, "Can't open database"}, true);
    }
    sqlite3_busy_timeout(handle, busy_timeout_ms);
}

void Orv_Database::open_user_file(sqlite3*& handle, const std::string& path,
                                  const std::vector<Orvantel::Table_Layout>& layouts, bool private_file,
                                  const std::string& lost_use) {
    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    // SQLite creates a missing file but not a missing folder, so the folder is made first. Mode
    // 0700 is applied only to a folder that was missing; an existing one keeps its mode.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    // Private files are made 0600 before SQLite writes a byte; its journals take the same mode.
    handle = Orvantel::open_user_database(path, layouts, private_file, lost_use, busy_timeout_ms);
}

// ---------------------------------------------------------------------------------------
// Statements and errors

bool Orv_Database::run(sqlite3* handle, const std::string& statement, const std::vector<Bound_Value>& values,
                       Row_Handler handler, Failure& failure) {
    if (!handle) {
        failure = {SQLITE_MISUSE, "No database connection"};
        return false;
    }
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(handle, statement.c_str(), -1, &raw, nullptr);
    // Finalizes the statement on every way out, including an exception thrown by a row handler.
    // The error text is copied into failure before that happens.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) {
        failure = {rc, sqlite3_errmsg(handle)};
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] fills the first question mark.
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, and the explicit size makes
        // a terminating NUL unnecessary.
        const int index = static_cast<int>(i + 1);
        if (const auto* text = std::get_if<std::string>(&values[i]))
            rc = sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_int64(raw, index, std::get<long long>(values[i]));
        if (rc != SQLITE_OK) {
            failure = {rc, sqlite3_errmsg(handle)};
            return false;
        }
    }
    std::vector<std::string> row_values;
    std::vector<std::string> names;
    // Both vectors are reset to empty strings for every row, so a NULL column reaches the handler
    // as empty text and not as the value of the row before.
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const int count = sqlite3_column_count(raw);
        row_values.assign(count, std::string());
        names.assign(count, std::string());
        for (int c = 0; c < count; ++c) {
            // The text has to be asked for before the byte count: for a number column this call
            // converts the value, and the count then belongs to the converted form.
            if (const auto* text = sqlite3_column_text(raw, c))
                row_values[c].assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(raw, c));
            if (const char* name = sqlite3_column_name(raw, c)) names[c] = name;
        }
        if (handler) (this->*handler)(count, row_values, names);
    }
    // The loop ends on any code but SQLITE_ROW, and SQLITE_DONE alone means success. Rows handed
    // over before an error stay in the caller's lists.
    if (rc != SQLITE_DONE) {
        failure = {rc, sqlite3_errmsg(handle)};
        return false;
    }
    return true;
}

void Orv_Database::execute(sqlite3* handle, const std::string& statement, const std::vector<Bound_Value>& values,
                           Row_Handler handler, bool blank_line) {
    // Suits statements whose failure should throw. Methods that expect a failure, such as
    // save_location and add_configurator_driver, call run and look at the code themselves.
    // blank_line only changes the layout of the message.
    Failure failure;
    if (!run(handle, statement, values, handler, failure)) report(failure, blank_line);
}

void Orv_Database::report(const Failure& failure, bool blank_line) {
    const std::string name = sqlite_result_name(failure.code);
    log_line("[DATABASE_ENGINE] Database error: " + failure.message + " ( " + name + " ) - DB Mode is: " + mode_label,
             Log_Level::error);
    // A constraint failure, such as a primary key already taken, gets a short text without the
    // database mode; the log line above still holds the full message.
    if (failure.code == SQLITE_CONSTRAINT) throw std::runtime_error(name_exists_text);
    throw std::runtime_error(failure.message + " ( " + name + " )" + (blank_line ? "\n\n" : " ") +
                             "Database mode was " + mode_label);
}

void Orv_Database::throw_error(const std::string& text) {
    log_line("[DATABASE_ENGINE] Database error: " + text, Log_Level::error);
    throw std::runtime_error(text);
}

std::string Orv_Database::sqlite_result_name(int code) {
    // Listed in the order of codes 1 to 28, so the index is the code minus one: 19 gives
    // names[18], SQLITE_CONSTRAINT. Code 0 and extended codes come out as Unknown Error.
    static const char* const names[] = {
        "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",    "SQLITE_ABORT",    "SQLITE_BUSY",
        "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",
        "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",    "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
        "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",  "SQLITE_CONSTRAINT", "SQLITE_MISMATCH",
        "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",    "SQLITE_FORMAT",   "SQLITE_RANGE",
        "SQLITE_NOTADB",   "SQLITE_NOTICE",   "SQLITE_WARNING",
    };
    if (code >= 1 && code <= 28) return names[code - 1];
    if (code == 100) return "SQLITE_ROW";
    if (code == 101) return "SQLITE_DONE";
    return "Unknown Error";
}

void Orv_Database::replace_single_row(const std::string& table, const std::string& columns,
                                      const std::vector<Bound_Value>& values) {
    // One transaction, so that a failed insert does not leave the table without its row.
    execute(catalogue_handle, "BEGIN IMMEDIATE", {}, nullptr, true);
    // BEGIN stands outside the try block: if it fails, there is no transaction to roll back.
    // IMMEDIATE takes the write lock at the start, so any wait for another connection comes before
    // the row is deleted.
    try {
        execute(catalogue_handle, "DELETE FROM " + table, {}, nullptr, true);
        std::string marks;
        // Builds one question mark per value: two values give "?, ?". Table and column names
        // cannot be bound and are joined into the text, so they must be fixed names of the
        // program, already quoted where they hold a hyphen.
        for (std::size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
        execute(catalogue_handle, "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")", values,
                nullptr, true);
        execute(catalogue_handle, "COMMIT", {}, nullptr, true);
    } catch (...) {
        // Calls run and not execute, so a failed rollback does not replace the exception that is
        // on its way out.
        Failure ignored;
        run(catalogue_handle, "ROLLBACK", {}, nullptr, ignored);
        throw;
    }
}

// ---------------------------------------------------------------------------------------
// Row handlers

int Orv_Database::on_catalogue_row(int count, const std::vector<std::string>& values,
                                   const std::vector<std::string>& names) {
    // Columns go one after another into a flat list that is read by position. Empty values are
    // added as well, so that find_object yields five strings for every object; empty common names
    // are the exception.
    for (int i = 0; i < count; ++i) {
        const std::string& name = names[i];
        if (name == "constellation" && constellation_output) *constellation_output = Orvantel::to_wx(values[i]);
        // True for n1 to n6. The N column of the custom table does not match, as the test is for a
        // small n, so an empty N is added to the list.
        const bool common_name = name.size() == 2 && name[0] == 'n' && name[1] >= '1' && name[1] <= '6';
        if (common_name && values[i].empty()) continue;
        if (rows_list) rows_list->push_back(values[i]);
    }
    return 0;
}

int Orv_Database::on_location_row(int count, const std::vector<std::string>& values,
                                  const std::vector<std::string>& names) {
    // Serves the three site queries: what a row means follows from its column names and the armed
    // slots. Numbers are stored as text and converted here; text that is no number throws out
    // through run and ends the query.
    for (int i = 0; i < count; ++i) {
        const std::string& name = names[i];
        if (name == "Latitude") {
            if (latitude_output) *latitude_output = to_double(values[i]);
        } else if (name == "Longitude") {
            if (longitude_output) *longitude_output = to_double(values[i]);
        } else if (name == "Elevation") {
            if (elevation_output) *elevation_output = to_int(values[i]);
        } else if (name == "Units") {
            if (units_output) *units_output = to_int(values[i]);
        } else if (name == "Geographical_Profile") {
            if (location_profile_output) *location_profile_output = values[i];
        } else if (name == "Profile_Name") {
            if (rows_list) rows_list->push_back(values[i]);
            return 0;
        }
    }
    // This is the number of columns, 4 for the query of get_location, and not a count of rows.
    if (found_output) *found_output = count;
    return 0;
}

int Orv_Database::on_focus_row(int count, const std::vector<std::string>& values,
                               const std::vector<std::string>& names) {
    for (int i = 0; i < count; ++i) {
        const std::string& name = names[i];
        // SQLite names this result column after the expression in the query, so the text must stay
        // the same as in count_focus_profiles.
        if (name == "COUNT(*)") {
            if (count_output) *count_output = to_int(values[i]);
        } else if (name == "Profile_Name") {
            if (profile_names_list) profile_names_list->push_back(values[i]);
        } else if (name == "Focus_Value") {
            if (focus_values_list) focus_values_list->push_back(to_int(values[i]));
        } else if (name == "Profile_Current") {
            if (current_profile_output) *current_profile_output = values[i];
        }
    }
    return 0;
}

int Orv_Database::on_password_row(int count, const std::vector<std::string>& values,
                                  const std::vector<std::string>& names) {
    if (count > 0 && names[0] == "SSH_EncryptedPassword" && password_output) *password_output = values[0];
    return 0;
}

int Orv_Database::on_driver_row(int count, const std::vector<std::string>& values,
                                const std::vector<std::string>& names) {
    for (int i = 0; i < count; ++i) {
        const std::string& name = names[i];
        if (name == "Device_Name") {
            if (device_names_list) device_names_list->push_back(values[i]);
            if (device_name_output) *device_name_output = values[i];
        } else if (name == "Driver_Name") {
            if (driver_names_list) driver_names_list->push_back(values[i]);
        } else if (name == "Custom_Name") {
            // The list has priority: the single slot is written only when no list is armed, as in
            // get_driver_custom_name.
            if (custom_names_list)
                custom_names_list->push_back(values[i]);
            else if (custom_name_output)
                *custom_name_output = values[i];
        }
    }
    return 0;
}

int Orv_Database::on_equipment_row(int count, const std::vector<std::string>& values,
                                   const std::vector<std::string>&) {
    // Takes the columns in the order of the SELECT and ignores their names, so the reader steps by
    // the query's column count: five for profiles, one for names.
    for (int i = 0; i < count; ++i)
        if (values_list) values_list->push_back(values[i]);
    return 0;
}

int Orv_Database::on_first_value_row(int count, const std::vector<std::string>& values,
                                     const std::vector<std::string>&) {
    if (count > 0 && first_value_output) *first_value_output = values[0];
    return 0;
}

// ---------------------------------------------------------------------------------------
// Object catalogue and custom objects

void Orv_Database::set_star_catalogues(bool on) { star_tables = on; }

// Adds five strings per match to rows: catalogue, identifier, description, RA and DEC. Text with a
// star lists a whole catalogue. Other text is tried as an identifier and as part of the searchable
// text, first in the program's catalogue and then among the custom objects.
void Orv_Database::find_object(const std::string& search, std::vector<std::string>& rows) {
    if (search.empty()) return;
    std::string key = upper_ascii(search);
    {
        std::lock_guard<std::mutex> lock(result_lock);
        rows_list = &rows;
    }
    // Clears the slot on every exit, as Armed_Slot does elsewhere, so that no later query adds to
    // the caller's vector.
    struct Disarm {
        std::vector<std::string>*& slot;
        ~Disarm() { slot = nullptr; }
    } disarm{rows_list};
    const std::string columns = "SELECT cat, id, desc, ra, dec FROM ";
    const std::string custom_columns = "SELECT Cat, Id, Desc, RA, DEC FROM 'Orv-Objects-Custom'";
    const auto star = search.find('*');
    // upper_ascii kept the length, so the position found in search also fits key. The star and the
    // spaces are removed, and the letters M and C alone are widened to catalogue names: "m *"
    // becomes M and then Messier.
    if (star != std::string::npos) {
        key.erase(star, 1);
        key = without_white_space(key);
        if (key == "M") key = "Messier";
        if (key == "C") key = "Caldwell";
        execute(catalogue_handle, columns + objects_table + " WHERE cat = ? COLLATE NOCASE", {key},
                &Orv_Database::on_catalogue_row, false);
        execute(custom_handle, custom_columns + " WHERE Cat = ? COLLATE NOCASE", {key},
                &Orv_Database::on_catalogue_row, false);
        return;
    }
    key = without_white_space(key);
    if (star_tables) {
        execute(catalogue_handle, columns + "'Orv-HD-Stars' WHERE id = ? COLLATE NOCASE", {key},
                &Orv_Database::on_catalogue_row, false);
        execute(catalogue_handle, columns + "'Orv-HIP-Stars' WHERE id = ? COLLATE NOCASE", {key},
                &Orv_Database::on_catalogue_row, false);
    }
    // Matches the typed text at any place. LIKE ignores the case of ASCII letters by default, so
    // the pattern needs no upper-casing.
    const std::string pattern = "%" + search + "%";
    execute(catalogue_handle, columns + objects_table + " WHERE id = ? COLLATE NOCASE", {key},
            &Orv_Database::on_catalogue_row, false);
    execute(catalogue_handle, columns + objects_table + " WHERE search_data LIKE ? AND id <> ? COLLATE NOCASE",
            {pattern, search}, &Orv_Database::on_catalogue_row, false);
    execute(custom_handle, custom_columns + " WHERE Id = ? COLLATE NOCASE", {key}, &Orv_Database::on_catalogue_row,
            false);
    execute(custom_handle, custom_columns + " WHERE N LIKE ?", {pattern}, &Orv_Database::on_catalogue_row, false);
}

// Appends catalogue, identifier, RA, DEC, description and magnitude, which object_details reads by
// index, so the column order must be the same in each statement below.
void Orv_Database::get_object_details(const std::string& catalogue, const std::string& identifier,
                                      std::vector<std::string>& rows) {
    Armed_Slot<std::vector<std::string>> armed(rows_list, rows);
    // rows may already hold entries, so success is judged by growth and not by an empty vector.
    // Stars, program catalogue and custom objects are asked in turn until one of them adds a row.
    const std::size_t before = rows.size();
    const std::string columns = "SELECT cat, id, ra, dec, desc, V FROM ";
    // rfind with position 0 can match only at the start, so it tests for a prefix. An identifier
    // that begins with HD but is missing from the star table still goes on to the general tables.
    if (star_tables && identifier.rfind("HD", 0) == 0)
        execute(catalogue_handle, columns + "'Orv-HD-Stars' WHERE id = ? COLLATE NOCASE", {identifier},
                &Orv_Database::on_catalogue_row, false);
    else if (star_tables && identifier.rfind("HIP", 0) == 0)
        execute(catalogue_handle, columns + "'Orv-HIP-Stars' WHERE id = ? COLLATE NOCASE", {identifier},
                &Orv_Database::on_catalogue_row, false);
    if (rows.size() == before)
        execute(catalogue_handle, columns + objects_table + " WHERE id = ? AND cat = ?", {identifier, catalogue},
                &Orv_Database::on_catalogue_row, false);
    if (rows.size() == before)
        execute(custom_handle, "SELECT Cat, Id, RA, DEC, Desc, V FROM 'Orv-Objects-Custom' WHERE Id = ? AND Cat = ?",
                {identifier, catalogue}, &Orv_Database::on_catalogue_row, false);
}

void Orv_Database::get_common_names(const std::string& catalogue, const std::string& identifier,
                                    std::vector<std::string>& rows) {
    Armed_Slot<std::vector<std::string>> armed(rows_list, rows);
    // Empty n1 to n6 add nothing, so a catalogue object without names also leads to the custom
    // query. That query can add an empty string, which the caller has to expect.
    const std::size_t before = rows.size();
    execute(catalogue_handle, "SELECT n1, n2, n3, n4, n5, n6 FROM " + objects_table + " WHERE id = ? AND cat = ?",
            {identifier, catalogue}, &Orv_Database::on_catalogue_row, false);
    if (rows.size() == before)
        execute(custom_handle, "SELECT N FROM 'Orv-Objects-Custom' WHERE Id = ? AND Cat = ?", {identifier, catalogue},
                &Orv_Database::on_catalogue_row, false);
}

void Orv_Database::get_constellation_name(const std::string& abbreviation, wxString& name) {
    Armed_Slot<wxString> armed(constellation_output, name);
    // If the abbreviation has no row, name keeps its earlier content.
    execute(catalogue_handle, "SELECT constellation FROM 'Orv-Constellations-v1.0' WHERE abbr = ?", {abbreviation},
            &Orv_Database::on_catalogue_row, true);
}

void Orv_Database::get_object_position(const std::string& catalogue, const std::string& identifier, double& ra,
                                       double& dec) {
    std::vector<std::string> found;
    Armed_Slot<std::vector<std::string>> armed(rows_list, found);
    // Here the catalogue name decides, and not the prefix of the identifier as in
    // get_object_details. A star missing from its table is not looked for elsewhere.
    if (star_tables && (catalogue == "HIP" || catalogue == "HD")) {
        const std::string table = catalogue == "HIP" ? "'Orv-HIP-Stars'" : "'Orv-HD-Stars'";
        execute(catalogue_handle, "SELECT ra, dec FROM " + table + " WHERE id = ?", {identifier},
                &Orv_Database::on_catalogue_row, true);
    } else {
        execute(catalogue_handle, "SELECT ra, dec FROM " + objects_table + " WHERE id = ? AND cat = ?",
                {identifier, catalogue}, &Orv_Database::on_catalogue_row, true);
        if (found.empty())
            execute(custom_handle, "SELECT RA, DEC FROM 'Orv-Objects-Custom' WHERE Id = ? AND Cat = ?",
                    {identifier, catalogue}, &Orv_Database::on_catalogue_row, true);
    }
    // An unknown object throws, since two plain doubles have no way to say that nothing was found.
    if (found.size() < 2) throw std::out_of_range("Object not found: " + catalogue + " " + identifier);
    ra = to_double(found[0]);
    dec = to_double(found[1]);
}

void Orv_Database::add_custom_object(const std::vector<std::string>& fields, double ra, double dec) {
    // fields holds identifier, name, description and magnitude in that order; the name is stored
    // last, in N. Blanks are taken out of the identifier because find_object removes them from the
    // typed text before comparing. An identifier already present throws name_exists_text.
    if (fields.size() < 4) throw std::out_of_range("A custom object needs an identifier, name, description and magnitude");
    execute(custom_handle,
            "INSERT INTO 'Orv-Objects-Custom' (Cat, Id, RA, DEC, Desc, V, N) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {std::string("CUSTOM"), without_white_space(fields[0]), stream_double(ra), stream_double(dec), fields[2],
             fields[3], fields[1]},
            nullptr, true);
}

// ---------------------------------------------------------------------------------------
// Sites

void Orv_Database::list_location_names(std::vector<std::string>& names) {
    Armed_Slot<std::vector<std::string>> armed(rows_list, names);
    execute(catalogue_handle, "SELECT Profile_Name FROM Geographical", {}, &Orv_Database::on_location_row, true);
}

void Orv_Database::get_location(const std::string& name, double& latitude, double& longitude, int& elevation,
                                int& units, int& found) {
    // Without a matching row none of these outputs is written, so the caller has to preset found,
    // for instance to 0, to tell the cases apart.
    Armed_Slot<double> a1(latitude_output, latitude);
    Armed_Slot<double> a2(longitude_output, longitude);
    Armed_Slot<int> a3(elevation_output, elevation);
    Armed_Slot<int> a4(units_output, units);
    Armed_Slot<int> a5(found_output, found);
    execute(catalogue_handle, "SELECT Latitude, Longitude, Elevation, Units FROM Geographical WHERE Profile_Name = ?",
            {name}, &Orv_Database::on_location_row, true);
}

void Orv_Database::save_location(const std::string& name, double latitude, double longitude, int elevation,
                                 int units) {
    const std::vector<Bound_Value> values{name, stream_coordinate(latitude), stream_coordinate(longitude),
                                          std::to_string(elevation), std::to_string(units)};
    Failure failure;
    // Tries the insert through run, so that a taken name does not throw. A constraint failure
    // means that the site exists and leads to the update; any other failure is reported.
    if (run(catalogue_handle,
            "INSERT INTO Geographical (Profile_Name, Latitude, Longitude, Elevation, Units) VALUES (?, ?, ?, ?, ?)",
            values, nullptr, failure))
        return;
    if (failure.code != SQLITE_CONSTRAINT) report(failure, true);
    execute(catalogue_handle,
            "UPDATE Geographical SET Latitude = ?, Longitude = ?, Elevation = ?, Units = ? WHERE Profile_Name = ?",
            {values[1], values[2], values[3], values[4], name}, nullptr, true);
}

void Orv_Database::rename_location(const std::string& old_name, const std::string& new_name) {
    // Throws name_exists_text if new_name is taken. The active site is held by name in another
    // table, which this statement does not change.
    execute(catalogue_handle, "UPDATE Geographical SET Profile_Name = ? WHERE Profile_Name = ?", {new_name, old_name},
            nullptr, true);
}

void Orv_Database::delete_location(const std::string& name) {
    // An unknown name is no error: a DELETE that matches no row still ends with SQLITE_DONE.
    execute(catalogue_handle, "DELETE FROM Geographical WHERE Profile_Name = ?", {name}, nullptr, true);
}

void Orv_Database::set_active_location(const std::string& name) {
    replace_single_row("'Active_Geographical'", "Geographical_Profile", {name});
}

void Orv_Database::get_active_location_name(std::string& name) {
    // If no active site has been stored, name is left as it was.
    Armed_Slot<std::string> armed(location_profile_output, name);
    execute(catalogue_handle, "SELECT Geographical_Profile FROM 'Active_Geographical'", {},
            &Orv_Database::on_location_row, true);
}

// ---------------------------------------------------------------------------------------
// Focus positions and limits

void Orv_Database::list_focus_profiles(std::vector<std::string>& names, std::vector<int>& values) {
    // Both lists grow by one entry per row, so names[i] belongs to values[i] if they were equally
    // long at the start.
    Armed_Slot<std::vector<std::string>> a1(profile_names_list, names);
    Armed_Slot<std::vector<int>> a2(focus_values_list, values);
    execute(catalogue_handle, "SELECT Profile_Name, Focus_Value FROM Focus_Profiles", {}, &Orv_Database::on_focus_row,
            true);
}

void Orv_Database::get_focus_value(const std::string& name, int& value) {
    // A local list shows a missing row as an empty vector. The result is then -1, which the caller
    // must test for before using the value as a position.
    std::vector<int> found;
    {
        Armed_Slot<std::vector<int>> armed(focus_values_list, found);
        execute(catalogue_handle, "SELECT Focus_Value FROM Focus_Profiles WHERE Profile_Name = ?", {name},
                &Orv_Database::on_focus_row, true);
    }
    if (found.empty()) {
        log_line("[DATABASE_ENGINE] No focus position data", Log_Level::error);
        value = -1;
        return;
    }
    value = found.front();
}

void Orv_Database::count_focus_profiles(int& count) {
    Armed_Slot<int> armed(count_output, count);
    execute(catalogue_handle, "SELECT COUNT(*) FROM Focus_Profiles", {}, &Orv_Database::on_focus_row, true);
}

void Orv_Database::add_focus_profile(const std::string& name, int value) {
    // The cast picks the integer type that run binds. Names are unique without regard to case, so
    // Moon and moon clash and throw name_exists_text.
    execute(catalogue_handle, "INSERT INTO Focus_Profiles (Focus_Value, Profile_Name) VALUES (?, ?)",
            {static_cast<long long>(value), name}, nullptr, true);
}

void Orv_Database::update_focus_profile(const std::string& name, int value) {
    execute(catalogue_handle, "UPDATE Focus_Profiles SET Focus_Value = ? WHERE Profile_Name = ?",
            {static_cast<long long>(value), name}, nullptr, true);
}

void Orv_Database::delete_focus_profile(const std::string& name) {
    execute(catalogue_handle, "DELETE FROM Focus_Profiles WHERE Profile_Name = ?", {name}, nullptr, true);
}

void Orv_Database::set_active_focus_profile(const std::string& name) {
    replace_single_row("Active_Focus_Profile", "Profile_Current", {name});
}

void Orv_Database::get_active_focus_profile(std::string& name) {
    Armed_Slot<std::string> armed(current_profile_output, name);
    execute(catalogue_handle, "SELECT Profile_Current FROM Active_Focus_Profile", {}, &Orv_Database::on_focus_row,
            true);
}

void Orv_Database::add_focus_limit(const std::string& name, int value, const std::string& focuser) {
    // Profile_Name alone is the key, so a limit's name can be used once across all focusers. This
    // is also why delete_focus_limit needs no focuser.
    execute(catalogue_handle, "INSERT INTO Focus_Limits_v1 (Focuser_Device, Focus_Value, Profile_Name) VALUES (?, ?, ?)",
            {focuser, static_cast<long long>(value), name}, nullptr, true);
}

void Orv_Database::list_focus_limits(std::vector<std::string>& names, std::vector<int>& values,
                                     const std::string& focuser) {
    Armed_Slot<std::vector<std::string>> a1(profile_names_list, names);
    Armed_Slot<std::vector<int>> a2(focus_values_list, values);
    execute(catalogue_handle, "SELECT Profile_Name, Focus_Value FROM Focus_Limits_v1 WHERE Focuser_Device = ?",
            {focuser}, &Orv_Database::on_focus_row, true);
}

void Orv_Database::get_focus_limit_value(const std::string& name, int& value, const std::string& focuser) {
    std::vector<int> found;
    {
        Armed_Slot<std::vector<int>> armed(focus_values_list, found);
        execute(catalogue_handle, "SELECT Focus_Value FROM Focus_Limits_v1 WHERE Profile_Name = ? AND Focuser_Device = ?",
                {name, focuser}, &Orv_Database::on_focus_row, true);
    }
    if (found.empty()) {
        log_line("[DATABASE_ENGINE] No focus position data", Log_Level::error);
        value = -1;
        return;
    }
    value = found.front();
}

void Orv_Database::delete_focus_limit(const std::string& name) {
    execute(catalogue_handle, "DELETE FROM Focus_Limits_v1 WHERE Profile_Name = ?", {name}, nullptr, true);
}

void Orv_Database::set_active_focus_limit(const std::string& name, const std::string& focuser) {
    replace_single_row("Active_Focus_Limit_V1", "Focuser_Device, Profile_Current", {focuser, name});
}

void Orv_Database::get_active_focus_limit(std::string& name, const std::string& focuser) {
    Armed_Slot<std::string> armed(current_profile_output, name);
    execute(catalogue_handle, "SELECT Profile_Current FROM Active_Focus_Limit_V1 WHERE Focuser_Device = ?", {focuser},
            &Orv_Database::on_focus_row, true);
}

// ---------------------------------------------------------------------------------------
// Equipment

void Orv_Database::add_equipment_profile(const std::string& name, const std::string& focal_length,
                                         const std::string& aperture, const std::string& reducer,
                                         const std::string& barlow) {
    // The texts go into DOUBLE columns, where SQLite converts text that looks like a number: 1000
    // reads back as 1000.0. Other text, such as an empty reducer, is kept as it is.
    execute(catalogue_handle,
            "INSERT INTO 'Equipment' (Profile_Name, Focal_Length, Aperture, Reducer, Barlow) VALUES (?, ?, ?, ?, ?)",
            {name, focal_length, aperture, reducer, barlow}, nullptr, true);
}

void Orv_Database::update_equipment_profile(const std::string& old_name, const std::string& new_name,
                                            const std::string& focal_length, const std::string& aperture,
                                            const std::string& reducer, const std::string& barlow) {
    // old_name selects the row and new_name goes into it, so one statement renames and edits;
    // equal names edit only. A new_name held by another profile throws.
    execute(catalogue_handle,
            "UPDATE 'Equipment' SET Profile_Name = ?, Focal_Length = ?, Aperture = ?, Reducer = ?, Barlow = ? "
            "WHERE Profile_Name = ?",
            {new_name, focal_length, aperture, reducer, barlow, old_name}, nullptr, true);
}

void Orv_Database::delete_equipment_profile(const std::string& name) {
    execute(catalogue_handle, "DELETE FROM 'Equipment' WHERE Profile_Name = ?", {name}, nullptr, true);
}

void Orv_Database::list_equipment_profiles(std::vector<std::string>& values) {
    // Five strings per profile, so profile i starts at index 5 * i if the list was empty. A NULL
    // reducer or barlow arrives as empty text, which keeps the step at five.
    Armed_Slot<std::vector<std::string>> armed(values_list, values);
    execute(catalogue_handle, "SELECT Profile_Name, Focal_Length, Aperture, Reducer, Barlow FROM 'Equipment'", {},
            &Orv_Database::on_equipment_row, true);
}

void Orv_Database::get_equipment_profile(const std::string& name, std::vector<std::string>& values) {
    Armed_Slot<std::vector<std::string>> armed(values_list, values);
    execute(catalogue_handle,
            "SELECT Profile_Name, Focal_Length, Aperture, Reducer, Barlow FROM 'Equipment' WHERE Profile_Name = ?",
            {name}, &Orv_Database::on_equipment_row, true);
}

void Orv_Database::list_equipment_names(std::vector<std::string>& values) {
    Armed_Slot<std::vector<std::string>> armed(values_list, values);
    execute(catalogue_handle, "SELECT Profile_Name FROM 'Equipment'", {}, &Orv_Database::on_equipment_row, true);
}

void Orv_Database::set_active_equipment(const std::string& name) {
    replace_single_row("'Active_Equipment'", "Profile_Name", {name});
}

void Orv_Database::get_active_equipment_name(std::string& name) {
    Armed_Slot<std::string> armed(first_value_output, name);
    execute(catalogue_handle, "SELECT Profile_Name FROM 'Active_Equipment'", {}, &Orv_Database::on_first_value_row,
            true);
}

// ---------------------------------------------------------------------------------------
// Configurator drivers

void Orv_Database::add_configurator_driver(const std::string& framework, const std::string& host,
                                           const std::string& device, const std::string& driver,
                                           const std::string& custom_name) {
    // Host and device joined form the primary key: pi and Mount give pi_Mount. The framework is
    // not part of it, so the same pair clashes even under another framework. Going through run
    // lets a taken key throw driver_exists in place of the general text.
    Failure failure;
    if (run(catalogue_handle,
            "INSERT INTO 'Orv-Configurator' (Descriptor, Framework, Host_IP, Device_Name, Driver_Name, Custom_Name, "
            "Driver_Selected) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {host + "_" + device, framework, host, device, driver, custom_name, std::string("NO")}, nullptr, failure))
        return;
    if (failure.code == SQLITE_CONSTRAINT) throw driver_exists;
    report(failure, true);
}

void Orv_Database::list_configurator_drivers(const std::string& framework, const std::string& host,
                                             std::vector<std::string>& devices, std::vector<std::string>& drivers,
                                             std::vector<std::string>& custom_names, std::string& selected_device) {
    // Stays armed for both queries. The first writes every listed device to it in turn, the second
    // overwrites it with the one marked YES; if none is marked, the last device listed remains.
    Armed_Slot<std::string> selected(device_name_output, selected_device);
    {
        // These three guards end with the inner block, before the second query, which would
        // otherwise add the selected device to devices again.
        Armed_Slot<std::vector<std::string>> a1(device_names_list, devices);
        Armed_Slot<std::vector<std::string>> a2(driver_names_list, drivers);
        Armed_Slot<std::vector<std::string>> a3(custom_names_list, custom_names);
        execute(catalogue_handle,
                "SELECT Device_Name, Driver_Name, Custom_Name FROM 'Orv-Configurator' WHERE Host_IP = ? AND "
                "Framework = ?",
                {host, framework}, &Orv_Database::on_driver_row, true);
    }
    execute(catalogue_handle,
            "SELECT Device_Name FROM 'Orv-Configurator' WHERE Host_IP = ? AND Framework = ? AND Driver_Selected = ?",
            {host, framework, std::string("YES")}, &Orv_Database::on_driver_row, true);
}

void Orv_Database::get_driver_custom_name(const std::string& framework, const std::string& host,
                                          const std::string& device, std::string& custom_name) {
    Armed_Slot<std::string> armed(custom_name_output, custom_name);
    execute(catalogue_handle,
            "SELECT Custom_Name FROM 'Orv-Configurator' WHERE Host_IP = ? AND Device_Name = ? AND Framework = ?",
            {host, device, framework}, &Orv_Database::on_driver_row, true);
}

void Orv_Database::set_driver_custom_name(const std::string& framework, const std::string& host,
                                          const std::string& device, const std::string& custom_name) {
    // The table has no unique rule for Custom_Name, so the check is made here, among the drivers
    // of one host and framework. The comparison is exact, letter case included.
    std::vector<std::string> used;
    {
        Armed_Slot<std::vector<std::string>> armed(custom_names_list, used);
        execute(catalogue_handle, "SELECT Custom_Name FROM 'Orv-Configurator' WHERE Host_IP = ? AND Framework = ?",
                {host, framework}, &Orv_Database::on_driver_row, true);
    }
    if (std::find(used.begin(), used.end(), custom_name) != used.end())
        throw_error("This custom name is already in use for the specified host. Please select a different name.");
    execute(catalogue_handle,
            "UPDATE 'Orv-Configurator' SET Custom_Name = ? WHERE Host_IP = ? AND Device_Name = ? AND Framework = ?",
            {custom_name, host, device, framework}, nullptr, true);
}

void Orv_Database::select_configurator_driver(const std::string& framework, const std::string& host,
                                              const std::string& device) {
    // Marks every driver of this host and framework NO, then the chosen one YES. The order
    // matters, as the first statement covers the chosen row too.
    execute(catalogue_handle, "UPDATE 'Orv-Configurator' SET Driver_Selected = ? WHERE Host_IP = ? AND Framework = ?",
            {std::string("NO"), host, framework}, nullptr, true);
    execute(catalogue_handle,
            "UPDATE 'Orv-Configurator' SET Driver_Selected = ? WHERE Host_IP = ? AND Device_Name = ? AND Framework = ?",
            {std::string("YES"), host, device, framework}, nullptr, true);
}

void Orv_Database::delete_configurator_driver(const std::string& framework, const std::string& host,
                                              const std::string& device) {
    execute(catalogue_handle, "DELETE FROM 'Orv-Configurator' WHERE Host_IP = ? AND Device_Name = ? AND Framework = ?",
            {host, device, framework}, nullptr, true);
}

// ---------------------------------------------------------------------------------------
// SSH password rows

void Orv_Database::store_ssh_password(const std::string& encrypted_text, bool indigo) {
    // A text column cuts raw cipher bytes at their first NUL: only hex or base64 text is kept.
    if (!is_cipher_text(encrypted_text))
        throw_error("The encrypted password must be stored as hex or base64 text.");
    // Reached only after the check, so refused text leaves the stored row as it was. The two
    // frameworks have separate tables, and replacing one password does not touch the other.
    replace_single_row(indigo ? "'Orv-Configurator-Security-INDIGO'" : "'Orv-Configurator-Security-INDI'",
                       "SSH_EncryptedPassword", {encrypted_text});
}

std::string Orv_Database::read_ssh_password(bool indigo) {
    // Stays empty when no password has been stored. It is declared before the guard and so
    // outlives it; the text is returned as stored, with no decoding.
    std::string text;
    Armed_Slot<std::string> armed(password_output, text);
    execute(catalogue_handle,
            std::string("SELECT SSH_EncryptedPassword FROM ") +
                (indigo ? "'Orv-Configurator-Security-INDIGO'" : "'Orv-Configurator-Security-INDI'"),
            {}, &Orv_Database::on_password_row, true);
    return text;
}

}  // namespace Orvantel_ADV
