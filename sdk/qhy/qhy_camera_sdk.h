#pragma once
// Stand-in for the QHY camera library: the calls our QHY driver makes, with the library's
// function names and its success and failure answers, served by simulated cameras
// (sdk/simcore). Every call answers 0 for success and qhy_error (all bits set) for a
// failure, unless a test scripted another code.
//
// A camera is found by ScanQHYCCD, named by GetQHYCCDId ("<model>-<serial>") and reached
// through the handle OpenQHYCCD gives. Handles stay valid for the life of the process, also
// across ReleaseQHYCCDResource: every driver object initialises and releases the library on
// its own, while another one may keep a camera open.
//
// Frames: the live stream is polled (GetQHYCCDLiveFrame answers at once, 0 only when a new
// frame was copied); a single frame is started by ExpQHYCCDSingleFrame and read by
// GetQHYCCDSingleFrame, which blocks until the exposure ends and fails when it was
// cancelled. Both copy a whole frame of the current format (bits, binning, resolution,
// debayering) into the caller's buffer, which must be large enough for it.
//
// There are no cameras unless ORV_SIM_CAMERAS asks for them ("qhy:2") or a test sets models
// (sdk/qhy/qhy_sim.h).
#include <cstdint>

extern "C" {

inline constexpr uint32_t qhy_success = 0;
inline constexpr uint32_t qhy_error = 0xFFFFFFFFu;

// Control numbers the driver uses.
enum Qhy_Control : int {
    qhy_brightness = 0,
    qhy_contrast = 1,
    qhy_wb_red = 2,
    qhy_wb_blue = 3,
    qhy_wb_green = 4,
    qhy_gamma = 5,
    qhy_gain = 6,
    qhy_offset = 7,
    qhy_exposure = 8,                // microseconds
    qhy_speed = 9,
    qhy_transfer_bits = 10,          // present when 16-bit transfers are possible
    qhy_usb_traffic = 12,
    qhy_current_temperature = 14,    // degrees Celsius, read only
    qhy_current_pwm = 15,            // cooler power, read only
    qhy_manual_pwm = 16,
    qhy_cooler = 18,                 // its value is the target temperature
    qhy_colour = 20,                 // availability answers the mosaic code 1..4
    qhy_bin1x1 = 21,
    qhy_bin2x2 = 22,
    qhy_bin3x3 = 23,
    qhy_bin4x4 = 24,
    qhy_chip_temperature_sensor = 32,
    qhy_auto_white_balance = 38,
    qhy_auto_exposure = 39,
    qhy_live_video = 58,
};

// Mosaic codes answered for qhy_colour: top-left cell GB, GR, BG, RG.
enum Qhy_Bayer : int { qhy_bayer_gb = 1, qhy_bayer_gr = 2, qhy_bayer_bg = 3, qhy_bayer_rg = 4 };

struct Qhy_Camera;   // opaque

uint32_t InitQHYCCDResource(void);
uint32_t ReleaseQHYCCDResource(void);
void SetQHYCCDLogLevel(uint8_t level);
// Number of cameras, or qhy_error when the library was not initialised.
uint32_t ScanQHYCCD(void);
// The camera id of an index of the last scan, NUL-terminated; `id` holds at least 64 bytes.
uint32_t GetQHYCCDId(uint32_t index, char* id);
// Null when no camera has that id.
Qhy_Camera* OpenQHYCCD(const char* id);
uint32_t CloseQHYCCD(Qhy_Camera* handle);
// 0 when the control exists; for qhy_colour the mosaic code of a colour camera.
uint32_t IsQHYCCDControlAvailable(Qhy_Camera* handle, int control);
// 0 single frame, 1 live video; before InitQHYCCD.
uint32_t SetQHYCCDStreamMode(Qhy_Camera* handle, uint8_t mode);
uint32_t InitQHYCCD(Qhy_Camera* handle);
uint32_t GetQHYCCDChipInfo(Qhy_Camera* handle, double* chip_width_mm, double* chip_height_mm, uint32_t* image_width,
                           uint32_t* image_height, double* pixel_width_um, double* pixel_height_um,
                           uint32_t* bits_per_pixel);
uint32_t SetQHYCCDBitsMode(Qhy_Camera* handle, uint32_t bits);
// Resets the resolution to the whole binned sensor.
uint32_t SetQHYCCDBinMode(Qhy_Camera* handle, uint32_t x_bin, uint32_t y_bin);
// Origin and size in binned pixels.
uint32_t SetQHYCCDResolution(Qhy_Camera* handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Colour cameras: 8-bit frames come as B, G, R when on.
uint32_t SetQHYCCDDebayerOnOff(Qhy_Camera* handle, bool on);
uint32_t SetQHYCCDParam(Qhy_Camera* handle, int control, double value);
// The value, or qhy_error as a double for a control the camera lacks.
double GetQHYCCDParam(Qhy_Camera* handle, int control);
uint32_t GetQHYCCDParamMinMaxStep(Qhy_Camera* handle, int control, double* minimum, double* maximum, double* step);
uint32_t BeginQHYCCDLive(Qhy_Camera* handle);
uint32_t StopQHYCCDLive(Qhy_Camera* handle);
uint32_t GetQHYCCDLiveFrame(Qhy_Camera* handle, uint32_t* width, uint32_t* height, uint32_t* bits,
                            uint32_t* channels, uint8_t* data);
// Any answer but qhy_error means the exposure started.
uint32_t ExpQHYCCDSingleFrame(Qhy_Camera* handle);
uint32_t GetQHYCCDSingleFrame(Qhy_Camera* handle, uint32_t* width, uint32_t* height, uint32_t* bits,
                              uint32_t* channels, uint8_t* data);
uint32_t CancelQHYCCDExposing(Qhy_Camera* handle);
uint32_t GetQHYCCDSDKVersion(uint32_t* year, uint32_t* month, uint32_t* day, uint32_t* sub_day);

} // extern "C"
