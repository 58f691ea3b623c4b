/*
 * Supplies the ToupTek loop's handling of failed reads and its processing by format. A failed read
 * costs a short pause and a log line, then the loop goes on to its next pass. Frames are handled
 * in their own buffers, and the RGB formats branch off early when greyscale output is wanted.
 */
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
Video_Engine::Read_Outcome touptek_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                           std::unique_lock<std::mutex>& frame)
{
    sleep_ms(5);
    frame.unlock();
    log_line("[TOUPTEK_ENGINE] Exposure failed: " + f.text, Log_Level::error);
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
        // A true result means the grey path has dealt with the frame, so the colour swap and flip
        // below must not run.
        if (process_grey_of_rgb_8(grey8))
            return true;
        const int out = state->output_format.load();
        if (out == Ids::output_avi || out == Ids::output_bmp)
            swap_red_blue_8(rgb24.data());
        if (const int flip = state->flip_mode.load())
            flip_frame_8(rgb24.data(), 3, 3, flip);
        process_colour_8(rgb24.data(), rgb24, 8, false);
        return true;
    }
    case Ids::toup_rgb48:
        if (state->greyscale.load()) {
            if (state->measure_mean.load())
                measure_mean_16(rgb48.data(), 3);
            // The mean was taken above from the three-channel samples, before this reduction to
            // mono16.
            process_grey_of_rgb_16(mono16);
            return true;
        }
        flip_then_mean_16(rgb48.data(), 3);
        process_colour_16(rgb48.data(), rgb48, 16, false);
        return true;
    default: return false;
    }
}

template class Family_Engine<Camera_Family::touptek>;

} // namespace Orvantel
