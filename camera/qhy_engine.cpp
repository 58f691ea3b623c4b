#include "camera/family_engine_steps.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
qhy_Engine::Family_Engine(wxEvtHandler* m, Main_Settings* s, Capture_State* st, Cam_Processor* d, void* l,
                         Answer_Queue* a)
    : Native_Engine(m, s, st, d, l, a)
{
    set_family({.tag = "[QHY_ENGINE]", .snapshot_log = "[QHY_ENGINE] Taking snapshot after delaying",
                .save_tag = "QHY_ENGINE", .unsupported_tag = "QHY_ENGINE"});
    init_from_driver();
    const size_t px = size_t(width) * height;
    const char* bad = "Bad alloc in the QHY engine constructor";
    switch (format_code) {
    case Ids::qhy_8bit: allocate(raw8, px, bad); set_layout(1, 8, uint16_t(channels_by_mode())); break;
    case Ids::qhy_16bit: prepare_driver_16(true); allocate(raw16, px, bad); set_layout(2, 16, uint16_t(channels_by_mode())); break;
    default:   // unknown codes are treated as RGB24
        allocate(rgb24, px * 3 + 3, bad);
        set_layout(3, 8, 3);
    }
    log_line("[QHY_ENGINE] Constructed Engine", 33);
}

template <> qhy_Engine::~Family_Engine() { log_line("[QHY_ENGINE] Destroyed Engine", 33); }

template <> bool qhy_Engine::read_frame()
{
    return read_by_table(
        {{Ids::qhy_8bit, Buffer::raw8}, {Ids::qhy_16bit, Buffer::raw16}, {Ids::qhy_rgb24, Buffer::rgb24}});
}

template <> Video_Engine::Read_Outcome qhy_Engine::on_read_failure(const Read_Failure& f, int64_t, int& end_code,
                                                       std::unique_lock<std::mutex>& frame)
{
    if (f.kind == Read_Failure::integer) {
        if (f.code == -9) {
            log_line("[QHY_ENGINE] QHY exposure fix active", 37);
            frame.unlock();
            return Read_Outcome::next_pass;
        }
        return Read_Outcome::process;
    }
    if (f.kind == Read_Failure::exception && f.runtime_error) {
        if (exposure_cancelled_logged())
            return Read_Outcome::process;
        frame.unlock();
        sleep_ms(5);
        log_line("[QHY_ENGINE] Exposure failed: " + f.text, 31);
        // A failed exposure is a failure, not a normal stop.
        last_error = f.text;
        end_code = Ids::loop_failed;
        return Read_Outcome::end_loop;
    }
    return end_on_read_failure(f, end_code, frame);
}

template <> bool qhy_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::qhy_8bit: process_raw_8(raw8.data()); return true;
    case Ids::qhy_16bit: process_raw_16(raw16.data()); return true;
    case Ids::qhy_rgb24: process_bgr_24(grey8, true); return true;
    default: return false;
    }
}

template <> bool qhy_Engine::write_by_format()
{
    const int fmt = format_code;
    if (fmt != Ids::qhy_16bit && (state->integration_active.load() || state->greyscale.load()))
        return save_current_frame(fmt == Ids::qhy_8bit ? data_or_null(raw8) : data_or_null(grey8));
    switch (fmt) {
    case Ids::qhy_8bit: save_raw_8(); return true;
    case Ids::qhy_16bit: save_raw_16(); return true;
    case Ids::qhy_rgb24: save_handler->save_frame_8bit(rgb24.data(), frames_saved); return true;
    default: report_unsupported_save_format(traits.unsupported_tag); return false;
    }
}

template <> void qhy_Engine::integrate_by_format()
{
    switch (format_code) {
    case Ids::qhy_8bit:
        if (!colour_stream)
            integrator->add_frame(raw8.data());
        break;
    case Ids::qhy_rgb24: integrate_bgr_24(grey8); break;
    default: integration_not_supported();
    }
}

template <> void qhy_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    switch (format_code) {
    case Ids::qhy_8bit: colour_mode_raw(integration_depth()); break;
    case Ids::qhy_16bit: colour_mode_raw(16); break;
    case Ids::qhy_rgb24: colour_mode_fixed(Ids::ser_rgb, 3, integration_depth()); break;
    default: unknown_pixel_format(false);
    }
    greyscale_override();
}

template <> uint8_t* qhy_Engine::current_frame_8(bool for_saving)
{
    if (format_code != Ids::qhy_8bit && format_code != Ids::qhy_rgb24)
        return nullptr;
    return serve_frame<uint8_t>([&] {
        return format_code == Ids::qhy_rgb24 ? data_or_null(rgb24) : pick_raw_or_rgb(for_saving, raw8, rgb24);
    });
}

template <> uint16_t* qhy_Engine::current_frame_16(bool for_saving)
{
    if (format_code != Ids::qhy_16bit)
        return nullptr;
    return serve_frame<uint16_t>([&] { return pick_raw_or_rgb(for_saving, raw16, rgb48); });
}

} // namespace Orvantel
