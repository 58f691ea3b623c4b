#include "camera/family_engine_steps.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
touptek_Engine::Family_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                             Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    set_family({.tag = "[TOUPTEK_ENGINE]", .snapshot_log = {}, .has_delay = false, .has_integration = false,
                .save_tag = "Touptek_ENGINE", .unsupported_tag = "[Touptek_ENGINE]"});
    init_from_driver();
    const size_t px = size_t(width) * height;
    const char* bad = "Bad alloc in the Touptek engine constructor";
    switch (format_code) {
    case Ids::toup_raw8:
    case Ids::toup_mono8: allocate(raw8, px, bad); set_layout(1, 8, uint16_t(channels_by_mode())); break;
    case Ids::toup_raw16:
    case Ids::toup_mono16: prepare_driver_16(false); allocate(raw16, px, bad); set_layout(2, 16, uint16_t(channels_by_mode())); break;
    case Ids::toup_rgb24: allocate(rgb24, px * 3, bad); set_layout(0, 8, 3); break;
    case Ids::toup_rgb48: prepare_driver_16(true); allocate(rgb48, px * 3, bad); set_layout(2, 16, 3); break;
    default: log_unallocated_format();
    }
    log_line("[TOUPTEK_ENGINE] Constructed Engine", 33);
}

template <> touptek_Engine::~Family_Engine() { log_line("[TOUPTEK_ENGINE] Destroyed Engine", 34); }

template <> bool touptek_Engine::read_frame()
{
    return read_by_table({{Ids::toup_raw8, Buffer::raw8},
                          {Ids::toup_mono8, Buffer::raw8},
                          {Ids::toup_rgb24, Buffer::rgb24},
                          {Ids::toup_raw16, Buffer::raw16},
                          {Ids::toup_mono16, Buffer::raw16},
                          {Ids::toup_rgb48, Buffer::rgb48}});
}

template <> Video_Engine::Read_Outcome touptek_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                           std::unique_lock<std::mutex>& frame)
{
    sleep_ms(5);
    frame.unlock();
    log_line("[TOUPTEK_ENGINE] Exposure failed: " + f.text, 31);
    return Read_Outcome::next_pass;
}

template <> bool touptek_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::toup_raw8:
    case Ids::toup_mono8: process_raw_8(raw8.data(), Flip_Order::flip_first); return true;
    case Ids::toup_raw16:
    case Ids::toup_mono16: process_raw_16(raw16.data(), Flip_Order::flip_first); return true;
    case Ids::toup_rgb24: {
        if (state->measure_mean.load())
            measure_mean_8(rgb24.data(), 3);
        const int out = state->output_format.load();
        if (out == Ids::output_avi || out == Ids::output_bmp)
            swap_red_blue_8(rgb24.data());
        if (const int flip = state->flip_mode.load())
            flip_frame_8(rgb24.data(), 3, 3, flip);
        process_colour_8(rgb24.data(), rgb24, 8, false);
        return true;
    }
    case Ids::toup_rgb48:
        flip_then_mean_16(rgb48.data(), 3);
        process_colour_16(rgb48.data(), rgb48, 16, false);
        return true;
    default: return false;
    }
}

template <> bool touptek_Engine::write_by_format()
{
    switch (format_code) {
    case Ids::toup_raw8: save_raw_8(); return true;
    case Ids::toup_raw16: save_raw_16(); return true;
    case Ids::toup_rgb24: save_handler->save_frame_8bit(rgb24.data(), frames_saved); return true;
    case Ids::toup_rgb48: save_handler->save_frame_16bit(rgb48.data(), frames_saved); return true;
    case Ids::toup_mono8: save_handler->save_frame_8bit(raw8.data(), frames_saved); return true;
    case Ids::toup_mono16: save_handler->save_frame_16bit(raw16.data(), frames_saved); return true;
    default: report_unsupported_save_format(traits.unsupported_tag); return false;
    }
}

template <> void touptek_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    switch (format_code) {
    case Ids::toup_raw8: colour_mode_raw(8); break;
    case Ids::toup_raw16: colour_mode_raw(16); break;
    case Ids::toup_rgb24: colour_mode_fixed(Ids::ser_rgb, 3, integration_depth()); break;
    case Ids::toup_rgb48: colour_mode_fixed(Ids::ser_rgb, 3, 16); break;
    case Ids::toup_mono8: colour_mode_fixed(Ids::ser_mono, 1, integration_depth()); break;
    case Ids::toup_mono16: colour_mode_fixed(Ids::ser_mono, 1, 16); break;
    default: unknown_pixel_format(true);
    }
    greyscale_override();
}

template <> uint8_t* touptek_Engine::current_frame_8(bool for_saving)
{
    const int fmt = format_code;
    if (fmt != Ids::toup_mono8 && fmt != Ids::toup_rgb24 && fmt != Ids::toup_raw8)
        return nullptr;
    return serve_frame<uint8_t>([&] {
        if (fmt == Ids::toup_mono8)
            return data_or_null(raw8);
        if (fmt == Ids::toup_rgb24)
            return data_or_null(rgb24);
        return pick_raw_or_rgb(for_saving, raw8, rgb24);
    });
}

template <> uint16_t* touptek_Engine::current_frame_16(bool for_saving)
{
    const int fmt = format_code;
    if (fmt != Ids::toup_mono16 && fmt != Ids::toup_rgb48 && fmt != Ids::toup_raw16)
        return nullptr;
    return serve_frame<uint16_t>([&] {
        if (fmt == Ids::toup_mono16)
            return data_or_null(raw16);
        if (fmt == Ids::toup_rgb48)
            return data_or_null(rgb48);
        return pick_raw_or_rgb(for_saving, raw16, rgb48);
    });
}

} // namespace Orvantel
