/*
 * Connects the common camera interface to a camera driven through a framework: it translates
 * control ids, switches between short and long exposures, and wraps each frame read with its
 * checks and its start time. Both blocking reads take the same path: before_read, clearing
 * frame_delivered, the actual read, then stamp_delivered_frame. note_exposure_sent supplies the
 * send times that the stamp relies on, through sent_us and delivered_start_us. Refused reads and
 * missing buffers are reported by throwing an int code, so a handler for std::exception does not
 * catch them.
 */
#include "camera/device_camera.h"

#include "app/capture_state.h"
#include "app/log.h"
#include "app/orv_ids.h"

#include <algorithm>
#include <chrono>

namespace Orvantel {

Device_Camera::Device_Camera() = default;

void Device_Camera::list_resolutions() { build_resolution_list(); }

void Device_Camera::force_connection_reset()
{
    // The framework client keeps its own connection state; nothing to reset here.
    log_line("[NON-NATIVE-PROCESSOR] Force connection reset", Log_Level::warning);
}

int32_t Device_Camera::map_control_id(Control_Id common_id)
{
    namespace F = Framework_Control;
    // Ids with no counterpart give no_control, while gain_restart has an entry of its own,
    // never_offered.
    switch (common_id) {
    case Control_Id::exposure: return F::exposure;
    case Control_Id::gain: return F::gain;
    case Control_Id::gamma: return F::gamma;
    case Control_Id::brightness: return F::brightness;
    case Control_Id::contrast: return F::contrast;
    case Control_Id::sharpness: return F::sharpness;
    case Control_Id::hue: return F::hue;
    case Control_Id::saturation: return F::saturation;
    case Control_Id::wb_red: return F::wb_red;
    case Control_Id::wb_green: return F::wb_green;
    case Control_Id::wb_blue: return F::wb_blue;
    case Control_Id::black_level: return F::offset;
    case Control_Id::cooler_on: return F::cooler;
    case Control_Id::cooler_target: return F::target_temperature;
    case Control_Id::cooler_power: return F::cooler_power;
    case Control_Id::cooler_status: return F::cooler_state;
    case Control_Id::sensor_temperature: return F::temperature;
    case Control_Id::fan: return F::fan;
    case Control_Id::dew_heater: return F::dew_heater;
    case Control_Id::flip: return F::flip;
    case Control_Id::gain_restart: return F::never_offered;
    case Control_Id::adc_bit_depth: return F::sixteen_bit;
    case Control_Id::gain_conversion: return F::gain_conversion;
    default: return no_control;
    }
}

void Device_Camera::set_long_exposure_mode(int32_t on)
{
    // Only exactly 1 turns the mode on; 2 or -1 turns it off.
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
    // Any non-zero value sets the flag; the exposure is cancelled in the same way whatever the
    // value.
    disconnect_on_close = how != 0;
    return cancel_exposure(1);
}

void Device_Camera::before_read()
{
    // Checked first, so a blocked read leaves the start times as they were.
    if (frame_blocked.load()) {
        log_line("[NON-NATIVE-PROCESSOR] Blocking exposure", Log_Level::info);
        throw int(code_frame_blocked);
    }
    if (long_exposure_mode.load() == 1)
        notify_exposure_started();
    // Whatever the run saves: the frame's start is its own fact, not a FITS one.
    stamp_exposure_start();
    // Zero means no newer exposure has followed this read's frame. sent_us is kept, since an
    // exposure asked for during an earlier read may deliver in this one.
    delivered_start_us = 0;
}

void Device_Camera::note_exposure_sent()
{
    // Wall-clock microseconds since the epoch.
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The frame just delivered came from the exposure asked for before this one.
    if (frame_delivered.load() && sent_us > 0 && delivered_start_us == 0)
        delivered_start_us = sent_us;
    // Must come after the test above, which needs the previous send time. With sends at 1000 and,
    // after delivery, at 6000, delivered_start_us becomes 1000 and sent_us 6000, so the frame is
    // dated 1000.
    sent_us = now;
}

void Device_Camera::stamp_delivered_frame()
{
    if (!frame_delivered.load() || !capture_state)
        return;
    // Delivered and no new exposure asked for since: the last one asked for made it.
    const int64_t start = delivered_start_us > 0 ? delivered_start_us : sent_us;
    // With no send noted yet, the start time already in the capture state stays.
    if (start > 0)
        capture_state->exposure_start_time_us = start;
}

bool Device_Camera::blocking_exposure_16(uint16_t** buffer, int& width, int& height, int& bits)
{
    before_read();
    uint16_t w = 0, h = 0, b = 0;
    // Cleared before the read, or the previous frame's flag would make an empty read look like a
    // delivery.
    frame_delivered = false;
    const bool unchanged = read_frame_16(*buffer, w, h, b);
    stamp_delivered_frame();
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
            // Widened before multiplying, as 65535 x 65535 overflows a 32-bit int. A frame of no
            // samples keeps the inverted pair, maximum 0 and minimum 65535.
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
    stamp_delivered_frame();
    width = w;
    height = h;
    bits = b;
    // A null buffer is an error only when a frame was delivered.
    if (frame_delivered.load() && !*buffer)
        throw int(code_no_buffer);
    return unchanged;
}

} // namespace Orvantel
