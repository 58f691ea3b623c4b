/*
 * Specialises the shared camera engine for one camera family: it settles what a pass does when a
 * frame cannot be read, turns each pixel format into a processed frame, and picks how that frame
 * is saved. The explicit instantiation stands last because a member specialisation has to be
 * declared before anything would instantiate the general version.
 */
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <>
Video_Engine::Read_Outcome p1_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                      std::unique_lock<std::mutex>& frame)
{
    if (exposure_cancelled_logged())
        return Read_Outcome::process;
    // Unlocked first, so that the report and the sleep do not run with the frame mutex held.
    frame.unlock();
    log_line("[P1_ENGINE] Exposure failed : " + f.text, Log_Level::error);
    exposure_failure_report("Exposure Failed: ", -2);
    sleep_ms(1);
    return Read_Outcome::next_pass;
}

template <> bool p1_Engine::process_by_format()
{
    switch (format_code) {
    case Ids::p1_8bit: process_raw_8(raw8.data()); return true;
    case Ids::p1_16bit: process_raw_16(raw16.data()); return true;
    case Ids::p1_rgb24:
        if (state->measure_mean.load())
            measure_mean_8(rgb24.data(), 3);
        // True means the grey path has dealt with the frame, so the colour steps below are
        // skipped.
        if (process_grey_of_rgb_8(grey8))
            return true;
        // The camera delivers red, green, blue, kept whatever the output format.
        if (const int flip = state->flip_mode.load())
            flip_frame_8(rgb24.data(), 3, 3, flip);
        process_colour_8(rgb24.data(), rgb24, 8, false, Rgb_Order::rgb);
        return true;
    case Ids::p1_mono8: mean_and_flip_8(raw8.data(), 1); process_mono_8(raw8.data(), 8); return true;
    default: return false;
    }
}

template <> bool p1_Engine::write_by_format()
{
    const int fmt = format_code;
    if (fmt != Ids::p1_16bit && state->integration_active.load())
        return save_current_frame(nullptr);
    return save_by_table();
}

template class Family_Engine<Camera_Family::player_one>;

} // namespace Orvantel
