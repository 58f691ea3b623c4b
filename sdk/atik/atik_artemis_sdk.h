#pragma once
// Stand-in for the Atik camera library (the Artemis API): the calls our Atik driver makes,
// with the library's function names and result codes, served by simulated cameras
// (sdk/simcore). The records are our own and hold only what the driver reads.
//
// A device index is the camera's place in the list ArtemisDeviceCount built; a handle comes
// from ArtemisConnect and stays valid until ArtemisDisconnect. There are no cameras unless
// ORV_SIM_CAMERAS asks for them ("atik:1") or a test sets models (sdk/atik/atik_sim.h).
//
// Every code-returning call answers 0 (ARTEMIS_OK) on success, the shutter calls included.
// Temperatures are in hundredths of a degree Celsius; sensor 0 of
// ArtemisTemperatureSensorInfo answers the number of sensors, sensors 1..count their readings.

extern "C" {

using ArtemisHandle = void*;

enum Artemis_Error : int {
    ARTEMIS_OK = 0,
    ARTEMIS_INVALID_PARAMETER = 1,
    ARTEMIS_NOT_CONNECTED = 2,
    ARTEMIS_NOT_IMPLEMENTED = 3,
    ARTEMIS_NO_RESPONSE = 4,
    ARTEMIS_INVALID_FUNCTION = 5,
    ARTEMIS_NOT_INITIALISED = 6,
    ARTEMIS_OPERATION_FAILED = 7,
};

// ArtemisCameraState answers.
enum Artemis_Camera_State : int {
    CAMERA_ERROR = -1,
    CAMERA_IDLE = 0,
    CAMERA_WAITING = 1,
    CAMERA_EXPOSING = 2,
    CAMERA_READING = 3,
    CAMERA_DOWNLOADING = 4,
    CAMERA_FLUSHING = 5,
};

// Camera flags of the properties record.
enum : int { ARTEMIS_PROPERTIES_CAMERAFLAGS_HAS_PREVIEW = 1 << 2, ARTEMIS_PROPERTIES_CAMERAFLAGS_HAS_SHUTTER = 1 << 4 };

// Colour types of ArtemisColourProperties.
enum : int { ARTEMIS_COLOUR_UNKNOWN = 0, ARTEMIS_COLOUR_NONE = 1, ARTEMIS_COLOUR_RGGB = 2 };

// Cooling flags of ArtemisCoolingInfo, bits 0 to 7.
enum : int {
    ARTEMIS_COOLING_INFO_HASCOOLING = 1 << 0,
    ARTEMIS_COOLING_INFO_CONTROLLABLE = 1 << 1,
    ARTEMIS_COOLING_INFO_ONOFFCOOLINGCONTROL = 1 << 2,
    ARTEMIS_COOLING_INFO_POWERLEVELCONTROL = 1 << 3,
    ARTEMIS_COOLING_INFO_SETPOINTCONTROL = 1 << 4,
    ARTEMIS_COOLING_INFO_WARMINGUP = 1 << 5,
    ARTEMIS_COOLING_INFO_COOLINGON = 1 << 6,
    ARTEMIS_COOLING_INFO_SETPOINTCOOLING = 1 << 7,
};

struct Artemis_Properties {
    int protocol;
    int pixels_x;
    int pixels_y;
    float pixel_microns_x;
    float pixel_microns_y;
    int ccd_flags;
    int camera_flags;
    char description[40];
    char manufacturer[40];
};

int ArtemisAPIVersion(void);
bool ArtemisShutdown(void);

int ArtemisDeviceCount(void);
// Copies the name (at most 254 characters and the terminator) into a 255-byte buffer.
bool ArtemisDeviceName(int index, char* name);
ArtemisHandle ArtemisConnect(int index);
bool ArtemisDisconnect(ArtemisHandle handle);
int ArtemisProperties(ArtemisHandle handle, Artemis_Properties* properties);
int ArtemisBin(ArtemisHandle handle, int x, int y);
int ArtemisColourProperties(ArtemisHandle handle, int* colour_type, int* normal_offset_x, int* normal_offset_y,
                            int* preview_offset_x, int* preview_offset_y);

int ArtemisStartExposureMS(ArtemisHandle handle, int milliseconds);
bool ArtemisImageReady(ArtemisHandle handle);
int ArtemisStopExposure(ArtemisHandle handle);
int ArtemisCameraState(ArtemisHandle handle);
// Downloads the finished exposure; fails when there is none.
int ArtemisGetImageData(ArtemisHandle handle, int* x, int* y, int* width, int* height, int* bin_x, int* bin_y);
// The downloaded image, width x height unsigned 16-bit samples; null before a download.
void* ArtemisImageBuffer(ArtemisHandle handle);

int ArtemisOpenShutter(ArtemisHandle handle);
int ArtemisCloseShutter(ArtemisHandle handle);
int ArtemisSetPreview(ArtemisHandle handle, bool on);

int ArtemisCoolingInfo(ArtemisHandle handle, int* flags, int* level, int* minimum, int* maximum, int* setpoint);
int ArtemisSetCooling(ArtemisHandle handle, int setpoint);
int ArtemisSetCoolingPower(ArtemisHandle handle, int power);
int ArtemisCoolerWarmUp(ArtemisHandle handle);
int ArtemisTemperatureSensorInfo(ArtemisHandle handle, int sensor, int* value);

} // extern "C"
