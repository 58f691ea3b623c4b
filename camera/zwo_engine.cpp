/*
 * Fills in the ZWO side of the shared camera engine: what follows a failed read, and which buffer
 * a frame is processed in, saved from and served from. The three frame functions each choose by
 * format_code, so a new format has to be considered in each of them. The closing instantiation
 * builds the engine with these specialisations.
 */
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

// The frame lock is still held on return when the outcome is process, and released when it is
// next_pass. A failure on a camera that is neither USB3 nor in a long exposure is passed over
// without a report.
template <>
Video_Engine::Read_Outcome zwo_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                       std::unique_lock<std::mutex>& frame)
{
    const bool usb3 = driver->is_usb3_camera();
    if (exposure_cancelled_logged())
        return Read_Outcome::process;
    frame.unlock();
    const std::string text = f.kind == Read_Failure::exception ? f.text : std::string("Exposure error");
    if (usb3) {
        log_line("[ZWO_ENGINE] Exposure failed : " + text, Log_Level::error);
        exposure_failure_report(text, -2);
        sleep_ms(1);
    } else if (state->long_exposure_active.load()) {
        exposure_failure_report(text, -1);
        Orv_SendEvent_int(main_handler, 0, Ids::msg_exposure_failed);
    }
    return Read_Outcome::next_pass;
}

template <> bool zwo_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::zwo_raw8: process_raw_8(raw8.data()); return true;
    case Ids::zwo_rgb24: process_bgr_24(grey8, true); return true;
    case Ids::zwo_raw16: process_raw_16(raw16.data()); return true;
    case Ids::zwo_y800: mean_and_flip_8(grey8.data(), 1); process_mono_8(grey8.data(), 8); return true;
    default: return false;
    }
}

template <> bool zwo_Engine::write_by_format()
{
    const int fmt = format_code;
    if (fmt != Ids::zwo_raw16 && (state->integration_active.load() || state->greyscale.load())) {
        // The grey picture is the buffer the format fills: Y800 and greyscale RGB24 in grey 8,
        // raw 8 frames in their own buffer.
        uint8_t* grey = fmt == Ids::zwo_raw8 ? data_or_null(raw8) : data_or_null(grey8);
        return save_current_frame(grey);
    }
    return save_by_table();
}

template <> uint8_t* zwo_Engine::current_frame_8(bool for_saving)
{
    if (format_code == Ids::zwo_raw16)
        return nullptr;
    return serve_frame<uint8_t>([&]() -> uint8_t* {
        switch (format_code) {
        case Ids::zwo_rgb24: return data_or_null(rgb24);
        case Ids::zwo_y800: return data_or_null(grey8);
        case Ids::zwo_raw8: return pick_raw_or_rgb(for_saving, raw8, rgb24);
        default: return nullptr;
        }
    });
}

// Has to follow the specialisations: C++ does not allow a member to be specialised after it has
// been instantiated.
template class Family_Engine<Camera_Family::zwo>;

} // namespace Orvantel
