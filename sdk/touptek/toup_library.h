/*
 * Turns one shared camera implementation into complete sets of C functions, one set per prefix.
 * Each exported function is a one-line forward to a Library object, which adds no state of its own
 * beyond the kind text it was built with; the handle passed to nearly every call says which camera
 * is meant. The usual path is enumerate, open, configure, start pull mode, take images as events
 * arrive, stop, close. The two outer macros differ only in the image call they add, and both
 * routes end in the same pull_image.
 */
#pragma once
// The one implementation behind the seven Touptek-family prefixes. A prefix layer is a single
// ORV_TOUP_DEFINE_LIBRARY line that binds the prefixed function names to a Library of its kind.
#include "sdk/touptek/toup_sdk.h"
#include "sdk/touptek/toup_sim.h"

namespace Toup_Sim {

// Has no virtual methods and a single constant field, so nothing in the object changes between
// calls. Anything that differs from camera to camera must be reached through the Toup_Handle
// argument, and anything that differs from library to library through `kind`.
class Library {
public:
    // Stores the pointer without copying the text, so the string must outlive the Library. The
    // macros below build objects with static lifetime, for which a string literal is the fitting
    // argument.
    explicit Library(const char* kind) : kind(kind) {}

    // Takes no handle, so it can be asked before a camera is open. The text is char16_t; on Linux
    // it must be converted before it goes to wchar_t functions, whose characters are 32 bits
    // there.
    const char16_t* version();
    // The array size in the exported signature decays to a plain pointer, so no length arrives
    // here. The caller must provide room for TOUP_MAX entries: 128 * 264 = 33792 bytes.
    unsigned enum_v2(Toup_Device_V2* list);
    // Takes the UTF-16 `id` text of an enumeration entry, not its `displayname`. There is no
    // Toup_Result here, so the returned handle is the only answer the caller gets.
    Toup_Handle open(const char16_t* camera_id);
    void close(Toup_Handle h);
    Toup_Result get_resolution(Toup_Handle h, unsigned index, int* width, int* height);
    // There is no output pointer, so the depth itself comes back in the result. Test for a
    // negative value rather than comparing with TOUP_S_OK, or a good answer such as 12 would be
    // taken for a failure.
    Toup_Result get_max_bit_depth(Toup_Handle h);
    Toup_Result get_pixel_size(Toup_Handle h, unsigned index, float* x, float* y);
    // All three are microseconds in 32 bits, so the longest time that can be expressed is
    // 4294967295, about 71 minutes.
    Toup_Result get_exp_time_range(Toup_Handle h, unsigned* minimum, unsigned* maximum, unsigned* def);
    Toup_Result get_expo_again_range(Toup_Handle h, unsigned short* minimum, unsigned short* maximum,
                                     unsigned short* def);
    // The value shares the return channel with the result codes, as in get_max_bit_depth: a
    // maximum of 1 has the same number as TOUP_S_FALSE, so only the sign tells failure from an
    // answer.
    Toup_Result get_max_speed(Toup_Handle h);
    Toup_Result get_speed(Toup_Handle h, unsigned short* speed);
    // One int carries every option, and its unit depends on the code: for TOUP_OPTION_TEC_VOLTAGE
    // a value of 53 means 5.3 volts, while for TOUP_OPTION_TEC it is just on or off.
    Toup_Result get_option(Toup_Handle h, unsigned option, int* value);
    Toup_Result get_fan_max_speed(Toup_Handle h);
    // Signed tenths of a degree Celsius, so -105 stands for -10.5 degrees.
    Toup_Result get_temperature(Toup_Handle h, short* tenths);
    Toup_Result get_roi(Toup_Handle h, unsigned* x, unsigned* y, unsigned* width, unsigned* height);
    // The FourCC has its first character in the lowest byte: 'G','B','R','G' gives 0x47524247.
    // Compare against TOUP_MAKEFOURCC values rather than reading the hex digits from left to
    // right.
    Toup_Result get_raw_format(Toup_Handle h, unsigned* fourcc, unsigned* bits);
    // The arguments are unsigned, while get_resolution reports int. A negative offset worked out
    // in int would arrive as a huge number, -1 as 4294967295, so check the sign before the call.
    Toup_Result put_roi(Toup_Handle h, unsigned x, unsigned y, unsigned width, unsigned height);
    // Takes the same codes and units as get_option: a cooler target of -10 degrees is
    // TOUP_OPTION_TECTARGET with -100. The codes marked read only in toup_sdk.h are meant for
    // get_option alone.
    Toup_Result put_option(Toup_Handle h, unsigned option, int value);
    // Microseconds, so 2.5 seconds is 2500000.
    Toup_Result put_expo_time(Toup_Handle h, unsigned microseconds);
    Toup_Result put_expo_again(Toup_Handle h, unsigned short gain);
    // Hue, saturation, brightness, contrast, gamma, auto exposure: a value inside its range.
    Toup_Result put_value(Toup_Handle h, const char* call, int id, int value);
    // The parameter is 16 bits wide, while get_max_speed answers in 32. A larger int is narrowed
    // silently at the call, 65536 becoming 0, so limit the value first.
    Toup_Result put_speed(Toup_Handle h, unsigned short speed);
    // Goes with software trigger mode, TOUP_OPTION_TRIGGER set to 1; in video mode (0) frames do
    // not wait for a request.
    Toup_Result trigger(Toup_Handle h, unsigned short count);
    // The callback receives the temperature, the tint and `context`, but no handle. `context` must
    // therefore identify the camera, and whatever it points to must stay alive until the callback
    // can no longer run.
    Toup_Result awb_once(Toup_Handle h, Toup_Temp_Tint_Callback callback, void* context);
    Toup_Result put_temp_tint(Toup_Handle h, int temp, int tint);
    Toup_Result get_temp_tint(Toup_Handle h, int* temp, int* tint);
    // V3 (bits, row pitch 0) and V2 share it; `info` fields beyond V2's are written only for V3.
    Toup_Result pull_image(Toup_Handle h, const char* call, void* buffer, int still, int bits,
                           Toup_Frame_Info_V2* info_v2, Toup_Frame_Info_V3* info_v3);
    // The callback runs on the library's thread, so data it shares with the caller needs
    // synchronisation. It gets only an event code and `context`, so the handle needed to pull the
    // image must be reachable through `context`, which has to stay valid until stop returns.
    Toup_Result start_pull_mode(Toup_Handle h, Toup_Event_Callback callback, void* context);
    // Since no callback may run after this returns, it has to wait for one in progress. A caller
    // holding a lock that the callback also takes would therefore deadlock.
    Toup_Result stop(Toup_Handle h);

    // Names the library in the camera request, such as "altair" in "touptek:1,altair:1". Being
    // const, it also rules out assigning one Library to another.
    const char* const kind;
};

} // namespace Toup_Sim

// Pastes the prefix P onto each function name and forwards to the object L. Names and parameter
// types must agree with ORV_TOUP_DECLARE_LIBRARY, since functions with C linkage cannot be
// overloaded. The six simple settings share put_value, which gets the unprefixed call name and an
// id: put_Gamma(h, 120) becomes put_value(h, "put_Gamma", value_gamma, 120). Heights are called
// `hh` because `h` is the handle.
#define ORV_TOUP_DEFINE_COMMON(P, L)                                                                              \
    extern "C" {                                                                                                   \
    const char16_t* P##Version(void) { return L.version(); }                                                       \
    unsigned P##EnumV2(Toup_Device_V2 list[TOUP_MAX]) { return L.enum_v2(list); }                                  \
    Toup_Handle P##Open(const char16_t* id) { return L.open(id); }                                                 \
    void P##Close(Toup_Handle h) { L.close(h); }                                                                   \
    Toup_Result P##get_Resolution(Toup_Handle h, unsigned i, int* w, int* hh) { return L.get_resolution(h, i, w, hh); } \
    Toup_Result P##get_MaxBitDepth(Toup_Handle h) { return L.get_max_bit_depth(h); }                               \
    Toup_Result P##get_PixelSize(Toup_Handle h, unsigned i, float* x, float* y) { return L.get_pixel_size(h, i, x, y); } \
    Toup_Result P##get_ExpTimeRange(Toup_Handle h, unsigned* a, unsigned* b, unsigned* c)                          \
    {                                                                                                              \
        return L.get_exp_time_range(h, a, b, c);                                                                   \
    }                                                                                                              \
    Toup_Result P##get_ExpoAGainRange(Toup_Handle h, unsigned short* a, unsigned short* b, unsigned short* c)      \
    {                                                                                                              \
        return L.get_expo_again_range(h, a, b, c);                                                                 \
    }                                                                                                              \
    Toup_Result P##get_MaxSpeed(Toup_Handle h) { return L.get_max_speed(h); }                                      \
    Toup_Result P##get_Speed(Toup_Handle h, unsigned short* s) { return L.get_speed(h, s); }                       \
    Toup_Result P##get_Option(Toup_Handle h, unsigned o, int* v) { return L.get_option(h, o, v); }                 \
    Toup_Result P##get_FanMaxSpeed(Toup_Handle h) { return L.get_fan_max_speed(h); }                               \
    Toup_Result P##get_Temperature(Toup_Handle h, short* t) { return L.get_temperature(h, t); }                    \
    Toup_Result P##get_Roi(Toup_Handle h, unsigned* x, unsigned* y, unsigned* w, unsigned* hh)                     \
    {                                                                                                              \
        return L.get_roi(h, x, y, w, hh);                                                                          \
    }                                                                                                              \
    Toup_Result P##get_RawFormat(Toup_Handle h, unsigned* f, unsigned* b) { return L.get_raw_format(h, f, b); }    \
    Toup_Result P##put_Roi(Toup_Handle h, unsigned x, unsigned y, unsigned w, unsigned hh)                         \
    {                                                                                                              \
        return L.put_roi(h, x, y, w, hh);                                                                          \
    }                                                                                                              \
    Toup_Result P##put_Option(Toup_Handle h, unsigned o, int v) { return L.put_option(h, o, v); }                  \
    Toup_Result P##put_ExpoTime(Toup_Handle h, unsigned t) { return L.put_expo_time(h, t); }                       \
    Toup_Result P##put_ExpoAGain(Toup_Handle h, unsigned short g) { return L.put_expo_again(h, g); }               \
    Toup_Result P##put_Hue(Toup_Handle h, int v) { return L.put_value(h, "put_Hue", Toup_Sim::value_hue, v); }     \
    Toup_Result P##put_Saturation(Toup_Handle h, int v)                                                            \
    {                                                                                                              \
        return L.put_value(h, "put_Saturation", Toup_Sim::value_saturation, v);                                    \
    }                                                                                                              \
    Toup_Result P##put_Brightness(Toup_Handle h, int v)                                                            \
    {                                                                                                              \
        return L.put_value(h, "put_Brightness", Toup_Sim::value_brightness, v);                                    \
    }                                                                                                              \
    Toup_Result P##put_Contrast(Toup_Handle h, int v)                                                              \
    {                                                                                                              \
        return L.put_value(h, "put_Contrast", Toup_Sim::value_contrast, v);                                        \
    }                                                                                                              \
    Toup_Result P##put_Gamma(Toup_Handle h, int v) { return L.put_value(h, "put_Gamma", Toup_Sim::value_gamma, v); } \
    Toup_Result P##put_Speed(Toup_Handle h, unsigned short s) { return L.put_speed(h, s); }                        \
    Toup_Result P##Trigger(Toup_Handle h, unsigned short n) { return L.trigger(h, n); }                            \
    Toup_Result P##AwbOnce(Toup_Handle h, Toup_Temp_Tint_Callback f, void* c) { return L.awb_once(h, f, c); }      \
    Toup_Result P##put_AutoExpoEnable(Toup_Handle h, int v)                                                        \
    {                                                                                                              \
        return L.put_value(h, "put_AutoExpoEnable", Toup_Sim::value_auto_exposure, v);                             \
    }                                                                                                              \
    Toup_Result P##put_TempTint(Toup_Handle h, int t, int n) { return L.put_temp_tint(h, t, n); }                  \
    Toup_Result P##get_TempTint(Toup_Handle h, int* t, int* n) { return L.get_temp_tint(h, t, n); }                \
    Toup_Result P##StartPullModeWithCallback(Toup_Handle h, Toup_Event_Callback f, void* c)                        \
    {                                                                                                              \
        return L.start_pull_mode(h, f, c);                                                                         \
    }                                                                                                              \
    Toup_Result P##Stop(Toup_Handle h) { return L.stop(h); }                                                       \
    }

// Expand this once per prefix, in a source file of its own: the functions are ordinary
// definitions, and a second expansion in the same file would define library_of_prefix twice. The
// unnamed namespace lets every prefix reuse that object name without a clash at link time. The row
// pitch parameter has no name because it is not forwarded, so its value has no effect.
#define ORV_TOUP_DEFINE_LIBRARY_V3(P, KIND)                                                                        \
    namespace {                                                                                                    \
    Toup_Sim::Library library_of_prefix(KIND);                                                                     \
    }                                                                                                              \
    ORV_TOUP_DEFINE_COMMON(P, library_of_prefix)                                                                   \
    extern "C" Toup_Result P##PullImageV3(Toup_Handle h, void* buffer, int still, int bits, int,                   \
                                          Toup_Frame_Info_V3* info)                                                \
    {                                                                                                              \
        return library_of_prefix.pull_image(h, "PullImageV3", buffer, still, bits, nullptr, info);                 \
    }

// Same layout as the V3 form, for a library whose image call has no `still` or row pitch
// parameter. `still` is fixed at 0, and the caller's record goes in the info_v2 position with null
// for info_v3; swapping the two would not compile, as the record types differ.
#define ORV_TOUP_DEFINE_LIBRARY_V2(P, KIND)                                                                        \
    namespace {                                                                                                    \
    Toup_Sim::Library library_of_prefix(KIND);                                                                     \
    }                                                                                                              \
    ORV_TOUP_DEFINE_COMMON(P, library_of_prefix)                                                                   \
    extern "C" Toup_Result P##PullImageV2(Toup_Handle h, void* buffer, int bits, Toup_Frame_Info_V2* info)         \
    {                                                                                                              \
        return library_of_prefix.pull_image(h, "PullImageV2", buffer, 0, bits, info, nullptr);                     \
    }
