#pragma once
// The capture engine of UVC webcams and The Imaging Source cameras (engine mode 0). Their
// frames come in the cameras' native pixel formats (codes 50000 to 50012), which this engine
// turns into the 8-bit grey, 8-bit colour or 16-bit grey pictures the shared paths take.
#include "camera/family_engines.h"

#include <stdexcept>

namespace Orvantel {

// Thrown by a frame read whose camera has gone away (unplugged): the engine ends its loop
// with the text instead of reading again.
class Camera_Lost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace Uvc_Formats {
inline constexpr int32_t y800 = 50000;
inline constexpr int32_t yuyv = 50001;
inline constexpr int32_t i420 = 50002;
inline constexpr int32_t mjpeg = 50003;
inline constexpr int32_t mjpeg_alt = 50004;
inline constexpr int32_t raw8_first = 50005;
inline constexpr int32_t raw8_last = 50009;
inline constexpr int32_t y16 = 50010;
inline constexpr int32_t rgb565 = 50011;
inline constexpr int32_t rgb24 = 50012;
} // namespace Uvc_Formats

// The per-pixel conversions, free of the engine for tests and the benchmark. `bgr` writes blue
// first; `grey` (when not null) receives Y in the same pixel order and the colour bytes become
// Y, Y, Y. Flip modes: 0 none, 1 horizontal, 2 vertical, 3 both.
void convert_yuyv(const uint8_t* source, uint8_t* rgb, uint8_t* grey, int width, int height, int flip, bool bgr);
void convert_i420(const uint8_t* source, uint8_t* rgb, uint8_t* grey, int width, int height, int flip, bool bgr);
void convert_rgb565(const uint16_t* source, uint8_t* rgb, int width, int height, int flip);
template <typename T>
void flip_copy_frame(const T* source, T* destination, int width, int height, int flip);

class uvc_Engine : public Native_Engine {
public:
    uvc_Engine(wxEvtHandler* main, Main_Settings* settings, Capture_State* state, Cam_Processor* driver,
               void* log_source, Answer_Queue* answers);
    ~uvc_Engine() override;
    int frame_loop() override;
    uint8_t* current_frame_8(bool for_saving) override;
    uint16_t* current_frame_16(bool for_saving) override;
    void calculate_colour_mode(int frame_time_ms) override;

    const std::vector<uint8_t>& grey_8() const { return grey8; }
    const std::vector<uint8_t>& input_8() const { return input8; }

protected:
    bool read_frame() override;
    Read_Outcome on_read_failure(const Read_Failure& f, int64_t t0, int& end_code,
                                 std::unique_lock<std::mutex>& frame) override;
    bool process_by_format() override;
    bool write_by_format() override;
    void integrate_by_format() override;

private:
    bool raw_format() const;
    bool bgr_output() const;
    void ensure_grey();
    void mean_8(const std::vector<uint8_t>& buffer, int samples);
    // The calibrated copy in the display-only modes, else `pick()` under the display lock.
    template <typename T, typename Pick> T* serve(Pick pick);

    std::vector<uint8_t> input8;
    std::vector<uint16_t> rgb565_frame, input16;
    int32_t native_colour_order = -1;
    bool camera_lost = false;
};

} // namespace Orvantel
