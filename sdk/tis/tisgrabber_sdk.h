#pragma once
// Stand-in for The Imaging Source camera library (the IC_ functions): the calls our TIS
// driver makes, with the library's function names and result codes, served by simulated
// cameras (sdk/simcore).
//
// Calls answer IC_SUCCESS (1) on success. A device is named by its text from IC_GetDevice;
// a video format by its text, the kind, a space and the size ("Y800 (640x480)"). The sink
// format decides the bytes a snapped image holds: Y800 one byte a pixel (a BY8 video format
// gives its raw Bayer bytes), RGB24 three (blue, green, red), Y16 two. Exposure is in
// seconds. There are no cameras unless ORV_SIM_CAMERAS asks for them ("tis:1") or a test
// sets models (sdk/tis/tis_sim.h).

extern "C" {

struct Tis_Grabber;
using HGRABBER = Tis_Grabber*;

enum : int {
    IC_SUCCESS = 1,
    IC_ERROR = 0,
    IC_NO_HANDLE = -1,
    IC_NO_DEVICE = -2,
    IC_NOT_AVAILABLE = -3,
    IC_NO_PROPERTYSET = -4,
    IC_DEFAULT_WINDOW_SIZE_SET = -5,
    IC_NOT_IN_LIVEMODE = -6,
};

// Sink formats of IC_SetFormat.
enum Tis_Colour_Format : int { Y800 = 0, RGB24 = 1, RGB32 = 2, UYVY = 3, Y16 = 4 };

// Video properties.
enum : int {
    PROP_VID_BRIGHTNESS = 0,
    PROP_VID_CONTRAST = 1,
    PROP_VID_HUE = 2,
    PROP_VID_SATURATION = 3,
    PROP_VID_SHARPNESS = 4,
    PROP_VID_GAMMA = 5,
    PROP_VID_COLORENABLE = 6,
    PROP_VID_WHITEBALANCE = 7,
    PROP_VID_GAIN = 9,
};
// Camera properties.
enum : int { PROP_CAM_EXPOSURE = 4 };

int IC_InitLibrary(const char* licence);
int IC_GetDeviceCount(void);
// The device's name, null for an index without a device.
const char* IC_GetDevice(int index);

HGRABBER IC_CreateGrabber(void);
void IC_ReleaseGrabber(HGRABBER* grabber);
int IC_OpenVideoCaptureDevice(HGRABBER grabber, const char* device);
void IC_CloseVideoCaptureDevice(HGRABBER grabber);

int IC_GetVideoFormatCount(HGRABBER grabber);
// Copies the text of a video format (cut to size - 1 characters) into the buffer.
int IC_ListVideoFormatbyIndex(HGRABBER grabber, char* buffer, int size, int index);
int IC_SetVideoFormat(HGRABBER grabber, const char* format);
int IC_GetVideoFormatWidth(HGRABBER grabber);
int IC_GetVideoFormatHeight(HGRABBER grabber);
int IC_SetVideoNorm(HGRABBER grabber, const char* norm);
int IC_SetFrameRate(HGRABBER grabber, float rate);
int IC_SetFormat(HGRABBER grabber, int colour_format);

int IC_PrepareLive(HGRABBER grabber, int show);
int IC_StartLive(HGRABBER grabber, int show);
int IC_StopLive(HGRABBER grabber);
// Waits up to timeout_ms for the next image of the live stream.
int IC_SnapImage(HGRABBER grabber, int timeout_ms);
// The last snapped image, null before the first.
unsigned char* IC_GetImagePtr(HGRABBER grabber);

int IC_IsExpAbsValAvailable(HGRABBER grabber);
int IC_GetExpAbsValRange(HGRABBER grabber, float* minimum, float* maximum);
int IC_GetExpAbsVal(HGRABBER grabber, float* seconds);
int IC_SetExpAbsVal(HGRABBER grabber, float seconds);

int IC_SetWhiteBalanceRed(HGRABBER grabber, long value);
int IC_SetWhiteBalanceGreen(HGRABBER grabber, long value);
int IC_SetWhiteBalanceBlue(HGRABBER grabber, long value);
int IC_SetWhiteBalanceAuto(HGRABBER grabber, int on);
int IC_EnableAutoCameraProperty(HGRABBER grabber, int property, int on);
int IC_EnableAutoVideoProperty(HGRABBER grabber, int property, int on);
int IC_IsCameraPropertyAutoAvailable(HGRABBER grabber, int property);
int IC_IsVideoPropertyAutoAvailable(HGRABBER grabber, int property);
int IC_IsVideoPropertyAvailable(HGRABBER grabber, int property);
int IC_VideoPropertyGetRange(HGRABBER grabber, int property, long* minimum, long* maximum);
int IC_GetVideoProperty(HGRABBER grabber, int property, long* value);
int IC_SetVideoProperty(HGRABBER grabber, int property, long value);

} // extern "C"
