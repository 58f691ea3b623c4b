// The camera simulator's engine: 16-bit frames only (mono, raw Bayer, RGB).
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <> void simulator_Engine::calculate_colour_mode(int)
{
    // Channels and depth stay as construction set them; the saved frames' colour id follows them.
    switch (format_code) {
    case Ids::sim_mono16: ser_colour_id = Ids::ser_mono; break;
    case Ids::sim_rgb48: ser_colour_id = Ids::ser_rgb; break;
    case Ids::sim_raw16: {
        // bayer_index selects the id by position, so index 2 gives ser_gbrg; reordering this table
        // changes what the saved frames are labelled as.
        static constexpr uint16_t ids[4] = {Ids::ser_rggb, Ids::ser_bggr, Ids::ser_gbrg, Ids::ser_grbg};
        const int32_t b = bayer_index;
        // Three channels are tested first, because write_by_format then saves rgb48, once it is
        // filled, instead of the raw samples. A stream without colour is labelled mono, and an
        // index outside 0 to 3 falls back to ser_bggr, which also keeps the table read in bounds.
        ser_colour_id = channels == 3 ? Ids::ser_rgb : (!colour_stream ? Ids::ser_mono : (b >= 0 && b <= 3 ? ids[b] : Ids::ser_bggr));
        break;
    }
    default: break;
    }
}

template <> void simulator_Engine::set_up_format()
{
    const size_t px = size_t(width) * height;
    try {
        switch (format_code) {
        case Ids::sim_mono16: prepare_driver_16(true); mono16.assign(px, 0); bit_depth = 16; channels = 1; break;
        // Only raw16 is sized here, so rgb48 may still be empty when channels is 3;
        // write_by_format tests for that and falls back to raw16.
        case Ids::sim_raw16: prepare_driver_16(true); raw16.assign(px, 0); bit_depth = 16; channels = channels_by_mode(); break;
        case Ids::sim_rgb48: prepare_driver_16(true); rgb48.assign(px * 3, 0); bit_depth = 16; channels = 3; break;
        default: log_unallocated_format();
        }
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(describe(Camera_Family::simulator).bad_alloc_text);
    }
    // Has to follow the switch, since the raw case derives the colour id from the channels value
    // set there.
    calculate_colour_mode(0);
}

template <> bool simulator_Engine::read_frame()
{
    // Each format is read into the vector that set_up_format sized for it, so a new format needs
    // an entry in both places.
    return read_by_table(
        {{Ids::sim_mono16, Buffer::mono16}, {Ids::sim_raw16, Buffer::raw16}, {Ids::sim_rgb48, Buffer::rgb48}});
}

template <>
Video_Engine::Read_Outcome simulator_Engine::on_read_failure(const Read_Failure& f, int64_t, int& end_code,
                                                             std::unique_lock<std::mutex>& frame)
{
    return end_on_read_failure(f, end_code, frame);
}

template <> bool simulator_Engine::process_by_format()
{
    switch (format_code) {
    // The buffer handed to measuring, flipping and processing here is the same one write_by_format
    // later saves.
    case Ids::sim_mono16: mean_and_flip_16(mono16.data(), 1); process_mono_16(mono16.data(), 16); return true;
    case Ids::sim_raw16: process_raw_16(raw16.data(), Flip_Order::mean_first, false); return true;
    case Ids::sim_rgb48: mean_and_flip_16(rgb48.data(), 3); process_colour_16(rgb48.data(), rgb48, 16, false); return true;
    default: return false;
    }
}

template <> bool simulator_Engine::write_by_format()
{
    switch (format_code) {
    case Ids::sim_mono16: save_handler->save_frame_16bit(mono16.data(), frames_saved); return true;
    case Ids::sim_raw16:
        save_handler->save_frame_16bit(channels == 3 && !rgb48.empty() ? rgb48.data() : raw16.data(), frames_saved);
        return true;
    case Ids::sim_rgb48: save_handler->save_frame_16bit(rgb48.data(), frames_saved); return true;
    default: report_unsupported_save_format(traits.unsupported_tag); return false;
    }
}

template <> uint16_t* simulator_Engine::current_frame_16(bool for_saving)
{
    if (format_code != Ids::sim_mono16 && format_code != Ids::sim_raw16)
        return nullptr;
    return serve_frame<uint16_t>([&] {
        return format_code == Ids::sim_mono16 ? data_or_null(mono16) : pick_raw_or_rgb(for_saving, raw16, rgb48);
    });
}

// Stays below the specializations: C++ requires each to be declared before the instantiation that
// would use it.
template class Family_Engine<Camera_Family::simulator>;

} // namespace Orvantel
