#pragma once
// Stand-in for the ZWO camera library: the calls our ZWO driver makes, with the library's
// function names and result numbers, served by simulated cameras (sdk/simcore). Records and
// enumerations are our own and hold only what the driver reads.
//
// A camera id is the camera's index in the list that ASIGetNumOfConnectedCameras built.
// There are no cameras unless ORV_SIM_CAMERAS asks for them ("zwo:2") or a test sets models
// (sdk/zwo/zwo_sim.h).
#include <cstdint>

extern "C" {

// Result numbers of every call (0 is success).
enum Asi_Result : int {
    asi_ok = 0,
    asi_invalid_index = 1,
    asi_invalid_id = 2,
    asi_invalid_control = 3,
    asi_camera_closed = 4,
    asi_camera_removed = 5,
    asi_invalid_path = 6,
    asi_invalid_file_format = 7,
    asi_invalid_size = 8,
    asi_invalid_image_type = 9,
    asi_out_of_boundary = 10,
    asi_timeout = 11,
    asi_invalid_sequence = 12,
    asi_buffer_too_small = 13,
    asi_video_mode_active = 14,
    asi_exposure_in_progress = 15,
    asi_general_error = 16,
};

// Frame formats, also the driver's pixel-format codes.
enum Asi_Image_Type : int { asi_raw8 = 0, asi_rgb24 = 1, asi_raw16 = 2, asi_y8 = 3 };

// Mosaic codes of the camera record: top-left cell RG, BG, GR, GB.
enum Asi_Bayer : int { asi_bayer_rg = 0, asi_bayer_bg = 1, asi_bayer_gr = 2, asi_bayer_gb = 3 };

// Single-exposure state.
enum Asi_Exposure_Status : int { asi_exp_idle = 0, asi_exp_working = 1, asi_exp_success = 2, asi_exp_failed = 3 };

// Control numbers the driver uses.
enum Asi_Control : int {
    asi_gain = 0,
    asi_exposure = 1,                // microseconds
    asi_gamma = 2,
    asi_wb_red = 3,
    asi_wb_blue = 4,
    asi_offset = 5,
    asi_bandwidth = 6,
    asi_temperature = 8,             // tenths of a degree Celsius, read only
    asi_auto_max_gain = 10,
    asi_auto_max_exposure = 11,      // milliseconds
    asi_high_speed = 14,
    asi_cooler_power = 15,           // percent, read only
    asi_target_temperature = 16,
    asi_cooler_on = 17,
    asi_fan_on = 19,
    asi_dew_heater = 21,
};

struct Asi_Camera_Record {
    char name[64];
    int camera_id;
    long max_height;
    long max_width;
    int is_colour;
    int bayer;                       // Asi_Bayer
    int bins[16];                    // supported bin factors, ending at the first 0
    double pixel_um;
    int is_usb3;
    int adc_bits;
};

struct Asi_Control_Record {
    char name[64];
    char description[128];
    long maximum;
    long minimum;
    long default_value;
    int auto_capable;
    int writable;
    int control;                     // Asi_Control number
};

int ASIGetNumOfConnectedCameras(void);
int ASIGetCameraProperty(Asi_Camera_Record* info, int index);
int ASIOpenCamera(int camera_id);
int ASIInitCamera(int camera_id);
int ASICloseCamera(int camera_id);

int ASIGetNumOfControls(int camera_id, int* count);
int ASIGetControlCaps(int camera_id, int control_index, Asi_Control_Record* caps);
int ASIGetControlValue(int camera_id, int control, long* value, int* automatic);
int ASISetControlValue(int camera_id, int control, long value, int automatic);

// Width and height are the binned frame size: width a multiple of 8, height even, and on a
// USB2 camera width x height a multiple of 1024. The start position is in binned pixels.
int ASISetROIFormat(int camera_id, int width, int height, int bin, int image_type);
int ASISetStartPos(int camera_id, int x, int y);
int ASIGetStartPos(int camera_id, int* x, int* y);

int ASIStartVideoCapture(int camera_id);
int ASIStopVideoCapture(int camera_id);
// Waits up to wait_ms (negative: no limit) for the next frame.
int ASIGetVideoData(int camera_id, unsigned char* buffer, long size, int wait_ms);

int ASIStartExposure(int camera_id, int dark);
int ASIStopExposure(int camera_id);
int ASIGetExpStatus(int camera_id, int* status);
int ASIGetDataAfterExp(int camera_id, unsigned char* buffer, long size);

const char* ASIGetSDKVersion(void);

} // extern "C"
