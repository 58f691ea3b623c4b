/*
 * Holds, as compile-time strings, the names by which the INDI clients look up a driver's
 * properties and fill in what they send back. A property is a named vector of named elements, so
 * most lookups take two constants: the vector's name, then an element's. These names travel in the
 * protocol and are matched exactly, case included; a misspelt one still compiles and just finds
 * nothing. Being plain character pointers, they must be compared by content, since == between two
 * pointers compares addresses.
 */
#pragma once
// Every INDI property, element and group name the device clients use, named once.
namespace Orvantel_INDI::Names {

// Connection and driver information (every device).
inline constexpr const char* connection = "CONNECTION";
// CONNECT and DISCONNECT are the two switches of CONNECTION: one is turned on and the other off in
// the same send.
inline constexpr const char* connect = "CONNECT";
inline constexpr const char* disconnect = "DISCONNECT";
inline constexpr const char* connection_mode = "CONNECTION_MODE";
inline constexpr const char* connection_type = "CONNECTION_TYPE";
inline constexpr const char* tcp = "TCP";
inline constexpr const char* device_address = "DEVICE_ADDRESS";
inline constexpr const char* address = "ADDRESS";
// Element of two text vectors: in DEVICE_ADDRESS it is the network port, sent as text, while in
// DEVICE_PORT it is the serial device's path.
inline constexpr const char* port = "PORT";
inline constexpr const char* device_port = "DEVICE_PORT";
inline constexpr const char* device_baud_rate = "DEVICE_BAUD_RATE";
inline constexpr const char* driver_info = "DRIVER_INFO";
inline constexpr const char* driver_name = "DRIVER_NAME";
inline constexpr const char* driver_exec = "DRIVER_EXEC";
inline constexpr const char* driver_version = "DRIVER_VERSION";
// An element of DRIVER_INFO, which is a text vector: the bit mask arrives as decimal text and must
// be parsed before the bits below can be tested.
inline constexpr const char* driver_interface = "DRIVER_INTERFACE";
// An INDIGO server's devices describe themselves in INFO (with DEVICE_INTERFACE), also when they
// answer an INDI client: no INDI driver defines it.
inline constexpr const char* indigo_info = "INFO";
inline constexpr const char* indigo_device_interface = "DEVICE_INTERFACE";

// DRIVER_INTERFACE bits.
inline constexpr unsigned interface_telescope = 1;
// Test these with &, not ==, because one driver can serve several kinds of device: 10 is 2 + 8, a
// camera that also has a focuser.
inline constexpr unsigned interface_ccd = 2;
inline constexpr unsigned interface_focuser = 8;
inline constexpr unsigned interface_filter = 16;

// Camera.
inline constexpr const char* ccd_info = "CCD_INFO";
inline constexpr const char* ccd_max_x = "CCD_MAX_X";
inline constexpr const char* ccd_max_y = "CCD_MAX_Y";
inline constexpr const char* ccd_bits_per_pixel = "CCD_BITSPERPIXEL";
inline constexpr const char* ccd_pixel_size_x = "CCD_PIXEL_SIZE_X";
inline constexpr const char* ccd_pixel_size_y = "CCD_PIXEL_SIZE_Y";
// Writing this starts an exposure of that many seconds, so gain, frame and binning have to be sent
// before it.
inline constexpr const char* ccd_exposure = "CCD_EXPOSURE";
inline constexpr const char* ccd_gain = "CCD_GAIN";
inline constexpr const char* ccd_offset = "CCD_OFFSET";
inline constexpr const char* ccd_temperature = "CCD_TEMPERATURE";
inline constexpr const char* ccd_cooler_power = "CCD_COOLER_POWER";
inline constexpr const char* ccd_frame = "CCD_FRAME";
// This and the next three are elements of CCD_FRAME; names this short mean something only inside
// their vector.
inline constexpr const char* frame_x = "X";
inline constexpr const char* frame_y = "Y";
inline constexpr const char* frame_width = "WIDTH";
inline constexpr const char* frame_height = "HEIGHT";
inline constexpr const char* ccd_binning = "CCD_BINNING";
inline constexpr const char* hor_bin = "HOR_BIN";
inline constexpr const char* ver_bin = "VER_BIN";
inline constexpr const char* ccd_controls = "CCD_CONTROLS";
inline constexpr const char* streaming_exposure = "STREAMING_EXPOSURE";
inline constexpr const char* scope_info = "SCOPE_INFO";
// Focal length and aperture are elements of SCOPE_INFO, both in millimetres.
inline constexpr const char* focal_length = "FOCAL_LENGTH";
inline constexpr const char* aperture = "APERTURE";
inline constexpr const char* tc_fan_speed = "TC_FAN_SPEED";
inline constexpr const char* tc_heat_control = "TC_HEAT_CONTROL";
inline constexpr const char* tc_conversion_gain = "TC_CONVERSION_GAIN";
inline constexpr const char* ccd_capture_format = "CCD_CAPTURE_FORMAT";
inline constexpr const char* ccd_cooler = "CCD_COOLER";
inline constexpr const char* cooler_on = "COOLER_ON";
inline constexpr const char* cooler_off = "COOLER_OFF";
inline constexpr const char* ccd_abort_exposure = "CCD_ABORT_EXPOSURE";
inline constexpr const char* ccd_video_stream = "CCD_VIDEO_STREAM";
inline constexpr const char* stream_on = "STREAM_ON";
inline constexpr const char* stream_off = "STREAM_OFF";
inline constexpr const char* ccd_video_format = "CCD_VIDEO_FORMAT";
inline constexpr const char* ccd_resolution = "CCD_RESOLUTION";
inline constexpr const char* guider_abort_exposure = "GUIDER_ABORT_EXPOSURE";
inline constexpr const char* ccd_compression = "CCD_COMPRESSION";
// Generic on/off element pair that INDI drivers reuse in many switch vectors, so the vector's name
// must tell what is being switched.
inline constexpr const char* indi_enabled = "INDI_ENABLED";
inline constexpr const char* indi_disabled = "INDI_DISABLED";
inline constexpr const char* ccd_cfa = "CCD_CFA";
inline constexpr const char* cfa_type = "CFA_TYPE";
// The image vector of the main chip.
inline constexpr const char* ccd_blob = "CCD1";

// CCD_CONTROLS elements.
inline constexpr const char* control_gain = "Gain";
// Unlike the standard names, these are in mixed case and must stay so: "GAIN" would not match
// "Gain".
inline constexpr const char* control_contrast = "Contrast";
inline constexpr const char* control_sharpness = "Sharpness";
inline constexpr const char* control_saturation = "Saturation";
inline constexpr const char* control_wb_red = "WB_R";
inline constexpr const char* control_wb_green = "WB_G";
inline constexpr const char* control_wb_blue = "WB_B";
inline constexpr const char* control_gamma = "Gamma";
inline constexpr const char* control_brightness = "Brightness";
inline constexpr const char* control_hue = "Hue";
inline constexpr const char* control_offset = "Offset";

// The groups whose properties a camera panel shows as generic control rows.
inline constexpr const char* group_control = "Control";
// Groups are display labels, compared whole: "Control" does not match "Controls", hence the
// separate entries.
inline constexpr const char* group_main_control = "Main Control";
inline constexpr const char* group_controls = "Controls";

// Filter wheel.
inline constexpr const char* filter_slot = "FILTER_SLOT";
// Slots count from 1 but the name elements are indexed from 0, so slot 3 has the name at index 2.
inline constexpr const char* filter_name = "FILTER_NAME";

// Focuser.
inline constexpr const char* abs_focus_position = "ABS_FOCUS_POSITION";
inline constexpr const char* focus_max = "FOCUS_MAX";
inline constexpr const char* focus_temperature = "FOCUS_TEMPERATURE";
inline constexpr const char* focus_backlash_steps = "FOCUS_BACKLASH_STEPS";
inline constexpr const char* focus_backlash_toggle = "FOCUS_BACKLASH_TOGGLE";
// Redefines the focuser's current position without moving it.
inline constexpr const char* focus_sync = "FOCUS_SYNC";
inline constexpr const char* focus_abort_motion = "FOCUS_ABORT_MOTION";
inline constexpr const char* focus_reverse_motion = "FOCUS_REVERSE_MOTION";

// Telescope.
inline constexpr const char* equatorial_eod_coord = "EQUATORIAL_EOD_COORD";
// Coordinates for J2000, whereas the EOD vector is of the date; mixing them up misplaces a target
// by the precession since 2000, about 50 arcseconds a year.
inline constexpr const char* equatorial_coord = "EQUATORIAL_COORD";
// Right ascension is in hours and declination in degrees: an RA of 6.5 is 97.5 degrees.
inline constexpr const char* ra = "RA";
inline constexpr const char* dec = "DEC";
inline constexpr const char* geographic_coord = "GEOGRAPHIC_COORD";
inline constexpr const char* lat = "LAT";
// The underscore is there because long is a C++ keyword. INDI counts longitude eastward from 0 to
// 360, so 5 degrees west is 355.
inline constexpr const char* long_ = "LONG";
inline constexpr const char* elev = "ELEV";
inline constexpr const char* telescope_motion_ns = "TELESCOPE_MOTION_NS";
inline constexpr const char* telescope_motion_we = "TELESCOPE_MOTION_WE";
// North and south belong to one vector, east and west to the other, so the two axes start and stop
// independently.
inline constexpr const char* motion_north = "MOTION_NORTH";
inline constexpr const char* motion_south = "MOTION_SOUTH";
inline constexpr const char* motion_east = "MOTION_EAST";
inline constexpr const char* motion_west = "MOTION_WEST";
inline constexpr const char* telescope_abort_motion = "TELESCOPE_ABORT_MOTION";
inline constexpr const char* abort = "ABORT";
inline constexpr const char* telescope_track_mode = "TELESCOPE_TRACK_MODE";
// Its elements differ from driver to driver, so none are named here; the mount class lists them
// and selects by index.
inline constexpr const char* telescope_slew_rate = "TELESCOPE_SLEW_RATE";
inline constexpr const char* telescope_track_state = "TELESCOPE_TRACK_STATE";
inline constexpr const char* track_on = "TRACK_ON";
inline constexpr const char* track_off = "TRACK_OFF";
inline constexpr const char* telescope_park = "TELESCOPE_PARK";
inline constexpr const char* park = "PARK";
inline constexpr const char* unpark = "UNPARK";
inline constexpr const char* telescope_park_option = "TELESCOPE_PARK_OPTION";
inline constexpr const char* parking_position = "PARKING_POSITION";
inline constexpr const char* telescope_pier_side = "TELESCOPE_PIER_SIDE";
// Names the side of the pier the telescope is on, not where it points: on the east side it
// normally looks west.
inline constexpr const char* pier_east = "PIER_EAST";
inline constexpr const char* pier_west = "PIER_WEST";
// Chooses what the next coordinates written will do, such as slew, track or sync, so it must be
// sent before them.
inline constexpr const char* on_coord_set = "ON_COORD_SET";
inline constexpr const char* time_utc = "TIME_UTC";
// UTC and OFFSET are text elements of TIME_UTC and go out together: the time in ISO 8601 form, and
// the zone's hours from UTC, such as "-3.5".
inline constexpr const char* utc = "UTC";
inline constexpr const char* offset = "OFFSET";

} // namespace Orvantel_INDI::Names
