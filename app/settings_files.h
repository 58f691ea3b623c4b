#pragma once
// Where the per-user settings files live and how they are read and written: whole INI files
// (Boost property_tree), one per topic, in $HOME/.Orvantel (0700). A key that cannot be read
// keeps the caller's current value, which acts as its default.
#include "main_settings.h"
#include "program_values.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

#include <wx/string.h>

namespace Orvantel {

// The user configuration directory ($HOME, else the password database's home), without the
// settings folder. Safe to call from any thread.
std::string user_config_dir();
// The user's desktop folder (XDG), $HOME/Desktop when none is configured.
std::string user_desktop_dir();
// user_config_dir() + "/.Orvantel"
std::string settings_folder();
// user configuration directory + "/.Orvantel/" + base name (+ ".conf"); logs the directory.
wxString config_path(const std::string& base_name, bool with_extension);
// Base name with "_instance_N" when instance_number > 0 (main settings and adv_config only).
std::string instance_base_name(const std::string& base_name);
// Desktop folder + "/Orvantel DATA"; logs it.
std::string default_save_folder();
// user_config_dir() + "/.Orvantel/"
std::string user_data_folder();
// strerror of the current errno.
std::string errno_text();
// "[HELPER] Error processing a specific key in the configuration file, a default value will be used: "
void log_key_error(const std::string& reason);

// Creates the settings folder 0700 when missing; a folder that exists with access for group
// or others is narrowed to 0700. Throws on failure.
void ensure_settings_folder();
// Writes a tree to a settings file through a temporary of its own beside it, synced and renamed
// into place: two instances writing one file never disturb each other, a reader always sees a
// whole file and a power cut leaves the old file or the new one. Backslashes and line breaks
// in values are escaped (read_settings_tree undoes it), so every written file reads back.
// Files holding a secret are created 0600 before any byte is written; every other file is
// written with the user's umask. A file that could not be read at start-up is left as it is:
// false, nothing written. Throws when the write fails.
bool write_settings_tree(const boost::property_tree::ptree& tree, const std::string& path, bool secret);
// The same for a file's whole text.
bool write_settings_text(const std::string& bytes, const std::string& path, bool secret);
// Reads a settings file that is a plain file of this user (never through a link, never
// waiting on a pipe), line by line: what can be read is returned, a file that holds anything
// else is noted as unreadable (stored_files.h) and kept as it is. Throws ini_parser_error
// "cannot open file" when there is no file (errno ENOENT), and when nothing of it can be used
// (errno set only when a system call was the reason).
boost::property_tree::ptree read_settings_tree(const std::string& path);
// "(" + reason + " (" + errno text or "" + ")"): the tail of every settings error line.
std::string settings_error_tail(const std::string& reason, int saved_errno);

// While one lives on this thread, the values read_*_key cannot use (not a number, past the
// range of its type, not finite) and those a reader finds out of their range are collected,
// "key = \"text\"", and the field keeps what it had; `note` names them with their file for the
// box of files that could not be read (stored_files.h), which also leaves the file as it is.
class Value_Problems {
public:
    Value_Problems();
    ~Value_Problems();
    Value_Problems(const Value_Problems&) = delete;
    Value_Problems& operator=(const Value_Problems&) = delete;
    // The innermost collector of this thread, or null.
    static Value_Problems* current();
    void add(const std::string& key, const std::string& text, const std::string& why);
    const std::vector<std::string>& items() const { return found; }
    void note(const std::string& path) const;

private:
    std::vector<std::string> found;
    Value_Problems* outer = nullptr;
};
// A value a reader found out of its range: collected as above (nothing without a collector).
void note_value_out_of_range(const std::string& key, const std::string& text);

void read_int_key(const boost::property_tree::ptree& tree, int32_t& field, const std::string& key);
void read_string_key(const boost::property_tree::ptree& tree, std::string& field, const std::string& key);
void read_bool_key(const boost::property_tree::ptree& tree, bool& field, const std::string& key);
void read_double_key(const boost::property_tree::ptree& tree, double& field, const std::string& key);
// The same for a number that must lie within [low, high]: one outside is named as out of
// range (see Value_Problems) and the field keeps what it had.
void read_int_key(const boost::property_tree::ptree& tree, int32_t& field, const std::string& key, int32_t low,
                  int32_t high);
void read_double_key(const boost::property_tree::ptree& tree, double& field, const std::string& key, double low,
                     double high);

// The debug switch file "debug_state" (one integer; read at start-up by the start-up code).
std::string debug_state_path();
void write_debug_state(bool on);

// Dark-mode file "win32_darkmode": true follows the system, false is always dark.
void write_darkmode_option(bool follow_system);
void read_darkmode_option(bool& follow_system);

// Main settings file "orvantel_settings" (with the instance suffix).
void write_main_settings(Main_Settings& settings, Connection_Monitor_Settings& monitor,
                         Camera_Buffer_Settings& buffers, const Preview_Mode_Setting& preview_mode);
void read_main_settings(Main_Settings& settings, Connection_Monitor_Settings& monitor,
                        Camera_Buffer_Settings& buffers, const Preview_Mode_Setting& preview_mode);
// Brings the next file index of the main settings file up to date, the rest of the file as it
// stands, so that a program that ends without its shutdown never names a file twice. Nothing
// when there is no such file yet (the shutdown writes it whole). False when it was not written.
bool store_file_index(int32_t index);
// The font-size addition of the first instance's main settings; 0 when unreadable.
int read_font_size_addition();

// FITS metadata files "orvantel_fits_metadata" and "orvantel_fits_metadata_custom" (shared).
void write_fits_metadata(Fits_Metadata_Settings& metadata);
void read_fits_metadata(Fits_Metadata_Settings& metadata);

// Space of the volume holding a path. Kind 2 available, 0 capacity, other used; "12.5 GB"
// or "ERROR".
std::string disk_space_text(int32_t kind, const std::string& path);
// The text for given byte counts of a volume.
std::string space_text(int32_t kind, uintmax_t capacity, uintmax_t available);
// Available, capacity, used in GiB rounded to two decimals; -9999.9 each on failure.
void disk_space_values(const std::string& path, double& available, double& capacity, double& used);

} // namespace Orvantel
