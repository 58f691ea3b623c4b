#pragma once
// Every INDIGO property and item name the device clients use, and who each client is on the
// bus, named once.
#include <cstdint>

namespace Orvantel_INDIGO::Names {

// Device information (every device) and the connection switch.
inline constexpr const char* info = "INFO";
inline constexpr const char* device_name = "DEVICE_NAME";
inline constexpr const char* device_interface = "DEVICE_INTERFACE";
inline constexpr const char* device_driver = "DEVICE_DRIVER";
inline constexpr const char* version = "VERSION";
inline constexpr const char* connection = "CONNECTION";
inline constexpr const char* connected = "CONNECTED";
inline constexpr const char* disconnected = "DISCONNECTED";

// Filter wheel.
inline constexpr const char* wheel_slot = "WHEEL_SLOT";
inline constexpr const char* slot = "SLOT";
inline constexpr const char* wheel_slot_name = "WHEEL_SLOT_NAME";
inline constexpr const char* slot_name_prefix = "SLOT_NAME_";   // followed by the slot from 1

// Focuser.
inline constexpr const char* focuser_position = "FOCUSER_POSITION";
inline constexpr const char* position = "POSITION";
inline constexpr const char* focuser_temperature = "FOCUSER_TEMPERATURE";
inline constexpr const char* focuser_reverse_motion = "FOCUSER_REVERSE_MOTION";
inline constexpr const char* enabled = "ENABLED";
inline constexpr const char* disabled = "DISABLED";
inline constexpr const char* focuser_abort_motion = "FOCUSER_ABORT_MOTION";
inline constexpr const char* abort_motion = "ABORT_MOTION";
inline constexpr const char* focuser_limits = "FOCUSER_LIMITS";
inline constexpr const char* min_position = "MIN_POSITION";
inline constexpr const char* max_position = "MAX_POSITION";
inline constexpr const char* focuser_backlash = "FOCUSER_BACKLASH";
inline constexpr const char* backlash = "BACKLASH";
inline constexpr const char* focuser_on_position_set = "FOCUSER_ON_POSITION_SET";
inline constexpr const char* sync = "SYNC";
inline constexpr const char* go_to = "GOTO";
// The driver whose focuser takes the simulator's fixed limits.
inline constexpr const char* ccd_simulator_driver = "indigo_ccd_simulator";

// Mount.
inline constexpr const char* mount_equatorial_coordinates = "MOUNT_EQUATORIAL_COORDINATES";
inline constexpr const char* ra = "RA";
inline constexpr const char* dec = "DEC";
inline constexpr const char* mount_park = "MOUNT_PARK";
inline constexpr const char* parked = "PARKED";
inline constexpr const char* unparked = "UNPARKED";
inline constexpr const char* mount_slew_rate = "MOUNT_SLEW_RATE";
inline constexpr const char* max_rate = "MAX";
inline constexpr const char* mount_park_set = "MOUNT_PARK_SET";
inline constexpr const char* mount_tracking = "MOUNT_TRACKING";
inline constexpr const char* on = "ON";
inline constexpr const char* off = "OFF";
inline constexpr const char* mount_track_rate = "MOUNT_TRACK_RATE";
inline constexpr const char* mount_abort_motion = "MOUNT_ABORT_MOTION";
inline constexpr const char* mount_side_of_pier = "MOUNT_SIDE_OF_PIER";
inline constexpr const char* east = "EAST";
inline constexpr const char* west = "WEST";
inline constexpr const char* mount_motion_dec = "MOUNT_MOTION_DEC";
inline constexpr const char* north = "NORTH";
inline constexpr const char* south = "SOUTH";
inline constexpr const char* mount_motion_ra = "MOUNT_MOTION_RA";
inline constexpr const char* geographic_coordinates = "GEOGRAPHIC_COORDINATES";
inline constexpr const char* latitude = "LATITUDE";
inline constexpr const char* longitude = "LONGITUDE";
inline constexpr const char* elevation = "ELEVATION";
inline constexpr const char* mount_lst_time = "MOUNT_LST_TIME";
inline constexpr const char* time = "TIME";
inline constexpr const char* utc_time = "UTC_TIME";
inline constexpr const char* offset = "OFFSET";
inline constexpr const char* mount_epoch = "MOUNT_EPOCH";

// DEVICE_INTERFACE bits.
inline constexpr uint32_t interface_mount = 1;
inline constexpr uint32_t interface_ccd = 2;
inline constexpr uint32_t interface_focuser = 8;
inline constexpr uint32_t interface_wheel = 16;

// The camera's properties and items.
inline constexpr const char* ccd_info = "CCD_INFO";
inline constexpr const char* ccd_mode = "CCD_MODE";
inline constexpr const char* ccd_exposure = "CCD_EXPOSURE";
inline constexpr const char* ccd_abort_exposure = "CCD_ABORT_EXPOSURE";
inline constexpr const char* ccd_gain = "CCD_GAIN";
inline constexpr const char* ccd_offset = "CCD_OFFSET";
inline constexpr const char* ccd_gamma = "CCD_GAMMA";
inline constexpr const char* ccd_cooler = "CCD_COOLER";
inline constexpr const char* ccd_cooler_power = "CCD_COOLER_POWER";
inline constexpr const char* ccd_temperature = "CCD_TEMPERATURE";
inline constexpr const char* ccd_image_format = "CCD_IMAGE_FORMAT";
inline constexpr const char* ccd_image = "CCD_IMAGE";
inline constexpr const char* ccd_bin = "CCD_BIN";
inline constexpr const char* horizontal_bin = "HORIZONTAL";
inline constexpr const char* simulation_setup = "SIMULATION_SETUP";
inline constexpr const char* width = "WIDTH";
inline constexpr const char* height = "HEIGHT";
inline constexpr const char* bits_per_pixel = "BITS_PER_PIXEL";
inline constexpr const char* pixel_width = "PIXEL_WIDTH";
inline constexpr const char* pixel_height = "PIXEL_HEIGHT";
inline constexpr const char* exposure = "EXPOSURE";
inline constexpr const char* abort_exposure = "ABORT_EXPOSURE";
inline constexpr const char* gain = "GAIN";
inline constexpr const char* gamma = "GAMMA";
inline constexpr const char* power = "POWER";
inline constexpr const char* temperature = "TEMPERATURE";
inline constexpr const char* raw = "RAW";
inline constexpr const char* simulation_ra = "RA";
inline constexpr const char* simulation_dec = "DEC";
inline constexpr const char* simulation_lat = "LAT";
inline constexpr const char* simulation_lon = "LON";

// The device classes: client name, connection tag (also the connection's name), kind code.
struct Client_Identity {
    int kind;   // Orvantel_Device::Device_Kind
    const char* client_name;
    const char* tag;
    uint32_t interface_bit;
    const char* kind_code;
};
inline constexpr Client_Identity mount_client{0, "OrvMountClient", "Orv_Mount", interface_mount, "MOUNT"};
inline constexpr Client_Identity camera_client{1, "OrvCameraClient", "Orv_Camera", interface_ccd, "CCD"};
inline constexpr Client_Identity wheel_client{2, "OrvWheelClient", "Orv_Wheel", interface_wheel, "FW"};
inline constexpr Client_Identity focuser_client{3, "OrvFocuserClient", "Orv_Focuser", interface_focuser, "FOCUSER"};

} // namespace Orvantel_INDIGO::Names
