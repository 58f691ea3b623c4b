#pragma once
// The advanced configuration: device-server and guider endpoints, SSH logins (never the
// password), framework choices, the wait on a filter wheel's or focuser's move, server paths,
// mount date and time, plate solver, guider, filter-wheel naming and live-stacking options.
// Stored in "adv_config" (with the instance suffix), written owner-only (0600); the
// Astrometry.net API key in it is encrypted.
#include <cstdint>
#include <string>

namespace Orvantel {

// The span of the move time-out (seconds) that the options dialog and a stored file may give.
inline constexpr int32_t min_move_timeout_s = 5;
inline constexpr int32_t max_move_timeout_s = 3600;

struct Advanced_Config {
    Advanced_Config();

    struct {
        std::string ip_mount_indi = "127.0.0.1";
        std::string ip_cam_indi = "127.0.0.1";
        std::string ip_fw_indi = "127.0.0.1";
        std::string ip_focuser_indi = "127.0.0.1";
        std::string ip_gui_indi = "127.0.0.1";
        std::string ip_cam_indigo = "127.0.0.1";
        std::string ip_mnt_indigo = "127.0.0.1";
        std::string ip_fw_indigo = "127.0.0.1";
        std::string ip_focuser_indigo = "127.0.0.1";
        std::string ip_guider = "127.0.0.1";
        int32_t port_mount_indi = 7624;
        int32_t port_cam_indi = 7624;
        int32_t port_fw_indi = 7624;
        int32_t port_focuser_indi = 7624;
        int32_t port_gui_indi = 7624;
        int32_t port_cam_indigo = 7624;
        int32_t port_mnt_indigo = 7624;
        int32_t port_fw_indigo = 7624;
        int32_t port_focuser_indigo = 7624;
        int32_t port_guider = 4400;
    } host;

    struct {
        int32_t dst_mode = 2;
        int32_t utc_mode = 0;
        int32_t dt_last_set_year = 2023;
        int32_t dt_last_set_month = 1;
        int32_t dt_last_set_day = 1;
        int32_t dt_last_set_hour = 0;
        int32_t dt_last_set_min = 0;
        int32_t dt_last_sec_sec = 1;
        double dst_offset_manual = 1.0;
        double utc_offset_manual = 0.0;
        bool utc_auto_set_mount = false;
    } dt;

    struct {
        int32_t type_main = 0;
        int32_t type_image = 1;
        int32_t type_flip = 0;
        int32_t timeout = 120;
        int32_t solve_count = 5;
        std::string tmp_image_path;                 // the system's temporary folder
        int32_t astap_radius = 20;
        bool astap_auto_fov = false;
        std::string astap_star_database;
        int32_t mount_settle_time = 10;
        bool mount_correct = true;
        int32_t target_accuracy = 10;
        bool meridian_flip_astrometry = false;
        std::string astap_path;
        std::string astrometry_net_url = "nova.astrometry.net";
        int32_t astrometry_net_port = 443;          // HTTPS unless the address says "http://"
        std::string astrometry_net_apikey;          // secret: stored encrypted (secret_store.h)
        int32_t astrometry_net_piblically_visible = 2;
        int32_t astrometry_net_allow_modifications = 2;
        int32_t astrometry_net_allow_commercial_use = 2;
        double astrometry_net_image_scale = 1.0;
    } solver;

    struct {
        int32_t timeout = 30;
        int32_t settle = 10;
        double pixels = 1.5;
    } phd2_guider;

    struct {
        bool append = true;
    } fw_filename;

    struct {
        int32_t camera = 0;
        int32_t mount = 1;
        int32_t filterwheel = 1;
        int32_t focuser = 1;
    } framework;

    struct {
        // Seconds a filter change or a focuser move may go without a report of the device
        // before its wait is given up.
        int32_t move_timeout = 60;
    } devices;

    struct {
        int32_t indi_location = 0;
        int32_t indigo_location = 0;
        std::string indi_path_local = "/usr";
        std::string indi_path_remote = "/usr";
        std::string indigo_path_local = "/usr";
        std::string indigo_path_remote = "/usr";
    } configurator;

    struct {
        std::string host_indi = "127.0.0.1";
        int32_t port_indi = 22;
        std::string user_indi;
        std::string host_indigo = "127.0.0.1";
        int32_t port_indigo = 22;
        std::string user_indigo;
    } ssh;

    struct {
        int32_t algorithm = 2;
        int32_t save_seen = 1;
        bool clear_on_capture = true;
        bool save_stack = true;
        int32_t ransac_threshold = 3;
        int32_t ransac_confidence = 99;
        int32_t ransac_refinement = 10;
        std::string save_seen_name = "Stack";
        int32_t sum_mode = 1;
        int32_t outlier_handling = 1;
        double sigma = 3.0;
    } livestack;

    // Working fields that are not stored belong below, added by the Parts that use them.
    // The offsets (hours) that local-time conversions and the mount's clock use now, worked
    // out from the date and time settings above; not stored.
    double utc_offset_in_use = 0.0;
    double dst_hours_in_use = 0.0;
    // The mount panel's slew offset ("Sync"), degrees, and the pier side it was measured on.
    bool mount_sync_active = false;
    double mount_sync_ra_offset = 0.0;
    double mount_sync_dec_offset = 0.0;
    int32_t mount_sync_pier_side = 0;
    // A pixel size typed in a plate-solve dialog for the camera of that name (micrometres), for
    // a camera that reports none or another one; shown again at the next opening. Not stored.
    std::string typed_pixel_camera;
    double typed_pixel_x_um = -1.0;
    double typed_pixel_y_um = -1.0;
};

// Whole-file write and read of "adv_config"; both log and rethrow on a file failure.
void write_advanced_config(const Advanced_Config& config);
void read_advanced_config(Advanced_Config& config);

} // namespace Orvantel
