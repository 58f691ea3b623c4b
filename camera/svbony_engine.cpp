#include "camera/family_engine_steps.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
svBony_Engine::Family_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                            Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    set_family({.tag = "[SVB_ENGINE]", .snapshot_log = "[SVB_ENGINE] Taking snapshot after delaying",
                .wait_before_first = true, .save_tag = "SVB_ENGINE", .unsupported_tag = "SVB_ENGINE"});
    init_from_driver();
    const size_t px = size_t(width) * height;
    const char* bad = "Bad alloc in the SVBony engine constructor";
    switch (format_code) {
    case Ids::svb_rgb24: allocate(rgb24, px * 3, bad); set_layout(3, 8, 3); break;
    case Ids::svb_raw8: allocate(raw8, px, bad); set_layout(1, 8, uint16_t(channels_by_mode())); break;
    case Ids::svb_raw16: prepare_driver_16(true); allocate(raw16, px * 2, bad); set_layout(2, 16, uint16_t(channels_by_mode())); break;
    case Ids::svb_mono8: allocate(mono8, px, bad); set_layout(1, 8, 1); break;
    case Ids::svb_mono16: prepare_driver_16(true); allocate(mono16, px * 2, bad); set_layout(2, 16, 1); break;
    default: log_unallocated_format();
    }
    log_line("[SVB_ENGINE] Constructed Engine", 33);
}

template <> svBony_Engine::~Family_Engine() { log_line("[SVB_ENGINE] Destroyed Engine", 33); }

template <> bool svBony_Engine::read_frame()
{
    watchdog_fired = false;
    return read_by_table({{Ids::svb_rgb24, Buffer::rgb24},
                          {Ids::svb_raw8, Buffer::raw8},
                          {Ids::svb_mono8, Buffer::mono8},
                          {Ids::svb_raw16, Buffer::raw16},
                          {Ids::svb_mono16, Buffer::mono16}});
}

template <> Video_Engine::Read_Outcome svBony_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                          std::unique_lock<std::mutex>& frame)
{
    const bool cancelled = state->exposure_cancelled.load();
    if (f.kind == Read_Failure::integer) {
        frame.unlock();
        exposure_failure_report("Exposure took too long to complete", -1);
        while (state->stream_active.load()) {
            log_line("[SVB_ENGINE] Exposure taking too long, waiting for connection monitor to terminate", 37);
            sleep_ms(1);
        }
        frame.lock();
        watchdog_fired = true;
        return Read_Outcome::process;
    }
    if (cancelled) {
        log_line("[SVB_ENGINE] Exposure Cancelled", 37);
        return Read_Outcome::process;
    }
    frame.unlock();
    if (f.kind == Read_Failure::exception) {
        sleep_ms(3);
        log_line("[SVB_ENGINE] Unable to get frame: " + f.text, 31);
        return Read_Outcome::next_pass;
    }
    exposure_failure_report("Unknown error during exposing", -1);
    Orv_SendEvent_int(main_handler, 0, Ids::msg_exposure_failed);
    return Read_Outcome::next_pass;
}

template <> void svBony_Engine::after_read()
{
    // Long exposures: a read that came back (cancelled or not) shows the camera is alive.
    if (!watchdog_fired && state->long_exposure_active.load())
        failure_count = 0;
}

template <> bool svBony_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::svb_rgb24: process_bgr_24(mono8, false); return true;
    case Ids::svb_raw8: mean_and_flip_8(raw8.data(), 1); process_colour_8(raw8.data(), rgb24, 8, true); return true;
    case Ids::svb_raw16: mean_and_flip_16(raw16.data(), 1); process_colour_16(raw16.data(), rgb48, 16, true); return true;
    case Ids::svb_mono8: mean_and_flip_8(mono8.data(), 1); process_mono_8(mono8.data(), 8); return true;
    case Ids::svb_mono16: mean_and_flip_16(mono16.data(), 1); process_mono_16(mono16.data(), 16); return true;
    default: return false;
    }
}

template <> bool svBony_Engine::write_by_format()
{
    const int fmt = format_code;
    const bool eight = fmt == Ids::svb_rgb24 || fmt == Ids::svb_raw8 || fmt == Ids::svb_mono8;
    if (eight && (state->integration_active.load() || state->greyscale.load()))
        return save_current_frame(fmt == Ids::svb_raw8 ? data_or_null(raw8) : data_or_null(mono8));
    switch (fmt) {
    case Ids::svb_rgb24: save_handler->save_frame_8bit(rgb24.data(), frames_saved); return true;
    case Ids::svb_raw8: save_raw_8(); return true;
    case Ids::svb_raw16: save_raw_16(); return true;
    case Ids::svb_mono8: save_handler->save_frame_8bit(mono8.data(), frames_saved); return true;
    case Ids::svb_mono16: save_handler->save_frame_16bit(mono16.data(), frames_saved); return true;
    default: report_unsupported_save_format(traits.unsupported_tag); return false;
    }
}

template <> void svBony_Engine::integrate_by_format()
{
    if (format_code == Ids::svb_mono8)
        integrator->add_frame(mono8.data());
    else if (format_code != Ids::svb_rgb24)
        integration_not_supported();
    else
        integrate_bgr_24(mono8);
}

template <> void svBony_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    switch (format_code) {
    case Ids::svb_rgb24: colour_mode_fixed(Ids::ser_rgb, 3, integration_depth()); break;
    case Ids::svb_raw8: colour_mode_raw(integration_depth()); break;
    case Ids::svb_mono8: colour_mode_fixed(Ids::ser_mono, 1, integration_depth()); break;
    case Ids::svb_raw16:
    case Ids::svb_mono16: colour_mode_raw(16); break;
    default: unknown_pixel_format(false);
    }
    greyscale_override();
}

template <> uint8_t* svBony_Engine::current_frame_8(bool for_saving)
{
    const int fmt = format_code;
    if (fmt != Ids::svb_rgb24 && fmt != Ids::svb_mono8 && fmt != Ids::svb_raw8)
        return nullptr;
    return serve_frame<uint8_t>([&] {
        if (fmt == Ids::svb_rgb24)
            return data_or_null(rgb24);
        if (fmt == Ids::svb_mono8)
            return data_or_null(mono8);
        return pick_raw_or_rgb(for_saving, raw8, rgb24);
    });
}

template <> uint16_t* svBony_Engine::current_frame_16(bool for_saving)
{
    const int fmt = format_code;
    if (fmt != Ids::svb_mono16 && fmt != Ids::svb_raw16)
        return nullptr;
    return serve_frame<uint16_t>(
        [&] { return fmt == Ids::svb_mono16 ? data_or_null(mono16) : pick_raw_or_rgb(for_saving, raw16, rgb48); });
}

} // namespace Orvantel
