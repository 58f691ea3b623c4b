#pragma once
// The user's camera-settings profiles in "orv_profiles.db" (user data folder): one row per
// profile in each of three tables (identity, camera controls, pipeline functions) and a
// one-row table naming the current profile.
//
// Made per use on the GUI thread; every statement binds names and values as parameters.
// Failures are std::runtime_error with SQLite's text (or the store's own), logged first
// with "[PROFILE_DATABASE] Database error: ".
#include "app/control_ids.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Orvantel {

struct Capture_State;
struct Table_Layout;

// Minimum, maximum and default of one common control id (0..17) as the main window holds them.
struct Control_Range {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t fallback = 0;
};
using Control_Ranges = std::array<Control_Range, 18>;
// One byte per common control id, non-zero when the connected camera has the control.
using Support_Flags = std::span<const uint8_t>;
// Exposure minimum and maximum in driver units.
using Exposure_Limits = std::pair<int64_t, int64_t>;
// Values read back, in column order. A NULL column (one added to the file after the profile
// was stored) keeps its place as an empty entry so that the groups after it stay aligned.
using Profile_Values = std::vector<std::optional<int64_t>>;

// The id a profile's column holds; a number past 32 bits names none.
constexpr Control_Id stored_control_id(int64_t stored)
{
    return stored >= INT32_MIN && stored <= INT32_MAX ? static_cast<Control_Id>(stored) : Control_Id::none;
}

class profiles_db {
public:
    profiles_db();
    ~profiles_db();
    profiles_db(const profiles_db&) = delete;
    profiles_db& operator=(const profiles_db&) = delete;

    static std::string file_path();
    // The four tables with every column the program makes; a file holding anything else is
    // refused (and left as it is).
    static const std::vector<Table_Layout>& file_layout();
    bool is_open() const { return open; }

    void create_profile(const std::string& name);
    void set_current_profile(const std::string& name);
    std::string get_current_profile();
    void list_profile_names(std::vector<std::string>& names);

    void write_primary_values(const std::string& camera_name, const std::string& pixel_format, int width,
                              int height, const std::string& name);
    void write_camera_values(const Capture_State& state, Support_Flags supported, const Control_Ranges& ranges,
                             const Exposure_Limits& exposure_limits, const std::string& name);
    void write_function_values(const Capture_State& state, Support_Flags supported, bool sixteen_bit,
                               const std::string& name);

    void read_primary_values(std::string& camera_name, std::string& pixel_format, int& width, int& height,
                             const std::string& name);
    void read_auto_values(Profile_Values& values, const std::string& name);      // 9
    void read_exposure_values(Profile_Values& values, const std::string& name);  // 5
    void read_camera_values(Profile_Values& values, const std::string& name);    // 60
    void read_function_values(Profile_Values& values, const std::string& name);  // 33
    void read_software_values(Profile_Values& values, const std::string& name);  // 12
    void read_preview_values(Profile_Values& values, const std::string& name);   // 2

    void delete_profile(const std::string& name);
    void rename_profile(const std::string& old_name, const std::string& new_name);
    void close();

    // Column lists of the three data tables, key excluded, as "NAME TYPE" declarations in
    // file order.
    static const std::vector<std::string>& primary_columns();
    static const std::vector<std::string>& camera_columns();
    static const std::vector<std::string>& function_columns();

private:
    using Value = std::variant<std::string, int64_t, double>;
    void create_tables();
    // The current profile is always one that exists: a name whose profile has gone gives way
    // to the first profile left, or to none when none is left.
    void keep_current_existing();
    void ensure_column(const std::string& declaration, const std::string& table);
    // Runs one statement with bound values; every result row goes to collect_row.
    void execute(const std::string& statement, const std::vector<Value>& values);
    void collect_row(sqlite3_stmt* statement);
    void read_values(const std::string& table, const std::vector<std::string>& columns, Profile_Values& values,
                     const std::string& name);
    void clear_targets();
    [[noreturn]] void raise_database_error(const std::string& text);

    sqlite3* handle = nullptr;
    bool open = false;
    std::string current_name;
    // Where the rows of the running read go.
    std::vector<std::string>* names_target = nullptr;
    Profile_Values* values_target = nullptr;
    std::string* camera_target = nullptr;
    std::string* format_target = nullptr;
    int* width_target = nullptr;
    int* height_target = nullptr;
};

} // namespace Orvantel
