#pragma once
// Stand-in for the Player One camera library: the calls our Player One driver makes, with the
// library's function names and result numbers, served by simulated cameras (sdk/simcore).
// Records hold only what the driver reads; a configuration's value travels in the value
// union, in the member of the configuration's type.
//
// A camera ID is the camera's index in the list of the last POAGetCameraCount. Image reads
// wait up to their time-out in simulated time (scaled like every other duration,
// Orv_Sim::set_time_scale); a time-out is poa_timeout.
//
// There are no cameras unless ORV_SIM_CAMERAS asks for them ("playerone:2") or a test sets
// models (sdk/playerone/poa_sim.h).
#include <cstdint>

extern "C" {

enum Poa_Result : int {
    poa_ok = 0,
    poa_invalid_index = 1,
    poa_invalid_id = 2,
    poa_invalid_config = 3,
    poa_invalid_argument = 4,
    poa_not_opened = 5,
    poa_device_not_found = 6,
    poa_out_of_limit = 7,
    poa_exposure_failed = 8,
    poa_timeout = 9,
    poa_size_less = 10,
    poa_exposing = 11,
    poa_pointer_null = 12,
    poa_config_not_writable = 13,
    poa_config_not_readable = 14,
    poa_access_denied = 15,
    poa_operation_failed = 16,
};

// Image formats, also the driver's pixel-format codes.
enum Poa_Image_Format : int { poa_raw8 = 0, poa_raw16 = 1, poa_rgb24 = 2, poa_mono8 = 3 };

// Mosaic numbers of the property record, in the program's own order; -1 on a mono camera.
enum Poa_Bayer : int { poa_bayer_mono = -1, poa_bayer_rg = 0, poa_bayer_bg = 1, poa_bayer_gb = 2, poa_bayer_gr = 3 };

// Value types of a configuration.
enum Poa_Value_Type : int { poa_value_int = 0, poa_value_float = 1, poa_value_bool = 2 };

// Configuration numbers the driver uses.
enum Poa_Config : int {
    poa_exposure = 0,            // microseconds
    poa_gain = 1,
    poa_temperature = 3,         // degrees Celsius, float, read only
    poa_wb_red = 4,
    poa_wb_green = 5,
    poa_wb_blue = 6,
    poa_offset = 7,
    poa_cooler_power = 16,       // percent, read only
    poa_target_temperature = 17,
    poa_cooler_on = 18,          // bool
    poa_heater_on = 19,          // bool
    poa_heater_power = 20,       // 0..100
    poa_fan_power = 21,          // 0..100
    poa_frame_limit = 26,
    poa_usb_bandwidth = 28,
};

union Poa_Config_Value {
    long int_value;
    double float_value;
    int bool_value;
};

struct Poa_Camera_Properties {
    char model_name[256];
    char serial[64];
    int camera_id;
    int max_width;
    int max_height;
    int bit_depth;
    int is_colour;
    int bayer_pattern;           // Poa_Bayer
    double pixel_size_um;
    int bins[8];                 // supported bin factors, ending at the first 0
};

struct Poa_Config_Attributes {
    int auto_capable;
    int writable;
    int readable;
    int config;                  // Poa_Config
    int value_type;              // Poa_Value_Type
    Poa_Config_Value maximum;
    Poa_Config_Value minimum;
    Poa_Config_Value default_value;
    char name[64];
    char description[128];
};

int POAGetCameraCount(void);
int POAGetCameraProperties(int index, Poa_Camera_Properties* properties);
int POAOpenCamera(int camera_id);
int POAInitCamera(int camera_id);
int POACloseCamera(int camera_id);

int POAGetConfigsCount(int camera_id, int* count);
int POAGetConfigAttributes(int camera_id, int index, Poa_Config_Attributes* attributes);
int POASetConfig(int camera_id, int config, Poa_Config_Value value, int automatic);
int POAGetConfig(int camera_id, int config, Poa_Config_Value* value, int* automatic);

// Binning resets the size to the whole binned sensor and the start to 0, 0.
int POASetImageBin(int camera_id, int bin);
// Binned pixels; width a multiple of 4, height even.
int POASetImageSize(int camera_id, int width, int height);
int POASetImageStartPos(int camera_id, int x, int y);
int POAGetImageStartPos(int camera_id, int* x, int* y);
int POASetImageFormat(int camera_id, int format);

// single_frame 0: continuous exposures (video); 1: one exposure.
int POAStartExposure(int camera_id, int single_frame);
int POAStopExposure(int camera_id);
// Waits up to timeout_ms for the next image.
int POAGetImageData(int camera_id, unsigned char* buffer, long size, int timeout_ms);

const char* POAGetErrorString(int code);
const char* POAGetSDKVersion(void);

} // extern "C"
