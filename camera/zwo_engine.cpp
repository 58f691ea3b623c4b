#include "camera/family_engine_steps.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
zwo_Engine::Family_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                         Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    set_family({.tag = "[ZWO_ENGINE]", .snapshot_log = "[ZWO_ENGINE] Taking snapshot after delaying",
                .pending_41_first = true, .reset_failures_each_pass = true,
                .save_tag = "ZWO_ENGINE", .unsupported_tag = "ZWO_ENGINE"});
    init_from_driver();
    const size_t px = size_t(width) * height;
    const char* bad = "Bad alloc in the ZWO engine constructor";
    switch (format_code) {
    case Ids::zwo_raw8: allocate(raw8, px, bad); set_layout(1, 8, uint16_t(channels_by_mode())); break;
    case Ids::zwo_rgb24: allocate(rgb24, px * 3, bad); set_layout(3, 8, 3); break;
    case Ids::zwo_raw16: prepare_driver_16(true); allocate(raw16, px, bad); set_layout(2, 16, uint16_t(channels_by_mode())); break;
    case Ids::zwo_y800: allocate(grey8, px, bad); set_layout(1, 8, 1); break;
    default: log_unallocated_format();
    }
    log_line("[ZWO_ENGINE] Constructed Engine", 33);
}

template <> zwo_Engine::~Family_Engine() { log_line("[ZWO_ENGINE] Destroyed Engine", 34); }

template <> bool zwo_Engine::read_frame()
{
    return read_by_table({{Ids::zwo_raw8, Buffer::raw8},
                          {Ids::zwo_rgb24, Buffer::rgb24},
                          {Ids::zwo_y800, Buffer::grey8},
                          {Ids::zwo_raw16, Buffer::raw16}});
}

template <> Video_Engine::Read_Outcome zwo_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                       std::unique_lock<std::mutex>& frame)
{
    const bool usb3 = driver->is_usb3_camera();
    if (exposure_cancelled_logged())
        return Read_Outcome::process;
    frame.unlock();
    const std::string text = f.kind == Read_Failure::exception ? f.text : std::string("Exposure error");
    if (usb3) {
        log_line("[ZWO_ENGINE] Exposure failed : " + text, 31);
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
    switch (fmt) {
    case Ids::zwo_raw8: save_raw_8(); return true;
    case Ids::zwo_rgb24: save_handler->save_frame_8bit(rgb24.data(), frames_saved); return true;
    case Ids::zwo_raw16: save_raw_16(); return true;
    case Ids::zwo_y800: save_handler->save_frame_8bit(grey8.data(), frames_saved); return true;
    default: report_unsupported_save_format(traits.unsupported_tag); return false;
    }
}

template <> void zwo_Engine::integrate_by_format()
{
    switch (format_code) {
    case Ids::zwo_raw8:
        if (!colour_stream)
            integrator->add_frame(raw8.data());
        break;
    case Ids::zwo_rgb24: integrate_bgr_24(grey8); break;
    case Ids::zwo_y800: integrator->add_frame(grey8.data()); break;
    default: integration_not_supported();
    }
}

template <> void zwo_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    switch (format_code) {
    case Ids::zwo_raw8: colour_mode_raw(integration_depth()); break;
    case Ids::zwo_rgb24: colour_mode_fixed(Ids::ser_rgb, 3, integration_depth()); break;
    case Ids::zwo_raw16: colour_mode_raw(16); break;
    case Ids::zwo_y800: colour_mode_fixed(Ids::ser_mono, 1, integration_depth()); break;
    default: unknown_pixel_format(true);
    }
    greyscale_override();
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

template <> uint16_t* zwo_Engine::current_frame_16(bool for_saving)
{
    if (format_code != Ids::zwo_raw16)
        return nullptr;
    return serve_frame<uint16_t>([&] { return pick_raw_or_rgb(for_saving, raw16, rgb48); });
}

} // namespace Orvantel
