#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

namespace {
// The Lumenera buffers are always both allocated: the debayer output mode alone picks.
template <typename T>
T* lum_pick(int debayer_mode, bool colour, bool for_saving, std::vector<T>& raw, std::vector<T>& rgb)
{
    if (for_saving)
        return debayer_mode == 2 ? rgb.data() : raw.data();
    return debayer_mode > 0 && colour ? rgb.data() : raw.data();
}
} // namespace

template <> void lum_Engine::set_up_format()
{
    const size_t px = size_t(width) * height;
    const char* bad = describe(Camera_Family::lumenera).bad_alloc_text;
    if (format_code == Ids::lucam_raw8) {
        allocate(raw8, px, bad);
        allocate(rgb24, px * 3, bad);
        bit_depth = 8;
        channels = 1;
    } else if (format_code == Ids::lucam_raw16) {
        prepare_driver_16(true);
        allocate(raw16, px, bad);
        allocate(rgb48, px * 3, bad);
        bit_depth = 16;
        channels = 1;
    }
}

template <> bool lum_Engine::read_frame()
{
    return read_by_table({{Ids::lucam_raw8, Buffer::raw8}, {Ids::lucam_raw16, Buffer::raw16}});
}

template <>
Video_Engine::Read_Outcome lum_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                       std::unique_lock<std::mutex>& frame)
{
    if (exposure_cancelled_logged())
        return Read_Outcome::process;   // nothing new in the buffer: the loop reads again
    log_line("[LUCAM] Exposure error" + f.text, Log_Level::error);
    frame.unlock();
    return Read_Outcome::next_pass;
}

template <> bool lum_Engine::process_by_format()
{
    // A mono stream is left as read: no mono display path.
    if (format_code == Ids::lucam_raw8)
        process_raw_8(raw8.data(), Flip_Order::mean_first, false);
    else if (format_code == Ids::lucam_raw16)
        process_raw_16(raw16.data(), Flip_Order::mean_first, false);
    else
        return false;
    return true;
}

template <> bool lum_Engine::write_by_format()
{
    if (format_code == Ids::lucam_raw8)
        save_raw_8();
    else if (format_code == Ids::lucam_raw16)
        save_raw_16();
    else {
        report_unsupported_save_format(traits.unsupported_tag);
        return false;
    }
    return true;
}

template <> void lum_Engine::integrate_by_format()
{
    if (format_code != Ids::lucam_raw8)
        integration_not_supported();
    else if (channels == 3)
        integrator->add_frame(data_or_null(rgb24), 3);
    else
        integrator->add_frame(raw8.data(), 1);
}

template <> void lum_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    if (format_code == Ids::lucam_raw8)
        colour_mode_raw(integration_depth());
    else if (format_code == Ids::lucam_raw16)
        colour_mode_raw(16);
    else
        unknown_pixel_format(false);
    greyscale_override();
}

template <> uint8_t* lum_Engine::current_frame_8(bool for_saving)
{
    if (format_code != Ids::lucam_raw8)
        return nullptr;
    return serve_frame<uint8_t>([&] { return lum_pick(state->debayer_output.load(), colour_stream, for_saving, raw8, rgb24); });
}

template <> uint16_t* lum_Engine::current_frame_16(bool for_saving)
{
    if (format_code != Ids::lucam_raw16)
        return nullptr;
    return serve_frame<uint16_t>([&] { return lum_pick(state->debayer_output.load(), colour_stream, for_saving, raw16, rgb48); });
}

template class Family_Engine<Camera_Family::lumenera>;

} // namespace Orvantel
