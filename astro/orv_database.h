#pragma once
// The one wrapper around the program's SQLite files: the read-only object catalogue with the
// user's custom objects, observer sites, focus positions and limits, configurator drivers,
// the SSH password rows and the telescope equipment.
//
// Construct one for a Database_Kind, run operations on the thread that made it, destroy it.
// Every statement takes its values as bound parameters; every connection waits for a lock
// held by another connection (the capture thread and the GUI share the files) instead of
// failing at once. Failures are std::runtime_error with a readable text, logged first with
// "[DATABASE_ENGINE] ".
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <wx/string.h>

struct sqlite3;

namespace Orvantel {
struct Table_Layout;
}

namespace Orvantel_ADV {

enum Database_Kind : unsigned {
    database_object_catalogue = 0,
    database_location = 1,
    database_focus = 2,
    database_configurator_drivers = 3,
    database_configurator_security = 4,
    database_equipment = 5,
};

class Orv_Database {
public:
    using Bound_Value = std::variant<std::string, long long>;
    using Row_Handler = int (Orv_Database::*)(int count, const std::vector<std::string>& values,
                                              const std::vector<std::string>& names);

    explicit Orv_Database(unsigned kind);
    virtual ~Orv_Database();
    Orv_Database(const Orv_Database&) = delete;
    Orv_Database& operator=(const Orv_Database&) = delete;

    // Where the catalogue "OrvObjects-v1.5.db" is looked for: the "db" folder beside the
    // executable (or share/orvantel-zivizuv/db when installed), unless a folder was set here.
    static void set_catalogue_folder(const std::string& folder);
    static std::string catalogue_folder();
    // The (first) file this object opened.
    const std::string& database_path() const { return first_path; }

    // Runs one statement; each result row goes to the handler (NULL as an empty text).
    void execute(sqlite3* handle, const std::string& statement, const std::vector<Bound_Value>& values,
                 Row_Handler handler, bool blank_line);
    // Logs "[DATABASE_ENGINE] Database error: " + text and throws std::runtime_error(text).
    [[noreturn]] void throw_error(const std::string& text);
    static std::string sqlite_result_name(int code);

    // Row handlers: write through the armed output slots, return 0.
    int on_catalogue_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);
    int on_location_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);
    int on_focus_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);
    int on_password_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);
    int on_driver_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);
    int on_equipment_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);
    int on_first_value_row(int count, const std::vector<std::string>& values, const std::vector<std::string>& names);

    // --- Object catalogue and custom objects (kind 0) -----------------------------------------
    void set_star_catalogues(bool on);
    // Five texts per row: cat, id, desc, ra, dec.
    void find_object(const std::string& search, std::vector<std::string>& rows);
    // Six texts per row: cat, id, ra, dec, desc, V.
    void get_object_details(const std::string& catalogue, const std::string& identifier,
                            std::vector<std::string>& rows);
    void get_common_names(const std::string& catalogue, const std::string& identifier,
                          std::vector<std::string>& rows);
    void get_constellation_name(const std::string& abbreviation, wxString& name);
    // Throws std::out_of_range when the object is not found.
    void get_object_position(const std::string& catalogue, const std::string& identifier, double& ra,
                             double& dec);
    // fields: identifier, common name, description, magnitude.
    void add_custom_object(const std::vector<std::string>& fields, double ra, double dec);

    // --- Sites (kind 1) -------------------------------------------------------------------
    void list_location_names(std::vector<std::string>& names);
    void get_location(const std::string& name, double& latitude, double& longitude, int& elevation, int& units,
                      int& found);
    void save_location(const std::string& name, double latitude, double longitude, int elevation, int units);
    void rename_location(const std::string& old_name, const std::string& new_name);
    void delete_location(const std::string& name);
    void set_active_location(const std::string& name);
    void get_active_location_name(std::string& name);

    // --- Focus positions and limits (kind 2) ------------------------------------------------
    void list_focus_profiles(std::vector<std::string>& names, std::vector<int>& values);
    void get_focus_value(const std::string& name, int& value);
    void count_focus_profiles(int& count);
    void add_focus_profile(const std::string& name, int value);
    void update_focus_profile(const std::string& name, int value);
    void delete_focus_profile(const std::string& name);
    void set_active_focus_profile(const std::string& name);
    void get_active_focus_profile(std::string& name);
    void add_focus_limit(const std::string& name, int value, const std::string& focuser);
    void list_focus_limits(std::vector<std::string>& names, std::vector<int>& values, const std::string& focuser);
    void get_focus_limit_value(const std::string& name, int& value, const std::string& focuser);
    void delete_focus_limit(const std::string& name);
    void set_active_focus_limit(const std::string& name, const std::string& focuser);
    void get_active_focus_limit(std::string& name, const std::string& focuser);

    // --- Equipment (kind 5) ---------------------------------------------------------------
    void add_equipment_profile(const std::string& name, const std::string& focal_length,
                               const std::string& aperture, const std::string& reducer, const std::string& barlow);
    void update_equipment_profile(const std::string& old_name, const std::string& new_name,
                                  const std::string& focal_length, const std::string& aperture,
                                  const std::string& reducer, const std::string& barlow);
    void delete_equipment_profile(const std::string& name);
    void list_equipment_profiles(std::vector<std::string>& values);
    void get_equipment_profile(const std::string& name, std::vector<std::string>& values);
    void list_equipment_names(std::vector<std::string>& values);
    void set_active_equipment(const std::string& name);
    void get_active_equipment_name(std::string& name);

    // --- Configurator drivers (kind 3); framework "INDI" or "INDIGO" -------------------------
    // A row that exists already (same host and device) throws the bare integer driver_exists.
    static constexpr int driver_exists = 19;   // SQLite's constraint code
    void add_configurator_driver(const std::string& framework, const std::string& host, const std::string& device,
                                 const std::string& driver, const std::string& custom_name);
    void list_configurator_drivers(const std::string& framework, const std::string& host,
                                   std::vector<std::string>& devices, std::vector<std::string>& drivers,
                                   std::vector<std::string>& custom_names, std::string& selected_device);
    void get_driver_custom_name(const std::string& framework, const std::string& host, const std::string& device,
                                std::string& custom_name);
    void set_driver_custom_name(const std::string& framework, const std::string& host, const std::string& device,
                                const std::string& custom_name);
    void select_configurator_driver(const std::string& framework, const std::string& host,
                                    const std::string& device);
    void delete_configurator_driver(const std::string& framework, const std::string& host,
                                    const std::string& device);

    // --- SSH password rows (kind 4) -------------------------------------------------------
    // The encrypted password as hex or base64 text; anything else (raw cipher bytes) is refused.
    void store_ssh_password(const std::string& encrypted_text, bool indigo);
    std::string read_ssh_password(bool indigo);

private:
    struct Failure {
        int code = 0;
        std::string message;
    };
    // Runs a statement; on failure returns false and fills the failure instead of reporting.
    bool run(sqlite3* handle, const std::string& statement, const std::vector<Bound_Value>& values,
             Row_Handler handler, Failure& failure);
    [[noreturn]] void report(const Failure& failure, bool blank_line);
    // Replaces every row of a one-row table within one transaction.
    void replace_single_row(const std::string& table, const std::string& columns,
                            const std::vector<Bound_Value>& values);
    // The read-only catalogue (program data).
    void open_catalogue(sqlite3*& handle, const std::string& path);
    // A file of the user's: refused, and left as it is, unless it is a plain file of this user
    // holding only the program's tables (user_database.h).
    void open_user_file(sqlite3*& handle, const std::string& path, const std::vector<Orvantel::Table_Layout>& layouts,
                        bool private_file, const std::string& lost_use);
    void close_handles();
    std::size_t rows_count() const { return rows_list ? rows_list->size() : 0; }

    sqlite3* catalogue_handle = nullptr;
    sqlite3* custom_handle = nullptr;
    std::mutex result_lock;
    std::string mode_label;
    std::string objects_table = "'Orv-Objects-v1.4'";
    bool star_tables = false;
    std::string first_path;

    // Output slots: armed by an operation for its run, empty otherwise.
    std::vector<std::string>* rows_list = nullptr;
    std::vector<std::string>* values_list = nullptr;
    wxString* constellation_output = nullptr;
    double* latitude_output = nullptr;
    double* longitude_output = nullptr;
    int* elevation_output = nullptr;
    int* units_output = nullptr;
    int* found_output = nullptr;
    int* count_output = nullptr;
    std::vector<int>* focus_values_list = nullptr;
    std::vector<std::string>* profile_names_list = nullptr;
    std::string* current_profile_output = nullptr;
    std::string* custom_name_output = nullptr;
    std::string* password_output = nullptr;
    std::string* first_value_output = nullptr;
    std::string* location_profile_output = nullptr;
    std::string* device_name_output = nullptr;
    std::vector<std::string>* device_names_list = nullptr;
    std::vector<std::string>* driver_names_list = nullptr;
    std::vector<std::string>* custom_names_list = nullptr;

};

}  // namespace Orvantel_ADV
