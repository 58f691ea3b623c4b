/*
 * Turns an Advanced_Config into a property tree for the settings file and back again. One key list
 * drives both directions, and the reader checks numbers against a table of bounds that it looks up
 * by the same key text. The Astrometry.net key stays outside that list because it is encrypted on
 * the way out and decrypted on the way in. A failure to load or store the file is logged and
 * thrown on, whereas a failed encryption or decryption costs only that one key and the other
 * settings still go through.
 */
#include "advanced_config.h"

#include "log.h"
#include "secret_store.h"
#include "settings_files.h"

#include <boost/property_tree/ptree.hpp>

#include <wx/filename.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <locale>
#include <type_traits>

namespace Orvantel {

namespace pt = boost::property_tree;

namespace {

// Must stay out of visit_keys: an entry there would put the plain text of the key into the tree.
const char* api_key_key = "solver.astrometry-net_apikey";

// One list of (key, field) pairs in file order serves both the writer and the reader.
template <typename Config, typename F>
void visit_keys(Config& c, F&& f)
{
    // Config is deduced as const for the writer and non-const for the reader, so the same calls
    // hand out read-only or writable references. The dot in a key separates levels of the tree:
    // "host.ip_mount_indi" is the child ip_mount_indi below host.
    f("host.ip_mount_indi", c.host.ip_mount_indi);
    f("host.ip_cam_indi", c.host.ip_cam_indi);
    f("host.ip_fw_indi", c.host.ip_fw_indi);
    f("host.ip_focuser_indi", c.host.ip_focuser_indi);
    f("host.ip_gui_indi", c.host.ip_gui_indi);
    f("host.ip_cam_indigo", c.host.ip_cam_indigo);
    f("host.ip_mnt_indigo", c.host.ip_mnt_indigo);
    f("host.ip_fw_indigo", c.host.ip_fw_indigo);
    f("host.ip_focuser_indigo", c.host.ip_focuser_indigo);
    f("host.ip_guider", c.host.ip_guider);
    f("host.port_mount_indi", c.host.port_mount_indi);
    f("host.port_cam_indi", c.host.port_cam_indi);
    f("host.port_fw_indi", c.host.port_fw_indi);
    f("host.port_focuser_indi", c.host.port_focuser_indi);
    f("host.port_gui_indi", c.host.port_gui_indi);
    f("host.port_cam_indigo", c.host.port_cam_indigo);
    f("host.port_mnt_indigo", c.host.port_mnt_indigo);
    f("host.port_fw_indigo", c.host.port_fw_indigo);
    f("host.port_focuser_indigo", c.host.port_focuser_indigo);
    f("host.port_guider", c.host.port_guider);

    f("dt.dst_mode", c.dt.dst_mode);
    f("dt.utc_mode", c.dt.utc_mode);
    f("dt.dt_last_set_year", c.dt.dt_last_set_year);
    f("dt.dt_last_set_month", c.dt.dt_last_set_month);
    f("dt.dt_last_set_day", c.dt.dt_last_set_day);
    f("dt.dt_last_set_hour", c.dt.dt_last_set_hour);
    f("dt.dt_last_set_min", c.dt.dt_last_set_min);
    // The key text is the file format and has to stay as spelt, even if the field is renamed:
    // under a changed key the reader would no longer find the value in files already written.
    f("dt.dt_last_sec_sec", c.dt.dt_last_sec_sec);
    f("dt.dst_offset_manual", c.dt.dst_offset_manual);
    f("dt.utc_offset_manual", c.dt.utc_offset_manual);
    f("dt.utc_auto_set_mount", c.dt.utc_auto_set_mount);

    f("solver.type_main", c.solver.type_main);
    f("solver.type_image", c.solver.type_image);
    f("solver.type_flip", c.solver.type_flip);
    f("solver.timeout", c.solver.timeout);
    f("solver.solve_count", c.solver.solve_count);
    f("solver.tmp_image_path", c.solver.tmp_image_path);
    f("solver.astap_radius", c.solver.astap_radius);
    f("solver.astap_auto_fov", c.solver.astap_auto_fov);
    f("solver.astap_star_database", c.solver.astap_star_database);
    f("solver.mount_settle_time", c.solver.mount_settle_time);
    f("solver.mount_correct", c.solver.mount_correct);
    f("solver.target_accuracy", c.solver.target_accuracy);
    f("solver.meridian_flip_astrometry", c.solver.meridian_flip_astrometry);
    f("solver.astap_path", c.solver.astap_path);
    // A hyphen cannot occur in a C++ name, so key and field differ here, and the key cannot be
    // generated from the field name.
    f("solver.astrometry-net_url", c.solver.astrometry_net_url);
    f("solver.astrometry-net_port", c.solver.astrometry_net_port);
    f("solver.astrometry-net_piblically_visible", c.solver.astrometry_net_piblically_visible);
    f("solver.astrometry-net_allow_modifications", c.solver.astrometry_net_allow_modifications);
    f("solver.astrometry-net_allow_commercial_use", c.solver.astrometry_net_allow_commercial_use);
    f("solver.astrometry-net_image_scale", c.solver.astrometry_net_image_scale);

    f("phd2_guider.timeout", c.phd2_guider.timeout);
    f("phd2_guider.settle", c.phd2_guider.settle);
    f("phd2_guider.pixels", c.phd2_guider.pixels);

    f("fw_filename.append", c.fw_filename.append);

    f("framework.camera", c.framework.camera);
    f("framework.mount", c.framework.mount);
    f("framework.filterwheel", c.framework.filterwheel);
    f("framework.focuser", c.framework.focuser);

    f("devices.move_timeout", c.devices.move_timeout);

    f("configurator.indi_location", c.configurator.indi_location);
    f("configurator.indigo_location", c.configurator.indigo_location);
    f("configurator.indi_path_local", c.configurator.indi_path_local);
    f("configurator.indi_path_remote", c.configurator.indi_path_remote);
    f("configurator.indigo_path_local", c.configurator.indigo_path_local);
    f("configurator.indigo_path_remote", c.configurator.indigo_path_remote);

    f("ssh.host_indi", c.ssh.host_indi);
    f("ssh.port_indi", c.ssh.port_indi);
    f("ssh.user_indi", c.ssh.user_indi);
    f("ssh.host_indigo", c.ssh.host_indigo);
    f("ssh.port_indigo", c.ssh.port_indigo);
    f("ssh.user_indigo", c.ssh.user_indigo);

    f("livestack.algorithm", c.livestack.algorithm);
    f("livestack.save_seen", c.livestack.save_seen);
    f("livestack.clear_on_capture", c.livestack.clear_on_capture);
    f("livestack.save_stack", c.livestack.save_stack);
    f("livestack.ransac_threshold", c.livestack.ransac_threshold);
    f("livestack.ransac_confidence", c.livestack.ransac_confidence);
    f("livestack.ransac_refinement", c.livestack.ransac_refinement);
    f("livestack.save_seen_name", c.livestack.save_seen_name);
    f("livestack.sum_mode", c.livestack.sum_mode);
    f("livestack.outlier_handling", c.livestack.outlier_handling);
    f("livestack.sigma", c.livestack.sigma);
}

// The span of each number a hand-edited file may hold: what the dialog or panel that edits it
// accepts, or what its user can take. A key not listed takes any number of its type.
struct Number_Range {
    // A double holds every int32_t exactly as well as fractions such as 0.2, so one table serves
    // both number types.
    double low, high;
};

// The keys must match visit_keys letter for letter, since a key that is not found here is read
// without bounds. The reader cuts bounds to int32_t for whole-number fields, so a fractional bound
// takes full effect only on a double field.
const std::map<std::string, Number_Range>& number_ranges()
{
    // The upper bound for settings limited only by their type; the 0 beside it still rules out
    // negative numbers. For the settle time any / 1000 is 2147483.647, which the reader cuts to
    // 2147483. Times 1000 that is 2147483000 and fits an int32_t, while 2147484 seconds would
    // overflow it.
    constexpr double any = std::numeric_limits<int32_t>::max();
    constexpr Number_Range port{1, 65535};
    // Built on the first call and shared by later ones. The language guarantees a single
    // initialisation even if two threads arrive together.
    static const std::map<std::string, Number_Range> ranges = {
        {"host.port_mount_indi", port},
        {"host.port_cam_indi", port},
        {"host.port_fw_indi", port},
        {"host.port_focuser_indi", port},
        {"host.port_gui_indi", port},
        {"host.port_cam_indigo", port},
        {"host.port_mnt_indigo", port},
        {"host.port_fw_indigo", port},
        {"host.port_focuser_indigo", port},
        {"host.port_guider", port},
        {"dt.dst_mode", {0, 2}},
        {"dt.utc_mode", {0, 1}},
        {"dt.dt_last_set_year", {1970, 9999}},
        {"dt.dt_last_set_month", {1, 12}},
        {"dt.dt_last_set_day", {1, 31}},
        {"dt.dt_last_set_hour", {0, 23}},
        {"dt.dt_last_set_min", {0, 59}},
        {"dt.dt_last_sec_sec", {0, 59}},
        // Hours, as the mount time dialogs take them.
        {"dt.dst_offset_manual", {0, 24}},
        {"dt.utc_offset_manual", {-24, 24}},
        {"solver.type_main", {0, 1}},
        {"solver.type_image", {0, 1}},
        {"solver.type_flip", {0, 1}},
        {"solver.timeout", {0, any}},
        {"solver.solve_count", {0, any}},
        {"solver.astap_radius", {0, any}},
        // Counted in milliseconds by the solve cycle.
        {"solver.mount_settle_time", {0, any / 1000}},
        {"solver.target_accuracy", {0, any}},
        {"solver.astrometry-net_port", port},
        {"solver.astrometry-net_piblically_visible", {0, 2}},
        {"solver.astrometry-net_allow_modifications", {0, 2}},
        {"solver.astrometry-net_allow_commercial_use", {0, 2}},
        {"solver.astrometry-net_image_scale", {0.2, 1.0}},
        {"phd2_guider.timeout", {1, 3600}},
        {"phd2_guider.settle", {0, 3600}},
        {"phd2_guider.pixels", {0.01, 100.0}},
        {"framework.camera", {0, 2}},
        {"framework.mount", {0, 1}},
        {"framework.filterwheel", {0, 1}},
        {"framework.focuser", {0, 1}},
        {"devices.move_timeout", {double(min_move_timeout_s), double(max_move_timeout_s)}},
        {"configurator.indi_location", {0, 1}},
        {"configurator.indigo_location", {0, 1}},
        {"ssh.port_indi", port},
        {"ssh.port_indigo", port},
        {"livestack.algorithm", {0, 2}},
        {"livestack.save_seen", {0, 2}},
        {"livestack.ransac_threshold", {1, 10}},
        {"livestack.ransac_confidence", {1, 100}},
        {"livestack.ransac_refinement", {0, 50}},
        {"livestack.sum_mode", {0, 1}},
        {"livestack.outlier_handling", {0, 1}},
        {"livestack.sigma", {1.0, 10.0}},
    };
    return ranges;
}

} // namespace

Advanced_Config::Advanced_Config()
{
    // The folder is known only at run time, so it cannot be a plain default in the header like the
    // others. It is set before any read, so a path stored in the file can replace it.
    solver.tmp_image_path = wxFileName::GetTempDir().utf8_string();
}

// The tree is built completely in memory and handed over in one call at the end, so an exception
// while it is being filled comes before the settings are written.
void write_advanced_config(const Advanced_Config& config)
{
    log_line("[HELPER] Writing advanced configuration", Log_Level::info);
    // Successful library calls do not reset errno, so without this the catch block could report an
    // error left by an earlier, unrelated call.
    errno = 0;
    try {
        ensure_settings_folder();
        pt::ptree tree;
        visit_keys(config, [&](const char* key, const auto& field) {
            using T = std::decay_t<decltype(field)>;
            // The field's type picks the text form at compile time. Numbers get an explicit
            // translator only to pass the classic locale: 1.5 is stored as "1.5" and 7624 as
            // "7624", even where the global locale would give "1,5" or "7.624".
            if constexpr (std::is_same_v<T, bool>)
                tree.put(key, std::string(field ? "true" : "false"));
            else if constexpr (std::is_same_v<T, std::string>)
                tree.put(key, field);
            else
                tree.put(key, field,
                         pt::stream_translator<char, std::char_traits<char>, std::allocator<char>, T>(
                             std::locale::classic()));
        });
        // The API key only ever goes into the file encrypted; one that cannot be is left out.
        try {
            // encrypt_string runs before put, so when it throws, the tree gets no such key at all.
            // The inner catch keeps the outer one from giving up the whole write. A later read
            // that finds the key missing keeps the value its config already holds.
            tree.put(api_key_key, encrypt_string(config.solver.astrometry_net_apikey));
        } catch (const std::exception& e) {
            log_line(std::string("[HELPER] Unable to encrypt the Astrometry.net API key, it is not saved: ") + e.what(),
                     Log_Level::error);
        }
        if (write_settings_tree(tree, config_path(instance_base_name("adv_config"), true).utf8_string(), true))
            log_line("[HELPER] Successfully written advanced configuration", Log_Level::info);
    } catch (const std::exception& e) {
        // Copied first, because building and logging the message may change errno. With 0 there is
        // no system reason to show and the bracket is left out; EACCES, for example, adds "
        // (Permission denied)".
        const int saved = errno;
        log_line(std::string("[HELPER] Error writing advanced configuration: ") + e.what() +
                     (saved ? " (" + std::string(std::strerror(saved)) + ")" : std::string()),
                 Log_Level::error);
        throw;
    }
}

// The file is loaded completely before the first field is assigned, so when loading throws, the
// config is still as it was passed in. Fields that are not stored, such as utc_offset_in_use, are
// not touched.
void read_advanced_config(Advanced_Config& config)
{
    errno = 0;
    pt::ptree tree;
    try {
        tree = read_settings_tree(config_path(instance_base_name("adv_config"), true).utf8_string());
    } catch (const std::exception& e) {
        const int saved = errno;
        log_line(std::string("[HELPER] Error reading advanced configuration: ") + e.what() +
                     (saved ? " (" + std::string(std::strerror(saved)) + ")" : std::string()),
                 Log_Level::error);
        throw;
    }
    // Constructed before the first key is read and asked for its note after the last, so it spans
    // the whole pass, the API key included.
    Value_Problems problems;
    const auto& ranges = number_ranges();
    visit_keys(config, [&](const char* key, auto& field) {
        using T = std::decay_t<decltype(field)>;
        // Gives end() for a key without bounds, which includes the booleans and strings, so it
        // must be tested before it is dereferenced.
        const auto range = ranges.find(key);
        if constexpr (std::is_same_v<T, bool>) {
            read_bool_key(tree, field, key);
        } else if constexpr (std::is_same_v<T, std::string>) {
            read_string_key(tree, field, key);
        } else if constexpr (std::is_same_v<T, double>) {
            if (range != ranges.end())
                read_double_key(tree, field, key, range->second.low, range->second.high);
            else
                read_double_key(tree, field, key);
        } else {
            // Bounds in the table must lie within int32_t, because converting a double outside
            // that range is undefined. The largest one, 2147483647, just fits.
            if (range != ranges.end())
                read_int_key(tree, field, key, int32_t(range->second.low), int32_t(range->second.high));
            else
                read_int_key(tree, field, key);
        }
    });
    // Read into a copy and not into the config field, so that cipher text does not end up in the
    // field even when decryption fails.
    std::string stored = config.solver.astrometry_net_apikey;   // kept when the key is missing
    read_string_key(tree, stored, api_key_key);
    // With position 0, rfind can match only at the start, so this is a prefix test: "gcm:x" gives
    // 0 and "xgcm:" gives npos. The prefix alone decides between encrypted and plain text, so it
    // has to agree with what encrypt_string produces.
    if (stored.rfind("gcm:", 0) != 0) {
        // A file of an earlier version held the key as plain text: it is encrypted at the next write.
        config.solver.astrometry_net_apikey = stored;
    } else {
        try {
            config.solver.astrometry_net_apikey = decrypt_string(stored);
        } catch (const std::exception& e) {
            // Emptied so that a key held from before the read is not used in place of the
            // unreadable one. Nothing is rethrown, since the other settings have already been
            // read.
            config.solver.astrometry_net_apikey.clear();
            log_line(std::string("[HELPER] Unable to decrypt the Astrometry.net API key, enter it again: ") + e.what(),
                     Log_Level::error);
        }
    }
    problems.note(config_path(instance_base_name("adv_config"), true).utf8_string());
    log_line("[HELPER] Successfully read advanced configuration", Log_Level::info);
}

} // namespace Orvantel
