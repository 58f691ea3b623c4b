/*
 * Keeps named profiles of camera settings in an SQLite file and reads them back as flat lists of
 * numbers. The constructor opens the file, creates the tables and adds missing columns; afterwards
 * the SQL passes through execute, which hands result rows to collect_row. A read method first
 * points target members at the caller's variables, and collect_row picks the target from the
 * column names, so one object can serve only one read at a time. The column lists drive both the
 * file layout and the UPDATE statements, and written values have to follow the same order.
 */
#include "astro/profiles_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/capture_state.h"
#include "app/log.h"
#include "app/program_values.h"
#include "app/settings_files.h"
#include "astro/user_database.h"

namespace Orvantel {

namespace {

const char* const primary_table = "ORV_PROFILES_PRIMARY";
const char* const camera_table = "ORV_PROFILES_CAMERA";
const char* const function_table = "ORV_PROFILES_FUNCTIONS";
const char* const current_table = "ORV_PROFILES_CURRENT";
const char* const key_column = "PROFILE_NAME";
const char* const duplicate_text = "The record already exists in the database, please choose a different name.";
// Another store (the dialog's and a controller's) may hold the file for a moment.
constexpr int busy_timeout_ms = 3000;

// The control families of the camera table with their common control ids, in file order.
struct Family {
    const char* name;
    Control_Id id;
};
using C = Control_Id;
// camera_columns and write_camera_values both walk this table in order, which is what pairs a
// value with its column. The names are part of the column names in the file: a changed one makes
// ensure_column add a new column of NULLs, while old values stay under the old name.
const Family ranged_families[] = {
    {"EXPOSURE", C::exposure},       {"GAIN", C::gain},           {"GAMMA", C::gamma},
    {"BRIGHTNESS", C::brightness},   {"CONTRAST", C::contrast},   {"SHARPNESS", C::sharpness},
    {"SATURATION", C::saturation},   {"HUE", C::hue},             {"BLACK_LEVEL", C::black_level},
    {"WB_GENERAL", C::white_balance}, {"WB_RED", C::wb_red},      {"WB_GREEN", C::wb_green},
    {"WB_BLUE", C::wb_blue},
};
// The modes array in write_camera_values is matched to this table by index, so both need the same
// order.
const Family auto_families[] = {
    {"AUTO_EXPOSURE", C::auto_exposure}, {"AUTO_GAIN", C::auto_gain}, {"AUTO_WB", C::auto_wb}};

// Function table families: name and whether the family has a _SUPT column.
struct Function_Family {
    const char* name;
    bool has_support;
};
// write_function_values lists its values by hand in this order, three per family with support and
// two without, so a family added or moved here needs the same change there. The function, software
// and preview readers spell the names again.
const Function_Family function_families[] = {
    {"GREYSCALE_TRANSFORM", true},     {"BIT_MAPPING", true},         {"USB_BANDWIDTH", true},
    {"USB_SPEED", true},               {"DEBAYER_ALGORITHM", true},   {"DEBAYER_MODE", true},
    {"BAYER_PATTERN", true},           {"SOFTWARE_CTRL_ACTIVE", false}, {"SOFTWARE_CTRL_SAVE", false},
    {"SOFTWARE_CTRL_GAIN", false},     {"SOFTWARE_CTRL_GAMMA", false}, {"SOFTWARE_CTRL_BRIGHTNESS", false},
    {"SOFTWARE_CTRL_CONTRAST", false}, {"FLIP", true},                {"BIN16_TRAMSFORM", true},
    {"BIN16_BRIGHT", true},            {"BIN16_COEF", true},          {"PREVIEW_PERFORMANCE", false},
};

// Families form the outer loop, so a family's columns stay together: {"AUTO_WB"} with {"VALUE",
// "ID"} gives AUTO_WB_VALUE, AUTO_WB_ID. The grid steps through the values in groups of this fixed
// size.
std::vector<std::string> family_columns(std::initializer_list<const char*> families,
                                        std::initializer_list<const char*> suffixes) {
    std::vector<std::string> columns;
    for (const char* family : families)
        for (const char* suffix : suffixes) columns.push_back(std::string(family) + "_" + suffix);
    return columns;
}

// "WIDTH INT" gives "WIDTH"; without a space find returns npos and the whole text is kept.
std::string first_word(const std::string& declaration) { return declaration.substr(0, declaration.find(' ')); }

bool flag(Support_Flags supported, Control_Id id) {
    // The sign is tested before the number is used as an index, and an id past the end of the
    // flags counts as unsupported.
    return control_number(id) >= 0 && control_index(id) < supported.size() && supported[control_index(id)] != 0;
}

// The id as its column holds it.
int64_t stored(Control_Id id) { return control_number(id); }

} // namespace

const std::vector<std::string>& profiles_db::primary_columns() {
    static const std::vector<std::string> columns = {"CAMERA_NAME TEXT", "PIXEL_FORMAT TEXT", "WIDTH INT",
                                                     "HEIGHT INT"};
    return columns;
}

const std::vector<std::string>& profiles_db::camera_columns() {
    // Built once, on first use. 13 ranged families with five columns and 3 automatic ones with
    // three make 74 columns.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> list;
        for (const auto& f : ranged_families)
            for (const char* suffix : {"_VALUE", "_ID", "_SUPT", "_MIN", "_MAX"})
                list.push_back(std::string(f.name) + suffix + " INT");
        for (const auto& f : auto_families)
            for (const char* suffix : {"_VALUE", "_ID", "_SUPT"}) list.push_back(std::string(f.name) + suffix + " INT");
        return list;
    }();
    return columns;
}

const std::vector<std::string>& profiles_db::function_columns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> list;
        for (const auto& f : function_families) {
            list.push_back(std::string(f.name) + "_VALUE INT");
            list.push_back(std::string(f.name) + "_ID INT");
            // 11 families with a support column and 7 without make 47 columns.
            if (f.has_support) list.push_back(std::string(f.name) + "_SUPT INT");
        }
        return list;
    }();
    return columns;
}

const std::vector<Table_Layout>& profiles_db::file_layout() {
    static const std::vector<Table_Layout> layouts = [] {
        // Reduces the declarations to bare column names and puts the profile name in front, since
        // the column lists leave it out.
        auto table = [](const char* name, const std::vector<std::string>& declarations) {
            Table_Layout layout{name, {key_column}, 1};
            for (const auto& d : declarations) layout.columns.push_back(first_word(d));
            return layout;
        };
        return std::vector<Table_Layout>{table(primary_table, primary_columns()), table(camera_table, camera_columns()),
                                         table(function_table, function_columns()),
                                         Table_Layout{current_table, {"PROFILE_CURRENT"}, 1}};
    }();
    return layouts;
}

std::string profiles_db::file_path() {
    std::string path = user_data_folder() + "orv_profiles.db";
    // Instance 2 gets its own file, orv_profiles.db_instance_2, while 0 uses the plain name.
    if (instance_number > 0) path += "_instance_" + std::to_string(instance_number);
    return path;
}

// Once this returns, the tables and columns used by the other methods exist, so those methods do
// not check for them.
profiles_db::profiles_db() {
    const std::string path = file_path();
    if (sqlite3_initialize() != SQLITE_OK) raise_database_error("Unable to initialise the database engine");

    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        // An error is not reported at this step. Only a folder made here gets mode 0700; an
        // existing one keeps its own.
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    // Private to the user like the program's other files; made before SQLite writes a byte.
    // A file that is not a profile store of this program is refused and left as it is; the
    // only change ever made to one is adding a missing column of the program's own.
    try {
        handle = open_user_database(path, file_layout(), true, "the camera-settings profiles cannot be used",
                                    busy_timeout_ms);
    } catch (const User_Database_Error& e) {
        raise_database_error(e.what());
    }
    sqlite3_extended_result_codes(handle, 1);
    try {
        // Tables come first because a column can only be added to an existing table. They are made
        // with the key alone and the loops add the rest, so a new file and one with fewer columns
        // take the same path.
        create_tables();
        for (const auto& c : primary_columns()) ensure_column(c, primary_table);
        for (const auto& c : camera_columns()) ensure_column(c, camera_table);
        for (const auto& c : function_columns()) ensure_column(c, function_table);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be closed here.
        close();
        throw;
    }
    open = true;
}

profiles_db::~profiles_db() {
    // The owner closes before destroying; a store dropped by an exception must not leak its connection.
    if (handle) sqlite3_close(handle);
}

// Clearing handle lets a second close, or the destructor after it, do nothing, and makes a later
// execute raise an error instead of using a closed connection.
void profiles_db::close() {
    if (handle) sqlite3_close(handle);
    handle = nullptr;
    open = false;
}

// Does not return, and execute relies on that: it goes on to use the handle and the statement
// right after its checks. The text is a std::string, so an SQLite message is copied before the
// statement is finalized.
void profiles_db::raise_database_error(const std::string& text) {
    log_line("[PROFILE_DATABASE] Database error: " + text, Log_Level::error);
    throw std::runtime_error(text);
}

// The targets point at the caller's variables. Left set after a read, they would let a later query
// write to variables that may be gone.
void profiles_db::clear_targets() {
    names_target = nullptr;
    values_target = nullptr;
    camera_target = nullptr;
    format_target = nullptr;
    width_target = nullptr;
    height_target = nullptr;
}

void profiles_db::create_tables() {
    // NOCASE applies to uniqueness and to comparisons with this column, so "M31" and "m31" are one
    // profile. NOT NULL is spelled out because SQLite otherwise accepts NULL in a text primary
    // key.
    for (const char* table : {primary_table, camera_table, function_table})
        execute(std::string("CREATE TABLE IF NOT EXISTS ") + table +
                    " (PROFILE_NAME TEXT PRIMARY KEY NOT NULL UNIQUE COLLATE NOCASE)",
                {});
    execute(std::string("CREATE TABLE IF NOT EXISTS ") + current_table +
                " (PROFILE_CURRENT TEXT PRIMARY KEY NOT NULL UNIQUE COLLATE NOCASE)",
            {});
}

void profiles_db::ensure_column(const std::string& declaration, const std::string& table) {
    // The type word after the column name reads as an alias, so this prepares exactly when
    // the column exists.
    sqlite3_stmt* probe = nullptr;
    // For "WIDTH INT" the query begins "SELECT WIDTH INT FROM", which reads column WIDTH under the
    // name INT.
    const std::string query = "SELECT " + declaration + " FROM " + table;
    const int rc = sqlite3_prepare_v2(handle, query.c_str(), -1, &probe, nullptr);
    sqlite3_finalize(probe);
    // A prepare that failed for another reason goes on to the ALTER as well, and execute then
    // reports whatever error that gives.
    if (rc == SQLITE_OK) return;
    // Rows already in the table get NULL in the new column, which readers receive as nullopt.
    execute("ALTER TABLE " + table + " ADD COLUMN " + declaration, {});
}

// Runs one statement to its end, with the values bound to its question marks in order. A statement
// that matches nothing still ends normally, so an UPDATE for an unknown profile name raises no
// error.
void profiles_db::execute(const std::string& statement, const std::vector<Value>& values) {
    if (!handle) raise_database_error("The profile database is closed");
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, statement.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        raise_database_error(sqlite3_errmsg(handle));
    // Finalizes the statement on the normal path and also when a bind check, the step or
    // collect_row throws.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
    // SQLite counts parameters from 1. A value too many makes the bind fail; one too few leaves
    // the last parameter NULL, and as that is the profile name in the UPDATE statements, no row
    // would match.
    int index = 1;
    for (const auto& v : values) {
        int rc = SQLITE_OK;
        if (const auto* text = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(raw, index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else if (const auto* number = std::get_if<int64_t>(&v))
            rc = sqlite3_bind_int64(raw, index, *number);
        else
            rc = sqlite3_bind_double(raw, index, std::get<double>(v));
        if (rc != SQLITE_OK) raise_database_error(sqlite3_errmsg(handle));
        ++index;
    }
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) {
            collect_row(raw);
            continue;
        }
        if (rc == SQLITE_DONE) break;
        // The key columns are declared both PRIMARY KEY and UNIQUE, so a repeated name is looked
        // for under either code. Other errors keep SQLite's own message.
        const int code = sqlite3_extended_errcode(handle);
        if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE)
            raise_database_error(duplicate_text);
        raise_database_error(sqlite3_errmsg(handle));
    }
}

// The first column's name decides the kind of row: the current profile, a list of names, or
// settings. A query whose first column has another name or alias therefore lands elsewhere, and a
// value whose target is null is dropped.
void profiles_db::collect_row(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    if (count == 0) return;
    auto text_of = [statement](int c) -> std::optional<std::string> {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) return std::nullopt;
        // SQLite converts numbers to text here, so a real 123.4 arrives as "123.4".
        const auto* t = sqlite3_column_text(statement, c);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    const std::string first = sqlite3_column_name(statement, 0);
    if (first == "PROFILE_CURRENT") {
        if (auto t = text_of(0)) current_name = *t;
        return;
    }
    if (first == key_column) {
        if (!names_target) return;
        for (int c = 0; c < count; ++c)
            if (auto t = text_of(c)) names_target->push_back(*t);
        return;
    }
    for (int c = 0; c < count; ++c) {
        const std::string column = sqlite3_column_name(statement, c);
        const auto text = text_of(c);
        if (column == "CAMERA_NAME" || column == "PIXEL_FORMAT") {
            // NULL leaves the caller's variable as it was, here and for width and height.
            std::string* target = column == "CAMERA_NAME" ? camera_target : format_target;
            if (target && text) *target = *text;
        } else if (column == "WIDTH" || column == "HEIGHT") {
            int* target = column == "WIDTH" ? width_target : height_target;
            if (target && text) *target = std::atoi(text->c_str());
        } else if (values_target) {
            if (!text) {
                // A NULL still takes its place in the list, since readers find values by position.
                values_target->push_back(std::nullopt);
                continue;
            }
            // Base 10, leading blanks, sign, digits up to the first other character: a stored
            // 123.4 reads as 123. Exposures are 64-bit (microsecond units pass 2^31 at ~36 min).
            const long long value = std::stoll(*text);
            // 3000000000 is accepted in EXPOSURE_VALUE but throws in GAIN_VALUE. The
            // AUTO_EXPOSURE_ columns do not begin with EXPOSURE_, so they stay under the 32-bit
            // limit. stoll itself throws if the text does not start with a number or the number
            // passes 64 bits.
            if (column.rfind("EXPOSURE_", 0) != 0 && (value < INT32_MIN || value > INT32_MAX))
                throw std::out_of_range("Profile value out of range in " + column + ": " + *text);
            values_target->push_back(static_cast<int64_t>(value));
        }
    }
}

// Makes rows that hold only the name; the write methods are UPDATEs and need these rows. The
// primary table comes first, so a name already in it raises the duplicate error before the other
// tables are touched.
void profiles_db::create_profile(const std::string& name) {
    for (const char* table : {primary_table, camera_table, function_table})
        execute(std::string("INSERT INTO ") + table + " (PROFILE_NAME) VALUES (?)", {name});
}

// Emptying the table first keeps it to one row. The name is not checked against the profiles;
// get_current_profile copes with one that does not exist.
void profiles_db::set_current_profile(const std::string& name) {
    execute(std::string("DELETE FROM ") + current_table, {});
    execute(std::string("INSERT INTO ") + current_table + " (PROFILE_CURRENT) VALUES (?)", {name});
}

std::string profiles_db::get_current_profile() {
    // A store left by an earlier version (or a close in the middle of Manage Profiles) may name
    // a profile that has gone: the first profile left stands for it (as a delete would have
    // made it), read only; the store is left as it is.
    current_name.clear();
    // collect_row sets current_name only when a row arrives, so without the clear above an earlier
    // answer could be returned.
    execute(std::string("SELECT PROFILE_CURRENT FROM ") + current_table + " WHERE PROFILE_CURRENT IN (SELECT "
                "PROFILE_NAME FROM " + primary_table + ")",
            {});
    // The alias makes collect_row treat the result as the current name; as PROFILE_NAME it would
    // go to names_target, which is null here. With no profiles the result is an empty string.
    if (current_name.empty())
        execute(std::string("SELECT PROFILE_NAME AS PROFILE_CURRENT FROM ") + primary_table + " LIMIT 1", {});
    return current_name;
}

// Say M31 is current and M42 is the other profile. After M31 is deleted, the first statement
// removes it from the current table and the second puts in M42; had M42 been deleted, neither
// would change anything. The DELETE has to run first because the INSERT acts only on an empty
// table. NOT IN also needs the NOT NULL on profile names, since a NULL among them would keep it
// from ever being true.
void profiles_db::keep_current_existing() {
    // The first of the names list_profile_names gives (the same query plan) takes the place of
    // one that has gone; with no profile left there is no current one.
    execute(std::string("DELETE FROM ") + current_table + " WHERE PROFILE_CURRENT NOT IN (SELECT PROFILE_NAME FROM " +
                primary_table + ")",
            {});
    execute(std::string("INSERT INTO ") + current_table + " (PROFILE_CURRENT) SELECT PROFILE_NAME FROM " +
                primary_table + " WHERE NOT EXISTS (SELECT 1 FROM " + current_table + ") LIMIT 1",
            {});
}

// Appends without clearing, so names should come in empty. The target is reset on the throwing
// path too.
void profiles_db::list_profile_names(std::vector<std::string>& names) {
    names_target = &names;
    try {
        execute(std::string("SELECT PROFILE_NAME FROM ") + primary_table, {});
    } catch (...) {
        clear_targets();
        throw;
    }
    clear_targets();
}

namespace {
// {"WIDTH INT", "HEIGHT INT"} gives "SET WIDTH = ?, HEIGHT = ?" followed by the WHERE, so the
// values to bind are the columns in list order and then the profile name.
std::string update_statement(const char* table, const std::vector<std::string>& columns) {
    std::string statement = std::string("UPDATE ") + table + " SET ";
    for (size_t i = 0; i < columns.size(); ++i) statement += (i ? ", " : "") + first_word(columns[i]) + " = ?";
    return statement + " WHERE PROFILE_NAME = ?";
}
} // namespace

void profiles_db::write_primary_values(const std::string& camera_name, const std::string& pixel_format, int width,
                                       int height, const std::string& name) {
    execute(update_statement(primary_table, primary_columns()),
            {camera_name, pixel_format, int64_t{width}, int64_t{height}, name});
}

void profiles_db::write_camera_values(const Capture_State& state, Support_Flags supported,
                                      const Control_Ranges& ranges, const Exposure_Limits& exposure_limits,
                                      const std::string& name) {
    std::vector<Value> values;
    for (const auto& f : ranged_families) {
        // Exposure takes its limits from exposure_limits instead of ranges, but fills the same
        // five columns in the same order.
        if (f.id == C::exposure) {
            values.insert(values.end(), {state.exposure.load(), stored(f.id), int64_t{flag(supported, f.id)},
                                         exposure_limits.first, exposure_limits.second});
            continue;
        }
        const auto& range = ranges[control_index(f.id)];
        values.insert(values.end(), {stored_control_value(state, f.id), stored(f.id),
                                     int64_t{flag(supported, f.id)}, int64_t{range.minimum},
                                     int64_t{range.maximum}});
    }
    const bool modes[] = {state.auto_exposure.load(), state.auto_gain.load(), state.auto_wb.load()};
    for (size_t i = 0; i < std::size(auto_families); ++i)
        values.insert(values.end(), {int64_t{modes[i]}, stored(auto_families[i].id),
                                     int64_t{flag(supported, auto_families[i].id)}});
    // Value 75, after the 74 columns, fills the WHERE.
    values.push_back(name);
    execute(update_statement(camera_table, camera_columns()), values);
}

void profiles_db::write_function_values(const Capture_State& state, Support_Flags supported, bool sixteen_bit,
                                        const std::string& name) {
    // The three debayer families share the support flag of one control. The BIN16 families count
    // as supported only when sixteen_bit is set, and flip is written as supported in any case.
    const int64_t debayer_support = flag(supported, C::debayer);
    const int64_t bin16 = sixteen_bit;
    // Software gain and the 16-bit coefficient are kept as real numbers times 100.
    const std::vector<Value> values = {
        int64_t{state.greyscale.load()}, stored(C::greyscale), int64_t{flag(supported, C::greyscale)},
        int64_t{state.sixteen_bit_mapping.load()}, stored(C::sixteen_bit_mapping),
        int64_t{flag(supported, C::sixteen_bit_mapping)},
        int64_t{state.usb_bandwidth.load()}, stored(C::usb_bandwidth), int64_t{flag(supported, C::usb_bandwidth)},
        int64_t{state.usb_speed.load()}, stored(C::usb_speed), int64_t{flag(supported, C::usb_speed)},
        int64_t{state.debayer_algorithm.load()}, stored(C::profile_debayer_algorithm), debayer_support,
        int64_t{state.debayer_output.load()}, stored(C::profile_debayer_mode), debayer_support,
        int64_t{state.bayer_pattern.load()}, stored(C::profile_bayer_pattern), debayer_support,
        int64_t{state.sw_controls_active.load()}, stored(C::profile_sw_active),
        int64_t{state.sw_controls_in_data.load()}, stored(C::profile_sw_save),
        static_cast<double>(state.software_gain.load()) * 100.0, stored(C::profile_sw_gain),
        int64_t{state.sw_gamma_curve.load()}, stored(C::profile_sw_gamma),
        int64_t{state.sw_brightness_row.load()}, stored(C::profile_sw_brightness),
        int64_t{state.sw_contrast_row.load()}, stored(C::profile_sw_contrast),
        int64_t{state.flip_mode.load()}, stored(C::flip), int64_t{1},
        int64_t{state.stretch_mode.load()}, stored(C::profile_bin16_transform), bin16,
        int64_t{state.stretch_gain.load()}, stored(C::profile_bin16_bright), bin16,
        state.asinh_factor.load() * 100.0, stored(C::profile_bin16_coef), bin16,
        int64_t{state.preview_downsample.load()}, stored(C::profile_preview_performance),
        name,
    };
    // 47 column values, then the name. A software gain of 1.5 is bound as 150.0, which an INT
    // column keeps as the integer 150, and the grid divides it by 100 again.
    execute(update_statement(function_table, function_columns()), values);
}

// Without a matching row the outputs stay as they were and no error is raised, so callers should
// give them starting values.
void profiles_db::read_primary_values(std::string& camera_name, std::string& pixel_format, int& width,
                                      int& height, const std::string& name) {
    camera_target = &camera_name;
    format_target = &pixel_format;
    width_target = &width;
    height_target = &height;
    try {
        execute(std::string("SELECT CAMERA_NAME, PIXEL_FORMAT, WIDTH, HEIGHT FROM ") + primary_table +
                    " WHERE PROFILE_NAME = ?",
                {name});
    } catch (...) {
        clear_targets();
        throw;
    }
    clear_targets();
}

// Appends one entry per column in the order asked for; an unknown profile name adds none. Table
// and column names cannot be bound as parameters, so they are joined into the text, while the
// profile name is bound.
void profiles_db::read_values(const std::string& table, const std::vector<std::string>& columns,
                              Profile_Values& values, const std::string& name) {
    std::string statement = "SELECT ";
    for (size_t i = 0; i < columns.size(); ++i) statement += (i ? ", " : "") + columns[i];
    statement += " FROM " + table + " WHERE PROFILE_NAME = ?";
    values_target = &values;
    try {
        execute(statement, {name});
    } catch (...) {
        clear_targets();
        throw;
    }
    clear_targets();
}

void profiles_db::read_auto_values(Profile_Values& values, const std::string& name) {
    read_values(camera_table, family_columns({"AUTO_EXPOSURE", "AUTO_GAIN", "AUTO_WB"}, {"VALUE", "ID", "SUPT"}),
                values, name);
}

void profiles_db::read_exposure_values(Profile_Values& values, const std::string& name) {
    read_values(camera_table, family_columns({"EXPOSURE"}, {"VALUE", "ID", "SUPT", "MIN", "MAX"}), values, name);
}

// The order sets that of the grid rows and differs from ranged_families, where BLACK_LEVEL comes
// before the WB entries. The query names its columns, so this does not affect which value is read.
void profiles_db::read_camera_values(Profile_Values& values, const std::string& name) {
    read_values(camera_table,
                family_columns({"GAIN", "GAMMA", "BRIGHTNESS", "CONTRAST", "SHARPNESS", "SATURATION", "HUE",
                                "WB_GENERAL", "WB_RED", "WB_GREEN", "WB_BLUE", "BLACK_LEVEL"},
                               {"VALUE", "ID", "SUPT", "MIN", "MAX"}),
                values, name);
}

// Only families with a _SUPT column belong here; asking for it on one of the others would make the
// prepare fail.
void profiles_db::read_function_values(Profile_Values& values, const std::string& name) {
    read_values(function_table,
                family_columns({"GREYSCALE_TRANSFORM", "BIT_MAPPING", "USB_BANDWIDTH", "USB_SPEED",
                                "DEBAYER_ALGORITHM", "DEBAYER_MODE", "BAYER_PATTERN", "FLIP", "BIN16_TRAMSFORM",
                                "BIN16_BRIGHT", "BIN16_COEF"},
                               {"VALUE", "ID", "SUPT"}),
                values, name);
}

// SOFTWARE_CTRL_ACTIVE has to stay first, because the grid stops listing there when the controls
// are off.
void profiles_db::read_software_values(Profile_Values& values, const std::string& name) {
    read_values(function_table,
                family_columns({"SOFTWARE_CTRL_ACTIVE", "SOFTWARE_CTRL_SAVE", "SOFTWARE_CTRL_GAIN",
                                "SOFTWARE_CTRL_GAMMA", "SOFTWARE_CTRL_BRIGHTNESS", "SOFTWARE_CTRL_CONTRAST"},
                               {"VALUE", "ID"}),
                values, name);
}

void profiles_db::read_preview_values(Profile_Values& values, const std::string& name) {
    read_values(function_table, family_columns({"PREVIEW_PERFORMANCE"}, {"VALUE", "ID"}), values, name);
}

// The check of the current profile comes last, since it looks for names no longer in the primary
// table.
void profiles_db::delete_profile(const std::string& name) {
    for (const char* table : {primary_table, camera_table, function_table})
        execute(std::string("DELETE FROM ") + table + " WHERE PROFILE_NAME = ?", {name});
    keep_current_existing();
}

// The primary table goes first, so a name taken by another profile raises the duplicate error
// before the other tables change. Changing only the case, as from "m31" to "M31", is accepted,
// because the row collides with none but itself. The current table needs its own UPDATE; otherwise
// keep_current_existing would find the old name gone and put the first profile in its place.
void profiles_db::rename_profile(const std::string& old_name, const std::string& new_name) {
    for (const char* table : {primary_table, camera_table, function_table})
        execute(std::string("UPDATE ") + table + " SET PROFILE_NAME = ? WHERE PROFILE_NAME = ?", {new_name, old_name});
    execute(std::string("UPDATE ") + current_table + " SET PROFILE_CURRENT = ? WHERE PROFILE_CURRENT = ?",
            {new_name, old_name});
    keep_current_existing();
}

} // namespace Orvantel
