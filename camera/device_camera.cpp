#include "camera/device_camera.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"

#include <algorithm>

namespace Orvantel {

Device_Camera::Device_Camera() = default;

void Device_Camera::list_resolutions() { build_resolution_list(); }

void Device_Camera::force_connection_reset()
{
    // The framework client keeps its own connection state; nothing to reset here.
    log_line("[NON-NATIVE-PROCESSOR] Force connection reset", Log_Level::warning);
}

int32_t Device_Camera::map_control_id(int32_t common_id)
{
    switch (common_id) {
    case 3: return 0;
    case 4: return 1;
    case 5: return 8;
    case 6: return 9;
    case 7: return 2;
    case 8: return 3;
    case 9: return 10;
    case 10: return 4;
    case 11: return 5;
    case 12: return 7;
    case 13: return 6;
    case 15: return 11;
    case 24: return 12;
    case 25: return 16;
    case 26: return 15;
    case 27: return 13;
    case 29: return 14;
    case 32: return 18;
    case 33: return 19;
    case 41: return 950002;
    case 79: return 950003;
    case 80: return 17;
    case 83: return 20;
    default: return no_control;
    }
}

void Device_Camera::set_long_exposure_mode(int32_t on)
{
    if (on == 1) {
        long_exposure_mode = 1;
        log_line("[NON-NATIVE-PROCESSOR] Long Exposure Mode: ACTIVE", Log_Level::info);
    } else {
        long_exposure_mode = 0;
        log_line("[NON-NATIVE-PROCESSOR] Short Exposure Mode: ACTIVE", Log_Level::info);
    }
}

int64_t Device_Camera::end_camera_loop(int32_t how)
{
    log_line("[[NON-NATIVE-PROCESSOR] Ending camera loop", Log_Level::info);
    disconnect_on_close = how != 0;
    return cancel_exposure(1);
}

void Device_Camera::before_read()
{
    if (frame_blocked.load()) {
        log_line("[NON-NATIVE-PROCESSOR] Blocking exposure", Log_Level::info);
        throw int(code_frame_blocked);
    }
    if (long_exposure_mode.load() == 1)
        notify_exposure_started();
    if (capture_state && capture_state->output_format.load() == Ids::output_fits)
        stamp_exposure_start();
}

bool Device_Camera::blocking_exposure_16(uint16_t** buffer, int& width, int& height, int& bits)
{
    before_read();
    uint16_t w = 0, h = 0, b = 0;
    frame_delivered = false;
    const bool unchanged = read_frame_16(*buffer, w, h, b);
    width = w;
    height = h;
    bits = b;
    // Nothing new arrived: the buffer (possibly still none) is not a frame.
    if (!frame_delivered.load())
        return unchanged;
    if (!*buffer)
        throw int(code_no_buffer);
    if (maximum_target && minimum_target) {
        if (capture_state && capture_state->track_peak_sample.load()) {
            *maximum_target = 0;
            *minimum_target = 65535;
            const size_t n = size_t(w) * h;
            if (n) {
                const auto [lo, hi] = std::minmax_element(*buffer, *buffer + n);
                *maximum_target = *hi;
                *minimum_target = *lo;
            }
        } else {
            *maximum_target = 65535;
            *minimum_target = 0;
        }
    }
    return unchanged;
}

bool Device_Camera::blocking_exposure_8(uint8_t** buffer, int& width, int& height, int& bits)
{
    before_read();
    uint16_t w = 0, h = 0, b = 0;
    frame_delivered = false;
    const bool unchanged = read_frame_8(*buffer, w, h, b);
    width = w;
    height = h;
    bits = b;
    if (frame_delivered.load() && !*buffer)
        throw int(code_no_buffer);
    return unchanged;
}

} // namespace Orvantel
