#include "camera/family_engine_steps.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
p1_Engine::Family_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                        Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    set_family({.tag = "[P1_ENGINE]", .snapshot_log = {}, .pending_41_first = true, .has_delay = false,
                .save_tag = "P1_ENGINE", .unsupported_tag = "P1_ENGINE"});
    init_from_driver();
    const size_t px = size_t(width) * height;
    const char* bad = "Bad alloc in the P1 engine constructor";
    switch (format_code) {
    case Ids::p1_8bit: allocate(raw8, px, bad); set_layout(1, 8, uint16_t(channels_by_mode())); break;
    case Ids::p1_16bit: prepare_driver_16(true); allocate(raw16, px, bad); set_layout(2, 16, uint16_t(channels_by_mode())); break;
    case Ids::p1_rgb24: allocate(rgb24, px * 3, bad); set_layout(0, 8, 3); break;
    case Ids::p1_mono8: allocate(raw8, px, bad); set_layout(1, 8, 1); break;
    default: log_unallocated_format();
    }
    log_line("[P1_ENGINE] Constructed Engine", 33);
}

template <> p1_Engine::~Family_Engine() { log_line("[P1_ENGINE] Destroyed Engine", 34); }

template <> bool p1_Engine::read_frame()
{
    return read_by_table({{Ids::p1_8bit, Buffer::raw8},
                          {Ids::p1_mono8, Buffer::raw8},
                          {Ids::p1_rgb24, Buffer::rgb24},
                          {Ids::p1_16bit, Buffer::raw16}});
}

template <> Video_Engine::Read_Outcome p1_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                      std::unique_lock<std::mutex>& frame)
{
    if (exposure_cancelled_logged())
        return Read_Outcome::process;
    frame.unlock();
    log_line("[P1_ENGINE] Exposure failed : " + f.text, 31);
    exposure_failure_report("Exposure Failed: ", -2);
    sleep_ms(1);
    return Read_Outcome::next_pass;
}

template <> bool p1_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::p1_8bit: process_raw_8(raw8.data()); return true;
    case Ids::p1_16bit: process_raw_16(raw16.data()); return true;
    case Ids::p1_rgb24: mean_and_flip_8(rgb24.data(), 3); process_colour_8(rgb24.data(), rgb24, 8, false); return true;
    case Ids::p1_mono8: mean_and_flip_8(raw8.data(), 1); process_mono_8(raw8.data(), 8); return true;
    default: return false;
    }
}

template <> bool p1_Engine::write_by_format()
{
    const int fmt = format_code;
    if (fmt != Ids::p1_16bit && state->integration_active.load())
        return save_current_frame(nullptr);
    switch (fmt) {
    case Ids::p1_8bit: save_raw_8(); return true;
    case Ids::p1_16bit: save_raw_16(); return true;
    case Ids::p1_rgb24: save_handler->save_frame_8bit(rgb24.data(), frames_saved); return true;
    case Ids::p1_mono8: save_handler->save_frame_8bit(raw8.data(), frames_saved); return true;
    default: report_unsupported_save_format(traits.unsupported_tag); return false;
    }
}

template <> void p1_Engine::integrate_by_format()
{
    switch (format_code) {
    case Ids::p1_8bit:
        if (!colour_stream)
            integrator->add_frame(raw8.data());
        break;
    case Ids::p1_rgb24: integrator->add_frame(rgb24.data()); break;
    case Ids::p1_mono8: integrator->add_frame(raw8.data()); break;
    default: integration_not_supported();
    }
}

template <> void p1_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    switch (format_code) {
    case Ids::p1_8bit: colour_mode_raw(integration_depth()); break;
    case Ids::p1_16bit: colour_mode_raw(16); break;
    case Ids::p1_rgb24: colour_mode_fixed(Ids::ser_rgb, 3, integration_depth()); break;
    case Ids::p1_mono8: colour_mode_fixed(Ids::ser_mono, 1, integration_depth()); break;
    default: unknown_pixel_format(true);
    }
    greyscale_override();
}

template <> uint8_t* p1_Engine::current_frame_8(bool for_saving)
{
    const int fmt = format_code;
    if (fmt != Ids::p1_mono8 && fmt != Ids::p1_rgb24 && fmt != Ids::p1_8bit)
        return nullptr;
    return serve_frame<uint8_t>([&] {
        if (fmt == Ids::p1_mono8)
            return data_or_null(raw8);
        if (fmt == Ids::p1_rgb24)
            return data_or_null(rgb24);
        return pick_raw_or_rgb(for_saving, raw8, rgb24);
    });
}

template <> uint16_t* p1_Engine::current_frame_16(bool for_saving)
{
    if (format_code != Ids::p1_16bit)
        return nullptr;
    return serve_frame<uint16_t>([&] { return pick_raw_or_rgb(for_saving, raw16, rgb48); });
}

} // namespace Orvantel
