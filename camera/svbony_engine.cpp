/*
 * Supplies the steps of the SVBONY capture loop that differ from the family defaults: reading,
 * sorting out failed reads, processing and saving, each chosen by format_code. A read that takes
 * too long parks the loop until the stream is stopped, while other failures are logged and the
 * next pass tries again. The flag watchdog_fired links the steps: read_frame clears it, the
 * timeout branch sets it, and after_read then leaves failure_count alone.
 */
#include "camera/family_engine_defaults.h"

#include "app/log.h"
#include "app/orv_events.h"
#include "app/orv_ids.h"
#include "camera/cam_processor.h"
#include "camera/frame_integrator.h"
#include "camera/save_handler.h"

namespace Orvantel {

template <> bool svBony_Engine::read_frame()
{
    // Cleared before every read, so that a timeout from an earlier pass cannot keep after_read
    // from resetting failure_count.
    watchdog_fired = false;
    return read_by_table();
}

template <>
Video_Engine::Read_Outcome svBony_Engine::on_read_failure(const Read_Failure& f, int64_t, int&,
                                                          std::unique_lock<std::mutex>& frame)
{
    const bool cancelled = state->exposure_cancelled.load();
    if (f.kind == Read_Failure::integer) {
        // The wait below lasts until stream_active turns false, so the frame lock is given up
        // first; holding it would block its other users for that long.
        frame.unlock();
        exposure_failure_report("Exposure took too long to complete", -1);
        while (state->stream_active.load()) {
            log_line("[SVB_ENGINE] Exposure taking too long, waiting for connection monitor to terminate",
                     Log_Level::info);
            sleep_ms(1);
        }
        // Outcomes of process return with the frame lock held, as the cancelled branch also does;
        // the next_pass outcomes return with it released.
        frame.lock();
        watchdog_fired = true;
        return Read_Outcome::process;
    }
    if (cancelled) {
        log_line("[SVB_ENGINE] Exposure Cancelled", Log_Level::info);
        return Read_Outcome::process;
    }
    frame.unlock();
    if (f.kind == Read_Failure::exception) {
        sleep_ms(3);
        log_line("[SVB_ENGINE] Unable to get frame: " + f.text, Log_Level::error);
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
    // The 24-bit frame lives in mono8 despite that buffer's name, which is why write_by_format
    // also takes mono8 for this format.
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
    // The 16-bit formats skip this branch even while integrating or in greyscale, and go to the
    // table.
    if (eight && (state->integration_active.load() || state->greyscale.load()))
        return save_current_frame(fmt == Ids::svb_raw8 ? data_or_null(raw8) : data_or_null(mono8));
    return save_by_table();
}

template class Family_Engine<Camera_Family::svbony>;

} // namespace Orvantel
