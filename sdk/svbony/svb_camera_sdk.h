#pragma once
// Stand-in for the SVBONY camera library: the calls our SVBONY driver makes, with the
// library's function names and result numbers, served by simulated cameras (sdk/simcore).
// Records hold only what the driver reads.
//
// A camera's ID (from SVBGetCameraInfo) is its index in the list of the last
// SVBGetNumOfConnectedCameras plus one. Video reads wait up to their time-out in simulated
// time (scaled like every other duration, Orv_Sim::set_time_scale). In soft-trigger mode
// (camera mode 1) a frame is delivered only after SVBSendSoftTrigger.
//
// There are no cameras unless ORV_SIM_CAMERAS asks for them ("svbony:2") or a test sets
// models (sdk/svbony/svb_sim.h).
#include <cstdint>

extern "C" {

enum Svb_Result : int {
    svb_success = 0,
    svb_invalid_index = 1,
    svb_invalid_id = 2,
    svb_invalid_control = 3,
    svb_camera_closed = 4,
    svb_camera_removed = 5,
    svb_invalid_path = 6,
    svb_invalid_file_format = 7,
    svb_invalid_size = 8,
    svb_invalid_image_type = 9,
    svb_out_of_boundary = 10,
    svb_timeout = 11,
    svb_invalid_sequence = 12,
    svb_buffer_too_small = 13,
    svb_video_mode_active = 14,
    svb_exposure_in_progress = 15,
    svb_general_error = 16,
    svb_invalid_mode = 17,
    svb_error_end = 20,
};

// Output image types.
enum Svb_Image_Type : int { svb_raw8 = 0, svb_raw16 = 4, svb_y8 = 5, svb_y16 = 9, svb_rgb24 = 10 };

// Control types the driver uses.
enum Svb_Control : int {
    svb_gain = 0,
    svb_exposure = 1,                // microseconds
    svb_gamma = 2,
    svb_wb_red = 4,
    svb_wb_green = 5,
    svb_wb_blue = 6,
    svb_frame_speed = 8,
    svb_contrast = 9,
    svb_sharpness = 10,
    svb_saturation = 11,
    svb_black_level = 13,
    svb_cooler_enable = 14,
    svb_target_temperature = 15,     // tenths of a degree Celsius
    svb_current_temperature = 16,    // tenths of a degree Celsius, read only
    svb_cooler_power = 17,           // percent, read only
    svb_bad_pixel_correction = 18,
    svb_bad_pixel_threshold = 19,
};

// Camera modes.
enum Svb_Camera_Mode : int { svb_mode_video = 0, svb_mode_soft_trigger = 1 };

struct Svb_Camera_Info {
    char friendly_name[64];
    char serial[32];
    int camera_id;
};

struct Svb_Camera_Property {
    long max_height;
    long max_width;
    int is_colour;
    int bins[16];                    // supported bin factors, ending at the first 0
    int max_bit_depth;
    int trigger_capable;
};

struct Svb_Control_Caps {
    char name[64];
    char description[128];
    long maximum;
    long minimum;
    long default_value;
    int auto_capable;
    int writable;
    int control_type;                // Svb_Control
};

int SVBGetNumOfConnectedCameras(void);
int SVBGetCameraInfo(Svb_Camera_Info* info, int index);
int SVBOpenCamera(int camera_id);
int SVBCloseCamera(int camera_id);
int SVBGetCameraProperty(int camera_id, Svb_Camera_Property* property);
int SVBSetAutoSaveParam(int camera_id, int enable);
int SVBGetSensorPixelSize(int camera_id, float* size_um);

int SVBGetNumOfControls(int camera_id, int* count);
int SVBGetControlCaps(int camera_id, int index, Svb_Control_Caps* caps);
int SVBGetControlValue(int camera_id, int control, long* value, int* automatic);
int SVBSetControlValue(int camera_id, int control, long value, int automatic);
int SVBWhiteBalanceOnce(int camera_id);

// Origin and size in binned pixels; width a multiple of 8, height even.
int SVBSetROIFormat(int camera_id, int x, int y, int width, int height, int bin);
int SVBSetOutputImageType(int camera_id, int image_type);
int SVBSetCameraMode(int camera_id, int mode);
int SVBSendSoftTrigger(int camera_id);

int SVBStartVideoCapture(int camera_id);
int SVBStopVideoCapture(int camera_id);
// Waits up to wait_ms for the next frame: svb_timeout when none came.
int SVBGetVideoData(int camera_id, unsigned char* buffer, long size, int wait_ms);

const char* SVBGetSDKVersion(void);

} // extern "C"
