#include "drivers/toup/toup_ctrl.h"

#include "app/version_info.h"
#include "drivers/detail/touptek_internal.h"

#include <stdexcept>

namespace TOUP {

using namespace Orvantel::touptek_detail;

// The library functions of one prefix.
struct Brand_Api {
    unsigned (*EnumV2)(Toup_Device_V2*);
    Toup_Handle (*Open)(const char16_t*);
    void (*Close)(Toup_Handle);
    Toup_Result (*get_Resolution)(Toup_Handle, unsigned, int*, int*);
    Toup_Result (*get_MaxBitDepth)(Toup_Handle);
    Toup_Result (*get_PixelSize)(Toup_Handle, unsigned, float*, float*);
    Toup_Result (*get_ExpTimeRange)(Toup_Handle, unsigned*, unsigned*, unsigned*);
    Toup_Result (*get_ExpoAGainRange)(Toup_Handle, unsigned short*, unsigned short*, unsigned short*);
    Toup_Result (*get_MaxSpeed)(Toup_Handle);
    Toup_Result (*get_Speed)(Toup_Handle, unsigned short*);
    Toup_Result (*get_Option)(Toup_Handle, unsigned, int*);
    Toup_Result (*get_FanMaxSpeed)(Toup_Handle);
    Toup_Result (*get_Temperature)(Toup_Handle, short*);
    Toup_Result (*get_Roi)(Toup_Handle, unsigned*, unsigned*, unsigned*, unsigned*);
    Toup_Result (*get_RawFormat)(Toup_Handle, unsigned*, unsigned*);
    Toup_Result (*put_Roi)(Toup_Handle, unsigned, unsigned, unsigned, unsigned);
    Toup_Result (*put_Option)(Toup_Handle, unsigned, int);
    Toup_Result (*put_ExpoTime)(Toup_Handle, unsigned);
    Toup_Result (*put_ExpoAGain)(Toup_Handle, unsigned short);
    Toup_Result (*put_Hue)(Toup_Handle, int);
    Toup_Result (*put_Saturation)(Toup_Handle, int);
    Toup_Result (*put_Brightness)(Toup_Handle, int);
    Toup_Result (*put_Contrast)(Toup_Handle, int);
    Toup_Result (*put_Gamma)(Toup_Handle, int);
    Toup_Result (*put_Speed)(Toup_Handle, unsigned short);
    Toup_Result (*Trigger)(Toup_Handle, unsigned short);
    Toup_Result (*AwbOnce)(Toup_Handle, Toup_Temp_Tint_Callback, void*);
    Toup_Result (*put_AutoExpoEnable)(Toup_Handle, int);
    Toup_Result (*put_TempTint)(Toup_Handle, int, int);
    Toup_Result (*get_TempTint)(Toup_Handle, int*, int*);
    Toup_Result (*StartPullModeWithCallback)(Toup_Handle, Toup_Event_Callback, void*);
    Toup_Result (*Stop)(Toup_Handle);
    Toup_Result (*PullImageV3)(Toup_Handle, void*, int, int, int, Toup_Frame_Info_V3*);   // six brands
    Toup_Result (*PullImageV2)(Toup_Handle, void*, int, Toup_Frame_Info_V2*);              // StarshootG
};

#define TOUP_API_COMMON(P)                                                                                        \
    &P##EnumV2, &P##Open, &P##Close, &P##get_Resolution, &P##get_MaxBitDepth, &P##get_PixelSize,                  \
        &P##get_ExpTimeRange, &P##get_ExpoAGainRange, &P##get_MaxSpeed, &P##get_Speed, &P##get_Option,            \
        &P##get_FanMaxSpeed, &P##get_Temperature, &P##get_Roi, &P##get_RawFormat, &P##put_Roi, &P##put_Option,    \
        &P##put_ExpoTime, &P##put_ExpoAGain, &P##put_Hue, &P##put_Saturation, &P##put_Brightness,                 \
        &P##put_Contrast, &P##put_Gamma, &P##put_Speed, &P##Trigger, &P##AwbOnce, &P##put_AutoExpoEnable,         \
        &P##put_TempTint, &P##get_TempTint, &P##StartPullModeWithCallback, &P##Stop

// Minimum, maximum, default of one fixed-range row.
struct Range {
    int32_t minimum, maximum, default_value;
};
// Rows for control ids 35..41 (brightness, contrast, gamma, saturation, hue, tint, colour
// temperature), then 48 (cooler target).
struct Range_Table {
    Range rows[7];
    Range cooler_target;
};

constexpr Range_Table base_ranges{{{-128, 128, 0},
                                   {-150, 150, 0},
                                   {20, 180, 100},
                                   {0, 255, 128},
                                   {-180, 180, 0},
                                   {200, 2500, 1000},
                                   {2000, 15000, 6503}},
                                  {-500, 400, 100}};
constexpr Range_Table nncam_ranges{{{-128, 128, 0},
                                    {-150, 150, 0},
                                    {20, 180, 100},
                                    {0, 255, 128},
                                    {-180, 180, 0},
                                    {100, 2500, 1000},
                                    {1000, 25000, 6503}},
                                   {-500, 400, 100}};
constexpr Range_Table starshoot_ranges{{{-64, 64, 0},
                                        {-100, 100, 0},
                                        {20, 180, 100},
                                        {0, 255, 128},
                                        {-180, 180, 0},
                                        {200, 2500, 1000},
                                        {2000, 15000, 6503}},
                                       {-300, 300, 0}};
constexpr Range_Table svbony_ranges{{{-255, 255, 0},
                                     {-255, 255, 0},
                                     {20, 180, 100},
                                     {0, 255, 128},
                                     {-180, 180, 0},
                                     {200, 2500, 1000},
                                     {2000, 15000, 6503}},
                                    {-500, 400, 100}};

struct Brand {
    const char* brand_text;
    const char* log_prefix;
    const char* sdk_label;
    std::string (*version)(const Orvantel::Version_Record&);
    int last_option_id;          // 30, or 32 where high full-well and low noise exist
    int32_t taillight_code;      // the code sent for option id 30
    bool starshoot_quirks;       // flag ids 12, 13 and -1, event indices 11 and 12
    const Range_Table* ranges;
    Brand_Api api;
};

namespace {

const Brand altair{"ALTAIR",  "[ALTAIR] ",   "Altair SDK: ", Orvantel::get_altaircam_version, 32, 106, false,
                   &base_ranges, {TOUP_API_COMMON(Altaircam_), &Altaircam_PullImageV3, nullptr}};
const Brand toupcam{"TOUPCAM", "[TOUPCAM] ", "Toupcam SDK: ", Orvantel::get_toupcam_version, 30, 106, false,
                    &base_ranges, {TOUP_API_COMMON(Toupcam_), &Toupcam_PullImageV3, nullptr}};
const Brand ogma{"OGMA",     "[OGMA] ",     "OGMA SDK: ", Orvantel::get_ogmacam_version, 30, 106, false,
                 &base_ranges, {TOUP_API_COMMON(Ogmacam_), &Ogmacam_PullImageV3, nullptr}};
const Brand nncam{"NNCAM",   "[NNCAM] ",    "NNCAM SDK: ", Orvantel::get_nncam_version, 30, -1, false,
                  &nncam_ranges, {TOUP_API_COMMON(Nncam_), &Nncam_PullImageV3, nullptr}};
const Brand starshoot{"STARSHOOT", "[STARSHOOT] ", "StarshootG SDK: ", Orvantel::get_starshootg_version, 30, -1,
                      true, &starshoot_ranges, {TOUP_API_COMMON(Starshootg_), nullptr, &Starshootg_PullImageV2}};
const Brand omegon{"OMEGON", "[OMEGON] ",   "Omegonpro SDK: ", Orvantel::get_omegonprocam_version, 30, 106, false,
                   &base_ranges, {TOUP_API_COMMON(Omegonprocam_), &Omegonprocam_PullImageV3, nullptr}};
const Brand svbony{"SVBONY", "[SVBONY] ",   "SVBONY SDK: ", Orvantel::get_svbonycam_version, 32, 106, false,
                   &svbony_ranges, {TOUP_API_COMMON(Svbonycam_), &Svbonycam_PullImageV3, nullptr}};

// Option ids 15..32 to the library's option codes (id 30 is the brand's taillight code).
constexpr unsigned option_codes[] = {23, 4, 6, 12, 42, 25, 32, 33, 7, 54, 55, 15, 8, 11, 21, 106, 85, 56};

constexpr uint64_t flag_masks[] = {0x10,        0x1000,       0x2000,   0x4000,        0x8000,
                                   0x800000000, 0x4000000,    0x80,     0x400,         0x20000,
                                   0x10000,     0x8000000000, 0x800,    0x10000000000};

constexpr unsigned event_codes[] = {1,  2,  4,   5,   6,   7,   8,   9,     10,    11,    12,
                                    13, 14, 128, 129, 130, 132, 133, 16384, 16385, 16386, 16387};

// Each UTF-16 unit cut to its low byte: no UTF-8 encoding.
std::string narrow(const char16_t* text, size_t limit)
{
    std::u16string wide;
    for (size_t i = 0; i < limit && text[i] != 0; ++i)
        wide.push_back(text[i]);
    std::string out(wide.size(), '\0');
    for (size_t i = 0; i < wide.size(); ++i)
        out[i] = char(wide[i] & 0xFF);
    return out;
}

[[noreturn]] void refuse(const char* lead, int id)
{
    throw std::runtime_error(std::string(lead) + std::to_string(id) + " )");
}

} // namespace

Altaircam_Ctrl::Altaircam_Ctrl() : Brand_Ctrl(altair) {}
Toupcam_Ctrl::Toupcam_Ctrl() : Brand_Ctrl(toupcam) {}
Ogmacam_Ctrl::Ogmacam_Ctrl() : Brand_Ctrl(ogma) {}
Nncamcam_Ctrl::Nncamcam_Ctrl() : Brand_Ctrl(nncam) {}
Starshootcam_Ctrl::Starshootcam_Ctrl() : Brand_Ctrl(starshoot) {}
Omegoncam_Ctrl::Omegoncam_Ctrl() : Brand_Ctrl(omegon) {}
SvBonycam_Ctrl::SvBonycam_Ctrl() : Brand_Ctrl(svbony) {}

std::unique_ptr<Toup_Ctrl> make_wrapper(int brand_number)
{
    switch (Brand_Number(brand_number)) {
    case Brand_Number::altair: return std::make_unique<Altaircam_Ctrl>();
    case Brand_Number::toupcam: return std::make_unique<Toupcam_Ctrl>();
    case Brand_Number::ogma: return std::make_unique<Ogmacam_Ctrl>();
    case Brand_Number::nncam: return std::make_unique<Nncamcam_Ctrl>();
    case Brand_Number::starshoot: return std::make_unique<Starshootcam_Ctrl>();
    case Brand_Number::omegon: return std::make_unique<Omegoncam_Ctrl>();
    case Brand_Number::svbony: return std::make_unique<SvBonycam_Ctrl>();
    default: return nullptr;
    }
}

// ---- texts and translations ---------------------------------------------------------------------------

std::string Brand_Ctrl::get_device_name(int index)
{
    return narrow(devices[index].displayname, 64);
}

std::string Brand_Ctrl::get_sdk_version_text()
{
    Orvantel::Version_Record record;
    Orvantel::init_version_record(record);
    std::string text = brand.version(record);
    text.insert(0, brand.sdk_label);
    Orvantel::free_version_record(record);
    return text;
}

std::string Brand_Ctrl::get_brand_name()
{
    return brand.brand_text;
}

std::string Brand_Ctrl::get_log_prefix()
{
    return brand.log_prefix;
}

int Brand_Ctrl::enumerate_devices()
{
    return int(brand.api.EnumV2(devices));
}

bool Brand_Ctrl::has_model_flag(int flag_id)
{
    if (brand.starshoot_quirks && flag_id == flag_none)
        return false;
    if (unsigned(flag_id) >= std::size(flag_masks))
        refuse("Invalid native flat id ( Flag ID was: ", flag_id);
    const uint64_t word = devices[selected_index].model->flag;
    uint64_t mask = flag_masks[flag_id];
    if (brand.starshoot_quirks && (flag_id == flag_high_fullwell || flag_id == flag_low_noise))
        mask = ~uint64_t(0);
    return (word & mask) != 0;
}

Toup_Handle Brand_Ctrl::open_device(int index)
{
    handle = brand.api.Open(devices[index].id);
    selected_index = index;
    return handle;
}

void Brand_Ctrl::close_device()
{
    brand.api.Close(handle);
}

unsigned Brand_Ctrl::map_event_id(int index)
{
    if (unsigned(index) >= std::size(event_codes) ||
        (brand.starshoot_quirks && (index == ev_auto_exposure_done || index == ev_auto_exposure_failed)))
        refuse("Invalid native event id ( Event ID was: ", index);
    return event_codes[index];
}

unsigned Brand_Ctrl::option_code(int option_id) const
{
    if (option_id < opt_binning || option_id > brand.last_option_id)
        refuse("Invalid native option id ( Option ID was: ", option_id);
    if (option_id == opt_taillight)
        return unsigned(brand.taillight_code);
    return option_codes[option_id - opt_binning];
}

// ---- library calls --------------------------------------------------------------------------------------

int32_t Brand_Ctrl::get_Resolution(unsigned resolution, int* width, int* height)
{
    return brand.api.get_Resolution(handle, resolution, width, height);
}

int32_t Brand_Ctrl::get_MaxBitDepth()
{
    return brand.api.get_MaxBitDepth(handle);
}

int32_t Brand_Ctrl::get_PixelSize(double* x, double* y)
{
    float fx = 0, fy = 0;
    const int32_t r = brand.api.get_PixelSize(handle, 0, &fx, &fy);
    if (x)
        *x = r >= 0 ? double(fx) : 0.0;
    if (y)
        *y = r >= 0 ? double(fy) : 0.0;
    return r;
}

int32_t Brand_Ctrl::get_ExpTimeRange(uint64_t* minimum, uint64_t* maximum, uint64_t* default_value, int32_t* ok)
{
    unsigned lo = 0, hi = 0, def = 0;
    const int32_t r = brand.api.get_ExpTimeRange(handle, &lo, &hi, &def);
    const bool good = r >= 0;
    if (minimum)
        *minimum = good ? lo : 0;
    if (maximum)
        *maximum = good ? hi : 0;
    if (default_value)
        *default_value = good ? def : 0;
    if (ok)
        *ok = good ? 1 : 0;
    return r;
}

int32_t Brand_Ctrl::get_ExpoAGainRange(int32_t* minimum, int32_t* maximum, int32_t* default_value, int32_t* ok)
{
    unsigned short lo = 0, hi = 0, def = 0;
    const int32_t r = brand.api.get_ExpoAGainRange(handle, &lo, &hi, &def);
    const bool good = r >= 0;
    if (minimum)
        *minimum = good ? lo : 0;
    if (maximum)
        *maximum = good ? hi : 0;
    if (default_value)
        *default_value = good ? def : 0;
    if (ok)
        *ok = good ? 1 : 0;
    return r;
}

int32_t Brand_Ctrl::get_MaxSpeed()
{
    return brand.api.get_MaxSpeed(handle);
}

int32_t Brand_Ctrl::get_Speed(int32_t* speed)
{
    unsigned short v = 0;
    const int32_t r = brand.api.get_Speed(handle, &v);
    if (speed)
        *speed = r >= 0 ? v : 0;
    return r;
}

int32_t Brand_Ctrl::get_Option(int option_id, int32_t* value)
{
    const unsigned code = option_code(option_id);
    int v = 0;
    const int32_t r = brand.api.get_Option(handle, code, &v);
    if (value)
        *value = r >= 0 ? v : 0;
    return r;
}

int32_t Brand_Ctrl::get_FanMaxSpeed()
{
    return brand.api.get_FanMaxSpeed(handle);
}

int32_t Brand_Ctrl::get_Temperature(int32_t* tenths)
{
    short v = 0;
    const int32_t r = brand.api.get_Temperature(handle, &v);
    if (tenths)
        *tenths = r >= 0 ? v : 0;
    return r;
}

int32_t Brand_Ctrl::get_image_control_range(int control, int32_t* minimum, int32_t* maximum, int32_t* default_value,
                                            int32_t* flag)
{
    *flag = 1;
    const Range* row = nullptr;
    if (control >= ctl_brightness && control <= ctl_colour_temp)
        row = &brand.ranges->rows[control - ctl_brightness];
    else if (control == ctl_cooler_target)
        row = &brand.ranges->cooler_target;
    if (row) {
        *minimum = row->minimum;
        *maximum = row->maximum;
        *default_value = row->default_value;
        return 0;
    }
    if (control == ctl_black_level) {
        const int32_t depth = get_MaxBitDepth();
        if (depth == 8 || depth == 10 || depth == 12 || depth == 14 || depth == 16) {
            *minimum = 0;
            *maximum = 31 << (depth - 8);
            *default_value = 0;
            return 0;
        }
        return e_fail;
    }
    *minimum = *maximum = *default_value = 0;
    return e_fail;
}

int32_t Brand_Ctrl::get_Roi(int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    unsigned vx = 0, vy = 0, vw = 0, vh = 0;
    const int32_t r = brand.api.get_Roi(handle, &vx, &vy, &vw, &vh);
    const bool good = r >= 0;
    if (x)
        *x = good ? int32_t(vx) : 0;
    if (y)
        *y = good ? int32_t(vy) : 0;
    if (width)
        *width = good ? int32_t(vw) : 0;
    if (height)
        *height = good ? int32_t(vh) : 0;
    return r;
}

int32_t Brand_Ctrl::get_RawFormat(uint32_t* fourcc, uint32_t* bits)
{
    unsigned code = 0, count = 0;
    const int32_t r = brand.api.get_RawFormat(handle, &code, &count);
    if (fourcc)
        *fourcc = r >= 0 ? code : 0;
    if (bits)
        *bits = r >= 0 ? count : 0;
    return r;
}

int32_t Brand_Ctrl::put_Roi(unsigned x, unsigned y, unsigned width, unsigned height)
{
    return brand.api.put_Roi(handle, x, y, width, height);
}

int32_t Brand_Ctrl::put_Option(int option_id, int value)
{
    return brand.api.put_Option(handle, option_code(option_id), value);
}

int32_t Brand_Ctrl::put_ExpoTime(unsigned microseconds)
{
    return brand.api.put_ExpoTime(handle, microseconds);
}

int32_t Brand_Ctrl::put_ExpoAGain(unsigned short gain)
{
    return brand.api.put_ExpoAGain(handle, gain);
}

int32_t Brand_Ctrl::put_Hue(int value)
{
    return brand.api.put_Hue(handle, value);
}

int32_t Brand_Ctrl::put_Saturation(int value)
{
    return brand.api.put_Saturation(handle, value);
}

int32_t Brand_Ctrl::put_Brightness(int value)
{
    return brand.api.put_Brightness(handle, value);
}

int32_t Brand_Ctrl::put_Contrast(int value)
{
    return brand.api.put_Contrast(handle, value);
}

int32_t Brand_Ctrl::put_Gamma(int value)
{
    return brand.api.put_Gamma(handle, value);
}

int32_t Brand_Ctrl::put_Speed(unsigned short speed)
{
    return brand.api.put_Speed(handle, speed);
}

int32_t Brand_Ctrl::Trigger(unsigned short count)
{
    return brand.api.Trigger(handle, count);
}

int32_t Brand_Ctrl::AwbOnce(Temp_Tint_Callback callback, void* context)
{
    return brand.api.AwbOnce(handle, callback, context);
}

int32_t Brand_Ctrl::put_AutoExpoEnable(int value)
{
    return brand.api.put_AutoExpoEnable(handle, value);
}

int32_t Brand_Ctrl::put_TempTint(int temp, int tint)
{
    return brand.api.put_TempTint(handle, temp, tint);
}

int32_t Brand_Ctrl::get_TempTint(int32_t* temp, int32_t* tint)
{
    int t = 0, n = 0;
    const int32_t r = brand.api.get_TempTint(handle, &t, &n);
    if (temp)
        *temp = r >= 0 ? t : 0;
    if (tint)
        *tint = r >= 0 ? n : 0;
    return r;
}

int32_t Brand_Ctrl::PullImageV3(void* buffer, int bits)
{
    if (brand.api.PullImageV2) {
        Toup_Frame_Info_V2 info{};
        return brand.api.PullImageV2(handle, buffer, bits, &info);
    }
    Toup_Frame_Info_V3 info{};
    return brand.api.PullImageV3(handle, buffer, 0, bits, 0, &info);
}

int32_t Brand_Ctrl::StartPullModeWithCallback(Event_Callback callback, void* context)
{
    return brand.api.StartPullModeWithCallback(handle, callback, context);
}

int32_t Brand_Ctrl::Stop()
{
    return brand.api.Stop(handle);
}

} // namespace TOUP
