#pragma once
// The Touptek-family camera libraries behind one interface. Seven libraries offer the same
// API under seven function prefixes; each TOUP class binds Toup_Ctrl to one of them. Nearly
// every operation is one library call with the open camera's handle in front of the caller's
// arguments; the rest translate the driver's own option, flag and event numbers into the
// library's codes, build the brand's texts and answer the fixed image-control ranges.
//
// A wrapper keeps only the enumeration result, the index of the camera opened last and its
// handle. It holds no lock, starts no thread and logs nothing. Failing library calls are
// returned as they are (negative results); ids outside a translation table throw
// std::runtime_error. The destructor neither stops nor closes the camera: the owner does both.
//
// Threads: after StartPullModeWithCallback the library's thread runs map_event_id and
// PullImageV3 while other threads use the rest; only enumerate_devices and open_device write
// the wrapper, and the driver calls them before pull mode starts.
#include "sdk/touptek/toup_sdk.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TOUP {

// The one failure code the wrapper makes itself.
inline constexpr int32_t e_fail = int32_t(0x80004005);

using Event_Callback = void (*)(unsigned event, void* context);
using Temp_Tint_Callback = void (*)(int temp, int tint, void* context);

class Toup_Ctrl {
public:
    Toup_Ctrl() = default;
    Toup_Ctrl(const Toup_Ctrl&) = delete;
    Toup_Ctrl& operator=(const Toup_Ctrl&) = delete;
    virtual ~Toup_Ctrl() = default;

    // Display name of an entry of the last enumeration, each UTF-16 unit cut to its low byte.
    virtual std::string get_device_name(int index) = 0;
    // The brand's SDK label followed by the library's version text.
    virtual std::string get_sdk_version_text() = 0;
    virtual std::string get_brand_name() = 0;
    // Begins every log line and error text of the driver; ends in one blank.
    virtual std::string get_log_prefix() = 0;
    // Number of cameras found; entries 0 .. count-1 are then valid.
    virtual int enumerate_devices() = 0;
    // Flag ids 0..13 of the opened camera's model (only after open_device).
    virtual bool has_model_flag(int flag_id) = 0;
    // Opens an entry of the last enumeration; null when the library cannot. The handle and the
    // index are kept either way.
    virtual Toup_Handle open_device(int index) = 0;
    // Closes the handle; handle and index keep their values.
    virtual void close_device() = 0;
    // Event indices 0..21 to the library's event codes.
    virtual unsigned map_event_id(int index) = 0;
    // Exposures go to and come from the library in microseconds.
    virtual int exposure_units_per_ms() = 0;

    virtual int32_t get_Resolution(unsigned resolution, int* width, int* height) = 0;
    virtual int32_t get_MaxBitDepth() = 0;
    // Micrometres; 0.0 in both after a failure.
    virtual int32_t get_PixelSize(double* x, double* y) = 0;
    // Microseconds. `ok` receives 1 when the call succeeded, else 0; the others 0 on failure.
    virtual int32_t get_ExpTimeRange(uint64_t* minimum, uint64_t* maximum, uint64_t* default_value, int32_t* ok) = 0;
    virtual int32_t get_ExpoAGainRange(int32_t* minimum, int32_t* maximum, int32_t* default_value, int32_t* ok) = 0;
    virtual int32_t get_MaxSpeed() = 0;
    virtual int32_t get_Speed(int32_t* speed) = 0;
    // Option ids 15..30, or 15..32 on the Altair and SVBONY libraries.
    virtual int32_t get_Option(int option_id, int32_t* value) = 0;
    virtual int32_t get_FanMaxSpeed() = 0;
    // Tenths of a degree.
    virtual int32_t get_Temperature(int32_t* tenths) = 0;
    // The fixed ranges of the image controls (35..41, 44 by bit depth, 48): 0 or e_fail; all
    // four outputs are written, `flag` always 1.
    virtual int32_t get_image_control_range(int control, int32_t* minimum, int32_t* maximum, int32_t* default_value,
                                            int32_t* flag) = 0;
    virtual int32_t get_Roi(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = 0;
    // FourCC of the raw layout (first character in the lowest byte) and the bit count.
    virtual int32_t get_RawFormat(uint32_t* fourcc, uint32_t* bits) = 0;
    virtual int32_t put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) = 0;
    virtual int32_t put_Option(int option_id, int value) = 0;
    virtual int32_t put_ExpoTime(unsigned microseconds) = 0;
    virtual int32_t put_ExpoAGain(unsigned short gain) = 0;
    virtual int32_t put_Hue(int value) = 0;
    virtual int32_t put_Saturation(int value) = 0;
    virtual int32_t put_Brightness(int value) = 0;
    virtual int32_t put_Contrast(int value) = 0;
    virtual int32_t put_Gamma(int value) = 0;
    virtual int32_t put_Speed(unsigned short speed) = 0;
    virtual int32_t Trigger(unsigned short count) = 0;
    virtual int32_t AwbOnce(Temp_Tint_Callback callback, void* context) = 0;
    virtual int32_t put_AutoExpoEnable(int value) = 0;
    virtual int32_t put_TempTint(int temp, int tint) = 0;
    virtual int32_t get_TempTint(int32_t* temp, int32_t* tint) = 0;
    // The image the last event announced, into `buffer` (StarshootG pulls with V2).
    virtual int32_t PullImageV3(void* buffer, int bits) = 0;
    virtual int32_t StartPullModeWithCallback(Event_Callback callback, void* context) = 0;
    virtual int32_t Stop() = 0;

    int32_t selected() const { return selected_index; }
    Toup_Handle native_handle() const { return handle; }

protected:
    int32_t selected_index = -1;
    Toup_Device_V2 devices[TOUP_MAX];
    Toup_Handle handle = nullptr;
};

struct Brand;

// The shared implementation; one Brand record says what differs.
class Brand_Ctrl : public Toup_Ctrl {
public:
    explicit Brand_Ctrl(const Brand& brand) : brand(brand) {}

    std::string get_device_name(int index) override;
    std::string get_sdk_version_text() override;
    std::string get_brand_name() override;
    std::string get_log_prefix() override;
    int enumerate_devices() override;
    bool has_model_flag(int flag_id) override;
    Toup_Handle open_device(int index) override;
    void close_device() override;
    unsigned map_event_id(int index) override;
    int exposure_units_per_ms() override { return 1000; }
    int32_t get_Resolution(unsigned resolution, int* width, int* height) override;
    int32_t get_MaxBitDepth() override;
    int32_t get_PixelSize(double* x, double* y) override;
    int32_t get_ExpTimeRange(uint64_t* minimum, uint64_t* maximum, uint64_t* default_value, int32_t* ok) override;
    int32_t get_ExpoAGainRange(int32_t* minimum, int32_t* maximum, int32_t* default_value, int32_t* ok) override;
    int32_t get_MaxSpeed() override;
    int32_t get_Speed(int32_t* speed) override;
    int32_t get_Option(int option_id, int32_t* value) override;
    int32_t get_FanMaxSpeed() override;
    int32_t get_Temperature(int32_t* tenths) override;
    int32_t get_image_control_range(int control, int32_t* minimum, int32_t* maximum, int32_t* default_value,
                                    int32_t* flag) override;
    int32_t get_Roi(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override;
    int32_t get_RawFormat(uint32_t* fourcc, uint32_t* bits) override;
    int32_t put_Roi(unsigned x, unsigned y, unsigned width, unsigned height) override;
    int32_t put_Option(int option_id, int value) override;
    int32_t put_ExpoTime(unsigned microseconds) override;
    int32_t put_ExpoAGain(unsigned short gain) override;
    int32_t put_Hue(int value) override;
    int32_t put_Saturation(int value) override;
    int32_t put_Brightness(int value) override;
    int32_t put_Contrast(int value) override;
    int32_t put_Gamma(int value) override;
    int32_t put_Speed(unsigned short speed) override;
    int32_t Trigger(unsigned short count) override;
    int32_t AwbOnce(Temp_Tint_Callback callback, void* context) override;
    int32_t put_AutoExpoEnable(int value) override;
    int32_t put_TempTint(int temp, int tint) override;
    int32_t get_TempTint(int32_t* temp, int32_t* tint) override;
    int32_t PullImageV3(void* buffer, int bits) override;
    int32_t StartPullModeWithCallback(Event_Callback callback, void* context) override;
    int32_t Stop() override;

private:
    unsigned option_code(int option_id) const;
    const Brand& brand;
};

class Altaircam_Ctrl final : public Brand_Ctrl {
public:
    Altaircam_Ctrl();
};
class Toupcam_Ctrl final : public Brand_Ctrl {
public:
    Toupcam_Ctrl();
};
class Ogmacam_Ctrl final : public Brand_Ctrl {
public:
    Ogmacam_Ctrl();
};
class Nncamcam_Ctrl final : public Brand_Ctrl {
public:
    Nncamcam_Ctrl();
};
class Starshootcam_Ctrl final : public Brand_Ctrl {
public:
    Starshootcam_Ctrl();
};
class Omegoncam_Ctrl final : public Brand_Ctrl {
public:
    Omegoncam_Ctrl();
};
class SvBonycam_Ctrl final : public Brand_Ctrl {
public:
    SvBonycam_Ctrl();
};

// The brand numbers the driver is made with (the camera factory's); 6 and 7 name no brand.
enum class Brand_Number : int {
    altair = 0,
    toupcam = 1,
    ogma = 2,
    nncam = 3,
    starshoot = 4,   // StarshootG
    omegon = 5,
    svbony = 8,
};

// The wrapper of a brand number; null for any other number.
std::unique_ptr<Toup_Ctrl> make_wrapper(int brand_number);

} // namespace TOUP
