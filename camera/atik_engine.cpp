/*
 * Handles two pixel formats, atik_mono16 and atik_colour16, on top of the shared family engine
 * template. Both are read into raw16 as 16-bit samples, and processing, saving and frame serving
 * all start from that buffer. Colour frames add rgb48, which is used for output only when the
 * tests made here allow it. Processing, saving and serving answer any other format code with false
 * or null.
 */
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <> void atik_Engine::set_up_format()
{
    allocate(raw16, size_t(width) * height, describe(Camera_Family::atik).bad_alloc_text);
    prepare_driver_16(false);
    if (format_code == Ids::atik_mono16) {
        bit_depth = 16;
        channels = 1;
    } else if (format_code == Ids::atik_colour16) {
        bit_depth = 16;
        // Colour takes its channel count from the mode, while raw16 stays at one sample per pixel
        // whatever the count is.
        channels = channels_by_mode();
    }
}

template <> bool atik_Engine::read_frame()
{
    return read_by_table({{Ids::atik_mono16, Buffer::raw16}, {Ids::atik_colour16, Buffer::raw16}});
}

template <>
Video_Engine::Read_Outcome atik_Engine::on_read_failure(const Read_Failure& f, int64_t t0, int& end_code,
                                                        std::unique_lock<std::mutex>& frame)
{
    if (f.kind == Read_Failure::exception && exposure_cancelled_logged())
        return Read_Outcome::process;   // the state poll runs; processing is skipped while cancelled
    // The mutex is given up before the failure is reported and stays released on both returns
    // below; the cancelled case above returns with it still held.
    frame.unlock();
    const int elapsed_ms = int((now_ns() - t0) / 1000000);
    const int result =
        exposure_failure_report(f.kind == Read_Failure::exception ? f.text : std::string("Exposure Error"), elapsed_ms);
    if (result == 0)
        return Read_Outcome::next_pass;
    end_code = result;
    return Read_Outcome::end_loop;
}

template <> void atik_Engine::after_read()
{
    if (!state->controls_discovered.load() || !state->state_rows_ready.load())
        return;
    // The shutter's state, then the preview mode's: each reported when it changed.
    const struct {
        Control_Id control;
        // A reference, so storing p.last below updates the engine's own field although the table
        // is const and rebuilt on each call.
        int32_t& last;
        Ids::Message_Id message;
    } polled[] = {{Control_Id::shutter_state, last_shutter, Ids::msg_shutter_state},
                  {Control_Id::fast_preview, last_fast_preview, Ids::msg_fast_preview_state}};
    for (const auto& p : polled) {
        const int32_t id = driver->map_control_id(p.control);
        if (!driver->has_control(id))
            continue;
        const int32_t v = driver->get_control_current(id);
        if (v != p.last) {
            Orv_SendEvent_int(main_handler, v, p.message);
            p.last = v;
        }
    }
}

template <> bool atik_Engine::process_cancelled() { return false; }

template <> bool atik_Engine::process_by_format()
{
    mean_and_flip_16(raw16.data(), 1);
    if (format_code == Ids::atik_mono16)
        process_mono_16(raw16.data(), 16);
    else if (format_code == Ids::atik_colour16)
        process_colour_16(raw16.data(), rgb48, 16, true);
    else
        return false;
    return true;
}

template <> bool atik_Engine::write_by_format()
{
    if (format_code == Ids::atik_mono16) {
        save_handler->save_frame_16bit(raw16.data(), frames_saved);
        return true;
    }
    if (format_code == Ids::atik_colour16) {
        // The colour buffer is saved only for three channels and when it has been filled;
        // otherwise the raw samples go out.
        save_handler->save_frame_16bit(channels == 3 && !rgb48.empty() ? rgb48.data() : raw16.data(), frames_saved);
        return true;
    }
    report_unsupported_save_format(traits.unsupported_tag);
    return false;
}

template <> void atik_Engine::calculate_colour_mode(int)
{
    log_calculating_colour_mode();
    if (format_code == Ids::atik_mono16)
        colour_mode_fixed(Ids::ser_mono, 1, 16);
    else if (format_code == Ids::atik_colour16)
        colour_mode_raw(16);
    else
        unknown_pixel_format(true);
}

template <> uint16_t* atik_Engine::current_frame_16(bool for_saving)
{
    if (format_code != Ids::atik_mono16 && format_code != Ids::atik_colour16)
        return nullptr;
    return serve_frame<uint16_t>([&]() -> uint16_t* {
        if (format_code == Ids::atik_mono16)
            return data_or_null(raw16);
        if (for_saving)
            return state->debayer_output.load() == 2 && !rgb48.empty() ? rgb48.data() : data_or_null(raw16);
        // The preview's own buffer is served only when all four conditions hold; if one fails, the
        // caller gets raw16, or null while that has no data.
        if (state->debayer_output.load() == 1 && state->debayer_enabled.load() && state->raw_preview.load() &&
            preview)
            return preview->get_frame_buffer_16(16);
        return data_or_null(raw16);
    });
}

// The explicit instantiation has to follow the specialisations above, since a member may not be
// specialised after it has been instantiated.
template class Family_Engine<Camera_Family::atik>;

} // namespace Orvantel
