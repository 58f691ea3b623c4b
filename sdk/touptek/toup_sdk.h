#pragma once
// Stand-in for the Touptek camera library family: one programming interface that seven
// libraries export under seven function prefixes (Toupcam_, Altaircam_, Ogmacam_, Nncam_,
// Starshootg_, Omegonprocam_, Svbonycam_). The records, codes and the calls our Touptek-family
// driver makes are declared here once; every prefix layer (toup_prefix_layer.h) binds its
// names to one shared implementation over the simulated sensor (sdk/simcore).
//
// Results are 32-bit HRESULT-style codes: negative means failure. Exposure times are in
// microseconds, temperatures in tenths of a degree Celsius, texts are UTF-16 (char16_t: the
// Windows wchar_t is 16 bits, Linux's is 32).
//
// Pull mode: StartPullModeWithCallback starts a library thread that announces each event
// (a new image, an error, a disconnection, ...) to the callback; the callback takes an image
// with PullImageV3 (StarshootG: PullImageV2). After a disconnection nothing more is announced;
// no callback runs after Stop has returned. Stop must not be called from inside the callback.
//
// There are no cameras unless ORV_SIM_CAMERAS asks for them under the kind of the library
// (sdk/touptek/toup_sim.h), for example "touptek:1,altair:1".
#include <cstdint>

extern "C" {

typedef int32_t Toup_Result;

// The Windows result codes the family uses.
#define TOUP_S_OK ((Toup_Result)0x00000000)
#define TOUP_S_FALSE ((Toup_Result)0x00000001)
#define TOUP_E_UNEXPECTED ((Toup_Result)0x8000FFFF)
#define TOUP_E_NOTIMPL ((Toup_Result)0x80004001)
#define TOUP_E_POINTER ((Toup_Result)0x80004003)
#define TOUP_E_FAIL ((Toup_Result)0x80004005)
#define TOUP_E_ACCESSDENIED ((Toup_Result)0x80070005)
#define TOUP_E_OUTOFMEMORY ((Toup_Result)0x8007000E)
#define TOUP_E_INVALIDARG ((Toup_Result)0x80070057)
#define TOUP_E_GEN_FAILURE ((Toup_Result)0x8007001F)
#define TOUP_E_BUSY ((Toup_Result)0x800700AA)
#define TOUP_E_PENDING ((Toup_Result)0x8000000A)
#define TOUP_E_WRONG_THREAD ((Toup_Result)0x8001010E)
#define TOUP_E_TIMEOUT ((Toup_Result)0x8001011F)

// Flag bits of a model record.
#define TOUP_FLAG_MONO 0x0000000000000010ULL
#define TOUP_FLAG_TEC_ONOFF 0x0000000000000080ULL
#define TOUP_FLAG_GETTEMPERATURE 0x0000000000000400ULL
#define TOUP_FLAG_HIGH_FULLWELL 0x0000000000000800ULL
#define TOUP_FLAG_RAW10 0x0000000000001000ULL
#define TOUP_FLAG_RAW12 0x0000000000002000ULL
#define TOUP_FLAG_RAW14 0x0000000000004000ULL
#define TOUP_FLAG_RAW16 0x0000000000008000ULL
#define TOUP_FLAG_FAN 0x0000000000010000ULL
#define TOUP_FLAG_PUTTEMPERATURE 0x0000000000020000ULL
#define TOUP_FLAG_CG 0x0000000004000000ULL
#define TOUP_FLAG_CGHDR 0x0000000800000000ULL
#define TOUP_FLAG_HEAT 0x0000008000000000ULL
#define TOUP_FLAG_LOW_NOISE 0x0000010000000000ULL

// Option codes of get_Option / put_Option.
#define TOUP_OPTION_RAW 4              // 1 raw samples, 0 processed RGB
#define TOUP_OPTION_BITDEPTH 6         // 0 8-bit, 1 the sensor's depth in 16-bit words
#define TOUP_OPTION_FAN 7              // fan speed, 0 off
#define TOUP_OPTION_TEC 8              // cooler 1 on, 0 off
#define TOUP_OPTION_TRIGGER 11         // 0 video, 1 software trigger
#define TOUP_OPTION_RGB 12             // 0 RGB24, 1 RGB48
#define TOUP_OPTION_TECTARGET 15       // cooler target, tenths of a degree
#define TOUP_OPTION_BLACKLEVEL 21
#define TOUP_OPTION_BINNING 23
#define TOUP_OPTION_CG 25              // conversion gain
#define TOUP_OPTION_TEC_VOLTAGE 32     // cooler drive, tenths of a volt, read only
#define TOUP_OPTION_TEC_VOLTAGE_MAX 33 // tenths of a volt, read only
#define TOUP_OPTION_BYTEORDER 42       // 0 RGB, 1 BGR
#define TOUP_OPTION_HEAT_MAX 54        // read only
#define TOUP_OPTION_HEAT 55
#define TOUP_OPTION_LOW_NOISE 56
#define TOUP_OPTION_HIGH_FULLWELL 85
#define TOUP_OPTION_TAILLIGHT 106

// Event codes handed to the pull-mode callback.
#define TOUP_EVENT_EXPOSURE 0x0001
#define TOUP_EVENT_TEMPTINT 0x0002
#define TOUP_EVENT_IMAGE 0x0004
#define TOUP_EVENT_STILLIMAGE 0x0005
#define TOUP_EVENT_ERROR 0x0080
#define TOUP_EVENT_DISCONNECTED 0x0081
#define TOUP_EVENT_NOFRAMETIMEOUT 0x0082

// A camera model, owned by the library. The flag word sits at byte offset 8.
struct Toup_Resolution {
    unsigned width;
    unsigned height;
};
struct Toup_Model_V2 {
    const char16_t* name;
    unsigned long long flag;
    unsigned maxspeed;
    unsigned preview;
    unsigned still;
    unsigned maxfanspeed;
    unsigned ioctrol;
    float xpixsz;                    // micrometres
    float ypixsz;
    Toup_Resolution res[16];
};

// One enumerated camera: 264 bytes.
#define TOUP_MAX 128
struct Toup_Device_V2 {
    char16_t displayname[64];
    char16_t id[64];
    const Toup_Model_V2* model;
};
static_assert(sizeof(Toup_Device_V2) == 264, "enumeration entries are 264 bytes");

struct Toup_Frame_Info_V2 {
    unsigned width;
    unsigned height;
    unsigned flag;
    unsigned seq;
    unsigned long long timestamp;    // microseconds
};
struct Toup_Frame_Info_V3 {
    unsigned width;
    unsigned height;
    unsigned flag;
    unsigned seq;
    unsigned long long timestamp;
    unsigned shutterseq;
    unsigned expotime;
    unsigned short expogain;
    unsigned short blacklevel;
};

typedef struct Toup_Camera_Tag* Toup_Handle;
typedef void (*Toup_Event_Callback)(unsigned event, void* context);
typedef void (*Toup_Temp_Tint_Callback)(int temp, int tint, void* context);

// RAW FourCC codes: first character in the lowest byte.
#define TOUP_MAKEFOURCC(a, b, c, d) \
    ((unsigned)(unsigned char)(a) | ((unsigned)(unsigned char)(b) << 8) | ((unsigned)(unsigned char)(c) << 16) | \
     ((unsigned)(unsigned char)(d) << 24))

} // extern "C"

// The 34 functions of one library, declared with its prefix.
#define ORV_TOUP_DECLARE_LIBRARY(P)                                                                               \
    extern "C" {                                                                                                   \
    const char16_t* P##Version(void);                                                                              \
    unsigned P##EnumV2(Toup_Device_V2 list[TOUP_MAX]);                                                             \
    Toup_Handle P##Open(const char16_t* camera_id);                                                                \
    void P##Close(Toup_Handle h);                                                                                  \
    Toup_Result P##get_Resolution(Toup_Handle h, unsigned index, int* width, int* height);                         \
    Toup_Result P##get_MaxBitDepth(Toup_Handle h);                                                                 \
    Toup_Result P##get_PixelSize(Toup_Handle h, unsigned index, float* x, float* y);                               \
    Toup_Result P##get_ExpTimeRange(Toup_Handle h, unsigned* minimum, unsigned* maximum, unsigned* def);           \
    Toup_Result P##get_ExpoAGainRange(Toup_Handle h, unsigned short* minimum, unsigned short* maximum,             \
                                      unsigned short* def);                                                        \
    Toup_Result P##get_MaxSpeed(Toup_Handle h);                                                                    \
    Toup_Result P##get_Speed(Toup_Handle h, unsigned short* speed);                                                \
    Toup_Result P##get_Option(Toup_Handle h, unsigned option, int* value);                                         \
    Toup_Result P##get_FanMaxSpeed(Toup_Handle h);                                                                 \
    Toup_Result P##get_Temperature(Toup_Handle h, short* tenths);                                                  \
    Toup_Result P##get_Roi(Toup_Handle h, unsigned* x, unsigned* y, unsigned* width, unsigned* height);            \
    Toup_Result P##get_RawFormat(Toup_Handle h, unsigned* fourcc, unsigned* bits);                                 \
    Toup_Result P##put_Roi(Toup_Handle h, unsigned x, unsigned y, unsigned width, unsigned height);                \
    Toup_Result P##put_Option(Toup_Handle h, unsigned option, int value);                                          \
    Toup_Result P##put_ExpoTime(Toup_Handle h, unsigned microseconds);                                             \
    Toup_Result P##put_ExpoAGain(Toup_Handle h, unsigned short gain);                                              \
    Toup_Result P##put_Hue(Toup_Handle h, int value);                                                              \
    Toup_Result P##put_Saturation(Toup_Handle h, int value);                                                       \
    Toup_Result P##put_Brightness(Toup_Handle h, int value);                                                       \
    Toup_Result P##put_Contrast(Toup_Handle h, int value);                                                         \
    Toup_Result P##put_Gamma(Toup_Handle h, int value);                                                            \
    Toup_Result P##put_Speed(Toup_Handle h, unsigned short speed);                                                 \
    Toup_Result P##Trigger(Toup_Handle h, unsigned short count);                                                   \
    Toup_Result P##AwbOnce(Toup_Handle h, Toup_Temp_Tint_Callback callback, void* context);                        \
    Toup_Result P##put_AutoExpoEnable(Toup_Handle h, int enable);                                                  \
    Toup_Result P##put_TempTint(Toup_Handle h, int temp, int tint);                                                \
    Toup_Result P##get_TempTint(Toup_Handle h, int* temp, int* tint);                                              \
    Toup_Result P##StartPullModeWithCallback(Toup_Handle h, Toup_Event_Callback callback, void* context);          \
    Toup_Result P##Stop(Toup_Handle h);                                                                            \
    }

// Six libraries pull with V3, StarshootG with V2.
#define ORV_TOUP_DECLARE_PULL_V3(P)                                                                                \
    extern "C" Toup_Result P##PullImageV3(Toup_Handle h, void* buffer, int still, int bits, int row_pitch,         \
                                          Toup_Frame_Info_V3* info);
#define ORV_TOUP_DECLARE_PULL_V2(P)                                                                                \
    extern "C" Toup_Result P##PullImageV2(Toup_Handle h, void* buffer, int bits, Toup_Frame_Info_V2* info);

ORV_TOUP_DECLARE_LIBRARY(Toupcam_)
ORV_TOUP_DECLARE_PULL_V3(Toupcam_)
ORV_TOUP_DECLARE_LIBRARY(Altaircam_)
ORV_TOUP_DECLARE_PULL_V3(Altaircam_)
ORV_TOUP_DECLARE_LIBRARY(Ogmacam_)
ORV_TOUP_DECLARE_PULL_V3(Ogmacam_)
ORV_TOUP_DECLARE_LIBRARY(Nncam_)
ORV_TOUP_DECLARE_PULL_V3(Nncam_)
ORV_TOUP_DECLARE_LIBRARY(Starshootg_)
ORV_TOUP_DECLARE_PULL_V2(Starshootg_)
ORV_TOUP_DECLARE_LIBRARY(Omegonprocam_)
ORV_TOUP_DECLARE_PULL_V3(Omegonprocam_)
ORV_TOUP_DECLARE_LIBRARY(Svbonycam_)
ORV_TOUP_DECLARE_PULL_V3(Svbonycam_)

// The stand-in's text for a result code (Linux has no text for HRESULTs); null for a code it
// does not know.
const char* toup_result_text(Toup_Result result);
